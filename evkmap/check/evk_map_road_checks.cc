// The checks of the roads of the hexes read: RC bits that are no road
// direction, roads that lead off the map, and roads that meet no road on the
// neighbouring hex, with the repairs that make them meet.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "evkmap/check/evk_map_checks_internal.h"
#include "evkmap/check/findings.h"
#include "formats/evk_map_grid.h"
#include "formats/text_format.h"

namespace evkmap::evk_map_checks_internal {

using evk::Formatted;

namespace {

constexpr std::uint8_t kAnyRoadBits = static_cast<std::uint8_t>(~kNotRoadBits);
// The road of each road bit of RC, by the bit's position (0 to 7): its side,
// the bit of the other half on the neighbour, and the step to the neighbour
// from an even and from an odd column.
struct RoadStep {
  Side side = Side::kNorth;
  std::uint8_t opposite_bit = 0;
  int dx = 0;
  int even_dy = 0;
  int odd_dy = 0;
};
constexpr auto kRoadSteps = [] {
  std::array<RoadStep, 8> steps{};
  for (const Side side : kSides) {
    const HexPosition even = Neighbour({0, 0}, side);
    const HexPosition odd = Neighbour({1, 0}, side);
    steps[static_cast<std::size_t>(std::countr_zero(RoadBit(side)))] = {
        side, RoadBit(Opposite(side)), even.x, even.y, odd.y};
  }
  return steps;
}();

// The bits set in `a` and `b` together, in a few steps of sums side by side
// (a build for any x86-64 has no instruction for it, and calls a function):
// their counts of each four bits (at most 8) summed before the bytes are.
constexpr std::int64_t BitCount2(std::uint64_t a, std::uint64_t b) {
  const auto fours = [](std::uint64_t bits) {
    bits -= (bits >> 1) & 0x5555555555555555u;
    return (bits & 0x3333333333333333u) + ((bits >> 2) & 0x3333333333333333u);
  };
  std::uint64_t sum = fours(a) + fours(b);
  sum = (sum & 0x0F0F0F0F0F0F0F0Fu) + ((sum >> 4) & 0x0F0F0F0F0F0F0F0Fu);
  return static_cast<std::int64_t>((sum * 0x0101010101010101u) >> 56);
}
static_assert(BitCount2(0, 0) == 0 && BitCount2(~std::uint64_t{0}, ~std::uint64_t{0}) == 128 &&
              BitCount2(0x8000000000000001u, 1) == 3 && BitCount2(0x00FF00F0u, 0xFFu) == 20);
// Room for the longest of the road findings' messages.
constexpr std::size_t kRoadMessageRoom = 104;

// One row of the map's roads: by side, a bit per column (x in bit x % 64
// of word x / 64) for the hexes whose RC has that side's road bit, and the
// count of hexes with a bit that is no road's.
struct RoadRows {
  using Bits = std::array<std::uint64_t, 2>;
  // Each set whole by RoadRowsOf, not before.
  std::array<Bits, kSides.size()> sides;
  std::int64_t not_road;

