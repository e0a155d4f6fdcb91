#ifndef FORMATS_DATA_LINE_READER_H_
#define FORMATS_DATA_LINE_READER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "formats/byte_stream.h"

namespace evk {

// Reads the DOS text files of the system (the EVK map file and mapset.txt)
// line by line, the same way on every platform. Each call yields the next data
// line, a line whose first character is not ";":
// - at most 254 characters are stored; a longer line comes in pieces, the
//   rest being read as the next line;
// - the line feed is stored with the line when it fits;
// - a carriage return is dropped and the byte after it is stored unchanged, so
//   CR LF reads as LF and of two carriage returns only the first is dropped;
// - byte 26 (Ctrl-Z) ends the input for good;
// - a last line without a line feed is still a line.
// At the end of input there is no line (std::nullopt); an empty data line is
// then "\n", never the empty string.
class DataLineReader {
 public:
  static constexpr std::size_t kMaxStored = 254;
  static constexpr char kCommentMark = ';';
  static constexpr std::uint8_t kEndOfText = 26;

  explicit DataLineReader(ByteSource& source) : source_(source) {}

  // The returned view stays valid until the next call.
  [[nodiscard]] std::optional<std::string_view> Next();

  // Every line as stored, comment lines included, for a checker that looks at
  // the comments too; IsComment tells them apart as Next does.
  [[nodiscard]] std::optional<std::string_view> NextStored();
  [[nodiscard]] static constexpr bool IsComment(std::string_view line) {
    return !line.empty() && line[0] == kCommentMark;
  }

  // How many bytes the reader has taken from its source but not yet used:
  // with the count of bytes the source gave, where the line last yielded
  // ends in the input.
  [[nodiscard]] std::size_t unused() const { return end_ - pos_; }

 private:
  // Reads one line as stored; empty only at the end of input. The usual line
  // is a view into the buffer; the rest go byte-wise into line_.
  std::string_view ReadStoredLine();
  std::string_view ReadStoredLineByteWise();
  bool Fill();

  ByteSource& source_;
  std::array<char, kMaxStored + 1> line_;   // only what was stored is read
  std::array<std::uint8_t, 16384> buffer_;  // only what the source gave is read
  std::size_t pos_ = 0;
  std::size_t end_ = 0;

  // The bytes taken by the last long line yielded where it lies (its CR LF
  // or LF included), 0 before the first: the next line's end is looked for
  // there first.
  void RememberLongLine(std::size_t length, bool crlf) {
    if (length > kLongLine) {
      long_line_taken_ = crlf ? length + 1 : length;
      long_line_crlf_ = crlf;
    }
  }
  static constexpr std::size_t kLongLine = 17;
  std::size_t long_line_taken_ = 0;
  bool long_line_crlf_ = false;
  bool ended_ = false;
};

}  // namespace evk

#endif  // FORMATS_DATA_LINE_READER_H_
