#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "evkmap/model/terrain_names.h"
#include "evkmap/picture/picture.h"
#include "evkmap/picture/png_encoder.h"

namespace evkmap {
namespace {

constexpr Colour kBackground = {0xff, 0xff, 0xff};
constexpr Colour kOutline = {0x55, 0x55, 0x55};
constexpr Colour kRoad = {0x3b, 0x2a, 0x1a};
constexpr Colour kBrokenRoad = {0xff, 0x20, 0xd0};
constexpr double kOutlineWidth = 1.0;  // inside each hex, so two between hexes
constexpr double kRoadWidth = 4.0;
constexpr double kDash = 6.0;  // a road that does not meet: 6 drawn, 4 left out
constexpr double kDashPeriod = 10.0;
constexpr Colour kMarker = {0xe0, 0x00, 0x00};
constexpr double kMarkerWidth = 4.0;
// The marker's corners around the hex's centre, the first repeated at the end.
constexpr std::array<Point, 7> kMarkerCorners = {
    {{-24, 0}, {-12, -20}, {12, -20}, {24, 0}, {12, 20}, {-12, 20}, {-24, 0}}};

// The palette of the picture: the colours it draws with, each at one index.
enum PaletteIndex : std::uint8_t {
  kBackgroundIndex,
  kOutlineIndex,
  kRoadIndex,
  kBrokenRoadIndex,
  kMarkerIndex,
  kFirstTerrainIndex,  // then one per terrain, in the order of kTerrainStyles
};
constexpr std::size_t kPaletteSize = kFirstTerrainIndex + kTerrainCount;
static_assert(kPaletteSize <= 256);

constexpr std::array<Colour, kPaletteSize> kPalette = [] {
  std::array<Colour, kPaletteSize> palette{};
  palette[kBackgroundIndex] = kBackground;
  palette[kOutlineIndex] = kOutline;
  palette[kRoadIndex] = kRoad;
  palette[kBrokenRoadIndex] = kBrokenRoad;
  palette[kMarkerIndex] = kMarker;
  for (std::size_t t = 0; t < kTerrainCount; ++t) {
    palette[kFirstTerrainIndex + t] = kTerrainStyles[t].colour;
  }
  return palette;
}();

constexpr std::uint8_t TerrainIndex(Terrain terrain) {
  return static_cast<std::uint8_t>(kFirstTerrainIndex + static_cast<std::size_t>(terrain));
}

// A picture of palette indices, one byte per pixel, drawn by pixel centres
// without smoothing so that every pixel has one of the palette's colours. Its
// rows from the top are laid out as the PNG file compresses them: each a zero
// (no filter) and then its pixels.
class Canvas {
 public:
  Canvas(int width, int height, std::uint8_t background)
      : width_(width),
        height_(height),
        stride_(static_cast<std::size_t>(width) + 1),
        rows_(stride_ * static_cast<std::size_t>(height), background) {
    for (std::size_t at = 0; at < rows_.size(); at += stride_) rows_[at] = 0;
  }

  [[nodiscard]] int width() const { return width_; }
  [[nodiscard]] int height() const { return height_; }
  [[nodiscard]] const std::vector<std::uint8_t>& rows() const { return rows_; }

  void Set(int x, int y, std::uint8_t index) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    rows_[At(x, y)] = index;
  }

  // Pixels `left` to `right` of row `y`, as far as they lie in the picture.
  void Span(int y, int left, int right, std::uint8_t index) {
    if (y < 0 || y >= height_) return;
    left = std::max(left, 0);
    right = std::min(right, width_ - 1);
    if (left > right) return;
    std::memset(rows_.data() + At(left, y), index, static_cast<std::size_t>(right - left + 1));
  }

  // A hex of the map's shape, `scale` times its size, centred on (cx, cy),
  // with an outline along the inside of its edges.
  void FillHex(double cx, double cy, double scale, std::uint8_t fill) {
    const double half_height = kHexHeight / 2.0 * scale;
    const double half_width = kHexWidth / 2.0 * scale;
    const double slope = static_cast<double>(kHexInset) / (kHexHeight / 2.0);  // 0.6
    const double slant_norm = std::sqrt(1.0 + slope * slope);
    const int top = static_cast<int>(std::floor(cy - half_height));
    const int bottom = static_cast<int>(std::ceil(cy + half_height));
    for (int py = top; py <= bottom; ++py) {
      const double dy = std::abs(py + 0.5 - cy);
      if (dy > half_height) continue;
      const double reach = half_width - slope * dy;
      Span(py, static_cast<int>(std::ceil(cx - reach - 0.5)),
           static_cast<int>(std::floor(cx + reach - 0.5)), kOutlineIndex);
      // The pixels farther than the outline's width inside every edge.
      if (half_height - dy < kOutlineWidth * scale) continue;
      const double inner = reach - kOutlineWidth * scale * slant_norm;
      Span(py, static_cast<int>(std::ceil(cx - inner - 0.5)),
           static_cast<int>(std::floor(cx + inner - 0.5)), fill);
    }
  }

