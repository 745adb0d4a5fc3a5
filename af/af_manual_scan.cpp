// Autofocus object: manual focus, full scan and the calibration tables.

#include <stdio.h>
#include <string.h>

#include "af_algo_control.h"
#include "qvn_algo_status.h"
#include "qvn_platform_log.h"

#define AFC_TAG "AfAlgoC"

namespace NS3A {

namespace {

// Column count reported for calibration table kind 1, whose rows are the AF_CALIB_REC_MAX entries
// of m_sCalibRec.
constexpr int32_t kCalibCols = 3;
// Row and column counts getCaliDataSize reports for table kind 2.
constexpr int32_t kSecondRows = 90;
constexpr int32_t kSecondCols = 65;
// Size of the buffer for "<prefix>af_log.txt" in SaveAfCoreInfo; the resolved storage path gets
// 256 bytes more.
constexpr size_t kPathMax = 500;


}  // namespace

// Manual focus runs as a per-frame state machine on m_i4AFStatus. State 1 records debug fields and
// picks a direct or stepped move to m_i4StepPos, 3 walks the back-jump offsets, and 5 logs the
// focus value and returns to 0.
void AfcAlgo::runMF() {
  // Offsets from the target, indexed by how many back-jump steps remain; indices 0..4 cover every
  // counter BackJump can give.
  const int32_t o[5] = {backJumpOffset(0), backJumpOffset(1), backJumpOffset(2), backJumpOffset(3),
                        backJumpOffset(4)};
  const int32_t target = m_i4StepPos;
  switch (m_i4AFStatus) {
    case 1: {
      clearAfDebugInfo();
      AFDebug(0, 65543, 0);
      AFDebug(83, static_cast<uint32_t>(m_eAFMode), 0);
      AFDebug(115, static_cast<uint32_t>(m_eAFMode), 0);
      AFDebug(29, static_cast<uint32_t>(m_sAF_Coef.i4BaseRatioMain), 0);
      AFDebug(30, static_cast<uint32_t>(m_sAF_Coef.i4BaseRatioSub), 1);
      for (int i = 0; i < 3; ++i) AFDebug(92 + i, static_cast<uint32_t>(m_sAFOutput.sAFStatConfig.i4HwTh[i]), 1);
      const uint32_t zw[4] = {static_cast<uint32_t>(m_i4ZoomWin[2]), static_cast<uint32_t>(m_i4ZoomWin[3]),
                              static_cast<uint32_t>(m_i4ZoomWin[0]), static_cast<uint32_t>(m_i4ZoomWin[1])};
      for (int i = 0; i < 4; ++i) AFDebug(97 + i, zw[i], i == 0 ? 0 : 1);
      AFDebug(122, zw[0], 0);
      AFDebug(123, zw[1], 1);
      AFDebug(120, zw[2], 1);
      AFDebug(121, zw[3], 1);
      const uint32_t fw[4] = {static_cast<uint32_t>(m_i4AFWinX), static_cast<uint32_t>(m_i4AFWinY),
                              static_cast<uint32_t>(m_i4AFWinW), static_cast<uint32_t>(m_i4AFWinH)};
      for (int i = 0; i < 4; ++i) AFDebug(86 + i, fw[i], i == 0 ? 0 : 1);
      for (int i = 0; i < 4; ++i) AFDebug(116 + i, fw[i], i == 0 ? 0 : 1);
      const int32_t cur = getCurPos();
      if (m_i4LogEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[runMF]init[CurrPos]%d [Target]%d\n", cur, target);
      // A lens below the target moves straight there; only a lens at or above it takes the stepped
      // approach.
      if (cur < target) {
        setAFPos(target);
        m_i4AFStatus = 5;
        break;
      }
      // Example: n = 2 sends target+o[2] now, then case 3 sends target+o[1] and target+o[0] on the
      // next two frames, ending in state 5.
      const int32_t n = BackJump(cur, target);
      m_i4MFBackCnt = n;
      if (n > 0) {
        setAFPos(SaturatingAdd(target, o[n]));
        m_i4AFStatus = 3;
      } else {
        setAFPos(target);
        m_i4AFStatus = 5;
      }
      break;
    }
    case 3: {
      int32_t k = m_i4MFBackCnt;
      // The counter comes from BackJump (0..4); anything else ends the approach.
      if (k < 1 || k > 4) k = 1;
      m_i4MFBackCnt = k - 1;
      const int32_t pos = SaturatingAdd(target, o[k - 1]);
      setAFPos(pos);
      if (m_i4LogEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[runMF]seek[CurrPos]%d\n", pos);
      // When the counter reaches 0 the last offset sent was o[0]; state 5 reads the focus value on
      // the next frame.
      if (m_i4MFBackCnt == 0) m_i4AFStatus = 5;
      break;
    }
    case 5: {
      const int32_t cur = getCurPos();
      const int64_t fv = getAFValue(FV_MODE_SPOT);
      AFDebug(223, static_cast<uint32_t>(cur), 0);
      AFDebug(224, Hi32(fv), 1);
      AFDebug(225, Lo32(fv), 1);
      if (m_i4DbgEnable && m_i4LogEnable) {
        platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[MF]%4d,%lldn", cur, static_cast<long long>(fv));
      }
      m_i4AFStatus = 0;
      break;
    }
    // Both states count frames in m_i4PreRunCnt. State 6 moves to 3 once the count before this
    // frame's increment is above 9, while state 7 goes back to 1 on its first frame whatever the
    // count.
    case 6:
    case 7: {
      const int32_t state = m_i4AFStatus;
      const int32_t before = m_i4PreRunCnt;
      ++m_i4PreRunCnt;
      if (before > 9) m_i4AFStatus = 3;
      if (state == 7) m_i4AFStatus = 1;
      break;
    }
    default:
      break;
  }
}

void AfcAlgo::runAFCalibration() { runAFFullScan(); }

// Sweeps the lens from m_i4LensLower to m_i4LensUpper in steps of m_i4FsStep codes, waiting
// between steps. It keeps the three-sample window around the best focus value, fits its peak and
// parks the lens there. The zone extract state is cleared on every call, whichever state runs.
void AfcAlgo::runAFFullScan() {
  const int32_t propStep = my_proporty_get_int32("debug.af.fullscan.step", 0);
  // m_i4FullScanStep packs two 16-bit fields: for example 0x00030010 gives a step of 16 codes and
  // 3 wait frames.
  const int32_t inStep = m_i4FullScanStep & 0xFFFF;
  const int32_t waitFrames = (m_i4FullScanStep >> 16) & 0xFFFF;
  m_i4ZEState = 0;
  memset(&m_sZEExtract, 0, sizeof(m_sZEExtract));
  initFvExtract();
  switch (m_i4AFStatus) {
    case 1: {
      setCoefInit();
      m_i4FsStep = 0;
      memset(m_i4FsWinPos, 0, sizeof(m_i4FsWinPos));
      memset(m_i8FsWinVal, 0, sizeof(m_i8FsWinVal));
      memset(m_i4FsBestPos, 0, sizeof(m_i4FsBestPos));
      memset(m_i8FsBestVal, 0, sizeof(m_i8FsBestVal));
      memset(m_i8FsValByPos, 0, sizeof(m_i8FsValByPos));
      // Starting at -2 makes the first wait, after the move to the lower end, two frames longer
      // than the waits between steps.
      m_i4PreRunCnt = -2;
      if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[AFMODE]%4d\n", m_eAFMode);
      clearAfDebugInfo();
      AFDebug(0, 65543, 0);
      AFDebug(115, static_cast<uint32_t>(m_eAFMode), 0);
      AFDebug(185, static_cast<uint32_t>(m_i4LensLower), 1);
      AFDebug(136, static_cast<uint32_t>(m_i4LensLower), 1);
      AFDebug(186, static_cast<uint32_t>(inStep), 1);
      AFDebug(137, static_cast<uint32_t>(inStep), 1);
      AFDebug(188, static_cast<uint32_t>(m_i4LensCalPos[1]), 1);
      AFDebug(189, static_cast<uint32_t>(m_i4LensCalPos[0]), 1);
      if (m_eAFMode == LIB3A_AF_MODE_CALIBRATION) {
        // In calibration mode the step depends only on the range: 2 codes when the upper end is
        // 1023 or more, else 1. A nonzero debug.af.fullscan.step property overrides either choice.
        m_i4FsStep = m_i4LensUpper >= 1023 ? 2 : 1;
      } else {
        m_i4FsStep = inStep;
      }
      if (propStep != 0) m_i4FsStep = propStep;
      // A step below 1 would never leave the sweep.
      if (m_i4FsStep < 1) {
        logCtrlErr(__LINE__, "[Fullscan] step %d raised to 1\n", m_i4FsStep);
        m_i4FsStep = 1;
      }
      m_i4StepPos = m_i4LensLower;
      setAFPos(m_i4LensLower);
      if (m_i4FsRecord >= 1) {
        m_i4CalibRecNum = 0;
        memset(m_sCalibRec, 0, sizeof(m_sCalibRec));
      }
      m_i4AFStatus = 2;
      break;
    }
    case 2:
      ++m_i4PreRunCnt;
      if (m_i4LogEnable) {
        platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[Fullscan] p m_i4PreRunCnt %d/%d\n", m_i4PreRunCnt, waitFrames);
      }
      // Example: with 3 wait frames the first wait counts from -2 up to 3, five frames; waits
      // after a step count from 0, three frames.
      if (m_i4PreRunCnt >= waitFrames) m_i4AFStatus = 3;
      break;
    case 3: {
      const int32_t pos = m_i4StepPos;
      const int64_t fv = getAFValue(FV_MODE_SPOT);
      // Shifts the window of the last three positions and values so slot 2 holds the newest sample
      // and slot 1 the one before it.
      for (int i = 0; i < 2; ++i) {
        m_i4FsWinPos[i] = m_i4FsWinPos[i + 1];
        m_i8FsWinVal[i] = m_i8FsWinVal[i + 1];
      }
      m_i4FsWinPos[2] = pos;
      m_i8FsWinVal[2] = fv;
      AFDebug(198, Lo32(fv), 0);
      // Only the middle slot is compared, so the saved triple is the best value with a neighbour
      // on each side, the input CurveFit gets. The newest sample can only win on the next step,
      // once it has moved into the middle.
      if (m_i8FsWinVal[1] > m_i8FsBestVal[1]) {
        memcpy(m_i4FsBestPos, m_i4FsWinPos, sizeof(m_i4FsBestPos));
        memcpy(m_i8FsBestVal, m_i8FsWinVal, sizeof(m_i8FsBestVal));
      }
      if (m_i4DbgEnable) {
        platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[p]%d [v]%lld [m]%lld %lld %lld\n", pos,
                           static_cast<long long>(fv), static_cast<long long>(m_i8FsBestVal[0]),
                           static_cast<long long>(m_i8FsBestVal[1]), static_cast<long long>(m_i8FsBestVal[2]));
        platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                           "Fullscan_check [DAC]\t%d\t , [PD value]\t%d\t , [CONF]\t%d\t , [FV]\t%lld\t  \n", pos,
                           m_i4HbPdValue, m_i4HbPdConf, static_cast<long long>(fv));
      }
      if (m_i4FsRecord >= 1) {
        // Values by position are kept only for codes 0..1023, so case 5 can look up the value at
        // the fitted peak.
        if (pos >= 0 && pos < 1024) m_i8FsValByPos[pos] = fv;
        if (m_i4LogEnable) {
          platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[Fullscan] %d/%d [p]%d [v]%lld [m]%lld %lld %lld\n", pos,
                             m_i4LensUpper, pos, static_cast<long long>(fv), static_cast<long long>(m_i8FsBestVal[0]),
                             static_cast<long long>(m_i8FsBestVal[1]), static_cast<long long>(m_i8FsBestVal[2]));
        }
        // m_sCalibRec is used as a ring: the index wraps to 0 at AF_CALIB_REC_MAX, so a longer
        // sweep overwrites its oldest rows.
        if (m_i4CalibRecNum < 0 || m_i4CalibRecNum >= AF_CALIB_REC_MAX) m_i4CalibRecNum = 0;
        m_sCalibRec[m_i4CalibRecNum].i8Val[0] = pos;
        m_sCalibRec[m_i4CalibRecNum].i8Val[1] = fv;
        m_i4CalibRecNum = m_i4CalibRecNum + 1 >= AF_CALIB_REC_MAX ? 0 : m_i4CalibRecNum + 1;
      }
      const int32_t next = SaturatingAdd(pos, m_i4FsStep);
      m_i4StepPos = next;
      // Example: lower 0, upper 1023 and step 2 sample 0, 2, ... 1022; the next position is 1024,
      // so the sweep ends and falls into state 5 in the same frame.
      if (next <= m_i4LensUpper) {
        setAFPos(next);
        m_i4PreRunCnt = 0;
        if (m_i4LogEnable) {
          platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[Fullscan] s m_i4PreRunCnt %d/%d\n", m_i4PreRunCnt,
                             waitFrames);
        }
        // With no wait frames the next sample is taken on the next call without passing through
        // state 2.
        m_i4AFStatus = waitFrames == 0 ? 3 : 2;
        break;
      }
      m_i4AFStatus = 5;
    }
      [[fallthrough]];
    case 5: {
      const int32_t peak = CurveFit(m_i4FsBestPos, m_i8FsBestVal);
      if (m_i4LogEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[Fullscan] [max] %4d\n", peak);
      AFDebug(199, static_cast<uint32_t>(m_i4HbLdDist), 0);
      AFDebug(190, static_cast<uint32_t>(peak), 1);
      AFDebug(127, static_cast<uint32_t>(peak), 0);
      if (m_i4FsRecord >= 1) {
        if (m_i4LogEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[Fullscan] ***Peak %d\n", peak);
        if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "Fullscan_check [Peak]\t%d\t \n", peak);
        if (m_i4CalibRecNum < 0 || m_i4CalibRecNum >= AF_CALIB_REC_MAX) m_i4CalibRecNum = 0;
        m_sCalibRec[m_i4CalibRecNum].i8Val[0] = peak;
        // The peak row gets the value recorded at that position, or 0 when the peak lies outside
        // 0..1023.
        m_sCalibRec[m_i4CalibRecNum].i8Val[1] = (peak >= 0 && peak < 1024) ? m_i8FsValByPos[peak] : 0;
        m_i4CalibRecNum = m_i4CalibRecNum + 1 >= AF_CALIB_REC_MAX ? 0 : m_i4CalibRecNum + 1;
      }
      m_i4PreRunCnt = 0;
      m_i4BestPos = peak;
      m_sLocalScan.i4BestPos = peak;
      m_sFvSecond.i4PeakFound = 1;
      setAFPos(peak);
      m_i4AFStatus = 6;
      break;
    }
    case 6:
      ++m_i4PreRunCnt;
      // Holds the lens at the peak for three frames. Setting m_i4FsRecord to -1 then stops
      // recording on later scans until it is set to 1 or more again.
      if (m_i4PreRunCnt >= 3) {
        if (m_i4FsRecord >= 1) {
          if (m_i4LogEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[Fullscan] ====== Done ======\n");
          if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "Fullscan_check ====== Done ====== \n");
          m_i4FsRecord = -1;
        }
        m_i4AFStatus = 0;
      }
      break;
    default:
      break;
  }
}

