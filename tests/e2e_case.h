#ifndef TESTS_E2E_CASE_H_
#define TESTS_E2E_CASE_H_

#include <string>
#include <vector>

#include "evkmap/evkmap.h"
#include "exporter/evkout.h"
#include "importer/evkin.h"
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

// What a program's Run gave when called in this process.
template <typename Status>
struct InProcessRun {
  Status status{};
  std::string out;
  std::string err;  // evkmap's standard error; evkin and evkout write all to `out`
};

// A program's Run called in this process with `dir` as the working directory.
[[nodiscard]] InProcessRun<evkin::ExitStatus> RunEvkinIn(const TempDir& dir,
                                                         const std::vector<std::string>& args);
[[nodiscard]] InProcessRun<evkout::ExitStatus> RunEvkoutIn(const TempDir& dir,
                                                           const std::vector<std::string>& args);
[[nodiscard]] InProcessRun<evkmap::ExitStatus> RunEvkmapIn(const TempDir& dir,
                                                           const std::vector<std::string>& args);

// Writes the entries into `dir`.
void Populate(const TempDir& dir, const DirectoryContents& entries);

// `files` with one entry added or replaced.
[[nodiscard]] DirectoryContents With(DirectoryContents files, const std::string& name,
                                     const std::string& bytes);

// A golden file that the tests keep beside them.
[[nodiscard]] std::string Golden(const std::string& name);

}  // namespace evk::testing

#endif  // TESTS_E2E_CASE_H_
