#include "evkmap/picture/picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <regex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "evkmap/model/terrain_names.h"
#include "evkmap/picture/png_decoder_for_tests.h"
#include "tests/e2e_case.h"
#include "tests/test_support.h"

namespace evkmap {
namespace {

using evk::testing::FirstDifference;
using evk::testing::Golden;

// A 3 x 3 map whose middle hex, in the odd column, has a road to each of its
// six neighbours and gets one back from each. Hex (0, 0) has a road off the
// map to the north-east, hex (2, 0) one to the south that (2, 1) does not
// answer and a bit that is no road.
//
//   x:    0              1                      2
//   y 0:  ocean  NE off  clear  S               forest  S one-way, 0x04
//   y 1:  coast  SE      city   all six         mountain  SW
//   y 2:  river  NE      desert N               unknown (39)  NW
MapModel Fixture() {
  MapModel map;
  map.W = 3;
  map.H = 3;
  struct Row {
    std::uint16_t bmp;
    std::int32_t TT1;
    std::uint16_t terrain;
    std::uint8_t RC;
  };
  // clang-format off
  const Row rows[] = {
  //  bmp  TT1  terrain  RC
    {  12,   4,       7, 0x02},
    {  31,   0,       1, 0x10},
    { 101,  15,      23, 0x14},
    {  75,   1,       5, 0x08},
    { 200,  13,      21, 0xbb},
    { 130,  12,      12, 0x20},
    { 140,   9,       9, 0x02},
    {   1,   8,      24, 0x01},
    { 300,  40,      39, 0x80},
  };
  // clang-format on
  for (const Row& row : rows) {
    const auto tile =
        static_cast<std::uint16_t>(row.bmp >= 1 && row.bmp <= 237 ? row.bmp - 1 : 131);
    map.hexes.push_back({row.bmp, tile, row.TT1, row.terrain, row.RC});
  }
  return map;
}

TEST(RenderTest, SvgOfTheFixtureIsTheGoldenFile) {
  const std::string svg = SvgPicture(Fixture(), {"MAP09.ekm", 1});
  const std::string golden = Golden("render_3x3.svg");
  EXPECT_TRUE(svg == golden) << FirstDifference(svg, golden);
}

// The centre of a hex from the outline the SVG draws for it: the outline
// starts at the hex's left corner, half a hex width left of its centre.
Point CentreInSvg(const std::string& svg, int x, int y) {
  const std::regex hex("data-x=\"" + std::to_string(x) + "\" data-y=\"" + std::to_string(y) +
                       "\" d=\"M(\\d+) (\\d+)l15-25h30l15 25-15 25h-30z\"");
  std::smatch match;
  if (!std::regex_search(svg, match, hex)) return {-1, -1};
  return {std::stoi(match[1]) + 30, std::stoi(match[2])};
}

struct HexAt {
  int x;
  int y;
  Point centre;
  Colour colour;  // of its terrain
};
// clang-format off
const HexAt kKnownHexes[] = {
//   x  y  centre       terrain colour
    {0, 1, {30, 75},    {0xee, 0xe0, 0xb0}},  // coast
    {1, 0, {75, 50},    {0xc9, 0xdc, 0x8c}},  // clear, the odd column is 25 lower
    {2, 1, {120, 75},   {0x8a, 0x5a, 0x33}},  // mountain
    {1, 2, {75, 150},   {0xf2, 0xd0, 0x5a}},  // desert
    {2, 2, {120, 125},  {0xbd, 0xbd, 0xbd}},  // unknown
};
// clang-format on

TEST(RenderTest, SvgHexesStandWhereTheGameDrawsThem) {
  const std::string svg = SvgPicture(Fixture(), {"MAP09.ekm", 1});
  for (const HexAt& hex : kKnownHexes) {
    SCOPED_TRACE(std::to_string(hex.x) + "," + std::to_string(hex.y));
    EXPECT_EQ(CentreInSvg(svg, hex.x, hex.y), hex.centre);
  }
}

// --scale asks the viewer for a larger picture of the same drawing.
TEST(RenderTest, SvgScaleMultipliesTheSizeAskedFor) {
  const std::string svg = SvgPicture(Fixture(), {"MAP09.ekm", 2});
  EXPECT_NE(svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"764\" height=\"588\" "
                     "viewBox=\"0 0 382 294\">"),
            std::string::npos);
  EXPECT_EQ(svg.substr(svg.find("<title>")), Golden("render_3x3.svg").substr(svg.find("<title>")));
}

constexpr Colour kWhite = {0xff, 0xff, 0xff};
constexpr Colour kOutline = {0x55, 0x55, 0x55};
constexpr Colour kRoad = {0x3b, 0x2a, 0x1a};
constexpr Colour kBrokenRoad = {0xff, 0x20, 0xd0};

TEST(RenderTest, PngShowsTerrainOutlinesAndRoadsAtTheirPixels) {
  for (const int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    const DecodedPng png = DecodePng(PngPicture(Fixture(), scale));
    ASSERT_EQ(png.width, 150 * scale);
    ASSERT_EQ(png.height, 175 * scale);
    // Every hex of the fixture has a road through its centre; none runs west.
    for (const HexAt& hex : kKnownHexes) {
      SCOPED_TRACE(std::to_string(hex.x) + "," + std::to_string(hex.y));
      EXPECT_EQ(png.At((hex.centre.x - 12) * scale, hex.centre.y * scale), hex.colour);
    }
    struct PixelAt {
      const char* what;
      int x;
      int y;
      Colour colour;
    };
    const PixelAt pixels[] = {
        {"corner left of hex (0, 0)", 0, 0, kWhite},
        {"under the odd column's first hex", 75, 10, kWhite},
        {"top edge of hex (0, 0)", 30, 0, kOutline},
        {"between hexes (0, 0) and (0, 1)", 30, 49, kOutline},
        {"middle of the roads of hex (1, 1)", 75, 100, kRoad},
        {"road of hex (1, 1) to the north", 75, 80, kRoad},
        {"road of hex (1, 1) to the south-west", 60, 108, kRoad},
        {"road of hex (2, 0) to the south, not answered", 120, 30, kBrokenRoad},
        {"road of hex (0, 0) off the map", 31, 24, kBrokenRoad},
        {"ocean beside that road", 20, 25, {0x2f, 0x6f, 0xc0}},
    };
    for (const PixelAt& pixel : pixels) {
      SCOPED_TRACE(pixel.what);
      EXPECT_EQ(png.At(pixel.x * scale, pixel.y * scale), pixel.colour);
    }
  }
}

TEST(RenderTest, PngSizeFollowsTheMap) {
  struct Size {
    int W;
    int H;
    int width;
    int height;
    int hexes = -1;  // those read from a file that ends early; -1 for all W x H
  };
  // clang-format off
  const Size sizes[] = {
  //  W   H   width  height  hexes
    { 1,  1,    60,     50},
    { 1,  4,    60,    200},
    { 2,  1,   105,     75},
    {80,  1,  3615,     75},
    { 3, 80,   150,   4025},
    // The last row, incomplete, keeps its room; fewer hexes than a row, their columns.
    { 3,  3,   150,    125,      4},
    { 3,  3,   105,     75,      2},
  };
  // clang-format on
  for (const Size& size : sizes) {
    SCOPED_TRACE(std::to_string(size.W) + " x " + std::to_string(size.H) + ", " +
                 std::to_string(size.hexes) + " hexes");
    MapModel map;
    map.W = size.W;
    map.H = size.H;
    map.hexes.assign(static_cast<std::size_t>(size.hexes < 0 ? size.W * size.H : size.hexes),
                     {1, 0, 0, 1, 0});
    const DecodedPng png = DecodePng(PngPicture(map, 1));
    EXPECT_EQ(png.width, size.width);
    EXPECT_EQ(png.height, size.height);
  }
}

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Every pixel of the fixture's picture, with markers on two hexes, at scales 1
// and 2, has the colour that the drawing gave it when it drew RGB pixels
// (the golden files, written by that drawing).
TEST(RenderTest, PngPixelsAreThoseOfTheRgbDrawing) {
  const HexPosition marked[] = {{1, 1}, {2, 2}};
  struct Case {
    int scale;
    const char* golden;
  };
  for (const Case& c :
       {Case{1, "render_3x3_marked.png"}, Case{2, "render_3x3_marked_scale2.png"}}) {
    SCOPED_TRACE(c.golden);
    const DecodedPng before = DecodePng(Bytes(Golden(c.golden)));
    const DecodedPng now = DecodePng(PngPicture(Fixture(), c.scale, marked));
    ASSERT_EQ(before.width, 150 * c.scale);
    ASSERT_EQ(before.height, 175 * c.scale);
    ASSERT_EQ(now.width, before.width);
    ASSERT_EQ(now.height, before.height);
    int differing = 0;
    for (int y = 0; y < now.height; ++y) {
      for (int x = 0; x < now.width; ++x) {
        if (now.At(x, y) == before.At(x, y)) continue;
        if (differing++ == 0) ADD_FAILURE() << "first differing pixel at " << x << "," << y;
      }
    }
    EXPECT_EQ(differing, 0);
  }
}

// The fixture's picture with its markers, at scales 1 and 2, takes no more
// bytes than the encoder has made of it: a compression that gives up some of
// its matches still draws every pixel right, and shows only here.
TEST(RenderTest, PngOfTheFixtureKeepsItsSize) {
  const HexPosition marked[] = {{1, 1}, {2, 2}};
  EXPECT_LE(PngPicture(Fixture(), 1, marked).size(), 2194U);
  EXPECT_LE(PngPicture(Fixture(), 2, marked).size(), 5153U);
}

std::uint32_t Uint32At(std::span<const std::uint8_t> bytes, std::size_t at) {
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
         (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
}

std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
  std::uint32_t crc = 0xffffffffU;
  for (const std::uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? 0xedb88320U ^ (crc >> 1) : crc >> 1;
  }
  return crc ^ 0xffffffffU;
}

// The file is an indexed-colour PNG: IHDR (8 bits of palette index per
// pixel), PLTE, IDAT and IEND, each with its CRC; its palette holds every
// colour drawn and no colour twice.
TEST(RenderTest, PngIsIndexedColourWithAPaletteOfItsColours) {
  const HexPosition marked[] = {{0, 0}};
  const std::vector<std::uint8_t> png = PngPicture(Fixture(), 1, marked);
  const std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  ASSERT_GT(png.size(), 8U);
  ASSERT_TRUE(std::equal(std::begin(kSignature), std::end(kSignature), png.begin()));
  std::vector<std::string> types;
  std::vector<Colour> palette;
  for (std::size_t at = 8; at < png.size();) {
    ASSERT_LE(at + 12, png.size());
    const std::size_t length = Uint32At(png, at);
    ASSERT_LE(at + 12 + length, png.size());
    const std::span<const std::uint8_t> typed(png.data() + at + 4, length + 4);
    const std::string type(typed.begin(), typed.begin() + 4);
    SCOPED_TRACE(type);
    types.push_back(type);
    EXPECT_EQ(Uint32At(png, at + 8 + length), Crc32(typed));
    const std::uint8_t* data = png.data() + at + 8;
    if (type == "IHDR") {
      ASSERT_EQ(length, 13U);
      EXPECT_EQ(Uint32At(png, at + 8), 150U);
      EXPECT_EQ(Uint32At(png, at + 12), 175U);
      EXPECT_EQ(data[8], 8);   // bits per pixel
      EXPECT_EQ(data[9], 3);   // colour type: palette
      EXPECT_EQ(data[10], 0);  // deflate
      EXPECT_EQ(data[11], 0);  // adaptive filters
      EXPECT_EQ(data[12], 0);  // not interlaced
    }
    if (type == "PLTE") {
      ASSERT_EQ(length % 3, 0U);
      for (std::size_t i = 0; i < length; i += 3) {
        palette.push_back({data[i], data[i + 1], data[i + 2]});
      }
    }
    if (type == "IEND") {
      EXPECT_EQ(length, 0U);
    }
    at += 12 + length;
  }
  EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}));
  EXPECT_LE(palette.size(), 256U);
  for (std::size_t i = 0; i < palette.size(); ++i) {
    EXPECT_EQ(std::count(palette.begin(), palette.end(), palette[i]), 1) << i;
  }
  const DecodedPng decoded = DecodePng(png);
  ASSERT_EQ(decoded.width, 150);
  std::vector<Colour> drawn;
  for (int y = 0; y < decoded.height; ++y) {
    for (int x = 0; x < decoded.width; ++x) {
      const Colour colour = decoded.At(x, y);
      if (std::find(drawn.begin(), drawn.end(), colour) == drawn.end()) drawn.push_back(colour);
    }
  }
  for (const Colour& colour : drawn) {
    EXPECT_NE(std::find(palette.begin(), palette.end(), colour), palette.end());
  }
  // White, the outline, the road, the broken road, the marker and the nine
  // terrains of the fixture.
  EXPECT_EQ(drawn.size(), 14U);
}

