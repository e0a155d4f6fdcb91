#ifndef EVKMAP_COMMANDS_DIFF_H_
#define EVKMAP_COMMANDS_DIFF_H_

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "evkmap/check/check.h"
#include "evkmap/common/exit_status.h"
#include "evkmap/diff/diff.h"
#include "evkmap/model/map_model.h"
#include "evkmap/picture/picture.h"

// `evkmap diff A B` for two files and for two folders.
//
// For two folders, the maps of the same name (letter case ignored) are
// compared, each pair introduced by a line naming the map and followed by the
// lines that diff of the two files prints; a map that only one folder has
// gets a line of its own and counts as a difference:
//
//   MAP01.ekm:
//   no differences
//   only in new: MAP02.ekm
//   Map03.set:
//   hex (4, 1): RC 0 -> 8
//   1 hex differs
//
// For one folder (`evkmap diff DIR`), each EVK map file is compared with the
// map set file of its number beside it (MAP07.ekm with Map07.set, read with
// Map07.stm): whether evkout of the EVK map gave these game files. A map
// without its partner gets a line of its own and counts as no difference:
//
//   MAP01.ekm and Map01.set:
//   hex (4, 1): terrain 1 (clear) -> 23 (forest)
//   1 hex differs
//   no pair: Map02.set
namespace evkmap {

// A map as diff gets it: what was read, or why it cannot be compared.
struct DiffInput {
  MapModel map;
  // The lines that check prints for what makes the map unfit for comparing
  // (a file that cannot be opened, a size out of range, a file that ends
  // early); none when it can be compared.
  std::vector<std::string> errors;
  // The same errors as findings, for the JSON form.
  std::vector<Finding> unfit = {};
};

// Reads the map of a file name.
using DiffReader = std::function<DiffInput(const std::string& name)>;

// Compares two read maps; `out` gets the lines. ExitStatus::kSame,
// kDiffer or kTrouble, as for the maps of two folders.
ExitStatus DiffMaps(const DiffInput& a, const DiffInput& b, const std::string& a_name,
                    const std::string& b_name, const DiffOptions& options, std::string& out,
                    MapDifference* difference = nullptr);

// Compares the maps of two folders that have been listed. `terminal` gets
// the progress line, nullptr for none.
ExitStatus DiffFolders(const std::string& a_folder, const std::vector<std::string>& a_maps,
                       const std::string& b_folder, const std::vector<std::string>& b_maps,
                       const DiffReader& read, const DiffOptions& options, std::string& out,
                       std::ostream* terminal);

// Compares each pair of a folder's maps (see PairsInFolder), the EVK map
// file as A.
ExitStatus DiffPairs(const std::string& folder, const std::vector<std::string>& maps,
                     const DiffReader& read, const DiffOptions& options, std::string& out,
                     std::ostream* terminal);

// What `evkmap diff` was asked.
struct DiffRequest {
  std::string a;
  std::string b;  // empty: A is a folder whose pairs are compared
  DiffOptions options;
  std::string output;   // -o: the picture of B with the differences marked; empty for none
  bool json = false;    // --format=json: one JSON document in place of the lines
  bool colour = false;  // the lines with the colours of Coloured (colour.h)
};

// Reads a map for diff with the readers of check: the lines of the errors
// that make a map unfit for comparing are its file-access, map-size,
// hex-count and set-size findings, as check prints them.
[[nodiscard]] DiffInput ReadForDiff(const std::string& name);

// `evkmap diff A B [-o OUT]` for two files or two folders; `out` gets what
// it prints, `err` the message of bad usage. With `json`, `out` gets one
// document (see DiffJson); the exit status is the same.
ExitStatus RunDiff(const DiffRequest& request, std::string& out, std::string& err,
                   std::ostream* terminal);

// The JSON document of a comparison of two files, ended by a line feed:
//   {"a": A, "b": B,
//    "size": {"a": {"W": 3, "H": 2}, "b": {"W": 3, "H": 3}, "differs": true},
//    "differences": [{"x": 1, "y": 0, "field": "tile", "a": 1, "b": 7},
//                    {"x": 1, "y": 0, "field": "terrain", "a": 7, "b": 23,
//                     "aName": "ocean", "bName": "forest"}, ...],
//    "notes": [...], "hexesDiffer": 1, "summary": "1 hex differs"}
// `errors`, when not empty, are the findings that make a map unfit for
// comparing, each with the file it is about: the document is {"a": A, "b":
// B, "errors": [...]} then, each error as check's JSON form gives a finding
// ({"file": ..., "line": ..., "severity": "error", "check": ..., ...}).
struct FileFinding {
  std::string file;
  Finding finding;
};
[[nodiscard]] std::string DiffJson(const std::string& a_name, const std::string& b_name,
                                   const MapDifference& difference,
                                   const std::vector<FileFinding>& errors = {});

// The lines of the gcc form for two maps compared: those of DiffText, each
// line about a hex after the place of that hex's line in an EVK map file B,
// "B:LINE:1: hex (3, 0): tile 130 -> 12" (a map set file has no lines).
[[nodiscard]] std::string DiffLines(const MapDifference& difference, const std::string& b_name,
                                    const MapModel& b);

// The picture of B with every hex that differs marked. On the page each line
// of the text form is listed, and those about a hex are linked to it.
[[nodiscard]] std::vector<std::uint8_t> DiffPicture(const MapModel& b, const std::string& b_name,
                                                    const MapDifference& difference,
                                                    PictureKind kind);

}  // namespace evkmap

#endif  // EVKMAP_COMMANDS_DIFF_H_
