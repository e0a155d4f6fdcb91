#ifndef EVKMAP_CHECK_FINDINGS_H_
#define EVKMAP_CHECK_FINDINGS_H_

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "evkmap/check/check.h"
#include "formats/byte_stream.h"
#include "formats/evk_map_file.h"
#include "formats/terrain_config.h"
#include "formats/text_format.h"

namespace evkmap {

// Where a finding is: a text file's line and column, or a binary file's
// offset, and the hex it is about.
struct Place {
  std::int64_t line = 0;
  std::int64_t column = 0;
  std::int64_t offset = -1;
  int x = -1;
  int y = -1;
  // The line by which a finding is matched to the cause it follows from,
  // when not its own (a road is matched by the later of its two hexes).
  std::int64_t cause_key = 0;
  // The column just past the text the finding is about, when known.
  std::int64_t end_column = 0;
};

// Collects one file's findings: every one is counted, the first
// kFindingsPerCheck of each check (or all) are kept.
class Findings {
 public:
  explicit Findings(const CheckOptions& options);
  ~Findings();
  Findings(const Findings&) = delete;
  Findings& operator=(const Findings&) = delete;

  void Add(Check check, const Place& place, std::string message);
  // Adds a finding that is the cause of every finding of `checks` (a mask of
  // CheckBit) on lines `from` up to `to` (0: to the end), found before it or
  // after: those follow from it and are counted with it.
  void AddCause(Check check, const Place& place, std::string message, std::uint64_t checks,
                std::int64_t from, std::int64_t to = 0);
  // Makes the last cause also the cause of the findings of `checks` on lines
  // `from` up to `to` (0: to the end), those found after it.
  void ExtendLastCause(std::uint64_t checks, std::int64_t from, std::int64_t to = 0) {
    if (last_cause_registered_)
      causes_.push_back({causes_.back().finding, checks, from, to, false});
  }
  // Makes the findings of `check` that were only counted, not kept, follow
  // from the last cause too, as those kept do: for a cause that claims
  // every finding of `check` in the file.
  void FoldCountedInto(Check check) {
    if (!last_cause_registered_) return;
    const auto index = static_cast<std::size_t>(check);
    const std::int64_t counted = counts_[index];
    if (counted <= 0) return;
    counts_[index] = 0;
    follower_counts_[index] += counted;
    kept_[causes_.back().finding].folded += counted;
  }
  // Counts a finding that would not be kept, and says so: the caller then
  // need not make its message. For checks that can fire on every line.
  template <typename... Args>
  void AddFormatted(Check check, const Place& place, const char* format, Args... args) {
    if (!CountedOnly(check, place)) AddMade(check, place, format, args...);
  }
  // Inline, for checks that fire on every line: the usual answer, a check
  // that has kept its findings and no cause found, takes a few
  // instructions; the rest is out of the way of the callers' loops.
  [[nodiscard]] bool CountedOnly(Check check, const Place& place = {}) {
    return CountedOnlyAt(check, [&place]() -> const Place& { return place; });
  }
  // Whether every further finding of `check` is only counted, wherever it
  // is: no cause has been found, and the check has kept all it shows. Then
  // CountOnly may count them in bulk, as CountedOnly would one by one.
  [[nodiscard]] bool OnlyCounted(Check check) const {
    return causes_.empty() && !all_ &&
           counts_[static_cast<std::size_t>(check)] >= static_cast<std::int64_t>(kFindingsPerCheck);
  }
  void CountOnly(Check check, std::int64_t count) {
    counts_[static_cast<std::size_t>(check)] += count;
  }
  // CountedOnly with the place made by `place()` only when it is needed.
  template <typename PlaceOf>
  [[nodiscard]] bool CountedOnlyAt(Check check, PlaceOf place) {
    if (!causes_.empty()) return CountedOnlyUnderCauses(check, place());
    std::int64_t& count = counts_[static_cast<std::size_t>(check)];
    if (all_ || count < static_cast<std::int64_t>(kFindingsPerCheck)) return false;
    ++count;
    return true;
  }
  [[nodiscard]] std::int64_t Count(Check check) const {
    return counts_[static_cast<std::size_t>(check)];
  }
  // Gives each kept finding of a text file that names no hex the hex of its
  // line, by `hex_of_line` (false: the line is no hex line).
  // Those spilled to a temporary file are placed too; findings added after
  // this stay in memory.
  void PlaceOnHexes(const std::function<void(int, int&, int&)>& hex_of_line);
  // Sorts the kept findings into the order of the file and fills `result`.
  void MoveTo(CheckResult& result);

