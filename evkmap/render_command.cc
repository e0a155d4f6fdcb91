/*
 * Turns one map file into an SVG, HTML or PNG picture and reports on the map. RunRender settles
 * the output's name and kind before it reads anything, then checks the map, writes its messages,
 * builds the whole picture in memory and only then writes it out. Problems with the arguments or
 * with writing end in their own exit status; otherwise the status is that of the map's check, even
 * when a picture was written.
 */
#include "evkmap/render_command.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "evkmap/check/check.h"
#include "evkmap/check_report.h"
#include "evkmap/picture/picture.h"
#include "formats/dos_file.h"
#include "formats/text_format.h"

namespace evkmap {
namespace {

constexpr const char* kWrote = "wrote %s\n";
constexpr std::string_view kNotWritten =
    "no picture written, any file of that name is left as it was";
constexpr const char* kNothingToDraw =
    "evkmap: %s has no hexes that can be drawn: no PNG written\n";
// All three numbers are printed with %lld, so the arguments have to be long long.
constexpr const char* kTooLarge =
    "evkmap: a PNG of %lld x %lld pixels is larger than the %lld pixels render draws: no PNG "
    "written; a smaller --scale makes it smaller\n";
constexpr const char* kBadPictureName =
    "evkmap: %s: the picture's name must end in .svg, .html or .png\n";
constexpr const char* kPictureIsInput =
    "evkmap: %s: the picture would replace the map file itself\n";

}  // namespace

// Keeps to errors, both the listed ones and the counts of those left out; milder findings are
// passed over.
void AppendErrors(std::string& out, const std::string& file, const CheckResult& result) {
  for (const Finding& finding : result.findings) {
    // As check prints them: what follows from a cause only on the page.
    if (finding.severity != Severity::kError || finding.cause_line > 0) continue;
    out += FormatFinding(file, finding);
    out += '\n';
  }
  for (const Omitted& omitted : result.omitted) {
    if (omitted.severity != Severity::kError) continue;
    out += FormatOmitted(file, omitted);
    out += '\n';
  }
}

// Where the file system has no inode numbers (Windows) only the same
// resolved name counts.
bool SameFile(const std::string& a, const std::string& b) {
  const std::string resolved_a = evk::ResolveDosName(a);
  const std::string resolved_b = evk::ResolveDosName(b);
  // Comparing names first also settles the case where the file does not exist yet.
  if (resolved_a == resolved_b) return true;
  evk::EntryInfo info_a;
  evk::EntryInfo info_b;
  // If either file cannot be looked at, the two count as different. This is the usual case for a
  // picture that is still to be written.
  if (!evk::LookAt(resolved_a, info_a) || !evk::LookAt(resolved_b, info_b)) return false;
  // Two names for one file, such as hard links, share device and inode. An inode of 0 means there
  // is no number to compare, so it proves nothing.
  return info_a.inode != 0 && info_a.device == info_b.device && info_a.inode == info_b.inode;
}

// The file's name is appended directly and never becomes part of a format string, so a percent
// sign in it does no harm.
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

std::string RenderPage(const std::string& file, const CheckResult& result,
                       const PictureOptions& options) {
  std::vector<PageFinding> findings;
  findings.reserve(result.findings.size() + result.omitted.size());
  for (const Finding& finding : result.findings) {
    findings.push_back({finding.severity, FormatFinding(file, finding), finding.x, finding.y});
  }
  for (const Omitted& omitted : result.omitted) {
    // The -1, -1 keeps this line in the page's list but gives it no hex to mark or select.
    findings.push_back({omitted.severity, FormatPageOmitted(file, omitted), -1, -1});
  }
  return HtmlPage(result.model, options, findings, FormatSummary(file, result));
}

// Returns 0 or an error number. Commit is tried only after Finish has succeeded, and a failure
// that left no number is reported as EIO, so that the caller never takes it for success.
int WriteSafely(const std::string& name, std::span<const std::uint8_t> bytes) {
  evk::OutputFile file(name);
  file.Write(bytes);
  if (file.Finish() && file.Commit()) return 0;
  return file.error() != 0 ? file.error() : EIO;
}

std::string CannotWrite(const std::string& name, int error, std::string_view what) {
  return "evkmap: cannot write " + name + " (" + std::strerror(error) + "): " + std::string(what) +
         "\n";
}

// Gives the kind by the picture's name, or nothing with one line added to `err`. The picture is
// compared with each of the maps, so that none of the inputs is overwritten.
std::optional<PictureKind> PictureFor(const std::string& picture, std::span<const std::string> maps,
                                      std::string& err) {
  const std::optional<PictureKind> kind = PictureKindOf(picture);
  if (!kind) {
    evk::AppendFormatted(err, kBadPictureName, picture.c_str());
    return std::nullopt;
  }
  for (const std::string& map : maps) {
    if (SameFile(map, picture)) {
      evk::AppendFormatted(err, kPictureIsInput, picture.c_str());
      return std::nullopt;
    }
  }
  return kind;
}

std::string DefaultPictureName(std::string_view file) {
  const std::size_t slash = file.find_last_of("/\\");
  const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  const std::size_t dot = file.rfind('.');
  // A dot counts only within the last part of the path: "maps/a.dat" becomes "maps/a.svg", but
  // "maps.old/a" becomes "maps.old/a.svg" and does not lose its folder.
  std::string name(dot == std::string_view::npos || dot < start ? file : file.substr(0, dot));
  name += ".svg";
  return name;
}

ExitStatus RunRender(const RenderCommand& command, std::string& out, std::string& err) {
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
  std::string& text = to_output ? err : out;
  const std::string picture = command.output.empty() ? DefaultPictureName(file) : command.output;
  // The name "-" has no ending to tell the kind by and cannot replace a file, so PictureFor is
  // left out and the kind is SVG.
  const std::optional<PictureKind> kind =
      to_output ? PictureKind::kSvg : PictureFor(picture, {&file, 1}, err);
  if (!kind) return ExitStatus::kUsage;

  // The page lists kFindingsPerCheck findings of each check, and how many
  // more, so that its size does not grow with their number.
  const CheckResult result = ReadAndCheck(file);
  const ExitStatus status = StatusOf(result);
  // There is no map to draw, so the report takes the picture's place and no output file is
  // touched.
  if (FileUnreadable(result)) {
    AppendReport(text, shown, result);
    return status;
  }
  // The HTML page lists the findings itself, so the errors are printed only for the other kinds.
  if (*kind != PictureKind::kHtml) AppendErrors(text, shown, result);
  text += FormatSummary(shown, result);
  text += '\n';

  const PictureOptions picture_options{shown, command.scale};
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
      // Tested apart from the encoder's result, so that an empty result further down can be
      // reported as a picture that is too large.
      if (area.hexes == 0) {
        evk::AppendFormatted(text, kNothingToDraw, shown.c_str());
        return ExitStatus::kNotWritten;
      }
      bytes = PngPicture(result.model, command.scale);
      if (bytes.empty()) {
        // Widened before the multiplication, because sizes that are refused here may well exceed
        // an int.
        const long long width = static_cast<long long>(MapPixelWidth(area.columns)) * command.scale;
        const long long height =
            static_cast<long long>(MapPixelHeight(area.columns, area.rows)) * command.scale;
        evk::AppendFormatted(text, kTooLarge, width, height, static_cast<long long>(kMaxPngPixels));
        return ExitStatus::kNotWritten;
      }
      break;
    }
  }
  if (to_output) {
    // Nothing but the picture goes to `out` here; a "wrote" line would spoil the SVG.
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

}  // namespace evkmap
