// Autofocus object: the hybrid states of the continuous-focus state machine
// (touch-target wait, start, move, fine search, smoothed move, touch assist, tracking).

#include <stdlib.h>
#include <string.h>

#include "af_algo_control.h"
#include "qvn_platform_log.h"

#define AFC_TAG "AfAlgoC"

namespace NS3A {

namespace {

// State numbers for the hybrid states, stored in m_i4AFState beside the AF_STATE_ values.
// exif_addHbSearchTag also uses them to choose which frame tag to write.
constexpr int32_t kStDafMov = 10, kStDafFs = 11, kStDafPreRun = 12, kStDafTrack = 14;

}  // namespace

// Writes one hybrid frame into the AFDebug tags: the frame count, a per-state frame tag (162
// tracking, 163 move, 164 fine search), the positions, the target and three statistics. s4 to s7
// are accepted but not written. It always returns 100.
int32_t AfcAlgo::exif_addHbSearchTag(int32_t state, int32_t frame, int32_t cur, int32_t b, HYBRID_TARGET_T target,
                                     int32_t next, int64_t s1, int64_t s2, int64_t s3, int64_t s4, int64_t s5,
                                     int64_t s6, int64_t s7) {
  (void)s4;
  (void)s5;
  (void)s6;
  (void)s7;
  AFDebug(6, static_cast<uint32_t>(m_i4FrameCount), 0);
  if (state == kStDafTrack) AFDebug(162, static_cast<uint32_t>(frame), 1);
  if (state == kStDafMov) AFDebug(163, static_cast<uint32_t>(frame), 1);
  if (state == kStDafFs) AFDebug(164, static_cast<uint32_t>(frame), 1);
  // Packs two values into one tag: cur 300 with b 12 gives 30000012. Only the low 32 bits of the
  // product are kept.
  AFDebug(165, static_cast<uint32_t>(static_cast<int64_t>(cur) * 100000 + b), 1);
  AFDebug(166, static_cast<uint32_t>(target.i4Pos), 1);
  AFDebug(167, static_cast<uint32_t>(next), 1);
  // The tag is unsigned, so the target value's magnitude is stored and its sign is dropped.
  AFDebug(171, static_cast<uint32_t>(llabs(static_cast<int64_t>(target.i4Value))), 1);
  AFDebug(172, static_cast<uint32_t>(target.i4Conf), 1);
  AFDebug(168, Lo32(s2), 1);
  AFDebug(170, Lo32(s1), 1);
  AFDebug(169, Lo32(s3), 1);
  // Only the move and tracking states record the sub-window in use.
  if (state == kStDafMov || state == kStDafTrack) AFDebug(179, static_cast<uint32_t>(m_i4HbPdSubWin), 1);
  return 100;
}

// Sends the search back to contrast AF. The start target is marked low confidence: level 1, with a
// confidence one under the weak threshold. A later reading of it therefore cannot resume a hybrid
// move or tracking. SaturatingSub keeps a threshold at INT32_MIN from wrapping.
void AfcAlgo::hbFallBackToContrast() {
  m_i4AFState = AF_STATE_PREPARE;
  m_i4PreparePos = -1;
  m_i4IsHybridAF = 0;
  m_sHbStartTarget.i4ConfLevel = 1;
  m_sHbStartTarget.i4Conf = SaturatingSub(m_sHbSourceCfg.i4WeakThr, 1);
}

// ROI 4 uses the center wait count, 1 uses AP and 3 uses FD. Any other ROI reports 0, so it never
// times out here.
int32_t AfcAlgo::hbWaitCount() const {
  const int32_t roi = m_sAFOutput.i4ROISel;
  return roi == 4 ? m_i4HbWaitCntCen : roi == 1 ? m_i4HbWaitCntAP : roi == 3 ? m_i4HbWaitCntFD : 0;
}

bool AfcAlgo::hbSubWinReliable() {
  // Without multi windows the sub-window reads a window of no blocks (a
  // focus value of 0 at every step): the focus window is read instead.
  if (m_i4MulWinNum < 1) return false;
  // A limit of 0 always trusts the sub-window. A nonzero limit trusts it only above that ISO and
  // when statistic 5 exceeds 10.
  const int32_t lim = m_sHbParam.i4FsSubWin;
  if (lim == 0) return true;
  return m_i4ISO > lim && getRWValue(5) > 10;
}

// Triggered on a touch, this decides whether the hybrid search may start. It holds off while the
// source is not ready and falls back to contrast search on flash or on a timeout.
void AfcAlgo::runVideoAFC_DafTafPrepare() {
  const int32_t flashMode = m_sHbParam.i4HbOnFlash;
  const bool dbg = m_i4DbgEnable != 0;
  // i4HbOnFlash 1 keeps hybrid with flash and 0 keeps it only when m_i4FlashWord is not 1. Any
  // other value always falls back.
  if (flashMode != 1 && (flashMode != 0 || m_i4FlashWord == 1)) {
    hbFallBackToContrast();
    if (dbg) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "HBTrackS1 [Prepare] disable hybrid on flash, go to contrast search.\n");
    return;
  }
  const int32_t roi = m_sAFOutput.i4ROISel;
  const bool known = roi == 4 || roi == 1 || roi == 3;
  const int32_t wait = hbWaitCount();
  // Timeout is judged only for the three known ROIs. It is strictly greater than i4WaitMax, so a
  // wait equal to the maximum still waits.
  if (known && m_sHbSourceCfg.i4WaitMax < wait) {
    hbFallBackToContrast();
    if (dbg) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "HBTrackS1 [Prepare] get TAF target timeout, go to contrast search.\n");
    return;
  }
  // Returning leaves the state untouched, so this runs again on the next frame until the source is
  // updated and no wait is pending.
  if (m_i4HbIsUpdate == 0 || (known && wait > 0)) {
    if (dbg) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "HBTrackS1 [Prepare] source not ready, try next frame. Cen %d AP %d FD %d\n",
                         m_i4HbWaitCntCen, m_i4HbWaitCntAP, m_i4HbWaitCntFD);
    }
    return;
  }
  if (known) {
    // PREPARE with m_i4IsHybridAF set routes the next step into hb_dafPrepare. The target snapshot
    // taken here is what that step starts from.
    m_i4IsHybridAF = 1;
    m_i4PreparePos = -1;
    m_i4AFState = AF_STATE_PREPARE;
    m_sHbTrigTarget = m_sHbTarget;
    if (dbg) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "HBTrackS1 [Prepare] get TAF %d, conf %d \n", m_sHbTarget.i4Pos,
                         m_sHbTarget.i4Conf);
    }
  } else if (dbg) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "HBTrackS1 [Prepare] unknow state");
  }
}

