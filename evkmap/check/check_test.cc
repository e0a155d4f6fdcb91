// evkmap end to end: Run in a fresh directory, with its standard output and
// error, its exit status and the directory afterwards checked.
#include "evkmap/check/check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "evkmap/check/findings.h"
#include "evkmap/evkmap.h"
#include "formats/byte_stream.h"
#include "tests/e2e_case.h"
#include "tests/test_streams.h"
#include "tests/test_support.h"

namespace evkmap {
namespace {

using evk::testing::DirectoryContents;
using evk::testing::Hex;
using evk::testing::TempDir;

struct Case {
  const char* name;
  std::vector<std::string> args;
  DirectoryContents files;
  std::string out;
  ExitStatus status;
  std::string err = "";
};

void Check(const Case& c) {
  SCOPED_TRACE(c.name);
  TempDir dir;
  evk::testing::Populate(dir, c.files);
  const auto run = evk::testing::RunEvkmapIn(dir, c.args);
  EXPECT_EQ(run.out, c.out) << evk::testing::FirstDifference(run.out, c.out);
  EXPECT_EQ(run.err, c.err);
  EXPECT_EQ(run.status, c.status);
  // check writes nothing.
  DirectoryContents expected = c.files;
  EXPECT_EQ(evk::testing::ReadDirectory(dir.path()), expected);
}

// An EVK map file laid out as evkin writes it, CR LF line ends, with the
// given hex lines (row after row) and, with `marks`, the ";Row" and ";x="
// comment lines; `hexes` may hold more or fewer lines than W x H.
std::string EvkFile(int W, int H, const std::vector<std::string>& hexes, bool marks = true) {
  return evk::testing::EvkFile(
      W, H, hexes,
      {.head = evk::testing::EvkinHead(), .column_names = true, .rows = marks, .columns = marks});
}

// Hex lines of a 2 x 2 map with tile 12 and no roads, line 10, 11, 14 and 15
// of its file (8, 9, 12 and 13 are comments).
std::vector<std::string> Plain(std::size_t count = 4) {
  return std::vector<std::string>(count, Hex(12, 4, 0));
}

std::vector<std::string> With(std::vector<std::string> hexes, std::size_t k, std::string line) {
  hexes[k] = std::move(line);
  return hexes;
}

TEST(EvkmapCheck, EvkMapFileChecks) {
  const std::string long_line = Hex(12, 4, 0) + std::string(250, ' ') + "7 8";
  // A text with each CR LF made a line feed alone.
  const auto lf_alone = [](std::string text) {
    for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos;) text.erase(at, 1);
    return text;
  };
  std::string hexes_lf_alone = EvkFile(21, 1, {}, false);
  for (int k = 0; k < 21; ++k) hexes_lf_alone += Hex(12, 4, 0) + "\n";
  const std::string mapset_12 = "0\n0\n0\n0\n0\n0\n12 0 0 2 0 0 0 0 3\n";
  const Case cases[] = {
      {"clean",
       {"check", "m.ekm"},
       {{"m.ekm", EvkFile(2, 2, Plain())}},
       "m.ekm: not checked: terrain-tile: no mapset.txt beside the map\n"
       "m.ekm: no problems found\n",
       ExitStatus::kClean},
      {"name found by the DOS rules, printed as given",
       {"check", "M.EKM"},
       {{"m.ekm", EvkFile(2, 2, Plain())}},
       "M.EKM: not checked: terrain-tile: no mapset.txt beside the map\n"
       "M.EKM: no problems found\n",
       ExitStatus::kClean},
      {"width out of range",
       {"check", "m.ekm"},
       {{"m.ekm", EvkFile(81, 2, Plain())}},
       // The comments that EvkFile writes for a width of 81 put all 4 hexes in row 0.
       "m.ekm:4:1: error: map size 81 x 2 is outside 1 to 80: evkout refuses the map; the hex "
       "lines and their ;Row and ;x= comments show 4 x 1 [map-size]\n"
       "m.ekm: not checked: terrain-tile: no mapset.txt beside the map\n"
       "m.ekm: 1 error\n",
       ExitStatus::kErrors},
      {"height out of range: the height line is named",
       {"check", "m.ekm"},
       {{"m.ekm", EvkFile(2, 81, Plain())}},
       "m.ekm:6:1: error: map size 2 x 81 is outside 1 to 80: evkout refuses the map; the hex "
       "lines and their ;Row and ;x= comments show 2 x 2 [map-size]\n"
       "m.ekm: not checked: terrain-tile: no mapset.txt beside the map\n"
       "m.ekm: 1 error\n",
       ExitStatus::kErrors},
      {"both out of range: each line is named",
       {"check", "m.ekm"},
       {{"m.ekm", EvkFile(0, 81, {})}},
       "m.ekm:4:1: error: map size 0 x 81 is outside 1 to 80: evkout refuses the map [map-size]\n"
       "m.ekm:6:1: error: map size 0 x 81 is outside 1 to 80: evkout refuses the map [map-size]\n"
       "m.ekm: not checked: terrain-tile: no mapset.txt beside the map\n"
       "m.ekm: 2 errors\n",
       ExitStatus::kErrors},
      {"no height line",
       {"check", "m.ekm"},
       {{"m.ekm", ";c\r\n5\r\n"}},
       "m.ekm:2:1: error: the file ends before its height line: evkout takes H as 0 and refuses "
       "the map [map-size]\n"
       "m.ekm: not checked: terrain-tile: no mapset.txt beside the map\n"
       "m.ekm: 1 error\n",
       ExitStatus::kErrors},
      {"ends early",
       {"check", "m.ekm"},
       {{"m.ekm", EvkFile(2, 2, Plain(3))}},
       "m.ekm:14:1: error: the file ends after 3 of the 4 hex lines of a 2 x 2 map: evkout "
       "refuses it [hex-count]\n"
       "m.ekm: not checked: terrain-tile: no mapset.txt beside the map\n"
       "m.ekm: 1 error\n",
       ExitStatus::kErrors},
      {"W wrong, without comments to show the rows: what the count of lines tells",
       {"check", "m.ekm"},
       {{"m.ekm", EvkFile(3, 2, Plain(), false)}},
       "m.ekm:11:1: error: the file ends after 4 of the 6 hex lines of a 3 x 2 map: evkout "
       "refuses it; the file holds 4 hex lines, which W 2 would make whole [hex-count]\n"
       "m.ekm: not checked: terrain-tile: no mapset.txt beside the map\n"
       "m.ekm: 1 error\n",
       ExitStatus::kErrors},
      {"empty line without comments to shift against",
       {"check", "m.ekm"},
       {{"m.ekm", EvkFile(2, 2, With(Plain(), 1, ""), false)}},
       "m.ekm:9:1: error: empty data line: evkout reads it as hex (1, 0), with tile 131, TT1 0 "
       "and RC 0, and every later hex line one hex on [empty-line]\n"
       "m.ekm: not checked: terrain-tile: no mapset.txt beside the map\n"
       "m.ekm: 1 error\n",
       ExitStatus::kErrors},
      {"long line",
       {"check", "m.ekm"},
       {{"m.ekm", EvkFile(2, 1, {long_line}, false)}},
       "m.ekm:8:255: error: line is too long for evkout, which takes 254 characters of it: it "
       "reads what follows from here, line end included, as a further line [long-line]\n"
       "m.ekm: not checked: terrain-tile: no mapset.txt beside the map\n"
       "m.ekm: 1 error\n",
       ExitStatus::kErrors},
      {"too few numbers and an item that is not one",
       {"check", "m.ekm"},
       {{"m.ekm", EvkFile(2, 1, {"12 4", " 12   4 ;  0   0"})}},
       "m.ekm:10:1: warning: hex line holds 2 of the 5 numbers evkout reads: it leaves TT2, TT3, "
       "RC 0 [hex-fields]\n"
       "m.ekm:11:9: warning: hex line holds \";\", which is not a number, where TT2 should be: "
       "evkout stops reading there and leaves TT2, TT3, RC 0 [hex-fields]\n"
       "m.ekm: not checked: terrain-tile: no mapset.txt beside the map\n"
       "m.ekm: 2 warnings\n",
       ExitStatus::kWarnings},
      {"values out of range",
       {"check", "m.ekm"},
       {{"m.ekm",
         EvkFile(2, 2, {Hex(0, 4, 0), Hex(238, 17, 0), Hex(12, 4, 256), "65537 4 0 0 0"})}},
       "m.ekm:10:3: warning: bmp 0 is no tile of the game (1 to 237): evkout writes tile 131 "
       "[bmp-range]\n"
       "m.ekm:11:1: warning: bmp 238 is no tile of the game (1 to 237): evkout writes tile 131 "
       "[bmp-range]\n"
       "m.ekm:11:6: warning: TT1 17 is outside 0 to 16: evkout writes tile map value 1 and "
       "terrain value 0 [tt1-range]\n"
       "m.ekm:14:17: error: RC 256 is outside 0 to 255: evkout writes its low 8 bits, 0 "
       "[rc-range]\n"
       "m.ekm:15:1: error: bmp 65537 is outside -32768 to 32767: evkout keeps its low 16 bits, "
       "1 [value-range]\n"
       "m.ekm: not checked: terrain-tile: no mapset.txt beside the map\n"
       "m.ekm: 2 errors, 3 warnings\n",
       ExitStatus::kErrors},
      {"negative TT1, quoted as written, which evkout takes as 65535",
       {"check", "m.ekm"},
       {{"m.ekm", EvkFile(2, 2, With(Plain(), 0, Hex(12, -1, 0)))}},
       "m.ekm:10:6: warning: TT1 -1 is outside 0 to 16: evkout takes it as 65535 and writes tile "
       "map value 1 and terrain value 0 [tt1-range]\n"
       "m.ekm: not checked: terrain-tile: no mapset.txt beside the map\n"
       "m.ekm: 1 warning\n",
       ExitStatus::kWarnings},
      {"lines after the last hex",
       {"check", "m.ekm"},
       {{"m.ekm",
         EvkFile(2, 2, Plain()) + "\r\n" + Hex(12, 4, 0) + "\r\n" + Hex(12, 4, 0) + "\r\n"}},
       "m.ekm:17:1: warning: 2 data lines after the last hex line: evkout never reads them; often "
       "a sign of a wrong W or H [lines-after-end]\n"
       "m.ekm: not checked: terrain-tile: no mapset.txt beside the map\n"
       "m.ekm: 1 warning\n",
       ExitStatus::kWarnings},
      {"roads that meet, one that does not, one off the map, bits that are no road",
       {"check", "m.ekm"},
       // (0, 0) south to (0, 1) north meet; (1, 0) at odd x goes south-west
       // to (0, 1), which has no north-east; (1, 1) goes south off the map.
       {{"m.ekm",
         EvkFile(2, 2, {Hex(12, 4, 0x10), Hex(12, 4, 0x20), Hex(12, 4, 0x01), Hex(12, 4, 0x14)})}},
       "m.ekm:11:18: warning: road toward the south-west meets no road: hex (0, 1) has none toward "
       "the north-east [road-unmatched]\n"
       "m.ekm:15:18: note: RC bits 0x04 are no road direction: evkout writes them as they are "
       "[road-bits]\n"
       "m.ekm:15:18: note: road toward the south leads off the map: evkout writes it, and it "
       "ends at the map's edge [road-off-map]\n"
       "m.ekm: not checked: terrain-tile: no mapset.txt beside the map\n"
       "m.ekm: 1 warning, 2 notes\n",
       ExitStatus::kWarnings},
      {"bit 0x40 alone is no road",
       {"check", "m.ekm"},
       {{"m.ekm", EvkFile(1, 1, {Hex(12, 4, 0x40)})}},
       "m.ekm:10:18: note: RC bits 0x40 are no road direction: evkout writes them as they are "
       "[road-bits]\n"
       "m.ekm: not checked: terrain-tile: no mapset.txt beside the map\n"
       "m.ekm: 1 note\n",
       ExitStatus::kClean},
      {"byte 26, a control byte and line feeds alone",
       {"check", "m.ekm"},
       {{"m.ekm", "1\n1\n" + Hex(12, 4, 0) +
                      "\a\n\x1a"
                      "more"}},
       "m.ekm:1:2: note: line ends in a line feed alone, and 2 more lines do: read alike, but the "
       "EVK system ends its lines with CR LF [line-end]\n"
       "m.ekm:3:32: note: control byte 0x07 in the line: evkout reads it as part of the line; the "
       "EVK system writes none [control-byte]\n"
       "m.ekm:4:1: warning: byte 26 (Ctrl-Z) ends the text here: evkout reads none of the 4 bytes "
       "after it [end-of-text]\n"
       "m.ekm: not checked: terrain-tile: no mapset.txt beside the map\n"
       "m.ekm: 1 warning, 2 notes\n",
       ExitStatus::kWarnings},
      {"a long comment line whose rest is a data line, and a carriage return alone",
       {"check", "m.ekm"},
       {{"m.ekm", "1\r\n1\r\n;" + std::string(260, 'c') + "\r\n" + Hex(12, 4, 0) + "\r" + "\r\n"}},
       "m.ekm:3:255: error: line is too long for evkout, which takes 254 characters of it: it "
       "reads what follows from here, line end included, as a further line [long-line]\n"
       "m.ekm:4:1: warning: 1 data line after the last hex line: evkout never reads it; often a "
       "sign of a wrong W or H [lines-after-end]\n"
       "m.ekm:4:32: note: carriage return without a line feed: evkout drops it and takes the "
       "byte after it into the same line [control-byte]\n"
       // The byte after the dropped one is a carriage return kept in the line,
       // so the line feed that follows it ends the line alone.
       "m.ekm:4:34: note: line ends in a line feed alone: read alike, but the EVK system ends "
       "its lines with CR LF [line-end]\n"
       "m.ekm: not checked: terrain-tile: no mapset.txt beside the map\n"
       "m.ekm: 1 error, 1 warning, 2 notes\n",
       ExitStatus::kErrors},
      {"byte 26 as the last byte: nothing after it goes unread",
       {"check", "m.ekm"},
       {{"m.ekm", EvkFile(2, 2, Plain()) + "\x1a"}},
       "m.ekm: not checked: terrain-tile: no mapset.txt beside the map\n"
       "m.ekm: no problems found\n",
       ExitStatus::kClean},
      {"21 lines ended by a line feed alone, all of them",
       {"check", "m.ekm"},
       {{"m.ekm", lf_alone(EvkFile(5, 2, Plain(10)))}},
       "m.ekm:1:39: note: line ends in a line feed alone, and 20 more lines do: read alike, but "
       "the EVK system ends its lines with CR LF [line-end]\n"
       "m.ekm: not checked: terrain-tile: no mapset.txt beside the map\n"
       "m.ekm: 1 note\n",
       ExitStatus::kClean},
      {"21 hex lines ended by a line feed alone",
       {"check", "m.ekm"},
       {{"m.ekm", hexes_lf_alone}},
       "m.ekm:8:32: note: line ends in a line feed alone, and 20 more lines do: read alike, but "
       "the EVK system ends its lines with CR LF [line-end]\n"
       "m.ekm: not checked: terrain-tile: no mapset.txt beside the map\n"
       "m.ekm: 1 note\n",
       ExitStatus::kClean},
      {"EF BB without BF is no byte order mark",
       {"check", "m.ekm"},
       {{"m.ekm", std::string("\xEF\xBB") + "1\r\n1\r\n" + Hex(12, 4, 0) + "\r\n"}},
       "m.ekm:1:1: error: map size 0 x 1 is outside 1 to 80: evkout refuses the map [map-size]\n"
       "m.ekm: not checked: terrain-tile: no mapset.txt beside the map\n"
       "m.ekm: 1 error\n",
       ExitStatus::kErrors},
      // Hexes that differ from the tile's entry in the same fields, but by
      // other values, are each a run of their own.
      {"terrain unlike the tile's, by other values on the next hex",
       {"check", "m.ekm"},
       {{"m.ekm", EvkFile(3, 1, {Hex(12, 4, 0), Hex(12, 5, 0), Hex(12, 5, 0)})},
        {"mapset.txt", mapset_12}},
       "m.ekm:10:1: warning: TT1 4, E3 0 differ from the mapset.txt entry of bmp 12, which has "
       "TT1 2, E3 3: the game shows the tile's picture with other terrain [terrain-tile]\n"
       "m.ekm:11:1: warning: TT1 5, E3 0 differ from the mapset.txt entry of bmp 12, which has "
       "TT1 2, E3 3: the game shows the tile's picture with other terrain; the same on 2 hex "
       "lines in a row, to line 12 [terrain-tile]\n"
       "m.ekm: 2 warnings\n",
       ExitStatus::kWarnings},
      {"no line end after the last line",
       {"check", "m.ekm"},
       {{"m.ekm", "1\r\n1\r\n" + Hex(12, 4, 0)}},
       "m.ekm:3:32: note: the last line has no line end: read alike, but the EVK system ends "
       "every line with CR LF [line-end]\n"
       "m.ekm: not checked: terrain-tile: no mapset.txt beside the map\n"
       "m.ekm: 1 note\n",
       ExitStatus::kClean},
  };
  for (const Case& c : cases) Check(c);
}

// An empty data line in the middle of a row of a 12 x 2 map: the ";x=10"
// line shows the shift, and the one error at the empty line names it as the
// cause; the empty line itself and the line after the end that it pushed out
// follow from it, and --all lists them after it.
TEST(EvkmapCheck, ShiftNamesItsCause) {
  std::vector<std::string> hexes(24, Hex(12, 4, 0));
  hexes[2] = Hex(13, 4, 0);
  std::string file = EvkFile(12, 2, hexes);
  const std::string third = Hex(13, 4, 0) + "\r\n";
  file.insert(file.find(third) + third.size(), "\r\n");
  const std::string cause =
      "m.ekm:13:1: error: the empty data line here is read as hex (3, 0): evkout reads every "
      "later hex line one hex late, as the ;Row and ;x= comments show; 2 more findings follow "
      "from it [line-shift]\n";
  Check({"shifted",
         {"check", "m.ekm"},
         {{"m.ekm", file}},
         cause + "m.ekm: not checked: terrain-tile: no mapset.txt beside the map\n"
                 "m.ekm: 1 error and 2 more that follow from it\n",
         ExitStatus::kErrors});
  Check({"shifted, all listed",
         {"check", "--all", "m.ekm"},
         {{"m.ekm", file}},
         cause +
             "m.ekm:13:1: error: empty data line: evkout reads it as hex (3, 0), with tile 131, "
             "TT1 0 and RC 0, and every later hex line one hex on (follows from line 13) "
             "[empty-line]\n"
             "m.ekm:38:1: warning: 1 data line after the last hex line: evkout never reads it; "
             "often a sign of a wrong W or H (follows from line 13) [lines-after-end]\n"
             "m.ekm: not checked: terrain-tile: no mapset.txt beside the map\n"
             "m.ekm: 1 error and 2 more that follow from it\n",
         ExitStatus::kErrors});
}

// A hex line missing from row 0 of a 12 x 2 map: the comments tell the ten
// lines where it was missed, not which of them, and the file ending one hex
// line short follows from it.
TEST(EvkmapCheck, ShiftByAMissingLine) {
  std::vector<std::string> hexes(24, Hex(12, 4, 0));
  hexes[2] = Hex(13, 4, 0);
  std::string file = EvkFile(12, 2, hexes);
  const std::string third = Hex(13, 4, 0) + "\r\n";
  file.erase(file.find(third), third.size());
  Check({"missing line",
         {"check", "m.ekm"},
         {{"m.ekm", file}},
         "m.ekm:10:1: error: 1 hex line missing between lines 10 and 18: the comments name 10 "
         "hexes there, the file has 9; evkout reads every later hex line 1 hex early; 1 more "
         "finding follows from it [line-shift]\n"
         "m.ekm: not checked: terrain-tile: no mapset.txt beside the map\n"
         "m.ekm: 1 error and 1 more that follows from it\n",
         ExitStatus::kErrors});
}

// One broken map per cause, each a few hexes: the first finding, where it
// stands (line, column and hex), its severity and check, and how many
// findings follow from it.
TEST(EvkmapCheck, TheCauseComesFirst) {
  struct Broken {
    const char* name;
    std::string file;
    int line;
    int column;
    int x;
    int y;
    Severity severity;
    evkmap::Check check;
    std::int64_t folded;
    std::string mapset = "";  // mapset.txt beside the map, when not empty
  };
  // A 2 x 3 map whose hexes each hold a road north and south, as far as the
  // map goes: a shift breaks them.
  std::vector<std::string> roads;
  for (int k = 0; k < 6; ++k) {
    roads.push_back(Hex(12 + k, 4, (k >= 2 ? 0x01 : 0) | (k < 4 ? 0x10 : 0)));
  }
  const std::string good = EvkFile(2, 3, roads);
  const auto without = [&](std::size_t k) {
    std::string file = good;
    const std::string line = roads[k] + "\r\n";
    file.erase(file.find(line), line.size());
    return file;
  };
  const auto doubled = [&](std::size_t k) {
    std::string file = good;
    const std::string line = roads[k] + "\r\n";
    file.insert(file.find(line), line);
    return file;
  };
  std::string wide = good;
  wide.replace(wide.find("\r\n2\r\n"), 5, "\r\n3\r\n");
  std::string tall = good;
  tall.replace(tall.find("\r\n3\r\n"), 5, "\r\n4\r\n");
  // An 11 x 1 map: the hex after ";x=10" is one line, so its loss is exact.
  std::vector<std::string> eleven(11, Hex(12, 4, 0));
  std::string lost = EvkFile(11, 1, eleven);
  lost.erase(lost.rfind(eleven[10] + "\r\n"), eleven[10].size() + 2);
  std::string utf16 = "\xFF\xFE";
  for (const char c : EvkFile(1, 1, {Hex(12, 4, 0)})) utf16 += std::string{c, '\0'};

  const Broken cases[] = {
      {"UTF-8 byte order mark", "\xEF\xBB\xBF" + good, 1, 1, -1, -1, Severity::kError,
       Check::kByteOrderMark, 2},
      // Every byte 0 after an ASCII character follows from it too.
      {"UTF-16 text", utf16, 1, 1, -1, -1, Severity::kError, Check::kByteOrderMark, 15},
      {"W one more than the rows hold", wide, 4, 1, -1, -1, Severity::kError, Check::kSizeLine, 1},
      {"H one more than the rows", tall, 6, 1, -1, -1, Severity::kError, Check::kSizeLine, 1},
      // The comments tell the row, not which of its lines went.
      {"a hex line deleted", without(2), 14, 1, 0, 1, Severity::kError, Check::kLineShift, 1},
      {"a hex line deleted where the comments tell it", lost, 20, 1, 10, 0, Severity::kError,
       Check::kLineShift, 1},
      {"a hex line doubled", doubled(3), 16, 1, 0, 2, Severity::kError, Check::kLineShift, 2},
      {"an empty line among the hexes", EvkFile(2, 3, With(roads, 3, "\r\n" + roads[3])), 15, 1, 1,
       1, Severity::kError, Check::kLineShift, 5},
      {"RC written in hex", EvkFile(1, 1, {" 12   4   0   0 0x11"}), 10, 17, 0, 0,
       Severity::kWarning, Check::kNumberText, 0},
      {"TT1 with letters after it", EvkFile(1, 1, {" 12 17abc 0 0 0"}), 10, 5, 0, 0,
       Severity::kWarning, Check::kNumberText, 0},
      {"a road off the map", EvkFile(1, 1, {Hex(12, 4, 0x01)}), 10, 19, 0, 0, Severity::kNote,
       Check::kRoadOffMap, 0},
      {"bmp changed by hand, its terrain left",
       EvkFile(3, 1, {Hex(12, 4, 0), Hex(12, 4, 0), Hex(12, 4, 0)}), 10, 1, 0, 0,
       Severity::kWarning, Check::kTerrainTile, 0, "0\n0\n0\n0\n0\n0\n12 0 0 2 0 0 0 0 0\n"},
  };
  for (const Broken& broken : cases) {
    SCOPED_TRACE(broken.name);
    TempDir dir;
    evk::testing::WriteFile(dir / "m.ekm", broken.file);
    if (!broken.mapset.empty()) evk::testing::WriteFile(dir / "mapset.txt", broken.mapset);
    const CheckResult result = ReadAndCheck(dir / "m.ekm");
    ASSERT_FALSE(result.findings.empty());
    const Finding& first = result.findings.front();
    EXPECT_EQ(first.line, broken.line) << first.message;
    EXPECT_EQ(first.column, broken.column);
    EXPECT_EQ(first.x, broken.x);
    EXPECT_EQ(first.y, broken.y);
    EXPECT_EQ(first.severity, broken.severity);
    EXPECT_EQ(first.check, broken.check);
    EXPECT_EQ(first.folded, broken.folded);
    EXPECT_EQ(result.folded, broken.folded);
  }
}

// A run of hexes with the same difference from their tile's entry is one
// finding with the count; the fields and both values are named.
TEST(EvkmapCheck, TerrainAgainstTheTile) {
  const std::string config = "0\n0\n0\n0\n0\n0\n12 0 0 2 0 0 0 0 3\n13 0 0 4 0 0 0 0 0\n";
  const std::string file = EvkFile(
      4, 1, {" 12   2   0   0   0   0   0   3", Hex(12, 4, 0), Hex(12, 4, 0), Hex(13, 4, 0)});
  Check({"terrain-tile",
         {"check", "m.ekm"},
         {{"m.ekm", file}, {"mapset.txt", config}},
         "m.ekm:11:1: warning: TT1 4, E3 0 differ from the mapset.txt entry of bmp 12, which has "
         "TT1 2, E3 3: the game shows the tile's picture with other terrain; the same on 2 hex "
         "lines in a row, to line 12 [terrain-tile]\n"
         "m.ekm: 1 warning\n",
         ExitStatus::kWarnings});
  Check({"named with --mapset",
         {"check", "--mapset", "tiles.txt", "m.ekm"},
         {{"m.ekm", file}, {"tiles.txt", config}},
         "m.ekm:11:1: warning: TT1 4, E3 0 differ from the mapset.txt entry of bmp 12, which has "
         "TT1 2, E3 3: the game shows the tile's picture with other terrain; the same on 2 hex "
         "lines in a row, to line 12 [terrain-tile]\n"
         "m.ekm: 1 warning\n",
         ExitStatus::kWarnings});
}

// A hex line written as evkin writes its tile's entry has that terrain; one
// field other than the entry's, before RC or after it, is named alone,
// however the line is laid out.
TEST(EvkmapCheck, TerrainAsWrittenAndEachFieldThatDiffers) {
  const std::string config = "0\n0\n0\n0\n0\n0\n12 0 0 2 5 -7 1 2 3\n";
  const std::array<const char*, 6> names = {"TT1", "TT2", "TT3", "PL", "E2", "E3"};
  const std::array<int, 6> entry = {2, 5, -7, 1, 2, 3};
  // The line of bmp 12 with `values` (TT1 TT2 TT3 PL E2 E3), RC 0, as the
  // writer lays it out ("%3d " each, more fields after) or with one space
  // between the numbers.
  const auto line = [](const std::array<int, 6>& values, bool written) {
    const std::array<int, 8> fields = {12, values[0], values[1], values[2],
                                       0,  values[3], values[4], values[5]};
    std::string text;
    for (const int field : fields) {
      text += written ? evk::Formatted("%3d ", field) : std::to_string(field) + " ";
    }
    return written ? text + "  0   0 " : text.substr(0, text.size() - 1);
  };
  for (const bool written : {true, false}) {
    SCOPED_TRACE(written ? "as written" : "spaced");
    TempDir dir;
    evk::testing::WriteFile(dir / "mapset.txt", config);
    evk::testing::WriteFile(dir / "m.ekm", EvkFile(1, 1, {line(entry, written)}));
    const auto terrain_findings = [&] {
      std::vector<std::string> messages;
      for (const Finding& finding : ReadAndCheck(dir / "m.ekm").findings) {
        if (finding.check == Check::kTerrainTile) messages.push_back(finding.message);
      }
      return messages;
    };
    EXPECT_EQ(terrain_findings(), std::vector<std::string>{});
    for (std::size_t i = 0; i < entry.size(); ++i) {
      std::array<int, 6> values = entry;
      values[i] = 9;
      evk::testing::WriteFile(dir / "m.ekm", EvkFile(1, 1, {line(values, written)}));
      const std::vector<std::string> messages = terrain_findings();
      ASSERT_EQ(messages.size(), 1u) << names[i];
      EXPECT_EQ(messages[0].substr(0, messages[0].find(" from")),
                std::string(names[i]) + " 9 differs")
          << messages[0];
    }
  }
}

// Hexes in a row that differ from their tile's entry alike are one finding,
// however each line is laid out: as evkin writes it, with one space between
// the numbers, or with no PL E2 E3 at all (which then differ in nothing).
// A hex as written, other values or another tile ends the run.
TEST(EvkmapCheck, TerrainRunsWhateverTheLayout) {
  const std::string config = "0\n0\n0\n0\n0\n0\n12 0 0 2 5 -7 1 2 3\n13 0 0 2 5 -7 0 0 0\n";
  using Terrain = std::array<int, 6>;  // TT1 TT2 TT3 PL E2 E3
  const auto written = [](int bmp, const Terrain& t) {
    std::string line = evk::Formatted("%3d %3d %3d %3d %3d %3d %3d %3d", bmp, t[0], t[1], t[2], 0,
                                      t[3], t[4], t[5]);
    for (int k = 0; k < evk::kEvkTrailingZeros; ++k) line += "  0 ";
    return line;
  };
  const auto spaced = [](int bmp, const Terrain& t) {
    return evk::Formatted("%d %d %d %d 0 %d %d %d", bmp, t[0], t[1], t[2], t[3], t[4], t[5]);
  };
  const auto without_pl = [](int bmp, const Terrain& t) {
    return evk::Formatted("%d %d %d %d 0", bmp, t[0], t[1], t[2]);
  };
  const Terrain entry12 = {2, 5, -7, 1, 2, 3};
  const Terrain entry13 = {2, 5, -7, 0, 0, 0};
  const Terrain tt1_4 = {4, 5, -7, 1, 2, 3};
  const auto tt1_differs = [](int line, int bmp, int count) {
    std::string text = evk::Formatted(
        "m.ekm:%d:1: warning: TT1 4 differs from the mapset.txt entry of bmp %d, which has TT1 2: "
        "the game shows the tile's picture with other terrain",
        line, bmp);
    if (count > 1) {
      text += evk::Formatted("; the same on %d hex lines in a row, to line %d", count,
                             line + count - 1);
    }
    return text + " [terrain-tile]\n";
  };
  struct Run {
    const char* name;
    std::vector<std::string> hexes;  // from line 10 on
    std::string findings;
  };
  const std::vector<Run> runs = {
      {"all as written", {written(12, entry12), written(13, entry13), written(12, entry12)}, ""},
      {"written and spaced",
       {written(12, tt1_4), written(12, tt1_4), spaced(12, tt1_4)},
       tt1_differs(10, 12, 3)},
      {"no PL E2 E3, as the entry has them",
       {written(13, {4, 5, -7, 0, 0, 0}), without_pl(13, tt1_4)},
       tt1_differs(10, 13, 2)},
      {"no PL E2 E3, which the entry has other",
       {written(12, tt1_4), without_pl(12, tt1_4)},
       tt1_differs(10, 12, 1) + tt1_differs(11, 12, 1)},
      {"as written between",
       {written(12, tt1_4), written(12, entry12), written(12, tt1_4)},
       tt1_differs(10, 12, 1) + tt1_differs(12, 12, 1)},
      {"other values, other tile",
       {written(12, tt1_4), written(12, {4, 5, -7, 1, 2, 9}), written(13, {4, 5, -7, 0, 0, 0})},
       tt1_differs(10, 12, 1) +
           "m.ekm:11:1: warning: TT1 4, E3 9 differ from the mapset.txt entry of bmp 12, which "
           "has TT1 2, E3 3: the game shows the tile's picture with other terrain "
           "[terrain-tile]\n" +
           tt1_differs(12, 13, 1)},
      {"a value of four characters",
       {written(12, {2, 5, -7, 1, 2, 1000}), written(12, {2, 5, -7, 1, 2, 1000})},
       "m.ekm:10:1: warning: E3 1000 differs from the mapset.txt entry of bmp 12, which has E3 3: "
       "the game shows the tile's picture with other terrain; the same on 2 hex lines in a row, "
       "to line 11 [terrain-tile]\n"},
  };
  for (const Run& run : runs) {
    const auto warnings =
        static_cast<int>(std::count(run.findings.begin(), run.findings.end(), '\n'));
    Check({run.name,
           {"check", "m.ekm"},
           {{"m.ekm", EvkFile(static_cast<int>(run.hexes.size()), 1, run.hexes)},
            {"mapset.txt", config}},
           run.findings + (warnings == 0 ? "m.ekm: no problems found\n"
                                         : evk::Formatted("m.ekm: %d warning%s\n", warnings,
                                                          warnings == 1 ? "" : "s")),
           warnings == 0 ? ExitStatus::kClean : ExitStatus::kWarnings});
  }
}

// Both ways a check adds its findings keep the same number: one that makes no
// message it would not keep (tt1-range), and one that hands each finding over
// as it is (hex-fields).
TEST(EvkmapCheck, TwentyPerCheckUnlessAll) {
  struct Limited {
    const char* check;
    std::string hex;      // each of the 25 hex lines
    std::string finding;  // after "m.ekm:LINE:"
  };
  const Limited checks[] = {
      {"tt1-range", Hex(12, 17, 0),
       "6: warning: TT1 17 is outside 0 to 16: evkout writes tile map value 1 and terrain value "
       "0 [tt1-range]\n"},
      {"hex-fields", "12 4",
       "1: warning: hex line holds 2 of the 5 numbers evkout reads: it leaves TT2, TT3, RC 0 "
       "[hex-fields]\n"},
  };
  for (const Limited& limited : checks) {
    SCOPED_TRACE(limited.check);
    const std::string file = EvkFile(25, 1, std::vector<std::string>(25, limited.hex), false);
    std::string twenty;
    std::string all;
    for (int k = 0; k < 25; ++k) {
      const std::string line = "m.ekm:" + std::to_string(8 + k) + ":" + limited.finding;
      if (k < 20) twenty += line;
      all += line;
    }
    twenty += "m.ekm: warning: 5 more like these not shown (--all shows them) [" +
              std::string(limited.check) + "]\n";
    twenty +=
        "m.ekm: not checked: terrain-tile: no mapset.txt beside the map\n"
        "m.ekm: 25 warnings\n";
    all +=
        "m.ekm: not checked: terrain-tile: no mapset.txt beside the map\n"
        "m.ekm: 25 warnings\n";
    Check({"limit", {"check", "m.ekm"}, {{"m.ekm", file}}, twenty, ExitStatus::kWarnings});
    Check({"--all", {"check", "--all", "m.ekm"}, {{"m.ekm", file}}, all, ExitStatus::kWarnings});
  }
}

TEST(EvkmapCheck, MapSetFileChecks) {
  using evk::testing::MapSetFile;
  const std::string config = "0\n0\n0\n0\n0\n0\n13 0 0 4 1 0 0 0 0\n";
  const Case cases[] = {
      {"an entry line without slot values sets no entry",
       {"check", "Map07.set"},
       {{"Map07.set", MapSetFile(1, 1, {12}, {})}, {"mapset.txt", "0\n0\n0\n0\n0\n0\n13 0 0\n"}},
       "Map07.set: warning: tile number 12 (bmp 13), used by 1 hex from this one on, has no entry "
       "line in mapset.txt: evkin gives it all-zero terrain values at offset 128 (hex 0, 0) "
       "[terrain-entry]\n"
       "Map07.set: not checked: stm-length: no tile map file beside the map set file\n"
       "Map07.set: 1 warning\n",
       ExitStatus::kWarnings},
      {"75 wide and too tall: the height is named",
       {"check", "Map07.set"},
       {{"Map07.set", MapSetFile(75, 56, {}, {})}},
       "Map07.set: error: map size 75 x 56 is larger than evkin's 75 x 55: evkin refuses it at "
       "offset 103 [set-size]\n"
       "Map07.set: 1 error\n",
       ExitStatus::kErrors},
      // The first hex keeps the first byte of its tile number, 12: bmp 13.
      {"short by one tile number and a half",
       {"check", "Map07.set"},
       {{"Map07.set", MapSetFile(2, 1, {12, 12}, {}).substr(0, 123 + 7 * 2 - 3)}},
       "Map07.set: warning: the file is 134 bytes, 3 short of the 123 + 7 x 2 x 1 = 137 of its "
       "size fields: evkin reads the missing bytes as 0, so 1 hex gets bmp 1 at offset 134 "
       "[set-length]\n"
       "Map07.set: not checked: terrain-entry: no mapset.txt beside the map set file\n"
       "Map07.set: not checked: stm-length: no tile map file beside the map set file\n"
       "Map07.set: 1 warning\n",
       ExitStatus::kWarnings},
      {"clean, with mapset.txt and tile map file beside it",
       {"check", "Map07.set"},
       {{"Map07.set", MapSetFile(2, 1, {12, 12}, {0x08, 0x80})},
        {"mapset.txt", config},
        {"Map07.stm", std::string(4, '\0')}},
       "Map07.set: no problems found\n",
       ExitStatus::kClean},
      {"longer than its size fields say, without mapset.txt",
       {"check", "Map07.set"},
       {{"Map07.set", MapSetFile(2, 1, {12, 12}, {0x08, 0x80}) + "xyz"}},
       "Map07.set: warning: the file is 140 bytes, 3 more than the 123 + 7 x 2 x 1 = 137 of its "
       "size fields: evkin never reads them at offset 137 [set-length]\n"
       "Map07.set: not checked: terrain-entry: no mapset.txt beside the map set file\n"
       "Map07.set: not checked: stm-length: no tile map file beside the map set file\n"
       "Map07.set: 1 warning\n",
       ExitStatus::kWarnings},
      {"larger than evkin's grid",
       {"check", "map07.SET"},
       {{"map07.SET", MapSetFile(76, 1, {}, {})}},
       "map07.SET: error: map size 76 x 1 is larger than evkin's 75 x 55: evkin refuses it at "
       "offset 101 [set-size]\n"
       "map07.SET: 1 error\n",
       ExitStatus::kErrors},
      {"short, tile numbers the game lacks, no entries in mapset.txt, tile map file too short",
       {"check", "Map07.set"},
       // The file ends 2 bytes short, so the last hex's tile number is 0.
       {{"Map07.set", MapSetFile(4, 1, {300, 12, 300, 12}, {}).substr(0, 123 + 7 * 4 - 2)},
        {"mapset.txt", config},
        {"Map07.stm", std::string(2, '\0')}},
       "Map07.set: warning: the tile map file beside it is 2 bytes, not the 2 x 4 x 1 = 8 of this "
       "map: the game reads the terrain of its hexes out of step [stm-length]\n"
       "Map07.set: warning: tile number 300 is not one of the game's tiles (0 to 236): evkin "
       "writes bmp 301, which evkout turns into tile 131 at offset 143 (hex 0, 0) [tile-range]\n"
       "Map07.set: warning: tile number 300 (bmp 301), used by 2 hexes from this one on, has no "
       "entry line in mapset.txt: evkin gives them all-zero terrain values at offset 143 (hex 0, "
       "0) [terrain-entry]\n"
       "Map07.set: warning: tile number 300 is not one of the game's tiles (0 to 236): evkin "
       "writes bmp 301, which evkout turns into tile 131 at offset 147 (hex 2, 0) [tile-range]\n"
       "Map07.set: warning: the file is 149 bytes, 2 short of the 123 + 7 x 4 x 1 = 151 of its "
       "size fields: evkin reads the missing bytes as 0, so 1 hex gets bmp 1 at offset 149 "
       "[set-length]\n"
       "Map07.set: warning: tile number 0 (bmp 1), used by 1 hex from this one on, has no entry "
       "line in mapset.txt: evkin gives it all-zero terrain values at offset 149 (hex 3, 0) "
       "[terrain-entry]\n"
       "Map07.set: 6 warnings\n",
       ExitStatus::kWarnings},
  };
  for (const Case& c : cases) Check(c);
}

TEST(EvkmapCheck, NamesThatAreNoRegularFile) {
  {
    // A FIFO that nobody writes: opening it to read would wait for ever.
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "fifo.ekm").c_str(), 0644), 0);
    const auto run = evk::testing::RunEvkmapIn(dir, {"check", "fifo.ekm"});
    EXPECT_EQ(run.status, ExitStatus::kUnreadable);
    EXPECT_EQ(run.out,
              "fifo.ekm: error: is a device, FIFO or socket, not a regular file: not read "
              "[file-access]\n"
              "fifo.ekm: 1 error\n");
  }
  // A folder named on the command line is checked map by map; one named like
  // a map inside such a folder is a map that cannot be read (the folder tests).
  Check({"missing and a device, each an error of its own",
         {"check", "none.ekm", "/dev/null"},
         {},
         "none.ekm: error: no such file: nothing to check [file-access]\n"
         "none.ekm: 1 error\n"
         "/dev/null: error: is a device, FIFO or socket, not a regular file: not read "
         "[file-access]\n"
         "/dev/null: 1 error\n"
         "2 files checked: 2 errors\n",
         ExitStatus::kUnreadable});
}

