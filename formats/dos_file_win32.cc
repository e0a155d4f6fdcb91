// The file layer's system calls on Windows.

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string_view>

#include "formats/dos_file_platform.h"

namespace evk::platform {
namespace {

int SystemOpenRead(const char* name) { return _open(name, _O_RDONLY | _O_BINARY); }

long SystemRead(int fd, void* buffer, std::size_t size) {
  return _read(fd, buffer, static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
}

// Read and write for the user: Windows has no other permission bits to give.
int SystemCreateNew(const char* name) {
  return _open(name, _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
}

long SystemWrite(int fd, const void* bytes, std::size_t size) {
  return _write(fd, bytes, static_cast<unsigned>(std::min<std::size_t>(size, 1u << 20)));
}

int SystemSync(int fd) { return _commit(fd); }

int SystemClose(int fd) { return _close(fd); }

int SystemRename(const char* from, const char* to) {
  if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) return 0;
  errno = EACCES;
  return -1;
}

int SystemRemove(const char* name) { return _unlink(name); }

// The name an existing entry has in its directory, which may differ from
// `last` in letter case; `last` itself when there is no such entry. Windows
// finds the folder part whatever its case, and one folder cannot hold two
// names that differ only in case.
std::string StoredSpelling(const std::string& name, std::string_view last) {
  if (last.empty() || last.find_first_of("*?") != std::string_view::npos) return std::string(last);
  WIN32_FIND_DATAA found{};
  const HANDLE search = FindFirstFileA(name.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return std::string(last);
  FindClose(search);
  const std::string_view stored(found.cFileName);
  return EqualIgnoringAsciiCase(stored, last) ? std::string(stored) : std::string(last);
}

// A FILETIME counts tenths of microseconds since 1601; the system clock's
// epoch is 1970.
std::chrono::system_clock::time_point ToSystemClock(const FILETIME& time) {
  constexpr std::uint64_t kTicksFrom1601To1970 = 116444736000000000ull;
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
  const Ticks since_1970(static_cast<std::int64_t>(ticks) -
                         static_cast<std::int64_t>(kTicksFrom1601To1970));
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(since_1970));
}

}  // namespace

constinit const FileSystemCalls kSystemCalls = {SystemOpenRead, SystemRead,  SystemCreateNew,
                                                SystemWrite,    SystemSync,  SystemClose,
                                                SystemRename,   SystemRemove};

std::size_t LastComponentStart(const std::string& name) {
  const std::size_t slash = name.find_last_of("/\\:");
  return slash == std::string::npos ? 0 : slash + 1;
}

// Windows finds a name whatever its letter case, so a name counts as existing
// only when an entry is spelt exactly so; ResolveDosName then gives any other
// the entry's own spelling. A move onto a name takes the spelling it is given,
// so this is what keeps the name of a file that an output replaces.
bool ExistsExactly(const std::string& name) {
  if (GetFileAttributesA(name.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  const std::string_view last = std::string_view(name).substr(LastComponentStart(name));
  return StoredSpelling(name, last) == last;
}

bool EntryExists(const std::string& name) {
  return GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// One folder cannot hold two names that differ only in case: the one entry
// found is the match, whatever it is.
std::string MatchIgnoringCase(const std::string& name, bool /*directory*/) {
  const std::size_t start = LastComponentStart(name);
  return name.substr(0, start) + StoredSpelling(name, std::string_view(name).substr(start));
}

std::uint64_t ProcessId() { return static_cast<std::uint64_t>(GetCurrentProcessId()); }

// Windows files have no owner here: every file found is taken as this user's.
std::vector<FolderEntry> OwnFilesStartingWith(const std::string& prefix, const std::string& stem) {
  std::vector<FolderEntry> found_files;
  const std::string pattern = prefix + stem + "*";
  WIN32_FIND_DATAA found{};
  const HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return found_files;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    const std::string_view name(found.cFileName);
    if (name.substr(0, stem.size()) != stem) continue;
    found_files.push_back({std::string(name), ToSystemClock(found.ftLastWriteTime)});
  } while (FindNextFileA(search, &found) != 0);
  FindClose(search);
  return found_files;
}

// A target that exists must be a file without the read-only attribute: as on
// other systems, replacing it must not get around what a direct write would meet.
Target LookAtTarget(const std::string& name) {
  Target target;
  const DWORD attributes = GetFileAttributesA(name.c_str());
  target.exists = attributes != INVALID_FILE_ATTRIBUTES;
  target.replaceable =
      !target.exists || (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0;
  return target;
}

// A new file of this user's, read and write, is what replaced files get.
bool TakeOverTarget(int, const Target&) { return true; }

}  // namespace evk::platform
