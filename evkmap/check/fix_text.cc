#include "evkmap/check/fix_text.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "evkmap/check/check.h"
#include "formats/byte_scan.h"
#include "formats/evk_map_file.h"
#include "formats/terrain_config.h"
#include "formats/text_format.h"

namespace evkmap {
namespace {

using evk::Formatted;

constexpr char kEndOfText = 26;
constexpr std::string_view kCrLf = "\r\n";

// Asked of each repair found, before it is made: whether to make it.
using MakeFix = std::function<bool(const Fixed&)>;

// Where evkout stops reading: the first byte 26 that no carriage return
// stands just before (the reader takes the byte after a carriage return into
// the line, whatever it is), or the end.
std::size_t EndOfText(std::string_view bytes) {
  // From `from` on, the reader takes each byte as it comes: a byte 26 ends
  // the text unless the carriage returns just before it, counted back to
  // `from`, are odd in number (the last of them takes it into the line).
  for (std::size_t from = 0;;) {
    const std::size_t at = bytes.find(kEndOfText, from);
    if (at == std::string_view::npos) return at;
    std::size_t returns = 0;
    while (at - returns > from && bytes[at - returns - 1] == '\r') ++returns;
    if (returns % 2 == 0) return at;
    from = at + 1;
  }
}

// One line of the text: what stands before its line end, and its line end
// (none for a last line without one).
struct Line {
  std::string text;
  std::string end;
};

// Whether a line is a comment, as the data line reader tells.
bool IsComment(std::string_view text) { return !text.empty() && text.front() == ';'; }

// Whether `text` holds a byte that `flags` flags in a word of eight
// (byte_scan's *Bits), looked at eight bytes at a time: nearly every line of
// a map holds none of the bytes the repairs look for.
template <typename Flags>
bool AnyByteFlagged(std::string_view text, Flags flags) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    if (flags(evk::byte_scan::WordAt(bytes + at)) != 0) return true;
  }
  std::array<std::uint8_t, 8> last{'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
  std::copy(bytes + at, bytes + text.size(), last.begin());
  return flags(evk::byte_scan::WordAt(last.data())) != 0;
}
// Whether `text` holds a byte below 32 or a DEL.
bool HasControlByte(std::string_view text) {
  return AnyByteFlagged(text, [](std::uint64_t word) {
    return evk::byte_scan::BelowBits(word, ' ') | evk::byte_scan::EqualBits(word, 127);
  });
}

// The numbers of a hex line, each with the blanks before it: field k is
// `spans[k]`, its number at its end.
struct Span {
  std::size_t start = 0;  // the blanks before the number
  std::size_t end = 0;    // after the number
};
std::vector<Span> FieldSpans(std::string_view text, std::size_t wanted) {
  std::vector<Span> spans;
  std::size_t pos = 0;
  while (spans.size() < wanted) {
    std::size_t at = pos;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    std::size_t end = at;
    if (end < text.size() && (text[end] == '-' || text[end] == '+')) ++end;
    const std::size_t digits = end;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end == digits || (end < text.size() && text[end] != ' ' && text[end] != '\t')) break;
    spans.push_back({pos, end});
    pos = end;
  }
  return spans;
}

// Sets field `field` of a hex line to `value`, in the width it had where the
// value fits ("%3d" as evkin writes it); false when the line does not hold
// that field as a plain number.
bool SetField(std::string& text, std::size_t field, std::int32_t value) {
  const std::vector<Span> spans = FieldSpans(text, field + 1);
  if (spans.size() <= field) return false;
  const Span span = spans[field];
  const std::string number = std::to_string(value);
  const std::size_t width = span.end - span.start;
  const std::size_t least = number.size() + (field > 0 ? 1 : 0);
  const std::string replaced = std::string(std::max(width, least) - number.size(), ' ') + number;
  text.replace(span.start, width, replaced);
  return true;
}

