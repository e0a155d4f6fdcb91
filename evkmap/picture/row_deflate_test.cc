#include "evkmap/picture/row_deflate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "evkmap/picture/png_decoder_for_tests.h"

namespace evkmap {
namespace {

std::uint32_t Adler32(const std::vector<std::uint8_t>& data) {
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (const std::uint8_t byte : data) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

// The stream of `data` inflates to `data` again, with a zlib header and the
// Adler-32 of `data` at its end.
void ExpectRoundTrip(const std::vector<std::uint8_t>& data, std::size_t row_length,
                     std::size_t repeat) {
  std::vector<std::uint8_t> stream = {0xaa};  // appended to what is there
  AppendRowDeflate(data, row_length, repeat, stream);
  ASSERT_GE(stream.size(), 8U);
  EXPECT_EQ(stream[0], 0xaa);
  stream.erase(stream.begin());
  EXPECT_EQ(stream[0], 0x78);
  EXPECT_EQ((stream[0] * 256 + stream[1]) % 31, 0);
  const std::optional<std::vector<std::uint8_t>> inflated = Inflate(stream);
  ASSERT_TRUE(inflated.has_value());
  ASSERT_EQ(inflated->size(), data.size());
  EXPECT_TRUE(*inflated == data);
  const std::size_t end = stream.size();
  const std::uint32_t adler = (std::uint32_t{stream[end - 4]} << 24) |
                              (std::uint32_t{stream[end - 3]} << 16) |
                              (std::uint32_t{stream[end - 2]} << 8) | stream[end - 1];
  EXPECT_EQ(adler, Adler32(data));
}

// A simple generator, so that the bytes are the same on every run.
class Noise {
 public:
  std::uint32_t Next() {
    state_ = state_ * 1664525U + 1013904223U;
    return state_ >> 8;
  }

 private:
  std::uint32_t state_ = 12345;
};

// What a deflate stream is made of: literals (length 0, the byte in
// `value`) and matches (their length and distance).
struct Token {
  std::size_t length = 0;
  std::size_t value = 0;
};

// Reads a zlib stream's deflate blocks, dynamic ones only (the encoder writes
// no other kind), into their tokens; nothing when the stream is none such.
class TokenReader {
 public:
  explicit TokenReader(std::span<const std::uint8_t> stream) : bytes_(stream) {}

  std::optional<std::vector<Token>> Read() {
    if (bytes_.size() < 6) return std::nullopt;
    at_ = 16;  // the zlib header
    std::vector<Token> tokens;
    for (bool last = false; !last;) {
      last = Bits(1) == 1;
      if (Bits(2) != 2 || !DynamicBlock(tokens) || overrun_) return std::nullopt;
    }
    return tokens;
  }

 private:
  // A canonical prefix code, as deflate gives it: how many codes of each
  // length, and the symbols in the order of their codes.
  struct Code {
    std::array<int, 16> count{};
    std::vector<int> symbols;
  };

  std::uint32_t Bits(int n) {
    std::uint32_t value = 0;
    for (int i = 0; i < n; ++i, ++at_) {
      if (at_ / 8 >= bytes_.size()) {
        overrun_ = true;
        return 0;
      }
      value |= ((std::uint32_t{bytes_[at_ / 8]} >> (at_ % 8)) & 1u) << i;
    }
    return value;
  }

  static Code MakeCode(std::span<const int> lengths) {
    Code code;
    for (const int length : lengths) ++code.count[static_cast<std::size_t>(length)];
    code.count[0] = 0;
    for (int length = 1; length < 16; ++length) {
      for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
        if (lengths[symbol] == length) code.symbols.push_back(static_cast<int>(symbol));
      }
    }
    return code;
  }

  int Decode(const Code& code) {
    int value = 0;
    int first = 0;
    int index = 0;
    for (std::size_t length = 1; length < 16; ++length) {
      value |= static_cast<int>(Bits(1));
      const int count = code.count[length];
      if (value - first < count)
        return code.symbols[static_cast<std::size_t>(index + value - first)];
      index += count;
      first = (first + count) << 1;
      value <<= 1;
    }
    overrun_ = true;
    return -1;
  }

  bool DynamicBlock(std::vector<Token>& tokens) {
    static constexpr std::array<int, 19> kOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                   11, 4,  12, 3, 13, 2, 14, 1, 15};
    static constexpr std::array<std::size_t, 29> kLengthBase = {
        3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
        31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static constexpr std::array<int, 29> kLengthExtra = {
        0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static constexpr std::array<std::size_t, 30> kDistanceBase = {
        1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    const auto literal_codes = static_cast<std::size_t>(Bits(5) + 257);
    const auto distance_codes = static_cast<std::size_t>(Bits(5) + 1);
    const auto length_codes = static_cast<std::size_t>(Bits(4) + 4);
    std::array<int, 19> length_lengths{};
    for (std::size_t i = 0; i < length_codes; ++i) {
      length_lengths[static_cast<std::size_t>(kOrder[i])] = static_cast<int>(Bits(3));
    }
    const Code length_code = MakeCode(length_lengths);
    std::vector<int> lengths;
    while (lengths.size() < literal_codes + distance_codes && !overrun_) {
      const int symbol = Decode(length_code);
      if (symbol < 16) {
        lengths.push_back(symbol);
        continue;
      }
      if (symbol == 16 && lengths.empty()) return false;
      const int repeated = symbol == 16 ? lengths.back() : 0;
      const std::uint32_t times = symbol == 16   ? 3 + Bits(2)
                                  : symbol == 17 ? 3 + Bits(3)
                                                 : 11 + Bits(7);
      lengths.insert(lengths.end(), times, repeated);
    }
    if (lengths.size() != literal_codes + distance_codes) return false;
    const Code literals = MakeCode(std::span(lengths).first(literal_codes));
    const Code distances = MakeCode(std::span(lengths).subspan(literal_codes));
    for (;;) {
      const int symbol = Decode(literals);
      if (overrun_ || symbol > 285) return false;
      if (symbol == 256) return true;
      if (symbol < 256) {
        tokens.push_back({0, static_cast<std::size_t>(symbol)});
        continue;
      }
      const auto length_index = static_cast<std::size_t>(symbol - 257);
      const std::size_t length = kLengthBase[length_index] + Bits(kLengthExtra[length_index]);
      const int distance_symbol = Decode(distances);
      if (overrun_ || distance_symbol < 0 || distance_symbol > 29) return false;
      const auto distance_index = static_cast<std::size_t>(distance_symbol);
      const int extra = distance_symbol < 4 ? 0 : distance_symbol / 2 - 1;
      tokens.push_back({length, kDistanceBase[distance_index] + Bits(extra)});
    }
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;  // in bits
  bool overrun_ = false;
};

// How many bytes from `at` on equal those `distance` before, at most 258
// (deflate's longest match) and not past the end.
std::size_t MatchAt(const std::vector<std::uint8_t>& data, std::size_t at, std::size_t distance) {
  std::size_t length = 0;
  while (length < 258 && at + length < data.size() &&
         data[at + length] == data[at + length - distance]) {
    ++length;
  }
  return length;
}

// The matches of the stream of `data` are those the encoder promises: each at
// one of its distances (the row above, the byte before, the repeat), as long
// as the bytes allow and no shorter than another of them gives; a byte is a
// literal only where none of them gives three bytes, or where a match of
// fewer than 32 is put off because the next byte starts a longer one.
void ExpectFullMatches(const std::vector<std::uint8_t>& data, std::size_t row_length,
                       std::size_t repeat) {
  std::vector<std::uint8_t> stream;
  AppendRowDeflate(data, row_length, repeat, stream);
  const std::optional<std::vector<Token>> tokens = TokenReader(stream).Read();
  ASSERT_TRUE(tokens.has_value());
  std::vector<std::size_t> distances;
  for (const std::size_t distance : {row_length, std::size_t{1}, repeat}) {
    if (distance > 0 && distance <= 32768) distances.push_back(distance);
  }
  const auto longest = [&](std::size_t at) {
    std::size_t best = 0;
    for (const std::size_t distance : distances) {
      if (distance <= at) best = std::max(best, MatchAt(data, at, distance));
    }
    return best;
  };
  std::size_t at = 0;
  int faults = 0;
  for (const Token& token : *tokens) {
    ASSERT_LT(at, data.size());
    if (token.length == 0) {
      const std::size_t here = longest(at);
      const bool put_off = here < 32 && at + 1 < data.size() && longest(at + 1) > here;
      if (here >= 3 && !put_off && faults++ < 5) {
        ADD_FAILURE() << "a literal at " << at << " where a match of " << here << " starts";
      }
      EXPECT_EQ(token.value, data[at]);
      ++at;
      continue;
    }
    const std::size_t distance = token.value;
    ASSERT_NE(std::find(distances.begin(), distances.end(), distance), distances.end())
        << "a match at " << at << " reaching " << distance << " back";
    ASSERT_LE(distance, at);
    const std::size_t full = MatchAt(data, at, distance);
    ASSERT_LE(token.length, full) << "a match at " << at << " of bytes that differ";
    if ((token.length < full || token.length < longest(at)) && faults++ < 5) {
      ADD_FAILURE() << "a match at " << at << " of " << token.length << " where "
                    << std::max(full, longest(at)) << " bytes match";
    }
    at += token.length;
  }
  EXPECT_EQ(at, data.size());
  EXPECT_EQ(faults, 0);
}

TEST(RowDeflateTest, OneByte) { ExpectRoundTrip({7}, 1, 0); }

// Rows of runs, most as the row above, some shifted by a byte, a pattern that
// repeats along the row, and a few bytes of noise: every kind of match.
constexpr std::size_t kRunsRow = 301;
constexpr std::size_t kRunsRepeat = 30;
std::vector<std::uint8_t> RowsOfRunsRepeatsAndNoise() {
  Noise noise;
  std::vector<std::uint8_t> data;
  for (std::size_t y = 0; y < 200; ++y) {
    for (std::size_t x = 0; x < kRunsRow; ++x) {
      std::uint8_t byte = static_cast<std::uint8_t>(((x + y / 7) % kRunsRepeat) < 20 ? 3 : 9);
      if (x == 0) byte = 0;
      if (noise.Next() % 50 == 0) byte = static_cast<std::uint8_t>(noise.Next());
      data.push_back(byte);
    }
  }
  return data;
}

TEST(RowDeflateTest, RowsOfRunsRepeatsAndNoise) {
  ExpectRoundTrip(RowsOfRunsRepeatsAndNoise(), kRunsRow, kRunsRepeat);
}

// Rows farther apart than deflate reaches back: only runs and the repeat.
constexpr std::size_t kWideRow = 40000;
std::vector<std::uint8_t> RowsLongerThanTheWindow() {
  std::vector<std::uint8_t> data;
  for (std::size_t y = 0; y < 3; ++y) {
    for (std::size_t x = 0; x < kWideRow; ++x) {
      data.push_back(static_cast<std::uint8_t>((x / 17) % 5 + y));
    }
  }
  return data;
}

TEST(RowDeflateTest, RowsLongerThanTheWindow) {
  const std::vector<std::uint8_t> data = RowsLongerThanTheWindow();
  ExpectRoundTrip(data, kWideRow, 85);
  ExpectRoundTrip(data, kWideRow, 40000);
}

// The matches of every kind of data take their full length, up to deflate's
// longest: a stream that is still right but longer than it need be shows
// nowhere else.
TEST(RowDeflateTest, MatchesTakeTheirFullLength) {
  struct Data {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::size_t row_length;
    std::size_t repeat;
  };
  std::vector<std::uint8_t> long_runs;
  for (std::size_t y = 0; y < 4; ++y) {
    for (std::size_t x = 0; x < 600; ++x) {
      long_runs.push_back(static_cast<std::uint8_t>(x < 550 ? 4 : x % 7 + y));
    }
  }
  const Data data[] = {
      {"runs longer than a match", long_runs, 600, 0},
      {"one byte all along", std::vector<std::uint8_t>(1000, 7), 100, 10},
      {"rows of runs, repeats and noise", RowsOfRunsRepeatsAndNoise(), kRunsRow, kRunsRepeat},
      {"rows longer than the window", RowsLongerThanTheWindow(), kWideRow, 85},
  };
  for (const Data& d : data) {
    SCOPED_TRACE(d.what);
    ExpectFullMatches(d.bytes, d.row_length, d.repeat);
  }
}

// Bytes without any repeat: literals in many blocks.
TEST(RowDeflateTest, NoiseInManyBlocks) {
  Noise noise;
  std::vector<std::uint8_t> data(300000);
  for (std::uint8_t& byte : data) byte = static_cast<std::uint8_t>(noise.Next());
  ExpectRoundTrip(data, 1000, 0);
}

// Byte k as often as the k-th Fibonacci number, in shuffled order: the
// optimal Huffman code would be deeper than deflate's 15 bits.
TEST(RowDeflateTest, CountsThatWouldMakeTooLongCodes) {
  std::vector<std::uint8_t> data;
  std::uint32_t previous = 1;
  std::uint32_t count = 1;
  for (std::uint8_t byte = 0; byte < 26; ++byte) {
    data.insert(data.end(), count, byte);
    const std::uint32_t next = previous + count;
    previous = count;
    count = next;
  }
  Noise noise;
  for (std::size_t i = data.size(); i > 1; --i) {
    std::swap(data[i - 1], data[noise.Next() % i]);
  }
  ExpectRoundTrip(data, data.size(), 0);
}

}  // namespace
}  // namespace evkmap
