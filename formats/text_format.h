#ifndef FORMATS_TEXT_FORMAT_H_
#define FORMATS_TEXT_FORMAT_H_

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

}  // namespace evk

#endif  // FORMATS_TEXT_FORMAT_H_
