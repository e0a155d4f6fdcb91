#ifndef FORMATS_DATA_LINE_READER_H_
#define FORMATS_DATA_LINE_READER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "formats/byte_order.h"
#include "formats/byte_stream.h"

namespace evk {

// The byte tests of the reader, shared by its inline part and the rest.
namespace line_scan {

inline constexpr std::uint8_t kLineFeed = '\n';
inline constexpr std::uint8_t kCarriageReturn = '\r';
inline constexpr std::uint8_t kEndOfText = 26;  // Ctrl-Z

// Eight bytes at a time: a word holds eight bytes, the first in its lowest
// bits whatever the machine's byte order, and one subtraction tells whether
// any of them is at or below byte 26: the high bit is set of the first such
// byte, and perhaps of later ones (a borrow runs only upwards); the result is
// 0 when there is none.
inline constexpr std::uint64_t kEachByte = 0x0101010101010101u;
inline constexpr std::uint64_t kHighBits = 0x80u * kEachByte;
inline constexpr std::uint64_t kAboveControl = (kEndOfText + 1u) * kEachByte;
[[nodiscard]] constexpr std::uint64_t ControlBits(std::uint64_t word) {
  return (word - kAboveControl) & ~word & kHighBits;
}

// Whether none of the `count` bytes at `bytes` (at least kLane) is at or
// below 26: the lowest byte of each of kLane lanes, two chunks at a time, the
// last chunk overlapping the ones before it. These are plain loops, which an
// optimising compiler turns into a few vector instructions a chunk and any
// compiler gets right. The lanes are then looked at as two words; whether a
// word holds such a byte does not depend on the byte order.
inline constexpr std::size_t kLane = 16;
using Lanes = std::array<std::uint8_t, kLane>;
inline void KeepLowest(Lanes& lowest, const std::uint8_t* bytes) {
  Lanes chunk;
  std::memcpy(chunk.data(), bytes, kLane);
  for (std::size_t i = 0; i < kLane; ++i) lowest[i] = chunk[i] < lowest[i] ? chunk[i] : lowest[i];
}
[[nodiscard]] inline bool NoControl(const std::uint8_t* bytes, std::size_t count) {
  Lanes lowest;
  std::memcpy(lowest.data(), bytes + count - kLane, kLane);
  Lanes second = lowest;
  std::size_t k = 0;
  for (; k + 2 * kLane <= count; k += 2 * kLane) {
    KeepLowest(lowest, bytes + k);
    KeepLowest(second, bytes + k + kLane);
  }
  if (k + kLane <= count) KeepLowest(lowest, bytes + k);
  KeepLowest(lowest, second.data());
  std::array<std::uint64_t, 2> words;
  static_assert(sizeof words == sizeof lowest);
  std::memcpy(words.data(), lowest.data(), sizeof words);
  return (ControlBits(words[0]) | ControlBits(words[1])) == 0;
}

// The same for 97 to 128 bytes, as a hex line of the usual layout has (its
// 127 characters before the line end), with no loop: seven chunks from the
// start and the last, overlapping them.
inline constexpr std::size_t kUnrolledFrom = 6 * kLane + 1;
inline constexpr std::size_t kUnrolledTo = 8 * kLane;
[[nodiscard]] inline bool NoControlUnrolled(const std::uint8_t* bytes, std::size_t count) {
  Lanes lowest;
  Lanes second;
  std::memcpy(lowest.data(), bytes + count - kLane, kLane);
  std::memcpy(second.data(), bytes, kLane);
  KeepLowest(lowest, bytes + 1 * kLane);
  KeepLowest(second, bytes + 2 * kLane);
  KeepLowest(lowest, bytes + 3 * kLane);
  KeepLowest(second, bytes + 4 * kLane);
  KeepLowest(lowest, bytes + 5 * kLane);
  KeepLowest(second, bytes + 6 * kLane);
  KeepLowest(lowest, second.data());
  std::array<std::uint64_t, 2> words;
  static_assert(sizeof words == sizeof lowest);
  std::memcpy(words.data(), lowest.data(), sizeof words);
  return (ControlBits(words[0]) | ControlBits(words[1])) == 0;
}

}  // namespace line_scan

// The quick ways. Nearly every line of a map is a hex line as long as the one
// before it, or a short ";Row" or ";x=" comment, and the reader spends few
// instructions on those:
// - A repeated line (RepeatedLine, inline in Next): a line that takes as
//   many bytes as the last long line, ends as it did (LF, or CR LF) and
//   holds no byte at or below 26 is yielded where it lies, after one look at
//   its bytes sixteen at a time (unrolled for the 97 to 128 characters of the
//   usual hex line). "Long" means more than kLongLine characters: 17, so that
//   a line is at least one 16-byte lane of text before its LF, which the look
//   needs, and so that the size lines and short comments never set it. A
//   comment line as long as the hex lines is a repeated line too: Next then
//   sees its ";" and leaves it to the rules, which pass over it.
// - Short comments (SkipShortComments, at the start of the rules' way): a
//   comment of at most kLongLine characters that ends within three words,
//   with no other byte at or below 26 before its end, is passed over.
// - A refill keeps a line whole: below kTopUpBelow bytes at hand, the rest is
//   moved to the front of the buffer before more is read, so that a line
//   never goes byte-wise for lying across two reads.
// Everything else goes by the general rules below, which the quick ways only
// ever repeat: the tests LineRules and RepeatedLineWithAControlByteAnywhere
// (here) hold them to the rules byte for byte, fed whole and a byte at a
// time, and WriteEvkMapFile.ItsOwnOutputTakesTheQuickWays holds the writer's
// own output to the quick ways (lines_by_rules).
//
// Reads the DOS text files of the system (the EVK map file and mapset.txt)
// line by line, the same way on every platform. Each call yields the next data
// line, a line whose first character is not ";":
// - at most 254 characters are stored; a longer line comes in pieces, the
//   rest being read as the next line;
// - the line feed is stored with the line when it fits;
// - a carriage return is dropped and the byte after it is stored unchanged, so
//   CR LF reads as LF and of two carriage returns only the first is dropped;
// - byte 26 (Ctrl-Z) ends the input for good;
// - a last line without a line feed is still a line.
// At the end of input there is no line (std::nullopt); an empty data line is
// then "\n", never the empty string.
class DataLineReader {
 public:
  static constexpr std::size_t kMaxStored = 254;
  static constexpr char kCommentMark = ';';
  static constexpr std::uint8_t kEndOfText = line_scan::kEndOfText;

