// Autofocus object: the continuous-focus state machine and the end of a
// contrast search.

#include <stdlib.h>
#include <string.h>

#include "af_algo_control.h"
#include "qvn_platform_log.h"

// Runs continuous autofocus one frame at a time. runVideoAFC collects scene-change, face and
// hybrid votes that can send the state back to MONITOR and INIT, then calls the handler of the
// current m_i4AFState. Handlers move m_i4AFState on. DIRCHG, WAIT1 and MOVETOBEST are checked
// after the main dispatch, so a state set earlier can run in the same frame. A search goes
// MONITOR, INIT (waiting for a stable focus value), PREPARE (table set-up and lens approach),
// PRERUN and SEEK steps, DIRCHG turns, MOVETOBEST, WAIT1, and ends in MONITOR or IDLE. A value of
// −1 in m_i4PreparePos marks a PREPARE whose set-up has not run yet.
#define AFC_TAG "AfAlgoC"

namespace NS3A {

// Gives ROI 3, the face window, while m_i4FDStatus is 1, and 4 otherwise.
int32_t AfcAlgo::defaultRoi() const { return m_i4FDStatus == 1 ? 3 : 4; }

// k ≤ 0 gives i4BackJump0, and k of 1..4 gives backJumpDistance(0..3); any larger k is treated as
// 4.
int32_t AfcAlgo::backJumpOffset(int32_t k) const {
  if (k <= 0) return m_sNVRAM.i4BackJump0;
  if (k > 4) k = 4;
  return backJumpDistance(k - 1);
}

// The lens counts as at the prepare position when it stands where lensReach puts that position, or
// i4BackJump0 to either side of it.
bool AfcAlgo::prepareReached(int32_t cur) const {
  const int64_t j = backJumpOffset(0);
  return cur == lensReach(m_i4PreparePos) || cur == lensReach(SaturatingCast<int32_t>(m_i4PreparePos + j)) ||
         cur == lensReach(SaturatingCast<int32_t>(m_i4PreparePos - j));
}

// Clamps idx into the table, so −1 reads entry 0; an empty table returns the current lens
// position.
int32_t AfcAlgo::tblAt(int32_t idx) const {
  if (m_i4TblNum < 1) return m_i4CurPos;
  if (idx < 0) idx = 0;
  if (idx > m_i4TblNum - 1) idx = m_i4TblNum - 1;
  return m_i4TblPos[idx];
}

// ROI 1 leaves both votes unchanged. With no face vote and m_i4FDStatus not 1, a detected face
// silences the scene and hybrid votes, and returns the state to MONITOR when m_i4FaceChg[1] is
// set. Otherwise both votes become the face vote, so with m_i4FDStatus 1 and no face vote both are
// cleared.
void AfcAlgo::sceneFaceVotes(int32_t face, int32_t& scene, int32_t& hybridVote) {
  const AF_OUTPUT_T& o = m_sAFOutput;
  if (o.i4ROISel == 1) {
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "SCD_R: monitor, TAF -> CAF %d/%d\n", scene, hybridVote);
    }
  } else if (face == 0 && m_i4FDStatus != 1) {
    if (m_sFdCur.i4Count >= 1) {
      if (m_i4DbgEnable) {
        platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "SCD_R: monitor, getFD %d and CAF %d/%d->0\n",
                           m_sFdCur.i4Count, scene, hybridVote);
      }
      scene = 0;
      hybridVote = 0;
      if (m_i4FaceChg[1] != 0) {
        m_i4AFState = AF_STATE_MONITOR;
        if (m_i4DbgEnable) {
          platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "SCD_R: monitor, FD-changed pauseCAF to monitor face-trigger\n");
        }
      }
    }
    if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "SCD_R: monitor, CAF %d/%d\n", scene, hybridVote);
  } else {
    scene = face;
    hybridVote = face;
    if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "SCD_R: monitor, FaceAF %d/%d\n", face, face);
  }
}

// A face vote clears the prepare position and returns the state to MONITOR. The listed states also
// return when the scene vote and m_i4Votes[5] are both non-zero. runVideoAFC_Monitor then runs in
// the same frame and moves on to INIT when a vote is 1.
void AfcAlgo::restartOnVote(int32_t face, int32_t scene) {
  if (face != 0) {
    m_i4PreparePos = -1;
    m_i4AFState = AF_STATE_MONITOR;
    if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "FDAF-start B\n");
  }
  // No histogram-vote switch is set, so the histogram vote decides.
  const int32_t decisive = scene != 0 ? m_i4Votes[5] : 0;
  const int32_t st = m_i4AFState;
  if (decisive != 0 && (st == 2 || st == 3 || st == 4 || st == 5 || st == 6 || st == 11 || st == 12)) {
    if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "monitor, HIST trigger at %d\n", st);
    m_i4AFState = AF_STATE_MONITOR;
    m_i4PreparePos = -1;
  }
}

void AfcAlgo::resetVotes() {
  isSceneChange(0);
  isFDChange(0);
  if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "SCD_R: monitor, non-caf mode, reset\n");
}

// Only an unset ROI (0) takes the default.
void AfcAlgo::monitorDefaultRoi() {
  AF_OUTPUT_T& o = m_sAFOutput;
  if (o.i4ROISel != 0) return;
  const int32_t roi = defaultRoi();
  o.i4ROISel = roi;
  o.i4IsSelROI = 1;
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "monitor_state just after initAF, set RoiSel from %d to %d\n", 0,
                       roi);
  }
}

void AfcAlgo::beginSearchSetup() {
  clearLensWait();
  updateHwConfig();
  if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "AFv4 prepare, isHybridAF %d\n", m_i4IsHybridAF);
  setCoefInit();
}

// Finishes a search with mark 2 when a peak was found and 3 without one. Hybrid mode also records
// completion and the getFvConfidence value.
void AfcAlgo::closeSearch(bool toMonitor) {
  m_i4AFMark = m_sFvSecond.i4PeakFound == 1 ? 2 : 3;
  m_i4AFState = toMonitor ? AF_STATE_MONITOR : AF_STATE_IDLE;
  m_i4SyncActive[0] = 0;
  m_i4SyncActive[1] = 0;
  m_i4AFStatus = 0;
  m_i4SyncWaitCnt = 0;
  if (m_i4HbMode != 0) {
    m_i4SearchDone = 1;
    m_i4SearchFvConf = getFvConfidence();
  }
}

// With no table, the search ends where the lens is held, counted as a search without a peak. It
// goes to MONITOR only in the continuous modes and only when this is not a follower (m_i4SyncRole
// 2 with m_i4SyncState below 3); otherwise it goes to IDLE.
void AfcAlgo::endSearchWithoutTable() {
  const int32_t pos = heldLensPos();
  setAFPos(pos);
  m_i4ApproachFor = -1;
  m_i4BackJumpIdx = 0;
  m_i4DoneDelayCnt = 0;
  m_i4PreRunCnt = 0;
  m_sFvSecond.i4PeakFound = 0;
  m_sFvSecond.i4Done = 1;
  m_i4BestPos = pos;
  m_i4FinalPos = pos;
  m_i4TargetPos = pos;
  const bool follower = m_i4SyncRole == 2 && m_i4SyncState < 3;
  const bool continuous = m_eAFMode == LIB3A_AF_MODE_AFC || m_eAFMode == LIB3A_AF_MODE_AFC_VIDEO;
  closeSearch(continuous && !follower);
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                       "[Prepare] no focus table, search ends at %d without a peak\n", pos);
  }
}

void AfcAlgo::logNextStatus() const {
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "AFv4 nextStatus %d, zec %d\n", m_i4AFState, m_i4ZECompWord);
  }
}

