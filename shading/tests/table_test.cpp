#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "camera_test_support.h"
#include "shading.h"
#include "shading_fixture.h"

namespace {

using shadingtest::Coef;
using shadingtest::Desc;
using shadingtest::FitBuffers;
using shadingtest::Geometry;
using shadingtest::Pack;
using shadingtest::PackedTable;

TEST(ShadingFormat, BlockLengths) {
  struct Case {
    int size, grid, block, last;
  } cases[] = {{4208, 17, 131, 139}, {2000, 3, 500, 500}, {4000, 2, 2000, 2000}, {100, 1, 0, 50}};
  for (const auto& c : cases) {
    int b = -1, l = -1;
    EXPECT_EQ(compute_block_length(c.size, c.grid, &b, &l), 1);
    EXPECT_EQ(b, c.block) << c.size << "/" << c.grid;
    EXPECT_EQ(l, c.last) << c.size << "/" << c.grid;
  }
}

TEST(ShadingFormat, ThreeWayMergeAndRightShift) {
  unsigned out = 0;
  EXPECT_EQ(three_way_merge(Pack(8192, 8192), Pack(4096, 4096), Pack(4096, 4096), &out), 1);
  EXPECT_EQ(out, Pack(8192, 8192));
  EXPECT_EQ(three_way_merge(Pack(9000, 100), Pack(3, 7), Pack(1, 2), &out), 1);
  EXPECT_EQ(out, Pack((9000 + 1) / 3, (200 + 3) / 7));
  out = 0x12345678u;
  EXPECT_EQ(three_way_merge(Pack(8192, 8192), Pack(4096, 0), Pack(4096, 4096), &out), 0);
  EXPECT_EQ(out, 0x12345678u);

  struct Case {
    int a;
    unsigned n;
    int want;
  } shifts[] = {{5, 1, 3}, {-5, 1, -3}, {4, 1, 2}, {-4, 1, -2}, {7, 0, 7}, {1023, 10, 1}, {-511, 10, 0}};
  for (const auto& s : shifts) EXPECT_EQ(right_shift(s.a, s.n), s.want) << s.a << ">>" << s.n;
}

TEST(ShadingFit, FlatTableGivesUnitBlocks) {
  LSC_PARAM_T p = Geometry(4208, 3120, 17, 13);
  auto gains = PackedTable(p, [](double, double) { return 8192.0; });
  FitBuffers fb(p);
  ASSERT_EQ(FixedPoint_shadingSplineFromGainData(&p, gains.data(), fb.coef.data(), fb.work.data(), &fb.s, 1),
            SHADING_FIT_OK);
  for (int b = 0; b < fb.nb; ++b)
    for (int ch = 0; ch < 4; ++ch) {
      for (int j = 0; j < 11; ++j) ASSERT_EQ(Coef(fb.coef, b, ch, j), 0) << b << "/" << ch << "/" << j;
      ASSERT_EQ(Coef(fb.coef, b, ch, 11), 4096);
    }
}

TEST(ShadingFit, GainsConstantAlongRowsHaveNoXTerms) {
  LSC_PARAM_T p = Geometry(2000, 1600, 9, 7);
  auto gains = PackedTable(p, [](double, double py) { return 8192.0 + 3.0 * py + 0.004 * py * py; });
  FitBuffers fb(p);
  ASSERT_EQ(FixedPoint_shadingSplineFromGainData(&p, gains.data(), fb.coef.data(), fb.work.data(), &fb.s, 1),
            SHADING_FIT_OK);
  bool any_y = false;
  for (int b = 0; b < fb.nb; ++b)
    for (int ch = 0; ch < 4; ++ch) {
      for (int j : {0, 2, 3, 6, 9}) ASSERT_EQ(Coef(fb.coef, b, ch, j), 0) << "block " << b << " c" << j;
      any_y |= Coef(fb.coef, b, ch, 10) != 0;
    }
  EXPECT_TRUE(any_y);
}

TEST(ShadingFit, ColourChannelsOnlyLeaveGreenWordsUntouched) {
  LSC_PARAM_T p = Geometry(2000, 1600, 9, 7);
  auto gains = PackedTable(p, shadingtest::Cos4Gain(p, 0.5));
  FitBuffers fb(p);
  ASSERT_EQ(FixedPoint_shadingSplineFromGainData(&p, gains.data(), fb.coef.data(), fb.work.data(), &fb.s, 0),
            SHADING_FIT_OK);
  for (int b = 0; b < fb.nb; ++b) {
    for (int j = 6; j < 18; ++j) ASSERT_EQ(fb.coef[24 * b + j], 0xDEADBEEFu);
    ASSERT_NE(fb.coef[24 * b + 5], 0xDEADBEEFu);
    ASSERT_NE(fb.coef[24 * b + 23], 0xDEADBEEFu);
  }
}

TEST(ShadingFit, SteepStepIsClampedAndReported) {
  // Gains alternating between extremes along x: curvature beyond 15 bits.
  LSC_PARAM_T p = Geometry(8000, 8000, 9, 3);
  auto gains = PackedTable(p, [&](double px, double) {
    return (static_cast<int>(px) / p.block_width) % 2 ? 65000.0 : 4000.0;
  });
  FitBuffers fb(p);
  camtest::LogCapture log;
  EXPECT_EQ(FixedPoint_shadingSplineFromGainData(&p, gains.data(), fb.coef.data(), fb.work.data(), &fb.s, 1),
            SHADING_FIT_CLAMPED);
  EXPECT_TRUE(log.Contains("[compute_spline] OVERFLOW_HARDWARE_BITS", 'D', "SHADING_TRANS_UTIL"));
  bool clamped = false;
  for (unsigned w : fb.coef) clamped |= (w & 0xFFFFu) == 65535u || (w >> 16) == 65535u || (w & 0xFFFFu) == 32767u ||
                                        (w >> 16) == 32767u;
  EXPECT_TRUE(clamped);
}

TEST(ShadingFit, GridsBeyondTheFixedArraysAreRefused) {
  struct Case {
    int gx, gy;
  } cases[] = {{34, 5}, {5, 34}, {2, 5}, {5, 0}};
  for (const auto& c : cases) {
    LSC_PARAM_T p = Geometry(4000, 3000, 5, 5);
    p.grid_x = c.gx;
    p.grid_y = c.gy;
    LSC_PARAM_T small = Geometry(4000, 3000, 5, 5);
    FitBuffers fb(small);
    std::vector<unsigned> gains(2 * 40 * 40, 0x20002000u);
    camtest::LogCapture log;
    EXPECT_EQ(FixedPoint_shadingSplineFromGainData(&p, gains.data(), fb.coef.data(), fb.work.data(), &fb.s, 1),
              SHADING_FIT_BAD_GEOMETRY);
    EXPECT_TRUE(log.Contains("refused", 'E'));
    for (unsigned w : fb.coef) ASSERT_EQ(w, 0xDEADBEEFu);
  }
}

// Block sizes that do not add up to the raw size (1-pixel blocks on an
// 8000x6000 raw) once drove the curvature terms far outside the int range.
TEST(ShadingFit, BlockSizesNotMatchingTheRawAreRefused) {
  auto steep = [](double px, double) { return static_cast<int>(px) % 2 ? 65000.0 : 4000.0; };
  struct Case {
    int block_w, last_w;
  } bad[] = {{1, 0}, {1, 1}, {249, 250}, {250, 252}};
  for (const auto& c : bad) {
    LSC_PARAM_T p = Geometry(8000, 6000, 17, 13);
    p.block_width = c.block_w;
    p.last_block_width = c.last_w;
    FitBuffers fb(p);
    auto gains = PackedTable(Geometry(8000, 6000, 17, 13), steep);
    camtest::LogCapture log;
    EXPECT_EQ(FixedPoint_shadingSplineFromGainData(&p, gains.data(), fb.coef.data(), fb.work.data(), &fb.s, 1),
              SHADING_FIT_BAD_GEOMETRY)
        << c.block_w << "/" << c.last_w;
    EXPECT_TRUE(log.Contains("not matching raw 8000x6000: refused", 'E', "SHADING_TRANS_UTIL"));
    for (unsigned w : fb.coef) ASSERT_EQ(w, 0xDEADBEEFu);
  }
  // The same rule on the height.
  LSC_PARAM_T p = Geometry(8000, 6000, 17, 13);
  p.last_block_height += 2;
  FitBuffers fb(p);
  auto gains = PackedTable(Geometry(8000, 6000, 17, 13), steep);
  EXPECT_EQ(FixedPoint_shadingSplineFromGainData(&p, gains.data(), fb.coef.data(), fb.work.data(), &fb.s, 1),
            SHADING_FIT_BAD_GEOMETRY);
}

// Geometries from compute_block_length for the full raw and binned sizes
// fit; a consistent geometry with extreme block proportions fits with its
// coefficients clamped instead of overflowing.
TEST(ShadingFit, GeometriesFromTheBlockRuleFit) {
  struct Case {
    int w, h, gx, gy;
  } sizes[] = {{8000, 6000, 17, 13}, {4000, 3000, 17, 13}, {2000, 1500, 17, 13},
               {4208, 3120, 33, 33}, {2104, 1560, 33, 33}, {1052, 780, 3, 3}};
  for (const auto& c : sizes) {
    LSC_PARAM_T p = Geometry(c.w, c.h, c.gx, c.gy);
    FitBuffers fb(p);
    auto gains = PackedTable(p, shadingtest::Cos4Gain(p, 0.5));
    EXPECT_EQ(FixedPoint_shadingSplineFromGainData(&p, gains.data(), fb.coef.data(), fb.work.data(), &fb.s, 1),
              SHADING_FIT_OK)
        << c.w << "x" << c.h;
  }
  LSC_PARAM_T p = Geometry(8000, 6000, 17, 13);
  p.block_width = 1;
  p.last_block_width = 4000 - 15;
  FitBuffers fb(p);
  std::vector<unsigned> gains(2 * fb.np);
  for (int k = 0; k < fb.np; ++k) gains[2 * k] = gains[2 * k + 1] = k % 2 ? Pack(65535, 65535) : Pack(1, 1);
  EXPECT_EQ(FixedPoint_shadingSplineFromGainData(&p, gains.data(), fb.coef.data(), fb.work.data(), &fb.s, 1),
            SHADING_FIT_CLAMPED);
}

// Fit a smooth vignetting surface, then read it back at the grid points and
// at the points of a denser grid.
TEST(ShadingFit, Cos4SurfaceSurvivesFitAndEvaluation) {
  LSC_PARAM_T p = Geometry(4208, 3120, 17, 13);
  auto surface = shadingtest::Cos4Gain(p, 0.35);
  auto gains = PackedTable(p, surface);
  FitBuffers fb(p);
  ASSERT_EQ(FixedPoint_shadingSplineFromGainData(&p, gains.data(), fb.coef.data(), fb.work.data(), &fb.s, 1),
            SHADING_FIT_OK);

  std::vector<int> grid(4 * fb.np);
  std::vector<_ShadingBlock> blocks(fb.nb);
  lsctbl_to_lscgrid_gain(&p, reinterpret_cast<int*>(fb.coef.data()), grid.data(), blocks.data());
  for (int k = 0; k < fb.np; ++k) {
    int want = static_cast<int>(gains[2 * k] & 0xFFFFu) / 2;
    for (int ch = 0; ch < 4; ++ch) ASSERT_NEAR(grid[4 * k + ch], want, 4) << "point " << k;
  }

  SHADING_TABLE_DESC src = Desc(4208, 3120, 17, 13);
  SHADING_TABLE_DESC dst = Desc(4208, 3120, 33, 25);
  std::vector<int> pos(4 * (33 + 25));
  comp_xy_array(&src, &dst, pos.data(), 0);
  std::vector<unsigned> out(2 * 33 * 25);
  comp_xy_grid_gain(&src, fb.coef.data(), pos.data(), out.data(), 33, 25, blocks.data());
  int bw = 0, lbw = 0, bh = 0, lbh = 0;
  compute_block_length(4208, 33, &bw, &lbw);
  compute_block_length(3120, 25, &bh, &lbh);
  double worst = 0;
  for (int j = 0; j < 25; ++j)
    for (int i = 0; i < 33; ++i) {
      double px = i < 32 ? i * bw : 2103, py = j < 24 ? j * bh : 1559;
      double want = surface(px, py);
      double got = out[2 * (j * 33 + i)] & 0xFFFFu;
      worst = std::max(worst, std::fabs(got - want) / want);
      EXPECT_EQ(static_cast<unsigned>(got) % 8, 0u);
      EXPECT_EQ(out[2 * (j * 33 + i)] >> 16, out[2 * (j * 33 + i) + 1] >> 16);
    }
  EXPECT_LT(worst, 0.01) << "relative error of the evaluated surface";
}

}  // namespace
