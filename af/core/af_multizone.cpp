// Autofocus core: multi-zone contrast search decisions and range selection.

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "af_algo_core.h"
#include "qvn_platform_log.h"

#define AF_TAG "AfAlgo"

namespace NS3A {

namespace {

// d in percent of b + 1. The words are 32-bit sums and focus values, so b + 1
// is zero when one reads -1; that base counts as 1.
int64_t PctOfNext(int64_t d, int64_t b) {
  // The base is the reference plus one, so a zero reference does not divide by zero. For example,
  // d = 50 and b = 99 give 50 * 100 / 100 = 50 percent.
  const int64_t c = b + 1;
  return d * 100 / (c == 0 ? 1 : c);
}

}  // namespace

// Writes three records, each with the curve index, the position and the value of one fit point,
// under tags 102 to 104. It then writes the fitted peak under tag 105. Every record carries the
// caller's skip flag.
void AfAlgo::AFDebugFitPoints(int32_t first, const double* x, const double* y, int32_t peak, int32_t skip) {
  for (int i = 0; i < 3; ++i) {
    AFDebug(102, static_cast<uint32_t>(first + i), 0, skip);
    AFDebug(103, SaturatingTruncate<uint32_t>(x[i]), 1, skip);
    AFDebug(104, SaturatingTruncate<uint32_t>(y[i]), 1, skip);
  }
  AFDebug(105, static_cast<uint32_t>(peak), 0, skip);
}

// Keeps the fitted vertex only when all three sample positions differ. If any two coincide, the
// fit has no proper spread, so the middle position, truncated to int32, is returned instead.
int32_t AfAlgo::FitPeak(int32_t vertex, const double x[3]) {
  const bool apart = x[0] != x[1] && x[1] != x[2] && x[0] != x[2];
  return apart ? vertex : SaturatingTruncate<int32_t>(x[1]);
}

// When lens-move compensation is on, x is overwritten in place with the compensated positions from
// index first onward, so the caller's array holds those positions afterwards. y is not touched.
// The peak is then refitted on the three points.
int32_t AfAlgo::RefitWithLensComp(int32_t first, double* x, double* y, const char* tag) {
  if (m_i4LensMoveComp != 0) {
    if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, tag, "[AdpComp]Do Adp comp ");
    for (int i = 0; i < 3; ++i) x[i] = m_i4SearchPosComp[first + i];
  }
  const int32_t peak = oneDpolyFit(3, x, y);
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, tag,
                       "[Speed][AdpComp][BasicFaceAF][ZEE] ------ adjusted Peak %d pos (%d,%d,%d) vlu "
                       "(%lld,%lld,%lld) adpComp %d fvExt %d\n",
                       peak, static_cast<int32_t>(x[0]), static_cast<int32_t>(x[1]), static_cast<int32_t>(x[2]),
                       static_cast<long long>(y[0]), static_cast<long long>(y[1]), static_cast<long long>(y[2]),
                       m_i4LensMoveComp, 0);
  }
  return peak;
}

// Only sets 0 and 1 are stored, and only while multi-zone is enabled. The zone comes from
// m_i4MZZoneUnderTest, which the zone loop sets before calling findPeakMZ; an out-of-range zone
// falls back to zone 0. Positions are stored minus the posture offset, with saturation.
void AfAlgo::keepZoneFitPos(int32_t set, const double* x) {
  if (m_i4MultiZoneEnable == 0 || set < 0 || set > 1) return;
  const int32_t z = m_i4MZZoneUnderTest >= 0 && m_i4MZZoneUnderTest < AF_MULWIN_MAX ? m_i4MZZoneUnderTest : 0;
  for (int i = 0; i < 3; ++i) {
    m_i4MZFitPos[set][z][i] = SaturatingSub(SaturatingTruncate<int32_t>(x[i]), m_i4PostureOffset);
  }
}

