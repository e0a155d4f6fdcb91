/*
 * Writes and reads messages framed by a Content-Length header. Feed is a state machine over the
 * bytes as they come: it gathers header lines, hands a finished header to EndHeader, then gathers
 * or drops the body announced there and goes back to header lines. A body over the limit is
 * reported and skipped by count, while a broken header goes through Fault, which reports it and
 * leaves the reader seeking a line that begins with the length's name. Progress is kept in the
 * members between calls, so a piece may end at any byte.
 */
#include "evkmap/lsp/framing.h"

#include <algorithm>
#include <cinttypes>
#include <utility>

#include "formats/ascii.h"
#include "formats/text_format.h"

namespace evkmap::lsp {
namespace {

// A header line that names the length, as far as the seeking compares it
// (in lower case).
constexpr std::string_view kLengthPrefix = "content-length:";

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // The carriage return is trimmed at the back alone, where a CR LF line end leaves it once the
  // line feed is cut off.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// A piece of the input as a message may quote it: at most 40 bytes.
std::string Quoted(std::string_view text) {
  constexpr std::size_t kShown = 40;
  std::string quoted = "\"";
  quoted.append(text.substr(0, kShown));
  if (text.size() > kShown) quoted += "...";
  quoted += '"';
  return quoted;
}

}  // namespace

std::string Framed(std::string_view body) {
  std::string framed = "Content-Length: ";
  framed += std::to_string(body.size());
  framed += "\r\n\r\n";
  framed += body;
  return framed;
}

bool MessageReader::InMessage() const {
  switch (state_) {
    case State::kHeader:
      return !header_.empty();
    case State::kBody:
    case State::kSkipping:
      return true;
    // Between a fault and the next Content-Length line no message counts as begun, even if line_
    // holds the first letters of one.
    case State::kSeeking:
      break;
  }
  return false;
}

// The text comes as a string of its own because it may quote header_, which is cleared here.
// line_start_ is left to Feed, which knows whether the input now stands at the start of a line.
void MessageReader::Fault(std::string text, const Take& take) {
  header_.clear();
  body_.clear();
  line_.clear();
  state_ = State::kSeeking;
  take({true, std::move(text)});
}

void MessageReader::EndHeader(const Take& take) {
  // -1 means that no Content-Length line was seen yet, so a length of 0 still counts as given and
  // a second line after it is a fault.
  std::int64_t length = -1;
  std::string_view rest = header_;
  while (!rest.empty()) {
    const std::size_t feed = rest.find('\n');
    const std::string_view line = Trimmed(rest.substr(0, feed));
    rest.remove_prefix(feed == std::string_view::npos ? rest.size() : feed + 1);
    if (line.empty()) continue;
    const std::size_t colon = line.find(':');  // every line has one
    const std::string_view name = Trimmed(line.substr(0, colon));
    if (!evk::EqualIgnoringAsciiCase(name, "Content-Length")) continue;  // Content-Type, say
    const std::string_view value = Trimmed(line.substr(colon + 1));
    // More digits than this are a length beyond any limit.
    constexpr std::size_t kMostDigits = 18;
    const bool digits = !value.empty() && std::all_of(value.begin(), value.end(),
                                                      [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) {
      Fault("the Content-Length " + Quoted(value) + " is no number of bytes", take);
      return;
    }
    if (length >= 0) {
      Fault("the message header has two Content-Length lines", take);
      return;
    }
    length = 0;
    // Eighteen digits stay below 10^18 and fit in 64 bits, so the sum below cannot overflow.
    // Leading zeros count as digits here.
    if (value.size() > kMostDigits) {
      length = kMaxMessageBytes + 1;
      // The body of a length so large is sought past, not skipped.
      Fault("the Content-Length " + Quoted(value) + " is beyond any message's", take);
      return;
    }
    for (const char c : value) length = 10 * length + (c - '0');
  }
  header_.clear();
  if (length < 0) {
    Fault("the message header has no Content-Length", take);
    return;
  }
  if (length > kMaxMessageBytes) {
    // The length is known, so the next header is found by counting bytes, and nothing inside the
    // body can be taken for a header.
    state_ = State::kSkipping;
    length_ = length;
    take({true, evk::Formatted("the message of %" PRId64 " bytes is longer than the %" PRId64
                               " bytes a message may have: skipped",
                               length, kMaxMessageBytes)});
    return;
  }
  state_ = State::kBody;
  length_ = length;
  body_.reserve(static_cast<std::size_t>(length));
  // The next byte may be long in coming, so an empty message is handed over now, by the check at
  // the top of Feed.
  if (length == 0) Feed({}, take);
}

void MessageReader::Feed(std::string_view bytes, const Take& take) {
  // An empty body is complete as soon as its header is.
  if (state_ == State::kBody && length_ == 0) {
    state_ = State::kHeader;
    take({false, {}});
  }
  while (!bytes.empty()) {
    switch (state_) {
      case State::kBody: {
        const std::size_t wanted = static_cast<std::size_t>(length_) - body_.size();
        const std::size_t taken = std::min(wanted, bytes.size());
        body_.append(bytes.substr(0, taken));
        bytes.remove_prefix(taken);
        if (body_.size() == static_cast<std::size_t>(length_)) {
          // State and body_ are made ready for the next message before take runs. A moved-from
          // string has no promised content, and the count of wanted bytes relies on body_ being
          // empty.
          state_ = State::kHeader;
          std::string body = std::move(body_);
          body_ = std::string();
          take({false, std::move(body)});
        }
        break;
      }
      case State::kSkipping: {
        const std::size_t skipped =
            static_cast<std::size_t>(std::min(length_, static_cast<std::int64_t>(bytes.size())));
        length_ -= static_cast<std::int64_t>(skipped);
        bytes.remove_prefix(skipped);
        if (length_ == 0) state_ = State::kHeader;
        break;
      }
      case State::kHeader: {
        const std::size_t feed = bytes.find('\n');
        const std::size_t taken = feed == std::string_view::npos ? bytes.size() : feed + 1;
        // Tested before the append, so header_ never grows past the limit, whether a line comes
        // whole or byte by byte.
        if (header_.size() + taken > kMaxHeaderBytes) {
          bytes.remove_prefix(taken);
          Fault(evk::Formatted("the message header is longer than %zu bytes", kMaxHeaderBytes),
                take);
          // The seeking goes on from the start of the next line, if the
          // long one has ended.
          line_start_ = feed != std::string_view::npos;
          break;
        }
        if (header_.empty()) header_line_ = 0;
        header_.append(bytes.substr(0, taken));
        bytes.remove_prefix(taken);
        if (feed == std::string_view::npos) break;
        // The line that just ended begins where the one before it stopped, and header_line_ moves
        // on to the end of header_. A line cut into pieces leaves header_line_ alone until its
        // line feed comes.
        const std::size_t line_begin = std::exchange(header_line_, header_.size());
        const std::string_view line = std::string_view(header_).substr(line_begin);
        if (line != "\n" && line != "\r\n") {
          // A line that is no header line is a fault at once: the next
          // line may start the header of a message.
          if (line.find(':') == std::string_view::npos) {
            Fault("the message header line " + Quoted(Trimmed(line.substr(0, line.size() - 1))) +
                      " has no colon",
                  take);
            line_start_ = true;
          }
          break;
        }
        if (line_begin == 0) {
          header_.clear();  // an empty line between messages
          break;
        }
        EndHeader(take);
        // The empty line was taken from the input before EndHeader ran, so after a fault the next
        // byte begins a line.
        if (state_ == State::kSeeking) line_start_ = true;
        break;
      }
      case State::kSeeking: {
        const char c = bytes.front();
        if (c == '\n') {
          bytes.remove_prefix(1);
          line_.clear();
          line_start_ = true;
          break;
        }
        if (!line_start_) {
          const std::size_t feed = bytes.find('\n');
          bytes.remove_prefix(feed == std::string_view::npos ? bytes.size() : feed);
          break;
        }
        // A mismatch leaves the byte in the input; the next turn drops it with the rest of its
        // line. The index stays in range because line_ is emptied as soon as it is as long as the
        // prefix.
        if (evk::AsciiLower(c) != kLengthPrefix[line_.size()]) {
          line_.clear();
          line_start_ = false;
          break;
        }
        line_ += c;
        bytes.remove_prefix(1);
        if (line_.size() == kLengthPrefix.size()) {
          state_ = State::kHeader;
          // The matched bytes, in their own letter case, become the start of the header, and the
          // header state appends the rest of the line to them.
          header_ = std::move(line_);
          header_line_ = 0;
          line_.clear();
        }
        break;
      }
    }
  }
}

}  // namespace evkmap::lsp
