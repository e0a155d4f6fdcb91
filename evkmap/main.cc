#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <span>
#include <string>
#include <vector>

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
  // A closed pipe (`evkmap check DIR | head -1`) ends the run as a failed
  // write does, the progress line cleared.
  evk::KeepRunningPastClosedPipe();
  // Wildcards, where the shell leaves them to the program.
  const std::vector<std::string> words =
      evk::ExpandWildcards(std::vector<std::string>(args.begin(), args.end()));
  std::vector<const char*> expanded;
  expanded.reserve(words.size());
  for (const std::string& word : words) expanded.push_back(word.c_str());
  // Results go out as they are found; what is left at the end goes then.
  evkmap::StreamTo(stdout, evk::StandardOutputTakesColour());
  const evkmap::ExitStatus status =
      evkmap::Run(expanded, out, err, evk::StandardErrorIsTerminal() ? &std::cerr : nullptr);
  evkmap::Flush(out);
  std::fwrite(err.data(), 1, err.size(), stderr);
  // What could not be written is a failure of its own: a listing cut short
  // must not look like a whole one.
  if (evkmap::StreamFailed()) {
    // Whoever read the output has all they wanted.
    if (evkmap::StreamError() == EPIPE) return static_cast<int>(evkmap::ExitStatus::kOutputFailed);
    std::fprintf(stderr, "evkmap: cannot write to standard output: %s\n",
                 std::strerror(evkmap::StreamError()));
    return static_cast<int>(evkmap::ExitStatus::kOutputFailed);
  }
  return static_cast<int>(status);
}
