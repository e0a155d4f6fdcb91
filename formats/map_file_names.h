#ifndef FORMATS_MAP_FILE_NAMES_H_
#define FORMATS_MAP_FILE_NAMES_H_

#include <string_view>

namespace evk {

// The names under which the programs read and write the files of map nn
// (0 to 99), in the current folder: printf formats of nn.
inline constexpr const char* kScenarioFileName = "Game%03d.scn";
inline constexpr const char* kTileMapFileName = "Map%02d.stm";
inline constexpr const char* kMapSetFileName = "Map%02d.set";
inline constexpr const char* kEvkMapFileName = "MAP%02d.ekm";
// The highest map number nn.
inline constexpr int kMaxMapNumber = 99;
// What both programs print, after their usage, for a number outside 0 to 99.
inline constexpr const char* kMapNumberOutOfRange = "\nMap number %d out of range.\n";
[[nodiscard]] constexpr bool MapNumberInRange(int nn) { return nn >= 0 && nn <= kMaxMapNumber; }

// Whether `name` is one of those names for some nn, in any letter case, as
// the DOS-style name rule may find it: the files that evkin and evkout write.
[[nodiscard]] bool IsMapFileName(std::string_view name);

}  // namespace evk

#endif  // FORMATS_MAP_FILE_NAMES_H_
