// Autofocus core: hybrid PD window classification, select and merge, the fine-search
// sub-window choice and the multi-source merge.

#include <stdlib.h>
#include <string.h>

#include "af_algo_core.h"
#include "qvn_platform_log.h"

// Chooses a focus target from the hybrid sources: PD windows, laser and stereo. hb_doPdSelect
// scores each PD window from spatial, distance, confidence and saturation tables and smooths
// changes of choice. hb_doPdMerge bins window targets on the focus-table edges and averages the
// heaviest bin, and hb_PDResultClassify splits windows into near and far groups by iterating two
// centres. hb_multiSourceMerge ranks the three sources by confidence level and priority,
// hb_multiSourceSelection adopts that mode unless the ROI's wait count is exceeded, and
// hb_multiSourceTarget turns the mode into a clipped target. hb_fsROISelect picks the fine-search
// FV window with the lowest S-count.
#define AF_TAG "AfAlgo"

namespace NS3A {

namespace {

// Success code returned by the hybrid routines here.
constexpr int32_t kHbOk = 100;
// Lens calibration value meaning "not set"; both ends must differ from it before targets are
// clipped to the search range.
constexpr int32_t kCalUnset = 65535;
// Upper bound on focus-table entries used as bin edges.
constexpr int32_t kTblMax = 30;

// Absolute value, saturated into int32.
int32_t Abs32(int64_t v) { return SaturatingCast<int32_t>(v < 0 ? -v : v); }

// 100 * part / whole clipped to 0..100; 0 when whole is 0.
int32_t PercentOf(uint64_t part, uint64_t whole) {
  if (whole == 0) return 0;
  if (part >= whole) return 100;
  // Here part is below whole, so the result is 0..99.
  return static_cast<int32_t>((part * 100u) / whole);
}

}  // namespace

// Maps each window's target from the search range onto 0..100 through get1DInterpolation; always
// returns kHbOk.
int32_t AfAlgo::hb_getPdSelDistanceTbl() {
  const int32_t n = clipValue(m_i4HbPdWinNumX * m_i4HbPdWinNumY, 0, AF_MULWIN_MAX);
  const int32_t lower = m_sAFOutput.i4SearchLow;
  const int32_t upper = m_sAFOutput.i4SearchHigh;
  for (int32_t i = 0; i < n; ++i) m_i4HbSelDist[i] = get1DInterpolation(m_sHbPdWin[i].u2Target, lower, upper, 0, 100);
  return kHbOk;
}

int32_t AfAlgo::hb_updatePdSelSpatialTbl() {
  const int32_t x = m_i4HbPdWinNumX;
  const int32_t y = m_i4HbPdWinNumY;
  const int32_t n = clipValue(x * y, 0, AF_MULWIN_MAX);
  for (int32_t i = 0; i < n; ++i) m_i4HbSelSpatial[i] = 60;
  if (n > 0 && x > 0) {
    // The centre cell is row y/2 and column x/2 for odd widths, x/2 - 1 for even ones. A 3x3 grid
    // gives c = 3 + 1 + 1 - 1 = 4, and a 4x4 grid gives 8 + 0 + 2 - 1 = 9; every other window
    // scores 60.
    const int32_t c = (y / 2) * x + (x % 2) + x / 2 - 1;
    if (c >= 0 && c < n) m_i4HbSelSpatial[c] = 100;
  }
  return kHbOk;
}

// Splits PD windows into near and far groups by iterating two confidence-weighted centres over
// target. Returns -102 when all targets are zero or fewer than two windows have confidence, and
// -999 when a group's weight becomes zero. Otherwise returns kHbOk with both centres and the near
// group's mean distance and confidence, each -1 when no near window has confidence.
int32_t AfAlgo::hb_PDResultClassify(int32_t& nearCenter, int32_t& farCenter, int32_t& nearAvgDist,
                                    int32_t& nearAvgConf) {
  int32_t tar[AF_MULWIN_MAX], conf[AF_MULWIN_MAX], val[AF_MULWIN_MAX];
  // All AF_MULWIN_MAX windows are copied, though only the first n are used.
  for (int32_t i = 0; i < AF_MULWIN_MAX; ++i) {
    tar[i] = m_sHbPdWin[i].u2Target;
    conf[i] = m_sHbPdWin[i].u2Conf;
    val[i] = m_sHbPdWin[i].i4Value;
  }
  const int32_t n = clipValue(m_i4HbPdWinNumX * m_i4HbPdWinNumY, 0, AF_MULWIN_MAX);
  int32_t noTar = 0, noConf = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (tar[i] <= 0) ++noTar;
    if (conf[i] <= 0) ++noConf;
  }
  const int32_t valid = n - noConf;
  if (noTar == n || valid < 2) {
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[HB][PD Classify] valid pd info not enough %d/%d\n", valid, n);
    }
    return -102;
  }
  // Stable exchange sort by target.
  for (int32_t i = 0; i < n; ++i) {
    // A bubble sort keeps equal targets in their original order and carries conf and val with
    // them.
    for (int32_t j = 0; j + 1 < n - i; ++j) {
      if (tar[j] > tar[j + 1]) {
        int32_t t = tar[j]; tar[j] = tar[j + 1]; tar[j + 1] = t;
        t = conf[j]; conf[j] = conf[j + 1]; conf[j + 1] = t;
        t = val[j]; val[j] = val[j + 1]; val[j + 1] = t;
      }
    }
  }
  int32_t nearFlag[AF_MULWIN_MAX];
  // The initial split marks the lower half of the sorted targets far and the upper half near.
  for (int32_t i = 0; i < n; ++i) nearFlag[i] = i < n / 2 ? 0 : 1;
  memcpy(m_i4HbClassNear, nearFlag, sizeof(int32_t) * static_cast<size_t>(n));
  // Starting centres sit at the quarter points: n 9 gives q 2, so near starts at tar[6] and far at
  // tar[2].
  const int32_t q = n / 4;
  int32_t cNear = tar[3 * q];
  int32_t cFar = tar[q];
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[HB][PD Classify] ");
    for (int32_t i = 0; i < n; ++i) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[%d](%d, %d, %d) ", i, tar[i], conf[i], val[i]);
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[HB][PD Classify] init_idx_near %d init_idx_far %d \n", 3 * q, q);
  }
  const HYBRID_SOURCE_CFG_T& pc = m_sHbCfgPD;
  for (int32_t it = 0; it < 31; ++it) {
    // m_i4HbClassPrev keeps the split that entered the current pass.
    memcpy(m_i4HbClassPrev, nearFlag, sizeof(int32_t) * static_cast<size_t>(n));
    int64_t wN = 0, wF = 0, sN = 0, sF = 0;
    for (int32_t i = 0; i < n; ++i) {
      // Each window is weighted by confidence class: above the strong threshold uses
      // m_i4HbPdClassW[2], above the weak one [1], and otherwise [0].
      const int64_t w = conf[i] > pc.i4SrcStrongThr ? m_i4HbPdClassW[2]
                        : conf[i] > pc.i4SrcWeakThr  ? m_i4HbPdClassW[1]
                                                     : m_i4HbPdClassW[0];
      if (nearFlag[i]) {
        wN += w;
        sN += w * tar[i];
      } else {
        wF += w;
        sF += w * tar[i];
      }
    }
    // A group whose weights total zero, including an empty group, aborts the classification.
    if (wN == 0 || wF == 0) return -999;
    const int32_t newNear = SaturatingCast<int32_t>(sN / wN);
    const int32_t newFar = SaturatingCast<int32_t>(sF / wF);
    // The loop stops when neither centre nor any assignment changed, or after 31 passes.
    bool same = newNear == cNear && newFar == cFar;
    for (int32_t i = 0; i < n; ++i) {
      // A window equally far from both centres goes to near.
      const int32_t f = Abs32(static_cast<int64_t>(tar[i]) - newNear) <= Abs32(static_cast<int64_t>(tar[i]) - newFar) ? 1 : 0;
      if (f != nearFlag[i]) same = false;
      nearFlag[i] = f;
    }
    cNear = newNear;
    cFar = newFar;
    if (same) break;
  }
  memcpy(m_i4HbClassNear, nearFlag, sizeof(int32_t) * static_cast<size_t>(n));
  memcpy(m_i4HbClassTarget, tar, sizeof(int32_t) * static_cast<size_t>(n));
  int64_t cs = 0, ds = 0;
  int32_t cnt = 0;
  for (int32_t i = 0; i < n; ++i) {
    // Zero-confidence windows are left out of the near averages.
    if (nearFlag[i] && conf[i] != 0) {
      cs += conf[i];
      ds += Abs32(static_cast<int64_t>(tar[i]) - cNear);
      ++cnt;
    }
  }
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[HB][PD Classify] res ");
    for (int32_t i = 0; i < n; ++i) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[%d](%d, %d, %d) ", i, tar[i], conf[i], nearFlag[i]);
  }
  nearCenter = cNear;
  farCenter = cFar;
  nearAvgDist = cnt > 0 ? static_cast<int32_t>(ds / cnt) : -1;
  nearAvgConf = cnt > 0 ? static_cast<int32_t>(cs / cnt) : -1;
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG,
                       "[HB][PD Classify] cur_near_center %d,  cur_far_center %d, near_avg_dist %d, near_avg_conf %d\n",
                       nearCenter, farCenter, nearAvgDist, nearAvgConf);
  }
  return kHbOk;
}

