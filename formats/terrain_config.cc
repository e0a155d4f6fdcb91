#include "formats/terrain_config.h"

#include <array>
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
// `found` of `numbers`. The six values of the slots mostly stand as a hex
// line has its numbers, each a space and then its usual field (evkout's
// quick way: "%3d" and the space after it, for the last the line feed that
// ends the line): such fields are taken whole, by that look-up, up to the
// first that is not one, and the rest goes by the rules.
std::size_t EntryNumbers(std::string_view line,
                         std::array<std::int32_t, kTerrainEntryNumbers>& numbers) {
  using evk_hex_line_internal::kFieldWidth;
  using evk_hex_line_internal::kUsualFields;
  if (line.empty() || line.back() != '\n') return ParseDecimals(line, numbers);
  decimal_internal::LineNumbers scanner(line);
  constexpr std::size_t kFirstSlot = kTerrainEntryFirstSlot - 1;
  std::size_t found = 0;
  for (; found < kFirstSlot; ++found) {
    if (!scanner.Take(numbers[found])) return found;
  }
  // A space and a usual field for each slot, all within the line.
  constexpr std::size_t kSlots = kTerrainEntryNumbers - kFirstSlot;
  if (scanner.left() > kSlots * kFieldWidth) {
    const std::uint8_t* const fields = scanner.next();
    constexpr std::uint32_t kLineFeedToSpace = std::uint32_t{'\n' ^ ' '} << 24;
    std::size_t usual = 0;
    for (; usual < kSlots; ++usual) {
      const std::uint8_t* const at = fields + usual * kFieldWidth;
      if (at[0] != ' ') break;
      std::uint32_t text =
          LoadLe32(std::span<const std::uint8_t, kFieldWidth>(at + 1, kFieldWidth));
      if (usual + 1 == kSlots && (text >> 24) == '\n') text ^= kLineFeedToSpace;
      const evk_hex_line_internal::UsualField& field =
          kUsualFields[evk_hex_line_internal::Slot(text)];
      if (field.text != text) break;
      numbers[found++] = field.value;
    }
    scanner.Pass(usual * kFieldWidth);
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
