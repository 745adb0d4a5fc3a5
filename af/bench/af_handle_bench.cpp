// One frame of handleAF on the largest statistics grids, against a copy of the statistics buffer.

#include <benchmark/benchmark.h>

#include <string.h>

#include <vector>

#include "af_algo.h"

namespace {

// Holds the statistics grid that in.pStat points into, so a Frame must stay alive and its vector
// unresized for as long as in is passed to handleAF.
struct Frame {
  std::vector<AF_BLOCK_STAT_T> stats;
  AF_INPUT_T in{};
};

void SetUpObject(NS3A::IAfAlgo* af, Frame& f, int multiZone, int hybrid = 0, int cols = AF_STAT_MAX_X,
                 int rows = AF_STAT_MAX_Y) {
  // Static, so every call shares one instance; each call rewrites both phase-detection entries, so
  // a call with hybrid 0 clears what an earlier hybrid call set.
  static AF_NVRAM_T nv{};
  nv.i4PdParam[1] = hybrid;  // phase detection offered
  nv.i4PdParam[31] = hybrid != 0 ? 3 : 0;  // dynamic window select and merge
  nv.i4FrameTime = 33;
  nv.i4StatGain = 1;
  nv.sAF_Coef.sTABLE.i4NormalNum = 2;
  nv.sAF_Coef.sTABLE.i4Pos[1] = 800;
  nv.sAF_TH.i4ISONum = 2;
  nv.sAF_TH.i4ISO[0] = 100;
  nv.sAF_TH.i4ISO[1] = 1600;
  nv.i4ZEEnable = 1;
  nv.i4ZEExtract = 1;
  nv.i4ZEScaleNum = 25;
  AF_PARAM_T param{};
  AF_CONFIG_T cfg{};
  DUALCAM_NVRAM_T dual{};
  af->setAFParam(param, cfg, nv, dual);

  const int stride = AF_STAT_MAX_STRIDE;
  // Sized by the stride rather than by cols, so every row has full stride width even when a
  // 96-column grid is requested.
  f.stats.assign(static_cast<size_t>(rows) * stride, AF_BLOCK_STAT_T{});
  for (size_t i = 0; i < f.stats.size(); ++i) {
    AF_BLOCK_STAT_T& b = f.stats[i];
    // The three different moduli give each focus value its own repeating pattern; block 100, for
    // example, gets Fv0 3, Fv1 11, Fv2 17 and GSum 4100.
    b.u4Fv0 = static_cast<uint32_t>(i % 97);
    b.u4Fv1 = static_cast<uint32_t>(i % 89);
    b.u4Fv2 = static_cast<uint32_t>(i % 83);
    b.u4GSum = static_cast<uint32_t>(4000 + i % 1000);
    b.u2Aux0 = 3;
    b.u2Aux1 = 4;
  }
  AF_INPUT_T& in = f.in;
  in.i4CurPos = 400;
  in.i4LensUpper = 1023;
  in.i4TgW = in.i4HwW = 4096;
  in.i4TgH = in.i4HwH = 3072;
  in.u4StatBlkNumX = cols;
  in.u4StatBlkNumY = rows;
  in.u4StatStride = stride;
  in.u4StatBlkW = 32;
  in.u4StatBlkH = 24;
  in.pStat = f.stats.data();
  in.i4ISO = 400;
  // Exposure timing of the focus window as a sensor reports it.
  in.u8TS_MLStart = 1000000;
  in.u8TS_AFDone = 1033000;
  in.i4PixelInLine = 5000;
  in.i4PixelClk = 480000000;
  in.i4MultiZoneEnable = multiZone;
  in.sAFArea.i4Count = 1;
  in.sAFArea.sRect = {0, 0, 4096, 3072, 0};
  AF_OUTPUT_T out{};
  // The result of initialization is discarded; only the object's state after initAF and the switch
  // to continuous mode matter to the timed loops.
  af->initAF(in, out);
  af->setAFMode(LIB3A_AF_MODE_AFC);
}

// Arguments: multi-zone flag, device, block columns, block rows.
void BM_HandleAF(benchmark::State& state) {
  NS3A::IAfAlgo* af = NS3A::IAfAlgo::createInstance<NS3A::EAAAOpt_Default>(static_cast<int32_t>(state.range(1)));
  Frame f;
  // Hybrid stays 0 here, so these runs use the phase-detection entries cleared to 0 and 0.
  SetUpObject(af, f, static_cast<int>(state.range(0)), 0, static_cast<int>(state.range(2)),
              static_cast<int>(state.range(3)));
  AF_OUTPUT_T out{};
  // The input never changes between iterations: i4CurPos stays at 400, so every timed frame sees
  // the same lens position and statistics.
  for (auto _ : state) {
    af->handleAF(f.in, out);
    // Keeps the focus value observable so the handleAF call is not optimized away.
    benchmark::DoNotOptimize(out.i8FocusValue);
  }
}

// Reference: one copy of the largest statistics buffer, the least any frame
// must do with it.
void BM_CopyStatistics(benchmark::State& state) {
  std::vector<AF_BLOCK_STAT_T> src(static_cast<size_t>(AF_STAT_MAX_Y) * AF_STAT_MAX_STRIDE);
  std::vector<AF_BLOCK_STAT_T> dst(src.size());
  for (size_t i = 0; i < src.size(); ++i) src[i].u4Fv0 = static_cast<uint32_t>(i);
  for (auto _ : state) {
    memcpy(dst.data(), src.data(), sizeof(AF_BLOCK_STAT_T) * AF_STAT_MAX_BLOCKS);
    // Makes the copied memory count as read, so the copy inside the loop cannot be dropped.
    benchmark::ClobberMemory();
  }
}

// Frames of touch searches run back to back: the lens follows each target.
void BM_HandleAFSearch(benchmark::State& state) {
  NS3A::IAfAlgo* af = NS3A::IAfAlgo::createInstance<NS3A::EAAAOpt_Default>(4);
  Frame f;
  SetUpObject(af, f, 0);
  af->setAFMode(LIB3A_AF_MODE_AFS);
  af->trigger();
  AF_OUTPUT_T out{};
  for (auto _ : state) {
    af->handleAF(f.in, out);
    // Feeding the lens target back as the current position makes the next frame see the lens where
    // the previous one sent it.
    f.in.i4CurPos = out.i4LensTarget;
    // Re-triggering once a search ends keeps every timed frame inside a search rather than idling.
    if (out.i4IsAfSearch == 0) af->trigger();
    benchmark::DoNotOptimize(out.i8FocusValue);
  }
}

// Continuous focus with a phase-detection source over a 3 x 3 window grid.
void BM_HandleAFHybrid(benchmark::State& state) {
  NS3A::IAfAlgo* af = NS3A::IAfAlgo::createInstance<NS3A::EAAAOpt_Default>(8);
  Frame f;
  SetUpObject(af, f, 0, 1);
  AFPD_BLOCK_ROI_t roi[1] = {{4, 1024, 768, 2048, 1536, 0}};
  AFPD_BLOCK_ROI_t wins[64];
  int32_t num = 0;
  af->getFocusWindows(roi, 1, 64, wins, &num);
  AF_INPUT_T& in = f.in;
  in.i4HybridMode = 2;
  in.i4PdValid = 1;
  in.i4PdUpdate = 1;
  in.i4PdWinNum = 9;
  for (int i = 0; i < 9; ++i) {
    in.sPdWin[i].i4Type = 4;
    // Window 0 gets target 300, confidence 40 and value -4; window 8 gets 620, 88 and 4.
    in.sPdWin[i].u2Target = static_cast<uint16_t>(300 + 40 * i);
    in.sPdWin[i].u2Conf = static_cast<uint16_t>(40 + 6 * i);
    in.sPdWin[i].i4Value = i - 4;
  }
  AF_OUTPUT_T out{};
  for (auto _ : state) {
    af->handleAF(in, out);
    in.i4CurPos = out.i4LensTarget;
    benchmark::DoNotOptimize(out.i8FocusValue);
  }
}

}  // namespace

BENCHMARK(BM_HandleAFHybrid)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyStatistics)->Unit(benchmark::kMicrosecond);
// The four cases pair multi-zone off and on with the 128 by 128 grid and the 96 by 72 grid, each
// on a different device number.
BENCHMARK(BM_HandleAF)
    ->Args({0, 1, 128, 128})
    ->Args({1, 2, 128, 128})
    ->Args({0, 3, 96, 72})
    ->Args({1, 5, 96, 72})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HandleAFSearch)->Unit(benchmark::kMicrosecond);
// Supplies main, which runs all four registered benchmarks.
BENCHMARK_MAIN();
