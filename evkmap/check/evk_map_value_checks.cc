// The checks of the numbers of a hex line as evkout takes them: a line that
// holds fewer than the five it reads, a number with more text joined to it,
// one beyond 16 bits, and bmp, TT1 and RC outside their ranges.
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "evkmap/check/evk_map_checks_internal.h"
#include "evkmap/check/findings.h"
#include "formats/decimal.h"
#include "formats/evk_map_file.h"
#include "formats/terrain_tables.h"
#include "formats/text_format.h"

namespace evkmap::evk_map_checks_internal {

using evk::Formatted;

namespace {

constexpr std::int32_t kMinSigned16 = kLowestSigned16;
constexpr std::int32_t kMaxSigned16 = kHighestSigned16;
constexpr std::array<std::string_view, evk::kEvkHexFieldsRead> kFieldNames = {"bmp", "TT1", "TT2",
                                                                              "TT3", "RC"};
// Room for the longest of the range findings' messages, with a quoted text
// of 19 characters.
constexpr std::size_t kRangeMessageRoom = 128;

}  // namespace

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

void EvkMapCheck::HexLine(const Piece& piece) {
  const int x = HexX();
  const int y = HexY();
  const Place start{piece.line, piece.column, -1, x, y};
  const bool rest_of_line = piece.column > 1;
  const bool empty = piece.text == "\n";
  if (empty) EmptyLineFinding(start);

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

// The ranges of bmp, TT1 and RC of a hex line of which `taken` numbers were
// taken, value_of(field), start_of(field) and end_of(field) (as FieldEnd)
// in the line, and its hex as evkout writes it.
template <typename ValueOf, typename StartOf, typename EndOf>
void EvkMapCheck::RangesAndHex(const Piece& piece, const Place& start, int taken_count,
                               ValueOf value_of, StartOf start_of, EndOf end_of) {
  Ranges(piece, start, taken_count, value_of, start_of, end_of);
  const Place spot = taken_count > static_cast<int>(kRCField)
                         ? FieldPlaceAt(start, start_of(kRCField), end_of(kRCField))
                         : start;
  KeepHex(piece.line, evk::LowWord(value_of(kBmpField)), value_of(kTT1Field),
          evk::LowWord(value_of(kRCField)),
          {static_cast<std::int32_t>(spot.column), static_cast<std::int32_t>(spot.end_column)});
}

// The range findings of RangesAndHex.
template <typename ValueOf, typename StartOf, typename EndOf>
void EvkMapCheck::Ranges(const Piece& piece, const Place& start, int taken_count, ValueOf value_of,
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
[[gnu::noinline]] void EvkMapCheck::RangeFinding(Check check, std::string_view line,
                                                 const Place& at, std::size_t start,
                                                 std::uint16_t word) {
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

}  // namespace evkmap::evk_map_checks_internal
