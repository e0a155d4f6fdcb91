#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <span>
#include <string>

#include "evkmap/common/streams.h"
#include "evkmap/evkmap.h"
#include "formats/dos_file.h"

int main(int argc, char** argv) {
  // A write of a picture past a file size limit fails with its own message.
  evk::KeepRunningPastFileSizeLimit();
  std::string out;
  std::string err;
  const std::span<const char* const> args(argv + (argc > 0 ? 1 : 0),
                                          static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));
  // Results go out as they are found; what is left at the end goes then.
  evkmap::StreamTo(stdout);
  const evkmap::ExitStatus status =
      evkmap::Run(args, out, err, evk::StandardErrorIsTerminal() ? &std::cerr : nullptr);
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