  explicit DataLineReader(ByteSource& source) : source_(source) {}

  // The returned view stays valid until the next call.
  [[nodiscard]] std::optional<std::string_view> Next() {
    if (const std::string_view line = RepeatedLine(); !line.empty() && !IsComment(line)) {
      return line;
    }
    return NextByRules();
  }

  // Hands repeated lines (see the quick ways) to `take(line)`, one after
  // another, for as long as the next line is one and at most `count`; they
  // are the lines Next would yield. Returns how many it handed over. The
  // quick way of Next for a run of hex lines, with the reader's position
  // kept in a register over the run; `take` must not use the reader.
  template <typename Take>
  std::size_t TakeRepeatedLines(std::size_t count, Take&& take) {
    const std::size_t taken = repeat_taken_;
    const std::size_t length = repeat_length_;
    const std::uint16_t end_mask = repeat_end_mask_;
    const std::uint16_t end_bytes = repeat_end_;
    const bool unrolled = repeat_unrolled_;
    const std::size_t end = end_;
    std::size_t pos = pos_;
    std::size_t done = 0;
    for (; done < count && taken <= end - pos; ++done) {
      std::uint8_t* const first = buffer_.data() + pos;
      if ((LoadLe16(std::span<const std::uint8_t, 2>(first + taken - 2, 2)) & end_mask) !=
              end_bytes ||
          !(unrolled ? line_scan::NoControlUnrolled(first, length - 1)
                     : line_scan::NoControl(first, length - 1)) ||
          first[0] == kCommentMark) {
        break;
      }
      first[length - 1] = line_scan::kLineFeed;
      pos += taken;
      take(std::string_view(reinterpret_cast<const char*>(first), length));
    }
    pos_ = pos;
    return done;
  }

  // Every line as stored, comment lines included, for a checker that looks at
  // the comments too; IsComment tells them apart as Next does.
  [[nodiscard]] std::optional<std::string_view> NextStored();
  [[nodiscard]] static constexpr bool IsComment(std::string_view line) {
    return !line.empty() && line[0] == kCommentMark;
  }

  // How many bytes the reader has taken from its source but not yet used:
  // with the count of bytes the source gave, where the line last yielded
  // ends in the input.
  [[nodiscard]] std::size_t unused() const { return end_ - pos_; }

