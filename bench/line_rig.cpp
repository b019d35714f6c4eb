// The feeding and reading side of the many-lines benchmark, for as many lines as a lab host
// has: every line is fed the same payload at a steady rate, in slices, as a UART's bursts
// reach a driver, and every program's terminal is read and thrown away as fast as it writes,
// so that no program is ever held back by its screen. Python cannot do this for a thousand
// lines: its threads take turns under one lock, and select() stops at descriptor 1023.
//
//   quern_line_rig --rate B --seconds S --payload FILE [--slice-ms N] [--settle-ms N]
//                  [--threads N] LINE_FD:TERMINAL_FD...
//
// The descriptors are inherited: the masters of each program's line and terminal. Feeding
// starts at once. Once the payload is out (or 10 s after the time is up) and the settling time
// has passed, one line of JSON goes to standard output: the time it took, the bytes fed, the
// terminal bytes read meanwhile, how late the slices came and the rig's own processor time.
// The terminals are read on until standard input ends, so that the programs can quit
// without waiting for their last frames.

#include <fcntl.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Settings {
  int64_t rate = 11520;  // bytes a second on every line
  double seconds = 20;
  int64_t slice_ms = 10;
  int64_t settle_ms = 500;
  int threads = 0;  // 0: one for every 256 lines
  std::string payload_path;
  std::vector<std::pair<int, int>> pairs;  // line master, terminal master
};

// Each slice is cut into this many steps, and each line is written in one of them: the
// lines' bursts are spread over the slice as independent devices' are, instead of reaching
// every program in the same instant.
constexpr int64_t kStepsPerSlice = 10;
// What is still unsent when the time is up goes out as the lines take it, for at most this.
constexpr int64_t kLeftoverMs = 10000;

int64_t now_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Line {
  int line_fd = -1;
  int terminal_fd = -1;
  int64_t sent = 0;
};

// One thread's share of the lines, with its own epoll and step timer.
struct Share {
  std::vector<Line> lines;
  int epoll_fd = -1;
  int timer_fd = -1;
  int wake_fd = -1;  // an eventfd: the end of the run
  std::atomic<int64_t> terminal_bytes{0};
  std::atomic<int64_t> back_bytes{0};
  std::atomic<bool> fed{false};
  // Steps that came more than a whole slice late, and the latest one (ns).
  int64_t steps = 0;
  int64_t late_steps = 0;
  int64_t worst_late_ns = 0;
  std::thread thread;
};

constexpr uint64_t kTimerKey = UINT64_MAX;
constexpr uint64_t kWakeKey = UINT64_MAX - 1;

void drain(Share& share, uint64_t key) {
  static thread_local char buffer[65536];
  const std::size_t index = key / 2;
  Line& line = share.lines[index];
  const bool terminal = key % 2 == 1;
  const int fd = terminal ? line.terminal_fd : line.line_fd;
  const ssize_t got = read(fd, buffer, sizeof buffer);
  if (got > 0) {
    (terminal ? share.terminal_bytes : share.back_bytes) += got;
    return;
  }
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
  // EIO or an end: the program has closed its terminal; watching it on would only spin.
  epoll_ctl(share.epoll_fd, EPOLL_CTL_DEL, fd, nullptr);
}

// Writes what is due of the payload into the line without waiting: what a full line does not
// take waits for the line's next step, as in a device's transmit buffer.
void feed(Line& line, const std::string& payload, int64_t due) {
  due = std::min<int64_t>(due, static_cast<int64_t>(payload.size()));
  while (line.sent < due) {
    const ssize_t written =
        write(line.line_fd, payload.data() + line.sent, static_cast<std::size_t>(due - line.sent));
    if (written <= 0) return;
    line.sent += written;
  }
}

