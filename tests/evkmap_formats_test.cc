// evkmap check --format=json and --format=sarif, diff --format=json, end to
// end: the built program's standard output parsed as JSON and held against
// what the lines of the default format say.
#include <gtest/gtest.h>

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "evkmap/check/check.h"
#include "tests/e2e_case.h"
#include "tests/test_support.h"

namespace evk::testing {
namespace {

using nlohmann::json;

// 2 x 1 hexes: bmp 400 (bmp-range), a road toward the south-east that the
// neighbour does not answer (road-unmatched), and a last line ended by a
// line feed alone (line-end).
constexpr const char* kThreeFindings = "2\r\n1\r\n400 4 0 0 8 0 0 0\r\n1 4 0 0 0 0 0 0\n";

RunResult Evkmap(const TempDir& dir, const std::vector<std::string>& args) {
  RunOptions options;
  options.standard_error = StandardError::kCaptured;
  return RunProgram(EvkmapProgram(), args, dir.path(), options);
}

json Parsed(const RunResult& run) {
  EXPECT_TRUE(json::accept(run.out)) << run.out;
  return json::parse(run.out, nullptr, false);
}

// The line the default format prints for a finding of the JSON document.
std::string AsLine(const json& finding) {
  std::string line = finding.at("file").get<std::string>();
  if (finding.contains("line")) {
    line += ':';
    line += std::to_string(finding.at("line").get<int>());
    line += ':';
    line += std::to_string(finding.at("column").get<int>());
  }
  line += ": ";
  line += finding.at("severity").get<std::string>();
  line += ": ";
  line += finding.at("message").get<std::string>();
  line += " [";
  line += finding.at("check").get<std::string>();
  line += ']';
  return line;
}

TEST(EvkmapFormats, CheckJson) {
  TempDir dir;
  WriteFile(dir / "m.ekm", kThreeFindings);
  const RunResult text = Evkmap(dir, {"check", "m.ekm"});
  const RunResult run = Evkmap(dir, {"check", "--format=json", "m.ekm"});
  EXPECT_EQ(run.status, text.status);
  EXPECT_EQ(run.status, 1);
  const json document = Parsed(run);
  ASSERT_EQ(document.at("files").size(), 1U);
  const json& file = document["files"][0];
  EXPECT_EQ(file.at("file"), "m.ekm");

  const json& findings = file.at("findings");
  ASSERT_EQ(findings.size(), 3U);
  struct Expected {
    const char* check;
    const char* severity;
    int line;
    int column;
    int end_column;  // past the field "400", the RC field "8", the line feed
    int x;
    const char* fixes;
  };
  // What fix would do for each: the line feed alone of line 4 made CR LF.
  const char* const kLineFeedFixed =
      R"([{"startLine": 4, "endLine": 4, "replacement": "1 4 0 0 0 0 0 0\r\n"}])";
  const Expected expected[] = {{"bmp-range", "warning", 3, 1, 4, 0, "[]"},
                               {"road-unmatched", "warning", 3, 11, 12, 0, "[]"},
                               {"line-end", "note", 4, 16, 17, 1, kLineFeedFixed}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const json& finding = findings[i];
    EXPECT_EQ(finding.at("check"), expected[i].check);
    EXPECT_EQ(finding.at("severity"), expected[i].severity);
    EXPECT_EQ(finding.at("line"), expected[i].line);
    EXPECT_EQ(finding.at("column"), expected[i].column);
    EXPECT_EQ(finding.at("endColumn"), expected[i].end_column);
    EXPECT_EQ(finding.at("fixes"), json::parse(expected[i].fixes));
    EXPECT_EQ(finding.at("hex"), (json{{"x", expected[i].x}, {"y", 0}}));
    EXPECT_EQ(finding.at("folded"), 0);
    EXPECT_FALSE(finding.contains("offset"));
    // The same finding as the default format prints it.
    EXPECT_NE(text.out.find(Console(AsLine(finding) + "\n")), std::string::npos) << text.out;
  }

  // The file's list: what fix would do for all its findings.
  EXPECT_EQ(file.at("fixes"), json::parse(kLineFeedFixed));

  const json& summary = file.at("summary");
  EXPECT_EQ(summary.at("errors"), 0);
  EXPECT_EQ(summary.at("warnings"), 2);
  EXPECT_EQ(summary.at("notes"), 1);
  EXPECT_EQ(summary.at("folded"), 0);
  EXPECT_EQ(summary.at("notShown"), json::array());
  EXPECT_EQ(summary.at("notChecked"), json::array({"terrain-tile: no mapset.txt beside the map"}));
  EXPECT_EQ(document.at("summary"),
            (json{{"errors", 0}, {"warnings", 2}, {"notes", 1}, {"folded", 0}}));
}

TEST(EvkmapFormats, CheckSarif) {
  TempDir dir;
  WriteFile(dir / "m.ekm", kThreeFindings);
  // A map set file with tile 300 (tile-range, at a byte offset), and a name
  // that is no file (file-access, about the file as a whole).
  WriteFile(dir / "Map01.set", MapSetFile(2, 1, {300, 0}, {}));
  const RunResult run =
      Evkmap(dir, {"check", "--format", "sarif", "m.ekm", "Map01.set", "none.ekm"});
  EXPECT_EQ(run.status, 4);  // none.ekm cannot be read
  const json log = Parsed(run);
  EXPECT_EQ(log.at("version"), "2.1.0");
  EXPECT_TRUE(log.at("$schema").get<std::string>().find("sarif") != std::string::npos);
  ASSERT_EQ(log.at("runs").size(), 1U);
  const json& run0 = log["runs"][0];
  const json& driver = run0.at("tool").at("driver");
  EXPECT_EQ(driver.at("name"), "evkmap");
  EXPECT_TRUE(driver.at("version").is_string());
  EXPECT_FALSE(driver.contains("informationUri"));
  const json& rules = driver.at("rules");
  ASSERT_EQ(rules.size(), evkmap::kRules.size());
  for (std::size_t i = 0; i < rules.size(); ++i) {
    EXPECT_EQ(rules[i].at("id"), evkmap::kRules[i].name);
    EXPECT_EQ(rules[i].at("defaultConfiguration").at("level"),
              evkmap::SeverityName(evkmap::kRules[i].severity));
    EXPECT_FALSE(rules[i].at("shortDescription").at("text").get<std::string>().empty());
  }

  const json& results = run0.at("results");
  std::vector<std::string> ids;
  for (const json& result : results) {
    const auto index = result.at("ruleIndex").get<std::size_t>();
    ASSERT_LT(index, rules.size());
    EXPECT_EQ(result.at("ruleId"), rules[index].at("id"));
    EXPECT_EQ(result.at("level"), rules[index].at("defaultConfiguration").at("level"));
    EXPECT_FALSE(result.at("message").at("text").get<std::string>().empty());
    ASSERT_EQ(result.at("locations").size(), 1U);
    ids.push_back(result.at("ruleId").get<std::string>());
  }
  const std::vector<std::string> wanted = {"bmp-range", "road-unmatched", "line-end", "tile-range",
                                           "file-access"};
  ASSERT_EQ(ids, wanted);
  const auto location = [&](std::size_t i) {
    return results[i]["locations"][0].at("physicalLocation");
  };
  EXPECT_EQ(location(0), json::parse(R"({"artifactLocation": {"uri": "m.ekm"},
                            "region": {"startLine": 3, "startColumn": 1, "endColumn": 4}})"));
  EXPECT_EQ(location(2).at("region"),
            json::parse(R"({"startLine": 4, "startColumn": 16, "endColumn": 17})"));
  // Only the line end has a fix: line 4, its line feed included, becomes
  // the same line ended by CR LF.
  for (const std::size_t i : {0U, 1U, 3U, 4U}) EXPECT_FALSE(results[i].contains("fixes")) << i;
  EXPECT_EQ(results[2].at("fixes"), json::parse(R"([{
    "description": {"text": "what evkmap fix changes"},
    "artifactChanges": [{"artifactLocation": {"uri": "m.ekm"}, "replacements": [{
      "deletedRegion": {"startLine": 4, "startColumn": 1, "endLine": 5, "endColumn": 1},
      "insertedContent": {"text": "1 4 0 0 0 0 0 0\r\n"}}]}]}])"));
  EXPECT_EQ(results[1].at("properties").at("hex"), (json{{"x", 0}, {"y", 0}}));
  EXPECT_EQ(location(3).at("artifactLocation").at("uri"), "Map01.set");
  EXPECT_TRUE(location(3).at("region").at("byteOffset").is_number_integer());
  EXPECT_FALSE(location(3).at("region").contains("startLine"));
  EXPECT_EQ(location(4), json::parse(R"({"artifactLocation": {"uri": "none.ekm"}})"));
  // The checks that did not run: no result, said beside them.
  EXPECT_FALSE(run0.at("properties").at("notChecked").empty());
  EXPECT_FALSE(run0.at("invocations")[0].at("toolExecutionNotifications").empty());
}

// A cause's result says how many findings follow from it, as the JSON
// document's finding does.
TEST(EvkmapFormats, CheckSarifFolded) {
  TempDir dir;
  // The byte order mark makes W 0: the map-size error follows from it.
  WriteFile(dir / "m.ekm",
            "\xEF\xBB\xBF"
            "1\r\n1\r\n1 4 0 0 0 0 0 0\r\n");
  const json document = Parsed(Evkmap(dir, {"check", "--format=json", "m.ekm"}));
  const json log = Parsed(Evkmap(dir, {"check", "--format=sarif", "m.ekm"}));
  const json& findings = document.at("files")[0].at("findings");
  const json& results = log.at("runs")[0].at("results");
  ASSERT_EQ(findings.size(), 1U);
  ASSERT_EQ(results.size(), 1U);
  EXPECT_EQ(results[0].at("ruleId"), "byte-order-mark");
  EXPECT_EQ(findings[0].at("folded"), 1);
  EXPECT_EQ(results[0].at("properties").at("folded"), findings[0].at("folded"));
}

TEST(EvkmapFormats, CheckFolderJsonIsOneDocument) {
  // A has 25 hexes of bmp 400: 20 findings kept, 5 counted.
  std::string many = "25\r\n1\r\n";
  for (int i = 0; i < 25; ++i) many += "400 4 0 0 0 0 0 0\r\n";
  TempDir dir;
  Populate(
      dir,
      {{"maps", "<dir>"}, {"maps/A.ekm", many}, {"maps/B.ekm", "1\r\n1\r\n1 4 0 0 0 0 0 0\r\n"}});
  const RunResult run = Evkmap(dir, {"check", "--format=json", "maps"});
  EXPECT_EQ(run.status, 1);
  const json document = Parsed(run);
  const json& files = document.at("files");
  ASSERT_EQ(files.size(), 2U);
  EXPECT_EQ(files[0].at("file"), "maps/A.ekm");
  EXPECT_EQ(files[1].at("file"), "maps/B.ekm");
  EXPECT_EQ(files[0].at("findings").size(), evkmap::kFindingsPerCheck);
  EXPECT_EQ(files[0].at("summary").at("warnings"), 25);
  EXPECT_EQ(files[0].at("summary").at("notShown"),
            json::parse(R"([{"check": "bmp-range", "severity": "warning", "count": 5}])"));
  EXPECT_EQ(files[1].at("findings"), json::array());
  EXPECT_EQ(files[1].at("fixes"), json::array());
}

// The documents go out a file, and within a file a finding, at a time:
// each stays one valid document, with every finding of --all in the order
// of the lines, as the default form lists them.
TEST(EvkmapFormats, StreamedDocumentsHoldEveryFinding) {
  constexpr int kHexes = 60 * 50;  // far more findings than are held or sent at once
  std::string many = "60\r\n50\r\n";
  for (int i = 0; i < kHexes; ++i) many += "400 4 0 0 0 0 0 0\r\n";
  TempDir dir;
  Populate(dir, {{"maps", "<dir>"},
                 {"maps/A.ekm", many},
                 {"maps/B.ekm", "1\r\n1\r\n1 4 0 0 0 0 0 0\r\n"},
                 {"empty", "<dir>"}});
  const RunResult text = Evkmap(dir, {"check", "--all", "maps"});
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.out.size();) {
    const std::size_t end = text.out.find('\n', start);
    lines.push_back(text.out.substr(start, end - start));
    start = end + 1;
  }
  ASSERT_GT(lines.size(), static_cast<std::size_t>(kHexes));

