#include "evkmap/common/line_diff.h"

#include <algorithm>
#include <cstddef>
#include <functional>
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

// The longest common subsequence by a table of suffixes is the diff where
// it is affordable: up to this many cells (4 MB) between the equal head and
// tail. Beyond that, the lines that stand once in each text are anchors:
// as many of them as keep their order are kept, and the runs between them
// are diffed alike, each on its own.
constexpr std::size_t kMaxTableCells = std::size_t{1} << 20;
// How deep runs between anchors are taken apart before a run is replaced
// whole.
constexpr int kMaxDepth = 32;

class EditScript {
 public:
  EditScript(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b)
      : a_(a), b_(b) {
    Between(0, a.size(), 0, b.size(), 0);
  }
  [[nodiscard]] std::vector<Step> steps() && { return std::move(steps_); }

 private:
  // The steps that make lines b0 to b1 of `b` of lines a0 to a1 of `a`.
  void Between(std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1, int depth) {
    while (a0 < a1 && b0 < b1 && a_[a0] == b_[b0]) steps_.push_back({' ', a0++, b0++});
    std::size_t tail = 0;
    while (tail < a1 - a0 && tail < b1 - b0 && a_[a1 - 1 - tail] == b_[b1 - 1 - tail]) ++tail;
    a1 -= tail;
    b1 -= tail;
    const std::size_t n = a1 - a0;
    const std::size_t m = b1 - b0;
    if (n == 0 || m == 0 || (n + 1) > kMaxTableCells / (m + 1)) {
      if (n == 0 || m == 0 || depth >= kMaxDepth || !Anchored(a0, a1, b0, b1, depth)) {
        Replaced(a0, a1, b0, b1);
      }
    } else {
      ByTable(a0, a1, b0, b1);
    }
    for (std::size_t k = 0; k < tail; ++k) steps_.push_back({' ', a1 + k, b1 + k});
  }

  // The longest common subsequence by the table of suffixes; where two
  // ways keep as many lines, the line of `a` goes first.
  void ByTable(std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1) {
    const std::size_t n = a1 - a0;
    const std::size_t m = b1 - b0;
    std::vector<std::uint32_t> table((n + 1) * (m + 1), 0);
    const auto cell = [&](std::size_t i, std::size_t j) -> std::uint32_t& {
      return table[i * (m + 1) + j];
    };
    for (std::size_t i = n; i-- > 0;) {
      for (std::size_t j = m; j-- > 0;) {
        cell(i, j) = a_[a0 + i] == b_[b0 + j] ? cell(i + 1, j + 1) + 1
                                              : std::max(cell(i + 1, j), cell(i, j + 1));
      }
    }
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < n || j < m) {
      if (i < n && j < m && a_[a0 + i] == b_[b0 + j]) {
        steps_.push_back({' ', a0 + i++, b0 + j++});
      } else if (i < n && (j == m || cell(i + 1, j) >= cell(i, j + 1))) {
        steps_.push_back({'-', a0 + i++, b0 + j});
      } else {
        steps_.push_back({'+', a0 + i, b0 + j++});
      }
    }
  }

  // Every line of `a` goes, then every line of `b` comes.
  void Replaced(std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1) {
    for (std::size_t i = a0; i < a1; ++i) steps_.push_back({'-', i, b0});
    for (std::size_t j = b0; j < b1; ++j) steps_.push_back({'+', a1, j});
  }

  // The lines that stand once in each run, as many as keep their order,
  // and the runs between them diffed alike; false when there is none.
  bool Anchored(std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1, int depth) {
    // Each line by its hash; lines of one hash are counted as one line, so
    // that a collision loses anchors but never makes a wrong one.
    struct Line {
      std::size_t hash;
      std::size_t index;
      bool in_b;
    };
    std::vector<Line> lines;
    lines.reserve((a1 - a0) + (b1 - b0));
    const std::hash<std::string_view> hash;
    for (std::size_t i = a0; i < a1; ++i) lines.push_back({hash(a_[i]), i, false});
    for (std::size_t j = b0; j < b1; ++j) lines.push_back({hash(b_[j]), j, true});
    std::sort(lines.begin(), lines.end(), [](const Line& x, const Line& y) {
      return x.hash != y.hash ? x.hash < y.hash : x.in_b < y.in_b;
    });
    struct Anchor {
      std::size_t a;
      std::size_t b;
    };
    std::vector<Anchor> anchors;
    for (std::size_t k = 0; k < lines.size();) {
      std::size_t end = k + 1;
      while (end < lines.size() && lines[end].hash == lines[k].hash) ++end;
      if (end - k == 2 && !lines[k].in_b && lines[k + 1].in_b &&
          a_[lines[k].index] == b_[lines[k + 1].index]) {
        anchors.push_back({lines[k].index, lines[k + 1].index});
      }
      k = end;
    }
    lines = {};
    if (anchors.empty()) return false;
    std::sort(anchors.begin(), anchors.end(),
              [](const Anchor& x, const Anchor& y) { return x.a < y.a; });
    // The longest run of anchors in the order of `b` too (patience sorting):
    // piles[k] ends the best run of k + 1 anchors found so far.
    std::vector<std::size_t> piles;
    std::vector<std::size_t> before(anchors.size(), anchors.size());
    for (std::size_t k = 0; k < anchors.size(); ++k) {
      const auto pile =
          std::lower_bound(piles.begin(), piles.end(), anchors[k].b,
                           [&](std::size_t top, std::size_t b) { return anchors[top].b < b; });
      if (pile != piles.begin()) before[k] = *(pile - 1);
      if (pile == piles.end()) {
        piles.push_back(k);
      } else {
        *pile = k;
      }
    }
    std::vector<Anchor> kept(piles.size());
    for (std::size_t k = piles.back(), at = kept.size(); at-- > 0; k = before[k]) {
      kept[at] = anchors[k];
    }
    anchors = {};
    std::size_t i = a0;
    std::size_t j = b0;
    for (const Anchor& anchor : kept) {
      Between(i, anchor.a, j, anchor.b, depth + 1);
      steps_.push_back({' ', anchor.a, anchor.b});
      i = anchor.a + 1;
      j = anchor.b + 1;
    }
    Between(i, a1, j, b1, depth + 1);
    return true;
  }

  const std::vector<std::string_view>& a_;
  const std::vector<std::string_view>& b_;
  std::vector<Step> steps_;
};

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
  const std::vector<Step> steps = EditScript(a, b).steps();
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
  const std::vector<Step> steps = EditScript(a, b).steps();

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
