#include <gtest/gtest.h>

#include <vector>

#include "camera_test_support.h"
#include "tsf_core.h"
#include "tsf_fixture.h"

namespace {

using tsftest::CoreRig;
using tsftest::kN;
using tsftest::kW;

class TsfSmooth : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(rig.Bind()); }
  void Push(int r, int b) {
    TsfCore& c = *rig.core;
    for (int k = 0; k < kN; ++k) {
      c.m_pi4TsfGainR[k] = r;
      c.m_pi4TsfGainB[k] = b;
    }
    ASSERT_EQ(c.temporal_smoothing(), 0);
  }
  CoreRig rig;
};

TEST_F(TsfSmooth, MovingAverageOfTheLastFrames) {
  TsfCore& c = *rig.core;
  c.m_rTuning.MA_NUM = 3;
  struct Step {
    int in, want;
  } steps[] = {{1000, 1000}, {1300, 1150}, {1600, 1300}, {1900, 1600}, {1900, 1800}, {1900, 1900}, {1900, 1900}};
  for (const auto& s : steps) {
    Push(s.in, 2048 - s.in);
    EXPECT_EQ(c.m_pi4TsfGainR[0], s.want) << s.in;
    EXPECT_EQ(c.m_pi4TsfGainR[kN - 1], s.want);
    EXPECT_EQ(c.m_pi4TsfGainB[7], 2048 - s.want);
  }
  // Halves round up: 1001 and 1002 average to 1002.
  c.TsfCoreExit();
  c.m_rTuning.MA_NUM = 10;
  Push(1001, 1);
  Push(1002, 1);
  EXPECT_EQ(c.m_pi4TsfGainR[5], 1002);
}

TEST_F(TsfSmooth, ConstantInputConvergesAtOnceAndAStepOverMaNumFrames) {
  TsfCore& c = *rig.core;
  c.m_rTuning.MA_NUM = 5;
  for (int i = 0; i < 7; ++i) {
    Push(1000, 1000);
    EXPECT_EQ(c.m_pi4TsfGainR[100], 1000);
  }
  int prev = 1000;
  for (int i = 1; i <= 5; ++i) {
    Push(1500, 1000);
    EXPECT_EQ(c.m_pi4TsfGainR[100], 1000 + 100 * i);
    EXPECT_GT(c.m_pi4TsfGainR[100], prev);
    prev = c.m_pi4TsfGainR[100];
  }
  Push(1500, 1000);
  EXPECT_EQ(c.m_pi4TsfGainR[100], 1500);
}

TEST_F(TsfSmooth, CounterWrapKeepsAveragingInsideTheHistory) {
  TsfCore& c = *rig.core;
  c.m_rTuning.MA_NUM = 4;
  for (int i = 0; i < 4; ++i) Push(1000, 1000);
  c.m_i4HistCount = 65534;
  Push(1000, 1000);
  EXPECT_EQ(c.m_i4HistCount, 65535u);
  EXPECT_EQ(c.m_pi4TsfGainR[0], 1000);
  Push(1000, 1000);
  EXPECT_EQ(c.m_i4HistCount, 4u);  // MA_NUM plus the next slot, 65,536 mod 4
  EXPECT_EQ(c.m_pi4TsfGainR[0], 1000);
  Push(1000, 1000);
  EXPECT_EQ(c.m_pi4TsfGainR[0], 1000);
}

