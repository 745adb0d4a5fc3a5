// Autofocus object: hybrid fine search around the source target, its step size
// and direction, and the point-light statistics reset.

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "af_algo_control.h"
#include "qvn_platform_log.h"

#define AFC_TAG "AfAlgoC"

namespace NS3A {

namespace {

// Status value returned by the hybrid fine-search helpers in this file.
constexpr int32_t kHbOk = 100;
// Limit on table entries used, the same 30 that handleAF applies to the search range.
constexpr int32_t kTblMax = 30;

int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }

// Step kinds of one fine-search decision.
enum : int32_t { kKeep = 0, kPeak = 1, kSmooth = 2, kPlTarget = 4, kRangeEnd = 5, kVCurve = 100 };

}  // namespace

// Maximum trackers start at zero. Minimum trackers start at high seeds, so the first sample after
// a reset replaces them.
void AfcAlgo::pl_resetStats() {
  memset(&m_sPLStats, 0, sizeof(m_sPLStats));
  memset(m_u4PLGAvg, 0, sizeof(m_u4PLGAvg));
  m_u8PLWArea = 0;
  m_u8PLWAreaMax = 0;
  m_u8PLTotAreaMax = 0;
  m_u8PLSCntMax = 0;
  m_u8PLWAreaMin = UINT64_MAX;
  m_u8PLTotAreaMin = UINT64_MAX;
  m_u8PLSCntMin = 4294967295ull;
  m_i4PLWAreaMinIdx = m_i4PLTotAreaMinIdx = m_i4PLSCntMinIdx = 0;
  m_i4PLOutlier = 0;
  m_i4PLUsableMax = 0;
  m_i4PLUsableMin = 16385;
  m_i4PlEqPosMax = 0;
  m_i4PlEqPosMin = 1023;
  if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[PLF] reset PL stat");
}

// Points the fine search from the current position toward the target. When they are equal, it
// moves down from at or above the top of the search range and up otherwise. It always returns
// kHbOk.
int32_t AfcAlgo::hb_predictFsDirection(int32_t cur, int32_t tgt, int32_t& dir) {
  if (m_sHbParam.i4FsDirPre > 0) hb_sourceHisotry(3, m_sHbTarget, m_sHbParam.i4FsDirPre, 0, tgt);
  if (tgt < cur) dir = -1;
  else if (tgt > cur) dir = 1;
  else dir = cur >= m_sAFOutput.i4SearchHigh ? -1 : 1;
  return kHbOk;
}

// Finds the ISO bracket k: 0 below t[1], j where t[j] <= iso < t[j+1] for j = 1..5, else 6. It
// then interpolates the step weight between rows k and k+1. Example: with t = 100, 200, 400, 800
// and so on, ISO 300 gives k = 2, between rows 2 and 3.
int32_t AfcAlgo::hb_getISOStep(int32_t iso, int32_t type) {
  const int32_t* t = m_i4ISOTbl;
  int32_t k = 6;
  if (iso < t[1]) {
    k = 0;
  } else {
    for (int32_t j = 1; j <= 5; ++j) {
      if (t[j] <= iso && iso < t[j + 1]) {
        k = j;
        break;
      }
    }
  }
  // Columns: normal, touch, face. The set-up gives no separate point-light table,
  // so a saturated spot keeps the normal one.
  const int32_t col = type == 3 ? 2 : type == 2 ? 1 : 0;
  // Type 3 picks column 2 and type 2 column 1. Types 0, 1, 4 and 5 use column 0.
  return get1DInterpolation(iso, t[k], t[k + 1], m_sHbParam.i4FsStepW[k][col], m_sHbParam.i4FsStepW[k + 1][col]);
}

