// Helpers shared by the shading library's sources (not exported).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "checked_math.h"
#include "shading.h"

// Opens a dump file for writing at the storage path of `path` (".." refused);
// null when the path is refused or the file cannot be opened.
FILE* shading_open_dump(const char* path);

// Writes n values, one "%d" line each; false when the file cannot be opened.
bool shading_write_ints(const int* v, int n, const char* path);

// Shading-ratio fall-off curves: row k is 1 at the centre and 1 - 0.05 k at
// the corners, coefficients of r^5 .. r^0 scaled by 10^6.
extern const int poly_ratio[11][6];

// Channel c (0..3) of point p of a packed gain table.
inline unsigned packed_channel(const unsigned* t, int p, int c) {
  const unsigned w = t[2 * p + c / 2];
  return (c & 1) ? w >> 16 : w & 0xFFFFu;
}
inline void set_packed_channel(unsigned* t, int p, int c, unsigned v) {
  unsigned& w = t[2 * p + c / 2];
  w = (c & 1) ? (w & 0xFFFFu) | ((v & 0xFFFFu) << 16) : (w & 0xFFFF0000u) | (v & 0xFFFFu);
}

// Brings a packed gain table of Bayer order b (0..3) to order 0: channel k
// of a point takes channel k XOR b.
void shading_to_bayer0(unsigned* t, int points, int b);

namespace shading {

// Checked arithmetic of the shared header (a float to int saturates, NaN
// becoming 0).
using camera_math::SaturatingCast;
using camera_math::SaturatingTruncate;

// One axis of a spline fit's geometry: the knots 0, block, 2 block, ...,
// (grid - 2) block and the plane's last pixel (raw / 2 - 1) rise strictly,
// so no spline interval is empty or reversed.
inline bool AxisKnotsRise(int raw, int block, int grid) {
  if (block < 1 || grid < 3) return false;
  return static_cast<long long>(block) * (grid - 2) < (raw >> 1) - 1;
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

// Byte offsets inside the working buffer of the alignment and transform jobs.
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

// Helpers of the float routes (defined with LscGaintoHWTbl).
// Knots of one axis of the float fit: 0, multiples of the block length, half
// the size - 1.
void FitKnots(int raw, int grid, float* k);
// Row and column second derivatives of one nx x ny plane.
void PlaneSplines(const float* xk, const float* yk, const float* plane, int nx, int ny, float* d2x, float* d2y);
// The twelve patch coefficients of one block in the plane's units.
void BlockPatch(const float* yk, const float* xk, const float* G, const float* Mx, const float* My, int row, int col,
                int nx, double* c);

}  // namespace shading
