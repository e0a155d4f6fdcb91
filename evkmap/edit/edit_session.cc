/*
 * Edits the text of a hex map in memory, with undo and redo. The text is held as lines, and an
 * edit first works out a Step: changed lines, a splice or a whole new text. Make then applies the
 * step, stores it for Undo and runs Recheck, which rebuilds the joined text, the findings and the
 * model, so that line numbers fit again before the next edit. Hex edits are refused while the
 * places of the hex lines are in doubt; text edits and fixes skip that test and can mend such a
 * map.
 */
#include "evkmap/edit/edit_session.h"

#include <algorithm>
#include <cinttypes>
#include <span>
#include <utility>

#include "formats/ascii.h"
#include "formats/decimal.h"
#include "formats/evk_map_file.h"
#include "formats/text_format.h"

namespace evkmap {
namespace {

using evk::Formatted;

// The errors that leave the place of some hex line unknown, or in doubt:
// while the map has one, no hex is edited.
constexpr std::array<Check, 9> kPlaceUnknown = {
    Check::kFileAccess, Check::kByteOrderMark, Check::kMapSize,  Check::kSizeLine, Check::kHexCount,
    Check::kLineShift,  Check::kEmptyLine,     Check::kLongLine, Check::kRowOrder};

constexpr char kEndOfText = 26;

// Each line keeps its line feed, so Join gives back the same bytes: "a\nb" becomes "a\n" and "b",
// and an empty text has no lines.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t feed = text.find('\n', pos);
    const std::size_t end = feed == std::string_view::npos ? text.size() : feed + 1;
    lines.emplace_back(text.substr(pos, end - pos));
    pos = end;
  }
  return lines;
}

std::string Join(const std::vector<std::string>& lines) {
  std::size_t size = 0;
  for (const std::string& line : lines) size += line.size();
  std::string text;
  text.reserve(size);
  for (const std::string& line : lines) text += line;
  return text;
}

// A line as the data line reader hands it on: a carriage return is dropped
// and the byte after it taken as it is.
std::string AsRead(std::string_view line) {
  std::string text;
  text.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\r') {
      text += line[i];
    } else if (i + 1 < line.size()) {
      // This byte is added without being looked at, so the second of two carriage returns stays,
      // while one that ends the line just goes.
      text += line[++i];
    }
  }
  return text;
}

// The eight values of a hex line: the five that evkout reads, then PL E2 E3
// after RC, 0 where the line holds none.
HexValues ValuesOf(std::string_view line) {
  const std::string text = AsRead(line);
  const evk::EvkHexFields fields = evk::ReadEvkHexFields(text);
  HexValues values{};
  for (std::size_t i = 0; i < fields.values.size(); ++i) values[i] = fields.values[i];
  // PL, E2 and E3 are looked for only when the fields before them were all read, since the search
  // starts where RC ends. RC is parsed again just to find that end.
  if (fields.taken == evk::kEvkHexFieldsRead) {
    const auto rc = static_cast<std::size_t>(HexField::kRC);
    std::size_t pos = evk::ParseDecimal(text, fields.starts[rc]).end;
    for (std::size_t i = rc + 1; i < values.size(); ++i) {
      const evk::Decimal number = evk::ParseDecimal(text, pos);
      // The first number missing ends the search: with only PL after RC, E2 and E3 stay 0.
      if (!number.found) break;
      values[i] = number.value;
      pos = number.end;
    }
  }
  return values;
}

bool InRange(HexField field, std::int64_t value) {
  const FieldRange& range = RangeOf(field);
  return value >= range.lowest && value <= range.highest;
}

std::string RangeText(HexField field) {
  const FieldRange& range = RangeOf(field);
  return Formatted("%d to %d", range.lowest, range.highest);
}

std::string HexName(HexPosition hex) { return Formatted("(%d, %d)", hex.x, hex.y); }

// The line evkin writes for these values, its line end included.
std::string LineOf(const HexValues& values) {
  // The values have to be in range already, as Change makes sure, because the casts to 16 and 8
  // bits would cut them silently. Fields are picked by name since RC stands before PL in HexValues
  // but is passed apart from the terrain here.
  const auto at = [&](HexField field) { return values[static_cast<std::size_t>(field)]; };
  const auto slot = [&](HexField field) { return static_cast<std::int16_t>(at(field)); };
  const evk::TileAttributes terrain = {slot(HexField::kTT1), slot(HexField::kTT2),
                                       slot(HexField::kTT3), slot(HexField::kPL),
                                       slot(HexField::kE2),  slot(HexField::kE3)};
  return evk::EvkHexLine(at(HexField::kBmp), terrain, static_cast<std::uint8_t>(at(HexField::kRC)));
}

