// What evkmap has of the conventions of gcc, clang and the tools beside
// them, end to end: colour on a terminal only, --quiet, the totals after a
// folder, wildcards expanded by evkmap.exe itself, the progress line cleared
// when the reader of the output goes away.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e_case.h"
#include "tests/test_support.h"

namespace evk::testing {
namespace {

// 2 x 1 hexes: bmp 400 (bmp-range, a warning) on line 3.
constexpr const char* kWarning = "2\r\n1\r\n400 4 0 0 0 0 0 0\r\n1 4 0 0 0 0 0 0\r\n";
constexpr const char* kClean = "2\r\n1\r\n1 4 0 0 0 0 0 0\r\n1 4 0 0 0 0 0 0\r\n";

// The words one after another (not by operator+, of which GCC 12 takes
// literals for overlapping copies).
std::string Joined(std::initializer_list<std::string_view> words) {
  std::string joined;
  for (const std::string_view word : words) joined += word;
  return joined;
}

RunResult Evkmap(const TempDir& dir, const std::vector<std::string>& args) {
  return RunProgram(EvkmapProgram(), args, dir.path(),
                    RunOptions{.standard_error = StandardError::kCaptured});
}

// `command` run by the shell in `dir`, with standard output on a
// pseudo-terminal (by script(1)); the terminal's CR LF made LF again.
RunResult OnTerminal(const TempDir& dir, const std::string& command) {
  RunResult run = RunProgram("/bin/sh", {"-c", Joined({"script -qec \"", command, "\" /dev/null"})},
                             dir.path(), RunOptions{.standard_error = StandardError::kCaptured});
  std::string out;
  for (const char c : run.out) {
    if (c != '\r') out += c;
  }
  run.out = out;
  return run;
}

TEST(EvkmapConventions, ColourOnATerminalOnly) {
  if (WindowsPrograms()) GTEST_SKIP() << "the pseudo-terminal is the shell's";
  TempDir dir;
  WriteFile(dir / "m.ekm", kWarning);
  const std::string evkmap = Joined({"'", EvkmapProgram(), "'"});
  const std::string coloured =
      "\33[01m\33[Km.ekm:3:1:\33[m\33[K \33[01;35m\33[Kwarning:\33[m\33[K bmp 400 is no tile of "
      "the game (1 to 237): evkout writes tile 131 [\33[01;35m\33[Kbmp-range\33[m\33[K]\n";
  const std::string plain =
      "m.ekm:3:1: warning: bmp 400 is no tile of the game (1 to 237): evkout writes tile 131 "
      "[bmp-range]\n";
  struct Case {
    const char* name;
    const char* environment;  // for the terminal's runs
    std::vector<std::string> args;
    bool terminal;
    bool colour;
  };
  const std::vector<Case> cases = {
      {"a terminal", "", {"check", "m.ekm"}, true, true},
      {"a terminal, asked", "", {"check", "--color=auto", "m.ekm"}, true, true},
      {"a terminal, NO_COLOR", "NO_COLOR=1 ", {"check", "m.ekm"}, true, false},
      {"a terminal, NO_COLOR empty", "NO_COLOR= ", {"check", "m.ekm"}, true, true},
      {"a terminal, never", "", {"check", "--color=never", "m.ekm"}, true, false},
      {"always beats NO_COLOR", "NO_COLOR=1 ", {"check", "--color=always", "m.ekm"}, true, true},
      {"a pipe", "", {"check", "m.ekm"}, false, false},
      {"a pipe, always", "", {"check", "--color=always", "m.ekm"}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string command = Joined({c.environment, evkmap});
    for (const std::string& arg : c.args) command += Joined({" ", arg});
    const RunResult run =
        c.terminal ? OnTerminal(dir, command) : RunProgram(EvkmapProgram(), c.args, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), c.colour ? coloured : plain);
    // The summary line has no colours of its own.
    EXPECT_NE(run.out.find("\nm.ekm: 1 warning\n"), std::string::npos) << run.out;
  }
  // diff colours the place of each hex line in B.
  WriteFile(dir / "b.ekm", kClean);
  const RunResult diff = OnTerminal(dir, Joined({evkmap, " diff b.ekm m.ekm"}));
  EXPECT_EQ(diff.status, 1);
  EXPECT_EQ(diff.out.substr(0, diff.out.find('\n') + 1),
            "\33[01m\33[Km.ekm:3:1:\33[m\33[K hex (0, 0): tile 0 -> 131\n");
}

TEST(EvkmapConventions, QuietGivesTheSummaryLinesAndTheStatus) {
  TempDir dir;
  Populate(dir, {{"maps", "<dir>"}, {"maps/MAP01.ekm", kWarning}, {"maps/MAP02.ekm", kClean}});
  const RunResult one = Evkmap(dir, {"check", "-q", "maps/MAP01.ekm"});
  EXPECT_EQ(one.out, Console("maps/MAP01.ekm: 1 warning\n"));
  EXPECT_EQ(one.status, 1);
  const RunResult folder = Evkmap(dir, {"check", "--quiet", "maps"});
  EXPECT_EQ(folder.out, Console("maps/MAP01.ekm: 1 warning\n"
                                "maps/MAP02.ekm: no problems found\n"
                                "2 files checked: 1 warning\n"));
  EXPECT_EQ(folder.status, 1);
  EXPECT_EQ(folder.err, "");
}

TEST(EvkmapConventions, AFolderEndsWithTheTotals) {
  TempDir dir;
  Populate(dir, {{"maps", "<dir>"},
                 {"maps/MAP01.ekm", kWarning},
                 {"maps/MAP02.ekm", kClean},
                 {"maps/MAP03.ekm", "2\r\n1\r\n"}});
  const RunResult run = Evkmap(dir, {"check", "maps"});
  EXPECT_EQ(run.status, 2);
  const std::string total = "3 files checked: 1 error, 1 warning\n";
  ASSERT_GE(run.out.size(), Console(total).size());
  EXPECT_EQ(run.out.substr(run.out.size() - Console(total).size()), Console(total)) << run.out;
  // One file named alone has its summary line only.
  EXPECT_EQ(Evkmap(dir, {"check", "maps/MAP02.ekm"}).out,
            Console("maps/MAP02.ekm: not checked: terrain-tile: no mapset.txt beside the map\n"
                    "maps/MAP02.ekm: no problems found\n"));
}

// evkmap.exe expands '*' and '?' itself, as a Windows program must: the
// console hands them over as typed. Elsewhere the shell does it.
TEST(EvkmapConventions, TheWindowsProgramExpandsWildcards) {
  if (!WindowsPrograms()) GTEST_SKIP() << "the shell expands wildcards here";
  TempDir dir;
  Populate(dir, {{"maps", "<dir>"},
                 {"maps/MAP01.ekm", kWarning},
                 {"maps/MAP02.ekm", kClean},
                 {"maps/x.txt", ""}});
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string out;
    int status;
  };
  const std::vector<Case> cases = {
      {"a star",
       {"check", "-q", "maps/*.ekm"},
       "maps/MAP01.ekm: 1 warning\nmaps/MAP02.ekm: no problems found\n2 files checked: 1 "
       "warning\n",
       1},
      {"a question mark",
       {"check", "-q", "maps/MAP0?.ekm"},
       "maps/MAP01.ekm: 1 warning\nmaps/MAP02.ekm: no problems found\n2 files checked: 1 "
       "warning\n",
       1},
      {"no match: the word as it is, and a star in a folder's name is none",
       {"check", "-q", "*.none", "ma*/MAP01.ekm"},
       "*.none: 1 error\nma*/MAP01.ekm: 1 error\n2 files checked: 2 errors\n",
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult run = Evkmap(dir, c.args);
    EXPECT_EQ(run.out, Console(c.out));
    EXPECT_EQ(run.status, c.status);
  }
}

TEST(EvkmapConventions, TheProgressLineGoesWhenTheReaderDoes) {
  if (WindowsPrograms()) GTEST_SKIP() << "the pipe is the shell's";
  // Six maps of 6,400 warnings each: far more than a pipe holds before
  // `head` has gone.
  std::vector<std::string> hexes(6400, Hex(0, 4, 0));
  const std::string map = EvkFile(80, 80, hexes);
  TempDir dir;
  DirectoryContents maps = {{"maps", "<dir>"}};
  for (int k = 1; k <= 6; ++k) maps["maps/MAP0" + std::to_string(k) + ".ekm"] = map;
  Populate(dir, maps);
  const RunResult run = RunProgram(
      "/bin/sh",
      {"-c", Joined({"'", EvkmapProgram(), "' check --all maps | head -c 100 >/dev/null"})},
      dir.path(), RunOptions{.standard_error = StandardError::kTerminal});
  EXPECT_EQ(run.status, 0);
  // The line was shown, and the last thing on the terminal blanks it out.
  ASSERT_NE(run.err.find("checking 1/6 MAP01.ekm"), std::string::npos) << run.err;
  ASSERT_GE(run.err.size(), 2u);
  EXPECT_EQ(run.err.back(), '\r');
  const std::size_t blank = run.err.rfind('\r', run.err.size() - 2);
  ASSERT_NE(blank, std::string::npos);
  EXPECT_EQ(run.err.substr(blank + 1, run.err.size() - blank - 2).find_first_not_of(' '),
            std::string::npos)
      << run.err;
  // Nothing else: no message about the closed pipe.
  EXPECT_EQ(run.err.find("evkmap:"), std::string::npos) << run.err;
}

TEST(EvkmapConventions, ALetterOfItsOwnSuggestsNoOtherLetter) {
  TempDir dir;
  WriteFile(dir / "m.ekm", kClean);
  const RunResult fix = Evkmap(dir, {"fix", "-q", "m.ekm"});
  EXPECT_EQ(fix.status, 64);
  EXPECT_EQ(fix.err.find("evkmap fix: unknown option '-q'"), 0u) << fix.err;
  EXPECT_EQ(fix.err.find("did you mean"), std::string::npos) << fix.err;
  // The one long option that begins with the letter is still offered.
  const RunResult render = Evkmap(dir, {"render", "-s", "2", "m.ekm"});
  EXPECT_NE(render.err.find("did you mean '--scale'?"), std::string::npos) << render.err;
}

}  // namespace
}  // namespace evk::testing
