#ifndef EVKMAP_LSP_TEXT_DOCUMENT_H_
#define EVKMAP_LSP_TEXT_DOCUMENT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The text of a document as an editor holds it, with the protocol's
// positions: a line and a character within it, lines ended by LF, CR LF or
// a CR alone, characters counted in UTF-8 bytes or UTF-16 code units as the
// client and server agreed.
namespace evkmap::lsp {

enum class PositionEncoding { kUtf8, kUtf16 };

struct Position {
  std::int64_t line = 0;
  std::int64_t character = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

class TextDocument {
 public:
  TextDocument() = default;
  explicit TextDocument(std::string text);

  [[nodiscard]] const std::string& text() const { return text_; }
  [[nodiscard]] std::int64_t lines() const { return static_cast<std::int64_t>(starts_.size()); }

  // The byte offset of `position`. One outside the text is taken as its
  // nearest place, as the protocol asks: a character beyond its line's end
  // as the line's end, a line beyond the last as the end of the text, a
  // place inside a character as that character's start; `outside` then
  // tells that the line (or a negative number) was outside the text.
  [[nodiscard]] std::size_t OffsetOf(Position position, PositionEncoding encoding,
                                     bool* outside = nullptr) const;
  // The position of byte `offset` (at most the text's size).
  [[nodiscard]] Position PositionOf(std::size_t offset, PositionEncoding encoding) const;

  // Where line `line` starts, and where its text ends before its line end.
  [[nodiscard]] std::size_t LineStart(std::int64_t line) const;
  [[nodiscard]] std::size_t LineEnd(std::int64_t line) const;

  // Replaces the bytes from `from` to `to` by `text`; the lines are found
  // again only around them.
  void Replace(std::size_t from, std::size_t to, std::string_view text);

 private:
  std::string text_;
  // Where each line starts: 0 first; after a text that ends in a line end,
  // its size last (the empty last line).
  std::vector<std::uint32_t> starts_ = {0};
};

// The largest document held: the byte offsets of its lines are 32 bits.
inline constexpr std::size_t kMaxDocumentBytes = std::size_t{1} << 30;

}  // namespace evkmap::lsp

#endif  // EVKMAP_LSP_TEXT_DOCUMENT_H_