// The hex grid's own coordinates of (x, y): the column, and the place along
// it as if no column sat half a hex lower (odd columns do).
struct Axial {
  int q = 0;
  int r = 0;
};
// A step in one direction is the same from each column in these coordinates, which x and y do not
// give. (3, 4) becomes q 3, r 4 - (3 - 1) / 2 = 3, and PositionOf turns that back into y 3 + 1 =
// 4. Taking x & 1 off first keeps the division exact for negative columns, too.
Axial AxialOf(HexPosition hex) { return {hex.x, hex.y - (hex.x - (hex.x & 1)) / 2}; }
HexPosition PositionOf(Axial axial) { return {axial.q, axial.r + (axial.q - (axial.q & 1)) / 2}; }

constexpr std::size_t kRCField = static_cast<std::size_t>(HexField::kRC);

// What a paste or a move says beside the hexes it wrote.
std::string RegionNotes(const EditOutcome& outcome) {
  std::string notes;
  if (outcome.cut > 0) {
    notes += Formatted("; %" PRId64 " %s crossing the region's edge cut on both sides", outcome.cut,
                       outcome.cut == 1 ? "road" : "roads");
  }
  if (outcome.clipped > 0) {
    notes += Formatted("; %" PRId64 " %s off the map's edge, not pasted", outcome.clipped,
                       outcome.clipped == 1 ? "hex fell" : "hexes fell");
  }
  return notes;
}

}  // namespace

// Adds each cell's offset to `at` in axial coordinates, which keeps the shape when the column
// parity changes. A copy of (2, 1) and (3, 1) holds dq 1, dr 0 for its second hex; pasted at (3,
// 1), that hex lands on (4, 2), not (4, 1). The places keep the order of the cells and may lie off
// the map.
std::vector<HexPosition> PlacesOf(const HexRegion& region, HexPosition at) {
  const Axial origin = AxialOf(at);
  std::vector<HexPosition> places;
  places.reserve(region.cells.size());
  for (const HexRegion::Cell& cell : region.cells) {
    places.push_back(PositionOf(Axial{origin.q + cell.dq, origin.r + cell.dr}));
  }
  return places;
}

std::optional<HexField> FieldNamed(std::string_view name) {
  for (const FieldRange& range : kHexFieldRanges) {
    if (evk::EqualIgnoringAsciiCase(name, range.name)) return range.field;
  }
  return std::nullopt;
}

HexValues HexLineValues(std::string_view line) { return ValuesOf(line); }

EditSession::EditSession(std::string bytes, std::optional<std::string> mapset)
    : opened_(std::move(bytes)), lines_(SplitLines(opened_)) {
  if (mapset) {
    terrain_ = ParseTileTerrain(
        std::span(reinterpret_cast<const std::uint8_t*>(mapset->data()), mapset->size()));
  }
  Recheck();
  // What Revert goes back to is kept only when the opened map's hex lines were known; otherwise
  // `opened_hex_lines_` stays empty and Revert refuses.
  if (not_editable_.empty()) {
    opened_lines_ = lines_;
    opened_hex_lines_ = checked_.model.hex_lines;
  }
}

// Has to run after each change of `lines_`, because the model's line numbers, the findings and the
// cached fixes all refer to the text as it was. The text is joined first, since the check reads
// it.
void EditSession::Recheck() {
  text_ = Join(lines_);
  CheckOptions options;
  if (terrain_) options.terrain = &*terrain_;
  checked_ = CheckBytes(
      MapSource::kEvkMapFile,
      std::span(reinterpret_cast<const std::uint8_t*>(text_.data()), text_.size()), options);
  fixes_.reset();
  not_editable_.clear();
  for (const Finding& finding : checked_.findings) {
    const bool unknown =
        std::find(kPlaceUnknown.begin(), kPlaceUnknown.end(), finding.check) != kPlaceUnknown.end();
    if (!unknown) continue;
    not_editable_ =
        finding.line > 0
            ? Formatted(
                  "no hex can be edited while the map has a %s error (line %d): the places "
                  "of the hex lines are not known until it is fixed",
                  std::string(RuleOf(finding.check).name).c_str(), finding.line)
            : Formatted(
                  "no hex can be edited while the map has a %s error: the places of the hex "
                  "lines are not known until it is fixed",
                  std::string(RuleOf(finding.check).name).c_str());
    return;
  }
  const MapModel& model = checked_.model;
  // A map of 12 x 8 needs 96 hex lines. A negative size would wrap in this product, but the tests
  // of W and H below reject it by themselves.
  const auto count = static_cast<std::size_t>(model.W) * static_cast<std::size_t>(model.H);
  if (model.W <= 0 || model.H <= 0 || model.hex_lines.size() != count) {
    not_editable_ = "no hex can be edited: the map's hexes could not be read";
  }
}

// Returns the reason for a refusal, or an empty string when the hex can be edited. The state of
// the whole map is asked first, so a hex within the size is still refused when the places of the
// lines are unknown.
std::string EditSession::OnTheMap(HexPosition hex) const {
  if (!not_editable_.empty()) return not_editable_;
  const MapModel& model = checked_.model;
  if (hex.x < 0 || hex.y < 0 || hex.x >= model.W || hex.y >= model.H) {
    return Formatted("hex %s is not on the %d x %d map: nothing changed", HexName(hex).c_str(),
                     model.W, model.H);
  }
  return {};
}

