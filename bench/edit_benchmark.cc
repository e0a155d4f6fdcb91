// The edit session's work after each edit on an 80 x 80 map: the edit, the
// text put together again and checked as `check` checks it. An editor needs
// each within 50 ms to follow the pointer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "evkmap/edit/edit_session.h"
#include "formats/evk_map_file.h"
#include "tests/test_streams.h"

namespace {

constexpr int kSide = 80;

// An 80 x 80 map as evkin writes it, tiles and roads varying from hex to hex,
// and a mapset.txt with an entry for every tile.
std::string SampleMap() {
  evk::TileAttributeTable tiles{};
  for (std::size_t bmp = 0; bmp < tiles.size(); ++bmp) {
    tiles[bmp] = {static_cast<std::int16_t>(bmp % 17), static_cast<std::int16_t>(bmp % 9), 0, 0, 0,
                  static_cast<std::int16_t>(bmp % 7)};
  }
  std::vector<std::uint8_t> tile_block;
  std::vector<std::uint8_t> RC;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      tile_block.push_back(static_cast<std::uint8_t>((x * 7 + y * 3) % 237));
      tile_block.push_back(0);
      RC.push_back(static_cast<std::uint8_t>((x + y) % 5 == 0 ? 0x11 : 0));
    }
  }
  evk::testing::StringSink sink;
  evk::WriteEvkMapFile(sink, 7, kSide, kSide, {tile_block, RC, tiles});
  return sink.text;
}

std::string SampleMapset() {
  std::string text = "0\n0\n0\n0\n0\n0\n";
  for (int bmp = 1; bmp <= 237; ++bmp) {
    text += std::to_string(bmp) + " 0 0 " + std::to_string(bmp % 17) + " " +
            std::to_string(bmp % 9) + " 0 0 0 " + std::to_string(bmp % 7) + "\n";
  }
  return text;
}

// One hex painted, then the paint undone: two steps, each rechecked.
void BM_PaintOneHexAndUndo(benchmark::State& state) {
  evkmap::EditSession session(SampleMap(), SampleMapset());
  const std::vector<evkmap::HexPosition> stroke = {{41, 40}};
  for (auto _ : state) {
    if (!session.Paint(stroke, 200).changed || !session.Undo()) {
      state.SkipWithError("the paint was not made");
      break;
    }
  }
  state.SetItemsProcessed(2 * state.iterations());
}
BENCHMARK(BM_PaintOneHexAndUndo)->Unit(benchmark::kMillisecond);

// The whole map painted in one stroke, then undone.
void BM_FillTheMapAndUndo(benchmark::State& state) {
  evkmap::EditSession session(SampleMap(), SampleMapset());
  for (auto _ : state) {
    if (!session.Fill({{0, 0}, {kSide - 1, kSide - 1}}, 200).changed || !session.Undo()) {
      state.SkipWithError("the fill was not made");
      break;
    }
  }
  state.SetItemsProcessed(2 * state.iterations());
}
BENCHMARK(BM_FillTheMapAndUndo)->Unit(benchmark::kMillisecond);

// A road both ways and the repairs that can be made one at a time, as an
// editor lists them after an edit.
void BM_RoadAndFixesListed(benchmark::State& state) {
  evkmap::EditSession session(SampleMap(), SampleMapset());
  bool on = true;
  for (auto _ : state) {
    if (!session.Road({41, 40}, {42, 41}, on).changed) {
      state.SkipWithError("the road was not made");
      break;
    }
    benchmark::DoNotOptimize(session.Fixes().size());
    on = !on;
  }
}
BENCHMARK(BM_RoadAndFixesListed)->Unit(benchmark::kMillisecond);

}  // namespace
