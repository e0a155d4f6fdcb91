#include "evkmap/fix.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "evkmap/check/check.h"
#include "evkmap/check/findings.h"
#include "evkmap/render_command.h"
#include "formats/dos_file.h"
#include "formats/evk_map_file.h"
#include "formats/text_format.h"

namespace evkmap {
namespace {

using evk::Formatted;

constexpr char kEndOfText = 26;
constexpr std::string_view kCrLf = "\r\n";

// One line of the text: what stands before its line end, and whether it has
// one (the last line may not).
struct Line {
  std::string text;
  bool ended = true;
};

// Whether a line is a comment, as the data line reader tells.
bool IsComment(std::string_view text) { return !text.empty() && text.front() == ';'; }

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

// The repairs of single bytes: the byte order mark, the line ends, control
// bytes. They change no line count, so the lines keep their numbers.
std::vector<Line> MendBytes(std::string_view head, bool has_tail, std::vector<Fixed>& fixes) {
  std::vector<Line> lines;
  std::int64_t line_ends = 0;
  std::int64_t first_line_end = 0;
  std::size_t pos = 0;
  while (pos < head.size()) {
    const std::size_t feed = head.find('\n', pos);
    Line line;
    std::string_view text;
    if (feed == std::string_view::npos) {
      text = head.substr(pos);
      line.ended = false;
      pos = head.size();
    } else {
      text = head.substr(pos, feed - pos);
      pos = feed + 1;
    }
    const auto number = static_cast<std::int64_t>(lines.size() + 1);
    // Every carriage return before the line feed goes; one is written.
    std::size_t returns = 0;
    while (returns < text.size() && text[text.size() - 1 - returns] == '\r') ++returns;
    text.remove_suffix(returns);
    const bool last_without_end = !line.ended && !has_tail && !text.empty();
    if ((line.ended && returns != 1) || last_without_end) {
      if (line_ends++ == 0) first_line_end = number;
      line.ended = line.ended || last_without_end;
    } else if (!line.ended) {
      text = head.substr(head.size() - text.size() - returns);  // kept as it is
    }
    // A carriage return within the line goes, as evkout drops it; other
    // control bytes become spaces, and tabs in data lines.
    line.text.clear();
    std::int64_t replaced = 0;
    std::int64_t removed = 0;
    const bool data = !IsComment(text);
    for (const char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte == '\r') {
        ++removed;
      } else if ((byte < ' ' && (byte != '\t' || data)) || byte == 127) {
        line.text += ' ';
        ++replaced;
      } else {
        line.text += c;
      }
    }
    if (replaced > 0) {
      fixes.push_back({number, Check::kControlByte,
                       Formatted("replaced %" PRId64 " %s by %s", replaced,
                                 replaced == 1 ? "control byte or tab" : "control bytes or tabs",
                                 replaced == 1 ? "a space" : "spaces")});
    }
    if (removed > 0) {
      fixes.push_back({number, Check::kControlByte,
                       Formatted("removed %" PRId64 " %s, which evkout drops", removed,
                                 removed == 1 ? "carriage return" : "carriage returns")});
    }
    lines.push_back(std::move(line));
  }
  if (line_ends > 0) {
    fixes.push_back(
        {first_line_end, Check::kLineEnd,
         line_ends == 1
             ? std::string("made the line end CR LF")
             : Formatted("made %" PRId64 " line ends CR LF, the first on this line", line_ends)});
  }
  std::stable_sort(fixes.begin(), fixes.end(),
                   [](const Fixed& a, const Fixed& b) { return a.line < b.line; });
  return lines;
}

std::string Join(const std::vector<Line>& lines) {
  std::string text;
  for (const Line& line : lines) {
    text += line.text;
    if (line.ended) text += kCrLf;
  }
  return text;
}

// Makes the repairs of whole lines, numbered as in `lines`, and lists them.
std::vector<Line> ApplyRepairs(const std::vector<Line>& lines,
                               const std::vector<LineRepair>& repairs, std::vector<Fixed>& fixes) {
  std::map<std::int64_t, std::vector<const LineRepair*>> at;
  for (const LineRepair& repair : repairs) {
    if (repair.line >= 1 && repair.line <= static_cast<std::int64_t>(lines.size()) + 1) {
      at[repair.line].push_back(&repair);
    }
  }
  std::vector<Line> fixed;
  for (std::size_t i = 0; i <= lines.size(); ++i) {
    const auto number = static_cast<std::int64_t>(i + 1);
    bool removed = false;
    std::optional<Line> replaced;
    if (const auto found = at.find(number); found != at.end()) {
      for (const LineRepair* repair : found->second) {
        switch (repair->kind) {
          case LineRepair::Kind::kInsertCopy:
            if (repair->source < 1 || repair->source > static_cast<std::int64_t>(lines.size())) {
              continue;
            }
            for (std::int64_t k = 0; k < repair->count; ++k) {
              fixed.push_back({lines[static_cast<std::size_t>(repair->source - 1)].text, true});
            }
            break;
          case LineRepair::Kind::kRemove:
            if (i == lines.size()) continue;
            removed = true;
            break;
          case LineRepair::Kind::kReplace:
            if (i == lines.size()) continue;
            replaced = Line{repair->text, lines[i].ended};
            break;
          case LineRepair::Kind::kSetField:
            if (i == lines.size()) continue;
            if (!replaced) replaced = lines[i];
            if (!SetField(replaced->text, static_cast<std::size_t>(repair->source),
                          static_cast<std::int32_t>(repair->count))) {
              continue;
            }
            break;
        }
        fixes.push_back({number, repair->check, repair->what});
      }
    }
    if (i == lines.size()) break;
    if (removed) continue;
    fixed.push_back(replaced ? *replaced : lines[i]);
  }
  return fixed;
}

}  // namespace

