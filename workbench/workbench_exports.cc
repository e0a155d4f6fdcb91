// The functions the workbench page calls, compiled to WebAssembly with the
// readers, checks, picture and converter runs the programs are built from.
//
// The page puts the files it is given into the module's in-memory file
// system (Emscripten's FS.writeFile), a folder per opening ("/maps/1/",
// "/maps/2/", ...), so that a map
// is read the way `evkmap check` reads it in that folder: with mapset.txt and
// the tile map file found beside it by the same name rules. A conversion runs
// evkin or evkout itself in a folder of its own holding copies of its
// inputs, and the page downloads what the run wrote there.
//
// Every function that gives text or bytes leaves them in one result buffer:
// it returns their address, and evk_wb_result_size() their length. Text is
// UTF-8 (JSON where a function says so).
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "evkmap/check/check.h"
#include "evkmap/check/findings.h"
#include "evkmap/model/terrain_names.h"
#include "evkmap/picture/picture.h"
#include "exporter/evkout.h"
#include "formats/data_line_reader.h"
#include "formats/decimal.h"
#include "formats/dos_file.h"
#include "formats/evk_map_file.h"
#include "formats/map_file_names.h"
#include "formats/text_format.h"
#include "importer/evkin.h"

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#define EVK_EXPORT extern "C" EMSCRIPTEN_KEEPALIVE
#else
#define EVK_EXPORT extern "C"
#endif

namespace {

constexpr std::string_view kTerrainConfigName = "mapset.txt";

// The map the page shows: where it is, what check found, and its hex lines
// as the file holds them (an EVK map file) or the terrain entries evkin
// would give its tiles (a map set file), for the readout.
struct OpenMap {
  std::string folder;
  std::string name;
  evkmap::CheckResult result;
  std::string report;
  std::vector<std::string> hex_lines;
  std::optional<evkmap::TileTerrain> terrain;
};

std::string g_result;
OpenMap g_map;
int g_runs = 0;

const char* Give(std::string text) {
  g_result = std::move(text);
  return g_result.c_str();
}

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      evk::AppendFormatted(out, "\\u%04x", static_cast<unsigned>(byte));
    } else {
      out += c;
    }
  }
  out += '"';
}

void AppendJsonField(std::string& out, std::string_view key, long long value) {
  if (out.back() != '{') out += ',';
  AppendJsonString(out, key);
  out += ':';
  out += std::to_string(value);
}

void AppendJsonField(std::string& out, std::string_view key, std::string_view value) {
  if (out.back() != '{') out += ',';
  AppendJsonString(out, key);
  out += ':';
  AppendJsonString(out, value);
}

bool MakeFolders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0777);
  }
  return true;
}

bool WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  MakeFolders(path);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  std::fclose(file);
  return bytes;
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* listing = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(listing)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(listing);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The hex lines of an EVK map file, W x H of them at most, as evkout reads
// them after the two size lines.
std::vector<std::string> HexLinesOf(const std::string& name, int hexes) {
  std::vector<std::string> lines;
  evk::InputFile file(evk::ResolveDosName(name));
  if (!file.is_open()) return lines;
  evk::DataLineReader reader(file);
  for (int skipped = 0; skipped < 2; ++skipped) {
    if (!reader.Next()) return lines;
  }
  while (static_cast<int>(lines.size()) < hexes) {
    const std::optional<std::string_view> line = reader.Next();
    if (!line) break;
    lines.emplace_back(*line);
  }
  file.Close();
  return lines;
}

// A fresh folder for one conversion.
std::string RunFolder() {
  const std::string folder = "/runs/" + std::to_string(++g_runs) + "/";
  MakeFolders(folder);
  return folder;
}

// The result of a converter run: its status, what it printed and the files
// it wrote in `folder` (besides `inputs`).
const char* RunResult(int status, const std::string& printed, const std::string& folder,
                      const std::vector<std::string>& inputs) {
  std::string json = "{";
  AppendJsonField(json, "status", status);
  AppendJsonField(json, "printed", printed);
  AppendJsonField(json, "folder", folder);
  json += ",\"files\":[";
  bool first = true;
  for (const std::string& name : FilesIn(folder)) {
    if (std::find(inputs.begin(), inputs.end(), name) != inputs.end()) continue;
    if (!first) json += ',';
    first = false;
    AppendJsonString(json, name);
  }
  json += "]}";
  return Give(std::move(json));
}

// Copies `name` in `from` (found by the name rules) to `to`; false when
// there is no such file.
bool CopyFile(const std::string& from, const std::string& name, const std::string& to) {
  const std::optional<std::vector<std::uint8_t>> bytes =
      ReadWholeFile(evk::ResolveDosName(from + name));
  return bytes && WriteWholeFile(to, *bytes);
}

}  // namespace

