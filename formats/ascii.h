#ifndef FORMATS_ASCII_H_
#define FORMATS_ASCII_H_

#include <algorithm>
#include <string_view>

namespace evk {

// Letter case as DOS folded it: ASCII letters only, every other byte as it is.
[[nodiscard]] constexpr char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether `a` and `b` differ at most in ASCII letter case.
[[nodiscard]] constexpr bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiLower(x) == AsciiLower(y);
         });
}

}  // namespace evk

#endif  // FORMATS_ASCII_H_
