#include "serial/uucp_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "pty_line.h"

namespace quern::test {
namespace {

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string pid_line(pid_t pid) {
  char text[16];
  std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
  return text;
}

// A process that holds a lock the way another serial program would: it only has to live.
pid_t start_sleeper() {
  const pid_t pid = fork();
  if (pid == 0) {
    execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// A pid that no process has: one that has just ended and been reaped.
pid_t ended_pid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

class UucpLockTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quern-lock-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    lock_path_ = dir_ + "/LCK.." + uucp_lock_name(line_.slave_path());
  }
  void TearDown() override {
    release_uucp_lock(lock_);
    std::remove(lock_path_.c_str());
    rmdir(dir_.c_str());
  }

  bool take() { return take_uucp_lock(line_.slave_path(), lock_, holder_, {dir_}); }

  PtyLine line_;
  std::string dir_;
  std::string lock_path_;
  UucpLock lock_;
  std::string holder_;
};

TEST(UucpLockName, IsTheDevicePathUnderDevWithItsLinksResolved) {
  PtyLine pty;
  const std::string link = "/tmp/quern-lock-link-" + std::to_string(getpid());
  ASSERT_EQ(symlink(pty.slave_path().c_str(), link.c_str()), 0);
  std::string pts = pty.slave_path().substr(5);
  pts[3] = '_';
  EXPECT_EQ(uucp_lock_name(link), pts);
  EXPECT_EQ(uucp_lock_name(pty.slave_path()), pts);
  unlink(link.c_str());
  EXPECT_EQ(uucp_lock_name("/dev/ttyUSB7"), "ttyUSB7");  // need not exist
  EXPECT_EQ(uucp_lock_name("/srv/lines/ttyX"), "ttyX");
}

TEST_F(UucpLockTest, TakenAsTenCharacterPidAndRemovedAtRelease) {
  ASSERT_TRUE(take());
  EXPECT_EQ(lock_.path, lock_path_);
  EXPECT_EQ(file_text(lock_path_), pid_line(getpid()));
  struct stat status {};
  ASSERT_EQ(stat(lock_path_.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0644u);
  release_uucp_lock(lock_);
  EXPECT_NE(access(lock_path_.c_str(), F_OK), 0);
  EXPECT_EQ(lock_.path, "");
}

TEST_F(UucpLockTest, LiveHolderRefusesAndIsNamed) {
  const pid_t sleeper = start_sleeper();
  ASSERT_GT(sleeper, 0);
  // The binary form of old programs is read as well.
  int binary = sleeper;
  const struct {
    std::string content;
    std::string holder;
  } cases[] = {
      {pid_line(sleeper), "sleep, pid " + std::to_string(sleeper)},
      {std::to_string(sleeper) + "\n", "sleep, pid " + std::to_string(sleeper)},
      {std::string(reinterpret_cast<const char*>(&binary), sizeof binary),
       "sleep, pid " + std::to_string(sleeper)},
      // Nothing readable: who holds it cannot be known, so it is not taken for stale.
      {"", "lock file " + lock_path_},
      {"junk\n", "lock file " + lock_path_},
  };
  // exec may not have happened yet; the name must be the program's, not the test's.
  for (int i = 0; i < 200 && program_name(sleeper) != "sleep"; ++i) usleep(5000);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.content));
    write_text(lock_path_, c.content);
    holder_.clear();
    EXPECT_FALSE(take());
    EXPECT_EQ(holder_, c.holder);
    EXPECT_EQ(lock_.path, "");
    EXPECT_EQ(file_text(lock_path_), c.content) << "another's lock is left alone";
  }
  kill(sleeper, SIGKILL);
  waitpid(sleeper, nullptr, 0);
  EXPECT_NE(access((dir_ + "/LTMP." + std::to_string(getpid())).c_str(), F_OK), 0)
      << "no leftovers";
}

TEST_F(UucpLockTest, StaleLockIsReplaced) {
  write_text(lock_path_, pid_line(ended_pid()));
  ASSERT_TRUE(take());
  EXPECT_EQ(file_text(lock_path_), pid_line(getpid()));
}

TEST_F(UucpLockTest, ReleaseLeavesALockThatIsNoLongerItsOwn) {
  ASSERT_TRUE(take());
  // Removed by hand and taken by another program meanwhile.
  write_text(lock_path_, pid_line(1));
  release_uucp_lock(lock_);
  EXPECT_EQ(file_text(lock_path_), pid_line(1));
}

TEST_F(UucpLockTest, NoLockDirectoryMeansNoLockAndNoRefusal) {
  EXPECT_TRUE(take_uucp_lock(line_.slave_path(), lock_, holder_, {dir_ + "/none"}));
  EXPECT_EQ(lock_.path, "");
}

}  // namespace
}  // namespace quern::test
