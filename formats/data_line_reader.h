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
#include "formats/byte_scan.h"
#include "formats/byte_stream.h"

namespace evk {

// The bytes the reader treats apart from text.
namespace line_bytes {
inline constexpr std::uint8_t kLineFeed = '\n';
inline constexpr std::uint8_t kCarriageReturn = '\r';
inline constexpr std::uint8_t kEndOfText = 26;  // Ctrl-Z
// The lowest byte that is text to every rule of the reader.
inline constexpr std::uint8_t kAboveControl = kEndOfText + 1;
}  // namespace line_bytes

// The quick ways. Nearly every line of a map is a hex line as long as the one
// before it, or a short ";Row" or ";x=" comment, and the reader spends few
// instructions on those:
// - A repeated line (RepeatedLine, inline in Next): a line that takes as
//   many bytes as the last long line, ends as it did (LF, or CR LF) and
//   holds no byte at or below 26 is yielded where it lies, after one look at
//   its bytes sixteen at a time (unrolled for the 112 to 128 characters of the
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
  // What a checker sees of the input: the bytes of each line that
  // NextStored yields, in the order of the input and as it holds them, a CR
  // LF still a CR LF; not those of TakePrintableLines, which vouches for
  // them. Nothing of what Next and TakeRepeatedLines take, so that the
  // converters' ways pay nothing for it.
  class Watcher {
   public:
    virtual void Took(std::span<const std::uint8_t> bytes) = 0;

   protected:
    ~Watcher() = default;
  };

  static constexpr std::size_t kMaxStored = 254;
  static constexpr char kCommentMark = ';';
  static constexpr std::uint8_t kEndOfText = line_bytes::kEndOfText;

  explicit DataLineReader(ByteSource& source) : source_(source) {}
  DataLineReader(ByteSource& source, Watcher& watcher) : source_(source), watcher_(&watcher) {}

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
    return TakeLines<false>(count, take);
  }
  // The same for a checker that looks at every byte but printable text
  // itself: only repeated lines that end in CR LF and hold nothing but
  // printable characters (32 to 126), at most `count`, which the reader
  // passes over at once. Each is turned into the line Next would yield where
  // it lies, its CR LF a line feed: `length` characters, the line feed the
  // last, `taken` (length + 1) bytes of the input after the one before, the
  // first at `first`. They stay there until the reader reads on, and the
  // checker goes over them in a loop of its own. The look at 32 bytes at once
  // is taken where the processor has it, unless `wide` says not to (for a
  // test of the other way on any processor).
  struct PrintableLines {
    const char* first = nullptr;
    std::size_t count = 0;
    std::size_t length = 0;
    std::size_t taken = 0;
    [[nodiscard]] std::string_view operator[](std::size_t k) const {
      return {first + k * taken, length};
    }
  };
  [[nodiscard]] PrintableLines TakePrintableLines(std::size_t count,
                                                  [[maybe_unused]] bool wide = true) {
    if (repeat_end_ != kCrLf || repeat_end_mask_ != 0xFFFFu) return {};
    PrintableLines lines{reinterpret_cast<const char*>(buffer_.data() + pos_), 0, repeat_length_,
                         repeat_taken_};
#ifdef EVK_BYTE_SCAN_WIDE
    if (wide && repeat_length_ > kWideLine && byte_scan::HasWideLanes()) {
      lines.count = TakePrintableLinesWide(count);
      return lines;
    }
#endif
    const auto passed_over = [](std::string_view) {};
    lines.count = TakeLines<true>(count, passed_over);
    return lines;
  }

  // The next line for the same checker when it is a short one that lies whole
  // in the buffer, as the ";Row" and ";x=" comments and the size lines are:
  // printable characters, then CR LF, at most kLongLine characters stored, so
  // that it sets nothing of what the quick ways look for. It is the line
  // NextStored would yield and took `line.size() + 1` bytes; for any other
  // line nothing is read and the result is empty.
  [[nodiscard]] std::string_view TakeShortPrintableLine() {
    if (ended_) return {};
    const std::size_t available = end_ - pos_;
    std::uint8_t* const first = buffer_.data() + pos_;
    // The first byte that is no printable character: a word at a time where
    // the words that may hold it lie at hand.
    std::size_t text = 0;
    if (available >= kShortWindow) {
      for (;; text += 8) {
        if (text == kShortWindow) return {};
        const std::uint64_t word = byte_scan::WordAt(first + text);
        if (const std::uint64_t other = byte_scan::BelowBits(word, kFirstPrintable) |
                                        byte_scan::FromBits(word, kLastPrintable + 1);
            other != 0) {
          text += byte_scan::FirstFlagged(other);
          break;
        }
      }
    } else {
      while (text < kLongLine && text < available && first[text] >= kFirstPrintable &&
             first[text] <= kLastPrintable) {
        ++text;
      }
    }
    if (text >= kLongLine || text + 1 >= available || first[text] != line_bytes::kCarriageReturn ||
        first[text + 1] != line_bytes::kLineFeed) {
      return {};
    }
    first[text] = line_bytes::kLineFeed;
    pos_ += text + 2;
    return {reinterpret_cast<const char*>(first), text + 1};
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
  template <bool kPrintable, typename Take>
  std::size_t TakeLines(std::size_t count, Take& take) {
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
          !Clean<kPrintable>(first, length - 1, unrolled) || first[0] == kCommentMark) {
        break;
      }
      first[length - 1] = line_bytes::kLineFeed;
      pos += taken;
      take(std::string_view(reinterpret_cast<const char*>(first), length));
    }
    pos_ = pos;
    return done;
  }
