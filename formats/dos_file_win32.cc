// The file layer's system calls on Windows.

#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <string_view>

#include "formats/ascii.h"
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

// The lock is a named mutex of the session, named after the folder's full
// name in lower case (Windows finds names whatever their case): no file is
// made for it, and the system lets go of it when the process ends (the next
// owner is told it was abandoned, and takes it all the same).
std::intptr_t SystemLockFolder(const char* folder, unsigned timeout_ms) {
  std::array<char, 32768> full{};
  const DWORD length =
      GetFullPathNameA(folder, static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length == 0 || length >= full.size()) {
    errno = ENOENT;
    return -1;
  }
  std::string_view path(full.data(), length);
  while (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) path.remove_suffix(1);
  std::uint64_t hash = 0xcbf29ce484222325ull;  // FNV-1a
  for (const char c : path) {
    hash = (hash ^ static_cast<unsigned char>(AsciiLower(c))) * 0x100000001b3ull;
  }
  std::string name = "Local\\evk-folder-";
  for (int shift = 60; shift >= 0; shift -= 4) {
    name.push_back("0123456789abcdef"[(hash >> shift) & 0xf]);
  }
  const HANDLE mutex = CreateMutexA(nullptr, FALSE, name.c_str());
  if (mutex == nullptr) {
    errno = EACCES;
    return -1;
  }
  const DWORD waited = WaitForSingleObject(mutex, timeout_ms);
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
    return reinterpret_cast<std::intptr_t>(mutex);
  }
  CloseHandle(mutex);
  errno = EAGAIN;
  return -1;
}

void SystemUnlockFolder(std::intptr_t token) {
  const HANDLE mutex = reinterpret_cast<HANDLE>(token);
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}

// Moves are written through (MOVEFILE_WRITE_THROUGH): nothing is left to sync.
int SystemSyncFolder(const char*) { return 0; }

// Windows numbers no files here: only the same name is the same file.
int SystemLook(const char* name, EntryInfo* info) {
  struct stat found {};
  if (stat(name, &found) != 0) return -1;
  const bool regular = S_ISREG(found.st_mode);
  info->kind = regular                  ? EntryKind::kRegular
               : S_ISDIR(found.st_mode) ? EntryKind::kFolder
                                        : EntryKind::kOther;
  info->size = regular ? static_cast<std::uint64_t>(found.st_size) : 0;
  info->device = 0;
  info->inode = 0;
  return 0;
}

// Appends the names in the folder `folder` that `wanted` takes to `names`;
// false, with errno set, when the folder cannot be opened or read to its end.
template <typename Wanted>
bool ReadNames(const std::string& folder, const Wanted& wanted, std::vector<std::string>& names) {
  std::string pattern = folder.empty() ? std::string(".") : folder;
  if (!IsNameSeparator(pattern.back())) pattern.push_back('\\');
  pattern.push_back('*');
  WIN32_FIND_DATAA found{};
  const HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return true;  // not even "." and ".."
    errno = error == ERROR_PATH_NOT_FOUND ? ENOENT : error == ERROR_DIRECTORY ? ENOTDIR : EACCES;
    return false;
  }
  do {
    const std::string_view name(found.cFileName);
    if (wanted(name)) names.emplace_back(name);
  } while (FindNextFileA(search, &found) != 0);
  const bool whole = GetLastError() == ERROR_NO_MORE_FILES;
  FindClose(search);
  if (!whole) errno = EIO;
  return whole;
}

int SystemListFolder(const char* folder, bool (*wanted)(std::string_view name),
                     std::vector<std::string>* names) {
  return ReadNames(folder, wanted, *names) ? 0 : -1;
}

int SystemMakeFolder(const char* name) { return _mkdir(name); }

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

// A FILETIME counts tenths of microseconds since 1601: these since 1970.
std::int64_t TicksSince1970(const FILETIME& time) {
  constexpr std::int64_t kTicksFrom1601To1970 = 116444736000000000ll;
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return static_cast<std::int64_t>(ticks) - kTicksFrom1601To1970;
}

