#include "evkmap/picture/row_deflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace evkmap {
namespace {

constexpr std::size_t kMinMatch = 3;
constexpr std::size_t kMaxMatch = 258;
constexpr std::size_t kWindow = 32768;
constexpr std::size_t kLiteralCodes = 286;  // 0-255 literals, 256 end of block, 257-285 lengths
constexpr std::size_t kDistanceCodes = 30;
constexpr std::size_t kLengthCodes = 19;
constexpr int kMaxCodeBits = 15;
constexpr int kMaxLengthCodeBits = 7;
constexpr std::size_t kEndOfBlock = 256;
constexpr std::size_t kBlockTokens = std::size_t{1} << 16;
// Matches shorter than this are put off when the next byte starts a longer one.
constexpr std::size_t kLazyBelow = 32;

// The length codes 257-285 and distance codes 0-29: the first value of each
// and its extra bits.
constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                       15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                       67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 30> kDistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> kDistanceExtra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                         4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                         9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block gives the lengths of the code length code.
constexpr std::array<std::uint8_t, kLengthCodes> kLengthCodeOrder = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The code of each match length 3-258.
constexpr std::array<std::uint8_t, kMaxMatch + 1> kLengthCodeOf = [] {
  std::array<std::uint8_t, kMaxMatch + 1> codes{};
  for (std::size_t code = 0; code < kLengthBase.size(); ++code) {
    const std::size_t end = code + 1 < kLengthBase.size() ? kLengthBase[code + 1] : kMaxMatch + 1;
    for (std::size_t length = kLengthBase[code]; length < end; ++length) {
      codes[length] = static_cast<std::uint8_t>(code);
    }
  }
  codes[kMaxMatch] = 28;
  return codes;
}();

// The code of each distance 1-32768: by distance - 1 up to 256, by
// (distance - 1) / 128 beyond (entries 256 on), as the codes' ranges allow.
constexpr std::array<std::uint8_t, 512> kDistanceCodeTable = [] {
  std::array<std::uint8_t, 512> table{};
  std::size_t code = 0;
  for (std::size_t distance = 1; distance <= kWindow; ++distance) {
    while (code + 1 < kDistanceBase.size() && kDistanceBase[code + 1] <= distance) ++code;
    const std::size_t at = distance <= 256 ? distance - 1 : 256 + ((distance - 1) >> 7);
    table[at] = static_cast<std::uint8_t>(code);
  }
  return table;
}();

std::size_t DistanceCodeOf(std::size_t distance) {
  return kDistanceCodeTable[distance <= 256 ? distance - 1 : 256 + ((distance - 1) >> 7)];
}

// Bits packed from the lowest of each byte up, as deflate stores them.
class BitWriter {
 public:
  explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}

  void Put(std::uint32_t value, int bits) {
    buffer_ |= std::uint64_t{value} << filled_;
    filled_ += bits;
    while (filled_ >= 8) {
      out_.push_back(static_cast<std::uint8_t>(buffer_));
      buffer_ >>= 8;
      filled_ -= 8;
    }
  }

  void Flush() {
    if (filled_ > 0) out_.push_back(static_cast<std::uint8_t>(buffer_));
    buffer_ = 0;
    filled_ = 0;
  }

 private:
  std::vector<std::uint8_t>& out_;
  std::uint64_t buffer_ = 0;
  int filled_ = 0;
};

// A prefix code: the length of each symbol's code and the code itself, its
// bits reversed so that BitWriter puts its first bit first.
struct Code {
  std::vector<std::uint8_t> lengths;
  std::vector<std::uint16_t> codes;
};

