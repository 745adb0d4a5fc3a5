// Foreground and background segmentation of a flash scene and the
// luminance prediction of every estimation step.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "flash_alg_m.h"
#include "flash_log.h"

namespace NS3A {

namespace {

// Curves indexed by a preference level -10..10 at -10, -5, 0, 5, 10.
const float kMaxSizeRatio[5] = {6, 5, 4, 3, 2};
// Each array holds the curve values at those five levels; LevelCurve interpolates between
// neighbours.
const float kMaxRefRatio[5] = {4, 3.5f, 3, 2.5f, 2};
const float kGainCurve[5] = {1.0f, 1.2f, 1.5f, 1.9f, 2.3f};

int ClampLevel(int v) { return v < -10 ? -10 : (v > 10 ? 10 : v); }

// Linear interpolation of a level curve at level l (-10..10).
double LevelCurve(const float* curve, int l) {
  const int pos = l + 10;  // 0..20
  // Level 10 (pos 20) stays in the last segment with f = 1; example l = 3 gives pos 13, seg 2, f
  // 0.6, so the gain curve yields 1.5 + 0.4*0.6 = 1.74.
  const int seg = pos / 5 < 4 ? pos / 5 : 3;
  const double f = (pos - seg * 5) / 5.0;
  return curve[seg] + (curve[seg + 1] - curve[seg]) * f;
}

// Mean of sorted[first..last] limited to the array; 0 for an empty window.
double WindowMean(const double* sorted, int n, int64_t first, int64_t last) {
  if (first < 0) first = 0;
  if (last > n - 1) last = n - 1;
  if (last < first) return 0;
  double sum = 0;
  for (int64_t i = first; i <= last; ++i) sum += sorted[i];
  return sum / static_cast<double>(last - first + 1);
}

double Limit(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

int FlashAlgM::GridBlocks() const {
  return m_aeFrame[0].sta.blkRows * m_aeFrame[0].sta.blkCols;
}

// A missing table, or an index past its count, weighs 1.
double FlashAlgM::TableWeight(int i) const {
  return (m_wTab != nullptr && i < m_wTabCount) ? m_wTab[i] : 1.0;
}

// Linear model per block: exp*iso times the ambient coefficient plus level times exp*iso times the
// flash coefficient. For ei 1000, coefficients 0.1 and 0.001 and level 500 that is 100 + 500 =
// 600. The 2047 cap applies before the EV-compensation gain, so gained values can exceed it.
int FlashAlgM::SimulateImage(double exp, double iso, double level, double* out, int n, double /*unused*/) {
  FLASH_LOGD("SimulateImage()");
  if (level < 0) {
    platform_log_print('E', FLASH_TAG, "FlashAlgM::CalCost--strob level<0\n");
    level = 0;
  } else if (level > 1000) {
    platform_log_print('E', FLASH_TAG, "FlashAlgM::CalCost--strob level>1000\n");
    level = 1000;
  }
  const double ei = exp * iso;
  for (int i = 0; i < n; ++i) {
    const double v = ei * aeCoef[i] + level * ei * pureCoef[i];
    out[i] = v < 2047 ? v : 2047;
  }
  if (m_evComp != 0) {
    for (int i = 0; i < n; ++i) out[i] *= m_evCompGain;
  }
  return 0;
}

// Per-block flash-to-ambient ratio, reduced for blocks whose flash response is below the
// strongest: weight 0.5 and half the maximum response give a factor 0.75. Results go both to out
// and to m_FB_Coef.
void FlashAlgM::CalFbCoef(double* out, int n) {
  const double ts = static_cast<double>(m_aeFrame[0].exp.exp) * m_aeFrame[0].exp.iso;
  double maxP = 0;
  for (int i = 0; i < n; ++i) maxP = std::max(maxP, pureCoef[i]);
  // Avoids dividing by zero when no block responds to the flash.
  if (maxP == 0) maxP = 1;
  const double w = preferences[kPrefFlashReflectanceWeight] / 256.0;
  for (int i = 0; i < n; ++i) {
    const double a = aeCoef[i];
    const double p = pureCoef[i];
    // The ambient part counts as at least 20.
    const double ratio = ts * a > 20 ? p / a : ts * p / 20;
    const double coef = ratio * (1 - w * (1 - p / maxP));
    out[i] = coef;
    m_FB_Coef[i] = coef;
  }
}

// Zeroes the 3x3 neighbourhood of every block with a zero coefficient, sorts, and scales the mean
// of the largest values by the maximum capture energy and 256; returns 1 when that falls below the
// low-reflectance threshold. coef is left sorted.
int FlashAlgM::LowRefCheck(double* coef, int n) {
  const int rows = m_aeFrame[0].sta.blkRows;
  const int cols = m_aeFrame[0].sta.blkCols;
  for (int i = 0; i < n; ++i) {
    // A grid with no columns skips the neighbourhood step, which would divide by zero.
    if (m_FB_Coef[i] != 0 || cols <= 0) continue;
    const int r = i / cols, c = i % cols;
    for (int dr = -1; dr <= 1; ++dr) {
      for (int dc = -1; dc <= 1; ++dc) {
        const int rr = r + dr, cc = c + dc;
        if (rr >= 0 && rr < rows && cc >= 0 && cc < cols) coef[rr * cols + cc] = 0;
      }
    }
  }
  std::sort(coef, coef + n);
  const int e = SaturatingTruncate<int32_t>(strobeProfile.EstimateFlashEng(m_capMaxDuty, m_capMaxStep));
  // Mean of the 8 largest values (of all of them on a smaller grid).
  const int top = n < 8 ? n : 8;
  double sum = 0;
  for (int i = n - top; i < n; ++i) sum += coef[i];
  const double value = top > 0 ? sum / top * e * 256 : 0;
  m_lowRefValue = SaturatingTruncate<int32_t>(value);
  return value < preferences[kPrefLowReflectanceThreshold] ? 1 : 0;
}

void FlashAlgM::ForegroundSegment(double* coef, int n, double* high, double* threshold, double* low) {
  memcpy(coef, m_FB_Coef, sizeof(double) * static_cast<size_t>(n));
  std::sort(coef, coef + n);
  // Windows are limited to the array, so small grids and scenes with many
  // saturated blocks average what the array holds.
  const int64_t off = SaturatingTruncate<int32_t>((n - static_cast<double>(m_minOverBlkNum)) * 0.95);
  // High is the mean of ten sorted values around 95% of the non-saturated count; n 100 with none
  // saturated gives the window 91..100, limited to 91..99.
  const double h = WindowMean(coef, n, off - 4, off + 5);
  const int i0 = static_cast<int>(n * 0.09);
  double l = WindowMean(coef, n, i0, i0 + 9);
  if (l == 0) {
    for (int64_t pos = i0 + 1; pos <= off / 2 && pos < n; ++pos) {
      l = coef[pos];
      if (l != 0) break;
    }
    // A zero low end takes the first nonzero value above it, up to half the high offset, else half
    // of high.
    if (l == 0) l = h / 2;
  }
  *high = h;
  *low = l;
  *threshold = (h + l) / 2;
}

// Walks split points down from the last value at or below the first threshold. Each split's cost
// is the total absolute deviation of the two parts from their means, computed from prefix sums.
// The walk stops at the first rise in cost, and only costs below the starting bound count.
void FlashAlgM::ForegroundSegmentByKmean(double* sorted, int n, double* high, double* threshold, double* low) {
  const double start = *threshold;
  double* acc = nwDouble(n, "fbCoefAcc");
  double run = 0;
  for (int i = 0; i < n; ++i) {
    run += sorted[i];
    acc[i] = run;
  }
  auto S = [&](int k) { return k >= 0 ? acc[k] : 0.0; };
  int c0 = 0;
  for (int i = 0; i < n; ++i) {
    if (sorted[i] <= start) c0 = i;
  }
  double bestCost = 110160, prevCost = 1000, prevVal = 0;
  bool found = false;
  double bestT = 0, bestU = 0, bestVal = start;
  int bestC = c0;
  for (int c = c0; c >= 0 && n > 0; --c) {
    const double val = sorted[c];
    if (val == prevVal) continue;
    const double t = c > 0 ? S(c - 1) / c : 0;
    const double u = c < n ? (S(n - 1) - S(c - 1)) / (n - c) : 0;
    int v = -1;
    for (int k = 0; k < c; ++k) {
      if (sorted[k] <= t) v = k;
    }
    int w = c - 1;
    for (int k = c; k < n; ++k) {
      if (sorted[k] <= u) w = k;
    }
    const double cost = S(n - 1) + u * (2.0 * w - n - c + 2) + t * (2.0 * v - c + 2) + 2 * (S(c - 1) - S(v)) -
                        2 * S(w);
    if (cost < bestCost) {
      bestCost = cost;
      bestT = t;
      bestU = u;
      bestVal = val;
      bestC = c;
      found = true;
    }
    if (cost > prevCost) break;
    prevCost = cost;
    prevVal = val;
  }
  dlt(acc);

  double m = std::min(start, bestVal);
  for (int pos = bestC; m == 0 && pos < n; ++pos) m = sorted[pos];
  const int i95 = static_cast<int>(n * 0.95);
  const int i09 = static_cast<int>(n * 0.09);
  // Without an evaluated split only the percentile means and m count.
  double h = std::max(WindowMean(sorted, n, i95 - 4, i95 + 5), m);
  double l = std::min(WindowMean(sorted, n, i09, i09 + 9), m);
  if (found) {
    h = std::max(h, bestU);
    l = std::min(l, bestT);
  }
  const double r = preferences[kPrefFgSizeShiftRatio] / 256.0;
  // A positive ratio moves the threshold toward high by half the ratio times the gap: ratio 0.5, m
  // 2, high 6 give 3.
  m = r >= 0 ? m + r * (h - m) / 2 : m + r * (m - l) / 2;
  for (int i = 0; i < n; ++i) m_foregroundFlag[i] = m_FB_Coef[i] >= m ? 1 : 0;
  *high = h;
  *threshold = m;
  *low = l;
}

void FlashAlgM::CalFbWeightTable(double* sorted, int n, double high, double threshold, double low) {
  const int ls = ClampLevel(preferences[kPrefFgWIncreaseLevelbySize]);
  const int lr = ClampLevel(preferences[kPrefFgWIncreaseLevelbyRef]);
  const double rs = LevelCurve(kMaxSizeRatio, ls);
  const double rr = LevelCurve(kMaxRefRatio, lr);
  const double gs = LevelCurve(kGainCurve, ls) - 1;
  const double gr = LevelCurve(kGainCurve, lr) - 1;

  int b = n - 1;
  for (int i = 0; i < n; ++i) {
    if (sorted[i] >= threshold) {
      b = i;
      break;
    }
  }
  // Sorted blocks below the threshold beyond the saturated count; a smaller foreground raises
  // sizeRatio: n 100 and excess 50 give 2, and at level 0 (rs 4, gs 0.5) sizeFactor 1.1667.
  const int excess = b - m_minOverBlkNum > 0 ? b - m_minOverBlkNum : 0;
  const double sizeRatio = Limit(n - excess != 0 ? static_cast<double>(n) / (n - excess) : rs, 1, rs);
  const double sizeFactor = gs * (sizeRatio - 1) / (rs - 1) + 1;
  const double refRatio = Limit(low != 0 ? high / low : rr, 1.5, rr);
  const double refFactor = gr * (refRatio - 1.5) / (rr - 1.5) + 1;
  const double gain = sizeFactor * refFactor;
  m_fbSizeFactor = static_cast<float>(sizeFactor);
  m_fbRefFactor = static_cast<float>(refFactor);
  m_fbWeightGain = static_cast<float>(gain);

  // Five knots from low to high map coefficients to weights: the threshold maps to 1, and the ends
  // are divided or multiplied by the gain, the midpoints by its square root.
  double* x = m_fbTabX;
  double* y = m_fbTabY;
  x[0] = low;
  x[1] = (threshold + low) / 2;
  x[2] = threshold;
  x[3] = (high + threshold) / 2;
  x[4] = high;
  const double sg = sqrt(gain);
  if (threshold != 0) {
    y[0] = low / threshold / gain;
    y[1] = x[1] / threshold / sg;
    y[2] = 1;
    y[3] = x[3] / threshold * sg;
    y[4] = high / threshold * gain;
  } else if (high != 0) {
    y[0] = y[1] = y[2] = 0;
    y[3] = sg;
    y[4] = gain;
  } else {
    for (int k = 0; k < 5; ++k) y[k] = 0;
  }

  for (int i = 0; i < n; ++i) {
    const double v = Limit(m_FB_Coef[i], low, high);
    double weight;
    if (v <= x[0]) {
      weight = y[0];
    } else if (v >= x[4]) {
      weight = y[4];
    } else {
      int k = 1;
      // Finds the first knot at or above v, starting at knot 1.
      if (v > x[1]) {
        while (k < 4 && x[k] < v) ++k;
      }
      const double width = x[k] - x[k - 1];
      weight = width != 0 ? y[k - 1] + (v - x[k - 1]) * (y[k] - y[k - 1]) / width : y[k];
    }
    m_FB_Weight[i] = weight;
  }
}

// coef is filled, checked for low reflectance (which sorts it), recopied and segmented, and the
// weight table built; a zero high also reports low reflectance, and weights and flags are not
// rebuilt when the check fails.
int FlashAlgM::BuildFbTable() {
  const int n = GridBlocks();
  double* coef = nwDouble(n, "fbCoef");
  CalFbCoef(coef, n);
  int r = LowRefCheck(coef, n);
  if (r == 0) {
    double high = 0, threshold = 0, low = 0;
    ForegroundSegment(coef, n, &high, &threshold, &low);
    ForegroundSegmentByKmean(coef, n, &high, &threshold, &low);
    CalFbWeightTable(coef, n, high, threshold, low);
    if (high == 0) r = 1;
  }
  dlt(coef);
  return r;
}

// Fills an integer table by linear interpolation between consecutive knots: knots (0,0) and
// (10,100) give 50 at position 5. A shared endpoint is written again by the next segment.
void FlashAlgM::CreateWTab(int n, const int* xs, const int* ys, int* out, int outCount) {
  FLASH_LOGD("CreateWTab()");
  if (xs == nullptr || ys == nullptr || out == nullptr) return;
  for (int k = 1; k < n; ++k) {
    const int64_t x0 = xs[k - 1], x1 = xs[k];
    const int64_t y0 = ys[k - 1], y1 = ys[k];
    // Only the positions inside the caller's table are visited.
    const int64_t first = std::max<int64_t>(x0, 0);
    const int64_t last = std::min<int64_t>(x1, static_cast<int64_t>(outCount) - 1);
    for (int64_t x = first; x <= last; ++x) {
      // (x - x0) * (y1 - y0) needs up to 65 bits.
      const int64_t step = x1 != x0 ? MulDivSaturating(x - x0, y1 - y0, x1 - x0) : 0;
      out[x] = static_cast<int>(y0 + step);
    }
  }
}

}  // namespace NS3A
