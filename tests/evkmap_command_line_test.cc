// evkmap's command line as a user meets it in a shell: usage errors that name
// the word at fault, help, the standard streams ("-", a pipe, a full disk
// behind standard output) and the statuses of files and folders it cannot
// read. Each line runs through /bin/sh with the built program.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "evkmap/common/streams.h"
#include "evkmap/evkmap.h"
#include "tests/e2e_case.h"
#include "tests/test_support.h"

namespace evk::testing {
namespace {

struct Line {
  const char* name;
  std::string command;     // "evkmap" stands for the program
  const char* stream;      // "out" or "err": where the first line goes
  std::string first_line;  // the start of the first line there, without its end
  int status;
};

std::string Shell(const std::string& command) {
  std::string line;
  std::string program = "'";
  program += EvkmapProgram();
  program += '\'';
  std::size_t at = 0;
  for (std::size_t found; (found = command.find("evkmap", at)) != std::string::npos;) {
    line += command.substr(at, found - at) + program;
    at = found + 6;
  }
  return line + command.substr(at);
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST(EvkmapCommandLine, WhatAUserSees) {
  if (WindowsPrograms()) GTEST_SKIP() << "the lines run through a POSIX shell";
  const std::string map =
      "1\r\n1\r\n"
      "300   0   0   0   0   0   0   0\r\n";  // bmp 300 names no tile: one warning
  const std::vector<Line> lines = {
      {"an unknown command", "evkmap chek m.ekm", "err",
       "evkmap: unknown command 'chek'; did you mean 'check'?", 64},
      {"an option mistyped", "evkmap check --al m.ekm", "err",
       "evkmap check: unknown option '--al'; did you mean '--all'?", 64},
      {"an option mistyped, with its value", "evkmap render m.ekm --scal 2", "err",
       "evkmap render: unknown option '--scal'; did you mean '--scale'?", 64},
      {"an option given twice", "evkmap render m.ekm -o a.svg -o b.svg", "err",
       "evkmap render: option '--output' given more than once; it takes one value", 64},
      {"a letter for a long option", "evkmap -v", "err",
       "evkmap: unknown option '-v'; did you mean '--version'?", 64},
      {"nothing at all", "evkmap", "err", "evkmap: a command is required", 64},
      {"help of a command", "evkmap help check", "out", "Check each FILE", 0},
      {"help of an unknown command", "evkmap help chek", "err",
       "evkmap: unknown command 'chek'; did you mean 'check'?", 64},
      {"findings to a full disk", "evkmap check m.ekm >/dev/full", "err",
       "evkmap: cannot write to standard output: No space left on device", 5},
      {"help to a full disk", "evkmap --help >/dev/full", "err",
       "evkmap: cannot write to standard output: No space left on device", 5},
      {"standard input", "evkmap check - <m.ekm", "out", "<stdin>:3:1: warning: bmp 300", 1},
      {"a pipe", "cat m.ekm | evkmap check -", "out", "<stdin>:3:1: warning: bmp 300", 1},
      {"a pipe named as a file", "cat m.ekm | evkmap check /dev/stdin", "out",
       "/dev/stdin: error: is a device, FIFO or socket", 4},
      {"the picture to standard output", "evkmap render m.ekm -o -", "out", "<?xml", 1},
      {"its lines then to standard error", "evkmap render m.ekm -o - >/dev/null", "err",
       "m.ekm: 1 warning", 1},
      {"a map from standard input drawn", "evkmap render - -o - <m.ekm", "out", "<?xml", 1},
      {"a map from standard input needs -o", "evkmap render - <m.ekm", "err",
       "evkmap: a map from standard input needs -o OUT", 64},
      {"a file that is not there", "evkmap check none.ekm", "out",
       "none.ekm: error: no such file: nothing to check [file-access]", 4},
      {"a folder without maps", "evkmap check empty", "err",
       "evkmap: empty: no maps (no *.ekm or Map??.set files): nothing checked", 4},
      {"a picture's name for a folder's pages", "evkmap render empty -o x.svg", "err",
       "evkmap: x.svg is a picture's name", 64},
      {"a picture that cannot be written", "evkmap render m.ekm -o nowhere/m.svg", "err",
       "evkmap: cannot write nowhere/m.svg (No such file or directory)", 3},
  };
  for (const Line& line : lines) {
    SCOPED_TRACE(line.name);
    TempDir dir;
    Populate(dir, {{"m.ekm", map}, {"empty", "<dir>"}});
    const RunResult result = RunProgram("/bin/sh", {"-c", Shell(line.command)}, dir.path(),
                                        RunOptions{.standard_error = StandardError::kCaptured});
    const std::string& text = std::string(line.stream) == "out" ? result.out : result.err;
    EXPECT_EQ(FirstLine(text).substr(0, line.first_line.size()), line.first_line)
        << "out: " << result.out.substr(0, 200) << "\nerr: " << result.err;
    EXPECT_EQ(result.status, line.status);
    // A usage error is trouble with the run: standard error only.
    if (line.status == 64) {
      EXPECT_EQ(result.out, "");
    }
  }
}

// A run over a folder hands each map's lines to the stream as the map is
// done: none is kept back for the end, so the run holds one map's lines at a
// time, whatever the number of maps.
TEST(EvkmapCommandLine, AFolderCheckStreamsItsLines) {
  TempDir dir;
  const std::string map = "1\r\n1\r\n300   0   0   0   0   0   0   0\r\n";
  Populate(dir, {{"MAP01.ekm", map}, {"MAP02.ekm", map}, {"MAP03.ekm", map}});
  std::FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  evkmap::StreamTo(stream);
  const auto run = RunEvkmapIn(dir, {"check", dir.path()});
  evkmap::StreamTo(nullptr);
  EXPECT_EQ(run.status, evkmap::ExitStatus::kWarnings);
  EXPECT_EQ(run.out, "");  // all of it went out as it came
  std::rewind(stream);
  std::string streamed;
  for (int c; (c = std::fgetc(stream)) != EOF;) streamed.push_back(static_cast<char>(c));
  std::fclose(stream);
  for (const char* name : {"MAP01.ekm", "MAP02.ekm", "MAP03.ekm"}) {
    EXPECT_NE(streamed.find(std::string(name) + ": 1 warning\n"), std::string::npos) << streamed;
  }
}

}  // namespace
}  // namespace evk::testing
