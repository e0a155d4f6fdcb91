#include "formats/dos_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tests/test_support.h"

namespace evk {
namespace {

using testing::ReadDirectory;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

TEST(ResolveDosName, ExactNameThenFirstCaseVariant) {
  TempDir dir;
  WriteFile(dir / "MAP07.SET", "upper");
  WriteFile(dir / "map07.set", "lower");
  // The three spellings are separate entries only where the file system tells letter case apart.
  WriteFile(dir / "Map07.Set", "mixed");
  const std::string prefix = dir.path() + "/";
  EXPECT_EQ(ResolveDosName(prefix + "map07.set"), prefix + "map07.set");
  // No exact match: "MAP07.SET" is the first of the variants in byte order.
  EXPECT_EQ(ResolveDosName(prefix + "Map07.set"), prefix + "MAP07.SET");
  EXPECT_EQ(ResolveDosName(prefix + "nothing.txt"), prefix + "nothing.txt");
  // Only the last component is matched loosely.
  EXPECT_EQ(ResolveDosName(dir.path() + "/NOPE/map07.set"), dir.path() + "/NOPE/map07.set");
  // Letters only: no other characters are folded.
  WriteFile(dir / "a_b", "x");
  // Folding makes the letters of the two names equal, so '-' against '_' is all that keeps them
  // apart.
  EXPECT_EQ(ResolveDosName(prefix + "A-B"), prefix + "A-B");
}

// Every ASCII letter folds both ways, and nothing else: the characters just
// before and after each run of letters stay as they are.
TEST(ResolveDosName, FoldsEveryLetterBothWays) {
  // Two folders, so that each lookup finds one candidate, in the other case; in a shared folder
  // the exact name would win and nothing would be folded.
  TempDir upper;
  TempDir lower;
  for (char c = 'A'; c <= 'Z'; ++c) {
    WriteFile(upper / (std::string(1, c) + ".EKM"), "");
    WriteFile(lower / (std::string(1, static_cast<char>(c - 'A' + 'a')) + ".ekm"), "");
  }
  for (char c = 'A'; c <= 'Z'; ++c) {
    const std::string big = std::string(1, c) + ".EKM";
    const std::string small = std::string(1, static_cast<char>(c - 'A' + 'a')) + ".ekm";
    EXPECT_EQ(ResolveDosName(upper / small), upper / big);
    EXPECT_EQ(ResolveDosName(lower / big), lower / small);
  }
  // '@' and '[' lie 32 below '`' and '{', as 'A' and 'Z' below 'a' and 'z'.
  TempDir others;
  WriteFile(others / "@x", "");
  WriteFile(others / "[x", "");
  EXPECT_EQ(ResolveDosName(others / "`x"), others / "`x");
  EXPECT_EQ(ResolveDosName(others / "{x"), others / "{x");
}

TEST(ResolveDosName, PassesOverFolders) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "MAP07.SET").c_str(), 0755), 0);
  EXPECT_EQ(ResolveDosName(dir / "Map07.set"), dir / "Map07.set");
  WriteFile(dir / "map07.set", "file");
  // "MAP07.SET" comes first in byte order but is a folder, so the later file is taken.
  EXPECT_EQ(ResolveDosName(dir / "Map07.set"), dir / "map07.set");
  // A folder with the exact name is the name.
  EXPECT_EQ(ResolveDosName(dir / "MAP07.SET"), dir / "MAP07.SET");
}

// A folder is looked up by the same rule, among folders only.
TEST(ResolveDosFolderName, PassesOverFiles) {
  TempDir dir;
  WriteFile(dir / "MAPS", "file");
  EXPECT_EQ(ResolveDosFolderName(dir / "maps"), dir / "maps");
  ASSERT_EQ(mkdir((dir / "Maps").c_str(), 0755), 0);
  EXPECT_EQ(ResolveDosFolderName(dir / "maps"), dir / "Maps");
  // An exact name wins here too, even though "MAPS" is a file and "Maps" is the folder.
  EXPECT_EQ(ResolveDosFolderName(dir / "MAPS"), dir / "MAPS");
}

