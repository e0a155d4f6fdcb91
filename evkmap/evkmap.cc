#include "evkmap/evkmap.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <sstream>
#include <string_view>
#include <vector>

#include "evkmap/check.h"

namespace evkmap {
namespace {

constexpr std::string_view kShortUsage =
    "usage: evkmap check [--all] FILE...\n"
    "       evkmap --help | --version\n";
constexpr std::string_view kVersion = "evkmap " EVK_VERSION;

struct Command {
  bool all = false;
  std::vector<std::string> files;
};

ExitStatus RunCheck(const Command& command, std::string& out) {
  ExitStatus status = ExitStatus::kClean;
  CheckOptions options;
  options.all = command.all;
  for (const std::string& file : command.files) {
    const CheckResult result = ReadAndCheck(file, options);
    AppendReport(out, file, result);
    status = std::max(status, static_cast<ExitStatus>(result.status));
  }
  return status;
}

}  // namespace

ExitStatus Run(std::span<const char* const> args, std::string& out, std::string& err) {
  CLI::App app("Finds what evkout and evkin would silently change or misread in a map file.",
               "evkmap");
  app.set_version_flag("--version", std::string(kVersion));
  app.require_subcommand(1);
  Command command;
  CLI::App* check = app.add_subcommand(
      "check",
      "Check each FILE: an EVK map file, or a map set file when its name ends in .set. One "
      "line per finding, FILE:LINE:COLUMN: SEVERITY: message [check-name], then a summary. "
      "Exit status 0: nothing worse than a note; 1: warnings; 2: errors; 64: bad usage.");
  check->add_flag("--all", command.all, "Show every finding, not only 20 per check and file");
  check->add_option("FILE", command.files, "EVK map file or map set file")->required();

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
  return RunCheck(command, out);
}

}  // namespace evkmap