void AfcAlgo::logZoomWindows(int32_t on) const {
  if (on) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[AppVAFC][ZoomO]%4d%4d%4d%4d [Zoom]%4d%4d%4d%4d", m_i4OwnZoom[0],
                       m_i4OwnZoom[1], m_i4OwnZoom[2], m_i4OwnZoom[3], m_i4ZoomWin[0], m_i4ZoomWin[1], m_i4ZoomWin[2],
                       m_i4ZoomWin[3]);
  }
}

// Resets the peak and valley indices of all three curves, but the step count of the main curve
// only.
void AfcAlgo::clearCurveRecords() {
  m_sFvMain.i4StepNum = 0;
  m_sFvMain.i4MaxIdx = 0;
  m_sFvMain.i4MinIdx = 0;
  m_sFvMain.i4MinLIdx = 0;
  m_sFvMain.i4MinRIdx = 0;
  m_sFvSecond.i4MaxIdx = 0;
  m_sFvSecond.i4MinIdx = 0;
  m_sFvSecond.i4MinLIdx = 0;
  m_sFvSecond.i4MinRIdx = 0;
  m_sFvAux.i4MaxIdx = 0;
  m_sFvAux.i4MinIdx = 0;
  m_sFvAux.i4MinLIdx = 0;
  m_sFvAux.i4MinRIdx = 0;
}

void AfcAlgo::runVideoAFC() {
  AF_OUTPUT_T& o = m_sAFOutput;
  // Reset each frame; runVideoAFC_Prepare records it in the debug info.
  m_i4MZTotIdx = 0;
  if (m_i4HwTuneEnable != 0) tuningHwConfig();
  m_i4CafFrameCnt = countOn(m_i4CafFrameCnt);
  isSceneChangeCustom();
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                       "[#! ---][%d]: state %d FV %lld GS %lld ms %d AEstbl %d ISO %d AfArea %d %d %d %d FdArea %d %d "
                       "%d %d\n",
                       m_i4CafFrameCnt, m_i4AFState, static_cast<long long>(getAFValue(FV_MODE_3)),
                       static_cast<long long>(getRWValue(0)), m_i4FrameTime, m_i4IsAEStable, m_i4ISO, m_i4AFWinX,
                       m_i4AFWinY, m_i4AFWinW, m_i4AFWinH, m_sFaceRect.i4X, m_sFaceRect.i4Y, m_sFaceRect.i4W,
                       m_sFaceRect.i4H);
  }
  // runMiniAFC sets the hold count to 30 when it finishes, so these reset calls run for the next
  // 30 frames.
  if (m_i4HoldCnt != 0) {
    --m_i4HoldCnt;
    isSceneChange(0);
    isFDChange(0);
    if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "GetSync WTswitch, reset\n");
  }
  int32_t face = 0;
  int32_t scene = 0;
  int32_t hybridVote = 0;
  // Votes are taken only in the continuous modes, and never with m_i4SyncRole 2.
  const bool caf = (m_eAFMode == LIB3A_AF_MODE_AFC || m_eAFMode == LIB3A_AF_MODE_AFC_VIDEO) && m_i4SyncRole != 2;
  if (caf) {
    face = isFDChange(1);
    scene = isSceneChange(1);
    if (m_i4HbMode != 0) {
      int32_t hbStable = 0;
      hb_isSceneChange(hybridVote, hbStable);
      int32_t& c = m_i4HbScStableCnt;
      const int32_t T = m_i4HbScStableThr;
      // A scene change that newly rises starts a hold of T frames. During the hold the change is
      // suppressed, and any hybrid vote sets m_i4HbTrigStable. After the hold, a stable hybrid
      // result updates the reference and drops the change; otherwise the change passes. With T =
      // 3, the rise frame and the next two are held, and the third frame after the rise decides. A
      // T below 1 lets changes through at once.
      if (c == 0 && scene == 1 && m_i4LastSceneChg == 0 && T >= 1) c = 1;
      if (c > 0 && c <= T) {
        ++c;
        if (hybridVote != 0) m_i4HbTrigStable = 1;
        scene = 0;
      } else if (c > T) {
        if (hbStable != 0) {
          updateScenceChangeReference();
          scene = 0;
        } else {
          scene = 1;
        }
        c = 0;
      } else {
        c = 0;
      }
      if (m_i4DbgEnable) {
        platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "HBTrackS3 sc %d hbsc %d conf %d(%d) StbCnt %d(%d) trigStb %d", scene,
                           hybridVote, m_sHbTarget.i4Conf, m_sHbSourceCfg.i4WeakThr, c - 1, T, m_i4HbTrigStable);
      }
    }
    // Storing the vote after the hold means a change that was let through does not count as a new
    // rise while it lasts.
    m_i4LastSceneChg = scene;
    if (m_i4LockFlag == 1) {
      face = 0;
      hybridVote = 0;
      scene = 0;
    }
    sceneFaceVotes(face, scene, hybridVote);
    // A restart resets the ROI to the default, and flags a new selection when the ROI changes or a
    // face is tracked.
    if (scene != 0 || hybridVote != 0) {
      restartOnVote(face, scene);
      const int32_t roi = defaultRoi();
      if (m_i4FDStatus == 1 || roi != o.i4ROISel) o.i4IsSelROI = 1;
      o.i4ROISel = roi;
    }
  } else {
    resetVotes();
  }
  // Face extraction is in force on the face window when the tuning asks for it.
  m_i4FDAFEnable = (m_i4FvExtractEnableCopy != 0 && o.i4ROISel == 3) ? 1 : 0;
  m_i4FaceAFOn = m_i4FDAFEnable;
  m_i4FaceHybrid =
      (m_sFdafParam.i4HybridMode == 2 && m_sHbPdWinFD.i4Conf >= m_sFdafParam.i4HybridConfLimit) ? 1 : 0;

  const int32_t prev = m_i4PrevVafcState;
  // handedBack keeps PREPARE from running twice in this frame.
  bool handedBack = false;
  if (prev == 10 && m_i4AFState == AF_STATE_PREPARE) {
    // A move that fell back to contrast search prepares at once.
    m_i4SyncReqSearch = 1;
    m_i4SyncMoving = 0;
    m_i4PrevVafcState = AF_STATE_PREPARE;
    runVideoAFC_Prepare();
    handedBack = true;
  } else {
    // Leaving state 10 for 11 or WAIT1 marks the sync move as settled.
    if (prev == 10 && (m_i4AFState == 11 || m_i4AFState == AF_STATE_WAIT1)) {
      m_i4SyncSettled = 1;
      m_i4SyncMoving = 0;
    }
    if (m_i4AFState == 10) m_i4SyncMoving = 1;
    // Recorded before the handlers run, so runVideoAFC_DirChg can tell a frame that began in SEEK
    // from a later frame.
    m_i4PrevVafcState = m_i4AFState;
    if (m_i4AFState == AF_STATE_INIT) runVideoAFC_Init();
    else if (m_i4AFState == AF_STATE_MONITOR) runVideoAFC_Monitor(hybridVote, scene);
  }

  if (!handedBack) {
    // State 9's handler runs first, and the switch then runs whatever state it left.
    if (m_i4AFState == 9) runVideoAFC_DafTafPrepare();
    switch (m_i4AFState) {
      case AF_STATE_PRERUN: runVideoAFC_PreRun(); break;
      case AF_STATE_SEEK: runVideoAFC_Seek(); break;
      case AF_STATE_PREPARE: runVideoAFC_Prepare(); break;
      case 10: runVideoAFC_DafMov(); break;
      case 11: runVideoAFC_DafFS(); break;
      case 12: runVideoAFC_DafPreRun(); break;
      case 13:
        if (m_i4HbMode != 0) runVideoAFC_DafTouchAssit();
        break;
      case 14: runVideoAFC_DafTracking(); break;
      default: break;
    }
  }
  // Checked after the dispatch, so a turn or stop set earlier in the frame runs in the same frame.
  // A MOVETOBEST that sets WAIT1 waits for the next frame.
  if (m_i4AFState == AF_STATE_DIRCHG) runVideoAFC_DirChg();
  if (m_i4AFState == AF_STATE_WAIT1) runVideoAFC_Wait1();
  else if (m_i4AFState == AF_STATE_MOVETOBEST) runVideoAFC_MoveToBest();
}

