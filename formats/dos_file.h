#ifndef FORMATS_DOS_FILE_H_
#define FORMATS_DOS_FILE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/byte_stream.h"

namespace evk {

// The one place that touches the disk. Names are taken as DOS saw them: the
// exact name when an entry has it, else the first name in byte order in the
// same directory whose last component differs only in ASCII letter case and
// that is not a directory, so that MAP07.SET and MAPSET.TXT from a game folder
// are found. Outputs replace such a file under its own name instead of adding
// a second one beside it. An entry with the exact name wins even when it is a
// directory: it then counts as a file that cannot be opened or written.
[[nodiscard]] std::string ResolveDosName(const std::string& name);
// The same rule for a folder: only directories are candidates for a
// case-insensitive match.
[[nodiscard]] std::string ResolveDosFolderName(const std::string& name);

// What a name is, as the system finds it (following a link, but for
// look_here).
enum class EntryKind {
  kRegular,
  kFolder,
  kOther,  // a device, FIFO or socket, or for look_here a symbolic link
};
struct EntryInfo {
  EntryKind kind = EntryKind::kOther;
  std::uint64_t size = 0;  // of a regular file
  // Where the system numbers its files, what tells one file from another
  // whatever names it has; `inode` is 0 where it does not (Windows).
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  // Whether it belongs to the user who runs the program; where files have no
  // owners (Windows), every entry does.
  bool owned = false;
  // Whether the name itself is a symbolic link (look_here only).
  bool link = false;
  // When it was last written, in 100-nanosecond steps since 1970, as finely
  // as the file system keeps it (FAT: 2 seconds). The file layer itself
  // judges no file by it.
  std::int64_t modified = 0;
};

// The system calls through which the file layer reads, writes, renames and
// removes files, locks folders, and looks at, lists and makes folders for the
// programs: one seam, so that a test can make any one of them fail, stop the
// process there, or change what a look finds. Each returns -1 (with errno
// set) on failure, as the POSIX calls do. A call left empty (nullptr) in what
// ReplaceFileCalls is given is the system's.
struct FileSystemCalls {
  int (*open_read)(const char* name) = nullptr;  // a descriptor for reading a file; a folder fails
  long (*read)(int fd, void* buffer, std::size_t size) = nullptr;
  // Creates a new file for writing, failing (EEXIST) when the name exists.
  int (*create_new)(const char* name) = nullptr;
  long (*write)(int fd, const void* bytes, std::size_t size) = nullptr;
  int (*sync)(int fd) = nullptr;  // its bytes to the disk
  int (*close)(int fd) = nullptr;
  int (*rename)(const char* from, const char* to) = nullptr;  // replaces `to` if it exists
  int (*remove)(const char* name) = nullptr;
  // Takes this process's lock on a folder, waiting at most `timeout_ms` while
  // another process holds it; a token for unlock_folder. The system releases
  // the lock when the process ends, however it ends. Only a user who may
  // write in the folder can take it.
  std::intptr_t (*lock_folder)(const char* folder, unsigned timeout_ms) = nullptr;
  void (*unlock_folder)(std::intptr_t token) = nullptr;
  int (*sync_folder)(const char* folder) =
      nullptr;  // its entries (names made or moved) to the disk
  int (*look)(const char* name, EntryInfo* info) = nullptr;  // what `name` is, following a link
  // Appends the names in `folder` that `wanted` takes to `names`, in no
  // particular order; fails when the folder cannot be opened or read to its end.
  int (*list_folder)(const char* folder, bool (*wanted)(std::string_view name),
                     std::vector<std::string>* names) = nullptr;
  int (*make_folder)(const char* name) = nullptr;  // a new folder (not its parents)
  // What `name` itself is: a symbolic link is not followed.
  int (*look_here)(const char* name, EntryInfo* info) = nullptr;
  // The text of the symbolic link `name`, what it points to.
  int (*read_link)(const char* name, std::string* text) = nullptr;
  // Makes the new symbolic link `name` holding `text`, failing (EEXIST) when
  // the name exists; where the system makes none here (Windows), it fails.
  int (*make_link)(const char* text, const char* name) = nullptr;
  // A descriptor for writing into the existing device or FIFO `name`, as it
  // is: nothing is made or replaced. A FIFO without a reader fails at once
  // (ENXIO) instead of waiting for one; a regular file, a folder, a block
  // device or a socket fails.
  int (*open_write)(const char* name) = nullptr;
};

// The operating system's own calls.
[[nodiscard]] const FileSystemCalls& SystemFileCalls();
// Puts `calls` in the place of those in use and returns them. For tests only:
// the programs never call it.
FileSystemCalls ReplaceFileCalls(const FileSystemCalls& calls);

// The seam's calls for a program that looks at folders itself: false, with
// errno set, when the call failed. ListFolder gives the names only of a
// folder read to its end.
[[nodiscard]] bool LookAt(const std::string& name, EntryInfo& info);
[[nodiscard]] bool ListFolder(const std::string& folder, bool (*wanted)(std::string_view name),
                              std::vector<std::string>& names);
[[nodiscard]] bool MakeFolder(const std::string& name);

// What else differs between systems, outside the seam.
//
// Whether `c` ends the folder part of a name: '/', and on Windows also a
// backslash and the ':' of a drive.
[[nodiscard]] bool IsNameSeparator(char c);
// `name` as the path of a URI: its separators '/', and a name that starts
// with a drive ("C:\maps") taken from the root ("/C:/maps").
[[nodiscard]] std::string UriPath(std::string_view name);
// The name that the path of a file URI stands for: the path itself, but on
// Windows one that starts with a drive ("/C:/maps") without its first '/'.
[[nodiscard]] std::string NameOfUriPath(std::string_view path);
// Whether standard error is a terminal.
[[nodiscard]] bool StandardErrorIsTerminal();
// Whether standard output is a terminal that shows ANSI colour sequences:
// on Windows a console, whose handling of them this turns on (false when it
// cannot).
[[nodiscard]] bool StandardOutputTakesColour();
// The words of a command line with each that holds '*' or '?' in its last
// part replaced by the names it matches, in name order, as the shell does on
// systems where the shell does it (there, the words are given back as they
// are). A pattern that matches nothing, and every word that begins with '-',
// stays as it is; "." and ".." are never matched.
[[nodiscard]] std::vector<std::string> ExpandWildcards(std::vector<std::string> words);
// A write to a closed pipe then fails (EPIPE) and the run ends as after any
// failed write, clearing what it shows on the terminal, instead of being
// killed: where the system has SIGPIPE, it is ignored.
void KeepRunningPastClosedPipe();
// Past a file size limit, a write then fails (EFBIG) and the run ends with
// its own message and status, leaving no temporary file, instead of being
// killed in the middle of it: where the system has SIGXFSZ, it is ignored.
void KeepRunningPastFileSizeLimit();
// Moves a stream to `offset` bytes from its start, past 2 GB too (a
// temporary file of findings can grow that large). Whether it could.
[[nodiscard]] bool SeekFromStart(std::FILE* file, std::int64_t offset);

// What one run of evkin or evkout holds of the folder it writes in, from
// before it looks for any file until its commit is complete: the folder's
// lock, which makes runs into one folder follow one another (another waits
// up to kFolderLockWait for it, then gives up), and the putting right of
// what a killed run left there. A commit record shows a killed commit, and
// holds a digest of each new file's bytes and of each old file's: a target
// holds its new file only when its bytes are the new file's, a copy holds
// the old file only when its bytes are the old file's, whatever their sizes
// and times. When every target holds its new file, the commit is completed
// (the copies and the record removed); otherwise each target that holds its
// new file gets its copy back (or, where it had none, is removed), a target
// that holds neither its old nor its new file is the user's and is kept
// with its copy, and the leftovers go. A record that does not hold up (cut
// short with no target touched aside, it is damaged, of an older build, or
// what it says cannot be done) stops the run: nothing is done and the run
// is not ready. Temporary new files of these names without a record can
// only be a killed run's while the lock is held, and go too. Only the
// leftovers of files that `ours` names are looked at, only regular files
// (and copies of links) of this user, and never anything else.
class FolderRun {
 public:
  // `folder` as a prefix of names: "" for the current folder, else ending in
  // a separator.
  FolderRun(const std::string& folder, bool (*ours)(std::string_view name));
  ~FolderRun();
  FolderRun(const FolderRun&) = delete;
  FolderRun& operator=(const FolderRun&) = delete;

