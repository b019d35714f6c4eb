// UUCP lock files as other programs, and anyone else, leave them in the system's lock
// directory, which everyone may write: a FIFO planted under a device's lock name, and a lock
// that another program took under the name of a link to the device.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "capture_markers.h"
#include "harness.h"
#include "unattended_run.h"

namespace quern {
namespace {

// The lock directory Quern uses: the first of these that is a directory.
std::string lock_directory() {
  for (const char* candidate : {"/var/lock", "/run/lock"}) {
    struct stat status {};
    if (stat(candidate, &status) == 0 && S_ISDIR(status.st_mode)) return candidate;
  }
  return {};
}

// The pty's own lock name: /dev/pts/3 is LCK..pts_3.
std::string own_lock_name(const SerialLine& line) {
  std::string name = line.slave_path().substr(5);
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return name;
}

// A file of the test's in the lock directory, removed at the end whatever it is then.
class PlantedFile {
 public:
  explicit PlantedFile(std::string path) : path_(std::move(path)) {}
  ~PlantedFile() { std::remove(path_.c_str()); }
  PlantedFile(const PlantedFile&) = delete;
  PlantedFile& operator=(const PlantedFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class LockFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    directory_ = lock_directory();
    if (directory_.empty() || access(directory_.c_str(), W_OK) != 0) {
      GTEST_SKIP() << "no lock directory to write";
    }
  }

  std::unique_ptr<UnattendedRun> start(const std::string& device) {
    return UnattendedRun::capture(dir_.path(), {device}, kFakeTime);
  }

  std::string directory_;
  TempDir dir_;
  TempDir line_dir_;
};

// The FIFO would hold an open of it for good, deaf to signals: it is not opened so, and the
// refusal names it.
TEST_F(LockFilesTest, FifoPlantedAsTheLockIsRefusedAtOnceByName) {
  const auto line = SerialLine::open_pty(line_dir_.file("ttyL"));
  ASSERT_TRUE(line);
  const PlantedFile fifo(directory_ + "/LCK.." + own_lock_name(*line));
  ASSERT_EQ(mkfifo(fifo.path().c_str(), 0666), 0);
  const auto began = std::chrono::steady_clock::now();
  const auto run = start(line->path());
  ASSERT_TRUE(run);
  const auto status = run->wait_exit(milliseconds(5000));
  ASSERT_TRUE(status) << "still waiting for the FIFO";
  EXPECT_LT(std::chrono::steady_clock::now() - began, milliseconds(2000));
  EXPECT_EQ(*status, 2) << describe(*status);
  EXPECT_EQ(run->errors(), "quern: " + line->path() + ": " + fifo.path() +
                               " is a FIFO, not a lock file; it must go before the device can "
                               "be used\n");
}

// As minicom does on a link ./pA: its lock is LCK..pA. While its holder lives Quern keeps off
// the device and says which file holds it; once it is gone, Quern takes the device under the
// device's own name and leaves the other lock alone.
TEST_F(LockFilesTest, LockUnderTheLinksNameHeldByAnotherProgramKeepsQuernOff) {
  const auto line = SerialLine::open_pty(line_dir_.file("pA"));
  ASSERT_TRUE(line);
  const PlantedFile given_lock(directory_ + "/LCK..pA");
  const PlantedFile own_lock(directory_ + "/LCK.." + own_lock_name(*line));
  const pid_t holder = fork();
  if (holder == 0) {
    execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  char held[16];
  std::snprintf(held, sizeof held, "%10d\n", static_cast<int>(holder));
  ASSERT_TRUE(write_file(given_lock.path(), held));
  ASSERT_TRUE(wait_until(
      [&] { return read_file("/proc/" + std::to_string(holder) + "/comm") == "sleep\n"; },
      "the holder to run"));

  const auto refused = start(line->path());
  ASSERT_TRUE(refused);
  const auto refused_status = refused->wait_exit();
  ASSERT_TRUE(refused_status);
  EXPECT_EQ(*refused_status, 2) << describe(*refused_status);
  EXPECT_EQ(refused->errors(),
            "quern: " + line->path() + ": in use by another program (sleep, pid " +
                std::to_string(holder) + "; lock file " + given_lock.path() + ")\n");
  EXPECT_EQ(read_file(own_lock.path()), std::nullopt);

  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  const auto run = start(line->path());
  ASSERT_TRUE(run);
  ASSERT_TRUE(run->wait_for_error_text("quern: capture cap.log\n"));
  char ours[16];
  std::snprintf(ours, sizeof ours, "%10d\n", static_cast<int>(run->pid()));
  EXPECT_EQ(read_file(own_lock.path()), ours);
  EXPECT_EQ(read_file(given_lock.path()), held) << "another's lock, stale or not, is not Quern's";
  ASSERT_TRUE(line->write("taken\n"));
  ASSERT_TRUE(wait_until(
      [&] {
        return read_file(dir_.file("cap.log")).value_or("").find("taken\r\n") != std::string::npos;
      },
      "the capture"));
  ASSERT_TRUE(run->signal(SIGTERM));
  const auto status = run->wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0) << describe(*status);
  EXPECT_EQ(read_file(own_lock.path()), std::nullopt) << "released at the end";
}

}  // namespace
}  // namespace quern