// A picture wider than deflate reaches back (a row of 800 hexes, 36,015
// pixels): its rows are compressed without the row above, and its pixels are
// those of the picture of the same row of 400 hexes where the two overlap.
TEST(RenderTest, PngWiderThanTheCompressionWindow) {
  auto row_map = [](int W) {
    MapModel map;
    map.W = W;
    map.H = 1;
    for (int x = 0; x < W; ++x) {
      const auto terrain = static_cast<std::uint16_t>((x / 3) % 40);
      map.hexes.push_back({1, 0, 0, terrain, static_cast<std::uint8_t>(x % 7 == 0 ? 0x10 : 0)});
    }
    return map;
  };
  const DecodedPng wide = DecodePng(PngPicture(row_map(800), 1));
  const DecodedPng narrow = DecodePng(PngPicture(row_map(400), 1));
  ASSERT_EQ(wide.width, 36015);
  ASSERT_EQ(narrow.width, 18015);
  ASSERT_EQ(wide.height, narrow.height);
  int differing = 0;
  for (int y = 0; y < narrow.height; ++y) {
    for (int x = 0; x < narrow.width - 60; ++x)
      differing += wide.At(x, y) == narrow.At(x, y) ? 0 : 1;
  }
  EXPECT_EQ(differing, 0);
}

