// The file layer's system calls on Linux, macOS and other POSIX systems.

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <string_view>

#include "formats/dos_file_platform.h"

namespace evk::platform {
namespace {

// A folder opens for reading too, but is no file to read.
int SystemOpenRead(const char* name) {
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  if (fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode)) return fd;
  const int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
  ::close(fd);
  errno = error;
  return -1;
}

long SystemRead(int fd, void* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(fd, buffer, size);
    if (got >= 0 || errno != EINTR) return static_cast<long>(got);
  }
}

// Mode 0666: the system takes away what the umask (or a default ACL of the
// folder) asks for, as for any file a program creates. The umask is not read
// by the program: POSIX can read it only by setting it (umask(0), then back),
// which changes a setting of the whole process for a moment and would still
// miss a default ACL; mkstemp's fixed 0600 would need it. An existing
// target's own bits are put on the file afterwards (TakeOverTarget).
int SystemCreateNew(const char* name) {
  return ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

long SystemWrite(int fd, const void* bytes, std::size_t size) {
  for (;;) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written >= 0 || errno != EINTR) return static_cast<long>(written);
  }
}

// A file system that cannot sync (EINVAL) has nothing to sync.
int SystemSync(int fd) { return (fsync(fd) == 0 || errno == EINVAL) ? 0 : -1; }

int SystemClose(int fd) { return ::close(fd); }

int SystemRename(const char* from, const char* to) { return std::rename(from, to); }

int SystemRemove(const char* name) { return ::unlink(name); }

// The lock is flock's on the folder itself, held by the open descriptor: no
// file is made for it, and the system lets go of it when the process ends.
// Waiting polls, with pauses from 1 to 50 milliseconds.
std::intptr_t SystemLockFolder(const char* folder, unsigned timeout_ms) {
  const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  using Milliseconds = std::chrono::milliseconds;
  Milliseconds::rep pause_ms = 1;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    const Milliseconds::rep left_ms =
        std::chrono::duration_cast<Milliseconds>(deadline - now).count();
    const Milliseconds::rep ms = std::max<Milliseconds::rep>(std::min(pause_ms, left_ms), 1);
    timespec pause{};
    pause.tv_sec = ms / 1000;
    pause.tv_nsec = (ms % 1000) * 1'000'000;
    nanosleep(&pause, nullptr);
    pause_ms = std::min<Milliseconds::rep>(pause_ms * 2, 50);
  }
  const int error = errno;
  ::close(fd);
  errno = error;
  return -1;
}

void SystemUnlockFolder(std::intptr_t token) { ::close(static_cast<int>(token)); }

int SystemSyncFolder(const char* folder) {
  const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  const int synced = SystemSync(fd);
  ::close(fd);
  return synced;
}

int SystemLook(const char* name, EntryInfo* info) {
  struct stat found {};
  if (stat(name, &found) != 0) return -1;
  const bool regular = S_ISREG(found.st_mode);
  info->kind = regular                  ? EntryKind::kRegular
               : S_ISDIR(found.st_mode) ? EntryKind::kFolder
                                        : EntryKind::kOther;
  info->size = regular ? static_cast<std::uint64_t>(found.st_size) : 0;
  info->device = found.st_dev;
  info->inode = found.st_ino;
  return 0;
}

// Appends the names in `folder` that `wanted` takes to `names`; false, with
// errno set, when the folder cannot be opened or read to its end.
template <typename Wanted>
bool ReadNames(const char* folder, const Wanted& wanted, std::vector<std::string>& names) {
  DIR* listing = opendir(folder);
  if (listing == nullptr) return false;
  bool whole = true;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(listing);
    if (entry == nullptr) {
      whole = errno == 0;
      break;
    }
    const std::string_view name(entry->d_name);
    if (wanted(name)) names.emplace_back(name);
  }
  const int error = errno;
  closedir(listing);
  errno = error;
  return whole;
}

int SystemListFolder(const char* folder, bool (*wanted)(std::string_view name),
                     std::vector<std::string>* names) {
  return ReadNames(folder, wanted, *names) ? 0 : -1;
}

int SystemMakeFolder(const char* name) { return mkdir(name, 0777); }

