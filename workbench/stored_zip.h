#ifndef WORKBENCH_STORED_ZIP_H_
#define WORKBENCH_STORED_ZIP_H_

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// A ZIP archive of whole files, each stored as it is (no compression), with
// the CRC-32 of its bytes and the time 1980-01-01 00:00, so that the same
// files always give the same archive. The page's Save all gives it; any
// unzip, and Python's zipfile, reads it.
namespace workbench {

struct ZipEntry {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

inline std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xffffffffu;
  for (const std::uint8_t byte : bytes) crc = table[(crc ^ byte) & 0xffu] ^ (crc >> 8);
  return crc ^ 0xffffffffu;
}

namespace zip_detail {

inline void Put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xffu));
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xffu));
}

inline void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  Put16(out, value & 0xffffu);
  Put16(out, value >> 16);
}

}  // namespace zip_detail

// The archive of `entries`, in their order; empty when it would pass the
// limits of a ZIP file without its 64-bit records (65535 files, 4 GB).
inline std::vector<std::uint8_t> StoredZip(const std::vector<ZipEntry>& entries) {
  using zip_detail::Put16;
  using zip_detail::Put32;
  constexpr std::uint32_t kDosDate = (0u << 9) | (1u << 5) | 1u;  // 1980-01-01
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> directory;
  if (entries.size() > 0xffffu) return {};
  for (const ZipEntry& entry : entries) {
    if (entry.bytes.size() > 0xfffffffeu || entry.name.size() > 0xffffu ||
        out.size() > 0xfffffffeu - entry.bytes.size() - 30 - entry.name.size()) {
      return {};
    }
    const auto offset = static_cast<std::uint32_t>(out.size());
    const std::uint32_t crc = Crc32(entry.bytes);
    const auto size = static_cast<std::uint32_t>(entry.bytes.size());
    const auto name_size = static_cast<std::uint32_t>(entry.name.size());
    // The local header, then the bytes.
    Put32(out, 0x04034b50u);
    Put16(out, 10);  // version needed: 1.0
    Put16(out, 0);   // flags
    Put16(out, 0);   // stored
    Put16(out, 0);   // time
    Put16(out, kDosDate);
    Put32(out, crc);
    Put32(out, size);
    Put32(out, size);
    Put16(out, name_size);
    Put16(out, 0);
    out.insert(out.end(), entry.name.begin(), entry.name.end());
    out.insert(out.end(), entry.bytes.begin(), entry.bytes.end());
    // Its entry in the central directory.
    Put32(directory, 0x02014b50u);
    Put16(directory, 10);
    Put16(directory, 10);
    Put16(directory, 0);
    Put16(directory, 0);
    Put16(directory, 0);
    Put16(directory, kDosDate);
    Put32(directory, crc);
    Put32(directory, size);
    Put32(directory, size);
    Put16(directory, name_size);
    Put16(directory, 0);  // extra field
    Put16(directory, 0);  // comment
    Put16(directory, 0);  // disk
    Put16(directory, 0);  // internal attributes
    Put32(directory, 0);  // external attributes
    Put32(directory, offset);
    directory.insert(directory.end(), entry.name.begin(), entry.name.end());
  }
  if (out.size() > 0xffffffffu - directory.size()) return {};
  const auto directory_at = static_cast<std::uint32_t>(out.size());
  const auto count = static_cast<std::uint32_t>(entries.size());
  out.insert(out.end(), directory.begin(), directory.end());
  Put32(out, 0x06054b50u);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, count);
  Put16(out, count);
  Put32(out, static_cast<std::uint32_t>(directory.size()));
  Put32(out, directory_at);
  Put16(out, 0);
  return out;
}

}  // namespace workbench

#endif  // WORKBENCH_STORED_ZIP_H_
