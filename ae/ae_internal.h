// Small helpers shared by the exposure library's sources.
#pragma once

#include <stdint.h>
#include <string.h>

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

// Index into the 1024-entry log2 table, limited to its last entry.
inline uint32_t lumIdx(uint32_t y) { return y > 1023 ? 1023 : y; }

// Magnitude of a signed value; INT32_MIN gives INT32_MAX.
inline int32_t iabs(int32_t v) { return v < 0 ? (v == INT32_MIN ? INT32_MAX : -v) : v; }

// A 64-bit intermediate limited to the signed 32-bit range.
inline int32_t sat32(int64_t v) {
  return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : v));
}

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

int64_t nowUs();
void recordTiming(int slot, int64_t us);
uint32_t sceneColorDist(uint32_t R, uint32_t G, uint32_t B);

}  // namespace aeint
}  // namespace NS3A
