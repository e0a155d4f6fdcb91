// The file layer's system calls on Linux, macOS and other POSIX systems.

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#include "formats/dos_file_platform.h"

namespace evk::platform {
namespace {

#ifdef __EMSCRIPTEN__
// Emscripten's in-memory file system takes a name apart as text before it
// looks at anything: "nosuch/../map.ekm" is "map.ekm" whether or not there
// is a folder "nosuch", and "map.ekm/" or "map.ekm/." is the file itself.
// POSIX looks at the components in turn, and every one followed by a
// separator must be a folder: those names fail, with ENOENT or ENOTDIR. So
// each call here that takes a name first looks at its components that way,
// and the module refuses what the programs refuse.
bool ResolvesAsPosix(const char* name) {
  const std::string_view path(name);
  for (std::size_t slash = path.find('/'); slash != std::string_view::npos;
       slash = path.find('/', slash + 1)) {
    if (slash == 0 || path[slash - 1] == '/') continue;
    const std::string folder(path.substr(0, slash));
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0) return false;
    if (!S_ISDIR(info.st_mode)) {
      errno = ENOTDIR;
      return false;
    }
  }
  return true;
}
#else
// The system itself looks at each component of a name in turn.
constexpr bool ResolvesAsPosix(const char* /*name*/) { return true; }
#endif

// A folder opens for reading too, but is no file to read.
int SystemOpenRead(const char* name) {
  if (!ResolvesAsPosix(name)) return -1;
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
  if (!ResolvesAsPosix(name)) return -1;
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

int SystemRename(const char* from, const char* to) {
  if (!ResolvesAsPosix(from) || !ResolvesAsPosix(to)) return -1;
  return std::rename(from, to);
}

int SystemRemove(const char* name) { return ResolvesAsPosix(name) ? ::unlink(name) : -1; }

// The lock is a write lock (fcntl's F_WRLCK, which the system lets go of
// when the process ends) on a lock file in the folder, kLockName, that only
// those who may write in the folder can open: its permission bits give
// reading and writing to the classes of users (owner, group, others) that
// may write in the folder, and nothing to the others, so that a user who
// may only read the folder can neither take the lock nor hold it with a
// read lock. The file holds no data. It is removed while still held when
// the run ends (and left where a run was killed, or where it is another
// user's in a sticky folder); a run that waited on a file that has gone
// away since, or that another replaced, finds that its file is no longer the
// folder's and tries again, so that no two runs hold the folder at once.
// A read lock on it is no run's: whoever holds one may read it but is no
// writer of the folder (on a file system without owners, FAT), and the file
// is removed and made anew. Waiting polls, with pauses from 1 to 50
// milliseconds.
constexpr std::string_view kLockName = ".evk.lock";

struct HeldLock {
  int fd = -1;
  int check = -1;  // the same file opened by its name again, kept open (see TryLock)
  std::string path;
};
std::array<HeldLock, 8> g_held_locks;  // a token is an index

mode_t LockFileMode(const struct stat& folder) {
  const mode_t writers = folder.st_mode & 0222u;
  return 0600u | writers | (writers << 1);
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

enum class Try { kHeld, kBusy, kFailed };

// One try at the lock file `path` in the folder `folder`: kHeld with `held`
// set, kBusy when another holds it (or it was replaced meanwhile), kFailed,
// with errno set, when it cannot be had at all.
Try TryLock(const std::string& path, const struct stat& folder, HeldLock& held) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  const bool made = fd >= 0;
  if (fd >= 0) {
    // Root's lock file is the folder owner's; the group is the folder's, so
    // that the group's writers may open it. Either may be refused: then it
    // is only this user's.
    if (fchown(fd, geteuid() == 0 ? folder.st_uid : static_cast<uid_t>(-1), folder.st_gid) != 0 ||
        fchmod(fd, LockFileMode(folder)) != 0) {
      errno = 0;
    }
  } else if (errno == EEXIST) {
    fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // Gone since (try again), or another user's that this one may not open,
    // which its holder removes.
    if (fd < 0) return errno == ENOENT || errno == EACCES ? Try::kBusy : Try::kFailed;
  } else {
    return Try::kFailed;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const int error = errno != 0 ? errno : EEXIST;
    ::close(fd);
    errno = error;
    return Try::kFailed;
  }
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (fcntl(fd, F_SETLK, &lock) != 0) {
    const int error = errno;
    if (error != EAGAIN && error != EACCES) {
      // Where the file system keeps no such locks, no run can hold one: the
      // file this run made goes again, so that a failed run leaves nothing.
      if (made) ::unlink(path.c_str());
      ::close(fd);
      errno = error;
      return Try::kFailed;
    }
    struct flock seen {};
    seen.l_type = F_WRLCK;
    seen.l_whence = SEEK_SET;
    struct stat named {};
    if (fcntl(fd, F_GETLK, &seen) == 0 && seen.l_type == F_RDLCK &&
        lstat(path.c_str(), &named) == 0 && SameFile(named, info)) {
      ::unlink(path.c_str());
    }
    ::close(fd);
    return Try::kBusy;
  }
  // Whether the name still holds the file locked: opened again (which also
  // looks at the name afresh on a network file system) and kept open, since
  // closing any descriptor of the file would let go of the lock.
  const int check = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat checked {};
  if (check >= 0 && fstat(check, &checked) == 0 && SameFile(checked, info)) {
    held = {fd, check, path};
    return Try::kHeld;
  }
  if (check >= 0) ::close(check);
  ::close(fd);
  return Try::kBusy;
}

std::intptr_t SystemLockFolder(const char* folder, unsigned timeout_ms) {
  const auto slot = std::find_if(g_held_locks.begin(), g_held_locks.end(),
                                 [](const HeldLock& held) { return held.fd < 0; });
  if (slot == g_held_locks.end()) {
    errno = EMFILE;
    return -1;
  }
  struct stat info {};
  if (!ResolvesAsPosix(folder) || stat(folder, &info) != 0) return -1;
  if (!S_ISDIR(info.st_mode)) {
    errno = ENOTDIR;
    return -1;
  }
  std::string path(folder);
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path.append(kLockName);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  using Milliseconds = std::chrono::milliseconds;
  Milliseconds::rep pause_ms = 1;
  for (;;) {
    switch (TryLock(path, info, *slot)) {
      case Try::kHeld:
        return slot - g_held_locks.begin();
      case Try::kFailed:
        return -1;
      case Try::kBusy:
        break;
    }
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
  errno = EAGAIN;
  return -1;
}

void SystemUnlockFolder(std::intptr_t token) {
  if (token < 0 || static_cast<std::size_t>(token) >= g_held_locks.size()) return;
  HeldLock& held = g_held_locks[static_cast<std::size_t>(token)];
  if (held.fd < 0) return;
  // Removed while still held: a run waiting on it then finds it gone.
  ::unlink(held.path.c_str());
  ::close(held.check);
  ::close(held.fd);
  held = HeldLock{};
}

int SystemSyncFolder(const char* folder) {
  if (!ResolvesAsPosix(folder)) return -1;
  const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  const int synced = SystemSync(fd);
  ::close(fd);
  return synced;
}

std::int64_t TicksSince1970(const struct stat& info) {
#ifdef __APPLE__
  const timespec& modified = info.st_mtimespec;
#else
  const timespec& modified = info.st_mtim;
#endif
  return static_cast<std::int64_t>(modified.tv_sec) * 10'000'000 +
         static_cast<std::int64_t>(modified.tv_nsec) / 100;
}

void Describe(const struct stat& found, EntryInfo* info) {
  const bool regular = S_ISREG(found.st_mode);
  info->kind = regular                  ? EntryKind::kRegular
               : S_ISDIR(found.st_mode) ? EntryKind::kFolder
                                        : EntryKind::kOther;
  info->size = regular ? static_cast<std::uint64_t>(found.st_size) : 0;
  info->device = static_cast<std::uint64_t>(found.st_dev);
  info->inode = static_cast<std::uint64_t>(found.st_ino);
  info->owned = found.st_uid == geteuid();
  info->link = S_ISLNK(found.st_mode);
  info->modified = TicksSince1970(found);
}

int SystemLook(const char* name, EntryInfo* info) {
  struct stat found {};
  if (!ResolvesAsPosix(name) || stat(name, &found) != 0) return -1;
  Describe(found, info);
  return 0;
}

int SystemLookHere(const char* name, EntryInfo* info) {
  struct stat found {};
  if (!ResolvesAsPosix(name) || lstat(name, &found) != 0) return -1;
  Describe(found, info);
  return 0;
}

int SystemReadLink(const char* name, std::string* text) {
  std::array<char, 4096> buffer{};
  if (!ResolvesAsPosix(name)) return -1;
  const ssize_t length = readlink(name, buffer.data(), buffer.size());
  if (length < 0) return -1;
  if (static_cast<std::size_t>(length) == buffer.size()) {
    errno = ENAMETOOLONG;
    return -1;
  }
  text->assign(buffer.data(), static_cast<std::size_t>(length));
  return 0;
}

int SystemMakeLink(const char* text, const char* name) {
  return ResolvesAsPosix(name) ? symlink(text, name) : -1;
}

// Opened without waiting (a FIFO without a reader fails with ENXIO), then
// written as any descriptor is: a FIFO's reader sets the pace.
int SystemOpenWrite(const char* name) {
  if (!ResolvesAsPosix(name)) return -1;
  const int fd = ::open(name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  const int flags = fcntl(fd, F_GETFL);
  if (fstat(fd, &info) == 0 && (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)) && flags != -1 &&
      fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) {
    return fd;
  }
  ::close(fd);
  errno = ENOTSUP;
  return -1;
}

// Appends the names in `folder` that `wanted` takes to `names`; false, with
// errno set, when the folder cannot be opened or read to its end.
template <typename Wanted>
bool ReadNames(const char* folder, const Wanted& wanted, std::vector<std::string>& names) {
  if (!ResolvesAsPosix(folder)) return false;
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

int SystemMakeFolder(const char* name) { return ResolvesAsPosix(name) ? mkdir(name, 0777) : -1; }

// Whether the entry could be opened as a file: it exists (a symbolic link
// counts by what it points to) and is no directory.
bool IsFileCandidate(const std::string& path) {
  struct stat info {};
  return ResolvesAsPosix(path.c_str()) && stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return ResolvesAsPosix(path.c_str()) && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

constinit const FileSystemCalls kSystemCalls = {
    SystemOpenRead,   SystemRead,     SystemCreateNew,  SystemWrite,      SystemSync,
    SystemClose,      SystemRename,   SystemRemove,     SystemLockFolder, SystemUnlockFolder,
    SystemSyncFolder, SystemLook,     SystemListFolder, SystemMakeFolder, SystemLookHere,
    SystemReadLink,   SystemMakeLink, SystemOpenWrite};

std::size_t LastComponentStart(const std::string& name) {
  const std::size_t slash = name.find_last_of('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

bool ExistsExactly(const std::string& name) {
  struct stat info {};
  return ResolvesAsPosix(name.c_str()) && lstat(name.c_str(), &info) == 0;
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

Target LookAtTarget(const std::string& name) {
  Target target;
  struct stat here {};
  if (!ResolvesAsPosix(name.c_str()) || lstat(name.c_str(), &here) != 0) {
    target.replaceable = errno == ENOENT;
    return target;
  }
  target.exists = true;
  target.link = S_ISLNK(here.st_mode);
  struct stat info {};
  if (target.link && stat(name.c_str(), &info) != 0) {
    // A link to nothing is replaced as any link is.
    target.replaceable = errno == ENOENT;
    if (!target.replaceable) target.refusal = errno;
    return target;
  }
  if (!target.link) info = here;
  if (S_ISREG(info.st_mode)) {
    target.replaceable = access(name.c_str(), W_OK) == 0;
    if (!target.replaceable) target.refusal = EACCES;
    target.has_mode = true;
    target.mode = info.st_mode & 07777u;
    target.owner = info.st_uid;
    target.group = info.st_gid;
  } else if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)) {
    target.direct = true;
  } else {
    // A folder, or what no output is written into: a block device (a
    // disk) or a socket.
    target.refusal = S_ISDIR(info.st_mode) ? EISDIR : ENOTSUP;
  }
  return target;
}

bool TakeOverTarget(int fd, const Target& target) {
  // Keep the owner where we may; a failure here only means the new file is ours.
  if (fchown(fd, static_cast<uid_t>(target.owner), static_cast<gid_t>(target.group)) != 0) {
    errno = 0;
  }
  // A new file got its mode when it was created (see SystemCreateNew); a
  // replaced one keeps its own, where the file system keeps modes at all (a
  // FAT file system through FUSE may have none to set).
  return fchmod(fd, static_cast<mode_t>(target.mode)) == 0 || errno == ENOSYS || errno == ENOTSUP ||
         errno == EOPNOTSUPP;
}

}  // namespace evk::platform

namespace evk {

bool IsNameSeparator(char c) { return c == '/'; }

std::string UriPath(std::string_view name) { return std::string(name); }

std::string NameOfUriPath(std::string_view path) { return std::string(path); }

bool StandardErrorIsTerminal() { return isatty(fileno(stderr)) != 0; }

bool StandardOutputTakesColour() { return isatty(fileno(stdout)) != 0; }

// The shell has expanded them.
std::vector<std::string> ExpandWildcards(std::vector<std::string> words) { return words; }

void KeepRunningPastClosedPipe() { std::signal(SIGPIPE, SIG_IGN); }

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
