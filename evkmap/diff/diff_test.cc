/*
 * Checks the comparison through its final text: most cases change a copy of a small map and
 * compare all of DiffText's output, so the order of lines, the notes and the closing count are
 * tested together. Map and At build and edit the maps; a table of values checks the terrain names
 * on their own.
 */
#include "evkmap/diff/diff.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace evkmap {
namespace {

// A W x H map whose hex (x, y) has tile 10 y + x, terrain 7 (ocean) and RC 0.
MapModel Map(int W, int H) {
  MapModel map;
  map.W = W;
  map.H = H;
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      MapHex hex;
      hex.tile = static_cast<std::uint16_t>(10 * y + x);
      // CompareMaps does not look at bmp, so this value never shows in the expected texts.
      hex.bmp = static_cast<std::uint16_t>(hex.tile + 1);
      hex.terrain = 7;
      map.hexes.push_back(hex);
    }
  }
  return map;
}

// The offset uses the map's own width, and there is no range check: x and y must lie inside the
// map. The reference is good until the map's hexes are replaced.
MapHex& At(MapModel& map, int x, int y) {
  return map.hexes[static_cast<std::size_t>(y * map.W + x)];
}

TEST(CompareMaps, SingleChanges) {
  struct Case {
    const char* name;
    std::function<void(MapModel&)> change;  // applied to B, a copy of the 3 x 2 map A
    std::string text;
  };
  const std::vector<Case> cases = {
      {"the same map", [](MapModel&) {}, "no differences\n"},
      {"a tile", [](MapModel& b) { At(b, 2, 1).tile = 130; },
       "hex (2, 1): tile 12 -> 130\n1 hex differs\n"},
      {"a terrain", [](MapModel& b) { At(b, 0, 1).terrain = 23; },
       "hex (0, 1): terrain 7 (ocean) -> 23 (forest)\n1 hex differs\n"},
      {"a terrain beyond the game's", [](MapModel& b) { At(b, 1, 0).terrain = 40; },
       "hex (1, 0): terrain 7 (ocean) -> 40 (unknown)\n1 hex differs\n"},
      {"an RC", [](MapModel& b) { At(b, 1, 1).RC = 0x11; },
       "hex (1, 1): RC 0 -> 17\n1 hex differs\n"},
      {"every field of one hex",
       [](MapModel& b) { At(b, 1, 0) = {.bmp = 1, .tile = 0, .TT1 = 0, .terrain = 34, .RC = 255}; },
       "hex (1, 0): tile 1 -> 0\n"
       "hex (1, 0): terrain 7 (ocean) -> 34 (rough desert)\n"
       "hex (1, 0): RC 0 -> 255\n"
       "1 hex differs\n"},
      {"two hexes, in hex order",
       [](MapModel& b) {
         // Set in the reverse of hex order, so the expected text shows that row 0 is reported
         // before row 1 whatever was changed first.
         At(b, 0, 1).RC = 1;
         At(b, 2, 0).tile = 5;
       },
       "hex (2, 0): tile 2 -> 5\nhex (0, 1): RC 0 -> 1\n2 hexes differ\n"},
      {"the size", [](MapModel& b) { b = Map(4, 2); }, "size 3x2 -> 4x2\n0 hexes differ\n"},
      {"the size, then the hexes both have",
       [](MapModel& b) {
         // The maps now share 2 x 2 hexes, so column 2 of A and row 2 of B stay out of the
         // comparison. At counts with the new width: (1, 1) is index 1 * 2 + 1 = 3, whose tile was
         // 11.
         b = Map(2, 3);
         At(b, 1, 1).tile = 99;
       },
       "size 3x2 -> 2x3\nhex (1, 1): tile 11 -> 99\n1 hex differs\n"},
      {"no terrain in B",
       [](MapModel& b) {
         // With no value left in B, one note speaks for the whole map and no hexes are counted;
         // the tile is still compared.
         for (MapHex& hex : b.hexes) hex.terrain.reset();
         At(b, 0, 0).tile = 3;
       },
       "hex (0, 0): tile 0 -> 3\n"
       "note: terrain not compared: no tile map values for B.set\n"
       "1 hex differs\n"},
      {"some hexes without terrain in B",
       [](MapModel& b) {
         // B keeps terrain elsewhere, so the two bare hexes are only counted and the change at (0,
         // 0) is still found.
         At(b, 1, 1).terrain.reset();
         At(b, 2, 1).terrain.reset();
         At(b, 0, 0).terrain = 8;
       },
       "hex (0, 0): terrain 7 (ocean) -> 8 (port)\n"
       "note: terrain not compared at 2 hexes without a tile map value\n"
       "1 hex differs\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MapModel a = Map(3, 2);
    MapModel b = a;
    c.change(b);
    EXPECT_EQ(DiffText(CompareMaps(a, b, "A.ekm", "B.set", {})), c.text);
  }
}

TEST(CompareMaps, WithoutTerrain) {
  const MapModel a = Map(2, 2);
  MapModel b = a;
  At(b, 1, 1).terrain = 23;
  EXPECT_EQ(DiffText(CompareMaps(a, b, "A", "B", {.compare_terrain = false})), "no differences\n");
  // From here b has no terrain and is passed as A. Switched off, the comparison gives no note;
  // with the default options the note names A, and the result is still "no differences" because
  // notes do not count as one.
  for (MapHex& hex : b.hexes) hex.terrain.reset();
  EXPECT_EQ(DiffText(CompareMaps(b, a, "A", "B", {.compare_terrain = false})), "no differences\n");
  EXPECT_EQ(DiffText(CompareMaps(b, a, "A", "B", {})),
            "note: terrain not compared: no tile map values for A\nno differences\n");
}

TEST(TerrainNameOf, NamesTheGamesTerrainTypes) {
  const std::vector<std::pair<std::uint16_t, std::string_view>> cases = {
      {0, "clear"},         {3, "clear"},       {4, "coast"},          {7, "ocean"},
      {8, "port"},          {11, "river"},      {12, "mountain"},      {18, "mountain"},
      {19, "airfield"},     {20, "swamp"},      {21, "city"},          {22, "rough"},
      {23, "forest"},       {24, "desert"},     {25, "fortification"}, {27, "bocage"},
      {29, "port"},         {30, "desert"},     {32, "mountain"},      {33, "fortification"},
      {34, "rough desert"}, {35, "escarpment"}, {37, "port"},          {38, "desert"},
      {39, "unknown"},      {40, "unknown"},    {65535, "unknown"},
  };
  for (const auto& [value, name] : cases) {
    // The value is printed on failure, since several rows expect the same name.
    EXPECT_EQ(TerrainNameOf(value), name) << value;
  }
}

}  // namespace
}  // namespace evkmap