std::optional<HexValues> EditSession::Hex(HexPosition hex) const {
  if (!OnTheMap(hex).empty()) return std::nullopt;
  const MapModel& model = checked_.model;
  // Hexes are stored row by row, and `hex_lines` counts lines from 1: on a map 12 wide, (3, 2) is
  // entry 2 * 12 + 3 = 27, and its text is at that entry's number less 1.
  const auto k = static_cast<std::size_t>(hex.y) * static_cast<std::size_t>(model.W) +
                 static_cast<std::size_t>(hex.x);
  return ValuesOf(lines_[static_cast<std::size_t>(model.hex_lines[k] - 1)]);
}

std::string EditSession::HexesOf(const HexRectangle& area, std::vector<HexPosition>& hexes) const {
  // With both corners on the map, so is each hex between them. The corners may come in either
  // order: (5, 2) and (3, 4) give the nine hexes from x 3 to 5 and y 2 to 4.
  for (const HexPosition corner : {area.from, area.to}) {
    if (std::string why = OnTheMap(corner); !why.empty()) return why;
  }
  for (int y = std::min(area.from.y, area.to.y); y <= std::max(area.from.y, area.to.y); ++y) {
    for (int x = std::min(area.from.x, area.to.x); x <= std::max(area.from.x, area.to.x); ++x) {
      hexes.push_back({x, y});
    }
  }
  return {};
}

// Adds one hex's new line to `step` without touching `lines_`, so a caller that gives up midway
// just drops the step. An empty string means no refusal, which includes a hex that needs no
// change.
std::string EditSession::Change(HexPosition hex, const FieldValues& values, Step& step,
                                WrittenLines& lines) const {
  if (std::string why = OnTheMap(hex); !why.empty()) return why;
  const MapModel& model = checked_.model;
  const auto k = static_cast<std::size_t>(hex.y) * static_cast<std::size_t>(model.W) +
                 static_cast<std::size_t>(hex.x);
  const auto line = static_cast<std::size_t>(model.hex_lines[k] - 1);
  const bool seen = std::any_of(step.changes.begin(), step.changes.end(),
                                [&](const LineChange& change) { return change.line == line; });
  // A second change of a line would start from `lines_`, not from the first change, and overwrite
  // it. A caller with several changes to one hex has to merge them first, as Place does.
  if (seen) return {};
  const std::string& before = lines_[line];
  HexValues now = ValuesOf(before);
  for (std::size_t i = 0; i < now.size(); ++i) {
    // Fields without a value keep what the line holds. The narrowing loses nothing: Rewrite has
    // tested the range, and Place and Road pass on values that were 32 bits wide already.
    if (values[i]) now[i] = static_cast<std::int32_t>(*values[i]);
  }
  // The line is written whole: a value it keeps must be one that evkin
  // writes and evkout keeps, too.
  for (const FieldRange& range : kHexFieldRanges) {
    const std::int32_t kept = now[static_cast<std::size_t>(range.field)];
    if (!InRange(range.field, kept)) {
      return Formatted(
          "hex %s has %s %d, outside %s: give it a value in range too; nothing changed",
          HexName(hex).c_str(), std::string(range.name).c_str(), kept,
          RangeText(range.field).c_str());
    }
  }
  // Equal values give equal lines, so the text is built once per step for each set of values, and
  // filling a large area reuses it.
  auto written = lines.find(now);
  if (written == lines.end()) written = lines.emplace(now, LineOf(now)).first;
  std::string after = written->second;
  // What follows a byte 26 in the line is not read, and stays.
  if (const std::size_t end = before.find(kEndOfText); end != std::string::npos) {
    after += before.substr(end);
  }
  // Lines are compared as text, so a hex that already has these values can still be rewritten when
  // its line was spelled differently.
  if (after != before) step.changes.push_back({line, before, std::move(after)});
  return {};
}

// All or nothing: the first hex refused drops the step with all that was gathered, and only Make
// touches the lines. The given values are tested before any hex is looked at.
EditOutcome EditSession::Rewrite(std::span<const HexPosition> hexes, const FieldValues& values) {
  for (const FieldRange& range : kHexFieldRanges) {
    const std::optional<std::int64_t>& value = values[static_cast<std::size_t>(range.field)];
    if (value && !InRange(range.field, *value)) {
      return {true, false,
              Formatted("%s %" PRId64 " is outside %s: nothing changed",
                        std::string(range.name).c_str(), *value, RangeText(range.field).c_str())};
    }
  }
  Step step;
  WrittenLines lines;
  for (const HexPosition hex : hexes) {
    if (std::string why = Change(hex, values, step, lines); !why.empty()) {
      return {true, false, std::move(why)};
    }
  }
  return Make(std::move(step));
}

