#ifndef EXPORTER_TERRAIN_TABLES_H_
#define EXPORTER_TERRAIN_TABLES_H_

#include "formats/terrain_tables.h"

// The tile rule and the terrain tables lives in formats/, which evkmap shares; these are the
// names the evkout code knows it by.
namespace evkout {

using evk::kFallbackTile;
using evk::kHighestTile;
using evk::kTerrainKinds;
using evk::kUnusedTerrainKind;
using evk::set_terrain_table;
using evk::stm_terrain_table;
using evk::TileFromBmp;

}  // namespace evkout

#endif  // EXPORTER_TERRAIN_TABLES_H_
