#ifndef EVKMAP_COMMON_FIX_PLAN_H_
#define EVKMAP_COMMON_FIX_PLAN_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "evkmap/check/fix_text.h"
#include "evkmap/common/line_diff.h"

// What `evkmap fix` would change in a file, for check's JSON and SARIF
// forms, and the reading of a map file whole that both fix and the plan do.
namespace evkmap {

enum class ReadOutcome { kRead, kNotOpened, kFailed };

// The bytes of the regular file `resolved`, `size` long when last looked at.
[[nodiscard]] ReadOutcome ReadWhole(const std::string& resolved, std::int64_t size,
                                    std::string& bytes);

// The folder of a resolved file name, with its slash; "" for the current one.
[[nodiscard]] std::string FolderOf(const std::string& resolved);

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

  // The same repairs one by one, each with what it does and its own
  // replacements, in the order of FixesOneByOne.
  struct Repair {
    Fixed fix;
    std::vector<LineReplacement> replacements;
  };
  [[nodiscard]] std::vector<Repair> RepairsFor(Check check, std::int64_t line) const;

  [[nodiscard]] std::int64_t lines() const { return lines_; }  // of the file
  [[nodiscard]] bool last_line_ended() const { return last_line_ended_; }

 private:
  struct Listed {
    Fixed fix;
    std::optional<std::vector<LineReplacement>> replacements;  // found when first asked
  };
  std::string bytes_;
  std::vector<LineReplacement> replacements_;
  std::int64_t lines_ = 0;
  bool last_line_ended_ = true;
  mutable std::optional<std::vector<Listed>> repairs_;  // listed when first asked

  friend FixPlan PlanFixesOf(std::string bytes);
};
[[nodiscard]] FixPlan PlanFixes(const std::string& file);
// The same for the bytes of an EVK map file at hand (as an editor holds
// it): what `evkmap fix` would make of them, were they the file.
[[nodiscard]] FixPlan PlanFixesOf(std::string bytes);

}  // namespace evkmap

#endif  // EVKMAP_COMMON_FIX_PLAN_H_
