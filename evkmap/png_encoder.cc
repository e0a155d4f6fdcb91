#include "evkmap/png_encoder.h"

#include <cstddef>

// stb_image_write, compiled here alone and kept private to this file; it
// writes into memory, never to a file of its own.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace evkmap {
namespace {

void Collect(void* context, void* data, int size) {
  auto* bytes = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* begin = static_cast<const std::uint8_t*>(data);
  bytes->insert(bytes->end(), begin, begin + size);
}

}  // namespace

std::vector<std::uint8_t> EncodePng(int width, int height, std::span<const std::uint8_t> rgb) {
  std::vector<std::uint8_t> png;
  if (width <= 0 || height <= 0 ||
      rgb.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3) {
    return png;
  }
  // Each row stored as the difference to the pixel on its left: the runs of
  // one colour become runs of zeros, which the encoder packs far faster than
  // when it tries every filter on every row (and the file is not much larger).
  // On such runs every earlier place it looks at matches in full, so it looks
  // at the fewest it can (level 5): a tenth fewer instructions for a file
  // 0.5 % larger.
  stbi_write_force_png_filter = 1;
  stbi_write_png_compression_level = 5;
  if (stbi_write_png_to_func(Collect, &png, width, height, 3, rgb.data(), width * 3) == 0) {
    png.clear();
  }
  return png;
}

}  // namespace evkmap