// The code lengths of a Huffman code for `counts`, none longer than
// `max_bits`: while the optimal code is too deep, the counts are halved (the
// smallest kept at one), which flattens the tree. At least two symbols get a
// code, so that every decoder accepts the code as complete.
std::vector<std::uint8_t> CodeLengths(std::vector<std::uint32_t> counts, int max_bits) {
  const std::size_t n = counts.size();
  std::size_t used = 0;
  for (const std::uint32_t count : counts) used += count > 0 ? 1 : 0;
  for (std::size_t symbol = 0; used < 2 && symbol < n; ++symbol) {
    if (counts[symbol] == 0) {
      counts[symbol] = 1;
      ++used;
    }
  }
  std::vector<std::uint8_t> lengths(n, 0);
  for (;;) {
    // The two-queue construction over the symbols sorted by count: the
    // leaves in one queue, the joined nodes, made in rising order, in the
    // other.
    std::vector<std::size_t> leaves;
    for (std::size_t symbol = 0; symbol < n; ++symbol) {
      if (counts[symbol] > 0) leaves.push_back(symbol);
    }
    std::stable_sort(leaves.begin(), leaves.end(),
                     [&](std::size_t a, std::size_t b) { return counts[a] < counts[b]; });
    const std::size_t m = leaves.size();
    // Nodes 0..m-1 are the leaves, m.. the joined ones.
    std::vector<std::uint64_t> weight(2 * m - 1);
    std::vector<std::size_t> parent(2 * m - 1, 0);
    for (std::size_t i = 0; i < m; ++i) weight[i] = counts[leaves[i]];
    std::size_t next_leaf = 0;
    std::size_t next_joined = m;
    auto take = [&](std::size_t made) {
      if (next_leaf < m && (next_joined >= made || weight[next_leaf] <= weight[next_joined])) {
        return next_leaf++;
      }
      return next_joined++;
    };
    for (std::size_t made = m; made < 2 * m - 1; ++made) {
      const std::size_t a = take(made);
      const std::size_t b = take(made);
      weight[made] = weight[a] + weight[b];
      parent[a] = made;
      parent[b] = made;
    }
    // Depths from the root (the last node) down.
    std::vector<int> depth(2 * m - 1, 0);
    int deepest = 0;
    for (std::size_t node = 2 * m - 1; node-- > 0;) {
      if (node + 1 < 2 * m - 1) depth[node] = depth[parent[node]] + 1;
      if (node < m) deepest = std::max(deepest, depth[node]);
    }
    if (deepest <= max_bits) {
      for (std::size_t i = 0; i < m; ++i) lengths[leaves[i]] = static_cast<std::uint8_t>(depth[i]);
      return lengths;
    }
    for (std::uint32_t& count : counts) {
      if (count > 0) count = std::max<std::uint32_t>(count / 2, 1);
    }
  }
}

Code CanonicalCode(std::vector<std::uint8_t> lengths) {
  Code code;
  code.codes.assign(lengths.size(), 0);
  std::array<std::uint16_t, kMaxCodeBits + 2> count_of_length{};
  for (const std::uint8_t length : lengths) ++count_of_length[length];
  count_of_length[0] = 0;
  std::array<std::uint16_t, kMaxCodeBits + 2> next{};
  std::uint32_t value = 0;
  for (int bits = 1; bits <= kMaxCodeBits; ++bits) {
    value = (value + count_of_length[static_cast<std::size_t>(bits - 1)]) << 1;
    next[static_cast<std::size_t>(bits)] = static_cast<std::uint16_t>(value);
  }
  for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
    const int bits = lengths[symbol];
    if (bits == 0) continue;
    std::uint32_t forward = next[static_cast<std::size_t>(bits)]++;
    std::uint32_t reversed = 0;
    for (int bit = 0; bit < bits; ++bit) {
      reversed = (reversed << 1) | (forward & 1);
      forward >>= 1;
    }
    code.codes[symbol] = static_cast<std::uint16_t>(reversed);
  }
  code.lengths = std::move(lengths);
  return code;
}

// A literal (length 0, the byte in `value`) or a match (its length and its
// distance).
struct Token {
  std::uint16_t length;
  std::uint16_t value;
};

// How many bytes from `at` on equal those `distance` before, at most `limit`.
std::size_t MatchLength(const std::uint8_t* data, std::size_t at, std::size_t distance,
                        std::size_t limit) {
  const std::uint8_t* a = data + at;
  const std::uint8_t* b = a - distance;
  std::size_t length = 0;
  while (length + 8 <= limit) {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::memcpy(&x, a + length, 8);
    std::memcpy(&y, b + length, 8);
    const std::uint64_t differ = x ^ y;
    if (differ != 0) {
      if constexpr (std::endian::native == std::endian::little) {
        return length + static_cast<std::size_t>(std::countr_zero(differ) / 8);
      } else {
        return length + static_cast<std::size_t>(std::countl_zero(differ) / 8);
      }
    }
    length += 8;
  }
  while (length < limit && a[length] == b[length]) ++length;
  return length;
}

