#include "formats/tile_map_file.h"

#include <span>

#include "formats/byte_order.h"

namespace evk {

std::vector<std::uint8_t> BuildTileMapFile(
    int W, int H, const std::function<std::uint16_t(int x, int y)>& entry) {
  std::vector<std::uint8_t> file(kTileMapEntryWidth * static_cast<std::size_t>(W) *
                                 static_cast<std::size_t>(H));
  const std::span<std::uint8_t> bytes(file);
  std::size_t offset = 0;
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x, offset += kTileMapEntryWidth) {
      StoreLe16(bytes.subspan(offset).first<2>(), entry(x, y));
    }
  }
  return file;
}

}  // namespace evk
