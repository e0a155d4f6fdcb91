#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <span>
#include <string>

#include "evkmap/evkmap.h"
#include "evkmap/output.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// A long run over a folder shows its progress there, and only there.
bool StandardErrorIsTerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(fileno(stderr)) != 0;
#endif
}

}  // namespace

int main(int argc, char** argv) {
#ifdef SIGXFSZ
  // Past a file size limit a write of a picture then fails and the run ends
  // with its own message and status, leaving no temporary file, instead of
  // being killed in the middle of it.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  std::string out;
  std::string err;
  const std::span<const char* const> args(argv + (argc > 0 ? 1 : 0),
                                          static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));
  // Results go out as they are found; what is left at the end goes then.
  evkmap::StreamTo(stdout);
  const evkmap::ExitStatus status =
      evkmap::Run(args, out, err, StandardErrorIsTerminal() ? &std::cerr : nullptr);
  evkmap::Flush(out);
  std::fwrite(err.data(), 1, err.size(), stderr);
  // What could not be written is a failure of its own: a listing cut short
  // must not look like a whole one.
  if (evkmap::StreamFailed()) {
    std::fprintf(stderr, "evkmap: cannot write to standard output: %s\n",
                 std::strerror(evkmap::StreamError()));
    return static_cast<int>(evkmap::ExitStatus::kOutputFailed);
  }
  return static_cast<int>(status);
}
