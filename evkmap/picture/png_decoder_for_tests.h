#ifndef EVKMAP_PICTURE_PNG_DECODER_FOR_TESTS_H_
#define EVKMAP_PICTURE_PNG_DECODER_FOR_TESTS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "evkmap/model/terrain_names.h"

namespace evkmap {

// A PNG decoded again, for the tests, with stb_image from the same package as
// the encoder: 8-bit RGB, rows from the top. Empty (0 x 0) when it does not
// decode.
struct DecodedPng {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;

  [[nodiscard]] Colour At(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                           static_cast<std::size_t>(x)) *
                          3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

[[nodiscard]] DecodedPng DecodePng(std::span<const std::uint8_t> png);

// A zlib stream inflated again with the same decoder's inflate; nullopt when
// it does not inflate. The decoder does not look at the stream's Adler-32.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> Inflate(
    std::span<const std::uint8_t> zlib_stream);

}  // namespace evkmap

#endif  // EVKMAP_PICTURE_PNG_DECODER_FOR_TESTS_H_
