/*
 * Runs one EVK map file through a fixed chain: find it, read it whole, let FixEvkMapText repair
 * the bytes in memory, list the repairs, then show a diff or write the result. Each stage can end
 * the run with its own status, and nothing is written before the last one. Refusals and repairs
 * are reported on `out`; `err` gets only a failed write. Messages name the file as the user typed
 * it, while reading and writing in place use the resolved name.
 */
#include "evkmap/commands/fix.h"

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
#include "evkmap/common/fix_plan.h"
#include "evkmap/common/safe_output.h"
#include "formats/dos_file.h"
#include "formats/evk_map_file.h"
#include "formats/text_format.h"

namespace evkmap {

using evk::Formatted;

ExitStatus RunFix(const FixRequest& request, std::string& out, std::string& err) {
  const std::string& file = request.file;
  // A file that cannot be read at all ends the run as one, any other as a
  // map in error.
  const auto refuse = [&](Check check, const std::string& why) {
    out += FormatFinding(file, WholeFileFinding(check, why)) + "\n";
    return check == Check::kFileAccess ? ExitStatus::kUnreadable : ExitStatus::kErrors;
  };
  // Decided by the name alone, before the disk is looked at, so a map set file that does not exist
  // gets this answer too.
  if (IsMapSetFileName(file)) {
    refuse(Check::kFileAccess, "is a map set file: fix mends EVK map files only; nothing fixed");
    return ExitStatus::kErrors;  // it can be read, and is no EVK map file
  }
  const std::string resolved = evk::ResolveDosName(file);
  // The kind is settled before any read: opening a FIFO, for one, could block the run until
  // something writes to it.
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
  // A non-empty `refused` is the sign that no repair may be used. The reason is listed in either
  // case, but kMapsetFit has a status of its own in place of the one `refuse` picks.
  if (!fixed.refused.empty()) {
    const ExitStatus status = refuse(fixed.refused_check, fixed.refused);
    return fixed.refused_check == Check::kMapsetFit ? ExitStatus::kRefused : status;
  }

  const auto list = [&](const Fixed& fix, const char* how) {
    const std::string check(RuleOf(fix.check).name);
    if (fix.line > 0) {
      out += Formatted("%s:%" PRId64 ": %s: %s [%s]\n", file.c_str(), fix.line, how,
                       fix.what.c_str(), check.c_str());
    } else {
      out += Formatted("%s: %s: %s [%s]\n", file.c_str(), how, fix.what.c_str(), check.c_str());
    }
  };
  for (const Fixed& fix : fixed.fixes) list(fix, "fixed");
  for (const Fixed& fix : fixed.withheld) list(fix, "not fixed");
  // What is left: the status says whether the text written (or shown) has
  // an error still.
  const auto left = [&]() {
    // Appends to `out`, so it has to be called last, after the lines on what was written.
    if (fixed.errors_left == 0) return ExitStatus::kClean;
    out += Formatted("%s: %" PRId64 " %s left, which fix could not mend: see evkmap check %s\n",
                     file.c_str(), fixed.errors_left, fixed.errors_left == 1 ? "error" : "errors",
                     file.c_str());
    return ExitStatus::kErrors;
  };
  // Withheld repairs are listed above but not counted here.
  const std::size_t count = fixed.fixes.size();
  // Tested before `output`, so a dry run writes nothing even when an output file is named.
  if (request.dry_run) {
    out += UnifiedDiff(file, bytes, fixed.bytes);
    out += count == 0 ? file + ": nothing to fix\n"
                      : Formatted("%s: %zu %s to make; nothing changed (--dry-run)\n", file.c_str(),
                                  count, count == 1 ? "fix" : "fixes");
    return left();
  }
  if (count == 0 && request.output.empty()) {
    out += file + ": nothing to fix\n";
    return left();
  }
  // In place, the target is the resolved name: M.EKM that was found as m.ekm replaces m.ekm and
  // makes no second file.
  const std::string target = request.output.empty() ? resolved : request.output;
  if (const int error = WriteSafely(target, fixed.bytes); error != 0) {
    err += CannotWrite(target, error,
                       request.output.empty()
                           ? file + " is left as it was"
                           : std::string("any file of that name is left as it was"));
    return ExitStatus::kNotWritten;
  }
  out += count == 0 ? Formatted("%s: nothing to fix; wrote %s\n", file.c_str(), target.c_str())
                    : Formatted("%s: %zu %s; wrote %s\n", file.c_str(), count,
                                count == 1 ? "fix" : "fixes", target.c_str());
  return left();
}

}  // namespace evkmap
