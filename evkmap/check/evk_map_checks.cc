// The checks of an EVK map file. The file is read once, through the data line
// reader that evkout uses; on the way its bytes are looked at for what the
// reader passes over silently (byte 26, control bytes, line ends).
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "evkmap/check/findings.h"
#include "formats/byte_stream.h"
#include "formats/data_line_reader.h"
#include "formats/decimal.h"
#include "formats/dos_file.h"
#include "formats/evk_map_file.h"
#include "formats/evk_map_grid.h"
#include "formats/terrain_tables.h"
#include "formats/text_format.h"

namespace evkmap {
namespace {

using evk::Formatted;

constexpr std::uint8_t kLineFeed = '\n';
constexpr std::uint8_t kCarriageReturn = '\r';
constexpr std::uint8_t kTab = '\t';
constexpr std::uint8_t kDelete = 127;
constexpr std::int32_t kLowestBmp = RangeOf(HexField::kBmp).lowest;
constexpr std::int32_t kHighestBmp = RangeOf(HexField::kBmp).highest;
constexpr auto kHighestTT1 = static_cast<std::uint16_t>(RangeOf(HexField::kTT1).highest);
constexpr auto kHighestRC = static_cast<std::uint16_t>(RangeOf(HexField::kRC).highest);
constexpr std::int32_t kMinSigned16 = kLowestSigned16;
constexpr std::int32_t kMaxSigned16 = kHighestSigned16;
constexpr std::array<std::string_view, evk::kEvkHexFieldsRead> kFieldNames = {"bmp", "TT1", "TT2",
                                                                              "TT3", "RC"};
// The terrain fields that mapset.txt gives each tile, and their places
// among the numbers of a hex line.
constexpr std::array<std::string_view, 6> kTerrainFields = {"TT1", "TT2", "TT3", "PL", "E2", "E3"};
constexpr std::array<std::size_t, 6> kTerrainFieldColumn = {1, 2, 3, 5, 6, 7};
constexpr std::size_t kBmpField = 0;
constexpr std::size_t kTT1Field = 1;
constexpr std::size_t kRCField = 4;

// Hands the file's bytes to the data line reader and looks at those it takes,
// as it takes them, by the reader's own rules: a carriage return is dropped
// together with the byte after it taken as it is, and byte 26 ends the
// input. The printable lines that the reader's quick way takes are not looked
// at again: one look at a line's bytes, not two.
class ByteScanner final : public evk::ByteSource, public evk::DataLineReader::Watcher {
  // The bytes that Scan looks at: control bytes but tab, and DEL.
  static constexpr std::array<bool, 256> kLooked = [] {
    std::array<bool, 256> looked{};
    for (std::size_t byte = 0; byte < ' '; ++byte) looked[byte] = byte != kTab;
    looked[kDelete] = true;
    return looked;
  }();

 public:
  ByteScanner(evk::ByteSource& file, std::int64_t size, Findings& findings)
      : file_(file), size_(size), findings_(findings) {}

  std::size_t Read(std::span<std::uint8_t> dest) override {
    const std::size_t count = file_.Read(dest);
    // A byte order mark is told apart before any byte after it is looked at.
    if (!mark_decided_) {
      for (std::size_t k = 0; k < count && prefix_size_ < prefix_.size(); ++k) {
        prefix_[prefix_size_++] = dest[k];
      }
      if (prefix_size_ == prefix_.size()) DecideMark();
    }
    given_ += static_cast<std::int64_t>(count);
    return count;
  }

  // The bytes handed out so far.
  [[nodiscard]] std::int64_t given() const { return given_; }

  void Took(std::span<const std::uint8_t> bytes) override {
    std::size_t i = 0;
    while (i < bytes.size() && !ended_) {
      // Most bytes are plain characters: they only move the column on.
      if (!after_carriage_return_) {
        const std::size_t start = i;
        i = SkipPlain(bytes, i);
        column_ += static_cast<std::int64_t>(i - start);
        if (i == bytes.size()) break;
      }
      Scan(bytes[i], taken_ + static_cast<std::int64_t>(i));
      ++i;
    }
    taken_ += static_cast<std::int64_t>(bytes.size());
  }
  // The reader took `lines` lines of `count` bytes in all, printable
  // characters (32 to 126) and CR LF: they only end the lines.
  void PrintableLines(std::int64_t lines, std::int64_t count) {
    if (lines > 0) {
      line_ += lines;
      column_ = 1;
    }
    taken_ += count;
  }

  // The first byte from `i` on that Scan looks at, or the end: eight bytes
  // at a time, the first byte below 32 or of 127, and past it when it is a
  // tab.
  static std::size_t SkipPlain(std::span<const std::uint8_t> bytes, std::size_t i) {
    while (i + 8 <= bytes.size()) {
      const std::uint64_t word = evk::byte_scan::WordAt(bytes.data() + i);
      const std::uint64_t flagged =
          evk::byte_scan::BelowBits(word, ' ') | evk::byte_scan::EqualBits(word, kDelete);
      if (flagged == 0) {
        i += 8;
        continue;
      }
      i += evk::byte_scan::FirstFlagged(flagged);
      if (kLooked[bytes[i]]) return i;
      ++i;
    }
    while (i < bytes.size() && !kLooked[bytes[i]]) ++i;
    return i;
  }

  // The notes that need the whole file.
  void Finish() {
    if (!mark_decided_) DecideMark();
    if (lf_alone_ > 0) {
      if (lf_alone_ == 1) {
        findings_.Add(Check::kLineEnd, OneByte(first_lf_alone_),
                      "line ends in a line feed alone: read alike, but the EVK system ends its "
                      "lines with CR LF");
      } else {
        findings_.AddFormatted(Check::kLineEnd, OneByte(first_lf_alone_),
                               "line ends in a line feed alone, and %" PRId64
                               " more lines do: read "
                               "alike, but the EVK system ends its lines with CR LF",
                               lf_alone_ - 1);
      }
    }
    if (!ended_ && column_ > 1) {
      findings_.Add(Check::kLineEnd, {line_, column_},
                    "the last line has no line end: read alike, but the EVK system ends every "
                    "line with CR LF");
    }
  }

 private:
  void Scan(std::uint8_t byte, std::int64_t offset) {
    const Place here{line_, column_};
    ++column_;
    if (after_carriage_return_) {
      after_carriage_return_ = false;
      if (byte == kLineFeed) {
        NewLine();
        return;
      }
      if (line_noted_ != line_) {
        line_noted_ = line_;
        if (!findings_.CountedOnly(Check::kControlByte)) {
          findings_.Add(Check::kControlByte, OneByte({here.line, here.column - 1}),
                        "carriage return without a line feed: evkout drops it and takes the "
                        "byte after it into the same line");
        }
      }
      if (byte >= ' ' && byte != kDelete) return;
    } else if (byte == kCarriageReturn) {
      after_carriage_return_ = true;
      return;
    } else if (byte == kLineFeed) {
      if (lf_alone_++ == 0) first_lf_alone_ = here;
      NewLine();
      return;
    } else if (byte == evk::DataLineReader::kEndOfText) {
      ended_ = true;
      if (offset + 1 < size_) {
        findings_.AddFormatted(Check::kEndOfText, OneByte(here),
                               "byte 26 (Ctrl-Z) ends the text here: evkout reads none of the "
                               "%" PRId64 " bytes after it",
                               size_ - offset - 1);
      }
      return;
    }
    if ((byte < ' ' && byte != kTab) || byte == kDelete) {
      if (line_noted_ == line_) return;
      line_noted_ = line_;
      if (findings_.CountedOnly(Check::kControlByte)) return;
      findings_.AddFormatted(Check::kControlByte, OneByte(here),
                             "control byte 0x%02x in the line: evkout reads it as part of the "
                             "line; the EVK system writes none",
                             static_cast<unsigned>(byte));
    }
  }

  void NewLine() {
    ++line_;
    column_ = 1;
  }

  // The place of the byte at `place`, with the column past it.
  static Place OneByte(Place place) {
    place.end_column = place.column + 1;
    return place;
  }

  // A UTF-8 or UTF-16 byte order mark at the start is the cause of what the
  // size lines then hold; UTF-16 text is no text for evkout at all.
  void DecideMark() {
    mark_decided_ = true;
    const auto starts = [&](std::initializer_list<std::uint8_t> mark) {
      return prefix_size_ >= mark.size() && std::equal(mark.begin(), mark.end(), prefix_.begin());
    };
    constexpr std::uint64_t kSizeAndShift =
        CheckBit(Check::kMapSize) | CheckBit(Check::kSizeLine) | CheckBit(Check::kHexCount) |
        CheckBit(Check::kLineShift) | CheckBit(Check::kLinesAfterEnd) |
        CheckBit(Check::kRoadUnmatched) | CheckBit(Check::kRoadOffMap);
    if (starts({0xEF, 0xBB, 0xBF})) {
      findings_.AddCause(Check::kByteOrderMark, {1, 1},
                         "the file begins with a UTF-8 byte order mark (bytes EF BB BF): evkout "
                         "reads them as the start of line 1, which then is no comment and holds "
                         "no number, so it takes W as 0 and refuses the map",
                         kSizeAndShift, 0);
    } else if (starts({0xFF, 0xFE}) || starts({0xFE, 0xFF})) {
      findings_.AddCause(
          Check::kByteOrderMark, {1, 1},
          Formatted("the file is UTF-16 text (byte order mark %02X %02X): evkout "
                    "reads its bytes as they are, finds no number where W should "
                    "be and refuses the map; save it as plain text",
                    static_cast<unsigned>(prefix_[0]), static_cast<unsigned>(prefix_[1])),
          ~CheckBit(Check::kFileAccess), 0);
    }
  }

