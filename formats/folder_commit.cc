// Committing several files together, the folder's lock, and putting right
// what a killed run left: the parts of the file layer that work on a folder
// rather than on one file.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/dos_file.h"
#include "formats/dos_file_platform.h"
#include "formats/dos_file_steps.h"
#include "formats/text_format.h"

namespace evk {
namespace {

using file_steps::Calls;
using file_steps::kCommitMark;
using file_steps::kNewMark;
using file_steps::kOldMark;
using file_steps::kRandomLength;
using file_steps::RemoveIfThere;

// ---------------------------------------------------------------- the record

// A commit record, a small text file:
//
//   evk commit record 1
//   TARGET <tab> NEW <tab> HAD-OLD <tab> SIZE <tab> MODIFIED     one line a file
//   end
//
// TARGET and NEW are names in the record's folder (NEW is ".TARGET.new.XXXXXX"),
// HAD-OLD is 1 when the target existed (its copy is then ".TARGET.old." + the
// record's own six letters), SIZE and MODIFIED are the new file's stamp.
constexpr std::string_view kRecordHeader = "evk commit record 1\n";
constexpr std::string_view kRecordEnd = "end\n";
constexpr std::string_view kRecordTail = "\nend\n";  // the last entry's line end, and the end
constexpr std::size_t kMaxRecordSize = 4096;         // a handful of lines

struct CommitEntry {
  std::string target;
  std::string temp;
  bool had_old = false;
  platform::FileStamp stamp;  // the new file's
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

std::string CopyPath(const CommitRecord& record, const CommitEntry& entry) {
  return record.folder + "." + entry.target + std::string(kOldMark) + record.tag;
}

std::string RecordText(const CommitRecord& record) {
  std::string text(kRecordHeader);
  for (const CommitEntry& entry : record.entries) {
    for (const std::string_view field :
         {std::string_view(entry.target), std::string_view(entry.temp),
          std::string_view(entry.had_old ? "1" : "0")}) {
      text.append(field);
      text.push_back('\t');
    }
    AppendFormatted(text, "%" PRIu64 "\t%" PRId64 "\n", entry.stamp.size, entry.stamp.modified);
  }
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

bool ParseNumber(std::string_view text, std::int64_t& value) {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  if (text.empty() || text.size() > 18) return false;
  std::int64_t result = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + (c - '0');
  }
  value = negative ? -result : result;
  return true;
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
  kRead,     // whole and of these files
  kPartial,  // cut short: its writing did not end
  kUnknown,  // not readable, or naming what is no file of these
};

// Reads the record `record.name` in `record.folder` into `record.entries`.
// Every name in it must be one of `ours` with its own new file's name, so that
// no record can make a run touch anything else.
RecordRead ReadRecord(CommitRecord& record, bool (*ours)(std::string_view)) {
  std::array<std::uint8_t, kMaxRecordSize + 1> bytes{};
  std::size_t size = 0;
  {
    InputFile file(record.folder + record.name);
    if (!file.is_open()) return RecordRead::kUnknown;
    size = file.Read(bytes);
    if (!file.Close()) return RecordRead::kUnknown;
  }
  if (size > kMaxRecordSize) return RecordRead::kUnknown;
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), size);
  if (!text.ends_with(kRecordTail)) {
    // Cut short while it was written; what is there must be the start of a
    // record all the same.
    return (text.size() < kRecordHeader.size() ? kRecordHeader.starts_with(text)
                                               : text.starts_with(kRecordHeader))
               ? RecordRead::kPartial
               : RecordRead::kUnknown;
  }
  if (!text.starts_with(kRecordHeader)) return RecordRead::kUnknown;
  text.remove_prefix(kRecordHeader.size());
  text.remove_suffix(kRecordEnd.size());
  record.entries.clear();
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return RecordRead::kUnknown;
    const std::vector<std::string_view> fields = SplitTabs(text.substr(0, end));
    text.remove_prefix(end + 1);
    if (fields.size() != 5) return RecordRead::kUnknown;
    CommitEntry entry;
    entry.target = std::string(fields[0]);
    entry.temp = std::string(fields[1]);
    const std::optional<LeftoverName> temp = SplitLeftoverName(entry.temp, ours);
    if (!temp || temp->mark != kNewMark || temp->target != entry.target) {
      return RecordRead::kUnknown;
    }
    if (fields[2] != "0" && fields[2] != "1") return RecordRead::kUnknown;
    entry.had_old = fields[2] == "1";
    std::int64_t size_value = 0;
    if (!ParseNumber(fields[3], size_value) || size_value < 0 ||
        !ParseNumber(fields[4], entry.stamp.modified)) {
      return RecordRead::kUnknown;
    }
    entry.stamp.size = static_cast<std::uint64_t>(size_value);
    record.entries.push_back(std::move(entry));
  }
  return record.entries.empty() ? RecordRead::kUnknown : RecordRead::kRead;
}

