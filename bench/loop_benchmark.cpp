// Whole runs of the monitoring loop over a pty: a fixed number of bytes streamed into the
// line as fast as it takes them, display and storing on, then Q once the capture file holds
// them all. The second argument picks the window's view and the capture's stamps.

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "bench_rig.h"
#include "session/capture_file.h"
#include "session/monitoring_loop.h"
#include "session/session_state.h"

namespace quern {
namespace {

// Whether the file ends with the count marker that the flush after the size-th stored byte
// leaves: everything is in the file then, when size is a multiple of 10000.
bool holds_all(const std::string& path, std::size_t size) {
  char marker[32];
  const int length = std::snprintf(marker, sizeof marker, "\r\n$---%zu---$\r\n", size);
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || info.st_size < static_cast<off_t>(size + length)) {
    return false;
  }
  std::ifstream file(path, std::ios::binary);
  file.seekg(-length, std::ios::end);
  std::string tail(static_cast<std::size_t>(length), '\0');
  file.read(tail.data(), length);
  return tail == marker;
}

// Feeds the line, then types Q once the loop has stored everything.
void feed_then_quit(BenchRig& rig, const std::string& bytes, const std::string& path,
                    std::atomic<bool>& failed) {
  using std::chrono::steady_clock;
  bool sent = rig.line.write_all(bytes, 10000);
  const auto deadline = steady_clock::now() + std::chrono::seconds(30);
  while (sent && !holds_all(path, bytes.size())) {
    if (steady_clock::now() > deadline) {
      sent = false;
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  failed = !sent;
  rig.terminal_pty.write_all("q");
}

// 0: the cell view; 1: the line view, stamps at line ends; 2: the hex view, stamps at line
// ends; 3: the cell view, stamps after silences of 100 ms.
MonitoringViews views_of(int64_t choice) {
  MonitoringViews views;
  views.text = choice == 1;
  views.hex = choice == 2;
  if (choice == 1 || choice == 2) views.stamped_lines = StampedLines::kLineEnds;
  if (choice == 3) {
    views.stamped_lines = StampedLines::kSilences;
    views.gap_ms = 100;
  }
  return views;
}

void BM_monitoring_loop(benchmark::State& state) {
  BenchRig& rig = bench_rig();
  if (!rig.ready) {
    state.SkipWithError(rig.error.c_str());
    return;
  }
  const std::string bytes = line_text(static_cast<std::size_t>(state.range(0)));
  const std::string path = rig.file("loop.cap");
  std::atomic<bool> failed{false};
  for (auto _ : state) {
    state.PauseTiming();
    unlink(path.c_str());
    capture_open(path.c_str());
    session_flags = SessionFlags{};
    std::thread feeder(feed_then_quit, std::ref(rig), std::cref(bytes), std::cref(path),
                       std::ref(failed));
    state.ResumeTiming();

    monitoring_loop(0, false, views_of(state.range(1)));

    state.PauseTiming();
    feeder.join();
    capture_close();
    state.ResumeTiming();
    if (failed) {
      state.SkipWithError("the loop did not store every byte in time");
      break;
    }
  }
  unlink(path.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_monitoring_loop)
    ->ArgsProduct({{500000}, {0, 1, 2, 3}})
    ->ArgNames({"bytes", "view"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace quern

BENCHMARK_MAIN();
