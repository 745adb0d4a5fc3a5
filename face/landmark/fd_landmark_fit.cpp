// Similarity fits between seven-point sets, head angles and the 64-bit
// integer square root of the landmark regressor.
#include "fd_common.h"
#include "landmark/fd_landmark.h"

// Fits a seven-point set onto another with a rotation, a scale and an optional translation, and
// derives the in-plane and out-of-plane head angles from such fits. FitSevenPoints centres both
// sets on their means and takes the top eigenvectors of the 2 x 2 cross-covariance products to get
// a Q10 rotation. It then turns the rotation by half a turn if it points away from the expected
// one of twelve directions, and takes the scale from the singular values. WriteScaled turns a fit
// into a 2 x 3 Q10 matrix. The ERTDetectorFP entry points check for null pointers and clamp the
// direction before fitting. The tables hold cos and sin in Q6 for twelve directions 30 degrees
// apart, and the mirrored index (12 - k) % 12 of each direction.
const int32_t kFldCos[kFldDirections] = {64, 55, 32, 0, -32, -55, -64, -55, -32, 0, 32, 55};
const int32_t kFldSin[kFldDirections] = {0, -32, -55, -64, -55, -32, 0, 32, 55, 64, 55, 32};
const int32_t kFldFlipRip[kFldDirections] = {0, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};

int32_t FdLandmarkDirection(int32_t rip) {
  // Any direction outside 0..11 is logged and replaced by 0, so every table lookup stays in range.
  if (rip >= 0 && rip < kFldDirections) return rip;
  FD_LOGE("[%s] direction %d outside 0..11, taken as 0\n", __func__, rip);
  return 0;
}

uint64_t utilSqrt_64(uint64_t a, int32_t q) {
  // half is q / 2 clamped to 0..32, so the result is floor(sqrt(a * 4^half)). For example, a = 10
  // with q = 0 gives 3, and with q = 2 it gives floor(sqrt(40)) = 6.
  const int32_t half = q < 0 ? 0 : (q > 64 ? 32 : q / 2);
  const int32_t steps = 32 + half;
  // Uses 128-bit state because rem and root can pass 64 bits when half adds up to 32 extra steps.
  unsigned __int128 rem = 0;
  unsigned __int128 root = 0;
  for (int32_t i = 0; i < steps; ++i) {
    // Two bits of a at a time from the top, then the zeros of the 4^half factor.
    const uint64_t pair = i < 32 ? (a >> (62 - 2 * i)) & 3u : 0u;
    rem = (rem << 2) | pair;
    // This is the digit-by-digit method. Each step tries the next root bit by comparing the
    // remainder with 4 * root + 1, and keeps the bit when the subtraction fits.
    const unsigned __int128 trial = (root << 2) | 1u;
    root <<= 1;
    if (rem >= trial) {
      rem -= trial;
      root |= 1u;
    }
  }
  return static_cast<uint64_t>(root);
}

