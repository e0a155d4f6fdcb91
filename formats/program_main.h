#ifndef FORMATS_PROGRAM_MAIN_H_
#define FORMATS_PROGRAM_MAIN_H_

#include <cstddef>
#include <cstdio>
#include <span>
#include <string>

#include "formats/dos_file.h"

namespace evk {

// The main function of evkin and evkout: `run` gets the words after the
// program name and appends all it prints; that goes to standard output, and
// its status is the program's exit status.
template <typename Run>
int ProgramMain(int argc, char** argv, Run run) {
  // A write past a file size limit fails with the program's own message.
  KeepRunningPastFileSizeLimit();
  std::string out;
  const std::span<const char* const> args(argv + (argc > 0 ? 1 : 0),
                                          static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));
  const auto status = run(args, out);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  return static_cast<int>(status);
}

}  // namespace evk

#endif  // FORMATS_PROGRAM_MAIN_H_
