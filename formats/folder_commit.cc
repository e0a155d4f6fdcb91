// Committing several files together, the folder's lock, and putting right
// what a killed run left: the parts of the file layer that work on a folder
// rather than on one file.
//
// What a killed commit left is judged by bytes alone, never by sizes and
// times of last writing (FAT keeps times to 2 seconds, other file systems
// to whole seconds, and a file edited in place may keep its time): the
// record holds a digest (CRC-32C and size) of each new file and of each old
// one, and a target holds its new file only when its bytes are the new
// file's, a copy is the old file only when its bytes are the old file's.
// Only this user's own regular files (and, for a target that was a symbolic
// link, this user's own links) are ever taken as evidence, renamed or
// removed; and nothing is removed whose bytes are not, or were not meant by
// the commit to be, elsewhere: a copy goes only when its target holds the
// old file again, or when the commit is complete.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/crc32c.h"
#include "formats/dos_file.h"
#include "formats/dos_file_platform.h"
#include "formats/dos_file_steps.h"

namespace evk {
namespace {

using file_steps::Calls;
using file_steps::kCommitMark;
using file_steps::kNewMark;
using file_steps::kOldMark;
using file_steps::kRandomLength;
using file_steps::RemoveIfThere;

// ---------------------------------------------------------------- bytes

// One buffer for copying and digesting files: zero at start, never cleared
// (only the bytes read are looked at).
std::span<std::uint8_t> Buffer() {
  static std::array<std::uint8_t, std::size_t{1} << 13> buffer;
  return buffer;
}

// What tells one file's bytes from another's.
struct Digest {
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  friend bool operator==(const Digest&, const Digest&) = default;
};

void Add(Digest& digest, std::span<const std::uint8_t> bytes) {
  digest.crc = Crc32c(digest.crc, bytes);
  digest.size += bytes.size();
}

Digest DigestOfText(std::string_view text) {
  Digest digest;
  Add(digest, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  return digest;
}

// The digest of the bytes of `path` as they are read; nothing when it
// cannot be read to its end.
std::optional<Digest> DigestOfFile(const std::string& path) {
  const int fd = Calls().open_read(path.c_str());
  if (fd < 0) return std::nullopt;
  Digest digest;
  bool whole = true;
  const std::span<std::uint8_t> buffer = Buffer();
  for (;;) {
    const long got = Calls().read(fd, buffer.data(), buffer.size());
    if (got <= 0) {
      whole = got == 0;
      break;
    }
    Add(digest, buffer.first(static_cast<std::size_t>(got)));
  }
  const bool closed = Calls().close(fd) == 0;
  if (!whole || !closed) return std::nullopt;
  return digest;
}

// Reads until `dest` is full or the file ends: how many bytes came, or -1.
long ReadFull(int fd, std::span<std::uint8_t> dest) {
  std::size_t total = 0;
  while (total < dest.size()) {
    const long got = Calls().read(fd, dest.data() + total, dest.size() - total);
    if (got < 0) return -1;
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
  }
  return static_cast<long>(total);
}

// What `path` itself is; nothing, with errno set, when it cannot be looked at.
std::optional<EntryInfo> LookHere(const std::string& path) {
  EntryInfo info;
  if (Calls().look_here(path.c_str(), &info) != 0) return std::nullopt;
  return info;
}

bool IsOwnRegularFile(const EntryInfo& info) {
  return info.owned && !info.link && info.kind == EntryKind::kRegular;
}

bool IsOwnLink(const EntryInfo& info) { return info.owned && info.link; }

// ---------------------------------------------------------------- the record

// A commit record, a small text file:
//
//   evk commit record 2
//   TARGET <tab> NEW <tab> SIZE <tab> CRC <tab> OLD <tab> OLD-SIZE <tab> OLD-CRC   one line a file
//   check CRC
//   end
//
// TARGET and NEW are names in the record's folder (NEW is
// ".TARGET.new.XXXXXX"); SIZE and CRC are the new file's size and CRC-32C
// (eight hexadecimal digits). OLD is what the target was before: "none";
// "file", a regular file, whose copy is ".TARGET.old." + the record's own
// six letters, OLD-SIZE and OLD-CRC its bytes'; or "link", a symbolic link,
// whose copy is a link of the same name with the same text, OLD-SIZE and
// OLD-CRC its text's. The check line holds the CRC-32C of all the text
// before it, so that a record damaged in any byte does not hold up. Records
// of an older build begin "evk commit record 1" and judged targets by their
// times: they are not acted on.
constexpr std::string_view kRecordHeader = "evk commit record 2\n";
constexpr std::string_view kOlderHeader = "evk commit record 1\n";
constexpr std::string_view kCheckMark = "check ";
constexpr std::string_view kRecordEnd = "end\n";
constexpr std::string_view kRecordTail = "\nend\n";  // the check line's end, and the end
constexpr std::size_t kMaxRecordSize = 4096;         // a handful of lines

enum class OldKind { kNone, kFile, kLink };

constexpr std::array<std::string_view, 3> kOldKindNames = {"none", "file", "link"};

struct CommitEntry {
  std::string target;
  std::string temp;
  Digest fresh;  // the new file's
  OldKind old = OldKind::kNone;
  Digest previous;  // the old file's bytes, or the old link's text
};

struct CommitRecord {
  std::string folder;  // a prefix of names, as for FolderRun
  std::string name;    // its own name in the folder
  std::string tag;     // its six letters, which the copies share
  std::vector<CommitEntry> entries;
};

std::string LastComponent(const std::string& name) {
  return name.substr(platform::LastComponentStart(name));
}

std::string Folder(const std::string& name) {
  return name.substr(0, platform::LastComponentStart(name));
}

// A folder's prefix of names as a name the system takes: "" is ".".
const char* FolderName(const std::string& folder) { return folder.empty() ? "." : folder.c_str(); }

std::string CopyName(const std::string& target, std::string_view tag) {
  return "." + target + std::string(kOldMark) + std::string(tag);
}

std::string CopyPath(const CommitRecord& record, const CommitEntry& entry) {
  return record.folder + CopyName(entry.target, record.tag);
}

void AppendDecimal(std::string& text, std::uint64_t value) {
  std::array<char, 20> digits{};
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) text.push_back(digits[--count]);
}

void AppendHex(std::string& text, std::uint32_t value) {
  for (int shift = 28; shift >= 0; shift -= 4) {
    text.push_back("0123456789abcdef"[(value >> shift) & 0xFu]);
  }
}

void AppendDigest(std::string& text, const Digest& digest) {
  AppendDecimal(text, digest.size);
  text.push_back('\t');
  AppendHex(text, digest.crc);
}

std::string RecordText(const CommitRecord& record) {
  std::string text(kRecordHeader);
  for (const CommitEntry& entry : record.entries) {
    text.append(entry.target);
    text.push_back('\t');
    text.append(entry.temp);
    text.push_back('\t');
    AppendDigest(text, entry.fresh);
    text.push_back('\t');
    text.append(kOldKindNames[static_cast<std::size_t>(entry.old)]);
    text.push_back('\t');
    AppendDigest(text, entry.previous);
    text.push_back('\n');
  }
  const std::uint32_t crc = DigestOfText(text).crc;
  text.append(kCheckMark);
  AppendHex(text, crc);
  text.push_back('\n');
  text.append(kRecordEnd);
  return text;
}

// Splits a leftover's name ".TARGET" + mark + six letters or digits; nothing
// when it is no such name or TARGET is not one of `ours`.
struct LeftoverName {
  std::string target;
  std::string_view mark;
  std::string tag;
};

std::optional<LeftoverName> SplitLeftoverName(std::string_view name,
                                              bool (*ours)(std::string_view)) {
  if (name.size() < 1 + kRandomLength || name.front() != '.') return std::nullopt;
  const std::string_view tag = name.substr(name.size() - kRandomLength);
  if (!file_steps::IsRandomPart(tag)) return std::nullopt;
  const std::string_view rest = name.substr(1, name.size() - 1 - kRandomLength);
  for (const std::string_view mark : {kNewMark, kOldMark, kCommitMark}) {
    if (rest.size() <= mark.size() || !rest.ends_with(mark)) continue;
    const std::string_view target = rest.substr(0, rest.size() - mark.size());
    if (ours == nullptr || !ours(target)) return std::nullopt;
    return LeftoverName{std::string(target), mark, std::string(tag)};
  }
  return std::nullopt;
}

// Whether a name may be a leftover of any target: the first look at a folder.
bool MayBeLeftover(std::string_view name) {
  return SplitLeftoverName(name, [](std::string_view) { return true; }).has_value();
}

std::optional<std::uint64_t> ParseDecimal(std::string_view text) {
  if (text.empty() || text.size() > 19 || (text.size() > 1 && text.front() == '0')) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

std::optional<std::uint32_t> ParseHex(std::string_view text) {
  if (text.size() != 8) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    const std::size_t digit = std::string_view("0123456789abcdef").find(c);
    if (digit == std::string_view::npos) return std::nullopt;
    value = (value << 4) | static_cast<std::uint32_t>(digit);
  }
  return value;
}

std::optional<Digest> ParseDigest(std::string_view size, std::string_view crc) {
  const std::optional<std::uint64_t> parsed_size = ParseDecimal(size);
  const std::optional<std::uint32_t> parsed_crc = ParseHex(crc);
  if (!parsed_size || !parsed_crc) return std::nullopt;
  return Digest{*parsed_size, *parsed_crc};
}

std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  for (std::size_t tab; (tab = line.find('\t')) != std::string_view::npos;) {
    fields.push_back(line.substr(0, tab));
    line.remove_prefix(tab + 1);
  }
  fields.push_back(line);
  return fields;
}

enum class RecordRead {
  kRead,     // whole, undamaged and of these files
  kPartial,  // cut short: its writing did not end
  kOlder,    // whole, of an older build
  kUnknown,  // not readable, damaged, or naming what is no file of these
};

bool StartsLikeARecord(std::string_view text) {
  for (const std::string_view header : {kRecordHeader, kOlderHeader}) {
    if (text.size() < header.size() ? header.starts_with(text) : text.starts_with(header)) {
      return true;
    }
  }
  return false;
}

// Reads the record `record.name` in `record.folder` into `record.entries`.
// Every name in it must be one of `ours` with its own new file's name, each
// target named once, so that no record can make a run touch anything else.
RecordRead ReadRecord(CommitRecord& record, bool (*ours)(std::string_view)) {
  const std::span<std::uint8_t> bytes = Buffer().first(kMaxRecordSize + 1);
  long size = -1;
  {
    const int fd = Calls().open_read((record.folder + record.name).c_str());
    if (fd < 0) return RecordRead::kUnknown;
    size = ReadFull(fd, bytes);
    if (Calls().close(fd) != 0) size = -1;
  }
  if (size < 0 || static_cast<std::size_t>(size) > kMaxRecordSize) return RecordRead::kUnknown;
  std::string_view text(reinterpret_cast<const char*>(bytes.data()),
                        static_cast<std::size_t>(size));
  if (!text.ends_with(kRecordTail)) {
    // Cut short while it was written; what is there must be the start of a
    // record all the same.
    return StartsLikeARecord(text) ? RecordRead::kPartial : RecordRead::kUnknown;
  }
  if (text.starts_with(kOlderHeader)) return RecordRead::kOlder;
  if (!text.starts_with(kRecordHeader)) return RecordRead::kUnknown;
  // The check line: the CRC of all before it.
  text.remove_suffix(kRecordEnd.size());
  const std::size_t check = text.rfind('\n', text.size() - 2);
  if (check == std::string_view::npos) return RecordRead::kUnknown;
  const std::string_view check_line = text.substr(check + 1, text.size() - check - 2);
  const std::string_view body = text.substr(0, check + 1);
  const std::optional<std::uint32_t> crc = check_line.starts_with(kCheckMark)
                                               ? ParseHex(check_line.substr(kCheckMark.size()))
                                               : std::nullopt;
  if (!crc || *crc != DigestOfText(body).crc) return RecordRead::kUnknown;
  std::string_view lines = body.substr(kRecordHeader.size());
  record.entries.clear();
  while (!lines.empty()) {
    const std::size_t end = lines.find('\n');
    const std::vector<std::string_view> fields = SplitTabs(lines.substr(0, end));
    lines.remove_prefix(end + 1);
    if (fields.size() != 7) return RecordRead::kUnknown;
    CommitEntry entry;
    entry.target = std::string(fields[0]);
    entry.temp = std::string(fields[1]);
    const std::optional<LeftoverName> temp = SplitLeftoverName(entry.temp, ours);
    if (!temp || temp->mark != kNewMark || temp->target != entry.target) {
      return RecordRead::kUnknown;
    }
    const std::optional<Digest> fresh = ParseDigest(fields[2], fields[3]);
    const auto kind = std::find(kOldKindNames.begin(), kOldKindNames.end(), fields[4]);
    const std::optional<Digest> previous = ParseDigest(fields[5], fields[6]);
    if (!fresh || kind == kOldKindNames.end() || !previous) return RecordRead::kUnknown;
    entry.fresh = *fresh;
    entry.old = static_cast<OldKind>(kind - kOldKindNames.begin());
    entry.previous = *previous;
    if (entry.old == OldKind::kNone && entry.previous != Digest{}) return RecordRead::kUnknown;
    for (const CommitEntry& other : record.entries) {
      if (other.target == entry.target) return RecordRead::kUnknown;
    }
    record.entries.push_back(std::move(entry));
  }
  return record.entries.empty() ? RecordRead::kUnknown : RecordRead::kRead;
}

// ---------------------------------------------------------------- evidence

// Whether `path` holds the old file that `entry` names: this user's own
// regular file with its bytes, or, for a link, this user's own link with
// its text.
bool HoldsOld(const std::string& path, const CommitEntry& entry) {
  const std::optional<EntryInfo> info = LookHere(path);
  if (!info) return false;
  switch (entry.old) {
    case OldKind::kNone:
      return false;
    case OldKind::kFile: {
      if (!IsOwnRegularFile(*info) || info->size != entry.previous.size) return false;
      return DigestOfFile(path) == entry.previous;
    }
    case OldKind::kLink: {
      std::string text;
      return IsOwnLink(*info) && Calls().read_link(path.c_str(), &text) == 0 &&
             DigestOfText(text) == entry.previous;
    }
  }
  return false;
}

// What a record's target holds now.
struct TargetNow {
  bool fresh = false;  // its new file: this user's own regular file of the new file's bytes
  bool old = false;    // what it was: its old file (or link), or nothing where it had none
  bool looked = true;  // false when it could not be looked at
};

TargetNow JudgeTarget(const CommitRecord& record, const CommitEntry& entry) {
  TargetNow now;
  const std::string path = record.folder + entry.target;
  const std::optional<EntryInfo> info = LookHere(path);
  if (!info) {
    now.looked = errno == ENOENT;
    now.old = now.looked && entry.old == OldKind::kNone;
    return now;
  }
  if (IsOwnRegularFile(*info) &&
      (info->size == entry.fresh.size ||
       (entry.old == OldKind::kFile && info->size == entry.previous.size))) {
    const std::optional<Digest> digest = DigestOfFile(path);
    // A target that cannot be read is no evidence either way.
    now.looked = digest.has_value();
    now.fresh = digest == entry.fresh;
    now.old = entry.old == OldKind::kFile && digest == entry.previous;
  } else if (entry.old == OldKind::kLink) {
    now.old = HoldsOld(path, entry);
  }
  return now;
}

// What is done with each file of a record.
struct EntryPlan {
  bool restore = false;        // its copy renamed back over its target
  bool remove_target = false;  // its new file removed, where it had no old one
  bool remove_copy = false;  // its copy removed: the target holds those bytes, or the commit is in
  bool copy_kept = false;    // its copy is there and stays
};

enum class Verdict {
  kComplete,  // every target holds its new file, or the commit had reached its end
  kUndo,      // the targets that got their new files get their old ones back
  kRefuse,    // the evidence does not allow either: nothing is done
};

struct RecordPlan {
  CommitRecord record;
  Verdict verdict = Verdict::kRefuse;
  std::vector<EntryPlan> entries;
};

// Judges a whole record by what its targets and copies hold.
//
// Every target holds its new file: the commit is completed (its copies go).
// Some target holds its new file while its copy is gone: the copies are
// removed only after every rename, so the commit had reached its end and is
// completed too, leaving any target changed since as it is. Otherwise the
// commit is undone: a target that holds its new file gets its copy back
// (or, where it had no old file, goes again), which needs a copy that holds
// the old file; a target that holds its old file keeps it and its copy
// goes; a target that holds neither was changed by the user after the kill
// (edited, removed, replaced by a link) and is kept, and so is its copy,
// the only remaining bytes of the old file. A target that holds its new
// file with no copy of its old one to put back, in a commit that cannot be
// complete (another target holds its old file), is what no run left: the
// record is refused and nothing is done.
void Judge(RecordPlan& plan, const std::vector<std::string>& copies_found) {
  const CommitRecord& record = plan.record;
  const std::size_t count = record.entries.size();
  std::vector<TargetNow> now(count);
  std::vector<bool> copy_there(count, false);
  std::vector<bool> copy_good(count, false);
  bool all_fresh = true;
  bool any_old = false;
  bool ended = false;  // some target holds its new file and its copy is gone
  for (std::size_t i = 0; i < count; ++i) {
    const CommitEntry& entry = record.entries[i];
    now[i] = JudgeTarget(record, entry);
    if (!now[i].looked) {
      plan.verdict = Verdict::kRefuse;
      return;
    }
    if (entry.old != OldKind::kNone) {
      const std::string copy = CopyName(entry.target, record.tag);
      copy_there[i] =
          std::find(copies_found.begin(), copies_found.end(), copy) != copies_found.end();
      copy_good[i] = copy_there[i] && HoldsOld(record.folder + copy, entry);
    }
    all_fresh = all_fresh && now[i].fresh;
    any_old = any_old || (now[i].old && !now[i].fresh);
    ended = ended || (now[i].fresh && !now[i].old && entry.old != OldKind::kNone && !copy_there[i]);
  }
  plan.entries.assign(count, EntryPlan{});
  if (all_fresh || (ended && !any_old)) {
    plan.verdict = Verdict::kComplete;
    for (std::size_t i = 0; i < count; ++i) {
      plan.entries[i].remove_copy = copy_good[i] && now[i].fresh;
      plan.entries[i].copy_kept = copy_there[i] && !plan.entries[i].remove_copy;
    }
    return;
  }
  plan.verdict = Verdict::kUndo;
  for (std::size_t i = 0; i < count; ++i) {
    const CommitEntry& entry = record.entries[i];
    EntryPlan& step = plan.entries[i];
    if (now[i].fresh && !now[i].old) {
      if (entry.old == OldKind::kNone) {
        step.remove_target = true;
      } else if (copy_good[i]) {
        step.restore = true;
      } else {
        plan.verdict = Verdict::kRefuse;
        return;
      }
    } else if (now[i].old) {
      step.remove_copy = copy_good[i];
      step.copy_kept = copy_there[i] && !copy_good[i];
    } else {
      step.copy_kept = copy_there[i];
    }
  }
}

// Removes `path` when it is this user's own regular file (or link); true
// when no such file of this user's is left there (another user's file, or
// anything else, is left as it is).
bool RemoveOwn(const std::string& path) {
  const std::optional<EntryInfo> info = LookHere(path);
  if (!info) return errno == ENOENT;
  if (!IsOwnRegularFile(*info) && !IsOwnLink(*info)) return true;
  return RemoveIfThere(path);
}

// Carries out a plan: first what puts targets back, then the removals, the
// record last, once all of that is done. True when every target that was
// to be put back is back; what could not be removed stays for the next run.
bool Carry(const RecordPlan& plan) {
  const CommitRecord& record = plan.record;
  bool restored = true;
  bool clean = true;
  for (std::size_t i = record.entries.size(); i-- > 0;) {
    const CommitEntry& entry = record.entries[i];
    const EntryPlan& step = plan.entries[i];
    const std::string target = record.folder + entry.target;
    // Should even this fail, the copy stays, and so does the record, for the
    // next run to try again.
    if (step.restore && Calls().rename(CopyPath(record, entry).c_str(), target.c_str()) != 0) {
      restored = false;
    }
    if (step.remove_target && !RemoveIfThere(target)) restored = false;
  }
  for (std::size_t i = 0; i < record.entries.size(); ++i) {
    const CommitEntry& entry = record.entries[i];
    clean = RemoveOwn(record.folder + entry.temp) && clean;
    if (plan.entries[i].remove_copy) clean = RemoveIfThere(CopyPath(record, entry)) && clean;
  }
  if (restored && clean) RemoveIfThere(record.folder + record.name);
  return restored;
}

// Whether the copy `copy` holds nothing that `target` does not: both this
// user's own regular files, the copy's bytes all at the start of the
// target's (a copy cut short by a kill is such a start); or both this
// user's own links with the same text.
bool TargetHoldsCopy(const std::string& copy, const std::string& target) {
  const std::optional<EntryInfo> copy_info = LookHere(copy);
  const std::optional<EntryInfo> target_info = LookHere(target);
  if (!copy_info || !target_info) return false;
  if (IsOwnLink(*copy_info) && IsOwnLink(*target_info)) {
    std::string copy_text;
    std::string target_text;
    return Calls().read_link(copy.c_str(), &copy_text) == 0 &&
           Calls().read_link(target.c_str(), &target_text) == 0 && copy_text == target_text;
  }
  if (!IsOwnRegularFile(*copy_info) || !IsOwnRegularFile(*target_info) ||
      copy_info->size > target_info->size) {
    return false;
  }
  const int copy_fd = Calls().open_read(copy.c_str());
  if (copy_fd < 0) return false;
  const int target_fd = Calls().open_read(target.c_str());
  bool same = target_fd >= 0;
  const std::span<std::uint8_t> halves = Buffer();
  const std::span<std::uint8_t> from_copy = halves.first(halves.size() / 2);
  const std::span<std::uint8_t> from_target = halves.subspan(halves.size() / 2);
  while (same) {
    const long got = ReadFull(copy_fd, from_copy);
    if (got <= 0) {
      same = got == 0;
      break;
    }
    const std::size_t length = static_cast<std::size_t>(got);
    same = ReadFull(target_fd, from_target.first(length)) == got &&
           std::memcmp(from_copy.data(), from_target.data(), length) == 0;
  }
  if (target_fd >= 0) Calls().close(target_fd);
  Calls().close(copy_fd);
  return same;
}

// Writes and syncs the record, whose file `fd` is made already, and makes
// sure that its name and the copies' are on the disk before any target is
// touched. The file is closed either way.
bool WriteRecord(int fd, const CommitRecord& record) {
  const std::string text = RecordText(record);
  const bool written =
      file_steps::WriteAll(fd, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  return file_steps::SyncAndClose(fd) && written &&
         Calls().sync_folder(FolderName(record.folder)) == 0;
}

// ---------------------------------------------------------------- commit

// Copies the existing regular file `target` to the new file `copy`, which
// gets the target's permission bits and owner (`info`), synced; the digest
// of the bytes copied, or nothing. `made` tells whether `copy` was made
// (and so is this run's to remove), whatever came of the copying.
std::optional<Digest> CopyFile(const std::string& target, const platform::Target& info,
                               const std::string& copy, bool& made) {
  const int out = Calls().create_new(copy.c_str());
  if (out < 0) return std::nullopt;
  made = true;
  bool copied = !info.has_mode || platform::TakeOverTarget(out, info);
  const int in = Calls().open_read(target.c_str());
  copied = copied && in >= 0;
  Digest digest;
  const std::span<std::uint8_t> buffer = Buffer();
  while (copied) {
    const long got = Calls().read(in, buffer.data(), buffer.size());
    if (got <= 0) {
      copied = got == 0;
      break;
    }
    const std::span<const std::uint8_t> bytes = buffer.first(static_cast<std::size_t>(got));
    Add(digest, bytes);
    copied = file_steps::WriteAll(out, bytes.data(), bytes.size());
  }
  if (in >= 0) Calls().close(in);
  if (!file_steps::SyncAndClose(out) || !copied) return std::nullopt;
  return digest;
}

// The copy of the symbolic link `target`: a link of the same text.
std::optional<Digest> CopyLink(const std::string& target, const std::string& copy, bool& made) {
  std::string text;
  if (Calls().read_link(target.c_str(), &text) != 0 ||
      Calls().make_link(text.c_str(), copy.c_str()) != 0) {
    return std::nullopt;
  }
  made = true;
  return DigestOfText(text);
}

}  // namespace

std::optional<std::size_t> CommitTogether(std::span<OutputFile* const> files) {
  const auto fail = [&](std::size_t index) {
    if (files[index]->error_ == 0) files[index]->error_ = errno != 0 ? errno : EIO;
    for (OutputFile* file : files) file->Discard();
    return index;
  };
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files[i]->state_ != OutputFile::State::kFinished) return fail(i);
  }
  const auto committed = [&]() -> std::optional<std::size_t> {
    for (OutputFile* file : files) {
      file->temp_.clear();
      file->state_ = OutputFile::State::kCommitted;
    }
    return std::nullopt;
  };
  // A device or FIFO has had its bytes already; the others replace their
  // targets.
  std::vector<std::size_t> staged;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!files[i]->direct_) staged.push_back(i);
  }
  if (staged.size() <= 1) {
    // One rename over the target: it holds the old or the new file at every
    // moment, and a failed rename leaves it as it was.
    for (const std::size_t i : staged) {
      if (Calls().rename(files[i]->temp_.c_str(), files[i]->target_.c_str()) != 0) return fail(i);
    }
    return committed();
  }

  CommitRecord record;
  record.folder = Folder(files[staged.front()]->target_);
  for (const std::size_t i : staged) {
    const OutputFile& file = *files[i];
    if (Folder(file.target_) != record.folder) return fail(i);
    CommitEntry entry;
    entry.target = LastComponent(file.target_);
    entry.temp = LastComponent(file.temp_);
    const std::optional<Digest> fresh = DigestOfFile(file.temp_);
    if (!fresh) return fail(i);
    entry.fresh = *fresh;
    if (const std::optional<EntryInfo> info = LookHere(file.target_)) {
      if (info->link) {
        entry.old = OldKind::kLink;
      } else if (info->kind == EntryKind::kRegular) {
        entry.old = OldKind::kFile;
      } else {
        errno = info->kind == EntryKind::kFolder ? EISDIR : ENOTSUP;
        return fail(i);
      }
    } else if (errno != ENOENT) {
      return fail(i);
    }
    record.entries.push_back(std::move(entry));
  }
  // The record's file first, whose six letters name the copies; its text
  // once the copies are made and their digests known. Until it is whole no
  // target is touched, so that a record cut short means that every target
  // still holds its old file.
  std::string record_path;
  const int record_fd = file_steps::CreateTemp(
      record.folder + "." + record.entries.front().target + std::string(kCommitMark), record_path);
  if (record_fd < 0) return fail(staged.front());
  record.name = LastComponent(record_path);
  record.tag = record.name.substr(record.name.size() - kRandomLength);
  // Only what this run made is removed again: a name of a copy taken
  // already is someone else's file.
  std::vector<bool> made(record.entries.size(), false);
  const auto abandon = [&](std::size_t index, bool record_open) {
    const int error = errno;  // the failed step's, not the clearing up's
    if (record_open) Calls().close(record_fd);
    for (std::size_t k = 0; k < record.entries.size(); ++k) {
      if (made[k]) RemoveIfThere(CopyPath(record, record.entries[k]));
    }
    RemoveIfThere(record_path);
    errno = error;
    return fail(index);
  };
  for (std::size_t k = 0; k < record.entries.size(); ++k) {
    CommitEntry& entry = record.entries[k];
    const OutputFile& file = *files[staged[k]];
    bool made_copy = false;
    std::optional<Digest> previous = Digest{};
    if (entry.old == OldKind::kFile) {
      platform::Target info;
      info.has_mode = file.target_has_mode_;
      info.mode = file.target_mode_;
      info.owner = file.target_owner_;
      info.group = file.target_group_;
      previous = CopyFile(file.target_, info, CopyPath(record, entry), made_copy);
    } else if (entry.old == OldKind::kLink) {
      previous = CopyLink(file.target_, CopyPath(record, entry), made_copy);
    }
    made[k] = made_copy;
    if (!previous) return abandon(staged[k], true);
    entry.previous = *previous;
  }
  if (!WriteRecord(record_fd, record)) return abandon(staged.front(), false);

  // From here on the record puts back what is undone.
  std::vector<EntryPlan> undo(record.entries.size());
  for (std::size_t k = 0; k < record.entries.size(); ++k) {
    const OutputFile& file = *files[staged[k]];
    if (Calls().rename(file.temp_.c_str(), file.target_.c_str()) != 0) {
      const int error = errno;  // the failed step's, not the undoing's
      for (std::size_t j = 0; j < record.entries.size(); ++j) {
        const bool in = j < k;
        undo[j].restore = in && record.entries[j].old != OldKind::kNone;
        undo[j].remove_target = in && record.entries[j].old == OldKind::kNone;
        undo[j].remove_copy = !in && record.entries[j].old != OldKind::kNone;
      }
      Carry({record, Verdict::kUndo, undo});
      errno = error;
      for (OutputFile* other : files) other->temp_.clear();
      return fail(staged[k]);
    }
  }
  // The renames on the disk before the record that would undo them goes.
  Calls().sync_folder(FolderName(record.folder));
  bool clean = true;
  for (const CommitEntry& entry : record.entries) {
    if (entry.old != OldKind::kNone) clean = RemoveIfThere(CopyPath(record, entry)) && clean;
  }
  // A copy that cannot be removed keeps the record, so that the next run
  // removes both.
  if (clean) RemoveIfThere(record_path);
  return committed();
}