TEST(RenderTest, NothingToDrawGivesNoPng) {
  MapModel empty;
  EXPECT_TRUE(PngPicture(empty, 1).empty());
  MapModel huge;
  huge.W = 80;
  huge.H = 80;
  huge.hexes.resize(6400);
  EXPECT_TRUE(PngPicture(huge, 3).empty());  // 10845 x 12075 pixels
}

TEST(RenderTest, RoadsMeetOnlyWhenTheNeighbourAnswers) {
  const MapModel map = Fixture();
  struct Case {
    int x;
    int y;
    Side side;
    Road road;
  };
  // clang-format off
  const Case cases[] = {
    {1, 1, Side::kNorth,     Road::kMeets},
    {1, 1, Side::kNorthEast, Road::kMeets},
    {1, 1, Side::kSouthEast, Road::kMeets},
    {1, 1, Side::kSouth,     Road::kMeets},
    {1, 1, Side::kSouthWest, Road::kMeets},
    {1, 1, Side::kNorthWest, Road::kMeets},
    {2, 2, Side::kNorthWest, Road::kMeets},
    {0, 0, Side::kNorthEast, Road::kOffMap},
    {2, 0, Side::kSouth,     Road::kOneWay},
    {2, 1, Side::kNorth,     Road::kNone},
    {0, 0, Side::kSouth,     Road::kNone},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " " +
                 std::string(SideName(c.side)));
    EXPECT_EQ(RoadAcross(map, c.x, c.y, c.side), c.road);
  }
}

