// Autofocus object: hybrid lens movement toward the source target and tracking.

#include <stdlib.h>
#include <string.h>

#include "af_algo_control.h"
#include "qvn_platform_log.h"

#define AFC_TAG "AfAlgoC"

namespace NS3A {

namespace {

constexpr int32_t kHbOk = 100;

}  // namespace

int32_t AfcAlgo::hb_movingSpeedConfig(int32_t cur, HYBRID_TARGET_T& tgt, int32_t isTouch, HYBRID_SOURCE_CFG_T cfg,
                                      int32_t a, int32_t b, int32_t& dir, int32_t& size, int32_t& speed,
                                      int32_t& mode) {
  const int32_t t = tgt.i4Pos;
  const int d = cur < t ? 1 : 0;  // pair index: 0 infinity, 1 macro
  dir = cur < t ? 1 : -1;
  const int32_t trk = cfg.i4TrackSpeed[d];
  const int32_t ext = cfg.i4Ext[d];
  mode = cfg.i4MoveMode[d];
  speed = trk;
  const int32_t dist = AbsDiff(t, cur);
  const int32_t dbv = abs(m_i4DeltaBV == INT32_MIN ? INT32_MAX : m_i4DeltaBV);
  const int32_t bvDiv = (dbv == 0 || isTouch != 0) ? 1 : dbv;
  switch (mode) {
    case 1:
      size = dist;
      break;
    case 3:
      size = dist;
      speed = trk / bvDiv;
      break;
    case 4:
      size = a;
      speed = trk / bvDiv;
      break;
    case 5: {
      int64_t tp;
      if (dir == 1) {
        tp = static_cast<int64_t>(t) - static_cast<int64_t>(cfg.i4Ext[1]) * b / 100;
        if (tp < cur) tp = cur;
      } else {
        tp = static_cast<int64_t>(t) + static_cast<int64_t>(cfg.i4Ext[0]) * b / 100;
        if (tp > cur) tp = cur;
      }
      size = AbsDiff(clipValue(SaturatingCast<int32_t>(tp), 1, 1023), cur);
      speed = clipValue(tgt.i4Conf, trk, 100);
      break;
    }
    case 6:
      if (m_i4HbSpeedCnt < trk) {
        const int32_t div = trk - m_i4HbSpeedCnt;
        size = dist / (div > 1 ? div : 1);
        speed = 100;
      } else {
        size = dist;
        speed = 25;
      }
      break;
    case 7:
      size = dist;
      speed = m_i4IsAEStable == 0 ? ext : trk;
      break;
    case 8:
      size = a;
      speed = m_i4IsAEStable == 0 ? ext : trk;
      break;
    case 9: {
      const int64_t r = AbsDiff(m_sAFOutput.i4SearchHigh, m_sAFOutput.i4SearchLow);
      const int32_t lo = SaturatingCast<int32_t>(r * m_sHbCfgPD.i4Ext2[1] / 100);
      const int32_t hi = SaturatingCast<int32_t>(r * m_sHbCfgPD.i4Ext2[0] / 100);
      size = dist;
      const int32_t x = lo <= hi ? clipValue(dist, lo, hi) : lo;
      const int32_t s = get1DInterpolation(x, lo, hi, ext, trk);
      const int64_t v =
          ((100 - static_cast<int64_t>(cfg.i4ConfW)) * s + static_cast<int64_t>(tgt.i4Conf) * cfg.i4ConfW) /
          100;
      speed = clipValue(SaturatingCast<int32_t>(v), 0, 100);
      break;
    }
    default:
      size = a;
      break;
  }
  if (m_i4HbSpeedCnt < INT32_MAX) ++m_i4HbSpeedCnt;
  return kHbOk;
}

void AfcAlgo::hbStepBack(int32_t& cnt) {
  if (m_sHbParam.i4MovLowConfBack == 0) --cnt;
  else cnt = 0;
}

bool AfcAlgo::hb_lowConfidenceCheck(int32_t conf, int32_t low, int32_t& pos) {
  const int32_t post = m_i4PostureOffset;
  if (conf < low) {
    ++m_i4HbLowCnt;
    pos = SaturatingAdd(m_i4HbGoodPos, post);
  } else {
    hbStepBack(m_i4HbLowCnt);
    m_i4HbGoodPos = SaturatingSub(pos, post);
  }
  const int32_t lim = m_sHbParam.i4ConfCheckLow;
  m_i4HbLowCnt = clipValue(m_i4HbLowCnt, 0, SaturatingAdd(lim, 1));
  return m_i4HbLowCnt >= lim;
}

bool AfcAlgo::hb_midConfidenceCheck(int32_t conf, int32_t low, int32_t high, int32_t& pos) {
  const int32_t post = m_i4PostureOffset;
  if (conf < low) {
    ++m_i4HbMidCnt;
    pos = SaturatingAdd(m_i4HbGoodPos, post);
  } else if (conf < high) {
    ++m_i4HbMidCnt;
    m_i4HbGoodPos = SaturatingSub(pos, post);
  } else {
    hbStepBack(m_i4HbMidCnt);
    m_i4HbGoodPos = SaturatingSub(pos, post);
  }
  const int32_t lim = m_sHbParam.i4ConfCheckMid;
  m_i4HbMidCnt = clipValue(m_i4HbMidCnt, 0, SaturatingAdd(lim, 1));
  return m_i4HbMidCnt >= lim;
}

bool AfcAlgo::hb_highConfidenceCheck(int32_t level) {
  if (level == 3) ++m_i4HbHighCnt;
  else --m_i4HbHighCnt;
  const int32_t lim = m_sHbParam.i4ConfCheckHigh;
  m_i4HbHighCnt = clipValue(m_i4HbHighCnt, 0, SaturatingAdd(lim, 1));
  return m_i4HbHighCnt >= lim;
}

void AfcAlgo::hbRecordStep(int32_t pos, int64_t a, int64_t b, bool tracking) {
  HB_STEP_REC_T& r = m_sHbStepRec;
  const int32_t i = clipValue(r.i4Count, 0, kHbStepMax - 1);
  r.i4Pos[i] = pos;
  if (tracking) {
    r.i8Fv[i] = a;
  } else {
    r.i8Gsum[i] = a;
    r.i8Scnt[i] = b;
  }
  r.i4Count = clipValue(r.i4Count + 1, 0, 99);
}

int32_t AfcAlgo::hbHistoryTarget() {
  int32_t w = 0;
  hb_sourceHisotry(5, m_sHbTarget, 0, 0, w);
  return w;
}

int32_t AfcAlgo::hb_move(int32_t frame, int32_t cur, HYBRID_SOURCE_CFG_T cfg, HYBRID_TARGET_T& tgt, int64_t gsum,
                         int64_t scnt, int32_t& st, int32_t& next) {
  const int32_t lower = m_sAFOutput.i4SearchLow;
  const int32_t upper = m_sAFOutput.i4SearchHigh;
  const int32_t post = m_i4PostureOffset;
  int32_t a = 0, b = 0, idx = 0;
  hb_getCurAFTableSize(cur, a, idx, 0);
  hb_getCurAFTableSize(tgt.i4Pos, b, idx, 0);
  if (frame == 1) {
    m_i4HbSpeedCnt = m_i4HbHighCnt = m_i4HbLowCnt = m_i4HbPlMove = m_i4HbConvCnt = 0;
    memset(&m_sHbStepRec, 0, sizeof(m_sHbStepRec));
    m_i8HbGsumMax = m_i8HbGsumMin = gsum;
    m_i8HbScntMax = m_i8HbScntMin = scnt;
  } else {
    if (gsum > m_i8HbGsumMax) m_i8HbGsumMax = gsum;
    if (gsum < m_i8HbGsumMin) m_i8HbGsumMin = gsum;
    if (scnt > m_i8HbScntMax) m_i8HbScntMax = scnt;
    if (scnt < m_i8HbScntMin) m_i8HbScntMin = scnt;
  }
  hbRecordStep(cur, gsum, scnt, false);
  if (cfg.i4UpdatePerTime != 0) {
    tgt = m_sHbTarget;
    if (m_i4AFSTrigger == 0) tgt.i4Pos = hbHistoryTarget();
  }
  int32_t scratch = 0;
  hb_sourceHisotry(1, tgt, 0, 0, scratch);
  if (m_sHbParam.i4MovLimitInf != 0) {
    const int64_t inf = static_cast<int64_t>(m_sAF_Coef.i4Offset) + m_sAF_Coef.sTABLE.i4Pos[1] + post + m_sPLParam.TempErr;
    tgt.i4Pos = clipValue(tgt.i4Pos, SaturatingCast<int32_t>(inf), upper);
  }
  const int32_t low = m_sHbParam.i4MovWeak[0] != 0 ? m_sHbParam.i4MovWeak[0] : cfg.i4WeakThr;
  const bool lc = hb_lowConfidenceCheck(tgt.i4Conf, low, tgt.i4Pos);
  const bool hc = hb_highConfidenceCheck(tgt.i4ConfLevel);
  int32_t dir = 0, size = 0, speed = 0, mode = 0;
  hb_movingSpeedConfig(cur, tgt, m_i4AFSTrigger, cfg, a, b, dir, size, speed, mode);
  m_i4SyncDir = dir;
  // The target as the lens can reach it: one outside the lens range
  // converges at the range end.
  const int32_t t = lensReach(tgt.i4Pos);
  int32_t step = SaturatingCast<int32_t>(static_cast<int64_t>(size) * dir * speed / 100);
  // A step that rounds to nothing still moves a code, so a slow move short
  // of the convergence threshold goes on instead of standing still for ever.
  if (step == 0 && size > 0 && speed > 0) step = dir;
  const int32_t p = clipValue(SaturatingAdd(cur, step), lower, upper);
  if (t == cur) next = cur;
  else if (cur < t) next = clipValue(p, cur, t);
  else next = clipValue(p, t, cur);

  int32_t thrInf, thrMac;
  const int32_t isoLo = m_i4ISOTbl[0], isoHi = m_i4ISOTbl[7];
  if (hb_isPLScene(SaturatingCast<int32_t>(scnt)) == 0) {
    thrInf = get1DInterpolation(m_i4ISO, isoLo, isoHi, cfg.i4ConvThr[0], cfg.i4ConvThrHighISO[0]);
    thrMac = get1DInterpolation(m_i4ISO, isoLo, isoHi, cfg.i4ConvThr[1], cfg.i4ConvThrHighISO[1]);
  } else {
    thrInf = my_proporty_get_int32("debug.pl.convThrInf", m_sPLParam.PLParam25);
    thrMac = my_proporty_get_int32("debug.pl.convThrMac", m_sPLParam.PLParam26);
  }
  int32_t thr = 0;
  hb_getCurConvergeThr(t, thrInf, thrMac, thr);
  // A threshold that rounds to nothing still converges a lens on the target.
  if (thr < 1) thr = 1;
  if (m_i4LogEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[PDAF_pl]: %d convThr(%d), Inf(%d) Mac(%d)", t, thr, thrInf, thrMac);
  }
  // At rest short of the target: the move sends the lens nowhere new (the
  // search range ends at it, mode 5's aim is pulled back to it, or the
  // tuning gives the step no speed or no table step) and the lens stands
  // inside its range. A mode that waits for the brightness or the exposure
  // to settle (3, 4, 7, 8), or shares the distance out over its first frames
  // (6), rests only at the range end.
  const bool sceneWait = ((mode == 3 || mode == 4) && m_i4DeltaBV != 0 && m_i4AFSTrigger == 0) ||
                         ((mode == 7 || mode == 8) && m_i4IsAEStable == 0) || mode == 6;
  const bool rangeEnd = (t > cur && cur >= upper) || (t < cur && cur <= lower);
  // Within the threshold of the target, a lens that has stopped short of it
  // (here or in the tracking that handed over), or a lens at rest short of
  // it: converged where the lens reports.
  const bool atRest = AbsDiff(t, cur) >= thr && next == cur && lensReach(cur) == cur && (rangeEnd || !sceneWait);
  const bool settled = lensFollowed(kLensWaitHybrid, t, thr) || atRest;
  const bool stopped = settled && AbsDiff(t, cur) >= thr;
  if (settled) {
    if (m_i4HbConvCnt < INT32_MAX) ++m_i4HbConvCnt;
    next = cur;
  } else {
    m_i4HbConvCnt = 0;
    if (next != cur) m_i4HbLastStep = SaturatingSub(next, cur);
  }
  const int32_t subN = m_sHbParam.i4SubStepCnt;
  if (subN > 0) {
    const int64_t full = static_cast<int64_t>(next) - cur;
    int64_t s = full / subN;
    // The part sent still moves a code while the lens is off the target.
    if (s == 0 && full != 0) s = full > 0 ? 1 : -1;
    m_i4HbSubStepDest = (subN > 1 && s != 0 && s != full) ? next : 0;
    next = SaturatingCast<int32_t>(cur + s);
  }
  const bool canFs = hb_checkSceneStable(m_sHbParam.i4StableMask);
  const bool canCAF = hb_checkSceneStable(0x11F);
  const bool canMovPL = hb_checkSceneStable(0x18);
  const bool conv = canFs && (settled || AbsDiff(t, next) < thr);
  bool fsOk = conv && !(lc && canCAF);
  const int32_t n = m_sHbStepRec.i4Count;
  if (frame >= 3 && m_i4HbFsPLLevel >= 2) {
    if (hb_isFsOnPL(m_sHbStepRec.i8Gsum, m_sHbStepRec.i8Scnt, m_i8HbGsumMax, m_i8HbGsumMin, m_i8HbScntMax,
                    m_i8HbScntMin, frame) != 0) {
      m_i4HbPlMove = 1;
    }
  }
  if (m_i4FaceAFOn != 0 && m_sAFOutput.i4ROISel == 3 && m_i4FaceChg[0] == 0) {
    m_sAFOutput.i4IsSelROI = 1;
    fsOk = false;
    if (m_i4FdShortStb != 0) updateHwConfig();
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "FSFDAF canFs %d and FDstb %d FDearlyStb %d\n", canFs ? 1 : 0,
                         m_i4FaceChg[0], m_i4FdShortStb);
    }
  }
  if (m_i4DbgEnable) {
    const uint32_t sb = m_u4SceneStbMask;
    auto bit = [sb](int k) { return static_cast<int32_t>((sb >> k) & 1u); };
    platform_log_print(
        PLATFORM_LOG_DEBUG, AFC_TAG,
        "HBTrackM3 mov_info %3d stb %d %d %d. canFs %d, canCAF %d, canMovPL %d, waitStbCnt %d, stb(%d "
        "%d%d%d%d %d%d%d%d), lc %d(%d,%d) hc %d(%d,%d),[mode %d] [cur %3d -> tar %3d(%3d,%d)] step %3d "
        "= Dir %2d x Size %3d x Speed %3d. thr %d tbl sz (%3d,%3d)(cur,tar)",
        frame, canFs ? 1 : 0, canCAF ? 1 : 0, canMovPL ? 1 : 0, canFs ? 1 : 0, canCAF ? 1 : 0,
        canMovPL ? 1 : 0, n, bit(8), bit(7), bit(6), bit(5), bit(4), bit(3), bit(2), bit(1), bit(0),
        lc ? 1 : 0, m_i4HbLowCnt, low, hc ? 1 : 0, m_i4HbHighCnt, m_sHbParam.i4ConfCheckHigh, mode, cur, t,
        tgt.i4Conf, tgt.i4ConfLevel, SaturatingSub(next, cur), dir, size, speed, thr, a, b);
  }
  const int32_t roi = m_sAFOutput.i4ROISel;
  const int32_t wait = roi == 1 ? m_i4HbWaitCntAP : roi == 3 ? m_i4HbWaitCntFD : roi == 4 ? m_i4HbWaitCntCen : 0;
  // This move handed the search back to tracking with the lens at rest, and
  // tracking has handed it over again without moving the lens: another hand
  // back would go round for ever, so the move goes on as a move at rest.
  const bool roundTrip = m_i4HbRestTrip != 0 && next == cur && heldLensPos() == m_i4HbRestPos;
  st = 5;
  const bool dbg = m_i4DbgEnable != 0;
  if (subN > 0 && m_i4HbSubStepDest > 0) {
    st = 9;
  } else if (m_i4AFSTrigger != 0 && (settled || AbsDiff(t, next) < thr)) {
    st = 6;
    if (dbg) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "HBTrackM2 mov_taf_ %3d TAF -> FS.", frame);
  } else if (hc && !stopped && !roundTrip) {
    // A lens that stopped short of the target cannot track it.
    st = 19;
    if (next == cur) {
      m_i4HbRestTrip = 1;
      m_i4HbRestPos = heldLensPos();
    }
    if (dbg) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "HBTrackM2 mov_trak %3d high conf to tracking ", frame);
  } else if (fsOk) {
    st = 6;
    if (dbg) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "HBTrackM2 mov_done %3d step converge (%d < %d) ", frame,
                         AbsDiff(t, next), thr);
    }
  } else if (lc && canCAF) {
    st = 8;
    if (dbg) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "HBTrackM2 mov_lc__ %3d low conf (%3d > %d)", frame, m_i4HbLowCnt,
                         m_sHbParam.i4ConfCheckLow);
    }
  } else if (m_i4HbPlMove != 0) {
    if (m_i4HbConvCnt < 3) {
      st = 15;
    } else {
      st = 16;
      if (dbg) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "HBTrackM2 mov_pl__ %3d move on pl.", frame);
    }
  } else if (canMovPL && m_i4HbConvCnt > m_sHbParam.i4MovTimeout) {
    st = 14;
    if (dbg) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "HBTrackM2 mov_to__ %3d timeout (%3d > %d)", frame, m_i4HbConvCnt,
                         m_sHbParam.i4MovTimeout);
    }
  } else if (wait > m_sHbSourceCfg.i4WaitMax) {
    st = 7;
    if (dbg) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "HBTrackM2 mov_inv_ %3d source invalid timeout %3d,%3d (%d)", frame,
                         wait, m_sHbSourceCfg.i4WaitMax, roi);
    }
  }
  return kHbOk;
}