// ---------------------------------------------------------------- leftovers

namespace {

// What one look at a folder finds, and what is to be done with it.
struct Survey {
  std::vector<std::string> names;  // that `ours` takes, in any letter case
  std::vector<Leftover> leftovers;
  std::vector<RecordPlan> plans;       // whole records: completed or undone
  std::vector<std::string> to_remove;  // new files, records cut short, and their copies
  bool refused = false;                // a record that no run acts on: nothing is done
};

Survey SurveyFolder(const std::string& folder, bool (*ours)(std::string_view)) {
  struct Found {
    std::string name;
    LeftoverName parts;
    bool link = false;
  };
  Survey survey;
  // A leftover's name starts with a dot, a target's never does.
  std::vector<std::string> names = platform::NamesIn(folder, [ours](std::string_view name) {
    return !name.empty() && (name.front() == '.' ? MayBeLeftover(name) : ours(name));
  });
  std::sort(names.begin(), names.end());
  std::vector<Found> found;  // in name order
  for (std::string& name : names) {
    if (ours(name)) {
      survey.names.push_back(std::move(name));
      continue;
    }
    std::optional<LeftoverName> parts = SplitLeftoverName(name, ours);
    if (!parts) continue;
    const std::optional<EntryInfo> info = LookHere(folder + name);
    if (!info) continue;  // gone since the listing
    // A copy of a target that was a symbolic link is a link; anything else
    // of the programs' is a regular file. Another user's file, or one of
    // another kind, is none of this user's runs': never evidence, never
    // touched.
    const bool link_copy = parts->mark == kOldMark && IsOwnLink(*info);
    if (!IsOwnRegularFile(*info) && !link_copy) {
      survey.leftovers.push_back({name, Leftover::Kind::kForeign});
      continue;
    }
    found.push_back({std::move(name), std::move(*parts), link_copy});
  }
  std::vector<std::string> copies;  // the names of the copies found
  for (const Found& entry : found) {
    if (entry.parts.mark == kOldMark) copies.push_back(entry.name);
  }

  // What each record is, and so what becomes of the copies of its six letters.
  struct TagFate {
    std::string tag;
    std::vector<std::string> removed;  // copies that go
    std::vector<std::string> kept;     // copies that a record names but that stay
    bool held = false;                 // a record that no run acts on
  };
  std::vector<TagFate> fates;
  std::vector<std::pair<std::string, Leftover::Kind>> record_kinds;
  for (const Found& entry : found) {
    if (entry.parts.mark != kCommitMark) continue;
    const std::string& tag = entry.parts.tag;
    TagFate fate{tag, {}, {}, false};
    CommitRecord record;
    record.folder = folder;
    record.name = entry.name;
    record.tag = tag;
    Leftover::Kind kind = Leftover::Kind::kRecordUnknown;
    // Two records sharing six letters would share copies: neither is acted on.
    const bool shared = std::count_if(found.begin(), found.end(), [&](const Found& other) {
                          return other.parts.mark == kCommitMark && other.parts.tag == tag;
                        }) > 1;
    switch (shared ? RecordRead::kUnknown : ReadRecord(record, ours)) {
      case RecordRead::kRead: {
        RecordPlan plan{std::move(record), Verdict::kRefuse, {}};
        Judge(plan, copies);
        if (plan.verdict == Verdict::kRefuse) {
          kind = Leftover::Kind::kRecordStuck;
          fate.held = true;
          break;
        }
        kind = plan.verdict == Verdict::kComplete ? Leftover::Kind::kRecordDone
                                                  : Leftover::Kind::kRecordUndone;
        for (std::size_t i = 0; i < plan.entries.size(); ++i) {
          const std::string copy = CopyName(plan.record.entries[i].target, tag);
          if (plan.entries[i].restore || plan.entries[i].remove_copy) {
            fate.removed.push_back(copy);
          } else if (plan.entries[i].copy_kept) {
            fate.kept.push_back(copy);
          }
        }
        survey.plans.push_back(std::move(plan));
        break;
      }
      case RecordRead::kPartial:
        // No target was touched before the record was whole: a copy that
        // its target holds whole goes, any other stays.
        kind = Leftover::Kind::kRecordPartial;
        for (const Found& copy : found) {
          if (copy.parts.mark != kOldMark || copy.parts.tag != tag) continue;
          if (TargetHoldsCopy(folder + copy.name, folder + copy.parts.target)) {
            fate.removed.push_back(copy.name);
            survey.to_remove.push_back(folder + copy.name);
          } else {
            fate.kept.push_back(copy.name);
          }
        }
        survey.to_remove.push_back(folder + entry.name);
        break;
      case RecordRead::kOlder:
        kind = Leftover::Kind::kRecordOlder;
        fate.held = true;
        break;
      case RecordRead::kUnknown:
        fate.held = true;
        break;
    }
    if (fate.held) survey.refused = true;
    record_kinds.emplace_back(entry.name, kind);
    fates.push_back(std::move(fate));
  }
  for (const Found& entry : found) {
    Leftover::Kind kind = Leftover::Kind::kNewFile;
    if (entry.parts.mark == kCommitMark) {
      kind = std::find_if(record_kinds.begin(), record_kinds.end(), [&](const auto& record) {
               return record.first == entry.name;
             })->second;
    } else if (entry.parts.mark == kOldMark) {
      kind = Leftover::Kind::kStrayCopy;
      for (const TagFate& fate : fates) {
        if (fate.tag != entry.parts.tag) continue;
        const auto named = [&](const std::vector<std::string>& list) {
          return std::find(list.begin(), list.end(), entry.name) != list.end();
        };
        if (fate.held) {
          kind = Leftover::Kind::kHeldCopy;
        } else if (named(fate.removed)) {
          kind = Leftover::Kind::kCopy;
        } else if (named(fate.kept)) {
          kind = Leftover::Kind::kKeptCopy;
        }
      }
    } else {
      survey.to_remove.push_back(folder + entry.name);
    }
    survey.leftovers.push_back({entry.name, kind});
  }
  // A record that no run acts on keeps everything else as it is too.
  if (survey.refused) {
    for (Leftover& leftover : survey.leftovers) {
      switch (leftover.kind) {
        case Leftover::Kind::kNewFile:
          leftover.kind = Leftover::Kind::kHeldNewFile;
          break;
        case Leftover::Kind::kRecordDone:
        case Leftover::Kind::kRecordUndone:
        case Leftover::Kind::kRecordPartial:
          leftover.kind = Leftover::Kind::kHeldRecord;
          break;
        case Leftover::Kind::kCopy:
        case Leftover::Kind::kKeptCopy:
          leftover.kind = Leftover::Kind::kHeldCopy;
          break;
        default:
          break;
      }
    }
  }
  std::sort(survey.leftovers.begin(), survey.leftovers.end(),
            [](const Leftover& a, const Leftover& b) { return a.name < b.name; });
  return survey;
}

}  // namespace