// Clears the per-search state, then picks the start target: the snapshot taken at trigger, or the
// latest target when none was taken. Its confidence level picks the first state: level 2 goes to
// move, level 3 goes to tracking, anything else goes to contrast search.
void AfcAlgo::hb_dafPrepare() {
  const bool dbg = m_i4DbgEnable != 0;
  clearLensWait();
  m_i4HbRestTrip = 0;
  m_eHbFsStatus = 0;
  m_eHbMovStatus = 0;
  m_i4HbFsSubWinOn = 1;
  if (m_i4HbFsPLLevel != 0) {
    m_i4PLSceneType = 0;
    m_sAFOutput.sAFStatConfig.i4GSatTh = m_sHbParam.i4PLSatHWTH;
  }
  // An all-zero snapshot counts as none taken.
  if (m_sHbTrigTarget.i4Pos == 0 && m_sHbTrigTarget.i4Value == 0 && m_sHbTrigTarget.i4Conf == 0) {
    m_sHbTrigTarget = m_sHbTarget;
    if (dbg) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "HBTrackS1 [Prepare] No change target, use lastest. trig tar %d, conf %d\n",
                         m_sHbTrigTarget.i4Pos, m_sHbTrigTarget.i4Conf);
    }
  }
  m_sHbStartTarget = m_sHbTrigTarget;
  // The snapshot is consumed, so the next prepare without a new trigger takes the latest target.
  memset(&m_sHbTrigTarget, 0, sizeof(m_sHbTrigTarget));
  AFDebug(178, static_cast<uint32_t>(m_sHbStartTarget.i4Source), 0);
  // The last good position is kept without the posture offset. The confidence checks in hb_move
  // and hb_tracking add it back when they fall back to it.
  m_i4HbGoodPos = SaturatingSub(m_sHbStartTarget.i4Pos, m_i4PostureOffset);
  const HYBRID_TARGET_T& t = m_sHbStartTarget;
  if (t.i4ConfLevel == 2) {
    m_i4HbMovFrame = m_i4HbTrkFrame = 0;
    m_i4AFState = kStDafMov;
    if (dbg) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "HBTrackS1 [Prepare] Mid Conf. Start PDAF search. trig tar %d, conf %d\n",
                         t.i4Pos, t.i4Conf);
    }
  } else if (t.i4ConfLevel == 3) {
    m_i4HbMovFrame = m_i4HbTrkFrame = 0;
    m_i4AFState = kStDafTrack;
    if (dbg) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "HBTrackS1 [Prepare] High Conf. start PD tracking. trig tar %d, conf %d\n",
                         t.i4Pos, t.i4Conf);
    }
  } else {
    m_i4PreparePos = -1;
    m_i4AFState = AF_STATE_PREPARE;
    m_i4IsHybridAF = 0;
    if (dbg) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "HBTrackS1 [Prepare] Low Conf. Start Contrast Search. trig tar %d, conf %d\n",
                         t.i4Pos, t.i4Conf);
    }
  }
  // The focus-value ROI is extended only when the ISO threshold is positive and the current ISO
  // exceeds it. Otherwise both percentages are 0.
  const bool ext = m_sHbParam.i4ExtIsoThr > 0 && m_i4ISO > m_sHbParam.i4ExtIsoThr;
  m_i4HbFvExtPct[0] = ext ? m_sHbParam.i4ExtFv[0] : 0;
  m_i4HbFvExtPct[1] = ext ? m_sHbParam.i4ExtFv[1] : 0;
  if (dbg) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "HBTrackS1 [Prepare] Hybrid ROI extend (%d,%d) iso %d(%d)", m_i4HbFvExtPct[0],
                       m_i4HbFvExtPct[1], m_i4ISO, m_sHbParam.i4ExtIsoThr);
  }
}

