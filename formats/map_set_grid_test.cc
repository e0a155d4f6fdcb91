/*
 * Checks how LoadMapSet turns file bytes into a grid: the step from stored tile number to bmp, the
 * size limits, and the change from row order to column order. Most files come from a shared
 * helper; the size cases use bare headers built by hand.
 */
#include "formats/map_set_grid.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/test_support.h"

namespace evk {
namespace {

std::vector<std::uint8_t> AsBytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(LoadMapSet, TileNumbersCountFromOne) {
  const auto bytes = AsBytes(evk::testing::MapSetFile(4, 1, {0, 65535, 32767, 236}, {1, 2, 3, 4}));
  LoadedMap map;
  ASSERT_TRUE(LoadMapSet(bytes, map));
  EXPECT_EQ(map.W, 4);
  EXPECT_EQ(map.H, 1);
  const int expected_bmp[] = {1, 0, -32768, 237};
  for (std::size_t x = 0; x < 4; ++x) {
    EXPECT_EQ(map.grid[x][0].bmp, expected_bmp[x]);
    EXPECT_EQ(map.grid[x][0].RC, x + 1);
  }
}

TEST(LoadMapSet, Sizes) {
  struct Case {
    std::vector<std::uint8_t> header_bytes;  // bytes 101 to 104
    bool fits;
    int W;
    int H;
  };
  // In the last case the bytes 0, 1 make 256, so W is 257; reading the low byte alone would give 1
  // and wrongly fit.
  const Case cases[] = {
      {{0, 0, 0, 0}, true, 1, 1},
      {{74, 0, 54, 0}, true, 75, 55},
      {{75, 0, 0, 0}, false, 76, 1},
      {{0, 0, 55, 0}, false, 1, 56},
      {{0xFF, 0xFF, 0xFF, 0xFF}, false, 65536, 65536},
      {{0, 1, 0, 0}, false, 257, 1},
  };
  for (const Case& c : cases) {
    // Only the header is present, so the 75 x 55 case loads with its blocks read as zeros.
    std::vector<std::uint8_t> bytes(123, 0);
    std::copy(c.header_bytes.begin(), c.header_bytes.end(), bytes.begin() + 101);
    LoadedMap map;
    EXPECT_EQ(LoadMapSet(bytes, map), c.fits);
    EXPECT_EQ(map.W, c.W);
    EXPECT_EQ(map.H, c.H);
  }
  // Nothing at all: both size fields read as 0.
  LoadedMap empty;
  EXPECT_TRUE(LoadMapSet({}, empty));
  EXPECT_EQ(empty.W, 1);
  // The absent tile number reads as 0 and becomes 1.
  EXPECT_EQ(empty.grid[0][0].bmp, 1);
}

TEST(LoadMapSet, ColumnByColumnInMemory) {
  // Row-major in the file, [x][y] in memory.
  const auto bytes = AsBytes(evk::testing::MapSetFile(3, 2, {0, 1, 2, 10, 11, 12}, {}));
  LoadedMap map;
  ASSERT_TRUE(LoadMapSet(bytes, map));
  EXPECT_EQ(map.grid[2][0].bmp, 3);
  // Hex (0, 1) is file index 1 x 3 + 0 = 3, whose stored 10 becomes 11.
  EXPECT_EQ(map.grid[0][1].bmp, 11);
  EXPECT_EQ(map.grid[2][1].bmp, 13);
}

}  // namespace
}  // namespace evk
