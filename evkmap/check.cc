/*
 * Checks one map, from a file or from bytes in memory, and turns what is found into sorted
 * findings, totals and printable lines. A Findings object gathers what the format checkers report
 * through Add, keeping a limited number for each check but counting the rest. MoveTo then hands
 * the sorted findings and the totals over to a CheckResult and derives its status. The Format
 * functions and AppendReport work from that result alone, so they come after MoveTo.
 */
#include "evkmap/check.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <utility>

#include "evkmap/findings.h"
#include "formats/byte_stream.h"
#include "formats/dos_file.h"
#include "formats/hex_grid.h"
#include "formats/text_format.h"

namespace evkmap {

// The check's number indexes both counts_ and kRules, so the rules must stand in the order of the
// Check values. Past the limit a finding raises the count alone, from which MoveTo works out how
// many were left out.
void Findings::Add(Check check, const Place& place, std::string message) {
  const auto index = static_cast<std::size_t>(check);
  if (!all_ && counts_[index] >= static_cast<std::int64_t>(kFindingsPerCheck)) {
    ++counts_[index];
    return;
  }
  ++counts_[index];
  Finding finding;
  finding.severity = kRules[index].severity;
  finding.check = std::string(kRules[index].name);
  finding.message = std::move(message);
  finding.line = static_cast<int>(place.line);
  finding.column = static_cast<int>(place.column);
  finding.offset = place.offset;
  finding.x = place.x;
  finding.y = place.y;
  kept_.push_back(std::move(finding));
}

// Ends the gathering: kept_ is moved away, and the counts are added onto whatever totals `result`
// already holds.
void Findings::MoveTo(CheckResult& result) {
  // The file as a whole first, then by line and column or by offset; findings
  // at one place stay in the order they were found.
  std::stable_sort(kept_.begin(), kept_.end(), [](const Finding& a, const Finding& b) {
    if (a.line != b.line) return a.line < b.line;
    if (a.column != b.column) return a.column < b.column;
    return a.offset < b.offset;
  });
  result.findings = std::move(kept_);
  for (const Rule& rule : kRules) {
    const std::int64_t count = counts_[static_cast<std::size_t>(rule.check)];
    switch (rule.severity) {
      case Severity::kError:
        result.errors += count;
        break;
      case Severity::kWarning:
        result.warnings += count;
        break;
      case Severity::kNote:
        result.notes += count;
        break;
    }
    // With the limit plus 3 findings of a check, the omitted entry says 3; with exactly the limit
    // there is no entry.
    if (!all_ && count > static_cast<std::int64_t>(kFindingsPerCheck)) {
      result.omitted.push_back({std::string(rule.name), rule.severity,
                                count - static_cast<std::int64_t>(kFindingsPerCheck)});
    }
  }
  // One error outranks any number of warnings, and notes alone still leave the status kClean.
  result.status = result.errors > 0     ? CheckStatus::kErrors
                  : result.warnings > 0 ? CheckStatus::kWarnings
                                        : CheckStatus::kClean;
}

// stat follows symbolic links, so a link is judged by its target. Whatever makes stat fail, not
// just an absent file, gives the default FileInfo.
FileInfo Inspect(const std::string& resolved_name) {
  struct stat info {};
  if (stat(resolved_name.c_str(), &info) != 0) return {};
  if (S_ISREG(info.st_mode)) return {FileKind::kRegular, std::int64_t{info.st_size}};
  if (S_ISDIR(info.st_mode)) return {FileKind::kDirectory, 0};
  return {FileKind::kOther, 0};
}

// Folds ASCII capitals of the name, so "A.SET" and "a.set" both match, while "set" is too short
// to.
bool IsMapSetFileName(std::string_view name) {
  constexpr std::string_view kExtension = ".set";
  if (name.size() < kExtension.size()) return false;
  const std::string_view tail = name.substr(name.size() - kExtension.size());
  return std::equal(tail.begin(), tail.end(), kExtension.begin(), [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

// The extension of the name as given picks the format; the contents have no say. The kind of entry
// is looked at before a checker gets the name, so a FIFO or device is reported and not read.
CheckResult ReadAndCheck(const std::string& name, const CheckOptions& options) {
  CheckResult result;
  result.model.source = IsMapSetFileName(name) ? MapSource::kMapSetFile : MapSource::kEvkMapFile;
  Findings findings(options);
  const std::string resolved = evk::ResolveDosName(name);
  const FileInfo info = Inspect(resolved);
  switch (info.kind) {
    case FileKind::kMissing:
      findings.Add(Check::kFileAccess, {}, "no such file: nothing to check");
      break;
    case FileKind::kDirectory:
      findings.Add(Check::kFileAccess, {}, "is a directory, not a map file: not read");
      break;
    case FileKind::kOther:
      findings.Add(Check::kFileAccess, {},
                   "is a device, FIFO or socket, not a regular file: not read");
      break;
    case FileKind::kRegular:
      if (result.model.source == MapSource::kMapSetFile) {
        CheckMapSetFile(resolved, info.size, findings, result.model);
      } else {
        CheckEvkMapFile(resolved, info.size, findings, result.model);
      }
      break;
  }
  findings.MoveTo(result);
  return result;
}

CheckResult CheckBytes(MapSource source, std::span<const std::uint8_t> bytes,
                       const CheckOptions& options) {
  CheckResult result;
  result.model.source = source;
  Findings findings(options);
  const auto size = static_cast<std::int64_t>(bytes.size());
  if (source == MapSource::kMapSetFile) {
    // The bytes are cut to the read limit, but `size` stays the full length, so the checker is
    // told how long the input really is.
    CheckMapSetBytes(bytes.first(std::min(bytes.size(), evk::kMapSetReadLimit)), size, nullptr,
                     findings, result.model);
  } else {
    evk::MemoryByteSource text(bytes);
    CheckEvkMapText(text, size, findings, result.model);
  }
  findings.MoveTo(result);
  return result;
}

// Gives for example "a.evk:3:5: error: MESSAGE [CHECK]". The place is left out when line is 0, and
// the hex is shown only together with an offset.
std::string FormatFinding(std::string_view file, const Finding& finding) {
  std::string line(file);
  if (finding.line > 0) evk::AppendFormatted(line, ":%d:%d", finding.line, finding.column);
  line += ": ";
  line += SeverityName(finding.severity);
  line += ": ";
  line += finding.message;
  if (finding.offset >= 0) {
    evk::AppendFormatted(line, " at offset %" PRId64, finding.offset);
    if (finding.x >= 0) evk::AppendFormatted(line, " (hex %d, %d)", finding.x, finding.y);
  }
  line += " [";
  line += finding.check;
  line += "]";
  return line;
}

std::string FormatOmitted(std::string_view file, const Omitted& omitted) {
  std::string line(file);
  line += ": ";
  line += SeverityName(omitted.severity);
  evk::AppendFormatted(line, ": %" PRId64 " more like these not shown (--all shows them) [",
                       omitted.count);
  line += omitted.check;
  line += "]";
  return line;
}

// Kinds with a count of zero are passed over: 1 error, 0 warnings and 2 notes give "FILE: 1 error,
// 2 notes".
std::string FormatSummary(std::string_view file, const CheckResult& result) {
  std::string line(file);
  line += ": ";
  const std::pair<std::int64_t, const char*> kinds[] = {
      {result.errors, "error"}, {result.warnings, "warning"}, {result.notes, "note"}};
  bool first = true;
  for (const auto& [count, word] : kinds) {
    if (count == 0) continue;
    if (!first) line += ", ";
    first = false;
    evk::AppendFormatted(line, "%" PRId64 " %s%s", count, word, count == 1 ? "" : "s");
  }
  // Still true here when the three counts were zero.
  if (first) line += "no problems found";
  return line;
}

// Appends to what `out` already holds, so the reports of several files can be gathered in one
// string.
void AppendReport(std::string& out, std::string_view file, const CheckResult& result) {
  for (const Finding& finding : result.findings) {
    out += FormatFinding(file, finding);
    out += '\n';
  }
  for (const Omitted& omitted : result.omitted) {
    out += FormatOmitted(file, omitted);
    out += '\n';
  }
  out += FormatSummary(file, result);
  out += '\n';
}

}  // namespace evkmap
