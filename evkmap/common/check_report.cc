#include "evkmap/common/check_report.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

#include "evkmap/common/fix_plan.h"
#include "evkmap/common/streams.h"
#include "formats/dos_file.h"

namespace evkmap {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kVersion = EVK_VERSION;

// clang-format off
constexpr std::array<std::string_view, kRules.size()> kDescriptions = {
    "The file can be found and read as a regular file",
    "A byte order mark before the size lines, which are then misread",
    "W and H from 1 to 80, and the size lines present",
    "The size lines agree with the rows of hex lines",
    "W x H hex lines before the file ends",
    "The hex lines in step with the ;Row and ;x= comments",
    "No empty data line among the hex lines",
    "No line longer than evkout reads as one",
    "Five numbers on every hex line",
    "Numbers without other text joined to them",
    "bmp a tile number the game has",
    "TT1 a terrain entry in use",
    "RC within 8 bits",
    "bmp and the terrain fields within 16 bits",
    "No data lines after the last hex line",
    "The terrain of each hex as its tile's entry of mapset.txt",
    "Each road has its other half on the neighbour",
    "A road toward a side that leads off the map",
    "RC bits that are no road direction",
    "No byte 26 (Ctrl-Z) before the end of the file",
    "No control bytes within a line",
    "Every line ends in CR LF",
    "W and H of a map set file within what evkin reads",
    "The map set file's length as its W and H make it",
    "Tile numbers the game has",
    "Each tile used has an entry in mapset.txt",
    "The tile map file's length as the map set file's W and H make it",
    "No leftover of a killed or failed run of evkin or evkout",
    "mapset.txt fits the map: most hexes' terrain is their tile's entry",
    "The ;Row comments name the rows in order",
};
// clang-format on

// The index of a check's rule in the log's list of rules, that of kRules.
std::int64_t IndexOf(Check check) { return static_cast<std::int64_t>(check); }

// A file name as a URI reference: relative as given, its bytes other than
// the unreserved ones and "/" escaped; a name from the root a file URI.
std::string UriOf(std::string_view name) {
  std::string uri;
  const std::string path = evk::UriPath(name);
  if (!path.empty() && path.front() == '/') uri = "file://";
  constexpr char kDigits[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char c = path[i];
    const auto byte = static_cast<unsigned char>(c);
    const bool drive = c == ':' && i == 2 && !uri.empty();  // file:///C:/...
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
        (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~' || c == '/' ||
        drive) {
      uri += c;
    } else {
      uri += '%';
      uri += kDigits[byte >> 4];
      uri += kDigits[byte & 15];
    }
  }
  return uri;
}

Json CountsOf(std::int64_t errors, std::int64_t warnings, std::int64_t notes, std::int64_t folded) {
  return {{"errors", errors}, {"warnings", warnings}, {"notes", notes}, {"folded", folded}};
}

void Count(const Finding& finding, std::int64_t& errors, std::int64_t& warnings,
           std::int64_t& notes) {
  switch (finding.severity) {
    case Severity::kError:
      ++errors;
      break;
    case Severity::kWarning:
      ++warnings;
      break;
    case Severity::kNote:
      ++notes;
      break;
  }
}

Json ReplacementJson(const LineReplacement& replacement) {
  return {{"startLine", replacement.start_line},
          {"endLine", replacement.end_line},
          {"replacement", replacement.text}};
}

// `plan`: what fix would do to the file, none for a file it does not mend.
Json FindingJson(const std::string& file, const Finding& finding, const FixPlan* plan = nullptr) {
  Json json = {{"file", file}};
  if (finding.line > 0) {
    json["line"] = finding.line;
    if (finding.column > 0) json["column"] = finding.column;
    if (finding.column > 0 && finding.end_column > 0) json["endColumn"] = finding.end_column;
  }
  if (finding.offset >= 0) json["offset"] = finding.offset;
  json["severity"] = SeverityName(finding.severity);
  json["check"] = RuleOf(finding.check).name;
  json["message"] = finding.message;
  if (finding.x >= 0) json["hex"] = {{"x", finding.x}, {"y", finding.y}};
  json["folded"] = finding.folded;
  if (finding.cause_line > 0) {
    json["followsFrom"] = {{"line", finding.cause_line}, {"column", finding.cause_column}};
  }
  Json fixes = Json::array();
  if (plan != nullptr) {
    for (const LineReplacement& replacement : plan->For(finding.check, finding.line)) {
      fixes.push_back(ReplacementJson(replacement));
    }
  }
  json["fixes"] = std::move(fixes);
  return json;
}

// A replacement of whole lines as a SARIF replacement: the region runs from
// the start of its first line to the start of the line after its last, so
// that the line ends go too; to the end of the last line of a file that
// has no line end; empty before the line where lines only go in.
Json SarifReplacement(const FixPlan& plan, const LineReplacement& replacement) {
  Json region = {{"startLine", replacement.start_line}, {"startColumn", 1}};
  if (replacement.end_line < replacement.start_line) {
    region["endLine"] = replacement.start_line;
    region["endColumn"] = 1;
  } else if (replacement.end_line == plan.lines() && !plan.last_line_ended()) {
    region["endLine"] = replacement.end_line;
  } else {
    region["endLine"] = replacement.end_line + 1;
    region["endColumn"] = 1;
  }
  return {{"deletedRegion", std::move(region)}, {"insertedContent", {{"text", replacement.text}}}};
}

Json SarifResult(const std::string& file, const Finding& finding, const FixPlan* plan = nullptr) {
  Json location = {{"artifactLocation", {{"uri", UriOf(file)}}}};
  if (finding.line > 0) {
    Json region = {{"startLine", finding.line}};
    if (finding.column > 0) region["startColumn"] = finding.column;
    if (finding.column > 0 && finding.end_column > 0) region["endColumn"] = finding.end_column;
    location["region"] = std::move(region);
  } else if (finding.offset >= 0) {
    location["region"] = {{"byteOffset", finding.offset}};
  }
  Json result = {{"ruleId", RuleOf(finding.check).name},
                 {"ruleIndex", IndexOf(finding.check)},
                 {"level", SeverityName(finding.severity)},
                 {"message", {{"text", finding.message}}},
                 {"locations", Json::array({{{"physicalLocation", std::move(location)}}})}};
  if (plan != nullptr) {
    Json fixes = Json::array();
    for (const LineReplacement& replacement : plan->For(finding.check, finding.line)) {
      Json change = {{"artifactLocation", {{"uri", UriOf(file)}}},
                     {"replacements", Json::array({SarifReplacement(*plan, replacement)})}};
      fixes.push_back({{"description", {{"text", "what evkmap fix changes"}}},
                       {"artifactChanges", Json::array({std::move(change)})}});
    }
    if (!fixes.empty()) result["fixes"] = std::move(fixes);
  }
  Json properties = Json::object();
  if (finding.x >= 0) properties["hex"] = {{"x", finding.x}, {"y", finding.y}};
  if (finding.folded > 0) properties["folded"] = finding.folded;
  if (finding.cause_line > 0) {
    properties["followsFrom"] = {{"line", finding.cause_line}, {"column", finding.cause_column}};
  }
  if (!properties.empty()) result["properties"] = std::move(properties);
  return result;
}

Json Notification(std::string text, std::optional<Check> check = std::nullopt) {
  Json notification = {{"level", "note"}, {"message", {{"text", std::move(text)}}}};
  if (check) {
    notification["descriptor"] = {{"id", RuleOf(*check).name}, {"index", IndexOf(*check)}};
  }
  return notification;
}

}  // namespace

