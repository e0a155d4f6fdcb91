// Throughput of the text paths the two programs spend their time in: writing
// the EVK map file, reading it back hex line by hex line, and reading the
// terrain configuration file. Bytes processed are bytes of text.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/data_line_reader.h"
#include "formats/dos_file.h"
#include "formats/evk_map_file.h"
#include "formats/evk_map_grid.h"
#include "formats/terrain_config.h"
#include "tests/evk_map_grids.h"
#include "tests/test_streams.h"

namespace {

// Counts what it is given and keeps nothing.
class NullSink final : public evk::ByteSink {
 public:
  using ByteSink::Write;
  void Write(std::span<const std::uint8_t> bytes) override { size_ += bytes.size(); }
  [[nodiscard]] std::size_t size() const { return size_; }

 private:
  std::size_t size_ = 0;
};

// Values that vary from hex to hex, a few of them negative, as a map set file
// and a terrain configuration give them.
void WriteSampleMap(evk::ByteSink& sink, int W, int H) {
  evk::TileAttributeTable tiles{};
  for (std::size_t bmp = 0; bmp < tiles.size(); ++bmp) {
    const auto value = static_cast<std::int16_t>(bmp);
    tiles[bmp] = {static_cast<std::int16_t>(value % 32),
                  static_cast<std::int16_t>(value % 9),
                  static_cast<std::int16_t>(-(value % 3)),
                  static_cast<std::int16_t>(value % 4),
                  0,
                  static_cast<std::int16_t>(value % 7)};
  }
  std::vector<std::uint8_t> tile_block;  // the stored tile numbers, bmp less one
  std::vector<std::uint8_t> RC;
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      tile_block.push_back(static_cast<std::uint8_t>((x * 7 + y * 3) % 237));
      tile_block.push_back(0);
      RC.push_back(static_cast<std::uint8_t>((x + y * 3) % 256));
    }
  }
  evk::WriteEvkMapFile(sink, 7, W, H, {tile_block, RC, tiles});
}

void BM_WriteEvkMapFile(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    NullSink sink;
    WriteSampleMap(sink, 75, 55);
    bytes = sink.size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteEvkMapFile);

const std::string& SampleMapText() {
  static const std::string text = [] {
    evk::testing::StringSink sink;
    WriteSampleMap(sink, evk::kMaxSide, evk::kMaxSide);
    return sink.text;
  }();
  return text;
}

// The data line reader alone, over the same text as BM_ReadEvkMap.
void BM_DataLineReader(benchmark::State& state) {
  const std::string& text = SampleMapText();
  for (auto _ : state) {
    evk::MemoryByteSource source(text);
    evk::DataLineReader reader(source);
    std::size_t lines = 0;
    while (reader.Next()) ++lines;
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_DataLineReader);

void BM_ReadEvkMap(benchmark::State& state) {
  const std::string& text = SampleMapText();
  const auto map = std::make_unique<evk::testing::MapGrids>();
  for (auto _ : state) {
    evk::MemoryByteSource source(text);
    evk::DataLineReader reader(source);
    const evk::MapReadResult result = evk::testing::ReadEvkMap(reader, *map);
    if (result.status != evk::MapReadStatus::kRead) state.SkipWithError("map not read");
    benchmark::DoNotOptimize(map->tile);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadEvkMap);

// A terrain configuration file with all its sections and 256 entry lines,
// comments between them, in DOS text.
std::string SampleTerrainConfig() {
  std::string text = ";terrain configuration\r\n1\r\n2\r\n3\r\n";
  auto add_line = [&text](std::string_view line) { text.append(line).append("\r\n"); };
  for (const int count : {2, 0, 3}) {
    add_line(std::to_string(count));
    for (int i = 0; i < count; ++i) add_line("ignored line");
  }
  add_line(";index  a  b  TT1 TT2 TT3  PL  E2  E3");
  for (int index = 0; index < 256; ++index) {
    std::string line = std::to_string(index);
    line.append(" 0 0");
    for (int slot = 1; slot <= 6; ++slot) {
      line.append(" ").append(std::to_string((index * slot) % 37 - 5));
    }
    add_line(line);
  }
  return text;
}

void BM_ReadTerrainConfig(benchmark::State& state) {
  const std::string text = SampleTerrainConfig();
  evk::TileAttributeTable table{};
  for (auto _ : state) {
    evk::MemoryByteSource source(text);
    evk::DataLineReader reader(source);
    const std::int32_t entries = evk::ReadTerrainConfig(reader, table);
    if (entries != evk::kMaxTerrainEntryLines) state.SkipWithError("entries not read");
    benchmark::DoNotOptimize(table);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadTerrainConfig);

// A mapset.txt whose first count passes over everything after it: N short
// lines, or one line of N bytes. The time per byte stays the same however
// large N grows (the reported complexity is linear), and the reader holds no
// more than one line whatever the input.
std::string HugeTerrainConfig(std::int64_t n, bool one_line) {
  std::string text = "0\n0\n0\n2147483647\n";
  if (one_line) {
    text.append(static_cast<std::size_t>(n), 'a');
    text.push_back('\n');
  } else {
    for (std::int64_t i = 0; i < n; ++i) text.append("x 1\r\n");
  }
  return text;
}

void ReadHugeTerrainConfig(benchmark::State& state, bool one_line) {
  const std::string text = HugeTerrainConfig(state.range(0), one_line);
  evk::TileAttributeTable table{};
  for (auto _ : state) {
    evk::MemoryByteSource source(text);
    evk::DataLineReader reader(source);
    benchmark::DoNotOptimize(evk::ReadTerrainConfig(reader, table));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.SetComplexityN(static_cast<std::int64_t>(text.size()));
}
void BM_TerrainConfigManyLines(benchmark::State& state) { ReadHugeTerrainConfig(state, false); }
void BM_TerrainConfigOneLongLine(benchmark::State& state) { ReadHugeTerrainConfig(state, true); }
BENCHMARK(BM_TerrainConfigManyLines)
    ->RangeMultiplier(10)
    ->Range(1000, 1000000)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_TerrainConfigOneLongLine)
    ->RangeMultiplier(10)
    ->Range(10000, 10000000)
    ->Complexity(benchmark::oN);

}  // namespace
