// The gamma tests' curves, valid adaptive tuning and frame record.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "gamma.h"

namespace gmatest {

// Input node of entry i on the 12-bit scale.
inline int32_t Node(int i) {
  if (i <= 64) return 8 * i;
  if (i <= 96) return 512 + 16 * (i - 64);
  if (i <= 191) return 1024 + 32 * (i - 96);
  return 0;
}

inline void FillCurve(int32_t* c, double power) {
  for (int i = 0; i < GMA_CURVE_SIZE - 1; ++i)
    c[i] = static_cast<int32_t>(std::lround(1023.0 * std::pow(Node(i) / 4095.0, power)));
  c[GMA_CURVE_SIZE - 1] = 0;
}

inline void FillConst(int32_t* c, int32_t v) {
  for (int i = 0; i < GMA_CURVE_SIZE; ++i) c[i] = v;
}

// Adaptive tuning: normal curve x^0.6, contrast curve x^0.3 (lifted shadows),
// night and face curves distinct.  Contrast weight follows the dark share,
// brightness keeps the contrast blend, no night blend, no smoothing.
inline QVN_GMA_ENV_INFO_STRUCT AdaptiveEnv() {
  QVN_GMA_ENV_INFO_STRUCT env;
  memset(&env, 0, sizeof(env));
  FillCurve(env.NVRAMTbl0, 0.6);
  FillCurve(env.NVRAMTbl1, 0.3);
  FillCurve(env.NVRAMTbl2, 0.8);
  FillCurve(env.NVRAMTbl3, 0.45);
  env.eGMAMode = GMA_MODE_ADAPTIVE;
  env.i4LowContrastThr = 8;
  env.i4LowContrastRatio = 50;
  env.i4LowContrastSeg = 2;
  for (int i = 0; i < GMA_CONTRAST_TBL_SIZE; ++i) env.ContrastTbl[i] = 10 * i;
  for (int i = 0; i < GMA_LV_TBL_SIZE; ++i) env.LVTbl[i] = 100;
  env.GmaSmooth.Enable = 0;
  env.GmaSmooth.i4Speed = 10;
  return env;
}

inline QVN_GMA_PROC_INFO_STRUCT Frame(int32_t lv_x10 = 100) {
  QVN_GMA_PROC_INFO_STRUCT p;
  memset(&p, 0, sizeof(p));
  p.rAEInfo.i4LV_x10 = lv_x10;
  p.rAEInfo.i4EVRatio = 1024;
  p.rAEInfo.bAEStable = 1;
  p.rAEInfo.bGmaUpdate = 1;
  return p;
}

}  // namespace gmatest