  // How many lines went by the general rules rather than a quick way (a
  // repeated line, or a short comment passed over): counted on the general
  // way only, so that a test can see that a map's lines keep to the quick
  // ways at no cost to them.
  [[nodiscard]] std::size_t lines_by_rules() const { return lines_by_rules_; }

 private:
  // The next line when it takes just as many bytes as the long line before
  // it, ends as that one did and holds no other byte at or below 26, as
  // every hex line of a map does: it is yielded where it lies, its CR LF
  // turned into the LF that is stored, after a look at no more than its
  // bytes. Empty otherwise, having used nothing.
  std::string_view RepeatedLine() {
    const std::size_t taken = repeat_taken_;
    if (taken > end_ - pos_) return {};
    std::uint8_t* const first = buffer_.data() + pos_;
    const std::size_t length = repeat_length_;
    // The two bytes at its end, LF or CR LF, at once.
    if ((LoadLe16(std::span<const std::uint8_t, 2>(first + taken - 2, 2)) & repeat_end_mask_) !=
        repeat_end_) {
      return {};
    }
    const std::size_t text = length - 1;
    if (!(repeat_unrolled_ ? line_scan::NoControlUnrolled(first, text)
                           : line_scan::NoControl(first, text))) {
      return {};
    }
    first[length - 1] = line_scan::kLineFeed;
    pos_ += taken;
    return {reinterpret_cast<const char*>(first), length};
  }
  // Passes over comment lines of at most kLongLine characters that lie
  // whole in the buffer and end in LF or CR LF with no other byte at or below
  // 26 before it, as the ";Row" and ";x=" lines of a map do: what the rules
  // do with them (such a line is too short to set what RepeatedLine looks
  // for), after a look at three words. Anything else is left to the rules.
  static constexpr std::size_t kCommentWindow = 24;
  void SkipShortComments();

  // A line of more than kLongLine characters (see the quick ways above) sets
  // what RepeatedLine looks for: `length` characters stored, the last being
  // the LF, and a CR before it that was dropped when `crlf`.
  static constexpr std::size_t kLongLine = 17;
  static_assert(kLongLine >= line_scan::kLane);
  void RememberLongLine(std::size_t length, bool crlf) {
    if (length > kLongLine) {
      repeat_taken_ = crlf ? length + 1 : length;
      repeat_length_ = length;
      // The last two bytes taken, the first in the low bits: CR LF, or LF
      // after a byte of text that is not looked at.
      repeat_end_mask_ = crlf ? 0xFFFFu : 0xFF00u;
      repeat_end_ = crlf ? kCrLf : kLfAfterText;
      repeat_unrolled_ =
          length - 1 >= line_scan::kUnrolledFrom && length - 1 <= line_scan::kUnrolledTo;
    }
  }
  static constexpr std::uint16_t kCrLf = line_scan::kCarriageReturn | (line_scan::kLineFeed << 8u);
  static constexpr std::uint16_t kLfAfterText = line_scan::kLineFeed << 8u;
  // Once the input has ended RepeatedLine finds nothing.
  static constexpr std::size_t kNoRepeat = SIZE_MAX;
  void End() {
    ended_ = true;
    repeat_taken_ = kNoRepeat;
  }

  // Next for every other line.
  [[nodiscard]] std::optional<std::string_view> NextByRules();
  // Reads one line as stored; empty only at the end of input. The usual
  // line is a view into the buffer; the rest go byte-wise into line_.
  std::string_view ReadStoredLine();
  std::string_view ReadStoredLineByteWise();
  bool Fill();
  // Moves the bytes not yet used to the front of the buffer and reads more
  // after them: below kTopUpBelow bytes, a whole line (254 characters and CR
  // LF) may not be at hand. Once the source gives nothing it is drained.
  static constexpr std::size_t kTopUpBelow = kMaxStored + 2;
  void TopUp();

  ByteSource& source_;
  std::array<char, kMaxStored + 1> line_;   // only what was stored is read
  std::array<std::uint8_t, 16384> buffer_;  // only what the source gave is read
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::size_t repeat_taken_ = kNoRepeat;  // none before the first long line
  std::size_t repeat_length_ = 0;
  std::uint16_t repeat_end_mask_ = 0;
  std::uint16_t repeat_end_ = 0;
  bool repeat_unrolled_ = false;
  bool ended_ = false;
  bool drained_ = false;
  std::size_t lines_by_rules_ = 0;
};

}  // namespace evk

#endif  // FORMATS_DATA_LINE_READER_H_
