/*
 * Decides which hexes of a map can be drawn, how a hex's road bits fit its neighbours', what text
 * describes a hex and which picture kind a file name asks for. DrawnAreaOf sets the limit for
 * roads: RoadAcross tests both the hex and its neighbour against that count, and HexDescription
 * asks RoadAcross about each side in turn. No state is kept between calls.
 */
#include "evkmap/picture/picture.h"

#include <algorithm>

#include "evkmap/model/terrain_names.h"
#include "formats/ascii.h"

namespace evkmap {

DrawnArea DrawnAreaOf(const MapModel& map) {
  if (map.W <= 0 || map.H <= 0) return {};
  const std::size_t W = static_cast<std::size_t>(map.W);
  const std::size_t hexes = std::min(W * static_cast<std::size_t>(map.H), map.hexes.size());
  if (hexes == 0) return {};
  // Rows round up so that an incomplete last row counts: with W 3, 4 hexes give 3 columns and (4 +
  // 2) / 3 = 2 rows, while 2 hexes give 2 columns and 1 row.
  return {hexes, static_cast<int>(std::min(W, hexes)), static_cast<int>((hexes + W - 1) / W)};
}

namespace {

[[nodiscard]] bool Drawn(const MapModel& map, std::size_t drawn, HexPosition hex) {
  // In row order an x of W would land on the next row, so x needs its own upper bound; y gets its
  // bound from the index.
  return hex.x >= 0 && hex.x < map.W && hex.y >= 0 && map.IndexOf(hex) < drawn;
}

void AppendHexNumber(std::string& out, unsigned value) {
  static constexpr std::string_view kDigits = "0123456789abcdef";
  out += "0x";
  out += kDigits[(value >> 4) & 0xf];
  out += kDigits[value & 0xf];
}

}  // namespace

Road RoadAcross(const MapModel& map, int x, int y, Side side) {
  const std::size_t drawn = DrawnAreaOf(map).hexes;
  // The position is tested before At reads it, so a hex outside the drawn ones simply has no road.
  if (!Drawn(map, drawn, {x, y}) || (map.At(x, y).RC & RoadBit(side)) == 0) return Road::kNone;
  const HexPosition next = Neighbour({x, y}, side);
  if (!Drawn(map, drawn, next)) return Road::kOffMap;
  return (map.At(next.x, next.y).RC & RoadBit(Opposite(side))) != 0 ? Road::kMeets : Road::kOneWay;
}

std::string HexDescription(const MapModel& map, int x, int y) {
  const MapHex& hex = map.At(x, y);
  std::string text = "(";
  text += std::to_string(x);
  text += ", ";
  text += std::to_string(y);
  text += ") bmp ";
  text += std::to_string(hex.bmp);
  // The tile only where it is not simply bmp - 1 (a bmp the game has no tile for).
  if (hex.tile + 1 != hex.bmp) {
    text += " (tile ";
    text += std::to_string(hex.tile);
    text += ')';
  }
  text += ", ";
  const Terrain terrain = TerrainOf(hex.terrain);
  if (!hex.terrain) {
    text += "terrain unknown (no tile map value)";
  } else {
    text += StyleOf(terrain).name;
    if (terrain == Terrain::kUnknown) {
      text += " (tile map value ";
      text += std::to_string(*hex.terrain);
      text += ')';
    }
  }
  if (map.source == MapSource::kEvkMapFile) {
    text += ", TT1 ";
    text += std::to_string(hex.TT1);
  }
  text += ", RC ";
  text += std::to_string(hex.RC);
  // The first road found takes this lead-in and later ones a comma; a hex without roads gets
  // neither.
  const char* separator = ": road ";
  for (const Side side : kSides) {
    const Road road = RoadAcross(map, x, y, side);
    if (road == Road::kNone) continue;
    text += separator;
    separator = ", ";
    text += SideName(side);
    if (road == Road::kOffMap) text += " (off the map)";
    if (road == Road::kOneWay) text += " (no road back)";
  }
  // RC 20 is 0x14: 0x10 is the road south, and the remaining 0x04 is reported here.
  for (unsigned bit = 1; bit <= 0x80; bit <<= 1) {
    if ((hex.RC & kNotRoadBits & bit) == 0) continue;
    text += "; ";
    AppendHexNumber(text, bit);
    text += " is no road direction";
  }
  return text;
}

std::optional<PictureKind> PictureKindOf(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  const std::size_t slash = name.find_last_of("/\\");
  // A dot before the last slash belongs to a directory, as in "dir.svg/map".
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return std::nullopt;
  }
  std::string extension(name.substr(dot + 1));
  for (char& c : extension) c = evk::AsciiLower(c);
  if (extension == "svg") return PictureKind::kSvg;
  if (extension == "html") return PictureKind::kHtml;
  if (extension == "png") return PictureKind::kPng;
  return std::nullopt;
}

}  // namespace evkmap
