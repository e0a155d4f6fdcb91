// Failures that the operating system rarely gives (a read error, a failed
// fsync or close, a refused rename, a folder that cannot be listed or made),
// made on purpose through the file layer's seam for system calls: the
// programs run in this process, in a fresh directory, with one call made to
// fail.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "evkmap/evkmap.h"
#include "exporter/evkout.h"
#include "formats/dos_file.h"
#include "importer/evkin.h"
#include "tests/e2e_case.h"
#include "tests/test_support.h"

namespace evk::testing {
namespace {

enum class Call {
  kOpenRead,
  kRead,
  kCreateNew,
  kWrite,
  kSync,
  kClose,
  kRename,
  kRemove,
  kLook,
  kListFolder,
  kMakeFolder,
  kSyncFolder
};

// For a Fault: every call of the kind, not only the nth.
constexpr int kEvery = -1;

// While it lives, the file layer's calls go through it to the system, and the
// nth call (from 1; 0 for none, kEvery for all) of one kind whose file name
// contains `name_part` fails with EIO. A call on a descriptor goes by the name that the
// descriptor was opened under, a rename by the name it renames. A failing
// close still closes.
class Fault {
 public:
  explicit Fault(Call call, int nth = 0, std::string name_part = "") {
    state_ = {call, nth, std::move(name_part), 0, {}, SystemFileCalls()};
    FileSystemCalls calls = SystemFileCalls();
    calls.open_read = OpenRead;
    calls.read = Read;
    calls.create_new = CreateNew;
    calls.write = Write;
    calls.sync = Sync;
    calls.close = Close;
    calls.rename = Rename;
    calls.remove = Remove;
    calls.look = Look;
    calls.list_folder = ListFolder;
    calls.make_folder = MakeFolder;
    calls.sync_folder = SyncFolder;
    previous_ = ReplaceFileCalls(calls);
  }
  ~Fault() { ReplaceFileCalls(previous_); }
  Fault(const Fault&) = delete;
  Fault& operator=(const Fault&) = delete;

  // How many calls of the kind with the name part were made.
  [[nodiscard]] int count() const { return state_.count; }

 private:
  struct State {
    Call call;
    int nth;
    std::string name_part;
    int count;
    std::map<int, std::string> names;  // of open descriptors
    FileSystemCalls system;
  };

  static bool Fails(Call call, const std::string& name) {
    if (call != state_.call || name.find(state_.name_part) == std::string::npos) return false;
    if (++state_.count != state_.nth && state_.nth != kEvery) return false;
    errno = EIO;
    return true;
  }
  static int Opened(int fd, const char* name) {
    if (fd >= 0) state_.names[fd] = name;
    return fd;
  }
  static int OpenRead(const char* name) {
    return Fails(Call::kOpenRead, name) ? -1 : Opened(state_.system.open_read(name), name);
  }
  static long Read(int fd, void* buffer, std::size_t size) {
    return Fails(Call::kRead, state_.names[fd]) ? -1 : state_.system.read(fd, buffer, size);
  }
  static int CreateNew(const char* name) {
    return Fails(Call::kCreateNew, name) ? -1 : Opened(state_.system.create_new(name), name);
  }
  static long Write(int fd, const void* bytes, std::size_t size) {
    return Fails(Call::kWrite, state_.names[fd]) ? -1 : state_.system.write(fd, bytes, size);
  }
  static int Sync(int fd) {
    return Fails(Call::kSync, state_.names[fd]) ? -1 : state_.system.sync(fd);
  }
  static int Close(int fd) {
    const std::string name = state_.names[fd];
    state_.names.erase(fd);
    const int closed = state_.system.close(fd);
    return Fails(Call::kClose, name) ? -1 : closed;
  }
  static int Rename(const char* from, const char* to) {
    return Fails(Call::kRename, from) ? -1 : state_.system.rename(from, to);
  }
  static int Remove(const char* name) {
    return Fails(Call::kRemove, name) ? -1 : state_.system.remove(name);
  }
  static int Look(const char* name, EntryInfo* info) {
    return Fails(Call::kLook, name) ? -1 : state_.system.look(name, info);
  }
  static int ListFolder(const char* folder, bool (*wanted)(std::string_view name),
                        std::vector<std::string>* names) {
    return Fails(Call::kListFolder, folder) ? -1 : state_.system.list_folder(folder, wanted, names);
  }
  static int MakeFolder(const char* name) {
    return Fails(Call::kMakeFolder, name) ? -1 : state_.system.make_folder(name);
  }