EVK_EXPORT std::size_t evk_wb_result_size() { return g_result.size(); }

// The bytes of the file `path` (empty when there is none).
EVK_EXPORT const char* evk_wb_read(const char* path) {
  const std::optional<std::vector<std::uint8_t>> bytes = ReadWholeFile(path);
  return Give(bytes ? std::string(bytes->begin(), bytes->end()) : std::string());
}

// Reads and checks the map `name` in `folder` as `evkmap check NAME` does in
// that folder, and makes it the map the other functions are about. JSON:
// {"worst" (the worst severity found), "unreadable" (1: the file could not
// be read at all), "W", "H", "hexes" (those read), "columns", "rows" (drawn),
// "source" ("ekm" or "set"), "report" (the lines check prints),
// "findings": [{"severity", "text", "x", "y"}] (the lines' findings, with
// the hex each is about, -1 when none)}.
EVK_EXPORT const char* evk_wb_open(const char* folder, const char* name) {
  g_map = OpenMap{};
  g_map.folder = folder;
  g_map.name = name;
  if (chdir(folder) != 0) return Give("{\"error\":\"no such folder\"}");
  g_map.result = evkmap::ReadAndCheck(g_map.name);
  const evkmap::CheckResult& result = g_map.result;
  const std::string shown = evkmap::ShownName(g_map.name);
  evkmap::AppendReport(g_map.report, shown, result);
  const evkmap::MapModel& model = result.model;
  const evkmap::DrawnArea area = evkmap::DrawnAreaOf(model);
  if (model.source == evkmap::MapSource::kEvkMapFile) {
    g_map.hex_lines = HexLinesOf(g_map.name, model.W * model.H);
  } else if (evkmap::TileTerrain terrain;
             evkmap::ReadTileTerrain(std::string(kTerrainConfigName), terrain)) {
    g_map.terrain = terrain;
  }

  std::string json = "{";
  AppendJsonField(json, "worst", evkmap::SeverityName(result.worst));
  AppendJsonField(json, "unreadable", evkmap::FileUnreadable(result) ? 1 : 0);
  AppendJsonField(json, "W", model.W);
  AppendJsonField(json, "H", model.H);
  AppendJsonField(json, "hexes", static_cast<long long>(model.hexes.size()));
  AppendJsonField(json, "columns", area.columns);
  AppendJsonField(json, "rows", area.rows);
  AppendJsonField(json, "source", model.source == evkmap::MapSource::kEvkMapFile ? "ekm" : "set");
  AppendJsonField(json, "report", g_map.report);
  json += ",\"findings\":[";
  bool first = true;
  const auto add = [&](evkmap::Severity severity, const std::string& text, int x, int y) {
    if (!first) json += ',';
    first = false;
    json += '{';
    AppendJsonField(json, "severity", evkmap::SeverityName(severity));
    AppendJsonField(json, "text", text);
    AppendJsonField(json, "x", x);
    AppendJsonField(json, "y", y);
    json += '}';
  };
  // In the order and with the text of the report's lines.
  for (const evkmap::Finding& finding : result.findings) {
    if (finding.cause_line > 0) continue;
    add(finding.severity, evkmap::FormatFinding(shown, finding), finding.x, finding.y);
  }
  for (const evkmap::Omitted& omitted : result.omitted) {
    add(omitted.severity, evkmap::FormatOmitted(shown, omitted), -1, -1);
  }
  json += "]}";
  return Give(std::move(json));
}

// The open map as `evkmap render` draws it: with `marked`, a marker on every
// hex a finding is about, as render's page has it; without, the very SVG
// file render writes.
EVK_EXPORT const char* evk_wb_svg(int marked) {
  const std::string shown = evkmap::ShownName(g_map.name);
  const evkmap::PictureOptions options{shown, 1};
  if (marked == 0) return Give(evkmap::SvgPicture(g_map.result.model, options));
  std::vector<evkmap::PageFinding> marks;
  for (const evkmap::Finding& finding : g_map.result.findings) {
    if (finding.cause_line > 0 || finding.x < 0) continue;
    marks.push_back(
        {finding.severity, evkmap::FormatFinding(shown, finding), finding.x, finding.y});
  }
  return Give(evkmap::SvgPicture(g_map.result.model, options, marks));
}

