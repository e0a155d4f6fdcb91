#ifndef EVKMAP_EVKMAP_H_
#define EVKMAP_EVKMAP_H_

#include <ostream>
#include <span>
#include <string>

namespace evkmap {

enum class ExitStatus : int {
  kClean = 0,         // nothing worse than a note was found (or --help, --version); diff: no
                      // differences
  kWarnings = 1,      // the worst finding is a warning; diff: the maps differ
  kErrors = 2,        // a finding is an error; a file that cannot be read is one; diff: a file
                      // could not be read or is out of range
  kNotWritten = 3,    // render, diff -o, fix: nothing could be written; no file changed
  kUnreadable = 4,    // check, render, fix: a file or folder named could not be read, or a
                      // folder holds no map
  kOutputFailed = 5,  // standard output could not be written
  kNoWorkbench = 6,   // edit: this build has no workbench page
  kUsage = 64,        // bad usage: a short usage text went to standard error
};

// One run of evkmap. `args` are the words after the program name; what the
// run prints on standard output is appended to `out`, on standard error to
// `err`. Only render (and diff with -o) writes files, its pictures. A long
// run over a folder shows its progress on `terminal` (standard error when it
// is a terminal, else nullptr).
ExitStatus Run(std::span<const char* const> args, std::string& out, std::string& err,
               std::ostream* terminal = nullptr);

}  // namespace evkmap

#endif  // EVKMAP_EVKMAP_H_
