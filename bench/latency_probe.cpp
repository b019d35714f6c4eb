// The latency probes of the peer comparison: one byte into each program's line in turn, and
// the time until it shows in the program's terminal output, or until its capture file has
// grown by it. The programs are probed side by side, one after the other in every round, so
// that what else the machine does meanwhile falls on all of them alike; and in C++, since a
// thread of Python's woken by the output would wait for the interpreter's lock: tens of
// microseconds that vary from one moment to the next, more than the programs differ by.
//
//   quern_latency_probe --probes N [--turn-ms 20] [--cpu N]
//                       LINE_FD:TERMINAL_FD[:CAPTURE_FILE]...
//
// The descriptors are inherited: the masters of each program's line and terminal. Each
// program in turn gets a probe and turn-ms; with a capture file its growth is timed, else
// the terminal's output. Before each probe the terminal is read until it has been quiet for a
// while, so that no frame of the last probe is taken for this one's. Then one line of JSON
// goes to standard output: per program, the delays in milliseconds and the probes that saw
// nothing within half a turn. The terminals are read on until standard input ends, so that
// the programs can quit without waiting.

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kProbe = '#';
constexpr int64_t kQuietNs = 10'000'000;  // output quiet this long before a probe

int64_t now_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// Reads what the terminal has; true when it held the probe's byte.
bool drain(int fd) {
  char buffer[65536];
  bool seen = false;
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) return seen;
    seen = seen || std::memchr(buffer, kProbe, static_cast<std::size_t>(got)) != nullptr;
  }
}

// Waits for output on the terminal until deadline (ns); true when some came.
bool wait_output(int fd, int64_t deadline) {
  const int64_t left = deadline - now_ns();
  if (left <= 0) return false;
  pollfd out{fd, POLLIN, 0};
  // The last millisecond is waited for by spinning: poll's timeout is in milliseconds.
  const int timeout = static_cast<int>(left / 1'000'000);
  return poll(&out, 1, timeout) > 0;
}

void wait_quiet(int terminal, int64_t deadline) {
  int64_t last_output = now_ns();
  while (now_ns() < deadline && now_ns() - last_output < kQuietNs) {
    if (wait_output(terminal, std::min(deadline, last_output + kQuietNs))) {
      drain(terminal);
      last_output = now_ns();
    }
  }
}

off_t file_size(const char* path) {
  struct stat status {};
  return stat(path, &status) == 0 ? status.st_size : -1;
}

// Nanoseconds from writing the byte until the terminal shows it, or the capture file has
// grown; -1 when that did not happen before the deadline.
int64_t probe(int line, int terminal, const char* capture, int64_t deadline) {
  const off_t before = capture != nullptr ? file_size(capture) : 0;
  const int64_t start = now_ns();
  if (write(line, &kProbe, 1) != 1) return -1;
  while (now_ns() < deadline) {
    if (capture != nullptr) {
      // The file's size is asked as fast as the file system answers; the terminal is read
      // meanwhile, so that the program is never held back by its output.
      if (file_size(capture) != before) return now_ns() - start;
      drain(terminal);
    } else if (wait_output(terminal, deadline) && drain(terminal)) {
      return now_ns() - start;
    }
  }
  return -1;
}

struct Target {
  int line = -1;
  int terminal = -1;
  std::string capture;  // empty: the terminal's output is timed
  std::vector<double> delays;
  int missed = 0;
};

bool parse_target(const std::string& arg, Target& target) {
  char capture[4096] = "";
  const int fields =
      std::sscanf(arg.c_str(), "%d:%d:%4095s", &target.line, &target.terminal, capture);
  target.capture = capture;
  return fields >= 2 && target.line >= 0 && target.terminal >= 0;
}

std::string report(const std::vector<Target>& targets) {
  std::string json = "{\"delays_ms\": [";
  for (std::size_t t = 0; t < targets.size(); ++t) {
    json += t == 0 ? "[" : ", [";
    for (std::size_t i = 0; i < targets[t].delays.size(); ++i) {
      char number[32];
      std::snprintf(number, sizeof number, "%s%.4f", i == 0 ? "" : ", ", targets[t].delays[i]);
      json += number;
    }
    json += "]";
  }
  json += "], \"missed\": [";
  for (std::size_t t = 0; t < targets.size(); ++t) {
    json += (t == 0 ? "" : ", ") + std::to_string(targets[t].missed);
  }
  return json + "]}\n";
}

void pause_until(int64_t when) {
  const int64_t left = when - now_ns();
  if (left <= 0) return;
  const timespec pause{static_cast<time_t>(left / 1'000'000'000), left % 1'000'000'000};
  nanosleep(&pause, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  int probes = 0;
  int64_t turn_ms = 20;
  int cpu = -1;
  std::vector<Target> targets;
  bool usage = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : "0"; };
    if (arg == "--probes") {
      probes = std::atoi(value());
    } else if (arg == "--turn-ms") {
      turn_ms = std::atoll(value());
    } else if (arg == "--cpu") {
      cpu = std::atoi(value());
    } else if (Target target; parse_target(arg, target)) {
      targets.push_back(target);
    } else {
      usage = true;
    }
  }
  if (usage || probes <= 0 || turn_ms <= 0 || targets.empty()) {
    std::fprintf(stderr,
                 "usage: quern_latency_probe --probes N [--turn-ms 20] [--cpu N] "
                 "LINE_FD:TERMINAL_FD[:CAPTURE_FILE]...\n");
    return 2;
  }
  if (cpu >= 0) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    static_cast<void>(sched_setaffinity(0, sizeof set, &set));  // unpinned, only noisier
  }
  for (const Target& target : targets) {
    for (int fd : {target.line, target.terminal}) {
      const int flags = fcntl(fd, F_GETFL);
      if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        std::perror("quern_latency_probe");
        return 1;
      }
    }
  }

  const int64_t turn = turn_ms * 1'000'000;
  for (int n = 0; n < probes; ++n) {
    for (Target& target : targets) {
      const int64_t start = now_ns();
      wait_quiet(target.terminal, start + turn / 2);
      const char* capture = target.capture.empty() ? nullptr : target.capture.c_str();
      const int64_t delay = probe(target.line, target.terminal, capture, now_ns() + turn / 2);
      if (delay >= 0) {
        target.delays.push_back(static_cast<double>(delay) / 1e6);
      } else {
        ++target.missed;
      }
      pause_until(start + turn);
    }
  }
  std::fputs(report(targets).c_str(), stdout);
  std::fflush(stdout);

  // The programs quit now: their last frames are read as the others were.
  std::vector<pollfd> watched{{STDIN_FILENO, POLLIN, 0}};
  for (const Target& target : targets) watched.push_back({target.terminal, POLLIN, 0});
  for (;;) {
    if (poll(watched.data(), watched.size(), -1) < 0) break;
    for (std::size_t i = 1; i < watched.size(); ++i) {
      if (watched[i].revents != 0) drain(watched[i].fd);
      if ((watched[i].revents & (POLLHUP | POLLERR)) != 0) watched[i].fd = -1;
    }
    if (watched[0].revents != 0) {
      char ignored[256];
      if (read(STDIN_FILENO, ignored, sizeof ignored) <= 0) break;
    }
  }
  return 0;
}
