#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "camera_test_support.h"
#include "qvn_algo_status.h"
#include "shading.h"
#include "shading_fixture.h"

namespace {

using shadingtest::FitBuffers;
using shadingtest::Geometry;
using shadingtest::Pack;

LSC_CAL_INI_PARAM_T Params(int w, int h, int gx, int gy, int window) {
  LSC_CAL_INI_PARAM_T p{};
  p.grid_x = gx;
  p.grid_y = gy;
  p.avg_window = window;
  p.raw_width = w;
  p.raw_height = h;
  return p;
}

// A Bayer-0 raw image whose channel k at plane pixel (px, py) is
// level[k] x shade(px, py).
template <typename F>
std::vector<uint16_t> Raw(int w, int h, const float (&level)[4], F shade) {
  std::vector<uint16_t> raw(static_cast<size_t>(w) * h);
  for (int py = 0; py < h / 2; ++py)
    for (int px = 0; px < w / 2; ++px) {
      const double s = shade(px, py);
      for (int k = 0; k < 4; ++k) {
        raw[(2 * py + (k >> 1)) * static_cast<size_t>(w) + 2 * px + (k & 1)] =
            static_cast<uint16_t>(std::lround(level[k] * s));
      }
    }
  return raw;
}

class CalibrationTest : public ::testing::Test {
 protected:
  void TearDown() override { vLSC_Calibration_END(); }
  // Runs a whole calibration; returns mrLSC_Calibrate's result.
  int Calibrate(const LSC_CAL_INI_PARAM_T& p, std::vector<uint16_t>& raw, unsigned char merge = 0) {
    vLSC_PARAM_INIT(p);
    if (vLSC_Calibration_INIT(raw.data(), raw.size()) < 0) return -1;
    return mrLSC_Calibrate(g_lsc_cali_info, 0, 0, merge);
  }
  float Gain(int point, int ch) const { return g_lsc_cali_info.src_tbl_float[4 * point + ch]; }
};

// A flat field under cos^4 fall-off calibrates to a table that, fitted and
// evaluated between the grid points, brings every channel back to its level.
TEST_F(CalibrationTest, Cos4FlatFieldIsFlattened) {
  const int W = 2000, H = 1500, GX = 17, GY = 13;
  LSC_PARAM_T geo = Geometry(W, H, GX, GY);
  auto correction = shadingtest::Cos4Gain(geo, 0.4);
  auto shade = [&](double px, double py) { return 8192.0 / correction(px, py); };
  const float level[4] = {520.0f, 900.0f, 910.0f, 430.0f};
  auto raw = Raw(W, H, level, shade);
  ASSERT_EQ(Calibrate(Params(W, H, GX, GY, 4), raw), 0);
  EXPECT_EQ(g_lsc_cali_info.last_block_idx, (15u << 16) | 11u);

  std::vector<unsigned> packed(2 * GX * GY);
  for (int k = 0; k < GX * GY; ++k) {
    unsigned g[4];
    for (int c = 0; c < 4; ++c) g[c] = static_cast<unsigned>(std::min(Gain(k, c) * 8192.0f + 0.5f, 65535.0f));
    packed[2 * k] = Pack(g[0], g[1]);
    packed[2 * k + 1] = Pack(g[2], g[3]);
  }
  FitBuffers fb(geo);
  ASSERT_EQ(FixedPoint_shadingSplineFromGainData(&geo, packed.data(), fb.coef.data(), fb.work.data(), &fb.s, 1),
            SHADING_FIT_OK);

  const int NX = 41, NY = 31;
  SHADING_TABLE_DESC src = shadingtest::Desc(W, H, GX, GY), dst = shadingtest::Desc(W, H, NX, NY);
  std::vector<int> pos(4 * (NX + NY));
  std::vector<unsigned> out(2 * NX * NY);
  std::vector<_ShadingBlock> blocks(fb.nb);
  comp_xy_array(&src, &dst, pos.data(), 0);
  comp_xy_grid_gain(&src, fb.coef.data(), pos.data(), out.data(), NX, NY, blocks.data());
  int bw = 0, lbw = 0, bh = 0, lbh = 0;
  compute_block_length(W, NX, &bw, &lbw);
  compute_block_length(H, NY, &bh, &lbh);
  for (int c = 0; c < 4; ++c) {
    double lo = 1e9, hi = 0, raw_lo = 1e9, raw_hi = 0;
    for (int j = 0; j < NY; ++j)
      for (int i = 0; i < NX; ++i) {
        const double px = i < NX - 1 ? i * bw : W / 2 - 1, py = j < NY - 1 ? j * bh : H / 2 - 1;
        const unsigned word = out[2 * (j * NX + i) + c / 2];
        const double gain = ((c & 1) ? word >> 16 : word & 0xFFFFu) / 8192.0;
        const double seen = level[c] * shade(px, py);
        lo = std::min(lo, seen * gain);
        hi = std::max(hi, seen * gain);
        raw_lo = std::min(raw_lo, seen);
        raw_hi = std::max(raw_hi, seen);
      }
    EXPECT_GT(raw_hi / raw_lo, 2.0) << "channel " << c;  // the fall-off is real
    EXPECT_LT(hi / lo, 1.02) << "channel " << c;          // and corrected to 2 %
    EXPECT_NEAR(hi, level[c], 0.02 * level[c]) << "channel " << c;
  }
}

TEST_F(CalibrationTest, ParametersAndSamplingPositions) {
  LSC_CAL_INI_PARAM_T p = Params(4208, 8, 17, 2, 2);
  p.crop_left = 10;
  p.crop_right = 20;
  p.crop_top = 4;
  p.aux_value = 0x12345;
  p.ratio_poly.coef[5] = 1.0f;
  p.reduce_level = 5;
  vLSC_PARAM_INIT(p);
  const LSC_PARAM_T& g = g_lsc_param;
  EXPECT_EQ(g.plane_width, 2104);
  EXPECT_EQ(g.block_width, 131);
  EXPECT_EQ(g.last_block_width, 139);
  EXPECT_EQ(g.x_start, 5);
  EXPECT_EQ(g.x_end, 2094);
  EXPECT_EQ(g.y_start, 2);
  EXPECT_EQ(g.y_end, 4);
  EXPECT_EQ(g.aux_value, 0x2345);
  EXPECT_EQ(g.max_gain, 4);
  EXPECT_EQ(g.ratio_poly_on, 0);  // only the constant term is set
  EXPECT_FLOAT_EQ(g.strength, 0.75f);

  // A ramp rising to the right and down: the highest average sits at the
  // last sampling column, plane column 2103, of the last row.
  const float level[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  auto raw = Raw(4208, 8, level, [](double px, double py) { return 10.0 + px / 8 + py; });
  ASSERT_EQ(Calibrate(Params(4208, 8, 17, 2, 2), raw), 0);
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(g_lsc_result.max_col[c], 2103);
    EXPECT_EQ(g_lsc_result.max_row[c], 3);
  }
  EXPECT_EQ(g_lsc_cali_info.block_size, (131u << 16) | 4u);
  EXPECT_EQ(g_lsc_cali_info.last_block_size, (139u << 16) | 4u);
}

TEST_F(CalibrationTest, StrengthAndFlatImages) {
  const float level[4] = {300.0f, 700.0f, 700.0f, 250.0f};
  auto vignette = [](double px, double) { return 1.0 - px / 400.0; };
  // Channel 0 averages of the first and last sampling columns (plane
  // columns 0..3 and 96..99) of the rounded image.
  auto mean = [](int from) {
    double sum = 0;
    for (int px = from; px < from + 4; ++px) sum += std::lround(300.0 * (1.0 - px / 400.0));
    return static_cast<float>(sum / 4);
  };
  const float full = mean(0) / mean(96);
  for (int reduce : {0, 10, 20}) {
    auto raw = Raw(200, 100, level, vignette);
    LSC_CAL_INI_PARAM_T p = Params(200, 100, 5, 3, 4);
    p.reduce_level = reduce;
    ASSERT_EQ(Calibrate(p, raw), 0);
    const float strength = 1.0f - reduce / 20.0f;
    EXPECT_NEAR(Gain(4, 0), strength * (full - 1.0f) + 1.0f, 1e-4f) << "reduce " << reduce;
    EXPECT_FLOAT_EQ(Gain(0, 0), 1.0f);
  }
  auto flat = Raw(200, 100, level, [](double, double) { return 1.0; });
  ASSERT_EQ(Calibrate(Params(200, 100, 5, 3, 4), flat), 0);
  for (int k = 0; k < 15; ++k)
    for (int c = 0; c < 4; ++c) ASSERT_FLOAT_EQ(Gain(k, c), 1.0f);
  for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(g_lsc_result.max_avg[c], level[c]);
}

TEST_F(CalibrationTest, GreenCheckAndMerge) {
  struct Case {
    float g2;
    unsigned char merge;
    int want;
  } cases[] = {{111.0f, 0, static_cast<int>(LSC_CALI_GREEN_MISMATCH)}, {110.0f, 0, 0}, {111.0f, 1, 0}};
  for (const auto& c : cases) {
    const float level[4] = {80.0f, 100.0f, c.g2, 90.0f};
    auto raw = Raw(64, 64, level, [](double, double) { return 1.0; });
    camtest::LogCapture log;
    EXPECT_EQ(Calibrate(Params(64, 64, 3, 3, 4), raw, c.merge), c.want) << c.g2;
    EXPECT_EQ(log.Contains("[mrLSC_Calibrate] Huge Difference Detected"), c.want != 0);
    if (c.merge == 1) {
      EXPECT_FLOAT_EQ(g_lsc_result.max_avg[2], g_lsc_result.max_avg[1]);
      EXPECT_EQ(g_lsc_result.max_col[2], g_lsc_result.max_col[1]);
      for (int k = 0; k < 9; ++k) EXPECT_FLOAT_EQ(Gain(k, 2), Gain(k, 1));
    }
  }
}

// Which sampling columns' windows see one bright plane column.
std::set<int> ColumnsSeeing(int raw_w, int bright_col, int gx) {
  std::vector<uint16_t> raw(static_cast<size_t>(raw_w) * 16, 0);
  for (int row = 0; row < 16; row += 2) raw[row * static_cast<size_t>(raw_w) + 2 * bright_col] = 800;
  vLSC_PARAM_INIT(Params(raw_w, 16, gx, 2, 8));
  EXPECT_GE(vLSC_Calibration_INIT(raw.data(), raw.size()), 0);
  EXPECT_EQ(mrLSC_Calibrate(g_lsc_cali_info, 0, 0, 0), 0);
  std::set<int> seen;
  for (int i = 0; i < gx; ++i)
    if (g_lsc_cali_info.src_tbl_float[4 * i] < 4.0f) seen.insert(i);  // a zero average takes the 4x limit
  vLSC_Calibration_END();
  return seen;
}

TEST_F(CalibrationTest, WindowPlacement) {
  // Window of 8 at plane column 131 covers 128..135; at column 3 (lowered
  // to even) 2..9, which column 2 shares with the windows at 0 and 6.
  EXPECT_EQ(ColumnsSeeing(4208, 128, 17), std::set<int>({1}));
  EXPECT_EQ(ColumnsSeeing(4208, 135, 17), std::set<int>({1}));
  EXPECT_EQ(ColumnsSeeing(4208, 127, 17), std::set<int>());
  EXPECT_EQ(ColumnsSeeing(4208, 136, 17), std::set<int>());
  EXPECT_EQ(ColumnsSeeing(96, 2, 17), std::set<int>({0, 1, 2}));
}

// A window of one pixel at the last sampling row once read the row below
// the image; it now stays on the last row.
TEST_F(CalibrationTest, OnePixelWindowStaysInTheImage) {
  const float level[4] = {100.0f, 100.0f, 100.0f, 100.0f};
  auto raw = Raw(40, 40, level, [](double, double py) { return py == 19 ? 0.5 : 1.0; });
  ASSERT_EQ(Calibrate(Params(40, 40, 3, 3, 1), raw), 0);
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(Gain(6 + i, 0), 2.0f) << i;
}

TEST_F(CalibrationTest, RawSizesAreCheckedAgainstTheBuffer) {
  const float level[4] = {100.0f, 100.0f, 100.0f, 100.0f};
  auto raw = Raw(64, 64, level, [](double, double) { return 1.0; });
  camtest::LogCapture log;
  vLSC_PARAM_INIT(Params(64, 64, 3, 3, 4));
  EXPECT_EQ(vLSC_Calibration_INIT(raw.data(), raw.size() - 1), -1);
  EXPECT_EQ(vLSC_Calibration_INIT(nullptr, raw.size()), -1);
  EXPECT_EQ(log.Count("does not fit its buffer", 'E', "SHADING_TRANS_UTIL"), 2u);
  ASSERT_EQ(vLSC_Calibration_INIT(raw.data(), raw.size()), (1 << 16) | 1);

  LSC_CALI_INFO_T info = g_lsc_cali_info;
  info.raw_samples = 64 * 63;
  EXPECT_EQ(mrLSC_Calibrate(info, 0, 0, 0), static_cast<int>(E_QVN_WRONG_IMAGE_SIZE));
  // Parameters changed after the tables were made: a larger grid no longer
  // fits them, a window larger than the plane is refused.
  vLSC_PARAM_INIT(Params(64, 64, 5, 5, 4));
  EXPECT_EQ(mrLSC_Calibrate(g_lsc_cali_info, 0, 0, 0), static_cast<int>(E_QVN_INVALID_PARAM));
  vLSC_PARAM_INIT(Params(64, 64, 3, 3, 33));
  EXPECT_EQ(mrLSC_Calibrate(g_lsc_cali_info, 0, 0, 0), static_cast<int>(E_QVN_INVALID_PARAM));
  vLSC_PARAM_INIT(Params(64, 64, 1, 3, 4));
  log.Clear();
  EXPECT_EQ(mrLSC_Calibrate(g_lsc_cali_info, 0, 0, 0), static_cast<int>(E_QVN_INVALID_PARAM));
  EXPECT_TRUE(log.Contains("Error Parameters of grid x and y", 'D'));
  vLSC_PARAM_INIT(Params(64, 64, 34, 3, 4));
  EXPECT_EQ(vLSC_Calibration_INIT(raw.data(), raw.size()), -1);

  // Black level and remap refuse buffers smaller than the image.
  std::vector<uint16_t> small(15, 500);
  vLsc_OB(small.data(), 10, 20, 30, 40, 4, 4, small.size());
  EXPECT_EQ(small, std::vector<uint16_t>(15, 500));
  std::vector<uint16_t> dst(16, 0);
  EXPECT_EQ(vLsc_Remap_to_Bayer0(small.data(), dst.data(), 4, 4, 1, small.size()), -1);
  EXPECT_EQ(dst, std::vector<uint16_t>(16, 0));
}

TEST(CalibrationHelpers, BlackLevelAndBayerRemap) {
  std::vector<uint16_t> raw = {5, 50, 5, 50,  //
                               300, 8, 300, 8,  //
                               5, 50, 5, 50,  //
                               300, 8, 300, 8};
  vLsc_OB(raw.data(), 10, 20, 30, 40, 4, 4, raw.size());
  EXPECT_EQ(raw, std::vector<uint16_t>({0, 30, 0, 30, 270, 0, 270, 0, 0, 30, 0, 30, 270, 0, 270, 0}));

  const std::vector<uint16_t> cell = {1, 2, 3, 4};  // top-left, top-right, bottom-left, bottom-right
  struct Case {
    int bayer;
    std::vector<uint16_t> want;
  } cases[] = {{0, {1, 2, 3, 4}}, {1, {2, 1, 4, 3}}, {2, {3, 4, 1, 2}}, {3, {4, 3, 2, 1}}};
  for (const auto& c : cases) {
    std::vector<uint16_t> src = cell, dst(4, 0);
    EXPECT_EQ(vLsc_Remap_to_Bayer0(src.data(), dst.data(), 2, 2, c.bayer, 4), 1);
    EXPECT_EQ(dst, c.want) << c.bayer;
    EXPECT_EQ(vLsc_Remap_to_Bayer0(src.data(), src.data(), 2, 2, c.bayer, 4), 1);  // in place
    EXPECT_EQ(src, c.want) << c.bayer;
  }
  camtest::LogCapture log;
  std::vector<uint16_t> src(12, 7), dst(12, 0);
  EXPECT_EQ(vLsc_Remap_to_Bayer0(src.data(), dst.data(), 3, 4, 0, 12), -1);
  EXPECT_EQ(vLsc_Remap_to_Bayer0(src.data(), dst.data(), 2, 6, 4, 12), -1);
  EXPECT_EQ(log.Count("Source Image Width or Height or BayerOrder", 'D', "SHADING_TRANS_UTIL"), 2u);
  EXPECT_EQ(dst, std::vector<uint16_t>(12, 0));
}

// An image of zero width and a huge height (found by fuzzing) has no cells:
// black level and remap return without a pass over its rows.
TEST(CalibrationHelpers, EmptyImagesAreNotWalked) {
  std::vector<uint16_t> raw(4, 77), dst(4, 0);
  vLsc_OB(raw.data(), 10, 10, 10, 10, 0, 0xFFFFFFFEu, raw.size());
  EXPECT_EQ(raw, std::vector<uint16_t>(4, 77));
  EXPECT_EQ(vLsc_Remap_to_Bayer0(raw.data(), dst.data(), 0, 0x7FFFFFFEu, 0, raw.size()), 0x7FFFFFFD);
  // height - 1 of a height beyond the int range is formed without overflow.
  EXPECT_EQ(vLsc_Remap_to_Bayer0(raw.data(), dst.data(), 0, 0x80000000u, 0, raw.size()), 0x7FFFFFFF);
  EXPECT_EQ(dst, std::vector<uint16_t>(4, 0));
}

TEST(CalibrationHelpers, PolynomialAndSquareRoot) {
  RATIO_POLY_T p{};
  p.coef[3] = 1.0f;   // h^2
  p.coef[5] = 0.5f;
  EXPECT_EQ(mrLSC_POLY_Ratio_Get(1, 2, p), 192);   // 256 x (0.25 + 0.5)
  EXPECT_EQ(mrLSC_POLY_Ratio_Get(3, 0, p), 2432);  // b = 0 taken as 1: 256 x 9.5
  EXPECT_FLOAT_EQ(mrLSC_POLY_RatioFloat_Get(1, 2, p), 0.75f);
  p.coef[0] = 1e30f;  // far beyond the int range: held at its edge
  EXPECT_EQ(mrLSC_POLY_Ratio_Get(1000, 1, p), 2147483647);

  struct Case {
    unsigned long long v;
    unsigned want;
  } roots[] = {{0, 0}, {15, 3}, {16, 4}, {1000000000000ULL, 1000000}, {(1ULL << 62) - 1, 2147483647u},
               {1ULL << 62, 2147483647u}, {~0ULL, 2147483647u}};
  for (const auto& r : roots) EXPECT_EQ(u4LSC_Integer_SQRT(r.v), r.want) << r.v;
}

}  // namespace