// m_i4SyncRole 2 idles, but a vote of exactly 1 still starts a search through INIT. A hybrid vote
// wins over a scene vote and also marks the search as hybrid.
void AfcAlgo::runVideoAFC_Monitor(int32_t hybridVote, int32_t sceneVote) {
  if (m_i4SyncRole == 2) m_i4AFState = AF_STATE_IDLE;
  m_i4SyncWaitCnt = 0;
  monitorDefaultRoi();
  m_i4AFMark = 0;
  if (hybridVote == 1) {
    m_i4HbFsResult = 0;
    m_i4IsHybridAF = 1;
    m_i4SyncReqSearch = 1;
    m_i4AFState = AF_STATE_INIT;
  } else if (sceneVote == 1) {
    m_i4PreRunCnt = 0;
    m_i4HbFsResult = 0;
    m_i4SyncReqSearch = 1;
    m_i4AFState = AF_STATE_INIT;
  }
}

void AfcAlgo::runVideoAFC_Init() {
  AF_OUTPUT_T& o = m_sAFOutput;
  const int32_t n = ++m_i4SyncWaitCnt;
  m_i4SyncActive[0] = 1;
  m_i4SyncActive[1] = 1;
  // In this sync case, INIT holds for up to 49 frames while m_i4SyncState is 2.
  if (m_i4SyncPairWord == 0 && m_i4SyncRole == 0 && m_eAFMode == 1 && n <= 49 && m_i4SyncState == 2) return;
  bool toPrepare = true;
  // An unset ROI takes the default and stays in INIT for one frame. ROI 1 skips the stability wait
  // and goes to PREPARE, or to state 9 when hybrid mode and m_i4AFSTrigger are both set.
  if (o.i4ROISel == 0) {
    const int32_t roi = defaultRoi();
    o.i4ROISel = roi;
    o.i4IsSelROI = 1;
    isSceneChange(0);
    m_i4AFState = AF_STATE_INIT;
    m_i4AFStatus = 0;
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                         "[INIT] -> INIT status. Keep and postpone for roi sel %d->%d\n", 0, roi);
    }
  } else if (o.i4ROISel == 1) {
    o.i4IsSelROI = 1;
    m_i4PreparePos = -1;
    if (m_i4HbMode == 0 || m_i4AFSTrigger == 0) {
      m_i4AFState = AF_STATE_PREPARE;
      m_i4AFStatus = 1;
      if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[INIT] -> PREPARE status. AP no waiting stable");
    } else {
      m_i4HbWaitCntAP = 1;
      m_i4AFState = 9;
      m_i4AFStatus = 9;
      if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[INIT] -> DAF_TAF_PREPARE status");
    }
    toPrepare = false;
  }
  if (toPrepare) {
    int64_t fv = getAFValue(FV_MODE_3);
    m_i8FvOffsetCore = getFV_DC(FV_MODE_1);
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                         "[INIT][fv]%lld[g]%lld [AEStbl]%d [ISO]%d==========================\n",
                         static_cast<long long>(fv), static_cast<long long>(getRWValue(0)), m_i4IsAEStable, m_i4ISO);
    }
    if (m_i8FvOffsetCore > fv) fv = m_i8FvOffsetCore;
    if (m_i4HbMode != 0 && m_sHbTarget.i4Conf >= m_sHbTrigTarget.i4Conf) m_sHbTrigTarget = m_sHbTarget;
    if (m_i4WaitStable == 1) {
      int32_t ms = m_i4FrameTime;
      // A frame time of 0 is taken as 33 ms, and that value is stored.
      if (ms == 0) {
        ms = 33;
        m_i4FrameTime = 33;
      }
      const int64_t ref = m_sNVRAM.i4FrameTime;
      // Wait counts given in tuning frames are converted to current frames, with rounding and a
      // floor of 3. A count of 6 at a 33 ms tuning frame gives 3 at 66 ms and 12 at 16 ms.
      int64_t a = (static_cast<int64_t>(m_sNVRAM.i4StableWaitCnt[1]) * ref + ms / 2) / ms;
      int64_t b = (static_cast<int64_t>(m_sNVRAM.i4StableWaitCnt[0]) * ref + ms / 2) / ms;
      if (a < 3) a = 3;
      if (b < 3) b = 3;
      int32_t stable = isVluStable(SaturatingCast<int32_t>(b), SaturatingCast<int32_t>(a), fv,
                                   m_sNVRAM.i4FvStableThr[0], m_i8FvOffsetCore, m_sNVRAM.i4FvStableThr[1]);
      // A follower counts as stable after 20 INIT frames, or when its peer is stable; role 0
      // publishes its own result.
      if (m_i4SyncRole == 2) {
        if (n > 20) stable = 1;
        if (stable == 0) stable = m_i4SyncPeerStable;
      } else if (m_i4SyncRole == 0) {
        m_i4SyncStable = stable;
      }
      bool leave = stable != 0;
      // The timeout is compared before the counter increments, so a timeout of 5 leaves on the
      // sixth waiting frame even when the value is not stable.
      if (m_sNVRAM.i4StableWaitTimeout >= 1) {
        const int32_t old = m_i4WaitStableCnt++;
        leave = stable != 0 || m_sNVRAM.i4StableWaitTimeout <= old;
      }
      if (leave) {
        m_i4WaitStable = 0;
        m_i4WaitStableCnt = 0;
        m_i4PreparePos = -1;
        m_i4AFState = AF_STATE_PREPARE;
        m_i4AFStatus = 1;
        if (m_i4DbgEnable) {
          platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[INIT] -> PREPARE status. waited stable or timeout.");
        }
      }
    } else {
      m_i4PreparePos = -1;
      m_i4AFState = AF_STATE_PREPARE;
      m_i4AFStatus = 1;
      if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[INIT] -> PREPARE status. no waiting stable.");
    }
  }
  // Checked once per INIT: with faces present and ROI 4, it switches to the face window and stays
  // in INIT.
  if (toPrepare && m_i4FaceTrigCheck != 0) {
    if (m_sFdCur.i4Count > 0 && o.i4ROISel == 4) {
      o.i4ROISel = 3;
      isSceneChange(0);
      m_i4FDStatus = 1;
      m_i4PreparePos = -1;
      m_i4AFState = AF_STATE_INIT;
      m_i4AFStatus = 0;
      o.i4IsSelROI = 1;
      if (m_i4DbgEnable) {
        platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                           "[INIT] -> INIT status. FDAF-start A isTrigCheckFDWin, Keep and postpone for roi sel %d->%d",
                           4, 3);
      }
    }
    m_i4FaceTrigCheck = 0;
  }
  // The face window without a hybrid FDAF mode turns hybrid AF off.
  if (o.i4ROISel == 3 && m_sFdafParam.i4HybridMode == 0) m_i4IsHybridAF = 0;
  o.i4IsAfSearch = 4;
}

