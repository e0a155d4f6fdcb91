// evkin end to end: the built program runs in a fresh directory, and its
// standard output, exit status and every file it leaves are checked.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/e2e_case.h"
#include "tests/test_support.h"

namespace evk::testing {
namespace {

// Spelled out again here, so that a change to the program's own text fails the tests. A bad map
// number and a map set file that cannot be opened print their message after it; later failures
// print no usage.
const std::string kUsage =
    "\nEVKIN converts PG maps to EVK map format\n"
    "using the files Mapxx.stm, and Mapxx.set as input \n"
    "generating EVK format map Mapxx.ekm as output.\n"
    "USEAGE: EVKIN nn \n"
    "  nn is the number 0-99 for the Panzer General input\n"
    "\nVersion 0.1 by Quintel 2/10/99\n";

// The worked example: map 7, 2 x 2, whose EVK map file is golden.
std::string ExampleMapSet() { return MapSetFile(2, 2, {73, 74, 11, 129}, {0, 0, 17, 255}); }

// Three header lines come first, then the counts 2, 0 and -4, each followed by that many lines to
// pass over: two for the 2, one of them blank, and none for zero or a negative count. The entries
// are numbered one above the tiles stored in the map set: 73, 74, 11 and 129 there are 74, 75, 12
// and 130 here.
const std::string kExampleConfig =
    "; terrain configuration made for the tests\r\n"
    "1\r\n2\r\n3\r\n"
    "2\r\nblock one\r\n\r\n"
    "0\r\n"
    "-4\r\n"
    "74 0 0 2 2 10 1 0 3\r\n"
    "75 0 0 2 2 10 1 0 3\r\n"
    "12 0 0 4 1 0 0 -1 0\r\n"
    ";a comment among the entries\r\n"
    "130 0 0 9 3 1 2 0 0\r\n";

// The qualified call picks the Check that takes a program path; this one fills in the built evkin.
void Check(const Case& c, const RunOptions& options = {}) {
  evk::testing::Check(EvkinProgram(), c, options);
}

// The two inputs of map 7. The tests use it for the expected entries as well, which shows that a
// run leaves its inputs unchanged.
DirectoryContents Example() {
  return {{"Map07.set", ExampleMapSet()}, {"mapset.txt", kExampleConfig}};
}

TEST(Evkin, WritesTheWorkedExample) {
  Check({"example",
         {"7"},
         Example(),
         "\nDone with map 7",
         0,
         With(Example(), "MAP07.ekm", Golden("MAP07.ekm"))});
}

// If the output were written over the old bytes without cutting the file, a longer old file would
// leave a tail of x. The extra words show that only the first argument counts.
TEST(Evkin, ReplacesAnExistingOutputWhole) {
  const std::string old(5000, 'x');
  Check({"replace",
         {"7", "ignored", "words"},
         With(Example(), "MAP07.ekm", old),
         "\nDone with map 7",
         0,
         With(Example(), "MAP07.ekm", Golden("MAP07.ekm"))});
}

TEST(Evkin, CommandLine) {
  const DirectoryContents map0 = {{"Map00.set", ExampleMapSet()}, {"mapset.txt", kExampleConfig}};
  std::string golden0 = Golden("MAP07.ekm");
  // The map file holds its own name, so map 0's file is map 7's with that name changed. Both names
  // have five characters, so nothing after it moves. Were the name not found, replace would throw.
  golden0.replace(golden0.find("MAP07"), 5, "MAP00");
  // The number is read as far as it goes: leading blanks and a sign are accepted, reading stops at
  // the first other character, and no digits at all give 0. A value too large for an int is
  // clamped to its limit, which shows in the message. Refused runs must leave the directory as it
  // was.
  const std::vector<Case> cases = {
      {"no argument", {}, Example(), kUsage, 1, Example()},
      {"letters select map 0",
       {"abc"},
       map0,
       "\nDone with map 0",
       0,
       With(map0, "MAP00.ekm", golden0)},
      {"empty argument selects map 0",
       {""},
       map0,
       "\nDone with map 0",
       0,
       With(map0, "MAP00.ekm", golden0)},
      {"digits then letters",
       {" 7x"},
       Example(),
       "\nDone with map 7",
       0,
       With(Example(), "MAP07.ekm", Golden("MAP07.ekm"))},
      {"signed",
       {"+07"},
       Example(),
       "\nDone with map 7",
       0,
       With(Example(), "MAP07.ekm", Golden("MAP07.ekm"))},
      {"minus one", {"-1"}, Example(), kUsage + "\nMap number -1 out of range.\n", 2, Example()},
      {"one hundred",
       {"100"},
       Example(),
       kUsage + "\nMap number 100 out of range.\n",
       2,
       Example()},
      {"clamped high",
       {"99999999999"},
       Example(),
       kUsage + "\nMap number 2147483647 out of range.\n",
       2,
       Example()},
      {"clamped low",
       {"-99999999999"},
       Example(),
       kUsage + "\nMap number -2147483648 out of range.\n",
       2,
       Example()},
  };
  for (const Case& c : cases) Check(c);
}

TEST(Evkin, Failures) {
  const DirectoryContents config_only = {{"mapset.txt", kExampleConfig}};
  const DirectoryContents set_only = {{"Map07.set", ExampleMapSet()}};
  // The map set file is opened before mapset.txt, so its absence is reported first. A missing
  // mapset.txt shares status 1 with a missing argument; only the empty output tells them apart. A
  // directory in a file's place counts as a file that cannot be opened.
  const std::vector<Case> cases = {
      {"no map set file",
       {"7"},
       config_only,
       kUsage + "\nCould not open PG map file Map07.set.\n",
       3,
       config_only},
      {"map set name is a directory",
       {"7"},
       With(config_only, "Map07.set", "<dir>"),
       kUsage + "\nCould not open PG map file Map07.set.\n",
       3,
       With(config_only, "Map07.set", "<dir>")},
      {"no mapset.txt", {"7"}, set_only, "", 1, set_only},
      {"mapset.txt is a directory",
       {"7"},
       With(set_only, "mapset.txt", "<dir>"),
       "",
       1,
       With(set_only, "mapset.txt", "<dir>")},
      {"output name is a directory",
       {"7"},
       With(Example(), "MAP07.ekm", "<dir>"),
       "\nCould not write output.",
       20,
       With(Example(), "MAP07.ekm", "<dir>")},
  };
  for (const Case& c : cases) Check(c);
}

TEST(Evkin, RefusesMapsLargerThanTheGrid) {
  struct Size {
    int W;
    int H;
    const char* message;
  };
  // The first two sizes each pass one limit by one while the other side fits, so both comparisons
  // are needed to refuse them. The third is the largest size the header can hold.
  for (const Size size : {Size{76, 1, "\nMap size 76 x 1 out of range (75x55)\n"},
                          Size{1, 56, "\nMap size 1 x 56 out of range (75x55)\n"},
                          Size{65536, 65536, "\nMap size 65536 x 65536 out of range (75x55)\n"}}) {
    // Only the header: the size check comes before anything else is needed.
    std::string header(123, '\0');
    // Each side is stored less one, low byte first: 76 is stored as 75, bytes 4B 00, and 65536 as
    // 65535, bytes FF FF. Adding the one back in 16 bits would turn 65536 into 0 and let the map
    // pass.
    header[101] = static_cast<char>((size.W - 1) & 0xFF);
    header[102] = static_cast<char>((size.W - 1) >> 8);
    header[103] = static_cast<char>((size.H - 1) & 0xFF);
    header[104] = static_cast<char>((size.H - 1) >> 8);
    // mapset.txt is absent: had it been opened, the run would end with status 1.
    const DirectoryContents files = {{"Map07.set", header}};
    Check({size.message, {"7"}, files, size.message, 4, files});
  }
}

TEST(Evkin, LargestMapFillsTheGrid) {
  // 75 x 55 makes 4125 hexes, index 0 to 4124. The tiles repeat after 300 and the RC bytes wrap at
  // 256, so a hex read from a wrong offset is likely to show.
  std::vector<std::uint16_t> tiles(75 * 55);
  std::vector<std::uint8_t> rcs(75 * 55);
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    tiles[i] = static_cast<std::uint16_t>(i % 300);
    rcs[i] = static_cast<std::uint8_t>(i * 7);
  }
  // Six zeros are the three header lines and three counts that skip nothing. No entries follow, so
  // every terrain value is 0.
  const DirectoryContents files = {{"Map07.set", MapSetFile(75, 55, tiles, rcs)},
                                   {"mapset.txt", "0\n0\n0\n0\n0\n0\n"}};
  // There is no golden file for this size, so the run is made by hand and only chosen parts of the
  // text are checked.
  TempDir dir;
  Populate(dir, files);
  const RunResult result = RunProgram(EvkinProgram(), {"7"}, dir.path());
  ASSERT_EQ(result.status, 0);
  const std::string text = ReadFile(dir / "MAP07.ekm");
  // The last hex of the last row: stored tile 4124 % 300 = 224, RC (4124 * 7) & 255 = 196.
  const std::string last = "225   0   0   0 196   0   0   0";
  // The last hex line is 127 characters plus CR LF, so it starts 129 bytes from the end. A shorter
  // text would make the subtraction below wrap around. The tile shows as 225 because the file
  // holds the stored number plus one.
  ASSERT_GE(text.size(), 127u + 2u);
  EXPECT_EQ(text.substr(text.size() - 129, last.size()), last);
  // Rows count from 0, so row 54 is the last of the 55.
  EXPECT_NE(text.find(";Row 54\r\n;x=0\r\n"), std::string::npos);
  EXPECT_NE(text.find(";x=70\r\n"), std::string::npos);
}

TEST(Evkin, TileNumbersOutsideTheTableGetNoTerrain) {
  // Stored 65535 becomes tile number 0 (entry 0), 255 becomes 256 (no entry),
  // 32767 becomes -32768 (no entry) and 0 becomes 1 (entry 1).
  const std::string config = "0\n0\n0\n0\n0\n0\n0 0 0 5 5 5 5 5 5\n1 0 0 6 6 6 6 6 6\n";
  // No RC bytes are given, and the RC column is expected to be 0 in each line.
  const DirectoryContents files = {{"Map03.set", MapSetFile(4, 1, {65535, 255, 32767, 0}, {})},
                                   {"mapset.txt", config}};
  TempDir dir;
  Populate(dir, files);
  ASSERT_EQ(RunProgram(EvkinProgram(), {"3"}, dir.path()).status, 0);
  const std::string text = ReadFile(dir / "MAP03.ekm");
  const std::string zeros(24 * 4, ' ');
  // The last six numbers of an entry land three before the RC value and three after it. The line
  // break in front ties each pattern to the start of a line, so that a 0 or 1 further along cannot
  // match. -32768 is wider than its column and is written whole.
  for (const char* line :
       {"\r\n  0   5   5   5   0   5   5   5  0 ", "\r\n256   0   0   0   0   0   0   0  0 ",
        "\r\n-32768   0   0   0   0   0   0   0  0 ", "\r\n  1   6   6   6   0   6   6   6  0 "}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

TEST(Evkin, ShortMapSetFileReadsAsZeros) {
  // Cut inside the tile block of a 2 x 2 map: hex 0 keeps its tile, hex 1
  // keeps half of it (the low byte), hexes 2 and 3 read tile 0 and so bmp 1;
  // every RC byte is still there.
  std::string bytes = MapSetFile(2, 2, {0x0102, 0x0304, 9, 9}, {10, 20, 30, 40});
  // What stays is 123 header bytes, 5 bytes for each of the 4 hexes, and 3 of the 8 tile bytes.
  bytes.resize(123 + 5 * 4 + 3);
  // An empty mapset.txt is no failure: it sets no entries, so the terrain values are 0.
  const DirectoryContents files = {{"Map07.set", bytes}, {"mapset.txt", ""}};
  TempDir dir;
  Populate(dir, files);
  ASSERT_EQ(RunProgram(EvkinProgram(), {"7"}, dir.path()).status, 0);
  const std::string text = ReadFile(dir / "MAP07.ekm");
  // 0x0102 is 258 and shows as 259. 0x0304 loses its high byte to the zero padding, which leaves 4
  // and shows as 5.
  for (const char* line : {"\r\n259   0   0   0  10 ", "\r\n  5   0   0   0  20 ",
                           "\r\n  1   0   0   0  30 ", "\r\n  1   0   0   0  40 "}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

TEST(Evkin, FindsInputsWhoseNamesDifferInCase) {
  // No output exists in any spelling, so the new file gets the program's own name for it,
  // MAP07.ekm.
  const DirectoryContents files = {{"MAP07.SET", ExampleMapSet()}, {"MAPSET.TXT", kExampleConfig}};
  Check({"upper case inputs",
         {"7"},
         files,
         "\nDone with map 7",
         0,
         With(files, "MAP07.ekm", Golden("MAP07.ekm"))});
  // The cases below need two names that differ only in case, which such a file system cannot hold
  // side by side.
  if (NamesAreCaseInsensitive()) return;
  // The first name in byte order wins; the exact name wins over all.
  const std::string other = MapSetFile(1, 1, {0}, {});
  // 'M' sorts before 'm', so MAP07.SET must be read. Taking the 1 x 1 map of the other file would
  // not give the golden output.
  const DirectoryContents two = {
      {"MAP07.SET", ExampleMapSet()}, {"map07.set", other}, {"mapset.txt", kExampleConfig}};
  Check({"first in byte order",
         {"7"},
         two,
         "\nDone with map 7",
         0,
         With(two, "MAP07.ekm", Golden("MAP07.ekm"))});
}

TEST(Evkin, AFolderIsNoCaseVariantOfAFile) {
  if (NamesAreCaseInsensitive()) GTEST_SKIP() << "one folder cannot hold both names on Windows";
  // Folders come first in byte order ('A' < 'a') and are passed over.
  const DirectoryContents inputs = {{"MAP07.SET", "<dir>"},
                                    {"map07.set", ExampleMapSet()},
                                    {"MAPSET.TXT", "<dir>"},
                                    {"Mapset.txt", kExampleConfig}};
  Check({"folders beside the inputs",
         {"7"},
         inputs,
         "\nDone with map 7",
         0,
         With(inputs, "MAP07.ekm", Golden("MAP07.ekm"))});
  // The folder MAP07.EKM is passed over, and the old file map07.ekm is replaced under its own
  // spelling.
  const DirectoryContents output = With(With(Example(), "MAP07.EKM", "<dir>"), "map07.ekm", "old");
  Check({"a folder beside the output",
         {"7"},
         output,
         "\nDone with map 7",
         0,
         With(output, "map07.ekm", Golden("MAP07.ekm"))});
  // A folder with the exact name is still the file that cannot be opened.
  const DirectoryContents exact = {
      {"Map07.set", "<dir>"}, {"map07.set", ExampleMapSet()}, {"mapset.txt", kExampleConfig}};
  Check({"a folder with the exact name",
         {"7"},
         exact,
         kUsage + "\nCould not open PG map file Map07.set.\n",
         3,
         exact});
  // The exact name is taken even though it is a folder, so the write fails, and the file beside it
  // must keep its old bytes.
  const DirectoryContents exact_output = With(With(Example(), "MAP07.ekm", "<dir>"), "map07.ekm", "old");
  Check({"a folder with the exact name of the output",
         {"7"},
         exact_output,
         "\nCould not write output.",
         20,
         exact_output});
}

TEST(Evkin, ReplacesAnOutputWhoseNameDiffersInCase) {
  const std::string expected = Golden("MAP07.ekm");
  const DirectoryContents files = With(Example(), "map07.EKM", "old");
  // The new map goes under the existing spelling. A second file named MAP07.ekm would be reported
  // as an unexpected entry.
  Check({"case variant of the output",
         {"7"},
         files,
         "\nDone with map 7",
         0,
         With(Example(), "map07.EKM", expected)});
}

TEST(Evkin, AFailedWriteLeavesTheOldFile) {
  const std::string old = "an older map that must survive\r\n";
  // The map file is larger than 300 bytes, so its writing fails part way. Run commits the output
  // only after Finish succeeds, so the old file must still be whole and no partial file may
  // remain.
  Check({"file size limit",
         {"7"},
         With(Example(), "MAP07.ekm", old),
         "\nCould not write output.",
         20,
         With(Example(), "MAP07.ekm", old)},
        RunOptions{.file_size_limit = 300});
  // With nothing to preserve, the failed run must leave no output at all.
  Check({"file size limit, no old file",
         {"7"},
         Example(),
         "\nCould not write output.",
         20,
         Example()},
        RunOptions{.file_size_limit = 300});
}

TEST(Evkin, DoesNotReplaceAFileItMayNotWrite) {
  const std::string old = "read only\r\n";
  TempDir dir;
  Populate(dir, With(Example(), "MAP07.ekm", old));
  // The directory itself is writable, so only the file's own rights stop it.
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  ASSERT_EQ(chmod((dir / "MAP07.ekm").c_str(), 0444), 0);
  // A superuser is not held back by permission bits, so the program runs without privileges. It
  // may then be another user, who can create files here only because of the 0777 above.
  const RunResult result =
      RunProgram(EvkinProgram(), {"7"}, dir.path(), RunOptions{.unprivileged = true});
  EXPECT_EQ(result.out, Console("\nCould not write output."));
  EXPECT_EQ(result.status, 20);
  EXPECT_EQ(ReadDirectory(dir.path()), With(Example(), "MAP07.ekm", old));
}

TEST(Evkin, AReplacedFileKeepsItsPermissionBits) {
  TempDir dir;
  Populate(dir, With(Example(), "MAP07.ekm", "old"));
  // 0640 is an unusual mode for a newly created file, so a replacement that did not copy the old
  // bits would hardly match by chance.
  ASSERT_EQ(chmod((dir / "MAP07.ekm").c_str(), 0640), 0);
  ASSERT_EQ(RunProgram(EvkinProgram(), {"7"}, dir.path()).status, 0);
  struct stat info {};
  ASSERT_EQ(stat((dir / "MAP07.ekm").c_str(), &info), 0);
  if (!NamesAreCaseInsensitive()) {
    // The mask drops the file type, which st_mode also holds.
    EXPECT_EQ(info.st_mode & 07777u, 0640u);
  }
  EXPECT_EQ(ReadFile(dir / "MAP07.ekm"), Golden("MAP07.ekm"));
}

TEST(Evkin, HugeCountsEndAtTheEndOfInput) {
  // The largest int, a number beyond it, and the smallest int, whose negation does not fit an int.
  // The run must end promptly for each of them.
  for (const char* count : {"2147483647", "99999999999", "-2147483648"}) {
    SCOPED_TRACE(count);
    const std::string config =
        std::string("1\n2\n3\n") + count + "\n" + count + "\n" + count + "\n74 0 0 2 2 10 1 0 3\n";
    const DirectoryContents files = {{"Map07.set", ExampleMapSet()}, {"mapset.txt", config}};
    TempDir dir;
    Populate(dir, files);
    ASSERT_EQ(RunProgram(EvkinProgram(), {"7"}, dir.path()).status, 0);
    const std::string text = ReadFile(dir / "MAP07.ekm");
    // A positive count swallows the entry line; a negative one skips nothing.
    const bool skipped = count[0] != '-';
    // The first positive count already uses up the rest of the file, later counts included. After
    // negative counts the entry for 74 is read, and the hex stored as 73 shows its values 2, 2 and
    // 10.
    EXPECT_EQ(text.find("\r\n 74   2   2  10") == std::string::npos, skipped);
  }
}

}  // namespace
}  // namespace evk::testing
