// Reads arbitrary bytes as the terrain configuration file mapset.txt, as evkin
// does, and compares the count of entry lines and every slot of the 256
// entries of the tile attribute table with a model of the file layout worked
// out here from the data lines of text_model.h, with the layout's own numbers
// rather than the code's:
// - three header lines, then three blocks, each a count line and that many
//   lines (none for a count of 0 or less); the header and count lines share
//   one running number, which a line without a number (or the end of the
//   input) leaves as it was, starting from 0;
// - then up to 256 entry lines, each counted: the first number is the index;
//   numbers 2 to 9 follow it, taking stopping at the first item that is not
//   a number, and numbers 4 to 9 go to TT1 TT2 TT3 PL E2 E3 of the entry at
//   the index as their low 16 bits, signed; an index that is missing or
//   outside 0 to 255 stores nothing;
// - nothing beyond the 256th entry line is taken.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/byte_stream.h"
#include "formats/data_line_reader.h"
#include "formats/terrain_config.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/text_model.h"

namespace {

using evk_fuzz::ModelDecimal;
using ModelEntry = std::array<std::int16_t, 6>;  // TT1 TT2 TT3 PL E2 E3

void StoreEntry(std::string_view line, std::array<ModelEntry, 256>& table) {
  const evk_fuzz::ModelNumber index = ModelDecimal(line, 0);
  if (!index.found || index.value < 0 || index.value > 255) return;
  ModelEntry& entry = table[static_cast<std::size_t>(index.value)];
  std::size_t pos = index.end;
  for (int position = 2; position <= 9; ++position) {
    const evk_fuzz::ModelNumber number = ModelDecimal(line, pos);
    if (!number.found) return;
    pos = number.end;
    if (position >= 4) {
      entry[static_cast<std::size_t>(position - 4)] = evk_fuzz::ModelSigned16(number.value);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  evk::MemoryByteSource source(bytes);
  evk::DataLineReader reader(source);
  const auto table = std::make_unique<evk::TileAttributeTable>();
  const std::int32_t count = evk::ReadTerrainConfig(reader, *table);

  const std::vector<std::string> lines = evk_fuzz::ModelDataLines(bytes);
  std::size_t next = 0;  // the next data line
  std::int32_t number = 0;
  const auto take_number = [&] {
    if (next == lines.size()) return;
    const evk_fuzz::ModelNumber found = ModelDecimal(lines[next++], 0);
    if (found.found) number = found.value;
  };
  for (int header = 0; header < 3; ++header) take_number();
  for (int block = 0; block < 3; ++block) {
    take_number();
    // That many lines, or those there are; none for a count of 0 or less.
    const std::size_t block_lines = number > 0 ? static_cast<std::size_t>(number) : 0;
    next += std::min(block_lines, lines.size() - next);
  }
  const auto model = std::make_unique<std::array<ModelEntry, 256>>();  // zeroed
  std::int32_t entries = 0;
  while (entries < 256 && next < lines.size()) {
    StoreEntry(lines[next++], *model);
    ++entries;
  }

  EVK_FUZZ_CHECK(count == entries);
  for (std::size_t index = 0; index < 256; ++index) {
    const evk::TileAttributes& got = (*table)[index];
    const ModelEntry& expected = (*model)[index];
    EVK_FUZZ_CHECK(got.TT1 == expected[0]);
    EVK_FUZZ_CHECK(got.TT2 == expected[1]);
    EVK_FUZZ_CHECK(got.TT3 == expected[2]);
    EVK_FUZZ_CHECK(got.PL == expected[3]);
    EVK_FUZZ_CHECK(got.E2 == expected[4]);
    EVK_FUZZ_CHECK(got.E3 == expected[5]);
  }

  // The reader has taken nothing beyond the last entry line.
  const std::optional<std::string_view> after = reader.Next();
  EVK_FUZZ_CHECK(after.has_value() == (next < lines.size()));
  if (after) EVK_FUZZ_CHECK(*after == lines[next]);
  return 0;
}