// The step is built from three percentages and the local table step. p is the table-position
// weight, q the ISO weight, and the product q * p * tableStep is divided by 10000.
int32_t AfcAlgo::hb_getCurFineSearchStep(int32_t pos, int32_t conf, int32_t& step, int32_t& tableStep,
                                         int32_t& index, int32_t log) {
  hb_getCurAFTableSize(pos, tableStep, index, 0);
  const int32_t k = clipValue(m_sAF_Coef.sTABLE.i4NormalNum, 0, kTblMax);
  // Weights the two ends of a pair by the table index. Example: k = 10, index 4 and pair {80, 120}
  // give (120*4 + 80*6) / 10 = 96.
  auto interp = [&](const int32_t* pair) {
    return k > 0 ? SaturatingCast<int32_t>(
                       (static_cast<int64_t>(pair[1]) * index + static_cast<int64_t>(pair[0]) * (k - index)) /
                       k)
                 : pair[0];
  };
  int32_t p, type;
  // An index at or outside the table ends takes the first plain fine-search value, with type 0.
  if (index < 1 || index >= k) {
    p = m_sHbParam.i4FsStep[0];
    type = 0;
  } else if (m_i4FDStatus == 1) {
    type = 3;
    p = interp(m_sHbParam.i4FaceStep);
  } else if (m_i4AFSTrigger != 0) {
    type = 2;
    p = interp(m_sHbParam.i4TouchStep);
  } else {
    type = 1;
    p = interp(m_sHbParam.i4FsStep);
  }
  int32_t q = hb_getISOStep(m_i4ISO, type);
  // A zero weight would give a zero step, so it becomes 100%.
  if (p == 0) p = 100;
  // In an unstable scene a flat profile or low confidence sets both weights to 100, so the step
  // equals the table step.
  if (!hb_checkSceneStable(0x18)) {
    if (m_i4ProfileFlat[0] == 1) type = 4;
    else if (conf < m_sHbParam.i4MidLowConf) type = 5;
    if (type == 4 || type == 5) p = q = 100;
  }
  // Example: q = 80, p = 50 and tableStep = 40 give 80 * 50 * 40 / 10000 = 16. The 128-bit product
  // cannot overflow before the division.
  step = SaturatingCast<int32_t>(static_cast<__int128>(q) * p * tableStep / 10000);
  if (log != 0 && m_i4DbgEnable) {
    const int32_t ti = clipValue(index, 0, kTblMax - 1);
    platform_log_print(
        PLATFORM_LOG_DEBUG, AFC_TAG,
        "[FS Step] PDConvTable cur %5d, pick table[%d]=%d + offset %d + pos %d = comp %d. fs step "
        "%d(%dx%dx%d) type %d table num %4d, ",
        pos, index, m_sAF_Coef.sTABLE.i4Pos[ti], m_sAF_Coef.i4Offset, m_i4PostureOffset,
        SaturatingCast<int32_t>(static_cast<int64_t>(m_sAF_Coef.sTABLE.i4Pos[ti]) + m_sAF_Coef.i4Offset +
                                m_i4PostureOffset),
        step, q, p, tableStep, type, k);
  }
  return kHbOk;
}

// Sets m_i4HbFsWin from the window matching the ROI selection: 1 uses the AP phase window, 3 the
// face window, and 4 the chosen sub-window or the AF window. Other selections leave the window
// unchanged. The sub-window index, 100 when none is used, and four window fields go to debug slots
// 179..183.
void AfcAlgo::hbFsStartWindow() {
  const int32_t roi = m_sAFOutput.i4ROISel;
  int32_t idx = 0;
  if (roi == 1) {
    const AFPD_BLOCK_T& w = m_sHbPdWinAP;
    const int32_t v[5] = {w.i4X, w.i4Y, w.i4W, w.i4H, w.i4Word};
    memcpy(m_i4HbFsWin, v, sizeof(v));
  } else if (roi == 3) {
    const HB_PD_WIN_FD_T& w = m_sHbPdWinFD;
    const int32_t v[5] = {w.i4X, w.i4Y, w.i4W, w.i4H, w.i4Word};
    memcpy(m_i4HbFsWin, v, sizeof(v));
  } else if (roi == 4) {
    if (m_i4HbFsSubWinOn == 1) {
      idx = clipValue(m_i4HbFsSubWin, 0, kFvSubWinMax - 1);
      const AFPD_BLOCK_ROI_t& w = m_sHbFvSubWin[idx];
      const int32_t v[5] = {w.i4X, w.i4Y, w.i4W, w.i4H, w.i4Info};
      memcpy(m_i4HbFsWin, v, sizeof(v));
    } else {
      idx = 100;
      const int32_t v[5] = {m_i4AFWinX, m_i4AFWinY, m_i4AFWinW, m_i4AFWinH, 0};
      memcpy(m_i4HbFsWin, v, sizeof(v));
    }
  }
  AFDebug(179, static_cast<uint32_t>(idx), 1);
  for (int i = 0; i < 4; ++i) AFDebug(static_cast<uint32_t>(180 + i), static_cast<uint32_t>(m_i4HbFsWin[i]), 1);
}

