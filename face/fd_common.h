// Helpers shared by the face-detection kernels and engine.
#pragma once

#include <cstdint>

#include "qvn_platform_log.h"

#define FD_CORE_TAG "FD_CORE"

// Debug line of the detection engine, written while the detail log is on.
#define FD_LOGD(fmt, ...)                                                \
  do {                                                                   \
    if (FdDetailLogEnabled()) platform_log_print('D', FD_CORE_TAG, fmt, ##__VA_ARGS__); \
  } while (0)

// Error line of the detection engine, always written.
#define FD_LOGE(fmt, ...) platform_log_print('E', FD_CORE_TAG, fmt, ##__VA_ARGS__)

// Process-wide detail-log switch ("vendor.debug.camera.fd.detail.log").
bool FdDetailLogEnabled();
// Reads the property into the switch and returns its value.
int FdReadDetailLogProperty();

// Internal consistency diagnostic: the plain line "ASSERT ERROR" on
// standard output.
void FdAssertError();

// Float or double to int32, saturating instead of overflowing.
int32_t FdSaturateToInt(double v);

inline int32_t FdMinInt(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t FdMaxInt(int32_t a, int32_t b) { return a > b ? a : b; }

// Reinterprets the low 32 bits of a value as signed (wrapping arithmetic).
inline int32_t FdWrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }
