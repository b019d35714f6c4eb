/*
 * Supplies the bytes for a virtual serial line from a file, standard input, a generator of
 * readings, or nothing. make_feed picks the source and the caller then pulls from it: a pull
 * appends one chunk or one reading, or returns kWait after noting in wait the descriptor or time
 * to wait for before pulling again.
 */
#include "line_feed.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "reading_generator.h"

namespace quern {

namespace {

// Bounds what one pull adds to out, and the buffer it puts on the stack.
constexpr size_t kChunk = 16384;

std::string failure(const std::string& what, int code) { return what + ": " + std::strerror(code); }

// Reads a descriptor to its end; with repeat, a file starts again from its beginning.
class DescriptorFeed : public Feed {
 public:
  DescriptorFeed(int fd, bool owned, bool repeat, std::string name)
      : fd_(fd), owned_(owned), repeat_(repeat), name_(std::move(name)) {}
  ~DescriptorFeed() override {
    // Standard input is passed as not owned and stays open.
    if (owned_) close(fd_);
  }

  Pull pull(std::string& out, PullWait& wait, std::string& error) override {
    // Standard input may be shared with a shell, so it is polled rather than made
    // non-blocking.
    pollfd probe{fd_, POLLIN, 0};
    // Regular files poll as ready, and so does a hang-up, which lets read() find the end of input.
    if (poll(&probe, 1, 0) == 0) {
      wait.fd = fd_;
      return Pull::kWait;
    }
    char buffer[kChunk];
    const ssize_t got = read(fd_, buffer, sizeof buffer);
    if (got > 0) {
      since_rewind_ += static_cast<size_t>(got);
      out.append(buffer, static_cast<size_t>(got));
      return Pull::kData;
    }
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) {
        wait.fd = fd_;
        return Pull::kWait;
      }
      error = failure("reading " + name_, errno);
      return Pull::kFailed;
    }
    // A file that has become empty would never yield a byte again.
    if (repeat_ && since_rewind_ > 0 && lseek(fd_, 0, SEEK_SET) == 0) {
      // Resetting the count limits the recursion to one level: if the next read is empty too, the
      // pull ends with kEnd.
      since_rewind_ = 0;
      return pull(out, wait, error);
    }
    return Pull::kEnd;
  }

 private:
  int fd_;
  bool owned_;
  bool repeat_;
  std::string name_;
  size_t since_rewind_ = 0;
};

// Gives a reading each period on the monotonic clock, so setting the wall clock does not disturb
// the pace. With a period of 100 ms, a reading due at 1000 and pulled at 1030 puts the next at
// 1100; pulled at 1250, at 1350.
class GeneratorFeed : public Feed {
 public:
  explicit GeneratorFeed(int period_ms) : period_ns_(period_ms * 1000000LL) {}

  Pull pull(std::string& out, PullWait& wait, std::string&) override {
    const long long now = monotonic_ns();
    if (now < next_ns_) {
      // Rounded up: with 1 ns left the wait is 1 ms, not 0, which would make the caller spin.
      wait.timeout_ms = static_cast<int>((next_ns_ - now + 999999) / 1000000);
      return Pull::kWait;
    }
    timespec wall{};
    clock_gettime(CLOCK_REALTIME, &wall);
    out += generator_.next_line(wall);
    // A reader that fell behind gets the next reading on time, not a burst of old ones.
    next_ns_ = next_ns_ + period_ns_ < now ? now + period_ns_ : next_ns_ + period_ns_;
    return Pull::kData;
  }

  void resume() override { next_ns_ = monotonic_ns(); }

 private:
  ReadingGenerator generator_;
  long long period_ns_;
  // Zero makes the first reading due at once.
  long long next_ns_ = 0;
};

class SilentFeed : public Feed {
 public:
  // Leaves wait untouched, so a default one names neither a descriptor nor a time.
  Pull pull(std::string&, PullWait&, std::string&) override { return Pull::kWait; }
};

}  // namespace

long long monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000000LL + now.tv_nsec;
}

std::unique_ptr<Feed> make_feed(const LineOptions& options, std::string& error) {
  switch (options.feed) {
    case FeedKind::kFile: {
      const int fd = open(options.file.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        error = failure("opening " + options.file, errno);
        return nullptr;
      }
      return std::make_unique<DescriptorFeed>(fd, true, options.repeat, options.file);
    }
    case FeedKind::kStdin:
      // Repeat is not passed on, as standard input may not be seekable.
      return std::make_unique<DescriptorFeed>(STDIN_FILENO, false, false, "standard input");
    case FeedKind::kGenerate:
      return std::make_unique<GeneratorFeed>(options.period_ms);
    case FeedKind::kSilent:
    case FeedKind::kNone:
      break;
  }
  return std::make_unique<SilentFeed>();
}

}  // namespace quern