EditOutcome EditSession::Set(const HexRectangle& area, const FieldValues& values) {
  std::vector<HexPosition> hexes;
  if (std::string why = HexesOf(area, hexes); !why.empty()) return {true, false, std::move(why)};
  return Rewrite(hexes, values);
}

EditOutcome EditSession::Paint(std::span<const HexPosition> hexes, std::int64_t bmp) {
  FieldValues values;
  values[static_cast<std::size_t>(HexField::kBmp)] = bmp;
  // The range test also guards the table index; a bmp outside it goes on to Rewrite, which words
  // the refusal. Without a mapset only bmp changes, and each hex keeps its terrain.
  if (terrain_ && InRange(HexField::kBmp, bmp)) {
    // evkin's terrain of a tile: its entry of mapset.txt, all 0 without one.
    const evk::TileAttributes& entry = terrain_->table[static_cast<std::size_t>(bmp)];
    values[static_cast<std::size_t>(HexField::kTT1)] = entry.TT1;
    values[static_cast<std::size_t>(HexField::kTT2)] = entry.TT2;
    values[static_cast<std::size_t>(HexField::kTT3)] = entry.TT3;
    values[static_cast<std::size_t>(HexField::kPL)] = entry.PL;
    values[static_cast<std::size_t>(HexField::kE2)] = entry.E2;
    values[static_cast<std::size_t>(HexField::kE3)] = entry.E3;
    for (const HexField field : {HexField::kTT1, HexField::kTT2, HexField::kTT3, HexField::kPL,
                                 HexField::kE2, HexField::kE3}) {
      const std::int64_t value = *values[static_cast<std::size_t>(field)];
      if (!InRange(field, value)) {
        return {true, false,
                Formatted("the mapset.txt entry of bmp %" PRId64 " has %s %" PRId64
                          ", outside %s: nothing changed",
                          bmp, std::string(RangeOf(field).name).c_str(), value,
                          RangeText(field).c_str())};
      }
    }
  }
  return Rewrite(hexes, values);
}

EditOutcome EditSession::Fill(const HexRectangle& area, std::int64_t bmp) {
  std::vector<HexPosition> hexes;
  if (std::string why = HexesOf(area, hexes); !why.empty()) return {true, false, std::move(why)};
  return Paint(hexes, bmp);
}

EditOutcome EditSession::Set(std::span<const HexPosition> hexes, const FieldValues& values) {
  if (hexes.empty()) return {true, false, "no hex is selected: nothing changed"};
  return Rewrite(hexes, values);
}

EditOutcome EditSession::FloodFill(HexPosition start, std::int64_t bmp) {
  if (std::string why = OnTheMap(start); !why.empty()) return {true, false, std::move(why)};
  const MapModel& model = checked_.model;
  const std::uint16_t like = model.At(start.x, start.y).bmp;
  std::vector<bool> seen(model.hexes.size());
  std::vector<HexPosition> hexes = {start};
  seen[model.IndexOf(start)] = true;
  // `hexes` is both the queue and the result: the loop runs on over the hexes it appends. It goes
  // by index because push_back can move the elements.
  for (std::size_t k = 0; k < hexes.size(); ++k) {
    for (const Side side : kSides) {
      const HexPosition next = Neighbour(hexes[k], side);
      if (next.x < 0 || next.y < 0 || next.x >= model.W || next.y >= model.H) continue;
      const std::size_t index = model.IndexOf(next);
      if (seen[index] || model.hexes[index].bmp != like) continue;
      // Marked when queued, not when visited, so a hex with several neighbours in the area is
      // queued once.
      seen[index] = true;
      hexes.push_back(next);
    }
  }
  return Paint(hexes, bmp);
}

// Searches the whole map, joined or not, unlike FloodFill. An empty result means that `start`
// cannot be edited, since otherwise it matches itself.
std::vector<HexPosition> EditSession::Like(HexPosition start, bool by_terrain) const {
  std::vector<HexPosition> hexes;
  if (!OnTheMap(start).empty()) return hexes;
  const MapModel& model = checked_.model;
  const MapHex& like = model.At(start.x, start.y);
  for (std::size_t k = 0; k < model.hexes.size(); ++k) {
    const MapHex& hex = model.hexes[k];
    if (by_terrain ? hex.terrain == like.terrain : hex.bmp == like.bmp) {
      hexes.push_back(model.PositionOf(k));
    }
  }
  return hexes;
}