// Splits the PD block targets into two weighted clusters and reports the centre of the cluster
// with the larger targets (label 1). It also sets the search direction toward that centre. Returns
// 0 on success, AF_ERR_NOT_READY when the PD data cannot be used yet, and AF_ERR_BAD_INPUT when
// the clustering degenerates. The outputs are written only on success.
int32_t AfAlgo::doMultiZoneRangeSelection(const AFPD_BLOCK_T* blocks, int32_t& nearCentre, int32_t& reliable) {
  if (blocks == nullptr) return AF_ERR_BAD_INPUT;
  const int32_t gw = m_i4MZGridW;
  const int32_t gh = m_i4MZGridH;
  int32_t n = gw * gh;
  // Single-window PD, a PD scan mode, or a grid that differs from the multi-zone layout all mean
  // this selection does not apply yet.
  if (m_i4PdSingleWin > 0 || m_i4PdScanModeCore > 0 || gw != m_i4MZNumX || gh != m_i4MZNumY) return AF_ERR_NOT_READY;
  if (n < 0) n = 0;
  if (n > AF_PD_WIN_MAX) n = AF_PD_WIN_MAX;
  int32_t t[AF_PD_WIN_MAX], c[AF_PD_WIN_MAX], v[AF_PD_WIN_MAX], lab[AF_PD_WIN_MAX], prevLab[AF_PD_WIN_MAX];
  // All AF_PD_WIN_MAX blocks are copied whatever n is, so blocks must point at that many entries.
  for (int32_t k = 0; k < AF_PD_WIN_MAX; ++k) {
    t[k] = blocks[k].u2Target;
    c[k] = blocks[k].u2Conf;
    v[k] = blocks[k].i4Value;
  }
  int32_t zeroT = 0, zeroC = 0;
  for (int32_t k = 0; k < n; ++k) {
    if (t[k] < 1) ++zeroT;
    if (c[k] < 1) ++zeroC;
  }
  // An empty grid (n = 0) also lands here, because then zeroT == n == 0. At least two blocks with
  // nonzero confidence are required.
  if (zeroT == n || n - zeroC < 2) {
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[MZ] init pd not ready valid: %d  zerodac_cnt: %d\n", n - zeroC, zeroT);
    return AF_ERR_NOT_READY;
  }
  // Bubble sort by target, ascending, carrying confidence and value along. From here on, every
  // index refers to sorted order, not grid order.
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j + 1 < n - i; ++j) {
      if (t[j] > t[j + 1]) {
        int32_t tmp = t[j]; t[j] = t[j + 1]; t[j + 1] = tmp;
        tmp = c[j]; c[j] = c[j + 1]; c[j + 1] = tmp;
        tmp = v[j]; v[j] = v[j + 1]; v[j + 1] = tmp;
      }
    }
  }
  for (int32_t k = 0; k < n; ++k) {
    // Initial split by rank: the upper half of the sorted targets gets label 1. With n = 5,
    // indices 2, 3 and 4 get label 1.
    lab[k] = k >= n / 2 ? 1 : 0;
    if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[MZ] pInArrDac %d pInArrConf %d \n", t[k], c[k]);
  }
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[MZ] init_idx_near %d init_idx_far %d \n", n / 4, 3 * (n / 4));
  }
  // The quartile targets (n = 16 gives indices 4 and 12) only seed the convergence check. The
  // first pass recomputes both centres from the rank labels.
  int64_t prev0 = t[n / 4];
  int64_t prev1 = t[3 * (n / 4)];
  int64_t c0 = prev0, c1 = prev1;
  for (int32_t it = 0;; ++it) {
    memcpy(prevLab, lab, sizeof(lab));
    int64_t s[2] = {0, 0}, ws[2] = {0, 0};
    for (int32_t k = 0; k < n; ++k) {
      int64_t w;
      // Each block's weight comes from its confidence band: above the high limit, above the mid
      // limit, exactly zero, or otherwise.
      if (c[k] > m_i4MZConfHigh) w = m_i4MZWord0;
      else if (c[k] > m_i4MZConfMid) w = m_i4MZTune[23];
      else if (c[k] < 1) w = m_i4MZTune[21];
      else w = m_i4MZTune[22];
      s[lab[k]] += w * t[k];
      ws[lab[k]] += w;
    }
    // If every block falls under one label, or a cluster's weights sum to zero, there is no centre
    // to divide by.
    if (ws[0] == 0 || ws[1] == 0) return AF_ERR_BAD_INPUT;
    c0 = s[0] / ws[0];
    c1 = s[1] / ws[1];
    bool changed = false;
    for (int32_t k = 0; k < n; ++k) {
      // Each block goes to the nearer centre. Ties go to label 1.
      lab[k] = llabs(t[k] - c1) <= llabs(t[k] - c0) ? 1 : 0;
      if (lab[k] != prevLab[k]) changed = true;
    }
    // Stops when the centres and labels no longer change, or after 31 passes (it counts 0 to 30).
    if (it > 29 || (c0 == prev0 && c1 == prev1 && !changed)) break;
    prev0 = c0;
    prev1 = c1;
  }
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[MZ] cur_near_center %d  cur_far_center %d \n",
                       static_cast<int32_t>(c1), static_cast<int32_t>(c0));
  }
  m_i4MZNearGroupCenter = SaturatingCast<int32_t>(c1);
  int64_t confSum = 0;
  int32_t confCnt = 0;
  // The stored target, confidence and label tables are in sorted order, so a label does not map
  // back to a grid block.
  for (int32_t k = 0; k < n; ++k) {
    m_i4MZBlkTarget[k] = t[k];
    m_i4MZBlkConf[k] = c[k];
    m_i4MZBlkLabel[k] = lab[k];
    if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[MZ] cur_cluster_idx %d   \n", lab[k]);
    // Only label-1 blocks with nonzero confidence count toward the reliability average. The result
    // is reliable when that average reaches m_i4MZRangeWord.
    if (lab[k] == 1 && c[k] != 0) {
      confSum += c[k];
      ++confCnt;
    }
  }
  if (confCnt == 0) return AF_ERR_BAD_INPUT;
  reliable = m_i4MZRangeWord <= confSum / confCnt ? 1 : 0;
  // The direction points toward the label-1 centre: +1 when the lens stands below it, otherwise
  // -1.
  m_i4AFDir = getCurPos() < c1 ? 1 : -1;
  nearCentre = SaturatingCast<int32_t>(c1);
  AFDebug(255, static_cast<uint32_t>(c1), 0);
  return 0;
}

