// evkmap edit: the maps put into the page, run in a fresh directory with its
// standard output and error, exit status and every entry afterwards checked.
#include "evkmap/commands/edit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e_case.h"
#include "tests/test_support.h"
#include "workbench/workbench_page.h"

namespace evkmap {
namespace {

using evk::testing::DirectoryContents;
using evk::testing::ReadTree;
using evk::testing::TempDir;

TEST(EvkmapEdit, PagePreloadedPutsTheGroupsIntoThePage) {
  // The smallest page PagePreloaded accepts, with text on both sides to show that the surroundings
  // are kept.
  const std::string page =
      "<p><script id=\"evk-preload\" type=\"application/json\">[]</script></p>";
  // The name has a '<' and a quote to be escaped. The literal is split after \xff because the
  // letters a and b would otherwise be read as more hex digits, and the length 4 is given because
  // the first byte is a null.
  const std::vector<std::vector<PreloadedFile>> groups = {
      {{"a<b\".ekm", std::string("\x00\xff"
                                 "ab",
                                 4)},
       {"mapset.txt", "xyz"}},
      {{"M.set", ""}},
  };
  // The bytes 00 ff 61 give AP9h and the remaining 62 gives Yg==. The empty file keeps its entry,
  // with empty data.
  EXPECT_EQ(PagePreloaded(page, groups),
            "<p><script id=\"evk-preload\" type=\"application/json\">"
            "[[{\"name\":\"a\\u003cb\\\".ekm\",\"data\":\"AP9hYg==\"},"
            "{\"name\":\"mapset.txt\",\"data\":\"eHl6\"}],"
            "[{\"name\":\"M.set\",\"data\":\"\"}]]</script></p>");
  // No groups, or no place to put them: the page comes back as it was.
  EXPECT_EQ(PagePreloaded(page, {}), page);
  EXPECT_EQ(PagePreloaded("<p>no list</p>", groups), "<p>no list</p>");
}

TEST(EvkmapEdit, ABuildWithoutThePageSaysSo) {
  // Exactly one of this test and the next runs in a given build, depending on whether the page is
  // compiled in.
  if (!WorkbenchPage().empty()) GTEST_SKIP() << "this build has the workbench";
  TempDir dir;
  evk::testing::Populate(dir, {{"MAP01.ekm", "12\r\n"}});
  const auto run = evk::testing::RunEvkmapIn(dir, {"edit", "MAP01.ekm"});
  EXPECT_EQ(run.status, ExitStatus::kNoWorkbench);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "evkmap: this build has no workbench: it was built without the WebAssembly "
            "toolchain (Emscripten)\n");
  EXPECT_EQ(ReadTree(dir.path()), (DirectoryContents{{"MAP01.ekm", "12\r\n"}}));
}

// One run of the command and what it must leave behind. The order of groups and of the files in
// them matters, because the written page is compared byte for byte.
struct Case {
  const char* name;
  std::vector<std::string> args;
  ExitStatus status;
  std::string out;
  std::string err;
  std::string written;                               // the page's name, or none
  std::vector<std::vector<PreloadedFile>> groups{};  // what it holds
};

TEST(EvkmapEdit, WritesThePageWithTheMapsAndWhatTheyAreReadWith) {
  const std::string_view page = WorkbenchPage();
  if (page.empty()) GTEST_SKIP() << "this build has no workbench";
  // The letter case of several names differs from what the command asks for, to exercise the
  // lookup that ignores it. "<dir>" marks a folder, and other.txt must not turn up in any page.
  const DirectoryContents files = {
      {"MAP01.ekm", "W\r\n"},  {"MAPSET.TXT", "config"}, {"Map07.set", "set"},
      {"MAP07.STM", "stm"},    {"other.txt", "other"},   {"maps/MAP02.ekm", "two"},
      {"maps/Map03.set", "3"}, {"maps/mapset.txt", "c"}, {"empty/x.txt", ""},
      {"maps", "<dir>"},       {"empty", "<dir>"},
  };
  const PreloadedFile map01{"MAP01.ekm", "W\r\n"};
  const PreloadedFile config{"MAPSET.TXT", "config"};
  // map01.EKM is asked for, but the page shows MAP01.ekm, the name on disk. MAPSET.TXT appears in
  // both groups of the second case, since duplicates are dropped only within a group. In the
  // folder case mapset.txt follows MAP02.ekm, the first map to ask for it, and Map03.set adds
  // nothing more because it has no tile map file beside it.
  const Case cases[] = {
      {"no file: the empty workbench",
       {"edit"},
       ExitStatus::kClean,
       "wrote workbench.html\n",
       "",
       "workbench.html"},
      {"an EVK map file and a map set file, each with the files beside it",
       {"edit", "map01.EKM", "Map07.set", "-o", "w.html"},
       ExitStatus::kClean,
       "wrote w.html\n",
       "",
       "w.html",
       {{map01, config}, {{"Map07.set", "set"}, config, {"MAP07.STM", "stm"}}}},
      {"a folder's maps",
       {"edit", "maps", "--output=w.HTML"},
       ExitStatus::kClean,
       "wrote w.HTML\n",
       "",
       "w.HTML",
       {{{"MAP02.ekm", "two"}, {"mapset.txt", "c"}, {"Map03.set", "3"}}}},
      {"a file that is not there",
       {"edit", "MAP09.ekm"},
       ExitStatus::kUnreadable,
       "",
       "evkmap: MAP09.ekm: error: cannot be read: no workbench written [file-access]\n",
       ""},
      {"a folder without maps",
       {"edit", "empty"},
       ExitStatus::kUnreadable,
       "",
       "evkmap: empty: error: the folder holds no map [file-access]\n",
       ""},
      {"a page that is no HTML",
       {"edit", "MAP01.ekm", "-o", "w.svg"},
       ExitStatus::kUsage,
       "",
       "evkmap: w.svg: the workbench's name must end in .html\n"
       "usage: evkmap edit [FILE|DIR...] [-o OUT.html]\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh directory for each case, so that a page written by one is not counted as a stray
    // file in the next.
    TempDir dir;
    evk::testing::Populate(dir, files);
    const auto run = evk::testing::RunEvkmapIn(dir, c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    DirectoryContents expected = files;
    // The expected page comes from PagePreloaded itself, so this checks which files RunEdit chose
    // and in what order; the encoding is checked against literal text in the first test.
    if (!c.written.empty()) expected[c.written] = PagePreloaded(page, c.groups);
    const DirectoryContents after = ReadTree(dir.path());
    // Equal counts together with the lookups below show that nothing was added or lost, including
    // when a run fails and must write no page.
    EXPECT_EQ(after.size(), expected.size());
    for (const auto& [name, bytes] : expected) {
      const auto found = after.find(name);
      // Must be an ASSERT, because the next line dereferences the iterator. It ends the whole
      // test, so later cases do not run.
      ASSERT_NE(found, after.end()) << name;
      // Compared inside EXPECT_TRUE so that a failure prints a size and not two complete pages.
      EXPECT_TRUE(found->second == bytes) << name << ": " << found->second.size() << " bytes";
    }
  }
}

}  // namespace
}  // namespace evkmap

namespace evkmap {
namespace {

// The built program, the Windows one too when the tests run it under a
// runner, writes the very page this build made, byte for byte.
TEST(EvkmapEdit, TheProgramWritesThisBuildsPage) {
  const std::string_view page = WorkbenchPage();
  if (page.empty()) GTEST_SKIP() << "this build has no workbench";
  const DirectoryContents map = {{"MAP01.ekm", "1\r\n1\r\n1 0 0 0 0\r\n"}};
  // The input map is expected in the directory afterwards too, unchanged beside the new page.
  DirectoryContents empty_page = map;
  empty_page["workbench.html"] = std::string(page);
  DirectoryContents preloaded = map;
  // No mapset.txt lies beside this map, so its group holds the map alone.
  preloaded["w.html"] = PagePreloaded(page, {{{"MAP01.ekm", "1\r\n1\r\n1 0 0 0 0\r\n"}}});
  const evk::testing::Case cases[] = {
      {"the empty workbench", {"edit"}, map, "wrote workbench.html\n", 0, empty_page},
      {"with a map", {"edit", "MAP01.ekm", "-o", "w.html"}, map, "wrote w.html\n", 0, preloaded},
  };
  for (const evk::testing::Case& c : cases) evk::testing::Check(evk::testing::EvkmapProgram(), c);
}

}  // namespace
}  // namespace evkmap
