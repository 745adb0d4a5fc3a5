// Edges of the shared checked and saturating arithmetic.
#include <gtest/gtest.h>

#include <cmath>

#include "checked_math.h"

namespace {

using camera_math::AddOverflow;
using camera_math::MulDivSaturating;
using camera_math::MulOverflow;
using camera_math::SaturatingAdd;
using camera_math::SaturatingCast;
using camera_math::SaturatingMultiply;
using camera_math::SaturatingNegate;
using camera_math::SaturatingSub;
using camera_math::SaturatingTruncate;
using camera_math::SubOverflow;
using camera_math::WrappingCast;

// Short names for the int32 limits used in the case tables.
constexpr int32_t kMax = INT32_MAX;
constexpr int32_t kMin = INT32_MIN;

// SaturatingCast clamps to the target's range across widths and signedness, including __int128
// sources, and leaves in-range values unchanged.
TEST(CheckedMath, SaturatingCastOfEveryWidth) {
  EXPECT_EQ(SaturatingCast<int32_t>(int64_t{kMax} + 1), kMax);
  EXPECT_EQ(SaturatingCast<int32_t>(int64_t{kMin} - 1), kMin);
  EXPECT_EQ(SaturatingCast<int32_t>(int64_t{-5}), -5);
  EXPECT_EQ(SaturatingCast<int32_t>(uint64_t{1} << 40), kMax);
  // UINT32_MAX is compared by value, so it clamps to kMax rather than being reinterpreted as -1.
  EXPECT_EQ(SaturatingCast<int32_t>(UINT32_MAX), kMax);
  EXPECT_EQ(SaturatingCast<uint32_t>(int64_t{-1}), 0u);
  EXPECT_EQ(SaturatingCast<uint32_t>(int64_t{1} << 33), UINT32_MAX);
  EXPECT_EQ(SaturatingCast<int16_t>(int64_t{40000}), INT16_MAX);
  EXPECT_EQ(SaturatingCast<int16_t>(int64_t{-40000}), INT16_MIN);
  // Four times INT64_MAX lies outside int64, so it checks clamping from 128 bits down one width
  // and, below, down two widths at once.
  const __int128 big = static_cast<__int128>(INT64_MAX) * 4;
  EXPECT_EQ(SaturatingCast<int64_t>(big), INT64_MAX);
  EXPECT_EQ(SaturatingCast<int64_t>(-big), INT64_MIN);
  EXPECT_EQ(SaturatingCast<int64_t>(static_cast<__int128>(-7)), -7);
  EXPECT_EQ(SaturatingCast<int32_t>(-big), kMin);
}

TEST(CheckedMath, WrappingCastKeepsTheLowBits) {
  EXPECT_EQ(WrappingCast<int32_t>(uint32_t{0x80000000u}), kMin);
  // kMax + 2 is 0x80000001, whose low 32 bits read as kMin + 1.
  EXPECT_EQ(WrappingCast<int32_t>(int64_t{kMax} + 2), kMin + 1);
  // 2^40 is a multiple of 2^32, so only the -5 survives in the low bits.
  EXPECT_EQ(WrappingCast<int32_t>(-(static_cast<__int128>(1) << 40) - 5), -5);
  EXPECT_EQ(WrappingCast<int32_t>(int64_t{-3}), -3);
}

// One row: the operands and the expected saturated sum, difference and product.
struct Op32 {
  int32_t a, b, add, sub, mul;
};

TEST(CheckedMath, SaturatingOpsOnInt32) {
  // Rows cover each saturation direction, e.g. {kMin, -1} subtracts to kMin + 1 but multiplies to
  // kMax, and 65536 * 65536 = 2^32 saturates to kMax.
  const Op32 cases[] = {
      {1, 2, 3, -1, 2},
      {kMax, 1, kMax, kMax - 1, kMax},
      {kMin, -1, kMin, kMin + 1, kMax},
      {kMin, 1, kMin + 1, kMin, kMin},
      {kMax, -1, kMax - 1, kMax, -kMax},
      {-2, kMax, kMax - 2, kMin, kMin},
      {0, kMin, kMin, kMax, 0},
      {65536, 65536, 131072, 0, kMax},
      {-65536, 65536, 0, -131072, kMin},
  };
  for (const Op32& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << ", " << c.b);
    EXPECT_EQ(SaturatingAdd(c.a, c.b), c.add);
    EXPECT_EQ(SaturatingSub(c.a, c.b), c.sub);
    EXPECT_EQ(SaturatingMultiply(c.a, c.b), c.mul);
    int32_t r;
    // Any product of two int32 values fits in int64, so the exact 64-bit result differs from the
    // saturated one exactly when the op overflowed, letting the same table drive the overflow
    // flags.
    EXPECT_EQ(AddOverflow(c.a, c.b, &r), int64_t{c.a} + c.b != c.add);
    EXPECT_EQ(SubOverflow(c.a, c.b, &r), int64_t{c.a} - c.b != c.sub);
    EXPECT_EQ(MulOverflow(c.a, c.b, &r), int64_t{c.a} * c.b != c.mul);
  }
}

