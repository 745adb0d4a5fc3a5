// Local-contrast curve tests: constraints, convergence speeds, target lock
// and a whole frame through LceMain.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "camera_test_support.h"
#include "lce_test_support.h"
#include "lce_util.h"

namespace {

using lcetest::CoreHolder;
using lcetest::DefaultEnv;
using lcetest::FillScene;
using lcetest::Frame;
using lcetest::Map;

// Gives the linear level of log position L on a scale of 1000, floored. L 0 gives 1000, L 1024
// (one decade) gives 10000, and L 3699 gives about 4.1 million.
double Lin(int L) { return std::floor(1000.0 * std::pow(10.0, L / 1024.0)); }

// Linear-light slope of segment a..b of a log curve, 256 = 1.0.
double LinSlope(const int* p, const int* o, int a, int b) {
  // Point 0 is taken as linear 0 rather than Lin(0) = 1000, so the first segment is measured from
  // black. The ratio of output rise to input rise is scaled so that 256 means equal rises.
  const double pa = a == 0 ? 0 : Lin(p[a]);
  const double oa = a == 0 ? 0 : Lin(o[a]);
  return (Lin(o[b]) - oa) * 256.0 / (Lin(p[b]) - pa);
}

TEST(LceConstraint, SlopesStayWithinTheLimitsAndTheCurveAboveIdentity) {
  struct Case {
    const char* name;
    int p[8], o[8];
  };
  // The cases are a dark end far above the identity, outputs under their inputs, inputs out of
  // order or past 3699, and eight equal points. Each case runs with segmented slopes off and on.
  const Case cases[] = {
      {"steep shadows", {0, 900, 1300, 1700, 2100, 2500, 2900, 3300}, {0, 1800, 2500, 2700, 2900, 3100, 3300, 3500}},
      {"below identity", {0, 900, 1300, 1700, 2100, 2500, 2900, 3300}, {0, 800, 1100, 1700, 2000, 2400, 3000, 3200}},
      {"unordered and past the scale",
       {0, 1500, 1200, 1700, 1700, 2500, 3800, 3900},
       {0, 1600, 1500, 2000, 2300, 2600, 4000, 3000}},
      {"all equal", {0, 2000, 2000, 2000, 2000, 2000, 2000, 2000}, {0, 2000, 2000, 2000, 2000, 2000, 2000, 2000}},
  };
  for (int segEnable : {0, 1}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " seg " << segEnable);
      // A fresh core per case, so no state from one case reaches the next.
      CoreHolder h;
      QVN_LCE_ENV_INFO_STRUCT env = DefaultEnv();
      env.rLCETuning.i4SlopeSegEnable = segEnable;
      ASSERT_EQ(h.core->LceCoreSetEnvInfo(env), S_QVN_OK);
      int p[8], o[8];
      memcpy(p, c.p, sizeof(p));
      memcpy(o, c.o, sizeof(o));
      // The constraint rewrites p and o in place. Whatever the input, the result must start at 0,
      // have strictly rising inputs, keep both axes within 3699 and never put an output under its
      // input.
      h.core->LCETCConstraint(p, o, &env.rLCETuning);
      EXPECT_EQ(p[0], 0);
      EXPECT_EQ(o[0], 0);
      for (int k = 1; k < 8; ++k) {
        EXPECT_GT(p[k], p[k - 1]) << k;
        EXPECT_LE(p[k], 3699) << k;
        EXPECT_LE(o[k], 3699) << k;
        EXPECT_GE(o[k], p[k]) << k;  // never below the identity
        // 3450 is the last point of the identity curve; from there up the output must equal the
        // input.
        if (p[k] >= 3450) {
          EXPECT_EQ(o[k], p[k]) << k;  // bright end untouched
        }
      }
      // Largest slope: 4.0 at the dark end (SlopeHigh 1024), never steeper
      // than that anywhere; the log rounding allows a small excess.
      for (int k = 1; k < 8; ++k) EXPECT_LE(LinSlope(p, o, k - 1, k), 1024 * 1.01) << k;
    }
  }
}

