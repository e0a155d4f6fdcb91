#include "formats/hex_grid.h"

#include "formats/decimal.h"

namespace evk {

bool LoadMapSet(std::span<const std::uint8_t> bytes, LoadedMap& map) {
  const MapSetView map_set(bytes);
  map.W = map_set.W();
  map.H = map_set.H();
  if (map.W > kGridColumns || map.H > kGridRows) return false;
  for (std::size_t y = 0; y < static_cast<std::size_t>(map.H); ++y) {
    for (std::size_t x = 0; x < static_cast<std::size_t>(map.W); ++x) {
      HexCell& cell = map.grid[x][y];
      // 65535 wraps to 0 and 32767 to -32768.
      cell.bmp = AsSigned16(static_cast<std::uint16_t>(map_set.Tile(x, y) + 1u));
      cell.RC = map_set.Rc(x, y);
    }
  }
  return true;
}

}  // namespace evk