// One dynamic block of `tokens`, the last when `last`.
void WriteBlock(std::span<const Token> tokens, bool last, BitWriter& bits) {
  std::vector<std::uint32_t> literal_counts(kLiteralCodes, 0);
  std::vector<std::uint32_t> distance_counts(kDistanceCodes, 0);
  for (const Token& token : tokens) {
    if (token.length == 0) {
      ++literal_counts[token.value];
    } else {
      ++literal_counts[257 + kLengthCodeOf[token.length]];
      ++distance_counts[DistanceCodeOf(token.value)];
    }
  }
  literal_counts[kEndOfBlock] = 1;
  const Code literals = CanonicalCode(CodeLengths(literal_counts, kMaxCodeBits));
  const Code distances = CanonicalCode(CodeLengths(distance_counts, kMaxCodeBits));

  std::size_t literal_used = kLiteralCodes;
  while (literal_used > 257 && literals.lengths[literal_used - 1] == 0) --literal_used;
  std::size_t distance_used = kDistanceCodes;
  while (distance_used > 1 && distances.lengths[distance_used - 1] == 0) --distance_used;

  // Both codes' lengths in a row, runs coded as symbols 16 (repeat the last
  // 3-6 times), 17 (3-10 zeros) and 18 (11-138 zeros).
  std::vector<std::uint8_t> all(
      literals.lengths.begin(),
      literals.lengths.begin() + static_cast<std::ptrdiff_t>(literal_used));
  all.insert(all.end(), distances.lengths.begin(),
             distances.lengths.begin() + static_cast<std::ptrdiff_t>(distance_used));
  struct LengthSymbol {
    std::uint8_t symbol;
    std::uint8_t extra;
  };
  std::vector<LengthSymbol> symbols;
  std::vector<std::uint32_t> length_counts(kLengthCodes, 0);
  for (std::size_t i = 0; i < all.size();) {
    const std::uint8_t length = all[i];
    std::size_t run = 1;
    while (i + run < all.size() && all[i + run] == length) ++run;
    std::size_t left = run;
    if (length == 0) {
      while (left >= 11) {
        const std::size_t take = std::min<std::size_t>(left, 138);
        symbols.push_back({18, static_cast<std::uint8_t>(take - 11)});
        left -= take;
      }
      if (left >= 3) {
        symbols.push_back({17, static_cast<std::uint8_t>(left - 3)});
        left = 0;
      }
    } else {
      symbols.push_back({length, 0});
      --left;
      while (left >= 3) {
        const std::size_t take = std::min<std::size_t>(left, 6);
        symbols.push_back({16, static_cast<std::uint8_t>(take - 3)});
        left -= take;
      }
    }
    for (; left > 0; --left) symbols.push_back({length, 0});
    i += run;
  }
  for (const LengthSymbol& symbol : symbols) ++length_counts[symbol.symbol];
  const Code length_code = CanonicalCode(CodeLengths(length_counts, kMaxLengthCodeBits));
  std::size_t length_used = kLengthCodes;
  while (length_used > 4 && length_code.lengths[kLengthCodeOrder[length_used - 1]] == 0) {
    --length_used;
  }

  bits.Put(last ? 1 : 0, 1);
  bits.Put(2, 2);  // dynamic Huffman codes
  bits.Put(static_cast<std::uint32_t>(literal_used - 257), 5);
  bits.Put(static_cast<std::uint32_t>(distance_used - 1), 5);
  bits.Put(static_cast<std::uint32_t>(length_used - 4), 4);
  for (std::size_t i = 0; i < length_used; ++i) {
    bits.Put(length_code.lengths[kLengthCodeOrder[i]], 3);
  }
  for (const LengthSymbol& symbol : symbols) {
    bits.Put(length_code.codes[symbol.symbol], length_code.lengths[symbol.symbol]);
    if (symbol.symbol == 16) bits.Put(symbol.extra, 2);
    if (symbol.symbol == 17) bits.Put(symbol.extra, 3);
    if (symbol.symbol == 18) bits.Put(symbol.extra, 7);
  }

  for (const Token& token : tokens) {
    if (token.length == 0) {
      bits.Put(literals.codes[token.value], literals.lengths[token.value]);
      continue;
    }
    const std::size_t length_code_index = kLengthCodeOf[token.length];
    const std::size_t symbol = 257 + length_code_index;
    bits.Put(literals.codes[symbol], literals.lengths[symbol]);
    bits.Put(static_cast<std::uint32_t>(token.length - kLengthBase[length_code_index]),
             kLengthExtra[length_code_index]);
    const std::size_t distance_code = DistanceCodeOf(token.value);
    bits.Put(distances.codes[distance_code], distances.lengths[distance_code]);
    bits.Put(static_cast<std::uint32_t>(token.value - kDistanceBase[distance_code]),
             kDistanceExtra[distance_code]);
  }
  bits.Put(literals.codes[kEndOfBlock], literals.lengths[kEndOfBlock]);
}

