#include "formats/evk_map_file.h"

#include <cstdio>

#include "formats/decimal.h"

namespace evk {

std::size_t AppendNumber3(std::string& out, std::int32_t value) {
  char digits[12];
  std::size_t count = 0;
  std::uint32_t magnitude =
      value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10u);
    magnitude /= 10u;
  } while (magnitude != 0);
  if (value < 0) digits[count++] = '-';
  const std::size_t width = count < 3 ? 3 : count;
  out.append(width - count, ' ');
  while (count > 0) out.push_back(digits[--count]);
  return width;
}

namespace {

void AppendLine(std::string& out, std::string_view text) {
  out.append(text);
  out.append(kEvkLineEnd);
}

void AppendLabelledLine(std::string& out, std::string_view prefix, int value) {
  out.append(prefix);
  out.append(std::to_string(value));
  out.append(kEvkLineEnd);
}

// The 24 trailing zeros and the line end are the same on every hex line.
std::string MakeHexLineTail() {
  std::string tail;
  for (int i = 0; i < kEvkTrailingZeros; ++i) {
    AppendNumber3(tail, 0);
    tail.push_back(' ');
  }
  tail.append(kEvkLineEnd);
  return tail;
}

void AppendHexLine(std::string& out, const EvkHexLine& hex, std::string_view tail) {
  for (const std::int32_t value : {hex.bmp, hex.TT1, hex.TT2, hex.TT3}) {
    AppendNumber3(out, value);
    out.push_back(' ');
  }
  AppendNumber3(out, hex.RC);
  for (const std::int32_t value : {hex.PL, hex.E2, hex.E3}) {
    out.push_back(' ');
    AppendNumber3(out, value);
  }
  out.append(tail);
}

}  // namespace

// Text is handed to the sink in pieces of about this size.
constexpr std::size_t kFlushAt = 60000;

void WriteEvkMapFile(ByteSink& sink, int nn, int W, int H,
                     const std::function<EvkHexLine(int x, int y)>& hex) {
  std::string text;
  text.reserve(kFlushAt + 4096);
  char two_digits[16];
  std::snprintf(two_digits, sizeof two_digits, "%02d", nn);

  AppendLine(text, kEvkTitleLine);
  text.append(kEvkSourceLinePrefix).append(two_digits).append(kEvkSourceLineSuffix);
  text.append(kEvkLineEnd);
  AppendLine(text, kEvkWidthLine);
  AppendLine(text, std::to_string(W));
  AppendLine(text, kEvkHeightLine);
  AppendLine(text, std::to_string(H));
  AppendLine(text, kEvkColumnsLine);

  const std::string tail = MakeHexLineTail();
  for (int y = 0; y < H; ++y) {
    AppendLabelledLine(text, kEvkRowPrefix, y);
    for (int x = 0; x < W; ++x) {
      if (x % kEvkColumnMarkEvery == 0) AppendLabelledLine(text, kEvkColumnPrefix, x);
      AppendHexLine(text, hex(x, y), tail);
    }
    if (text.size() >= kFlushAt) {
      sink.Write(text);
      text.clear();
    }
  }
  sink.Write(text);
}

std::int32_t ReadEvkSizeLine(DataLineReader& reader) {
  const std::optional<std::string_view> line = reader.Next();
  return line ? ParseDecimal(*line).value : 0;
}

EvkHexValues ParseEvkHexLine(std::string_view line) {
  std::array<std::int32_t, 5> fields{};  // bmp TT1 TT2 TT3 RC
  std::size_t pos = 0;
  for (std::int32_t& field : fields) {
    const Decimal number = ParseDecimal(line, pos);
    if (!number.found) break;
    field = number.value;
    pos = number.end;
  }
  return {LowWord(fields[0]), LowWord(fields[1]), LowWord(fields[4])};
}

}  // namespace evk
