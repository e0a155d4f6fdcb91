#include "formats/byte_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace evk::byte_scan {
namespace {

// The looks at many bytes at once against a plain loop over the bytes: every
// count either side of each chunk, rolled and unrolled, one byte changed at
// every place to a value either side of each limit.
TEST(ByteScan, LanesAgreeWithAPlainLoop) {
  constexpr std::uint8_t kFirst = ' ';
  constexpr std::uint8_t kLast = '~';
  constexpr std::uint8_t kLimit = 27;
  for (std::size_t count = kLane; count <= 8 * kLane + 2; ++count) {
    for (std::size_t at = 0; at < count; ++at) {
      for (const int value : {0, 26, 27, 31, 32, 126, 127, 128, 255}) {
        std::vector<std::uint8_t> bytes(count, 'x');
        const auto byte = static_cast<std::uint8_t>(value);
        bytes[at] = byte;
        SCOPED_TRACE(::testing::Message()
                     << "count " << count << " at " << at << " byte " << int{byte});
        const bool none_below =
            std::none_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b < kLimit; });
        const bool none_outside = std::all_of(
            bytes.begin(), bytes.end(), [](std::uint8_t b) { return b >= kFirst && b <= kLast; });
        for (const bool unrolled : {false, true}) {
          if (unrolled && !Unrolled(count)) continue;
          EXPECT_EQ(NoneBelow(bytes.data(), count, unrolled, kLimit), none_below);
          EXPECT_EQ(NoneOutside(bytes.data(), count, unrolled, kFirst, kLast), none_outside);
        }
      }
    }
  }
}

#ifdef EVK_BYTE_SCAN_WIDE
// The same for the look of 32 bytes at once, where the processor has it.
TEST(ByteScan, WideLanesAgreeWithAPlainLoop) {
  if (!HasWideLanes()) GTEST_SKIP() << "no AVX2";
  constexpr std::uint8_t kFirst = ' ';
  constexpr std::uint8_t kLast = '~';
  for (std::size_t count = 32; count <= 8 * 32 + 2; ++count) {
    for (std::size_t at = 0; at < count; ++at) {
      for (const int value : {0, 31, 32, 126, 127, 255}) {
        std::vector<std::uint8_t> bytes(count, 'x');
        bytes[at] = static_cast<std::uint8_t>(value);
        SCOPED_TRACE(::testing::Message()
                     << "count " << count << " at " << at << " byte " << value);
        EXPECT_EQ(NoneOutsideWide(bytes.data(), count, kFirst, kLast),
                  value >= kFirst && value <= kLast);
      }
    }
  }
}
#endif

// The word tests flag the first such byte of eight, whatever comes after it.
TEST(ByteScan, WordsFlagTheFirstByte) {
  for (std::size_t at = 0; at < 8; ++at) {
    for (const int after : {0, 1, 127, 255}) {
      std::array<std::uint8_t, 8> bytes{};
      bytes.fill('x');
      for (std::size_t k = at + 1; k < bytes.size(); ++k)
        bytes[k] = static_cast<std::uint8_t>(after);
      bytes[at] = 5;
      EXPECT_EQ(FirstFlagged(BelowBits(WordAt(bytes.data()), 27)), at);
      bytes[at] = 127;
      EXPECT_EQ(FirstFlagged(EqualBits(WordAt(bytes.data()), 127)), at);
      EXPECT_EQ(FirstFlagged(FromBits(WordAt(bytes.data()), 127)), at);
    }
  }
  EXPECT_EQ(
      BelowBits(WordAt(std::array<std::uint8_t, 8>{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}.data()),
                27),
      0u);
}

}  // namespace
}  // namespace evk::byte_scan
