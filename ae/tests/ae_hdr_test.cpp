// HDR detection, smoothing, statistics, the two-exposure split and the curves.
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "ae_algo.h"
#include "camera_test_support.h"
#include "tests/ae_fixture.h"

namespace {

using NS3A::AeAlgoIp;

class AeHdr : public ::testing::Test {
 protected:
  AeHdr() : ae(NSIspTuning::ESensorDev_Main) {
    ae.m_pAETuning = t.rec.get();
    ae.m_pAEExtTuning = x.rec.get();
  }
  AeAlgoIp ae;
  aetest::Tuning t;
  aetest::ExtTuning x;
};

TEST_F(AeHdr, DetectorOnOffAroundConfidence) {
  x.word(1779, 1);   // histogram probabilities on
  x.word(1780, 16);  // dark end bin
  x.word(1781, 16);
  x.word(1782, 64);  // dark weight
  x.word(1784, 240);
  x.word(1785, 240);
  x.word(1787, 64);  // bright weight
  // Half the pixels in bin 5, half in bin 250.
  ae.m_rRGBHist.RGB[5] = 5000;
  ae.m_rRGBHist.RGB[250] = 5000;
  ae.m_u4RGBCount = 10000;
  ae.calHdrHistProb();
  EXPECT_EQ(ae.DarkHdrProb, (64LL * 5000 + 10000 / 32) / (10000 / 16));
  EXPECT_EQ(ae.EqvHdrProb, (2LL * 64 * 5000 + 10000 / 32) / (10000 / 16));
  ae.calHdrGeometryProb();
  ae.calHdrLVProb();
  EXPECT_EQ(ae.LVProb, 100);
  const int32_t total = static_cast<int32_t>((ae.EqvHdrProb * 1024 * 1024 + 1024) >> 20);
  x.word(1778, total);
  EXPECT_EQ(ae.calHdrFinalProb(), 1);
  EXPECT_EQ(ae.FinalProb, total);
  x.word(1778, total + 1);
  EXPECT_EQ(ae.calHdrFinalProb(), 0);
  // A flat mid-grey frame: no HDR.
  memset(ae.m_rRGBHist.RGB, 0, sizeof(ae.m_rRGBHist.RGB));
  ae.m_rRGBHist.RGB[128] = 10000;
  x.word(1778, 10);
  EXPECT_EQ(ae.calHdrDetector(), 0);
  // Tiny histograms divide by nothing: 2 pixels, and 10 pixels (a sixteenth of 0).
  for (uint32_t n : {2u, 10u, 15u}) {
    memset(ae.m_rRGBHist.RGB, 0, sizeof(ae.m_rRGBHist.RGB));
    ae.m_rRGBHist.RGB[3] = n;
    ae.calHdrHistProb();
    EXPECT_EQ(ae.EqvHdrProb, 0) << n;
  }
  ae.m_rRGBHist.RGB[3] = 16;
  ae.calHdrHistProb();
  EXPECT_EQ(ae.DarkHdrProb, 64 * 16);
}

TEST_F(AeHdr, LVProbabilityTable) {
  x.word(1833, 1);
  for (int i = 0; i < 20; ++i) x.word(1834 + i, 20 * i);
  x.word(1834 + 5, 40);
  x.word(1834 + 6, 60);
  ae.m_i4RealBV = 5;  // LV 55
  ae.calHdrHistProb();
  ae.calHdrLVProb();
  EXPECT_EQ(ae.LVProb, 50);
  ae.m_i4RealBV = 200;  // LV 250: last entry
  ae.calHdrHistProb();
  ae.calHdrLVProb();
  EXPECT_EQ(ae.LVProb, 380);
  ae.m_i4RealBV = -70;  // LV -20: first entry
  ae.calHdrHistProb();
  ae.calHdrLVProb();
  EXPECT_EQ(ae.LVProb, 0);
}

TEST_F(AeHdr, RatioSmoothingWalksByStep) {
  x.word(1938, 1);
  x.word(1948, 0);  // count threshold
  x.word(1950, 10);  // rough step
  x.word(1952, 50);  // step 2
  ae.m_bAEStable = 1;
  ae.PvSmoothRatio = 200;
  ae.PvHdrStableRatio = 200;
  ae.HdrSmoothRatio = 200;
  ae.i4PvHdrRatio = 400;
  ae.AutoAlg_R = 400;
  ae.calHdrRatioSmooth();  // a new ratio, steady: becomes the stable ratio
  EXPECT_EQ(ae.PvHdrStableRatio, 400);
  std::vector<int32_t> seen;
  for (int i = 0; i < 5; ++i) {
    ae.calHdrRatioSmooth();
    seen.push_back(ae.PvSmoothRatio);
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{250, 300, 350, 400, 400}));
  EXPECT_EQ(ae.SmoothTrigger, 0);
  // Smoothing off: the stable ratio follows the input, the output stays.
  x.word(1938, 0);
  ae.AutoAlg_R = 900;
  ae.calHdrRatioSmooth();
  EXPECT_EQ(ae.HdrStableRatio, 900);
  EXPECT_EQ(ae.PvSmoothRatio, 400);
}

