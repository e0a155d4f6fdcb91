/*
 * Repairs a map's text and describes the change in lines. RunFix reads the file whole, has
 * FixEvkMapText make the new text in memory, lists the repairs, then prints a diff or writes the
 * result through an output file that is committed last. PlanFixes works out repairs without
 * writing and returns a FixPlan, which can be asked for the replacements that belong to one
 * finding. Diff and replacements both come from one edit script over views into the old and new
 * text, so those texts must stay alive while it is used.
 */
#include "evkmap/fix.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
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

// The lines of a text, each with its line feed when it has one.
std::vector<std::string_view> SplitLines(std::string_view text) {
  // "a\nb" gives "a\n" and "b", an empty text gives no line, and a final line feed starts no
  // further one. Because the feed stays in the view, a last line with and one without it compare
  // as different.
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

// A line without a feed can only be the last of its text; the diff then needs the feed added and
// the marker line that patch tools know.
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
  // The line of `b` it stands at; for '-', the next one.
  std::size_t b;
};
// Returns one step per kept, removed or added line, in file order, with 0-based indexes into the
// whole of `a` and `b`.
std::vector<Step> EditScript(const std::vector<std::string_view>& a,
                             const std::vector<std::string_view>& b) {
  // The longest common subsequence, by the table of suffixes; the maps are
  // small enough (some thousand lines), and the repairs change few of them.
  // Equal heads and tails are taken apart first.
  std::size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  // The tail stops where the head ended, so no line is counted twice: {x} against {x, x} has head
  // 1 and tail 0, which leaves one added line.
  std::size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head &&
         a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) {
    ++tail;
  }
  const std::size_t n = a.size() - head - tail;
  const std::size_t m = b.size() - head - tail;
  // The extra row and column stand for empty suffixes and stay 0. The size is the product of the
  // two differing middles, so taking off equal ends is what keeps it small.
  std::vector<std::uint32_t> table((n + 1) * (m + 1), 0);
  const auto cell = [&](std::size_t i, std::size_t j) -> std::uint32_t& {
    return table[i * (m + 1) + j];
  };
  // Filled from the end, as a cell needs its neighbours at i + 1 and j + 1. Cell (i, j) is the
  // number of lines the rests of both middles have in common, in order.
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

// Makes one replacement of each unbroken run of changes, with 1-based lines of `before`, both ends
// included. Changing the second of three lines gives start 2, end 2 and the new text; a pure
// removal has an empty text.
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

