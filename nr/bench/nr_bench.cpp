// NRMain per frame with all three engines, by frame size and worker count,
// beside a memcpy of the same frame (the reference for ratios of one run).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "nr_common.h"
#include "qvn_platform_log.h"
#include "swnr.h"

namespace {

void DropLog(void*, int, const char*, const char*) {}

// A 4:2:0 frame of mid-grey noise.
struct BenchFrame {
  std::vector<uint8_t> y, u, v;
  BenchFrame(uint32_t w, uint32_t h) : y(size_t(w) * h), u(size_t(w / 2) * (h / 2)), v(u.size()) {
    uint32_t s = 12345;
    for (auto* plane : {&y, &u, &v}) {
      for (auto& p : *plane) {
        s = s * 1664525u + 1013904223u;
        p = static_cast<uint8_t>(96 + ((s >> 16) & 63));
      }
    }
  }
};

void BM_NRMain(benchmark::State& state) {
  platform_log_set_sink(DropLog, nullptr);
  const uint32_t w = static_cast<uint32_t>(state.range(0));
  const uint32_t h = static_cast<uint32_t>(state.range(1));
  const int cores = static_cast<int>(state.range(2));
  BenchFrame frame(w, h);

  NRIirTuning iir = IIR_WORSE;
  NRCcrTuning ccr = CCR2_WORSE;
  NRHfgTuning hfg = HFG2_WORSE;
  QVNNR2* nr = QVNNR2::createInstance(DRV_NR_OBJ_SW);
  NRWorkBufInfo wb{};
  wb.width = w;
  wb.height = h;
  nr->NRFeatureCtrl(NR_FEATURE_GET_WORKBUF_SIZE, &wb, nullptr);
  std::vector<uint8_t> buffer(wb.buffers[0].size);
  wb.buffers[0].address = buffer.data();
  nr->NRFeatureCtrl(NR_FEATURE_SET_WORKBUF_ADDR, &wb, nullptr);
  NRInitInfo init{cores, 0, &iir, &ccr, &hfg};
  nr->NRInit(&init, nullptr);

  NRImageInfo image{};
  image.format = 2;
  image.width = w;
  image.height = h;
  image.planeY = frame.y.data();
  image.planeU = frame.u.data();
  image.planeV = frame.v.data();
  for (auto _ : state) {
    if (nr->NRMain(&image, nullptr) != S_QVN_OK) state.SkipWithError("NRMain failed");
    benchmark::ClobberMemory();
  }
  nr->NRReset();
  nr->destroyInstance(nr);
  platform_log_set_sink(nullptr, nullptr);
}

// One copy of all three planes of the frame into another frame.
void BM_FrameMemcpy(benchmark::State& state) {
  const uint32_t w = static_cast<uint32_t>(state.range(0));
  const uint32_t h = static_cast<uint32_t>(state.range(1));
  BenchFrame src(w, h), dst(w, h);
  for (auto _ : state) {
    std::memcpy(dst.y.data(), src.y.data(), src.y.size());
    std::memcpy(dst.u.data(), src.u.data(), src.u.size());
    std::memcpy(dst.v.data(), src.v.data(), src.v.size());
    benchmark::DoNotOptimize(dst.y.data());
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_FrameMemcpy)
    ->ArgNames({"w", "h"})
    ->Args({64, 64})
    ->Args({1920, 1080})
    ->Args({4000, 3000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(BM_NRMain)
    ->ArgNames({"w", "h", "workers"})
    ->Args({64, 64, 4})
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 2})
    ->Args({1920, 1080, 4})
    ->Args({1920, 1080, 8})
    ->Args({4000, 3000, 1})
    ->Args({4000, 3000, 2})
    ->Args({4000, 3000, 4})
    ->Args({4000, 3000, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
