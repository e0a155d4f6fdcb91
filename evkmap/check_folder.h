#ifndef EVKMAP_CHECK_FOLDER_H_
#define EVKMAP_CHECK_FOLDER_H_

#include <ostream>
#include <string>

#include "evkmap/check.h"
#include "evkmap/check_report.h"

namespace evkmap {

// `evkmap check DIR`: every map of the folder (see ListMaps), in name order,
// as if each had been named as DIR/NAME; a folder without maps gets one line
// saying so; `report` gets them. `folder` is the name as given, `resolved` as found.
CheckStatus CheckFolder(const std::string& folder, const std::string& resolved,
                        const CheckOptions& options, CheckReport& report, std::ostream* terminal);

}  // namespace evkmap

#endif  // EVKMAP_CHECK_FOLDER_H_
