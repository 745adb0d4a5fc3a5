// Luma grain: per-column random generators, amplitude by a luma curve.
#pragma once

#include <cstdint>

#include "nuvor_utility.h"
#include "swnr.h"

struct HfgGrain4 {
  int16_t v[4];
};

class HFG2Core {
 public:
  static HFG2Core* getInstance();
  static void destroyInstance(HFG2Core* obj);
  ~HFG2Core();

  QVN_ALGO_STATUS_ENUM Init(NRInitInfo* info, NRImageInfo* image, NRBuffer* buffer);
  QVN_ALGO_STATUS_ENUM HFGMain();
  static void* Process_Y(void* record, rtinfo* info);
  QVN_ALGO_STATUS_ENUM Uninit();

  // The luma curve in general form (divisions truncate, no clamping).
  static int HFG_LUT_SLOPE_64(int x, int X1, int X2, int X3, int Y0, int Y1, int Y2, int Y3, int S0, int S1, int S2,
                              int S3);
  int HFG_GetLumaGain_LUT(int y) const;
  void HFG_init_seed(uint32_t& s0, uint32_t& s1, uint32_t& s2, unsigned int frame) const;
  static int HFG_GetGaussianRandomNumber(uint32_t& s0, uint32_t& s1, uint32_t& s2);
  static HfgGrain4 HFG_GetGaussianRandomNumber4(uint32_t* s0, uint32_t* s1, uint32_t* s2);
  void HFG_print_reg() const;

  // Working-buffer bytes for a row of `width` luma columns.
  static uint64_t LayoutSize(uint32_t width) { return 256 + 12ull * width; }

  int32_t width = 0, height = 0, coreNumber = 0;
  uint8_t* planeY = nullptr;
  NRHfgTuning tuning{};  // HFG_EN and the reserved word are not used
  uint8_t* lumaGainLut = nullptr;  // 256
  uint8_t* seedRow0 = nullptr;     // width unsigned 32-bit states each
  uint8_t* seedRow1 = nullptr;
  uint8_t* seedRow2 = nullptr;
  int32_t amplitude[256] = {};  // grain amplitude by luma, from lumaGainLut
  tpq_* pool = nullptr;
  int32_t columnBands = 64;

 private:
  HFG2Core();
};

// Grain value of three fresh generator states: -96..96, bell-shaped.
inline int32_t HfgGrain(uint32_t s0, uint32_t s1, uint32_t s2) {
  const int32_t sum = static_cast<int32_t>((s0 & 0xFFFFu) + (s1 & 0xFFFFu) + (s2 & 0xFFFFu));
  int32_t g = (2 * sum - 195581) >> 11;
  return g < -127 ? -127 : (g > 127 ? 127 : g);
}
