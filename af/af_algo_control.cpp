// Autofocus object: factory, construction, setters and forwarders.

#include "af_algo_control.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "qvn_algo_status.h"
#include "qvn_platform_log.h"

#define AFC_TAG "AfAlgoC"

namespace NS3A {

template <>
IAfAlgo* IAfAlgo::createInstance<EAAAOpt_Default>(int32_t sensorDev) {
  return AfcAlgo::getInstance(sensorDev);
}

// Each supported device value gets its own function-local static object, built on the first call
// and kept for the life of the program. An unknown value is logged and then falls through to the
// Main case, so the caller always gets an object.
AfcAlgo* AfcAlgo::getInstance(int32_t sensorDev) {
  switch (sensorDev) {
    case NSIspTuning::ESensorDev_MainSecond: {
      static AfAlgoDev<NSIspTuning::ESensorDev_MainSecond> singleton;
      return &singleton;
    }
    case NSIspTuning::ESensorDev_Sub: {
      static AfAlgoDev<NSIspTuning::ESensorDev_Sub> singleton;
      return &singleton;
    }
    default:
      platform_log_print(PLATFORM_LOG_ERROR, AFC_TAG, "[%s()] Err: %5d:, i4SensorDev = %d", "getInstance", 115,
                         sensorDev);
      [[fallthrough]];
    case NSIspTuning::ESensorDev_Main: {
      static AfAlgoDev<NSIspTuning::ESensorDev_Main> singleton;
      return &singleton;
    }
  }
}

// Flash defaults: a spot focus value of at least 500 with ISO at most 400 skips the flash.
// Otherwise the result table {0,1,0,1} is used (see doAFFlash).
AfcAlgo::AfcAlgo(NSIspTuning::ESensorDev_T dev) : AfAlgo() {
  m_i4AFMark = 0;
  m_i4AFMarkWord[0] = 0;
  m_i4AFMarkWord[1] = 1;
  m_i4AFMarkWord[2] = 0;
  m_i4FlashWord = 1;
  m_eSensorDev = dev;
  m_i4FlashFvTh = 500;
  m_i4FlashIsoTh = 400;
  m_i4FlashResTbl[0] = 0;
  m_i4FlashResTbl[1] = 1;
  m_i4FlashResTbl[2] = 0;
  m_i4FlashResTbl[3] = 1;

  // The core gets this object as owner together with two static trampolines, so it can call back
  // into trigger and runVideoAFC.
  AF_CONTROL_HOOK_T hook;
  hook.pOwner = this;
  hook.pfnTrigger = &AfcAlgo::hookTrigger;
  hook.pfnRunVideoAFC = &AfcAlgo::hookRunVideoAFC;
  setControlHook(hook);

  if (m_i4LogEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[construct AF]\n");
  m_i4SceneWordNeg = -1;
  m_i4SceneRefWord = AF_MISSING_REF;
  m_i8SceneRef64[0] = AF_MISSING_REF;
  m_i8SceneRef64[1] = AF_MISSING_REF;
  clearDebugBuffer();
  memset(m_sLastFaceArea, 0, sizeof(m_sLastFaceArea));
  memset(m_i4FaceCnt, 0, sizeof(m_i4FaceCnt));
  m_i4FaceTrigCheck = 0;
  memset(&m_sFdafParam, 0, sizeof(m_sFdafParam));
  if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "Clear debug info.\n");
  memset(&m_sAF_Coef, 0, sizeof(m_sAF_Coef));
  memset(&m_sHwTuning, 0, sizeof(m_sHwTuning));
  memset(&m_sNVRAM, 0, sizeof(m_sNVRAM));
  memset(m_sPdFocusWin, 0, sizeof(m_sPdFocusWin));
  memset(m_i4MZRoiWord, 0, sizeof(m_i4MZRoiWord));
  memset(&m_sAFParam, 0, sizeof(m_sAFParam));
}

AfcAlgo::~AfcAlgo() {}

// The owner is the pointer stored in the hook by the constructor. Casting it back relies on that.
int32_t AfcAlgo::hookTrigger(void* owner) { return static_cast<AfcAlgo*>(owner)->trigger(); }

int32_t AfcAlgo::hookRunVideoAFC(void* owner) {
  static_cast<AfcAlgo*>(owner)->runVideoAFC();
  return 0;
}

// A message longer than 511 characters is cut short by vsnprintf.
void AfcAlgo::logCtrlErr(int line, const char* fmt, ...) {
  char msg[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(msg, sizeof(msg), fmt, ap);
  va_end(ap);
  platform_log_print(PLATFORM_LOG_ERROR, AFC_TAG, "Err: %5d: %s", line, msg);
}


// The object itself is not freed, since it is a static from getInstance. Nulling the handle after
// fclose keeps a second call from closing the file again.
int32_t AfcAlgo::destroyInstance() {
  if (m_i4LogEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[deconstruct AF]\n");
  pl_printLog(2);
  // Without the file log switch the per-search log may still be open.
  if (m_pPLLog != nullptr) {
    fclose(m_pPLLog);
    m_pPLLog = nullptr;
  }
  return 0;
}

int32_t AfcAlgo::clearAfDebugInfo() {
  clearDebugBuffer();
  if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "Clear debug info.\n");
  return 0;
}

// Rounds half away from zero, because C++ division truncates toward zero. A half divisor carrying
// the sign of the slope is added first. Example: x=1, x1=0, x2=4, y1=0, y2=10 gives (10+2)/4 = 3.
// With y2=-10 it gives (-10-2)/4 = -3. Equal x1 and x2 return y1, which avoids a division by zero.
int32_t AfcAlgo::get1DInterpolation(int32_t x, int32_t x1, int32_t x2, int32_t y1, int32_t y2) {
  if (x1 == x2) return y1;
  // Wide intermediates: no tuning value can overflow the product.
  const __int128 d = static_cast<__int128>(x2) - x1;
  const __int128 s = static_cast<__int128>(y2) - y1;
  __int128 half = d >> 1;
  if (s < 0) half = -half;
  const __int128 r = (s * (static_cast<__int128>(x) - x1) + half) / d + y1;
  return SaturatingCast<int32_t>(r);
}

void AfcAlgo::setMFPos(int32_t pos) {
  // Only modes 0 and 6 take the position; in any other mode the call is ignored.
  if (m_eAFMode == 0 || m_eAFMode == 6) m_i4StepPos = pos;
}

// The posture value from the NVRAM copy is stored before the offset is computed. Without a scale
// or data the offset is 0, and pos still goes through the add.
int32_t AfcAlgo::updatePosturedPos(int32_t& pos, int32_t* acc, uint32_t scale) {
  int32_t offset = 0;
  if (scale != 0 && acc != nullptr) {
    m_i4PostureComp = m_sNVRAM.i4PostureComp;
    offset = getPostCompOffset(acc[0], acc[1], acc[2], scale);
  }
  pos = SaturatingAdd(pos, offset);
  return pos;
}

namespace {

// The wrapped sum is read as int32_t. A sum at or above 2^31 turns negative, sqrt then gives NaN,
// the comparison fails, and the result is 0.
uint64_t Magnitude(int32_t x, int32_t y, int32_t z) {
  // The sum is formed in 32-bit arithmetic, wrapping like the device does.
  const uint32_t sum = static_cast<uint32_t>(x) * static_cast<uint32_t>(x) +
                       static_cast<uint32_t>(y) * static_cast<uint32_t>(y) +
                       static_cast<uint32_t>(z) * static_cast<uint32_t>(z);
  const double root = sqrt(static_cast<double>(static_cast<int32_t>(sum)));
  return root > 0.0 ? static_cast<uint64_t>(root) : 0u;
}

}  // namespace

// acc must hold at least three values. A null pointer returns the error and leaves the stored
// values as they were.
int32_t AfcAlgo::setAcceSensorInfo(int32_t* acc, uint32_t scale) {
  if (acc == nullptr) {
    logCtrlErr(__LINE__, "setAcceSensorInfo null data");
    return static_cast<int32_t>(E_QVN_INVALID_PARAM);
  }
  m_i4AcceX = acc[0];
  m_i4AcceY = acc[1];
  m_i4AcceZ = acc[2];
  m_u4AcceScale = scale;
  m_u8AcceMag = Magnitude(acc[0], acc[1], acc[2]);
  return 0;
}

int32_t AfcAlgo::setGyroSensorInfo(int32_t* gyro, uint32_t scale) {
  if (gyro == nullptr) {
    logCtrlErr(__LINE__, "setGyroSensorInfo null data");
    return static_cast<int32_t>(E_QVN_INVALID_PARAM);
  }
  m_i4GyroX = gyro[0];
  m_i4GyroY = gyro[1];
  m_i4GyroZ = gyro[2];
  m_u4GyroScale = scale;
  m_u8GyroMag = Magnitude(gyro[0], gyro[1], gyro[2]);
  return 0;
}

// A zero count succeeds even with a null pointer. At most 25 values are copied, the size of
// m_u4AEBlock. Entries past the copied count keep their old values.
int32_t AfcAlgo::setAEBlockInfo(uint8_t* blocks, uint8_t count) {
  if (count == 0) return 0;
  if (blocks == nullptr) {
    logCtrlErr(__LINE__, "setAEBlockInfo null data, count %d", count);
    return static_cast<int32_t>(E_QVN_INVALID_PARAM);
  }
  const int n = count > 25 ? 25 : count;
  for (int i = 0; i < n; ++i) m_u4AEBlock[i] = blocks[i];
  return 0;
}

// a and b form a two-bit index, with a worth 2 and b worth 1. With the constructor's table the
// result equals b != 0; for example a=1, b=0 reads index 2, which is 0.
int32_t AfcAlgo::doAFFlash(int32_t a, int32_t b) {
  const int64_t fv = getAFValue(FV_MODE_SPOT);
  if (fv >= m_i4FlashFvTh && m_i4FlashIsoTh >= m_i4ISO) return 0;
  return m_i4FlashResTbl[(a != 0 ? 2 : 0) + (b != 0 ? 1 : 0)];
}

// Returns by value whatever the core's _getPosRecBuf gives.
DUALCAM_NVRAM_T AfcAlgo::getPosRecBuf() { return _getPosRecBuf(); }

// Dual-camera synchronisation, forwarded to the core.
int32_t AfcAlgo::MotorRange(AF_SyncInfo_T& info) { return _MotorRange(info); }
// Each sync call passes its arguments unchanged to the core's underscore-prefixed counterpart and
// returns that result.
int32_t AfcAlgo::GetSyncInfo(AF_SyncInfo_T& info) { return _GetSyncInfo(info); }
int32_t AfcAlgo::GetMain2CalibPos(AF_SyncInfo_T& info) { return _GetMain2CalibPos(info); }
int32_t AfcAlgo::CalibAFPos(AF_SyncInfo_T& info) { return _CalibAFPos(info); }
int32_t AfcAlgo::SetSyncInfo(int32_t cmd, AF_SyncInfo_T& info) { return _SetSyncInfo(cmd, info); }
int32_t AfcAlgo::SetSyncMode(int32_t mode) { return _SetSyncMode(mode); }

}  // namespace NS3A