// Equal texts give an empty string, without even the two header lines.
std::string UnifiedDiff(std::string_view name, std::string_view before, std::string_view after) {
  if (before == after) return {};
  const std::vector<std::string_view> a = SplitLines(before);
  const std::vector<std::string_view> b = SplitLines(after);
  const std::vector<Step> steps = EditScript(a, b);

  constexpr std::size_t kContext = 3;
  // The view need not end in a null byte, so its length is passed as the precision, which printf
  // wants as an int.
  std::string out = Formatted("--- %.*s\n+++ %.*s\n", static_cast<int>(name.size()), name.data(),
                              static_cast<int>(name.size()), name.data());
  std::size_t s = 0;
  while (s < steps.size()) {
    while (s < steps.size() && steps[s].mark == ' ') ++s;
    if (s == steps.size()) break;
    const std::size_t first = s >= kContext ? s - kContext : 0;
    // The hunk runs on while the changes are at most 2 x kContext apart.
    std::size_t last = s;
    // Changes at steps 10 and 17, with six kept lines between them, share a hunk. At 10 and 18 the
    // loop breaks at step 17: the first hunk ends before step 14 and the next begins at 15, so
    // hunks do not overlap.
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
    // With no line on one side, the format wants the number of the line before the hunk, which
    // equals the 0-based index of the next. Two lines added to an empty text give "-0,0 +1,2".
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

// RunFix words the two failures differently; PlanFixes treats them alike.
enum class ReadOutcome { kRead, kNotOpened, kFailed };

// The bytes of the regular file `resolved`, `size` long when last looked at.
ReadOutcome ReadWhole(const std::string& resolved, std::int64_t size, std::string& bytes) {
  evk::InputFile input(resolved);
  if (!input.is_open()) return ReadOutcome::kNotOpened;
  bytes.resize(static_cast<std::size_t>(size));
  std::size_t got = 0;
  while (true) {
    // Read must be offered at least one free byte, or its 0 could not be told from a full buffer.
    // `size` is thus only a first guess: a file of 100 bytes grows the buffer to 4196 for the last
    // Read, and the resize after the loop cuts it back to 100.
    if (got == bytes.size()) bytes.resize(bytes.size() + 4096);
    const std::size_t read = input.Read(
        std::span(reinterpret_cast<std::uint8_t*>(bytes.data()) + got, bytes.size() - got));
    if (read == 0) break;
    got += read;
  }
  bytes.resize(got);
  // The loop's end alone does not prove success; the result of Close decides.
  return input.Close() ? ReadOutcome::kRead : ReadOutcome::kFailed;
}

// The folder of a resolved file name, with its slash; "" for the current one.
std::string FolderOf(const std::string& resolved) {
  // Takes either slash: "maps/x.ekm" gives "maps/".
  const std::size_t slash = resolved.find_last_of("/\\");
  return slash == std::string::npos ? "" : resolved.substr(0, slash + 1);
}

}  // namespace

namespace {

// Whether a replacement reaches `line`: it replaces it, or it is an
// insertion that stands after or before it.
bool Reaches(const LineReplacement& replacement, std::int64_t line) {
  if (replacement.end_line < replacement.start_line) {
    return line == replacement.start_line - 1 || line == replacement.start_line;
  }
  return line >= replacement.start_line && line <= replacement.end_line;
}

}  // namespace

// The body must read bytes_, since the parameter has been moved from. An empty text has 0 lines
// and counts as ended.
FixPlan::FixPlan(std::string bytes) : bytes_(std::move(bytes)) {
  lines_ = static_cast<std::int64_t>(SplitLines(bytes_).size());
  last_line_ended_ = bytes_.empty() || bytes_.back() == '\n';
}

// Gives the replacements for a finding of `check` on `line`. The single repairs are worked out at
// the first call that needs them and kept in repairs_, so later calls reuse them. A finding
// without a line, or a plan without replacements, gets nothing.
std::vector<LineReplacement> FixPlan::For(Check check, std::int64_t line) const {
  std::vector<LineReplacement> found;
  if (line <= 0 || replacements_.empty()) return found;
  if (!repairs_) {
    repairs_.emplace();
    for (Fixed& fix : FixesOneByOne(bytes_)) repairs_->push_back({std::move(fix), std::nullopt});
  }
  for (Repair& repair : *repairs_) {
    // Only a repair on the line, one that puts lines in before the next, or
    // the line ends' can reach it.
    const Fixed& fix = repair.fix;
    // This cheap test spares the diff for repairs that cannot match. Line ends are exempt, as
    // their replacements may lie far from the line the repair is listed under.
    if (fix.check != check ||
        (fix.line != line && fix.line != line + 1 && check != Check::kLineEnd)) {
      continue;
    }
    if (!repair.replacements) {
      // The repair is applied alone to the original bytes, so its line numbers refer to the
      // unrepaired file, whatever other repairs exist.
      repair.replacements = ReplacedLines(bytes_, FixOne(bytes_, fix).bytes);
    }
    const std::vector<LineReplacement>& made = *repair.replacements;
    if (fix.line == line || std::any_of(made.begin(), made.end(), [&](const LineReplacement& r) {
          return Reaches(r, line);
        })) {
      // All replacements of the repair go in, also those on other lines, so that it is not handed
      // out in part.
      found.insert(found.end(), made.begin(), made.end());
    }
  }
  std::sort(found.begin(), found.end(), [](const LineReplacement& a, const LineReplacement& b) {
    return a.start_line < b.start_line;
  });
  return found;
}

// A map set file, an unreadable one and a refused text all give an empty plan; no reason is
// reported.
FixPlan PlanFixes(const std::string& file) {
  if (IsMapSetFileName(file)) return {};
  const std::string resolved = evk::ResolveDosName(file);
  const FileInfo info = Inspect(resolved);
  std::string bytes;
  if (info.kind != FileKind::kRegular ||
      ReadWhole(resolved, info.size, bytes) != ReadOutcome::kRead) {
    return {};
  }
  // Default options are passed, as no FixRequest is at hand here.
  const FixedText fixed = FixEvkMapText(bytes, {}, FolderOf(resolved));
  if (!fixed.refused.empty()) return {};
  // Has to come before the next line, which moves `bytes` into the plan.
  std::vector<LineReplacement> replacements = ReplacedLines(bytes, fixed.bytes);
  FixPlan plan(std::move(bytes));
  plan.replacements_ = std::move(replacements);
  return plan;
}

ExitStatus RunFix(const FixRequest& request, std::string& out, std::string& err) {
  const std::string& file = request.file;
  // A file that cannot be read at all ends the run as one, any other as a
  // map in error.
  const auto refuse = [&](Check check, const std::string& why) {
    // Refusals go to `out` in the form of a finding; only a failed write goes to `err`.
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
    // A repair without a line concerns the whole file, so the number is left out.
    if (fix.line > 0) {
      out += Formatted("%s:%" PRId64 ": fixed: %s [%s]\n", file.c_str(), fix.line, fix.what.c_str(),
                       check.c_str());
    } else {
      out += Formatted("%s: fixed: %s [%s]\n", file.c_str(), fix.what.c_str(), check.c_str());
    }
  }
  const std::size_t count = fixed.fixes.size();
  // Returns before an output file is made, and wins over -o.
  if (request.dry_run) {
    out += UnifiedDiff(file, bytes, fixed.bytes);
    out += count == 0 ? file + ": nothing to fix\n"
                      : Formatted("%s: %zu %s to make; nothing changed (--dry-run)\n", file.c_str(),
                                  count, count == 1 ? "fix" : "fixes");
    return ExitStatus::kClean;
  }
  // With -o a map that needs no repair is still written, so that OUT exists after a successful
  // run.
  if (count == 0 && request.output.empty()) {
    out += file + ": nothing to fix\n";
    return ExitStatus::kClean;
  }
  // Without -o the target is the resolved name, which is the file that was read, and not the name
  // as typed.
  const std::string target = request.output.empty() ? resolved : request.output;
  evk::OutputFile output(target);
  output.Write(
      std::span(reinterpret_cast<const std::uint8_t*>(fixed.bytes.data()), fixed.bytes.size()));
  // Commit is tried only after Finish succeeded. When neither left an error number, EIO stands in
  // so that the message has a cause.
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