HexRegion EditSession::Copy(std::span<const HexPosition> hexes, std::string& why) const {
  HexRegion region;
  if (hexes.empty()) {
    why = "no hex is selected: nothing copied";
    return region;
  }
  // The lowest x and the lowest y are taken separately, so the corner need not be a selected hex:
  // (2, 5) and (4, 1) give (2, 1). Paste puts this corner, not the first hex, on its `at`.
  HexPosition corner = hexes.front();
  for (const HexPosition hex : hexes) {
    corner = {std::min(corner.x, hex.x), std::min(corner.y, hex.y)};
  }
  const Axial origin = AxialOf(corner);
  for (const HexPosition hex : hexes) {
    const std::optional<HexValues> values = Hex(hex);
    if (!values) {
      why = OnTheMap(hex);
      // A region without cells tells the caller that the copy failed.
      return {};
    }
    const Axial at = AxialOf(hex);
    region.cells.push_back({at.q - origin.q, at.r - origin.r, *values});
  }
  return region;
}

// Writes the cells and cuts each road across the region's edge on both sides, all in one step.
// Each cell has to be on the map and the map editable, which Paste and Clear test first, because
// IndexOf and Hex are used here without a test.
EditOutcome EditSession::Place(const std::vector<std::pair<HexPosition, HexValues>>& cells,
                               std::int64_t clipped) {
  const MapModel& model = checked_.model;
  const auto on_map = [&](HexPosition hex) {
    return hex.x >= 0 && hex.y >= 0 && hex.x < model.W && hex.y < model.H;
  };
  std::map<std::size_t, HexValues> inside;
  for (const auto& [hex, values] : cells) inside[model.IndexOf(hex)] = values;
  // The road bits of the hexes around the region, as they will be.
  std::map<std::size_t, std::int32_t> around;
  std::int64_t cut = 0;
  for (auto& [index, values] : inside) {
    const HexPosition hex = model.PositionOf(index);
    for (const Side side : kSides) {
      const HexPosition next = Neighbour(hex, side);
      const bool next_on_map = on_map(next);
      // Between two hexes of the region the road bits stay as given.
      if (next_on_map && inside.contains(model.IndexOf(next))) continue;
      // Both bits are read before they are cleared, and the road counts once whether one side or
      // both had it. Off the map there is only the region's own bit.
      bool road = (values[kRCField] & RoadBit(side)) != 0;
      values[kRCField] &= ~std::int32_t{RoadBit(side)};
      if (next_on_map) {
        const std::size_t k = model.IndexOf(next);
        // A hex outside may touch several of the region's hexes, so its RC is read once and loses
        // a bit for each; Change would take only the first of several changes.
        auto rc = around.find(k);
        if (rc == around.end()) rc = around.emplace(k, (*Hex(next))[kRCField]).first;
        const std::int32_t bit = RoadBit(Opposite(side));
        road = road || (rc->second & bit) != 0;
        rc->second &= ~bit;
      }
      if (road) ++cut;
    }
  }
  Step step;
  WrittenLines lines;
  for (const auto& [index, values] : inside) {
    FieldValues set;
    for (std::size_t i = 0; i < values.size(); ++i) set[i] = values[i];
    if (std::string why = Change(model.PositionOf(index), set, step, lines); !why.empty()) {
      return {true, false, std::move(why)};
    }
  }
  for (const auto& [index, rc] : around) {
    FieldValues set;
    set[kRCField] = rc;
    if (std::string why = Change(model.PositionOf(index), set, step, lines); !why.empty()) {
      return {true, false, std::move(why)};
    }
  }
  EditOutcome outcome = Make(std::move(step));
  outcome.cut = cut;
  outcome.clipped = clipped;
  return outcome;
}

EditOutcome EditSession::Paste(const HexRegion& region, HexPosition at) {
  if (std::string why = OnTheMap(at); !why.empty()) return {true, false, std::move(why)};
  if (region.cells.empty()) return {true, false, "nothing is copied: nothing pasted"};
  const MapModel& model = checked_.model;
  const std::vector<HexPosition> places = PlacesOf(region, at);
  std::vector<std::pair<HexPosition, HexValues>> cells;
  std::int64_t clipped = 0;
  for (std::size_t k = 0; k < places.size(); ++k) {
    const HexPosition hex = places[k];
    if (hex.x < 0 || hex.y < 0 || hex.x >= model.W || hex.y >= model.H) {
      // A hex off the map is left out and counted, and the rest is still pasted; roads from the
      // pasted part toward it are cut.
      ++clipped;
      continue;
    }
    cells.emplace_back(hex, region.cells[k].values);
  }
  EditOutcome outcome = Place(cells, clipped);
  if (outcome.refused) return outcome;
  outcome.message = Formatted("%zu %s pasted", cells.size(), cells.size() == 1 ? "hex" : "hexes") +
                    RegionNotes(outcome);
  return outcome;
}

