// Loads arbitrary bytes as a map set file, as evkin does: at most the first
// 28998 bytes of the file (123 + 7 x 75 x 55, the most a map that fits the
// 75 x 55 grid can use) in a zeroed array of that size. The same bytes are
// loaded once more as they are, without the zeros after them, and once more
// whole, beyond 28998 bytes too; neither may make a difference, since a byte
// beyond the input reads as 0 and no byte beyond 28998 is ever needed (any
// read past their end is caught by AddressSanitizer).
//
// Each load is compared with a model of the file layout worked out here with
// the layout's own numbers rather than the code's: W - 1 at offset 101 and
// H - 1 at 103, little-endian; with n = W x H the RC block at 123 + 2n and
// the tile block at 123 + 5n, hexes row after row; a map fits when W <= 75 and H <= 55, and then
// every hex's bmp is its stored tile number plus one as a signed 16-bit value and its RC the byte
// stored; every other cell of the grid stays 0.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "formats/map_set_file.h"
#include "formats/map_set_grid.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

constexpr std::size_t kReadLimit = 28998;  // 123 + 7 x 75 x 55

// The file as its layout describes it, decoded here on its own.
class Layout {
 public:
  explicit Layout(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  [[nodiscard]] int W() const { return Word(101) + 1; }
  [[nodiscard]] int H() const { return Word(103) + 1; }
  [[nodiscard]] bool Fits() const { return W() <= 75 && H() <= 55; }

  // The hex's tile number plus one, as a signed 16-bit value: 65535 gives 0,
  // 32767 gives -32768.
  [[nodiscard]] int Bmp(std::size_t x, std::size_t y) const {
    const int plus_one = (Word(123 + 5 * HexCount() + 2 * Index(x, y)) + 1) % 65536;
    return plus_one >= 32768 ? plus_one - 65536 : plus_one;
  }
  [[nodiscard]] int Rc(std::size_t x, std::size_t y) const {
    return Byte(123 + 2 * HexCount() + Index(x, y));
  }

 private:
  // A byte beyond the end of the file reads as 0.
  [[nodiscard]] int Byte(std::size_t offset) const {
    return offset < bytes_.size() ? bytes_[offset] : 0;
  }
  [[nodiscard]] int Word(std::size_t offset) const { return Byte(offset) + 256 * Byte(offset + 1); }
  [[nodiscard]] std::size_t HexCount() const {
    return static_cast<std::size_t>(W()) * static_cast<std::size_t>(H());
  }
  [[nodiscard]] std::size_t Index(std::size_t x, std::size_t y) const {
    return y * static_cast<std::size_t>(W()) + x;
  }

  std::span<const std::uint8_t> bytes_;
};

void CheckLoaded(const Layout& layout, bool loaded, const evk::LoadedMap& map) {
  EVK_FUZZ_CHECK(map.W == layout.W() && map.H == layout.H());
  EVK_FUZZ_CHECK(loaded == layout.Fits());
  for (std::size_t x = 0; x < 75; ++x) {
    for (std::size_t y = 0; y < 55; ++y) {
      const evk::HexCell& cell = map.grid[x][y];
      // Only W and H are set of a map that does not fit, and only the W x H
      // cells of one that does.
      if (layout.Fits() && x < static_cast<std::size_t>(layout.W()) &&
          y < static_cast<std::size_t>(layout.H())) {
        EVK_FUZZ_CHECK(cell.bmp == layout.Bmp(x, y));
        EVK_FUZZ_CHECK(cell.RC == layout.Rc(x, y));
      } else {
        EVK_FUZZ_CHECK(cell.bmp == 0 && cell.RC == 0);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // evkin reads that much of the file; the grid it loads is made for it.
  static_assert(evk::kGridColumns == 75 && evk::kGridRows == 55);
  EVK_FUZZ_CHECK(evk::kMapSetReadLimit == kReadLimit);

  const std::span<const std::uint8_t> whole(data, size);
  const std::span<const std::uint8_t> taken = whole.first(std::min(size, kReadLimit));
  const Layout layout(taken);

  std::vector<std::uint8_t> file(kReadLimit, 0);
  std::copy(taken.begin(), taken.end(), file.begin());
  const auto map = std::make_unique<evk::LoadedMap>();
  const bool loaded = evk::LoadMapSet(file, *map);
  CheckLoaded(layout, loaded, *map);

  const auto short_map = std::make_unique<evk::LoadedMap>();
  const bool short_loaded = evk::LoadMapSet(taken, *short_map);
  CheckLoaded(layout, short_loaded, *short_map);

  const auto whole_map = std::make_unique<evk::LoadedMap>();
  const bool whole_loaded = evk::LoadMapSet(whole, *whole_map);
  CheckLoaded(layout, whole_loaded, *whole_map);
  return 0;
}