// Reports the table shape for kind 1 or 2; other kinds leave rows and cols as they were and still
// return 0.
int32_t AfcAlgo::getCaliDataSize(int32_t kind, int32_t* rows, int32_t* cols) {
  if (rows == nullptr || cols == nullptr) {
    logCtrlErr(__LINE__, "getCaliDataSize null output\n");
    return static_cast<int32_t>(E_QVN_INVALID_PARAM);
  }
  if (kind == 1) {
    *rows = AF_CALIB_REC_MAX;
    *cols = kCalibCols;
  } else if (kind == 2) {
    *rows = kSecondRows;
    *cols = kSecondCols;
  }
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "getCaliDataSize id=%d row=%d col=%d\n", kind, *rows, *cols);
  }
  return 0;
}

int32_t AfcAlgo::getCaliData(int32_t kind, int64_t* data, int32_t rows, int32_t cols) {
  // Returns 1 when a cell was read from the tables, and also for kinds outside 1..3, which write
  // nothing. Kind 3, a null pointer and indices out of range return 0.
  if (kind != 1 && kind != 2 && kind != 3) return 1;
  if (data == nullptr) {
    logCtrlErr(__LINE__, "getCaliData null output\n");
    return 0;
  }
  if (kind == 3) {
    *data = 0;
    return 0;
  }
  const int32_t maxR = kind == 1 ? AF_CALIB_REC_MAX : kSecondRows;
  const int32_t maxC = kind == 1 ? kCalibCols : kSecondCols;
  // Indices are zero-based and must be below the row and column counts getCaliDataSize gives for
  // the same kind.
  if (rows < 0 || rows >= maxR || cols < 0 || cols >= maxC) {
    *data = 0;
    return 0;
  }
  // Nothing writes the second table, so every cell of it reads 0.
  *data = kind == 1 ? m_sCalibRec[rows].i8Val[cols] : 0;
  return 1;
}

