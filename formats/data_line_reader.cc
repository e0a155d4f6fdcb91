#include "formats/data_line_reader.h"

#include <algorithm>
#include <cstring>

namespace evk {

bool DataLineReader::Fill() {
  if (ended_) return false;
  if (pos_ < end_) return true;
  pos_ = 0;
  end_ = source_.Read(buffer_);
  if (end_ == 0) ended_ = true;
  FindEndOfText();
  return !ended_;
}

void DataLineReader::FindEndOfText() {
  const auto* found =
      static_cast<const std::uint8_t*>(std::memchr(buffer_.data() + pos_, kEndOfText, end_ - pos_));
  end_of_text_ = found == nullptr ? end_ : static_cast<std::size_t>(found - buffer_.data());
}

namespace {

constexpr std::uint8_t kLineFeed = '\n';
constexpr std::uint8_t kCarriageReturn = '\r';

// The first line feed or carriage return in [first, last), or `last`. This is
// the loop over every byte of the input, and memchr takes many bytes a step;
// the second search looks only before what the first one found.
const std::uint8_t* FindLineBreak(const std::uint8_t* first, const std::uint8_t* last) {
  for (const std::uint8_t special : {kLineFeed, kCarriageReturn}) {
    if (const void* found = std::memchr(first, special, static_cast<std::size_t>(last - first))) {
      last = static_cast<const std::uint8_t*>(found);
    }
  }
  return last;
}

}  // namespace

std::size_t DataLineReader::ReadStoredLine() {
  std::size_t stored = 0;
  while (stored < kMaxStored && Fill()) {
    const std::uint8_t* first = buffer_.data() + pos_;
    const std::uint8_t* last = first + std::min(end_ - pos_, kMaxStored - stored);
    // Stops at a line break or at the next byte 26, whichever comes first.
    const std::uint8_t* end_of_text = buffer_.data() + end_of_text_;
    const std::uint8_t* special = FindLineBreak(first, std::min(last, end_of_text));
    const auto plain = static_cast<std::size_t>(special - first);
    std::memcpy(line_.data() + stored, first, plain);
    stored += plain;
    pos_ += plain;
    if (special == last) continue;

    const std::uint8_t c = buffer_[pos_++];
    if (c == kEndOfText) {
      ended_ = true;
      break;
    }
    if (c == kCarriageReturn) {
      if (!Fill()) break;
      const std::uint8_t next = buffer_[pos_++];
      line_[stored++] = static_cast<char>(next);
      if (next == kLineFeed) break;
      // A byte 26 after a carriage return is stored like any other.
      if (next == kEndOfText) FindEndOfText();
      continue;
    }
    line_[stored++] = static_cast<char>(c);  // the line feed
    break;
  }
  return stored;
}

std::optional<std::string_view> DataLineReader::Next() {
  for (;;) {
    const std::size_t length = ReadStoredLine();
    if (length == 0) return std::nullopt;
    if (line_[0] != kCommentMark) return std::string_view(line_.data(), length);
  }
}

std::optional<std::string_view> DataLineReader::NextStored() {
  const std::size_t length = ReadStoredLine();
  if (length == 0) return std::nullopt;
  return std::string_view(line_.data(), length);
}

}  // namespace evk
