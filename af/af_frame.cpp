// Autofocus object: per-frame handling.

#include <cstdint>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>

#include "af_algo_control.h"
#include "qvn_platform_log.h"

#define AFC_TAG "AfAlgoC"

namespace NS3A {

// Returns how many frames a is ahead of b on the frame counter. handleAF runs that counter over
// 1..kFrameCountWrap-1, which is kCycle values, so the difference is taken modulo kCycle and the
// result lies in [0, kCycle). Example: b = kCycle, the last value before the wrap, and a = 1, the
// first value after it. (1 - kCycle) % kCycle is 1 - kCycle, and adding kCycle gives 1.
int32_t AfcAlgo::framesAhead(int32_t a, int32_t b) {
  constexpr int64_t kCycle = kFrameCountWrap - 1;
  // The subtraction is done in 64 bits, so two extreme int32 inputs cannot overflow. C++ % keeps
  // the sign of the dividend, so d can be negative here.
  const int64_t d = (static_cast<int64_t>(a) - b) % kCycle;
  // A negative remainder is folded back into the range by adding one cycle.
  return static_cast<int32_t>(d < 0 ? d + kCycle : d);
}

// handleAF calls this on every frame, so a property change takes effect on the next frame.
// m_i4FrameModeCore always mirrors debug.af.frame.
void AfcAlgo::readHwTuneProperties() {
  m_i4DbgFrameProp = my_proporty_get_int32("debug.af.frame", 0);
  m_i4DbgScanProp = my_proporty_get_int32("debug.af.scan", 0);
  m_i4FrameModeCore = m_i4DbgFrameProp;
  m_i4HwTuneEnable = my_proporty_get_int32("debug.aftuning.enable", 0);
  // While tuning is disabled, the thresholds and GMR values keep whatever an earlier call read
  // into them.
  if (m_i4HwTuneEnable == 0) return;
  m_i4HwTuneTH[0] = my_proporty_get_int32("debug.aftuning.TH0", 0);
  m_i4HwTuneTH[1] = my_proporty_get_int32("debug.aftuning.TH1", 0);
  m_i4HwTuneTH[2] = my_proporty_get_int32("debug.aftuning.TH2", 0);
  m_i4HwTuneMinTh = my_proporty_get_int32("debug.aftuning.minth", 0);
  static const char* const kGmr[7] = {"debug.aftuning.gmr1", "debug.aftuning.gmr2", "debug.aftuning.gmr3",
                                      "debug.aftuning.gmr4", "debug.aftuning.gmr5", "debug.aftuning.gmr6",
                                      "debug.aftuning.gmr7"};
  for (int i = 0; i < 7; ++i) m_i4HwTuneGMR[i] = my_proporty_get_int32(kGmr[i], 0);
}

// Clamps the block grid and stride to the buffer limits and publishes the clamped geometry in the
// members. It copies the rows only when every size is nonzero, the data pointer is set and the
// stride covers the columns. On any failed check it returns after the geometry members are already
// updated, so they describe this frame even though the statistics buffer is left unchanged.
void AfcAlgo::copyStatistics(const AF_INPUT_T& in) {
  uint32_t cols = in.u4StatBlkNumX;
  uint32_t rows = in.u4StatBlkNumY;
  uint32_t stride = in.u4StatStride;
  if (cols > AF_STAT_MAX_X) {
    logCtrlErr(297, "stat max x num %d cur %d", AF_STAT_MAX_X, static_cast<int32_t>(cols));
    cols = AF_STAT_MAX_X;
  }
  if (rows > AF_STAT_MAX_Y) {
    logCtrlErr(302, "stat max y num %d cur %d", AF_STAT_MAX_Y, static_cast<int32_t>(rows));
    rows = AF_STAT_MAX_Y;
  }
  if (stride > AF_STAT_MAX_STRIDE) {
    logCtrlErr(307, "stat max stride num %d cur %d", AF_STAT_MAX_STRIDE, static_cast<int32_t>(stride));
    stride = AF_STAT_MAX_STRIDE;
  }
  m_i4StatXNum = static_cast<int32_t>(cols);
  m_i4StatYNum = static_cast<int32_t>(rows);
  m_i4StatStride = static_cast<int32_t>(stride);
  m_i4StatBlkW = static_cast<int32_t>(in.u4StatBlkW);
  m_i4StatBlkH = static_cast<int32_t>(in.u4StatBlkH);
  // The product is capped as well, because the separate X and Y caps alone need not keep cols *
  // rows within AF_STAT_MAX_BLOCKS. Example: 10 columns by 8 rows gives 80 blocks.
  uint32_t blocks = cols * rows;
  if (blocks > AF_STAT_MAX_BLOCKS) blocks = AF_STAT_MAX_BLOCKS;
  m_i4StatBlkNum = static_cast<int32_t>(blocks);

  // These checks use the clamped values. A zero in any size ends the copy here, before anything
  // downstream divides by it.
  if (in.i4TgW == 0 || in.i4TgH == 0 || in.i4HwW == 0 || in.i4HwH == 0 || cols == 0 || rows == 0 || stride == 0) {
    logCtrlErr(326, "[div0] tg %d %d, hw %d %d, numBlk %d %d, stride %d", in.i4TgW, in.i4TgH, in.i4HwW, in.i4HwH,
               static_cast<int32_t>(cols), static_cast<int32_t>(rows), static_cast<int32_t>(stride));
    return;
  }
  if (in.pStat == nullptr) {
    logCtrlErr(331, "stat data is null pointer");
    return;
  }
  // Each row of the buffer must hold a whole row of blocks; a narrower stride
  // would leave columns of the previous frame in place.
  if (stride < cols) {
    logCtrlErr(__LINE__, "stat stride %d below block columns %d, buffer %d bytes", static_cast<int32_t>(stride),
               static_cast<int32_t>(cols), static_cast<int32_t>(rows * stride * sizeof(AF_BLOCK_STAT_T)));
    return;
  }
  // The clamped stride is passed, so a stride from the input that is too large cannot make the
  // copy read past AF_STAT_MAX_STRIDE per row.
  copyStatRows(in.pStat, stride);
}

// Fills the output ROI list from the multi-zone grid. The zone count n is held to
// 0..AF_MULWIN_MAX.
void AfcAlgo::writeMultiZoneRoi() {
  const int32_t zones = m_i4MZNumX * m_i4MZNumY;
  const int32_t n = zones > AF_MULWIN_MAX ? AF_MULWIN_MAX : (zones < 0 ? 0 : zones);
  AF_OUTPUT_T& o = m_sAFOutput;
  // The raw product is written first. The not-searching branch replaces it with the number of
  // zones it kept, and the searching branch leaves it as is.
  o.i4ROINum = zones;
  // When no search is running, only valid zones whose own peak lies within a tolerance of the best
  // position are reported. The tolerance comes from get1DInterpolation applied to the best
  // position over the search range, with the two m_i4MZTolerance entries as its end values.
  if (o.i4IsAfSearch == 0) {
    const int32_t tol = get1DInterpolation(o.i4BestPos, o.i4SearchLow, o.i4SearchHigh, m_i4MZTolerance[1],
                                           m_i4MZTolerance[0]);
    int32_t written = 0;
    for (int32_t z = 0; z < n; ++z) {
      if (m_i4MZZoneValid[z] == 0 || AbsDiff(m_i4MZZonePeak[z], o.i4BestPos) >= tol) continue;
      // Kept zones are packed to the front of sROI in zone order and marked with info 2.
      o.sROI[written] = m_sMZZoneRoi[z];
      o.sROI[written].i4Info = 2;
      if (m_i4DbgEnable) {
        platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[MZROIout--high] ROI H:%d W:%d X:%d Y:%d \n",
                           o.sROI[written].i4H, o.sROI[written].i4W, o.sROI[written].i4X, o.sROI[written].i4Y);
      }
      ++written;
    }
    // If no zone qualifies, the middle zone of the list is reported alone. Example: a 3 x 3 grid
    // gives n = 9 and zone 4. With n = 0 it falls back to zone 0.
    if (written == 0) {
      const int32_t c = n > 0 ? n / 2 : 0;
      o.sROI[0] = m_sMZZoneRoi[c];
      o.sROI[0].i4Info = 2;
      written = 1;
    }
    o.i4ROINum = written;
  } else {
    // During a search, every zone up to n is copied unfiltered and marked with info 0.
    for (int32_t z = 0; z < n; ++z) {
      o.sROI[z] = m_sMZZoneRoi[z];
      o.sROI[z].i4Info = 0;
      if (m_i4DbgEnable) {
        platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[MZROIout--low] ROI H:%d W:%d X:%d Y:%d \n", o.sROI[z].i4H,
                           o.sROI[z].i4W, o.sROI[z].i4X, o.sROI[z].i4Y);
      }
    }
  }
}