// Past 65,535 pushed frames the count restarts, and the output is still the
// mean of the last MA_NUM frames, each cell its own: no slot keeps a stale
// map and no average covers fewer frames.
TEST_F(TsfSmooth, AverageOfTheLastFramesAcrossTheCounterRestart) {
  TsfCore& c = *rig.core;
  for (int ma : {3, 4, 7, 10}) {
    SCOPED_TRACE(ma);
    c.TsfCoreExit();
    c.m_rTuning.MA_NUM = ma;
    std::vector<std::vector<int>> pushed;
    auto push = [&](int frame) {
      // A changing scene: every cell and frame a different gain.
      std::vector<int> r(kN), b(kN);
      for (int k = 0; k < kN; ++k) {
        r[k] = 900 + (frame * 37 + k * 11) % 300;
        b[k] = 1100 - (frame * 53 + k * 7) % 250;
        c.m_pi4TsfGainR[k] = r[k];
        c.m_pi4TsfGainB[k] = b[k];
      }
      ASSERT_EQ(c.temporal_smoothing(), 0);
      pushed.push_back(r);
      pushed.push_back(b);
    };
    for (int f = 0; f < ma; ++f) push(f);
    // Jump to a count of the same slot, a little before the restart.
    c.m_i4HistCount = static_cast<uint32_t>((65535 / ma - 2) * ma);
    for (int f = ma; f < 5 * ma; ++f) {
      push(f);
      for (int k = 0; k < kN; k += 97) {
        long long sr = 0, sb = 0;
        for (int i = 0; i < ma; ++i) {
          sr += pushed[pushed.size() - 2 - 2 * i][k];
          sb += pushed[pushed.size() - 1 - 2 * i][k];
        }
        const int want_r = static_cast<int>(static_cast<float>(sr) / static_cast<float>(ma) + 0.5);
        const int want_b = static_cast<int>(static_cast<float>(sb) / static_cast<float>(ma) + 0.5);
        ASSERT_EQ(c.m_pi4TsfGainR[k], want_r)
            << "frame " << f << " cell " << k << " count " << c.m_i4HistCount;
        ASSERT_EQ(c.m_pi4TsfGainB[k], want_b) << "frame " << f << " cell " << k;
      }
    }
    EXPECT_LT(c.m_i4HistCount, 65536u);
  }
}

TEST_F(TsfSmooth, AverageLengthOutsideTheHistoryIsRefused) {
  TsfCore& c = *rig.core;
  for (int ma : {0, -3, 11}) {
    c.m_rTuning.MA_NUM = ma;
    for (int k = 0; k < kN; ++k) c.m_pi4TsfGainR[k] = 777;
    camtest::LogCapture log;
    EXPECT_EQ(c.temporal_smoothing(), -1) << ma;
    EXPECT_EQ(c.m_pi4TsfGainR[3], 777);
    EXPECT_TRUE(log.Contains("MA_NUM"));
  }
}

TEST_F(TsfSmooth, CropOfAKnownMap) {
  TsfCore& c = *rig.core;
  for (int k = 0; k < kN; ++k) {
    c.m_pi4TsfGainR[k] = k;
    c.m_pi4TsfGainB[k] = -k;
  }
  c.crop_tsf_gain(40, 30, 40, 22, 0, 4);
  for (int y = 0; y < 22; ++y)
    for (int x = 0; x < 40; ++x) {
      ASSERT_EQ(c.m_pi4TsfGainR[y * 40 + x], (y + 4) * 40 + x);
      ASSERT_EQ(c.m_pi4TsfGainB[y * 40 + x], -((y + 4) * 40 + x));
    }
  for (int k = 0; k < kN; ++k) c.m_pi4TsfGainR[k] = k;
  c.crop_tsf_gain(40, 30, 30, 20, 6, 3);
  EXPECT_EQ(c.m_pi4TsfGainR[0], 3 * 40 + 6);
  EXPECT_EQ(c.m_pi4TsfGainR[30], 4 * 40 + 6);
  EXPECT_EQ(c.m_pi4TsfGainR[599], 22 * 40 + 35);
}