TEST(RenderTest, HexDescriptionSpellsOutTheHex) {
  const MapModel map = Fixture();
  EXPECT_EQ(HexDescription(map, 2, 0),
            "(2, 0) bmp 101, forest, TT1 15, RC 20: road south (no road back); 0x04 is no road "
            "direction");
  EXPECT_EQ(HexDescription(map, 2, 2),
            "(2, 2) bmp 300 (tile 131), unknown (tile map value 39), TT1 40, RC 128: road "
            "north-west");
  MapModel map_set = map;
  map_set.source = MapSource::kMapSetFile;
  map_set.hexes[0].terrain.reset();
  EXPECT_EQ(HexDescription(map_set, 0, 0),
            "(0, 0) bmp 12, terrain unknown (no tile map value), RC 2: road north-east (off the "
            "map)");
}

// A hex with several findings is marked in the colour of its worst one,
// wherever that stands among them.
TEST(RenderTest, MarkerShowsTheWorstFindingOfItsHex) {
  struct Case {
    std::vector<Severity> found;  // in the order of the file
    const char* marker;
  };
  const Case cases[] = {
      {{Severity::kWarning, Severity::kNote}, "warning"},
      {{Severity::kNote, Severity::kError, Severity::kWarning}, "error"},
      {{Severity::kNote, Severity::kWarning}, "warning"},
      {{Severity::kNote}, "note"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marker);
    std::vector<PageFinding> findings;
    for (const Severity severity : c.found) findings.push_back({severity, "m: finding", 1, 1});
    const std::string page = HtmlPage(Fixture(), {"m", 1}, findings, "m: summary");
    std::size_t markers = 0;
    for (std::size_t at = page.find("<path class=\"marker "); at != std::string::npos;
         at = page.find("<path class=\"marker ", at + 1)) {
      ++markers;
    }
    EXPECT_EQ(markers, 1u);
    EXPECT_NE(page.find("<path class=\"marker " + std::string(c.marker) + "\" data-at=\"1 1\""),
              std::string::npos);
  }
}

