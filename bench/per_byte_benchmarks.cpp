// The operations one pass of the monitoring loop performs for the bytes it takes, each alone.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <vector>

#include "bench_rig.h"
#include "boot_log.h"
#include "serial/serial_service.h"
#include "session/capture_file.h"
#include "session/capture_writer.h"
#include "session/pattern_watch.h"
#include "session/session_state.h"
#include "ui/console.h"
#include "ui/receive_window.h"
#include "ui/text_view.h"

namespace quern {
namespace {

constexpr std::size_t kTextSize = 1 << 16;  // a power of two, for cheap wrapping

const std::string& text() {
  static const std::string bytes = line_text(kTextSize);
  return bytes;
}

// The next count bytes of the text (or of another of its size), from position i on
// (starting over before its end).
const uint8_t* text_piece(std::size_t& i, std::size_t count, const std::string& from = text()) {
  if ((i & (kTextSize - 1)) + count > kTextSize) i += kTextSize - (i & (kTextSize - 1));
  const auto* piece = reinterpret_cast<const uint8_t*>(from.data()) + (i & (kTextSize - 1));
  i += count;
  return piece;
}

// Each benchmark below takes its bytes in pieces of the size of its argument: 1 for a pass
// that finds one byte waiting, 100 for the most that a pass takes while bytes stream.
void piece_sizes(benchmark::internal::Benchmark* benchmark) { benchmark->Arg(1)->Arg(100); }

std::size_t piece_size(const benchmark::State& state) {
  return static_cast<std::size_t>(state.range(0));
}

bool rig_ready(benchmark::State& state) {
  const BenchRig& rig = bench_rig();
  if (!rig.ready) state.SkipWithError(rig.error.c_str());
  return rig.ready;
}

// A pty with bytes waiting: the ring refilled in bulk from the device, then handed out a
// piece a call. The refill reads count; writing the line and waiting for it do not.
void BM_serial_read_chars(benchmark::State& state) {
  if (!rig_ready(state)) return;
  BenchRig& rig = bench_rig();
  const auto room = static_cast<int16_t>(state.range(0));
  uint8_t chars[100];
  int16_t count = 0;
  int16_t waiting = 0;
  uint16_t events = 0;
  int64_t bytes = 0;
  for (auto _ : state) {
    if (serial_read_chars(port_settings.port, chars, room, count, waiting, events) != kSerialOk) {
      state.PauseTiming();
      const bool refilled = refill_line(rig, text());
      state.ResumeTiming();
      if (!refilled ||
          serial_read_chars(port_settings.port, chars, room, count, waiting, events) != kSerialOk) {
        state.SkipWithError("the line gave no bytes");
        break;
      }
    }
    bytes += count;
    benchmark::DoNotOptimize(chars);
  }
  // Leave the line empty for the benchmarks after this one.
  while (serial_read_chars(port_settings.port, chars, room, count, waiting, events) == kSerialOk) {
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_serial_read_chars)->Apply(piece_sizes);

// Pieces of the text put into a real file, with the buffer's writes; the file is begun
// afresh now and then.
template <typename Put>
void put_into_file(benchmark::State& state, const char* name, Put put) {
  if (!rig_ready(state)) return;
  const std::string path = bench_rig().file(name);
  unlink(path.c_str());
  if (capture_open(path.c_str()) != 0) {
    state.SkipWithError("capture file did not open");
    return;
  }
  const std::size_t count = piece_size(state);
  std::size_t i = 0;
  for (auto _ : state) {
    put(text_piece(i, count), count);
    if (i >= (64u << 20)) {
      i = 0;
      state.PauseTiming();
      capture_close();
      unlink(path.c_str());
      capture_open(path.c_str());
      state.ResumeTiming();
    }
  }
  capture_close();
  unlink(path.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * count));
}

void BM_capture_put_bytes(benchmark::State& state) {
  put_into_file(state, "put.cap", capture_put_bytes);
}
BENCHMARK(BM_capture_put_bytes)->Apply(piece_sizes);

// The capture writer in each of its formats, as the loop hands it a pass's bytes: quern,
// quern with stamps, text, text with stamps, raw (the second argument).
void BM_capture_writer(benchmark::State& state) {
  static constexpr CaptureSettings kSettings[] = {
      {CaptureFormat::kQuern, StampedLines::kNone, 0},
      {CaptureFormat::kQuern, StampedLines::kLineEnds, 0},
      {CaptureFormat::kText, StampedLines::kNone, 0},
      {CaptureFormat::kText, StampedLines::kLineEnds, 0},
      {CaptureFormat::kRaw, StampedLines::kNone, 0},
  };
  // It writes into whatever capture file is open.
  CaptureWriter writer(kSettings[state.range(1)]);
  put_into_file(state, "writer.cap", [&writer](const uint8_t* bytes, std::size_t count) {
    writer.put_bytes(bytes, count);
  });
}
BENCHMARK(BM_capture_writer)->ArgsProduct({{1, 100}, {0, 1, 2, 3, 4}})->ArgNames({"", "format"});

// A CI run's three patterns (a prompt, a boot loader's question, a panic) over a pass's bytes:
// the text's lines assembled, each line that ends matched once and the line that grew
// matched from where a match could still begin. With endless_line the text never ends a
// line (it is cut every 16 KiB): the growing line must cost no more than lines that end.
void BM_pattern_watch(benchmark::State& state) {
  static const std::string endless = [] {
    std::string bytes = text();
    for (char& c : bytes) c = c == '\n' ? ' ' : c;
    return bytes;
  }();
  const std::string& bytes = state.range(1) != 0 ? endless : text();
  PatternWatch patterns({"login: ", "Hit any key to stop autoboot"},
                        {"Kernel panic - not syncing"});
  const std::size_t count = piece_size(state);
  std::size_t i = 0;
  for (auto _ : state) {
    if (patterns.feed(text_piece(i, count, bytes), count)) {
      state.SkipWithError("a pattern matched the benchmark's text");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * count));
}
BENCHMARK(BM_pattern_watch)->ArgsProduct({{1, 100}, {0, 1}})->ArgNames({"", "endless_line"});

// The sync made at each time marker, after a minute of a line at 115200 baud written read by
// read, as the loop writes it: what durability costs a minute of streaming.
void BM_capture_sync(benchmark::State& state) {
  if (!rig_ready(state)) return;
  const std::string path = bench_rig().file("sync.cap");
  unlink(path.c_str());
  if (capture_open(path.c_str()) != 0) {
    state.SkipWithError("capture file did not open");
    return;
  }
  constexpr std::size_t kMinuteBytes = 11520 * 60;
  constexpr std::size_t kReadBytes = 4096;
  std::size_t i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (std::size_t done = 0; done < kMinuteBytes; done += kReadBytes) {
      capture_put_bytes(text_piece(i, kReadBytes), kReadBytes);
      capture_flush();
    }
    state.ResumeTiming();
    capture_sync();
  }
  capture_close();
  unlink(path.c_str());
}
BENCHMARK(BM_capture_sync)->Unit(benchmark::kMillisecond)->UseRealTime();

// The screen model only: teletype placement and scrolling.
void BM_put_chars(benchmark::State& state) {
  if (!rig_ready(state)) return;
  const std::size_t count = piece_size(state);
  std::size_t i = 0;
  for (auto _ : state) receive_window().put_chars(text_piece(i, count), count);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * count));
}
BENCHMARK(BM_put_chars)->Apply(piece_sizes);

