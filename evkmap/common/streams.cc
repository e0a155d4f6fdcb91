/*
 * Keeps one process-wide stream: Flush writes a caller's gathered text to the stream that StreamTo
 * set and records the first failure for StreamFailed and StreamError. StreamTo clears that failure
 * but leaves the colour switch alone.
 */
#include "evkmap/common/streams.h"

#include <cerrno>

#include "evkmap/common/colour.h"

namespace evkmap {
namespace {

std::FILE* g_stream = nullptr;
bool g_terminal = false;
bool g_colour = false;
int g_error = 0;

}  // namespace

void StreamTo(std::FILE* stream, bool terminal) {
  g_stream = stream;
  g_terminal = terminal;
  g_error = 0;
}

bool StreamIsTerminal() { return g_terminal; }

void ColourLines(bool on) { g_colour = on; }

void Flush(std::string& out) {
  if (g_stream == nullptr || out.empty()) return;
  // After a failure the text is dropped unwritten, so `out` does not grow and the first error
  // stays.
  if (g_error == 0) {
    const std::string coloured = g_colour ? Coloured(out) : std::string();
    const std::string& bytes = g_colour ? coloured : out;
    std::fwrite(bytes.data(), 1, bytes.size(), g_stream);
    if (std::fflush(g_stream) != 0 || std::ferror(g_stream) != 0)
      g_error = errno != 0 ? errno : EIO;
  }
  out.clear();
}

bool StreamFailed() { return g_error != 0; }
int StreamError() { return g_error; }

}  // namespace evkmap
