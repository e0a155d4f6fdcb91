#ifndef EVKMAP_COMMANDS_RENDER_H_
#define EVKMAP_COMMANDS_RENDER_H_

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "evkmap/check/check.h"
#include "evkmap/common/exit_status.h"
#include "evkmap/picture/picture.h"

// `evkmap render FILE [-o OUT] [--scale N]`: reads FILE as `check` does and
// writes its picture to OUT, whose extension picks SVG, HTML or PNG; `evkmap
// render DIR -o OUTDIR`: a page per map and their index.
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

// `render FILE`: prints on `out` the errors found in FILE (SVG and PNG; the
// page shows all findings) and the name of the file written. `render DIR -o
// OUTDIR`: one page per map of DIR (see ListMaps) in OUTDIR, which is made
// when it does not exist, and an index.html that shows every map as a small
// picture with its name, size and the counts of its findings, each linking
// to its page; nothing outside OUTDIR is written, and each file there is
// written safely. For each map it prints the errors that check finds, its
// summary line and the name of the page written; at the end the name of the
// index. Bad usage goes to `err`; `terminal` gets the progress over a folder.
[[nodiscard]] ExitStatus RunRender(const RenderCommand& command, std::string& out, std::string& err,
                                   std::ostream* terminal);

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

}  // namespace evkmap

#endif  // EVKMAP_COMMANDS_RENDER_H_
