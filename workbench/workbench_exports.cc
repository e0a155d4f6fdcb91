// The functions the workbench page calls, compiled to WebAssembly with the
// readers, checks, picture and converter runs the programs are built from.
//
// The page puts the files it is given into the module's in-memory file
// system (Emscripten's FS.writeFile), a folder per opening ("/maps/1/",
// "/maps/2/", ...; kept while the page lists the maps), so that a map
// is read the way `evkmap check` reads it in that folder: with mapset.txt and
// the tile map file found beside it by the same name rules. A conversion runs
// evkin or evkout itself in a folder of its own holding copies of its
// inputs, and the page downloads what the run wrote there; the next run
// removes that folder.
//
// Every function that gives text or bytes leaves them in one result buffer:
// it returns their address, and evk_wb_result_size() their length. Text is
// UTF-8 (JSON where a function says so).
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "evkmap/check/check.h"
#include "evkmap/check/findings.h"
#include "evkmap/commands/diff.h"
#include "evkmap/common/check_report.h"
#include "evkmap/common/folders.h"
#include "evkmap/edit/edit_session.h"
#include "evkmap/model/terrain_names.h"
#include "evkmap/picture/picture.h"
#include "evkmap/picture/thumbnail.h"
#include "exporter/evkout.h"
#include "formats/data_line_reader.h"
#include "formats/decimal.h"
#include "formats/dos_file.h"
#include "formats/evk_map_file.h"
#include "formats/map_file_names.h"
#include "formats/terrain_config.h"
#include "formats/text_format.h"
#include "importer/evkin.h"
#include "workbench/json_text.h"
#include "workbench/stored_zip.h"

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#define EVK_EXPORT extern "C" EMSCRIPTEN_KEEPALIVE
#else
#define EVK_EXPORT extern "C"
#endif