  evk::ByteSource& file_;
  std::int64_t size_;
  Findings& findings_;
  std::int64_t given_ = 0;
  std::int64_t line_ = 1;
  std::int64_t column_ = 1;
  std::int64_t line_noted_ = 0;  // a control byte is noted once per line
  std::int64_t lf_alone_ = 0;
  Place first_lf_alone_;
  bool after_carriage_return_ = false;
  bool ended_ = false;
  std::int64_t taken_ = 0;  // the bytes the reader took
  std::array<std::uint8_t, 3> prefix_{};
  std::size_t prefix_size_ = 0;
  bool mark_decided_ = false;
};

// One line as the data line reader stored it, and where it starts in the file.
struct Piece {
  std::string_view text;
  std::int64_t line = 0;
  std::int64_t column = 0;  // above 1 for the rest of a split line
};

std::string HexName(std::int64_t index, int W) {
  return Formatted("(%" PRId64 ", %" PRId64 ")", index % W, index / W);
}

constexpr std::uint8_t kAnyRoadBits = static_cast<std::uint8_t>(~kNotRoadBits);
// The road of each road bit of RC, by the bit's position (0 to 7): its side,
// the bit of the other half on the neighbour, and the step to the neighbour
// from an even and from an odd column.
struct RoadStep {
  Side side = Side::kNorth;
  std::uint8_t opposite_bit = 0;
  int dx = 0;
  int even_dy = 0;
  int odd_dy = 0;
};
constexpr auto kRoadSteps = [] {
  std::array<RoadStep, 8> steps{};
  for (const Side side : kSides) {
    const HexPosition even = Neighbour({0, 0}, side);
    const HexPosition odd = Neighbour({1, 0}, side);
    steps[static_cast<std::size_t>(std::countr_zero(RoadBit(side)))] = {
        side, RoadBit(Opposite(side)), even.x, even.y, odd.y};
  }
  return steps;
}();

// The bits set in `bits`, in a few steps of sums side by side (a build for
// any x86-64 has no instruction for it, and calls a function).
constexpr std::int64_t BitCount(std::uint64_t bits) {
  bits -= (bits >> 1) & 0x5555555555555555u;
  bits = (bits & 0x3333333333333333u) + ((bits >> 2) & 0x3333333333333333u);
  bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<std::int64_t>((bits * 0x0101010101010101u) >> 56);
}
static_assert(BitCount(0) == 0 && BitCount(~std::uint64_t{0}) == 64 &&
              BitCount(0x8000000000000001u) == 2 && BitCount(0x00FF00F0u) == 12);
// The bits set in `a` and `b` together: their counts of each four bits
// (at most 8) summed before the bytes are.
constexpr std::int64_t BitCount2(std::uint64_t a, std::uint64_t b) {
  const auto fours = [](std::uint64_t bits) {
    bits -= (bits >> 1) & 0x5555555555555555u;
    return (bits & 0x3333333333333333u) + ((bits >> 2) & 0x3333333333333333u);
  };
  std::uint64_t sum = fours(a) + fours(b);
  sum = (sum & 0x0F0F0F0F0F0F0F0Fu) + ((sum >> 4) & 0x0F0F0F0F0F0F0F0Fu);
  return static_cast<std::int64_t>((sum * 0x0101010101010101u) >> 56);
}
static_assert(BitCount2(0, 0) == 0 && BitCount2(~std::uint64_t{0}, ~std::uint64_t{0}) == 128 &&
              BitCount2(0x8000000000000001u, 1) == 3 && BitCount2(0x00FF00F0u, 0xFFu) == 20);

// What the ";Row y" and ";x=k" comment lines say of where each hex line
// stands, gathered on the way and weighed once the file is read: the size the
// hex lines show, and where they fall out of step with the comments.
class Layout {
 public:
  // Enough for the hex lines of the largest map and as many after them.
  static constexpr std::size_t kMaxLines = 2 * 80 * 80;

  enum class Kind : std::uint8_t { kPlain, kEmpty, kRest, kSameAsBefore };
  // Left unset until kept (lines_ is made for the most lines at once).
  struct DataLine {
    std::int64_t line;
    Kind kind;
  };
  // A ";x=k" line: the data line that follows it is hex (x, row).
  struct Anchor {
    std::size_t index = 0;  // in the data lines after the size lines
    std::int32_t row = 0;
    std::int32_t x = 0;
    std::int64_t line = 0;  // of the comment
  };

  void Comment(std::string_view text, std::int64_t line) {
    if (StartsWith(text, evk::kEvkRowPrefix)) {
      const evk::Decimal row = NumberAt(text, evk::kEvkRowPrefix.size());
      if (!row.found || rows_.size() >= kMaxLines) return;
      row_ = row.value;
      rows_.push_back({row.value, count_, hex_like_});
    } else if (StartsWith(text, evk::kEvkColumnPrefix)) {
      const evk::Decimal x = NumberAt(text, evk::kEvkColumnPrefix.size());
      if (x.found && anchors_.size() < kMaxLines) anchors_.push_back({count_, row_, x.value, line});
    }
  }

  // A data line after the size lines. Only a line as long as the one before
  // is compared with it.
  void Data(const Piece& piece) {
    ++count_;
    if (piece.column == 1 && piece.text != "\n") ++hex_like_;
    if (kept_lines_ >= kMaxLines) return;
    Kind kind = Kind::kPlain;
    const std::size_t size = piece.text.size();
    if (piece.column > 1) {
      kind = Kind::kRest;
    } else if (piece.text == "\n") {
      kind = Kind::kEmpty;
    } else if (size == previous_.size() && SameText(piece.text, previous_)) {
      kind = Kind::kSameAsBefore;
    }
    previous_ = piece.text;
    lines_[kept_lines_++] = {piece.line, kind};
  }
  // A data line at the start of its line that is no empty one, as a usual
  // hex line is: Data without its looks for the others.
  void WholeLine(std::string_view text, std::int64_t line) {
    ++count_;
    ++hex_like_;
    if (kept_lines_ >= kMaxLines) return;
    const Kind kind = text.size() == previous_.size() && SameText(text, previous_)
                          ? Kind::kSameAsBefore
                          : Kind::kPlain;
    previous_ = text;
    lines_[kept_lines_++] = {line, kind};
  }
  // The line before is looked at where the reader keeps it, and kept here
  // before the reader reads on (Keep): a run of lines that lie together in
  // its buffer needs no copy of each.
  void Keep() {
    // The reader stores at most 254 characters and the line feed.
    if (previous_.empty() || previous_.data() == kept_.data()) return;
    const std::size_t size = std::min(previous_.size(), kept_.size());
    std::memcpy(kept_.data(), previous_.data(), size);
    previous_ = {kept_.data(), size};
  }
  // Room for the ;Row and ;x= comments of a W x H map.
  void Reserve(int W, int H) {
    rows_.reserve(static_cast<std::size_t>(H));
    anchors_.reserve(
        static_cast<std::size_t>(H) *
        static_cast<std::size_t>((W + evk::kEvkColumnMarkEvery - 1) / evk::kEvkColumnMarkEvery));
  }

  // All data lines were kept, and the comments name the rows 0, 1, ... in
  // order: the rest can be weighed.
  [[nodiscard]] bool Complete() const {
    if (kept_lines_ != count_ || rows_.empty() || anchors_.empty()) return false;
    for (std::size_t r = 0; r < rows_.size(); ++r) {
      if (rows_[r].row != static_cast<std::int32_t>(r)) return false;
    }
    return true;
  }
  // The number of hex lines of row r, as the comments divide them: its data
  // lines but the empty ones and the rests of long lines, which no writer of
  // the file makes. Those are the lines HexLike counts, so the count is the
  // difference of its values where the row starts and where it ends.
  [[nodiscard]] std::size_t RowLines(std::size_t r) const {
    const std::size_t end = r + 1 < rows_.size() ? rows_[r + 1].hex_like : hex_like_;
    return end - rows_[r].hex_like;
  }
  [[nodiscard]] std::size_t Rows() const { return rows_.size(); }
  // The data lines after the size lines but the empty ones and the rests.
  [[nodiscard]] std::size_t HexLike() const { return hex_like_; }
  [[nodiscard]] std::size_t RowStart(std::size_t r) const { return rows_[r].index; }
  [[nodiscard]] const std::vector<Anchor>& anchors() const { return anchors_; }
  [[nodiscard]] std::span<const DataLine> lines() const { return {lines_.get(), kept_lines_}; }

