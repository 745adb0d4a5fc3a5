// Autofocus object: focus modes and commands between frames.

#include <stdint.h>
#include <string.h>

#include "af_algo_control.h"
#include "qvn_platform_log.h"

#define AFC_TAG "AfAlgoC"

namespace NS3A {

namespace {

bool IsContinuous(int32_t mode) { return mode == LIB3A_AF_MODE_AFC || mode == LIB3A_AF_MODE_AFC_VIDEO; }

}  // namespace

// Stores the mode and moves the state to the mode's resting point. AFS, macro, infinity and MF go
// idle with status 0. The three AFC modes go to monitor with both single-shot trigger fields
// cleared. Any other value leaves the state as it was. Every path then reports focused and not
// searching and clears m_i4AFMark, so a mode change never shows a search as running. The return is
// always 0.
int32_t AfcAlgo::setAFMode(LIBSOL_AF_MODE_T mode) {
  if (m_i4LogEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[Cmd_setAFMode][Mode]%d\n", mode);
  m_eAFMode = mode;
  switch (mode) {
    case LIB3A_AF_MODE_AFS:
    case LIB3A_AF_MODE_MACRO:
    case LIB3A_AF_MODE_INFINITY:
    case LIB3A_AF_MODE_MF:
      m_i4AFStatus = 0;
      m_i4AFState = AF_STATE_IDLE;
      // Only infinity moves the lens step, to the tuning record's infinity position; the other
      // fixed modes keep the current step.
      if (mode == LIB3A_AF_MODE_INFINITY) m_i4StepPos = m_sNVRAM.i4InfPos;
      break;
    case LIB3A_AF_MODE_AFC:
    case LIB3A_AF_MODE_AFC_VIDEO:
    case LIB3A_AF_MODE_AFC_ALIAS:
      m_i4AFSTrigger = 0;
      m_i4AFSTriggerNext = 0;
      m_i4AFState = AF_STATE_MONITOR;
      // The alias is stored as plain AFC, so IsContinuous and every later mode comparison see one
      // value; the log prints the two mode numbers as constants.
      if (mode == LIB3A_AF_MODE_AFC_ALIAS) {
        m_eAFMode = LIB3A_AF_MODE_AFC;
        if (m_i4LogEnable) {
          platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[setAFMode] Mode %d -> Mode %d are equal.\n", 9, 2);
        }
      }
      break;
    default:
      break;
  }
  m_sAFOutput.i4IsFocused = 1;
  m_sAFOutput.i4IsAfSearch = 0;
  m_i4AFMark = 0;
  return 0;
}

// Starts a search from the current mode and always sets m_i4TrigMark. Both paths request a sync
// search, enter INIT and clear the focused and searching output flags. Non-continuous modes select
// ROI 1, clear the face window words and face status, and raise status 1. Continuous modes select
// ROI 0, keep status 0 and turn on the face trigger check.
int32_t AfcAlgo::trigger() {
  m_i4TrigMark = 1;
  if (!IsContinuous(m_eAFMode)) {
    m_sAFOutput.i4ROISel = 1;
    m_i4FaceTrigCheck = 0;
    m_i4SyncReqSearch = 1;
    m_i4AFStatus = 1;
    m_i4FaceWinWord[0] = 0;
    m_i4FaceWinWord[1] = 0;
    m_i4FDStatus = 0;
    m_i4AFState = AF_STATE_INIT;
    isSceneChange(0);
    // Only AFS raises the single-shot trigger; macro, MF, infinity and the other one-shot modes
    // trigger with it at 0.
    m_i4AFSTrigger = m_eAFMode == LIB3A_AF_MODE_AFS ? 1 : 0;
    // Advanced full-scan still goes through the whole one-shot setup; only this log line treats it
    // differently.
    if (m_eAFMode == LIB3A_AF_MODE_ADVFULLSCAN && m_i4LogEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[Cmd_triggerAF] AdvFullScan mode removed\n");
    }
    // Thermal-calibration mode also raises the thermal trigger on top of the one-shot setup.
    if (m_eAFMode == LIB3A_AF_MODE_TEMP_CALI) m_i4ThermalTrigger = 1;
  } else {
    m_sAFOutput.i4ROISel = 0;
    m_i4SyncReqSearch = 1;
    m_i4AFStatus = 0;
    m_i4AFState = AF_STATE_INIT;
    if (m_i4LogEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[GetSync]open camera m1_isCAFTrig\n");
    m_i4AFSTrigger = 0;
    m_i4FaceTrigCheck = 1;
  }
  m_sAFOutput.i4IsFocused = 0;
  m_sAFOutput.i4IsAfSearch = 0;
  if (m_i4LogEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[Cmd_triggerAF][Mode]%d isafstrig %d ckfdt %d\n", m_eAFMode,
                       m_i4AFSTrigger, m_i4FaceTrigCheck);
  }
  return 0;
}

// Stops a search without locking. Non-continuous modes fall to idle with status 0; continuous
// modes return to monitor after the scene-change call with 0. Both paths clear the searching flag,
// the sync hold, taken-hold and state fields, and the scene word. They keep i4IsFocused, which the
// log reports.
int32_t AfcAlgo::cancel() {
  if (!IsContinuous(m_eAFMode)) {
    m_i4AFStatus = 0;
    m_i4AFState = AF_STATE_IDLE;
  } else {
    isSceneChange(0);
    m_i4AFState = AF_STATE_MONITOR;
  }
  m_sAFOutput.i4IsAfSearch = 0;
  m_i4SyncHold = 0;
  m_i4SyncTakenHold = 0;
  m_i4SyncState = 0;
  m_i4SceneWordFundie = 0;
  if (m_i4LogEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[Cmd_cancelAF][Mode]%d iss %d isF %d\n", m_eAFMode, 0,
                       m_sAFOutput.i4IsFocused);
  }
  return 0;
}

// Forces idle with status 0 for non-continuous modes and for continuous modes sitting in monitor.
// A continuous mode in any other state keeps it, so a running search is not cut. The lock flag is
// set in every case.
int32_t AfcAlgo::lock() {
  const char* what = nullptr;
  if (!IsContinuous(m_eAFMode)) {
    m_i4AFState = AF_STATE_IDLE;
    m_i4AFStatus = 0;
    what = "[Cmd_lockAF] To keep idle.";
  } else if (m_i4AFState == AF_STATE_MONITOR) {
    m_i4AFState = AF_STATE_IDLE;
    m_i4AFStatus = 0;
    what = "[Cmd_lockAF] To idle.";
  } else {
    what = "[Cmd_lockAF] To keep status.";
  }
  m_sAFOutput.i4IsAfSearch = 0;
  m_i4LockFlag = 1;
  if (m_i4LogEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "%s", what);
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[Cmd_lockAF][Mode]%d iss %d isF %d isL %d", m_eAFMode, 0,
                       m_sAFOutput.i4IsFocused, 1);
  }
  return 0;
}

