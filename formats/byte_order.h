#ifndef FORMATS_BYTE_ORDER_H_
#define FORMATS_BYTE_ORDER_H_

#include <cstdint>
#include <span>

namespace evk {

// Every 16-bit value in the game's binary files is unsigned, least significant
// byte first. These helpers are the only place that knows it.
[[nodiscard]] constexpr std::uint16_t LoadLe16(std::span<const std::uint8_t, 2> bytes) {
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(bytes[0]) |
                                    (static_cast<std::uint32_t>(bytes[1]) << 8u));
}

// Four bytes as one word, the first in its lowest bits, for code that looks
// at several bytes of text at once.
[[nodiscard]] constexpr std::uint32_t LoadLe32(std::span<const std::uint8_t, 4> bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8u) |
         (static_cast<std::uint32_t>(bytes[2]) << 16u) |
         (static_cast<std::uint32_t>(bytes[3]) << 24u);
}

// Eight bytes as one word, the same way.
[[nodiscard]] constexpr std::uint64_t LoadLe64(std::span<const std::uint8_t, 8> bytes) {
  std::uint64_t word = 0;
  for (unsigned i = 0; i < 8; ++i) word |= static_cast<std::uint64_t>(bytes[i]) << (8u * i);
  return word;
}

constexpr void StoreLe16(std::span<std::uint8_t, 2> bytes, std::uint16_t value) {
  bytes[0] = static_cast<std::uint8_t>(value & 0xFFu);
  bytes[1] = static_cast<std::uint8_t>(value >> 8u);
}

}  // namespace evk

#endif  // FORMATS_BYTE_ORDER_H_
