#ifndef EVKMAP_COMMANDS_CHECK_H_
#define EVKMAP_COMMANDS_CHECK_H_

#include <ostream>
#include <string>
#include <vector>

#include "evkmap/common/exit_status.h"

// `evkmap check [--all] [--mapset FILE] [--format F] FILE|DIR...`.
namespace evkmap {

struct CheckCommand {
  std::vector<std::string> files;  // maps, folders of maps, or "-"
  bool all = false;
  std::string mapset;           // empty: the mapset.txt beside each map
  std::string format = "gcc";   // one of kReportFormatNames
  bool quiet = false;           // the gcc form's summary lines only
  std::string colour = "auto";  // one of kColourChoices, for the gcc form
};

// Checks each file and folder named, in order, and prints the report in the
// form asked for: the lines of the gcc form as each file is checked, the
// machine forms once all are; after a folder, or more than one file, the
// gcc form's line of the totals. The status is the worst of the files'.
// `terminal` gets the progress over a folder, nullptr for none.
[[nodiscard]] ExitStatus RunCheck(const CheckCommand& command, std::string& out, std::string& err,
                                  std::ostream* terminal);

}  // namespace evkmap

#endif  // EVKMAP_COMMANDS_CHECK_H_