std::vector<Leftover> FindLeftovers(const std::string& folder,
                                    bool (*ours)(std::string_view name)) {
  return SurveyFolder(folder, ours).leftovers;
}

FolderRun::FolderRun(const std::string& folder, bool (*ours)(std::string_view name))
    : folder_(folder), ours_(ours) {
  token_ = Calls().lock_folder(FolderName(folder), kFolderLockWait);
  if (token_ < 0) return;
  Survey survey = SurveyFolder(folder, ours);
  names_ = std::move(survey.names);
  looked_ = true;
  // A record that no run acts on leaves everything as it is, and the run
  // writes nothing: `evkmap check` says what to do.
  if (survey.refused) return;
  bool restored = true;
  for (const RecordPlan& plan : survey.plans) restored = Carry(plan) && restored;
  // What cannot be removed (a folder that refuses removals) stays, and is
  // looked at again by the next run; it is never taken for a target.
  for (const std::string& path : survey.to_remove) RemoveIfThere(path);
  ready_ = restored;
}

std::string FolderRun::Resolve(const std::string& name) const {
  const std::size_t start = platform::LastComponentStart(name);
  if (!looked_ || name.compare(0, start, folder_) != 0 || start != folder_.size() ||
      !ours_(std::string_view(name).substr(start))) {
    return ResolveDosName(name);
  }
  if (name.size() == start || platform::ExistsExactly(name)) return name;
  return platform::MatchIgnoringCaseAmong(name, names_);
}

FolderRun::~FolderRun() {
  if (token_ >= 0) Calls().unlock_folder(token_);
}

}  // namespace evk