namespace {

// Reference face of the out-of-plane angle (integer units) and the aligned
// means of its points (Q10).
const int32_t kRopReference[kFldFitCoords] = {23, 34, 38, 34, 58, 34, 73, 34, 48, 54, 33, 69, 63, 69};
const int32_t kRopAlignedMean[kFldFitCoords] = {23077, 34337, 39193, 34867, 59111, 34867, 75227,
                                                34337, 49152, 55709, 33417, 70575, 64887, 70575};
// Regression weights on the residuals u and v of the seven points.
const int32_t kRopWeightU[kFldFitPoints] = {-45, 149, 149, -45, 998, -23, -23};
const int32_t kRopWeightV[kFldFitPoints] = {-34, -17, 17, 34, 0, 13, -13};

// A sum of seven values divided by 7 to the nearest integer
// (613566756 = (2^32 - 4) / 7).
int64_t DivideBy7(int64_t sum) {
  // Multiplying by 613566756 and adding 2^31 before the shift by 32 rounds to the nearest integer.
  // For example, 10 gives 1 and 14 gives 2. The arithmetic shift floors negative sums, so -14
  // gives -2.
  return SaturatingAdd<int64_t>(SaturatingMultiply<int64_t>(sum, 613566756), INT64_C(1) << 31) >> 32;
}

// Floor of the square root of a non-negative value (0 for a negative one).
int64_t Isqrt(int64_t v) { return v <= 0 ? 0 : static_cast<int64_t>(utilSqrt_64(static_cast<uint64_t>(v), 0)); }

int64_t Square(int64_t v) { return SaturatingMultiply<int64_t>(v, v); }
int64_t Dot2(int64_t a, int64_t b, int64_t c, int64_t d) {
  return SaturatingAdd<int64_t>(SaturatingMultiply<int64_t>(a, b), SaturatingMultiply<int64_t>(c, d));
}

// A rotation in Q10, the scale that goes with it, and the integer means of both point sets that
// the translation is built from.
struct Fit {
  int32_t r00, r01, r10, r11;  // rotation, Q10
  int64_t scale;               // Q10
  int32_t src_mean[2];
  int32_t dst_mean[2];
};

// Least-squares rotation and scale from src to dst (seven points each)
// with the expected direction k (0..11).
Fit FitSevenPoints(const int32_t* src, const int32_t* dst, int32_t k) {
  Fit f{};
  int32_t s[kFldFitCoords];
  int32_t d[kFldFitCoords];
  for (int c = 0; c < 2; ++c) {
    int64_t sum_s = 0;
    int64_t sum_d = 0;
    for (int i = 0; i < kFldFitPoints; ++i) {
      sum_s += src[2 * i + c];
      sum_d += dst[2 * i + c];
    }
    f.src_mean[c] = WrappingCast<int32_t>(DivideBy7(sum_s));
    f.dst_mean[c] = WrappingCast<int32_t>(DivideBy7(sum_d));
    for (int i = 0; i < kFldFitPoints; ++i) {
      s[2 * i + c] = WrappingCast<int32_t>(static_cast<int64_t>(src[2 * i + c]) - f.src_mean[c]);
      d[2 * i + c] = WrappingCast<int32_t>(static_cast<int64_t>(dst[2 * i + c]) - f.dst_mean[c]);
    }
  }

  // Sums the cross products of the centred target and source coordinates. spread is the total
  // squared distance of the source points from their mean.
  int64_t sxx = 0, sxy = 0, syx = 0, syy = 0, spread = 0;
  for (int i = 0; i < kFldFitPoints; ++i) {
    const int64_t sx = s[2 * i], sy = s[2 * i + 1], dx = d[2 * i], dy = d[2 * i + 1];
    sxx = SaturatingAdd<int64_t>(sxx, dx * sx);
    sxy = SaturatingAdd<int64_t>(sxy, dx * sy);
    syx = SaturatingAdd<int64_t>(syx, dy * sx);
    syy = SaturatingAdd<int64_t>(syy, dy * sy);
    spread = SaturatingAdd<int64_t>(spread, SaturatingAdd<int64_t>(sx * sx, sy * sy));
  }
  // Divides the sums by 7 so that the c values are the mean cross-covariance entries.
  const int64_t cxx = WrappingCast<int32_t>(DivideBy7(sxx));
  const int64_t cxy = WrappingCast<int32_t>(DivideBy7(sxy));
  const int64_t cyx = WrappingCast<int32_t>(DivideBy7(syx));
  const int64_t cyy = WrappingCast<int32_t>(DivideBy7(syy));
  // A spread of 0 means every source point is the same. Replacing it with 1 keeps the scale
  // division defined.
  if (spread == 0) spread = 1;

  // Eigen-decomposition of the 2 x 2 source- and target-side products.
  const int64_t a1 = SaturatingAdd<int64_t>(Square(cxx), Square(cyx));
  // The first set of entries forms C^T C and the second forms C C^T. Both share the same
  // eigenvalues.
  const int64_t b1 = Dot2(cxx, cxy, cyx, cyy);
  const int64_t d1 = SaturatingAdd<int64_t>(Square(cxy), Square(cyy));
  const int64_t a2 = SaturatingAdd<int64_t>(Square(cxx), Square(cxy));
  const int64_t b2 = Dot2(cxx, cyx, cxy, cyy);
  const int64_t trace = SaturatingAdd<int64_t>(a1, d1);
  const int64_t det = SaturatingAdd<int64_t>(SaturatingMultiply<int64_t>(a1, d1), -Square(b1));
  const int64_t root = Isqrt(SaturatingAdd<int64_t>(Square(trace), SaturatingMultiply<int64_t>(-4, det)));
  // largest is the larger eigenvalue, (trace + sqrt(trace^2 - 4 det)) / 2. It is forced to at
  // least 1 because it is used as a divisor later.
  int64_t largest = SaturatingAdd<int64_t>(trace, root) >> 1;
  if (largest == 0) largest = 1;

  // The eigenvectors are (b1, largest - a1) for C^T C and (largest - a2, b2) for C C^T. Their
  // lengths are floored at 1 so that the Q10 normalisation below never divides by zero.
  int64_t n1 = Isqrt(SaturatingAdd<int64_t>(Square(b1), Square(SaturatingAdd<int64_t>(largest, -a1))));
  int64_t n2 = Isqrt(SaturatingAdd<int64_t>(Square(SaturatingAdd<int64_t>(largest, -a2)), Square(b2)));
  if (n1 == 0) n1 = 1;
  if (n2 == 0) n2 = 1;
  const int64_t v0 = WrappingCast<int32_t>(SaturatingMultiply<int64_t>(b1, 1024) / n1);
  const int64_t v1 =
      WrappingCast<int32_t>(SaturatingMultiply<int64_t>(SaturatingAdd<int64_t>(largest, -a1), 1024) / n1);
  const int64_t u0 =
      WrappingCast<int32_t>(SaturatingMultiply<int64_t>(SaturatingAdd<int64_t>(largest, -a2), 1024) / n2);
  const int64_t u1 = WrappingCast<int32_t>(SaturatingMultiply<int64_t>(b2, 1024) / n2);

  // Combines the two unit vectors into the rotation's entries. The shift by 10 brings the product
  // of two Q10 values back to Q10. r11 always equals r00.
  f.r00 = WrappingCast<int32_t>(SaturatingAdd<int64_t>(u0 * v1, u1 * v0) >> 10);
  f.r01 = WrappingCast<int32_t>(SaturatingAdd<int64_t>(u1 * v1, -(u0 * v0)) >> 10);
  f.r10 = WrappingCast<int32_t>(SaturatingAdd<int64_t>(u0 * v0, -(u1 * v1)) >> 10);
  f.r11 = f.r00;
  if (f.r00 == 0 && f.r01 == 0 && f.r10 == 0) {
    // Both unit vectors degenerate: the identity, whatever the direction.
    f.r00 = f.r11 = 1024;
  } else if (static_cast<int64_t>(f.r00) * kFldCos[k] + static_cast<int64_t>(f.r01) * kFldSin[k] < 0) {
    // More than 90 degrees away from the expected direction: a half turn.
    f.r00 = WrappingCast<int32_t>(-static_cast<int64_t>(f.r00));
    f.r01 = WrappingCast<int32_t>(-static_cast<int64_t>(f.r01));
    f.r10 = WrappingCast<int32_t>(-static_cast<int64_t>(f.r10));
    f.r11 = WrappingCast<int32_t>(-static_cast<int64_t>(f.r11));
  }

  // sigma1 and sigma2 are the singular values of C, the roots of the two eigenvalues, where det /
  // largest is the smaller eigenvalue. A negative quotient gives a root of 0.
  const uint64_t sigma1 = static_cast<uint64_t>(Isqrt(largest));
  const uint64_t sigma2 = static_cast<uint64_t>(Isqrt(det / largest));
  // 7168 is 7 * 1024. It undoes the division by 7 in C against the undivided spread and yields the
  // scale in Q10.
  f.scale = static_cast<int64_t>(7168u * (sigma1 + sigma2) / static_cast<uint64_t>(spread));
  return f;
}

int32_t ScaleEntry(int32_t r, int64_t scale) {
  // Multiplies a Q10 rotation entry by the Q10 scale and shifts back to Q10.
  return WrappingCast<int32_t>(SaturatingMultiply<int64_t>(r, scale) >> 10);
}

// Matrix entries (Q10) and translation of a fit with scale.
void WriteScaled(const Fit& f, int32_t* out, bool translate) {
  // Writes the output row-major as [a b tx; c d ty]. The translation slots stay 0 when translate
  // is false.
  out[0] = ScaleEntry(f.r00, f.scale);
  out[1] = ScaleEntry(f.r01, f.scale);
  out[3] = ScaleEntry(f.r10, f.scale);
  out[4] = ScaleEntry(f.r11, f.scale);
  out[2] = 0;
  out[5] = 0;
  if (!translate) return;
  // The translation is dst_mean * 1024 minus scale * R * src_mean, all in Q10, so the source mean
  // lands on the target mean.
  const int64_t rx = Dot2(f.r00, f.src_mean[0], f.r01, f.src_mean[1]);
  const int64_t ry = Dot2(f.r10, f.src_mean[0], f.r11, f.src_mean[1]);
  out[2] = WrappingCast<int32_t>(SaturatingAdd<int64_t>(static_cast<int64_t>(f.dst_mean[0]) * 1024,
                                                        -(SaturatingMultiply<int64_t>(rx, f.scale) >> 10)));
  out[5] = WrappingCast<int32_t>(SaturatingAdd<int64_t>(static_cast<int64_t>(f.dst_mean[1]) * 1024,
                                                        -(SaturatingMultiply<int64_t>(ry, f.scale) >> 10)));
}

// atan in degrees of t / 128 for 0 <= t <= 128 (cubic).
int64_t AtanDegrees(int64_t t) { return (59 * t - ((10 * t * t) >> 7) - ((4 * t * t * t) >> 14)) >> 7; }

}  // namespace

