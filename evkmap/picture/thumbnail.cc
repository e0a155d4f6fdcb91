/*
 * Paints the map into an RGB buffer, white first and then a block for each hex held, and has
 * EncodePng pack it. A map without hexes leaves the width at 0, which ends as an empty file.
 */
#include "evkmap/picture/thumbnail.h"

#include <algorithm>
#include <cstddef>

#include "evkmap/picture/png_encoder.h"

namespace evkmap {
namespace {

constexpr Rgb kBackground = {0xff, 0xff, 0xff};
constexpr int kOddColumnDrop = kThumbnailHex / 2;

}  // namespace

ThumbnailPixels ThumbnailOf(const MapModel& map, const HexColour& colour) {
  ThumbnailPixels picture;
  const std::size_t W = static_cast<std::size_t>(std::max(map.W, 0));
  // Counts only hexes that are both within the map's size and present in the vector, so neither a
  // short file nor surplus hexes can lead outside a buffer.
  const std::size_t held =
      std::min(W * static_cast<std::size_t>(std::max(map.H, 0)), map.hexes.size());
  if (held == 0) return picture;
  picture.width = map.W * kThumbnailHex;
  // The half block is added only when there is an odd column to lower: 3 x 2 hexes give 2 * 4 + 2
  // = 10 rows, a single column just 8.
  picture.height = map.H * kThumbnailHex + (map.W > 1 ? kOddColumnDrop : 0);
  const std::size_t row_bytes = static_cast<std::size_t>(picture.width) * 3;
  picture.rgb.resize(row_bytes * static_cast<std::size_t>(picture.height));
  for (std::size_t i = 0; i < picture.rgb.size(); i += 3) {
    std::copy(kBackground.begin(), kBackground.end(),
              picture.rgb.begin() + static_cast<std::ptrdiff_t>(i));
  }
  for (std::size_t index = 0; index < held; ++index) {
    const auto [x, y] = map.PositionOf(index);
    const Rgb rgb = colour(map.hexes[index]);
    const int top = y * kThumbnailHex + (x % 2 != 0 ? kOddColumnDrop : 0);
    for (int row = top; row < top + kThumbnailHex; ++row) {
      for (int column = x * kThumbnailHex; column < (x + 1) * kThumbnailHex; ++column) {
        const std::size_t at =
            static_cast<std::size_t>(row) * row_bytes + static_cast<std::size_t>(column) * 3;
        std::copy(rgb.begin(), rgb.end(), picture.rgb.begin() + static_cast<std::ptrdiff_t>(at));
      }
    }
  }
  return picture;
}

std::vector<std::uint8_t> ThumbnailPng(const MapModel& map, const HexColour& colour) {
  const ThumbnailPixels picture = ThumbnailOf(map, colour);
  return EncodePng(picture.width, picture.height, picture.rgb);
}

}  // namespace evkmap
