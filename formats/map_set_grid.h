#ifndef FORMATS_MAP_SET_GRID_H_
#define FORMATS_MAP_SET_GRID_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/map_set_file.h"

namespace evk {

inline constexpr int kGridColumns = 75;  // W at most
inline constexpr int kGridRows = 55;     // H at most

// The most of a map set file that a map fitting the grid can use; nothing
// beyond it is ever read.
inline constexpr std::size_t kMapSetReadLimit =
    MapSetFileSize(static_cast<std::size_t>(kGridColumns) * kGridRows);

struct HexCell {
  std::int16_t bmp = 0;  // the stored tile number plus one
  std::uint8_t RC = 0;
};

// The map as loaded, held column by column: hex (x, y) is grid[x][y].
struct LoadedMap {
  int W = 0;
  int H = 0;
  std::array<std::array<HexCell, kGridRows>, kGridColumns> grid{};
};

// Takes W, H and every hex's tile number and RC byte from the first bytes of
// a map set file (a byte beyond `bytes` reads as 0). Returns false, with only
// W and H set, when the map does not fit the grid.
[[nodiscard]] bool LoadMapSet(std::span<const std::uint8_t> bytes, LoadedMap& map);

}  // namespace evk

#endif  // FORMATS_MAP_SET_GRID_H_