void run_share(Share& share, const Settings& settings, const std::string& payload,
               int64_t start_ns) {
  const int64_t step_ns = settings.slice_ms * 1'000'000 / kStepsPerSlice;
  const auto slices = static_cast<int64_t>(settings.seconds * 1000.0) / settings.slice_ms;
  const int64_t steps = slices * kStepsPerSlice;
  const auto size = static_cast<int64_t>(payload.size());
  int64_t step = 0;
  epoll_event events[256];
  for (;;) {
    const int ready = epoll_wait(share.epoll_fd, events, 256, -1);
    for (int i = 0; i < ready; ++i) {
      const uint64_t key = events[i].data.u64;
      if (key == kWakeKey) return;
      if (key != kTimerKey) {
        drain(share, key);
        continue;
      }
      uint64_t expirations = 0;
      if (read(share.timer_fd, &expirations, sizeof expirations) != sizeof expirations) continue;
      const int64_t late = now_ns() - (start_ns + (step + 1) * step_ns);
      share.worst_late_ns = std::max(share.worst_late_ns, late);
      if (late > settings.slice_ms * 1'000'000) ++share.late_steps;
      // Steps missed while late are made up now: the bytes due follow the clock, not the
      // number of wake-ups.
      const int64_t done = step + static_cast<int64_t>(expirations);  // steps come so far
      const bool over = done >= steps;
      const bool given_up = done >= steps + kLeftoverMs * 1'000'000 / step_ns;
      bool all_sent = true;
      for (std::size_t n = 0; n < share.lines.size(); ++n) {
        Line& line = share.lines[n];
        if (!given_up) {
          int64_t due = size;
          if (!over) {
            // Line n is written in its own step of each slice: the writes come so far.
            const int64_t phase = static_cast<int64_t>(n) % kStepsPerSlice;
            const int64_t writes = done > phase ? (done - 1 - phase) / kStepsPerSlice + 1 : 0;
            due = writes * size / slices;
          }
          feed(line, payload, due);
        }
        all_sent = all_sent && line.sent >= size;
      }
      step = done;
      if (over && (all_sent || given_up)) {
        // Fed: the counts are final before the flag says so, and the timer stops.
        share.steps = step;
        share.fed = true;
        const itimerspec stop{};
        timerfd_settime(share.timer_fd, 0, &stop, nullptr);
      }
    }
  }
}

bool parse(int argc, char** argv, Settings& settings) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : ""; };
    if (arg == "--rate") {
      settings.rate = std::atoll(value());
    } else if (arg == "--seconds") {
      settings.seconds = std::atof(value());
    } else if (arg == "--slice-ms") {
      settings.slice_ms = std::atoll(value());
    } else if (arg == "--settle-ms") {
      settings.settle_ms = std::atoll(value());
    } else if (arg == "--threads") {
      settings.threads = std::atoi(value());
    } else if (arg == "--payload") {
      settings.payload_path = value();
    } else if (const std::size_t colon = arg.find(':'); colon != std::string::npos) {
      settings.pairs.emplace_back(std::atoi(arg.substr(0, colon).c_str()),
                                  std::atoi(arg.substr(colon + 1).c_str()));
    } else {
      std::fprintf(stderr, "quern_line_rig: unknown argument %s\n", arg.c_str());
      return false;
    }
  }
  return !settings.pairs.empty() && !settings.payload_path.empty() && settings.slice_ms > 0 &&
         settings.seconds > 0;
}

bool read_payload(const std::string& path, std::string& payload) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  char buffer[65536];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) payload.append(buffer, got);
  std::fclose(file);
  return !payload.empty();
}

bool watch(int epoll_fd, int fd, uint64_t key) {
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = key;
  return epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &event) == 0;
}

