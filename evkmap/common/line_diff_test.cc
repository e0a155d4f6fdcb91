#include "evkmap/common/line_diff.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace evkmap {
namespace {

using evk::testing::ReadFile;
using evk::testing::RunProgram;
using evk::testing::RunResult;
using evk::testing::TempDir;
using evk::testing::WriteFile;

// Lines first to last - 1, each "line K" with `end`, numbered from 1.
std::string Lines(int first, int last, const std::string& end = "\r\n") {
  std::string text;
  for (int k = first; k < last; ++k) text += "line " + std::to_string(k) + end;
  return text;
}

// `text` with each line of `lines` (counted from 1) replaced by `with`.
std::string Changed(const std::string& text, const std::vector<int>& lines,
                    const std::string& with) {
  const std::vector<std::string_view> split = SplitLines(text);
  std::string changed;
  for (std::size_t k = 0; k < split.size(); ++k) {
    bool hit = false;
    for (const int line : lines) hit = hit || static_cast<std::size_t>(line) == k + 1;
    changed += hit ? with : std::string(split[k]);
  }
  return changed;
}

// `before` with the replacements made, the last first.
std::string Replaced(const std::string& before, const std::vector<LineReplacement>& replacements) {
  const std::vector<std::string_view> lines = SplitLines(before);
  std::string after;
  std::int64_t line = 1;
  for (const LineReplacement& replacement : replacements) {
    for (; line < replacement.start_line; ++line) {
      after += lines[static_cast<std::size_t>(line - 1)];
    }
    after += replacement.text;
    line = replacement.end_line + 1;
  }
  for (; line <= static_cast<std::int64_t>(lines.size()); ++line) {
    after += lines[static_cast<std::size_t>(line - 1)];
  }
  return after;
}

struct Edit {
  const char* name;
  std::string before;
  std::string after;
  bool as_gnu = true;  // the edit has one shortest diff, which GNU diff -u gives too
};

// The diff as GNU diff -u gives it, and that patch makes `after` of `before`
// with ours.
TEST(UnifiedDiff, AsGnuDiffGivesItAndPatchTakesIt) {
  const std::string hundred = Lines(1, 101);
  // Long enough that the table of the lines between the first and the last
  // change would pass its bound: the lines that stand once take it apart.
  const std::string long_text = Lines(1, 3001);
  std::string repeated;
  for (int k = 0; k < 1500; ++k) repeated += k % 2 == 0 ? "  0   0\r\n" : "  1   1\r\n";
  const std::vector<Edit> edits = {
      {"one line changed", hundred, Changed(hundred, {50}, "changed\r\n")},
      {"the first line changed", hundred, Changed(hundred, {1}, "changed\r\n")},
      {"the last line changed", hundred, Changed(hundred, {100}, "changed\r\n")},
      {"lines put in", hundred, Lines(1, 41) + "new 1\r\nnew 2\r\n" + Lines(41, 101)},
      {"lines put in first", hundred, "new\r\n" + hundred},
      {"lines put in last", hundred, hundred + "new\r\n"},
      {"lines taken out", hundred, Lines(1, 20) + Lines(25, 101)},
      {"lines taken out first", hundred, Lines(4, 101)},
      {"every line", hundred, Lines(1, 101, "\n")},
      {"changes close together, one hunk", hundred, Changed(hundred, {30, 35, 36}, "changed\r\n")},
      {"changes far apart, two hunks", hundred, Changed(hundred, {10, 80}, "changed\r\n")},
      {"changes seven lines apart, two hunks", hundred, Changed(hundred, {10, 17}, "x\r\n")},
      {"changes six lines apart, one hunk", hundred, Changed(hundred, {10, 16}, "x\r\n")},
      {"the last line end taken", hundred, hundred.substr(0, hundred.size() - 2)},
      {"a last line end given", "a\r\nb", "a\r\nb\r\n"},
      {"the last line without its end changed", "a\r\nb\r\nc", "a\r\nb\r\nd"},
      {"from nothing", "", "a\r\nb\r\n"},
      {"to nothing", "a\r\nb\r\n", ""},
      {"a long text changed near both ends", long_text,
       Changed(long_text, {5, 1500, 2996}, "changed\r\n")},
      {"a long text with lines put in and taken out", long_text,
       Lines(1, 10) + "new\r\n" + Lines(10, 1200) + Lines(1300, 2990) + "new\r\n" +
           Lines(2990, 3001)},
      // No line stands once: the run between the changes is replaced whole.
      {"a long text of two lines over and over", repeated, Changed(repeated, {3, 1497}, "x\r\n"),
       false},
  };
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.name);
    const std::string ours = UnifiedDiff("m.ekm", edit.before, edit.after);
    ASSERT_FALSE(ours.empty());
    TempDir dir;
    WriteFile(dir / "before", edit.before);
    WriteFile(dir / "after", edit.after);
    WriteFile(dir / "ours.diff", ours);
    if (edit.as_gnu) {
      const RunResult gnu =
          RunProgram("/usr/bin/diff",
                     {"-u", "--label", "m.ekm", "--label", "m.ekm", "before", "after"}, dir.path());
      EXPECT_EQ(gnu.status, 1);
      EXPECT_EQ(ours, gnu.out) << evk::testing::FirstDifference(ours, gnu.out);
    }
    const RunResult patched =
        RunProgram("/bin/sh", {"-c", "patch -s -o patched before <ours.diff"}, dir.path());
    EXPECT_EQ(patched.status, 0);
    EXPECT_EQ(ReadFile(dir / "patched"), edit.after);
    // The runs of lines replaced make the same text.
    EXPECT_EQ(Replaced(edit.before, ReplacedLines(edit.before, edit.after)), edit.after);
  }
}

TEST(ReplacedLines, KeepsTheLinesThatStandOnceInALongText) {
  // Lines 2 and 2999 changed, 3,000 lines between: two runs of one line
  // each, as the table of every line would give them.
  const std::string text = Lines(1, 3001);
  const std::vector<LineReplacement> replacements =
      ReplacedLines(text, Changed(text, {2, 2999}, "x\r\n"));
  ASSERT_EQ(replacements.size(), 2u);
  EXPECT_EQ(replacements[0].start_line, 2);
  EXPECT_EQ(replacements[0].end_line, 2);
  EXPECT_EQ(replacements[0].text, "x\r\n");
  EXPECT_EQ(replacements[1].start_line, 2999);
  EXPECT_EQ(replacements[1].end_line, 2999);
  EXPECT_TRUE(ReplacedLines(text, text).empty());
}

}  // namespace
}  // namespace evkmap
