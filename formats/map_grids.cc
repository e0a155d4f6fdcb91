#include "formats/map_grids.h"

#include <optional>
#include <string_view>

#include "formats/evk_map_file.h"
#include "formats/terrain_tables.h"

namespace evk {

MapReadResult ReadEvkMap(DataLineReader& reader, MapGrids& map) {
  map.W = ReadEvkSizeLine(reader);
  map.H = ReadEvkSizeLine(reader);
  if (map.W < 1 || map.W > kMaxSide || map.H < 1 || map.H > kMaxSide) {
    return {MapReadStatus::kBadSize, 0};
  }
  int read = 0;
  for (std::size_t y = 0; y < static_cast<std::size_t>(map.H); ++y) {
    for (std::size_t x = 0; x < static_cast<std::size_t>(map.W); ++x) {
      const std::optional<std::string_view> line = reader.Next();
      if (!line) return {MapReadStatus::kEndsEarly, read};
      const EvkHexValues hex = ParseEvkHexLine(*line);
      map.tile[x][y] = TileFromBmp(hex.bmp);
      map.TT1[x][y] = hex.TT1;
      map.RC[x][y] = hex.RC;
      ++read;
    }
  }
  return {MapReadStatus::kRead, read};
}

}  // namespace evk