  // A line from (x0, y0) to (x1, y1) `width` wide with round ends; dashed
  // from its start when `dashed`.
  void Line(double x0, double y0, double x1, double y1, double width, double scale, bool dashed,
            std::uint8_t index) {
    const double reach = width / 2.0;
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    const double length_squared = dx * dx + dy * dy;
    const double length = std::sqrt(length_squared);
    const int left = static_cast<int>(std::floor(std::min(x0, x1) - reach));
    const int right = static_cast<int>(std::ceil(std::max(x0, x1) + reach));
    const int top = static_cast<int>(std::floor(std::min(y0, y1) - reach));
    const int bottom = static_cast<int>(std::ceil(std::max(y0, y1) + reach));
    for (int py = top; py <= bottom; ++py) {
      for (int px = left; px <= right; ++px) {
        const double qx = px + 0.5 - x0;
        const double qy = py + 0.5 - y0;
        const double t =
            length_squared > 0 ? std::clamp((qx * dx + qy * dy) / length_squared, 0.0, 1.0) : 0.0;
        const double ex = qx - t * dx;
        const double ey = qy - t * dy;
        if (ex * ex + ey * ey > reach * reach) continue;
        if (dashed && std::fmod(t * length, kDashPeriod * scale) >= kDash * scale) continue;
        Set(px, py, index);
      }
    }
  }

 private:
  [[nodiscard]] std::size_t At(int x, int y) const {
    return static_cast<std::size_t>(y) * stride_ + 1 + static_cast<std::size_t>(x);
  }

  int width_;
  int height_;
  std::size_t stride_;
  std::vector<std::uint8_t> rows_;
};

}  // namespace

std::vector<std::uint8_t> PngPicture(const MapModel& map, int scale) {
  return PngPicture(map, scale, {});
}

std::vector<std::uint8_t> PngPicture(const MapModel& map, int scale,
                                     std::span<const HexPosition> marked) {
  const DrawnArea area = DrawnAreaOf(map);
  if (area.hexes == 0 || scale < 1) return {};
  const std::int64_t width = std::int64_t{MapPixelWidth(area.columns)} * scale;
  const std::int64_t height = std::int64_t{MapPixelHeight(area.columns, area.rows)} * scale;
  if (width * height > kMaxPngPixels) return {};
  Canvas canvas(static_cast<int>(width), static_cast<int>(height), kBackgroundIndex);
  const double s = scale;
  for (std::size_t i = 0; i < area.hexes; ++i) {
    const Point centre = HexCentre(map.PositionOf(i));
    canvas.FillHex(centre.x * s, centre.y * s, s, TerrainIndex(TerrainOf(map.hexes[i].terrain)));
  }
  for (std::size_t i = 0; i < area.hexes; ++i) {
    if (map.hexes[i].RC == 0) continue;
    const HexPosition at = map.PositionOf(i);
    const Point centre = HexCentre(at);
    const double cx = centre.x * s;
    const double cy = centre.y * s;
    for (const Side side : kSides) {
      const Road road = RoadAcross(map, at.x, at.y, side);
      if (road == Road::kNone) continue;
      const Point end = SideMiddleTwice(side);
      canvas.Line(cx, cy, cx + end.x / 2.0 * s, cy + end.y / 2.0 * s, kRoadWidth * s, s,
                  road != Road::kMeets, road == Road::kMeets ? kRoadIndex : kBrokenRoadIndex);
    }
  }
  // A marker is a smaller hex inside the hex, four fifths its size, as on the
  // page.
  for (const HexPosition hex : marked) {
    if (hex.x < 0 || hex.x >= map.W || hex.y < 0) continue;
    if (map.IndexOf(hex) >= area.hexes) continue;
    const Point centre = HexCentre(hex);
    for (std::size_t k = 0; k + 1 < kMarkerCorners.size(); ++k) {
      canvas.Line((centre.x + kMarkerCorners[k].x) * s, (centre.y + kMarkerCorners[k].y) * s,
                  (centre.x + kMarkerCorners[k + 1].x) * s,
                  (centre.y + kMarkerCorners[k + 1].y) * s, kMarkerWidth * s, s, false,
                  kMarkerIndex);
    }
  }
  // Two columns on, a hex sits as high as this one: where the terrain
  // stays the same, a row repeats itself after two columns' width.
  const std::int64_t repeat = std::int64_t{2} * kColumnStep * scale;
  return EncodeIndexedPng(canvas.width(), canvas.height(), kPalette, canvas.rows(),
                          static_cast<int>(repeat));
}

}  // namespace evkmap
