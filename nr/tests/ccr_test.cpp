/*
 * Checks the CCR2Core chroma engine: the gain tables it builds from a tuning, the shared hue angle
 * table, and what it does to the U and V planes of synthetic frames. Most tests go through
 * EngineRun, which hands Init a working buffer the test owns, then calls CCRMain and Uninit in
 * that order. EngineRun also keeps the core alive, so uvGainLut, yGainLut, hueGainLut and hueOn
 * can still be read after the run. One test uses nrtest::Runner with only a CCR tuning instead.
 * Log checks use camtest::LogCapture to record the engine's messages.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "camera_test_support.h"
#include "ccr2_core.h"
#include "nr_common.h"
#include "nr_test_support.h"

namespace {

using nrtest::Frame;
using nrtest::Runner;

// Runs the engine directly and keeps it for inspection of its tables.
struct EngineRun {
  // Obtained from getInstance and handed back through destroyInstance in the destructor, so the
  // tables stay readable for the whole test.
  CCR2Core* core = CCR2Core::getInstance();
  // The engine lays its tables in this memory. EqualHueGainsSkipTheHueTable fills it with 0xEE and
  // then finds that byte in hueGainLut, so the table entries are read from this vector.
  std::vector<uint8_t> buffer = std::vector<uint8_t>(CCR2Core::kTableBytes);
  NRCcrTuning tuning;
  NRInitInfo init{};
  NRBuffer nb{};

  // init.ccrTuning and nb.address point at this object's own members. A copy of an EngineRun would
  // still point at the original's tuning and buffer.
  explicit EngineRun(const NRCcrTuning& t, int cores = 4) : tuning(t) {
    init.coreNumber = cores;
    init.ccrTuning = &tuning;
    nb.size = CCR2Core::kTableBytes;
    nb.address = buffer.data();
  }
  ~EngineRun() { CCR2Core::destroyInstance(core); }
  // If Init fails, for example on a short buffer, CCRMain and Uninit are skipped and Init's status
  // is returned. Otherwise the result is Uninit's status.
  QVN_ALGO_STATUS_ENUM Run(Frame& f) {
    NRImageInfo info = f.Info();
    QVN_ALGO_STATUS_ENUM s = core->Init(&init, &info, &nb);
    if (s != S_QVN_OK) return s;
    core->CCRMain(8);
    return core->Uninit();
  }
};

// Gain 128 from luma alone: OR mode, no saturation gain.
NRCcrTuning ConstantGain(int yGain) {
  // All saturation gain points and slopes are set to zero, so saturation adds nothing in OR mode.
  // The luma curve starts at yGain with slope 0 up to CPX1 255.
  NRCcrTuning t = CCR2_WORSE;
  t.CCR_OR_MODE = 1;
  t.CCR_UV_GAIN1 = 0;
  t.CCR_UV_GAIN2 = 0;
  t.CCR_UV_GAIN_SP1 = 0;
  t.CCR_UV_GAIN_SP2 = 0;
  t.CCR_Y_CPY0 = yGain;
  t.CCR_Y_SP0 = 0;
  t.CCR_Y_CPX1 = 255;
  return t;
}

TEST(CcrTables, BuiltInTuningTables) {
  EngineRun e(CCR2_WORSE);
  Frame f(16, 16);
  ASSERT_EQ(e.Run(f), S_QVN_OK);
  const uint8_t* uv = e.core->uvGainLut;
  // The saturation table holds 64 for m from 0 to 5, then loses 2 per step: 62 at 6, down to 0 at
  // 37 (64 - 2 * 32).
  for (int m = 0; m <= 5; ++m) EXPECT_EQ(uv[m], 64) << m;
  for (int m = 6; m <= 37; ++m) EXPECT_EQ(uv[m], 64 - 2 * (m - 5)) << m;
  for (int m = 38; m < 256; ++m) EXPECT_EQ(uv[m], 0) << m;
  const uint8_t* y = e.core->yGainLut;
  EXPECT_EQ(y[0], 0);
  EXPECT_EQ(y[32], 16);
  EXPECT_EQ(y[96], 64);
  // The luma gain climbs from 0 at 0 through 16 at 32 to 64. It holds 64 from 96 to 224 and falls
  // to 40 at 255.
  for (int i = 96; i <= 224; ++i) EXPECT_EQ(y[i], 64) << i;
  EXPECT_EQ(y[255], 40);
  const uint8_t* h = e.core->hueGainLut;
  // The table is only filled when hueOn is set; see EqualHueGainsSkipTheHueTable.
  ASSERT_TRUE(e.core->hueOn);
  for (int a = 0; a < 16; ++a) EXPECT_EQ(h[a], 64 - 4 * a) << a;
  for (int a = 16; a < 270; ++a) EXPECT_EQ(h[a], 0) << a;
  // The hue gain rises with integer division from 0 at 270 to 127 * 15 / 32 = 59 at 285. It is 64
  // from 286 on, and it meets the falling run that starts at 64 at angle 0.
  for (int a = 270; a < 286; ++a) EXPECT_EQ(h[a], 127 * (a - 270) / 32) << a;
  for (int a = 286; a < 360; ++a) EXPECT_EQ(h[a], 64) << a;
}

TEST(CcrTables, HueAngleTable) {
  const uint16_t* t = NRHueAngleTable();
  // The table is indexed by v * 256 + u and gives degrees counter-clockwise from +U around grey
  // (128, 128). For example, (0, 0) is atan2(-128, -128) = -135, plus 360, giving 225.
  auto at = [t](int v, int u) { return t[v * 256 + u]; };
  EXPECT_EQ(at(128, 128), 0);
  EXPECT_EQ(at(128, 0), 180);
  EXPECT_EQ(at(129, 128), 90);
  EXPECT_EQ(at(0, 128), 270);
  EXPECT_EQ(at(0, 0), 225);
  EXPECT_EQ(at(128, 255), 0);
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(at(255, i), 0);
    ASSERT_EQ(at(i, 255), 0);
  }
  for (int v = 0; v < 255; v += 7) {
    for (int u = 0; u < 255; u += 5) {
      if (u == 128 && v == 128) continue;
      double exact = std::atan2(v - 128.0, u - 128.0) * 180.0 / M_PI;
      if (exact < 0) exact += 360.0;
      double diff = std::fabs(exact - at(v, u));
      // The difference is taken around the circle, so 359 against 0 counts as 1.
      if (diff > 180.0) diff = 360.0 - diff;
      ASSERT_LE(diff, 1.0) << v << "," << u;
    }
  }
}

TEST(CcrEngine, EqualHueGainsSkipTheHueTable) {
  NRCcrTuning t = CCR2_WORSE;
  t.CCR_HUE_GAIN1 = 64;
  t.CCR_HUE_GAIN2 = 64;
  EngineRun e(t);
  Frame f(16, 16);
  // The fill shows whether Init writes the hue table at all.
  std::fill(e.buffer.begin(), e.buffer.end(), 0xEE);
  ASSERT_EQ(e.Run(f), S_QVN_OK);
  EXPECT_FALSE(e.core->hueOn);
  for (int a = 0; a < 360; ++a) ASSERT_EQ(e.core->hueGainLut[a], 0xEE);
}

TEST(CcrEngine, GreyStaysGreyAndExtremesSaturate) {
  const struct {
    uint8_t in;
    uint8_t out;
  } cases[] = {{128, 128}, {0, 0}, {255, 255}, {150, 172}, {100, 72}};
  EngineRun e(ConstantGain(128));
  Frame f(32, 8);
  for (size_t i = 0; i < f.u.size(); ++i) {
    f.u[i] = cases[i % 5].in;
    f.v[i] = 128;
  }
  ASSERT_EQ(e.Run(f), S_QVN_OK);
  for (size_t i = 0; i < f.u.size(); ++i) {
    ASSERT_EQ(f.u[i], cases[i % 5].out) << "in " << int(cases[i % 5].in);
    ASSERT_EQ(f.v[i], 128);
  }
}

TEST(CcrEngine, EveryBandIsProcessedWhateverTheHeight) {
  // Gain 0 makes every pixel grey, so a missed band shows.
  for (uint32_t h : {2u, 16u, 126u, 130u, 258u}) {
    for (int cores : {1, 4}) {
      EngineRun e(ConstantGain(0), cores);
      Frame f(20, h);
      nrtest::AddNoise(f.u, 50, h);
      nrtest::AddNoise(f.v, 50, h + 1);
      ASSERT_EQ(e.Run(f), S_QVN_OK);
      for (size_t i = 0; i < f.u.size(); ++i) {
        ASSERT_EQ(f.u[i], 128) << "height " << h << " i " << i;
        ASSERT_EQ(f.v[i], 128) << "height " << h << " i " << i;
      }
    }
  }
}

TEST(CcrEngine, NegativeGainKeepsSamplesInRange) {
  // Saturation gain 255 with a dark pixel gives a gain of -191.
  NRCcrTuning t = CCR2_WORSE;
  t.CCR_UV_GAIN1 = 255;
  t.CCR_UV_X1 = 255;
  // Equal hue gains switch the hue table off, so only luma and saturation set the gain.
  t.CCR_HUE_GAIN1 = 64;
  t.CCR_HUE_GAIN2 = 64;
  EngineRun e(t);
  // U sits 72 above grey and V sits 98 below it. A negative gain throws them past the ends of the
  // range, where they clamp to 0 and 255.
  Frame f(16, 4, 0);
  std::fill(f.u.begin(), f.u.end(), 200);
  std::fill(f.v.begin(), f.v.end(), 30);
  ASSERT_EQ(e.Run(f), S_QVN_OK);
  for (size_t i = 0; i < f.u.size(); ++i) {
    EXPECT_EQ(f.u[i], 0);
    EXPECT_EQ(f.v[i], 255);
  }
}

TEST(CcrEngine, BuiltInTuningPullsWeakColourToGreyAndKeepsStrongColour) {
  const NRCcrTuning t = CCR2_WORSE;
  Runner run(nullptr, &t, nullptr);
  Frame f(32, 16, 20);  // dark: luma gain 10
  for (uint32_t c = 0; c < f.W2(); ++c) {
    for (uint32_t r = 0; r < f.H2(); ++r) {
      // Columns 0 and 12 are read back as one sample from inside each band.
      f.U(r, c) = c < 8 ? 131 : 60;  // weak blue-ish vs strong colour
      f.V(r, c) = c < 8 ? 126 : 200;
    }
  }
  ASSERT_EQ(run.Run(f), S_QVN_OK);
  for (uint32_t r = 0; r < f.H2(); ++r) {
    EXPECT_EQ(f.U(r, 0), 128);
    EXPECT_EQ(f.V(r, 0), 128);
    EXPECT_EQ(f.U(r, 12), 60);
    EXPECT_EQ(f.V(r, 12), 200);
  }
}

TEST(CcrEngine, ShortBufferAndLogs) {
  camtest::LogCapture log;
  EngineRun e(CCR2_WORSE);
  e.nb.size = CCR2Core::kTableBytes - 1;
  Frame f(16, 16);
  EXPECT_EQ(e.Run(f), E_QVN_WORKBUF_OR_FORMAT);
  // The log shows kTableBytes is 872.
  EXPECT_TRUE(log.Contains("[CCR2Core] excess working buffer size (used: 872, allocate: 871)", 'E', "CCR2Core"));
  // A failed Init leaves no pool behind, and the same engine then succeeds once the size is
  // restored.
  EXPECT_EQ(e.core->pool, nullptr);
  e.nb.size = CCR2Core::kTableBytes;
  EXPECT_EQ(e.Run(f), S_QVN_OK);
  EXPECT_TRUE(log.Contains("[CCR2Core] CCR Multicore support is : 1, Version(1,0,1)", 'D', "CCR2Core"));
  EXPECT_TRUE(log.Contains("[CCR2Core] Process core number = 4, partition = 64", 'D', "CCR2Core"));
  EXPECT_TRUE(log.Contains("Set thread name as MultiCCR_Thread", 'D', "utilTPQ"));
  EXPECT_TRUE(log.Contains("[CCR2Core] CCR + ", 'D', "CCR2Core"));
  EXPECT_TRUE(log.Contains("[CCR2Core] CCR - ", 'D', "CCR2Core"));
}

}  // namespace
