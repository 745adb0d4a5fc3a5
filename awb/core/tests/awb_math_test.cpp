/*
 * Tests the fixed-point helpers that the white-balance core is built on: the log tables and LOG10,
 * rounding division, saturating sums and products, the mapping between RGB, gains and the rotated
 * log-ratio plane, antilog, square root, interpolation and table lookup, and the bounded
 * face-assist record list. Static helpers are called directly; the others run on a core from
 * awbtest::MakeCore, whose rotation pair in m_rStatConfig some tests change between calls. The
 * expected values are worked by hand from the fixed-point scales, with 512 as unit gain.
 */
#include <gtest/gtest.h>

#include "awb_core_fixture.h"
#include "camera_test_support.h"

namespace {

// LUT1[i] is 256 * log2(i) rounded: log2(3) * 256 = 405.7 gives 406. LUT2[i] is 16384 * log10(i /
// 512): entry 1024 gives 0.30103 * 16384 = 4932, and entry 0 repeats entry 1.
TEST(AwbLogTables, HandComputedEntries) {
  EXPECT_EQ(AwbAlgoIp::m_i4AWBLogLUT1[0], 0);
  EXPECT_EQ(AwbAlgoIp::m_i4AWBLogLUT1[2], 256);
  EXPECT_EQ(AwbAlgoIp::m_i4AWBLogLUT1[3], 406);
  EXPECT_EQ(AwbAlgoIp::m_i4AWBLogLUT1[255], 2047);
  EXPECT_EQ(AwbAlgoIp::m_i4AWBLogLUT2[0], -44389);
  EXPECT_EQ(AwbAlgoIp::m_i4AWBLogLUT2[1], -44389);
  EXPECT_EQ(AwbAlgoIp::m_i4AWBLogLUT2[52], -16274);
  EXPECT_EQ(AwbAlgoIp::m_i4AWBLogLUT2[512], 0);
  EXPECT_EQ(AwbAlgoIp::m_i4AWBLogLUT2[1024], 4932);
  EXPECT_EQ(AwbAlgoIp::m_i4AWBLogLUT2[2047], 9861);
  // LOG10 takes 512 as 1.0 and clamps to the table: 2048 reads entry 2047 and 51 reads entry 52,
  // while 256 mirrors 1024 as -4932.
  EXPECT_EQ(AwbAlgoIp::LOG10(2048), 9861);
  EXPECT_EQ(AwbAlgoIp::LOG10(51), -16274);
  EXPECT_EQ(AwbAlgoIp::LOG10(256), -4932);
}

// Halves round away from zero: -5 / 2 = -2.5 gives -3, while -1 / 4 = -0.25 gives 0.
TEST(AwbRoundDiv, HalvesAwayFromZero) {
  struct Case {
    int64_t a, b, q;
  } cases[] = {{3, 2, 2}, {-3, 2, -2}, {3, -2, -2}, {-3, -2, 2}, {-5, 2, -3},
               {-1, 4, 0}, {-2, 4, -1}, {-7, 3, -2}, {7, 3, 2}, {0, 5, 0}};
  for (const Case& c : cases) EXPECT_EQ(AwbRoundDiv(c.a, c.b), c.q) << c.a << "/" << c.b;
}

// Quotients of dividends at the ends of the 64-bit range do not overflow.
TEST(AwbRoundDiv, ExtremeDividends) {
  // INT64_MAX / 1024 leaves a remainder of 1023, at least half of 1024, so it rounds up by one;
  // INT64_MIN / -1 has no 64-bit result and saturates to INT64_MAX.
  EXPECT_EQ(AwbRoundDiv64(INT64_MAX, 1024), INT64_MAX / 1024 + 1);
  EXPECT_EQ(AwbRoundDiv64(INT64_MIN, 1024), INT64_MIN / 1024);
  EXPECT_EQ(AwbRoundDiv64(INT64_MAX, -3), -(INT64_MAX / 3));
  EXPECT_EQ(AwbRoundDiv64(INT64_MIN, -1), INT64_MAX);
  EXPECT_EQ(AwbRoundDiv64(INT64_MIN, INT64_MIN), 1);
  EXPECT_EQ(AwbRoundDiv64(INT64_MAX, INT64_MIN), -1);
  // Small values keep (a + b / 2) / b with the signs of the quotient.
  for (int64_t a = -40; a <= 40; ++a) {
    for (int64_t b : {-7, -4, -2, 1, 2, 3, 4, 9}) {
      const int64_t half = b / 2;
      // Reference rule: add half of b in the direction of the quotient's sign, then truncate.
      EXPECT_EQ(AwbRoundDiv64(a, b), (((a >= 0) == (b >= 0)) ? a + half : a - half) / b) << a << "/" << b;
    }
  }
}

TEST(AwbSaturation, SumsAndProductsStayInRange) {
  // AwbAddSat clamps the sum to the 32-bit range even when the addend is a 64-bit extreme.
  int32_t acc = INT32_MAX - 1;
  AwbAddSat(acc, 5);
  EXPECT_EQ(acc, INT32_MAX);
  AwbAddSat(acc, INT64_MIN);
  EXPECT_EQ(acc, INT32_MIN);
  acc = 10;
  AwbAddSat(acc, -3);
  EXPECT_EQ(acc, 7);
  // 2^40 * 2^40 = 2^80 does not fit, so the product saturates with its sign.
  EXPECT_EQ(SaturatingMultiply<int64_t>(INT64_C(1) << 40, INT64_C(1) << 40), INT64_MAX);
  EXPECT_EQ(SaturatingMultiply<int64_t>(-(INT64_C(1) << 40), INT64_C(1) << 40), INT64_MIN);
  EXPECT_EQ(SaturatingMultiply<int64_t>(-6, 7), -42);
}

TEST(AwbPlane, ColourToPointTable) {
  auto ip = awbtest::MakeCore();
  struct Case {
    int r, g, b, x, y;
  } cases[] = {
      {100, 0, 100, 0, 0},              // G = 0
      {300, 300, 300, 0, 0},            // grey
      {200, 100, 100, -4096, 4096},     // R/G = 2: r = 4096 (log2 in 1/4096)
      {100, 100, 200, 4096, 4096},      // B/G = 2
      {1, 100, 100, 13515, -13515},     // ratio clamped to 52
      {4000, 100, 100, -8189, 8189},    // ratio clamped to 2047
  };
  for (const Case& c : cases) {
    XY_COORDINATE_T xy{};
    ip->rgb_to_xryr(c.r, c.g, c.b, xy);
    EXPECT_EQ(xy.i4X, c.x) << c.r << "," << c.g << "," << c.b;
    EXPECT_EQ(xy.i4Y, c.y) << c.r << "," << c.g << "," << c.b;
  }
  // Equal channels map to the origin for any rotation.
  ip->m_rStatConfig.i4RotationCos = 181;
  ip->m_rStatConfig.i4RotationSin = 181;
  XY_COORDINATE_T xy{1, 1};
  ip->rgb_to_xryr(77, 77, 77, xy);
  EXPECT_EQ(xy.i4X, 0);
  EXPECT_EQ(xy.i4Y, 0);
  // 45 degrees: X = 181 * (u + v) / 256 with u = -4096, v = 4096 -> 0.
  ip->rgb_to_xryr(200, 100, 100, xy);
  EXPECT_EQ(xy.i4X, 0);
  EXPECT_EQ(xy.i4Y, 181 * (4096 + 4096) / 256);
}

TEST(AwbPlane, GainRoundTripsWithinOneUnit) {
  auto ip = awbtest::MakeCore();
  const AWB_GAIN_T gains[] = {{512, 512, 512}, {1024, 512, 700}, {600, 512, 1500},
                              {900, 512, 900}, {530, 512, 1900}, {300, 512, 400}};
  const int rot[][2] = {{256, 0}, {181, 181}, {251, -50}};
  for (const auto& r : rot) {
    ip->m_rStatConfig.i4RotationCos = r[0];
    ip->m_rStatConfig.i4RotationSin = r[1];
    for (const AWB_GAIN_T& g : gains) {
      XY_COORDINATE_T xy{};
      ip->gain_to_xryr(g, xy);
      AWB_GAIN_T back{};
      ip->xryr_to_gain(xy, back);
      // One unit of the plane's resolution: the antilog step at that gain.
      EXPECT_NEAR(back.i4R, g.i4R, 1 + g.i4R / 300) << r[0] << "/" << r[1] << " R " << g.i4R;
      EXPECT_EQ(back.i4G, 512);
      EXPECT_NEAR(back.i4B, g.i4B, 1 + g.i4B / 300) << r[0] << "/" << r[1] << " B " << g.i4B;
    }
  }
}

TEST(AwbPlane, PointToGainAndColour) {
  auto ip = awbtest::MakeCore();
  AWB_GAIN_T g{};
  // The origin maps to unit gain 512 on every channel.
  ip->xryr_to_gain({0, 0}, g);
  EXPECT_EQ(g.i4R, 512);
  EXPECT_EQ(g.i4G, 512);
  EXPECT_EQ(g.i4B, 512);
  // R/G = 2 colour needs R gain 256.
  ip->xryr_to_gain({-4096, 4096}, g);
  EXPECT_NEAR(g.i4R, 256, 1);
  EXPECT_EQ(g.i4B, 512);
  for (XY_COORDINATE_T p : {XY_COORDINATE_T{100000, -100000}, XY_COORDINATE_T{-100000, 100000},
                            XY_COORDINATE_T{100000, 100000}}) {
    // Points far out on each axis still give gains within the antilog table ends, 1 to 2047.
    ip->xryr_to_gain(p, g);
    EXPECT_GE(g.i4R, 1);
    EXPECT_LE(g.i4R, 2047);
    EXPECT_GE(g.i4B, 1);
    EXPECT_LE(g.i4B, 2047);
  }
  int R = 0, G = 200, B = 0;
  // For the R/G = 2 point with G 200, R comes back as 400 and B equals G.
  ip->xryr_to_rgb({-4096, 4096}, R, G, B);
  EXPECT_EQ(G, 200);
  EXPECT_NEAR(R, 400, 1);
  EXPECT_EQ(B, 200);
  G = 0;
  ip->xryr_to_rgb({0, 0}, R, G, B);
  EXPECT_EQ(G, 0);
  EXPECT_EQ(R, 512);
  EXPECT_EQ(B, 512);
}

TEST(AwbPlane, PointToGainWithExtremeRotation) {
  auto ip = awbtest::MakeCore();
  AWB_GAIN_T g{};
  // cos^2 + sin^2 of a pair of INT32_MIN is 2^63: normalised without overflow.
  ip->m_rStatConfig.i4RotationCos = INT32_MIN;
  ip->m_rStatConfig.i4RotationSin = INT32_MIN;
  ip->xryr_to_gain({INT32_MAX, INT32_MIN}, g);
  EXPECT_EQ(g.i4G, 512);
  EXPECT_GE(g.i4R, 1);
  EXPECT_LE(g.i4R, 2047);
  EXPECT_GE(g.i4B, 1);
  EXPECT_LE(g.i4B, 2047);
  // A unit pair (1, 0) normalises to 65536: a point far out saturates to
  // the table ends.
  ip->m_rStatConfig.i4RotationCos = 1;
  ip->m_rStatConfig.i4RotationSin = 0;
  ip->xryr_to_gain({INT32_MAX, 0}, g);
  EXPECT_EQ(g.i4R, 2047);
  EXPECT_EQ(g.i4B, 1);
  // The usual 256 / 0 pair still gives the hand-computed gain.
  ip->m_rStatConfig.i4RotationCos = 256;
  ip->xryr_to_gain({-4096, 4096}, g);
  EXPECT_NEAR(g.i4R, 256, 1);
}

TEST(AwbPlane, RgbToGainAndDivide) {
  auto ip = awbtest::MakeCore();
  AWB_GAIN_T g{};
  // Each gain is 512 * G / channel: 512 * 100 / 200 = 256 for R, 512 * 100 / 50 = 1024 for B; a
  // zero channel gives 512.
  ip->rgb_to_gain(200, 100, 50, g);
  EXPECT_EQ(g.i4R, 256);
  EXPECT_EQ(g.i4G, 512);
  EXPECT_EQ(g.i4B, 1024);
  ip->rgb_to_gain(0, 100, 0, g);
  EXPECT_EQ(g.i4R, 512);
  EXPECT_EQ(g.i4B, 512);
  // G of 2^21 with R below 512: no quotient, gain 0.
  ip->rgb_to_gain(100, 1 << 21, 1 << 10, g);
  EXPECT_EQ(g.i4R, 0);
  EXPECT_EQ(g.i4B, (1 << 21) / 2);

  AWB_GAIN_T out{};
  ip->gainDivide(out, {1024, 512, 256}, {512, 512, 512});
  EXPECT_EQ(out.i4R, 1024);
  EXPECT_EQ(out.i4G, 512);
  EXPECT_EQ(out.i4B, 256);
  // The result is a over b, renormalised so that G is 512: R = 600 * 512 / 400 = 768 and B = 300 *
  // 512 / 400 = 384.
  ip->gainDivide(out, {600, 400, 300}, {512, 512, 512});
  EXPECT_EQ(out.i4R, 768);
  EXPECT_EQ(out.i4G, 512);
  EXPECT_EQ(out.i4B, 384);
  // A zero divisor channel gives 0 for the channels that depend on it, and G stays 512.
  ip->gainDivide(out, {600, 400, 300}, {512, 0, 512});
  EXPECT_EQ(out.i4R, 0);
  EXPECT_EQ(out.i4G, 512);
  EXPECT_EQ(out.i4B, 0);
  ip->gainDivide(out, {600, 512, 300}, {0, 512, 512});
  EXPECT_EQ(out.i4R, 0);
  EXPECT_EQ(out.i4B, 300);
}

TEST(AwbMath, AntiLogAndSquareRoot) {
  // getAntiLog inverts LUT2, returning the nearest gain (4931 still gives 1024) and clamping to 1
  // to 2047; getAntiLog2 doubles the gain per 512 units.
  EXPECT_EQ(AwbAlgoIp::getAntiLog(0), 512);
  EXPECT_EQ(AwbAlgoIp::getAntiLog(-44390), 1);
  EXPECT_EQ(AwbAlgoIp::getAntiLog(9862), 2047);
  EXPECT_EQ(AwbAlgoIp::getAntiLog(4932), 1024);
  EXPECT_EQ(AwbAlgoIp::getAntiLog(4931), 1024);
  EXPECT_EQ(AwbAlgoIp::getAntiLog2(512), 1024);
  EXPECT_EQ(AwbAlgoIp::getAntiLog2(-512), 256);
  struct Case {
    int v, r;
  } sq[] = {{-5, 0}, {0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {99, 10}, {1 << 30, 32768}, {(1 << 30) + 1, 32768}};
  for (const Case& c : sq) EXPECT_EQ(AwbAlgoIp::getSquareRoot(c.v), c.r) << c.v;
}

TEST(AwbMath, InterpolateAndLookUp) {
  // x is clamped to the x range and the result rounds half away from zero: 5 of 0..10 onto 0..3 is
  // 1.5, which gives 2; equal x0 and x1 return y0.
  EXPECT_EQ(AwbAlgoIp::INTERPOLATE(5, 0, 10, 0, 3), 2);
  EXPECT_EQ(AwbAlgoIp::INTERPOLATE(-5, 0, 10, 0, 3), 0);
  EXPECT_EQ(AwbAlgoIp::INTERPOLATE(50, 0, 10, 0, 3), 3);
  EXPECT_EQ(AwbAlgoIp::INTERPOLATE(5, 10, 0, 3, 0), 1);  // x0 > x1: 3 + rnd(-1.5)
  EXPECT_EQ(AwbAlgoIp::INTERPOLATE(5, 4, 4, 7, 9), 7);
  EXPECT_EQ(AwbAlgoIp::INTERPOLATE(5, 0, 10, -10, -13), -12);  // -1.5 rounds to -2
  // Step-limited form: moves at most `step`, else the plain form.
  EXPECT_EQ(AwbAlgoIp::INTERPOLATE(10, 5, 0, 100, 0, 20), 5);
  EXPECT_EQ(AwbAlgoIp::INTERPOLATE(10, 5, 0, 100, 20, 0), 15);
  EXPECT_EQ(AwbAlgoIp::INTERPOLATE(10, 5, 0, 100, 0, 3), 3);
  EXPECT_EQ(AwbAlgoIp::INTERPOLATE(10, 1, 0, 20, 0, 40), 20);

  auto ip = awbtest::MakeCore();
  const int table[4] = {0, 100, 300, 600};
  // With entries 10 apart, 15 lies halfway between 100 and 300; values past either end read the
  // end entry, and a zero index unit gives 0 and logs.
  EXPECT_EQ(ip->getLutValue(15, table, 3, 10), 200);
  EXPECT_EQ(ip->getLutValue(95, table, 3, 10), 600);
  EXPECT_EQ(ip->getLutValue(-20, table, 3, 10), 0);
  EXPECT_EQ(ip->getLutValue(15, table, 3, 0), 0);
  int lo = 7, hi = 9;
  // A zero unit returns -1 and leaves lo and hi untouched; out-of-range values pin both to the end
  // index.
  EXPECT_EQ(ip->getLutIndex(15, lo, hi, 3, 0), -1);
  EXPECT_EQ(lo, 7);
  EXPECT_EQ(hi, 9);
  EXPECT_EQ(ip->getLutIndex(35, lo, hi, 3, 10), 0);
  EXPECT_EQ(lo, 3);
  EXPECT_EQ(hi, 3);
  EXPECT_EQ(ip->getLutIndex(-15, lo, hi, 3, 10), 0);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 0);

  camtest::LogCapture log;
  ip->m_i4LogEnable = 1;
  ip->getLutValue(1, table, 3, 0);
  EXPECT_TRUE(log.Contains("getLutValue : IndexUnit zero !!!", 'D', "AAA"));
}

TEST(AwbMath, InterpolateGain) {
  AWB_GAIN_T out{};
  // Each channel is interpolated on its own; x beyond 100 gives the end gain.
  INTERPOLATE_GAIN(out, 50, 0, 100, {400, 512, 800}, {600, 512, 401});
  EXPECT_EQ(out.i4R, 500);
  EXPECT_EQ(out.i4G, 512);
  EXPECT_EQ(out.i4B, 600);  // 800 - 199.5 -> 800 - 200
  INTERPOLATE_GAIN(out, 150, 0, 100, {400, 512, 800}, {600, 512, 401});
  EXPECT_EQ(out.i4R, 600);
  EXPECT_EQ(out.i4B, 401);
}

TEST(AwbFaceAstList, DestructorFreesQueuedRecords) {
  {
    // A fresh core holds an empty circular list whose head points to itself.
    AwbAlgoIp ip;
    EXPECT_EQ(ip.m_rFaceAstBuff.count, 0);
    EXPECT_EQ(ip.m_rFaceAstBuff.head.next, &ip.m_rFaceAstBuff.head);
  }
  auto ip = std::make_unique<AwbAlgoIp>();
  // Nine records go into a list that holds 8, so LV 0 is dropped; head.next is the oldest and
  // head.prev the newest.
  for (int i = 0; i < 9; ++i) {
    AWB_FACE_AST_BUFF_T r{};
    r.i4LV = i;
    ip->enqueueFaceAstRecord(r);
  }
  EXPECT_EQ(ip->m_rFaceAstBuff.count, 8);
  EXPECT_EQ(ip->m_rFaceAstBuff.head.next->rec.i4LV, 1);  // oldest dropped
  EXPECT_EQ(ip->m_rFaceAstBuff.head.prev->rec.i4LV, 8);
  ip.reset();  // ASan reports any node left behind
}

}  // namespace