EditOutcome EditSession::Clear(std::span<const HexPosition> hexes) {
  if (hexes.empty()) return {true, false, "no hex is selected: nothing changed"};
  // Each field's lowest value: tile 1, and 0 for the others.
  HexValues blank{};
  for (const FieldRange& range : kHexFieldRanges) {
    blank[static_cast<std::size_t>(range.field)] = range.lowest;
  }
  std::vector<std::pair<HexPosition, HexValues>> cells;
  for (const HexPosition hex : hexes) {
    if (std::string why = OnTheMap(hex); !why.empty()) return {true, false, std::move(why)};
    cells.emplace_back(hex, blank);
  }
  // The blank hexes bring no road bits, so the count comes from the hexes around them alone.
  EditOutcome outcome = Place(cells, 0);
  if (!outcome.refused && outcome.cut > 0) {
    outcome.message = Formatted("%" PRId64 " %s into the region cut on both sides", outcome.cut,
                                outcome.cut == 1 ? "road" : "roads");
  }
  return outcome;
}

EditOutcome EditSession::Move(std::span<const HexPosition> hexes, HexPosition at) {
  if (std::string why = OnTheMap(at); !why.empty()) return {true, false, std::move(why)};
  std::string why;
  // The copy has to come before Clear, which blanks the hexes. Old and new place may overlap,
  // because the paste then writes the copied values over the blanks.
  const HexRegion region = Copy(hexes, why);
  if (region.cells.empty()) return {true, false, why};
  // The gesture ties the two steps together, so that one Undo takes back both the paste and the
  // clearing.
  BeginGesture();
  EditOutcome cleared = Clear(hexes);
  EditOutcome outcome = cleared.refused ? cleared : Paste(region, at);
  EndGesture();
  if (!cleared.refused && outcome.refused && cleared.changed) Undo();
  if (!outcome.refused) {
    outcome.changed = outcome.changed || cleared.changed;
    outcome.cut += cleared.cut;
    // Hexes that fell off the map were cleared at their old place all the same: of 10 hexes with 3
    // clipped, 7 count as moved.
    const std::size_t moved = region.cells.size() - static_cast<std::size_t>(outcome.clipped);
    outcome.message =
        Formatted("%zu %s moved", moved, moved == 1 ? "hex" : "hexes") + RegionNotes(outcome);
  }
  return outcome;
}

// Puts back the eight values, not the old bytes: Change writes the line anew. This is a step of
// its own that can be undone, and other hexes keep their edits.
EditOutcome EditSession::Revert(HexPosition hex) {
  if (std::string why = OnTheMap(hex); !why.empty()) return {true, false, std::move(why)};
  const MapModel& model = checked_.model;
  const std::size_t k = model.IndexOf(hex);
  if (k >= opened_hex_lines_.size()) {
    return {true, false, "the hexes of the map as opened could not be read: nothing changed"};
  }
  const HexValues opened =
      ValuesOf(opened_lines_[static_cast<std::size_t>(opened_hex_lines_[k] - 1)]);
  FieldValues set;
  for (std::size_t i = 0; i < opened.size(); ++i) set[i] = opened[i];
  return Rewrite(std::span(&hex, 1), set);
}

EditOutcome EditSession::Road(HexPosition from, HexPosition to, bool on) {
  for (const HexPosition hex : {from, to}) {
    if (std::string why = OnTheMap(hex); !why.empty()) return {true, false, std::move(why)};
  }
  const auto side = std::find_if(kSides.begin(), kSides.end(),
                                 [&](Side candidate) { return Neighbour(from, candidate) == to; });
  if (side == kSides.end()) {
    return {true, false,
            Formatted("hexes %s and %s are no neighbours: a road joins neighbouring hexes; "
                      "nothing changed",
                      HexName(from).c_str(), HexName(to).c_str())};
  }
  Step step;
  WrittenLines lines;
  // A road is one bit in each of the two hexes, so both are written in one step, each toward the
  // other.
  for (const auto& [hex, toward] : {std::pair(from, *side), std::pair(to, Opposite(*side))}) {
    const std::int32_t RC = (*Hex(hex))[static_cast<std::size_t>(HexField::kRC)];
    const std::uint8_t bit = RoadBit(toward);
    FieldValues values;
    // The other sides keep their bits. For a bit of 16, an RC of 1 becomes 17 when the road goes
    // on, and 17 becomes 1 when it goes off.
    values[static_cast<std::size_t>(HexField::kRC)] = on ? RC | bit : RC & ~std::int32_t{bit};
    if (std::string why = Change(hex, values, step, lines); !why.empty()) {
      return {true, false, std::move(why)};
    }
  }
  return Make(std::move(step));
}

const std::vector<Fixed>& EditSession::Fixes() const {
  // Worked out at the first call and kept until Recheck drops it, which also ends the life of the
  // returned reference.
  if (!fixes_) fixes_ = FixesOneByOne(text_);
  return *fixes_;
}

EditOutcome EditSession::Replace(const FixedText& fixed) {
  if (!fixed.refused.empty()) return {true, false, fixed.refused};
  // An unchanged text makes no step, so the redo list is kept.
  if (fixed.bytes == text_) return {};
  Step step;
  step.whole = true;
  step.lines_before = lines_;
  step.lines_after = SplitLines(fixed.bytes);
  return Make(std::move(step));
}

