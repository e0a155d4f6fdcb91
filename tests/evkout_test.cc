// evkout end to end: the built program runs in a fresh directory, and its
// standard output, exit status and every file it leaves are checked.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/e2e_case.h"
#include "tests/test_support.h"

namespace evk::testing {
namespace {

const std::string kUsage =
    "\nEVKOUT converts an EVK map to a Panzer General map\n"
    "by generating the files Mapxx.stm, Mapxx.set and Gamexxx.scn\n"
    "using an EVK format map as input.\n"
    "USEAGE: EVKOUT filename nn [X] [Tfilename] [Nfilename]\n"
    "  filename is the complete name of the EVK map file\n"
    "  nn is the number 0-99 for the Panzer General files\n"
    "  [X] if present, use expanded tile set (not implemented yet)\n"
    "  Tfilename the name of a terrain configuration file (not implemented)\n"
    "  Nfilename the name of a name configuration file (not implemented)\n"
    "\nVersion 0.1 by Quintel 1/15/99\n";

void Check(const Case& c, const RunOptions& options = {}) {
  evk::testing::Check(EvkoutProgram(), c, options);
}

DirectoryContents Example() { return {{"MAP07.ekm", Golden("MAP07.ekm")}}; }

// The example's three outputs, made by hand from the file layouts.
DirectoryContents ExampleOutputs(DirectoryContents files = Example()) {
  files["Game007.scn"] = Golden("Game007.scn");
  files["Map07.stm"] = Golden("Map07.stm");
  files["Map07.set"] = Golden("Map07.set");
  return files;
}

std::string Le16(std::initializer_list<int> values) {
  std::string bytes;
  for (const int value : values) {
    bytes.push_back(static_cast<char>(value & 0xFF));
    bytes.push_back(static_cast<char>((value >> 8) & 0xFF));
  }
  return bytes;
}

// For TT1 0 to 31, written out rather than taken from the program's tables:
// the tile map file's values and the map set file's terrain block values.
const std::string kTileMapRow = Le16({1,  5, 10, 26, 7, 27, 20, 15, 2, 30, 22, 23, 19, 21, 21, 8,
                                      35, 1, 1,  1,  1, 1,  1,  1,  1, 1,  1,  1,  1,  1,  1,  1});
const std::string kTerrainRow = Le16({0,   1, 4, 12, 2, 13, 7, 5, 0, 11, 9, 10, 6, 8, 8, 3,
                                      281, 0, 0, 0,  0, 0,  0, 0, 0, 0,  0, 0,  0, 0, 0, 0});

TEST(Evkout, ConvertsTheWorkedExample) {
  Check({"example", {"MAP07.ekm", "7"}, Example(), "", 0, ExampleOutputs()});
}

TEST(Evkout, CommandLine) {
  DirectoryContents map0 = Example();
  map0["Game000.scn"] = Golden("Game007.scn");
  map0["Map00.stm"] = Golden("Map07.stm");
  map0["Map00.set"] = MapSetHeader(2, 2, 0) + Golden("Map07.set").substr(123);
  DirectoryContents map99 = Example();
  map99["Game099.scn"] = Golden("Game007.scn");
  map99["Map99.stm"] = Golden("Map07.stm");
  map99["Map99.set"] = MapSetHeader(2, 2, 99) + Golden("Map07.set").substr(123);
  const std::vector<Case> cases = {
      {"no argument", {}, Example(), kUsage, 1, Example()},
      {"only the file name", {"MAP07.ekm"}, Example(), kUsage, 1, Example()},
      {"map number 100",
       {"MAP07.ekm", "100"},
       Example(),
       kUsage + "\nMap number 100 out of range.\n",
       2,
       Example()},
      {"map number -1",
       {"MAP07.ekm", "-1"},
       Example(),
       kUsage + "\nMap number -1 out of range.\n",
       2,
       Example()},
      {"clamped",
       {"MAP07.ekm", "4294967296"},
       Example(),
       kUsage + "\nMap number 2147483647 out of range.\n",
       2,
       Example()},
      {"7x is 7", {"MAP07.ekm", "7x"}, Example(), "", 0, ExampleOutputs()},
      {"extra arguments change nothing",
       {"MAP07.ekm", "7", "X", "Tterrain.txt", "Nnames.txt"},
       Example(),
       "",
       0,
       ExampleOutputs()},
      {"letters are map 0", {"MAP07.ekm", "abc"}, Example(), "", 0, map0},
      {"map 99", {"MAP07.ekm", " 99"}, Example(), "", 0, map99},
      {"no such file",
       {"nosuch.ekm", "7"},
       Example(),
       kUsage + "\nCould not open EVK map file nosuch.ekm.\n",
       3,
       Example()},
      {"a directory",
       {"maps", "7"},
       With(Example(), "maps", "<dir>"),
       kUsage + "\nCould not open EVK map file maps.\n",
       3,
       With(Example(), "maps", "<dir>")},
  };
  for (const Case& c : cases) Check(c);
}

// A name is looked at component by component: every one before a slash must
// be a folder that is there. These are the names the workbench's module is
// held to as well (tests/workbench/module_names_test.js).
TEST(Evkout, NamesThroughFolders) {
  if (NamesAreCaseInsensitive()) GTEST_SKIP() << "Windows takes \"..\" and a last slash as text";
  const DirectoryContents folders = With(Example(), "maps", "<dir>");
  const std::vector<Case> cases = {
      {"a slash after the file's name",
       {"MAP07.ekm/", "7"},
       folders,
       kUsage + "\nCould not open EVK map file MAP07.ekm/.\n",
       3,
       folders},
      {"the file's name as a folder",
       {"MAP07.ekm/.", "7"},
       folders,
       kUsage + "\nCould not open EVK map file MAP07.ekm/..\n",
       3,
       folders},
      {"back out of a folder that is not there",
       {"nosuch/../MAP07.ekm", "7"},
       folders,
       kUsage + "\nCould not open EVK map file nosuch/../MAP07.ekm.\n",
       3,
       folders},
      {"back out of a folder that is there",
       {"maps/../MAP07.ekm", "7"},
       folders,
       "",
       0,
       ExampleOutputs(folders)},
      {"this folder", {"./MAP07.ekm", "7"}, folders, "", 0, ExampleOutputs(folders)},
  };
  for (const Case& c : cases) Check(c);
}

TEST(Evkout, RefusesMapSizesOutsideOneToEighty) {
  struct Size {
    const char* text;
    const char* message;
  };
  const std::vector<Size> sizes = {
      {"0\n10\n", "\nMap size 0 x 10 out of range (80x80)\n"},
      {"81\n10\n", "\nMap size 81 x 10 out of range (80x80)\n"},
      {"10\n0\n", "\nMap size 10 x 0 out of range (80x80)\n"},
      {"10\n81\n", "\nMap size 10 x 81 out of range (80x80)\n"},
      {"-3\n5\n", "\nMap size -3 x 5 out of range (80x80)\n"},
      {"2147483647\n99999999999\n", "\nMap size 2147483647 x 2147483647 out of range (80x80)\n"},
      {"", "\nMap size 0 x 0 out of range (80x80)\n"},
      {";only comments\n", "\nMap size 0 x 0 out of range (80x80)\n"},
      {"5\n", "\nMap size 5 x 0 out of range (80x80)\n"},
      {"x5\n5\n", "\nMap size 0 x 5 out of range (80x80)\n"},
  };
  for (const Size& size : sizes) {
    const DirectoryContents files = {{"m.ekm", size.text}};
    Check({size.message, {"m.ekm", "7"}, files, size.message, 4, files});
  }
}

TEST(Evkout, AShortMapFileWritesNothing) {
  const DirectoryContents files = {{"short.ekm", "2\n2\n74 2\n;x=1\n75 2\n\n"},
                                   {"Map07.set", "old set"}};
  Check({"three of four",
         {"short.ekm", "7"},
         files,
         "\nEVK map file short.ekm ends after 3 of 4 hexes.\n",
         5,
         files});
  const DirectoryContents none = {{"none.ekm", "3\r\n1\r\n;no hexes\r\n"}};
  Check({"none of three",
         {"none.ekm", "7"},
         none,
         "\nEVK map file none.ekm ends after 0 of 3 hexes.\n",
         5,
         none});
}

TEST(Evkout, HexValuesAndTables) {
  // One row of hexes, each line showing one rule; comment lines are skipped
  // wherever they stand, and an empty line is a hex without values.
  const std::string map =
      ";a map written by hand\n"
      "11\r\n"
      ";height\n"
      "1\n"
      "0 16 9 9 300\n"  // bmp 0: tile 131; TT1 16: 35 and 281; RC 300: 44
      "1 17 0 0 -1\n"   // bmp 1: tile 0; TT1 17: 1 and 0; RC -1: 255
      ";x=2 is a comment\n"
      "237 32\n"              // bmp 237: tile 236; TT1 32 is beyond the tables
      "2 48\n"                // bmp 2: tile 1; TT1 48: 1 and 0, not entry 16 of its low 5 bits
      "238 -1 0 0 65791\n"    // bmp 238: tile 131; TT1 65535; RC 65791: 255
      "65536 15 0 0 7 8 9\n"  // bmp 65536 keeps its low 16 bits, 0: tile 131
      "\n"                    // an empty line: tile 131, TT1 0, RC 0
      " ;x\n"                 // a data line without numbers: the same
      "12 3 4 5 ;6\n"         // the ';' stops the taking before RC
      "5 1 2 3 4\r\n"         // CR LF reads as LF
      "+100\t9,2 3 4 5";      // the ',' stops the taking after TT1; no line end
  const std::string stm = Le16({35, 1, 1, 1, 1, 8, 1, 1, 26, 5, 30});
  const std::string terrain = Le16({281, 0, 0, 0, 0, 3, 0, 0, 12, 1, 11});
  const std::string rc = Bytes({44, 255, 0, 0, 255, 7, 0, 0, 0, 4, 0});
  const std::string tiles = Le16({131, 0, 236, 1, 131, 131, 131, 131, 11, 4, 99});
  const std::string set = MapSetHeader(11, 1, 7) + terrain + rc + std::string(22, '\0') + tiles;
  const DirectoryContents files = {{"hand.ekm", map}};
  DirectoryContents after = files;
  after["Game007.scn"] = Golden("Game007.scn");
  after["Map07.stm"] = stm;
  after["Map07.set"] = set;
  Check({"hex values", {"hand.ekm", "7"}, files, "", 0, after});
}

TEST(Evkout, EveryTerrainKind) {
  // One row of 32 hexes, TT1 0 to 31, each with bmp 1 (tile 0) and RC 0.
  std::string map = "32\n1\n";
  for (int tt1 = 0; tt1 < 32; ++tt1) map += "1 " + std::to_string(tt1) + " 0 0 0\n";
  const DirectoryContents files = {{"kinds.ekm", map}};
  DirectoryContents after = files;
  after["Game007.scn"] = Golden("Game007.scn");
  after["Map07.stm"] = kTileMapRow;
  // After the terrain block, all zeros: the RC block, the two zero blocks and
  // the tile block.
  after["Map07.set"] =
      MapSetHeader(32, 1, 7) + kTerrainRow + std::string(32 + 2 * 32 + 2 * 32, '\0');
  Check({"TT1 0 to 31", {"kinds.ekm", "7"}, files, "", 0, after});
}

TEST(Evkout, SmallestAndLargestMaps) {
  DirectoryContents one = {{"one.ekm", "1\n1\n2 16 0 0 9\n"}};
  DirectoryContents one_after = one;
  one_after["Game012.scn"] = Golden("Game007.scn");
  one_after["Map12.stm"] = Le16({35});
  one_after["Map12.set"] = MapSetHeader(1, 1, 12) + Le16({281}) + Bytes({9, 0, 0}) + Le16({1});
  Check({"1 x 1", {"one.ekm", "12"}, one, "", 0, one_after});

  // 80 x 80, every hex different, and lines after the last hex never read.
  std::string map = "80\n80\n";
  std::string stm;
  std::string terrain;
  std::string rc;
  std::string tiles;
  for (int y = 0; y < 80; ++y) {
    map += ";Row " + std::to_string(y) + "\n";
    for (int x = 0; x < 80; ++x) {
      const int k = y * 80 + x;
      const int bmp = 1 + k % 237;
      const auto tt1 = static_cast<std::size_t>(k % 32);
      map += std::to_string(bmp) + " " + std::to_string(tt1) + " 0 0 " + std::to_string(k) + "\n";
      stm += kTileMapRow.substr(2 * tt1, 2);
      terrain += kTerrainRow.substr(2 * tt1, 2);
      rc.push_back(static_cast<char>(k & 0xFF));
      tiles += Le16({bmp - 1});
    }
  }
  map += "this line and all after it are never read\n";
  map += std::string(100000, '\x1a');
  const DirectoryContents big = {{"big.ekm", map}};
  DirectoryContents big_after = big;
  big_after["Game080.scn"] = Golden("Game007.scn");
  big_after["Map80.stm"] = stm;
  big_after["Map80.set"] =
      MapSetHeader(80, 80, 80) + terrain + rc + std::string(12800, '\0') + tiles;
  Check({"80 x 80", {"big.ekm", "80"}, big, "", 0, big_after});
}

TEST(Evkout, ReplacesExistingFilesWhole) {
  DirectoryContents before = Example();
  before["Game007.scn"] = std::string(1000, 'g');
  before["Map07.stm"] = std::string(50000, 's');
  before["Map07.set"] = std::string(90000, 'm');
  Check({"replace", {"MAP07.ekm", "7"}, before, "", 0, ExampleOutputs()});
}

TEST(Evkout, NamesAsDosSawThem) {
  // The typed name is found in another case, and outputs replace files whose
  // names differ only in case, keeping those names.
  DirectoryContents before = Example();
  before["game007.SCN"] = "old";
  before["MAP07.STM"] = "old";
  DirectoryContents after = Example();
  after["game007.SCN"] = Golden("Game007.scn");
  after["MAP07.STM"] = Golden("Map07.stm");
  after["Map07.set"] = Golden("Map07.set");
  Check({"case variants", {"map07.EKM", "7"}, before, "", 0, after});
  if (NamesAreCaseInsensitive()) return;
  // The exact name wins over a case variant.
  DirectoryContents two = Example();
  two["map07.ekm"] = "1\n1\n";
  Check({"exact name first",
         {"map07.ekm", "7"},
         two,
         "\nEVK map file map07.ekm ends after 0 of 1 hexes.\n",
         5,
         two});
}

TEST(Evkout, AFolderIsNoCaseVariantOfAFile) {
  if (NamesAreCaseInsensitive()) GTEST_SKIP() << "one folder cannot hold both names on Windows";
  // Folders come first in byte order ('A' < 'a') and are passed over.
  DirectoryContents before = {{"MAP07.EKM", "<dir>"},
                              {"map07.ekm", Golden("MAP07.ekm")},
                              {"MAP07.SET", "<dir>"},
                              {"map07.set", "old"}};
  DirectoryContents after = before;
  after["Game007.scn"] = Golden("Game007.scn");
  after["Map07.stm"] = Golden("Map07.stm");
  after["map07.set"] = Golden("Map07.set");
  Check({"folders beside the map file and an output", {"Map07.ekm", "7"}, before, "", 0, after});
  // A folder with the exact name is still the file that cannot be opened or written.
  const DirectoryContents exact = {{"Map07.ekm", "<dir>"}, {"map07.ekm", Golden("MAP07.ekm")}};
  Check({"a folder with the exact name",
         {"Map07.ekm", "7"},
         exact,
         kUsage + "\nCould not open EVK map file Map07.ekm.\n",
         3,
         exact});
  const DirectoryContents exact_output = {
      {"map07.ekm", Golden("MAP07.ekm")}, {"Map07.set", "<dir>"}, {"map07.set", "old"}};
  Check({"a folder with the exact name of an output",
         {"map07.ekm", "7"},
         exact_output,
         "\nCould not write Map07.set.\n",
         6,
         exact_output});
}

// Existing targets, all different from what the example writes.
DirectoryContents OldTargets() {
  DirectoryContents files = Example();
  files["Game007.scn"] = "old scenario";
  files["Map07.stm"] = "old tile map";
  files["Map07.set"] = "old map set";
  return files;
}

TEST(Evkout, AFailedWriteChangesNoTarget) {
  // An 80 x 80 map: the files are 139, 12800 and 44923 bytes long.
  std::string map = "80\n80\n";
  for (int k = 0; k < 6400; ++k) map += "1 1 0 0 1\n";
  DirectoryContents before = OldTargets();
  before["big.ekm"] = map;
  struct Limit {
    std::uint64_t bytes;
    const char* message;
  };
  for (const Limit limit : {Limit{100, "\nCould not write Game007.scn.\n"},
                            Limit{1000, "\nCould not write Map07.stm.\n"},
                            Limit{20000, "\nCould not write Map07.set.\n"}}) {
    Check({limit.message, {"big.ekm", "7"}, before, limit.message, 6, before},
          RunOptions{.file_size_limit = limit.bytes});
  }
  DirectoryContents with_dir = OldTargets();
  with_dir["Map07.stm"] = "<dir>";
  Check({"output name is a directory",
         {"MAP07.ekm", "7"},
         with_dir,
         "\nCould not write Map07.stm.\n",
         6,
         with_dir});
}

TEST(Evkout, DoesNotReplaceAFileItMayNotWrite) {
  TempDir dir;
  Populate(dir, OldTargets());
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  // The other targets stay writable, also for the unprivileged user.
  ASSERT_EQ(chmod((dir / "Game007.scn").c_str(), 0666), 0);
  ASSERT_EQ(chmod((dir / "Map07.stm").c_str(), 0666), 0);
  ASSERT_EQ(chmod((dir / "Map07.set").c_str(), 0444), 0);
  const RunResult result =
      RunProgram(EvkoutProgram(), {"MAP07.ekm", "7"}, dir.path(), RunOptions{.unprivileged = true});
  EXPECT_EQ(result.out, Console("\nCould not write Map07.set.\n"));
  EXPECT_EQ(result.status, 6);
  EXPECT_EQ(ReadDirectory(dir.path()), OldTargets());
}

}  // namespace
}  // namespace evk::testing
