// Small arithmetic and byte-layout helpers of the stabilization library.
#pragma once

#include <stdint.h>
#include <string.h>

#include <cmath>

#include "checked_math.h"

namespace eis {

// Saturating arithmetic of the shared header; a float truncates toward zero
// into int32, out-of-range values saturating and NaN giving 0.
using camera_math::SaturatingAdd;
using camera_math::SaturatingCast;
using camera_math::SaturatingMultiply;
using camera_math::SaturatingSub;
using camera_math::SaturatingTruncate;

inline int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

inline void PutU32(uint8_t* p, size_t off, uint32_t v) { memcpy(p + off, &v, sizeof(v)); }
inline void PutI32(uint8_t* p, size_t off, int32_t v) { memcpy(p + off, &v, sizeof(v)); }
inline void PutU16(uint8_t* p, size_t off, uint16_t v) { memcpy(p + off, &v, sizeof(v)); }
inline void PutF32(uint8_t* p, size_t off, float v) { memcpy(p + off, &v, sizeof(v)); }
inline int32_t GetI32(const uint8_t* p, size_t off) {
  int32_t v;
  memcpy(&v, p + off, sizeof(v));
  return v;
}
inline uint16_t GetU16(const uint8_t* p, size_t off) {
  uint16_t v;
  memcpy(&v, p + off, sizeof(v));
  return v;
}

// Byte offsets inside one debug-log ring record.
enum : size_t {
  kLogFrame = 0,
  kLogStat = 4,
  kLogGmvX = 1156,
  kLogGmvY = 1160,
  kLogCmvX = 1164,
  kLogCmvY = 1168,
  kLogSmoothGmvX = 1172,
  kLogSmoothGmvY = 1176,
  kLogSmoothCmvX = 1180,
  kLogSmoothCmvY = 1184,
  kLogWeightX = 1188,
  kLogWeightY = 1316,
  kLogVoteX = 1444,
  kLogVoteY = 1446,
  kLogTransform = 1448,
};

}  // namespace eis
