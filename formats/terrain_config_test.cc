#include "formats/terrain_config.h"

#include <gtest/gtest.h>

#include <string>

#include "formats/byte_stream.h"
#include "formats/data_line_reader.h"

namespace evk {
namespace {

struct Result {
  std::int32_t lines = 0;
  TileAttributeTable table{};
};

Result Read(const std::string& text) {
  evk::MemoryByteSource source(text);
  evk::DataLineReader reader(source);
  Result result;
  result.lines = ReadTerrainConfig(reader, result.table);
  return result;
}

bool AllZero(const TileAttributeTable& table) {
  for (const TileAttributes& e : table) {
    if (e.TT1 || e.TT2 || e.TT3 || e.PL || e.E2 || e.E3) return false;
  }
  return true;
}

void ExpectSlots(const TileAttributes& e, std::array<int, 6> slots) {
  EXPECT_EQ((std::array<int, 6>{e.TT1, e.TT2, e.TT3, e.PL, e.E2, e.E3}), slots);
}

// An entry line that marks entry 9 with TT1 = 1, so a test can tell which
// line was the first one taken as an entry.
constexpr const char* kMark = "9 0 0 1 0 0 0 0 0\n";

TEST(ReadTerrainConfig, SectionsAndCounts) {
  struct Case {
    const char* name;
    std::string text;
    int entry_lines;  // -1 when the marking line was skipped
  };
  const std::vector<Case> cases = {
      {"no blocks", std::string("1\n2\n3\n0\n0\n0\n") + kMark, 1},
      {"blocks of one, two and three", std::string("0\n0\n0\n1\na\n2\nb\nb\n3\nc\nc\nc\n") + kMark,
       1},
      {"negative counts skip nothing", std::string("0\n0\n0\n-1\n-5\n-2147483648\n") + kMark, 1},
      {"comments are not lines", std::string(";x\n0\n;x\n0\n0\n;x\n1\n;x\na\n0\n0\n") + kMark, 1},
      {"a blank line in a block counts", std::string("0\n0\n0\n1\n\n0\n0\n") + kMark, 1},
      // The count line without a number takes the header's last number, 1.
      {"count repeats the header", std::string("5\n0\n1\n\nskipped\n0\n0\n") + kMark, 1},
      // N1 = 2 and the second count repeats it: two lines, then two more.
      {"second count repeats N1", std::string("0\n0\n0\n2\na\na\nno number\nb\nb\n0\n") + kMark, 1},
      {"no numbers at all before the entries",
       std::string("x\n\ny\nz\n") + "none\n" + "none\n" + kMark, 1},
      {"a long line in a block is two lines",
       std::string("0\n0\n0\n2\n") + std::string(300, 'a') + "\n0\n0\n" + kMark, 1},
      {"huge count swallows everything", std::string("0\n0\n0\n2147483647\n") + kMark, -1},
      {"ends in the header", "1\n2\n", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result result = Read(c.text);
    if (c.entry_lines < 0) {
      EXPECT_TRUE(AllZero(result.table));
      EXPECT_EQ(result.lines, 0);
    } else {
      EXPECT_EQ(result.table[9].TT1, 1);
      EXPECT_EQ(result.lines, c.entry_lines);
    }
  }
}

// A count far beyond the lines that follow, in each of the three count lines,
// with the file cut at every length: the reading stops where the input ends,
// whatever the count still asks for, and every entry line that follows the
// huge count is passed over, so the table stays zero.
TEST(ReadTerrainConfig, HugeCountsStopAtTheEndOfInput) {
  for (int huge = 0; huge < kConfigIgnoredBlocks; ++huge) {
    std::string text = "1\n2\n3\n";
    for (int block = 0; block < kConfigIgnoredBlocks; ++block) {
      text += block == huge ? "2147483647\n" : "1\nskipped\n";
    }
    text += kMark;
    for (std::size_t length = 0; length <= text.size(); ++length) {
      SCOPED_TRACE(testing::Message() << "count " << huge + 1 << ", cut at " << length);
      const Result result = Read(text.substr(0, length));
      EXPECT_TRUE(AllZero(result.table));
      EXPECT_EQ(result.lines, 0);
    }
  }
}

TEST(ReadTerrainConfig, EntryLines) {
  const Result result = Read(
      "0\n0\n0\n0\n0\n0\n"
      "3 0 0 1 2 3 4 5 6\n"
      "3 9 9 7 8\n"  // five numbers: TT1 and TT2 only
      "200 0 0 32768 65535 70000 -1 -32768 32767 99\n"
      "4 0 0 1 2 x 4 5 6\n"    // stops at the x
      "256 0 0 1 1 1 1 1 1\n"  // outside the table: counts, stores nothing
      "-1 0 0 1 1 1 1 1 1\n"
      "x 5 0 0 1 1 1 1 1 1\n"  // no index
      "\n"
      " 0 0 0 11 12 13 14 15 16\n");
  EXPECT_EQ(result.lines, 9);
  ExpectSlots(result.table[3], {7, 8, 3, 4, 5, 6});
  ExpectSlots(result.table[200], {-32768, -1, 4464, -1, -32768, 32767});
  ExpectSlots(result.table[4], {1, 2, 0, 0, 0, 0});
  ExpectSlots(result.table[0], {11, 12, 13, 14, 15, 16});
  ExpectSlots(result.table[5], {0, 0, 0, 0, 0, 0});
  ExpectSlots(result.table[255], {0, 0, 0, 0, 0, 0});
}

// The entry lines of one table, each laid out another way: the usual
// fields of a hex line after a space each ("%3d", as evkin's own files have
// them), with the line feed or CR LF after the last, or without one at the
// end of the file; wider fields, tabs, signs and other text in among them.
// Every layout stores what the numbers say, up to the first item that is
// no number.
TEST(ReadTerrainConfig, EntryLinesInEveryLayout) {
  struct Case {
    const char* name;
    std::string line;  // of entry 7, without its line end
    std::array<int, 6> slots;
  };
  const std::vector<Case> cases = {
      {"usual fields", "  7 0 0   4   1  -2 999 -99  16", {4, 1, -2, 999, -99, 16}},
      {"usual, index of three", "  7   0   0   4   1  -2   3   0   5", {4, 1, -2, 3, 0, 5}},
      {"one space", "7 0 0 4 1 -2 3 0 5", {4, 1, -2, 3, 0, 5}},
      {"four wide", "    7    0    0    4    1   -2    3    0    5", {4, 1, -2, 3, 0, 5}},
      {"a wide value", "  7 0 0   4 1000  -2   3   0   5", {4, 1000, -2, 3, 0, 5}},
      {"a tab", "  7 0 0   4\t  1  -2   3   0   5", {4, 1, -2, 3, 0, 5}},
      {"plus sign", "  7 0 0   4  +1  -2   3   0   5", {4, 1, -2, 3, 0, 5}},
      {"leading zeros", "  7 0 0 004   1  -2   3   0  05", {4, 1, -2, 3, 0, 5}},
      {"text joined", "  7 0 0   4   1  -2   3x  0   5", {4, 1, -2, 3, 0, 0}},
      {"text alone", "  7 0 0   4   1  -2   3   x   5", {4, 1, -2, 3, 0, 0}},
      {"a sign alone", "  7 0 0   4   1   -  -2   3   0", {4, 1, 0, 0, 0, 0}},
      {"two signs", "  7 0 0   4  --1  -2   3   0   5", {4, 0, 0, 0, 0, 0}},
      {"signs between", "  7 0 0   4-1-2-3-0-5", {4, -1, -2, -3, 0, -5}},
      {"more after", "  7 0 0   4   1  -2   3   0   5   6   7", {4, 1, -2, 3, 0, 5}},
      {"five numbers", "  7 0 0   4   1", {4, 1, 0, 0, 0, 0}},
      {"trailing spaces", "  7 0 0   4   1  -2   3   0   5    ", {4, 1, -2, 3, 0, 5}},
      {"beyond 16 bits",
       "  7 0 0 65536 32768 -32769 70000 99999999999 -5",
       {0, -32768, 32767, 4464, -1, -5}},
  };
  for (const Case& c : cases) {
    for (const char* end : {"\n", "\r\n", ""}) {
      SCOPED_TRACE(testing::Message()
                   << c.name << ", line end " << (*end ? "LF or CR LF" : "none"));
      const Result result = Read("0\n0\n0\n0\n0\n0\n" + c.line + end);
      EXPECT_EQ(result.lines, 1);
      ExpectSlots(result.table[7], c.slots);
    }
  }
}

TEST(ReadTerrainConfig, AtMost256EntryLines) {
  std::string text = "0\n0\n0\n0\n0\n0\n";
  for (int i = 0; i < 300; ++i) {
    const int index = 299 - i;  // descending; the first 44 lie outside the table
    text += std::to_string(index) + " 0 0 " + std::to_string(index + 1) + "\n";
  }
  const Result result = Read(text);
  EXPECT_EQ(result.lines, 256);
  // Lines 45 to 256 give entries 255 down to 44; 43 and below were never reached.
  EXPECT_EQ(result.table[255].TT1, 256);
  EXPECT_EQ(result.table[44].TT1, 45);
  EXPECT_EQ(result.table[43].TT1, 0);
  EXPECT_EQ(result.table[0].TT1, 0);
}

}  // namespace
}  // namespace evk
