// Feeds arbitrary bytes to the data line reader, as the programs read their
// text inputs, and takes a decimal from every position of every line.
//
// The lines must be the ones the reading rules give, worked out here byte
// after byte; they must not change when the source hands the bytes over a few
// at a time (so the reader's buffer refills anywhere, a CR and the byte after
// it included); and every decimal must be the one the conversion rule gives.

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "formats/data_line_reader.h"
#include "formats/decimal.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using evk::DataLineReader;

constexpr char kLineFeed = '\n';
constexpr std::uint8_t kCarriageReturn = '\r';

// The reading rules, written for plainness rather than speed.
std::vector<std::string> ExpectedLines(std::span<const std::uint8_t> bytes) {
  std::vector<std::string> lines;
  std::size_t next = 0;
  bool ended = false;
  while (!ended) {
    std::string line;
    while (line.size() < DataLineReader::kMaxStored) {
      if (next == bytes.size() || bytes[next] == DataLineReader::kEndOfText) {
        ended = true;
        break;
      }
      std::uint8_t c = bytes[next++];
      if (c == kCarriageReturn) {  // dropped; the byte after it is stored as it is
        if (next == bytes.size()) {
          ended = true;
          break;
        }
        c = bytes[next++];
      }
      line.push_back(static_cast<char>(c));
      if (c == kLineFeed) break;
    }
    if (line.empty()) break;
    if (line.front() != DataLineReader::kCommentMark) lines.push_back(std::move(line));
  }
  return lines;
}

// Hands the bytes over at most `step` at a time, as a source may that fills
// less than it is asked for.
class TrickleSource final : public evk::ByteSource {
 public:
  TrickleSource(std::span<const std::uint8_t> bytes, std::size_t step)
      : bytes_(bytes), step_(step) {}
  std::size_t Read(std::span<std::uint8_t> dest) override {
    const std::size_t count = std::min({dest.size(), bytes_.size(), step_});
    std::copy_n(bytes_.begin(), count, dest.begin());
    bytes_ = bytes_.subspan(count);
    return count;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t step_;
};

std::vector<std::string> ReadAll(evk::ByteSource& source) {
  DataLineReader reader(source);
  std::vector<std::string> lines;
  while (const std::optional<std::string_view> line = reader.Next()) {
    EVK_FUZZ_CHECK(!line->empty() && line->size() <= DataLineReader::kMaxStored);
    EVK_FUZZ_CHECK(line->front() != DataLineReader::kCommentMark);
    const std::size_t line_feed = line->find(kLineFeed);
    EVK_FUZZ_CHECK(line_feed == std::string_view::npos || line_feed == line->size() - 1);
    lines.emplace_back(*line);
  }
  EVK_FUZZ_CHECK(!reader.Next());  // the end is for good
  return lines;
}

constexpr bool IsWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The conversion rule, with the standard library doing the arithmetic.
evk::Decimal ExpectedDecimal(std::string_view text, std::size_t start) {
  std::size_t pos = start;
  while (pos < text.size() && IsWhiteSpace(text[pos])) ++pos;
  const bool negative = pos < text.size() && text[pos] == '-';
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
  const std::size_t first_digit = pos;
  while (pos < text.size() && IsDigit(text[pos])) ++pos;
  if (pos == first_digit) return {0, false, start};

  std::string number = negative ? "-" : "";
  number.append(text.substr(first_digit, pos - first_digit));
  std::int32_t value = 0;
  const std::from_chars_result result =
      std::from_chars(number.data(), number.data() + number.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    value = negative ? std::numeric_limits<std::int32_t>::min()
                     : std::numeric_limits<std::int32_t>::max();
  }
  return {value, true, pos};
}

void CheckDecimals(std::string_view line) {
  for (std::size_t start = 0; start <= line.size(); ++start) {
    const evk::Decimal got = evk::ParseDecimal(line, start);
    const evk::Decimal expected = ExpectedDecimal(line, start);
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
  EVK_FUZZ_CHECK(lines == ExpectedLines(bytes));

  for (const std::size_t step : {std::size_t{1}, 2 + size % 31}) {
    TrickleSource trickle(bytes, step);
    EVK_FUZZ_CHECK(ReadAll(trickle) == lines);
  }

  for (const std::string& line : lines) CheckDecimals(line);
  return 0;
}
