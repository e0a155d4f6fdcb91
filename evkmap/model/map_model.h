#ifndef EVKMAP_MODEL_MAP_MODEL_H_
#define EVKMAP_MODEL_MAP_MODEL_H_

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "evkmap/model/checks.h"

// What evkmap knows of one map once it has read it, whichever side of the
// conversion it came from, and what its checks found. The checks fill it; the
// pictures are drawn from it.
namespace evkmap {

// One finding of a check. `message` is the text that `check` prints between
// "SEVERITY: " and " [check-name]", the check's name as RuleOf gives it.
struct Finding {
  Severity severity = Severity::kNote;
  Check check = Check::kFileAccess;
  std::string message;  // for a binary file without the " at offset N (hex x, y)" tail
  int line = 0;         // text files: 1-based line and column in the file's own lines
  int column = 0;
  // The column just past what the finding is about (a number, a byte, the
  // end of a long line) when that is known, else 0.
  int end_column = 0;
  std::int64_t offset = -1;  // binary files: the byte offset, -1 when none
  int x = -1;                // the hex the finding is about, -1 when none
  int y = -1;
  // A cause: how many findings follow from it. A finding that follows from
  // one: the place of its cause (line 0 when it follows from none).
  std::int64_t folded = 0;
  int cause_line = 0;
  int cause_column = 0;
};

// One hex as the game will see it.
struct MapHex {
  std::uint16_t bmp = 0;   // the 1-based tile number as read (low 16 bits)
  std::uint16_t tile = 0;  // the game's 0-based tile number (after the tile rule for an EVK map)
  std::int32_t TT1 = 0;    // as read from an EVK map file; 0 for a map set file
  std::optional<std::uint16_t> terrain;  // the tile map value; none when not known
  std::uint8_t RC = 0;                   // the road byte as the game gets it
};

enum class MapSource { kEvkMapFile, kMapSetFile };

struct HexPosition {
  int x = 0;
  int y = 0;
  friend bool operator==(const HexPosition&, const HexPosition&) = default;
};

struct MapModel {
  MapSource source = MapSource::kEvkMapFile;
  int W = 0;  // what can be drawn: 0 when the size could not be read
  int H = 0;
  // W x H, row after row (y outer, x inner); those read, when the file ends early.
  std::vector<MapHex> hexes;
  // An EVK map file: the line of the file each of `hexes` was read from.
  std::vector<int> hex_lines;
  std::vector<std::string> notes;  // shown with the picture, such as a missing tile map file

  // Where the hex at `index` of `hexes` stands, and the index of hex (x, y)
  // (which may lie beyond the hexes read); W must be above 0.
  [[nodiscard]] HexPosition PositionOf(std::size_t index) const {
    const auto columns = static_cast<std::size_t>(W);
    return {static_cast<int>(index % columns), static_cast<int>(index / columns)};
  }
  [[nodiscard]] std::size_t IndexOf(HexPosition hex) const {
    return static_cast<std::size_t>(hex.y) * static_cast<std::size_t>(W) +
           static_cast<std::size_t>(hex.x);
  }

  [[nodiscard]] const MapHex& At(int x, int y) const { return hexes[IndexOf({x, y})]; }
};

// The road bits of RC, one per side of a hex. On the game's map the hexes
// stand in columns, and every odd column (x = 1, 3, ...) sits half a hex lower
// than the even ones.
enum class Side { kNorth, kNorthEast, kSouthEast, kSouth, kSouthWest, kNorthWest };
inline constexpr std::array<Side, 6> kSides = {Side::kNorth, Side::kNorthEast, Side::kSouthEast,
                                               Side::kSouth, Side::kSouthWest, Side::kNorthWest};
// clang-format off
inline constexpr std::array<std::uint8_t, 6> kRoadBit = {
//  N     NE    SE    S     SW    NW
    0x01, 0x02, 0x08, 0x10, 0x20, 0x80,
};
// clang-format on
// The two bits of RC that are no side's (0x04 and 0x40).
inline constexpr std::uint8_t kNotRoadBits = [] {
  unsigned road = 0;
  for (const std::uint8_t bit : kRoadBit) road |= bit;
  return static_cast<std::uint8_t>(~road);
}();
static_assert(kNotRoadBits == (0x04 | 0x40));

// The sides' names, as the messages and the pictures spell them, in the order
// of kSides (C strings, for the messages' formats).
inline constexpr std::array<const char*, 6> kSideNames = {"north", "north-east", "south-east",
                                                          "south", "south-west", "north-west"};

[[nodiscard]] constexpr std::uint8_t RoadBit(Side side) {
  return kRoadBit[static_cast<std::size_t>(side)];
}
[[nodiscard]] constexpr const char* SideName(Side side) {
  return kSideNames[static_cast<std::size_t>(side)];
}
[[nodiscard]] constexpr Side Opposite(Side side) {
  return kSides[(static_cast<std::size_t>(side) + 3) % 6];
}

// The neighbour of (x, y) across `side`; it may lie off the map.
[[nodiscard]] constexpr HexPosition Neighbour(HexPosition hex, Side side) {
  const bool odd = (hex.x % 2) != 0;
  switch (side) {
    case Side::kNorth:
      return {hex.x, hex.y - 1};
    case Side::kSouth:
      return {hex.x, hex.y + 1};
    case Side::kNorthEast:
      return {hex.x + 1, odd ? hex.y : hex.y - 1};
    case Side::kSouthEast:
      return {hex.x + 1, odd ? hex.y + 1 : hex.y};
    case Side::kSouthWest:
      return {hex.x - 1, odd ? hex.y + 1 : hex.y};
    case Side::kNorthWest:
      return {hex.x - 1, odd ? hex.y : hex.y - 1};
  }
  return hex;
}
static_assert(Neighbour({2, 2}, Side::kNorthEast) == HexPosition{3, 1});
static_assert(Neighbour({3, 1}, Side::kSouthWest) == HexPosition{2, 2});
static_assert(Neighbour({1, 1}, Side::kSouthEast) == HexPosition{2, 2});
static_assert(Neighbour({2, 2}, Side::kNorthWest) == HexPosition{1, 1});

}  // namespace evkmap

#endif  // EVKMAP_MODEL_MAP_MODEL_H_
