/*
 * Works out, without writing to disk, which line replacements the fixer would make to a map's
 * text. PlanFixes reads a regular file whole and hands its bytes to PlanFixesOf, which runs the
 * fixer and keeps the line difference. The plan keeps the original bytes because RepairsFor later
 * makes single repairs on them. That list is filled inside const calls, so threads sharing one
 * plan need a lock of their own.
 */
#include "evkmap/common/fix_plan.h"

#include <algorithm>
#include <iterator>
#include <span>
#include <utility>

#include "evkmap/check/check.h"
#include "evkmap/check/findings.h"
#include "formats/dos_file.h"

namespace evkmap {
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

// `size` is only a first guess, so a file that has since grown or shrunk is still read to its end.
ReadOutcome ReadWhole(const std::string& resolved, std::int64_t size, std::string& bytes) {
  evk::InputFile input(resolved);
  if (!input.is_open()) return ReadOutcome::kNotOpened;
  bytes.resize(static_cast<std::size_t>(size));
  std::size_t got = 0;
  while (true) {
    // Keeps the span given to Read from being empty, since a read of 0 ends the loop. A file of
    // exactly `size` bytes gets one more read this way.
    if (got == bytes.size()) bytes.resize(bytes.size() + 4096);
    const std::size_t read = input.Read(
        std::span(reinterpret_cast<std::uint8_t*>(bytes.data()) + got, bytes.size() - got));
    if (read == 0) break;
    got += read;
  }
  bytes.resize(got);
  return input.Close() ? ReadOutcome::kRead : ReadOutcome::kFailed;
}

std::string FolderOf(const std::string& resolved) {
  const std::size_t slash = resolved.find_last_of("/\\");
  return slash == std::string::npos ? "" : resolved.substr(0, slash + 1);
}

// The lines are counted from `bytes_`, as the parameter has been moved from by then.
FixPlan::FixPlan(std::string bytes) : bytes_(std::move(bytes)) {
  lines_ = static_cast<std::int64_t>(SplitLines(bytes_).size());
  last_line_ended_ = bytes_.empty() || bytes_.back() == '\n';
}

std::vector<LineReplacement> FixPlan::For(Check check, std::int64_t line) const {
  std::vector<LineReplacement> found;
  for (Repair& repair : RepairsFor(check, line)) {
    found.insert(found.end(), std::make_move_iterator(repair.replacements.begin()),
                 std::make_move_iterator(repair.replacements.end()));
  }
  // Each repair was made alone on the original text, so all line numbers refer to that text and
  // none is shifted by another repair.
  std::sort(found.begin(), found.end(), [](const LineReplacement& a, const LineReplacement& b) {
    return a.start_line < b.start_line;
  });
  return found;
}

std::vector<FixPlan::Repair> FixPlan::RepairsFor(Check check, std::int64_t line) const {
  std::vector<Repair> found;
  if (line <= 0 || replacements_.empty()) return found;
  if (!repairs_) {
    repairs_.emplace();
    for (Fixed& fix : FixesOneByOne(bytes_)) repairs_->push_back({std::move(fix), std::nullopt});
  }
  for (Listed& repair : *repairs_) {
    // Only a repair on the line, one that puts lines in before the next, or
    // the line ends' can reach it.
    const Fixed& fix = repair.fix;
    if (fix.check != check ||
        (fix.line != line && fix.line != line + 1 && check != Check::kLineEnd)) {
      continue;
    }
    if (!repair.replacements) {
      repair.replacements = ReplacedLines(bytes_, FixOne(bytes_, fix).bytes);
    }
    const std::vector<LineReplacement>& made = *repair.replacements;
    // A repair on the line itself counts even where its replacements touch other lines.
    if (fix.line == line || std::any_of(made.begin(), made.end(), [&](const LineReplacement& r) {
          return Reaches(r, line);
        })) {
      found.push_back({fix, made});
    }
  }
  return found;
}

FixPlan PlanFixes(const std::string& file) {
  if (IsMapSetFileName(file)) return {};
  const std::string resolved = evk::ResolveDosName(file);
  const FileInfo info = Inspect(resolved);
  std::string bytes;
  if (info.kind != FileKind::kRegular ||
      ReadWhole(resolved, info.size, bytes) != ReadOutcome::kRead) {
    return {};
  }
  return PlanFixesOf(std::move(bytes));
}

FixPlan PlanFixesOf(std::string bytes) {
  // Without --terrain-from-tiles no mapset.txt is read: the folder is none.
  const FixedText fixed = FixEvkMapText(bytes, {});
  if (!fixed.refused.empty()) return {};
  std::vector<LineReplacement> replacements = ReplacedLines(bytes, fixed.bytes);
  // Moving the bytes has to wait until the difference is taken, which needs both texts. The
  // constructor leaves `replacements_` empty, and RepairsFor then finds nothing, so they are set
  // here.
  FixPlan plan(std::move(bytes));
  plan.replacements_ = std::move(replacements);
  return plan;
}

}  // namespace evkmap
