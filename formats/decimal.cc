/*
 * Reads one signed 32-bit number out of a text in a single forward pass: white space, sign,
 * digits, then the clamp. The result begins as not found with its end at the start, and is filled
 * in only after a digit was seen, so a failed parse consumes nothing.
 */
#include "formats/decimal.h"

namespace evk {
namespace {

constexpr bool IsWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

Decimal ParseDecimal(std::string_view text, std::size_t start) {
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
    // Growth stops once past 2^31, which keeps 64 bits ample, while later digits are still stepped
    // over.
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

}  // namespace evk