// Writes the main focus curve to "<prefix>af_log.txt" under the platform storage path, one line
// per search step and a last line for the peak. Every path returns 0, so success shows only in the
// file.
int32_t AfcAlgo::SaveAfCoreInfo(const char* prefix) {
  if (prefix == nullptr) return 0;
  char device[kPathMax];
  const int len = snprintf(device, sizeof(device), "%saf_log.txt", prefix);
  // A prefix that does not fit is refused instead of writing to a cut path.
  if (len < 0 || static_cast<size_t>(len) >= sizeof(device)) {
    logCtrlErr(__LINE__, "af_log path prefix too long (%d)\n", len);
    return 0;
  }
  char path[kPathMax + 256];
  if (platform_storage_path(device, path, sizeof(path)) != 0) return 0;
  FILE* f = fopen(path, "wb");
  if (f == nullptr) return 0;
  int32_t n = m_sFvMain.i4StepNum;
  // The step count is capped at AF_CURVE_MAX, the same bound used for the peak index below.
  if (n > AF_CURVE_MAX) n = AF_CURVE_MAX;
  for (int32_t k = 0; k < n; ++k) {
    fprintf(f, "[IDX]%d, [POS]%d, [VLU]%lld\n", k, m_i4SearchPos[k], static_cast<long long>(m_sFvMain.u8Fv[k]));
  }
  int32_t mx = m_sFvMain.i4MaxIdx;
  // An out-of-range peak index prints the row for index 0 instead.
  if (mx < 0 || mx >= AF_CURVE_MAX) mx = 0;
  fprintf(f, "[PeakFound]%d, [MAX]%d, [POS]%d, [VLU]%lld\n", m_sFvSecond.i4PeakFound, mx, m_i4SearchPos[mx],
          static_cast<long long>(m_sFvMain.u8Fv[mx]));
  fclose(f);
  return 0;
}

}  // namespace NS3A
