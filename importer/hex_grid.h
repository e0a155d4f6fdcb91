#ifndef IMPORTER_HEX_GRID_H_
#define IMPORTER_HEX_GRID_H_

#include "formats/hex_grid.h"

// Map set loading lives in formats/, which evkmap shares; these are the
// names the evkin code knows it by.
namespace evkin {

using evk::HexCell;
using evk::kGridColumns;
using evk::kGridRows;
using evk::kMapSetReadLimit;
using evk::LoadedMap;
using evk::LoadMapSet;

}  // namespace evkin

#endif  // IMPORTER_HEX_GRID_H_