TEST(CheckedMath, SaturatingOpsOnInt64AndUnsigned) {
  EXPECT_EQ(SaturatingAdd(INT64_MAX, int64_t{1}), INT64_MAX);
  EXPECT_EQ(SaturatingAdd(INT64_MIN, int64_t{-1}), INT64_MIN);
  EXPECT_EQ(SaturatingSub(int64_t{-2}, INT64_MAX), INT64_MIN);
  EXPECT_EQ(SaturatingMultiply(INT64_MIN, int64_t{-1}), INT64_MAX);
  // 2^40 times -2^40 is -2^80, far below INT64_MIN.
  EXPECT_EQ(SaturatingMultiply(int64_t{1} << 40, -(int64_t{1} << 40)), INT64_MIN);
  EXPECT_EQ(SaturatingAdd(UINT32_MAX, 1u), UINT32_MAX);
  EXPECT_EQ(SaturatingSub(1u, 2u), 0u);
  // 2^20 * 2^20 = 2^40 saturates to UINT32_MAX.
  EXPECT_EQ(SaturatingMultiply(1u << 20, 1u << 20), UINT32_MAX);
  EXPECT_EQ(SaturatingNegate(kMin), kMax);
  // Negating kMax fits exactly; only kMin needs clamping.
  EXPECT_EQ(SaturatingNegate(kMax), -kMax);
  EXPECT_EQ(SaturatingNegate(INT64_MIN), INT64_MAX);
}

// Truncation goes toward zero (2.9 to 2, -2.9 to -2), NaN gives 0, and a negative value gives 0
// for an unsigned target.
TEST(CheckedMath, SaturatingTruncateTowardZero) {
  struct Case {
    double v;
    int32_t i32;
    int64_t i64;
    uint32_t u32;
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {2.9, 2, 2, 2u},
      {-2.9, -2, -2, 0u},
      {nan, 0, 0, 0u},
      {2147483647.5, kMax, 2147483647, 2147483647u},
      {-2147483649.0, kMin, -2147483649LL, 0u},
      {4294967296.0, kMax, 4294967296LL, UINT32_MAX},
      {1e300, kMax, INT64_MAX, UINT32_MAX},
      {-1e300, kMin, INT64_MIN, 0u},
      {HUGE_VAL, kMax, INT64_MAX, UINT32_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(SaturatingTruncate<int32_t>(c.v), c.i32);
    EXPECT_EQ(SaturatingTruncate<int64_t>(c.v), c.i64);
    EXPECT_EQ(SaturatingTruncate<uint32_t>(c.v), c.u32);
  }
}

// The product is formed in 128 bits before dividing, so INT64_MAX * 3 / 4 comes out exact instead
// of overflowing.
TEST(CheckedMath, MulDivInOneHundredTwentyEightBits) {
  EXPECT_EQ(MulDivSaturating(INT64_MAX, 3, 4),
            static_cast<int64_t>(static_cast<__int128>(INT64_MAX) * 3 / 4));
  EXPECT_EQ(MulDivSaturating(INT64_MAX, INT64_MAX, 1), INT64_MAX);
  EXPECT_EQ(MulDivSaturating(INT64_MIN, 2, 1), INT64_MIN);
  // -21 / 2 = -10.5 rounds toward zero to -10; a negative divisor gives the same result.
  EXPECT_EQ(MulDivSaturating(-7, 3, 2), -10);
  EXPECT_EQ(MulDivSaturating(7, 3, -2), -10);
}

}  // namespace