  static int SyncFolder(const char* folder) {
    return Fails(Call::kSyncFolder, folder) ? -1 : state_.system.sync_folder(folder);
  }

  static inline State state_{};
  FileSystemCalls previous_{};
};

struct Ran {
  int status;
  std::string out;
  DirectoryContents after;
  std::string err = "";  // evkmap's standard error
};

Ran RunIn(const DirectoryContents& before, InProcessRun<int> (*run)(const TempDir&)) {
  TempDir dir;
  Populate(dir, before);
  const InProcessRun<int> ran = run(dir);
  return {ran.status, ran.out, ReadDirectory(dir.path())};
}

InProcessRun<int> EvkinIn(const TempDir& dir) {
  const auto run = RunEvkinIn(dir, {"7"});
  return {static_cast<int>(run.status), run.out, run.err};
}
InProcessRun<int> EvkoutIn(const TempDir& dir) {
  const auto run = RunEvkoutIn(dir, {"MAP07.ekm", "7"});
  return {static_cast<int>(run.status), run.out, run.err};
}

Ran Evkin(const DirectoryContents& before) { return RunIn(before, EvkinIn); }
Ran Evkout(const DirectoryContents& before) { return RunIn(before, EvkoutIn); }

// evkin's inputs; the terrain configuration is longer than one read of the
// data line reader (16384 bytes), so that a read can fail part-way.
DirectoryContents EvkinInputs() {
  std::string config = "0\n0\n0\n0\n0\n0\n74 0 0 2 2 10 1 0 3\n";
  while (config.size() < 40000) config += ";a comment line that fills the file\r\n";
  config += "75 0 0 2 2 10 1 0 3\r\n";
  return {{"Map07.set", MapSetFile(2, 2, {73, 74, 11, 129}, {0, 0, 17, 255})},
          {"mapset.txt", config}};
}

DirectoryContents EvkoutOldTargets() {
  return {{"MAP07.ekm", Golden("MAP07.ekm")},
          {"Game007.scn", "old scenario"},
          {"Map07.stm", "old tile map"},
          {"Map07.set", "old map set"}};
}

Ran Evkmap(const DirectoryContents& before, const std::vector<std::string>& args) {
  TempDir dir;
  Populate(dir, before);
  const InProcessRun<evkmap::ExitStatus> ran = RunEvkmapIn(dir, args);
  return {static_cast<int>(ran.status), ran.out, ReadDirectory(dir.path()), ran.err};
}

const char* const kEvkoutOutputs[] = {"Game007.scn", "Map07.stm", "Map07.set"};

TEST(FileFaults, AReadErrorPartWayThroughMapsetTxt) {
  int reads = 0;
  {
    Fault count(Call::kRead, 0, "mapset.txt");
    ASSERT_EQ(Evkin(EvkinInputs()).status, 0);
    reads = count.count();
  }
  ASSERT_GE(reads, 3);  // more than one buffer's worth
  for (int nth = 1; nth <= reads; ++nth) {
    SCOPED_TRACE(nth);
    for (const DirectoryContents& before :
         {EvkinInputs(), With(EvkinInputs(), "MAP07.ekm", "old map")}) {
      Fault fault(Call::kRead, nth, "mapset.txt");
      const Ran ran = Evkin(before);
      EXPECT_EQ(ran.status, 10);
      EXPECT_EQ(ran.out, "\nConfig file read failed.");
      EXPECT_EQ(ran.after, before);
    }
  }
}

TEST(FileFaults, MapsetTxtThatCannotBeClosed) {
  Fault fault(Call::kClose, 1, "mapset.txt");
  const Ran ran = Evkin(EvkinInputs());
  EXPECT_EQ(ran.status, 10);
  EXPECT_EQ(ran.out, "\nConfig file read failed.");
  EXPECT_EQ(ran.after, EvkinInputs());
}

// A failed fsync, close or write of an output's temporary file fails the run
// and keeps the old file.
TEST(FileFaults, EvkinOutputThatCannotBeSyncedClosedOrWritten) {
  for (const Call call : {Call::kSync, Call::kClose, Call::kWrite}) {
    SCOPED_TRACE(static_cast<int>(call));
    for (const DirectoryContents& before :
         {EvkinInputs(), With(EvkinInputs(), "MAP07.ekm", "old map")}) {
      Fault fault(call, 1, "MAP07.ekm.new.");
      const Ran ran = Evkin(before);
      EXPECT_EQ(ran.status, 20);
      EXPECT_EQ(ran.out, "\nCould not write output.");
      EXPECT_EQ(ran.after, before);
      EXPECT_EQ(fault.count(), 1);
    }
  }
}

TEST(FileFaults, EvkoutOutputThatCannotBeSyncedClosedOrWritten) {
  for (const Call call : {Call::kSync, Call::kClose, Call::kWrite}) {
    for (const char* name : kEvkoutOutputs) {
      SCOPED_TRACE(std::to_string(static_cast<int>(call)) + " " + name);
      Fault fault(call, 1, std::string(name) + ".new.");
      const Ran ran = Evkout(EvkoutOldTargets());
      EXPECT_EQ(ran.status, 6);
      EXPECT_EQ(ran.out, std::string("\nCould not write ") + name + ".\n");
      EXPECT_EQ(ran.after, EvkoutOldTargets());
    }
  }
}

// The commit is undone whichever of its renames fails: each new file takes
// one rename over its target, and the targets already replaced get their
// copies back (or, where there was none, are removed).
TEST(FileFaults, EvkoutRenameFailuresUndoTheCommit) {
  DirectoryContents absent = {{"MAP07.ekm", Golden("MAP07.ekm")}};
  DirectoryContents mixed = absent;
  mixed["Map07.stm"] = "old tile map";
  DirectoryContents done = EvkoutOldTargets();
  done["Game007.scn"] = Golden("Game007.scn");
  done["Map07.stm"] = Golden("Map07.stm");
  done["Map07.set"] = Golden("Map07.set");
  for (const DirectoryContents& before : {EvkoutOldTargets(), absent, mixed}) {
    {
      Fault count(Call::kRename);
      const Ran ran = Evkout(before);
      ASSERT_EQ(ran.status, 0);
      EXPECT_EQ(ran.after, done);
      EXPECT_EQ(count.count(), 3);
    }
    for (int n = 1; n <= 3; ++n) {
      SCOPED_TRACE("rename " + std::to_string(n));
      Fault fault(Call::kRename, n);
      const Ran ran = Evkout(before);
      EXPECT_EQ(ran.status, 6);
      EXPECT_EQ(ran.out, std::string("\nCould not write ") + kEvkoutOutputs[n - 1] + ".\n");
      EXPECT_EQ(ran.after, before);
    }
  }
}

// Each step of the commit before its renames, the record (its bytes and its
// name in the folder) and the copies of the old targets, failing in turn:
// nothing is changed.
TEST(FileFaults, EvkoutRecordAndCopyFailuresChangeNothing) {
  struct Step {
    Call call;
    const char* name_part;
    const char* failed;  // the file named in the message
  };
  for (const Step& step :
       {Step{Call::kCreateNew, ".commit.", "Game007.scn"},
        Step{Call::kWrite, ".commit.", "Game007.scn"}, Step{Call::kSync, ".commit.", "Game007.scn"},
        Step{Call::kSyncFolder, "", "Game007.scn"},
        Step{Call::kCreateNew, "Map07.stm.old.", "Map07.stm"},
        Step{Call::kOpenRead, "Map07.set", "Map07.set"},
        Step{Call::kRead, "Map07.set", "Map07.set"},
        Step{Call::kWrite, "Map07.set.old.", "Map07.set"},
        Step{Call::kSync, "Game007.scn.old.", "Game007.scn"}}) {
    SCOPED_TRACE(std::to_string(static_cast<int>(step.call)) + " " + step.name_part);
    Fault fault(step.call, 1, step.name_part);
    const Ran ran = Evkout(EvkoutOldTargets());
    EXPECT_EQ(ran.status, 6);
    EXPECT_EQ(ran.out, std::string("\nCould not write ") + step.failed + ".\n");
    EXPECT_EQ(ran.after, EvkoutOldTargets());
    EXPECT_EQ(fault.count(), 1);
  }
}

// A copy that cannot be removed once all files are in leaves the run
// successful; the next run removes it, with the record that names it.
TEST(FileFaults, ACopyLeftAfterACommitGoesWithTheNextRun) {
  TempDir dir;
  Populate(dir, EvkoutOldTargets());
  {
    Fault fault(Call::kRemove, 1, "Map07.stm.old.");
    ASSERT_EQ(EvkoutIn(dir).status, 0);
    EXPECT_EQ(fault.count(), 1);
  }
  DirectoryContents done = EvkoutOldTargets();
  done["Game007.scn"] = Golden("Game007.scn");
  done["Map07.stm"] = Golden("Map07.stm");
  done["Map07.set"] = Golden("Map07.set");
  EXPECT_EQ(ReadDirectory(dir.path()).size(), done.size() + 2);  // the copy and the record
  EXPECT_EQ(EvkinIn(dir).status, 1);                             // no mapset.txt
  EXPECT_EQ(ReadDirectory(dir.path()), done);
}

// A file system that cannot sync at all: every fsync the system is asked for,
// of a file or of a folder, reaches it as an fsync of a pipe, which fails
// with EINVAL. There is nothing to sync, and the runs write all the same.
class NothingSyncs {
 public:
  NothingSyncs() {
    EXPECT_EQ(pipe(pipe_), 0);
    FileSystemCalls calls = SystemFileCalls();
    calls.sync = [](int) { return SystemFileCalls().sync(pipe_[1]); };
    calls.sync_folder = [](const char*) { return SystemFileCalls().sync(pipe_[1]); };
    previous_ = ReplaceFileCalls(calls);
  }
  ~NothingSyncs() {
    ReplaceFileCalls(previous_);
    close(pipe_[0]);
    close(pipe_[1]);
  }
  NothingSyncs(const NothingSyncs&) = delete;
  NothingSyncs& operator=(const NothingSyncs&) = delete;