  // Whether the lock is held and every target a killed run replaced is back
  // as it was: the run may write. When not, it must write nothing.
  [[nodiscard]] bool ready() const { return ready_; }

  // ResolveDosName, for a name in the folder that `ours` names taking the
  // folder's names from the run's one look at it: the files of a run are
  // found without another look at a folder that may hold thousands.
  [[nodiscard]] std::string Resolve(const std::string& name) const;

 private:
  std::string folder_;
  bool (*ours_)(std::string_view name);
  std::vector<std::string> names_;  // in the folder, that `ours` takes, in any letter case
  bool looked_ = false;             // names_ are the folder's
  std::intptr_t token_ = -1;
  bool ready_ = false;
};

inline constexpr unsigned kFolderLockWait = 30'000;  // milliseconds

// All of standard input, in binary mode, appended to `bytes`; false when a
// read failed.
[[nodiscard]] bool ReadStandardInput(std::vector<std::uint8_t>& bytes);

// Standard input and output as one side of a conversation with another
// program (evkmap lsp), byte for byte. Talk puts both into binary mode and,
// where the system has SIGPIPE, lets a write to an output that the other
// side has closed fail (EPIPE) instead of ending the process.
void TalkOverStandardStreams();
// Whether standard input has bytes to read, or has ended, within
// `timeout_ms` milliseconds (0: as it stands); false when the time ran out.
[[nodiscard]] bool StandardInputReady(int timeout_ms);
// Reads at most `dest.size()` bytes of what standard input has, waiting
// until it has some: the count read, 0 at its end, -1 when the read failed.
[[nodiscard]] long ReadStandardInputSome(std::span<std::uint8_t> dest);
// Writes all of `bytes` to standard output; false when a write failed.
[[nodiscard]] bool WriteStandardOutput(std::string_view bytes);

// An input opened in binary mode. A name that cannot be opened, or that is a
// directory, gives a file that is not open.
class InputFile final : public ByteSource {
 public:
  explicit InputFile(const std::string& name);
  // The name found as the run's folder finds it (FolderRun::Resolve).
  InputFile(const std::string& name, const FolderRun& folder);
  ~InputFile() override;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  [[nodiscard]] bool is_open() const { return fd_ >= 0; }
  // Reads until `dest` is full or the input ends; 0 at the end.
  std::size_t Read(std::span<std::uint8_t> dest) override;
  // True once a read has failed (not merely ended).
  [[nodiscard]] bool failed() const { return failed_; }
  // Closes the file; false when closing (or an earlier read) failed.
  bool Close();

