/*
 * Tests TsfCore's statistics stage: copying a strided statistics image into a packed buffer,
 * pre-filtering each block's RGB, averaging blocks into a 40 x 30 cell grid, the small-average
 * path, and undoing shading with the Cr and Cb gain tables. Each test fills a Stats grid of 120 x
 * 90 blocks and reads the three-channel pre-processed buffer through Pre. OR_DS[20] selects the
 * box, smart or smart_opt filter, and a nonzero OR_LV2 forces the box filter. The fixture writes
 * the half-width and per-channel threshold words into the tuning before Bind; Mode changes the
 * bound copy afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "camera_test_support.h"
#include "tsf_core.h"
#include "tsf_fixture.h"

namespace {

using tsftest::CoreRig;

// The 120 x 90 block grid is three times the 40 x 30 cell grid each way, so each cell covers 3 x 3
// blocks.
constexpr int kSW = 120, kSH = 90;

struct Stats {
  // Four words per block: R, G, B and a fourth word that these tests set to 255 to exclude the
  // block from cell averages.
  std::vector<uint16_t> v = std::vector<uint16_t>(4 * kSW * kSH);
  void Fill(int r, int g, int b) {
    for (int i = 0; i < kSW * kSH; ++i) Set(i % kSW, i / kSW, r, g, b, 0);
  }
  void Set(int x, int y, int r, int g, int b, int w) {
    uint16_t* p = &v[4 * (y * kSW + x)];
    p[0] = static_cast<uint16_t>(r);
    p[1] = static_cast<uint16_t>(g);
    p[2] = static_cast<uint16_t>(b);
    p[3] = static_cast<uint16_t>(w);
  }
};

// Pre-processed value of channel c of block (x, y).
int Pre(const TsfCore& c, int x, int y, int ch) { return c.m_pu2StatPre[3 * (y * kSW + x) + ch]; }

class TsfStats : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.tuning.w[53] = 2 << 8;  // w_half 2
    rig.tuning.OR_DS()[21] = rig.tuning.OR_DS()[22] = rig.tuning.OR_DS()[23] = 100;
    ASSERT_TRUE(rig.Bind());
  }
  // bmask 0 is the box filter, 1 the smart filter and 2 smart_opt.
  void Mode(int bmask, int orlv2) {
    rig.core->m_rTuning.OR_DS[20] = bmask;
    rig.core->m_rTuning.OR_LV2 = orlv2;
  }
  CoreRig rig;
  Stats s;
};

TEST_F(TsfStats, CopyPacksRowsOfAStridedImage) {
  TsfCore& c = *rig.core;
  // Each row holds 480 words (960 bytes) followed by 24 bytes of 0xEE that must not reach the
  // copy.
  const int stride = kSW * 8 + 24;
  std::vector<uint8_t> img(stride * kSH, 0xEE);
  for (int y = 0; y < kSH; ++y)
    for (int x = 0; x < kSW * 4; ++x) {
      // Each word encodes its own position, so any packed index shows which source word landed
      // there.
      uint16_t v = static_cast<uint16_t>(y * 500 + x);
      std::memcpy(&img[y * stride + 2 * x], &v, 2);
    }
  c.m_u4StatStride = stride;
  EXPECT_EQ(c.parsing_stat(c.m_pu2StatCopy, img.data()), kSW);
  EXPECT_EQ(c.m_pu2StatCopy[0], 0);
  EXPECT_EQ(c.m_pu2StatCopy[4 * kSW - 1], 4 * kSW - 1);
  EXPECT_EQ(c.m_pu2StatCopy[4 * kSW * 89 + 5], 89 * 500 + 5);
  // The last word of row 88 sits right before row 89, so the copied rows carry no padding.
  EXPECT_EQ(c.m_pu2StatCopy[4 * kSW * 89 - 1], 88 * 500 + 4 * kSW - 1);
}

TEST_F(TsfStats, OutsideWideModeTheBlocksPassUnfiltered) {
  TsfCore& c = *rig.core;
  s.Fill(100, 200, 300);
  s.Set(7, 3, 4000, 1, 2, 9);
  Mode(2, 0);
  // With the final argument 0 the blocks are copied unfiltered, so the outlier keeps 4000 and its
  // neighbours keep 200.
  c.awb_smart_preprocessing_NEON(s.v.data(), kSW, kSH, c.m_pu2StatPre, 0);
  EXPECT_EQ(Pre(c, 7, 3, 0), 4000);
  EXPECT_EQ(Pre(c, 7, 3, 2), 2);
  EXPECT_EQ(Pre(c, 8, 3, 1), 200);
  TsfCore::awb_average(s.v.data(), c.m_pu2StatPre, kSW, kSH, &c.m_rBlkRgb, 40, 30);
  // Cell 39 covers columns 117 to 119 of rows 0 to 2, all green 200: (4 + 4 x 9 x 200) / 9 = 800,
  // four times the block mean, rounded.
  EXPECT_EQ(c.m_rBlkRgb.G[39], (4 + 4 * 9 * 200) / 9);
}

TEST_F(TsfStats, OutlierBlockStaysOutOfItsNeighboursWithTheSmartFilters) {
  TsfCore& c = *rig.core;
  s.Fill(1000, 1000, 1000);
  s.Set(60, 45, 4000, 4000, 4000, 0);

  // smart_opt: neighbours within the threshold of the centre only.
  Mode(2, 0);
  c.awb_smart_preprocessing_NEON(s.v.data(), kSW, kSH, c.m_pu2StatPre, 1);
  // Window means are 4 x the block value up to the 14-bit reciprocal.
  EXPECT_NEAR(Pre(c, 10, 10, 0), 4000, 4);
  EXPECT_NEAR(Pre(c, 61, 45, 0), 4000, 4);
  EXPECT_NEAR(Pre(c, 60, 46, 1), 4000, 4);
  EXPECT_NEAR(Pre(c, 62, 47, 2), 4000, 4);
  // 16000 is 4 x 4000, so the outlier and its neighbours each left the other out.
  EXPECT_EQ(Pre(c, 60, 45, 0), 16000);

  // smart: a block at or above its threshold keeps its own value; blocks
  // below see only blocks below.
  Mode(1, 0);
  c.awb_preprocessing(s.v.data(), kSW, kSH, c.m_pu2StatPre, 1);
  EXPECT_EQ(Pre(c, 10, 10, 0), 4000);
  EXPECT_EQ(Pre(c, 61, 45, 0), 4000);
  EXPECT_EQ(Pre(c, 60, 47, 1), 4000);
  EXPECT_EQ(Pre(c, 60, 45, 2), 16000);

  // box: the outlier leaks into every block of its window.
  Mode(0, 0);
  c.awb_smart_preprocessing_NEON(s.v.data(), kSW, kSH, c.m_pu2StatPre, 1);
  const int box_far = Pre(c, 10, 10, 0);
  // Column 61 is within half-width 2 of the outlier at column 60, so the box mean rises.
  EXPECT_GT(Pre(c, 61, 45, 0), box_far + 400);
  EXPECT_GT(Pre(c, 62, 47, 0), box_far + 100);
  // Column 63 is three columns away, outside the window, so it matches the far block.
  EXPECT_EQ(Pre(c, 63, 45, 0), box_far);
  // OR_LV2 forces the box filter whatever the selector.
  Mode(2, 1);
  c.awb_smart_preprocessing_NEON(s.v.data(), kSW, kSH, c.m_pu2StatPre, 1);
  // With the box filter forced, the outlier's equal R, G and B give equal channels.
  EXPECT_EQ(Pre(c, 61, 45, 0), Pre(c, 61, 45, 1));
  EXPECT_GT(Pre(c, 61, 45, 0), box_far + 400);
}

// Threshold words whose x 16 or x 32 leaves the int range filter as the
// largest (or most negative) thresholds inside it do: every tap counts, or
// none but what the filter always keeps.
TEST_F(TsfStats, ThresholdWordsBeyondTheIntRange) {
  TsfCore& c = *rig.core;
  s.Fill(1000, 1000, 1000);
  s.Set(60, 45, 4000, 4000, 4000, 0);
  s.Set(61, 45, 9000, 50, 2000, 0);
  struct Case {
    int word, same_as;
  } cases[] = {{2147483647, 70000}, {108432911, 70000}, {-1717986919, -70000}, {-2147483647 - 1, -70000}};
  const size_t n = 3 * kSW * kSH;
  for (int bmask : {1, 2}) {
    for (const auto& k : cases) {
      Mode(bmask, 0);
      auto run = [&](int word) {
        for (int ch = 0; ch < 3; ++ch) c.m_rTuning.OR_DS[21 + ch] = word;
        if (bmask == 1) {
          c.awb_preprocessing(s.v.data(), kSW, kSH, c.m_pu2StatPre, 1);
        } else {
          c.awb_smart_preprocessing_NEON(s.v.data(), kSW, kSH, c.m_pu2StatPre, 1);
        }
        return std::vector<uint16_t>(c.m_pu2StatPre, c.m_pu2StatPre + n);
      };
      const auto want = run(k.same_as);
      EXPECT_EQ(run(k.word), want) << "filter " << bmask << ", word " << k.word;
    }
  }
}

TEST_F(TsfStats, BorderBlocksRepeatTheEdge) {
  TsfCore& c = *rig.core;
  s.Fill(1000, 1000, 1000);
  // Only column 0 is brighter, so the expected values depend on how many window taps land on it.
  for (int y = 0; y < kSH; ++y) s.Set(0, y, 2000, 2000, 2000, 0);
  // Plain box filter, half-width 2: column 0 sees itself three times.
  Mode(0, 0);
  c.awb_preprocessing(s.v.data(), kSW, kSH, c.m_pu2StatPre, 1);
  // At column 0 the clamped columns -2 and -1 read column 0 again, so each row sums 3 x 2000 + 2 x
  // 1000 = 8000 and 2 x (16002 / 5) = 6400; column 1 sums 7000 and column 2 sums 6000.
  EXPECT_EQ(Pre(c, 0, 40, 0), 2 * ((2 * 8000 + 2) / 5));
  EXPECT_EQ(Pre(c, 1, 40, 0), 2 * ((2 * 7000 + 2) / 5));
  EXPECT_EQ(Pre(c, 2, 0, 0), 2 * ((2 * 6000 + 2) / 5));
  // Column 3 reaches no column-0 taps and gives 4 x 1000.
  EXPECT_EQ(Pre(c, 3, 89, 0), 4000);
}

TEST_F(TsfStats, HalfWidthBeyondTheReciprocalTableIsCapped) {
  TsfCore& c = *rig.core;
  // A gradient in R and G makes every half-width produce a different buffer.
  for (int i = 0; i < kSW * kSH; ++i) s.Set(i % kSW, i / kSW, 10 * (i % kSW), 7 * (i / kSW), 1000, 0);
  auto run = [&](int w_half, int bmask) {
    c.m_rTuning.LOW_THRE = w_half << 8;
    Mode(bmask, 0);
    c.awb_smart_preprocessing_NEON(s.v.data(), kSW, kSH, c.m_pu2StatPre, 1);
    return std::vector<uint16_t>(c.m_pu2StatPre, c.m_pu2StatPre + 3 * kSW * kSH);
  };
  EXPECT_EQ(c.filter_half_width(true), 2);
  for (int bmask : {0, 2}) {
    // Half-width 19 is the cap: 40 and 255 give the same buffer and 18 does not.
    const auto capped = run(19, bmask);
    EXPECT_EQ(run(40, bmask), capped) << bmask;
    EXPECT_EQ(run(255, bmask), capped) << bmask;
    EXPECT_NE(run(18, bmask), capped) << bmask;
  }
  c.m_rTuning.LOW_THRE = 0;
  // A zero width word still gives half-width 1; with false the width is returned uncapped.
  EXPECT_EQ(c.filter_half_width(true), 1);
  c.m_rTuning.LOW_THRE = 40 << 8;
  EXPECT_EQ(c.filter_half_width(false), 40);
}

TEST_F(TsfStats, CellAveragesCountOnlyIncludedBlocks) {
  TsfCore& c = *rig.core;
  s.Fill(7, 7, 7);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 6; ++x) s.Set(x, y, 0, 0, 0, 255);  // cells 0 and 1 excluded
  s.Set(4, 1, 10, 20, 30, 0);                              // but one block of cell 1
  c.awb_smart_preprocessing_NEON(s.v.data(), kSW, kSH, c.m_pu2StatPre, 0);
  TsfCore::awb_average(s.v.data(), c.m_pu2StatPre, kSW, kSH, &c.m_rBlkRgb, 40, 30);
  EXPECT_EQ(c.m_rBlkRgb.R[0], 0);
  EXPECT_EQ(c.m_rBlkRgb.B[0], 0);
  // Only block (4, 1) counts in cell 1, so the cell reads 4 x 10 = 40 instead of a mean diluted by
  // excluded blocks.
  EXPECT_EQ(c.m_rBlkRgb.R[1], 40);
  EXPECT_EQ(c.m_rBlkRgb.G[1], 80);
  EXPECT_EQ(c.m_rBlkRgb.B[1], 120);
  // Cell 2 is untouched: (4 + 4 x 63) / 9 = 28, four times 7.
  EXPECT_EQ(c.m_rBlkRgb.R[2], (4 + 4 * 63) / 9);
}

TEST_F(TsfStats, CellsAreCentredAndTheRemainderIsLeftOut) {
  TsfCore& c = *rig.core;
  // 121 columns: cells of 3 blocks from column 0, column 120 read by none.
  std::vector<uint16_t> raw(4 * 121 * 90), pre(3 * 121 * 90);
  for (int i = 0; i < 121 * 90; ++i) {
    const bool extra = i % 121 == 120;
    for (int ch = 0; ch < 3; ++ch) pre[3 * i + ch] = raw[4 * i + ch] = extra ? 60000 : 9;
  }
  TsfCore::awb_average(raw.data(), pre.data(), 121, 90, &c.m_rBlkRgb, 40, 30);
  // 121 / 3 leaves one column; its 60000 values would raise the last cell, yet every cell reads (4
  // + 324) / 9 = 36.
  for (int k = 0; k < 1200; ++k) ASSERT_EQ(c.m_rBlkRgb.G[k], (4 + 4 * 81) / 9) << k;
  // 126 columns: the cells start at column 3.
  std::vector<uint16_t> raw2(4 * 126 * 90, 5), pre2(3 * 126 * 90, 5);
  // 126 columns leave six spare, three on each side; column 2 lies outside, so its 60000 never
  // reaches cell 0.
  for (int y = 0; y < 90; ++y) pre2[3 * (y * 126 + 2)] = 60000;
  TsfCore::awb_average(raw2.data(), pre2.data(), 126, 90, &c.m_rBlkRgb, 40, 30);
  EXPECT_EQ(c.m_rBlkRgb.R[0], (4 + 4 * 45) / 9);
}

TEST_F(TsfStats, SmallAverageGivesSixteenTimesTheMean) {
  TsfCore& c = *rig.core;
  s.Fill(1000, 500, 250);
  c.awb_smallavg_optwv_fast(s.v.data(), c.m_pu2StatPre, kSW, kSH, &c.m_rBlkRgb, 40, 30, 1, 4);
  for (int k = 0; k < 1200; ++k) {
    // The small average is about 16 x 1000 with a 1/500 tolerance, and B about 16 x 250.
    ASSERT_NEAR(c.m_rBlkRgb.R[k], 16000, 16000 / 500) << k;
    ASSERT_EQ(c.m_rBlkRgb.R[k], c.m_rBlkRgb.R[0]);
    ASSERT_NEAR(c.m_rBlkRgb.B[k], 4000, 4000 / 500);
  }
  // A cell whose blocks are all excluded reads 0 before the [1 f 1] passes.
  Stats ex;
  ex.Fill(0, 0, 0);
  for (int i = 0; i < kSW * kSH; ++i) ex.v[4 * i + 3] = 255;
  c.awb_smallavg_optwv_fast(ex.v.data(), c.m_pu2StatPre, kSW, kSH, &c.m_rBlkRgb, 40, 30, 1, 4);
  EXPECT_EQ(c.m_rBlkRgb.G[600], 0);
}

TEST_F(TsfStats, ReverseShadingStopsAtAZeroRatio) {
  TsfCore& c = *rig.core;
  for (int k = 0; k < 1200; ++k) {
    c.m_rBlkRgb.R[k] = 1000;
    c.m_rBlkRgb.G[k] = 1000;
    c.m_rBlkRgb.B[k] = 1000;
    // 2 x 16384 is a gain of 2.0 in units of 16384; reverse shading divides R by it and B by the
    // Cb gain.
    c.m_pi4TblCrGain[k] = 2 * 16384;
    c.m_pi4TblCbGain[k] = 16384 / 2;
  }
  EXPECT_EQ(c.reverse_shading(&c.m_rBlkRgb, 40, 30), 0);
  EXPECT_EQ(c.m_rBlkRgb.R[5], 500);
  EXPECT_EQ(c.m_rBlkRgb.B[5], 2000);
  EXPECT_EQ(c.m_rBlkRgb.G[5], 1000);
  c.m_pi4TblCbGain[10] = 0;
  // The zero Cb gain at cell 10 returns -1: cells 0 to 9 are divided again (R 500 to 250), while
  // cell 10 and later keep 500.
  EXPECT_EQ(c.reverse_shading(&c.m_rBlkRgb, 40, 30), -1);
  EXPECT_EQ(c.m_rBlkRgb.R[9], 250);
  EXPECT_EQ(c.m_rBlkRgb.R[10], 500);
  EXPECT_EQ(c.m_rBlkRgb.R[11], 500);
}

}  // namespace
