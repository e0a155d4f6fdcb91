// What the files of the checks of an EVK map file share: the reader of its
// lines, EvkMapCheck, whose checks each family's file holds, and what the
// loop over the lines takes inline: the usual hex line and the comments
// among the hex lines.
#ifndef EVKMAP_CHECK_EVK_MAP_CHECKS_INTERNAL_H_
#define EVKMAP_CHECK_EVK_MAP_CHECKS_INTERNAL_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "evkmap/check/findings.h"
#include "formats/byte_scan.h"
#include "formats/data_line_reader.h"
#include "formats/decimal.h"
#include "formats/evk_map_file.h"
#include "formats/evk_map_grid.h"
#include "formats/terrain_tables.h"

namespace evkmap::evk_map_checks_internal {

constexpr std::int32_t kLowestBmp = RangeOf(HexField::kBmp).lowest;
constexpr std::int32_t kHighestBmp = RangeOf(HexField::kBmp).highest;
constexpr auto kHighestTT1 = static_cast<std::uint16_t>(RangeOf(HexField::kTT1).highest);
constexpr auto kHighestRC = static_cast<std::uint16_t>(RangeOf(HexField::kRC).highest);
constexpr std::size_t kBmpField = 0;
constexpr std::size_t kTT1Field = 1;
constexpr std::size_t kRCField = 4;

// One line as the data line reader stored it, and where it starts in the file.
struct Piece {
  std::string_view text;
  std::int64_t line = 0;
  std::int64_t column = 0;  // above 1 for the rest of a split line
};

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

  // Inline for the ";x=k" comment the writer puts before every tenth hex
  // line, k of one or two digits, as NumberAt takes it; any other by
  // CommentByRules.
  [[gnu::always_inline]] void Comment(std::string_view text, std::int64_t line) {
    using evk::decimal_internal::IsDigit;
    constexpr std::size_t kStart = evk::kEvkColumnPrefix.size();
    if ((text.size() == kStart + 2 || text.size() == kStart + 3) &&
        StartsWith(text, evk::kEvkColumnPrefix) && IsDigit(text[kStart]) && text.back() == '\n' &&
        (text.size() == kStart + 2 || IsDigit(text[kStart + 1]))) {
      const std::int32_t x = text.size() == kStart + 2
                                 ? text[kStart] - '0'
                                 : (text[kStart] - '0') * 10 + (text[kStart + 1] - '0');
      if (anchors_.size() < kMaxLines) anchors_.push_back({count_, row_, x, line});
      return;
    }
    CommentByRules(text, line);
  }
  [[gnu::noinline]] void CommentByRules(std::string_view text, std::int64_t line) {
    if (StartsWith(text, evk::kEvkRowPrefix)) {
      const evk::Decimal row = NumberAt(text, evk::kEvkRowPrefix.size());
      if (!row.found || rows_.size() >= kMaxLines) return;
      row_ = row.value;
      rows_.push_back({row.value, count_, hex_like_, line});
    } else if (StartsWith(text, evk::kEvkColumnPrefix)) {
      const evk::Decimal x = NumberAt(text, evk::kEvkColumnPrefix.size());
      if (x.found && anchors_.size() < kMaxLines) anchors_.push_back({count_, row_, x.value, line});
    }
  }

