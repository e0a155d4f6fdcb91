#ifndef FORMATS_PROGRAM_MAIN_H_
#define FORMATS_PROGRAM_MAIN_H_

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <span>
#include <string>

namespace evk {

// The main function of evkin and evkout: `run` gets the words after the
// program name and appends all it prints; that goes to standard output, and
// its status is the program's exit status.
template <typename Run>
int ProgramMain(int argc, char** argv, Run run) {
#ifdef SIGXFSZ
  // Past a file size limit a write then fails (EFBIG) and the run ends with
  // its own message and status, leaving no temporary file, instead of being
  // killed in the middle of it.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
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