// In-plane angle of a rotation whose first row is (a, b), with `one` the
// fixed-point 1.0 (128 or 1024).
int32_t FdLandmarkRotationAngle(int32_t a, int32_t b, int32_t one) {
  // The exact half and zero turns are answered directly, without going through the slope.
  if (a == -one) return 180;
  if (a == one) return 0;
  const int64_t abs_a = a < 0 ? -static_cast<int64_t>(a) : a;
  const int64_t abs_b = b < 0 ? -static_cast<int64_t>(b) : b;
  // t is |b| / |a| in Q7. Slopes above 1 use atan(x) = 90 - atan(1 / x), so the cubic only sees
  // 0..128. For example, a = 0 and b = one gives 90, which is then negated to -90.
  const int64_t t = abs_b * 128 / (abs_a != 0 ? abs_a : 1);
  int64_t g;
  if (t <= 128) {
    g = AtanDegrees(t);
  } else {
    g = 90 - AtanDegrees(abs_a * 128 / abs_b);
  }
  // The angle is mirrored into the left half-plane for negative a. Its sign is then flipped when b
  // is positive.
  if (a < 0) g = 180 - g;
  if (b > 0) g = -g;
  return static_cast<int32_t>(g);
}

void ERTDetectorFP::ComputeSR_fixedPVer(const int32_t* src, const int32_t* dst, int32_t* out, int32_t k) {
  if (src == nullptr || dst == nullptr || out == nullptr) {
    FD_LOGE("[%s] null point set or output\n", __func__);
    return;
  }
  // Writes only the scaled rotation. Slots 2 and 5 of out are set to 0.
  WriteScaled(FitSevenPoints(src, dst, FdLandmarkDirection(k)), out, false);
}