// Runs one frame of autofocus. It latches the inputs and debug properties, computes the statistics
// and the search range, then either runs the local full scan or dispatches to the mode handler.
// Finally it fills the output and copies it to out. Early returns on zeccalib, local-scan wait and
// a calStats failure leave out partly or wholly untouched.
int32_t AfcAlgo::handleAF(const AF_INPUT_T& in, AF_OUTPUT_T& out) {
  AF_OUTPUT_T& o = m_sAFOutput;

  // Frame counter and interval.
  ++m_i4FrameCount;
  // The counter runs from 1 to kFrameCountWrap-1 and never returns to 0 once it wraps; framesAhead
  // relies on this cycle length.
  if (m_i4FrameCount == kFrameCountWrap) m_i4FrameCount = 1;
  ++m_u4LensFrame;
  int32_t ft = m_sNVRAM.i4FrameTime;
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  // On the first frame there is no previous timestamp, so the NVRAM frame time is used. After that
  // the wall-clock gap is used, in ms. Example: a previous stamp of 10 s + 950000 us and a current
  // one of 11 s + 16000 us give (16000 - 950000 + 1000000) / 1000 = 66 ms.
  if (m_i8PrevSec != 0) {
    ft = static_cast<int32_t>(((tv.tv_usec - m_i8PrevUsec) + (tv.tv_sec - m_i8PrevSec) * 1000000) / 1000);
  }
  m_i8PrevSec = tv.tv_sec;
  m_i8PrevUsec = tv.tv_usec;
  // Tuning frame times can be any 32-bit value: saturate the running sum.
  m_i4FrameTimeSum = SaturatingAdd(m_i4FrameTimeSum, ft);
  // The guard keeps the divisor from being 0 in the next line even if the count ever wraps.
  if (++m_i4FrameTimeCnt == 0) m_i4FrameTimeCnt = 1;
  ft = m_i4FrameTimeSum / m_i4FrameTimeCnt;
  // The average covers at most 101 frames. After that the sum is dropped, so the next frame's
  // average is that frame's time alone.
  if (m_i4FrameTimeCnt > 100) {
    m_i4FrameTimeSum = 0;
    m_i4FrameTimeCnt = 0;
  }
  // A zero average would stall time-based logic downstream, so 33 ms is used instead.
  m_i4FrameTime = ft == 0 ? 33 : ft;

  // A delta BV outside -99..99 is treated as no change at all, not clipped.
  m_i4DeltaBV = (in.i4DeltaBV > 99 || in.i4DeltaBV < -99) ? 0 : in.i4DeltaBV;
  m_i4SceneWordB = in.i4SceneWordB;
  m_i4SceneWordA = in.i4SceneWordA;
  m_i4CurBV = clipValue(in.i4CurBV, 0, 10000);

  m_i4ISO = in.i4ISO;
  // m_sHwTuning is reloaded from NVRAM further down in this method, so this clip uses the ISO
  // range copied on the previous frame. At most 8 table entries are used.
  int32_t isoNum = m_sHwTuning.i4ISONum > 8 ? 8 : m_sHwTuning.i4ISONum;
  if (isoNum > 0) m_i4ISO = clipValue(in.i4ISO, m_sHwTuning.i4ISO[0], m_sHwTuning.i4ISO[isoNum - 1]);

  m_i4Tmpv = in.i4Tmpv;
  m_i4SensorW = in.i4TgW;
  m_i4SensorH = in.i4TgH;
  m_i4StatW = in.i4HwW;
  m_i4StatH = in.i4HwH;
  m_sInArea = in.sAFArea;

  // Monitor and focus ROI sizes.
  if (m_i4MultiZoneEnable == 0) {
    const int32_t* src = m_i4HbMode != 0 ? m_i4HbRoi : m_i4OwnRoi;
    m_i4MonitorRoi[0] = src[0] < 1 ? m_sNVRAM.i4PercentW : src[0];
    m_i4MonitorRoi[1] = src[1] < 1 ? m_sNVRAM.i4PercentH : src[1];
  } else {
    m_i4MonitorRoi[0] = m_sNVRAM.i4MZParam[0];
    m_i4MonitorRoi[1] = m_sNVRAM.i4MZParam[1];
  }
  m_i4FocusRoi[0] = m_sNVRAM.i4PercentW;
  m_i4FocusRoi[1] = m_sNVRAM.i4PercentH;

  m_u8TS_AFDone = in.u8TS_AFDone;
  m_u8TS_MLStart = in.u8TS_MLStart;
  m_i4PixelInLine = in.i4PixelInLine;
  m_i4PixelClk = in.i4PixelClk;

  // Input is logged when the state changed during the previous frame or when logging is on.
  if (m_i4StateAtStart != m_i4StateAtEnd || m_i4LogEnable) {
    platform_log_print(
        PLATFORM_LOG_DEBUG, AFC_TAG,
        "[handleAFin%d](%d) Mode=%d,Status=%d,StatusC=%d,AFSTrigger=%d,FirstEnterCam=%d,CurPos=%d,ISO=%d(%d,%d),"
        "Shutter=%d,frameT=%d,LV=%d,deltaBV=%d(%d),curBV=%d(%d),stable=%d,IsAfSearch=%d,IsSelROI=%d,ROISel=%d,"
        "FDstatus=%d,fundie=%d,tmpv=%d,AFMark=%d,Time=%ld,tg %d %d, hw %d %d, afa %d %d config num %d monitor roi %d "
        "%d, focus roi %d %d\n[AdpComp] TS_AFDone(%lld) TS_MLStart(%lld) PixelInLine(%d) PixelClk(%d)PSample=%d "
        "CSample=%d BeforeM=%d MIng=%d AfterM=%d LENS_MOVING_TIME=%d\n",
        m_i4SyncRole, m_i4FrameCount, m_eAFMode, m_i4AFStatus, m_i4AFState, m_i4AFSTrigger, m_i4WaitStable,
        in.i4CurPos, in.i4ISO, m_sHwTuning.i4ISO[0], m_sHwTuning.i4ISO[isoNum > 0 ? isoNum - 1 : 0], in.i4Shutter,
        m_i4FrameTime, in.i4LV, m_i4DeltaBV, in.i4DeltaBV, m_i4CurBV, in.i4CurBV, in.i4IsAEStable, o.i4IsAfSearch,
        o.i4IsSelROI, o.i4ROISel, m_i4FDStatus, m_i4SceneWordFundie, in.i4Tmpv, m_i4AFMark,
        static_cast<long>(tv.tv_sec), in.i4TgW, in.i4TgH, in.i4HwW, in.i4HwH, in.sAFArea.sRect.i4W,
        in.sAFArea.sRect.i4H, in.i4StatCfgNum, m_i4MonitorRoi[0], m_i4MonitorRoi[1], m_i4FocusRoi[0],
        m_i4FocusRoi[1], static_cast<long long>(in.u8TS_AFDone), static_cast<long long>(in.u8TS_MLStart),
        in.i4PixelInLine, in.i4PixelClk, m_i4PrevPos, m_i4CurPos, m_i4LensMoveTiming[0], m_i4LensMoveTiming[1],
        m_i4LensMoveTiming[2], m_i4LensMovingTime);
  }
  // This snapshot is compared with m_i4StateAtEnd at the end of the frame to decide whether to log
  // the output.
  m_i4StateAtStart = m_i4AFState;

  // Debug triggers and overrides.
  const int32_t trig = my_proporty_get_int32("debug.af.trigger", 0);
  // Any change of the property triggers a search in AFS mode, not only a change to nonzero.
  if (trig != m_i4LastTrigProp) {
    m_i4LastTrigProp = trig;
    setAFMode(LIB3A_AF_MODE_AFS);
    trigger();
    if (m_i4LogEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, " manual trigger\n");
  }
  readHwTuneProperties();
  const int32_t inf = my_proporty_get_int32("debug.af.inf", 0);
  if (inf != m_i4LastInfProp) {
    m_i4LastInfProp = inf;
    setAFMode(LIB3A_AF_MODE_INFINITY);
    trigger();
    if (m_i4LogEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, " manual infinity\n");
  }
  m_i4MotorDisable = my_proporty_get_int32("debug.af_motor.disable", 0);
  // With the motor disabled, the lens is held at the property position, or at the position last
  // sent when that property is negative. The prepare and step positions follow it, so search logic
  // does not see a pending move.
  if (m_i4MotorDisable != 0) {
    int32_t pos = my_proporty_get_int32("debug.af_motor.position", -1);
    if (pos < 0) pos = heldLensPos();
    setAFPos(pos);
    m_i4PreparePos = getCurPos();
    m_i4StepPos = getCurPos();
  }
  m_i4DirWord = in.i4DirWord;

  // Zoom-effect calibration runs only when no touch trigger is active. A positive setting ends the
  // frame here. Only the lens target is copied to out, and the rest of the frame's processing,
  // including the mode handler, is skipped.
  if (m_i4AFSTrigger == 0) {
    const int32_t ze = my_proporty_get_int32("debug.af.zeccalib", 0);
    LensZoomEffectCalib(ze);
    if (ze > 0) {
      out.i4LensTarget = o.i4LensTarget;
      markLensSent();
      return 0;
    }
  }
  const int32_t lmt = my_proporty_get_int32("debug.af.lensmovetime", 0);
  if (lmt != 0) m_i4LensMovingTime = lmt;

  // Zoom window.
  if (in.i4ZoomWin[0] == 0 && in.i4ZoomWin[1] == 0) {
    m_i4OwnZoom[0] = 0;
    m_i4OwnZoom[1] = 0;
    m_i4OwnZoom[2] = in.i4ZoomWin[2];
    m_i4OwnZoom[3] = in.i4ZoomWin[3];
    m_i4OwnZoom[4] = in.i4ZoomWin[4];
    memcpy(m_i4ZoomWin, in.i4ZoomWin, sizeof(m_i4ZoomWin));
  }
  if (m_i4ZoomWin[2] != in.i4ZoomWin[2] || m_i4ZoomWin[3] != in.i4ZoomWin[3]) {
    memcpy(m_i4ZoomWin, in.i4ZoomWin, sizeof(m_i4ZoomWin));
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, " configZoom [w]%d[h]%d[x]%d[y]%d\n", in.i4ZoomWin[2],
                         in.i4ZoomWin[3], in.i4ZoomWin[0], in.i4ZoomWin[1]);
    }
  }

  // Lens, exposure and source words.
  m_i4CurPos = in.i4CurPos;
  m_i4LensUpper = in.i4LensUpper;
  m_i4LensLower = in.i4LensLower;
  memcpy(m_i4LensWord, in.i4LensWord, sizeof(m_i4LensWord));
  m_i4CurLV = in.i4LV;
  m_i4IsAEStable = in.i4IsAEStable;
  m_i4FullScanStep = in.i4FullScanStep;
  m_i4CafWord[0] = in.i4CafWord[0];
  m_i4CafWord[1] = in.i4CafWord[1];
  m_i4CafIn[0] = in.i4CafWord[0];
  m_i4CafIn[1] = in.i4CafWord[1];
  m_i4Shutter = in.i4Shutter;
  m_i4IsFlashOn = in.i4IsFlashOn;
  m_i4FlashWord = in.i4IsFlashOn;
  m_i4PdUpdate = in.i4PdUpdate;
  m_i4HbPdInUpdate = in.i4PdUpdate;
  m_i4HbPdValid = in.i4PdValid;
  m_i4MultiZoneEnable = in.i4MultiZoneEnable;

  // Dual-camera role.
  const int32_t role = m_i4SyncRole;
  // Roles 0 and 3 publish their own AE stability. Any other role takes the peer's stability
  // instead, and in sync mode 1 it is forced to manual focus.
  if (role == 0 || role == 3) {
    m_i4SyncStable = m_i4IsAEStable;
  } else {
    m_i4IsAEStable = m_i4SyncPeerStable;
    if (m_i4SyncMode == 1) m_eAFMode = LIB3A_AF_MODE_MF;
  }
  // Switching into or out of role 3 starts a hold of 30 frames.
  if (role != m_i4RoleLast && (role == 3 || m_i4RoleLast == 3)) m_i4HoldCnt = 30;
  if (m_eAFMode == LIB3A_AF_MODE_AFC_VIDEO && m_i4AFModeAtStart != 3) m_i4HoldCnt = 0;
  m_i4RoleLast = role;

  // Coefficients and thresholds are reloaded from NVRAM every frame, so runtime edits to
  // m_sAF_Coef or m_sHwTuning last only until the next frame. m_i4ISOTbl is the table
  // hb_getISOStep reads.
  m_sAF_Coef = m_sNVRAM.sAF_Coef;
  m_sHwTuning = m_sNVRAM.sAF_TH;
  memcpy(m_i4ISOTbl, m_sHwTuning.i4ISO, sizeof(m_i4ISOTbl));
  if (m_i4MultiZoneEnable == 0) o.i4ROINum = 0;

  // This must run before calStats, which reads the copied blocks and the geometry this call
  // stores.
  copyStatistics(in);
  m_i4StatExtMode = in.i4StatExtMode;
  m_i4StatCfgNum = in.i4StatCfgNum;
  m_i4StatValid = in.i4StatValid;
  if (o.sAFStatConfig.i4AFExtMode != in.i4StatExtMode) {
    platform_log_print(PLATFORM_LOG_WARN, AFC_TAG, "Ext mode enable(%d), valid(%d)", in.i4StatExtMode,
                       in.i4StatValid);
  }

  // The lens stays where it was sent, whatever position it reports.
  setAFPos(heldLensPos());

  // Posture compensation, camera angle and search range.
  if (m_i4PostureComp != 0) {
    int32_t off = m_u4AcceScale != 0 ? getPostCompOffset(m_i4AcceX, m_i4AcceY, m_i4AcceZ, m_u4AcceScale) : 0;
    if (static_cast<int64_t>(off) + m_sAF_Coef.i4Offset < 0) off = SaturatingNegate(m_sAF_Coef.i4Offset);
    m_i4PostureOffset = off;
  }
  m_i4CameraAngle = getCameraAngle();
  // The search range is the posture offset plus the coefficient offset plus the first and last
  // table positions, using at most 30 entries. Example: offsets 100 and 0 with table ends 0 and
  // 900 give 100..1000. An empty table keeps the previous range.
  const int32_t tblNum = m_sAF_Coef.sTABLE.i4NormalNum > 30 ? 30 : m_sAF_Coef.sTABLE.i4NormalNum;
  if (tblNum > 0) {
    const int64_t base = static_cast<int64_t>(m_i4PostureOffset) + m_sAF_Coef.i4Offset;
    o.i4SearchLow = SaturatingCast<int32_t>(base + m_sAF_Coef.sTABLE.i4Pos[0]);
    o.i4SearchHigh = SaturatingCast<int32_t>(base + m_sAF_Coef.sTABLE.i4Pos[tblNum - 1]);
  }

  m_i4HbModeIn = hb_inputModeHandle(in.i4HybridMode);
  // On a statistics failure the frame returns before out is written and before markLensSent.
  if (calStats() != 0) return AF_ERR_BAD_INPUT;
  if (m_i4HbModeIn != 0) hb_inputSourceHandle(in);

  dumpFdafData(1);
  setFocusAreas(in.sAFArea);
  o.i4IsSelROI = 0;
  // The equivalent lens position is computed from the previous frame's position (m_i4PrevPos,
  // saved at the end of each frame) and the current one, using the three movement timings.
  if (m_i4LensMoveComp != 0) {
    m_i4EqLensPos = calAdpCompEQPos(m_i4PrevPos, getCurPos(), m_i4LensMoveTiming[0], m_i4LensMoveTiming[1],
                                    m_i4LensMoveTiming[2]);
  }

  // Point-light statistics of the search steps.
  if (m_i4PLOn != 0) {
    // With PLStepSwitch 0, AF status 1 and 3 also reset and update the point-light statistics.
    // Otherwise only the prepare, init and seek states do.
    const bool byStatus = m_sAFParam.i4PLStepSwitch == 0;
    if ((byStatus && m_i4AFStatus == 1) || m_i4AFState == AF_STATE_PREPARE || m_i4AFState == AF_STATE_INIT) {
      pl_resetStats();
    }
    if ((byStatus && m_i4AFStatus == 3) || m_i4AFState == AF_STATE_SEEK) pl_updateStats(m_sFvMain.i4StepNum);
  }

  memset(o.i4ClrWord, 0, sizeof(o.i4ClrWord));
  o.i4ClrWord2 = 0;
  m_i4DoneDelay = m_sNVRAM.i4AfDoneDelay;

  const int32_t lowLight = m_i4FrameTime > m_sNVRAM.i4SceneDet[AF_SCENE_WORD_FRAMETIME_THR] ? 1 : 0;
  m_i4LowLightFrameThr = m_sNVRAM.i4SceneDet[AF_SCENE_WORD_FRAMETIME_THR];
  // Scene-change parameters are recomputed only when the low-light decision flips, not every
  // frame.
  if (lowLight != m_i4LowLight) {
    m_i4LowLight = lowLight;
    updateSceneChangeParam();
  }

  // These hybrid outputs start at the current position, full confidence and updated. The mode
  // handlers below may overwrite them before u2AfDac and u2AfConf are built.
  m_i4HbOutPos = getCurPos();
  m_i4HbConf = 100;
  m_i4HbIsUpdate = 1;

  // Dump mode with a touch trigger records a full scan by switching the mode, unless an advanced
  // full scan is already selected.
  if (m_eAFMode != LIB3A_AF_MODE_ADVFULLSCAN && m_i4DumpData == 1 && m_i4AFSTrigger == 1) {
    m_i4FsRecord = 1;
    m_eAFMode = LIB3A_AF_MODE_FULLSCAN;
  }

  // Local full scan around the last best position.
  AF_LOCAL_SCAN_T& ls = m_sLocalScan;
  // The local full scan is a state machine kept across frames. State 0 sets up a window of ±100
  // around the last best position. State 3 steps through it one position at a time. State 5 marks
  // it done, and normal dispatch then resumes. Turning the property off resets the state to 0.
  ls.i4Enable = my_proporty_get_int32("debug.af.localfullscan", 0);
  if (ls.i4Enable == 1 && ls.i4State == 3) {
    // After each move one frame is skipped, so each position is measured every second frame. This
    // early return writes nothing to out. Example: best position 400 gives the window 300..500,
    // about 201 positions and about 400 frames.
    if (ls.i4Wait != 0) {
      --ls.i4Wait;
      return 0;
    }
    ls.i4Wait = 1;
    const int64_t fv = getAFValue(FV_MODE_1);
    const int32_t pos = getCurPos();
    // The best focus value and its position are kept for the move that ends the scan.
    if (static_cast<uint64_t>(fv) > ls.u8BestFv) {
      ls.u8BestFv = static_cast<uint64_t>(fv);
      ls.i4BestPos = pos;
    }
    if (m_i4LogEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                         m_i4SyncRole == 0
                             ? "[AfAlgo]localfullscan%d Pos/FV result (%04d %lld)max(%04d)      Tempe %d frameT %d\n"
                             : "[AfAlgo]localfullscan%d Pos/FV result (%04d %lld)max(        %04d)Tempe %d frameT %d\n",
                         m_i4SyncRole, pos, static_cast<long long>(fv), ls.i4BestPos, m_i4Tmpv, m_i4FrameTime);
    }
    // The scan steps on from the position it sent, so a lens that reports
    // another one does not hold it; at the end of the lens range it ends.
    const int32_t sent = heldLensPos();
    const int32_t next = lensReach(SaturatingAdd(sent, 1));
    // The scan ends past i4End, or when lensReach cannot advance the lens from the sent position.
    // The lens then goes to the best position found.
    if (ls.i4End < sent || next == sent) {
      setAFPos(ls.i4BestPos);
      ls.i4State = 5;
      m_i4AFState = AF_STATE_IDLE;
    } else {
      setAFPos(next);
    }
    out = o;
    markLensSent();
    return 0;
  }
  if (ls.i4Enable == 1 && ls.i4State == 0) {
    ls.i4Start = ls.i4BestPos - 100;
    ls.i4End = ls.i4BestPos + 100;
    if (m_i4LogEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[AfAlgo]localfullscan%d Pos (%d %d), M%d Best %d Tempe %d frameT %d\n",
                         m_i4SyncRole, ls.i4Start, ls.i4End, ls.i4SavedMode, ls.i4BestPos, m_i4Tmpv, m_i4FrameTime);
    }
    setAFPos(ls.i4Start);
    ls.u8BestFv = 0;
    // The focus area saved for the mode recorded in i4SavedMode is restored before the hardware is
    // reconfigured, so the scan measures the same region.
    setFocusAreas(ls.i4SavedMode == 2 ? ls.sSavedArea[1] : ls.sSavedArea[0]);
    updateHwConfig();
    ls.i4Wait = 1;
    ls.i4State = 3;
    m_i4AFState = AF_STATE_SEEK;
    out = o;
    markLensSent();
    return 0;
  }
  if (ls.i4Enable != 1) ls.i4State = 0;

  // Mode dispatch.
  const int32_t mode = m_eAFMode;
  // Modes 0, 5 and 6 go to the manual handler, 1..4 to one of the continuous handlers, 7, 8 and 10
  // to full scan, and 11 to temperature calibration. Any other value runs no handler.
  if (mode == 0 || mode == 5 || mode == 6) {
    runMF();
  } else if (mode >= 1 && mode <= 4) {
    // Multi-zone AFC runs only with no face and no touch trigger. A sync follower runs the reduced
    // handler.
    if (m_i4MultiZoneEnable != 0 && m_i4FDStatus == 0 && m_i4AFSTrigger == 0) runMultiZoneAFC();
    else if (m_i4SyncFollower == 1) runMiniAFC();
    else runVideoAFC();
  } else if (mode == 7 || mode == 8 || mode == 10) {
    runAFFullScan();
  } else if (mode == 11) {
    runAFTempCali(static_cast<uint32_t>(m_i4Tmpv));
  } else if (m_i4LogEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "INVALID AF MODE %d !!!\n", mode);
  }

  o.i4FDStatus = m_i4FDStatus;
  // For continuous modes the search flag is cleared in the idle and monitor states. Otherwise
  // search-frame EXIF data is updated. The other modes report 3 or 1 while their status is
  // nonzero.
  if (mode >= 1 && mode <= 4) {
    if (m_i4AFState == AF_STATE_IDLE || m_i4AFState == AF_STATE_MONITOR) {
      o.i4IsAfSearch = 0;
      m_i4TrigMark = 0;
    } else {
      exif_updateSearchFrameInfo();
    }
    exif_updatePerFrameInfo();
  } else if (mode == 7 || mode == 8 || mode == 10 || mode == 11) {
    o.i4IsAfSearch = m_i4AFStatus != 0 ? 3 : 0;
  } else if (mode == 0 || mode == 5 || mode == 6) {
    o.i4IsAfSearch = m_i4AFStatus != 0 ? 1 : 0;
  } else if (m_i4LogEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "INVALID AF MODE %d !!!\n", mode);
  }

  if (m_i4MultiZoneEnable != 0 && m_i4FDStatus == 0 && m_i4AFSTrigger == 0 && o.i4ROISel == 4) {
    if (mode == LIB3A_AF_MODE_AFC || mode == LIB3A_AF_MODE_AFC_VIDEO) UpdateMultizoneROI();
    writeMultiZoneRoi();
  }

  // Forcing the mode to 0 here means the next frame dispatches to the manual handler while the
  // motor stays disabled.
  if (m_i4MotorDisable != 0 && m_eAFMode != 0) m_eAFMode = 0;

  o.i4IsFocused = isFocused() ? 1 : 0;
  o.i4BestPos = m_i4BestPos;
  o.i8FocusValue = getAFValue(FV_MODE_SPOT);
  o.i4HybridResult = m_i4HbResult;

  // Bits 6..0 of the scene-change mask become decimal digits, with bit 6 as the most significant.
  // The stable flag forms the units digit. Example: a mask of 0b0000101 gives digits 101, and with
  // a stable scene the result is 1011.
  int32_t digits = 0;
  for (int k = 6; k >= 0; --k) digits = digits * 10 + static_cast<int32_t>((m_u4SceneChgMask >> k) & 1u);
  o.i4SceneState = (hb_checkSceneStable(287) ? 1 : 0) + 10 * digits;

  // The hybrid result survives only in the monitor state. In every other state it is cleared in
  // the members and the output.
  if (m_i4AFState != AF_STATE_MONITOR) {
    m_i4HbResult = 0;
    o.i4HybridResult = 0;
  }
  // The next frame uses this position as the previous one for the equivalent-position calculation.
  m_i4PrevPos = getCurPos();

  if (m_i4HbMode != 0) {
    o.u1IsQ = static_cast<uint8_t>(m_i4HbIsQ);
    o.i4QNum = m_i4HbQNum;
    o.u1IsL = static_cast<uint8_t>(m_i4HbIsL);
    o.i4DafState = (m_i4AFState == 10 || m_i4AFState == 13) ? 1 : 0;
  }
  const int32_t po = m_i4PostureOffset;
  // The DAC is reported without the posture offset, and clipped to the search range shifted by the
  // same offset, so it stays consistent with i4SearchLow and i4SearchHigh.
  o.u2AfDac = static_cast<uint16_t>(clipValue(
      SaturatingSub(m_i4HbOutPos, po), SaturatingSub(o.i4SearchLow, po), SaturatingSub(o.i4SearchHigh, po)));
  o.u2AfConf = static_cast<uint16_t>(m_i4HbConf);
  o.u1IsV = o.i4IsAfSearch == 0 ? 1 : 0;
  o.sAFStatConfig.i4ConfigNum = m_i4FrameCount;

  // The debug DAC property is chosen by role: role 0 reads the master DAC, any other role the
  // slave DAC.
  if (my_proporty_get_int32("debug.af_motor.control", 0) != 0) {
    const int32_t dac = m_i4SyncRole == 0 ? my_proporty_get_int32("debug.af_motor.dac", 0)
                                          : my_proporty_get_int32("debug.af_motor.slavedac", 0);
    setAFPos(dac);
    m_i4PreparePos = getCurPos();
    m_i4StepPos = getCurPos();
  }
  // Motor disable is applied again after the mode handler and the debug DAC, so neither can move
  // the lens on this frame.
  if (my_proporty_get_int32("debug.af_motor.disable", 0) != 0) {
    int32_t pos = my_proporty_get_int32("debug.af_motor.position", -1);
    if (pos < 0) pos = heldLensPos();
    setAFPos(pos);
  }
  if (m_i4ThermalPosOn != 0 && m_i4ThermalOtpInf > 0) {
    o.i4TermalPos = SaturatingAdd(o.i4LensTarget, ThermalCalibPos());
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[ThermalCal%d] i4ThermalLensPos=%d\n", m_i4SyncRole,
                         o.i4TermalPos);
    }
  }
  // The posture DAC is the lens target with the posture offset removed.
  if (m_i4PostureComp != 0) o.i4PostureDac = SaturatingSub(o.i4LensTarget, m_i4PostureOffset);

  m_i4StateAtEnd = m_i4AFState;
  if (m_i4StateAtEnd != m_i4StateAtStart || m_i4LogEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                       "[DAF] DafIO out: mode %d isL %d isQ %d isV %d afdac %d afconf %d qNum %d\n[handleAFout%d](%d) "
                       "Mode=%d,Status=%d,StatusC=%d,IsAfSearch=%d,IsSelROI=%d,ROISel=%d,FDstatus=%d,AFMark=%d,mTrig=%"
                       "d,SceneState=%08d,ext=%d, PostureDac=%d/%d, TermalPos=%d, searchRange (%d,%d), camA=%d, "
                       "post=%d\n[AdpComp]Equivalent lens pos = %d\n",
                       m_i4HbMode, o.u1IsL, o.u1IsQ, o.u1IsV, o.u2AfDac, o.u2AfConf, o.i4QNum, m_i4SyncRole,
                       m_i4FrameCount, m_eAFMode, m_i4AFStatus, m_i4AFState, o.i4IsAfSearch, o.i4IsSelROI, o.i4ROISel,
                       o.i4FDStatus, m_i4AFMark, m_i4TrigMark, o.i4SceneState, o.sAFStatConfig.i4AFExtMode,
                       o.i4PostureDac, m_i4PostureComp, o.i4TermalPos, o.i4SearchLow, o.i4SearchHigh, m_i4CameraAngle,
                       m_i4PostureOffset, m_i4EqLensPos);
  }
  // The whole output goes to the caller only on this path and on the local-scan paths.
  // markLensSent follows every copy of a lens target to out.
  out = o;
  markLensSent();
  return 0;
}

}  // namespace NS3A
