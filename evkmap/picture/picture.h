#ifndef EVKMAP_PICTURE_PICTURE_H_
#define EVKMAP_PICTURE_PICTURE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "evkmap/model/map_model.h"

// The pictures of a map: SVG, an HTML page around the SVG with the findings
// of the checks, and PNG.
//
// The geometry is the game's: flat-topped hexes 60 pixels wide and 50 high in
// columns 45 pixels apart, every odd column half a hex (25 pixels) lower than
// the even ones. The map alone is 45 (W - 1) + 60 pixels wide and 50 H + 25
// high (50 H when W is 1), and the centre of hex (x, y) lies at
// (30 + 45 x, 25 + 50 y + 25 (x mod 2)). A hex's corners lie 30 pixels left
// and right of its centre and 15 pixels left and right of it, 25 above and
// below; the middle of a side lies halfway between its two corners.
namespace evkmap {

inline constexpr int kHexWidth = 60;
inline constexpr int kHexHeight = 50;
inline constexpr int kColumnStep = 45;
inline constexpr int kOddColumnDrop = kHexHeight / 2;
// How far the ends of a hex's top and bottom edges lie inside its left and
// right corners.
inline constexpr int kHexInset = kHexWidth - kColumnStep;

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

[[nodiscard]] constexpr Point HexCentre(int x, int y) {
  return {kHexWidth / 2 + kColumnStep * x,
          kHexHeight / 2 + kHexHeight * y + (x % 2 != 0 ? kOddColumnDrop : 0)};
}
[[nodiscard]] constexpr Point HexCentre(HexPosition hex) { return HexCentre(hex.x, hex.y); }
static_assert(HexCentre(0, 0) == Point{30, 25} && HexCentre(1, 0) == Point{75, 50} &&
              HexCentre(2, 3) == Point{120, 175});

[[nodiscard]] constexpr int MapPixelWidth(int W) { return kColumnStep * (W - 1) + kHexWidth; }
[[nodiscard]] constexpr int MapPixelHeight(int W, int H) {
  return kHexHeight * H + (W > 1 ? kOddColumnDrop : 0);
}

// The middle of each side relative to the centre, in half pixels (the sides
// that slant end halfway between whole pixels), in the order of kSides.
// clang-format off
inline constexpr std::array<Point, 6> kSideMiddleTwice = {{
//   N          NE          SE         S          SW          NW
    {0, -50},  {45, -25},  {45, 25},  {0, 50},   {-45, 25},  {-45, -25},
}};
// clang-format on

[[nodiscard]] constexpr Point SideMiddleTwice(Side side) {
  return kSideMiddleTwice[static_cast<std::size_t>(side)];
}

enum class Road {
  kNone,    // no road across this side
  kMeets,   // the neighbour's road comes back
  kOffMap,  // the road leads off the map (or to a hex the file does not hold)
  kOneWay,  // the neighbour has no road back
};

// What the road bits of hex (x, y) make of `side`.
[[nodiscard]] Road RoadAcross(const MapModel& map, int x, int y, Side side);

// What a picture draws: the first `hexes` hexes of the map, in `columns` x
// `rows` positions. That is W x H, or as many as were read when the file
// ended early (rows then ends with the last row that has a hex).
struct DrawnArea {
  std::size_t hexes = 0;
  int columns = 0;
  int rows = 0;
};
[[nodiscard]] DrawnArea DrawnAreaOf(const MapModel& map);

// The text a picture shows for a hex: position, bmp and tile, terrain, TT1,
// RC with its roads spelled out.
[[nodiscard]] std::string HexDescription(const MapModel& map, int x, int y);

enum class PictureKind { kSvg, kHtml, kPng };

// The kind a file name's extension asks for (".svg", ".html", ".png", in any
// letter case); none for another extension or none.
[[nodiscard]] std::optional<PictureKind> PictureKindOf(std::string_view name);

// Appends `text` as XML (and HTML) character data or an attribute value,
// whatever bytes it holds.
void AppendXmlText(std::string& out, std::string_view text);

// A finding as the page lists it: `text` is the line `check` prints.
struct PageFinding {
  Severity severity = Severity::kNote;
  std::string text;
  int x = -1;  // the hex it is about, -1 when none
  int y = -1;
};

struct PictureOptions {
  std::string caption;  // names the map: the file's name as given
  int scale = 1;        // multiplies every length of a PNG and the size an SVG asks for
  std::string list_heading = "Findings";  // what the page calls its list
  std::string list_item = "finding";      // and one item of it
};

// A standalone SVG file.
[[nodiscard]] std::string SvgPicture(const MapModel& map, const PictureOptions& options);
// The same with a marker on every hex that one of `marks` is about, as the
// page marks the hexes with findings.
[[nodiscard]] std::string SvgPicture(const MapModel& map, const PictureOptions& options,
                                     std::span<const PageFinding> marks);

// A self-contained HTML page: the SVG inline with a marker on every hex that
// has a finding, the findings beside it (clicking one highlights its hex), the
// map's notes and a readout of the hex under the pointer. `summary` is the
// line `check` prints after the findings.
[[nodiscard]] std::string HtmlPage(const MapModel& map, const PictureOptions& options,
                                   std::span<const PageFinding> findings, std::string_view summary);

// The largest PNG drawn, in pixels: beyond it PngPicture gives nothing.
inline constexpr std::int64_t kMaxPngPixels = std::int64_t{1} << 26;

// The PNG file: terrain colours, outlines and roads on white, no text. Empty
// when the map has no hexes to draw or the picture would be larger than
// kMaxPngPixels.
[[nodiscard]] std::vector<std::uint8_t> PngPicture(const MapModel& map, int scale);
// The same with a marker inside each of the `marked` hexes.
[[nodiscard]] std::vector<std::uint8_t> PngPicture(const MapModel& map, int scale,
                                                   std::span<const HexPosition> marked);

}  // namespace evkmap

#endif  // EVKMAP_PICTURE_PICTURE_H_
