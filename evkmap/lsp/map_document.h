#ifndef EVKMAP_LSP_MAP_DOCUMENT_H_
#define EVKMAP_LSP_MAP_DOCUMENT_H_

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "evkmap/check/check.h"
#include "evkmap/common/fix_plan.h"
#include "evkmap/lsp/text_document.h"

// One EVK map file open in an editor, as the server holds it: its text as
// the editor has it, what `check` finds in that text, and what the
// editor is told of it: the findings as diagnostics, the repairs of `fix`
// as code actions, a hex line's values on hover, the rows as symbols and
// the hex lines in evkin's layout as formatting. Nothing here reads a file
// or writes one; the messages are the protocol's JSON.
namespace evkmap::lsp {

using Json = nlohmann::ordered_json;

// The description of a check as the manual page gives it under CHECKS.
[[nodiscard]] std::string_view ManualDescription(Check check);

class MapDocument {
 public:
  MapDocument(std::string uri, std::int64_t version, std::string text);

  [[nodiscard]] const std::string& uri() const { return uri_; }
  [[nodiscard]] std::int64_t version() const { return version_; }
  void set_version(std::int64_t version) { version_ = version; }
  [[nodiscard]] const TextDocument& document() const { return document_; }
  // The text as the editor changed it; the findings are then out of date
  // until Check.
  TextDocument& Edit();
  // Whether the findings are those of the text as it stands, checked with
  // mapset.txt as it stood then.
  [[nodiscard]] bool checked() const { return checked_; }
  // What is found may have changed without a change of the text (a
  // mapset.txt changed): the findings are out of date.
  void Outdate() { checked_ = false; }

  // Checks the text as `check` checks an EVK map file, with the terrain of
  // mapset.txt when there is one; `not_checked` says why there is none.
  void Check(const std::optional<TileTerrain>& terrain, const std::string& not_checked);
  [[nodiscard]] const CheckResult& result() const { return result_; }

  // The findings as the protocol's diagnostics, in the order of the file.
  [[nodiscard]] Json Diagnostics(PositionEncoding encoding) const;
  // The code actions for the findings between offsets `from` and `to`:
  // each one's own repair of `fix` ("quickfix"), and all the certain
  // repairs at once ("source.fixAll"); only those of the kinds in `only`
  // when it names any. `versioned`: the edits name the version they are
  // for (documentChanges).
  [[nodiscard]] Json CodeActions(std::size_t from, std::size_t to,
                                 const std::vector<std::string>& only, PositionEncoding encoding,
                                 bool versioned) const;
  // What the line at `offset` is: for a hex line, the hex, its values, its
  // terrain, its tile's entry in mapset.txt and its roads; the findings on
  // the line, each with its check's description. Null for a line with
  // neither.
  [[nodiscard]] Json Hover(std::size_t offset, PositionEncoding encoding) const;
  // A symbol for each row of hexes.
  [[nodiscard]] Json Symbols(PositionEncoding encoding, bool hierarchical) const;
  // The edits that write each hex line in evkin's layout. A line is left
  // as it is when rewriting it could change what it holds: text that is no
  // number, a value that evkin's layout cannot write as it is, a number
  // beyond the eighth that is not 0, a control byte, a line longer than
  // evkout reads as one.
  [[nodiscard]] Json Formatting(PositionEncoding encoding) const;

 private:
  // The bytes of the file's line `line` (counted from 1, as the findings
  // count them: lines end at LF only): where it starts, and where its text
  // ends before its line end.
  [[nodiscard]] std::size_t FileLineStart(std::int64_t line) const;
  [[nodiscard]] std::size_t FileLineEnd(std::int64_t line) const;
  // The file's line (from 1) that holds byte `offset`.
  [[nodiscard]] std::int64_t FileLineAt(std::size_t offset) const;
  // The bytes a finding is about.
  struct Span {
    std::size_t from = 0;
    std::size_t to = 0;
  };
  [[nodiscard]] Span SpanOf(const Finding& finding) const;
  [[nodiscard]] Json RangeOf(std::size_t from, std::size_t to, PositionEncoding encoding) const;
  [[nodiscard]] Json DiagnosticOf(const Finding& finding, PositionEncoding encoding) const;
  [[nodiscard]] Json EditOf(const std::vector<LineReplacement>& replacements,
                            PositionEncoding encoding, bool versioned) const;
  [[nodiscard]] const FixPlan& Plan() const;
  [[nodiscard]] std::string HexText(std::size_t hex, std::int64_t line) const;

  std::string uri_;
  std::int64_t version_ = 0;
  TextDocument document_;
  bool checked_ = false;
  CheckResult result_;
  std::optional<TileTerrain> terrain_;
  std::string not_checked_;
  std::vector<std::size_t> file_line_starts_;  // of the text checked
  mutable std::optional<FixPlan> plan_;        // of the text checked, made when first asked
};

}  // namespace evkmap::lsp

#endif  // EVKMAP_LSP_MAP_DOCUMENT_H_