TEST(LceConstraint, SingleSlopeWithoutKnotsAndDarkJump) {
  CoreHolder h;
  QVN_LCE_ENV_INFO_STRUCT env = DefaultEnv();
  env.rLCETuning.i4SlopeSegEnable = 0;
  env.rLCETuning.i4SlopeHigh = 384;  // 1.5 everywhere
  ASSERT_EQ(h.core->LceCoreSetEnvInfo(env), S_QVN_OK);
  int p[8] = {0, 1000, 1400, 1800, 2200, 2600, 3000, 3400};
  int o[8] = {0, 1100, 1900, 2300, 2600, 2900, 3200, 3500};
  h.core->LCETCConstraint(p, o, &env.rLCETuning);
  // Starts at segment 1..2. The first segment, from black, may be steeper than 1.5 because the
  // dark points are moved onto constant-gain lines instead of being slope-limited.
  for (int k = 2; k < 8; ++k) EXPECT_LE(LinSlope(p, o, k - 1, k), 384 * 1.01) << k;
  // The dark points end on constant-gain lines: slope(0,1) >= slope(1,2).
  // (The constant gain uses whole thousands of the linear inputs.)
  EXPECT_GE(LinSlope(p, o, 0, 1), LinSlope(p, o, 1, 2) * 0.9);
}

TEST(LceConstraint, MaxGainCapsOutputsAboveInputs) {
  // g 0 allows no output above its input; g 300 allows 300 log steps. With 300, point 1 (900 ->
  // 1800) drops to 1200, point 6 (2900 -> 3500) drops to 3200, and point 2 (1300 -> 1500) stays.
  for (int32_t g : {0, 300}) {
    CoreHolder h;
    QVN_LCE_ENV_INFO_STRUCT env = DefaultEnv();
    for (int i = 0; i < LCE_LV_TBL_SIZE; ++i) env.rLCETuning.i4MaxGainTbl[i] = g;
    ASSERT_EQ(h.core->LceCoreSetEnvInfo(env), S_QVN_OK);
    int p[8] = {0, 900, 1300, 1700, 2100, 2500, 2900, 3300};
    int o[8] = {0, 1800, 1500, 1700, 2500, 2600, 3500, 3300};
    // A copy of o's starting values, needed because checkLCEMaxGain rewrites o in place.
    const int before[8] = {0, 1800, 1500, 1700, 2500, 2600, 3500, 3300};
    h.core->checkLCEMaxGain(p, o);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(o[k], std::min(before[k], p[k] + g)) << "gain " << g << " point " << k;
  }
}

// Face path with a smallest slope and a blend weight near the int32 limits
// (the tuning and curve of a minimised fuzz input): the points below the low
// face point fall far below zero in linear light and the blend toward the
// constant-gain line passes 64 bits.  The curve still ends on the scale,
// ordered and on or above the identity.
TEST(LceConstraint, FaceBlendWithExtremeTuningStaysOnTheScale) {
  CoreHolder h;
  // The face state is written straight through the peer with no frame run, so only the
  // constraint's face branch sees these values.
  LceCoreTestPeer peer(h.core);
  QVN_LCE_ENV_INFO_STRUCT env = DefaultEnv();
  QVN_AUTO_LCE_TUNING_T& t = env.rLCETuning;
  t.i4SlopeLow = 1385323449;
  t.i4SlopeHigh = 625712683;
  t.i4SlopeSegEnable = 508233080;  // not 1: one largest slope everywhere
  t.i4FaceSlopeBlend = 965191736;
  ASSERT_EQ(h.core->LceCoreSetEnvInfo(env), S_QVN_OK);
  peer.FaceFlag() = 1;
  peer.AfterFace() = 1;
  peer.F0() = 3;
  peer.F1() = 4;
  // p equals o, so the curve enters as the identity and any rise comes from the constraint itself.
  // Every point lies far below 3450.
  int p[8] = {0, 401, 449, 647, 894, 1139, 1333, 1381};
  int o[8] = {0, 401, 449, 647, 894, 1139, 1333, 1381};
  h.core->LCETCConstraint(p, o, &t);
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(o[0], 0);
  for (int k = 1; k < 8; ++k) {
    EXPECT_GT(p[k], p[k - 1]) << k;
    EXPECT_LE(o[k], 3699) << k;
    EXPECT_GE(o[k], p[k]) << k;
  }
}

