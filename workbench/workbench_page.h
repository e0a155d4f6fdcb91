#ifndef WORKBENCH_WORKBENCH_PAGE_H_
#define WORKBENCH_WORKBENCH_PAGE_H_

#include <string_view>

namespace evkmap {

// The empty workbench page, as the build made it; empty in a build without
// the WebAssembly toolchain.
[[nodiscard]] std::string_view WorkbenchPage();

}  // namespace evkmap

#endif  // WORKBENCH_WORKBENCH_PAGE_H_
