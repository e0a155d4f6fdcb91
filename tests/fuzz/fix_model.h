#ifndef TESTS_FUZZ_FIX_MODEL_H_
#define TESTS_FUZZ_FIX_MODEL_H_

// The repairs that `evkmap fix` makes of an EVK map file's text, written here
// a second time for the fuzz targets to check them against: what each one
// does to the bytes, and how it is listed. Written for plainness rather than
// speed, from the file layout's own bytes (13, 10, 26, 9, 127, EF BB BF) and
// the list's words.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "evkmap/check/fix_text.h"

namespace evk_fuzz {

inline std::string Joined(std::initializer_list<std::string_view> pieces) {
  std::string text;
  for (const std::string_view piece : pieces) text.append(piece);
  return text;
}

inline std::string Counted(std::size_t count, std::string_view one, std::string_view more) {
  return Joined({std::to_string(count), " ", count == 1 ? one : more});
}

// Whether a repair is one of those of bytes (the byte order mark, control
// bytes and carriage returns, line ends) rather than of whole lines.
inline bool IsByteRepair(evkmap::Check check) {
  return check == evkmap::Check::kByteOrderMark || check == evkmap::Check::kControlByte ||
         check == evkmap::Check::kLineEnd;
}

inline bool IsUtf16(std::string_view bytes) {
  return bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
}

// A line of the text up to the byte 26 that ends it (the head): what stands before
// its line end, and its line end. A line feed ends a line, with the carriage
// returns right before it. A last line without a line feed ends in its
// carriage returns only when it holds more than them and no byte 26 follows;
// else all of it is its text.
struct ModelLine {
  std::string text;
  std::string end;
  bool fed = false;  // ends in a line feed
  // Its line end is not CR LF: a line feed without one carriage return right
  // before it, or none where a last line with more than carriage returns
  // has nothing after it.
  bool wrong_end = false;
};

// Where the text ends for evkout's reader: at the first byte 26, except
// one that a carriage return takes into its line (the reader takes the byte
// after a carriage return whatever it is); or at the end.
inline std::size_t ModelEndOfText(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size() && bytes[at] != '\x1a') at += bytes[at] == '\r' ? 2u : 1u;
  return std::min(at, bytes.size());
}

inline std::vector<ModelLine> ModelLines(std::string_view head, bool byte_26_follows) {
  std::vector<ModelLine> lines;
  while (!head.empty()) {
    const std::size_t feed = head.find('\n');
    ModelLine line;
    line.fed = feed != std::string_view::npos;
    std::string_view text = line.fed ? head.substr(0, feed) : head;
    head.remove_prefix(line.fed ? feed + 1 : head.size());
    std::size_t returns = 0;
    while (returns < text.size() && text[text.size() - 1 - returns] == '\r') ++returns;
    if (line.fed || (!byte_26_follows && returns < text.size())) {
      line.end = Joined({std::string(returns, '\r'), line.fed ? "\n" : ""});
      line.wrong_end = !line.fed || returns != 1;
      text.remove_suffix(returns);
    }
    line.text = std::string(text);
    lines.push_back(std::move(line));
  }
  return lines;
}

inline std::string Join(const std::vector<ModelLine>& lines) {
  std::string text;
  for (const ModelLine& line : lines) text += line.text + line.end;
  return text;
}

struct ModelRepairs {
  std::string bytes;
  std::vector<evkmap::Fixed> fixes;  // those made, in the order of the lines
};

// The repairs of bytes that `make` takes, of the text `bytes` (none of UTF-16
// text), each listed with its line:
// - the UTF-8 byte order mark at the start goes;
// - in each line, the carriage returns within it go, and its other control
//   bytes (below 32, and 127) become blanks, tabs too but in a comment line
//   (one whose first byte is ';'): one repair each, counted;
// - each line feed without one carriage return right before it, and a last
//   line without one when nothing follows it, gets CR LF in place of its
//   line end: one repair in all, listed at the first such line, counted.
// Nothing from the byte 26 that ends the text on changes.
inline ModelRepairs ModelByteRepairs(std::string_view bytes,
                                     const std::function<bool(const evkmap::Fixed&)>& make) {
  using evkmap::Check;
  using evkmap::Fixed;
  ModelRepairs made;
  const std::size_t end_of_text = ModelEndOfText(bytes);
  std::string_view head = bytes.substr(0, end_of_text);
  const std::string_view tail = bytes.substr(end_of_text);
  if (head.starts_with("\xEF\xBB\xBF")) {
    const Fixed fix{1, Check::kByteOrderMark, "removed the UTF-8 byte order mark"};
    if (make(fix)) {
      head.remove_prefix(3);
      made.fixes.push_back(fix);
    }
  }
  std::vector<ModelLine> lines = ModelLines(head, !tail.empty());
  std::vector<std::size_t> to_end;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    ModelLine& line = lines[i];
    const auto number = static_cast<std::int64_t>(i + 1);
    const bool comment = line.text.starts_with(';');
    const auto is_control = [&](char c) {
      const auto byte = static_cast<unsigned char>(c);
      return c != '\r' && ((byte < 32 && (c != '\t' || !comment)) || byte == 127);
    };
    const auto controls =
        static_cast<std::size_t>(std::count_if(line.text.begin(), line.text.end(), is_control));
    const auto returns =
        static_cast<std::size_t>(std::count(line.text.begin(), line.text.end(), '\r'));
    bool blanks = false;
    if (controls > 0) {
      const Fixed fix{
          number, Check::kControlByte,
          Joined({"replaced ", Counted(controls, "control byte or tab", "control bytes or tabs"),
                  " by ", controls == 1 ? "a space" : "spaces"})};
      blanks = make(fix);
      if (blanks) made.fixes.push_back(fix);
    }
    bool drop = false;
    if (returns > 0) {
      const Fixed fix{number, Check::kControlByte,
                      Joined({"removed ", Counted(returns, "carriage return", "carriage returns"),
                              ", which evkout drops"})};
      drop = make(fix);
      if (drop) made.fixes.push_back(fix);
    }
    std::string text;
    for (const char c : line.text) {
      if (c == '\r' && drop) continue;
      text.push_back(is_control(c) && blanks ? ' ' : c);
    }
    if (line.wrong_end) to_end.push_back(i);
    line.text = std::move(text);
  }
  if (!to_end.empty()) {
    const Fixed fix{static_cast<std::int64_t>(to_end.front() + 1), Check::kLineEnd,
                    to_end.size() == 1 ? std::string("made the line end CR LF")
                                       : Joined({"made ", std::to_string(to_end.size()),
                                                 " line ends CR LF, the first on this line"})};
    if (make(fix)) {
      made.fixes.push_back(fix);
      for (const std::size_t i : to_end) lines[i].end = "\r\n";
    }
  }
  std::stable_sort(made.fixes.begin(), made.fixes.end(),
                   [](const Fixed& a, const Fixed& b) { return a.line < b.line; });
  made.bytes = Join(lines) + std::string(tail);
  return made;
}

