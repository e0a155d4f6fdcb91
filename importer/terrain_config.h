#ifndef IMPORTER_TERRAIN_CONFIG_H_
#define IMPORTER_TERRAIN_CONFIG_H_

#include "formats/terrain_config.h"

// The terrain configuration reader lives in formats/, which evkmap shares; these are the
// names the evkin code knows it by.
namespace evkin {

using evk::kConfigHeaderLines;
using evk::kConfigIgnoredBlocks;
using evk::kMaxTerrainEntryLines;
using evk::kTerrainEntryFirstSlot;
using evk::kTerrainEntryNumbers;
using evk::kTileAttributeEntries;
using evk::ReadTerrainConfig;
using evk::TerrainEntriesSet;
using evk::TileAttributes;
using evk::TileAttributeTable;

}  // namespace evkin

#endif  // IMPORTER_TERRAIN_CONFIG_H_
