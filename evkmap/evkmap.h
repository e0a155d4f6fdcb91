#ifndef EVKMAP_EVKMAP_H_
#define EVKMAP_EVKMAP_H_

#include <ostream>
#include <span>
#include <string>

#include "evkmap/common/exit_status.h"

namespace evkmap {

// One run of evkmap: its command line parsed, and the command it names run.
// `args` are the words after the program name; what the run prints on
// standard output is appended to `out`, on standard error to `err`. Files
// are written by render (its pictures), diff with -o (its picture), fix (the
// repaired map) and edit (the page), each through a safe commit. A long run
// over a folder shows its progress on `terminal` (standard error when it is
// a terminal, else nullptr).
ExitStatus Run(std::span<const char* const> args, std::string& out, std::string& err,
               std::ostream* terminal = nullptr);

}  // namespace evkmap

#endif  // EVKMAP_EVKMAP_H_
