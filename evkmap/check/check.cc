#include "evkmap/check/check.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <utility>

#include "evkmap/check/findings.h"
#include "formats/ascii.h"
#include "formats/byte_stream.h"
#include "formats/dos_file.h"
#include "formats/map_set_grid.h"
#include "formats/terrain_config.h"
#include "formats/text_format.h"

namespace evkmap {

namespace {

Finding MakeFinding(Check check, const Place& place, std::string message) {
  Finding finding;
  finding.severity = RuleOf(check).severity;
  finding.check = check;
  finding.message = std::move(message);
  finding.line = static_cast<int>(place.line);
  finding.column = static_cast<int>(place.column);
  finding.offset = place.offset;
  finding.x = place.x;
  finding.y = place.y;
  return finding;
}

std::int64_t KeyOf(const Place& place) {
  return place.cause_key > 0 ? place.cause_key : place.line;
}

}  // namespace

int Findings::CauseOf(Check check, const Place& place) const {
  const std::int64_t key = KeyOf(place);
  for (std::size_t i = 0; i < causes_.size(); ++i) {
    const Cause& cause = causes_[i];
    if ((cause.checks & CheckBit(check)) != 0 && key >= cause.from &&
        (cause.to == 0 || key < cause.to)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

void Findings::Follow(Check check, std::size_t cause, Finding* finding) {
  ++follower_counts_[static_cast<std::size_t>(check)];
  const std::size_t root = causes_[cause].finding;
  if (root == kUnkept) return;  // counted only, as its cause
  ++kept_[root].folded;
  if (finding != nullptr) {
    finding->cause_line = kept_[root].line;
    finding->cause_column = kept_[root].column;
  }
}

void Findings::Add(Check check, const Place& place, std::string message) {
  const auto index = static_cast<std::size_t>(check);
  if (!causes_.empty()) {
    if (const int cause = CauseOf(check, place); cause >= 0) {
      const bool keep =
          causes_[static_cast<std::size_t>(cause)].finding != kUnkept &&
          (all_ || follower_counts_[index] < static_cast<std::int64_t>(kFindingsPerCheck));
      Finding finding = MakeFinding(check, place, std::move(message));
      Follow(check, static_cast<std::size_t>(cause), keep ? &finding : nullptr);
      if (keep) {
        kept_.push_back(std::move(finding));
        keys_.push_back(KeyOf(place));
      }
      return;
    }
  }
  if (!all_ && counts_[index] >= static_cast<std::int64_t>(kFindingsPerCheck)) {
    ++counts_[index];
    return;
  }
  ++counts_[index];
  kept_.push_back(MakeFinding(check, place, std::move(message)));
  keys_.push_back(KeyOf(place));
}

void Findings::AddCause(Check check, const Place& place, std::string message, std::uint64_t checks,
                        std::int64_t from, std::int64_t to) {
  // A cause may itself follow from an earlier one (a file that is no text at
  // all); what follows from it then follows from that one. A cause is always
  // kept.
  const int earlier = causes_.empty() ? -1 : CauseOf(check, place);
  const auto index = static_cast<std::size_t>(check);
  std::size_t root = kUnkept;
  if (earlier >= 0) {
    root = causes_[static_cast<std::size_t>(earlier)].finding;
    const bool keep = root != kUnkept && (all_ || follower_counts_[index] <
                                                      static_cast<std::int64_t>(kFindingsPerCheck));
    Finding finding = MakeFinding(check, place, std::move(message));
    Follow(check, static_cast<std::size_t>(earlier), keep ? &finding : nullptr);
    if (keep) {
      kept_.push_back(std::move(finding));
      keys_.push_back(KeyOf(place));
    }
  } else if (all_ || counts_[index] < static_cast<std::int64_t>(kFindingsPerCheck)) {
    ++counts_[index];
    root = kept_.size();
    kept_.push_back(MakeFinding(check, place, std::move(message)));
    keys_.push_back(KeyOf(place));
  } else {
    // Counted, not kept: what follows from it stays as it was found.
    ++counts_[index];
  }
  last_cause_registered_ = root != kUnkept;
  if (root == kUnkept) return;
  causes_.push_back({root, checks & ~CheckBit(check), from, to});
  // The findings kept before it that follow from it.
  const Cause& added = causes_.back();
  for (std::size_t i = 0; i < kept_.size(); ++i) {
    Finding& kept = kept_[i];
    if (i == root || kept.cause_line != 0) continue;
    if (std::any_of(causes_.begin(), causes_.end(),
                    [&](const Cause& cause) { return cause.finding == i; })) {
      continue;
    }
    const Check found = kept.check;
    const std::int64_t key = keys_[i];
    if ((added.checks & CheckBit(found)) == 0 || key < added.from ||
        (added.to != 0 && key >= added.to)) {
      continue;
    }
    --counts_[static_cast<std::size_t>(found)];
    Follow(found, causes_.size() - 1, &kept);
  }
}

void Findings::MoveTo(CheckResult& result) {
  // The file as a whole first, then by line and column or by offset; findings
  // at one place stay in the order they were found. Those that follow from a
  // cause come right after it.
  std::stable_sort(kept_.begin(), kept_.end(), [](const Finding& a, const Finding& b) {
    const auto group = [](const Finding& f) {
      return f.cause_line != 0 ? std::pair(f.cause_line, f.cause_column)
                               : std::pair(f.line, f.column);
    };
    if (group(a) != group(b)) return group(a) < group(b);
    if ((a.cause_line != 0) != (b.cause_line != 0)) return a.cause_line == 0;
    if (a.line != b.line) return a.line < b.line;
    if (a.column != b.column) return a.column < b.column;
    return a.offset < b.offset;
  });
  result.findings = std::move(kept_);
  result.repairs = std::move(repairs);
  result.skipped = std::move(skipped);
  Severity worst_folded = Severity::kNote;
  for (const Rule& rule : kRules) {
    const std::int64_t count = counts_[static_cast<std::size_t>(rule.check)];
    const std::int64_t followers = follower_counts_[static_cast<std::size_t>(rule.check)];
    result.folded += followers;
    if (followers > 0) worst_folded = std::max(worst_folded, rule.severity);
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
    if (!all_ && count > static_cast<std::int64_t>(kFindingsPerCheck)) {
      result.omitted.push_back(
          {rule.check, rule.severity, count - static_cast<std::int64_t>(kFindingsPerCheck)});
    }
  }
  // What follows from a cause counts toward the status as much as the cause.
  const bool errors = result.errors > 0 || (result.folded > 0 && worst_folded == Severity::kError);
  const bool warnings =
      result.warnings > 0 || (result.folded > 0 && worst_folded == Severity::kWarning);
  result.worst = errors ? Severity::kError : warnings ? Severity::kWarning : Severity::kNote;
}

FileInfo Inspect(const std::string& resolved_name) {
  struct stat info {};
  if (stat(resolved_name.c_str(), &info) != 0) return {};
  if (S_ISREG(info.st_mode)) return {FileKind::kRegular, std::int64_t{info.st_size}};
  if (S_ISDIR(info.st_mode)) return {FileKind::kDirectory, 0};
  return {FileKind::kOther, 0};
}

namespace {

// mapset.txt for an EVK map file in `folder`: the one named, or the one
// beside it. Says which check did not run without it.
bool LoadTerrainFor(const CheckOptions& options, const std::string& folder, TileTerrain& terrain,
                    Findings& findings) {
  if (!options.mapset.empty()) {
    if (ReadTileTerrain(options.mapset, terrain)) return true;
    findings.Skip(Check::kTerrainTile, options.mapset + " (--mapset) cannot be read");
    return false;
  }
  if (ReadTileTerrain(folder + evk::kTerrainConfigName, terrain)) return true;
  findings.Skip(Check::kTerrainTile, "no mapset.txt beside the map");
  return false;
}

}  // namespace

bool IsMapSetFileName(std::string_view name) {
  constexpr std::string_view kExtension = ".set";
  if (name.size() < kExtension.size()) return false;
  const std::string_view tail = name.substr(name.size() - kExtension.size());
  return evk::EqualIgnoringAsciiCase(tail, kExtension);
}

std::string ShownName(const std::string& name) {
  return name == kStandardStream ? std::string(kStandardInputName) : name;
}

CheckResult ReadAndCheck(const std::string& name, const CheckOptions& options) {
  if (name == kStandardStream) {
    std::vector<std::uint8_t> bytes;
    if (!evk::ReadStandardInput(bytes)) {
      CheckResult result;
      Findings findings(options);
      findings.Add(Check::kFileAccess, {}, "standard input cannot be read: nothing to check");
      findings.MoveTo(result);
      return result;
    }
    CheckOptions beside = options;
    beside.look_beside = true;
    beside.folder = "";
    return CheckBytes(MapSource::kEvkMapFile, bytes, beside);
  }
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
        const std::size_t slash = resolved.find_last_of("/\\");
        const std::string folder =
            slash == std::string::npos ? std::string() : resolved.substr(0, slash + 1);
        TileTerrain terrain;
        const bool found = LoadTerrainFor(options, folder, terrain, findings);
        CheckEvkMapFile(resolved, info.size, findings, result.model, found ? &terrain : nullptr);
      }
      break;
  }
  findings.MoveTo(result);
  return result;
}

bool FileUnreadable(const CheckResult& result) {
  return std::any_of(result.findings.begin(), result.findings.end(),
                     [](const Finding& finding) { return finding.check == Check::kFileAccess; });
}

CheckResult CheckBytes(MapSource source, std::span<const std::uint8_t> bytes,
                       const CheckOptions& options) {
  CheckResult result;
  result.model.source = source;
  Findings findings(options);
  const auto size = static_cast<std::int64_t>(bytes.size());
  if (source == MapSource::kMapSetFile) {
    CheckMapSetBytes(bytes.first(std::min(bytes.size(), evk::kMapSetReadLimit)), size, nullptr,
                     findings, result.model);
  } else {
    TileTerrain terrain;
    const bool found = options.terrain == nullptr &&
                       (options.look_beside || !options.mapset.empty()) &&
                       LoadTerrainFor(options, options.folder, terrain, findings);
    evk::MemoryByteSource text(bytes);
    CheckEvkMapText(text, size, findings, result.model,
                    options.terrain != nullptr ? options.terrain
                    : found                    ? &terrain
                                               : nullptr);
  }
  findings.MoveTo(result);
  return result;
}

Finding WholeFileFinding(Check check, std::string message) {
  return MakeFinding(check, {}, std::move(message));
}

std::string FormatFinding(std::string_view file, const Finding& finding) {
  std::string line(file);
  if (finding.line > 0) evk::AppendFormatted(line, ":%d:%d", finding.line, finding.column);
  line += ": ";
  line += SeverityName(finding.severity);
  line += ": ";
  line += finding.message;
  if (finding.folded > 0) {
    evk::AppendFormatted(line, "; %" PRId64 " more %s from it", finding.folded,
                         finding.folded == 1 ? "finding follows" : "findings follow");
  }
  if (finding.cause_line > 0)
    evk::AppendFormatted(line, " (follows from line %d)", finding.cause_line);
  if (finding.offset >= 0) {
    evk::AppendFormatted(line, " at offset %" PRId64, finding.offset);
    if (finding.x >= 0) evk::AppendFormatted(line, " (hex %d, %d)", finding.x, finding.y);
  }
  line += " [";
  line += RuleOf(finding.check).name;
  line += "]";
  return line;
}

std::string FormatOmitted(std::string_view file, const Omitted& omitted) {
  std::string line(file);
  line += ": ";
  line += SeverityName(omitted.severity);
  evk::AppendFormatted(line, ": %" PRId64 " more like these not shown (--all shows them) [",
                       omitted.count);
  line += RuleOf(omitted.check).name;
  line += "]";
  return line;
}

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
  if (first) line += "no problems found";
  if (result.folded > 0) {
    evk::AppendFormatted(line, " and %" PRId64 " more that %s from %s", result.folded,
                         result.folded == 1 ? "follows" : "follow",
                         result.errors + result.warnings + result.notes == 1 ? "it" : "them");
  }
  return line;
}

void AppendReport(std::string& out, std::string_view file, const CheckResult& result, bool all) {
  for (const Finding& finding : result.findings) {
    if (finding.cause_line > 0 && !all) continue;
    out += FormatFinding(file, finding);
    out += '\n';
  }
  for (const Omitted& omitted : result.omitted) {
    out += FormatOmitted(file, omitted);
    out += '\n';
  }
  for (const std::string& skipped : result.skipped) {
    out += file;
    out += ": not checked: ";
    out += skipped;
    out += '\n';
  }
  out += FormatSummary(file, result);
  out += '\n';
}

}  // namespace evkmap
