#ifndef EVKMAP_RENDER_COMMAND_H_
#define EVKMAP_RENDER_COMMAND_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "evkmap/check/check.h"
#include "evkmap/evkmap.h"
#include "evkmap/picture/picture.h"

// `evkmap render FILE [-o OUT] [--scale N]`: reads FILE as `check` does and
// writes its picture to OUT, whose extension picks SVG, HTML or PNG.
namespace evkmap {

struct RenderCommand {
  std::string file;
  std::string output;  // empty: FILE's name with its extension replaced by ".svg"
  int scale = 1;
};

inline constexpr int kMaxScale = 8;

// FILE's name with the extension of its last component replaced by ".svg"
// (or ".svg" added when it has none), in FILE's folder.
[[nodiscard]] std::string DefaultPictureName(std::string_view file);

// Prints on `out` the errors found in FILE (SVG and PNG; the page shows all
// findings) and the name of the file written; bad usage goes to `err`.
[[nodiscard]] ExitStatus RunRender(const RenderCommand& command, std::string& out,
                                   std::string& err);

// The errors among the findings, as check prints them, with the count of
// those not kept, each line ending in a line feed.
void AppendErrors(std::string& out, const std::string& file, const CheckResult& result);

// The line of a page for the findings of a check that it does not list:
// "FILE: SEVERITY: N more like these: the page lists 20 of each check; run
// evkmap check --all FILE to see them all [check-name]".
[[nodiscard]] std::string FormatPageOmitted(std::string_view file, const Omitted& omitted);

// The page of a map with the findings of check on it, as render writes it:
// kFindingsPerCheck of each check, and a line for the rest.
[[nodiscard]] std::string RenderPage(const std::string& file, const CheckResult& result,
                                     const PictureOptions& options);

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

// "evkmap: cannot write NAME (the system's reason): WHAT", with its line end.
[[nodiscard]] std::string CannotWrite(const std::string& name, int error, std::string_view what);

}  // namespace evkmap

#endif  // EVKMAP_RENDER_COMMAND_H_
