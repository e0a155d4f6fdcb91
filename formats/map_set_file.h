#ifndef FORMATS_MAP_SET_FILE_H_
#define FORMATS_MAP_SET_FILE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "formats/byte_order.h"

namespace evk {

// The map set file "Mapnn.set": binary, 16-bit values unsigned and least
// significant byte first, no signature. With n = W x H:
//
//   offset      size  part
//   0           123   header, from the template below
//   123         2n    terrain block, 16-bit per hex
//   123 + 2n    n     RC block, one byte per hex
//   123 + 3n    n     first zero block
//   123 + 4n    n     second zero block
//   123 + 5n    2n    tile block, 16-bit tile number per hex, counted from 0
//
// Hexes run row after row (y outer, x inner) in every block. Of the header
// only the map number's digits (offsets 51, 52 and 84, 85) and the size fields
// (W - 1 at 101, H - 1 at 103) are ever set; the rest is copied on writing
// and never read.

inline constexpr std::size_t kMapSetHeaderSize = 123;
inline constexpr std::size_t kMapSetStmDigitsOffset = 51;   // in "..\dat\map02.stm"
inline constexpr std::size_t kMapSetNameDigitsOffset = 84;  // in "map02"
inline constexpr std::size_t kMapSetWidthOffset = 101;
inline constexpr std::size_t kMapSetHeightOffset = 103;
inline constexpr std::size_t kMapSetTerrainWidth = 2;
inline constexpr std::size_t kMapSetRcWidth = 1;
inline constexpr std::size_t kMapSetZeroWidth = 1;
inline constexpr std::size_t kMapSetTileWidth = 2;
inline constexpr std::size_t kMapSetBytesPerHex =
    kMapSetTerrainWidth + kMapSetRcWidth + 2 * kMapSetZeroWidth + kMapSetTileWidth;
static_assert(kMapSetBytesPerHex == 7);
// The size fields hold W - 1 and H - 1, and the map number has two digits.
inline constexpr int kMapSetMaxSide = 65536;
inline constexpr int kMapSetMaxMapNumber = 99;
static_assert(kMapSetHeightOffset + 2 <= kMapSetHeaderSize);

[[nodiscard]] constexpr std::size_t MapSetTerrainBlockOffset(std::size_t /*n*/) {
  return kMapSetHeaderSize;
}
[[nodiscard]] constexpr std::size_t MapSetRcBlockOffset(std::size_t n) {
  return MapSetTerrainBlockOffset(n) + kMapSetTerrainWidth * n;
}
[[nodiscard]] constexpr std::size_t MapSetTileBlockOffset(std::size_t n) {
  return MapSetRcBlockOffset(n) + (kMapSetRcWidth + 2 * kMapSetZeroWidth) * n;
}
[[nodiscard]] constexpr std::size_t MapSetFileSize(std::size_t n) {
  return MapSetTileBlockOffset(n) + kMapSetTileWidth * n;
}
static_assert(MapSetFileSize(1) == 130);
static_assert(MapSetFileSize(80 * 80) == 44923);

// The header of map 02 with both size fields 0.
// clang-format off
inline constexpr std::array<std::uint8_t, kMapSetHeaderSize> kMapSetHeaderTemplate = {
    /*   0 */ 0x01, 0x2e, 0x2e, 0x5c, 0x64, 0x61, 0x74, 0x5c, 0x74, 0x61, 0x63, 0x6d, 0x61, 0x70, 0x2e, 0x73,
    /*  16 */ 0x68, 0x70, 0x00, 0x00, 0x00, 0x2e, 0x2e, 0x5c, 0x64, 0x61, 0x74, 0x5c, 0x74, 0x61, 0x63, 0x6d,
    /*  32 */ 0x61, 0x70, 0x2e, 0x74, 0x67, 0x66, 0x00, 0x00, 0x00, 0x2e, 0x2e, 0x5c, 0x64, 0x61, 0x74, 0x5c,
    /*  48 */ 0x6d, 0x61, 0x70, 0x30, 0x32, 0x2e, 0x73, 0x74, 0x6d, 0x00, 0x00, 0x00, 0x00, 0x2e, 0x2e, 0x5c,
    /*  64 */ 0x64, 0x61, 0x74, 0x5c, 0x6d, 0x61, 0x70, 0x63, 0x6f, 0x6e, 0x76, 0x2e, 0x73, 0x74, 0x67, 0x00,
    /*  80 */ 0x00, 0x6d, 0x61, 0x70, 0x30, 0x32, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    /*  96 */ 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x01,
    /* 112 */ 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00,
};
// clang-format on

// The size fields, decoded from the first bytes of a map set file. A byte
// beyond the end of `bytes` reads as 0. W and H are decoded once, when the
// view is made; the blocks lie where MapSetRcBlockOffset and
// MapSetTileBlockOffset of W x H say.
class MapSetView {
 public:
  explicit MapSetView(std::span<const std::uint8_t> bytes)
      : bytes_(bytes), W_(Word(kMapSetWidthOffset) + 1), H_(Word(kMapSetHeightOffset) + 1) {}

