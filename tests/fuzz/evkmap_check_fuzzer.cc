// Checks arbitrary bytes as evkmap check does: the first byte chooses an EVK
// map file (even) or a map set file (odd), and whether the map is drawn too
// (its second bit), the rest is the file. Every
// finding must belong to a rule, with that rule's severity; no check keeps
// more than its limit; the worst severity must follow from the counts; and what the
// check reads of an EVK map file must be what evkout reads of it. Every map
// it reads can be drawn: the SVG and the page hold one hex element per hex
// read, and a map of up to four hexes gives a PNG (the encoder is slow
// under the sanitizers, and larger maps take the same paths).
//
// What the check says is held to finding_model.h: each line printed for a
// finding, an omitted count and the summary; with every finding kept
// (--all), the counts are those of the findings, each finding about the
// bytes of an EVK map file is one the model finds there, in its place and
// with its message, and the findings kept without --all are among them; and
// every finding is counted once, kept or not, with --all or without.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "evkmap/check/check.h"
#include "evkmap/picture/picture.h"
#include "formats/byte_stream.h"
#include "formats/data_line_reader.h"
#include "formats/decimal.h"
#include "formats/evk_map_grid.h"
#include "tests/evk_map_grids.h"
#include "tests/fuzz/finding_model.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

bool Reported(const evkmap::CheckResult& result, evkmap::Check check) {
  for (const evkmap::Finding& finding : result.findings) {
    if (finding.check == check) return true;
  }
  return false;
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

void Draw(const evkmap::CheckResult& result) {
  const evkmap::MapModel& model = result.model;
  const std::size_t drawn = evkmap::DrawnAreaOf(model).hexes;
  EVK_FUZZ_CHECK(drawn == model.hexes.size());
  const evkmap::PictureOptions options{"f<&>", 1};
  EVK_FUZZ_CHECK(Count(evkmap::SvgPicture(model, options), " data-x=\"") == drawn);
  std::vector<evkmap::PageFinding> findings;
  for (const evkmap::Finding& finding : result.findings) {
    findings.push_back(
        {finding.severity, evkmap::FormatFinding("f", finding), finding.x, finding.y});
  }
  EVK_FUZZ_CHECK(Count(evkmap::HtmlPage(model, options, findings, "f: summary"), " data-x=\"") ==
                 drawn);
  if (drawn > 0 && drawn <= 4) EVK_FUZZ_CHECK(!evkmap::PngPicture(model, 1).empty());
}

// The lines printed for the check's result, and its counts, against the
// model; with every finding kept, the findings about the bytes against the
// model's.
void CheckReport(evkmap::MapSource source, std::span<const std::uint8_t> bytes,
                 const evkmap::CheckResult& result) {
  for (const evkmap::Finding& finding : result.findings) {
    EVK_FUZZ_CHECK(evkmap::FormatFinding("f", finding) == evk_fuzz::ModelFindingLine("f", finding));
  }
  for (const evkmap::Omitted& omitted : result.omitted) {
    EVK_FUZZ_CHECK(evkmap::FormatOmitted("f", omitted) == evk_fuzz::ModelOmittedLine("f", omitted));
  }
  EVK_FUZZ_CHECK(evkmap::FormatSummary("f", result) == evk_fuzz::ModelSummaryLine("f", result));

  evkmap::CheckOptions all;
  all.all = true;
  const evkmap::CheckResult every = evkmap::CheckBytes(source, bytes, all);
  EVK_FUZZ_CHECK(every.omitted.empty());
  std::array<std::int64_t, 3> counts{};  // of those that follow from none, by severity
  std::int64_t following = 0;
  std::int64_t folded = 0;
  std::vector<evk_fuzz::ModelFinding> kept_all;
  std::vector<evk_fuzz::ModelFinding> about_bytes;
  for (const evkmap::Finding& finding : every.findings) {
    // Those that follow from a cause hold its place: its line, or its column
    // alone for a cause that is on no line.
    if (finding.cause_line > 0 || finding.cause_column > 0) {
      ++following;
    } else {
      ++counts[static_cast<std::size_t>(finding.severity)];
    }
    folded += finding.folded;
    kept_all.push_back(evk_fuzz::ModelOf(finding));
    if (evk_fuzz::IsByteCheck(finding.check)) about_bytes.push_back(evk_fuzz::ModelOf(finding));
  }
  EVK_FUZZ_CHECK(every.errors == counts[static_cast<std::size_t>(evkmap::Severity::kError)]);
  EVK_FUZZ_CHECK(every.warnings == counts[static_cast<std::size_t>(evkmap::Severity::kWarning)]);
  EVK_FUZZ_CHECK(every.notes == counts[static_cast<std::size_t>(evkmap::Severity::kNote)]);
  EVK_FUZZ_CHECK(every.folded == following && folded == following);
  // Each finding is counted once, whether it is kept, counted only, or
  // counted with its cause.
  EVK_FUZZ_CHECK(result.errors + result.warnings + result.notes + result.folded ==
                 static_cast<std::int64_t>(every.findings.size()));
  std::vector<evk_fuzz::ModelFinding> kept;
  for (const evkmap::Finding& finding : result.findings) kept.push_back(evk_fuzz::ModelOf(finding));
  std::sort(kept.begin(), kept.end());
  std::sort(kept_all.begin(), kept_all.end());
  EVK_FUZZ_CHECK(std::includes(kept_all.begin(), kept_all.end(), kept.begin(), kept.end()));
  if (source != evkmap::MapSource::kEvkMapFile) return;
  std::vector<evk_fuzz::ModelFinding> model = evk_fuzz::ModelByteFindings(bytes);
  std::sort(model.begin(), model.end());
  std::sort(about_bytes.begin(), about_bytes.end());
  EVK_FUZZ_CHECK(about_bytes == model);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);
  const evkmap::MapSource source =
      (data[0] & 1u) != 0 ? evkmap::MapSource::kMapSetFile : evkmap::MapSource::kEvkMapFile;
  const evkmap::CheckResult result = evkmap::CheckBytes(source, bytes);

  // Those that follow from a cause are kept up to the limit apart.
  std::array<std::size_t, evkmap::kRules.size()> kept{};
  std::array<std::size_t, evkmap::kRules.size()> following{};
  std::int64_t folded = 0;
  for (const evkmap::Finding& finding : result.findings) {
    folded += finding.folded;
    const auto index = static_cast<std::size_t>(finding.check);
    EVK_FUZZ_CHECK(index < evkmap::kRules.size());
    EVK_FUZZ_CHECK(evkmap::RuleOf(finding.check).severity == finding.severity);
    auto& count = finding.cause_line > 0 ? following : kept;
    EVK_FUZZ_CHECK(++count[index] <= evkmap::kFindingsPerCheck);
    EVK_FUZZ_CHECK(!evkmap::FormatFinding("f", finding).empty());
  }
  const evkmap::Severity worst = result.errors > 0     ? evkmap::Severity::kError
                                 : result.warnings > 0 ? evkmap::Severity::kWarning
                                                       : evkmap::Severity::kNote;
  // What follows from a cause counts toward the status too.
  EVK_FUZZ_CHECK(folded <= result.folded);  // those of causes counted only are not kept
  EVK_FUZZ_CHECK(result.folded > 0 ? result.worst >= worst : result.worst == worst);
  const evkmap::MapModel& model = result.model;
  // All W x H hexes, or those read when the file ends early.
  const std::size_t hexes = static_cast<std::size_t>(model.W) * static_cast<std::size_t>(model.H);
  EVK_FUZZ_CHECK(model.hexes.size() == hexes ||
                 (model.hexes.size() < hexes && Reported(result, evkmap::Check::kHexCount)));
  // Drawing is slow next to checking, so only inputs whose first byte has
  // its second bit set are drawn, and only small maps: large ones take the
  // same paths a hex at a time.
  if ((data[0] & 2u) != 0 && model.hexes.size() <= 100) Draw(result);
  CheckReport(source, bytes, result);
  if (source == evkmap::MapSource::kMapSetFile) return 0;

  evk::MemoryByteSource text(bytes);
  evk::DataLineReader reader(text);
  const auto grids = std::make_unique<evk::testing::MapGrids>();
  switch (evk::testing::ReadEvkMap(reader, *grids).status) {
    case evk::MapReadStatus::kBadSize:
      EVK_FUZZ_CHECK(Reported(result, evkmap::Check::kMapSize));
      break;
    case evk::MapReadStatus::kEndsEarly:
      EVK_FUZZ_CHECK(Reported(result, evkmap::Check::kHexCount));
      break;
    case evk::MapReadStatus::kRead:
      EVK_FUZZ_CHECK(!Reported(result, evkmap::Check::kMapSize));
      EVK_FUZZ_CHECK(!Reported(result, evkmap::Check::kHexCount));
      EVK_FUZZ_CHECK(model.W == grids->W && model.H == grids->H);
      for (int y = 0; y < model.H; ++y) {
        for (int x = 0; x < model.W; ++x) {
          const auto ux = static_cast<std::size_t>(x);
          const auto uy = static_cast<std::size_t>(y);
          EVK_FUZZ_CHECK(model.At(x, y).tile == grids->tile[ux][uy]);
          EVK_FUZZ_CHECK(model.At(x, y).RC == evk::LowByte(grids->RC[ux][uy]));
          EVK_FUZZ_CHECK(evk::LowWord(model.At(x, y).TT1) == grids->TT1[ux][uy]);
        }
      }
      break;
  }
  return 0;
}
