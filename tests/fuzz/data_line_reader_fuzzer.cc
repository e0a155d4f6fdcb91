// Feeds arbitrary bytes to the data line reader, as the programs read their
// text inputs, and takes a decimal from every position of every line.
//
// The lines must be the ones the reading rules give, worked out byte after
// byte by the model in text_model.h, which takes its limits (254 characters,
// byte 26, ";") from the file layout and not from the code under test; they
// must not change when the source hands the bytes over a few at a time (so
// the reader's buffer refills anywhere, a CR and the byte after it included);
// and every decimal must be the one the conversion rule gives.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/byte_stream.h"
#include "formats/data_line_reader.h"
#include "formats/decimal.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/text_model.h"
#include "tests/test_streams.h"

namespace {

using evk::DataLineReader;

using evk::testing::TrickleSource;

std::vector<std::string> ReadAll(evk::ByteSource& source) {
  DataLineReader reader(source);
  std::vector<std::string> lines;
  while (const std::optional<std::string_view> line = reader.Next()) {
    EVK_FUZZ_CHECK(!line->empty() && line->size() <= 254);
    EVK_FUZZ_CHECK(line->front() != ';');
    const std::size_t line_feed = line->find('\n');
    EVK_FUZZ_CHECK(line_feed == std::string_view::npos || line_feed == line->size() - 1);
    lines.emplace_back(*line);
  }
  EVK_FUZZ_CHECK(!reader.Next());  // the end is for good
  return lines;
}

void CheckDecimals(std::string_view line) {
  for (std::size_t start = 0; start <= line.size(); ++start) {
    const evk::Decimal got = evk::ParseDecimal(line, start);
    const evk_fuzz::ModelNumber expected = evk_fuzz::ModelDecimal(line, start);
    EVK_FUZZ_CHECK(got.found == expected.found);
    EVK_FUZZ_CHECK(got.value == expected.value);
    EVK_FUZZ_CHECK(got.end == expected.end);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);

  evk::MemoryByteSource memory(bytes);
  const std::vector<std::string> lines = ReadAll(memory);
  EVK_FUZZ_CHECK(lines == evk_fuzz::ModelDataLines(bytes));

  for (const std::size_t step : {std::size_t{1}, 2 + size % 31}) {
    TrickleSource trickle(bytes, step);
    EVK_FUZZ_CHECK(ReadAll(trickle) == lines);
  }

  for (const std::string& line : lines) CheckDecimals(line);
  return 0;
}
