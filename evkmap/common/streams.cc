#include "evkmap/common/streams.h"

#include <cerrno>

namespace evkmap {
namespace {

std::FILE* g_stream = nullptr;
int g_error = 0;

}  // namespace

void StreamTo(std::FILE* stream) {
  g_stream = stream;
  g_error = 0;
}

void Flush(std::string& out) {
  if (g_stream == nullptr || out.empty()) return;
  if (g_error == 0) {
    std::fwrite(out.data(), 1, out.size(), g_stream);
    if (std::fflush(g_stream) != 0 || std::ferror(g_stream) != 0)
      g_error = errno != 0 ? errno : EIO;
  }
  out.clear();
}

bool StreamFailed() { return g_error != 0; }
int StreamError() { return g_error; }

}  // namespace evkmap
