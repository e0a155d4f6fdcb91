/*
 * Decodes the size fields for the view and lays out a new map set file for the builder. The
 * constructor allocates the file, fills in the header and zero blocks, and records where the three
 * hex blocks start. Put then writes each hex through those starts.
 */
#include "formats/map_set_file.h"

#include <algorithm>

#include "formats/byte_order.h"

namespace evk {

// Runs while the view initialises W_ and H_, so bytes_ must stay declared before them.
std::uint16_t MapSetView::Word(std::size_t offset) const {
  const std::array<std::uint8_t, 2> pair = {Byte(offset), Byte(offset + 1)};
  return LoadLe16(pair);
}

MapSetBuilder::MapSetBuilder(int nn, int W, int H) {
  // Returning here leaves size_ and hex_count_ at 0 and file_ null.
  if (nn < 0 || nn > kMapSetMaxMapNumber || W < 1 || W > kMapSetMaxSide || H < 1 ||
      H > kMapSetMaxSide) {
    return;
  }
  // Widened before multiplying, as 65536 x 65536 would overflow int.
  const std::size_t n = static_cast<std::size_t>(W) * static_cast<std::size_t>(H);
  hex_count_ = n;
  size_ = MapSetFileSize(n);
  file_.reset(new std::uint8_t[size_]);  // NOLINT: its blocks are filled by Put, not cleared first
  const std::span<std::uint8_t> bytes(file_.get(), size_);
  std::copy(kMapSetHeaderTemplate.begin(), kMapSetHeaderTemplate.end(), bytes.begin());
  // The two blocks after the RC block are always zero.
  std::fill_n(
      bytes.begin() + static_cast<std::ptrdiff_t>(MapSetRcBlockOffset(n) + kMapSetRcWidth * n),
      2 * kMapSetZeroWidth * n, std::uint8_t{0});
  const auto tens = static_cast<std::uint8_t>('0' + nn / 10);
  const auto units = static_cast<std::uint8_t>('0' + nn % 10);
  for (const std::size_t offset : {kMapSetStmDigitsOffset, kMapSetNameDigitsOffset}) {
    bytes[offset] = tens;
    bytes[offset + 1] = units;
  }
  // Stored less one, so 65536 fits as 65535.
  StoreLe16(bytes.subspan<kMapSetWidthOffset, 2>(), static_cast<std::uint16_t>(W - 1));
  StoreLe16(bytes.subspan<kMapSetHeightOffset, 2>(), static_cast<std::uint16_t>(H - 1));
  terrain_ = MapSetTerrainBlockOffset(n);
  rc_ = MapSetRcBlockOffset(n);
  tile_ = MapSetTileBlockOffset(n);
}

}  // namespace evk
