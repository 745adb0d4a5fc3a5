/*
 * Tests the shading math helpers in shading.h: an integer square root with a fraction-bit count,
 * Q-format multiply and divide, float approximations, small matrix inverses and products, a
 * quicksort, and an integer symmetric least-squares solver. Each test feeds fixed inputs and
 * compares exact or tolerance-bounded results. The least-squares tests capture stdout so the
 * solver's error messages can be checked.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "shading.h"

namespace {

TEST(ShadingMath, FixedPointTable) {
  EXPECT_EQ(utilSqrt(0, 0), 0u);
  EXPECT_EQ(utilSqrt(10, 0), 3u);
  EXPECT_EQ(utilSqrt(0xFFFFFFFFu, 0), 65535u);
  // The result is floor(sqrt(a * 2^frac)), for example sqrt(2 * 1024) = 45.25 gives 45, and
  // sqrt(4096 * 1024) gives 2048.
  EXPECT_EQ(utilSqrt(2, 10), 45u);
  EXPECT_EQ(utilSqrt(2, 11), 45u);  // odd frac acts as frac - 1
  EXPECT_EQ(utilSqrt(4096, 10), 2048u);

  struct Mul {
    int a, b;
    unsigned q;
    int want;
  } muls[] = {{3 * 1024, 5 * 1024, 10, 15 * 1024}, {-1536, 2048, 10, -3072}, {-1, 1, 1, 0},
              {0x40000000, 4, 0, 0},  // wraps modulo 2^32
              {0x40000000, 4, 2, 0x40000000}, {-0x10000, 0x10000, 16, -0x10000}, {123456, 7890, 20, 928}};
  // The product is shifted right by q, for example 123456 * 7890 = 974067840, and that shifted
  // right by 20 gives 928.
  for (const auto& m : muls) EXPECT_EQ(utilxmul_64(m.a, m.b, m.q), m.want) << m.a << "*" << m.b << ">>" << m.q;

  struct Div {
    int a, b;
    unsigned n;
    int want;
  } divs[] = {{1, 3, 10, 341}, {-7, 2, 10, -3584}, {0, -5, 10, 0}, {5, 0, 10, 1023}, {-5, 0, 10, -1023},
              {3, 4, 16, 49152}, {0x7FFFFFFF, 0x7FFFFFFF, 14, 16384}};
  // The quotient is a * 2^n / b, so 1 / 3 at Q10 gives 341 and -7 / 2 gives -3584; a zero divisor
  // gives 1023 carrying the sign of a at n = 10.
  for (const auto& d : divs) EXPECT_EQ(utilxdiv(d.a, d.b, d.n), d.want) << d.a << "/" << d.b << " Q" << d.n;
}

TEST(ShadingMath, FloatApproximations) {
  EXPECT_EQ(utilFloorf(-2.0f), -3);
  EXPECT_EQ(utilFloorf(-0.5f), -1);
  EXPECT_EQ(utilFloorf(2.7f), 2);
  EXPECT_FLOAT_EQ(utilPow(2.0f, 3.0f), 8.0f);
  EXPECT_FLOAT_EQ(utilPow(4.0f, 0.5f), 2.0f);
  // The approximations are only checked to within the stated tolerance of the std functions.
  EXPECT_NEAR(utilPow(10.0f, 0.45f), std::pow(10.0f, 0.45f), 0.05f);
  EXPECT_NEAR(utilFastLog2(1.0f), 0.0f, 1e-6f);
  EXPECT_NEAR(utilFastLog2(8.0f), 3.0f, 1e-5f);
  EXPECT_NEAR(utilFastLog2(10.0f), std::log2(10.0f), 0.01f);
  EXPECT_NEAR(utilCosE(0.1f), std::cos(0.1f), 1e-4f);
  EXPECT_NEAR(utilSinE(0.1f), std::sin(0.1f), 1e-4f);
  EXPECT_NEAR(utilPow3E(0.1f), std::pow(3.0f, 0.1f), 1e-3f);
}

TEST(ShadingMath, MatrixInverses) {
  float a1[1] = {1e-9f}, i1[1];
  utilinverse(a1, 1, i1);
  // A 1x1 value of 1e-9 comes back as 1e6, not 1e9, so a near-zero value is not inverted as given.
  EXPECT_FLOAT_EQ(i1[0], 1e6f);

  float perm[9] = {0, 1, 0, 0, 0, 1, 1, 0, 0}, pinv[9];
  float perm_t[9] = {0, 0, 1, 1, 0, 0, 0, 1, 0};
  // A permutation matrix's inverse is its transpose, and this must match exactly.
  utilinverse(perm, 3, pinv);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(pinv[i], perm_t[i]);

  float m[9] = {4, 7, 2, 3, 6, 1, 2, 5, 3}, m_copy[9], inv[9], prod[9];
  std::copy(m, m + 9, m_copy);
  utilMatInv(inv, m, 3);
  // The product uses m_copy, so the check does not depend on what the inversion leaves in m.
  utilMatMul(prod, m_copy, inv);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(prod[i * 3 + j], i == j ? 1.0f : 0.0f, 1e-5f);
  std::copy(m_copy, m_copy + 9, m);
  utilinverse(m, 3, inv);
  utilMatMul(prod, m_copy, inv);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(prod[i * 3 + j], i == j ? 1.0f : 0.0f, 1e-5f);

  // n above three is outside the fixed augmented matrix: nothing is written.
  float big[16] = {}, out[16];
  std::fill(out, out + 16, 42.0f);
  utilMatInv(out, big, 4);
  for (float v : out) EXPECT_EQ(v, 42.0f);

  float v[3] = {1, 2, 3}, mv[3];
  utilMatVecMul(mv, m_copy, v);
  // Row 0 of m is 4, 7, 2, and its dot product with 1, 2, 3 is 24.
  EXPECT_FLOAT_EQ(mv[0], 4 + 14 + 6);
  utilVecScale(mv, v, 2.0f);
  EXPECT_FLOAT_EQ(mv[2], 6.0f);
}

TEST(ShadingMath, QuickSort) {
  std::vector<float> v = {3, 1, 2};
  utilQuickSort(v.data(), 0, 3);
  EXPECT_EQ(v, (std::vector<float>{1, 2, 3}));
  std::vector<float> w = {3, 1, 2};
  utilQuickSort(w.data(), 0, 1);
  // An end of 1 covers one element, so the array stays as it was.
  EXPECT_EQ(w, (std::vector<float>{3, 1, 2}));
  std::vector<float> many;
  for (int i = 0; i < 200; ++i) many.push_back(static_cast<float>((i * 7919) % 101));
  utilQuickSort(many.data(), 0, static_cast<int>(many.size()));
  EXPECT_TRUE(std::is_sorted(many.begin(), many.end()));
}

TEST(ShadingMath, IntegerLeastSquares) {
  struct Case {
    std::vector<int> A, b;
    int ok;
    std::vector<int> want_b, want_A;
  } cases[] = {
      {{4096, 2048, 2048, 3072}, {2048, 1024}, 1, {512, 0}, {2048, 1024, 2048, 1448}},
      {{4096, 2048, 2048, 3072}, {3072, 1024}, 1, {896, -256}, {2048, 1024, 2048, 1448}},
      {{1024, 2048, 2048, 1024}, {100, 200}, 0, {100, 200}, {1024, 2048, 2048, 1024}},
      {{4096}, {2048}, 1, {512}, {2048}},
  };
  for (auto& c : cases) {
    unsigned n = c.b.size();
    testing::internal::CaptureStdout();
    EXPECT_EQ(utilsolveLS_Sym_int(c.A.data(), c.b.data(), n, 10), c.ok);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.b, c.want_b);
    EXPECT_EQ(c.A, c.want_A);
    if (!c.ok) {
      EXPECT_NE(printed.find("[utilCholeskyDecomposition_int] Error v <= 0!"), std::string::npos);
      EXPECT_NE(printed.find("[Error] in utilsolveLS_Sym_int!"), std::string::npos);
    }
  }
  int none = 0;
  // An empty system with n = 0 reports success.
  EXPECT_EQ(utilsolveLS_Sym_int(&none, &none, 0, 10), 1);
}

TEST(ShadingMath, EightByEightSystemMatchesFloatSolve) {
  // A = M^T M + I (well conditioned), x known; b = A x, all in Q10.
  const int n = 8;
  double Ad[64], xd[8], bd[8];
  for (int i = 0; i < n; ++i) xd[i] = 0.5 - 0.125 * i;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double s = i == j ? 2.0 : 0.0;
      for (int k = 0; k < n; ++k) s += 0.1 * ((i + k) % 3) * 0.1 * ((j + k) % 3);
      Ad[i * n + j] = s;
    }
  for (int i = 0; i < n; ++i) {
    bd[i] = 0;
    for (int j = 0; j < n; ++j) bd[i] += Ad[i * n + j] * xd[j];
  }
  std::vector<int> A(64), b(8);
  // A and b are scaled to Q10 and rounded, so the solution is only checked to within 0.01 of the
  // known x.
  for (int i = 0; i < 64; ++i) A[i] = static_cast<int>(std::lround(Ad[i] * 1024));
  for (int i = 0; i < 8; ++i) b[i] = static_cast<int>(std::lround(bd[i] * 1024));
  ASSERT_EQ(utilsolveLS_Sym_int(A.data(), b.data(), 8, 10), 1);
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(b[i] / 1024.0, xd[i], 0.01) << i;
}

}  // namespace
