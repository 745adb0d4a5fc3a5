// Autofocus core: point-light tests of the hybrid move and fine search.

#include <stdlib.h>

#include "af_algo_core.h"
#include "qvn_platform_log.h"

#define AF_TAG "AfAlgo"

namespace NS3A {

namespace {

// Piecewise-linear percentage over four knots (level, percentage).
int64_t KnotCurve(int64_t x, const int64_t (&l)[4], const int32_t (&q)[4]) {
  // Below the first knot the first percentage holds and above the last knot the last one holds.
  // Between knots the value is interpolated linearly with truncating division. Example: levels
  // {0,100,200,300}, percentages {50,100,100,80}, x=50 gives 50+(100-50)*(50-0)/100=75.
  if (x <= l[0]) return q[0];
  for (int k = 0; k < 3; ++k) {
    if (x <= l[k + 1]) {
      const int64_t d = l[k + 1] - l[k];
      // Two equal adjacent levels would divide by zero, so the upper knot's percentage is returned
      // instead.
      if (d == 0) return q[k + 1];
      return q[k] + (static_cast<int64_t>(q[k + 1]) - q[k]) * (x - l[k]) / d;
    }
  }
  return q[3];
}

int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }

}  // namespace

int32_t AfAlgo::hb_isPLScene(int32_t sCnt) {
  const int32_t sMin = m_i4HbPLCheck[2];
  // Returns 1 only when the current LV is below the LV threshold and the count exceeds the minimum
  // count kept in m_i4HbPLCheck[2]; otherwise it returns 0.
  const int32_t r = (m_i4CurLV < m_sPLParam.LVTH && sMin < sCnt) ? 1 : 0;
  if (m_i4LogEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "%d LV (%d/%d), SCnt (%d/%d) %d", r, m_i4CurLV, m_sPLParam.LVTH, sCnt,
                       sMin, sMin);
  }
  return r;
}

int32_t AfAlgo::hb_isPLFitting(int32_t p0, int32_t p1, int32_t p2, int32_t e0, int32_t e1, int32_t e2, int64_t y0,
                               int64_t y1, int64_t y2) {
  // When m_i4LensMoveComp is nonzero, the compensated positions e0..e2 are fitted instead of the
  // raw positions p0..p2.
  const bool eq = m_i4LensMoveComp != 0;
  const int32_t x0 = eq ? e0 : p0, x1 = eq ? e1 : p1, x2 = eq ? e2 : p2;
  // A fit needs y1 strictly above both of its neighbours and three distinct nonzero positions;
  // otherwise the result is 0, which hb_isPLFindPeak reads as no peak. Position 0 is what
  // hb_isPLFindPeak passes for a missing left neighbour. A repeated right point at a segment end
  // also fails here.
  if (x2 == x1 || y0 >= y1 || y2 >= y1 || x0 == 0 || x1 == 0 || x2 == 0 || x2 == x0 || x1 == x0) return 0;
  // The three points are handed to oneDpolyFit in reverse order, x2 first, and its result is
  // returned unchanged.
  double xs[3] = {static_cast<double>(x2), static_cast<double>(x1), static_cast<double>(x0)};
  double ys[3] = {static_cast<double>(y2), static_cast<double>(y1), static_cast<double>(y0)};
  return oneDpolyFit(3, xs, ys);
}

