/*
 * Compares two maps, two folders of maps, or the pairs within one folder, and reports the
 * differences as lines or as one JSON document, with a picture on request for two single maps.
 * RunDiff hands the request to DiffNamed, which picks the form by whether the names are folders.
 * Each form reads a map through ReadForDiff, compares with CompareMaps only if neither map has
 * unfit findings, and renders the resulting MapDifference as text, JSON or picture. Folder forms
 * return the worst status met, so they depend on ExitStatus values rising from kSame through
 * kDiffer to kTrouble.
 */
#include "evkmap/commands/diff.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <nlohmann/json.hpp>

#include "evkmap/common/check_report.h"
#include "evkmap/common/folders.h"
#include "evkmap/common/safe_output.h"
#include "evkmap/common/streams.h"
#include "formats/dos_file.h"
#include "formats/text_format.h"

namespace evkmap {
namespace {

// The checks whose errors leave nothing to compare: the file was not read,
// its size is out of range, or it ended early.
constexpr std::array<Check, 4> kUnfitChecks = {Check::kFileAccess, Check::kMapSize,
                                               Check::kHexCount, Check::kSetSize};

// Both conditions must hold: a warning from one of these checks, or an error from any other check,
// still leaves the map comparable.
bool Unfit(const Finding& finding) {
  return finding.severity == Severity::kError &&
         std::any_of(kUnfitChecks.begin(), kUnfitChecks.end(),
                     [&](Check check) { return check == finding.check; });
}

constexpr const char* kOutputForFiles =
    "evkmap: -o draws the map of B with its differences: it takes two files, not folders\n";
constexpr std::string_view kNotWritten =
    "no picture written, any file of that name is left as it was";

using Json = nlohmann::ordered_json;

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a DiffField is added. kRC leaves the switch for the final return, which gives every path a
// value.
std::string_view FieldName(DiffField field) {
  switch (field) {
    case DiffField::kTile:
      return "tile";
    case DiffField::kTerrain:
      return "terrain";
    case DiffField::kRC:
      break;
  }
  return "RC";
}

// Starts from Json::array() because a default-constructed Json is null: an empty list then prints
// as [] rather than null.
Json ErrorsJson(const std::vector<FileFinding>& errors) {
  Json json = Json::array();
  for (const FileFinding& error : errors) json.push_back(FindingJson(error.file, error.finding));
  return json;
}

// With errors the object holds just the two names and "errors", and `difference` is not looked at,
// so callers may pass a default-constructed one. The keys print in the order they are added here,
// since Json is ordered_json.
Json ComparisonJson(const std::string& a_name, const std::string& b_name,
                    const MapDifference& difference, const std::vector<FileFinding>& errors) {
  Json json = {{"a", a_name}, {"b", b_name}};
  if (!errors.empty()) {
    json["errors"] = ErrorsJson(errors);
    return json;
  }
  json["size"] = {{"a", {{"W", difference.a_W}, {"H", difference.a_H}}},
                  {"b", {{"W", difference.b_W}, {"H", difference.b_H}}},
                  {"differs", difference.size_differs()}};
  // Made an array up front, so that equal maps still print "differences": [] and readers need no
  // case for null.
  Json fields = Json::array();
  for (const FieldDifference& field : difference.fields) {
    Json entry = {{"x", field.x},
                  {"y", field.y},
                  {"field", FieldName(field.field)},
                  {"a", field.a},
                  {"b", field.b}};
    // The raw values stay in "a" and "b" for every field; terrain gets its names beside them as
    // additional keys.
    if (field.field == DiffField::kTerrain) {
      entry["aName"] = TerrainNameOf(field.a);
      entry["bName"] = TerrainNameOf(field.b);
    }
    fields.push_back(std::move(entry));
  }
  json["differences"] = std::move(fields);
  json["notes"] = difference.notes;
  json["hexesDiffer"] = difference.hexes_differ;
  json["summary"] = SummaryLine(difference);
  return json;
}

// File names can hold bytes that are not UTF-8. The library's default is to throw on those when
// dumping; the replace handler prints a replacement character instead, so the document still comes
// out.
std::string Dumped(const Json& json) {
  return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// The errors of two maps read, A's first.
std::vector<FileFinding> ErrorsOf(const DiffInput& a, const std::string& a_name, const DiffInput& b,
                                  const std::string& b_name) {
  // Built from `unfit`, the findings themselves, since the JSON form needs their parts; `errors`
  // of a DiffInput has the same findings already formatted as lines.
  std::vector<FileFinding> errors;
  for (const Finding& finding : a.unfit) errors.push_back({a_name, finding});
  for (const Finding& finding : b.unfit) errors.push_back({b_name, finding});
  return errors;
}

// diff of two folders as one JSON document: {"a": DIR1, "b": DIR2, "maps":
// [...]}, each pair as DiffJson has it with "map" first, a map of one
// folder only as {"map": NAME, "onlyIn": DIR}.
ExitStatus DiffFoldersJson(const std::string& a_folder, const std::vector<std::string>& a_maps,
                           const std::string& b_folder, const std::vector<std::string>& b_maps,
                           const DiffOptions& options, std::string& out, std::ostream* terminal) {
  const std::vector<MapPair> pairs = PairMaps(a_maps, b_maps);
  Progress progress(terminal, "comparing", pairs.size());
  ExitStatus worst = ExitStatus::kSame;
  Json maps = Json::array();
  for (const MapPair& pair : pairs) {
    progress.Next(pair.a.empty() ? pair.b : pair.a);
    // Stands for a map found in one folder only, which counts as a difference. Where both are
    // there, each branch below sets the status anew.
    ExitStatus status = ExitStatus::kDiffer;
    if (pair.b.empty() || pair.a.empty()) {
      maps.push_back({{"map", pair.b.empty() ? pair.a : pair.b},
                      {"onlyIn", pair.b.empty() ? a_folder : b_folder}});
    } else {
      const std::string a_name = PathIn(a_folder, pair.a);
      const std::string b_name = PathIn(b_folder, pair.b);
      const DiffInput a = ReadForDiff(a_name);
      const DiffInput b = ReadForDiff(b_name);
      const std::vector<FileFinding> errors = ErrorsOf(a, a_name, b, b_name);
      MapDifference difference;
      if (errors.empty()) {
        difference = CompareMaps(a.map, b.map, a_name, b_name, options);
        status = difference.any() ? ExitStatus::kDiffer : ExitStatus::kSame;
      } else {
        status = ExitStatus::kTrouble;
      }
      // "map" goes in before update() merges the comparison, which keeps it the first key: {"map",
      // "a", "b", ...}.
      Json entry = {{"map", pair.a}};
      entry.update(ComparisonJson(a_name, b_name, difference, errors));
      maps.push_back(std::move(entry));
    }
    worst = std::max(worst, status);
  }
  // The document is appended in one piece after the last pair, so `out` gets nothing from this
  // function while the maps are being compared.
  out += Dumped({{"a", a_folder}, {"b", b_folder}, {"maps", std::move(maps)}});
  return worst;
}

// diff of one folder's pairs as one JSON document: {"folder": DIR, "maps":
// [...]}, each pair as DiffJson has it with "map" (the EVK map file) and
// "mapSet" first, a map without its partner as {"map": NAME, "pair": null}.
ExitStatus DiffPairsJson(const std::string& folder, const std::vector<std::string>& names,
                         const DiffOptions& options, std::string& out, std::ostream* terminal) {
  const std::vector<MapPair> pairs = PairsInFolder(names);
  Progress progress(terminal, "comparing", pairs.size());
  ExitStatus worst = ExitStatus::kSame;
  Json maps = Json::array();
  for (const MapPair& pair : pairs) {
    progress.Next(pair.a.empty() ? pair.b : pair.a);
    if (pair.a.empty() || pair.b.empty()) {
      maps.push_back({{"map", pair.a.empty() ? pair.b : pair.a}, {"pair", nullptr}});
      // Skips the status update: a map without its partner is listed but does not count as a
      // difference. A folder of nothing but such maps gives kSame, unlike a map of one folder only
      // in DiffFoldersJson.
      continue;
    }
    const std::string a_name = PathIn(folder, pair.a);
    const std::string b_name = PathIn(folder, pair.b);
    const DiffInput a = ReadForDiff(a_name);
    const DiffInput b = ReadForDiff(b_name);
    const std::vector<FileFinding> errors = ErrorsOf(a, a_name, b, b_name);
    MapDifference difference;
    // Trouble unless the comparison takes place; the branch below replaces it once both maps are
    // known to be fit.
    ExitStatus status = ExitStatus::kTrouble;
    if (errors.empty()) {
      difference = CompareMaps(a.map, b.map, a_name, b_name, options);
      status = difference.any() ? ExitStatus::kDiffer : ExitStatus::kSame;
    }
    Json entry = {{"map", pair.a}, {"mapSet", pair.b}};
    entry.update(ComparisonJson(a_name, b_name, difference, errors));
    maps.push_back(std::move(entry));
    worst = std::max(worst, status);
  }
  out += Dumped({{"folder", folder}, {"maps", std::move(maps)}});
  return worst;
}

}  // namespace

// The document for two single maps is the same object that the folder forms put in their "maps"
// array, without the "map" key in front.
std::string DiffJson(const std::string& a_name, const std::string& b_name,
                     const MapDifference& difference, const std::vector<FileFinding>& errors) {
  return Dumped(ComparisonJson(a_name, b_name, difference, errors));
}

// Each difference is led by the place of its hex in B's file where that is known. If hex_lines
// holds 7 at the hex's index, the line starts "B.ekm:7:1: ", the column being fixed at 1. Notes
// follow the differences, and the summary comes last even when nothing differs.
std::string DiffLines(const MapDifference& difference, const std::string& b_name,
                      const MapModel& b) {
  std::string text;
  if (difference.size_differs()) text += SizeLine(difference) + "\n";
  for (const FieldDifference& field : difference.fields) {
    const std::size_t index = b.IndexOf({field.x, field.y});
    // hex_lines may be empty or shorter than the map, and an index past its end has no line to
    // name: such a difference is printed without the file and line in front.
    if (index < b.hex_lines.size()) {
      text += b_name;
      text += ':';
      text += std::to_string(b.hex_lines[index]);
      text += ":1: ";
    }
    text += DifferenceLine(field) + "\n";
  }
  for (const std::string& note : difference.notes) text += note + "\n";
  text += SummaryLine(difference) + "\n";
  return text;
}

// Findings that do not make the map unfit are dropped here, so diff does not repeat what check
// would report. `errors` and `unfit` grow together, one entry each per finding, so testing either
// for emptiness gives the same answer. The model is handed over even when unfit; callers must test
// before using it.
DiffInput ReadForDiff(const std::string& name) {
  CheckResult result = ReadAndCheck(name);
  DiffInput input;
  for (const Finding& finding : result.findings) {
    if (Unfit(finding)) {
      input.errors.push_back(FormatFinding(name, finding));
      input.unfit.push_back(finding);
    }
  }
  input.map = std::move(result.model);
  return input;
}

// Draws B, with the differences as its findings. The size line and the notes carry no hex
// position; each field difference carries its x and y. The SVG and HTML forms get the list of
// lines, while the PNG form gets just the hexes to mark.
std::vector<std::uint8_t> DiffPicture(const MapModel& b, const std::string& b_name,
                                      const MapDifference& difference, PictureKind kind) {
  std::vector<PageFinding> lines;
  if (difference.size_differs()) lines.push_back({Severity::kWarning, SizeLine(difference)});
  for (const FieldDifference& field : difference.fields) {
    lines.push_back({Severity::kWarning, DifferenceLine(field), field.x, field.y});
  }
  for (const std::string& note : difference.notes) lines.push_back({Severity::kNote, note});
  PictureOptions options;
  options.caption = b_name;
  options.list_heading = "Differences";
  options.list_item = "difference";
  switch (kind) {
    case PictureKind::kSvg: {
      const std::string svg = SvgPicture(b, options, lines);
      return {svg.begin(), svg.end()};
    }
    case PictureKind::kHtml: {
      const std::string page = HtmlPage(b, options, lines, SummaryLine(difference));
      return {page.begin(), page.end()};
    }
    case PictureKind::kPng: {
      std::vector<HexPosition> marked;
      for (const FieldDifference& field : difference.fields) {
        // Several fields of one hex can differ, but it needs one mark. Comparing with the last
        // mark alone is enough where a hex's differences follow each other: tile at (3,4), terrain
        // at (3,4), tile at (5,4) gives marks (3,4) and (5,4).
        if (marked.empty() || !(marked.back() == HexPosition{field.x, field.y})) {
          marked.push_back({field.x, field.y});
        }
      }
      return PngPicture(b, 1, marked);
    }
  }
  // An empty result means there is no picture; DiffNamed then reports an error and writes nothing.
  return {};
}

namespace {

// `evkmap diff DIR`: the pairs of one folder.
ExitStatus DiffFolderPairs(const DiffRequest& request, std::string& out, std::string& err,
                           std::ostream* terminal) {
  // Tested before the folder is looked up, so -o with a single name is a usage error whether or
  // not that name exists.
  if (!request.output.empty()) {
    err += kOutputForFiles;
    return ExitStatus::kUsage;
  }
  const std::string folder = ResolveMapOrFolder(request.a);
  if (!IsFolder(folder)) {
    err += "evkmap: diff takes two maps, or two folders, or one folder whose pairs it compares\n";
    return ExitStatus::kUsage;
  }
  const FolderListing listing = ListMaps(folder);
  if (listing.status != FolderStatus::kListed) {
    // A folder that cannot be listed is reported on `out`, in the form asked for and under the
    // name as given; `err` is kept for usage errors here.
    if (request.json) {
      const std::vector<FileFinding> trouble = {
          {request.a, WholeFileFinding(Check::kFileAccess, FolderTroubleMessage(listing.status))}};
      out += Dumped({{"folder", request.a}, {"errors", ErrorsJson(trouble)}});
    } else {
      out += FolderTrouble(request.a, listing.status) + "\n";
    }
    return ExitStatus::kTrouble;
  }
  if (request.json) return DiffPairsJson(folder, listing.names, request.options, out, terminal);
  return DiffPairs(folder, listing.names, ReadForDiff, request.options, out, terminal);
}

// An empty `b` means one name was given. Otherwise both names must be of the same sort: two files
// are compared at once, two folders pair by pair, and a mix is trouble.
ExitStatus DiffNamed(const DiffRequest& request, std::string& out, std::string& err,
                     std::ostream* terminal) {
  if (request.b.empty()) return DiffFolderPairs(request, out, err, terminal);
  const std::string a = ResolveMapOrFolder(request.a);
  const std::string b = ResolveMapOrFolder(request.b);
  const bool a_folder = IsFolder(a);
  const bool b_folder = IsFolder(b);
  if (!request.output.empty() && (a_folder || b_folder)) {
    err += kOutputForFiles;
    return ExitStatus::kUsage;
  }
  if (!a_folder && !b_folder) {
    // Stays empty when no picture was asked for. The output name is judged before either map is
    // read, so a bad one ends the run before any difference is printed.
    std::optional<PictureKind> kind;
    if (!request.output.empty()) {
      const std::string maps[] = {request.a, request.b};
      kind = PictureFor(request.output, maps, err);
      if (!kind) return ExitStatus::kUsage;
    }
    // Read and reported under the names as given; the resolved spellings served to tell files from
    // folders.
    const DiffInput map_a = ReadForDiff(request.a);
    const DiffInput map_b = ReadForDiff(request.b);
    MapDifference difference;
    // Takes the text lines in the JSON form, where they are thrown away: DiffMaps is still run for
    // its status and `difference`, and `out` must hold nothing but the document.
    std::string lines;
    const ExitStatus status = DiffMaps(map_a, map_b, request.a, request.b, request.options,
                                       request.json ? lines : out, &difference);
    if (request.json) {
      out +=
          DiffJson(request.a, request.b, difference, ErrorsOf(map_a, request.a, map_b, request.b));
    }
    // Equal maps get their picture too; trouble gives none, as there is no comparison to draw.
    if (!kind || status == ExitStatus::kTrouble) return status;
    const std::vector<std::uint8_t> picture = DiffPicture(map_b.map, request.b, difference, *kind);
    // An empty picture is reported as EFBIG without calling WriteSafely, so an existing file of
    // that name is not replaced by an empty one.
    const int error = picture.empty() ? EFBIG : WriteSafely(request.output, picture);
    if (error != 0) {
      err += CannotWrite(request.output, error, kNotWritten);
      // Replaces kSame or kDiffer, though the comparison itself is already in `out`.
      return ExitStatus::kNotWritten;
    }
    return status;
  }
  // Why two names cannot be compared: lines, or one JSON document of them.
  std::vector<FileFinding> trouble;
  // Captures `trouble` by reference, so the list must be filled before the call. Returns the
  // status for the caller to pass on.
  const auto report_trouble = [&] {
    if (request.json) {
      out += Dumped({{"a", request.a}, {"b", request.b}, {"errors", ErrorsJson(trouble)}});
    } else {
      for (const FileFinding& error : trouble)
        out += FormatFinding(error.file, error.finding) + "\n";
    }
    return ExitStatus::kTrouble;
  };
  const auto folder_trouble = [&](const std::string& name, FolderStatus status) {
    trouble.push_back({name, WholeFileFinding(Check::kFileAccess, FolderTroubleMessage(status))});
  };
  if (a_folder != b_folder) {
    const std::string& file = a_folder ? request.b : request.a;
    // Listing the name that is not a folder tells why: if nothing is there, it is reported as not
    // found, otherwise as a file set against a folder.
    if (ListMaps(a_folder ? b : a).status == FolderStatus::kNotFound) {
      folder_trouble(file, FolderStatus::kNotFound);
    } else {
      trouble.push_back(
          {file, WholeFileFinding(Check::kFileAccess, "is not a folder, and " +
                                                          (a_folder ? request.a : request.b) +
                                                          " is: diff compares two files or two "
                                                          "folders")});
    }
    return report_trouble();
  }
  const FolderListing a_maps = ListMaps(a);
  const FolderListing b_maps = ListMaps(b);
  if (a_maps.status != FolderStatus::kListed || b_maps.status != FolderStatus::kListed) {
    // Both folders are tested rather than stopping at the first, so one run names each that cannot
    // be listed, A's before B's.
    if (a_maps.status != FolderStatus::kListed) folder_trouble(request.a, a_maps.status);
    if (b_maps.status != FolderStatus::kListed) folder_trouble(request.b, b_maps.status);
    return report_trouble();
  }
  if (request.json) {
    return DiffFoldersJson(a, a_maps.names, b, b_maps.names, request.options, out, terminal);
  }
  return DiffFolders(a, a_maps.names, b, b_maps.names, ReadForDiff, request.options, out, terminal);
}

}  // namespace

ExitStatus RunDiff(const DiffRequest& request, std::string& out, std::string& err,
                   std::ostream* terminal) {
  // The lines go out coloured while the run lasts.
  ColourLines(request.colour);
  const ExitStatus status = DiffNamed(request, out, err, terminal);
  // Must come before the colour is switched off, so that lines still waiting in `out` go out under
  // the same setting as those flushed earlier.
  Flush(out);
  ColourLines(false);
  return status;
}

// On trouble `difference` is left untouched, and nothing is compared; it may also be nullptr when
// the caller wants just the lines and the status.
ExitStatus DiffMaps(const DiffInput& a, const DiffInput& b, const std::string& a_name,
                    const std::string& b_name, const DiffOptions& options, std::string& out,
                    MapDifference* difference) {
  if (!a.errors.empty() || !b.errors.empty()) {
    for (const DiffInput* input : {&a, &b}) {
      for (const std::string& line : input->errors) out += line + "\n";
    }
    return ExitStatus::kTrouble;
  }
  MapDifference result = CompareMaps(a.map, b.map, a_name, b_name, options);
  out += DiffLines(result, b_name, b.map);
  const ExitStatus status = result.any() ? ExitStatus::kDiffer : ExitStatus::kSame;
  // Moved out last, since both the lines and the status are taken from `result` first.
  if (difference != nullptr) *difference = std::move(result);
  return status;
}

ExitStatus DiffFolders(const std::string& a_folder, const std::vector<std::string>& a_maps,
                       const std::string& b_folder, const std::vector<std::string>& b_maps,
                       const DiffReader& read, const DiffOptions& options, std::string& out,
                       std::ostream* terminal) {
  const std::vector<MapPair> pairs = PairMaps(a_maps, b_maps);
  Progress progress(terminal, "comparing", pairs.size());
  ExitStatus worst = ExitStatus::kSame;
  for (const MapPair& pair : pairs) {
    progress.Next(pair.a.empty() ? pair.b : pair.a);
    ExitStatus status = ExitStatus::kDiffer;
    if (pair.b.empty()) {
      out += "only in " + a_folder + ": " + pair.a + "\n";
    } else if (pair.a.empty()) {
      out += "only in " + b_folder + ": " + pair.b + "\n";
    } else {
      out += pair.a + ":\n";
      // The two reads are arguments of one call, so C++ does not fix which runs first. The output
      // does not depend on it: DiffMaps prints A's errors before B's.
      const std::string a_name = PathIn(a_folder, pair.a);
      const std::string b_name = PathIn(b_folder, pair.b);
      // One pair at a time: only two maps are ever held.
      status = DiffMaps(read(a_name), read(b_name), a_name, b_name, options, out);
    }
    worst = std::max(worst, status);
    Flush(out);                 // each pair's lines as they are found
    if (StreamFailed()) break;  // no one reads what follows
  }
  // If the loop stopped early, this covers the pairs compared until then.
  return worst;
}

}  // namespace evkmap

namespace evkmap {

// The text counterpart of DiffPairsJson, with the same rule for the status: a map without a
// partner gets its "no pair" line and leaves `worst` as it was.
ExitStatus DiffPairs(const std::string& folder, const std::vector<std::string>& maps,
                     const DiffReader& read, const DiffOptions& options, std::string& out,
                     std::ostream* terminal) {
  const std::vector<MapPair> pairs = PairsInFolder(maps);
  Progress progress(terminal, "comparing", pairs.size());
  ExitStatus worst = ExitStatus::kSame;
  for (const MapPair& pair : pairs) {
    progress.Next(pair.a.empty() ? pair.b : pair.a);
    if (pair.a.empty() || pair.b.empty()) {
      out += "no pair: " + (pair.a.empty() ? pair.b : pair.a) + "\n";
    } else {
      out += pair.a + " and " + pair.b + ":\n";
      const std::string a_name = PathIn(folder, pair.a);
      const std::string b_name = PathIn(folder, pair.b);
      worst = std::max(worst, DiffMaps(read(a_name), read(b_name), a_name, b_name, options, out));
    }
    Flush(out);
  }
  return worst;
}

}  // namespace evkmap
