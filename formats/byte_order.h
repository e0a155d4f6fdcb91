#ifndef FORMATS_BYTE_ORDER_H_
#define FORMATS_BYTE_ORDER_H_

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

namespace evk {

// Every 16-bit value in the game's binary files is unsigned, least significant
// byte first. These helpers are the only place that knows it. On a machine
// that keeps its words so too, each is one load or store of the whole word
// (compilers do not always see that in the byte-wise form, which stays for
// other machines and for constant evaluation).
inline constexpr bool kLittleEndian = std::endian::native == std::endian::little;

[[nodiscard]] constexpr std::uint16_t LoadLe16(std::span<const std::uint8_t, 2> bytes) {
  if (kLittleEndian && !std::is_constant_evaluated()) {
    std::uint16_t word = 0;
    std::memcpy(&word, bytes.data(), sizeof word);
    return word;
  }
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(bytes[0]) |
                                    (static_cast<std::uint32_t>(bytes[1]) << 8u));
}

// Four bytes as one word, the first in its lowest bits, for code that looks
// at several bytes of text at once.
[[nodiscard]] constexpr std::uint32_t LoadLe32(std::span<const std::uint8_t, 4> bytes) {
  if (kLittleEndian && !std::is_constant_evaluated()) {
    std::uint32_t word = 0;
    std::memcpy(&word, bytes.data(), sizeof word);
    return word;
  }
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8u) |
         (static_cast<std::uint32_t>(bytes[2]) << 16u) |
         (static_cast<std::uint32_t>(bytes[3]) << 24u);
}

// Eight bytes as one word, the same way.
[[nodiscard]] constexpr std::uint64_t LoadLe64(std::span<const std::uint8_t, 8> bytes) {
  if (kLittleEndian && !std::is_constant_evaluated()) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes.data(), sizeof word);
    return word;
  }
  std::uint64_t word = 0;
  for (unsigned i = 0; i < 8; ++i) word |= static_cast<std::uint64_t>(bytes[i]) << (8u * i);
  return word;
}

constexpr void StoreLe16(std::span<std::uint8_t, 2> bytes, std::uint16_t value) {
  if (kLittleEndian && !std::is_constant_evaluated()) {
    std::memcpy(bytes.data(), &value, sizeof value);
    return;
  }
  bytes[0] = static_cast<std::uint8_t>(value & 0xFFu);
  bytes[1] = static_cast<std::uint8_t>(value >> 8u);
}

}  // namespace evk

#endif  // FORMATS_BYTE_ORDER_H_
