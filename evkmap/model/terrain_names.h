#ifndef EVKMAP_MODEL_TERRAIN_NAMES_H_
#define EVKMAP_MODEL_TERRAIN_NAMES_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// The game's terrain types, named by the value of a hex in the tile map file,
// and the colour each is drawn in.
namespace evkmap {

enum class Terrain {
  kClear,
  kCoast,
  kOcean,
  kPort,
  kRiver,
  kMountain,
  kAirfield,
  kSwamp,
  kCity,
  kRough,
  kForest,
  kDesert,
  kFortification,
  kBocage,
  kRoughDesert,
  kEscarpment,
  kUnknown,  // a tile map value the game has no terrain for, or none at all
};
inline constexpr std::size_t kTerrainCount = 17;

struct Colour {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend bool operator==(const Colour&, const Colour&) = default;
};

struct TerrainStyle {
  std::string_view name;   // as the legend and the hover text say it
  std::string_view label;  // the same as one word, for the pictures' class names
  Colour colour;
};

// Water is blue, woods green, heights brown, built-up land red or grey; the
// kinds that often border each other (clear, coast, ocean, river; rough,
// mountain, escarpment; desert, rough desert) differ clearly in lightness or
// hue, so a map shifted by one hex looks wrong at a glance. Unknown terrain is
// a neutral grey that no real terrain uses.
// clang-format off
inline constexpr std::array<TerrainStyle, kTerrainCount> kTerrainStyles = {{
//   name             label             colour
    {"clear",         "clear",          {0xc9, 0xdc, 0x8c}},
    {"coast",         "coast",          {0xee, 0xe0, 0xb0}},
    {"ocean",         "ocean",          {0x2f, 0x6f, 0xc0}},
    {"port",          "port",           {0x7a, 0x4f, 0xa8}},
    {"river",         "river",          {0x7f, 0xc4, 0xf0}},
    {"mountain",      "mountain",       {0x8a, 0x5a, 0x33}},
    {"airfield",      "airfield",       {0xb8, 0xc0, 0xd8}},
    {"swamp",         "swamp",          {0x5f, 0x8f, 0x6f}},
    {"city",          "city",           {0xc8, 0x3c, 0x32}},
    {"rough",         "rough",          {0xb0, 0xa0, 0x78}},
    {"forest",        "forest",         {0x2a, 0x7a, 0x32}},
    {"desert",        "desert",         {0xf2, 0xd0, 0x5a}},
    {"fortification", "fortification",  {0x50, 0x50, 0x50}},
    {"bocage",        "bocage",         {0x8c, 0xa8, 0x32}},
    {"rough desert",  "rough-desert",   {0xd0, 0x98, 0x50}},
    {"escarpment",    "escarpment",     {0xa8, 0x40, 0x20}},
    {"unknown",       "unknown",        {0xbd, 0xbd, 0xbd}},
}};
// clang-format on

// The terrain of each tile map value the game knows; every other value is
// unknown.
// clang-format off
inline constexpr std::array<Terrain, 40> kTerrainByTileMapValue = {
//  0                 1                 2                 3
    Terrain::kClear,  Terrain::kClear,  Terrain::kClear,  Terrain::kClear,
//  4                 5                 6                 7
    Terrain::kCoast,  Terrain::kCoast,  Terrain::kCoast,  Terrain::kOcean,
//  8                 9                 10                11
    Terrain::kPort,   Terrain::kRiver,  Terrain::kRiver,  Terrain::kRiver,
//  12 to 18
    Terrain::kMountain, Terrain::kMountain, Terrain::kMountain, Terrain::kMountain,
    Terrain::kMountain, Terrain::kMountain, Terrain::kMountain,
//  19                   20               21              22
    Terrain::kAirfield,  Terrain::kSwamp, Terrain::kCity, Terrain::kRough,
//  23                   24                25                       26
    Terrain::kForest,    Terrain::kDesert, Terrain::kFortification, Terrain::kFortification,
//  27                   28                29                       30
    Terrain::kBocage,    Terrain::kBocage, Terrain::kPort,          Terrain::kDesert,
//  31                   32                  33                       34
    Terrain::kMountain,  Terrain::kMountain, Terrain::kFortification, Terrain::kRoughDesert,
//  35                     36                     37             38
    Terrain::kEscarpment,  Terrain::kEscarpment,  Terrain::kPort, Terrain::kDesert,
//  39
    Terrain::kUnknown,
};
// clang-format on

[[nodiscard]] constexpr Terrain TerrainOf(std::optional<std::uint16_t> tile_map_value) {
  if (!tile_map_value || *tile_map_value >= kTerrainByTileMapValue.size()) {
    return Terrain::kUnknown;
  }
  return kTerrainByTileMapValue[*tile_map_value];
}
[[nodiscard]] constexpr const TerrainStyle& StyleOf(Terrain terrain) {
  return kTerrainStyles[static_cast<std::size_t>(terrain)];
}
static_assert(TerrainOf(7) == Terrain::kOcean && TerrainOf(34) == Terrain::kRoughDesert &&
              TerrainOf(39) == Terrain::kUnknown && TerrainOf(40) == Terrain::kUnknown &&
              TerrainOf(std::nullopt) == Terrain::kUnknown);
static_assert(StyleOf(Terrain::kUnknown).name == "unknown" &&
              StyleOf(Terrain::kEscarpment).name == "escarpment");

}  // namespace evkmap

#endif  // EVKMAP_MODEL_TERRAIN_NAMES_H_
