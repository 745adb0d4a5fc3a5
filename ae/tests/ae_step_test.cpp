// Exposure steps: closed loop over a synthetic scene, the three-frame cycle,
// the limiter, the equivalent translation and the fine split.
#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "ae_algo.h"
#include "camera_test_support.h"
#include "tests/ae_fixture.h"

namespace {

using NS3A::AeAlgoIp;
using aetest::Frame;

uint32_t L(uint32_t y) { return y == 0 ? 0 : static_cast<uint32_t>(lround(1000.0 * log2(static_cast<double>(y)))); }

// A scene whose block luminance is proportional to exposure time x gains,
// with an exposure table of 0.1 EV steps.
class ClosedLoop : public ::testing::Test {
 protected:
  static constexpr int kEntries = 160;
  ClosedLoop() : ae(NSIspTuning::ESensorDev_Main), frame(10, 10) {
    ae.m_pAETuning = tuning.rec.get();
    ae.m_pAEExtTuning = ext.rec.get();
    tuning.blocks(5, 5);
    tuning.word(3728 / 4, 1);  // in-stable threshold, index steps
    tuning.word(3732 / 4, 3);  // out-of-stable threshold
    ext.word(1, 256);          // AFE gain range: fractions below and above 1x fit
    ext.word(2, 16384);
    frame.attach(ae);
    aetest::tenthEvTable(kEntries, table, pline, ae);
    ae.m_u4CWRecommend = 60;
    in.ShtterDelay = 2;
  }
  // Luminance of the scene for a setting: k * exposure * gains.
  void expose(const strEvSetting& s) {
    const double y = gainPerUs * s.u4ExposureTime * (s.u4AfeGain / 1024.0) * (s.u4IspGain / 1024.0);
    frame.fillLum(static_cast<uint32_t>(std::min(255.0, y)));
  }
  // One frame of the road: statistics, scene data, smooth index, fine split.
  void step(const strEvSetting& s) {
    expose(s);
    ae.parserAEInput(&in);
    frame.run(ae);
    ae.getAEStatisticData_v2p0();
    ae.getAESmoothIdx(&in, &out);
    ae.getEVFinerGrad(&out, ae.m_u4FracGain);
    in.FrameCnt++;
  }
  AeAlgoIp ae;
  aetest::Tuning tuning;
  aetest::ExtTuning ext;
  Frame frame;
  std::vector<strAETableEntry> table;
  std::unique_ptr<AE_PLINE_INFO_T> pline;
  strAEInput in{};
  strAEOutput out{};
  double gainPerUs = 0.01;
};

struct LoopCase {
  uint32_t startIndex;
  int direction;  // +1: the index must rise (too dark), -1: fall (too bright)
};

class ClosedLoopDirections : public ClosedLoop, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(ClosedLoopDirections, ConvergesMonotonicallyAndSettles) {
  const LoopCase c = GetParam();
  ae.m_u4IndexF = ae.m_u4Index = c.startIndex;
  strEvSetting s = table[c.startIndex].u4Eposuretime ? strEvSetting{table[c.startIndex].u4Eposuretime, 1024, 1024}
                                                     : strEvSetting{};
  int frames = 0;
  int stableAt = -1;
  for (; frames < 30; ++frames) {
    const uint32_t before = ae.m_u4IndexF;
    step(s);
    s = out.EvSetting;
    if (ae.m_bAEStable == 1) {
      stableAt = frames;
      break;
    }
    // Until stable, every frame moves the index the right way.
    if (c.direction > 0) {
      EXPECT_GT(ae.m_u4IndexF, before) << "frame " << frames;
    } else {
      EXPECT_LT(ae.m_u4IndexF, before) << "frame " << frames;
    }
  }
  ASSERT_GE(stableAt, 0) << "never stable";
  // Steps of at least 40 % of the EV gap (the moving-ratio floor) bound the frame count.
  EXPECT_LE(stableAt, 14);
  // The settled luminance sits within the stable threshold of the target: one index step plus two levels.
  const int32_t diff = static_cast<int32_t>(L(ae.m_u4CWValue)) - static_cast<int32_t>(L(60));
  EXPECT_LE(std::abs(diff), 100 + static_cast<int32_t>(L(62) - L(60)));
  // Stable frames keep the exposure.
  const uint32_t settled = ae.m_u4IndexF;
  step(s);
  step(out.EvSetting);
  EXPECT_EQ(ae.m_bAEStable, 1);
  EXPECT_LE(std::abs(static_cast<int>(ae.m_u4IndexF) - static_cast<int>(settled)), 1);
}

INSTANTIATE_TEST_SUITE_P(DarkAndBright, ClosedLoopDirections,
                         ::testing::Values(LoopCase{5, +1}, LoopCase{30, +1}, LoopCase{150, -1}, LoopCase{110, -1}));

TEST_F(ClosedLoop, OneShotReachesTargetInOneStep) {
  ae.m_bAEOneShot = 1;
  ae.m_u4IndexF = ae.m_u4Index = 40;
  strEvSetting s{table[40].u4Eposuretime, 1024, 1024};
  step(s);
  const uint32_t firstCW = ae.m_u4CWValue;
  EXPECT_LT(firstCW, 30u);
  step(out.EvSetting);
  const int32_t diff = static_cast<int32_t>(L(ae.m_u4CWValue)) - static_cast<int32_t>(L(60));
  EXPECT_LE(std::abs(diff), 100);  // within one index step after one step
  step(out.EvSetting);
  EXPECT_EQ(ae.m_bAEStable, 1);
}

TEST_F(ClosedLoop, PerFrameCycleSpreadsTheDelta) {
  tuning.word(2464 / 4, 1);  // per-frame mode
  tuning.word(2456 / 4, 1);  // light weights for 10 < Y < 200
  tuning.word(2448 / 4, 200);
  ae.m_bAEOneShot = 1;       // whole difference: D = L[100] - L[50] = 1000 -> 10 steps
  ae.m_u4CWRecommend = 100;
  ae.m_u4IndexF = 50;
  frame.fillLum(50);
  in.FrameCnt = 0;
  frame.run(ae);
  ae.getAESmoothIdx(&in, &out);
  EXPECT_EQ(ae.m_i4Cycle0FullDeltaIdx, 80);
  EXPECT_EQ(ae.m_i4deltaIndex, 48);  // ((65 * 80) / 800) * 8
  EXPECT_EQ(ae.m_u4IndexF, 56u);
  in.FrameCnt = 1;
  ae.getAESmoothIdx(&in, &out);
  EXPECT_EQ(ae.m_i4deltaIndex, 20);  // 25 * 80 / 100
  in.FrameCnt = 2;
  ae.getAESmoothIdx(&in, &out);
  EXPECT_EQ(ae.m_i4deltaIndex, 8);  // 10 * 80 = 800 -> 8
  // Not-per-frame mode applies the whole delta at once.
  ae.m_bAENotPerFrameMode = 1;
  ae.m_u4IndexF = 50;
  in.FrameCnt = 3;
  ae.getAESmoothIdx(&in, &out);
  EXPECT_EQ(ae.m_i4deltaIndex, 80);
  EXPECT_EQ(ae.m_u4IndexF, 60u);
  EXPECT_EQ(out.i4DeltaIdx, 10);
}

TEST_F(ClosedLoop, NegativeFrameCounterAppliesNothing) {
  tuning.word(2464 / 4, 1);
  ae.m_bAEOneShot = 1;
  ae.m_u4CWRecommend = 100;
  ae.m_u4IndexF = 50;
  frame.fillLum(50);
  frame.run(ae);
  in.FrameCnt = -1;
  ae.getAESmoothIdx(&in, &out);
  EXPECT_EQ(ae.m_i4deltaIndex, 0);
  EXPECT_EQ(ae.m_u4IndexF, 50u);
}

TEST_F(ClosedLoop, MissingTableWritesDefaultsEveryFrame) {
  ae.m_pPLineTableF = nullptr;
  camtest::LogCapture log;
  out.u4Word24 = 1;
  ae.getAESmoothIdx(&in, &out);
  ae.getAESmoothIdx(&in, &out);
  EXPECT_EQ(log.Count("Err:  2216: [getAESmoothIdx] AE PLine Table is NULL, use default setting 33333/1024/1024",
                      'E'),
            2u);
  EXPECT_EQ(out.EvSetting.u4ExposureTime, 33333u);
  EXPECT_EQ(out.EvSetting.u4AfeGain, 1024u);
  EXPECT_EQ(out.u4Word24, 384u);
  EXPECT_EQ(out.u4Word28, 4095u);
  EXPECT_EQ(out.ExtSetting[3].u4IspGain, 1024u);
}

TEST_F(ClosedLoop, SensorSlotOutsideHistoryIsRejected) {
  ae.eSensorDev = 9;
  camtest::LogCapture log;
  ae.getAESmoothIdx(&in, &out);
  EXPECT_TRUE(log.Contains("sensor slot 9", 'E'));
  ae.eSensorDev = 3;
  ae.m_u4IndexF = 12;
  ae.getAESmoothIdx(&in, &out);
  EXPECT_EQ(ae.m_u4SlotIndexF[3], ae.m_u4IndexF);
}

TEST_F(ClosedLoop, ConvergedFrameKeepsFraction) {
  frame.fillLum(60);
  frame.run(ae);
  ae.m_i4EvDiffFrac = 37;
  ae.m_u4FracGain = 1050;
  EXPECT_EQ(ae.getDeltaIndex_v2p0(), 0);
  EXPECT_EQ(ae.i4PredDeltaEV, 0);
  EXPECT_EQ(ae.m_i4EvDiffFrac, 37);
  EXPECT_EQ(ae.m_u4FracGain, 1050u);
}

TEST_F(ClosedLoop, OneShotRoundsHalfAwayFromZero) {
  // D = L[R] - (L[CW] - carried fraction): L[100] - L[50] = 1000 exactly, so a carry of -850 leaves D = 150.
  ae.m_bAEOneShot = 1;
  ae.m_u4IndexF = 50;
  ae.m_u4CWRecommend = 100;
  frame.fillLum(50);
  frame.run(ae);
  ae.i4PrevEvDiffFrac = -850;
  EXPECT_EQ(ae.getDeltaIndex_v2p0(), 16);
  EXPECT_EQ(ae.m_i4EvDiffFrac, -50);
  EXPECT_EQ(ae.m_u4FracGain, static_cast<uint32_t>((pow(2.0, -0.05) + 0.00048) * 1024));
  frame.fillLum(200);
  frame.run(ae);
  ae.i4PrevEvDiffFrac = 850;  // D = -1000 + 850 = -150
  EXPECT_EQ(ae.getDeltaIndex_v2p0(), -16);
  EXPECT_EQ(ae.m_i4EvDiffFrac, 50);
}

TEST_F(ClosedLoop, ZeroEVBaseMakesNoStep) {
  ae.m_u4EVBase = 0;
  frame.fillLum(10);
  frame.run(ae);
  camtest::LogCapture log;
  EXPECT_EQ(ae.getDeltaIndex_v2p0(), 0);
  EXPECT_TRUE(log.Contains("EV base 0", 'E'));
}

TEST_F(ClosedLoop, ZeroTargetBecomes47) {
  ae.m_u4CWRecommend = 0;
  frame.fillLum(47);
  frame.run(ae);
  ae.getDeltaIndex_v2p0();
  EXPECT_EQ(ae.m_u4CWRecommend, 47u);
}

TEST_F(ClosedLoop, ExactModeConvergesWithinFourLevels) {
  ae.m_bExactConvergeMode = 1;
  ae.m_u4CWRecommend = 100;
  for (uint32_t y : {96u, 97u, 103u, 104u}) {
    frame.fillLum(y);
    frame.run(ae);
    EXPECT_EQ(ae.isConverged_v2p0(), (y == 97u || y == 103u) ? 1 : 0) << y;
  }
}

TEST_F(ClosedLoop, CorruptStableThresholdsSaturate) {
  // 30,000,000 steps of 100 overflow 32 bits: the threshold saturates.
  tuning.word(3728 / 4, 30000000);
  tuning.word(3732 / 4, -30000000);
  ae.m_bAEStable = 0;
  EXPECT_EQ(ae.getConvergeThd(), INT32_MAX);
  ae.m_bAEStable = 1;
  EXPECT_EQ(ae.getConvergeThd(), INT32_MIN);
  // Real thresholds are unchanged: 2 steps plus the wider of the two-level
  // spans around 60 (60 to 58 is wider than 60 to 62).
  tuning.word(3732 / 4, 2);
  EXPECT_EQ(ae.getConvergeThd(), static_cast<int32_t>(200 + L(60) - L(58)));
}

TEST_F(ClosedLoop, ExactModeWithHugeTarget) {
  ae.m_bExactConvergeMode = 1;
  ae.m_u4CWRecommend = 0x80000000u;
  frame.fillLum(0);
  frame.run(ae);
  EXPECT_EQ(ae.isConverged_v2p0(), 0);
  ae.m_u4CWRecommend = 2;
  EXPECT_EQ(ae.isConverged_v2p0(), 1);
}

TEST_F(ClosedLoop, RealBVSaturatesWithCorruptMaxBV) {
  ae.m_u4Index = 30;
  ae.m_i4EvDiffFrac = 0;
  EXPECT_EQ(ae.getAERealBV(47), 100 * 100 - 30 * 100);
  EXPECT_EQ(ae.m_i4RealBV, 70);
  pline->i4MaxBV = INT32_MIN;
  EXPECT_EQ(ae.getAERealBV(47), INT32_MIN);
  EXPECT_EQ(ae.m_i4RealBV, INT32_MIN / 100);
  pline->i4MaxBV = INT32_MAX;
  ae.i4BVOffset = INT32_MIN;
  EXPECT_EQ(ae.getAERealBV(47), INT32_MAX);
}

// Found by the frame fuzzer: with the largest EV base a fraction of 40 EV
// made the fractional gain 1024 * 2^40, beyond any integer.
TEST_F(ClosedLoop, FractionalGainOfAHugeEVBaseSaturates) {
  tuning.word(3728 / 4, 0);  // no in-stable steps: the threshold is the level width only
  ae.m_u4EVBase = 100000;
  ae.m_bAEOneShot = 1;
  ae.m_u4IndexF = ae.m_u4EffectiveIndex = 50;  // away from the table ends
  ae.m_u4CWRecommend = 100;
  frame.fillLum(50);
  frame.run(ae);
  ae.i4PrevEvDiffFrac = 39000;  // D = L[100] - L[50] + 39000 = 40000
  EXPECT_EQ(ae.getDeltaIndex_v2p0(), 0);
  EXPECT_EQ(ae.m_i4EvDiffFrac, 40000);
  EXPECT_EQ(ae.m_u4FracGain, UINT32_MAX);
}

// The take-break prediction of the second cycle frame: with the EV base
// raised to its largest accepted value between frames, 2^(step x base)
// is beyond any integer and is limited before conversion.
TEST_F(ClosedLoop, TakeBreakPredictionOfAHugeStepIsLimited) {
  tuning.word(2464 / 4, 1);  // per-frame cycle
  ae.m_bAEOneShot = 1;
  ae.m_u4IndexF = ae.m_u4EffectiveIndex = 50;
  ae.m_u4CWRecommend = 120;
  frame.fillLum(30);  // two EV dark: 20 steps
  frame.run(ae);
  in.FrameCnt = 0;
  ae.getAESmoothIdx(&in, &out);
  ASSERT_EQ(ae.m_i4Cycle0FullDeltaIdx, 160);
  ae.NolinearAccEn = 1;
  ae.m_u4EVBase = 100000;
  in.FrameCnt = 1;
  camtest::LogCapture log;
  ae.m_bAEAlgoLogEnable = 1;
  ae.getAESmoothIdx(&in, &out);
  EXPECT_TRUE(log.Contains("u8TakeBreakEn:0 -1 "));
}

TEST_F(ClosedLoop, ZeroStableThreshold) {
  tuning.word(3776 / 4, 1);
  EXPECT_EQ(ae.getConvergeThd(), 0);
}

// Step-response prediction of the per-frame mode: last frame at 30, this one
// at 60 (one EV up), target 120, equivalent ratio eq of the last step.
struct PredictCase {
  uint32_t eq;
  int32_t prevDelta;   // eighths of a step; with EVBase 100 the commanded EV is prevDelta * 100 / 8
  uint32_t ratio;      // predicted ratio
  uint32_t predicted;  // CW value after the prediction
};

class StepPrediction : public ClosedLoop, public ::testing::WithParamInterface<PredictCase> {};

TEST_P(StepPrediction, RatioAndPredictedValue) {
  const PredictCase c = GetParam();
  tuning.word(2464 / 4, 1);    // per-frame mode
  tuning.word(2448 / 4, 255);  // prediction for every luminance
  ae.m_bPerFrameETFlag = 1;
  ae.m_u4CWRecommend = 120;
  ae.m_u4EqRatioBase = 1000;
  ae.u4OriEqRatio = c.eq;
  ae.OriCWV = 30;
  ae.m_i4PreAEDeltaIndex = c.prevDelta;
  frame.fillLum(60);
  frame.run(ae);
  const int32_t d = ae.getDeltaIndex_v2p0();
  EXPECT_EQ(ae.u4OriEqRatio, c.ratio);
  EXPECT_EQ(ae.m_u4CWValue, c.predicted);
  if (c.predicted == 120) {
    EXPECT_EQ(d, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, StepPrediction,
    ::testing::Values(
        // 1 EV measured for 2 EV commanded: response 50 %, ratio 1000 * 2^0.5;
        // predicted (60 * 1414 + 500) / 1000 = 85.
        PredictCase{2000, 160, 1414, 85},
        // 1 EV measured for 0.1 EV commanded with a ratio of 8: 1000 * 8^10 is
        // far beyond any integer; the ratio is limited and the prediction
        // reaches the target, so no further step follows.
        PredictCase{8000, 8, 1000000, 120}));

TEST_F(ClosedLoop, MeteringWindowDroppedWhenLuminanceLeavesBand) {
  ext.word(716 / 4, 150);
  ext.word(720 / 4, 50);
  ae.m_bAEMeteringEnable = 1;
  ae.m_u4MeterWinNum = 1;
  ae.m_MeterWin[0] = {0, 9, 0, 9, 1};
  frame.fillLum(60);
  frame.run(ae);
  ae.getDeltaIndex_v2p0();
  EXPECT_EQ(ae.m_u4MeterStableValue, 60u);
  EXPECT_EQ(ae.m_bAEMeteringEnable, 1);
  frame.fillLum(120);
  frame.run(ae);
  ae.getDeltaIndex_v2p0();
  EXPECT_EQ(ae.m_bAEMeteringEnable, 0);
  EXPECT_EQ(ae.m_u4MeterWinNum, 0u);
}

TEST(AeLimiter, CapsFreePartsAndMultiplier) {
  AeAlgoIp ae(NSIspTuning::ESensorDev_Main);
  aetest::Tuning t;
  ae.m_pAETuning = t.rec.get();
  for (int k = 0; k < 6; ++k) t.byte(2192 + k, static_cast<uint8_t>(5 * (k + 1)));
  t.byte(2216, 1);
  // Caps 0: nothing cut; the step is limited to |lastori - curr|.
  EXPECT_EQ(ae.AeLimitCaptureEv(60, 50, 56), 54);
  EXPECT_EQ(ae.AeLimitCaptureEv(40, 50, 30), 40);
  // Caps 127 and free parts 0: the whole step is cut.
  for (int k = 0; k < 6; ++k) {
    t.byte(2204 + 2 * k, 127);
    t.byte(2205 + 2 * k, static_cast<uint8_t>(-127));
  }
  t.byte(2216, 100);
  EXPECT_EQ(ae.AeLimitCaptureEv(60, 50, 0), 50);
  EXPECT_EQ(ae.AeLimitCaptureEv(41, 50, 0), 50);
  // Free parts pass: a = 3 at every breakpoint.
  for (int k = 0; k < 6; ++k) t.byte(2198 + k, 3);
  EXPECT_EQ(ae.AeLimitCaptureEv(60, 50, 0), 53);
  EXPECT_EQ(ae.AeLimitCaptureEv(40, 50, 0), 47);
  // Equal breakpoints do not divide by zero.
  for (int k = 0; k < 6; ++k) t.byte(2192 + k, 4);
  EXPECT_EQ(ae.AeLimitCaptureEv(60, 50, 0), 53);
}

TEST(AeLimiter, SmoothIndexRunsLimiter) {
  AeAlgoIp ae(NSIspTuning::ESensorDev_Main);
  aetest::Tuning t;
  ae.m_pAETuning = t.rec.get();
  t.byte(2216, 1);
  ae.m_bAELimiterEnable = 1;
  ae.m_i4LimiterLastIdx = 50;
  ae.m_i4LimiterLastOriIdx = 52;
  int idx = 70;
  ae.getLimitorRange(idx);
  EXPECT_EQ(ae.m_u4LimiterAvgIdx, 70u);
  EXPECT_EQ(idx, 50 + 18);  // q = |52 - 70|
  EXPECT_EQ(ae.m_u4FracGain, 1024u);
  ae.m_bAELimiterEnable = 0;
  idx = 33;
  ae.getLimitorRange(idx);
  EXPECT_EQ(idx, 33);
  EXPECT_EQ(ae.m_u4LimiterAvgIdx, 0u);
}

TEST(AeTranslation, EquivalentRatio) {
  AeAlgoIp ae(NSIspTuning::ESensorDev_Main);
  ae.NextActExp = 10000;
  ae.m_u4PrevAplExp = 10000;
  ae.m_u4PrevAplAfe = 1024;
  ae.m_u4PrevAplIsp = 1024;
  ae.m_u4CWValue = 40;
  strEvSetting s{20000, 1024, 1024};
  EXPECT_EQ(ae.calEquivalentTranslation(7, &s), 7);
  EXPECT_EQ(ae.u4OriEqRatio, 2000u);
  EXPECT_EQ(ae.NCwv, 80u);
  EXPECT_EQ(ae.m_u4EqRatioBase, 1000u);
  ae.m_u4PrevAplAfe = 0;  // zero gain ratio is limited to 1
  ae.calEquivalentTranslation(7, &s);
  EXPECT_EQ(ae.u4OriEqRatio, 1u);
  ae.NextActExp = 0;
  ae.calEquivalentTranslation(7, &s);
  EXPECT_EQ(ae.m_u4EqRatioBase, 0u);
}

// Fine split cases: exposure, gains, fraction, ISP ceiling, AFE range, flicker and mode.
struct SplitCase {
  const char* name;
  strEvSetting in;
  uint32_t frac, ispCeiling, afeMin, afeMax;
  int32_t flickerMode, aeMode;
  strEvSetting want;
  uint32_t fail;
};

class FineSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(FineSplit, Table) {
  const SplitCase c = GetParam();
  AeAlgoIp ae(NSIspTuning::ESensorDev_Main);
  aetest::Tuning t;
  aetest::ExtTuning x;
  ae.m_pAETuning = t.rec.get();
  ae.m_pAEExtTuning = x.rec.get();
  x.word(1, static_cast<int32_t>(c.afeMin));
  x.word(2, static_cast<int32_t>(c.afeMax));
  strAETableEntry last{10000, 1024, c.ispCeiling, 0, {0, 0}};
  AE_PLINE_INFO_T pline{};
  pline.i4Word1 = 1;
  pline.pCurrentTable = &last;
  ae.m_pAEPLineInfo = &pline;
  ae.FlickerMode = c.flickerMode;
  ae.m_i4AEMode = c.aeMode;
  ae.m_u4FracGain = c.frac;
  strAEOutput out{};
  out.EvSetting = c.in;
  ae.getEVFinerGrad(&out, c.frac);
  EXPECT_EQ(out.EvSetting.u4ExposureTime, c.want.u4ExposureTime) << c.name;
  EXPECT_EQ(out.EvSetting.u4AfeGain, c.want.u4AfeGain) << c.name;
  EXPECT_EQ(out.EvSetting.u4IspGain, c.want.u4IspGain) << c.name;
  EXPECT_EQ(ae.m_bFineSplitFail, c.fail) << c.name;
  EXPECT_EQ(out.u4FracGain, c.fail ? 1024u : c.frac) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FineSplit,
    ::testing::Values(
        SplitCase{"isp", {30000, 1024, 1024}, 1100, 8192, 1024, 8192, 1, 0, {30000, 1024, 1100}, 0},
        SplitCase{"none", {30000, 1024, 1024}, 1024, 8192, 1024, 8192, 1, 0, {30000, 1024, 1024}, 0},
        SplitCase{"afe", {30000, 2048, 1024}, 900, 8192, 1024, 8192, 1, 0, {30000, 1800, 1024}, 0},
        SplitCase{"give up", {30000, 8192, 1024}, 1100, 1024, 1024, 8192, 1, 0, {30000, 8192, 1024}, 1},
        SplitCase{"short exposure", {8000, 1024, 1024}, 1100, 1024, 1024, 1024, 1, 1, {8594, 1024, 1024}, 0},
        SplitCase{"afe before the grid", {20000, 2048, 1024}, 900, 1024, 1024, 2048, 1, 1, {20000, 1800, 1024}, 0},
        SplitCase{"60 Hz grid", {20000, 2048, 1024}, 900, 1024, 1200, 1700, 0, 1, {24999, 1440, 1024}, 0},
        SplitCase{"50 Hz grid", {25000, 2048, 1024}, 900, 1024, 1200, 1700, 1, 1, {30000, 1500, 1024}, 0},
        SplitCase{"automatic, 50 Hz grid, no gain fits", {20000, 2048, 1024}, 900, 1024, 1200, 1700, 2, 1, {20000, 2048, 1024}, 1},
        SplitCase{"AE mode not 1 gives up", {20000, 2048, 1024}, 900, 1024, 1200, 1700, 0, 0, {20000, 2048, 1024}, 1},
        SplitCase{"no grid below a period", {9000, 4096, 2048}, 600, 1024, 1024, 2048, 0, 1, {9000, 4096, 2048}, 1},
        SplitCase{"ceiling limit", {30000, 1024, 1024}, 1100, 20000, 1024, 1024, 1, 0, {30000, 1024, 1100}, 0}));

TEST(FineSplitExtra, CeilingNeverAbove16384AndDebugValues) {
  AeAlgoIp ae(NSIspTuning::ESensorDev_Main);
  aetest::Tuning t;
  aetest::ExtTuning x;
  ae.m_pAETuning = t.rec.get();
  ae.m_pAEExtTuning = x.rec.get();
  x.word(1, 1024);
  x.word(2, 1024);
  strAETableEntry last{10000, 1024, 40000, 0, {0, 0}};
  AE_PLINE_INFO_T pline{};
  pline.i4Word1 = 1;
  pline.pCurrentTable = &last;
  ae.m_pAEPLineInfo = &pline;
  strAEOutput out{};
  out.EvSetting = {30000, 1024, 16000};
  ae.m_u4FracGain = 1100;
  ae.getEVFinerGrad(&out, 1100);  // 16000 * 1100 / 1024 = 17188 > 16384
  EXPECT_EQ(ae.m_bFineSplitFail, 1u);
  EXPECT_EQ(ae.i4PrevEvDiffFrac, 0);

  {
    camtest::ScopedProperty p("debug.ae.stability", "2");
    ae.getEVFinerGrad(&out, 1100);
    const uint32_t a1 = out.EvSetting.u4AfeGain;
    ae.getEVFinerGrad(&out, 1100);
    const uint32_t a2 = out.EvSetting.u4AfeGain;
    EXPECT_NE(a1, a2);
    EXPECT_TRUE((a1 == 4096 && a2 == 8192) || (a1 == 8192 && a2 == 4096));
  }
  {
    camtest::ScopedProperty p("debug.ae.stability", "9");
    ae.m_i4EvDiffFrac = 40;
    ae.m_u4FracGain = 1100;
    ae.getEVFinerGrad(&out, 1100);
    EXPECT_EQ(ae.m_u4FracGain, 1024u);
    EXPECT_EQ(ae.m_i4EvDiffFrac, 0);
  }
  // Without an exposure table the ISP gain cannot take the fraction; the AFE gain still can.
  ae.m_pAEPLineInfo = nullptr;
  x.word(2, 4096);
  out.EvSetting = {30000, 1024, 1024};
  ae.m_u4FracGain = 1100;
  ae.getEVFinerGrad(&out, 1100);
  EXPECT_EQ(out.EvSetting.u4AfeGain, 1100u);
}

}  // namespace