// A step word of 0 or below, without or with motion, sets no limit: a walk
// in progress ends at its ratio at once, and a new steady ratio is taken
// after the count threshold and reached at once.  The output never leaves
// the span between its last value and the ratio it goes to.
struct RatioStepCase {
  int32_t motion, step;
};

class AeHdrRatioStep : public AeHdr, public ::testing::WithParamInterface<RatioStepCase> {};

TEST_P(AeHdrRatioStep, NoLimitBelowOne) {
  const RatioStepCase c = GetParam();
  camtest::LogCapture log;
  x.word(1938, 1);
  x.word(1948 + c.motion, 2);   // count threshold
  x.word(1950 + c.motion, 10);  // rough step
  x.word(1952 + c.motion, c.step);
  x.word(1953 - c.motion, 50);  // the other step is a sane one
  ae.PvMotionStableOnOff = c.motion;
  ae.m_bAEStable = 1;
  ae.PvHdrStableRatio = ae.i4PvHdrRatio = ae.AutoAlg_R = 400;
  ae.PvSmoothRatio = ae.HdrSmoothRatio = ae.m_i4SmoothStart = 200;
  ae.SmoothTrigger = 1;  // walking from 200 to 400
  ae.calHdrRatioSmooth();
  EXPECT_EQ(ae.PvSmoothRatio, 400);
  EXPECT_EQ(ae.SmoothTrigger, 0);
  ae.AutoAlg_R = 900;
  std::vector<int32_t> seen;
  for (int f = 0; f < 6; ++f) {
    ae.calHdrRatioSmooth();
    ASSERT_GE(ae.PvSmoothRatio, 400) << f;
    ASSERT_LE(ae.PvSmoothRatio, 900) << f;
    seen.push_back(ae.PvSmoothRatio);
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{400, 400, 400, 900, 900, 900}));
  EXPECT_EQ(ae.HdrStableRatio, 900);
  EXPECT_EQ(log.Count("ratio step " + std::to_string(c.step) + " below 1, no limit", 'E', "HdrAeAlgo"), 7u);
}

std::string StepCaseName(const ::testing::TestParamInfo<RatioStepCase>& i) {
  const int32_t s = i.param.step;
  const char* step = s == 0 ? "0" : s == -1 ? "minus1" : "int_min";
  return std::string(i.param.motion == 1 ? "motion_" : "still_") + step;
}

INSTANTIATE_TEST_SUITE_P(Steps, AeHdrRatioStep,
                         ::testing::Values(RatioStepCase{0, 0}, RatioStepCase{0, -1},
                                           RatioStepCase{0, INT32_MIN}, RatioStepCase{1, 0},
                                           RatioStepCase{1, -1}, RatioStepCase{1, INT32_MIN}),
                         StepCaseName);

// A negative rough step reads as 0: a ratio that stays put is steady and the
// output walks to it.
TEST_F(AeHdr, NegativeRoughStepReadsAsZero) {
  x.word(1938, 1);
  x.word(1948, 0);
  x.word(1950, -1);
  x.word(1952, 50);
  ae.m_bAEStable = 1;
  ae.PvHdrStableRatio = ae.PvSmoothRatio = ae.HdrSmoothRatio = 200;
  ae.AutoAlg_R = 300;
  std::vector<int32_t> seen;
  for (int f = 0; f < 5; ++f) {
    ae.calHdrRatioSmooth();
    seen.push_back(ae.PvSmoothRatio);
  }
  EXPECT_EQ(seen, (std::vector<int32_t>{200, 200, 250, 300, 300}));
}

