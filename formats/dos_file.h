#ifndef FORMATS_DOS_FILE_H_
#define FORMATS_DOS_FILE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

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

// The system calls through which the file layer reads, writes, renames and
// removes files: one seam, so that a test can make any one of them fail. Each
// returns -1 (with errno set) on failure, as the POSIX calls do.
struct FileSystemCalls {
  int (*open_read)(const char* name);  // a descriptor for reading
  long (*read)(int fd, void* buffer, std::size_t size);
  // Creates a new file for writing, failing (EEXIST) when the name exists.
  int (*create_new)(const char* name);
  long (*write)(int fd, const void* bytes, std::size_t size);
  int (*sync)(int fd);  // its bytes to the disk
  int (*close)(int fd);
  int (*rename)(const char* from, const char* to);  // replaces `to` if it exists
  int (*remove)(const char* name);
};

// The operating system's own calls.
[[nodiscard]] const FileSystemCalls& SystemFileCalls();
// Puts `calls` in the place of those in use and returns them. For tests only:
// the programs never call it.
FileSystemCalls ReplaceFileCalls(const FileSystemCalls& calls);

// An input opened in binary mode. A name that cannot be opened, or that is a
// directory, gives a file that is not open.
class InputFile final : public ByteSource {
 public:
  explicit InputFile(const std::string& name);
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
  int fd_ = -1;
  bool failed_ = false;
};

// An output file written safely: the bytes go to a temporary file beside the
// target (".NAME.new.XXXXXX"), and only a complete, synced and cleanly closed
// file replaces the target, which keeps its permission bits. A target this
// user may not write is not replaced. Until the commit succeeds the target is
// untouched, and a temporary file left over is removed when the object goes
// away. Temporary files of this pattern for the same target that are more
// than a day old, left by a run that was killed, are removed on the way.
class OutputFile final : public ByteSink {
 public:
  explicit OutputFile(const std::string& name);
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

 private:
  friend std::optional<std::size_t> CommitTogether(std::span<OutputFile* const> files);
  enum class State {
    kWriting,    // the temporary file is open and every write so far succeeded
    kFinished,   // the temporary file is complete and closed
    kCommitted,  // it has replaced the target
    kFailed,     // a step failed; nothing of this file is left
  };
  void Discard();

  std::string target_;
  std::string temp_;
  int fd_ = -1;
  State state_ = State::kFailed;
};

// Lets finished files replace their targets all together or not at all. Each
// existing target is first renamed aside (".NAME.old.XXXXXX", in its folder)
// and its new file renamed in; when a step fails, what was done is undone in
// reverse order, and once all are in the old files are removed. Returns the
// index of the file whose step failed, or nothing when all are in. On failure
// every target is as it was and no temporary file is left, unless putting an
// old file back failed too: it then stays under its ".old" name.
[[nodiscard]] std::optional<std::size_t> CommitTogether(std::span<OutputFile* const> files);

}  // namespace evk

#endif  // FORMATS_DOS_FILE_H_
