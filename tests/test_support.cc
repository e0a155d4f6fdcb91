#include "tests/test_support.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace evk::testing {
namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "evk-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A test may have left entries read-only; make them removable first.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, ignored);
}

std::string TempDir::operator/(std::string_view name) const {
  return path_ + "/" + std::string(name);
}

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::string bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  char buffer[65536];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
  std::fclose(file);
  return bytes;
}

DirectoryContents ReadDirectory(const std::string& dir) {
  DirectoryContents contents;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    contents[name] = entry.is_directory() ? "<dir>" : ReadFile(entry.path().string());
  }
  return contents;
}

std::string FirstDifference(std::string_view actual, std::string_view expected) {
  std::size_t i = 0;
  while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
  if (i == actual.size() && i == expected.size()) return "equal";
  std::ostringstream text;
  text << "first difference at offset " << i << " (sizes " << actual.size() << " and "
       << expected.size() << ")";
  const auto show = [&text](std::string_view bytes, std::size_t at) {
    text << " [";
    for (std::size_t k = at; k < bytes.size() && k < at + 16; ++k) {
      text << ' ' << static_cast<int>(static_cast<unsigned char>(bytes[k]));
    }
    text << " ]";
  };
  text << ": actual";
  show(actual, i);
  text << " expected";
  show(expected, i);
  return text.str();
}

std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (const int value : values) bytes.push_back(static_cast<char>(value));
  return bytes;
}

std::string MapSetHeader(int W, int H, std::optional<int> nn) {
  std::string header(123, '\0');
  if (nn) {
    header = ReadFile(std::string(EVK_TEST_GOLDEN_DIR) + "/Map07.set").substr(0, 123);
    const std::string digits = {static_cast<char>('0' + *nn / 10),
                                static_cast<char>('0' + *nn % 10)};
    header.replace(51, 2, digits);
    header.replace(84, 2, digits);
  }
  header[101] = static_cast<char>((W - 1) & 0xFF);
  header[102] = static_cast<char>(((W - 1) >> 8) & 0xFF);
  header[103] = static_cast<char>((H - 1) & 0xFF);
  header[104] = static_cast<char>(((H - 1) >> 8) & 0xFF);
  return header;
}

std::string MapSetFile(int W, int H, const std::vector<std::uint16_t>& tiles,
                       const std::vector<std::uint8_t>& rcs) {
  const auto n = static_cast<std::size_t>(W * H);
  std::string file = MapSetHeader(W, H) + std::string(7 * n, '\0');
  for (std::size_t i = 0; i < n; ++i) {
    file[123 + 2 * n + i] = static_cast<char>(i < rcs.size() ? rcs[i] : 0);
    const std::uint16_t tile = i < tiles.size() ? tiles[i] : 0;
    file[123 + 5 * n + 2 * i] = static_cast<char>(tile & 0xFF);
    file[123 + 5 * n + 2 * i + 1] = static_cast<char>(tile >> 8);
  }
  return file;
}

namespace {

std::string FromEnvironment(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  return (value != nullptr && *value != '\0') ? value : fallback;
}

}  // namespace

std::string EvkinProgram() { return FromEnvironment("EVK_TEST_EVKIN", EVK_TEST_EVKIN_DEFAULT); }
std::string EvkoutProgram() { return FromEnvironment("EVK_TEST_EVKOUT", EVK_TEST_EVKOUT_DEFAULT); }
std::string EvkmapProgram() { return FromEnvironment("EVK_TEST_EVKMAP", EVK_TEST_EVKMAP_DEFAULT); }

// Programs built for Windows run through a runner such as wine.
bool WindowsPrograms() { return !FromEnvironment("EVK_TEST_RUNNER", "").empty(); }

std::string Console(std::string_view text) {
  if (!WindowsPrograms()) return std::string(text);
  std::string converted;
  for (const char c : text) {
    if (c == '\n') converted.push_back('\r');
    converted.push_back(c);
  }
  return converted;
}

bool NamesAreCaseInsensitive() { return WindowsPrograms(); }

