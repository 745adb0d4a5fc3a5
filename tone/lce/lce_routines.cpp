// Shared routines: gamma and its inverse, normal quantiles, interpolation,
// LV lookup and percentile searches.
#include <algorithm>
#include <cmath>

#include "lce_core.h"
#include "lce_tables.h"
#include "lce_util.h"

using lce_util::Interp64;
using lce_util::SaturatingCast;

namespace {

// `out` of the first knot of `in` above L, linearly between knots (truncated).
int MapThroughKnots(const int32_t* in, const int32_t* out, int L) {
  // Negative inputs are clamped to 0 first. An input at or beyond the last knot returns the last
  // output, so the result never leaves the range of `out`.
  if (L < 0) L = 0;
  const int32_t* end = in + lce_tbl::kGmaKnots;
  // upper_bound finds the first knot strictly above L. An L equal to a knot therefore interpolates
  // from that knot with a zero fraction and gets exactly its output.
  const int32_t* it = std::upper_bound(in, end, L);
  if (it == end) return out[lce_tbl::kGmaKnots - 1];
  const long i = it - in;  // at least 1: in[0] is 0
  // Integer division truncates. For example, knots 0→0 and 100→50 with L = 3 give 50·3/100 = 1.
  return out[i - 1] + (out[i] - out[i - 1]) * (L - in[i - 1]) / (in[i] - in[i - 1]);
}

}  // namespace

// applygamma and inversegamma share one knot-walk with the two tables swapped. Each maps through
// the other's knots, truncating at every step.
int LceCore::applygamma(int L) { return MapThroughKnots(lce_tbl::gmaIN, lce_tbl::gmaOUT, L); }

int LceCore::inversegamma(int L) { return MapThroughKnots(lce_tbl::gmaOUT, lce_tbl::gmaIN, L); }

int LceCore::applyNormalDistri(int prob, int sigmaDark, int mean100, int sigmaBright) {
  // prob is per mille and the table is scaled by 10,000, so multiplying by 10 puts both on one
  // scale. For example, prob 500 gives key 5000.
  const uint32_t key = static_cast<uint32_t>(prob) * 10u;
  int64_t z = 0;
  for (int i = 0; i < 128; ++i) {
    const uint32_t e = static_cast<uint32_t>(lce_tbl::normal_distri[i]);
    if (e == key) {
      // Entry i sits at z = −3.15 + 0.05·i, so z is kept in hundredths as 5i − 315. An exact hit
      // needs no interpolation.
      z = 5 * i - 315;
      break;
    }
    if (e > key) {
      if (i == 0) {
        // A key below the first entry pins z at −3.15. A key above every entry never breaks out of
        // the loop, and z stays 0.
        z = -315;
      } else {
        const uint32_t lo = static_cast<uint32_t>(lce_tbl::normal_distri[i - 1]);
        const uint32_t d = e - lo;
        // Interpolates within the 5-hundredth step, rounded by adding d/2. For example, lo 4900, e
        // 5100 and key 5000 give (500 + 100)/200 = 3.
        z = 5 * (i - 1) - 315 + static_cast<int64_t>(((key - lo) * 5 + d / 2) / d);
      }
      break;
    }
  }
  // z ≤ 0 takes the dark spread and z > 0 the bright one, giving a split normal. mean100 and
  // sigma·z are both in hundredths of a level, so dividing by 100 gives the level.
  const int64_t sigma = z <= 0 ? sigmaDark : sigmaBright;
  int64_t v = (sigma * z + mean100) / 100;
  if (v < 2) v = 1;
  if (v > 4094) v = 4095;
  // The level is returned on the 1024-per-decade log scale. For example, v = 100 gives 2048.
  return lce_util::SaturatingTruncate<int32_t>(1024.0 * std::log10(static_cast<double>(v)));
}

int LceCore::LCE_Interp(int x, int x0, int x1, int y0, int y1) {
  return SaturatingCast<int32_t>(Interp64(x, x0, x1, y0, y1));
}

