#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "camera_test_support.h"
#include "tsf_api_fixture.h"
#include "tsf_core.h"

namespace {

using tsftest::CoreEnv;
using tsftest::InitRig;

unsigned Ch(const std::vector<uint32_t>& t, int p, int c) {
  const unsigned w = t[2 * p + c / 2];
  return (c & 1) ? w >> 16 : w & 0xFFFFu;
}

class TsfTable : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(env.SetUp(), 0); }
  // A packed table of n points with greens g and colour channels c.
  std::vector<uint32_t> Packed(int n, unsigned g, unsigned c) {
    std::vector<uint32_t> t(2 * n);
    for (int p = 0; p < n; ++p) {
      t[2 * p] = c | (g << 16);
      t[2 * p + 1] = g | (c << 16);
    }
    return t;
  }
  InitRig rig;
  CoreEnv env{rig};
};

TEST_F(TsfTable, Sl2Records) {
  TsfCore& c = *env.core;
  LSC_PARAM_T p = tsftest::InitRig().param;
  p.raw_width = 4208;
  p.raw_height = 3120;
  c.m_i4EnableSL2 = 0;
  c.sl2_from_param(&p);
  EXPECT_EQ(c.m_rSl2Info.i4CenterX, 2104);
  EXPECT_EQ(c.m_rSl2Info.i4CenterY, 1560);
  EXPECT_EQ(c.m_rSl2Info.i4Radius0Sq, 33554431);
  EXPECT_EQ(c.m_rSl2Info.i4Radius1Sq, 0);
  c.m_i4EnableSL2 = 2;
  c.sl2_from_param(&p);
  const float r0 = 0.3f * 2104.0f, r1 = 0.3f * 1560.0f;
  EXPECT_EQ(c.m_rSl2Info.i4Radius0Sq, static_cast<int>(r0 * r0 + r1 * r1));
  EXPECT_GT(c.m_rSl2Info.i4Radius2Sq, c.m_rSl2Info.i4Radius1Sq);
  // From the table: a gain that rises to the right moves the centre left.
  c.m_i4EnableSL2 = 1;
  const int n = 17 * 13;
  std::vector<uint32_t> t(2 * n);
  for (int q = 0; q < n; ++q) {
    const unsigned g = 8192 + 512 * (q % 17);
    t[2 * q] = g | (g << 16);
    t[2 * q + 1] = g | (g << 16);
  }
  ASSERT_EQ(c.SL2_th_extract_from_destination(t.data()), 0);
  EXPECT_LT(c.m_rSl2Info.i4CenterX, tsftest::kRawW / 2);
  EXPECT_NEAR(c.m_rSl2Info.i4CenterY, tsftest::kRawH / 2, 20);
}

TEST_F(TsfTable, MergeOfColourGainsIntoTheTable) {
  TsfCore& c = *env.core;
  const int n = 17 * 13;
  std::vector<int> gr(n, 1024), gb(n, 1024);
  // Greens at 1x and unit colour gains: nothing to normalise.
  auto t = Packed(n, 8192, 1234);
  c.m_i4CaliMergeFlag = 0;
  EXPECT_EQ(c.merge_gain_cali_src(gr.data(), gb.data(), t.data(), &c.m_rLscParam), 1);
  EXPECT_EQ(Ch(t, 0, 3), 8192u);
  EXPECT_EQ(Ch(t, 5, 0), 8192u);
  EXPECT_EQ(c.m_i4CaliMergeFlag, 0);
  // A colour gain below 1x lifts every channel so that the smallest is 1x.
  gr[7] = 512;
  t = Packed(n, 8192, 0);
  EXPECT_EQ(c.merge_gain_cali_src(gr.data(), gb.data(), t.data(), &c.m_rLscParam), 1);
  EXPECT_EQ(c.m_i4CaliMergeFlag, 1);
  EXPECT_EQ(Ch(t, 7, 3), (4096u * (8388608 / 4096 + 1) + 512) >> 10);
  EXPECT_EQ(Ch(t, 0, 1), (8192u * (8388608 / 4096 + 1) + 512) >> 10);
  // A zero gain cannot be normalised.
  gr[7] = 0;
  t = Packed(n, 8192, 0);
  camtest::LogCapture log;
  EXPECT_EQ(c.merge_gain_cali_src(gr.data(), gb.data(), t.data(), &c.m_rLscParam), 0);
  EXPECT_TRUE(log.Contains("[Error] min_gain is 0!"));
}