 private:
  struct RowMark {
    std::int32_t row = 0;
    std::size_t index = 0;
    std::size_t hex_like = 0;  // HexLike where the row starts
  };
  std::int32_t row_ = 0;
  std::size_t count_ = 0;
  std::size_t hex_like_ = 0;
  // The data lines kept, up to kMaxLines: its pages are touched only as far
  // as they are kept.
  std::unique_ptr<DataLine[]> lines_{new DataLine[kMaxLines]};
  std::size_t kept_lines_ = 0;
  std::vector<Anchor> anchors_;
  std::vector<RowMark> rows_;
  static bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::memcmp(text.data(), prefix.data(), prefix.size()) == 0;
  }
  // The number at `start` of a comment line, as ParseDecimal takes it: one or
  // two digits and the line end, as the writer puts them, without its steps.
  static evk::Decimal NumberAt(std::string_view text, std::size_t start) {
    using evk::decimal_internal::IsDigit;
    const std::size_t size = text.size();
    if (size == start + 2 && IsDigit(text[start]) && text[start + 1] == '\n') {
      return {text[start] - '0', true, start + 1};
    }
    if (size == start + 3 && IsDigit(text[start]) && IsDigit(text[start + 1]) &&
        text[start + 2] == '\n') {
      return {(text[start] - '0') * 10 + (text[start + 1] - '0'), true, start + 2};
    }
    return evk::ParseDecimal(text, start);
  }
  // Whether two texts of one size are the same: hex lines mostly differ in
  // their first word.
  static bool SameText(std::string_view a, std::string_view b) {
    const auto* const first = reinterpret_cast<const std::uint8_t*>(a.data());
    const auto* const second = reinterpret_cast<const std::uint8_t*>(b.data());
    if (a.size() >= 8 && evk::byte_scan::WordAt(first) != evk::byte_scan::WordAt(second)) {
      return false;
    }
    return std::memcmp(first, second, a.size()) == 0;
  }
  std::string_view previous_;  // the data line before, or none
  std::array<char, 256> kept_{};
};

// The text of the number that begins at `start`, as it is quoted: up to the
// next blank or byte that is no printable character, at most 16 characters.
std::string FieldText(std::string_view line, std::size_t start) {
  constexpr std::size_t kQuoted = 16;
  std::size_t end = start;
  while (end < line.size() && end - start < kQuoted + 1 &&
         !evk::decimal_internal::IsWhiteSpace(line[end]) && line[end] > ' ' && line[end] < 127) {
    ++end;
  }
  if (end - start > kQuoted) return std::string(line.substr(start, kQuoted)) + "...";
  return std::string(line.substr(start, end - start));
}

// Where the text of the number that begins at `start` ends: at the next
// blank or byte that is no printable character.
std::size_t FieldEnd(std::string_view line, std::size_t start) {
  std::size_t end = start;
  while (end < line.size() && !evk::decimal_internal::IsWhiteSpace(line[end]) && line[end] > ' ' &&
         line[end] < 127) {
    ++end;
  }
  return end;
}

// The place of the field that begins at `start` of a line read from
// `column` on, with the column past its text.
Place FieldPlace(Place place, std::string_view line, std::size_t start) {
  place.column += static_cast<std::int64_t>(start);
  if (const std::size_t end = FieldEnd(line, start); end > start) {
    place.end_column = place.column + static_cast<std::int64_t>(end - start);
  }
  return place;
}

// Whether the number at `start` ends where its text does.
bool WholeNumber(std::string_view line, std::size_t start) {
  const evk::Decimal number = evk::ParseDecimal(line, start);
  return number.end >= line.size() || evk::decimal_internal::IsWhiteSpace(line[number.end]);
}

class EvkMapCheck {
 public:
  EvkMapCheck(Findings& findings, MapModel& model, const TileTerrain* tiles)
      : findings_(findings), model_(model), tiles_(tiles) {}

  [[gnu::noinline]] void Take(const Piece& piece) {
    if (piece.column > 1 && piece.line != long_line_noted_) {
      long_line_noted_ = piece.line;
      Place at{piece.line, piece.column};
      // What evkout reads as a further line, without its line end.
      std::size_t rest = piece.text.size();
      while (rest > 0 && (piece.text[rest - 1] == '\n' || piece.text[rest - 1] == '\r')) --rest;
      if (rest > 0) at.end_column = at.column + static_cast<std::int64_t>(rest);
      findings_.Add(Check::kLongLine, at,
                    "line is too long for evkout, which takes 254 characters of it: it reads "
                    "what follows from here, line end included, as a further line");
    }
    if (evk::DataLineReader::IsComment(piece.text)) {
      if (piece.column == 1 && phase_ != Phase::kWidth && phase_ != Phase::kHeight) {
        layout_.Comment(piece.text, piece.line);
      }
      return;
    }
    switch (phase_) {
      case Phase::kWidth:
        W_ = SizeLine(piece, "W");
        width_place_ = {piece.line, piece.column};
        phase_ = Phase::kHeight;
        break;
      case Phase::kHeight:
        H_ = SizeLine(piece, "H");
        height_place_ = {piece.line, piece.column};
        StartHexes();
        break;
      case Phase::kHexes:
        layout_.Data(piece);
        if (evk::evk_hex_line_internal::UsualSlots slots;
            piece.column == 1 && evk::evk_hex_line_internal::TakeUsualFields(piece.text, slots)) {
          UsualHexLine(piece, slots);
        } else {
          HexLine(piece);
        }
        break;
      case Phase::kAfter:
        layout_.Data(piece);
        if (piece.text.find_first_not_of(" \t\n\v\f\r") != std::string_view::npos) {
          if (lines_after_++ == 0) first_after_ = {piece.line, piece.column};
        }
        break;
      case Phase::kUnread:
        layout_.Data(piece);
        break;
    }
    last_line_ = piece.line;
  }

  // A usual hex line (see UsualHexLine) at the start of its line, as nearly
  // every hex line is: what Take does with it, without its looks for the
  // other lines. False for any other line, which is then Take's.
  [[gnu::always_inline]] bool TakeUsualHexLine(std::string_view text, std::int64_t line) {
    evk::evk_hex_line_internal::UsualSlots slots;
    if (phase_ != Phase::kHexes || !evk::evk_hex_line_internal::TakeUsualFields(text, slots)) {
      return false;
    }
    layout_.WholeLine(text, line);
    UsualHexLine(Piece{text, line, 1}, slots);
    last_line_ = line;
    return true;
  }

  // A comment line at the start of its line among the hex lines or after
  // them, as the ;Row and ;x= comments are: what Take does with it, without
  // its looks for the other lines. False for any other line, which is then
  // Take's.
  [[gnu::always_inline]] bool TakeComment(std::string_view text, std::int64_t line) {
    if (phase_ == Phase::kWidth || phase_ == Phase::kHeight ||
        !evk::DataLineReader::IsComment(text)) {
      return false;
    }
    layout_.Comment(text, line);
    return true;
  }

  // Before the reader reads on, which may move or overwrite the lines it
  // yielded.
  void BeforeRead() { layout_.Keep(); }

  // Apart from the loop over the lines, as are the looks it makes, so that
  // the loop keeps its values in registers.
  [[gnu::noinline]] void Finish() {
    const Place end{last_line_ > 0 ? last_line_ : 1, 1};
    if (phase_ == Phase::kWidth || phase_ == Phase::kHeight) {
      findings_.Add(Check::kMapSize, end,
                    phase_ == Phase::kWidth
                        ? "the file ends before its width line: evkout takes W and H as 0 and "
                          "refuses the map"
                        : "the file ends before its height line: evkout takes H as 0 and refuses "
                          "the map");
      return;
    }
    Weigh();
    if (phase_ == Phase::kUnread) {
      std::string message =
          Formatted("map size %d x %d is outside 1 to 80: evkout refuses the map", W_, H_);
      if (shown_W_ > 0) {
        message += Formatted("; the hex lines and their ;Row and ;x= comments show %d x %d",
                             shown_W_, shown_H_);
      }
      if (Bad(W_)) findings_.Add(Check::kMapSize, width_place_, message);
      if (Bad(H_)) findings_.Add(Check::kMapSize, height_place_, message);
      return;
    }
    if (phase_ == Phase::kHexes) {
      Place at = end;
      at.x = static_cast<int>(index_ % W_);
      at.y = static_cast<int>(index_ / W_);
      findings_.AddFormatted(Check::kHexCount, at,
                             "the file ends after %" PRId64 " of the %" PRId64
                             " hex lines of a %d x %d map: "
                             "evkout refuses it%s",
                             index_, HexCount(), W_, H_, SizeHint().c_str());
      model_.notes.push_back(
          Formatted("the file ends after %" PRId64 " of %" PRId64 " hexes", index_, HexCount()));
      // The pictures draw the hexes read, and leave the rest of the map empty.
      model_.hexes.resize(static_cast<std::size_t>(index_));
      model_.hex_lines.resize(static_cast<std::size_t>(index_));
      return;
    }
    if (lines_after_ > 0) {
      findings_.AddFormatted(Check::kLinesAfterEnd, first_after_,
                             "%" PRId64
                             " data %s after the last hex line: evkout never reads %s; often a "
                             "sign of a wrong W or H%s",
                             lines_after_, lines_after_ == 1 ? "line" : "lines",
                             lines_after_ == 1 ? "it" : "them", SizeHint().c_str());
    }
    FinishTerrainRun();
    CheckRoads();
  }

  // The hex of each finding on a hex line that names none.
  void PlaceOnHexes() {
    const std::int64_t read = index_;
    findings_.PlaceOnHexes([&](int line, int& x, int& y) {
      const int* const first = model_.hex_lines.data();
      const auto last = first + static_cast<std::ptrdiff_t>(read);
      const auto at = std::lower_bound(first, last, line);
      if (at == last || *at != line || W_ <= 0) return;
      const auto k = static_cast<int>(at - first);
      x = k % W_;
      y = k / W_;
    });
  }

 private:
  enum class Phase { kWidth, kHeight, kHexes, kAfter, kUnread };

  // Where on its line (model_.hex_lines) each hex line read puts its hex:
  // its RC field, or the line's start when it has none; the columns as a
  // finding keeps them. Left unset until its hex line is read (spots_ is
  // made for the whole map at once).
  struct HexSpot {
    std::int32_t column;
    std::int32_t end_column;
    [[nodiscard]] Place PlaceAt(std::int64_t line, int x, int y) const {
      Place place{line, column, -1, x, y};
      place.end_column = end_column;
      return place;
    }
  };

  static bool Bad(std::int32_t side) { return side < 1 || side > evk::kMaxSide; }

  // Without the comments that show the size, what the count of hex lines
  // tells of it: the W or H that would make it whole.
  [[nodiscard]] std::string SizeHint() const {
    if (layout_.Complete()) return {};
    const auto lines = static_cast<std::int64_t>(layout_.HexLike());
    if (lines == 0 || lines == HexCount()) return {};
    std::string hint;
    if (lines % H_ == 0 &&
        !Bad(static_cast<std::int32_t>(std::min<std::int64_t>(lines / H_, 81)))) {
      hint += Formatted("W %" PRId64, lines / H_);
    }
    if (lines % W_ == 0 &&
        !Bad(static_cast<std::int32_t>(std::min<std::int64_t>(lines / W_, 81)))) {
      hint += Formatted("%sH %" PRId64, hint.empty() ? "" : " or ", lines / W_);
    }
    if (hint.empty()) return {};
    return Formatted("; the file holds %" PRId64 " hex %s, which %s would make whole", lines,
                     lines == 1 ? "line" : "lines", hint.c_str());
  }
  [[nodiscard]] std::int64_t HexCount() const { return std::int64_t{W_} * H_; }
  // The hex of the next hex line, worked out from the count where a finding
  // needs it.
  [[nodiscard]] int HexX() const { return static_cast<int>(index_ % W_); }
  [[nodiscard]] int HexY() const { return static_cast<int>(index_ / W_); }
  // On to the hex of the next hex line.
  void NextHex() {
    ++index_;
    if (index_ == hex_count_) phase_ = Phase::kAfter;
  }

