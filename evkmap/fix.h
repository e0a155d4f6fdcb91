#ifndef EVKMAP_FIX_H_
#define EVKMAP_FIX_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "evkmap/check/fix_text.h"
#include "evkmap/evkmap.h"

// `evkmap fix`: makes the repairs of an EVK map file that are certain, and
// only those, with two more that change what the designer drew when asked
// (the repairs of the text are FixEvkMapText's, in evkmap/check/fix_text.h).
namespace evkmap {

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
class FixPlan {
 public:
  FixPlan() = default;
  explicit FixPlan(std::string bytes);

  // All that fix changes, as ReplacedLines gives it.
  [[nodiscard]] const std::vector<LineReplacement>& replacements() const { return replacements_; }

  // What fix changes for a finding of `check` on `line`, as ReplacedLines
  // gives it: that of each repair of that check (FixesOneByOne, made alone
  // by FixOne) made on that line, or one of whose replacements reaches it
  // (an insertion reaches the lines before and after it; the line-end
  // repair mends every line end at once). Line 0: none.
  [[nodiscard]] std::vector<LineReplacement> For(Check check, std::int64_t line) const;

  [[nodiscard]] std::int64_t lines() const { return lines_; }  // of the file
  [[nodiscard]] bool last_line_ended() const { return last_line_ended_; }

 private:
  struct Repair {
    Fixed fix;
    std::optional<std::vector<LineReplacement>> replacements;  // found when first asked
  };
  std::string bytes_;
  std::vector<LineReplacement> replacements_;
  std::int64_t lines_ = 0;
  bool last_line_ended_ = true;
  mutable std::optional<std::vector<Repair>> repairs_;  // listed when first asked

  friend FixPlan PlanFixes(const std::string& file);
};
[[nodiscard]] FixPlan PlanFixes(const std::string& file);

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
