#ifndef FORMATS_TILE_MAP_FILE_H_
#define FORMATS_TILE_MAP_FILE_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace evk {

// The tile map file "Mapnn.stm": W x H unsigned 16-bit entries, least
// significant byte first, row after row (y outer, x inner); no header and no
// record of the size. The entry of hex (x, y) starts at 2 x (y x W + x).
inline constexpr std::size_t kTileMapEntryWidth = 2;

// The whole file, from its entries in file order.
[[nodiscard]] std::vector<std::uint8_t> BuildTileMapFile(std::span<const std::uint16_t> entries);

}  // namespace evk

#endif  // FORMATS_TILE_MAP_FILE_H_