// The readout of hex (x, y) of the open map, JSON: {"x", "y", "text" (the
// hover text of render's picture), "bmp", "tile", "terrain" (its name),
// "terrain_value" (-1 when not known), "TT1", "TT2", "TT3", "PL", "E2", "E3"
// (as the hex line has them, or as evkin gives them from mapset.txt; -1
// when not known), "RC", "roads": [{"side", "road"}]}; {} off the map.
EVK_EXPORT const char* evk_wb_hex(int x, int y) {
  const evkmap::MapModel& model = g_map.result.model;
  const std::size_t index =
      static_cast<std::size_t>(y) * static_cast<std::size_t>(model.W) + static_cast<std::size_t>(x);
  if (x < 0 || y < 0 || x >= model.W || y >= model.H || index >= model.hexes.size()) {
    return Give("{}");
  }
  const evkmap::MapHex& hex = model.hexes[index];
  std::string json = "{";
  AppendJsonField(json, "x", x);
  AppendJsonField(json, "y", y);
  AppendJsonField(json, "text", evkmap::HexDescription(model, x, y));
  AppendJsonField(json, "bmp", hex.bmp);
  AppendJsonField(json, "tile", hex.tile);
  AppendJsonField(json, "terrain", evkmap::StyleOf(evkmap::TerrainOf(hex.terrain)).name);
  AppendJsonField(json, "terrain_value", hex.terrain ? *hex.terrain : -1);
  std::array<long long, 6> values = {-1, -1, -1, -1, -1, -1};  // TT1 TT2 TT3 PL E2 E3
  if (model.source == evkmap::MapSource::kEvkMapFile) {
    if (index < g_map.hex_lines.size()) {
      const evk::EvkHexFields fields = evk::ReadEvkHexFields(g_map.hex_lines[index]);
      values[0] = fields.values[1];
      values[1] = fields.values[2];
      values[2] = fields.values[3];
    }
  } else if (g_map.terrain) {
    const evk::TileAttributes none{};
    const evk::TileAttributes& entry =
        hex.bmp < evk::kTileAttributeEntries ? g_map.terrain->table[hex.bmp] : none;
    values = {entry.TT1, entry.TT2, entry.TT3, entry.PL, entry.E2, entry.E3};
  }
  constexpr std::array<std::string_view, 6> kNames = {"TT1", "TT2", "TT3", "PL", "E2", "E3"};
  for (std::size_t i = 0; i < kNames.size(); ++i) AppendJsonField(json, kNames[i], values[i]);
  AppendJsonField(json, "RC", hex.RC);
  json += ",\"roads\":[";
  bool first = true;
  for (const evkmap::Side side : evkmap::kSides) {
    const evkmap::Road road = evkmap::RoadAcross(model, x, y, side);
    if (road == evkmap::Road::kNone) continue;
    if (!first) json += ',';
    first = false;
    json += '{';
    AppendJsonField(json, "side", evkmap::kSideNames[static_cast<std::size_t>(side)]);
    AppendJsonField(json, "road",
                    road == evkmap::Road::kMeets    ? "meets"
                    : road == evkmap::Road::kOffMap ? "off the map"
                                                    : "no road back");
    json += '}';
  }
  json += "]}";
  return Give(std::move(json));
}

// `evkin NN` on the open map set file: in a folder of its own holding the
// map set file as MapNN.set and the mapset.txt beside it, if there is one.
// JSON: {"status", "printed", "folder", "files": [the names written]}.
EVK_EXPORT const char* evk_wb_evkin(const char* nn) {
  const std::string folder = RunFolder();
  std::vector<std::string> inputs;
  const int number = evk::DecimalOrZero(nn);
  if (number >= 0 && number <= 99) {
    const std::string set_name = evk::Formatted(evk::kMapSetFileName, number);
    if (CopyFile(g_map.folder + "/", g_map.name, folder + set_name)) inputs.push_back(set_name);
  }
  const std::string config(kTerrainConfigName);
  if (CopyFile(g_map.folder + "/", config, folder + config)) inputs.push_back(config);
  if (chdir(folder.c_str()) != 0) return Give("{}");
  std::string printed;
  const std::array<const char*, 1> args = {nn};
  const evkin::ExitStatus status = evkin::Run(args, printed);
  return RunResult(static_cast<int>(status), printed, folder, inputs);
}

// `evkout FILE NN` on the open EVK map file, in a folder of its own holding
// a copy of it by its name. JSON as evk_wb_evkin's.
EVK_EXPORT const char* evk_wb_evkout(const char* nn) {
  const std::string folder = RunFolder();
  std::vector<std::string> inputs;
  if (CopyFile(g_map.folder + "/", g_map.name, folder + g_map.name)) inputs.push_back(g_map.name);
  if (chdir(folder.c_str()) != 0) return Give("{}");
  std::string printed;
  const std::array<const char*, 2> args = {g_map.name.c_str(), nn};
  const evkout::ExitStatus status = evkout::Run(args, printed);
  return RunResult(static_cast<int>(status), printed, folder, inputs);
}
