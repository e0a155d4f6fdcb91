#include "formats/map_file_names.h"

#include <cstddef>

#include "formats/ascii.h"

namespace evk {
namespace {

// Whether `name` is `stem`, then `digits` decimal digits, then `end`, with
// the letters in any case.
bool Matches(std::string_view name, std::string_view stem, std::size_t digits,
             std::string_view end) {
  if (name.size() != stem.size() + digits + end.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = AsciiLower(name[i]);
    if (i < stem.size()) {
      if (c != stem[i]) return false;
    } else if (i < stem.size() + digits) {
      if (c < '0' || c > '9') return false;
    } else if (c != end[i - stem.size() - digits]) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool IsMapFileName(std::string_view name) {
  return Matches(name, "game", 3, ".scn") || Matches(name, "map", 2, ".stm") ||
         Matches(name, "map", 2, ".set") || Matches(name, "map", 2, ".ekm");
}

}  // namespace evk