#ifdef EVK_BYTE_SCAN_WIDE
  // TakeLines<true> with the look at 32 bytes at once of AVX2 (see
  // byte_scan::NoneOutsideWide), for lines of more than kWideLine
  // characters before the line feed.
  static constexpr std::size_t kWideLine = 32;
  std::size_t TakePrintableLinesWide(std::size_t count);
#endif
  // Whether the text of a repeated line holds no byte at or below 26 or, for
  // a printable line, none but 32 to 126.
  template <bool kPrintable>
  static bool Clean(const std::uint8_t* text, std::size_t count, bool unrolled) {
    if constexpr (kPrintable) {
      return byte_scan::NoneOutside(text, count, unrolled, kFirstPrintable, kLastPrintable);
    } else {
      return byte_scan::NoneBelow(text, count, unrolled, line_bytes::kAboveControl);
    }
  }
  static constexpr std::uint8_t kFirstPrintable = ' ';
  static constexpr std::uint8_t kLastPrintable = '~';
  // The words TakeShortPrintableLine looks at: past the longest short line.
  static constexpr std::size_t kShortWindow = 24;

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
    if (!byte_scan::NoneBelow(first, text, repeat_unrolled_, line_bytes::kAboveControl)) {
      return {};
    }
    first[length - 1] = line_bytes::kLineFeed;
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
  static_assert(kLongLine >= byte_scan::kLane);
  static_assert(kShortWindow > kLongLine && kShortWindow % 8 == 0);
  void RememberLongLine(std::size_t length, bool crlf) {
    if (length > kLongLine) {
      repeat_taken_ = crlf ? length + 1 : length;
      repeat_length_ = length;
      // The last two bytes taken, the first in the low bits: CR LF, or LF
      // after a byte of text that is not looked at.
      repeat_end_mask_ = crlf ? 0xFFFFu : 0xFF00u;
      repeat_end_ = crlf ? kCrLf : kLfAfterText;
      repeat_unrolled_ = byte_scan::Unrolled(length - 1);
    }
  }
  static constexpr std::uint16_t kCrLf =
      line_bytes::kCarriageReturn | (line_bytes::kLineFeed << 8u);
  static constexpr std::uint16_t kLfAfterText = line_bytes::kLineFeed << 8u;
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
  // The watcher, if any, is shown the bytes when `kShown`: the way of
  // NextStored.
  template <bool kShown>
  std::string_view ReadStoredLine();
  template <bool kShown>
  std::string_view ReadStoredLineByteWise();
  bool Fill();
  // Moves the bytes not yet used to the front of the buffer and reads more
  // after them: below kTopUpBelow bytes, a whole line (254 characters and CR
  // LF) may not be at hand. Once the source gives nothing it is drained.
  static constexpr std::size_t kTopUpBelow = kMaxStored + 2;
  void TopUp();

  template <bool kShown>
  void Show(const std::uint8_t* bytes, std::size_t count) {
    if (kShown && watcher_ != nullptr) watcher_->Took({bytes, count});
  }
  static constexpr std::array<std::uint8_t, 2> kCrLfBytes = {line_bytes::kCarriageReturn,
                                                             line_bytes::kLineFeed};

  ByteSource& source_;
  Watcher* watcher_ = nullptr;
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