int32_t AfcAlgo::hb_tracking(int32_t frame, int32_t cur, HYBRID_SOURCE_CFG_T cfg, HYBRID_TARGET_T& tgt, int32_t& st,
                             int32_t& next) {
  const int32_t lower = m_sAFOutput.i4SearchLow;
  const int32_t upper = m_sAFOutput.i4SearchHigh;
  if (frame == 1) {
    m_i4HbMidCnt = 0;
    memset(&m_sHbStepRec, 0, sizeof(m_sHbStepRec));
  }
  hbRecordStep(cur, tgt.i4Value, 0, true);
  if (cfg.i4UpdatePerTime != 0) {
    // The frame's target is measured against the lens's report: one that
    // lags the last step would send the lens back by that step, and tracking
    // would chase its own steps across the range. It waits for the report.
    if (!lensAnsweredSend()) {
      next = cur;
      st = 20;
      return kHbOk;
    }
    tgt = m_sHbTarget;
    if (m_i4AFSTrigger == 0) tgt.i4Pos = hbHistoryTarget();
  }
  const int32_t low = m_sHbParam.i4MovWeak[0] != 0 ? m_sHbParam.i4MovWeak[0] : cfg.i4WeakThr;
  const bool mc = hb_midConfidenceCheck(tgt.i4Conf, low, cfg.i4StrongThr, tgt.i4Pos);
  // The target as the lens can reach it: one outside the lens range
  // converges at the range end.
  const int32_t t = lensReach(tgt.i4Pos);
  const int32_t maxStep =
      SaturatingCast<int32_t>(static_cast<int64_t>(AbsDiff(lower, upper)) * cfg.i4Tracking / 100);
  const int32_t step = clipValue(AbsDiff(cur, t), 0, maxStep < 0 ? 0 : maxStep);
  const int32_t dir = t > cur ? 1 : t < cur ? -1 : 0;
  next = clipValue(SaturatingCast<int32_t>(static_cast<int64_t>(cur) + static_cast<int64_t>(dir) * step),
                   lower, upper);
  int32_t conv = 0;
  hb_getCurConvergeThr(t, cfg.i4TrackConvDac, cfg.i4TrackConvDac, conv);
  conv = maxStep >= 1 ? clipValue(conv, 1, maxStep) : 1;
  int32_t var = 999;
  hb_sourceHisotry(4, tgt, cfg.i4TrackConvNum, cfg.i4WeakThr, var);
  // A lens that has stopped short of the target stays where it is and hands
  // the search to the move and fine search, which check the focus there.
  const bool stopped = lensFollowed(kLensWaitHybrid, t, conv) && step >= conv;
  if (stopped || AbsDiff(cur, next) < conv) next = cur;
  if (m_i4DbgEnable) {
    platform_log_print(
        PLATFORM_LOG_DEBUG, AFC_TAG,
        "HBTrackM3 trk_info %3d var %d, conv %d(%d), mc %d(%d,%d),[cur %3d -> tar %3d(%3d)] step %3d = Dir "
        "%2d x Size %3d(%d).",
        frame, var, conv, cfg.i4TrackConvDac, mc ? 1 : 0, m_i4HbMidCnt, m_sHbParam.i4ConfCheckMid, cur, t,
        tgt.i4Conf, SaturatingSub(next, cur), dir, step, maxStep);
  }
  if (mc || stopped) st = 22;
  else if (frame >= cfg.i4TrackConvNum && step < conv && var < cfg.i4TrackConvVar && tgt.i4ConfLevel == 3) st = 21;
  else st = 20;
  return kHbOk;
}

}  // namespace NS3A
