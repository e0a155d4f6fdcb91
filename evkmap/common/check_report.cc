#include "evkmap/common/check_report.h"

#include <cstdint>
#include <functional>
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
Json FindingJsonWith(const std::string& file, const Finding& finding, const FixPlan* plan) {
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

Json FindingJson(const std::string& file, const Finding& finding) {
  return FindingJsonWith(file, finding, nullptr);
}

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

namespace {

// Pieces of a document written one after another, laid out as dump(2)
// lays out the whole: each piece dumped on its own, its lines moved in to
// the depth where it stands.
void AppendDumped(std::string& out, const Json& json, std::size_t indent) {
  // Bytes of a message or name that are no UTF-8 (a name as the system
  // gave it) come out as U+FFFD.
  const std::string text = json.dump(2, ' ', false, Json::error_handler_t::replace);
  for (const char c : text) {
    out += c;
    if (c == '\n') out.append(indent, ' ');
  }
}
std::string Dumped(const Json& json) {
  std::string text;
  AppendDumped(text, json, 0);
  return text;
}

// An array whose elements come one at a time, at `indent` spaces.
class ArrayWriter {
 public:
  explicit ArrayWriter(std::size_t indent) : indent_(indent) {}
  void Open(std::string& out) const { out += '['; }
  // Before an element written by the caller: the comma, line feed and indent.
  void Next(std::string& out) {
    out += count_++ == 0 ? "\n" : ",\n";
    out.append(indent_ + 2, ' ');
  }
  void Add(std::string& out, const Json& element) {
    Next(out);
    AppendDumped(out, element, indent_ + 2);
  }
  // An element dumped at depth 0 (Dumped).
  void AddDumped(std::string& out, std::string_view element) {
    Next(out);
    for (const char c : element) {
      out += c;
      if (c == '\n') out.append(indent_ + 2, ' ');
    }
  }
  void Close(std::string& out) const {
    if (count_ > 0) {
      out += '\n';
      out.append(indent_, ' ');
    }
    out += ']';
  }

 private:
  std::size_t indent_;
  std::size_t count_ = 0;
};

// The line "  "key": " of an object's member at `indent` spaces, after a
// comma unless it is the first.
void Key(std::string& out, std::size_t indent, std::string_view key, bool first = false) {
  out += first ? "\n" : ",\n";
  out.append(indent, ' ');
  out += Dumped(Json(key));
  out += ": ";
}

// Whether `evkmap fix` may change anything for these findings: a repair of
// whole lines found, or a finding of the byte-order mark, a control byte or
// a line end, which fix mends from the bytes. Only then is it planned.
bool MayFix(const CheckResult& result) {
  if (!result.repairs.empty()) return true;
  const auto mended = [](Check check) {
    return check == Check::kByteOrderMark || check == Check::kControlByte ||
           check == Check::kLineEnd;
  };
  for (const Omitted& omitted : result.omitted) {
    if (mended(omitted.check)) return true;
  }
  bool found = false;
  ForEachFinding(result, [&](const Finding& finding) { found = found || mended(finding.check); });
  return found;
}

}  // namespace

// The gcc form's lines, or the machine forms' document, go to `Text()` as
// each file comes and out to the run's stream; the document's members that
// are known only at the end (the notes, the totals, SARIF's notifications
// and properties) are held, small, each one already dumped.
struct CheckReport::State {
  State(ReportFormat f, bool a, std::string* l, bool q)
      : format(f), all(a), quiet(q), lines(l), items(format == ReportFormat::kJson ? 2 : 6) {}
  ReportFormat format;
  bool all;
  bool quiet;
  std::string* lines;  // where the output goes, if not into `text`
  std::string text;
  std::string& Text() { return lines != nullptr ? *lines : text; }
  void Streamed() {
    if (lines != nullptr) Flush(*lines);
  }
  ArrayWriter items;                       // json: the files; sarif: the results
  std::vector<std::string> notes;          // json
  std::vector<std::string> notifications;  // sarif
  std::vector<std::string> not_shown;
  std::vector<std::string> not_checked;
  std::vector<std::string> summaries;
  std::int64_t errors = 0;
  std::int64_t warnings = 0;
  std::int64_t note_count = 0;
  std::int64_t folded = 0;
  std::int64_t file_count = 0;

  void Tally(const std::string& name, std::int64_t e, std::int64_t w, std::int64_t n,
             std::int64_t f) {
    errors += e;
    warnings += w;
    note_count += n;
    folded += f;
    if (format == ReportFormat::kSarif) {
      Json summary = {{"file", name}};
      summary.update(CountsOf(e, w, n, f));
      summaries.push_back(Dumped(summary));
    }
  }

  // The document up to its first file or result.
  void Open() {
    std::string& out = Text();
    if (format == ReportFormat::kJson) {
      out += "{";
      Key(out, 2, "tool", true);
      AppendDumped(out, {{"name", "evkmap"}, {"version", kVersion}}, 2);
      Key(out, 2, "files");
      items.Open(out);
      return;
    }
    Json rules = Json::array();
    for (const Rule& rule : kRules) {
      rules.push_back({{"id", rule.name},
                       {"shortDescription", {{"text", CheckDescription(rule.check)}}},
                       {"defaultConfiguration", {{"level", SeverityName(rule.severity)}}}});
    }
    out += "{";
    Key(out, 2, "$schema", true);
    out += "\"https://json.schemastore.org/sarif-2.1.0.json\"";
    Key(out, 2, "version");
    out += "\"2.1.0\"";
    Key(out, 2, "runs");
    out += "[\n    {";
    Key(out, 6, "tool", true);
    AppendDumped(out, {{"driver", {{"name", "evkmap"}, {"version", kVersion}, {"rules", rules}}}},
                 6);
    Key(out, 6, "results");
    items.Open(out);
  }

  // One file of the JSON form: its findings one at a time, then the
  // repairs of the whole file and its summary.
  void JsonFile(const std::string& name, const std::function<void(ArrayWriter&)>& findings,
                const Json& fixes, const Json& summary) {
    std::string& out = Text();
    items.Next(out);
    out += "{";
    Key(out, 6, "file", true);
    out += Dumped(Json(name));
    Key(out, 6, "findings");
    ArrayWriter array(6);
    array.Open(out);
    findings(array);
    array.Close(out);
    Key(out, 6, "fixes");
    AppendDumped(out, fixes, 6);
    Key(out, 6, "summary");
    AppendDumped(out, summary, 6);
    out += "\n    }";
  }
};

CheckReport::CheckReport(ReportFormat format, bool all, std::string* lines, bool quiet)
    : state_(std::make_unique<State>(format, all, lines, quiet)) {
  if (format != ReportFormat::kGcc) state_->Open();
}

CheckReport::~CheckReport() = default;

void CheckReport::AddFile(const std::string& name, const std::string& read_as,
                          const CheckResult& result) {
  State& s = *state_;
  s.Tally(name, result.errors, result.warnings, result.notes, result.folded);
  ++s.file_count;
  if (s.format == ReportFormat::kGcc) {
    if (s.quiet) {
      s.Text() += FormatSummary(name, result);
      s.Text() += '\n';
      s.Streamed();
    } else {
      AppendReport(s.Text(), name, result, s.all, s.lines != nullptr ? &Flush : nullptr);
    }
    return;
  }
  FixPlan plan;
  if (result.model.source == MapSource::kEvkMapFile && MayFix(result)) plan = PlanFixes(read_as);
  // Findings go out as they come, each file's at most about this many
  // bytes at a time.
  constexpr std::size_t kFlushAt = 64 * 1024;
  if (s.format == ReportFormat::kSarif) {
    ForEachFinding(result, [&](const Finding& finding) {
      if (finding.cause_line > 0 && !s.all) return;
      s.items.Add(s.Text(), SarifResult(name, finding, &plan));
      if (s.Text().size() >= kFlushAt) s.Streamed();
    });
    for (const Omitted& omitted : result.omitted) {
      s.not_shown.push_back(Dumped(
          {{"file", name}, {"check", RuleOf(omitted.check).name}, {"count", omitted.count}}));
      s.notifications.push_back(Dumped(Notification(FormatOmitted(name, omitted), omitted.check)));
    }
    for (const std::string& skipped : result.skipped) {
      s.not_checked.push_back(Dumped({{"file", name}, {"reason", skipped}}));
      s.notifications.push_back(Dumped(Notification(name + ": not checked: " + skipped)));
    }
    s.Streamed();
    return;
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
  s.JsonFile(
      name,
      [&](ArrayWriter& findings) {
        ForEachFinding(result, [&](const Finding& finding) {
          if (finding.cause_line > 0 && !s.all) return;
          findings.Add(s.Text(), FindingJsonWith(name, finding, &plan));
          if (s.Text().size() >= kFlushAt) s.Streamed();
        });
      },
      fixes, summary);
  s.Streamed();
}

void CheckReport::AddFinding(const std::string& name, const Finding& finding) {
  State& s = *state_;
  std::int64_t errors = 0;
  std::int64_t warnings = 0;
  std::int64_t notes = 0;
  Count(finding, errors, warnings, notes);
  s.Tally(name, errors, warnings, notes, 0);
  if (s.format == ReportFormat::kGcc) {
    if (!s.quiet) {
      AppendFinding(s.Text(), name, finding);
      s.Text() += '\n';
      s.Streamed();
    }
    return;
  }
  if (s.format == ReportFormat::kSarif) {
    s.items.Add(s.Text(), SarifResult(name, finding));
    s.Streamed();
    return;
  }
  Json summary = CountsOf(errors, warnings, notes, 0);
  summary["notShown"] = Json::array();
  summary["notChecked"] = Json::array();
  s.JsonFile(
      name,
      [&](ArrayWriter& findings) {
        findings.Add(s.Text(), FindingJsonWith(name, finding, nullptr));
      },
      Json::array(), summary);
  s.Streamed();
}

void CheckReport::AddNote(const std::string& name, const std::string& message) {
  State& s = *state_;
  switch (s.format) {
    case ReportFormat::kGcc:
      s.Text() += name + ": " + message + "\n";
      s.Streamed();
      break;
    case ReportFormat::kJson:
      s.notes.push_back(Dumped({{"file", name}, {"message", message}}));
      break;
    case ReportFormat::kSarif:
      s.notifications.push_back(Dumped(Notification(name + ": " + message)));
      break;
  }
}

void CheckReport::AddTotal() {
  State& s = *state_;
  if (s.format != ReportFormat::kGcc || s.file_count == 0) return;
  CheckResult total;
  total.errors = s.errors;
  total.warnings = s.warnings;
  total.notes = s.note_count;
  total.folded = s.folded;
  s.Text() += FormatSummary(
      std::to_string(s.file_count) + (s.file_count == 1 ? " file checked" : " files checked"),
      total);
  s.Text() += '\n';
  s.Streamed();
}

void CheckReport::AppendTo(std::string& out) {
  State& s = *state_;
  if (s.format == ReportFormat::kGcc) {
    out += s.text;  // empty when the lines went out as they came
    return;
  }
  // The rest of the document goes where the rest went, the held members
  // out a piece at a time and let go as they go.
  std::string& text = s.Text();
  const auto held = [&](std::vector<std::string>& elements, std::size_t indent) {
    ArrayWriter array(indent);
    array.Open(text);
    for (std::string& element : elements) {
      array.AddDumped(text, element);
      element = std::string();
      if (text.size() >= 64 * 1024) s.Streamed();
    }
    array.Close(text);
    elements = {};
  };
  s.items.Close(text);
  if (s.format == ReportFormat::kJson) {
    Key(text, 2, "notes");
    held(s.notes, 2);
    Key(text, 2, "summary");
    AppendDumped(text, CountsOf(s.errors, s.warnings, s.note_count, s.folded), 2);
    text += "\n}\n";
  } else {
    Key(text, 6, "invocations");
    text += "[\n        {";
    Key(text, 10, "executionSuccessful", true);
    text += "true";
    if (!s.notifications.empty()) {
      Key(text, 10, "toolExecutionNotifications");
      held(s.notifications, 10);
    }
    text += "\n        }\n      ]";
    Key(text, 6, "properties");
    text += "{";
    Key(text, 8, "summary", true);
    held(s.summaries, 8);
    Key(text, 8, "notShown");
    held(s.not_shown, 8);
    Key(text, 8, "notChecked");
    held(s.not_checked, 8);
    text += "\n      }\n    }\n  ]\n}\n";
  }
  if (s.lines == nullptr) {
    out += s.text;
    s.text.clear();
  }
}

}  // namespace evkmap
