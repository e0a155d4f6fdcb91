#include <cstdio>
#include <span>
#include <string>

#include "exporter/evkout.h"
#include "formats/dos_file.h"

int main(int argc, char** argv) {
  // A write past a file size limit fails with the program's own message.
  evk::KeepRunningPastFileSizeLimit();
  std::string out;
  const std::span<const char* const> args(argv + (argc > 0 ? 1 : 0),
                                          static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));
  const evkout::ExitStatus status = evkout::Run(args, out);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  return static_cast<int>(status);
}