// Picks one PD window by w = spatial*W0 + distance*W1 + confidence*W2 + saturation*W3, set to zero
// below the weak threshold; the first of equal maxima wins. The caller's index is the previous
// choice, and a different best replaces it only after m_i4PdSelSmooth + 1 calls in a row whose
// best differs from it. Returns AF_ERR_NOT_READY for single-window or scan mode, all-zero targets
// or a bad grid, and kHbOk without outputs when merging frames with no update.
int32_t AfAlgo::hb_doPdSelect(int32_t state, int32_t& dac, int32_t& conf, int32_t& pd, int32_t& index) {
  (void)state;
  if (m_i4PdSingleWin >= 1 || m_i4PdScanModeCore >= 1) return AF_ERR_NOT_READY;
  const int32_t n = m_i4HbPdWinNumX * m_i4HbPdWinNumY;
  bool any = false;
  for (int32_t i = 0; i < AF_MULWIN_MAX; ++i) any = any || m_sHbPdWin[i].u2Target != 0;
  if (!any) {
    if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "PDSEL init pd not ready");
    return AF_ERR_NOT_READY;
  }
  if (n > AF_MULWIN_MAX || n <= 0) {
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "PDSEL block too large, not support merged/select use center block.");
    }
    return AF_ERR_NOT_READY;
  }
  if (m_i4PdMergeFrames > 1 && m_i4HbIsUpdate == 0) {
    if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "PDSEL selectSkip pure %d", m_i4HbPdInUpdate);
    return kHbOk;
  }
  hb_updatePdSelSpatialTbl();
  for (int32_t i = 0; i < n; ++i) {
    m_i4HbSelConf[i] = m_sHbPdWin[i].u2Conf;
    // The saturation score is 100 minus the window's S-count as a percent of its area; windows
    // with zero area score 0.
    m_i4HbSelSatu[i] = m_sMulWin.u8Area[i] == 0
                           ? 0
                           : clipValue(100 - PercentOf(m_sMulWin.u8SCnt[i], m_sMulWin.u8Area[i]), 0, 100);
  }
  hb_getPdSelDistanceTbl();
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "PDSEL sp w %dx%d,", m_i4HbPdWinNumX, m_i4HbPdWinNumY);
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, " table ");
    for (int32_t i = 0; i < n; ++i) {
      platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, ", #%d |%d, %d|", i, m_sHbPdWin[i].u2Target, m_i4HbSelDist[i]);
    }
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, " stat ");
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "PDSEL weight ");
  }
  int32_t best = 0;
  for (int32_t i = 0; i < n; ++i) {
    int64_t w = static_cast<int64_t>(m_i4HbSelSpatial[i]) * m_i4PdSelW[0] +
                static_cast<int64_t>(m_i4HbSelDist[i]) * m_i4PdSelW[1] +
                static_cast<int64_t>(m_i4HbSelConf[i]) * m_i4PdSelW[2] +
                static_cast<int64_t>(m_i4HbSelSatu[i]) * m_i4PdSelW[3];
    if (m_i4HbSelConf[i] < m_sHbCfgPD.i4WeakThr) w = 0;
    m_i4HbSelWeight[i] = SaturatingCast<int32_t>(w);
    if (m_i4HbSelWeight[i] > m_i4HbSelWeight[best]) best = i;
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "#%d %d|%d+%d+%d+%d|, ", i, m_i4HbSelWeight[i], m_i4HbSelSpatial[i],
                         m_i4HbSelDist[i], m_i4HbSelConf[i], m_i4HbSelSatu[i]);
    }
  }
  const int32_t maxIdx = best;
  // An index of -1 means there is no previous choice, so best is taken at once.
  if (index == -1 || best == index) {
    m_i4HbSelChgCnt = 0;
  } else {
    const int32_t before = m_i4HbSelChgCnt;
    if (m_i4HbSelChgCnt < INT32_MAX) ++m_i4HbSelChgCnt;
    if (before >= m_i4PdSelSmooth) {
      m_i4HbSelChgCnt = 0;
    } else {
      best = index;
    }
  }
  // The debug.af.pdsubidx property overrides the choice when it lies in 0..n-1.
  const int32_t manual = my_proporty_get_int32("debug.af.pdsubidx", -1);
  if (manual >= 0 && manual < n) {
    best = manual;
    if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "PDSEL manual set index %d", manual);
  }
  // A previous index from the caller may lie outside the current grid.
  best = clipValue(best, 0, n - 1);
  // With face status 1 the reported index is forced to 0, while dac, conf and pd still come from
  // best.
  index = clipValue(m_i4FDStatus == 1 ? 0 : best, 0, n - 1);
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "PDSEL pdw select %d max %d(%d), chg cnt %d(%d), ", index, maxIdx,
                       m_i4HbSelWeight[maxIdx], m_i4HbSelChgCnt, m_i4PdSelSmooth);
  }
  dac = m_sHbPdWin[best].u2Target;
  // The target is clipped to the search range only once both lens calibration ends are set.
  if (m_i4LensCalPos[0] != kCalUnset && m_i4LensCalPos[1] != kCalUnset) {
    const int32_t lower = m_sAFOutput.i4SearchLow;
    const int32_t upper = m_sAFOutput.i4SearchHigh;
    const int32_t raw = dac;
    dac = clipValue(dac, lower, upper);
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "limit %d on %d~%d, inf %d , mac %d, pos %d", dac, lower, upper,
                         m_i4LensCalPos[0], m_i4LensCalPos[1], raw);
    }
  }
  conf = m_sHbPdWin[best].u2Conf;
  pd = m_sHbPdWin[best].i4Value;
  return kHbOk;
}