// Works in two phases keyed by m_i4PreparePos. At −1 the set-up builds the table, bounds, start
// index and direction. Then each frame drives the lens to an approach position next to the start,
// and once it arrives makes the first table step and picks PRERUN or SEEK.
void AfcAlgo::runVideoAFC_Prepare() {
  AF_OUTPUT_T& o = m_sAFOutput;
  m_i4ZEGyroMark[0] = 0;
  m_i4ZEGyroMark[1] = 0;
  m_i4SyncActive[0] = 1;
  m_i4SyncActive[1] = 1;
  m_i4PLContrast = 0;
  m_i4PLSkip = 0;
  m_i4PLSceneType = 0;
  pl_printLog(0);
  pl_setGSAT();
  m_i4PLSearch = 0;
  m_i4PLStop = 0;
  m_i4PLBestIdx = 0;
  m_i4HbPlInfFlag = 0;
  dumpFdafData(0);
  // The count from before the rebuild, used only when the rebuilt table is empty.
  const int32_t n = m_i4TblNum;
  if (m_i4PreparePos == -1) {
    beginSearchSetup();
    m_i4AFMark = 1;
    m_i4PrepareLV = m_i4CurLV;
    m_i4HbFsKeep = 0;
    m_i4ShortCnt = 0;
    m_i4DirChgCnt = 0;
    m_i4FaceTrigCheck = 0;
    m_i4BackJumpIdx = 0;
    clearAfDebugInfo();
    exif_clearSearchFrameInfo();
    exif_snapshotPerFrameInfo();
    exif_clearPerFrameInfo();
    logZoomWindows(m_i4DbgEnable);
    int32_t kind = 0;
    prepareSearchTable(kind);
    const int32_t cnt = m_i4TblNum;
    // Steps for a left search: i4LeftJumpStep + 3, or 1 when m_i4LeftSearch is set, clamped to
    // 1..count.
    int32_t left = m_i4LeftSearch == 0 ? SaturatingAdd(m_sNVRAM.i4LeftJumpStep, 3) : 1;
    if (left > cnt) left = cnt;
    if (left < 1) left = 1;
    m_i4LeftStepCore = left;
    if (cnt > 0) {
      m_i4TblLeftPos = clipValue(m_i4TblPos[0], 0, 1023);
      m_i4TblRightPos = clipValue(m_i4TblPos[cnt - 1], 0, 1023);
    } else {
      m_i4TblLeftPos = 0;
      m_i4TblRightPos = 0;
    }
    // Three quarters of the span, with the quarter rounded down: a span of 103 gives 75.
    m_i4TblRevDist = 3 * ((m_i4TblRightPos - m_i4TblLeftPos) >> 2);
    // Point-light reference position: the far fraction of the table.
    const uint32_t div = static_cast<uint32_t>(m_sPLParam.PLParam12 < 2 ? 2 : m_sPLParam.PLParam12);
    // q = count / (divisor − 1), so 30 entries with PLParam12 of 4 give 10 and entry 9. Below 2
    // the divisor is 2, so q is the count and the last entry is used.
    const uint32_t q = cnt > 0 ? static_cast<uint32_t>(cnt) / (div - 1) : 0;
    m_i4PLRefPos = q == 0 ? tblAt(0) : tblAt(static_cast<int32_t>(q) - 1);
    const int32_t zeComp = ZE_CheckROICompCondition();
    if (zeComp == 1) {
      LensZoomEffectCorr();
      m_i4ZEState = 0;
    }
    m_i4ZECompWord = zeComp;
    m_i8FvOffsetCore = getFV_DC(FV_MODE_1);
    m_i8MinThCore = getMIN_TH(FV_MODE_1);
    // Bit 1 of m_i4HwTuneEnable replaces the minimum threshold.
    if ((m_i4HwTuneEnable & 2) != 0) m_i8MinThCore = m_i4HwTuneMinTh;
    exif_addVersionTag();
    exif_addSearchStartTag(static_cast<uint32_t>(kind));
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                         "[AFMODE]%2d [FDStatus]%2d[LV]%4d\n[MAIN_THRES]%d [SUB_THRES]%d [HWTH]%d %d %d [FV_DC]%lld "
                         "[MINTH]%lld\n[PrepareArea][x]%4d, [y]%4d, [w]%4d, [h]%4d\n[Table Bound] L %d, R %d, tblL "
                         "%d, tblR %d, tbl %d, leftStep(%d), m_u4FarPos(%d/%d)",
                         m_eAFMode, m_i4FDStatus, m_i4PrepareLV, m_sAF_Coef.i4BaseRatioMain,
                         m_sAF_Coef.i4BaseRatioSub, o.sAFStatConfig.i4HwTh[0], o.sAFStatConfig.i4HwTh[1],
                         o.sAFStatConfig.i4HwTh[2], static_cast<long long>(m_i8FvOffsetCore),
                         static_cast<long long>(m_i8MinThCore), m_i4AFWinX, m_i4AFWinY, m_i4AFWinW, m_i4AFWinH, m_i4LBound,
                         m_i4RBound, m_i4TblLeftPos, m_i4TblRightPos, cnt, m_i4LeftStepCore, m_i4PLRefPos,
                         static_cast<int32_t>(q));
    }
    memset(&m_sZEExtract, 0, sizeof(m_sZEExtract));
    if (m_i4FaceAFOn == 1) initFvExtract();
    // The order matters: lens position clamped into the bounds, then direction, then start index.
    // getStartIdx reads both earlier values, and its custom rule may replace them.
    m_i4StepPos = clipValue(lensStandsAt(), m_i4LBound, m_i4RBound);
    m_i4AFDir = getSeekDir(m_i4StepPos, m_i4AFDir);
    m_i4TblIdx = getStartIdx(m_i4TblIdx, cnt);
    m_sZEWinTbl.i4Idx = m_i4TblIdx;
    // The ROI extension applies only above the ISO threshold.
    if (m_i4CAFWinFVextISO > 0 && m_i4ISO > m_i4CAFWinFVextISO) {
      m_i4PdExtPct[0] = m_i4CAFWinFVextW;
      m_i4PdExtPct[1] = m_i4CAFWinFVextH;
    } else {
      m_i4PdExtPct[0] = 0;
      m_i4PdExtPct[1] = 0;
    }
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[Speed] [Prepare] CAF ROI extend (%d,%d) iso %d(%d)",
                         m_i4PdExtPct[0], m_i4PdExtPct[1], m_i4ISO, m_i4CAFWinFVextISO);
    }
  }
  int32_t cur = lensStandsAt();
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                       "[Speed] [Prepare]AFing%d[CurrPos]%d [PreparePos]%d, dirSel %d, dir %d\n", m_i4SyncRole, cur,
                       m_i4PreparePos, m_i4DirSelect, m_i4AFDir);
  }
  const int32_t cnt = m_i4TblNum > 0 ? m_i4TblNum : n;
  const int32_t flashMode = m_sHbParam.i4HbOnFlash;
  // i4HbOnFlash 1 always allows the hand-off, 0 allows it only without flash (m_i4FlashWord not
  // 1), and any other value never does.
  const bool flashOk = flashMode == 1 || (flashMode == 0 && m_i4FlashWord != 1);
  const bool handOff = m_i4HbMode != 0 && flashOk && m_i4IsHybridAF == 1;
  // Without a focus table the contrast search has nowhere to step.
  const bool noTable = cnt <= 0 && !handOff;
  // A range that changed since the set-up, or a final back-jump offset,
  // does not hold the search here.
  bool reached = !noTable && m_i4PreparePos != -1 && prepareReached(cur);
  if (noTable) {
    endSearchWithoutTable();
  } else if (m_i4PreparePos != -1 && approachTravelling(kLensWaitPrepare, cur, reached)) {
    setAFPos(m_i4ApproachPos);
  } else if (m_i4PreparePos == -1 || !reached || (m_i4ZEState == 0 && ZE_CheckROICompCondition() == 1)) {
    m_i4PreparePos = m_i4StepPos;
    const int32_t k = BackJump(cur, m_i4StepPos);
    m_i4BackJumpIdx = k;
    const int64_t j = backJumpOffset(k);
    m_i4ApproachPos = SaturatingCast<int32_t>(cur > m_i4StepPos ? m_i4PreparePos + j : m_i4PreparePos - j);
    m_i4ApproachFor = m_i4PreparePos;
    setAFPos(m_i4ApproachPos);
    if (ZE_CheckROICompCondition() == 1) {
      m_i4ZEState = 1;
      m_sZEWinTbl.i4Idx = m_i4TblIdx;
      LensZoomEffectSet();
    }
  } else if (m_i4ZEState == 1 && ZE_CheckROICompCondition() == 1) {
    // One more frame for the statistics window of the first step.
    m_i4ZEState = 2;
    LensZoomEffectSet();
  } else if (cnt > 0) {
    AFDebug(8, static_cast<uint32_t>(m_i4MZTotIdx), 0);
    AFDebug(124, static_cast<uint32_t>(m_i4MZTotIdx), 0);
    AFDebug(9, static_cast<uint32_t>(m_i4PreparePos), 1);
    AFDebug(125, static_cast<uint32_t>(m_i4PreparePos), 1);
    if (ZE_CheckROICompCondition() == 1) {
      m_i4ZEState = 3;
      LensZoomEffectSet();
    }
    m_i4ApproachFor = -1;
    m_i4TblIdx += m_i4AFDir == 1 ? 1 : -1;
    if (m_i4TblIdx < 0) m_i4TblIdx = 0;
    if (m_i4TblIdx > cnt - 1) m_i4TblIdx = cnt - 1;
    setAFPos(m_i4TblPos[m_i4TblIdx]);
    m_i4FirstCfgNum = o.sAFStatConfig.i4ConfigNum;
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[Speed][AppVAFC][StepPos]%d [StepIdx]%d [Dir]%d [AF_FRAMEMODE]=%d\n",
                         m_i4TblPos[m_i4TblIdx], m_i4TblIdx, m_i4AFDir, m_i4DbgFrameProp);
    }
    m_i4PreRunCnt = 0;
    m_i4AFState = FrameWait(AbsDiff(m_i4TblPos[m_i4TblIdx], m_i4PreparePos)) == 0 ? AF_STATE_SEEK : AF_STATE_PRERUN;
    if (m_i4DbgFrameProp > 0) m_i4AFState = AF_STATE_PRERUN;
  }
  // Hand-off to the hybrid start.
  if (m_i4HbMode != 0 && (m_sHbTarget.i4Conf >= m_sHbTrigTarget.i4Conf || o.i4ROISel == 3)) m_sHbTrigTarget = m_sHbTarget;
  // The hybrid path takes over here: the lens is held and hb_dafPrepare starts it. i4IsAfSearch
  // reports 1 for the hybrid path. For a contrast search it reports 3, or 1 when m_i4HbFsResult is
  // 2.
  if (handOff) {
    m_i4IsHybridAF = 0;
    m_i4ApproachFor = -1;
    setAFPos(heldLensPos());
    hb_dafPrepare();
    o.i4IsAfSearch = 1;
    o.i4StartConf = m_sHbStartTarget.i4Conf;
    AFDebug(21, 2, 0);
  } else if (m_i4AFState == AF_STATE_PRERUN || m_i4AFState == AF_STATE_SEEK) {
    AFDebug(21, 1, 0);
    o.i4IsAfSearch = m_i4HbFsResult == 2 ? 1 : 3;
    o.i4StartConf = m_sHbStartTarget.i4Conf;
  }
  logNextStatus();
}