// Slope knots and largest slopes at the int32 limits: the largest slope of a
// point is interpolated across the whole int32 range on both axes.
TEST(LceConstraint, KnotsAtTheLimitsStayOnTheScale) {
  CoreHolder h;
  QVN_LCE_ENV_INFO_STRUCT env = DefaultEnv();
  QVN_AUTO_LCE_TUNING_T& t = env.rLCETuning;
  // Knots at INT32_MIN and INT32_MAX are up to 2^32 - 1 apart, which no longer fits int32, and a
  // product of two such spans needs more than 64 bits.
  t.i4BlacKeep = t.i4FixedPt1 = t.i4FixedPt2 = t.i4FixedPt3 = INT32_MIN;
  t.i4FixedPt4 = INT32_MAX;
  t.i4SlopeHighPt3 = INT32_MIN;
  t.i4SlopeHighPt4 = INT32_MAX;
  ASSERT_EQ(h.core->LceCoreSetEnvInfo(env), S_QVN_OK);
  // Point 7 starts past 3450 with an output of 3650. Only ordering, the 3699 ceiling and the
  // identity floor are checked here.
  int p[8] = {0, 900, 1300, 1700, 2100, 2500, 2900, 3600};
  int o[8] = {0, 1000, 1400, 1800, 2200, 2600, 3000, 3650};
  h.core->LCETCConstraint(p, o, &t);
  EXPECT_EQ(o[0], 0);
  for (int k = 1; k < 8; ++k) {
    EXPECT_GT(p[k], p[k - 1]) << k;
    EXPECT_LE(o[k], 3699) << k;
    EXPECT_GE(o[k], p[k]) << k;
  }
}

TEST(LceConvergence, StepRuleAndSpeeds) {
  struct Case {
    int32_t cur, tgt, speed, next;
  };
  // Traced through StepToward's rounding: 1000 -> 990 at 30 gives 99700, and (99700 + 50) / 100 =
  // 997. 10 -> 4 at 10 gives 940, so 9; 10 -> 5 gives 950 and stays 10. 0 -> 1 at 60 gives 60,
  // below 100, so (60 - 50) / 100 = 0. Speed 150 stops at the target 1100 where StepToward alone
  // would give 1150, and speed -5 holds 1000 where it would give 995.
  const Case cases[] = {{1000, 1001, 30, 1000}, {0, 1, 60, 0},        {1000, 990, 30, 997}, {1000, 1100, 150, 1100},
                        {1000, 1100, -5, 1000}, {1000, 1100, 10, 1010}, {10, 14, 10, 10},    {10, 5, 10, 10},
                        {10, 4, 10, 9}};
  for (const Case& c : cases) {
    CoreHolder h;
    LceCoreTestPeer peer(h.core);
    // Only point 3 is set; the other points keep the fresh core's values.
    peer.Result().TC_O[3] = c.cur;
    peer.Target().TC_O[3] = c.tgt;
    peer.Result().DCE_TC_O[3] = c.cur;
    peer.Target().DCE_TC_O[3] = c.tgt;
    const int d[8] = {0};
    // Zero per-point differences with type 1 and equal up and down speeds, so the single speed
    // under test reaches point 3 whichever way it moves.
    h.core->interpolateLCE(c.speed, c.speed, 1, d);
    EXPECT_EQ(peer.Result().TC_O[3], c.next) << c.cur << "->" << c.tgt << " at " << c.speed;
    // A nonzero exposure change, because smoothDCE can hold the output while the exposure is
    // still.
    peer.DeltaEV() = 1;
    h.core->smoothDCE(c.speed);
    EXPECT_EQ(peer.Result().DCE_TC_O[3], c.next) << c.cur << "->" << c.tgt << " at " << c.speed;
  }
}