  std::int32_t SizeLine(const Piece& piece, const char* what) {
    const std::int32_t value = evk::ParseEvkSizeLine(piece.text);
    std::size_t start = 0;
    while (start < piece.text.size() && evk::decimal_internal::IsWhiteSpace(piece.text[start])) {
      ++start;
    }
    if (evk::ParseDecimal(piece.text, start).found && !WholeNumber(piece.text, start)) {
      findings_.AddFormatted(Check::kNumberText,
                             FieldPlace({piece.line, piece.column}, piece.text, start),
                             "%s \"%s\" is only partly a number: evkout takes %d from it", what,
                             FieldText(piece.text, start).c_str(), value);
    }
    return value;
  }

  void StartHexes() {
    if (Bad(W_) || Bad(H_)) {
      phase_ = Phase::kUnread;
      return;
    }
    model_.W = W_;
    model_.H = H_;
    model_.hexes.assign(static_cast<std::size_t>(HexCount()), MapHex{});
    model_.hex_lines.assign(static_cast<std::size_t>(HexCount()), 0);
    hex_count_ = HexCount();
    spots_.reset(new HexSpot[static_cast<std::size_t>(hex_count_)]);
    layout_.Reserve(W_, H_);
    phase_ = Phase::kHexes;
  }

  // The size the comments show, the shifts they show, and the findings that
  // follow from each.
  [[gnu::noinline]] void Weigh() {
    if (!layout_.Complete()) return;
    const std::size_t rows = layout_.Rows();
    // The width most rows hold.
    std::vector<std::size_t> counts;
    counts.reserve(rows);
    for (std::size_t r = 0; r < rows; ++r) counts.push_back(layout_.RowLines(r));
    std::vector<std::size_t> sorted = counts;
    std::sort(sorted.begin(), sorted.end());
    std::size_t best = 0;
    std::size_t best_count = 0;
    for (std::size_t i = 0; i < sorted.size();) {
      std::size_t j = i;
      while (j < sorted.size() && sorted[j] == sorted[i]) ++j;
      if (j - i > best_count) {
        best = sorted[i];
        best_count = j - i;
      }
      i = j;
    }
    std::int32_t highest_mark = 0;
    for (const Layout::Anchor& anchor : layout_.anchors()) {
      highest_mark = std::max(highest_mark, anchor.x);
    }
    // The width is shown when most rows hold it and no ";x=" comment names a
    // hex beyond it.
    if ((best_count * 2 <= rows && rows > 1) || static_cast<std::size_t>(highest_mark) >= best) {
      if (Bad(W_)) return;
    } else if (best >= 1 && best <= static_cast<std::size_t>(evk::kMaxSide) &&
               rows <= static_cast<std::size_t>(evk::kMaxSide)) {
      shown_W_ = static_cast<int>(best);
      shown_H_ = static_cast<int>(rows);
    }
    const int W = shown_W_ > 0 ? shown_W_ : W_;
    if (Bad(W)) return;
    // What evkout takes a data line for: the hex of its count.
    const int read_W = Bad(W_) ? W : W_;
    const auto hex_of = [&](std::size_t index, Place at) {
      at.x = static_cast<int>(index % static_cast<std::size_t>(read_W));
      at.y = static_cast<int>(index / static_cast<std::size_t>(read_W));
      return at;
    };
    const auto& lines = layout_.lines();
    const auto hex_name = [&](std::int64_t index) { return HexName(index, read_W); };

    struct Shift {
      Check check;
      Place place;
      std::string message;
      std::optional<LineRepair> repair;
    };
    std::vector<Shift> shifts;
    std::vector<std::int64_t> row_change(rows, 0);  // lines the exact repairs add to a row
    const auto row_of = [&](std::size_t index) {
      std::size_t r = 0;
      while (r + 1 < rows && layout_.RowStart(r + 1) <= index) ++r;
      return r;
    };
    Layout::Anchor previous{0, 0, 0, 0};
    std::int64_t previous_shift = 0;
    bool exact_everywhere = true;
    // A file that ends early ends where the hex after the last of its lines
    // should stand.
    // Only the ";x=" comments that evkin could have written count: a multiple
    // of ten within the width.
    std::vector<Layout::Anchor> anchors;
    anchors.reserve(layout_.anchors().size() + 1);
    for (const Layout::Anchor& anchor : layout_.anchors()) {
      if (anchor.x >= 0 && anchor.x < W && anchor.x % evk::kEvkColumnMarkEvery == 0 &&
          anchor.row >= 0) {
        anchors.push_back(anchor);
      }
    }
    const std::int64_t hexes = std::int64_t{W} * (shown_H_ > 0 ? shown_H_ : H_);
    if (static_cast<std::int64_t>(lines.size()) < hexes && !anchors.empty()) {
      anchors.push_back({lines.size(), static_cast<std::int32_t>(hexes / W),
                         static_cast<std::int32_t>(hexes % W), last_line_ + 1});
    }
    for (const Layout::Anchor& anchor : anchors) {
      const std::int64_t named = std::int64_t{anchor.row} * W + anchor.x;
      const std::int64_t shift = static_cast<std::int64_t>(anchor.index) - named;
      const std::int64_t delta = shift - previous_shift;
      if (delta != 0) {
        const std::int64_t previous_named = std::int64_t{previous.row} * W + previous.x;
        const std::size_t from = previous.index;
        const std::size_t to = anchor.index;
        const auto have = static_cast<std::int64_t>(to - from);
        const std::int64_t expected = named - previous_named;
        const std::int64_t by = delta > 0 ? delta : -delta;
        const char* late = delta > 0 ? "late" : "early";
        const char* hexes_word = by == 1 ? "hex" : "hexes";
        std::vector<std::size_t> found;
        if (delta > 0) {
          for (std::size_t j = from; j < to; ++j) {
            if (lines[j].kind == Layout::Kind::kEmpty || lines[j].kind == Layout::Kind::kRest) {
              found.push_back(j);
            }
          }
          // One run of lines each a copy of the line before: taking out any
          // one of them gives the same file.
          std::vector<std::size_t> copies;
          for (std::size_t j = from; j < to; ++j) {
            if (lines[j].kind == Layout::Kind::kSameAsBefore) copies.push_back(j);
          }
          if (static_cast<std::int64_t>(found.size()) + 1 == delta && !copies.empty() &&
              copies.back() - copies.front() + 1 == copies.size()) {
            found.push_back(copies.front());
            std::sort(found.begin(), found.end());
          }
          if (static_cast<std::int64_t>(found.size()) != delta) found.clear();
        }
        if (!found.empty()) {
          for (const std::size_t j : found) {
            Shift cause{Check::kLineShift, hex_of(j, {lines[j].line, 1}), "", std::nullopt};
            const std::string hex = hex_name(static_cast<std::int64_t>(j));
            const std::int64_t line = lines[j].line;
            switch (lines[j].kind) {
              case Layout::Kind::kEmpty:
                cause.message = Formatted(
                    "the empty data line here is read as hex %s: evkout reads every later hex "
                    "line one hex late, as the ;Row and ;x= comments show",
                    hex.c_str());
                cause.repair =
                    LineRepair{LineRepair::Kind::kRemove,    Check::kLineShift, line, 0, 1, "",
                               "removed the empty data line"};
                break;
              case Layout::Kind::kRest:
                cause.place.column = 0;
                cause.message =
                    Formatted("the rest of the long line %" PRId64
                              " is read as hex %s: evkout reads every "
                              "later hex line one hex late, as the ;Row and ;x= comments show",
                              line, hex.c_str());
                exact_everywhere = false;
                break;
              default:
                cause.message = Formatted(
                    "this hex line is a copy of line %" PRId64
                    " before it, one too many: evkout "
                    "reads it as hex %s and every later hex line one hex late, as the ;Row and "
                    ";x= comments show",
                    lines[j - 1].line, hex.c_str());
                cause.repair = LineRepair{LineRepair::Kind::kRemove,
                                          Check::kLineShift,
                                          line,
                                          0,
                                          1,
                                          "",
                                          "removed the hex line that repeats the one before it"};
                break;
            }
            if (lines[j].kind == Layout::Kind::kSameAsBefore) --row_change[row_of(j)];
            if (cause.place.column == 0) cause.place.column = 1;
            shifts.push_back(std::move(cause));
          }
        } else if (delta < 0 && have == 0 && expected == by && from > 0 && previous.line > 0) {
          Place at{previous.line, 1, -1, previous.x, previous.row};
          Shift cause{Check::kLineShift, at,
                      Formatted("the hex %s of hex %s %s missing after line %" PRId64
                                ": the ;x=%d comment names %s, and evkout reads every later hex "
                                "line %" PRId64 " %s early",
                                by == 1 ? "line" : "lines", HexName(previous_named, W).c_str(),
                                by == 1 ? "is" : "and after it are", previous.line, previous.x,
                                by == 1 ? "it" : "them", by, hexes_word),
                      LineRepair{LineRepair::Kind::kInsertCopy, Check::kLineShift,
                                 previous.line + 1, lines[from - 1].line, by, "",
                                 by == 1 ? "put back the missing hex line as a copy of the hex "
                                           "line before it: its values are a guess"
                                         : "put back the missing hex lines as copies of the "
                                           "hex line before them: their values are a guess"}};
          row_change[row_of(from == 0 ? 0 : from - 1)] += by;
          shifts.push_back(std::move(cause));
        } else if (anchor.line > last_line_) {
          // A file that ends early, short of lines the comments do not place,
          // is the hex count's finding alone.
        } else {
          exact_everywhere = false;
          const std::int64_t first = from < to ? lines[from].line : previous.line;
          const std::int64_t last = from < to ? lines[to - 1].line : anchor.line;
          Place at{first, 1, -1, previous.x, previous.row};
          if (previous.line == 0) at = hex_of(from, at);
          const std::string where =
              first == last ? Formatted("next to line %" PRId64, first)
                            : Formatted("between lines %" PRId64 " and %" PRId64, first, last);
          shifts.push_back({Check::kLineShift, at,
                            Formatted("%" PRId64 " hex %s %s %s: the comments name %" PRId64
                                      " %s there, the file has %" PRId64
                                      "; evkout reads every later hex line %" PRId64 " %s %s",
                                      by, by == 1 ? "line" : "lines",
                                      delta > 0 ? "too many" : "missing", where.c_str(), expected,
                                      expected == 1 ? "hex" : "hexes", have, by, hexes_word, late),
                            std::nullopt});
        }
      }
      previous = anchor;
      previous_shift = shift;
    }

    constexpr std::uint64_t kRoads = CheckBit(Check::kRoadUnmatched) | CheckBit(Check::kRoadOffMap);
    constexpr std::uint64_t kEnd = CheckBit(Check::kHexCount) | CheckBit(Check::kLinesAfterEnd);
    // A size line that the rows disagree with: every row after the first is
    // read out of step, and the end of the hexes falls elsewhere.
    const auto size_cause = [&](const Place& place, const char* what, int says, int shown,
                                std::string why) {
      findings_.AddCause(
          Check::kSizeLine, place,
          Formatted("%s is %d, but the hex lines show %d: %s", what, says, shown, why.c_str()),
          kRoads | kEnd | CheckBit(Check::kEmptyLine), 0);
    };
    bool rows_agree = exact_everywhere;
    for (std::size_t r = 0; r < rows; ++r) {
      if (static_cast<std::int64_t>(counts[r]) + row_change[r] != shown_W_) rows_agree = false;
    }
    if (shown_W_ > 0 && !Bad(W_) && !Bad(H_)) {
      if (W_ != shown_W_) {
        size_cause(width_place_, "W", W_, shown_W_,
                   Formatted("%d rows of %d hexes under their ;Row comments; evkout reads %d hex "
                             "lines to a row, so every row after the first is out of step",
                             shown_H_, shown_W_, W_));
      }
      if (H_ != shown_H_) {
        size_cause(height_place_, "H", H_, shown_H_,
                   Formatted("%d rows, ;Row 0 to ;Row %d; evkout reads %d rows", shown_H_,
                             shown_H_ - 1, H_));
      }
    }
    // An out of range size is the map-size finding's; any other the
    // size-line finding's.
    const Check size_check = Bad(W_) || Bad(H_) ? Check::kMapSize : Check::kSizeLine;
    if (rows_agree && shown_W_ > 0) {
      if (W_ != shown_W_) {
        findings_.repairs.push_back({LineRepair::Kind::kReplace, size_check, width_place_.line, 0,
                                     1, std::to_string(shown_W_),
                                     Formatted("set W to %d, as the hex lines show", shown_W_)});
      }
      if (H_ != shown_H_) {
        findings_.repairs.push_back({LineRepair::Kind::kReplace, size_check, height_place_.line, 0,
                                     1, std::to_string(shown_H_),
                                     Formatted("set H to %d, as the hex lines show", shown_H_)});
      }
    }

    // Each shift explains what follows it up to the next one; the last, when
    // the hex lines stay out of step, the end of the hexes too.
    constexpr std::uint64_t kOwn = CheckBit(Check::kEmptyLine) | CheckBit(Check::kLongLine);
    for (std::size_t i = 0; i < shifts.size(); ++i) {
      Shift& shift = shifts[i];
      const std::int64_t until = i + 1 < shifts.size() ? shifts[i + 1].place.line : 0;
      findings_.AddCause(shift.check, shift.place, std::move(shift.message), kRoads | kOwn,
                         shift.place.line, until);
      // The end of the hexes, wherever it falls.
      if (i + 1 == shifts.size() && previous_shift != 0) findings_.ExtendLastCause(kEnd, 0);
      shifted_ = true;
      if (shift.repair) findings_.repairs.push_back(std::move(*shift.repair));
    }
  }

