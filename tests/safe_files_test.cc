// The safe-write promises end to end, where the test can arrange what the
// system does: a rename refused in a sticky folder or on an append-only file,
// the umask, and the temporary files that a killed run leaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "formats/dos_file.h"
#include "formats/map_file_names.h"
#include "formats/text_format.h"
#include "tests/e2e_case.h"
#include "tests/test_support.h"

namespace evk::testing {
namespace {

DirectoryContents EvkinInputs() {
  return {{"Map07.set", MapSetFile(2, 2, {73, 74, 11, 129}, {0, 0, 17, 255})},
          {"mapset.txt", "0\n0\n0\n0\n0\n0\n"}};
}

DirectoryContents EvkoutOldTargets() {
  return {{"MAP07.ekm", Golden("MAP07.ekm")},
          {"Game007.scn", "old scenario"},
          {"Map07.stm", "old tile map"},
          {"Map07.set", "old map set"}};
}

// A sticky folder in which this user may write every target, but not rename
// the tile map file, which another user owns: the scenario file, already
// staged and put in place when the tile map's rename is refused, is put back.
TEST(EvkoutFiles, AStickyFolderThatRefusesARenameChangesNoTarget) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root, to run the program as another user";
  if (NamesAreCaseInsensitive()) GTEST_SKIP() << "a runner's child runs as root";
  TempDir dir;
  DirectoryContents before = {
      {"m.ekm", "1\r\n1\r\n5 3 0 0 9\r\n"}, {"Game007.scn", "OLD\n"}, {"Map07.stm", "OLD\n"}};
  Populate(dir, before);
  ASSERT_EQ(chmod(dir.path().c_str(), 01777), 0);
  constexpr uid_t kNobody = 65534;
  ASSERT_EQ(chown((dir / "Game007.scn").c_str(), kNobody, static_cast<gid_t>(-1)), 0);
  ASSERT_EQ(chmod((dir / "Map07.stm").c_str(), 0666), 0);  // root's, writable by all
  const RunResult result =
      RunProgram(EvkoutProgram(), {"m.ekm", "7"}, dir.path(), RunOptions{.unprivileged = true});
  EXPECT_EQ(result.out, "\nCould not write Map07.stm.\n");
  EXPECT_EQ(result.status, 6);
  EXPECT_EQ(ReadDirectory(dir.path()), before);
}

// Sets the append-only attribute on a file while it lives.
class AppendOnly {
 public:
  explicit AppendOnly(std::string path) : path_(std::move(path)) {
    set_ = RunningAsRoot() && std::system("command -v chattr >/dev/null 2>&1") == 0 &&
           std::system(("chattr +a '" + path_ + "' 2>/dev/null").c_str()) == 0;
  }
  ~AppendOnly() {
    if (set_ && std::system(("chattr -a '" + path_ + "'").c_str()) != 0) {
      ADD_FAILURE() << "chattr -a " << path_;
    }
  }
  AppendOnly(const AppendOnly&) = delete;
  AppendOnly& operator=(const AppendOnly&) = delete;
  [[nodiscard]] bool set() const { return set_; }

