#ifndef TESTS_TEST_STREAMS_H_
#define TESTS_TEST_STREAMS_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "formats/byte_stream.h"

// Byte streams for the tests and fuzz targets, header only so that a fuzz
// target needs nothing else of the tests.
namespace evk::testing {

// Hands its bytes over at most `step` at a time, as a source may that fills
// less than it is asked for, so that lines cross refills.
class TrickleSource final : public ByteSource {
 public:
  TrickleSource(std::span<const std::uint8_t> bytes, std::size_t step)
      : bytes_(bytes), step_(step) {}
  TrickleSource(std::string_view text, std::size_t step)
      : TrickleSource(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                      step) {}
  std::size_t Read(std::span<std::uint8_t> dest) override {
    const std::size_t count = std::min({dest.size(), bytes_.size(), step_});
    std::copy_n(bytes_.begin(), count, dest.begin());
    bytes_ = bytes_.subspan(count);
    return count;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t step_;
};

// Keeps every byte written to it, in `text`.
class StringSink final : public ByteSink {
 public:
  using ByteSink::Write;
  void Write(std::span<const std::uint8_t> bytes) override {
    text.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  std::string text;
};

}  // namespace evk::testing

#endif  // TESTS_TEST_STREAMS_H_
