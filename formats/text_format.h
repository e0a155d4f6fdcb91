#ifndef FORMATS_TEXT_FORMAT_H_
#define FORMATS_TEXT_FORMAT_H_

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>

namespace evk {

// The formats are the programs' own constant message and name patterns.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"

// printf-style formatting appended to a string, never cut short. Both
// programs build their file names and messages with it.
// Most texts fit a small buffer and take one pass; a longer one a second.
template <typename... Args>
void AppendFormatted(std::string& out, const char* format, Args... args) {
  char small[256];
  const int length = std::snprintf(small, sizeof small, format, args...);
  if (length <= 0) return;
  if (static_cast<std::size_t>(length) < sizeof small) {
    out.append(small, static_cast<std::size_t>(length));
    return;
  }
  const std::size_t start = out.size();
  out.resize(start + static_cast<std::size_t>(length) + 1);
  std::snprintf(out.data() + start, static_cast<std::size_t>(length) + 1, format, args...);
  out.resize(start + static_cast<std::size_t>(length));
}

template <typename... Args>
[[nodiscard]] std::string Formatted(const char* format, Args... args) {
  std::string text;
  AppendFormatted(text, format, args...);
  return text;
}

#pragma GCC diagnostic pop

// A number appended as "%d" (or "%" PRId64, "%u") writes it, without a
// format to read: for the messages made many times.
inline void AppendDecimal(std::string& out, std::int64_t number) {
  char text[24];
  const char* const end = std::to_chars(text, text + sizeof text, number).ptr;
  out.append(text, static_cast<std::size_t>(end - text));
}
// A byte appended as "%02x" writes it.
inline void AppendHexByte(std::string& out, std::uint8_t byte) {
  constexpr const char* kDigits = "0123456789abcdef";
  const char text[2] = {kDigits[byte >> 4], kDigits[byte & 0xF]};
  out.append(text, 2);
}

}  // namespace evk

#endif  // FORMATS_TEXT_FORMAT_H_
