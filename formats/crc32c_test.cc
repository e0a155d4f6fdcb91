#include "formats/crc32c.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string_view>
#include <vector>

namespace evk {
namespace {

std::span<const std::uint8_t> BytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The check value of the CRC catalogue and the 32-byte vectors of RFC 3720
// (iSCSI), appendix B.4.
TEST(Crc32c, KnownValues) {
  EXPECT_EQ(Crc32c(0, {}), 0u);
  EXPECT_EQ(Crc32c(0, BytesOf("123456789")), 0xE3069283u);
  std::vector<std::uint8_t> zeros(32, 0x00);
  std::vector<std::uint8_t> ones(32, 0xFF);
  std::vector<std::uint8_t> up(32);
  std::vector<std::uint8_t> down(32);
  for (std::size_t i = 0; i < 32; ++i) {
    up[i] = static_cast<std::uint8_t>(i);
    down[i] = static_cast<std::uint8_t>(31 - i);
  }
  EXPECT_EQ(Crc32c(0, zeros), 0x8A9136AAu);
  EXPECT_EQ(Crc32c(0, ones), 0x62A8AB43u);
  EXPECT_EQ(Crc32c(0, up), 0x46DD794Eu);
  EXPECT_EQ(Crc32c(0, down), 0x113FDB5Cu);
}

// The table and the instruction agree on every length around their steps of
// 8 and 64 bytes, at every alignment, and a CRC continued over a second part
// is the CRC of both parts.
TEST(Crc32c, BothWaysAgreeAtEveryLengthAndAlignment) {
  std::mt19937 random(7);
  std::vector<std::uint8_t> bytes(600);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
  const bool instruction = Crc32cByInstruction(0, {}).has_value();
  if (!instruction) std::printf("no CRC-32C instruction here: the table alone is checked\n");
  for (std::size_t offset = 0; offset < 8; ++offset) {
    for (std::size_t size = 0; size + offset <= 200 + 64; ++size) {
      const std::span<const std::uint8_t> part(bytes.data() + offset, size);
      const std::uint32_t by_table = Crc32cByTable(0, part);
      if (instruction) {
        ASSERT_EQ(*Crc32cByInstruction(0, part), by_table) << offset << " " << size;
      }
      for (const std::size_t split : {std::size_t{0}, size / 3, size}) {
        ASSERT_EQ(Crc32c(Crc32c(0, part.first(split)), part.subspan(split)), by_table);
        ASSERT_EQ(Crc32cByTable(Crc32cByTable(0, part.first(split)), part.subspan(split)),
                  by_table);
      }
    }
  }
  // One changed bit anywhere changes it.
  const std::uint32_t whole = Crc32c(0, bytes);
  for (std::size_t i = 0; i < bytes.size(); i += 37) {
    bytes[i] ^= 0x10;
    EXPECT_NE(Crc32c(0, bytes), whole) << i;
    bytes[i] ^= 0x10;
  }
}

}  // namespace
}  // namespace evk
