#ifndef EVKMAP_PNG_ENCODER_H_
#define EVKMAP_PNG_ENCODER_H_

#include <cstdint>
#include <span>
#include <vector>

namespace evkmap {

// An 8-bit RGB picture, `width` x `height` pixels, rows from the top, as a PNG
// file in memory; empty when it cannot be encoded. The one encoder of the
// program's pictures: stb_image_write.
[[nodiscard]] std::vector<std::uint8_t> EncodePng(int width, int height,
                                                  std::span<const std::uint8_t> rgb);

}  // namespace evkmap

#endif  // EVKMAP_PNG_ENCODER_H_
