// The checks of where the hex lines fall: empty data lines, lines too long
// for evkout, and the line shifts that the ;Row and ;x= comments show, each
// with its cause (an empty line, the rest of a long line, a line repeated or
// missing, a size line that the rows disagree with) and its repair.
#include <algorithm>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "evkmap/check/evk_map_checks_internal.h"
#include "evkmap/check/findings.h"
#include "formats/evk_map_file.h"
#include "formats/evk_map_grid.h"
#include "formats/text_format.h"

namespace evkmap::evk_map_checks_internal {

using evk::Formatted;

namespace {

std::string HexName(std::int64_t index, int W) {
  return Formatted("(%" PRId64 ", %" PRId64 ")", index % W, index / W);
}

}  // namespace

// A data line after the size lines. Only a line as long as the one before
// is compared with it.
void Layout::Data(const Piece& piece) {
  ++count_;
  if (piece.column == 1 && piece.text != "\n") ++hex_like_;
  if (kept_lines_ >= kMaxLines) return;
  Kind kind = Kind::kPlain;
  const std::size_t size = piece.text.size();
  if (piece.column > 1) {
    kind = Kind::kRest;
  } else if (piece.text == "\n") {
    kind = Kind::kEmpty;
  } else if (size == previous_.size() && SameText(piece.text, previous_)) {
    kind = Kind::kSameAsBefore;
  }
  previous_ = piece.text;
  lines_[kept_lines_++] = {piece.line, kind};
}

// Room for the ;Row and ;x= comments of a W x H map.
void Layout::Reserve(int W, int H) {
  rows_.reserve(static_cast<std::size_t>(H));
  anchors_.reserve(
      static_cast<std::size_t>(H) *
      static_cast<std::size_t>((W + evk::kEvkColumnMarkEvery - 1) / evk::kEvkColumnMarkEvery));
}

// All data lines were kept, and the comments name the rows 0, 1, ... in
// order: the rest can be weighed.
bool Layout::Complete() const {
  if (kept_lines_ != count_ || rows_.empty() || anchors_.empty()) return false;
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    if (rows_[r].row != static_cast<std::int32_t>(r)) return false;
  }
  return true;
}

Layout::Misplaced Layout::RowsOutOfOrder() const {
  Misplaced misplaced;
  if (kept_lines_ != count_ || rows_.size() < 2) return misplaced;
  std::vector<bool> seen(rows_.size(), false);
  for (const RowMark& mark : rows_) {
    const auto row = static_cast<std::size_t>(mark.row);
    if (mark.row < 0 || row >= rows_.size() || seen[row]) return misplaced;
    seen[row] = true;
  }
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    if (rows_[r].row == static_cast<std::int32_t>(r)) continue;
    if (misplaced.count++ == 0) misplaced = {rows_[r].row, r, rows_[r].line, 1};
  }
  return misplaced;
}

// The number of hex lines of row r, as the comments divide them: its data
// lines but the empty ones and the rests of long lines, which no writer of
// the file makes. Those are the lines HexLike counts, so the count is the
// difference of its values where the row starts and where it ends.
std::size_t Layout::RowLines(std::size_t r) const {
  const std::size_t end = r + 1 < rows_.size() ? rows_[r + 1].hex_like : hex_like_;
  return end - rows_[r].hex_like;
}

// The rest of a line too long for the reader, read as a further line.
void EvkMapCheck::LongLineFinding(const Piece& piece) {
  Place at{piece.line, piece.column};
  // What evkout reads as a further line, without its line end.
  std::size_t rest = piece.text.size();
  while (rest > 0 && (piece.text[rest - 1] == '\n' || piece.text[rest - 1] == '\r')) --rest;
  if (rest > 0) at.end_column = at.column + static_cast<std::int64_t>(rest);
  findings_.Add(Check::kLongLine, at,
                "line is too long for evkout, which takes 254 characters of it: it reads "
                "what follows from here, line end included, as a further line");
}

