#include "formats/dos_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <dirent.h>
#include <unistd.h>
#endif

namespace evk {
namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiLower(x) == AsciiLower(y);
         });
}

// Splits "dir/name" into the directory part (with its separator, possibly
// empty) and the last component.
std::size_t LastComponentStart(const std::string& name) {
#ifdef _WIN32
  const std::size_t slash = name.find_last_of("/\\:");
#else
  const std::size_t slash = name.find_last_of('/');
#endif
  return slash == std::string::npos ? 0 : slash + 1;
}

// ---------------------------------------------------------------- system calls

#ifdef _WIN32

int SystemOpenRead(const char* name) { return _open(name, _O_RDONLY | _O_BINARY); }

long SystemRead(int fd, void* buffer, std::size_t size) {
  return _read(fd, buffer, static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
}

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

#else

int SystemOpenRead(const char* name) { return ::open(name, O_RDONLY | O_CLOEXEC); }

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
// target's own bits are put on the file afterwards (OutputFile).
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

#endif

constexpr FileSystemCalls kSystemCalls = {SystemOpenRead, SystemRead,  SystemCreateNew,
                                          SystemWrite,    SystemSync,  SystemClose,
                                          SystemRename,   SystemRemove};

FileSystemCalls g_calls = kSystemCalls;

// ---------------------------------------------------------------- names

#ifdef _WIN32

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

// Windows finds a name whatever its letter case, so a name counts as existing
// only when an entry is spelt exactly so; ResolveDosName then gives any other
// the entry's own spelling. A move onto a name takes the spelling it is given,
// so this is what keeps the name of a file that an output replaces.
bool Exists(const std::string& name) {
  if (GetFileAttributesA(name.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  const std::string_view last = std::string_view(name).substr(LastComponentStart(name));
  return StoredSpelling(name, last) == last;
}

// Whether any entry has this name, whatever it is.
bool EntryExists(const std::string& name) {
  return GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

#else

bool Exists(const std::string& name) {
  struct stat info {};
  return lstat(name.c_str(), &info) == 0;
}

bool EntryExists(const std::string& name) { return Exists(name); }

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

#endif

}  // namespace

const FileSystemCalls& SystemFileCalls() { return kSystemCalls; }

FileSystemCalls ReplaceFileCalls(const FileSystemCalls& calls) {
  const FileSystemCalls previous = g_calls;
  g_calls = calls;
  return previous;
}

namespace {

// The name rule for an entry of one kind: a file (anything but a directory)
// or a directory.
std::string ResolveDosEntry(const std::string& name, bool directory) {
  if (name.empty() || Exists(name)) return name;
  const std::size_t start = LastComponentStart(name);
  const std::string_view last = std::string_view(name).substr(start);
#ifdef _WIN32
  (void)directory;  // one folder cannot hold two names that differ only in case
  return name.substr(0, start) + StoredSpelling(name, last);
#else
  if (last.empty() || last == "." || last == "..") return name;
  const std::string prefix = name.substr(0, start);
  const std::string dir = start == 0 ? std::string(".") : prefix;

  DIR* listing = opendir(dir.c_str());
  if (listing == nullptr) return name;
  std::vector<std::string> matches;
  while (const dirent* entry = readdir(listing)) {
    const std::string_view candidate(entry->d_name);
    if (EqualIgnoringAsciiCase(candidate, last)) matches.emplace_back(candidate);
  }
  closedir(listing);
  std::sort(matches.begin(), matches.end());
  for (const std::string& match : matches) {
    const std::string path = prefix + match;
    if (directory ? IsDirectory(path) : IsFileCandidate(path)) return path;
  }
  return name;
#endif
}

}  // namespace

std::string ResolveDosName(const std::string& name) { return ResolveDosEntry(name, false); }

std::string ResolveDosFolderName(const std::string& name) { return ResolveDosEntry(name, true); }

// ---------------------------------------------------------------- input

InputFile::InputFile(const std::string& name) {
  const std::string resolved = ResolveDosName(name);
  const int fd = g_calls.open_read(resolved.c_str());
  if (fd < 0) return;
  struct stat info {};
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    g_calls.close(fd);
    return;
  }
  fd_ = fd;
}

InputFile::~InputFile() {
  if (fd_ >= 0) g_calls.close(fd_);
}

std::size_t InputFile::Read(std::span<std::uint8_t> dest) {
  if (fd_ < 0 || failed_) return 0;
  std::size_t total = 0;
  while (total < dest.size()) {
    const long got = g_calls.read(fd_, dest.data() + total, dest.size() - total);
    if (got < 0) failed_ = true;
    if (got <= 0) break;
    total += static_cast<std::size_t>(got);
  }
  return total;
}

bool InputFile::Close() {
  if (fd_ < 0) return false;
  const bool closed = g_calls.close(fd_) == 0;
  fd_ = -1;
  return closed && !failed_;
}

// ---------------------------------------------------------------- output

namespace {

// The temporary names: "." + the target's last component + one of these + six
// letters or digits. New bytes wait under ".new.", an old file set aside
// during a commit under ".old.".
constexpr std::string_view kNewMark = ".new.";
constexpr std::string_view kOldMark = ".old.";
constexpr std::size_t kRandomLength = 6;
constexpr std::string_view kRandomAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Temporary files of a killed run older than this are removed by a later one.
constexpr auto kStaleAge = std::chrono::hours(24);

bool IsRandomPart(std::string_view text) {
  return text.size() == kRandomLength && std::all_of(text.begin(), text.end(), [](char c) {
           return kRandomAlphabet.find(c) != std::string_view::npos;
         });
}

std::uint64_t NextRandom() {
  // Not for secrecy: only to make a clash with another run's name unlikely;
  // creating the file exclusively settles any clash.
  static std::uint64_t state =
      static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) ^
#ifdef _WIN32
      (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32);
#else
      (static_cast<std::uint64_t>(getpid()) << 32);
#endif
  state += 0x9E3779B97F4A7C15ull;  // splitmix64
  std::uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Creates a new file named `stem` + six random letters or digits; sets `path`
// to its name. A descriptor, or -1.
int CreateTemp(const std::string& stem, std::string& path) {
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = stem;
    std::uint64_t bits = NextRandom();
    for (std::size_t i = 0; i < kRandomLength; ++i) {
      candidate.push_back(kRandomAlphabet[bits % kRandomAlphabet.size()]);
      bits /= kRandomAlphabet.size();
    }
    const int fd = g_calls.create_new(candidate.c_str());
    if (fd >= 0) {
      path = std::move(candidate);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const long written = g_calls.write(fd, data, size);
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool SyncAndClose(int fd) {
  const bool synced = g_calls.sync(fd) == 0;
  return (g_calls.close(fd) == 0) && synced;
}

// Removes ".LAST.new.XXXXXX" files in the folder `prefix` that are older than
// kStaleAge (and, where files have owners, this user's): what a killed run of
// these programs left. Anything else, an old file set aside during a commit
// among them, is left alone.
void RemoveStaleTemps(const std::string& prefix, const std::string& last) {
  const std::string stem = "." + last + std::string(kNewMark);
#ifdef _WIN32
  const std::string pattern = prefix + stem + "*";
  WIN32_FIND_DATAA found{};
  const HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  FILETIME now_time{};
  GetSystemTimeAsFileTime(&now_time);
  const auto ticks = [](const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  };
  const std::uint64_t stale = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(kStaleAge).count() * 10'000'000);
  std::vector<std::string> doomed;
  do {
    const std::string_view entry(found.cFileName);
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    if (entry.size() != stem.size() + kRandomLength || entry.substr(0, stem.size()) != stem)
      continue;
    if (!IsRandomPart(entry.substr(stem.size()))) continue;
    if (ticks(found.ftLastWriteTime) + stale > ticks(now_time)) continue;
    doomed.emplace_back(prefix + std::string(entry));
  } while (FindNextFileA(search, &found) != 0);
  FindClose(search);
#else
  DIR* listing = opendir(prefix.empty() ? "." : prefix.c_str());
  if (listing == nullptr) return;
  const auto now = std::chrono::system_clock::now();
  std::vector<std::string> doomed;
  while (const dirent* found = readdir(listing)) {
    const std::string_view entry(found->d_name);
    if (entry.size() != stem.size() + kRandomLength || entry.substr(0, stem.size()) != stem)
      continue;
    if (!IsRandomPart(entry.substr(stem.size()))) continue;
    const std::string path = prefix + std::string(entry);
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
      continue;
    }
    const auto modified = std::chrono::system_clock::from_time_t(info.st_mtime);
    if (modified + kStaleAge > now) continue;
    doomed.push_back(path);
  }
  closedir(listing);
#endif
  for (const std::string& path : doomed) g_calls.remove(path.c_str());
}

#ifdef _WIN32

// A target that exists must be a file without the read-only attribute: as on
// other systems, replacing it must not get around what a direct write would meet.
bool IsWritableTarget(const std::string& name, bool& exists) {
  const DWORD attributes = GetFileAttributesA(name.c_str());
  exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (!exists) return true;
  return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0;
}

#else

// A target that exists must be a file this user may write: replacing it by
// renaming must not get around a permission a direct write would meet.
bool IsWritableTarget(const std::string& name, bool& exists, struct stat& info) {
  exists = stat(name.c_str(), &info) == 0;
  if (!exists) return errno == ENOENT;
  if (S_ISDIR(info.st_mode)) return false;
  return access(name.c_str(), W_OK) == 0;
}

#endif

}  // namespace

OutputFile::OutputFile(const std::string& name) : target_(ResolveDosName(name)) {
  bool exists = false;
#ifdef _WIN32
  if (!IsWritableTarget(target_, exists)) return;
#else
  struct stat info {};
  if (!IsWritableTarget(target_, exists, info)) return;
#endif
  const std::size_t start = LastComponentStart(target_);
  const std::string prefix = target_.substr(0, start);
  const std::string last = target_.substr(start);
  RemoveStaleTemps(prefix, last);
  fd_ = CreateTemp(prefix + "." + last + std::string(kNewMark), temp_);
  if (fd_ < 0) return;
  state_ = State::kWriting;
#ifndef _WIN32
  if (exists) {
    // Keep the owner where we may; a failure here only means the new file is ours.
    if (fchown(fd_, info.st_uid, info.st_gid) != 0) errno = 0;
    // A new file got its mode when it was created (see SystemCreateNew); a
    // replaced one keeps its own.
    if (fchmod(fd_, info.st_mode & 07777u) != 0) Discard();
  }
#endif
}

OutputFile::~OutputFile() {
  if (state_ != State::kCommitted) Discard();
}

void OutputFile::Discard() {
  if (fd_ >= 0) {
    g_calls.close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    g_calls.remove(temp_.c_str());
    temp_.clear();
  }
  state_ = State::kFailed;
}

void OutputFile::Write(std::span<const std::uint8_t> bytes) {
  if (state_ == State::kWriting && !WriteAll(fd_, bytes.data(), bytes.size())) Discard();
}

bool OutputFile::Finish() {
  if (state_ != State::kWriting) return state_ == State::kFinished;
  const bool closed = SyncAndClose(fd_);
  fd_ = -1;
  if (!closed) {
    Discard();
    return false;
  }
  state_ = State::kFinished;
  return true;
}

bool OutputFile::Commit() {
  OutputFile* const self[] = {this};
  return !CommitTogether(self).has_value();
}

std::optional<std::size_t> CommitTogether(std::span<OutputFile* const> files) {
  // What was done for each file, to be undone in reverse order on failure.
  struct Step {
    std::string old;  // where its existing target was set aside, if it existed
    bool aside = false;
    bool in = false;
  };
  std::vector<Step> steps(files.size());

  const auto undo = [&](std::size_t failed) {
    for (std::size_t i = files.size(); i-- > 0;) {
      OutputFile& file = *files[i];
      Step& step = steps[i];
      if (step.aside) {
        // Back over the new file, if that is in already. Should even this
        // fail, the old file stays under its ".old" name rather than be lost.
        g_calls.rename(step.old.c_str(), file.target_.c_str());
      } else {
        if (step.in) g_calls.remove(file.target_.c_str());        // there was no target before
        if (!step.old.empty()) g_calls.remove(step.old.c_str());  // the reserved name
      }
      if (step.in) file.temp_.clear();  // the new file has gone with the target
      file.Discard();
    }
    return failed;
  };

  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files[i]->state_ != OutputFile::State::kFinished) return undo(i);
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    OutputFile& file = *files[i];
    Step& step = steps[i];
    if (EntryExists(file.target_)) {
      // Reserve a name, then move the old file onto it: a rename, which in a
      // sticky folder the owner of the file may undo, where a hard link
      // might not be removable again.
      const std::size_t start = LastComponentStart(file.target_);
      const int fd = CreateTemp(
          file.target_.substr(0, start) + "." + file.target_.substr(start) + std::string(kOldMark),
          step.old);
      if (fd < 0) return undo(i);
      g_calls.close(fd);
      if (g_calls.rename(file.target_.c_str(), step.old.c_str()) != 0) return undo(i);
      step.aside = true;
    }
    if (g_calls.rename(file.temp_.c_str(), file.target_.c_str()) != 0) return undo(i);
    step.in = true;
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!steps[i].old.empty()) g_calls.remove(steps[i].old.c_str());
    files[i]->temp_.clear();
    files[i]->state_ = OutputFile::State::kCommitted;
  }
  return std::nullopt;
}

}  // namespace evk
