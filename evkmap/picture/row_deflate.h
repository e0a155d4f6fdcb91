#ifndef EVKMAP_PICTURE_ROW_DEFLATE_H_
#define EVKMAP_PICTURE_ROW_DEFLATE_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace evkmap {

// Appends to `out` the zlib stream (deflate, with its header and Adler-32) of
// `data`, rows of `row_length` bytes each, whose pattern along a row often
// repeats after `repeat` bytes (0 when it does not). Made for pictures of few
// colours drawn in runs: the only matches it looks for are with the row
// above, with the byte before (a run) and with the bytes `repeat` before, the
// longest taken, unless it is short and the next byte starts a longer one;
// each block of up to 65536 literals and matches has Huffman codes made for
// its own counts.
void AppendRowDeflate(std::span<const std::uint8_t> data, std::size_t row_length,
                      std::size_t repeat, std::vector<std::uint8_t>& out);

}  // namespace evkmap

#endif  // EVKMAP_PICTURE_ROW_DEFLATE_H_
