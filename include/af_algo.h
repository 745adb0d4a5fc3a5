// Autofocus object of one sensor device, as the camera service sees it.
//
// Focus state, searches and results are each device's own; calls on one
// object must not overlap.  Shared by all devices of the process: the last
// temperature and completion time of the thermal calibration
// (LIB3A_AF_MODE_TEMP_CALI), which any device's calibration start clears and
// each of its runs updates.  Calibrate one device at a time: two devices
// calibrating together change each other's calibration searches.
#pragma once

#include <stdint.h>

#include "af_core.h"
#include "af_debug_info.h"
#include "isp_sensor_dev.h"

namespace NS3A {

class IAfAlgo {
 public:
  // Per-device object for devices 1, 2 and 4; any other value logs an error
  // and returns the device-1 object.  The object lives until process exit.
  template <EAAAOpt_T eOpt>
  static IAfAlgo* createInstance(int32_t sensorDev);

  virtual ~IAfAlgo() {}

  virtual int32_t destroyInstance() = 0;
  virtual int32_t trigger() = 0;
  virtual int32_t cancel() = 0;
  virtual int32_t lock() = 0;
  virtual int32_t unlock() = 0;
  virtual int32_t setAFMode(LIBSOL_AF_MODE_T mode) = 0;
  virtual int32_t initAF(AF_INPUT_T in, AF_OUTPUT_T& out) = 0;
  virtual int32_t handleAF(const AF_INPUT_T& in, AF_OUTPUT_T& out) = 0;
  virtual int32_t setAFParam(AF_PARAM_T param, AF_CONFIG_T config, AF_NVRAM_T nvram, DUALCAM_NVRAM_T dual) = 0;
  virtual int32_t getDebugInfo(AF_DEBUG_INFO_T& info) = 0;
  virtual void setMFPos(int32_t pos) = 0;
  virtual int32_t updateAFtableBoundary(int32_t inf, int32_t macro) = 0;
  virtual int32_t updateMiddleAFPos(int32_t middle) = 0;
  virtual int32_t updatePosturedPos(int32_t& pos, int32_t* acc, uint32_t scale) = 0;
  virtual int32_t setFDWin(AF_AREA_T area) = 0;
  virtual int32_t extendFDWin(AF_AREA_T& area) = 0;
  virtual int32_t setAcceSensorInfo(int32_t* acc, uint32_t scale) = 0;
  virtual int32_t setGyroSensorInfo(int32_t* gyro, uint32_t scale) = 0;
  virtual int32_t setAEBlockInfo(uint8_t* blocks, uint8_t count) = 0;
  virtual int32_t doAFFlash(int32_t a, int32_t b) = 0;
  virtual int32_t getCaliDataSize(int32_t kind, int32_t* rows, int32_t* cols) = 0;
  virtual int32_t getCaliData(int32_t kind, int64_t* data, int32_t rows, int32_t cols) = 0;
  virtual int32_t SaveAfCoreInfo(const char* path) {
    (void)path;
    return 0;
  }
  virtual int32_t getFocusWindows(AFPD_BLOCK_ROI_t* in, int32_t inNum, int32_t outMax, AFPD_BLOCK_ROI_t* out,
                                  int32_t* outNum) = 0;
  virtual int32_t targetAssistMove() = 0;
  virtual int32_t MotorRange(AF_SyncInfo_T& info) = 0;
  virtual int32_t GetSyncInfo(AF_SyncInfo_T& info) = 0;
  virtual int32_t GetMain2CalibPos(AF_SyncInfo_T& info) = 0;
  virtual int32_t CalibAFPos(AF_SyncInfo_T& info) = 0;
  virtual DUALCAM_NVRAM_T getPosRecBuf() = 0;
  virtual int32_t SetSyncInfo(int32_t cmd, AF_SyncInfo_T& info) = 0;
  virtual int32_t SetSyncMode(int32_t mode) = 0;
};

template <>
IAfAlgo* IAfAlgo::createInstance<EAAAOpt_Default>(int32_t sensorDev);

}  // namespace NS3A
