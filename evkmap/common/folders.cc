/*
 * Recognises map files by name, lists those of a folder, and pairs them across two folders or
 * within one. Letter case is ignored when names are matched, and spelling only settles ties.
 * ListMaps sorts with NameLess, and PairMaps depends on that order because it walks both listings
 * in step. Progress shows a long run on a single terminal line that it overwrites and finally
 * blanks.
 */
#include "evkmap/common/folders.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>

#include "evkmap/check/check.h"
#include "formats/ascii.h"
#include "formats/dos_file.h"

namespace evkmap {
namespace {

using evk::AsciiLower;

std::string Folded(std::string_view name) {
  std::string folded(name);
  std::transform(folded.begin(), folded.end(), folded.begin(), AsciiLower);
  return folded;
}

// Has to agree with Folded on which names are equal, as PairMaps uses both. Bytes are compared
// unsigned, so those above ASCII sort last, and a name sorts before its own extensions.
int CompareFolded(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const auto x = static_cast<unsigned char>(AsciiLower(a[i]));
    const auto y = static_cast<unsigned char>(AsciiLower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Pairs the names of one folded spelling: the same spellings first, then the
// rest one for one in byte order; what is left over stands alone.
void PairGroup(std::vector<std::string> a, std::vector<std::string> b,
               std::vector<MapPair>& pairs) {
  // With a = {MAP01.EKM, map01.ekm} and b = {Map01.ekm, map01.ekm}, the two map01.ekm pair first,
  // which leaves MAP01.EKM to Map01.ekm. The pair is stored before the erasures, which invalidate
  // both iterators.
  for (auto it = a.begin(); it != a.end();) {
    const auto same = std::find(b.begin(), b.end(), *it);
    if (same == b.end()) {
      ++it;
      continue;
    }
    pairs.push_back({*it, *same});
    b.erase(same);
    it = a.erase(it);
  }
  std::size_t i = 0;
  for (; i < a.size() && i < b.size(); ++i) pairs.push_back({a[i], b[i]});
  for (std::size_t k = i; k < a.size(); ++k) pairs.push_back({a[k], ""});
  for (std::size_t k = i; k < b.size(); ++k) pairs.push_back({"", b[k]});
}

}  // namespace

MapKind MapKindOf(std::string_view name) {
  const std::string folded = Folded(name);
  const std::string_view view = folded;
  // A bare ".ekm" is no map. For the set file, the two characters after "map" may be anything
  // here; PairedNumberOf is what insists on digits.
  if (view.size() > 4 && view.ends_with(".ekm")) return MapKind::kEvkMapFile;
  if (view.size() == 9 && view.starts_with("map") && view.ends_with(".set")) {
    return MapKind::kMapSetFile;
  }
  return MapKind::kNone;
}

// The byte comparison breaks ties, so two different spellings never rank equal and a sorted
// listing has one possible order: MAP01.EKM before map01.ekm.
bool NameLess(std::string_view a, std::string_view b) {
  const int folded = CompareFolded(a, b);
  return folded != 0 ? folded < 0 : a < b;
}

std::string FolderTroubleMessage(FolderStatus status) {
  switch (status) {
    case FolderStatus::kNotFound:
      return "no such folder";
    case FolderStatus::kNotFolder:
      return "is not a folder";
    case FolderStatus::kUnreadable:
    case FolderStatus::kListed:
      break;
  }
  return "the folder cannot be read";
}

std::string FolderTrouble(const std::string& name, FolderStatus status) {
  return FormatFinding(name, WholeFileFinding(Check::kFileAccess, FolderTroubleMessage(status)));
}

bool IsFolder(const std::string& name) {
  evk::EntryInfo info;
  return evk::LookAt(name, info) && info.kind == evk::EntryKind::kFolder;
}

// A file of that name wins; the folder lookup is tried only when nothing is found under the file
// name, and its result is not looked at here.
std::string ResolveMapOrFolder(const std::string& name) {
  const std::string file = evk::ResolveDosName(name);
  if (evk::EntryInfo info; evk::LookAt(file, info)) return file;
  return evk::ResolveDosFolderName(name);
}

FolderListing ListMaps(const std::string& folder) {
  FolderListing listing;
  evk::EntryInfo info;
  if (!evk::LookAt(folder, info)) {
    // `errno` has to be read straight after LookAt, before another call can change it. ENOTDIR
    // means that a parent in the path is no folder, so the folder asked for cannot exist either.
    listing.status =
        errno == ENOENT || errno == ENOTDIR ? FolderStatus::kNotFound : FolderStatus::kUnreadable;
    return listing;
  }
  if (info.kind != evk::EntryKind::kFolder) {
    listing.status = FolderStatus::kNotFolder;
    return listing;
  }
  if (!evk::ListFolder(
          folder, [](std::string_view name) { return MapKindOf(name) != MapKind::kNone; },
          listing.names)) {
    listing.status = FolderStatus::kUnreadable;
    return listing;
  }
  std::sort(listing.names.begin(), listing.names.end(), NameLess);
  return listing;
}

OutputFolderStatus PrepareOutputFolder(const std::string& name) {
  if (evk::EntryInfo info; evk::LookAt(name, info)) {
    return info.kind == evk::EntryKind::kFolder ? OutputFolderStatus::kReady
                                                : OutputFolderStatus::kNotFolder;
  }
  return evk::MakeFolder(name) ? OutputFolderStatus::kCreated : OutputFolderStatus::kCannotCreate;
}

// An empty folder stands for the current one and leaves the name bare; "maps" and "maps/" both
// give "maps/map01.ekm".
std::string PathIn(const std::string& folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  if (evk::IsNameSeparator(folder.back())) return folder + std::string(name);
  return folder + "/" + std::string(name);
}

std::vector<MapPair> PairMaps(const std::vector<std::string>& a,
                              const std::vector<std::string>& b) {
  std::vector<MapPair> pairs;
  std::size_t i = 0;
  std::size_t k = 0;
  while (i < a.size() || k < b.size()) {
    // The next folded spelling is the smaller of the two listings' next ones.
    const std::string& next = k == b.size()                    ? a[i]
                              : i == a.size()                  ? b[k]
                              : CompareFolded(a[i], b[k]) <= 0 ? a[i]
                                                               : b[k];
    // The key comes from one of the two next names, so at least one group gets a name and the loop
    // moves on.
    const std::string key = Folded(next);
    std::vector<std::string> group_a;
    std::vector<std::string> group_b;
    for (; i < a.size() && Folded(a[i]) == key; ++i) group_a.push_back(a[i]);
    for (; k < b.size() && Folded(b[k]) == key; ++k) group_b.push_back(b[k]);
    PairGroup(std::move(group_a), std::move(group_b), pairs);
  }
  return pairs;
}

// MAP07.EKM and map07.set both give 7; -1 means that the name takes no part in pairing. Results
// stay within 0 to 99, which PairsInFolder relies on to index its table.
int PairedNumberOf(std::string_view name) {
  const std::string folded = Folded(name);
  const std::string_view view = folded;
  if (view.size() != 9 || !view.starts_with("map")) return -1;
  if (!view.ends_with(".ekm") && !view.ends_with(".set")) return -1;
  const char tens = view[3];
  const char ones = view[4];
  if (tens < '0' || tens > '9' || ones < '0' || ones > '9') return -1;
  return (tens - '0') * 10 + (ones - '0');
}

std::vector<MapPair> PairsInFolder(const std::vector<std::string>& names) {
  std::vector<MapPair> pairs;
  std::array<std::size_t, 100> pair_of{};  // 1 + the index in `pairs` of map nn's pair, 0: none
  for (const std::string& name : names) {
    const bool ekm = MapKindOf(name) == MapKind::kEvkMapFile;
    const int number = PairedNumberOf(name);
    if (number >= 0) {
      const std::size_t at = pair_of[static_cast<std::size_t>(number)];
      if (at > 0) {
        MapPair& pair = pairs[at - 1];
        std::string& side = ekm ? pair.a : pair.b;
        // A side already taken, as by a second spelling of the same name, is not overwritten: the
        // name gets a pair of its own below, and the table keeps pointing to the first pair.
        if (side.empty()) {
          side = name;
          continue;
        }
      } else {
        // Set before the push, so the current size plus 1 is the index of the coming pair plus 1.
        pair_of[static_cast<std::size_t>(number)] = pairs.size() + 1;
      }
    }
    pairs.push_back(ekm ? MapPair{name, ""} : MapPair{"", name});
  }
  return pairs;
}

// At kProgressFrom items or fewer the stream is dropped, which silences the other methods.
Progress::Progress(std::ostream* terminal, std::string_view action, std::size_t total)
    : terminal_(total > kProgressFrom ? terminal : nullptr), action_(action), total_(total) {}

Progress::~Progress() { Done(); }

void Progress::Next(std::string_view name) {
  ++done_;
  if (terminal_ == nullptr) return;
  Show(action_ + " " + std::to_string(done_) + "/" + std::to_string(total_) + " " +
       std::string(name));
}

void Progress::Done() {
  // Resetting `shown_` makes a second call write nothing, so the destructor may follow an explicit
  // Done.
  if (terminal_ == nullptr || shown_ == 0) return;
  *terminal_ << '\r' << std::string(shown_, ' ') << '\r' << std::flush;
  shown_ = 0;
}

void Progress::Show(const std::string& line) {
  *terminal_ << '\r' << line;
  // Blanks the tail of a longer line before it: 24 characters after 30 need 6 spaces. `shown_`
  // keeps the greatest length, so Done wipes the full width.
  if (line.size() < shown_) *terminal_ << std::string(shown_ - line.size(), ' ');
  *terminal_ << std::flush;
  shown_ = std::max(shown_, line.size());
}

}  // namespace evkmap
