// HDR ratio of closed-loop runs with the ratio step words at -1, 0 and
// INT32_MIN.  Run by hand: build/release/ae/ae_ratio_step_measure
#include <stdint.h>
#include <stdio.h>

#include <algorithm>

#include "qvn_platform_log.h"
#include "tests/ae_fixture.h"

namespace {

void DropLog(void*, int, const char*, const char*) {}

}  // namespace

// A dark room turning bright at frame 80 of 160 on the two-exposure road.
// Word 1952 without motion; word 1953 with motion from frame 12, in the
// middle of the first walk, and a rough step of 200 with motion.
int main() {
  platform_log_set_sink(DropLog, nullptr);
  using aetest::LoopWord;
  using aetest::Rec;
  for (const int motion : {0, 1}) {
    for (const int32_t step : {-1, 0, INT32_MIN}) {
      aetest::Rig rig;
      rig.set(LoopWord{Rec::Ext, static_cast<uint16_t>(1952 + motion), 0, 0, 0}, step);
      if (motion == 1) rig.set(LoopWord{Rec::Ext, 1951, 0, 0, 0}, 200);
      int32_t lo = INT32_MAX, hi = INT32_MIN;
      for (int f = 0; f < 160; ++f) {
        const bool dark = f < 80;
        rig.scene(dark ? 0.0004 : 0.01, dark ? 0.02 : 0.5);
        if (motion == 1 && f >= 12) rig.ae.m_i4Gyro[0] = 1000;
        rig.frame(aetest::Road::Hdr);
        lo = std::min(lo, rig.ae.PvSmoothRatio);
        hi = std::max(hi, rig.ae.PvSmoothRatio);
      }
      printf("word %d = %d: auto ratio %d, smoothed ratio %d (%d .. %d over the run), HDR ratio %d\n",
             1952 + motion, step, rig.ae.AutoAlg_R, rig.ae.PvSmoothRatio, lo, hi, rig.ae.i4HdrRatio);
    }
  }
  platform_log_set_sink(nullptr, nullptr);
  return 0;
}