int32_t AfAlgo::hb_isFsOnPL(const int64_t* gsum, const int64_t* scnt, int64_t& gMax, int64_t& gMin, int64_t& sMax,
                            int64_t& sMin, int32_t n) {
  if (gsum == nullptr || scnt == nullptr) return 0;
  // Slots of m_i4HbPLCheck: 0 is the Gsum threshold, 1 the Scnt threshold, 2 the minimum Scnt, 3
  // and 4 the per-mille jump limits, and 5 the expected sample count.
  const int32_t gsumTh = m_i4HbPLCheck[0], scntTh = m_i4HbPLCheck[1], scntMin = m_i4HbPLCheck[2];
  const int32_t abnG = m_i4HbPLCheck[3], abnS = m_i4HbPLCheck[4], sample = m_i4HbPLCheck[5];
  const AF_PL_PARAM_T& pl = m_sPLParam;
  int64_t tg = gsumTh;
  // With fewer samples than expected, the Gsum threshold shrinks in proportion. Example: threshold
  // 300, sample 6 and n=2 give 300*2/6=100.
  if (sample > 0 && n < sample) tg = static_cast<int64_t>(gsumTh) * n / sample;
  // A zero maximum is replaced by 1, so the per-mille ratios below never divide by zero.
  const int64_t a = gMax == 0 ? 1 : gMax;
  const int64_t c = sMax == 0 ? 1 : sMax;
  const int64_t cl[4] = {pl.PLParam45b, pl.PLParam43b, pl.PLParam43a, pl.PLParam45a};
  const int32_t cq[4] = {pl.PLParam44b, pl.PLParam42b, pl.PLParam42a, pl.PLParam44a};
  const int64_t gl[4] = {pl.PLParam49b, pl.PLParam47b, pl.PLParam47a, pl.PLParam49a};
  const int32_t gq[4] = {pl.PLParam48b, pl.PLParam46b, pl.PLParam46a, pl.PLParam48a};
  // Both thresholds are scaled by a percentage read from a four-knot curve. Scnt uses the curve of
  // sMin and Gsum uses the curve of gMin.
  int64_t ts = static_cast<int64_t>(scntTh) * KnotCurve(sMin, cl, cq) / 100;
  tg = tg * KnotCurve(gMin, gl, gq) / 100;
  if (m_i4LogEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "PDAF_pl: ScntTH_t(%d) GsumTH_t(%d)",
                       SaturatingCast<int32_t>(ts), SaturatingCast<int32_t>(tg));
  }
  // The factor f depends on the span of compensated positions. It is 100 when the span is negative
  // and PLParam50 below PLParam51. It then rises by one per unit up to PLParam53, and is PLParam52
  // beyond that.
  const int64_t r = static_cast<int64_t>(m_i4PlEqPosMax) - m_i4PlEqPosMin;
  int64_t f;
  if (r < 0) f = 100;
  else if (r < pl.PLParam51) f = pl.PLParam50;
  else if (r <= pl.PLParam53) f = pl.PLParam50 + (r - pl.PLParam51);
  else f = pl.PLParam52;
  // The position-span factor applies only when ISO is at or above PLParam59a.
  if (m_i4ISO >= pl.PLParam59a) {
    tg = f * tg / 100;
    ts = f * ts / 100;
    if (m_i4LogEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "PDAF_pl: small Pos reduce TH (%d)", static_cast<int32_t>(f));
  }
  if (m_i4LogEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "PDAF_pl: ScntTH(%d) GsumTH(%d)",
                       SaturatingCast<int32_t>(ts), SaturatingCast<int32_t>(tg));
  }
  // If the first two samples jump by more than both per-mille limits, the extremes are reset to
  // the first sample. The call then reports 0 so that the caller starts over from it.
  if (n >= 2) {
    const int64_t gd = Abs64(gsum[0] - gsum[1]);
    const int64_t sd = Abs64(scnt[0] - scnt[1]);
    const int64_t dG = gd * 1000 / a;
    const int64_t dS = sd * 1000 / c;
    if (dG > abnG && dS > abnS) {
      if (m_i4LogEnable) {
        platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG,
                           "PDAF_pl: abnormal GSum(%lld, %lld) (%lld/%lld)  SCnt(%lld, %lld) (%lld/%lld)",
                           static_cast<long long>(gsum[0]), static_cast<long long>(gsum[1]), static_cast<long long>(gd),
                           static_cast<long long>(a), static_cast<long long>(scnt[0]), static_cast<long long>(scnt[1]),
                           static_cast<long long>(sd), static_cast<long long>(c));
      }
      gMax = gMin = gsum[0];
      sMax = sMin = scnt[0];
      return 0;
    }
  }
  // Too small a minimum count gives no decision, so the call returns 0 without comparing spreads.
  if (sMin < scntMin) {
    if (m_i4LogEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "PDAF_pl: %d SCnt %lld", n, static_cast<long long>(sMin));
    return 0;
  }
  // Each spread is taken per mille of its own maximum, and either one above its threshold gives 1.
  // Example: gMax 2000 and gMin 1500 give 500*1000/2000=250.
  const int64_t vg = (gMax - gMin) * 1000 / a;
  const int64_t vs = (sMax - sMin) * 1000 / c;
  const int32_t res = (vg > tg || vs > ts) ? 1 : 0;
  if (m_i4LogEnable) {
    platform_log_print(
        PLATFORM_LOG_DEBUG, AF_TAG, "PDAF_pl: %d GSum (%lld/%lld), TH %d, SCnt (%lld/%lld) TH %d, res %d", n,
        static_cast<long long>(gMax - gMin), static_cast<long long>(a), SaturatingCast<int32_t>(tg),
        static_cast<long long>(sMax - sMin), static_cast<long long>(c), scntTh, res);
  }
  return res;
}