  void HexLine(const Piece& piece) {
    const int x = HexX();
    const int y = HexY();
    const Place start{piece.line, piece.column, -1, x, y};
    const bool rest_of_line = piece.column > 1;
    const bool empty = piece.text == "\n";
    if (empty) {
      findings_.AddFormatted(Check::kEmptyLine, start,
                             "empty data line: evkout reads it as hex (%d, %d), with tile 131, "
                             "TT1 0 and RC 0, and every later hex line one hex on",
                             x, y);
    }

    const evk::EvkHexFields fields = evk::ReadEvkHexFields(piece.text);
    const auto place_of = [&](std::size_t field) {
      return FieldPlace(start, piece.text, fields.starts[field]);
    };
    const auto taken = [&](std::size_t field) {
      return static_cast<std::size_t>(fields.taken) > field;
    };
    const auto text_of = [&](std::size_t field) {
      return FieldText(piece.text, fields.starts[field]);
    };
    // A number with more text joined to it ("0x11", "17abc", "1.5"): only the
    // usual line, all of whose fields end in a blank, is spared the look.
    bool partly = false;
    if (!rest_of_line && !empty &&
        (fields.taken < evk::kEvkHexFieldsRead || fields.stopped_at || !fields.usual)) {
      for (std::size_t field = 0; taken(field); ++field) {
        if (WholeNumber(piece.text, fields.starts[field])) continue;
        partly = true;
        std::string rest;
        if (field + 1 < kFieldNames.size() && fields.stopped_at) {
          rest = " and stops reading there, leaving";
          for (std::size_t i = field + 1; i < kFieldNames.size(); ++i) {
            rest += i == field + 1 ? " " : ", ";
            rest += kFieldNames[i];
          }
          rest += " 0";
        }
        findings_.AddFormatted(Check::kNumberText, place_of(field),
                               "%s \"%s\" is only partly a number: evkout takes %d from it%s",
                               std::string(kFieldNames[field]).c_str(), text_of(field).c_str(),
                               fields.values[field], rest.c_str());
        break;
      }
    }
    if (!rest_of_line && !empty && !partly && fields.taken < evk::kEvkHexFieldsRead) {
      std::string missing;
      for (auto i = static_cast<std::size_t>(fields.taken); i < kFieldNames.size(); ++i) {
        missing += missing.empty() ? "" : ", ";
        missing += kFieldNames[i];
      }
      Place at = start;
      std::string message;
      if (fields.stopped_at) {
        at = FieldPlace(start, piece.text, *fields.stopped_at);
        message = Formatted(
            "hex line holds \"%s\", which is not a number, where %s should "
            "be: evkout stops reading there and leaves %s 0",
            FieldText(piece.text, *fields.stopped_at).c_str(),
            std::string(kFieldNames[static_cast<std::size_t>(fields.taken)]).c_str(),
            missing.c_str());
      } else {
        message = Formatted("hex line holds %d of the 5 numbers evkout reads: it leaves %s 0",
                            fields.taken, missing.c_str());
      }
      findings_.Add(Check::kHexFields, at, message);
    }

    // The usual line's numbers have three characters.
    for (const std::size_t field : {kBmpField, kTT1Field, kRCField}) {
      if (fields.usual) break;
      const std::int32_t value = fields.values[field];
      if (taken(field) && (value < kMinSigned16 || value > kMaxSigned16) &&
          !findings_.CountedOnly(Check::kValueRange, place_of(field))) {
        findings_.Add(Check::kValueRange, place_of(field),
                      Formatted("%s %s is outside -32768 to 32767: evkout keeps its low 16 bits, "
                                "%u",
                                std::string(kFieldNames[field]).c_str(), text_of(field).c_str(),
                                static_cast<unsigned>(evk::LowWord(value))));
      }
    }
    RangesAndHex(
        piece, start, fields.taken, [&](std::size_t field) { return fields.values[field]; },
        [&](std::size_t field) { return fields.starts[field]; },
        [&](std::size_t field) { return FieldEnd(piece.text, fields.starts[field]); });
    if (tiles_ != nullptr && !rest_of_line && !empty) TerrainOfTile(piece, fields, start);

    NextHex();
  }

