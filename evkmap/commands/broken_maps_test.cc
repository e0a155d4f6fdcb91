// Small broken maps, one per fault: the first finding check gives and its
// line, and what fix does with the map: the bytes it writes, or its refusal,
// with its status. Each is run as the designer runs the programs, in a
// folder of its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "evkmap/check/check.h"
#include "evkmap/common/exit_status.h"
#include "formats/evk_map_file.h"
#include "tests/e2e_case.h"
#include "tests/test_support.h"

namespace evkmap {
namespace {

using evk::testing::EvkFile;
using evk::testing::Hex;
using evk::testing::TempDir;

// The hexes of a W x H map, each unlike its neighbours (bmp 12 on).
std::vector<std::string> Hexes(int W, int H) {
  std::vector<std::string> hexes;
  for (int k = 0; k < W * H; ++k) hexes.push_back(Hex(12 + k, 4, 0));
  return hexes;
}

// `text` with the first `from` in it made `to`.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The text of a map with hex line `hex` taken out, or doubled, as a text
// editor does it: the comments stay where they are.
std::string Deleted(const std::string& text, const std::string& hex) {
  return Replace(text, hex + "\r\n", "");
}
std::string Doubled(const std::string& text, const std::string& hex) {
  return Replace(text, hex + "\r\n", hex + "\r\n" + hex + "\r\n");
}

struct Broken {
  const char* name;
  std::string ekm;
  std::string mapset;               // beside the map when not empty
  std::vector<std::string> option;  // of fix, before the file's name
  std::string first;                // "LINE [check]" of check's first finding
  ExitStatus status;                // of fix
  std::string written;              // what fix leaves in m.ekm
  std::string said;                 // a line fix prints
};

// The first finding of `evkmap check m.ekm` as "LINE [check]".
std::string FirstFinding(const std::string& out) {
  const std::string line = out.substr(0, out.find('\n'));
  const std::size_t at = line.find(':');
  const std::size_t line_end = line.find(':', at + 1);
  if (at == std::string::npos || line_end == std::string::npos || line.back() != ']') {
    return line;
  }
  return line.substr(at + 1, line_end - at - 1) + " " + line.substr(line.rfind('['));
}

// mapset.txt whose entries of bmp 12 on give TT1 `TT1`.
std::string Mapset(int entries, int TT1) {
  std::string text = "0\n0\n0\n0\n0\n0\n";
  for (int bmp = 12; bmp < 12 + entries; ++bmp) {
    text += std::to_string(bmp) + " 0 0 " + std::to_string(TT1) + " 0 0 0 0 0\n";
  }
  return text;
}

TEST(BrokenMaps, FirstFindingAndFix) {
  const std::vector<std::string> h12 = Hexes(12, 2);
  const std::string good12 = EvkFile(12, 2, h12);
  // An 11 x 2 map: the last hex of a row stands alone after ;x=10, so the
  // comments pin a line missing there.
  const std::vector<std::string> h11 = Hexes(11, 2);
  std::vector<std::string> h11_mended = h11;
  h11_mended[10] = h11[9];
  const std::string good11 = EvkFile(11, 2, h11);
  // A carriage return just before a byte 26 in the middle: evkout takes the
  // byte 26 into the line and reads on.
  const std::string cr_ctrl_z = Replace(good12, h12[3] + "\r\n", h12[3] + "\r\x1a\r\n");
  // Two carriage returns before it: the second is taken into the line by
  // the first, and the byte 26 ends the text.
  const std::string cr_cr_ctrl_z = Replace(good12, h12[3] + "\r\n", h12[3] + "\r\r\x1a\r\n");
  // One taken into a line, and a later one that ends the text.
  const std::string cr_ctrl_z_then_ctrl_z = Replace(cr_ctrl_z, ";Row 1", "\x1a;Row 1");
  // An empty line in row 0, and the last hex line gone: evkout reads 24
  // data lines, the empty one among them, and converts the map.
  const std::string empty_short =
      Deleted(Replace(good12, h12[4] + "\r\n", "\r\n" + h12[4] + "\r\n"), h12[23]);
  const std::string unpinned = Deleted(good12, h12[3]);
  // A row's hex line as a spreadsheet saves it, and in evkin's layout.
  const std::string saved = "\"12\",4,0,0,0,0,0,0";
  const std::string evkin_line = evk::EvkHexLine(12, {4, 0, 0, 0, 0, 0}, 0);
  const std::string evkin_good = Replace(good12, h12[0] + "\r\n", evkin_line);
  // Rows 1 and 2 of a 12 x 3 map swapped, their ;Row comments with them.
  const std::string good3 = EvkFile(12, 3, Hexes(12, 3));
  const std::size_t row1 = good3.find(";Row 1");
  const std::size_t row2 = good3.find(";Row 2");
  const std::string swapped =
      good3.substr(0, row1) + good3.substr(row2) + good3.substr(row1, row2 - row1);
  // A byte 26 before row 1.
  const std::string ctrl_z = Replace(good12, ";Row 1", "\x1a;Row 1");
  // A 12 x 2 map of look-alike hexes but for one road, from (3, 0) south to
  // (3, 1): the roads tell which of the like lines is the copy, or where the
  // missing one was.
  std::vector<std::string> alike(24, Hex(12, 4, 0));
  alike[3] = Hex(12, 4, 0x10);
  alike[15] = Hex(12, 4, 0x01);
  const std::string roads = EvkFile(12, 2, alike);
  const std::string copied =
      Replace(roads, alike[0] + "\r\n", alike[0] + "\r\n" + alike[0] + "\r\n");
  const std::string lost = Replace(roads, alike[0] + "\r\n", "");
  const Broken cases[] = {
      {"a line typed in among look-alike lines, its terrain not its tile's, fix --likely",
       Replace(roads, alike[0] + "\r\n", alike[0] + "\r\n" + Hex(12, 9, 0) + "\r\n"),
       Mapset(1, 4),
       {"--likely"},
       "7 [line-shift]",
       ExitStatus::kClean,
       roads,
       "m.ekm:8: fixed: removed line 8, likely the hex line too many: its TT1 is not its tile's in "
       "mapset.txt; without it every road meets [line-shift]"},
      {"a copy among look-alike lines: plain fix leaves it",
       copied,
       "",
       {},
       "7 [line-shift]",
       ExitStatus::kErrors,
       copied,
       "m.ekm: nothing to fix"},
      {"a copy among look-alike lines, fix --likely",
       copied,
       "",
       {"--likely"},
       "7 [line-shift]",
       ExitStatus::kClean,
       roads,
       "m.ekm:8: fixed: removed line 8, likely the hex line too many: a copy of line 7; without it "
       "every road meets [line-shift]"},
      {"a line lost among look-alike lines, fix --likely",
       lost,
       "",
       {"--likely"},
       "7 [line-shift]",
       ExitStatus::kClean,
       roads,
       "m.ekm:9: fixed: put back the hex line likely missing here as a copy of the hex line before "
       "it: its values are a guess [line-shift]"},
      {"a number with a fraction of zeros",
       Replace(good12, " 13   4", " 13.0   4"),
       "",
       {},
       "8 [number-text]",
       ExitStatus::kClean,
       Replace(good12, " 13   4", "   13   4"),  // as wide as it was
       "m.ekm:8: fixed: wrote the numbers as plain ones, without the spreadsheet's fractions of "
       "zeros [number-text]"},
      {"a size line with a fraction of zeros",
       Replace(good12, "\r\n12\r\n", "\r\n12.00\r\n"),
       "",
       {},
       "2 [number-text]",
       ExitStatus::kClean,
       good12,
       "m.ekm: 1 fix; wrote m.ekm"},
      {"quoted numbers parted by commas, written in evkin's layout",
       Replace(good12, h12[0], saved),
       "",
       {},
       "7 [hex-fields]",
       ExitStatus::kClean,
       evkin_good,
       "m.ekm:7: fixed: wrote the numbers as plain ones, without the spreadsheet's quotes and "
       "commas [hex-fields]"},
      {"a quoted size line",
       Replace(good12, "\r\n12\r\n", "\r\n\"12\"\r\n"),
       "",
       {},
       "2 [map-size]",
       ExitStatus::kClean,
       good12,
       "m.ekm:2: fixed: wrote the numbers as plain ones, without the spreadsheet's quotes "
       "[map-size]"},
      {"numbers parted by semicolons",
       Replace(good12, h12[0], "12;4;0;0;0;0;0;0"),
       "",
       {},
       "7 [number-text]",
       ExitStatus::kClean,
       evkin_good,
       "m.ekm: 1 fix; wrote m.ekm"},
      {"a fraction that is not zero stays",
       Replace(good12, " 13   4", " 13.5   4"),
       "",
       {},
       "8 [number-text]",
       ExitStatus::kClean,
       Replace(good12, " 13   4", " 13.5   4"),
       "m.ekm: nothing to fix"},
      {"a number with an exponent stays",
       Replace(good12, " 13   4", "  1e3   4"),
       "",
       {},
       "8 [number-text]",
       ExitStatus::kClean,
       Replace(good12, " 13   4", "  1e3   4"),
       "m.ekm: nothing to fix"},
      {"a byte 26 before the last hex line",
       ctrl_z,
       "",
       {},
       "20 [end-of-text]",
       ExitStatus::kErrors,
       ctrl_z,
       "m.ekm: 2 errors left, which fix could not mend: see evkmap check m.ekm"},
      {"two rows swapped with their ;Row comments",
       swapped,
       "",
       {},
       "20 [row-order]",
       ExitStatus::kErrors,
       swapped,
       "m.ekm: 1 error left, which fix could not mend: see evkmap check m.ekm"},
      {"a copy and a deletion in one stretch, the deletion not pinned",
       Doubled(Deleted(good12, h12[3]), h12[16]),
       "",
       {},
       "7 [line-shift]",
       ExitStatus::kErrors,
       Doubled(Deleted(good12, h12[3]), h12[16]),
       "m.ekm:26: not fixed: the shift that makes up for this one, at line 7, has no certain "
       "place; fix mends the shifts of one stretch together or none of them [line-shift]"},
      {"a copy and a deletion in one stretch, both pinned",
       Doubled(Deleted(good11, h11[10]), h11[14]),
       "",
       {},
       "17 [line-shift]",
       ExitStatus::kClean,
       EvkFile(11, 2, h11_mended),
       "m.ekm: 2 fixes; wrote m.ekm"},
      {"a carriage return just before a byte 26",
       cr_ctrl_z,
       "",
       {},
       "10 [control-byte]",
       ExitStatus::kClean,
       Replace(good12, h12[3] + "\r\n", h12[3] + " \r\n"),
       "m.ekm: 2 fixes; wrote m.ekm"},
      {"two carriage returns just before a byte 26",
       cr_cr_ctrl_z,
       "",
       {},
       "10 [control-byte]",
       ExitStatus::kErrors,
       Replace(good12, h12[3] + "\r\n", h12[3] + "\x1a\r\n"),
       "m.ekm:10: fixed: removed 2 carriage returns, which evkout drops [control-byte]"},
      {"a byte 26 taken into a line, then one before row 1",
       cr_ctrl_z_then_ctrl_z,
       "",
       {},
       "10 [control-byte]",
       ExitStatus::kErrors,
       Replace(Replace(good12, h12[3] + "\r\n", h12[3] + " \r\n"), ";Row 1", "\x1a;Row 1"),
       "m.ekm:10: fixed: replaced 1 control byte or tab by a space [control-byte]"},
      {"a repair that would leave fewer hex lines",
       empty_short,
       "",
       {},
       "11 [line-shift]",
       ExitStatus::kErrors,
       empty_short,
       "m.ekm:11: not fixed: would have removed the empty data line; but evkout would then read "
       "23 of the 24 hexes and refuse the map, where it converts it as it is [line-shift]"},
      {"errors left and nothing fix can mend",
       unpinned,
       "",
       {},
       "7 [line-shift]",
       ExitStatus::kErrors,
       unpinned,
       "m.ekm: 2 errors left, which fix could not mend: see evkmap check m.ekm"},
      {"another map's mapset.txt, --terrain-from-tiles",
       good12,
       Mapset(24, 2),
       {"--terrain-from-tiles"},
       "7 [mapset-fit]",
       ExitStatus::kRefused,
       good12,
       "m.ekm: warning: mapset.txt does not fit this map (most hexes differ from their tile's "
       "entry): --terrain-from-tiles would rewrite them from it; give --force to do it; nothing "
       "fixed [mapset-fit]"},
      {"another map's mapset.txt, --terrain-from-tiles --force",
       EvkFile(1, 12, Hexes(1, 12)),
       Mapset(12, 2),
       {"--terrain-from-tiles", "--force"},
       "7 [mapset-fit]",
       ExitStatus::kClean,
       [] {
         std::vector<std::string> hexes = Hexes(1, 12);
         for (std::string& hex : hexes) hex = Replace(hex, "   4   0", "   2   0");
         return EvkFile(1, 12, hexes);
       }(),
       "m.ekm: 12 fixes; wrote m.ekm"},
  };
  for (const Broken& broken : cases) {
    SCOPED_TRACE(broken.name);
    TempDir dir;
    evk::testing::WriteFile(dir / "m.ekm", broken.ekm);
    if (!broken.mapset.empty()) evk::testing::WriteFile(dir / "mapset.txt", broken.mapset);
    const auto checked = evk::testing::RunEvkmapIn(dir, {"check", "m.ekm"});
    EXPECT_EQ(FirstFinding(checked.out), broken.first) << checked.out;
    std::vector<std::string> words = {"fix"};
    words.insert(words.end(), broken.option.begin(), broken.option.end());
    words.push_back("m.ekm");
    const auto fixed = evk::testing::RunEvkmapIn(dir, words);
    EXPECT_EQ(fixed.status, broken.status) << fixed.out;
    EXPECT_EQ(evk::testing::ReadFile(dir / "m.ekm"), broken.written);
    EXPECT_NE(fixed.out.find(broken.said + "\n"), std::string::npos) << fixed.out;
  }
}

// mapset.txt of another map: one finding, every hex's folded under it.
TEST(BrokenMaps, AMapsetThatDoesNotFitIsOneFinding) {
  TempDir dir;
  evk::testing::WriteFile(dir / "m.ekm", EvkFile(12, 2, Hexes(12, 2)));
  evk::testing::WriteFile(dir / "mapset.txt", Mapset(24, 2));
  const auto checked = evk::testing::RunEvkmapIn(dir, {"check", "m.ekm"});
  EXPECT_EQ(checked.out,
            "m.ekm:7:1: warning: mapset.txt does not fit this map: 24 of 24 hexes differ from "
            "their tile's entry, from this line on; it may be another map's (fix "
            "--terrain-from-tiles refuses it without --force); 24 more findings follow from it "
            "[mapset-fit]\n"
            "m.ekm: 1 warning and 24 more that follow from it\n");
  EXPECT_EQ(checked.status, ExitStatus::kWarnings);
}

// The places of a shift the comments do not pin, ranked by the roads, and
// the one check names.
TEST(BrokenMaps, LikelyPlaceOfAShift) {
  std::vector<std::string> alike(24, Hex(12, 4, 0));
  alike[3] = Hex(12, 4, 0x10);
  alike[15] = Hex(12, 4, 0x01);
  const std::string copied =
      Replace(EvkFile(12, 2, alike), alike[0] + "\r\n", alike[0] + "\r\n" + alike[0] + "\r\n");
  const CheckResult result =
      CheckBytes(MapSource::kEvkMapFile,
                 std::span(reinterpret_cast<const std::uint8_t*>(copied.data()), copied.size()));
  ASSERT_FALSE(result.findings.empty());
  EXPECT_NE(result.findings[0].message.find(
                "; line 8 is likely a copy of line 7: without it every road meets"),
            std::string::npos)
      << result.findings[0].message;
  ASSERT_EQ(result.shift_places.size(), 1u);
  const ShiftPlaces& ranked = result.shift_places[0];
  EXPECT_EQ(ranked.line, 7);
  EXPECT_TRUE(ranked.clear);
  // The run of like lines before the road is one place, the road's line and
  // the run after it are others, with roads that meet no road.
  std::vector<std::pair<std::int64_t, std::int64_t>> places;
  for (const ShiftPlace& place : ranked.places) places.emplace_back(place.line, place.unmatched);
  ASSERT_GE(places.size(), 3u);
  EXPECT_EQ(places[0], (std::pair<std::int64_t, std::int64_t>{8, 0}));
  EXPECT_GT(places[1].second, 0);
  EXPECT_TRUE(ranked.places[0].remove);
  EXPECT_EQ(ranked.places[0].copy_of, 7);
}

}  // namespace
}  // namespace evkmap
