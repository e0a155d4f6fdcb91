/*
 * Checks the thumbnail in two steps: single pixels of ThumbnailOf against known grey levels, then
 * the PNG, decoded again, against those same pixels.
 */
#include "evkmap/picture/thumbnail.h"

#include <gtest/gtest.h>

#include <vector>

#include "evkmap/picture/png_decoder_for_tests.h"

namespace evkmap {
namespace {

// A 3 x 2 map whose hexes are told apart by their tile numbers 1 to 6, drawn
// in grey levels 10 to 60.
MapModel Map() {
  MapModel map;
  map.W = 3;
  map.H = 2;
  for (std::uint16_t tile = 1; tile <= 6; ++tile) {
    MapHex hex;
    hex.tile = tile;
    map.hexes.push_back(hex);
  }
  return map;
}

Rgb Grey(const MapHex& hex) {
  const auto level = static_cast<std::uint8_t>(10 * hex.tile);
  return {level, level, level};
}

// Reads the first of the three bytes, which is enough because Grey and the white background set
// all three alike.
int At(const ThumbnailPixels& picture, int column, int row) {
  return picture.rgb[static_cast<std::size_t>((row * picture.width + column) * 3)];
}

TEST(Thumbnail, HexBlocksInColumnsWithTheOddOnesLower) {
  const ThumbnailPixels picture = ThumbnailOf(Map(), Grey);
  EXPECT_EQ(picture.width, 12);
  EXPECT_EQ(picture.height, 10);
  struct Case {
    int column, row, level;
  };
  // Mostly opposite corners of a block, so a shift by one pixel shows. The 255s are the strips
  // left white: two rows above the odd column and two below the even ones.
  const std::vector<Case> cases = {
      {0, 0, 10}, {3, 3, 10}, {0, 4, 40}, {3, 7, 40}, {0, 8, 255}, {4, 0, 255}, {4, 1, 255},
      {4, 2, 20}, {7, 5, 20}, {4, 6, 50}, {7, 9, 50}, {8, 0, 30},  {11, 7, 60}, {11, 8, 255},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(At(picture, c.column, c.row), c.level) << c.column << ", " << c.row;
  }
}

TEST(Thumbnail, PngDecodesToThePixels) {
  MapModel short_map = Map();
  short_map.hexes.resize(4);  // the file ended after four hexes
  for (const MapModel& map : {Map(), short_map}) {
    const ThumbnailPixels picture = ThumbnailOf(map, Grey);
    const std::vector<std::uint8_t> png = ThumbnailPng(map, Grey);
    const DecodedPng decoded = DecodePng(png);
    EXPECT_EQ(decoded.width, picture.width);
    EXPECT_EQ(decoded.height, picture.height);
    EXPECT_EQ(decoded.rgb, picture.rgb);
  }
  // Column 8, row 4 lies in the hex at 2, 1, the sixth of the map, which the shortened one lacks;
  // the full map has 60 there.
  EXPECT_EQ(At(ThumbnailOf(short_map, Grey), 8, 4), 255);

  // A default map has no hexes, so there is nothing to encode.
  MapModel nothing;
  EXPECT_TRUE(ThumbnailPng(nothing, Grey).empty());
}

}  // namespace
}  // namespace evkmap
