#ifndef EVKMAP_FINDINGS_H_
#define EVKMAP_FINDINGS_H_

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "evkmap/check.h"
#include "formats/byte_stream.h"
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
};

// Collects one file's findings: every one is counted, the first
// kFindingsPerCheck of each check (or all) are kept.
class Findings {
 public:
  explicit Findings(const CheckOptions& options) : all_(options.all) {}

  void Add(Check check, const Place& place, std::string message);
  // Counts a finding that would not be kept, and says so: the caller then
  // need not make its message. For checks that can fire on every line.
  template <typename... Args>
  void AddFormatted(Check check, const Place& place, const char* format, Args... args) {
    if (!CountedOnly(check)) Add(check, place, evk::Formatted(format, args...));
  }
  [[nodiscard]] bool CountedOnly(Check check) {
    std::int64_t& count = counts_[static_cast<std::size_t>(check)];
    if (all_ || count < static_cast<std::int64_t>(kFindingsPerCheck)) return false;
    ++count;
    return true;
  }
  [[nodiscard]] std::int64_t Count(Check check) const {
    return counts_[static_cast<std::size_t>(check)];
  }
  // Sorts the kept findings into the order of the file and fills `result`.
  void MoveTo(CheckResult& result);

 private:
  bool all_;
  std::array<std::int64_t, kRules.size()> counts_{};
  std::vector<Finding> kept_;
};

// The checks of each kind of file. `name` is the resolved name of a regular
// file, `size` its length.
void CheckEvkMapFile(const std::string& name, std::int64_t size, Findings& findings,
                     MapModel& model);
void CheckMapSetFile(const std::string& name, std::int64_t size, Findings& findings,
                     MapModel& model);
// The same on bytes at hand: `size` bytes of text from `source`, or the first
// bytes of a map set file of `size` bytes, with `name` to look beside for
// mapset.txt and the tile map file (none: not looked for).
void CheckEvkMapText(evk::ByteSource& source, std::int64_t size, Findings& findings,
                     MapModel& model);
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

#endif  // EVKMAP_FINDINGS_H_
