/*
 * Checks HFG2Core, which adds seeded pseudo-random grain to luma: the seed table and its
 * generator, the luma gain and amplitude tables, the random-number helpers, and whole-frame
 * results. EngineRun here builds a buffer of a chosen size on every Run, so a test can pass less
 * than LayoutSize(width). Each Run calls Init, HFGMain and Uninit in that order. Runner drives the
 * engine through the pipeline. The last test runs all three engines with 1, 3 and 4 workers and
 * requires identical frames.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "camera_test_support.h"
#include "hfg2_core.h"
#include "nr_common.h"
#include "nr_test_support.h"

namespace {

using nrtest::Frame;
using nrtest::Runner;

TEST(SeedTable, FollowsTheGeneratorAndStartsInRange) {
  EXPECT_EQ(NRSeedTable[0], 1u);
  uint32_t x = 1;
  // Entry 1 is the state reached after 131071 generator steps from entry 0.
  for (int i = 0; i < 131071; ++i) x = NRMwcStep(x);
  EXPECT_EQ(NRSeedTable[1], x);
  for (int i : {1, 100, 9999, 16382}) {
    // From entry 1 onwards, consecutive entries follow this multiply-and-modulo recurrence,
    // checked at four indices.
    EXPECT_EQ(NRSeedTable[i + 1], static_cast<uint32_t>(51817330ull * NRSeedTable[i] % 1179647999ull));
  }
  for (uint32_t n : {1u, 17u, 960u, 2000u, 16383u, 16384u}) {
    for (uint32_t seed : {0u, 55552u, 55553u, 0xFFFFFFFFu, 123456789u}) {
      // Whatever the seed, including 0 and the largest uint32, a run of n entries starting at
      // NRSeedStart fits inside the 16384 entries, even when n is 16384.
      ASSERT_LE(NRSeedStart(seed, n) + n, 16384u) << n << " " << seed;
    }
  }
}

// Runs the engine directly and keeps it for inspection.
struct EngineRun {
  HFG2Core* core = HFG2Core::getInstance();
  std::vector<uint8_t> buffer;
  NRHfgTuning tuning;
  NRInitInfo init{};
  NRBuffer nb{};

  explicit EngineRun(const NRHfgTuning& t, int cores = 4) : tuning(t) {
    init.coreNumber = cores;
    init.hfgTuning = &tuning;
  }
  ~EngineRun() { HFG2Core::destroyInstance(core); }
  QVN_ALGO_STATUS_ENUM Run(Frame& f, uint64_t size) {
    // The vector is rebuilt on every call with one byte more than the size reported to Init, so
    // the address can change between runs.
    buffer.assign(size + 1, 0);
    nb.size = static_cast<uint32_t>(size);
    nb.address = buffer.data();
    NRImageInfo info = f.Info();
    QVN_ALGO_STATUS_ENUM s = core->Init(&init, &info, &nb);
    if (s != S_QVN_OK) return s;
    core->HFGMain();
    return core->Uninit();
  }
};

TEST(HfgTables, BuiltInCurveAndAmplitude) {
  EngineRun e(HFG2_WORSE);
  Frame f(16, 4);
  ASSERT_EQ(e.Run(f, HFG2Core::LayoutSize(16)), S_QVN_OK);
  const uint8_t* lut = e.core->lumaGainLut;
  EXPECT_EQ(lut[0], 32);
  EXPECT_EQ(lut[63], 29);
  EXPECT_EQ(lut[64], 28);
  EXPECT_EQ(lut[255], 17);
  // The amplitude is 255 for luma 0 to 15, then falls to 248 at 16 and to 136 at 255.
  for (int y = 0; y <= 15; ++y) EXPECT_EQ(e.core->amplitude[y], 255) << y;
  EXPECT_EQ(e.core->amplitude[16], 248);
  EXPECT_EQ(e.core->amplitude[255], 136);
  // 100 lies 36 past the point at 64, so the result is 28 + (-144) / 64. Integer division
  // truncates toward zero, giving 28 - 2 = 26.
  EXPECT_EQ(HFG2Core::HFG_LUT_SLOPE_64(100, 64, 128, 192, 32, 28, 24, 20, -4, -4, -4, -4), 28 + (-4 * 36) / 64);
  // 300 is past the last point at 192, so the last slope carries on: 20 + (-432) / 64 = 20 - 6 =
  // 14.
  EXPECT_EQ(e.core->HFG_GetLumaGain_LUT(300), 20 + (-4 * 108) / 64);
}

TEST(HfgEngine, GeneratorHelpers) {
  EngineRun e(HFG2_WORSE);
  Frame f(8, 2);
  ASSERT_EQ(e.Run(f, HFG2Core::LayoutSize(8)), S_QVN_OK);  // takes the tuning
  uint32_t s0, s1, s2;
  // Each of the three states is the index 3 added to a fixed base. The 56905 base is the same
  // value that HFG_print_reg logs as HFG_SD1.
  e.core->HFG_init_seed(s0, s1, s2, 3);
  EXPECT_EQ(s0, 0u + 3u + 55552u);
  EXPECT_EQ(s1, 3u + 56905u);
  EXPECT_EQ(s2, 3u + 46189u);
  uint32_t q0[4] = {s0, s0 + 1, s0 + 2, s0 + 3}, q1[4] = {s1, s1, s1, s1}, q2[4] = {s2, s2, s2, s2};
  const HfgGrain4 four = HFG2Core::HFG_GetGaussianRandomNumber4(q0, q1, q2);
  std::vector<double> g;
  for (int i = 0; i < 20000; ++i) {
    // The scalar helper advances s0, s1 and s2 through their references, so each call in the loop
    // gives a new draw.
    const int v = HFG2Core::HFG_GetGaussianRandomNumber(s0, s1, s2);
    ASSERT_GE(v, -96);
    ASSERT_LE(v, 96);
    g.push_back(v);
  }
  // Sum of three uniforms: centred, spread about 96 / sqrt(3) / 1.
  EXPECT_NEAR(nrtest::Mean(g), 0.0, 2.0);
  EXPECT_NEAR(nrtest::StdDev(g), 96.0 / 3.0, 4.0);
  // These are fresh copies of the starting states, because the loop above has moved s0 to s2 on.
  // Lane 0 of the four-lane helper has to match the first scalar draw.
  uint32_t r0 = 3u + 55552u, r1 = 3u + 56905u, r2 = 3u + 46189u;
  EXPECT_EQ(four.v[0], HFG2Core::HFG_GetGaussianRandomNumber(r0, r1, r2));
  camtest::LogCapture log;
  e.core->HFG_print_reg();
  EXPECT_TRUE(log.Contains("HFG regs:", 'D', "HFG2Core"));
  EXPECT_TRUE(log.Contains("HFG_SD1                   = 56905", 'D', "HFG2Core"));
  EXPECT_TRUE(log.Contains("HFG_TX_S                  = 128", 'D', "HFG2Core"));
  EXPECT_TRUE(log.Contains("HFG_LUMA_SP3              = -4", 'D', "HFG2Core"));
  // The header plus one line per register makes 17 lines.
  EXPECT_EQ(log.Lines().size(), 17u);
}

TEST(HfgEngine, SameGrainEveryFrameAndChromaUntouched) {
  const NRHfgTuning t = HFG2_WORSE;
  Runner run(nullptr, nullptr, &t);
  Frame a(96, 32, 80);
  nrtest::AddNoise(a.u, 30, 61);
  Frame b = a;
  const Frame before = a;
  ASSERT_EQ(run.Run(a), S_QVN_OK);
  ASSERT_EQ(run.Run(b), S_QVN_OK);
  // Grain depends on the tuning's seed, not on how many frames came before, so two runs give the
  // same frame.
  EXPECT_TRUE(a == b);
  EXPECT_EQ(a.u, before.u);
  EXPECT_EQ(a.v, before.v);
  EXPECT_NE(a.y, before.y);
  std::vector<double> d;
  for (size_t i = 0; i < a.y.size(); ++i) d.push_back(a.y[i] - before.y[i]);
  EXPECT_NEAR(nrtest::Mean(d), 0.0, 1.0);
  // Amplitude at luma 80 is 128 * 27 / 16 = 216: at most 96 * 216 / 256 + 1.
  for (double x : d) ASSERT_LE(std::abs(x), 82.0);

  NRHfgTuning other = t;
  // Only the seed changes here, and the grain has to change with it.
  other.HFG_NOISE_GSEED = 999;
  Runner run2(nullptr, nullptr, &other);
  Frame c = before;
  ASSERT_EQ(run2.Run(c), S_QVN_OK);
  EXPECT_NE(c.y, a.y);
}

TEST(HfgEngine, ZeroStrengthLeavesLumaAlone) {
  NRHfgTuning t = HFG2_WORSE;
  // Zero strength leaves the frame identical, luma included.
  t.HFG_NOISE_STD = 0;
  Runner run(nullptr, nullptr, &t);
  Frame f(64, 16);
  nrtest::AddNoise(f.y, 100, 71);
  const Frame before = f;
  ASSERT_EQ(run.Run(f), S_QVN_OK);
  EXPECT_TRUE(f == before);
}

TEST(HfgEngine, ExtremesClampInsteadOfWrapping) {
  const NRHfgTuning t = HFG2_WORSE;
  for (uint8_t level : {0, 255}) {
    Runner run(nullptr, nullptr, &t);
    Frame f(64, 32, level);
    ASSERT_EQ(run.Run(f), S_QVN_OK);
    int changed = 0;
    for (uint8_t y : f.y) {
      // Wrapping instead of clamping would, for example, turn 0 - 5 into 251, a difference far
      // over 96.
      ASSERT_LE(std::abs(y - level), 96) << int(level);
      changed += y != level;
    }
    EXPECT_GT(changed, 0);
  }
}

TEST(HfgEngine, NarrowFramesGetGrainInEveryColumn) {
  const NRHfgTuning t = HFG2_WORSE;
  for (uint32_t w : {40u, 63u, 130u}) {
    Runner run(nullptr, nullptr, &t);
    Frame f(w, 64, 100);
    ASSERT_EQ(run.Run(f), S_QVN_OK);
    for (uint32_t c = 0; c < w; ++c) {
      int changed = 0;
      // Each column must change somewhere in its 64 rows, so no columns at the right edge are left
      // out.
      for (uint32_t r = 0; r < 64; ++r) changed += f.y[r * w + c] != 100;
      EXPECT_GT(changed, 0) << "width " << w << " column " << c;
    }
  }
}

TEST(HfgEngine, ShortBufferAndWidthLimit) {
  camtest::LogCapture log;
  EngineRun e(HFG2_WORSE);
  Frame f(32, 4);
  EXPECT_EQ(e.Run(f, HFG2Core::LayoutSize(32) - 1), E_QVN_WORKBUF_OR_FORMAT);
  // LayoutSize(32) is 640 here.
  EXPECT_TRUE(log.Contains("[HFG2Core] excess working buffer size (used: 640, allocate: 639)", 'E', "HFG2Core"));
  EXPECT_EQ(e.core->pool, nullptr);
  Frame wide(16386, 2);
  // The buffer is large enough, so the error comes from the width alone.
  EXPECT_EQ(e.Run(wide, HFG2Core::LayoutSize(16386)), E_QVN_INVALID_PARAM);
  // The same engine still succeeds after both failures.
  EXPECT_EQ(e.Run(f, HFG2Core::LayoutSize(32)), S_QVN_OK);
  EXPECT_TRUE(log.Contains("Set thread name as MultiHFG_Thread", 'D', "utilTPQ"));
}

TEST(NrPipeline, OneAndFourWorkersGiveTheSameFrame) {
  NRIirTuning iir = IIR_WORSE;
  // Lowering the neutral thresholds from PlainIir's 255 brings the neutral path into the
  // comparison.
  iir.ANR_FASTSWNR_NTRL_TH_1_Y = 200;
  iir.ANR_FASTSWNR_NTRL_TH_2_Y = 230;
  const NRCcrTuning ccr = CCR2_WORSE;
  const NRHfgTuning hfg = HFG2_WORSE;
  // The chroma planes are 161 by 91, so they do not divide evenly among 3 or 4 workers.
  Frame base(322, 182);
  nrtest::AddNoise(base.y, 120, 81);
  nrtest::AddNoise(base.u, 40, 82);
  nrtest::AddNoise(base.v, 40, 83);
  Frame one = base, three = base, four = base;
  Runner r1(&iir, &ccr, &hfg, 1), r3(&iir, &ccr, &hfg, 3), r4(&iir, &ccr, &hfg, 4);
  ASSERT_EQ(r1.Run(one), S_QVN_OK);
  ASSERT_EQ(r3.Run(three), S_QVN_OK);
  ASSERT_EQ(r4.Run(four), S_QVN_OK);
  // The output must differ from the input, so matching outputs cannot come from skipped work.
  EXPECT_FALSE(one == base);
  EXPECT_TRUE(one == four);
  EXPECT_TRUE(one == three);
}

}  // namespace
