#ifndef EVKMAP_COMMON_CHECK_REPORT_H_
#define EVKMAP_COMMON_CHECK_REPORT_H_

#include <array>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "evkmap/check/check.h"
#include "evkmap/common/exit_status.h"
#include "evkmap/model/map_model.h"

// What `evkmap check` prints, in the form --format asks for:
//
//   gcc    the lines of AppendReport, as each file is checked
//   json   one JSON document: each file with its findings (each with the
//          replacements of lines that `evkmap fix` would make for it), all
//          those replacements, and its summary
//   sarif  one SARIF 2.1.0 log with one run, each finding a result
//
// Every form goes out as each file is checked: the machine forms a file, and
// a finding, at a time, each still one document once the run ends.
namespace evkmap {

enum class ReportFormat { kGcc, kJson, kSarif };

// The values of --format, in the order of ReportFormat.
inline constexpr std::array<std::string_view, 3> kReportFormatNames = {"gcc", "json", "sarif"};

[[nodiscard]] ReportFormat ReportFormatNamed(std::string_view name);

// The exit status of check (and render) for one file's findings: kUnreadable
// when the file could not be read at all, else that of the worst finding.
[[nodiscard]] ExitStatus StatusOf(const CheckResult& result);

// The short description of each check, one for one with kRules, as the
// SARIF rules give them.
[[nodiscard]] std::string_view CheckDescription(Check check);

// A finding as check's JSON form gives it: {"file": ..., "line": ...,
// "severity": ..., "check": ..., "message": ..., "fixes": []}, without the
// repairs of fix.
[[nodiscard]] nlohmann::ordered_json FindingJson(const std::string& file, const Finding& finding);

class CheckReport {
 public:
  // `all`: the findings that follow from a cause are shown too. With
  // `lines`, the lines of the gcc form go there as each file is added, and
  // out to the run's stream (Flush); the machine forms wait for AppendTo.
  // `quiet`: the gcc form gives only the summary lines.
  CheckReport(ReportFormat format, bool all, std::string* lines = nullptr, bool quiet = false);
  ~CheckReport();
  CheckReport(const CheckReport&) = delete;
  CheckReport& operator=(const CheckReport&) = delete;

  // A map checked: `name` as it is reported, `read_as` the name it was read
  // by (the JSON form plans the repairs of `evkmap fix` on it).
  void AddFile(const std::string& name, const std::string& read_as, const CheckResult& result);
  // A finding about a file that is no map checked: a leftover of a run of
  // evkin or evkout in a folder, a folder that cannot be listed.
  void AddFinding(const std::string& name, const Finding& finding);
  // A line about a folder that is no finding, such as that it has no maps:
  // "NAME: message".
  void AddNote(const std::string& name, const std::string& message);

  // The gcc form's line of the totals of every file added, after the
  // summary line of each: "12 files checked: 2 errors, 5 warnings" (as
  // FormatSummary words it); none when no map was added. The machine forms
  // have their totals anyway.
  void AddTotal();

  // Ends the report: appends to `out` what is still to print, the lines so
  // far or the rest of the document; with `lines`, the rest goes there, and
  // out to the run's stream as it comes.
  void AppendTo(std::string& out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace evkmap

#endif  // EVKMAP_COMMON_CHECK_REPORT_H_