TEST(EvkmapCheck, CommandLine) {
  const std::string usage =
      "usage: evkmap check [--all] [--mapset FILE] [--format gcc|json|sarif] [-q]\n"
      "                    [--color auto|always|never] FILE|DIR...\n"
      "       evkmap fix FILE [-o OUT] [--dry-run] [--roads] [--terrain-from-tiles]\n"
      "       evkmap render FILE [-o OUT] [--scale N]\n"
      "       evkmap render DIR -o OUTDIR\n"
      "       evkmap diff [--no-terrain] [--format gcc|json] [--color auto|always|never]\n"
      "                   A B [-o OUT]\n"
      "       evkmap edit [FILE|DIR...] [-o OUT.html]\n"
      "       evkmap lsp [--stdio]\n"
      "       evkmap --help | --version\n";
  const std::string check_usage =
      "usage: evkmap check [--all] [--mapset FILE] [--format gcc|json|sarif] [-q]\n"
      "                    [--color auto|always|never] FILE|DIR...\n";
  const Case cases[] = {
      {"nothing", {}, {}, "", ExitStatus::kUsage, "evkmap: a command is required\n" + usage},
      {"no file",
       {"check"},
       {},
       "",
       ExitStatus::kUsage,
       "evkmap check: FILE is required\n" + check_usage},
      {"unknown option",
       {"check", "--none", "m.ekm"},
       {},
       "",
       ExitStatus::kUsage,
       "evkmap check: unknown option '--none'\n" + check_usage},
      {"version", {"--version"}, {}, "evkmap 0.1.0\n", ExitStatus::kClean},
  };
  for (const Case& c : cases) Check(c);

  for (const std::vector<std::string>& help :
       {std::vector<std::string>{"--help"}, std::vector<std::string>{"check", "--help"},
        std::vector<std::string>{"render", "--help"}}) {
    TempDir dir;
    const auto run = evk::testing::RunEvkmapIn(dir, help);
    EXPECT_EQ(run.status, ExitStatus::kClean);
    EXPECT_NE(run.out.find("check"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
  }
}

// Any map that evkin writes from a map set file with tile numbers of the game
// and roads that meet, with a mapset.txt whose TT1 values are 0 to 16 and
// which has an entry for every tile, checks clean; so does its map set file.
TEST(EvkmapCheck, WhatEvkinWritesChecksClean) {
  for (const auto& [W, H] : std::vector<std::pair<int, int>>{{1, 1}, {3, 2}, {12, 8}, {75, 55}}) {
    SCOPED_TRACE(std::to_string(W) + " x " + std::to_string(H));
    std::vector<std::uint16_t> tiles;
    std::vector<std::uint8_t> rcs(static_cast<std::size_t>(W * H));
    for (int k = 0; k < W * H; ++k) tiles.push_back(static_cast<std::uint16_t>((k * 37) % 237));
    // A road along each column, north to south.
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        std::uint8_t& rc = rcs[static_cast<std::size_t>(y * W + x)];
        if (y > 0) rc |= RoadBit(Side::kNorth);
        if (y + 1 < H) rc |= RoadBit(Side::kSouth);
      }
    }
    std::string config = "0\n0\n0\n0\n0\n0\n";
    for (int bmp = 1; bmp <= 237; ++bmp) {
      config += std::to_string(bmp) + " 0 0 " + std::to_string(bmp % 17) + " 1 2 3 4 5\n";
    }
    const std::string map_set = evk::testing::MapSetFile(W, H, tiles, rcs);
    TempDir dir;
    evk::testing::Populate(dir, {{"Map07.set", map_set}, {"mapset.txt", config}});
    ASSERT_EQ(evk::testing::RunProgram(evk::testing::EvkinProgram(), {"7"}, dir.path()).status, 0);
    Check({"evkin's file",
           {"check", "MAP07.ekm", "Map07.set"},
           {{"Map07.set", map_set},
            {"mapset.txt", config},
            {"MAP07.ekm", evk::testing::ReadFile(dir / "MAP07.ekm")}},
           "MAP07.ekm: no problems found\n"
           "Map07.set: not checked: stm-length: no tile map file beside the map set file\n"
           "Map07.set: no problems found\n"
           "2 files checked: no problems found\n",
           ExitStatus::kClean});
  }
}