void ERTDetectorFP::ComputeSRT_fixedPVer(const int32_t* src, const int32_t* dst, int32_t* out, int32_t k) {
  if (src == nullptr || dst == nullptr || out == nullptr) {
    FD_LOGE("[%s] null point set or output\n", __func__);
    return;
  }
  WriteScaled(FitSevenPoints(src, dst, FdLandmarkDirection(k)), out, true);
}

void ERTDetectorFP::ComputeR_fixedPVer(const int32_t* src, const int32_t* dst, int32_t* out, int32_t k) {
  if (src == nullptr || dst == nullptr || out == nullptr) {
    FD_LOGE("[%s] null point set or output\n", __func__);
    return;
  }
  const Fit f = FitSevenPoints(src, dst, FdLandmarkDirection(k));
  // Lays the unscaled Q10 rotation out as a 3 x 3 row-major matrix.
  const int32_t r[9] = {f.r00, f.r01, 0, f.r10, f.r11, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) out[i] = r[i];
}

int32_t ERTDetectorFP::ComputeRIPAngle(const int32_t* r) {
  if (r == nullptr) {
    FD_LOGE("[%s] null rotation\n", __func__);
    return 0;
  }
  // Reads r as a rotation whose fixed-point 1.0 is 128.
  return FdLandmarkRotationAngle(r[0], r[1], 128);
}

