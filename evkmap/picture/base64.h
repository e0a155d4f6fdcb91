#ifndef EVKMAP_PICTURE_BASE64_H_
#define EVKMAP_PICTURE_BASE64_H_

#include <cstdint>
#include <span>
#include <string>

// RFC 4648 base64 with padding, for bytes put into a page: the index's small
// pictures, the maps that `evkmap edit` preloads.
namespace evkmap {

void AppendBase64(std::string& out, std::span<const std::uint8_t> bytes);

}  // namespace evkmap

#endif  // EVKMAP_PICTURE_BASE64_H_
