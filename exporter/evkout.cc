#include "exporter/evkout.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "exporter/terrain_tables.h"
#include "formats/data_line_reader.h"
#include "formats/decimal.h"
#include "formats/dos_file.h"
#include "formats/evk_map_file.h"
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
constexpr int kMaxSide = 80;

using Grid = std::array<std::array<std::uint16_t, kMaxSide>, kMaxSide>;  // [x][y]

// Everything one run holds, zero at the start.
struct Tables {
  int nn = 0;
  int W = 0;
  int H = 0;
  Grid tile{};
  Grid TT1{};
  Grid RC{};
};

std::uint16_t& Cell(Grid& grid, int x, int y) {
  return grid[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)];
}
std::uint16_t Cell(const Grid& grid, int x, int y) {
  return grid[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)];
}

void AppendUsage(std::string& out) {
  for (const std::string_view piece : kUsage) out.append(piece);
}

// Reads exactly W x H hex lines; returns how many there were before the
// input ended.
int ReadHexLines(evk::DataLineReader& reader, Tables& tables) {
  int read = 0;
  for (int y = 0; y < tables.H; ++y) {
    for (int x = 0; x < tables.W; ++x) {
      const std::optional<std::string_view> line = reader.Next();
      if (!line) return read;
      const evk::EvkHexValues hex = evk::ParseEvkHexLine(*line);
      Cell(tables.tile, x, y) = TileFromBmp(hex.bmp);
      Cell(tables.TT1, x, y) = hex.TT1;
      Cell(tables.RC, x, y) = hex.RC;
      ++read;
    }
  }
  return read;
}

std::size_t TerrainKind(const Tables& tables, int x, int y) {
  const std::size_t kind = Cell(tables.TT1, x, y);
  return kind < kTerrainKinds ? kind : kUnusedTerrainKind;
}

std::vector<std::uint8_t> TileMapBytes(const Tables& tables) {
  return evk::BuildTileMapFile(tables.W, tables.H, [&tables](int x, int y) {
    return stm_terrain_table[TerrainKind(tables, x, y)];
  });
}

std::vector<std::uint8_t> MapSetBytes(const Tables& tables) {
  return evk::BuildMapSetFile(tables.nn, tables.W, tables.H, [&tables](int x, int y) {
    return evk::MapSetHex{set_terrain_table[TerrainKind(tables, x, y)],
                          evk::LowByte(Cell(tables.RC, x, y)), Cell(tables.tile, x, y)};
  });
}

// Writes the three files to temporary files, each closed before the next is
// opened, and lets them replace their targets only once all three are
// complete. On failure returns the name of the file that failed.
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
  for (Output& output : outputs) {
    if (!output.file->Commit()) return output.name;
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

  evk::InputFile map_file(map_file_name);
  if (!map_file.is_open()) {
    AppendUsage(out);
    evk::AppendFormatted(out, kCouldNotOpenMapFile, map_file_name);
    return ExitStatus::kNoMapFile;
  }
  evk::DataLineReader reader(map_file);
  tables.W = evk::ReadEvkSizeLine(reader);
  tables.H = evk::ReadEvkSizeLine(reader);
  if (tables.W < 1 || tables.W > kMaxSide || tables.H < 1 || tables.H > kMaxSide) {
    map_file.Close();
    evk::AppendFormatted(out, kMapSizeOutOfRange, tables.W, tables.H);
    return ExitStatus::kBadMapSize;
  }
  const int read = ReadHexLines(reader, tables);
  map_file.Close();
  if (read < tables.W * tables.H) {
    evk::AppendFormatted(out, kMapFileEndsEarly, map_file_name, read, tables.W * tables.H);
    return ExitStatus::kShortMapFile;
  }

  if (const std::optional<std::string> failed = WriteOutputs(tables)) {
    evk::AppendFormatted(out, kCouldNotWrite, failed->c_str());
    return ExitStatus::kWriteFailed;
  }
  return ExitStatus::kDone;
}

}  // namespace evkout