// The repairs of single bytes: the line ends, control bytes. They change no
// line count, so the lines keep their numbers.
std::vector<Line> MendBytes(std::string_view head, bool has_tail, const MakeFix& make,
                            std::vector<Fixed>& fixes) {
  std::vector<Line> lines;
  std::vector<std::size_t> to_end;  // the lines whose line end the line-end repair makes CR LF
  std::int64_t first_line_end = 0;
  std::size_t pos = 0;
  while (pos < head.size()) {
    const std::size_t feed = head.find('\n', pos);
    const bool ended = feed != std::string_view::npos;
    std::string_view text;
    if (!ended) {
      text = head.substr(pos);
      pos = head.size();
    } else {
      text = head.substr(pos, feed - pos);
      pos = feed + 1;
    }
    const auto number = static_cast<std::int64_t>(lines.size() + 1);
    Line line;
    // Every carriage return before the line feed goes; one is written.
    std::size_t returns = 0;
    while (returns < text.size() && text[text.size() - 1 - returns] == '\r') ++returns;
    text.remove_suffix(returns);
    line.end = std::string(returns, '\r') + (ended ? "\n" : "");
    const bool last_without_end = !ended && !has_tail && !text.empty();
    if ((ended && returns != 1) || last_without_end) {
      if (to_end.empty()) first_line_end = number;
      to_end.push_back(lines.size());
    } else if (!ended) {
      text = head.substr(head.size() - text.size() - returns);  // kept as it is
      line.end.clear();
    }
    // A carriage return within the line goes, as evkout drops it; other
    // control bytes become spaces, and tabs in data lines. Most lines hold
    // none of them: those are taken as they are.
    if (!HasControlByte(text)) {
      line.text.assign(text);
      lines.push_back(std::move(line));
      continue;
    }
    const bool data = !IsComment(text);
    const auto control = [&](unsigned char byte) {
      return (byte < ' ' && (byte != '\t' || data)) || byte == 127;
    };
    std::int64_t replaced = 0;
    std::int64_t removed = 0;
    for (const char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte == '\r') {
        ++removed;
      } else if (control(byte)) {
        ++replaced;
      }
    }
    bool replace = false;
    bool remove = false;
    if (replaced > 0) {
      Fixed fix{number, Check::kControlByte,
                Formatted("replaced %" PRId64 " %s by %s", replaced,
                          replaced == 1 ? "control byte or tab" : "control bytes or tabs",
                          replaced == 1 ? "a space" : "spaces")};
      replace = make(fix);
      if (replace) fixes.push_back(std::move(fix));
    }
    if (removed > 0) {
      Fixed fix{number, Check::kControlByte,
                Formatted("removed %" PRId64 " %s, which evkout drops", removed,
                          removed == 1 ? "carriage return" : "carriage returns")};
      remove = make(fix);
      if (remove) fixes.push_back(std::move(fix));
    }
    for (const char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte == '\r') {
        if (!remove) line.text += c;
      } else if (control(byte) && replace) {
        line.text += ' ';
      } else {
        line.text += c;
      }
    }
    lines.push_back(std::move(line));
  }
  if (!to_end.empty()) {
    const auto count = static_cast<std::int64_t>(to_end.size());
    Fixed fix{first_line_end, Check::kLineEnd,
              count == 1
                  ? std::string("made the line end CR LF")
                  : Formatted("made %" PRId64 " line ends CR LF, the first on this line", count)};
    if (make(fix)) {
      fixes.push_back(std::move(fix));
      for (const std::size_t k : to_end) lines[k].end = kCrLf;
    }
  }
  std::stable_sort(fixes.begin(), fixes.end(),
                   [](const Fixed& a, const Fixed& b) { return a.line < b.line; });
  return lines;
}

