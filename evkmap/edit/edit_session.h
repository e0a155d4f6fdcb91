#ifndef EVKMAP_EDIT_EDIT_SESSION_H_
#define EVKMAP_EDIT_EDIT_SESSION_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "evkmap/check/check.h"
#include "evkmap/check/fix_text.h"
#include "evkmap/model/map_model.h"

// The edits of one EVK map file held in memory, as an editor makes them: the
// fields of hexes, tiles painted, roads both ways, the repairs of `fix`, each
// one step that can be undone. The text is the file's own: a line no edit
// touched stays byte for byte as it was, and a hex line that an edit touched
// is written as evkin writes it. After each step the findings are those that
// `check` finds in the text. Nothing here touches the disk.
namespace evkmap {

// The eight values of a hex line, in the order of the line (kHexFieldRanges).
using HexValues = std::array<std::int32_t, kHexFieldRanges.size()>;
// Values to set, by field: those given are set, the others left.
using FieldValues = std::array<std::optional<std::int64_t>, kHexFieldRanges.size()>;

// The field of this name as the file's column line has it ("bmp", "TT1",
// ..., "E3"), in any letter case.
[[nodiscard]] std::optional<HexField> FieldNamed(std::string_view name);

// The eight values of a hex line as it holds them: the five that evkout
// reads, then PL E2 E3 after RC; 0 where the line holds none.
[[nodiscard]] HexValues HexLineValues(std::string_view line);

// The hexes from one corner to the other, both included, in either order.
struct HexRectangle {
  HexPosition from;
  HexPosition to;
};

struct EditOutcome {
  bool refused = false;  // nothing changed, for `message`
  bool changed = false;  // one step was made
  std::string message;
  // A paste, cut or move: the roads cut at the region's edge, and the hexes
  // of the region that fell off the map.
  std::int64_t cut = 0;
  std::int64_t clipped = 0;
};

// Hexes copied from a map, each with its eight values, placed in the hex
// grid's own coordinates from the hex at the region's top-left corner (the
// least x and the least y of its hexes): pasted anywhere, every hex keeps
// its neighbours, whatever the parity of the columns it lands on.
struct HexRegion {
  struct Cell {
    // From the corner: columns east, and hexes south along a column as
    // if no column sat lower than another.
    int dq = 0;
    int dr = 0;
    HexValues values{};
  };
  std::vector<Cell> cells;
};

// Where the hexes of `region` land with its corner on `at`, in the order of
// its cells; they may lie off the map.
[[nodiscard]] std::vector<HexPosition> PlacesOf(const HexRegion& region, HexPosition at);

class EditSession {
 public:
  // `bytes`: the EVK map file as opened; `mapset`: the bytes of mapset.txt,
  // when at hand, for painting tiles with their terrain and for checking the
  // terrain of each hex against its tile.
  explicit EditSession(std::string bytes, std::optional<std::string> mapset = std::nullopt);

  [[nodiscard]] const std::string& opened() const { return opened_; }
  // The text as it now stands: what saving writes.
  [[nodiscard]] const std::string& text() const { return text_; }
  // What `check` finds in text(), and the map as read from it.
  [[nodiscard]] const CheckResult& checked() const { return checked_; }
  // Empty while the hexes' positions are known; otherwise why no hex can be
  // edited (a line shift, say), until a fix has put it right.
  [[nodiscard]] const std::string& not_editable() const { return not_editable_; }
  // The values of hex (x, y) as its line holds them; none when the hex
  // cannot be edited.
  [[nodiscard]] std::optional<HexValues> Hex(HexPosition hex) const;
  // The terrain of each tile from mapset.txt; none without it.
  [[nodiscard]] const std::optional<TileTerrain>& terrain() const { return terrain_; }

  // Sets the fields given on every hex of `area`. A value outside its
  // field's range is refused, with the range.
  EditOutcome Set(const HexRectangle& area, const FieldValues& values);
  // Paints tile `bmp` on `hexes`, one stroke: bmp and, with mapset.txt, the
  // terrain fields from the tile's entry, as evkin writes them.
  EditOutcome Paint(std::span<const HexPosition> hexes, std::int64_t bmp);
  EditOutcome Fill(const HexRectangle& area, std::int64_t bmp);
  // Sets the fields given on each of `hexes`, one step.
  EditOutcome Set(std::span<const HexPosition> hexes, const FieldValues& values);
  // Paints tile `bmp` on the hexes joined to `start` through hexes of the
  // same tile as it, one step.
  EditOutcome FloodFill(HexPosition start, std::int64_t bmp);
  // Every hex of the map with the tile (`by_terrain` false) or the tile
  // map value of `start`; none off the map.
  [[nodiscard]] std::vector<HexPosition> Like(HexPosition start, bool by_terrain) const;

  // The region of `hexes` with their values; empty when a hex cannot be
  // read (the message says why).
  [[nodiscard]] HexRegion Copy(std::span<const HexPosition> hexes, std::string& why) const;
  // Writes `region` with its corner on `at`, one step: every value as
  // copied, but a road that crosses the region's edge is taken away on
  // both sides, so that no one-way road is made; hexes that would leave
  // the map are not written (both counted in the outcome).
  EditOutcome Paste(const HexRegion& region, HexPosition at);
  // Gives `hexes` each field's lowest value (tile 1, 0 for the others) in
  // lines as evkin writes them, one step; roads
  // into them from outside are taken away on both sides.
  EditOutcome Clear(std::span<const HexPosition> hexes);
  // `hexes` cleared and pasted with their corner on `at`: one step.
  EditOutcome Move(std::span<const HexPosition> hexes, HexPosition at);
  // Hex (x, y) given the values its line had as opened, one step.
  EditOutcome Revert(HexPosition hex);
  // Adds (`on`) or removes the road between two neighbouring hexes: the
  // bit on each side.
  EditOutcome Road(HexPosition from, HexPosition to, bool on);