FixedText FixEvkMapText(std::string_view bytes, const FixOptions& options,
                        const std::string& folder) {
  FixedText result;
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
    result.refused =
        "the file is UTF-16 text, which evkout cannot read: save it as plain text; nothing "
        "fixed";
    result.bytes = std::string(bytes);
    return result;
  }
  // Nothing after a byte 26 is read by evkout, and nothing of it is changed.
  const std::size_t end_of_text = bytes.find(kEndOfText);
  std::string_view head = bytes.substr(0, end_of_text);
  const std::string_view tail =
      end_of_text == std::string_view::npos ? std::string_view() : bytes.substr(end_of_text);
  if (head.starts_with("\xEF\xBB\xBF")) {
    head.remove_prefix(3);
    result.fixes.push_back({1, Check::kByteOrderMark, "removed the UTF-8 byte order mark"});
  }
  std::vector<Line> lines = MendBytes(head, !tail.empty(), result.fixes);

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
  check_options.look_beside = options.terrain;
  constexpr int kRounds = 3;
  for (int round = 0; round < kRounds; ++round) {
    const std::string mended = Join(lines) + std::string(tail);
    const CheckResult checked =
        CheckBytes(MapSource::kEvkMapFile,
                   std::span(reinterpret_cast<const std::uint8_t*>(mended.data()), mended.size()),
                   check_options);
    const std::size_t before = line_fixes.size();
    lines = ApplyRepairs(lines, checked.repairs, line_fixes);
    if (line_fixes.size() == before) break;
  }
  // A byte 26 ends the last line where evkout stops reading: it keeps it.
  result.bytes = Join(lines) + std::string(tail);
  result.fixes.insert(result.fixes.end(), line_fixes.begin(), line_fixes.end());
  std::stable_sort(result.fixes.begin(), result.fixes.end(),
                   [](const Fixed& a, const Fixed& b) { return a.line < b.line; });
  return result;
}

namespace {

// The lines of a text, each with its line feed when it has one.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t feed = text.find('\n', pos);
    const std::size_t end = feed == std::string_view::npos ? text.size() : feed + 1;
    lines.push_back(text.substr(pos, end - pos));
    pos = end;
  }
  return lines;
}

void AppendDiffLine(std::string& out, char mark, std::string_view line) {
  out += mark;
  if (!line.empty() && line.back() == '\n') {
    out += line;
  } else {
    out += line;
    out += "\n\\ No newline at end of file\n";
  }
}

// The edit script that makes `b` of `a`: ' ' kept, '-' only in `a`, '+'
// only in `b`.
struct Step {
  char mark;
  std::size_t a;  // the line of `a` it stands at (for '+', the next one)
  std::size_t b;
};
std::vector<Step> EditScript(const std::vector<std::string_view>& a,
                             const std::vector<std::string_view>& b) {
  // The longest common subsequence, by the table of suffixes; the maps are
  // small enough (some thousand lines), and the repairs change few of them.
  // Equal heads and tails are taken apart first.
  std::size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  std::size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head &&
         a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) {
    ++tail;
  }
  const std::size_t n = a.size() - head - tail;
  const std::size_t m = b.size() - head - tail;
  std::vector<std::uint32_t> table((n + 1) * (m + 1), 0);
  const auto cell = [&](std::size_t i, std::size_t j) -> std::uint32_t& {
    return table[i * (m + 1) + j];
  };
  for (std::size_t i = n; i-- > 0;) {
    for (std::size_t j = m; j-- > 0;) {
      cell(i, j) = a[head + i] == b[head + j] ? cell(i + 1, j + 1) + 1
                                              : std::max(cell(i + 1, j), cell(i, j + 1));
    }
  }
  std::vector<Step> steps;
  for (std::size_t k = 0; k < head; ++k) steps.push_back({' ', k, k});
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && a[head + i] == b[head + j]) {
      steps.push_back({' ', head + i++, head + j++});
    } else if (i < n && (j == m || cell(i + 1, j) >= cell(i, j + 1))) {
      steps.push_back({'-', head + i++, head + j});
    } else {
      steps.push_back({'+', head + i, head + j++});
    }
  }
  for (std::size_t k = 0; k < tail; ++k) {
    steps.push_back({' ', head + n + k, head + m + k});
  }
  return steps;
}

}  // namespace

