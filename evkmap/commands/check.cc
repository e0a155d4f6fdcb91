#include "evkmap/commands/check.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "evkmap/check/check.h"
#include "evkmap/common/check_report.h"
#include "evkmap/common/colour.h"
#include "evkmap/common/folders.h"
#include "evkmap/common/streams.h"
#include "formats/dos_file.h"
#include "formats/map_file_names.h"

namespace evkmap {
namespace {

// What the next run of evkin or evkout in the folder does with a leftover.
std::string_view LeftoverMessage(evk::Leftover::Kind kind) {
  using Kind = evk::Leftover::Kind;
  switch (kind) {
    case Kind::kNewFile:
      return "a new file that a killed or failed run of evkin or evkout left; the next run of "
             "either in this folder removes it";
    case Kind::kRecordDone:
      return "the record of a commit of evkout's files cut short after all of them were in; the "
             "next run of evkin or evkout in this folder completes it, removing it and the copies "
             "of the old files";
    case Kind::kRecordUndone:
      return "the record of a commit of evkout's files cut short; the next run of evkin or evkout "
             "in this folder puts back the old files it names and removes the new ones";
    case Kind::kRecordPartial:
      return "a commit record cut short while it was written, before any file was replaced; the "
             "next run of evkin or evkout in this folder removes it";
    case Kind::kRecordUnknown:
      return "named like a commit record of evkin or evkout but not one they can read (damaged, or "
             "not of their files); no run of either writes in this folder while it is here: look "
             "at it, rename back by hand any copy of an old file beside it (.NAME.old. and its "
             "six letters) whose file is wrong, and remove it";
    case Kind::kRecordOlder:
      return "a commit record of an older build of evkin or evkout, which judged files by their "
             "times; no run of either writes in this folder while it is here: compare the files "
             "it names with the copies beside it (.NAME.old. and its six letters), rename back by "
             "hand any copy whose file is wrong, and remove it";
    case Kind::kRecordStuck:
      return "the record of a commit of evkout's files cut short that can be neither undone nor "
             "completed: a file it names holds its new bytes, but the copy of its old bytes is "
             "missing or not what the record says; no run of evkin or evkout writes in this folder "
             "while it is here: put that file's old bytes back by hand if you have them, then "
             "remove it";
    case Kind::kCopy:
      return "a copy of an old file, named by the commit record beside it; it goes with that "
             "record at the next run of evkin or evkout in this folder";
    case Kind::kKeptCopy:
      return "a copy of an old file, named by the commit record beside it, that the next run of "
             "evkin or evkout in this folder keeps: its file was changed or removed since, or the "
             "copy is not the old file the record names; if its file is missing or wrong, rename "
             "it back by hand";
    case Kind::kHeldCopy:
      return "a copy of an old file, kept as it is while a commit record beside it stops every run "
             "of evkin and evkout in this folder (see that record)";
    case Kind::kHeldNewFile:
      return "a new file that a killed or failed run of evkin or evkout left, kept as it is while "
             "a "
             "commit record beside it stops every run of either in this folder (see that record); "
             "it is removed once that record is settled";
    case Kind::kHeldRecord:
      return "a commit record that no run of evkin or evkout acts on while another record beside "
             "it stops every run of either in this folder (see that record); it is acted on once "
             "that record is settled";
    case Kind::kStrayCopy:
      return "an old file under a temporary name that no commit record names; no run touches it: "
             "if its target is missing or wrong, rename it back by hand";
    case Kind::kForeign:
      return "named like a leftover of evkin or evkout, but another user's file or no regular "
             "file; no run of either takes it for theirs or touches it";
  }
  return "";
}

// One warning for each leftover of a run of evkin or evkout in the folder.
ExitStatus ReportLeftovers(const std::string& folder, const std::string& resolved,
                           CheckReport& report) {
  const std::vector<evk::Leftover> leftovers =
      evk::FindLeftovers(PathIn(resolved, ""), evk::IsMapFileName);
  for (const evk::Leftover& leftover : leftovers) {
    report.AddFinding(
        PathIn(folder, leftover.name),
        WholeFileFinding(Check::kLeftover, std::string(LeftoverMessage(leftover.kind))));
  }
  return leftovers.empty() ? ExitStatus::kClean : ExitStatus::kWarnings;
}

// `evkmap check DIR`: every map of the folder (see ListMaps), in name order,
// as if each had been named as DIR/NAME, after a finding for each leftover of
// a killed run of evkin or evkout; `report` gets them. A folder that cannot
// be read is a file-access finding and, like a folder without maps (a line
// on `err`), ExitStatus::kUnreadable. `folder` is the name as given,
// `resolved` as found.
ExitStatus CheckFolder(const std::string& folder, const std::string& resolved,
                       const CheckOptions& options, CheckReport& report, std::string& err,
                       std::ostream* terminal) {
  const FolderListing listing = ListMaps(resolved);
  if (listing.status != FolderStatus::kListed) {
    report.AddFinding(folder,
                      WholeFileFinding(Check::kFileAccess, FolderTroubleMessage(listing.status)));
    return ExitStatus::kUnreadable;
  }
  ExitStatus worst = ReportLeftovers(folder, resolved, report);
  if (listing.names.empty()) {
    err += "evkmap: " + folder + ": no maps (no *.ekm or Map??.set files): nothing checked\n";
    return ExitStatus::kUnreadable;
  }
  Progress progress(terminal, "checking", listing.names.size());
  for (const std::string& name : listing.names) {
    if (StreamFailed()) break;  // no one reads what follows
    progress.Next(name);
    // Read through the found spelling of the folder, reported as given.
    const CheckResult result = ReadAndCheck(PathIn(resolved, name), options);
    report.AddFile(PathIn(folder, name), PathIn(resolved, name), result);
    worst = std::max(worst, StatusOf(result));
  }
  return worst;
}

}  // namespace

ExitStatus RunCheck(const CheckCommand& command, std::string& out, std::string& err,
                    std::ostream* terminal) {
  ExitStatus status = ExitStatus::kClean;
  CheckOptions options;
  options.all = command.all;
  options.mapset = command.mapset;
  // The findings go out as they come, whatever their number, in every
  // form: the machine forms' documents a file, and a finding, at a time.
  const bool gcc = command.format == "gcc";
  options.spill = true;
  ColourLines(gcc && UseColour(command.colour));
  CheckReport report(ReportFormatNamed(command.format), command.all, &out, command.quiet);
  bool folder = false;
  for (const std::string& file : command.files) {
    const std::string resolved =
        file == kStandardStream ? std::string(kStandardStream) : ResolveMapOrFolder(file);
    if (file != kStandardStream && IsFolder(resolved)) {
      folder = true;
      status = std::max(status, CheckFolder(file, resolved, options, report, err, terminal));
      continue;
    }
    const CheckResult result = ReadAndCheck(file, options);
    report.AddFile(ShownName(file), file, result);
    status = std::max(status, StatusOf(result));
  }
  if (folder || command.files.size() > 1) report.AddTotal();
  report.AppendTo(out);
  Flush(out);
  ColourLines(false);
  return status;
}

}  // namespace evkmap