// Waits before sampling. The wait is FrameWait of the distance between the current and previous
// entries, 0 at index 0, recomputed each frame and checked against the frame count. Debug frame
// property 1 waits 10 frames and larger values wait that many frames; in that case the focus value
// is logged in two 32-bit halves.
void AfcAlgo::runVideoAFC_PreRun() {
  ++m_i4PreRunCnt;
  const int64_t fv = getAFValue(FV_MODE_SPOT);
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[Idx]%2d:[Pos]%4d,[Vlu]%lld\n", m_sFvMain.i4StepNum, getCurPos(),
                       static_cast<long long>(fv));
  }
  int32_t wait;
  if (m_i4DbgFrameProp < 1) {
    wait = m_i4TblIdx <= 0 ? 0 : FrameWait(AbsDiff(tblAt(m_i4TblIdx), tblAt(m_i4TblIdx - 1)));
  } else {
    const uint32_t idx = static_cast<uint32_t>(m_sFvMain.i4StepNum);
    AFDebug(124, idx, 0);
    AFDebug(126, Hi32(fv), 1);
    AFDebug(126, Lo32(fv), 1);
    AFDebug(195, idx, 0);
    AFDebug(197, Hi32(fv), 1);
    AFDebug(198, Lo32(fv), 1);
    wait = m_i4DbgFrameProp == 1 ? 10 : m_i4DbgFrameProp;
  }
  if (m_i4PreRunCnt >= wait) m_i4AFState = AF_STATE_SEEK;
}

void AfcAlgo::runVideoAFC_Seek() {
  // A late or slow lens still reports a position it has left. At the table
  // end the wait is the end's own, which the search's end check goes on
  // counting.
  if (!lensAtStep(tableEndSent(m_i4TblLeftPos, m_i4TblRightPos) ? kLensWaitEnd : kLensWaitStep)) return;
  const int32_t c = m_i4StatCfgNum;
  const int32_t f = m_i4FirstCfgNum;
  if ((c == 0 || f == 0) && m_i4ZECompWord != 0) {
    // Numbers that cannot be compared give no end to a wait: the sample is
    // taken.
    logCtrlErr(4844, "[AFHW] Configure number should not be zero ");
  } else if (const int32_t behind = framesAhead(f, c); m_i4ZECompWord != 0 && behind > 0 && behind <= 4998) {
    // Statistics of a configuration older than the first sample's (on the
    // counter's cycle, across its wrap) skip the sample.
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                         "[AFHW] setting delay! current config num: %d   First sample config num: %d \n", c, f);
    }
    m_i4SkipInc = 1;
    return;
  }
  m_i4PLContrast = 1;
  m_i4CameraAngle = getCameraAngle();
  const AF_PL_PARAM_T& pl = m_sPLParam;
  // Modes 2 and 3 use the high ISO limit.
  const int32_t isoLimit = (m_eAFMode == 2 || m_eAFMode == 3) ? pl.CtrlHigh : pl.CtrlLow;
  const bool flash = m_i4FlashWord == 1;
  // Point-light statistics of this step.
  if (!flash && m_i4PLOn != 0 && m_i4PLSkip == 0) {
    pl_checkAFWinOverY();
    // Having fewer usable entries than half of m_sPLStats.i4Cnt counts only on the first step.
    const bool few = m_i4PLUsable < m_sPLStats.i4Cnt / 2 && m_sFvMain.i4StepNum == 0;
    if (few || m_i4CameraAngle < pl.CtrlNibble4 || m_i4ISO > isoLimit) {
      m_i4PLSkip = 1;
      // Skipped in the middle of a point-light search: it ends on what it has.
      if (m_i4PLSearch != 0) m_i4PLStop = 1;
      if (pl.PLWFile != 0 && m_pPLLog != nullptr) {
        fprintf(m_pPLLog, "condition (%d %d %d %d), skip \n", m_i4PLUsable, m_sPLStats.i4Cnt, m_i4CameraAngle, m_i4ISO);
      }
      if (m_i4DbgEnable) {
        platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[PLF] condition (%d %d %d %d), skip \n", m_i4PLUsable,
                           m_sPLStats.i4Cnt, m_i4CameraAngle, m_i4ISO);
      }
    } else {
      calStats();
    }
  }
  // Point-light scene type.
  if (pl.PLDetect != 0 && m_i4ZEGyroMark[0] == 0 && m_i4PLSceneType == 0 && m_i4FDStatus == 0 && m_i4ISO > isoLimit &&
      m_i4DirChgCnt == 0) {
    m_i4PLSceneType = pl_getSceneType();
  }
  if (flash) m_i4PLSceneType = 0;
  const bool plScene = m_i4PLSceneType == 2 || m_i4PLSceneType == 3;
  m_i4PLSearch = (m_i4PLOn != 0 && plScene) ? 1 : 0;
  m_i4PLBestIdx = plBestStep(nullptr);
  // m_i4ZEState advances by one with each sample taken.
  if (ZE_CheckROICompCondition() == 1) {
    ++m_i4ZEState;
    LensZoomEffectSet();
  }
  // runAFSEEK runs last, after this step's point-light data is in.
  runAFSEEK();
}

