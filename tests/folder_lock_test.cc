// How the folder lock meets the system's refusals. A lock that another
// process holds is waited for; any other refusal, such as ENOLCK from a
// network file system that keeps no locks, fails at once, for no wait would
// change it. No local file system gives those refusals on demand, so this
// test program puts its own fcntl in the place of the C library's: it hands
// the next request for a lock the error that a test asks for, and passes
// every other call on to the system's.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <string>

#include "formats/dos_file.h"
#include "importer/evkin.h"
#include "tests/e2e_case.h"
#include "tests/test_support.h"

namespace {

std::atomic<int> g_next_error{0};  // for the next call; 0: the system's answer
std::atomic<int> g_calls{0};

}  // namespace

// The C library's fcntl takes its third argument as a pointer whatever the
// command, and so does this one.
extern "C" int fcntl(int fd, int command, ...) {
  std::va_list rest;
  va_start(rest, command);
  void* const argument = va_arg(rest, void*);
  va_end(rest);
  if (command == F_SETLK) {
    ++g_calls;
    if (const int error = g_next_error.exchange(0); error != 0) {
      errno = error;
      return -1;
    }
  }
  using Fcntl = int (*)(int, int, ...);
  static const auto system_fcntl = reinterpret_cast<Fcntl>(dlsym(RTLD_NEXT, "fcntl"));
  return system_fcntl(fd, command, argument);
}

namespace evk::testing {
namespace {

// The next request for a lock refused with `error`, and the requests
// counted from here on.
void RefuseNextLock(int error) {
  g_calls = 0;
  g_next_error = error;
}

TEST(FolderLock, OnlyALockHeldByAnotherIsWaitedFor) {
  struct Refusal {
    const char* what;
    int error;
    bool waited;  // tried again, and then had, as the next call is the system's
  };
  const Refusal refusals[] = {
      {"EBADF", EBADF, false},
      {"ENOLCK", ENOLCK, false},
      {"EINVAL", EINVAL, false},
      {"EAGAIN: held by another", EAGAIN, true},
      {"EACCES: held by another", EACCES, true},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.what);
    TempDir dir;
    RefuseNextLock(refusal.error);
    const std::intptr_t token = SystemFileCalls().lock_folder(dir.path().c_str(), kFolderLockWait);
    const int error = errno;
    EXPECT_EQ(g_calls, refusal.waited ? 2 : 1);
    if (refusal.waited) {
      EXPECT_GE(token, 0);
    } else {
      EXPECT_LT(token, 0);
      EXPECT_EQ(error, refusal.error);
    }
    if (token >= 0) SystemFileCalls().unlock_folder(token);
    EXPECT_TRUE(ReadDirectory(dir.path()).empty());
  }
}

// A run whose folder refuses the lock for good asks once, fails as a failed
// write and changes nothing.
TEST(FolderLock, ARunRefusedTheLockForGoodAsksOnce) {
  TempDir dir;
  const DirectoryContents before = {{"Map07.set", MapSetFile(1, 1, {3}, {0})},
                                    {"mapset.txt", "0\n0\n0\n0\n0\n0\n"}};
  Populate(dir, before);
  RefuseNextLock(EBADF);
  const auto run = RunEvkinIn(dir, {"7"});
  EXPECT_EQ(g_calls, 1);
  EXPECT_EQ(run.status, evkin::ExitStatus::kWriteFailed);
  EXPECT_EQ(run.out, "\nCould not write output.");
  EXPECT_EQ(ReadDirectory(dir.path()), before);
}

}  // namespace
}  // namespace evk::testing