 private:
  std::string path_;
  bool set_ = false;
};

constexpr const char* kNoAppendOnly =
    "cannot make a file append-only (needs root, chattr and a file system with the attribute)";

// An append-only file can be written but not renamed: the two files renamed
// in before it are put back.
TEST(EvkoutFiles, AnAppendOnlyTargetChangesNoTarget) {
  TempDir dir;
  Populate(dir, EvkoutOldTargets());
  const AppendOnly append_only(dir / "Map07.set");
  if (!append_only.set()) GTEST_SKIP() << kNoAppendOnly;
  const RunResult result = RunProgram(EvkoutProgram(), {"MAP07.ekm", "7"}, dir.path());
  EXPECT_EQ(result.out, Console("\nCould not write Map07.set.\n"));
  EXPECT_EQ(result.status, 6);
  EXPECT_EQ(ReadDirectory(dir.path()), EvkoutOldTargets());
}

TEST(EvkinFiles, AnAppendOnlyTargetIsKept) {
  TempDir dir;
  const DirectoryContents before = With(EvkinInputs(), "MAP07.ekm", "old map");
  Populate(dir, before);
  const AppendOnly append_only(dir / "MAP07.ekm");
  if (!append_only.set()) GTEST_SKIP() << kNoAppendOnly;
  const RunResult result = RunProgram(EvkinProgram(), {"7"}, dir.path());
  EXPECT_EQ(result.out, Console("\nCould not write output."));
  EXPECT_EQ(result.status, 20);
  EXPECT_EQ(ReadDirectory(dir.path()), before);
}

// In an append-only folder nothing can be renamed or removed: every run
// fails as a failed write and leaves its temporary files, which later runs
// take for what they are, never for targets; once the folder allows it, the
// next run clears them away.
TEST(EvkoutFiles, AnAppendOnlyFolderKeepsTheTargetsAndItsLeftoversGoLater) {
  TempDir dir;
  Populate(dir, EvkoutOldTargets());
  {
    const AppendOnly append_only(dir.path());
    if (!append_only.set()) GTEST_SKIP() << kNoAppendOnly;
    for (int run = 0; run < 2; ++run) {
      const RunResult result = RunProgram(EvkoutProgram(), {"MAP07.ekm", "7"}, dir.path());
      EXPECT_EQ(result.out, Console("\nCould not write Game007.scn.\n"));
      EXPECT_EQ(result.status, 6);
      EXPECT_EQ(RunProgram(EvkinProgram(), {"7"}, dir.path()).status, 1);  // no mapset.txt
      DirectoryContents after = ReadDirectory(dir.path());
      std::erase_if(after, [](const auto& entry) { return entry.first.front() == '.'; });
      EXPECT_EQ(after, EvkoutOldTargets());
    }
    EXPECT_GT(ReadDirectory(dir.path()).size(), EvkoutOldTargets().size());
  }
  EXPECT_EQ(RunProgram(EvkinProgram(), {"7"}, dir.path()).status, 1);
  EXPECT_EQ(ReadDirectory(dir.path()), EvkoutOldTargets());
}

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777u) : 0u;
}

// New outputs get mode 0666 less the umask, as any program's new file does.
TEST(EvkinFiles, NewOutputsTakeTheUmask) {
  if (NamesAreCaseInsensitive()) GTEST_SKIP() << "Windows files have no mode bits";
  for (const int mask : {0, 022, 077}) {
    SCOPED_TRACE(mask);
    TempDir dir;
    Populate(dir, EvkinInputs());
    ASSERT_EQ(RunProgram(EvkinProgram(), {"7"}, dir.path(), RunOptions{.umask = mask}).status, 0);
    EXPECT_EQ(ModeOf(dir / "MAP07.ekm"), 0666u & ~static_cast<mode_t>(mask));
  }
}

TEST(EvkoutFiles, NewOutputsTakeTheUmask) {
  if (NamesAreCaseInsensitive()) GTEST_SKIP() << "Windows files have no mode bits";
  for (const int mask : {0, 022, 077}) {
    SCOPED_TRACE(mask);
    TempDir dir;
    Populate(dir, {{"MAP07.ekm", Golden("MAP07.ekm")}});
    ASSERT_EQ(RunProgram(EvkoutProgram(), {"MAP07.ekm", "7"}, dir.path(), RunOptions{.umask = mask})
                  .status,
              0);
    for (const char* name : {"Game007.scn", "Map07.stm", "Map07.set"}) {
      EXPECT_EQ(ModeOf(dir / name), 0666u & ~static_cast<mode_t>(mask)) << name;
    }
  }
}

