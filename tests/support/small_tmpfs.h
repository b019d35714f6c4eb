#pragma once

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace quern {

// A file system of a few pages, for a test that fills one up: a tmpfs mounted at path (which
// must not exist yet), gone with everything in it when the test ends. Mounting takes root; a
// test without it is skipped with error().
class SmallTmpfs {
 public:
  SmallTmpfs(std::string path, const std::string& size) : path_(std::move(path)) {
    if (::mkdir(path_.c_str(), 0700) != 0) {
      error_ = std::strerror(errno);
      return;
    }
    if (::mount("quern-test", path_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0) {
      error_ = std::strerror(errno);
      ::rmdir(path_.c_str());
      return;
    }
    mounted_ = true;
  }
  ~SmallTmpfs() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    ::rmdir(path_.c_str());
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  bool mounted_ = false;
  std::string error_;
};

}  // namespace quern