// Merges PD windows into one target. Windows below a confidence threshold are skipped, and each
// remaining window adds its weight to the two bins around its target on the focus-table edges. The
// heaviest bin's weighted mean target and PD value are returned, with conf set to the dominant
// class's mean confidence. index becomes the window closest to that target, with S-count added as
// a penalty.
int32_t AfAlgo::hb_doPdMerge(int32_t state, int32_t base, int32_t& dac, int32_t& conf, int32_t& pd, int32_t& index) {
  if (m_i4PdSingleWin >= 1 || m_i4PdScanModeCore >= 1) return AF_ERR_NOT_READY;
  const int32_t n = m_i4HbPdWinNumX * m_i4HbPdWinNumY;
  bool any = false;
  for (int32_t i = 0; i < AF_MULWIN_MAX; ++i) any = any || m_sHbPdWin[i].u2Target != 0;
  if (!any) {
    if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "PDMUL init pd not ready");
    return AF_ERR_NOT_READY;
  }
  if (n > AF_MULWIN_MAX || n <= 0) {
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "PDMUL block too large, not support merged/select use center block.");
    }
    return AF_ERR_NOT_READY;
  }
  if (m_i4PdMergeFrames > 1 && m_i4HbIsUpdate == 0) {
    if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "PDMUL mergedSkip pure %d", m_i4HbPdInUpdate);
    return kHbOk;
  }
  const bool firstMerge = m_i4HbMergePreBin == -1;
  const int32_t lower = m_sAFOutput.i4SearchLow;
  const int32_t upper = m_sAFOutput.i4SearchHigh;
  // Bin edges over the focus table; edge[0] is the edge below table entry 0.
  const int32_t k = clipValue(m_sAF_Coef.sTABLE.i4NormalNum, 0, kTblMax);
  int32_t edge[kTblMax + 2];
  edge[0] = 0;
  // Table positions are shifted by the coefficient offset plus the posture offset, and edges 0 and
  // 1023 close the range; the bracket search below takes the first j with edge[j] <= target <=
  // edge[j+1].
  const int64_t off = static_cast<int64_t>(m_sAF_Coef.i4Offset) + m_i4PostureOffset;
  for (int32_t j = 0; j < k; ++j) edge[j + 1] = SaturatingCast<int32_t>(off + m_sAF_Coef.sTABLE.i4Pos[j]);
  edge[k + 1] = 1023;
  int64_t binW[kTblMax + 2] = {}, binT[kTblMax + 2] = {}, binP[kTblMax + 2] = {};
  const int32_t nb = k + 2;

  const HYBRID_SOURCE_CFG_T& pc = m_sHbCfgPD;
  int64_t sumH = 0, sumM = 0, sumL = 0;
  int32_t cntH = 0, cntM = 0, cntL = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t c = m_sHbPdWin[i].u2Conf;
    if (c >= pc.i4SrcStrongThr) {
      sumH += c;
      ++cntH;
    } else if (c > pc.i4SrcWeakThr) {
      sumM += c;
      ++cntM;
    } else {
      sumL += c;
      ++cntL;
    }
  }
  int32_t maxConf, thres;
  // The dominant class is strong when it outnumbers medium, otherwise medium if any, otherwise
  // low. The threshold is weak + 1 unless only low-confidence windows exist, in which case it is
  // 0.
  if (cntH > 0 && cntH > cntM) {
    maxConf = static_cast<int32_t>(sumH / cntH);
    thres = SaturatingAdd(pc.i4SrcWeakThr, 1);
  } else if (cntM > 0) {
    maxConf = static_cast<int32_t>(sumM / cntM);
    thres = SaturatingAdd(pc.i4SrcWeakThr, 1);
  } else {
    maxConf = cntL > 0 ? static_cast<int32_t>(sumL / cntL) : 0;
    thres = 0;
  }
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "PDMUL confH %03d, confM %03d, confL %03d, max_conf %d, conf_thres %d\n",
                       cntH, cntM, cntL, maxConf, thres);
  }
  // The distance unit is a quarter of the search range, at least 1.
  const int32_t dist = clipValue(Abs32(static_cast<int64_t>(upper) - lower) / 4, 1, 1023);
  for (int32_t i = 0; i < n; ++i) {
    const AFPD_BLOCK_T& b = m_sHbPdWin[i];
    // Confidence is reduced by i4Word2 percent: word 20 with conf 80 gives (80 * 80) / 100 = 64.
    const int32_t c = (100 - clipValue(b.i4Word2, 0, 100)) * b.u2Conf / 100;
    int64_t w = c;
    const int32_t d = Abs32(static_cast<int64_t>(b.u2Target) - m_i4HbPdWinDac[i]);
    // A window whose target lies more than one unit from its stored DAC is right-shifted by d /
    // dist + 1. For d of 2.5 units the shift is 3, so the weight becomes c / 8.
    if (c >= pc.i4SrcWeakThr && d > dist) {
      const int32_t sh = d / dist + 1;
      w = sh >= 31 ? 0 : (c >> sh);
    }
    if (c < thres) continue;
    for (int32_t j = 0; j <= k; ++j) {
      if (b.u2Target >= edge[j] && b.u2Target <= edge[j + 1]) {
        // Each window counts in both bins j and j+1, so neighbouring bins overlap; a target on a
        // shared edge uses the first bracket that contains it.
        for (int32_t m = j; m <= j + 1; ++m) {
          binW[m] += w;
          binT[m] += w * b.u2Target;
          binP[m] += w * b.i4Value;
        }
        break;
      }
    }
  }
  // runMax starts at 1, so a bin with zero total weight is never chosen, and sel -1 is the error
  // path; the >= lets the last of equal bins win.
  int64_t runMax = 1;
  int32_t sel = -1;
  if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "PDMUL Bin ");
  for (int32_t m = 0; m < nb; ++m) {
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[%d]=%d,(%lld,%lld,%lld) ", m, edge[m],
                         static_cast<long long>(binW[m]), static_cast<long long>(binW[m] ? binT[m] / binW[m] : 0),
                         static_cast<long long>(binW[m] ? binP[m] / binW[m] : 0));
    }
    if (binW[m] >= runMax) {
      runMax = binW[m];
      sel = m;
    }
  }
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "PDMUL most bin[%04d], cnt %lld\n", sel, static_cast<long long>(runMax));
  }
  if (sel < 0) {
    if (m_i4LogEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "PDMUL mergedError! sel_bin = %d\n", sel);
    return AF_ERR_NOT_READY;
  }
  int32_t mergedPos = static_cast<int32_t>(binT[sel] / binW[sel]);
  const int32_t mergedPd = SaturatingCast<int32_t>(binP[sel] / binW[sel]);
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG,
                       "PDMUL mergedConf %d, mergedPos %d, mergedPd %d, binIdx %d, preIdx %d, maxIdx %d\n", maxConf,
                       mergedPos, mergedPd, sel, m_i4HbMergePreBin, nb - 1);
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "PDMUL select: base %d, ", base);
  }
  // m_i4HbMergePreBin -1 marks that no merge has run yet, and the first merge always sets index.
  m_i4HbMergePreBin = sel;
  int32_t win = 0, winCost = 1023, winTar = 0;
  for (int32_t i = 0; i < n; ++i) {
    const AFPD_BLOCK_T& b = m_sHbPdWin[i];
    if (b.u2Conf < thres) continue;
    // Cost is the distance to the merged target plus the S-count percent scaled by base / 100, and
    // ties go to the higher target. Distance 12 with 30 percent and base 50 costs 12 + 15 = 27.
    const int64_t s = static_cast<int64_t>(PercentOf(m_sMulWin.u8SCnt[i], m_sMulWin.u8Area[i])) * base / 100;
    const int32_t cost = SaturatingCast<int32_t>(Abs32(static_cast<int64_t>(mergedPos) - b.u2Target) + s);
    if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "#%d:%d(%d),", i, cost, b.u2Target);
    if (cost < winCost || (cost == winCost && b.u2Target > winTar)) {
      win = i;
      winCost = cost;
      winTar = b.u2Target;
    }
  }
  if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, " most bin[%03d], winidx %d\n", sel, win);
  const int32_t manual = my_proporty_get_int32("debug.af.pdsubidx", -1);
  if (manual >= 0 && manual < n) {
    win = manual;
    if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "PDMUL manual set index %d\n", manual);
  }
  if (firstMerge) {
    index = win;
    if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "PDMUL pdw init, %d\n", win);
  } else if (state == 11) {
    if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "PDMUL pdw NOT change, %d, cnt %d\n", index, win);
  } else {
    index = win;
    if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "PDMUL pdw change, %d\n", win);
  }
  // With face status 1 the index is forced to 0, but the merged target is unaffected.
  if (m_i4FDStatus == 1) index = 0;
  index = clipValue(index, 0, n - 1);
  if (m_i4LensCalPos[0] != kCalUnset && m_i4LensCalPos[1] != kCalUnset) {
    const int32_t raw = mergedPos;
    mergedPos = clipValue(mergedPos, lower, upper);
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "PDMUL limit %d on %d~%d, inf %d , mac %d, pos %d", mergedPos,
                         lower, upper, m_i4LensCalPos[0], m_i4LensCalPos[1], raw);
    }
  }
  dac = mergedPos;
  conf = maxConf;
  pd = mergedPd;
  return kHbOk;
}