TEST(LceConvergence, PerPointSpeedsByType) {
  CoreHolder h;
  LceCoreTestPeer peer(h.core);
  // Positive at points 1 and 3, negative at 2 and 4, zero elsewhere. Only type 3's expectations
  // depend on these signs.
  const int d[8] = {0, 50, -50, 50, -50, 0, 0, 0};
  struct Case {
    int type;
    int32_t expect[8];
  };
  // Result 1000, target 2000 everywhere; up speed 50, down speed 10.
  const Case cases[] = {
      {0, {2000, 2000, 2000, 2000, 2000, 2000, 2000, 2000}},
      {1, {1500, 1500, 1500, 1500, 1500, 1500, 1500, 1500}},
      {2, {1100, 1100, 1100, 1100, 1100, 1100, 1100, 1100}},
      {3, {1100, 1500, 1100, 1500, 1100, 1100, 1100, 1100}},
      {7, {2000, 1100, 1100, 1100, 1100, 1100, 1100, 1100}},
  };
  // Type 0 jumps every point to 2000. Type 1 uses the up speed (1000 + 50 % of 1000 = 1500) and
  // type 2 the down speed (1100) at every point. Type 3 picks per point by the sign of d, and type
  // 7 jumps point 0 and moves the rest at the down speed.
  for (const Case& c : cases) {
    for (int k = 0; k < 8; ++k) {
      // Reset every case, because interpolateLCE writes the step into the result.
      peer.Result().TC_O[k] = 1000;
      peer.Target().TC_O[k] = 2000;
    }
    peer.Result().CenSlopeMax = 64;
    // 64 -> 164 at speed 50 gives 6400 + 5000 = 11400, rounded to 114 under every type.
    peer.Target().CenSlopeMax = 164;
    h.core->interpolateLCE(50, 10, c.type, d);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(peer.Result().TC_O[k], c.expect[k]) << "type " << c.type << " point " << k;
    EXPECT_EQ(peer.Result().CenSlopeMax, 114) << c.type;  // the larger speed
  }
}

TEST(LceConvergence, DynamicContrastOutputSteps) {
  CoreHolder h;
  LceCoreTestPeer peer(h.core);
  auto set = [&]() {
    peer.Result().DCE_TC_O[5] = 1000;
    peer.Target().DCE_TC_O[5] = 2000;
  };
  set();
  // DeltaEV 0 marks a still exposure. At speed 40 the output holds, but at speed 100 it still
  // reaches the target.
  peer.DeltaEV() = 0;
  h.core->smoothDCE(40);
  EXPECT_EQ(peer.Result().DCE_TC_O[5], 1000);  // exposure still: held
  h.core->smoothDCE(100);
  EXPECT_EQ(peer.Result().DCE_TC_O[5], 2000);  // one step even when still
  set();
  // Little detail holds the output even at speed 100.
  peer.LittleDetail() = 1;
  h.core->smoothDCE(100);
  EXPECT_EQ(peer.Result().DCE_TC_O[5], 1000);
  peer.LittleDetail() = 0;
  // With the curve switched off, both input and output of point 5 go to 2450, point 5 of the
  // identity curve.
  peer.DceCurveEnable() = 0;
  h.core->smoothDCE(100);
  EXPECT_EQ(peer.Result().DCE_TC_O[5], 2450);  // identity
  EXPECT_EQ(peer.Result().DCE_TC_P[5], 2450);
}

// Published outputs 1000, target outputs 1000 + diff (points 1..7).
struct SmoothCase {
  const char* name;
  int diff;
  // Fed into the AE info. DeltaEV becomes deltaIdx * 100 / 8, so 16 gives 200; aeStable marks a
  // steady exposure.
  int32_t deltaIdx, aeStable;
  // Tuning speeds in percent: moving with the exposure, against it, and for a steady exposure.
  int32_t pos, neg, steady;
  int32_t speed;  // expected speed of the move
};

