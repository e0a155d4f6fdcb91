/*
 * Turns the words of one command line into a run of one command and its exit status, with the
 * printed text gathered in the caller's `out` and `err`. A check of nothing but files goes
 * straight to RunCheck. For other command lines a CLI11 parser is built whose options are bound to
 * local request structs, the parse fills them, and the command that was parsed is run with its
 * struct. The usage text is a single constant, cut down to the lines of one command when an error
 * concerns that command.
 */
#include "evkmap/evkmap.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <array>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

#include "evkmap/command_line.h"
#include "evkmap/commands/check.h"
#include "evkmap/commands/diff.h"
#include "evkmap/commands/edit.h"
#include "evkmap/commands/fix.h"
#include "evkmap/commands/lsp.h"
#include "evkmap/commands/render.h"
#include "evkmap/common/colour.h"

namespace evkmap {
namespace {

// UsageOf cuts this text up by its layout. Each form must start with "evkmap", the command's name
// and a space, and a line that carries on the form above it must not contain "evkmap " itself. The
// indent of seven spaces is the width of "usage: ", so the forms line up.
constexpr std::string_view kShortUsage =
    "usage: evkmap check [--all] [--mapset FILE] [--format gcc|json|sarif] [-q]\n"
    "                    [--color auto|always|never] FILE|DIR...\n"
    "       evkmap fix FILE [-o OUT] [--dry-run] [--roads] [--terrain-from-tiles]\n"
    "       evkmap render FILE [-o OUT] [--scale N]\n"
    "       evkmap render DIR -o OUTDIR\n"
    "       evkmap diff [--no-terrain] [--format gcc|json] [--color auto|always|never]\n"
    "                   A B [-o OUT]\n"
    "       evkmap edit [FILE|DIR...] [-o OUT.html]\n"
    "       evkmap lsp [--stdio]\n"
    "       evkmap --help | --version\n";
// EVK_VERSION must be a string literal, since the two are joined by placing them side by side.
constexpr std::string_view kVersion = "evkmap " EVK_VERSION;

// The exit statuses (see ExitStatus), under the help of every command.
constexpr const char* kExitStatuses =
    "Exit status:\n"
    "  0   no finding worse than a note (check, render); no differences (diff);\n"
    "      done (fix, edit); lsp: shutdown, then exit; --help, --version\n"
    "  1   the worst finding is a warning; diff: the maps differ; lsp: exit or\n"
    "      the end of standard input without shutdown before it\n"
    "  2   a map has an error; fix: the text written (or shown) has errors left\n"
    "      that fix could not mend; diff: a map is out of range or cannot be read\n"
    "  3   render, diff -o, fix, edit: nothing written, any file of that name as\n"
    "      it was\n"
    "  4   check, render, fix, edit: a file or folder named cannot be read, or a\n"
    "      folder holds no map; lsp: standard input cannot be read\n"
    "  5   standard output cannot be written\n"
    "  6   edit: this build has no workbench\n"
    "  7   fix: refused, nothing changed: --terrain-from-tiles with a mapset.txt\n"
    "      that does not fit the map, without --force\n"
    "  64  bad usage";

// What the diff command is asked, as the command line gives it.
struct DiffWords {
  std::string a;
  // Stays empty when only A is typed, as B is not a required word.
  std::string b;
  bool no_terrain = false;
  std::string output;
  // This default and that of `colour` stand when the option is not typed, because CLI11 writes to
  // a bound variable only for an option it meets.
  std::string format = "gcc";
  std::string colour = "auto";
};

// --color, alike for each command that prints lines of findings.
void AddColourOption(CLI::App& command, std::string& choice) {
  // The option keeps a reference to `choice`, so the string must outlive the parse. A word outside
  // the three is refused during the parse and ends as a usage error.
  command
      .add_option("--color", choice,
                  "Colour the lines on a terminal as gcc does: auto (the default: when "
                  "standard output is a terminal and NO_COLOR is not set), always or never")
      ->check(CLI::IsMember({"auto", "always", "never"}));
}

// The usage lines of `command`, or of the whole program.
std::string UsageOf(const CLI::App* command) {
  if (command == nullptr) return std::string(kShortUsage);
  // The space at the end makes the whole name match: "evkmap fix " would not take a line of a
  // command whose name merely begins with fix.
  const std::string prefix = "evkmap " + command->get_name() + " ";
  std::string usage;
  bool taken = false;  // a line that goes on from a line taken is taken too
  std::istringstream lines{std::string(kShortUsage)};
  for (std::string line; std::getline(lines, line);) {
    // A line without "evkmap " carries on the form above it, so it shares that form's fate and is
    // copied with its own indent.
    const std::size_t start = line.find("evkmap ");
    if (start == std::string::npos) {
      if (taken) usage += line + "\n";
      continue;
    }
    taken = line.compare(start, prefix.size(), prefix) == 0;
    // The lead is put back by position among the lines taken, not copied. For render, the first of
    // its two forms gets "usage: " and the second the seven spaces, though both are indented in
    // the full text.
    if (taken) usage += (usage.empty() ? "usage: " : "       ") + line.substr(start) + "\n";
  }
  // A command with no line of its own in the text gets the whole of it rather than nothing.
  return usage.empty() ? std::string(kShortUsage) : usage;
}

// Translates the typed words into the request RunDiff takes: the format word becomes a flag, and
// the colour word is settled into yes or no here.
ExitStatus RunDiffCommand(const DiffWords& words, const std::string& usage, std::string& out,
                          std::string& err, std::ostream* terminal) {
  DiffRequest request;
  request.a = words.a;
  request.b = words.b;
  request.options.compare_terrain = !words.no_terrain;
  request.output = words.output;
  request.json = words.format == "json";
  // JSON is not coloured even with --color always; UseColour is then not asked at all.
  request.colour = !request.json && UseColour(words.colour);
  const ExitStatus status = RunDiff(request, out, err, terminal);
  // The parse has already succeeded here, so this status comes from RunDiff itself, and the usage
  // follows whatever it put in `err`.
  if (status == ExitStatus::kUsage) err += usage;
  return status;
}

// The files of the plain form `check FILE...`, which most runs are, or
// nothing: then the command line goes through CLI11, which would take it
// alike. Only words that can be nothing but files count: no option, no
// standard stream, no empty word and no command's name.
std::optional<std::vector<std::string>> PlainCheckFiles(std::span<const char* const> args) {
  constexpr std::array<std::string_view, 7> kCommandWords = {"check", "fix", "diff", "render",
                                                             "edit",  "lsp", "help"};
  // The size is tested first, so args[0] is not read from an empty command line. A bare `check`
  // also leaves here, and CLI11 then reports the missing FILE.
  if (args.size() < 2 || std::string_view(args[0]) != "check") return std::nullopt;
  std::vector<std::string> files;
  files.reserve(args.size() - 1);
  for (const char* const arg : args.subspan(1)) {
    const std::string_view word(arg);
    // The empty test must come before word[0] is read. A lone "-" is caught by its first character
    // like an option.
    if (word.empty() || word[0] == '-' ||
        std::find(kCommandWords.begin(), kCommandWords.end(), word) != kCommandWords.end()) {
      // One such word gives up the short way for the whole line: `check a.ekm -q` returns nothing,
      // although a.ekm was already collected.
      return std::nullopt;
    }
    files.emplace_back(word);
  }
  return files;
}

}  // namespace

ExitStatus Run(std::span<const char* const> args, std::string& out, std::string& err,
               std::ostream* terminal) {
  // The plain check spares the building of every command's parser.
  if (std::optional<std::vector<std::string>> files = PlainCheckFiles(args)) {
    // Every other field keeps the default of CheckCommand, which is also what the CLI11 way starts
    // from, so both ways run a plain check with the same settings.
    CheckCommand command;
    command.files = std::move(*files);
    return RunCheck(command, out, err, terminal);
  }
  CLI::App app("Finds what evkout and evkin would silently change or misread in a map file.",
               "evkmap");
  app.set_version_flag("--version", std::string(kVersion));
  // Exactly one command must be given; a bare `evkmap` fails the parse and prints the whole usage.
  app.require_subcommand(1);
  // A CLI11 subcommand copies the formatter, the footer and the Windows option setting from its
  // parent when it is added. These calls must therefore stay above the first add_subcommand, or
  // the help of the commands would lack them.
  app.formatter(WrappingFormatter());
  app.footer(kExitStatuses);
  // Options begin with "-" on every system, so that a path such as /maps/x.ekm
  // is a path on Windows too.
  app.allow_windows_style_options(false);
  // This struct and those of the other commands are bound to options by reference. They must live
  // in this function until the parse is done and the command has run.
  CheckCommand check_command;
  CLI::App* check = app.add_subcommand(
      "check",
      "Check each FILE: an EVK map file, or a map set file when its name ends in .set; a "
      "folder is checked map by map. One line per finding, FILE:LINE:COLUMN: SEVERITY: "
      "message [check-name], then a summary.");
  check->add_flag("--all", check_command.all,
                  "Show every finding, not only 20 per check and file, and those that follow "
                  "from another after it");
  check->add_option("--mapset", check_command.mapset,
                    "The mapset.txt to compare the terrain of an EVK map file with its tiles "
                    "(default: the one beside the map)");
  check
      ->add_option("--format", check_command.format,
                   "gcc: a line per finding and a summary per file (the default); json: one "
                   "JSON document of the files' findings, the repairs of fix and the "
                   "summaries; sarif: one SARIF 2.1.0 log, for code scanning")
      ->check(CLI::IsMember({"gcc", "json", "sarif"}));
  check->add_flag("-q,--quiet", check_command.quiet,
                  "Only the summary line of each file (and the totals): the findings are "
                  "counted, not listed; the exit status is the same");
  AddColourOption(*check, check_command.colour);
  check
      ->add_option("FILE", check_command.files,
                   "EVK map file or map set file, or a folder: its *.ekm and Map??.set files")
      ->required();
  FixRequest fix_request;
  CLI::App* fix = app.add_subcommand(
      "fix",
      "Repair what is certain in the EVK map file FILE: a byte order mark, line ends, tabs and "
      "control bytes, a size line the hex lines disagree with, a hex line one too many or "
      "missing where the ;Row and ;x= comments show it. Each repair is listed with its line "
      "and check. FILE is replaced (or OUT written) only once the whole new file is written.");
  fix->add_option("FILE", fix_request.file, "The EVK map file")->required();
  fix->add_option("-o,--output", fix_request.output, "Write the repaired map here, not to FILE");
  fix->add_flag("--dry-run", fix_request.dry_run,
                "Print the repairs and a unified diff; change nothing");
  fix->add_flag("--roads", fix_request.options.roads,
                "Also give each one-way road its missing half on the neighbour");
  fix->add_flag("--terrain-from-tiles", fix_request.options.terrain,
                "Also set TT1 TT2 TT3 PL E2 E3 of each hex from its tile's entry in mapset.txt");
  // Neither this option nor --force is tied to --terrain-from-tiles in the parser, so both parse
  // without it and reach RunFix as typed.
  fix->add_option("--mapset", fix_request.options.mapset,
                  "The mapset.txt for --terrain-from-tiles (default: the one beside FILE)");
  fix->add_flag("--likely", fix_request.options.likely,
                "Also mend a line shift where check names its likely place");
  fix->add_flag("--force", fix_request.options.force,
                "With --terrain-from-tiles, use a mapset.txt that most hexes differ from");
  // Diff is parsed into plain words and not into a DiffRequest, because its format and colour need
  // translating afterwards, which RunDiffCommand does.
  DiffWords diff_words;
  CLI::App* diff = app.add_subcommand(
      "diff",
      "Compare two maps hex by hex: size, tile number, terrain (tile map value) and RC. A and "
      "B are each an EVK map file or a map set file, or both folders: their maps of the same "
      "name are compared.");
  diff->add_flag("--no-terrain", diff_words.no_terrain, "Compare tile numbers and RC only");
  diff->add_option("--format", diff_words.format,
                   "gcc: the lines of the differences (the default); json: one JSON document "
                   "of them")
      ->check(CLI::IsMember({"gcc", "json"}));
  AddColourOption(*diff, diff_words.colour);
  // Positional words are filled in the order they are added, so A has to be added before B.
  diff->add_option("A", diff_words.a, "The map (or folder) compared from")->required();
  diff->add_option("B", diff_words.b,
                   "The map (or folder) compared with; without it, A is a folder whose EVK map "
                   "files are compared with the map set files of their numbers beside them");
  diff->add_option("-o,--output", diff_words.output,
                   "Draw the map of B with every differing hex marked: OUT.svg, OUT.html (with "
                   "the differences listed and linked to their hexes) or OUT.png");
  RenderCommand render_command;
  CLI::App* render = app.add_subcommand(
      "render",
      "Draw FILE (an EVK map file, or a map set file when its name ends in .set) as a picture: "
      "OUT's extension picks SVG (.svg, the default: FILE's name with .svg), an HTML page with "
      "the findings of check (.html), or PNG (.png). Prints the errors found, the summary line "
      "of check and the name of the file written. A folder with -o OUTDIR: a page per map "
      "and index.html in OUTDIR.");
  render
      ->add_option("FILE", render_command.file,
                   "EVK map file or map set file, or a folder: its *.ekm and Map??.set files")
      ->required();
  render->add_option("-o,--output", render_command.output,
                     "The picture: OUT.svg, OUT.html or OUT.png; for a folder, OUTDIR");
  // The range is checked during the parse, so --scale 0 ends as a usage error before RunRender is
  // called.
  render
      ->add_option(
          "--scale", render_command.scale,
          "Multiply every length by N (1 to 8): the PNG's pixels, the size an SVG asks for")
      ->check(CLI::Range(1, kMaxScale));

  EditCommand edit_command;
  CLI::App* edit = app.add_subcommand(
      "edit",
      "Write the workbench, one HTML page that opens, checks, draws and converts maps in the "
      "browser, offline, with the code of these programs: with each FILE (and the mapset.txt "
      "and tile map file beside it) or each folder's maps in it; without FILE the empty "
      "workbench.");
  // Not required, unlike the FILE of check and render: an empty list is a valid request.
  edit->add_option("FILE", edit_command.files,
                   "EVK map file or map set file, or a folder: its *.ekm and Map??.set files");
  edit->add_option("-o,--output", edit_command.output,
                   "The page: OUT.html (default: workbench.html)");

  CLI::App* lsp = app.add_subcommand(
      "lsp",
      "Serve editors as a language server (the Language Server Protocol, JSON-RPC 2.0 on "
      "standard input and output): the findings of check as diagnostics while they type, the "
      "repairs of fix as quick fixes and Fix all certain, a hex line's values on hover, the "
      "rows as symbols and the hex lines in evkin's layout as formatting.");
  bool stdio = false;
  lsp->add_flag("--stdio", stdio,
                "Talk on standard input and output, the only way there is (for clients that "
                "ask for it)");

  // `evkmap help [COMMAND]` is `evkmap [COMMAND] --help`.
  std::vector<std::string> typed(args.begin(), args.end());
  // Only the first word counts as help. `help diff` becomes `diff --help`, and `help` alone
  // becomes `--help`. The change is made in `typed`, so the lookups for error messages below see
  // the command in its usual place.
  if (!typed.empty() && typed.front() == "help") {
    typed.erase(typed.begin());
    typed.emplace_back("--help");
  }
  // A usage error names what is wrong, with the nearest valid word, and
  // shows the usage of the command it is about.
  const auto usage_error = [&](const CLI::ParseError& error) {
    // Without a known command the message starts with "evkmap: " and the whole usage follows; with
    // one it starts with, say, "evkmap diff: " and only that command's lines follow.
    const CLI::App* named = NamedCommand(app, typed);
    err += "evkmap" + (named != nullptr ? " " + named->get_name() : std::string()) + ": " +
           UsageProblem(app, typed, error) + "\n";
    err += UsageOf(named);
    return ExitStatus::kUsage;
  };
  // Finds the first word that is not an option. An empty word counts as one, and testing for it
  // first keeps word[0] in bounds.
  const auto plain = std::find_if(typed.begin(), typed.end(), [](const std::string& word) {
    return word.empty() || word[0] != '-';
  });
  // A word was typed where a command belongs, but it names none. Reporting it ahead of the parse
  // makes the message about that word, not about whichever error CLI11 would raise first.
  if (plain != typed.end() && NamedCommand(app, typed) == nullptr) {
    return usage_error(CLI::ExtrasError({*plain}));
  }
  // CLI11 takes the words last first.
  std::vector<std::string> words(typed.rbegin(), typed.rend());
  try {
    app.parse(words);
  } catch (const CLI::ParseError& error) {
    std::ostringstream printed;
    std::ostringstream unused;
    // CLI11 throws for --help and --version too, with the code of success. Their text goes to
    // `printed` and on to `out`; the text for a real error goes to `unused` and is dropped, since
    // usage_error writes its own.
    const int code = app.exit(error, printed, unused);
    if (code == static_cast<int>(CLI::ExitCodes::Success)) {
      out += printed.str();
      return ExitStatus::kClean;
    }
    return usage_error(error);
  }
  if (render->parsed()) {
    const ExitStatus status = RunRender(render_command, out, err, terminal);
    // Some misuse shows only once the command runs, after a parse that succeeded. The command's
    // usage is added then, as for a failed parse.
    if (status == ExitStatus::kUsage) err += UsageOf(render);
    return status;
  }
  if (edit->parsed()) {
    const ExitStatus status = RunEdit(edit_command, out, err);
    if (status == ExitStatus::kUsage) err += UsageOf(edit);
    return status;
  }
  // The server is not handed `out`, unlike the other commands, because it talks on standard output
  // itself while it runs.
  if (lsp->parsed()) return RunLsp(err);
  if (diff->parsed()) return RunDiffCommand(diff_words, UsageOf(diff), out, err, terminal);
  if (fix->parsed()) return RunFix(fix_request, out, err);
  // No test is needed for check: the parse lets through exactly one command, and the other five
  // have returned above. A new command needs its own branch before this line, or it would run as a
  // check with no files.
  return RunCheck(check_command, out, err, terminal);
}

}  // namespace evkmap
