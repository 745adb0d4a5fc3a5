// NRMain per frame with all three engines, by frame size and worker count.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "nr_common.h"
#include "qvn_platform_log.h"
#include "swnr.h"

namespace {

void DropLog(void*, int, const char*, const char*) {}

void BM_NRMain(benchmark::State& state) {
  platform_log_set_sink(DropLog, nullptr);
  const uint32_t w = static_cast<uint32_t>(state.range(0));
  const uint32_t h = static_cast<uint32_t>(state.range(1));
  const int cores = static_cast<int>(state.range(2));

  std::vector<uint8_t> y(size_t(w) * h), u(size_t(w / 2) * (h / 2)), v(u.size());
  uint32_t s = 12345;
  for (auto* plane : {&y, &u, &v}) {
    for (auto& p : *plane) {
      s = s * 1664525u + 1013904223u;
      p = static_cast<uint8_t>(96 + ((s >> 16) & 63));
    }
  }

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
  image.planeY = y.data();
  image.planeU = u.data();
  image.planeV = v.data();
  for (auto _ : state) {
    if (nr->NRMain(&image, nullptr) != S_QVN_OK) state.SkipWithError("NRMain failed");
    benchmark::ClobberMemory();
  }
  nr->NRReset();
  nr->destroyInstance(nr);
  platform_log_set_sink(nullptr, nullptr);
}

BENCHMARK(BM_NRMain)
    ->ArgNames({"w", "h", "workers"})
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 2})
    ->Args({1920, 1080, 4})
    ->Args({4000, 3000, 1})
    ->Args({4000, 3000, 2})
    ->Args({4000, 3000, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