TEST(RenderTest, PictureKindByExtension) {
  struct Case {
    const char* name;
    std::optional<PictureKind> kind;
  };
  const Case cases[] = {
      {"map.svg", PictureKind::kSvg},   {"MAP.SVG", PictureKind::kSvg},
      {"a/b.html", PictureKind::kHtml}, {"x.Png", PictureKind::kPng},
      {"map.htm", std::nullopt},        {"map", std::nullopt},
      {"dir.svg/map", std::nullopt},    {"map.svg.txt", std::nullopt},
      {"dir.png\\map", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PictureKindOf(c.name), c.kind);
  }
}

// Names and messages may hold any bytes; the pictures stay well-formed.
TEST(RenderTest, TextIsEscapedAndKeptValid) {
  MapModel map = Fixture();
  map.notes = {"no tile map file <Map09.stm> & \x01 \xff\xfe end"};
  const PageFinding findings[] = {
      {Severity::kWarning, "a&b.ekm:12:1: warning: \"x\" <y> \xc3\xa9 \xc3 [k]", 1, 1},
      {Severity::kError, "a&b.ekm: error: no hex", -1, -1},
  };
  const std::string page = HtmlPage(map, {"a&b<.ekm", 1}, findings, "a&b.ekm: 1 error");
  EXPECT_NE(page.find("<li>no tile map file &lt;Map09.stm&gt; &amp; \xef\xbf\xbd "
                      "\xef\xbf\xbd\xef\xbf\xbd end</li>"),
            std::string::npos);
  EXPECT_NE(page.find("<li id=\"finding-1\" class=\"warning\" data-at=\"1 1\" tabindex=\"0\">"
                      "a&amp;b.ekm:12:1: warning: &quot;x&quot; &lt;y&gt; \xc3\xa9 \xef\xbf\xbd "
                      "[k]</li>"),
            std::string::npos);
  EXPECT_NE(page.find("<li id=\"finding-2\" class=\"error\">a&amp;b.ekm: error: no hex</li>"),
            std::string::npos);
  EXPECT_NE(page.find("<path class=\"marker warning\" data-at=\"1 1\" d=\"M51 100"),
            std::string::npos);
  EXPECT_NE(page.find("<title>a&amp;b&lt;.ekm</title>"), std::string::npos);
  const std::string svg = SvgPicture(map, {"a&b<.ekm", 1});
  EXPECT_NE(svg.find(">no tile map file &lt;Map09.stm&gt;"), std::string::npos);
}

}  // namespace
}  // namespace evkmap
