#ifndef FORMATS_BYTE_SCAN_H_
#define FORMATS_BYTE_SCAN_H_

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "formats/byte_order.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// An x86-64 processor may have AVX2's 32-byte vectors, which a look at a run
// of printable lines takes where it has them (NoneOutsideWide).
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define EVK_BYTE_SCAN_WIDE 1
#endif

// The one way the system looks at several bytes of text at once, for the
// line reader and the checker's look at a file's bytes:
// - a word of eight bytes, the first in its lowest bits whatever the
//   machine's byte order, in which one subtraction or addition flags the
//   bytes below or from a limit;
// - sixteen lanes, each keeping the lowest (or highest) byte seen in it over
//   chunks of sixteen bytes: plain loops that an optimising compiler turns
//   into a few vector instructions a chunk and any compiler gets right. The
//   lanes are then looked at as two words; whether a word holds a byte below
//   or from a limit does not depend on the byte order.
namespace evk::byte_scan {

inline constexpr std::uint64_t kEachByte = 0x0101010101010101u;
inline constexpr std::uint64_t kHighBits = 0x80u * kEachByte;

// Eight bytes, the first in the lowest bits.
[[nodiscard]] inline std::uint64_t WordAt(const std::uint8_t* bytes) {
  return LoadLe64(std::span<const std::uint8_t, 8>(bytes, 8));
}

// The high bit is set of the first byte of `word` below `limit` (1 to 128),
// and perhaps of later ones (a borrow runs only upwards); 0 when there is
// none.
[[nodiscard]] constexpr std::uint64_t BelowBits(std::uint64_t word, std::uint8_t limit) {
  return (word - limit * kEachByte) & ~word & kHighBits;
}
// The same for the bytes from `limit` (1 to 128) on: 0 when there is none.
[[nodiscard]] constexpr std::uint64_t FromBits(std::uint64_t word, std::uint8_t limit) {
  return ((word + (128u - limit) * kEachByte) | word) & kHighBits;
}
// The same for the bytes equal to `byte`.
[[nodiscard]] constexpr std::uint64_t EqualBits(std::uint64_t word, std::uint8_t byte) {
  return BelowBits(word ^ (byte * kEachByte), 1);
}
// The place in its word of the first byte flagged in `bits` (not 0).
[[nodiscard]] constexpr std::size_t FirstFlagged(std::uint64_t bits) {
  return static_cast<std::size_t>(std::countr_zero(bits)) / 8;
}

inline constexpr std::size_t kLane = 16;
using Lanes = std::array<std::uint8_t, kLane>;

[[nodiscard]] inline Lanes LanesAt(const std::uint8_t* bytes) {
  Lanes lanes;
  std::memcpy(lanes.data(), bytes, kLane);
  return lanes;
}
inline void KeepLowest(Lanes& lowest, const std::uint8_t* bytes) {
  const Lanes chunk = LanesAt(bytes);
  for (std::size_t i = 0; i < kLane; ++i) lowest[i] = chunk[i] < lowest[i] ? chunk[i] : lowest[i];
}
// The same for the highest byte less `first`, taken modulo 256: a byte lies
// in `first` to `first + n - 1` when it is then below n.
inline void KeepHighestFrom(Lanes& highest, const std::uint8_t* bytes, std::uint8_t first) {
  const Lanes chunk = LanesAt(bytes);
  for (std::size_t i = 0; i < kLane; ++i) {
    const auto byte = static_cast<std::uint8_t>(chunk[i] - first);
    highest[i] = byte > highest[i] ? byte : highest[i];
  }
}

// Whether no lane holds a byte below `limit`, or from `limit` on (1 to 128).
[[nodiscard]] inline bool NoneBelow(const Lanes& lanes, std::uint8_t limit) {
  std::array<std::uint64_t, 2> words;
  static_assert(sizeof words == sizeof lanes);
  std::memcpy(words.data(), lanes.data(), sizeof words);
  return (BelowBits(words[0], limit) | BelowBits(words[1], limit)) == 0;
}
// For the checker's look at printable lines (NoneOutside), where the lanes
// are a vector register's (SSE2, on every x86-64), looked at there: a
// saturating subtraction of all sixteen and the mask of the result.
[[nodiscard]] inline bool NoneFrom(const Lanes& lanes, std::uint8_t limit) {
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes.data()));
  const __m128i most = _mm_set1_epi8(static_cast<char>(limit - 1));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(bytes, most), _mm_setzero_si128())) ==
         0xFFFF;
#else
  std::array<std::uint64_t, 2> words;
  static_assert(sizeof words == sizeof lanes);
  std::memcpy(words.data(), lanes.data(), sizeof words);
  return (FromBits(words[0], limit) | FromBits(words[1], limit)) == 0;
#endif
}

// The lowest byte of each lane over the `count` bytes at `bytes` (at least
// kLane), two chunks at a time, the last chunk overlapping the ones before.
[[nodiscard]] inline Lanes Lowest(const std::uint8_t* bytes, std::size_t count) {
  Lanes lowest = LanesAt(bytes + count - kLane);
  Lanes second = lowest;
  std::size_t k = 0;
  for (; k + 2 * kLane <= count; k += 2 * kLane) {
    KeepLowest(lowest, bytes + k);
    KeepLowest(second, bytes + k + kLane);
  }
  if (k + kLane <= count) KeepLowest(lowest, bytes + k);
  KeepLowest(lowest, second.data());
  return lowest;
}

