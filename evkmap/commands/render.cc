/*
 * Turns checked maps into pictures or pages: one map becomes an SVG, PNG or HTML file, a folder
 * becomes one HTML page per map and an index. RunRender resolves the name and picks RenderFile or
 * RenderFolder. Both take the CheckResult of ReadAndCheck as the source of the drawing, the
 * messages and the exit status, so a map with errors is still drawn and its errors show in the
 * status. Files go through WriteSafely, and the first write that fails ends the run.
 */
#include "evkmap/commands/render.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "evkmap/check/check.h"
#include "evkmap/common/check_report.h"
#include "evkmap/common/folders.h"
#include "evkmap/common/safe_output.h"
#include "evkmap/common/streams.h"
#include "evkmap/model/terrain_names.h"
#include "evkmap/picture/index_page.h"
#include "evkmap/picture/picture.h"
#include "evkmap/picture/thumbnail.h"
#include "formats/dos_file.h"
#include "formats/text_format.h"

namespace evkmap {
namespace {

constexpr const char* kWrote = "wrote %s\n";
constexpr std::string_view kNotWritten =
    "no picture written, any file of that name is left as it was";
constexpr const char* kNothingToDraw =
    "evkmap: %s has no hexes that can be drawn: no PNG written\n";
// The arguments are width, height and limit, each of which must be passed as a long long to match
// %lld.
constexpr const char* kTooLarge =
    "evkmap: a PNG of %lld x %lld pixels is larger than the %lld pixels render draws: no PNG "
    "written; a smaller --scale makes it smaller\n";
constexpr std::string_view kIndexName = "index.html";

constexpr const char* kNeedsOutputFolder =
    "evkmap: %s is a folder: render writes its pages into the folder that -o names\n";
constexpr const char* kNotAFolder = "evkmap: %s is not a folder: nothing written\n";
constexpr const char* kPictureForAFolder =
    "evkmap: %s is a picture's name: the pages of the folder %s go into the folder that -o "
    "names\n";
// Pages are written in listing order and the first failure stops the run, so those before it stay
// on disk.
constexpr std::string_view kPageNotWritten = "the maps after it and the index are not written";
constexpr std::string_view kIndexNotWritten = "the maps' pages are written, their index is not";

// Handed to ThumbnailPng as its colouring, so that the index's thumbnails take their colours from
// the same terrain styles as StyleOf gives.
Rgb TerrainColour(const MapHex& hex) {
  const Colour colour = StyleOf(TerrainOf(hex.terrain)).colour;
  return {colour.r, colour.g, colour.b};
}

}  // namespace

// Prints errors only, and of these only the ones with no cause line. Used where the output itself
// does not list the findings, and for each map of a folder.
void AppendErrors(std::string& out, const std::string& file, const CheckResult& result) {
  for (const Finding& finding : result.findings) {
    // As check prints them: what follows from a cause only on the page.
    if (finding.severity != Severity::kError || finding.cause_line > 0) continue;
    out += FormatFinding(file, finding);
    out += '\n';
  }
  // Findings left out for their number still count: one line for each check tells how many more
  // errors there are.
  for (const Omitted& omitted : result.omitted) {
    if (omitted.severity != Severity::kError) continue;
    out += FormatOmitted(file, omitted);
    out += '\n';
  }
}

// The file name is appended as a view and not through %s, since a string_view need not end in a
// null byte.
std::string FormatPageOmitted(std::string_view file, const Omitted& omitted) {
  std::string line(file);
  line += ": ";
  line += SeverityName(omitted.severity);
  evk::AppendFormatted(line,
                       ": %lld more like these: the page lists %zu of each check; run evkmap "
                       "check --all ",
                       static_cast<long long>(omitted.count), kFindingsPerCheck);
  line += file;
  line += " to see them all [";
  line += RuleOf(omitted.check).name;
  line += "]";
  return line;
}

// Gathers the findings first and the counts of omitted ones after them, in one list for HtmlPage.
// The summary is passed separately.
std::string RenderPage(const std::string& file, const CheckResult& result,
                       const PictureOptions& options) {
  std::vector<PageFinding> findings;
  findings.reserve(result.findings.size() + result.omitted.size());
  for (const Finding& finding : result.findings) {
    findings.push_back({finding.severity, FormatFinding(file, finding), finding.x, finding.y});
  }
  // An omitted group belongs to no single hex, so it gets -1, -1 in place of a position.
  for (const Omitted& omitted : result.omitted) {
    findings.push_back({omitted.severity, FormatPageOmitted(file, omitted), -1, -1});
  }
  return HtmlPage(result.model, options, findings, FormatSummary(file, result));
}

// Swaps the extension for .svg and keeps the folder. Both kinds of slash end a folder name, and a
// dot counts only after the last one: "maps/a.ekm" gives "maps/a.svg", while in "maps.v1/east" the
// dot at 4 lies before the name's start at 8, so the result is "maps.v1/east.svg".
std::string DefaultPictureName(std::string_view file) {
  const std::size_t slash = file.find_last_of("/\\");
  const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  const std::size_t dot = file.rfind('.');
  std::string name(dot == std::string_view::npos || dot < start ? file : file.substr(0, dot));
  name += ".svg";
  return name;
}

namespace {

// `render FILE [-o OUT]`.
ExitStatus RenderFile(const RenderCommand& command, std::string& out, std::string& err) {
  const std::string& file = command.file;
  const std::string shown = ShownName(file);
  // Standard input has no name from which a picture's name could be made.
  if (file == kStandardStream && command.output.empty()) {
    err += "evkmap: a map from standard input needs -o OUT (or -o - for standard output)\n";
    return ExitStatus::kUsage;
  }
  // With -o - the picture alone goes to standard output (an SVG), and the
  // lines about the map to standard error.
  const bool to_output = command.output == kStandardStream;
  // Lines about the map are added through this reference, so that they never mix with a picture
  // sent to standard output.
  std::string& text = to_output ? err : out;
  const std::string picture = command.output.empty() ? DefaultPictureName(file) : command.output;
  const std::optional<PictureKind> kind =
      to_output ? PictureKind::kSvg : PictureFor(picture, {&file, 1}, err);
  if (!kind) return ExitStatus::kUsage;

  // The page lists kFindingsPerCheck findings of each check, and how many
  // more, so that its size does not grow with their number.
  const CheckResult result = ReadAndCheck(file);
  const ExitStatus status = StatusOf(result);
  // Nothing was read that could be drawn: the full report takes the place of the picture and its
  // summary.
  if (FileUnreadable(result)) {
    AppendReport(text, shown, result);
    return status;
  }
  // An HTML page carries the findings itself, so they are printed only for the other kinds.
  if (*kind != PictureKind::kHtml) AppendErrors(text, shown, result);
  text += FormatSummary(shown, result);
  text += '\n';

  const PictureOptions picture_options{shown, command.scale};
  // Each kind ends up as bytes here, which lets one piece of code below send or write them all.
  std::vector<std::uint8_t> bytes;
  switch (*kind) {
    case PictureKind::kSvg: {
      const std::string svg = SvgPicture(result.model, picture_options);
      bytes.assign(svg.begin(), svg.end());
      break;
    }
    case PictureKind::kHtml: {
      const std::string page = RenderPage(shown, result, picture_options);
      bytes.assign(page.begin(), page.end());
      break;
    }
    case PictureKind::kPng: {
      const DrawnArea area = DrawnAreaOf(result.model);
      // Has to come before the drawing: an empty result of PngPicture is read below as a picture
      // that is too large.
      if (area.hexes == 0) {
        evk::AppendFormatted(text, kNothingToDraw, shown.c_str());
        return ExitStatus::kNotWritten;
      }
      bytes = PngPicture(result.model, command.scale);
      if (bytes.empty()) {
        // Widened before the multiplication, so that a large scale cannot overflow an int in the
        // very message about size.
        const long long width = static_cast<long long>(MapPixelWidth(area.columns)) * command.scale;
        const long long height =
            static_cast<long long>(MapPixelHeight(area.columns, area.rows)) * command.scale;
        evk::AppendFormatted(text, kTooLarge, width, height, static_cast<long long>(kMaxPngPixels));
        return ExitStatus::kNotWritten;
      }
      break;
    }
  }
  // No "wrote" line here, as `out` must hold the picture and nothing else.
  if (to_output) {
    out.append(bytes.begin(), bytes.end());
    return status;
  }
  if (const int error = WriteSafely(picture, bytes); error != 0) {
    err += CannotWrite(picture, error, kNotWritten);
    return ExitStatus::kNotWritten;
  }
  evk::AppendFormatted(out, kWrote, picture.c_str());
  return status;
}

// `render DIR -o OUTDIR`: `command.file` is the folder as given, `resolved`
// as found.
ExitStatus RenderFolder(const RenderCommand& command, const std::string& resolved, std::string& out,
                        std::string& err, std::ostream* terminal) {
  const std::string& folder = command.file;
  // Slips in the command are caught before the folder is listed or an output folder made.
  if (command.output.empty()) {
    evk::AppendFormatted(err, kNeedsOutputFolder, folder.c_str());
    return ExitStatus::kUsage;
  }
  // The pages of a folder go into a folder: a picture's name is a slip.
  if (PictureKindOf(command.output)) {
    evk::AppendFormatted(err, kPictureForAFolder, command.output.c_str(), folder.c_str());
    return ExitStatus::kUsage;
  }
  // Maps are listed before the output folder is prepared, so a folder without maps leaves no new
  // folder behind.
  const FolderListing listing = ListMaps(resolved);
  if (listing.status != FolderStatus::kListed) {
    out += FolderTrouble(folder, listing.status) + "\n";
    return ExitStatus::kUnreadable;
  }
  if (listing.names.empty()) {
    err += "evkmap: " + folder + ": no maps (no *.ekm or Map??.set files): nothing written\n";
    return ExitStatus::kUnreadable;
  }
  const std::string output = evk::ResolveDosFolderName(command.output);
  const OutputFolderStatus prepared = PrepareOutputFolder(output);
  // Saved at once, since later calls may overwrite errno. It is used only when the folder could
  // not be made.
  const int made_error = errno;
  switch (prepared) {
    case OutputFolderStatus::kReady:
    case OutputFolderStatus::kCreated:
      break;
    case OutputFolderStatus::kNotFolder:
      evk::AppendFormatted(err, kNotAFolder, command.output.c_str());
      return ExitStatus::kNotWritten;
    case OutputFolderStatus::kCannotCreate:
      err += "evkmap: cannot make the folder " + command.output + " (" + std::strerror(made_error) +
             "): nothing written\n";
      return ExitStatus::kNotWritten;
  }

  // Runs parallel to listing.names: pages[i] is the page of names[i], in the writing below and in
  // the index.
  const std::vector<std::string> pages = PageNames(listing.names);
  std::vector<IndexEntry> entries;
  entries.reserve(listing.names.size());
  ExitStatus status = ExitStatus::kClean;
  Progress progress(terminal, "rendering", listing.names.size());
  // One map at a time: what is kept of each is its entry of the index.
  for (std::size_t i = 0; i < listing.names.size(); ++i) {
    const std::string& name = listing.names[i];
    progress.Next(name);
    // Two paths to the same map: this one, under the folder as given, is for messages; the one
    // under `resolved` is what gets read.
    const std::string file = PathIn(folder, name);
    const CheckResult result = ReadAndCheck(PathIn(resolved, name));
    // The errors, as render prints them for a picture.
    AppendErrors(out, file, result);
    out += FormatSummary(file, result) + "\n";
    const std::string page = PathIn(command.output, pages[i]);
    if (const int error =
            WriteSafely(PathIn(output, pages[i]), RenderPage(file, result, {file, command.scale}));
        error != 0) {
      // The progress display is ended before the run returns, here as after the last map.
      progress.Done();
      err += CannotWrite(page, error, kPageNotWritten);
      return ExitStatus::kNotWritten;
    }
    evk::AppendFormatted(out, kWrote, page.c_str());
    Flush(out);  // each page's lines as it is written
    // Keeps the highest status of the maps so far, so the result depends on the order of the
    // values in ExitStatus. A clean map after one with errors does not lower it.
    status = std::max(status, StatusOf(result));
    // The page is entered by its bare name, without the output folder, because the index lies
    // beside it.
    entries.push_back({name, pages[i], result.model.W, result.model.H, result.errors,
                       result.warnings, result.notes, ThumbnailPng(result.model, TerrainColour)});
  }
  progress.Done();
  const std::string index = PathIn(command.output, kIndexName);
  // Written last, when every page it lists is already in place.
  if (const int error =
          WriteSafely(PathIn(output, kIndexName), IndexPage("Maps of " + folder, entries));
      error != 0) {
    err += CannotWrite(index, error, kIndexNotWritten);
    return ExitStatus::kNotWritten;
  }
  evk::AppendFormatted(out, kWrote, index.c_str());
  return status;
}

}  // namespace

// A folder is passed on with its resolved name too, since RenderFolder lists and reads by that and
// prints the other. RenderFile takes the name as given.
ExitStatus RunRender(const RenderCommand& command, std::string& out, std::string& err,
                     std::ostream* terminal) {
  const std::string resolved =
      command.file == kStandardStream ? command.file : ResolveMapOrFolder(command.file);
  // The stream is tested again because its name was not resolved: a folder that happens to bear
  // that name must not be taken for it.
  return command.file != kStandardStream && IsFolder(resolved)
             ? RenderFolder(command, resolved, out, err, terminal)
             : RenderFile(command, out, err);
}

}  // namespace evkmap
