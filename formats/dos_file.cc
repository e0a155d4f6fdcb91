#include "formats/dos_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/dos_file_platform.h"

namespace evk {

namespace platform {

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  const auto lower = [](char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace platform

namespace {

using platform::LastComponentStart;

FileSystemCalls g_calls = platform::kSystemCalls;

}  // namespace

const FileSystemCalls& SystemFileCalls() { return platform::kSystemCalls; }

FileSystemCalls ReplaceFileCalls(const FileSystemCalls& calls) {
  const FileSystemCalls previous = g_calls;
  g_calls = calls;
  return previous;
}

std::string ResolveDosName(const std::string& name) {
  if (name.empty() || platform::ExistsExactly(name)) return name;
  return platform::MatchIgnoringCase(name, false);
}

std::string ResolveDosFolderName(const std::string& name) {
  if (name.empty() || platform::ExistsExactly(name)) return name;
  return platform::MatchIgnoringCase(name, true);
}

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
      (platform::ProcessId() << 32);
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
  const auto now = std::chrono::system_clock::now();
  std::vector<std::string> doomed;
  for (const platform::FolderEntry& entry : platform::OwnFilesStartingWith(prefix, stem)) {
    const std::string_view name = entry.name;
    if (name.size() != stem.size() + kRandomLength || name.substr(0, stem.size()) != stem) continue;
    if (!IsRandomPart(name.substr(stem.size()))) continue;
    if (entry.modified + kStaleAge > now) continue;
    doomed.push_back(prefix + entry.name);
  }
  for (const std::string& path : doomed) g_calls.remove(path.c_str());
}

}  // namespace

OutputFile::OutputFile(const std::string& name) : target_(ResolveDosName(name)) {
  const platform::Target target = platform::LookAtTarget(target_);
  if (!target.replaceable) return;
  const std::size_t start = LastComponentStart(target_);
  const std::string prefix = target_.substr(0, start);
  const std::string last = target_.substr(start);
  RemoveStaleTemps(prefix, last);
  fd_ = CreateTemp(prefix + "." + last + std::string(kNewMark), temp_);
  if (fd_ < 0) return;
  state_ = State::kWriting;
  if (target.exists && !platform::TakeOverTarget(fd_, target)) Discard();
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
    if (platform::EntryExists(file.target_)) {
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
