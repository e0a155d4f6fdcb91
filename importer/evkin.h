#ifndef IMPORTER_EVKIN_H_
#define IMPORTER_EVKIN_H_

#include <span>
#include <string>

namespace evkin {

enum class ExitStatus : int {
  kDone = 0,           // the EVK map file has been written
  kUsage = 1,          // no argument
  kNoConfigFile = 1,   // mapset.txt cannot be opened (nothing printed)
  kBadMapNumber = 2,   // map number below 0 or above 99
  kNoMapSetFile = 3,   // the map set file cannot be opened
  kMapTooLarge = 4,    // the map is wider than 75 or taller than 55 hexes
  kConfigFailed = 10,  // mapset.txt could not be read to its end or closed
  kWriteFailed = 20,   // the EVK map file could not be written in full
};

// One run of EVKIN in the current directory. `args` are the words after the
// program name; everything the run prints is appended to `out`.
ExitStatus Run(std::span<const char* const> args, std::string& out);

}  // namespace evkin

#endif  // IMPORTER_EVKIN_H_
