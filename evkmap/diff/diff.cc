/*
 * Finds where two maps differ and puts the result into lines of text. CompareMaps walks the
 * rectangle that both maps have, row by row, and records in a MapDifference one entry per
 * differing field, along with both sizes and notes on terrain it could not compare. The line
 * functions only read that record, and DiffText joins their lines. The entries keep the order of
 * the walk; nothing sorts them later.
 */
#include "evkmap/diff/diff.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

#include "evkmap/model/terrain_names.h"

namespace evkmap {
namespace {

// The hex (x, y) of a map, or nothing when the map does not hold it.
const MapHex* HexAt(const MapModel& map, int x, int y) {
  // Hexes lie row by row, W to a row: in a map 12 wide, (3, 2) is index 2 * 12 + 3 = 27. Only the
  // index is checked, so x must be below W, or the hex found belongs to a later row.
  const std::size_t index =
      static_cast<std::size_t>(y) * static_cast<std::size_t>(map.W) + static_cast<std::size_t>(x);
  return index < map.hexes.size() ? &map.hexes[index] : nullptr;
}

bool HasTerrain(const MapModel& map) {
  return std::any_of(map.hexes.begin(), map.hexes.end(),
                     [](const MapHex& hex) { return hex.terrain.has_value(); });
}

std::string Size(int W, int H) { return std::to_string(W) + "x" + std::to_string(H); }

// The number stands beside the name because values share names: 12 and 18 are both mountain.
std::string NamedTerrain(std::uint16_t value) {
  return std::to_string(value) + " (" + std::string(TerrainNameOf(value)) + ")";
}

}  // namespace

std::string_view TerrainNameOf(std::uint16_t tile_map_value) {
  return StyleOf(TerrainOf(tile_map_value)).name;
}

MapDifference CompareMaps(const MapModel& a, const MapModel& b, std::string_view a_name,
                          std::string_view b_name, const DiffOptions& options) {
  MapDifference result;
  result.a_W = a.W;
  result.a_H = a.H;
  result.b_W = b.W;
  result.b_H = b.H;

  bool compare_terrain = options.compare_terrain;
  if (compare_terrain) {
    // Both maps are looked at even when the first has no terrain, so each one lacking it gets its
    // own note.
    for (const auto& [map, name] : {std::pair{&a, a_name}, std::pair{&b, b_name}}) {
      if (!HasTerrain(*map)) {
        result.notes.push_back("note: terrain not compared: no tile map values for " +
                               std::string(name));
        compare_terrain = false;
      }
    }
  }

  int terrain_unknown = 0;  // hexes whose terrain one side lacks
  const int W = std::min(a.W, b.W);
  const int H = std::min(a.H, b.H);
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      const MapHex* hex_a = HexAt(a, x, y);
      const MapHex* hex_b = HexAt(b, x, y);
      if (hex_a == nullptr || hex_b == nullptr) continue;
      // The count of entries before and after tells whether this hex differs, so a changed tile
      // and RC give two entries but add one to hexes_differ.
      const std::size_t before = result.fields.size();
      if (hex_a->tile != hex_b->tile) {
        result.fields.push_back({x, y, DiffField::kTile, hex_a->tile, hex_b->tile});
      }
      if (compare_terrain) {
        // A hex that lacks the value on both sides counts here too; it is noted, not reported as a
        // difference.
        if (!hex_a->terrain || !hex_b->terrain) {
          ++terrain_unknown;
        } else if (*hex_a->terrain != *hex_b->terrain) {
          result.fields.push_back({x, y, DiffField::kTerrain, *hex_a->terrain, *hex_b->terrain});
        }
      }
      if (hex_a->RC != hex_b->RC) {
        result.fields.push_back({x, y, DiffField::kRC, hex_a->RC, hex_b->RC});
      }
      if (result.fields.size() != before) ++result.hexes_differ;
    }
  }
  if (terrain_unknown > 0) {
    result.notes.push_back("note: terrain not compared at " + std::to_string(terrain_unknown) +
                           (terrain_unknown == 1 ? " hex" : " hexes") +
                           " without a tile map value");
  }
  return result;
}

std::string SizeLine(const MapDifference& difference) {
  return "size " + Size(difference.a_W, difference.a_H) + " -> " +
         Size(difference.b_W, difference.b_H);
}

std::string DifferenceLine(const FieldDifference& difference) {
  std::string line =
      "hex (" + std::to_string(difference.x) + ", " + std::to_string(difference.y) + "): ";
  switch (difference.field) {
    case DiffField::kTile:
      return line + "tile " + std::to_string(difference.a) + " -> " + std::to_string(difference.b);
    case DiffField::kTerrain:
      return line + "terrain " + NamedTerrain(difference.a) + " -> " + NamedTerrain(difference.b);
    case DiffField::kRC:
      return line + "RC " + std::to_string(difference.a) + " -> " + std::to_string(difference.b);
  }
  return line;
}

std::string SummaryLine(const MapDifference& difference) {
  // A difference in size alone gets past this test, so 3x2 against 4x2 with equal shared hexes
  // gives "0 hexes differ".
  if (!difference.any()) return "no differences";
  if (difference.hexes_differ == 1) return "1 hex differs";
  return std::to_string(difference.hexes_differ) + " hexes differ";
}

std::string DiffText(const MapDifference& difference) {
  std::string text;
  if (difference.size_differs()) text += SizeLine(difference) + "\n";
  for (const FieldDifference& field : difference.fields) text += DifferenceLine(field) + "\n";
  for (const std::string& note : difference.notes) text += note + "\n";
  text += SummaryLine(difference) + "\n";
  return text;
}

}  // namespace evkmap
