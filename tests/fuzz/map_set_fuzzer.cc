// Loads arbitrary bytes as a map set file, as evkin does: at most
// kMapSetReadLimit bytes of the file in a zeroed array of that size. The same
// bytes are loaded once more as they are, without the zeros after them, which
// must make no difference since a byte beyond the input reads as 0 (and any
// read past their end is caught by AddressSanitizer). Both are checked against
// the layout: the size fields, and the tile and RC blocks of a map that fits.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "formats/map_set_file.h"
#include "importer/hex_grid.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using MapSetBytes = std::array<std::uint8_t, evkin::kMapSetReadLimit>;

// The file as its layout describes it, decoded here on its own: with n = W x H
// the RC block starts at 123 + 2n and the tile block at 123 + 5n.
class Layout {
 public:
  explicit Layout(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  [[nodiscard]] int W() const { return Word(evk::kMapSetWidthOffset) + 1; }
  [[nodiscard]] int H() const { return Word(evk::kMapSetHeightOffset) + 1; }

  // The hex's tile number plus one, as a signed 16-bit value.
  [[nodiscard]] std::int16_t Bmp(std::size_t x, std::size_t y) const {
    const std::size_t n = HexCount();
    const std::size_t offset = evk::kMapSetHeaderSize + 5 * n + 2 * Index(x, y);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(Word(offset) + 1));
  }
  [[nodiscard]] std::uint8_t Rc(std::size_t x, std::size_t y) const {
    const std::size_t n = HexCount();
    return Byte(evk::kMapSetHeaderSize + 2 * n + Index(x, y));
  }

 private:
  [[nodiscard]] std::uint8_t Byte(std::size_t offset) const {
    return offset < bytes_.size() ? bytes_[offset] : std::uint8_t{0};
  }
  [[nodiscard]] int Word(std::size_t offset) const { return Byte(offset) | Byte(offset + 1) << 8; }
  [[nodiscard]] std::size_t HexCount() const {
    return static_cast<std::size_t>(W()) * static_cast<std::size_t>(H());
  }
  [[nodiscard]] std::size_t Index(std::size_t x, std::size_t y) const {
    return y * static_cast<std::size_t>(W()) + x;
  }

  std::span<const std::uint8_t> bytes_;
};

void CheckLoaded(const Layout& layout, bool loaded, const evkin::LoadedMap& map) {
  EVK_FUZZ_CHECK(map.W == layout.W() && map.H == layout.H());
  EVK_FUZZ_CHECK(loaded == (map.W <= evkin::kGridColumns && map.H <= evkin::kGridRows));
  for (std::size_t x = 0; x < evkin::kGridColumns; ++x) {
    for (std::size_t y = 0; y < evkin::kGridRows; ++y) {
      const evkin::HexCell& cell = map.grid[x][y];
      if (!loaded) {  // only W and H are set
        EVK_FUZZ_CHECK(cell.bmp == 0 && cell.RC == 0);
      } else if (x < static_cast<std::size_t>(map.W) && y < static_cast<std::size_t>(map.H)) {
        EVK_FUZZ_CHECK(cell.bmp == layout.Bmp(x, y));
        EVK_FUZZ_CHECK(cell.RC == layout.Rc(x, y));
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> taken(data, std::min(size, evkin::kMapSetReadLimit));
  const Layout layout(taken);

  const auto file = std::make_unique<MapSetBytes>();  // zeroed
  std::copy(taken.begin(), taken.end(), file->begin());
  const auto map = std::make_unique<evkin::LoadedMap>();
  const bool loaded = evkin::LoadMapSet(*file, *map);
  CheckLoaded(layout, loaded, *map);

  const auto short_map = std::make_unique<evkin::LoadedMap>();
  const bool short_loaded = evkin::LoadMapSet(taken, *short_map);
  CheckLoaded(layout, short_loaded, *short_map);
  return 0;
}