  // A hex line of five usual fields (see ReadEvkHexFields), as nearly every
  // hex line is: each number taken, whole and within 16 bits, so that only
  // the ranges of bmp, TT1 and RC are left to look at.
  // The places of its fields are made only for a finding.
  [[gnu::always_inline]] void UsualHexLine(const Piece& piece,
                                           const evk::evk_hex_line_internal::UsualSlots& slots) {
    using evk::evk_hex_line_internal::kFieldWidth;
    const std::int32_t TT1_value = slots[kTT1Field]->value;
    const std::uint16_t bmp = evk::LowWord(slots[kBmpField]->value);
    const std::uint16_t TT1 = evk::LowWord(TT1_value);
    const std::uint16_t RC = evk::LowWord(slots[kRCField]->value);
    // As Ranges, with a field's place made only for a finding that is kept.
    const auto place_of = [&](std::size_t field) { return UsualFieldPlace(piece, slots, field); };
    if ((bmp < kLowestBmp || bmp > kHighestBmp) &&
        !findings_.CountedOnlyAt(Check::kBmpRange, [&] { return place_of(kBmpField); })) {
      UsualRangeFinding(Check::kBmpRange, piece, slots, kBmpField, bmp);
    }
    if (TT1 > kHighestTT1 &&
        !findings_.CountedOnlyAt(Check::kTt1Range, [&] { return place_of(kTT1Field); })) {
      UsualRangeFinding(Check::kTt1Range, piece, slots, kTT1Field, TT1);
    }
    if (RC > kHighestRC &&
        !findings_.CountedOnlyAt(Check::kRcRange, [&] { return place_of(kRCField); })) {
      UsualRangeFinding(Check::kRcRange, piece, slots, kRCField, RC);
    }
    // RC's number ends before the space that ends its field, and begins at
    // most two characters into it.
    const std::size_t rc_start = kRCField * kFieldWidth + slots[kRCField]->start;
    constexpr std::size_t kRcEnd = (kRCField + 1) * kFieldWidth - 1;
    const HexSpot spot{
        static_cast<std::int32_t>(piece.column + static_cast<std::int64_t>(rc_start)),
        static_cast<std::int32_t>(piece.column + static_cast<std::int64_t>(kRcEnd))};
    KeepHex(piece.line, bmp, TT1_value, RC, spot);
    if (tiles_ != nullptr) UsualTerrainOfTile(piece, slots);
    NextHex();
  }
  // The place of a field of a usual hex line, as FieldPlace makes it: its
  // number's text ends at the space that ends the field.
  [[nodiscard]] Place UsualFieldPlace(const Piece& piece,
                                      const evk::evk_hex_line_internal::UsualSlots& slots,
                                      std::size_t field) const {
    using evk::evk_hex_line_internal::kFieldWidth;
    return FieldPlaceAt({piece.line, piece.column, -1, HexX(), HexY()},
                        field * kFieldWidth + slots[field]->start, (field + 1) * kFieldWidth - 1);
  }
  // The range finding of a field of a usual hex line, apart from the loop.
  [[gnu::noinline]] void UsualRangeFinding(Check check, const Piece& piece,
                                           const evk::evk_hex_line_internal::UsualSlots& slots,
                                           std::size_t field, std::uint16_t word) {
    RangeFinding(check, piece.text, UsualFieldPlace(piece, slots, field),
                 field * evk::evk_hex_line_internal::kFieldWidth + slots[field]->start, word);
  }

  // The ranges of bmp, TT1 and RC of a hex line of which `taken` numbers were
  // taken, value_of(field), start_of(field) and end_of(field) (as FieldEnd)
  // in the line, and its hex as evkout writes it.
  template <typename ValueOf, typename StartOf, typename EndOf>
  void RangesAndHex(const Piece& piece, const Place& start, int taken_count, ValueOf value_of,
                    StartOf start_of, EndOf end_of) {
    Ranges(piece, start, taken_count, value_of, start_of, end_of);
    const Place spot = taken_count > static_cast<int>(kRCField)
                           ? FieldPlaceAt(start, start_of(kRCField), end_of(kRCField))
                           : start;
    KeepHex(piece.line, evk::LowWord(value_of(kBmpField)), value_of(kTT1Field),
            evk::LowWord(value_of(kRCField)),
            {static_cast<std::int32_t>(spot.column), static_cast<std::int32_t>(spot.end_column)});
  }
  // The place of a field from `first` to `end` (as FieldEnd) of a line that
  // starts at `start`, as FieldPlace makes it.
  static Place FieldPlaceAt(const Place& start, std::size_t first, std::size_t end) {
    Place at = start;
    at.column += static_cast<std::int64_t>(first);
    if (end > first) at.end_column = at.column + static_cast<std::int64_t>(end - first);
    return at;
  }
  // The hex of a hex line as evkout writes it, and where its line puts it.
  void KeepHex(std::int64_t line, std::uint16_t bmp, std::int32_t TT1_value, std::uint16_t RC,
               const HexSpot& spot) {
    MapHex& hex = model_.hexes[static_cast<std::size_t>(index_)];
    hex.bmp = bmp;
    hex.tile = evk::TileFromBmp(bmp);
    hex.TT1 = TT1_value;
    hex.terrain = evk::stm_terrain_table[evk::TerrainKind(evk::LowWord(TT1_value))];
    hex.RC = evk::LowByte(RC);
    road_bits_ |= hex.RC;
    spots_[static_cast<std::size_t>(index_)] = spot;
    model_.hex_lines[static_cast<std::size_t>(index_)] = static_cast<int>(line);
  }

  // The range findings of RangesAndHex.
  template <typename ValueOf, typename StartOf, typename EndOf>
  void Ranges(const Piece& piece, const Place& start, int taken_count, ValueOf value_of,
              StartOf start_of, EndOf end_of) {
    const auto place_of = [&](std::size_t field) {
      return FieldPlaceAt(start, start_of(field), end_of(field));
    };
    const auto taken = [&](std::size_t field) {
      return static_cast<std::size_t>(taken_count) > field;
    };
    const std::uint16_t bmp = evk::LowWord(value_of(kBmpField));
    const std::uint16_t TT1 = evk::LowWord(value_of(kTT1Field));
    const std::uint16_t RC = evk::LowWord(value_of(kRCField));
    // The quoted text is made only for a finding that is kept.
    if (taken(kBmpField) && (bmp < kLowestBmp || bmp > kHighestBmp) &&
        !findings_.CountedOnlyAt(Check::kBmpRange, [&] { return place_of(kBmpField); })) {
      RangeFinding(Check::kBmpRange, piece.text, place_of(kBmpField), start_of(kBmpField), bmp);
    }
    if (taken(kTT1Field) && TT1 > kHighestTT1 &&
        !findings_.CountedOnlyAt(Check::kTt1Range, [&] { return place_of(kTT1Field); })) {
      RangeFinding(Check::kTt1Range, piece.text, place_of(kTT1Field), start_of(kTT1Field), TT1);
    }
    if (taken(kRCField) && RC > kHighestRC &&
        !findings_.CountedOnlyAt(Check::kRcRange, [&] { return place_of(kRCField); })) {
      RangeFinding(Check::kRcRange, piece.text, place_of(kRCField), start_of(kRCField), RC);
    }
  }

