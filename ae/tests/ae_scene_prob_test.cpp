// Histogram statistics, feature curves and the scene target probabilities.
#include <gtest/gtest.h>

#include <vector>

#include "ae_algo.h"
#include "camera_test_support.h"
#include "tests/ae_fixture.h"

namespace {

using NS3A::AE_HIST_SPEC;
using NS3A::AeAlgoIp;

// Builds a zeroed spec from its four arguments. Direction 0 counts from the dark end and 1 from
// the bright end. Mode 0 is percent, 1 is position, 2 is range and 3 is peak, as the tests below
// use them.
AE_HIST_SPEC Spec(uint32_t dir, uint32_t mode, uint32_t pct = 0, int32_t pos = 0) {
  AE_HIST_SPEC s{};
  s.u4Dir = dir;
  s.u4Mode = mode;
  s.u4Percent = pct;
  s.i4Position = pos;
  return s;
}

// Each test gets a fresh main-sensor AeAlgoIp and a 256-bin histogram of zeros, so bins set in one
// test never leak into another.
class AeHist : public ::testing::Test {
 protected:
  AeHist() : ae(NSIspTuning::ESensorDev_Main), h(256, 0) {}
  AeAlgoIp ae;
  std::vector<uint32_t> h;
};

// u4Percent is in thousandths of the given total: 10 of 1000 counts 10 pixels, all of them from
// bin 200.
TEST_F(AeHist, PercentModes) {
  h[200] = 1000;
  AE_HIST_SPEC s = Spec(0, 0, 10);
  ae.calHistSts(s, h.data(), 256, 1000);
  EXPECT_EQ(s.u4Count, 10u);
  EXPECT_EQ(s.u4Mean, 200u);
  EXPECT_EQ(s.u4Level, 200u);
  EXPECT_EQ(s.u4Percent, 10u);
  s = Spec(0, 0, 1000);  // no bin exceeds the whole: all counted, level 256
  ae.calHistSts(s, h.data(), 256, 1000);
  EXPECT_EQ(s.u4Count, 1000u);
  EXPECT_EQ(s.u4Level, 256u);
  h[10] = 1000;
  s = Spec(1, 0, 0);  // target 0: stops at the brightest non-empty bin with nothing counted
  ae.calHistSts(s, h.data(), 256, 2000);
  EXPECT_EQ(s.u4Count, 0u);
  EXPECT_EQ(s.u4Level, 200u);
  EXPECT_EQ(s.u4Mean, 200u);
  s = Spec(1, 0, 750);  // 1500 of 2000 from the top: all of bin 200 and 500 of bin 10
  // 750 thousandths of the 2000 counts in h gives 1500. The return value is the sum of bin ×
  // count: 200000 + 5000 = 205000, so the mean is 205000 / 1500 = 136.
  const uint32_t sum = ae.calHistSts(s, h.data(), 256, -1);
  EXPECT_EQ(s.u4Count, 1500u);
  EXPECT_EQ(sum, 200u * 1000 + 10 * 500);
  EXPECT_EQ(s.u4Mean, sum / 1500);
  EXPECT_EQ(s.u4Level, 10u);
}

// With one count per bin, dark position 128 covers bins 0..128, which is 129 bins. The level is
// one past the last bin counted, and the percent is rounded: (129000 + 128) / 256 = 504. Bright
// position 250 covers bins 250..255.
TEST_F(AeHist, PositionRangeAndPeak) {
  for (int i = 0; i < 256; ++i) h[i] = 1;
  AE_HIST_SPEC s = Spec(0, 1, 0, 128);
  ae.calHistSts(s, h.data(), 256, 256);
  EXPECT_EQ(s.u4Count, 129u);
  EXPECT_EQ(s.u4Level, 129u);
  EXPECT_EQ(s.u4Percent, (129u * 1000 + 128) / 256);
  s = Spec(1, 1, 0, 250);
  ae.calHistSts(s, h.data(), 256, 256);
  EXPECT_EQ(s.u4Count, 6u);
  // Positions outside the histogram stay inside it.
  s = Spec(0, 1, 0, 5000);
  ae.calHistSts(s, h.data(), 256, 256);
  EXPECT_EQ(s.u4Count, 256u);
  s = Spec(1, 1, 0, -40);
  ae.calHistSts(s, h.data(), 256, 256);
  EXPECT_EQ(s.u4Count, 256u);
  // In range mode, a low bin above the high bin counts nothing and leaves u4Level untouched. A
  // high bin past 255 is clipped, so 250..400 counts 6 bins.
  s = Spec(0, 2);
  s.i4LowBin = 20;
  s.i4HighBin = 10;
  s.u4Level = 77;
  ae.calHistSts(s, h.data(), 256, 256);
  EXPECT_EQ(s.u4Count, 0u);
  EXPECT_EQ(s.u4Percent, 0u);
  EXPECT_EQ(s.u4Level, 77u);
  s.i4LowBin = 250;
  s.i4HighBin = 400;
  ae.calHistSts(s, h.data(), 256, 256);
  EXPECT_EQ(s.u4Count, 6u);
  h[40] = 9;
  h[90] = 9;
  // In peak mode with half width 2, the bins 38, 39, 41 and 42 around peak 40 add 1 each to its 9.
  s = Spec(0, 3);
  s.u4HalfWidth = 2;
  ae.calHistSts(s, h.data(), 256, -1);
  EXPECT_EQ(s.u4Level, 40u);  // first of two equal peaks
  EXPECT_EQ(s.u4Count, 4u + 9);
}

// Logging is enabled so that the capture can see the message. Sixteen bins are read as 64, and
// half of the 128 counts in h64 is 64.
TEST_F(AeHist, FewBinsAreTreatedAs64) {
  std::vector<uint32_t> h64(64, 2);
  ae.m_bAEAlgoLogEnable = 1;
  camtest::LogCapture log;
  AE_HIST_SPEC s = Spec(0, 0, 500);
  ae.calHistSts(s, h64.data(), 16, -1);
  EXPECT_TRUE(log.Contains("bins data out of range : 16, modified to 64 bins"));
  EXPECT_EQ(s.u4Count, 64u);
}

TEST(AeCurves, FeatureAndTargetCurves) {
  AeAlgoIp ae(NSIspTuning::ESensorDev_Main);
  aetest::Tuning t;
  ae.m_pAETuning = t.rec.get();
  // Past the named members, the cast curve indexes 6 and 25 give the fixed values 1024 and 0.
  EXPECT_EQ(ae.getProbByBV(5000, static_cast<AeAlgoIp::AE_FEATURE_TARGET>(6)), 1024);
  EXPECT_EQ(ae.getTargetProbs(5000, static_cast<AeAlgoIp::AE_TARGET>(25)), 0);
  // Scene-group curve stored X1, Y1, X2, Y2.
  const int32_t ns[4] = {-2000, 1024, 2000, 0};
  memcpy(ae.m_rSceneTuning.NSBVCurve, ns, sizeof(ns));
  EXPECT_EQ(ae.getProbByBV(0, AeAlgoIp::AE_FEATURE_NS_BV), 513);  // (-2048000 + 2000) / 4000 truncates to -511
  // Inputs below X1 clamp to Y1.
  EXPECT_EQ(ae.getProbByBV(-3000, AeAlgoIp::AE_FEATURE_NS_BV), 1024);
  // Tuning curve stored DL, DH, RL, RH; DL = DH steps.
  t.word(1083, 100);
  t.word(1084, 100);
  t.word(1085, 0);
  t.word(1086, 1024);
  // Equal DL and DH make a step: inputs below 100 read RL and inputs at or above 100 read RH.
  EXPECT_EQ(ae.getProbByBV(99, AeAlgoIp::AE_FEATURE_HS_BV), 0);
  EXPECT_EQ(ae.getProbByBV(100, AeAlgoIp::AE_FEATURE_HS_BV), 1024);
  // Absolute backlight curve stored X1, X2, Y1, Y2.
  t.word(1088, 0);
  t.word(1089, 1000);
  t.word(1090, 0);
  t.word(1091, 1000);
  EXPECT_EQ(ae.getTargetProbs(250, AeAlgoIp::AE_TARGET_ABL_ABSDIFF), 250);
  // HDR curve from the tuning record.
  t.word(1593, 0);
  t.word(1594, 100);
  t.word(1595, 10);
  t.word(1596, 300);
  // Read as X1, Y1, X2, Y2, the points are (0, 100) and (10, 300), so input 5 lies halfway and
  // gives 200.
  EXPECT_EQ(ae.getTargetProbs(5, static_cast<AeAlgoIp::AE_TARGET>(7)), 200);
}

// With every pixel in bin 255, the bright level is 454, which is beyond the bin range. A zero
// pixel count gives 255.
TEST(AeSceneProb, BrightLevelOfFullHistogram) {
  AeAlgoIp ae(NSIspTuning::ESensorDev_Main);
  ae.m_rHist.Full[255] = 1000;
  ae.m_u4FullYCount = 1000;
  ae.getHistgramInfo();
  EXPECT_EQ(ae.m_sHistInfo.u4BrightLevel, 454u);
  memset(ae.m_rHist.Full, 0, sizeof(ae.m_rHist.Full));
  ae.m_rHist.Full[100] = 1000;
  ae.getHistgramInfo();
  EXPECT_EQ(ae.m_sHistInfo.u4BrightLevel, 100u);
  memset(ae.m_rHist.Full, 0, sizeof(ae.m_rHist.Full));
  ae.m_u4FullYCount = 0;
  ae.getHistgramInfo();
  EXPECT_EQ(ae.m_sHistInfo.u4BrightLevel, 255u);
}

TEST(AeSceneProb, ProbabilitiesOfAFrame) {
  AeAlgoIp ae(NSIspTuning::ESensorDev_Main);
  aetest::Tuning t;
  aetest::ExtTuning x;
  ae.m_pAETuning = t.rec.get();
  ae.m_pAEExtTuning = x.rec.get();
  AE_PLINE_INFO_T pline{};
  pline.i4MaxBV = 50;
  ae.m_pAEPLineInfo = &pline;
  AE_SCENE_TUNING_T& s = ae.m_rSceneTuning;
  // A flat curve of 1024 makes each product below depend on the other factor alone. For example,
  // COE_P equals Prob_OuterY, 512.
  const int32_t flat[4] = {0, 1024, 0, 1024};
  memcpy(s.ABLDiffCurve, flat, sizeof(flat));
  memcpy(s.ABLBVCurve, flat, sizeof(flat));
  // The outer-Y curve rises from 0 at Y 0 to 1024 at Y 200, so the block mean of 100 reads 512.
  const int32_t coeY[4] = {0, 0, 200, 1024};
  memcpy(s.COEOuterYCurve, coeY, sizeof(coeY));
  memcpy(s.COEDiffCurve, flat, sizeof(flat));
  const int32_t nsbv[4] = {0, 1024, 0, 0};  // BV below 0: night
  memcpy(s.NSBVCurve, nsbv, sizeof(nsbv));
  s.u4ABLDarkPcent = 100;
  s.u4HSDarkPcent = 100;
  s.u4HSBrightPcent = 100;
  s.u4ABLCtrl = 7;
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 5; ++c) ae.m_pu4AEBlock[r][c] = 100;
  ae.m_rHist.Central[30] = 100;
  ae.m_u4CentralYCount = 100;
  // Half of the RGB pixels in bin 20 and half in bin 160 put the 100-thousandth dark and bright
  // percentiles at those bins.
  ae.m_rRGBHist.RGB[20] = 50;
  ae.m_rRGBHist.RGB[160] = 50;
  ae.m_u4RGBCount = 100;
  // BV 3000 lies at or above the step of the night curve at 0, so NS_BVProb is 0.
  ae.m_i4RealBVx1000 = 3000;
  ae.getAEStatisticData_v2p0();
  const NS3A::AE_SCENE_PROB_T& p = ae.m_rSceneProb;
  EXPECT_EQ(ae.m_u4ABLDarkY, 30u);
  EXPECT_EQ(p.ABL_P, 1024);  // (1024 * 1024 + 512) / 1024
  EXPECT_EQ(p.Orig_Y, 100);
  EXPECT_EQ(p.Prob_OuterY, 512);
  EXPECT_EQ(p.COE_P, 512);
  EXPECT_EQ(p.HS_DarkY, 20u);
  EXPECT_EQ(p.HS_BrightY, 160u);
  EXPECT_EQ(p.NS_BVProb, 0);
  EXPECT_EQ(p.Prob_NS, 0);  // no percentile without a BV probability
  EXPECT_EQ(p.u4ABLCtrl, 7);
  // The target is left to the caller.
  EXPECT_EQ(ae.m_u4CWRecommend, 0u);
}

TEST(AeSceneProb, HistogramConvergenceNeedsMovingCounts) {
  AeAlgoIp ae(NSIspTuning::ESensorDev_Main);
  aetest::ExtTuning x;
  ae.m_pAEExtTuning = x.rec.get();
  // With word 1496 at 100, changes of 2 and 1 count as converged. A bright change from 50 to 90
  // does not.
  x.word(1496, 100);
  ae.m_u4HistBrightCnt = ae.m_u4PrevHistBrightCnt = 50;
  ae.m_u4HistDarkCnt = ae.m_u4PrevHistDarkCnt = 70;
  EXPECT_EQ(ae.isHistConverge(), 0u);  // no change counts as not stable
  ae.m_u4HistBrightCnt = 52;
  ae.m_u4HistDarkCnt = 71;
  EXPECT_EQ(ae.isHistConverge(), 1u);
  ae.m_u4HistBrightCnt = 90;
  EXPECT_EQ(ae.isHistConverge(), 0u);
}

}  // namespace