  // The columns below `count`.
  static Bits Below(int count) {
    const auto bits = [](int n) {
      return n >= 64 ? ~std::uint64_t{0} : n <= 0 ? 0 : (std::uint64_t{1} << n) - 1;
    };
    return {bits(count), bits(count - 64)};
  }
  // `bits` with column x + dx at column x (dx is -1, 0 or 1); what comes
  // from beyond the columns is 0.
  static Bits Shifted(const Bits& bits, int dx) {
    if (dx > 0) return {(bits[0] >> 1) | (bits[1] << 63), bits[1] >> 1};
    if (dx < 0) return {bits[0] << 1, (bits[1] << 1) | (bits[0] >> 63)};
    return bits;
  }
};
static constexpr std::uint64_t kEvenColumns = 0x5555555555555555u;

// The road rows of a W x H map, eight hexes at a time: their RC bytes
// side by side in a word, and each bit gathered from the eight bytes by one
// multiplication (bit 8i goes to bit 56 + i, and no two products meet).
std::unique_ptr<RoadRows[]> RoadRowsOf(const std::vector<MapHex>& hexes, int W, int H) {
  static_assert(evk::kMaxSide <= 128, "a row of bits holds at most 128 columns");
  constexpr std::uint64_t kLowBits = 0x0101010101010101u;
  constexpr std::uint64_t kGather = 0x0102040810204080u;
  std::unique_ptr<RoadRows[]> rows(new RoadRows[static_cast<std::size_t>(H)]);
  const MapHex* hex = hexes.data();
  for (int y = 0; y < H; ++y) {
    RoadRows& row = rows[static_cast<std::size_t>(y)];
    row.not_road = 0;
    // A word of columns at a time (both, the second empty for a map at
    // most 64 wide), its sides' bits gathered in locals.
    for (int x64 = 0; x64 < 128; x64 += 64) {
      std::array<std::uint64_t, kSides.size()> sides{};
      for (int x0 = x64; x0 < std::min(W, x64 + 64); x0 += 8) {
        const int count = std::min(8, W - x0);
        std::uint64_t word = 0;
        if (count == 8) {
          // Eight loads in a row, without a loop's steps.
          for (int k = 0; k < 8; ++k) word |= std::uint64_t{hex[k].RC} << (8 * k);
        } else {
          for (int k = 0; k < count; ++k) word |= std::uint64_t{hex[k].RC} << (8 * k);
        }
        hex += count;
        // A 0 or 1 in each byte, summed into the top byte.
        row.not_road +=
            static_cast<std::int64_t>(((((word >> 2) | (word >> 6)) & kLowBits) * kLowBits) >> 56);
        const int shift = x0 - x64;
        for (const Side side : kSides) {
          const int bit = std::countr_zero(RoadBit(side));
          const std::uint64_t gathered = (((word >> bit) & kLowBits) * kGather) >> 56;
          sides[static_cast<std::size_t>(side)] |= gathered << shift;
        }
      }
      for (const Side side : kSides) {
        const auto s = static_cast<std::size_t>(side);
        row.sides[s][static_cast<std::size_t>(x64 / 64)] = sides[s];
      }
    }
  }
  return rows;
}

}  // namespace

[[gnu::noinline]] void EvkMapCheck::CheckRoads() {
  // No road, and no bit that is no road's: nothing to find.
  if (road_bits_ == 0) return;
  // The road bits each hex lacks for the roads that come to it.
  std::vector<std::uint8_t> missing;
  if (findings_.repair_roads && !shifted_) {
    missing.assign(static_cast<std::size_t>(HexCount()), 0);
  }
  // In locals, which the calls for findings leave as they are.
  const int W = W_;
  const int H = H_;
  const MapHex* const hexes = model_.hexes.data();
  const HexSpot* const spots = spots_.get();
  const int* const hex_lines = model_.hex_lines.data();
  std::uint8_t* const lacking = missing.data();
  std::size_t hex = 0;
  for (int y = 0; y < H; ++y) {
    // Once every road finding is only counted, and no repair is wanted,
    // the rest of the map is counted.
    if (lacking == nullptr && findings_.OnlyCounted(Check::kRoadBits) &&
        findings_.OnlyCounted(Check::kRoadOffMap) && findings_.OnlyCounted(Check::kRoadUnmatched)) {
      CountRoadsFrom(y);
      break;
    }
    for (int x = 0; x < W; ++x, ++hex) {
      const std::uint8_t RC = hexes[hex].RC;
      if (RC == 0) continue;
      Place at = spots[hex].PlaceAt(hex_lines[hex], x, y);
      if ((RC & kNotRoadBits) != 0 && !findings_.CountedOnly(Check::kRoadBits, at)) {
        RoadBitsFinding(at, static_cast<std::uint8_t>(RC & kNotRoadBits));
      }
      // Only the sides that have a road: most hexes have none or two.
      const bool odd = (x % 2) != 0;
      for (unsigned roads = RC & kAnyRoadBits; roads != 0; roads &= roads - 1) {
        const RoadStep& step = kRoadSteps[static_cast<std::size_t>(std::countr_zero(roads))];
        const int next_x = x + step.dx;
        const int next_y = y + (odd ? step.odd_dy : step.even_dy);
        if (static_cast<unsigned>(next_x) >= static_cast<unsigned>(W) ||
            static_cast<unsigned>(next_y) >= static_cast<unsigned>(H)) {
          if (!findings_.CountedOnly(Check::kRoadOffMap, at)) RoadOffMapFinding(at, step.side);
          continue;
        }
        const std::size_t next = static_cast<std::size_t>(next_y * W + next_x);
        if ((hexes[next].RC & step.opposite_bit) == 0) {
          // It follows from a shift that moved either hex.
          at.cause_key = std::max(at.line, std::int64_t{hex_lines[next]});
          if (!findings_.CountedOnly(Check::kRoadUnmatched, at)) {
            RoadUnmatchedFinding(at, step.side, next_x, next_y);
          }
          at.cause_key = 0;
          if (lacking != nullptr) lacking[next] |= step.opposite_bit;
        }
      }
    }
  }
  for (std::size_t k = 0; k < missing.size(); ++k) {
    if (missing[k] == 0) continue;
    const auto x = static_cast<int>(k % static_cast<std::size_t>(W_));
    const auto y = static_cast<int>(k / static_cast<std::size_t>(W_));
    const int RC = model_.hexes[k].RC | missing[k];
    findings_.repairs.push_back(
        {LineRepair::Kind::kSetField, Check::kRoadUnmatched, model_.hex_lines[k],
         static_cast<std::int64_t>(kRCField), RC, "",
         Formatted("set RC of hex (%d, %d) to %d: the roads that come to it meet", x, y, RC), ""});
  }
}

// The road findings' messages, appended without a format: every run shows
// 20 of each kind. Apart from the loop over the hexes.
[[gnu::noinline]] void EvkMapCheck::RoadBitsFinding(const Place& at, std::uint8_t bits) {
  std::string message;
  message.reserve(kRoadMessageRoom);
  message += "RC bits 0x";
  evk::AppendHexByte(message, bits);
  message += " are no road direction: evkout writes them as they are";
  findings_.Add(Check::kRoadBits, at, std::move(message));
}
[[gnu::noinline]] void EvkMapCheck::RoadOffMapFinding(const Place& at, Side side) {
  std::string message;
  message.reserve(kRoadMessageRoom);
  message += "road toward the ";
  message += SideName(side);
  message += " leads off the map: evkout writes it, and it ends at the map's edge";
  findings_.Add(Check::kRoadOffMap, at, std::move(message));
}
[[gnu::noinline]] void EvkMapCheck::RoadUnmatchedFinding(const Place& at, Side side, int next_x,
                                                         int next_y) {
  std::string message;
  message.reserve(kRoadMessageRoom);
  message += "road toward the ";
  message += SideName(side);
  message += " meets no road: hex (";
  evk::AppendDecimal(message, next_x);
  message += ", ";
  evk::AppendDecimal(message, next_y);
  message += ") has none toward the ";
  message += SideName(Opposite(side));
  findings_.Add(Check::kRoadUnmatched, at, std::move(message));
}

// The road findings of the rows from `first_row` on, counted only: a row
// at a time, each road bit of RC as a row of bits, one per column
// (RoadRows), met against the rows of its neighbours' opposite bits.
[[gnu::noinline]] void EvkMapCheck::CountRoadsFrom(int first_row) {
  const int W = W_;
  const int H = H_;
  const std::unique_ptr<RoadRows[]> rows = RoadRowsOf(model_.hexes, W, H);
  // The columns of the map, and the even ones among them.
  const RoadRows::Bits columns = RoadRows::Below(W);
  const RoadRows::Bits even = {columns[0] & kEvenColumns, columns[1] & kEvenColumns};
  const RoadRows::Bits odd = {columns[0] & ~kEvenColumns, columns[1] & ~kEvenColumns};
  std::int64_t bits = 0;
  for (int y = first_row; y < H; ++y) bits += rows[static_cast<std::size_t>(y)].not_road;
  std::int64_t off_map = 0;
  std::int64_t unmatched = 0;
  // A side at a time, its masks made once.
  for (const Side side : kSides) {
    const auto s = static_cast<std::size_t>(side);
    const RoadStep& step = kRoadSteps[static_cast<std::size_t>(std::countr_zero(RoadBit(side)))];
    const auto opposite = static_cast<std::size_t>(Opposite(side));
    // The columns of each parity whose neighbour on this side is within
    // the columns.
    const RoadRows::Bits within = RoadRows::Shifted(columns, step.dx);
    const RoadRows::Bits even_within = {even[0] & within[0], even[1] & within[1]};
    const RoadRows::Bits odd_within = {odd[0] & within[0], odd[1] & within[1]};
    for (int y = first_row; y < H; ++y) {
      const RoadRows::Bits& roads = rows[static_cast<std::size_t>(y)].sides[s];
      if ((roads[0] | roads[1]) == 0) continue;
      // The columns whose neighbour on this side is on the map, and of
      // those the ones whose neighbour has the road's other half.
      RoadRows::Bits on_map{};
      RoadRows::Bits met{};
      const auto meet = [&](int next_y, const RoadRows::Bits& parity) {
        if (next_y < 0 || next_y >= H) return;
        const RoadRows::Bits halves =
            RoadRows::Shifted(rows[static_cast<std::size_t>(next_y)].sides[opposite], step.dx);
        for (std::size_t k = 0; k < 2; ++k) {
          on_map[k] |= parity[k];
          met[k] |= parity[k] & halves[k];
        }
      };
      meet(y + step.even_dy, even_within);
      meet(y + step.odd_dy, odd_within);
      const std::uint64_t off_low = roads[0] & ~on_map[0];
      const std::uint64_t off_high = roads[1] & ~on_map[1];
      if ((off_low | off_high) != 0) off_map += BitCount2(off_low, off_high);
      unmatched += BitCount2(roads[0] & on_map[0] & ~met[0], roads[1] & on_map[1] & ~met[1]);
    }
  }
  findings_.CountOnly(Check::kRoadBits, bits);
  findings_.CountOnly(Check::kRoadOffMap, off_map);
  findings_.CountOnly(Check::kRoadUnmatched, unmatched);
}

}  // namespace evkmap::evk_map_checks_internal
