// Helpers shared by the face-detection kernels and engine.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "checked_math.h"
#include "qvn_platform_log.h"
#include "qvn_property.h"

#define FD_CORE_TAG "FD_CORE"

// Debug line of the detection engine, written while the detail log is on.
#define FD_LOGD(fmt, ...)                                                \
  do {                                                                   \
    if (FdDetailLogEnabled()) platform_log_print('D', FD_CORE_TAG, fmt, ##__VA_ARGS__); \
  } while (0)

// Error line of the detection engine, always written.
#define FD_LOGE(fmt, ...) platform_log_print('E', FD_CORE_TAG, fmt, ##__VA_ARGS__)

constexpr const char* kFdDetailLogProperty = "vendor.debug.camera.fd.detail.log";
constexpr const char* kFdDetailDumpProperty = "vendor.debug.camera.fd.detail.dump";

// A process-wide debug switch of one module, read from a property when the
// module's objects are built and shared by all of them (a plain flag).
class FdLogSwitch {
 public:
  int Read(const char* key) {
    const int v = property_get_int(key, 0);
    value_.store(v, std::memory_order_relaxed);
    return v;
  }
  bool On() const { return value_.load(std::memory_order_relaxed) != 0; }
  int Value() const { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int> value_{0};
};

// Debug line under `tag`, written while switch `sw` is on.
#define FD_SWITCH_LOGD(sw, tag, fmt, ...)                             \
  do {                                                               \
    if ((sw).On()) platform_log_print('D', tag, fmt, ##__VA_ARGS__); \
  } while (0)

// The detection engine's detail-log switch.
bool FdDetailLogEnabled();
// Reads the property into the engine's switch and returns its value.
int FdReadDetailLogProperty();

// Internal consistency diagnostic: the plain line "ASSERT ERROR" on
// standard output.
void FdAssertError();

inline int32_t FdMinInt(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t FdMaxInt(int32_t a, int32_t b) { return a > b ? a : b; }

// Luma of 8-bit red, green and blue, and of a 16-bit RGB565 pixel (its 5-
// and 6-bit fields widened by appending zero bits).
inline uint32_t FdLuma(uint32_t r, uint32_t g, uint32_t b) { return (306u * r + 601u * g + 117u * b + 512u) >> 10; }
inline uint32_t FdRgb565Red(uint32_t p) { return (p >> 8) & 0xF8u; }
inline uint32_t FdRgb565Green(uint32_t p) { return (p >> 3) & 0xFCu; }
inline uint32_t FdRgb565Blue(uint32_t p) { return (p << 3) & 0xF8u; }
inline uint32_t FdRgb565Luma(uint32_t p) { return FdLuma(FdRgb565Red(p), FdRgb565Green(p), FdRgb565Blue(p)); }

// Mean colour of a region of an RGB565 image.
struct FdMeanColour {
  uint32_t r, g, b;
};
// Means (sum + N / 2) / N of rows r0..r1 and columns c0..c1 (inclusive) of
// an image of row stride `stride`, clipped to its `w` x `h` pixels; zeros
// when nothing of the region is left.
FdMeanColour FdMeanRgb565(const uint16_t* image, size_t stride, int64_t r0, int64_t r1, int64_t c0, int64_t c1,
                          int64_t w, int64_t h);
// Red-to-green ratio of mean colours (0 when green is 0).
inline float FdRgRatio(uint32_t r, uint32_t g) {
  return g != 0 ? static_cast<float>(r) / static_cast<float>(g) : 0.0f;
}

// Checked, saturating and wrapping arithmetic of the shared header.
using camera_math::SaturatingAdd;
using camera_math::SaturatingCast;
using camera_math::SaturatingMultiply;
using camera_math::SaturatingTruncate;
using camera_math::WrappingCast;

// Absolute value of a 64-bit value above INT64_MIN.
inline int64_t FdAbs64(int64_t v) { return v < 0 ? -v : v; }
