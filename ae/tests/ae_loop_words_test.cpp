// Closed-loop exposure with single tuning words at their limits, the table-end
// stable test and the three-exposure smoothing weights.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "ae_algo.h"
#include "qvn_platform_log.h"
#include "tests/ae_fixture.h"

namespace {

using aetest::LoopWord;
using aetest::Rec;
using aetest::Rig;
using aetest::Road;

int32_t L(uint32_t y) {
  return y == 0 ? 0 : static_cast<int32_t>(lround(1000.0 * log2(static_cast<double>(y))));
}

void dropLine(void*, int, const char*, const char*) {}

// Keeps the error lines of extreme words out of the test output.
struct QuietLog {
  QuietLog() { platform_log_set_sink(dropLine, nullptr); }
  ~QuietLog() { platform_log_set_sink(nullptr, nullptr); }
};

// Scenes of the rig: a dark room (about 2 EV under the target at the start
// index), a bright one (about 2 EV over), and the dark room turning bright
// at half the run.
enum class Scene { Dark, Bright, DarkToBright };

struct WordCase {
  const char* name;
  Road road;
  Scene scene;
  std::vector<std::pair<LoopWord, int32_t>> words;
  int32_t sensorMode;
  bool metering, motion;
};

void PrintTo(const WordCase& c, std::ostream* os) { *os << c.name; }

LoopWord W(Rec r, uint16_t i) { return LoopWord{r, i, 0, 0, 0}; }
LoopWord AeByte(size_t b) { return W(Rec::Ae, static_cast<uint16_t>(b / 4)); }

class AeLoopWords : public ::testing::TestWithParam<WordCase> {};

// Every word below at an int limit used to overflow (or, for the stable
// thresholds, to read as a near-infinite threshold).  The loop must stay
// defined and keep its outputs in range.  Away from the table ends it may
// enter the stable state only within the in-stable threshold of its target
// (the tuning's steps, a negative count read as 0, plus two levels) and stay
// there only within the out-of-stable one (3 steps plus two levels); and it
// must still reach the target.
TEST_P(AeLoopWords, LoopStaysDefinedTruthfulAndReachesTarget) {
  const WordCase& c = GetParam();
  QuietLog quiet;
  Rig rig;
  NS3A::AeAlgoIp& ae = rig.ae;
  for (const auto& w : c.words) rig.set(w.first, w.second);
  ae.i4SensorMode = c.sensorMode;
  if (c.metering) {
    ae.m_bAEMeteringEnable = 1;
    ae.m_u4MeterWinNum = 1;
    ae.m_MeterWin[0] = AE_METER_WIN_T{0, 9, 0, 9, 1};
  }
  if (c.motion) ae.m_i4Gyro[0] = 1000;  // motion probability 1024, above its threshold
  const int frames = 160;
  const int32_t levels = std::max(L(62) - L(60), L(60) - L(58));
  const int32_t inSteps = std::max(0, rig.get(AeByte(c.metering ? 3764 : 3728)));
  const int32_t enterSpan = 100 * std::min(inSteps, 3) + levels, stableSpan = 300 + levels;
  int32_t wasStable = 0;
  for (int f = 0; f < frames; ++f) {
    const bool dark = c.scene == Scene::Dark || (c.scene == Scene::DarkToBright && f < frames / 2);
    rig.scene(dark ? 0.0004 : 0.01, dark ? 0.02 : 0.5);
    rig.frame(c.road);
    ASSERT_LE(ae.m_u4IndexF, ae.m_u4IndexFMax) << f;
    const int32_t off = std::abs(L(ae.m_u4CWValue) - L(ae.m_u4CWRecommend));
    const bool atEnd = ae.m_u4IndexF == ae.m_u4IndexFMax || ae.m_u4IndexF == ae.m_u4IndexFMin;
    if (ae.m_bAEStable == 1 && !atEnd) {
      ASSERT_LE(off, wasStable == 1 ? stableSpan : enterSpan) << "stable while off target, frame " << f;
    }
    wasStable = ae.m_bAEStable;
    if (c.road == Road::Hdr) {
      ASSERT_GE(ae.i4HdrRatio, 100) << f;
      ASSERT_LE(ae.i4HdrRatio, 1600) << f;
    }
  }
  EXPECT_LE(std::abs(L(ae.m_u4CWValue) - L(ae.m_u4CWRecommend)), stableSpan);
}

const int32_t kMin = INT32_MIN, kMax = INT32_MAX;

INSTANTIATE_TEST_SUITE_P(
    Limits, AeLoopWords,
    ::testing::Values(
        // Moving-ratio table entries (gain, bright ratio at high Y, dark ratio
        // at the target) of the caller's preview table, in both cycle modes.
        WordCase{"gain_max", Road::Normal, Scene::Dark, {{W(Rec::Moving, 1), kMax}}, 0, false, false},
        WordCase{"gain_min_cycle",
                 Road::Normal,
                 Scene::Bright,
                 {{W(Rec::Moving, 1), kMin}, {AeByte(2464), 1}},
                 0,
                 false,
                 false},
        WordCase{
            "bright_ratio_min", Road::Normal, Scene::Bright, {{W(Rec::Moving, 4), kMin}}, 0, false, false},
        WordCase{"bright_ratio_max_cycle",
                 Road::Normal,
                 Scene::Bright,
                 {{W(Rec::Moving, 4), kMax}, {AeByte(2464), 1}},
                 0,
                 false,
                 false},
        WordCase{"dark_ratio_max", Road::Normal, Scene::Dark, {{W(Rec::Moving, 6), kMax}}, 0, false, false},
        WordCase{"dark_ratio_min_cycle",
                 Road::Normal,
                 Scene::Dark,
                 {{W(Rec::Moving, 6), kMin}, {AeByte(2464), 1}},
                 0,
                 false,
                 false},
        // Lower luminance bound of the light cycle weights (ten times the word).
        WordCase{"pred_y_low_max",
                 Road::Normal,
                 Scene::Dark,
                 {{AeByte(2456), kMax}, {AeByte(2464), 1}},
                 0,
                 false,
                 false},
        WordCase{"pred_y_low_min",
                 Road::Normal,
                 Scene::Dark,
                 {{AeByte(2456), kMin}, {AeByte(2464), 1}},
                 0,
                 false,
                 false},
        // Stable thresholds in index steps: negative ones read as 0.
        WordCase{"in_stable_min", Road::Normal, Scene::Dark, {{AeByte(3728), kMin}}, 0, false, false},
        WordCase{
            "out_stable_min", Road::Normal, Scene::DarkToBright, {{AeByte(3732), kMin}}, 0, false, false},
        // HDR convergence words, 80 thousandths of an EV each.
        WordCase{"hdr_preview_thresholds",
                 Road::Hdr,
                 Scene::DarkToBright,
                 {{W(Rec::Ext, 1300), kMax}, {W(Rec::Ext, 1301), kMin}},
                 0,
                 false,
                 false},
        WordCase{"hdr_video_thresholds",
                 Road::Hdr,
                 Scene::Dark,
                 {{W(Rec::Ext, 1302), 1}, {W(Rec::Ext, 1303), kMax}, {W(Rec::Ext, 1304), kMax}},
                 2,
                 false,
                 false},
        WordCase{"hdr_metering_thresholds",
                 Road::Hdr,
                 Scene::Dark,
                 {{W(Rec::Ext, 1302), 1}, {W(Rec::Ext, 1309), kMin}, {W(Rec::Ext, 1310), kMax}},
                 0,
                 true,
                 false},
        // HDR ratio smoothing step without and with motion.
        WordCase{
            "hdr_ratio_step", Road::Hdr, Scene::DarkToBright, {{W(Rec::Ext, 1952), kMax}}, 0, false, false},
        WordCase{"hdr_ratio_step_motion",
                 Road::Hdr,
                 Scene::DarkToBright,
                 {{W(Rec::Ext, 1953), kMax}, {W(Rec::Ext, 1951), 5}},
                 0,
                 false,
                 true}),
    [](const ::testing::TestParamInfo<WordCase>& i) { return std::string(i.param.name); });

// Stable at a table end means before and after the step at the same end.
TEST(AeTableEnd, StableOnlyAtTheSameEnd) {
  NS3A::AeAlgoIp ae(NSIspTuning::ESensorDev_Main);
  ae.m_u4IndexFMin = 0;
  ae.m_u4IndexFMax = 159;
  const struct {
    uint32_t before, after;
    int32_t boundary;
  } cases[] = {{0, 0, 1}, {159, 159, 1}, {0, 159, 0}, {159, 0, 0}, {5, 159, 0}, {159, 158, 0}};
  for (const auto& c : cases) {
    ae.m_u4EffectiveIndex = c.before;
    ae.m_u4IndexF = c.after;
    EXPECT_EQ(ae.isReachBoundary(), c.boundary) << c.before << " -> " << c.after;
  }
}

// An EV base of 7 against a 0.1-EV table: every step of a dark scene runs
// the index to one end and the next one back to the other.  Such a swing is
// not stable.
TEST(AeTableEnd, SwingBetweenTheEndsIsNotStable) {
  QuietLog quiet;
  Rig rig;
  rig.ae.m_u4EVBase = 7;
  rig.scene(0.0004, 0.02);
  int swings = 0;
  for (int f = 0; f < 40; ++f) {
    const uint32_t before = rig.ae.m_u4IndexF;
    rig.frame(Road::Normal);
    const uint32_t after = rig.ae.m_u4IndexF;
    if ((before == 0 && after == Rig::kEntries - 1) || (before == Rig::kEntries - 1 && after == 0)) {
      ++swings;
      EXPECT_EQ(rig.ae.m_bAEStable, 0) << "frame " << f << ": " << before << " -> " << after;
    }
  }
  EXPECT_GT(swings, 10);
}

// Three-exposure ratio smoothing and limit weights outside 0..1024: on a
// still scene the ratio stays inside the ratio tables' range and settles.
class AeMvHdrWeights : public ::testing::TestWithParam<std::pair<int32_t, int32_t>> {};

TEST_P(AeMvHdrWeights, RatioStaysInRangeAndSettles) {
  QuietLog quiet;
  Rig rig;
  const int32_t smoothW = GetParam().first, limitW = GetParam().second;
  for (uint16_t i = 0; i < 8; ++i) {
    rig.set(W(Rec::MvSmooth, 10 + i), smoothW);
    rig.set(W(Rec::MvSmooth, 28 + i), limitW);
  }
  rig.set(W(Rec::MvSmooth, 18), 1);  // limit table on
  rig.set(W(Rec::MvRatio, 19), -1);  // never hold: the smoothing alone decides
  rig.scene(0.01, 0.5);
  std::vector<int32_t> ratios;
  for (int f = 0; f < 80; ++f) {
    rig.frame(Road::MvHdr);
    ASSERT_GE(rig.ae.i4HdrRatio, 100) << f;
    ASSERT_LE(rig.ae.i4HdrRatio, 1600) << f;
    ratios.push_back(rig.ae.i4HdrRatio);
  }
  for (int f = 60; f < 80; ++f) EXPECT_EQ(ratios[f], ratios[79]) << f;
}

INSTANTIATE_TEST_SUITE_P(Weights, AeMvHdrWeights,
                         ::testing::Values(std::make_pair(INT32_MIN, INT32_MAX),
                                           std::make_pair(INT32_MAX, INT32_MIN), std::make_pair(2000, 1024),
                                           std::make_pair(-5, 1024), std::make_pair(1024, 2000),
                                           std::make_pair(1024, -5)));

}  // namespace

