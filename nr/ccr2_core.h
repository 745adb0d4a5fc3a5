// Chroma correction: one gain per pixel on U and V by luma, saturation and hue.
#pragma once

#include <cstdint>

#include "nuvor_utility.h"
#include "swnr.h"

// Angle in whole degrees (0..359) of (U - 128, V - 128), indexed [V][U].
const uint16_t* NRHueAngleTable();

struct CCR_ITERATION_STRUCT {
  int32_t chromaWidth;
  int32_t rowCount;
  const uint8_t* lumaRow;
  uint8_t* uRow;
  uint8_t* vRow;
};

class CCR2Core {
 public:
  static CCR2Core* getInstance();
  static void destroyInstance(CCR2Core* obj);
  ~CCR2Core();

  QVN_ALGO_STATUS_ENUM Init(NRInitInfo* info, NRImageInfo* image, NRBuffer* buffer);
  QVN_ALGO_STATUS_ENUM CCRMain(int bits);
  static void* ProcessThread(void* record, rtinfo* info);
  void Process_UV(CCR_ITERATION_STRUCT* band);
  QVN_ALGO_STATUS_ENUM Uninit();

  static constexpr uint32_t kTableBytes = 872;

  int32_t width = 0, height = 0, coreNumber = 0;
  uint8_t* planeY = nullptr;
  uint8_t* planeU = nullptr;
  uint8_t* planeV = nullptr;
  NRCcrTuning tuning{};  // CCR_EN is not used by the engine
  int32_t half = 128, maxValue = 255;
  bool hueOn = false;
  uint8_t* yGainLut = nullptr;    // 256
  uint8_t* uvGainLut = nullptr;   // 256
  uint8_t* hueGainLut = nullptr;  // 360
  // The three tables widened to 32 bits for the gathers of the AVX2 build.
  int32_t yGain32[256] = {};
  int32_t uvGain32[256] = {};
  int32_t hueGain32[360] = {};
  tpq_* pool = nullptr;
  int32_t rowBands = 64;

  // The one record shared by every job.
  struct JobRecord {
    int32_t function;
    CCR2Core* engine;
  } job{0, nullptr};

 private:
  CCR2Core();
  void BuildTables();
};
