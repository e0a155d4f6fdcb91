#ifndef FORMATS_TILE_MAP_FILE_H_
#define FORMATS_TILE_MAP_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "formats/byte_order.h"

namespace evk {

// The tile map file "Mapnn.stm": W x H unsigned 16-bit entries, least
// significant byte first, row after row (y outer, x inner); no header and no
// record of the size. The entry of hex (x, y) starts at 2 x (y x W + x).
inline constexpr std::size_t kTileMapEntryWidth = 2;

// Makes the file of `entries` entries, each put in file order or any other.
// Every entry must be put before the bytes are taken: they are not cleared.
class TileMapBuilder {
 public:
  explicit TileMapBuilder(std::size_t entries)
      : size_(kTileMapEntryWidth * entries), file_(new std::uint8_t[size_]) {}

  // Where the entries go: a copy that a reader putting many entries can keep
  // in a register. Valid while the builder lives.
  class Entries {
   public:
    void Put(std::size_t index, std::uint16_t value) const {
      StoreLe16(std::span<std::uint8_t, 2>(bytes_ + kTileMapEntryWidth * index, 2), value);
    }

   private:
    friend class TileMapBuilder;
    explicit Entries(std::uint8_t* bytes) : bytes_(bytes) {}
    std::uint8_t* bytes_;
  };
  [[nodiscard]] Entries entries() { return Entries(file_.get()); }

  [[nodiscard]] std::span<const std::uint8_t> bytes() const { return {file_.get(), size_}; }

 private:
  std::size_t size_;
  std::unique_ptr<std::uint8_t[]> file_;
};

}  // namespace evk

#endif  // FORMATS_TILE_MAP_FILE_H_