// Runs one tracking frame. It sends the step, records the tags, then acts on the status from
// hb_tracking: 22 goes to move, 21 finishes at the stepped position, and 20 stays in tracking.
void AfcAlgo::runVideoAFC_DafTracking() {
  const int32_t cur = getCurPos();
  int32_t next = cur;
  if ((m_i4HbMode & 2) != 0 && m_sAFOutput.i4ROISel == 4) m_i4HbFsSubWin = m_i4HbFvSubWin;
  // The frame count is reset to 0 on entry, so the first call passes frame 1. That is what makes
  // hb_tracking clear its counters and step record.
  if (m_i4HbTrkFrame < INT32_MAX) ++m_i4HbTrkFrame;
  hb_tracking(m_i4HbTrkFrame, cur, m_sHbSourceCfg, m_sHbStartTarget, m_eHbTrkStatus, next);
  setHybridStep(next, cur);
  exif_addHbSearchTag(kStDafTrack, m_i4HbTrkFrame, cur, 0, m_sHbStartTarget, next, 0, 0, 0, 0, 0, 0, 0);
  const bool dbg = m_i4DbgEnable != 0;
  if (dbg) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "HBTrackM1 tracking %3d pd %6d (%3d), Pos (cur,tar,des)=(%4d,%4d,%4d), s%d",
                       m_i4HbTrkFrame, m_sHbStartTarget.i4Value, m_sHbStartTarget.i4Conf, cur, m_sHbStartTarget.i4Pos,
                       next, m_eHbTrkStatus);
  }
  const int32_t st = m_eHbTrkStatus;
  if (st == 22) {
    m_i4AFState = kStDafMov;
    m_i4IsHybridAF = 1;
    if (dbg) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[trk_mid_] confidence drop, start moving+finesearch");
  } else if (st == 21) {
    m_sFvSecond.i4PeakFound = 1;
    m_sFvSecond.i4Done = 1;
    m_i4HbFsKeep = 1;
    m_i4BestPos = next;
    m_i4AFState = AF_STATE_MOVETOBEST;
    if (dbg) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[trk_done] tracking done, pos %d", next);
  } else {
    // Status 20 stays in tracking and writes no state tags.
    return;
  }
  AFDebug(173, static_cast<uint32_t>(m_i4AFState), 0);
  AFDebug(174, static_cast<uint32_t>(st), 1);
}

