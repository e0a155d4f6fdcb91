#ifndef EVKMAP_COMMON_SAFE_OUTPUT_H_
#define EVKMAP_COMMON_SAFE_OUTPUT_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "evkmap/picture/picture.h"

// What the commands that write files share: a picture's name checked before
// anything is drawn, and a file written whole or not at all (render's and
// diff's pictures, fix's repaired map, edit's page).
namespace evkmap {

// The kind of picture `picture` names, when it may be drawn from `maps`: its
// extension must name a kind, and it must not be one of the maps. When not,
// the message is appended to `err`.
[[nodiscard]] std::optional<PictureKind> PictureFor(const std::string& picture,
                                                    std::span<const std::string> maps,
                                                    std::string& err);

// Whether two names reach one file.
[[nodiscard]] bool SameFile(const std::string& a, const std::string& b);

// Writes a file safely: a complete file or none, an existing one left as it
// was until the new one is whole. 0, or why it failed (an errno value).
[[nodiscard]] int WriteSafely(const std::string& name, std::span<const std::uint8_t> bytes);
// The same for a text (a page, a map), written byte for byte.
[[nodiscard]] int WriteSafely(const std::string& name, std::string_view text);

// "evkmap: cannot write NAME (the system's reason): WHAT", with its line end.
[[nodiscard]] std::string CannotWrite(const std::string& name, int error, std::string_view what);

}  // namespace evkmap

#endif  // EVKMAP_COMMON_SAFE_OUTPUT_H_
