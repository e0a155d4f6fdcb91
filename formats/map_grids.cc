/*
 * Reads a whole EVK map into MapGrids: the size lines set W and H, then each hex goes to the next
 * cell as it is read.
 */
#include "formats/map_grids.h"

#include "formats/terrain_tables.h"

namespace evk {

bool ReadEvkMapSize(DataLineReader& reader, std::int32_t& W, std::int32_t& H) {
  W = ReadEvkSizeLine(reader);
  H = ReadEvkSizeLine(reader);
  return W >= 1 && W <= kMaxSide && H >= 1 && H <= kMaxSide;
}

MapReadResult ReadEvkMap(DataLineReader& reader, MapGrids& map) {
  if (!ReadEvkMapSize(reader, map.W, map.H)) return {MapReadStatus::kBadSize, 0};
  // These live outside the lambda to carry the place from one hex to the next. With W = 3, the
  // fourth hex lands at x 0, y 1.
  std::size_t x = 0;
  std::size_t y = 0;
  return ReadEvkHexLines(reader, map.W * map.H,
                         [&](std::size_t /*index*/, const EvkHexValues& hex) {
                           map.tile[x][y] = TileFromBmp(hex.bmp);
                           map.TT1[x][y] = hex.TT1;
                           map.RC[x][y] = hex.RC;
                           if (++x == static_cast<std::size_t>(map.W)) {
                             x = 0;
                             ++y;
                           }
                         });
}

}  // namespace evk