// Chooses the fine-search window in three stages. If every S-count is nonzero, the one with the
// smallest count wins. Otherwise the centre wins when its count is zero. Failing both, the
// zero-count window with the largest Fv2 rounded down to tens wins, with later windows winning
// ties.
int32_t AfAlgo::hb_fsROISelect(int32_t& index) {
  const int32_t prod = m_i4HbFvWinNumX * m_i4HbFvWinNumY;
  const int32_t m = clipValue(prod, 0, AF_MULWIN_MAX);
  // The centre index must stay inside the 25 window sums.
  const int32_t centre = clipValue(prod / 2, 0, m > 0 ? m - 1 : 0);
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[HB][fsROI] s:");
    for (int32_t i = 0; i < m; ++i) {
      platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, " %lld,", static_cast<long long>(m_sMulWin.u8SCnt[i]));
    }
  }
  // If no count falls below this start value, including an empty grid, window 0 is chosen.
  uint64_t minS = 999999999u;
  int32_t minIdx = 0;
  for (int32_t i = 0; i < m; ++i) {
    if (m_sMulWin.u8SCnt[i] < minS) {
      minS = m_sMulWin.u8SCnt[i];
      minIdx = i;
    }
  }
  if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, ". min (%d)%lld. ", minIdx, static_cast<long long>(minS));
  if (minS > 0) {
    index = minIdx;
    if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "select %d", index);
    return kHbOk;
  }
  if (m_sMulWin.u8SCnt[centre] == 0) {
    index = centre;
    if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "select center %d", index);
    return kHbOk;
  }
  int32_t pick = -1;
  for (int32_t i = 0; i < m; ++i) {
    const uint64_t fv = m_sMulWin.u8Fv2[i];
    // Rounding down to tens lets near-equal values tie, and the later window then wins.
    const uint64_t r = fv - fv % 10;
    m_i8HbFsSort[i] = SaturatingCast<int64_t>(r);
    if (m_sMulWin.u8SCnt[i] != 0) continue;
    if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, " (%d)%lld,", i, static_cast<long long>(m_i8HbFsSort[i]));
    if (pick < 0 || m_i8HbFsSort[i] >= m_i8HbFsSort[pick]) pick = i;
  }
  index = pick < 0 ? 0 : pick;
  if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, ". select %d", index);
  return kHbOk;
}

