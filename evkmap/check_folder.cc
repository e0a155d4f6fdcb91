/*
 * Checks the maps that ListMaps finds in a folder one after another, gathers their reports in one
 * string and returns the worst status; a folder that cannot be listed, or has no maps, ends early
 * with a line of its own.
 */
#include "evkmap/check_folder.h"

#include <algorithm>

#include "evkmap/folders.h"

namespace evkmap {

CheckStatus CheckFolder(const std::string& folder, const std::string& resolved,
                        const CheckOptions& options, std::string& out, std::ostream* terminal) {
  const FolderListing listing = ListMaps(resolved);
  if (listing.status != FolderStatus::kListed) {
    out += FolderTrouble(folder, listing.status) + "\n";
    return CheckStatus::kErrors;
  }
  if (listing.names.empty()) {
    out += folder + ": no maps (no *.ekm or Map??.set files)\n";
    return CheckStatus::kClean;
  }
  CheckStatus worst = CheckStatus::kClean;
  Progress progress(terminal, "checking", listing.names.size());
  for (const std::string& name : listing.names) {
    progress.Next(name);
    // Read through the found spelling of the folder, reported as given.
    const CheckResult result = ReadAndCheck(PathIn(resolved, name), options);
    AppendReport(out, PathIn(folder, name), result);
    // Relies on CheckStatus values rising with severity, so a clean map cannot hide an earlier bad
    // one.
    worst = std::max(worst, result.status);
  }
  return worst;
}

}  // namespace evkmap
