#ifndef EVKMAP_RENDER_COMMAND_H_
#define EVKMAP_RENDER_COMMAND_H_

#include <string>
#include <string_view>

#include "evkmap/evkmap.h"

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

}  // namespace evkmap

#endif  // EVKMAP_RENDER_COMMAND_H_
