// The checks of a map set file, loaded the way evkin loads it, with the
// mapset.txt and the tile map file beside it when they are there.
#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "evkmap/check/findings.h"
#include "formats/byte_order.h"
#include "formats/byte_stream.h"
#include "formats/data_line_reader.h"
#include "formats/decimal.h"
#include "formats/dos_file.h"
#include "formats/map_set_file.h"
#include "formats/map_set_grid.h"
#include "formats/terrain_config.h"
#include "formats/terrain_tables.h"
#include "formats/text_format.h"
#include "formats/tile_map_file.h"

namespace evkmap {
namespace {

using evk::Formatted;

// Its length is also what CheckMapSetBytes cuts off the end of the map set's name, so it must be
// as long as the extension it replaces.
constexpr std::string_view kTileMapExtension = ".stm";

// The folder part of `name`, with its separator.
std::string FolderOf(const std::string& name) {
  const std::size_t slash = name.find_last_of("/\\");
  // The + 1 keeps the separator, so a file name can be appended as it is: "maps/Map01.set" gives
  // "maps/". A bare name gives an empty folder, which leaves the file beside it a bare name too.
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// The stored tile number of a loaded hex: evkin's bmp less one.
std::uint16_t StoredTile(const evk::HexCell& cell) {
  // Unsigned 16-bit arithmetic undoes the + 1 even where that wrapped: bmp 1 gives tile 0, and bmp
  // 0 gives 65535 rather than -1.
  return static_cast<std::uint16_t>(static_cast<std::uint16_t>(cell.bmp) - 1u);
}

}  // namespace

namespace {

// The text of each entry as the writer puts it on a hex line, for
// TerrainAsWritten: that of every entry set whose values "%3d" each writes
// in three characters, zeros for the others.
void NoteWrittenTerrain(TileTerrain& terrain) {
  using evk::evk_hex_line_internal::kLowestUsual;
  using evk::evk_hex_line_internal::kUsualFieldTexts;
  for (std::size_t bmp = 0; bmp < evk::kTileAttributeEntries; ++bmp) {
    std::array<std::uint32_t, 6>& written = terrain.written[bmp];
    const evk::TileAttributes& entry = terrain.table[bmp];
    // Each value's place in kUsualFieldTexts, beyond it for one of more
    // characters.
    const std::array<std::uint32_t, 6> at = {static_cast<std::uint32_t>(entry.TT1 - kLowestUsual),
                                             static_cast<std::uint32_t>(entry.TT2 - kLowestUsual),
                                             static_cast<std::uint32_t>(entry.TT3 - kLowestUsual),
                                             static_cast<std::uint32_t>(entry.PL - kLowestUsual),
                                             static_cast<std::uint32_t>(entry.E2 - kLowestUsual),
                                             static_cast<std::uint32_t>(entry.E3 - kLowestUsual)};
    bool narrow = terrain.set[bmp];
    // A value below kLowestUsual became a huge unsigned place above, so this one comparison
    // rejects values too low and too high alike.
    for (const std::uint32_t place : at) narrow &= place < kUsualFieldTexts.size();
    if (!narrow) {
      // One value outside the table clears all six texts, so an entry has either every text or
      // none.
      written = {};
      continue;
    }
    for (std::size_t i = 0; i < at.size(); ++i) written[i] = kUsualFieldTexts[at[i]];
  }
}

}  // namespace

// The same result as ReadTileTerrain, from bytes already in memory. NoteWrittenTerrain has to run
// last, as it works from the table and the set flags that ReadTerrainConfig fills.
TileTerrain ParseTileTerrain(std::span<const std::uint8_t> bytes) {
  TileTerrain terrain;
  evk::MemoryByteSource source(bytes);
  evk::DataLineReader reader(source);
  evk::ReadTerrainConfig(reader, terrain.table, &terrain.set);
  NoteWrittenTerrain(terrain);
  return terrain;
}

// Returns nullptr when there is no regular file of that name or it does not open; CheckMapSetBytes
// then skips the terrain entry check instead of reporting every tile.
std::unique_ptr<TileTerrain> ReadTileTerrain(const std::string& name) {
  const std::string resolved = evk::ResolveDosName(name);
  if (Inspect(resolved).kind != FileKind::kRegular) return nullptr;
  evk::InputFile file(resolved);
  if (!file.is_open()) return nullptr;
  auto terrain = std::make_unique<TileTerrain>();
  evk::DataLineReader reader(file);
  evk::ReadTerrainConfig(reader, terrain->table, &terrain->set);
  file.Close();
  NoteWrittenTerrain(*terrain);
  return terrain;
}

// `size` is the length of the whole file, given by the caller. It cannot be taken from the bytes
// read, since reading stops at kMapSetReadLimit and a longer file would look shorter than it is.
void CheckMapSetFile(const std::string& name, std::int64_t size, Findings& findings,
                     MapModel& model) {
  // Nothing beyond what a map within evkin's grid can use is read.
  std::vector<std::uint8_t> bytes(evk::kMapSetReadLimit);
  {
    evk::InputFile file(name);
    if (!file.is_open()) {
      findings.Add(Check::kFileAccess, {}, "cannot be opened for reading: evkin refuses it too");
      return;
    }
    // Read fills the full buffer first and the resize then drops the unused tail, so a short file
    // is passed on as a short span, not one padded with zeros.
    bytes.resize(file.Read(bytes));
    file.Close();
  }
  CheckMapSetBytes(bytes, size, &name, findings, model);
}

void CheckMapSetBytes(std::span<const std::uint8_t> bytes, std::int64_t size,
                      const std::string* name, Findings& findings, MapModel& model) {
  evk::LoadedMap map;
  if (!evk::LoadMapSet(bytes, map)) {
    Place at;
    // The place is the width field whenever the width is too large, even if the height is as well:
    // 80 x 60 is reported at the width, 75 x 60 at the height.
    at.offset = map.W > evk::kGridColumns ? static_cast<std::int64_t>(evk::kMapSetWidthOffset)
                                          : static_cast<std::int64_t>(evk::kMapSetHeightOffset);
    findings.AddFormatted(Check::kSetSize, at,
                          "map size %d x %d is larger than evkin's 75 x 55: evkin refuses it",
                          map.W, map.H);
    return;
  }
  const int W = map.W;
  const int H = map.H;
  const auto n = static_cast<std::size_t>(W) * static_cast<std::size_t>(H);
  const auto expected = static_cast<std::int64_t>(evk::MapSetFileSize(n));
  const std::size_t tile_block = evk::MapSetTileBlockOffset(n);
  // The file holds the tiles row by row: in a map 12 wide, hex (2, 1) is entry 1 x 12 + 2 = 14 of
  // the tile block.
  const auto tile_offset = [&](int x, int y) {
    return static_cast<std::int64_t>(
        tile_block +
        evk::kMapSetTileWidth * (static_cast<std::size_t>(y) * static_cast<std::size_t>(W) +
                                 static_cast<std::size_t>(x)));
  };

  // For a 12 x 2 map the expected length is 123 + 7 x 24 = 291 bytes. A file of just that length
  // takes neither branch and gets no finding.
  if (size < expected) {
    std::int64_t short_hexes = 0;
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        // Only a hex whose tile number starts at or after the end of the file counts; one with its
        // first byte still present does not.
        if (tile_offset(x, y) >= size) ++short_hexes;
      }
    }
    Place at;
    at.offset = size;
    findings.AddFormatted(Check::kSetLength, at,
                          "the file is %" PRId64 " bytes, %" PRId64
                          " short of the 123 + 7 x %d x %d = %" PRId64
                          " "
                          "of its size fields: evkin reads the missing bytes as 0, so %" PRId64
                          " %s "
                          "bmp 1",
                          size, expected - size, W, H, expected, short_hexes,
                          short_hexes == 1 ? "hex gets" : "hexes get");
  } else if (size > expected) {
    Place at;
    at.offset = expected;
    findings.AddFormatted(Check::kSetLength, at,
                          "the file is %" PRId64 " bytes, %" PRId64
                          " more than the 123 + 7 x %d x %d = %" PRId64
                          " "
                          "of its size fields: evkin never reads them",
                          size, size - expected, W, H, expected);
  }