// What reaches the terminal: the model changed by the bytes, a frame when one is due.
void BM_put_chars_and_refresh(benchmark::State& state) {
  if (!rig_ready(state)) return;
  const std::size_t count = piece_size(state);
  std::size_t i = 0;
  for (auto _ : state) {
    receive_window().put_chars(text_piece(i, count), count);
    refresh_screen_if_due();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * count));
}
BENCHMARK(BM_put_chars_and_refresh)->Apply(piece_sizes);

// The text view over a coloured boot log: characters into cells, line feeds, wraps, SGR.
// BM_libvterm_boot_log (vterm_benchmark.cpp) feeds libvterm the same.
void BM_text_view_boot_log(benchmark::State& state) {
  const std::string& bytes = boot_log();
  TextView view(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  std::size_t at = 0;
  for (auto _ : state) {
    view.feed(reinterpret_cast<const uint8_t*>(bytes.data()) + at, kBootLogRead);
    at = (at + kBootLogRead) % bytes.size();
  }
  benchmark::DoNotOptimize(view.grid().cell(0, 0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBootLogRead));
}
BENCHMARK(BM_text_view_boot_log)->ArgNames({"rows", "columns"})->Args({52, 200})->Args({14, 80});

void BM_get_time(benchmark::State& state) {
  TimeOfDay time{};
  for (auto _ : state) {
    get_time(time);
    benchmark::DoNotOptimize(time);
  }
}
BENCHMARK(BM_get_time);

// A pass that finds no key: the common case while data streams.
void BM_key_waiting(benchmark::State& state) {
  if (!rig_ready(state)) return;
  for (auto _ : state) benchmark::DoNotOptimize(key_waiting());
}
BENCHMARK(BM_key_waiting);

}  // namespace
}  // namespace quern
