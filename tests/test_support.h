#ifndef TESTS_TEST_SUPPORT_H_
#define TESTS_TEST_SUPPORT_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace evk::testing {

// A fresh directory under the system's temporary folder, removed with all it
// holds when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::string& path() const { return path_; }
  [[nodiscard]] std::string operator/(std::string_view name) const;

 private:
  std::string path_;
};

void WriteFile(const std::string& path, std::string_view bytes);
[[nodiscard]] std::string ReadFile(const std::string& path);

// Every entry of a directory: a file maps to its bytes, a directory to "<dir>".
using DirectoryContents = std::map<std::string, std::string>;
[[nodiscard]] DirectoryContents ReadDirectory(const std::string& dir);

// Where two byte strings first differ, for failure messages.
[[nodiscard]] std::string FirstDifference(std::string_view actual, std::string_view expected);

// Bytes from a list of byte values.
[[nodiscard]] std::string Bytes(std::initializer_list<int> values);

// The 123-byte header of a map set file of W x H hexes, its size fields
// W - 1 and H - 1: zeros but for them, or, given a map number nn, the header
// that evkout writes for map nn (the golden map set file's, with nn's
// digits).
[[nodiscard]] std::string MapSetHeader(int W, int H, std::optional<int> nn = std::nullopt);

// A map set file laid out from its parts: zero header but for the size
// fields, then the terrain block (zeros), the RC block, two zero blocks and
// the tile block, hexes row after row.
[[nodiscard]] std::string MapSetFile(int W, int H, const std::vector<std::uint16_t>& tiles,
                                     const std::vector<std::uint8_t>& rcs);

// A hex line of an EVK map file as evkin writes it, without its line end:
// the given bmp, TT1 and RC, zeros in the other columns.
[[nodiscard]] std::string Hex(int bmp, int TT1, int RC);

// The comment lines that EvkFile writes around the size and hex lines.
struct EvkComments {
  std::string head;           // the lines before the size lines, each with its CR LF
  bool column_names = false;  // ";bmp TT1 TT2 TT3  RC  PL  E2  E3" after the size lines
  bool rows = true;           // ";Row y" before each row
  bool columns = true;        // ";x=k" before every tenth hex of a row
};

// The three comment lines that evkin writes first, for map 07.
[[nodiscard]] std::string EvkinHead();

// An EVK map file with CR LF line ends: the size lines, each after its
// comment line, and the hex lines, row after row, with the comment lines
// `comments` asks for. `hexes` may hold more or fewer lines than W x H: those
// beyond W x H have no comment lines.
[[nodiscard]] std::string EvkFile(int W, int H, const std::vector<std::string>& hexes,
                                  const EvkComments& comments = {});

// Every entry of a directory and of the directories in it, "d/name" for those
// in d (a directory itself maps to "<dir>").
[[nodiscard]] DirectoryContents ReadTree(const std::string& dir);

// How often `part` stands in `text`, overlapping places counted.
[[nodiscard]] std::size_t Count(std::string_view text, std::string_view part);

// A commit record as the file layer writes it: "evk commit record 2", the
// given lines (each "TARGET\tNEW\tSIZE\tCRC\tOLD\tOLD-SIZE\tOLD-CRC", without
// its line end), then the check line, the CRC-32C of all the text before it.
[[nodiscard]] std::string CommitRecordText(const std::vector<std::string>& lines);
// A record's SIZE and CRC fields for these bytes: "12\t5a1b2c3d".
[[nodiscard]] std::string DigestFields(std::string_view bytes);

// Where a child's standard error goes.
enum class StandardError {
  kInherited,  // the test's own
  kCaptured,   // a pipe, read into RunResult::err
  kTerminal,   // a pseudo-terminal, read into RunResult::err
};

struct RunOptions {
  // RLIMIT_FSIZE for the child; 0 for none. Under wine it reaches the program
  // as long as the wine server was started beforehand, without the limit.
  std::uint64_t file_size_limit = 0;
  // When running as root, run as nobody; ignored under a runner, where a
  // file without write bits is read-only to every user.
  bool unprivileged = false;
  // The child's umask; -1 keeps this process's.
  int umask = -1;
  StandardError standard_error = StandardError::kInherited;
};

struct RunResult {
  std::string out;      // standard output, byte for byte
  std::string err;      // standard error, when captured
  int status = -1;      // exit status, or -1 when the child did not exit normally
  long max_rss_kb = 0;  // the child's peak resident memory
};

// Runs a built program in `dir` with standard input from /dev/null.
[[nodiscard]] RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                                   const std::string& dir, const RunOptions& options = {});
// The same with `input` on standard input, through a pipe closed after its
// last byte.
[[nodiscard]] RunResult RunProgramWithInput(const std::string& program,
                                            const std::vector<std::string>& args,
                                            const std::string& dir, const std::string& input,
                                            const RunOptions& options = {});

[[nodiscard]] std::string EvkinProgram();
[[nodiscard]] std::string EvkoutProgram();
[[nodiscard]] std::string EvkmapProgram();

// What the programs print, as it reaches the caller on this platform: on
// Windows each line feed of a message arrives as CR LF.
[[nodiscard]] std::string Console(std::string_view text);

// Whether the programs under test are Windows programs, run through a runner
// such as wine.
[[nodiscard]] bool WindowsPrograms();

// Whether the programs under test see file names case-insensitively anyway.
[[nodiscard]] bool NamesAreCaseInsensitive();

// Whether a child can be kept from writing a file it would otherwise write
// (root can, by running it as nobody; any other user by a read-only file).
[[nodiscard]] bool RunningAsRoot();

}  // namespace evk::testing

#endif  // TESTS_TEST_SUPPORT_H_
