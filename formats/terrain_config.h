#ifndef FORMATS_TERRAIN_CONFIG_H_
#define FORMATS_TERRAIN_CONFIG_H_

#include <array>
#include <cstddef>
#include <cstdint>

#include "formats/data_line_reader.h"

namespace evk {

// The six terrain values of one tile number, named after the EVK map file
// columns they supply.
struct TileAttributes {
  std::int16_t TT1 = 0;
  std::int16_t TT2 = 0;
  std::int16_t TT3 = 0;
  std::int16_t PL = 0;
  std::int16_t E2 = 0;
  std::int16_t E3 = 0;
};

// Indexed by the 1-based tile number (the bmp column).
inline constexpr std::size_t kTileAttributeEntries = 256;
using TileAttributeTable = std::array<TileAttributes, kTileAttributeEntries>;

// The name of the terrain configuration file, looked for by the DOS-style
// name rules in the folder of the maps.
inline constexpr const char* kTerrainConfigName = "mapset.txt";

// The terrain configuration file mapset.txt, data line by data line:
//   3 header lines      one number each, ignored
//   N1, then N1 lines   ignored
//   N2, then N2 lines   ignored
//   N3, then N3 lines   ignored
//   up to 256 entries   index, two ignored numbers, TT1 TT2 TT3 PL E2 E3
// The header and count lines share one running number: a line without a
// number leaves it as it was, so a count line without a number repeats the
// last number read (0 when there was none).
inline constexpr int kConfigHeaderLines = 3;
inline constexpr int kConfigIgnoredBlocks = 3;
inline constexpr std::int32_t kMaxTerrainEntryLines = 256;
inline constexpr int kTerrainEntryNumbers = 9;
inline constexpr int kTerrainEntryFirstSlot = 4;  // numbers 4 to 9 fill the six slots

// Which entries of the table an entry line stored at least one slot of.
using TerrainEntriesSet = std::array<bool, kTileAttributeEntries>;

// Fills `table` from the reader's lines and returns the number of entry lines
// processed (at most 256). With `set`, also marks the entries stored.
std::int32_t ReadTerrainConfig(DataLineReader& reader, TileAttributeTable& table,
                               TerrainEntriesSet* set = nullptr);

}  // namespace evk

#endif  // FORMATS_TERRAIN_CONFIG_H_
