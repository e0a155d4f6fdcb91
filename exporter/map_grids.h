#ifndef EXPORTER_MAP_GRIDS_H_
#define EXPORTER_MAP_GRIDS_H_

#include "formats/map_grids.h"

// Reading an EVK map file into the grids lives in formats/, which evkmap shares; these are the
// names the evkout code knows it by.
namespace evkout {

using evk::Grid;
using evk::kMaxSide;
using evk::MapGrids;
using evk::MapReadResult;
using evk::MapReadStatus;
using evk::ReadEvkMap;

}  // namespace evkout

#endif  // EXPORTER_MAP_GRIDS_H_
