// The checks of an EVK map file. The file is read once, through the data line
// reader that evkout uses; on the way its bytes are looked at for what the
// reader passes over silently (byte 26, control bytes, line ends).
#include <array>
#include <bit>
#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "evkmap/findings.h"
#include "formats/byte_stream.h"
#include "formats/data_line_reader.h"
#include "formats/decimal.h"
#include "formats/dos_file.h"
#include "formats/evk_map_file.h"
#include "formats/map_grids.h"
#include "formats/terrain_tables.h"
#include "formats/text_format.h"

namespace evkmap {
namespace {

using evk::Formatted;

constexpr std::uint8_t kLineFeed = '\n';
constexpr std::uint8_t kCarriageReturn = '\r';
constexpr std::uint8_t kTab = '\t';
constexpr std::uint8_t kDelete = 127;
constexpr std::int32_t kLowestBmp = 1;
constexpr std::int32_t kHighestBmp = evk::kHighestTile + 1;
constexpr std::uint16_t kHighestTT1 = 16;  // the last terrain kind with its own values
constexpr std::uint16_t kHighestRC = 255;
constexpr std::int32_t kMinSigned16 = -32768;
constexpr std::int32_t kMaxSigned16 = 32767;
constexpr std::array<std::string_view, evk::kEvkHexFieldsRead> kFieldNames = {"bmp", "TT1", "TT2",
                                                                              "TT3", "RC"};
constexpr std::size_t kBmpField = 0;
constexpr std::size_t kTT1Field = 1;
constexpr std::size_t kRCField = 4;

// Hands the file's bytes to the data line reader and looks at each on the
// way, by the reader's own rules: a carriage return is dropped together with
// the byte after it taken as it is, and byte 26 ends the input.
class ByteScanner final : public evk::ByteSource {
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
    std::size_t i = 0;
    while (i < count && !ended_) {
      // Most lines are as long as the one before and printable to the end:
      // they only move the line on.
      if (column_ == 1 && !after_carriage_return_) {
        while (const std::size_t taken = RepeatedLineAt(dest.first(count), i)) {
          i += taken;
          NewLine();
        }
        if (i == count) break;
      }
      // Most bytes are plain characters: they only move the column on.
      if (!after_carriage_return_) {
        const std::size_t start = i;
        i = SkipPlain(dest.first(count), i);
        column_ += static_cast<std::int64_t>(i - start);
        if (i == count) break;
      }
      Scan(dest[i], given_ + static_cast<std::int64_t>(i));
      ++i;
    }
    given_ += static_cast<std::int64_t>(count);
    return count;
  }

  // The bytes handed out so far.
  [[nodiscard]] std::int64_t given() const { return given_; }

  // The first byte from `i` on that Scan looks at, or the end. Eight bytes
  // at a time: with the top bit of each byte put aside, adding 1 takes DEL to
  // 0 and the control bytes 0 to 31 to 1 to 32, so one test of "at most 32"
  // flags both. The lowest flagged byte is the first such byte of the eight,
  // or one of 128 and above, which is passed over.
  static std::size_t SkipPlain(std::span<const std::uint8_t> bytes, std::size_t i) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fu;
    constexpr std::uint64_t kTops = 0x8080808080808080u;
    while (i + 8 <= bytes.size()) {
      // The first byte lowest, whatever the machine's byte order (compilers
      // make one load of this).
      const std::uint8_t* at = bytes.data() + i;
      const std::uint64_t word = std::uint64_t{at[0]} | std::uint64_t{at[1]} << 8 |
                                 std::uint64_t{at[2]} << 16 | std::uint64_t{at[3]} << 24 |
                                 std::uint64_t{at[4]} << 32 | std::uint64_t{at[5]} << 40 |
                                 std::uint64_t{at[6]} << 48 | std::uint64_t{at[7]} << 56;
      const std::uint64_t shifted = ((word & kLow7) + kOnes) & kLow7;
      const std::uint64_t flagged = (shifted - (' ' + 1) * kOnes) & ~shifted & kTops;
      if (flagged == 0) {
        i += 8;
        continue;
      }
      i += static_cast<std::size_t>(std::countr_zero(flagged)) / 8;
      if (kLooked[bytes[i]]) return i;
      ++i;
    }
    while (i < bytes.size() && !kLooked[bytes[i]]) ++i;
    return i;
  }

