#ifndef FORMATS_TERRAIN_TABLES_H_
#define FORMATS_TERRAIN_TABLES_H_

#include <array>
#include <cstddef>
#include <cstdint>

namespace evk {

// Both tables are indexed by a hex's TT1 (0 to 31): the value of the hex in
// the tile map file, and its terrain value in the map set file.
inline constexpr std::size_t kTerrainKinds = 32;

// clang-format off
inline constexpr std::array<std::uint16_t, kTerrainKinds> stm_terrain_table = {
//   0   1   2   3   4   5   6   7   8   9  10  11  12  13  14  15
     1,  5, 10, 26,  7, 27, 20, 15,  2, 30, 22, 23, 19, 21, 21,  8,
//  16  17  18  19  20  21  22  23  24  25  26  27  28  29  30  31
    35,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,
};
inline constexpr std::array<std::uint16_t, kTerrainKinds> set_terrain_table = {
//   0   1   2   3   4   5   6   7   8   9  10  11  12  13  14  15
     0,  1,  4, 12,  2, 13,  7,  5,  0, 11,  9, 10,  6,  8,  8,  3,
//  16 (a full 16-bit value)  17 to 31
   281,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
};
// clang-format on
static_assert(stm_terrain_table[16] == 35 && set_terrain_table[16] == 0x0119);

// Both values of each kind side by side, for a reader that wants both for
// every hex: one look-up in place of two.
struct TerrainValues {
  std::uint16_t stm;  // stm_terrain_table's
  std::uint16_t set;  // set_terrain_table's
};
inline constexpr auto kTerrainValues = [] {
  std::array<TerrainValues, kTerrainKinds> values{};
  for (std::size_t kind = 0; kind < kTerrainKinds; ++kind) {
    values[kind] = {stm_terrain_table[kind], set_terrain_table[kind]};
  }
  return values;
}();

// A TT1 beyond the tables gets what the unused entries 17 to 31 hold.
inline constexpr std::size_t kUnusedTerrainKind = 31;
// The index into both tables for a hex's TT1.
[[nodiscard]] constexpr std::size_t TerrainKind(std::uint16_t TT1) {
  return TT1 < kTerrainKinds ? TT1 : kUnusedTerrainKind;
}

// Turns the 1-based bmp of the EVK map file into the 0-based tile number:
// bmp 1 to 237 give tiles 0 to 236, every other value gives tile 131.
inline constexpr std::uint16_t kHighestTile = 236;
inline constexpr std::uint16_t kFallbackTile = 131;
[[nodiscard]] constexpr std::uint16_t TileFromBmp(std::uint16_t bmp) {
  const auto tile = static_cast<std::uint16_t>(bmp - 1u);
  return tile > kHighestTile ? kFallbackTile : tile;
}
static_assert(TileFromBmp(0) == 131 && TileFromBmp(1) == 0 && TileFromBmp(237) == 236 &&
              TileFromBmp(238) == 131 && TileFromBmp(65535) == 131);

}  // namespace evk

#endif  // FORMATS_TERRAIN_TABLES_H_
