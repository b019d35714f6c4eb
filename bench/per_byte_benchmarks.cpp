// The operations one pass of the monitoring loop performs for a received byte, each alone.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstddef>
#include <string>

#include "bench_rig.h"
#include "serial/serial_service.h"
#include "session/capture_file.h"
#include "session/session_state.h"
#include "ui/console.h"
#include "ui/receive_window.h"

namespace quern {
namespace {

constexpr std::size_t kTextSize = 1 << 16;  // a power of two, for cheap wrapping

const std::string& text() {
  static const std::string bytes = line_text(kTextSize);
  return bytes;
}

uint8_t text_byte(std::size_t i) { return static_cast<uint8_t>(text()[i & (kTextSize - 1)]); }

bool rig_ready(benchmark::State& state) {
  const BenchRig& rig = bench_rig();
  if (!rig.ready) state.SkipWithError(rig.error.c_str());
  return rig.ready;
}

// A pty with bytes waiting: the ring refilled in bulk from the device, then handed out one
// byte a call. The refill reads count; writing the line and waiting for it do not.
void BM_serial_read_char(benchmark::State& state) {
  if (!rig_ready(state)) return;
  BenchRig& rig = bench_rig();
  uint8_t ch = 0;
  int16_t waiting = 0;
  uint16_t events = 0;
  for (auto _ : state) {
    if (serial_read_char(port_settings.port, ch, waiting, events) != kSerialOk) {
      state.PauseTiming();
      const bool refilled = refill_line(rig, text());
      state.ResumeTiming();
      if (!refilled || serial_read_char(port_settings.port, ch, waiting, events) != kSerialOk) {
        state.SkipWithError("the line gave no bytes");
        break;
      }
    }
    benchmark::DoNotOptimize(ch);
  }
  // Leave the line empty for the benchmarks after this one.
  while (serial_read_char(port_settings.port, ch, waiting, events) == kSerialOk) {
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_serial_read_char);

// Into a real file, with the buffer's writes; the file is begun afresh now and then.
void BM_capture_put(benchmark::State& state) {
  if (!rig_ready(state)) return;
  const std::string path = bench_rig().file("put.cap");
  unlink(path.c_str());
  if (capture_open(path.c_str()) != 0) {
    state.SkipWithError("capture file did not open");
    return;
  }
  std::size_t i = 0;
  for (auto _ : state) {
    capture_put(text_byte(i));
    if (++i % (64u << 20) == 0) {
      state.PauseTiming();
      capture_close();
      unlink(path.c_str());
      capture_open(path.c_str());
      state.ResumeTiming();
    }
  }
  capture_close();
  unlink(path.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_capture_put);

// The screen model only: teletype placement, scrolling from the shadow buffer.
void BM_put_char(benchmark::State& state) {
  if (!rig_ready(state)) return;
  std::size_t i = 0;
  for (auto _ : state) receive_window.put_char(text_byte(i++));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_put_char);

// What reaches the terminal: the model changed by a byte, a frame when one is due.
void BM_put_char_and_refresh(benchmark::State& state) {
  if (!rig_ready(state)) return;
  std::size_t i = 0;
  for (auto _ : state) {
    receive_window.put_char(text_byte(i++));
    refresh_screen_if_due();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_put_char_and_refresh);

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
