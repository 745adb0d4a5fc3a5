// Frame statistics tests on synthetic maps worked out by hand.
#include <gtest/gtest.h>

#include "camera_test_support.h"
#include "lce_tables.h"
#include "lce_test_support.h"

namespace {

using lcetest::CoreHolder;
using lcetest::DefaultEnv;
using lcetest::Frame;
using lcetest::Map;

// Loads the tuning and the frame and gathers the statistics.
void Gather(LceCore* core, const QVN_LCE_ENV_INFO_STRUCT& env, const QVN_LCE_PROC_INFO_STRUCT& p) {
  ASSERT_EQ(core->LceCoreSetEnvInfo(env), S_QVN_OK);
  ASSERT_EQ(core->LceCoreSetProcInfo(p), S_QVN_OK);
  ASSERT_EQ(core->checkInput(), 0);
  core->getHistInfo();
}

// 100 x 100 cells, pitch 120 (cells past the width out of range):
// even columns 1000, odd 1010, plus 500 from row 50 on.  Interior rows and
// columns 2..97: 9216 cells.  Horizontal differences are 10 (flat with
// Lo = 20); the step between rows 49 and 50 is 500 (active with Hi = 600).
TEST(LceStats, HistogramsOfAStripedMap) {
  CoreHolder h;
  LceCoreTestPeer peer(h.core);
  Map m(100, 100, 120, 0);
  for (uint32_t y = 0; y < 100; ++y)
    for (uint32_t x = 0; x < 100; ++x) m.at(x, y) = static_cast<uint16_t>(1000 + 10 * (x % 2) + (y >= 50 ? 500 : 0));
  Gather(h.core, DefaultEnv(), Frame(m, 95));

  using namespace lce_hist;
  const int lumas[4] = {1000, 1010, 1500, 1510};
  for (int v : lumas) {
    EXPECT_EQ(m_u4LCSLumaHist[v], 2304u) << v;     // 48 rows x 48 columns
    EXPECT_EQ(m_u4ActFlatHist[v], 4608u) << v;     // two flat differences each
    EXPECT_EQ(m_u4Act30Hist[v], 48u) << v;         // one active difference in rows 49 and 50
    EXPECT_EQ(m_u4LCSLumaHistGma[lce_tbl::gmaOUT2[v]], 2304u) << v;
  }
  uint64_t all = 0;
  for (uint32_t v : m_u4LCSLumaHist) all += v;
  EXPECT_EQ(all, 9216u);
  EXPECT_EQ(peer.ActHist()[0], 9024u);
  EXPECT_EQ(peer.ActHist()[3], 192u);  // largest difference 500: bin 3
  for (int k = 0; k < 8; ++k) EXPECT_EQ(peer.ActAccuHist()[k], 0u) << k;
  for (int k = 8; k < 11; ++k) EXPECT_EQ(peer.ActAccuHist()[k], 21u) << k;  // 192 of 9216
  EXPECT_EQ(peer.ActAccuHist()[11], 1000u);
  EXPECT_EQ(peer.LCSMeanY(), 1255);

  EXPECT_EQ(u4AccuLCSLumaHist[999], 0u);
  EXPECT_EQ(u4AccuLCSLumaHist[1000], 250u);
  EXPECT_EQ(u4AccuLCSLumaHist[1010], 500u);
  EXPECT_EQ(u4AccuLCSLumaHist[1509], 750u);
  EXPECT_EQ(u4AccuLCSLumaHist[3699], 1000u);
  EXPECT_EQ(u4AccuReverseLCSLumaHist[3699 - 1511], 0u);
  EXPECT_EQ(u4AccuReverseLCSLumaHist[3699 - 1510], 250u);
  EXPECT_EQ(u4AccuReverseLCSLumaHist[3699 - 1000], 1000u);
  EXPECT_EQ(u4AccuLCSLumaHistGma[3699], 1000u);
  // Flat differences fold into groups 31 (1000, 1010), 46 (1500) and 47 (1510).
  EXPECT_EQ(m_u4AccuFlatHist[30], 0u);
  EXPECT_EQ(m_u4AccuFlatHist[31], 500u);
  EXPECT_EQ(m_u4AccuFlatHist[46], 750u);
  EXPECT_EQ(m_u4AccuFlatHist[47], 1000u);
  EXPECT_EQ(m_u4AccuFlatHist[127], 1000u);
  EXPECT_EQ(m_u4AccuFlatHist[128], 0u);
  EXPECT_EQ(peer.FlatMedianY(), 32 * 31);
  // Bright mean over 1511..3699 (empty): 7399 - 2 * 2188 = 3023; flat peak at
  // 1000, no dark region: raw 3023 - 2001 = 1022 is below 1280.
  EXPECT_EQ(peer.DR(), 0);
  EXPECT_EQ(peer.LVIdxL(), 9);
  EXPECT_EQ(peer.LVIdxH(), 10);
  EXPECT_EQ(peer.DceLVIdxL(), 4);
  EXPECT_EQ(peer.DceLVIdxH(), 5);
  EXPECT_EQ(peer.DRIdxL(), 0);
  EXPECT_EQ(peer.DRIdxH(), 1);
}

TEST(LceStats, CountingLimitsOfTheDifferences) {
  // One cell of 1000 + d in a flat map of 1000: the cell and its four
  // neighbours see d.  Lo = 20, Hi = 600.
  struct Case {
    int d;
    uint32_t flat, active;
    int bin;
  };
  const Case cases[] = {{20, 8, 0, 0}, {21, 0, 8, 0}, {599, 0, 8, 4}, {600, 0, 0, 0}, {0, 0, 0, 0}};
  for (const Case& c : cases) {
    CoreHolder h;
    LceCoreTestPeer peer(h.core);
    Map m(100, 100, 100, 1000);
    m.at(50, 50) = static_cast<uint16_t>(1000 + c.d);
    Gather(h.core, DefaultEnv(), Frame(m));
    uint64_t flat = 0, active = 0;
    for (int v = 0; v < 3700; ++v) {
      flat += lce_hist::m_u4ActFlatHist[v];
      active += lce_hist::m_u4Act30Hist[v];
    }
    EXPECT_EQ(flat, c.flat) << c.d;
    EXPECT_EQ(active, c.active) << c.d;
    EXPECT_EQ(peer.ActHist()[c.bin], c.bin == 0 ? 9216u : 5u) << c.d;
  }
}

TEST(LceStats, FlatMapDynamicRange) {
  // A flat map of luminance v: raw range 2v + 2.
  struct Case {
    uint16_t v;
    int dr, lo, hi;
  };
  const Case cases[] = {{500, 0, 0, 1},   {639, 0, 0, 1},    {1000, 22, 2, 3},  {1279, 40, 4, 5},
                        {2159, 95, 8, 9}, {2238, 99, 8, 9}, {2239, 100, 8, 9}, {3000, 100, 8, 9}};
  for (const Case& c : cases) {
    CoreHolder h;
    LceCoreTestPeer peer(h.core);
    Map m(100, 100, 100, c.v);
    Gather(h.core, DefaultEnv(), Frame(m));
    EXPECT_EQ(peer.DR(), c.dr) << c.v;
    EXPECT_EQ(peer.DRIdxL(), c.lo) << c.v;
    EXPECT_EQ(peer.DRIdxH(), c.hi) << c.v;
    EXPECT_EQ(peer.ActHist()[0], 9216u);
    EXPECT_EQ(peer.FlatMedianY(), 0);
    EXPECT_EQ(peer.LCSMeanY(), c.v);
  }
}

TEST(LceStats, BrightnessIndexes) {
  struct Case {
    int32_t lv;
    int l, h, dl, dh;
  };
  const Case cases[] = {{185, 18, 18, 8, 8}, {-15, 0, 1, 0, 1},  {-25, 0, 1, 0, 1}, {95, 9, 10, 4, 5},
                        {190, 18, 18, 8, 8}, {179, 17, 18, 8, 8}, {180, 18, 18, 8, 8}, {0, 0, 1, 0, 1}};
  for (const Case& c : cases) {
    CoreHolder h;
    LceCoreTestPeer peer(h.core);
    Map m(100, 100, 100, 1500);
    Gather(h.core, DefaultEnv(), Frame(m, c.lv));
    EXPECT_EQ(peer.LV(), c.lv);
    EXPECT_EQ(peer.LVIdxL(), c.l) << c.lv;
    EXPECT_EQ(peer.LVIdxH(), c.h) << c.lv;
    EXPECT_EQ(peer.DceLVIdxL(), c.dl) << c.lv;
    EXPECT_EQ(peer.DceLVIdxH(), c.dh) << c.lv;
  }
}

TEST(LceStats, FlareCorrectionOfTheExposureHistogram) {
  struct Case {
    const char* name;
    int32_t enable;
    int16_t flare;
    uint32_t bin0, bin1, bin117, bin118, bin127;
  };
  // Histogram: bin b holds b + 1.
  const Case cases[] = {
      {"off", 0, 160, 1, 2, 118, 119, 128},
      {"offset 10", 1, 160, 66, 12, 128, 0, 0},  // bins 0..10 summed: 66; bin 11 moves to 1
      {"negative offset shifts nothing", 1, -160, 1, 2, 118, 119, 128},
      {"offset past the histogram merges all", 1, 32767, 8256, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    CoreHolder h;
    LceCoreTestPeer peer(h.core);
    QVN_LCE_ENV_INFO_STRUCT env = DefaultEnv();
    env.rLCETuning.i4FlareEnable = c.enable;
    Map m(100, 100, 100, 1500);
    QVN_LCE_PROC_INFO_STRUCT p = Frame(m);
    p.rAEInfo.i2FlareOffset = c.flare;
    for (int b = 0; b < 128; ++b) p.rAEInfo.u4AEHist[b] = static_cast<uint32_t>(b + 1);
    Gather(h.core, env, p);
    EXPECT_EQ(peer.FlareOffset(), c.flare >> 4) << c.name;
    EXPECT_EQ(peer.AEHist()[0], c.bin0) << c.name;
    EXPECT_EQ(peer.AEHist()[1], c.bin1) << c.name;
    EXPECT_EQ(peer.AEHist()[117], c.bin117) << c.name;
    EXPECT_EQ(peer.AEHist()[118], c.bin118) << c.name;
    EXPECT_EQ(peer.AEHist()[127], c.bin127) << c.name;
  }
}

}  // namespace
