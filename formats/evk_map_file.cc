#include "formats/evk_map_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "formats/byte_order.h"
#include "formats/decimal.h"

namespace evk {
namespace {

// The widest value: "-2147483648".
constexpr std::size_t kMaxNumberWidth = 11;

// The number of decimal digits of `magnitude`.
constexpr std::size_t DigitCount(std::uint32_t magnitude) {
  std::size_t count = 1;
  for (; magnitude >= 10u; magnitude /= 10u) ++count;
  return count;
}

// Writes `value` at `out`, right-aligned in `width` characters and in full
// when wider, and returns the end: width 3 is the "%3d" rule, width 1 plain
// "%d". The writer builds its text in place rather than through std::string
// or printf, which would cost several times as much per number.
constexpr char* PutNumber(char* out, std::int32_t value, std::size_t width) {
  std::uint32_t magnitude =
      value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  const std::size_t count = DigitCount(magnitude) + (value < 0 ? 1u : 0u);
  char* const end = out + std::max(count, width);
  char* next = end;  // filled from the right
  do {
    *--next = static_cast<char>('0' + magnitude % 10u);
    magnitude /= 10u;
  } while (magnitude != 0);
  if (value < 0) *--next = '-';
  while (next != out) *--next = ' ';
  return end;
}

// The values that "%3d" writes in exactly three characters, which nearly
// every value of a hex line is: their texts are looked up, not worked out.
constexpr std::int32_t kMinThreeCharacters = -99;
constexpr std::int32_t kMaxThreeCharacters = 999;
constexpr auto kThreeCharacterTexts = [] {
  std::array<std::array<char, 3>, kMaxThreeCharacters - kMinThreeCharacters + 1> texts{};
  for (std::int32_t value = kMinThreeCharacters; value <= kMaxThreeCharacters; ++value) {
    PutNumber(texts[static_cast<std::size_t>(value - kMinThreeCharacters)].data(), value, 3);
  }
  return texts;
}();

// The "%3d" rule, as PutNumber(out, value, 3).
char* PutNumber3(char* out, std::int32_t value) {
  if (value < kMinThreeCharacters || value > kMaxThreeCharacters) return PutNumber(out, value, 3);
  const auto& text = kThreeCharacterTexts[static_cast<std::size_t>(value - kMinThreeCharacters)];
  return std::copy(text.begin(), text.end(), out);
}

// Collects the text in a fixed buffer and hands it to the sink whenever the
// next piece might not fit.
class TextBuffer {
 public:
  explicit TextBuffer(ByteSink& sink) : sink_(sink) {}

  // Where the next `size` characters (at most kSize) go; Commit keeps them.
  char* Reserve(std::size_t size) {
    if (buffer_.size() - used_ < size) Flush();
    return buffer_.data() + used_;
  }
  // Keeps what was written from Reserve's pointer up to `end`.
  void Commit(const char* end) { used_ = static_cast<std::size_t>(end - buffer_.data()); }

  void Append(std::string_view text) {
    Commit(std::copy(text.begin(), text.end(), Reserve(text.size())));
  }
  void AppendLine(std::string_view text) {
    Append(text);
    Append(kEvkLineEnd);
  }
  // `prefix`, then `value` in plain decimal, then the line end.
  void AppendNumberLine(std::string_view prefix, std::int32_t value) {
    Append(prefix);
    Commit(PutNumber(Reserve(kMaxNumberWidth), value, 1));
    Append(kEvkLineEnd);
  }

  void Flush() {
    sink_.Write(std::string_view(buffer_.data(), used_));
    used_ = 0;
  }

  // Text is handed to the sink in pieces of at most this size.
  static constexpr std::size_t kSize = 16384;

