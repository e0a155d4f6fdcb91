/*
 * Compares two map files or two folders of maps, adds the outcome as text to `out`, and can draw B
 * with the differences marked. RunDiff decides which of these is asked for, and both ways end in
 * DiffMaps, which takes maps already read. Errors that make a map unfit travel inside DiffInput as
 * finished lines, so DiffMaps can stop before comparing. DiffFolders takes its reader as a
 * parameter and calls it once per side for each pair.
 */
#include "evkmap/diff_command.h"

#include <algorithm>
#include <array>
#include <cerrno>

#include "evkmap/folders.h"
#include "evkmap/render_command.h"
#include "formats/dos_file.h"
#include "formats/text_format.h"

namespace evkmap {
namespace {

// The checks whose errors leave nothing to compare: the file was not read,
// its size is out of range, or it ended early.
constexpr std::array<Check, 4> kUnfitChecks = {Check::kFileAccess, Check::kMapSize,
                                               Check::kHexCount, Check::kSetSize};

// A warning of one of these checks does not stop the comparison; only an error does.
bool Unfit(const Finding& finding) {
  return finding.severity == Severity::kError &&
         std::any_of(kUnfitChecks.begin(), kUnfitChecks.end(),
                     [&](Check check) { return RuleOf(check).name == finding.check; });
}

constexpr const char* kOutputForFiles =
    "evkmap: -o draws the map of B with its differences: it takes two files, not folders\n";
constexpr std::string_view kNotWritten =
    "no picture written, any file of that name is left as it was";

}  // namespace

DiffInput ReadForDiff(const std::string& name) {
  CheckResult result = ReadAndCheck(name);
  DiffInput input;
  for (const Finding& finding : result.findings) {
    if (Unfit(finding)) input.errors.push_back(FormatFinding(name, finding));
  }
  // The model is taken even when there are errors: DiffMaps looks at the errors first and then
  // leaves it unused.
  input.map = std::move(result.model);
  return input;
}

std::vector<std::uint8_t> DiffPicture(const MapModel& b, const std::string& b_name,
                                      const MapDifference& difference, PictureKind kind) {
  std::vector<PageFinding> lines;
  // The size and the notes belong to no hex, so their lines carry no position; the other lines
  // name their hex.
  if (difference.size_differs()) lines.push_back({Severity::kWarning, SizeLine(difference)});
  for (const FieldDifference& field : difference.fields) {
    lines.push_back({Severity::kWarning, DifferenceLine(field), field.x, field.y});
  }
  for (const std::string& note : difference.notes) lines.push_back({Severity::kNote, note});
  PictureOptions options;
  options.caption = b_name;
  options.list_heading = "Differences";
  options.list_item = "difference";
  switch (kind) {
    case PictureKind::kSvg: {
      const std::string svg = SvgPicture(b, options, lines);
      return {svg.begin(), svg.end()};
    }
    case PictureKind::kHtml: {
      const std::string page = HtmlPage(b, options, lines, SummaryLine(difference));
      return {page.begin(), page.end()};
    }
    case PictureKind::kPng: {
      std::vector<HexPosition> marked;
      for (const FieldDifference& field : difference.fields) {
        // Fields come in hex order, so looking at the last mark is enough to avoid doubles: tile
        // and terrain of (3, 0) make two fields but one mark.
        if (marked.empty() || !(marked.back() == HexPosition{field.x, field.y})) {
          marked.push_back({field.x, field.y});
        }
      }
      return PngPicture(b, 1, marked);
    }
  }
  return {};
}

DiffRunStatus RunDiff(const DiffRequest& request, std::string& out, std::string& err,
                      std::ostream* terminal) {
  const std::string a = ResolveMapOrFolder(request.a);
  const std::string b = ResolveMapOrFolder(request.b);
  const bool a_folder = IsFolder(a);
  const bool b_folder = IsFolder(b);
  if (!request.output.empty() && (a_folder || b_folder)) {
    err += kOutputForFiles;
    return DiffRunStatus::kUsage;
  }
  if (!a_folder && !b_folder) {
    std::optional<PictureKind> kind;
    if (!request.output.empty()) {
      const std::string maps[] = {request.a, request.b};
      // The picture's name is settled before either map is read, so a bad name ends the run with
      // nothing compared.
      kind = PictureFor(request.output, maps, err);
      if (!kind) return DiffRunStatus::kUsage;
    }
    // B is kept in a variable because the picture is drawn from it; A is needed only during the
    // comparison.
    const DiffInput map_b = ReadForDiff(request.b);
    MapDifference difference;
    const DiffStatus status = DiffMaps(ReadForDiff(request.a), map_b, request.a, request.b,
                                       request.options, out, &difference);
    // Equal maps still get their picture when one was asked for; trouble leaves nothing to draw.
    if (!kind || status == DiffStatus::kTrouble) return static_cast<DiffRunStatus>(status);
    const std::vector<std::uint8_t> picture = DiffPicture(map_b.map, request.b, difference, *kind);
    // An empty picture brings no errno value of its own and is reported as EFBIG.
    const int error = picture.empty() ? EFBIG : WriteSafely(request.output, picture);
    if (error != 0) {
      err += CannotWrite(request.output, error, kNotWritten);
      return DiffRunStatus::kNotWritten;
    }
    return static_cast<DiffRunStatus>(status);
  }
  if (a_folder != b_folder) {
    // `file` is the argument that is no folder. Listing it tells a name that does not exist from a
    // file that does: with A a folder, B is listed.
    const std::string& file = a_folder ? request.b : request.a;
    if (ListMaps(a_folder ? b : a).status == FolderStatus::kNotFound) {
      out += FolderTrouble(file, FolderStatus::kNotFound) + "\n";
    } else {
      out += file + ": error: is not a folder, and " + (a_folder ? request.a : request.b) +
             " is: diff compares two files or two folders [file-access]\n";
    }
    return DiffRunStatus::kTrouble;
  }
  const FolderListing a_maps = ListMaps(a);
  const FolderListing b_maps = ListMaps(b);
  if (a_maps.status != FolderStatus::kListed || b_maps.status != FolderStatus::kListed) {
    // Both folders are reported, not just the first that fails.
    if (a_maps.status != FolderStatus::kListed) {
      out += FolderTrouble(request.a, a_maps.status) + "\n";
    }
    if (b_maps.status != FolderStatus::kListed) {
      out += FolderTrouble(request.b, b_maps.status) + "\n";
    }
    return DiffRunStatus::kTrouble;
  }
  // The cast needs each DiffStatus value to have the same number in DiffRunStatus.
  return static_cast<DiffRunStatus>(
      DiffFolders(a, a_maps.names, b, b_maps.names, ReadForDiff, request.options, out, terminal));
}

DiffStatus DiffMaps(const DiffInput& a, const DiffInput& b, const std::string& a_name,
                    const std::string& b_name, const DiffOptions& options, std::string& out,
                    MapDifference* difference) {
  // Both inputs' errors are listed, A's first, and `difference` is then left untouched.
  if (!a.errors.empty() || !b.errors.empty()) {
    for (const DiffInput* input : {&a, &b}) {
      for (const std::string& line : input->errors) out += line + "\n";
    }
    return DiffStatus::kTrouble;
  }
  MapDifference result = CompareMaps(a.map, b.map, a_name, b_name, options);
  out += DiffText(result);
  const DiffStatus status = result.any() ? DiffStatus::kDiffer : DiffStatus::kSame;
  // The move comes last because DiffText and any() still need `result`.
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
    // An empty name marks a map that the other folder lacks, which counts as a difference.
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
    // std::max goes by the order of the enumerators, so DiffStatus has to rise from same over
    // differ to trouble: one pair in trouble decides the result, however many are equal.
    worst = std::max(worst, status);
  }
  return worst;
}

}  // namespace evkmap
