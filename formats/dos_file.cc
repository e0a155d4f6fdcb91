#include "formats/dos_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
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

#ifdef _WIN32

// The name an existing entry has in its directory, which may differ from
// `last` in letter case; `last` itself when there is no such entry.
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

#else

bool Exists(const std::string& name) {
  struct stat info {};
  return lstat(name.c_str(), &info) == 0;
}

#endif

}  // namespace

std::string ResolveDosName(const std::string& name) {
  if (name.empty() || Exists(name)) return name;
  const std::size_t start = LastComponentStart(name);
  const std::string_view last = std::string_view(name).substr(start);
#ifdef _WIN32
  return name.substr(0, start) + StoredSpelling(name, last);
#else
  if (last.empty() || last == "." || last == "..") return name;
  const std::string dir = start == 0 ? std::string(".") : name.substr(0, start);

  DIR* listing = opendir(dir.c_str());
  if (listing == nullptr) return name;
  std::string best;  // a match is never empty, since `last` is not
  while (const dirent* entry = readdir(listing)) {
    const std::string_view candidate(entry->d_name);
    if (!EqualIgnoringAsciiCase(candidate, last)) continue;
    if (best.empty() || candidate < std::string_view(best)) best.assign(candidate);
  }
  closedir(listing);
  return best.empty() ? name : name.substr(0, start) + best;
#endif
}

// ---------------------------------------------------------------- input

InputFile::InputFile(const std::string& name) {
  const std::string resolved = ResolveDosName(name);
  std::FILE* file = std::fopen(resolved.c_str(), "rb");
  if (file == nullptr) return;
  struct stat info {};
  if (fstat(fileno(file), &info) != 0 || S_ISDIR(info.st_mode)) {
    std::fclose(file);
    return;
  }
  file_ = file;
}

InputFile::~InputFile() {
  if (file_ != nullptr) std::fclose(file_);
}

std::size_t InputFile::Read(std::span<std::uint8_t> dest) {
  if (file_ == nullptr || failed_) return 0;
  std::size_t total = 0;
  while (total < dest.size()) {
    const std::size_t got = std::fread(dest.data() + total, 1, dest.size() - total, file_);
    total += got;
    if (got == 0) {
      if (std::ferror(file_)) failed_ = true;
      break;
    }
  }
  return total;
}

bool InputFile::Close() {
  if (file_ == nullptr) return false;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  return closed && !failed_;
}

// ---------------------------------------------------------------- output

namespace {

#ifdef _WIN32

// A target that exists must be a file without the read-only attribute: as on
// other systems, replacing it must not get around what a direct write would meet.
bool IsWritableTarget(const std::string& name, bool& exists) {
  const DWORD attributes = GetFileAttributesA(name.c_str());
  exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (!exists) return true;
  return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0;
}

int CreateTemp(std::string& path) {
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const unsigned stamp =
        static_cast<unsigned>(GetTickCount()) ^ (GetCurrentProcessId() << 8u) ^ (attempt * 7919u);
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", stamp);
    std::string candidate = path + suffix + ".tmp";
    const int fd =
        _open(candidate.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd >= 0) {
      path = candidate;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(size, 1u << 20));
    const int written = _write(fd, data, chunk);
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool SyncAndClose(int fd) {
  const bool synced = _commit(fd) == 0;
  return (_close(fd) == 0) && synced;
}

bool ReplaceTarget(const std::string& temp, const std::string& target) {
  return MoveFileExA(temp.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

void RemoveFile(const std::string& name) { _unlink(name.c_str()); }

#else

// A target that exists must be a file this user may write: replacing it by
// renaming must not get around a permission a direct write would meet.
bool IsWritableTarget(const std::string& name, bool& exists, struct stat& info) {
  exists = stat(name.c_str(), &info) == 0;
  if (!exists) return errno == ENOENT;
  if (S_ISDIR(info.st_mode)) return false;
  return access(name.c_str(), W_OK) == 0;
}

int CreateTemp(std::string& path) {
  std::vector<char> pattern(path.begin(), path.end());
  const char kSuffix[] = "XXXXXX";
  pattern.insert(pattern.end(), kSuffix, kSuffix + sizeof kSuffix);  // with its NUL
  const int fd = mkstemp(pattern.data());
  if (fd >= 0) path.assign(pattern.data());
  return fd;
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool SyncAndClose(int fd) {
  const bool synced = fsync(fd) == 0 || errno == EINVAL;
  return (::close(fd) == 0) && synced;
}

bool ReplaceTarget(const std::string& temp, const std::string& target) {
  return std::rename(temp.c_str(), target.c_str()) == 0;
}

void RemoveFile(const std::string& name) { ::unlink(name.c_str()); }

mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666u & ~mask;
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
  temp_ = target_.substr(0, start) + "." + target_.substr(start) + ".";
  fd_ = CreateTemp(temp_);
  if (fd_ < 0) {
    temp_.clear();
    return;
  }
#ifndef _WIN32
  if (exists) {
    // Keep the owner where we may; a failure here only means the new file is ours.
    if (fchown(fd_, info.st_uid, info.st_gid) != 0) errno = 0;
  }
  const mode_t mode = exists ? (info.st_mode & 07777u) : NewFileMode();
  if (fchmod(fd_, mode) != 0) {
    Discard();
    return;
  }
#endif
  ok_ = true;
}

OutputFile::~OutputFile() { Discard(); }

void OutputFile::Discard() {
  if (fd_ >= 0) {
#ifdef _WIN32
    _close(fd_);
#else
    ::close(fd_);
#endif
    fd_ = -1;
  }
  if (!temp_.empty()) {
    RemoveFile(temp_);
    temp_.clear();
  }
  ok_ = false;
}

void OutputFile::Write(std::span<const std::uint8_t> bytes) {
  if (ok_ && !finished_ && !WriteAll(fd_, bytes.data(), bytes.size())) ok_ = false;
}

bool OutputFile::Finish() {
  if (!ok_ || finished_) return ok_ && finished_;
  const bool closed = SyncAndClose(fd_);
  fd_ = -1;
  if (!closed) {
    Discard();
    return false;
  }
  finished_ = true;
  return true;
}

bool OutputFile::Commit() {
  if (!ok_ || !finished_) return false;
  if (!ReplaceTarget(temp_, target_)) {
    Discard();
    return false;
  }
  temp_.clear();
  ok_ = false;
  return true;
}

}  // namespace evk