// Writes the AF window under tags 116 to 119 in every case. The curve dump follows only when
// multi-zone is off and kind is between 0 and 5; the unsigned cast also rejects negative kinds.
void AfAlgo::AFDebugFinalCurve(int32_t kind) {
  AFDebug(116, static_cast<uint32_t>(m_i4AFWinX), 0);
  AFDebug(117, static_cast<uint32_t>(m_i4AFWinY), 1);
  AFDebug(118, static_cast<uint32_t>(m_i4AFWinW), 1);
  AFDebug(119, static_cast<uint32_t>(m_i4AFWinH), 1);
  if (m_i4MultiZoneEnable != 0) return;
  AFDebug(24, m_sPLParam.CtrlExtMode != 0 ? 1u : 0u, 0);
  if (static_cast<uint32_t>(kind) > 5u) return;
  // Kind 0 is marked 1, kind 1 is marked 2, and kinds 2 and 3 are marked 0. Kinds 4 and 5 get no
  // mark.
  static const uint32_t kMark[4] = {1, 2, 0, 0};
  if (kind <= 3) AFDebug(25, kMark[kind], 1);
  // The loop is inclusive, so it writes i4StepNum + 1 entries, capped at AF_CURVE_MAX. Each 64-bit
  // value goes out as two tag-126 words, high half first.
  const int32_t last = m_sFvMain.i4StepNum < AF_CURVE_MAX ? m_sFvMain.i4StepNum : AF_CURVE_MAX - 1;
  for (int32_t i = 0; i <= last; ++i) {
    int64_t v;
    switch (kind) {
      case 2: v = m_sFvAux.i8Fv[i]; break;
      case 4: v = m_i8FvCurve4[i]; break;
      case 5: v = m_i8FvCurve5[i]; break;
      default: v = static_cast<int64_t>(m_sFvMain.u8Fv[i]); break;
    }
    AFDebug(124, static_cast<uint32_t>(i), 0);
    AFDebug(125, static_cast<uint32_t>(m_i4SearchPos[i]), 1);
    AFDebug(126, Hi32(v), 1);
    AFDebug(126, Lo32(v), 1);
  }
}

