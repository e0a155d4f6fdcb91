// The check of each hex's terrain fields against the entry of its tile in
// mapset.txt, a run of hexes with the same difference one finding, and the
// repairs that set the fields from the entry.
#include <array>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "evkmap/check/evk_map_checks_internal.h"
#include "evkmap/check/findings.h"
#include "formats/byte_order.h"
#include "formats/decimal.h"
#include "formats/evk_map_file.h"
#include "formats/terrain_config.h"
#include "formats/text_format.h"

namespace evkmap::evk_map_checks_internal {

using evk::Formatted;

namespace {

// The terrain fields that mapset.txt gives each tile, and their places
// among the numbers of a hex line.
constexpr std::array<std::string_view, 6> kTerrainFields = {"TT1", "TT2", "TT3", "PL", "E2", "E3"};
constexpr std::array<std::size_t, 6> kTerrainFieldColumn = {1, 2, 3, 5, 6, 7};

// On a line that begins with five usual fields, PL E2 E3 when they are
// usual fields too, each followed by a space as the writer puts them; then
// they are what the numbers after RC are taken as.
bool UsualTerrainAfterRc(std::string_view line,
                         std::array<std::optional<std::int32_t>, kTerrainFields.size()>& values) {
  using evk::evk_hex_line_internal::kFieldWidth;
  using evk::evk_hex_line_internal::kUsualFields;
  constexpr std::size_t kAfterRc = evk::kEvkHexFieldsRead;
  constexpr std::size_t kMore = kTerrainFields.size() - 3;
  if (line.size() < (kAfterRc + kMore) * kFieldWidth) return false;
  const auto* const bytes = reinterpret_cast<const std::uint8_t*>(line.data());
  std::array<std::int32_t, kMore> more{};
  for (std::size_t i = 0; i < kMore; ++i) {
    const std::uint32_t text =
        evk::LoadLe32(std::span<const std::uint8_t, 4>(bytes + (kAfterRc + i) * kFieldWidth, 4));
    const evk::evk_hex_line_internal::UsualField& field =
        kUsualFields[evk::evk_hex_line_internal::Slot(text)];
    if (field.text != text) return false;
    more[i] = field.value;
  }
  for (std::size_t i = 0; i < kMore; ++i) values[3 + i] = more[i];
  return true;
}

}  // namespace

// The terrain fields of a hex line against the entry of its tile in
// mapset.txt; a run of hexes with the same difference is one finding.
void EvkMapCheck::TerrainOfTile(Piece piece, const evk::EvkHexFields& fields, const Place& start) {
  const std::uint16_t bmp = evk::LowWord(fields.values[kBmpField]);
  if (fields.taken < 1 || bmp >= evk::kTileAttributeEntries || !tiles_->set[bmp]) {
    FinishTerrainRun();
    return;
  }
  // TT1 TT2 TT3 from the fields taken, PL E2 E3 after RC.
  std::array<std::optional<std::int32_t>, kTerrainFields.size()> values;
  for (std::size_t i = 0; i < 3; ++i) {
    if (fields.taken > static_cast<int>(i + 1)) values[i] = fields.values[i + 1];
  }
  if (fields.usual && UsualTerrainAfterRc(piece.text, values)) {
    // PL E2 E3 as the writer puts them.
  } else if (fields.taken == evk::kEvkHexFieldsRead) {
    std::size_t pos = evk::ParseDecimal(piece.text, fields.starts[kRCField]).end;
    for (std::size_t i = 3; i < values.size(); ++i) {
      const evk::Decimal number = evk::ParseDecimal(piece.text, pos);
      if (!number.found) break;
      values[i] = number.value;
      pos = number.end;
    }
  }
  const evk::TileAttributes& entry = tiles_->table[bmp];
  const std::array<std::int32_t, kTerrainFields.size()> wanted = {entry.TT1, entry.TT2, entry.TT3,
                                                                  entry.PL,  entry.E2,  entry.E3};
  std::uint8_t differ = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i] && *values[i] != wanted[i]) differ |= static_cast<std::uint8_t>(1u << i);
  }
  ++terrain_compared_;
  if (differ == 0) {
    FinishTerrainRun();
    return;
  }
  if (terrain_differ_++ == 0) first_differ_ = start;
  TerrainRun key;
  key.bmp = bmp;
  key.differ = differ;
  for (std::size_t i = 0; i < values.size(); ++i) key.values[i] = values[i].value_or(0);
  key.wanted = wanted;
  if (run_.count > 0 &&
      (run_.bmp != key.bmp || run_.differ != key.differ || run_.values != key.values)) {
    FinishTerrainRun();
  }
  if (run_.count == 0) {
    run_ = key;
    run_.place = start;
  }
  ++run_.count;
  run_.last_line = piece.line;
  if (findings_.repair_terrain) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      if ((differ & (1u << i)) == 0) continue;
      findings_.repairs.push_back(
          {LineRepair::Kind::kSetField, Check::kTerrainTile, piece.line,
           static_cast<std::int64_t>(kTerrainFieldColumn[i]), wanted[i], "",
           Formatted("set %s to %d from the mapset.txt entry of bmp %u",
                     std::string(kTerrainFields[i]).c_str(), wanted[i], static_cast<unsigned>(bmp)),
           ""});
    }
  }
}

void EvkMapCheck::FinishTerrainRun() {
  if (run_.count == 0) return;
  // A finding that is only counted needs no message.
  if (findings_.CountedOnly(Check::kTerrainTile, run_.place)) {
    run_ = TerrainRun{};
    return;
  }
  std::string have;
  std::string want;
  for (std::size_t i = 0; i < kTerrainFields.size(); ++i) {
    if ((run_.differ & (1u << i)) == 0) continue;
    const char* sep = have.empty() ? "" : ", ";
    have += Formatted("%s%s %d", sep, std::string(kTerrainFields[i]).c_str(), run_.values[i]);
    want += Formatted("%s%s %d", sep, std::string(kTerrainFields[i]).c_str(), run_.wanted[i]);
  }
  std::string message = Formatted(
      "%s %s from the mapset.txt entry of bmp %u, which has %s: the game shows the tile's "
      "picture with other terrain",
      have.c_str(), (run_.differ & (run_.differ - 1)) != 0 ? "differ" : "differs",
      static_cast<unsigned>(run_.bmp), want.c_str());
  if (run_.count > 1) {
    message += Formatted("; the same on %" PRId64 " hex lines in a row, to line %" PRId64,
                         run_.count, run_.last_line);
  }
  findings_.Add(Check::kTerrainTile, run_.place, std::move(message));
  run_ = TerrainRun{};
}

// mapset.txt that most hexes differ from is another map's, or another
// game's: one finding with the count, the hexes' own folded under it.
void EvkMapCheck::MapsetFit() {
  constexpr std::int64_t kLeastCompared = 10;
  if (tiles_ == nullptr || terrain_compared_ < kLeastCompared ||
      terrain_differ_ * 2 <= terrain_compared_) {
    return;
  }
  Place at = first_differ_;
  at.column = 1;
  at.end_column = 0;
  findings_.AddCause(Check::kMapsetFit, at,
                     Formatted("mapset.txt does not fit this map: %" PRId64 " of %" PRId64
                               " hexes differ from their tile's entry, from this line on; it may "
                               "be another map's (fix --terrain-from-tiles refuses it without "
                               "--force)",
                               terrain_differ_, terrain_compared_),
                     CheckBit(Check::kTerrainTile), 0);
  findings_.FoldCountedInto(Check::kTerrainTile);
  findings_.mapset_misfit = true;
}

}  // namespace evkmap::evk_map_checks_internal
