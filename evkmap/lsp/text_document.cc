#include "evkmap/lsp/text_document.h"

#include <algorithm>
#include <utility>

namespace evkmap::lsp {
namespace {

// Appends the start of every line that begins after a line end within
// text[from, to): a CR LF is one line end, a CR alone another.
void FindStarts(std::string_view text, std::size_t from, std::size_t to,
                std::vector<std::uint32_t>& starts) {
  for (std::size_t i = text.find_first_of("\r\n", from); i < to;
       i = text.find_first_of("\r\n", i + 1)) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    starts.push_back(static_cast<std::uint32_t>(i + 1));
  }
}

// How many bytes the UTF-8 character that starts with `lead` has; a byte
// that starts none counts as one.
std::size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

bool Continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

TextDocument::TextDocument(std::string text) : text_(std::move(text)) {
  FindStarts(text_, 0, text_.size(), starts_);
}

std::size_t TextDocument::LineStart(std::int64_t line) const {
  if (line <= 0) return 0;
  if (line >= lines()) return text_.size();
  return starts_[static_cast<std::size_t>(line)];
}

std::size_t TextDocument::LineEnd(std::int64_t line) const {
  if (line < 0) return 0;
  if (line + 1 >= lines()) return text_.size();
  std::size_t end = starts_[static_cast<std::size_t>(line + 1)];
  if (text_[end - 1] == '\n') {
    --end;
    if (end > starts_[static_cast<std::size_t>(line)] && text_[end - 1] == '\r') --end;
  } else {
    --end;  // a CR alone
  }
  return end;
}

std::size_t TextDocument::OffsetOf(Position position, PositionEncoding encoding,
                                   bool* outside) const {
  const bool out = position.line < 0 || position.line >= lines() || position.character < 0;
  if (outside != nullptr) *outside = out;
  if (position.line < 0) return 0;
  if (position.line >= lines()) return text_.size();
  const std::size_t start = LineStart(position.line);
  const std::size_t end = LineEnd(position.line);
  const auto wanted = static_cast<std::size_t>(std::max<std::int64_t>(position.character, 0));
  if (encoding == PositionEncoding::kUtf8) {
    std::size_t offset = start + std::min(wanted, end - start);
    while (offset > start && offset < end &&
           Continuation(static_cast<unsigned char>(text_[offset])))
      --offset;
    return offset;
  }
  std::size_t offset = start;
  std::size_t units = 0;
  while (offset < end && units < wanted) {
    const std::size_t length = SequenceLength(static_cast<unsigned char>(text_[offset]));
    const std::size_t counted = length == 4 ? 2 : 1;
    if (units + counted > wanted) break;  // inside a surrogate pair
    units += counted;
    offset = std::min(offset + length, end);
  }
  return offset;
}

Position TextDocument::PositionOf(std::size_t offset, PositionEncoding encoding) const {
  offset = std::min(offset, text_.size());
  const auto after = std::upper_bound(starts_.begin(), starts_.end(), offset);
  const auto line = static_cast<std::size_t>(after - starts_.begin()) - 1;
  const std::size_t start = starts_[line];
  if (encoding == PositionEncoding::kUtf8) {
    return {static_cast<std::int64_t>(line), static_cast<std::int64_t>(offset - start)};
  }
  std::int64_t units = 0;
  for (std::size_t at = start; at < offset;) {
    const std::size_t length = SequenceLength(static_cast<unsigned char>(text_[at]));
    units += length == 4 ? 2 : 1;
    at += length;
  }
  return {static_cast<std::int64_t>(line), units};
}

void TextDocument::Replace(std::size_t from, std::size_t to, std::string_view text) {
  to = std::min(to, text_.size());
  from = std::min(from, to);
  // The lines found again: from the one before `from`'s (whose CR may meet
  // an LF put in) to the start of the second line after `to`'s, which no
  // change can move but by the difference in length.
  const auto line_of = [&](std::size_t offset) {
    return static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), offset) -
                                    starts_.begin()) -
           1;
  };
  const std::size_t first = line_of(from) > 0 ? line_of(from) - 1 : 0;
  const std::size_t kept = line_of(to) + 2;  // the first line start kept after the change
  const bool to_end = kept >= starts_.size();
  const std::size_t region_start = starts_[first];
  text_.replace(from, to - from, text);
  const std::int64_t delta =
      static_cast<std::int64_t>(text.size()) - static_cast<std::int64_t>(to - from);
  const std::size_t region_end =
      to_end ? text_.size()
             : static_cast<std::size_t>(static_cast<std::int64_t>(starts_[kept]) + delta);
  std::vector<std::uint32_t> found;
  FindStarts(text_, region_start, region_end, found);
  if (!to_end && !found.empty() && found.back() == region_end) found.pop_back();
  std::vector<std::uint32_t> starts;
  starts.reserve(first + 1 + found.size() + (to_end ? 0 : starts_.size() - kept));
  starts.insert(starts.end(), starts_.begin(),
                starts_.begin() + static_cast<std::ptrdiff_t>(first) + 1);
  starts.insert(starts.end(), found.begin(), found.end());
  if (!to_end) {
    for (std::size_t i = kept; i < starts_.size(); ++i) {
      starts.push_back(static_cast<std::uint32_t>(static_cast<std::int64_t>(starts_[i]) + delta));
    }
  }
  starts_ = std::move(starts);
}

}  // namespace evkmap::lsp
