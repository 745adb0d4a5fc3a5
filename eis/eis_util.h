// Small arithmetic and byte-layout helpers of the stabilization library.
#pragma once

#include <stdint.h>
#include <string.h>

#include <cmath>

namespace eis {

inline int32_t Sat32(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v));
}

inline int64_t AddSat(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
  return r;
}

inline int64_t MulSat(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_mul_overflow(a, b, &r)) return ((a < 0) != (b < 0)) ? INT64_MIN : INT64_MAX;
  return r;
}

// Float to int32 with truncation toward zero; out-of-range values saturate
// and NaN gives 0.
inline int32_t TruncToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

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