ExitStatus StatusOf(const CheckResult& result) {
  if (FileUnreadable(result)) return ExitStatus::kUnreadable;
  switch (result.worst) {
    case Severity::kError:
      return ExitStatus::kErrors;
    case Severity::kWarning:
      return ExitStatus::kWarnings;
    case Severity::kNote:
      break;
  }
  return ExitStatus::kClean;
}

ReportFormat ReportFormatNamed(std::string_view name) {
  for (std::size_t i = 0; i < kReportFormatNames.size(); ++i) {
    if (kReportFormatNames[i] == name) return static_cast<ReportFormat>(i);
  }
  return ReportFormat::kGcc;
}

std::string_view CheckDescription(Check check) {
  return kDescriptions[static_cast<std::size_t>(check)];
}

struct CheckReport::State {
  State(ReportFormat f, bool a, std::string* l) : format(f), all(a), lines(l) {}
  ReportFormat format;
  bool all;
  std::string* lines;  // where the gcc form's lines go, if not into `text`
  std::string text;    // gcc
  std::string& Text() { return lines != nullptr ? *lines : text; }
  void Streamed() {
    if (lines != nullptr) Flush(*lines);
  }
  Json files = Json::array();
  Json notes = Json::array();
  Json results = Json::array();  // sarif
  Json notifications = Json::array();
  Json not_shown = Json::array();
  Json not_checked = Json::array();
  Json summaries = Json::array();
  std::int64_t errors = 0;
  std::int64_t warnings = 0;
  std::int64_t note_count = 0;
  std::int64_t folded = 0;

  void Tally(const std::string& name, std::int64_t e, std::int64_t w, std::int64_t n,
             std::int64_t f) {
    errors += e;
    warnings += w;
    note_count += n;
    folded += f;
    if (format == ReportFormat::kSarif) {
      Json summary = {{"file", name}};
      summary.update(CountsOf(e, w, n, f));
      summaries.push_back(std::move(summary));
    }
  }
};

CheckReport::CheckReport(ReportFormat format, bool all, std::string* lines)
    : state_(std::make_unique<State>(format, all, lines)) {}

CheckReport::~CheckReport() = default;

