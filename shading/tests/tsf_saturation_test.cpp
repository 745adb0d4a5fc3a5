// Saturated statistics and the validity maps: a cell measured at full scale
// stays out of the estimation whatever the applied table's colour ratio
// divides it down to, so that on a still scene the table settles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "camera_test_support.h"
#include "tsf_fixture.h"
#include "tsf_scenes.h"

namespace {

using namespace tsftest;

// The level reverse shading leaves: measured x 16384 / ratio, rounded.
int Divided(long long measured, int ratio) {
  return static_cast<int>((measured * 16384 + ratio / 2) / ratio);
}

TEST(TsfSaturation, SaturatedCellStaysOutOfTheMapsWhateverTheRatio) {
  struct Case {
    const char* name;
    int high_thre;
    long long measured;  // level before reverse shading
    int ratio;           // the applied table's ratio that divided it (16384 = 1x)
    bool ratio_known;    // false: the ratio planes hold no table yet (0)
    int otp;             // OTP correction of the cell (16384 = 1x), 0: no OTP normalisation
    int want;            // map value of the cell
  } cases[] = {
      // Wide mode, upper limit 41 << 10 = 41984.
      {"saturated, ratio 1.745 divides it below the limit", 668, 65500, 28586, true, 0, 0},
      {"saturated, ratio 1.46 leaves it above the limit", 668, 65500, 24000, true, 0, 0},
      {"just below full scale, ratio 1.745", 668, 65000, 28586, true, 0, 1},
      {"near the limit, measured above it, ratio 1.05", 668, 43050, 17203, true, 0, 1},
      {"saturated with OTP normalisation 0.9", 668, 65500, 28586, true, 14746, 0},
      {"saturated, no table ratio of the frame", 668, 65500, 28586, false, 0, 1},
      // Not wide, upper limit 255 << 8 = 65280.
      {"not wide, saturated 14-bit cell, ratio 1.2", 0xFF4, 65500, 19661, true, 0, 0},
      {"not wide, below full scale, ratio 1.2", 0xFF4, 65000, 19661, true, 0, 1},
      // An upper limit beyond 16 bits (80 << 10) keeps today's test.
      {"limit 81920, measured 90000, ratio 1.745", 80 * 16 + 12, 90000, 28586, true, 0, 1},
  };
  camtest::LogCapture log;
  const int cell = 5 * kW + 5;  // an interior cell; its neighbours stay grey
  for (const auto& c : cases) {
    CoreRig rig;
    rig.tuning.w[52] = c.high_thre;
    rig.tuning.w[53] = 2;  // lower limit 2 << 6 (wide) or 2 << 4
    ASSERT_TRUE(rig.Bind()) << c.name;
    TsfCore& core = *rig.core;
    std::vector<int> R(kN, 30000), G(kN, 30000), B(kN, 30000);
    for (int k = 0; k < kN; ++k) core.m_pi4TblCrGain[k] = core.m_pi4TblCbGain[k] = c.ratio_known ? 16384 : 0;
    if (c.ratio_known) core.m_pi4TblCrGain[cell] = core.m_pi4TblCbGain[cell] = c.ratio;
    const int level = Divided(c.measured, c.ratio);
    R[cell] = B[cell] = level;
    if (c.otp > 0) {
      core.m_i4AlgoVersion = 20;
      core.m_i4WithOtp = 1;
      core.m_i4OtpCorrGain[0][cell] = core.m_i4OtpCorrGain[1][cell] = c.otp;
      R[cell] = B[cell] = static_cast<int>((static_cast<long long>(level) * c.otp + 8192) >> 14);
    }
    core.init_crcb_map(R.data(), G.data(), B.data(), core.m_pi4MapCr, core.m_pi4MapCb, kW, kH);
    EXPECT_EQ(core.m_pi4MapCr[cell], c.want) << c.name << " (level " << R[cell] << ")";
    EXPECT_EQ(core.m_pi4MapCb[cell], c.want) << c.name;
    EXPECT_EQ(core.m_pi4MapCb[cell + 2], 1) << c.name;  // grey neighbours are untouched
  }
}

// Landscape through the unit lens with the tests' tuning and upper limit 41
// in wide mode: the table that corrects the sky's blue drives the sky into
// saturation.  Those cells, divided by the table's ratio, used to fall below
// the limit and come back into the cb map, pulling the table back; the next
// statistics then left them out again.  Now the usable cb share and the
// table stay put.
TEST(TsfSaturation, LandscapeWithUpperLimit41Settles) {
  camtest::LogCapture log;
  const struct {
    const char* name;
    int ts_ts, full_perc, max_move;
  } cases[] = {
      {"temporal smoothing over 4 frames", 1, 50, 50},
      // A cell at the gradient threshold still changes sides every few
      // frames here (about 1.5 points of blue residual).
      {"no smoothing, FULL_PERC 30", 0, 30, 100},
  };
  constexpr int kFrames = 30, kFrom = 10;
  for (const auto& c : cases) {
    TsfSession s;
    s.rig.tuning.w[52] = (41 << 4) | 12;
    s.rig.tuning.w[55] = c.full_perc;
    s.rig.init.TS_TS = static_cast<uint8_t>(c.ts_ts);
    ASSERT_TRUE(s.Start()) << c.name;
    int lo[16], hi[16], share_lo = 100, share_hi = 0;
    std::fill(lo, lo + 16, 1 << 30);
    std::fill(hi, hi + 16, -(1 << 30));
    for (int f = 0; f < kFrames; ++f) {
      ASSERT_TRUE(s.Frame(CaptureScene(UnitLens(), s.applied.data(), s.rig.param, Landscape()))) << c.name;
      if (f < kFrom) continue;
      share_lo = std::min(share_lo, s.Exif(1));
      share_hi = std::max(share_hi, s.Exif(1));
      for (int i = 0; i < 16; ++i) {
        lo[i] = std::min(lo[i], s.Exif(kExifFinal + i));
        hi[i] = std::max(hi[i], s.Exif(kExifFinal + i));
      }
    }
    EXPECT_EQ(share_lo, share_hi) << c.name << ": usable cb share toggles";
    for (int i = 0; i < 16; ++i) EXPECT_LE(hi[i] - lo[i], c.max_move) << c.name << ", coefficient " << i;
  }
}

}  // namespace