 private:
  void Open(const std::string& resolved);

  int fd_ = -1;
  bool failed_ = false;
};

// An output file written safely: the bytes go to a temporary file beside the
// target (".NAME.new.XXXXXX"), and only a complete, synced and cleanly closed
// file replaces the target, by one rename over it, and keeps its permission
// bits. A target this user may not write is not replaced; a symbolic link
// to a regular file or to nothing is replaced by the new file (the file it
// points to is not written). Until the commit succeeds the target is
// untouched, and a temporary file left over is removed when the object goes
// away. A target that is a character device or a FIFO (itself or where a
// link leads) is never replaced: the bytes are written into it as they come
// (a FIFO without a reader fails at once); a block device or a socket is
// refused. Temporary files of the target's pattern that a killed run left
// more than a day ago are removed on the way, unless the file is made within
// a FolderRun, which has put every leftover right already.
class OutputFile final : public ByteSink {
 public:
  explicit OutputFile(const std::string& name);
  // The target found as the run's folder finds it (FolderRun::Resolve).
  OutputFile(const std::string& name, const FolderRun& folder);
  ~OutputFile() override;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  using ByteSink::Write;
  // Writes the bytes through; a failure is remembered and reported by Finish.
  void Write(std::span<const std::uint8_t> bytes) override;
  // Syncs and closes the temporary file; false if any step failed.
  [[nodiscard]] bool Finish();
  // Lets the finished file replace the target; false if that failed.
  [[nodiscard]] bool Commit();
  // Why the first step that failed did (an errno value), or 0.
  [[nodiscard]] int error() const { return error_; }

