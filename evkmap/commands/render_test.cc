// evkmap render end to end: Run in a fresh directory, with its standard
// output and error, its exit status and every entry of the directory
// afterwards checked.
#include "evkmap/commands/render.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "evkmap/evkmap.h"
#include "tests/e2e_case.h"
#include "tests/test_support.h"

namespace evkmap {
namespace {

using evk::testing::Count;
using evk::testing::DirectoryContents;
using evk::testing::Hex;
using evk::testing::ReadTree;
using evk::testing::TempDir;

// What one run leaves behind: both output streams, the exit status and the whole directory, so
// that a test can check what was printed and what was written together.
struct Result {
  std::string out;
  std::string err;
  // RunIn sets every member, so this starting value does not reach a check.
  ExitStatus status = ExitStatus::kUsage;
  DirectoryContents after;
};

Result RunIn(const TempDir& dir, const std::vector<std::string>& words) {
  auto run = evk::testing::RunEvkmapIn(dir, words);
  // The directory is read only after the run has returned, so it shows the final state, with any
  // file the run left over.
  return {std::move(run.out), std::move(run.err), run.status, ReadTree(dir.path())};
}

// An EVK map file as evkin writes it (CR LF, the comment lines), with the
// given hex lines; there may be fewer than W x H.
std::string EvkFile(int W, int H, const std::vector<std::string>& hexes) {
  return evk::testing::EvkFile(W, H, hexes, {.head = ";EVK map\r\n", .columns = false});
}

// 2 x 2, clear terrain above coast, a road from (0, 0) south to (0, 1) and
// back: lines 7 and 8 are the first row, 10 and 11 the second.
const std::vector<std::string> kSmall = {Hex(12, 0, 0x10), Hex(12, 0, 0), Hex(30, 4, 0x01),
                                         Hex(30, 4, 0)};

// What a written file must hold beyond being there.
enum class Expect { kNone, kSvg, kHtml, kPng };

// One row of a test table, run by Check. The members up to `status` are set in each row; the later
// ones have defaults that stand for a run that writes nothing and leaves standard error empty, so
// a row can stop early. The order of the members matters, as the rows fill them by position.
struct Case {
  const char* name;
  std::vector<std::string> args;
  // Both the directory before the run and, apart from `written`, what must be there afterwards,
  // byte for byte; a folder has the contents "<dir>".
  DirectoryContents files;
  std::string out;
  ExitStatus status;
  // The name as the directory holds it, which can differ from the one on the command line: with
  // m.svg there, `-o M.SVG` prints M.SVG but replaces m.svg.
  std::string written = "";     // the only new entry, or none
  Expect kind = Expect::kNone;  // what it starts with
  // Compared for kSvg and kHtml only; a PNG row leaves it at 0.
  std::size_t hexes = 0;        // the hex elements of an SVG or page
  std::string err = "";
  // Each part is looked for on its own, in any order, and only when `written` names a file.
  std::vector<std::string> holds = {};  // parts of the written file
};

// What a usage error of render shows after its message.
constexpr const char* kUsage =
    "usage: evkmap render FILE [-o OUT] [--scale N]\n"
    "       evkmap render DIR -o OUTDIR\n";

// Runs one case in a temporary directory of its own, so no case sees the files of another. The
// streams and the status are compared exactly; then the written file is checked and taken out of
// the picture, and the rest of the directory must equal what the case started with.
void Check(const Case& c) {
  SCOPED_TRACE(c.name);
  TempDir dir;
  evk::testing::Populate(dir, c.files);
  const Result result = RunIn(dir, c.args);
  EXPECT_EQ(result.out, c.out) << evk::testing::FirstDifference(result.out, c.out);
  EXPECT_EQ(result.err, c.err);
  EXPECT_EQ(result.status, c.status);
  DirectoryContents after = result.after;
  DirectoryContents before = c.files;
  if (!c.written.empty()) {
    // A case may start with an old file of this name, whose contents are meant to change; it is
    // dropped here so that the comparison at the end leaves it out. Where there was none this does
    // nothing.
    before.erase(c.written);
    const auto found = after.find(c.written);
    // A failed ASSERT returns from Check, so `found` can be dereferenced below; the caller's loop
    // still goes on to its next case.
    ASSERT_NE(found, after.end()) << "no " << c.written;
    const std::string& bytes = found->second;
    switch (c.kind) {
      case Expect::kSvg:
        // rfind with position 0 can match only at the start, which makes it a prefix test that
        // does not search the whole file.
        EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ", 0), 0u);
        // Each hex element carries one data-x attribute. The markers of findings use data-at
        // instead, so they do not add to the count: the page with 25 hexes and its markers still
        // counts 25.
        EXPECT_EQ(Count(bytes, " data-x=\""), c.hexes);
        break;
      case Expect::kHtml:
        EXPECT_EQ(bytes.rfind("<!DOCTYPE html>\n", 0), 0u);
        EXPECT_EQ(Count(bytes, " data-x=\""), c.hexes);
        break;
      case Expect::kPng:
        // The eight bytes of the PNG signature. None is zero, so the literal is compared in full.
        EXPECT_EQ(bytes.rfind("\x89PNG\r\n\x1a\n", 0), 0u);
        break;
      case Expect::kNone:
        break;
    }
    for (const std::string& part : c.holds) {
      EXPECT_NE(bytes.find(part), std::string::npos) << part;
    }
    // Erased only now, because `bytes` refers to the value inside this map entry and the loop
    // above still reads it.
    after.erase(found);
  }
  // Compares names and contents, so a changed map file, a leftover temporary file or a second
  // output fails the case. With `written` empty, the run must have left the directory exactly as
  // it was.
  EXPECT_EQ(after, before) << "the only entry written is the picture";
}

TEST(EvkmapRender, WritesThePictureOutNames) {
  const DirectoryContents small = {{"m.ekm", EvkFile(2, 2, kSmall)}};
  // The cases differ in how the picture gets its name and kind. The last has a map with two
  // warnings: bmp 300 lies above 237, and the road 0x10 at (0, 0) has no 0x01 on the hex to its
  // south. The picture is written all the same, and only the status changes.
  const Case cases[] = {
      {"SVG by default, beside FILE",
       {"render", "m.ekm"},
       small,
       "m.ekm: no problems found\nwrote m.svg\n",
       ExitStatus::kClean,
       "m.svg",
       Expect::kSvg,
       4},
      {"name found by the DOS rules, the picture named from the name given",
       {"render", "M.EKM"},
       small,
       "M.EKM: no problems found\nwrote M.svg\n",
       ExitStatus::kClean,
       "M.svg",
       Expect::kSvg,
       4},
      {"FILE without an extension",
       {"render", "map"},
       {{"map", EvkFile(2, 2, kSmall)}},
       "map: no problems found\nwrote map.svg\n",
       ExitStatus::kClean,
       "map.svg",
       Expect::kSvg,
       4},
      {"FILE in a folder",
       {"render", "d.x/m"},
       {{"d.x", "<dir>"}, {"d.x/m", EvkFile(2, 2, kSmall)}},
       "d.x/m: no problems found\nwrote d.x/m.svg\n",
       ExitStatus::kClean,
       "d.x/m.svg",
       Expect::kSvg,
       4},
      {"HTML",
       {"render", "m.ekm", "-o", "page.html"},
       small,
       "m.ekm: no problems found\nwrote page.html\n",
       ExitStatus::kClean,
       "page.html",
       Expect::kHtml,
       4},
      {"PNG, extension in capitals",
       {"render", "m.ekm", "--output", "m.PNG", "--scale", "3"},
       small,
       "m.ekm: no problems found\nwrote m.PNG\n",
       ExitStatus::kClean,
       "m.PNG",
       Expect::kPng},
      {"an existing picture is replaced under its own name",
       {"render", "m.ekm", "-o", "M.SVG"},
       {{"m.ekm", EvkFile(2, 2, kSmall)}, {"m.svg", "old"}},
       "m.ekm: no problems found\nwrote M.SVG\n",
       ExitStatus::kClean,
       "m.svg",
       Expect::kSvg,
       4},
      {"warnings: the status says so, the picture is written",
       {"render", "m.ekm"},
       {{"m.ekm", EvkFile(2, 2, {Hex(12, 0, 0x10), Hex(300, 0, 0), Hex(30, 4, 0), Hex(30, 4, 0)})}},
       "m.ekm: 2 warnings\nwrote m.svg\n",
       ExitStatus::kWarnings,
       "m.svg",
       Expect::kSvg,
       4},
  };
  for (const Case& c : cases) Check(c);
}

TEST(EvkmapRender, FaultyMapsRenderWhatCanBeRead) {
  const std::string short_file = EvkFile(2, 2, {Hex(12, 0, 0), Hex(12, 0, 0), Hex(30, 4, 0)});
  // One column more than the 80 allowed, so no hex is read: an SVG can still be written, with 0
  // hexes, but a PNG cannot.
  const std::string wide = EvkFile(81, 1, {Hex(12, 0, 0)});
  // The largest size allowed, 80 x 80 = 6400 hexes, and without findings, so only the pixel limit
  // can stop it. At scale 3 the PNG would have 10845 x 12075 = 130953375 pixels, about twice the
  // limit of 67108864.
  const std::string large = EvkFile(80, 80, std::vector<std::string>(6400, Hex(12, 0, 0)));
  const Case cases[] = {
      {"ends early: the hexes read, the error on standard output",
       {"render", "m.ekm"},
       {{"m.ekm", short_file}},
       "m.ekm:10:1: error: the file ends after 3 of the 4 hex lines of a 2 x 2 map: evkout "
       "refuses it [hex-count]\n"
       "m.ekm: 1 error\n"
       "wrote m.svg\n",
       ExitStatus::kErrors,
       "m.svg",
       Expect::kSvg,
       3},
      {"ends early, PNG",
       {"render", "m.ekm", "-o", "m.png"},
       {{"m.ekm", short_file}},
       "m.ekm:10:1: error: the file ends after 3 of the 4 hex lines of a 2 x 2 map: evkout "
       "refuses it [hex-count]\n"
       "m.ekm: 1 error\n"
       "wrote m.png\n",
       ExitStatus::kErrors,
       "m.png",
       Expect::kPng},
      // Not only the first 20 of a check: every finding is listed and its hex marked.
      {"25 findings of one check: the page lists 20 and says how to see the rest",
       {"render", "m.ekm", "-o", "m.html"},
       {{"m.ekm", EvkFile(25, 1, std::vector<std::string>(25, Hex(0, 0, 0)))}},
       "m.ekm: 25 warnings\nwrote m.html\n",
       ExitStatus::kWarnings,
       "m.html",
       Expect::kHtml,
       25,
       "",
       {"<li id=\"finding-20\" class=\"warning\" data-at=\"19 0\" tabindex=\"0\">m.ekm:26:3: "
        "warning: bmp 0 is no tile of the game (1 to 237): evkout writes tile 131 "
        "[bmp-range]</li>\n<li id=\"finding-21\" class=\"warning\">m.ekm: warning: 5 more like "
        "these: the page lists 20 of each check; run evkmap check --all m.ekm to see them all "
        "[bmp-range]</li>\n</ol>",
        "<path class=\"marker warning\" data-at=\"19 0\""}},
      {"ends early: the page shows the error, standard output only the summary",
       {"render", "m.ekm", "-o", "m.html"},
       {{"m.ekm", short_file}},
       "m.ekm: 1 error\nwrote m.html\n",
       ExitStatus::kErrors,
       "m.html",
       Expect::kHtml,
       3},
      {"size out of range: an SVG without hexes",
       {"render", "m.ekm"},
       {{"m.ekm", wide}},
       "m.ekm:3:1: error: map size 81 x 1 is outside 1 to 80: evkout refuses the map [map-size]\n"
       "m.ekm: 1 error\n"
       "wrote m.svg\n",
       ExitStatus::kErrors,
       "m.svg",
       Expect::kSvg,
       0},
      {"size out of range: no PNG",
       {"render", "m.ekm", "-o", "m.png"},
       {{"m.ekm", wide}},
       "m.ekm:3:1: error: map size 81 x 1 is outside 1 to 80: evkout refuses the map [map-size]\n"
       "m.ekm: 1 error\n"
       "evkmap: m.ekm has no hexes that can be drawn: no PNG written\n",
       ExitStatus::kNotWritten},
      {"no such file: its error, no picture",
       {"render", "none.ekm", "-o", "m.html"},
       {},
       "none.ekm: error: no such file: nothing to check [file-access]\nnone.ekm: 1 error\n",
       ExitStatus::kUnreadable},
      {"a folder without -o: the pages need a folder of their own",
       {"render", "d"},
       {{"d", "<dir>"}},
       "",
       ExitStatus::kUsage,
       "",
       Expect::kNone,
       0,
       std::string("evkmap: d is a folder: render writes its pages into the folder that -o "
                   "names\n") +
           kUsage},
      {"a PNG too large for its scale",
       {"render", "m.ekm", "-o", "m.png", "--scale", "3"},
       {{"m.ekm", large}},
       "m.ekm: no problems found\n"
       "evkmap: a PNG of 10845 x 12075 pixels is larger than the 67108864 pixels render draws: "
       "no PNG written; a smaller --scale makes it smaller\n",
       ExitStatus::kNotWritten},
      {"the picture cannot be written",
       {"render", "m.ekm", "-o", "no/m.svg"},
       {{"m.ekm", EvkFile(2, 2, kSmall)}},
       "m.ekm: no problems found\n",
       ExitStatus::kNotWritten,
       "",
       Expect::kNone,
       0,
       "evkmap: cannot write no/m.svg (No such file or directory): no picture written, any file "
       "of that name is left as it was\n"},
      {"the picture's place is a directory, left as it is",
       {"render", "m.ekm", "-o", "d.svg"},
       {{"m.ekm", EvkFile(2, 2, kSmall)}, {"d.svg", "<dir>"}},
       "m.ekm: no problems found\n",
       ExitStatus::kNotWritten,
       "",
       Expect::kNone,
       0,
       "evkmap: cannot write d.svg (Is a directory): no picture written, any file of that name "
       "is left as it was\n"},
  };
  for (const Case& c : cases) Check(c);
}

// A map set file is drawn with the terrain of the tile map file beside it.
TEST(EvkmapRender, MapSetFiles) {
  // 2 x 2: tiles 11, 29, 74, 0 and roads that meet between (0, 0) and (1, 0).
  const std::string map_set = evk::testing::MapSetFile(2, 2, {11, 29, 74, 0}, {0x08, 0x80, 0, 0});
  // The terrain comes from these bytes: the second case leaves this file out and gets unknown
  // terrain for the same map set.
  const std::string tile_map = evk::testing::Bytes({7, 0, 23, 0, 1, 0, 12, 0});
  // Tile numbers are shown one higher than the map set stores them: 11 at (0, 0) appears as bmp
  // 12, and 0 at (1, 1) as bmp 1. The road joins two hex centres, from (30, 25) by 45 right and 25
  // down to (75, 50). The tile map file is found although its name differs in case, and its
  // absence is told in the picture without changing the status.
  const Case cases[] = {
      {"with its tile map file",
       {"render", "Map07.set"},
       {{"Map07.set", map_set}, {"map07.stm", tile_map}},
       "Map07.set: no problems found\nwrote Map07.svg\n",
       ExitStatus::kClean,
       "Map07.svg",
       Expect::kSvg,
       4,
       "",
       {"<path class=\"ocean\" data-x=\"0\" data-y=\"0\" d=\"M0 25l15-25h30l15 25-15 25h-30z\">"
        "<title>(0, 0) bmp 12, ocean, RC 8: road south-east</title></path>",
        "<path class=\"forest\" data-x=\"1\" data-y=\"0\"",
        "<path class=\"clear\" data-x=\"0\" data-y=\"1\"",
        "<path class=\"mountain\" data-x=\"1\" data-y=\"1\"",
        "<path class=\"road\" d=\"M30 25l45 25\"/>",
        ">no mapset.txt beside the map set file</text>"}},
      {"without one: unknown terrain and a note",
       {"render", "Map07.set", "-o", "m.html"},
       {{"Map07.set", map_set}},
       "Map07.set: no problems found\nwrote m.html\n",
       ExitStatus::kClean,
       "m.html",
       Expect::kHtml,
       4,
       "",
       {"<title>(1, 1) bmp 1, terrain unknown (no tile map value), RC 0</title>",
        "<li>no tile map file beside the map set file</li>"}},
  };
  for (const Case& c : cases) Check(c);
}

TEST(EvkmapRender, BadUsage) {
  const DirectoryContents small = {{"m.ekm", EvkFile(2, 2, kSmall)}};
  // Each case prints nothing on standard output, gives its message and then the usage text on
  // standard error, and names no written file, so Check also proves that the directory is
  // untouched. In the second case no -o is needed to hit FILE: the default name for map.svg is
  // map.svg again.
  const Case cases[] = {
      {"another extension",
       {"render", "m.ekm", "-o", "m.htm"},
       small,
       "",
       ExitStatus::kUsage,
       "",
       Expect::kNone,
       0,
       std::string("evkmap: m.htm: the picture's name must end in .svg, .html or .png\n") + kUsage},
      {"the picture would replace FILE",
       {"render", "map.svg"},
       {{"map.svg", EvkFile(2, 2, kSmall)}},
       "",
       ExitStatus::kUsage,
       "",
       Expect::kNone,
       0,
       std::string("evkmap: map.svg: the picture would replace the map file itself\n") + kUsage},
      {"scale 0",
       {"render", "m.ekm", "--scale", "0", "-o", "m.png"},
       small,
       "",
       ExitStatus::kUsage,
       "",
       Expect::kNone,
       0,
       std::string("evkmap render: --scale: Value 0 not in range 1 to 8\n") + kUsage},
      {"no FILE",
       {"render", "-o", "m.png"},
       small,
       "",
       ExitStatus::kUsage,
       "",
       Expect::kNone,
       0,
       std::string("evkmap render: FILE is required\n") + kUsage},
      {"two FILEs",
       {"render", "m.ekm", "n.ekm"},
       small,
       "",
       ExitStatus::kUsage,
       "",
       Expect::kNone,
       0,
       std::string("evkmap render: unexpected argument 'n.ekm'\n") + kUsage},
  };
  for (const Case& c : cases) Check(c);
}

TEST(EvkmapRender, SameFileBySymbolicLink) {
  TempDir dir;
  evk::testing::WriteFile(dir / "m.ekm", EvkFile(2, 2, kSmall));
  // The link's target is relative to the folder of the link, so m.svg leads to the map beside it.
  // The runs below mean nothing without the link, hence ASSERT.
  ASSERT_EQ(symlink("m.ekm", (dir / "m.svg").c_str()), 0);
  // A link is fine as FILE as long as the picture goes to another name.
  const Result result = RunIn(dir, {"render", "m.svg", "-o", "link.svg"});
  EXPECT_EQ(result.status, ExitStatus::kClean);
  // The two names differ, but the picture's name leads to FILE itself, so comparing the names as
  // text would not be enough to refuse this.
  const Result same = RunIn(dir, {"render", "m.ekm", "-o", "m.svg"});
  EXPECT_EQ(same.status, ExitStatus::kUsage);
  EXPECT_EQ(same.after.at("m.ekm"), EvkFile(2, 2, kSmall));
}

TEST(EvkmapRender, DefaultPictureName) {
  // Only the last dot of the last component counts: the dot in the folder b.c is left alone, and
  // x.tar.ekm keeps its .tar. A name that is all extension, .ekm, becomes .svg.
  const std::pair<const char*, const char*> cases[] = {
      {"MAP01.ekm", "MAP01.svg"}, {"a/b.c/map", "a/b.c/map.svg"},   {"x.tar.ekm", "x.tar.svg"},
      {"Map07.SET", "Map07.svg"}, {"dir\\map.ekm", "dir\\map.svg"}, {".ekm", ".svg"},
  };
  for (const auto& [file, picture] : cases) {
    SCOPED_TRACE(file);
    EXPECT_EQ(DefaultPictureName(file), picture);
  }
}

// The picture of the bundled example that the README shows is the one render
// writes now.
TEST(EvkmapRender, ExamplePictureIsCurrent) {
  const std::string example =
      evk::testing::ReadFile(std::string(EVK_TEST_EXAMPLES_DIR) + "/MAP01.ekm");
  // The map is copied out and rendered here, so the run cannot overwrite the committed picture it
  // is compared with.
  TempDir dir;
  evk::testing::WriteFile(dir / "MAP01.ekm", example);
  const Result result = RunIn(dir, {"render", "MAP01.ekm"});
  EXPECT_EQ(result.status, ExitStatus::kWarnings);
  // at() throws when there is no such entry, which fails the test if no picture was written.
  const std::string svg = result.after.at("MAP01.svg");
  const std::string committed =
      evk::testing::ReadFile(std::string(EVK_TEST_EXAMPLES_DIR) + "/MAP01.svg");
  // EXPECT_TRUE on the comparison, as EXPECT_EQ would print both pictures in full; the message
  // shows only where they first differ.
  EXPECT_TRUE(svg == committed) << evk::testing::FirstDifference(svg, committed)
                                << "; renew it with: cd examples && evkmap render MAP01.ekm";
}

// Whatever the bytes, render draws or reports and writes nothing but OUT.
TEST(EvkmapRender, HostileInputsNeverCrash) {
  // Built byte by byte, since a plain literal would end at the zero byte when made into a string.
  std::string all_bytes;
  for (int i = 0; i < 256; ++i) all_bytes += static_cast<char>(i);
  // An empty file, every byte value, numbers too long or out of range, stray line ends, a line of
  // 1048576 digits after a valid size, and hex lines that are empty or no numbers.
  const std::string inputs[] = {
      "",
      all_bytes,
      "80\r\n80\r\n" + std::string(300, '9') + "\r\n",
      "2\n2\n-99999999999 -40 99999 70000 65537\n\r\r\n\x1a 1 2 3",
      "1\r\n1\r\n" + std::string(1 << 20, '7'),
      EvkFile(3, 2, {Hex(-1, -1, 255), Hex(238, 17, 0xff), Hex(65537, 99999, -1), "", "x"}),
      "\x01\x02" + std::string(200, '\xff'),
  };
  // The 7 inputs are each run under 2 map names and 3 kinds of picture, 42 runs in all.
  for (const char* name : {"m.ekm", "m.set"}) {
    for (const char* picture : {"p.svg", "p.html", "p.png"}) {
      for (const std::string& input : inputs) {
        // The input is named by its size, because its bytes may be unprintable or a megabyte long.
        SCOPED_TRACE(std::string(name) + " " + picture + " " + std::to_string(input.size()));
        TempDir dir;
        evk::testing::WriteFile(dir / name, input);
        const Result result = RunIn(dir, {"render", name, "-o", picture});
        // Compares the enumerators by value, so this check depends on the order in which
        // ExitStatus declares them: a status placed after kNotWritten fails here.
        EXPECT_LE(result.status, ExitStatus::kNotWritten);
        DirectoryContents after = result.after;
        // Whether a picture was written is left open; erase does nothing when there is none.
        after.erase(picture);
        // The map file must still be there with the same bytes, and nothing else beside it.
        EXPECT_EQ(after, (DirectoryContents{{name, input}}));
      }
    }
  }
}

}  // namespace
}  // namespace evkmap