TEST_F(TsfSmooth, ThreeByThreeFilter) {
  std::vector<int> in(12, 500), out(12, 0);
  simple_3x3_filter(in.data(), out.data(), 4, 3);
  for (int v : out) EXPECT_EQ(v, 500);
  in[0] = 516;
  simple_3x3_filter(in.data(), out.data(), 4, 3);
  // Corner: itself 4 + 2 + 2 + 1 = 9 times through the clamped edges.
  EXPECT_EQ(out[0], (500 * 16 + 16 * 9 + 8) >> 4);
  EXPECT_EQ(out[1], (500 * 16 + 16 * 3 + 8) >> 4);
  // Values near the int range (an OTP delta of a near-zero golden ratio)
  // filter without the sum overflowing: the weights add up to 16, so the
  // result stays in range.
  const int big = 2147483647, low = -2147483647 - 1;
  std::vector<int> edge = {big, big, big, big, big, big, low, low, big, big, big, big};
  simple_3x3_filter(edge.data(), out.data(), 4, 3);
  EXPECT_EQ(out[0], big);
  EXPECT_EQ(out[8], big);
  // Middle row, column 2: 6 of the 16 weights on low cells; column 3: 8.
  EXPECT_EQ(out[6], static_cast<int>((6LL * low + 10LL * big + 8) >> 4));
  EXPECT_EQ(out[7], static_cast<int>((8LL * low + 8LL * big + 8) >> 4));
}

// The colour-ratio correction on a window of the grid.
class TsfOr : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig.Bind());
    TsfCore& c = *rig.core;
    auto& t = c.m_rTuning;
    t.OR_LV1 = 0, t.OR_LV2 = 100, t.OR_CCT1 = 0, t.OR_CCT2 = 1000;
    t.OR_B_TH0 = 8, t.OR_B_TH1 = 16, t.OR_B_TH2 = 24, t.OR_B_TH3 = 32;
    t.OR_Y_TH = 300;
    t.HIGH_THRE = 0xFF4;  // not wide
    c.m_i4LV = 100;
    c.m_i4CCT = 1000;
    for (int k = 0; k < kN; ++k) {
      c.m_rBlkRgb.R[k] = c.m_rBlkRgb.G[k] = c.m_rBlkRgb.B[k] = 100;
      c.m_pi4TsfGainR[k] = 1200;
    }
  }
  CoreRig rig;
  int awb[3] = {512, 512, 512};
};

TEST_F(TsfOr, StrengthFollowsBlueDominance) {
  TsfCore& c = *rig.core;
  EXPECT_EQ(c.or_scene_strength(), 4);
  c.m_rBlkRgb.B[1] = 115;  // d = 15 x 512: level 1 (T0 = 115 x 512 x 8 / 64)
  c.m_rBlkRgb.B[2] = 200;  // d = 100 x 512 >= T3 = 100 x 512: level 4
  c.compute_or_str_map(c.m_rBlkRgb.R, c.m_rBlkRgb.G, c.m_rBlkRgb.B, c.m_pi4OrBuf[3], 40, 30, awb);
  EXPECT_EQ(c.m_pi4OrBuf[3][0], 0);  // grey
  EXPECT_EQ(c.m_pi4OrBuf[3][1], 4);
  EXPECT_EQ(c.m_pi4OrBuf[3][2], 16);
  // Low light: no strength anywhere, and the map is left untouched.
  c.m_i4LV = 0;
  c.compute_or_str_map(c.m_rBlkRgb.R, c.m_rBlkRgb.G, c.m_rBlkRgb.B, c.m_pi4OrBuf[3], 40, 30, awb);
  EXPECT_EQ(c.m_pi4OrBuf[3][2], 0);
  c.apply_or_color_gain(c.m_pi4OrBuf[4], c.m_pi4OrBuf[3], 40, 30, 0, 0);
  EXPECT_EQ(c.m_pi4TsfGainR[2], 1200);
}

