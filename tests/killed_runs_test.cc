// Runs stopped dead at every step of their file layer, as a kill or a crash
// stops them, and runs held at every step while another starts in the same
// folder. The runs are evkin's and evkout's Run, in a child process, with
// every call of the file layer going through a seam that counts the calls
// and ends the child, or holds it, before the chosen one. The next run after
// a kill is the built program, so that under a runner it is the Windows one
// that puts the folder right.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "exporter/evkout.h"
#include "formats/dos_file.h"
#include "importer/evkin.h"
#include "tests/e2e_case.h"
#include "tests/test_support.h"

namespace evk::testing {
namespace {

constexpr int kKilled = 99;  // the status of a child ended at its step

// While it lives, every call of the file layer counts as a step. Before step
// `stop` (from 1; 0 for none) the process ends at once with kKilled, or, when
// `held` is given, writes a byte to `held` and waits for one on `go`. Before
// each lock, a byte goes to `locking` when it is given.
struct Plan {
  int stop = 0;
  int held = -1;
  int go = -1;
  int locking = -1;
};

class Steps {
 public:
  explicit Steps(Plan plan) {
    plan_ = plan;
    count_ = 0;
    system_ = SystemFileCalls();
    FileSystemCalls calls;
    calls.open_read = [](const char* name) { return Step(), system_.open_read(name); };
    calls.read = [](int fd, void* buffer, std::size_t size) {
      return Step(), system_.read(fd, buffer, size);
    };
    calls.create_new = [](const char* name) { return Step(), system_.create_new(name); };
    calls.write = [](int fd, const void* bytes, std::size_t size) {
      return Step(), system_.write(fd, bytes, size);
    };
    calls.sync = [](int fd) { return Step(), system_.sync(fd); };
    calls.close = [](int fd) { return Step(), system_.close(fd); };
    calls.rename = [](const char* from, const char* to) {
      return Step(), system_.rename(from, to);
    };
    calls.remove = [](const char* name) { return Step(), system_.remove(name); };
    calls.lock_folder = [](const char* folder, unsigned timeout_ms) {
      Step();
      if (plan_.locking >= 0) Signal(plan_.locking);
      return system_.lock_folder(folder, timeout_ms);
    };
    calls.unlock_folder = [](std::intptr_t token) { Step(), system_.unlock_folder(token); };
    calls.sync_folder = [](const char* folder) { return Step(), system_.sync_folder(folder); };
    previous_ = ReplaceFileCalls(calls);
  }
  ~Steps() { ReplaceFileCalls(previous_); }
  Steps(const Steps&) = delete;
  Steps& operator=(const Steps&) = delete;

  [[nodiscard]] static int count() { return count_; }

 private:
  static void Signal(int fd) {
    const char byte = 's';
    if (write(fd, &byte, 1) != 1) _exit(kKilled + 1);
  }
  static void Step() {
    if (++count_ != plan_.stop) return;
    if (plan_.held < 0) _exit(kKilled);
    Signal(plan_.held);
    char byte = 0;
    if (read(plan_.go, &byte, 1) != 1) _exit(kKilled + 1);
  }