TEST(InputFile, ReadsBytesAndRefusesDirectories) {
  TempDir dir;
  // The length is given because a plain literal would end at the zero byte, after four characters.
  // Reading in text mode could change the line end or stop at 0x1a.
  WriteFile(dir / "data", std::string("a\r\n\x1a\0b", 6));
  InputFile file(dir / "data");
  ASSERT_TRUE(file.is_open());
  std::array<std::uint8_t, 16> bytes{};
  EXPECT_EQ(file.Read(bytes), 6u);
  EXPECT_EQ(file.Read(bytes), 0u);
  EXPECT_TRUE(file.Close());

  ASSERT_EQ(mkdir((dir / "folder").c_str(), 0755), 0);
  EXPECT_FALSE(InputFile(dir / "folder").is_open());
  EXPECT_FALSE(InputFile(dir / "missing").is_open());
}

TEST(OutputFile, ReplacesOnlyOnCommit) {
  TempDir dir;
  WriteFile(dir / "out.bin", "old");
  {
    OutputFile file(dir / "out.bin");
    file.Write(std::string_view("new bytes"));
    ASSERT_TRUE(file.Finish());
    EXPECT_EQ(ReadFile(dir / "out.bin"), "old");  // still the old file
    ASSERT_TRUE(file.Commit());
  }
  EXPECT_EQ(ReadDirectory(dir.path()), (testing::DirectoryContents{{"out.bin", "new bytes"}}));
}

TEST(OutputFile, AnUnfinishedFileLeavesNoTrace) {
  TempDir dir;
  WriteFile(dir / "out.bin", "old");
  {
    OutputFile file(dir / "out.bin");
    file.Write(std::string_view("partial"));
  }
  {
    // Finish alone must not replace the target: without Commit, the destructor has to discard
    // finished bytes too.
    OutputFile file(dir / "out.bin");
    file.Write(std::string_view("finished but not committed"));
    ASSERT_TRUE(file.Finish());
  }
  EXPECT_EQ(ReadDirectory(dir.path()), (testing::DirectoryContents{{"out.bin", "old"}}));
}

TEST(OutputFile, KeepsTheNameAndModeOfTheFileItReplaces) {
  TempDir dir;
  WriteFile(dir / "MAP07.EKM", "old");
  // Owner read and write, others read, group nothing: a mode that a newly created file would
  // hardly get by default.
  ASSERT_EQ(chmod((dir / "MAP07.EKM").c_str(), 0604), 0);
  OutputFile file(dir / "MAP07.ekm");
  file.Write(std::string_view("new"));
  ASSERT_TRUE(file.Finish());
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(ReadDirectory(dir.path()), (testing::DirectoryContents{{"MAP07.EKM", "new"}}));
  struct stat info {};
  ASSERT_EQ(stat((dir / "MAP07.EKM").c_str(), &info), 0);
  // The mask drops the file type bits: 0100604 becomes 0604.
  EXPECT_EQ(info.st_mode & 07777u, 0604u);
}

TEST(OutputFile, RefusesADirectory) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "out.bin").c_str(), 0755), 0);
  OutputFile file(dir / "out.bin");
  file.Write(std::string_view("x"));
  // The refusal shows at Finish, and Commit after a failed Finish must fail as well.
  EXPECT_FALSE(file.Finish());
  EXPECT_FALSE(file.Commit());
  EXPECT_EQ(ReadDirectory(dir.path()), (testing::DirectoryContents{{"out.bin", "<dir>"}}));
}

// The system's sync: a descriptor of what has nothing to sync (a pipe, where
// fsync gives EINVAL) counts as synced; one that is no descriptor fails.
TEST(SystemFileCalls, SyncTakesWhatCannotBeSyncedForSynced) {
  TempDir dir;
  WriteFile(dir / "file", "bytes");
  const int file = open((dir / "file").c_str(), O_WRONLY);
  int pipe_ends[2] = {-1, -1};
  ASSERT_EQ(pipe(pipe_ends), 0);
  int closed[2] = {-1, -1};
  ASSERT_EQ(pipe(closed), 0);
  close(closed[0]);
  close(closed[1]);
  struct Descriptor {
    const char* what;
    int fd;
    int result;
    int error;  // when it fails
  };
  for (const Descriptor& d :
       {Descriptor{"a file", file, 0, 0}, Descriptor{"a pipe", pipe_ends[1], 0, 0},
        Descriptor{"a closed descriptor", closed[1], -1, EBADF}}) {
    SCOPED_TRACE(d.what);
    errno = 0;
    const int result = SystemFileCalls().sync(d.fd);
    const int error = errno;
    EXPECT_EQ(result, d.result);
    if (result != 0) {
      EXPECT_EQ(error, d.error);
    }
  }
  close(file);
  close(pipe_ends[0]);
  close(pipe_ends[1]);
}

}  // namespace
}  // namespace evk
