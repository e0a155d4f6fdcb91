#include "evkmap/diff_command.h"

#include <algorithm>

#include "evkmap/folders.h"

namespace evkmap {

DiffStatus DiffMaps(const DiffInput& a, const DiffInput& b, const std::string& a_name,
                    const std::string& b_name, const DiffOptions& options, std::string& out,
                    MapDifference* difference) {
  if (!a.errors.empty() || !b.errors.empty()) {
    for (const DiffInput* input : {&a, &b}) {
      for (const std::string& line : input->errors) out += line + "\n";
    }
    return DiffStatus::kTrouble;
  }
  MapDifference result = CompareMaps(a.map, b.map, a_name, b_name, options);
  out += DiffText(result);
  const DiffStatus status = result.any() ? DiffStatus::kDiffer : DiffStatus::kSame;
  if (difference != nullptr) *difference = std::move(result);
  return status;
}

DiffStatus DiffFolders(const std::string& a_folder, const std::vector<std::string>& a_maps,
                       const std::string& b_folder, const std::vector<std::string>& b_maps,
                       const DiffReader& read, const DiffOptions& options, std::string& out,
                       std::ostream* terminal) {
  const std::vector<MapPair> pairs = PairMaps(a_maps, b_maps);
  Progress progress(terminal, "comparing", pairs.size());
  DiffStatus worst = DiffStatus::kSame;
  for (const MapPair& pair : pairs) {
    progress.Next(pair.a.empty() ? pair.b : pair.a);
    DiffStatus status = DiffStatus::kDiffer;
    if (pair.b.empty()) {
      out += "only in " + a_folder + ": " + pair.a + "\n";
    } else if (pair.a.empty()) {
      out += "only in " + b_folder + ": " + pair.b + "\n";
    } else {
      out += pair.a + ":\n";
      const std::string a_name = PathIn(a_folder, pair.a);
      const std::string b_name = PathIn(b_folder, pair.b);
      // One pair at a time: only two maps are ever held.
      status = DiffMaps(read(a_name), read(b_name), a_name, b_name, options, out);
    }
    worst = std::max(worst, status);
  }
  return worst;
}

}  // namespace evkmap