// Runs one move frame. It reads the focus statistics for the chosen window, waits for a fresh
// source when one is required, then runs hb_move. Its status picks the next state, and the switch
// at the end prepares that state.
void AfcAlgo::runVideoAFC_DafMov() {
  const int32_t cur = getCurPos();
  int32_t next = cur;
  if (m_i4HbMovFrame < INT32_MAX) ++m_i4HbMovFrame;
  const int32_t m = m_i4HbMovFrame;
  const bool dbg = m_i4DbgEnable != 0;
  // Re-evaluated every move frame, so a change in ISO or in statistic 5 switches windows mid-move.
  m_i4HbFsSubWinOn = hbSubWinReliable() ? 1 : 0;
  const bool pdSub = m_sAFOutput.i4ROISel == 4 && (m_i4HbMode & 2) != 0;
  int64_t fv = getAFValue(FV_MODE_SPOT);
  bool multi = false;
  if (pdSub) {
    m_i4HbFsSubWin = m_i4HbFvSubWin;
    fv = m_i4HbFsSubWinOn ? getAFValue(FV_MODE_MULTI) : getAFValue(FV_MODE_SPOT);
    multi = m_i4HbFsSubWinOn != 0 && m_sPLParam.PDWin == 1;
  }
  // The multi-window layout uses statistic indices 9, 2 and 7, and the spot layout uses 8, 1 and
  // 6. s1 and s2 are passed to hb_move as its gsum and scnt.
  const int64_t sA = getRWValue(multi ? 9 : 8), s1 = getRWValue(multi ? 2 : 1), s2 = getRWValue(multi ? 7 : 6);
  // A negative i4MovCheckIso skips the hardware-config check and leaves hw at 0.
  const int32_t hw = m_sHbParam.i4MovCheckIso >= 0 ? hb_checkHWConfigUpdate(m_i4ISO, m_i4HwCfgIso) : 0;
  const int32_t roi = m_sAFOutput.i4ROISel;
  // A frame without a fresh target waits. The exceptions are the first frame, per-time updates
  // being off, and sub-stepping. A wait past i4WaitMax falls back to contrast, and the return then
  // leaves the PREPARE state in place.
  if (!(m_i4HbIsUpdate != 0 || m == 1 || m_sHbSourceCfg.i4UpdatePerTime == 0 || m_sHbParam.i4SubStepCnt > 0)) {
    const int32_t wait = roi == 1 ? m_i4HbWaitCntAP : roi == 3 ? m_i4HbWaitCntFD : roi == 4 ? m_i4HbWaitCntCen : 0;
    if ((roi == 1 || roi == 3 || roi == 4) && wait > m_sHbSourceCfg.i4WaitMax) hbFallBackToContrast();
    if (dbg) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "HBTrackK mov_wait %3d wait valid source. cnt cnt %d %d %d(%d)", m,
                         m_i4HbWaitCntCen, m_i4HbWaitCntAP, m_i4HbWaitCntFD, m_sHbSourceCfg.i4WaitMax);
    }
    return;
  }
  hb_move(m, cur, m_sHbSourceCfg, m_sHbStartTarget, s1, s2, m_eHbMovStatus, next);
  setHybridStep(next, cur);
  exif_addHbSearchTag(kStDafMov, m, cur, 0, m_sHbStartTarget, next, fv, getAFValue(FV_MODE_3), sA, s1, s2,
                      getAFValue(FV_MODE_AUX), 0);
  if (dbg) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                       "HBTrackM1 moving__ %3d pd %6d (%3d), Pos (cur,tar,des)=(%4d,%4d,%4d), FV (fs,sc)=(%10lld,%10lld) "
                       "Scnt(m) %lld subWin %d, s%d,hw%d",
                       m, m_sHbStartTarget.i4Value, m_sHbStartTarget.i4Conf, cur, m_sHbStartTarget.i4Pos, next,
                       static_cast<long long>(fv), static_cast<long long>(getAFValue(FV_MODE_3)),
                       static_cast<long long>(s2), m_i4HbFsSubWinOn, m_eHbMovStatus, hw);
  }
  const int32_t st = m_eHbMovStatus;
  // Statuses 5 and 15 keep moving in this state.
  if (st == 5 || st == 15) return;
  // While the hardware config updates, only a hand-over to tracking is taken. The frame count is
  // reset here because the switch at the end is not reached.
  if (hw == 1) {
    if (st == 19) {
      m_i4AFState = kStDafTrack;
      m_i4HbTrkFrame = 0;
    }
    return;
  }
  if (st == 19) {
    m_i4AFState = kStDafTrack;
    if (dbg) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[mov_trk_] confidence increased, to tracking");
  } else if (st == 6) {
    m_i4AFState = kStDafFs;
    if (dbg) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[mov_fs__] moving done, start fine search");
  } else if (st == 7 || st == 8) {
    m_i4AFState = AF_STATE_PREPARE;
    m_sAFOutput.i4IsAfSearch = 4;
    if (dbg) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, st == 7 ? "[mov_to__] PDAF moving timeout, to CAF"
                                                              : "[mov_low_] PDAF target invalid, start contrast search");
    }
  } else if (st == 9) {
    setHybridStep(next, cur);
    m_i4AFState = kStDafPreRun;
    m_i4HbSmoothNext = kStDafMov;
    if (dbg) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[mov_inte] PDAF moving inter, smooth to %d frame %d",
                         m_i4HbSubStepDest, m_sHbParam.i4SubStepCnt);
    }
  } else if (st == 14) {
    // With i4MovTimeOutFs 0, a stable-wait timeout ends at the start target's position without a
    // fine search.
    if (m_sHbParam.i4MovTimeOutFs == 0) {
      m_i4BestPos = m_sHbStartTarget.i4Pos;
      m_i4AFState = AF_STATE_MOVETOBEST;
      if (dbg) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[mov_to__] PDAF moving wait stable timeout, stop");
    } else {
      m_i4AFState = kStDafFs;
      if (dbg) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[mov_to__] PDAF moving wait stable timeout, start fine search");
    }
  } else if (st == 16) {
    m_i4BestPos = next;
    m_i4AFState = AF_STATE_MOVETOBEST;
    if (dbg) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[mov_to__] PDAF moving wait stable timeout, stop %d", next);
  } else {
    m_i4AFState = AF_STATE_PREPARE;
    if (dbg) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[mov_err_] error state, start contrast search");
  }
  AFDebug(173, static_cast<uint32_t>(m_i4AFState), 0);
  AFDebug(174, static_cast<uint32_t>(st), 1);
  // The follow-up for each state entered. PREPARE goes through hbFallBackToContrast, which also
  // clears m_i4IsHybridAF for statuses 7 and 8 and for unknown statuses.
  switch (m_i4AFState) {
    case AF_STATE_MOVETOBEST:
      m_sFvSecond.i4PeakFound = 1;
      m_sFvSecond.i4Done = 1;
      break;
    case AF_STATE_PREPARE:
      hbFallBackToContrast();
      break;
    case kStDafFs:
      m_i4HbFsKeep = 0;
      m_i4HbFsFrame = 0;
      m_i4HbFsDivider = 0;
      // The histogram change count is reset only after a converged move (6), not after a timeout
      // into fine search (14).
      if (st == 6) m_i4HistChgCnt = 0;
      m_sAFOutput.i4IsAfSearch = 2;
      break;
    case kStDafPreRun:
      // Smoothing aims at the sub-step destination, which is cleared. It takes i4SubStepCnt minus
      // 1 more frames, because hb_move already sent the first part.
      m_i4HbSmoothPos = m_i4HbSubStepDest;
      m_i4HbSubStepDest = 0;
      m_i4HbSmoothCnt = m_sHbParam.i4SubStepCnt - 1;
      break;
    case kStDafTrack:
      m_i4HbTrkFrame = 0;
      break;
    default:
      break;
  }
}

