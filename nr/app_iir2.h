// The noise-reduction object: tuning selection, working buffer, engines in order.
#pragma once

#include <cstdint>

#include "swnr.h"

class IIR2Core;
class CCR2Core;
class HFG2Core;

class AppIIR2 : public QVNNR2 {
 public:
  static AppIIR2* getInstance();
  ~AppIIR2() override;

  QVN_ALGO_STATUS_ENUM NRInit(NRInitInfo* info, unsigned int* unused) override;
  QVN_ALGO_STATUS_ENUM NRMain(NRImageInfo* image, unsigned int* unused) override;
  QVN_ALGO_STATUS_ENUM NRReset() override;
  QVN_ALGO_STATUS_ENUM NRFeatureCtrl(NR_FEATURE_ENUM feature, void* in, void* out) override;

  // Working-buffer bytes for a frame of w x h.
  static uint32_t RequiredSize(uint32_t w, uint32_t h);

  IIR2Core* iirCore = nullptr;
  CCR2Core* ccrCore = nullptr;
  HFG2Core* hfgCore = nullptr;
  int32_t state = 0;
  QVN_ALGO_STATUS_ENUM status = S_QVN_OK;
  NRBuffer workBuffer{};
  NRImageInfo imageInfo{};
  NRInitInfo initInfo{};
  NRIirTuning iirTuning{};
  NRCcrTuning ccrTuning{};
  NRHfgTuning hfgTuning{};
  uint32_t requiredSize = 0;
  const char* dumpRoot = "/storage/sdcard0/";
  char dumpPath[256] = {};
  int32_t dumpFrame = 0;
  int32_t dumpEnable = 0;

 private:
  AppIIR2();
  void ReleaseEngines();
  void SaveImage(const char* kind);
  void SaveConfig();
};

// Placeholder object type: never gives an object.
class AppNRTmp {
 public:
  static QVNNR2* getInstance();
};