  static inline Plan plan_{};
  static inline int count_ = 0;
  static inline FileSystemCalls system_{};
  FileSystemCalls previous_{};
};

// Runs `run` in a child process in `dir`, with the steps planned; the child's
// status comes from Wait.
pid_t Spawn(const TempDir& dir, Plan plan, const std::function<int()>& run) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(kKilled + 2);
    const Steps steps(plan);
    _exit(run());
  }
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Reads one byte from `fd`; false when nothing comes within a minute (the
// test then fails rather than hang) or the writer has gone.
bool Await(int fd) {
  pollfd ready = {fd, POLLIN, 0};
  char byte = 0;
  return poll(&ready, 1, 60'000) == 1 && read(fd, &byte, 1) == 1;
}

struct Pipe {
  Pipe() {
    int fds[2] = {-1, -1};
    EXPECT_EQ(pipe(fds), 0);
    in = fds[0];
    out = fds[1];
  }
  ~Pipe() {
    close(in);
    close(out);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  int in;
  int out;
};

// How many steps `run` takes in a folder that holds `before`, run to its
// end in a child; -1 when it does not end with status 0. `dir`, when given,
// is where it ran, kept for a look at what it wrote.
int StepsOf(const DirectoryContents& before, const std::function<int()>& run,
            const TempDir* dir = nullptr) {
  TempDir own;
  const TempDir& where = dir != nullptr ? *dir : own;
  Populate(where, before);
  Pipe count;
  const int status = Wait(Spawn(where, {}, [&] {
    const int ran = run();
    const int counted = Steps::count();
    return write(count.out, &counted, sizeof counted) == sizeof counted ? ran : -1;
  }));
  int steps = -1;
  if (status != 0 || read(count.in, &steps, sizeof steps) != static_cast<long>(sizeof steps)) {
    return -1;
  }
  return steps;
}

int Evkout(const char* map_file) {
  std::string out;
  return static_cast<int>(evkout::Run(std::vector<const char*>{map_file, "7"}, out));
}

int Evkin() {
  std::string out;
  return static_cast<int>(evkin::Run(std::vector<const char*>{"7"}, out));
}

const char* const kEvkoutTargets[] = {"Game007.scn", "Map07.stm", "Map07.set"};

// evkout's three files as a run from `map_file` writes them, made in a folder
// of their own.
DirectoryContents EvkoutOutputs(const std::string& map_bytes) {
  TempDir dir;
  Populate(dir, {{"in.ekm", map_bytes}});
  EXPECT_EQ(Wait(Spawn(dir, {}, [] { return Evkout("in.ekm"); })), 0);
  DirectoryContents outputs = ReadDirectory(dir.path());
  outputs.erase("in.ekm");
  EXPECT_EQ(outputs.size(), 3u);
  return outputs;
}

// The names in a folder with their sizes, for a failure's message.
std::string Names(const DirectoryContents& files) {
  std::string names;
  for (const auto& [name, bytes] : files)
    names += name + " (" + std::to_string(bytes.size()) + ") ";
  return names;
}

// What the folder holds after the built program ran in it following a
// kill. The Windows programs lock a folder by a mutex of the session: a
// lock file that the killed run here left is no file of theirs, and stays.
DirectoryContents AfterTheNextRun(const TempDir& dir) {
  DirectoryContents after = ReadDirectory(dir.path());
  if (WindowsPrograms()) after.erase(".evk.lock");
  return after;
}

DirectoryContents Replaced(DirectoryContents files, const DirectoryContents& outputs) {
  for (const auto& [name, bytes] : outputs) files[name] = bytes;
  return files;
}

// The folders evkout's runs start in: every target there, with a twin of the
// map set file whose name differs only in letter case, that no run may ever
// touch; and no target there.
struct Setting {
  const char* what;
  DirectoryContents before;
};

std::vector<Setting> EvkoutSettings() {
  return {{"old targets and a twin",
           {{"MAP07.ekm", Golden("MAP07.ekm")},
            {"Game007.scn", "old scenario"},
            {"Map07.stm", "old tile map"},
            {"Map07.set", "old map set"},
            {"MAP07.SET", "the twin, another file of the user's"}}},
          {"no targets", {{"MAP07.ekm", Golden("MAP07.ekm")}}}};
}

// Whether each target in `after` holds its old bytes (or is absent, as
// before) or its new bytes, under its own name, and every file that is no
// target and no temporary file of the programs is as before.
void ExpectEachOldOrNew(const DirectoryContents& before, const DirectoryContents& outputs,
                        const DirectoryContents& after) {
  for (const auto& [name, bytes] : outputs) {
    const auto found = after.find(name);
    const auto old = before.find(name);
    if (found == after.end()) {
      EXPECT_TRUE(old == before.end()) << name << " is missing";
    } else {
      EXPECT_TRUE(found->second == bytes || (old != before.end() && found->second == old->second))
          << name << " is neither old nor new";
    }
  }
  for (const auto& [name, bytes] : before) {
    if (outputs.count(name) != 0) continue;
    const auto found = after.find(name);
    EXPECT_TRUE(found != after.end() && found->second == bytes) << name << " was touched";
  }
  for (const auto& [name, bytes] : after) {
    const bool temporary = name.front() == '.';
    EXPECT_TRUE(before.count(name) != 0 || outputs.count(name) != 0 || temporary)
        << name << " was made";
  }
}

// evkout stopped dead before each step in turn; then evkin, in whichever
// build is under test, runs in the folder (and ends early for want of
// mapset.txt, or of the map set file): the three files are all old or all new, and nothing else is
// left.
TEST(EvkoutFiles, AKilledRunIsUndoneOrCompletedByTheNextRun) {
  const DirectoryContents outputs = EvkoutOutputs(Golden("MAP07.ekm"));
  for (const Setting& setting : EvkoutSettings()) {
    SCOPED_TRACE(setting.what);
    const int steps = StepsOf(setting.before, [] { return Evkout("MAP07.ekm"); });
    ASSERT_GT(steps, 20);
    bool saw_old = false;
    bool saw_new = false;
    for (int stop = 1; stop <= steps; ++stop) {
      SCOPED_TRACE("stopped before step " + std::to_string(stop) + " of " + std::to_string(steps));
      TempDir dir;
      Populate(dir, setting.before);
      ASSERT_EQ(Wait(Spawn(dir, {.stop = stop}, [] { return Evkout("MAP07.ekm"); })), kKilled);
      ExpectEachOldOrNew(setting.before, outputs, ReadDirectory(dir.path()));

      const int next = RunProgram(EvkinProgram(), {"7"}, dir.path()).status;
      EXPECT_TRUE(next == 1 || next == 3) << next;  // no mapset.txt, or no Map07.set
      const DirectoryContents after = AfterTheNextRun(dir);
      const bool all_old = after == setting.before;
      const bool all_new = after == Replaced(setting.before, outputs);
      EXPECT_TRUE(all_old || all_new) << "the folder holds a mix, or leftovers: " << Names(after);
      saw_old = saw_old || all_old;
      saw_new = saw_new || all_new;
    }
    EXPECT_TRUE(saw_old && saw_new);
  }
}

// evkin's one output, stopped dead likewise; the next run is evkout, which
// ends early for want of its map file.
TEST(EvkinFiles, AKilledRunLeavesTheOldOrTheNewMapForTheNextRun) {
  const DirectoryContents before = {
      {"Map07.set", MapSetFile(2, 2, {73, 74, 11, 129}, {0, 0, 17, 255})},
      {"mapset.txt", "0\n0\n0\n0\n0\n0\n"},
      {"MAP07.ekm", "the old map"},
      {"map07.EKM", "the twin, another file of the user's"}};
  std::string new_map;
  int steps = 0;
  {
    TempDir dir;
    steps = StepsOf(
        before, [] { return Evkin(); }, &dir);
    new_map = ReadFile(dir / "MAP07.ekm");
  }
  ASSERT_GT(steps, 10);
  const DirectoryContents outputs = {{"MAP07.ekm", new_map}};
  for (int stop = 1; stop <= steps; ++stop) {
    SCOPED_TRACE("stopped before step " + std::to_string(stop));
    TempDir dir;
    Populate(dir, before);
    ASSERT_EQ(Wait(Spawn(dir, {.stop = stop}, [] { return Evkin(); })), kKilled);
    ExpectEachOldOrNew(before, outputs, ReadDirectory(dir.path()));
    ASSERT_EQ(RunProgram(EvkoutProgram(), {"absent.ekm", "7"}, dir.path()).status, 3);
    const DirectoryContents after = AfterTheNextRun(dir);
    EXPECT_TRUE(after == before || after == Replaced(before, outputs));
  }
}

// A target changed by hand after the kill is the user's: the next run puts
// the other targets back and leaves that one as it is, and keeps the copy
// of its old file, whose bytes are nowhere else now.
TEST(EvkoutFiles, ATargetChangedAfterAKillIsKept) {
  const Setting setting = EvkoutSettings().front();
  const DirectoryContents outputs = EvkoutOutputs(Golden("MAP07.ekm"));
  bool tried = false;
  for (int stop = 1; stop < 200 && !tried; ++stop) {
    TempDir dir;
    Populate(dir, setting.before);
    if (Wait(Spawn(dir, {.stop = stop}, [] { return Evkout("MAP07.ekm"); })) != kKilled) break;
    const DirectoryContents killed = ReadDirectory(dir.path());
    if (killed.at("Game007.scn") != outputs.at("Game007.scn") ||
        killed.at("Map07.set") != setting.before.at("Map07.set")) {
      continue;  // not a moment with the first target in and the last one out
    }
    tried = true;
    WriteFile(dir / "Game007.scn", "edited by hand");
    EXPECT_EQ(RunProgram(EvkoutProgram(), {"absent.ekm", "7"}, dir.path()).status, 3);
    DirectoryContents after = AfterTheNextRun(dir);
    const auto copy = after.lower_bound(".Game007.scn.old.");
    ASSERT_TRUE(copy != after.end() && copy->first.starts_with(".Game007.scn.old."));
    EXPECT_EQ(copy->second, setting.before.at("Game007.scn"));
    after.erase(copy);
    EXPECT_EQ(after, With(setting.before, "Game007.scn", "edited by hand"));
  }
  EXPECT_TRUE(tried);
}

// Commit records that do not hold up are no reason to touch anything: one
// naming a file that no run writes, one reaching out of its folder, one whose
// new file belongs to another target (records of an older build, which no
// run acts on, whatever they say) stop the run before it changes anything,
// with all they name kept; one cut short while it was written, before any
// target was touched, is removed, and a copy beside it that its target does
// not hold stays.
TEST(EvkoutFiles, CommitRecordsThatDoNotHoldUpTouchNothing) {
  const std::string header = "evk commit record 1\n";
  struct Row {
    const char* what;
    DirectoryContents leftovers;
    bool record_removed;
  };
  const Row rows[] = {
      {"a file no run writes",
       {{".Map07.set.commit.Ab12Cd", header + "notes.txt\t.notes.txt.new.Ab12Cd\t1\t5\t0\nend\n"},
        {".notes.txt.old.Ab12Cd", "notes"}},
       false},
      {"out of its folder",
       {{".Map07.set.commit.Ab12Cd",
         header + "../Map07.set\t.Map07.set.new.Ab12Cd\t0\t11\t0\nend\n"}},
       false},
      {"another target's new file",
       {{".Map07.set.commit.Ab12Cd", header + "Map07.set\t.Map07.stm.new.Ab12Cd\t1\t11\t0\nend\n"},
        {".Map07.stm.new.Ab12Cd", "not the map set file's"}},
       false},
      {"cut short, with a copy",
       {{".Map07.set.commit.Ab12Cd", header + "Map07.set\t.Map07.se"},
        {".Map07.set.old.Ab12Cd", "a copy"}},
       true},
      {"cut short", {{".Game007.scn.commit.Zz12Cd", header + "Game007.scn\t"}}, true},
  };
  const DirectoryContents targets = EvkoutSettings().front().before;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    DirectoryContents before = targets;
    for (const auto& entry : row.leftovers) before.insert(entry);
    Populate(dir, before);
    EXPECT_EQ(RunProgram(EvkoutProgram(), {"absent.ekm", "7"}, dir.path()).status, 3);
    DirectoryContents expected = before;
    if (row.record_removed) expected.erase(row.leftovers.begin()->first);
    EXPECT_EQ(ReadDirectory(dir.path()), expected);
  }
}

// A second evkout run started while the first is held before each of its
// steps in turn: the second waits for the folder until the first is done (or
// goes first, when the first is held before it takes the folder), both end
// with status 0, and the folder holds the complete files of one of them.
TEST(EvkoutFiles, TwoRunsInOneFolderFollowOneAnother) {
  const std::string small_map = "2\r\n1\r\n5 3 0 0 9\r\n7 4 0 0 18\r\n";
  const DirectoryContents first = EvkoutOutputs(Golden("MAP07.ekm"));
  const DirectoryContents second = EvkoutOutputs(small_map);
  for (const Setting& setting : EvkoutSettings()) {
    SCOPED_TRACE(setting.what);
    const DirectoryContents before = With(setting.before, "small.ekm", small_map);
    const int steps = StepsOf(before, [] { return Evkout("MAP07.ekm"); });
    ASSERT_GT(steps, 20);
    for (int stop = 1; stop <= steps; ++stop) {
      SCOPED_TRACE("the first held before step " + std::to_string(stop));
      TempDir dir;
      Populate(dir, before);
      Pipe held;
      Pipe go;
      Pipe locking;
      const pid_t a = Spawn(dir, {.stop = stop, .held = held.out, .go = go.in},
                            [] { return Evkout("MAP07.ekm"); });
      ASSERT_TRUE(Await(held.in));
      const pid_t b = Spawn(dir, {.locking = locking.out}, [] { return Evkout("small.ekm"); });
      ASSERT_TRUE(Await(locking.in));
      const char byte = 'g';
      ASSERT_EQ(write(go.out, &byte, 1), 1);
      EXPECT_EQ(Wait(a), 0);
      EXPECT_EQ(Wait(b), 0);
      const DirectoryContents after = ReadDirectory(dir.path());
      EXPECT_TRUE(after == Replaced(before, first) || after == Replaced(before, second))
          << "the folder holds a mix, or leftovers";
    }
  }
}

// The lock is the system's: a process that dies holding it lets go of it,
// it leaves no file, and runs in other folders do not wait for it.
TEST(FolderLock, ReleasedByTheDeathOfItsHolder) {
  TempDir dir;
  TempDir other;
  Pipe locked;
  const pid_t holder = fork();
  if (holder == 0) {
    if (SystemFileCalls().lock_folder(dir.path().c_str(), 0) < 0) _exit(1);
    const char byte = 'l';
    if (write(locked.out, &byte, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  ASSERT_TRUE(Await(locked.in));
  EXPECT_LT(SystemFileCalls().lock_folder(dir.path().c_str(), 50), 0);
  const std::intptr_t elsewhere = SystemFileCalls().lock_folder(other.path().c_str(), 0);
  EXPECT_GE(elsewhere, 0);
  if (elsewhere >= 0) SystemFileCalls().unlock_folder(elsewhere);

  kill(holder, SIGKILL);
  EXPECT_EQ(Wait(holder), -1);
  const std::intptr_t after = SystemFileCalls().lock_folder(dir.path().c_str(), 0);
  EXPECT_GE(after, 0);
  if (after >= 0) SystemFileCalls().unlock_folder(after);
  EXPECT_TRUE(ReadDirectory(dir.path()).empty());
}

// A run that cannot have the folder (another holds it past the wait) fails
// as a failed write, and changes nothing.
TEST(FolderLock, ARunThatCannotHaveTheFolderWritesNothing) {
  const FileSystemCalls previous = ReplaceFileCalls([] {
    FileSystemCalls calls = SystemFileCalls();
    calls.lock_folder = [](const char*, unsigned) -> std::intptr_t { return -1; };
    return calls;
  }());
  for (const bool evkout_run : {true, false}) {
    TempDir dir;
    const DirectoryContents before =
        evkout_run ? EvkoutSettings().front().before
                   : DirectoryContents{{"Map07.set", MapSetFile(1, 1, {3}, {0})},
                                       {"mapset.txt", "0\n0\n0\n0\n0\n0\n"}};
    Populate(dir, before);
    if (evkout_run) {
      const auto run = RunEvkoutIn(dir, {"MAP07.ekm", "7"});
      EXPECT_EQ(run.status, evkout::ExitStatus::kWriteFailed);
      EXPECT_EQ(run.out, "\nCould not write Game007.scn.\n");
    } else {
      const auto run = RunEvkinIn(dir, {"7"});
      EXPECT_EQ(run.status, evkin::ExitStatus::kWriteFailed);
      EXPECT_EQ(run.out, "\nCould not write output.");
    }
    EXPECT_EQ(ReadDirectory(dir.path()), before);
  }
  ReplaceFileCalls(previous);
}

// `evkmap check` on a folder names each leftover of a killed run and what
// the next run of evkin or evkout will do with it, and changes nothing.
TEST(EvkmapFolders, CheckNamesTheLeftoversOfKilledRuns) {
  TempDir dir;
  const std::string new_scenario = "a new scenario file";
  DirectoryContents before = {
      {".Game007.scn.commit.Qq11Ww", "evk commit record 1\nGame007.scn\t.Game"},
      {".Game007.scn.new.Rr22Tt", new_scenario},
      {".Game007.scn.old.Rr22Tt", "old scenario"},
      {".Map07.set.new.Ab12Cd", "a new map set file"},
      {".Map07.stm.old.Zz99Yy", "an old tile map"},
      {"Game007.scn", "old scenario"},
  };
  // A whole record, whose one file is not in yet: its commit is undone.
  before[".Game007.scn.commit.Rr22Tt"] =
      CommitRecordText({"Game007.scn\t.Game007.scn.new.Rr22Tt\t" + DigestFields(new_scenario) +
                        "\tfile\t" + DigestFields("old scenario")});
  Populate(dir, before);
  const RunResult result = RunProgram(EvkmapProgram(), {"check", "."}, dir.path(),
                                      RunOptions{.standard_error = StandardError::kCaptured});
  const std::string out =
      "./.Game007.scn.commit.Qq11Ww: warning: a commit record cut short while it was written, "
      "before any file was replaced; the next run of evkin or evkout in this folder removes it "
      "[leftover]\n"
      "./.Game007.scn.commit.Rr22Tt: warning: the record of a commit of evkout's files cut short; "
      "the next run of evkin or evkout in this folder puts back the old files it names and "
      "removes the new ones [leftover]\n"
      "./.Game007.scn.new.Rr22Tt: warning: a new file that a killed or failed run of evkin or "
      "evkout left; the next run of either in this folder removes it [leftover]\n"
      "./.Game007.scn.old.Rr22Tt: warning: a copy of an old file, named by the commit record "
      "beside it; it goes with that record at the next run of evkin or evkout in this folder "
      "[leftover]\n"
      "./.Map07.set.new.Ab12Cd: warning: a new file that a killed or failed run of evkin or "
      "evkout left; the next run of either in this folder removes it [leftover]\n"
      "./.Map07.stm.old.Zz99Yy: warning: an old file under a temporary name that no commit record "
      "names; no run touches it: if its target is missing or wrong, rename it back by hand "
      "[leftover]\n";
  EXPECT_EQ(result.out, Console(out)) << FirstDifference(result.out, Console(out));
  // A folder without maps is nothing checked, whatever else it holds.
  EXPECT_EQ(result.err,
            Console("evkmap: .: no maps (no *.ekm or Map??.set files): nothing checked\n"));
  EXPECT_EQ(result.status, 4);
  EXPECT_EQ(ReadDirectory(dir.path()), before);

  // And the next run does what was said.
  EXPECT_EQ(RunProgram(EvkoutProgram(), {"absent.ekm", "7"}, dir.path()).status, 3);
  EXPECT_EQ(ReadDirectory(dir.path()),
            (DirectoryContents{{".Map07.stm.old.Zz99Yy", "an old tile map"},
                               {"Game007.scn", "old scenario"}}));
}

}  // namespace
}  // namespace evk::testing
