// Log helpers of the exposure library.
#pragma once

#include "qvn_platform_log.h"

#define AE_TAG "AeAlgo"
#define HDR_AE_TAG "HdrAeAlgo"

// Debug line, printed only while the object's log switch is on.
#define AE_LOGD(fmt, ...)                                                   \
  do {                                                                      \
    if (m_bAEAlgoLogEnable) platform_log_print('D', AE_TAG, fmt, ##__VA_ARGS__); \
  } while (0)

// Debug line limited to a set of log levels.
#define AE_LOGD_LV(cond, fmt, ...)                                          \
  do {                                                                      \
    if (m_bAEAlgoLogEnable && (cond)) platform_log_print('D', AE_TAG, fmt, ##__VA_ARGS__); \
  } while (0)

// Error line with the source line and the operation name; always printed.
#define AE_LOGE_AT(line, func, fmt, ...) \
  platform_log_print('E', AE_TAG, "Err: %5d: [%s] " fmt, (int)(line), func, ##__VA_ARGS__)
#define AE_LOGE(fmt, ...) AE_LOGE_AT(__LINE__, __func__, fmt, ##__VA_ARGS__)

#define AE_LV(a) (m_u4AELogLevel == (a))
