// Dynamic-contrast curve and face-stage tests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "camera_test_support.h"
#include "lce_tables.h"
#include "lce_test_support.h"

namespace {

using lcetest::CoreHolder;
using lcetest::DefaultEnv;
using lcetest::Frame;
using lcetest::Map;

void SetCurve(LceCoreTestPeer& peer, const uint32_t* p, const uint32_t* o) {
  memcpy(peer.DceP(), p, 8 * sizeof(uint32_t));
  memcpy(peer.DceO(), o, 8 * sizeof(uint32_t));
}

// Two peaks, each a gentle ramp along the rows (flat differences of 4): the
// top half 900..1296, the bottom half 2700..3096.
Map TwoPeaks() {
  Map m(100, 100, 100, 0);
  for (uint32_t y = 0; y < 100; ++y)
    for (uint32_t x = 0; x < 100; ++x) m.at(x, y) = static_cast<uint16_t>((y < 50 ? 900 : 2700) + 4 * x);
  return m;
}

// Runs the statistics and the dynamic-contrast stage with an identity
// local-contrast curve.
void RunDce(LceCore* core, const QVN_LCE_ENV_INFO_STRUCT& env, const Map& m) {
  LceCoreTestPeer peer(core);
  ASSERT_EQ(core->LceCoreSetEnvInfo(env), S_QVN_OK);
  ASSERT_EQ(core->LceCoreSetProcInfo(Frame(m)), S_QVN_OK);
  core->getHistInfo();
  const int32_t id[8] = {0, 800, 1600, 1850, 2100, 2450, 2800, 3450};
  memcpy(peer.Smooth_P(), id, sizeof(id));
  memcpy(peer.Smooth_O(), id, sizeof(id));
  core->calDCEToneCurve(&env.rDCETuning);
}

QVN_LCE_ENV_INFO_STRUCT PlainDceEnv(int32_t weight, int32_t slopeMax100, int32_t skyOn, int32_t skyOff) {
  QVN_LCE_ENV_INFO_STRUCT env = DefaultEnv();
  QVN_AUTO_DCE_TUNING_T& d = env.rDCETuning;
  for (int r = 0; r < LCE_DR_TBL_ROWS; ++r)
    for (int c = 0; c < LCE_LV_TBL_SIZE; ++c) d.rDCELuts[r][c] = weight;
  for (int i = 0; i < 9; ++i) {
    d.i4SlopeMaxTbl[i] = slopeMax100;
    d.i4SkyOnOffTbl[i] = skyOn;
    d.i4SkyOnOffTbl[i + 9] = skyOff;
    d.i4SkyThrTbl[i] = 2800;
    d.i4SkyThrTbl[i + 9] = 2800;
  }
  return env;
}

TEST(LceDce, TwoPeakHistogramIsEqualisedAroundTheFlatMedian) {
  CoreHolder h;
  LceCoreTestPeer peer(h.core);
  // Full strength, no slope limit, sky protection off.
  RunDce(h.core, PlainDceEnv(100, 1000000, 101, 101), TwoPeaks());
  // Flat median: the dark ramp holds half of the flat differences, up to
  // group 39 (1248..1279) without the cells past it.
  const int median = peer.FlatMedianY();
  EXPECT_GE(median, 1200);
  EXPECT_LE(median, 1300);
  const uint32_t* P = peer.DceP();
  const uint32_t* O = peer.DceO();
  // Split at the flat median through the gamma and back.
  const uint32_t split = LceCore::applyCurve2Point(145, lce_tbl::gmaIN, lce_tbl::gmaOUT, median);
  uint32_t back[8] = {0, 0, 0, 0, split, 0, 0, 0};
  uint32_t backO[8] = {0, 0, 0, 0, split, 0, 0, 0};
  LceCore::invCurve(145, lce_tbl::gmaIN, lce_tbl::gmaOUT, back, backO);
  EXPECT_EQ(P[4], back[4]);
  // Dark points sit in the dark ramp, bright points in the bright one; the
  // equalisation moves them off the identity.
  for (int k = 1; k <= 3; ++k) {
    EXPECT_GE(P[k], 880u) << k;
    EXPECT_LE(P[k], 1300u) << k;
  }
  for (int k = 5; k <= 7; ++k) {
    EXPECT_GE(P[k], 2680u) << k;
    EXPECT_LE(P[k], 3100u) << k;
  }
  int moved = 0;
  for (int k = 1; k < 8; ++k) moved += O[k] != P[k];
  EXPECT_GE(moved, 4);
  for (int k = 1; k < 8; ++k) {
    EXPECT_GT(P[k], P[k - 1]) << k;
    EXPECT_GT(O[k], O[k - 1]) << k;
  }
  // Without a lock the target is the working curve.
  for (int k = 0; k < 8; ++k) EXPECT_EQ(peer.Target().DCE_TC_O[k], static_cast<int32_t>(O[k]));
}

TEST(LceDce, StrengthBlendsTowardTheIdentity) {
  for (int32_t w : {0, 40}) {
    CoreHolder full, part;
    RunDce(full.core, PlainDceEnv(100, 1000000, 101, 101), TwoPeaks());
    RunDce(part.core, PlainDceEnv(w, 1000000, 101, 101), TwoPeaks());
    LceCoreTestPeer f(full.core), p(part.core);
    for (int k = 1; k < 8; ++k) {
      EXPECT_EQ(p.DceP()[k], f.DceP()[k]) << k;
      if (k == 4) continue;
      const uint32_t expect = (f.DceO()[k] * w + f.DceP()[k] * (100 - w) + 50) / 100;
      // The increasing fix may raise a point by one above its predecessor.
      EXPECT_NEAR(p.DceO()[k], expect, w == 0 ? 0 : 1) << "weight " << w << " point " << k;
    }
  }
}

TEST(LceDce, SlopeLimitHoldsInLinearLight) {
  CoreHolder h;
  LceCoreTestPeer peer(h.core);
  RunDce(h.core, PlainDceEnv(100, 150, 101, 101), TwoPeaks());
  const uint32_t* P = peer.DceP();
  const uint32_t* O = peer.DceO();
  auto lin = [](uint32_t v) { return std::pow(10.0, v / 1024.0); };
  for (int k = 2; k <= 6; ++k) {
    if (k == 4 || k == 5) continue;  // segments through the split are not corrected
    const double s = (lin(O[k]) - lin(O[k - 1])) / (lin(P[k]) - lin(P[k - 1]));
    EXPECT_LE(s, 1.5 * 1.05) << k;
  }
  // The last segment's extension reaches (3699, 3699).
  const double a = 3699.0 - P[6], b = P[7] - P[6];
  EXPECT_GE(a * (static_cast<double>(O[7]) - O[6]) / b + O[6], 3698.0);
}

// Working curves with inputs in the top levels, which the single-pass fix
// leaves reversed (a point lowered to 3692 + k under its predecessor): the
// correction of the reversed segment, or a negative limit, carried a dark
// output past 3699 with a higher point after it, so the final fix kept it.
TEST(LceDce, SlopeLimitKeepsEveryOutputOnTheScale) {
  const uint32_t kTop[8] = {0, 3693, 3694, 3695, 3696, 3697, 3698, 3699};
  const uint32_t kDarkKept[8] = {0, 800, 3694, 3695, 3696, 3697, 3698, 3699};
  struct Case {
    float maxSlope;
    uint32_t p[8], o[8];
    const uint32_t* expect;  // outputs
  };
  const Case cases[] = {
      // Negative limits: point 1 reached 4061 and 3700.
      {-1000.0f, {0, 3695, 3696, 1850, 2100, 2450, 2800, 3450}, {0, 800, 1600, 1850, 2100, 2450, 2800, 3450}, kTop},
      {-5.0f, {0, 3695, 3696, 1850, 2100, 2450, 2800, 3450}, {0, 3692, 1600, 1850, 2100, 2450, 2800, 3450}, kTop},
      // Positive limits on a reversed segment: point 2 reached 3700, point 1 4059.
      {4.0f, {0, 800, 3697, 3698, 3699, 2450, 2800, 3450}, {0, 800, 1600, 1850, 3696, 2450, 2800, 3450}, kDarkKept},
      {1000.0f, {0, 3696, 3697, 3698, 2100, 2450, 2800, 3450}, {0, 800, 1600, 1850, 2100, 2450, 2800, 3450}, kTop},
  };
  CoreHolder h;
  LceCoreTestPeer peer(h.core);
  for (const Case& c : cases) {
    SetCurve(peer, c.p, c.o);
    h.core->setSlopeConstraint(c.maxSlope);
    for (int k = 0; k < 8; ++k) {
      EXPECT_LE(peer.DceP()[k], 3699u) << "limit " << c.maxSlope << " point " << k;
      EXPECT_LE(peer.DceO()[k], 3699u) << "limit " << c.maxSlope << " point " << k;
      EXPECT_EQ(peer.DceO()[k], c.expect[k]) << "limit " << c.maxSlope << " point " << k;
      if (k > 0) {
        EXPECT_GT(peer.DceO()[k], peer.DceO()[k - 1]) << "limit " << c.maxSlope << " point " << k;
      }
    }
  }
}

// Curves of the stage that stay on the scale keep their values, also with a
// negative limit whose corrected points the final fix brings back.
TEST(LceDce, SlopeLimitLeavesCurvesOnTheScaleAlone) {
  struct Case {
    int32_t slopeMax100;
    int32_t o[8];
  };
  const int32_t p[8] = {0, 903, 969, 1016, 1280, 2942, 3020, 3056};
  const Case cases[] = {
      {400, {0, 914, 997, 1048, 1280, 2900, 3026, 3071}},
      {-100, {0, 1489, 1490, 1491, 1492, 1493, 1494, 1495}},
      {-100000, {0, 3693, 3694, 3695, 3696, 3697, 3698, 3699}},
  };
  for (const Case& c : cases) {
    CoreHolder h;
    LceCoreTestPeer peer(h.core);
    QVN_LCE_ENV_INFO_STRUCT env = DefaultEnv();
    for (int i = 0; i < 9; ++i) env.rDCETuning.i4SlopeMaxTbl[i] = c.slopeMax100;
    RunDce(h.core, env, TwoPeaks());
    for (int k = 0; k < 8; ++k) {
      EXPECT_EQ(peer.Target().DCE_TC_P[k], p[k]) << "limit " << c.slopeMax100 << " point " << k;
      EXPECT_EQ(peer.Target().DCE_TC_O[k], c.o[k]) << "limit " << c.slopeMax100 << " point " << k;
    }
  }
}

TEST(LceDce, FullSkyProtectionReturnsTheSkyToTheIdentity) {
  CoreHolder h;
  LceCoreTestPeer peer(h.core);
  camtest::ScopedProperty dbg("debug.lce.core.enable", "1");
  camtest::LogCapture log;
  // About 37 % of the cells at or above 2800: share above on.
  RunDce(h.core, PlainDceEnv(100, 1000000, 30, 10), TwoPeaks());
  EXPECT_TRUE(log.Contains("[setSkyConstraint] Sky Protection On"));
  const uint32_t* P = peer.DceP();
  const uint32_t* O = peer.DceO();
  for (int k = 5; k < 8; ++k) EXPECT_EQ(O[k], P[k]) << k;
}

TEST(LceDce, SkyStepWithEqualPointsDoesNotDivideByZero) {
  CoreHolder h;
  LceCoreTestPeer peer(h.core);
  // Point 7 is the sky point; points 5..7 share one input and lie above it.
  const uint32_t p[8] = {0, 500, 1200, 1600, 2100, 3000, 3000, 3000};
  const uint32_t o[8] = {0, 600, 1300, 1700, 2200, 3300, 3400, 3000};
  SetCurve(peer, p, o);
  h.core->setSkyConstraint(3100, 50, 40, 10);
  const uint32_t* O = peer.DceO();
  EXPECT_EQ(O[7], 3000u);
  EXPECT_EQ(O[5], 3000u);  // onto the line from point 4 to point 7: its end
  EXPECT_EQ(O[6], 3000u);  // empty span: onto point 5
  // Reversed inputs put the point on its predecessor too.
  const uint32_t p2[8] = {0, 500, 1200, 1600, 2100, 3050, 2900, 3000};
  SetCurve(peer, p2, o);
  h.core->setSkyConstraint(3100, 50, 40, 10);
  EXPECT_EQ(O[6], O[5]);
}

TEST(LceDce, SkyIndexAndPartialProtection) {
  CoreHolder h;
  LceCoreTestPeer peer(h.core);
  const uint32_t p[8] = {0, 500, 1200, 1600, 2100, 2600, 3100, 3600};
  const uint32_t o[8] = {0, 700, 1500, 1900, 2400, 2900, 3300, 3690};
  // Limit 2000: point 4 (2100) is nearer than point 3.
  SetCurve(peer, p, o);
  h.core->setSkyConstraint(2000, 50, 40, 10);
  for (int k = 4; k < 8; ++k) EXPECT_EQ(peer.DceO()[k], p[k]) << k;
  EXPECT_EQ(peer.DceO()[3], 1900u);
  // Share 25 between off 10 and on 40: half way.
  SetCurve(peer, p, o);
  h.core->setSkyConstraint(2000, 25, 40, 10);
  for (int k = 4; k < 8; ++k) EXPECT_EQ(peer.DceO()[k], (o[k] * 50 + p[k] * 50 + 50) / 100) << k;
  // Below off nothing changes.
  SetCurve(peer, p, o);
  h.core->setSkyConstraint(2000, 9, 40, 10);
  EXPECT_EQ(memcmp(peer.DceO(), o, sizeof(o)), 0);
}

TEST(LceDce, IncreasingFixAtTheTop) {
  CoreHolder h;
  LceCoreTestPeer peer(h.core);
  const uint32_t p[8] = {0, 500, 1200, 1600, 1600, 2600, 3699, 3699};
  const uint32_t o[8] = {0, 500, 1200, 1600, 2100, 3698, 3699, 3699};
  SetCurve(peer, p, o);
  h.core->dceIncreasingFix();
  EXPECT_EQ(peer.DceP()[4], 1601u);
  EXPECT_EQ(peer.DceP()[6], 3698u);
  EXPECT_EQ(peer.DceP()[7], 3699u);
  EXPECT_EQ(peer.DceO()[5], 3698u);  // lowered point may equal its predecessor
  EXPECT_EQ(peer.DceO()[6], 3698u);
  EXPECT_EQ(peer.DceO()[7], 3699u);
}

TEST(LceDce, CurveMappingEnds) {
  const int p[8] = {0, 800, 1600, 1850, 2100, 2450, 2800, 3699};
  const int o[8] = {0, 900, 1700, 1900, 2200, 2500, 2900, 3500};
  EXPECT_EQ(LceCore::applyCurve2Point(8, p, o, 3699), 3500u);
  EXPECT_EQ(LceCore::applyCurve2Point(8, p, o, 5000), 3500u);
  EXPECT_EQ(LceCore::applyCurve2Point(8, p, o, 1200), 1300u);
  const int big[8] = {0, 800, 1600, 1850, 2100, 2450, 2800, 4000};
  camtest::LogCapture log;
  EXPECT_EQ(LceCore::applyCurve2Point(8, p, big, 3699), 3699u);
  EXPECT_TRUE(log.Contains("LCE_ERROR: [applyCurve2Point] DCE out of range, outP = 4000"));
  const int high[8] = {100, 800, 1600, 1850, 2100, 2450, 2800, 3000};
  EXPECT_EQ(LceCore::applyCurve2Point(8, high, o, 50), 0u);  // below the first input
}

// The face branch of the stage with an identity local-contrast curve, so the
// mapped face luminance is the face bound itself.  Points below the bound are
// lifted in full, points between it and the face luminance by a fading lift.
TEST(LceDce, FaceCurveOutputsStayOnTheScale) {
  struct Case {
    int32_t bound, lift;
    uint32_t faceLo;
    uint32_t o[8];  // expected outputs
  };
  const Case cases[] = {
      // Face luminance at or below the bound: every point lifted, the last held at the top.
      {3699, 100, 2600, {1, 408, 1333, 1949, 2257, 2566, 2874, 3699}},
      // Points 4 and 5 past the top before point 6, which lies above the face
      // luminance and keeps its input.
      {2500, 1600, 2600, {1, 1908, 2833, 3449, 3696, 3697, 3698, 3699}},
      // Fading lift within the scale: 1233 + RD(1367 * 400, 1600) = 1575 and so on.
      {1000, 400, 2600, {1, 708, 1575, 2037, 2268, 2500, 2774, 3699}},
  };
  for (const Case& c : cases) {
    CoreHolder h;
    LceCoreTestPeer peer(h.core);
    QVN_LCE_ENV_INFO_STRUCT env = DefaultEnv();
    for (int i = 0; i < 9; ++i) {
      env.rDCETuning.i4FaceProtectTbl[i] = c.bound;
      env.rDCETuning.i4FaceProtectTbl[i + 9] = c.lift;
    }
    ASSERT_EQ(h.core->LceCoreSetEnvInfo(env), S_QVN_OK);
    const Map m = TwoPeaks();
    ASSERT_EQ(h.core->LceCoreSetProcInfo(Frame(m)), S_QVN_OK);
    h.core->getHistInfo();
    const int32_t id[8] = {0, 800, 1600, 1850, 2100, 2450, 2800, 3450};
    memcpy(peer.Smooth_P(), id, sizeof(id));
    memcpy(peer.Smooth_O(), id, sizeof(id));
    peer.FaceFlag() = 1;
    peer.FaceLoBound() = c.faceLo;
    h.core->calDCEToneCurve(&env.rDCETuning);
    for (int k = 0; k < 8; ++k) {
      EXPECT_EQ(peer.DceO()[k], c.o[k]) << "bound " << c.bound << " lift " << c.lift << " point " << k;
      EXPECT_EQ(peer.Target().DCE_TC_O[k], static_cast<int32_t>(c.o[k])) << "bound " << c.bound << " point " << k;
    }
  }
}

// Face frame: a 100 x 100 map of 1500 with a darker face square.
class LceFace : public ::testing::Test {
 protected:
  void SetUp() override {
    for (uint32_t y = 30; y < 70; ++y)
      for (uint32_t x = 30; x < 70; ++x) map_.at(x, y) = static_cast<uint16_t>(2200 + 10 * (x % 8));
  }
  // Runs a frame with one face; returns false when the run failed.
  void Run(int32_t x0, int32_t x1, int32_t y0, int32_t y1, uint32_t fdy, uint32_t fdt) {
    QVN_LCE_PROC_INFO_STRUCT p = Frame(map_);
    p.rAEInfo.i4FaceNum = 1;
    p.rAEInfo.i4FaceX0 = x0;
    p.rAEInfo.i4FaceX1 = x1;
    p.rAEInfo.i4FaceY0 = y0;
    p.rAEInfo.i4FaceY1 = y1;
    p.rAEInfo.u4FDY = fdy;
    p.rAEInfo.u4FDT = fdt;
    p.rAEInfo.u4FaceProb = 1024;
    p.rAEInfo.i4AEStable = 1;
    ASSERT_EQ(h_.core->LceInit(&env_, nullptr), S_QVN_OK);
    ASSERT_EQ(h_.core->LceFeatureCtrl(QVNLCE_FEATURE_SET_PROC_INFO, &p, nullptr), S_QVN_OK);
    ASSERT_EQ(h_.core->LceMain(), S_QVN_OK);
  }
  CoreHolder h_;
  QVN_LCE_ENV_INFO_STRUCT env_ = DefaultEnv();
  Map map_{100, 100, 100, 1500};
};

TEST_F(LceFace, BoxBeyondTheImageStaysOnTheMap) {
  LceCoreTestPeer peer(h_.core);
  struct Case {
    int32_t x0, x1, y0, y1;
  };
  const Case cases[] = {{1500, 3000, 5000, 6000},   {-5000, -3000, -9000, -2000}, {900, 20000, 990, 1000},
                        {-1000, 1000, 1000, 1000}, {2000000000, -2000000000, 0, 0}};
  for (const Case& c : cases) {
    Run(c.x0, c.x1, c.y0, c.y1, 100, 200);
    EXPECT_LE(peer.LCSXLow(), 99u);
    EXPECT_LE(peer.LCSXHi(), 99u);
    EXPECT_LE(peer.LCSYLow(), 99u);
    EXPECT_LE(peer.LCSYHi(), 99u);
  }
}

TEST_F(LceFace, WholeImageBoxWithFullCrop) {
  LceCoreTestPeer peer(h_.core);
  Run(-1000, 1000, -1000, 1000, 100, 200);
  EXPECT_EQ(peer.LCSXLow(), 0u);
  EXPECT_EQ(peer.LCSXHi(), 98u);  // even width: W - 2
  EXPECT_EQ(peer.LCSYLow(), 0u);
  EXPECT_EQ(peer.LCSYHi(), 98u);
  env_.rLCETuning.i4FaceCropRatioX = 0;  // out of range: 83
  Run(-1000, 1000, -1000, 1000, 100, 200);
  EXPECT_EQ(peer.LCSXLow(), static_cast<uint32_t>(49 - 83 * 99 / 200));
}

TEST_F(LceFace, BrightThresholdBeyondTheHistogramIsHeldAtItsEnd) {
  LceCoreTestPeer peer(h_.core);
  env_.rLCETuning.i4FaceBrightTH = 5000;
  Run(-400, 400, -400, 400, 100, 200);
  EXPECT_EQ(peer.BrightTH(), 127u);
  EXPECT_LE(peer.FaceHiBound(), 32u * 127);
}

TEST_F(LceFace, FaceGainRaisesTheFaceRange) {
  LceCoreTestPeer peer(h_.core);
  Run(-400, 400, -400, 400, 100, 200);
  // Face cells 2200..2270: bins 68..70; 70 % of them above the low bound.
  EXPECT_EQ(peer.FaceHiBound(), 32u * 70);
  EXPECT_GT(peer.FaceLoBound(), 0u);
  // Old method, probability 1.0: trunc(1024 * log10(2)) = 308, the ceiling.
  EXPECT_EQ(peer.AEGain(), 308u);
  EXPECT_EQ(peer.AfterFace(), 1);
  EXPECT_EQ(peer.FaceFlag(), 1);
  const int f0 = peer.F0();
  const int f1 = peer.F1();
  EXPECT_EQ(f1, f0 + 1);
  EXPECT_EQ(peer.FaceTC_P()[f1], static_cast<int32_t>(peer.FaceHiBound()));
  EXPECT_EQ(peer.FaceTC_O()[f1], static_cast<int32_t>(peer.FaceHiBound()) + 308);
  EXPECT_EQ(peer.FaceTC_O()[f0], static_cast<int32_t>(peer.FaceLoBound()) + ((89 * 308) >> 7));
}

// With a face the dynamic-contrast curve is the face curve lifted below the
// face luminance; a lift that carries points past the top of the scale holds
// them at 3699 and the increasing fix separates them downward.
TEST_F(LceFace, FaceLiftKeepsTheDynamicContrastCurveOnTheScale) {
  LceCoreTestPeer peer(h_.core);
  const int32_t face[8] = {1, 308, 1233, 1849, 2157, 2466, 2774, 3699};
  struct Case {
    int32_t bound, lift;
    int32_t o[8];  // expected target outputs
  };
  const Case cases[] = {
      // Face luminance at or below the bound: every point lifted, the last held at the top.
      {3699, 100, {1, 408, 1333, 1949, 2257, 2566, 2874, 3699}},
      // Four points past the top: held there, then separated by the increasing fix.
      {3699, 2000, {1, 2308, 3233, 3695, 3696, 3697, 3698, 3699}},
      // A lift larger than the scale: only the first point keeps its place.
      {3699, 5000, {1, 3693, 3694, 3695, 3696, 3697, 3698, 3699}},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < 9; ++i) {
      env_.rDCETuning.i4FaceProtectTbl[i] = c.bound;
      env_.rDCETuning.i4FaceProtectTbl[i + 9] = c.lift;
    }
    Run(-400, 400, -400, 400, 100, 200);
    ASSERT_EQ(peer.FaceFlag(), 1);
    QVN_LCE_RESULT_INFO_STRUCT r;
    ASSERT_EQ(h_.core->LceFeatureCtrl(QVNLCE_FEATURE_GET_RESULT, nullptr, &r), S_QVN_OK);
    for (int k = 0; k < 8; ++k) {
      EXPECT_EQ(peer.Target().DCE_TC_P[k], face[k]) << "lift " << c.lift << " point " << k;
      EXPECT_EQ(peer.Target().DCE_TC_O[k], c.o[k]) << "lift " << c.lift << " point " << k;
      // Speed 100: the output is the target.
      EXPECT_EQ(r.DCE_TC_O[k], c.o[k]) << "lift " << c.lift << " point " << k;
    }
  }
}

