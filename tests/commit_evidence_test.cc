// What a killed commit's files hold is the only evidence the next run acts
// on: not their sizes and times (a file system may keep times to 2 seconds,
// or to whole seconds), and not files of another user. The runs are evkin's
// and evkout's Run in a child process, with every call of the file layer
// going through a seam that counts the calls and ends the child before the
// chosen one, rounds the times that a look at a file finds, or says that a
// file belongs to another user.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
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

namespace fs = std::filesystem;

constexpr int kKilled = 99;  // the status of a child ended at its step

constexpr std::int64_t kSecond = 10'000'000;  // in the 100-nanosecond steps of EntryInfo

// What a run sees of the system through the seam.
struct World {
  int stop = 0;                      // the run ends before this step (from 1); 0: never
  std::int64_t clock = 0;            // times that looks find, rounded down to this step; 0: as kept
  std::vector<std::string> foreign;  // names that looks find to be another user's
};

// While it lives, every call of the file layer is a step and goes through the
// world: the process ends at once with kKilled before step `stop`.
class Seam {
 public:
  explicit Seam(World world) {
    world_ = std::move(world);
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
      return Step(), system_.lock_folder(folder, timeout_ms);
    };
    calls.unlock_folder = [](std::intptr_t token) { Step(), system_.unlock_folder(token); };
    calls.sync_folder = [](const char* folder) { return Step(), system_.sync_folder(folder); };
    calls.look = [](const char* name, EntryInfo* info) {
      Step();
      return Seen(name, info, system_.look(name, info));
    };
    calls.look_here = [](const char* name, EntryInfo* info) {
      Step();
      return Seen(name, info, system_.look_here(name, info));
    };
    calls.read_link = [](const char* name, std::string* text) {
      return Step(), system_.read_link(name, text);
    };
    calls.make_link = [](const char* text, const char* name) {
      return Step(), system_.make_link(text, name);
    };
    calls.open_write = [](const char* name) { return Step(), system_.open_write(name); };
    previous_ = ReplaceFileCalls(calls);
  }
  ~Seam() { ReplaceFileCalls(previous_); }
  Seam(const Seam&) = delete;
  Seam& operator=(const Seam&) = delete;

  [[nodiscard]] static int count() { return count_; }

 private:
  static void Step() {
    if (++count_ == world_.stop) _exit(kKilled);
  }
  static int Seen(const char* name, EntryInfo* info, int result) {
    if (result != 0) return result;
    if (world_.clock != 0) info->modified -= info->modified % world_.clock;
    const std::string last = fs::path(name).filename().string();
    if (std::find(world_.foreign.begin(), world_.foreign.end(), last) != world_.foreign.end()) {
      info->owned = false;
    }
    return result;
  }

  static inline World world_{};
  static inline int count_ = 0;
  static inline FileSystemCalls system_{};
  FileSystemCalls previous_{};
};

// What a run in the child tells the test (RunThrough's `text`).
std::string& Told() {
  static std::string told;
  return told;
}

// Runs `run` in a child process in `dir` through the world; its status, or
// -1 when it did not end normally. `steps`, when given, gets how many steps
// it took, and `text` what it put there.
int RunThrough(const std::string& dir, const World& world, const std::function<int()>& run,
               int* steps = nullptr, std::string* text = nullptr) {
  int channel[2] = {-1, -1};
  if (pipe(channel) != 0) return -1;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(channel[0]);
    if (chdir(dir.c_str()) != 0) _exit(kKilled + 2);
    Told().clear();
    int status = 0;
    int count = 0;
    {
      const Seam seam(world);
      status = run();
      count = Seam::count();
    }
    std::string message(reinterpret_cast<const char*>(&count), sizeof count);
    message += Told();
    if (write(channel[1], message.data(), message.size()) != static_cast<long>(message.size())) {
      _exit(kKilled + 1);
    }
    _exit(status);
  }
  close(channel[1]);
  std::string message;
  char buffer[4096];
  for (long got; (got = read(channel[0], buffer, sizeof buffer)) > 0;) {
    message.append(buffer, static_cast<std::size_t>(got));
  }
  close(channel[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  if (message.size() >= sizeof(int)) {
    int count = -1;
    std::memcpy(&count, message.data(), sizeof count);
    if (steps != nullptr) *steps = count;
    if (text != nullptr) *text = message.substr(sizeof count);
  }
  return WEXITSTATUS(status);
}

int Evkout(const char* map_file) {
  std::string out;
  return static_cast<int>(evkout::Run(std::vector<const char*>{map_file, "7"}, out));
}

// A run of evkin that puts the folder right and then ends for want of
// mapset.txt (status 1).
int Evkin() {
  std::string out;
  return static_cast<int>(evkin::Run(std::vector<const char*>{"7"}, out));
}

// Every entry of a folder: a regular file maps to its bytes, a symbolic link
// to "<link>" and its text, anything else to what it is.
DirectoryContents Snapshot(const std::string& dir) {
  DirectoryContents contents;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    const fs::file_status status = entry.symlink_status();
    if (fs::is_symlink(status)) {
      contents[name] = "<link>" + fs::read_symlink(entry.path()).string();
    } else if (fs::is_regular_file(status)) {
      contents[name] = ReadFile(entry.path().string());
    } else if (fs::is_fifo(status)) {
      contents[name] = "<fifo>";
    } else if (fs::is_character_file(status)) {
      contents[name] = "<character device>";
    } else {
      contents[name] = fs::is_directory(status) ? "<dir>" : "<other>";
    }
  }
  return contents;
}

