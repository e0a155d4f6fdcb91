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
#include <string>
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

// The lock is a named mutex of the session, named after what tells the
// folder from every other whatever name it is reached by (a drive letter, a
// `subst` drive, a UNC path, any letter case): its volume's serial number
// and its file index. No file is made for it, and the system lets go of it
// when the process ends (the next owner is told it was abandoned, and takes
// it all the same).
std::intptr_t SystemLockFolder(const char* folder, unsigned timeout_ms) {
  const HANDLE handle = CreateFileA(folder, FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = ENOENT;
    return -1;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = GetFileInformationByHandle(handle, &info) != 0 &&
                     (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  CloseHandle(handle);
  if (!known) {
    errno = ENOTDIR;
    return -1;
  }
  const std::uint64_t index =
      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  std::string name = "Local\\evk-folder-";
  const auto append_hex = [&name](std::uint64_t value, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
      name.push_back("0123456789abcdef"[(value >> shift) & 0xfu]);
    }
  };
  append_hex(info.dwVolumeSerialNumber, 8);
  name.push_back('-');
  append_hex(index, 16);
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

// A FILETIME counts tenths of microseconds since 1601: these since 1970.
std::int64_t TicksSince1970(const FILETIME& time) {
  constexpr std::int64_t kTicksFrom1601To1970 = 116444736000000000ll;
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return static_cast<std::int64_t>(ticks) - kTicksFrom1601To1970;
}

// Windows numbers no files here: only the same name is the same file. Files
// have no owner here: every one is taken as this user's.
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
  info->owned = true;
  info->link = false;
  const std::int64_t seconds = found.st_mtime;
  info->modified = seconds * 10'000'000;
  return 0;
}

// A reparse point (a symbolic link, a junction) is taken for a link.
int SystemLookHere(const char* name, EntryInfo* info) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (GetFileAttributesExA(name, GetFileExInfoStandard, &data) == 0) {
    const DWORD error = GetLastError();
    errno = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES;
    return -1;
  }
  info->link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  const bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info->kind = info->link ? EntryKind::kOther : folder ? EntryKind::kFolder : EntryKind::kRegular;
  info->size = info->kind == EntryKind::kRegular
                   ? (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow
                   : 0;
  info->device = 0;
  info->inode = 0;
  info->owned = true;
  info->modified = TicksSince1970(data.ftLastWriteTime);
  return 0;
}

// The layer neither reads nor makes symbolic links on Windows: a commit that
// would have to copy one fails, changing nothing.
int SystemReadLink(const char*, std::string*) {
  errno = ENOSYS;
  return -1;
}

int SystemMakeLink(const char*, const char*) {
  errno = ENOSYS;
  return -1;
}

// Whether the descriptor is a character device (NUL, CON) or a pipe.
bool IsDeviceOrPipe(HANDLE handle) {
  const DWORD type = GetFileType(handle);
  return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

int SystemOpenWrite(const char* name) {
  const int fd = _open(name, _O_WRONLY | _O_BINARY);
  if (fd < 0) return -1;
  if (IsDeviceOrPipe(reinterpret_cast<HANDLE>(_get_osfhandle(fd)))) return fd;
  _close(fd);
  errno = ENOTSUP;
  return -1;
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

std::chrono::system_clock::time_point ToSystemClock(const FILETIME& time) {
  using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
  const Ticks since_1970(TicksSince1970(time));
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(since_1970));
}

}  // namespace

constinit const FileSystemCalls kSystemCalls = {
    SystemOpenRead,   SystemRead,     SystemCreateNew,  SystemWrite,      SystemSync,
    SystemClose,      SystemRename,   SystemRemove,     SystemLockFolder, SystemUnlockFolder,
    SystemSyncFolder, SystemLook,     SystemListFolder, SystemMakeFolder, SystemLookHere,
    SystemReadLink,   SystemMakeLink, SystemOpenWrite};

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

// A target that exists must be a file without the read-only attribute: as on
// other systems, replacing it must not get around what a direct write would
// meet. A character device (NUL, CON) or a pipe is written into.
Target LookAtTarget(const std::string& name) {
  Target target;
  const HANDLE handle =
      CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    target.direct = IsDeviceOrPipe(handle);
    CloseHandle(handle);
    if (target.direct) {
      target.exists = true;
      return target;
    }
  }
  const DWORD attributes = GetFileAttributesA(name.c_str());
  target.exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (!target.exists) {
    target.replaceable = true;
    return target;
  }
  target.link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    target.refusal = EISDIR;
  } else if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    target.refusal = EACCES;
  } else {
    target.replaceable = true;
  }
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

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

bool StandardOutputTakesColour() {
  if (_isatty(_fileno(stdout)) == 0) return false;
  const HANDLE console = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (console == INVALID_HANDLE_VALUE || GetConsoleMode(console, &mode) == 0) return false;
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

// The console hands a program its words as typed: it expands the
// wildcards itself, in the last part of a name, as cmd's own commands do.
std::vector<std::string> ExpandWildcards(std::vector<std::string> words) {
  std::vector<std::string> expanded;
  for (std::string& word : words) {
    const std::size_t separator = word.find_last_of("/\\:");
    const std::size_t last = separator == std::string::npos ? 0 : separator + 1;
    if (word.empty() || word[0] == '-' || word.find_first_of("*?", last) == std::string::npos) {
      expanded.push_back(std::move(word));
      continue;
    }
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA(word.c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::string_view name(found.cFileName);
        if (name != "." && name != "..") names.push_back(word.substr(0, last) + found.cFileName);
      } while (FindNextFileA(search, &found) != 0);
      FindClose(search);
    }
    if (names.empty()) {
      expanded.push_back(std::move(word));
      continue;
    }
    std::sort(names.begin(), names.end());
    for (std::string& name : names) expanded.push_back(std::move(name));
  }
  return expanded;
}

// Windows has no pipe signal: a write to a closed pipe simply fails.
void KeepRunningPastClosedPipe() {}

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
