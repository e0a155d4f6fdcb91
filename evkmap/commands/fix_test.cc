// evkmap fix: each repair as a pair of byte strings, that a second run finds
// nothing more, that check then finds nothing fix claims to repair, and the
// run's files: what it writes, and what it leaves alone.
#include "evkmap/commands/fix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "evkmap/check/check.h"
#include "evkmap/common/line_diff.h"
#include "evkmap/evkmap.h"
#include "formats/dos_file.h"
#include "tests/e2e_case.h"
#include "tests/test_support.h"

namespace evkmap {
namespace {

using evk::testing::DirectoryContents;
using evk::testing::EvkFile;
using evk::testing::Hex;
using evk::testing::TempDir;

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The checks whose findings fix claims to repair without being asked (a
// size line or a shift only where the comments show the repair).
const std::set<Check> kClaimed = {Check::kByteOrderMark, Check::kLineEnd, Check::kControlByte,
                                  Check::kMapSize, Check::kLineShift};

std::vector<Check> FindingsOf(const std::string& bytes) {
  const CheckResult result = CheckBytes(
      MapSource::kEvkMapFile,
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), CheckOptions{});
  std::vector<Check> checks;
  for (const Finding& finding : result.findings) checks.push_back(finding.check);
  return checks;
}

// A 2 x 2 map whose hexes are all alike, and one whose hexes differ.
const std::string kSame = EvkFile(2, 2, std::vector<std::string>(4, Hex(12, 4, 0)));
const std::vector<std::string> kHexes = {Hex(12, 4, 0), Hex(13, 4, 0), Hex(14, 4, 0),
                                         Hex(15, 4, 0)};
const std::string kGood = EvkFile(2, 2, kHexes);

TEST(EvkmapFix, EachRepair) {
  struct Repair {
    const char* name;
    std::string before;
    std::string after;
    std::vector<std::pair<std::int64_t, Check>> fixes;  // the line and check of each fix listed
    FixOptions options = {};
  };
  const std::string hex1 = kHexes[1] + "\r\n";
  std::string lf_only = kGood;
  for (std::size_t at = 0; (at = lf_only.find("\r\n", at)) != std::string::npos;) {
    lf_only.erase(at, 1);
  }
  // A 11 x 1 map whose last hex line is gone: the ";x=10" line tells it.
  const std::vector<std::string> eleven(11, Hex(12, 4, 0));
  const std::string whole = EvkFile(11, 1, eleven);
  const std::string lost = whole.substr(0, whole.size() - eleven[10].size() - 2);
  const Repair repairs[] = {
      {"byte order mark", "\xEF\xBB\xBF" + kGood, kGood, {{1, Check::kByteOrderMark}}},
      {"line feeds alone and a last line without its end",
       lf_only.substr(0, lf_only.size() - 1),
       kGood,
       {{1, Check::kLineEnd}}},
      {"a carriage return too many",
       Replaced(kGood, hex1, kHexes[1] + "\r\r\n"),
       kGood,
       {{8, Check::kLineEnd}}},
      {"a tab and a control byte in hex lines",
       Replaced(Replaced(kGood, " 13   4", "\t13   4"), " 14   4", " 14\a  4"),
       kGood,
       {{8, Check::kControlByte}, {11, Check::kControlByte}}},
      // evkout drops a carriage return and keeps the byte after it.
      {"a carriage return inside a line",
       Replaced(kGood, " 13   4", " 13\r   4"),
       kGood,
       {{8, Check::kControlByte}}},
      {"a DEL byte in a hex line, as the control bytes below 32",
       Replaced(kGood, " 15   4", " 15\x7f  4"),
       kGood,
       {{12, Check::kControlByte}}},
      {"W the rows disagree with",
       Replaced(kGood, "\r\n2\r\n;Hexes up", "\r\n3\r\n;Hexes up"),
       kGood,
       {{2, Check::kSizeLine}}},
      {"H the rows disagree with",
       Replaced(kGood, "\r\n2\r\n;Row 0", "\r\n5\r\n;Row 0"),
       kGood,
       {{4, Check::kSizeLine}}},
      // A size out of range is the map-size finding's, and so is its repair.
      {"H out of range, the rows under their comments whole",
       Replaced(kGood, "\r\n2\r\n;Row 0", "\r\n81\r\n;Row 0"),
       kGood,
       {{4, Check::kMapSize}}},
      {"W out of range, the rows under their comments whole",
       Replaced(kGood, "\r\n2\r\n;Hexes up", "\r\n0\r\n;Hexes up"),
       kGood,
       {{2, Check::kMapSize}}},
      {"a hex line copied", Replaced(kGood, hex1, hex1 + hex1), kGood, {{9, Check::kLineShift}}},
      {"an empty data line", Replaced(kGood, hex1, "\r\n" + hex1), kGood, {{8, Check::kLineShift}}},
      // Put back as a copy of the line before: here the very line that was lost.
      {"a hex line lost where the comments show it", lost, whole, {{18, Check::kLineShift}}},
      {"a one-way road, with --roads",
       EvkFile(2, 1, {Hex(12, 4, 0x08), Hex(12, 4, 0)}),
       EvkFile(2, 1, {Hex(12, 4, 0x08), Hex(12, 4, 128)}),
       {{8, Check::kRoadUnmatched}},
       {.roads = true, .terrain = false, .mapset = ""}},
      // The new RC is wider than the field was: a blank still parts it from TT3.
      {"a one-way road on lines written tight, with --roads",
       EvkFile(2, 1, {"12 4 0 0 8 0 0 0", "12 4 0 0 0 0 0 0"}),
       EvkFile(2, 1, {"12 4 0 0 8 0 0 0", "12 4 0 0 128 0 0 0"}),
       {{8, Check::kRoadUnmatched}},
       {.roads = true, .terrain = false, .mapset = ""}},
  };
  for (const Repair& repair : repairs) {
    SCOPED_TRACE(repair.name);
    const FixedText fixed = FixEvkMapText(repair.before, repair.options);
    EXPECT_EQ(fixed.bytes, repair.after);
    std::vector<std::pair<std::int64_t, Check>> listed;
    for (const Fixed& fix : fixed.fixes) listed.emplace_back(fix.line, fix.check);
    EXPECT_EQ(listed, repair.fixes);
    // A second run finds nothing more to fix.
    const FixedText again = FixEvkMapText(fixed.bytes, repair.options);
    EXPECT_EQ(again.bytes, fixed.bytes);
    EXPECT_TRUE(again.fixes.empty());
  }
}

// The terrain of each hex from its tile's entry, with mapset.txt beside the
// map; without --terrain-from-tiles the terrain stays as drawn.
TEST(EvkmapFix, TerrainFromTiles) {
  TempDir dir;
  evk::testing::WriteFile(dir / "mapset.txt", "0\n0\n0\n0\n0\n0\n12 0 0 2 0 0 0 0 3\n");
  const std::string before = EvkFile(1, 1, {Hex(12, 4, 0)});
  const std::string after = EvkFile(1, 1, {" 12   2   0   0   0   0   0   3"});
  FixOptions options;
  options.terrain = true;
  const FixedText fixed = FixEvkMapText(before, options, dir.path() + "/");
  EXPECT_EQ(fixed.bytes, after);
  ASSERT_EQ(fixed.fixes.size(), 2u);
  EXPECT_EQ(fixed.fixes[0].what, "set TT1 to 2 from the mapset.txt entry of bmp 12");
  EXPECT_EQ(fixed.fixes[1].what, "set E3 to 3 from the mapset.txt entry of bmp 12");
  EXPECT_EQ(FixEvkMapText(after, options, dir.path() + "/").fixes.size(), 0u);
  EXPECT_EQ(FixEvkMapText(before, {}, dir.path() + "/").bytes, before);
}

// A map with every kind of fault, fixed: check then finds only what fix does
// not claim to repair, and nothing a second fix would change.
TEST(EvkmapFix, EveryFaultFixedThenChecked) {
  std::vector<std::string> hexes;
  for (int k = 0; k < 8; ++k) hexes.push_back(Hex(12 + k, 4, k == 1 ? 0x10 : 0));
  std::string file = "\xEF\xBB\xBF" + EvkFile(2, 4, hexes);
  file = Replaced(file, "\r\n2\r\n;Hexes up", "\r\n4\r\n;Hexes up");                // W
  file = Replaced(file, hexes[2] + "\r\n", hexes[2] + "\n");                        // a line end
  file = Replaced(file, " 15   4", "\t15\x01  4");                                  // tab, control
  file = Replaced(file, hexes[4] + "\r\n", "\r\n" + hexes[4] + "\r\n");             // an empty line
  file = Replaced(file, hexes[5] + "\r\n", hexes[5] + "\r\n" + hexes[5] + "\r\n");  // a copy
  const FixedText fixed = FixEvkMapText(file, {});
  EXPECT_EQ(fixed.fixes.size(), 6u);
  const std::vector<Check> left = FindingsOf(fixed.bytes);
  for (const Check check : left) EXPECT_EQ(kClaimed.count(check), 0u) << RuleOf(check).name;
  // The road of (1, 0) south meets none: fix does not draw without --roads.
  EXPECT_EQ(left, std::vector<Check>{Check::kRoadUnmatched});
  EXPECT_EQ(FixEvkMapText(fixed.bytes, {}).bytes, fixed.bytes);
}

// A size out of range makes a count of missing hex lines that no map can
// have: fix puts none of them back, rather than a file of guesses many
// thousand times the size of the map.
TEST(EvkmapFix, NoHugeRunOfCopiesForASizeOutOfRange) {
  std::string text = "11\r\n165536\r\n;Row 0\r\n;x=0\r\n";
  for (int x = 0; x < 10; ++x) text += "  1  1  0  0  0  0  0  0\r\n";
  text += ";x=10\r\n";
  const std::vector<Check> found = FindingsOf(text);
  ASSERT_NE(std::count(found.begin(), found.end(), Check::kLineShift), 0);
  EXPECT_EQ(FixEvkMapText(text, {}).bytes, text);
}

using FixRun = evk::testing::InProcessRun<ExitStatus>;

FixRun RunIn(const TempDir& dir, const std::vector<std::string>& words) {
  return evk::testing::RunEvkmapIn(dir, words);
}

// Each repair made alone, as an editor offers them: the first of those
// listed each time, until none is left, gives what fix gives at once; each
// changes the text and lists itself only.
TEST(EvkmapFix, OneByOne) {
  std::vector<std::string> hexes;
  for (int k = 0; k < 8; ++k) hexes.push_back(Hex(12 + k, 4, 0));
  std::string file = "\xEF\xBB\xBF" + EvkFile(2, 4, hexes);
  file = Replaced(file, hexes[2] + "\r\n", hexes[2] + "\n");                        // a line end
  file = Replaced(file, " 15   4", "\t15\x01  4");                                  // tab, control
  file = Replaced(file, hexes[4] + "\r\n", "\r\n" + hexes[4] + "\r\n");             // an empty line
  file = Replaced(file, hexes[5] + "\r\n", hexes[5] + "\r\n" + hexes[5] + "\r\n");  // a copy
  std::vector<std::pair<std::int64_t, Check>> first;
  for (const Fixed& fix : FixesOneByOne(file)) first.emplace_back(fix.line, fix.check);
  EXPECT_EQ(first, (std::vector<std::pair<std::int64_t, Check>>{{1, Check::kByteOrderMark},
                                                                {11, Check::kLineEnd},
                                                                {12, Check::kControlByte},
                                                                {15, Check::kLineShift},
                                                                {18, Check::kLineShift}}));
  std::string text = file;
  std::vector<Check> made;
  for (int step = 0; step < 10; ++step) {
    const std::vector<Fixed> listed = FixesOneByOne(text);
    if (listed.empty()) break;
    const FixedText one = FixOne(text, listed.front());
    EXPECT_EQ(one.fixes, std::vector<Fixed>{listed.front()});
    EXPECT_NE(one.bytes, text);
    made.push_back(listed.front().check);
    text = one.bytes;
  }
  EXPECT_EQ(made, (std::vector<Check>{Check::kByteOrderMark, Check::kLineEnd, Check::kControlByte,
                                      Check::kLineShift, Check::kLineShift}));
  EXPECT_EQ(text, FixEvkMapText(file, {}).bytes);
  // A fix that is not among those listed changes nothing.
  const FixedText none =
      FixOne(text, {1, Check::kByteOrderMark, "removed the UTF-8 byte order mark"});
  EXPECT_EQ(none.bytes, text);
  EXPECT_TRUE(none.fixes.empty());
}

TEST(EvkmapFix, WritesFileOrOutAndNothingElse) {
  const std::string broken = Replaced(kGood, kHexes[1] + "\r\n", kHexes[1] + "\n");
  {
    TempDir dir;
    evk::testing::WriteFile(dir / "m.ekm", broken);
    const FixRun run = RunIn(dir, {"fix", "--dry-run", "m.ekm"});
    EXPECT_EQ(run.status, ExitStatus::kClean);
    EXPECT_EQ(run.out,
              "m.ekm:8: fixed: made the line end CR LF [line-end]\n"
              "--- m.ekm\n"
              "+++ m.ekm\n"
              "@@ -5,7 +5,7 @@\n"
              " ;Row 0\r\n"
              " ;x=0\r\n"
              "  12   4   0   0   0   0   0   0\r\n"
              "- 13   4   0   0   0   0   0   0\n"
              "+ 13   4   0   0   0   0   0   0\r\n"
              " ;Row 1\r\n"
              " ;x=0\r\n"
              "  14   4   0   0   0   0   0   0\r\n"
              "m.ekm: 1 fix to make; nothing changed (--dry-run)\n");
    EXPECT_EQ(evk::testing::ReadDirectory(dir.path()), (DirectoryContents{{"m.ekm", broken}}));
  }
  {
    TempDir dir;
    evk::testing::WriteFile(dir / "m.ekm", broken);
    const FixRun run = RunIn(dir, {"fix", "m.ekm", "-o", "new.ekm"});
    EXPECT_EQ(run.status, ExitStatus::kClean);
    EXPECT_EQ(run.out,
              "m.ekm:8: fixed: made the line end CR LF [line-end]\n"
              "m.ekm: 1 fix; wrote new.ekm\n");
    EXPECT_EQ(evk::testing::ReadDirectory(dir.path()),
              (DirectoryContents{{"m.ekm", broken}, {"new.ekm", kGood}}));
  }
  {
    TempDir dir;
    evk::testing::WriteFile(dir / "m.ekm", broken);
    EXPECT_EQ(RunIn(dir, {"fix", "M.EKM"}).status, ExitStatus::kClean);
    EXPECT_EQ(evk::testing::ReadDirectory(dir.path()), (DirectoryContents{{"m.ekm", kGood}}));
    const FixRun again = RunIn(dir, {"fix", "m.ekm"});
    EXPECT_EQ(again.out, "m.ekm: nothing to fix\n");
    EXPECT_EQ(evk::testing::ReadDirectory(dir.path()), (DirectoryContents{{"m.ekm", kGood}}));
  }
  {
    // Nothing to fix, and OUT named: OUT is written all the same, a copy.
    TempDir dir;
    evk::testing::WriteFile(dir / "m.ekm", kGood);
    const FixRun run = RunIn(dir, {"fix", "m.ekm", "-o", "new.ekm"});
    EXPECT_EQ(run.status, ExitStatus::kClean);
    EXPECT_EQ(run.out, "m.ekm: nothing to fix; wrote new.ekm\n");
    EXPECT_EQ(evk::testing::ReadDirectory(dir.path()),
              (DirectoryContents{{"m.ekm", kGood}, {"new.ekm", kGood}}));
  }
}

// The hunks of the --dry-run diff are those of diff -u: changes with at most
// twice the three lines of context between them share one hunk.
TEST(EvkmapFix, DiffHunksAsDiffU) {
  // Lines "line 1" to "line 16", those of `changed` in capitals.
  const auto lines = [](std::set<int> changed) {
    std::string text;
    for (int k = 1; k <= 16; ++k) {
      text += (changed.count(k) > 0 ? "LINE " : "line ") + std::to_string(k) + "\n";
    }
    return text;
  };
  struct Hunks {
    const char* name;
    std::set<int> changed;
    std::string hunks;  // after the "---" and "+++" lines
  };
  const Hunks cases[] = {
      {"six lines between: one hunk",
       {3, 10},
       "@@ -1,13 +1,13 @@\n"
       " line 1\n line 2\n-line 3\n+LINE 3\n line 4\n line 5\n line 6\n line 7\n line 8\n"
       " line 9\n-line 10\n+LINE 10\n line 11\n line 12\n line 13\n"},
      {"seven lines between: two hunks",
       {3, 11},
       "@@ -1,6 +1,6 @@\n"
       " line 1\n line 2\n-line 3\n+LINE 3\n line 4\n line 5\n line 6\n"
       "@@ -8,7 +8,7 @@\n"
       " line 8\n line 9\n line 10\n-line 11\n+LINE 11\n line 12\n line 13\n line 14\n"},
  };
  for (const Hunks& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(UnifiedDiff("m.ekm", lines({}), lines(c.changed)),
              "--- m.ekm\n+++ m.ekm\n" + c.hunks);
  }
}

TEST(EvkmapFix, BadInputChangesNothing) {
  std::string utf16 = "\xFF\xFE";
  for (const char c : kGood) utf16 += std::string{c, '\0'};
  std::string utf16_big_endian = "\xFE\xFF";
  for (const char c : kGood) utf16_big_endian += std::string{'\0', c};
  const std::string broken = "\xEF\xBB\xBF" + kGood;
  struct Bad {
    const char* name;
    std::vector<std::string> args;
    DirectoryContents files;
    ExitStatus status;
    std::string out;
    std::string err = "";
  };
  const Bad cases[] = {
      {"no such file",
       {"fix", "none.ekm"},
       {},
       ExitStatus::kUnreadable,
       "none.ekm: error: no such file: nothing fixed [file-access]\n"},
      {"a folder",
       {"fix", "d.ekm"},
       {{"d.ekm", "<dir>"}},
       ExitStatus::kUnreadable,
       "d.ekm: error: is a directory, not a map file: nothing fixed [file-access]\n"},
      {"UTF-16 text",
       {"fix", "m.ekm"},
       {{"m.ekm", utf16}},
       ExitStatus::kErrors,
       "m.ekm: error: the file is UTF-16 text, which evkout cannot read: save it as plain text; "
       "nothing fixed [byte-order-mark]\n"},
      {"big-endian UTF-16 text",
       {"fix", "m.ekm"},
       {{"m.ekm", utf16_big_endian}},
       ExitStatus::kErrors,
       "m.ekm: error: the file is UTF-16 text, which evkout cannot read: save it as plain text; "
       "nothing fixed [byte-order-mark]\n"},
      {"a map set file",
       {"fix", "Map07.set"},
       {{"Map07.set", "x"}},
       ExitStatus::kErrors,
       "Map07.set: error: is a map set file: fix mends EVK map files only; nothing fixed "
       "[file-access]\n"},
      {"OUT in a folder that is not there: FILE as it was",
       {"fix", "m.ekm", "-o", "no/new.ekm"},
       {{"m.ekm", broken}},
       ExitStatus::kNotWritten,
       "m.ekm:1: fixed: removed the UTF-8 byte order mark [byte-order-mark]\n",
       "evkmap: cannot write no/new.ekm (No such file or directory): any file of that name is left "
       "as it was\n"},
  };
  for (const Bad& bad : cases) {
    SCOPED_TRACE(bad.name);
    TempDir dir;
    evk::testing::Populate(dir, bad.files);
    const FixRun run = RunIn(dir, bad.args);
    EXPECT_EQ(run.status, bad.status);
    EXPECT_EQ(run.out, bad.out);
    EXPECT_EQ(run.err, bad.err);
    EXPECT_EQ(evk::testing::ReadDirectory(dir.path()), bad.files);
  }
}

// The new file cannot be synced: FILE stays as it was, and no temporary file
// is left beside it.
TEST(EvkmapFix, AFailedWriteLeavesTheFile) {
  const std::string broken = "\xEF\xBB\xBF" + kGood;
  TempDir dir;
  evk::testing::WriteFile(dir / "m.ekm", broken);
  evk::FileSystemCalls failing = evk::SystemFileCalls();
  failing.sync = [](int) {
    errno = EIO;
    return -1;
  };
  const evk::FileSystemCalls previous = evk::ReplaceFileCalls(failing);
  const FixRun run = RunIn(dir, {"fix", "m.ekm"});
  evk::ReplaceFileCalls(previous);
  EXPECT_EQ(run.status, ExitStatus::kNotWritten);
  EXPECT_EQ(run.err, "evkmap: cannot write m.ekm (Input/output error): m.ekm is left as it was\n");
  EXPECT_EQ(evk::testing::ReadDirectory(dir.path()), (DirectoryContents{{"m.ekm", broken}}));
}

}  // namespace
}  // namespace evkmap
