#include "exporter/evkout.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "exporter/map_grids.h"
#include "exporter/terrain_tables.h"
#include "formats/data_line_reader.h"
#include "formats/decimal.h"
#include "formats/dos_file.h"
#include "formats/map_set_file.h"
#include "formats/scenario_file.h"
#include "formats/text_format.h"
#include "formats/tile_map_file.h"

namespace evkout {
namespace {

constexpr std::array<std::string_view, 10> kUsage = {
    "\nEVKOUT converts an EVK map to a Panzer General map\n",
    "by generating the files Mapxx.stm, Mapxx.set and Gamexxx.scn\n",
    "using an EVK format map as input.\n",
    "USEAGE: EVKOUT filename nn [X] [Tfilename] [Nfilename]\n",
    "  filename is the complete name of the EVK map file\n",
    "  nn is the number 0-99 for the Panzer General files\n",
    "  [X] if present, use expanded tile set (not implemented yet)\n",
    "  Tfilename the name of a terrain configuration file (not implemented)\n",
    "  Nfilename the name of a name configuration file (not implemented)\n",
    "\nVersion 0.1 by Quintel 1/15/99\n",
};
constexpr const char* kMapNumberOutOfRange = "\nMap number %d out of range.\n";
constexpr const char* kCouldNotOpenMapFile = "\nCould not open EVK map file %s.\n";
constexpr const char* kMapSizeOutOfRange = "\nMap size %d x %d out of range (80x80)\n";
constexpr const char* kMapFileEndsEarly = "\nEVK map file %s ends after %d of %d hexes.\n";
constexpr const char* kCouldNotWrite = "\nCould not write %s.\n";

constexpr const char* kScenarioName = "Game%03d.scn";
constexpr const char* kTileMapName = "Map%02d.stm";
constexpr const char* kMapSetName = "Map%02d.set";

constexpr std::size_t kRequiredArguments = 2;  // filename nn; the rest is never looked at
constexpr int kMaxMapNumber = 99;

// Everything one run holds, zero at the start.
struct Tables {
  int nn = 0;
  MapGrids map;
};

std::uint16_t Cell(const Grid& grid, int x, int y) {
  return grid[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)];
}

void AppendUsage(std::string& out) {
  for (const std::string_view piece : kUsage) out.append(piece);
}

// Reads the size lines and the hex lines of the EVK map file into the grids;
// nothing when it cannot be opened. Nothing after the last hex line is read,
// so the result of closing does not matter here.
std::optional<MapReadResult> ReadMapFile(const char* name, Tables& tables) {
  evk::InputFile file(name);
  if (!file.is_open()) return std::nullopt;
  evk::DataLineReader reader(file);
  const MapReadResult read = ReadEvkMap(reader, tables.map);
  file.Close();
  return read;
}

std::size_t TerrainKind(const Tables& tables, int x, int y) {
  const std::size_t kind = Cell(tables.map.TT1, x, y);
  return kind < kTerrainKinds ? kind : kUnusedTerrainKind;
}

constexpr std::size_t kMaxHexes = static_cast<std::size_t>(kMaxSide) * kMaxSide;

// The writers take the hexes in file order: row after row, x rising.
std::vector<std::uint8_t> TileMapBytes(const Tables& tables) {
  std::array<std::uint16_t, kMaxHexes> entries{};
  std::size_t count = 0;
  for (int y = 0; y < tables.map.H; ++y) {
    for (int x = 0; x < tables.map.W; ++x) {
      entries[count++] = stm_terrain_table[TerrainKind(tables, x, y)];
    }
  }
  return evk::BuildTileMapFile(std::span(entries).first(count));
}

std::vector<std::uint8_t> MapSetBytes(const Tables& tables) {
  std::array<evk::MapSetHex, kMaxHexes> hexes{};
  std::size_t count = 0;
  for (int y = 0; y < tables.map.H; ++y) {
    for (int x = 0; x < tables.map.W; ++x) {
      hexes[count++] = {set_terrain_table[TerrainKind(tables, x, y)],
                        evk::LowByte(Cell(tables.map.RC, x, y)), Cell(tables.map.tile, x, y)};
    }
  }
  return evk::BuildMapSetFile(tables.nn, tables.map.W, tables.map.H, std::span(hexes).first(count));
}

// Writes the three files to temporary files, each closed before the next is
// opened, and lets them replace their targets together once all three are
// complete: after a failure every target is as it was. On failure returns the
// name of the file that failed.
std::optional<std::string> WriteOutputs(const Tables& tables) {
  struct Output {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::unique_ptr<evk::OutputFile> file;
  };
  std::array<Output, 3> outputs = {
      Output{evk::Formatted(kScenarioName, tables.nn),
             {evk::kScenarioTemplate.begin(), evk::kScenarioTemplate.end()},
             nullptr},
      Output{evk::Formatted(kTileMapName, tables.nn), TileMapBytes(tables), nullptr},
      Output{evk::Formatted(kMapSetName, tables.nn), MapSetBytes(tables), nullptr},
  };
  for (Output& output : outputs) {
    output.file = std::make_unique<evk::OutputFile>(output.name);
    output.file->Write(output.bytes);
    if (!output.file->Finish()) return output.name;
  }
  const std::array<evk::OutputFile*, 3> files = {outputs[0].file.get(), outputs[1].file.get(),
                                                 outputs[2].file.get()};
  if (const std::optional<std::size_t> failed = evk::CommitTogether(files)) {
    return outputs[*failed].name;
  }
  return std::nullopt;
}

}  // namespace

ExitStatus Run(std::span<const char* const> args, std::string& out) {
  if (args.size() < kRequiredArguments) {
    AppendUsage(out);
    return ExitStatus::kUsage;
  }
  const char* const map_file_name = args[0];
  Tables tables;
  tables.nn = evk::DecimalOrZero(args[1]);
  if (tables.nn < 0 || tables.nn > kMaxMapNumber) {
    AppendUsage(out);
    evk::AppendFormatted(out, kMapNumberOutOfRange, tables.nn);
    return ExitStatus::kBadMapNumber;
  }

  const std::optional<MapReadResult> read = ReadMapFile(map_file_name, tables);
  if (!read) {
    AppendUsage(out);
    evk::AppendFormatted(out, kCouldNotOpenMapFile, map_file_name);
    return ExitStatus::kNoMapFile;
  }
  const int W = tables.map.W;
  const int H = tables.map.H;
  if (read->status == MapReadStatus::kBadSize) {
    evk::AppendFormatted(out, kMapSizeOutOfRange, W, H);
    return ExitStatus::kBadMapSize;
  }
  if (read->status == MapReadStatus::kEndsEarly) {
    evk::AppendFormatted(out, kMapFileEndsEarly, map_file_name, read->hexes_read, W * H);
    return ExitStatus::kShortMapFile;
  }

  if (const std::optional<std::string> failed = WriteOutputs(tables)) {
    evk::AppendFormatted(out, kCouldNotWrite, failed->c_str());
    return ExitStatus::kWriteFailed;
  }
  return ExitStatus::kDone;
}

}  // namespace evkout
