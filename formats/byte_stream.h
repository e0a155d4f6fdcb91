#ifndef FORMATS_BYTE_STREAM_H_
#define FORMATS_BYTE_STREAM_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace evk {

// The byte streams that readers take their input from and writers put their
// output to. A format reads and writes through these and never knows whether
// a file, memory or a test stands behind them; only the file layer
// (dos_file.h) puts files behind them.

// Where the bytes of an input come from: a file or memory.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Fills the front of `dest`; 0 means the input has ended (or failed).
  virtual std::size_t Read(std::span<std::uint8_t> dest) = 0;
};

class MemoryByteSource final : public ByteSource {
 public:
  explicit MemoryByteSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  explicit MemoryByteSource(std::string_view text)
      : bytes_(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()) {}
  std::size_t Read(std::span<std::uint8_t> dest) override {
    const std::size_t count = std::min(dest.size(), bytes_.size());
    std::copy_n(bytes_.begin(), count, dest.begin());
    bytes_ = bytes_.subspan(count);
    return count;
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

// Where a writer puts its bytes.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void Write(std::span<const std::uint8_t> bytes) = 0;
  void Write(std::string_view text) {
    Write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
};

}  // namespace evk

#endif  // FORMATS_BYTE_STREAM_H_