EditOutcome EditSession::Fix(std::size_t index) {
  const std::vector<Fixed>& fixes = Fixes();
  if (index >= fixes.size()) {
    return {true, false,
            Formatted("there is no fix %zu: %zu can be made now", index, fixes.size())};
  }
  return Replace(FixOne(text_, fixes[index]));
}

EditOutcome EditSession::FixAll() {
  const FixedText fixed = FixEvkMapText(text_, {});
  EditOutcome outcome = Replace(fixed);
  if (outcome.refused) return outcome;
  std::string message = outcome.changed ? Formatted("%zu %s made", fixed.fixes.size(),
                                                    fixed.fixes.size() == 1 ? "fix" : "fixes")
                                        : std::string("nothing to fix");
  if (!fixed.withheld.empty()) {
    message += Formatted("; %zu not made (%s)", fixed.withheld.size(),
                         fixed.withheld.front().what.c_str());
  }
  if (fixed.errors_left > 0) {
    message += Formatted("; %" PRId64 " %s left, which fix could not mend", fixed.errors_left,
                         fixed.errors_left == 1 ? "error" : "errors");
  }
  outcome.message = std::move(message);
  return outcome;
}

std::string EditSession::Lines(std::size_t from, std::size_t count) const {
  std::string text;
  if (from < 1) return text;
  for (std::size_t k = from - 1; k < lines_.size() && k < from - 1 + count; ++k) text += lines_[k];
  return text;
}

EditOutcome EditSession::SetLines(std::size_t from, std::size_t count, std::string_view text) {
  if (from < 1 || from > lines_.size() + 1) {
    return {true, false,
            Formatted("there is no line %zu: the text has %zu lines", from, lines_.size())};
  }
  const std::size_t at = from - 1;
  // A count that runs past the end is cut: from 9 with count 5 in a text of 10 lines takes 2.
  count = std::min(count, lines_.size() - at);
  Step step;
  step.splice = true;
  step.at = at;
  step.removed.assign(lines_.begin() + static_cast<std::ptrdiff_t>(at),
                      lines_.begin() + static_cast<std::ptrdiff_t>(at + count));
  // The last line replaced ended the file without a line feed: so does the
  // text put in its place.
  const bool open_end = at + count == lines_.size() && count > 0 && !lines_.back().empty() &&
                        lines_.back().back() != '\n';
  if (!text.empty()) {
    std::size_t pos = 0;
    while (pos <= text.size()) {
      const std::size_t feed = text.find('\n', pos);
      const std::size_t end = feed == std::string_view::npos ? text.size() : feed;
      step.inserted.emplace_back(text.substr(pos, end - pos));
      step.inserted.back() += '\n';
      if (feed == std::string_view::npos) break;
      pos = feed + 1;
      if (pos == text.size()) break;  // a text that ends in a line feed: no line after it
    }
    if (open_end) step.inserted.back().pop_back();
  }
  // A line put in after a last line without its line feed gives it one.
  if (count == 0 && at == lines_.size() && at > 0 && lines_.back().back() != '\n' &&
      !step.inserted.empty()) {
    // The old last line has to be part of the splice, or Undo could not give it back without its
    // line feed. Adding c after the lines a and b, with b open, removes b at index 1 and inserts b
    // and c, each with a line feed.
    step.at = at - 1;
    step.removed = {lines_.back()};
    step.inserted.insert(step.inserted.begin(), lines_.back() + "\n");
  }
  if (step.removed == step.inserted) return {};
  return Make(std::move(step));
}

std::vector<EditSession::PlaceChoice> EditSession::Places(std::int64_t line) const {
  std::vector<PlaceChoice> choices;
  for (const ShiftPlaces& ranked : checked_.shift_places) {
    if (ranked.line != line) continue;
    for (const ShiftPlace& place : ranked.places) {
      if (place.remove) {
        choices.push_back(
            {place.line, Formatted("take out line %" PRId64, place.line), place.evidence});
        continue;
      }
      // A place to put a line in gives two choices, one to take a line out gives one, and Choose
      // counts through this list: with a removal first and then an insertion, k 2 is the blank
      // line.
      choices.push_back({place.line,
                         Formatted("put in a copy of line %" PRId64 " before line %" PRId64,
                                   place.line - 1, place.line),
                         place.evidence});
      choices.push_back(
          {place.line,
           Formatted("put in a blank hex line to paint before line %" PRId64, place.line),
           place.evidence});
    }
  }
  return choices;
}