// A ratio that wobbles around 327 by more than the rough step, now and then
// on it: each new stable ratio is an average of the wobble, and the output
// climbs to it on the steady frames.
TEST_F(AeHdr, WobblingRatioKeepsItsAverage) {
  x.word(1938, 1);
  x.word(1948, 5);
  x.word(1950, 2);
  x.word(1952, 50);
  ae.m_bAEStable = 1;
  int32_t last = 0;
  for (int f = 0; f < 60; ++f) {
    static const int32_t kWobble[] = {320, 334, 321, 333, 322, 327};
    ae.AutoAlg_R = kWobble[f % 6];
    ae.calHdrRatioSmooth();
    if (ae.PvHdrStableRatio != 0) {
      ASSERT_GE(ae.PvHdrStableRatio, 320) << f;
      ASSERT_LE(ae.PvHdrStableRatio, 334) << f;
    }
    ASSERT_GE(ae.PvSmoothRatio, last) << f;
    ASSERT_LE(ae.PvSmoothRatio, 334) << f;
    last = ae.PvSmoothRatio;
  }
  EXPECT_GE(last, 320);
}

TEST_F(AeHdr, OnOffHysteresis) {
  x.word(1938, 1);
  x.word(1939, 2);
  ae.m_bAEStable = 1;
  ae.HdrOnOff = 1;
  std::vector<int32_t> smooth;
  for (int i = 0; i < 5; ++i) {
    ae.calHdrOnOffSmooth();
    smooth.push_back(ae.m_i4HdrOnOffSmooth);
  }
  EXPECT_EQ(smooth, (std::vector<int32_t>{0, 0, 0, 0, 1}));
}

TEST_F(AeHdr, MotionMagnitude) {
  x.word(1917, 0);
  x.word(1918, 0);
  x.word(1919, 10);
  x.word(1920, 1000);
  ae.m_i4Gyro[0] = 3;
  ae.m_i4Gyro[1] = 4;
  ae.calMotionRatio();
  EXPECT_EQ(ae.i4MotionProb, 500);  // magnitude 5 on a 0..10 -> 0..1000 curve
}

TEST_F(AeHdr, StatisticsSmoothUpwardInVideoAndStartUpConvergence) {
  uint32_t wt[26];
  for (auto& w : wt) w = 1;
  ae.m_pWtTbl = wt;
  x.byte(1600, 5);
  x.byte(1601, 5);
  x.word(947, 6);
  for (auto& r : ae.m_pu4AEBlock)
    for (auto& c : r) c = 60;
  ae.getHdrAEStatisticData_v2p0();
  EXPECT_EQ(ae.m_u4CWValue, 60u);
  ae.i4SensorMode = 2;
  ae.m_u4CWRecommend = 50;
  for (auto& r : ae.m_pu4AEBlock)
    for (auto& c : r) c = 120;
  ae.getHdrAEStatisticData_v2p0();
  EXPECT_EQ(ae.m_u4CWValue, 75u);  // (18*60 + 6*120 + 12) / 24
  for (int i = 0; i < 15; ++i) EXPECT_EQ(ae.isHdrConverged_v2p0(), 0);
  ae.m_u4CWValue = 50;
  EXPECT_EQ(ae.isHdrConverged_v2p0(), 1);
}

TEST_F(AeHdr, RoundingHelpers) {
  int e = 2500;
  EXPECT_EQ(ae.calHdrRoundExp(e, 1000000), 853u);
  EXPECT_EQ(e, 3000);
  e = 2500;
  EXPECT_EQ(ae.calHdrFloorExp(e, 1000000), 1280u);
  EXPECT_EQ(e, 2000);
  e = 999;
  EXPECT_EQ(ae.calHdrRoundExp(e, 1000000), 1024u);
  EXPECT_EQ(e, 999);
  int g = 1500;
  ae.calHdrRoundAFEGain(g, 128);
  EXPECT_EQ(g, 1536);
  g = 100;
  EXPECT_EQ(ae.calHdrRoundAFEGain(g, 128), 1024u);
  int base[2] = {0, 0};
  unsigned int unit = 0;
  ae.calHdrFlickerBase(base, unit);
  EXPECT_EQ(unit, 10000u);
  EXPECT_EQ(base[0], 10000);
  EXPECT_EQ(base[1], 8330);
}

