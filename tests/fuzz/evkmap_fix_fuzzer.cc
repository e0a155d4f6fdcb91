// Repairs arbitrary bytes as an EVK map file the way `evkmap fix` does, and
// holds what it makes and lists to the model of each repair (fix_model.h):
// - UTF-16 text is refused and left as it is;
// - where even the repairs of bytes would leave the map worse, none is made;
// - the repairs of bytes that fix makes are the model's, listed alike, and
//   when it makes no repair of whole lines its text is the model's byte for
//   byte; fixing that text again finds no repair of bytes left (unless
//   another byte order mark came to its front);
// - each repair that FixesOneByOne lists, made alone by FixOne, is the only
//   one listed, and makes of the bytes what its model does: those of bytes
//   as the model makes them with that one alone, those of whole lines with
//   every other line kept byte for byte; and the repairs of bytes it lists
//   are those the model finds.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "evkmap/check/fix_text.h"
#include "tests/fuzz/fix_model.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using evkmap::Fixed;

// Those of bytes among `fixes`, in their order.
std::vector<Fixed> ByteRepairs(const std::vector<Fixed>& fixes) {
  std::vector<Fixed> of_bytes;
  for (const Fixed& fix : fixes) {
    if (evk_fuzz::IsByteRepair(fix.check)) of_bytes.push_back(fix);
  }
  return of_bytes;
}

// FixOne makes each repair alone; each takes a check of the text, so a file
// with many is held to its first ones.
constexpr std::size_t kRepairsAlone = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const evkmap::FixedText fixed = evkmap::FixEvkMapText(bytes, {});
  const std::vector<Fixed> one_by_one = evkmap::FixesOneByOne(bytes);
  if (evk_fuzz::IsUtf16(bytes)) {
    EVK_FUZZ_CHECK(!fixed.refused.empty() && fixed.bytes == bytes && fixed.fixes.empty());
    EVK_FUZZ_CHECK(one_by_one.empty());
    return 0;
  }
  EVK_FUZZ_CHECK(fixed.refused.empty());

  const evk_fuzz::ModelRepairs all =
      evk_fuzz::ModelByteRepairs(bytes, [](const Fixed&) { return true; });
  if (!ByteRepairs(fixed.withheld).empty()) {
    // Even the repairs of bytes would leave the map worse than it is (evkout
    // would read fewer hexes of it): none is made, and the text stays.
    EVK_FUZZ_CHECK(fixed.fixes.empty() && fixed.bytes == bytes);
  } else {
    EVK_FUZZ_CHECK(ByteRepairs(fixed.fixes) == all.fixes);
    if (ByteRepairs(fixed.fixes).size() == fixed.fixes.size())
      EVK_FUZZ_CHECK(fixed.bytes == all.bytes);
    if (!fixed.bytes.starts_with("\xEF\xBB\xBF")) {
      EVK_FUZZ_CHECK(ByteRepairs(evkmap::FixesOneByOne(fixed.bytes)).empty());
    }
  }

  std::vector<Fixed> found;
  evk_fuzz::ModelByteRepairs(bytes, [&](const Fixed& fix) {
    found.push_back(fix);
    return false;
  });
  std::stable_sort(found.begin(), found.end(),
                   [](const Fixed& a, const Fixed& b) { return a.line < b.line; });
  EVK_FUZZ_CHECK(ByteRepairs(one_by_one) == found);
  for (std::size_t i = 0; i < one_by_one.size() && i < kRepairsAlone; ++i) {
    const Fixed& fix = one_by_one[i];
    const evkmap::FixedText alone = evkmap::FixOne(bytes, fix);
    EVK_FUZZ_CHECK(alone.fixes.size() == 1 && alone.fixes.front() == fix);
    if (evk_fuzz::IsByteRepair(fix.check)) {
      const evk_fuzz::ModelRepairs model = evk_fuzz::ModelByteRepairs(
          bytes, [&](const Fixed& candidate) { return candidate == fix; });
      EVK_FUZZ_CHECK(alone.bytes == model.bytes);
    } else {
      EVK_FUZZ_CHECK(evk_fuzz::LineRepairMakes(bytes, fix, alone.bytes));
    }
  }
  return 0;
}
