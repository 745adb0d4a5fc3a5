// Built-in tables of the local-contrast library.
#pragma once

#include <stdint.h>

namespace lce_tbl {

constexpr int kGmaKnots = 145;

// Built-in gamma on the log scale: knots and outputs.
extern const int32_t gmaIN[kGmaKnots];
extern const int32_t gmaOUT[kGmaKnots];
// The gamma sampled at every luminance 0..3699.
extern const int32_t (&gmaOUT2)[3700];
// Upper bounds of 128 log-scale bins (entry 128 is 3700).
extern const int32_t Log128Bound[129];
// Standard normal distribution times 10,000 at z = -3.15, -3.10, .. 3.20.
extern const int32_t normal_distri[128];
// round(1000 * log2(i)), entry 0 is 0.
extern const int32_t LumLog2x1000[1024];
// Percentile levels of the curve points, per mille.
extern const int32_t kPercentLevels[8];

}  // namespace lce_tbl
