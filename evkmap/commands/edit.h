#ifndef EVKMAP_COMMANDS_EDIT_H_
#define EVKMAP_COMMANDS_EDIT_H_

#include <string>
#include <string_view>
#include <vector>

#include "evkmap/common/exit_status.h"

// `evkmap edit [FILE...] [-o OUT.html]`: writes the workbench page with the
// maps named put into it, each FILE with the files beside it that it is read
// with; without FILE the empty workbench.
namespace evkmap {

struct EditCommand {
  std::vector<std::string> files;
  std::string output;  // empty: kDefaultWorkbenchName
};

inline constexpr std::string_view kDefaultWorkbenchName = "workbench.html";

// One file put into the page: its name without the folder, and its bytes.
struct PreloadedFile {
  std::string name;
  std::string bytes;
};

// `page` with `groups` put in, each group opened together as the page's
// file dialog opens the files chosen at once.
[[nodiscard]] std::string PagePreloaded(std::string_view page,
                                        const std::vector<std::vector<PreloadedFile>>& groups);

[[nodiscard]] ExitStatus RunEdit(const EditCommand& command, std::string& out, std::string& err);

}  // namespace evkmap

#endif  // EVKMAP_COMMANDS_EDIT_H_