bool set_up(Share& share, int64_t start_ns, int64_t step_ns) {
  share.epoll_fd = epoll_create1(EPOLL_CLOEXEC);
  share.timer_fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  share.wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (share.epoll_fd < 0 || share.timer_fd < 0 || share.wake_fd < 0) return false;
  itimerspec timer{};
  const int64_t first = start_ns + step_ns;
  timer.it_value = timespec{static_cast<time_t>(first / 1'000'000'000), first % 1'000'000'000};
  timer.it_interval = timespec{0, step_ns};
  if (timerfd_settime(share.timer_fd, TFD_TIMER_ABSTIME, &timer, nullptr) != 0) return false;
  if (!watch(share.epoll_fd, share.timer_fd, kTimerKey)) return false;
  if (!watch(share.epoll_fd, share.wake_fd, kWakeKey)) return false;
  for (std::size_t n = 0; n < share.lines.size(); ++n) {
    for (int fd : {share.lines[n].line_fd, share.lines[n].terminal_fd}) {
      const int flags = fcntl(fd, F_GETFL);
      if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return false;
    }
    if (!watch(share.epoll_fd, share.lines[n].line_fd, n * 2)) return false;
    if (!watch(share.epoll_fd, share.lines[n].terminal_fd, n * 2 + 1)) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  std::string payload;
  if (!parse(argc, argv, settings) || !read_payload(settings.payload_path, payload)) {
    std::fprintf(stderr,
                 "usage: quern_line_rig --rate B --seconds S --payload FILE [--slice-ms N] "
                 "[--settle-ms N] [--threads N] LINE_FD:TERMINAL_FD...\n");
    return 2;
  }
  const std::size_t count = settings.pairs.size();
  const std::size_t threads =
      settings.threads > 0 ? static_cast<std::size_t>(settings.threads) : (count + 255) / 256;
  std::vector<Share> shares(std::min(threads, count));
  for (std::size_t n = 0; n < count; ++n) {
    Line line;
    line.line_fd = settings.pairs[n].first;
    line.terminal_fd = settings.pairs[n].second;
    shares[n % shares.size()].lines.push_back(line);
  }

  const int64_t step_ns = settings.slice_ms * 1'000'000 / kStepsPerSlice;
  const int64_t start_ns = now_ns() + 2 * step_ns;
  for (Share& share : shares) {
    if (!set_up(share, start_ns, step_ns)) {
      std::fprintf(stderr, "quern_line_rig: cannot watch the lines: %s\n", std::strerror(errno));
      return 1;
    }
  }
  // Devices send whatever the host runs: where the rig may (as root), its threads run before
  // the programs measured, so that a thousand of them busy on every processor cannot hold its
  // slices back (it sleeps between them, so it never holds them back in turn). Elsewhere it
  // runs as they do, and its late steps say so.
  const sched_param feeding{.sched_priority = 10};
  static_cast<void>(sched_setscheduler(0, SCHED_FIFO, &feeding));
  const double cpu_before = cpu_seconds();
  for (Share& share : shares) {
    share.thread = std::thread(
        [&share, &settings, &payload, start_ns] { run_share(share, settings, payload, start_ns); });
  }

  for (;;) {
    const bool all_fed = std::all_of(shares.begin(), shares.end(),
                                     [](const Share& share) { return share.fed.load(); });
    if (all_fed) break;
    usleep(10000);
  }
  const int64_t fed_ns = now_ns();
  usleep(static_cast<useconds_t>(settings.settle_ms * 1000));
  const double cpu = cpu_seconds() - cpu_before;

  int64_t sent = 0, short_lines = 0, terminal = 0, back = 0, steps = 0, late = 0, worst = 0;
  for (const Share& share : shares) {
    for (const Line& line : share.lines) {
      sent += line.sent;
      if (line.sent < static_cast<int64_t>(payload.size())) ++short_lines;
    }
    terminal += share.terminal_bytes;
    back += share.back_bytes;
    steps += share.steps;
    late += share.late_steps;
    worst = std::max(worst, share.worst_late_ns);
  }
  const double fed_s = static_cast<double>(fed_ns - start_ns) / 1e9;
  std::printf(
      "{\"lines\": %zu, \"threads\": %zu, \"fed_s\": %.3f, \"sent\": %lld, \"short_lines\": %lld, "
      "\"terminal_bytes\": %lld, \"back_bytes\": %lld, "
      "\"steps\": %lld, \"late_steps\": %lld, \"worst_late_ms\": %.3f, \"cpu_s\": %.3f}\n",
      count, shares.size(), fed_s, static_cast<long long>(sent),
      static_cast<long long>(short_lines), static_cast<long long>(terminal),
      static_cast<long long>(back), static_cast<long long>(steps), static_cast<long long>(late),
      static_cast<double>(worst) / 1e6, cpu);
  std::fflush(stdout);

  // The programs quit now: their last frames are read as the others were.
  char ignored[256];
  while (read(STDIN_FILENO, ignored, sizeof ignored) > 0) {
  }
  for (Share& share : shares) {
    const uint64_t one = 1;
    static_cast<void>(write(share.wake_fd, &one, sizeof one));
    share.thread.join();
  }
  return 0;
}
