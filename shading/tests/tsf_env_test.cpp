#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "camera_test_support.h"
#include "tsf_api_fixture.h"
#include "tsf_core.h"

namespace {

using tsftest::CoreDeleter;
using tsftest::CoreEnv;
using tsftest::InitRig;
using tsftest::kN;

// A packed OTP table of gx x gy points from per-channel gains.
template <typename F>
std::vector<uint32_t> OtpTable(int gx, int gy, F gain) {
  std::vector<uint32_t> t(2 * gx * gy);
  for (int y = 0; y < gy; ++y)
    for (int x = 0; x < gx; ++x) {
      unsigned g[4];
      for (int c = 0; c < 4; ++c) g[c] = static_cast<unsigned>(gain(x, y, c));
      t[2 * (y * gx + x)] = g[0] | (g[1] << 16);
      t[2 * (y * gx + x) + 1] = g[2] | (g[3] << 16);
    }
  return t;
}

TEST(TsfEnv, CalibrationDataUnpacksWithinItsBytes) {
  InitRig rig;
  // The data sits at the very end of its allocation: a read past it is caught.
  std::vector<uint8_t> exact(rig.tsf_data);
  ASSERT_EQ(exact.size(), 57600u);
  CoreEnv e(rig);
  e.env.pTsfData = reinterpret_cast<uint32_t*>(exact.data());
  ASSERT_EQ(e.SetUp(), 0);
  TsfCore& c = *e.core;
  for (int i = 0; i < 8 * kN; ++i) {
    ASSERT_EQ(c.m_pi4TsfCoef[i], rig.basis.coef[i]) << i;
    ASSERT_EQ(c.m_pi4TsfCoefDx[i], rig.basis.dx[i]) << i;
    ASSERT_EQ(c.m_pi4TsfCoefDy[i], rig.basis.dy[i]) << i;
  }
  // The read order is a permutation inside each run of 1999 values.
  std::vector<int> seen(1999, 0);
  for (int m = 0; m < 1999; ++m) ++seen[tsf::up_lut[m]];
  for (int v : seen) ASSERT_EQ(v, 1);
}

TEST(TsfEnv, ChannelGridFromModeAndCrop) {
  TSF_CORE_SENSOR_CROP_STRUCT crop{4000, 3000, 4000, 3000, 0, 0, 4000, 3000};
  struct Case {
    int mode;
    uint32_t off_x, off_y, cw, ch;
    int w, h, x0, y0;
  } cases[] = {
      {0, 0, 0, 4000, 3000, 40, 30, 0, 0},
      {1, 0, 0, 4000, 3000, 40, 22, 0, 4},
      {2, 0, 0, 4000, 3000, 40, 30, 0, 0},
      {2, 1000, 750, 2000, 1500, 20, 16, 10, 8},
  };
  for (const auto& k : cases) {
    crop.crop_offset_x = k.off_x;
    crop.crop_offset_y = k.off_y;
    crop.crop_width = k.cw;
    crop.crop_height = k.ch;
    int w, h, x0, y0;
    TsfCore::get_ch_img_size(40, 30, &w, &h, &x0, &y0, k.mode, &crop);
    EXPECT_EQ(w, k.w) << k.mode;
    EXPECT_EQ(h, k.h) << k.mode;
    EXPECT_EQ(x0, k.x0) << k.mode;
    EXPECT_EQ(y0, k.y0) << k.mode;
  }
  // 80 x 60 statistics in mode 1: 40 x 20 at (0, 5).
  InitRig rig;
  rig.init.ImgWidth = 80;
  rig.init.ImgHeight = 60;
  CoreEnv e(rig);
  e.env.ImgWidth = 80;
  e.env.ImgHeight = 60;
  e.env.Raw16_9Mode = 1;
  ASSERT_EQ(e.SetUp(), 0);
  EXPECT_EQ(e.core->m_i4ChGridH, 20);
  EXPECT_EQ(e.core->m_i4ChOffsetY, 5);
}

// Crop sizes near 2^32 (the caller's words): the products and the doubled
// resize size neither wrap nor make a zero divisor.
TEST(TsfEnv, ChannelGridOfSizesNearTwoToThe32) {
  const uint32_t big = 0x80000000u;
  TSF_CORE_SENSOR_CROP_STRUCT crop{0xFFFFFFFFu, 3000, big, 3000, 0, 0, big, 1500};
  int w, h, x0, y0;
  TsfCore::get_ch_img_size(40, 30, &w, &h, &x0, &y0, 2, &crop);
  EXPECT_EQ(w, 40);
  EXPECT_EQ(h, 16);
  EXPECT_EQ(x0, 0);
  crop = {0xFFFFFFFFu, 3000, 0xFFFFFFFEu, 3000, 0x7FFFFFFFu, 750, 0x7FFFFFFFu, 1500};
  TsfCore::get_ch_img_size(40, 30, &w, &h, &x0, &y0, 2, &crop);
  EXPECT_EQ(w, 20);
  EXPECT_EQ(x0, 20);
  EXPECT_EQ(y0, 8);
}

// Start words far from the cells (the caller's x_start and y_start): a
// start at INT32_MIN places the cells as the start that equals it modulo
// two blocks, and cells of a longer last block far outside it saturate
// their powers instead of overflowing.
TEST(TsfEnv, CellPositionsOfStartsFarFromTheCells) {
  InitRig rig;
  CoreEnv e(rig);
  ASSERT_EQ(e.SetUp(), 0);
  TsfCore& c = *e.core;
  LSC_PARAM_T& p = c.m_rLscParam;
  // Columns: blocks of 120 plane pixels and a last block of 200.
  p.block_width = 120;
  p.last_block_width = 200;
  p.x_start = 1000000;
  // Rows: blocks of 125; INT32_MIN is -148 modulo 250.
  p.y_start = -148;
  c.Shading_TSF_xy_array(40, 30);
  const std::vector<int> rows_ref(c.m_pi4TsfXY + 160, c.m_pi4TsfXY + 280);
  p.y_start = INT32_MIN;
  c.Shading_TSF_xy_array(40, 30);
  const int* X = c.m_pi4TsfXY;
  EXPECT_EQ(std::vector<int>(X + 160, X + 280), rows_ref);
  // Column 39 (x 3950) lies in the last block, half a million pixels before
  // the start: u near -2502.
  EXPECT_LT(X[39], -10000000);
  EXPECT_EQ(X[40 + 39], INT32_MAX);
  EXPECT_EQ(X[80 + 39], INT32_MIN);
  EXPECT_EQ(X[120 + 39], 15);
}

TEST(TsfEnv, RoundedCropOffsetsStayInsideTheGrid) {
  InitRig rig;
  CoreEnv e(rig);
  e.env.Raw16_9Mode = 2;
  e.env.SensorCrop = {1000, 1000, 1000, 1000, 13, 0, 987, 1000};  // 1 + 40 columns after rounding
  camtest::LogCapture log;
  ASSERT_EQ(e.SetUp(), 0);
  EXPECT_EQ(e.core->m_i4ChGridW, 40);
  EXPECT_EQ(e.core->m_i4ChOffsetX, 0);
  EXPECT_TRUE(log.Contains("moved inside"));
}

TEST(TsfEnv, SetUpOnceAndOnlyWithABufferThatHoldsTheStatistics) {
  InitRig rig;
  CoreEnv e(rig);
  ASSERT_EQ(e.SetUp(), 0);
  EXPECT_EQ(e.core->TsfCoreGetState(), 1);
  EXPECT_EQ(e.SetUp(), 1);
  EXPECT_EQ(e.core->TsfCoreSetEnvInfo(nullptr), 1);
  e.core->TsfCoreExit();
  EXPECT_EQ(e.core->TsfCoreSetEnvInfo(nullptr), 2);
  e.env.ImgWidth = 200;
  e.env.ImgHeight = 200;
  EXPECT_EQ(e.SetUp(), 3);
  EXPECT_EQ(e.core->TsfCoreGetState(), 0);
  // The table in effect is the result before the first generation.
  e.env.ImgWidth = 120;
  e.env.ImgHeight = 90;
  ASSERT_EQ(e.SetUp(), 0);
  TSF_CORE_RESULT_STRUCT res{};
  e.core->TsfCoreGetResult(&res);
  EXPECT_EQ(std::memcmp(res.pTbl, rig.base.data(), 4 * rig.base.size()), 0);
  EXPECT_EQ(res.pExifData->i4Data[300], 7453001);
  EXPECT_EQ(res.pExifData->i4Data[178 + 8 * 4 + 7], rig.tuning.CR_DEF()[7]);
}

TEST(TsfEnv, TableEvaluationAtTheCells) {
  InitRig rig;
  CoreEnv e(rig);
  ASSERT_EQ(e.SetUp(), 0);
  TsfCore& c = *e.core;
  // Positions: fractions below 1, block columns rising to grid_x - 2.
  const int* X = c.m_pi4TsfXY;
  for (int i = 0; i < 40; ++i) {
    EXPECT_GE(X[i], 0);
    EXPECT_LT(X[i], 4096);
    EXPECT_LE(X[120 + i], 15);
    if (i > 0) {
      EXPECT_GE(X[120 + i], X[120 + i - 1]);
    }
  }
  // Cell gains of the luma table follow the luma fall-off in every channel.
  const int centre = 15 * 40 + 20, corner = 0;
  for (int ch = 0; ch < 4; ++ch) {
    EXPECT_NEAR(c.m_pi4TblChGain[ch * kN + centre], 16384, 200);
    EXPECT_GT(c.m_pi4TblChGain[ch * kN + corner], 16384 * 1.25);
  }
  // A c11 field of 3000 reads as 4096 at its grid point.
  std::vector<uint32_t> t(rig.base.size(), 0);
  for (size_t b = 0; b < t.size() / 24; ++b)
    for (int ch = 0; ch < 4; ++ch) t[24 * b + 6 * ch + 5] = 3000u << 16;
  std::vector<int> cells(4 * kN), grid(4 * 17 * 13);
  c.Shading_TSF_int(&c.m_rLscParam, 40, 30, cells.data(), t.data(), grid.data());
  EXPECT_EQ(grid[0], 4096);
  EXPECT_EQ(grid[4 * (17 * 13 - 1) + 3], 4096);
  EXPECT_EQ(cells[7], 16384);
}

TEST(TsfEnv, DefaultCoefficientsOfThisModule) {
  // A base table with a colour correction exp(-sum a beta) projects back onto a.
  const double a[8] = {0.3, -0.2, 0.5, 0.4, 0.0, 0.1, 0.0, 0.0};
  InitRig rig;
  CoreEnv e(rig);
  ASSERT_EQ(e.SetUp(), 0);
  TsfCore& c = *e.core;
  std::vector<int> gains(4 * kN);
  for (int i = 0; i < kN; ++i) {
    gains[i] = gains[kN + i] = gains[2 * kN + i] = 16384;
    gains[3 * kN + i] = static_cast<int>(std::lround(16384 * std::exp(-rig.basis.Eval(a, i))));
  }
  int coef[16];
  c.init_coef_by_proj(gains.data(), c.m_rConfig, coef);
  for (int k = 0; k < 8; ++k) {
    EXPECT_NEAR(coef[k], 1024 * a[k], 12) << k;
    EXPECT_NEAR(coef[8 + k], 0, 2) << k;
  }
  EXPECT_EQ(TsfCore::interp_log_lut(4096), 8517);  // the table itself stops at 4095

  // Through the set-up: 1 writes the projection, 2 adds PCD, 3 writes nothing.
  struct Case {
    int mode;
    int want0;
  } cases[] = {{1, 0}, {2, 7}, {3, -99}};
  for (const auto& k : cases) {
    InitRig r;
    r.tuning.w[1] = k.mode;
    r.tuning.CR_DEF()[0] = -99;
    r.tuning.w[34] = 7;  // PCD[0]
    CoreEnv env(r);
    ASSERT_EQ(env.SetUp(), 0);
    // The base table has no colour part: the projection is 0.
    EXPECT_EQ(r.tuning.CR_DEF()[0], k.want0) << k.mode;
  }
}

TEST(TsfEnv, OtpProjection) {
  const int g = 17;
  auto flat = [](int, int, int) { return 8192; };
  // The unit's red falls off towards the corners against the golden module.
  auto redder_centre = [g](int x, int y, int c) {
    const double dx = (x - (g - 1) / 2.0) / 8, dy = (y - (g - 1) / 2.0) / 8;
    return c == 3 ? static_cast<int>(8192 * (1.0 - 0.2 * (dx * dx + dy * dy) / 2)) : 8192;
  };
  struct Case {
    const char* name;
    int algo;
    int mode;  // CR_DEF[7]
    bool falloff;
  } cases[] = {{"identical", 25, 2, false}, {"no projection below 20", 19, 2, true},
               {"unity denominator", 25, 8, false}, {"both planes 1x", 25, 64 | 32, true},
               {"red fall-off", 25, 2, true}};
  for (const auto& k : cases) {
    InitRig rig;
    rig.tuning.w[0] = k.algo;
    rig.tuning.CR_DEF()[7] = k.mode;
    auto golden = OtpTable(g, g, flat);
    auto unit = k.falloff ? OtpTable(g, g, redder_centre) : OtpTable(g, g, flat);
    CoreEnv e(rig);
    e.env.WithOTP = 1;
    e.env.OtpGolden = {{0, 0, 0, 0}, 0, static_cast<uint32_t>(g), static_cast<uint32_t>(g), golden.data()};
    e.env.OtpUnit = {{0, 0, 0, 0}, 0, static_cast<uint32_t>(g), static_cast<uint32_t>(g), unit.data()};
    ASSERT_EQ(e.SetUp(), 0) << k.name;
    const auto& corr = e.core->m_i4OtpCorrGain;
    if (std::string(k.name) == "red fall-off") {
      EXPECT_NEAR(corr[0][15 * 40 + 20], 16384, 40);
      EXPECT_LT(corr[0][0], 16384 * 0.9);
      EXPECT_NEAR(corr[1][0], 16384, 40);
    } else {
      for (int p = 0; p < 2; ++p)
        for (int i = 0; i < kN; ++i) ASSERT_EQ(corr[p][i], 16384) << k.name << " " << p << "/" << i;
    }
  }
}

TEST(TsfEnv, OtpHelpers) {
  std::unique_ptr<TsfCore, CoreDeleter> core(TsfCore::getInstance());
  TsfCore& c = *core;
  unsigned t[2] = {1u | (2u << 16), 3u | (4u << 16)};
  EXPECT_EQ(c.ReorderCaliGain(t, 2, 3), 1);
  EXPECT_EQ(t[0], 4u | (3u << 16));
  EXPECT_EQ(t[1], 2u | (1u << 16));
  EXPECT_EQ(c.ReorderCaliGain(t, 2, 5), 0);
  EXPECT_EQ(t[0], 4u | (3u << 16));

  std::vector<int> src(100, 7), dst(100, -1);
  int taps[9] = {113, 114, 114, 114, 114, 114, 114, 114, 113};
  camtest::LogCapture log;
  EXPECT_EQ(c.filter_1d_ext(src.data(), dst.data(), 93, taps, 9, 10), 1);
  EXPECT_TRUE(log.Contains("Array out of bound in function filter_1d_ext."));
  EXPECT_EQ(dst[0], -1);
  EXPECT_EQ(c.filter_1d_ext(src.data(), dst.data(), 92, taps, 9, 10), 0);
  EXPECT_EQ(dst[91], 7);
  // Edges repeat: a step at the end spreads over the last four outputs.
  src[91] = 1031;
  c.filter_1d_ext(src.data(), dst.data(), 92, taps, 9, 10);
  EXPECT_EQ(dst[91], (113 * 7 + 114 * 3 * 7 + (114 * 4 + 113) * 1031 + 512) >> 10);
  EXPECT_EQ(dst[86], 7);

  std::vector<int> lut(97);
  for (int i = 0; i <= 96; ++i) lut[i] = static_cast<int>(std::lround(1000 * std::log((512 + 16 * i) / 1024.0)));
  EXPECT_EQ(TsfCore::proj_log(1024, lut.data()), lut[32]);
  EXPECT_EQ(TsfCore::proj_log(4096, lut.data()), lut[32] + 2 * lut[96]);
  EXPECT_NEAR(TsfCore::proj_log(300, lut.data()), 1000 * std::log(300 / 1024.0), 3);
  // 511 is not doubled (the doubling stops above 510) and sits below the
  // table's first argument: it takes the table's first value, read inside
  // the 97 entries.
  EXPECT_EQ(TsfCore::proj_log(511, lut.data()), lut[0]);
  for (int x = 1; x <= 5000; ++x) {
    ASSERT_NEAR(TsfCore::proj_log(x, lut.data()), 1000 * std::log(x / 1024.0), 3) << x;
  }
}

// A frame table whose greens evaluate to 0 at a cell, or whose red does.
std::vector<uint32_t> TableWithZeroAt(const std::vector<uint32_t>& base, int channel) {
  std::vector<uint32_t> t(base.size(), 0);
  for (size_t b = 0; b < t.size() / 24; ++b) {
    for (int ch = 0; ch < 4; ++ch) {
      t[24 * b + 6 * ch + 5] = 4096u << 16;
      if (ch == channel || (channel == 12 && (ch == 1 || ch == 2))) t[24 * b + 6 * ch + 4] = (32768u + 2048u) << 16;
    }
  }
  return t;
}

TEST(TsfEnv, DriverStopsOnTablesItCannotUndo) {
  struct Case {
    int channel;  // 12: both greens
    const char* line;
  } cases[] = {{12, "Div 0 in gen gain table"}, {3, "Div 0 in reverse shading table"}};
  for (const auto& k : cases) {
    InitRig rig;
    CoreEnv e(rig);
    ASSERT_EQ(e.SetUp(), 0);
    TsfCore& c = *e.core;
    for (int i = 0; i < 40; ++i) c.m_pi4TsfXY[i] = 4096;  // every cell at u = 1
    auto table = TableWithZeroAt(rig.base, k.channel);
    auto stats = tsftest::Capture(tsftest::Lens(), rig.base.data(), rig.param);
    TSF_CORE_PROC_INFO_STRUCT p{};
    p.ShadingTbl = table.data();
    p.ImgAddr = reinterpret_cast<uint8_t*>(stats.data());
    p.LscRa = 32;
    c.TsfCoreSetProcInfo(&p);
    camtest::LogCapture log;
    EXPECT_EQ(c.TsfCoreProcess(), 2);
    EXPECT_TRUE(log.Contains(k.line)) << k.line;
    EXPECT_EQ(c.TsfCoreGetState(), tsf::kStateError);
    EXPECT_EQ(c.TsfCoreProcess(), 0);
    EXPECT_EQ(c.TsfCoreGetState(), tsf::kStateError);
    c.TsfCoreReset();
    EXPECT_EQ(c.TsfCoreGetState(), tsf::kStateReady);
  }
}

TEST(TsfEnv, DriverStepsAndTheSmallAveragePath) {
  InitRig rig;
  rig.tuning.OR_DS()[20] = 3;  // no pre-filter, weighted small average
  CoreEnv e(rig);
  ASSERT_EQ(e.SetUp(), 0);
  TsfCore& c = *e.core;
  auto stats = tsftest::Capture(tsftest::Lens(), rig.base.data(), rig.param);
  TSF_CORE_PROC_INFO_STRUCT p{};
  p.ShadingTbl = rig.base.data();
  p.ImgAddr = reinterpret_cast<uint8_t*>(stats.data());
  p.LscRa = 32;
  c.TsfCoreSetProcInfo(&p);
  ASSERT_EQ(c.TsfCoreProcess(), 0);
  EXPECT_EQ(c.TsfCoreGetState(), tsf::kStateParsed);
  // 16 x the green mean at the centre (the base table flattens the luma).
  EXPECT_NEAR(c.m_rBlkRgb.G[15 * 40 + 20], 16 * 2200, 16 * 2200 / 50);
  ASSERT_EQ(c.TsfCoreProcess(), 0);
  EXPECT_EQ(c.TsfCoreGetState(), tsf::kStateEstimated);
  EXPECT_EQ(c.m_i1EstDone, 1);
  ASSERT_EQ(c.TsfCoreProcess(), 0);
  EXPECT_EQ(c.TsfCoreGetState(), tsf::kStateGains);
  EXPECT_EQ(c.TsfCoreProcess(), 0);  // nothing to do until the table is made
  EXPECT_EQ(c.TsfCoreGetState(), tsf::kStateGains);
  EXPECT_EQ(c.TsfCoreGenTbl(&rig.param), 0);
  EXPECT_EQ(c.TsfCoreGetState(), tsf::kStateTable);
  // A missing statistics image is refused without leaving the step.
  c.TsfCoreReset();
  p.ImgAddr = nullptr;
  c.TsfCoreSetProcInfo(&p);
  EXPECT_EQ(c.TsfCoreProcess(), 2);
  EXPECT_EQ(c.TsfCoreGetState(), tsf::kStateReady);
}

}  // namespace
