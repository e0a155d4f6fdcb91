// evkmap diff and the folder forms end to end: the built program runs in a
// fresh directory; its standard output, exit status and every entry left
// (folders included) are checked.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e_case.h"
#include "tests/test_support.h"

namespace evk::testing {
namespace {

// Plain aggregate: a braced list fills bmp, TT1 and RC in that order and leaves the rest at their
// defaults. {20} changes the tile alone, {4, 11} tile and terrain, {2, 4, 16} all three, so
// reordering the fields would silently change the test maps.
struct Hex {
  // The tile is bmp - 1 for the game's own numbers: bmp 1 is tile 0, and bmp 20 shows up in a diff
  // as tile 19. Values that name no tile, such as 0, are expected as tile 131.
  int bmp = 1;
  int TT1 = 4;  // ocean: tile map value 7
  int RC = 0;
};

// An EVK map file without comment lines, one hex line of eight numbers each.
std::string EvkMap(int W, int H, const std::vector<Hex>& hexes) {
  // The two size lines put hex number i on line i + 3 of the file, and the positions expected
  // throughout this file rest on that. W and H are written as given and not compared with
  // hexes.size(), so a case can promise 2 hexes and supply 1 to get a file that ends early.
  std::string text = std::to_string(W) + "\r\n" + std::to_string(H) + "\r\n";
  for (const Hex& hex : hexes) {
    // The reader takes bmp from the first column, TT1 from the second and RC from the fifth; the
    // other five are filled with 0.
    text += std::to_string(hex.bmp) + " " + std::to_string(hex.TT1) + " 0 0 " +
            std::to_string(hex.RC) + " 0 0 0\r\n";
  }
  return text;
}

// The 3 x 2 map A: tiles 0 to 5, all ocean, no roads.
std::vector<Hex> HexesOfA() { return {{1}, {2}, {3}, {4}, {5}, {6}}; }
std::string MapA() { return EvkMap(3, 2, HexesOfA()); }

std::string MapAWith(int index, Hex hex) {
  std::vector<Hex> hexes = HexesOfA();
  hexes[static_cast<std::size_t>(index)] = hex;
  return EvkMap(3, 2, hexes);
}

// Two bytes for each value, low byte first: 7 becomes 07 00. A value must fit in 16 bits, since
// higher bits are lost in the cast to char.
std::string Le16(std::initializer_list<int> values) {
  std::string bytes;
  for (const int value : values) {
    bytes.push_back(static_cast<char>(value & 0xFF));
    bytes.push_back(static_cast<char>(value >> 8));
  }
  return bytes;
}

// Map A as evkout writes it: the map set file and the tile map file.
std::string SetOfA() { return MapSetFile(3, 2, {0, 1, 2, 3, 4, 5}, {}); }
// One value for each of the six hexes, 7 being what TT1 4 turns into. As all six are equal, the
// order in which the file stores its hexes has no bearing on these tests.
std::string StmOfA() { return Le16({7, 7, 7, 7, 7, 7}); }

// Fixes the program to evkmap, so that a case needs only its arguments, files and expected
// results.
void Check(const Case& c) { evk::testing::Check(EvkmapProgram(), c); }

// Windows has no /dev/null to name: those cases are for the other systems.
bool UnixDeviceCase(const std::vector<std::string>& args) {
  // True only for a Windows program whose arguments hold /dev/null as a whole word; the callers
  // then skip the case instead of expecting another message.
  return WindowsPrograms() && std::find(args.begin(), args.end(), "/dev/null") != args.end();
}

// Compares pairs of files and pins the exit statuses: 0 for no differences, 1 for some, 2 when a
// side cannot be read or compared, 64 for a wrong command line. Each case gives the same entries
// before and after, so a run that wrote or changed a file would fail.
TEST(EvkmapDiff, TwoFiles) {
  const DirectoryContents a = {{"A.ekm", MapA()}};
  // Map A plus a second file. The cases call it once for `before` and once for `after` with the
  // same bytes, which states that B is left as it was.
  const auto with_b = [&](const std::string& b) { return With(a, "B.ekm", b); };
  const DirectoryContents set = {
      {"A.ekm", MapA()}, {"Map01.set", SetOfA()}, {"Map01.stm", StmOfA()}};
  const std::vector<Case> cases = {
      {"a map with itself", {"diff", "A.ekm", "A.ekm"}, a, "no differences\n", 0, a},
      {"a tile",
       {"diff", "A.ekm", "B.ekm"},
       with_b(MapAWith(5, {20})),
       "B.ekm:8:1: hex (2, 1): tile 5 -> 19\n1 hex differs\n",
       1,
       with_b(MapAWith(5, {20}))},
      {"a terrain",
       {"diff", "A.ekm", "B.ekm"},
       with_b(MapAWith(3, {4, 11})),
       "B.ekm:6:1: hex (0, 1): terrain 7 (ocean) -> 23 (forest)\n1 hex differs\n",
       1,
       with_b(MapAWith(3, {4, 11}))},
      {"an RC",
       {"diff", "A.ekm", "B.ekm"},
       with_b(MapAWith(1, {2, 4, 16})),
       "B.ekm:4:1: hex (1, 0): RC 0 -> 16\n1 hex differs\n",
       1,
       with_b(MapAWith(1, {2, 4, 16}))},
      {"the size",
       {"diff", "A.ekm", "B.ekm"},
       with_b(EvkMap(3, 3, {{1}, {2}, {3}, {4}, {5}, {6}, {7}, {8}, {9}})),
       "size 3x2 -> 3x3\n0 hexes differ\n",
       1,
       with_b(EvkMap(3, 3, {{1}, {2}, {3}, {4}, {5}, {6}, {7}, {8}, {9}}))},
      {"tiles as evkout writes them: bmp 0 and 132 are both tile 131",
       {"diff", "A.ekm", "B.ekm"},
       {{"A.ekm", MapAWith(0, {0})}, {"B.ekm", MapAWith(0, {132})}},
       "no differences\n",
       0,
       {{"A.ekm", MapAWith(0, {0})}, {"B.ekm", MapAWith(0, {132})}}},
      {"an EVK map file and its map set file",
       {"diff", "A.ekm", "Map01.set"},
       set,
       "no differences\n",
       0,
       set},
      {"the map set file found by DOS-style name rules",
       {"diff", "MAP01.SET", "A.ekm"},
       set,
       "no differences\n",
       0,
       set},
      {"a map set file without its tile map file",
       {"diff", "A.ekm", "Map01.set"},
       {{"A.ekm", MapA()}, {"Map01.set", SetOfA()}},
       "note: terrain not compared: no tile map values for Map01.set\nno differences\n",
       0,
       {{"A.ekm", MapA()}, {"Map01.set", SetOfA()}}},
      {"--no-terrain",
       {"diff", "--no-terrain", "A.ekm", "B.ekm"},
       with_b(MapAWith(3, {4, 11})),
       "no differences\n",
       0,
       with_b(MapAWith(3, {4, 11}))},
      {"a missing file",
       {"diff", "A.ekm", "B.ekm"},
       a,
       "B.ekm: error: no such file: nothing to check [file-access]\n",
       2,
       a},
      {"a size out of range",
       {"diff", "A.ekm", "B.ekm"},
       with_b("0\r\n2\r\n"),
       "B.ekm:1:1: error: map size 0 x 2 is outside 1 to 80: evkout refuses the map [map-size]\n",
       2,
       with_b("0\r\n2\r\n")},
      {"a file that ends early",
       {"diff", "B.ekm", "A.ekm"},
       with_b(EvkMap(2, 1, {{1}})),
       "B.ekm:3:1: error: the file ends after 1 of the 2 hex lines of a 2 x 1 map: evkout "
       "refuses it; the file holds 1 hex line, which W 1 would make whole [hex-count]\n",
       2,
       with_b(EvkMap(2, 1, {{1}}))},
      {"a device",
       {"diff", "A.ekm", "/dev/null"},
       a,
       "/dev/null: error: is a device, FIFO or socket, not a regular file: not read "
       "[file-access]\n",
       2,
       a},
      {"a folder where a file is expected",
       {"diff", "A.ekm", "B"},
       With(a, "B", "<dir>"),
       "A.ekm: error: is not a folder, and B is: diff compares two files or two folders "
       "[file-access]\n",
       2,
       With(a, "B", "<dir>")},
      {"one map only", {"diff", "A.ekm"}, a, "", 64, a},
      {"an unknown option", {"diff", "--terrain", "A.ekm", "A.ekm"}, a, "", 64, a},
  };
  for (const Case& c : cases) {
    if (UnixDeviceCase(c.args)) continue;
    Check(c);
  }
}

// Round trip through the real exporter: what evkout wrote must compare equal to its source with
// either file first, and with terrain left out.
TEST(EvkmapDiff, AnEvkMapFileAndTheThreeFilesEvkoutWritesFromIt) {
  TempDir dir;
  WriteFile(dir / "MAP07.ekm", Golden("MAP07.ekm"));
  // The loop below needs the exported files, so a failed export ends the test here rather than as
  // three misleading diff failures.
  ASSERT_EQ(RunProgram(EvkoutProgram(), {"MAP07.ekm", "7"}, dir.path()).status, 0);
  const std::vector<std::vector<std::string>> runs = {
      {"diff", "MAP07.ekm", "Map07.set"},
      {"diff", "Map07.set", "MAP07.ekm"},
      {"diff", "--no-terrain", "Map07.set", "MAP07.ekm"},
  };
  // args[1] labels a failure; it differs in all three runs, the last one being labelled by its
  // option.
  for (const std::vector<std::string>& args : runs) {
    const RunResult result = RunProgram(EvkmapProgram(), args, dir.path());
    EXPECT_EQ(result.out, Console("no differences\n")) << args[1];
    EXPECT_EQ(result.status, 0) << args[1];
  }
}

// `evkmap diff DIR`: each EVK map beside the game files evkout wrote from it,
// and a copy of its map set file beside a second EVK map.
TEST(EvkmapDiff, OneFolderComparesEachEvkMapWithTheGameFilesOfItsNumber) {
  TempDir dir;
  std::filesystem::create_directory(dir / "maps");
  WriteFile(dir / "maps/MAP07.ekm", Golden("MAP07.ekm"));
  // Runs inside maps, so that the game files land beside the EVK map they came from.
  ASSERT_EQ(RunProgram(EvkoutProgram(), {"MAP07.ekm", "7"}, dir / "maps").status, 0);
  // Same content as MAP07.ekm but without game files of number 8 yet. The first run must report it
  // as having no pair and still end with 0, unlike a diff of two folders, where a map on one side
  // only gives status 1.
  WriteFile(dir / "maps/MAP08.ekm", Golden("MAP07.ekm"));
  RunResult result = RunProgram(EvkmapProgram(), {"diff", "maps"}, dir.path());
  EXPECT_EQ(result.out, Console("MAP07.ekm and Map07.set:\nno differences\nno pair: MAP08.ekm\n"));
  EXPECT_EQ(result.status, 0);

  // Only the map set file is copied, not its tile map file. The pair now exists and its tiles
  // agree, but terrain can only be noted as not compared, which leaves the status at 0.
  WriteFile(dir / "maps/Map08.set", ReadFile(dir / "maps/Map07.set"));
  result = RunProgram(EvkmapProgram(), {"diff", "maps"}, dir.path());
  EXPECT_EQ(result.out,
            Console("MAP07.ekm and Map07.set:\nno differences\nMAP08.ekm and Map08.set:\n"
                    "note: terrain not compared: no tile map values for maps/Map08.set\n"
                    "no differences\n"));
  EXPECT_EQ(result.status, 0);

  const RunResult json =
      RunProgram(EvkmapProgram(), {"diff", "--format", "json", "maps"}, dir.path());
  EXPECT_NE(json.out.find("\"mapSet\": \"Map07.set\""), std::string::npos) << json.out;

  // The form with a single argument is for folders; a single file is a usage error.
  const RunResult file = RunProgram(EvkmapProgram(), {"diff", "maps/MAP07.ekm"}, dir.path());
  EXPECT_EQ(file.status, 64);
}

// A 25 x 1 map whose every bmp is 0: 25 findings of one check.
std::string MapOfWarnings() { return EvkMap(25, 1, std::vector<Hex>(25, Hex{0})); }

// Two game folders: each has a map the other lacks under that name, and a
// file that is no map; MAP01 differs in one tile, map 2 not at all. Folder d
// holds a map with warnings before a clean one.
DirectoryContents TwoFolders() {
  // Folder b spells its names in another case, so pairing must ignore case: MAP01.ekm goes with
  // map01.EKM and Map02.set with MAP02.SET. Map04.set.bak must not count as a map although its
  // name contains .set, and c/MAP05.ekm has a map's name but is a folder.
  return {
      {"a", "<dir>"},
      {"a/MAP01.ekm", MapA()},
      {"a/Map02.set", SetOfA()},
      {"a/Map02.stm", StmOfA()},
      {"a/MAP03.ekm", MapA()},
      {"a/readme.txt", "not a map"},
      {"b", "<dir>"},
      {"b/map01.EKM", MapAWith(1, {9})},
      {"b/MAP02.SET", SetOfA()},
      {"b/MAP02.STM", StmOfA()},
      {"b/Map04.set.bak", SetOfA()},
      {"c", "<dir>"},
      {"c/MAP05.ekm", "<dir>"},
      {"d", "<dir>"},
      {"d/MAP01.ekm", MapOfWarnings()},
      {"d/MAP02.ekm", MapA()},
      {"empty", "<dir>"},
  };
}

// Runs diff and check over the folders of TwoFolders and compares the whole standard output, so
// the order of the maps, the headings and the totals are all fixed here.
TEST(EvkmapDiff, Folders) {
  struct FolderCase {
    const char* name;
    std::vector<std::string> args;
    std::string out;
    int status;
  };
  std::string warnings;
  for (int k = 0; k < 20; ++k) {
    warnings += "d/MAP01.ekm:" + std::to_string(3 + k) +
                ":1: warning: bmp 0 is no tile of the game (1 to 237): evkout writes tile 131 "
                "[bmp-range]\n";
  }
  warnings +=
      "d/MAP01.ekm: warning: 5 more like these not shown (--all shows them) [bmp-range]\n"
      "d/MAP01.ekm: not checked: terrain-tile: no mapset.txt beside the map\n"
      "d/MAP01.ekm: 25 warnings\n";
  const std::vector<FolderCase> cases = {
      {"diff of two folders",
       {"diff", "a", "b"},
       "MAP01.ekm:\n"
       "b/map01.EKM:4:1: hex (1, 0): tile 1 -> 8\n"
       "1 hex differs\n"
       "Map02.set:\n"
       "no differences\n"
       "only in a: MAP03.ekm\n",
       1},
      {"diff of a folder with itself",
       {"diff", "a", "a/"},
       "MAP01.ekm:\nno differences\nMap02.set:\nno differences\nMAP03.ekm:\nno differences\n",
       0},
      {"check of a folder",
       {"check", "a"},
       "a/MAP01.ekm: not checked: terrain-tile: no mapset.txt beside the map\n"
       "a/MAP01.ekm: no problems found\n"
       "a/Map02.set: not checked: terrain-entry: no mapset.txt beside the map set file\n"
       "a/Map02.set: no problems found\n"
       "a/MAP03.ekm: not checked: terrain-tile: no mapset.txt beside the map\n"
       "a/MAP03.ekm: no problems found\n"
       "3 files checked: no problems found\n",
       0},
      {"check of two folders and a file",
       {"check", "b", "a/MAP01.ekm"},
       "b/map01.EKM: not checked: terrain-tile: no mapset.txt beside the map\n"
       "b/map01.EKM: no problems found\n"
       "b/MAP02.SET: not checked: terrain-entry: no mapset.txt beside the map set file\n"
       "b/MAP02.SET: no problems found\n"
       "a/MAP01.ekm: not checked: terrain-tile: no mapset.txt beside the map\n"
       "a/MAP01.ekm: no problems found\n"
       "3 files checked: no problems found\n",
       0},
      {"check of a folder that holds a folder named like a map",
       {"check", "c"},
       "c/MAP05.ekm: error: is a directory, not a map file: not read [file-access]\n"
       "c/MAP05.ekm: 1 error\n"
       "1 file checked: 1 error\n",
       4},
      {"check of a folder: the worst status of its maps, not the last map's",
       {"check", "d"},
       warnings + "d/MAP02.ekm: not checked: terrain-tile: no mapset.txt beside the map\n"
                  "d/MAP02.ekm: no problems found\n"
                  "2 files checked: 25 warnings\n",
       1},
      // Nothing checked is no success: the message goes to standard error.
      {"check of a folder without maps", {"check", "empty"}, "", 4},
      {"check of a folder found by DOS-style name rules", {"check", "EMPTY"}, "", 4},
      {"a folder for the folders of diff",
       {"diff", "empty", "a"},
       "only in a: MAP01.ekm\nonly in a: Map02.set\nonly in a: MAP03.ekm\n",
       1},
      {"a file where a folder is expected",
       {"diff", "a", "a/readme.txt"},
       "a/readme.txt: error: is not a folder, and a is: diff compares two files or two folders "
       "[file-access]\n",
       2},
      {"a missing folder",
       {"diff", "missing", "a"},
       "missing: error: no such folder [file-access]\n",
       2},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case, so that anything one run wrote could not hide or cause a
    // failure in the next.
    TempDir dir;
    Populate(dir, TwoFolders());
    const RunResult result = RunProgram(EvkmapProgram(), c.args, dir.path());
    EXPECT_EQ(result.out, Console(c.out)) << FirstDifference(result.out, Console(c.out));
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(ReadTree(dir.path()), TwoFolders());  // nothing written
  }
}

}  // namespace
}  // namespace evk::testing