void CheckReport::AddFile(const std::string& name, const std::string& read_as,
                          const CheckResult& result) {
  State& s = *state_;
  if (s.format == ReportFormat::kGcc) {
    AppendReport(s.Text(), name, result, s.all, s.lines != nullptr ? &Flush : nullptr);
    return;
  }
  s.Tally(name, result.errors, result.warnings, result.notes, result.folded);
  FixPlan plan;
  if (result.model.source == MapSource::kEvkMapFile) plan = PlanFixes(read_as);
  if (s.format == ReportFormat::kSarif) {
    for (const Finding& finding : result.findings) {
      if (finding.cause_line > 0 && !s.all) continue;
      s.results.push_back(SarifResult(name, finding, &plan));
    }
    for (const Omitted& omitted : result.omitted) {
      s.not_shown.push_back(
          {{"file", name}, {"check", RuleOf(omitted.check).name}, {"count", omitted.count}});
      s.notifications.push_back(Notification(FormatOmitted(name, omitted), omitted.check));
    }
    for (const std::string& skipped : result.skipped) {
      s.not_checked.push_back({{"file", name}, {"reason", skipped}});
      s.notifications.push_back(Notification(name + ": not checked: " + skipped));
    }
    return;
  }
  Json findings = Json::array();
  for (const Finding& finding : result.findings) {
    if (finding.cause_line > 0 && !s.all) continue;
    findings.push_back(FindingJson(name, finding, &plan));
  }
  Json fixes = Json::array();
  for (const LineReplacement& replacement : plan.replacements()) {
    fixes.push_back(ReplacementJson(replacement));
  }
  Json not_shown = Json::array();
  for (const Omitted& omitted : result.omitted) {
    not_shown.push_back({{"check", RuleOf(omitted.check).name},
                         {"severity", SeverityName(omitted.severity)},
                         {"count", omitted.count}});
  }
  Json summary = CountsOf(result.errors, result.warnings, result.notes, result.folded);
  summary["notShown"] = std::move(not_shown);
  summary["notChecked"] = result.skipped;
  s.files.push_back({{"file", name},
                     {"findings", std::move(findings)},
                     {"fixes", std::move(fixes)},
                     {"summary", std::move(summary)}});
}

void CheckReport::AddFinding(const std::string& name, const Finding& finding) {
  State& s = *state_;
  if (s.format == ReportFormat::kGcc) {
    AppendFinding(s.Text(), name, finding);
    s.Text() += '\n';
    s.Streamed();
    return;
  }
  std::int64_t errors = 0;
  std::int64_t warnings = 0;
  std::int64_t notes = 0;
  Count(finding, errors, warnings, notes);
  s.Tally(name, errors, warnings, notes, 0);
  if (s.format == ReportFormat::kSarif) {
    s.results.push_back(SarifResult(name, finding));
    return;
  }
  Json summary = CountsOf(errors, warnings, notes, 0);
  summary["notShown"] = Json::array();
  summary["notChecked"] = Json::array();
  s.files.push_back({{"file", name},
                     {"findings", Json::array({FindingJson(name, finding)})},
                     {"fixes", Json::array()},
                     {"summary", std::move(summary)}});
}

void CheckReport::AddNote(const std::string& name, const std::string& message) {
  State& s = *state_;
  switch (s.format) {
    case ReportFormat::kGcc:
      s.Text() += name + ": " + message + "\n";
      s.Streamed();
      break;
    case ReportFormat::kJson:
      s.notes.push_back({{"file", name}, {"message", message}});
      break;
    case ReportFormat::kSarif:
      s.notifications.push_back(Notification(name + ": " + message));
      break;
  }
}

void CheckReport::AppendTo(std::string& out) const {
  const State& s = *state_;
  Json document;
  switch (s.format) {
    case ReportFormat::kGcc:
      out += s.text;  // empty when the lines went out as they came
      return;
    case ReportFormat::kJson:
      document = {{"tool", {{"name", "evkmap"}, {"version", kVersion}}},
                  {"files", s.files},
                  {"notes", s.notes},
                  {"summary", CountsOf(s.errors, s.warnings, s.note_count, s.folded)}};
      break;
    case ReportFormat::kSarif: {
      Json rules = Json::array();
      for (const Rule& rule : kRules) {
        rules.push_back({{"id", rule.name},
                         {"shortDescription", {{"text", CheckDescription(rule.check)}}},
                         {"defaultConfiguration", {{"level", SeverityName(rule.severity)}}}});
      }
      Json invocation = {{"executionSuccessful", true}};
      if (!s.notifications.empty()) invocation["toolExecutionNotifications"] = s.notifications;
      Json run = {
          {"tool", {{"driver", {{"name", "evkmap"}, {"version", kVersion}, {"rules", rules}}}}},
          {"invocations", Json::array({invocation})},
          {"results", s.results},
          {"properties",
           {{"summary", s.summaries}, {"notShown", s.not_shown}, {"notChecked", s.not_checked}}}};
      document = {{"$schema", "https://json.schemastore.org/sarif-2.1.0.json"},
                  {"version", "2.1.0"},
                  {"runs", Json::array({std::move(run)})}};
      break;
    }
  }
  // Bytes of a message or name that are no UTF-8 (a name as the system
  // gave it) come out as U+FFFD.
  out += document.dump(2, ' ', false, Json::error_handler_t::replace);
  out += '\n';
}

}  // namespace evkmap