// Returns a lens position. If the maximum sits on the curve edge or on a minimum, it returns the
// stand position at the maximum and sets m_i4EdgePeak. Otherwise it fits a parabola through the
// maximum and its two neighbours and clips the result to the search bounds. FV_MODE_1 uses the
// main curve, FV_MODE_AUX the aux curve, and every other mode the second curve.
int32_t AfAlgo::findPeakMZ(FV_MODE_T mode) {
  int32_t maxI, lI, rI;
  if (mode == FV_MODE_1) {
    maxI = m_sFvMain.i4MaxIdx, lI = m_sFvMain.i4MinLIdx, rI = m_sFvMain.i4MinRIdx;
  } else if (mode == FV_MODE_AUX) {
    maxI = m_sFvAux.i4MaxIdx, lI = m_sFvAux.i4MinLIdx, rI = m_sFvAux.i4MinRIdx;
  } else {
    maxI = m_sFvSecond.i4MaxIdx, lI = m_sFvSecond.i4MinLIdx, rI = m_sFvSecond.i4MinRIdx;
  }
  const int32_t kind = mode == FV_MODE_AUX ? 2 : 3;
  // A stray maximum index is reset to 0, which then takes the edge path because it is below 1.
  if (maxI < 0 || maxI > AF_CURVE_MAX - 1) maxI = 0;
  // A peak at index 0, at the last index, or on a minimum has no usable neighbour on one side, so
  // no fit is attempted.
  if (maxI == lI || maxI == rI || maxI < 1 || maxI > AF_CURVE_MAX - 2) {
    m_i4EdgePeak = 1;
    AFDebugFinalCurve(kind);
    return m_i4SearchStand[maxI];
  }
  auto val = [&](int32_t k) -> double {
    if (mode == FV_MODE_1) return static_cast<double>(m_sFvMain.u8Fv[k]);
    if (mode == FV_MODE_AUX) return static_cast<double>(m_sFvAux.i8Fv[k]);
    return static_cast<double>(m_sFvSecond.i8Fv[k]);
  };
  double x[3], y[3];
  for (int i = 0; i < 3; ++i) {
    x[i] = m_i4SearchPos[maxI - 1 + i];
    y[i] = val(maxI - 1 + i);
  }
  int32_t peak = oneDpolyFit(3, x, y);
  if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "findPeakMZ %d", peak);
  // AF modes 7, 8 and 10 keep the first fit and skip the debug output, the stored fit positions
  // and the compensated refit.
  if (!(m_eAFMode == 7 || m_eAFMode == 8 || m_eAFMode == 10)) {
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG,
                         "[Speed][DpComp][BasicFaceAF] ------ findPeak %d pos (%d,%d,%d) vlu (%lld,%lld,%lld)\n", peak,
                         static_cast<int32_t>(x[0]), static_cast<int32_t>(x[1]), static_cast<int32_t>(x[2]),
                         static_cast<long long>(y[0]), static_cast<long long>(y[1]), static_cast<long long>(y[2]));
    }
    const int32_t skip = m_i4MultiZoneEnable;
    AFDebug(36, static_cast<uint32_t>(m_i4FvExtractEnableCopy), 1, skip);
    AFDebugFitPoints(maxI - 1, x, y, peak, skip);
    // The uncompensated positions must be saved before RefitWithLensComp overwrites x. The
    // compensated ones are then saved as set 1.
    keepZoneFitPos(0, x);
    AFDebugFinalCurve(kind);
    peak = RefitWithLensComp(maxI - 1, x, y, AF_TAG);
    AFDebugFitPoints(maxI - 1, x, y, peak, skip);
    keepZoneFitPos(1, x);
  }
  m_i4EdgePeak = 0;
  return clipValue(FitPeak(peak, x), m_i4LBound, m_i4RBound);
}