// Only an idle continuous mode goes back to monitor, after the scene and face change calls with 0.
// For example, lock in AFC monitor goes idle, and unlock then returns it to monitor.
// Non-continuous modes stay pinned to idle. The lock flag is cleared in every case.
int32_t AfcAlgo::unlock() {
  const char* what = nullptr;
  if (!IsContinuous(m_eAFMode)) {
    m_i4AFState = AF_STATE_IDLE;
    m_i4AFStatus = 0;
    what = "[Cmd_unlockAF] To keep idle.";
  } else if (m_i4AFState == AF_STATE_IDLE) {
    isSceneChange(0);
    isFDChange(0);
    m_i4AFState = AF_STATE_MONITOR;
    what = "[Cmd_unlockAF] To monitor.";
  } else {
    what = "[Cmd_unlockAF] To keep status.";
  }
  m_sAFOutput.i4IsAfSearch = 0;
  m_i4LockFlag = 0;
  if (m_i4LogEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "%s", what);
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[Cmd_unlockAF][Mode]%d iss %d isF %d isL %d", m_eAFMode, 0,
                       m_sAFOutput.i4IsFocused, 0);
  }
  return 0;
}

// The move runs only with hybrid mode on, an assist speed of at least 1 and mode AFS; it then
// selects ROI 1 and sets state 13 directly. Otherwise only a log line is written.
int32_t AfcAlgo::targetAssistMove() {
  if (m_i4HbMode != 0 && m_sHbSourceCfg.i4TarAssistSpeed >= 1 && m_eAFMode == LIB3A_AF_MODE_AFS) {
    m_sAFOutput.i4ROISel = 1;
    m_i4AFState = 13;
    if (m_i4LogEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[Hybrid][Touch Assit] target assist move");
  } else if (m_i4LogEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                       "[[Hybrid][Touch Assit] target assist move fail, mode %d, speed %d, afs %d", m_i4HbMode,
                       m_sHbSourceCfg.i4TarAssistSpeed, m_eAFMode);
  }
  return 0;
}

