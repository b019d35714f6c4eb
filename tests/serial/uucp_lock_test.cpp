#include "serial/uucp_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

// Moves the file's time of change back by seconds, as if it had been written that long ago.
void age(const std::string& path, int seconds) {
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  const timespec times[2] = {{status.st_mtime - seconds, 0}, {status.st_mtime - seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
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
  // exec may not have happened yet; the name must be the program's, not the test's.
  for (int i = 0; i < 200 && program_name(pid) != "sleep"; ++i) usleep(5000);
  return pid;
}

void end(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// A pid that no process has: one that has just ended and been reaped.
pid_t ended_pid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

// A child that has ended and is not reaped yet: its pid still answers kill(pid, 0).
pid_t zombie_pid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  const std::string stat_path = "/proc/" + std::to_string(pid) + "/stat";
  for (int i = 0; i < 400 && file_text(stat_path).find(") Z ") == std::string::npos; ++i) {
    usleep(5000);
  }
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
    std::filesystem::remove_all(dir_);
  }

  bool take(const std::string& device) {
    refusal_.clear();
    notice_.clear();
    return take_uucp_lock(device, lock_, refusal_, notice_, {dir_});
  }
  bool take() { return take(line_.slave_path()); }

  PtyLine line_;
  std::string dir_;
  std::string lock_path_;
  UucpLock lock_;
  std::string refusal_;
  std::string notice_;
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
  EXPECT_EQ(notice_, "");
}

TEST_F(UucpLockTest, LiveHolderRefusesAndIsNamedWithItsLockFile) {
  const pid_t sleeper = start_sleeper();
  ASSERT_GT(sleeper, 0);
  const std::string by_sleeper = "in use by another program (sleep, pid " +
                                 std::to_string(sleeper) + "; lock file " + lock_path_ + ")";
  const std::string unwritten =
      "in use by another program (lock file " + lock_path_ + ", no pid yet)";
  // The binary form of old programs is read as well.
  int binary = sleeper;
  const struct {
    std::string content;
    std::string refusal;
  } cases[] = {
      {pid_line(sleeper), by_sleeper},
      {std::to_string(sleeper) + "\n", by_sleeper},
      {std::string(reinterpret_cast<const char*>(&binary), sizeof binary), by_sleeper},
      // No pid yet, in a file just made: its program may be writing it still.
      {"", unwritten},
      {"junk\n", unwritten},
      {"0\n", unwritten},
      {"-7\n", unwritten},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.content));
    write_text(lock_path_, c.content);
    EXPECT_FALSE(take());
    EXPECT_EQ(refusal_, c.refusal);
    EXPECT_EQ(lock_.path, "");
    EXPECT_EQ(file_text(lock_path_), c.content) << "another's lock is left alone";
  }
  end(sleeper);
  EXPECT_NE(access((dir_ + "/LTMP." + std::to_string(getpid())).c_str(), F_OK), 0)
      << "no leftovers";
}

// A lock whose process has gone, or whose process is a zombie, is stale at once; one that
// names no pid is stale once it is older than its program could take to write it.
TEST_F(UucpLockTest, StaleLockIsReplaced) {
  const pid_t zombie = zombie_pid();
  const struct {
    std::string content;
    int age_seconds;
  } cases[] = {
      {pid_line(ended_pid()), 0},
      {pid_line(zombie), 0},
      {"", kUnwrittenLockSeconds + 1},
      {"junk\n", kUnwrittenLockSeconds + 1},
      {"0\n", 60},
      {"-7\n", 60},
      {"99999999999\n", 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.content));
    write_text(lock_path_, c.content);
    age(lock_path_, c.age_seconds);
    ASSERT_TRUE(take()) << refusal_;
    EXPECT_EQ(file_text(lock_path_), pid_line(getpid()));
    release_uucp_lock(lock_);
  }
  waitpid(zombie, nullptr, 0);
}