TEST(LceSmoothing, SpeedsFollowExposureAndDistance) {
  // diff 154 is 499 thousandths of a stop.
  const SmoothCase cases[] = {
      {"same way as exposure: PS on min(E, 499, 100)", 154, 16, 0, 50, 30, 20, 10},
      {"against exposure: NS on an amount capped at 50", 154, -16, 0, 50, 30, 20, 3},
      {"falling with exposure falling", -154, -16, 0, 50, 30, 20, 10},
      {"exposure still and steady: the steady speed", 154, 0, 1, 50, 30, 20, 20},
      {"within 19 thousandths: jump", 5, 0, 0, 50, 30, 20, 100},
      {"all speeds 100: jump", 154, 0, 0, 100, 100, 100, 100},
  };
  // 154 log steps are 154 / 1024 = 0.150 decades, and 0.150 / log10(2) = 0.4996 stop.
  for (const SmoothCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh core per case, so the smoothing starts from known state.
    CoreHolder h;
    LceCoreTestPeer peer(h.core);
    QVN_LCE_ENV_INFO_STRUCT env = DefaultEnv();
    env.rLCETuning.i4LCEPosSpeed = c.pos;
    env.rLCETuning.i4LCENegSpeed = c.neg;
    env.rLCETuning.i4LCESpeed4AEStable = c.steady;
    ASSERT_EQ(h.core->LceCoreSetEnvInfo(env), S_QVN_OK);
    for (int k = 1; k < 8; ++k) {
      peer.Result().TC_O[k] = 1000;
      peer.Target().TC_O[k] = 1000 + c.diff;
    }
    LCE_AE_INFO_T ae;
    memset(&ae, 0, sizeof(ae));
    ae.i4DeltaIdx = c.deltaIdx;
    ae.i4AEStable = c.aeStable;
    int sp[8], so[8];
    // sp and so receive the published inputs and outputs; point 0 is not checked.
    h.core->smoothLCE(ae, sp, so);
    EXPECT_EQ(peer.DeltaEV(), c.deltaIdx * 100 / 8);
    // 1000 -> 1154 at speed 10 gives 101540, rounded to 1015; at speed 3 it gives 1005, and at 100
    // it gives 1154.
    const int32_t expect = lce_util::StepToward(1000, 1000 + c.diff, c.speed);
    for (int k = 1; k < 8; ++k) {
      EXPECT_EQ(peer.Result().TC_O[k], expect) << k;
      EXPECT_EQ(so[k], expect) << k;
    }
  }
}

TEST(LceSmoothing, SteadyExposureWithoutStableFlagHoldsAMixedMove) {
  CoreHolder h;
  LceCoreTestPeer peer(h.core);
  QVN_LCE_ENV_INFO_STRUCT env = DefaultEnv();
  // Default tuning with a zeroed AE info, so there is no exposure change and no stable flag. Point
  // 2 is asked to rise 300 and point 5 to fall 300, yet the whole result must stay byte for byte.
  ASSERT_EQ(h.core->LceCoreSetEnvInfo(env), S_QVN_OK);
  peer.Target().TC_O[2] = peer.Result().TC_O[2] + 300;
  peer.Target().TC_O[5] = peer.Result().TC_O[5] - 300;
  const QVN_LCE_RESULT_INFO_STRUCT before = peer.Result();
  LCE_AE_INFO_T ae;
  memset(&ae, 0, sizeof(ae));
  int sp[8], so[8];
  h.core->smoothLCE(ae, sp, so);
  EXPECT_EQ(memcmp(&before, &peer.Result(), sizeof(before)), 0);
}

