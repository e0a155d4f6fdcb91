// Reads arbitrary bytes as an EVK map file into the exporter's grids, as
// evkout does, and compares everything the reader yields with a model of the
// file layout worked out here from the data lines of text_model.h, with the
// layout's own numbers rather than the code's:
// - W is the first number of the first data line and H that of the second,
//   0 when the line holds none or the input has ended; both must be 1 to 80;
// - the k-th hex line after them (from 0) is hex x = k mod W, y = k div W;
//   up to five numbers are taken from it (bmp TT1 TT2 TT3 RC), stopping at
//   the first item that is not a number, the fields not reached being 0;
// - the tile grid holds bmp's low 16 bits by the tile rule (1 to 237 give 0
//   to 236, every other value 131), the TT1 and RC grids the low 16 bits of
//   TT1 and RC, and every cell of no hex read stays 0;
// - a file ending before its W x H hex lines stops the reading there;
// - no data line beyond the last hex line is taken.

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
#include "formats/evk_map_file.h"
#include "formats/evk_map_grid.h"
#include "tests/evk_map_grids.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/text_model.h"

namespace {

using evk_fuzz::ModelDecimal;
using evk_fuzz::ModelLow16;

struct ModelHex {
  std::uint16_t tile = 0;
  std::uint16_t TT1 = 0;
  std::uint16_t RC = 0;
};

// The first number of a size line, 0 when there is none.
std::int32_t SizeOf(const std::vector<std::string>& lines, std::size_t index) {
  return index < lines.size() ? ModelDecimal(lines[index], 0).value : 0;
}

ModelHex HexOf(std::string_view line) {
  std::int32_t fields[5] = {0, 0, 0, 0, 0};  // bmp TT1 TT2 TT3 RC
  std::size_t pos = 0;
  for (std::int32_t& field : fields) {
    const evk_fuzz::ModelNumber number = ModelDecimal(line, pos);
    if (!number.found) break;
    field = number.value;
    pos = number.end;
  }
  const std::uint16_t bmp = ModelLow16(fields[0]);
  const auto tile = static_cast<std::uint16_t>(bmp >= 1 && bmp <= 237 ? bmp - 1 : 131);
  return {tile, ModelLow16(fields[1]), ModelLow16(fields[4])};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  evk::MemoryByteSource source(bytes);
  evk::DataLineReader reader(source);
  const auto map = std::make_unique<evk::testing::MapGrids>();
  const evk::MapReadResult result = evk::testing::ReadEvkMap(reader, *map);

  const std::vector<std::string> lines = evk_fuzz::ModelDataLines(bytes);
  const std::int32_t W = SizeOf(lines, 0);
  const std::int32_t H = SizeOf(lines, 1);
  EVK_FUZZ_CHECK(map->W == W);
  EVK_FUZZ_CHECK(map->H == H);

  const bool size_fits = W >= 1 && W <= 80 && H >= 1 && H <= 80;
  const std::size_t hexes =
      size_fits ? static_cast<std::size_t>(W) * static_cast<std::size_t>(H) : 0;
  // The hex lines there are: all W x H, or those before the input ends.
  const std::size_t hex_lines = lines.size() > 2 ? lines.size() - 2 : 0;
  const std::size_t hexes_read = hexes < hex_lines ? hexes : hex_lines;
  if (!size_fits) {
    EVK_FUZZ_CHECK(result.status == evk::MapReadStatus::kBadSize);
  } else if (hexes_read < hexes) {
    EVK_FUZZ_CHECK(result.status == evk::MapReadStatus::kEndsEarly);
  } else {
    EVK_FUZZ_CHECK(result.status == evk::MapReadStatus::kRead);
  }
  EVK_FUZZ_CHECK(result.hexes_read >= 0 &&
                 static_cast<std::size_t>(result.hexes_read) == hexes_read);

  // Every cell of the 80 x 80 grids, [x][y]: the hex read there or zeros.
  std::vector<ModelHex> model(80 * 80);
  for (std::size_t k = 0; k < hexes_read; ++k) {
    const std::size_t x = k % static_cast<std::size_t>(W);
    const std::size_t y = k / static_cast<std::size_t>(W);
    model[x * 80 + y] = HexOf(lines[2 + k]);
  }
  // The quick way for the usual hex line and the general rules agree on
  // every line, hex line or not.
  for (const std::string& line : lines) {
    const evk::EvkHexValues quick = evk::ParseEvkHexLine(line);
    const evk::EvkHexValues by_rules = evk::ParseEvkHexLineByRules(line);
    EVK_FUZZ_CHECK(quick.bmp == by_rules.bmp && quick.TT1 == by_rules.TT1 &&
                   quick.RC == by_rules.RC);
  }
  for (std::size_t x = 0; x < 80; ++x) {
    for (std::size_t y = 0; y < 80; ++y) {
      const ModelHex& hex = model[x * 80 + y];
      EVK_FUZZ_CHECK(map->tile[x][y] == hex.tile);
      EVK_FUZZ_CHECK(map->TT1[x][y] == hex.TT1);
      EVK_FUZZ_CHECK(map->RC[x][y] == hex.RC);
    }
  }

  // The reader has taken the size lines (those there are) and the hex lines
  // read, and nothing more: its next line is the data line after them.
  const std::size_t taken = (lines.size() < 2 ? lines.size() : 2) + hexes_read;
  const std::optional<std::string_view> next = reader.Next();
  EVK_FUZZ_CHECK(next.has_value() == (taken < lines.size()));
  if (next) EVK_FUZZ_CHECK(*next == lines[taken]);
  return 0;
}
