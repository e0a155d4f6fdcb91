/*
 * Lays 16-bit entries out as tile map file bytes, entry i at offset 2 x i, low byte first; no
 * entries give an empty file.
 */
#include "formats/tile_map_file.h"

#include "formats/byte_order.h"

namespace evk {

std::vector<std::uint8_t> BuildTileMapFile(std::span<const std::uint16_t> entries) {
  std::vector<std::uint8_t> file(kTileMapEntryWidth * entries.size());
  const std::span<std::uint8_t> bytes(file);
  for (std::size_t index = 0; index < entries.size(); ++index) {
    StoreLe16(bytes.subspan(kTileMapEntryWidth * index).first<2>(), entries[index]);
  }
  return file;
}

}  // namespace evk