  const RunResult run = Evkmap(dir, {"check", "--all", "--format=json", "maps", "empty"});
  EXPECT_EQ(run.status, 4);
  const json document = Parsed(run);
  const json& files = document.at("files");
  ASSERT_EQ(files.size(), 2U);
  const json& findings = files[0].at("findings");
  ASSERT_EQ(findings.size(), static_cast<std::size_t>(kHexes));
  for (std::size_t k = 0; k < findings.size(); ++k) {
    EXPECT_EQ(AsLine(findings[k]), lines[k]);
    EXPECT_EQ(findings[k].at("line"), static_cast<int>(k) + 3);
    EXPECT_EQ(findings[k].at("hex"), (json{{"x", k % 60}, {"y", k / 60}}));
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_EQ(files[0].at("summary").at("warnings"), kHexes);
  EXPECT_EQ(files[1].at("findings"), json::array());
  EXPECT_EQ(document.at("notes").size(), 0U);  // a folder without maps: standard error
  EXPECT_EQ(document.at("summary"),
            (json{{"errors", 0}, {"warnings", kHexes}, {"notes", 0}, {"folded", 0}}));

  const RunResult sarif = Evkmap(dir, {"check", "--all", "--format=sarif", "maps"});
  EXPECT_EQ(sarif.status, 1);
  const json log = Parsed(sarif);
  const json& results = log.at("runs").at(0).at("results");
  ASSERT_EQ(results.size(), static_cast<std::size_t>(kHexes));
  EXPECT_EQ(
      results[kHexes - 1].at("locations").at(0).at("physicalLocation").at("region").at("startLine"),
      kHexes + 2);
  EXPECT_EQ(log.at("runs").at(0).at("invocations").at(0).at("executionSuccessful"), true);
  const json& summaries = log.at("runs").at(0).at("properties").at("summary");
  ASSERT_EQ(summaries.size(), 2U);
  EXPECT_EQ(summaries[0].at("file"), "maps/A.ekm");
  EXPECT_EQ(summaries[0].at("warnings"), kHexes);
  EXPECT_EQ(summaries[1].at("file"), "maps/B.ekm");
}

TEST(EvkmapFormats, DiffJson) {
  TempDir dir;
  WriteFile(dir / "a.ekm", "2\r\n1\r\n1 4 0 0 0 0 0 0\r\n1 4 0 0 0 0 0 0\r\n");
  WriteFile(dir / "b.ekm",
            "2\r\n2\r\n1 4 0 0 0 0 0 0\r\n7 4 0 0 1 0 0 0\r\n1 4 0 0 0 0 0 0\r\n"
            "1 4 0 0 0 0 0 0\r\n");
  const RunResult run = Evkmap(dir, {"diff", "--format=json", "a.ekm", "b.ekm"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Parsed(run), json::parse(R"({
    "a": "a.ekm", "b": "b.ekm",
    "size": {"a": {"W": 2, "H": 1}, "b": {"W": 2, "H": 2}, "differs": true},
    "differences": [{"x": 1, "y": 0, "field": "tile", "a": 0, "b": 6},
                    {"x": 1, "y": 0, "field": "RC", "a": 0, "b": 1}],
    "notes": [], "hexesDiffer": 1, "summary": "1 hex differs"})"));
  const RunResult same = Evkmap(dir, {"diff", "--format=json", "a.ekm", "a.ekm"});
  EXPECT_EQ(same.status, 0);
  EXPECT_EQ(Parsed(same).at("summary"), "no differences");
}

// What makes a map unfit for comparing comes as check's findings, field by
// field, for two files as for folders.
TEST(EvkmapFormats, DiffJsonGivesErrorsAsFindings) {
  TempDir dir;
  WriteFile(dir / "a.ekm", "2\r\n1\r\n1 4 0 0 0 0 0 0\r\n1 4 0 0 0 0 0 0\r\n");
  WriteFile(dir / "short.ekm", "2\r\n1\r\n1 4 0 0 0 0 0 0\r\n");
  const RunResult files = Evkmap(dir, {"diff", "--format=json", "none.ekm", "short.ekm"});
  EXPECT_EQ(files.status, 2);
  const json document = Parsed(files);
  EXPECT_EQ(document.at("a"), "none.ekm");
  const json& errors = document.at("errors");
  ASSERT_EQ(errors.size(), 2u) << document.dump(2);
  EXPECT_EQ(errors[0].at("file"), "none.ekm");
  EXPECT_EQ(errors[0].at("severity"), "error");
  EXPECT_EQ(errors[0].at("check"), "file-access");
  EXPECT_FALSE(errors[0].contains("line"));
  EXPECT_EQ(errors[1].at("file"), "short.ekm");
  EXPECT_EQ(errors[1].at("check"), "hex-count");
  EXPECT_GT(errors[1].at("line").get<int>(), 0);
  // The gcc form's lines are those of the same findings.
  const RunResult lines = Evkmap(dir, {"diff", "none.ekm", "short.ekm"});
  EXPECT_EQ(lines.out, Console(AsLine(errors[0]) + "\n" + AsLine(errors[1]) + "\n"));
  // Folders that cannot be listed, alike.
  const json missing = Parsed(Evkmap(dir, {"diff", "--format=json", "nowhere", "."}));
  EXPECT_EQ(missing.at("errors"), json::parse(R"([{"file": "nowhere", "severity": "error",
    "check": "file-access", "message": "no such folder", "folded": 0, "fixes": []}])"));
}

TEST(EvkmapFormats, UnknownFormatIsBadUsage) {
  TempDir dir;
  WriteFile(dir / "m.ekm", kThreeFindings);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"check", "--format=bogus", "m.ekm"},
        std::vector<std::string>{"diff", "--format=sarif", "m.ekm", "m.ekm"}}) {
    const RunResult run = Evkmap(dir, args);
    EXPECT_EQ(run.status, 64) << args[1];
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("--format"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace evk::testing