// Makes the entries of a snapshot in `dir`: files and links.
void Restore(const std::string& dir, const DirectoryContents& contents) {
  for (const auto& [name, bytes] : contents) {
    const std::string path = dir + "/" + name;
    if (bytes.starts_with("<link>")) {
      ASSERT_EQ(symlink(bytes.substr(6).c_str(), path.c_str()), 0) << name;
    } else {
      WriteFile(path, bytes);
    }
  }
}

// Gives every entry of `dir` the same time of last writing, a whole even
// second: what a file system that keeps times to 2 seconds shows after a
// run that takes less than that.
void SameTimeForAll(const std::string& dir) {
  const timespec times[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    ASSERT_EQ(utimensat(AT_FDCWD, entry.path().c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }
}

// A folder as a kill leaves it, without the six random letters of the
// temporary names (and of the names in a record): two kills that leave the
// same files are the same case.
std::string Shape(const DirectoryContents& contents) {
  std::string shape;
  for (const auto& [name, bytes] : contents) {
    const bool temporary = name.front() == '.' && name.size() > 7;
    shape += (temporary ? name.substr(0, name.size() - 6) : name) + "=";
    shape += name.find(".commit.") != std::string::npos ? std::to_string(bytes.size()) : bytes;
    shape += "\n";
  }
  return shape;
}

// evkout's three files as a run from `map_bytes` writes them.
DirectoryContents OutputsOf(const std::string& map_bytes) {
  TempDir dir;
  Populate(dir, {{"in.ekm", map_bytes}});
  EXPECT_EQ(RunThrough(dir.path(), {}, [] { return Evkout("in.ekm"); }), 0);
  DirectoryContents outputs = ReadDirectory(dir.path());
  outputs.erase("in.ekm");
  EXPECT_EQ(outputs.size(), 3u);
  return outputs;
}

DirectoryContents Replaced(DirectoryContents files, const DirectoryContents& outputs) {
  for (const auto& [name, bytes] : outputs) files[name] = bytes;
  return files;
}

std::string Names(const DirectoryContents& files) {
  std::string names;
  for (const auto& [name, bytes] : files)
    names += name + " (" + std::to_string(bytes.size()) + ") ";
  return names;
}

// The map of the golden files with one hex changed: evkout's files from it
// have the golden files' sizes (the same map size) and other bytes; the
// scenario file is the same template, byte for byte.
std::string SameSizedMap() {
  std::string map = Golden("MAP07.ekm");
  const std::size_t at = map.rfind("130   9");
  EXPECT_NE(at, std::string::npos);
  map.replace(at, 7, "131   8");
  return map;
}

// Each target holds its old bytes (or is absent, as before) or its new bytes;
// every byte of every old file is still in the folder somewhere, unless all
// targets hold their new files (the commit is complete); nothing else of the
// user's is changed.
void ExpectNothingLost(const DirectoryContents& before, const DirectoryContents& outputs,
                       const DirectoryContents& now) {
  bool all_new = true;
  for (const auto& [name, bytes] : outputs) {
    const auto found = now.find(name);
    const auto old = before.find(name);
    all_new = all_new && found != now.end() && found->second == bytes;
    if (found == now.end()) {
      EXPECT_TRUE(old == before.end()) << name << " is missing";
    } else {
      EXPECT_TRUE(found->second == bytes || (old != before.end() && found->second == old->second))
          << name << " is neither old nor new";
    }
  }
  for (const auto& [name, bytes] : before) {
    if (outputs.count(name) == 0) {
      EXPECT_TRUE(now.count(name) != 0 && now.at(name) == bytes) << name << " was touched";
    } else if (!all_new) {
      const std::string& old_bytes = bytes;
      EXPECT_TRUE(std::any_of(now.begin(), now.end(),
                              [&](const auto& entry) { return entry.second == old_bytes; }))
          << "the old " << name << " is gone: " << Names(now);
    }
  }
}

const char* const kTargets[] = {"Game007.scn", "Map07.stm", "Map07.set"};

// ---------------------------------------------------------------- coarse clocks

// evkout over old files of the same sizes (and the same scenario file)
// killed at each step; the next run killed at each step of its putting the
// folder right, with every file's time made one and the same second and the
// looks' times rounded to 2 seconds, and to whole seconds. After each such
// kill every target is old or new and no old byte is gone, and the run
// after it leaves all old or all new and nothing else (a stuck folder would
// keep its record); and after each kill of evkout, the folder is not stuck:
// once put right, evkout writes its files.
TEST(CommitEvidence, RecoveryKilledAtEachStepOnCoarseClocks) {
  const DirectoryContents outputs = OutputsOf(Golden("MAP07.ekm"));
  DirectoryContents before =
      Replaced({{"MAP07.ekm", Golden("MAP07.ekm")}}, OutputsOf(SameSizedMap()));
  for (const char* name : kTargets) {
    ASSERT_EQ(before.at(name).size(), outputs.at(name).size()) << name;
  }
  ASSERT_EQ(before.at("Game007.scn"), outputs.at("Game007.scn"));
  ASSERT_NE(before.at("Map07.set"), outputs.at("Map07.set"));
  for (const std::int64_t clock : {2 * kSecond, kSecond}) {
    SCOPED_TRACE("times kept to " + std::to_string(clock / kSecond) + " s");
    World coarse;
    coarse.clock = clock;
    int steps = 0;
    {
      TempDir dir;
      Populate(dir, before);
      ASSERT_EQ(RunThrough(
                    dir.path(), coarse, [] { return Evkout("MAP07.ekm"); }, &steps),
                0);
    }
    ASSERT_GT(steps, 20);
    std::set<std::string> seen;
    int recoveries = 0;
    for (int stop = 1; stop <= steps; ++stop) {
      TempDir dir;
      Populate(dir, before);
      SameTimeForAll(dir.path());
      World killing = coarse;
      killing.stop = stop;
      ASSERT_EQ(RunThrough(dir.path(), killing, [] { return Evkout("MAP07.ekm"); }), kKilled);
      const DirectoryContents killed = Snapshot(dir.path());
      if (!seen.insert(Shape(killed)).second) continue;  // a folder like one tried already
      SCOPED_TRACE("evkout stopped before step " + std::to_string(stop) + ": " + Names(killed));
      int recovery_steps = 0;
      {
        TempDir again;
        Restore(again.path(), killed);
        SameTimeForAll(again.path());
        ASSERT_EQ(RunThrough(again.path(), coarse, Evkin, &recovery_steps), 1);
        const DirectoryContents after = Snapshot(again.path());
        EXPECT_TRUE(after == before || after == Replaced(before, outputs))
            << "a mix, or leftovers: " << Names(after);
        EXPECT_EQ(RunThrough(again.path(), coarse, [] { return Evkout("MAP07.ekm"); }), 0)
            << "the folder is stuck";
      }
      for (int cut = 1; cut <= recovery_steps; ++cut) {
        SCOPED_TRACE("its next run stopped before step " + std::to_string(cut));
        TempDir again;
        Restore(again.path(), killed);
        SameTimeForAll(again.path());
        World cutting = coarse;
        cutting.stop = cut;
        ASSERT_EQ(RunThrough(again.path(), cutting, Evkin), kKilled);
        ++recoveries;
        const DirectoryContents cut_short = Snapshot(again.path());
        ExpectNothingLost(before, outputs, cut_short);
        SameTimeForAll(again.path());
        EXPECT_EQ(RunThrough(again.path(), coarse, Evkin), 1);
        // A stuck folder would keep its record.
        const DirectoryContents after = Snapshot(again.path());
        EXPECT_TRUE(after == before || after == Replaced(before, outputs))
            << "a mix, or leftovers: " << Names(after);
        if (HasFailure()) return;
      }
    }
    EXPECT_GT(recoveries, 100);
  }
}

// ---------------------------------------------------------------- a killed commit

// The old files of the tests that follow: none of the new bytes, none of
// the new sizes.
DirectoryContents OldTargets() {
  return {{"MAP07.ekm", Golden("MAP07.ekm")},
          {"Game007.scn", "old scenario"},
          {"Map07.stm", "old tile map"},
          {"Map07.set", "old map set"}};
}

// The folder `before` as evkout leaves it when it is killed at the first
// step at which `moment` holds of the folder; nothing when there is none.
std::optional<DirectoryContents> KilledWhen(
    const DirectoryContents& before, const std::function<bool(const DirectoryContents&)>& moment) {
  for (int stop = 1; stop < 400; ++stop) {
    TempDir dir;
    Restore(dir.path(), before);
    World killing;
    killing.stop = stop;
    if (RunThrough(dir.path(), killing, [] { return Evkout("MAP07.ekm"); }) != kKilled) break;
    DirectoryContents killed = Snapshot(dir.path());
    // The lock file that the killed run left goes with the next run, whatever
    // that does.
    killed.erase(".evk.lock");
    if (moment(killed)) return killed;
  }
  return std::nullopt;
}

// The name in `files` that starts with `prefix`, or "".
std::string NameStarting(const DirectoryContents& files, std::string_view prefix) {
  for (const auto& [name, bytes] : files) {
    if (name.starts_with(prefix)) return name;
  }
  return "";
}

// The moment in evkout's commit with the scenario file in and the map set
// file not yet.
std::optional<DirectoryContents> MidCommit(const DirectoryContents& before,
                                           const DirectoryContents& outputs) {
  return KilledWhen(before, [&](const DirectoryContents& killed) {
    return killed.count("Game007.scn") != 0 &&
           killed.at("Game007.scn") == outputs.at("Game007.scn") &&
           killed.count("Map07.set") != 0 && killed.at("Map07.set") == before.at("Map07.set");
  });
}

// What `evkmap check .` says of the folder, through the world.
std::string CheckOf(const std::string& dir, const World& world) {
  std::string text;
  RunThrough(
      dir, world,
      [] {
        std::string out;
        std::string err;
        const std::vector<const char*> args = {"check", "."};
        const int status = static_cast<int>(evkmap::Run(args, out, err));
        Told() = out;
        return status;
      },
      nullptr, &text);
  return text;
}

// The line of a report that names `name`, or "".
std::string LineOf(const std::string& report, const std::string& name) {
  const std::size_t at = report.find("./" + name + ":");
  if (at == std::string::npos) return "";
  return report.substr(at, report.find('\n', at) - at);
}

// A target edited in place after the kill, its size and its time kept as
// they were (`touch -r`), is told from the new file by its bytes: it is kept,
// with the copy of its old file, and the other targets are put back.
TEST(CommitEvidence, ATargetEditedInPlaceWithItsTimeKeptIsKept) {
  const DirectoryContents outputs = OutputsOf(Golden("MAP07.ekm"));
  const std::optional<DirectoryContents> killed = MidCommit(OldTargets(), outputs);
  ASSERT_TRUE(killed);
  TempDir dir;
  Restore(dir.path(), *killed);
  const std::string scenario = dir / "Game007.scn";
  struct stat kept {};
  ASSERT_EQ(stat(scenario.c_str(), &kept), 0);
  std::string edited = outputs.at("Game007.scn");
  edited[20] = static_cast<char>(edited[20] ^ 1);
  WriteFile(scenario, edited);
  const timespec times[2] = {kept.st_atim, kept.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, scenario.c_str(), times, 0), 0);
  World coarse;
  coarse.clock = 2 * kSecond;
  EXPECT_EQ(RunThrough(dir.path(), coarse, Evkin), 1);
  DirectoryContents after = Snapshot(dir.path());
  const std::string copy = NameStarting(after, ".Game007.scn.old.");
  ASSERT_FALSE(copy.empty()) << Names(after);
  EXPECT_EQ(after.at(copy), "old scenario");
  after.erase(copy);
  EXPECT_EQ(after, With(OldTargets(), "Game007.scn", edited));
}

// A target that the user removed, or replaced by a symbolic link, after the
// kill was changed by the user: it stays as it is, and the copy of its old
// file, the only place that still holds those bytes, stays too; `evkmap
// check` names it. The other targets are put back.
TEST(CommitEvidence, ATargetRemovedOrReplacedAfterAKillKeepsItsCopy) {
  const DirectoryContents outputs = OutputsOf(Golden("MAP07.ekm"));
  const std::optional<DirectoryContents> killed = MidCommit(OldTargets(), outputs);
  ASSERT_TRUE(killed);
  for (const bool by_link : {false, true}) {
    SCOPED_TRACE(by_link ? "replaced by a link" : "removed");
    TempDir dir;
    Restore(dir.path(), *killed);
    ASSERT_EQ(unlink((dir / "Game007.scn").c_str()), 0);
    if (by_link) {
      ASSERT_EQ(symlink("elsewhere.scn", (dir / "Game007.scn").c_str()), 0);
    }
    EXPECT_EQ(RunThrough(dir.path(), {}, Evkin), 1);
    DirectoryContents after = Snapshot(dir.path());
    const std::string copy = NameStarting(after, ".Game007.scn.old.");
    ASSERT_FALSE(copy.empty()) << Names(after);
    EXPECT_EQ(after.at(copy), "old scenario");
    EXPECT_NE(LineOf(CheckOf(dir.path(), {}), copy).find("rename it back by hand"),
              std::string::npos);
    after.erase(copy);
    DirectoryContents expected = OldTargets();
    expected.erase("Game007.scn");
    if (by_link) expected["Game007.scn"] = "<link>elsewhere.scn";
    EXPECT_EQ(after, expected);
  }
}

// ---------------------------------------------------------------- another user

// Files that a look finds to be another user's are never evidence, never
// renamed over a target and never removed, whatever their names.
TEST(CommitEvidence, AnotherUsersFilesAreNoEvidence) {
  const DirectoryContents outputs = OutputsOf(Golden("MAP07.ekm"));
  const std::optional<DirectoryContents> killed = MidCommit(OldTargets(), outputs);
  ASSERT_TRUE(killed);
  const std::string record = NameStarting(*killed, ".Game007.scn.commit.");
  const std::string tag = record.substr(record.size() - 6);
  const std::string copy = ".Game007.scn.old." + tag;
  ASSERT_FALSE(record.empty());
  ASSERT_EQ(killed->count(copy), 1u);
  // The record names the scenario file's new file, renamed into its target.
  const std::string record_text = killed->at(record);
  const std::size_t at = record_text.find(".Game007.scn.new.");
  ASSERT_NE(at, std::string::npos);
  const std::string renamed = record_text.substr(at, 23);
  ASSERT_EQ(killed->count(renamed), 0u);

  // Another user made a file under the name of the new file that is in
  // already: the commit is undone all the same, and their file stays.
  {
    SCOPED_TRACE("a file under the name of a new file already in");
    TempDir dir;
    Restore(dir.path(), With(*killed, renamed, "another user's"));
    World world;
    world.foreign = {renamed};
    EXPECT_EQ(RunThrough(dir.path(), world, Evkin), 1);
    EXPECT_EQ(Snapshot(dir.path()), With(OldTargets(), renamed, "another user's"));
    EXPECT_NE(LineOf(CheckOf(dir.path(), world), renamed).find("another user's file"),
              std::string::npos);
  }
  // The copy is another user's file, or a link: it is not put back, and
  // the record, which cannot be undone without it, stops every run.
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "the copy is a link" : "the copy is another user's");
    TempDir dir;
    DirectoryContents before = *killed;
    if (link) before[copy] = "<link>Map07.stm";
    Restore(dir.path(), before);
    World world;
    if (!link) world.foreign = {copy};
    EXPECT_EQ(RunThrough(dir.path(), world, Evkin), 1);
    EXPECT_EQ(Snapshot(dir.path()), before);
    EXPECT_EQ(RunThrough(dir.path(), world, [] { return Evkout("MAP07.ekm"); }), 6);
    EXPECT_EQ(Snapshot(dir.path()), before);
    const std::string report = CheckOf(dir.path(), world);
    EXPECT_NE(LineOf(report, record).find("can be neither undone nor completed"), std::string::npos)
        << report;
  }
  // The record is another user's: nothing of it is acted on, and the run
  // goes on; the new files of this user's killed run go.
  {
    SCOPED_TRACE("the record is another user's");
    TempDir dir;
    Restore(dir.path(), *killed);
    World world;
    world.foreign = {record, copy};
    EXPECT_EQ(RunThrough(dir.path(), world, [] { return Evkout("MAP07.ekm"); }), 0);
    const DirectoryContents after = Snapshot(dir.path());
    EXPECT_EQ(after.at(record), killed->at(record));
    EXPECT_EQ(after.at(copy), killed->at(copy));
    // The other copies are of no record of this user's now: they stay.
    EXPECT_NE(NameStarting(after, ".Map07.stm.old."), "");
    EXPECT_NE(NameStarting(after, ".Map07.set.old."), "");
    EXPECT_EQ(after.size(), OldTargets().size() + 4) << Names(after);
  }
}