// Works over several frames. Too many turns (i4AFC_FAIL_CNT, or 4 short moves) outside a
// point-light scene end the search without a peak at findPeak's position, and MOVETOBEST then runs
// in the same frame. Otherwise, the first frame after SEEK moves the lens past the current entry.
// A later frame may set the statistics window, and the last one reverses the search.
void AfcAlgo::runVideoAFC_DirChg() {
  const int32_t cnt = m_i4TblNum;
  const bool plScene = m_i4PLSceneType == 2 || m_i4PLSceneType == 3;
  if (!((m_i4DirChgCnt < m_sAF_Coef.i4AFC_FAIL_CNT && m_i4ShortCnt < 4) || plScene)) {
    m_sFvSecond.i4PeakFound = 0;
    m_sFvSecond.i4Done = 1;
    m_i4BestPos = findPeak(FV_MODE_1);
    m_i4AFState = AF_STATE_MOVETOBEST;
    AFDebug(18, 2, 0);
    if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[No peak stop] ChangeDir too much\n");
    return;
  }
  if (m_i4PrevVafcState == AF_STATE_SEEK && cnt > 0) {
    const int32_t d = m_i4AFDir == 1 ? -1 : 1;
    const int32_t j = clipValue(m_i4TblIdx + d, 0, cnt - 1);
    const int32_t cur = tblAt(m_i4TblIdx);
    const int64_t q = m_i4ReverseStepPct;
    // Moves (100 − q)% of one step further along the old direction: current 200, entry behind 180
    // and q 30 give 214. The product is taken in 128 bits.
    setAFPos(SaturatingCast<int32_t>(
        cur + (static_cast<__int128>(100 - q) * (static_cast<int64_t>(cur) - m_i4TblPos[j])) / 100));
    if (ZE_CheckROICompCondition() == 1) {
      m_i4ZEState = 1;
      applyZEWindow(m_i4TblIdx);
    }
    return;
  }
  if (m_i4ZEState == 1 && ZE_CheckROICompCondition() == 1 && cnt > 0) {
    // The statistics window of the step the search turns back to.
    m_i4ZEState = 2;
    const int32_t idx = m_sZEWinTbl.i4Idx;
    // m_i4AFDir still holds the old direction here, so the window chosen is the entry one step the
    // other way.
    applyZEWindow(m_i4AFDir == -1 ? (idx + 1 < cnt ? idx + 1 : idx) : (idx - 1 >= 0 ? idx - 1 : idx));
    return;
  }
  m_i4ZEGyroMark[0] = 0;
  m_i4ZEGyroMark[1] = 0;
  clearCurveRecords();
  // The curve restarts from the entry the search stood on, now stepping the other way.
  m_i4AFDir = m_i4AFDir == 1 ? -1 : 1;
  pl_resetStats();
  m_i4PreparePos = lensStandsAt();
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[Speed] [Dirchg]AFing%d[DirchgPos]%d\n", m_i4SyncRole,
                       m_i4PreparePos);
  }
  setAFPos(tblAt(m_i4TblIdx));
  if (ZE_CheckROICompCondition() == 1) {
    m_i4ZEState = 3;
    LensZoomEffectSet();
  }
  m_sFvMain.i4StepNum = 0;
  memset(&m_sZEExtract, 0, sizeof(m_sZEExtract));
  if (m_i4FaceAFOn == 1) initFvExtract();
  m_i4PreRunCnt = 0;
  m_i4AFState = FrameWait(AbsDiff(tblAt(m_i4TblIdx), m_i4PreparePos)) == 0 ? AF_STATE_SEEK : AF_STATE_PRERUN;
  if (m_i4DbgFrameProp > 0) m_i4AFState = AF_STATE_PRERUN;
}

// Returns pct percent of the bound span: bounds 100 and 600 with 10 give 50.
int64_t AfcAlgo::smoothMoveStep() const {
  // A negative step would send the lens away from the best position for
  // ever: the move goes straight there instead.
  const int64_t pct = m_sNVRAM.i4SmoothMovePct < 0 ? 0 : m_sNVRAM.i4SmoothMovePct;
  return llabs(static_cast<int64_t>(m_i4RBound) - m_i4LBound) * pct / 100;
}