// Frames through LceMain with a fixed tuning; the scene switches from dark to
// bright after the first frame.
class LceLock : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = DefaultEnv();
    ASSERT_EQ(core()->LceInit(&env_, nullptr), S_QVN_OK);
    FillScene(dark_, 900, 1800);
    FillScene(bright_, 2400, 3500);
  }
  LceCore* core() { return h_.core; }
  // Every frame reports a stable exposure; only the exposure step, touch, face count and max-index
  // flag vary. A failing ASSERT here leaves this helper, not the calling test, which goes on.
  void Run(Map& m, int32_t deltaIdx, int32_t touch = 0, int32_t faces = 0, int32_t maxIdxStable = 0) {
    QVN_LCE_PROC_INFO_STRUCT p = Frame(m);
    p.rAEInfo.i4AEStable = 1;
    p.rAEInfo.i4DeltaIdx = deltaIdx;
    p.rAEInfo.bAETouch = touch;
    p.rAEInfo.i4FaceNum = faces;
    p.rAEInfo.bIsMaxIndexStable = maxIdxStable;
    ASSERT_EQ(core()->LceFeatureCtrl(QVNLCE_FEATURE_SET_PROC_INFO, &p, nullptr), S_QVN_OK);
    ASSERT_EQ(core()->LceMain(), S_QVN_OK);
  }
  // Point 4's input of the local-contrast target, used to tell which scene the target was built
  // from.
  int32_t TargetMid() { return LceCoreTestPeer(core()).Target().TC_P[4]; }

  CoreHolder h_;
  QVN_LCE_ENV_INFO_STRUCT env_;
  Map dark_{100, 100, 100, 0};
  Map bright_{100, 100, 100, 0};
};

TEST_F(LceLock, TargetHeldUntilExposureMoves) {
  Run(dark_, 0);  // new tuning: the target follows the scene
  const int32_t darkMid = TargetMid();
  Run(bright_, 0);
  EXPECT_EQ(TargetMid(), darkMid);
  // The dynamic-contrast target is held too.
  Run(bright_, 0);
  const QVN_LCE_RESULT_INFO_STRUCT held = LceCoreTestPeer(core()).Target();
  Run(bright_, 0);
  EXPECT_EQ(memcmp(held.DCE_TC_P, LceCoreTestPeer(core()).Target().DCE_TC_P, sizeof(held.DCE_TC_P)), 0);
  const QVN_LCE_RESULT_INFO_STRUCT dceBefore = LceCoreTestPeer(core()).Target();
  // One exposure step: the local-contrast target decides on the previous
  // (still) exposure; the dynamic-contrast stage runs after the smoothing
  // has taken this frame's step and follows the scene at once.
  Run(bright_, 1);
  EXPECT_EQ(TargetMid(), darkMid);
  EXPECT_NE(memcmp(dceBefore.DCE_TC_P, LceCoreTestPeer(core()).Target().DCE_TC_P, sizeof(dceBefore.DCE_TC_P)), 0);
  // 1 * 100 / 8 = 12 in integer division.
  EXPECT_EQ(LceCoreTestPeer(core()).DeltaEV(), 12);
  Run(bright_, 0);
  // On the frame after the step, with the exposure still again, the target is built from the
  // bright scene.
  EXPECT_GT(TargetMid(), darkMid + 500);
}

TEST_F(LceLock, TouchLocksUntilNewTuning) {
  Run(dark_, 0);
  const int32_t darkMid = TargetMid();
  Run(bright_, 8, 1);
  Run(bright_, 8, 1);
  EXPECT_EQ(TargetMid(), darkMid);  // exposure moved, but touch holds
  // A second LceInit counts as new tuning and lifts the touch lock.
  ASSERT_EQ(core()->LceInit(&env_, nullptr), S_QVN_OK);
  Run(bright_, 8, 1);
  EXPECT_GT(TargetMid(), darkMid + 500);
}

TEST_F(LceLock, AFaceAppearingUnlocks) {
  Run(dark_, 0);
  const int32_t darkMid = TargetMid();
  // The max index is stable but there is no face, so the target stays held.
  Run(bright_, 0, 0, 0, 1);
  EXPECT_EQ(TargetMid(), darkMid);
  Run(bright_, 0, 0, 2, 1);  // face appears with the max index stable
  EXPECT_NE(TargetMid(), darkMid);
}

