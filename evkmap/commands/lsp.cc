#include "evkmap/commands/lsp.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "evkmap/lsp/framing.h"
#include "evkmap/lsp/server.h"
#include "formats/dos_file.h"

namespace evkmap {
namespace {

// How many pieces of input already waiting are taken, once diagnostics
// are due, before they are checked all the same: under changes that never
// pause the server still publishes, a little behind.
constexpr int kMostReadsWhileDue = 16;

}  // namespace

ExitStatus RunLsp(std::string& err) {
  evk::TalkOverStandardStreams();
  int write_error = 0;
  lsp::Server server([&](std::string_view json) {
    if (evk::WriteStandardOutput(lsp::Framed(json))) return true;
    write_error = errno;
    return false;
  });
  const auto start = std::chrono::steady_clock::now();
  const auto now = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
  };
  lsp::MessageReader reader;
  const lsp::MessageReader::Take take = [&](lsp::MessageReader::Event&& event) {
    if (event.fault) {
      server.Fault(event.text);
    } else {
      server.Receive(event.text, now());
    }
  };
  static std::array<std::uint8_t, 1 << 16> buffer;
  int reads_while_due = 0;
  long got = 0;
  while (!server.exited() && !server.send_failed()) {
    if (const std::optional<std::int64_t> due = server.DueIn(now())) {
      // Input that is waiting comes first: its changes make the text that
      // is checked.
      const bool waiting = *due == 0
                               ? reads_while_due < kMostReadsWhileDue && evk::StandardInputReady(0)
                               : evk::StandardInputReady(static_cast<int>(*due));
      if (!waiting) {
        server.PublishDue(now());
        reads_while_due = 0;
        continue;
      }
      if (*due == 0) ++reads_while_due;
    }
    got = evk::ReadStandardInputSome(buffer);
    if (got <= 0) break;
    reader.Feed(std::string_view(reinterpret_cast<const char*>(buffer.data()),
                                 static_cast<std::size_t>(got)),
                take);
  }
  if (server.send_failed()) {
    err += "evkmap lsp: cannot write to standard output: ";
    err += std::strerror(write_error != 0 ? write_error : EIO);
    err += '\n';
    return ExitStatus::kOutputFailed;
  }
  if (!server.exited()) {
    if (got < 0) {
      err += "evkmap lsp: standard input cannot be read: ";
      err += std::strerror(errno);
      err += '\n';
      return ExitStatus::kUnreadable;
    }
    // The end of input after shutdown is as good as exit.
    if (server.shut_down() && !reader.InMessage()) return ExitStatus::kClean;
    err += reader.InMessage() ? "evkmap lsp: standard input ended in the middle of a message\n"
                              : "evkmap lsp: standard input ended before exit\n";
    return ExitStatus::kNotShutDown;
  }
  return server.shut_down() ? ExitStatus::kClean : ExitStatus::kNotShutDown;
}

}  // namespace evkmap
