#ifndef FORMATS_DOS_FILE_PLATFORM_H_
#define FORMATS_DOS_FILE_PLATFORM_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/dos_file.h"

// What the file layer asks of the operating system, inside the layer only:
// one implementation per system with these same signatures,
// dos_file_posix.cc and dos_file_win32.cc, of which the build takes one.
// Each also holds the system's side of what dos_file.h names as differing
// between systems (the name separators, a name as a URI path, whether
// standard error is a terminal, the file size signal). Everything else (name
// matching, the steps of a staged write, the undoable commit) is
// dos_file.cc's, the same on every system.
namespace evk::platform {

// The letter case rule of the name matching, from the common part: whether
// `a` and `b` differ at most in ASCII letter case.
[[nodiscard]] bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b);

// The system's own calls behind FileSystemCalls.
extern constinit const FileSystemCalls kSystemCalls;

// Where the last component of `name` starts: after its last separator, or 0.
[[nodiscard]] std::size_t LastComponentStart(const std::string& name);

// Whether an entry has this name, whatever it is; where the system finds
// names whatever their letter case, only one spelt exactly so counts.
[[nodiscard]] bool ExistsExactly(const std::string& name);
// Whether `name` is a folder (followed if it is a link).
[[nodiscard]] bool IsFolder(const std::string& name);
// Whether the system finds an entry by this name, whatever its spelling.
[[nodiscard]] bool EntryExists(const std::string& name);
// For a name that exists in no exact spelling: the first name in byte order
// whose last component differs only in ASCII letter case and that could be
// opened as a file (or, with `directory`, that is a directory), or `name` when
// there is none.
[[nodiscard]] std::string MatchIgnoringCase(const std::string& name, bool directory);

[[nodiscard]] std::uint64_t ProcessId();

// The descriptor of standard input, put into binary mode where text mode
// would change its bytes.
[[nodiscard]] int StandardInput();
// The same for standard output.
[[nodiscard]] int StandardOutput();

// The regular files of this user (where files have owners) in the folder
// `prefix` whose names `wanted` takes, with when each was last written: one
// look at the folder.
struct FolderEntry {
  std::string name;
  std::chrono::system_clock::time_point modified;
};
[[nodiscard]] std::vector<FolderEntry> OwnFiles(const std::string& prefix,
                                                bool (*wanted)(std::string_view name));

// The names in the folder `prefix` that `wanted` takes, whatever they name:
// one look at the folder, in no particular order.
[[nodiscard]] std::vector<std::string> NamesIn(
    const std::string& prefix, const std::function<bool(std::string_view name)>& wanted);
// MatchIgnoringCase for a file, among `names`, the names that NamesIn found
// in the folder of `name` (all those that differ from its last component only
// in letter case among them), instead of a look at the folder; where the
// system finds names whatever their case, the system's own look.
[[nodiscard]] std::string MatchIgnoringCaseAmong(const std::string& name,
                                                 const std::vector<std::string>& names);

// What an output's target is before it is replaced.
struct Target {
  bool exists = false;  // the name is there, whatever it is (a link to nothing too)
  // Whether a new regular file may replace it by a rename: nothing is there,
  // a regular file that a direct write would be let through to, or a
  // symbolic link to such a file or to nothing.
  bool replaceable = false;
  // A device or FIFO (itself or where a link leads): written into as it is,
  // never replaced.
  bool direct = false;
  bool link = false;       // the name itself is a symbolic link
  int refusal = 0;         // why it is neither replaceable nor direct (an errno value)
  bool has_mode = false;   // a regular file is there (where a link leads): the fields below are its
  std::uint32_t mode = 0;  // its permission bits, where files have them
  std::uint64_t owner = 0;
  std::uint64_t group = 0;
};
[[nodiscard]] Target LookAtTarget(const std::string& name);
// Gives the new file `fd` what the existing target had: its permission bits
// and, where the user may, its owner. False when that failed.
[[nodiscard]] bool TakeOverTarget(int fd, const Target& target);

}  // namespace evk::platform

#endif  // FORMATS_DOS_FILE_PLATFORM_H_