 private:
  friend std::optional<std::size_t> CommitTogether(std::span<OutputFile* const> files);
  OutputFile(std::string resolved, bool remove_day_old);
  enum class State {
    kWriting,    // the temporary file is open and every write so far succeeded
    kFinished,   // the temporary file is complete and closed
    kCommitted,  // it has replaced the target
    kFailed,     // a step failed; nothing of this file is left
  };
  void Discard();
  void Fail();  // remembers errno as the reason, then discards

  std::string target_;
  std::string temp_;
  int fd_ = -1;
  State state_ = State::kFailed;
  int error_ = 0;
  bool direct_ = false;  // the target is a device or FIFO, written into as it is
  // The target's permission bits and owner, for a copy of it (see CommitTogether).
  bool target_has_mode_ = false;
  std::uint32_t target_mode_ = 0;
  std::uint64_t target_owner_ = 0;
  std::uint64_t target_group_ = 0;
};

// Lets finished files, all in one folder, replace their targets all together
// or not at all. One file simply replaces its target by a rename. For more,
// a commit record (".FIRST.commit.XXXXXX") is made first, then a synced copy
// of each existing target (".NAME.old.XXXXXX", the record's XXXXXX; a copy
// of a symbolic link is a link of the same text), then the record's text,
// naming every target with the digests of its new and its old bytes, is
// written and synced, and only then is each new file renamed over its
// target: no target is ever missing, each holds its old or its new bytes.
// When a rename fails, the targets already replaced get their copies back.
// Once all are in, the copies and then the record are removed. Files whose
// targets are devices or FIFOs had their bytes as they were written and take
// no part. Returns the index of the file whose step failed, or nothing when
// all are in. On failure every target is as it was, unless putting a copy
// back failed too: the record and that copy then stay, and the next run in
// the folder (FolderRun) finishes the undoing.
[[nodiscard]] std::optional<std::size_t> CommitTogether(std::span<OutputFile* const> files);

// A leftover of a killed or failed run in a folder, as FolderRun would find it.
struct Leftover {
  enum class Kind {
    kNewFile,        // a temporary new file: removed
    kRecordDone,     // a commit record whose commit was complete: completed
    kRecordUndone,   // a commit record of a commit cut short: undone
    kRecordPartial,  // a commit record cut short while it was written: removed
    kRecordUnknown,  // a commit record that cannot be read or is not of these files: stops runs
    kRecordOlder,    // a commit record of an older build: stops runs
    kRecordStuck,    // a commit record whose commit can be neither undone nor completed: stops runs
    kCopy,           // a copy of an old target, of a record above: goes with it
    kKeptCopy,       // a copy that its record names but that stays (its target was changed)
    kStrayCopy,      // an old file under ".NAME.old." of no such record: kept
    kForeign,        // named like one of these, but another user's or no regular file: kept
    // While a record stops runs, nothing is done with anything else either:
    kHeldCopy,     // a copy
    kHeldNewFile,  // a temporary new file
    kHeldRecord,   // another commit record
  };
  std::string name;  // its name in the folder
  Kind kind;
};
// Every leftover in `folder` (a prefix, as for FolderRun) of the files that
// `ours` names, in name order. Changes nothing and takes no lock.
[[nodiscard]] std::vector<Leftover> FindLeftovers(const std::string& folder,
                                                  bool (*ours)(std::string_view name));

}  // namespace evk

#endif  // FORMATS_DOS_FILE_H_