  // The lanes and the lowest byte of each are the line reader's.
  static constexpr std::size_t kLane = evk::line_scan::kLane;
  using Lanes = evk::line_scan::Lanes;
  static void KeepHighest(Lanes& highest, const std::uint8_t* bytes) {
    Lanes chunk;
    std::memcpy(chunk.data(), bytes, kLane);
    for (std::size_t i = 0; i < kLane; ++i) {
      highest[i] = chunk[i] > highest[i] ? chunk[i] : highest[i];
    }
  }
  // The bytes a line at `i` takes, its CR LF included, when it is as long
  // as the line before, holds nothing but printable characters (32 to 126)
  // and ends in CR LF; 0 otherwise. The lowest and highest byte of each of
  // kLane lanes, a chunk at a time, the last chunk overlapping: plain loops
  // that compilers turn into vector instructions. The lanes are then looked
  // at as words, which does not depend on the byte order.
  [[nodiscard]] std::size_t RepeatedLineAt(std::span<const std::uint8_t> bytes,
                                           std::size_t i) const {
    const std::size_t length = repeat_length_;
    if (length == 0 || bytes.size() - i < length + 2) return 0;
    const std::uint8_t* const line = bytes.data() + i;
    if (line[length] != kCarriageReturn || line[length + 1] != kLineFeed) return 0;
    Lanes lowest;
    std::memcpy(lowest.data(), line + length - kLane, kLane);
    Lanes highest = lowest;
    for (std::size_t k = 0; k + kLane <= length; k += kLane) {
      evk::line_scan::KeepLowest(lowest, line + k);
      KeepHighest(highest, line + k);
    }
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kTops = 0x8080808080808080u;
    std::array<std::uint64_t, 2> low;
    std::array<std::uint64_t, 2> high;
    std::memcpy(low.data(), lowest.data(), sizeof low);
    std::memcpy(high.data(), highest.data(), sizeof high);
    std::uint64_t flagged = 0;
    for (std::size_t w = 0; w < low.size(); ++w) {
      flagged |= (low[w] - ' ' * kOnes) & ~low[w] & kTops;  // a byte below 32
      flagged |= ((high[w] + kOnes) | high[w]) & kTops;     // a byte of 127 or more
    }
    return flagged == 0 ? length + 2 : 0;
  }

