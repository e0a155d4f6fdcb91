/*
 * Turns encoded bytes back into pixels or inflated data through stb_image, compiled here as static
 * code for PNG only. Both functions copy the buffer the library allocates into a vector and free
 * it before returning, so callers never own library memory.
 */
#include "evkmap/picture/png_decoder_for_tests.h"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wnull-dereference"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wuseless-cast"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace evkmap {

DecodedPng DecodePng(std::span<const std::uint8_t> png) {
  DecodedPng decoded;
  int channels = 0;
  // The final 3 asks for RGB whatever the file stores, so palette indices come back as colours,
  // three bytes to a pixel.
  stbi_uc* pixels = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &decoded.width,
                                          &decoded.height, &channels, 3);
  // A fresh value, so that no size already written to decoded goes out with a failure.
  if (pixels == nullptr) return {};
  decoded.rgb.assign(pixels,
                     pixels + static_cast<std::ptrdiff_t>(decoded.width) * decoded.height * 3);
  stbi_image_free(pixels);
  return decoded;
}

std::optional<std::vector<std::uint8_t>> Inflate(std::span<const std::uint8_t> zlib_stream) {
  int length = 0;
  char* bytes = stbi_zlib_decode_malloc(reinterpret_cast<const char*>(zlib_stream.data()),
                                        static_cast<int>(zlib_stream.size()), &length);
  if (bytes == nullptr) return std::nullopt;
  const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes);
  std::vector<std::uint8_t> inflated(begin, begin + length);
  STBI_FREE(bytes);
  return inflated;
}

}  // namespace evkmap
