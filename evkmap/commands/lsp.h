#ifndef EVKMAP_COMMANDS_LSP_H_
#define EVKMAP_COMMANDS_LSP_H_

#include <string>

#include "evkmap/common/exit_status.h"

// `evkmap lsp`: the language server of EVK map files, on standard input and
// output, until `exit` comes or standard input ends. Standard output
// carries the protocol's messages alone; what went wrong with the session
// itself goes to `err`.
namespace evkmap {

[[nodiscard]] ExitStatus RunLsp(std::string& err);

}  // namespace evkmap

#endif  // EVKMAP_COMMANDS_LSP_H_