  // The notes that need the whole file.
  void Finish() {
    if (lf_alone_ > 0) {
      if (lf_alone_ == 1) {
        findings_.Add(Check::kLineEnd, first_lf_alone_,
                      "line ends in a line feed alone: read alike, but the EVK system ends its "
                      "lines with CR LF");
      } else {
        findings_.AddFormatted(Check::kLineEnd, first_lf_alone_,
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
        // A line of at least kLane characters before its CR LF sets what
        // RepeatedLineAt looks for; shorter ones (comments) leave it.
        if (const std::int64_t length = here.column - 2; length >= std::int64_t{kLane}) {
          repeat_length_ = static_cast<std::size_t>(length);
        }
        NewLine();
        return;
      }
      if (line_noted_ != line_) {
        line_noted_ = line_;
        if (!findings_.CountedOnly(Check::kControlByte)) {
          findings_.Add(Check::kControlByte, {here.line, here.column - 1},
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
        findings_.AddFormatted(Check::kEndOfText, here,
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
      findings_.AddFormatted(Check::kControlByte, here,
                             "control byte 0x%02x in the line: evkout reads it as part of the "
                             "line; the EVK system writes none",
                             static_cast<unsigned>(byte));
    }
  }

  void NewLine() {
    ++line_;
    column_ = 1;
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
  std::size_t repeat_length_ = 0;  // of the last long line ended by CR LF, or 0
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

// In the order of kSides.
constexpr std::array<const char*, kSides.size()> kSideNames = {"north", "north-east", "south-east",
                                                               "south", "south-west", "north-west"};

const char* SideName(Side side) { return kSideNames[static_cast<std::size_t>(side)]; }

// The side of each road bit of RC, by the bit's position (0 to 7).
constexpr std::uint8_t kAnyRoadBits = static_cast<std::uint8_t>(~kNotRoadBits);
constexpr auto kSideOfBit = [] {
  std::array<Side, 8> sides{};
  for (const Side side : kSides)
    sides[static_cast<std::size_t>(std::countr_zero(RoadBit(side)))] = side;
  return sides;
}();

// What the ";Row y" and ";x=k" comment lines say of where the next hex line
// stands, compared with where the count of data lines puts it.
class ShiftCheck {
 public:
  void Comment(std::string_view text) {
    if (text.starts_with(evk::kEvkRowPrefix)) {
      const evk::Decimal row = evk::ParseDecimal(text, evk::kEvkRowPrefix.size());
      if (!row.found) return;
      row_ = row.value;
      pending_x_ = 0;
    } else if (text.starts_with(evk::kEvkColumnPrefix)) {
      const evk::Decimal x = evk::ParseDecimal(text, evk::kEvkColumnPrefix.size());
      if (x.found) pending_x_ = x.value;
    }
  }

  // An empty data line or the rest of a split line, read as a hex line.
  void Extra(std::int64_t line, std::string what) {
    extra_line_ = line;
    extra_what_ = std::move(what);
  }

  // The hex line of count `index`.
  void HexLine(const Piece& piece, std::int64_t index, int W, Findings& findings) {
    if (!pending_x_) return;
    const std::int64_t named = std::int64_t{row_} * W + *pending_x_;
    pending_x_.reset();
    const std::int64_t shift = index - named;
    if (shift != shift_) {
      if (shift != 0 && named >= 0) {
        std::string cause;
        if (shift > shift_ && extra_line_ > agreed_line_) {
          cause = Formatted("likely by the %s at line %" PRId64, extra_what_.c_str(), extra_line_);
        } else if (shift > shift_) {
          cause = Formatted("likely by an extra data line after line %" PRId64, agreed_line_);
        } else {
          cause = Formatted("likely by a hex line missing after line %" PRId64, agreed_line_);
        }
        const std::int64_t by = shift > 0 ? shift : -shift;
        findings.AddFormatted(Check::kLineShift, {piece.line, piece.column},
                              "the comments place this hex line at %s, but evkout reads it as "
                              "hex %s: the hex lines are %" PRId64 " %s %s from here on, %s",
                              HexName(named, W).c_str(), HexName(index, W).c_str(), by,
                              by == 1 ? "hex" : "hexes", shift > 0 ? "late" : "early",
                              cause.c_str());
      }
      shift_ = shift;
    }
    agreed_line_ = piece.line;
  }

 private:
  std::int32_t row_ = 0;
  std::optional<std::int32_t> pending_x_;
  std::int64_t shift_ = 0;
  std::int64_t agreed_line_ = 0;  // where the comments were last compared
  std::int64_t extra_line_ = 0;
  std::string extra_what_;
};

class EvkMapCheck {
 public:
  EvkMapCheck(Findings& findings, MapModel& model) : findings_(findings), model_(model) {}

  void Take(const Piece& piece) {
    if (piece.column > 1 && piece.line != long_line_noted_) {
      long_line_noted_ = piece.line;
      findings_.Add(Check::kLongLine, {piece.line, piece.column},
                    "line is too long for evkout, which takes 254 characters of it: it reads "
                    "what follows from here, line end included, as a further line");
    }
    if (evk::DataLineReader::IsComment(piece.text)) {
      if (piece.column == 1) shift_.Comment(piece.text);
      return;
    }
    switch (phase_) {
      case Phase::kWidth:
        W_ = evk::ParseEvkSizeLine(piece.text);
        width_place_ = {piece.line, piece.column};
        phase_ = Phase::kHeight;
        break;
      case Phase::kHeight:
        H_ = evk::ParseEvkSizeLine(piece.text);
        height_place_ = {piece.line, piece.column};
        StartHexes();
        break;
      case Phase::kHexes:
        HexLine(piece);
        break;
      case Phase::kAfter:
        if (piece.text.find_first_not_of(" \t\n\v\f\r") != std::string_view::npos) {
          if (lines_after_++ == 0) first_after_ = {piece.line, piece.column};
        }
        break;
      case Phase::kUnread:
        break;
    }
    last_line_ = piece.line;
  }

  void Finish() {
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
    if (phase_ == Phase::kUnread) return;
    if (phase_ == Phase::kHexes) {
      findings_.AddFormatted(Check::kHexCount, end,
                             "the file ends after %" PRId64 " of the %" PRId64
                             " hex lines of a %d x %d map: "
                             "evkout refuses it",
                             index_, HexCount(), W_, H_);
      model_.notes.push_back(
          Formatted("the file ends after %" PRId64 " of %" PRId64 " hexes", index_, HexCount()));
      // The pictures draw the hexes read, and leave the rest of the map empty.
      model_.hexes.resize(static_cast<std::size_t>(index_));
      return;
    }
    if (lines_after_ > 0) {
      findings_.AddFormatted(Check::kLinesAfterEnd, first_after_,
                             "%" PRId64
                             " data %s after the last hex line: evkout never reads %s; often a "
                             "sign of a wrong W or H",
                             lines_after_, lines_after_ == 1 ? "line" : "lines",
                             lines_after_ == 1 ? "it" : "them");
    }
    CheckRoads();
  }

 private:
  enum class Phase { kWidth, kHeight, kHexes, kAfter, kUnread };

  [[nodiscard]] std::int64_t HexCount() const { return std::int64_t{W_} * H_; }

  void StartHexes() {
    const auto bad = [](std::int32_t side) { return side < 1 || side > evk::kMaxSide; };
    if (bad(W_) || bad(H_)) {
      const std::string message =
          Formatted("map size %d x %d is outside 1 to 80: evkout refuses the map", W_, H_);
      if (bad(W_)) findings_.Add(Check::kMapSize, width_place_, message);
      if (bad(H_)) findings_.Add(Check::kMapSize, height_place_, message);
      phase_ = Phase::kUnread;
      return;
    }
    model_.W = W_;
    model_.H = H_;
    model_.hexes.assign(static_cast<std::size_t>(HexCount()), MapHex{});
    hex_places_.assign(static_cast<std::size_t>(HexCount()), Place{});
    phase_ = Phase::kHexes;
  }

  void HexLine(const Piece& piece) {
    const int x = static_cast<int>(index_ % W_);
    const int y = static_cast<int>(index_ / W_);
    const Place start{piece.line, piece.column, -1, x, y};
    shift_.HexLine(piece, index_, W_, findings_);
    const bool rest_of_line = piece.column > 1;
    const bool empty = piece.text == "\n";
    if (rest_of_line) {
      shift_.Extra(piece.line, "rest of the long line");
    } else if (empty) {
      shift_.Extra(piece.line, "empty data line");
      findings_.AddFormatted(Check::kEmptyLine, start,
                             "empty data line: evkout reads it as hex (%d, %d), with tile 131, "
                             "TT1 0 and RC 0, and every later hex line one hex on",
                             x, y);
    }

    const evk::EvkHexFields fields = evk::ReadEvkHexFields(piece.text);
    if (!rest_of_line && !empty && fields.taken < evk::kEvkHexFieldsRead) {
      std::string missing;
      for (auto i = static_cast<std::size_t>(fields.taken); i < kFieldNames.size(); ++i) {
        missing += missing.empty() ? "" : ", ";
        missing += kFieldNames[i];
      }
      Place at = start;
      std::string message;
      if (fields.stopped_at) {
        at.column += static_cast<std::int64_t>(*fields.stopped_at);
        message = Formatted(
            "hex line holds something that is not a number where %s should "
            "be: evkout stops reading there and leaves %s 0",
            std::string(kFieldNames[static_cast<std::size_t>(fields.taken)]).c_str(),
            missing.c_str());
      } else {
        message = Formatted("hex line holds %d of the 5 numbers evkout reads: it leaves %s 0",
                            fields.taken, missing.c_str());
      }
      findings_.Add(Check::kHexFields, at, message);
    }

    const auto place_of = [&](std::size_t field) {
      Place at = start;
      at.column += static_cast<std::int64_t>(fields.starts[field]);
      return at;
    };
    const auto taken = [&](std::size_t field) {
      return static_cast<std::size_t>(fields.taken) > field;
    };
    for (const std::size_t field : {kBmpField, kTT1Field, kRCField}) {
      const std::int32_t value = fields.values[field];
      if (taken(field) && (value < kMinSigned16 || value > kMaxSigned16)) {
        findings_.AddFormatted(Check::kValueRange, place_of(field),
                               "%s %d is outside -32768 to 32767: evkout keeps its low 16 bits, "
                               "%u",
                               std::string(kFieldNames[field]).c_str(), value,
                               static_cast<unsigned>(evk::LowWord(value)));
      }
    }
    const std::uint16_t bmp = evk::LowWord(fields.values[kBmpField]);
    const std::uint16_t TT1 = evk::LowWord(fields.values[kTT1Field]);
    const std::uint16_t RC = evk::LowWord(fields.values[kRCField]);
    if (taken(kBmpField) && (bmp < kLowestBmp || bmp > kHighestBmp)) {
      findings_.AddFormatted(Check::kBmpRange, place_of(kBmpField),
                             "bmp %u is no tile of the game (1 to 237): evkout writes tile 131",
                             static_cast<unsigned>(bmp));
    }
    if (taken(kTT1Field) && TT1 > kHighestTT1) {
      findings_.AddFormatted(Check::kTt1Range, place_of(kTT1Field),
                             "TT1 %u is outside 0 to 16: evkout writes tile map value 1 and "
                             "terrain value 0",
                             static_cast<unsigned>(TT1));
    }
    if (taken(kRCField) && RC > kHighestRC) {
      findings_.AddFormatted(Check::kRcRange, place_of(kRCField),
                             "RC %u is outside 0 to 255: evkout writes its low 8 bits, %u",
                             static_cast<unsigned>(RC), static_cast<unsigned>(evk::LowByte(RC)));
    }

    MapHex& hex = model_.hexes[static_cast<std::size_t>(index_)];
    hex.bmp = bmp;
    hex.tile = evk::TileFromBmp(bmp);
    hex.TT1 = fields.values[kTT1Field];
    hex.terrain = evk::stm_terrain_table[evk::TerrainKind(TT1)];
    hex.RC = evk::LowByte(RC);
    hex_places_[static_cast<std::size_t>(index_)] = taken(kRCField) ? place_of(kRCField) : start;

    if (++index_ == HexCount()) phase_ = Phase::kAfter;
  }

  void CheckRoads() {
    for (int y = 0; y < H_; ++y) {
      for (int x = 0; x < W_; ++x) {
        const std::uint8_t RC = model_.At(x, y).RC;
        const Place& at = hex_places_[static_cast<std::size_t>(y) * static_cast<std::size_t>(W_) +
                                      static_cast<std::size_t>(x)];
        if ((RC & kNotRoadBits) != 0) {
          findings_.AddFormatted(Check::kRoadBits, at,
                                 "RC bits 0x%02x are no road direction: evkout writes them as "
                                 "they are",
                                 static_cast<unsigned>(RC & kNotRoadBits));
        }
        // Only the sides that have a road: most hexes have none or two.
        for (unsigned roads = RC & kAnyRoadBits; roads != 0; roads &= roads - 1) {
          const Side side = kSideOfBit[static_cast<std::size_t>(std::countr_zero(roads))];
          const HexPosition next = Neighbour({x, y}, side);
          if (next.x < 0 || next.y < 0 || next.x >= W_ || next.y >= H_) {
            findings_.AddFormatted(Check::kRoadOffMap, at,
                                   "road toward the %s leads off the map: evkout writes it, and "
                                   "it ends at the map's edge",
                                   SideName(side));
          } else if ((model_.At(next.x, next.y).RC & RoadBit(Opposite(side))) == 0) {
            findings_.AddFormatted(Check::kRoadUnmatched, at,
                                   "road toward the %s meets no road: hex (%d, %d) has none "
                                   "toward the %s",
                                   SideName(side), next.x, next.y, SideName(Opposite(side)));
          }
        }
      }
    }
  }

  Findings& findings_;
  MapModel& model_;
  Phase phase_ = Phase::kWidth;
  std::int32_t W_ = 0;
  std::int32_t H_ = 0;
  Place width_place_;
  Place height_place_;
  std::int64_t index_ = 0;  // the count of hex lines read
  std::vector<Place> hex_places_;
  ShiftCheck shift_;
  std::int64_t long_line_noted_ = 0;
  std::int64_t lines_after_ = 0;
  Place first_after_;
  std::int64_t last_line_ = 0;
};

}  // namespace

void CheckEvkMapText(evk::ByteSource& source, std::int64_t size, Findings& findings,
                     MapModel& model) {
  ByteScanner scanner(source, size, findings);
  evk::DataLineReader reader(scanner);
  EvkMapCheck check(findings, model);

  // The pieces follow each other without gaps, so each starts where the one
  // before it ended; a piece that ends in its line feed ends its line.
  std::int64_t line = 1;
  std::int64_t line_start = 0;
  std::int64_t start = 0;
  while (const std::optional<std::string_view> text = reader.NextStored()) {
    const std::int64_t end = scanner.given() - static_cast<std::int64_t>(reader.unused());
    check.Take({*text, line, start - line_start + 1});
    if (text->back() == '\n') {
      ++line;
      line_start = end;
    }
    start = end;
  }
  scanner.Finish();
  check.Finish();
}

void CheckEvkMapFile(const std::string& name, std::int64_t size, Findings& findings,
                     MapModel& model) {
  evk::InputFile file(name);
  if (!file.is_open()) {
    findings.Add(Check::kFileAccess, {}, "cannot be opened for reading: evkout refuses it too");
    return;
  }
  CheckEvkMapText(file, size, findings, model);
  if (file.failed()) {
    findings.Add(Check::kFileAccess, {}, "a read failed before the end of the file");
  }
}

}  // namespace evkmap