// ---------------------------------------------------------------- links

// A target that is a symbolic link, to a file or to nothing, is replaced by
// the new regular file, and the file it points to is not written; a commit
// killed at any step is undone with the links put back, or completed.
TEST(CommitEvidence, LinksAsTargetsAreReplacedAndPutBack) {
  const DirectoryContents outputs = OutputsOf(Golden("MAP07.ekm"));
  const DirectoryContents before = {{"MAP07.ekm", Golden("MAP07.ekm")},
                                    {"Game007.scn", "<link>nowhere.scn"},
                                    {"Map07.stm", "<link>real.stm"},
                                    {"real.stm", "the file the link points to"},
                                    {"Map07.set", "old map set"}};
  int steps = 0;
  {
    TempDir dir;
    Restore(dir.path(), before);
    ASSERT_EQ(RunThrough(
                  dir.path(), {}, [] { return Evkout("MAP07.ekm"); }, &steps),
              0);
    EXPECT_EQ(Snapshot(dir.path()), Replaced(before, outputs));
  }
  bool saw_old = false;
  bool saw_new = false;
  for (int stop = 1; stop <= steps; ++stop) {
    SCOPED_TRACE("stopped before step " + std::to_string(stop));
    TempDir dir;
    Restore(dir.path(), before);
    World killing;
    killing.stop = stop;
    ASSERT_EQ(RunThrough(dir.path(), killing, [] { return Evkout("MAP07.ekm"); }), kKilled);
    EXPECT_EQ(RunThrough(dir.path(), {}, Evkin), 1);
    const DirectoryContents after = Snapshot(dir.path());
    const bool all_old = after == before;
    const bool all_new = after == Replaced(before, outputs);
    EXPECT_TRUE(all_old || all_new) << Names(after);
    saw_old = saw_old || all_old;
    saw_new = saw_new || all_new;
  }
  EXPECT_TRUE(saw_old && saw_new);
}