void EvkMapCheck::EmptyLineFinding(const Place& at) {
  findings_.AddFormatted(Check::kEmptyLine, at,
                         "empty data line: evkout reads it as hex (%d, %d), with tile 131, "
                         "TT1 0 and RC 0, and every later hex line one hex on",
                         at.x, at.y);
}

ShiftPlaces EvkMapCheck::RankPlaces(std::size_t from, std::size_t to, std::int64_t delta, int W,
                                    std::int64_t hexes) const {
  ShiftPlaces ranked;
  const auto lines = layout_.lines();
  const auto read = static_cast<std::size_t>(index_);
  const auto columns = static_cast<std::size_t>(W);
  const auto total = static_cast<std::size_t>(hexes);
  if (W < 1 || to > lines.size() || from >= to + (delta < 0 ? 1 : 0)) return ranked;
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  // The RC of hex k with the line at `at` taken out (remove) or a hex put in
  // before it, whose roads are unknown (kNone).
  const auto rc_of = [&](std::size_t k, bool remove, std::size_t at) -> std::size_t {
    std::size_t source = k;
    if (remove) {
      source = k < at ? k : k + 1;
    } else if (k == at) {
      return kNone;
    } else if (k > at) {
      source = k - 1;
    }
    return source < read ? model_.hexes[source].RC : 0;
  };
  // Road halves that meet no road, on the rows about the stretch.
  const std::size_t first_row = from / columns > 0 ? from / columns - 1 : 0;
  const std::size_t last_row = std::min(to / columns + 1, (total - 1) / columns);
  const auto unmatched = [&](bool remove, std::size_t at) {
    std::int64_t count = 0;
    for (std::size_t k = first_row * columns; k < std::min(total, (last_row + 1) * columns); ++k) {
      const std::size_t rc = rc_of(k, remove, at);
      if (rc == kNone || rc == 0) continue;
      const HexPosition hex{static_cast<int>(k % columns), static_cast<int>(k / columns)};
      for (const Side side : kSides) {
        if ((rc & RoadBit(side)) == 0) continue;
        const HexPosition next = Neighbour(hex, side);
        if (next.x < 0 || next.y < 0 || next.x >= W) continue;
        const std::size_t n =
            static_cast<std::size_t>(next.y) * columns + static_cast<std::size_t>(next.x);
        if (n >= total) continue;
        const std::size_t other = rc_of(n, remove, at);
        if (other != kNone && (other & RoadBit(Opposite(side))) == 0) ++count;
      }
    }
    return count;
  };
  if (delta > 0) {
    for (std::size_t j = from; j < to; ++j) {
      // Of a run of like lines, taking out any one gives the same file: it
      // is one place, its first copy.
      const bool copy = j > 0 && lines[j].kind == Layout::Kind::kSameAsBefore;
      if (copy && j > from && lines[j - 1].kind == Layout::Kind::kSameAsBefore) continue;
      if (!copy && j + 1 < to && lines[j + 1].kind == Layout::Kind::kSameAsBefore) continue;
      ShiftPlace place;
      place.line = lines[j].line;
      place.remove = true;
      place.copy_of = copy && j > 0 ? lines[j - 1].line : 0;
      place.unmatched = unmatched(true, j);
      // A line whose terrain is not its tile's is no line evkin wrote.
      if (tiles_ != nullptr && j < read) {
        const MapHex& hex = model_.hexes[j];
        place.off_tile = hex.bmp < evk::kTileAttributeEntries && tiles_->set[hex.bmp] &&
                         static_cast<std::int32_t>(tiles_->table[hex.bmp].TT1) != hex.TT1;
      }
      ranked.places.push_back(place);
    }
  } else {
    // A copy of the line before goes in before line j: before the first
    // line of the stretch it is the same as after it, and between two like
    // lines the same as after the second.
    for (std::size_t j = from + 1; j <= to && j < lines.size(); ++j) {
      if (lines[j].kind == Layout::Kind::kSameAsBefore) continue;
      ShiftPlace place;
      place.line = lines[j].line;
      place.unmatched = unmatched(false, j);
      ranked.places.push_back(place);
    }
  }
  // Fewest roads left unmet first; then a line whose terrain is not its
  // tile's (evkin writes none such) before one whose is, a line that copies
  // the one before it before one that does not (look-alike lines copy each
  // other anyway), then the order of the file.
  const auto weight = [](const ShiftPlace& place) {
    return (place.off_tile ? 2 : 0) + (place.copy_of != 0 ? 1 : 0);
  };
  std::stable_sort(ranked.places.begin(), ranked.places.end(),
                   [&](const ShiftPlace& a, const ShiftPlace& b) {
                     if (a.unmatched != b.unmatched) return a.unmatched < b.unmatched;
                     return weight(a) > weight(b);
                   });
  for (ShiftPlace& place : ranked.places) {
    if (place.remove) {
      place.evidence = place.copy_of != 0 ? Formatted("a copy of line %" PRId64 "; ", place.copy_of)
                                          : std::string();
      if (place.off_tile) place.evidence += "its TT1 is not its tile's in mapset.txt; ";
      place.evidence += place.unmatched == 0
                            ? std::string("without it every road meets")
                            : Formatted("without it %" PRId64 " road %s no road", place.unmatched,
                                        place.unmatched == 1 ? "half meets" : "halves meet");
    } else {
      place.evidence =
          place.unmatched == 0
              ? std::string("with a hex line here every road meets")
              : Formatted("with a hex line here %" PRId64 " road %s no road", place.unmatched,
                          place.unmatched == 1 ? "half meets" : "halves meet");
    }
  }
  // Clearly best: fewer roads unmet than any other place, or as few and
  // the only copy among them.
  if (ranked.places.size() == 1) {
    ranked.clear = true;
  } else if (ranked.places.size() > 1) {
    const ShiftPlace& best = ranked.places[0];
    const ShiftPlace& next = ranked.places[1];
    ranked.clear =
        best.unmatched < next.unmatched || (best.remove && best.unmatched == next.unmatched &&
                                            best.unmatched == 0 && weight(best) > weight(next));
  }
  return ranked;
}

