#include "evkmap/picture/png_encoder.h"

#include <array>
#include <cstddef>
#include <string_view>

#include "evkmap/picture/row_deflate.h"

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

constexpr std::array<std::uint32_t, 256> kCrcTable = [] {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xedb88320U ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}();

void PutUint32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Starts a chunk of type `type`; FinishChunk, given where it starts, puts in
// its length and appends its CRC.
std::size_t StartChunk(std::vector<std::uint8_t>& png, std::string_view type) {
  const std::size_t start = png.size();
  PutUint32(png, 0);
  png.insert(png.end(), type.begin(), type.end());
  return start;
}

void FinishChunk(std::vector<std::uint8_t>& png, std::size_t start) {
  const std::size_t length = png.size() - start - 8;
  for (int i = 0; i < 4; ++i) {
    png[start + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
  }
  std::uint32_t crc = 0xffffffffU;
  for (std::size_t i = start + 4; i < png.size(); ++i) {
    crc = kCrcTable[(crc ^ png[i]) & 0xff] ^ (crc >> 8);
  }
  PutUint32(png, crc ^ 0xffffffffU);
}

}  // namespace

std::vector<std::uint8_t> EncodeIndexedPng(int width, int height, std::span<const Colour> palette,
                                           std::span<const std::uint8_t> rows, int repeat) {
  std::vector<std::uint8_t> png;
  const std::size_t row_length = static_cast<std::size_t>(width) + 1;
  if (width <= 0 || height <= 0 || palette.empty() || palette.size() > 256 ||
      rows.size() != row_length * static_cast<std::size_t>(height) || repeat < 0) {
    return png;
  }
  constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  png.assign(kSignature.begin(), kSignature.end());
  std::size_t chunk = StartChunk(png, "IHDR");
  PutUint32(png, static_cast<std::uint32_t>(width));
  PutUint32(png, static_cast<std::uint32_t>(height));
  png.push_back(8);  // bits per pixel
  png.push_back(3);  // colour type: palette indices
  png.push_back(0);  // compression: deflate
  png.push_back(0);  // filter method: the adaptive one, each row saying its filter
  png.push_back(0);  // no interlace
  FinishChunk(png, chunk);
  chunk = StartChunk(png, "PLTE");
  for (const Colour& colour : palette) {
    png.push_back(colour.r);
    png.push_back(colour.g);
    png.push_back(colour.b);
  }
  FinishChunk(png, chunk);
  chunk = StartChunk(png, "IDAT");
  AppendRowDeflate(rows, row_length, static_cast<std::size_t>(repeat), png);
  FinishChunk(png, chunk);
  chunk = StartChunk(png, "IEND");
  FinishChunk(png, chunk);
  return png;
}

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
