#ifndef EVKMAP_DIFF_DIFF_H_
#define EVKMAP_DIFF_DIFF_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "evkmap/model/map_model.h"

// What differs between two maps as the game would see them: the size, and for
// every hex that both have its tile number, its terrain (the tile map value)
// and its RC byte. The text form, one line per differing field in hex order:
//
//   size 12x8 -> 12x9
//   hex (3, 0): tile 130 -> 12
//   hex (3, 0): terrain 7 (ocean) -> 23 (forest)
//   hex (5, 2): RC 0 -> 17
//   note: terrain not compared: no tile map values for Map01.set
//   2 hexes differ
//
// The size line, when there is one, comes first; the notes, when there are
// any, come right before the closing line ("no differences" when nothing
// differs).
namespace evkmap {

struct DiffOptions {
  bool compare_terrain = true;  // false for --no-terrain
};

enum class DiffField { kTile, kTerrain, kRC };

struct FieldDifference {
  int x = 0;
  int y = 0;
  DiffField field = DiffField::kTile;
  std::uint16_t a = 0;  // the value in A, then in B
  std::uint16_t b = 0;
};

struct MapDifference {
  int a_W = 0;
  int a_H = 0;
  int b_W = 0;
  int b_H = 0;
  std::vector<FieldDifference> fields;  // in hex order, then tile, terrain, RC
  int hexes_differ = 0;                 // hexes that both maps have and that differ
  std::vector<std::string> notes;

  [[nodiscard]] bool size_differs() const { return a_W != b_W || a_H != b_H; }
  [[nodiscard]] bool any() const { return size_differs() || !fields.empty(); }
};

// Compares A with B; the names are the ones the notes use.
[[nodiscard]] MapDifference CompareMaps(const MapModel& a, const MapModel& b,
                                        std::string_view a_name, std::string_view b_name,
                                        const DiffOptions& options);

// The game's name for a tile map value, as the pictures name it.
[[nodiscard]] std::string_view TerrainNameOf(std::uint16_t tile_map_value);

// "size 12x8 -> 12x9", without a line end.
[[nodiscard]] std::string SizeLine(const MapDifference& difference);
// "hex (3, 0): terrain 7 (ocean) -> 23 (forest)", without a line end.
[[nodiscard]] std::string DifferenceLine(const FieldDifference& difference);
// "2 hexes differ", "1 hex differs" or "no differences", without a line end.
[[nodiscard]] std::string SummaryLine(const MapDifference& difference);

// The whole text form, each line ended by a line feed.
[[nodiscard]] std::string DiffText(const MapDifference& difference);

}  // namespace evkmap

#endif  // EVKMAP_DIFF_DIFF_H_
