#ifndef FORMATS_DECIMAL_H_
#define FORMATS_DECIMAL_H_

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "formats/byte_order.h"

namespace evk {

// The one decimal conversion of the system, used for the command line and for
// every number in a text file: leading white space (space, tab, LF, VT, FF,
// CR), an optional sign, then digits up to the first other character. A value
// beyond the signed 32-bit range clamps to the nearer limit.
struct Decimal {
  std::int32_t value = 0;  // 0 when no digits were found
  bool found = false;      // digits were found
  std::size_t end = 0;     // position after the digits (the start when none)
};

namespace decimal_internal {

// Space, tab, LF, VT, FF and CR. A table, since the test runs for every blank
// between the numbers of a text file.
inline constexpr std::array<bool, 256> kWhiteSpace = [] {
  std::array<bool, 256> table{};
  for (const char c : {' ', '\t', '\n', '\v', '\f', '\r'}) {
    table[static_cast<unsigned char>(c)] = true;
  }
  return table;
}();
constexpr bool IsWhiteSpace(char c) { return kWhiteSpace[static_cast<unsigned char>(c)]; }
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace decimal_internal

// Defined here so that the readers' loops over a line's numbers inline it:
// called once per number, its call costs as much as its work.
[[nodiscard]] constexpr Decimal ParseDecimal(std::string_view text, std::size_t start = 0) {
  using decimal_internal::IsDigit;
  using decimal_internal::IsWhiteSpace;
  Decimal result;
  result.end = start;
  std::size_t pos = start;
  while (pos < text.size() && IsWhiteSpace(text[pos])) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  if (pos >= text.size() || !IsDigit(text[pos])) return result;

  // Accumulate the magnitude, saturating just past the 32-bit range.
  constexpr std::int64_t kLimit = std::int64_t{1} << 31;
  std::int64_t magnitude = 0;
  while (pos < text.size() && IsDigit(text[pos])) {
    if (magnitude <= kLimit) magnitude = magnitude * 10 + (text[pos] - '0');
    ++pos;
  }
  if (negative) {
    magnitude = magnitude > kLimit ? kLimit : magnitude;
    result.value = static_cast<std::int32_t>(-magnitude);
  } else {
    magnitude = magnitude > kLimit - 1 ? kLimit - 1 : magnitude;
    result.value = static_cast<std::int32_t>(magnitude);
  }
  result.found = true;
  result.end = pos;
  return result;
}

// The numbers at the start of `text`, one after the other, as ParseDecimal
// takes them from where the one before ended: at most values.size() of them,
// up to the first item that is no number. Returns how many were found. One
// pass over a copy of the text, whose zero bytes after it end every loop
// without a look at the position: a zero byte is neither white space, sign
// nor digit, so one in the text ends the numbers there as it would anyway.
// The spaces before a number are passed over eight bytes at a time: the
// first byte that is no space is the lowest one that differs from it.
[[nodiscard]] inline std::size_t ParseDecimals(std::string_view text,
                                               std::span<std::int32_t> values) {
  using decimal_internal::IsDigit;
  using decimal_internal::IsWhiteSpace;
  constexpr std::size_t kWord = 8;
  std::array<std::uint8_t, 256 + kWord> copy;  // only the text and the zeros after it are read
  if (text.size() >= copy.size() - kWord) {
    std::size_t found = 0;
    for (std::size_t pos = 0; found < values.size(); ++found) {
      const Decimal number = ParseDecimal(text, pos);
      if (!number.found) break;
      values[found] = number.value;
      pos = number.end;
    }
    return found;
  }
  std::memcpy(copy.data(), text.data(), text.size());
  std::memset(copy.data() + text.size(), 0, kWord);
  constexpr std::uint64_t kSpaces = 0x2020202020202020u;
  const std::uint8_t* next = copy.data();
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 31;
  std::size_t found = 0;
  for (; found < values.size(); ++found) {
    for (;;) {
      const std::uint64_t other =
          LoadLe64(std::span<const std::uint8_t, kWord>(next, kWord)) ^ kSpaces;
      if (other != 0) {
        next += std::countr_zero(other) / 8;
        break;
      }
      next += kWord;
    }
    while (IsWhiteSpace(static_cast<char>(*next))) ++next;  // the other white space
    const bool negative = *next == '-';
    if (negative || *next == '+') ++next;
    if (!IsDigit(static_cast<char>(*next))) break;
    std::uint64_t magnitude = 0;
    do {
      if (magnitude <= kLimit) magnitude = magnitude * 10 + static_cast<std::uint64_t>(*next - '0');
      ++next;
    } while (IsDigit(static_cast<char>(*next)));
    values[found] =
        negative ? static_cast<std::int32_t>(
                       -static_cast<std::int64_t>(magnitude > kLimit ? kLimit : magnitude))
                 : static_cast<std::int32_t>(magnitude > kLimit - 1 ? kLimit - 1 : magnitude);
  }
  return found;
}

// The command line's conversion: no digits give 0.
[[nodiscard]] inline std::int32_t DecimalOrZero(std::string_view text) {
  return ParseDecimal(text).value;
}

// Stored values keep their low bits only.
[[nodiscard]] constexpr std::uint16_t LowWord(std::int32_t value) {
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(value) & 0xFFFFu);
}
[[nodiscard]] constexpr std::uint8_t LowByte(std::int32_t value) {
  return static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) & 0xFFu);
}
// A 16-bit pattern read as a signed value (32768 to 65535 become negative).
[[nodiscard]] constexpr std::int16_t AsSigned16(std::uint16_t word) {
  return static_cast<std::int16_t>(word >= 0x8000u ? static_cast<std::int32_t>(word) - 0x10000
                                                   : static_cast<std::int32_t>(word));
}

}  // namespace evk

#endif  // FORMATS_DECIMAL_H_
