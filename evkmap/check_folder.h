#ifndef EVKMAP_CHECK_FOLDER_H_
#define EVKMAP_CHECK_FOLDER_H_

#include <ostream>
#include <string>

#include "evkmap/check/check.h"
#include "evkmap/check_report.h"

namespace evkmap {

// `evkmap check DIR`: every map of the folder (see ListMaps), in name order,
// as if each had been named as DIR/NAME, after a finding for each leftover of
// a killed run of evkin or evkout; `report` gets them. A folder that cannot
// be read is a file-access finding and, like a folder without maps (a line
// on `err`), ExitStatus::kUnreadable. `folder` is the name as given, `resolved` as found.
ExitStatus CheckFolder(const std::string& folder, const std::string& resolved,
                       const CheckOptions& options, CheckReport& report, std::string& err,
                       std::ostream* terminal);

}  // namespace evkmap

#endif  // EVKMAP_CHECK_FOLDER_H_
