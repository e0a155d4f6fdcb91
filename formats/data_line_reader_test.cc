#include "formats/data_line_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/byte_stream.h"
#include "tests/test_streams.h"

namespace evk {
namespace {

using testing::TrickleSource;

std::vector<std::string> AllLines(ByteSource& source) {
  DataLineReader reader(source);
  std::vector<std::string> lines;
  while (const std::optional<std::string_view> line = reader.Next()) lines.emplace_back(*line);
  // The end stays the end.
  EXPECT_FALSE(reader.Next().has_value());
  return lines;
}

// The same lines, with every run of repeated lines taken by
// TakeRepeatedLines, as a reader of hex lines takes them.
std::vector<std::string> AllLinesInRuns(ByteSource& source) {
  DataLineReader reader(source);
  std::vector<std::string> lines;
  for (;;) {
    reader.TakeRepeatedLines(SIZE_MAX,
                             [&lines](std::string_view line) { lines.emplace_back(line); });
    const std::optional<std::string_view> line = reader.Next();
    if (!line) return lines;
    lines.emplace_back(*line);
  }
}

TEST(DataLineReader, LineRules) {
  const std::string a254(254, 'a');
  const std::string a253(253, 'a');
  const std::string x19(19, 'x');
  const std::string x20(20, 'x');
  const std::string x39(39, 'x');
  const std::string x40(40, 'x');
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"empty input", "", {}},
      {"CR LF and LF alike", "a\r\nb\nc\r\n", {"a\n", "b\n", "c\n"}},
      {"no final line end", "a\nb", {"a\n", "b"}},
      {"a lone CR is dropped", "a\rb\n", {"ab\n"}},
      {"of two CRs only the first is dropped", "a\r\r\n", {"a\r\n"}},
      {"the byte after a CR is stored unchanged",
       "a\r\x1a"
       "b\n",
       {"a\x1a"
        "b\n"}},
      {"CR at the very end", "a\r", {"a"}},
      {"Ctrl-Z ends the input mid-line",
       "ab\x1a"
       "cd\nef\n",
       {"ab"}},
      {"Ctrl-Z first",
       "\x1a"
       "ab\n",
       {}},
      {"comments are skipped", ";c\n;d\r\nx\n;e", {"x\n"}},
      {"a space before ; is data", " ;x\n", {" ;x\n"}},
      {"empty lines are data", "\n\r\n", {"\n", "\n"}},
      {"253 characters and the line feed", a253 + "\n", {a253 + "\n"}},
      {"254 characters leave the line feed alone", a254 + "\n", {a254, "\n"}},
      {"255 characters come in two pieces", a254 + "bc\n", {a254, "bc\n"}},
      {"a piece that starts with ; is a comment", a254 + ";x\ny\n", {a254, "y\n"}},
      {"CR LF right after 253 characters", a253 + "\r\n", {a253 + "\n"}},
      {"binary bytes are kept", std::string("\x01\x7f\xff\t\n", 5), {"\x01\x7f\xff\t\n"}},
      {"NUL is kept", std::string("a\0b\n", 4), {std::string("a\0b\n", 4)}},
      // A line as long as the long line before it, but not alike.
      {"same length, a tab inside",
       x40 + "\r\n" + x20 + "\t" + x19 + "\r\n",
       {x40 + "\n", x20 + "\t" + x19 + "\n"}},
      {"same length, a lone CR inside",
       x40 + "\r\n" + x20 + "\r" + x19 + "\r\n",
       {x40 + "\n", x20 + x19 + "\n"}},
      {"same length, byte 26 inside",
       x40 + "\r\n" + x20 + "\x1a" + x19 + "\r\n",
       {x40 + "\n", x20}},
      {"same length, an earlier line feed",
       x40 + "\r\n" + x20 + "\n" + x19 + "\r\n",
       {x40 + "\n", x20 + "\n", x19 + "\n"}},
      {"same length, CR CR LF", x40 + "\r\n" + x39 + "\r\r\n", {x40 + "\n", x39 + "\r\n"}},
      {"same length, LF alone", x40 + "\r\n" + x40 + "x\n", {x40 + "\n", x40 + "x\n"}},
      {"same length after LF alone, CR LF", x40 + "\n" + x39 + "\r\n", {x40 + "\n", x39 + "\n"}},
      {"same length, a comment",
       x40 + "\r\n" + x40 + "\r\n;" + x39 + "\r\nz\n",
       {x40 + "\n", x40 + "\n", "z\n"}},
      {"same length after Ctrl-Z",
       x40 + "\r\n" + x40 + "\r\nab\x1a" + x40 + "\r\n" + x40 + "\r\n",
       {x40 + "\n", x40 + "\n", "ab"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::size_t step : {std::size_t{1}, std::size_t{3}, c.input.size() + 1}) {
      TrickleSource source(c.input, step);
      EXPECT_EQ(AllLines(source), c.lines) << "step " << step;
    }
  }
}

// A line as long as the long one before it, with one byte of it changed to a
// byte at or below 26 (or ';' at the start), at every place and for lengths
// either side of each chunk the quick look takes, rolled and unrolled (112
// to 128 characters): read whole from memory it gives what it gives a byte
// at a time, when every line takes the general way, and so do runs of such
// lines taken at once.
TEST(DataLineReader, RepeatedLineWithAControlByteAnywhere) {
  for (std::size_t length = 17; length <= 130; ++length) {
    if (length > 72 && length < 110) continue;
    for (const std::string_view end : {"\r\n", "\n"}) {
      const std::string line = std::string(length, '7') + std::string(end);
      for (std::size_t at = 0; at < length; ++at) {
        for (const char byte : {'\n', '\r', '\x1a', '\0', '\t', ';'}) {
          if (byte == ';' && at != 0) continue;
          std::string changed = line;
          changed[at] = byte;
          const std::string input = line + line + changed + line + "7\n";
          SCOPED_TRACE(::testing::Message() << "length " << length << " at " << at << " byte "
                                            << int{byte} << " end " << end.size());
          MemoryByteSource whole(input);
          MemoryByteSource in_runs(input);
          TrickleSource byte_wise(input, 1);
          const std::vector<std::string> by_rules = AllLines(byte_wise);
          EXPECT_EQ(AllLines(whole), by_rules);
          EXPECT_EQ(AllLinesInRuns(in_runs), by_rules);
        }
      }
    }
  }
}

// A checker's reading: runs of printable lines taken by TakePrintableLines
// (with the look at 32 bytes at once, where the processor has it, and
// without),
// short printable lines by TakeShortPrintableLine, every other line by
// NextStored, whose bytes the watcher is shown. The lines
// are those NextStored alone yields a byte at a time, the printable lines
// hold nothing but 32 to 126, and the bytes shown, with each printable line's
// text and CR LF in its place, are the input as far as the reader took it.
TEST(DataLineReader, AWatcherSeesEveryByteButThoseOfPrintableLines) {
  const std::string x40(40, 'x');
  const std::string line = x40 + "\r\n";
  const auto with = [&](std::size_t at, char byte) {
    std::string changed = line;
    changed[at] = byte;
    return line + line + changed + line + line;
  };
  std::vector<std::string> inputs = {
      line + line + line,
      with(0, ';'),
      with(5, '\x1b'),
      with(39, '\x1f'),
      with(20, '\x7f'),
      with(0, '\x80'),
      with(12, '\t'),
      with(12, '\r'),
      with(39, '\r'),
      with(40, 'x'),
      with(41, 'x'),
      with(7, '\x1a'),
      line + line + x40 + "\n" + line + line,
      line + std::string(300, 'y') + "\r\n" + line + line,
      line + line + "\r\r\n" + line + "\r",
      // Short lines, taken by TakeShortPrintableLine when printable and
      // ended by CR LF.
      ";Row 0\r\n;x=0\r\n" + line + line + ";x=10\r\n" + line + "80\r\n",
      std::string(16, 's') + "\r\n" + std::string(17, 's') + "\r\n" + line + "\r\n" + line,
      ";Row\x01 1\r\n80\n;x\t=0\r\n5\r\r\n\r\n" + line + ";x=0\x1a\r\n" + line,
      line + ";x=70\r\n80",
      "80\r",
  };
  // Short lines across the end of the reader's buffer (16 KB) at every
  // place: runs of lines, each followed by a comment of 1 to 16 characters,
  // after a first line of 0 to 17.
  for (std::size_t pad = 0; pad <= 17; ++pad) {
    std::string input = std::string(pad, 'p') + "\r\n";
    for (std::size_t k = 0; input.size() < 20000; ++k) {
      input += line + line + ";" + std::string(k % 16, 'c') + "\r\n";
    }
    inputs.push_back(std::move(input));
  }
  class Collector final : public DataLineReader::Watcher {
   public:
    void Took(std::span<const std::uint8_t> bytes) override {
      seen.append(bytes.begin(), bytes.end());
    }
    std::string seen;
  };
  for (const bool wide : {true, false}) {
    for (const std::string& input : inputs) {
      SCOPED_TRACE(::testing::PrintToString(input));
      SCOPED_TRACE(wide ? "wide" : "narrow");
      std::vector<std::string> by_rules;
      {
        TrickleSource byte_wise(input, 1);
        DataLineReader reader(byte_wise);
        while (const std::optional<std::string_view> stored = reader.NextStored()) {
          by_rules.emplace_back(*stored);
        }
      }
      MemoryByteSource whole(input);
      Collector collector;
      DataLineReader reader(whole, collector);
      std::vector<std::string> lines;
      std::size_t printable = 0;
      std::size_t short_lines = 0;
      for (;;) {
        const auto take = [&](std::string_view text) {
          EXPECT_TRUE(std::all_of(text.begin(), text.end() - 1,
                                  [](char c) { return c >= ' ' && c < 127; }));
          EXPECT_EQ(text.back(), '\n');
          lines.emplace_back(text);
          collector.seen += text.substr(0, text.size() - 1);
          collector.seen += "\r\n";
        };
        const DataLineReader::PrintableLines run = reader.TakePrintableLines(SIZE_MAX, wide);
        for (std::size_t k = 0; k < run.count; ++k) take(run[k]);
        printable += run.count;
        if (const std::string_view text = reader.TakeShortPrintableLine(); !text.empty()) {
          EXPECT_LE(text.size(), 17u);
          take(text);
          ++short_lines;
          continue;
        }
        const std::optional<std::string_view> stored = reader.NextStored();
        if (!stored) break;
        lines.emplace_back(*stored);
      }
      EXPECT_EQ(lines, by_rules);
      const std::size_t stop = input.find('\x1a');
      const std::size_t end = stop == std::string::npos ? input.size() : stop + 1;
      EXPECT_EQ(collector.seen, input.substr(0, end));
      // The plain runs of lines take the quick way.
      if (input == inputs[0]) {
        EXPECT_EQ(printable, 2u);
      }
      // All short lines but the first, which NextStored reads into the
      // empty buffer.
      if (input.starts_with(";Row 0")) {
        EXPECT_EQ(short_lines, 3u);
      }
    }
  }
}

TEST(DataLineReader, ManyLongLines) {
  // Lines far longer than the limit, across many refills of the buffer.
  std::string input;
  for (int i = 0; i < 200; ++i) input += std::string(1000, 'x') + "\r\n";
  MemoryByteSource source(input);
  const std::vector<std::string> lines = AllLines(source);
  ASSERT_EQ(lines.size(), 200u * 4);  // 254 + 254 + 254 + 238 with its line feed
  EXPECT_EQ(lines[3], std::string(238, 'x') + "\n");
  EXPECT_EQ(lines[799], std::string(238, 'x') + "\n");
}

// Every stored line, comment lines included, and where each ends in the
// input: the bytes the source gave less those not yet used. The pieces of a
// split line and dropped carriage returns are accounted for; it holds also
// when the input arrives a byte at a time.
TEST(DataLineReader, StoredLinesAndWhereTheyEnd) {
  const std::string a300 = std::string(300, 'a');
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> lines;
    std::vector<std::size_t> ends;
  };
  const Case cases[] = {
      {"comments yielded",
       ";c\r\n1\r\n\r\n;d\n2",
       {";c\n", "1\n", "\n", ";d\n", "2"},
       {4, 7, 9, 12, 13}},
      {"split line",
       a300 + "\r\n3\n",
       {std::string(254, 'a'), std::string(46, 'a') + "\n", "3\n"},
       {254, 302, 304}},
      {"carriage return inside a line", "a\rb\nc\n", {"ab\n", "c\n"}, {4, 6}},
      {"byte 26 ends the input",
       "1\n2\x1a"
       "3\n",
       {"1\n", "2"},
       {2, 4}},
  };
  class CountingSource final : public ByteSource {
   public:
    explicit CountingSource(ByteSource& source) : source_(source) {}
    std::size_t Read(std::span<std::uint8_t> dest) override {
      const std::size_t count = source_.Read(dest);
      given += count;
      return count;
    }
    std::size_t given = 0;

   private:
    ByteSource& source_;
  };
  for (const Case& c : cases) {
    for (const std::size_t step : {std::size_t{1}, std::size_t{100000}}) {
      SCOPED_TRACE(c.name);
      TrickleSource trickle(c.input, step);
      CountingSource source(trickle);
      DataLineReader reader(source);
      std::vector<std::string> lines;
      std::vector<std::size_t> ends;
      while (const std::optional<std::string_view> line = reader.NextStored()) {
        lines.emplace_back(*line);
        ends.push_back(source.given - reader.unused());
      }
      EXPECT_EQ(lines, c.lines);
      EXPECT_EQ(ends, c.ends);
    }
  }
}

}  // namespace
}  // namespace evk
