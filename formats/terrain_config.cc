#include "formats/terrain_config.h"

#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "formats/byte_order.h"
#include "formats/decimal.h"
#include "formats/evk_map_file.h"

namespace evk {
namespace {

// Takes the first number of the next data line into `number`, which keeps its
// value when the line holds none. Returns false once the input has ended.
bool TakeRunningNumber(DataLineReader& reader, std::int32_t& number) {
  const std::optional<std::string_view> line = reader.Next();
  if (!line) return false;
  const Decimal decimal = ParseDecimal(*line);
  if (decimal.found) number = decimal.value;
  return true;
}

// Passes over `count` data lines, stopping early at the end of the input
// (where every further line would be empty anyway).
void SkipLines(DataLineReader& reader, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    if (!reader.Next()) return;
  }
}

// The numbers of an entry line, as ParseDecimals takes them: the first
// `found` of `numbers`. The six values of the slots mostly stand in columns
// of three or four characters, a space before each, as a hex line has its
// numbers: each is then the usual field of the hex lines' quick way ("%3d"
// and a space), as it lies (in three characters, the space the next
// column's, or the line feed that ends the line, for the last) or turned
// about (in four, " %3d" and then no digit), and taken whole by that
// look-up, up to the first that is not one; the rest goes by the rules.
[[gnu::always_inline]] inline std::size_t EntryNumbers(
    std::string_view line, std::array<std::int32_t, kTerrainEntryNumbers>& numbers) {
  using evk_hex_line_internal::kFieldWidth;
  using evk_hex_line_internal::kUsualFields;
  using evk_hex_line_internal::Slot;
  if (line.empty() || line.back() != '\n') return ParseDecimals(line, numbers);
  decimal_internal::LineNumbers scanner(line);
  constexpr std::size_t kFirstSlot = kTerrainEntryFirstSlot - 1;
  std::size_t found = 0;
  for (; found < kFirstSlot; ++found) {
    if (!scanner.Take(numbers[found])) return found;
  }
  constexpr std::size_t kSlots = kTerrainEntryNumbers - kFirstSlot;
  const std::uint8_t* const fields = scanner.next();
  const auto word = [](const std::uint8_t* at) {
    return LoadLe32(std::span<const std::uint8_t, kFieldWidth>(at, kFieldWidth));
  };
  const auto usual = [](std::uint32_t text, std::int32_t& value) {
    const evk_hex_line_internal::UsualField& field = kUsualFields[Slot(text)];
    value = field.value;
    return field.text == text;
  };
  std::size_t taken = 0;
  if (scanner.left() > kSlots * kFieldWidth && fields[0] == ' ') {
    // Columns of three: a space, then the field, whose space is the next
    // column's (and the last field's line feed, as a space).
    constexpr std::size_t kColumn = kFieldWidth;
    constexpr std::uint32_t kLineFeedToSpace = std::uint32_t{'\n' ^ ' '} << 24;
    for (; taken < kSlots; ++taken) {
      const std::uint8_t* const at = fields + taken * kColumn;
      std::uint32_t text = word(at + 1);
      if (taken + 1 == kSlots && (text >> 24) == '\n') text ^= kLineFeedToSpace;
      if (at[0] != ' ' || !usual(text, numbers[found])) break;
      ++found;
    }
    if (taken == 0 && scanner.left() > kSlots * (kColumn + 1)) {
      // Columns of four: a space, then a space and the field's number, and
      // no digit after it.
      constexpr std::size_t kWide = kColumn + 1;
      for (; taken < kSlots; ++taken) {
        const std::uint8_t* const at = fields + taken * kWide;
        const std::uint32_t text = std::rotr(word(at + 1), 8);
        if (at[0] != ' ' || static_cast<std::uint8_t>(at[kWide] - '0') < 10 ||
            !usual(text, numbers[found])) {
          break;
        }
        ++found;
      }
      scanner.Pass(taken * kWide);
    } else {
      scanner.Pass(taken * kColumn);
    }
  }
  while (found < numbers.size() && scanner.Take(numbers[found])) ++found;
  return found;
}

template <bool kMarkSet>
void StoreEntry(std::string_view line, TileAttributeTable& table, TerrainEntriesSet* set) {
  std::array<std::int32_t, kTerrainEntryNumbers> numbers;  // the first `found` are set
  const std::size_t found = EntryNumbers(line, numbers);
  if (found == 0 || numbers[0] < 0 ||
      numbers[0] >= static_cast<std::int32_t>(kTileAttributeEntries)) {
    return;  // counts as an entry line, stores nothing
  }
  const auto index = static_cast<std::size_t>(numbers[0]);
  TileAttributes& entry = table[index];
  const auto slot = [&](std::size_t position) {
    return AsSigned16(LowWord(numbers[position - 1]));
  };
  // Numbers are counted from 1: the index, two ignored ones, then the slots.
  if (found == kTerrainEntryNumbers) {
    constexpr std::size_t kFirst = kTerrainEntryFirstSlot;
    entry = {slot(kFirst),     slot(kFirst + 1), slot(kFirst + 2),
             slot(kFirst + 3), slot(kFirst + 4), slot(kFirst + 5)};
    if constexpr (kMarkSet) (*set)[index] = true;
    return;
  }
  std::int16_t* const slots[] = {&entry.TT1, &entry.TT2, &entry.TT3,
                                 &entry.PL,  &entry.E2,  &entry.E3};
  for (std::size_t position = kTerrainEntryFirstSlot; position <= found; ++position) {
    *slots[position - kTerrainEntryFirstSlot] = slot(position);
    if constexpr (kMarkSet) (*set)[index] = true;
  }
}

// evkin's reading has no set to mark, and is the same code as if there were
// none to mark.
template <bool kMarkSet>
std::int32_t Read(DataLineReader& reader, TileAttributeTable& table, TerrainEntriesSet* set) {
  std::int32_t number = 0;
  for (int i = 0; i < kConfigHeaderLines; ++i) TakeRunningNumber(reader, number);
  for (int block = 0; block < kConfigIgnoredBlocks; ++block) {
    TakeRunningNumber(reader, number);
    SkipLines(reader, number);
  }

  std::int32_t entry_counter = 0;
  while (entry_counter < kMaxTerrainEntryLines) {
    const std::optional<std::string_view> line = reader.Next();
    if (!line) break;
    StoreEntry<kMarkSet>(*line, table, set);
    ++entry_counter;
  }
  return entry_counter;
}

}  // namespace

std::int32_t ReadTerrainConfig(DataLineReader& reader, TileAttributeTable& table,
                               TerrainEntriesSet* set) {
  return set == nullptr ? Read<false>(reader, table, nullptr) : Read<true>(reader, table, set);
}

}  // namespace evk