TEST(LcePipeline, OneCallRunsAFrameEndToEnd) {
  CoreHolder h;
  LceCoreTestPeer peer(h.core);
  QVN_LCE_ENV_INFO_STRUCT env = DefaultEnv();
  // All three speeds at 100, so the published curves equal the target after one frame.
  env.rLCETuning.i4LCEPosSpeed = env.rLCETuning.i4LCENegSpeed = env.rLCETuning.i4LCESpeed4AEStable = 100;
  ASSERT_EQ(h.core->LceInit(&env, nullptr), S_QVN_OK);
  Map m(160, 120, 200, 0);
  FillScene(m, 900, 2000, 30, 2800, 3500);
  QVN_LCE_PROC_INFO_STRUCT p = Frame(m, 80);
  p.rAEInfo.i4AEStable = 1;
  ASSERT_EQ(h.core->LceFeatureCtrl(QVNLCE_FEATURE_SET_PROC_INFO, &p, nullptr), S_QVN_OK);
  camtest::LogCapture log;
  ASSERT_EQ(h.core->LceMain(), S_QVN_OK);
  EXPECT_EQ(peer.InputError(), 0);
  QVN_LCE_RESULT_INFO_STRUCT r;
  ASSERT_EQ(h.core->LceFeatureCtrl(QVNLCE_FEATURE_GET_RESULT, nullptr, &r), S_QVN_OK);
  // Both curves are fresh, increasing, on the scale, and not the identity.
  const int32_t identity[8] = {0, 800, 1600, 1850, 2100, 2450, 2800, 3450};
  EXPECT_NE(memcmp(r.TC_O, identity, sizeof(identity)), 0);
  EXPECT_NE(memcmp(r.DCE_TC_O, identity, sizeof(identity)), 0);
  for (int k = 1; k < 8; ++k) {
    EXPECT_GT(r.TC_P[k], r.TC_P[k - 1]) << k;
    EXPECT_GT(r.TC_O[k], r.TC_O[k - 1]) << k;
    EXPECT_GT(r.DCE_TC_P[k], r.DCE_TC_P[k - 1]) << k;
    EXPECT_GT(r.DCE_TC_O[k], r.DCE_TC_O[k - 1]) << k;
    EXPECT_LE(r.TC_O[k], 3699);
    EXPECT_LE(r.DCE_TC_O[k], 3699);
  }
  // Speeds of 100 publish the target at once.
  EXPECT_EQ(memcmp(r.TC_P, peer.Target().TC_P, sizeof(r.TC_P)), 0);
  EXPECT_EQ(memcmp(r.DCE_TC_O, peer.Target().DCE_TC_O, sizeof(r.DCE_TC_O)), 0);
  // 64 is kIdentitySlope, the identity's slope; the largest slope may only exceed it.
  EXPECT_EQ(r.CenSlopeMin, 64);
  EXPECT_GE(r.CenSlopeMax, 64);
  // Exactly one "LCE patch:" line under tag lce_core for one LceMain, and no bypass line.
  EXPECT_EQ(log.Count("LCE patch:", 'D', "lce_core"), 1u);
  EXPECT_FALSE(log.Contains("bypass_LCE"));
  QVN_LCE_EXIF_INFO_STRUCT e;
  ASSERT_EQ(h.core->LceFeatureCtrl(QVNLCE_FEATURE_GET_EXIF, nullptr, &e), S_QVN_OK);
  // EXIF slots 105 and 106 are pinned, and the eight slots from 115 carry the published
  // dynamic-contrast outputs.
  EXPECT_EQ(e.i4Value[105], 100);
  EXPECT_EQ(e.i4Value[106], 0);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(e.i4Value[115 + k], r.DCE_TC_O[k]);

  // The curve switches: lce.curve.enable 0 publishes the identity while the
  // target still follows the scene.
  camtest::ScopedProperty off("lce.curve.enable", "0");
  ASSERT_EQ(h.core->LceFeatureCtrl(QVNLCE_FEATURE_SET_PROC_INFO, &p, nullptr), S_QVN_OK);
  ASSERT_EQ(h.core->LceMain(), S_QVN_OK);
  ASSERT_EQ(h.core->LceFeatureCtrl(QVNLCE_FEATURE_GET_RESULT, nullptr, &r), S_QVN_OK);
  EXPECT_EQ(memcmp(r.TC_O, identity, sizeof(identity)), 0);
  EXPECT_EQ(r.CenSlopeMax, 64);
  EXPECT_NE(memcmp(peer.Target().TC_O, identity, sizeof(identity)), 0);
}