// Classifies every zone's contrast curve at sample s and gives it a status code: 0 unknown, 1 peak
// found, 2 increasing, 3 decreasing, 4 flat, 5 abnormal, 6 rising at the table end. It then sets
// m_i4AFState to a direction change, the next table step, or a move to the chosen final position.
void AfAlgo::CheckMZConvergeOrReverse(int32_t s, int32_t Z, FV_MODE_T m) {
  if (Z > AF_MULWIN_MAX) Z = AF_MULWIN_MAX;
  if (Z < 0) Z = 0;
  if (s < 0) s = 0;
  // The zone curves hold 30 steps; later samples re-use the last row.
  if (s > kMZSteps - 1) s = kMZSteps - 1;
  // FV_MODE_2 reads curve set 0, FV_MODE_0 reads set 1, and every other mode reads set 2.
  const int32_t set = m == FV_MODE_2 ? 0 : (m == FV_MODE_0 ? 1 : 2);
  const int64_t P = m_i4MZTune[20];
  const int32_t pos = m_i4SearchStand[s];
  // At the table end: the step was sent there and the lens stands there, or
  // the lens stopped short of it.
  const int32_t aim = m_i4StepAim;
  // m_i4MZLensAtEnd forces the end case whatever the positions are.
  const bool atEnd = (m_i4AFDir == -1 && pos <= m_i4LBound && aim <= m_i4LBound) ||
                     (m_i4AFDir == 1 && m_i4RBound <= pos && m_i4RBound <= aim) || m_i4MZLensAtEnd != 0;
  bool anyStrong = false;
  for (int32_t z = 0; z < Z; ++z) {
    m_bZoneStatus[z] = 0;
    m_i4MZZonePeak[z] = 0;
    m_i4MZSteep[z] = 0;
    m_i4MZStrong[z] = 0;
    // Set before any findPeakMZ call, so keepZoneFitPos records the fit under this zone.
    m_i4MZZoneUnderTest = z;
    const int64_t M = m_i8MZMax[z];
    const int64_t L = m_i8MZMinL[z];
    const int64_t R = m_i8MZMinR[z];
    const int64_t C = m_i4MZFv[set][s][z];
    int64_t F[kMZSteps];
    // The zone's samples are copied into the main curve buffer and the main extreme indices, so
    // findPeakMZ and the debug curve dump work on this zone.
    for (int32_t i = 0; i <= s; ++i) {
      F[i] = m_i4MZFv[set][i][z];
      m_sFvMain.u8Fv[i] = static_cast<uint64_t>(F[i]);
      m_i8GSumCurve[i] = m_i4MZGSum[i][z];
      m_i8SCntCurve[i] = m_i4MZSCnt[i][z];
      if (m_i4DbgEnable) {
        platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[MZ] POS FV GSum SCnt   %d   %lld   %lld   %lld\n",
                           m_i4SearchPos[i], static_cast<long long>(F[i]), static_cast<long long>(m_i8GSumCurve[i]),
                           static_cast<long long>(m_i8SCntCurve[i]));
      }
    }
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[MZ]=============================================================\n");
    }
    m_sFvMain.i4MaxIdx = m_i4MZMaxIdx[z];
    m_sFvMain.i4MinIdx = m_i4MZMinIdx[z];
    m_sFvMain.i4MinLIdx = m_i4MZMinLIdx[z];
    m_sFvMain.i4MinRIdx = m_i4MZMinRIdx[z];
    const int64_t off = m_i8FvOffsetCore;
    const int64_t mt = m_i8MinThCore;
    // Later samples switch to different threshold pairs: index pair 5/6 from sample tune[4] on,
    // and pair 8/9 from sample tune[7] on, with the tune[7] test checked first.
    int32_t ia = 0, ib = 1;
    if (s >= m_i4MZTune[7]) ia = 8, ib = 9;
    else if (s >= m_i4MZTune[4]) ia = 5, ib = 6;
    const int64_t A = getThreshold(M, m_i4MZTune[ia], off, mt);
    const int64_t B = getThreshold(M, m_i4MZTune[ib], off, mt);
    const int64_t Ct = getThreshold(M, m_i4MZTune[2], off, mt);
    const int64_t Dt = getThreshold(M, m_i4MZTune[3], off, mt);
    // With fewer than three samples, or fewer than tune[19], the zone stays unfinished with status
    // 0.
    if (static_cast<int64_t>(s) + 1 < m_i4MZTune[19] || s < 2) {
      m_bFocusFinish[z] = 0;
      continue;
    }
    const int64_t D1 = F[s] - F[s - 1];
    const int64_t D2 = F[s - 1] - F[s - 2];
    const int64_t D3 = s > 3 ? F[s] - F[s - 2] : 0;
    const int64_t D4 = s > 3 ? F[s - 4] - F[s - 2] : 0;
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[MZ]Diff1 %lld  Diff2 %lld SampleIdx %d", static_cast<long long>(D2),
                         static_cast<long long>(D1), s);
    }
    int32_t peaks = 0;
    // Counts local maxima above P, with both curve ends allowed as one-sided maxima. Three or more
    // mark the curve as abnormal.
    if (F[1] < F[0] && F[0] > P) ++peaks;
    if (F[s] > F[s - 1] && F[s] > P) ++peaks;
    for (int32_t i = 1; i < s; ++i) {
      if (F[i - 1] < F[i] && F[i + 1] < F[i] && F[i] > P) ++peaks;
    }
    auto finish = [&](int32_t status, int32_t fin, const char* msg) {
      m_bZoneStatus[z] = status;
      m_bFocusFinish[z] = fin;
      if (msg != nullptr && m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "%s", msg);
    };
    if (peaks >= 3) {
      finish(5, 1, "[MZ]Too many peak \n");
      continue;
    }
    if (M < P && s >= m_i4MZTune[13]) {
      finish(4, 0, "[MZ]Curve shape is flat \n");
      continue;
    }
    // G and S are the percent changes of the zone's green sum and saturation count against their
    // references. For example, a reference of 199 and a current value of 239 give 40 * 100 / 200 =
    // 20.
    const int64_t G = PctOfNext(m_i8MZGSumNow[z] - m_i8MZGSumRef[z], m_i8MZGSumRef[z]);
    const int64_t S = PctOfNext(m_i8MZSCntNow[z] - m_i8MZSCntRef[z], m_i8MZSCntRef[z]);
    if (G > m_i4MZTune[14]) {
      finish(5, 1, "[MZ]G sum is abnormal \n");
      continue;
    }
    if (S > m_i4MZTune[16] && m_i8MZSCntNow[z] >= m_i4MZTune[17] && G > m_i4MZTune[15]) {
      finish(5, 1, "[MZ]S cnt is abnormal \n");
      continue;
    }
    // D3 and D4 stay zero up to s = 3. From s = 4 on, this flags a dip two samples back that both
    // of its neighbours exceed by more than tune[18] percent.
    if (PctOfNext(D3, F[s - 2]) > m_i4MZTune[18] && PctOfNext(D4, F[s - 2]) > m_i4MZTune[18]) {
      finish(5, 1, "[MZ]Concave curve is abnormal \n");
      continue;
    }
    const int64_t E = M - C;
    const char* stop = nullptr;
    int32_t stopKind = 0;
    // A stop needs the drop from the maximum to the current value (E) and the drop to the minimum
    // on the far side to both pass thresholds. Stop 1 uses the A/B pair and stop 2 the B/A pair.
    // Moving left, stop 1 also needs m_i4LeftSearch.
    if (m_i4AFDir == -1) {
      if (E > A && m_i4LeftSearch != 0 && M - R > B && M > P) {
        stop = "[MZ][Left Stop 1] Pos = %d\n", stopKind = 1;
      } else if (E > B && M - R > A && M > P) {
        stop = "[MZ][Left Stop 2] Pos = %d\n", stopKind = 2;
      }
    } else if (m_i4AFDir == 1) {
      if (E > A && M - L > B && M > P) {
        stop = "[MZ][Right Stop 1] Pos = %d\n", stopKind = 1;
      } else if (E > B && M - L > A && M > P) {
        stop = "[MZ][Right Stop 2] Pos = %d\n", stopKind = 2;
      }
    }
    if (stop != nullptr) {
      m_bZoneStatus[z] = 1;
      m_bFocusFinish[z] = 1;
      m_i4MZZonePeak[z] = findPeakMZ(m);
      if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, stop, m_i4MZZonePeak[z]);
      const int64_t other = m_i4AFDir == -1 ? M - R : M - L;
      // A strong stop passes the wider thresholds too. When the direction is -1, any strong zone
      // ends the whole search.
      if ((stopKind == 1 && E > Ct && other > Dt) || (stopKind == 2 && E > Dt && other > Ct)) {
        m_i4MZStrong[z] = 1;
        anyStrong = true;
      }
      continue;
    }
    // At the table end, a peak is accepted if its maximum and minimum are more than one index
    // apart.
    if (atEnd && M > P && M - L > A && abs(m_sFvMain.i4MaxIdx - m_sFvMain.i4MinIdx) > 1) {
      m_bZoneStatus[z] = 1;
      m_bFocusFinish[z] = 1;
      m_i4MZZonePeak[z] = findPeakMZ(m);
      if (m_i4DbgEnable) {
        platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[MZ][Boundary Stop with peak] Pos = %d\n", m_i4MZZonePeak[z]);
      }
      continue;
    }
    if (m_i4CurLV < m_sNVRAM.i4LV_THRES) {
      m_bZoneStatus[z] = 1;
      m_bFocusFinish[z] = 1;
      m_i4MZZonePeak[z] = findPeakMZ(m);
      if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[MZ][Low LV Stop]LV = %d\n", m_i4CurLV);
      continue;
    }
    // Still rising with the maximum at the newest sample. At the first table position, that
    // position itself becomes the zone's peak without a fit. At the last table position, the zone
    // is marked 6.
    if (D2 > 0 && D1 > 0 && m_i4MZMaxIdx[z] == s && (M - L > A || M - R > A)) {
      if (m_i4TblNum > 0 && pos == m_i4TblPos[0]) {
        m_bZoneStatus[z] = 1;
        m_bFocusFinish[z] = 1;
        m_i4MZZonePeak[z] = pos;
      } else if (m_i4TblNum > 0 && pos == m_i4TblPos[m_i4TblNum - 1]) {
        finish(6, 1, nullptr);
      } else if (PctOfNext(D1, F[s - 1]) > m_i4MZTune[10] && PctOfNext(D2, F[s - 2]) > m_i4MZTune[10]) {
        finish(2, 0, "[MZ]Curve shape is increasing \n");
      } else {
        finish(0, 0, "[MZ]Curve shape is unknown \n");
      }
      continue;
    }
    if (PctOfNext(M - L, L) < m_i4MZTune[12] && PctOfNext(M - R, R) < m_i4MZTune[12] && s >= m_i4MZTune[13]) {
      finish(4, 0, "[MZ]Curve shape is flat \n");
      continue;
    }
    // A steady fall to a new minimum at the newest sample counts as decreasing. A fall past the
    // tune[11] percent also marks the zone steep.
    if (D1 < 0 && D2 < 0 && m_i4MZMinIdx[z] == s) {
      const int64_t r1 = llabs(PctOfNext(D1, F[s - 1]));
      const int64_t r2 = llabs(PctOfNext(D2, F[s - 2]));
      if (r1 > m_i4MZTune[10] && r2 > m_i4MZTune[10] && M > P) {
        finish(3, 0, "[MZ]Curve shape is decreasing \n");
        if (r1 > m_i4MZTune[11] && r2 > m_i4MZTune[11]) m_i4MZSteep[z] = 1;
        continue;
      }
    }
    finish(0, 0, "[MZ]Curve shape is unknown \n");
  }

  // maxPeak is the largest positive peak position among status-1 zones. A value of 0 means no zone
  // found a peak.
  int32_t maxPeak = 0;
  m_i4MZMaxPeakZone = -1;
  for (int32_t z = 0; z < Z; ++z) {
    if (m_bZoneStatus[z] == 1 && m_i4MZZonePeak[z] > 0 && m_i4MZZonePeak[z] > maxPeak) {
      maxPeak = m_i4MZZonePeak[z];
      m_i4MZMaxPeakZone = z;
    }
  }
  // Once any peak exists, decreasing and flat zones stop holding the search open.
  if (maxPeak != 0) {
    for (int32_t z = 0; z < Z; ++z) {
      if (m_bZoneStatus[z] == 3 || m_bZoneStatus[z] == 4) m_bFocusFinish[z] = 1;
    }
  }
  int32_t n3 = 0, n4 = 0, n5 = 0, n6 = 0, steep = 0;
  bool allFinished = true;
  for (int32_t z = 0; z < Z; ++z) {
    n3 += m_bZoneStatus[z] == 3;
    n4 += m_bZoneStatus[z] == 4;
    n5 += m_bZoneStatus[z] == 5;
    n6 += m_bZoneStatus[z] == 6;
    steep += m_i4MZSteep[z];
    if (m_bFocusFinish[z] == 0) allFinished = false;
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[MZ] m_bZoneStatus %d m_bFocusFinish %d  Zone_Peak  %d Max_Peak %d \n",
                         m_bZoneStatus[z], m_bFocusFinish[z], m_i4MZZonePeak[z], maxPeak);
    }
  }
  const int32_t cnt = m_i4TblNum;
  const int32_t first = m_i4SearchStand[0];
  const int32_t tFirst = cnt > 0 ? m_i4TblPos[0] : 0;
  const int32_t tLast = cnt > 0 ? m_i4TblPos[cnt - 1] : 0;
  // The search is done when every zone has finished, or when every zone falls and the start was
  // already at the table end opposite the direction. Moving left, a strong stop also ends it.
  bool done = allFinished;
  if (m_i4AFDir == -1) done = done || (n3 == Z && first == tLast) || anyStrong;
  else if (m_i4AFDir == 1) done = done || (n3 == Z && first == tFirst);
  // A one-time early reversal is allowed when moving left, if more than one zone falls or any is
  // steep, no reversal has happened yet, and the start is not the right bound.
  if (m_i4AFDir == -1 && (n3 > 1 || steep > 0) && m_i4ShortCnt == 0 && m_i4DirChgCnt == 0 && first != m_i4RBound) {
    m_i4ShortCnt = 1;
    m_i4AFState = AF_STATE_DIRCHG;
    if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[MZ]AFing[Short DIRCHG] m_i4AFDir %d \n", m_i4AFDir);
    return;
  }
  const bool atLast = cnt > 0 && m_i4TblIdx == cnt - 1;
  // The search goes on unless it is done, every zone is rising at the table end, or a peak exists
  // and the last table entry has been reached.
  if (!done && n6 < Z && !(maxPeak != 0 && atLast)) {
    if (atEnd) {
      // A pass counts by the way the lens went or, when it went less far
      // (a stuck lens), by the way the search sent it.
      if (llabs(static_cast<int64_t>(pos) - first) >= static_cast<int64_t>(m_i4RBound) - m_i4LBound ||
          llabs(static_cast<int64_t>(aim) - m_i4SearchFirstAim) >=
              static_cast<int64_t>(m_i4RBound) - m_i4LBound) {
        ++m_i4DirChgCnt;
      }
      m_i4AFState = AF_STATE_DIRCHG;
      if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[MZ]AFing[PL DIRCHG] m_i4AFDir %d \n", m_i4AFDir);
      return;
    }
    // Every zone is falling, flat or abnormal and at least one is falling, away from both bounds,
    // so the search reverses. m_i4ShortCnt counts these reversals.
    if (n3 > 0 && n3 + n4 + n5 == Z && first != m_i4LBound && first != m_i4RBound) {
      m_i4AFState = AF_STATE_DIRCHG;
      ++m_i4ShortCnt;
      if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[MZ]AFing[Short DIRCHG] m_i4AFDir %d \n", m_i4AFDir);
      return;
    }
    // Without a table the state stays as it was.
    if (cnt < 1) return;
    if (m_i4AFDir == 1) {
      if (m_i4TblIdx < cnt - 1) ++m_i4TblIdx;
    } else {
      m_i4LeftStepCore = 1;
      if (m_i4TblIdx > 0) --m_i4TblIdx;
    }
    if (m_i4TblIdx < 0) m_i4TblIdx = 0;
    if (m_i4TblIdx > cnt - 1) m_i4TblIdx = cnt - 1;
    setAFPos(m_i4TblPos[m_i4TblIdx]);
    if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[MZ]Set AF to next Pos: %d\n", m_i4TblPos[m_i4TblIdx]);
    m_i4PreRunCnt = 0;
    ++m_sFvMain.i4StepNum;
    // After the first entry, the state depends on the frame wait for the step size: a wait of 0
    // seeks directly, otherwise it pre-runs. Frame mode 1 always pre-runs.
    if (m_i4TblIdx == 0) m_i4AFState = AF_STATE_SEEK;
    else
      m_i4AFState = FrameWait(AbsDiff(m_i4TblPos[m_i4TblIdx], m_i4TblPos[m_i4TblIdx - 1])) == 0
                        ? AF_STATE_SEEK
                        : AF_STATE_PRERUN;
    if (m_i4FrameModeCore == 1) m_i4AFState = AF_STATE_PRERUN;
    // The whole table or 30 steps have been searched without a decision, so the lens goes to table
    // entry m_i4MZWord2, clipped into the table.
    if (m_sFvMain.i4StepNum >= cnt || m_sFvMain.i4StepNum >= kMZSteps) {
      m_sFvMain.i4StepNum = 0;
      m_sFvSecond.i4PeakFound = 0;
      m_sFvSecond.i4Done = 1;
      m_i4MZFinalPos = m_i4TblPos[clipValue(m_i4MZWord2, 0, cnt - 1)];
      m_i4AFState = AF_STATE_MOVETOBEST;
      if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[MZ][No peak stop] Full path searched\n");
    }
    return;
  }
  m_i4AFState = AF_STATE_MOVETOBEST;
  m_sFvSecond.i4Done = 1;
  // Preference order: the found peak, then the table end whose whole span fell, then entry
  // m_i4MZWord2, then the last table entry (0 when the table is empty).
  if (maxPeak != 0) {
    m_i4MZFinalPos = maxPeak;
    m_sFvSecond.i4PeakFound = 1;
  } else if (m_i4AFDir == 1 && n3 == Z && first == tFirst) {
    m_i4MZFinalPos = tFirst;
  } else if (m_i4AFDir == -1 && n3 == Z && first == tLast) {
    m_i4MZFinalPos = tLast;
  } else if (cnt > 0 && (n3 > 0 || n6 <= Z / 2)) {
    m_i4MZFinalPos = m_i4TblPos[clipValue(m_i4MZWord2, 0, cnt - 1)];
  } else {
    m_i4MZFinalPos = tLast;
  }
}

}  // namespace NS3A
