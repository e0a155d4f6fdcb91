#include "evkmap/common/colour.h"

#include <cstdlib>

#include "evkmap/common/streams.h"

namespace evkmap {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// gcc's sequences: each colour switched on, and off again, with an erase of
// the rest of the line so that a background never runs on.
constexpr std::string_view kBold = "\33[01m\33[K";
constexpr std::string_view kOff = "\33[m\33[K";

struct SeverityColour {
  std::string_view word;  // as it stands in a line, between ": " and " "
  std::string_view on;
};
constexpr std::array<SeverityColour, 3> kSeverities = {{
    {": error: ", "\33[01;31m\33[K"},
    {": warning: ", "\33[01;35m\33[K"},
    {": note: ", "\33[01;36m\33[K"},
}};

// Where the place of a line without a severity ends (after the colon of
// ":LINE:COLUMN:"), or 0 when it has none.
std::size_t PlaceEnd(std::string_view line) {
  for (std::size_t colon = line.find(':'); colon != std::string_view::npos;
       colon = line.find(':', colon + 1)) {
    std::size_t at = colon + 1;
    int numbers = 0;
    while (numbers < 2) {
      const std::size_t digits = at;
      while (at < line.size() && IsDigit(line[at])) ++at;
      if (at == digits || at == line.size() || line[at] != ':') break;
      ++at;
      ++numbers;
    }
    if (numbers == 2 && at < line.size() && line[at] == ' ') return at;
  }
  return 0;
}

void AppendColoured(std::string& out, std::string_view line) {
  std::size_t at = std::string_view::npos;
  const SeverityColour* severity = nullptr;
  for (const SeverityColour& candidate : kSeverities) {
    const std::size_t found = line.find(candidate.word);
    if (found < at) {
      at = found;
      severity = &candidate;
    }
  }
  if (severity == nullptr) {
    const std::size_t place = PlaceEnd(line);
    if (place == 0) {
      out += line;
      return;
    }
    out += kBold;
    out += line.substr(0, place);
    out += kOff;
    out += line.substr(place);
    return;
  }
  out += kBold;
  out += line.substr(0, at + 1);  // the place with its colon
  out += kOff;
  out += ' ';
  out += severity->on;
  out += severity->word.substr(2, severity->word.size() - 3);  // "error:"
  out += kOff;
  std::string_view rest = line.substr(at + severity->word.size() - 1);  // " message [check]"
  const std::size_t open = rest.rfind(" [");
  if (!rest.empty() && rest.back() == ']' && open != std::string_view::npos) {
    out += rest.substr(0, open + 2);
    out += severity->on;
    out += rest.substr(open + 2, rest.size() - open - 3);
    out += kOff;
    out += ']';
  } else {
    out += rest;
  }
}

}  // namespace

bool UseColour(std::string_view choice) {
  if (choice == "always") return true;
  if (choice != "auto" || !StreamIsTerminal()) return false;
  const char* const no_colour = std::getenv("NO_COLOR");
  return no_colour == nullptr || *no_colour == '\0';
}

std::string Coloured(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t feed = text.find('\n', start);
    const std::size_t end = feed == std::string_view::npos ? text.size() : feed;
    AppendColoured(out, text.substr(start, end - start));
    if (feed != std::string_view::npos) out += '\n';
    start = end + 1;
  }
  return out;
}

}  // namespace evkmap
