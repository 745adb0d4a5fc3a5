// Autofocus core: construction defaults and the small general operations.

#include "af_algo_core.h"

#include <math.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "qvn_platform_log.h"

// Log tag that logErr and printDamplog pass to platform_log_print.
#define AF_TAG "AfAlgo"

namespace NS3A {

namespace {

// Five rows of five weights. The constructor copies them into m_i4PdWeightTbl in order and into
// m_i4PdWeightLib with the rows reversed.
const int32_t kPdWeightWorking[5][5] = {
    {25, 25, 20, 20, 10}, {40, 30, 20, 10, 0}, {50, 30, 20, 0, 0}, {70, 20, 10, 0, 0}, {100, 0, 0, 0, 0}};

}  // namespace

// Defined first so that the table is emitted with this translation unit.
int32_t AfAlgo::get1DInterpolation(int32_t x, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
  // Equal x ends would divide by zero below, so the interpolation returns y0 instead.
  if (x1 == x0) return y0;
  // Wide intermediates: no tuning value can overflow the product.
  const __int128 d = static_cast<__int128>(x1) - x0;
  // Half the x span. Adding it with the sign of s rounds the truncating division to the nearest
  // value. For example, x=5 on 0..10 with y 0..3 gives (15+5)/10 = 2 rather than 1.
  const __int128 h = d >> 1;
  const __int128 s = static_cast<__int128>(y1) - y0;
  const __int128 r = y0 + (s * (static_cast<__int128>(x) - x0) + (s >= 0 ? h : -h)) / d;
  // Points outside x0..x1 extrapolate, and the result can exceed the int range. It saturates
  // there.
  return SaturatingCast<int32_t>(r);
}

// Sets the defaults that are not zero. Every other member is zeroed by its initialiser.
AfAlgo::AfAlgo() {
  m_eAFMode = 1;
  m_i4AFModeAtStart = 1;
  m_i4AFDir = 1;
  m_i4FullScanStepDef = 2;
  m_i4IsAEStable = 1;
  for (int i = 0; i < 6; ++i) m_i4LensCalPos[i] = AF_UNSET_CALIB_POS;
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 5; ++c) {
      m_i4PdWeightTbl[r][c] = kPdWeightWorking[r][c];
      // The library table is the working table upside down: its row r is working row 4-r.
      m_i4PdWeightLib[r][c] = kPdWeightWorking[4 - r][c];
    }
  }
  // A ladder of 32 thresholds. The top one is 3,000,000, and each lower one is 0.6 of the one
  // above, truncated: 1,800,000, then 1,080,000, and so on down.
  m_u8PLThrLadder[31] = 3000000ull;
  for (int i = 30; i >= 0; --i) {
    m_u8PLThrLadder[i] = static_cast<uint64_t>(static_cast<double>(m_u8PLThrLadder[i + 1]) * 0.6);
  }
  m_i4SyncStable = 1;
  for (int i = 0; i < 3; ++i) m_i4SyncRange[i] = AF_UNSET_CALIB_POS;
  m_i4SyncTolerance = 10;
  m_i4SyncPairWord = 1;
  m_i8GyroRef = AF_MISSING_REF;
  m_i4SceneRefPending = 1;
  // printDamplog opens the log on frame 1 and closes it on frame 2.
  m_i4DampStartFrame = 1;
  m_i4DampEndFrame = 2;
}

AfAlgo::~AfAlgo() {}

void AfAlgo::logErr(int line, const char* func, const char* fmt, ...) {
  char msg[512];
  va_list ap;
  va_start(ap, fmt);
  // Messages longer than 511 characters are cut short by vsnprintf.
  vsnprintf(msg, sizeof(msg), fmt, ap);
  va_end(ap);
  platform_log_print(PLATFORM_LOG_ERROR, AF_TAG, "[%s()] Err: %5d:, %s", func, line, msg);
}

void AfAlgo::clearDebugBuffer() {
  m_i4DbgCnt = 0;
  // Resetting the count makes AFDebug write from entry 0 again.
  memset(m_sDbgBuf, 0, sizeof(m_sDbgBuf));
}