  std::vector<LineRepair> repairs;         // what `fix` may do, in the order found
  std::vector<LineRepair> likely_repairs;  // what `fix --likely` may do besides
  std::vector<ShiftPlaces> shift_places;
  std::vector<std::string> skipped;  // checks that did not run, with why
  bool mapset_misfit = false;        // mapset.txt does not fit the map (mapset-fit)
  // Says that `check` did not run, and why: "terrain-tile: WHY".
  void Skip(Check check, std::string_view why) {
    skipped.push_back(std::string(RuleOf(check).name) + ": " + std::string(why));
  }
  const bool repair_roads;  // find the repairs of these too
  const bool repair_terrain;

 private:
  static constexpr std::size_t kUnkept = static_cast<std::size_t>(-1);
  struct Cause {
    std::size_t finding;  // in kept_, or kUnkept for a cause counted only
    std::uint64_t checks;
    std::int64_t from;
    std::int64_t to;
    bool earlier_too = true;  // it claims the findings found before it too
  };
  struct Spill;
  template <typename... Args>
  [[gnu::noinline]] void AddMade(Check check, const Place& place, const char* format,
                                 Args... args) {
    Add(check, place, evk::Formatted(format, args...));
  }
  [[nodiscard]] bool CountedOnlyUnderCauses(Check check, const Place& place);
  // The index in causes_ of the cause a finding follows from, or -1.
  [[nodiscard]] int CauseOf(Check check, const Place& place) const;
  // Counts a finding of `check` under cause `cause`; keeps `finding` (when
  // not null) as one that follows from it.
  void Follow(Check check, std::size_t cause, Finding* finding);
  void Keep(Finding finding, const Place& place);
  // Moves the kept findings that are no cause to the temporary file.
  void SpillKept();
  // Gives the spilled findings their causes and hexes, and sorts them into
  // runs; nothing is spilled after.
  void Settle(const std::function<void(int, int&, int&)>* hex_of_line);

  bool all_;
  std::array<std::int64_t, kRules.size()> counts_{};
  std::array<std::int64_t, kRules.size()> follower_counts_{};
  std::vector<Finding> kept_;
  std::vector<Cause> causes_;
  bool last_cause_registered_ = false;
  std::vector<std::int64_t> keys_;  // the cause key of each kept finding
  std::vector<std::int64_t> seqs_;  // the order each kept finding was found in
  std::int64_t next_seq_ = 0;
  bool spill_;
  std::unique_ptr<Spill> spilled_;
};

// The checks of each kind of file. `name` is the resolved name of a regular
// file, `size` its length.
// Reads mapset.txt by the name `name` (found by the DOS-style name rules);
// none when there is no such regular file.
[[nodiscard]] std::unique_ptr<TileTerrain> ReadTileTerrain(const std::string& name);

// With `tiles`, the terrain of each hex is compared with its tile's entry of
// mapset.txt.
void CheckEvkMapFile(const std::string& name, std::int64_t size, Findings& findings,
                     MapModel& model, const TileTerrain* tiles = nullptr);
void CheckMapSetFile(const std::string& name, std::int64_t size, Findings& findings,
                     MapModel& model);
// The same on bytes at hand: `size` bytes of text from `source`, or the first
// bytes of a map set file of `size` bytes, with `name` to look beside for
// mapset.txt and the tile map file (none: not looked for).
void CheckEvkMapText(evk::ByteSource& source, std::int64_t size, Findings& findings,
                     MapModel& model, const TileTerrain* tiles = nullptr);
void CheckMapSetBytes(std::span<const std::uint8_t> bytes, std::int64_t size,
                      const std::string* name, Findings& findings, MapModel& model);

// What a name is on the disk, found without opening it.
enum class FileKind { kMissing, kRegular, kDirectory, kOther };
struct FileInfo {
  FileKind kind = FileKind::kMissing;
  std::int64_t size = 0;
};
[[nodiscard]] FileInfo Inspect(const std::string& resolved_name);

}  // namespace evkmap

#endif  // EVKMAP_CHECK_FINDINGS_H_