// A data line as a spreadsheet saves it, when every value in it is certain:
// numbers in quotes ("12"), with a fraction of zeros only (12.0), or parted
// by commas or semicolons. `check` is the check whose finding it answers: a
// quote where a number should start is hex-fields', the rest number-text's.
// `what` names the damage. None when nothing of that kind is in the line, or
// a value is not certain (12.5, 1e3, an empty cell).
struct Spreadsheet {
  std::string text;
  Check check = Check::kNumberText;
  std::string what;
};
std::optional<Spreadsheet> SpreadsheetLine(std::string_view text) {
  // Most lines hold none of what a spreadsheet puts in.
  const bool put_in = AnyByteFlagged(text, [](std::uint64_t word) {
    using evk::byte_scan::EqualBits;
    return EqualBits(word, ',') | EqualBits(word, ';') | EqualBits(word, '"') |
           EqualBits(word, '.');
  });
  if (!put_in) return std::nullopt;
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  const bool commas = text.find(',') != std::string_view::npos;
  const bool semicolons = text.find(';') != std::string_view::npos;
  if (commas && semicolons) return std::nullopt;
  const char separator = commas ? ',' : semicolons ? ';' : '\0';
  std::vector<std::string_view> cells;
  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && blank(text[pos])) ++pos;
    if (pos == text.size()) break;
    std::size_t end = pos;
    if (separator != '\0') {
      end = text.find(separator, pos);
      if (end == std::string_view::npos) end = text.size();
    } else {
      while (end < text.size() && !blank(text[end])) ++end;
    }
    std::string_view cell = text.substr(pos, end - pos);
    while (!cell.empty() && blank(cell.back())) cell.remove_suffix(1);
    cells.push_back(cell);
    pos = end;
    if (separator != '\0' && pos < text.size()) {
      ++pos;  // the separator; an empty cell after the last one is no cell
      if (text.substr(pos).find_first_not_of(" \t") == std::string_view::npos) break;
    }
  }
  if (cells.empty()) return std::nullopt;
  bool quoted = false;
  bool fraction = false;
  bool quote_first = false;  // the first damage is a quote where a number starts
  bool damage_seen = false;
  std::vector<std::int32_t> values;
  for (std::string_view cell : cells) {
    // After the first cell the separator is read as part of a number.
    if (!values.empty() && separator != '\0') damage_seen = true;
    if (cell.size() >= 2 && cell.front() == '"' && cell.back() == '"') {
      cell = cell.substr(1, cell.size() - 2);
      if (!damage_seen) quote_first = true;
      quoted = damage_seen = true;
    }
    std::size_t at = 0;
    const bool negative = at < cell.size() && cell[at] == '-';
    if (at < cell.size() && (cell[at] == '-' || cell[at] == '+')) ++at;
    const std::size_t digits = at;
    std::int64_t value = 0;
    while (at < cell.size() && cell[at] >= '0' && cell[at] <= '9' && at - digits < 10) {
      value = value * 10 + (cell[at] - '0');
      ++at;
    }
    if (at == digits || value > kHighestSigned16 + 1) return std::nullopt;
    if (at < cell.size() && cell[at] == '.') {
      const std::size_t zeros = ++at;
      while (at < cell.size() && cell[at] == '0') ++at;
      if (at == zeros) return std::nullopt;
      fraction = damage_seen = true;
    }
    if (at != cell.size()) return std::nullopt;
    values.push_back(static_cast<std::int32_t>(negative ? -value : value));
  }
  if (!quoted && !fraction && separator == '\0') return std::nullopt;
  Spreadsheet mended;
  if (separator == '\0' && cells.size() > 1) {
    // Numbers parted by blanks: each mended in its place, as wide as it
    // was, the rest of the line as it is.
    std::size_t from = 0;
    for (std::size_t k = 0; k < cells.size(); ++k) {
      const std::size_t at = text.find(cells[k], from);
      mended.text += text.substr(from, at - from);
      const std::string number = std::to_string(values[k]);
      mended.text += std::string(cells[k].size() - std::min(cells[k].size(), number.size()), ' ');
      mended.text += number;
      from = at + cells[k].size();
    }
    mended.text += text.substr(from);
  }
  mended.check = quote_first ? Check::kHexFields : Check::kNumberText;
  std::vector<std::string> kinds;
  if (quoted) kinds.emplace_back("quotes");
  if (fraction) kinds.emplace_back("fractions of zeros");
  if (commas) kinds.emplace_back("commas");
  if (semicolons) kinds.emplace_back("semicolons");
  std::string named;
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    named += (k == 0 ? "" : k + 1 == kinds.size() ? " and " : ", ") + kinds[k];
  }
  mended.what = "wrote the numbers as plain ones, without the spreadsheet's " + named;
  // A hex line of the eight fields (and evkin's 24 zeros) in evkin's
  // layout; any other line its numbers three wide, parted by a blank.
  const auto in16 = [&](std::size_t k) {
    return values[k] >= kLowestSigned16 && values[k] <= kHighestSigned16;
  };
  bool hex_line = (values.size() == 8 || values.size() == 32) && values[4] >= 0 && values[4] <= 255;
  for (std::size_t k = 0; k < values.size() && hex_line; ++k) {
    hex_line = in16(k) && (k < 8 || values[k] == 0);
  }
  if (!mended.text.empty()) return mended;
  if (hex_line) {
    const auto s16 = [&](std::size_t k) { return static_cast<std::int16_t>(values[k]); };
    std::string line = evk::EvkHexLine(values[0], {s16(1), s16(2), s16(3), s16(5), s16(6), s16(7)},
                                       static_cast<std::uint8_t>(values[4]));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    mended.text = std::move(line);
    return mended;
  }
  for (std::size_t k = 0; k < values.size(); ++k) {
    mended.text += Formatted(k == 0 ? (values.size() == 1 ? "%d" : "%3d") : " %3d", values[k]);
  }
  return mended;
}

