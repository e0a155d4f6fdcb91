/*
 * Opens, reads, writes and lists files under names matched without regard to letter case, with the
 * file operations going through one replaceable table of calls. Output for an ordinary target goes
 * to a temporary file beside it: the constructor creates it, Write fills it, Finish syncs and
 * closes it, and Commit hands it on to CommitTogether. A device or FIFO is written directly
 * instead. The first error is kept, and an output destroyed before its commit removes its
 * temporary file.
 */
#include "formats/dos_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/ascii.h"
#include "formats/dos_file_platform.h"
#include "formats/dos_file_steps.h"

namespace evk {

namespace platform {

// The evk:: is needed: without it the name would find this very function, which would call itself
// without end.
bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return evk::EqualIgnoringAsciiCase(a, b);
}

}  // namespace platform

namespace {

using platform::LastComponentStart;

FileSystemCalls g_calls = platform::kSystemCalls;

}  // namespace

// Gives a reference to the live table, not a copy, so a holder sees later replacements.
const FileSystemCalls& file_steps::Calls() { return g_calls; }

const FileSystemCalls& SystemFileCalls() { return platform::kSystemCalls; }

// Entries left null in `calls` are filled with the system's, so a caller may set just `write` and
// keep everything else real. The table in force before is returned, and passing it back restores
// it.
FileSystemCalls ReplaceFileCalls(const FileSystemCalls& calls) {
  const FileSystemCalls previous = g_calls;
  g_calls = calls;
  const FileSystemCalls& system = platform::kSystemCalls;
  // Generic because the entries are pointers to functions of different types. An entry added to
  // the table needs its own line below, or a null given for it would stay null.
  const auto fill = [](auto& call, auto own) {
    if (call == nullptr) call = own;
  };
  fill(g_calls.open_read, system.open_read);
  fill(g_calls.read, system.read);
  fill(g_calls.create_new, system.create_new);
  fill(g_calls.write, system.write);
  fill(g_calls.sync, system.sync);
  fill(g_calls.close, system.close);
  fill(g_calls.rename, system.rename);
  fill(g_calls.remove, system.remove);
  fill(g_calls.lock_folder, system.lock_folder);
  fill(g_calls.unlock_folder, system.unlock_folder);
  fill(g_calls.sync_folder, system.sync_folder);
  fill(g_calls.look, system.look);
  fill(g_calls.list_folder, system.list_folder);
  fill(g_calls.make_folder, system.make_folder);
  fill(g_calls.look_here, system.look_here);
  fill(g_calls.read_link, system.read_link);
  fill(g_calls.make_link, system.make_link);
  fill(g_calls.open_write, system.open_write);
  return previous;
}

// An exact match wins over one that differs in case, so where "a.dat" and "A.DAT" both exist, each
// is reached by its own spelling.
std::string ResolveDosName(const std::string& name) {
  if (name.empty() || platform::ExistsExactly(name)) return name;
  return platform::MatchIgnoringCase(name, false);
}

std::string ResolveDosFolderName(const std::string& name) {
  if (name.empty() || platform::ExistsExactly(name)) return name;
  return platform::MatchIgnoringCase(name, true);
}

bool LookAt(const std::string& name, EntryInfo& info) {
  return g_calls.look(name.c_str(), &info) == 0;
}

bool ListFolder(const std::string& folder, bool (*wanted)(std::string_view name),
                std::vector<std::string>& names) {
  // Collected apart first, so a listing that fails midway leaves `names` as it was; on success the
  // new names follow those already there.
  std::vector<std::string> found;
  if (g_calls.list_folder(folder.c_str(), wanted, &found) != 0) return false;
  names.insert(names.end(), std::make_move_iterator(found.begin()),
               std::make_move_iterator(found.end()));
  return true;
}

bool MakeFolder(const std::string& name) { return g_calls.make_folder(name.c_str()) == 0; }

// ---------------------------------------------------------------- input

bool ReadStandardInput(std::vector<std::uint8_t>& bytes) {
  const int fd = platform::StandardInput();
  std::array<std::uint8_t, 1 << 16> chunk;  // only the bytes read are looked at
  for (;;) {
    // A pipe or terminal may give less than a full chunk, so only a count of 0 ends the input.
    // When a read fails, the bytes appended before it stay in `bytes`.
    const long got = g_calls.read(fd, chunk.data(), chunk.size());
    if (got < 0) return false;
    if (got == 0) return true;
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
  }
}

