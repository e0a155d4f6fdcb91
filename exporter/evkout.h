#ifndef EXPORTER_EVKOUT_H_
#define EXPORTER_EVKOUT_H_

#include <span>
#include <string>

namespace evkout {

enum class ExitStatus : int {
  kDone = 0,          // the three files have been written (nothing printed)
  kUsage = 1,         // fewer than two arguments
  kBadMapNumber = 2,  // map number below 0 or above 99
  kNoMapFile = 3,     // the EVK map file cannot be opened
  kBadMapSize = 4,    // W or H outside 1 to 80
  kShortMapFile = 5,  // the EVK map file ends before its last hex line
  kWriteFailed = 6,   // an output file could not be written in full
};

// One run of EVKOUT in the current directory. `args` are the words after the
// program name; everything the run prints is appended to `out`.
ExitStatus Run(std::span<const char* const> args, std::string& out);

}  // namespace evkout

#endif  // EXPORTER_EVKOUT_H_