// Makes the spreadsheet repairs of the data lines, those `make` agrees to.
void MendSpreadsheetLines(std::vector<Line>& lines, const MakeFix& make,
                          std::vector<Fixed>& fixes) {
  std::size_t data_lines = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    Line& line = lines[i];
    if (IsComment(line.text)) continue;
    // The first two data lines are W and H: one with no number is the
    // map size's finding.
    const bool size_line = data_lines++ < 2;
    if (line.text.empty()) continue;
    std::optional<Spreadsheet> mended = SpreadsheetLine(line.text);
    if (!mended) continue;
    if (size_line && mended->check == Check::kHexFields) mended->check = Check::kMapSize;
    Fixed fix{static_cast<std::int64_t>(i + 1), mended->check, std::move(mended->what)};
    if (!make(fix)) continue;
    line.text = std::move(mended->text);
    fixes.push_back(std::move(fix));
  }
}

std::string Join(const std::vector<Line>& lines) {
  std::string text;
  for (const Line& line : lines) {
    text += line.text;
    text += line.end;
  }
  return text;
}

// Makes the repairs of whole lines, numbered as in `lines`, and lists them.
// A repair withheld by the checks is listed in `withheld`, once, and not made.
// None when no repair was made: the lines are then copied nowhere.
std::optional<std::vector<Line>> ApplyRepairs(const std::vector<Line>& lines,
                                              const std::vector<LineRepair>& repairs,
                                              const MakeFix& make, std::vector<Fixed>& fixes,
                                              std::vector<Fixed>& withheld) {
  std::map<std::int64_t, std::vector<const LineRepair*>> at;
  for (const LineRepair& repair : repairs) {
    if (repair.line >= 1 && repair.line <= static_cast<std::int64_t>(lines.size()) + 1) {
      at[repair.line].push_back(&repair);
    }
  }
  std::vector<Line> fixed;
  bool changed = false;
  // The lines before line i, taken as they are, once the first repair there
  // is made.
  const auto change = [&](std::size_t i) {
    if (!changed) fixed.assign(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(i));
    changed = true;
  };
  for (std::size_t i = 0; i <= lines.size(); ++i) {
    const auto number = static_cast<std::int64_t>(i + 1);
    bool removed = false;
    std::optional<Line> replaced;
    if (const auto found = at.find(number); found != at.end()) {
      for (const LineRepair* repair : found->second) {
        Fixed fix{number, repair->check, repair->what};
        if (!repair->withheld.empty()) {
          Fixed why{number, repair->check, repair->withheld};
          if (std::find(withheld.begin(), withheld.end(), why) == withheld.end()) {
            withheld.push_back(std::move(why));
          }
          continue;
        }
        switch (repair->kind) {
          case LineRepair::Kind::kInsertCopy:
            if (repair->source < 1 || repair->source > static_cast<std::int64_t>(lines.size()) ||
                !make(fix)) {
              continue;
            }
            change(i);
            for (std::int64_t k = 0; k < repair->count; ++k) {
              fixed.push_back(
                  {lines[static_cast<std::size_t>(repair->source - 1)].text, std::string(kCrLf)});
            }
            break;
          case LineRepair::Kind::kRemove:
            if (i == lines.size() || !make(fix)) continue;
            removed = true;
            break;
          case LineRepair::Kind::kReplace:
            if (i == lines.size() || !make(fix)) continue;
            replaced = Line{repair->text, lines[i].end};
            break;
          case LineRepair::Kind::kSetField: {
            if (i == lines.size()) continue;
            Line line = replaced ? *replaced : lines[i];
            if (!SetField(line.text, static_cast<std::size_t>(repair->source),
                          static_cast<std::int32_t>(repair->count)) ||
                !make(fix)) {
              continue;
            }
            replaced = std::move(line);
            break;
          }
        }
        change(i);
        fixes.push_back(std::move(fix));
      }
    }
    if (i == lines.size()) break;
    if (removed || !changed) continue;
    fixed.push_back(replaced ? *replaced : lines[i]);
  }
  if (!changed) return std::nullopt;
  return fixed;
}

