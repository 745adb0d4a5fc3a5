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