namespace {

// The largest map file the page edits: far beyond any the game reads (an
// 80 x 80 map in evkin's layout is under 1 MB).
constexpr std::size_t kLargestEdited = 16u << 20;

// The map the page shows: where it is, what check found, and its hex lines
// as the file holds them (an EVK map file) or the terrain entries evkin
// would give its tiles (a map set file), for the readout. `session` holds
// its edits: the EVK map file itself, or for a map set file the EVK map file
// evkin writes from it (named `edited_name`); once the map is edited (a map
// set file) or from the start (an EVK map file), `result` and `report` are
// the session's: check's on the text a save writes.
struct OpenMap {
  std::string folder;
  std::string name;
  evkmap::CheckResult result;
  std::string report;
  std::vector<std::string> hex_lines;
  std::optional<evkmap::TileTerrain> terrain;
  std::unique_ptr<evkmap::EditSession> session;
  std::string edited_name;
  std::string why_not_edited;        // when there is no session
  std::vector<std::string> skipped;  // the checks check skips beside the edited file
  bool from_session = false;
  bool edited = false;               // a step was made since it was opened
  std::optional<std::string> saved;  // the text a save of every changed map last wrote
};

std::string g_result;
OpenMap g_map;
int g_runs = 0;

const char* Give(std::string text) {
  g_result = std::move(text);
  return g_result.c_str();
}

void AppendJsonField(std::string& out, std::string_view key, long long value) {
  if (out.back() != '{') out += ',';
  workbench::AppendJsonString(out, key);
  out += ':';
  out += std::to_string(value);
}

void AppendJsonField(std::string& out, std::string_view key, std::string_view value) {
  if (out.back() != '{') out += ',';
  workbench::AppendJsonString(out, key);
  out += ':';
  workbench::AppendJsonString(out, value);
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

// Through the file layer, so that a name is found as the programs find it
// (a name the programs cannot open gives nothing here either).
std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path) {
  evk::InputFile file(path);
  if (!file.is_open()) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  std::array<std::uint8_t, 65536> buffer{};
  for (std::size_t got; (got = file.Read(buffer)) > 0;) {
    bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
  }
  if (!file.Close()) return std::nullopt;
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

// A fresh folder for one conversion. What the runs before it made goes: the
// page has read what it wanted of it (and downloaded it), and in the
// in-memory file system a run's files would stay for as long as the page
// is open.
std::string RunFolder() {
  std::error_code ignored;
  std::filesystem::remove_all("/runs", ignored);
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
    workbench::AppendJsonString(json, name);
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

namespace {

// The findings and the report of `result` as JSON fields, the report's
// lines in their order and text.
void AppendFindings(std::string& json, const std::string& shown,
                    const evkmap::CheckResult& result) {
  AppendJsonField(json, "report", g_map.report);
  json += ",\"findings\":[";
  bool first = true;
  const auto add = [&](evkmap::Severity severity, const std::string& text, int x, int y,
                       long long fix, int line = 0, int column = 0) {
    if (!first) json += ',';
    first = false;
    json += '{';
    AppendJsonField(json, "severity", evkmap::SeverityName(severity));
    AppendJsonField(json, "text", text);
    AppendJsonField(json, "x", x);
    AppendJsonField(json, "y", y);
    AppendJsonField(json, "fix", fix);
    AppendJsonField(json, "line", line);
    AppendJsonField(json, "column", column);
    json += '}';
  };
  // The repair of `fix` that answers a finding: on its line, for its check.
  const auto fix_of = [&](const evkmap::Finding& finding) -> long long {
    if (!g_map.session || !g_map.from_session) return -1;
    const std::vector<evkmap::Fixed>& fixes = g_map.session->Fixes();
    for (std::size_t i = 0; i < fixes.size(); ++i) {
      if (fixes[i].check == finding.check && fixes[i].line == finding.line) {
        return static_cast<long long>(i);
      }
    }
    return -1;
  };
  for (const evkmap::Finding& finding : result.findings) {
    if (finding.cause_line > 0) continue;
    add(finding.severity, evkmap::FormatFinding(shown, finding), finding.x, finding.y,
        fix_of(finding), finding.line, finding.column);
  }
  for (const evkmap::Omitted& omitted : result.omitted) {
    add(omitted.severity, evkmap::FormatOmitted(shown, omitted), -1, -1, -1);
  }
  json += ']';
}

// The name the findings are given: the map's own, or for a map set file
// once edited, the EVK map file's a save writes.
std::string ShownNameOfMap() {
  return evkmap::ShownName(g_map.from_session ? g_map.edited_name : g_map.name);
}

// Takes the session's findings as the map's: check's on its text, with the
// checks that check skips beside it.
void TakeSessionResult() {
  g_map.from_session = true;
  g_map.result = g_map.session->checked();
  g_map.result.skipped = g_map.skipped;
  g_map.report.clear();
  evkmap::AppendReport(g_map.report, ShownNameOfMap(), g_map.result);
}

// The map's state, JSON: see evk_wb_open.
const char* MapState() {
  const evkmap::CheckResult& result = g_map.result;
  const evkmap::MapModel& model = result.model;
  const evkmap::DrawnArea area = evkmap::DrawnAreaOf(model);
  std::string json = "{";
  AppendJsonField(json, "worst", evkmap::SeverityName(result.worst));
  AppendJsonField(json, "unreadable", evkmap::FileUnreadable(result) ? 1 : 0);
  AppendJsonField(json, "W", model.W);
  AppendJsonField(json, "H", model.H);
  AppendJsonField(json, "hexes", static_cast<long long>(model.hexes.size()));
  AppendJsonField(json, "columns", area.columns);
  AppendJsonField(json, "rows", area.rows);
  AppendJsonField(json, "source", model.source == evkmap::MapSource::kEvkMapFile ? "ekm" : "set");
  AppendFindings(json, ShownNameOfMap(), result);
  json += ",\"edit\":{";
  const evkmap::EditSession* session = g_map.session.get();
  AppendJsonField(json, "editable", session != nullptr && session->not_editable().empty() ? 1 : 0);
  AppendJsonField(json, "why", session == nullptr ? g_map.why_not_edited : session->not_editable());
  AppendJsonField(json, "name", g_map.edited_name);
  AppendJsonField(json, "undo", session ? static_cast<long long>(session->steps_to_undo()) : 0);
  AppendJsonField(json, "redo", session ? static_cast<long long>(session->steps_to_redo()) : 0);
  AppendJsonField(json, "unsaved", session && session->text() != session->opened() ? 1 : 0);
  AppendJsonField(json, "edited", g_map.edited ? 1 : 0);
  AppendJsonField(json, "mapset", session && session->terrain() ? 1 : 0);
  json += ",\"ranges\":[";
  for (const evkmap::FieldRange& range : evkmap::kHexFieldRanges) {
    if (json.back() != '[') json += ',';
    json += '{';
    AppendJsonField(json, "name", range.name);
    AppendJsonField(json, "lowest", range.lowest);
    AppendJsonField(json, "highest", range.highest);
    json += '}';
  }
  json += ']';
  json += ",\"fixes\":[";
  if (session != nullptr) {
    bool first = true;
    for (const evkmap::Fixed& fixed : session->Fixes()) {
      if (!first) json += ',';
      first = false;
      json += '{';
      AppendJsonField(json, "line", fixed.line);
      AppendJsonField(json, "check", evkmap::RuleOf(fixed.check).name);
      AppendJsonField(json, "what", fixed.what);
      json += '}';
    }
  }
  json += "]}}";
  return Give(std::move(json));
}

// What evkin writes for the open map set file as map `nn`: its run in a
// folder of its own holding the map set file as MapNN.set and the
// mapset.txt beside it, if there is one.
struct EvkinRun {
  int status = 0;
  std::string printed;
  std::string folder;
  std::vector<std::string> inputs;
};

EvkinRun RunEvkin(const char* nn) {
  EvkinRun run;
  run.folder = RunFolder();
  const int number = evk::DecimalOrZero(nn);
  if (number >= 0 && number <= 99) {
    const std::string set_name = evk::Formatted(evk::kMapSetFileName, number);
    if (CopyFile(g_map.folder + "/", g_map.name, run.folder + set_name)) {
      run.inputs.push_back(set_name);
    }
  }
  const std::string config(evk::kTerrainConfigName);
  if (CopyFile(g_map.folder + "/", config, run.folder + config)) run.inputs.push_back(config);
  if (chdir(run.folder.c_str()) != 0) return run;
  const std::array<const char*, 1> args = {nn};
  run.status = static_cast<int>(evkin::Run(args, run.printed));
  return run;
}

std::optional<std::string> TextOf(const std::string& path) {
  std::optional<std::vector<std::uint8_t>> bytes = ReadWholeFile(path);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

// Opens the edit session of the map just read, or says why there is none.
void OpenSession() {
  const bool from_set = g_map.result.model.source == evkmap::MapSource::kMapSetFile;
  if (evkmap::FileUnreadable(g_map.result)) {
    g_map.why_not_edited = "the file cannot be read: nothing to edit";
    return;
  }
  std::optional<std::string> text;
  if (from_set) {
    // The EVK map file evkin writes for it, for the number in its name.
    const std::size_t digits = g_map.name.find_first_of("0123456789");
    const int number =
        digits == std::string::npos ? 0 : evk::DecimalOrZero(g_map.name.c_str() + digits);
    const std::string nn = std::to_string(number >= 0 && number <= 99 ? number : 0);
    const EvkinRun run = RunEvkin(nn.c_str());
    for (const std::string& name : FilesIn(run.folder)) {
      if (std::find(run.inputs.begin(), run.inputs.end(), name) != run.inputs.end()) continue;
      g_map.edited_name = name;
      text = TextOf(run.folder + name);
    }
    if (!text) {
      g_map.why_not_edited = "evkin writes no EVK map file for it:" + run.printed;
      return;
    }
  } else {
    g_map.edited_name = g_map.name;
    const std::string path = evk::ResolveDosName(g_map.folder + "/" + g_map.name);
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 &&
        static_cast<std::uint64_t>(info.st_size) <= kLargestEdited) {
      text = TextOf(path);
    }
  }
  if (!text || text->size() > kLargestEdited) {
    g_map.why_not_edited = "the file is too large to be edited here";
    return;
  }
  const std::optional<std::string> mapset =
      TextOf(evk::ResolveDosName(g_map.folder + "/" + std::string(evk::kTerrainConfigName)));
  g_map.session = std::make_unique<evkmap::EditSession>(std::move(*text), mapset);
  // The checks check skips for an EVK map file in that folder: those of a
  // missing mapset.txt.
  evkmap::CheckOptions beside;
  beside.look_beside = true;
  beside.folder = g_map.folder + "/";
  const std::string& opened = g_map.session->opened();
  g_map.skipped =
      evkmap::CheckBytes(
          evkmap::MapSource::kEvkMapFile,
          std::span(reinterpret_cast<const std::uint8_t*>(opened.data()), opened.size()), beside)
          .skipped;
  if (!from_set) TakeSessionResult();
}

// After a step of the session: its findings become the map's.
const char* Outcome(const evkmap::EditOutcome& outcome) {
  if (outcome.changed) {
    g_map.edited = true;
    TakeSessionResult();
  }
  std::string json = "{";
  AppendJsonField(json, "refused", outcome.refused ? 1 : 0);
  AppendJsonField(json, "changed", outcome.changed ? 1 : 0);
  AppendJsonField(json, "message", outcome.message);
  AppendJsonField(json, "cut", outcome.cut);
  AppendJsonField(json, "clipped", outcome.clipped);
  json += '}';
  return Give(std::move(json));
}

const char* NoSession() {
  return Outcome(
      {true, false, g_map.why_not_edited.empty() ? "no map is open" : g_map.why_not_edited});
}

// What was copied last, of any map open in the page.
evkmap::HexRegion g_copied;

// Hexes given as their x and y, separated by spaces.
std::vector<evkmap::HexPosition> HexesOfText(std::string_view rest) {
  std::vector<evkmap::HexPosition> hexes;
  for (;;) {
    const evk::Decimal x = evk::ParseDecimal(rest);
    if (!x.found) break;
    const evk::Decimal y = evk::ParseDecimal(rest, x.end);
    if (!y.found) break;
    hexes.push_back({x.value, y.value});
    rest.remove_prefix(y.end);
  }
  return hexes;
}

// The eight fields' values in the order of a hex line, separated by tabs,
// "-" or nothing for a field left as it is; or why they cannot be taken.
std::string ValuesOfText(std::string_view rest, evkmap::FieldValues& fields) {
  for (const evkmap::FieldRange& range : evkmap::kHexFieldRanges) {
    const std::size_t tab = rest.find('\t');
    const std::string_view item = rest.substr(0, tab);
    rest = tab == std::string_view::npos ? std::string_view() : rest.substr(tab + 1);
    if (item.empty() || item == "-") continue;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), value);
    if (error == std::errc::result_out_of_range) {
      return evk::Formatted("%s %s is outside %d to %d: nothing changed",
                            std::string(range.name).c_str(), std::string(item).c_str(),
                            range.lowest, range.highest);
    }
    if (error != std::errc() || end != item.data() + item.size()) {
      return evk::Formatted("%s \"%s\" is no whole number: nothing changed",
                            std::string(range.name).c_str(), std::string(item).c_str());
    }
    fields[static_cast<std::size_t>(range.field)] = value;
  }
  return {};
}

}  // namespace

namespace {

// The maps edited but not shown now, by folder and name: opening another map
// keeps the edit session of the one shown, and opening it again takes it up.
std::map<std::string, OpenMap> g_kept;

std::string KeyOf(const std::string& folder, const std::string& name) {
  return folder + "/" + name;
}

// Whether a map's session holds a text that differs from the one opened, or
// from the one last saved.
bool Changed(const OpenMap& map) {
  return map.session && map.edited &&
         map.session->text() != (map.saved ? *map.saved : map.session->opened());
}

void KeepShownMap() {
  if (g_map.session && g_map.edited) {
    const std::string key = KeyOf(g_map.folder, g_map.name);
    g_kept[key] = std::move(g_map);
  }
  g_map = OpenMap{};
}

}  // namespace

// Reads and checks the map `name` in `folder` as `evkmap check NAME` does in
// that folder, makes it the map the other functions are about, and opens its
// edit session. JSON: {"worst" (the worst severity found), "unreadable" (1:
// the file could not be read at all), "W", "H", "hexes" (those read),
// "columns", "rows" (drawn), "source" ("ekm" or "set"), "report" (the lines
// check prints), "findings": [{"severity", "text", "x", "y", "fix" (the
// index of the repair in "edit"'s "fixes" that answers it, -1 when none)}]
// (the lines' findings, with the hex each is about, -1 when none), "edit":
// {"editable", "why" (why no hex can be edited), "name" (of the EVK map file
// a save writes), "undo", "redo" (the steps there are), "unsaved" (1: the
// text differs from the one opened), "edited", "mapset" (1: with
// mapset.txt), "ranges": [{"name", "lowest", "highest"}] (the fields of a
// hex line, in its order), "fixes": [{"line", "check", "what"}]}}. For an EVK map file
// the findings are those of the session from the start; for a map set file,
// once it is edited (of the EVK map file evkin wrote for it, by that name).
EVK_EXPORT const char* evk_wb_open(const char* folder, const char* name) {
  KeepShownMap();
  if (const auto kept = g_kept.find(KeyOf(folder, name)); kept != g_kept.end()) {
    g_map = std::move(kept->second);
    g_kept.erase(kept);
    if (chdir(folder) != 0) return Give("{\"error\":\"no such folder\"}");
    return MapState();
  }
  g_map.folder = folder;
  g_map.name = name;
  if (chdir(folder) != 0) return Give("{\"error\":\"no such folder\"}");
  g_map.result = evkmap::ReadAndCheck(g_map.name);
  const evkmap::CheckResult& result = g_map.result;
  evkmap::AppendReport(g_map.report, evkmap::ShownName(g_map.name), result);
  const evkmap::MapModel& model = result.model;
  if (model.source == evkmap::MapSource::kEvkMapFile) {
    g_map.hex_lines = HexLinesOf(g_map.name, model.W * model.H);
  } else if (const std::unique_ptr<evkmap::TileTerrain> terrain =
                 evkmap::ReadTileTerrain(std::string(evk::kTerrainConfigName))) {
    g_map.terrain = *terrain;
  }
  OpenSession();
  return MapState();
}

// The open map's state, as evk_wb_open gives it.
EVK_EXPORT const char* evk_wb_state() { return MapState(); }

// The session's text: what a save of the EVK map file writes.
EVK_EXPORT const char* evk_wb_text() {
  return Give(g_map.session ? g_map.session->text() : std::string());
}

// The edits. Each returns JSON {"refused", "changed", "message" (why it was
// refused)}; a step made changes the map's findings (evk_wb_state) and
// picture (evk_wb_svg).
//
// Sets fields on the hexes from (x0, y0) to (x1, y1): `values` holds the
// eight fields' values in the order of a hex line (bmp TT1 TT2 TT3 RC PL E2
// E3), separated by tabs, "-" or nothing for a field left as it is.
EVK_EXPORT const char* evk_wb_set(int x0, int y0, int x1, int y1, const char* values) {
  if (!g_map.session) return NoSession();
  evkmap::FieldValues fields;
  if (std::string why = ValuesOfText(values, fields); !why.empty()) {
    return Outcome({true, false, std::move(why)});
  }
  return Outcome(g_map.session->Set({{x0, y0}, {x1, y1}}, fields));
}

// Sets fields, as evk_wb_set does, on the hexes of `hexes` (as evk_wb_paint
// takes them): a selection of any shape.
EVK_EXPORT const char* evk_wb_set_hexes(const char* values, const char* hexes) {
  if (!g_map.session) return NoSession();
  evkmap::FieldValues fields;
  if (std::string why = ValuesOfText(values, fields); !why.empty()) {
    return Outcome({true, false, std::move(why)});
  }
  const std::vector<evkmap::HexPosition> list = HexesOfText(hexes);
  return Outcome(g_map.session->Set(list, fields));
}

// Paints tile `bmp` on the hexes from (x0, y0) to (x1, y1), one step.
EVK_EXPORT const char* evk_wb_fill(int x0, int y0, int x1, int y1, int bmp) {
  if (!g_map.session) return NoSession();
  return Outcome(g_map.session->Fill({{x0, y0}, {x1, y1}}, bmp));
}

// Paints tile `bmp` on a stroke of hexes, one step: `hexes` holds their x
// and y, separated by spaces.
EVK_EXPORT const char* evk_wb_paint(int bmp, const char* hexes) {
  if (!g_map.session) return NoSession();
  return Outcome(g_map.session->Paint(HexesOfText(hexes), bmp));
}

// The edits from evk_wb_gesture(1) to evk_wb_gesture(0) are one step (a
// road drawn across many hexes).
EVK_EXPORT void evk_wb_gesture(int begin) {
  if (!g_map.session) return;
  if (begin != 0) {
    g_map.session->BeginGesture();
  } else {
    g_map.session->EndGesture();
  }
}

// Paints tile `bmp` on the hexes joined to (x, y) through hexes of its
// tile, one step.
EVK_EXPORT const char* evk_wb_flood(int x, int y, int bmp) {
  if (!g_map.session) return NoSession();
  return Outcome(g_map.session->FloodFill({x, y}, bmp));
}

// Every hex with the tile (`terrain` 0) or the tile map value of (x, y):
// JSON [x, y, x, y, ...].
EVK_EXPORT const char* evk_wb_like(int x, int y, int terrain) {
  std::string json = "[";
  if (g_map.session) {
    for (const evkmap::HexPosition hex : g_map.session->Like({x, y}, terrain != 0)) {
      if (json.size() > 1) json += ',';
      json += std::to_string(hex.x) + ',' + std::to_string(hex.y);
    }
  }
  json += ']';
  return Give(std::move(json));
}

// Copies the hexes of `hexes` (as evk_wb_paint takes them) for a paste, in
// this map or another open in the page: JSON {"refused", "message",
// "hexes" (those copied)}.
EVK_EXPORT const char* evk_wb_copy(const char* hexes) {
  std::string why = g_map.session ? std::string() : std::string("no map is open");
  if (g_map.session) {
    const std::vector<evkmap::HexPosition> list = HexesOfText(hexes);
    evkmap::HexRegion region = g_map.session->Copy(list, why);
    if (!region.cells.empty()) g_copied = std::move(region);
  }
  std::string json = "{";
  AppendJsonField(json, "refused", why.empty() ? 0 : 1);
  AppendJsonField(json, "message", why);
  AppendJsonField(json, "hexes", static_cast<long long>(g_copied.cells.size()));
  json += '}';
  return Give(std::move(json));
}

// Gives the hexes of `hexes` each field's lowest value, one step (the
// second half of a cut).
EVK_EXPORT const char* evk_wb_clear(const char* hexes) {
  if (!g_map.session) return NoSession();
  return Outcome(g_map.session->Clear(HexesOfText(hexes)));
}

// Pastes what was copied last with its corner on (x, y), one step; the
// outcome's "cut" and "clipped" count the roads cut at its edge and the
// hexes that fell off the map.
EVK_EXPORT const char* evk_wb_paste(int x, int y) {
  if (!g_map.session) return NoSession();
  return Outcome(g_map.session->Paste(g_copied, {x, y}));
}

// Where a paste of `region` with its corner on (x, y) writes: JSON [x, y,
// ...], those on the map.
const char* PlacesOnTheMap(const evkmap::HexRegion& region, int x, int y) {
  std::string json = "[";
  const evkmap::MapModel& model = g_map.result.model;
  for (const evkmap::HexPosition hex : evkmap::PlacesOf(region, {x, y})) {
    if (hex.x < 0 || hex.y < 0 || hex.x >= model.W || hex.y >= model.H) continue;
    if (json.size() > 1) json += ',';
    json += std::to_string(hex.x) + ',' + std::to_string(hex.y);
  }
  json += ']';
  return Give(std::move(json));
}

// Where a paste of what was copied last, with its corner on (x, y), writes.
EVK_EXPORT const char* evk_wb_paste_hexes(int x, int y) { return PlacesOnTheMap(g_copied, x, y); }

// Where a move of the hexes of `hexes` to (x, y) writes.
EVK_EXPORT const char* evk_wb_move_places(const char* hexes, int x, int y) {
  if (!g_map.session) return Give("[]");
  std::string why;
  const std::vector<evkmap::HexPosition> list = HexesOfText(hexes);
  return PlacesOnTheMap(g_map.session->Copy(list, why), x, y);
}

// Moves the hexes of `hexes` with their corner to (x, y), one step.
EVK_EXPORT const char* evk_wb_move(const char* hexes, int x, int y) {
  if (!g_map.session) return NoSession();
  return Outcome(g_map.session->Move(HexesOfText(hexes), {x, y}));
}

// Hex (x, y) given its values as opened, one step.
EVK_EXPORT const char* evk_wb_revert(int x, int y) {
  if (!g_map.session) return NoSession();
  return Outcome(g_map.session->Revert({x, y}));
}

// Adds (`on`) or removes the road between hexes (x0, y0) and (x1, y1), on
// both sides.
EVK_EXPORT const char* evk_wb_road(int x0, int y0, int x1, int y1, int on) {
  if (!g_map.session) return NoSession();
  return Outcome(g_map.session->Road({x0, y0}, {x1, y1}, on != 0));
}

// Makes repair `index` of the state's "fixes"; all the certain ones.
EVK_EXPORT const char* evk_wb_fix(int index) {
  if (!g_map.session) return NoSession();
  if (index < 0) return Outcome({true, false, "there is no such fix"});
  return Outcome(g_map.session->Fix(static_cast<std::size_t>(index)));
}

EVK_EXPORT const char* evk_wb_fix_all() {
  if (!g_map.session) return NoSession();
  return Outcome(g_map.session->FixAll());
}

// Undoes or redoes one step; "changed" 0 when there was none.
EVK_EXPORT const char* evk_wb_undo(int redo) {
  if (!g_map.session) return NoSession();
  const bool done = redo != 0 ? g_map.session->Redo() : g_map.session->Undo();
  return Outcome({false, done, {}});
}

// The tiles a palette offers, JSON [{"bmp", "used" (hexes of the map with
// it), "x", "y" (the first of them, -1 when none), "entry" (1: mapset.txt has an entry for it),
// "terrain" (the terrain's name of its first hex, when known),
// "TT1", "TT2", "TT3", "PL", "E2", "E3" (its entry's, with mapset.txt)}]: the tiles of the map's
// hexes and, with mapset.txt, every tile it has an entry for, in the order of their numbers.
EVK_EXPORT const char* evk_wb_palette() {
  std::array<long long, evk::kTileAttributeEntries> used{};
  std::array<std::size_t, evk::kTileAttributeEntries> first{};
  const evkmap::MapModel& model = g_map.result.model;
  for (std::size_t k = 0; k < model.hexes.size(); ++k) {
    const int bmp = model.hexes[k].bmp;
    if (bmp < 0 || bmp >= static_cast<int>(evk::kTileAttributeEntries)) continue;
    if (used[static_cast<std::size_t>(bmp)]++ == 0) first[static_cast<std::size_t>(bmp)] = k;
  }
  const std::optional<evkmap::TileTerrain> none;
  const std::optional<evkmap::TileTerrain>& terrain =
      g_map.session ? g_map.session->terrain() : none;
  const evkmap::FieldRange& bmp_range = evkmap::RangeOf(evkmap::HexField::kBmp);
  std::string json = "[";
  for (int bmp = bmp_range.lowest; bmp <= bmp_range.highest; ++bmp) {
    const auto i = static_cast<std::size_t>(bmp);
    const bool entry = terrain && terrain->set[i];
    if (used[i] == 0 && !entry) continue;
    if (json.size() > 1) json += ',';
    json += '{';
    AppendJsonField(json, "bmp", bmp);
    AppendJsonField(json, "used", used[i]);
    const auto W = static_cast<std::size_t>(std::max(model.W, 1));
    AppendJsonField(json, "x", used[i] > 0 ? static_cast<long long>(first[i] % W) : -1);
    AppendJsonField(json, "y", used[i] > 0 ? static_cast<long long>(first[i] / W) : -1);
    AppendJsonField(json, "entry", entry ? 1 : 0);
    if (used[i] > 0) {
      const evkmap::MapHex& hex = model.hexes[first[i]];
      if (hex.terrain) {
        AppendJsonField(json, "terrain", evkmap::StyleOf(evkmap::TerrainOf(hex.terrain)).name);
      }
    }
    if (terrain) {
      const evk::TileAttributes& a = terrain->table[i];
      AppendJsonField(json, "TT1", a.TT1);
      AppendJsonField(json, "TT2", a.TT2);
      AppendJsonField(json, "TT3", a.TT3);
      AppendJsonField(json, "PL", a.PL);
      AppendJsonField(json, "E2", a.E2);
      AppendJsonField(json, "E3", a.E3);
    }
    json += '}';
  }
  json += ']';
  return Give(std::move(json));
}

// The open map as `evkmap render` draws it: with `marked`, a marker on every
// hex a finding is about, as render's page has it; without, the very SVG
// file render writes.
EVK_EXPORT const char* evk_wb_svg(int marked) {
  const std::string shown = ShownNameOfMap();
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
// when not known), "RC", "line" (the eight values of its line, in their
// order, when it can be edited), "sides": [{"side", "bit"}] (the RC bit of each
// road direction), "roads": [{"side", "road"}]}; {} off the map.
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
  const std::optional<evkmap::HexValues> line =
      g_map.session && g_map.from_session ? g_map.session->Hex({x, y}) : std::nullopt;
  if (line) {
    using evkmap::HexField;
    const auto at = [&](HexField field) { return (*line)[static_cast<std::size_t>(field)]; };
    values = {at(HexField::kTT1), at(HexField::kTT2), at(HexField::kTT3),
              at(HexField::kPL),  at(HexField::kE2),  at(HexField::kE3)};
  } else if (model.source == evkmap::MapSource::kEvkMapFile) {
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
  if (line) {
    json += ",\"line\":[";
    for (std::size_t i = 0; i < line->size(); ++i) {
      if (i > 0) json += ',';
      json += std::to_string((*line)[i]);
    }
    json += ']';
  }
  json += ",\"sides\":[";
  for (std::size_t i = 0; i < evkmap::kSides.size(); ++i) {
    if (i > 0) json += ',';
    json += '{';
    AppendJsonField(json, "side", evkmap::kSideNames[i]);
    AppendJsonField(json, "bit", evkmap::kRoadBit[i]);
    json += '}';
  }
  json += "],\"roads\":[";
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
  const EvkinRun run = RunEvkin(nn);
  return RunResult(run.status, run.printed, run.folder, run.inputs);
}

// `evkout FILE NN` on the open EVK map file, in a folder of its own holding
// a copy of it by its name; with an edit session, on the session's text (for
// a map set file, by the name of the EVK map file evkin writes for it).
// JSON as evk_wb_evkin's.
EVK_EXPORT const char* evk_wb_evkout(const char* nn) {
  const std::string folder = RunFolder();
  const std::string name = g_map.session ? g_map.edited_name : g_map.name;
  if (g_map.session) {
    const std::string& text = g_map.session->text();
    WriteWholeFile(folder + name,
                   std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  } else {
    CopyFile(g_map.folder + "/", g_map.name, folder + g_map.name);
  }
  // What the folder holds before the run (the copy, and any folder on the
  // way to it), by the names its listing gives.
  const std::vector<std::string> inputs = FilesIn(folder);
  if (chdir(folder.c_str()) != 0) return Give("{}");
  std::string printed;
  const std::array<const char*, 2> args = {name.c_str(), nn};
  const evkout::ExitStatus status = evkout::Run(args, printed);
  return RunResult(static_cast<int>(status), printed, folder, inputs);
}

// --- a folder of maps ---------------------------------------------------------
//
// The maps of one opening seen together: each map's findings, size and
// small picture; each EVK map file beside the game files of its number
// (MAPnn.ekm and Mapnn.set, Mapnn.stm, Gamennn.scn) as a pair, with whether
// evkout of the EVK map file as it stands gives exactly those files; the
// comparison of any two maps; bringing one side of a pair up to date; and
// the files of every changed map gathered for one save.

namespace {

std::map<std::string, std::vector<std::uint8_t>> g_thumbnails;  // by folder and name
std::array<std::string, 2> g_compared;                          // the SVGs of the last comparison
int g_saves = 0;

// Goes back to the folder of the map shown at the end of a call that ran a
// program or read a map elsewhere.
struct BackToShownFolder {
  BackToShownFolder() = default;
  BackToShownFolder(const BackToShownFolder&) = delete;
  BackToShownFolder& operator=(const BackToShownFolder&) = delete;
  ~BackToShownFolder() {
    if (!g_map.folder.empty() && chdir(g_map.folder.c_str()) != 0) return;
  }
};

std::span<const std::uint8_t> BytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The map of `name` in `folder` if it has an edit session with steps made:
// the one shown, or one kept.
const OpenMap* EditedMap(const std::string& folder, const std::string& name) {
  if (g_map.session && g_map.edited && g_map.folder == folder && g_map.name == name) {
    return &g_map;
  }
  const auto kept = g_kept.find(KeyOf(folder, name));
  return kept == g_kept.end() ? nullptr : &kept->second;
}

// The EVK map file of `name` as it stands: the text of its edits, or the file.
std::optional<std::string> TextNow(const std::string& folder, const std::string& name) {
  if (const OpenMap* edited = EditedMap(folder, name)) return edited->session->text();
  return TextOf(evk::ResolveDosName(folder + "/" + name));
}

// The maps of a folder of the page, in name order.
std::vector<std::string> MapsIn(const std::string& folder) {
  std::vector<std::string> names;
  for (std::string& name : FilesIn(folder)) {
    if (evkmap::MapKindOf(name) != evkmap::MapKind::kNone) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end(), evkmap::NameLess);
  return names;
}

void RemoveRunFolder(const std::string& folder) {
  for (const std::string& name : FilesIn(folder)) std::remove((folder + name).c_str());
  rmdir(folder.c_str());
}

// evkout run on `text` as the EVK map file `name`, for map `number`, in a
// folder of its own: its status, what it printed and the folder.
EvkinRun RunEvkout(const std::string& name, const std::string& text, int number) {
  EvkinRun run;
  run.folder = RunFolder();
  if (WriteWholeFile(run.folder + name, BytesOf(text))) run.inputs.push_back(name);
  if (chdir(run.folder.c_str()) != 0) return run;
  const std::string nn = std::to_string(number);
  const std::array<const char*, 2> args = {name.c_str(), nn.c_str()};
  run.status = static_cast<int>(evkout::Run(args, run.printed));
  return run;
}

// The names of the three game files of map `number`.
std::array<std::string, 3> GameFileNames(int number) {
  return {evk::Formatted(evk::kMapSetFileName, number),
          evk::Formatted(evk::kTileMapFileName, number),
          evk::Formatted(evk::kScenarioFileName, number)};
}

// The name a file of the folder has that the name rules find for `name`,
// or `name` itself when there is none.
std::string SpellingIn(const std::string& folder, const std::string& name) {
  const std::string resolved = evk::ResolveDosName(folder + "/" + name);
  const std::size_t slash = resolved.find_last_of('/');
  return slash == std::string::npos ? resolved : resolved.substr(slash + 1);
}

// What `evkmap diff A B` prints for two maps, each read in its folder by
// its name (A's EVK map file as it stands when `a_text` is given).
std::string DiffLines(const std::string& a_folder, const std::string& a_name,
                      const std::optional<std::string>& a_text, const std::string& b_folder,
                      const std::string& b_name, const std::optional<std::string>& b_text,
                      evkmap::MapDifference* difference, evkmap::ExitStatus* status) {
  const auto read = [](const std::string& folder, const std::string& name,
                       const std::optional<std::string>& text) {
    if (!text) {
      if (chdir(folder.c_str()) != 0) return evkmap::DiffInput{};
      return evkmap::ReadForDiff(name);
    }
    const std::string run = RunFolder();
    WriteWholeFile(run + name, BytesOf(*text));
    if (chdir(run.c_str()) != 0) return evkmap::DiffInput{};
    evkmap::DiffInput input = evkmap::ReadForDiff(name);
    RemoveRunFolder(run);
    return input;
  };
  const evkmap::DiffInput a = read(a_folder, a_name, a_text);
  const evkmap::DiffInput b = read(b_folder, b_name, b_text);
  std::string lines;
  *status = evkmap::DiffMaps(a, b, a_name, b_name, {}, lines, difference);
  return lines;
}

// The round trip of a pair: "same" when evkout of the EVK map file as it
// stands writes exactly the three game files beside it; else "differs" with
// `evkmap diff EKM SET`'s lines, or "fails" with what evkout printed.
void AppendRoundTrip(std::string& json, const std::string& folder, const std::string& ekm,
                     const std::string& set) {
  const int number = evkmap::PairedNumberOf(ekm);
  const std::optional<std::string> text = TextNow(folder, ekm);
  json += ",\"roundTrip\":{";
  if (!text) {
    AppendJsonField(json, "state", "fails");
    AppendJsonField(json, "lines", ekm + ": cannot be read\n");
    json += '}';
    return;
  }
  const EvkinRun run = RunEvkout(ekm, *text, number);
  if (run.status != 0) {
    AppendJsonField(json, "state", "fails");
    AppendJsonField(json, "lines", run.printed);
    json += '}';
    RemoveRunFolder(run.folder);
    return;
  }
  bool same = true;
  for (const std::string& name : GameFileNames(number)) {
    const std::optional<std::vector<std::uint8_t>> written = ReadWholeFile(run.folder + name);
    const std::optional<std::vector<std::uint8_t>> beside =
        ReadWholeFile(evk::ResolveDosName(folder + "/" + name));
    if (!written || !beside || *written != *beside) same = false;
  }
  RemoveRunFolder(run.folder);
  AppendJsonField(json, "state", same ? "same" : "differs");
  if (!same) {
    const OpenMap* edited = EditedMap(folder, ekm);
    evkmap::ExitStatus status{};
    AppendJsonField(json, "lines",
                    DiffLines(folder, ekm, edited ? text : std::nullopt, folder, set, std::nullopt,
                              nullptr, &status));
  }
  json += '}';
}

evkmap::Rgb TerrainRgb(const evkmap::MapHex& hex) {
  const evkmap::Colour colour = evkmap::StyleOf(evkmap::TerrainOf(hex.terrain)).colour;
  return {colour.r, colour.g, colour.b};
}

}  // namespace

// --- the text view -----------------------------------------------------------

namespace {

// Finding `index` of the state's "findings": the findings that follow from
// none, in their order.
const evkmap::Finding* FindingAt(int index) {
  int k = 0;
  for (const evkmap::Finding& finding : g_map.result.findings) {
    if (finding.cause_line > 0) continue;
    if (k++ == index) return &finding;
  }
  return nullptr;
}

}  // namespace

// The maps of `folder` at a glance, JSON: {"maps": [{"name", "source"
// ("ekm" or "set"), "W", "H", "worst", "unreadable", "errors", "warnings",
// "notes" (the counts check gives), "edited" (1: it has edits that change
// its text), "summary" (the last line check prints for it), "notChecked"
// (its lines of the checks not run, and why)}] in name order,
// "pairs": [{"ekm", "set" (each "" when the folder has no such map),
// "roundTrip": {"state", "lines"} (for an EVK map file and a map set file
// together)}], "report" (what `evkmap check SHOWN` prints for the folder
// named `shown`: each map's lines as the folder's maps)}. A map edited is
// given as it stands (check's findings on its text). The small picture of
// each map is kept for evk_wb_thumbnail.
EVK_EXPORT const char* evk_wb_folder(const char* folder_name, const char* shown) {
  const BackToShownFolder back;
  const std::string folder = folder_name;
  const std::vector<std::string> names = MapsIn(folder);
  evkmap::CheckReport report(evkmap::ReportFormat::kGcc, false);
  std::string json = "{\"maps\":[";
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    const OpenMap* edited = EditedMap(folder, name);
    std::optional<evkmap::CheckResult> read;
    if (!edited || !edited->from_session) read = evkmap::ReadAndCheck(path);
    const evkmap::CheckResult& result = read ? *read : edited->result;
    report.AddFile(evkmap::PathIn(shown, name), path, result);
    std::string lines;
    evkmap::AppendReport(lines, name, result);
    if (!lines.empty()) lines.pop_back();
    const std::string summary = lines.substr(lines.find_last_of('\n') + 1);
    // The checks not run, and why (such as a map set file's missing tile map file).
    std::string not_checked;
    for (std::size_t start = 0; start < lines.size();) {
      const std::size_t end = std::min(lines.find('\n', start), lines.size());
      const std::string_view line = std::string_view(lines).substr(start, end - start);
      if (line.find(": not checked: ") != std::string_view::npos) {
        not_checked.append(line);
        not_checked += '\n';
      }
      start = end + 1;
    }
    g_thumbnails[KeyOf(folder, name)] = evkmap::ThumbnailPng(result.model, TerrainRgb);
    if (json.back() != '[') json += ',';
    json += '{';
    AppendJsonField(json, "name", name);
    AppendJsonField(json, "source",
                    evkmap::MapKindOf(name) == evkmap::MapKind::kEvkMapFile ? "ekm" : "set");
    AppendJsonField(json, "W", result.model.W);
    AppendJsonField(json, "H", result.model.H);
    AppendJsonField(json, "worst", evkmap::SeverityName(result.worst));
    AppendJsonField(json, "unreadable", evkmap::FileUnreadable(result) ? 1 : 0);
    AppendJsonField(json, "errors", result.errors);
    AppendJsonField(json, "warnings", result.warnings);
    AppendJsonField(json, "notes", result.notes);
    AppendJsonField(json, "edited", edited && Changed(*edited) ? 1 : 0);
    AppendJsonField(json, "summary", summary);
    AppendJsonField(json, "notChecked", not_checked);
    json += '}';
  }
  json += "],\"pairs\":[";
  for (const evkmap::MapPair& pair : evkmap::PairsInFolder(names)) {
    if (json.back() != '[') json += ',';
    json += '{';
    AppendJsonField(json, "ekm", pair.a);
    AppendJsonField(json, "set", pair.b);
    if (!pair.a.empty() && !pair.b.empty()) AppendRoundTrip(json, folder, pair.a, pair.b);
    json += '}';
  }
  json += ']';
  std::string lines;
  report.AddTotal();  // as `evkmap check DIR` ends
  report.AppendTo(lines);
  AppendJsonField(json, "report", lines);
  json += '}';
  return Give(std::move(json));
}

// The small picture of a map of the folder last given by evk_wb_folder, as
// `evkmap render DIR` puts it on its index: PNG bytes, none when there is none.
EVK_EXPORT const char* evk_wb_thumbnail(const char* folder, const char* name) {
  const auto found = g_thumbnails.find(KeyOf(folder, name));
  return Give(found == g_thumbnails.end()
                  ? std::string()
                  : std::string(found->second.begin(), found->second.end()));
}

// Compares map A with map B as `evkmap diff A B` does, each read in its
// folder by its name: as it stands (its edits made), or with `opened` as the
// file opened. JSON: {"lines" (what diff prints), "status" (its exit
// status), "marked": [[x, y], ...] (the hexes that differ)}; the pictures of
// both with those hexes marked are kept for evk_wb_compared_svg.
EVK_EXPORT const char* evk_wb_compare(const char* a_folder, const char* a_name, int a_opened,
                                      const char* b_folder, const char* b_name, int b_opened) {
  const BackToShownFolder back;
  // A map edited is compared as the EVK map file its session holds, by the
  // name a save gives it (a map set file's is the one evkin writes).
  const auto text_of = [](const std::string& folder, const std::string& name, int opened) {
    const OpenMap* edited = opened != 0 ? nullptr : EditedMap(folder, name);
    return edited ? std::optional<std::string>(edited->session->text()) : std::nullopt;
  };
  const auto name_of = [](const std::string& folder, const std::string& name, int opened) {
    const OpenMap* edited = opened != 0 ? nullptr : EditedMap(folder, name);
    return edited ? edited->edited_name : name;
  };
  const std::optional<std::string> a_text = text_of(a_folder, a_name, a_opened);
  const std::optional<std::string> b_text = text_of(b_folder, b_name, b_opened);
  const std::string a_read = name_of(a_folder, a_name, a_opened);
  const std::string b_read = name_of(b_folder, b_name, b_opened);
  evkmap::MapDifference difference;
  evkmap::ExitStatus status{};
  const std::string lines =
      DiffLines(a_folder, a_read, a_text, b_folder, b_read, b_text, &difference, &status);
  std::vector<evkmap::PageFinding> marks;
  std::string json = "{";
  AppendJsonField(json, "lines", lines);
  AppendJsonField(json, "status", static_cast<int>(status));
  json += ",\"marked\":[";
  for (const evkmap::FieldDifference& field : difference.fields) {
    const std::string at = "[" + std::to_string(field.x) + "," + std::to_string(field.y) + "]";
    if (!marks.empty() && marks.back().x == field.x && marks.back().y == field.y) continue;
    if (json.back() != '[') json += ',';
    json += at;
    marks.push_back({evkmap::Severity::kWarning, evkmap::DifferenceLine(field), field.x, field.y});
  }
  json += "]}";
  // The two pictures, each of the map as compared.
  const std::array<std::pair<std::string, std::optional<std::string>>, 2> sides = {
      std::pair{KeyOf(a_folder, a_name), a_text}, std::pair{KeyOf(b_folder, b_name), b_text}};
  const std::array<std::string, 2> shown_names = {a_read, b_read};
  for (std::size_t i = 0; i < sides.size(); ++i) {
    evkmap::CheckResult result;
    if (sides[i].second) {
      result = evkmap::CheckBytes(evkmap::MapSource::kEvkMapFile, BytesOf(*sides[i].second), {});
    } else {
      result = evkmap::ReadAndCheck(sides[i].first);
    }
    g_compared[i] =
        evkmap::SvgPicture(result.model, evkmap::PictureOptions{shown_names[i], 1}, marks);
  }
  return Give(std::move(json));
}

// The picture of A (0) or B (1) of the last comparison.
EVK_EXPORT const char* evk_wb_compared_svg(int side) { return Give(g_compared[side == 0 ? 0 : 1]); }

// Brings one side of the pair of `name` in `folder` up to date: `kind`
// "pg", evkout on the EVK map file as it stands, its three files put in the
// folder; "ekm", evkin on the map set file (with the folder's mapset.txt),
// its EVK map file put in the folder and any edits of the one there
// dropped. Each file is written whole under a name of its own, then takes
// the name of the file it replaces (in that file's spelling). JSON:
// {"program", "status", "printed", "written": [the names]}.
EVK_EXPORT const char* evk_wb_update(const char* folder_name, const char* name, const char* kind) {
  const BackToShownFolder back;
  const std::string folder = folder_name;
  const bool game_files = std::string_view(kind) == "pg";
  evkmap::MapPair pair;
  for (const evkmap::MapPair& each : evkmap::PairsInFolder(MapsIn(folder))) {
    if (each.a == name || each.b == name) pair = each;
  }
  std::string json = "{";
  AppendJsonField(json, "program", game_files ? "evkout" : "evkin");
  const std::string& from = game_files ? pair.a : pair.b;
  const int number = evkmap::PairedNumberOf(from);
  if (from.empty() || number < 0) {
    AppendJsonField(json, "status", -1);
    AppendJsonField(json, "printed",
                    game_files ? "there is no EVK map file of this map number"
                               : "there is no map set file of this map number");
    json += ",\"written\":[]}";
    return Give(std::move(json));
  }
  EvkinRun run;
  if (game_files) {
    run = RunEvkout(from, TextNow(folder, from).value_or(std::string()), number);
  } else {
    run.folder = RunFolder();
    const std::string set_name = evk::Formatted(evk::kMapSetFileName, number);
    if (CopyFile(folder + "/", from, run.folder + set_name)) run.inputs.push_back(set_name);
    const std::string config(evk::kTerrainConfigName);
    if (CopyFile(folder + "/", config, run.folder + config)) run.inputs.push_back(config);
    const std::string nn = std::to_string(number);
    const std::array<const char*, 1> args = {nn.c_str()};
    if (chdir(run.folder.c_str()) == 0)
      run.status = static_cast<int>(evkin::Run(args, run.printed));
  }
  AppendJsonField(json, "status", run.status);
  AppendJsonField(json, "printed", run.printed);
  json += ",\"written\":[";
  if (run.status == 0) {
    for (const std::string& written : FilesIn(run.folder)) {
      if (std::find(run.inputs.begin(), run.inputs.end(), written) != run.inputs.end()) continue;
      const std::optional<std::vector<std::uint8_t>> bytes = ReadWholeFile(run.folder + written);
      // The EVK map file keeps the name it has beside the game files.
      const std::string target =
          !game_files && !pair.a.empty() ? pair.a : SpellingIn(folder, written);
      const std::string temporary = folder + "/.evk-update-" + target;
      if (!bytes || !WriteWholeFile(temporary, *bytes) ||
          std::rename(temporary.c_str(), (folder + "/" + target).c_str()) != 0) {
        std::remove(temporary.c_str());
        continue;
      }
      if (json.back() != '[') json += ',';
      workbench::AppendJsonString(json, target);
      if (!game_files) {
        g_kept.erase(KeyOf(folder, target));
        if (g_map.folder == folder && g_map.name == target) g_map = OpenMap{};
      }
    }
  }
  json += "]}";
  RemoveRunFolder(run.folder);
  return Give(std::move(json));
}

// Drops the edits of a map (shown or kept).
EVK_EXPORT void evk_wb_forget(const char* folder, const char* name) {
  g_kept.erase(KeyOf(folder, name));
  if (g_map.folder == folder && g_map.name == name) g_map.edited = false;
}

// Gathers the files of every changed map of `folder` in a folder of their
// own, for one save: with `ekm`, the EVK map file of each map edited (by
// the name a save gives it) and each EVK map file that evk_wb_update wrote;
// with `pg`, the three files evkout writes from each map edited and those
// evk_wb_update wrote. `updated` holds the names evk_wb_update wrote, one a
// line. JSON: {"folder", "files": [names, in name order], "printed" (the
// messages of evkout's runs), "status" (the worst of them)}.
EVK_EXPORT const char* evk_wb_gather(const char* folder_name, int ekm, int pg,
                                     const char* updated) {
  const BackToShownFolder back;
  const std::string folder = folder_name;
  const std::string into = "/saves/" + std::to_string(++g_saves) + "/";
  MakeFolders(into);
  std::string printed;
  int worst = 0;
  std::vector<const OpenMap*> edited;
  if (g_map.folder == folder && Changed(g_map)) edited.push_back(&g_map);
  for (const auto& [key, kept] : g_kept) {
    if (kept.folder == folder && Changed(kept)) edited.push_back(&kept);
  }
  for (const OpenMap* map : edited) {
    const std::string& text = map->session->text();
    if (ekm != 0) WriteWholeFile(into + map->edited_name, BytesOf(text));
    if (pg == 0) continue;
    const std::size_t digits = map->edited_name.find_first_of("0123456789");
    const int number =
        digits == std::string::npos ? 0 : evk::DecimalOrZero(map->edited_name.c_str() + digits);
    const EvkinRun run =
        RunEvkout(map->edited_name, text, number >= 0 && number <= 99 ? number : 0);
    printed += "$ evkout " + map->edited_name + " " + std::to_string(number) + run.printed + "\n";
    worst = std::max(worst, run.status);
    for (const std::string& name : FilesIn(run.folder)) {
      if (std::find(run.inputs.begin(), run.inputs.end(), name) != run.inputs.end()) continue;
      CopyFile(run.folder, name, into + name);
    }
    RemoveRunFolder(run.folder);
  }
  std::string_view rest = updated;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    const std::string name(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
    const bool is_ekm = evkmap::MapKindOf(name) == evkmap::MapKind::kEvkMapFile;
    if (name.empty() || (is_ekm ? ekm == 0 : pg == 0)) continue;
    if (ReadWholeFile(into + name)) continue;  // the edits' own files come first
    CopyFile(folder + "/", name, into + name);
  }
  std::string json = "{";
  AppendJsonField(json, "folder", into);
  json += ",\"files\":[";
  for (const std::string& name : FilesIn(into)) {
    if (json.back() != '[') json += ',';
    workbench::AppendJsonString(json, name);
  }
  json += ']';
  AppendJsonField(json, "printed", printed);
  AppendJsonField(json, "status", worst);
  json += '}';
  return Give(std::move(json));
}

// The ZIP archive of the files evk_wb_gather put in `folder`, in name order
// (see stored_zip.h); empty when there is none to give.
EVK_EXPORT const char* evk_wb_zip(const char* folder) {
  std::vector<workbench::ZipEntry> entries;
  for (const std::string& name : FilesIn(folder)) {
    std::optional<std::vector<std::uint8_t>> bytes = ReadWholeFile(std::string(folder) + name);
    if (bytes) entries.push_back({name, std::move(*bytes)});
  }
  const std::vector<std::uint8_t> zip = workbench::StoredZip(entries);
  return Give(std::string(zip.begin(), zip.end()));
}

// After a save of every changed map of `folder`: the text each edit session
// holds now is the one saved, so the map no longer counts as changed.
EVK_EXPORT void evk_wb_saved(const char* folder) {
  if (g_map.folder == folder && g_map.session && g_map.edited) g_map.saved = g_map.session->text();
  for (auto& [key, kept] : g_kept) {
    if (kept.folder == folder && kept.session) kept.saved = kept.session->text();
  }
}

// The shown map saved on its own: the text it holds now is the one saved.
EVK_EXPORT void evk_wb_saved_shown() {
  if (g_map.session) g_map.saved = g_map.session->text();
}

// The number of maps, shown or kept, with edits that no save wrote.
EVK_EXPORT int evk_wb_changed_maps() {
  int changed = Changed(g_map) ? 1 : 0;
  for (const auto& [key, kept] : g_kept) changed += Changed(kept) ? 1 : 0;
  return changed;
}

// The number of lines of the session's text, counted as check counts them.
EVK_EXPORT int evk_wb_line_count() {
  return g_map.session ? static_cast<int>(g_map.session->line_count()) : 0;
}

// Lines `from` to `from + count - 1` of the session's text, their bytes as
// they are, each with its line feed when it has one.
EVK_EXPORT const char* evk_wb_lines(int from, int count) {
  if (!g_map.session || from < 1 || count < 0) return Give({});
  return Give(
      g_map.session->Lines(static_cast<std::size_t>(from), static_cast<std::size_t>(count)));
}

// Replaces lines `from` to `from + count - 1` with the bytes of the file at
// `path` (which the page put there, and which goes), one step; the outcome.
EVK_EXPORT const char* evk_wb_set_lines(int from, int count, const char* path) {
  std::optional<std::string> text = TextOf(path);
  std::remove(path);
  if (!g_map.session) return NoSession();
  if (!text) return Outcome({true, false, "the new text could not be read"});
  if (from < 1 || count < 0) return Outcome({true, false, "there are no such lines"});
  if (g_map.session->text().size() + text->size() > 2 * kLargestEdited) {
    return Outcome({true, false, "the text would be too large to be edited here"});
  }
  return Outcome(g_map.session->SetLines(static_cast<std::size_t>(from),
                                         static_cast<std::size_t>(count), *text));
}

// The line of each hex read, JSON [line, ...] in the order of the hexes.
EVK_EXPORT const char* evk_wb_hex_lines() {
  std::string json = "[";
  for (const int line : g_map.result.model.hex_lines) {
    if (json.size() > 1) json += ',';
    json += std::to_string(line);
  }
  json += ']';
  return Give(std::move(json));
}

// The places of finding `index` (of the state's "findings"), best first,
// JSON [{"line", "what", "evidence"}]: none for a finding of no line shift
// the comments leave in doubt.
EVK_EXPORT const char* evk_wb_places(int index) {
  std::string json = "[";
  const evkmap::Finding* finding = FindingAt(index);
  if (g_map.session && g_map.from_session && finding != nullptr) {
    for (const evkmap::EditSession::PlaceChoice& place : g_map.session->Places(finding->line)) {
      if (json.size() > 1) json += ',';
      json += '{';
      AppendJsonField(json, "line", place.line);
      AppendJsonField(json, "what", place.what);
      AppendJsonField(json, "evidence", place.evidence);
      json += '}';
    }
  }
  json += ']';
  return Give(std::move(json));
}

// Makes place `k` of finding `index`, one step; the outcome.
EVK_EXPORT const char* evk_wb_choose(int index, int k) {
  if (!g_map.session) return NoSession();
  const evkmap::Finding* finding = FindingAt(index);
  if (finding == nullptr || k < 0) return Outcome({true, false, "there is no such place"});
  return Outcome(g_map.session->Choose(finding->line, static_cast<std::size_t>(k)));
}

// What `evkmap diff` prints for the map shown as opened against the map as
// it stands, both by the name a save gives it: JSON {"lines", "marked"
// ([x, y, ...], each hex that differs once)}.
EVK_EXPORT const char* evk_wb_changes() {
  std::string json = "{";
  if (!g_map.session) {
    AppendJsonField(json, "lines", "");
    json += ",\"marked\":[]}";
    return Give(std::move(json));
  }
  const BackToShownFolder back;
  evkmap::ExitStatus status{};
  evkmap::MapDifference difference;
  const std::string lines =
      DiffLines(g_map.folder, g_map.edited_name, g_map.session->opened(), g_map.folder,
                g_map.edited_name, g_map.session->text(), &difference, &status);
  AppendJsonField(json, "lines", lines);
  json += ",\"marked\":[";
  std::vector<evkmap::HexPosition> marked;
  for (const evkmap::FieldDifference& field : difference.fields) {
    const evkmap::HexPosition hex{field.x, field.y};
    if (std::find(marked.begin(), marked.end(), hex) != marked.end()) continue;
    if (!marked.empty()) json += ',';
    marked.push_back(hex);
    json += std::to_string(field.x) + ',' + std::to_string(field.y);
  }
  json += "]}";
  return Give(std::move(json));
}

// The picture `evkmap render` writes for the map as it stands: PNG (`png`
// 1) or SVG bytes; none when there is nothing to draw or the PNG would be
// too large.
EVK_EXPORT const char* evk_wb_image(int png) {
  if (png == 0) {
    return Give(evkmap::SvgPicture(g_map.result.model, {ShownNameOfMap(), 1}));
  }
  if (evkmap::DrawnAreaOf(g_map.result.model).hexes == 0) return Give(std::string());
  const std::vector<std::uint8_t> bytes = evkmap::PngPicture(g_map.result.model, 1);
  return Give(std::string(bytes.begin(), bytes.end()));
}
