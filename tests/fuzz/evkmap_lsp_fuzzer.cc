// Feeds arbitrary bytes to evkmap lsp as a client's side of the session:
// the first byte chooses the size of the pieces the input comes in (1 to
// 64) and whether an initialize comes first (its high bit), the rest is the
// input. Every message the server sends must be JSON-RPC 2.0; a message in
// answers with at most one response, whose id is that message's own (or
// null when it has none to give); diagnostics come out when they are due;
// and nothing the input holds makes the server throw or crash.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "evkmap/lsp/framing.h"
#include "evkmap/lsp/server.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = (data[0] & 0x3F) + 1u;
  const bool initialize = (data[0] & 0x80) != 0;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

  int responses = 0;  // to the message being taken
  nlohmann::json id;  // of that message, or null
  evkmap::lsp::Server server([&](std::string_view json) {
    const nlohmann::json sent = nlohmann::json::parse(json, nullptr, false);
    EVK_FUZZ_CHECK(sent.is_object() && sent.value("jsonrpc", "") == "2.0");
    if (!sent.contains("method")) {
      ++responses;
      EVK_FUZZ_CHECK(sent.contains("result") != sent.contains("error"));
      EVK_FUZZ_CHECK(sent["id"] == id || sent["id"].is_null());
    }
    return true;
  });
  std::int64_t now = 0;
  evkmap::lsp::MessageReader reader;
  const evkmap::lsp::MessageReader::Take take = [&](evkmap::lsp::MessageReader::Event&& event) {
    responses = 0;
    id = nullptr;
    if (event.fault) {
      server.Fault(event.text);
    } else {
      const nlohmann::json message = nlohmann::json::parse(event.text, nullptr, false);
      if (message.is_object() && message.contains("id") &&
          (message["id"].is_string() || message["id"].is_number_integer())) {
        id = message["id"];
      }
      server.Receive(event.text, now += 10);
    }
    EVK_FUZZ_CHECK(responses <= 1);
  };
  if (initialize) {
    reader.Feed(evkmap::lsp::Framed(R"({"jsonrpc":"2.0","id":0,"method":"initialize",)"
                                    R"("params":{"capabilities":{}}})"),
                take);
  }
  for (std::size_t at = 0; at < input.size() && !server.exited(); at += piece) {
    reader.Feed(input.substr(at, piece), take);
    // Now and then the diagnostics that are due.
    if (const auto due = server.DueIn(now); due && *due == 0) server.PublishDue(now);
  }
  if (const auto due = server.DueIn(now)) {
    server.PublishDue(now + *due);
    EVK_FUZZ_CHECK(!server.DueIn(now + *due));
  }
  return 0;
}