std::chrono::system_clock::time_point ToSystemClock(const FILETIME& time) {
  using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
  const Ticks since_1970(TicksSince1970(time));
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(since_1970));
}

}  // namespace

constinit const FileSystemCalls kSystemCalls = {
    SystemOpenRead,   SystemRead,   SystemCreateNew,  SystemWrite,      SystemSync,
    SystemClose,      SystemRename, SystemRemove,     SystemLockFolder, SystemUnlockFolder,
    SystemSyncFolder, SystemLook,   SystemListFolder, SystemMakeFolder};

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

bool IsFolder(const std::string& name) {
  const DWORD attributes = GetFileAttributesA(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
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

std::string MatchIgnoringCaseAmong(const std::string& name, const std::vector<std::string>&) {
  return MatchIgnoringCase(name, false);
}

std::vector<std::string> NamesIn(const std::string& prefix,
                                 const std::function<bool(std::string_view name)>& wanted) {
  std::vector<std::string> names;
  ReadNames(prefix, wanted, names);
  return names;
}

// Windows files have no owner here: every regular file is taken as this user's.
bool IsOwnRegularFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

std::uint64_t ProcessId() { return static_cast<std::uint64_t>(GetCurrentProcessId()); }

int StandardInput() {
  _setmode(0, _O_BINARY);
  return 0;
}

int StandardOutput() {
  _setmode(1, _O_BINARY);
  return 1;
}

// Windows files have no owner here: every file found is taken as this user's.
std::vector<FolderEntry> OwnFiles(const std::string& prefix,
                                  bool (*wanted)(std::string_view name)) {
  std::vector<FolderEntry> found_files;
  const std::string pattern = prefix + "*";
  WIN32_FIND_DATAA found{};
  const HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return found_files;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    const std::string_view name(found.cFileName);
    if (!wanted(name)) continue;
    found_files.push_back({std::string(name), ToSystemClock(found.ftLastWriteTime)});
  } while (FindNextFileA(search, &found) != 0);
  FindClose(search);
  return found_files;
}

std::optional<FileStamp> StampOf(const std::string& name) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (GetFileAttributesExA(name.c_str(), GetFileExInfoStandard, &data) == 0 ||
      (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return std::nullopt;
  }
  return FileStamp{(static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow,
                   TicksSince1970(data.ftLastWriteTime)};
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

namespace evk {

bool IsNameSeparator(char c) { return c == '/' || c == '\\' || c == ':'; }

std::string UriPath(std::string_view name) {
  std::string path(name);
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path.size() >= 2 && path[1] == ':') path.insert(path.begin(), '/');
  return path;
}

std::string NameOfUriPath(std::string_view path) {
  if (path.size() >= 3 && path[0] == '/' && path[2] == ':') path.remove_prefix(1);
  return std::string(path);
}

bool StandardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

// Windows has no file size signal: a write past a limit simply fails.
void KeepRunningPastFileSizeLimit() {}

bool SeekFromStart(std::FILE* file, std::int64_t offset) {
  return _fseeki64(file, offset, SEEK_SET) == 0;
}

// Windows has no SIGPIPE: a write to a closed pipe fails by itself.
void TalkOverStandardStreams() {
  _setmode(0, _O_BINARY);
  _setmode(1, _O_BINARY);
}

// A pipe cannot be waited for: it is looked at until it has bytes, is
// broken (its end, which the read then finds) or the time runs out. A
// console can be waited for; a file is always ready.
bool StandardInputReady(int timeout_ms) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == INVALID_HANDLE_VALUE || input == nullptr) return true;
  switch (GetFileType(input)) {
    case FILE_TYPE_PIPE: {
      const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout_ms);
      for (;;) {
        DWORD available = 0;
        if (PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr) == 0) return true;
        if (available > 0) return true;
        if (GetTickCount64() >= deadline) return false;
        Sleep(1);
      }
    }
    case FILE_TYPE_CHAR:
      return WaitForSingleObject(input, static_cast<DWORD>(timeout_ms)) == WAIT_OBJECT_0;
    default:
      return true;
  }
}

}  // namespace evk
