// evkmap end to end: the built program runs in a fresh directory; its
// standard output, exit status and the directory it leaves are checked. The
// checks themselves are tested in their own process beside the code; these
// cases are about the program: its command line, its statuses and that check
// never writes a file.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e_case.h"
#include "tests/test_support.h"

namespace evk::testing {
namespace {

void Check(const Case& c) { evk::testing::Check(EvkmapProgram(), c); }

// A 2 x 1 map whose second hex line is empty: evkout would read it as a hex.
// Without it the map is clean.
const std::string kEmptyLineMap = "2\r\n1\r\n1 0 0 0 0\r\n\r\n";
// The same with a TT1 beyond the terrain kinds in place of the empty line.
const std::string kTerrainKindMap = "2\r\n1\r\n1 0 0 0 0\r\n1 17 0 0 0\r\n";

TEST(Evkmap, Check) {
  const DirectoryContents example = {{"MAP07.ekm", "2\r\n1\r\n1 0 0 0 0\r\n2 0 0 0 0\r\n"}};
  const DirectoryContents faulty = {{"bad.ekm", kEmptyLineMap}};
  const DirectoryContents doubtful = {{"odd.ekm", kTerrainKindMap}};
  const Case cases[] = {
      {"a clean map",
       {"check", "MAP07.ekm"},
       example,
       "MAP07.ekm: not checked: terrain-tile: no mapset.txt beside the map\n"
       "MAP07.ekm: no problems found\n",
       0,
       example},
      {"a name in another letter case",
       {"check", "map07.EKM"},
       example,
       "map07.EKM: not checked: terrain-tile: no mapset.txt beside the map\n"
       "map07.EKM: no problems found\n",
       0,
       example},
      {"a warning",
       {"check", "odd.ekm"},
       doubtful,
       "odd.ekm:4:3: warning: TT1 17 is outside 0 to 16: evkout writes tile map value 1 and "
       "terrain value 0 [tt1-range]\n"
       "odd.ekm: not checked: terrain-tile: no mapset.txt beside the map\n"
       "odd.ekm: 1 warning\n",
       1,
       doubtful},
      {"an error",
       {"check", "bad.ekm"},
       faulty,
       "bad.ekm:4:1: error: empty data line: evkout reads it as hex (1, 0), with tile 131, "
       "TT1 0 and RC 0, and every later hex line one hex on [empty-line]\n"
       "bad.ekm: not checked: terrain-tile: no mapset.txt beside the map\n"
       "bad.ekm: 1 error\n",
       2,
       faulty},
      {"a missing file and a folder without maps",
       {"check", "none.ekm", "d.ekm"},
       {{"d.ekm", "<dir>"}},
       "none.ekm: error: no such file: nothing to check [file-access]\n"
       // the folder's "no maps" goes to standard error
       "none.ekm: 1 error\n"
       "1 file checked: 1 error\n",
       4,
       {{"d.ekm", "<dir>"}}},
      {"no subcommand", {}, {}, "", 64, {}},
      {"no file", {"check"}, {}, "", 64, {}},
      {"an unknown option", {"check", "--frob", "x.ekm"}, {}, "", 64, {}},
      {"the version", {"--version"}, {}, "evkmap 0.1.0\n", 0, {}},
  };
  for (const Case& c : cases) Check(c);
}

std::string Example(const std::string& name) {
  return ReadFile(std::string(EVK_TEST_EXAMPLES_DIR) + "/" + name);
}

// The picture of the bundled example is the same bytes on every platform.
TEST(Evkmap, Render) {
  const DirectoryContents example = {{"MAP01.ekm", Example("MAP01.ekm")}};
  const Case cases[] = {
      {"the example as SVG",
       {"render", "MAP01.ekm"},
       example,
       "MAP01.ekm: 7 warnings, 1 note\nwrote MAP01.svg\n",
       1,
       With(example, "MAP01.svg", Example("MAP01.svg"))},
      {"an extension that names no picture",
       {"render", "MAP01.ekm", "-o", "MAP01.gif"},
       example,
       "",
       64,
       example},
      {"a file that cannot be read",
       {"render", "none.ekm"},
       {},
       "none.ekm: error: no such file: nothing to check [file-access]\nnone.ekm: 1 error\n",
       4,
       {}},
  };
  for (const Case& c : cases) Check(c);
}

// Past a file size limit the picture is not written: the program sees the
// failed write instead of being killed by the signal, and keeps the old file.
TEST(Evkmap, RenderPastAFileSizeLimit) {
  const DirectoryContents files = {{"MAP01.ekm", Example("MAP01.ekm")}, {"MAP01.png", "OLD"}};
  RunOptions options;
  options.file_size_limit = 4096;
  evk::testing::Check(EvkmapProgram(),
                      {"a PNG too large to write",
                       {"render", "MAP01.ekm", "-o", "MAP01.png", "--scale", "4"},
                       files,
                       "MAP01.ekm: 7 warnings, 1 note\n",  // the failure goes to standard error
                       3,
                       files},
                      options);
}

}  // namespace
}  // namespace evk::testing