int32_t AfcAlgo::setFocusAreas(AF_AREA_T area) {
  const AREA_t& a = area.sRect;
  const AREA_t& b = m_sAFArea.sRect;
  if ((a.i4X != b.i4X || a.i4Y != b.i4Y || a.i4W != b.i4W || a.i4H != b.i4H) && m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "setFocusAreas in %d %d %d %d", a.i4X, a.i4Y, a.i4W, a.i4H);
  }
  // The whole area is copied even when the rectangles match; the comparison only decides whether
  // to log.
  m_sAFArea = area;
  return 0;
}

// Splits the input area into an m_i4MZNumY by m_i4MZNumX grid, stored row by row, with 100 in each
// cell's last field. Cell sizes are rounded to the nearest value: height 100 over 3 rows gives
// (100+1)/3 = 33, and width 200 over 4 columns gives (200+2)/4 = 50. Cell r=2, c=3 then starts at
// X+150, Y+66. Leftover pixels are not spread over the cells.
int32_t AfcAlgo::UpdateMultizoneROI() {
  const int32_t rows = m_i4MZNumY;
  const int32_t cols = m_i4MZNumX;
  // A grid without columns, or larger than the window list, lays out nothing.
  if (rows < 1 || cols < 1 || rows * cols > AF_MULWIN_MAX) return 0;
  const AREA_t& a = m_sInArea.sRect;
  // Widening to 64 bits keeps the rounding addition from overflowing near INT32_MAX, and
  // SaturatingCast bounds the origins.
  const int64_t h = (static_cast<int64_t>(a.i4H) + rows / 2) / rows;
  const int64_t w = (static_cast<int64_t>(a.i4W) + cols / 2) / cols;
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < cols; ++c) {
      m_sMZZoneRoi[r * cols + c] =
          AREA_t{SaturatingCast<int32_t>(a.i4X + c * w), SaturatingCast<int32_t>(a.i4Y + r * h),
                 static_cast<int32_t>(w), static_cast<int32_t>(h), 100};
    }
  }
  return 0;
}

// Both trigger and setAFMode clear the searching flag, so right after them the result depends only
// on whether the focus value record has found a peak.
bool AfcAlgo::isFocused() { return m_sAFOutput.i4IsAfSearch == 0 && m_sFvSecond.i4PeakFound == 1; }

// Writes version tags 0 to 5 and the tuning record's version as tag 28; only tag 0 passes 0 as the
// third argument.
int32_t AfcAlgo::exif_addVersionTag() {
  AFDebug(0, 0x10007, 0);
  AFDebug(1, 8203061, 1);
  AFDebug(2, 8203055, 1);
  AFDebug(3, 8134007, 1);
  AFDebug(4, 6503001, 1);
  AFDebug(5, 8042003, 1);
  AFDebug(28, static_cast<uint32_t>(m_sNVRAM.i4TuningVersion), 1);
  return 0;
}

}  // namespace NS3A