namespace evk::testing {
namespace {

// A folder of more than a few maps shows its progress on a terminal, one line
// rewritten in place and cleared at the end; a pipe or a file gets none.
TEST(EvkmapFolders, ProgressLineOnlyOnATerminal) {
  // A variable that is set but empty counts as no runner, as it does in the streaming test below.
  if (const char* runner = std::getenv("EVK_TEST_RUNNER"); runner != nullptr && *runner != '\0') {
    GTEST_SKIP() << "a program under a runner does not meet the pseudo-terminal as its console";
  }
  TempDir dir;
  Populate(dir, {{"many", "<dir>"}, {"few", "<dir>"}});
  // Six maps and five maps sit on either side of the limit: the cases expect a progress line for
  // many and none for few.
  for (int n = 1; n <= 6; ++n) WriteFile(dir / ("many/MAP0" + std::to_string(n) + ".ekm"), MapA());
  for (int n = 1; n <= 5; ++n) WriteFile(dir / ("few/MAP0" + std::to_string(n) + ".ekm"), MapA());
  std::string checking;
  std::string comparing;
  // Each step starts with a carriage return and overwrites the one before. All the names and
  // numbers here have the same length, so no padding is needed between steps.
  for (int n = 1; n <= 6; ++n) {
    checking += "\rchecking " + std::to_string(n) + "/6 MAP0" + std::to_string(n) + ".ekm";
    comparing += "\rcomparing " + std::to_string(n) + "/6 MAP0" + std::to_string(n) + ".ekm";
  }
  // The blanks cover the last text exactly: "checking 6/6 MAP06.ekm" is 9 + 4 + 9 = 22 characters,
  // and "comparing " is one longer, so 23. The final carriage return leaves the cursor at the
  // start of the empty line.
  checking += "\r" + std::string(22, ' ') + "\r";
  comparing += "\r" + std::string(23, ' ') + "\r";
  struct ProgressCase {
    const char* name;
    std::vector<std::string> args;
    StandardError standard_error;
    std::string err;
  };
  const std::vector<ProgressCase> cases = {
      {"check on a terminal", {"check", "many"}, StandardError::kTerminal, checking},
      {"diff on a terminal", {"diff", "many", "many"}, StandardError::kTerminal, comparing},
      {"check into a pipe", {"check", "many"}, StandardError::kCaptured, ""},
      {"a few maps", {"check", "few"}, StandardError::kTerminal, ""},
  };
  for (const ProgressCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options;
    options.standard_error = c.standard_error;
    const RunResult result = RunProgram(EvkmapProgram(), c.args, dir.path(), options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, c.err) << FirstDifference(result.err, c.err);
    // Guards against a run that shows the right progress, or none, because it did no work.
    EXPECT_NE(result.out, "");
  }
}

// A folder check streams: the first map's lines (more than a pipe holds)
// reach a reader through a pipe while the run, blocked on the full pipe, has
// not read the second map yet; the second, removed then, is found missing.
TEST(EvkmapFolders, FirstLinesOfAFolderCheckComeThroughAPipeBeforeTheNextMap) {
  // Forks by hand instead of using RunProgram, because the test has to act between the first line
  // and the end of the run. The order matters: read one line, see that the child still runs,
  // remove the second map, drain the pipe, and only then wait.
  TempDir dir;
  std::string noisy = "80\r\n80\r\n";
  // Each of the 6,400 hexes has two things to report, its bmp and its road, so with --all this map
  // alone gives 12,800 lines of findings.
  for (int i = 0; i < 80 * 80; ++i) noisy += "0 0 0 0 1 0 0 0\r\n";  // bmp 0, a road north
  Populate(dir, {{"maps", "<dir>"}, {"maps/MAP01.ekm", noisy}, {"maps/MAP02.ekm", noisy}});
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // Program path and runner are fetched before the fork, which leaves the child little to do but
  // redirect, change folder and exec.
  const std::string program = EvkmapProgram();
  const char* const runner = std::getenv("EVK_TEST_RUNNER");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Standard output becomes the pipe's write end. The child then drops both original
    // descriptors; if it kept the read end, it would go on waiting on a full pipe even after the
    // test had closed its own side.
    dup2(ends[1], STDOUT_FILENO);
    close(ends[0]);
    close(ends[1]);
    // The folder changes before the exec, so a relative program path would be looked up from the
    // temporary directory.
    if (chdir(dir.path().c_str()) == 0) {
      // With a runner, the program's path becomes its first argument and the runner itself is
      // searched for in PATH. Both argument lists end in a null pointer cast to char*, as a
      // variadic call needs.
      if (runner != nullptr && *runner != '\0') {
        execlp(runner, runner, program.c_str(), "check", "--all", "maps",
               static_cast<char*>(nullptr));
      } else {
        execl(program.c_str(), "evkmap", "check", "--all", "maps", static_cast<char*>(nullptr));
      }
    }
    // Reached only if chdir or exec failed. _exit leaves without running the exit handlers or
    // flushing the buffers copied from the test process, and 127 cannot be mistaken for the status
    // 4 expected below.
    _exit(127);
  }
  // The parent must give up its write end, or the read loop below would never see end of file.
  close(ends[1]);
  std::FILE* lines = fdopen(ends[0], "r");
  ASSERT_NE(lines, nullptr);
  char first[512] = {};
  // Blocks until the first line arrives. The stream may read ahead by a buffer, but that frees far
  // less room than the first map's output needs, so the child is soon blocked again.
  ASSERT_NE(std::fgets(first, sizeof first, lines), nullptr);
  EXPECT_EQ(std::string(first).rfind("maps/MAP01.ekm:3:1: warning: bmp 0 ", 0), 0u) << first;
  int status = 0;
  // With WNOHANG, 0 means that the child exists and has not ended. Any other result would show
  // that the output was held back or was too small to fill the pipe.
  EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "the run ended before its lines were read";
  // Works only while the child is stuck writing the first map's lines: it already knows the second
  // name from listing the folder but has not opened the file.
  ASSERT_EQ(std::remove((dir / "maps/MAP02.ekm").c_str()), 0);
  std::string rest;
  // Draining the pipe lets the child go on. Waiting for it before this loop would deadlock, with
  // the child blocked on a full pipe and the test blocked on the child.
  for (int c = std::fgetc(lines); c != EOF; c = std::fgetc(lines)) rest += static_cast<char>(c);
  std::fclose(lines);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 4);  // the second map could not be read
  // 6,400 warnings for bmp 0 and 6,320 for the roads make 12,720; the other 80 roads, as many as
  // one row has hexes, count as notes. The leading line feed ties the match to the start of a
  // line.
  EXPECT_NE(rest.find(Console("\nmaps/MAP01.ekm: 12720 warnings, 80 notes\n")), std::string::npos);
  EXPECT_NE(
      rest.find(Console("\nmaps/MAP02.ekm: error: no such file: nothing to check [file-access]\n")),
      std::string::npos)
      << rest.substr(rest.size() - std::min<std::size_t>(rest.size(), 600));
}

