#ifndef EVKMAP_PICTURE_PNG_ENCODER_H_
#define EVKMAP_PICTURE_PNG_ENCODER_H_

#include <cstdint>
#include <span>
#include <vector>

#include "evkmap/model/terrain_names.h"

namespace evkmap {

// An 8-bit RGB picture, `width` x `height` pixels, rows from the top, as a PNG
// file in memory; empty when it cannot be encoded. The encoder of the
// thumbnails, whose colours the caller chooses: stb_image_write.
[[nodiscard]] std::vector<std::uint8_t> EncodePng(int width, int height,
                                                  std::span<const std::uint8_t> rgb);

// A picture of at most 256 colours, `width` x `height` pixels, as an
// indexed-colour PNG file in memory (8 bits per pixel, the `palette` in its
// PLTE chunk); empty when it cannot be encoded. `rows` holds the rows from
// the top, each a zero byte (the row's filter: none) and then the palette
// index of each of its pixels, `height` * (1 + `width`) bytes in all. Along a
// row the picture often repeats itself after `repeat` pixels (0 when it does
// not), which the compression looks for (evkmap/row_deflate.h).
[[nodiscard]] std::vector<std::uint8_t> EncodeIndexedPng(int width, int height,
                                                         std::span<const Colour> palette,
                                                         std::span<const std::uint8_t> rows,
                                                         int repeat);

}  // namespace evkmap

#endif  // EVKMAP_PICTURE_PNG_ENCODER_H_
