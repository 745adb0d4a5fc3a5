// Similarity fits, head angles, the angle of outside landmarks and the
// 64-bit square root.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "camera_test_support.h"
#include "landmark/fd_landmark.h"

namespace {

// The frontal mean shape's seven fit points (integer units).
const int32_t kMean7[kFldFitCoords] = {13, 16, 24, 17, 40, 17, 51, 16, 32, 32, 20, 46, 44, 46};

// dst = scale * R(deg) * src + (tx, ty), R = [[cos, -sin], [sin, cos]],
// rounded to the nearest integer.
std::vector<int32_t> Turn(const int32_t* src, double deg, double scale, double tx, double ty) {
  // Each point (x, y) at 2i, 2i+1 is rotated and scaled about the origin, then shifted. For
  // example, (13, 16) turned by 90 degrees at scale 1 with no shift gives (-16, 13).
  const double a = deg * M_PI / 180.0;
  std::vector<int32_t> out(kFldFitCoords);
  for (int i = 0; i < kFldFitPoints; ++i) {
    const double x = src[2 * i], y = src[2 * i + 1];
    out[2 * i] = static_cast<int32_t>(std::lround(scale * (std::cos(a) * x - std::sin(a) * y) + tx));
    out[2 * i + 1] = static_cast<int32_t>(std::lround(scale * (std::sin(a) * x + std::cos(a) * y) + ty));
  }
  return out;
}

// Multiplies every coordinate by f.
std::vector<int32_t> Scaled(const int32_t* src, int32_t f) {
  std::vector<int32_t> out(src, src + kFldFitCoords);
  for (auto& v : out) v *= f;
  return out;
}

// k is the in-plane direction index handed to the fit.
struct FitCase {
  double deg, scale, tx, ty;
  int32_t k;
};

class SimilarityRecovery : public ::testing::TestWithParam<FitCase> {};

TEST_P(SimilarityRecovery, TranslationFitRecoversRotationScaleAndShift) {
  const FitCase c = GetParam();
  // A larger copy of the mean shape keeps the rounding of the turned points small.
  const std::vector<int32_t> src = Scaled(kMean7, 8);
  const std::vector<int32_t> dst = Turn(src.data(), c.deg, c.scale, c.tx, c.ty);
  int32_t m[6] = {};
  ERTDetectorFP::ComputeSRT_fixedPVer(src.data(), dst.data(), m, c.k);
  const double a = c.deg * M_PI / 180.0;
  const double tol = 0.01 * 1024 * c.scale;  // entries fall a few units short of the exact value
  // m is a 2x3 matrix in Q10 (1024 = 1.0), with rows m[0..2] and m[3..5]. For 30 degrees at scale
  // 2, m[0] is near 2048 * cos 30 = 1774 and m[1] near -1024.
  EXPECT_NEAR(m[0], 1024 * c.scale * std::cos(a), tol);
  EXPECT_NEAR(m[1], -1024 * c.scale * std::sin(a), tol);
  EXPECT_NEAR(m[3], 1024 * c.scale * std::sin(a), tol);
  EXPECT_NEAR(m[4], 1024 * c.scale * std::cos(a), tol);
  // The fitted transform carries every source point onto its target.
  for (int i = 0; i < kFldFitPoints; ++i) {
    const double x = src[2 * i], y = src[2 * i + 1];
    // The tolerance grows with the scale, plus one unit for the rounding of dst.
    EXPECT_NEAR((m[0] * x + m[1] * y + m[2]) / 1024.0, dst[2 * i], 0.01 * 400 * c.scale + 1) << "point " << i;
    EXPECT_NEAR((m[3] * x + m[4] * y + m[5]) / 1024.0, dst[2 * i + 1], 0.01 * 400 * c.scale + 1) << "point " << i;
  }
  // Scale-and-rotation fit: the same matrix without translation.
  int32_t sr[6] = {-1, -1, -1, -1, -1, -1};
  // sr is pre-filled with -1, so zeros in sr[2] and sr[5] show that they were written.
  ERTDetectorFP::ComputeSR_fixedPVer(src.data(), dst.data(), sr, c.k);
  EXPECT_EQ(sr[0], m[0]);
  EXPECT_EQ(sr[1], m[1]);
  EXPECT_EQ(sr[3], m[3]);
  EXPECT_EQ(sr[4], m[4]);
  EXPECT_EQ(sr[2], 0);
  EXPECT_EQ(sr[5], 0);
}

// The cases include turns beyond 90 degrees and a half turn, each with a different direction
// index.
INSTANTIATE_TEST_SUITE_P(Cases, SimilarityRecovery,
                         ::testing::Values(FitCase{0, 1, 0, 0, 0}, FitCase{30, 2, 0, 0, 1},
                                           FitCase{-30, 1.5, 120, -40, 11}, FitCase{60, 0.5, -300, 700, 2},
                                           FitCase{135, 3, 50, 50, 4}, FitCase{-100, 1.25, 1000, 20, 9},
                                           FitCase{180, 1, 10, 10, 6}));

TEST(SimilarityFit, FitOfASetOntoItselfIsAboutTheIdentity) {
  int32_t m[6] = {};
  ERTDetectorFP::ComputeSRT_fixedPVer(kMean7, kMean7, m, 0);
  // The cross terms are rounded to integers, so the scale lands a few
  // parts in a thousand off 1.0.
  EXPECT_NEAR(m[0], 1024, 8);
  EXPECT_EQ(m[4], m[0]);
  EXPECT_EQ(m[1], 0);
  EXPECT_EQ(m[3], 0);
  // t = (1024 - m00) * mean, up to the truncation of the product.
  EXPECT_NEAR(m[2], (1024 - m[0]) * 32, 32);
  EXPECT_NEAR(m[5], (1024 - m[0]) * 27, 27);
}

TEST(SimilarityFit, ThirtyDegreesDoubled) {
  const std::vector<int32_t> dst = Turn(kMean7, 30, 2, 0, 0);
  int32_t m[6] = {};
  ERTDetectorFP::ComputeSR_fixedPVer(kMean7, dst.data(), m, 1);
  // 2048 * cos 30 is about 1774 and 2048 * sin 30 is 1024.
  EXPECT_NEAR(m[0], 1774, 20);
  EXPECT_NEAR(m[1], -1024, 20);
  EXPECT_NEAR(m[3], 1024, 20);
  EXPECT_NEAR(m[4], 1774, 20);
}

TEST(SimilarityFit, DirectionRuleTurnsAFitMoreThanNinetyDegreesAwayByAHalfTurn) {
  const std::vector<int32_t> dst = Turn(kMean7, 180, 1, 0, 0);
  int32_t r6[9] = {}, r0[9] = {};
  // r is a 3x3 matrix whose last row must be 0 0 1 with no translation. With direction 6 the
  // half-turn fit is kept, so the diagonal is negative. With direction 0 it is flipped by a half
  // turn and comes out positive.
  ERTDetectorFP::ComputeR_fixedPVer(kMean7, dst.data(), r6, 6);
  ERTDetectorFP::ComputeR_fixedPVer(kMean7, dst.data(), r0, 0);
  EXPECT_LT(r6[0], -1000);
  EXPECT_LT(r6[4], -1000);
  EXPECT_GT(r0[0], 1000);
  EXPECT_GT(r0[4], 1000);
  for (const int32_t* r : {r6, r0}) {
    EXPECT_EQ(r[2], 0);
    EXPECT_EQ(r[5], 0);
    EXPECT_EQ(r[6], 0);
    EXPECT_EQ(r[7], 0);
    EXPECT_EQ(r[8], 1);
    EXPECT_EQ(r[1], -r[3]);
  }
}

TEST(SimilarityFit, SymmetricSetTurnedByExactlyNinetyDegreesGivesTheIdentityWhateverTheDirection) {
  // The mean shape centred on x = 32 is mirror-symmetric: its unit vectors
  // vanish when it is turned by exactly a quarter.
  int32_t centred[kFldFitCoords];
  // Centring on x = 32 makes the points mirror pairs about x = 0.
  for (int i = 0; i < kFldFitPoints; ++i) {
    centred[2 * i] = kMean7[2 * i] - 32;
    centred[2 * i + 1] = kMean7[2 * i + 1];
  }
  const std::vector<int32_t> dst = Turn(centred, 90, 2, 0, 0);
  // Every direction index must give exactly scale 2 (2048) with no rotation.
  for (int32_t k = 0; k < kFldDirections; ++k) {
    int32_t m[6] = {};
    ERTDetectorFP::ComputeSR_fixedPVer(centred, dst.data(), m, k);
    EXPECT_EQ(m[0], 2048) << "k " << k;
    EXPECT_EQ(m[4], 2048) << "k " << k;
    EXPECT_EQ(m[1], 0) << "k " << k;
    EXPECT_EQ(m[3], 0) << "k " << k;
  }
  // Just off the quarter turn the fit is no longer degenerate and follows the real angle. A
  // tolerance of 25 out of 2048 is about 0.7 degrees.
  for (double deg : {89.0, 91.0}) {
    const std::vector<int32_t> near = Turn(Scaled(centred, 8).data(), deg, 2, 0, 0);
    int32_t m[6] = {};
    ERTDetectorFP::ComputeSR_fixedPVer(Scaled(centred, 8).data(), near.data(), m, 3);
    const double a = deg * M_PI / 180.0;
    EXPECT_NEAR(m[0], 2048 * std::cos(a), 25) << deg;
    EXPECT_NEAR(m[3], 2048 * std::sin(a), 25) << deg;
    EXPECT_NEAR(m[1], -2048 * std::sin(a), 25) << deg;
  }
}

TEST(SimilarityFit, DirectionOutsideTheTableCountsAsUpright) {
  const std::vector<int32_t> dst = Turn(kMean7, 180, 1, 0, 0);
  // -1, 12 and 1000 all lie outside 0..11. Each must give the upright result and log an error.
  for (int32_t k : {-1, 12, 1000}) {
    camtest::LogCapture log;
    int32_t bad[6] = {}, upright[6] = {};
    ERTDetectorFP::ComputeSRT_fixedPVer(kMean7, dst.data(), bad, k);
    ERTDetectorFP::ComputeSRT_fixedPVer(kMean7, dst.data(), upright, 0);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(bad[i], upright[i]) << "k " << k;
    EXPECT_TRUE(log.Contains("outside 0..11", 'E')) << "k " << k;
  }
}

TEST(SimilarityFit, DegenerateSourceDoesNotFail) {
  // All seven points coincide, so the source has no spread. The fit must still return a matrix
  // with no cross terms and equal diagonal entries.
  const int32_t same[kFldFitCoords] = {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
  int32_t m[6] = {};
  ERTDetectorFP::ComputeSRT_fixedPVer(same, kMean7, m, 0);
  EXPECT_EQ(m[1], 0);
  EXPECT_EQ(m[3], 0);
  EXPECT_EQ(m[0], m[4]);
}

TEST(SimilarityFit, ExtremeCoordinatesStayDefined) {
  // Products far beyond 64 bits: the fit saturates instead of overflowing.
  const int32_t big[kFldFitCoords] = {INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX, 0, 0, INT32_MAX,
                                      INT32_MAX, INT32_MIN, INT32_MIN, 1, -1, -1, 1};
  int32_t m[6] = {};
  int32_t r[9] = {};
  // m is overwritten by the second call. Only r[8] is checked; the other calls pass if they
  // return.
  ERTDetectorFP::ComputeSRT_fixedPVer(big, kMean7, m, 3);
  ERTDetectorFP::ComputeSRT_fixedPVer(kMean7, big, m, 3);
  ERTDetectorFP::ComputeR_fixedPVer(big, big, r, 7);
  EXPECT_EQ(r[8], 1);
  (void)ERTDetectorFP::ComputeROPAngle(big, 5);
}

TEST(RipAngle, GivenRotations) {
  struct Case {
    int32_t a, b, deg;
  };
  // r holds (cos, -sin) in Q7 (128 = 1.0), so (0, -128) is 90 degrees. A first entry of exactly
  // 128 or -128 gives 0 or 180 whatever the second is, as (128, 64) and (-128, -64) show.
  for (const Case c : {Case{128, 0, 0}, Case{0, -128, 90}, Case{0, 128, -90}, Case{-128, 0, 180},
                       Case{91, -91, 45}, Case{-91, 91, -135}, Case{128, 64, 0}, Case{-128, -64, 180}}) {
    const int32_t r[2] = {c.a, c.b};
    EXPECT_EQ(ERTDetectorFP::ComputeRIPAngle(r), c.deg) << c.a << ", " << c.b;
  }
}

TEST(RipAngle, FollowsTheAngleOfAQ7RotationWithinTwoDegrees) {
  // Steps of 7 from -179 reach up to 177 and cover both sides of 0 and of the half turn.
  for (int deg = -179; deg <= 180; deg += 7) {
    const double a = deg * M_PI / 180.0;
    const int32_t r[2] = {static_cast<int32_t>(std::lround(128 * std::cos(a))),
                          static_cast<int32_t>(std::lround(-128 * std::sin(a)))};
    const int32_t got = ERTDetectorFP::ComputeRIPAngle(r);
    // Near 0 and 180 the rounding already gives plus or minus 128. For example, deg = 3 gives
    // lround(128 * cos 3 degrees) = 128, so 0 is expected rather than 3.
    if (r[0] == 128 || r[0] == -128) {
      EXPECT_EQ(got, r[0] == 128 ? 0 : 180) << deg;  // the two fixed values
      continue;
    }
    EXPECT_NEAR(got, deg, 2) << deg;
  }
}

TEST(HeadAngles, FrontalMeanShapeHasNearZeroAngles) {
  // The mean shape at several sizes and places in an image, each turned by
  // its in-plane direction: no out-of-plane turn is read from it, and the
  // in-plane angle is the turn.  The mean shape is mirror-symmetric, so a
  // turn by exactly a quarter leaves the rotation fit degenerate: identity.
  for (int32_t k = 0; k < kFldDirections; ++k) {
    for (double scale : {1.0, 3.0, 10.0}) {
      // The mean shape is turned 30 degrees per direction step and placed around (400, 300).
      const std::vector<int32_t> pts = Turn(kMean7, 30.0 * k, scale, 400, 300);
      EXPECT_NEAR(ERTDetectorFP::ComputeROPAngle(pts.data(), k), 0, 6) << "k " << k << " scale " << scale;
      int32_t r[9] = {};
      ERTDetectorFP::ComputeR_fixedPVer(kMean7, pts.data(), r, k);
      // Angles above 180 wrap, so k = 7 gives 210 - 360 = -150. k = 3 and 9 are the quarter turns
      // where the fit is degenerate, so 0 is expected.
      const int32_t expect = k == 3 || k == 9 ? 0 : (30 * k > 180 ? 30 * k - 360 : 30 * k);
      EXPECT_NEAR(FdLandmarkRotationAngle(r[0], r[1], 1024), expect, 2) << "k " << k;
    }
  }
}

TEST(HeadAngles, ATurnedHeadReadsAsOutOfPlaneAngle) {
  // Nose shifted towards the image-right eye: the sign follows the shift.
  std::vector<int32_t> right(kMean7, kMean7 + kFldFitCoords);
  std::vector<int32_t> left(kMean7, kMean7 + kFldFitCoords);
  // Index 8 is the x of the fifth point, the nose at (32, 32).
  right[8] += 8;
  left[8] -= 8;
  const int32_t a_right = ERTDetectorFP::ComputeROPAngle(right.data(), 0);
  const int32_t a_left = ERTDetectorFP::ComputeROPAngle(left.data(), 0);
  EXPECT_GT(a_right, 10);
  EXPECT_LT(a_left, -10);
}

TEST(HeadAngles, OutOfRangeDirectionDoesNotIndexTheTables) {
  camtest::LogCapture log;
  // Directions -1 and 12 must read the tables as direction 0.
  EXPECT_EQ(ERTDetectorFP::ComputeROPAngle(kMean7, -1), ERTDetectorFP::ComputeROPAngle(kMean7, 0));
  EXPECT_EQ(ERTDetectorFP::ComputeROPAngle(kMean7, 12), ERTDetectorFP::ComputeROPAngle(kMean7, 0));
  EXPECT_TRUE(log.Contains("direction -1 outside 0..11", 'E'));
}

TEST(OutsideLandmarks, AngleOrStatus) {
  struct Case {
    std::vector<int32_t> pts;
    int32_t count;
    int32_t status;
  };
  // flat_x has all x equal to 9, flat_y all y equal to 9, and flat_both both.
  std::vector<int32_t> flat_x(kMean7, kMean7 + kFldFitCoords), flat_y = flat_x, flat_both = flat_x;
  for (int i = 0; i < kFldFitPoints; ++i) {
    flat_x[2 * i] = 9;
    flat_y[2 * i + 1] = 9;
    flat_both[2 * i] = flat_both[2 * i + 1] = 9;
  }
  // A count of 6 instead of 7 gives -1, flat x gives -2 and flat y gives -3. Both flat gives -2,
  // so the x check comes first. Every failure zeroes out.
  const std::vector<Case> cases = {{flat_x, 6, -1}, {flat_x, 7, -2}, {flat_y, 7, -3}, {flat_both, 7, -2}};
  for (const Case& c : cases) {
    int32_t out[2] = {77, 77};
    EXPECT_EQ(ERTDetectorFP::ComputeAngleFromDLFLD(c.pts.data(), 0, c.count, out), c.status);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
  }
  std::vector<int32_t> turned(kMean7, kMean7 + kFldFitCoords);
  turned[8] += 8;
  int32_t out[2] = {77, 77};
  // On success, out[0] is the out-of-plane angle and out[1] is 0.
  EXPECT_EQ(ERTDetectorFP::ComputeAngleFromDLFLD(turned.data(), 0, 7, out), 0);
  EXPECT_EQ(out[0], ERTDetectorFP::ComputeROPAngle(turned.data(), 0));
  EXPECT_NE(out[0], 0);
  EXPECT_EQ(out[1], 0);
  camtest::LogCapture log;
  // Null points give -1 and log an error.
  EXPECT_EQ(ERTDetectorFP::ComputeAngleFromDLFLD(nullptr, 0, 7, out), -1);
  EXPECT_TRUE(log.Contains("null", 'E'));
}

TEST(Sqrt64, GivenValues) {
  EXPECT_EQ(utilSqrt_64(0, 0), 0u);
  // The result is floor(sqrt(value) * 2^(q/2)) for shift q. Here q = 0 gives floor(sqrt 10) = 3.
  EXPECT_EQ(utilSqrt_64(10, 0), 3u);
  EXPECT_EQ(utilSqrt_64(2, 10), 45u);  // root of 2 in Q10: floor(sqrt(2) * 32)
  EXPECT_EQ(utilSqrt_64(2, 11), 45u);  // floor(q / 2)
  EXPECT_EQ(utilSqrt_64(UINT64_MAX, 0), 4294967295u);
  EXPECT_EQ(utilSqrt_64(uint64_t{1} << 62, 0), uint64_t{1} << 31);
  // q/2 = 32 gives floor(sqrt(3) * 2^32).
  EXPECT_EQ(utilSqrt_64(3, 64), 7439101573u);
  // A root too large for 64 bits saturates.
  EXPECT_EQ(utilSqrt_64(UINT64_MAX, 64), UINT64_MAX);
  // A negative q counts as 0.
  EXPECT_EQ(utilSqrt_64(10, -4), 3u);
  // A q above 64 counts as 64.
  EXPECT_EQ(utilSqrt_64(3, 200), 7439101573u);
}

TEST(Sqrt64, IsTheFloorOfTheRoot) {
  uint64_t v = 1;
  for (int i = 0; i < 2000; ++i) {
    // A linear congruential step, wrapping modulo 2^64, gives 2000 varied inputs. Their shifted
    // and masked forms cover small and large values.
    v = v * 6364136223846793005u + 1442695040888963407u;
    for (uint64_t a : {v, v >> 17, v >> 40, v & 0xffff}) {
      // The root is widened to 128 bits, so (r + 1)^2 for r = 2^32 - 1 cannot overflow.
      const unsigned __int128 r = utilSqrt_64(a, 0);
      EXPECT_LE(r * r, a);
      EXPECT_GT((r + 1) * (r + 1), a);
    }
  }
}

}  // namespace
