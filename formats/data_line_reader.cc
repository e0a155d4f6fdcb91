#include "formats/data_line_reader.h"

#include <algorithm>
#include <cstring>

namespace evk {

std::size_t MemoryByteSource::Read(std::span<std::uint8_t> dest) {
  const std::size_t count = std::min(dest.size(), bytes_.size());
  std::copy_n(bytes_.begin(), count, dest.begin());
  bytes_ = bytes_.subspan(count);
  return count;
}

bool DataLineReader::Fill() {
  if (ended_) return false;
  if (pos_ < end_) return true;
  pos_ = 0;
  end_ = source_.Read(buffer_);
  if (end_ == 0) ended_ = true;
  return !ended_;
}

namespace {

constexpr std::uint8_t kLineFeed = '\n';
constexpr std::uint8_t kCarriageReturn = '\r';

// The first byte in [first, last) that the line rules treat specially, or
// `last`. Each search looks only before what the previous one found, and
// memchr scans many bytes at a time, which matters: this is the loop over
// every byte of the input.
const std::uint8_t* FindSpecial(const std::uint8_t* first, const std::uint8_t* last) {
  for (const std::uint8_t special : {kLineFeed, kCarriageReturn, DataLineReader::kEndOfText}) {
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
    const std::uint8_t* special = FindSpecial(first, last);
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

}  // namespace evk
