// Small helpers shared by the exposure library's sources.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "checked_math.h"

namespace NS3A {
namespace aeint {

// Unaligned little-endian 16-bit read from a statistics buffer.
inline uint32_t rd16(const uint8_t* p) {
  uint16_t v;
  memcpy(&v, p, 2);
  return v;
}

// Four 32-bit lanes: the words of one statistics block.
typedef uint32_t V4 __attribute__((vector_size(16)));
typedef int32_t V4i __attribute__((vector_size(16)));
typedef uint16_t V4u16 __attribute__((vector_size(8)));
inline V4 load4(const uint8_t* p) {
  V4u16 w;
  memcpy(&w, p, 8);
  return __builtin_convertvector(w, V4);
}

// Exact quotient of 32-bit values by a divisor that stays the same over a
// loop (not 0): a 64-bit reciprocal M = ceil(2^64 / d) and the high half of
// the 128-bit product M * a give floor(a / d) for every 32-bit a.
class DivU32 {
 public:
  explicit DivU32(uint32_t d) : d_(d), m_(d > 1 ? UINT64_MAX / d + 1 : 0) {}
  uint32_t operator()(uint32_t a) const {
#if defined(__SIZEOF_INT128__)
    return d_ == 1 ? a : static_cast<uint32_t>((static_cast<unsigned __int128>(m_) * a) >> 64);
#else
    return a / d_;
#endif
  }

 private:
  uint32_t d_;
  uint64_t m_;
};

// Index into the 1024-entry log2 table, limited to its last entry.
inline uint32_t lumIdx(uint32_t y) { return y > 1023 ? 1023 : y; }

// Magnitude of a signed value; INT32_MIN gives INT32_MAX.
inline int32_t iabs(int32_t v) { return v < 0 ? (v == INT32_MIN ? INT32_MAX : -v) : v; }

// Checked arithmetic of the shared header.
using camera_math::MulDivSaturating;
using camera_math::SaturatingAdd;
using camera_math::SaturatingCast;
using camera_math::SaturatingMultiply;
using camera_math::SaturatingSub;
using camera_math::SaturatingTruncate;

// Nearest integer, halves away from zero, saturated to the 32-bit range
// (NaN gives 0).
inline int32_t satRound(double v) { return SaturatingTruncate<int32_t>(v < 0 ? v - 0.5 : v + 0.5); }

// BV term of the acceleration steps: gain x (stable BV - BV) / EV base, less
// the last cycle's negative delta in steps.  In 64 bits, limited to
// +-INT32_MAX so that its negation stays defined.
inline int32_t bvAccTerm(int32_t gain, int32_t realStable, int32_t realBV, int32_t evBase, int32_t preDelta) {
  int64_t b = static_cast<int64_t>(gain) * (static_cast<int64_t>(realStable) - realBV) / evBase;
  if (preDelta < 0) b -= preDelta / 8;
  return static_cast<int32_t>(b > INT32_MAX ? INT32_MAX : (b < -INT32_MAX ? -INT32_MAX : b));
}

// A frame counter that may count for as long as the camera runs: it holds
// at INT32_MAX instead of wrapping (every test on it is "above a count").
inline void countUp(int32_t& c) {
  if (c < INT32_MAX) ++c;
}

// (a * b + r) / d with the product in 128 bits, truncating toward zero; d is
// not 0 and the quotient fits 64 bits (an interpolation between two 32-bit
// values over a 32-bit span).  The bias r rounds it, which MulDivSaturating
// has no room for.
inline int64_t mulAddDiv(int64_t a, int64_t b, int64_t r, int64_t d) {
  return static_cast<int64_t>((static_cast<__int128>(a) * b + r) / d);
}

// Largest moving ratio, in percent: a step of 100 times the EV difference.
// A larger ratio moves no further (the table ends hold the index) and would
// overflow the step that scales the difference by it.
constexpr int32_t kMaxMovingRatio = 10000;

// Largest equivalent ratio (thousandths) of the equivalent translation and
// of the step-response prediction.
constexpr uint32_t kMaxEqRatio = 1000000;

// Step-response prediction of the per-frame mode: the ratio 1000 * 2^e with
// e = resp * log2(eq / 1000) / 100, where resp is the percentage of the
// commanded EV that the last step delivered.  The ratio stays on the side
// of 1000 that eq is on and never exceeds kMaxEqRatio.
struct EqPrediction {
  float t;       // log2(eq / 1000)
  float e;       // exponent
  uint32_t raw;  // 1000 * 2^e, limited to kMaxEqRatio
  uint32_t p;    // predicted ratio
};
EqPrediction predictEqRatio(uint32_t eq, int32_t resp);

// Inputs of the 5x5 grid sums: rows [Y0, yStop) and columns [X0, xStop) of
// the plane in cells of xr x yr blocks, Xcount x Ycount cells.
struct Grid5In {
  const uint16_t* plane;
  uint32_t W;
  uint32_t X0, xStop, Y0, yStop, xr, yr, Xcount, Ycount;
};
// Cell sums of the luminance plane (modulo 2^32); cells beyond the counts are 0.
void grid5Sums(const Grid5In& in, uint32_t (&cells)[5][5]);

// Inputs of the 15x15 grid sums of a frame: the AE window's blocks
// [X0, xEnd) x [Y0, yEnd), cells of x15 x y15 blocks, and the geometry of the
// AAO and PSO lines (either buffer may be absent).
struct Grid15In {
  const uint16_t* plane;  // block luminance plane, W per row
  uint32_t W;
  uint32_t X0, xEnd, Y0, yEnd, x15, y15;
  const uint8_t* aao;
  size_t aaoLine;    // bytes per AAO line
  size_t seg1Start;  // bytes from a line to the window's first block
  size_t seg4Off;    // bytes from a line to its segment 4
  const uint8_t* pso;
  size_t psoLine;    // bytes per PSO line
  size_t psoStart;   // bytes from a line to the window's first block
  size_t psoSeg3;    // bytes from a line to its segment 3
  uint32_t gain[3];  // white-balance gain, 512 = 1x
};
// Cell sums, added to what the arrays hold (all sums modulo 2^32).
struct Grid15Sums {
  uint32_t lum[225], cnt[225], r[225], g[225], b[225];
  uint32_t lr[225], lg[225], lgb[225], lb[225], ly[225];
};
void grid15Sums(const Grid15In& in, Grid15Sums& out);
// Sums of (v + 8) >> 4 and counts of non-zero words, lane by lane, over H
// lines (line bytes apart) of W blocks of four words.
void blockSums(const uint8_t* aao, uint32_t W, uint32_t H, size_t line, V4& sum, V4& cnt);
// Sum of |((v + 8) >> 4) - mean| over the non-zero words, lane by lane, over
// H lines (line bytes apart) of W blocks.
V4 blockAbsDev(const uint8_t* aao, uint32_t W, uint32_t H, size_t line, const uint32_t* mean);
// Block luminance plane: (v + 8) >> 4 of W words per line, skip bytes
// between lines.
void lumPlane(const uint8_t* q, uint32_t W, uint32_t H, size_t skip, uint16_t* out);

// The block loops above run a build with wider vectors when the processor
// has them; false keeps them on the baseline build (tests and benchmarks
// compare the two).
void allowWideVectors(bool allowed);

int64_t nowUs();
void recordTiming(int slot, int64_t us);
uint32_t sceneColorDist(uint32_t R, uint32_t G, uint32_t B);

}  // namespace aeint
}  // namespace NS3A
