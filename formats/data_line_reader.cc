#include "formats/data_line_reader.h"

#include <algorithm>
#include <cstring>

#include "formats/byte_scan.h"

namespace evk {

bool DataLineReader::Fill() {
  if (ended_) return false;
  if (pos_ < end_) return true;
  pos_ = 0;
  end_ = drained_ ? 0 : source_.Read(buffer_);
  if (end_ == 0) End();
  return !ended_;
}

void DataLineReader::TopUp() {
  const std::size_t left = end_ - pos_;
  std::memmove(buffer_.data(), buffer_.data() + pos_, left);
  pos_ = 0;
  end_ = left;
  const std::size_t got = source_.Read(std::span(buffer_).subspan(left));
  end_ += got;
  drained_ = got == 0;
}

namespace {

using byte_scan::FirstFlagged;
using byte_scan::WordAt;
using line_bytes::kAboveControl;
using line_bytes::kCarriageReturn;
using line_bytes::kLineFeed;

// Whether a word holds a byte at or below 26.
constexpr std::uint64_t ControlBits(std::uint64_t word) {
  return byte_scan::BelowBits(word, kAboveControl);
}

// The first byte at or below 26 (among them LF, CR and 26) in [first, last),
// or `last`. This is the loop over every byte of the input that the reader's
// quick way for repeated lines leaves: a word, then a block of four lanes at
// a time, then a word at a time within the block that holds one.
constexpr std::ptrdiff_t kBlock = 4 * byte_scan::kLane;
const std::uint8_t* FindControl(const std::uint8_t* first, const std::uint8_t* last) {
  // A short line (a comment, a size line) mostly ends within the first word.
  if (last - first >= 8) {
    if (const std::uint64_t bits = ControlBits(WordAt(first)); bits != 0) {
      return first + FirstFlagged(bits);
    }
    first += 8;
  }
  while (last - first >= kBlock &&
         byte_scan::NoneBelow(byte_scan::Lowest(first, kBlock), kAboveControl)) {
    first += kBlock;
  }
  for (; last - first >= 8; first += 8) {
    if (const std::uint64_t bits = ControlBits(WordAt(first)); bits != 0) {
      return first + FirstFlagged(bits);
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

template <bool kShown>
std::string_view DataLineReader::ReadStoredLine() {
  // A line that may run past the bytes at hand is brought whole into the
  // buffer first, so that it is read the quick way too.
  if (!ended_ && !drained_ && end_ - pos_ < kTopUpBelow) TopUp();
  // The usual line lies whole in the buffer and ends in LF or CR LF: it is
  // yielded where it lies, its CR LF turned into the LF that is stored.
  if (const std::string_view line = RepeatedLine(); !line.empty()) {
    if (kShown && watcher_ != nullptr) {
      // Its bytes as they were: its text, then CR LF or LF.
      watcher_->Took({reinterpret_cast<const std::uint8_t*>(line.data()), line.size() - 1});
      watcher_->Took(std::span(kCrLfBytes).last(repeat_taken_ - line.size() + 1));
    }
    return line;
  }
  ++lines_by_rules_;
  if (ended_ || pos_ >= end_) return ReadStoredLineByteWise<kShown>();
  std::uint8_t* const first = buffer_.data() + pos_;
  const std::size_t available = end_ - pos_;

  const std::uint8_t* const last = first + std::min(available, kMaxStored);
  const std::uint8_t* const found = FindLineEnd(first, last);
  if (found == last) return ReadStoredLineByteWise<kShown>();
  const auto length = static_cast<std::size_t>(found + 1 - first);
  if (*found == kLineFeed) {
    Show<kShown>(first, length);
    pos_ += length;
    RememberLongLine(length, false);
    return {reinterpret_cast<const char*>(first), length};
  }
  if (*found == kCarriageReturn && length < available && found[1] == kLineFeed) {
    Show<kShown>(first, length + 1);
    first[length - 1] = kLineFeed;
    pos_ += length + 1;
    RememberLongLine(length, true);
    return {reinterpret_cast<const char*>(first), length};
  }
  return ReadStoredLineByteWise<kShown>();
}

template <bool kShown>
std::string_view DataLineReader::ReadStoredLineByteWise() {
  std::size_t stored = 0;
  while (stored < kMaxStored && Fill()) {
    const std::uint8_t* first = buffer_.data() + pos_;
    const std::uint8_t* last = first + std::min(end_ - pos_, kMaxStored - stored);
    const std::uint8_t* special = FindLineEnd(first, last);
    const auto plain = static_cast<std::size_t>(special - first);
    std::memcpy(line_.data() + stored, first, plain);
    Show<kShown>(first, plain);
    stored += plain;
    pos_ += plain;
    if (special == last) continue;

    Show<kShown>(buffer_.data() + pos_, 1);
    const std::uint8_t c = buffer_[pos_++];
    if (c == kEndOfText) {
      End();
      break;
    }
    if (c == kCarriageReturn) {
      if (!Fill()) break;
      // The byte after a carriage return is stored unchanged, even byte 26.
      Show<kShown>(buffer_.data() + pos_, 1);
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

#ifdef EVK_BYTE_SCAN_WIDE
__attribute__((target("avx2"))) std::size_t DataLineReader::TakePrintableLinesWide(
    std::size_t count) {
  // As TakeLines<true>, whose loop this is but for the look at the bytes.
  const std::size_t taken = repeat_taken_;
  const std::size_t length = repeat_length_;
  const std::size_t end = end_;
  std::size_t pos = pos_;
  std::size_t done = 0;
  for (; done < count && taken <= end - pos; ++done) {
    std::uint8_t* const first = buffer_.data() + pos;
    if (LoadLe16(std::span<const std::uint8_t, 2>(first + taken - 2, 2)) != kCrLf ||
        !byte_scan::NoneOutsideWide(first, length - 1, kFirstPrintable, kLastPrintable) ||
        first[0] == kCommentMark) {
      break;
    }
    first[length - 1] = kLineFeed;
    pos += taken;
  }
  pos_ = pos;
  return done;
}
#endif

void DataLineReader::SkipShortComments() {
  while (!ended_ && end_ - pos_ >= kCommentWindow && buffer_[pos_] == kCommentMark) {
    const std::uint8_t* const first = buffer_.data() + pos_;
    std::size_t end = 0;  // of the first byte at or below 26
    for (;; end += 8) {
      if (end == kCommentWindow) return;
      if (const std::uint64_t bits = ControlBits(WordAt(first + end)); bits != 0) {
        end += FirstFlagged(bits);
        break;
      }
    }
    std::size_t taken = 0;
    if (first[end] == kLineFeed) {
      taken = end + 1;
    } else if (first[end] == kCarriageReturn && end + 1 < kCommentWindow &&
               first[end + 1] == kLineFeed) {
      taken = end + 2;
    } else {
      return;
    }
    if (end + 1 > kLongLine) return;  // its stored length, with the LF
    pos_ += taken;
  }
}

std::optional<std::string_view> DataLineReader::NextByRules() {
  for (;;) {
    SkipShortComments();
    const std::string_view line = ReadStoredLine<false>();
    if (line.empty()) return std::nullopt;
    if (line[0] != kCommentMark) return line;
  }
}

std::optional<std::string_view> DataLineReader::NextStored() {
  const std::string_view line = ReadStoredLine<true>();
  if (line.empty()) return std::nullopt;
  return line;
}

}  // namespace evk
