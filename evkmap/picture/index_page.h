#ifndef EVKMAP_PICTURE_INDEX_PAGE_H_
#define EVKMAP_PICTURE_INDEX_PAGE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "evkmap/picture/base64.h"

// The index page of a rendered folder: every map as a small picture with its
// name, its size and the counts of its findings by severity, each linking to
// the map's own page beside the index. The page is one self-contained HTML
// file (pictures inline, no script, nothing from elsewhere), so the folder
// works offline from the file system.
namespace evkmap {

struct IndexEntry {
  std::string name;  // the map's file name in its folder
  std::string page;  // the file name of its page, beside the index
  int W = 0;         // 0 when the size could not be read
  int H = 0;
  std::int64_t errors = 0;
  std::int64_t warnings = 0;
  std::int64_t notes = 0;
  std::vector<std::uint8_t> picture;  // a PNG file, or empty for none
};

// `title` names the folder.
[[nodiscard]] std::string IndexPage(std::string_view title, const std::vector<IndexEntry>& maps);

// The file names of the maps' pages: each map's name with ".html" added,
// and where that name differs only in letter case from an earlier one (a folder
// can hold MAP01.ekm and map01.ekm where names are case-sensitive), "-2",
// "-3", ... before ".html", so that no page replaces another wherever the
// folder is copied.
[[nodiscard]] std::vector<std::string> PageNames(const std::vector<std::string>& maps);

// `name` as one path segment of a relative URL: every byte but ASCII letters,
// digits and "-._~" as %XX.
[[nodiscard]] std::string UrlSegment(std::string_view name);

// `text` with "&", "<", ">" and '"' written as character references.
[[nodiscard]] std::string HtmlEscaped(std::string_view text);

// RFC 4648 base64 with padding (AppendBase64), as a string of its own.
[[nodiscard]] std::string Base64(const std::vector<std::uint8_t>& bytes);

}  // namespace evkmap

#endif  // EVKMAP_PICTURE_INDEX_PAGE_H_
