#include <cstdio>
#include <span>
#include <string>

#include "evkmap/evkmap.h"

int main(int argc, char** argv) {
  std::string out;
  std::string err;
  const std::span<const char* const> args(argv + (argc > 0 ? 1 : 0),
                                          static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));
  const evkmap::ExitStatus status = evkmap::Run(args, out, err);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  std::fwrite(err.data(), 1, err.size(), stderr);
  return static_cast<int>(status);
}
