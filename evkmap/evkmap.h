#ifndef EVKMAP_EVKMAP_H_
#define EVKMAP_EVKMAP_H_

#include <span>
#include <string>

namespace evkmap {

enum class ExitStatus : int {
  kClean = 0,     // nothing worse than a note was found (or --help, --version)
  kWarnings = 1,  // the worst finding is a warning
  kErrors = 2,    // a finding is an error; a file that cannot be read is one
  kUsage = 64,    // bad usage: a short usage text went to standard error
};

// One run of evkmap. `args` are the words after the program name; what the
// run prints on standard output is appended to `out`, on standard error to
// `err`. It writes no file.
ExitStatus Run(std::span<const char* const> args, std::string& out, std::string& err);

}  // namespace evkmap

#endif  // EVKMAP_EVKMAP_H_
