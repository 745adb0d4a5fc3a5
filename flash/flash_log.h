// Log helpers of the flash object.
#pragma once

#include "qvn_platform_log.h"

#define FLASH_TAG "FlashAlgM"

// Debug line of the flash object, printed only while its log switch is on.
#define FLASH_LOGD(fmt, ...)                                                            \
  do {                                                                                  \
    if (m_flashAELog != 0)                                                              \
      platform_log_print('D', FLASH_TAG, "line=%d: " fmt, __LINE__, ##__VA_ARGS__);    \
  } while (0)

// Error line of the flash object, always printed.
#define FLASH_LOGE(fmt, ...) \
  platform_log_print('E', FLASH_TAG, "line=%d: " fmt, __LINE__, ##__VA_ARGS__)
