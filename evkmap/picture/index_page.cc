/*
 * Builds the index page as one string, from the head through a line of totals to one list item per
 * map. Text meant for readers passes through HtmlEscaped and link targets through UrlSegment,
 * while pictures go inline as base64 data. PageNames is separate: IndexPage doesn't call it but
 * links to whatever page name each entry carries, so an entry's page must match the name its file
 * is written under.
 */
#include "evkmap/picture/index_page.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <set>

#include "evkmap/picture/picture.h"
#include "formats/ascii.h"

namespace evkmap {
namespace {

// Leaves the head element open: IndexPage adds the title and the style, then closes it. The
// charset stands before the title because the title may hold non-ASCII text.
constexpr std::string_view kHead =
    "<!DOCTYPE html>\n"
    "<html lang=\"en\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width\">\n";

// Cards in rows; the small pictures keep their hexes sharp when scaled up.
constexpr std::string_view kStyle =
    "<style>\n"
    "body { font-family: sans-serif; margin: 1em; color: #222; background: #f4f4f4; }\n"
    "ul.maps { list-style: none; margin: 0; padding: 0; display: flex; flex-wrap: wrap; "
    "gap: 1em; }\n"
    "li.map { width: 15em; padding: 0.5em; background: #fff; border: 1px solid #bbb; }\n"
    "li.map a { display: block; color: inherit; text-decoration: none; }\n"
    "li.map a:hover .name { text-decoration: underline; }\n"
    "li.map img, li.map .no-picture { display: block; width: 100%; margin-bottom: 0.3em; }\n"
    "li.map img { image-rendering: pixelated; }\n"
    "li.map .no-picture { height: 4em; background: #ddd; }\n"
    ".name { display: block; font-weight: bold; }\n"
    ".size, .findings { display: block; font-size: 0.9em; }\n"
    ".errors.some { color: #b00020; }\n"
    ".warnings.some { color: #9a5b00; }\n"
    "</style>\n";

// The class "some" is added only to counts above zero, so the style colours errors and warnings
// only where there are any. Zero takes the plural: "0 errors".
std::string Count(std::int64_t count, std::string_view one, std::string_view many,
                  std::string_view kind) {
  std::string text = "<span class=\"" + std::string(kind) + (count > 0 ? " some" : "") + "\">";
  text += std::to_string(count) + " " + std::string(count == 1 ? one : many) + "</span>";
  return text;
}

std::string Findings(std::int64_t errors, std::int64_t warnings, std::int64_t notes) {
  return Count(errors, "error", "errors", "errors") + ", " +
         Count(warnings, "warning", "warnings", "warnings") + ", " +
         Count(notes, "note", "notes", "notes");
}

std::string Entry(const IndexEntry& map) {
  std::string html = "<li class=\"map\" data-errors=\"" + std::to_string(map.errors) +
                     "\" data-warnings=\"" + std::to_string(map.warnings) + "\" data-notes=\"" +
                     std::to_string(map.notes) + "\">\n";
  // The encoded name holds only letters, digits and "-._~%", so it needs no HTML escaping inside
  // the attribute.
  html += "<a href=\"" + UrlSegment(map.page) + "\">";
  if (map.picture.empty()) {
    html += "<span class=\"no-picture\"></span>";
  } else {
    html += "<img alt=\"\" src=\"data:image/png;base64," + Base64(map.picture) + "\">";
  }
  html += "<span class=\"name\">" + HtmlEscaped(map.name) + "</span></a>\n";
  html += "<span class=\"size\">";
  html += map.W > 0 && map.H > 0 ? std::to_string(map.W) + " x " + std::to_string(map.H)
                                 : std::string("size unknown");
  html += "</span>\n";
  html += "<span class=\"findings\">" + Findings(map.errors, map.warnings, map.notes) + "</span>\n";
  html += "</li>\n";
  return html;
}

}  // namespace

std::string IndexPage(std::string_view title, const std::vector<IndexEntry>& maps) {
  std::int64_t errors = 0;
  std::int64_t warnings = 0;
  std::int64_t notes = 0;
  for (const IndexEntry& map : maps) {
    errors += map.errors;
    warnings += map.warnings;
    notes += map.notes;
  }
  std::string html(kHead);
  html += "<title>" + HtmlEscaped(title) + "</title>\n";
  html += kStyle;
  html += "</head>\n<body>\n";
  html += "<h1>" + HtmlEscaped(title) + "</h1>\n";
  html +=
      "<p class=\"total\">" + std::to_string(maps.size()) + (maps.size() == 1 ? " map" : " maps");
  // An empty list reads just "0 maps", without counts of findings.
  if (!maps.empty()) html += ": " + Findings(errors, warnings, notes);
  html += "</p>\n";
  html += "<ul class=\"maps\">\n";
  for (const IndexEntry& map : maps) html += Entry(map);
  html += "</ul>\n</body>\n</html>\n";
  return html;
}

// The result runs parallel to `maps`: page i belongs to map i. Names are compared in lower case
// but returned in their own: "A" and "a" give "A.html" and "a-2.html".
std::vector<std::string> PageNames(const std::vector<std::string>& maps) {
  const auto folded = [](std::string name) {
    std::transform(name.begin(), name.end(), name.begin(), evk::AsciiLower);
    return name;
  };
  std::set<std::string> taken;
  std::vector<std::string> pages;
  for (const std::string& map : maps) {
    std::string page = map + ".html";
    // Each numbered candidate is checked too, as a map's own name may already have taken it: "a",
    // "A", "a-2" give "a.html", "A-2.html", "a-2-2.html".
    for (int n = 2; taken.count(folded(page)) != 0; ++n) {
      page = map + "-" + std::to_string(n) + ".html";
    }
    taken.insert(folded(page));
    pages.push_back(page);
  }
  return pages;
}

std::string UrlSegment(std::string_view name) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  std::string segment;
  for (const char c : name) {
    // Where char is signed, a byte from 0x80 up would be negative and its shifted value no valid
    // index into kDigits. As unsigned, 0xC3 becomes "%C3".
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      segment += c;
    } else {
      segment += '%';
      segment += kDigits[byte >> 4];
      segment += kDigits[byte & 0x0F];
    }
  }
  return segment;
}

std::string HtmlEscaped(std::string_view text) {
  std::string escaped;
  AppendXmlText(escaped, text);
  return escaped;
}

std::string Base64(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  AppendBase64(text, bytes);
  return text;
}

}  // namespace evkmap
