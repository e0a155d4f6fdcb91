#include "evkmap/common/line_diff.h"

#include <algorithm>
#include <utility>

#include "formats/text_format.h"

namespace evkmap {
namespace {

using evk::Formatted;

void AppendDiffLine(std::string& out, char mark, std::string_view line) {
  out += mark;
  if (!line.empty() && line.back() == '\n') {
    out += line;
  } else {
    out += line;
    out += "\n\\ No newline at end of file\n";
  }
}

// The edit script that makes `b` of `a`: ' ' kept, '-' only in `a`, '+'
// only in `b`.
struct Step {
  char mark;
  std::size_t a;  // the line of `a` it stands at (for '+', the next one)
  std::size_t b;
};
std::vector<Step> EditScript(const std::vector<std::string_view>& a,
                             const std::vector<std::string_view>& b) {
  // The longest common subsequence, by the table of suffixes; the maps are
  // small enough (some thousand lines), and the repairs change few of them.
  // Equal heads and tails are taken apart first.
  std::size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  std::size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head &&
         a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) {
    ++tail;
  }
  const std::size_t n = a.size() - head - tail;
  const std::size_t m = b.size() - head - tail;
  std::vector<std::uint32_t> table((n + 1) * (m + 1), 0);
  const auto cell = [&](std::size_t i, std::size_t j) -> std::uint32_t& {
    return table[i * (m + 1) + j];
  };
  for (std::size_t i = n; i-- > 0;) {
    for (std::size_t j = m; j-- > 0;) {
      cell(i, j) = a[head + i] == b[head + j] ? cell(i + 1, j + 1) + 1
                                              : std::max(cell(i + 1, j), cell(i, j + 1));
    }
  }
  std::vector<Step> steps;
  for (std::size_t k = 0; k < head; ++k) steps.push_back({' ', k, k});
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && a[head + i] == b[head + j]) {
      steps.push_back({' ', head + i++, head + j++});
    } else if (i < n && (j == m || cell(i + 1, j) >= cell(i, j + 1))) {
      steps.push_back({'-', head + i++, head + j});
    } else {
      steps.push_back({'+', head + i, head + j++});
    }
  }
  for (std::size_t k = 0; k < tail; ++k) {
    steps.push_back({' ', head + n + k, head + m + k});
  }
  return steps;
}

}  // namespace

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t feed = text.find('\n', pos);
    const std::size_t end = feed == std::string_view::npos ? text.size() : feed + 1;
    lines.push_back(text.substr(pos, end - pos));
    pos = end;
  }
  return lines;
}

std::vector<LineReplacement> ReplacedLines(std::string_view before, std::string_view after) {
  std::vector<LineReplacement> replacements;
  if (before == after) return replacements;
  const std::vector<std::string_view> a = SplitLines(before);
  const std::vector<std::string_view> b = SplitLines(after);
  const std::vector<Step> steps = EditScript(a, b);
  std::size_t s = 0;
  while (s < steps.size()) {
    if (steps[s].mark == ' ') {
      ++s;
      continue;
    }
    LineReplacement replacement;
    replacement.start_line = static_cast<std::int64_t>(steps[s].a) + 1;
    replacement.end_line = replacement.start_line - 1;
    for (; s < steps.size() && steps[s].mark != ' '; ++s) {
      if (steps[s].mark == '-') {
        replacement.end_line = static_cast<std::int64_t>(steps[s].a) + 1;
      } else {
        replacement.text += b[steps[s].b];
      }
    }
    replacements.push_back(std::move(replacement));
  }
  return replacements;
}

std::string UnifiedDiff(std::string_view name, std::string_view before, std::string_view after) {
  if (before == after) return {};
  const std::vector<std::string_view> a = SplitLines(before);
  const std::vector<std::string_view> b = SplitLines(after);
  const std::vector<Step> steps = EditScript(a, b);

  constexpr std::size_t kContext = 3;
  std::string out = Formatted("--- %.*s\n+++ %.*s\n", static_cast<int>(name.size()), name.data(),
                              static_cast<int>(name.size()), name.data());
  std::size_t s = 0;
  while (s < steps.size()) {
    while (s < steps.size() && steps[s].mark == ' ') ++s;
    if (s == steps.size()) break;
    const std::size_t first = s >= kContext ? s - kContext : 0;
    // The hunk runs on while the changes are at most 2 x kContext apart.
    std::size_t last = s;
    for (std::size_t k = s; k < steps.size(); ++k) {
      if (steps[k].mark != ' ') {
        last = k;
      } else if (k - last > 2 * kContext) {
        break;
      }
    }
    const std::size_t end = std::min(steps.size(), last + 1 + kContext);
    std::size_t a_count = 0;
    std::size_t b_count = 0;
    for (std::size_t k = first; k < end; ++k) {
      if (steps[k].mark != '+') ++a_count;
      if (steps[k].mark != '-') ++b_count;
    }
    const std::size_t a_start = a_count == 0 ? steps[first].a : steps[first].a + 1;
    const std::size_t b_start = b_count == 0 ? steps[first].b : steps[first].b + 1;
    out += Formatted("@@ -%zu,%zu +%zu,%zu @@\n", a_start, a_count, b_start, b_count);
    for (std::size_t k = first; k < end; ++k) {
      const Step& step = steps[k];
      AppendDiffLine(out, step.mark, step.mark == '+' ? b[step.b] : a[step.a]);
    }
    s = end;
  }
  return out;
}

}  // namespace evkmap
