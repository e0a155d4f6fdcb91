#ifndef EVKMAP_CHECK_FOLDER_H_
#define EVKMAP_CHECK_FOLDER_H_

#include <ostream>
#include <string>

#include "evkmap/check.h"

namespace evkmap {

// `evkmap check DIR`: every map of the folder (see ListMaps), in name order,
// as if each had been named as DIR/NAME, after a line for each leftover of a
// killed run of evkin or evkout. A folder that cannot be read, or holds no
// map, is an error of the run: a line on `err`, and kUnreadable. `folder` is
// the name as given, `resolved` as found.
CheckStatus CheckFolder(const std::string& folder, const std::string& resolved,
                        const CheckOptions& options, std::string& out, std::string& err,
                        std::ostream* terminal);

}  // namespace evkmap

#endif  // EVKMAP_CHECK_FOLDER_H_
