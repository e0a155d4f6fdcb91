// The edit session: a designer's edits of a small map, saved byte for byte,
// its findings those of check on the saved text, every step undone; and the
// edits it refuses.
#include "evkmap/edit/edit_session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "evkmap/check/check.h"

namespace evkmap {
namespace {

// A hex line in evkin's layout, written here by hand.
std::string Evkin(int bmp, int TT1, int TT2, int TT3, int RC, int PL, int E2, int E3) {
  char line[64];
  std::snprintf(line, sizeof line, "%3d %3d %3d %3d %3d %3d %3d %3d", bmp, TT1, TT2, TT3, RC, PL,
                E2, E3);
  std::string text = line;
  for (int i = 0; i < 24; ++i) text += "  0 ";
  return text + "\r\n";
}

// A 4 x 2 map as a designer left it: a remark, a comment ending in a line
// feed alone, hand-written hex lines of eight numbers, one with a tab, and a
// one-way road from (3, 1) north.
const std::string kOpened =
    ";A small map for the edit tests\r\n"
    ";Hexes across (x)\r\n"
    "4\r\n"
    ";Hexes up/down (y)\n"
    "2\r\n"
    ";Row 0\r\n"
    ";x=0\r\n"
    " 12   4   0   0   0   0   0   0\r\n"
    " 12   4   0   0   0   0   0   0\r\n"
    " 13\t  4   0   0   0   0   0   0\r\n"
    " 14   4   0   0   0   0   0   0\r\n"
    ";Row 1\r\n"
    ";x=0\r\n"
    " 12   4   1   0   0   0   0   0\r\n"
    " 12   4   0   0   0   0   0   0\r\n"
    " 12   4   0   0   0   0   0   0\r\n"
    " 12   4   0   0   1   0   0   0\r\n";

// mapset.txt with an entry for tile 20 only.
const std::string kMapset = "0\n0\n0\n0\n0\n0\n20 0 0 3 1 0 2 0 5\n";

std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::vector<std::string> Lines(const std::vector<Finding>& findings) {
  std::vector<std::string> lines;
  for (const Finding& finding : findings) lines.push_back(FormatFinding("m.ekm", finding));
  return lines;
}

FieldValues One(HexField field, std::int64_t value) {
  FieldValues values;
  values[static_cast<std::size_t>(field)] = value;
  return values;
}

TEST(EditSession, PaintRoadFixUndoRedoSaved) {
  EditSession session(kOpened, kMapset);
  ASSERT_EQ(session.not_editable(), "");
  EXPECT_EQ(session.text(), kOpened);

  // Tile 20 painted on (0, 1) and (1, 1), with its terrain from mapset.txt.
  EXPECT_TRUE(session.Fill({{0, 1}, {1, 1}}, 20).changed);
  // A road from (1, 0), an odd column, south-east to (2, 1), an even one.
  EXPECT_TRUE(session.Road({1, 0}, {2, 1}, true).changed);
  // The tab of (2, 0), one fix alone: the line end of line 4 stays.
  const std::vector<Fixed>& fixes = session.Fixes();
  ASSERT_EQ(fixes.size(), 2u);
  EXPECT_EQ(fixes[0], (Fixed{4, Check::kLineEnd, "made the line end CR LF"}));
  EXPECT_EQ(fixes[1],
            (Fixed{10, Check::kControlByte, "replaced 1 control byte or tab by a space"}));
  EXPECT_TRUE(session.Fix(1).changed);
  const std::string fixed = session.text();
  EXPECT_TRUE(session.Undo());
  EXPECT_NE(session.text(), fixed);
  EXPECT_TRUE(session.Redo());
  EXPECT_EQ(session.text(), fixed);
  EXPECT_EQ(session.steps_to_undo(), 3u);

  const std::string saved =
      ";A small map for the edit tests\r\n"
      ";Hexes across (x)\r\n"
      "4\r\n"
      ";Hexes up/down (y)\n"
      "2\r\n"
      ";Row 0\r\n"
      ";x=0\r\n"
      " 12   4   0   0   0   0   0   0\r\n" +
      Evkin(12, 4, 0, 0, 0x08, 0, 0, 0) +
      " 13   4   0   0   0   0   0   0\r\n"
      " 14   4   0   0   0   0   0   0\r\n"
      ";Row 1\r\n"
      ";x=0\r\n" +
      Evkin(20, 3, 1, 0, 0, 2, 0, 5) + Evkin(20, 3, 1, 0, 0, 2, 0, 5) +
      Evkin(12, 4, 0, 0, 0x80, 0, 0, 0) + " 12   4   0   0   1   0   0   0\r\n";
  EXPECT_EQ(session.text(), saved);

  // The findings are check's on the saved text, with the same mapset.txt.
  const TileTerrain terrain = ParseTileTerrain(Bytes(kMapset));
  CheckOptions options;
  options.terrain = &terrain;
  const CheckResult checked = CheckBytes(MapSource::kEvkMapFile, Bytes(saved), options);
  EXPECT_EQ(Lines(session.checked().findings), Lines(checked.findings));
  EXPECT_EQ(Lines(session.checked().findings),
            (std::vector<std::string>{
                "m.ekm:4:19: note: line ends in a line feed alone: read alike, but the EVK system "
                "ends its lines with CR LF [line-end]",
                "m.ekm:17:19: warning: road toward the north meets no road: hex (3, 0) has none "
                "toward the south [road-unmatched]"}));
  // The picture's map follows the edits.
  EXPECT_EQ(session.checked().model.At(1, 1).bmp, 20);
  EXPECT_EQ(session.checked().model.At(2, 1).RC, 0x80);

  // Taking the road away again takes both halves, as one more step.
  EXPECT_TRUE(session.Road({2, 1}, {1, 0}, false).changed);
  EXPECT_EQ(session.Hex({1, 0}).value()[static_cast<std::size_t>(HexField::kRC)], 0);
  EXPECT_EQ(session.Hex({2, 1}).value()[static_cast<std::size_t>(HexField::kRC)], 0);

  // Every step undone gives the opened bytes back.
  while (session.Undo()) {
  }
  EXPECT_EQ(session.text(), kOpened);
  EXPECT_EQ(session.steps_to_redo(), 4u);
  EXPECT_EQ(Lines(session.checked().findings),
            Lines(CheckBytes(MapSource::kEvkMapFile, Bytes(kOpened), options).findings));
}

// Without mapset.txt a tile is painted alone; a stroke over several hexes,
// the same hex among them twice, is one step; an edit that changes nothing
// is none.
TEST(EditSession, StrokesAndFieldsAreSteps) {
  EditSession session(kOpened);
  const std::vector<HexPosition> stroke = {{0, 0}, {1, 0}, {1, 1}, {1, 0}};
  EXPECT_TRUE(session.Paint(stroke, 30).changed);
  EXPECT_EQ(session.steps_to_undo(), 1u);
  EXPECT_EQ(session.Hex({1, 1}), (HexValues{30, 4, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(session.Hex({2, 1}), (HexValues{12, 4, 0, 0, 0, 0, 0, 0}));
  FieldValues values;
  values[static_cast<std::size_t>(HexField::kTT2)] = -7;
  values[static_cast<std::size_t>(HexField::kE3)] = 1000;
  EXPECT_TRUE(session.Set({{3, 1}, {2, 0}}, values).changed);
  EXPECT_EQ(session.Hex({3, 1}), (HexValues{12, 4, -7, 0, 1, 0, 0, 1000}));
  const std::string text = session.text();
  const EditOutcome again = session.Set({{2, 0}, {3, 1}}, values);
  EXPECT_FALSE(again.changed || again.refused);
  EXPECT_EQ(session.text(), text);
  EXPECT_EQ(session.steps_to_undo(), 2u);
  EXPECT_EQ(FieldNamed("tt2"), HexField::kTT2);
  EXPECT_EQ(FieldNamed("XX"), std::nullopt);
}

// An edit made after an undo starts a new line of steps: the undone one
// cannot be redone on top of it.
TEST(EditSession, AnEditAfterUndoClearsRedo) {
  EditSession session(kOpened);
  ASSERT_TRUE(session.Set({{0, 0}, {0, 0}}, One(HexField::kRC, 1)).changed);
  ASSERT_TRUE(session.Undo());
  EXPECT_EQ(session.steps_to_redo(), 1u);
  ASSERT_TRUE(session.Set({{1, 1}, {1, 1}}, One(HexField::kTT2, 3)).changed);
  const std::string edited = session.text();
  EXPECT_EQ(session.steps_to_redo(), 0u);
  EXPECT_FALSE(session.Redo());
  EXPECT_EQ(session.text(), edited);
  EXPECT_EQ(session.Hex({0, 0}), (HexValues{12, 4, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(session.steps_to_undo(), 1u);
}

// Fix all on a text with nothing left to fix is no step: undo has nothing
// to take back, and redo keeps what it had.
TEST(EditSession, AFixAllThatChangesNothingIsNoStep) {
  EditSession session(kOpened);
  ASSERT_TRUE(session.FixAll().changed);
  const std::string fixed = session.text();
  ASSERT_TRUE(session.Set({{0, 0}, {0, 0}}, One(HexField::kRC, 1)).changed);
  ASSERT_TRUE(session.Undo());
  const EditOutcome again = session.FixAll();
  EXPECT_FALSE(again.changed || again.refused);
  EXPECT_EQ(session.text(), fixed);
  EXPECT_EQ(session.steps_to_undo(), 1u);
  EXPECT_EQ(session.steps_to_redo(), 1u);
  EditSession clean(fixed);
  EXPECT_FALSE(clean.FixAll().changed);
  EXPECT_EQ(clean.steps_to_undo(), 0u);
  EXPECT_FALSE(clean.Undo());
}

// Each field takes the ends of its range, both included.
TEST(EditSession, TakesTheEndsOfEachRange) {
  const struct {
    const char* name;
    HexValues values;  // bmp TT1 TT2 TT3 RC PL E2 E3
  } ends[] = {
      {"highest", {237, 16, 32767, 32767, 255, 32767, 32767, 32767}},
      {"lowest", {1, 0, -32768, -32768, 0, -32768, -32768, -32768}},
  };
  for (const auto& end : ends) {
    SCOPED_TRACE(end.name);
    EditSession session(kOpened);
    FieldValues values;
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = end.values[i];
    const EditOutcome outcome = session.Set({{1, 0}, {1, 0}}, values);
    EXPECT_TRUE(outcome.changed) << outcome.message;
    EXPECT_EQ(session.Hex({1, 0}), end.values);
  }
}

TEST(EditSession, RefusesWhatTheConvertersWouldChange) {
  // (3, 0) holds TT1 17, which evkout would not keep.
  std::string opened = kOpened;
  opened.replace(opened.find(" 14   4"), 7, " 14  17");
  struct Refusal {
    const char* name;
    HexRectangle area;
    FieldValues values;
    std::string message;
  };
  const Refusal refusals[] = {
      {"bmp 0",
       {{0, 0}, {1, 1}},
       One(HexField::kBmp, 0),
       "bmp 0 is outside 1 to 237: nothing changed"},
      {"bmp 238",
       {{0, 0}, {0, 0}},
       One(HexField::kBmp, 238),
       "bmp 238 is outside 1 to 237: nothing changed"},
      {"TT1 17",
       {{0, 0}, {0, 0}},
       One(HexField::kTT1, 17),
       "TT1 17 is outside 0 to 16: nothing changed"},
      {"RC 256",
       {{0, 0}, {0, 0}},
       One(HexField::kRC, 256),
       "RC 256 is outside 0 to 255: nothing changed"},
      {"TT3 beyond 16 bits",
       {{0, 0}, {0, 0}},
       One(HexField::kTT3, 40000),
       "TT3 40000 is outside -32768 to 32767: nothing changed"},
      {"E2 beyond 32 bits",
       {{0, 0}, {0, 0}},
       One(HexField::kE2, -5000000000),
       "E2 -5000000000 is outside -32768 to 32767: nothing changed"},
      {"a value the line keeps",
       {{2, 0}, {3, 0}},
       One(HexField::kRC, 1),
       "hex (3, 0) has TT1 17, outside 0 to 16: give it a value in range too; nothing changed"},
      {"off the map",
       {{0, 0}, {4, 1}},
       One(HexField::kRC, 1),
       "hex (4, 1) is not on the 4 x 2 map: nothing changed"},
  };
  EditSession session(opened);
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    const EditOutcome outcome = session.Set(refusal.area, refusal.values);
    EXPECT_TRUE(outcome.refused);
    EXPECT_EQ(outcome.message, refusal.message);
  }
  EXPECT_EQ(session.Road({0, 0}, {2, 0}, true).message,
            "hexes (0, 0) and (2, 0) are no neighbours: a road joins neighbouring hexes; "
            "nothing changed");
  EXPECT_EQ(session.text(), opened);
  EXPECT_EQ(session.steps_to_undo(), 0u);
  // A tile whose mapset.txt entry holds a TT1 that evkout would not keep.
  EditSession painter(kOpened, "0\n0\n0\n0\n0\n0\n21 0 0 20 0 0 0 0 0\n");
  EXPECT_EQ(painter.Fill({{0, 0}, {1, 0}}, 21).message,
            "the mapset.txt entry of bmp 21 has TT1 20, outside 0 to 16: nothing changed");
  EXPECT_EQ(painter.text(), kOpened);
}

// A copied hex line shifts every later one: no hex is edited until the fix
// for it is made, and then they are.
TEST(EditSession, NoEditWhileTheLinesAreShifted) {
  std::string opened = kOpened;
  const std::string copied = " 13\t  4   0   0   0   0   0   0\r\n";
  opened.insert(opened.find(copied), " 12   4   0   0   0   0   0   0\r\n");
  EditSession session(opened, kMapset);
  const std::string why =
      "no hex can be edited while the map has a line-shift error (line 9): the places of the "
      "hex lines are not known until it is fixed";
  EXPECT_EQ(session.not_editable(), why);
  EXPECT_EQ(session.Set({{0, 0}, {0, 0}}, One(HexField::kRC, 1)).message, why);
  const std::vector<HexPosition> stroke = {{0, 0}};
  EXPECT_EQ(session.Paint(stroke, 20).message, why);
  EXPECT_EQ(session.Road({1, 0}, {2, 1}, true).message, why);
  EXPECT_EQ(session.Hex({0, 0}), std::nullopt);
  EXPECT_EQ(session.text(), opened);

  const std::vector<Fixed>& fixes = session.Fixes();
  ASSERT_EQ(fixes.size(), 3u);
  EXPECT_EQ(fixes[1].check, Check::kLineShift);
  EXPECT_TRUE(session.Fix(1).changed);
  EXPECT_EQ(session.not_editable(), "");
  EXPECT_TRUE(session.Set({{0, 0}, {0, 0}}, One(HexField::kRC, 2)).changed);
  // All the certain fixes at once are fix's, as one step.
  const std::string before = session.text();
  EXPECT_TRUE(session.FixAll().changed);
  EXPECT_EQ(session.text(), FixEvkMapText(before, {}).bytes);
  EXPECT_EQ(session.steps_to_undo(), 3u);
  while (session.Undo()) {
  }
  EXPECT_EQ(session.text(), opened);
}

}  // namespace
}  // namespace evkmap

namespace evkmap {
namespace {

// A 12 x 2 map of look-alike hexes but for a road from (3, 0) south to
// (3, 1), in the layout of the ;Row and ;x= comments.
// A W x H map of tile 12, in evkin's layout, with a road from (1, 0) to
// (2, 1) (an odd column's south-east side) and one from (2, 1) south to
// (2, 2).
std::string GridMap(int W, int H) {
  std::string text = ";Hexes across (x)\r\n" + std::to_string(W) + "\r\n;Hexes up/down (y)\r\n" +
                     std::to_string(H) + "\r\n";
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      int RC = 0;
      if (x == 1 && y == 0) RC = 0x08;         // south-east
      if (x == 2 && y == 1) RC = 0x80 | 0x10;  // north-west, south
      if (x == 2 && y == 2) RC = 0x01;         // north
      text += Evkin(12, 4, 0, 0, RC, 0, 0, 0);
    }
  }
  return text;
}

std::vector<std::string> RoadFindings(const EditSession& session) {
  std::vector<std::string> lines;
  for (const std::string& line : Lines(session.checked().findings)) {
    if (line.find("road") != std::string::npos) lines.push_back(line);
  }
  return lines;
}

TEST(EditSessionGestures, ManyStepsUndoneAsOne) {
  const std::string opened = GridMap(6, 4);
  EditSession session(opened);
  ASSERT_EQ(session.not_editable(), "");
  session.BeginGesture();
  EXPECT_TRUE(session.Road({0, 3}, {1, 3}, true).changed);
  EXPECT_TRUE(session.Road({1, 3}, {2, 3}, true).changed);
  EXPECT_TRUE(session.Road({2, 3}, {3, 3}, true).changed);
  session.EndGesture();
  EXPECT_TRUE(session.Set({{0, 0}, {0, 0}}, One(HexField::kPL, 2)).changed);
  EXPECT_EQ(session.steps_to_undo(), 2u);
  const std::string drawn = session.text();
  EXPECT_TRUE(session.Undo());
  EXPECT_TRUE(session.Undo());
  EXPECT_EQ(session.text(), opened);
  EXPECT_EQ(session.steps_to_undo(), 0u);
  EXPECT_EQ(session.steps_to_redo(), 2u);
  EXPECT_TRUE(session.Redo());
  EXPECT_TRUE(session.Redo());
  EXPECT_EQ(session.text(), drawn);
  // A gesture that changes nothing is no step.
  session.BeginGesture();
  session.EndGesture();
  EXPECT_EQ(session.steps_to_undo(), 2u);
  // A gesture whose end never came ends at an undo: the edits after it are
  // steps of their own.
  session.BeginGesture();
  EXPECT_TRUE(session.Road({0, 2}, {1, 2}, true).changed);
  EXPECT_TRUE(session.Undo());
  EXPECT_TRUE(session.Road({0, 2}, {1, 2}, true).changed);
  EXPECT_TRUE(session.Road({1, 2}, {2, 2}, true).changed);
  EXPECT_EQ(session.steps_to_undo(), 4u);
}

TEST(EditSessionRegions, FloodFillAndLikeHexes) {
  std::string opened = GridMap(5, 3);
  EditSession session(opened);
  // A wall of tile 13 down column 2 parts the map in two.
  const std::vector<HexPosition> wall = {{2, 0}, {2, 1}, {2, 2}};
  EXPECT_TRUE(session.Paint(wall, 13).changed);
  EXPECT_EQ(session.Like({2, 1}, false), wall);
  EXPECT_EQ(session.Like({0, 0}, false).size(), 12u);
  EXPECT_TRUE(session.FloodFill({0, 0}, 14).changed);
  EXPECT_EQ(session.steps_to_undo(), 2u);
  EXPECT_EQ((*session.Hex({1, 2}))[0], 14);
  EXPECT_EQ((*session.Hex({3, 0}))[0], 12);
  EXPECT_EQ(session.Like({0, 0}, false).size(), 6u);
  EXPECT_TRUE(session.FloodFill({9, 9}, 14).refused);
}

TEST(EditSessionRegions, PasteKeepsNeighboursAndCutsEdgeRoads) {
  const std::string opened = GridMap(8, 6);
  EditSession session(opened);
  ASSERT_TRUE(RoadFindings(session).empty());
  // (1, 0) to (2, 1): the road between them inside, the one from (2, 1) to
  // (2, 2) crossing the edge.
  const std::vector<HexPosition> hexes = {{1, 0}, {2, 0}, {1, 1}, {2, 1}};
  std::string why;
  const HexRegion region = session.Copy(hexes, why);
  ASSERT_EQ(region.cells.size(), 4u) << why;
  // The corner (1, 0), an odd column, lands on (4, 2), an even one.
  const EditOutcome pasted = session.Paste(region, {4, 2});
  ASSERT_TRUE(pasted.changed) << pasted.message;
  EXPECT_EQ(pasted.cut, 1);
  EXPECT_EQ(pasted.clipped, 0);
  EXPECT_EQ(pasted.message, "4 hexes pasted; 1 road crossing the region's edge cut on both sides");
  EXPECT_TRUE(RoadFindings(session).empty()) << RoadFindings(session)[0];
  // The road from (1, 0) south-east to (2, 1) joins (4, 2) and its
  // south-east neighbour both ways.
  const HexPosition from = {4, 2};
  const HexPosition to = Neighbour(from, Side::kSouthEast);
  EXPECT_EQ((*session.Hex(from))[4], 0x08);
  EXPECT_EQ((*session.Hex(to))[4], 0x80);
  EXPECT_TRUE(session.Undo());
  EXPECT_EQ(session.text(), opened);

  // Off the map's edge: clipped, and said so.
  const EditOutcome edge = session.Paste(region, {6, 5});
  EXPECT_TRUE(edge.changed);
  EXPECT_EQ(edge.clipped, 1);
  EXPECT_EQ(edge.message,
            "3 hexes pasted; 1 road crossing the region's edge cut on both sides; 1 hex fell off "
            "the map's edge, not pasted");
  EXPECT_TRUE(RoadFindings(session).empty());
  EXPECT_TRUE(session.Undo());

  // Moved: the old place blank, the roads into it cut; one step.
  const EditOutcome moved = session.Move(hexes, {4, 3});
  ASSERT_TRUE(moved.changed) << moved.message;
  EXPECT_EQ(session.steps_to_undo(), 1u);
  EXPECT_EQ((*session.Hex({1, 0}))[0], 1);
  EXPECT_TRUE(RoadFindings(session).empty());
  EXPECT_TRUE(session.Undo());
  EXPECT_EQ(session.text(), opened);
}

TEST(EditSessionRegions, RevertGivesAHexItsOpenedValues) {
  const std::string opened = GridMap(4, 3);
  EditSession session(opened);
  EXPECT_TRUE(session.Set({{0, 0}, {3, 2}}, One(HexField::kPL, 3)).changed);
  for (int x = 0; x < 4; ++x) {
    for (int y = 0; y < 3; ++y) EXPECT_TRUE(session.Revert({x, y}).changed);
  }
  EXPECT_EQ(session.text(), opened);
}

std::string RoadMap(bool lose_first) {
  std::string text = ";Hexes across (x)\r\n12\r\n;Hexes up/down (y)\r\n2\r\n";
  for (int k = 0; k < 24; ++k) {
    if (k % 12 == 0) text += ";Row " + std::to_string(k / 12) + "\r\n";
    if (k % 12 % 10 == 0) text += ";x=" + std::to_string(k % 12) + "\r\n";
    if (k == 0 && lose_first) continue;
    const int RC = k == 3 ? 0x10 : k == 15 ? 0x01 : 0;
    char line[64];
    std::snprintf(line, sizeof line, " 12   4   0   0 %3d   0   0   0\r\n", RC);
    text += line;
  }
  return text;
}

// Text edits are steps like any other, allowed whatever the map's faults,
// and keep every byte they are given.
TEST(EditSessionText, LinesReplacedInsertedAndTakenOut) {
  const std::string opened = RoadMap(true);
  EditSession session(opened);
  EXPECT_FALSE(session.not_editable().empty());  // a line shift: no hex edits
  EXPECT_EQ(session.Lines(1, 2), ";Hexes across (x)\r\n12\r\n");
  EXPECT_EQ(session.Lines(37, 5), "");
  const std::size_t lines = session.line_count();
  // Bytes of every kind, a NUL, a byte 26 and bytes that are no UTF-8.
  const std::string odd = std::string("x\0y\x1a\xff\xe9", 6);
  const EditOutcome put = session.SetLines(7, 0, odd);
  EXPECT_TRUE(put.changed) << put.message;
  EXPECT_EQ(session.line_count(), lines + 1);
  EXPECT_EQ(session.Lines(7, 1), odd + "\n");
  // Two lines for one, then taken out.
  EXPECT_TRUE(session.SetLines(7, 1, "a\r\nb\r").changed);
  EXPECT_EQ(session.Lines(7, 2), "a\r\nb\r\n");
  EXPECT_TRUE(session.SetLines(7, 2, "").changed);
  EXPECT_EQ(session.text(), opened);
  EXPECT_TRUE(session.SetLines(1, 1, ";width\r").changed);
  EXPECT_FALSE(session.SetLines(1, 1, ";width\r").changed);  // the same line: no step
  EXPECT_TRUE(session.SetLines(99, 0, "z").refused);
  while (session.Undo()) {
  }
  EXPECT_EQ(session.text(), opened);
  EXPECT_TRUE(session.Redo());
  EXPECT_EQ(session.Lines(7, 1), odd + "\n");
}

// A last line without its line feed keeps it so when replaced, and gets
// one when a line is added after it.
TEST(EditSessionText, TheLastLine) {
  EditSession session("a\r\nb");
  EXPECT_TRUE(session.SetLines(2, 1, "c").changed);
  EXPECT_EQ(session.text(), "a\r\nc");
  EXPECT_TRUE(session.SetLines(3, 0, "d").changed);
  EXPECT_EQ(session.text(), "a\r\nc\nd\n");
}

// The places of a hex line lost among look-alike lines, best first; the
// best put in makes the map whole again, and a blank line can be painted.
TEST(EditSessionText, PlacesOfAShiftAndChoosingOne) {
  EditSession session(RoadMap(true));
  ASSERT_FALSE(session.checked().findings.empty());
  const std::int64_t line = session.checked().findings[0].line;
  const std::vector<EditSession::PlaceChoice> places = session.Places(line);
  ASSERT_GE(places.size(), 2u);
  EXPECT_EQ(places[0].what, "put in a copy of line 8 before line 9");
  EXPECT_EQ(places[0].evidence, "with a hex line here every road meets");
  EXPECT_EQ(places[1].what, "put in a blank hex line to paint before line 9");
  EXPECT_TRUE(session.Choose(line, 0).changed);
  EXPECT_EQ(session.text(), RoadMap(false));
  EXPECT_TRUE(session.not_editable().empty());
  EXPECT_TRUE(session.Undo());
  EXPECT_TRUE(session.Choose(line, 1).changed);
  EXPECT_TRUE(session.not_editable().empty()) << session.not_editable();
  const HexPosition blank{2, 0};  // the line put in before line 9
  EXPECT_EQ(session.Hex(blank).value()[0], 0);
  EXPECT_TRUE(session.Paint(std::span(&blank, 1), 12).changed);
  EXPECT_EQ(session.Hex(blank).value()[0], 12);
  EXPECT_TRUE(session.Choose(line, 99).refused);
}

// Fix all certain says what it could not mend.
TEST(EditSessionText, FixAllSaysWhatIsLeft) {
  EditSession session(RoadMap(true) + "\n");
  const EditOutcome outcome = session.FixAll();
  EXPECT_TRUE(outcome.changed);
  EXPECT_EQ(outcome.message, "1 fix made; 2 errors left, which fix could not mend");
}

}  // namespace
}  // namespace evkmap
