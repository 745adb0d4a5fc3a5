// Helpers shared by the shading library's sources (not exported).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "shading.h"

namespace shading {

// Float to int with saturation; NaN becomes 0.
inline int SaturateToInt(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(v);
}

// One axis of a table geometry is usable by a spline fit when its block
// sizes add up to the plane size and its knots are strictly increasing.
inline bool AxisBlocksConsistent(int raw, int block, int last, int grid) {
  if (raw < 2 || block < 1 || grid < 3) return false;
  const long long inner = static_cast<long long>(block) * (grid - 2);
  return inner + last == (raw >> 1) && last >= 2;
}

// Coefficient field c0..c10 in its 16-bit sign-magnitude form, clamped to
// +-32767; c11 (index 11) clamped to 0..65535.  Sets *overflow on a clamp.
inline int EncodeCoefficient(long long v, int index, bool* overflow) {
  if (index == 11) {
    if (v < 0 || v > 65535) *overflow = true;
    return v < 0 ? 0 : (v > 65535 ? 65535 : static_cast<int>(v));
  }
  if (v > 32767 || v < -32767) *overflow = true;
  if (v > 32767) v = 32767;
  if (v < -32767) v = -32767;
  return v < 0 ? static_cast<int>(32768 - v) : static_cast<int>(v);
}

// Byte offsets inside the working buffer of the transform jobs.
enum : size_t {
  kJobCoefScratch = 0,         // integer coefficients of the float fit
  kJobBlocks = 196608,         // _ShadingBlock scratch, 1024 blocks
  kJobResampled = 393216,      // packed gains resampled onto the target grid
  kJobPositions = 401928,      // position array of the target grid
  kJobFitD2x = 508944,         // float fit: row second derivatives
  kJobFitD2y = 513300,         // float fit: column second derivatives
  kJobFitPlanes = 517656,      // float fit: four gain planes
};

// Float-fit scratch: coefficients (4 x blocks x 12), derivatives and planes.
struct FloatFitArea {
  int* coef;
  float* d2x;
  float* d2y;
  float* planes;
};

FloatFitArea FloatFitAreaOfJobBuffer(void* buffer);

// The float fit of shading_table_fit over the given scratch.
int TableFit(const SHADING_TABLE_DESC* desc, const unsigned* gains, unsigned* coef_table, const FloatFitArea& area);

}  // namespace shading
