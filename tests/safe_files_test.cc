// The safe-write promises end to end, where the test can arrange what the
// system does: a rename refused in a sticky folder or on an append-only file,
// the umask, and the temporary files that a killed run leaves.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace evk::testing
