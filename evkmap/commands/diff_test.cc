/*
 * Tests of the map comparison on small maps built in memory, with no map file read. The folder and
 * pair tests pass a reader that looks names up in a table, so they also fix how folder and file
 * name are joined. The text tests compare the exit status and the complete output, which makes
 * wording, order and line feeds part of what is tested. The picture test instead decodes the PNG
 * and probes single pixels.
 */
#include "evkmap/commands/diff.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "evkmap/picture/png_decoder_for_tests.h"

namespace evkmap {
namespace {

// A map whose hexes are all alike. Two of these of the same size can differ in RC alone, so the
// expected text has one line for each hex, or none.
MapModel Map(int W, int H, std::uint8_t RC) {
  MapModel map;
  map.W = W;
  map.H = H;
  map.hexes.assign(static_cast<std::size_t>(W * H), MapHex{.bmp = 1, .terrain = 1, .RC = RC});
  return map;
}

TEST(DiffMaps, AnUnfitFileGivesItsLinesAndNoComparison) {
  const DiffInput good{Map(2, 2, 0), {}};
  // The map stays empty and only `errors` is filled, which is enough to stop the comparison. The
  // line is given without a line feed; DiffMaps adds it.
  const DiffInput bad{{}, {"B.ekm:1:1: error: map size 0 x 3 out of range [size-range]"}};
  std::string out;
  EXPECT_EQ(DiffMaps(good, bad, "A.ekm", "B.ekm", {}, out), ExitStatus::kTrouble);
  EXPECT_EQ(out, "B.ekm:1:1: error: map size 0 x 3 out of range [size-range]\n");
  out.clear();
  EXPECT_EQ(DiffMaps(good, good, "A.ekm", "A.ekm", {}, out), ExitStatus::kSame);
  EXPECT_EQ(out, "no differences\n");
}

TEST(DiffFolders, PairsByNameAndReportsWhatOnlyOneHas) {
  const std::map<std::string, DiffInput> files = {
      {"old/MAP01.ekm", {Map(2, 2, 0), {}}}, {"new/map01.EKM", {Map(2, 2, 0), {}}},
      {"old/MAP02.ekm", {Map(2, 2, 0), {}}}, {"new/MAP03.ekm", {Map(2, 2, 0), {}}},
      {"old/Map04.set", {Map(2, 2, 0), {}}}, {"new/Map04.set", {Map(2, 2, 8), {}}},
  };
  // at() throws for a name not in the table, so a wrong folder, separator or letter case in a name
  // passed to the reader fails the test.
  const DiffReader read = [&](const std::string& name) { return files.at(name); };
  std::string out;
  EXPECT_EQ(DiffFolders("old", {"MAP01.ekm", "MAP02.ekm", "Map04.set"}, "new",
                        {"map01.EKM", "MAP03.ekm", "Map04.set"}, read, {}, out, nullptr),
            ExitStatus::kDiffer);
  // The heading takes the first folder's spelling, MAP01.ekm and not map01.EKM, and lines about
  // unpaired maps stand in name order among the pairs.
  EXPECT_EQ(out,
            "MAP01.ekm:\n"
            "no differences\n"
            "only in old: MAP02.ekm\n"
            "only in new: MAP03.ekm\n"
            "Map04.set:\n"
            "hex (0, 0): RC 0 -> 8\n"
            "hex (1, 0): RC 0 -> 8\n"
            "hex (0, 1): RC 0 -> 8\n"
            "hex (1, 1): RC 0 -> 8\n"
            "4 hexes differ\n");
}

TEST(DiffFolders, StatusIsTheWorst) {
  // The first pair cannot be compared and the second differs: trouble outranks a difference, and
  // it does not keep the later pair from being compared.
  const std::map<std::string, DiffInput> files = {
      {"a/MAP01.ekm", {{}, {"a/MAP01.ekm: error: cannot open [open]"}}},
      {"b/MAP01.ekm", {Map(1, 1, 0), {}}},
      {"a/MAP02.ekm", {Map(1, 1, 0), {}}},
      {"b/MAP02.ekm", {Map(1, 1, 1), {}}},
  };
  const DiffReader read = [&](const std::string& name) { return files.at(name); };
  std::string out;
  std::ostringstream terminal;
  EXPECT_EQ(DiffFolders("a", {"MAP01.ekm", "MAP02.ekm"}, "b", {"MAP01.ekm", "MAP02.ekm"}, read, {},
                        out, &terminal),
            ExitStatus::kTrouble);
  EXPECT_EQ(out,
            "MAP01.ekm:\n"
            "a/MAP01.ekm: error: cannot open [open]\n"
            "MAP02.ekm:\n"
            "hex (0, 0): RC 0 -> 1\n"
            "1 hex differs\n");
  EXPECT_EQ(terminal.str(), "");  // two maps are too few for a progress line

  out.clear();
  EXPECT_EQ(DiffFolders("a", {}, "b", {}, read, {}, out, nullptr), ExitStatus::kSame);
  EXPECT_EQ(out, "");
}

TEST(DiffPairs, EachEvkMapAgainstTheMapSetOfItsNumber) {
  const std::map<std::string, DiffInput> files = {
      {"maps/MAP01.ekm", {Map(2, 1, 0), {}}}, {"maps/Map01.set", {Map(2, 1, 0), {}}},
      {"maps/MAP02.ekm", {Map(2, 1, 0), {}}}, {"maps/Map02.set", {Map(2, 1, 4), {}}},
      {"maps/MAP03.ekm", {Map(2, 1, 0), {}}}, {"maps/Map04.set", {Map(2, 1, 0), {}}},
  };
  const DiffReader read = [&](const std::string& name) { return files.at(name); };
  std::string out;
  EXPECT_EQ(
      DiffPairs("maps",
                {"MAP01.ekm", "Map01.set", "MAP02.ekm", "Map02.set", "MAP03.ekm", "Map04.set"},
                read, {}, out, nullptr),
      ExitStatus::kDiffer);
  EXPECT_EQ(out,
            "MAP01.ekm and Map01.set:\n"
            "no differences\n"
            "MAP02.ekm and Map02.set:\n"
            "hex (0, 0): RC 0 -> 4\n"
            "hex (1, 0): RC 0 -> 4\n"
            "2 hexes differ\n"
            "no pair: MAP03.ekm\n"
            "no pair: Map04.set\n");
  out.clear();
  // Without the MAP02 pair the status falls to kSame, so the kDiffer above came from that pair and
  // not from the unpaired maps.
  EXPECT_EQ(DiffPairs("maps", {"MAP03.ekm", "Map04.set"}, read, {}, out, nullptr),
            ExitStatus::kSame);
}

// The PNG of diff -o: a red marker inside each hex that differs, at its
// corners four fifths of the way out from the centre.
TEST(DiffPicture, PngMarksTheHexesThatDiffer) {
  const MapModel a = Map(3, 2, 0);
  MapModel b = a;
  // Hexes are stored row by row, so index 1 in a map 3 wide is x 1, y 0.
  b.hexes[1].RC = 0x04;  // (1, 0), centre (75, 50)
  const MapDifference difference = CompareMaps(a, b, "A", "B", {});
  const std::vector<std::uint8_t> png = DiffPicture(b, "B", difference, PictureKind::kPng);
  const DecodedPng decoded = DecodePng(png);
  ASSERT_NE(decoded.width, 0);
  const auto red = [&](int x, int y) { return decoded.At(x, y) == Colour{0xe0, 0, 0}; };
  // Side corners lie 30 from the centre and the upper edge 25, so four fifths of the way out is 24
  // sideways and 20 upwards.
  EXPECT_TRUE(red(75 - 24, 50));
  EXPECT_TRUE(red(75 + 24, 50));
  EXPECT_TRUE(red(75, 50 - 20));
  EXPECT_FALSE(red(75, 50));        // the centre stays clear
  // Centres are 45 apart from column to column, with odd columns 25 lower, and 50 from row to row:
  // (0, 0) is at (30, 25) and (2, 1) at (120, 75).
  EXPECT_FALSE(red(30 - 24, 25));   // hex (0, 0) did not change
  EXPECT_FALSE(red(120 + 24, 75));  // nor hex (2, 1)
}

}  // namespace
}  // namespace evkmap
