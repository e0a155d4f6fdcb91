#ifndef TESTS_FUZZ_FINDING_MODEL_H_
#define TESTS_FUZZ_FINDING_MODEL_H_

// What `evkmap check` says, written here a second time for the fuzz targets
// to check it against: the findings about the bytes of an EVK map file (its
// byte order mark, control bytes, line ends and byte 26), each with its
// place and message, and the lines printed for findings, the omitted ones
// and the summary. Written for plainness rather than speed, from the
// file layout's own bytes (13, 10, 26, 9, 127) and the report's words; only
// the names of the checks come from their one table.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "evkmap/check/check.h"

namespace evk_fuzz {

struct ModelFinding {
  evkmap::Check check;
  int line = 0;
  int column = 0;
  int end_column = 0;  // just past the byte it is about, 0 when it is about none
  std::string message;

  friend bool operator==(const ModelFinding&, const ModelFinding&) = default;
  friend bool operator<(const ModelFinding& a, const ModelFinding& b) {
    return std::tie(a.check, a.line, a.column, a.end_column, a.message) <
           std::tie(b.check, b.line, b.column, b.end_column, b.message);
  }
};

inline ModelFinding ModelOf(const evkmap::Finding& finding) {
  ModelFinding model{finding.check, finding.line, finding.column, finding.end_column,
                     finding.message};
  // A byte 26 before the last hex line is named as the cause, with how many
  // hex lines come before it: held here to its place and the bytes after it.
  if (finding.check == evkmap::Check::kEndOfText) {
    constexpr std::string_view kHead = "byte 26 (Ctrl-Z) ends the text here";
    constexpr std::string_view kNone = "reads none of the ";
    constexpr std::string_view kAfter = " bytes after it";
    const std::string_view message = finding.message;
    const std::size_t none = message.find(kNone);
    const std::size_t after = message.find(kAfter, none);
    if (message.starts_with(kHead) && none != std::string_view::npos &&
        after != std::string_view::npos) {
      model.message =
          std::string(kHead) + ": evkout " + std::string(kNone) +
          std::string(message.substr(none + kNone.size(), after - none - kNone.size())) +
          std::string(kAfter);
    }
  }
  return model;
}

// Whether a check is about the bytes of the file, which ModelByteFindings
// finds.
inline bool IsByteCheck(evkmap::Check check) {
  return check == evkmap::Check::kByteOrderMark || check == evkmap::Check::kControlByte ||
         check == evkmap::Check::kLineEnd || check == evkmap::Check::kEndOfText;
}

// The pieces one after another.
inline std::string Cat(std::initializer_list<std::string_view> pieces) {
  std::string text;
  for (const std::string_view piece : pieces) text.append(piece);
  return text;
}

inline std::string Hex2(unsigned value, bool upper) {
  char text[8];
  std::snprintf(text, sizeof text, upper ? "%02X" : "%02x", value & 0xFFu);
  return text;
}

// The findings about the bytes of an EVK map file, all of them (as with
// --all), in no particular order. Lines are counted by their line feeds,
// columns by bytes from 1.
// - A file that begins with EF BB BF, or with FF FE or FE FF (UTF-16), has
//   a finding at 1:1 that says so.
// - A carriage return not followed by a line feed is noted at its own
//   place; the byte after it is then taken into the line as it is, even a
//   carriage return or byte 26. A byte below 32 but tab, CR, LF and 26, or
//   127, is a control byte, noted at its place. Only the first of a line's
//   carriage returns and control bytes is noted.
// - A line feed not after a carriage return is a line feed alone: one
//   finding, at the first of them, counts the others.
// - Byte 26 ends the text, with a finding when bytes follow it; nothing
//   after it is looked at.
// - A text that does not end in a line feed or byte 26 has a last line
//   without its line end, noted where its end should be.
inline std::vector<ModelFinding> ModelByteFindings(std::span<const std::uint8_t> bytes) {
  using evkmap::Check;
  std::vector<ModelFinding> found;
  const std::size_t n = bytes.size();
  if (n >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    found.push_back({Check::kByteOrderMark, 1, 1, 0,
                     "the file begins with a UTF-8 byte order mark (bytes EF BB BF): evkout "
                     "reads them as the start of line 1, which then is no comment and holds no "
                     "number, so it takes W as 0 and refuses the map"});
  } else if (n >= 2 &&
             ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
    found.push_back({Check::kByteOrderMark, 1, 1, 0,
                     Cat({"the file is UTF-16 text (byte order mark ", Hex2(bytes[0], true), " ",
                          Hex2(bytes[1], true),
                          "): evkout reads its bytes as they are, finds no number where W "
                          "should be and refuses the map; save it as plain text"})});
  }
  int line = 1;
  int column = 1;
  int noted = 0;  // the last line with a carriage return or control byte noted
  bool after_return = false;
  long alone = 0;
  int alone_line = 0;
  int alone_column = 0;
  bool ended = false;
  const auto note = [&](int at_column, std::string message) {
    found.push_back({Check::kControlByte, line, at_column, at_column + 1, std::move(message)});
  };
  for (std::size_t i = 0; i < n && !ended; ++i) {
    const std::uint8_t byte = bytes[i];
    const int here = column++;
    if (after_return) {
      after_return = false;
      if (byte == 10) {
        ++line;
        column = 1;
        continue;
      }
      if (noted != line) {
        noted = line;
        note(here - 1,
             "carriage return without a line feed: evkout drops it and takes the byte after it "
             "into the same line");
      }
    } else if (byte == 13) {
      after_return = true;
      continue;
    } else if (byte == 10) {
      if (alone++ == 0) {
        alone_line = line;
        alone_column = here;
      }
      ++line;
      column = 1;
      continue;
    } else if (byte == 26) {
      ended = true;
      if (i + 1 < n) {
        found.push_back({Check::kEndOfText, line, here, here + 1,
                         Cat({"byte 26 (Ctrl-Z) ends the text here: evkout reads none of the ",
                              std::to_string(n - i - 1), " bytes after it"})});
      }
      continue;
    }
    if (((byte < 32 && byte != 9) || byte == 127) && noted != line) {
      noted = line;
      note(here, Cat({"control byte 0x", Hex2(byte, false),
                      " in the line: evkout reads it as part of the line; the EVK system writes "
                      "none"}));
    }
  }
  if (alone == 1) {
    found.push_back({Check::kLineEnd, alone_line, alone_column, alone_column + 1,
                     "line ends in a line feed alone: read alike, but the EVK system ends its "
                     "lines with CR LF"});
  } else if (alone > 1) {
    found.push_back({Check::kLineEnd, alone_line, alone_column, alone_column + 1,
                     Cat({"line ends in a line feed alone, and ", std::to_string(alone - 1),
                          " more lines do: read alike, but the EVK system ends its lines with "
                          "CR LF"})});
  }
  if (!ended && column > 1) {
    found.push_back({Check::kLineEnd, line, column, 0,
                     "the last line has no line end: read alike, but the EVK system ends every "
                     "line with CR LF"});
  }
  return found;
}

inline std::string ModelSeverity(evkmap::Severity severity) {
  switch (severity) {
    case evkmap::Severity::kError:
      return "error";
    case evkmap::Severity::kWarning:
      return "warning";
    case evkmap::Severity::kNote:
      break;
  }
  return "note";
}

inline std::string ModelRuleName(evkmap::Check check) {
  return std::string(evkmap::RuleOf(check).name);
}

// FILE[:LINE:COLUMN]: SEVERITY: MESSAGE, then "; N more finding(s) follow(s)
// from it" for a cause, " (follows from line L)" for what follows from one,
// " at offset N" and " (hex x, y)" for a place in a binary file, and the
// check's name in brackets.
inline std::string ModelFindingLine(const std::string& file, const evkmap::Finding& finding) {
  std::string line = file;
  if (finding.line > 0) {
    line += Cat({":", std::to_string(finding.line), ":", std::to_string(finding.column)});
  }
  line += Cat({": ", ModelSeverity(finding.severity), ": ", finding.message});
  if (finding.folded > 0) {
    line += Cat({"; ", std::to_string(finding.folded), " more ",
                 finding.folded == 1 ? "finding follows" : "findings follow", " from it"});
  }
  if (finding.cause_line > 0) {
    line += Cat({" (follows from line ", std::to_string(finding.cause_line), ")"});
  }
  if (finding.offset >= 0) {
    line += Cat({" at offset ", std::to_string(finding.offset)});
    if (finding.x >= 0) {
      line += Cat({" (hex ", std::to_string(finding.x), ", ", std::to_string(finding.y), ")"});
    }
  }
  return Cat({line, " [", ModelRuleName(finding.check), "]"});
}

inline std::string ModelOmittedLine(const std::string& file, const evkmap::Omitted& omitted) {
  return Cat({file, ": ", ModelSeverity(omitted.severity), ": ", std::to_string(omitted.count),
              " more like these not shown (--all shows them) [", ModelRuleName(omitted.check),
              "]"});
}

// "FILE: 2 errors, 1 warning, 5 notes" (the kinds found only) or "FILE: no
// problems found", then " and N more that follow(s) from it/them".
inline std::string ModelSummaryLine(const std::string& file, const evkmap::CheckResult& result) {
  std::vector<std::string> kinds;
  for (const auto& [count, word] :
       {std::pair<std::int64_t, std::string_view>{result.errors, "error"},
        {result.warnings, "warning"},
        {result.notes, "note"}}) {
    if (count != 0) kinds.push_back(Cat({std::to_string(count), " ", word, count == 1 ? "" : "s"}));
  }
  std::string line = Cat({file, ": "});
  for (std::size_t i = 0; i < kinds.size(); ++i) line += Cat({i == 0 ? "" : ", ", kinds[i]});
  if (kinds.empty()) line += "no problems found";
  if (result.folded > 0) {
    line += Cat({" and ", std::to_string(result.folded), " more that ",
                 result.folded == 1 ? "follows" : "follow", " from ",
                 result.errors + result.warnings + result.notes == 1 ? "it" : "them"});
  }
  return line;
}

}  // namespace evk_fuzz

#endif  // TESTS_FUZZ_FINDING_MODEL_H_
