#include "exporter/evkout.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/byte_order.h"
#include "formats/data_line_reader.h"
#include "formats/decimal.h"
#include "formats/dos_file.h"
#include "formats/evk_map_grid.h"
#include "formats/map_file_names.h"
#include "formats/map_set_file.h"
#include "formats/scenario_file.h"
#include "formats/terrain_tables.h"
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
constexpr const char* kCouldNotOpenMapFile = "\nCould not open EVK map file %s.\n";
constexpr const char* kMapSizeOutOfRange = "\nMap size %d x %d out of range (80x80)\n";
constexpr const char* kMapFileEndsEarly = "\nEVK map file %s ends after %d of %d hexes.\n";
constexpr const char* kCouldNotWrite = "\nCould not write %s.\n";

constexpr std::size_t kRequiredArguments = 2;  // filename nn; the rest is never looked at

// Everything one run holds. The tile map and map set bytes are written while
// the hex lines are read, every hex once: the EVK map file holds the hexes in
// the order of both files.
struct Tables {
  int nn = 0;
  std::int32_t W = 0;
  std::int32_t H = 0;
  std::optional<evk::TileMapBuilder> tile_map;
  std::optional<evk::MapSetBuilder> map_set;
};

void AppendUsage(std::string& out) {
  for (const std::string_view piece : kUsage) out.append(piece);
}

// Puts one hex of the EVK map file into both files' bytes.
void PutHex(const evk::TileMapBuilder::Entries& tile_map, const evk::MapSetBuilder::Hexes& map_set,
            std::size_t index, const evk::EvkHexValues& hex) {
  const evk::TerrainValues terrain = evk::kTerrainValues[evk::TerrainKind(hex.TT1)];
  tile_map.Put(index, terrain.stm);
  map_set.Put(index, {terrain.set, evk::LowByte(hex.RC), evk::TileFromBmp(hex.bmp)});
}

// Reads the size lines and the hex lines of the EVK map file into the
// files' bytes; nothing when it cannot be opened. Nothing after the last hex
// line is read, so the result of closing does not matter here.
std::optional<evk::MapReadResult> ReadMapFile(const char* name, Tables& tables) {
  evk::InputFile file(name);
  if (!file.is_open()) return std::nullopt;
  evk::DataLineReader reader(file);
  evk::MapReadResult read{evk::MapReadStatus::kBadSize, 0};
  if (evk::ReadEvkMapSize(reader, tables.W, tables.H)) {
    const int hexes = tables.W * tables.H;
    tables.tile_map.emplace(static_cast<std::size_t>(hexes));
    tables.map_set.emplace(tables.nn, tables.W, tables.H);
    // Copies of where the bytes go, which the compiler can keep in registers.
    const evk::TileMapBuilder::Entries tile_map = tables.tile_map->entries();
    const evk::MapSetBuilder::Hexes map_set = tables.map_set->hexes();
    read = evk::ReadEvkHexLines(
        reader, hexes, [tile_map, map_set](std::size_t index, const evk::EvkHexValues& hex) {
          PutHex(tile_map, map_set, index, hex);
        });
  }
  file.Close();
  return read;
}

// Writes the three files to temporary files, each closed before the next is
// opened, and lets them replace their targets together once all three are
// complete: after a failure every target is as it was. On failure returns the
// name of the file that failed: the first, when the folder is not ready.
std::optional<std::string> WriteOutputs(Tables& tables, const evk::FolderRun& folder) {
  struct Output {
    std::string name;
    std::span<const std::uint8_t> bytes;
    std::unique_ptr<evk::OutputFile> file;
  };
  std::array<Output, 3> outputs = {
      Output{evk::Formatted(evk::kScenarioFileName, tables.nn), evk::kScenarioTemplate, nullptr},
      Output{evk::Formatted(evk::kTileMapFileName, tables.nn), tables.tile_map->bytes(), nullptr},
      Output{evk::Formatted(evk::kMapSetFileName, tables.nn), tables.map_set->bytes(), nullptr},
  };
  if (!folder.ready()) return outputs[0].name;
  for (Output& output : outputs) {
    output.file = std::make_unique<evk::OutputFile>(output.name, folder);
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
  if (!evk::MapNumberInRange(tables.nn)) {
    AppendUsage(out);
    evk::AppendFormatted(out, evk::kMapNumberOutOfRange, tables.nn);
    return ExitStatus::kBadMapNumber;
  }

  // From here until the outputs are in, this run has the folder to itself,
  // with whatever a killed run left put right first.
  const evk::FolderRun folder("", evk::IsMapFileName);
  const std::optional<evk::MapReadResult> read = ReadMapFile(map_file_name, tables);
  if (!read) {
    AppendUsage(out);
    evk::AppendFormatted(out, kCouldNotOpenMapFile, map_file_name);
    return ExitStatus::kNoMapFile;
  }
  const int W = tables.W;
  const int H = tables.H;
  if (read->status == evk::MapReadStatus::kBadSize) {
    evk::AppendFormatted(out, kMapSizeOutOfRange, W, H);
    return ExitStatus::kBadMapSize;
  }
  if (read->status == evk::MapReadStatus::kEndsEarly) {
    evk::AppendFormatted(out, kMapFileEndsEarly, map_file_name, read->hexes_read, W * H);
    return ExitStatus::kShortMapFile;
  }

  if (const std::optional<std::string> failed = WriteOutputs(tables, folder)) {
    evk::AppendFormatted(out, kCouldNotWrite, failed->c_str());
    return ExitStatus::kWriteFailed;
  }
  return ExitStatus::kDone;
}

}  // namespace evkout
