#include "formats/map_set_grid.h"

#include <algorithm>
#include <array>

#include "formats/byte_order.h"
#include "formats/decimal.h"

namespace evk {

bool LoadMapSet(std::span<const std::uint8_t> bytes, LoadedMap& map) {
  const MapSetView map_set(bytes);
  map.W = map_set.W();
  map.H = map_set.H();
  if (map.W > kGridColumns || map.H > kGridRows) return false;
  // The blocks are read in file order, their offsets worked out once; a
  // short file is read as if padded with zeros.
  const std::size_t n = static_cast<std::size_t>(map.W) * static_cast<std::size_t>(map.H);
  const std::size_t needed = MapSetFileSize(n);
  std::array<std::uint8_t, kMapSetReadLimit> padded;
  if (bytes.size() < needed) {
    std::fill(std::copy(bytes.begin(), bytes.end(), padded.begin()), padded.begin() + needed, 0);
    bytes = std::span<const std::uint8_t>(padded).first(needed);
  }
  const std::uint8_t* tile = bytes.data() + MapSetTileBlockOffset(n);
  const std::uint8_t* rc = bytes.data() + MapSetRcBlockOffset(n);
  for (std::size_t y = 0; y < static_cast<std::size_t>(map.H); ++y) {
    for (std::size_t x = 0; x < static_cast<std::size_t>(map.W); ++x) {
      HexCell& cell = map.grid[x][y];
      // 65535 wraps to 0 and 32767 to -32768.
      cell.bmp = AsSigned16(
          static_cast<std::uint16_t>(LoadLe16(std::span<const std::uint8_t, 2>(tile, 2)) + 1u));
      cell.RC = *rc;
      tile += kMapSetTileWidth;
      rc += kMapSetRcWidth;
    }
  }
  return true;
}

}  // namespace evk
