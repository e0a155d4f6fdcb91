/*
 * Fills a grid from the bytes of a map set: the size first, then one pass that takes each hex's
 * tile and RC from two separate blocks, row by row.
 */
#include "formats/hex_grid.h"

#include <array>

#include "formats/byte_order.h"
#include "formats/decimal.h"

namespace evk {

bool LoadMapSet(std::span<const std::uint8_t> bytes, LoadedMap& map) {
  const MapSetView map_set(bytes);
  map.W = map_set.W();
  map.H = map_set.H();
  // Tested before any cell is written; W and H keep the refused size.
  if (map.W > kGridColumns || map.H > kGridRows) return false;
  // The blocks are read in file order, their offsets worked out once.
  const std::size_t n = static_cast<std::size_t>(map.W) * static_cast<std::size_t>(map.H);
  // Past the end of the bytes this gives 0, so a short file still loads: a hex beyond it gets bmp
  // 0 + 1 = 1 and RC 0.
  const auto byte = [bytes](std::size_t offset) {
    return offset < bytes.size() ? bytes[offset] : std::uint8_t{0};
  };
  std::size_t tile_offset = MapSetTileBlockOffset(n);
  std::size_t rc_offset = MapSetRcBlockOffset(n);
  for (std::size_t y = 0; y < static_cast<std::size_t>(map.H); ++y) {
    for (std::size_t x = 0; x < static_cast<std::size_t>(map.W); ++x) {
      HexCell& cell = map.grid[x][y];
      const std::array<std::uint8_t, 2> tile = {byte(tile_offset), byte(tile_offset + 1)};
      // 65535 wraps to 0 and 32767 to -32768.
      cell.bmp = AsSigned16(static_cast<std::uint16_t>(LoadLe16(tile) + 1u));
      cell.RC = byte(rc_offset);
      tile_offset += kMapSetTileWidth;
      rc_offset += kMapSetRcWidth;
    }
  }
  return true;
}

}  // namespace evk