namespace {

using aetest::LoopWord;
using aetest::Rec;
using aetest::Rig;

LoopWord Ext(uint16_t i) { return LoopWord{Rec::Ext, i, 0, 0, 0}; }

// A bright frame at index 100 with the BV acceleration on: the step goes
// down, accelerated, by at most 45 steps of 8.
template <typename Step>
void ExpectAcceleratedStepDown(NS3A::AeAlgoIp& ae, Step step) {
  ae.m_u4EffectiveIndex = 100;
  ae.m_u4CWValue = 250;
  ae.m_u4AccW = 300;
  ae.RealStable = 1000;
  ae.m_i4RealBV = 0;
  const int32_t d = step();
  EXPECT_GE(d, -45 * 8);
  EXPECT_LT(d, 0);
  EXPECT_EQ(ae.NolinearAccEn, 1);
}

// One operation with words or inputs at the int limits that used to
// overflow, each with what it must give instead.
struct SpotCase {
  const char* name;
  void (*run)(Rig& rig);
};

void PrintTo(const SpotCase& c, std::ostream* os) { *os << c.name; }

class AeExtremeSpots : public ::testing::TestWithParam<SpotCase> {};

TEST_P(AeExtremeSpots, DefinedAndAsTheWiderArithmeticGives) {
  QuietLog quiet;
  Rig rig;
  GetParam().run(rig);
}

INSTANTIATE_TEST_SUITE_P(
    Spots, AeExtremeSpots,
    ::testing::Values(
        // A bright ramp from INT32_MIN to INT32_MAX weighs each bin b by b.
        SpotCase{"bright_ramp_over_the_int_range",
                 [](Rig& rig) {
                   rig.set(Ext(1784), INT32_MIN);
                   rig.set(Ext(1785), INT32_MAX);
                   rig.set(Ext(1786), INT32_MIN);
                   rig.set(Ext(1787), INT32_MAX);
                   NS3A::AeAlgoIp& ae = rig.ae;
                   ae.m_rRGBHist.RGB[200] = 6400;
                   ae.calHdrHistProb();
                   EXPECT_EQ(ae.BrightHdrProb, (200 * 6400 + 6400 / 32) / (6400 / 16));
                 }},
        // Full 24-bit histogram bins weighed by INT32_MAX: the dark sum
        // saturates instead of wrapping negative.
        SpotCase{"dark_sum_of_full_bins",
                 [](Rig& rig) {
                   rig.set(Ext(1780), 256);  // every bin dark
                   rig.set(Ext(1782), INT32_MAX);
                   NS3A::AeAlgoIp& ae = rig.ae;
                   for (uint32_t& b : ae.m_rRGBHist.RGB) b = 6u * 0xFFFFFFu;
                   ae.calHdrHistProb();
                   const uint64_t n = 256ull * 6 * 0xFFFFFF;
                   EXPECT_EQ(ae.DarkHdrProb, static_cast<int64_t>((uint64_t{INT64_MAX} + n / 32) / (n / 16)));
                 }},
        // The anti-flicker minimum ratio of word 1929 at INT32_MAX is 100.
        SpotCase{"anti_flicker_ratio_word_max",
                 [](Rig& rig) {
                   rig.set(Ext(1929), INT32_MAX);
                   NS3A::AeAlgoIp& ae = rig.ae;
                   ae.i4HdrRatio = 100;
                   ae.HdrSmoothRatio = 400;
                   ae.calRatio2AEInfo(strEvSetting{40000, 1024, 1024});
                   EXPECT_EQ(ae.i4FlickerFreeRatio100, 100);
                   EXPECT_GE(ae.i4HdrRatio, 100);
                   EXPECT_LE(ae.i4HdrRatio, 1600);
                 }},
        // BV acceleration gains at INT32_MIN: the pre-acceleration at the top
        // of the table still takes at most 45 steps down.
        SpotCase{"hdr_bv_gain_min",
                 [](Rig& rig) {
                   rig.set(Ext(1313), 1);
                   rig.set(Ext(1314), INT32_MIN);
                   NS3A::AeAlgoIp& ae = rig.ae;
                   ae.HdrInitIndex = 15;
                   ae.m_u4Index = ae.m_u4IndexMax;
                   ae.m_u4IndexF = 100;
                   ExpectAcceleratedStepDown(ae, [&ae] { return ae.getHdrDeltaIndex_v2p0(); });
                 }},
        SpotCase{"bv_gain_min",
                 [](Rig& rig) {
                   rig.set(AeByte(3780), 1);
                   rig.set(AeByte(3784), INT32_MIN);
                   NS3A::AeAlgoIp& ae = rig.ae;
                   ae.m_u4IndexF = ae.m_u4IndexFMax;
                   ExpectAcceleratedStepDown(ae, [&ae] { return ae.getDeltaIndex_v2p0(); });
                 }},
        // Probabilities of tuning curves at the int limits: the HDR
        // probability saturates and turns HDR on.
        SpotCase{"final_probability_saturates",
                 [](Rig& rig) {
                   NS3A::AeAlgoIp& ae = rig.ae;
                   ae.EqvHdrProb = 1LL << 40;
                   ae.COEDiffProb = ae.ABLDiffProb = ae.LVProb = INT32_MAX;
                   EXPECT_EQ(ae.calHdrFinalProb(), 1);
                   EXPECT_EQ(ae.TotalProb, INT32_MAX);
                   EXPECT_EQ(ae.FinalProb, INT32_MAX);
                 }},
        // A knee far beyond the code range: points that do not fit saturate
        // (none wraps negative) and the curve still ends at 4095.
        SpotCase{"companding_knee_of_a_huge_rmgt",
                 [](Rig& rig) {
                   NS3A::AeAlgoIp& ae = rig.ae;
                   ae.i4HdrRatio = 400;
                   ae.RMGt = INT32_MAX;
                   ae.calCPNInfo();
                   int saturated = 0;
                   for (int i = 0; i < 7; ++i) {
                     EXPECT_GE(ae.CPN_X[i], 0) << i;
                     EXPECT_GE(ae.CPN_Y[i], 0) << i;
                     saturated += ae.CPN_Y[i] == INT32_MAX ? 1 : 0;
                   }
                   EXPECT_GT(saturated, 0);
                   EXPECT_EQ(ae.CPN_X[6], 4095);
                   EXPECT_EQ(ae.CPN_Y[6], 4095);
                 }},
        // A histogram position at the int limits counts every bin or none.
        SpotCase{"histogram_position_at_the_limits",
                 [](Rig& rig) {
                   uint32_t h[256] = {};
                   h[10] = 30;
                   h[200] = 70;
                   NS3A::AE_HIST_SPEC dark{};
                   dark.u4Dir = NS3A::AE_HIST_DIR_DARK;
                   dark.u4Mode = NS3A::AE_HIST_MODE_POSITION;
                   dark.i4Position = INT32_MAX;
                   rig.ae.calHistSts(dark, h, 256, 100);
                   EXPECT_EQ(dark.u4Count, 100u);
                   EXPECT_EQ(dark.u4Mean, (10u * 30 + 200 * 70) / 100);
                   NS3A::AE_HIST_SPEC bright = dark;
                   bright.u4Dir = NS3A::AE_HIST_DIR_BRIGHT;
                   bright.i4Position = INT32_MIN;
                   rig.ae.calHistSts(bright, h, 256, 100);
                   EXPECT_EQ(bright.u4Count, 100u);
                 }},
        // The auto-bright step word at INT32_MAX blends a value with itself:
        // the value stays.
        SpotCase{"auto_bright_step_max",
                 [](Rig& rig) {
                   NS3A::AeAlgoIp& ae = rig.ae;
                   uint32_t target = 0;
                   ae.BrightEnhanceProb = 2000;
                   ae.calHdrTarget(target);
                   const int32_t raw = ae.m_i4AutoBrightRaw;
                   ae.m_i4AutoBrightMem = raw;
                   rig.set(Ext(1942), INT32_MAX);
                   ae.calHdrTarget(target);
                   EXPECT_EQ(ae.m_i4AutoBrightRaw, raw);
                   EXPECT_EQ(ae.m_i4AutoBrightMem, raw);
                 }},
        // The three-exposure limit table takes |delta| x EV base, saturated:
        // a delta of 2^28 steps reads the last point's weight.
        SpotCase{"three_exposure_limit_input",
                 [](Rig& rig) {
                   rig.set(LoopWord{Rec::MvSmooth, 0, 0, 0, 0}, 0);   // smoothing off
                   rig.set(LoopWord{Rec::MvSmooth, 18, 0, 0, 0}, 1);  // limit on
                   rig.set(LoopWord{Rec::MvSmooth, 19, 0, 0, 0}, 2);
                   rig.set(LoopWord{Rec::MvSmooth, 28, 0, 0, 0}, 1024);
                   rig.set(LoopWord{Rec::MvSmooth, 29, 0, 0, 0}, 0);  // weight 0 from 500 on
                   rig.set(LoopWord{Rec::MvRatio, 19, 0, 0, 0}, -1);  // no hold
                   NS3A::AeAlgoIp& ae = rig.ae;
                   ae.m_i4deltaIndex = INT32_MAX;
                   ae.pre_Ratio = 300;
                   ae.setmVHDRRatioSmooth(strEvSetting{40000, 8192, 1024}, 800);
                   EXPECT_EQ(ae.i4HdrRatio, 300);
                 }},
        // Motion vectors at the int limits: the magnitudes lie beyond every
        // curve point; probability curves at INT32_MAX add up saturated.
        SpotCase{"motion_at_the_limits",
                 [](Rig& rig) {
                   NS3A::AeAlgoIp& ae = rig.ae;
                   for (int k = 0; k < 3; ++k) ae.m_i4Gyro[k] = ae.m_i4Acce[k] = INT32_MIN;
                   ae.calMotionRatio();
                   EXPECT_EQ(ae.i4MotionProb, 2 * 1024);
                   rig.set(Ext(1916), INT32_MAX);
                   rig.set(Ext(1920), INT32_MAX);
                   ae.calMotionRatio();
                   EXPECT_EQ(ae.i4MotionProb, INT32_MAX);
                   EXPECT_EQ(ae.MotionOnOff, 1);
                 }},
        // Hold and smoothing counters at INT32_MAX stay there, and a hold
        // count of INT32_MAX is never passed.
        SpotCase{"counters_at_the_top",
                 [](Rig& rig) {
                   NS3A::AeAlgoIp& ae = rig.ae;
                   rig.set(Ext(1939), INT32_MAX);
                   rig.set(Ext(1926), INT32_MAX);
                   rig.set(Ext(1948), INT32_MAX);
                   ae.m_bAEStable = 1;
                   ae.HdrOnOff = 1;  // new decision, held
                   ae.PvHdrOnOff = 1;
                   ae.m_i4HdrOnOffCnt = INT32_MAX;
                   ae.MotionOnOff = 1;  // new motion decision, held
                   ae.PvMotionOnOff = 1;
                   ae.m_i4MotionCnt = INT32_MAX;
                   ae.AutoAlg_R = 800;  // a new ratio, steady
                   ae.i4PvHdrRatio = 800;
                   ae.HdrRatioCount = INT32_MAX;
                   ae.calHdrSmooth();
                   EXPECT_EQ(ae.m_i4HdrOnOffCnt, INT32_MAX);
                   EXPECT_EQ(ae.PvHdrStableOnOff, 0);
                   EXPECT_EQ(ae.m_i4MotionCnt, INT32_MAX);
                   EXPECT_EQ(ae.PvMotionStableOnOff, 0);
                   EXPECT_EQ(ae.HdrRatioCount, INT32_MAX);
                   EXPECT_EQ(ae.PvHdrStableRatio, 0);
                   // A zero step sets no limit: the walk ends at its ratio at once.
                   rig.set(Ext(1952), 0);
                   ae.PvHdrStableRatio = 800;
                   ae.SmoothTrigger = 1;
                   ae.m_i4SmoothStart = 100;
                   ae.PvSmoothRatio = 100;
                   ae.SmoothCount = INT32_MAX;
                   ae.calHdrRatioSmooth();
                   EXPECT_EQ(ae.SmoothCount, INT32_MAX);
                   EXPECT_EQ(ae.PvSmoothRatio, 800);
                   EXPECT_EQ(ae.SmoothTrigger, 0);
                 }}),
    [](const ::testing::TestParamInfo<SpotCase>& i) { return std::string(i.param.name); });

}  // namespace