TEST_F(TsfOr, CorrectionGainFromTheRedShortfall) {
  TsfCore& c = *rig.core;
  std::vector<int> base(kN, 400), slope(kN, 64), out(kN, 0);  // expected red fraction 400 / 1024
  c.m_rBlkRgb.G[0] = c.m_rBlkRgb.B[0] = 110;  // red fraction 320 / 1024: e = -80
  c.m_rBlkRgb.R[1] = 150, c.m_rBlkRgb.G[1] = 75, c.m_rBlkRgb.B[1] = 75;  // above: 1024
  c.m_rBlkRgb.R[2] = 50, c.m_rBlkRgb.G[2] = 125, c.m_rBlkRgb.B[2] = 125;  // sum = OR_Y_TH: 1024
  c.predict_or_corr_gain(c.m_rBlkRgb.R, c.m_rBlkRgb.G, c.m_rBlkRgb.B, 40, 30, 0, 0, base.data(), slope.data(),
                         out.data());
  EXPECT_EQ(out[0], TsfCore::exp_gain(-80));
  EXPECT_LT(out[0], 1024);
  EXPECT_EQ(out[1], 1024);
  EXPECT_EQ(out[2], 1024);
  // A slope that drives the log past its range is logged and clamped.
  slope[0] = 100000;
  camtest::LogCapture log;
  c.predict_or_corr_gain(c.m_rBlkRgb.R, c.m_rBlkRgb.G, c.m_rBlkRgb.B, 40, 30, 0, 0, base.data(), slope.data(),
                         out.data());
  EXPECT_TRUE(log.Contains("temp_y overflow!"));
  EXPECT_EQ(out[0], 621);
}

// Block means and expected fractions at the int limits: the red fraction of
// means whose sum passes the int range, the shortfall against a base at either
// limit, and wide mode's rounding of a mean at INT32_MAX.
TEST_F(TsfOr, MeansAndBasesAtTheIntLimits) {
  TsfCore& c = *rig.core;
  std::vector<int> base(kN, 400), slope(kN, 64), out(kN, 0);
  int* R = c.m_rBlkRgb.R;
  int* G = c.m_rBlkRgb.G;
  int* B = c.m_rBlkRgb.B;
  for (int k = 0; k < 5; ++k) R[k] = G[k] = B[k] = 1000;  // fraction 1/3, below the base 400 / 1024
  R[1] = G[1] = B[1] = INT32_MAX;                         // the same fraction
  base[2] = INT32_MIN;                                    // far above: no correction
  base[3] = INT32_MAX;                                    // far below: the log clamps
  c.predict_or_corr_gain(R, G, B, 40, 30, 0, 0, base.data(), slope.data(), out.data());
  EXPECT_LT(out[0], 1024);
  EXPECT_EQ(out[1], out[0]);
  EXPECT_EQ(out[2], 1024);
  EXPECT_EQ(out[3], TsfCore::exp_gain(-8192));
  // Wide mode rounds each mean by 64 first; a red mean at INT32_MAX makes a
  // red-dominant cell, no correction.
  c.m_rTuning.HIGH_THRE = 0xFFC;
  R[4] = INT32_MAX;
  c.predict_or_corr_gain(R, G, B, 40, 30, 0, 0, base.data(), slope.data(), out.data());
  EXPECT_EQ(out[4], 1024);
}

TEST_F(TsfOr, ApplicationScalesExtendsAndSmooths) {
  TsfCore& c = *rig.core;
  // Window 40 x 22 at (0, 4); one cell at full strength with gain 0.5x.
  const int w = 40, h = 22;
  std::vector<int> str(w * h, 0), gain(w * h, 1024);
  str[10 * w + 20] = 16;
  gain[10 * w + 20] = 512;
  c.apply_or_color_gain(gain.data(), str.data(), w, h, 0, 4);
  const int p = (4 + 10) * kW + 20;
  // Halved cell (600) smoothed with its 1200 neighbours.
  EXPECT_EQ(c.m_pi4TsfGainR[p], (4 * 600 + 12 * 1200 + 8) >> 4);
  EXPECT_EQ(c.m_pi4TsfGainR[p + 2], 1200);
  // Rows outside the window copy the nearest window row before smoothing.
  for (int k = 0; k < kN; ++k) c.m_pi4TsfGainR[k] = (k / kW >= 4 && k / kW < 26) ? 1000 : 3000;
  std::fill(str.begin(), str.end(), 0);
  c.apply_or_color_gain(gain.data(), str.data(), w, h, 0, 4);
  EXPECT_EQ(c.m_pi4TsfGainR[0], 1000);
  EXPECT_EQ(c.m_pi4TsfGainR[kN - 1], 1000);
}

}  // namespace
