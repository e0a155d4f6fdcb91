/*
 * Holds the text of one map document and answers a language client's requests about it as JSON.
 * Check runs the checks over the text and keeps their result, the terrain table and an index of
 * line starts; diagnostics, code actions, hovers, symbols and formatting are then built from
 * these. Edit marks them as out of date, so Check has to run again before the answers match the
 * changed text. Findings and hexes carry line numbers counted from 1, which are turned into byte
 * offsets by the index and then into protocol positions by RangeOf.
 */
#include "evkmap/lsp/map_document.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstring>
#include <utility>

#include "evkmap/edit/edit_session.h"
#include "evkmap/model/terrain_names.h"
#include "evkmap/picture/picture.h"
#include "formats/evk_map_file.h"
#include "formats/text_format.h"

namespace evkmap::lsp {
namespace {

using evk::Formatted;

// One row of the manual: a rule's name as RuleOf gives it, and its description. The table is
// constexpr, so both views have to refer to static storage.
struct ManualEntry {
  std::string_view name;
  std::string_view text;
};
constexpr ManualEntry kManual[] = {
#include "evkmap/lsp/check_manual.inc"
};

// The protocol's DiagnosticSeverity.
int SeverityCode(Severity severity) {
  // Notes leave the switch and share the return below with any value outside the enumerators.
  switch (severity) {
    case Severity::kError:
      return 1;
    case Severity::kWarning:
      return 2;
    case Severity::kNote:
      break;
  }
  return 3;  // Information
}

// The protocol's SymbolKind Array, for a row of hexes.
constexpr int kArraySymbol = 18;

// The longest line evkout reads as one, before its line end.
constexpr std::size_t kLongestLine = 253;

// Tells whether the client asked for this kind of action; an empty list asks for all kinds. A
// wanted kind also covers its dotted subkinds: "source" covers "source.fixAll", but "sour" does
// not, because the next character must be a dot.
bool KindWanted(std::string_view kind, const std::vector<std::string>& only) {
  if (only.empty()) return true;
  return std::any_of(only.begin(), only.end(), [&](const std::string& wanted) {
    return kind == wanted ||
           (kind.size() > wanted.size() && kind.starts_with(wanted) && kind[wanted.size()] == '.');
  });
}

// The numbers of a hex line, each as an optional sign and digits between
// blanks, the eight values first, or none when it holds anything else or
// a number beyond the eighth that is not 0, as evkin writes.
std::optional<HexValues> NumbersOf(std::string_view line) {
  if (line.size() > kLongestLine) return std::nullopt;
  // Starts as zeros, so a line with five to seven numbers gives 0 for the values it leaves out.
  HexValues values{};
  std::size_t count = 0;
  std::size_t at = 0;
  while (at < line.size()) {
    if (line[at] == ' ' || line[at] == '\t') {
      ++at;
      continue;
    }
    const std::size_t start = at;
    if (line[at] == '+' || line[at] == '-') ++at;
    const std::size_t digits = at;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at;
    // A number of more digits is out of every field's range.
    constexpr std::size_t kMostDigits = 6;
    // Refuses a sign without digits, a number of seven or more digits and a number that runs into
    // another character, such as "12a". Six digits reach 999999 at most, so the sum below fits in
    // 32 bits.
    if (at == digits || at - digits > kMostDigits ||
        (at < line.size() && line[at] != ' ' && line[at] != '\t')) {
      return std::nullopt;
    }
    std::int32_t value = 0;
    for (std::size_t i = digits; i < at; ++i) value = 10 * value + (line[i] - '0');
    if (line[start] == '-') value = -value;
    if (count < values.size()) {
      values[count] = value;
    } else if (value != 0) {
      return std::nullopt;  // evkin writes zeros there
    }
    ++count;
  }
  constexpr std::size_t kRead = 5;  // the numbers evkout reads
  if (count < kRead) return std::nullopt;
  return values;
}

// The line evkin writes for these values, without its line end.
std::string EvkinLine(const HexValues& values) {
  const auto at = [&](HexField field) { return values[static_cast<std::size_t>(field)]; };
  // The casts to 16 bits here and to 8 bits for RC can change a value: 40000 becomes -25536, and
  // an RC of 300 becomes 44. Formatting reads the written line back to notice this.
  const auto slot = [&](HexField field) { return static_cast<std::int16_t>(at(field)); };
  const evk::TileAttributes terrain = {slot(HexField::kTT1), slot(HexField::kTT2),
                                       slot(HexField::kTT3), slot(HexField::kPL),
                                       slot(HexField::kE2),  slot(HexField::kE3)};
  std::string line =
      evk::EvkHexLine(at(HexField::kBmp), terrain, static_cast<std::uint8_t>(at(HexField::kRC)));
  // The line end is cut off because Formatting replaces a line's content alone and leaves the
  // file's own line end in place.
  if (line.ends_with(evk::kEvkLineEnd)) line.resize(line.size() - evk::kEvkLineEnd.size());
  return line;
}

}  // namespace

// Finds the description by the rule's name, and gives an empty view for a rule that the manual
// does not list.
std::string_view ManualDescription(Check check) {
  const std::string_view name = RuleOf(check).name;
  for (const ManualEntry& entry : kManual) {
    if (entry.name == name) return entry.text;
  }
  return {};
}

MapDocument::MapDocument(std::string uri, std::int64_t version, std::string text)
    : uri_(std::move(uri)), version_(version), document_(std::move(text)) {}

// Hands out the text for changing and drops what was derived from it. The marking happens at this
// call, not at the change itself, so a reference kept past the next Check must not be used for
// more edits; call Edit again instead.
TextDocument& MapDocument::Edit() {
  checked_ = false;
  plan_.reset();
  return document_;
}

void MapDocument::Check(const std::optional<TileTerrain>& terrain, const std::string& not_checked) {
  const std::string& text = document_.text();
  terrain_ = terrain;
  not_checked_ = not_checked;
  CheckOptions options;
  // Points at the member, not at the parameter, so the table the checks use is the same one
  // HexText reads later.
  if (terrain_) options.terrain = &*terrain_;
  result_ = CheckBytes(MapSource::kEvkMapFile,
                       std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                       options);
  // Without a terrain table, the reason is listed among the skipped checks, unless it is empty.
  if (!terrain_ && !not_checked.empty()) result_.skipped.push_back(not_checked);
  // Entry i is the offset at which line i + 1 starts; the first line starts at 0 even in an empty
  // text. For "a\nb\n" the index is 0 and 2.
  file_line_starts_.assign(1, 0);
  for (const char* at = text.data(); at < text.data() + text.size();) {
    const void* feed =
        std::memchr(at, '\n', static_cast<std::size_t>(text.data() + text.size() - at));
    if (feed == nullptr) break;
    at = static_cast<const char*>(feed) + 1;
    const auto start = static_cast<std::size_t>(at - text.data());
    // A line feed at the very end of the text starts no further line.
    if (start < text.size()) file_line_starts_.push_back(start);
  }
  plan_.reset();
  checked_ = true;
}

// Gives the offset where a line, counted from 1, starts. A line past the last gives the size of
// the text, so the start of line + 1 also serves as the end of the last line. The index dates from
// the last Check, so its offsets are capped at the present size in case the text has become
// shorter.
std::size_t MapDocument::FileLineStart(std::int64_t line) const {
  const std::size_t size = document_.text().size();
  if (line <= 1) return 0;
  const auto index = static_cast<std::size_t>(line - 1);
  return index < file_line_starts_.size() ? std::min(file_line_starts_[index], size) : size;
}

// The end of a line's content, before its LF or CR LF. A carriage return is cut off only together
// with a line feed, and the tests against start keep an empty line from reaching back into the
// line before it.
std::size_t MapDocument::FileLineEnd(std::int64_t line) const {
  const std::string& text = document_.text();
  const std::size_t start = FileLineStart(line);
  std::size_t end = FileLineStart(line + 1);
  if (end > start && text[end - 1] == '\n') {
    --end;
    if (end > start && text[end - 1] == '\r') --end;
  }
  return end;
}

std::int64_t MapDocument::FileLineAt(std::size_t offset) const {
  const auto after = std::upper_bound(file_line_starts_.begin(), file_line_starts_.end(), offset);
  return after - file_line_starts_.begin();
}

// Turns a finding's line and columns into byte offsets. Columns count bytes from 1 and the end
// column is exclusive: on a line starting at offset 100, columns 3 to 5 give 102 to 104. Without a
// column the span is the whole line, without a later end column it runs to the line's end, and
// without a line it is the default one.
MapDocument::Span MapDocument::SpanOf(const Finding& finding) const {
  if (finding.line <= 0) return {};
  const std::size_t start = FileLineStart(finding.line);
  const std::size_t end = FileLineEnd(finding.line);
  const std::size_t size = document_.text().size();
  const auto column = [&](int number) {
    return std::min(start + static_cast<std::size_t>(number - 1), size);
  };
  Span span{finding.column > 0 ? column(finding.column) : start, 0};
  // The maximum keeps the span from running backwards when the column lies past the end of the
  // line.
  span.to = finding.column > 0 && finding.end_column > finding.column ? column(finding.end_column)
                                                                      : std::max(end, span.from);
  return span;
}

// The offsets count bytes, while a protocol position counts characters in the units of the
// encoding, so the document has to do the conversion.
Json MapDocument::RangeOf(std::size_t from, std::size_t to, PositionEncoding encoding) const {
  const Position start = document_.PositionOf(from, encoding);
  const Position end = document_.PositionOf(to, encoding);
  return {{"start", {{"line", start.line}, {"character", start.character}}},
          {"end", {{"line", end.line}, {"character", end.character}}}};
}

Json MapDocument::DiagnosticOf(const Finding& finding, PositionEncoding encoding) const {
  const Span span = SpanOf(finding);
  Json diagnostic = {{"range", RangeOf(span.from, span.to, encoding)},
                     {"severity", SeverityCode(finding.severity)},
                     {"code", RuleOf(finding.check).name},
                     {"source", "evkmap"},
                     {"message", finding.message}};
  if (finding.cause_line > 0) {
    // The cause is the finding at that place with findings folded under it.
    const auto cause =
        std::find_if(result_.findings.begin(), result_.findings.end(), [&](const Finding& f) {
          return f.line == finding.cause_line && f.column == finding.cause_column && f.folded > 0;
        });
    // If no finding with folded ones is at that place, a bare line and column still give the
    // client somewhere to point, with a general message.
    Finding place;
    place.line = finding.cause_line;
    place.column = finding.cause_column;
    const Span at = SpanOf(cause != result_.findings.end() ? *cause : place);
    diagnostic["relatedInformation"] =
        Json::array({{{"location", {{"uri", uri_}, {"range", RangeOf(at.from, at.to, encoding)}}},
                      {"message", cause != result_.findings.end()
                                      ? "follows from: " + cause->message + " [" +
                                            std::string(RuleOf(cause->check).name) + "]"
                                      : std::string("follows from the finding here")}}});
  }
  // Present even when the manual has no entry for the rule; the description is then empty.
  diagnostic["data"] = {{"description", ManualDescription(finding.check)}};
  return diagnostic;
}

Json MapDocument::Diagnostics(PositionEncoding encoding) const {
  Json diagnostics = Json::array();
  for (const Finding& finding : result_.findings) {
    diagnostics.push_back(DiagnosticOf(finding, encoding));
  }
  return diagnostics;
}

// Makes the plan at the first request and keeps it until Edit or Check drops it, so a reference
// from here must not be held across either call. The plan comes from the present text, not from
// the result of the last Check.
const FixPlan& MapDocument::Plan() const {
  if (!plan_) plan_ = PlanFixesOf(document_.text());
  return *plan_;
}

Json MapDocument::EditOf(const std::vector<LineReplacement>& replacements,
                         PositionEncoding encoding, bool versioned) const {
  Json edits = Json::array();
  for (const LineReplacement& replacement : replacements) {
    const std::size_t from = FileLineStart(replacement.start_line);
    const std::size_t to = replacement.end_line >= replacement.start_line
                               ? FileLineStart(replacement.end_line + 1)
                               : from;
    edits.push_back({{"range", RangeOf(from, to, encoding)}, {"newText", replacement.text}});
  }
  // The versioned form names the document version the edits were made for, which lets a client
  // refuse them once its text has moved on. The plain form has no place for a version.
  if (versioned) {
    return {
        {"documentChanges", Json::array({{{"textDocument", {{"uri", uri_}, {"version", version_}}},
                                          {"edits", std::move(edits)}}})}};
  }
  return {{"changes", {{uri_, std::move(edits)}}}};
}

Json MapDocument::CodeActions(std::size_t from, std::size_t to,
                              const std::vector<std::string>& only, PositionEncoding encoding,
                              bool versioned) const {
  Json actions = Json::array();
  const FixPlan& plan = Plan();
  if (plan.replacements().empty()) return actions;
  if (KindWanted("quickfix", only)) {
    // One action per repair, with every finding in the range it answers.
    struct Action {
      FixPlan::Repair repair;
      Json diagnostics = Json::array();
    };
    std::vector<Action> found;
    for (const Finding& finding : result_.findings) {
      const Span span = SpanOf(finding);
      // Both ends count as inside, so a bare cursor, where from equals to, still gets the repair
      // when it stands right at the end of a finding.
      if (span.from > to || span.to < from) continue;
      for (FixPlan::Repair& repair : plan.RepairsFor(finding.check, finding.line)) {
        auto same = std::find_if(found.begin(), found.end(), [&](const Action& action) {
          return action.repair.fix == repair.fix;
        });
        if (same == found.end()) {
          found.push_back({std::move(repair)});
          // push_back may have moved the elements, which makes the earlier iterator invalid, so it
          // is taken anew.
          same = found.end() - 1;
        }
        same->diagnostics.push_back(DiagnosticOf(finding, encoding));
      }
    }
    for (Action& action : found) {
      actions.push_back({{"title", "evkmap fix: " + action.repair.fix.what},
                         {"kind", "quickfix"},
                         {"diagnostics", std::move(action.diagnostics)},
                         {"isPreferred", found.size() == 1},
                         {"edit", EditOf(action.repair.replacements, encoding, versioned)}});
    }
  }
  // This action takes every replacement of the plan, whatever range was asked about.
  if (KindWanted("source.fixAll", only)) {
    actions.push_back({{"title", "Fix all certain"},
                       {"kind", "source.fixAll"},
                       {"edit", EditOf(plan.replacements(), encoding, versioned)}});
  }
  return actions;
}

// Describes one hex in plain text: its position, the numbers on its line, terrain, tile and roads,
// ending with a line feed. The index must be a valid one into the model's hexes, and line the file
// line that hex was read from.
std::string MapDocument::HexText(std::size_t index, std::int64_t line) const {
  const MapModel& model = result_.model;
  const HexPosition at = model.PositionOf(index);
  const MapHex& hex = model.hexes[index];
  const std::string& text = document_.text();
  // These numbers are taken from the text of the line, while terrain, tile and RC bits further
  // down come from the model.
  const HexValues values = HexLineValues(
      std::string_view(text).substr(FileLineStart(line), FileLineEnd(line) - FileLineStart(line)));
  std::string out = Formatted("hex (%d, %d), line %" PRId64 "\n", at.x, at.y, line);
  const char* separator = "";
  for (const FieldRange& range : kHexFieldRanges) {
    out += separator;
    separator = "  ";
    out += range.name;
    out += ' ';
    out += std::to_string(values[static_cast<std::size_t>(range.field)]);
  }
  out += '\n';
  const Terrain terrain = TerrainOf(hex.terrain);
  out += "terrain: ";
  out += StyleOf(terrain).name;
  if (hex.terrain) out += Formatted(" (tile map value %u)", unsigned{*hex.terrain});
  out += '\n';
  // The tile number is one below the bmp number when the bmp names a tile: tile 11 with bmp 12
  // prints just "tile: 11". For any other pair the bmp is shown as well.
  out += hex.tile + 1 == hex.bmp ? Formatted("tile: %u", unsigned{hex.tile})
                                 : Formatted("tile: %u (bmp %u is no tile of the game)",
                                             unsigned{hex.tile}, unsigned{hex.bmp});
  const std::int32_t bmp = values[static_cast<std::size_t>(HexField::kBmp)];
  if (!terrain_) {
    // The order of these tests matters: the range of bmp is checked before it is used as an index
    // into set, and table is read only for an entry that is set.
    out += "; no mapset.txt to give its entry";
  } else if (bmp < 0 || bmp >= static_cast<std::int32_t>(evk::kTileAttributeEntries) ||
             !terrain_->set[static_cast<std::size_t>(bmp)]) {
    out += Formatted("; no entry line of mapset.txt sets bmp %d: evkin gives it all-zero terrain",
                     bmp);
  } else {
    const evk::TileAttributes& entry = terrain_->table[static_cast<std::size_t>(bmp)];
    out += Formatted("; mapset.txt entry of bmp %d: TT1 %d  TT2 %d  TT3 %d  PL %d  E2 %d  E3 %d",
                     bmp, entry.TT1, entry.TT2, entry.TT3, entry.PL, entry.E2, entry.E3);
  }
  out += "\nroads: ";
  separator = "";
  for (const Side side : kSides) {
    const Road road = RoadAcross(model, at.x, at.y, side);
    if (road == Road::kNone) continue;
    out += separator;
    separator = ", ";
    out += SideName(side);
    if (road == Road::kOffMap) out += " (off the map)";
    if (road == Road::kOneWay) out += " (no road back)";
  }
  // separator is reset before the loop and changes with the first road written, so an empty one
  // here means that no side has a road.
  if (*separator == '\0') out += "none";
  if ((hex.RC & kNotRoadBits) != 0) {
    out += Formatted("; RC bits 0x%02x are no road direction",
                     static_cast<unsigned>(hex.RC & kNotRoadBits));
  }
  out += '\n';
  return out;
}

Json MapDocument::Hover(std::size_t offset, PositionEncoding encoding) const {
  const std::int64_t line = FileLineAt(offset);
  std::string value;
  const std::vector<int>& lines = result_.model.hex_lines;
  // hex_lines runs in step with the model's hexes and has to be in ascending order for this
  // search. The place found in it is therefore the hex's index; where several hexes share a line,
  // it is the first of them.
  const auto hex = std::lower_bound(lines.begin(), lines.end(), line);
  if (hex != lines.end() && *hex == line && result_.model.W > 0) {
    value = HexText(static_cast<std::size_t>(hex - lines.begin()), line);
  }
  for (const Finding& finding : result_.findings) {
    if (finding.line != line) continue;
    // The text so far ends with a line feed, so one more leaves a blank line between the parts.
    if (!value.empty()) value += '\n';
    value += SeverityName(finding.severity);
    value += ": ";
    value += finding.message;
    value += " [";
    value += RuleOf(finding.check).name;
    value += "]\n";
    value += RuleOf(finding.check).name;
    value += ": ";
    value += ManualDescription(finding.check);
    value += '\n';
  }
  // A null result tells the client that there is nothing to show. Otherwise the last character is
  // a line feed, as each part ends with one, and it is dropped below.
  if (value.empty()) return nullptr;
  value.pop_back();
  return {{"contents", {{"kind", "plaintext"}, {"value", std::move(value)}}},
          {"range", RangeOf(FileLineStart(line), FileLineEnd(line), encoding)}};
}

// Lists each row of the map as one symbol. The hexes are stored row by row, so a row is W entries
// of hex_lines in a run, and the last may be cut short: 10 hexes with W at 4 give the entries 0 to
// 3, 4 to 7 and 8 to 9.
Json MapDocument::Symbols(PositionEncoding encoding, bool hierarchical) const {
  Json symbols = Json::array();
  const MapModel& model = result_.model;
  // Without a width there are no rows, and a step of 0 would keep the loop below from ending.
  if (model.W <= 0) return symbols;
  const auto W = static_cast<std::size_t>(model.W);
  const std::vector<int>& lines = model.hex_lines;
  for (std::size_t first = 0; first < lines.size(); first += W) {
    const std::size_t last = std::min(first + W, lines.size()) - 1;
    const HexPosition from = model.PositionOf(first);
    const HexPosition to = model.PositionOf(last);
    const Json range = RangeOf(FileLineStart(lines[first]), FileLineEnd(lines[last]), encoding);
    const std::string name = Formatted("Row %d", from.y);
    // A client that knows nested symbols gets a detail text and a selection range, which must lie
    // inside the full range; the row's first line does. Other clients get the flat form, with the
    // document's address in its location.
    if (hierarchical) {
      symbols.push_back({{"name", name},
                         {"detail", Formatted("hexes (%d, %d) to (%d, %d), lines %d to %d", from.x,
                                              from.y, to.x, to.y, lines[first], lines[last])},
                         {"kind", kArraySymbol},
                         {"range", range},
                         {"selectionRange", RangeOf(FileLineStart(lines[first]),
                                                    FileLineEnd(lines[first]), encoding)}});
    } else {
      symbols.push_back({{"name", name},
                         {"kind", kArraySymbol},
                         {"location", {{"uri", uri_}, {"range", range}}}});
    }
  }
  return symbols;
}

// Gives one edit for each hex line that evkin would write differently. Lines that do not read as
// plain numbers are left alone. The edits cannot overlap, since a line is edited at most once and
// its line end stays outside the range.
Json MapDocument::Formatting(PositionEncoding encoding) const {
  Json edits = Json::array();
  const std::string& text = document_.text();
  const std::vector<int>& lines = result_.model.hex_lines;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // A line read as more than one hex is a long line, left as it is.
    if ((i > 0 && lines[i - 1] == lines[i]) || (i + 1 < lines.size() && lines[i + 1] == lines[i])) {
      continue;
    }
    const std::size_t start = FileLineStart(lines[i]);
    const std::size_t end = FileLineEnd(lines[i]);
    const std::string_view line = std::string_view(text).substr(start, end - start);
    const std::optional<HexValues> values = NumbersOf(line);
    if (!values) continue;
    std::string written = EvkinLine(*values);
    // A value that evkin's layout cannot hold as it is (beyond 16 bits, an
    // RC beyond 8) leaves the line as it is.
    if (written == line || NumbersOf(written) != values) continue;
    edits.push_back({{"range", RangeOf(start, end, encoding)}, {"newText", std::move(written)}});
  }
  return edits;
}

}  // namespace evkmap::lsp
