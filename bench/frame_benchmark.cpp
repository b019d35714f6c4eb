// One frame after one received byte: the work between the byte's read and the write of its
// glyph, which the latency of the display is made of.

#include <benchmark/benchmark.h>

#include <string>

#include "ui/frame_renderer.h"
#include "ui/text_screen.h"

namespace quern {
namespace {

void BM_frame_after_one_byte(benchmark::State& state) {
  TextScreen screen;
  screen.set_background_colour(1);
  screen.set_text_colour(15);
  screen.clear();
  FrameRenderer renderer;
  std::string frame;
  frame.reserve(64 * 1024);
  renderer.render(screen, TerminalSize{25, 80}, true, false, frame);
  int cell = 0;
  for (auto _ : state) {
    const int16_t row = static_cast<int16_t>(9 + cell / 80 % 14);
    const int16_t column = static_cast<int16_t>(1 + cell % 80);
    ++cell;
    screen.set_position(row, column);
    screen.output_text((cell & 1) != 0 ? "#" : "x");
    frame.clear();
    renderer.render(screen, TerminalSize{25, 80}, true, false, frame, screen.take_changed_rows());
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_frame_after_one_byte);

}  // namespace
}  // namespace quern