  // The repairs of `fix` that can be made one at a time now (FixesOneByOne).
  [[nodiscard]] const std::vector<Fixed>& Fixes() const;
  // Makes repair `index` of Fixes().
  EditOutcome Fix(std::size_t index);
  // Makes all the certain repairs, as `evkmap fix` does; the message says
  // how many errors are left that fix could not mend.
  EditOutcome FixAll();

  // The text's lines, counted from 1 as check counts them, each with its
  // line feed when it has one.
  [[nodiscard]] std::size_t line_count() const { return lines_.size(); }
  // Lines `from` to `from + count - 1` (those there are), joined.
  [[nodiscard]] std::string Lines(std::size_t from, std::size_t count) const;
  // Replaces lines `from` to `from + count - 1` with `text`, one step: its
  // lines, each parted from the next by a line feed; the last ends in one
  // too, unless the lines replaced ended the file without one. An empty
  // text takes them out; count 0 puts `text` in before line `from` (a line
  // past the last adds it at the end). Always allowed, whatever the map's
  // faults: any bytes, as they are.
  EditOutcome SetLines(std::size_t from, std::size_t count, std::string_view text);

  // What can be done where a line shift that the comments do not pin may
  // start (ShiftPlaces of the finding on `line`), best first: take a line
  // out, or put in a copy of the hex line before the place or a blank hex
  // line to paint.
  struct PlaceChoice {
    std::int64_t line = 0;  // the line taken out, or the one a line goes in before
    std::string what;
    std::string evidence;
  };
  [[nodiscard]] std::vector<PlaceChoice> Places(std::int64_t line) const;
  // Makes choice `k` of Places(line), one step.
  EditOutcome Choose(std::int64_t line, std::size_t k);

  // Each step undone and redone; false when there is none.
  // A step is one gesture: a road drawn across many hexes, say.
  bool Undo();
  bool Redo();
  [[nodiscard]] std::size_t steps_to_undo() const;
  [[nodiscard]] std::size_t steps_to_redo() const;
  // The edits made from BeginGesture() to EndGesture() are one step, undone
  // and redone together. Gestures may nest; the outermost one counts. An
  // undo or a redo ends every gesture open.
  void BeginGesture();
  void EndGesture();

 private:
  struct LineChange {
    std::size_t line = 0;  // counted from 0
    std::string before;
    std::string after;
  };
  // One step: some lines changed, or the whole text (a repair may add or
  // remove lines).
  struct Step {
    std::vector<LineChange> changes;
    // Lines `at` on: `removed` made `inserted` (a text edit).
    bool splice = false;
    std::size_t at = 0;
    std::vector<std::string> removed;
    std::vector<std::string> inserted;
    bool whole = false;
    std::vector<std::string> lines_before;
    std::vector<std::string> lines_after;
    // Undone and redone with the step before it: one gesture.
    bool with_previous = false;
  };

  // The hexes of `area`, or why there are none.
  [[nodiscard]] std::string HexesOf(const HexRectangle& area,
                                    std::vector<HexPosition>& hexes) const;
  [[nodiscard]] std::string OnTheMap(HexPosition hex) const;
  // Adds to `step` the change of the line of `hex` with `values` set on
  // it, unless `step` has it already; or says why it cannot be made.
  // `lines` keeps the lines written for the values met so far in the step.
  using WrittenLines = std::map<HexValues, std::string>;
  [[nodiscard]] std::string Change(HexPosition hex, const FieldValues& values, Step& step,
                                   WrittenLines& lines) const;
  // Rewrites the lines of `hexes` with `values` set on each as one step.
  EditOutcome Rewrite(std::span<const HexPosition> hexes, const FieldValues& values);
  EditOutcome Replace(const FixedText& fixed);
  // Makes `step`, when it changes anything, and checks the text again.
  EditOutcome Make(Step step);
  void Recheck();
  // One step of done_ undone, or of undone_ redone, the text not checked.
  void UndoOne();
  void RedoOne();
  // Writes `cells` (positions on the map, none twice) as one step: the
  // roads between them and the hexes around them taken away on both sides.
  EditOutcome Place(const std::vector<std::pair<HexPosition, HexValues>>& cells,
                    std::int64_t clipped);

  std::string opened_;
  std::optional<TileTerrain> terrain_;
  std::vector<std::string> lines_;  // each with its line feed, when it has one
  std::string text_;
  CheckResult checked_;
  std::string not_editable_;
  mutable std::optional<std::vector<Fixed>> fixes_;
  std::vector<Step> done_;
  std::vector<Step> undone_;
  int gesture_depth_ = 0;
  bool gesture_made_ = false;  // a step was made in the gesture open
  // The hex lines as opened: their lines and each hex's line number.
  std::vector<std::string> opened_lines_;
  std::vector<int> opened_hex_lines_;
};

}  // namespace evkmap

#endif  // EVKMAP_EDIT_EDIT_SESSION_H_
