#include "formats/data_line_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace evk {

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

// Eight bytes at a time: a word holds eight bytes, the first in its lowest
// bits whatever the machine's byte order, and one subtraction tells whether
// any of them is at or below byte 26.
constexpr std::uint64_t kEachByte = 0x0101010101010101u;
constexpr std::uint64_t kHighBits = 0x80u * kEachByte;
constexpr std::uint64_t kAboveControl = (DataLineReader::kEndOfText + 1u) * kEachByte;

std::uint64_t WordAt(const std::uint8_t* bytes) {
  std::uint64_t word = 0;
  for (int i = 7; i >= 0; --i) word = (word << 8u) | bytes[i];
  return word;
}

// The high bit set of the first byte at or below 26, and perhaps of later
// ones (a borrow runs only upwards); 0 when there is none.
constexpr std::uint64_t ControlBits(std::uint64_t word) {
  return (word - kAboveControl) & ~word & kHighBits;
}

// Whether any of the kBlock bytes at `bytes` is at or below 26. A plain loop
// without an early exit, which an optimising compiler turns into a few vector
// instructions; any compiler gets it right.
constexpr std::ptrdiff_t kBlock = 64;
bool AnyControl(const std::uint8_t* bytes) {
  std::uint8_t lowest = 0xFF;
  for (std::ptrdiff_t i = 0; i < kBlock; ++i) lowest = std::min(lowest, bytes[i]);
  return lowest <= DataLineReader::kEndOfText;
}

// Whether none of the `count` bytes at `bytes` (at least kLane) is at or
// below 26: the lowest byte of each of kLane lanes, a chunk at a time, the
// last chunk overlapping the one before it; plain loops, which an optimising
// compiler turns into vector instructions. The lanes are then looked at as
// two words: whether a word holds such a byte does not depend on the byte
// order.
constexpr std::size_t kLane = 16;
bool NoControl(const std::uint8_t* bytes, std::size_t count) {
  std::array<std::uint8_t, kLane> lowest;
  std::memcpy(lowest.data(), bytes + count - kLane, kLane);
  for (std::size_t k = 0; k + kLane <= count; k += kLane) {
    std::array<std::uint8_t, kLane> chunk;
    std::memcpy(chunk.data(), bytes + k, kLane);
    for (std::size_t i = 0; i < kLane; ++i) lowest[i] = chunk[i] < lowest[i] ? chunk[i] : lowest[i];
  }
  std::array<std::uint64_t, 2> words;
  static_assert(sizeof words == sizeof lowest);
  std::memcpy(words.data(), lowest.data(), sizeof words);
  return (ControlBits(words[0]) | ControlBits(words[1])) == 0;
}

// The first byte at or below 26 (among them LF, CR and 26) in [first, last),
// or `last`. This is the loop over every byte of the input: a block at a
// time, then a word at a time within the block that holds one.
const std::uint8_t* FindControl(const std::uint8_t* first, const std::uint8_t* last) {
  while (last - first >= kBlock && !AnyControl(first)) first += kBlock;
  for (; last - first >= 8; first += 8) {
    if (const std::uint64_t bits = ControlBits(WordAt(first)); bits != 0) {
      return first + std::countr_zero(bits) / 8;
    }
  }
  while (first != last && *first > DataLineReader::kEndOfText) ++first;
  return first;
}

// The first LF, CR or byte 26 in [first, last), or `last`; tab, VT, FF and
// the other bytes below 26 are text.
const std::uint8_t* FindLineEnd(const std::uint8_t* first, const std::uint8_t* last) {
  const std::uint8_t* found = FindControl(first, last);
  while (found != last && *found != kLineFeed && *found != kCarriageReturn &&
         *found != DataLineReader::kEndOfText) {
    found = FindControl(found + 1, last);
  }
  return found;
}

}  // namespace

std::string_view DataLineReader::ReadStoredLine() {
  // The usual line lies whole in the buffer and ends in LF or CR LF: it is
  // yielded where it lies, its CR LF turned into the LF that is stored.
  if (ended_ || pos_ >= end_) return ReadStoredLineByteWise();
  std::uint8_t* const first = buffer_.data() + pos_;
  const std::size_t available = end_ - pos_;

  // Most lines are as long as the long line before them (every hex line of
  // a map is): when the line end is where that length puts it, only the
  // bytes before it are looked at.
  if (const std::size_t taken = long_line_taken_; taken != 0 && taken <= available) {
    const std::size_t length = long_line_crlf_ ? taken - 1 : taken;
    if (first[taken - 1] == kLineFeed &&
        first[length - 1] == (long_line_crlf_ ? kCarriageReturn : kLineFeed) &&
        NoControl(first, length - 1)) {
      first[length - 1] = kLineFeed;
      pos_ += taken;
      return {reinterpret_cast<const char*>(first), length};
    }
  }

  const std::uint8_t* const last = first + std::min(available, kMaxStored);
  const std::uint8_t* const found = FindLineEnd(first, last);
  if (found == last) return ReadStoredLineByteWise();
  const auto length = static_cast<std::size_t>(found + 1 - first);
  if (*found == kLineFeed) {
    pos_ += length;
    RememberLongLine(length, false);
    return {reinterpret_cast<const char*>(first), length};
  }
  if (*found == kCarriageReturn && length < available && found[1] == kLineFeed) {
    first[length - 1] = kLineFeed;
    pos_ += length + 1;
    RememberLongLine(length, true);
    return {reinterpret_cast<const char*>(first), length};
  }
  return ReadStoredLineByteWise();
}

std::string_view DataLineReader::ReadStoredLineByteWise() {
  std::size_t stored = 0;
  while (stored < kMaxStored && Fill()) {
    const std::uint8_t* first = buffer_.data() + pos_;
    const std::uint8_t* last = first + std::min(end_ - pos_, kMaxStored - stored);
    const std::uint8_t* special = FindLineEnd(first, last);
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
      // The byte after a carriage return is stored unchanged, even byte 26.
      const std::uint8_t next = buffer_[pos_++];
      line_[stored++] = static_cast<char>(next);
      if (next == kLineFeed) break;
      continue;
    }
    line_[stored++] = static_cast<char>(c);  // the line feed
    break;
  }
  return {line_.data(), stored};
}

std::optional<std::string_view> DataLineReader::Next() {
  for (;;) {
    const std::string_view line = ReadStoredLine();
    if (line.empty()) return std::nullopt;
    if (line[0] != kCommentMark) return line;
  }
}

std::optional<std::string_view> DataLineReader::NextStored() {
  const std::string_view line = ReadStoredLine();
  if (line.empty()) return std::nullopt;
  return line;
}

}  // namespace evk
