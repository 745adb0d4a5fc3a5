// Built-in tables: the gamma, the 128-bin bounds, the normal distribution.
#include "lce_tables.h"

namespace lce_tbl {

#include "lce_tables.inc"

namespace {

struct Gamma3700 {
  int32_t v[3700];
};

// gmaOUT linearly between the knots, truncated; the last level maps to 3699.
constexpr Gamma3700 SampleGamma() {
  Gamma3700 t{};
  int j = 0;
  for (int x = 0; x < 3699; ++x) {
    while (gmaIN[j + 1] <= x) ++j;
    t.v[x] = gmaOUT[j] + (gmaOUT[j + 1] - gmaOUT[j]) * (x - gmaIN[j]) / (gmaIN[j + 1] - gmaIN[j]);
  }
  t.v[3699] = 3699;
  return t;
}

constexpr Gamma3700 kGamma3700 = SampleGamma();

}  // namespace

const int32_t (&gmaOUT2)[3700] = kGamma3700.v;

constexpr int32_t kPercentLevels[8] = {0, 1, 50, 250, 500, 750, 950, 999};

}  // namespace lce_tbl