TEST_F(TsfTable, GainsAboveTheLimitAreAttenuated) {
  TsfCore& c = *env.core;
  const int n = 17 * 13;
  c.m_i4CoefHighPrec = 0;  // limit 65126
  c.m_i4LogEnable = 1;
  std::vector<int> gr(n, 1024), gb(n, 1024);
  gr[0] = 7 * 1024;  // 7x red in the top-left corner
  gr[1] = 512;       // and a point below 1x, which scales all up
  auto t = Packed(n, 8192, 0);
  camtest::LogCapture log;
  EXPECT_EQ(c.merge_gain_cali_src(gr.data(), gb.data(), t.data(), &c.m_rLscParam), 1);
  EXPECT_TRUE(log.Contains("Auto attenuate gain"));
  EXPECT_TRUE(log.Contains("[Debug] Round 1"));
  unsigned largest = 0;
  for (int p = 0; p < n; ++p)
    for (int ch = 0; ch < 4; ++ch) largest = std::max(largest, Ch(t, p, ch));
  EXPECT_LE(largest, 65126u);
  // The centre is not attenuated.
  EXPECT_EQ(Ch(t, 6 * 17 + 8, 1), (8192u * (8388608 / 4096 + 1) + 512) >> 10);
  // With the wide coefficient fields 16-bit gains never need it.
  c.m_i4CoefHighPrec = 1;
  t = Packed(n, 8192, 0);
  log.Clear();
  c.merge_gain_cali_src(gr.data(), gb.data(), t.data(), &c.m_rLscParam);
  EXPECT_FALSE(log.Contains("Auto attenuate gain"));
}

TEST_F(TsfTable, ResamplingToAGridWiderThanTheWindow) {
  TsfCore& c = *env.core;
  // A 10 x 8 window resampled to the 17 x 13 table grid.
  const int w = 10, h = 8, gx = 17, gy = 13;
  std::vector<int> kx(20 * w), ky(20 * h);
  int tx = 0, ty = 0;
  c.rfk_coef_1d(tsftest::kRawW, gx, rig.param.block_width, w, kx.data(), tx, 0);
  c.rfk_coef_1d(tsftest::kRawH, gy, rig.param.block_height, h, ky.data(), ty, 0);
  ASSERT_GT(tx, 0);
  ASSERT_GT(ty, 0);
  std::vector<int> src(w * h), dst(gx * gy, -1);
  for (int i = 0; i < w * h; ++i) src[i] = 900 + 7 * (i % w) + 11 * (i / w);
  c.resample_tsf_lsc_rint(src.data(), w, h, 0, 0, gx, gy, c.m_rConfig, dst.data(), kx.data(), ky.data(), tx, ty);
  for (int Y = 0; Y < gy; ++Y) {
    for (int X = 0; X < gx; ++X) {
      long long want = 0;
      for (int j = 0; j < ty; ++j) {
        long long row = 0;
        for (int i = 0; i < tx; ++i) row += static_cast<long long>(src[(ky[(ty + 1) * Y] + j) * w + kx[(tx + 1) * X] + i]) *
                                             kx[(tx + 1) * X + 1 + i];
        want += row * ky[(ty + 1) * Y + 1 + j];
      }
      ASSERT_EQ(dst[Y * gx + X], static_cast<int>((want + 8192) >> 14)) << X << "," << Y;
    }
  }
  EXPECT_EQ(src[0], 900);  // the source is left as it was
}

TEST_F(TsfTable, LumaMergeAndConversions) {
  TsfCore& c = *env.core;
  const int n = 17 * 13;
  for (int i = 0; i < n; ++i) {
    c.m_pi4LscGainR[i] = 1024;
    c.m_pi4LscGainB[i] = 1024;
  }
  // A flat packed table fits to unit coefficients in all four channels.
  auto src = Packed(n, 8192, 8192);
  std::vector<uint32_t> dst(24 * 16 * 12, 0xDEADBEEF);
  EXPECT_EQ(c.TsfCoreMergeLumaTbl(reinterpret_cast<int*>(src.data()), reinterpret_cast<int*>(dst.data())), 0);
  for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(dst[6 * ch + 5], 4096u << 16) << ch;
  EXPECT_EQ(c.TsfCoreMergeLumaTbl(nullptr, reinterpret_cast<int*>(dst.data())), 2);

  // Forward conversion makes a table the one in effect and the result.
  std::vector<uint32_t> other(rig.base.size());
  for (size_t i = 0; i < other.size(); ++i) other[i] = rig.base[i] ^ 1u;
  TSF_CORE_TBL_STRUCT tbl{&rig.param, other.data()};
  EXPECT_EQ(c.TsfCoreForwardConversion(&tbl), 0);
  TSF_CORE_RESULT_STRUCT res{};
  c.TsfCoreGetResult(&res);
  EXPECT_EQ(std::memcmp(res.pTbl, other.data(), 4 * other.size()), 0);
  EXPECT_EQ(c.m_pu4BaseTbl, other.data());
  EXPECT_EQ(c.TsfCoreBackwardConversion(&tbl), 0);
  // A table of another grid does not fit what the set-up laid out.
  LSC_PARAM_T small = rig.param;
  small.grid_x = 9;
  TSF_CORE_TBL_STRUCT bad{&small, other.data()};
  EXPECT_EQ(c.TsfCoreForwardConversion(&bad), 2);
  EXPECT_EQ(c.TsfCoreGenTbl(&small), 2);
}

}  // namespace
