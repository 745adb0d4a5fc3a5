// Per-frame cost of the exposure statistics on the largest grid (120 x 90).
#include <benchmark/benchmark.h>

#include <string.h>

#include <vector>

#include "ae_algo.h"
#include "ae_internal.h"
#include "tests/ae_fixture.h"

namespace {

// Every benchmark shares this fixture, which fills the frame with the same patterns, two faces and
// two meter windows. ae keeps raw pointers into the records owned by t and x, so both must outlive
// every call on ae.
void SetUpFrame(aetest::Frame& f, NS3A::AeAlgoIp& ae, aetest::Tuning& t, aetest::ExtTuning& x) {
  ae.m_pAETuning = t.rec.get();
  ae.m_pAEExtTuning = x.rec.get();
  t.blocks(5, 5);
  t.word(970, 255);
  f.attach(ae);
  for (int y = 0; y < f.H; ++y)
    for (int x2 = 0; x2 < f.W; ++x2) {
      // The patterns wrap modulo 256, so neighbouring cells get different sums; at x2 = 100, y =
      // 50 the lum value is (300 + 250) % 256 = 38.
      f.lum(x2, y, (x2 * 3 + y * 5) % 256);
      f.rgb(x2, y, (x2 + y) % 256, (2 * x2 + y) % 256, (x2 + 2 * y) % 256);
      f.pso(x2, y, 100 + x2, 80 + y, 80 + y, 60);
      f.psoLum(x2, y, 90);
    }
  for (int k = 0; k < 5; ++k)
    for (int b = 0; b < 256; ++b) f.hist(k, b, 40 + b);
  ae.m_MeterFDSts.m_u4FaceNum = 2;
  ae.m_MeterFDSts.m_u4TotalWeight = 2;
  ae.m_MeterFDSts.m_aFace[0] = AE_FD_FACE_T{};
  ae.m_MeterFDSts.m_aFace[0].XLow = 40;
  ae.m_MeterFDSts.m_aFace[0].XHi = 60;
  ae.m_MeterFDSts.m_aFace[0].YLow = 30;
  ae.m_MeterFDSts.m_aFace[0].YHi = 50;
  // Face 1 is a copy of face 0, so both faces cover the same rectangle. Their weights of 1 and 1
  // match the total weight of 2 set above.
  ae.m_MeterFDSts.m_aFace[1] = ae.m_MeterFDSts.m_aFace[0];
  ae.m_MeterFDSts.m_u4FaceWeight[0] = ae.m_MeterFDSts.m_u4FaceWeight[1] = 1;
  ae.m_u4MeterWinNum = 2;
  ae.m_MeterWin[0] = {10, 30, 10, 30, 1};
  ae.m_MeterWin[1] = {50, 90, 40, 80, 1};
}

// Only f.run(ae) is timed. Passing m_u4CWValue to DoNotOptimize keeps the compiler from treating
// the statistics call as dead.
void BM_StatisticsV4p0(benchmark::State& state) {
  NS3A::AeAlgoIp ae(NSIspTuning::ESensorDev_Main);
  aetest::Tuning t;
  aetest::ExtTuning x;
  aetest::Frame f(120, 90);
  SetUpFrame(f, ae, t, x);
  t.word(24, 1);  // face metering of the newer version too
  for (auto _ : state) {
    // Faces are cropped in place by each call; restore them.
    ae.m_MeterFDSts.m_aFace[0].XLow = ae.m_MeterFDSts.m_aFace[1].XLow = 40;
    f.run(ae);
    benchmark::DoNotOptimize(ae.m_u4CWValue);
  }
}
BENCHMARK(BM_StatisticsV4p0)->Unit(benchmark::kMicrosecond);

// The same on the baseline instruction set.
void BM_StatisticsV4p0Baseline(benchmark::State& state) {
  // The flag is global, so useWide() returns false and each dispatched kernel runs its Lanes4
  // build. It is set back to true afterwards so benchmarks that run later still use the wider
  // build where the processor has it.
  NS3A::aeint::allowWideVectors(false);
  BM_StatisticsV4p0(state);
  NS3A::aeint::allowWideVectors(true);
}
BENCHMARK(BM_StatisticsV4p0Baseline)->Unit(benchmark::kMicrosecond);

// Reference for the statistics call: copying the AAO and PSO buffers it reads.
void BM_CopyStatisticsBuffers(benchmark::State& state) {
  aetest::Frame f(120, 90);
  // The copy destinations match the frame's AAO and PSO buffer sizes. This gives a floor of pure
  // memory traffic to compare against BM_StatisticsV4p0.
  std::vector<uint8_t> aao(f.aaoBuf.size()), pso(f.psoBuf.size());
  for (auto _ : state) {
    memcpy(aao.data(), f.aaoBuf.data(), aao.size());
    memcpy(pso.data(), f.psoBuf.data(), pso.size());
    benchmark::DoNotOptimize(aao.data());
    benchmark::DoNotOptimize(pso.data());
    // ClobberMemory makes the copied bytes count as observed, so the two memcpy calls cannot be
    // dropped or merged across iterations.
    benchmark::ClobberMemory();
  }
  // The throughput counts both buffers once per iteration.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(aao.size() + pso.size()));
}
BENCHMARK(BM_CopyStatisticsBuffers)->Unit(benchmark::kMicrosecond);

// One whole frame: input, statistics, scene probabilities, smooth index, fine split.
void BM_WholeFrame(benchmark::State& state) {
  NS3A::AeAlgoIp ae(NSIspTuning::ESensorDev_Main);
  aetest::Tuning t;
  aetest::ExtTuning x;
  aetest::Frame f(120, 90);
  SetUpFrame(f, ae, t, x);
  t.word(24, 1);
  t.word(3728 / 4, 1);
  t.word(3732 / 4, 2);
  t.word(2464 / 4, 1);  // per-frame cycle
  t.word(1124, 1);      // histogram convergence counts
  x.word(1, 1024);
  x.word(2, 16384);
  std::vector<strAETableEntry> table;
  // There are 200 entries, with the first field running from 100 to 100 + 50 * 199 = 10050.
  // m_u4IndexFMax of 199 is the last entry, and m_u4IndexF of 100 starts the loop in the middle of
  // the table.
  for (int i = 0; i < 200; ++i) table.push_back({static_cast<uint32_t>(100 + 50 * i), 1024, 1024, 0, {0, 0}});
  AE_PLINE_INFO_T pline{};
  pline.i4Word1 = 200;
  pline.i4MaxBV = 100;
  pline.pCurrentTable = table.data();
  ae.m_pAEPLineInfo = &pline;
  ae.m_pPLineTableF = table.data();
  ae.m_u4IndexFMax = 199;
  ae.m_u4IndexF = 100;
  ae.m_u4CWRecommend = 60;
  strAEInput in{};
  in.ShtterDelay = 2;
  strAEOutput out{};
  for (auto _ : state) {
    ae.m_MeterFDSts.m_aFace[0].XLow = ae.m_MeterFDSts.m_aFace[1].XLow = 40;
    ae.parserAEInput(&in);
    f.run(ae);
    ae.getAEStatisticData_v2p0();
    ae.getAESmoothIdx(&in, &out);
    ae.getEVFinerGrad(&out, ae.m_u4FracGain);
    ++in.FrameCnt;
    if (ae.m_u4IndexF < 20 || ae.m_u4IndexF > 180) ae.m_u4IndexF = 100;  // keep the loop moving
    benchmark::DoNotOptimize(out.EvSetting);
  }
}
BENCHMARK(BM_WholeFrame)->Unit(benchmark::kMicrosecond);

// One HDR frame: statistics, HDR scene data, HDR delta index and the split.
void BM_HdrFrame(benchmark::State& state) {
  NS3A::AeAlgoIp ae(NSIspTuning::ESensorDev_Main);
  aetest::Tuning t;
  aetest::ExtTuning x;
  aetest::Frame f(120, 90);
  SetUpFrame(f, ae, t, x);
  x.word(1, 1024);
  x.word(4, 16);
  x.byte(1600, 5);
  x.byte(1601, 5);
  x.word(1779, 1);
  ae.m_eHdrMode = 1;
  ae.HdrInitIndex = 15;
  ae.m_u4CWRecommend = 60;
  ae.m_u4IndexMax = 200;
  ae.m_u4Index = 100;
  ae.m_u4ExpUnit = 10000;
  ae.m_i4FlkrExpoBase[0] = 10000;
  ae.m_i4FlkrExpoBase[1] = 8330;
  ae.HdrSmoothRatio = 400;
  ae.i4HdrRatio = 100;
  strAEInput in{};
  in.ShtterDelay = 2;
  for (auto _ : state) {
    ae.m_MeterFDSts.m_aFace[0].XLow = ae.m_MeterFDSts.m_aFace[1].XLow = 40;
    ae.parserHdrAEInput(&in);
    f.run(ae);
    ae.getHdrAEStatisticData_v2p0();
    const int32_t d = ae.getHdrDeltaIndex_v2p0();
    // The mask keeps the offset in 0..63 for any d, negative included, so the first field stays
    // within 30000..30630. For example, d = 70 gives 70 & 63 = 6, which gives 30060.
    ae.calRatio2AEInfo(strEvSetting{static_cast<uint32_t>(30000 + 10 * (d & 63)), 2048, 1024});
    ++in.FrameCnt;
    benchmark::DoNotOptimize(ae.m_sSEEvSetting);
  }
}
BENCHMARK(BM_HdrFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

// The generated main runs every benchmark registered above, in registration order.
BENCHMARK_MAIN();
