#ifndef FORMATS_DECIMAL_H_
#define FORMATS_DECIMAL_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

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

[[nodiscard]] Decimal ParseDecimal(std::string_view text, std::size_t start = 0);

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
