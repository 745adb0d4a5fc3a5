/*
 * Drives the gamma object only through its public calls and checks the curves and exif words it
 * hands back. The fixture takes the main device's object, which the factory shares across calls,
 * and resets it in SetUp so each test starts clean. Run then pushes a frame record, calls GmaMain
 * and copies the curve, and Exif reads the exif record of that same run. Smoothed output, held
 * targets and feature settings persist between Run calls within a test, so the order of the calls
 * is part of what each test checks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "camera_test_support.h"
#include "gamma.h"
#include "gamma_test_env.h"
#include "gma_core.h"

namespace {

constexpr uint32_t kOk = S_QVN_OK;
constexpr uint32_t kBadParam = E_QVN_INVALID_PARAM;

using gmatest::AdaptiveEnv;
using gmatest::FillConst;
using gmatest::FillCurve;
using gmatest::Frame;
using gmatest::Node;

class GammaTest : public ::testing::Test {
 protected:
  // createInstance hands back one shared object per device, so GmaReset is what clears state left
  // by an earlier test; a failing ASSERT here stops the test before its body runs.
  void SetUp() override {
    gma_ = QVNGma::createInstance(GMA_SENSOR_DEV_MAIN);
    ASSERT_NE(gma_, nullptr);
    ASSERT_EQ(gma_->GmaReset(), kOk);
  }

  // The order is required: set the frame record, process it, then read the result. EXPECT rather
  // than ASSERT lets a failed step still return a curve so the test goes on and reports the
  // mismatch.
  std::vector<int32_t> Run(QVN_GMA_PROC_INFO_STRUCT* p) {
    EXPECT_EQ(gma_->GmaFeatureCtrl(QVNGMA_FEATURE_SET_PROC_INFO, p, nullptr), kOk);
    EXPECT_EQ(gma_->GmaMain(), kOk);
    QVN_GMA_RESULT_INFO_STRUCT r;
    EXPECT_EQ(gma_->GmaFeatureCtrl(QVNGMA_FEATURE_GET_RESULT, nullptr, &r), kOk);
    return std::vector<int32_t>(r.i4Curve, r.i4Curve + GMA_CURVE_SIZE);
  }

  // Reflects the most recent GmaMain; the tests read single words of u4Value by index.
  QVN_GMA_EXIF_INFO_STRUCT Exif() {
    QVN_GMA_EXIF_INFO_STRUCT e;
    EXPECT_EQ(gma_->GmaFeatureCtrl(QVNGMA_FEATURE_GET_EXIF, nullptr, &e), kOk);
    return e;
  }

  QVNGma* gma_ = nullptr;
};

// Each of the four device ids maps to its own object, a repeated call returns the same pointer,
// and the values 0, 3, 5, 16 and -1 give null.
TEST(GammaFactory, OneObjectPerDeviceAndNoneForOtherValues) {
  QVNGma* devs[4];
  const eGMASensorDev_T ids[4] = {GMA_SENSOR_DEV_MAIN, GMA_SENSOR_DEV_SUB, GMA_SENSOR_DEV_MAIN_2,
                                  GMA_SENSOR_DEV_SUB_2};
  for (int i = 0; i < 4; ++i) {
    devs[i] = QVNGma::createInstance(ids[i]);
    ASSERT_NE(devs[i], nullptr);
    EXPECT_EQ(QVNGma::createInstance(ids[i]), devs[i]);
    for (int j = 0; j < i; ++j) EXPECT_NE(devs[i], devs[j]);
  }
  for (int bad : {0, 3, 5, 16, -1}) EXPECT_EQ(QVNGma::createInstance(static_cast<eGMASensorDev_T>(bad)), nullptr);

  // destroyInstance leaves the static object usable.
  devs[2]->destroyInstance(devs[2]);
  EXPECT_EQ(QVNGma::createInstance(GMA_SENSOR_DEV_MAIN_2), devs[2]);
  EXPECT_EQ(devs[2]->GmaReset(), kOk);
}

// Eight threads ask for the SUB_2 object at once and must all get the same pointer. If an earlier
// test in the process already made it, this reduces to concurrent lookups.
TEST(GammaFactory, ConcurrentFirstUseBuildsOneObject) {
  std::vector<QVNGma*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = QVNGma::createInstance(GMA_SENSOR_DEV_SUB_2); });
  for (std::thread& t : threads) t.join();
  ASSERT_NE(seen[0], nullptr);
  for (QVNGma* g : seen) EXPECT_EQ(g, seen[0]);
}

TEST(GammaInterface, DefaultBodiesReportNotImplemented) {
  // Overrides only destroyInstance, so every other call reaches the base class body, which returns
  // NOT_IMPLEMENTED and logs at level 'D' under the tag QVNGma.
  struct Bare : QVNGma {
    void destroyInstance(QVNGma*) override {}
  } bare;
  camtest::LogCapture log;
  EXPECT_EQ(bare.GmaInit(nullptr, nullptr), E_QVN_NOT_IMPLEMENTED);
  EXPECT_EQ(bare.GmaMain(), E_QVN_NOT_IMPLEMENTED);
  EXPECT_EQ(bare.GmaExit(), E_QVN_NOT_IMPLEMENTED);
  EXPECT_EQ(bare.GmaReset(), E_QVN_NOT_IMPLEMENTED);
  EXPECT_EQ(bare.GmaFeatureCtrl(1, nullptr, nullptr), E_QVN_NOT_IMPLEMENTED);
  EXPECT_TRUE(log.Contains("QVNGma GmaInit", 'D', "QVNGma"));
  EXPECT_TRUE(log.Contains("QVNGma GmaFeatureCtrl", 'D', "QVNGma"));
}

TEST_F(GammaTest, InitRejectsNullAndUnsupportedMode) {
  camtest::LogCapture log;
  EXPECT_EQ(gma_->GmaInit(nullptr, nullptr), kBadParam);
  EXPECT_TRUE(log.Contains("[GmaInit] NULL Init data!", 'D', "gma_core"));

  // The mode check runs after the null check; mode 2 is refused with its value in the log, and
  // FIXED is accepted with the same tuning.
  QVN_GMA_ENV_INFO_STRUCT env = AdaptiveEnv();
  env.eGMAMode = static_cast<GMA_MODE_T>(2);
  EXPECT_EQ(gma_->GmaInit(&env, nullptr), kBadParam);
  EXPECT_TRUE(log.Contains("[GmaInit][Error] Do not support GMAMode:2", 'D', "gma_core"));

  env.eGMAMode = GMA_MODE_FIXED;
  EXPECT_EQ(gma_->GmaInit(&env, nullptr), kOk);
}

TEST_F(GammaTest, FixedModeReturnsNormalTableUnmasked) {
  QVN_GMA_ENV_INFO_STRUCT env = AdaptiveEnv();
  env.eGMAMode = GMA_MODE_FIXED;
  // 0x1400 has bits above the low ten and entry 192 is the carried last entry; fixed mode passes
  // both back unchanged, which shows it applies no mask.
  env.NVRAMTbl0[5] = 0x1400;
  env.NVRAMTbl0[192] = 77;
  ASSERT_EQ(gma_->GmaInit(&env, nullptr), kOk);
  QVN_GMA_PROC_INFO_STRUCT p = Frame();
  std::vector<int32_t> out = Run(&p);
  EXPECT_EQ(out, std::vector<int32_t>(env.NVRAMTbl0, env.NVRAMTbl0 + GMA_CURVE_SIZE));
  EXPECT_EQ(Exif().u4Value[0], GMA_MODE_FIXED);
}

TEST_F(GammaTest, ModeFeatureAcceptsUnsupportedModeAndRunsFixedPath) {
  QVN_GMA_ENV_INFO_STRUCT env = AdaptiveEnv();
  ASSERT_EQ(gma_->GmaInit(&env, nullptr), kOk);
  int32_t mode = 2;
  // The mode feature accepts 2 even though GmaInit refuses it. Any non-adaptive mode then takes
  // the fixed path, and exif word 0 reports the value as set.
  EXPECT_EQ(gma_->GmaFeatureCtrl(QVNGMA_FEATURE_CONFIG_MODE, &mode, nullptr), kOk);
  QVN_GMA_PROC_INFO_STRUCT p = Frame();
  p.rAEInfo.u4Histogram[0] = 1000;  // a dark frame would lift the adaptive curve
  std::vector<int32_t> out = Run(&p);
  EXPECT_EQ(out, std::vector<int32_t>(env.NVRAMTbl0, env.NVRAMTbl0 + GMA_CURVE_SIZE));
  EXPECT_EQ(Exif().u4Value[0], 2);
}

// The last entry is carried and has no input node, so it is left out of the ordering check; the
// ASSERT returns from this helper only.
void ExpectMonotonic(const std::vector<int32_t>& c) {
  for (int i = 1; i < GMA_CURVE_SIZE - 1; ++i) ASSERT_LE(c[i - 1], c[i]) << "entry " << i;
}

TEST_F(GammaTest, DarkSceneLiftsShadowsBrightSceneKeepsNormalCurve) {
  QVN_GMA_ENV_INFO_STRUCT env = AdaptiveEnv();
  ASSERT_EQ(gma_->GmaInit(&env, nullptr), kOk);

  QVN_GMA_PROC_INFO_STRUCT bright = Frame();
  // Bins 90 and 120 lie above the dark range (threshold 8 at EV ratio 1024), so the dark share is
  // 0, the contrast weight ContrastTbl[0] is 0 and the normal curve comes back exactly.
  bright.rAEInfo.u4Histogram[90] = 5000;
  bright.rAEInfo.u4Histogram[120] = 5000;
  std::vector<int32_t> b = Run(&bright);
  EXPECT_EQ(Exif().u4Value[11], 0);  // dark share
  EXPECT_EQ(b, std::vector<int32_t>(env.NVRAMTbl0, env.NVRAMTbl0 + GMA_CURVE_SIZE));
  ExpectMonotonic(b);

  QVN_GMA_PROC_INFO_STRUCT dark = Frame();
  dark.rAEInfo.u4Histogram[1] = 6000;  // 60 % below the dark range
  dark.rAEInfo.u4Histogram[40] = 4000;
  std::vector<int32_t> d = Run(&dark);
  QVN_GMA_EXIF_INFO_STRUCT e = Exif();
  EXPECT_EQ(e.u4Value[11], 60);
  // The contrast table has one entry per 10 % of dark share: 60 % lands on entry 6, which
  // AdaptiveEnv sets to 60. LVTbl is 100 everywhere, so this weight is applied in full.
  EXPECT_EQ(e.u4Value[14], 60);  // contrast weight
  ExpectMonotonic(d);
  // The contrast curve (x^0.3) lies above the normal curve (x^0.6) at every node below 4095, so
  // the shadows rise; entry 0 is 0 in both and is skipped.
  for (int i = 1; i < 96; ++i) EXPECT_GT(d[i], b[i]) << "entry " << i;
  for (int i = 0; i < GMA_CURVE_SIZE - 1; ++i)
    EXPECT_EQ(d[i], (env.NVRAMTbl1[i] * 60 + env.NVRAMTbl0[i] * 40 + 50) / 100) << "entry " << i;
}

TEST_F(GammaTest, NightBlendFollowsDarkMeanAndBrightness) {
  QVN_GMA_ENV_INFO_STRUCT env = AdaptiveEnv();
  // Contrast weight is forced to 0, so only the night blend can move the output away from the
  // normal curve.
  for (int i = 0; i < GMA_CONTRAST_TBL_SIZE; ++i) env.ContrastTbl[i] = 0;
  for (int i = 0; i < GMA_CONTRAST_TBL_SIZE; ++i) env.NightContrastTbl[i] = 100 - 10 * i;
  for (int i = 0; i < GMA_LV_TBL_SIZE; ++i) env.NightLVTbl[i] = i < 5 ? 100 : 0;
  ASSERT_EQ(gma_->GmaInit(&env, nullptr), kOk);

  // Darkest half: 300 pixels at bin 1, 300 at bin 2 -> mean (level 30) of bin 1.
  QVN_GMA_PROC_INFO_STRUCT p = Frame(20);
  p.rAEInfo.u4Histogram[1] = 300;
  p.rAEInfo.u4Histogram[2] = 300;
  p.rAEInfo.u4Histogram[5] = 400;
  // 2048 doubles the dark mean. Night contrast entries are spaced 20 levels apart: 60 falls
  // exactly on entry 3, whose weight is 100 - 30 = 70. At LV 2.0 the night LV weight is
  // NightLVTbl[2] = 100, so the night curve takes 70 % and the normal curve 30 %.
  p.rAEInfo.i4EVRatio = 2048;
  std::vector<int32_t> out = Run(&p);
  QVN_GMA_EXIF_INFO_STRUCT e = Exif();
  EXPECT_EQ(e.u4Value[15], 60);  // (30 * 2048 + 512) >> 10
  EXPECT_EQ(e.u4Value[16], 3);   // 60 / 20
  EXPECT_EQ(e.u4Value[17], 4);
  EXPECT_EQ(e.u4Value[18], 70);
  EXPECT_EQ(e.u4Value[23], 100);
  for (int i = 0; i < GMA_CURVE_SIZE - 1; ++i)
    EXPECT_EQ(out[i], (env.NVRAMTbl0[i] * 30 + env.NVRAMTbl2[i] * 70 + 50) / 100) << "entry " << i;

  // Bright scene: the night weight drops to 0 and the normal curve returns.
  p = Frame(120);
  p.rAEInfo.u4Histogram[1] = 300;
  p.rAEInfo.u4Histogram[2] = 300;
  p.rAEInfo.u4Histogram[5] = 400;
  out = Run(&p);
  EXPECT_EQ(Exif().u4Value[23], 0);
  EXPECT_EQ(out, std::vector<int32_t>(env.NVRAMTbl0, env.NVRAMTbl0 + GMA_CURVE_SIZE));
}

TEST_F(GammaTest, TableWeightsInterpolateAndClampAtTheEnds) {
  struct Case {
    int32_t lv_x10;
    int32_t lo, hi, weight;
  };
  QVN_GMA_ENV_INFO_STRUCT env = AdaptiveEnv();
  // A 45 % dark share falls halfway between entries 4 and 5, so its weight is (20 + 40) / 2 = 30.
  env.ContrastTbl[4] = 20;
  env.ContrastTbl[5] = 40;
  // LV entries sit one LV (10 in lv_x10) apart, so entry i has weight 5 i. For 35, entries 3 and 4
  // are used; the last entry, 19, has weight 95.
  for (int i = 0; i < GMA_LV_TBL_SIZE; ++i) env.LVTbl[i] = 5 * i;
  ASSERT_EQ(gma_->GmaInit(&env, nullptr), kOk);
  const Case cases[] = {
      {250, 19, 19, 95},  // beyond the table: last entry alone
      {195, 19, 19, 95}, {35, 3, 4, 18},  // 15 + 5 * 5 / 10 = 17.5 -> 18
      {0, 0, 1, 0},       {-50, 0, 1, 0},  // below LV 0: first entry
  };
  for (const Case& c : cases) {
    // 450 of 1000 pixels in the dark range: dark share 45 %.
    QVN_GMA_PROC_INFO_STRUCT p = Frame(c.lv_x10);
    p.rAEInfo.u4Histogram[0] = 450;
    p.rAEInfo.u4Histogram[100] = 550;
    Run(&p);
    QVN_GMA_EXIF_INFO_STRUCT e = Exif();
    EXPECT_EQ(e.u4Value[11], 45);
    EXPECT_EQ(e.u4Value[12], 4);
    EXPECT_EQ(e.u4Value[13], 5);
    EXPECT_EQ(e.u4Value[14], 30);
    EXPECT_EQ(e.u4Value[19], c.lv_x10);
    EXPECT_EQ(e.u4Value[20], c.lo) << c.lv_x10;
    EXPECT_EQ(e.u4Value[21], c.hi) << c.lv_x10;
    EXPECT_EQ(e.u4Value[22], c.weight) << c.lv_x10;
  }
}

// Face count 2 makes the face curve NVRAMTbl3 the target, while the output starts from the normal
// curve. At speed 5 each frame covers half the remaining gap: entry 0 goes 100, 150, 175 toward
// 200. Entry 2 (0 toward 1) stays at 0 for both frames, which marks a rounding edge.
TEST_F(GammaTest, SmoothingApproachesTargetAtTunedSpeed) {
  QVN_GMA_ENV_INFO_STRUCT env = AdaptiveEnv();
  // Per entry: start (normal curve) and target (face curve).
  const int32_t start[] = {100, 200, 0, 5, 0, 1023};
  const int32_t target[] = {200, 100, 1, 0, 2, 0};
  const int32_t step1[] = {150, 150, 0, 3, 1, 512};
  const int32_t step2[] = {175, 125, 0, 2, 2, 256};
  for (int i = 0; i < 6; ++i) {
    env.NVRAMTbl0[i] = start[i];
    env.NVRAMTbl3[i] = target[i];
  }
  env.GmaSmooth.Enable = 1;
  env.GmaSmooth.i4Speed = 5;
  ASSERT_EQ(gma_->GmaInit(&env, nullptr), kOk);
  QVN_GMA_PROC_INFO_STRUCT p = Frame();
  p.rAEInfo.FaceNum = 2;
  std::vector<int32_t> s1 = Run(&p);
  std::vector<int32_t> s2 = Run(&p);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(s1[i], step1[i]) << "entry " << i;
    EXPECT_EQ(s2[i], step2[i]) << "entry " << i;
  }
  // Exif word 1 is set while the face curve is the target.
  EXPECT_EQ(Exif().u4Value[1], 1);

  // Speed 10 jumps to the target; speeds above 10 act as 10.
  int32_t on = 1;
  ASSERT_EQ(gma_->GmaFeatureCtrl(QVNGMA_FEATURE_CONFIG_SMOOTH, &on, nullptr), kOk);
  env.GmaSmooth.i4Speed = 25;
  ASSERT_EQ(gma_->GmaFeatureCtrl(QVNGMA_FEATURE_SET_ENV_INFO, &env, nullptr), kOk);
  std::vector<int32_t> s3 = Run(&p);
  EXPECT_EQ(s3, std::vector<int32_t>(env.NVRAMTbl3, env.NVRAMTbl3 + GMA_CURVE_SIZE));
}

TEST_F(GammaTest, SpeedZeroNeverMovesAndResetRestartsFromDefault) {
  QVN_GMA_ENV_INFO_STRUCT env = AdaptiveEnv();
  env.GmaSmooth.Enable = 1;
  env.GmaSmooth.i4Speed = 0;
  // Only the low ten bits are kept when the tuning is loaded, so 0x1000 | 80 becomes 80.
  env.NVRAMTbl0[10] = 0x1000 | 80;  // masked to 80 when loaded
  ASSERT_EQ(gma_->GmaInit(&env, nullptr), kOk);
  QVN_GMA_PROC_INFO_STRUCT p = Frame();
  p.rAEInfo.FaceNum = 1;
  // At speed 0 the output never moves from where it started, the masked normal curve, even though
  // the face curve is the target.
  std::vector<int32_t> a = Run(&p);
  EXPECT_EQ(a[10], 80);
  for (int i = 0; i < GMA_CURVE_SIZE; ++i) EXPECT_EQ(a[i], env.NVRAMTbl0[i] & 0x3FF);

  // A second tuning keeps the smoothed output where it is.
  env.NVRAMTbl0[10] = 300;
  ASSERT_EQ(gma_->GmaFeatureCtrl(QVNGMA_FEATURE_SET_ENV_INFO, &env, nullptr), kOk);
  EXPECT_EQ(Run(&p)[10], 80);

  // Reset puts the default curve back; without new tuning it stays there.
  ASSERT_EQ(gma_->GmaReset(), kOk);
  std::vector<int32_t> r = Run(&p);
  // The default curve puts 8 i on entries 0 to 96, 896 on entry 128, 1022 on entry 191 and 0 on
  // the last entry.
  for (int i = 0; i < 97; ++i) EXPECT_EQ(r[i], 8 * i);
  EXPECT_EQ(r[128], 896);
  EXPECT_EQ(r[191], 1022);
  EXPECT_EQ(r[192], 0);
  // After the reset, GmaInit with the same tuning brings entry 10 to 300, whereas SET_ENV_INFO
  // earlier left it at 80.
  ASSERT_EQ(gma_->GmaInit(&env, nullptr), kOk);
  EXPECT_EQ(Run(&p)[10], 300);
}

TEST_F(GammaTest, WaitForStableExposureHoldsOutput) {
  QVN_GMA_ENV_INFO_STRUCT env = AdaptiveEnv();
  // While exposure is reported unstable, the output stays on the normal curve it started from, but
  // the face target is still computed, so exif word 1 reads 1.
  env.GmaSmooth.i4WaitAEStable = 1;
  ASSERT_EQ(gma_->GmaInit(&env, nullptr), kOk);
  QVN_GMA_PROC_INFO_STRUCT p = Frame();
  p.rAEInfo.bAEStable = 0;
  p.rAEInfo.FaceNum = 3;
  for (int f = 0; f < 3; ++f) {
    std::vector<int32_t> out = Run(&p);
    EXPECT_EQ(out, std::vector<int32_t>(env.NVRAMTbl0, env.NVRAMTbl0 + GMA_CURVE_SIZE)) << "frame " << f;
    EXPECT_EQ(Exif().u4Value[1], 1);
  }
  // Exposure settles: the face target computed while unstable is applied;
  // nothing forces a recompute, so the face flag drops.
  p.rAEInfo.bAEStable = 1;
  p.rAEInfo.bGmaUpdate = 0;
  std::vector<int32_t> out = Run(&p);
  // Smoothing is off in AdaptiveEnv, so the held target is applied in full on the first stable
  // frame.
  EXPECT_EQ(out, std::vector<int32_t>(env.NVRAMTbl3, env.NVRAMTbl3 + GMA_CURVE_SIZE));
  EXPECT_EQ(Exif().u4Value[1], 0);
}

TEST_F(GammaTest, TargetHeldWhileExposureStableAndNoUpdate) {
  QVN_GMA_ENV_INFO_STRUCT env = AdaptiveEnv();
  ASSERT_EQ(gma_->GmaInit(&env, nullptr), kOk);
  QVN_GMA_PROC_INFO_STRUCT p = Frame();
  p.rAEInfo.bGmaUpdate = 0;  // the new tuning still forces this frame
  // All 1000 pixels are in bin 0, so the dark share is 100 %, which selects contrast entry 10
  // (weight 100), and the output is the contrast curve exactly.
  p.rAEInfo.u4Histogram[0] = 1000;
  std::vector<int32_t> dark = Run(&p);
  EXPECT_EQ(Exif().u4Value[11], 100);
  EXPECT_EQ(dark, std::vector<int32_t>(env.NVRAMTbl1, env.NVRAMTbl1 + GMA_CURVE_SIZE));

  // A bright frame with stable exposure and no update keeps the old target.
  QVN_GMA_PROC_INFO_STRUCT q = Frame();
  q.rAEInfo.bGmaUpdate = 0;
  q.rAEInfo.u4Histogram[120] = 1000;
  // With exposure stable and no update flag, neither the target nor the dark share is recomputed,
  // so the bright histogram has no effect until bGmaUpdate is set.
  EXPECT_EQ(Run(&q), dark);
  EXPECT_EQ(Exif().u4Value[11], 100);
  q.rAEInfo.bGmaUpdate = 1;
  EXPECT_EQ(Run(&q), std::vector<int32_t>(env.NVRAMTbl0, env.NVRAMTbl0 + GMA_CURVE_SIZE));
}

TEST_F(GammaTest, HistogramEdgeCases) {
  struct Case {
    const char* name;
    int32_t flare_enable;
    int16_t flare_offset;
    int32_t thr;
    int32_t ev_ratio;
    std::vector<std::pair<int, uint32_t>> bins;
    int32_t contrast;
  };
  // The contrast column holds the expected dark share (exif word 11). An empty histogram reads as
  // 100 %. The threshold is scaled by the EV ratio over 1024, so 512 halves 16 to 8, leaving bin 7
  // dark and bin 8 bright (10 %). A negative flare offset shifts nothing.
  const Case cases[] = {
      {"empty histogram", 0, 0, 8, 1024, {}, 100},
      {"no flare: bin 2 alone is dark", 0, 32, 9, 1024, {{2, 100}, {10, 900}}, 10},
      {"flare 32 shifts bin 10 into the dark range", 1, 32, 9, 1024, {{2, 100}, {10, 900}}, 100},
      {"flare 32 merges bins 0..2 into bin 0", 1, 32, 1, 1024, {{2, 100}, {10, 900}}, 10},
      {"negative flare offset shifts nothing", 1, -64, 9, 1024, {{2, 100}, {10, 900}}, 10},
      {"huge flare offset merges everything", 1, 32767, 1, 1024, {{2, 100}, {127, 900}}, 100},
      {"dark range wider than the histogram", 0, 0, 64, 4095, {{127, 1000}}, 100},
      {"EV ratio halves the dark range", 0, 0, 16, 512, {{7, 100}, {8, 900}}, 10},
  };
  // One tuning is reused for every case; each GmaInit reloads it with that case's flare switch and
  // threshold.
  QVN_GMA_ENV_INFO_STRUCT env = AdaptiveEnv();
  for (const Case& c : cases) {
    env.rGMAFlare.Enable = c.flare_enable;
    env.i4LowContrastThr = c.thr;
    ASSERT_EQ(gma_->GmaInit(&env, nullptr), kOk);
    QVN_GMA_PROC_INFO_STRUCT p = Frame();
    p.rAEInfo.i2FlareOffset = c.flare_offset;
    p.rAEInfo.i4EVRatio = c.ev_ratio;
    for (const auto& b : c.bins) p.rAEInfo.u4Histogram[b.first] = b.second;
    Run(&p);
    QVN_GMA_EXIF_INFO_STRUCT e = Exif();
    EXPECT_EQ(e.u4Value[11], c.contrast) << c.name;
    EXPECT_EQ(e.u4Value[31], c.flare_enable) << c.name;
    EXPECT_EQ(e.u4Value[32], c.flare_offset) << c.name;
    EXPECT_EQ(e.u4Value[7], c.ev_ratio) << c.name;
  }
}

// Reshaping scales entry i by c (K + 1) / (c K + x), with x its input node and c the centre. At
// node 2048 with high strength 0 this is 1024 / 2048, which halves 400 to 200; at node 1024 it is
// exactly 1.
TEST_F(GammaTest, ContrastCurveReshaping) {
  QVN_GMA_ENV_INFO_STRUCT env = AdaptiveEnv();
  FillConst(env.NVRAMTbl1, 400);
  env.rGMACurve.Enable = 1;
  env.rGMACurve.CenterPt = 1024;
  env.rGMACurve.LowCurve = 50;
  env.rGMACurve.HighCurve = 0;
  ASSERT_EQ(gma_->GmaInit(&env, nullptr), kOk);
  QVN_GMA_PROC_INFO_STRUCT p = Frame();
  p.rAEInfo.u4Histogram[0] = 1000;  // full contrast weight: output = reshaped curve
  std::vector<int32_t> out = Run(&p);
  EXPECT_EQ(out[0], 400);    // entry 0 untouched
  EXPECT_EQ(out[96], 400);   // at the centre the gain is 1
  EXPECT_EQ(out[48], 686);   // x 384: y = 1024 * (1 - 0.5 * 0.625 / 0.875) = 658.29
  EXPECT_EQ(out[128], 200);  // x 2048, no high strength: y = 1024
  EXPECT_EQ(out[192], 400);  // the carried entry has no input node

  // A centre of 0 leaves the contrast curve as tuned.
  env.rGMACurve.CenterPt = 0;
  // With a centre of 0 the reshaping is skipped, and with full contrast weight every entry stays
  // at 400.
  ASSERT_EQ(gma_->GmaInit(&env, nullptr), kOk);
  out = Run(&p);
  EXPECT_EQ(out, std::vector<int32_t>(GMA_CURVE_SIZE, 400));
}

// The reshaping multiplies the entry at node x by c (K + 1) / (c K + x) and
// does not clamp: a tone curve above the line to 1023 at the centre leaves
// 0..1023 below it; a curve on or under that line stays inside.
TEST_F(GammaTest, ContrastCurveReshapingIsNotClamped) {
  struct Case {
    const char* name;
    double power;  // source 1023 (x / 4095)^power; 0: the line to 1023 at the centre
    int32_t centre, low, high;
    int32_t peak, falls, above;
  };
  const Case cases[] = {
      {"x^0.3, centre 3886, low 70, high 10", 0.3, 3886, 70, 10, 1193, 87, 141},
      {"x^0.6, centre 3886, low 70, high 10", 0.6, 3886, 70, 10, 991, 6, 0},
      // Flat above the centre, where the factor falls below 1.
      {"the line, centre 2048, low 0", 0.0, 2048, 0, 10, 1023, 63, 0},
      {"the line, centre 2048, low 70", 0.0, 2048, 70, 0, 1023, 63, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QVN_GMA_ENV_INFO_STRUCT env = AdaptiveEnv();
    if (c.power > 0) {
      FillCurve(env.NVRAMTbl1, c.power);
    } else {
      for (int i = 0; i < GMA_CURVE_SIZE - 1; ++i)
        env.NVRAMTbl1[i] = std::min(1023, 1023 * Node(i) / c.centre);
    }
    // With every contrast weight at 100, whatever the dark share, the output is the reshaped
    // contrast curve itself.
    for (int32_t& w : env.ContrastTbl) w = 100;  // the output is the reshaped curve
    env.rGMACurve = {1, c.centre, 0, c.low, c.high, 0, 0, 0};
    ASSERT_EQ(gma_->GmaInit(&env, nullptr), kOk);
    QVN_GMA_PROC_INFO_STRUCT p = Frame();
    std::vector<int32_t> out = Run(&p);
    int32_t peak = 0, falls = 0, above = 0;
    for (int i = 1; i < GMA_CURVE_SIZE - 1; ++i) {
      const double k = (Node(i) < c.centre ? c.low : c.high) / 100.0;
      // Expected factor for this entry, using the low strength below the centre and the high one
      // at or above it; the output must match the source times this factor to within 1.
      const double factor = c.centre * (k + 1) / (c.centre * k + Node(i));
      EXPECT_NEAR(out[i], env.NVRAMTbl1[i] * factor, 1.0) << "entry " << i;
      // At or above the centre, x >= c makes c K + x >= c (K + 1) for any K >= 0, so the factor is
      // at most 1 and no entry may rise.
      if (Node(i) >= c.centre) {
        EXPECT_LE(out[i], env.NVRAMTbl1[i]) << "entry " << i;
      }
      peak = std::max(peak, out[i]);
      falls += out[i] < out[i - 1] ? 1 : 0;
      // With the x^0.3 source, 141 entries exceed 1023 and the peak reaches 1193, which shows the
      // result is not clamped.
      above += out[i] > 1023 ? 1 : 0;
    }
    EXPECT_EQ(peak, c.peak);
    EXPECT_EQ(falls, c.falls);
    EXPECT_EQ(above, c.above);
  }
}

// The interpolation member rounds half away from the lower end; spans and
// rises of any ints are formed wide.
TEST(GammaInterpolate, RoundsAndTakesAnyInts) {
  struct Case {
    int32_t x, x0, x1, y0, y1, want;
  };
  const Case cases[] = {
      {5, 0, 10, 0, 100, 50},
      {3, 0, 4, 0, 3, 2},      // 2.25
      {1, 0, 4, 0, 2, 0},      // 0.5 below 1: rounds toward 0
      {-5, 0, 10, 7, 9, 7},    // clamped to x0
      {20, 10, 0, 0, 100, 0},  // a falling span: 20 is clamped to x0
      {4, 4, 4, 11, 99, 11},   // no span
      {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MAX},
      {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MAX},
      {0, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, 0},
      {0, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, -1},
  };
  for (const Case& c : cases) {
    // GMA_INTERPOLATE is static and is called without a GmaCore object.
    EXPECT_EQ(GmaCore::GMA_INTERPOLATE(c.x, c.x0, c.x1, c.y0, c.y1), c.want)
        << c.x << " in " << c.x0 << ".." << c.x1 << " over " << c.y0 << ".." << c.y1;
  }
}

TEST_F(GammaTest, FeatureControlErrorsAndConversions) {
  int32_t v = 1;
  // Every id from SET_ENV_INFO to GET_ENCODEDATA inclusive must refuse null input and output
  // pointers before doing any work.
  for (unsigned id = QVNGMA_FEATURE_SET_ENV_INFO; id <= QVNGMA_FEATURE_GET_ENCODEDATA; ++id) {
    EXPECT_EQ(gma_->GmaFeatureCtrl(id, nullptr, nullptr), kBadParam) << id;
  }
  // Decoding also needs an output array; a null one is refused.
  EXPECT_EQ(gma_->GmaFeatureCtrl(QVNGMA_FEATURE_GET_DECODEDATA, &v, nullptr), kBadParam);
  EXPECT_EQ(gma_->GmaFeatureCtrl(11, &v, &v), E_QVN_UNSUPPORTED_FEATURE);
  EXPECT_EQ(gma_->GmaFeatureCtrl(0, &v, &v), E_QVN_UNSUPPORTED_FEATURE);

  int32_t in[GMA_CURVE_SIZE];
  int32_t out[GMA_CURVE_SIZE];
  for (int i = 0; i < GMA_CURVE_SIZE; ++i) in[i] = 0x1400 + i;
  // Decoding keeps the low ten bits: 0x1400 + 5 becomes 5, because 0x1400 has none of those bits
  // set. Encoding the same input returns it unchanged.
  EXPECT_EQ(gma_->GmaFeatureCtrl(QVNGMA_FEATURE_GET_DECODEDATA, in, out), kOk);
  for (int i = 0; i < GMA_CURVE_SIZE; ++i) EXPECT_EQ(out[i], i);
  EXPECT_EQ(gma_->GmaFeatureCtrl(QVNGMA_FEATURE_GET_ENCODEDATA, in, out), kOk);
  for (int i = 0; i < GMA_CURVE_SIZE; ++i) EXPECT_EQ(out[i], 0x1400 + i);
}

TEST_F(GammaTest, ConfigFeaturesChangeOnlyTheirSetting) {
  QVN_GMA_ENV_INFO_STRUCT env = AdaptiveEnv();
  env.GmaSmooth.Enable = 1;
  env.GmaSmooth.i4Speed = 3;
  ASSERT_EQ(gma_->GmaInit(&env, nullptr), kOk);
  int32_t one = 1;
  // The flare switch is set after GmaInit, so it holds for the following runs until new tuning
  // arrives.
  ASSERT_EQ(gma_->GmaFeatureCtrl(QVNGMA_FEATURE_CONFIG_FLARE, &one, nullptr), kOk);
  QVN_GMA_PROC_INFO_STRUCT p = Frame();
  Run(&p);
  QVN_GMA_EXIF_INFO_STRUCT e = Exif();
  EXPECT_EQ(e.u4Value[31], 1);
  EXPECT_EQ(e.u4Value[24], 1);
  EXPECT_EQ(e.u4Value[25], 3);
  EXPECT_EQ(e.u4Value[29], 20180203);
  EXPECT_EQ(e.u4Value[4], 1);

  int32_t zero = 0;
  // Smoothing off and the enhance factor on; the flare setting from before must survive these two
  // calls.
  ASSERT_EQ(gma_->GmaFeatureCtrl(QVNGMA_FEATURE_CONFIG_SMOOTH, &zero, nullptr), kOk);
  ASSERT_EQ(gma_->GmaFeatureCtrl(QVNGMA_FEATURE_CONFIG_ENHANCE_FACTOR, &one, nullptr), kOk);
  Run(&p);
  e = Exif();
  EXPECT_EQ(e.u4Value[24], 0);
  EXPECT_EQ(e.u4Value[27], 1);
  EXPECT_EQ(e.u4Value[31], 1);

  // New tuning replaces the feature settings.
  ASSERT_EQ(gma_->GmaFeatureCtrl(QVNGMA_FEATURE_SET_ENV_INFO, &env, nullptr), kOk);
  Run(&p);
  e = Exif();
  EXPECT_EQ(e.u4Value[24], 1);
  EXPECT_EQ(e.u4Value[27], 0);
  EXPECT_EQ(e.u4Value[31], 0);
}

TEST_F(GammaTest, DebugPropertyTurnsOnCurveLog) {
  QVN_GMA_ENV_INFO_STRUCT env = AdaptiveEnv();
  ASSERT_EQ(gma_->GmaInit(&env, nullptr), kOk);
  QVN_GMA_PROC_INFO_STRUCT p = Frame();
  {
    camtest::LogCapture log;
    Run(&p);
    EXPECT_EQ(log.Count("Syn_GM["), 0u);
  }
  {
    // The property is only in force inside this scope; with it on, each frame logs one Syn_GM line
    // per curve entry and the feature call logs its value.
    camtest::ScopedProperty prop("debug.gma.core.enable", "1");
    camtest::LogCapture log;
    Run(&p);
    EXPECT_EQ(log.Count("Syn_GM[", 'D', "gma_core"), static_cast<size_t>(GMA_CURVE_SIZE));
    EXPECT_TRUE(log.Contains("[AdaptiveGAMMA] i4Contrast:", 'D', "gma_core"));
    int32_t one = 1;
    gma_->GmaFeatureCtrl(QVNGMA_FEATURE_CONFIG_FLARE, &one, nullptr);
    EXPECT_TRUE(log.Contains("[GmaFeatureCtrl][QVNGMA_FEATURE_CONFIG_FLARE] 1", 'D', "gma_core"));
  }
  // The switch is read with each frame record.
  camtest::LogCapture log;
  Run(&p);
  EXPECT_EQ(log.Count("Syn_GM["), 0u);
}

}  // namespace