// Modes 1, 2 and 4 are kept unchanged. Otherwise each source gets a level 1..3 from its confidence
// and thresholds, a priority from row 3 - level of m_i4HbMultiSrc, and a score of priority + 32 *
// level; a disabled source scores -33. A weak laser with priority 5 scores 37, and a strong PD
// with priority 0 scores 96.
int32_t AfAlgo::hb_multiSourceMerge() {
  if (m_i4HbMode == 1 || m_i4HbMode == 2 || m_i4HbMode == 4) {
    m_i4HbPreMode = m_i4HbMode;
    m_i4HbMergedMode = m_i4HbMode;
    return 0;
  }
  // Order: laser, stereo, PD (ties go to the earlier one).
  const int32_t on[3] = {m_i4HbLdOn, m_i4HbSdOn, m_i4HbPdOn};
  const int32_t tar[3] = {m_i4HbLdDac, m_i4HbSdDac, m_i4HbPdDac};
  const int32_t cf[3] = {m_i4HbLdConf, m_i4HbSdConf, m_i4HbPdConf};
  const HYBRID_SOURCE_CFG_T* cfg[3] = {&m_sHbCfgLD, &m_sHbCfgSD, &m_sHbCfgPD};
  const int32_t modeOf[3] = {4, 1, 2};
  int32_t lv[3], pri[3], score[3];
  int32_t best = 0;
  for (int32_t s = 0; s < 3; ++s) {
    lv[s] = cf[s] <= cfg[s]->i4SrcWeakThr ? 1 : cf[s] >= cfg[s]->i4SrcStrongThr ? 3 : 2;
    pri[s] = m_i4HbMultiSrc[3 - lv[s]][s];
    score[s] = on[s] ? SaturatingCast<int32_t>(static_cast<int64_t>(pri[s]) + 32 * lv[s]) : -33;
    if (score[s] > score[best]) best = s;
  }
  m_i4HbMergedMode = modeOf[best];
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG,
                       "[HB][Multi] (LD,SD,PD) tar(%3d,%3d,%3d) priority(%3d,%3d,%3d) conf(%3d,%3d,%3d)\n[HB][Multi] "
                       "merge:%3d, week,strong (%3d,%3d)(%3d,%3d)(%3d,%3d) conf Lv(%3d,%3d,%3d)\n",
                       tar[0], tar[1], tar[2], pri[0], pri[1], pri[2], cf[0], cf[1], cf[2], m_i4HbMergedMode,
                       cfg[0]->i4SrcWeakThr, cfg[0]->i4SrcStrongThr, cfg[1]->i4SrcWeakThr, cfg[1]->i4SrcStrongThr,
                       cfg[2]->i4SrcWeakThr, cfg[2]->i4SrcStrongThr, lv[0], lv[1], lv[2]);
  }
  // The previous mode is seeded with the merged mode only while it is still 0.
  if (m_i4HbPreMode == 0) m_i4HbPreMode = m_i4HbMergedMode;
  return kHbOk;
}