// A run holds its folder's lock from its start, so any temporary new file of
// the programs' outputs that it finds there is a dead run's, however young:
// it is removed. Anything else is kept: an old file under ".old." that no
// commit record names, names of another pattern, and other users' files.
TEST(EvkinFiles, RemovesTheTemporariesThatKilledRunsLeft) {
  const DirectoryContents kept = {
      {".MAP07.ekm.old.Ab12Cd", "an old file no record names"},
      {".MAP07.ekm.new.Ab12C", "five letters"},
      {".MAP07.ekm.new.Ab-2Cd", "not a letter"},
      {".notes.txt.new.Ab12Cd", "not a map file"},
      {"MAP07.ekm.new.Ab12Cd", "no dot"},
      {".MAP07.ekm.new.Ab12Cd.txt", "more after it"},
  };
  const DirectoryContents left = {{".MAP07.ekm.new.Ab12Cd", "killed"},
                                  {".MAP07.ekm.new.fresh1", "killed a moment ago"},
                                  {".map08.EKM.new.zz99ZZ", "another map, any case"},
                                  {".Map07.set.new.Ab12Cd", "an evkout run's"},
                                  {".Game123.scn.new.Ab12Cd", "an evkout run's"}};
  TempDir dir;
  DirectoryContents before = EvkinInputs();
  for (const auto& entry : kept) before.insert(entry);
  for (const auto& entry : left) before.insert(entry);
  Populate(dir, before);
  ASSERT_EQ(RunProgram(EvkinProgram(), {"7"}, dir.path()).status, 0);
  DirectoryContents after = EvkinInputs();
  for (const auto& entry : kept) after.insert(entry);
  DirectoryContents actual = ReadDirectory(dir.path());
  EXPECT_EQ(actual.erase("MAP07.ekm"), 1u);  // its bytes are checked elsewhere
  EXPECT_EQ(actual, after);
}

TEST(EvkoutFiles, RemovesTheTemporariesThatKilledRunsLeft) {
  TempDir dir;
  DirectoryContents before = EvkoutOldTargets();
  before[".Game007.scn.new.Ab12Cd"] = "killed";
  before[".Map07.stm.new.Ab12Cd"] = "killed";
  before[".Map07.set.new.Ab12Cd"] = "killed";
  before[".MAP07.ekm.new.fresh1"] = "an evkin run's";
  before[".Map07.set.old.Ab12Cd"] = "an old file no record names";
  Populate(dir, before);
  ASSERT_EQ(RunProgram(EvkoutProgram(), {"MAP07.ekm", "7"}, dir.path()).status, 0);
  const DirectoryContents after = {{"MAP07.ekm", Golden("MAP07.ekm")},
                                   {"Game007.scn", Golden("Game007.scn")},
                                   {"Map07.stm", Golden("Map07.stm")},
                                   {"Map07.set", Golden("Map07.set")},
                                   {".Map07.set.old.Ab12Cd", "an old file no record names"}};
  EXPECT_EQ(ReadDirectory(dir.path()), after);
}

