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

// The values of an entry, in the order of kTerrainFields.
std::array<std::int32_t, kTerrainFields.size()> WantedOf(const evk::TileAttributes& entry) {
  return {entry.TT1, entry.TT2, entry.TT3, entry.PL, entry.E2, entry.E3};
}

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

// The bits of kTerrainFields in which `values` differ from `entry`.
std::uint8_t DifferingFields(const std::array<std::int32_t, kTerrainFields.size()>& values,
                             const evk::TileAttributes& entry) {
  return static_cast<std::uint8_t>(
      (values[0] != entry.TT1 ? 1u : 0u) | (values[1] != entry.TT2 ? 2u : 0u) |
      (values[2] != entry.TT3 ? 4u : 0u) | (values[3] != entry.PL ? 8u : 0u) |
      (values[4] != entry.E2 ? 16u : 0u) | (values[5] != entry.E3 ? 32u : 0u));
}

}  // namespace

inline bool EvkMapCheck::SameRun(std::uint16_t bmp, std::uint8_t differ, bool whole,
                                 const std::array<std::int32_t, 6>& values) const {
  if (run_.bmp != bmp || RunValues() != values) return false;
  // Of one tile and the same values, the hexes whose fields were all read
  // differ alike.
  if (run_.whole && whole) return true;
  return RunDiffer() == (whole ? DifferingFields(values, tiles_->table[bmp]) : differ);
}

inline std::uint8_t EvkMapCheck::RunDiffer() const {
  return run_.whole ? DifferingFields(RunValues(), tiles_->table[run_.bmp]) : run_.differ;
}

bool EvkMapCheck::UsualGoesOn(std::uint16_t bmp, const TerrainTexts& texts) const {
  return SameRun(bmp, 0, true, ValuesOf(texts));
}

void EvkMapCheck::UsualRepairs(std::uint16_t bmp, const TerrainTexts& texts, std::int64_t line) {
  TerrainRepairs(bmp, DifferingFields(ValuesOf(texts), tiles_->table[bmp]), line);
}

inline void EvkMapCheck::TerrainDiffers(std::uint16_t bmp, std::uint8_t differ, bool whole,
                                        const std::array<std::int32_t, 6>& values,
                                        std::int64_t line, std::int64_t column) {
  if (terrain_differ_++ == 0) first_differ_ = {line, column, -1, HexX(), HexY()};
  if (run_.count > 0 && !SameRun(bmp, differ, whole, values)) EndTerrainRun();
  if (run_.count == 0) {
    run_.bmp = bmp;
    run_.whole = whole;
    run_.usual = false;
    run_.differ = differ;
    run_.values = values;
    run_.line = line;
    run_.column = column;
    run_.index = index_;
  }
  ++run_.count;
  run_.last_line = line;
  if (findings_.repair_terrain) {
    TerrainRepairs(bmp, whole ? DifferingFields(values, tiles_->table[bmp]) : differ, line);
  }
}

void EvkMapCheck::TerrainRepairs(std::uint16_t bmp, std::uint8_t differ, std::int64_t line) {
  const std::array<std::int32_t, kTerrainFields.size()> wanted = WantedOf(tiles_->table[bmp]);
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    if ((differ & (1u << i)) == 0) continue;
    findings_.repairs.push_back(
        {LineRepair::Kind::kSetField, Check::kTerrainTile, line,
         static_cast<std::int64_t>(kTerrainFieldColumn[i]), wanted[i], "",
         Formatted("set %s to %d from the mapset.txt entry of bmp %u",
                   std::string(kTerrainFields[i]).c_str(), wanted[i], static_cast<unsigned>(bmp)),
         ""});
  }
}

void EvkMapCheck::FinishTerrainRun() { EndTerrainRun(); }

void EvkMapCheck::UsualTerrainOfTile(std::string_view text, std::int64_t line) {
  evk::evk_hex_line_internal::UsualSlots slots;
  static_cast<void>(evk::evk_hex_line_internal::TakeUsualFields(text, slots));
  TerrainOfTile({text, line, 1}, evk::evk_hex_line_internal::UsualHexFields(slots),
                {line, 1, -1, HexX(), HexY()});
}

// The terrain fields of a hex line against the entry of its tile in
// mapset.txt; a run of hexes with the same difference is one finding.
void EvkMapCheck::TerrainOfTile(Piece piece, const evk::EvkHexFields& fields, const Place& start) {
  const std::uint16_t bmp = evk::LowWord(fields.values[kBmpField]);
  if (fields.taken < 1 || bmp >= evk::kTileAttributeEntries || !tiles_->set[bmp]) {
    EndTerrainRun();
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
  const std::array<std::int32_t, kTerrainFields.size()> wanted = WantedOf(tiles_->table[bmp]);
  std::uint8_t differ = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i] && *values[i] != wanted[i]) differ |= static_cast<std::uint8_t>(1u << i);
  }
  ++terrain_compared_;
  if (differ == 0) {
    EndTerrainRun();
    return;
  }
  std::array<std::int32_t, kTerrainFields.size()> taken;
  bool whole = true;
  for (std::size_t i = 0; i < values.size(); ++i) {
    taken[i] = values[i].value_or(0);
    whole &= values[i].has_value();
  }
  TerrainDiffers(bmp, differ, whole, taken, piece.line, start.column);
}

void EvkMapCheck::TerrainFinding() {
  const std::array<std::int32_t, kTerrainFields.size()> wanted = WantedOf(tiles_->table[run_.bmp]);
  const std::array<std::int32_t, kTerrainFields.size()> values = RunValues();
  const std::uint8_t differ = RunDiffer();
  // Made without a format, as the road findings' messages are.
  std::string have;
  std::string want;
  for (std::size_t i = 0; i < kTerrainFields.size(); ++i) {
    if ((differ & (1u << i)) == 0) continue;
    for (const auto& [text, value] : {std::pair{&have, values[i]}, {&want, wanted[i]}}) {
      if (!text->empty()) *text += ", ";
      *text += kTerrainFields[i];
      *text += ' ';
      evk::AppendDecimal(*text, value);
    }
  }
  std::string message = have;
  message += (differ & (differ - 1)) != 0 ? " differ" : " differs";
  message += " from the mapset.txt entry of bmp ";
  evk::AppendDecimal(message, run_.bmp);
  message += ", which has ";
  message += want;
  message += ": the game shows the tile's picture with other terrain";
  if (run_.count > 1) {
    message += "; the same on ";
    evk::AppendDecimal(message, run_.count);
    message += " hex lines in a row, to line ";
    evk::AppendDecimal(message, run_.last_line);
  }
  findings_.Add(Check::kTerrainTile, RunPlace(), std::move(message));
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
