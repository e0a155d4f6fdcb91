#include "evkmap/picture/row_deflate.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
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

TEST(RowDeflateTest, OneByte) { ExpectRoundTrip({7}, 1, 0); }

// Rows of runs, most as the row above, some shifted by a byte, a pattern that
// repeats along the row, and a few bytes of noise: every kind of match.
TEST(RowDeflateTest, RowsOfRunsRepeatsAndNoise) {
  constexpr std::size_t kRow = 301;
  constexpr std::size_t kRepeat = 30;
  Noise noise;
  std::vector<std::uint8_t> data;
  for (std::size_t y = 0; y < 200; ++y) {
    for (std::size_t x = 0; x < kRow; ++x) {
      std::uint8_t byte = static_cast<std::uint8_t>(((x + y / 7) % kRepeat) < 20 ? 3 : 9);
      if (x == 0) byte = 0;
      if (noise.Next() % 50 == 0) byte = static_cast<std::uint8_t>(noise.Next());
      data.push_back(byte);
    }
  }
  ExpectRoundTrip(data, kRow, kRepeat);
}

// Rows farther apart than deflate reaches back: only runs and the repeat.
TEST(RowDeflateTest, RowsLongerThanTheWindow) {
  constexpr std::size_t kRow = 40000;
  std::vector<std::uint8_t> data;
  for (std::size_t y = 0; y < 3; ++y) {
    for (std::size_t x = 0; x < kRow; ++x) {
      data.push_back(static_cast<std::uint8_t>((x / 17) % 5 + y));
    }
  }
  ExpectRoundTrip(data, kRow, 85);
  ExpectRoundTrip(data, kRow, 40000);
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