// Uses the merged mode unless the current ROI's wait count (ROI 1 AP, 3 FD, 4 centre) exceeds
// i4WaitMax, in which case the previous mode is kept. Other ROI values never wait.
int32_t AfAlgo::hb_multiSourceSelection(int32_t& mode, int32_t isMonitor) {
  (void)isMonitor;
  const int32_t roi = m_sAFOutput.i4ROISel;
  const int32_t* wait = roi == 1 ? &m_i4HbWaitCntAP : roi == 3 ? &m_i4HbWaitCntFD : roi == 4 ? &m_i4HbWaitCntCen : nullptr;
  if (wait != nullptr && *wait > m_sHbSourceCfg.i4WaitMax) {
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "HBTrackS4 QueryWaitCnt Cen %d AP %d FD %d\n", m_i4HbWaitCntCen,
                         m_i4HbWaitCntAP, m_i4HbWaitCntFD);
    }
    m_i4HbMode = m_i4HbPreMode;
  } else {
    m_i4HbMode = m_i4HbMergedMode;
    if (m_i4HbMode != m_i4HbPreMode && m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "HBTrackS4 mode select %d, pre mode %d\n", m_i4HbMode, m_i4HbPreMode);
    }
  }
  m_i4HbPreMode = m_i4HbMode;
  mode = m_i4HbMode;
  return kHbOk;
}