  // W and H: the stored fields plus one, so 1 to 65536.
  [[nodiscard]] std::int32_t W() const { return W_; }
  [[nodiscard]] std::int32_t H() const { return H_; }

 private:
  [[nodiscard]] std::uint8_t Byte(std::size_t offset) const {
    return offset < bytes_.size() ? bytes_[offset] : std::uint8_t{0};
  }
  [[nodiscard]] std::uint16_t Word(std::size_t offset) const;

  std::span<const std::uint8_t> bytes_;
  std::int32_t W_;
  std::int32_t H_;
};

// What a writer needs of each hex.
struct MapSetHex {
  std::uint16_t terrain = 0;
  std::uint8_t RC = 0;
  std::uint16_t tile = 0;
};

// Builds the file for map nn of W x H hexes a hex at a time, so that a
// reader going through the hexes in file order can put each one as it comes.
// With nn outside 0 to 99 or W or H outside 1 to 65536 there is no file: the
// builder holds no bytes and Put must not be called.
class MapSetBuilder {
 public:
  MapSetBuilder(int nn, int W, int H);

  // Where the hexes go: the starts of the three blocks that hold them. A
  // reader that puts many hexes keeps a copy, so that the compiler can keep
  // the starts in registers rather than look them up again after every
  // byte stored. Valid until Take.
  class Hexes {
   public:
    // Sets hex `index` of the file order, below W x H. Every hex must be put
    // before the bytes are taken: the blocks that hold them are not cleared.
    void Put(std::size_t index, const MapSetHex& hex) const {
      StoreLe16(std::span<std::uint8_t, 2>(terrain_ + kMapSetTerrainWidth * index, 2), hex.terrain);
      rc_[kMapSetRcWidth * index] = hex.RC;
      StoreLe16(std::span<std::uint8_t, 2>(tile_ + kMapSetTileWidth * index, 2), hex.tile);
    }

   private:
    friend class MapSetBuilder;
    Hexes(std::uint8_t* terrain, std::uint8_t* rc, std::uint8_t* tile)
        : terrain_(terrain), rc_(rc), tile_(tile) {}
    std::uint8_t* terrain_;
    std::uint8_t* rc_;
    std::uint8_t* tile_;
  };
  [[nodiscard]] Hexes hexes() {
    return {file_.get() + terrain_, file_.get() + rc_, file_.get() + tile_};
  }
  void Put(std::size_t index, const MapSetHex& hex) { hexes().Put(index, hex); }

  // W x H, or 0 when the builder has no file.
  [[nodiscard]] std::size_t hex_count() const { return hex_count_; }

  // The whole file, or nothing when the builder has none.
  [[nodiscard]] std::span<const std::uint8_t> bytes() const { return {file_.get(), size_}; }

 private:
  std::unique_ptr<std::uint8_t[]> file_;  // not cleared but for the header and the zero blocks
  std::size_t size_ = 0;
  std::size_t hex_count_ = 0;
  std::size_t terrain_ = 0;
  std::size_t rc_ = 0;
  std::size_t tile_ = 0;
};

}  // namespace evk

#endif  // FORMATS_MAP_SET_FILE_H_
