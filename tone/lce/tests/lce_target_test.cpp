// Target curve tests: scene means, flat areas, spreads and curve shape.
#include <gtest/gtest.h>

#include <cmath>

#include "camera_test_support.h"
#include "lce_tables.h"
#include "lce_test_support.h"

namespace {

using lcetest::CoreHolder;
using lcetest::DefaultEnv;
using lcetest::FillScene;
using lcetest::Frame;
using lcetest::Map;

int Linear(int L) { return static_cast<int>(std::pow(10.0, L / 1024.0)); }

// Gathers the statistics of `m` and measures the curve inputs at the
// percentile levels (strictly increasing), then builds the target outputs.
void BuildTarget(LceCore* core, const QVN_LCE_ENV_INFO_STRUCT& env, const Map& m, int32_t lv = 100) {
  LceCoreTestPeer peer(core);
  ASSERT_EQ(core->LceCoreSetEnvInfo(env), S_QVN_OK);
  ASSERT_EQ(core->LceCoreSetProcInfo(Frame(m, lv)), S_QVN_OK);
  core->getHistInfo();
  int32_t* p = peer.TC_P();
  p[0] = 0;
  for (int k = 1; k < 8; ++k) {
    p[k] = LceCore::PercentileSearch(lce_hist::u4AccuLCSLumaHist, static_cast<uint32_t>(lce_tbl::kPercentLevels[k]));
    if (p[k] <= p[k - 1]) p[k] = p[k - 1] + 1;
  }
  core->generateLTC();
}

void ExpectStrictlyIncreasing(const int32_t* o) {
  for (int k = 1; k < 8; ++k) EXPECT_GT(o[k], o[k - 1]) << "point " << k;
  EXPECT_EQ(o[0], 0);
  EXPECT_LE(o[7], 3699);
}

TEST(LceTarget, DarkSceneWithBrightPartsLiftsShadows) {
  CoreHolder h;
  LceCoreTestPeer peer(h.core);
  Map m(120, 100, 120, 0);
  FillScene(m, 1000, 1700, 15, 3300, 3600);  // 85 % dark, a bright window
  BuildTarget(h.core, DefaultEnv(), m);
  // The luminance target lies far below the LV target: the bright area pulls
  // the mean up by its share above the bright limit.
  EXPECT_LT(peer.LumaTarget(), peer.LVTarget());
  EXPECT_GT(peer.BrightAvg(), 3300);
  EXPECT_EQ(peer.DarkLumaProb(), (peer.BrightAvg() - 3000) * 1000 / 699);
  EXPECT_EQ(peer.DarkAdjLuma(),
            ((1000 - peer.DarkLumaProb()) * peer.LumaTarget() + peer.DarkLumaProb() * 1500) / 1000);
  EXPECT_GT(peer.DarkAdjLuma(), peer.LumaTarget());
  EXPECT_EQ(peer.TargetMean(), peer.DarkAdjLuma() * 100);  // no flat area
  EXPECT_EQ(peer.Scene(), 4);
  for (int k = 1; k <= 4; ++k) EXPECT_GT(peer.TC_O()[k], peer.TC_P()[k]) << "point " << k;
  ExpectStrictlyIncreasing(peer.TC_O());
}

TEST(LceTarget, BrightSceneCompressesHighlights) {
  CoreHolder h;
  LceCoreTestPeer peer(h.core);
  Map m(120, 100, 120, 0);
  FillScene(m, 2700, 3600);
  BuildTarget(h.core, DefaultEnv(), m);
  // Not a dark scene: no adjustment; the mean is held at the ceiling.
  EXPECT_GE(peer.LumaTarget(), peer.LVTarget());
  EXPECT_EQ(peer.DarkLumaProb(), 0);
  EXPECT_EQ(peer.DarkAdjLuma(), peer.LumaTarget());
  EXPECT_EQ(peer.LumaProb(), 1000);
  EXPECT_EQ(peer.TargetMean(), 150000);
  EXPECT_EQ(peer.Scene(), 3);
  // The median and the bright points up to P950 come down; only the
  // extreme tail of the target distribution reaches the top.
  for (int k = 4; k < 7; ++k) EXPECT_LT(peer.TC_O()[k], peer.TC_P()[k]) << "point " << k;
  EXPECT_GT(peer.TC_O()[7], peer.TC_O()[6]);
  ExpectStrictlyIncreasing(peer.TC_O());
}

TEST(LceTarget, CurveIsStrictlyIncreasingForManyScenes) {
  struct Scene {
    uint16_t lo, hi;
    int bright;
    uint16_t blo, bhi;
  };
  const Scene scenes[] = {{0, 3699, 0, 0, 0},         {1500, 1501, 0, 0, 0},       {3698, 3699, 0, 0, 0},
                          {0, 10, 0, 0, 0},           {800, 1600, 40, 3000, 3699}, {2000, 2100, 5, 3690, 3699},
                          {100, 3000, 50, 3500, 3699}};
  for (const Scene& s : scenes) {
    for (int32_t lv : {-50, 35, 100, 185}) {
      CoreHolder h;
      Map m(100, 100, 100, 0);
      FillScene(m, s.lo, s.hi, s.bright, s.blo, s.bhi);
      BuildTarget(h.core, DefaultEnv(), m, lv);
      SCOPED_TRACE(testing::Message() << "scene " << s.lo << ".." << s.hi << " lv " << lv);
      ExpectStrictlyIncreasing(LceCoreTestPeer(h.core).TC_O());
    }
  }
}

TEST(LceTarget, SpreadsAreTheTableEntriesOnExactIndexes) {
  CoreHolder h;
  LceCoreTestPeer peer(h.core);
  QVN_LCE_ENV_INFO_STRUCT env = DefaultEnv();
  for (int r = 0; r < LCE_DR_TBL_ROWS; ++r)
    for (int c = 0; c < LCE_LV_TBL_SIZE; ++c) env.rLCETuning.i4LCETbl[r][c] = 1000 * r + c;
  // Flat map of 1000: DR 22 (rows 2 and 3), LV 185 (LV indexes 18/18).
  Map m(100, 100, 100, 1000);
  BuildTarget(h.core, env, m, 185);
  // Dark columns min(18, 13) = 13; bright columns (18 >> 1) + 13 = 22 -> 18.
  // Along DR: 22 between rows 2 (20) and 3 (30): 20 % of the way.
  EXPECT_EQ(peer.Dsth(), 2000 + 13 + 200);
  EXPECT_EQ(peer.Bsth(), 2000 + 18 + 200);
  // With DR on a row, the entries themselves.
  Map m2(100, 100, 100, 1279);  // DR 40: rows 4 and 5
  BuildTarget(h.core, env, m2, 180);
  EXPECT_EQ(peer.Dsth(), 4013);
  EXPECT_EQ(peer.Bsth(), 4018);
}

TEST(LceTarget, FlatSceneDetection) {
  struct Case {
    const char* name;
    int32_t bright_th, min_idx, lo, hi;
    int32_t count, index, prob;
    bool error_line;
  };
  // Columns alternate 1500 (group 46) and 1510 (group 47); every interior
  // cell has two flat differences: 9216 in each group, the first wins.
  const Case cases[] = {
      {"peak found", 3000, 1000, 2000, 20000, 9216, 32 * 46, 400, false},
      {"peak below the lowest position", 3000, 1600, 2000, 20000, 9216, 32 * 50, 400, false},
      {"search ends below the peak", 1400, 0, 2000, 20000, 0, 0, 0, false},
      {"search too short", 31, 0, 2000, 20000, 0, 0, 0, false},
      {"count above the high bound", 3000, 1000, 8000, 9000, 9216, 32 * 46, 1000, false},
      {"equal bounds", 3000, 1000, 5000, 5000, 9216, 32 * 46, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoreHolder h;
    LceCoreTestPeer peer(h.core);
    QVN_LCE_ENV_INFO_STRUCT env = DefaultEnv();
    for (int i = 0; i < LCE_LV_TBL_SIZE; ++i) {
      env.rLCETuning.i4FlatBrightTHTbl[i] = c.bright_th;
      env.rLCETuning.i4FlatMinIdxTbl[i] = c.min_idx;
      env.rLCETuning.i4FlatLoBoundTbl[i] = c.lo;
      env.rLCETuning.i4FlatHiBoundTbl[i] = c.hi;
      env.rLCETuning.i4LVTargetTbl[i] = 10;  // luminance probability 1000
    }
    Map m(100, 100, 100, 0);
    for (uint32_t y = 0; y < 100; ++y)
      for (uint32_t x = 0; x < 100; ++x) m.at(x, y) = static_cast<uint16_t>(1500 + 10 * (x % 2));
    camtest::LogCapture log;
    BuildTarget(h.core, env, m);
    EXPECT_EQ(peer.FlatPeakCount(), c.count);
    EXPECT_EQ(peer.FlatIndex(), c.index);
    EXPECT_EQ(log.Contains("LCE_ERROR: [FindFlatScene] divide by zero, i4FlatHiBound:5000, i4FlatLoBound:5000"),
              c.error_line);
    EXPECT_EQ(peer.LumaProb(), 1000);
    EXPECT_EQ(peer.FlatProb(), c.prob);
  }
}

TEST(LceTarget, BrightLimitAtTheTopGivesNoDarkAdjustment) {
  CoreHolder h;
  LceCoreTestPeer peer(h.core);
  QVN_LCE_ENV_INFO_STRUCT env = DefaultEnv();
  for (int i = 0; i < LCE_LV_TBL_SIZE; ++i) env.rLCETuning.i4BrightLimitTbl[i] = 3699;
  Map m(100, 100, 100, 0);
  FillScene(m, 1000, 1700, 15, 3300, 3600);
  BuildTarget(h.core, env, m);
  EXPECT_EQ(peer.DarkLumaProb(), 0);
  EXPECT_EQ(peer.DarkAdjLuma(), peer.LumaTarget());
  EXPECT_EQ(peer.LumaTarget(), Linear(LceCore::applygamma(peer.LCSMeanY())));
}

// Luminance probability with LV tables whose scaled numerator passes 64 bits
// (the tables of a minimised fuzz input at LV 280, index 18).
TEST(LceTarget, LuminanceProbabilityWithExtremeTablesStaysExact) {
  CoreHolder h;
  LceCoreTestPeer peer(h.core);
  QVN_LCE_ENV_INFO_STRUCT env = DefaultEnv();
  QVN_AUTO_LCE_TUNING_T& t = env.rLCETuning;
  t.i4LVTargetTbl[18] = 644283557;
  t.i4LumaProbHiTbl[18] = 154636643;
  t.i4LumaProbLoTbl[18] = -1621223212;
  Map m(120, 100, 120, 0);
  FillScene(m, 1800, 2600);
  BuildTarget(h.core, env, m, 280);
  const __int128 hi = static_cast<__int128>(644283557) * 154636643 / 100;
  const __int128 lo = static_cast<__int128>(644283557) * -1621223212 / 100;
  ASSERT_GE(peer.LumaTarget(), lo);
  ASSERT_LE(peer.LumaTarget(), hi);
  const int expect = static_cast<int>((peer.LumaTarget() - lo) * 1000 / (hi - lo));
  EXPECT_EQ(peer.LumaProb(), expect);
  EXPECT_GE(peer.LumaProb(), 0);
  EXPECT_LE(peer.LumaProb(), 1000);
}

}  // namespace