  void Data(const Piece& piece);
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
  // What WholeLine changes, held apart by a caller that takes a run of
  // lines in its own locals (EvkMapCheck::UsualLines), and handed back.
  struct WholeLines {
    std::size_t taken = 0;  // lines since Lines(): count_ and hex_like_ grow by as many
    std::size_t kept = 0;
    DataLine* lines = nullptr;
    std::string_view previous;
  };
  [[nodiscard]] WholeLines Lines() const { return {0, kept_lines_, lines_.get(), previous_}; }
  void Lines(const WholeLines& lines) {
    count_ += lines.taken;
    hex_like_ += lines.taken;
    kept_lines_ = lines.kept;
    previous_ = lines.previous;
  }
  // A data line at the start of its line that is no empty one, as a usual
  // hex line is: Data without its looks for the others.
  [[gnu::always_inline]] static void WholeLine(WholeLines& lines, std::string_view text,
                                               std::int64_t line) {
    ++lines.taken;
    if (lines.kept >= kMaxLines) return;
    const Kind kind = text.size() == lines.previous.size() && SameText(text, lines.previous)
                          ? Kind::kSameAsBefore
                          : Kind::kPlain;
    lines.previous = text;
    lines.lines[lines.kept++] = {line, kind};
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
  void Reserve(int W, int H);

  [[nodiscard]] bool Complete() const;
  // With every data line kept and the ;Row comments naming each row once,
  // but not in order: the first ;Row comment out of its place (its row, the
  // row it stands at, its line) and how many are; none found: count 0.
  struct Misplaced {
    std::int32_t named = 0;
    std::size_t at = 0;
    std::int64_t line = 0;
    std::size_t count = 0;
  };
  [[nodiscard]] Misplaced RowsOutOfOrder() const;
  [[nodiscard]] std::size_t RowLines(std::size_t r) const;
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
    std::int64_t line = 0;     // of the comment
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
  std::string_view previous_;  // the data line before, or none
  std::array<char, 256> kept_{};
};

// The text and place of the number that begins at `start` of a size line or
// a hex line, in evk_map_value_checks.cc.
std::string FieldText(std::string_view line, std::size_t start);
std::size_t FieldEnd(std::string_view line, std::size_t start);
Place FieldPlace(Place place, std::string_view line, std::size_t start);
bool WholeNumber(std::string_view line, std::size_t start);

// Reads the lines of an EVK map file as evkout does, each once, and makes the
// findings of their checks. Its members are defined in the files of the
// checks, by family; those that the loop over the lines (CheckEvkMapText)
// takes inline are defined here.
class EvkMapCheck {
 public:
  EvkMapCheck(Findings& findings, MapModel& model, const TileTerrain* tiles)
      : findings_(findings), model_(model), tiles_(tiles) {}

  void Take(const Piece& piece);