// Fills target from the chosen source: laser distance, PD value or stereo depth, plus its
// confidence. The source's stored DAC is clipped to the search range in place, and the level uses
// cfg's weak and strong thresholds. Any other mode yields the current lens position with zeros.
int32_t AfAlgo::hb_multiSourceTarget(int32_t mode, HYBRID_SOURCE_CFG_T cfg, HYBRID_TARGET_T& target,
                                     int32_t isMonitor) {
  (void)isMonitor;
  int32_t* tar = nullptr;
  int32_t value = 0, conf = 0;
  if (mode == 4) {
    tar = &m_i4HbLdDac;
    value = m_i4HbLdDist;
    conf = m_i4HbLdConf;
  } else if (mode == 2) {
    tar = &m_i4HbPdDac;
    value = m_i4HbPdValue;
    conf = m_i4HbPdConf;
  } else if (mode == 1) {
    tar = &m_i4HbSdDac;
    value = m_i4HbSdDepth;
    conf = m_i4HbSdConf;
  }
  if (tar == nullptr) {
    target = {getCurPos(), 0, 0, 0, mode};
    return kHbOk;
  }
  *tar = clipValue(*tar, m_sAFOutput.i4SearchLow, m_sAFOutput.i4SearchHigh);
  const int32_t level = conf <= cfg.i4WeakThr ? 1 : conf >= cfg.i4StrongThr ? 3 : 2;
  target = {*tar, value, conf, level, mode};
  return kHbOk;
}

}  // namespace NS3A
