/*
 * Checks the number parsing and the bit-cutting helpers against fixed values. The table covers
 * value, found flag and end position together, since callers chain calls by the end; a second test
 * does such chaining.
 */
#include "formats/decimal.h"

#include <gtest/gtest.h>

namespace evk {
namespace {

TEST(ParseDecimal, Table) {
  struct Case {
    std::string_view text;
    bool found;
    std::int32_t value;
    std::size_t end;
  };
  // The lowest value is written as -2147483647 - 1 because 2147483648 does not fit a 32-bit int.
  // Failed cases expect end 0 even after a sign or blank was passed.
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
  // The ends run 2, 5, 8; at 8 the blank is skipped, x is no digit, and the loop stops before the
  // 5.
  for (Decimal d = ParseDecimal(line, pos); d.found; d = ParseDecimal(line, pos)) {
    values.push_back(d.value);
    pos = d.end;
  }
  EXPECT_EQ(values, (std::vector<std::int32_t>{12, -3, 4}));
  EXPECT_FALSE(ParseDecimal(line, line.size()).found);
}

TEST(DecimalOrZero, NoDigitsGiveZero) {
  EXPECT_EQ(DecimalOrZero("abc"), 0);
  EXPECT_EQ(DecimalOrZero(""), 0);
  EXPECT_EQ(DecimalOrZero(" 7x"), 7);
}

TEST(LowBits, KeepOnlyTheLowBits) {
  EXPECT_EQ(LowWord(-1), 65535);
  EXPECT_EQ(LowWord(65536), 0);
  // 70000 - 65536 = 4464, and likewise 300 - 256 = 44 below.
  EXPECT_EQ(LowWord(70000), 4464);
  EXPECT_EQ(LowByte(300), 44);
  EXPECT_EQ(LowByte(-1), 255);
  EXPECT_EQ(AsSigned16(32767), 32767);
  EXPECT_EQ(AsSigned16(32768), -32768);
  EXPECT_EQ(AsSigned16(65535), -1);
}

}  // namespace
}  // namespace evk