// Whether each target of the record holds its new file: its new file's name
// is gone and the target has the new file's stamp.
std::vector<bool> TargetsIn(const CommitRecord& record) {
  std::vector<bool> in;
  for (const CommitEntry& entry : record.entries) {
    in.push_back(!platform::EntryExists(record.folder + entry.temp) &&
                 platform::StampOf(record.folder + entry.target) == entry.stamp);
  }
  return in;
}

// Puts each target that holds its new file (`in`) back as it was: its copy
// renamed over it, or, where there was no target, the new file removed; and
// removes the other new files and copies. The record goes last, once all of
// that is done. True when every target is back.
bool UndoCommit(const CommitRecord& record, const std::vector<bool>& in) {
  bool restored = true;
  bool clean = true;
  for (std::size_t i = record.entries.size(); i-- > 0;) {
    const CommitEntry& entry = record.entries[i];
    const std::string target = record.folder + entry.target;
    const std::string copy = CopyPath(record, entry);
    if (in[i]) {
      // Should even this fail, the copy stays, and so does the record, for
      // the next run to try again.
      if (entry.had_old ? Calls().rename(copy.c_str(), target.c_str()) != 0
                        : !RemoveIfThere(target)) {
        restored = false;
      }
    } else {
      clean = RemoveIfThere(record.folder + entry.temp) && clean;
      if (entry.had_old) clean = RemoveIfThere(copy) && clean;
    }
  }
  if (restored && clean) RemoveIfThere(record.folder + record.name);
  return restored;
}

// Ends a commit whose targets all hold their new files: the copies go, then
// the record. A copy that cannot be removed keeps the record, so that the
// next run removes both.
void EndCommit(const CommitRecord& record) {
  bool clean = true;
  for (const CommitEntry& entry : record.entries) {
    if (entry.had_old) clean = RemoveIfThere(CopyPath(record, entry)) && clean;
  }
  if (clean) RemoveIfThere(record.folder + record.name);
}

// Writes and syncs the record of a commit about to start, and makes sure its
// name is on the disk before any target is touched.
bool WriteRecord(CommitRecord& record) {
  std::string path;
  const int fd = file_steps::CreateTemp(
      record.folder + "." + record.entries.front().target + std::string(kCommitMark), path);
  if (fd < 0) return false;
  record.name = LastComponent(path);
  record.tag = record.name.substr(record.name.size() - kRandomLength);
  const std::string text = RecordText(record);
  const bool written =
      file_steps::WriteAll(fd, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  const bool synced = file_steps::SyncAndClose(fd) && written &&
                      Calls().sync_folder(FolderName(record.folder)) == 0;
  if (!synced) RemoveIfThere(path);
  return synced;
}

// ---------------------------------------------------------------- commit

// Copies the existing target `target` to `copy`, which gets the target's
// permission bits and owner (`info`), synced.
bool CopyTarget(const std::string& target, const platform::Target& info, const std::string& copy) {
  const int out = Calls().create_new(copy.c_str());
  if (out < 0) return false;
  bool copied = platform::TakeOverTarget(out, info);
  const int in = Calls().open_read(target.c_str());
  copied = copied && in >= 0;
  static std::array<std::uint8_t, std::size_t{1} << 16> buffer;  // zero at start, never cleared
  while (copied) {
    const long got = Calls().read(in, buffer.data(), buffer.size());
    if (got <= 0) {
      copied = got == 0;
      break;
    }
    copied = file_steps::WriteAll(out, buffer.data(), static_cast<std::size_t>(got));
  }
  if (in >= 0) Calls().close(in);
  return file_steps::SyncAndClose(out) && copied;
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
  if (files.size() == 1) {
    // One rename over the target: it holds the old or the new file at every
    // moment, and a failed rename leaves it as it was.
    if (Calls().rename(files[0]->temp_.c_str(), files[0]->target_.c_str()) != 0) return fail(0);
    return committed();
  }

  CommitRecord record;
  record.folder = Folder(files.front()->target_);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const OutputFile& file = *files[i];
    const std::optional<platform::FileStamp> stamp = platform::StampOf(file.temp_);
    if (Folder(file.target_) != record.folder || !stamp) return fail(i);
    record.entries.push_back({LastComponent(file.target_), LastComponent(file.temp_),
                              platform::EntryExists(file.target_), *stamp});
  }
  if (!WriteRecord(record)) return fail(0);
  // From here on the record removes what is undone, the new files among them.
  const auto undo = [&](std::size_t index, const std::vector<bool>& in) {
    const int error = errno;  // the failed step's, not the undoing's
    UndoCommit(record, in);
    errno = error;
    for (OutputFile* file : files) file->temp_.clear();
    return fail(index);
  };
  std::vector<bool> in(files.size(), false);
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!record.entries[i].had_old) continue;
    platform::Target info;
    info.exists = true;
    info.replaceable = true;
    info.mode = files[i]->target_mode_;
    info.owner = files[i]->target_owner_;
    info.group = files[i]->target_group_;
    if (!CopyTarget(files[i]->target_, info, CopyPath(record, record.entries[i]))) {
      return undo(i, in);
    }
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (Calls().rename(files[i]->temp_.c_str(), files[i]->target_.c_str()) != 0) {
      return undo(i, in);
    }
    in[i] = true;
  }
  // The renames on the disk before the record that would undo them goes.
  Calls().sync_folder(FolderName(record.folder));
  EndCommit(record);
  return committed();
}