// Runs one fine-search step, but only once the lens has reached the last step. Its status either
// continues, ends at a fitted position, smooths through the pre-run state, or falls back to
// contrast.
void AfcAlgo::runVideoAFC_DafFS() {
  // Each step's sample waits for the lens; the frames waited are no steps.
  if (!lensAtStep(kLensWaitFsStep)) return;
  if (m_i4HbFsFrame < INT32_MAX) ++m_i4HbFsFrame;
  const int32_t f = m_i4HbFsFrame;
  const int32_t cur = getCurPos();
  int32_t next = cur;
  const bool dbg = m_i4DbgEnable != 0;
  const int32_t lim = m_sHbParam.i4FsSubWin;
  // A limit of 0 re-checks the sub-window at every step. A positive limit decides once on the
  // first step and also accepts multi-window mode. A negative limit keeps the last value set.
  if (lim == 0) {
    m_i4HbFsSubWinOn = hbSubWinReliable() ? 1 : 0;
  } else if (lim > 0 && f == 1) {
    m_i4HbFsSubWinOn = hbSubWinReliable() || (m_i4HbMultiWin == 1 && m_i4MulWinNum > 0) ? 1 : 0;
  }
  const bool pdSub = m_sAFOutput.i4ROISel == 4 && (m_i4HbMode & 2) != 0;
  int64_t fv = getAFValue(FV_MODE_SPOT), stat4 = 0;
  bool multi = false;
  if (m_sAFOutput.i4ROISel == 3) {
    // For a face ROI, the landmark map is built on the first step. The face value replaces the
    // spot value only when the map flags landmark or extension use.
    if (f == 1) getLmMap(m_sFdLmCtl, m_sFaceRect, m_i4FaceOrient, m_sFdCur);
    if (m_sFdLmCtl.isLmv != 0 || m_sFdLmCtl.isExt != 0) fv = getFDAFValue(f - 1, m_sFdLmCtl);
  } else if (pdSub) {
    fv = m_i4HbFsSubWinOn ? getAFValue(FV_MODE_MULTI) : getAFValue(FV_MODE_SPOT);
    stat4 = getAFValue(FV_MODE_SPOT);
    multi = m_i4HbFsSubWinOn != 0 && m_sPLParam.PDWin == 1;
  }
  const int64_t gsum = getRWValue(multi ? 2 : 1), scnt = getRWValue(multi ? 7 : 6);
  const int64_t stat1 = getRWValue(multi ? 9 : 8), stat2 = getRWValue(multi ? 11 : 10);
  const int64_t stat3 = getAFValue(FV_MODE_AUX);
  pl_updateStats(m_sHbStepRec.i4Count);
  int32_t step = 0, tableStep = 0, index = 0;
  hb_getCurFineSearchStep(cur, m_sHbStartTarget.i4Conf, step, tableStep, index, 1);
  hb_fineSearch(f, cur, m_i4EqLensPos, m_sHbStartTarget, step, fv, gsum, scnt, next, m_eHbFsStatus, stat1, stat2,
                stat3, stat4);
  exif_addHbSearchTag(kStDafFs, f, cur, 0, m_sHbStartTarget, next, fv, getAFValue(FV_MODE_3), stat1, gsum, scnt,
                      stat3, stat4);
  if (dbg) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                       "HBTrackM1 fs______ %3d pd %6d (%3d), Pos (cur,tar,des)=(%4d,%4d,     ), FV (fs,sc)=(%10lld,%10lld), "
                       "Scnt(m) %lld subWin %d, s%d,",
                       f, m_sHbStartTarget.i4Value, m_sHbStartTarget.i4Conf, cur, next, static_cast<long long>(fv),
                       static_cast<long long>(getAFValue(FV_MODE_3)), static_cast<long long>(scnt), m_i4HbFsSubWinOn,
                       m_eHbFsStatus);
  }
  const int32_t st = m_eHbFsStatus;
  // Status 1 means the search goes on: send the step and stay.
  if (st == 1) {
    setHybridStep(next, cur);
    return;
  }
  // Statuses 2, 12 and 13 end at the fitted position with a peak found.
  if (st == 2 || st == 12 || st == 13) {
    m_i4AFState = AF_STATE_MOVETOBEST;
    m_sFvSecond.i4PeakFound = 1;
    if (dbg) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[fs__fit_] fit pos %d", next);
  } else if (st == 3) {
    if (m_sHbParam.i4FsTimeOutCAF == 0) {
      m_i4AFState = AF_STATE_MOVETOBEST;
      m_sFvSecond.i4PeakFound = 0;
      if (dbg) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[fs__to__] timeout stop pos %d", next);
    } else {
      m_i4AFState = AF_STATE_PREPARE;
      if (dbg) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[fs__to__] timeout do CAF");
    }
  } else if (st == 4) {
    setHybridStep(next, cur);
    m_i4AFState = kStDafPreRun;
    m_i4HbSmoothNext = kStDafFs;
    if (dbg) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[fs_inter] smooth to %d frame %d", m_i4HbFsInterDest, m_sHbParam.i4FsInterStep);
  } else if (st == 10) {
    setHybridStep(next, cur);
    m_i4AFState = kStDafPreRun;
    m_i4HbSmoothNext = AF_STATE_MOVETOBEST;
    if (dbg) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[fs__fit2] fit pos %d", m_i4HbSmoothPos);
  } else {
    m_i4AFState = AF_STATE_PREPARE;
    if (dbg) {
      const char* msg = st == 11   ? "[fs__fit3] fit flat curve. pos %d"
                        : st == 18 ? "[fs_low_c] low cofidnece scene. pos %d"
                        : st == 17 ? "[fs_abnor] abnormal curve, go to CAF"
                                   : "HBTrackM1 fs___err error state, go to CAF";
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, msg, next);
    }
  }
  AFDebug(173, static_cast<uint32_t>(m_i4AFState), 0);
  AFDebug(174, static_cast<uint32_t>(st), 1);
  // Ending states share their setup here. m_i4BestPos is the fine search's next position, or the
  // smoothing target when the end comes after smoothing.
  if (m_i4AFState == AF_STATE_MOVETOBEST) {
    m_sFvSecond.i4Done = 1;
    m_i4HbFsKeep = 1;
    m_i4BestPos = next;
  } else if (m_i4AFState == kStDafPreRun && m_i4HbSmoothNext == AF_STATE_MOVETOBEST) {
    m_i4HbFsKeep = 1;
    m_i4BestPos = m_i4HbSmoothPos;
    m_sFvSecond.i4PeakFound = 1;
    m_sFvSecond.i4Done = 1;
  } else if (m_i4AFState == kStDafPreRun && m_i4HbSmoothNext == kStDafFs) {
    m_i4HbSmoothPos = m_i4HbFsInterDest;
    m_i4HbFsInterDest = 0;
    m_i4HbSmoothCnt = m_sHbParam.i4FsInterStep - 1;
  } else if (m_i4AFState == AF_STATE_PREPARE) {
    hbFallBackToContrast();
    // Records 2 for a fine-search timeout and 1 for every other fallback.
    m_i4HbFsResult = st == 3 ? 2 : 1;
  }
}