// ---------------------------------------------------------------- devices

// A target that is a character device or a FIFO is written into as it is,
// and never replaced; one that is a socket is refused as a failed write,
// and so is a FIFO that nothing reads.
TEST(CommitEvidence, DevicesAndFifosAreWrittenIntoNeverReplaced) {
  const DirectoryContents outputs = OutputsOf(Golden("MAP07.ekm"));
  {
    SCOPED_TRACE("evkmap fix -o /dev/null, and a link to it as evkout's tile map file");
    TempDir dir;
    const DirectoryContents before = With(OldTargets(), "Map07.stm", "<link>/dev/null");
    Restore(dir.path(), before);
    const auto fixed = RunEvkmapIn(dir, {"fix", "MAP07.ekm", "-o", "/dev/null"});
    EXPECT_EQ(fixed.err.find("cannot write"), std::string::npos) << fixed.err;
    struct stat null {};
    ASSERT_EQ(stat("/dev/null", &null), 0);
    EXPECT_TRUE(S_ISCHR(null.st_mode));
    EXPECT_EQ(RunThrough(dir.path(), {}, [] { return Evkout("MAP07.ekm"); }), 0);
    EXPECT_EQ(Snapshot(dir.path()),
              With(Replaced(OldTargets(), outputs), "Map07.stm", "<link>/dev/null"));
  }
  if (RunningAsRoot()) {
    SCOPED_TRACE("evkmap fix -o a copy of /dev/null");
    TempDir dir;
    Restore(dir.path(), {{"MAP07.ekm", Golden("MAP07.ekm")}});
    ASSERT_EQ(mknod((dir / "NODE").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    const auto fixed = RunEvkmapIn(dir, {"fix", "MAP07.ekm", "-o", "NODE"});
    EXPECT_EQ(fixed.err.find("cannot write"), std::string::npos) << fixed.err;
    EXPECT_EQ(Snapshot(dir.path()), (DirectoryContents{{"MAP07.ekm", Golden("MAP07.ekm")},
                                                       {"NODE", "<character device>"}}));
  } else {
    std::printf("not root: no device made to write into\n");
  }
  {
    SCOPED_TRACE("a FIFO without a reader, and with one");
    TempDir dir;
    Restore(dir.path(), OldTargets());
    ASSERT_EQ(unlink((dir / "Game007.scn").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "Game007.scn").c_str(), 0600), 0);
    const DirectoryContents before = Snapshot(dir.path());
    EXPECT_EQ(RunThrough(dir.path(), {}, [] { return Evkout("MAP07.ekm"); }), 6);
    EXPECT_EQ(Snapshot(dir.path()), before);
    const int reader = open((dir / "Game007.scn").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(RunThrough(dir.path(), {}, [] { return Evkout("MAP07.ekm"); }), 0);
    std::string got(4096, '\0');
    const long length = read(reader, got.data(), got.size());
    close(reader);
    ASSERT_GE(length, 0);
    got.resize(static_cast<std::size_t>(length));
    EXPECT_EQ(got, outputs.at("Game007.scn"));
    EXPECT_EQ(Snapshot(dir.path()), With(Replaced(OldTargets(), outputs), "Game007.scn", "<fifo>"));
  }
  {
    SCOPED_TRACE("a socket");
    TempDir dir;
    Restore(dir.path(), OldTargets());
    ASSERT_EQ(unlink((dir / "Map07.stm").c_str()), 0);
    const int server = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(server, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = dir / "Map07.stm";
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const DirectoryContents before = Snapshot(dir.path());
    EXPECT_EQ(RunThrough(dir.path(), {}, [] { return Evkout("MAP07.ekm"); }), 6);
    EXPECT_EQ(Snapshot(dir.path()), before);
    close(server);
  }
}

// ---------------------------------------------------------------- records

// A record that is damaged, of an older build, or that names what cannot be
// put back, stops every run before it changes anything: the programs fail
// as a failed write and the folder stays as it is, until the user settles
// it as `evkmap check` says.
TEST(CommitEvidence, DamagedOrForgedRecordsStopTheRunAndTouchNothing) {
  const std::string new_map_set = "the new map set file's bytes";
  const std::string whole =
      CommitRecordText({"Game007.scn\t.Game007.scn.new.Ab12Cd\t" + DigestFields("old scenario") +
                            "\tfile\t" + DigestFields("the scenario file before"),
                        "Map07.set\t.Map07.set.new.Ab12Cd\t" + DigestFields(new_map_set) +
                            "\tfile\t" + DigestFields("old map set")});
  std::string damaged = whole;
  damaged[damaged.find("file")] = 'F';
  struct Row {
    const char* what;
    DirectoryContents leftovers;
    const char* says;  // in evkmap check's line for the record
  };
  const Row rows[] = {
      {"an older build's, naming the map set file with its size and time",
       {{".Map07.set.commit.Ab12Cd",
         "evk commit record 1\nMap07.set\t.Map07.set.new.Ab12Cd\t0\t11\t17000000000000000\n"
         "Game007.scn\t.Game007.scn.new.Ab12Cd\t1\t12\t0\nend\n"}},
       "an older build"},
      {"damaged in one byte, beside a new file of a killed run",
       {{".Game007.scn.commit.Ab12Cd", damaged}, {".Map07.stm.new.Qq11Ww", "a new tile map"}},
       "not one they can read"},
      {"naming a copy that is missing",
       {{".Game007.scn.commit.Ab12Cd", whole}},
       "can be neither undone nor completed"},
      {"naming a copy that holds other bytes",
       {{".Game007.scn.commit.Ab12Cd", whole}, {".Game007.scn.old.Ab12Cd", "other bytes"}},
       "can be neither undone nor completed"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    DirectoryContents before = OldTargets();
    for (const auto& entry : row.leftovers) before.insert(entry);
    Restore(dir.path(), before);
    EXPECT_EQ(RunThrough(dir.path(), {}, [] { return Evkout("MAP07.ekm"); }), 6);
    EXPECT_EQ(RunThrough(dir.path(), {}, Evkin), 1);
    EXPECT_EQ(Snapshot(dir.path()), before);
    const std::string report = CheckOf(dir.path(), {});
    const std::string line = LineOf(report, row.leftovers.begin()->first);
    EXPECT_NE(line.find(row.says), std::string::npos) << report;
    EXPECT_NE(line.find("no run of"), std::string::npos) << line;
    // And nothing else is acted on while it is there.
    for (const auto& [name, bytes] : row.leftovers) {
      if (name.find(".new.") == std::string::npos) continue;
      EXPECT_NE(LineOf(report, name).find("kept as it is while a commit record"), std::string::npos)
          << report;
    }
  }
}

// ---------------------------------------------------------------- the lock

// Forks a child that holds the lock on `folder` until it is killed.
pid_t HoldLock(const std::string& folder) {
  int ready[2] = {-1, -1};
  if (pipe(ready) != 0) return -1;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (SystemFileCalls().lock_folder(folder.c_str(), 0) < 0) _exit(1);
    const char byte = 'l';
    if (write(ready[1], &byte, 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char byte = 0;
  const bool locked = read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  if (!locked) {
    waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

void Kill(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// One folder is one lock, by whatever name it is reached; the lock file
// left by a holder that died gives way to the next run, and holds no data.
// Its permission bits let the folder's writers open it, and nobody else.
TEST(FolderLock, OneLockPerFolderAndItsFileOnlyForWriters) {
  struct Row {
    mode_t folder;
    mode_t lock_file;
  };
  for (const Row row : {Row{0755, 0600}, Row{0775, 0660}, Row{01777, 0666}}) {
    SCOPED_TRACE(row.folder);
    TempDir dir;
    const std::string folder = dir / "game";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(chmod(folder.c_str(), row.folder), 0);
    ASSERT_EQ(symlink("game", (dir / "link").c_str()), 0);
    const pid_t holder = HoldLock(folder);
    ASSERT_GT(holder, 0);
    for (const std::string& name : {dir / "link", folder + "/.", folder + "/"}) {
      const std::intptr_t token = SystemFileCalls().lock_folder(name.c_str(), 50);
      EXPECT_LT(token, 0) << name;
      if (token >= 0) SystemFileCalls().unlock_folder(token);
    }
    Kill(holder);
    struct stat lock_file {};
    ASSERT_EQ(lstat((folder + "/.evk.lock").c_str(), &lock_file), 0);
    EXPECT_EQ(lock_file.st_mode & 07777u, row.lock_file);
    EXPECT_EQ(lock_file.st_size, 0);
    const std::intptr_t token = SystemFileCalls().lock_folder((dir / "link").c_str(), 0);
    EXPECT_GE(token, 0);
    if (token >= 0) SystemFileCalls().unlock_folder(token);
    EXPECT_TRUE(ReadDirectory(folder).empty());
  }
}

// What a user who may only read the folder can hold: the folder's own flock
// (the lock of earlier builds), and a read lock on the lock file where the
// file system lets them open it (FAT has no owners); neither keeps a
// writer's run from going through. Here the other user is this one, as
// far as the system goes; as root, the holder is nobody as well.
TEST(FolderLock, WhatAReaderCanHoldStopsNoRun) {
  for (const bool as_nobody : {false, true}) {
    if (as_nobody && !RunningAsRoot()) {
      std::printf("not root: the reader is this user only\n");
      continue;
    }
    SCOPED_TRACE(as_nobody ? "the reader is nobody" : "the reader is this user");
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    Restore(dir.path(), {{"MAP07.ekm", Golden("MAP07.ekm")}});
    // A run killed while it held the folder leaves the lock file.
    Kill(HoldLock(dir.path()));
    int ready[2] = {-1, -1};
    ASSERT_EQ(pipe(ready), 0);
    std::fflush(nullptr);
    const pid_t reader = fork();
    if (reader == 0) {
      constexpr uid_t kNobody = 65534;
      if (as_nobody && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(1);
      const int folder = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
      if (folder < 0 || flock(folder, LOCK_EX | LOCK_NB) != 0) _exit(1);
      char held = 'f';
      const int file = open((dir / ".evk.lock").c_str(), O_RDONLY);
      if (file >= 0) {
        struct flock lock {};
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        if (fcntl(file, F_SETLK, &lock) == 0) held = 'r';
      } else if (errno != EACCES) {
        _exit(1);
      }
      if (write(ready[1], &held, 1) != 1) _exit(1);
      pause();
      _exit(0);
    }
    close(ready[1]);
    char held = 0;
    ASSERT_EQ(read(ready[0], &held, 1), 1);
    close(ready[0]);
    EXPECT_EQ(held, as_nobody ? 'f' : 'r');
    const RunResult run = RunProgram(EvkoutProgram(), {"MAP07.ekm", "7"}, dir.path());
    Kill(reader);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadDirectory(dir.path()),
              Replaced({{"MAP07.ekm", Golden("MAP07.ekm")}}, OutputsOf(Golden("MAP07.ekm"))));
  }
}

// ---------------------------------------------------------------- real file systems

// Runs a shell command quietly: whether it succeeded.
bool Quietly(const std::string& command) {
  return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0;
}

// A file system of its own, made in an image file in a temporary folder and
// mounted there while the object lives; `why_not` says why it is not when it
// could not be.
class MountedImage {
 public:
  enum class Kind {
    kFat,              // FAT: times to 2 seconds, names of any case alike
    kWholeSecondExt2,  // ext2 with 128-byte inodes: times to whole seconds
  };
  explicit MountedImage(Kind kind) {
    image_ = dir_ / "image";
    mount_point_ = dir_ / "mounted";
    if (!RunningAsRoot()) {
      why_not_ = "mounting an image needs root";
      return;
    }
    if (mkdir(mount_point_.c_str(), 0755) != 0 || !Quietly("truncate -s 16M '" + image_ + "'")) {
      why_not_ = "no image file could be made";
      return;
    }
    if (kind == Kind::kFat) {
      if (!Quietly("mkfs.vfat '" + image_ + "'")) {
        why_not_ = "no mkfs.vfat (Debian's dosfstools) to make a FAT image";
        return;
      }
      if (Quietly("mount -t vfat -o loop,uid=0,gid=0 '" + image_ + "' '" + mount_point_ + "'")) {
        mounted_ = true;
        how_ = "the kernel's FAT by a loop mount";
      } else if (Quietly("fusefat -o rw+ '" + image_ + "' '" + mount_point_ + "'")) {
        mounted_ = fuse_ = true;
        how_ = "fusefat (the kernel would not mount it by loop here)";
      } else {
        why_not_ =
            "neither a loop mount (vfat) nor fusefat would mount a FAT image here: loop "
            "mounting is not allowed, or vfat is not in this kernel and fusefat not installed";
      }
      return;
    }
    if (!Quietly("mkfs.ext2 -q -F -I 128 '" + image_ + "'")) {
      why_not_ = "no mkfs.ext2 (Debian's e2fsprogs) to make an ext2 image";
      return;
    }
    if (Quietly("mount -t ext2 -o loop '" + image_ + "' '" + mount_point_ + "'")) {
      mounted_ = true;
      how_ = "ext2 with 128-byte inodes by a loop mount";
    } else {
      why_not_ = "the kernel would not mount an ext2 image by loop here";
    }
  }
  ~MountedImage() {
    if (!mounted_) return;
    const std::string point = "'" + mount_point_ + "'";
    if (fuse_ ? !Quietly("fusermount -u " + point) : !Quietly("umount " + point)) {
      Quietly("umount -l " + point);
    }
  }
  MountedImage(const MountedImage&) = delete;
  MountedImage& operator=(const MountedImage&) = delete;

  [[nodiscard]] bool mounted() const { return mounted_; }
  [[nodiscard]] const std::string& why_not() const { return why_not_; }
  [[nodiscard]] const std::string& how() const { return how_; }
  [[nodiscard]] const std::string& folder() const { return mount_point_; }

 private:
  TempDir dir_;
  std::string image_;
  std::string mount_point_;
  bool mounted_ = false;
  bool fuse_ = false;
  std::string why_not_;
  std::string how_;
};

// Empties a folder of the mounted file system.
void Clear(const std::string& folder) {
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    fs::remove_all(entry.path());
  }
}

// On a real file system with coarse times: evkout killed at each step, the
// next run being the built evkin, leaves all old or all new; and at the
// moment in the middle of its commit, the next run killed at each of its
// own steps, then run again, leaves all old or all new too.
void KilledRunsOn(MountedImage::Kind kind) {
  const MountedImage image(kind);
  if (!image.mounted()) GTEST_SKIP() << image.why_not();
  std::printf("in a folder on %s\n", image.how().c_str());
  const std::string folder = image.folder() + "/game";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const DirectoryContents outputs = OutputsOf(Golden("MAP07.ekm"));
  const DirectoryContents before = OldTargets();
  int steps = 0;
  Restore(folder, before);
  ASSERT_EQ(RunThrough(
                folder, {}, [] { return Evkout("MAP07.ekm"); }, &steps),
            0);
  ASSERT_EQ(Snapshot(folder), Replaced(before, outputs));
  std::optional<DirectoryContents> mid;
  for (int stop = 1; stop <= steps; ++stop) {
    SCOPED_TRACE("stopped before step " + std::to_string(stop));
    Clear(folder);
    Restore(folder, before);
    World killing;
    killing.stop = stop;
    ASSERT_EQ(RunThrough(folder, killing, [] { return Evkout("MAP07.ekm"); }), kKilled);
    DirectoryContents killed = Snapshot(folder);
    killed.erase(".evk.lock");
    if (!mid && killed.at("Game007.scn") == outputs.at("Game007.scn") &&
        killed.at("Map07.set") == before.at("Map07.set")) {
      mid = killed;
    }
    EXPECT_EQ(RunProgram(EvkinProgram(), {"7"}, folder).status, 1);
    const DirectoryContents after = Snapshot(folder);
    EXPECT_TRUE(after == before || after == Replaced(before, outputs)) << Names(after);
  }
  ASSERT_TRUE(mid);
  int recovery_steps = 0;
  Clear(folder);
  Restore(folder, *mid);
  ASSERT_EQ(RunThrough(folder, {}, Evkin, &recovery_steps), 1);
  for (int cut = 1; cut <= recovery_steps; ++cut) {
    SCOPED_TRACE("the next run stopped before step " + std::to_string(cut));
    Clear(folder);
    Restore(folder, *mid);
    World cutting;
    cutting.stop = cut;
    ASSERT_EQ(RunThrough(folder, cutting, Evkin), kKilled);
    ExpectNothingLost(before, outputs, Snapshot(folder));
    EXPECT_EQ(RunProgram(EvkinProgram(), {"7"}, folder).status, 1);
    const DirectoryContents after = Snapshot(folder);
    EXPECT_TRUE(after == before || after == Replaced(before, outputs)) << Names(after);
  }
}

TEST(RealFileSystems, KilledRunsOnFat) { KilledRunsOn(MountedImage::Kind::kFat); }

TEST(RealFileSystems, KilledRunsOnWholeSecondExt2) {
  KilledRunsOn(MountedImage::Kind::kWholeSecondExt2);
}

}  // namespace
}  // namespace evk::testing
