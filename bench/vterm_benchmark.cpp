// libvterm fed what BM_text_view_boot_log feeds the text view, for a comparison: the library
// alone, its screen layer keeping cells as the view does, no damage reported.
#include <benchmark/benchmark.h>
#include <vterm.h>

#include <cstddef>
#include <string>

#include "boot_log.h"

namespace quern {
namespace {

void BM_libvterm_boot_log(benchmark::State& state) {
  const std::string& bytes = boot_log();
  VTerm* vt = vterm_new(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  vterm_set_utf8(vt, 1);
  vterm_screen_reset(vterm_obtain_screen(vt), 1);
  vterm_input_write(vt, "\033[20h", 5);  // newline mode, as the view works
  std::size_t at = 0;
  for (auto _ : state) {
    vterm_input_write(vt, bytes.data() + at, kBootLogRead);
    at = (at + kBootLogRead) % bytes.size();
  }
  vterm_free(vt);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBootLogRead));
}
BENCHMARK(BM_libvterm_boot_log)->ArgNames({"rows", "columns"})->Args({52, 200})->Args({14, 80});

}  // namespace
}  // namespace quern
