// One hex line as evkin writes it, apart from the writer so that the writer's
// own code, which evkin runs for every hex, stays as it is compiled alone.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/byte_order.h"
#include "formats/byte_stream.h"
#include "formats/evk_map_file.h"

namespace evk {
namespace {

// Keeps what it is given.
class TextSink final : public ByteSink {
 public:
  using ByteSink::Write;
  void Write(std::span<const std::uint8_t> bytes) override {
    text.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  std::string text;
};

}  // namespace

std::string EvkHexLine(std::int32_t bmp, const TileAttributes& terrain, std::uint8_t RC) {
  // The map set file stores the tile number, bmp less one.
  std::array<std::uint8_t, 2> tile_block{};
  StoreLe16(tile_block, static_cast<std::uint16_t>(static_cast<std::uint16_t>(bmp) - 1u));
  const std::array<std::uint8_t, 1> rc = {RC};
  std::vector<TileAttributes> tiles;
  if (bmp >= 0 && bmp < static_cast<std::int32_t>(kTileAttributeEntries)) {
    tiles.resize(static_cast<std::size_t>(bmp) + 1);
    tiles.back() = terrain;
  }
  TextSink sink;
  WriteEvkMapFile(sink, 0, 1, 1, {tile_block, rc, tiles});
  // The hex's line is the file's last.
  const std::string_view text = sink.text;
  const std::size_t start = text.rfind(kEvkLineEnd, text.size() - kEvkLineEnd.size() - 1);
  return std::string(text.substr(start + kEvkLineEnd.size()));
}

}  // namespace evk
