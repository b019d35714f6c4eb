// The text view and libvterm fed the same coloured boot log, in reads of 4096 bytes as a fast
// line delivers them: characters into cells, line feeds, wraps, SGR. libvterm runs alone, its
// screen layer keeping cells as the view does, no damage reported. A program of its own: it
// needs none of the console.
#include <benchmark/benchmark.h>
#include <vterm.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "boot_log.h"
#include "ui/text_view.h"

namespace quern {
namespace {

constexpr std::size_t kRead = 4096;

const std::string& boot_log() {
  static const std::string bytes = boot_log_text(1 << 20);  // a multiple of kRead
  return bytes;
}

void BM_text_view_boot_log(benchmark::State& state) {
  const std::string& bytes = boot_log();
  TextView view(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  std::size_t at = 0;
  for (auto _ : state) {
    view.feed(reinterpret_cast<const uint8_t*>(bytes.data()) + at, kRead);
    at = (at + kRead) % bytes.size();
  }
  benchmark::DoNotOptimize(view.grid().cell(0, 0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kRead));
}
BENCHMARK(BM_text_view_boot_log)->ArgNames({"rows", "columns"})->Args({52, 200})->Args({14, 80});

void BM_libvterm_boot_log(benchmark::State& state) {
  const std::string& bytes = boot_log();
  VTerm* vt = vterm_new(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  vterm_set_utf8(vt, 1);
  vterm_screen_reset(vterm_obtain_screen(vt), 1);
  vterm_input_write(vt, "\033[20h", 5);  // newline mode, as the view works
  std::size_t at = 0;
  for (auto _ : state) {
    vterm_input_write(vt, bytes.data() + at, kRead);
    at = (at + kRead) % bytes.size();
  }
  vterm_free(vt);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kRead));
}
BENCHMARK(BM_libvterm_boot_log)->ArgNames({"rows", "columns"})->Args({52, 200})->Args({14, 80});

}  // namespace
}  // namespace quern

BENCHMARK_MAIN();