// The same for 112 to 128 bytes, as a hex line of the usual layout has (its
// 127 characters before the line end), with no loop: seven chunks from the
// start and the last, overlapping them. Seven whole chunks need 112 bytes;
// with the last they cover up to 128.
inline constexpr std::size_t kUnrolledFrom = 7 * kLane;
inline constexpr std::size_t kUnrolledTo = 8 * kLane;
[[nodiscard]] inline Lanes LowestUnrolled(const std::uint8_t* bytes, std::size_t count) {
  Lanes lowest = LanesAt(bytes + count - kLane);
  Lanes second = LanesAt(bytes);
  KeepLowest(lowest, bytes + 1 * kLane);
  KeepLowest(second, bytes + 2 * kLane);
  KeepLowest(lowest, bytes + 3 * kLane);
  KeepLowest(second, bytes + 4 * kLane);
  KeepLowest(lowest, bytes + 5 * kLane);
  KeepLowest(second, bytes + 6 * kLane);
  KeepLowest(lowest, second.data());
  return lowest;
}
// The highest byte less `first` (see KeepHighestFrom) of each lane, in the
// same ways.
[[nodiscard]] inline Lanes HighestFromUnrolled(const std::uint8_t* bytes, std::size_t count,
                                               std::uint8_t first) {
  Lanes highest{};
  Lanes second{};
  KeepHighestFrom(highest, bytes + count - kLane, first);
  KeepHighestFrom(second, bytes, first);
  KeepHighestFrom(highest, bytes + 1 * kLane, first);
  KeepHighestFrom(second, bytes + 2 * kLane, first);
  KeepHighestFrom(highest, bytes + 3 * kLane, first);
  KeepHighestFrom(second, bytes + 4 * kLane, first);
  KeepHighestFrom(highest, bytes + 5 * kLane, first);
  KeepHighestFrom(second, bytes + 6 * kLane, first);
  for (std::size_t i = 0; i < kLane; ++i)
    highest[i] = second[i] > highest[i] ? second[i] : highest[i];
  return highest;
}
[[nodiscard]] inline Lanes HighestFrom(const std::uint8_t* bytes, std::size_t count,
                                       std::uint8_t first) {
  Lanes highest{};
  KeepHighestFrom(highest, bytes + count - kLane, first);
  for (std::size_t k = 0; k + kLane <= count; k += kLane)
    KeepHighestFrom(highest, bytes + k, first);
  return highest;
}

// Whether the `count` bytes at `bytes` (at least kLane) hold none below
// `limit`, or (NoneOutside) none outside `first` to `last`, by Lowest and
// HighestFrom or, with `unrolled`, by their unrolled forms, for which `count`
// must lie in kUnrolledFrom to kUnrolledTo: a reader of lines as long as one
// before decides that once for them all.
[[nodiscard]] constexpr bool Unrolled(std::size_t count) {
  return count >= kUnrolledFrom && count <= kUnrolledTo;
}
[[nodiscard]] inline bool NoneBelow(const std::uint8_t* bytes, std::size_t count, bool unrolled,
                                    std::uint8_t limit) {
  return NoneBelow(unrolled ? LowestUnrolled(bytes, count) : Lowest(bytes, count), limit);
}
// `last - first` below 128.
[[nodiscard]] inline bool NoneOutside(const std::uint8_t* bytes, std::size_t count, bool unrolled,
                                      std::uint8_t first, std::uint8_t last) {
  const auto span = static_cast<std::uint8_t>(last - first + 1);
  return NoneFrom(
      unrolled ? HighestFromUnrolled(bytes, count, first) : HighestFrom(bytes, count, first), span);
}

#ifdef EVK_BYTE_SCAN_WIDE
// Whether the processor has AVX2 and the system keeps its registers.
[[nodiscard]] inline bool HasWideLanes() {
  static const bool wide = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return wide;
}

// NoneOutside with 32-byte lanes, for a caller made for AVX2 (and called
// only where HasWideLanes): the same highest byte less `first` in each
// lane, over chunks of 32 bytes, the last overlapping the ones before, and
// a look at all 32 at once. `count` at least 32; from 97 to 128, as a hex
// line of the usual layout has, without a loop.
__attribute__((target("avx2"))) inline bool NoneOutsideWide(const std::uint8_t* bytes,
                                                            std::size_t count, std::uint8_t first,
                                                            std::uint8_t last) {
  constexpr std::size_t kWide = 32;
  const __m256i less = _mm256_set1_epi8(static_cast<char>(-first));
  const auto* const chunks = reinterpret_cast<const __m256i*>(bytes);
  __m256i highest = _mm256_add_epi8(
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + count - kWide)), less);
  if (count > 3 * kWide && count <= 4 * kWide) {
    const __m256i a = _mm256_add_epi8(_mm256_loadu_si256(chunks), less);
    const __m256i b = _mm256_add_epi8(_mm256_loadu_si256(chunks + 1), less);
    const __m256i c = _mm256_add_epi8(_mm256_loadu_si256(chunks + 2), less);
    highest = _mm256_max_epu8(_mm256_max_epu8(highest, a), _mm256_max_epu8(b, c));
  } else {
    for (std::size_t k = 0; (k + 1) * kWide <= count; ++k) {
      highest = _mm256_max_epu8(highest, _mm256_add_epi8(_mm256_loadu_si256(chunks + k), less));
    }
  }
  const __m256i over = _mm256_subs_epu8(highest, _mm256_set1_epi8(static_cast<char>(last - first)));
  return _mm256_testz_si256(over, over) != 0;
}
#endif

}  // namespace evk::byte_scan

#endif  // FORMATS_BYTE_SCAN_H_
