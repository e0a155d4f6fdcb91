/*
 * Gives each check a fixed identity and keeps its printed name and severity in a single table. A
 * check's enumerator value doubles as its row number, so RuleOf finds a rule by plain indexing,
 * without a search. That works only while the enum and the table stay in the same order, which the
 * assertion at the end proves whenever the header is compiled. SeverityName turns a severity, such
 * as the one in a rule, into its text.
 */
#ifndef EVKMAP_MODEL_CHECKS_H_
#define EVKMAP_MODEL_CHECKS_H_

#include <array>
#include <cstddef>
#include <string_view>

// The checks of evkmap by name and severity: what a finding names, and the
// one table its printed name comes from.
namespace evkmap {

enum class Severity { kNote, kWarning, kError };

// As printed and as the pages' classes have it: "error", "warning", "note".
[[nodiscard]] constexpr std::string_view SeverityName(Severity severity) {
  switch (severity) {
    case Severity::kError:
      return "error";
    case Severity::kWarning:
      return "warning";
    case Severity::kNote:
      // Leaves the switch for the return below it, so the function still returns a value if the
      // severity matches no enumerator; the result is then "note" too.
      break;
  }
  return "note";
}

// The checks, one for one with the rows of kRules and the man page.
enum class Check {
  // Values count up from 0 without gaps, because they serve as indexes. A new check needs its row
  // at the same place in kRules, and the array's size raised with it.
  kFileAccess,
  kByteOrderMark,
  kMapSize,
  kSizeLine,
  kHexCount,
  kLineShift,
  kEmptyLine,
  kLongLine,
  kHexFields,
  kNumberText,
  kBmpRange,
  kTt1Range,
  kRcRange,
  kValueRange,
  kLinesAfterEnd,
  kTerrainTile,
  kRoadUnmatched,
  kRoadOffMap,
  kRoadBits,
  kEndOfText,
  kControlByte,
  kLineEnd,
  kSetSize,
  kSetLength,
  kTileRange,
  kTerrainEntry,
  kStmLength,
  kLeftover,
  kMapsetFit,
  // Its value is 29, the last index of the 30 rows.
  kRowOrder,
};

struct Rule {
  // Repeats what the row's place already says, so that the order can be verified.
  Check check;
  std::string_view name;  // as printed in brackets after each finding
  Severity severity;
};

// clang-format off
inline constexpr std::array<Rule, 30> kRules = {{
//   check                    name               severity
    {Check::kFileAccess,      "file-access",     Severity::kError},
    {Check::kByteOrderMark,   "byte-order-mark", Severity::kError},
    {Check::kMapSize,         "map-size",        Severity::kError},
    {Check::kSizeLine,        "size-line",       Severity::kError},
    {Check::kHexCount,        "hex-count",       Severity::kError},
    {Check::kLineShift,       "line-shift",      Severity::kError},
    {Check::kEmptyLine,       "empty-line",      Severity::kError},
    {Check::kLongLine,        "long-line",       Severity::kError},
    {Check::kHexFields,       "hex-fields",      Severity::kWarning},
    {Check::kNumberText,      "number-text",     Severity::kWarning},
    {Check::kBmpRange,        "bmp-range",       Severity::kWarning},
    {Check::kTt1Range,        "tt1-range",       Severity::kWarning},
    {Check::kRcRange,         "rc-range",        Severity::kError},
    {Check::kValueRange,      "value-range",     Severity::kError},
    {Check::kLinesAfterEnd,   "lines-after-end", Severity::kWarning},
    {Check::kTerrainTile,     "terrain-tile",    Severity::kWarning},
    {Check::kRoadUnmatched,   "road-unmatched",  Severity::kWarning},
    {Check::kRoadOffMap,      "road-off-map",    Severity::kNote},
    {Check::kRoadBits,        "road-bits",       Severity::kNote},
    {Check::kEndOfText,       "end-of-text",     Severity::kWarning},
    {Check::kControlByte,     "control-byte",    Severity::kNote},
    {Check::kLineEnd,         "line-end",        Severity::kNote},
    {Check::kSetSize,         "set-size",        Severity::kError},
    {Check::kSetLength,       "set-length",      Severity::kWarning},
    {Check::kTileRange,       "tile-range",      Severity::kWarning},
    {Check::kTerrainEntry,    "terrain-entry",   Severity::kWarning},
    {Check::kStmLength,       "stm-length",      Severity::kWarning},
    {Check::kLeftover,        "leftover",        Severity::kWarning},
    {Check::kMapsetFit,       "mapset-fit",      Severity::kWarning},
    {Check::kRowOrder,        "row-order",       Severity::kError},
}};
// clang-format on

[[nodiscard]] constexpr const Rule& RuleOf(Check check) {
  // There is no bounds check: kMapSize, for one, has the value 2 and picks the third row,
  // "map-size". The reference is to the constant table itself, so it may be kept.
  return kRules[static_cast<std::size_t>(check)];
}
static_assert([] {
  // Swapping the rows of kHexCount and kLineShift would stop the build at i = 4, where the row's
  // check would be 5. A row left out is caught as well: the array's unfilled last element would
  // hold check 0, not 29.
  for (std::size_t i = 0; i < kRules.size(); ++i) {
    if (static_cast<std::size_t>(kRules[i].check) != i) return false;
  }
  return true;
}());

}  // namespace evkmap

#endif  // EVKMAP_MODEL_CHECKS_H_
