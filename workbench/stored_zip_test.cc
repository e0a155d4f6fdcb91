/*
 * Checks the CRC-32 and the archive layout byte by byte, reading little-endian fields back at
 * fixed offsets from a two-file archive, one file of which is empty.
 */
#include "workbench/stored_zip.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace workbench {
namespace {

// Each byte is widened before its shift, so a top byte of 0x80 or more never lands in a signed
// int's sign bit. `at + 3` must be inside `bytes`; nothing checks it.
std::uint32_t Read32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::uint32_t Read16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8;
}

TEST(Crc32, TheCheckValue) {
  const std::string text = "123456789";
  EXPECT_EQ(Crc32({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}), 0xcbf43926u);
  // With no bytes the starting value and the final XOR, both 0xffffffff, cancel to 0.
  EXPECT_EQ(Crc32({}), 0u);
}

TEST(StoredZip, EachFileWholeAfterItsHeaderThenTheDirectory) {
  EXPECT_EQ(StoredZip({}).size(), 22u);  // the end record alone
  const std::vector<ZipEntry> entries = {{"MAP01.ekm", {'1', '\r', '\n'}}, {"Map01.set", {}}};
  const std::vector<std::uint8_t> zip = StoredZip(entries);
  // 42 + 39 + 110 + 22 = 213 bytes. A wrong size ends the test here, before the fixed offsets
  // below could read past the end.
  ASSERT_EQ(zip.size(), (30u + 9 + 3) + (30u + 9) + 2 * (46u + 9) + 22);
  EXPECT_EQ(Read32(zip, 0), 0x04034b50u);
  EXPECT_EQ(Read16(zip, 8), 0u);  // stored
  EXPECT_EQ(Read32(zip, 18), 3u);
  EXPECT_EQ(std::string(zip.begin() + 30, zip.begin() + 39), "MAP01.ekm");
  EXPECT_EQ(std::string(zip.begin() + 39, zip.begin() + 42), "1\r\n");
  const std::size_t end = zip.size() - 22;
  EXPECT_EQ(Read32(zip, end), 0x06054b50u);
  EXPECT_EQ(Read16(zip, end + 10), 2u);
  const std::size_t directory = Read32(zip, end + 16);
  EXPECT_EQ(directory, 42u + 39u);
  EXPECT_EQ(Read32(zip, directory), 0x02014b50u);
  EXPECT_EQ(Read32(zip, directory + 42), 0u);        // the first file's offset
  // A directory entry takes 46 + 9 = 55 bytes and holds its file's offset at byte 42.
  EXPECT_EQ(Read32(zip, directory + 55 + 42), 42u);  // the second's
  EXPECT_EQ(StoredZip(entries), zip);                // the same files, the same archive
}

}  // namespace
}  // namespace workbench