// Whether the entry could be opened as a file: it exists (a symbolic link
// counts by what it points to) and is no directory.
bool IsFileCandidate(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

constinit const FileSystemCalls kSystemCalls = {
    SystemOpenRead,   SystemRead,   SystemCreateNew,  SystemWrite,      SystemSync,
    SystemClose,      SystemRename, SystemRemove,     SystemLockFolder, SystemUnlockFolder,
    SystemSyncFolder, SystemLook,   SystemListFolder, SystemMakeFolder};

std::size_t LastComponentStart(const std::string& name) {
  const std::size_t slash = name.find_last_of('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

bool ExistsExactly(const std::string& name) {
  struct stat info {};
  return lstat(name.c_str(), &info) == 0;
}

bool EntryExists(const std::string& name) { return ExistsExactly(name); }

bool IsFolder(const std::string& name) { return IsDirectory(name); }

std::string MatchIgnoringCase(const std::string& name, bool directory) {
  const std::size_t start = LastComponentStart(name);
  const std::string_view last = std::string_view(name).substr(start);
  if (last.empty() || last == "." || last == "..") return name;
  const std::string prefix = name.substr(0, start);
  const std::string dir = start == 0 ? std::string(".") : prefix;

  std::vector<std::string> matches;
  ReadNames(
      dir.c_str(),
      [last](std::string_view candidate) { return EqualIgnoringAsciiCase(candidate, last); },
      matches);
  std::sort(matches.begin(), matches.end());
  for (const std::string& match : matches) {
    const std::string path = prefix + match;
    if (directory ? IsDirectory(path) : IsFileCandidate(path)) return path;
  }
  return name;
}

std::string MatchIgnoringCaseAmong(const std::string& name, const std::vector<std::string>& names) {
  const std::size_t start = LastComponentStart(name);
  const std::string_view last = std::string_view(name).substr(start);
  std::vector<std::string> matches;
  for (const std::string& candidate : names) {
    if (EqualIgnoringAsciiCase(candidate, last)) matches.push_back(candidate);
  }
  std::sort(matches.begin(), matches.end());
  const std::string prefix = name.substr(0, start);
  for (const std::string& match : matches) {
    if (IsFileCandidate(prefix + match)) return prefix + match;
  }
  return name;
}

std::vector<std::string> NamesIn(const std::string& prefix,
                                 const std::function<bool(std::string_view name)>& wanted) {
  std::vector<std::string> names;
  ReadNames(prefix.empty() ? "." : prefix.c_str(), wanted, names);
  return names;
}

bool IsOwnRegularFile(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid();
}

std::uint64_t ProcessId() { return static_cast<std::uint64_t>(getpid()); }

int StandardInput() { return STDIN_FILENO; }
int StandardOutput() { return STDOUT_FILENO; }

std::vector<FolderEntry> OwnFiles(const std::string& prefix,
                                  bool (*wanted)(std::string_view name)) {
  std::vector<FolderEntry> found;
  DIR* listing = opendir(prefix.empty() ? "." : prefix.c_str());
  if (listing == nullptr) return found;
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name(entry->d_name);
    if (!wanted(name)) continue;
    struct stat info {};
    const std::string path = prefix + std::string(name);
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
      continue;
    }
    found.push_back({std::string(name), std::chrono::system_clock::from_time_t(info.st_mtime)});
  }
  closedir(listing);
  return found;
}

std::optional<FileStamp> StampOf(const std::string& name) {
  struct stat info {};
  if (lstat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
#ifdef __APPLE__
  const timespec& modified = info.st_mtimespec;
#else
  const timespec& modified = info.st_mtim;
#endif
  return FileStamp{static_cast<std::uint64_t>(info.st_size),
                   static_cast<std::int64_t>(modified.tv_sec) * 10'000'000 +
                       static_cast<std::int64_t>(modified.tv_nsec) / 100};
}

Target LookAtTarget(const std::string& name) {
  Target target;
  struct stat info {};
  target.exists = stat(name.c_str(), &info) == 0;
  if (!target.exists) {
    target.replaceable = errno == ENOENT;
    return target;
  }
  target.replaceable = !S_ISDIR(info.st_mode) && access(name.c_str(), W_OK) == 0;
  target.mode = info.st_mode & 07777u;
  target.owner = info.st_uid;
  target.group = info.st_gid;
  return target;
}

bool TakeOverTarget(int fd, const Target& target) {
  // Keep the owner where we may; a failure here only means the new file is ours.
  if (fchown(fd, static_cast<uid_t>(target.owner), static_cast<gid_t>(target.group)) != 0) {
    errno = 0;
  }
  // A new file got its mode when it was created (see SystemCreateNew); a
  // replaced one keeps its own.
  return fchmod(fd, static_cast<mode_t>(target.mode)) == 0;
}

}  // namespace evk::platform

namespace evk {

bool IsNameSeparator(char c) { return c == '/'; }

std::string UriPath(std::string_view name) { return std::string(name); }

std::string NameOfUriPath(std::string_view path) { return std::string(path); }

bool StandardErrorIsTerminal() { return isatty(fileno(stderr)) != 0; }

void KeepRunningPastFileSizeLimit() {
#ifdef SIGXFSZ
  std::signal(SIGXFSZ, SIG_IGN);
#endif
}

bool SeekFromStart(std::FILE* file, std::int64_t offset) {
  return fseeko(file, offset, SEEK_SET) == 0;
}

// The descriptors are binary already.
void TalkOverStandardStreams() { std::signal(SIGPIPE, SIG_IGN); }

bool StandardInputReady(int timeout_ms) {
  pollfd polled{STDIN_FILENO, POLLIN, 0};
  for (;;) {
    const int ready = poll(&polled, 1, timeout_ms);
    if (ready >= 0) return ready > 0;
    if (errno != EINTR) return true;  // the read that follows says what is wrong
  }
}

}  // namespace evk
