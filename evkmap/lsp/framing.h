#ifndef EVKMAP_LSP_FRAMING_H_
#define EVKMAP_LSP_FRAMING_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The base protocol of the Language Server Protocol: each message is a
// header of "Name: value" lines, each ended by CR LF, an empty line, and
// then Content-Length bytes of JSON. The reader takes the bytes as they come
// in pieces of any size and holds no more than one message at a time.
namespace evkmap::lsp {

// The longest message taken (a 16 MB map, escaped as JSON, fits four times);
// a longer one is skipped as it comes, never held.
inline constexpr std::int64_t kMaxMessageBytes = std::int64_t{64} << 20;
// The longest header taken before its empty line.
inline constexpr std::size_t kMaxHeaderBytes = 8192;

// `body` with its header: "Content-Length: N\r\n\r\n" and the bytes.
[[nodiscard]] std::string Framed(std::string_view body);

class MessageReader {
 public:
  // What a piece of input held: a whole message's body, or a fault of the
  // framing (`fault` true), with what was wrong in `text`. After a fault the
  // reader skips to the next line that starts a header with Content-Length.
  struct Event {
    bool fault = false;
    std::string text;
  };
  using Take = std::function<void(Event&& event)>;

  // Takes the next bytes of the input; calls `take` for each message or
  // fault they complete, in order.
  void Feed(std::string_view bytes, const Take& take);

  // Whether the input so far ends inside a message: its header or body
  // begun and not complete.
  [[nodiscard]] bool InMessage() const;

 private:
  enum class State {
    kHeader,    // reading header lines into header_
    kBody,      // reading body_ up to length_
    kSkipping,  // dropping the body of a message too long to take
    kSeeking,   // after a fault: dropping lines up to one with Content-Length
  };
  // The header ended at its empty line: begins the body, or says what is wrong.
  void EndHeader(const Take& take);
  void Fault(std::string text, const Take& take);

  State state_ = State::kHeader;
  std::string header_;           // of the message begun, up to kMaxHeaderBytes
  std::size_t header_line_ = 0;  // where its last line, not yet ended, starts
  std::string body_;
  std::int64_t length_ = 0;  // of the body, or what is left to skip
  std::string line_;         // kSeeking: the start of the line, up to a few bytes
  bool line_start_ = true;   // kSeeking: the next byte begins a line
};

}  // namespace evkmap::lsp

#endif  // EVKMAP_LSP_FRAMING_H_