void AfAlgo::printDamplog(uint32_t frame) {
  // On the start frame, a new file named by the local time is opened. A file still open from an
  // earlier run is closed first.
  if (frame == static_cast<uint32_t>(m_i4DampStartFrame)) {
    time_t now = time(nullptr);
    struct tm lt;
    localtime_r(&now, &lt);
    char devPath[96];
    snprintf(devPath, sizeof(devPath), "/sdcard/DCIM/FocusDbg/Damp%02d%02d%02d.txt", lt.tm_hour, lt.tm_min,
             lt.tm_sec);
    if (m_pDampLog != nullptr) {
      fclose(m_pDampLog);
      m_pDampLog = nullptr;
    }
    char path[512];
    // The device path is mapped to storage. The file opens only when that mapping returns 0.
    if (platform_storage_path(devPath, path, sizeof(path)) == 0) m_pDampLog = fopen(path, "w");
    if (m_pDampLog != nullptr) {
      if (m_i4LogEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "DampLog : Starting log\n");
      fprintf(m_pDampLog, "=== %d%02d%02d_%02d%02d%02d ===\n", lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday,
              lt.tm_hour, lt.tm_min, lt.tm_sec);
      fprintf(m_pDampLog, "Shutter     : %d,\n", m_i4Shutter);
      fprintf(m_pDampLog, "Repeat      : %d,\n", m_i4DampRepeat + 1);
    } else if (m_i4LogEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "DampLog : Fail to open %s\n", devPath);
    }
  }
  // Checked after the open, so a start frame equal to the end frame opens and closes the file in
  // the same call.
  if (frame == static_cast<uint32_t>(m_i4DampEndFrame)) {
    if (m_pDampLog != nullptr) {
      fclose(m_pDampLog);
      m_pDampLog = nullptr;
    } else if (m_i4LogEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "DampLog : No log file to be saved\n");
    }
  }
}

int32_t AfAlgo::my_proporty_get_int32(const char* key, int32_t def) {
  // A null key never reaches the property store.
  if (key == nullptr) return def;
  // The stored default is "0". That default, a zero value and text that is not a number all yield
  // def, so a property cannot set 0. The buffer and value members are overwritten on each call.
  property_get(key, m_cPropBuf, "0");
  m_cPropBuf[PROPERTY_VALUE_MAX - 1] = '\0';
  m_i4PropValue = static_cast<int32_t>(strtol(m_cPropBuf, nullptr, 10));
  return m_i4PropValue != 0 ? m_i4PropValue : def;
}

int64_t AfAlgo::getAFValue(FV_MODE_T mode) {
  // 64-bit sums times a 32-bit gain, wrapping like the hardware words do.
  const uint64_t g = static_cast<uint64_t>(static_cast<int64_t>(m_sNVRAM.i4StatGain));
  switch (mode) {
    case FV_MODE_SPOT:
      return static_cast<int64_t>(m_sSpotWin.u8Fv2 + g * m_sSpotWin.u8Fv0);
    case FV_MODE_MULTI: {
      // The fine-search sub-window is used when it is in range. Otherwise the middle window is
      // used: with 25 windows that is index 12.
      int32_t k = (m_i4HbFsSubWin >= 0 && m_i4HbFsSubWin < m_i4MulWinNum) ? m_i4HbFsSubWin : m_i4MulWinNum / 2;
      if (k < 0 || k >= AF_MULWIN_MAX) return 0;
      return static_cast<int64_t>(m_sMulWin.u8Fv2[k] + g * m_sMulWin.u8Fv0[k]);
    }
    case FV_MODE_AUX:
      return static_cast<int64_t>(m_sSpotWin.u8Aux0);
    // Modes 0 to 3 sum at most 36 scene windows. With no window the value is 0.
    default: {
      if (m_i4SceWinNum < 1) return 0;
      const int32_t n = m_i4SceWinNum > AF_SCEWIN_MAX ? AF_SCEWIN_MAX : m_i4SceWinNum;
      uint64_t fv2 = 0;
      uint64_t fv0 = 0;
      for (int32_t i = 0; i < n; ++i) {
        fv2 += m_sSceWin.u8Fv2[i];
        fv0 += m_sSceWin.u8Fv0[i];
      }
      return static_cast<int64_t>(fv2 + g * fv0);
    }
  }
}

int32_t AfAlgo::getCurPos() { return m_i4CurPos; }

int32_t AfAlgo::lensReach(int32_t pos) const {
  // Raises pos to the lower bound, then lowers it to the upper one. With lower 600 and upper 400,
  // pos 500 ends at 400.
  const int32_t lo = pos > m_i4LensLower ? pos : m_i4LensLower;
  return lo < m_i4LensUpper ? lo : m_i4LensUpper;
}

void AfAlgo::setAFPos(int32_t pos) { m_sAFOutput.i4LensTarget = lensReach(pos); }

bool AfAlgo::ZE_EnableExtract() {
  // Extraction also needs room for one more extended block.
  return m_i4ZEExtract != 0 && (m_sAFOutput.i4ROISel == 4 || m_i4ZEEnable != 0) && m_i4ExtBlkNum < AF_EXTWIN_MAX;
}