// Settles the final position and sends the lens there. Outside video mode it uses a back-jump walk
// that WAIT1 finishes; in video mode it moves in steps of smoothMoveStep.
void AfcAlgo::runVideoAFC_MoveToBest() {
  const int32_t cnt = m_i4TblNum;
  // The comparison is unsigned, so a negative m_i4Tmpv counts as above any non-negative minimum.
  if (m_i4ThermalCaliOn != 0 && m_i4ThermalOtpInf > 0 &&
      static_cast<uint32_t>(m_i4Tmpv) > static_cast<uint32_t>(m_i4ThermalTempMin)) {
    m_i4ThermalOffsetApplied = m_i4ThermalOffset;
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[ThermalCalibB%d]k %d frm %d %d %d\n", m_i4SyncRole,
                         m_i4ThermalOffsetApplied, 0, 0, m_i4ThermalOtpInf);
    }
  }
  const int32_t cur = lensStandsAt();
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[CurrPos] %d [PLF][ContrastAF] %d [PLEnable] %d", cur,
                       m_i4PLContrast, m_sPLParam.PLDetect);
  }
  if (m_i4PLContrast != 0 && (m_i4PLSceneType == 2 || m_i4PLSceneType == 3)) {
    m_i4BestPos = pl_getBestPos();
    isSceneChange(0);
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[PLF] ret=%d, BestPos=%d idx=%d/%d", m_i4PLSceneType, m_i4BestPos,
                         m_i4PLWAreaMinIdx, m_i4PLTotAreaMinIdx);
    }
  }
  int32_t best = m_i4BestPos;
  if (m_sFvSecond.i4PeakFound == 1) {
    // A peak on the incline edge, or one at the first entry, is not kept.
    if ((m_sNVRAM.i4InClineEnable > 0 && m_i4EdgePeak == 1) || (cnt > 0 && best == m_i4TblPos[0])) {
      m_sFvSecond.i4PeakFound = 0;
      if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[inClinePeak] bPeakIsFound1=%d\n", 0);
    }
  }
  // Flat-curve check. Each main focus value is scaled by the lowest step RW over its own, so 1000
  // at RW 100 with a minimum of 50 gives 500; a non-positive RW counts as the minimum. A range
  // below the threshold drops the peak when the posture offset is at least 1 and best lies below
  // the entry at m_i4FlatFVActiveIdx.
  if (m_sFvSecond.i4PeakFound == 1 && m_i4FlatFVThr > 0 && m_i4HbFsKeep == 0) {
    if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[FlatFV]");
    int32_t n = m_sFvMain.i4StepNum + 1;
    n = n < 0 ? 0 : (n > AF_CURVE_MAX ? AF_CURVE_MAX : n);
    if (m_i8MinRW <= 0) m_i8MinRW = 1;
    int64_t mx = 0;
    int64_t mn = INT64_MAX;
    for (int32_t i = 0; i < n; ++i) {
      if (m_i8StepRW[i] <= 0) m_i8StepRW[i] = m_i8MinRW;
      const int64_t fv = static_cast<int64_t>(m_sFvMain.u8Fv[i]);
      const int64_t v = static_cast<int64_t>(static_cast<__int128>(fv) * m_i8MinRW / m_i8StepRW[i]);
      m_sFvSecond.i8Fv[i] = v;
      if (m_i4DbgEnable) {
        platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "(%d) %lld(%lld,%lld) ", i, static_cast<long long>(v),
                           static_cast<long long>(fv), static_cast<long long>(m_i8StepRW[i]));
      }
      if (v > mx) mx = v;
      if (v < mn) mn = v;
    }
    if (n == 0) mn = 0;
    const int32_t t = static_cast<int32_t>(getThreshold(mx, m_i4FlatFVThr, m_i8FvOffsetCore, 0));
    const int32_t idx = cnt > 0 ? clipValue(m_i4FlatFVActiveIdx, 0, cnt - 1) : 0;
    bool flat = false;
    if (mx - mn < t && m_i4PostureOffset >= 1 && cnt > 0 && best < m_i4TblPos[idx]) {
      m_sFvSecond.i4PeakFound = 0;
      AFDebug(128, Lo32(mx - mn), 0);
      flat = true;
    }
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[FlatFV] flat fv check=%d , (%lld - %lld)thr %d", flat ? 1 : 0,
                         static_cast<long long>(mx), static_cast<long long>(mn), t);
    }
  }
  // Without a peak, the lens goes to a fixed fail position unless the hybrid result is kept.
  // m_eAFMode 4 uses the right bound minus i4FAIL_POS. Other modes use tuning offset + second
  // tuning position + i4FAIL_POS + posture + applied thermal offset, e.g. 200 + 20 + 10 + 5 + 0 =
  // 235.
  if (m_sFvSecond.i4PeakFound == 0) {
    if (m_i4HbMode != 0 && m_i4HbFsKeep != 0) {
      // The hybrid fine search's own result stands.
      if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[FAIL_POS] keep fine search result\n");
    } else if (m_sAF_Coef.i4FAIL_POS >= 0 || m_i4PostureOffset >= 1) {
      if (m_eAFMode == 4) {
        best = SaturatingSub(m_i4RBound, m_sAF_Coef.i4FAIL_POS);
      } else {
        best =
            SaturatingCast<int32_t>(static_cast<int64_t>(m_sAF_Coef.i4Offset) + m_sAF_Coef.sTABLE.i4Pos[1] +
                                    m_sAF_Coef.i4FAIL_POS + m_i4PostureOffset + m_i4ThermalOffsetApplied);
      }
      if (m_i4DbgEnable) {
        platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[FAIL_POS] posture %d, moveFailPosTo=%d\n", m_i4PostureOffset,
                           best);
      }
    }
  }
  if (m_sAFOutput.i4ROISel == 3) {
    // A small face keeps the lens out of the far part of the range.
    const int64_t lp = m_sFdafParam.i4Comp44[0];
    const int64_t sp = m_sFdafParam.i4Comp44[1];
    // limit = left bound + lp% of the span, so bounds 100 and 600 with 40 give 300. The clamp
    // applies only when the face is under sp% of the sensor in both width and height.
    const int32_t limit =
        SaturatingCast<int32_t>((static_cast<int64_t>(m_i4RBound) - m_i4LBound) * lp / 100 + m_i4LBound);
    const AREA_t& f = m_sFaceRect;
    const int32_t org = best;
    if (static_cast<int64_t>(f.i4W) * 100 < static_cast<int64_t>(m_i4SensorW) * sp &&
        static_cast<int64_t>(f.i4H) * 100 < static_cast<int64_t>(m_i4SensorH) * sp) {
      best = clipValue(best, limit, m_i4RBound);
    }
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[ESFhandle] orgBestPos %d, newBestPos %d (FD size %dx%d, limit dac %d)\n",
                         org, best, f.i4W, f.i4H, limit);
    }
  }
  const int32_t inf = my_proporty_get_int32("debug.af.set.infinite", 0);
  // The property indexes the working table; other values are ignored.
  if (inf != 0 && inf >= 1 && inf < cnt) {
    best = SaturatingCast<int32_t>(static_cast<int64_t>(m_i4ThermalOffsetApplied) + m_i4TblPos[inf] +
                                   m_sAF_Coef.i4FAIL_POS);
  }
  m_i4BestPos = best;
  if (m_sFvSecond.i4Done == 1) {
    if (m_sFvSecond.i4PeakFound == 1) AFDebug(128, 1, 0);
    else AFDebug(129, 1, 0);
    AFDebug(127, static_cast<uint32_t>(best), 0);
  }
  pl_printLog(1);
  AFDebug(202, static_cast<uint32_t>(m_i4PLSceneType), 1);
  AFDebug(203, Lo32(m_sPLStats.u8Ratio), 1);
  AFDebug(204, Lo32(m_u8PLWAreaMin), 1);
  m_i4PLContrast = 0;
  m_i4HbTrigStable = 0;
  m_i4PLSceneType = 0;
  // Outside video mode, a best position below the lens is approached from above. The lens goes to
  // back-jump offset k above it, and WAIT1 walks k down one step per frame, the last step sending
  // best plus i4BackJump0.
  if (m_eAFMode != LIB3A_AF_MODE_AFC_VIDEO) {
    m_i4FinalPos = best;
    m_i4TargetPos = best;
    const int32_t k = best < cur ? BackJump(cur, best) : 0;
    m_i4BackJumpIdx = k;
    if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[PosIdx]%d [Cur]%d [Target]%d\n", k, cur, best);
    int32_t sent = best;
    if (k == 0) {
      setAFPos(best);
      // Without a walk the settle delay starts now; with a walk, WAIT1 restarts it at each step.
      m_i4DoneDelayCnt = m_i4DoneDelay;
    } else {
      sent = SaturatingAdd(best, backJumpOffset(k));
      setAFPos(sent);
    }
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[Speed] AFing%d move to %d (%d)\n", m_i4SyncRole, sent,
                         m_i4SyncPairWait);
    }
    m_i4AFState = AF_STATE_WAIT1;
  } else {
    m_i4FinalPos = best;
    const int32_t n = m_i4SyncWaitCnt++;
    // Video mode moves at most s per frame toward the reachable best: lens 500, reach 300 and s 50
    // send 450, then 400 and so on. Each move restarts the settle delay.
    const int64_t s = smoothMoveStep();
    // Measured to the best position as the lens can reach it: outside the
    // lens range the search ends at the range end. A lens that stops short
    // of it counts as there.
    const int32_t reach = lensReach(best);
    const int64_t diff = lensSettled(kLensWaitBest, reach) ? 0 : static_cast<int64_t>(cur) - reach;
    if (s == 0 && diff != 0) {
      // No smooth step: straight to the best position.
      setAFPos(best);
      m_i4DoneDelayCnt = m_i4DoneDelay;
    } else if (diff > s) {
      setAFPos(SaturatingCast<int32_t>(cur - s));
      m_i4DoneDelayCnt = m_i4DoneDelay;
    } else if (diff < -s) {
      setAFPos(SaturatingCast<int32_t>(cur + s));
      m_i4DoneDelayCnt = m_i4DoneDelay;
    } else if (diff == 0 && heldLensPos() == reach) {
      // The lens, sent to the best position it can reach, stays there
      // whatever step the search sent in this frame. A late lens reports a
      // position it passed on its way to a step.
      setAFPos(best);
      if (m_i4DoneDelayCnt > 0) {
        --m_i4DoneDelayCnt;
      } else if (n > 48 || m_i4SyncPairWait == 0) {
        if (m_i4DbgEnable) {
          platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[Speed][i4BestPos]%4d AFing %d vdob move to %d %d\n", best,
                             m_i4SyncRole, best, m_i4SyncPairWait);
        }
        AFDebug(20, static_cast<uint32_t>(best), 0);
        AFDebug(127, static_cast<uint32_t>(best), 0);
        m_i4AFMark = m_sFvSecond.i4PeakFound == 1 ? 2 : 3;
        m_i4AFState = (m_i4SyncRole == 2 && m_i4SyncState < 3) ? AF_STATE_IDLE : AF_STATE_MONITOR;
        m_i4SyncActive[0] = 0;
        m_i4SyncActive[1] = 0;
        m_i4AFStatus = 0;
        m_i4SyncWaitCnt = 0;
        dumpWindowSteps();
      }
    } else {
      setAFPos(best);
      m_i4DoneDelayCnt = m_i4DoneDelay;
    }
  }
  m_i4PreRunCnt = 0;
}