// The lock directory is everyone's: what stands under a lock's name and is no lock file is
// neither read nor removed, and opening it does not wait (a FIFO would, for good).
TEST_F(UucpLockTest, WhatIsNoLockFileIsRefusedByNameAndLeftAlone) {
  const pid_t sleeper = start_sleeper();
  write_text(dir_ + "/held", pid_line(sleeper));
  const struct {
    const char* what;
    int (*make)(const std::string& path, const std::string& dir);
  } cases[] = {
      {"a FIFO",
       [](const std::string& path, const std::string&) { return mkfifo(path.c_str(), 0644); }},
      {"a directory",
       [](const std::string& path, const std::string&) { return mkdir(path.c_str(), 0755); }},
      {"a symbolic link",
       [](const std::string& path, const std::string& dir) {
         return symlink((dir + "/held").c_str(), path.c_str());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.make(lock_path_, dir_), 0);
    const auto began = std::chrono::steady_clock::now();
    EXPECT_FALSE(take());
    EXPECT_EQ(refusal_, lock_path_ + " is " + c.what +
                            ", not a lock file; it must go before the device can be used");
    EXPECT_EQ(uucp_lock_holder(uucp_lock_name(line_.slave_path()), {dir_}),
              lock_path_ + " is " + c.what + ", not a lock file");
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2));
    struct stat status {};
    EXPECT_EQ(lstat(lock_path_.c_str(), &status), 0) << "left where it was";
    std::filesystem::remove(lock_path_);
  }
  end(sleeper);
}

// minicom on a link ./pA to the device locks LCK..pA: that lock keeps Quern off the device
// as its own name's does. Quern's own lock is under the device's name.
TEST_F(UucpLockTest, LockUnderTheNameTheDeviceWasGivenByIsHonoured) {
  const std::string link = dir_ + "/pA";
  ASSERT_EQ(symlink(line_.slave_path().c_str(), link.c_str()), 0);
  const std::string given_lock = dir_ + "/LCK..pA";
  const pid_t sleeper = start_sleeper();
  write_text(given_lock, pid_line(sleeper));
  EXPECT_FALSE(take(link));
  EXPECT_EQ(refusal_, "in use by another program (sleep, pid " + std::to_string(sleeper) +
                          "; lock file " + given_lock + ")");
  EXPECT_NE(access(lock_path_.c_str(), F_OK), 0) << "no lock of Quern's made";
  end(sleeper);

  // Its holder gone, the device is taken under its own name; the other lock is not Quern's.
  EXPECT_TRUE(take(link)) << refusal_;
  EXPECT_EQ(lock_.path, lock_path_);
  EXPECT_EQ(file_text(given_lock), pid_line(sleeper));
}

// Without its temporary file no lock can be taken; the run goes on, but is told.
TEST_F(UucpLockTest, TemporaryFileThatCannotBeMadeIsSaid) {
  const std::string candidate = dir_ + "/LTMP." + std::to_string(getpid());
  ASSERT_EQ(mkdir(candidate.c_str(), 0755), 0);
  EXPECT_TRUE(take());
  EXPECT_EQ(lock_.path, "");
  EXPECT_EQ(notice_, "no UUCP lock taken: " + candidate + " is a directory");
  EXPECT_NE(access(lock_path_.c_str(), F_OK), 0);
}

TEST_F(UucpLockTest, ReleaseLeavesALockThatIsNoLongerItsOwn) {
  ASSERT_TRUE(take());
  // Removed by hand and taken by another program meanwhile.
  write_text(lock_path_, pid_line(1));
  release_uucp_lock(lock_);
  EXPECT_EQ(file_text(lock_path_), pid_line(1));
}

TEST_F(UucpLockTest, NoLockDirectoryMeansNoLockAndNoRefusal) {
  EXPECT_TRUE(take_uucp_lock(line_.slave_path(), lock_, refusal_, notice_, {dir_ + "/none"}));
  EXPECT_EQ(lock_.path, "");
  EXPECT_EQ(notice_, "");
}

}  // namespace
}  // namespace quern::test
