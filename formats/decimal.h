#ifndef FORMATS_DECIMAL_H_
#define FORMATS_DECIMAL_H_

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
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

namespace decimal_internal {

// Takes the numbers of a line as the data line reader yields it, one after
// the other, as ParseDecimal takes each from where the one before ended.
// The line ends in its line feed, which is neither space, sign nor digit:
// the looks for the spaces before a number and for its digits stop at it
// without a look at the position, and other white space, the line feed
// among it, goes by ParseDecimal from where it stands. The spaces are passed
// over eight bytes at a time while eight lie within the line (the first byte
// that is no space is the lowest one that differs from it), and a number of
// at most nine digits, which cannot pass the 32-bit range, is taken without
// ParseDecimal's look at the limit at each digit.
class LineNumbers {
 public:
  // `line` ends in a line feed.
  explicit LineNumbers(std::string_view line)
      : line_(line),
        next_(reinterpret_cast<const std::uint8_t*>(line.data())),
        end_(next_ + line.size()) {}

  // The next number, in `value`; false when the next item is none.
  [[nodiscard]] bool Take(std::int32_t& value) {
    SkipSpaces();
    if (const std::uint32_t digit = DigitOf(*next_); digit < kNoDigit) [[likely]] {
      value = static_cast<std::int32_t>(std::min(MagnitudeFrom(digit), kLimit - 1));
      return true;
    }
    if (*next_ == '-' || *next_ == '+') {
      const bool negative = *next_ == '-';
      const std::uint32_t first = DigitOf(*++next_);
      if (first >= kNoDigit) return false;
      const std::int64_t magnitude = MagnitudeFrom(first);
      value = static_cast<std::int32_t>(negative ? -std::min(magnitude, kLimit)
                                                 : std::min(magnitude, kLimit - 1));
      return true;
    }
    if (!IsWhiteSpace(static_cast<char>(*next_))) return false;
    const Decimal number = ParseDecimal(line_, Position());
    if (!number.found) return false;
    value = number.value;
    next_ = reinterpret_cast<const std::uint8_t*>(line_.data()) + number.end;
    return true;
  }

  // Where the next item begins, after the number taken last: for a caller
  // that looks at the bytes from there itself, and passes over those it
  // takes.
  [[nodiscard]] const std::uint8_t* next() const { return next_; }
  [[nodiscard]] std::size_t left() const { return static_cast<std::size_t>(end_ - next_); }
  void Pass(std::size_t count) { next_ += count; }

 private:
  static constexpr std::size_t kWord = 8;
  static constexpr std::uint64_t kSpaces = 0x2020202020202020u;
  static constexpr std::uint32_t kNoDigit = 10;  // DigitOf gives it or more for any other byte
  static constexpr std::ptrdiff_t kDigitsWithinRange = 9;
  static constexpr std::int64_t kLimit = std::int64_t{1} << 31;

  static std::uint32_t DigitOf(std::uint8_t byte) { return std::uint32_t{byte} - '0'; }
  [[nodiscard]] std::size_t Position() const {
    return static_cast<std::size_t>(next_ - reinterpret_cast<const std::uint8_t*>(line_.data()));
  }
  void SkipSpaces() {
    while (static_cast<std::size_t>(end_ - next_) >= kWord) {
      const std::uint64_t other =
          LoadLe64(std::span<const std::uint8_t, kWord>(next_, kWord)) ^ kSpaces;
      if (other != 0) {
        next_ += std::countr_zero(other) / 8;
        return;
      }
      next_ += kWord;
    }
    while (*next_ == ' ') ++next_;
  }
  // The magnitude of the digits from next_ on, whose first is `digit`, as
  // ParseDecimal takes it (just past the 32-bit range at most); next_ is
  // left after them.
  std::int64_t MagnitudeFrom(std::uint32_t digit) {
    const std::uint8_t* const first = next_;
    std::uint32_t magnitude = digit;
    while ((digit = DigitOf(*++next_)) < kNoDigit) magnitude = magnitude * 10 + digit;
    if (next_ - first <= kDigitsWithinRange) [[likely]] {
      return magnitude;
    }
    std::int64_t wide = 0;
    for (const std::uint8_t* at = first; at != next_; ++at) {
      if (wide <= kLimit) wide = wide * 10 + DigitOf(*at);
    }
    return wide;
  }

  std::string_view line_;
  const std::uint8_t* next_;
  const std::uint8_t* end_;
};

}  // namespace decimal_internal

// The numbers at the start of `text`, one after the other, as ParseDecimal
// takes them from where the one before ended: at most values.size() of them,
// up to the first item that is no number. Returns how many were found. A
// line that ends in its line feed, as the data line reader yields them,
// goes the quick way of LineNumbers.
[[nodiscard]] inline std::size_t ParseDecimals(std::string_view text,
                                               std::span<std::int32_t> values) {
  std::size_t found = 0;
  if (!text.empty() && text.back() == '\n') {
    decimal_internal::LineNumbers numbers(text);
    while (found < values.size() && numbers.Take(values[found])) ++found;
    return found;
  }
  for (std::size_t pos = 0; found < values.size(); ++found) {
    const Decimal number = ParseDecimal(text, pos);
    if (!number.found) break;
    values[found] = number.value;
    pos = number.end;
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