// Gain ratios at the int limits put a face point far below or above the
// scale; how far the old curve lay above it is taken in 64 bits, and the
// constraints bring the curve back onto the scale.
TEST_F(LceFace, GainRatiosAtTheIntLimitsKeepTheCurveOnTheScale) {
  LceCoreTestPeer peer(h_.core);
  const int32_t ratios[][2] = {
      {INT32_MIN, 128}, {89, INT32_MIN}, {INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}};
  for (const auto& r : ratios) {
    env_.rLCETuning.i4FaceLoGainRatio = r[0];
    env_.rLCETuning.i4FaceHiGainRatio = r[1];
    Run(-400, 400, -400, 400, 100, 200);
    ASSERT_EQ(peer.AfterFace(), 1);
    for (int k = 0; k < 8; ++k) {
      EXPECT_GE(peer.Result().TC_O[k], 0) << r[0] << ", " << r[1] << " point " << k;
      EXPECT_LE(peer.Result().TC_O[k], 3699) << r[0] << ", " << r[1] << " point " << k;
      EXPECT_GE(peer.Target().TC_O[k], peer.Target().TC_P[k]) << r[0] << ", " << r[1] << " point " << k;
    }
  }
}

TEST_F(LceFace, FaceBrighterThanItsTargetGetsNoGain) {
  LceCoreTestPeer peer(h_.core);
  Run(-400, 400, -400, 400, 300, 200);
  EXPECT_EQ(peer.AEGain(), 0u);
  const int f1 = peer.F1();
  EXPECT_EQ(peer.FaceTC_O()[f1], peer.FaceTC_P()[f1]);
}

}  // namespace