// Rows moved with their ;Row comments: evkout reads the rows in the order
// of the file, so each lands where the comments say it does not, and the
// roads between them meet no road.
void EvkMapCheck::RowOrder() {
  const Layout::Misplaced misplaced = layout_.RowsOutOfOrder();
  if (misplaced.count == 0) return;
  constexpr std::uint64_t kRoads = CheckBit(Check::kRoadUnmatched) | CheckBit(Check::kRoadOffMap);
  findings_.AddCause(
      Check::kRowOrder, {misplaced.line, 1},
      Formatted("the ;Row comments are out of order from here: ;Row %d stands where row %zu "
                "should, and %zu rows stand out of their place; evkout reads the rows in the order "
                "of the file, so the hex lines under ;Row %d become row %zu",
                misplaced.named, misplaced.at, misplaced.count, misplaced.named, misplaced.at),
      kRoads, 0);
}

// The size the comments show, the shifts they show, and the findings that
// follow from each.
[[gnu::noinline]] void EvkMapCheck::Weigh() {
  if (!layout_.Complete()) {
    RowOrder();
    return;
  }
  const std::size_t rows = layout_.Rows();
  // The width most rows hold.
  std::vector<std::size_t> counts;
  counts.reserve(rows);
  for (std::size_t r = 0; r < rows; ++r) counts.push_back(layout_.RowLines(r));
  std::vector<std::size_t> sorted = counts;
  std::sort(sorted.begin(), sorted.end());
  std::size_t best = 0;
  std::size_t best_count = 0;
  for (std::size_t i = 0; i < sorted.size();) {
    std::size_t j = i;
    while (j < sorted.size() && sorted[j] == sorted[i]) ++j;
    if (j - i > best_count) {
      best = sorted[i];
      best_count = j - i;
    }
    i = j;
  }
  std::int32_t highest_mark = 0;
  for (const Layout::Anchor& anchor : layout_.anchors()) {
    highest_mark = std::max(highest_mark, anchor.x);
  }
  // The width is shown when most rows hold it and no ";x=" comment names a
  // hex beyond it.
  if ((best_count * 2 <= rows && rows > 1) || static_cast<std::size_t>(highest_mark) >= best) {
    if (Bad(W_)) return;
  } else if (best >= 1 && best <= static_cast<std::size_t>(evk::kMaxSide) &&
             rows <= static_cast<std::size_t>(evk::kMaxSide)) {
    shown_W_ = static_cast<int>(best);
    shown_H_ = static_cast<int>(rows);
  }
  const int W = shown_W_ > 0 ? shown_W_ : W_;
  if (Bad(W)) return;
  // What evkout takes a data line for: the hex of its count.
  const int read_W = Bad(W_) ? W : W_;
  const auto hex_of = [&](std::size_t index, Place at) {
    at.x = static_cast<int>(index % static_cast<std::size_t>(read_W));
    at.y = static_cast<int>(index / static_cast<std::size_t>(read_W));
    return at;
  };
  const auto& lines = layout_.lines();
  const auto hex_name = [&](std::int64_t index) { return HexName(index, read_W); };

  struct Shift {
    Check check;
    Place place;
    std::string message;
    std::optional<LineRepair> repair;
    std::int64_t delta = 0;  // what it adds to how late evkout reads the later hex lines
    bool likely = false;     // not pinned, but its place is clear (fix --likely)
  };
  std::vector<Shift> shifts;
  std::vector<std::int64_t> row_change(rows, 0);  // lines the exact repairs add to a row
  const auto row_of = [&](std::size_t index) {
    std::size_t r = 0;
    while (r + 1 < rows && layout_.RowStart(r + 1) <= index) ++r;
    return r;
  };
  Layout::Anchor previous{0, 0, 0, 0};
  std::int64_t previous_shift = 0;
  bool exact_everywhere = true;
  // A file that ends early ends where the hex after the last of its lines
  // should stand.
  // Only the ";x=" comments that evkin could have written count: a multiple
  // of ten within the width.
  std::vector<Layout::Anchor> anchors;
  anchors.reserve(layout_.anchors().size() + 1);
  for (const Layout::Anchor& anchor : layout_.anchors()) {
    if (anchor.x >= 0 && anchor.x < W && anchor.x % evk::kEvkColumnMarkEvery == 0 &&
        anchor.row >= 0) {
      anchors.push_back(anchor);
    }
  }
  const std::int64_t hexes = std::int64_t{W} * (shown_H_ > 0 ? shown_H_ : H_);
  if (static_cast<std::int64_t>(lines.size()) < hexes && !anchors.empty()) {
    anchors.push_back({lines.size(), static_cast<std::int32_t>(hexes / W),
                       static_cast<std::int32_t>(hexes % W), last_line_ + 1});
  }
  for (const Layout::Anchor& anchor : anchors) {
    const std::int64_t named = std::int64_t{anchor.row} * W + anchor.x;
    const std::int64_t shift = static_cast<std::int64_t>(anchor.index) - named;
    const std::int64_t delta = shift - previous_shift;
    if (delta != 0) {
      const std::int64_t previous_named = std::int64_t{previous.row} * W + previous.x;
      const std::size_t from = previous.index;
      const std::size_t to = anchor.index;
      const auto have = static_cast<std::int64_t>(to - from);
      const std::int64_t expected = named - previous_named;
      const std::int64_t by = delta > 0 ? delta : -delta;
      const char* late = delta > 0 ? "late" : "early";
      const char* hexes_word = by == 1 ? "hex" : "hexes";
      std::vector<std::size_t> found;
      if (delta > 0) {
        for (std::size_t j = from; j < to; ++j) {
          if (lines[j].kind == Layout::Kind::kEmpty || lines[j].kind == Layout::Kind::kRest) {
            found.push_back(j);
          }
        }
        // One run of lines each a copy of the line before: taking out any
        // one of them gives the same file.
        std::vector<std::size_t> copies;
        for (std::size_t j = from; j < to; ++j) {
          if (lines[j].kind == Layout::Kind::kSameAsBefore) copies.push_back(j);
        }
        if (static_cast<std::int64_t>(found.size()) + 1 == delta && !copies.empty() &&
            copies.back() - copies.front() + 1 == copies.size()) {
          found.push_back(copies.front());
          std::sort(found.begin(), found.end());
        }
        if (static_cast<std::int64_t>(found.size()) != delta) found.clear();
      }
      if (!found.empty()) {
        for (const std::size_t j : found) {
          Shift cause{Check::kLineShift, hex_of(j, {lines[j].line, 1}), "", std::nullopt};
          const std::string hex = hex_name(static_cast<std::int64_t>(j));
          const std::int64_t line = lines[j].line;
          switch (lines[j].kind) {
            case Layout::Kind::kEmpty:
              cause.message = Formatted(
                  "the empty data line here is read as hex %s: evkout reads every later hex "
                  "line one hex late, as the ;Row and ;x= comments show",
                  hex.c_str());
              cause.repair = LineRepair{LineRepair::Kind::kRemove,
                                        Check::kLineShift,
                                        line,
                                        0,
                                        1,
                                        "",
                                        "removed the empty data line",
                                        ""};
              break;
            case Layout::Kind::kRest:
              cause.place.column = 0;
              cause.message =
                  Formatted("the rest of the long line %" PRId64
                            " is read as hex %s: evkout reads every "
                            "later hex line one hex late, as the ;Row and ;x= comments show",
                            line, hex.c_str());
              exact_everywhere = false;
              break;
            default:
              cause.message = Formatted(
                  "this hex line is a copy of line %" PRId64
                  " before it, one too many: evkout "
                  "reads it as hex %s and every later hex line one hex late, as the ;Row and "
                  ";x= comments show",
                  lines[j - 1].line, hex.c_str());
              cause.repair = LineRepair{LineRepair::Kind::kRemove,
                                        Check::kLineShift,
                                        line,
                                        0,
                                        1,
                                        "",
                                        "removed the hex line that repeats the one before it",
                                        ""};
              break;
          }
          if (lines[j].kind == Layout::Kind::kSameAsBefore) --row_change[row_of(j)];
          if (cause.place.column == 0) cause.place.column = 1;
          cause.delta = 1;
          shifts.push_back(std::move(cause));
        }
      } else if (delta < 0 && have == 0 && expected == by && from > 0 && previous.line > 0) {
        Place at{previous.line, 1, -1, previous.x, previous.row};
        Shift cause{Check::kLineShift, at,
                    Formatted("the hex %s of hex %s %s missing after line %" PRId64
                              ": the ;x=%d comment names %s, and evkout reads every later hex "
                              "line %" PRId64 " %s early",
                              by == 1 ? "line" : "lines", HexName(previous_named, W).c_str(),
                              by == 1 ? "is" : "and after it are", previous.line, previous.x,
                              by == 1 ? "it" : "them", by, hexes_word),
                    LineRepair{LineRepair::Kind::kInsertCopy, Check::kLineShift, previous.line + 1,
                               lines[from - 1].line, by, "",
                               by == 1 ? "put back the missing hex line as a copy of the hex "
                                         "line before it: its values are a guess"
                                       : "put back the missing hex lines as copies of the "
                                         "hex line before them: their values are a guess",
                               ""}};
        // No map has more hexes than the largest evkout reads: a count past
        // that comes of a size out of range, and its copies would only make
        // a huge file of guesses.
        if (by > std::int64_t{evk::kMaxSide} * evk::kMaxSide) cause.repair.reset();
        row_change[row_of(from == 0 ? 0 : from - 1)] += by;
        cause.delta = -by;
        shifts.push_back(std::move(cause));
      } else if (anchor.line > last_line_) {
        // A file that ends early, short of lines the comments do not place,
        // is the hex count's finding alone.
      } else {
        exact_everywhere = false;
        const std::int64_t first = from < to ? lines[from].line : previous.line;
        const std::int64_t last = from < to ? lines[to - 1].line : anchor.line;
        Place at{first, 1, -1, previous.x, previous.row};
        if (previous.line == 0) at = hex_of(from, at);
        const std::string where =
            first == last ? Formatted("next to line %" PRId64, first)
                          : Formatted("between lines %" PRId64 " and %" PRId64, first, last);
        bool likely = false;
        std::string message = Formatted(
            "%" PRId64 " hex %s %s %s: the comments name %" PRId64
            " %s there, the file has %" PRId64 "; evkout reads every later hex line %" PRId64
            " %s %s",
            by, by == 1 ? "line" : "lines", delta > 0 ? "too many" : "missing", where.c_str(),
            expected, expected == 1 ? "hex" : "hexes", have, by, hexes_word, late);
        // Where in the stretch it starts, by what the roads show.
        if (by == 1 && W == read_W) {
          ShiftPlaces ranked = RankPlaces(from, to, delta, W, hexes);
          ranked.line = at.line;
          if (ranked.clear && !ranked.places.empty()) {
            const ShiftPlace& place = ranked.places.front();
            if (place.remove) {
              message +=
                  place.copy_of != 0
                      ? Formatted("; line %" PRId64 " is likely a copy of line %" PRId64 ": %s",
                                  place.line, place.copy_of,
                                  place.evidence.substr(place.evidence.find("; ") + 2).c_str())
                      : Formatted("; line %" PRId64 " is likely the one too many: %s", place.line,
                                  place.evidence.c_str());
              findings_.likely_repairs.push_back(
                  {LineRepair::Kind::kRemove, Check::kLineShift, place.line, 0, 1, "",
                   Formatted("removed line %" PRId64 ", likely the hex line too many: %s",
                             place.line, place.evidence.c_str()),
                   ""});
            } else {
              message +=
                  Formatted("; the missing hex line is likely just before line %" PRId64 ": %s",
                            place.line, place.evidence.c_str());
              const std::size_t before_index = [&] {
                for (std::size_t k = 0; k < lines.size(); ++k) {
                  if (lines[k].line == place.line) return k;
                }
                return std::size_t{0};
              }();
              if (before_index > 0) {
                findings_.likely_repairs.push_back(
                    {LineRepair::Kind::kInsertCopy, Check::kLineShift, place.line,
                     lines[before_index - 1].line, 1, "",
                     "put back the hex line likely missing here as a copy of the hex line before "
                     "it: its values are a guess",
                     ""});
              }
            }
          }
          likely = ranked.clear && !ranked.places.empty();
          findings_.shift_places.push_back(std::move(ranked));
        }
        shifts.push_back({Check::kLineShift, at, std::move(message), std::nullopt, delta, likely});
      }
    }
    previous = anchor;
    previous_shift = shift;
  }

  // The shifts of one stretch, from where the hex lines fall out of step to
  // where they are back in step (or the end), a copy and a missing line that
  // make up for each other, are mended together or not at all: a copy taken
  // out while the line missing before it stays missing puts the hex lines
  // after it out of step, and the map a hex short.
  for (std::size_t first = 0; first < shifts.size();) {
    std::size_t last = first;
    std::int64_t sum = shifts[first].delta;
    while (sum != 0 && last + 1 < shifts.size()) sum += shifts[++last].delta;
    const Shift* unpinned = nullptr;
    bool all_likely = true;  // every shift not pinned has a clear place
    bool late = false;
    bool early = false;
    for (std::size_t k = first; k <= last; ++k) {
      if (!shifts[k].repair && unpinned == nullptr) unpinned = &shifts[k];
      if (!shifts[k].repair && !shifts[k].likely) all_likely = false;
      late = late || shifts[k].delta > 0;
      early = early || shifts[k].delta < 0;
    }
    // Only a stretch where one shift makes up for another: shifts the same
    // way are each mended alone.
    if (unpinned != nullptr && late && early) {
      for (std::size_t k = first; k <= last; ++k) {
        if (!shifts[k].repair) continue;
        // With the other places clear, fix --likely mends them all.
        if (all_likely) findings_.likely_repairs.push_back(*shifts[k].repair);
        shifts[k].repair->withheld = Formatted(
            "the shift that makes up for this one, at line %" PRId64
            ", has no certain place; fix mends the shifts of one stretch together or none of them",
            unpinned->place.line);
      }
    }
    first = last + 1;
  }

  constexpr std::uint64_t kRoads = CheckBit(Check::kRoadUnmatched) | CheckBit(Check::kRoadOffMap);
  constexpr std::uint64_t kEnd = CheckBit(Check::kHexCount) | CheckBit(Check::kLinesAfterEnd);
  // A size line that the rows disagree with: every row after the first is
  // read out of step, and the end of the hexes falls elsewhere.
  const auto size_cause = [&](const Place& place, const char* what, int says, int shown,
                              std::string why) {
    findings_.AddCause(
        Check::kSizeLine, place,
        Formatted("%s is %d, but the hex lines show %d: %s", what, says, shown, why.c_str()),
        kRoads | kEnd | CheckBit(Check::kEmptyLine), 0);
  };
  bool rows_agree = exact_everywhere;
  for (std::size_t r = 0; r < rows; ++r) {
    if (static_cast<std::int64_t>(counts[r]) + row_change[r] != shown_W_) rows_agree = false;
  }
  if (shown_W_ > 0 && !Bad(W_) && !Bad(H_)) {
    if (W_ != shown_W_) {
      size_cause(width_place_, "W", W_, shown_W_,
                 Formatted("%d rows of %d hexes under their ;Row comments; evkout reads %d hex "
                           "lines to a row, so every row after the first is out of step",
                           shown_H_, shown_W_, W_));
    }
    if (H_ != shown_H_) {
      size_cause(height_place_, "H", H_, shown_H_,
                 Formatted("%d rows, ;Row 0 to ;Row %d; evkout reads %d rows", shown_H_,
                           shown_H_ - 1, H_));
    }
  }
  // An out of range size is the map-size finding's; any other the
  // size-line finding's.
  const Check size_check = Bad(W_) || Bad(H_) ? Check::kMapSize : Check::kSizeLine;
  if (rows_agree && shown_W_ > 0 && !text_cut_) {
    if (W_ != shown_W_) {
      findings_.repairs.push_back({LineRepair::Kind::kReplace, size_check, width_place_.line, 0, 1,
                                   std::to_string(shown_W_),
                                   Formatted("set W to %d, as the hex lines show", shown_W_), ""});
    }
    if (H_ != shown_H_) {
      findings_.repairs.push_back({LineRepair::Kind::kReplace, size_check, height_place_.line, 0, 1,
                                   std::to_string(shown_H_),
                                   Formatted("set H to %d, as the hex lines show", shown_H_), ""});
    }
  }

  // Each shift explains what follows it up to the next one; the last, when
  // the hex lines stay out of step, the end of the hexes too.
  constexpr std::uint64_t kOwn = CheckBit(Check::kEmptyLine) | CheckBit(Check::kLongLine);
  for (std::size_t i = 0; i < shifts.size(); ++i) {
    Shift& shift = shifts[i];
    const std::int64_t until = i + 1 < shifts.size() ? shifts[i + 1].place.line : 0;
    findings_.AddCause(shift.check, shift.place, std::move(shift.message), kRoads | kOwn,
                       shift.place.line, until);
    // The end of the hexes, wherever it falls.
    if (i + 1 == shifts.size() && previous_shift != 0) findings_.ExtendLastCause(kEnd, 0);
    shifted_ = true;
    if (shift.repair) findings_.repairs.push_back(std::move(*shift.repair));
  }
}

}  // namespace evkmap::evk_map_checks_internal
