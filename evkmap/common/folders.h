#ifndef EVKMAP_COMMON_FOLDERS_H_
#define EVKMAP_COMMON_FOLDERS_H_

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// The maps of a game folder, and the pairing of two folders' maps. A map is
// an EVK map file (a name ending in ".ekm") or a map set file (a name of the
// form "Map??.set"), letters in any case; every other name is not one.
namespace evkmap {

enum class MapKind { kNone, kEvkMapFile, kMapSetFile };

[[nodiscard]] MapKind MapKindOf(std::string_view name);

// Name order: ASCII letters compared without their case, and names that differ
// only in case in byte order, so MAP01.ekm, map02.ekm and Map03.set stand in
// the order of their numbers whatever their spelling.
[[nodiscard]] bool NameLess(std::string_view a, std::string_view b);

enum class FolderStatus {
  kListed,     // the folder was read
  kNotFound,   // no such name
  kNotFolder,  // a file, a device or anything else that is not a folder
  kUnreadable  // a folder that could not be listed to its end
};

struct FolderListing {
  FolderStatus status = FolderStatus::kListed;
  std::vector<std::string> names;  // the maps' names (without the folder), in name order
};

// The line that tells why a folder could not be listed, in the form of
// check's findings ("maps: error: no such folder [file-access]").
[[nodiscard]] std::string FolderTrouble(const std::string& name, FolderStatus status);
// The same without the name and the check: "no such folder".
[[nodiscard]] std::string FolderTroubleMessage(FolderStatus status);

// Whether `name` is a folder (following links).
[[nodiscard]] bool IsFolder(const std::string& name);

// A name on the command line that may stand for a map or a folder of maps,
// found by the DOS-style name rules: the exact name, else a file that differs
// only in letter case, else such a folder.
[[nodiscard]] std::string ResolveMapOrFolder(const std::string& name);

// Lists the maps of `folder` in one pass over its entries; only their names
// are kept. Entries are taken by name whatever they are, so that a folder named
// like a map is reported as a map that cannot be read.
[[nodiscard]] FolderListing ListMaps(const std::string& folder);

enum class OutputFolderStatus {
  kReady,        // an existing folder
  kCreated,      // made just now
  kNotFolder,    // a file, a device or anything else that is not a folder
  kCannotCreate  // missing and could not be made (its parent is missing, or not writable)
};

// Makes sure that `name` is a folder to write into, making it (but not its
// parents) when it does not exist.
[[nodiscard]] OutputFolderStatus PrepareOutputFolder(const std::string& name);

// `name` in `folder`.
[[nodiscard]] std::string PathIn(const std::string& folder, std::string_view name);

// A map of two folders with the same name, letter case ignored; one side is
// empty when only the other folder has the map.
struct MapPair {
  std::string a;
  std::string b;
};

// Pairs the maps of two listings (each in name order) and keeps name order.
// Where a folder has several names that differ only in case, the exact
// spellings pair first, then the rest in byte order.
[[nodiscard]] std::vector<MapPair> PairMaps(const std::vector<std::string>& a,
                                            const std::vector<std::string>& b);

// The number of a map that pairs across the two forms: nn of MAPnn.ekm or of
// Mapnn.set (two digits, letters in any case), -1 for any other name.
[[nodiscard]] int PairedNumberOf(std::string_view name);

// The maps of one folder, each EVK map file MAPnn.ekm with the map set file
// Mapnn.set of the same number (whose tile map file and scenario file are
// Mapnn.stm and Gamennn.scn), in name order of their first names: `a` the
// EVK map file, `b` the map set file, one side empty when the folder has no
// partner for a map. Where names differ only in case, the first in name
// order pairs and the rest stand alone.
[[nodiscard]] std::vector<MapPair> PairsInFolder(const std::vector<std::string>& names);

// A progress line for a long run over a folder, rewritten in place for each
// map and cleared at the end. Shown only on a terminal and only for more than
// kProgressFrom maps, so that neither a log nor a short run gets it.
inline constexpr std::size_t kProgressFrom = 5;

class Progress {
 public:
  // `terminal` is where the line goes, or nullptr when standard error is not
  // a terminal.
  Progress(std::ostream* terminal, std::string_view action, std::size_t total);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // The line for the next map ("checking 3/40 MAP03.ekm").
  void Next(std::string_view name);
  // Clears the line; done by the destructor when not called.
  void Done();

 private:
  void Show(const std::string& line);

  std::ostream* terminal_;
  std::string action_;
  std::size_t total_;
  std::size_t done_ = 0;
  std::size_t shown_ = 0;  // the length of the line on screen
};

}  // namespace evkmap

#endif  // EVKMAP_COMMON_FOLDERS_H_