int32_t ERTDetectorFP::ComputeROPAngle(const int32_t* points, int32_t rip) {
  if (points == nullptr) {
    FD_LOGE("[%s] null point set\n", __func__);
    return 0;
  }
  int32_t m[6];
  // Fits the points onto the reference face, using the mirrored direction of rip as the expected
  // one.
  const Fit f = FitSevenPoints(points, kRopReference, kFldFlipRip[FdLandmarkDirection(rip)]);
  WriteScaled(f, m, true);
  int64_t z = 0;
  for (int i = 0; i < kFldFitPoints; ++i) {
    const int64_t x = points[2 * i], y = points[2 * i + 1];
    // u and v are the Q10 differences between each mapped point and the aligned mean of its point.
    // They are weighted into a single sum z.
    const int32_t u = WrappingCast<int32_t>(SaturatingAdd<int64_t>(
        SaturatingAdd<int64_t>(m[0] * x, m[1] * y), static_cast<int64_t>(m[2]) - kRopAlignedMean[2 * i]));
    const int32_t v = WrappingCast<int32_t>(SaturatingAdd<int64_t>(
        SaturatingAdd<int64_t>(m[3] * x, m[4] * y), static_cast<int64_t>(m[5]) - kRopAlignedMean[2 * i + 1]));
    z += static_cast<int64_t>(kRopWeightU[i]) * u + static_cast<int64_t>(kRopWeightV[i]) * v;
  }
  const int64_t z32 = WrappingCast<int32_t>(z);
  // Scales z down by 2^14 and then applies a linear map. For example, zq = 0 gives -59428 >> 17 =
  // -1.
  const int64_t zq = (z32 + (z32 < 0 ? 15 : 0)) >> 14;
  return WrappingCast<int32_t>((zq * 8580 - 59428) >> 17);
}

int32_t ERTDetectorFP::ComputeAngleFromDLFLD(const int32_t* points, int32_t rip, int32_t count, int32_t* out) {
  if (out == nullptr || points == nullptr) {
    FD_LOGE("[%s] null point set or output\n", __func__);
    // Returns -1 for a null input or for any count other than seven points. Returns -2 if all x
    // coordinates match and -3 if all y coordinates match, since such sets have no fit. Otherwise
    // it returns 0, with out[0] holding the out-of-plane angle and out[1] left at 0.
    if (out != nullptr) out[0] = out[1] = 0;
    return -1;
  }
  out[0] = out[1] = 0;
  if (count != kFldFitPoints) return -1;
  bool same_x = true, same_y = true;
  for (int i = 1; i < kFldFitPoints; ++i) {
    same_x = same_x && points[2 * i] == points[0];
    same_y = same_y && points[2 * i + 1] == points[1];
  }
  if (same_x) return -2;
  if (same_y) return -3;
  out[0] = ComputeROPAngle(points, rip);
  return 0;
}