struct SplitHdrCase {
  uint32_t leExp, leGain;
  int32_t ratio;
};

class AeHdrSplit : public AeHdr, public ::testing::WithParamInterface<SplitHdrCase> {};

TEST_P(AeHdrSplit, ShortTimesRatioGivesLong) {
  const SplitHdrCase c = GetParam();
  x.word(1, 1024);  // minimum sensor gain
  x.word(4, 16);    // gain step
  x.word(1927, -1000);  // flicker-free rounding always allowed
  x.word(1929, 100);
  ae.m_u4ExpUnit = 10000;  // 10 us
  ae.m_i4FlkrExpoBase[0] = 10000;
  ae.m_i4FlkrExpoBase[1] = 8330;
  ae.FlickerMode = 1;  // 50 Hz
  ae.HdrSmoothRatio = c.ratio;
  ae.i4HdrRatio = 100;  // not the first call
  ae.calRatio2AEInfo(strEvSetting{c.leExp, c.leGain, 1024});
  const strEvSetting& le = ae.m_sLEEvSetting;
  const strEvSetting& se = ae.m_sSEEvSetting;
  EXPECT_EQ(le.u4ExposureTime, c.leExp);
  EXPECT_EQ(se.u4IspGain, le.u4IspGain);
  ASSERT_GE(ae.i4HdrRatio, 100);
  ASSERT_LE(ae.i4HdrRatio, 1600);
  EXPECT_GE(se.u4AfeGain, 1024u);
  EXPECT_EQ(se.u4ExposureTime % 10, 0u);  // on the exposure unit
  // The achieved ratio reproduces the long exposure within the ratio's truncation.
  const double le100 = 100.0 * le.u4ExposureTime * le.u4AfeGain;
  const double seR = static_cast<double>(se.u4ExposureTime) * se.u4AfeGain * ae.i4HdrRatio;
  EXPECT_NEAR(seR / le100, 1.0, 0.01) << c.leExp << " " << c.ratio;
  // Exposures beyond one flicker period sit on the period grid.
  if (se.u4ExposureTime > 10000 && se.u4ExposureTime < le.u4ExposureTime) {
    EXPECT_EQ(se.u4ExposureTime % 10000, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, AeHdrSplit,
                         ::testing::Values(SplitHdrCase{40000, 1024, 400}, SplitHdrCase{40000, 8192, 400},
                                           SplitHdrCase{33000, 2048, 800}, SplitHdrCase{80000, 1024, 200},
                                           SplitHdrCase{9000, 1024, 300}, SplitHdrCase{100000, 1024, 250},
                                           SplitHdrCase{20000, 4096, 100}));

TEST_F(AeHdr, SplitFirstCallAndErrors) {
  x.word(1, 1024);
  ae.FlickerMode = 1;  // 50 Hz
  ae.m_i4FlkrExpoBase[0] = 10000;
  ae.HdrSmoothRatio = 400;
  ae.calRatio2AEInfo(strEvSetting{40000, 1024, 1024});  // ratio 0 after construction
  EXPECT_EQ(ae.i4HdrRatio, 100);
  EXPECT_EQ(ae.m_sSEEvSetting.u4ExposureTime, 40000u);
  // A zero flicker period keeps SE = LE instead of dividing by it.
  ae.i4HdrRatio = 100;
  ae.m_i4FlkrExpoBase[0] = 0;
  camtest::LogCapture log;
  ae.calRatio2AEInfo(strEvSetting{40000, 1024, 1024});
  EXPECT_EQ(ae.i4HdrRatio, 100);
  EXPECT_TRUE(log.Contains("flicker period 0 not set", 'E', "HdrAeAlgo"));
  // The manual ratio property wins.
  ae.m_i4FlkrExpoBase[0] = 10000;
  camtest::ScopedProperty p("debug.hdr.ratio", "200");
  ae.calRatio2AEInfo(strEvSetting{40000, 4096, 1024});
  EXPECT_EQ(ae.i4HdrRatio, 200);
  EXPECT_EQ(ae.m_sSEEvSetting.u4AfeGain, 2048u);
}

TEST_F(AeHdr, DecompandingCurve) {
  ae.i4HdrRatio = 200;
  ae.RMGt = 512;
  ae.RMGk = 4096;
  ae.calDCPNInfo();
  EXPECT_EQ(ae.DCPN[0], 2048);
  EXPECT_EQ(ae.DCPN[1], 16384);
  EXPECT_EQ(ae.DCPN[2], 128);
  EXPECT_EQ(ae.DCPN[3], 384);
  ae.RMGk = 0;
  ae.calDCPNInfo();
  EXPECT_EQ(ae.DCPN[1], 65535);
}

TEST_F(AeHdr, CompandingCurveMonotonicForRatios) {
  for (int32_t r : {0, 3, 100, 200, 400, 800, 1600}) {
    ae.i4HdrRatio = r;
    ae.RMGt = 256;
    ae.calCPNInfo();
    int32_t px = 0, py = 0;
    for (int i = 0; i < 7; ++i) {
      EXPECT_GE(ae.CPN_X[i], px) << r;
      EXPECT_GE(ae.CPN_Y[i], py) << r;
      EXPECT_GE(ae.CPN_S[i], 0) << r;
      px = ae.CPN_X[i];
      py = ae.CPN_Y[i];
    }
    EXPECT_LE(ae.CPN_X[6], 4095);
    EXPECT_LE(ae.CPN_Y[6], 4095);
    EXPECT_EQ(ae.CPN_S[7], 0);
  }
  camtest::ScopedProperty p("debug.hdr.cpn", "1");
  ae.calCPNInfo();
  EXPECT_EQ(ae.CPN_X[0], 4095);
  EXPECT_EQ(ae.CPN_S[0], 256);
  EXPECT_EQ(ae.CPN_S[1], 0);
}

}  // namespace

namespace {

class AeHdrDelta : public ::testing::Test {
 protected:
  AeHdrDelta() : ae(NSIspTuning::ESensorDev_Main) {
    ae.m_pAETuning = t.rec.get();
    ae.m_pAEExtTuning = x.rec.get();
    ae.HdrInitIndex = 15;  // past the start-up frames
    ae.m_u4IndexMax = 200;
    ae.m_u4Index = 100;
    ae.m_u4IndexFMax = 200;  // away from the fine-index boundary
    ae.m_u4IndexF = ae.m_u4EffectiveIndex = 100;
  }
  NS3A::AeAlgoIp ae;
  aetest::Tuning t;
  aetest::ExtTuning x;
};

TEST_F(AeHdrDelta, OneShotRoundsAndKeepsFraction) {
  ae.m_bAEOneShot = 1;
  ae.m_u4CWRecommend = 100;
  ae.m_u4CWValue = 50;       // L[100] - L[50] = 1000
  ae.i4PrevEvDiffFrac = -851;  // D = 149
  EXPECT_EQ(ae.getHdrDeltaIndex_v2p0(), 8);
  EXPECT_EQ(ae.m_i4EvDiffFrac, 49);
  ae.m_u4CWValue = 200;
  ae.i4PrevEvDiffFrac = 850;  // D = -150
  EXPECT_EQ(ae.getHdrDeltaIndex_v2p0(), -16);
  EXPECT_EQ(ae.m_i4EvDiffFrac, 50);
}

TEST_F(AeHdrDelta, SmoothStepsTowardTargetAndStopsNearIt) {
  ae.m_u4CWRecommend = 60;
  ae.m_u4CWValue = 61;  // within one level: dead zone
  EXPECT_EQ(ae.getHdrDeltaIndex_v2p0(), 0);
  EXPECT_EQ(ae.i4PredDeltaEV, 0);
  ae.m_u4CWValue = 15;  // dark: step up by the moving ratio (dark 40..90 %)
  const int32_t up = ae.getHdrDeltaIndex_v2p0();
  EXPECT_GT(up, 0);
  EXPECT_EQ(up % 8, 0);
  ae.m_u4CWValue = 200;  // bright: step down
  EXPECT_LT(ae.getHdrDeltaIndex_v2p0(), 0);
  // The fraction stays within one step.
  EXPECT_LE(std::abs(ae.m_i4EvDiffFrac), 100);
}

TEST_F(AeHdrDelta, BVAccelerationLimitedTo40Steps) {
  x.word(1313, 1);
  x.word(1314, 1000);
  ae.m_u4CWRecommend = 40;
  ae.m_u4CWValue = 250;
  ae.m_u4AccW = 100;
  ae.PreY = ae.CurY = 200;
  ae.i4PredDeltaEV = -2000;
  ae.i4TrueDeltaEV = -10;
  ae.m_u4WOLinearRespThd = 500;
  ae.RealStable = 0;
  ae.m_i4RealBV = 100;  // b = 1000 * (0 - 100) / 100 = -1000
  t.word(5600 / 4, 100);  // acceleration gain
  t.word(5608 / 4, 255);
  t.word(5616 / 4, 400);
  t.word(5620 / 4, 400);
  t.word(3792 / 4, 100);  // BV acceleration ratio curve gain
  t.word(3788 / 4, 0);
  t.word(3800 / 4, 255);
  t.word(3808 / 4, 100);
  t.word(3812 / 4, 100);
  const int32_t d = ae.getHdrDeltaIndex_v2p0();
  EXPECT_GE(d, -40 * 8);
  EXPECT_LT(d, 0);
  EXPECT_EQ(ae.NolinearAccEn, 1);
}

TEST_F(AeHdrDelta, MeteringWindowDroppedOutsideBand) {
  x.word(179, 125);
  x.word(180, 80);
  ae.m_bAEMeteringEnable = 1;
  ae.m_u4MeterStableValue = 100;
  ae.m_u4MeterY = 130;
  ae.m_u4CWRecommend = 60;
  ae.m_u4CWValue = 60;
  ae.getHdrDeltaIndex_v2p0();
  EXPECT_EQ(ae.m_bAEMeteringEnable, 0);
  x.word(372, 1);
  ae.m_bAEMeteringEnable = 1;
  ae.getHdrDeltaIndex_v2p0();
  EXPECT_EQ(ae.m_bAEMeteringEnable, 1);
}

}  // namespace

namespace {

class AeMvHdr : public ::testing::Test {
 protected:
  AeMvHdr() : ae(NSIspTuning::ESensorDev_Main) {
    ae.m_pAETuning = t.rec.get();
    ae.m_pAEExtTuning = x.rec.get();
    memset(&target, 0, sizeof(target));
    memset(&ratio, 0, sizeof(ratio));
    memset(&smooth, 0, sizeof(smooth));
    tun = {&target, &ratio, &smooth};
    ae.m_pMVHdrTuning = &tun;
    x.word(1, 1024);
    ratio.i4MaxRatio = 1600;
    ratio.i4FaceMaxRatio = 400;
    ratio.i4BVCount = 1;
    ratio.i4BVMaxRatio[0] = 1600;
    ratio.i4HLPercent = 10;
    ratio.i4HdrTarget = 128;
    ratio.bBVDecEnable = 1;
    ratio.i4BVDecCount = 1;
    ratio.i4BVDecY[0] = 100;
    ratio.bOEDecEnable = 1;
    ratio.i4OEBins = 1;
    ratio.i4OEDecCount = 1;
    ratio.i4OEDecY[0] = 100;
    ratio.i4StableThd = 10;
    ratio.i4HoldThd = 50;
    ratio.i4StableFrames = 5;
  }
  NS3A::AeAlgoIp ae;
  aetest::Tuning t;
  aetest::ExtTuning x;
  AE_MVHDR_TARGET_T target;
  AE_MVHDR_RATIO_T ratio;
  AE_MVHDR_SMOOTH_T smooth;
  AE_MVHDR_TUNING_T tun;
};

TEST_F(AeMvHdr, RatioFromHighlights) {
  ae.m_u4MHdrFullYHist[100] = 1000;  // highlights at 100 <= target 128
  ae.getMVHDRRatio();
  EXPECT_EQ(ae.m_u4MVHdrRatio, 100u);
  memset(ae.m_u4MHdrFullYHist, 0, sizeof(ae.m_u4MHdrFullYHist));
  ae.m_u4MHdrFullYHist[250] = 1000;  // near the top: close to the maximum
  ae.getMVHDRRatio();
  EXPECT_GT(ae.m_u4MVHdrRatio, 1400u);
  ae.FaceCaseNum = 43;
  ae.getMVHDRRatio();
  EXPECT_LE(ae.m_u4MVHdrRatio, 400u);
  ratio.bOEDecEnable = 0;  // a disabled decrease table brings the ratio down to 100
  ae.getMVHDRRatio();
  EXPECT_EQ(ae.m_u4MVHdrRatio, 100u);
  memset(ae.m_u4MHdrFullYHist, 0, sizeof(ae.m_u4MHdrFullYHist));
  camtest::LogCapture log;
  ae.getMVHDRRatio();
  EXPECT_TRUE(log.Contains("Err:  3741: [getMVHDRRatio] Err : m_pu4mHdrFullYHist Total Count = 1", 'E'));
}

TEST_F(AeMvHdr, SplitAndHold) {
  ae.pre_Ratio = 0;
  ae.m_u4ExpUnit = 100000;
  ae.FlickerMode = 1;
  ae.m_i4FlkrExpoBase[0] = 10000;
  ae.setmVHDRRatioSmooth(strEvSetting{8000, 2048, 1024}, 400);
  EXPECT_EQ(ae.m_u4MVHdrRatio, 400u);
  EXPECT_EQ(ae.m_sSEEvSetting.u4AfeGain, 1024u);
  EXPECT_EQ(ae.m_sSEEvSetting.u4ExposureTime, 8000u * 2048 / (4 * 1024));
  EXPECT_EQ(ae.m_sMEEvSetting.u4ExposureTime, 8000u);  // ratio 200: the gain halves
  EXPECT_EQ(ae.m_sMEEvSetting.u4AfeGain, 1024u);
  // Five small changes in a row switch to the hold.
  ae.pre_Ratio = 400;
  for (int i = 0; i < 5; ++i) ae.setmVHDRRatioSmooth(strEvSetting{8000, 2048, 1024}, 405);
  EXPECT_EQ(ae.m_eMVHdrState, MVHDR_STATE_STABLE);
  EXPECT_EQ(ae.i4HdrRatio, 400);
  // An unknown state reports an error and gives ratio 100.
  eMVHDR_STATE bad = static_cast<eMVHDR_STATE>(7);
  unsigned int r = 300;
  camtest::LogCapture log;
  ae.checkMVHDRStable(r, bad);
  EXPECT_EQ(ae.m_u4MVHdrRatio, 100u);
  EXPECT_TRUE(log.Contains("Err:  3897: [checkMVHDRStable] Error : UNKNOWN HDR STATE = [7]", 'E'));
}

TEST_F(AeMvHdr, ZeroFlickerPeriodDoesNotDivide) {
  ae.pre_Ratio = 0;
  ae.FlickerMode = 1;
  ae.m_i4FlkrExpoBase[0] = 0;
  ae.m_u4ExpUnit = 0;
  ae.setmVHDRRatioSmooth(strEvSetting{40000, 1024, 1024}, 800);
  EXPECT_EQ(ae.m_sSEEvSetting.u4ExposureTime, 5000u);
  EXPECT_EQ(ae.m_sSEEvSetting.u4AfeGain, 1024u);
}

TEST_F(AeMvHdr, SmoothingWeights) {
  smooth.bSmoothEnable = 1;
  smooth.i4SmoothCount = 1;
  smooth.i4SmoothW[0] = 1024;
  ratio.i4StableThd = -1;  // never hold
  ae.pre_Ratio = 200;
  ae.m_u4ExpUnit = 100000;
  ae.FlickerMode = 1;
  ae.m_i4FlkrExpoBase[0] = 10000;
  ae.setmVHDRRatioSmooth(strEvSetting{40000, 8192, 1024}, 600);
  EXPECT_EQ(ae.m_u4MVHdrRatio, 600u);
  smooth.i4SmoothW[0] = 0;
  ae.setmVHDRRatioSmooth(strEvSetting{40000, 8192, 1024}, 600);
  EXPECT_EQ(ae.m_u4MVHdrRatio, 200u);
}

}  // namespace

namespace {

class AeHdrTarget : public ::testing::Test {
 protected:
  AeHdrTarget() : ae(NSIspTuning::ESensorDev_Main) {
    ae.m_pAETuning = t.rec.get();
    ae.m_pAEExtTuning = x.rec.get();
  }
  NS3A::AeAlgoIp ae;
  aetest::Tuning t;
  aetest::ExtTuning x;
};

TEST_F(AeHdrTarget, InterpolationHelpers) {
  EXPECT_EQ(ae.getDataInterpolation(5, 0, 10, 0, 1), 1);
  EXPECT_EQ(ae.getDataInterpolation(-5, 0, 10, 3, 9), 3);
  EXPECT_EQ(ae.getDataInterpolation(50, 0, 10, 3, 9), 9);
  const int32_t tbl[5] = {10, 20, 20, 40, 0};
  EXPECT_EQ(ae.getTblInterpolation(-30, 10, 4, 0, tbl), 10);  // below the first node
  EXPECT_EQ(ae.getTblInterpolation(15, 10, 4, 0, tbl), 20);   // equal neighbours
  EXPECT_EQ(ae.getTblInterpolation(25, 10, 4, 0, tbl), 30);
  EXPECT_EQ(ae.getTblInterpolation(35, 10, 4, 0, tbl), 20);   // falling segment
  EXPECT_EQ(ae.getTblInterpolation(99, 10, 4, 0, tbl), 0);    // past the last node
}

TEST_F(AeHdrTarget, EqvGainAndIHDRSmoothing) {
  ae.m_u4CWValue = 47;
  ae.m_sHistInfo.u4AOE_MaxLumiBin = 100;
  uint32_t g = 0;
  ae.getHdrEqvGain(g);
  EXPECT_EQ(g, 256u);  // the CW target gain at the default target
  EXPECT_EQ(ae.AOECurrState, 0);
  EXPECT_EQ(ae.getMHDRTarget(), 47u);
  ae.m_sHistInfo.u4AOE_MaxLumiBin = 210;  // AOE gain exactly 256: over-exposure
  ae.m_u4CWValue = 60;
  ae.getHdrEqvGain(g);
  EXPECT_EQ(ae.AOECurrState, 1);
  // First state change: the mean of the new target and the stored one.
  const uint32_t cur = (g * 60 + 128) / 256;
  EXPECT_EQ(ae.getIHDRTarget(), (cur + 47) / 2);
  EXPECT_EQ(ae.getIHDRTarget(), cur);
}

TEST_F(AeHdrTarget, TargetLimitsAndZeroMean) {
  ae.m_u4CWValue = 100;
  uint32_t target = 99;
  ae.calHdrTarget(target);  // empty RGB histogram: mean 0 ends with target 0
  EXPECT_EQ(target, 0u);
  ae.m_rRGBHist.RGB[200] = 1000;
  ae.m_u4RGBCount = 1000;
  x.word(1985, 10);
  x.word(1992, 10);
  x.word(1989, 200);  // AOE target 200 at every LV: gain 1x, candidate 100
  x.word(1990, 200);
  x.word(1991, 200);
  ae.NSProb = 0;
  // Limits: low 120 above high 80 -> the result is high.
  t.word(1630, 0);
  t.word(1631, 120);
  t.word(1632, 0);
  t.word(1633, 120);
  t.word(1634, 0);
  t.word(1635, 80);
  t.word(1636, 0);
  t.word(1637, 80);
  ae.HdrLV = -50;
  ae.calHdrTarget(target);
  EXPECT_EQ(ae.m_u4AOEGainX1024, 1024u);
  EXPECT_EQ(ae.m_u4HdrTargetCand, 100u);
  EXPECT_EQ(target, 80u);  // a candidate between high 80 and low 120 takes high
  ae.m_u4CWValue = 50;     // candidate 50, below both: low
  ae.calHdrTarget(target);
  EXPECT_EQ(target, 120u);
}

TEST_F(AeHdrTarget, HdrInfoWithoutRatioIsGuarded) {
  ae.HdrStableRatio = 50;
  camtest::LogCapture log;
  ae.calcHDRInfo();
  EXPECT_EQ(ae.cHdrSEInfo, 0);
  EXPECT_TRUE(log.Contains("HDR ratio 50 unusable", 'E', "HdrAeAlgo"));
  ae.HdrStableRatio = 400;
  ae.RMGt = 512;
  ae.RMGk = 4096;
  ae.cHdrSECurrY = 200;
  x.word(2034, 100);
  ae.calcHDRInfo();
  EXPECT_LE(ae.cHdrSEInfo, 0);
  EXPECT_GE(ae.cHdrSEInfo, -200);  // SEEV within 0 .. RatioEV of 4x
}

}  // namespace