std::vector<LineReplacement> ReplacedLines(std::string_view before, std::string_view after) {
  std::vector<LineReplacement> replacements;
  if (before == after) return replacements;
  const std::vector<std::string_view> a = SplitLines(before);
  const std::vector<std::string_view> b = SplitLines(after);
  const std::vector<Step> steps = EditScript(a, b);
  std::size_t s = 0;
  while (s < steps.size()) {
    if (steps[s].mark == ' ') {
      ++s;
      continue;
    }
    LineReplacement replacement;
    replacement.start_line = static_cast<std::int64_t>(steps[s].a) + 1;
    replacement.end_line = replacement.start_line - 1;
    for (; s < steps.size() && steps[s].mark != ' '; ++s) {
      if (steps[s].mark == '-') {
        replacement.end_line = static_cast<std::int64_t>(steps[s].a) + 1;
      } else {
        replacement.text += b[steps[s].b];
      }
    }
    replacements.push_back(std::move(replacement));
  }
  return replacements;
}

std::string UnifiedDiff(std::string_view name, std::string_view before, std::string_view after) {
  if (before == after) return {};
  const std::vector<std::string_view> a = SplitLines(before);
  const std::vector<std::string_view> b = SplitLines(after);
  const std::vector<Step> steps = EditScript(a, b);

  constexpr std::size_t kContext = 3;
  std::string out = Formatted("--- %.*s\n+++ %.*s\n", static_cast<int>(name.size()), name.data(),
                              static_cast<int>(name.size()), name.data());
  std::size_t s = 0;
  while (s < steps.size()) {
    while (s < steps.size() && steps[s].mark == ' ') ++s;
    if (s == steps.size()) break;
    const std::size_t first = s >= kContext ? s - kContext : 0;
    // The hunk runs on while the changes are at most 2 x kContext apart.
    std::size_t last = s;
    for (std::size_t k = s; k < steps.size(); ++k) {
      if (steps[k].mark != ' ') {
        last = k;
      } else if (k - last > 2 * kContext) {
        break;
      }
    }
    const std::size_t end = std::min(steps.size(), last + 1 + kContext);
    std::size_t a_count = 0;
    std::size_t b_count = 0;
    for (std::size_t k = first; k < end; ++k) {
      if (steps[k].mark != '+') ++a_count;
      if (steps[k].mark != '-') ++b_count;
    }
    const std::size_t a_start = a_count == 0 ? steps[first].a : steps[first].a + 1;
    const std::size_t b_start = b_count == 0 ? steps[first].b : steps[first].b + 1;
    out += Formatted("@@ -%zu,%zu +%zu,%zu @@\n", a_start, a_count, b_start, b_count);
    for (std::size_t k = first; k < end; ++k) {
      const Step& step = steps[k];
      AppendDiffLine(out, step.mark, step.mark == '+' ? b[step.b] : a[step.a]);
    }
    s = end;
  }
  return out;
}

namespace {

enum class ReadOutcome { kRead, kNotOpened, kFailed };

// The bytes of the regular file `resolved`, `size` long when last looked at.
ReadOutcome ReadWhole(const std::string& resolved, std::int64_t size, std::string& bytes) {
  evk::InputFile input(resolved);
  if (!input.is_open()) return ReadOutcome::kNotOpened;
  bytes.resize(static_cast<std::size_t>(size));
  std::size_t got = 0;
  while (true) {
    if (got == bytes.size()) bytes.resize(bytes.size() + 4096);
    const std::size_t read = input.Read(
        std::span(reinterpret_cast<std::uint8_t*>(bytes.data()) + got, bytes.size() - got));
    if (read == 0) break;
    got += read;
  }
  bytes.resize(got);
  return input.Close() ? ReadOutcome::kRead : ReadOutcome::kFailed;
}

// The folder of a resolved file name, with its slash; "" for the current one.
std::string FolderOf(const std::string& resolved) {
  const std::size_t slash = resolved.find_last_of("/\\");
  return slash == std::string::npos ? "" : resolved.substr(0, slash + 1);
}

}  // namespace

