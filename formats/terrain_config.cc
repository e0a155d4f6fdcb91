#include "formats/terrain_config.h"

#include <array>
#include <optional>
#include <string_view>

#include "formats/decimal.h"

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

template <bool kMarkSet>
void StoreEntry(std::string_view line, TileAttributeTable& table, TerrainEntriesSet* set) {
  std::array<std::int32_t, kTerrainEntryNumbers> numbers;  // the first `found` are set
  const std::size_t found = ParseDecimals(line, numbers);
  if (found == 0 || numbers[0] < 0 ||
      numbers[0] >= static_cast<std::int32_t>(kTileAttributeEntries)) {
    return;  // counts as an entry line, stores nothing
  }
  const auto index = static_cast<std::size_t>(numbers[0]);
  TileAttributes& entry = table[index];
  std::int16_t* const slots[] = {&entry.TT1, &entry.TT2, &entry.TT3,
                                 &entry.PL,  &entry.E2,  &entry.E3};
  // Numbers are counted from 1: the index, two ignored ones, then the slots.
  for (std::size_t position = kTerrainEntryFirstSlot; position <= found; ++position) {
    *slots[position - kTerrainEntryFirstSlot] = AsSigned16(LowWord(numbers[position - 1]));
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
