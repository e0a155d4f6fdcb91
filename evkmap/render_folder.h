#ifndef EVKMAP_RENDER_FOLDER_H_
#define EVKMAP_RENDER_FOLDER_H_

#include <ostream>
#include <string>

#include "evkmap/evkmap.h"
#include "evkmap/render_command.h"

// `evkmap render DIR -o OUTDIR`: one page per map of DIR (see ListMaps) in
// OUTDIR, which is made when it does not exist, and an index.html that shows
// every map as a small picture with its name, size and the counts of its
// findings, each linking to its page. Nothing outside OUTDIR is written, and
// each file there is written safely. For each map it prints the errors that
// check finds, its summary line and the name of the page written; at the end
// the name of the index.
namespace evkmap {

// `command.file` is the folder as given, `resolved` as found.
[[nodiscard]] ExitStatus RunRenderFolder(const RenderCommand& command, const std::string& resolved,
                                         std::string& out, std::string& err,
                                         std::ostream* terminal);

}  // namespace evkmap

#endif  // EVKMAP_RENDER_FOLDER_H_
