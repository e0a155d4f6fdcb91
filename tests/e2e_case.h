#ifndef TESTS_E2E_CASE_H_
#define TESTS_E2E_CASE_H_

#include <string>
#include <vector>

#include "tests/test_support.h"

namespace evk::testing {

// One run of a built program in a fresh directory: the entries written before
// it ("<dir>" makes a directory), its arguments, and what must come out:
// standard output byte for byte, the exit status and every entry left.
struct Case {
  const char* name;
  std::vector<std::string> args;
  DirectoryContents before;
  std::string out;  // line feeds as the program writes them
  int status;
  DirectoryContents after;
};

void Check(const std::string& program, const Case& c, const RunOptions& options = {});

// Makes `dir` the working directory while it lives, for the tests that call a
// program's Run in this process.
class InDirectory {
 public:
  explicit InDirectory(const TempDir& dir);
  ~InDirectory();
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  int back_;
};

// Writes the entries into `dir`.
void Populate(const TempDir& dir, const DirectoryContents& entries);

// `files` with one entry added or replaced.
[[nodiscard]] DirectoryContents With(DirectoryContents files, const std::string& name,
                                     const std::string& bytes);

// A golden file that the tests keep beside them.
[[nodiscard]] std::string Golden(const std::string& name);

}  // namespace evk::testing

#endif  // TESTS_E2E_CASE_H_