 private:
  static inline int pipe_[2] = {-1, -1};
  FileSystemCalls previous_{};
};

TEST(FileFaults, AFileSystemThatCannotSyncIsWrittenAllTheSame) {
  {
    SCOPED_TRACE("evkin");
    const DirectoryContents before = With(EvkinInputs(), "MAP07.ekm", "old map");
    const NothingSyncs nothing_syncs;
    const Ran ran = Evkin(before);
    EXPECT_EQ(ran.status, 0) << ran.out;
    EXPECT_EQ(ran.after.size(), before.size());
    EXPECT_NE(ran.after.at("MAP07.ekm"), "old map");
  }
  {
    SCOPED_TRACE("evkout");
    DirectoryContents done = EvkoutOldTargets();
    done["Game007.scn"] = Golden("Game007.scn");
    done["Map07.stm"] = Golden("Map07.stm");
    done["Map07.set"] = Golden("Map07.set");
    const NothingSyncs nothing_syncs;
    const Ran ran = Evkout(EvkoutOldTargets());
    EXPECT_EQ(ran.status, 0) << ran.out;
    EXPECT_EQ(ran.after, done);
  }
}

TEST(FileFaults, EvkinRenameFailuresKeepTheOldFile) {
  const DirectoryContents before = With(EvkinInputs(), "MAP07.ekm", "old map");
  for (const int nth : {1}) {
    Fault fault(Call::kRename, nth);
    const Ran ran = Evkin(before);
    EXPECT_EQ(ran.status, 20);
    EXPECT_EQ(ran.out, "\nCould not write output.");
    EXPECT_EQ(ran.after, before);
  }
}

// evkmap looks at, lists and makes folders through the same seam: each call
// failing gives the message and status of a folder or file that the system
// refuses, and nothing is written.
TEST(FileFaults, EvkmapFolderCallsThatFail) {
  const DirectoryContents maps = {{"maps", "<dir>"}, {"maps/MAP07.ekm", Golden("MAP07.ekm")}};
  const DirectoryContents two = With(With(maps, "other", "<dir>"), "other/MAP07.ekm", "");
  struct Step {
    const char* name;
    std::vector<std::string> args;
    DirectoryContents before;
    Call call;
    int nth;
    const char* name_part;
    std::string out;
    std::string err;
    int status;
  };
  const std::string unreadable = "maps: error: the folder cannot be read [file-access]\n";
  const std::string missing_map =
      "maps/MAP07.ekm: error: no such file: nothing to check [file-access]\n"
      "maps/MAP07.ekm: 1 error\n";
  const Step steps[] = {
      {"check, listing", {"check", "maps"}, maps, Call::kListFolder, 1, "maps", unreadable, "", 4},
      {"render, listing",
       {"render", "maps", "-o", "pics"},
       maps,
       Call::kListFolder,
       1,
       "maps",
       unreadable,
       "",
       4},
      {"render, making the folder",
       {"render", "maps", "-o", "pics"},
       maps,
       Call::kMakeFolder,
       1,
       "pics",
       "",
       "evkmap: cannot make the folder pics (" + std::string(std::strerror(EIO)) +
           "): nothing written\n",
       3},
      {"diff, listing",
       {"diff", "maps", "other"},
       two,
       Call::kListFolder,
       1,
       "other",
       "other: error: the folder cannot be read [file-access]\n",
       "",
       2},
      // A name that cannot be looked at is taken for a missing one.
      {"check, looking at the folder",
       {"check", "maps"},
       maps,
       Call::kLook,
       kEvery,
       "maps",
       "maps: error: no such file: nothing to check [file-access]\nmaps: 1 error\n",
       "",
       4},
      {"check, looking at a map in it",
       {"check", "maps"},
       maps,
       Call::kLook,
       kEvery,
       "MAP07",
       missing_map + "1 file checked: 1 error\n",  // after a folder, the totals
       "",
       4},
      {"check, looking at a map",
       {"check", "maps/MAP07.ekm"},
       maps,
       Call::kLook,
       kEvery,
       "MAP07",
       missing_map,
       "",
       4},
      {"fix, looking at the map",
       {"fix", "maps/MAP07.ekm"},
       maps,
       Call::kLook,
       kEvery,
       "MAP07",
       "maps/MAP07.ekm: error: no such file: nothing fixed [file-access]\n",
       "",
       4},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    Fault fault(step.call, step.nth, step.name_part);
    const Ran ran = Evkmap(step.before, step.args);
    EXPECT_EQ(ran.out, step.out);
    EXPECT_EQ(ran.err, step.err);
    EXPECT_EQ(ran.status, step.status);
    DirectoryContents top;  // nothing is written into a folder named
    for (const auto& [name, bytes] : step.before) {
      if (name.find('/') == std::string::npos) top[name] = bytes;
    }
    EXPECT_EQ(ran.after, top);
    EXPECT_GE(fault.count(), 1);
  }
}

}  // namespace
}  // namespace evk::testing
