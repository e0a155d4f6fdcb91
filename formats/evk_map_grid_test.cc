/*
 * Runs short map texts held in memory through the size step and the hex step, then checks the
 * status, the hex count and the grids they leave. Each text gets a fresh MapGrids, so nothing
 * carries over from one to the next.
 */
#include "formats/evk_map_grid.h"

#include <gtest/gtest.h>

#include <string>

#include "formats/byte_stream.h"
#include "formats/data_line_reader.h"
#include "tests/evk_map_grids.h"

namespace evk {
namespace {

// The reading of a whole map into grids, through ReadEvkMapSize and
// ReadEvkHexLines as evkout reads it.
using testing::MapGrids;
using testing::ReadEvkMap;

MapReadResult Read(const std::string& text, MapGrids& map) {
  evk::MemoryByteSource source(text);
  evk::DataLineReader reader(source);
  return ReadEvkMap(reader, map);
}

TEST(ReadEvkMap, SizeChecks) {
  struct Case {
    const char* text;
    MapReadStatus status;
    int W, H;
  };
  // W and H are checked even for a bad size. In the last text the two empty lines are the sizes,
  // each read as 0, so "1 2" is never taken for W.
  const Case cases[] = {
      {"1\n1\n5\n", MapReadStatus::kRead, 1, 1},
      {"80\n80\n", MapReadStatus::kEndsEarly, 80, 80},
      {"0\n10\n", MapReadStatus::kBadSize, 0, 10},
      {"81\n10\n", MapReadStatus::kBadSize, 81, 10},
      {"10\n0\n", MapReadStatus::kBadSize, 10, 0},
      {"10\n81\n", MapReadStatus::kBadSize, 10, 81},
      {"2147483647\n2147483647\n", MapReadStatus::kBadSize, 2147483647, 2147483647},
      {";a\n;b\n", MapReadStatus::kBadSize, 0, 0},
      {"\n\n1 2\n", MapReadStatus::kBadSize, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    MapGrids map;
    const MapReadResult result = Read(c.text, map);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(map.W, c.W);
    EXPECT_EQ(map.H, c.H);
    if (c.status == MapReadStatus::kBadSize) {
      EXPECT_EQ(result.hexes_read, 0);
    }
  }
}

TEST(ReadEvkMap, HexLinesFillTheGridsColumnByColumn) {
  MapGrids map;
  const MapReadResult result = Read(
      "3\n2\n"
      ";Row 0\n;x=0\n"
      "1 1 0 0 10\n"
      "237 2 0 0 11\n"
      "\n"  // hex (2, 0): no values
      ";Row 1\n;x=0\n"
      "238 16 0 0 -1\n"
      "0 99 0 0 300\n"
      "2 3\n"
      "trailing lines are not read\n",
      map);
  EXPECT_EQ(result.status, MapReadStatus::kRead);
  EXPECT_EQ(result.hexes_read, 6);
  // Laid out [y][x] to look like the map, while the grids are [x][y]. First values 1, 2 and 237
  // give tiles 0, 1 and 236; 0, 238 and the empty line give 131. An RC of -1 is kept in 16 bits as
  // 65535.
  const std::uint16_t tile[2][3] = {{0, 236, 131}, {131, 131, 1}};
  const std::uint16_t tt1[2][3] = {{1, 2, 0}, {16, 99, 3}};
  const std::uint16_t rc[2][3] = {{10, 11, 0}, {65535, 300, 0}};
  for (std::size_t y = 0; y < 2; ++y) {
    for (std::size_t x = 0; x < 3; ++x) {
      EXPECT_EQ(map.tile[x][y], tile[y][x]) << x << "," << y;
      EXPECT_EQ(map.TT1[x][y], tt1[y][x]) << x << "," << y;
      EXPECT_EQ(map.RC[x][y], rc[y][x]) << x << "," << y;
    }
  }
}

TEST(ReadEvkMap, CountsTheHexLinesOfAShortFile) {
  MapGrids map;
  // Four hexes are due. The comment line does not count, but the empty line does, and so does the
  // last line without a line end: 3.
  const MapReadResult result = Read("2\n2\n1\n;c\n\n3", map);
  EXPECT_EQ(result.status, MapReadStatus::kEndsEarly);
  EXPECT_EQ(result.hexes_read, 3);
}

}  // namespace
}  // namespace evk
