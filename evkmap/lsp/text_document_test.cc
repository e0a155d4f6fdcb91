// A document's text with the protocol's positions: lines ended by LF, CR LF
// or a CR alone, characters in UTF-8 bytes or UTF-16 units, places outside
// the text taken as its nearest, and changes that keep the lines as a
// fresh look at the text finds them.
#include "evkmap/lsp/text_document.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace evkmap::lsp {
namespace {

// "é" (2 bytes, 1 unit), "€" (3 bytes, 1 unit), "𝄞" (4 bytes, 2 units).
const std::string kText =
    "a\xC3\xA9\r\n\xE2\x82\xAC\rx\n\xF0\x9D\x84\x9E"
    "b\r\n";

TEST(LspTextDocument, PositionsBothWays) {
  const TextDocument document(kText);
  EXPECT_EQ(document.lines(), 5);  // "aé", "€", "x", "𝄞b" and the empty last line
  struct Case {
    std::size_t offset;
    Position utf8;
    Position utf16;
  };
  const std::vector<Case> cases = {
      {0, {0, 0}, {0, 0}},  {1, {0, 1}, {0, 1}},  {3, {0, 3}, {0, 2}},  {5, {1, 0}, {1, 0}},
      {8, {1, 3}, {1, 1}},  {9, {2, 0}, {2, 0}},  {11, {3, 0}, {3, 0}}, {15, {3, 4}, {3, 2}},
      {16, {3, 5}, {3, 3}}, {18, {4, 0}, {4, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(document.PositionOf(c.offset, PositionEncoding::kUtf8), c.utf8) << c.offset;
    EXPECT_EQ(document.PositionOf(c.offset, PositionEncoding::kUtf16), c.utf16) << c.offset;
    EXPECT_EQ(document.OffsetOf(c.utf8, PositionEncoding::kUtf8), c.offset) << c.offset;
    EXPECT_EQ(document.OffsetOf(c.utf16, PositionEncoding::kUtf16), c.offset) << c.offset;
  }
  EXPECT_EQ(document.LineEnd(0), 3u);  // before CR LF
  EXPECT_EQ(document.LineEnd(1), 8u);  // before a CR alone
  EXPECT_EQ(document.LineEnd(4), kText.size());
}

TEST(LspTextDocument, PlacesOutsideTakenAsTheNearest) {
  const TextDocument document(kText);
  struct Case {
    const char* name;
    Position position;
    PositionEncoding encoding;
    std::size_t offset;
    bool outside;
  };
  const std::vector<Case> cases = {
      {"beyond a line's end", {0, 99}, PositionEncoding::kUtf16, 3, false},
      {"inside a UTF-8 character", {0, 2}, PositionEncoding::kUtf8, 1, false},
      {"inside a surrogate pair", {3, 1}, PositionEncoding::kUtf16, 11, false},
      {"a line beyond the last", {7, 0}, PositionEncoding::kUtf16, kText.size(), true},
      {"a negative line", {-1, 4}, PositionEncoding::kUtf8, 0, true},
      {"a negative character", {1, -3}, PositionEncoding::kUtf8, 5, true},
  };
  for (const Case& c : cases) {
    bool outside = false;
    EXPECT_EQ(document.OffsetOf(c.position, c.encoding, &outside), c.offset) << c.name;
    EXPECT_EQ(outside, c.outside) << c.name;
  }
}

// Every line start after a change is where a fresh look at the text finds it.
void ExpectLinesAsFresh(const TextDocument& changed, const std::string& what) {
  const TextDocument fresh(changed.text());
  ASSERT_EQ(changed.lines(), fresh.lines()) << what;
  for (std::int64_t line = 0; line < fresh.lines(); ++line) {
    EXPECT_EQ(changed.LineStart(line), fresh.LineStart(line)) << what << ", line " << line;
  }
}

TEST(LspTextDocument, ChangesKeepTheLines) {
  struct Case {
    const char* name;
    std::string before;
    std::size_t from;
    std::size_t to;
    std::string text;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"a line put in", "a\nb\nc", 2, 2, "x\n", "a\nx\nb\nc"},
      {"a line taken out", "a\nb\nc\nd", 2, 4, "", "a\nc\nd"},
      {"lines joined", "a\nb\nc", 1, 4, "", "ac"},
      {"an LF after a CR alone makes one line end", "a\rb", 2, 2, "\nb", "a\r\nbb"},
      {"a CR put before an LF", "a\nb", 1, 1, "\r", "a\r\nb"},
      {"CR LF split by a letter", "a\r\nb", 2, 2, "z", "a\rz\nb"},
      {"a change at the end", "a\r\n", 3, 3, "b\r", "a\r\nb\r"},
      {"the whole text", "a\nb\n", 0, 4, "", ""},
  };
  for (const Case& c : cases) {
    TextDocument document(c.before);
    document.Replace(c.from, c.to, c.text);
    EXPECT_EQ(document.text(), c.after) << c.name;
    ExpectLinesAsFresh(document, c.name);
  }
  // Many changes of every kind, one after another.
  std::mt19937 random(7);
  const std::vector<std::string> pieces = {"", "\r", "\n", "\r\n", "ab", "\xC3\xA9", "x\ry\nz"};
  TextDocument document("start\r\nof\rthe\ntext\r\n");
  for (int step = 0; step < 2000; ++step) {
    const std::size_t size = document.text().size();
    const std::size_t from = random() % (size + 1);
    const std::size_t to = from + random() % (size - from + 1) % 4;
    document.Replace(from, to, pieces[random() % pieces.size()]);
    ExpectLinesAsFresh(document, "step " + std::to_string(step));
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
}  // namespace evkmap::lsp
