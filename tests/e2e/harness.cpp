/*
 * Helpers shared by the end-to-end tests: exit statuses put into words, a scratch directory, file
 * access, terminal mode comparison, processor time and polling. Failures mostly come back as
 * values (an empty optional, false, -1 or a failed assertion result), so the caller decides
 * whether the test goes on; the directory's constructor reports to gtest itself. The helpers share
 * no state, and cpu_ticks builds on read_file.
 */
#include "harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace quern {

std::string describe(const ExitStatus& status) {
  if (status.exited) return "exit status " + std::to_string(status.code);
  return std::string("killed by signal ") + std::to_string(status.signal) + " (" +
         strsignal(status.signal) + ")";
}

// A death by signal equals no code at all, not even the -1 that code starts out with.
bool operator==(const ExitStatus& status, int code) { return status.exited && status.code == code; }

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/quern-e2e-XXXXXX";
  // mkdtemp replaces the six X in place, so pattern itself holds the final name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp " << pattern << ": " << std::strerror(errno);
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(std::string_view name) const { return path_ + "/" + std::string(name); }

std::vector<std::string> TempDir::entries() const {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(path_, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Plain reads: a /proc file of a process that has just ended fails mid-read (ESRCH), which
// a stream would turn into an exception.
std::optional<std::string> read_file(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string content;
  char buffer[65536];
  ssize_t count = 0;
  while ((count = read(fd, buffer, sizeof buffer)) > 0)
    content.append(buffer, static_cast<size_t>(count));
  close(fd);
  // 0 is the end of the file, -1 a failed read, after which the partial content is dropped.
  if (count < 0) return std::nullopt;
  return content;
}

bool fits(std::string_view text, std::string_view pattern) {
  if (text.size() != pattern.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    // With the pattern "##:#5", "12:35" fits, while "12:36" fails at its last character and
    // "1a:35" at its second.
    if (pattern[i] == '#' ? !digit : text[i] != pattern[i]) return false;
  }
  return true;
}

bool write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_line == b.c_line &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
         cfgetospeed(&a) == cfgetospeed(&b);
}

std::string describe_modes(const termios& modes) {
  std::ostringstream text;
  text << std::oct << "iflag 0" << modes.c_iflag << " oflag 0" << modes.c_oflag << " cflag 0"
       << modes.c_cflag << " lflag 0" << modes.c_lflag << std::dec << " line "
       << static_cast<int>(modes.c_line) << " ispeed " << cfgetispeed(&modes) << " ospeed "
       << cfgetospeed(&modes) << " cc";
  for (const cc_t c : modes.c_cc) text << ' ' << static_cast<int>(c);
  return text.str();
}

long cpu_ticks(pid_t pid) {
  const std::string text = read_file("/proc/" + std::to_string(pid) + "/stat").value_or("");
  // The name in parentheses may itself hold spaces and ')', so counting starts after the last ')'.
  // A process already gone gives empty text and so -1.
  const size_t name_end = text.rfind(')');
  if (name_end == std::string::npos || name_end + 2 > text.size()) return -1;
  std::istringstream fields(text.substr(name_end + 2));
  std::string skipped;
  // Skipping fields 3 to 13 leaves 14 and 15, the user and system time.
  for (int field = 3; field < 14; ++field) fields >> skipped;  // state ... cmajflt
  long user = 0;
  long system = 0;
  fields >> user >> system;
  return user + system;
}

testing::AssertionResult wait_until(const std::function<bool()>& done, std::string_view what,
                                    milliseconds timeout) {
  const auto start = std::chrono::steady_clock::now();
  // The condition is tried before the clock, so one that already holds succeeds even with a
  // timeout of zero.
  while (!done()) {
    if (std::chrono::steady_clock::now() - start >= timeout) {
      return testing::AssertionFailure()
             << "timed out after " << timeout.count() << " ms waiting for " << what;
    }
    std::this_thread::sleep_for(milliseconds(5));
  }
  return testing::AssertionSuccess();
}

}  // namespace quern