TEST(LcePipeline, LittleDetailKeepsThePreviousCurve) {
  CoreHolder h;
  LceCoreTestPeer peer(h.core);
  QVN_LCE_ENV_INFO_STRUCT env = DefaultEnv();
  // A threshold of 100000 makes this frame count as little detail, so neither published curve may
  // change from its state after LceInit.
  env.rLCETuning.i4LittleDetailThr = 100000;
  ASSERT_EQ(h.core->LceInit(&env, nullptr), S_QVN_OK);
  Map m(100, 100, 100, 0);
  FillScene(m, 900, 3000);
  QVN_LCE_PROC_INFO_STRUCT p = Frame(m);
  ASSERT_EQ(h.core->LceFeatureCtrl(QVNLCE_FEATURE_SET_PROC_INFO, &p, nullptr), S_QVN_OK);
  const QVN_LCE_RESULT_INFO_STRUCT before = peer.Result();
  ASSERT_EQ(h.core->LceMain(), S_QVN_OK);
  EXPECT_EQ(peer.LittleDetail(), 1);
  EXPECT_EQ(memcmp(before.TC_O, peer.Result().TC_O, sizeof(before.TC_O)), 0);
  EXPECT_EQ(memcmp(before.DCE_TC_O, peer.Result().DCE_TC_O, sizeof(before.DCE_TC_O)), 0);
}

TEST(LcePipeline, SmoothingOffMovesATenthPerFrame) {
  CoreHolder h;
  LceCoreTestPeer peer(h.core);
  QVN_LCE_ENV_INFO_STRUCT env = DefaultEnv();
  ASSERT_EQ(h.core->LceInit(&env, nullptr), S_QVN_OK);
  // With smoothing off, each frame moves every point 10 percent toward the target. For example,
  // 1000 toward 2000 goes to 1100, then 1190, then 1271.
  camtest::ScopedProperty off("lce.smooth.enable", "0");
  Map m(100, 100, 100, 0);
  FillScene(m, 900, 3000);
  QVN_LCE_PROC_INFO_STRUCT p = Frame(m);
  ASSERT_EQ(h.core->LceFeatureCtrl(QVNLCE_FEATURE_SET_PROC_INFO, &p, nullptr), S_QVN_OK);
  // The result right after LceInit, the start of the first step.
  QVN_LCE_RESULT_INFO_STRUCT prev = peer.Result();
  for (int f = 0; f < 3; ++f) {
    ASSERT_EQ(h.core->LceMain(), S_QVN_OK);
    const QVN_LCE_RESULT_INFO_STRUCT& r = peer.Result();
    const QVN_LCE_RESULT_INFO_STRUCT& t = peer.Target();
    EXPECT_EQ(r.TC_P[0], 0);
    for (int k = 1; k < 8; ++k) EXPECT_EQ(r.TC_O[k], lce_util::StepToward(prev.TC_O[k], t.TC_O[k], 10)) << k;
    EXPECT_EQ(r.CenSlopeMax, lce_util::StepToward(prev.CenSlopeMax, t.CenSlopeMax, 10));
    // r is a reference into the live result, so prev takes a copy before the next frame.
    prev = r;
  }
}

}  // namespace