int LceCore::LCE_InterpArray4(const int (*tbl)[2], int x0, int x1, int x, int y0, int y1, int y) {
  // The corner values are scaled by 1024 so that the fraction survives two interpolation steps. u
  // runs along x in column 0, and v in column 1.
  int64_t u = Interp64(x, x0, x1, static_cast<int64_t>(tbl[0][0]) * 1024, static_cast<int64_t>(tbl[1][0]) * 1024);
  const int64_t v =
      Interp64(x, x0, x1, static_cast<int64_t>(tbl[0][1]) * 1024, static_cast<int64_t>(tbl[1][1]) * 1024);
  // With equal y bounds there is no y range, so the column-0 result is used as it stands.
  if (y1 != y0) u = Interp64(y, y0, y1, u, v);
  // Half away from zero on both sides.
  return SaturatingCast<int32_t>(u >= 0 ? (u + 512) >> 10 : -((-u + 512) >> 10));
}

// Scans accu for the first entry reaching level and returns that position times step, with a
// 1024-scaled fraction between entries; reverse mirrors the index. For example, accu[2] = 400,
// accu[3] = 600, level 500, step 32 give f = 512 and (2560·32 + 512) >> 10 = 80.
int LceCore::LCE_FindPosition(const unsigned int* accu, int n, int level, int step, int reverse, int& idx) {
  const int64_t lvl = level;
  for (int i = 0; i < n; ++i) {
    const int64_t a = accu[i];
    if (a == lvl) {
      idx = reverse ? n - 1 - i : i;
      return SaturatingCast<int32_t>(static_cast<int64_t>(idx) * step);
    }
    if (a > lvl) {
      if (i == 0) {
        idx = reverse ? n - 1 : 0;
        return reverse ? SaturatingCast<int32_t>(static_cast<int64_t>(n - 1) * step) : 0;
      }
      const int64_t d = a - accu[i - 1];
      const int64_t f = ((lvl - accu[i - 1]) * 1024 + d / 2) / d;
      if (reverse) {
        idx = n - i;
        return SaturatingCast<int32_t>(((1024 * static_cast<int64_t>(n - i) - f) * step + 512) >> 10);
      }
      idx = i - 1;
      return SaturatingCast<int32_t>(((1024 * static_cast<int64_t>(i - 1) + f) * step + 512) >> 10);
    }
  }
  // When no entry reaches level, the result is 0 and idx is left untouched.
  return 0;
}

// lower_bound requires accu to be non-decreasing. It finds the first level whose accumulated share
// reaches q.
int LceCore::PercentileSearch(const uint32_t* accu, uint32_t q) {
  const uint32_t* end = accu + LCE_LUMA_LEVELS;
  const uint32_t* it = std::lower_bound(accu, end, q);
  // A q above every entry returns 0, the same as a q met at level 0.
  if (it == end) return 0;
  const int j = static_cast<int>(it - accu);
  if (*it == q) return j;
  if (j == 0) return 0;
  const uint64_t d = static_cast<uint64_t>(accu[j]) - accu[j - 1];
  const uint64_t f = ((static_cast<uint64_t>(q) - accu[j - 1]) * 1024 + d / 2) / d;
  // Returns level j−1 plus the fraction, rounded by +512. For example, accu[9] = 400, accu[10] =
  // 600, q = 500 give f = 512 and (9216 + 1024) >> 10 = 10.
  return static_cast<int>((1024 * static_cast<uint64_t>(j - 1) + 512 + f) >> 10);
}

uint32_t LceCore::PercentileSearch128(const uint32_t* accu, uint32_t t) {
  for (uint32_t k = 0; k < 128; ++k) {
    if (accu[k] < t) continue;
    if (accu[k] == t) return 32 * k;
    if (k == 0) return 0;
    const uint64_t d = static_cast<uint64_t>(accu[k]) - accu[k - 1];
    const uint64_t frac = ((static_cast<uint64_t>(t) - accu[k - 1]) * 1024 + d / 2) / d;
    // Subtracting 32256 (that is, 32·1024 − 512) gives 32·(k−1) plus 32·frac/1024, rounded. For
    // example, k = 5 and frac = 512 give 147968 >> 10 = 144.
    return static_cast<uint32_t>(((frac + 1024 * static_cast<uint64_t>(k)) * 32 - 32256) >> 10);
  }
  return 0;
}

// Positions are 10·index on the m_i4LV scale, using the index pair getHistInfo set. When both
// indexes are equal (clamped at the top), the entry is returned directly.
int LceCore::LVLookup(const int32_t* tbl) const {
  const int32_t l = m_i4LVIdx_L;
  const int32_t h = m_i4LVIdx_H;
  if (10 * h == 10 * l) return tbl[l];
  return SaturatingCast<int32_t>(Interp64(m_i4LV, 10 * l, 10 * h, tbl[l], tbl[h]));
}