int64_t AfAlgo::getThreshold(int64_t a, int64_t b, int64_t c, int64_t d) {
  // Focus values, offsets and percentage words of any value: 128-bit steps.
  const __int128 top = static_cast<__int128>(a > c ? a : c) - c;
  const int64_t pct = b < 100 ? b : 100;
  const __int128 v = top * pct / 100;
  return v > d ? SaturatingCast<int64_t>(v) : d;
}

void AfAlgo::AFDebug(uint32_t id, uint32_t value, int32_t mark) {
  int32_t k = m_i4DbgCnt;
  // The index is clamped so that a bad count never writes outside the buffer. Once the buffer is
  // full, each further entry overwrites the last slot.
  if (k < 0) k = 0;
  if (k > AF_DEBUG_LAST) k = AF_DEBUG_LAST;
  m_sDbgBuf[k].u4FieldID = AfDebugTag(id, mark);
  m_sDbgBuf[k].u4FieldValue = value;
  m_i4DbgCnt = k <= AF_DEBUG_LAST - 1 ? k + 1 : AF_DEBUG_LAST;
}

void AfAlgo::AFDebug(uint32_t id, uint32_t value, int32_t mark, int32_t skip) {
  if (skip != 0) return;
  AFDebug(id, value, mark);
}

int32_t AfAlgo::FrameWait(int32_t n) {
  const int32_t* t = m_sAF_Coef.i4SearchWord;  // t[1..4] are the thresholds t1..t4
  // Checks from t4 down and returns the first index whose threshold lies below n. For thresholds
  // 10, 20, 30, 40 and n=25 it returns 2.
  if (t[4] < n) return 4;
  if (t[3] < n) return 3;
  if (t[2] < n) return 2;
  if (t[1] < n) return 1;
  return 0;
}

int32_t AfAlgo::calSpot(uint32_t w, uint32_t h, int32_t& spotW, int32_t& spotH, int32_t& spotX, int32_t& spotY) {
  int32_t sw = static_cast<int32_t>(w);
  int32_t sh = static_cast<int32_t>(h);
  bool placed = false;
  const int32_t roi = m_sAFOutput.i4ROISel;
  if (roi == 4) {
    const int32_t a = m_i4SpotRatio[0];
    const int32_t b = m_i4SpotRatio[1];
    const int32_t c = m_i4SpotRatio[2];
    const int32_t d = m_i4SpotRatio[3];
    // The ratio words apply only when both shrink the spot and none of them is zero. For example,
    // w=640 with a=4 and b=2 gives a width of 320, kept even by the mask.
    if (b < a && a != 0 && b != 0 && c != 0 && d != 0 && c < d) {
      sw = static_cast<int32_t>((static_cast<int64_t>(b) * w / a) & ~1LL);
      sh = static_cast<int32_t>((static_cast<int64_t>(c) * h / d) & ~1LL);
    }
  } else if (roi == 3 && m_i4FDAFEnable == 1) {
    const int32_t W = static_cast<int32_t>(w);
    const int32_t H = static_cast<int32_t>(h);
    // A face orientation other than 0 or -180 gives a third-width strip, vertically centred, at
    // the left for -90 and the right otherwise. Orientation 0 or -180 gives a third-height strip,
    // horizontally centred, at the bottom for -180 and the top otherwise.
    if (m_i4FaceOrient != 0 && m_i4FaceOrient != -180) {
      sh = H / 2;
      sw = W / 3;
      spotY = clipValue((H - sh) / 2, 0, H - sh);
      spotX = m_i4FaceOrient == -90 ? 0 : W - sw;
    } else {
      sw = W / 2;
      sh = H / 3;
      spotX = clipValue((W - sw) / 2, 0, W - sw);
      spotY = m_i4FaceOrient == -180 ? H - sh : 0;
    }
    placed = true;
  }
  spotW = sw;
  spotH = sh;
  // Spots not placed by a face are centred and clipped into the frame.
  if (!placed) {
    spotX = clipValue(static_cast<int32_t>((w - static_cast<uint32_t>(sw)) / 2u), 0, static_cast<int32_t>(w) - sw);
    spotY = clipValue(static_cast<int32_t>((h - static_cast<uint32_t>(sh)) / 2u), 0, static_cast<int32_t>(h) - sh);
  }
  return 0;
}

int32_t AfAlgo::clipValue(int32_t v, int32_t low, int32_t high) { return AfClip(v, low, high); }

// Returns the dual-camera record by value.
DUALCAM_NVRAM_T AfAlgo::_getPosRecBuf() { return m_sDualCamNvram; }

}  // namespace NS3A
