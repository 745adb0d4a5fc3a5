// Shared routine and table tests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "lce_core.h"
#include "lce_tables.h"
#include "lce_util.h"

namespace {

// floor(v + 0.5) rounds halves upward, matching the tables for the non-negative values checked
// here.
int Round(double v) { return static_cast<int>(std::floor(v + 0.5)); }

TEST(LceTables, MatchTheirFormulas) {
  for (int i = 0; i < lce_tbl::kGmaKnots; ++i) {
    // Knot inputs are 1 at i = 0, then step 8 up to 512 at i = 64, step 16 up to 1024 at i = 96,
    // step 32 up to 2048 at i = 128, and step 128 after that. For example, i = 144 gives x = 4096,
    // and 1024·log10(4096) ≈ 3699.06, which rounds to 3699.
    const int x = i == 0 ? 1 : i <= 64 ? 8 * i : i <= 96 ? 512 + 16 * (i - 64) : i <= 128 ? 1024 + 32 * (i - 96)
                                                                                           : 2048 + 128 * (i - 128);
    EXPECT_EQ(lce_tbl::gmaIN[i], Round(1024 * std::log10(x))) << i;
    if (i > 0) {
      EXPECT_GT(lce_tbl::gmaIN[i], lce_tbl::gmaIN[i - 1]);
      EXPECT_GT(lce_tbl::gmaOUT[i], lce_tbl::gmaOUT[i - 1]);
    }
  }
  EXPECT_EQ(lce_tbl::gmaIN[1], 925);
  EXPECT_EQ(lce_tbl::gmaIN[144], 3699);
  EXPECT_EQ(lce_tbl::gmaOUT[144], 3699);
  EXPECT_EQ(lce_tbl::Log128Bound[0], 0);
  // 1024·log10(32) ≈ 1541.3 gives entry 1. Entries 0 and 128 are fixed at 0 and 3700 rather than
  // following the loop's formula.
  EXPECT_EQ(lce_tbl::Log128Bound[1], 1541);
  EXPECT_EQ(lce_tbl::Log128Bound[128], 3700);
  for (int i = 1; i < 128; ++i) EXPECT_EQ(lce_tbl::Log128Bound[i], Round(1024 * std::log10(32.0 * i))) << i;
  const int fixed[][2] = {{0, 1}, {1, 6}, {32, 651}, {94, 9349}, {103, 9773}, {124, 9990}, {125, 9994}, {126, 9999},
                          {127, 10000}};
  for (int i = 0; i < 128; ++i) {
    // Each entry is 10000 times the standard normal CDF at z = (5i − 315)/100, so i = 63 sits at z
    // = 0. The pairs in fixed replace the formula value at their index.
    int expect = Round(10000 * 0.5 * (1 + std::erf((5 * i - 315) / 100.0 / std::sqrt(2.0))));
    for (const auto& f : fixed)
      if (f[0] == i) expect = f[1];
    EXPECT_EQ(lce_tbl::normal_distri[i], expect) << i;
    if (i > 0) {
      EXPECT_GT(lce_tbl::normal_distri[i], lce_tbl::normal_distri[i - 1]);
    }
  }
  // Entry 0 is pinned to 0 because log2(0) is undefined. Entry 10 is 1000·log2(10) ≈ 3321.9, which
  // rounds to 3322.
  EXPECT_EQ(lce_tbl::LumLog2x1000[0], 0);
  EXPECT_EQ(lce_tbl::LumLog2x1000[10], 3322);
  for (int i = 1; i < 1024; ++i) EXPECT_EQ(lce_tbl::LumLog2x1000[i], Round(1000 * std::log2(i))) << i;
}

// gmaOUT2 is a dense table of applygamma at every level 0..3699. The ASSERTs stop at the first
// mismatch or decrease instead of flooding 3700 failures.
TEST(LceTables, SampledGammaIsTheGammaAtEveryLevel) {
  const int first[] = {0, 1, 3, 4, 6, 7, 9, 10};
  for (int x = 0; x < 8; ++x) EXPECT_EQ(lce_tbl::gmaOUT2[x], first[x]);
  for (int x = 0; x < 3700; ++x) {
    ASSERT_EQ(lce_tbl::gmaOUT2[x], LceCore::applygamma(x)) << x;
    if (x > 0) {
      ASSERT_GE(lce_tbl::gmaOUT2[x], lce_tbl::gmaOUT2[x - 1]) << x;
    }
  }
  EXPECT_EQ(lce_tbl::gmaOUT2[3699], 3699);
}

TEST(LceRoutines, GammaAndInverse) {
  struct Case {
    int in, gamma;
  };
  // Knots map exactly; between knots the division truncates.
  const Case cases[] = {{0, 0}, {925, 1413}, {1233, 1722}, {3699, 3699}, {5000, 3699}, {-20, 0},
                        {463, 1413 * 463 / 925}, {1000, 1413 + (1722 - 1413) * 75 / 308}};
  // Both between-knot cases interpolate from the segment start. For 1000: 309·75/308 = 75.2,
  // truncated to 75, gives 1488. Inputs above 3699 clamp to 3699, and negative inputs clamp to 0.
  for (const Case& c : cases) EXPECT_EQ(LceCore::applygamma(c.in), c.gamma) << c.in;
  EXPECT_EQ(LceCore::inversegamma(1413), 925);
  EXPECT_EQ(LceCore::inversegamma(3699), 3699);
  EXPECT_EQ(LceCore::inversegamma(0), 0);
  // The tolerance of 8 allows for truncation in both directions of the round trip, checked at
  // every 37th level.
  for (int x = 0; x < 3700; x += 37) {
    const int back = LceCore::inversegamma(LceCore::applygamma(x));
    EXPECT_NEAR(back, x, 8) << x;
  }
}

TEST(LceRoutines, InterpRoundsAndClamps) {
  struct Case {
    int x, x0, x1, y0, y1, out;
  };
  const Case cases[] = {
      {7, 0, 10, 0, 1, 0},       // exact quotient between 0 and 1 gives 0
      {10, 0, 10, 0, 1, 1},      //
      {7, 0, 10, 0, -1, -1},     //
      {5, 0, 10, 100, 200, 150}, //
      {15, 10, 20, 0, 3, 2},     // 1.5 rounds up
      {-5, 0, 10, 100, 200, 100},  // clamped below
      {50, 0, 10, 100, 200, 200},  // clamped above
      {3, 4, 4, 9, 1, 9},        // equal ends give y0
      {5, 10, 0, 200, 100, 150},  // reversed ends
      // Ends at the int32 limits on both axes: the products pass 64 bits.
      {3699, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, 3699},
      {0, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, 0},
      {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN},
  };
  // Besides rounding, the cases cover clamping outside the ends, equal ends returning y0, and
  // reversed ends. With both int32 spans equal, x maps to itself; with the y ends reversed,
  // INT32_MAX maps to INT32_MIN.
  for (const Case& c : cases) EXPECT_EQ(LceCore::LCE_Interp(c.x, c.x0, c.x1, c.y0, c.y1), c.out) << c.x;
}

TEST(LceRoutines, InterpArray4Bilinear) {
  const int tbl[2][2] = {{100, 200}, {300, 400}};
  // The first triple interpolates between rows and the second between columns. Equal ends take the
  // first row or column, so 200 is the row midpoint of column 0. The centre value 250 is the mean
  // of the four corners.
  EXPECT_EQ(LceCore::LCE_InterpArray4(tbl, 0, 10, 0, 0, 10, 0), 100);
  EXPECT_EQ(LceCore::LCE_InterpArray4(tbl, 0, 10, 10, 0, 10, 10), 400);
  EXPECT_EQ(LceCore::LCE_InterpArray4(tbl, 0, 10, 5, 0, 10, 5), 250);
  EXPECT_EQ(LceCore::LCE_InterpArray4(tbl, 0, 10, 5, 20, 20, 99), 200);  // one column
  EXPECT_EQ(LceCore::LCE_InterpArray4(tbl, 3, 3, 99, 0, 10, 5), 150);    // one row
  // Negative results round half away from zero like positive ones.
  const int neg[2][2] = {{-1, -1}, {-1, -1}};
  EXPECT_EQ(LceCore::LCE_InterpArray4(neg, 0, 10, 5, 0, 10, 5), -1);
  const int half[2][2] = {{0, 0}, {-1, -1}};
  EXPECT_EQ(LceCore::LCE_InterpArray4(half, 0, 10, 5, 0, 10, 5), -1);  // -0.5
  EXPECT_EQ(LceCore::LCE_InterpArray4(half, 0, 10, 4, 0, 10, 5), 0);   // -0.4
}

TEST(LceRoutines, NormalQuantile) {
  // Level 500 hits z = 0: the mean alone.
  EXPECT_EQ(LceCore::applyNormalDistri(500, 999, 200000, 999), static_cast<int>(1024 * std::log10(2000.0)));
  EXPECT_EQ(LceCore::applyNormalDistri(500, 0, 100, 0), 0);         // below 2 gives 1
  EXPECT_EQ(LceCore::applyNormalDistri(500, 0, 900000, 0), 3698);   // above 4094 gives 4095
  // Level 0 lies below the first entry: z = -3.15 with the dark spread.
  EXPECT_EQ(LceCore::applyNormalDistri(0, 100, 100000, 5), static_cast<int>(1024 * std::log10(1000 - 315)));
  // Level 1 interpolates between entries 1 (6) and 2 (11): z = -310 + (4*5+2)/5 = -306.
  EXPECT_EQ(LceCore::applyNormalDistri(1, 100, 100000, 5), static_cast<int>(1024 * std::log10(1000 - 306)));
  // Above the mean the bright spread applies; level 1001 lies past the table: z = 0.
  EXPECT_EQ(LceCore::applyNormalDistri(841, 7, 100000, 100), static_cast<int>(1024 * std::log10(1000 + 100)));
  EXPECT_EQ(LceCore::applyNormalDistri(1001, 7, 100000, 100), static_cast<int>(1024 * std::log10(1000.0)));
}

// The result is the index plus a 10-bit fraction, scaled by the step argument and rounded. Forward
// search stops at the first entry reaching the target, and reverse search stops at index 3 here. A
// target above every entry returns 0 and leaves idx untouched.
TEST(LceRoutines, FindPositionForwardAndReverse) {
  const unsigned int accu[5] = {100, 300, 300, 700, 1000};
  int idx = -1;
  EXPECT_EQ(LceCore::LCE_FindPosition(accu, 5, 300, 32, 0, idx), 32);
  EXPECT_EQ(idx, 1);
  EXPECT_EQ(LceCore::LCE_FindPosition(accu, 5, 300, 32, 1, idx), 96);
  EXPECT_EQ(idx, 3);
  EXPECT_EQ(LceCore::LCE_FindPosition(accu, 5, 50, 32, 0, idx), 0);
  EXPECT_EQ(idx, 0);
  EXPECT_EQ(LceCore::LCE_FindPosition(accu, 5, 50, 32, 1, idx), 128);
  EXPECT_EQ(idx, 4);
  // 500 between 300 (i=2) and 700 (i=3): f = 512.
  EXPECT_EQ(LceCore::LCE_FindPosition(accu, 5, 500, 32, 0, idx), ((1024 * 2 + 512) * 32 + 512) >> 10);
  EXPECT_EQ(idx, 2);
  EXPECT_EQ(LceCore::LCE_FindPosition(accu, 5, 500, 32, 1, idx), ((1024 * 2 - 512) * 32 + 512) >> 10);
  EXPECT_EQ(idx, 2);
  idx = 9;
  EXPECT_EQ(LceCore::LCE_FindPosition(accu, 5, 2000, 32, 0, idx), 0);
  EXPECT_EQ(idx, 9);
}

TEST(LceRoutines, PercentileSearches) {
  static uint32_t accu[3700];
  // accu is cumulative over the 3700 levels. 400 is first reached at level 1000, so that level is
  // returned directly.
  for (int j = 0; j < 3700; ++j) accu[j] = j < 1000 ? 0 : (j < 2000 ? 400 : 1000);
  EXPECT_EQ(LceCore::PercentileSearch(accu, 400), 1000);
  // 500 crosses between 1999 (400) and 2000 (1000): 1999 + 1/6, rounded.
  EXPECT_EQ(LceCore::PercentileSearch(accu, 500), (1024 * 1999 + 512 + (100 * 1024 + 300) / 600) >> 10);
  // A target above the last cumulative value returns 0.
  EXPECT_EQ(LceCore::PercentileSearch(accu, 1001), 0);
  for (int j = 0; j < 1000; ++j) accu[j] = 50;
  EXPECT_EQ(LceCore::PercentileSearch(accu, 10), 0);  // crossed at the first entry

  uint32_t c[128] = {0};
  // The 128-entry version works in groups of 32 levels: 600 is first reached at group 10, which
  // gives 320.
  for (int k = 0; k < 128; ++k) c[k] = k < 10 ? 0 : (k < 20 ? 600 : 1000);
  EXPECT_EQ(LceCore::PercentileSearch128(c, 600), 320u);
  // 800 between group 19 (600) and 20 (1000): 32*19 + 32*200/400 = 624.
  EXPECT_EQ(LceCore::PercentileSearch128(c, 800), 624u);
  EXPECT_EQ(LceCore::PercentileSearch128(c, 1001), 0u);
  c[0] = 10;
  // A target already reached at group 0 returns 0.
  EXPECT_EQ(LceCore::PercentileSearch128(c, 5), 0u);
}

}  // namespace

namespace {

TEST(LceRoutines, StrictIncreaseRepair) {
  struct Case {
    int32_t in[8];
    int32_t top;
    int32_t out[8];
  };
  // All zeros become 0..7. Values stuck at top push the one before them down to top − 1, while a
  // repeated middle value is raised by one, as 9, 9 becomes 9, 10.
  const Case cases[] = {
      {{0, 0, 0, 0, 0, 0, 0, 0}, 3699, {0, 1, 2, 3, 4, 5, 6, 7}},
      {{0, 100, 3000, 3300, 3400, 3500, 3699, 3699}, 3699, {0, 100, 3000, 3300, 3400, 3500, 3698, 3699}},
      {{0, 5, 9, 9, 20, 30, 128, 128}, 128, {0, 5, 9, 10, 20, 30, 127, 128}},
  };
  for (const Case& c : cases) {
    int32_t x[8];
    memcpy(x, c.in, sizeof(x));
    lce_util::RepairIncreasing(x, 8, c.top);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(x[k], c.out[k]) << k;
  }
}

}  // namespace