// The repairs that `make` agrees to, with the checks run again on the
// repaired text up to `rounds` times.
FixedText FixText(std::string_view bytes, const FixOptions& options, const std::string& folder,
                  const MakeFix& make, int rounds) {
  FixedText result;
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    result.refused =
        "the file is UTF-16 text, which evkout cannot read: save it as plain text; nothing "
        "fixed";
    result.bytes = std::string(bytes);
    return result;
  }
  // Nothing after a byte 26 is read by evkout, and nothing of it is changed.
  const std::size_t end_of_text = EndOfText(bytes);
  std::string_view head = bytes.substr(0, end_of_text);
  const std::string_view tail =
      end_of_text == std::string_view::npos ? std::string_view() : bytes.substr(end_of_text);
  if (head.starts_with("\xEF\xBB\xBF")) {
    Fixed fix{1, Check::kByteOrderMark, "removed the UTF-8 byte order mark"};
    if (make(fix)) {
      head.remove_prefix(3);
      result.fixes.push_back(std::move(fix));
    }
  }
  std::vector<Line> lines = MendBytes(head, !tail.empty(), make, result.fixes);
  MendSpreadsheetLines(lines, make, result.fixes);

  // The repairs of whole lines, found by the checks of the mended text. One
  // repair can show the next (a size line that agrees with the rows only
  // once a copied line is gone): the checks run again on the repaired text,
  // a few times at most, and a later repair is listed with its line in the
  // text repaired so far.
  std::vector<Fixed> line_fixes;
  CheckOptions check_options;
  check_options.repair_roads = options.roads;
  check_options.repair_terrain = options.terrain;
  check_options.mapset = options.mapset;
  check_options.folder = folder;
  check_options.look_beside = options.terrain || options.likely;  // the terrain weighs places too
  for (int round = 0; round < rounds; ++round) {
    // Before any repair is made, the lines put together are the text as it
    // is, byte for byte.
    std::string joined;
    std::string_view mended = bytes;
    if (round > 0 || !result.fixes.empty()) {
      joined = Join(lines) + std::string(tail);
      mended = joined;
    }
    const CheckResult checked =
        CheckBytes(MapSource::kEvkMapFile,
                   std::span(reinterpret_cast<const std::uint8_t*>(mended.data()), mended.size()),
                   check_options);
    if (options.terrain && !options.force && checked.mapset_misfit) {
      result = FixedText{};
      result.bytes = std::string(bytes);
      result.refused_check = Check::kMapsetFit;
      result.refused =
          "mapset.txt does not fit this map (most hexes differ from their tile's entry): "
          "--terrain-from-tiles would rewrite them from it; give --force to do it; nothing fixed";
      return result;
    }
    const std::size_t before = line_fixes.size();
    if (!options.likely) {
      if (auto repaired = ApplyRepairs(lines, checked.repairs, make, line_fixes, result.withheld)) {
        lines = std::move(*repaired);
      }
    } else {
      // The likely places besides the certain repairs; a repair withheld for
      // want of a place that is now likely is made.
      std::vector<LineRepair> repairs;
      for (const LineRepair& repair : checked.repairs) {
        const bool freed =
            !repair.withheld.empty() &&
            std::any_of(checked.likely_repairs.begin(), checked.likely_repairs.end(),
                        [&](const LineRepair& likely) {
                          return likely.line == repair.line && likely.kind == repair.kind;
                        });
        if (!freed) repairs.push_back(repair);
      }
      repairs.insert(repairs.end(), checked.likely_repairs.begin(), checked.likely_repairs.end());
      if (auto repaired = ApplyRepairs(lines, repairs, make, line_fixes, result.withheld)) {
        lines = std::move(*repaired);
      }
    }
    if (line_fixes.size() == before) break;
  }
  // A byte 26 ends the last line where evkout stops reading: it keeps it.
  result.bytes = result.fixes.empty() && line_fixes.empty() ? std::string(bytes)
                                                            : Join(lines) + std::string(tail);
  result.fixes.insert(result.fixes.end(), line_fixes.begin(), line_fixes.end());
  std::stable_sort(result.fixes.begin(), result.fixes.end(),
                   [](const Fixed& a, const Fixed& b) { return a.line < b.line; });
  return result;
}