// Point-light step of the fine search, called once at least three steps are recorded. It picks a
// target from the recorded phase-detect results, or from an infinity-side table position. It keeps
// the lens inside a window around that target and decides when the sweep has covered enough to
// estimate the peak. It returns the step and sets kind.
int32_t AfcAlgo::hbFsPointLight(int32_t frame, int32_t cur, int32_t eqPos, int32_t fsStep, int32_t& kind) {
  const AF_PL_PARAM_T& pl = m_sPLParam;
  const HB_STEP_REC_T& r = m_sHbStepRec;
  const int32_t i = clipValue(r.i4Count - 1, 0, kHbStepMax - 1);
  const int32_t n = clipValue(m_sAF_Coef.sTABLE.i4NormalNum, 1, kTblMax);
  const int32_t off = m_sAF_Coef.i4Offset;
  const int32_t lower = m_sAFOutput.i4SearchLow, upper = m_sAFOutput.i4SearchHigh;
  const int32_t tableS = SaturatingAdd(off, m_sAF_Coef.sTABLE.i4Pos[0]);
  const int32_t tableE = SaturatingAdd(off, m_sAF_Coef.sTABLE.i4Pos[n - 1]);
  const int32_t infPos = SaturatingCast<int32_t>(static_cast<int64_t>(off) + m_sAF_Coef.sTABLE.i4Pos[1] +
                                                 m_i4PostureOffset + pl.TempErr + m_sAF_Coef.i4FAIL_POS);
  const bool dbg = m_i4DbgEnable != 0;
  if (dbg) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[PDAF_pl_FS] tableS(%d), tableE(%d)", tableS, tableE);
  // 1. Confident PD targets of the recorded steps.
  int32_t cnt = 0, bestIdx = -1, bestDiff = INT32_MAX, minTar = 1023;
  for (int32_t k = 0; k <= i; ++k) {
    if (r.i4PdConf[k] < pl.PDconfTH) continue;
    ++cnt;
    const int32_t d = AbsDiff(r.i4PdTar[k], r.i4EqPos[k]);
    if (d < bestDiff) {
      bestDiff = d;
      bestIdx = k;
    }
    if (r.i4PdTar[k] < minTar) minTar = r.i4PdTar[k];
  }
  // 2. Target and range.
  int32_t target, range;
  // Too few confident targets latches m_i4HbPlInfFlag, which is not cleared here. On later calls
  // that latch gives the fixed target 0 and range 30, unless the count is short again.
  if (cnt < pl.PDCntTH) {
    m_i4HbPlInfFlag = 1;
    target = infPos;
    range = pl.SearchRange_Inf;
  } else if (m_i4HbPlInfFlag == 0) {
    target = bestIdx >= 0 ? r.i4PdTar[bestIdx] : infPos;
    range = pl.SearchRange_PD;
  } else {
    target = 0;
    range = 30;
  }
  if (pl.PLParam58 == 1) target = minTar;
  m_i4PlPeakDefault = target;
  if (dbg) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                       "[PDAF_pl_FS]  i4InfPos = %d,  i4PDdiff_minIdx = %d, i4PL_tar = %d, i4Pl_range = %d, "
                       "i4PD_sort_ind = %d, Pltar_Inf = %d",
                       infPos, bestIdx, target, range, cnt, m_i4HbPlInfFlag);
  }
  // 3. Step.
  int32_t plStep = pl.StepMod == 1 ? pl.Size
                   : pl.StepMod == 0
                       ? SaturatingCast<int32_t>(static_cast<int64_t>(fsStep) * pl.FsStepRto / 10)
                       : fsStep;
  if (dbg) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[PDAF_pl_FS]  fsStepSize = %d,  PLFsStepRto = %d, Pl_fsStepSize = %d",
                       fsStep, pl.FsStepRto, plStep);
  }
  // 4. Window.
  const int32_t div = pl.PLParam41 != 0 ? pl.PLParam41 : 1;
  int32_t up;
  if (pl.FsRangeMode == 2) up = target < eqPos ? target : eqPos;
  else if (pl.FsRangeMode == 1)
    up = SaturatingCast<int32_t>(static_cast<int64_t>(target) + range / div);
  else
    up = SaturatingAdd(target, range);
  const int32_t lo = SaturatingSub(target, range);
  // Inside the window the lens keeps its direction. Outside it, the lens steps back toward the
  // window and the direction flips. A direction of 0 gives no step.
  const bool above = eqPos > tableE || eqPos > up;
  const bool below = !above && (eqPos < tableS || eqPos < lo);
  int32_t step = 0;
  const int32_t dirBefore = m_i4HbFineSearchDir;
  if (!above && !below) {
    step = SaturatingMultiply(m_i4HbFineSearchDir, plStep);
  } else if (m_i4HbFineSearchDir != 0) {
    step = below ? plStep : SaturatingNegate(plStep);
    if (below && m_i4HbFineSearchDir == -1) m_i4HbFineSearchDir = 1;
    if (above && m_i4HbFineSearchDir == 1) m_i4HbFineSearchDir = -1;
  }
  // Each direction change records the turn index. m_i4PlTurnIdx keeps only the first turn, while
  // both indexes are still 0.
  if (m_i4HbFineSearchDir != dirBefore) {
    if (m_sHbStepRec.i4TurnIdx == 0 && m_i4PlTurnIdx == 0) m_i4PlTurnIdx = i;
    m_sHbStepRec.i4TurnIdx = i;
  }
  if (dbg) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[PDAF_pl_FS]  fStep = %d,  a_fsStepSize= %d, m_i4HbFineSearchDir = %d",
                       step, plStep, m_i4HbFineSearchDir);
  }
  // 5. End test over the recorded equivalent positions.
  int32_t sorted[kHbStepMax];
  // The equivalent positions are insertion-sorted ascending, so the end test needs only the lowest
  // and the highest.
  for (int32_t k = 0; k <= i; ++k) sorted[k] = r.i4EqPos[k];
  for (int32_t a = 1; a <= i; ++a) {
    const int32_t v = sorted[a];
    int32_t b = a - 1;
    while (b >= 0 && sorted[b] > v) {
      sorted[b + 1] = sorted[b];
      --b;
    }
    sorted[b + 1] = v;
  }
  int32_t est = 0, fit = 0;
  kind = kKeep;
  const int32_t pdConf = r.i4PdConf[i];
  const bool infCheck = pl.PLParam55 == 1 && AbsDiff(infPos, target) <= pl.PLParam56 && pdConf >= pl.PLParam57;
  // Bit 9 of CtrlBit, or a confident target near the infinity position, sends the lens straight to
  // that position.
  if ((pl.CtrlBit & (1 << 9)) != 0 || infCheck) {
    est = clipValue(infPos, lower, upper);
    step = SaturatingSub(est, cur);
    kind = kPlTarget;
    if (dbg) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                         "[PDAF_pl_FS]  Inf_flag(%d), InfPD_check(%d), InfPD_dif(%d), InfPD_difTH(%d), conf %d (%d)",
                         (pl.CtrlBit >> 9) & 1, infCheck ? 1 : 0, AbsDiff(infPos, target), pl.PLParam56, pdConf,
                         pl.PLParam57);
    }
  } else {
    const int32_t lowEdge = lo > tableS ? lo : tableS;
    // The sweep counts as spanned once its lowest position is below the low edge and its highest
    // is above the table end or target + range / div. This second bound applies whatever
    // FsRangeMode chose above.
    const bool spanned = sorted[0] < lowEdge && (sorted[i] > tableE || sorted[i] > static_cast<int64_t>(target) + range / div);
    const bool timeout = pl.P > 0 && frame > pl.Timeout + m_sHbParam.i4FsTimeout;
    if (spanned || timeout) {
      fit = 1;
      est = clipValue(hb_isPLFindPeak(), lower, upper);
      const int32_t sp = m_sHbParam.i4FsSmoothPeak;
      // With smoothing, the move to the estimated peak is split over sp frames. Example: est 500,
      // cur 400 and sp 4 give a step of 25 and 3 more frames.
      if (sp < 2) {
        step = SaturatingSub(est, cur);
        kind = kPlTarget;
      } else {
        m_i4HbSmoothCnt = sp - 1;
        m_i4HbSmoothPos = est;
        step = SaturatingCast<int32_t>((static_cast<int64_t>(est) - cur) / sp);
        kind = kSmooth;
      }
    }
  }
  if (dbg) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[PDAF_pl_FS]  %d, %d, %d, %d", frame, cur, eqPos, step);
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                       "[PDAF_pl_FS]  i4Pos_sort[0] = %d,  i4Pos_sort[curIdx]= %d, i4EstiPeak = %d, curIdx = %d, InfPos = "
                       "%d, pl_Inf = %d, Fit=%d",
                       sorted[0], sorted[i], est, i, infPos, m_i4HbPlInfFlag, fit);
    for (int32_t k = 0; k <= i; ++k) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[PDAF_pl_FS]  i=%d, i4Pos_sort[i] = %d ", k, sorted[k]);
    }
  }
  return step;
}