  model.W = W;
  model.H = H;
  // Replaces whatever the model held. The n entries run row by row, while map.grid is indexed by
  // column first, hence the two ways of indexing below.
  model.hexes.assign(n, MapHex{});
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      const evk::HexCell& cell = map.grid[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)];
      const std::uint16_t tile = StoredTile(cell);
      MapHex& hex = model.hexes[static_cast<std::size_t>(y) * static_cast<std::size_t>(W) +
                                static_cast<std::size_t>(x)];
      hex.bmp = static_cast<std::uint16_t>(cell.bmp);
      hex.tile = tile;
      hex.RC = cell.RC;
      // Tile 237, loaded as bmp 238, is the first one reported. A stored 65535 wraps to bmp 0 on
      // loading and is caught here too, because StoredTile turns it back.
      if (tile > evk::kHighestTile) {
        findings.AddFormatted(Check::kTileRange, {0, 0, tile_offset(x, y), x, y},
                              "tile number %u is not one of the game's tiles (0 to 236): evkin "
                              "writes bmp %d, which evkout turns into tile 131",
                              static_cast<unsigned>(tile), static_cast<int>(cell.bmp));
      }
    }
  }

  if (name == nullptr) return;  // bytes without a folder to look beside
  const std::string folder = FolderOf(*name);
  if (const std::unique_ptr<TileTerrain> terrain =
          ReadTileTerrain(folder + evk::kTerrainConfigName)) {
    const evk::TerrainEntriesSet* set = &terrain->set;
    // Per tile number: how many hexes use it, and the first of them.
    struct Use {
      std::int64_t count = 0;
      int x = 0;
      int y = 0;
    };
    // One slot for each 16-bit value, so any result of StoredTile is a valid index, 65535
    // included.
    std::vector<Use> uses(std::size_t{1} << 16);
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        Use& use =
            uses[StoredTile(map.grid[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)])];
        if (use.count++ == 0) {
          use.x = x;
          use.y = y;
        }
      }
    }
    // A second pass, since the message needs the full count of each tile's hexes. Only the first
    // hex of a tile gets past the comparison of places: a tile without an entry on three hexes,
    // first at (4, 0), gives one finding there with count 3.
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        const evk::HexCell& cell =
            map.grid[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)];
        const Use& use = uses[StoredTile(cell)];
        if (use.x != x || use.y != y) continue;
        // The order matters: the sign is tested before the cast to an unsigned type, and the upper
        // bound before the set is indexed.
        const bool has_entry = cell.bmp >= 0 &&
                               static_cast<std::size_t>(cell.bmp) < evk::kTileAttributeEntries &&
                               (*set)[static_cast<std::size_t>(cell.bmp)];
        if (has_entry) continue;
        findings.AddFormatted(Check::kTerrainEntry, {0, 0, tile_offset(x, y), x, y},
                              "tile number %u (bmp %d), used by %" PRId64
                              " %s from this one on, has no "
                              "entry line in mapset.txt: evkin gives %s all-zero terrain values",
                              static_cast<unsigned>(StoredTile(cell)), static_cast<int>(cell.bmp),
                              use.count, use.count == 1 ? "hex" : "hexes",
                              use.count == 1 ? "it" : "them");
      }
    }
  } else {
    model.notes.push_back("no mapset.txt beside the map set file");
    findings.Skip(Check::kTerrainEntry, "no mapset.txt beside the map set file");
  }

  // "Map01.set" becomes "Map01.stm". The name must end in an extension of four characters, dot
  // included, as nothing here looks for the dot.
  std::string tile_map_name = name->substr(0, name->size() - kTileMapExtension.size());
  tile_map_name += kTileMapExtension;
  tile_map_name = evk::ResolveDosName(tile_map_name);
  const FileInfo tile_map = Inspect(tile_map_name);
  if (tile_map.kind != FileKind::kRegular) {
    model.notes.push_back("no tile map file beside the map set file");
    findings.Skip(Check::kStmLength, "no tile map file beside the map set file");
    return;
  }
  const auto tile_map_size = static_cast<std::int64_t>(evk::kTileMapEntryWidth * n);
  // A wrong length is reported, but reading goes on: the entries that are there still go to the
  // hexes in order.
  if (tile_map.size != tile_map_size) {
    findings.AddFormatted(Check::kStmLength, {},
                          "the tile map file beside it is %" PRId64
                          " bytes, not the 2 x %d x %d = %" PRId64
                          " "
                          "of this map: the game reads the terrain of its hexes out of step",
                          tile_map.size, W, H, tile_map_size);
  }
  // Sized for this map and not for the file, so surplus bytes of a longer file are not read and
  // the loop below cannot run past model.hexes. With a shorter file the last hexes keep the
  // terrain that MapHex starts with.
  std::vector<std::uint8_t> entries(static_cast<std::size_t>(tile_map_size));
  evk::InputFile file(tile_map_name);
  if (!file.is_open()) return;
  entries.resize(file.Read(entries));
  file.Close();
  // The condition asks for a whole entry, so an odd last byte is left out: 5 bytes fill hexes 0
  // and 1 only.
  for (std::size_t i = 0; i + evk::kTileMapEntryWidth <= entries.size(); i += 2) {
    model.hexes[i / 2].terrain =
        evk::LoadLe16(std::span<const std::uint8_t, 2>(entries.data() + i, 2));
  }
}

}  // namespace evkmap
