// The base protocol's framing: what a stream of bytes holds, whatever the
// pieces it comes in, and what a fault of the framing costs: only that
// message, the reader finding the next one.
#include "evkmap/lsp/framing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace evkmap::lsp {
namespace {

// What the reader made of `input`: each message's body, or "fault: " and
// the fault's text.
std::vector<std::string> Events(std::string_view input, std::size_t piece) {
  // One reader takes all the pieces, so what it keeps between calls to Feed is under test as well.
  MessageReader reader;
  std::vector<std::string> events;
  const MessageReader::Take take = [&](MessageReader::Event&& event) {
    events.push_back(event.fault ? "fault: " + event.text : event.text);
  };
  // The piece size must not be 0, or the loop would not advance. The last piece may be shorter, as
  // substr stops at the end of the input.
  for (std::size_t at = 0; at < input.size(); at += piece) {
    reader.Feed(input.substr(at, piece), take);
  }
  return events;
}

// Reads each input three times: whole, byte by byte and seven bytes at a time. The expected events
// are the same for all three, so cuts inside a header name, a line end or a body must not show in
// the result.
TEST(LspFraming, MessagesAndFaultsWhateverThePieces) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> events;
  };
  const std::string kPing = Framed(R"({"a":1})");
  // Each fault case ends with kPing, to show that the reader finds the next header. That header
  // has to begin a line, which is why the leftover "xx" and the lost body are followed by CR LF.
  // In the last case the line is 8202 bytes before its line end: read whole it is refused in one
  // step, read byte by byte it is refused at byte 8193 and the rest of the line is dropped.
  const std::vector<Case> cases = {
      {"one message", kPing, {R"({"a":1})"}},
      {"two in a row", kPing + Framed("[2]"), {R"({"a":1})", "[2]"}},
      {"other header lines, any letter case, LF alone",
       "content-type: application/vscode-jsonrpc; charset=utf-8\nCONTENT-LENGTH:  3 \n\n[3]",
       {"[3]"}},
      {"an empty line between messages", kPing + "\r\n" + kPing, {R"({"a":1})", R"({"a":1})"}},
      {"an empty body", "Content-Length: 0\r\n\r\n" + kPing, {"", R"({"a":1})"}},
      {"a body holding header-like text",
       Framed("Content-Length: 9\r\n\r\n"),
       {"Content-Length: 9\r\n\r\n"}},
      {"no Content-Length, then a message",
       "Content-Type: x\r\n\r\n{\"lost\":1}\r\n" + kPing,
       {"fault: the message header has no Content-Length", R"({"a":1})"}},
      {"a length that is no number",
       "Content-Length: 12a\r\n\r\n" + kPing,
       {"fault: the Content-Length \"12a\" is no number of bytes", R"({"a":1})"}},
      {"a header line without a colon",
       "Content-Length 4\r\n\r\n" + kPing,
       {"fault: the message header line \"Content-Length 4\" has no colon", R"({"a":1})"}},
      {"two lengths",
       "Content-Length: 1\r\nContent-Length: 1\r\n\r\nxx\r\n" + kPing,
       {"fault: the message header has two Content-Length lines", R"({"a":1})"}},
      {"a length beyond any",
       "Content-Length: 99999999999999999999\r\n\r\n" + kPing,
       {"fault: the Content-Length \"99999999999999999999\" is beyond any message's",
        R"({"a":1})"}},
      {"garbage before a header",
       "hello world\r\n" + kPing,
       {"fault: the message header line \"hello world\" has no colon", R"({"a":1})"}},
      {"a header that never ends",
       std::string(kMaxHeaderBytes + 10, 'x') + "\r\n" + kPing,
       {"fault: the message header is longer than 8192 bytes", R"({"a":1})"}},
  };
  for (const Case& c : cases) {
    // The whole size comes first; none of the inputs is empty, so no piece size is 0.
    for (const std::size_t piece : {c.input.size(), std::size_t{1}, std::size_t{7}}) {
      EXPECT_EQ(Events(c.input, piece), c.events) << c.name << ", in pieces of " << piece;
    }
  }
}

// A body longer than any message is dropped as it comes, never held, and
// the next message is read.
TEST(LspFraming, TooLongABodyIsSkipped) {
  MessageReader reader;
  std::vector<std::string> events;
  const MessageReader::Take take = [&](MessageReader::Event&& event) {
    events.push_back(event.fault ? "fault: " + event.text : event.text);
  };
  // One byte over the limit, the smallest length that is skipped.
  const std::int64_t length = kMaxMessageBytes + 1;
  // The fault is expected from the header alone, before any byte of the body is fed.
  reader.Feed("Content-Length: " + std::to_string(length) + "\r\n\r\n", take);
  ASSERT_EQ(events, std::vector<std::string>{
                        "fault: the message of 67108865 bytes is longer than the 67108864 "
                        "bytes a message may have: skipped"});
  // The body goes in as 64 pieces of 1 MiB and a last one of a single byte, so the test does not
  // hold it whole either.
  const std::string megabyte(std::size_t{1} << 20, ' ');
  for (std::int64_t left = length; left > 0;) {
    const auto piece = static_cast<std::size_t>(
        std::min<std::int64_t>(left, static_cast<std::int64_t>(megabyte.size())));
    reader.Feed(std::string_view(megabyte).substr(0, piece), take);
    left -= static_cast<std::int64_t>(piece);
    // While bytes are left to skip the reader counts as inside a message; with the last one it is
    // between messages again.
    EXPECT_EQ(reader.InMessage(), left > 0);
  }
  // This header follows directly on the last skipped byte, with no line end between them.
  reader.Feed(Framed("[1]"), take);
  EXPECT_EQ(events.back(), "[1]");
}

// Where the input may end: between messages, or after a fault, but not in
// a header or a body.
TEST(LspFraming, InMessage) {
  struct Case {
    const char* name;
    std::string input;
    bool in_message;
  };
  // In the last case the fault comes at the end of the "nonsense" line. What follows is sought
  // through, so "more" is not taken for the start of a header, unlike "Content-Len" in a reader
  // without a fault.
  const std::vector<Case> cases = {
      {"nothing", "", false},
      {"a whole message", Framed("{}"), false},
      {"part of a header", "Content-Len", true},
      {"a header without its empty line", "Content-Length: 2\r\n", true},
      {"part of a body", "Content-Length: 2\r\n\r\n{", true},
      {"after a fault", "nonsense\r\n\r\nmore", false},
  };
  for (const Case& c : cases) {
    MessageReader reader;
    // The events are dropped, since only the state after the input matters here.
    reader.Feed(c.input, [](MessageReader::Event&&) {});
    EXPECT_EQ(reader.InMessage(), c.in_message) << c.name;
  }
}

}  // namespace
}  // namespace evkmap::lsp
