/*
 * Runs the three programs for the tests in two ways. Check fills a fresh directory from a Case,
 * runs a built program there and compares its output, its exit status and every entry left. The
 * Run...In functions call a program's Run in this process instead, with the working directory
 * switched for the length of the call.
 */
#include "tests/e2e_case.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace evk::testing {

// The old directory is kept as an open descriptor, and is -1 if opening failed; the destructor
// then neither goes back nor closes.
InDirectory::InDirectory(const TempDir& dir) : back_(open(".", O_RDONLY | O_DIRECTORY)) {
  if (back_ < 0 || chdir(dir.path().c_str()) != 0) ADD_FAILURE() << "cannot enter " << dir.path();
}

InDirectory::~InDirectory() {
  if (back_ >= 0 && fchdir(back_) != 0) ADD_FAILURE() << "cannot go back";
  if (back_ >= 0) close(back_);
}

namespace {

template <typename Status, typename Program>
InProcessRun<Status> RunIn(const TempDir& dir, const std::vector<std::string>& args,
                           Program program) {
  // The words point into the strings of `args`, which must outlive the call.
  std::vector<const char*> words;
  for (const std::string& arg : args) words.push_back(arg.c_str());
  InProcessRun<Status> run;
  // This must come before the call, since the programs open their files by relative name.
  InDirectory inside(dir);
  run.status = program(words, run.out, run.err);
  return run;
}

}  // namespace

InProcessRun<evkin::ExitStatus> RunEvkinIn(const TempDir& dir,
                                           const std::vector<std::string>& args) {
  return RunIn<evkin::ExitStatus>(
      dir, args, [](auto words, std::string& out, std::string&) { return evkin::Run(words, out); });
}

InProcessRun<evkout::ExitStatus> RunEvkoutIn(const TempDir& dir,
                                             const std::vector<std::string>& args) {
  return RunIn<evkout::ExitStatus>(dir, args, [](auto words, std::string& out, std::string&) {
    return evkout::Run(words, out);
  });
}

InProcessRun<evkmap::ExitStatus> RunEvkmapIn(const TempDir& dir,
                                             const std::vector<std::string>& args) {
  return RunIn<evkmap::ExitStatus>(dir, args, [](auto words, std::string& out, std::string& err) {
    return evkmap::Run(words, out, err);
  });
}

void Populate(const TempDir& dir, const DirectoryContents& entries) {
  for (const auto& [name, bytes] : entries) {
    if (bytes == "<dir>") {
      // A failed ASSERT leaves only Populate; its caller carries on.
      ASSERT_EQ(mkdir((dir / name).c_str(), 0755), 0) << name;
    } else {
      WriteFile(dir / name, bytes);
    }
  }
}

void Check(const std::string& program, const Case& c, const RunOptions& options) {
  SCOPED_TRACE(c.name);
  TempDir dir;
  Populate(dir, c.before);
  const RunResult result = RunProgram(program, c.args, dir.path(), options);
  EXPECT_EQ(result.out, Console(c.out)) << FirstDifference(result.out, Console(c.out));
  EXPECT_EQ(result.status, c.status);
  const DirectoryContents after = ReadDirectory(dir.path());
  // The first pass finds missing and changed entries, the second those nobody expected, such as a
  // leftover temporary file.
  for (const auto& [name, bytes] : c.after) {
    const auto found = after.find(name);
    if (found == after.end()) {
      ADD_FAILURE() << "missing " << name;
    } else if (found->second != bytes) {
      ADD_FAILURE() << name << ": " << FirstDifference(found->second, bytes);
    }
  }
  for (const auto& entry : after) {
    if (c.after.count(entry.first) == 0) ADD_FAILURE() << "unexpected entry " << entry.first;
  }
}

// `files` is a copy, so the caller's set stays as it was.
DirectoryContents With(DirectoryContents files, const std::string& name, const std::string& bytes) {
  files[name] = bytes;
  return files;
}

std::string Golden(const std::string& name) {
  return ReadFile(std::string(EVK_TEST_GOLDEN_DIR) + "/" + name);
}

}  // namespace evk::testing