// What evkout makes of a text, as check reads it: whether it converts it,
// how many hex lines it reads, and the errors check finds.
struct Standing {
  bool converts = false;
  std::int64_t hexes = 0;   // the hex lines read
  std::int64_t wanted = 0;  // W x H, 0 when the size cannot be read
  std::int64_t errors = 0;

  [[nodiscard]] bool WorseThan(const Standing& was) const {
    return (was.converts && !converts) || hexes < was.hexes;
  }
  [[nodiscard]] std::string WhyWorse(const Standing& was) const {
    if (was.converts && !converts) {
      return wanted == 0 ? std::string(
                               "evkout would refuse the map's size, where it converts the "
                               "file as it is")
                         : Formatted("evkout would then read %" PRId64 " of the %" PRId64
                                     " hexes and refuse the map, where it converts it as it is",
                                     hexes, wanted);
    }
    return Formatted("the file would hold %" PRId64
                     " hex lines that evkout reads, where it "
                     "holds %" PRId64,
                     hexes, was.hexes);
  }
};
Standing StandingOf(std::string_view bytes, const CheckOptions& options) {
  const CheckResult checked = CheckBytes(
      MapSource::kEvkMapFile,
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), options);
  Standing standing;
  const MapModel& model = checked.model;
  standing.wanted = std::int64_t{model.W} * model.H;
  standing.hexes = static_cast<std::int64_t>(model.hexes.size());
  standing.converts = standing.wanted > 0 && standing.hexes == standing.wanted;
  standing.errors = checked.errors + checked.folded_errors;
  return standing;
}

}  // namespace

FixedText FixEvkMapText(std::string_view bytes, const FixOptions& options,
                        const std::string& folder) {
  constexpr int kRounds = 3;
  const MakeFix all = [](const Fixed&) { return true; };
  FixedText fixed = FixText(bytes, options, folder, all, kRounds);
  if (!fixed.refused.empty()) return fixed;
  // No finding of mapset.txt is an error: the checks need none of it here.
  const CheckOptions check_options;
  const Standing before = StandingOf(bytes, check_options);
  Standing after = StandingOf(fixed.bytes, check_options);
  if (fixed.fixes.empty() || !after.WorseThan(before)) {
    fixed.errors_left = after.errors;
    return fixed;
  }
  // The repairs of single bytes alone, then none.
  const std::string why = after.WhyWorse(before);
  FixedText chosen = FixText(bytes, options, folder, all, 0);
  after = StandingOf(chosen.bytes, check_options);
  if (after.WorseThan(before)) {
    chosen.bytes = std::string(bytes);
    chosen.fixes.clear();
    after = before;
  }
  chosen.withheld = std::move(fixed.withheld);
  for (const Fixed& fix : fixed.fixes) {
    if (std::find(chosen.fixes.begin(), chosen.fixes.end(), fix) == chosen.fixes.end()) {
      chosen.withheld.push_back({fix.line, fix.check, "would have " + fix.what + "; but " + why});
    }
  }
  std::stable_sort(chosen.withheld.begin(), chosen.withheld.end(),
                   [](const Fixed& a, const Fixed& b) { return a.line < b.line; });
  chosen.errors_left = after.errors;
  return chosen;
}

std::vector<Fixed> FixesOneByOne(std::string_view bytes) {
  // Each repair is found and none made: the checks see the text as it is.
  std::vector<Fixed> found;
  const FixedText unchanged = FixText(
      bytes, {}, "",
      [&](const Fixed& fix) {
        found.push_back(fix);
        return false;
      },
      1);
  if (!unchanged.refused.empty()) return {};
  std::stable_sort(found.begin(), found.end(),
                   [](const Fixed& a, const Fixed& b) { return a.line < b.line; });
  return found;
}

FixedText FixOne(std::string_view bytes, const Fixed& fix) {
  return FixText(
      bytes, {}, "", [&](const Fixed& candidate) { return candidate == fix; }, 1);
}

}  // namespace evkmap
