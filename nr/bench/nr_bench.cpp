// NRMain per frame with all three engines, by frame size and worker count,
// beside a memcpy of the same frame (the reference for ratios of one run).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "nr_common.h"
#include "nr_scenes.h"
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

// Frames through NRMain with the engines of `engines` (bit 0 IIR, bit 1
// chroma correction, bit 2 grain).
void RunNRMain(benchmark::State& state, uint32_t w, uint32_t h, int cores, int engines) {
  platform_log_set_sink(DropLog, nullptr);
  BenchFrame frame(w, h);

  NRIirTuning iir = IIR_WORSE;
  NRCcrTuning ccr = CCR2_WORSE;
  NRHfgTuning hfg = HFG2_WORSE;
  if ((engines & 1) == 0) iir.ANR_FASTSWNR_STRENGTH = 0;
  if ((engines & 2) == 0) ccr.CCR_EN = 0;
  if ((engines & 4) == 0) hfg.HFG_EN = 0;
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

void BM_NRMain(benchmark::State& state) {
  RunNRMain(state, static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1)),
            static_cast<int>(state.range(2)), 7);
}

// One engine at a time at 1080p, to see where the time and the scaling go.
void BM_NREngine(benchmark::State& state) {
  RunNRMain(state, 1920, 1080, static_cast<int>(state.range(1)), static_cast<int>(state.range(0)));
}

// The chroma engine alone at 1080p on a textured frame with chroma noise of
// sigma 6, by ANR_FASTSWNR_STRENGTH and ANR_FASTSWNR_BLEND_W (the other words
// as in the tests' tuning), with 4 workers.
void BM_IirTuning(benchmark::State& state) {
  platform_log_set_sink(DropLog, nullptr);
  nrtest::Frame noisy = nrtest::CleanScene(nrtest::SceneKind::kDiscs, 1920, 1080);
  nrtest::AddChromaNoise(noisy, 6.0, 1234567u);
  NRIirTuning iir = nrtest::IirWith(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  NRCcrTuning ccr = nrtest::CcrOff();
  NRHfgTuning hfg = nrtest::HfgOff();
  QVNNR2* nr = QVNNR2::createInstance(DRV_NR_OBJ_SW);
  NRWorkBufInfo wb{};
  wb.width = noisy.width;
  wb.height = noisy.height;
  nr->NRFeatureCtrl(NR_FEATURE_GET_WORKBUF_SIZE, &wb, nullptr);
  std::vector<uint8_t> buffer(wb.buffers[0].size);
  wb.buffers[0].address = buffer.data();
  nr->NRFeatureCtrl(NR_FEATURE_SET_WORKBUF_ADDR, &wb, nullptr);
  NRInitInfo init{4, 0, &iir, &ccr, &hfg};
  nr->NRInit(&init, nullptr);
  nrtest::Frame frame = noisy;
  NRImageInfo image = frame.Info();
  for (auto _ : state) {
    state.PauseTiming();
    frame.u = noisy.u;  // every frame starts from the noisy chroma
    frame.v = noisy.v;
    state.ResumeTiming();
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

// Pure compute through a pool with the engines' create, run, destroy
// pattern: 64 jobs of integer work, no memory traffic.  Its scaling with
// workers is what the machine offers at the time of the run.
void* ComputeJob(void* arg, rtinfo*) {
  uint32_t x = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arg));
  for (int i = 0; i < 20000; ++i) x = x * 1664525u + 1013904223u + (x >> 13);
  benchmark::DoNotOptimize(x);
  return nullptr;
}

void BM_PoolCompute(benchmark::State& state) {
  platform_log_set_sink(DropLog, nullptr);
  const int workers = static_cast<int>(state.range(0));
  for (auto _ : state) {
    tpq_* pool = tpq_create(workers, "");
    for (uintptr_t j = 0; j < 64; ++j) tpq_add_work(pool, ComputeJob, reinterpret_cast<void*>(j + 1));
    tpq_exec(pool, 0);
    tpq_destroy(pool);
  }
  platform_log_set_sink(nullptr, nullptr);
}

// Create and destroy of an idle pool, as each engine does per frame.
void BM_PoolCreateDestroy(benchmark::State& state) {
  platform_log_set_sink(DropLog, nullptr);
  const int workers = static_cast<int>(state.range(0));
  for (auto _ : state) {
    tpq_* pool = tpq_create(workers, "");
    tpq_exec(pool, 0);
    tpq_destroy(pool);
  }
  platform_log_set_sink(nullptr, nullptr);
}

BENCHMARK(BM_PoolCompute)->ArgName("workers")->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PoolCreateDestroy)
    ->ArgName("workers")
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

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
    ->MeasureProcessCPUTime()  // the CPU column: all threads of the process
    ->UseRealTime();

BENCHMARK(BM_IirTuning)
    ->ArgNames({"strength", "blend_w"})
    ->Args({30, 32})
    ->Args({120, 64})
    ->Args({200, 64})
    ->Args({300, 64})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK(BM_NREngine)
    ->ArgNames({"engine", "workers"})
    ->ArgsProduct({{1, 2, 4}, {1, 4}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
