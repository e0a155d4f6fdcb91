// Inputs far larger than any real map: the runs still end at once with the
// ordinary result, and memory does not grow with the size of the input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/e2e_case.h"
#include "tests/test_support.h"

namespace evk::testing {
namespace {

// Peak resident memory may differ this much from a tiny run's.
constexpr long kSlackKb = 400;

void SkipUnlessNative() {
  if (NamesAreCaseInsensitive()) GTEST_SKIP() << "memory of programs under a runner";
}

TEST(Limits, HugeMapsetTxtKeepsMemoryFlat) {
  SkipUnlessNative();
  const std::string map_set = MapSetFile(1, 1, {5}, {9});
  TempDir tiny;
  Populate(tiny, {{"Map07.set", map_set}, {"mapset.txt", "0\n0\n0\n0\n0\n0\n"}});
  const RunResult small = RunProgram(EvkinProgram(), {"7"}, tiny.path());
  ASSERT_EQ(small.status, 0);

  // The first count swallows everything: three million short lines and one
  // line of eight megabytes, all read and passed over. The file is written a
  // piece at a time: a forked child counts the pages it shares with this
  // process until it starts the program.
  TempDir big;
  Populate(big, {{"Map07.set", map_set}});
  std::FILE* config = std::fopen((big / "mapset.txt").c_str(), "wb");
  ASSERT_NE(config, nullptr);
  std::fputs("0\n0\n0\n2147483647\n", config);
  for (int i = 0; i < 3'000'000; ++i) std::fputs("x 1\r\n", config);
  for (int i = 0; i < 8'000'000; ++i) std::fputc('a', config);
  std::fputs("\n6 0 0 9 9 9 9 9 9\n", config);
  ASSERT_EQ(std::fclose(config), 0);
  const RunResult large = RunProgram(EvkinProgram(), {"7"}, big.path());
  ASSERT_EQ(large.status, 0);
  EXPECT_EQ(ReadFile(big / "MAP07.ekm"), ReadFile(tiny / "MAP07.ekm"));
  EXPECT_LT(large.max_rss_kb, small.max_rss_kb + kSlackKb)
      << "tiny run " << small.max_rss_kb << " KB";
}

TEST(Limits, WhatFollowsTheLastHexIsNeverRead) {
  SkipUnlessNative();
  const std::string map = "1\n1\n74 2 0 0 17\n";
  TempDir tiny;
  Populate(tiny, {{"m.ekm", map}});
  const RunResult small = RunProgram(EvkoutProgram(), {"m.ekm", "7"}, tiny.path());
  ASSERT_EQ(small.status, 0);

  // A hundred megabytes after the last hex line (a sparse file, so the test
  // costs no disk).
  TempDir big;
  Populate(big, {{"m.ekm", map}});
  const int fd = open((big / "m.ekm").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 100'000'000), 0);
  close(fd);
  const RunResult large = RunProgram(EvkoutProgram(), {"m.ekm", "7"}, big.path());
  ASSERT_EQ(large.status, 0);
  for (const char* name : {"Game007.scn", "Map07.stm", "Map07.set"}) {
    EXPECT_EQ(ReadFile(big / name), ReadFile(tiny / name)) << name;
  }
  EXPECT_LT(large.max_rss_kb, small.max_rss_kb + kSlackKb)
      << "tiny run " << small.max_rss_kb << " KB";
}

TEST(Limits, ControlBytesInTextInputs) {
  // Every byte value but NUL, in the hex lines and in mapset.txt: read by
  // the line rules, never a crash. Byte 26 ends the input, so it comes last.
  std::string noise;
  for (int c = 1; c < 256; ++c) {
    if (c != 26) noise.push_back(static_cast<char>(c));
  }
  std::string map = "2\n1\n";
  map += noise + "\n";
  map += "5 1 0 0 3" + noise + "\x1a" + "never read\n";
  TempDir dir;
  Populate(dir, {{"m.ekm", map}});
  const RunResult result = RunProgram(EvkoutProgram(), {"m.ekm", "7"}, dir.path());
  // The noise holds a line feed (byte 10), which ends the first hex line;
  // the rest of the noise is the second. Neither has a number where one
  // could start, so both are hexes without values: tile 131, TT1 0, RC 0.
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  const std::string header = MapSetHeader(2, 1, 7);
  // After the header: the terrain block (two 16-bit zeros), the RC block and
  // the two zero blocks, then the tile block.
  EXPECT_EQ(
      ReadDirectory(dir.path()),
      (DirectoryContents{{"m.ekm", map},
                         {"Game007.scn", Golden("Game007.scn")},
                         {"Map07.stm", Bytes({1, 0, 1, 0})},
                         {"Map07.set", header + std::string(10, '\0') + Bytes({131, 0, 131, 0})}}));

  TempDir config_dir;
  Populate(config_dir,
           {{"Map07.set", MapSetFile(1, 1, {0}, {})},
            {"mapset.txt", "1\n2\n3\n0\n0\n0\n" + noise + noise + "\x1a" + "1 0 0 5\n"}});
  const RunResult config = RunProgram(EvkinProgram(), {"7"}, config_dir.path());
  EXPECT_EQ(config.status, 0);
  EXPECT_EQ(config.out, Console("\nDone with map 7"));
}

}  // namespace
}  // namespace evk::testing
