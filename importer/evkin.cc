#include "importer/evkin.h"

#include <algorithm>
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
#include "formats/map_file_names.h"
#include "formats/map_set_file.h"
#include "formats/map_set_grid.h"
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
constexpr const char* kCouldNotOpenMapSet = "\nCould not open PG map file %s.\n";
constexpr const char* kMapSizeOutOfRange = "\nMap size %d x %d out of range (75x55)\n";
constexpr std::string_view kConfigReadFailed = "\nConfig file read failed.";
constexpr std::string_view kCouldNotWrite = "\nCould not write output.";
constexpr const char* kDoneWithMap = "\nDone with map %d";

// Everything one run holds. The map set file's bytes are read as they are:
// its tile and RC blocks hold the hexes in the order of the hex lines.
struct Tables {
  int nn = 0;
  int W = 0;
  int H = 0;
  std::array<std::uint8_t, evk::kMapSetReadLimit> map_set;  // only the first `needed` are read
  std::size_t needed = 0;                                   // the bytes of a W x H map set file
  evk::TileAttributeTable attributes{};
};

void AppendUsage(std::string& out) {
  for (const std::string_view piece : kUsage) out.append(piece);
}

[[nodiscard]] bool FitsTheGrid(const Tables& tables) {
  return tables.W <= evk::kGridColumns && tables.H <= evk::kGridRows;
}

// Reads the part of the map set file that a map within the grid can use into
// `tables.map_set`, and the map's size. False when it cannot be opened.
bool ReadMapSetFile(const std::string& name, const evk::FolderRun& folder, Tables& tables) {
  evk::InputFile file(name, folder);
  if (!file.is_open()) return false;
  const std::size_t count = file.Read(tables.map_set);
  file.Close();  // the result of closing does not matter here
  const evk::MapSetView view(std::span<const std::uint8_t>(tables.map_set).first(count));
  tables.W = view.W();
  tables.H = view.H();
  if (FitsTheGrid(tables)) {
    // A short file is read as if padded with zeros.
    tables.needed = evk::MapSetFileSize(static_cast<std::size_t>(tables.W) *
                                        static_cast<std::size_t>(tables.H));
    if (count < tables.needed) {
      std::fill(tables.map_set.begin() + static_cast<std::ptrdiff_t>(count),
                tables.map_set.begin() + static_cast<std::ptrdiff_t>(tables.needed), 0);
    }
  }
  return true;
}

enum class ConfigResult { kRead, kMissing, kFailed };

ConfigResult ReadConfigFile(Tables& tables) {
  evk::InputFile file(evk::kTerrainConfigName);
  if (!file.is_open()) return ConfigResult::kMissing;
  evk::DataLineReader reader(file);
  evk::ReadTerrainConfig(reader, tables.attributes);
  return file.Close() ? ConfigResult::kRead : ConfigResult::kFailed;
}

bool WriteEvkMap(const Tables& tables, const evk::FolderRun& folder) {
  const std::size_t n = static_cast<std::size_t>(tables.W) * static_cast<std::size_t>(tables.H);
  const std::span<const std::uint8_t> map_set(tables.map_set);
  evk::OutputFile file(evk::Formatted(evk::kEvkMapFileName, tables.nn), folder);
  // A tile number without a table entry gets no terrain values.
  evk::WriteEvkMapFile(
      file, tables.nn, tables.W, tables.H,
      {map_set.subspan(evk::MapSetTileBlockOffset(n), evk::kMapSetTileWidth * n),
       map_set.subspan(evk::MapSetRcBlockOffset(n), evk::kMapSetRcWidth * n), tables.attributes});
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
  if (!evk::MapNumberInRange(tables.nn)) {
    AppendUsage(out);
    evk::AppendFormatted(out, evk::kMapNumberOutOfRange, tables.nn);
    return ExitStatus::kBadMapNumber;
  }

  // From here until the output is in, this run has the folder to itself, with
  // whatever a killed run left put right first.
  const evk::FolderRun folder("", evk::IsMapFileName);
  const std::string map_set_name = evk::Formatted(evk::kMapSetFileName, tables.nn);
  if (!ReadMapSetFile(map_set_name, folder, tables)) {
    AppendUsage(out);
    evk::AppendFormatted(out, kCouldNotOpenMapSet, map_set_name.c_str());
    return ExitStatus::kNoMapSetFile;
  }
  if (!FitsTheGrid(tables)) {
    evk::AppendFormatted(out, kMapSizeOutOfRange, tables.W, tables.H);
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

  if (!folder.ready() || !WriteEvkMap(tables, folder)) {
    out.append(kCouldNotWrite);
    return ExitStatus::kWriteFailed;
  }
  evk::AppendFormatted(out, kDoneWithMap, tables.nn);
  return ExitStatus::kDone;
}

}  // namespace evkin