int32_t AfAlgo::hb_isPLFindPeak() {
  const HB_STEP_REC_T& rec = m_sHbStepRec;
  // The record count is clipped to [0, kHbStepMax]; c is the last index, and it is -1 when there
  // are no records.
  const int32_t n = clipValue(rec.i4Count, 0, kHbStepMax);
  const int32_t s = m_i4PlTurnIdx;
  const int32_t c = n - 1;
  // Series: 0 fv (max), 1 Scnt (min), 2 warea (min), 3 FVW (max), 4 Gsum (min), 5 FV_Max (max).
  const int64_t* ser[6] = {rec.i8Fv, rec.i8Scnt, rec.i8CoreFv, rec.i8Stat1, rec.i8Gsum, rec.i8Stat3};
  const bool useMin[6] = {false, true, true, false, true, false};
  int32_t peak[2][6] = {};
  int32_t minIdx[2][6], maxIdx[2][6];
  // m_i4PlTurnIdx splits the records into two segments. Segment 0 is [0, min(s, n-1)] and is used
  // only when s>=0 and there are records. Segment 1 is [s+1, n-1] and is used only when s<n-1.
  // Example: n=8 and s=3 give [0,3] and [4,7].
  int32_t segLo[2] = {0, s + 1};
  int32_t segHi[2] = {s < n - 1 ? s : n - 1, n - 1};
  bool segOn[2] = {s >= 0 && n > 0, s < n - 1};
  // When s is below -1, the start of segment 1 is clamped to 0.
  if (segLo[1] < 0) segLo[1] = 0;
  for (int g = 0; g < 2; ++g) {
    for (int k = 0; k < 6; ++k) {
      minIdx[g][k] = maxIdx[g][k] = segLo[g];
      if (!segOn[g]) continue;
      // Only strict comparisons move an index, so ties keep the earliest record.
      for (int32_t i = segLo[g]; i <= segHi[g]; ++i) {
        if (ser[k][i] < ser[k][minIdx[g][k]]) minIdx[g][k] = i;
        if (ser[k][i] > ser[k][maxIdx[g][k]]) maxIdx[g][k] = i;
      }
    }
    if (m_i4DbgEnable && segOn[g]) {
      platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG,
                         g == 0 ? "[PDAF_pl_peak]  fv=(%d, %d), Scnt=(%d, %d), warea=(%d, %d), FVW=(%d, %d), Gsum=(%d, "
                                  "%d), FV_Max=(%d, %d), curIdx=%d"
                                : "[PDAF_pl_peak]  fv_2=(%d, %d), Scnt_2=(%d, %d), warea_2=(%d, %d), FVW_2=(%d, %d), "
                                  "Gsum_2=(%d, %d), FV_Max=(%d, %d), curIdx=%d",
                         minIdx[g][0], maxIdx[g][0], minIdx[g][1], maxIdx[g][1], minIdx[g][2], maxIdx[g][2],
                         minIdx[g][3], maxIdx[g][3], minIdx[g][4], maxIdx[g][4], minIdx[g][5], maxIdx[g][5], c);
    }
    if (!segOn[g]) continue;
    for (int k = 0; k < 6; ++k) {
      // Each series is fitted around its extreme: the extreme itself, its right neighbour (or
      // itself at the segment end) and its left neighbour. Series searched for a minimum are
      // negated, so their minimum becomes a peak for hb_isPLFitting.
      const int32_t i = useMin[k] ? minIdx[g][k] : maxIdx[g][k];
      const int32_t r = i < segHi[g] ? i + 1 : i;
      // In segment 1 the left neighbour must also lie inside the segment (i>s). A missing
      // neighbour passes position 0 and value 0, so that fit yields 0.
      const bool hasLeft = g == 0 ? i >= 1 : i > s;
      const int64_t sign = useMin[k] ? -1 : 1;
      const int32_t lp = hasLeft ? rec.i4Pos[i - 1] : 0, le = hasLeft ? rec.i4EqPos[i - 1] : 0;
      const int64_t lv = hasLeft ? sign * ser[k][i - 1] : 0;
      peak[g][k] = hb_isPLFitting(lp, rec.i4Pos[i], rec.i4Pos[r], le, rec.i4EqPos[i], rec.i4EqPos[r], lv,
                                  sign * ser[k][i], sign * ser[k][r]);
    }
  }
  // PDWin 1 compares FVW against fv; any other value compares it against i8Stat4. The ratio is FVW
  // as a percentage of that value at the last record, with +1 keeping the divisor nonzero.
  const int64_t* fsel = m_sPLParam.PDWin == 1 ? rec.i8Fv : rec.i8Stat4;
  const int16_t ratio = c >= 0 ? static_cast<int16_t>(rec.i8Stat1[c] * 100 / (fsel[c] + 1)) : 0;
  if (m_i4DbgEnable && c >= 0) {
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG,
                       "[PDAF_pl_peak]  m_i4HbPl_PDWin=%d, curIdx=%d, i8_FVDecPer=%d, FVW=%lld,Fv=%lld,FvC=%lld",
                       m_sPLParam.PDWin, c, ratio, static_cast<long long>(rec.i8Stat1[c]),
                       static_cast<long long>(rec.i8Fv[c]), static_cast<long long>(rec.i8Stat4[c]));
  }
  // When both the ratio and the largest FVW in segment 0 exceed their thresholds, the order is
  // FVW, warea, Scnt. Otherwise it is warea, Scnt, FVW.
  const bool fvwFirst = segOn[0] && ratio > m_sPLParam.FVWRatioTH && rec.i8Stat1[maxIdx[0][3]] > m_sPLParam.FVWVluTH;
  const int order[3] = {fvwFirst ? 3 : 2, fvwFirst ? 2 : 1, fvwFirst ? 1 : 3};
  int32_t result = 0;
  bool found = false;
  // The first series in that order with a nonzero peak decides the result. When both segments have
  // a peak, the smaller position wins.
  for (int o = 0; o < 3 && !found; ++o) {
    const int32_t a = peak[0][order[o]], b = peak[1][order[o]];
    if (a != 0 && b != 0) result = a < b ? a : b;
    else if (a != 0) result = a;
    else if (b != 0) result = b;
    else continue;
    found = true;
  }
  if (!found) {
    // With no fit and P==2, the result is the lower compensated position at the first-choice
    // series' extremes over the active segments. It falls back to m_i4PlPeakDefault when neither
    // segment is active. Any other P takes the default directly.
    if (m_sPLParam.P == 2) {
      const int k = order[0];
      const int32_t i0 = useMin[k] ? minIdx[0][k] : maxIdx[0][k];
      const int32_t i1 = useMin[k] ? minIdx[1][k] : maxIdx[1][k];
      const int32_t e0 = segOn[0] ? rec.i4EqPos[i0] : INT32_MAX;
      const int32_t e1 = segOn[1] ? rec.i4EqPos[i1] : INT32_MAX;
      result = e0 < e1 ? e0 : e1;
      if (result == INT32_MAX) result = m_i4PlPeakDefault;
    } else {
      result = m_i4PlPeakDefault;
    }
  }
  if (m_i4DbgEnable) {
    for (int g = 0; g < 2; ++g) {
      platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG,
                         "%s  i4FV_peak= %d, i4Scnt_peak= %d , i4warea_peak= %d, i4FVW_peak= %d, i4Pl_final_peak= %d, "
                         "i4Gsum_peak= %d, i4FvMax_peak= %d",
                         g == 0 ? "[PDAF_pl_peak]" : "[PDAF_pl_peak_2]", peak[g][0], peak[g][1], peak[g][2], peak[g][3],
                         result, peak[g][4], peak[g][5]);
    }
  }
  for (int k = 0; k < 6; ++k) {
    // The two segment peaks of each series are packed as seg0*10000+seg1 into debug slots 77 to
    // 82.
    const int64_t v = static_cast<int64_t>(peak[0][k]) * 10000 + peak[1][k];
    AFDebug(static_cast<uint32_t>(77 + k), static_cast<uint32_t>(v), 1);
  }
  return result;
}

}  // namespace NS3A
