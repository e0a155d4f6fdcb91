#ifndef EVKMAP_COMMANDS_FIX_H_
#define EVKMAP_COMMANDS_FIX_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "evkmap/check/fix_text.h"
#include "evkmap/common/exit_status.h"

// `evkmap fix`: makes the repairs of an EVK map file that are certain, and
// only those, with two more that change what the designer drew when asked
// (the repairs of the text are FixEvkMapText's, in evkmap/check/fix_text.h).
namespace evkmap {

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

#endif  // EVKMAP_COMMANDS_FIX_H_