// Makes a single read and passes its count on: fewer bytes than asked for is normal, 0 is the end
// and a negative count a failure.
long ReadStandardInputSome(std::span<std::uint8_t> dest) {
  return g_calls.read(platform::StandardInput(), dest.data(), dest.size());
}

bool WriteStandardOutput(std::string_view bytes) {
  const int fd = platform::StandardOutput();
  while (!bytes.empty()) {
    const long written = g_calls.write(fd, bytes.data(), bytes.size());
    // A count of 0 is a failure too, since the loop would otherwise repeat the same write for as
    // long as nothing is taken.
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

InputFile::InputFile(const std::string& name) { Open(ResolveDosName(name)); }

InputFile::InputFile(const std::string& name, const FolderRun& folder) {
  Open(folder.Resolve(name));
}

// A failed open shows only as a negative fd_, which Read, Close and the destructor each test.
void InputFile::Open(const std::string& resolved) { fd_ = g_calls.open_read(resolved.c_str()); }

InputFile::~InputFile() {
  if (fd_ >= 0) g_calls.close(fd_);
}

// Repeats short reads until `dest` is full, so a smaller count means the end or a failure. Bytes
// read before a failure are still returned; the failure itself is remembered, makes later reads
// give 0 and turns the result of Close to false.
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
  // Cleared even when the close failed, so the destructor does not close the same number again; a
  // second Close returns false.
  fd_ = -1;
  return closed && !failed_;
}

// ---------------------------------------------------------------- output

namespace file_steps {
namespace {

constexpr std::string_view kRandomAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// The seed is taken once, at the first call. The process number goes into the upper half, so that
// two processes starting at the same clock reading still draw different names.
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

}  // namespace

bool IsRandomPart(std::string_view text) {
  return text.size() == kRandomLength && std::all_of(text.begin(), text.end(), [](char c) {
           return kRandomAlphabet.find(c) != std::string_view::npos;
         });
}

// Only a name already taken leads to another attempt; any other error returns at once with errno
// left for the caller. `path` is set only on success.
int CreateTemp(const std::string& stem, std::string& path) {
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = stem;
    std::uint64_t bits = NextRandom();
    // Writes the number in base 62, lowest digit first: 64 begins "CB", from 64 % 62 = 2 and then
    // 64 / 62 = 1, and goes on with "A" for the zeros.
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
  // The close stands first so that it runs even after a failed sync; the other order would leave
  // the descriptor open.
  return (g_calls.close(fd) == 0) && synced;
}

bool RemoveIfThere(const std::string& name) {
  return g_calls.remove(name.c_str()) == 0 || errno == ENOENT;
}

}  // namespace file_steps

namespace {

using file_steps::kNewMark;
using file_steps::kRandomLength;

// Temporary files of a killed run older than this are removed by a later one
// made outside a FolderRun.
constexpr auto kStaleAge = std::chrono::hours(24);

// Names that may be temporary files of some target: a dot first.
bool StartsWithDot(std::string_view name) { return !name.empty() && name.front() == '.'; }

// Removes ".LAST.new.XXXXXX" files in the folder `prefix` that are older than
// kStaleAge (and, where files have owners, this user's): what a killed run of
// these programs left. Anything else, a copy of an old target among them, is
// left alone.
void RemoveStaleTemps(const std::string& prefix, const std::string& last) {
  const std::string stem = "." + last + std::string(kNewMark);
  const auto now = std::chrono::system_clock::now();
  std::vector<std::string> doomed;
  for (const platform::FolderEntry& entry : platform::OwnFiles(prefix, StartsWithDot)) {
    const std::string_view name = entry.name;
    // The exact length is tested first, so what follows the stem is just the random part, and the
    // files of a target with a longer name do not match.
    if (name.size() != stem.size() + kRandomLength || name.substr(0, stem.size()) != stem) continue;
    if (!file_steps::IsRandomPart(name.substr(stem.size()))) continue;
    if (entry.modified + kStaleAge > now) continue;
    doomed.push_back(prefix + entry.name);
  }
  // Results are ignored: a leftover that cannot be removed does not stop the new output.
  for (const std::string& path : doomed) g_calls.remove(path.c_str());
}

}  // namespace

OutputFile::OutputFile(const std::string& name) : OutputFile(ResolveDosName(name), true) {}

OutputFile::OutputFile(const std::string& name, const FolderRun& folder)
    : OutputFile(folder.Resolve(name), false) {}

// Ends in one of three ways: a direct output, a refusal with error_ set, or a fresh temporary
// file. Only kWriting lets Write and Finish act, so after a refusal both leave the target alone.
OutputFile::OutputFile(std::string resolved, bool remove_day_old) : target_(std::move(resolved)) {
  // Cleared so that the fallbacks below, EIO and EACCES, are not displaced by an error left over
  // from earlier work.
  errno = 0;
  const platform::Target target = platform::LookAtTarget(target_);
  if (target.direct) {
    // A device or FIFO is written into as it is, and never replaced.
    fd_ = g_calls.open_write(target_.c_str());
    if (fd_ < 0) {
      error_ = errno != 0 ? errno : EIO;
      return;
    }
    direct_ = true;
    state_ = State::kWriting;
    return;
  }
  if (!target.replaceable) {
    // A folder of the name, a file this user may not write, what no output
    // is written into, or a name that cannot be looked at (the system's
    // reason).
    error_ = target.refusal != 0 ? target.refusal : (errno != 0 ? errno : EACCES);
    return;
  }
  target_has_mode_ = target.has_mode;
  target_mode_ = target.mode;
  target_owner_ = target.owner;
  target_group_ = target.group;
  // For "OUT/A.DAT" the prefix is "OUT/" and the last part "A.DAT". The temporary file thus lies
  // in the target's own folder, as a rename cannot cross file systems.
  const std::size_t start = LastComponentStart(target_);
  const std::string prefix = target_.substr(0, start);
  const std::string last = target_.substr(start);
  if (remove_day_old) RemoveStaleTemps(prefix, last);
  fd_ = file_steps::CreateTemp(prefix + "." + last + std::string(kNewMark), temp_);
  if (fd_ < 0) {
    error_ = errno != 0 ? errno : EIO;
    return;
  }
  // Set before the takeover, because Fail sets kFailed and a later assignment would hide that.
  state_ = State::kWriting;
  if (target.has_mode && !platform::TakeOverTarget(fd_, target)) Fail();
}

void OutputFile::Fail() {
  // errno is read before Discard, whose close and remove may change it, and an earlier error is
  // not overwritten.
  if (error_ == 0) error_ = errno != 0 ? errno : EIO;
  Discard();
}

OutputFile::~OutputFile() {
  if (state_ != State::kCommitted) Discard();
}

// Can run repeatedly, as the descriptor and the name are cleared once dealt with. The close comes
// first because some systems refuse to remove an open file. For a direct output temp_ is empty, so
// the device itself is not removed.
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

// Failure is not reported here: later writes do nothing, and the caller learns of it when Finish
// returns false.
void OutputFile::Write(std::span<const std::uint8_t> bytes) {
  if (state_ == State::kWriting && !file_steps::WriteAll(fd_, bytes.data(), bytes.size())) {
    Fail();
  }
}

bool OutputFile::Finish() {
  // A repeated call does no work and gives the first result again: true once finished, false after
  // a failure.
  if (state_ != State::kWriting) return state_ == State::kFinished;
  // A device's or FIFO's bytes are on no disk of this file system's.
  const bool closed = direct_ ? g_calls.close(fd_) == 0 : file_steps::SyncAndClose(fd_);
  // Cleared before Fail, whose Discard would otherwise close the number a second time, when it may
  // already belong to another file.
  fd_ = -1;
  if (!closed) {
    Fail();
    return false;
  }
  state_ = State::kFinished;
  return true;
}

// Commits a group of one; CommitTogether returns a value only when something failed.
bool OutputFile::Commit() {
  OutputFile* const self[] = {this};
  return !CommitTogether(self).has_value();
}

}  // namespace evk