  // The usual hex lines (see UsualHexLine) of a run of printable lines
  // (DataLineReader::TakePrintableLines) from its k-th on, each the whole
  // of its line and the first line `line` of the file, as nearly every hex
  // line is: what Take does with each, without its looks for the other
  // lines. Returns the place of the first other line, which is Take's, or
  // run.count. Apart from the loop over all lines, with its values in
  // locals of its own: so few that they stay in registers, and not the
  // check's members, which the compiler would read again line after line;
  // with and without mapset.txt a loop of its own.
  std::size_t TakeUsualLines(const evk::DataLineReader::PrintableLines& run, std::size_t k,
                             std::int64_t line) {
    return tiles_ != nullptr ? TakeUsual<true>(run, k, line) : TakeUsual<false>(run, k, line);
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

  void Finish();
  void PlaceOnHexes();

  // Once every line is taken: whether the hex lines read fall short of the
  // map (or the size lines were not reached), and by how much.
  struct Shortfall {
    bool unfinished = false;
    std::int64_t read = 0;
    std::int64_t wanted = 0;  // 0: the size lines were not read
  };
  // A byte 26 ends the text before the end of the file: the rows the
  // comments show are those before it, no size to set the size lines to.
  void TextCut() { text_cut_ = true; }
  [[nodiscard]] Shortfall ShortOf() const {
    if (phase_ == Phase::kWidth || phase_ == Phase::kHeight) return {true, 0, 0};
    return {phase_ == Phase::kHexes, index_, hex_count_};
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

  template <bool kTiles>
  [[gnu::noinline]] std::size_t TakeUsual(const evk::DataLineReader::PrintableLines& run,
                                          std::size_t k, std::int64_t line);

  // A hex line of five usual fields (see ReadEvkHexFields) at the start of
  // its line, as nearly every hex line is: each number taken, whole and
  // within 16 bits, so that only the ranges of bmp, TT1 and RC are left to
  // look at. The places of its fields are made only for a finding. What the
  // loop calls apart from it takes the line's text and number, and works out
  // again the little it needs of the fields, so that the loop's own values
  // stay in registers.
  [[gnu::always_inline]] void UsualHexLine(std::string_view text, std::int64_t line,
                                           const evk::evk_hex_line_internal::UsualSlots& slots) {
    const std::int32_t TT1_value = slots[kTT1Field]->value;
    const std::uint16_t bmp = evk::LowWord(slots[kBmpField]->value);
    const std::uint16_t TT1 = evk::LowWord(TT1_value);
    const std::uint16_t RC = evk::LowWord(slots[kRCField]->value);
    // As Ranges, with a field's place made only for a finding that is kept.
    if ((bmp < kLowestBmp || bmp > kHighestBmp) && !findings_.CountedOnlyAt(Check::kBmpRange, [&] {
          return UsualFieldPlace(text, line, kBmpField, index_);
        })) {
      UsualRangeFinding(Check::kBmpRange, text, line, kBmpField, bmp, index_);
    }
    if (TT1 > kHighestTT1 && !findings_.CountedOnlyAt(Check::kTt1Range, [&] {
          return UsualFieldPlace(text, line, kTT1Field, index_);
        })) {
      UsualRangeFinding(Check::kTt1Range, text, line, kTT1Field, TT1, index_);
    }
    if (RC > kHighestRC && !findings_.CountedOnlyAt(Check::kRcRange, [&] {
          return UsualFieldPlace(text, line, kRCField, index_);
        })) {
      UsualRangeFinding(Check::kRcRange, text, line, kRCField, RC, index_);
    }
    KeepHex(line, bmp, TT1_value, RC, UsualSpot(slots[kRCField]->start));
    if (tiles_ != nullptr) UsualLineTerrain(text, line, bmp, index_);
    NextHex();
  }
  // Where a usual hex line puts its hex, RC's number starting `start`
  // characters into its field: the number ends before the space that ends
  // the field.
  static HexSpot UsualSpot(std::uint8_t start) {
    using evk::evk_hex_line_internal::kFieldWidth;
    constexpr std::int32_t kRcField = kRCField * kFieldWidth + 1;
    return {kRcField + start, kRcField + static_cast<std::int32_t>(kFieldWidth) - 1};
  }
  // The four bytes of field `field` of a hex line of at least five fields.
  static std::uint32_t FieldWordOf(std::string_view text, std::size_t field) {
    using evk::evk_hex_line_internal::kFieldWidth;
    return evk::LoadLe32(std::span<const std::uint8_t, kFieldWidth>(
        reinterpret_cast<const std::uint8_t*>(text.data()) + field * kFieldWidth, kFieldWidth));
  }
  // The usual field `field` of a usual hex line, as TakeUsualFields found it
  // (of another line, the slot its field's text picks).
  static const evk::evk_hex_line_internal::UsualField& UsualFieldOf(std::string_view text,
                                                                    std::size_t field) {
    using evk::evk_hex_line_internal::kFieldWidth;
    const std::uint32_t word = evk::LoadLe32(std::span<const std::uint8_t, kFieldWidth>(
        reinterpret_cast<const std::uint8_t*>(text.data()) + field * kFieldWidth, kFieldWidth));
    return evk::evk_hex_line_internal::kUsualFields[evk::evk_hex_line_internal::Slot(word)];
  }
  // The place of a field of a usual hex line, the hex line `index`, as
  // FieldPlace makes it: its number's text ends at the space that ends the
  // field.
  [[gnu::noinline]] Place UsualFieldPlace(std::string_view text, std::int64_t line,
                                          std::size_t field, std::int64_t index) const {
    using evk::evk_hex_line_internal::kFieldWidth;
    return FieldPlaceAt({line, 1, -1, static_cast<int>(index % W_), static_cast<int>(index / W_)},
                        field * kFieldWidth + UsualFieldOf(text, field).start,
                        (field + 1) * kFieldWidth - 1);
  }
  // The range finding of a field of a usual hex line, apart from the loop.
  [[gnu::noinline]] void UsualRangeFinding(Check check, std::string_view text, std::int64_t line,
                                           std::size_t field, std::uint16_t word,
                                           std::int64_t index) {
    RangeFinding(check, text, UsualFieldPlace(text, line, field, index),
                 field * evk::evk_hex_line_internal::kFieldWidth + UsualFieldOf(text, field).start,
                 word);
  }
  // The texts of the six terrain fields of a usual hex line as they lie on
  // it: TT1 and TT2 in a word, TT3, PL and E2 in a word, E3.
  struct TerrainTexts {
    std::uint64_t tt1_tt2 = 0;
    std::uint32_t tt3 = 0;
    std::uint64_t pl_e2 = 0;
    std::uint32_t e3 = 0;
    friend bool operator==(const TerrainTexts&, const TerrainTexts&) = default;
    // Those of a line of at least kTerrainEnd characters.
    static TerrainTexts Of(const char* line) {
      using evk::evk_hex_line_internal::kFieldWidth;
      const auto* const bytes = reinterpret_cast<const std::uint8_t*>(line);
      const auto word = [bytes](std::size_t at) {
        return evk::LoadLe64(std::span<const std::uint8_t, 8>(bytes + at, 8));
      };
      const auto half = [bytes](std::size_t at) {
        return evk::LoadLe32(std::span<const std::uint8_t, 4>(bytes + at, 4));
      };
      return {word(kFieldWidth), half(3 * kFieldWidth), word(kAfterRc),
              half(kAfterRc + 2 * kFieldWidth)};
    }
    // As evkin writes an entry (TileTerrain::written).
    static TerrainTexts Of(const std::array<std::uint32_t, 6>& written) {
      return {std::uint64_t{written[0]} | std::uint64_t{written[1]} << 32, written[2],
              std::uint64_t{written[3]} | std::uint64_t{written[4]} << 32, written[5]};
    }
    [[nodiscard]] std::array<std::uint32_t, 6> Fields() const {
      return {static_cast<std::uint32_t>(tt1_tt2), static_cast<std::uint32_t>(tt1_tt2 >> 32), tt3,
              static_cast<std::uint32_t>(pl_e2),   static_cast<std::uint32_t>(pl_e2 >> 32),   e3};
    }
    static constexpr std::size_t kAfterRc =
        evk::kEvkHexFieldsRead * evk::evk_hex_line_internal::kFieldWidth;
  };
  // The end of E3's field, and of the terrain fields.
  static constexpr std::size_t kTerrainEnd =
      TerrainTexts::kAfterRc + 3 * evk::evk_hex_line_internal::kFieldWidth;
  // Whether a usual hex line of tile `bmp` (below kTileAttributeEntries) of
  // at least kTerrainEnd characters has the terrain of its tile's entry as
  // evkin writes it (TileTerrain::written): TT1 TT2 TT3 in the fields before
  // RC and PL E2 E3 in the three after it hold its text.
  [[nodiscard]] bool AsWritten(std::uint16_t bmp, const TerrainTexts& texts) const {
    const TerrainTexts written = TerrainTexts::Of(tiles_->written[bmp]);
    return ((texts.tt1_tt2 ^ written.tt1_tt2) | (texts.tt3 ^ written.tt3) |
            (texts.pl_e2 ^ written.pl_e2) | (texts.e3 ^ written.e3)) == 0;
  }
  // The terrain look of a usual hex line of tile `bmp`, the hex line
  // `index`: as written (AsWritten), else UsualLineDiffers.
  [[gnu::always_inline]] void UsualLineTerrain(std::string_view text, std::int64_t line,
                                               std::uint16_t bmp, std::int64_t index) {
    if (text.size() < kTerrainEnd) {
      if (bmp >= evk::kTileAttributeEntries || !tiles_->set[bmp]) {
        EndTerrainRun();
        return;
      }
      index_ = index;
      UsualTerrainOfTile(text, line);
      return;
    }
    const TerrainTexts texts = TerrainTexts::Of(text.data());
    if (bmp < evk::kTileAttributeEntries && AsWritten(bmp, texts)) {
      EndTerrainRun();
      return;
    }
    UsualLineDiffers(text, line, bmp, index, texts);
  }
  // The same for a line of at least kTerrainEnd characters that is not as
  // written, its terrain fields' `texts`, inline in the loop over the usual
  // lines. One with PL E2 E3 usual fields too differs from its tile's entry,
  // if it has one (usual fields that all held the entry's values would hold
  // the text evkin writes): the six fields' texts tell its values, and it
  // goes on with run_ when that holds the same texts of the same tile.
  // Anything else by UsualTerrainOfTile.
  [[gnu::always_inline]] void UsualLineDiffers(std::string_view text, std::int64_t line,
                                               std::uint16_t bmp, std::int64_t index,
                                               TerrainTexts texts) {
    if (bmp >= evk::kTileAttributeEntries || !tiles_->set[bmp]) {
      EndTerrainRun();
      return;
    }
    if (!Usual(static_cast<std::uint32_t>(texts.pl_e2)) ||
        !Usual(static_cast<std::uint32_t>(texts.pl_e2 >> 32)) || !Usual(texts.e3)) {
      index_ = index;
      UsualTerrainOfTile(text, line);
      return;
    }
    ++terrain_compared_;
    if (terrain_differ_++ == 0) FirstDiffer(line, index);
    if (run_.count > 0) {
      if (run_.usual ? run_.bmp == bmp && run_.texts == texts : UsualGoesOn(bmp, texts)) {
        ++run_.count;
        run_.last_line = line;
        if (findings_.repair_terrain) UsualRepairs(bmp, texts, line);
        return;
      }
      EndTerrainRun();
    }
    run_.bmp = bmp;
    run_.whole = true;
    run_.usual = true;
    run_.texts = texts;
    run_.line = line;
    run_.column = 1;
    run_.index = index;
    run_.count = 1;
    run_.last_line = line;
    if (findings_.repair_terrain) UsualRepairs(bmp, texts, line);
  }
  static bool Usual(std::uint32_t text) {
    return evk::evk_hex_line_internal::kUsualFields[evk::evk_hex_line_internal::Slot(text)].text ==
           text;
  }
  // The values of usual fields' texts.
  static std::array<std::int32_t, 6> ValuesOf(const TerrainTexts& texts) {
    const std::array<std::uint32_t, 6> fields = texts.Fields();
    std::array<std::int32_t, 6> values;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      values[i] =
          evk::evk_hex_line_internal::kUsualFields[evk::evk_hex_line_internal::Slot(fields[i])]
              .value;
    }
    return values;
  }
  // Apart from the loop: the first hex that differs, a usual line after a
  // run that another line began, the repairs of a usual line.
  [[gnu::noinline]] void FirstDiffer(std::int64_t line, std::int64_t index) {
    first_differ_ = {line, 1, -1, static_cast<int>(index % W_), static_cast<int>(index / W_)};
  }
  [[gnu::noinline]] bool UsualGoesOn(std::uint16_t bmp, const TerrainTexts& texts) const;
  [[gnu::noinline]] void UsualRepairs(std::uint16_t bmp, const TerrainTexts& texts,
                                      std::int64_t line);
  // The terrain look of a usual hex line at index_ of any other kind, by
  // TerrainOfTile, apart from the loop.
  [[gnu::noinline]] void UsualTerrainOfTile(std::string_view text, std::int64_t line);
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

  // evk_map_size_checks.cc: the size lines, and what the end of the file
  // tells of the size.
  [[nodiscard]] std::string SizeHint() const;
  std::int32_t SizeLine(const Piece& piece, const char* what);
  void StartHexes();

  // evk_map_line_checks.cc: the lines out of place, and the line shifts that
  // the ;Row and ;x= comments show, with their causes.
  void LongLineFinding(const Piece& piece);
  void EmptyLineFinding(const Place& at);
  void Weigh();
  void RowOrder();
  // The places where a shift of one hex line between data lines `from` and
  // `to` (of the layout's lines) may start, best first, for a map `W` hexes
  // wide of `hexes` hexes.
  [[nodiscard]] ShiftPlaces RankPlaces(std::size_t from, std::size_t to, std::int64_t delta, int W,
                                       std::int64_t hexes) const;

  // evk_map_value_checks.cc: the numbers of a hex line and their ranges.
  void HexLine(const Piece& piece);
  template <typename ValueOf, typename StartOf, typename EndOf>
  void RangesAndHex(const Piece& piece, const Place& start, int taken_count, ValueOf value_of,
                    StartOf start_of, EndOf end_of);
  template <typename ValueOf, typename StartOf, typename EndOf>
  void Ranges(const Piece& piece, const Place& start, int taken_count, ValueOf value_of,
              StartOf start_of, EndOf end_of);
  void RangeFinding(Check check, std::string_view line, const Place& at, std::size_t start,
                    std::uint16_t word);

  // evk_map_terrain_checks.cc: the terrain of each hex against its tile.
  // The piece by value, a copy: see UsualRangeFinding.
  void TerrainOfTile(Piece piece, const evk::EvkHexFields& fields, const Place& start);
  // A hex of tile `bmp` with an entry, whose terrain fields `values` (0 for
  // one not read) differ from it in those of `differ` (`whole`: all six were
  // read): on with the run of hexes of the same difference, or the start of
  // a new one.
  // Inline in the file's two callers, the loop's terrain looks.
  [[gnu::always_inline]] inline void TerrainDiffers(std::uint16_t bmp, std::uint8_t differ,
                                                    bool whole,
                                                    const std::array<std::int32_t, 6>& values,
                                                    std::int64_t line, std::int64_t column);
  // Whether a hex as TerrainDiffers has it goes on with run_ (not empty):
  // the same tile, values and difference.
  [[nodiscard]] bool SameRun(std::uint16_t bmp, std::uint8_t differ, bool whole,
                             const std::array<std::int32_t, 6>& values) const;
  // The fields in which the hexes of run_ differ from their tile's entry.
  [[nodiscard]] std::uint8_t RunDiffer() const;
  [[nodiscard]] Place RunPlace() const {
    return {run_.line, run_.column, -1, static_cast<int>(run_.index % W_),
            static_cast<int>(run_.index / W_)};
  }
  // The repairs of fix --terrain-from-tiles for the hex line `line`, and the
  // finding of run_, apart from the loop over the hexes.
  [[gnu::noinline]] void TerrainRepairs(std::uint16_t bmp, std::uint8_t differ, std::int64_t line);
  [[gnu::noinline]] void TerrainFinding();
  // Ends run_, with its finding, when there is one; EndTerrainRun is the
  // same inline in the terrain looks.
  void FinishTerrainRun();
  [[gnu::always_inline]] void EndTerrainRun() {
    if (run_.count == 0) return;
    // A finding that is only counted needs no message.
    if (!findings_.CountedOnlyAt(Check::kTerrainTile, [this] { return RunPlace(); })) {
      TerrainFinding();
    }
    run_.count = 0;
  }
  // The values of the hexes of run_.
  [[nodiscard]] std::array<std::int32_t, 6> RunValues() const {
    return run_.usual ? ValuesOf(run_.texts) : run_.values;
  }
  void MapsetFit();

  // evk_map_road_checks.cc: the roads of the hexes read.
  void CheckRoads();
  void RoadBitsFinding(const Place& at, std::uint8_t bits);
  void RoadOffMapFinding(const Place& at, Side side);
  void RoadUnmatchedFinding(const Place& at, Side side, int next_x, int next_y);
  void CountRoadsFrom(int first_row);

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
  // The hexes in a row whose terrain differs from their tile's entry in the
  // same way, none when `count` is 0 (the rest is set when a run starts).
  struct TerrainRun {
    std::uint16_t bmp = 0;
    // All six fields were read: then the values and the entry tell where
    // they differ (RunDiffer), else `differ` does, a bit per field of
    // kTerrainFields.
    bool whole = false;
    std::uint8_t differ = 0;
    // Begun by a usual hex line whose six terrain fields are usual fields:
    // their texts, which tell the values, else the values.
    bool usual = false;
    TerrainTexts texts;
    std::array<std::int32_t, 6> values{};
    std::int64_t count = 0;
    std::int64_t last_line = 0;
    // Where it starts: the line and column of the first hex line, and the
    // count of hex lines before it (its hex).
    std::int64_t line = 0;
    std::int64_t column = 0;
    std::int64_t index = 0;
  };
  TerrainRun run_;
  std::int64_t terrain_compared_ = 0;  // hexes whose tile has an entry in mapset.txt
  std::int64_t terrain_differ_ = 0;    // those of them whose terrain differs from it
  Place first_differ_;
  bool text_cut_ = false;
  bool shifted_ = false;        // a shift or a size cause was found: no road repairs
  std::uint8_t road_bits_ = 0;  // the bits of RC set in any hex
};

}  // namespace evkmap::evk_map_checks_internal

#endif  // EVKMAP_CHECK_EVK_MAP_CHECKS_INTERNAL_H_
