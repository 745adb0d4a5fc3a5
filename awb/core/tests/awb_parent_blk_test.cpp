#include <gtest/gtest.h>

#include "awb_core_fixture.h"

namespace {

using awbtest::SetLightArea;
using awbtest::SetTuning;

void SetCurve(AwbAlgoIp& ip, size_t off, int value) {
  for (int i = 0; i < 17; ++i) SetTuning(ip, off + 4 * i, value);
}

TEST(AwbParentBlkWeight, Modes) {
  auto ip = awbtest::MakeCore();
  struct Case {
    int mode, light, level, weight, norm;
  };
  // Mode 1: a shift.
  SetTuning(*ip, awb_tuning::kPBWeightMode, 1);
  SetTuning(*ip, awb_tuning::kPBWeightShift, 2);
  int w = 0, n = 0;
  ip->getParentBlkWeight(3, 100, w, n);
  EXPECT_EQ(w, 26);
  EXPECT_EQ(n, 26);

  // Mode 2: the curve of the light group through a flat first curve.
  SetTuning(*ip, awb_tuning::kPBWeightMode, 2);
  SetCurve(*ip, awb_tuning::kPBWeightLumaLUT, 64);
  SetCurve(*ip, awb_tuning::kPBWeightLUT_TL, 8);
  SetCurve(*ip, awb_tuning::kPBWeightLUT_FC, 16);
  SetCurve(*ip, awb_tuning::kPBWeightLUT_Other, 40);  // clamped to 32
  const Case cases[] = {
      {2, 1, 0, 8, 8 * 64},             // y' raised to 4
      {2, 4, 299, 16, (16 * 256 + 50) / 100},
      {2, 5, 299, 32, (32 * 256 + 50) / 100},
      {2, 2, 800, 8, (8 * 256 + 127) / 255},  // bright: y' = 255
  };
  for (const Case& c : cases) {
    ip->getParentBlkWeight(c.light, c.level, w, n);
    EXPECT_EQ(w, c.weight) << c.light << " " << c.level;
    EXPECT_EQ(n, c.norm) << c.light << " " << c.level;
  }

  // Other modes use the per-frame curve; all zero gives weight 1.
  SetTuning(*ip, awb_tuning::kPBWeightMode, 0);
  ip->getParentBlkWeight(5, 150, w, n);
  EXPECT_EQ(w, 1);
  ip->m_i4PBWeightLUTLV[3] = 10;
  ip->m_i4PBWeightLUTLV[4] = 20;
  ip->getParentBlkWeight(5, 56, w, n);  // v = luma at 57/3 = 19 -> 64 -> j = 4
  EXPECT_EQ(w, 20);
}

TEST(AwbParentBlkWeight, RampOfTheFirstCurve) {
  auto ip = awbtest::MakeCore();
  SetTuning(*ip, awb_tuning::kPBWeightMode, 2);
  for (int i = 0; i < 17; ++i) SetTuning(*ip, awb_tuning::kPBWeightLumaLUT + 4 * i, 16 * i);
  for (int i = 0; i < 17; ++i) SetTuning(*ip, awb_tuning::kPBWeightLUT_Other + 4 * i, 2 * i);
  int w = 0, n = 0;
  // level 95: a = 96, y = 32, i = 2: v = 32, second curve at 32 -> 4.
  ip->getParentBlkWeight(5, 95, w, n);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(n, (4 * 256 + 16) / 32);
  // Top of the range reads the last entries.
  ip->getParentBlkWeight(5, 900, w, n);
  EXPECT_EQ(w, 32);
}

// Seven areas laid out like the tuning's light map.
void LayOutAreas(AwbAlgoIp& ip) {
  SetLightArea(ip, 1, -300, -600, 400, 100);   // Tungsten
  SetLightArea(ip, 2, -300, -600, 90, -200);   // WarmFluorescent
  SetLightArea(ip, 3, -100, -290, 100, 0);     // Fluorescent
  SetLightArea(ip, 4, -100, -290, -10, -200);  // CWF
  SetLightArea(ip, 5, 100, -90, 100, 0);       // Daylight
  SetLightArea(ip, 6, 400, 110, 100, 0);       // Shade
  SetLightArea(ip, 7, 100, -90, -10, -200);    // DaylightFluorescent
  for (int l = 1; l < 8; ++l) SetTuning(ip, awb_tuning::kPBLightMargin + 4 * l, 10);
}

TEST(AwbParentBlkLight, ShrunkenAreasAndLimits) {
  auto ip = awbtest::MakeCore();
  LayOutAreas(*ip);
  // Fluorescent narrower than twice its margin: s = 100, margin 60 -> 49.
  SetTuning(*ip, awb_tuning::kPBLightMargin + 4 * 3, 60);
  ip->initParentBlkLightStatParam();
  EXPECT_EQ(ip->i4PBLightRight[0], 0);
  EXPECT_EQ(ip->i4PBLightMaxDist[0], 0);
  EXPECT_EQ(ip->i4PBLightRight[1], -310);
  EXPECT_EQ(ip->i4PBLightLower[1], 110);
  // s = min(190, 100) = 100, s/2 = 50 <= 60 -> margin 49.
  EXPECT_EQ(ip->i4PBLightLeft[3], -241);
  EXPECT_EQ(ip->i4PBLightRight[3], -149);
  EXPECT_EQ(ip->i4PBLightUpper[3], 51);
  EXPECT_EQ(ip->i4PBLightLower[3], 49);
  // Tungsten: twice its margin 20 against gaps Lo1 - U2 - 1 = 110 - 80 - 1
  // and L3 - R1 - 1 = -241 + 310 - 1.
  EXPECT_EQ(ip->i4PBLightMaxDist[1], 29);
  // Shade: only L6 - R5 - 1 = 120 - 90 - 1 = 29 against 20.
  EXPECT_EQ(ip->i4PBLightMaxDist[6], 29);
}

TEST(AwbParentBlkLight, CorruptMarginSaturates) {
  auto ip = awbtest::MakeCore();
  LayOutAreas(*ip);
  // A margin of INT32_MIN moves Tungsten's bounds (-300, -600, 400, 100)
  // outwards by 2^31: the two that leave the 32-bit range saturate, the
  // two that stay inside it are exact.
  SetTuning(*ip, awb_tuning::kPBLightMargin + 4 * 1, INT32_MIN);
  ip->initParentBlkLightStatParam();
  EXPECT_EQ(ip->i4PBLightRight[1], -300 - static_cast<int64_t>(INT32_MIN));
  EXPECT_EQ(ip->i4PBLightLeft[1], INT32_MIN);
  EXPECT_EQ(ip->i4PBLightLower[1], 100 + static_cast<int64_t>(INT32_MIN));
  EXPECT_EQ(ip->i4PBLightUpper[1], INT32_MAX);
  // Both sides and both gaps are negative: no distance limit.
  EXPECT_EQ(ip->i4PBLightMaxDist[1], 0);
  // The other lights keep their real bounds (margin 10).
  EXPECT_EQ(ip->i4PBLightLeft[3], -280);
  EXPECT_EQ(ip->i4PBLightMaxDist[6], 29);
  // Distances to the saturated bounds stay within 32 bits.
  int core[8] = {}, dist[8] = {}, inv[8] = {}, ds = 0, is = 0;
  ip->getParentBlkLightStat({5000, -5000}, core, dist, ds, inv, is);
  EXPECT_GE(ds, 0);
  EXPECT_GE(is, 0);
}

TEST(AwbParentBlkLight, CoreRegionsAndShares) {
  auto ip = awbtest::MakeCore();
  LayOutAreas(*ip);
  ip->initParentBlkLightStatParam();
  auto run = [&](int x, int y, int* core, int* dist, int* inv, int& ds, int& is) {
    for (int i = 0; i < 8; ++i) core[i] = dist[i] = inv[i] = 0;
    ds = is = 0;
    ip->getParentBlkLightStat({x, y}, core, dist, ds, inv, is);
  };
  int core[8], dist[8], inv[8], ds, is;
  run(-500, 300, core, dist, inv, ds, is);  // Tungsten quadrant
  EXPECT_EQ(core[1], 1024);
  EXPECT_EQ(ds, 0);
  EXPECT_EQ(is, 0);
  // Shade's quadrant reaches into Fluorescent's box: Fluorescent is tested first.
  ip->i4PBLightLeft[6] = -300;
  ip->i4PBLightLower[6] = 0;
  run(-200, 50, core, dist, inv, ds, is);
  EXPECT_EQ(core[3], 1024);
  EXPECT_EQ(core[6], 0);
  ip->initParentBlkLightStatParam();
  // On Daylight's right edge (X = R'5 = 90): not core, distance 0 to it;
  // Shade (L'6 = 120) is 30 away, beyond its limit 29.
  run(90, 50, core, dist, inv, ds, is);
  EXPECT_EQ(core[5], 0);
  EXPECT_EQ(dist[5], 0);
  EXPECT_EQ(dist[6], 0);
  EXPECT_EQ(is, 0);
  run(92, 50, core, dist, inv, ds, is);
  EXPECT_EQ(dist[5], 2);
  EXPECT_EQ(dist[6], 28);
  EXPECT_EQ(ds, 30);
  EXPECT_EQ(inv[5], 15000);
  EXPECT_EQ(inv[6], (30000 + 14) / 28);
  EXPECT_EQ(is, 15000 + (30000 + 14) / 28);
  // Between Daylight and Shade, nearer Daylight.
  run(95, 50, core, dist, inv, ds, is);
  EXPECT_EQ(dist[5], 5);
  EXPECT_EQ(dist[6], 25);
  EXPECT_EQ(inv[5], (30 * 1000 + 2) / 5);
  EXPECT_EQ(inv[6], (30 * 1000 + 12) / 25);
  EXPECT_GT(inv[5], inv[6]);
  // Far from everything: no shares.
  run(5000, 5000, core, dist, inv, ds, is);
  EXPECT_EQ(ds, 0);
  EXPECT_EQ(is, 0);
}

}  // namespace
