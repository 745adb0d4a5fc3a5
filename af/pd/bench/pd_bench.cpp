// Time of extractPD plus handlePD for one window.
#include <benchmark/benchmark.h>

#include "qvn_platform_log.h"
#include "tests/pd_test_util.h"

using namespace pdtest;

namespace {

void Quiet(void*, int, const char*, const char*) {}

// Pixel pairs on a 4000 x 3000 sensor; the block is `sizeX` x `sizeY`
// samples (16 x 16 pitch, two samples per pitch each way), with the
// one-dimensional or the two-dimensional search.
void PixelPairWindow(benchmark::State& state) {
  platform_log_set_sink(Quiet, nullptr);
  Layout l;
  l.rawW = 4000;
  l.rawH = 3000;
  l.blkX = 250;
  l.blkY = 187;
  PD_TUNING_DATA_T t = DefaultTuning();
  t.i4FocusPDSizeX = static_cast<int>(state.range(0));
  t.i4FocusPDSizeY = static_cast<int>(state.range(1));
  t.i4KenrCfg = state.range(2) != 0 ? 401 : 0;
  NS3A::PdAlgo algo(NSIspTuning::ESensorDev_Main);
  SetUpPixelPair(algo, l, t);
  std::vector<uint16_t> raw = ShiftedRaw(l, 4);
  PD_OUTPUT_T out = {};
  for (auto _ : state) {
    PD_EXTRACT_INPUT_T in = {raw.data(), nullptr, {100, 100, 3800, 2800, 0}};
    PD_EXTRACT_DATA_T d;
    algo.extractPD(in, d);
    PD_INPUT_T fin = ToInput(d, 500);
    algo.handlePD(fin, out);
    benchmark::DoNotOptimize(out);
  }
  state.counters["pd"] = out.fPdValue;
  state.counters["conf"] = out.i4ConfidenceLevel;
  platform_log_set_sink(nullptr, nullptr);
}
// 80 samples across fill the 640 values a debug record holds per side.
BENCHMARK(PixelPairWindow)
    ->Args({80, 8, 0})
    ->Args({80, 64, 0})
    ->Args({80, 8, 1})
    ->Args({80, 64, 1})
    ->Unit(benchmark::kMicrosecond);

// Dual pixels: 2 x 2 binned PD buffer of a 4000 x 3000 image (2000 x 1500
// pairs, 16-bit interleaved), block `sizeX` x `sizeY` samples.
void DualPixelWindow(benchmark::State& state) {
  platform_log_set_sink(Quiet, nullptr);
  PD_TUNING_DATA_T t = DefaultTuning();
  t.i4FocusPDSizeX = static_cast<int>(state.range(0));
  t.i4FocusPDSizeY = static_cast<int>(state.range(1));
  t.i4KenrCfg = state.range(2) != 0 ? 401 : 0;
  NS3A::DualPdAlgo algo(NSIspTuning::ESensorDev_Main);
  PD_INIT_T init = MakeInit(DualCali(), t);
  algo.initPD(init);
  PD_CONFIG_T cfg = DualConfig(4000, 3000, 0, 2000 * 4, 1500);
  algo.setPDBlockInfo(cfg);
  std::vector<uint16_t> buf(2000u * 2 * 1500);
  for (size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<uint16_t>(lrint(Texture(static_cast<double>(i % 4000))));
  PD_OUTPUT_T out = {};
  for (auto _ : state) {
    PD_EXTRACT_INPUT_T in = {nullptr, buf.data(), {100, 100, 3800, 2800, 0}};
    PD_EXTRACT_DATA_T d;
    algo.extractPD(in, d);
    PD_INPUT_T fin = ToInput(d, 500);
    fin.i4Gain = 2048;
    algo.handlePD(fin, out);
    benchmark::DoNotOptimize(out);
  }
  state.counters["conf"] = out.i4ConfidenceLevel;
  algo.destroyInstance();
  platform_log_set_sink(nullptr, nullptr);
}
BENCHMARK(DualPixelWindow)
    ->Args({320, 8, 0})
    ->Args({320, 64, 0})
    ->Args({320, 64, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