  // The finding of a bmp, TT1 or RC out of its range, `word` as evkout takes
  // the number at `start` of `line`: apart from the loop over the hex lines.
  [[gnu::noinline]] void RangeFinding(Check check, std::string_view line, const Place& at,
                                      std::size_t start, std::uint16_t word) {
    const std::string text = FieldText(line, start);
    // Made without a format, as the road findings' messages are.
    std::string message;
    message.reserve(kRangeMessageRoom);
    const auto as_read = [&] {
      std::array<char, 8> digits{};
      const char* const end = std::to_chars(digits.data(), digits.data() + digits.size(), word).ptr;
      if (text == std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data()))) {
        return;
      }
      message += "takes it as ";
      evk::AppendDecimal(message, word);
      message += " and ";
    };
    switch (check) {
      case Check::kBmpRange:
        message += "bmp ";
        message += text;
        message += " is no tile of the game (1 to 237): evkout ";
        as_read();
        message += "writes tile 131";
        break;
      case Check::kTt1Range: {
        const std::size_t kind = evk::TerrainKind(word);
        message += "TT1 ";
        message += text;
        message += " is outside 0 to 16: evkout ";
        as_read();
        message += "writes tile map value ";
        evk::AppendDecimal(message, evk::stm_terrain_table[kind]);
        message += " and terrain value ";
        evk::AppendDecimal(message, evk::set_terrain_table[kind]);
        break;
      }
      default:
        message += "RC ";
        message += text;
        message += " is outside 0 to 255: evkout writes its low 8 bits, ";
        evk::AppendDecimal(message, evk::LowByte(word));
        break;
    }
    findings_.Add(check, at, std::move(message));
  }
  // Room for the longest of these messages, with a quoted text of 19
  // characters.
  static constexpr std::size_t kRangeMessageRoom = 128;

  [[gnu::noinline]] void UsualTerrainOfTile(const Piece& piece,
                                            const evk::evk_hex_line_internal::UsualSlots& slots) {
    // Terrain as evkin writes its tile's entry: nothing differs.
    if (TerrainAsWritten(*tiles_, piece.text, slots)) {
      FinishTerrainRun();
      return;
    }
    TerrainOfTile(piece, evk::evk_hex_line_internal::UsualHexFields(slots),
                  {piece.line, piece.column, -1, HexX(), HexY()});
  }

  // The terrain fields of a hex line against the entry of its tile in
  // mapset.txt; a run of hexes with the same difference is one finding.
  void TerrainOfTile(const Piece& piece, const evk::EvkHexFields& fields, const Place& start) {
    const std::uint16_t bmp = evk::LowWord(fields.values[kBmpField]);
    if (fields.taken < 1 || bmp >= evk::kTileAttributeEntries || !tiles_->set[bmp]) {
      FinishTerrainRun();
      return;
    }
    // TT1 TT2 TT3 from the fields taken, PL E2 E3 after RC.
    std::array<std::optional<std::int32_t>, kTerrainFields.size()> values;
    for (std::size_t i = 0; i < 3; ++i) {
      if (fields.taken > static_cast<int>(i + 1)) values[i] = fields.values[i + 1];
    }
    if (fields.usual && UsualTerrainAfterRc(piece.text, values)) {
      // PL E2 E3 as the writer puts them.
    } else if (fields.taken == evk::kEvkHexFieldsRead) {
      std::size_t pos = evk::ParseDecimal(piece.text, fields.starts[kRCField]).end;
      for (std::size_t i = 3; i < values.size(); ++i) {
        const evk::Decimal number = evk::ParseDecimal(piece.text, pos);
        if (!number.found) break;
        values[i] = number.value;
        pos = number.end;
      }
    }
    const evk::TileAttributes& entry = tiles_->table[bmp];
    const std::array<std::int32_t, kTerrainFields.size()> wanted = {entry.TT1, entry.TT2, entry.TT3,
                                                                    entry.PL,  entry.E2,  entry.E3};
    std::uint8_t differ = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (values[i] && *values[i] != wanted[i]) differ |= static_cast<std::uint8_t>(1u << i);
    }
    if (differ == 0) {
      FinishTerrainRun();
      return;
    }
    TerrainRun key;
    key.bmp = bmp;
    key.differ = differ;
    for (std::size_t i = 0; i < values.size(); ++i) key.values[i] = values[i].value_or(0);
    key.wanted = wanted;
    if (run_.count > 0 &&
        (run_.bmp != key.bmp || run_.differ != key.differ || run_.values != key.values)) {
      FinishTerrainRun();
    }
    if (run_.count == 0) {
      run_ = key;
      run_.place = start;
    }
    ++run_.count;
    run_.last_line = piece.line;
    if (findings_.repair_terrain) {
      for (std::size_t i = 0; i < values.size(); ++i) {
        if ((differ & (1u << i)) == 0) continue;
        findings_.repairs.push_back({LineRepair::Kind::kSetField, Check::kTerrainTile, piece.line,
                                     static_cast<std::int64_t>(kTerrainFieldColumn[i]), wanted[i],
                                     "",
                                     Formatted("set %s to %d from the mapset.txt entry of bmp %u",
                                               std::string(kTerrainFields[i]).c_str(), wanted[i],
                                               static_cast<unsigned>(bmp))});
      }
    }
  }

  // On a line that begins with five usual fields, PL E2 E3 when they are
  // usual fields too, each followed by a space as the writer puts them; then
  // they are what the numbers after RC are taken as.
  static bool UsualTerrainAfterRc(
      std::string_view line,
      std::array<std::optional<std::int32_t>, kTerrainFields.size()>& values) {
    using evk::evk_hex_line_internal::kFieldWidth;
    using evk::evk_hex_line_internal::kUsualFields;
    constexpr std::size_t kAfterRc = evk::kEvkHexFieldsRead;
    constexpr std::size_t kMore = kTerrainFields.size() - 3;
    if (line.size() < (kAfterRc + kMore) * kFieldWidth) return false;
    const auto* const bytes = reinterpret_cast<const std::uint8_t*>(line.data());
    std::array<std::int32_t, kMore> more{};
    for (std::size_t i = 0; i < kMore; ++i) {
      const std::uint32_t text =
          evk::LoadLe32(std::span<const std::uint8_t, 4>(bytes + (kAfterRc + i) * kFieldWidth, 4));
      const evk::evk_hex_line_internal::UsualField& field =
          kUsualFields[evk::evk_hex_line_internal::Slot(text)];
      if (field.text != text) return false;
      more[i] = field.value;
    }
    for (std::size_t i = 0; i < kMore; ++i) values[3 + i] = more[i];
    return true;
  }

  void FinishTerrainRun() {
    if (run_.count == 0) return;
    // A finding that is only counted needs no message.
    if (findings_.CountedOnly(Check::kTerrainTile, run_.place)) {
      run_ = TerrainRun{};
      return;
    }
    std::string have;
    std::string want;
    for (std::size_t i = 0; i < kTerrainFields.size(); ++i) {
      if ((run_.differ & (1u << i)) == 0) continue;
      const char* sep = have.empty() ? "" : ", ";
      have += Formatted("%s%s %d", sep, std::string(kTerrainFields[i]).c_str(), run_.values[i]);
      want += Formatted("%s%s %d", sep, std::string(kTerrainFields[i]).c_str(), run_.wanted[i]);
    }
    std::string message = Formatted(
        "%s %s from the mapset.txt entry of bmp %u, which has %s: the game shows the tile's "
        "picture with other terrain",
        have.c_str(), (run_.differ & (run_.differ - 1)) != 0 ? "differ" : "differs",
        static_cast<unsigned>(run_.bmp), want.c_str());
    if (run_.count > 1) {
      message += Formatted("; the same on %" PRId64 " hex lines in a row, to line %" PRId64,
                           run_.count, run_.last_line);
    }
    findings_.Add(Check::kTerrainTile, run_.place, std::move(message));
    run_ = TerrainRun{};
  }

  [[gnu::noinline]] void CheckRoads() {
    // No road, and no bit that is no road's: nothing to find.
    if (road_bits_ == 0) return;
    // The road bits each hex lacks for the roads that come to it.
    std::vector<std::uint8_t> missing;
    if (findings_.repair_roads && !shifted_) {
      missing.assign(static_cast<std::size_t>(HexCount()), 0);
    }
    // In locals, which the calls for findings leave as they are.
    const int W = W_;
    const int H = H_;
    const MapHex* const hexes = model_.hexes.data();
    const HexSpot* const spots = spots_.get();
    const int* const hex_lines = model_.hex_lines.data();
    std::uint8_t* const lacking = missing.data();
    std::size_t hex = 0;
    for (int y = 0; y < H; ++y) {
      // Once every road finding is only counted, and no repair is wanted,
      // the rest of the map is counted.
      if (lacking == nullptr && findings_.OnlyCounted(Check::kRoadBits) &&
          findings_.OnlyCounted(Check::kRoadOffMap) &&
          findings_.OnlyCounted(Check::kRoadUnmatched)) {
        CountRoadsFrom(y);
        break;
      }
      for (int x = 0; x < W; ++x, ++hex) {
        const std::uint8_t RC = hexes[hex].RC;
        if (RC == 0) continue;
        Place at = spots[hex].PlaceAt(hex_lines[hex], x, y);
        if ((RC & kNotRoadBits) != 0 && !findings_.CountedOnly(Check::kRoadBits, at)) {
          RoadBitsFinding(at, static_cast<std::uint8_t>(RC & kNotRoadBits));
        }
        // Only the sides that have a road: most hexes have none or two.
        const bool odd = (x % 2) != 0;
        for (unsigned roads = RC & kAnyRoadBits; roads != 0; roads &= roads - 1) {
          const RoadStep& step = kRoadSteps[static_cast<std::size_t>(std::countr_zero(roads))];
          const int next_x = x + step.dx;
          const int next_y = y + (odd ? step.odd_dy : step.even_dy);
          if (static_cast<unsigned>(next_x) >= static_cast<unsigned>(W) ||
              static_cast<unsigned>(next_y) >= static_cast<unsigned>(H)) {
            if (!findings_.CountedOnly(Check::kRoadOffMap, at)) RoadOffMapFinding(at, step.side);
            continue;
          }
          const std::size_t next = static_cast<std::size_t>(next_y * W + next_x);
          if ((hexes[next].RC & step.opposite_bit) == 0) {
            // It follows from a shift that moved either hex.
            at.cause_key = std::max(at.line, std::int64_t{hex_lines[next]});
            if (!findings_.CountedOnly(Check::kRoadUnmatched, at)) {
              RoadUnmatchedFinding(at, step.side, next_x, next_y);
            }
            at.cause_key = 0;
            if (lacking != nullptr) lacking[next] |= step.opposite_bit;
          }
        }
      }
    }
    for (std::size_t k = 0; k < missing.size(); ++k) {
      if (missing[k] == 0) continue;
      const auto x = static_cast<int>(k % static_cast<std::size_t>(W_));
      const auto y = static_cast<int>(k / static_cast<std::size_t>(W_));
      const int RC = model_.hexes[k].RC | missing[k];
      findings_.repairs.push_back(
          {LineRepair::Kind::kSetField, Check::kRoadUnmatched, model_.hex_lines[k],
           static_cast<std::int64_t>(kRCField), RC, "",
           Formatted("set RC of hex (%d, %d) to %d: the roads that come to it meet", x, y, RC)});
    }
  }

  // The road findings' messages, appended without a format: every run shows
  // 20 of each kind. Apart from the loop over the hexes.
  [[gnu::noinline]] void RoadBitsFinding(const Place& at, std::uint8_t bits) {
    std::string message;
    message.reserve(kRoadMessageRoom);
    message += "RC bits 0x";
    evk::AppendHexByte(message, bits);
    message += " are no road direction: evkout writes them as they are";
    findings_.Add(Check::kRoadBits, at, std::move(message));
  }
  [[gnu::noinline]] void RoadOffMapFinding(const Place& at, Side side) {
    std::string message;
    message.reserve(kRoadMessageRoom);
    message += "road toward the ";
    message += SideName(side);
    message += " leads off the map: evkout writes it, and it ends at the map's edge";
    findings_.Add(Check::kRoadOffMap, at, std::move(message));
  }
  [[gnu::noinline]] void RoadUnmatchedFinding(const Place& at, Side side, int next_x, int next_y) {
    std::string message;
    message.reserve(kRoadMessageRoom);
    message += "road toward the ";
    message += SideName(side);
    message += " meets no road: hex (";
    evk::AppendDecimal(message, next_x);
    message += ", ";
    evk::AppendDecimal(message, next_y);
    message += ") has none toward the ";
    message += SideName(Opposite(side));
    findings_.Add(Check::kRoadUnmatched, at, std::move(message));
  }
  // Room for the longest of these messages.
  static constexpr std::size_t kRoadMessageRoom = 104;

  // The road findings of the rows from `first_row` on, counted only: a row
  // at a time, each road bit of RC as a row of bits, one per column
  // (RoadRows), met against the rows of its neighbours' opposite bits.
  [[gnu::noinline]] void CountRoadsFrom(int first_row) {
    const int W = W_;
    const int H = H_;
    const std::unique_ptr<RoadRows[]> rows = RoadRowsOf(model_.hexes, W, H);
    // The columns of the map, and the even ones among them.
    const RoadRows::Bits columns = RoadRows::Below(W);
    const RoadRows::Bits even = {columns[0] & kEvenColumns, columns[1] & kEvenColumns};
    const RoadRows::Bits odd = {columns[0] & ~kEvenColumns, columns[1] & ~kEvenColumns};
    std::int64_t bits = 0;
    for (int y = first_row; y < H; ++y) bits += rows[static_cast<std::size_t>(y)].not_road;
    std::int64_t off_map = 0;
    std::int64_t unmatched = 0;
    // A side at a time, its masks made once.
    for (const Side side : kSides) {
      const auto s = static_cast<std::size_t>(side);
      const RoadStep& step = kRoadSteps[static_cast<std::size_t>(std::countr_zero(RoadBit(side)))];
      const auto opposite = static_cast<std::size_t>(Opposite(side));
      // The columns of each parity whose neighbour on this side is within
      // the columns.
      const RoadRows::Bits within = RoadRows::Shifted(columns, step.dx);
      const RoadRows::Bits even_within = {even[0] & within[0], even[1] & within[1]};
      const RoadRows::Bits odd_within = {odd[0] & within[0], odd[1] & within[1]};
      for (int y = first_row; y < H; ++y) {
        const RoadRows::Bits& roads = rows[static_cast<std::size_t>(y)].sides[s];
        if ((roads[0] | roads[1]) == 0) continue;
        // The columns whose neighbour on this side is on the map, and of
        // those the ones whose neighbour has the road's other half.
        RoadRows::Bits on_map{};
        RoadRows::Bits met{};
        const auto meet = [&](int next_y, const RoadRows::Bits& parity) {
          if (next_y < 0 || next_y >= H) return;
          const RoadRows::Bits halves =
              RoadRows::Shifted(rows[static_cast<std::size_t>(next_y)].sides[opposite], step.dx);
          for (std::size_t k = 0; k < 2; ++k) {
            on_map[k] |= parity[k];
            met[k] |= parity[k] & halves[k];
          }
        };
        meet(y + step.even_dy, even_within);
        meet(y + step.odd_dy, odd_within);
        const std::uint64_t off_low = roads[0] & ~on_map[0];
        const std::uint64_t off_high = roads[1] & ~on_map[1];
        if ((off_low | off_high) != 0) off_map += BitCount2(off_low, off_high);
        unmatched += BitCount2(roads[0] & on_map[0] & ~met[0], roads[1] & on_map[1] & ~met[1]);
      }
    }
    findings_.CountOnly(Check::kRoadBits, bits);
    findings_.CountOnly(Check::kRoadOffMap, off_map);
    findings_.CountOnly(Check::kRoadUnmatched, unmatched);
  }

  // One row of the map's roads: by side, a bit per column (x in bit x % 64
  // of word x / 64) for the hexes whose RC has that side's road bit, and the
  // count of hexes with a bit that is no road's.
  struct RoadRows {
    using Bits = std::array<std::uint64_t, 2>;
    // Each set whole by RoadRowsOf, not before.
    std::array<Bits, kSides.size()> sides;
    std::int64_t not_road;

    // The columns below `count`.
    static Bits Below(int count) {
      const auto bits = [](int n) {
        return n >= 64 ? ~std::uint64_t{0} : n <= 0 ? 0 : (std::uint64_t{1} << n) - 1;
      };
      return {bits(count), bits(count - 64)};
    }
    // `bits` with column x + dx at column x (dx is -1, 0 or 1); what comes
    // from beyond the columns is 0.
    static Bits Shifted(const Bits& bits, int dx) {
      if (dx > 0) return {(bits[0] >> 1) | (bits[1] << 63), bits[1] >> 1};
      if (dx < 0) return {bits[0] << 1, (bits[1] << 1) | (bits[0] >> 63)};
      return bits;
    }
  };
  static constexpr std::uint64_t kEvenColumns = 0x5555555555555555u;

  // The road rows of a W x H map, eight hexes at a time: their RC bytes
  // side by side in a word, and each bit gathered from the eight bytes by one
  // multiplication (bit 8i goes to bit 56 + i, and no two products meet).
  static std::unique_ptr<RoadRows[]> RoadRowsOf(const std::vector<MapHex>& hexes, int W, int H) {
    static_assert(evk::kMaxSide <= 128, "a row of bits holds at most 128 columns");
    constexpr std::uint64_t kLowBits = 0x0101010101010101u;
    constexpr std::uint64_t kGather = 0x0102040810204080u;
    std::unique_ptr<RoadRows[]> rows(new RoadRows[static_cast<std::size_t>(H)]);
    const MapHex* hex = hexes.data();
    for (int y = 0; y < H; ++y) {
      RoadRows& row = rows[static_cast<std::size_t>(y)];
      row.not_road = 0;
      // A word of columns at a time (both, the second empty for a map at
      // most 64 wide), its sides' bits gathered in locals.
      for (int x64 = 0; x64 < 128; x64 += 64) {
        std::array<std::uint64_t, kSides.size()> sides{};
        for (int x0 = x64; x0 < std::min(W, x64 + 64); x0 += 8) {
          const int count = std::min(8, W - x0);
          std::uint64_t word = 0;
          if (count == 8) {
            // Eight loads in a row, without a loop's steps.
            for (int k = 0; k < 8; ++k) word |= std::uint64_t{hex[k].RC} << (8 * k);
          } else {
            for (int k = 0; k < count; ++k) word |= std::uint64_t{hex[k].RC} << (8 * k);
          }
          hex += count;
          // A 0 or 1 in each byte, summed into the top byte.
          row.not_road += static_cast<std::int64_t>(
              ((((word >> 2) | (word >> 6)) & kLowBits) * kLowBits) >> 56);
          const int shift = x0 - x64;
          for (const Side side : kSides) {
            const int bit = std::countr_zero(RoadBit(side));
            const std::uint64_t gathered = (((word >> bit) & kLowBits) * kGather) >> 56;
            sides[static_cast<std::size_t>(side)] |= gathered << shift;
          }
        }
        for (const Side side : kSides) {
          const auto s = static_cast<std::size_t>(side);
          row.sides[s][static_cast<std::size_t>(x64 / 64)] = sides[s];
        }
      }
    }
    return rows;
  }

  Findings& findings_;
  MapModel& model_;
  const TileTerrain* tiles_;
  Phase phase_ = Phase::kWidth;
  std::int32_t W_ = 0;
  std::int32_t H_ = 0;
  int shown_W_ = 0;  // the size the comments show, when they show one
  int shown_H_ = 0;
  Place width_place_;
  Place height_place_;
  std::int64_t index_ = 0;            // the count of hex lines read
  std::int64_t hex_count_ = 0;        // W x H once the size is known
  std::unique_ptr<HexSpot[]> spots_;  // of the hexes read, index_ of them
  Layout layout_;
  std::int64_t long_line_noted_ = 0;
  std::int64_t lines_after_ = 0;
  Place first_after_;
  std::int64_t last_line_ = 0;
  struct TerrainRun {
    std::uint16_t bmp = 0;
    std::uint8_t differ = 0;  // a bit per field of kTerrainFields
    std::array<std::int32_t, 6> values{};
    std::array<std::int32_t, 6> wanted{};
    Place place;
    std::int64_t count = 0;
    std::int64_t last_line = 0;
  };
  TerrainRun run_;
  bool shifted_ = false;
  std::uint8_t road_bits_ =
      0;  // the bits of RC set in any hex  // a shift or a size cause was found: no road repairs
};

}  // namespace

