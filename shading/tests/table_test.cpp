/*
 * Exercises the fixed-point shading fit and its helpers: block lengths, the rounding merge and
 * shift, FixedPoint_shadingSplineFromGainData on flat, one-axis, steep and malformed tables, and
 * reading fitted coefficients back through lsctbl_to_lscgrid_gain and comp_xy_grid_gain. Each fit
 * test builds a geometry with Geometry, samples a gain function at the knots with PackedTable, and
 * hands the scratch in FitBuffers to the fit. FitBuffers fills the coefficient table with a marker
 * value first. A test can then tell which words the fit wrote, and check that a refused fit wrote
 * none.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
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

// The cases fit block = (size/2)/(grid-1) rounded down and last = size/2 - block*(grid-2). For
// example, 4208 gives a 2104-pixel plane, 2104/16 = 131, and 2104 - 131*15 = 139. A grid of 1
// gives block 0 and the whole 50-pixel plane as the last block.
TEST(ShadingFormat, BlockLengths) {
  struct Case {
    int size, grid, block, last;
  } cases[] = {{4208, 17, 131, 139}, {2000, 3, 500, 500}, {4000, 2, 2000, 2000}, {100, 1, 0, 50}};
  for (const auto& c : cases) {
    // Starting both at -1 shows that the call writes both outputs.
    int b = -1, l = -1;
    EXPECT_EQ(compute_block_length(c.size, c.grid, &b, &l), 1);
    EXPECT_EQ(b, c.block) << c.size << "/" << c.grid;
    EXPECT_EQ(l, c.last) << c.size << "/" << c.grid;
  }
}

TEST(ShadingFormat, ThreeWayMergeAndRightShift) {
  unsigned out = 0;
  // Each 16-bit half becomes a*c/b rounded to nearest: (8192*4096 + 2048)/4096 = 8192.
  EXPECT_EQ(three_way_merge(Pack(8192, 8192), Pack(4096, 4096), Pack(4096, 4096), &out), 1);
  EXPECT_EQ(out, Pack(8192, 8192));
  EXPECT_EQ(three_way_merge(Pack(9000, 100), Pack(3, 7), Pack(1, 2), &out), 1);
  // The low half is (9000*1 + 3/2)/3 and the high half is (100*2 + 7/2)/7; adding half the divisor
  // gives the rounding.
  EXPECT_EQ(out, Pack((9000 + 1) / 3, (200 + 3) / 7));
  out = 0x12345678u;
  // A zero divisor in either half makes the merge return 0 and leave out as it was.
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
  // A gain of 8192 is 1x, so the fitted surface must be a constant 1x.
  auto gains = PackedTable(p, [](double, double) { return 8192.0; });
  FitBuffers fb(p);
  // The last argument 1 fits all four channels; the flag-0 test below fits only two.
  ASSERT_EQ(FixedPoint_shadingSplineFromGainData(&p, gains.data(), fb.coef.data(), fb.work.data(), &fb.s, 1),
            SHADING_FIT_OK);
  for (int b = 0; b < fb.nb; ++b)
    for (int ch = 0; ch < 4; ++ch) {
      // A flat surface leaves every slope and curvature term at 0 and sets only coefficient 11, to
      // 4096, the 1x of coefficient units.
      for (int j = 0; j < 11; ++j) ASSERT_EQ(Coef(fb.coef, b, ch, j), 0) << b << "/" << ch << "/" << j;
      ASSERT_EQ(Coef(fb.coef, b, ch, 11), 4096);
    }
}

TEST(ShadingFit, GainsConstantAlongRowsHaveNoXTerms) {
  LSC_PARAM_T p = Geometry(2000, 1600, 9, 7);
  // These gains depend on py only; the quadratic term keeps the curvature along y nonzero.
  auto gains = PackedTable(p, [](double, double py) { return 8192.0 + 3.0 * py + 0.004 * py * py; });
  FitBuffers fb(p);
  ASSERT_EQ(FixedPoint_shadingSplineFromGainData(&p, gains.data(), fb.coef.data(), fb.work.data(), &fb.s, 1),
            SHADING_FIT_OK);
  bool any_y = false;
  for (int b = 0; b < fb.nb; ++b)
    for (int ch = 0; ch < 4; ++ch) {
      // The test treats coefficients 0, 2, 3, 6 and 9 as the terms that carry x, so they must
      // vanish when gains do not change along a row. Coefficient 10 must be nonzero somewhere.
      for (int j : {0, 2, 3, 6, 9}) ASSERT_EQ(Coef(fb.coef, b, ch, j), 0) << "block " << b << " c" << j;
      any_y |= Coef(fb.coef, b, ch, 10) != 0;
    }
  EXPECT_TRUE(any_y);
}

TEST(ShadingFit, ColourChannelsOnlyLeaveGreenWordsUntouched) {
  LSC_PARAM_T p = Geometry(2000, 1600, 9, 7);
  auto gains = PackedTable(p, shadingtest::Cos4Gain(p, 0.5));
  FitBuffers fb(p);
  // With flag 0, only channels 0 and 3 are fitted.
  ASSERT_EQ(FixedPoint_shadingSplineFromGainData(&p, gains.data(), fb.coef.data(), fb.work.data(), &fb.s, 0),
            SHADING_FIT_OK);
  for (int b = 0; b < fb.nb; ++b) {
    // Words 6..17 are channels 1 and 2, six words per channel starting at 6*ch. They keep the
    // marker, while the last words of channels 0 and 3 are written.
    for (int j = 6; j < 18; ++j) ASSERT_EQ(fb.coef[24 * b + j], 0xDEADBEEFu);
    ASSERT_NE(fb.coef[24 * b + 5], 0xDEADBEEFu);
    ASSERT_NE(fb.coef[24 * b + 23], 0xDEADBEEFu);
  }
}

TEST(ShadingFit, SteepStepIsClampedAndReported) {
  // Gains alternating between extremes along x: curvature beyond 15 bits.
  LSC_PARAM_T p = Geometry(8000, 8000, 9, 3);
  auto gains = PackedTable(p, [&](double px, double) {
    // Knots one block apart alternate between 4000 and 65000 along x, giving curvature too large
    // for the hardware fields.
    return (static_cast<int>(px) / p.block_width) % 2 ? 65000.0 : 4000.0;
  });
  FitBuffers fb(p);
  camtest::LogCapture log;
  EXPECT_EQ(FixedPoint_shadingSplineFromGainData(&p, gains.data(), fb.coef.data(), fb.work.data(), &fb.s, 1),
            SHADING_FIT_CLAMPED);
  EXPECT_TRUE(log.Contains("[compute_spline] OVERFLOW_HARDWARE_BITS", 'D', "SHADING_TRANS_UTIL"));
  bool clamped = false;
  // A clamped field shows as 65535 or 32767 in either half of some word.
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
    // The buffers are sized for 5 x 5 while p claims the larger grid, so the refusal must come
    // before any write. The 40 x 40 gains vector covers any read.
    LSC_PARAM_T small = Geometry(4000, 3000, 5, 5);
    FitBuffers fb(small);
    std::vector<unsigned> gains(2 * 40 * 40, 0x20002000u);
    camtest::LogCapture log;
    EXPECT_EQ(FixedPoint_shadingSplineFromGainData(&p, gains.data(), fb.coef.data(), fb.work.data(), &fb.s, 1),
              SHADING_FIT_BAD_GEOMETRY);
    EXPECT_TRUE(log.Contains("refused", 'E'));
    // A refused fit leaves the whole coefficient table at the marker.
    for (unsigned w : fb.coef) ASSERT_EQ(w, 0xDEADBEEFu);
  }
}

// The fit reads the raw size, the block size and the grid, not the last
// block sizes: a record whose last blocks are 0 fits exactly as the same
// record with them filled in.
TEST(ShadingFit, LastBlockSizesAreNotRead) {
  // 4000 gives a 2000-pixel plane; 2000/16 = 125 and 2000 - 125*15 = 125, so the last blocks equal
  // the others.
  LSC_PARAM_T filled = Geometry(4000, 3000, 17, 13);
  ASSERT_EQ(filled.block_width, 125);
  ASSERT_EQ(filled.block_height, 125);
  ASSERT_EQ(filled.last_block_width, 125);
  LSC_PARAM_T zero = filled;
  zero.last_block_width = zero.last_block_height = 0;
  auto gains = PackedTable(filled, shadingtest::Cos4Gain(filled, 0.5));
  FitBuffers a(filled), b(zero);
  ASSERT_EQ(FixedPoint_shadingSplineFromGainData(&zero, gains.data(), b.coef.data(), b.work.data(), &b.s, 1),
            SHADING_FIT_OK);
  ASSERT_EQ(
      FixedPoint_shadingSplineFromGainData(&filled, gains.data(), a.coef.data(), a.work.data(), &a.s, 1),
      SHADING_FIT_OK);
  EXPECT_EQ(b.coef, a.coef);
}

// Only geometries whose knots coincide or leave the plane are refused; the
// hostile ones that once drove the curvature terms far outside the int
// range (1-pixel blocks on an 8000 x 6000 raw, steep gains) fit with their
// coefficients clamped, cleanly under the float-conversion sanitizer.
TEST(ShadingFit, GeometryIsRefusedOnlyWhenKnotsDoNotRise) {
  // Gains flip between 4000 and 65000 at every pixel, so a fit with 1-pixel blocks is as steep as
  // it can be.
  auto steep = [](double px, double) { return static_cast<int>(px) % 2 ? 65000.0 : 4000.0; };
  struct Case {
    int raw_w, raw_h, block_w, last_w, block_h;
    bool fits;
  } cases[] = {
      {8000, 6000, 1, 0, 249, true},      // last blocks not matching the raw size
      {8000, 6000, 1, 1, 249, true},      // 1-pixel blocks
      {8000, 6000, 249, 250, 249, true},  // last blocks one short
      {8000, 6000, 250, 252, 249, true},  // last blocks two over
      {3002, 6000, 99, 0, 249, true},     // inner knots 0..1485, last knot 1500
      {3002, 6000, 100, 0, 249, false},   // knot 15 x 100 = 1500 meets the last one
      {8000, 6000, 267, 0, 249, false},   // knots beyond the plane's last pixel
      {8000, 6000, 0, 4000, 249, false},  // block below 1
      {8000, 6000, -5, 0, 249, false},    // negative block
      {8000, 6000, 1, 0, 0, false},       // the same rule on the height
      {8000, 22, 1, 0, 1, false},         // knot 11 x 1 past the last pixel row 10
      {0, 6000, 1, 0, 249, false},        // no plane
      {-8000, 6000, 1, 0, 249, false},    // negative raw size
  };
  for (const auto& c : cases) {
    // Every case keeps the 17 x 13 grid, so FitBuffers and the gains table keep the same sizes.
    // Only the raw and block sizes the fit reads are overwritten.
    LSC_PARAM_T p = Geometry(8000, 6000, 17, 13);
    p.raw_width = c.raw_w;
    p.raw_height = c.raw_h;
    p.block_width = c.block_w;
    p.last_block_width = c.last_w;
    p.block_height = c.block_h;
    p.last_block_height = 0;
    FitBuffers fb(p);
    auto gains = PackedTable(Geometry(8000, 6000, 17, 13), steep);
    camtest::LogCapture log;
    const int r =
        FixedPoint_shadingSplineFromGainData(&p, gains.data(), fb.coef.data(), fb.work.data(), &fb.s, 1);
    const std::string name = std::to_string(c.raw_w) + "x" + std::to_string(c.raw_h) + " block " +
                             std::to_string(c.block_w) + "x" + std::to_string(c.block_h);
    if (c.fits) {
      EXPECT_TRUE(r == SHADING_FIT_OK || r == SHADING_FIT_CLAMPED) << name << ": " << r;
      EXPECT_FALSE(log.Contains("refused")) << name;
      size_t written = 0;
      // A fitting case must write every word, whether clamped or not.
      for (unsigned w : fb.coef) written += w != 0xDEADBEEFu;
      EXPECT_EQ(written, fb.coef.size()) << name;
    } else {
      EXPECT_EQ(r, SHADING_FIT_BAD_GEOMETRY) << name;
      // Each refusal must log this error line under the fit's tag.
      EXPECT_TRUE(log.Contains("(knots not rising): refused", 'E', "SHADING_TRANS_UTIL")) << name;
      for (unsigned w : fb.coef) ASSERT_EQ(w, 0xDEADBEEFu) << name;
    }
  }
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
  // Fifteen 1-pixel blocks plus a last block of 3985 make up the 4000-pixel plane exactly. The
  // geometry is consistent, but the blocks are as unequal as they can be.
  LSC_PARAM_T p = Geometry(8000, 6000, 17, 13);
  p.block_width = 1;
  p.last_block_width = 4000 - 15;
  FitBuffers fb(p);
  std::vector<unsigned> gains(2 * fb.np);
  // Knots alternate between the lowest and highest 16-bit gains, forcing clamping.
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
  // Fills grid with four channel gains per knot, and fills blocks with the per-block records that
  // comp_xy_grid_gain needs below, so this call must come first.
  lsctbl_to_lscgrid_gain(&p, reinterpret_cast<int*>(fb.coef.data()), grid.data(), blocks.data());
  for (int k = 0; k < fb.np; ++k) {
    // The readback is in half the packed units: a packed 8192 reads as 4096.
    int want = static_cast<int>(gains[2 * k] & 0xFFFFu) / 2;
    for (int ch = 0; ch < 4; ++ch) ASSERT_NEAR(grid[4 * k + ch], want, 4) << "point " << k;
  }

  SHADING_TABLE_DESC src = Desc(4208, 3120, 17, 13);
  SHADING_TABLE_DESC dst = Desc(4208, 3120, 33, 25);
  std::vector<int> pos(4 * (33 + 25));
  // Places the 33 x 25 points inside the source's blocks; the buffer holds four ints per column
  // and per row of the dense grid.
  comp_xy_array(&src, &dst, pos.data(), 0);
  std::vector<unsigned> out(2 * 33 * 25);
  comp_xy_grid_gain(&src, fb.coef.data(), pos.data(), out.data(), 33, 25, blocks.data());
  int bw = 0, lbw = 0, bh = 0, lbh = 0;
  // The dense grid's block sizes give the plane pixel each output point stands for: 2104/32 = 65
  // and 1560/24 = 65, with the last points on pixels 2103 and 1559.
  compute_block_length(4208, 33, &bw, &lbw);
  compute_block_length(3120, 25, &bh, &lbh);
  double worst = 0;
  for (int j = 0; j < 25; ++j)
    for (int i = 0; i < 33; ++i) {
      double px = i < 32 ? i * bw : 2103, py = j < 24 ? j * bh : 1559;
      double want = surface(px, py);
      double got = out[2 * (j * 33 + i)] & 0xFFFFu;
      worst = std::max(worst, std::fabs(got - want) / want);
      // Evaluated gains come out in steps of 8.
      EXPECT_EQ(static_cast<unsigned>(got) % 8, 0u);
      // All channels were fitted from the same gains, so channels 1 and 3 must agree.
      EXPECT_EQ(out[2 * (j * 33 + i)] >> 16, out[2 * (j * 33 + i) + 1] >> 16);
    }
  EXPECT_LT(worst, 0.01) << "relative error of the evaluated surface";
}

}  // namespace
