// Autofocus object: multi-zone continuous focus driver.

#include <stdlib.h>
#include <string.h>

#include "af_algo_control.h"
#include "qvn_platform_log.h"

#define AFC_TAG "AfAlgoC"

namespace NS3A {

namespace {

// Keeps only the low 32 bits of a 64-bit value for the debug words, so a negative input wraps (-1
// becomes 0xFFFFFFFF) and larger values lose their high half.
uint32_t U(int64_t v) { return static_cast<uint32_t>(v); }

// First tags of the two focus-window entry groups of a multi-zone search.
constexpr int32_t kWindowTags[2] = {86, 116};

}  // namespace

// For each zone, records the peak step, the lowest step on each side of it and the range of the
// two auxiliary statistics. Sets 0 to 2 are searched in m_i4MZFv. Any other set reuses the indices
// already held in m_sFvMain and records zero values for them. Nothing is written when no step is
// recorded or zones is below 1.
void AfcAlgo::findMZMaxMin(int32_t zones, FV_MODE_T set) {
  int32_t n = m_sFvMain.i4StepNum;
  if (n <= 0 || zones < 1) return;
  // Step n itself is read (k runs up to and including n), so n is capped one below the array size.
  if (n > kMZSteps - 1) n = kMZSteps - 1;
  if (zones > AF_MULWIN_MAX) zones = AF_MULWIN_MAX;
  const int32_t si = static_cast<int32_t>(set);
  for (int32_t z = 0; z < zones; ++z) {
    int32_t mx, l, r, mn;
    // Reads zone z of the chosen set at step k. Outside sets 0 to 2 it yields 0, which makes every
    // recorded value zero in the else branch.
    auto v = [&](int32_t k) -> int64_t { return si >= 0 && si <= 2 ? m_i4MZFv[si][k][z] : 0; };
    if (si >= 0 && si <= 2) {
      mx = 0;
      for (int32_t k = 1; k <= n; ++k) {
        // Because of >=, ties move the peak to the later step, so a flat curve ends with its peak
        // at step n.
        if (v(k) >= v(mx)) mx = k;
      }
      l = mx;
      r = mx;
      for (int32_t k = 0; k <= n; ++k) {
        // Keeps a running minimum on each side of the peak by lens position, keeping the first of
        // equal values. Example: values 5, 9, 3, 7 at rising positions give peak 1, left 0 and
        // right 2. The overall minimum then becomes step 2 since 3 < 5. A side with no lower step
        // keeps the peak index.
        if (v(k) < v(l) && m_i4SearchPos[k] < m_i4SearchPos[mx]) l = k;
        else if (v(k) < v(r) && m_i4SearchPos[k] > m_i4SearchPos[mx]) r = k;
      }
    } else {
      mx = m_sFvMain.i4MaxIdx;
      l = m_sFvMain.i4MinLIdx;
      r = m_sFvMain.i4MinRIdx;
    }
    // When both sides hold equal values, the right one is chosen.
    mn = v(l) < v(r) ? l : r;
    m_i8MZMax[z] = v(mx);
    m_i4MZMaxIdx[z] = mx;
    m_i4MZMinIdx[z] = mn;
    m_i8MZMinL[z] = v(l);
    m_i4MZMinLIdx[z] = l;
    m_i8MZMinR[z] = v(r);
    m_i4MZMinRIdx[z] = r;
    // m_sFvMain is overwritten for each zone, so after the loop it holds the last zone's indices.
    // In the non-searched branch, every zone reads back these same values.
    m_sFvMain.i4MaxIdx = mx;
    m_sFvMain.i4MinIdx = mn;
    m_sFvMain.i4MinLIdx = l;
    m_sFvMain.i4MinRIdx = r;
    for (int a = 0; a < 2; ++a) {
      // hi and lo start at the type extremes, and n is at least 1 here, so both are replaced.
      // These ranges cover steps 0 to n-1, one step fewer than the value search above.
      int64_t hi = INT64_MIN, lo = INT64_MAX;
      for (int32_t k = 0; k < n; ++k) {
        const int64_t x = a == 0 ? m_i4MZGSum[k][z] : m_i4MZSCnt[k][z];
        hi = x > hi ? x : hi;
        lo = x < lo ? x : lo;
      }
      m_i8MZAuxMax[a][z] = hi;
      m_i8MZAuxMin[a][z] = lo;
    }
  }
}

// Advances the multi-zone search state machine by one call. The switch handles INIT, PRERUN, SEEK,
// MONITOR and PREPARE. The DIRCHG, WAIT1 and MOVETOBEST branches after it test the state as it
// stands then. A state entered during the switch, or set by DIRCHG before MOVETOBEST, is therefore
// acted on in the same call.
void AfcAlgo::runMultiZoneAFC() {
  AF_OUTPUT_T& o = m_sAFOutput;
  // A 4 by 4 grid gives 16 zones. A product above AF_MULWIN_MAX is cut to it, so the per-zone
  // loops never pass that count.
  const int32_t zones = clipValue(m_i4MZNumX * m_i4MZNumY, 0, AF_MULWIN_MAX);
  // These are cleared on every call, so the step index and the face-chosen indices show only what
  // SEEK set in this call.
  m_i4MZTotIdx = 0;
  m_i4FaceChosenIdx[0] = 0;
  m_i4FaceChosenIdx[1] = 0;
  if (m_i4HwTuneEnable != 0) tuningHwConfig();
  m_i4CafFrameCnt = countOn(m_i4CafFrameCnt);
  m_i4MZConfMid = m_sHbParam.i4ConfCheckMid;
  m_i4MZConfHigh = m_sHbParam.i4ConfCheckHigh;
  m_i4MZGridW = m_i4MZNumX;
  m_i4MZGridH = m_i4MZNumY;
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                       "[MZ][%d]: state %d FV %lld GS %lld ms %d AEstbl %d ISO %d AfArea %d %d %d %d FdArea %d %d %d "
                       "%d\n",
                       m_i4CafFrameCnt, m_i4AFState, static_cast<long long>(getAFValue(FV_MODE_3)),
                       static_cast<long long>(getRWValue(0)), m_i4FrameTime, m_i4IsAEStable, m_i4ISO, m_i4AFWinX,
                       m_i4AFWinY, m_i4AFWinW, m_i4AFWinH, m_sFaceRect.i4X, m_sFaceRect.i4Y, m_sFaceRect.i4W,
                       m_sFaceRect.i4H);
  }
  int32_t face = 0;
  int32_t restart = 0;  // the scene vote until the votes are weighed
  if (m_eAFMode == LIB3A_AF_MODE_AFC || m_eAFMode == LIB3A_AF_MODE_AFC_VIDEO) {
    face = isFDChange(1);
    restart = isSceneChange(1);
    // A held lock cancels both votes before they are weighed, so no restart follows.
    if (m_i4LockFlag == 1) face = restart = 0;
    int32_t noHybrid = 0;
    sceneFaceVotes(face, restart, noHybrid);
  } else {
    // Outside the two continuous modes the votes are reset. face and restart stay 0, so the
    // restart below never runs.
    resetVotes();
  }
  // A restart vote picks the default ROI here, before the state is handled. In MONITOR, a vote of
  // exactly 1 also sends the state back to INIT.
  if (restart != 0) {
    restartOnVote(face, restart);
    o.i4IsSelROI = 1;
    o.i4ROISel = defaultRoi();
  }
  // Saved before the switch, so the DIRCHG branch can tell whether SEEK entered it in this very
  // call.
  m_i4PrevVafcState = m_i4AFState;
  // Taken before the switch. PREPARE may refill the table in this call, but the DIRCHG branch
  // bounds its indices with this count.
  const int32_t cnt = m_i4TblNum;
  // The five back-jump offsets. They are indexed by BackJump results and by m_i4BackJumpIdx - 1
  // while WAIT1 steps down.
  const int32_t J[5] = {backJumpOffset(0), backJumpOffset(1), backJumpOffset(2), backJumpOffset(3),
                        backJumpOffset(4)};
  switch (m_i4AFState) {
    case AF_STATE_INIT:
      o.sAFStatConfig.i4GSatTh = m_i4MZSaturation;
      if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[MZ] SAT : %d\n", m_i4MZSaturation);
      // ROI choice 1 starts the search without waiting for a stable focus value. Choice 0 picks
      // the default ROI and stays in INIT. Any other choice waits for stability.
      if (o.i4ROISel == 1) {
        m_i4AFStatus = 1;
        o.i4IsSelROI = 1;
        m_i4AFState = AF_STATE_PREPARE;
        m_i4PreparePos = -1;
        if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[INIT] -> PREPARE status. AP no waiting stable.");
      } else if (o.i4ROISel == 0) {
        o.i4ROISel = defaultRoi();
        o.i4IsSelROI = 1;
        isSceneChange(0);
        m_i4AFStatus = 0;
        if (m_i4DbgEnable) {
          platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[INIT] -> INIT status. Keep and postpone for roi sel %d->%d", 0,
                             o.i4ROISel);
        }
      } else {
        const int64_t fv = getAFValue(FV_MODE_3);
        m_i8FvOffsetCore = getFV_DC(FV_MODE_1);
        bool leave = true;
        if (m_i4WaitStable == 1) {
          int32_t ms = m_i4FrameTime;
          // A zero frame time would divide by zero below. Storing 33 makes later calls use it too.
          if (ms == 0) ms = m_i4FrameTime = 33;
          const int64_t ref = m_sNVRAM.i4FrameTime;
          // The NVRAM wait counts are rescaled from the NVRAM frame time to the current one, with
          // rounding. Example: count 4, NVRAM 33 ms and current 16 ms give (132 + 8) / 16 = 8
          // frames. Results below 3 become 3.
          int64_t a = (static_cast<int64_t>(m_sNVRAM.i4StableWaitCnt[1]) * ref + ms / 2) / ms;
          int64_t b = (static_cast<int64_t>(m_sNVRAM.i4StableWaitCnt[0]) * ref + ms / 2) / ms;
          a = a < 3 ? 3 : a;
          b = b < 3 ? 3 : b;
          const int32_t stable =
              isVluStable(SaturatingCast<int32_t>(b), SaturatingCast<int32_t>(a), fv,
                          m_sNVRAM.i4FvStableThr[0], m_i8FvOffsetCore, m_sNVRAM.i4FvStableThr[1]);
          leave = stable != 0;
          // With a timeout set, the wait also ends once the count before this call reaches it. A
          // timeout of 5 lets the sixth waiting call leave even if the value is not stable.
          if (m_sNVRAM.i4StableWaitTimeout >= 1) {
            const int32_t old = m_i4WaitStableCnt++;
            leave = leave || m_sNVRAM.i4StableWaitTimeout <= old;
          }
        } else if (m_i4LogEnable) {
          platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[AppVAFC] no waiting stable\n");
        }
        if (leave) {
          m_i4WaitStable = 0;
          m_i4WaitStableCnt = 0;
          m_i4AFStatus = 1;
          m_i4AFState = AF_STATE_PREPARE;
          m_i4PreparePos = -1;
        }
        // With the face trigger check on and faces present, the move to PREPARE is undone: ROI 3
        // is selected and the state stays INIT. The check flag is cleared whenever PREPARE was
        // reached here, faces or not.
        if (m_i4FaceTrigCheck != 0 && m_i4AFState == AF_STATE_PREPARE) {
          if (m_sFdCur.i4Count > 0) {
            const int32_t old = o.i4ROISel;
            if (old != 3) isSceneChange(0);
            o.i4ROISel = 3;
            o.i4IsSelROI = 1;
            m_i4FDStatus = 1;
            m_i4AFStatus = 0;
            m_i4AFState = AF_STATE_INIT;
            m_i4PreparePos = -1;
            if (m_i4DbgEnable) {
              platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                                 "[INIT] -> INIT status. FDAF-start A. isTrigCheckFDWin, Keep and postpone for roi sel "
                                 "%d->%d",
                                 old, 3);
            }
          }
          m_i4FaceTrigCheck = 0;
        }
      }
      // Set on every INIT call, whichever branch ran.
      o.i4IsAfSearch = 4;
      break;
    case AF_STATE_PRERUN: {
      ++m_i4PreRunCnt;
      if (m_i4LogEnable) {
        platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[Idx]%2d:[Pos]%4d,[Vlu]%lld\n", m_sFvMain.i4StepNum, getCurPos(),
                           static_cast<long long>(getAFValue(FV_MODE_SPOT)));
      }
      int32_t wait;
      // Sets the frames to wait before reading. By default this is FrameWait of the distance
      // between this table step and the previous one, with no wait at the first step. A debug
      // frame setting of 1 waits 10 frames, and larger settings wait that many.
      if (m_i4DbgFrameProp < 1) wait = m_i4TblIdx <= 0 ? 0 : FrameWait(AbsDiff(tblAt(m_i4TblIdx), tblAt(m_i4TblIdx - 1)));
      else wait = m_i4DbgFrameProp == 1 ? 10 : m_i4DbgFrameProp;
      if (m_i4PreRunCnt >= wait) m_i4AFState = AF_STATE_SEEK;
      break;
    }
    case AF_STATE_SEEK: {
      // A late or slow lens still reports a position it has left; at the
      // range end the wait is the end's own.
      if (!lensAtStep(tableEndSent(m_i4LBound, m_i4RBound) ? kLensWaitMZEnd : kLensWaitMZStep)) break;
      // The step number indexes the per-step records. It is clipped so that a count beyond the
      // arrays overwrites the last row.
      int32_t idx = m_sFvMain.i4StepNum;
      if (idx < 0) idx = 0;
      if (idx > kMZSteps - 1) idx = kMZSteps - 1;
      m_i4SearchPos[idx] = getCurPos();
      m_i4SearchStand[idx] = lensStandsAt();
      m_i4StepAim = heldLensPos();
      // The aim of step 0 is kept for the whole search.
      if (idx == 0) m_i4SearchFirstAim = m_i4StepAim;
      m_i4StepAEStable = m_i4IsAEStable;
      m_i4StepISO = m_i4ISO;
      for (int32_t z = 0; z < zones; ++z) {
        // Each statistic keeps its low 32 bits, read as a signed value.
        m_i4MZFv[0][idx][z] = static_cast<int32_t>(static_cast<uint32_t>(m_sMulWin.u8Fv0[z]));
        m_i4MZFv[1][idx][z] = static_cast<int32_t>(static_cast<uint32_t>(m_sMulWin.u8Fv1[z]));
        m_i4MZFv[2][idx][z] = static_cast<int32_t>(static_cast<uint32_t>(m_sMulWin.u8Fv2[z]));
        m_i4MZGSum[idx][z] = static_cast<int32_t>(static_cast<uint32_t>(m_sMulWin.u8GSum[z]));
        m_i4MZSCnt[idx][z] = static_cast<int32_t>(static_cast<uint32_t>(m_sMulWin.u8SCnt[z]));
        m_i8MZGSumNow[z] = m_i4MZGSum[idx][z];
        m_i8MZSCntNow[z] = m_i4MZSCnt[idx][z];
        // The first step's sums and counts become the zone baselines for the rest of the search.
        if (idx == 0) {
          m_i8MZGSumRef[z] = m_i8MZGSumNow[z];
          m_i8MZSCntRef[z] = m_i8MZSCntNow[z];
        }
      }
      findMZMaxMin(zones, FV_MODE_1);
      // The debug dump emits steps 0 up to this index.
      m_i4MZTotIdx = idx;
      if (m_i4FDAFEnable == 1 && updateFvExtract(m_sFdCur, idx, FV_MODE_1) != 0) {
        // The face curve sets the thresholds of this step.
        const AF_FV_EXTRACT_T& r = m_sFvExtract;
        // The face curve's peak index is clipped, so an out-of-range index reads an end of the
        // extract.
        const int64_t f = r.i8Ext[clipValue(r.i4MaxIdx, 0, kExtSteps - 1)];
        m_i8MainTh = getThreshold(f, m_sAF_Coef.i4BaseRatioMain, m_i8FvOffsetCore, m_i8MinThCore);
        m_i8SubTh = getThreshold(f, m_sAF_Coef.i4BaseRatioSub, m_i8FvOffsetCore, m_i8MinThCore);
        m_i4FaceChosenIdx[0] = r.i4MaxIdx;
        m_i4FaceChosenIdx[1] = r.i4MinIdx;
      }
      if (m_i4LogEnable) {
        platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                           "[Speed] AFing[Idx]%2d:[Pos]%4d [H]%lld [L]%2d [M]%2d [R]%2d [mThr]%lld [sThr]%lld [LV]%2d "
                           "[PL]%2d\n",
                           idx, m_i4SearchPos[idx], 0LL, 0, 0, 0, 0LL, 0LL, m_i4CurLV, m_i4PLSceneType);
      }
      if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[MZ] i4TotIdx %d!!!  \n", idx);
      // Set before CheckMZConvergeOrReverse, so any read of it during that call sees this step's
      // lens state.
      m_i4MZLensAtEnd = lensStoppedAtEnd(kLensWaitMZEnd, m_i4LBound, m_i4RBound) ? 1 : 0;
      CheckMZConvergeOrReverse(idx, zones, FV_MODE_1);
      break;
    }
    case AF_STATE_MONITOR:
      monitorDefaultRoi();
      m_i4AFMark = 0;
      // Only a vote of exactly 1 restarts. The prerun counter is reset so the next search waits
      // afresh.
      if (restart == 1) {
        m_i4PreRunCnt = 0;
        m_i4AFState = AF_STATE_INIT;
      }
      break;
    case AF_STATE_PREPARE: {
      if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[MZ]Dir in prepare0 %d\n", m_i4AFDir);
      if (m_i4PreparePos != -1 && m_i4DbgEnable) {
        platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[MZ]Dir in prepare1 %d\n", m_i4AFDir);
      }
      // INIT sets m_i4PreparePos to -1 on the way here, so set-up runs on the first PREPARE call
      // of a search. Set-up then stores a table or lens position there, and later calls only drive
      // the lens.
      const bool setUp = m_i4PreparePos == -1;
      if (setUp) {
        m_i4ApproachFor = -1;
        o.i4IsAfSearch = 3;
        o.i4StartConf = m_sHbStartTarget.i4Conf;
        beginSearchSetup();
        m_i4AFMark = 1;
        m_i4PrepareLV = m_i4CurLV;
        m_i4FaceTrigCheck = 0;
        m_i4ShortCnt = 0;
        m_i4DirChgCnt = 0;
        clearAfDebugInfo();
        AFDebug(0, 7, 0);
        // Zone peaks start at 0 for each search. The debug dump later matches them against the
        // final position.
        memset(m_i4MZZonePeak, 0, sizeof(m_i4MZZonePeak));
        logZoomWindows(m_i4LogEnable);
        if (m_i4DbgScanProp == 1) {
          // The fixed test table around the last target.
          fillScanTable(m_i4TargetPos);
          if (m_i4LogEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[AppVAFC][AF_SCANMODE][Step] ");
          appendTableDebug(true);
        } else {
          fillTuningTable();
          // Tag 91: the posture compensation applied to the table.
          int32_t post = 99999;
          if (m_i4PostureComp != 0) {
            const int32_t off = m_i4PostureOffset;
            // The posture word is 99999 with compensation off and 88888 with a zero accelerometer
            // scale. Otherwise it is the offset, with a negative offset written as 10000 minus it:
            // -25 gives 10025.
            post = m_u4AcceScale == 0 ? 88888 : (off < 0 ? SaturatingSub(10000, off) : off);
          }
          AFDebug(91, U(post), 1);
          if (m_i4DbgEnable) {
            for (int32_t i = 0; i < m_i4TblNum; ++i) {
              platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                                 m_i4PostureComp != 0 ? "[MZ][Step with comp]%d\n" : "[MZ][Step without comp]%d\n",
                                 m_i4TblPos[i]);
            }
          }
          // Regenerates the table for the current frame time before its debug record is written.
          if (m_i4FpsRemap != 0) regenAfTable(m_i4FrameTime);
          appendTableDebug(false);
        }
        boundsFromTable();
        const int32_t n = m_i4TblNum;
        // Table ends are clipped to 0..1023. An empty table gives 0 for both.
        m_i4TblLeftPos = n > 0 ? clipValue(m_i4TblPos[0], 0, 1023) : 0;
        m_i4TblRightPos = n > 0 ? clipValue(m_i4TblPos[n - 1], 0, 1023) : 0;
        // Three quarters of the span, counted in whole quarters: a span of 402 gives 3 * 100 =
        // 300.
        m_i4TblRevDist = 3 * ((m_i4TblRightPos - m_i4TblLeftPos) >> 2);
        // Without left search, the left step is the NVRAM jump step plus 3; with it, the step is
        // 1. The result is clipped to the table size: jump 2 gives 5, cut to 4 on a 4-entry table.
        int32_t left = m_i4LeftSearch == 0 ? SaturatingAdd(m_sNVRAM.i4LeftJumpStep, 3) : 1;
        m_i4LeftStepCore = clipValue(left, 1, n > 0 ? n : 1);
        m_i8FvOffsetCore = getFV_DC(FV_MODE_1);
        m_i8MinThCore = getMIN_TH(FV_MODE_1);
        // Bit 1 of the hardware tuning word replaces the computed minimum threshold.
        if ((m_i4HwTuneEnable & 2) != 0) m_i8MinThCore = m_i4HwTuneMinTh;
        AFDebug(31, U(m_i4LBound), 0);
        AFDebug(32, U(m_i4RBound), 1);
        AFDebug(85, U(m_i4ISO), 1);
        if (m_i4LogEnable) {
          platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[AFMODE]%2d [FDStatus]%2d[LV]%4d\n", m_eAFMode, m_i4FDStatus,
                             m_i4PrepareLV);
          platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                             "[MAIN_THRES]%d [SUB_THRES]%d [HWTH]%d %d %d [FV_DC]%lld [MINTH]%lld\n",
                             m_sAF_Coef.i4BaseRatioMain, m_sAF_Coef.i4BaseRatioSub, o.sAFStatConfig.i4HwTh[0],
                             o.sAFStatConfig.i4HwTh[1], o.sAFStatConfig.i4HwTh[2],
                             static_cast<long long>(m_i8FvOffsetCore), static_cast<long long>(m_i8MinThCore));
        }
        AFDebug(29, U(m_sAF_Coef.i4BaseRatioMain), 0);
        AFDebug(30, U(m_sAF_Coef.i4BaseRatioSub), 1);
        for (int i = 0; i < 3; ++i) AFDebug(92 + i, U(o.sAFStatConfig.i4HwTh[i]), 1);
        AFDebug(95, U(m_i8FvOffsetCore), 1);
        AFDebug(96, U(m_i8MinThCore), 1);
        AFDebug(83, U(m_eAFMode), 0);
        AFDebug(115, U(m_eAFMode), 0);
        AFDebug(101, U(m_i4FDStatus), 1);
        AFDebug(97, U(m_i4ZoomWin[2]), 0);
        AFDebug(98, U(m_i4ZoomWin[3]), 1);
        AFDebug(99, U(m_i4ZoomWin[0]), 1);
        AFDebug(100, U(m_i4ZoomWin[1]), 1);
        AFDebug(122, U(m_i4ZoomWin[2]), 0);
        AFDebug(123, U(m_i4ZoomWin[3]), 1);
        AFDebug(120, U(m_i4ZoomWin[0]), 1);
        AFDebug(121, U(m_i4ZoomWin[1]), 1);
        if (m_i4LogEnable) {
          platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[PrepareArea][x]%4d, [y]%4d, [w]%4d, [h]%4d\n", m_i4AFWinX,
                             m_i4AFWinY, m_i4AFWinW, m_i4AFWinH);
        }
        // Both window tag groups get the same window: x, y, w and h go at the first tag and the
        // three tags after it.
        for (const int32_t first : kWindowTags) {
          AFDebug(static_cast<uint32_t>(first), U(m_i4AFWinX), 0);
          AFDebug(static_cast<uint32_t>(first + 1), U(m_i4AFWinY), 1);
          AFDebug(static_cast<uint32_t>(first + 2), U(m_i4AFWinW), 1);
          AFDebug(static_cast<uint32_t>(first + 3), U(m_i4AFWinH), 1);
        }
        AFDebug(278, U(m_i4MZNumY), 1);
        AFDebug(279, U(m_i4MZNumX), 1);
        AFDebug(277, U(m_i4MZDebugWord), 1);
        memset(&m_sZEExtract, 0, sizeof(m_sZEExtract));
        if (m_i4FDAFEnable == 1) initFvExtract();
        // The start is the standing lens position clipped to the bounds, so it can be compared
        // with the table ends.
        m_i4StepPos = clipValue(lensStandsAt(), m_i4LBound, m_i4RBound);
        if (m_i4DbgEnable) {
          platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[MZ]Dir in prepare4 %d  m_i4StepPos %d  m_i4LBound  %d\n",
                             m_i4AFDir, m_i4StepPos, m_i4LBound);
        }
        // Table placement runs only with m_i4HbMode 0 and a non-empty table. Otherwise the search
        // starts where the lens stands.
        if (m_i4HbMode == 0 && n > 0) {
          if (m_i4DirSelect == 0) {
            // The previous direction flips, except that -1 is kept when the lens stands at the
            // right bound and 1 when it stands at the left bound.
            if (m_i4AFDir == -1 && m_i4StepPos != m_i4RBound) m_i4AFDir = 1;
            else if (m_i4AFDir == 1 && m_i4StepPos != m_i4LBound) m_i4AFDir = -1;
            if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[MZ]Dir in prepare3 %d\n", m_i4AFDir);
          } else {
            m_i4AFDir = getSeekDir(lensStandsAt(), m_i4AFDir);
            if (m_i4DbgEnable) {
              platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                                 "[MZ]Dir in prepare2 %d  m_i4StepPos %d  m_i4LBound  %d\n", m_i4AFDir, m_i4StepPos,
                                 m_i4LBound);
            }
          }
          // Table positions and the start offset are tuning words: 64-bit steps and indices.
          const int64_t K = m_i4MZStartOffset;
          bool found = false;
          // Finds the interval [tbl[i], tbl[i+1]) that holds the start and takes its nearer end.
          // It then moves K entries back against the travel direction. Example: table 100, 150,
          // 200, 250, start 160 and K 1 give i 1 with 150 nearer, so index 0 going up and 2 going
          // down. With too few entries behind, the index stays at i going up or i+1 going down.
          // Brackets match only on a rising table.
          for (int32_t i = 0; i + 1 < n; ++i) {
            if (!(m_i4TblPos[i] <= m_i4StepPos && m_i4StepPos < m_i4TblPos[i + 1])) continue;
            found = true;
            const int64_t pos = m_i4StepPos;
            const bool nearLow = pos - m_i4TblPos[i] <= m_i4TblPos[i + 1] - pos;
            if (m_i4AFDir == 1) {
              if (nearLow && i >= K)
                m_i4TblIdx = SaturatingCast<int32_t>(i - K);
              else if (!nearLow && i + 1 >= K)
                m_i4TblIdx = SaturatingCast<int32_t>(i + 1 - K);
              else m_i4TblIdx = i;
            } else {
              if (nearLow && i < n - K)
                m_i4TblIdx = SaturatingCast<int32_t>(i + K);
              else if (!nearLow && i + 1 < n - K)
                m_i4TblIdx = SaturatingCast<int32_t>(i + 1 + K);
              else m_i4TblIdx = i + 1;
            }
          }
          // A start exactly on the last entry lies in no half-open interval. Any other miss keeps
          // the previous index, which is clipped below.
          if (!found && m_i4StepPos == m_i4TblPos[n - 1]) m_i4TblIdx = n - 1;
          // A start within three entries of the end it would run toward turns the search round to
          // begin at that end. Example: n 10 and index 8 going up become index 9 going down.
          if (m_i4TblIdx < 3 && m_i4AFDir == -1) {
            m_i4AFDir = 1;
            m_i4TblIdx = 0;
          } else if (m_i4TblIdx >= n - 3 && m_i4AFDir == 1) {
            m_i4AFDir = -1;
            m_i4TblIdx = n - 1;
          }
          m_i4TblIdx = clipValue(m_i4TblIdx, 0, n - 1);
          m_i4PreparePos = m_i4TblPos[m_i4TblIdx];
          if (m_i4DbgEnable) {
            platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[MZ]m_i4PreparePos %d\n", m_i4PreparePos);
            platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[MZ]Dir in prepare1 %d\n", m_i4AFDir);
          }
        } else {
          m_i4PreparePos = m_i4StepPos;
        }
      }
      int32_t cur = lensStandsAt();
      const int32_t n = m_i4TblNum;
      if (m_i4DbgEnable) {
        for (int32_t i = 0; i < n; ++i) {
          platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[MZ] Scan Sample [%d] %d\n", i, m_i4TblPos[i]);
        }
      }
      // A range that changed since the set-up, or a final back-jump offset,
      // does not hold the search here.
      // A search set up without a focus table has nowhere to step.
      const bool noTable = setUp && n <= 0;
      // The reached test is skipped when there is no table.
      bool reached = !noTable && prepareReached(cur);
      if (noTable) {
        endSearchWithoutTable();
      } else if (approachTravelling(kLensWaitMZPrepare, cur, reached)) {
        setAFPos(m_i4ApproachPos);
      } else if (reached && n > 0) {
        m_i4ApproachFor = -1;
        if (m_i4AFDir == 1 && m_i4TblIdx > n - 1) m_i4TblIdx = n - 1;
        if (m_i4AFDir != 1 && m_i4TblIdx < 0) m_i4TblIdx = 0;
        m_i4TblIdx = clipValue(m_i4TblIdx, 0, n - 1);
        setAFPos(m_i4TblPos[m_i4TblIdx]);
        if (m_i4DbgEnable) {
          platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[MZ]Set AF prepare pos = curr pos to %d \n",
                             m_i4TblPos[m_i4TblIdx]);
        }
        if (m_i4LogEnable) {
          platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                             "[Speed] [AppVAFC][StepPos]%d [StepIdx]%d [Dir]%d [AF_FRAMEMODE]=%d\n",
                             m_i4TblPos[m_i4TblIdx], m_i4TblIdx, m_i4AFDir, m_i4DbgFrameProp);
        }
        m_i4PreRunCnt = 0;
        m_i4AFState = FrameWait(AbsDiff(m_i4TblPos[m_i4TblIdx], m_i4PreparePos)) == 0 ? AF_STATE_SEEK : AF_STATE_PRERUN;
        if (m_i4DbgFrameProp > 0) m_i4AFState = AF_STATE_PRERUN;
      } else if (m_i4PreparePos < cur) {
        const int32_t k = BackJump(cur, m_i4PreparePos);
        m_i4BackJumpIdx = k;
        const int32_t to = SaturatingAdd(m_i4PreparePos, J[k]);
        m_i4ApproachPos = to;
        m_i4ApproachFor = m_i4PreparePos;
        setAFPos(to);
        if (m_i4DbgEnable) {
          platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[MZ]Set prepare Pos with back jump to %d  from %d\n", to,
                             cur);
        }
      } else {
        // Otherwise the lens is sent straight to the prepare position, which also becomes the
        // approach position.
        m_i4ApproachPos = m_i4PreparePos;
        m_i4ApproachFor = m_i4PreparePos;
        setAFPos(m_i4PreparePos);
        if (m_i4DbgEnable) {
          platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[MZ]Set prepare Pos without back jump to %d \n",
                             m_i4PreparePos);
        }
      }
      logNextStatus();
      break;
    }
    default:
      break;
  }
  if (m_i4AFState == AF_STATE_DIRCHG) {
    // Too many direction changes, or more than three short counts, end the search without a peak.
    // The final position becomes table entry m_i4MZWord2, clipped, or the current position when
    // there is no table. MOVETOBEST below then runs in this same call.
    if (m_i4DirChgCnt >= m_sAF_Coef.i4AFC_FAIL_CNT || m_i4ShortCnt > 3) {
      m_sFvSecond.i4PeakFound = 0;
      m_sFvSecond.i4Done = 1;
      m_i4MZFinalPos = cnt > 0 ? m_i4TblPos[clipValue(m_i4MZWord2, 0, cnt - 1)] : getCurPos();
      m_i4AFState = AF_STATE_MOVETOBEST;
      AFDebug(18, 2, 0);
      if (m_i4DbgEnable) {
        platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                           "[MZ][No peak stop] ChangeDir too much m_i4DirChgCnt %d m_sAF_Coef %d m_i4ShortCnt %d \n",
                           m_i4DirChgCnt, m_sAF_Coef.i4AFC_FAIL_CNT, m_i4ShortCnt);
      }
    } else if (m_i4PrevVafcState == AF_STATE_SEEK && cnt > 0) {
      const int32_t d = m_i4AFDir == 1 ? -1 : 1;
      const int32_t j = clipValue(m_i4TblIdx + d, 0, cnt - 1);
      const int32_t to = SaturatingCast<int32_t>(2 * static_cast<int64_t>(tblAt(m_i4TblIdx)) - m_i4TblPos[j]);
      setAFPos(to);
      if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[MZ]Set AF Pos with reverse to %d\n", to);
    } else {
      // Reversal: the direction flips and the curve and extract records restart. The search then
      // resumes from the current table entry through PRERUN or SEEK, as in PREPARE.
      m_i4AFDir = m_i4AFDir == 1 ? -1 : 1;
      clearCurveRecords();
      if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[MZ][Change Direction]\n");
      m_i4PreparePos = lensStandsAt();
      if (m_i4LogEnable) {
        platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[Speed] [Dirchg]AFing[DirchgPos]%d\n", m_i4PreparePos);
      }
      setAFPos(tblAt(m_i4TblIdx));
      memset(&m_sZEExtract, 0, sizeof(m_sZEExtract));
      if (m_i4FDAFEnable == 1) initFvExtract();
      m_i4PreRunCnt = 0;
      m_i4AFState = FrameWait(AbsDiff(tblAt(m_i4TblIdx), m_i4PreparePos)) == 0 ? AF_STATE_SEEK : AF_STATE_PRERUN;
      if (m_i4DbgFrameProp > 0) m_i4AFState = AF_STATE_PRERUN;
    }
  }
  if (m_i4AFState == AF_STATE_WAIT1) {
    // Each call steps the back jump down by one offset toward the target and restarts the done
    // delay. With no steps left, the delay counts down, and the search ends once lensWait passes.
    const int32_t k = m_i4BackJumpIdx;
    if (k != 0) {
      m_i4BackJumpIdx = k - 1;
      const int32_t to = SaturatingAdd(J[k - 1], m_i4TargetPos);
      setAFPos(to);
      if (m_i4DbgEnable) {
        platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[MZ][Speed] AFing move to %d in wait1 status\n", to);
      }
      m_i4DoneDelayCnt = m_i4DoneDelay;
    } else if (m_i4DoneDelayCnt > 0) {
      --m_i4DoneDelayCnt;
    } else if (lensWait(kLensWaitMZBest, heldLensPos(), 3, false)) {
      // The search ends with the lens within two codes of where it was last
      // sent (or stopped short of it): a monitor started while the lens
      // still travels sees the focus value change with the travel and starts
      // the search again.
      AFDebug(280, U(m_i4TargetPos), 0);
      // The mark is 2 when a peak was found and 3 otherwise. LIB3A_AF_MODE_AFC goes on to MONITOR,
      // and any other mode goes to IDLE.
      m_i4AFMark = m_sFvSecond.i4PeakFound == 1 ? 2 : 3;
      m_i4AFState = m_eAFMode == LIB3A_AF_MODE_AFC ? AF_STATE_MONITOR : AF_STATE_IDLE;
      m_i4AFStatus = 0;
      if (m_i4HbMode != 0) {
        // With m_i4HbMode set, completion and the focus-value confidence are recorded.
        m_i4SearchDone = 1;
        m_i4SearchFvConf = getFvConfidence();
      }
      dumpWindowSteps();
    }
  } else if (m_i4AFState == AF_STATE_MOVETOBEST) {
    const int32_t cur = lensStandsAt();
    if (m_i4LogEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[CurrPos] %d\n", cur);
    dumpMultiZoneSearch(zones);
    for (int32_t z = 0; z < zones; ++z) {
      AFDebug(272, U(m_bZoneStatus[z]), 0);
      AFDebug(273, U(m_bFocusFinish[z]), 1);
      AFDebug(274, U(m_i4MZZonePeak[z]), 1);
    }
    // The best position starts as m_i4MZFinalPos. With incline checking enabled, an edge peak
    // counts as no peak. With no peak and a non-negative fail position, mode value 4 moves to the
    // right bound less that position.
    int32_t best = m_i4MZFinalPos;
    if (m_sFvSecond.i4PeakFound == 1 && m_sNVRAM.i4InClineEnable > 0 && m_i4EdgePeak == 1) {
      m_sFvSecond.i4PeakFound = 0;
      if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[MZ][inClinePeak] bPeakIsFound1=%d\n", 0);
    }
    if (m_sFvSecond.i4PeakFound == 0 && m_sAF_Coef.i4FAIL_POS >= 0) {
      if (m_eAFMode == 4) best = SaturatingSub(m_i4RBound, m_sAF_Coef.i4FAIL_POS);
      if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[MZ][FAIL_POS] moveFailPosTo=%d\n", best);
    }
    m_i4BestPos = best;
    for (int32_t z = 0; z < zones; ++z) {
      // A zone is valid only with a status of exactly 1.
      m_i4MZZoneValid[z] = m_bZoneStatus[z] == 1 ? 1 : 0;
    }
    // Video mode moves at most one smooth step per call and stays in MOVETOBEST until the lens
    // stands at the reachable best position, then goes to MONITOR. Example: current 500, reach 420
    // and step 30 send 470.
    if (m_eAFMode == LIB3A_AF_MODE_AFC_VIDEO) {
      const int64_t s = smoothMoveStep();
      // Measured to the best position as the lens can reach it: outside the
      // lens range the search ends at the range end. A lens that stops short
      // of it counts as there.
      const int32_t reach = lensReach(best);
      const int64_t diff = lensSettled(kLensWaitMZBest, reach) ? 0 : static_cast<int64_t>(cur) - reach;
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
      } else if (m_i4DoneDelayCnt <= 0 && diff == 0 && heldLensPos() == reach) {
        // Done once the lens, sent to the best position it can reach, stands
        // there; it stays there whatever step the search sent in this frame.
        // A late lens reports a position it passed on its way to a step.
        setAFPos(best);
        if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[MZ][i4BestPos]%4d\n", best);
        AFDebug(280, U(best), 0);
        m_i4AFMark = m_sFvSecond.i4PeakFound == 1 ? 2 : 3;
        m_i4AFState = AF_STATE_MONITOR;
        m_i4AFStatus = 0;
      } else {
        m_i4FinalPos = best;
        setAFPos(best);
        if (m_i4DoneDelayCnt > 0) --m_i4DoneDelayCnt;
      }
    } else {
      // Other modes send the lens to the best position, going through a back-jump point when it
      // lies below the current one. They then hand over to WAIT1, which steps the jump down.
      m_i4FinalPos = best;
      m_i4TargetPos = best;
      const int32_t k = best < cur ? BackJump(cur, best) : 0;
      m_i4BackJumpIdx = k;
      if (m_i4DbgEnable) {
        platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[MZ][PosIdx]%d [Cur]%d [Target]%d\n", k, cur, best);
      }
      if (k == 0) {
        setAFPos(best);
        if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[MZ][Speed] AFing move to %d\n", best);
        // The done delay starts here only on a direct move. WAIT1 restarts it on each back-jump
        // step.
        m_i4DoneDelayCnt = m_i4DoneDelay;
      } else {
        const int32_t to = SaturatingAdd(J[k], best);
        setAFPos(to);
        if (m_i4DbgEnable) {
          platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[MZ][Speed] AFing move to %d with back jump\n", to);
        }
      }
      m_i4AFState = AF_STATE_WAIT1;
    }
    m_i4PreRunCnt = 0;
  }
}