// A back-jump walk sends one step per frame. After it, the settle delay counts down, the lens must
// come within the window around the held position, and the search closes when the pair wait ends
// or more than 48 frames have been counted.
void AfcAlgo::runVideoAFC_Wait1() {
  const int32_t k = m_i4BackJumpIdx;
  if (k != 0) {
    m_i4BackJumpIdx = k - 1;
    const int32_t pos = SaturatingAdd(backJumpOffset(k - 1), m_i4TargetPos);
    setAFPos(pos);
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[Speed] AFing%d move to %d (%d)\n", m_i4SyncRole, pos,
                         m_i4SyncPairWait);
    }
    m_i4DoneDelayCnt = m_i4DoneDelay;
    return;
  }
  const int32_t n = m_i4SyncWaitCnt++;
  if (m_i4DoneDelayCnt > 0) {
    --m_i4DoneDelayCnt;
    return;
  }
  // The search ends with the lens within two codes of where it was last
  // sent (or stopped short of it): a monitor started while the lens still
  // travels sees the focus value change with the travel and starts the
  // search again.
  if (!lensWait(kLensWaitBest, heldLensPos(), 3, false)) return;
  if (n > 48 || m_i4SyncPairWait == 0) {
    dumpFdafData(2);
    AFDebug(20, static_cast<uint32_t>(m_i4TargetPos), 0);
    AFDebug(127, static_cast<uint32_t>(m_i4TargetPos), 0);
    // Only LIB3A_AF_MODE_AFC without the follower case returns to MONITOR; everything else goes to
    // IDLE.
    const bool toMonitor = m_eAFMode == LIB3A_AF_MODE_AFC && !(m_i4SyncRole == 2 && m_i4SyncState < 3);
    if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "AFing%d (Done)\n", m_i4SyncRole);
    closeSearch(toMonitor);
    dumpWindowSteps();
  }
}

}  // namespace NS3A

namespace NS3A {

// Runs a shorter search over m_i4MiniTbl. INIT falls into PREPARE in the same call. PREPARE runs
// _PrepareMiniAF until m_i4MiniPrepare is set, then steps one entry along m_i4MiniDir, clamped to
// at least one entry, and goes to SEEK. A MOVETOBEST reached in a call sends m_i4MiniFinal and
// moves to WAIT1, and the next call finishes the search.
int32_t AfcAlgo::runMiniAFC() {
  m_i4SyncCurPos = getCurPos();
  m_i8SyncCurFv = getAFValue(FV_MODE_SPOT);
  switch (m_i4AFState) {
    case AF_STATE_INIT:
      m_i4AFStatus = 1;
      m_i4AFState = AF_STATE_PREPARE;
      m_sAFOutput.i4IsAfSearch = 0;
      m_i4MiniPrepare = -1;
      [[fallthrough]];
    case AF_STATE_PREPARE:
      m_i4SyncHold = 1;
      isSceneChange(0);
      isFDChange(0);
      if (m_i4MiniPrepare != -1) {
        if (m_i4DbgEnable) {
          platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[Prepare]AFing%d[CurrPos]%d [PreparePos]%d %d %d\n",
                             m_i4SyncRole, getCurPos(), m_i4MiniPrepare, m_i4TblIdx, m_i4SyncPeerTarget);
        }
        AFDebug(8, static_cast<uint32_t>(m_i4HbMultiWin), 0);
        AFDebug(124, static_cast<uint32_t>(m_i4HbMultiWin), 0);
        AFDebug(9, static_cast<uint32_t>(m_i4MiniPrepare), 1);
        AFDebug(125, static_cast<uint32_t>(m_i4MiniPrepare), 1);
        const int32_t n = m_i4MiniNum > 0 ? m_i4MiniNum : 1;
        m_i4TblIdx = clipValue(m_i4TblIdx + (m_i4MiniDir == 1 ? 1 : -1), 0, n - 1);
        setAFPos(m_i4MiniTbl[m_i4TblIdx]);
        m_i4AFState = AF_STATE_SEEK;
        return 3;
      }
      updateHwConfig();
      _PrepareMiniAF();
      return m_i4AFState;
    case AF_STATE_SEEK:
      _MiniAFSeek();
      break;
    default:
      // Other states drop the follower flag, except the two final ones.
      if (m_i4AFState != AF_STATE_MOVETOBEST && m_i4AFState != AF_STATE_WAIT1) m_i4SyncFollower = 0;
      break;
  }
  if (m_i4AFState == AF_STATE_MOVETOBEST) {
    setAFPos(m_i4MiniFinal);
    m_i4AFState = AF_STATE_WAIT1;
    return 6;
  }
  if (m_i4AFState == AF_STATE_WAIT1) {
    AFDebug(27, static_cast<uint32_t>(m_i4MiniFinal), 0);
    AFDebug(127, static_cast<uint32_t>(m_i4MiniFinal), 0);
    m_i4AFStatus = 0;
    m_i4AFState = (m_i4SyncRole == 2 && m_i4SyncMode < 3) ? AF_STATE_IDLE : AF_STATE_MONITOR;
    m_i4SyncFollower = 0;
    m_i4SyncHold = 0;
    if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "AFing%d done %d\n", m_i4SyncRole, m_i4MiniFinal);
    isSceneChange(0);
    isFDChange(0);
    // runVideoAFC repeats the scene and face reset calls for the next 30 frames.
    m_i4HoldCnt = 30;
    m_u4SceneStbMask = 255;
    m_u4SceneChgMask = 0;
    if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "AFing%d isSceneChange clear\n", m_i4SyncRole);
  }
  return m_i4AFState;
}

}  // namespace NS3A
