// Reads arbitrary bytes as an EVK map file into the exporter's grids, as
// evkout does. The result must agree with the size it reports, and the reader
// must have taken exactly the size lines and the hex lines it counts: never a
// line beyond the last hex.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "exporter/map_grids.h"
#include "formats/data_line_reader.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

constexpr int kSizeLines = 2;

bool SideFits(std::int32_t side) { return side >= 1 && side <= evkout::kMaxSide; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  evk::MemoryByteSource source(bytes);
  evk::DataLineReader reader(source);
  const auto map = std::make_unique<evkout::MapGrids>();
  const evkout::MapReadResult result = evkout::ReadEvkMap(reader, *map);

  const bool size_fits = SideFits(map->W) && SideFits(map->H);
  const int hexes = size_fits ? map->W * map->H : 0;
  switch (result.status) {
    case evkout::MapReadStatus::kRead:
      EVK_FUZZ_CHECK(size_fits);
      EVK_FUZZ_CHECK(result.hexes_read == hexes);
      break;
    case evkout::MapReadStatus::kBadSize:
      EVK_FUZZ_CHECK(!size_fits);
      EVK_FUZZ_CHECK(result.hexes_read == 0);
      break;
    case evkout::MapReadStatus::kEndsEarly:
      EVK_FUZZ_CHECK(size_fits);
      EVK_FUZZ_CHECK(result.hexes_read >= 0 && result.hexes_read < hexes);
      break;
  }

  // A second reader, moved past as many data lines as the map counts, must be
  // where the first one stopped.
  evk::MemoryByteSource again(bytes);
  evk::DataLineReader counter(again);
  for (int i = 0; i < kSizeLines + result.hexes_read; ++i) {
    if (!counter.Next()) break;
  }
  const std::optional<std::string_view> expected = counter.Next();
  const std::optional<std::string_view> next = reader.Next();
  EVK_FUZZ_CHECK(next.has_value() == expected.has_value());
  if (next && expected) EVK_FUZZ_CHECK(*next == *expected);
  return 0;
}