// Thousands of files that are no maps and forty maps of 80 x 80 hexes: the
// folder is listed once, the maps are read one at a time, and peak memory
// stays near that of a folder with a single map.
TEST(EvkmapFolders, ThousandsOfFilesKeepMemoryNearOneMap) {
  TempDir dir;
  Populate(dir, {{"one", "<dir>"}, {"many", "<dir>"}});
  // The default hex gives no finding, and the runs below rely on that for status 0.
  std::vector<Hex> hexes(80 * 80, Hex{});
  const std::string map = EvkMap(80, 80, hexes);
  WriteFile(dir / "one/MAP00.ekm", map);
  // Hard links give forty names to one file, so the maps take no extra disk space, yet the program
  // still has to open and read each name.
  for (int n = 0; n < 40; ++n) {
    const std::string name = dir / ("many/MAP" + std::to_string(10 + n) + ".ekm");
    ASSERT_EQ(link((dir / "one/MAP00.ekm").c_str(), name.c_str()), 0);
  }
  for (int n = 0; n < 3000; ++n) WriteFile(dir / ("many/notes" + std::to_string(n) + ".txt"), "");
  // Under AddressSanitizer freed memory waits in a quarantine, so that the
  // figure would grow with all the program ever allocated: the children run
  // without one, and measure what the program holds.
  const char* const sanitizer = std::getenv("ASAN_OPTIONS");
  // Copied before setenv, which may invalidate the pointer that getenv returned. The children
  // inherit the changed variable, and the line after the loop puts the old value back; use only
  // EXPECT in between, since a failed ASSERT would return without restoring it.
  const std::string kept = sanitizer != nullptr ? sanitizer : "";
  if (sanitizer != nullptr) setenv("ASAN_OPTIONS", (kept + ":quarantine_size_mb=0").c_str(), 1);
  for (const char* command : {"check", "diff"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> one = {command, "one"};
    std::vector<std::string> many = {command, "many"};
    // diff needs two folders, so each folder is compared with itself, which also keeps the status
    // at 0.
    if (std::string(command) == "diff") {
      one.push_back("one");
      many.push_back("many");
    }
    const RunResult small = RunProgram(EvkmapProgram(), one, dir.path());
    const RunResult big = RunProgram(EvkmapProgram(), many, dir.path());
    EXPECT_EQ(small.status, 0);
    EXPECT_EQ(big.status, 0);
    // A hex line takes 17 bytes, so one map is about 109 kB of text and forty are over 4 MB. A run
    // that kept them all would go well beyond the 1,024 kB allowed here.
    EXPECT_LT(big.max_rss_kb, small.max_rss_kb + 1024) << small.max_rss_kb;
  }
  if (sanitizer != nullptr) setenv("ASAN_OPTIONS", kept.c_str(), 1);
}

// render DIR -o OUTDIR: a page per map, the same page that render of that
// map alone writes, and the index; OUTDIR is made, nothing else is written.
TEST(EvkmapFolders, RenderOfAFolder) {
  TempDir dir;
  Populate(dir, TwoFolders());
  const RunResult result = RunProgram(EvkmapProgram(), {"render", "a", "-o", "pages"}, dir.path());
  const std::string out =
      "a/MAP01.ekm: no problems found\n"
      "wrote pages/MAP01.ekm.html\n"
      "a/Map02.set: no problems found\n"
      "wrote pages/Map02.set.html\n"
      "a/MAP03.ekm: no problems found\n"
      "wrote pages/MAP03.ekm.html\n"
      "wrote pages/index.html\n";
  EXPECT_EQ(result.out, Console(out)) << FirstDifference(result.out, Console(out));
  EXPECT_EQ(result.status, 0);
  // Pages are checked and then erased from this listing one by one. What remains must equal the
  // input folders, so any unexpected file makes the last comparison fail.
  DirectoryContents tree = ReadTree(dir.path());
  const std::string index = tree["pages/index.html"];
  for (const char* map : {"MAP01.ekm", "Map02.set", "MAP03.ekm"}) {
    SCOPED_TRACE(map);
    const std::string page = std::string("pages/") + map + ".html";
    // The single render runs in its own copy of the same folders with the same relative map path,
    // because the path appears in the page's text. Equal bytes also mean that the page does not
    // depend on the output's name or folder.
    TempDir alone;
    Populate(alone, TwoFolders());
    ASSERT_EQ(RunProgram(EvkmapProgram(), {"render", std::string("a/") + map, "-o", "p.html"},
                         alone.path())
                  .status,
              0);
    EXPECT_EQ(tree[page], ReadFile(alone / "p.html"));
    // The link has no folder part, as the index lies beside the pages.
    EXPECT_EQ(Count(index, "<a href=\"" + std::string(map) + ".html\">"), 1u);
    tree.erase(page);
  }
  EXPECT_EQ(Count(index, "<li class=\"map\""), 3u);
  tree.erase("pages/index.html");
  // The listing has an entry for the folder itself too, which must go before the comparison.
  tree.erase("pages");
  EXPECT_EQ(tree, TwoFolders());
}

// Each page lists 20 findings of a check, with a line for the rest that
// tells how to see them all, and marks their hexes; the run ends with the
// worst status of its maps.
TEST(EvkmapFolders, RenderOfAFolderPagesListTwentyFindingsOfACheck) {
  TempDir dir;
  Populate(dir, TwoFolders());
  const RunResult result = RunProgram(EvkmapProgram(), {"render", "d", "-o", "pages"}, dir.path());
  const std::string out =
      "d/MAP01.ekm: 25 warnings\n"
      "wrote pages/MAP01.ekm.html\n"
      "d/MAP02.ekm: no problems found\n"
      "wrote pages/MAP02.ekm.html\n"
      "wrote pages/index.html\n";
  EXPECT_EQ(result.out, Console(out)) << FirstDifference(result.out, Console(out));
  EXPECT_EQ(result.status, 1);
  const std::string page = ReadFile(dir / "pages/MAP01.ekm.html");
  EXPECT_EQ(Count(page, "<li id=\"finding-"), 21u);
  EXPECT_NE(page.find("<li id=\"finding-20\" class=\"warning\" data-at=\"19 0\" tabindex=\"0\">"
                      "d/MAP01.ekm:22:1: warning: bmp 0 is no tile of the game (1 to 237): evkout "
                      "writes tile 131 [bmp-range]</li>\n"
                      "<li id=\"finding-21\" class=\"warning\">d/MAP01.ekm: warning: 5 more like "
                      "these: the page lists 20 of each check; run evkmap check --all d/MAP01.ekm "
                      "to see them all [bmp-range]</li>"),
            std::string::npos);
  EXPECT_EQ(Count(page, "<path class=\"marker warning\""), 20u);
}

// Bad input for the folder forms: a clear message, status 2 (3 for a folder
// that cannot be made), and nothing written.
TEST(EvkmapFolders, RenderOfAFolderRefusesWhatIsNoFolder) {
  struct BadCase {
    const char* name;
    std::vector<std::string> args;
    std::string err;  // its first line; nothing goes to standard output
    int status;
  };
  // The statuses tell the causes apart: 3 when the output folder cannot be used or made, 4 when
  // there is no map to draw, 64 when the command line itself does not fit.
  const std::vector<BadCase> cases = {
      {"a file where the output folder is expected",
       {"render", "a", "-o", "a/readme.txt"},
       "evkmap: a/readme.txt is not a folder: nothing written\n",
       3},
      {"a device where the output folder is expected",
       {"render", "a", "-o", "/dev/null"},
       "evkmap: /dev/null is not a folder: nothing written\n",
       3},
      {"an output folder whose parent is missing",
       {"render", "a", "-o", "missing/pages"},
       "evkmap: cannot make the folder missing/pages (No such file or directory): nothing "
       "written\n",
       3},
      {"a picture's name for the pages of a folder",
       {"render", "a", "-o", "x.svg"},
       "evkmap: x.svg is a picture's name: the pages of the folder a go into the folder that -o "
       "names\n",
       64},
      {"a folder without maps",
       {"render", "empty", "-o", "pages"},
       "evkmap: empty: no maps (no *.ekm or Map??.set files): nothing written\n",
       4},
      {"no output folder",
       {"render", "a"},
       "evkmap: a is a folder: render writes its pages into the folder that -o names\n",
       64},
      {"-o for the pictures of two folders",
       {"diff", "a", "b", "-o", "d.svg"},
       "evkmap: -o draws the map of B with its differences: it takes two files, not folders\n",
       64},
  };
  for (const BadCase& c : cases) {
    if (UnixDeviceCase(c.args)) continue;
    SCOPED_TRACE(c.name);
    TempDir dir;
    Populate(dir, TwoFolders());
    const RunResult result = RunProgram(EvkmapProgram(), c.args, dir.path(),
                                        RunOptions{.standard_error = StandardError::kCaptured});
    EXPECT_EQ(result.out, "");
    // Only the first line is compared, on both sides, so whatever follows the message does not
    // matter here.
    const std::string first_line = result.err.substr(0, result.err.find('\n') + 1);
    EXPECT_EQ(first_line, Console(c.err).substr(0, Console(c.err).find('\n') + 1));
    EXPECT_EQ(result.status, c.status);
    // Nothing is made where nothing is written.
    EXPECT_EQ(ReadTree(dir.path()), TwoFolders());
  }
}

// A page that cannot be written (a folder stands in its place) stops the run
// with status 3: the pages before it stay, no index is written.
TEST(EvkmapFolders, RenderOfAFolderStopsAtAPageItCannotWrite) {
  TempDir dir;
  DirectoryContents before = TwoFolders();
  // The output folder exists beforehand, which is accepted. The folder inside it has the name of
  // the second map's page, so the first page can be written and the second cannot.
  before["pages"] = "<dir>";
  before["pages/Map02.set.html"] = "<dir>";
  Populate(dir, before);
  const RunResult result = RunProgram(EvkmapProgram(), {"render", "a", "-o", "pages"}, dir.path(),
                                      RunOptions{.standard_error = StandardError::kCaptured});
  // The second map's summary is printed before its page is tried, so it appears without a "wrote"
  // line. MAP03.ekm is not mentioned at all.
  const std::string out =
      "a/MAP01.ekm: no problems found\n"
      "wrote pages/MAP01.ekm.html\n"
      "a/Map02.set: no problems found\n";
  const std::string err =
      "evkmap: cannot write pages/Map02.set.html (Is a directory): the maps after it and the "
      "index are not written\n";
  EXPECT_EQ(result.out, Console(out)) << FirstDifference(result.out, Console(out));
  EXPECT_EQ(result.err, Console(err));
  EXPECT_EQ(result.status, 3);
  DirectoryContents after = ReadTree(dir.path());
  EXPECT_EQ(after.count("pages/MAP01.ekm.html"), 1u);
  // With the one finished page taken out, the tree must be as before, which also shows that there
  // is no index.html.
  after.erase("pages/MAP01.ekm.html");
  EXPECT_EQ(after, before);
}

// diff -o: the picture of B with a marker on each hex that differs; on the
// page each difference is listed and linked to its hex.
TEST(EvkmapDiff, PictureOfTheDifferences) {
  // One hex for each kind of difference, at indexes 1, 3 and 5, so the expected lines are 4, 6 and
  // 8: bmp 9 is tile 8, TT1 11 is terrain 23, and RC goes from 0 to 4.
  std::vector<Hex> hexes = HexesOfA();
  hexes[1].bmp = 9;    // (1, 0)
  hexes[3].TT1 = 11;   // (0, 1)
  hexes[5].RC = 0x04;  // (2, 1), no road direction
  const DirectoryContents files = {{"A.ekm", MapA()}, {"B.ekm", EvkMap(3, 2, hexes)}};
  const std::string lines =
      "B.ekm:4:1: hex (1, 0): tile 1 -> 8\n"
      "B.ekm:6:1: hex (0, 1): terrain 7 (ocean) -> 23 (forest)\n"
      "B.ekm:8:1: hex (2, 1): RC 0 -> 4\n"
      "3 hexes differ\n";
  // The extension chooses the format; the lines on standard output and the status must be the same
  // for all three.
  for (const char* picture : {"d.svg", "d.html", "d.png"}) {
    SCOPED_TRACE(picture);
    TempDir dir;
    Populate(dir, files);
    const RunResult result =
        RunProgram(EvkmapProgram(), {"diff", "A.ekm", "B.ekm", "-o", picture}, dir.path());
    EXPECT_EQ(result.out, Console(lines));
    EXPECT_EQ(result.status, 1);
    DirectoryContents after = ReadDirectory(dir.path());
    // If the picture is missing, this lookup adds an empty entry, so the content checks below fail
    // while the comparison of the other files still holds.
    const std::string bytes = after[picture];
    after.erase(picture);
    EXPECT_EQ(after, files);
    if (std::string(picture) == "d.png") {
      // The eight-byte PNG signature. Markers cannot be searched for as text in this format, so
      // the remaining checks are left to the other two.
      EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
      continue;
    }
    // Three markers in total and one at each of the three places together rule out a marker on an
    // unchanged hex.
    EXPECT_EQ(Count(bytes, "<path class=\"marker"), 3u);
    for (const char* at : {"1 0", "0 1", "2 1"}) {
      EXPECT_EQ(Count(bytes, std::string("class=\"marker warning\" data-at=\"") + at + "\""), 1u)
          << at;
    }
  }
  TempDir dir;
  Populate(dir, files);
  ASSERT_EQ(
      RunProgram(EvkmapProgram(), {"diff", "A.ekm", "B.ekm", "-o", "d.html"}, dir.path()).status,
      1);
  const std::string page = ReadFile(dir / "d.html");
  EXPECT_NE(page.find("<h2>Differences</h2>\n<p id=\"summary\">3 hexes differ</p>"),
            std::string::npos);
  // Entries are numbered in hex order, so the second is hex (0, 1). On the page the text has no
  // file position, and the arrow's > is escaped for HTML.
  EXPECT_NE(page.find("<li id=\"finding-2\" class=\"warning\" data-at=\"0 1\" tabindex=\"0\">hex "
                      "(0, 1): terrain 7 (ocean) -&gt; 23 (forest)</li>"),
            std::string::npos);
}

TEST(EvkmapDiff, PictureRefusals) {
  const DirectoryContents files = {{"A.ekm", MapA()}, {"B.ekm", MapAWith(0, {5})}};
  // In the refused cases the entries afterwards equal those before, so no picture may be left and
  // A.ekm must keep its bytes. Standard output stays empty for usage errors, while a B that cannot
  // be read is reported there.
  const std::vector<Case> cases = {
      {"another extension", {"diff", "A.ekm", "B.ekm", "-o", "d.txt"}, files, "", 64, files},
      {"the picture would replace A",
       {"diff", "A.ekm", "B.ekm", "-o", "A.ekm"},
       files,
       "",
       64,
       files},
      {"B cannot be read: no picture",
       {"diff", "A.ekm", "C.ekm", "-o", "d.svg"},
       files,
       "C.ekm: error: no such file: nothing to check [file-access]\n",
       2,
       files},
      {"no differences: the picture all the same",
       {"diff", "A.ekm", "A.ekm", "-o", "same.svg"},
       files,
       "no differences\n",
       0,
       With(files, "same.svg",
            [] {
              // The expected bytes come from evkmap render on the same map in a directory of its
              // own: without differences, diff -o must draw exactly the plain picture. The lambda
              // returns the bytes by value, so they outlive its temporary directory.
              TempDir dir;
              WriteFile(dir / "A.ekm", MapA());
              (void)RunProgram(EvkmapProgram(), {"render", "A.ekm", "-o", "same.svg"}, dir.path());
              return ReadFile(dir / "same.svg");
            }())},
  };
  for (const Case& c : cases) Check(c);
}

}  // namespace
}  // namespace evk::testing