// Whether `after` is what the repair of whole lines `fix`, one that
// FixesOneByOne lists (none of fix's options asked for), makes of `bytes`
// alone, every other line staying byte for byte:
// - "set W to N, as the hex lines show" (or H), of the map-size or size-line
//   check: its line holds N, and keeps its line end;
// - "removed the empty data line" and "removed the hex line that repeats
//   the one before it", of the line-shift check: its line goes;
// - "put back the missing hex line as a copy of the hex line before it: its
//   values are a guess", or the same of lines and copies of the line before
//   them, of the line-shift check: one copy (or more) of the text of a line
//   before its line goes in before it, each with CR LF.
// False too for a repair of whole lines of any other kind.
inline bool LineRepairMakes(std::string_view bytes, const evkmap::Fixed& fix,
                            std::string_view after) {
  using evkmap::Check;
  const std::size_t end_of_text = ModelEndOfText(bytes);
  const std::string_view tail = bytes.substr(end_of_text);
  const std::vector<ModelLine> lines = ModelLines(bytes.substr(0, end_of_text), !tail.empty());
  if (fix.line < 1 || fix.line > static_cast<std::int64_t>(lines.size()) + 1) return false;
  const auto at = static_cast<std::size_t>(fix.line - 1);
  const auto before = [&](std::size_t count) {
    return Join(
        std::vector<ModelLine>(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(count)));
  };
  const auto from = [&](std::size_t first) {
    return Join(std::vector<ModelLine>(lines.begin() + static_cast<std::ptrdiff_t>(first),
                                       lines.end())) +
           std::string(tail);
  };
  const bool size = fix.check == Check::kMapSize || fix.check == Check::kSizeLine;
  for (const std::string_view side : {"W", "H"}) {
    const std::string start = Joined({"set ", side, " to "});
    const std::string_view end = ", as the hex lines show";
    if (!size || !fix.what.starts_with(start) || !fix.what.ends_with(end)) continue;
    const std::string number =
        fix.what.substr(start.size(), fix.what.size() - start.size() - end.size());
    if (number.empty() || number.front() == '0' ||
        !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        at == lines.size()) {
      return false;
    }
    return after == Joined({before(at), number, lines[at].end, from(at + 1)});
  }
  // The numbers of one line written plainly, as a spreadsheet left them
  // ("12.0", "\"12\"", fields parted by commas or semicolons): that line
  // alone changes, into one line with the line end it had.
  if (fix.check == Check::kNumberText || fix.check == Check::kHexFields ||
      fix.check == Check::kMapSize) {
    if (at == lines.size()) return false;
    const std::string head = before(at);
    const std::string rest = from(at + 1);
    if (!after.starts_with(head) || !after.ends_with(rest) ||
        after.size() < head.size() + rest.size()) {
      return false;
    }
    const std::string_view line =
        after.substr(head.size(), after.size() - head.size() - rest.size());
    return line.ends_with(lines[at].end) &&
           line.substr(0, line.size() - lines[at].end.size()).find('\n') == std::string_view::npos;
  }
  if (fix.check != Check::kLineShift) return false;
  if (fix.what == "removed the empty data line" ||
      fix.what == "removed the hex line that repeats the one before it") {
    return at < lines.size() && after == before(at) + from(at + 1);
  }
  const bool one = fix.what ==
                   "put back the missing hex line as a copy of the hex line before it: its values "
                   "are a guess";
  const bool more = fix.what ==
                    "put back the missing hex lines as copies of the hex line before them: their "
                    "values are a guess";
  if (!one && !more) return false;
  // Whichever line is copied, and however often: the one that gives `after`.
  const std::string head = before(at);
  const std::string rest = from(at);
  if (!after.starts_with(head) || !after.ends_with(rest) ||
      after.size() <= head.size() + rest.size()) {
    return false;
  }
  const std::string_view copies =
      after.substr(head.size(), after.size() - head.size() - rest.size());
  for (std::size_t source = 0; source < at; ++source) {
    const std::string copy = lines[source].text + "\r\n";
    std::string repeated;
    while (repeated.size() < copies.size()) repeated += copy;
    const std::size_t times = copies.size() / copy.size();
    if (repeated == copies && (times == 1 ? one : more)) return true;
  }
  return false;
}

}  // namespace evk_fuzz

#endif  // TESTS_FUZZ_FIX_MODEL_H_
