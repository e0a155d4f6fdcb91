// The checks of an EVK map file. The file is read once, through the data line
// reader that evkout uses; on the way its bytes are looked at for what the
// reader passes over silently (byte 26, control bytes, line ends).
// This file reads the file and looks at its bytes; the checks of the lines
// read are in the files beside it, by family: evk_map_size_checks.cc,
// evk_map_line_checks.cc, evk_map_value_checks.cc, evk_map_terrain_checks.cc
// and evk_map_road_checks.cc.
#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "evkmap/check/evk_map_checks_internal.h"
#include "evkmap/check/findings.h"
#include "formats/byte_scan.h"
#include "formats/byte_stream.h"
#include "formats/data_line_reader.h"
#include "formats/dos_file.h"
#include "formats/evk_map_file.h"
#include "formats/text_format.h"

namespace evkmap {
namespace {

using evk::Formatted;

constexpr std::uint8_t kLineFeed = '\n';
constexpr std::uint8_t kCarriageReturn = '\r';
constexpr std::uint8_t kTab = '\t';
constexpr std::uint8_t kDelete = 127;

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

  // Whether a byte 26 ends the text before the end of the file.
  [[nodiscard]] bool cut() const { return bytes_after_ > 0; }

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

  // The notes that need the whole file. `short_of` tells how far the hex
  // lines read fall short of the map, as the lines' checks found.
  void Finish(const evk_map_checks_internal::EvkMapCheck::Shortfall& short_of) {
    if (!mark_decided_) DecideMark();
    if (bytes_after_ > 0) EndOfTextFinding(short_of);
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
        end_of_text_ = OneByte(here);
        bytes_after_ = size_ - offset - 1;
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

  // A byte 26 before the end of the file: before the last hex line, it is
  // the cause of what the size and the count of the hex lines then show.
  [[gnu::noinline]] void EndOfTextFinding(
      const evk_map_checks_internal::EvkMapCheck::Shortfall& short_of) {
    if (!short_of.unfinished) {
      findings_.AddFormatted(Check::kEndOfText, end_of_text_,
                             "byte 26 (Ctrl-Z) ends the text here: evkout reads none of the "
                             "%" PRId64 " bytes after it",
                             bytes_after_);
      return;
    }
    constexpr std::uint64_t kFollow = CheckBit(Check::kMapSize) | CheckBit(Check::kSizeLine) |
                                      CheckBit(Check::kHexCount) | CheckBit(Check::kLineShift) |
                                      CheckBit(Check::kRoadUnmatched) |
                                      CheckBit(Check::kRoadOffMap);
    const std::string read = short_of.wanted > 0
                                 ? Formatted("after %" PRId64 " of the %" PRId64 " hex lines",
                                             short_of.read, short_of.wanted)
                                 : std::string("before the size lines");
    findings_.AddCause(
        Check::kEndOfText, end_of_text_,
        Formatted("byte 26 (Ctrl-Z) ends the text here, %s: evkout stops reading "
                  "here, reads none of the %" PRId64 " bytes after it and refuses the map",
                  read.c_str(), bytes_after_),
        kFollow, 0);
  }

  // A UTF-8 or UTF-16 byte order mark at the start is the cause of what the
  // size lines then hold; UTF-16 text is no text for evkout at all.
  // Apart from the loop over the lines, which Finish is inlined into.
  [[gnu::noinline]] void DecideMark() {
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
  Place end_of_text_;  // the byte 26 that ends the text before the end
  std::int64_t bytes_after_ = 0;
  std::int64_t taken_ = 0;  // the bytes the reader took
  std::array<std::uint8_t, 3> prefix_{};
  std::size_t prefix_size_ = 0;
  bool mark_decided_ = false;
};

}  // namespace

namespace evk_map_checks_internal {

[[gnu::noinline]] void EvkMapCheck::Take(const Piece& piece) {
  if (piece.column > 1 && piece.line != long_line_noted_) {
    long_line_noted_ = piece.line;
    LongLineFinding(piece);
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
        UsualHexLine(piece.text, piece.line, slots);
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

template <bool kTiles>
std::size_t EvkMapCheck::TakeUsual(const evk::DataLineReader::PrintableLines& run, std::size_t k,
                                   std::int64_t line) {
  if (phase_ != Phase::kHexes) return k;
  // As many lines as the layout keeps and the map has hexes: the rest, if
  // any, the general way.
  Layout::WholeLines lines = layout_.Lines();
  const std::size_t first = k;
  const std::size_t count =
      first +
      std::min({run.count - first, Layout::kMaxLines - std::min(lines.kept, Layout::kMaxLines),
                static_cast<std::size_t>(hex_count_ - index_)});
  const std::size_t taken = run.taken;
  const std::size_t length = run.length;
  const char* const at_first = run.first + first * taken;
  // Whether the line before the first is the same text, as Layout::WholeLine
  // tells; the lines after it are as long as the one before them.
  const bool first_as_before =
      lines.previous.size() == length && Layout::SameText({at_first, length}, lines.previous);
  const std::int64_t index_first = index_;
  const auto index_of = [&](std::size_t j) {
    return index_first + static_cast<std::int64_t>(j - first);
  };
  MapHex* hex = model_.hexes.data() + index_first;
  HexSpot* spot = spots_.get() + index_first;
  int* hex_line = model_.hex_lines.data() + index_first;
  Layout::DataLine* kept = lines.lines + lines.kept;
  std::uint8_t road_bits = road_bits_;
  // With mapset.txt and the terrain fields on every line, they are looked
  // at first: a line as written for its tile's entry has the entry's usual
  // fields in TT1 TT2 TT3, and only bmp and RC are left to look up.
  const bool terrain_first = kTiles && length >= kTerrainEnd;
  // The lines that are not as written take their difference from the
  // entry the quick way of UsualLineDiffers, here; with fix's repairs
  // wanted, by UsualLineDiffers itself. While the check only counts the
  // findings of terrain-tile (Findings::OnlyCounted), which stays so once it
  // is, the runs that end here are counted here, and counted there at the
  // end.
  const bool quick_runs = terrain_first && !findings_.repair_terrain;
  bool only_counted = quick_runs && findings_.OnlyCounted(Check::kTerrainTile);
  std::int64_t counted = 0;
  // EndTerrainRun, run_ not empty.
  const auto end_run = [&] {
    if (only_counted) {
      ++counted;
      run_.count = 0;
      return;
    }
    EndTerrainRun();
    only_counted = findings_.OnlyCounted(Check::kTerrainTile);
  };
  const char* at = at_first;
  for (; k < count; ++k, ++line, at += taken) {
    const std::string_view text(at, length);
    std::int32_t bmp_value = 0;
    std::int32_t TT1_value = 0;
    std::int32_t RC_value = 0;
    std::uint8_t rc_start = 0;
    bool as_written = false;
    if (terrain_first) {
      using evk::evk_hex_line_internal::UsualField;
      const UsualField& bmp_field = UsualFieldOf(text, kBmpField);
      const UsualField& rc_field = UsualFieldOf(text, kRCField);
      if (bmp_field.text != FieldWordOf(text, kBmpField) ||
          rc_field.text != FieldWordOf(text, kRCField)) {
        break;
      }
      bmp_value = bmp_field.value;
      RC_value = rc_field.value;
      rc_start = rc_field.start;
      const std::uint16_t tile = evk::LowWord(bmp_value);
      as_written = tile < evk::kTileAttributeEntries && AsWritten(tile, TerrainTexts::Of(at));
      if (as_written) {
        TT1_value = tiles_->table[tile].TT1;
      } else {
        const UsualField& tt1 = UsualFieldOf(text, kTT1Field);
        if (tt1.text != FieldWordOf(text, kTT1Field) || !Usual(FieldWordOf(text, kTT1Field + 1)) ||
            !Usual(FieldWordOf(text, kTT1Field + 2))) {
          break;
        }
        TT1_value = tt1.value;
      }
    } else {
      evk::evk_hex_line_internal::UsualSlots slots;
      if (!evk::evk_hex_line_internal::TakeUsualFields(text, slots)) break;
      bmp_value = slots[kBmpField]->value;
      TT1_value = slots[kTT1Field]->value;
      RC_value = slots[kRCField]->value;
      rc_start = slots[kRCField]->start;
    }
    // Layout::WholeLine.
    *kept++ = {line,
               (at == at_first ? first_as_before : Layout::SameText(text, {at - taken, length}))
                   ? Layout::Kind::kSameAsBefore
                   : Layout::Kind::kPlain};
    // UsualHexLine, with the loop's values.
    const std::uint16_t bmp = evk::LowWord(bmp_value);
    const std::uint16_t TT1 = evk::LowWord(TT1_value);
    const std::uint16_t RC = evk::LowWord(RC_value);
    if ((bmp < kLowestBmp || bmp > kHighestBmp) && !findings_.CountedOnlyAt(Check::kBmpRange, [&] {
          return UsualFieldPlace(text, line, kBmpField, index_of(k));
        })) {
      UsualRangeFinding(Check::kBmpRange, text, line, kBmpField, bmp, index_of(k));
    }
    if (TT1 > kHighestTT1 && !findings_.CountedOnlyAt(Check::kTt1Range, [&] {
          return UsualFieldPlace(text, line, kTT1Field, index_of(k));
        })) {
      UsualRangeFinding(Check::kTt1Range, text, line, kTT1Field, TT1, index_of(k));
    }
    if (RC > kHighestRC && !findings_.CountedOnlyAt(Check::kRcRange, [&] {
          return UsualFieldPlace(text, line, kRCField, index_of(k));
        })) {
      UsualRangeFinding(Check::kRcRange, text, line, kRCField, RC, index_of(k));
    }
    // KeepHex.
    hex->bmp = bmp;
    hex->tile = evk::TileFromBmp(bmp);
    hex->TT1 = TT1_value;
    hex->terrain = evk::stm_terrain_table[evk::TerrainKind(TT1)];
    hex->RC = evk::LowByte(RC);
    road_bits |= evk::LowByte(RC);
    ++hex;
    *spot++ = UsualSpot(rc_start);
    *hex_line++ = static_cast<int>(line);
    if constexpr (kTiles) {
      if (as_written) {
        if (run_.count != 0) end_run();
      } else if (!quick_runs) {
        if (terrain_first) {
          UsualLineDiffers(text, line, bmp, index_of(k), TerrainTexts::Of(at));
        } else {
          UsualLineTerrain(text, line, bmp, index_of(k));
        }
      } else if (bmp >= evk::kTileAttributeEntries || !tiles_->set[bmp]) {
        if (run_.count != 0) end_run();
      } else if (const TerrainTexts texts = TerrainTexts::Of(at);
                 !Usual(static_cast<std::uint32_t>(texts.pl_e2)) ||
                 !Usual(static_cast<std::uint32_t>(texts.pl_e2 >> 32)) || !Usual(texts.e3)) {
        index_ = index_of(k);
        UsualTerrainOfTile(text, line);
        only_counted = findings_.OnlyCounted(Check::kTerrainTile);
      } else {
        // As UsualLineDiffers.
        ++terrain_compared_;
        if (terrain_differ_++ == 0) FirstDiffer(line, index_of(k));
        if (run_.count > 0) {
          if (run_.usual ? run_.bmp == bmp && run_.texts == texts : UsualGoesOn(bmp, texts)) {
            ++run_.count;
            run_.last_line = line;
            continue;
          }
          end_run();
        }
        run_.bmp = bmp;
        run_.whole = true;
        run_.usual = true;
        run_.texts = texts;
        run_.line = line;
        run_.column = 1;
        run_.index = index_of(k);
        run_.count = 1;
        run_.last_line = line;
      }
    }
  }
  if (counted > 0) findings_.CountOnly(Check::kTerrainTile, counted);
  const std::size_t done = k - first;
  if (done > 0) {
    last_line_ = line - 1;
    lines.taken = done;
    lines.kept += done;
    lines.previous = {at - taken, length};
    layout_.Lines(lines);
    index_ = index_first + static_cast<std::int64_t>(done);
    if (index_ == hex_count_) phase_ = Phase::kAfter;
    road_bits_ = road_bits;
  }
  return k;
}

template std::size_t EvkMapCheck::TakeUsual<true>(const evk::DataLineReader::PrintableLines&,
                                                  std::size_t, std::int64_t);
template std::size_t EvkMapCheck::TakeUsual<false>(const evk::DataLineReader::PrintableLines&,
                                                   std::size_t, std::int64_t);

// The hex of each finding on a hex line that names none.
void EvkMapCheck::PlaceOnHexes() {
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

}  // namespace evk_map_checks_internal

void CheckEvkMapText(evk::ByteSource& source, std::int64_t size, Findings& findings,
                     MapModel& model, const TileTerrain* tiles) {
  ByteScanner scanner(source, size, findings);
  evk::DataLineReader reader(scanner, scanner);
  evk_map_checks_internal::EvkMapCheck check(findings, model, tiles);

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
    // The lines of a run take as many bytes each and end in their line
    // feeds: where each starts follows from the count of those before it,
    // worked out only for a line that goes the general way.
    const std::int64_t run_line = line;
    const std::int64_t run_start = start;
    if (const evk::DataLineReader::PrintableLines run = reader.TakePrintableLines(SIZE_MAX);
        run.count > 0) {
      const auto stride = static_cast<std::int64_t>(run.taken);
      // The lines of the run that are no usual hex line, or not the whole of
      // their line (the first, after the first part of a long line), go the
      // general way.
      const auto take_other = [&](std::size_t k) {
        line = run_line + static_cast<std::int64_t>(k);
        start = run_start + static_cast<std::int64_t>(k) * stride;
        if (k > 0) line_start = start;
        take(run[k], start + stride);
      };
      std::size_t k = 0;
      if (start != line_start) take_other(k++);
      while (k < run.count) {
        k = check.TakeUsualLines(run, k, run_line + static_cast<std::int64_t>(k));
        if (k < run.count) take_other(k++);
      }
      line = run_line + static_cast<std::int64_t>(run.count);
      start = run_start + static_cast<std::int64_t>(run.count) * stride;
      line_start = start;
    }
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
  scanner.Finish(check.ShortOf());
  if (scanner.cut()) check.TextCut();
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