std::string EvkmapProgram() {
  const char* value = std::getenv("EVK_TEST_EVKMAP");
  return value != nullptr && *value != '\0' ? value : EVK_TEST_EVKMAP_DEFAULT;
}

// A line of megabytes and 50 MB of lines with control bytes after the last
// hex: the real program reads them all, keeps 20 findings a check, and its
// memory stays where a tiny file's run has it.
TEST(EvkmapCheck, HugeInputsKeepMemoryFlat) {
  TempDir dir;
  const std::string small = EvkFile(2, 2, Plain());
  evk::testing::WriteFile(dir / "small.ekm", small);
  {
    std::FILE* file = std::fopen((dir / "big.ekm").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(small.data(), 1, small.size(), file);
    const std::string long_line = std::string(3 << 20, '7') + "\n";
    std::fwrite(long_line.data(), 1, long_line.size(), file);
    std::string block;
    for (int i = 0; i < 1 << 16; ++i) block += "1 \a\n";
    for (int i = 0; i < 200; ++i) std::fwrite(block.data(), 1, block.size(), file);
    ASSERT_EQ(std::fclose(file), 0);
  }
  const evk::testing::RunResult tiny =
      evk::testing::RunProgram(EvkmapProgram(), {"check", "small.ekm"}, dir.path());
  ASSERT_EQ(tiny.status, 0);
  const evk::testing::RunResult big =
      evk::testing::RunProgram(EvkmapProgram(), {"check", "big.ekm"}, dir.path());
  EXPECT_EQ(big.status, 2);
  EXPECT_NE(big.out.find("big.ekm: not checked: terrain-tile: no mapset.txt beside the map\n"
                         "big.ekm: 1 error, 1 warning, 13107201 notes\n"),
            std::string::npos)
      << big.out;
  EXPECT_LE(big.max_rss_kb, tiny.max_rss_kb + 1024);
}

// The man page lists the checks one for one, each with its severity.
TEST(EvkmapCheck, ManPageListsEveryCheck) {
  const std::string page =
      evk::testing::ReadFile(std::string(EVK_TEST_GOLDEN_DIR) + "/../../man/evkmap.1");
  std::size_t listed = 0;
  for (std::size_t at = page.find("\n.BR "); at != std::string::npos;
       at = page.find("\n.BR ", at + 1)) {
    if (page.find("\" (", at) < page.find('\n', at + 1)) ++listed;
  }
  EXPECT_EQ(listed, kRules.size());
  for (const Rule& rule : kRules) {
    std::string name;
    for (const char c : rule.name) {
      if (c == '-') name += '\\';
      name += c;
    }
    const std::string entry =
        "\n.BR " + name + " \" (" + std::string(SeverityName(rule.severity)) + ")\"\n";
    EXPECT_NE(page.find(entry), std::string::npos) << entry;
  }
}

// The printed line of each kind of finding, as the pictures show it too.
TEST(EvkmapCheck, FormatFinding) {
  Finding text;
  text.severity = Severity::kWarning;
  text.check = Check::kBmpRange;
  text.message = "m";
  text.line = 3;
  text.column = 7;
  EXPECT_EQ(FormatFinding("a.ekm", text), "a.ekm:3:7: warning: m [bmp-range]");
  Finding binary = text;
  binary.line = 0;
  binary.offset = 140;
  binary.x = 1;
  binary.y = 0;
  EXPECT_EQ(FormatFinding("a.set", binary),
            "a.set: warning: m at offset 140 (hex 1, 0) [bmp-range]");
  Finding whole = binary;
  whole.offset = -1;
  EXPECT_EQ(FormatFinding("a.set", whole), "a.set: warning: m [bmp-range]");
}

// The model that pictures are drawn from: what the game gets per hex.
TEST(EvkmapCheck, ModelOfAnEvkMapFile) {
  TempDir dir;
  evk::testing::WriteFile(dir / "m.ekm", EvkFile(2, 1, {Hex(238, 16, 0x110), Hex(1, 40, 7)}));
  const CheckResult result = ReadAndCheck(dir / "m.ekm");
  ASSERT_EQ(result.model.W, 2);
  ASSERT_EQ(result.model.H, 1);
  const MapHex& first = result.model.At(0, 0);
  EXPECT_EQ(first.bmp, 238);
  EXPECT_EQ(first.tile, 131);
  EXPECT_EQ(first.TT1, 16);
  EXPECT_EQ(first.terrain, 35);
  EXPECT_EQ(first.RC, 0x10);
  const MapHex& second = result.model.At(1, 0);
  EXPECT_EQ(second.tile, 0);
  EXPECT_EQ(second.terrain, 1);
  EXPECT_EQ(second.RC, 7);
  EXPECT_EQ(result.worst, Severity::kError);
}

// What check finds does not depend on how the file's bytes arrive: a line as
// long as the one before, printable up to its CR LF, is passed over at once,
// and any other takes the byte-wise look. So one byte changed anywhere in
// such a line, to a control byte (those above 26 too, which the line reader
// takes for text), tab, DEL, a byte above 127, a line end or
// byte 26, gives the same findings whether the file comes whole or a byte at
// a time (which never takes the quick way).
TEST(EvkmapCheck, FindingsAlikeHoweverTheBytesArrive) {
  const std::string hex = Hex(1, 0, 0) + "   0   0   0\r\n";
  const std::string hexes = hex + hex + hex;
  const std::string head = EvkFile(3, 2, {}, false);
  const auto findings_of = [](evk::ByteSource& source, std::size_t size) {
    CheckOptions options;
    options.all = true;
    Findings findings(options);
    MapModel model;
    CheckEvkMapText(source, static_cast<std::int64_t>(size), findings, model);
    CheckResult result;
    findings.MoveTo(result);
    std::vector<std::string> lines;
    for (const Finding& finding : result.findings) lines.push_back(FormatFinding("m", finding));
    return lines;
  };
  std::size_t quiet = 0;
  for (std::size_t at = 0; at < hex.size(); ++at) {
    for (const char byte :
         {'\x01', '\t', '\x1b', '\x1f', '\x7f', '\x80', '\xff', '\r', '\n', '\x1a', ';', '7'}) {
      std::string changed = hex;
      changed[at] = byte;
      const std::string file = head + hexes + changed + hex + hex;
      SCOPED_TRACE(testing::Message() << "at " << at << " byte " << int{byte});
      evk::MemoryByteSource whole(file);
      evk::testing::TrickleSource byte_wise(file, 1);
      const std::vector<std::string> found = findings_of(whole, file.size());
      EXPECT_EQ(found, findings_of(byte_wise, file.size()));
      if (found.empty()) ++quiet;
    }
  }
  // A digit in place of a space, or of a digit, leaves most lines quiet.
  EXPECT_GT(quiet, 0u);
}

// check --all sends the findings beyond kFindingsInMemory to a temporary
// file and merges them back: the report is the one kept in memory would
// make, byte for byte. The map: 80 x 80 hex lines too long, under ;Row and
// ;x= comments, with hex 500 missing (a line shift, the cause of the long
// lines after it, found once they are all read), roads without their pair,
// a control byte on every seventh hex and a thousand lines after the end.
// Past the findings shown, the road checks are counted a row at a time
// rather than one road after another: the counts are those of --all, which
// keeps every finding, on maps whose roads meet, miss and leave them in every
// way, edges and corners included: narrower than the 64 columns of a word of
// bits, as wide, wider, and the widest.
TEST(EvkmapCheck, RoadCountsAlikeShownOrAll) {
  for (const auto& [W, H] : {std::pair{30, 30}, std::pair{64, 12}, std::pair{65, 20},
                             std::pair{80, 80}, std::pair{3, 80}}) {
    std::vector<std::string> hexes;
    for (int k = 0; k < W * H; ++k) hexes.push_back(Hex(12, 4, (k * 37 + k / 7) % 256));
    const std::string file = EvkFile(W, H, hexes);
    const auto counts_of = [&](bool all) {
      CheckOptions options;
      options.all = all;
      Findings findings(options);
      MapModel model;
      evk::MemoryByteSource source(file);
      CheckEvkMapText(source, static_cast<std::int64_t>(file.size()), findings, model);
      return std::array<std::int64_t, 3>{findings.Count(Check::kRoadBits),
                                         findings.Count(Check::kRoadOffMap),
                                         findings.Count(Check::kRoadUnmatched)};
    };
    const std::array<std::int64_t, 3> all = counts_of(true);
    EXPECT_EQ(counts_of(false), all) << W << " x " << H;
    // Enough of each that most are counted only.
    for (const std::int64_t count : all) {
      EXPECT_GT(count, 2 * std::int64_t{kFindingsPerCheck}) << W << " x " << H;
    }
  }
}

TEST(EvkmapCheck, SpilledFindingsComeBackInOrder) {
  std::string text = "80\r\n80\r\n";
  int k = 0;
  for (int y = 0; y < 80; ++y) {
    text += ";Row " + std::to_string(y) + "\r\n";
    for (int x = 0; x < 80; ++x) {
      if (x % 10 == 0) text += ";x=" + std::to_string(x) + "\r\n";
      if (++k == 500) continue;
      text += Hex((x * 7 + y * 3) % 237 + 1, (x * 5) % 32, (x + y * 3) % 256);
      if (y >= 40) text += std::string(250, ' ');
      if ((x + y) % 7 == 0) text += '\x02';
      text += "\r\n";
    }
  }
  for (int i = 0; i < 1000; ++i) text += "after\x01 it\r\n";
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  CheckOptions options;
  options.all = true;
  const CheckResult kept = CheckBytes(MapSource::kEvkMapFile, bytes, options);
  options.spill = true;
  const CheckResult spilled = CheckBytes(MapSource::kEvkMapFile, bytes, options);
  ASSERT_NE(spilled.spilled, nullptr);
  EXPECT_LT(spilled.findings.size(), kFindingsInMemory);
  ASSERT_GT(kept.findings.size(), 4 * kFindingsInMemory);
  std::string expected;
  AppendReport(expected, "m", kept, true);
  EXPECT_NE(expected.find("(follows from line"), std::string::npos);
  std::string out;
  AppendReport(out, "m", spilled, true);
  EXPECT_EQ(out, expected) << evk::testing::FirstDifference(out, expected);
  // The hexes and everything else a finding carries come back too.
  std::vector<Finding> back;
  ForEachFinding(spilled, [&](const Finding& finding) { back.push_back(finding); });
  ASSERT_EQ(back.size(), kept.findings.size());
  for (std::size_t i = 0; i < back.size(); ++i) {
    const Finding& a = back[i];
    const Finding& b = kept.findings[i];
    ASSERT_EQ(std::tie(a.x, a.y, a.offset, a.folded, a.cause_column, a.severity),
              std::tie(b.x, b.y, b.offset, b.folded, b.cause_column, b.severity))
        << i;
  }
  EXPECT_EQ(std::tie(spilled.errors, spilled.warnings, spilled.notes, spilled.folded),
            std::tie(kept.errors, kept.warnings, kept.notes, kept.folded));
}

}  // namespace
}  // namespace evkmap
