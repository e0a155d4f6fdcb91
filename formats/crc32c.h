#ifndef FORMATS_CRC32C_H_
#define FORMATS_CRC32C_H_

#include <cstdint>
#include <optional>
#include <span>

// The digest by which the file layer tells one file's bytes from another's:
// CRC-32C (the Castagnoli polynomial, reflected, 0x82F63B78), as iSCSI, ext4
// and SSE4.2's crc32 instruction compute it. Where the processor has that
// instruction it takes eight bytes a step; elsewhere a table takes eight
// bytes a step by eight look-ups. Both give the same value for the same
// bytes, whatever their alignment.
namespace evk {

// The CRC-32C of `bytes` following bytes whose CRC-32C was `crc` (0 before
// the first): Crc32c(Crc32c(0, a), b) is the CRC-32C of a and b together.
[[nodiscard]] std::uint32_t Crc32c(std::uint32_t crc, std::span<const std::uint8_t> bytes);

// The two ways apart, for tests: the table's, and the instruction's where the
// processor has it (nothing where it has not).
[[nodiscard]] std::uint32_t Crc32cByTable(std::uint32_t crc, std::span<const std::uint8_t> bytes);
[[nodiscard]] std::optional<std::uint32_t> Crc32cByInstruction(std::uint32_t crc,
                                                               std::span<const std::uint8_t> bytes);

}  // namespace evk

#endif  // FORMATS_CRC32C_H_
