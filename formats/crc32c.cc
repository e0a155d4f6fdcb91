/*
 * Computes a CRC-32C that can be continued from one run of bytes to the next, by the processor's
 * crc32 instruction or by eight tables built at compile time. Crc32c tries Crc32cByInstruction
 * first and turns to Crc32cByTable when that returns nothing. Both complement the CRC on entry and
 * again on return, so a returned value can be passed back in for the bytes that follow.
 */
#include "formats/crc32c.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "formats/byte_order.h"

// The instruction is SSE4.2's, on x86-64 only; any other processor takes
// the table.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <nmmintrin.h>
#define EVK_CRC32C_INSTRUCTION 1
#endif

namespace evk {
namespace {

constexpr std::uint32_t kPolynomial = 0x82F63B78u;  // reflected

// kTables[0] steps one byte; kTables[k] steps a byte followed by k zero bytes,
// so that eight look-ups step eight bytes at once.
constexpr std::array<std::array<std::uint32_t, 256>, 8> MakeTables() {
  std::array<std::array<std::uint32_t, 256>, 8> tables{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t crc = i;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1u) != 0 ? kPolynomial : 0u);
    tables[0][i] = crc;
  }
  for (std::size_t k = 1; k < 8; ++k) {
    for (std::size_t i = 0; i < 256; ++i) {
      const std::uint32_t previous = tables[k - 1][i];
      // One more zero byte after the entry before it: StepByte's formula with a byte of 0.
      tables[k][i] = (previous >> 8) ^ tables[0][previous & 0xFFu];
    }
  }
  return tables;
}

constexpr std::array<std::array<std::uint32_t, 256>, 8> kTables = MakeTables();

std::uint32_t StepByte(std::uint32_t crc, std::uint8_t byte) {
  return (crc >> 8) ^ kTables[0][(crc ^ byte) & 0xFFu];
}

#ifdef EVK_CRC32C_INSTRUCTION

bool HasInstruction() {
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  // __get_cpuid gives 0 when the processor lacks leaf 1, and ecx then tells nothing.
  return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_SSE4_2) != 0;
}

std::uint64_t Word(const std::uint8_t* bytes) {
  std::uint64_t word = 0;
  // Copied because the bytes may lie at any alignment.
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// Thirty-two words a round: one instruction each, with its load, and the
// loop's own two (the count up to 0 sets the flags) for 256 bytes.
__attribute__((target("sse4.2"))) std::uint32_t ByInstruction(std::uint32_t crc,
                                                              const std::uint8_t* bytes,
                                                              std::size_t size) {
  constexpr std::size_t kRound = 256;
  std::uint64_t state = ~crc;
  const std::size_t whole = size & ~(kRound - 1);
  const std::uint8_t* const rounds_end = bytes + whole;
  constexpr auto kStep = static_cast<std::ptrdiff_t>(kRound);
  // Counts up from -whole to 0, indexing back from rounds_end: 605 bytes give rounds at -512 and
  // -256, then 93 bytes are left, eleven words and five single bytes.
  for (auto at = -static_cast<std::ptrdiff_t>(whole); at != 0; at += kStep) {
#pragma GCC unroll 32
    for (std::ptrdiff_t word = 0; word < kStep; word += 8) {
      state = _mm_crc32_u64(state, Word(rounds_end + at + word));
    }
  }
  bytes = rounds_end;
  size &= kRound - 1;
  for (; size >= 8; size -= 8, bytes += 8) state = _mm_crc32_u64(state, Word(bytes));
  // The instruction leaves the upper 32 bits zero, so nothing is lost here.
  auto narrow = static_cast<std::uint32_t>(state);
  for (; size > 0; --size, ++bytes) narrow = _mm_crc32_u8(narrow, *bytes);
  return ~narrow;
}

#endif

}  // namespace

std::uint32_t Crc32cByTable(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  crc = ~crc;
  std::size_t at = 0;
  for (; at + 8 <= bytes.size(); at += 8) {
    // The CRC falls on the first four bytes, the low ones of a little-endian word. The first byte
    // has seven more after it and so takes kTables[7]; the last takes kTables[0].
    const std::uint64_t word = LoadLe64(bytes.subspan(at).first<8>()) ^ crc;
    crc = kTables[7][word & 0xFFu] ^ kTables[6][(word >> 8) & 0xFFu] ^
          kTables[5][(word >> 16) & 0xFFu] ^ kTables[4][(word >> 24) & 0xFFu] ^
          kTables[3][(word >> 32) & 0xFFu] ^ kTables[2][(word >> 40) & 0xFFu] ^
          kTables[1][(word >> 48) & 0xFFu] ^ kTables[0][word >> 56];
  }
  for (; at < bytes.size(); ++at) crc = StepByte(crc, bytes[at]);
  return ~crc;
}

std::optional<std::uint32_t> Crc32cByInstruction(std::uint32_t crc,
                                                 std::span<const std::uint8_t> bytes) {
#ifdef EVK_CRC32C_INSTRUCTION
  // The processor is asked once, on the first call.
  static const bool has = HasInstruction();
  if (has) return ByInstruction(crc, bytes.data(), bytes.size());
#else
  static_cast<void>(crc);
  static_cast<void>(bytes);
#endif
  return std::nullopt;
}

std::uint32_t Crc32c(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  // Tests for a value, not for nonzero: 0 is a valid CRC, as of no bytes.
  if (const std::optional<std::uint32_t> fast = Crc32cByInstruction(crc, bytes)) return *fast;
  return Crc32cByTable(crc, bytes);
}

}  // namespace evk
