// Helpers shared by the local-contrast sources: rounding, saturation, logs.
#pragma once

#include <stdint.h>

#include <cmath>

#include "checked_math.h"
#include "qvn_platform_log.h"

namespace lce_util {

constexpr char kTag[] = "lce_core";
constexpr int32_t kPatchLevel = 20191204;
constexpr int32_t kMaxLuma = 3699;
// Identity curve (inputs and outputs alike) and its slopes.
constexpr int32_t kIdentityCurve[8] = {0, 800, 1600, 1850, 2100, 2450, 2800, 3450};
constexpr int32_t kIdentitySlope = 64;

inline int64_t Clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Saturation, truncation of a floating value (NaN gives 0) and a 128-bit
// v * m / d of the shared header.
using camera_math::MulDivSaturating;
using camera_math::SaturatingCast;
using camera_math::SaturatingTruncate;

// Rounded division: (n + d/2) / d when the quotient is at least 1, else
// (n - d/2) / d, divisions truncating.  A negative d divides -n by -d.
template <class T>
inline T RoundDivOf(T n, T d) {
  if (d < 0) {
    n = -n;
    d = -d;
  }
  const T h = d >> 1;
  return n / d >= 1 ? (n + h) / d : (n - h) / d;
}
inline int64_t RoundDiv(int64_t n, int64_t d) { return RoundDivOf<int64_t>(n, d); }

// Rounded linear interpolation with x clamped between x0 and x1.  The
// products are formed in 128 bits (tuned ends far apart on both axes pass 64
// bits); the division stays in 64 bits whenever the values fit.
inline int64_t Interp64(int64_t x, int64_t x0, int64_t x1, int64_t y0, int64_t y1) {
  if (x1 == x0) return y0;
  const int64_t lo = x0 < x1 ? x0 : x1;
  const int64_t hi = x0 < x1 ? x1 : x0;
  const __int128 dx = static_cast<__int128>(x1) - x0;
  const __int128 n = (static_cast<__int128>(Clamp64(x, lo, hi)) - x0) * (static_cast<__int128>(y1) - y0);
  if (n == 0) return y0;
  const __int128 num = dx * y0 + n;
  if (num > INT64_MIN && num <= INT64_MAX && dx > INT64_MIN && dx <= INT64_MAX) {
    return RoundDiv(static_cast<int64_t>(num), static_cast<int64_t>(dx));
  }
  return SaturatingCast<int64_t>(RoundDivOf<__int128>(num, dx));
}

// Per-mille share, rounded; 0 when the total is 0.
inline uint32_t PerMille(uint64_t v, uint64_t total) {
  return total == 0 ? 0 : static_cast<uint32_t>((v * 1000 + total / 2) / total);
}

// Running sum of a[0..n-1], then per mille of its last entry.  Returns the
// total (1 when 0).
inline uint64_t AccumulatePerMille(uint32_t* a, int n) {
  uint64_t sum = 0;
  for (int i = 0; i < n; ++i) {
    sum += a[i];
    a[i] = SaturatingCast<uint32_t>(sum);
  }
  const uint64_t total = sum == 0 ? 1 : sum;
  for (int i = 0; i < n; ++i) a[i] = PerMille(a[i], total);
  return total;
}

// Makes x[0..n-1] strictly increasing in one pass: a point not above its
// predecessor goes one above it while the predecessor lies below top - n + 1 + k;
// otherwise the predecessor goes one below it.  Returns a bit per moved point.
inline uint32_t RepairIncreasing(int32_t* x, int n, int32_t top) {
  uint32_t moved = 0;
  for (int k = 1; k < n; ++k) {
    if (x[k] > x[k - 1]) continue;
    if (x[k - 1] < top - n + 1 + k) {
      x[k] = x[k - 1] + 1;
    } else {
      x[k - 1] = x[k] - 1;
    }
    moved |= 1u << k;
  }
  return moved;
}

// One convergence step of `cur` toward `tgt` at `speed` percent.
inline int32_t StepToward(int32_t cur, int32_t tgt, int32_t speed) {
  const int64_t d = static_cast<int64_t>(tgt) - cur;
  if (d * speed == 0) return cur;
  const int64_t x = static_cast<int64_t>(cur) * 100 + d * speed;
  return SaturatingCast<int32_t>(x < 100 ? (x - 50) / 100 : (x + 50) / 100);
}

// Linear level of a log position: trunc(scale * 10^(L/1024)).
inline int64_t LinearOf(int32_t L, double scale) {
  const double v = scale * std::pow(10.0, static_cast<double>(L) / 1024.0);
  if (!(v == v) || v >= 9.0e18) return INT64_MAX;
  return static_cast<int64_t>(v);
}

// Log position 1024 * log10(v) + bias, truncated; a level of 0 or below
// (outside the scale) gives 0.
inline int32_t LogPosOf(double v, double bias) {
  if (!(v > 0.0)) return 0;
  return SaturatingTruncate<int32_t>(1024.0 * std::log10(v) + bias);
}

}  // namespace lce_util

// Debug line, written when the object's debug switch is on.
#define LCE_DBG(...)                                                        \
  do {                                                                      \
    if (m_i4DebugEnable) platform_log_print('D', lce_util::kTag, __VA_ARGS__); \
  } while (0)
// Line written always.
#define LCE_LOG(...) platform_log_print('D', lce_util::kTag, __VA_ARGS__)