void CheckEvkMapText(evk::ByteSource& source, std::int64_t size, Findings& findings,
                     MapModel& model, const TileTerrain* tiles) {
  ByteScanner scanner(source, size, findings);
  evk::DataLineReader reader(scanner, scanner);
  EvkMapCheck check(findings, model, tiles);

  // The pieces follow each other without gaps, so each starts where the one
  // before it ended; a piece that ends in its line feed ends its line.
  std::int64_t line = 1;
  std::int64_t line_start = 0;
  std::int64_t start = 0;
  const auto take = [&](std::string_view text, std::int64_t end) {
    check.Take({text, line, start - line_start + 1});
    if (text.back() == '\n') {
      ++line;
      line_start = end;
    }
    start = end;
  };
  for (;;) {
    // The run of printable hex lines that most of a map is, then one piece
    // the general way.
    // The scanner is told of them at the end of the run: each ends its line.
    const std::int64_t run_line = line;
    const std::int64_t run_start = start;
    reader.TakePrintableLines(SIZE_MAX, [&](std::string_view text) {
      const std::int64_t end = start + static_cast<std::int64_t>(text.size()) + 1;
      // Each ends in its line feed.
      if (start == line_start && check.TakeUsualHexLine(text, line)) {
        ++line;
        line_start = end;
        start = end;
        return;
      }
      take(text, end);
    });
    scanner.PrintableLines(line - run_line, start - run_start);
    // A comment or size line between them, mostly, the quick way too.
    if (const std::string_view text = reader.TakeShortPrintableLine(); !text.empty()) {
      scanner.PrintableLines(1, static_cast<std::int64_t>(text.size()) + 1);
      const std::int64_t end = start + static_cast<std::int64_t>(text.size()) + 1;
      // It ends in its line feed.
      if (start == line_start && check.TakeComment(text, line)) {
        ++line;
        line_start = end;
        start = end;
        continue;
      }
      take(text, end);
      continue;
    }
    check.BeforeRead();
    const std::optional<std::string_view> text = reader.NextStored();
    if (!text) break;
    take(*text, scanner.given() - static_cast<std::int64_t>(reader.unused()));
  }
  scanner.Finish();
  check.Finish();
  check.PlaceOnHexes();
}

void CheckEvkMapFile(const std::string& name, std::int64_t size, Findings& findings,
                     MapModel& model, const TileTerrain* tiles) {
  evk::InputFile file(name);
  if (!file.is_open()) {
    findings.Add(Check::kFileAccess, {}, "cannot be opened for reading: evkout refuses it too");
    return;
  }
  CheckEvkMapText(file, size, findings, model, tiles);
  if (file.failed()) {
    findings.Add(Check::kFileAccess, {}, "a read failed before the end of the file");
  }
}

}  // namespace evkmap
