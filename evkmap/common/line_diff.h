#ifndef EVKMAP_COMMON_LINE_DIFF_H_
#define EVKMAP_COMMON_LINE_DIFF_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The differences of two texts line by line: as a unified diff (fix
// --dry-run) and as runs of lines replaced (the repairs of fix in check's
// JSON and SARIF forms).
namespace evkmap {

// The lines of a text, each with its line feed when it has one.
[[nodiscard]] std::vector<std::string_view> SplitLines(std::string_view text);

// A unified diff of `before` and `after`, both named `name`, with three lines
// of context, of the same steps as ReplacedLines; empty when they are the
// same.
[[nodiscard]] std::string UnifiedDiff(std::string_view name, std::string_view before,
                                      std::string_view after);

// A run of whole lines replaced: lines `start_line` to `end_line` of the
// old text, counted from 1, become `text`, line ends included. When no line
// goes, `end_line` is `start_line` - 1 and `text` goes in before
// `start_line`; when nothing comes in its place, `text` is empty.
struct LineReplacement {
  std::int64_t start_line = 1;
  std::int64_t end_line = 0;
  std::string text;
};

// The replacements that make `after` of `before`, in the order of the lines:
// as few lines as the longest common run of lines leaves where that is
// affordable, else those that the lines standing once in each text leave
// (see line_diff.cc). Memory grows with the lines, not with their square.
[[nodiscard]] std::vector<LineReplacement> ReplacedLines(std::string_view before,
                                                         std::string_view after);

}  // namespace evkmap

#endif  // EVKMAP_COMMON_LINE_DIFF_H_
