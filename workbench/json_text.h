#ifndef WORKBENCH_JSON_TEXT_H_
#define WORKBENCH_JSON_TEXT_H_

#include <string>
#include <string_view>

#include "formats/text_format.h"

namespace workbench {

// `text` as a JSON string, for what the module hands the page and for the
// maps that `evkmap edit` puts into the page's script: besides the quote, the
// backslash and the control bytes, "<", ">" and "&" are written as \u00XX, so
// that no name can end the script element it stands in. Other bytes pass as
// they are.
inline void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || c == '<' || c == '>' || c == '&') {
      evk::AppendFormatted(out, "\\u%04x", static_cast<unsigned>(byte));
    } else {
      out += c;
    }
  }
  out += '"';
}

}  // namespace workbench

#endif  // WORKBENCH_JSON_TEXT_H_
