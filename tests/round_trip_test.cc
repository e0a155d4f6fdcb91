// A map through both programs and back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/byte_stream.h"
#include "formats/data_line_reader.h"
#include "formats/evk_map_grid.h"
#include "tests/e2e_case.h"
#include "tests/evk_map_grids.h"
#include "tests/test_support.h"

namespace evk::testing {
namespace {

struct Map {
  int W;
  int H;
  std::vector<std::uint16_t> tiles;  // as stored in the map set file, 0 to 236
  std::vector<std::uint8_t> rcs;
};

Map MakeMap(int W, int H) {
  Map map{W, H, {}, {}};
  for (int k = 0; k < W * H; ++k) {
    map.tiles.push_back(static_cast<std::uint16_t>((k * 37) % 237));
    map.rcs.push_back(static_cast<std::uint8_t>((k * 11) % 256));
  }
  return map;
}

// Gives every tile number a TT1 of 0 to 31 and some other values.
std::string TerrainConfig() {
  std::string config = "0\n0\n0\n0\n0\n0\n";
  for (int bmp = 1; bmp <= 237; ++bmp) {
    config += std::to_string(bmp) + " 0 0 " + std::to_string(bmp % 32) + " 1 2 3 4 5\n";
  }
  return config;
}

TEST(RoundTrip, EvkinThenEvkoutThenEvkin) {
  for (const auto& [W, H] : std::vector<std::pair<int, int>>{{1, 1}, {3, 2}, {11, 4}, {75, 55}}) {
    SCOPED_TRACE(std::to_string(W) + " x " + std::to_string(H));
    const Map map = MakeMap(W, H);
    TempDir first;
    Populate(first, {{"Map07.set", MapSetFile(W, H, map.tiles, map.rcs)},
                     {"mapset.txt", TerrainConfig()}});
    ASSERT_EQ(RunProgram(EvkinProgram(), {"7"}, first.path()).status, 0);
    const std::string ekm = ReadFile(first / "MAP07.ekm");

    // What evkout reads back from evkin's file: the same bmp, TT1 and RC.
    MemoryByteSource source(ekm);
    DataLineReader reader(source);
    evk::testing::MapGrids grids;
    const evk::MapReadResult read = evk::testing::ReadEvkMap(reader, grids);
    ASSERT_EQ(read.status, evk::MapReadStatus::kRead);
    ASSERT_EQ(grids.W, W);
    ASSERT_EQ(grids.H, H);
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        const auto k = static_cast<std::size_t>(y * W + x);
        const auto ux = static_cast<std::size_t>(x);
        const auto uy = static_cast<std::size_t>(y);
        ASSERT_EQ(grids.tile[ux][uy], map.tiles[k]);
        ASSERT_EQ(grids.TT1[ux][uy], (map.tiles[k] + 1) % 32);
        ASSERT_EQ(grids.RC[ux][uy], map.rcs[k]);
      }
    }

    // evkout's map set file loaded by evkin gives the same EVK map file.
    TempDir second;
    Populate(second, {{"MAP07.ekm", ekm}});
    ASSERT_EQ(RunProgram(EvkoutProgram(), {"MAP07.ekm", "7"}, second.path()).status, 0);
    TempDir third;
    Populate(third,
             {{"Map07.set", ReadFile(second / "Map07.set")}, {"mapset.txt", TerrainConfig()}});
    ASSERT_EQ(RunProgram(EvkinProgram(), {"7"}, third.path()).status, 0);
    const std::string again = ReadFile(third / "MAP07.ekm");
    EXPECT_TRUE(again == ekm) << FirstDifference(again, ekm);
  }
}

}  // namespace
}  // namespace evk::testing
