// The checks of an EVK map's size: W and H outside 1 to 80 or not there, the
// file ending before its hex lines do, and data lines after the last of
// them, with the W or H that the count of hex lines would make whole.
#include <algorithm>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <string>

#include "evkmap/check/evk_map_checks_internal.h"
#include "evkmap/check/findings.h"
#include "formats/decimal.h"
#include "formats/evk_map_file.h"
#include "formats/evk_map_grid.h"
#include "formats/text_format.h"

namespace evkmap::evk_map_checks_internal {

using evk::Formatted;

// At the end of the file: what the size lines and the hex lines read come
// to, then the looks of the other families that need the whole file.
// Apart from the loop over the lines, as are the looks it makes, so that
// the loop keeps its values in registers.
[[gnu::noinline]] void EvkMapCheck::Finish() {
  const Place end{last_line_ > 0 ? last_line_ : 1, 1};
  if (phase_ == Phase::kWidth || phase_ == Phase::kHeight) {
    findings_.Add(Check::kMapSize, end,
                  phase_ == Phase::kWidth
                      ? "the file ends before its width line: evkout takes W and H as 0 and "
                        "refuses the map"
                      : "the file ends before its height line: evkout takes H as 0 and refuses "
                        "the map");
    return;
  }
  Weigh();
  if (phase_ == Phase::kUnread) {
    std::string message =
        Formatted("map size %d x %d is outside 1 to 80: evkout refuses the map", W_, H_);
    if (shown_W_ > 0) {
      message += Formatted("; the hex lines and their ;Row and ;x= comments show %d x %d", shown_W_,
                           shown_H_);
    }
    if (Bad(W_)) findings_.Add(Check::kMapSize, width_place_, message);
    if (Bad(H_)) findings_.Add(Check::kMapSize, height_place_, message);
    return;
  }
  if (phase_ == Phase::kHexes) {
    Place at = end;
    at.x = static_cast<int>(index_ % W_);
    at.y = static_cast<int>(index_ / W_);
    findings_.AddFormatted(Check::kHexCount, at,
                           "the file ends after %" PRId64 " of the %" PRId64
                           " hex lines of a %d x %d map: "
                           "evkout refuses it%s",
                           index_, HexCount(), W_, H_, SizeHint().c_str());
    model_.notes.push_back(
        Formatted("the file ends after %" PRId64 " of %" PRId64 " hexes", index_, HexCount()));
    // The pictures draw the hexes read, and leave the rest of the map empty.
    model_.hexes.resize(static_cast<std::size_t>(index_));
    model_.hex_lines.resize(static_cast<std::size_t>(index_));
    return;
  }
  if (lines_after_ > 0) {
    findings_.AddFormatted(Check::kLinesAfterEnd, first_after_,
                           "%" PRId64
                           " data %s after the last hex line: evkout never reads %s; often a "
                           "sign of a wrong W or H%s",
                           lines_after_, lines_after_ == 1 ? "line" : "lines",
                           lines_after_ == 1 ? "it" : "them", SizeHint().c_str());
  }
  FinishTerrainRun();
  MapsetFit();
  CheckRoads();
}

// Without the comments that show the size, what the count of hex lines
// tells of it: the W or H that would make it whole.
std::string EvkMapCheck::SizeHint() const {
  if (layout_.Complete()) return {};
  const auto lines = static_cast<std::int64_t>(layout_.HexLike());
  if (lines == 0 || lines == HexCount()) return {};
  std::string hint;
  if (lines % H_ == 0 && !Bad(static_cast<std::int32_t>(std::min<std::int64_t>(lines / H_, 81)))) {
    hint += Formatted("W %" PRId64, lines / H_);
  }
  if (lines % W_ == 0 && !Bad(static_cast<std::int32_t>(std::min<std::int64_t>(lines / W_, 81)))) {
    hint += Formatted("%sH %" PRId64, hint.empty() ? "" : " or ", lines / W_);
  }
  if (hint.empty()) return {};
  return Formatted("; the file holds %" PRId64 " hex %s, which %s would make whole", lines,
                   lines == 1 ? "line" : "lines", hint.c_str());
}

std::int32_t EvkMapCheck::SizeLine(const Piece& piece, const char* what) {
  const std::int32_t value = evk::ParseEvkSizeLine(piece.text);
  std::size_t start = 0;
  while (start < piece.text.size() && evk::decimal_internal::IsWhiteSpace(piece.text[start])) {
    ++start;
  }
  if (evk::ParseDecimal(piece.text, start).found && !WholeNumber(piece.text, start)) {
    findings_.AddFormatted(Check::kNumberText,
                           FieldPlace({piece.line, piece.column}, piece.text, start),
                           "%s \"%s\" is only partly a number: evkout takes %d from it", what,
                           FieldText(piece.text, start).c_str(), value);
  }
  return value;
}

void EvkMapCheck::StartHexes() {
  if (Bad(W_) || Bad(H_)) {
    phase_ = Phase::kUnread;
    return;
  }
  model_.W = W_;
  model_.H = H_;
  model_.hexes.assign(static_cast<std::size_t>(HexCount()), MapHex{});
  model_.hex_lines.assign(static_cast<std::size_t>(HexCount()), 0);
  hex_count_ = HexCount();
  spots_.reset(new HexSpot[static_cast<std::size_t>(hex_count_)]);
  layout_.Reserve(W_, H_);
  phase_ = Phase::kHexes;
}

}  // namespace evkmap::evk_map_checks_internal
