/*
 * Checks the decimal conversion at its edges: one call at a time with value, success flag and end
 * position, then a walk along a line that feeds each end back as the next start. ParseDecimals is
 * held against that same walk, so ParseDecimal serves as the reference for the quick way. The last
 * two tests cover the zero default and the cuts to 16 and 8 bits.
 */
#include "formats/decimal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace evk {
namespace {

TEST(ParseDecimal, Table) {
  struct Case {
    std::string_view text;
    bool found;
    std::int32_t value;
    std::size_t end;
  };
  // A failed parse reports end 0 even after passing a sign, as "-" shows, while a clamped number
  // still ends after its last digit, 23 for the 23 nines. The lower limit is spelled -2147483647 -
  // 1 because 2147483648 does not fit an int. "\x1a" stands apart from "5" since the escape would
  // otherwise take the 5 as a hex digit.
  const Case cases[] = {
      {"", false, 0, 0},
      {"abc", false, 0, 0},
      {"42", true, 42, 2},
      {"  42x", true, 42, 4},
      {" \t\n\v\f\r-7;", true, -7, 8},
      {"+5", true, 5, 2},
      {"007", true, 7, 3},
      {"-", false, 0, 0},
      {"+", false, 0, 0},
      {"- 5", false, 0, 0},
      {"--5", false, 0, 0},
      {";5", false, 0, 0},
      {"\x1a"
       "5",
       false, 0, 0},
      {"2147483647", true, 2147483647, 10},
      {"2147483648", true, 2147483647, 10},
      {"-2147483648", true, -2147483647 - 1, 11},
      {"-2147483649", true, -2147483647 - 1, 11},
      {"99999999999999999999999", true, 2147483647, 23},
      {"-99999999999999999999999", true, -2147483647 - 1, 24},
      {"1 2", true, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    const Decimal d = ParseDecimal(c.text);
    EXPECT_EQ(d.found, c.found);
    EXPECT_EQ(d.value, c.value);
    EXPECT_EQ(d.end, c.end);
  }
}

TEST(ParseDecimal, ContinuesFromAPosition) {
  const std::string_view line = "12 -3\t+4 x 5";
  std::vector<std::int32_t> values;
  std::size_t pos = 0;
  // The parse from position 8 passes the space, meets x and finds nothing, so the loop ends and
  // the 5 is never reached.
  for (Decimal d = ParseDecimal(line, pos); d.found; d = ParseDecimal(line, pos)) {
    values.push_back(d.value);
    pos = d.end;
  }
  EXPECT_EQ(values, (std::vector<std::int32_t>{12, -3, 4}));
  EXPECT_FALSE(ParseDecimal(line, line.size()).found);
}

// ParseDecimals takes a line that ends in its line feed its own quick way;
// each line, with its line feed and without, gives the numbers ParseDecimal
// takes one after the other.
TEST(ParseDecimals, AgreesWithParseDecimalOneAfterTheOther) {
  // The lines with eight and nine spaces lie around the eight-byte step of the space skipping, and
  // numbers of nine and ten digits around the point where the limit must be watched. The line with
  // a NUL gives its length, as the literal would otherwise end there.
  const std::string_view lines[] = {
      "    0 0 0   4   1  -2   3   0   5",
      "12 -3\t+4 x 5",
      "1 2 3 4 5 6 7 8 9 10 11",
      "        1",
      "         1 2",
      "-",
      "5 -",
      "5-3+2",
      "--5 6",
      "- 5",
      "+",
      "7\v8\f9\r10",
      "2147483647 2147483648 -2147483648 -2147483649",
      "123456789 1234567890 -12345678901234567890",
      "0000000000000000000012 -000000000000000007",
      "1\x1a"
      "2",
      std::string_view("3\0 4", 4),
      "",
      " ",
  };
  for (const std::string_view line : lines) {
    for (const bool line_feed : {true, false}) {
      const std::string text = std::string(line) + (line_feed ? "\n" : "");
      SCOPED_TRACE(text);
      std::vector<std::int32_t> expected;
      // The reference stops at nine numbers, the size of the array below, so the line of eleven
      // compares its first nine.
      for (Decimal d = ParseDecimal(text); d.found && expected.size() < 9;
           d = ParseDecimal(text, d.end)) {
        expected.push_back(d.value);
      }
      std::array<std::int32_t, 9> values{};
      const std::size_t found = ParseDecimals(text, values);
      EXPECT_EQ(std::vector<std::int32_t>(values.begin(), values.begin() + found), expected);
      // Fewer asked for: the first of them.
      std::array<std::int32_t, 2> two{};
      EXPECT_EQ(ParseDecimals(text, two), std::min<std::size_t>(expected.size(), 2));
    }
  }
}

TEST(DecimalOrZero, NoDigitsGiveZero) {
  EXPECT_EQ(DecimalOrZero("abc"), 0);
  EXPECT_EQ(DecimalOrZero(""), 0);
  EXPECT_EQ(DecimalOrZero(" 7x"), 7);
}

// 70000 - 65536 leaves 4464, 300 - 256 leaves 44, and as a signed word 65535 becomes 65535 - 65536
// = -1.
TEST(LowBits, KeepOnlyTheLowBits) {
  EXPECT_EQ(LowWord(-1), 65535);
  EXPECT_EQ(LowWord(65536), 0);
  EXPECT_EQ(LowWord(70000), 4464);
  EXPECT_EQ(LowByte(300), 44);
  EXPECT_EQ(LowByte(-1), 255);
  EXPECT_EQ(AsSigned16(32767), 32767);
  EXPECT_EQ(AsSigned16(32768), -32768);
  EXPECT_EQ(AsSigned16(65535), -1);
}

}  // namespace
}  // namespace evk