EditOutcome EditSession::Choose(std::int64_t line, std::size_t k) {
  // The list is made anew from the current findings, so `k` has to come from a call of Places
  // since the last change.
  const std::vector<PlaceChoice> choices = Places(line);
  if (k >= choices.size()) {
    return {true, false,
            Formatted("there is no place %zu for the finding on line %" PRId64 ": it has %zu", k,
                      line, choices.size())};
  }
  const PlaceChoice& choice = choices[k];
  const auto at = static_cast<std::size_t>(choice.line);
  // The choice is told by the opening words of the text that Places writes, so that wording and
  // these tests have to change together.
  if (choice.what.starts_with("take out")) return SetLines(at, 1, "");
  // The line before it, or a blank hex line, as evkin writes it.
  std::string put;
  if (choice.what.starts_with("put in a copy") && at >= 2 && at - 2 < lines_.size()) {
    put = lines_[at - 2];
  } else {
    put = evk::EvkHexLine(0, {}, 0);
  }
  if (!put.empty() && put.back() == '\n') put.pop_back();
  return SetLines(at, 0, put);
}

namespace {

// Lines `at` on: `from` made `to`.
void Splice(std::vector<std::string>& lines, std::size_t at, const std::vector<std::string>& from,
            const std::vector<std::string>& to) {
  // Only the length of `from` is used. The lines there have to equal it, which holds as long as
  // steps are undone and redone in order.
  const auto first = lines.begin() + static_cast<std::ptrdiff_t>(at);
  lines.erase(first, first + static_cast<std::ptrdiff_t>(from.size()));
  // begin() is asked again because erase made `first` invalid.
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), to.begin(), to.end());
}

}  // namespace

EditOutcome EditSession::Make(Step step) {
  if (!step.whole && !step.splice && step.changes.empty()) return {};
  if (step.splice) {
    Splice(lines_, step.at, step.removed, step.inserted);
  } else if (step.whole) {
    lines_ = step.lines_after;
  } else {
    for (const LineChange& change : step.changes) lines_[change.line] = change.after;
  }
  // The first step of a gesture stands alone, and the later ones are tied to it. This is worked
  // out before gesture_made_ turns true, or the first would be tied to the step before the
  // gesture.
  step.with_previous = gesture_depth_ > 0 && gesture_made_ && !done_.empty();
  if (gesture_depth_ > 0) gesture_made_ = true;
  done_.push_back(std::move(step));
  // Undone steps refer to the lines as they were before this one, so they can no longer be
  // applied.
  undone_.clear();
  Recheck();
  return {false, true, {}};
}

void EditSession::BeginGesture() {
  // Gestures may nest: only the outermost starts anew, so a Move within an open gesture joins it.
  if (gesture_depth_++ == 0) gesture_made_ = false;
}

void EditSession::EndGesture() {
  // An end with no gesture open does nothing, as when Undo or Redo has closed it already.
  if (gesture_depth_ > 0) --gesture_depth_;
}

std::size_t EditSession::steps_to_undo() const {
  // A gesture of three steps has one that is not tied to the step before, so it counts as 1.
  return static_cast<std::size_t>(std::count_if(
      done_.begin(), done_.end(), [](const Step& step) { return !step.with_previous; }));
}

std::size_t EditSession::steps_to_redo() const {
  return static_cast<std::size_t>(std::count_if(
      undone_.begin(), undone_.end(), [](const Step& step) { return !step.with_previous; }));
}

bool EditSession::Undo() {
  // An undo ends any gesture open (one whose end never came, say): what
  // follows is a step of its own.
  gesture_depth_ = 0;
  gesture_made_ = false;
  if (done_.empty()) return false;
  bool more = true;
  while (more && !done_.empty()) {
    // Read before UndoOne moves the step away. With B and C tied to A, one call takes back C, B
    // and A, and stops there.
    more = done_.back().with_previous;
    UndoOne();
  }
  Recheck();
  return true;
}

void EditSession::UndoOne() {
  const Step& step = done_.back();
  if (step.splice) {
    // The same splice with its sides swapped: `inserted` is what stands there now.
    Splice(lines_, step.at, step.inserted, step.removed);
  } else if (step.whole) {
    lines_ = step.lines_before;
  } else {
    for (auto change = step.changes.rbegin(); change != step.changes.rend(); ++change) {
      lines_[change->line] = change->before;
    }
  }
  undone_.push_back(std::move(done_.back()));
  done_.pop_back();
}

bool EditSession::Redo() {
  gesture_depth_ = 0;
  gesture_made_ = false;
  if (undone_.empty()) return false;
  do {
    // After C, B and A were undone, A is on top: it is made again first, and B and C follow
    // because they are tied to it.
    RedoOne();
  } while (!undone_.empty() && undone_.back().with_previous);
  Recheck();
  return true;
}

// Applies the step as Make does, but keeps the rest of `undone_` and leaves Recheck to Redo, which
// runs it once at the end.
void EditSession::RedoOne() {
  const Step& step = undone_.back();
  if (step.splice) {
    Splice(lines_, step.at, step.removed, step.inserted);
  } else if (step.whole) {
    lines_ = step.lines_after;
  } else {
    for (const LineChange& change : step.changes) lines_[change.line] = change.after;
  }
  done_.push_back(std::move(undone_.back()));
  undone_.pop_back();
}

}  // namespace evkmap
