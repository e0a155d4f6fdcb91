#ifndef EVKMAP_CHECK_CHECK_H_
#define EVKMAP_CHECK_CHECK_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "evkmap/model/checks.h"
#include "evkmap/model/map_model.h"
#include "formats/terrain_config.h"
#include "formats/terrain_tables.h"

// `evkmap check`: reads an EVK map file or a map set file the way evkout or
// evkin reads it, and finds what they would silently change or misread.
namespace evkmap {

// Findings of one check beyond this many are counted, not kept, unless all
// are asked for.
inline constexpr std::size_t kFindingsPerCheck = 20;

[[nodiscard]] constexpr std::uint64_t CheckBit(Check check) {
  return std::uint64_t{1} << static_cast<unsigned>(check);
}
static_assert(kRules.size() <= 64);

// The fields of a hex line, in the order of the line, and the values each
// may hold that evkout and evkin carry over as they stand: a bmp outside its
// range becomes tile 131, a TT1 beyond 16 the terrain of another kind, an RC
// beyond 255 loses its high bits; TT2, TT3, PL, E2 and E3, which evkout does
// not read, hold what mapset.txt gives evkin, 16-bit numbers.
enum class HexField { kBmp, kTT1, kTT2, kTT3, kRC, kPL, kE2, kE3 };
struct FieldRange {
  HexField field;
  std::string_view name;  // as the column line of the file names it
  std::int32_t lowest;
  std::int32_t highest;
};
inline constexpr std::int32_t kLowestSigned16 = -32768;
inline constexpr std::int32_t kHighestSigned16 = 32767;
// clang-format off
inline constexpr std::array<FieldRange, 8> kHexFieldRanges = {{
//   field           name   lowest            highest
    {HexField::kBmp, "bmp", 1,                evk::kHighestTile + 1},
    {HexField::kTT1, "TT1", 0,                16},  // the last terrain kind with its own values
    {HexField::kTT2, "TT2", kLowestSigned16,  kHighestSigned16},
    {HexField::kTT3, "TT3", kLowestSigned16,  kHighestSigned16},
    {HexField::kRC,  "RC",  0,                255},
    {HexField::kPL,  "PL",  kLowestSigned16,  kHighestSigned16},
    {HexField::kE2,  "E2",  kLowestSigned16,  kHighestSigned16},
    {HexField::kE3,  "E3",  kLowestSigned16,  kHighestSigned16},
}};
// clang-format on
[[nodiscard]] constexpr const FieldRange& RangeOf(HexField field) {
  return kHexFieldRanges[static_cast<std::size_t>(field)];
}

// The terrain values of mapset.txt, and which tiles have an entry there.
struct TileTerrain {
  // Made by hand, so that one made (as make_unique makes it) does not clear
  // `written` first, as a defaulted constructor would in a value-initialization.
  TileTerrain() {}
  evk::TileAttributeTable table{};
  evk::TerrainEntriesSet set{};
  // For each entry set whose six values are each at most three characters
  // wide: TT1 TT2 TT3 PL E2 E3 as evkin writes them on a hex line, each
  // "%3d " (the four bytes as one little-endian word); zeros for the others.
  // Made whole once the table is read (each reader of mapset.txt does), so
  // not set to zeros first.
  std::array<std::array<std::uint32_t, 6>, evk::kTileAttributeEntries> written;
};
// mapset.txt read from its bytes at hand, as evkin reads it.
[[nodiscard]] TileTerrain ParseTileTerrain(std::span<const std::uint8_t> bytes);

struct CheckOptions {
  bool all = false;  // keep every finding, those that follow from another too
  // mapset.txt to compare an EVK map file's terrain with; empty: the one
  // beside the file, found by the DOS-style name rules.
  std::string mapset;
  // For bytes at hand (CheckBytes): the folder to look in for mapset.txt
  // ("" the current one); without `look_beside`, none is looked for.
  std::string folder;
  bool look_beside = false;
  // For bytes at hand: mapset.txt as read already, in place of any file.
  const TileTerrain* terrain = nullptr;
  // What `fix` asks for besides the certain repairs: the missing half of
  // each one-way road, the terrain of each hex from its tile's entry.
  bool repair_roads = false;
  bool repair_terrain = false;
  // With `all`: findings beyond kFindingsInMemory go to a temporary file as
  // they are found and come back in order through ForEachFinding, so that
  // memory does not grow with their number. Only ForEachFinding then sees
  // them all; `CheckResult::findings` holds the rest.
  bool spill = false;
};

// How many findings a check with `spill` holds in memory at most (besides
// the causes, which stay), and how many it sorts at a time.
inline constexpr std::size_t kFindingsInMemory = 4096;

// The findings of a file that went to a temporary file, in sorted runs.
class SpilledFindings;

// A change of whole lines that `fix` may make, found by the checks: line
// numbers are the file's own lines, counted from 1.
struct LineRepair {
  enum class Kind {
    kReplace,     // `line` becomes `text` (without its line end)
    kRemove,      // `line` goes
    kInsertCopy,  // `count` copies of line `source` go in before `line`
    kSetField,    // number `source` (0: bmp) of hex line `line` becomes `count`
  };
  Kind kind = Kind::kReplace;
  Check check = Check::kLineShift;
  std::int64_t line = 0;
  std::int64_t source = 0;
  std::int64_t count = 1;
  std::string text;
  std::string what;  // what is done, for the list of fixes
  // When not empty, why `fix` does not make it though it would be right
  // alone: it is listed as not made.
  std::string withheld;
};

// A place where a line shift that the comments do not pin may start, and
// what the file shows for it: with one hex line too many, a line to take
// out; with one missing, the line before which one goes in.
struct ShiftPlace {
  std::int64_t line = 0;
  bool remove = false;         // take line `line` out; else put a hex line in before it
  std::int64_t copy_of = 0;    // the line before it that it copies (remove), or 0
  std::int64_t unmatched = 0;  // road halves near it that meet no road, with it done
  bool off_tile = false;       // remove: its TT1 is not its tile's in mapset.txt
  std::string evidence;        // what the file shows for it, as the page lists it
};
// The places of the shift that the finding on `line` names, best first.
struct ShiftPlaces {
  std::int64_t line = 0;
  std::vector<ShiftPlace> places;
  bool clear = false;  // the first is clearly best: `fix --likely` makes it
};

// A check that found more than it kept.
struct Omitted {
  Check check = Check::kFileAccess;
  Severity severity = Severity::kNote;
  std::int64_t count = 0;
};

struct CheckResult {
  MapModel model;
  std::vector<Finding> findings;  // those kept, in the order of the file
  // With CheckOptions::spill, the findings that went to a temporary file.
  std::shared_ptr<const SpilledFindings> spilled;
  std::vector<Omitted> omitted;  // in the order of kRules
  std::int64_t errors = 0;       // all findings, kept or not
  std::int64_t warnings = 0;
  std::int64_t notes = 0;
  std::int64_t folded = 0;         // findings that follow from another and are counted with it
  std::int64_t folded_errors = 0;  // those of them that are errors
  // Checks that did not run for want of a file beside this one, each with
  // the reason, such as "terrain-tile: no mapset.txt beside the map".
  std::vector<std::string> skipped;
  std::vector<LineRepair> repairs;  // what `fix` may do about the findings
  // What `fix --likely` may do besides: the place of a shift that the file
  // shows clearly, though the comments do not pin it.
  std::vector<LineRepair> likely_repairs;
  std::vector<ShiftPlaces> shift_places;  // of each shift the comments do not pin
  // mapset.txt was compared and does not fit the map: most hexes differ from
  // their tile's entry (a mapset-fit finding).
  bool mapset_misfit = false;
  // The worst of all findings, those that follow from a cause counted as
  // much as the cause; a note when there are none.
  Severity worst = Severity::kNote;
};

// The name that stands for standard input (and, for a picture, standard
// output), and how a finding names it.
inline constexpr std::string_view kStandardStream = "-";
inline constexpr std::string_view kStandardInputName = "<stdin>";
// The name under which findings of the file named `name` are shown.
[[nodiscard]] std::string ShownName(const std::string& name);

// Reads the file `name` (an EVK map file, or a map set file when the name
// ends in ".set" in any letter case), found by the DOS-style name rules, and
// checks it. A name that is not a regular file is an error of that file; it
// is not opened. "-" is standard input, read whole, an EVK map file with the
// current folder's mapset.txt as the one beside it. Nothing is written.
[[nodiscard]] CheckResult ReadAndCheck(const std::string& name, const CheckOptions& options = {});

// The same checks on the bytes of a file at hand, for tests and fuzzing; a
// map set file has no mapset.txt or tile map file beside it then.
[[nodiscard]] CheckResult CheckBytes(MapSource source, std::span<const std::uint8_t> bytes,
                                     const CheckOptions& options = {});

// Calls `visit` for each kept finding, in the order of the file: those of
// `result.findings` and those spilled.
void ForEachFinding(const CheckResult& result, const std::function<void(const Finding&)>& visit);

// Whether the file could not be read at all: it has a file-access finding.
[[nodiscard]] bool FileUnreadable(const CheckResult& result);

// Whether `name` is taken as a map set file.
[[nodiscard]] bool IsMapSetFileName(std::string_view name);

// A finding of `check`, with its severity, about a file as a whole.
[[nodiscard]] Finding WholeFileFinding(Check check, std::string message);

// The line that `check` prints for a finding, without its line end:
//   FILE:LINE:COLUMN: SEVERITY: message [check-name]          text files
//   FILE: SEVERITY: message at offset N (hex x, y) [check-name] binary files
//   FILE: SEVERITY: message [check-name]                      the file as a whole
[[nodiscard]] std::string FormatFinding(std::string_view file, const Finding& finding);
// The same line appended to `out`.
void AppendFinding(std::string& out, std::string_view file, const Finding& finding);
[[nodiscard]] std::string FormatOmitted(std::string_view file, const Omitted& omitted);
// "FILE: 2 errors, 5 warnings, 1 note" (kinds found only), or
// "FILE: no problems found", then " and N more that follow from them" for
// the findings folded under their cause.
[[nodiscard]] std::string FormatSummary(std::string_view file, const CheckResult& result);
// Every line printed for a file: the findings (with `all`, those that follow
// from a cause too, after it), the omitted counts, the checks that did not
// run and the summary, each ending in a line feed. With `flush`, `out` is
// handed to it whenever it holds many lines, and at the end.
void AppendReport(std::string& out, std::string_view file, const CheckResult& result,
                  bool all = false, void (*flush)(std::string&) = nullptr);

}  // namespace evkmap

#endif  // EVKMAP_CHECK_CHECK_H_
