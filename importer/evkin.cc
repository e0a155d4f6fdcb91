#include "importer/evkin.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "formats/data_line_reader.h"
#include "formats/decimal.h"
#include "formats/dos_file.h"
#include "formats/evk_map_file.h"
#include "formats/hex_grid.h"
#include "formats/map_file_names.h"
#include "formats/terrain_config.h"
#include "formats/text_format.h"

namespace evkin {
namespace {

constexpr std::array<std::string_view, 6> kUsage = {
    "\nEVKIN converts PG maps to EVK map format\n",
    "using the files Mapxx.stm, and Mapxx.set as input \n",
    "generating EVK format map Mapxx.ekm as output.\n",
    "USEAGE: EVKIN nn \n",
    "  nn is the number 0-99 for the Panzer General input\n",
    "\nVersion 0.1 by Quintel 2/10/99\n",
};
constexpr const char* kMapNumberOutOfRange = "\nMap number %d out of range.\n";
constexpr const char* kCouldNotOpenMapSet = "\nCould not open PG map file %s.\n";
constexpr const char* kMapSizeOutOfRange = "\nMap size %d x %d out of range (75x55)\n";
constexpr std::string_view kConfigReadFailed = "\nConfig file read failed.";
constexpr std::string_view kCouldNotWrite = "\nCould not write output.";
constexpr const char* kDoneWithMap = "\nDone with map %d";

constexpr const char* kTerrainConfigName = "mapset.txt";

constexpr int kMaxMapNumber = 99;

// Everything one run holds, zero at the start.
struct Tables {
  int nn = 0;
  evk::LoadedMap map;
  evk::TileAttributeTable attributes{};
};

void AppendUsage(std::string& out) {
  for (const std::string_view piece : kUsage) out.append(piece);
}

// Reads the part of the map set file that a map within the grid can use and
// returns the bytes read (the loading reads those beyond them as 0). Fails
// only when it cannot be opened.
std::optional<std::span<const std::uint8_t>> ReadMapSetFile(
    const std::string& name, std::array<std::uint8_t, evk::kMapSetReadLimit>& bytes) {
  evk::InputFile file(name);
  if (!file.is_open()) return std::nullopt;
  const std::size_t count = file.Read(bytes);
  file.Close();  // the result of closing does not matter here
  return std::span<const std::uint8_t>(bytes).first(count);
}

enum class ConfigResult { kRead, kMissing, kFailed };

ConfigResult ReadConfigFile(Tables& tables) {
  evk::InputFile file(kTerrainConfigName);
  if (!file.is_open()) return ConfigResult::kMissing;
  evk::DataLineReader reader(file);
  evk::ReadTerrainConfig(reader, tables.attributes);
  return file.Close() ? ConfigResult::kRead : ConfigResult::kFailed;
}

constexpr std::size_t kMaxHexes = static_cast<std::size_t>(evk::kGridColumns) * evk::kGridRows;

bool WriteEvkMap(const Tables& tables) {
  // The writer takes the hexes in file order: row after row, x rising.
  std::array<std::int16_t, kMaxHexes> bmp;  // the first `count` are set and read
  std::array<std::uint8_t, kMaxHexes> RC;
  std::size_t count = 0;
  for (std::size_t y = 0; y < static_cast<std::size_t>(tables.map.H); ++y) {
    for (std::size_t x = 0; x < static_cast<std::size_t>(tables.map.W); ++x, ++count) {
      bmp[count] = tables.map.grid[x][y].bmp;
      RC[count] = tables.map.grid[x][y].RC;
    }
  }
  evk::OutputFile file(evk::Formatted(evk::kEvkMapFileName, tables.nn),
                       evk::StaleTemps::kLeftToFolderRun);
  // A tile number without a table entry gets no terrain values.
  evk::WriteEvkMapFile(
      file, tables.nn, tables.map.W, tables.map.H,
      {std::span(bmp).first(count), std::span(RC).first(count), tables.attributes});
  return file.Finish() && file.Commit();
}

}  // namespace

ExitStatus Run(std::span<const char* const> args, std::string& out) {
  if (args.empty()) {
    AppendUsage(out);
    return ExitStatus::kUsage;
  }
  Tables tables;
  tables.nn = evk::DecimalOrZero(args[0]);
  if (tables.nn < 0 || tables.nn > kMaxMapNumber) {
    AppendUsage(out);
    evk::AppendFormatted(out, kMapNumberOutOfRange, tables.nn);
    return ExitStatus::kBadMapNumber;
  }

  // From here until the output is in, this run has the folder to itself, with
  // whatever a killed run left put right first.
  const evk::FolderRun folder("", evk::IsMapFileName);
  const std::string map_set_name = evk::Formatted(evk::kMapSetFileName, tables.nn);
  std::array<std::uint8_t, evk::kMapSetReadLimit> buffer;  // only the bytes read are looked at
  const std::optional<std::span<const std::uint8_t>> map_set_bytes =
      ReadMapSetFile(map_set_name, buffer);
  if (!map_set_bytes) {
    AppendUsage(out);
    evk::AppendFormatted(out, kCouldNotOpenMapSet, map_set_name.c_str());
    return ExitStatus::kNoMapSetFile;
  }
  if (!evk::LoadMapSet(*map_set_bytes, tables.map)) {
    evk::AppendFormatted(out, kMapSizeOutOfRange, tables.map.W, tables.map.H);
    return ExitStatus::kMapTooLarge;
  }

  switch (ReadConfigFile(tables)) {
    case ConfigResult::kMissing:
      return ExitStatus::kNoConfigFile;
    case ConfigResult::kFailed:
      out.append(kConfigReadFailed);
      return ExitStatus::kConfigFailed;
    case ConfigResult::kRead:
      break;
  }

  if (!folder.ready() || !WriteEvkMap(tables)) {
    out.append(kCouldNotWrite);
    return ExitStatus::kWriteFailed;
  }
  evk::AppendFormatted(out, kDoneWithMap, tables.nn);
  return ExitStatus::kDone;
}

}  // namespace evkin
