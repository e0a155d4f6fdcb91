#ifndef FORMATS_DOS_FILE_H_
#define FORMATS_DOS_FILE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "formats/data_line_reader.h"

namespace evk {

// The one place that touches the disk. Names are taken as DOS saw them: the
// exact name when a file has it, else the first name in byte order in the same
// directory whose last component differs only in ASCII letter case, so that
// MAP07.SET and MAPSET.TXT from a game folder are found. Outputs replace such
// a file under its own name instead of adding a second one beside it.
[[nodiscard]] std::string ResolveDosName(const std::string& name);

// An input opened in binary mode. A name that cannot be opened, or that is a
// directory, gives a file that is not open.
class InputFile final : public ByteSource {
 public:
  explicit InputFile(const std::string& name);
  ~InputFile() override;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  [[nodiscard]] bool is_open() const { return file_ != nullptr; }
  // Reads until `dest` is full or the input ends; 0 at the end.
  std::size_t Read(std::span<std::uint8_t> dest) override;
  // True once a read has failed (not merely ended).
  [[nodiscard]] bool failed() const { return failed_; }
  // Closes the file; false when closing (or an earlier read) failed.
  bool Close();

 private:
  std::FILE* file_ = nullptr;
  bool failed_ = false;
};

// Where a writer puts its bytes.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void Write(std::span<const std::uint8_t> bytes) = 0;
  void Write(std::string_view text) {
    Write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
};

// An output file written safely: the bytes go to a temporary file beside the
// target, and only a complete, cleanly closed file replaces the target, which
// keeps its permission bits. A target this user may not write is not
// replaced. Until Commit succeeds the target is untouched, and a temporary file
// left over is removed when the object goes away.
class OutputFile final : public ByteSink {
 public:
  explicit OutputFile(const std::string& name);
  ~OutputFile() override;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  using ByteSink::Write;
  // Writes the bytes through; a failure is remembered and reported by Finish.
  void Write(std::span<const std::uint8_t> bytes) override;
  // Flushes and closes the temporary file; false if any step failed.
  [[nodiscard]] bool Finish();
  // Lets the finished file replace the target; false if that failed.
  [[nodiscard]] bool Commit();

 private:
  void Discard();

  std::string target_;
  std::string temp_;
  int fd_ = -1;
  bool ok_ = false;
  bool finished_ = false;
};

}  // namespace evk

#endif  // FORMATS_DOS_FILE_H_
