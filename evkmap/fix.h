#ifndef EVKMAP_FIX_H_
#define EVKMAP_FIX_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "evkmap/evkmap.h"
#include "evkmap/model/checks.h"

// `evkmap fix`: makes the repairs of an EVK map file that are certain, and
// only those, with two more that change what the designer drew when asked.
namespace evkmap {

struct FixOptions {
  bool roads = false;    // give a one-way road its missing half on the neighbour
  bool terrain = false;  // set a hex's terrain fields from its tile's mapset.txt entry
  std::string mapset;    // mapset.txt for `terrain`; empty: the one beside the file
};

// One repair made, as it is listed: the line of the file it was made on
// (0: the file as a whole), the check whose finding it answers, and what was
// done.
struct Fixed {
  std::int64_t line = 0;
  Check check = Check::kLineShift;
  std::string what;
};

struct FixedText {
  std::string bytes;  // the new file
  std::vector<Fixed> fixes;
  std::string refused;  // why nothing could be done, when the text is none evkout reads
};

// The repairs of the bytes of an EVK map file. `folder` is where mapset.txt
// is looked for (with `terrain`); empty: the current one. Every line that no
// repair touches stays byte for byte.
[[nodiscard]] FixedText FixEvkMapText(std::string_view bytes, const FixOptions& options,
                                      const std::string& folder = "");

// A unified diff of `before` and `after`, both named `name`, with three lines
// of context; empty when they are the same.
[[nodiscard]] std::string UnifiedDiff(std::string_view name, std::string_view before,
                                      std::string_view after);

// A run of whole lines replaced: lines `start_line` to `end_line` of the
// old text, counted from 1, become `text`, line ends included. When no line
// goes, `end_line` is `start_line` - 1 and `text` goes in before
// `start_line`; when nothing comes in its place, `text` is empty.
struct LineReplacement {
  std::int64_t start_line = 1;
  std::int64_t end_line = 0;
  std::string text;
};

// The replacements that make `after` of `before`, in the order of the lines,
// as few lines as the longest common run of lines leaves.
[[nodiscard]] std::vector<LineReplacement> ReplacedLines(std::string_view before,
                                                         std::string_view after);

// What `evkmap fix FILE` (without --roads and --terrain-from-tiles) would
// change in the EVK map file `file`, found without writing anything: none
// when nothing is to fix, or the file is none that fix mends.
[[nodiscard]] std::vector<LineReplacement> PlanFixes(const std::string& file);

struct FixRequest {
  std::string file;
  std::string output;  // empty: `file` itself is replaced
  bool dry_run = false;
  FixOptions options;
};

// Runs `evkmap fix`: lists each repair on `out` ("FILE:LINE: fixed: ...
// [check]", then "FILE: N fixes" or "FILE: nothing to fix"), with
// `dry_run` the diff in place of writing. The new file is written through a
// safe commit: the target is replaced only once the whole new file is written
// and synced. Its exit statuses are those of fix in ExitStatus.
ExitStatus RunFix(const FixRequest& request, std::string& out, std::string& err);

}  // namespace evkmap

#endif  // EVKMAP_FIX_H_