std::vector<LineReplacement> PlanFixes(const std::string& file) {
  if (IsMapSetFileName(file)) return {};
  const std::string resolved = evk::ResolveDosName(file);
  const FileInfo info = Inspect(resolved);
  std::string bytes;
  if (info.kind != FileKind::kRegular ||
      ReadWhole(resolved, info.size, bytes) != ReadOutcome::kRead) {
    return {};
  }
  const FixedText fixed = FixEvkMapText(bytes, {}, FolderOf(resolved));
  if (!fixed.refused.empty()) return {};
  return ReplacedLines(bytes, fixed.bytes);
}

ExitStatus RunFix(const FixRequest& request, std::string& out, std::string& err) {
  const std::string& file = request.file;
  // A file that cannot be read at all ends the run as one, any other as a
  // map in error.
  const auto refuse = [&](Check check, const std::string& why) {
    out += FormatFinding(file, WholeFileFinding(check, why)) + "\n";
    return check == Check::kFileAccess ? ExitStatus::kUnreadable : ExitStatus::kErrors;
  };
  if (IsMapSetFileName(file)) {
    refuse(Check::kFileAccess, "is a map set file: fix mends EVK map files only; nothing fixed");
    return ExitStatus::kErrors;  // it can be read, and is no EVK map file
  }
  const std::string resolved = evk::ResolveDosName(file);
  const FileInfo info = Inspect(resolved);
  switch (info.kind) {
    case FileKind::kMissing:
      return refuse(Check::kFileAccess, "no such file: nothing fixed");
    case FileKind::kDirectory:
      return refuse(Check::kFileAccess, "is a directory, not a map file: nothing fixed");
    case FileKind::kOther:
      return refuse(Check::kFileAccess,
                    "is a device, FIFO or socket, not a regular file: nothing fixed");
    case FileKind::kRegular:
      break;
  }
  std::string bytes;
  switch (ReadWhole(resolved, info.size, bytes)) {
    case ReadOutcome::kRead:
      break;
    case ReadOutcome::kNotOpened:
      return refuse(Check::kFileAccess, "cannot be opened for reading: nothing fixed");
    case ReadOutcome::kFailed:
      return refuse(Check::kFileAccess, "a read failed before the end: nothing fixed");
  }
  const std::string folder = FolderOf(resolved);
  const FixedText fixed = FixEvkMapText(bytes, request.options, folder);
  if (!fixed.refused.empty()) return refuse(Check::kByteOrderMark, fixed.refused);

  for (const Fixed& fix : fixed.fixes) {
    const std::string check(RuleOf(fix.check).name);
    if (fix.line > 0) {
      out += Formatted("%s:%" PRId64 ": fixed: %s [%s]\n", file.c_str(), fix.line, fix.what.c_str(),
                       check.c_str());
    } else {
      out += Formatted("%s: fixed: %s [%s]\n", file.c_str(), fix.what.c_str(), check.c_str());
    }
  }
  const std::size_t count = fixed.fixes.size();
  if (request.dry_run) {
    out += UnifiedDiff(file, bytes, fixed.bytes);
    out += count == 0 ? file + ": nothing to fix\n"
                      : Formatted("%s: %zu %s to make; nothing changed (--dry-run)\n", file.c_str(),
                                  count, count == 1 ? "fix" : "fixes");
    return ExitStatus::kClean;
  }
  if (count == 0 && request.output.empty()) {
    out += file + ": nothing to fix\n";
    return ExitStatus::kClean;
  }
  const std::string target = request.output.empty() ? resolved : request.output;
  evk::OutputFile output(target);
  output.Write(
      std::span(reinterpret_cast<const std::uint8_t*>(fixed.bytes.data()), fixed.bytes.size()));
  if (!output.Finish() || !output.Commit()) {
    err += CannotWrite(target, output.error() != 0 ? output.error() : EIO,
                       request.output.empty()
                           ? file + " is left as it was"
                           : std::string("any file of that name is left as it was"));
    return ExitStatus::kNotWritten;
  }
  out += count == 0 ? Formatted("%s: nothing to fix; wrote %s\n", file.c_str(), target.c_str())
                    : Formatted("%s: %zu %s; wrote %s\n", file.c_str(), count,
                                count == 1 ? "fix" : "fixes", target.c_str());
  return ExitStatus::kClean;
}

}  // namespace evkmap