 private:
  ByteSink& sink_;
  std::array<char, kSize> buffer_;
  std::size_t used_ = 0;
};

// The 24 trailing zeros and the line end are the same on every hex line.
constexpr auto kHexLineTail = [] {
  std::array<char, (3 + 1) * kEvkTrailingZeros + kEvkLineEnd.size()> tail{};
  char* end = tail.data();
  for (int i = 0; i < kEvkTrailingZeros; ++i) {
    end = PutNumber(end, 0, 3);
    *end++ = ' ';
  }
  std::copy(kEvkLineEnd.begin(), kEvkLineEnd.end(), end);
  return tail;
}();

// Eight numbers, each with one space before or after it, then the tail.
constexpr std::size_t kMaxHexLine = 8 * (kMaxNumberWidth + 1) + kHexLineTail.size();
// The same when every number has three characters; RC is the fifth.
constexpr std::size_t kRcOffset = 4 * (3 + 1);
constexpr std::size_t kFixedHexLine = kRcOffset + 3 + 3 * (1 + 3) + kHexLineTail.size();

constexpr bool FitsThreeCharacters(std::int32_t value) {
  return value >= kMinThreeCharacters && value <= kMaxThreeCharacters;
}

// Any hex line, number by number; sets `rc_at` to where its RC went.
char* PutHexLine(char* end, std::int32_t bmp, const TileAttributes& slots, std::uint8_t RC,
                 char** rc_at = nullptr) {
  for (const std::int32_t value :
       {bmp, std::int32_t{slots.TT1}, std::int32_t{slots.TT2}, std::int32_t{slots.TT3}}) {
    end = PutNumber3(end, value);
    *end++ = ' ';
  }
  if (rc_at != nullptr) *rc_at = end;
  end = PutNumber3(end, RC);
  for (const std::int32_t value :
       {std::int32_t{slots.PL}, std::int32_t{slots.E2}, std::int32_t{slots.E3}}) {
    *end++ = ' ';
    end = PutNumber3(end, value);
  }
  return std::copy(kHexLineTail.begin(), kHexLineTail.end(), end);
}

// Lines are copied in chunks of a size that compilers copy without a call;
// a line's copy may run up to a chunk past its end, into room reserved.
constexpr std::size_t kChunk = 16;
constexpr std::size_t RoundedToChunks(std::size_t size) {
  return (size + kChunk - 1) / kChunk * kChunk;
}

// The hex lines of one tile differ only in their RC, so each tile's line is
// worked out once, with RC 0, whatever the width of its values. Nearly every
// tile has every value in three characters: its line has the fixed size.
struct TileText {
  const char* line = nullptr;
  std::size_t size = 0;       // of `line`
  std::size_t rc_offset = 0;  // where the RC's three characters go
};

// Writes the line of a tile at `start` and describes it.
TileText SetText(char* start, std::int32_t bmp, const TileAttributes& slots) {
  char* rc_at = start;
  const char* const end = PutHexLine(start, bmp, slots, 0, &rc_at);
  return {start, static_cast<std::size_t>(end - start), static_cast<std::size_t>(rc_at - start)};
}

// An RC byte's three characters and the space after it, which every hex
// line has there.
constexpr auto kRcTexts = [] {
  std::array<std::array<char, 4>, 256> texts{};
  for (std::int32_t value = 0; value < 256; ++value) {
    PutNumber(texts[static_cast<std::size_t>(value)].data(), value, 3);
    texts[static_cast<std::size_t>(value)][3] = ' ';
  }
  return texts;
}();

// A tile's line with its RC put in; returns the end.
char* PutTileLine(char* out, const TileText& text, std::uint8_t RC) {
  if (text.size == kFixedHexLine) {
    constexpr std::size_t kWhole = kFixedHexLine / kChunk * kChunk;
    for (std::size_t i = 0; i < kWhole; i += kChunk) {
      std::memcpy(out + i, text.line + i, kChunk);
    }
    std::memcpy(out + kWhole, text.line + kWhole, kFixedHexLine - kWhole);
  } else {
    for (std::size_t i = 0; i < text.size; i += kChunk) {
      std::memcpy(out + i, text.line + i, kChunk);
    }
  }
  std::memcpy(out + text.rc_offset, kRcTexts[RC].data(), kRcTexts[RC].size());
  return out + text.size;
}

// The three characters of a value that has three, in place.
void PutThree(char* out, std::int32_t value) {
  const auto& text = kThreeCharacterTexts[static_cast<std::size_t>(value - kMinThreeCharacters)];
  std::copy(text.begin(), text.end(), out);
}

// The ";Row y" and ";x=x" lines of the first hundred rows and columns, with
// their line ends, worked out once.
struct MarkText {
  std::size_t size = 0;
  std::array<char, 16> text{};
};
constexpr std::size_t kMarkedValues = 100;
constexpr auto MarkTexts(std::string_view prefix) {
  std::array<MarkText, kMarkedValues> marks{};
  for (std::size_t value = 0; value < kMarkedValues; ++value) {
    MarkText& mark = marks[value];
    char* end = std::copy(prefix.begin(), prefix.end(), mark.text.data());
    end = PutNumber(end, static_cast<std::int32_t>(value), 1);
    end = std::copy(kEvkLineEnd.begin(), kEvkLineEnd.end(), end);
    mark.size = static_cast<std::size_t>(end - mark.text.data());
  }
  return marks;
}
constexpr auto kRowMarks = MarkTexts(kEvkRowPrefix);
constexpr auto kColumnMarks = MarkTexts(kEvkColumnPrefix);

void AppendMark(TextBuffer& out, const std::array<MarkText, kMarkedValues>& marks,
                std::string_view prefix, int value) {
  if (value >= static_cast<int>(kMarkedValues)) {
    out.AppendNumberLine(prefix, value);
    return;
  }
  const MarkText& mark = marks[static_cast<std::size_t>(value)];
  char* const at = out.Reserve(mark.text.size());
  std::memcpy(at, mark.text.data(), mark.text.size());
  out.Commit(at + mark.size);
}

void AppendHexLines(TextBuffer& out, int W, int H, const EvkMapHexes& hexes) {
  const std::size_t tiles = std::min(hexes.tiles.size(), kTileAttributeEntries);
  // The tiles' lines one after another, so that no more memory is touched
  // than they take; a copy may read a chunk past the last.
  std::array<char, kTileAttributeEntries * kMaxHexLine + kChunk> lines;  // not cleared
  std::array<TileText, kTileAttributeEntries> texts;  // the first `tiles` are set and read
  char* next = lines.data();
  for (std::size_t tile = 0; tile < tiles; ++tile) {
    texts[tile] = SetText(next, static_cast<std::int32_t>(tile), hexes.tiles[tile]);
    next += texts[tile].size;
  }
  // The line of a tile without a table entry, its bmp put in for each hex
  // whose bmp has three characters.
  std::array<char, RoundedToChunks(kFixedHexLine)> no_entry_line;  // not cleared
  const TileText no_entry = SetText(no_entry_line.data(), 0, TileAttributes{});

  const std::uint8_t* tile_bytes = hexes.tile_block.data();
  const std::uint8_t* rc = hexes.RC.data();
  for (int y = 0; y < H; ++y) {
    AppendMark(out, kRowMarks, kEvkRowPrefix, y);
    for (int x0 = 0; x0 < W; x0 += kEvkColumnMarkEvery) {
      AppendMark(out, kColumnMarks, kEvkColumnPrefix, x0);
      const int count = std::min(W - x0, kEvkColumnMarkEvery);
      char* end = out.Reserve(static_cast<std::size_t>(count) * kMaxHexLine + kChunk);
      for (int i = 0; i < count; ++i, tile_bytes += 2, ++rc) {
        // 65535 wraps to bmp 0, and 32767 to -32768.
        const auto tile = static_cast<std::uint16_t>(
            LoadLe16(std::span<const std::uint8_t, 2>(tile_bytes, 2)) + 1u);
        if (tile < tiles) {
          end = PutTileLine(end, texts[tile], *rc);
          continue;
        }
        const std::int16_t bmp = AsSigned16(tile);
        if (FitsThreeCharacters(bmp)) {
          PutThree(no_entry_line.data(), bmp);
          end = PutTileLine(end, no_entry, *rc);
        } else {
          end = PutHexLine(end, bmp, TileAttributes{}, *rc);
        }
      }
      out.Commit(end);
    }
  }
}

}  // namespace

void WriteEvkMapFile(ByteSink& sink, int nn, int W, int H, const EvkMapHexes& hexes) {
  TextBuffer text(sink);
  char two_digits[16];
  std::snprintf(two_digits, sizeof two_digits, "%02d", nn);

  text.AppendLine(kEvkTitleLine);
  text.Append(kEvkSourceLinePrefix);
  text.Append(two_digits);
  text.AppendLine(kEvkSourceLineSuffix);
  text.AppendLine(kEvkWidthLine);
  text.AppendNumberLine("", W);
  text.AppendLine(kEvkHeightLine);
  text.AppendNumberLine("", H);
  text.AppendLine(kEvkColumnsLine);
  AppendHexLines(text, W, H, hexes);
  text.Flush();
}

std::int32_t ReadEvkSizeLine(DataLineReader& reader) {
  const std::optional<std::string_view> line = reader.Next();
  return line ? ParseEvkSizeLine(*line) : 0;
}

std::int32_t ParseEvkSizeLine(std::string_view line) { return ParseDecimal(line).value; }

EvkHexValues ParseEvkHexLineByRules(std::string_view line) {
  std::array<std::int32_t, 5> fields{};  // bmp TT1 TT2 TT3 RC
  std::size_t pos = 0;
  for (std::int32_t& field : fields) {
    const Decimal number = ParseDecimal(line, pos);
    if (!number.found) break;
    field = number.value;
    pos = number.end;
  }
  return {LowWord(fields[0]), LowWord(fields[1]), LowWord(fields[4])};
}

namespace evk_hex_line_internal {

static_assert(kLowestUsual == kMinThreeCharacters && kHighestUsual == kMaxThreeCharacters);

// The text of the usual field of `value`, as one word.
constexpr std::uint32_t UsualTextOf(std::int32_t value) {
  const auto& digits = kThreeCharacterTexts[static_cast<std::size_t>(value - kMinThreeCharacters)];
  const std::array<std::uint8_t, kFieldWidth> field = {
      static_cast<std::uint8_t>(digits[0]), static_cast<std::uint8_t>(digits[1]),
      static_cast<std::uint8_t>(digits[2]), static_cast<std::uint8_t>(' ')};
  return LoadLe32(field);
}

// Fails to compile when two usual fields would share a slot.
constexpr std::array<UsualField, std::size_t{1} << kSlotBits> BuildUsualFields() {
  std::array<UsualField, std::size_t{1} << kSlotBits> slots{};
  std::array<bool, slots.size()> used{};
  const auto text_of = UsualTextOf;
  for (std::int32_t value = kMinThreeCharacters; value <= kMaxThreeCharacters; ++value) {
    const std::uint32_t text = text_of(value);
    const std::size_t slot = Slot(text);
    if (used[slot]) throw "two usual fields share a slot";
    used[slot] = true;
    const auto& digits =
        kThreeCharacterTexts[static_cast<std::size_t>(value - kMinThreeCharacters)];
    std::uint8_t start = 0;
    while (digits[start] == ' ') ++start;
    slots[slot] = {text, static_cast<std::int16_t>(value), start};
  }
  // An unused slot holds a text whose slot is another, so no field matches it.
  const std::uint32_t zero = text_of(0);
  for (std::size_t slot = 0; slot < slots.size(); ++slot) {
    if (!used[slot]) slots[slot] = {zero, 0, 0};
  }
  return slots;
}

constexpr std::array<UsualField, std::size_t{1} << kSlotBits> kUsualFields = BuildUsualFields();

constexpr std::array<std::uint32_t, kHighestUsual - kLowestUsual + 1> kUsualFieldTexts = [] {
  std::array<std::uint32_t, kHighestUsual - kLowestUsual + 1> texts{};
  for (std::int32_t value = kLowestUsual; value <= kHighestUsual; ++value) {
    texts[static_cast<std::size_t>(value - kLowestUsual)] = UsualTextOf(value);
  }
  return texts;
}();

}  // namespace evk_hex_line_internal

EvkHexFields ReadEvkHexFieldsByRules(std::string_view line) {
  EvkHexFields fields;
  std::size_t pos = 0;
  for (; fields.taken < kEvkHexFieldsRead; ++fields.taken) {
    std::size_t start = pos;
    while (start < line.size() && decimal_internal::IsWhiteSpace(line[start])) ++start;
    const Decimal number = ParseDecimal(line, start);
    if (!number.found) {
      if (start < line.size()) fields.stopped_at = start;
      break;
    }
    const auto index = static_cast<std::size_t>(fields.taken);
    fields.values[index] = number.value;
    fields.starts[index] = start;
    pos = number.end;
  }
  return fields;
}

}  // namespace evk
