#include "evkmap/evkmap.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <sstream>
#include <string_view>
#include <vector>

#include "evkmap/check.h"
#include "evkmap/check_folder.h"
#include "evkmap/check_report.h"
#include "evkmap/diff_command.h"
#include "evkmap/fix.h"
#include "evkmap/folders.h"
#include "evkmap/render_command.h"
#include "evkmap/render_folder.h"
#include "formats/dos_file.h"

namespace evkmap {
namespace {

constexpr std::string_view kShortUsage =
    "usage: evkmap check [--all] [--mapset FILE] FILE|DIR...\n"
    "       evkmap fix FILE [-o OUT] [--dry-run] [--roads] [--terrain-from-tiles]\n"
    "       evkmap render FILE [-o OUT] [--scale N]\n"
    "       evkmap render DIR -o OUTDIR\n"
    "       evkmap diff [--no-terrain] A B [-o OUT]\n"
    "       evkmap --help | --version\n";
constexpr std::string_view kVersion = "evkmap " EVK_VERSION;

struct Command {
  bool all = false;
  std::vector<std::string> files;
  std::string a;  // diff
  std::string b;
  bool no_terrain = false;
  std::string diff_output;
  std::string mapset;
  std::string format = "gcc";
};

ExitStatus RunCheck(const Command& command, std::string& out, std::ostream* terminal) {
  ExitStatus status = ExitStatus::kClean;
  CheckOptions options;
  options.all = command.all;
  options.mapset = command.mapset;
  CheckReport report(ReportFormatNamed(command.format), command.all);
  for (const std::string& file : command.files) {
    const std::string resolved = ResolveMapOrFolder(file);
    if (IsFolder(resolved)) {
      status = std::max(
          status, static_cast<ExitStatus>(CheckFolder(file, resolved, options, report, terminal)));
      continue;
    }
    const CheckResult result = ReadAndCheck(file, options);
    report.AddFile(file, file, result);
    status = std::max(status, static_cast<ExitStatus>(result.status));
  }
  report.AppendTo(out);
  return status;
}

ExitStatus RunDiffCommand(const Command& command, std::string& out, std::string& err,
                          std::ostream* terminal) {
  DiffRequest request;
  request.a = command.a;
  request.b = command.b;
  request.options.compare_terrain = !command.no_terrain;
  request.output = command.diff_output;
  request.json = command.format == "json";
  const DiffRunStatus status = RunDiff(request, out, err, terminal);
  if (status == DiffRunStatus::kUsage) err += kShortUsage;
  return static_cast<ExitStatus>(status);
}

}  // namespace

ExitStatus Run(std::span<const char* const> args, std::string& out, std::string& err,
               std::ostream* terminal) {
  CLI::App app("Finds what evkout and evkin would silently change or misread in a map file.",
               "evkmap");
  app.set_version_flag("--version", std::string(kVersion));
  app.require_subcommand(1);
  // Options begin with "-" on every system, so that a path such as /maps/x.ekm
  // is a path on Windows too.
  app.allow_windows_style_options(false);
  Command command;
  CLI::App* check = app.add_subcommand(
      "check",
      "Check each FILE: an EVK map file, or a map set file when its name ends in .set; a "
      "folder is checked map by map. One line per finding, FILE:LINE:COLUMN: SEVERITY: "
      "message [check-name], then a summary. Exit status 0: nothing worse than a note; 1: "
      "warnings; 2: errors; 64: bad usage.");
  check->add_flag("--all", command.all,
                  "Show every finding, not only 20 per check and file, and those that follow "
                  "from another after it");
  check->add_option("--mapset", command.mapset,
                    "The mapset.txt to compare the terrain of an EVK map file with its tiles "
                    "(default: the one beside the map)");
  check
      ->add_option("--format", command.format,
                   "gcc: a line per finding and a summary per file (the default); json: one "
                   "JSON document of the files' findings, the repairs of fix and the "
                   "summaries; sarif: one SARIF 2.1.0 log, for code scanning")
      ->check(CLI::IsMember({"gcc", "json", "sarif"}));
  check
      ->add_option("FILE", command.files,
                   "EVK map file or map set file, or a folder: its *.ekm and Map??.set files")
      ->required();
  FixRequest fix_request;
  CLI::App* fix = app.add_subcommand(
      "fix",
      "Repair what is certain in the EVK map file FILE: a byte order mark, line ends, tabs and "
      "control bytes, a size line the hex lines disagree with, a hex line one too many or "
      "missing where the ;Row and ;x= comments show it. Each repair is listed with its line "
      "and check. FILE is replaced (or OUT written) only once the whole new file is written. "
      "Exit status 0: done; 2: FILE cannot be read or is no text evkout reads; 3: not "
      "written, FILE as it was; 64: bad usage.");
  fix->add_option("FILE", fix_request.file, "The EVK map file")->required();
  fix->add_option("-o,--output", fix_request.output, "Write the repaired map here, not to FILE");
  fix->add_flag("--dry-run", fix_request.dry_run,
                "Print the repairs and a unified diff; change nothing");
  fix->add_flag("--roads", fix_request.options.roads,
                "Also give each one-way road its missing half on the neighbour");
  fix->add_flag("--terrain-from-tiles", fix_request.options.terrain,
                "Also set TT1 TT2 TT3 PL E2 E3 of each hex from its tile's entry in mapset.txt");
  fix->add_option("--mapset", fix_request.options.mapset,
                  "The mapset.txt for --terrain-from-tiles (default: the one beside FILE)");
  CLI::App* diff = app.add_subcommand(
      "diff",
      "Compare two maps hex by hex: size, tile number, terrain (tile map value) and RC. A and "
      "B are each an EVK map file or a map set file, or both folders: their maps of the same "
      "name are compared. Exit status 0: no differences; 1: differences; 2: a file could not "
      "be read or is out of range; 3: the picture of -o not written; 64: bad usage.");
  diff->add_flag("--no-terrain", command.no_terrain, "Compare tile numbers and RC only");
  diff->add_option("--format", command.format,
                   "gcc: the lines of the differences (the default); json: one JSON document "
                   "of them")
      ->check(CLI::IsMember({"gcc", "json"}));
  diff->add_option("A", command.a, "The map (or folder) compared from")->required();
  diff->add_option("B", command.b, "The map (or folder) compared with")->required();
  diff->add_option("-o,--output", command.diff_output,
                   "Draw the map of B with every differing hex marked: OUT.svg, OUT.html (with "
                   "the differences listed and linked to their hexes) or OUT.png");
  RenderCommand render_command;
  CLI::App* render = app.add_subcommand(
      "render",
      "Draw FILE (an EVK map file, or a map set file when its name ends in .set) as a picture: "
      "OUT's extension picks SVG (.svg, the default: FILE's name with .svg), an HTML page with "
      "the findings of check (.html), or PNG (.png). Prints the errors found, the summary line "
      "of check and the name of the file written. A folder with -o OUTDIR: a page per map "
      "and index.html in OUTDIR. Exit status as for check; 3: no picture written; 64: bad "
      "usage.");
  render
      ->add_option("FILE", render_command.file,
                   "EVK map file or map set file, or a folder: its *.ekm and Map??.set files")
      ->required();
  render->add_option("-o,--output", render_command.output,
                     "The picture: OUT.svg, OUT.html or OUT.png; for a folder, OUTDIR");
  render
      ->add_option(
          "--scale", render_command.scale,
          "Multiply every length by N (1 to 8): the PNG's pixels, the size an SVG asks for")
      ->check(CLI::Range(1, kMaxScale));

  // CLI11 takes the words last first.
  std::vector<std::string> words(args.rbegin(), args.rend());
  try {
    app.parse(words);
  } catch (const CLI::ParseError& error) {
    std::ostringstream printed;
    std::ostringstream unused;
    const int code = app.exit(error, printed, unused);
    if (code == static_cast<int>(CLI::ExitCodes::Success)) {
      out += printed.str();
      return ExitStatus::kClean;
    }
    err += "evkmap: ";
    err += error.what();
    err += "\n";
    err += kShortUsage;
    return ExitStatus::kUsage;
  }
  if (render->parsed()) {
    const std::string resolved = ResolveMapOrFolder(render_command.file);
    const ExitStatus status = IsFolder(resolved)
                                  ? RunRenderFolder(render_command, resolved, out, err, terminal)
                                  : RunRender(render_command, out, err);
    if (status == ExitStatus::kUsage) err += kShortUsage;
    return status;
  }
  if (diff->parsed()) return RunDiffCommand(command, out, err, terminal);
  if (fix->parsed()) return RunFix(fix_request, out, err);
  return RunCheck(command, out, terminal);
}

}  // namespace evkmap
