#ifndef FORMATS_EVK_MAP_GRID_H_
#define FORMATS_EVK_MAP_GRID_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "formats/data_line_reader.h"
#include "formats/evk_map_file.h"

namespace evk {

inline constexpr int kMaxSide = 80;  // W and H run from 1 to 80

enum class MapReadStatus {
  kRead,      // all W x H hex lines were read
  kBadSize,   // W or H outside 1 to 80; no hex line was read
  kEndsEarly  // the input ended before the last hex line
};

struct MapReadResult {
  MapReadStatus status = MapReadStatus::kRead;
  int hexes_read = 0;
};

// An EVK map file is read in two steps, by a reader that puts each hex where
// it goes as it comes: the size lines, whether W and H lie in 1 to 80, then
// the hex lines.
[[nodiscard]] bool ReadEvkMapSize(DataLineReader& reader, std::int32_t& W, std::int32_t& H);

// Reads exactly `count` hex lines, never more, and hands each hex to
// `take(index, hex)` in file order, index counting from 0.
template <typename TakeHex>
[[nodiscard]] MapReadResult ReadEvkHexLines(DataLineReader& reader, int count, TakeHex&& take) {
  std::size_t index = 0;
  const auto total = static_cast<std::size_t>(count < 0 ? 0 : count);
  while (index < total) {
    // The run of repeated lines that most of a map is, then one line the
    // usual way (after comments, or the first hex line).
    reader.TakeRepeatedLines(total - index, [&index, &take](std::string_view line) {
      take(index++, ParseEvkHexLine(line));
    });
    if (index == total) break;
    const std::optional<std::string_view> line = reader.Next();
    if (!line) return {MapReadStatus::kEndsEarly, static_cast<int>(index)};
    take(index++, ParseEvkHexLine(*line));
  }
  return {MapReadStatus::kRead, count};
}

}  // namespace evk

#endif  // FORMATS_EVK_MAP_GRID_H_