// Moves the lens toward m_i4HbSmoothPos over m_i4HbSmoothCnt frames, taking a 1/(k+1) share of
// what remains each frame. The last frame lands exactly. Example: from 200 toward 400 with k 2, it
// sends 266; then with k 1, it sends 400.
void AfcAlgo::runVideoAFC_DafPreRun() {
  const int32_t cur = getCurPos();
  const int32_t k = m_i4HbSmoothCnt;
  int32_t pos = cur;
  if (k == 1) pos = m_i4HbSmoothPos;
  else if (k > 1)
    pos = SaturatingCast<int32_t>(static_cast<int64_t>(cur) +
                                  (static_cast<int64_t>(m_i4HbSmoothPos) - cur) / (k + 1));
  setHybridStep(pos, cur);
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "HBTrackM1 fs__pre_ %3d Pos (cur,tar,des)=(%4d,%4d,%4d)", k, cur,
                       m_i4HbSmoothPos, pos);
  }
  m_i4HbSmoothCnt = k - 1;
  // Once the count runs out, control passes to the state set in m_i4HbSmoothNext.
  if (k - 1 < 1) m_i4AFState = m_i4HbSmoothNext;
}

// While the AP source has waited under two frames and its target has confidence level 2 or 3, the
// lens moves i4TarAssistSpeed percent of the way there, clipped to the lens bounds. Example: from
// 200 toward 300 at 40, it sends 240. The division truncates toward zero in both directions.
void AfcAlgo::runVideoAFC_DafTouchAssit() {
  const int32_t cur = getCurPos();
  if (m_i4HbWaitCntAP < 2) {
    if (m_sHbTarget.i4ConfLevel == 2 || m_sHbTarget.i4ConfLevel == 3) {
      const int64_t d = (static_cast<int64_t>(m_sHbTarget.i4Pos) - cur) * m_sHbSourceCfg.i4TarAssistSpeed / 100;
      const int32_t pos = clipValue(SaturatingCast<int32_t>(cur + d), m_i4LBound, m_i4RBound);
      setAFPos(pos);
      if (m_i4DbgEnable) {
        platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[Hybrid][Touch Assit] conf %d(%d) speed %d pos (%d,%d,%d)\n",
                           m_sHbTarget.i4Conf, m_sHbTarget.i4ConfLevel, m_sHbSourceCfg.i4TarAssistSpeed, cur,
                           m_sHbTarget.i4Pos, pos);
      }
    }
  } else if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[Hybrid][Touch Assit] source result invalid %d\n", m_i4HbWaitCntAP);
  }
}

}  // namespace NS3A