// ---------------------------------------------------------------- leftovers

namespace {

// What one look at a folder finds, and what is to be done with it.
struct Survey {
  std::vector<std::string> names;  // that `ours` takes, in any letter case
  std::vector<Leftover> leftovers;
  std::vector<CommitRecord> to_end;                                 // every target in
  std::vector<std::pair<CommitRecord, std::vector<bool>>> to_undo;  // cut short
  std::vector<std::string> to_remove;  // new files and records cut short while written
};

Survey SurveyFolder(const std::string& folder, bool (*ours)(std::string_view)) {
  struct Found {
    std::string name;
    LeftoverName parts;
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
    } else if (std::optional<LeftoverName> parts = SplitLeftoverName(name, ours);
               parts && platform::IsOwnRegularFile(folder + name)) {
      found.push_back({std::move(name), std::move(*parts)});
    }
  }
  const auto has_mark = [&](std::string_view mark, const std::string& tag) {
    return std::any_of(found.begin(), found.end(), [&](const Found& entry) {
      return entry.parts.mark == mark && entry.parts.tag == tag;
    });
  };

  // What each record is, before the copies that go with it are told apart.
  std::vector<std::string> settled_tags;  // of records that name their copies
  std::vector<Leftover::Kind> record_kinds;
  for (const Found& entry : found) {
    if (entry.parts.mark != kCommitMark) continue;
    CommitRecord record;
    record.folder = folder;
    record.name = entry.name;
    record.tag = entry.parts.tag;
    Leftover::Kind kind = Leftover::Kind::kRecordUnknown;
    switch (ReadRecord(record, ours)) {
      case RecordRead::kRead: {
        std::vector<bool> in = TargetsIn(record);
        settled_tags.push_back(record.tag);
        if (std::all_of(in.begin(), in.end(), [](bool b) { return b; })) {
          kind = Leftover::Kind::kRecordDone;
          survey.to_end.push_back(std::move(record));
        } else {
          kind = Leftover::Kind::kRecordUndone;
          survey.to_undo.emplace_back(std::move(record), std::move(in));
        }
        break;
      }
      case RecordRead::kPartial:
        // Its copies would come only after it was whole: with any, it is
        // not what it seems, and is kept.
        if (!has_mark(kOldMark, entry.parts.tag)) {
          kind = Leftover::Kind::kRecordPartial;
          survey.to_remove.push_back(folder + entry.name);
        }
        break;
      case RecordRead::kUnknown:
        break;
    }
    record_kinds.push_back(kind);
  }
  std::size_t record = 0;
  for (const Found& entry : found) {
    Leftover::Kind kind = Leftover::Kind::kNewFile;
    if (entry.parts.mark == kCommitMark) {
      kind = record_kinds[record++];
    } else if (entry.parts.mark == kOldMark) {
      const bool settled = std::find(settled_tags.begin(), settled_tags.end(), entry.parts.tag) !=
                           settled_tags.end();
      kind = settled ? Leftover::Kind::kCopy : Leftover::Kind::kStrayCopy;
    } else {
      survey.to_remove.push_back(folder + entry.name);
    }
    survey.leftovers.push_back({entry.name, kind});
  }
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
  bool restored = true;
  for (const CommitRecord& record : survey.to_end) EndCommit(record);
  for (const auto& [record, in] : survey.to_undo) restored = UndoCommit(record, in) && restored;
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