std::uint32_t Adler32(std::span<const std::uint8_t> data) {
  // 5552 bytes at most between the reductions keep the sums in 32 bits. In
  // steps of 16 bytes the second sum gains 16 times the first and each byte
  // weighted by how many of the step's sums it is in: plain loops over a
  // fixed number of bytes, which the compiler does in vector instructions.
  constexpr std::size_t kStretch = 5552;
  constexpr std::size_t kStep = 16;
  constexpr std::uint32_t kModulus = 65521;
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  const std::uint8_t* bytes = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    std::size_t stretch = std::min(left, kStretch);
    left -= stretch;
    for (; stretch >= kStep; stretch -= kStep, bytes += kStep) {
      std::uint32_t sum = 0;
      std::uint32_t weighted = 0;
      for (std::size_t i = 0; i < kStep; ++i) {
        sum += bytes[i];
        weighted += static_cast<std::uint32_t>(kStep - i) * bytes[i];
      }
      b += static_cast<std::uint32_t>(kStep) * a + weighted;
      a += sum;
    }
    for (; stretch > 0; --stretch, ++bytes) {
      a += *bytes;
      b += a;
    }
    a %= kModulus;
    b %= kModulus;
  }
  return (b << 16) | a;
}

struct Match {
  std::size_t length = 0;
  std::size_t distance = 0;
};

// The longest match at `at` over the `distances` (those that are 0 or reach
// before the start left out), at most kMaxMatch and not past the end.
Match Longest(std::span<const std::uint8_t> data, std::size_t at,
              std::span<const std::size_t> distances) {
  const std::size_t limit = std::min(kMaxMatch, data.size() - at);
  Match best;
  for (const std::size_t distance : distances) {
    if (distance == 0 || distance > at) continue;
    const std::size_t length = MatchLength(data.data(), at, distance, limit);
    if (length > best.length) {
      best = {length, distance};
      if (length == limit) break;
    }
  }
  return best;
}

}  // namespace

void AppendRowDeflate(std::span<const std::uint8_t> data, std::size_t row_length,
                      std::size_t repeat, std::vector<std::uint8_t>& out) {
  out.push_back(0x78);  // deflate, 32 KB window
  out.push_back(0x01);  // the fastest kind of compression; the header's check bits
  BitWriter bits(out);
  // The row above first: most of a row is the one above it.
  const std::array<std::size_t, 3> distances = {row_length <= kWindow ? row_length : 0, 1,
                                                repeat <= kWindow ? repeat : 0};
  std::vector<Token> tokens;
  tokens.reserve(kBlockTokens);
  const std::size_t n = data.size();
  std::size_t at = 0;
  do {
    tokens.clear();
    while (at < n && tokens.size() < kBlockTokens) {
      Match match = Longest(data, at, distances);
      // A short match is put off by a byte when the next byte starts a longer
      // one: the short ones are mostly where a run meets an edge.
      if (match.length >= kMinMatch && match.length < kLazyBelow && at + 1 < n &&
          Longest(data, at + 1, distances).length > match.length) {
        match.length = 0;
      }
      if (match.length >= kMinMatch) {
        tokens.push_back(
            {static_cast<std::uint16_t>(match.length), static_cast<std::uint16_t>(match.distance)});
        at += match.length;
      } else {
        tokens.push_back({0, data[at]});
        ++at;
      }
    }
    WriteBlock(tokens, at >= n, bits);
  } while (at < n);
  bits.Flush();
  const std::uint32_t adler = Adler32(data);
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<std::uint8_t>(adler >> shift));
  }
}

}  // namespace evkmap
