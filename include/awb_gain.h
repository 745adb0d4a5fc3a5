// White-balance gain record shared by the exposure, white-balance and flash
// libraries.
#pragma once

#include <stdint.h>

// Gains of the R, G and B channels; 512 means 1x.
typedef struct {
  int32_t i4R;
  int32_t i4G;
  int32_t i4B;
} AWB_GAIN_T;

#ifdef __cplusplus
static_assert(sizeof(AWB_GAIN_T) == 12, "AWB_GAIN_T is three 32-bit words");
#endif