// Sets the time `path` was last written to `hours` hours ago.
void WrittenHoursAgo(const std::string& path, int hours) {
  const timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - hours * 3600L, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

constexpr int kDay = 24;

// Outside evkin's and evkout's runs no lock keeps other runs away, so a
// temporary file beside an output may be a live run's: `evkmap fix -o` takes
// for a killed run's only those of its own output's pattern last written more
// than a day ago.
TEST(TemporaryFiles, FixRemovesOnlyTheDayOldOnesOfItsOutput) {
  struct Leftover {
    const char* name;
    int hours;  // since it was last written
    bool removed;
  };
  // clang-format off
  const Leftover leftovers[] = {
  //  name                       hours     removed
    {".out.ekm.new.Fresh0",      0,        false},
    {".out.ekm.new.Hours2",      2,        false},
    {".out.ekm.new.Hour23",      kDay - 1, false},
    {".out.ekm.new.Hour25",      kDay + 1, true},
    {".out.ekm.new.Days03",      3 * kDay, true},
    {".m.ekm.new.Days03",        3 * kDay, false},  // another file's
    {".out.ekm.old.Days03",      3 * kDay, false},  // a copy, never a new file
    {".out.ekm.new.Days3",       3 * kDay, false},  // five letters
  };
  // clang-format on
  TempDir dir;
  const std::string map = EvkFile(1, 1, {Hex(12, 4, 0)});
  DirectoryContents after = {{"m.ekm", map}, {"out.ekm", map}};
  for (const Leftover& leftover : leftovers) {
    WriteFile(dir / leftover.name, "a killed run's");
    WrittenHoursAgo(dir / leftover.name, leftover.hours);
    if (!leftover.removed) after[leftover.name] = "a killed run's";
  }
  WriteFile(dir / "m.ekm", map);
  const RunResult result = RunProgram(EvkmapProgram(), {"fix", "m.ekm", "-o", "out.ekm"},
                                      dir.path(), {.standard_error = StandardError::kCaptured});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(ReadDirectory(dir.path()), after);
}

// Temporary names of another user's are never taken for leftovers of this
// user's runs, however old: evkin, evkout and `evkmap fix -o` keep them, and
// remove this user's beside them.
TEST(TemporaryFiles, AnotherUsersAreKept) {
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root, to give a file to another user";
  if (NamesAreCaseInsensitive()) GTEST_SKIP() << "Windows files have no owners here";
  constexpr uid_t kNobody = 65534;
  const std::string map = EvkFile(1, 1, {Hex(12, 4, 0)});
  struct Run {
    const char* what;
    std::vector<std::string> program_and_args;
    DirectoryContents inputs;
  };
  const Run runs[] = {
      {"evkin",
       {EvkinProgram(), "1"},
       {{"Map01.set", MapSetFile(1, 1, {11}, {0})}, {"mapset.txt", "0\n0\n0\n0\n0\n0\n"}}},
      {"evkout", {EvkoutProgram(), "MAP01.ekm", "1"}, {{"MAP01.ekm", map}}},
      {"evkmap fix -o", {EvkmapProgram(), "fix", "m.ekm", "-o", "MAP01.ekm"}, {{"m.ekm", map}}},
  };
  const DirectoryContents others = {{".Map01.stm.new.Ab12Cd", "another user's"},
                                    {".MAP01.ekm.new.Ab12Cd", "another user's"}};
  for (const Run& run : runs) {
    SCOPED_TRACE(run.what);
    TempDir dir;
    Populate(dir, run.inputs);
    for (const auto& [name, bytes] : others) {
      WriteFile(dir / name, bytes);
      ASSERT_EQ(chown((dir / name).c_str(), kNobody, kNobody), 0);
      WrittenHoursAgo(dir / name, 3 * kDay);
    }
    WriteFile(dir / ".MAP01.ekm.new.Zz99Yy", "this user's");
    WrittenHoursAgo(dir / ".MAP01.ekm.new.Zz99Yy", 3 * kDay);
    const std::vector<std::string> args(run.program_and_args.begin() + 1,
                                        run.program_and_args.end());
    ASSERT_EQ(RunProgram(run.program_and_args.front(), args, dir.path()).status, 0);
    DirectoryContents after = ReadDirectory(dir.path());
    std::erase_if(after, [](const auto& entry) { return entry.first.front() != '.'; });
    EXPECT_EQ(after, others);
  }
}

// The leftovers of every map number's files, in each of the four names, are
// found for what they are, as `evkmap check` names them, and the next run
// removes them all.
TEST(TemporaryFiles, ThoseOfEveryMapNumberAreFoundAndRemoved) {
  TempDir dir;
  Populate(dir, EvkinInputs());
  std::vector<std::string> names;
  for (int nn = 0; nn <= kMaxMapNumber; ++nn) {
    for (const char* format :
         {kScenarioFileName, kTileMapFileName, kMapSetFileName, kEvkMapFileName}) {
      std::string name = ".";
      name += Formatted(format, nn);
      name += ".new.Ab12Cd";
      names.push_back(name);
      WriteFile(dir / names.back(), "killed");
    }
  }
  std::sort(names.begin(), names.end());
  std::vector<std::string> found;
  for (const Leftover& leftover : FindLeftovers(dir.path() + "/", IsMapFileName)) {
    EXPECT_EQ(leftover.kind, Leftover::Kind::kNewFile) << leftover.name;
    found.push_back(leftover.name);
  }
  EXPECT_EQ(found, names);
  ASSERT_EQ(RunProgram(EvkinProgram(), {"7"}, dir.path()).status, 0);
  DirectoryContents after = ReadDirectory(dir.path());
  EXPECT_EQ(after.erase("MAP07.ekm"), 1u);
  EXPECT_EQ(after, EvkinInputs());
}

}  // namespace
}  // namespace evk::testing
