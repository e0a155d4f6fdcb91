#include "formats/map_set_file.h"

#include <gtest/gtest.h>

#include <vector>

#include "formats/scenario_file.h"
#include "formats/tile_map_file.h"

namespace evk {
namespace {

// Hex (x, y) gets values made from its position.
MapSetHex Numbered(int x, int y) {
  const int k = 16 * y + x;
  return {static_cast<std::uint16_t>(0x100 + k), static_cast<std::uint8_t>(0x40 + k),
          static_cast<std::uint16_t>(0x200 + k)};
}

// The hexes of a W x H map in file order.
std::vector<MapSetHex> InFileOrder(int W, int H) {
  std::vector<MapSetHex> hexes;
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) hexes.push_back(Numbered(x, y));
  }
  return hexes;
}

// The file that MapSetBuilder makes of these hexes, put in file order.
std::vector<std::uint8_t> BuildMapSetFile(int nn, int W, int H, std::span<const MapSetHex> hexes) {
  MapSetBuilder builder(nn, W, H);
  EXPECT_EQ(builder.hex_count(), hexes.size());
  for (std::size_t index = 0; index < hexes.size(); ++index) builder.Put(index, hexes[index]);
  const std::span<const std::uint8_t> bytes = builder.bytes();
  return {bytes.begin(), bytes.end()};
}

TEST(MapSetBuilder, HeaderFields) {
  const std::vector<std::uint8_t> file = BuildMapSetFile(5, 3, 2, InFileOrder(3, 2));
  ASSERT_EQ(file.size(), 123u + 7u * 6u);
  for (std::size_t i = 0; i < 123; ++i) {
    SCOPED_TRACE(i);
    switch (i) {
      case 51:
      case 84:
        EXPECT_EQ(file[i], '0');
        break;
      case 52:
      case 85:
        EXPECT_EQ(file[i], '5');
        break;
      case 101:
        EXPECT_EQ(file[i], 2);
        break;
      case 103:
        EXPECT_EQ(file[i], 1);
        break;
      default:
        EXPECT_EQ(file[i], kMapSetHeaderTemplate[i]);
    }
  }
  // Map 2 differs from the template only in its size fields.
  const std::vector<std::uint8_t> map2 = BuildMapSetFile(2, 1, 1, InFileOrder(1, 1));
  std::vector<std::uint8_t> header(map2.begin(), map2.begin() + 123);
  header[101] = 0;
  header[103] = 0;
  EXPECT_TRUE(std::equal(header.begin(), header.end(), kMapSetHeaderTemplate.begin()));
  EXPECT_EQ(BuildMapSetFile(99, 80, 80, InFileOrder(80, 80))[101], 79);
}

TEST(MapSetBuilder, BlockOffsetsForThreeByTwo) {
  const std::vector<std::uint8_t> file = BuildMapSetFile(7, 3, 2, InFileOrder(3, 2));
  // Hex (2, 1): its terrain value at 123 + 2 x 5, RC byte at 140, tile at 163.
  EXPECT_EQ(file[133], 0x12);
  EXPECT_EQ(file[134], 0x01);
  EXPECT_EQ(file[140], 0x52);
  EXPECT_EQ(file[163], 0x12);
  EXPECT_EQ(file[164], 0x02);
  // Hex (0, 0) opens each block; the two zero blocks hold only zeros.
  EXPECT_EQ(file[123], 0x00);
  EXPECT_EQ(file[124], 0x01);
  EXPECT_EQ(file[135], 0x40);
  for (std::size_t i = 141; i < 153; ++i) EXPECT_EQ(file[i], 0) << i;
  EXPECT_EQ(file[153], 0x00);
  EXPECT_EQ(file[154], 0x02);
}

TEST(MapSetBuilder, OneHex) {
  const MapSetHex hex{0x0119, 0xAB, 0x0083};
  const std::vector<std::uint8_t> file = BuildMapSetFile(1, 1, 1, std::span(&hex, 1));
  const std::vector<std::uint8_t> tail(file.begin() + 123, file.end());
  EXPECT_EQ(tail, (std::vector<std::uint8_t>{0x19, 0x01, 0xAB, 0, 0, 0x83, 0x00}));
}

// A size or map number that the fields cannot hold gives no file at all, so
// that a header never promises what the blocks do not hold.
TEST(MapSetBuilder, NoFileForWhatTheHeaderCannotHold) {
  struct Case {
    const char* name;
    int nn, W, H;
    std::size_t size;  // 0: no file
  };
  const Case cases[] = {
      {"3 x 2", 7, 3, 2, 123 + 7 * 6},
      {"W of 0", 7, 0, 2, 0},
      {"H of -1", 7, 3, -1, 0},
      {"W of 65537", 7, 65537, 1, 0},
      {"map number 100", 100, 3, 2, 0},
      {"map number -1", -1, 3, 2, 0},
      {"65536 x 1", 99, 65536, 1, 123 + 7 * 65536},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MapSetBuilder builder(c.nn, c.W, c.H);
    EXPECT_EQ(builder.bytes().size(), c.size);
    EXPECT_EQ(builder.hex_count(),
              c.size == 0 ? 0 : static_cast<std::size_t>(c.W) * static_cast<std::size_t>(c.H));
  }
}

TEST(MapSetView, BytesPastTheEndReadAsZero) {
  const std::vector<std::uint8_t> file = BuildMapSetFile(7, 3, 2, InFileOrder(3, 2));
  // Cut the file at every length: what lies beyond the cut reads as 0, also
  // the high byte of a size field cut in half.
  for (std::size_t length = 0; length <= file.size(); ++length) {
    SCOPED_TRACE(length);
    const std::span<const std::uint8_t> part(file.data(), length);
    const MapSetView view(part);
    const auto at = [&](std::size_t offset) -> int { return offset < length ? file[offset] : 0; };
    EXPECT_EQ(view.W(), at(101) + 256 * at(102) + 1);
    EXPECT_EQ(view.H(), at(103) + 256 * at(104) + 1);
  }
}

TEST(TileMapBuilder, TwoBytesAnEntryLeastSignificantFirst) {
  const std::vector<std::uint16_t> entries = {0x0000, 0x0001, 0x0002, 0x0100, 0x0101, 0x2102};
  TileMapBuilder builder(entries.size());
  // In any order: each entry goes to its own place.
  for (std::size_t index = entries.size(); index-- > 0;) {
    builder.entries().Put(index, entries[index]);
  }
  const std::span<const std::uint8_t> bytes = builder.bytes();
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
            (std::vector<std::uint8_t>{0, 0, 1, 0, 2, 0, 0, 1, 1, 1, 2, 0x21}));
}

TEST(ScenarioTemplate, RunsOfEqualBytes) {
  struct Run {
    std::size_t first, last;
    std::uint8_t value;
  };
  const Run runs[] = {{0, 0, 8},      {1, 20, 0},    {21, 21, 12},  {22, 23, 1},     {24, 24, 38},
                      {25, 25, 0},    {26, 26, 1},   {27, 30, 0},   {31, 32, 1},     {33, 36, 0},
                      {37, 116, 255}, {117, 117, 1}, {118, 118, 0}, {119, 122, 255}, {123, 138, 0}};
  std::size_t covered = 0;
  for (const Run& run : runs) {
    for (std::size_t i = run.first; i <= run.last; ++i, ++covered) {
      EXPECT_EQ(kScenarioTemplate[i], run.value) << i;
    }
  }
  EXPECT_EQ(covered, kScenarioTemplate.size());
}

}  // namespace
}  // namespace evk
