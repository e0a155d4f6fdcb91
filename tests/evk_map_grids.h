#ifndef TESTS_EVK_MAP_GRIDS_H_
#define TESTS_EVK_MAP_GRIDS_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "formats/data_line_reader.h"
#include "formats/evk_map_grid.h"
#include "formats/terrain_tables.h"

// A whole EVK map file read into grids, column by column, the way evkout
// reads it hex by hex: for the tests, fuzz targets and benchmarks that look
// at every hex after the reading.
namespace evk::testing {

using Grid = std::array<std::array<std::uint16_t, kMaxSide>, kMaxSide>;  // [x][y]

struct MapGrids {
  std::int32_t W = 0;
  std::int32_t H = 0;
  Grid tile{};  // after the tile rule
  Grid TT1{};
  Grid RC{};
};

// The size lines and then exactly W x H hex lines, never more.
[[nodiscard]] inline MapReadResult ReadEvkMap(DataLineReader& reader, MapGrids& map) {
  if (!ReadEvkMapSize(reader, map.W, map.H)) return {MapReadStatus::kBadSize, 0};
  return ReadEvkHexLines(reader, map.W * map.H, [&map](std::size_t index, const EvkHexValues& hex) {
    const std::size_t x = index % static_cast<std::size_t>(map.W);
    const std::size_t y = index / static_cast<std::size_t>(map.W);
    map.tile[x][y] = TileFromBmp(hex.bmp);
    map.TT1[x][y] = hex.TT1;
    map.RC[x][y] = hex.RC;
  });
}

}  // namespace evk::testing

#endif  // TESTS_EVK_MAP_GRIDS_H_
