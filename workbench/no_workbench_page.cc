// The page of a build without the WebAssembly toolchain: none.
#include "workbench/workbench_page.h"

namespace evkmap {

std::string_view WorkbenchPage() { return {}; }

}  // namespace evkmap
