#ifndef EVKMAP_PICTURE_THUMBNAIL_H_
#define EVKMAP_PICTURE_THUMBNAIL_H_

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "evkmap/model/map_model.h"

// The small picture of a map on the index page of a folder: each hex a block
// of kThumbnailHex x kThumbnailHex pixels in its terrain colour, in columns,
// every odd column half a block lower, as on the game's map. A map of 80 x 80
// hexes makes a picture of 320 x 322 pixels and a few kilobytes.
namespace evkmap {

inline constexpr int kThumbnailHex = 4;

using Rgb = std::array<std::uint8_t, 3>;
using HexColour = std::function<Rgb(const MapHex&)>;

// The PNG file of the picture; empty when the map has no hexes. Hexes that
// the file did not hold are left white.
[[nodiscard]] std::vector<std::uint8_t> ThumbnailPng(const MapModel& map, const HexColour& colour);

// The picture's pixels, rows from the top, three bytes per pixel.
struct ThumbnailPixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};
[[nodiscard]] ThumbnailPixels ThumbnailOf(const MapModel& map, const HexColour& colour);

}  // namespace evkmap

#endif  // EVKMAP_PICTURE_THUMBNAIL_H_
