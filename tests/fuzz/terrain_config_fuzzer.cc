// Reads arbitrary bytes as the terrain configuration file mapset.txt, as evkin
// does. The count of entry lines must be 0 to 256 and no more than the data
// lines there are, and a count below 256 means the input has been used up.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "formats/data_line_reader.h"
#include "importer/terrain_config.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  evk::MemoryByteSource source(bytes);
  evk::DataLineReader reader(source);
  const auto table = std::make_unique<evkin::TileAttributeTable>();
  const std::int32_t count = evkin::ReadTerrainConfig(reader, *table);

  EVK_FUZZ_CHECK(count >= 0 && count <= evkin::kMaxTerrainEntryLines);
  if (count < evkin::kMaxTerrainEntryLines) EVK_FUZZ_CHECK(!reader.Next());

  evk::MemoryByteSource again(bytes);
  evk::DataLineReader counter(again);
  std::int32_t data_lines = 0;
  while (data_lines < count && counter.Next()) ++data_lines;
  EVK_FUZZ_CHECK(data_lines == count);
  return 0;
}