// Writes the finished search to the debug record. First come the PD block targets, confidences and
// labels, when the grid has more than one cell. Then come the per-step values of zones whose peak
// equals the final position. Last, three passes give every zone's focus value, sum and count at
// each recorded step.
void AfcAlgo::dumpMultiZoneSearch(int32_t zones) {
  const int32_t cells = AfClip(m_i4HbPdWinNumX, 0, AF_PD_WIN_MAX) * AfClip(m_i4HbPdWinNumY, 0, AF_PD_WIN_MAX);
  if (cells > 0 && !(m_i4HbPdWinNumX == 1 && m_i4HbPdWinNumY == 1)) {
    // The product can reach AF_PD_WIN_MAX squared, but only the first AF_PD_WIN_MAX blocks are
    // emitted.
    const int32_t n = cells < AF_PD_WIN_MAX ? cells : AF_PD_WIN_MAX;
    for (int32_t c = 0; c < n; ++c) {
      AFDebug(143, U(m_i4MZBlkTarget[c]), 0);
      AFDebug(145, U(m_i4MZBlkConf[c]), 1);
      AFDebug(268, U(m_i4MZBlkLabel[c]), 1);
    }
    AFDebug(269, 0, 0);
    AFDebug(270, U(m_i4MZNearGroupCenter), 1);
  }
  // Steps 0 to m_i4MZTotIdx are emitted, clipped to the step arrays.
  const int32_t last = AfClip(m_i4MZTotIdx, 0, kMZSteps - 1);
  const int32_t zn = AfClip(zones, 0, AF_MULWIN_MAX);
  for (int32_t i = 0; i <= last; ++i) {
    AFDebug(125, U(m_i4SearchPos[i]), 0);
    for (int32_t z = 0; z < zn; ++z) {
      if (m_i4MZZonePeak[z] != m_i4MZFinalPos) continue;
      AFDebug(276, U(m_i4MZGSum[i][z]), 1);
      AFDebug(271, U(m_i4MZSCnt[i][z]), 1);
      AFDebug(126, U(m_i4MZFv[2][i][z]), 1);
    }
  }
  // Each pass pairs a tag with a curve indexed [step][zone]. Every step row starts with its lens
  // position.
  const struct {
    uint32_t id;
    const int32_t (*curve)[AF_MULWIN_MAX];
  } passes[3] = {{275, m_i4MZFv[2]}, {276, m_i4MZGSum}, {271, m_i4MZSCnt}};
  for (const auto& pass : passes) {
    for (int32_t i = 0; i <= last; ++i) {
      AFDebug(281, U(m_i4SearchPos[i]), 0);
      for (int32_t z = 0; z < zn; ++z) AFDebug(pass.id, U(pass.curve[i][z]), 1);
    }
  }
  AFDebug(35, U(m_i4LensMoveComp), 0);
  AFDebug(36, U(m_i4FvExtractEnableCopy), 1);
}

void AfcAlgo::dumpWindowSteps() {
  // Anything is emitted only in dump mode 4 with face sub-windows.
  if (m_i4DumpData != 4 || m_i4FaceWinExtNum <= 0) return;
  const int32_t wins = AfClip(m_i4FaceWinExtNum, 0, kFaceSub);
  const int32_t steps = AfClip(m_sFvExtract.i4Len, 0, kExtSteps);
  for (int32_t w = 0; w < wins; ++w) {
    AFDebug(8, U(w), 0);
    AFDebug(124, U(w), 0);
    for (int32_t st = 0; st < steps; ++st) {
      // Each 64-bit value is split into its high and low halves, which are emitted under two tag
      // pairs.
      const int64_t v = m_sFvExtract.sSub[w].i8Val[st];
      AFDebug(10, Hi32(v), 1);
      AFDebug(11, Lo32(v), 1);
      AFDebug(126, Hi32(v), 1);
      AFDebug(126, Lo32(v), 1);
    }
  }
}

}  // namespace NS3A
