#include <gtest/gtest.h>

#include <vector>

#include "shading.h"
#include "shading_fixture.h"

namespace {

using shadingtest::Desc;
using shadingtest::Geometry;
using shadingtest::Pack;

// Coefficient table of nb blocks where every channel has c11 = `c11` and
// all other coefficients 0.
std::vector<unsigned> UniformTable(int nb, unsigned c11) {
  std::vector<unsigned> t(24 * nb, 0);
  for (int b = 0; b < nb; ++b)
    for (int ch = 0; ch < 4; ++ch) t[24 * b + 6 * ch + 5] = c11 << 16;
  return t;
}

unsigned& Word(std::vector<unsigned>& t, int block, int ch, int j) { return t[24 * block + 6 * ch + j]; }

TEST(ShadingGrid, GridGainsFromBlockCoefficients) {
  LSC_PARAM_T p = Geometry(2000, 2000, 3, 3);  // blocks 0 1 / 2 3
  auto t = UniformTable(4, 4096);
  Word(t, 0, 0, 5) = 3000u << 16;         // c11 below 1x reads back as 1x
  Word(t, 1, 1, 1) = Pack(3, 32773);      // c2 = 3, c3 = -5 (sign-magnitude)
  Word(t, 2, 2, 4) = Pack(10, 0);         // c8 = 10
  Word(t, 3, 3, 0) = Pack(7, 32770);      // c0 = 7, c1 = -2
  Word(t, 3, 0, 1) = Pack(3, 32769);      // c2 + c3 = 3 - 1
  Word(t, 3, 2, 1) = Pack(1, 32773);      // c2 + c3 = 1 - 5: held at 1x
  std::vector<int> grid(4 * 9, -1);
  std::vector<_ShadingBlock> blocks(4);
  lsctbl_to_lscgrid_gain(&p, reinterpret_cast<int*>(t.data()), grid.data(), blocks.data());
  auto g = [&](int r, int c, int ch) { return grid[4 * (r * 3 + c) + ch]; };
  EXPECT_EQ(g(0, 0, 0), 4096);
  EXPECT_EQ(g(0, 2, 1), 4096 + 2 * 3);    // right edge uses c2, c6, c9
  EXPECT_EQ(g(2, 0, 2), 4096 + 2 * 10);   // lower edge uses c5, c8, c10
  EXPECT_EQ(g(2, 2, 3), 4096 + 2 * 5);    // corner sums c0..c10
  EXPECT_EQ(g(2, 2, 0), 4096 + 4);
  EXPECT_EQ(g(2, 2, 2), 4096);
  EXPECT_EQ(g(1, 1, 1), 4096);
  EXPECT_EQ(blocks[0].coef[3][11], 4096);  // channel 0 lives in the last set
}

TEST(ShadingGrid, EvaluationBelowOneIsOneAndUnitTableIsFlat) {
  const int n = 5, m = 4;
  SHADING_TABLE_DESC src = Desc(2000, 1500, 3, 3);
  SHADING_TABLE_DESC dst = Desc(2000, 1500, n, m);
  std::vector<int> pos(4 * (n + m));
  comp_xy_array(&src, &dst, pos.data(), 0);
  std::vector<_ShadingBlock> blocks(4);
  std::vector<unsigned> out(2 * n * m, 0);
  for (unsigned c11 : {4096u, 3000u}) {
    auto t = UniformTable(4, c11);
    comp_xy_grid_gain(&src, t.data(), pos.data(), out.data(), n, m, blocks.data());
    for (unsigned w : out) ASSERT_EQ(w, Pack(8192, 8192));
  }
  // A falling surface whose sum drops below 1x is held at 8192.
  auto t = UniformTable(4, 4096);
  for (int b = 0; b < 4; ++b) Word(t, b, 0, 4) = Pack(0, 32768 + 2000);  // c9 = -2000
  comp_xy_grid_gain(&src, t.data(), pos.data(), out.data(), n, m, blocks.data());
  for (int k = 0; k < n * m; ++k) EXPECT_EQ(out[2 * k] & 0xFFFFu, 8192u);
  // A rising one is above 1x and on multiples of 8.
  for (int b = 0; b < 4; ++b) Word(t, b, 0, 4) = Pack(0, 2000);  // c9 = +2000
  comp_xy_grid_gain(&src, t.data(), pos.data(), out.data(), n, m, blocks.data());
  EXPECT_GT(out[2 * 1] & 0xFFFFu, 8192u);
  EXPECT_EQ((out[2 * 1] & 0xFFFFu) % 8, 0u);
}

TEST(ShadingGrid, PositionsAtBlockEdgesAndFlips) {
  const int n = 5, m = 3;
  SHADING_TABLE_DESC src = Desc(2000, 1000, 5, 3);
  SHADING_TABLE_DESC dst = Desc(2000, 1000, n, m);
  std::vector<int> pos(4 * (n + m));
  comp_xy_array(&src, &dst, pos.data(), 0);
  const int* X = pos.data();
  const int* BX = pos.data() + 3 * n;
  // Block of 250 plane pixels: t = 1 gives k = floor(inv / 64) = 1.
  EXPECT_EQ(X[0], 16 * 1);
  EXPECT_EQ(BX[0], 0);
  EXPECT_EQ(BX[1], 1);
  // The last position is the crop's right edge, clamped, t = w: k = 255.
  EXPECT_EQ(X[n - 1], 16 * 255);
  EXPECT_EQ(BX[n - 1], 3);

  // Flip of a full crop: mirror and reversal give the same positions, in
  // mirrored order for the first and reversed order for the second.
  std::vector<int> mirror(4 * (n + m)), reversed(4 * (n + m));
  comp_xy_array(&src, &dst, mirror.data(), 1);
  comp_xy_array_LSC_123(&src, &dst, reversed.data(), 1);
  EXPECT_EQ(reversed[3 * n], BX[n - 1]);
  EXPECT_EQ(reversed[0], X[n - 1]);
  EXPECT_EQ(mirror[3 * n + n - 1], 0);  // the far edge maps onto column 0
  EXPECT_EQ(mirror[3 * n], 3);
  // y untouched by an x flip
  for (int i = 4 * n; i < 4 * (n + m); ++i) EXPECT_EQ(mirror[i], pos[i]);
}

TEST(ShadingGrid, PlaneOutputStopsAtFirstMissingPlane) {
  const int n = 3, m = 3;
  SHADING_TABLE_DESC src = Desc(2000, 2000, 3, 3);
  std::vector<int> pos(4 * (n + m));
  comp_xy_array(&src, &src, pos.data(), 0);
  auto t = UniformTable(4, 4096);
  std::vector<_ShadingBlock> blocks(4);
  std::vector<unsigned short> a(9, 1), b(9, 1), c(9, 1), d(9, 1);
  comp_xy_grid_gain_LSC_123(&src, t.data(), pos.data(), a.data(), b.data(), c.data(), nullptr, n, m,
                            blocks.data());
  for (int i = 0; i < 9; ++i) ASSERT_EQ(a[i] + b[i] + c[i], 3);  // channel 0 (plane d) missing: nothing
  comp_xy_grid_gain_LSC_123(&src, t.data(), pos.data(), nullptr, b.data(), c.data(), d.data(), n, m,
                            blocks.data());
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(d[i], 8192);
    EXPECT_EQ(c[i], 8192);
    EXPECT_EQ(b[i], 8192);
  }
}

TEST(ShadingGrid, BadGeometryWritesNoPositions) {
  SHADING_TABLE_DESC src = Desc(0, 1000, 5, 3);
  SHADING_TABLE_DESC dst = Desc(2000, 1000, 5, 3);
  std::vector<int> pos(4 * 8, 77);
  comp_xy_array(&src, &dst, pos.data(), 0);
  for (int v : pos) EXPECT_EQ(v, 0);
}

}  // namespace