// One frame of the hybrid fine search. Frame 1 sets up the direction, the window and the
// point-light eligibility. Every frame records the position, the focus value and the statistics. A
// decision on the last three samples picks the step, the next position and a status code in st. It
// always returns kHbOk.
int32_t AfcAlgo::hb_fineSearch(int32_t frame, int32_t cur, int32_t eqPos, HYBRID_TARGET_T& tgt, int32_t fsStep,
                               int64_t fv, int64_t gsum, int64_t scnt, int32_t& next, int32_t& st, int64_t stat1,
                               int64_t stat2, int64_t stat3, int64_t stat4) {
  const bool dbg = m_i4DbgEnable != 0;
  const int32_t lower = m_sAFOutput.i4SearchLow, upper = m_sAFOutput.i4SearchHigh;
  const AF_PL_PARAM_T& pl = m_sPLParam;
  const int32_t post = m_i4PostureOffset;
  m_i4CameraAngle = getCameraAngle();
  // 2. First frame.
  if (frame == 1) {
    pl_resetStats();
    m_i4HbFsRestart = 1;
    hbFsStartWindow();
    hb_predictFsDirection(cur, tgt.i4Pos, m_i4HbFineSearchDir);
    const uint32_t zx = static_cast<uint32_t>(m_i4ZoomWin[0]), zy = static_cast<uint32_t>(m_i4ZoomWin[1]);
    const uint32_t zw = static_cast<uint32_t>(m_i4ZoomWin[2]), zh = static_cast<uint32_t>(m_i4ZoomWin[3]);
    const uint32_t bl = static_cast<uint32_t>(clipValue(pl.BLimit, 0, 100));
    // The focus-rect centre must lie in the middle BLimit percent of the zoom window. Example: x
    // 0, width 1000 and BLimit 40 give 300..700.
    const uint32_t l = zx + zw * (100 - bl) / 200, rgt = zx + zw * (100 + bl) / 200;
    const uint32_t t = zy + zh * (100 - bl) / 200, b = zy + zh * (100 + bl) / 200;
    const uint32_t cx = static_cast<uint32_t>(m_i4HbFocusRect[0]) + static_cast<uint32_t>(m_i4HbFocusRect[2]) / 2;
    const uint32_t cy = static_cast<uint32_t>(m_i4HbFocusRect[1]) + static_cast<uint32_t>(m_i4HbFocusRect[3]) / 2;
    const bool centred = cx >= l && cx <= rgt && cy >= t && cy <= b;
    if (!centred && m_i4LogEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[PDAF_pl_FS] LRUD =%d %d %d %d, xy= %d %d\n", l, rgt, t, b, cx, cy);
    }
    const uint32_t nTbl = static_cast<uint32_t>(clipValue(m_sAF_Coef.sTABLE.i4NormalNum, 1, kTblMax));
    const uint32_t m = static_cast<uint32_t>(pl.PLParam54 < 2 ? 2 : pl.PLParam54);
    // The table index is nTbl / (m - 1), clipped to 1..nTbl. Example: 10 entries with PLParam54 =
    // 3 pick entry 4.
    const int32_t j = clipValue(static_cast<int32_t>(nTbl / (m - 1)), 1, static_cast<int32_t>(nTbl));
    m_i4HbPlInfPos = SaturatingCast<int32_t>(static_cast<int64_t>(m_sAF_Coef.i4Offset) +
                                             m_sAF_Coef.sTABLE.i4Pos[j - 1] + post);
    const bool tarOk = !(tgt.i4ConfLevel == 2 || tgt.i4ConfLevel == 3) || tgt.i4Pos < m_i4HbPlInfPos;
    const bool angleOk = m_i4CameraAngle >= pl.CtrlNibble4;
    const bool notFace = m_sAFOutput.i4ROISel != 3;
    const int32_t isoThr = (m_eAFMode == 2 || m_eAFMode == 3) ? pl.CtrlHigh : pl.CtrlLow;
    const bool isoOk = m_i4ISO > isoThr;
    // Point-light handling is allowed only if every check passes: the target, the camera angle, a
    // non-face ROI, the centred focus rect, the ISO and the scene test.
    m_i4HbFsPlOn =
        (tarOk && angleOk && notFace && centred && isoOk && hb_isPLScene(SaturatingCast<int32_t>(scnt)) != 0)
            ? 1
            : 0;
    if (dbg) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                         "HBTrackM2 fs__init   1 Dir %d (%3d -> %3d) predict %d. sub win %d (%d,%d,%d,%d)fs__ %d conf(%d) "
                         "tarPos(%d/%d) angle(%d/%d) isface(%d) isISO(%d) ISO(%d) isBound(%d)",
                         m_i4HbFineSearchDir, cur, tgt.i4Pos, m_sHbParam.i4FsDirPre, m_i4HbFsSubWin, m_i4HbFsWin[0],
                         m_i4HbFsWin[1], m_i4HbFsWin[2], m_i4HbFsWin[3], m_i4HbFsPlOn, tgt.i4ConfLevel, tgt.i4Pos,
                         m_i4HbPlInfPos, m_i4CameraAngle, pl.CtrlNibble4, notFace ? 0 : 1, isoOk ? 1 : 0, m_i4ISO,
                         centred ? 1 : 0);
    }
  }
  // 3. Restart.
  if (m_i4HbFsRestart != 0) {
    m_i4HbFsProbed = 0;
    m_i4HbFsDivider = 1;
    m_i4HbFsInterDest = 0;
    memset(&m_sHbStepRec, 0, sizeof(m_sHbStepRec));
    m_i8HbGsumMax = m_i8HbGsumMin = gsum;
    m_i8HbScntMax = m_i8HbScntMin = scnt;
    m_i4HbFsRestart = 0;
  }
  // 4. Distance from the equivalent position.
  const int32_t d =
      fsStep == 0 ? 0 : SaturatingCast<int32_t>(static_cast<int64_t>(AbsDiff(cur, eqPos)) * 100 / fsStep);
  // The restart block has already run on this frame, so the flag set here clears the record on the
  // next call. The quarter step applies to this frame only.
  if (frame == 1 && (d > 50 || cur == m_i4PrevPos)) {
    m_i4HbFsDivider = 4;
    m_i4HbFsRestart = 1;
    if (dbg) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "HBTrackM3 frame 1 reset, cur %d last %d eq %d fsSz %d eqDiff %d",
                         cur, m_i4PrevPos, eqPos, fsStep, d);
    }
  }
  // 5.
  next = cur;
  const bool damp = m_sHbParam.i4FsDirMode == 1 && m_sHbParam.i4FsDamp < 100 - d;
  // A step that works out to nothing (a small step percentage or table
  // step) cannot trace a curve: the search ends at once as at its time-out,
  // instead of standing still until then.
  const bool noStep = fsStep == 0;
  // Integer division, so fsStep 40 with divider 4 gives 10.
  if (m_i4HbFsDivider > 1) fsStep /= m_i4HbFsDivider;
  // 6.
  HB_STEP_REC_T& r = m_sHbStepRec;
  // Once the record is full, the last slot is overwritten each frame.
  const int32_t i = clipValue(r.i4Count, 0, kHbStepMax - 1);
  pl_updateStats(i);
  // The caller's target is replaced with the current stored target.
  tgt = m_sHbTarget;
  int32_t goodPos = tgt.i4Pos;
  const bool lc = hb_lowConfidenceCheck(tgt.i4Conf, m_sHbParam.i4MovWeak[0] != 0 ? m_sHbParam.i4MovWeak[0] : m_sHbSourceCfg.i4WeakThr,
                                        goodPos);
  // 7. Extremes.
  if (gsum > m_i8HbGsumMax) m_i8HbGsumMax = gsum;
  if (gsum < m_i8HbGsumMin) m_i8HbGsumMin = gsum;
  if (scnt > m_i8HbScntMax) m_i8HbScntMax = scnt;
  if (scnt < m_i8HbScntMin) {
    m_i8HbScntMin = scnt;
    m_i4HbScntMinIdx = i;
  }
  if (eqPos > m_i4PlEqPosMax) m_i4PlEqPosMax = eqPos;
  if (eqPos < m_i4PlEqPosMin) m_i4PlEqPosMin = eqPos;
  // 8. Record the step.
  r.i4Pos[i] = cur;
  r.i4EqPos[i] = eqPos;
  r.i8Fv[i] = fv;
  r.i8Gsum[i] = gsum;
  r.i8Scnt[i] = scnt;
  r.i8CoreFv[i] = static_cast<int64_t>(m_u8PLWAreaHist[clipValue(i, 0, AF_CURVE_MAX - 1)]);
  r.i8Stat1[i] = stat1;
  r.i8Stat2[i] = stat2;
  r.i8Stat3[i] = stat3;
  r.i8Stat4[i] = stat4;
  r.u8Gyro[i] = m_u8GyroMag;
  r.i4PdTar[i] = m_i4HbPdDac;
  r.i4PdConf[i] = m_i4HbPdConf;
  r.i4Count = clipValue(i + 1, 0, 99);
  // 9. Point light seen during the search.
  const bool plCheck = m_i4HbFsPLLevel != 0 && m_i4HbFsPlOn != 0;
  // The point-light check needs two samples and runs only while no scene type is set.
  if (i >= 1 && m_i4PLSceneType == 0 && plCheck &&
      hb_isFsOnPL(r.i8Gsum, r.i8Scnt, m_i8HbGsumMax, m_i8HbGsumMin, m_i8HbScntMax, m_i8HbScntMin, i + 1) != 0) {
    m_i4PLSceneType = 3;
    if (dbg) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "HBTrackM2 fs__pl__ %3d FineSearch on PL. %d", frame, i);
  }
  // With fewer than three samples, the indexes collapse onto the earliest ones, so the peak tests
  // cannot pass.
  const int32_t i0 = i >= 2 ? i - 2 : 0, i1 = i >= 1 ? i - 1 : 0;
  const int64_t f0 = r.i8Fv[i0], f1 = r.i8Fv[i1], f2 = r.i8Fv[i];
  const int32_t p0 = r.i4Pos[i0], p1 = r.i4Pos[i1], p2 = r.i4Pos[i];
  const int32_t e0 = r.i4EqPos[i0], e1 = r.i4EqPos[i1], e2 = r.i4EqPos[i];
  if (dbg) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                       "[PDAF_pl_FS]  pos=(%d, %d, %d),fv=(%lld %lld %lld),  eqPos=(%d, %d, %d), Scnt=(%lld %lld %lld), "
                       "warea=(%lld %lld %lld), FVW=(%lld %lld %lld),FVW_CNT=(%lld %lld %lld),Pd_tar=(%d, %d, %d),Pd_cnf=(%d, "
                       "%d, %d),Gsum=(%lld %lld %lld) gyro (%llu %llu %llu),FV_Max=(%lld %lld %lld),damp ef %d(%d)(%d)",
                       p0, p1, p2, (long long)f0, (long long)f1, (long long)f2, e0, e1, e2, (long long)r.i8Scnt[i0],
                       (long long)r.i8Scnt[i1], (long long)r.i8Scnt[i], (long long)r.i8CoreFv[i0],
                       (long long)r.i8CoreFv[i1], (long long)r.i8CoreFv[i], (long long)r.i8Stat1[i0],
                       (long long)r.i8Stat1[i1], (long long)r.i8Stat1[i], (long long)r.i8Stat2[i0],
                       (long long)r.i8Stat2[i1], (long long)r.i8Stat2[i], r.i4PdTar[i0], r.i4PdTar[i1], r.i4PdTar[i],
                       r.i4PdConf[i0], r.i4PdConf[i1], r.i4PdConf[i], (long long)r.i8Gsum[i0], (long long)r.i8Gsum[i1],
                       (long long)r.i8Gsum[i], (unsigned long long)r.u8Gyro[i0], (unsigned long long)r.u8Gyro[i1],
                       (unsigned long long)r.u8Gyro[i], (long long)r.i8Stat3[i0], (long long)r.i8Stat3[i1],
                       (long long)r.i8Stat3[i], damp ? 1 : 0, d, m_sHbParam.i4FsDamp);
  }
  // 11. Decision.
  int32_t step = 0, kind = kKeep;
  const bool plScene = m_i4PLSceneType == 2 || m_i4PLSceneType == 3;
  if (plScene && i >= 2) {
    step = hbFsPointLight(frame, cur, eqPos, fsStep, kind);
  } else {
    bool peakOk = false;
    // A peak needs the middle sample above both neighbours. With lens compensation, the product of
    // the position differences must be at least 1, so all three must be positive and moving one
    // way. Low confidence also requires a relative rise. Example: 900, 1000, 950 with FsFlat[1] =
    // 5 gives 5000 >= 4750.
    if (i >= 2 && f0 < f1 && f2 < f1) {
      peakOk = true;
      if (dbg) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "HBTrackM3 check fit pos. ");
      if (m_i4LensMoveComp != 0) {
        const bool ok = e0 > 0 && e1 > 0 && e2 > 0 && static_cast<int64_t>(e2 - e1) * (e1 - e0) >= 1;
        if (dbg) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "eqPos %d %d %d = %d . ", e0, e1, e2, ok ? 1 : 0);
        peakOk = peakOk && ok;
      }
      const int32_t gyro = m_sHbParam.i4FsGyro;
      if (gyro > 0) {
        const uint64_t g = static_cast<uint64_t>(gyro);
        const bool ok = r.u8Gyro[i0] < g && r.u8Gyro[i1] < g && r.u8Gyro[i] < g;
        if (dbg) {
          platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "gyro %llu %llu %llu = %d . ", (unsigned long long)r.u8Gyro[i0],
                             (unsigned long long)r.u8Gyro[i1], (unsigned long long)r.u8Gyro[i], ok ? 1 : 0);
        }
        peakOk = peakOk && ok;
      }
      if (tgt.i4Conf < m_sHbParam.i4MidLowConf) {
        const int64_t mx = f0 > f2 ? f0 : f2;
        const bool ok = static_cast<double>(Abs64(f1 - mx)) * 100.0 >= static_cast<double>(mx) * m_sHbParam.i4FsFlat[1];
        if (dbg) {
          platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "fv %lli %lli %lli = %d . ", (long long)f0, (long long)f1,
                             (long long)f2, ok ? 1 : 0);
        }
        peakOk = peakOk && ok;
      }
    }
    const int32_t dir = m_i4HbFineSearchDir;
    if (peakOk) {
      int32_t peak;
      if (m_i4HbFsPLLevel == 0 || m_i4HbFsPlOn == 0 ||
          hb_isFsOnPL(r.i8Gsum, r.i8Scnt, m_i8HbGsumMax, m_i8HbGsumMin, m_i8HbScntMax, m_i8HbScntMin, i + 1) == 0) {
        const bool eq = m_i4LensMoveComp != 0;
        const int32_t x0 = eq ? e0 : p0, x1 = eq ? e1 : p1, x2 = eq ? e2 : p2;
        // A parabola fit needs three distinct positions; otherwise the middle position is used.
        if (x0 != x1 && x1 != x2 && x0 != x2) {
          double xs[3] = {static_cast<double>(x0), static_cast<double>(x1), static_cast<double>(x2)};
          double ys[3] = {static_cast<double>(f0), static_cast<double>(f1), static_cast<double>(f2)};
          peak = oneDpolyFit(3, xs, ys);
        } else {
          peak = x1;
        }
      } else {
        m_i4PLSceneType = 3;
        peak =
            SaturatingCast<int32_t>(static_cast<int64_t>(m_sAF_Coef.i4Offset) + m_sAF_Coef.sTABLE.i4Pos[1] +
                                    post + pl.TempErr + m_sAF_Coef.i4FAIL_POS);
        if (dbg) {
          platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "HBTrackM2 fs__pl__ %3d FineSearch on PL push lens to %d. %d",
                             frame, peak, i);
        }
      }
      peak = clipValue(peak, lower, upper);
      const int32_t sp = m_sHbParam.i4FsSmoothPeak;
      // The first peak on a restart-free search may be probed instead: the search restarts toward
      // the peak with a third of the step.
      if (m_sHbParam.i4FsPreDirProbe > 0 && m_i4HbFsProbed == 0 && peak != cur && m_i4HbProbeGate != 0) {
        m_i4HbFineSearchDir = peak > cur ? 1 : -1;
        m_i4HbFsRestart = 1;
        step = m_i4HbFineSearchDir * fsStep / 3;
        m_i4HbFsDivider = 3;
        m_i4HbFsProbed = 1;
        kind = kKeep;
      } else if (sp < 2) {
        step = SaturatingSub(peak, cur);
        kind = kPeak;
      } else {
        m_i4HbSmoothCnt = sp - 1;
        m_i4HbSmoothPos = peak;
        step = SaturatingCast<int32_t>((static_cast<int64_t>(peak) - cur) / sp);
        kind = kSmooth;
      }
      if (dbg) {
        platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                           "HBTrackM3 fs__peak %3d step %2d. fit %d smooth %d type %d (%d %d %d)(%d %d %d)-(%lld %lld "
                           "%lld). %d",
                           frame, step, peak, sp, kind, p0, p1, p2, e0, e1, e2, (long long)f0, (long long)f1,
                           (long long)f2, i);
      }
    } else if (damp && i > 0 && f2 < f1) {
      r.i4TurnIdx = i;
      m_i4HbFineSearchDir = -dir;
      step = SaturatingMultiply(m_i4HbFineSearchDir, fsStep);
      if (dbg) {
        platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                           "HBTrackM3 fs__fall %3d step %d. falling 1pt chg dir %d, idx %d (%d %d %d)-(%lld %lld %lld). %d",
                           frame, step, m_i4HbFineSearchDir, i, p0, p1, p2, (long long)f0, (long long)f1, (long long)f2, i);
      }
    } else if (i >= 2 && f1 < f0 && f2 < f1) {
      m_i4HbFsRestart = 1;
      m_i4HbFineSearchDir = -dir;
      step = SaturatingMultiply(m_i4HbFineSearchDir, fsStep);
      if (dbg) {
        platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                           "HBTrackM3 fs__fall %3d step %d. falling 2pf (%d %d %d)-(%lld %lld %lld). %d", frame, step, p0,
                           p1, p2, (long long)f0, (long long)f1, (long long)f2, i);
      }
    } else if (f1 >= f0 || f1 >= f2) {
      // Inside the range the search keeps going. At an edge, a strictly rising curve goes to the
      // edge and ends. Otherwise the direction reverses away from the edge.
      if (cur > lower && cur < upper) {
        step = SaturatingMultiply(dir, fsStep);
        if (dbg) {
          platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                             "HBTrackM3 fs___ing %3d step %d. keep (default) (%d %d %d)-(%lld %lld %lld). %d", frame,
                             step, p0, p1, p2, (long long)f0, (long long)f1, (long long)f2, i);
        }
      } else {
        if (f0 >= f1 || f1 >= f2) {
          m_i4HbFsRestart = 1;
          m_i4HbFineSearchDir = cur <= lower ? 1 : -1;
          step = SaturatingMultiply(m_i4HbFineSearchDir, fsStep);
        } else {
          const int32_t edge = cur <= lower ? lower : upper;
          step = SaturatingSub(edge, cur);
          kind = kRangeEnd;
        }
        if (dbg) {
          platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                             "HBTrackM3 fs___otp %3d step %d. cur %d, LB %d, RB %d (%d %d %d)-(%lld %lld %lld). %d", frame,
                             step, cur, lower, upper, p0, p1, p2, (long long)f0, (long long)f1, (long long)f2, i);
        }
      }
    } else {
      // The remaining case is a dip. A sharp fall followed by a weak recovery ends the search as a
      // V curve. Example: 1000, 700, 720 with thresholds 20 and 10 give 30000 > 20000 and 2000 <
      // 7000.
      const int64_t va = m_sHbParam.i4FsVCurve[0], vb = m_sHbParam.i4FsVCurve[1];
      if (Abs64(f0 - f1) * 100 > static_cast<__int128>(f0) * va && Abs64(f1 - f2) * 100 < static_cast<__int128>(f1) * vb) {
        step = 0;
        kind = kVCurve;
        if (dbg) {
          platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                             "HBTrackM3 fs__vc__ %3d step %d. V curve thr(%d,%d) (%d %d %d)-(%lld %lld %lld). %d\n", frame,
                             step, static_cast<int32_t>(va), static_cast<int32_t>(vb), p0, p1, p2, (long long)f0,
                             (long long)f1, (long long)f2, i);
        }
      } else {
        step = SaturatingMultiply(dir, fsStep);
        if (dbg) {
          platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "HBTrackM3 fs__ving %3d step %d. keep (%d %d %d)-(%lld %lld %lld). %d\n",
                             frame, step, p0, p1, p2, (long long)f0, (long long)f1, (long long)f2, i);
        }
      }
    }
  }
  // 12. Next position.
  next = clipValue(SaturatingAdd(cur, step), m_i4LensLower, m_i4LensUpper);
  // A keep step covers only a fraction of the way and remembers the full destination. Example: 400
  // to 440 with FsInterStep 4 moves to 410.
  if (kind == kKeep && m_sHbParam.i4FsInterStep > 0) {
    m_i4HbFsInterDest = next;
    next = SaturatingCast<int32_t>(cur + (static_cast<int64_t>(next) - cur) / m_sHbParam.i4FsInterStep);
  }
  // 14. Timeout.
  int64_t tmo = m_sHbParam.i4FsTimeout;
  if (m_i4HbFsProbed != 0) tmo += 6;
  if (plScene) {
    tmo += pl.Timeout;
    if (dbg)
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[PDAF_pl_FS]  PlFsTimeout = %d",
                         SaturatingCast<int32_t>(tmo));
  }
  // 15. Status.
  if (lc && !plScene) st = 18;
  else if (kind == kPeak) st = 2;
  else if (kind == kSmooth) st = 10;
  else if (kind == kPlTarget) st = 12;
  else if (kind == kRangeEnd) st = 13;
  else if (kind == kVCurve) st = 17;
  else if (frame > tmo || noStep) st = 3;
  else if (m_i4HbFsInterDest > 0) st = 4;
  else st = 1;
  // The status is chosen in priority order: a low-confidence target first unless in a point-light
  // scene, then the decision kind, then the time-out or a zero step, then a pending interpolation,
  // and else 1 to keep searching.
  return kHbOk;
}

}  // namespace NS3A
