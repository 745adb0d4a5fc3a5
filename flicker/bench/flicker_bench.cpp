// Per-frame cost of the flicker detector on the largest frame it accepts.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "flicker_detect.h"

namespace {

// Interleaved three-channel rows of a scene with edges under a 120 Hz lamp.
std::vector<int32_t> Frame(int rows, int frame) {
  std::vector<int32_t> out(static_cast<size_t>(rows) * 3);
  for (int r = 0; r < rows; ++r) {
    double content = ((r / 90) % 2 == 0) ? 1.0 : 0.55;
    double lamp = 1.0 + 0.12 * std::cos(2.0 * M_PI * 120.0 * r * 20e-6 + 2.0 * frame);
    for (int c = 0; c < 3; ++c) out[static_cast<size_t>(r) * 3 + c] = static_cast<int32_t>(9000.0 * content * lamp);
  }
  return out;
}

// Largest generic frame: 6000 selected rows (e.g. 3 windows of 2000 or
// 10 windows of 600).
void BM_DetectFlickerLargestFrame(benchmark::State& state) {
  const int windows = static_cast<int>(state.range(0));
  const int length = 6000 / windows;
  flicker_init(2000, 6000, 640, 100e6);
  set_flicker_state(EV_TABLE_50HZ);
  reset_flicker_queue();
  std::vector<int32_t> prev = Frame(6000, 0);
  std::vector<int32_t> cur = Frame(6000, 1);
  for (auto _ : state) {
    int32_t code = detectFlicker_SW(prev.data(), cur.data(), windows, 3, 0, length, 0, {}, {}, {}, nullptr);
    benchmark::DoNotOptimize(code);
  }
  flicker_uninit();
}
BENCHMARK(BM_DetectFlickerLargestFrame)->Arg(3)->Arg(10)->Unit(benchmark::kMicrosecond);

// Largest 10-bit frame: 1000 selected rows.
void BM_DetectFlickerSonyLargestFrame(benchmark::State& state) {
  flicker_init_SONY(3900, 2000, 1, 100e6);
  set_flicker_state(EV_TABLE_50HZ);
  reset_flicker_queue();
  std::vector<int32_t> prev = Frame(1000, 0);
  std::vector<int32_t> cur = Frame(1000, 1);
  for (auto& v : prev) v /= 12;
  for (auto& v : cur) v /= 12;
  for (auto _ : state) {
    int32_t code = detectFlicker_SW_SONY(prev.data(), cur.data(), 2, 3, 2, 500, 0, {}, {}, {}, nullptr);
    benchmark::DoNotOptimize(code);
  }
  flicker_uninit();
}
BENCHMARK(BM_DetectFlickerSonyLargestFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
