#ifndef TESTS_FUZZ_TEXT_MODEL_H_
#define TESTS_FUZZ_TEXT_MODEL_H_

// The rules for reading the system's text files, written here a second time
// for the fuzz targets to check the readers against: the data lines of an
// input and the decimal conversion. Written for plainness rather
// than speed, and with the file layout's own numbers (254 characters, byte
// 26, ";"), never the constants or helpers of the code under test.

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace evk_fuzz {

// At most 254 characters of a line are stored, its line feed included when
// it fits; a carriage return is dropped and the byte after it is stored as
// it is; byte 26 ends the input for good; a line whose first character is
// ";" is a comment and is not yielded.
inline std::vector<std::string> ModelDataLines(std::span<const std::uint8_t> bytes) {
  std::vector<std::string> lines;
  std::size_t next = 0;
  bool ended = false;
  while (!ended) {
    std::string line;
    while (line.size() < 254) {
      if (next == bytes.size() || bytes[next] == 26) {
        ended = true;
        break;
      }
      std::uint8_t c = bytes[next++];
      if (c == '\r') {  // dropped; the byte after it is stored as it is
        if (next == bytes.size()) {
          ended = true;
          break;
        }
        c = bytes[next++];
      }
      line.push_back(static_cast<char>(c));
      if (c == '\n') break;
    }
    if (line.empty()) break;
    if (line.front() != ';') lines.push_back(std::move(line));
  }
  return lines;
}

struct ModelNumber {
  std::int32_t value = 0;
  bool found = false;
  std::size_t end = 0;  // after the digits; the start when none
};

inline bool ModelIsWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
inline bool ModelIsDigit(char c) { return c >= '0' && c <= '9'; }

// White space, an optional sign, digits up to the first other character; a
// value beyond the signed 32-bit range is the nearer limit. The standard
// library does the arithmetic.
inline ModelNumber ModelDecimal(std::string_view text, std::size_t start) {
  std::size_t pos = start;
  while (pos < text.size() && ModelIsWhiteSpace(text[pos])) ++pos;
  const bool negative = pos < text.size() && text[pos] == '-';
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
  const std::size_t first_digit = pos;
  while (pos < text.size() && ModelIsDigit(text[pos])) ++pos;
  if (pos == first_digit) return {0, false, start};

  std::string number = negative ? "-" : "";
  number.append(text.substr(first_digit, pos - first_digit));
  std::int32_t value = 0;
  const std::from_chars_result result =
      std::from_chars(number.data(), number.data() + number.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    value = negative ? std::numeric_limits<std::int32_t>::min()
                     : std::numeric_limits<std::int32_t>::max();
  }
  return {value, true, pos};
}

// The low 16 bits of a value, unsigned and as a signed 16-bit value.
inline std::uint16_t ModelLow16(std::int32_t value) {
  return static_cast<std::uint16_t>(static_cast<std::int64_t>(value) & 0xFFFF);
}
inline std::int16_t ModelSigned16(std::int32_t value) {
  const std::int32_t low = ModelLow16(value);
  return static_cast<std::int16_t>(low >= 32768 ? low - 65536 : low);
}

}  // namespace evk_fuzz

#endif  // TESTS_FUZZ_TEXT_MODEL_H_