bool RunningAsRoot() { return geteuid() == 0; }

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& dir, const RunOptions& options) {
  const std::string runner = FromEnvironment("EVK_TEST_RUNNER", "");
  // A runner such as wine refuses a prefix that another user owns; there the
  // programs meet a file mode without write bits as the read-only attribute,
  // which stops root as well.
  const bool drop_root = options.unprivileged && geteuid() == 0 && runner.empty();

  // The build tree may lie where nobody cannot reach it (under /root, say):
  // an unprivileged child runs a copy of the program from a folder of its own.
  std::optional<TempDir> program_copy;
  std::string path = program;
  if (drop_root) {
    program_copy.emplace();
    path = *program_copy / "program";
    fs::copy_file(program, path);
    fs::permissions(program_copy->path(), fs::perms::owner_all | fs::perms::group_read |
                                              fs::perms::group_exec | fs::perms::others_read |
                                              fs::perms::others_exec);
  }

  std::vector<std::string> words;
  if (!runner.empty()) words.push_back(runner);
  words.push_back(path);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  // Standard error through a pipe, or through a pseudo-terminal whose other
  // end the child opens.
  int err_fds[2] = {-1, -1};
  std::string terminal_name;
  if (options.standard_error == StandardError::kCaptured && pipe(err_fds) != 0) {
    throw std::runtime_error("pipe failed");
  }
  if (options.standard_error == StandardError::kTerminal) {
    err_fds[0] = posix_openpt(O_RDWR | O_NOCTTY);
    if (err_fds[0] < 0 || grantpt(err_fds[0]) != 0 || unlockpt(err_fds[0]) != 0) {
      throw std::runtime_error("no pseudo-terminal");
    }
    terminal_name = ptsname(err_fds[0]);
  }
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    dup2(pipe_fds[1], STDOUT_FILENO);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    if (err_fds[1] >= 0) {
      dup2(err_fds[1], STDERR_FILENO);
      close(err_fds[1]);
    }
    if (!terminal_name.empty()) {
      const int terminal = open(terminal_name.c_str(), O_RDWR | O_NOCTTY);
      if (terminal < 0) _exit(126);
      termios raw{};
      if (tcgetattr(terminal, &raw) == 0) {
        cfmakeraw(&raw);  // the bytes as written, no line-end translation
        tcsetattr(terminal, TCSANOW, &raw);
      }
      dup2(terminal, STDERR_FILENO);
      close(terminal);
    }
    if (err_fds[0] >= 0) close(err_fds[0]);
    const int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd >= 0) dup2(null_fd, STDIN_FILENO);
    if (chdir(dir.c_str()) != 0) _exit(126);
    // The disposition a shell gives a program: whatever this process was
    // given, the programs must see to SIGXFSZ themselves. A Windows program
    // knows no such signal, and its runner (wine) does not ignore it: there
    // the file size limit only stands for a full disk, so it must give a
    // failed write, as a full disk does on Windows.
    signal(SIGXFSZ, runner.empty() ? SIG_DFL : SIG_IGN);
    if (options.umask >= 0) umask(static_cast<mode_t>(options.umask));
    if (options.file_size_limit != 0) {
      const rlimit limit{options.file_size_limit, options.file_size_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    if (drop_root) {
      constexpr uid_t kNobody = 65534;
      if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(126);
    }
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  if (err_fds[1] >= 0) close(err_fds[1]);
  RunResult result;
  // Both outputs read as they come, so that neither fills up while the other
  // is waited for. A pseudo-terminal ends with an error once the child has
  // closed its end.
  pollfd polled[2] = {{pipe_fds[0], POLLIN, 0}, {err_fds[0], POLLIN, 0}};
  std::string* const into[2] = {&result.out, &result.err};
  while (polled[0].fd >= 0 || polled[1].fd >= 0) {
    if (poll(polled, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (polled[i].fd < 0 || polled[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = read(polled[i].fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        close(polled[i].fd);
        polled[i].fd = -1;
        continue;
      }
      into[i]->append(buffer, static_cast<std::size_t>(got));
    }
  }
  int wait_status = 0;
  rusage usage{};
  while (wait4(child, &wait_status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  result.max_rss_kb = usage.ru_maxrss;
  return result;
}

}  // namespace evk::testing
