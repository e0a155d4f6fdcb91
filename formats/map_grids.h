#ifndef FORMATS_MAP_GRIDS_H_
#define FORMATS_MAP_GRIDS_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "formats/data_line_reader.h"

namespace evk {

inline constexpr int kMaxSide = 80;  // W and H run from 1 to 80

using Grid = std::array<std::array<std::uint16_t, kMaxSide>, kMaxSide>;  // [x][y]

// The map as read from an EVK map file, held column by column.
struct MapGrids {
  std::int32_t W = 0;
  std::int32_t H = 0;
  Grid tile{};  // after the tile rule
  Grid TT1{};
  Grid RC{};
};

enum class MapReadStatus {
  kRead,      // all W x H hex lines were read
  kBadSize,   // W or H outside 1 to 80; no hex line was read
  kEndsEarly  // the input ended before the last hex line
};

struct MapReadResult {
  MapReadStatus status = MapReadStatus::kRead;
  int hexes_read = 0;
};

// Reads the size lines and then exactly W x H hex lines, never more.
[[nodiscard]] MapReadResult ReadEvkMap(DataLineReader& reader, MapGrids& map);

}  // namespace evk

#endif  // FORMATS_MAP_GRIDS_H_
