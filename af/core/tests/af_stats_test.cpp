/*
 * Tests the statistics path of the autofocus core through StatsProbe, which lifts AfAlgo's
 * protected members to public. calStats reduces the grid of per-block statistic records in
 * m_sStatBlk into advanced, spot, scene, multi-zone and extraction window sums, green profiles and
 * their correlation with the previous frame; calSubStats sums one rectangle. scanBlocks and
 * copyStatRows build running chunk sums of 16-bit halves for the rectangle sums, and each afsums
 * kernel build (plain, SSE2, and AVX2 where present) is held to plain loops over random and
 * extreme words. Further groups cover ISO-interpolated hardware thresholds, dynamic thresholds and
 * the hardware block configuration.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <random>
#include <vector>

#include "af_algo_core.h"
#include "af_block_sums.h"
#include "camera_test_support.h"

namespace NS3A {

// Exposes the statistics state of the core to the tests.
class StatsProbe : public AfAlgo {
 public:
  using AfAlgo::m_i4AdvWinNum;
  using AfAlgo::m_i4AFWinW;
  using AfAlgo::m_i4DbgEnable;
  using AfAlgo::m_i4ExtBlkNum;
  using AfAlgo::m_i4FdFilterCoef;
  using AfAlgo::m_i4FdFilterMode;
  using AfAlgo::m_i4CfgFilterCoef;
  using AfAlgo::m_i4FrameCount;
  using AfAlgo::m_i4FvBlkMask;
  using AfAlgo::m_i4HwCfgNum;
  using AfAlgo::m_i4HwTuneEnable;
  using AfAlgo::m_i4HwTuneTH;
  using AfAlgo::m_i4ISO;
  using AfAlgo::m_i4MulWinNum;
  using AfAlgo::m_i4MultiZoneEnable;
  using AfAlgo::m_i4MZNumX;
  using AfAlgo::m_i4MZNumY;
  using AfAlgo::m_i4PLOn;
  using AfAlgo::m_i4PLSearch;
  using AfAlgo::m_i4SceWinNum;
  using AfAlgo::m_i4SensorH;
  using AfAlgo::m_i4SensorW;
  using AfAlgo::m_i4SpotRatio;
  using AfAlgo::m_i4StatBlkH;
  using AfAlgo::m_i4StatBlkW;
  using AfAlgo::m_i4StatH;
  using AfAlgo::m_i4StatW;
  using AfAlgo::m_i4StatXNum;
  using AfAlgo::m_i4StatYNum;
  using AfAlgo::m_i4ZEEnable;
  using AfAlgo::m_i4ZEExtract;
  using AfAlgo::m_i4DynTh;
  using AfAlgo::m_sAdvWin;
  using AfAlgo::m_sAF_Coef;
  using AfAlgo::m_sAFArea;
  using AfAlgo::m_sAFOutput;
  using AfAlgo::m_sExtWin;
  using AfAlgo::m_sFvMain;
  using AfAlgo::m_sHwTuning;
  using AfAlgo::m_sMulWin;
  using AfAlgo::m_sNVRAM;
  using AfAlgo::m_sPLParam;
  using AfAlgo::m_sSceWin;
  using AfAlgo::m_sSpotWin;
  using AfAlgo::m_sStatBlk;
  using AfAlgo::m_fProfileCorr;
  using AfAlgo::m_fProfileCorrH;
  using AfAlgo::m_fProfileCorrV;
  using AfAlgo::m_u4ChunkPre;
  using AfAlgo::m_i4ChunkGridW;
  using AfAlgo::m_i4ProfileFlat;
  using AfAlgo::m_u4CurProfile;
  using AfAlgo::copyStatRows;
  using AfAlgo::scanBlocks;
};

namespace {

// Block values that tell blocks apart.
uint32_t Fv2(int x, int y) { return 1 + x + 100 * y; }
// Fv2 is 1 + x + 100y, distinct per block while x stays below 100, and Fv0 is 3x + y. Using
// different formulas lets a sum show which field or block it came from.
uint32_t Fv0(int x, int y) { return 3 * x + y; }

class AfStats : public ::testing::Test {
 protected:
  // Each test starts from a 12 x 12 grid of 16 x 16 blocks, ROI selection 4 and a stat gain of 2.
  void SetUp() override {
    c.reset(new StatsProbe());
    Grid(12, 12);
    c->m_sAFOutput.i4ROISel = 4;
    c->m_sNVRAM.i4StatGain = 2;
  }
  // Fills a w x h grid: Fv2 and Fv0 from the formulas above, Fv1 1, GSum 1280, Aux0 2, Aux1 5 and
  // SCnt 1. memset first zeroes every other field.
  void Grid(int w, int h) {
    c->m_i4StatXNum = w;
    c->m_i4StatYNum = h;
    c->m_i4StatBlkW = 16;
    c->m_i4StatBlkH = 16;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        AF_BLOCK_STAT_T& b = c->m_sStatBlk[y * w + x];
        memset(&b, 0, sizeof(b));
        b.u4Fv2 = Fv2(x, y);
        b.u4Fv0 = Fv0(x, y);
        b.u4Fv1 = 1;
        b.u4GSum = 128 * 10;
        b.u2Aux0 = 2;
        b.u2Aux1 = 5;
        b.u4SCnt = 1;
      }
    }
  }
  // Sum of one field over an inclusive rectangle, computed directly.
  uint64_t Rect(uint32_t (*f)(int, int), int x0, int y0, int x1, int y1) {
    // Brute-force reference: sums f over x0..x1 and y0..y1, both ends included, in 64 bits.
    uint64_t s = 0;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) s += f(x, y);
    return s;
  }
  std::unique_ptr<StatsProbe> c;
};

// Each advanced window is 6 x 6 blocks grown by 1 on each side. A side at the grid edge hands its
// growth to the opposite side, so blocks 0..5 become 0..7 and blocks 6..11 become 4..11.
TEST_F(AfStats, DefaultWindowsGiveHandComputedSums) {
  ASSERT_EQ(0, c->calStats());
  // 2 x 2 advanced grid of 6 x 6 blocks plus a centre window, extension 1.
  EXPECT_EQ(5, c->m_i4AdvWinNum);
  EXPECT_EQ(5, c->m_i4SceWinNum);
  EXPECT_EQ(Rect(Fv2, 0, 0, 7, 7), c->m_sAdvWin.u8Fv2[0]);   // left border grows right by 2
  EXPECT_EQ(Rect(Fv2, 4, 0, 11, 7), c->m_sAdvWin.u8Fv2[1]);  // right border grows left by 2
  EXPECT_EQ(Rect(Fv2, 0, 4, 7, 11), c->m_sAdvWin.u8Fv2[2]);
  EXPECT_EQ(Rect(Fv2, 4, 4, 11, 11), c->m_sAdvWin.u8Fv2[3]);
  EXPECT_EQ(Rect(Fv2, 2, 2, 9, 9), c->m_sAdvWin.u8Fv2[4]);   // centre 3..8 grown by 1
  EXPECT_EQ(Rect(Fv0, 2, 2, 9, 9), c->m_sAdvWin.u8Fv0[4]);
  // Window 0 covers 8 x 8 = 64 blocks, each with GSum 1280.
  EXPECT_EQ(64u * 1280u, c->m_sAdvWin.u8GSum[0]);
  // Spot: the whole grid.
  EXPECT_EQ(Rect(Fv2, 0, 0, 11, 11), c->m_sSpotWin.u8Fv2);
  EXPECT_EQ(144u * 5u, c->m_sSpotWin.u8Aux1);
  // The spot value weights Fv0 by 2, matching the i4StatGain of 2 set in SetUp, and adds Fv2.
  EXPECT_EQ(static_cast<int64_t>(Rect(Fv2, 0, 0, 11, 11) + 2 * Rect(Fv0, 0, 0, 11, 11)),
            c->getAFValue(FV_MODE_SPOT));
  // FV_MODE_AUX gives 144 blocks x Aux0 of 2 = 288.
  EXPECT_EQ(288, c->getAFValue(FV_MODE_AUX));
  uint64_t fv2 = 0, fv0 = 0;
  for (int j = 0; j < 5; ++j) {
    fv2 += c->m_sAdvWin.u8Fv2[j];
    fv0 += c->m_sAdvWin.u8Fv0[j];
  }
  // FV_MODE_1 adds up all five advanced windows the same way.
  EXPECT_EQ(static_cast<int64_t>(fv2 + 2 * fv0), c->getAFValue(FV_MODE_1));
}

TEST_F(AfStats, LargestGridSumsMatchHandComputedRectangles) {
  Grid(128, 128);
  ASSERT_EQ(0, c->calStats());
  EXPECT_EQ(Rect(Fv2, 0, 0, 95, 95), c->m_sAdvWin.u8Fv2[0]);
  EXPECT_EQ(Rect(Fv2, 32, 0, 127, 95), c->m_sAdvWin.u8Fv2[1]);
  EXPECT_EQ(Rect(Fv2, 0, 32, 95, 127), c->m_sAdvWin.u8Fv2[2]);
  EXPECT_EQ(Rect(Fv0, 32, 32, 127, 127), c->m_sAdvWin.u8Fv0[3]);
  EXPECT_EQ(Rect(Fv2, 16, 16, 111, 111), c->m_sAdvWin.u8Fv2[4]);
  EXPECT_EQ(96u * 96u * 5u, c->m_sAdvWin.u8Aux1[4]);
  EXPECT_EQ(Rect(Fv2, 0, 0, 127, 127), c->m_sSpotWin.u8Fv2);
  EXPECT_EQ(128u * 128u * 2u, c->m_sSpotWin.u8Aux0);
  // Outside the frame reduction the same rectangle is summed block by block.
  AfAlgo::AF_SUBSTAT_CAL_OUT_T o;
  // The fields are x0, y0, x1, y1, the growth in x and y, and the grid width and height, followed
  // by two flags, the last being i4Rest. Blocks 64..127 grown by 16, with no room on the right,
  // become 32..127, which is window 3.
  AfAlgo::AF_SUBSTAT_CAL_IN_T in{64, 64, 127, 127, 16, 16, 128, 128, 1, 0};
  c->calSubStats(o, in);
  EXPECT_EQ(c->m_sAdvWin.u8Fv2[3], o.u8Fv2);
}

// The frame reductions add whole records in 16-bit halves; they must give the
// plain field-by-field sums for any values, extreme ones included.
class AfStatsReference : public ::testing::TestWithParam<std::pair<int, int>> {
 protected:
  // Half the words are all ones, or all ones in the high half, so summing them carries out of a
  // 16-bit half; the other half are random.
  static uint32_t Word(std::mt19937& rng) {
    switch (rng() % 4) {
      case 0: return 0xFFFFFFFFu;
      case 1: return 0xFFFF0000u | (rng() & 0xFFFFu);
      default: return static_cast<uint32_t>(rng());
    }
  }
  static void Fill(AF_BLOCK_STAT_T* b, size_t n, std::mt19937& rng) {
    for (size_t i = 0; i < n; ++i) {
      b[i].u4Fv0 = Word(rng);
      b[i].u4Fv1 = Word(rng);
      b[i].u4Fv2 = Word(rng);
      b[i].u4GSum = Word(rng);
      b[i].u4FvW = Word(rng);
      b[i].u2Aux0 = static_cast<uint16_t>(Word(rng));
      b[i].u2Aux1 = static_cast<uint16_t>(Word(rng));
      b[i].u4RSum = Word(rng);
      b[i].u4BSum = Word(rng);
      b[i].u2Rsv0 = static_cast<uint16_t>(Word(rng));
      b[i].u2Rsv1 = static_cast<uint16_t>(Word(rng));
      b[i].u4SCnt = Word(rng);
    }
  }
  // Plain sums of the ten fields over an inclusive rectangle, chunk order.
  static void Plain(const AF_BLOCK_STAT_T* blk, int gridW, int x0, int y0, int x1, int y1, uint64_t* a) {
    // a[] follows the chunk order of the fields (Fv1, Fv2, Fv0, Aux0, GSum, RSum, BSum, SCnt, FvW,
    // Aux1), the same order the results are compared in.
    for (int k = 0; k < 10; ++k) a[k] = 0;
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        const AF_BLOCK_STAT_T& b = blk[y * gridW + x];
        a[0] += b.u4Fv1;
        a[1] += b.u4Fv2;
        a[2] += b.u4Fv0;
        a[3] += b.u2Aux0;
        a[4] += b.u4GSum;
        a[5] += b.u4RSum;
        a[6] += b.u4BSum;
        a[7] += b.u4SCnt;
        a[8] += b.u4FvW;
        a[9] += b.u2Aux1;
      }
    }
  }
  // Halves of the ten words (low, high) summed plainly over a rectangle.
  static void PlainHalves(const AF_BLOCK_STAT_T* blk, int stride, int x0, int y0, int x1, int y1, uint64_t* s) {
    for (int k = 0; k < afsums::kHalves; ++k) s[k] = 0;
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        // Each record is read as AF_BLOCK_WORDS 32-bit words. Half 2k gets word k's low 16 bits
        // and half 2k + 1 its high 16 bits, summed in 64 bits so nothing wraps.
        uint32_t v[AF_BLOCK_WORDS];
        memcpy(v, &blk[y * stride + x], sizeof(v));
        for (int k = 0; k < AF_BLOCK_WORDS; ++k) {
          s[2 * k] += v[k] & 0xFFFFu;
          s[2 * k + 1] += v[k] >> 16;
        }
      }
    }
  }
  void CheckScan(StatsProbe& c, int w, int h, uint32_t blkG) {
    // Row y of the running chunk sums holds rows 0 .. y-1 of each chunk.
    for (int y = 0; y <= h; ++y) {
      for (int ch = 0; ch * AF_CHUNK_W < w; ++ch) {
        uint64_t s[afsums::kHalves];
        // For row 0 this asks for rows 0..-1, an empty range whose sums are zero; the last chunk
        // is cut at the grid width.
        PlainHalves(c.m_sStatBlk, w, ch * AF_CHUNK_W, 0, std::min(w, (ch + 1) * AF_CHUNK_W) - 1, y - 1, s);
        for (int k = 0; k < afsums::kHalves; ++k) {
          ASSERT_EQ(s[k], c.m_u4ChunkPre[y][ch][k]) << "row " << y << " chunk " << ch << " half " << k;
        }
      }
    }
    // Profile entries 0..w-1 are column sums and w..w+h-1 are row sums of each block's GSum,
    // divided by blkG before being added.
    std::vector<uint32_t> prof(static_cast<size_t>(w + h), 0);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const uint32_t v = c.m_sStatBlk[y * w + x].u4GSum / blkG;
        prof[x] += v;
        prof[w + y] += v;
      }
    }
    for (int i = 0; i < w + h; ++i) ASSERT_EQ(prof[i], c.m_u4CurProfile[i]) << i;
  }
};

TEST_P(AfStatsReference, ChunkSumsProfileAndRectanglesMatchPlainSums) {
  const int w = GetParam().first;
  const int h = GetParam().second;
  // The seed comes from the grid size, so each parameter repeats the same data.
  std::mt19937 rng(static_cast<uint32_t>(w * 1000 + h));
  std::unique_ptr<StatsProbe> c(new StatsProbe());
  c->m_i4StatXNum = w;
  c->m_i4StatYNum = h;
  c->m_i4StatBlkW = 7;
  c->m_i4StatBlkH = 6;
  const uint32_t blkG = 21;

  // In place.
  Fill(c->m_sStatBlk, static_cast<size_t>(w) * h, rng);
  // The grid is first filled in place and scanned directly.
  c->scanBlocks(blkG);
  CheckScan(*c, w, h, blkG);

  // On the way in from a caller's buffer with a wider stride.
  const int stride = w + 1;
  std::vector<AF_BLOCK_STAT_T> src(static_cast<size_t>(stride) * h);
  Fill(src.data(), src.size(), rng);
  // copyStatRows must pack rows of stride w + 1 into the w-wide grid, then rebuild the chunk sums
  // and the profile for the new data.
  c->copyStatRows(src.data(), static_cast<size_t>(stride));
  for (int y = 0; y < h; ++y) {
    ASSERT_EQ(0, memcmp(&c->m_sStatBlk[y * w], &src[static_cast<size_t>(y) * stride], sizeof(AF_BLOCK_STAT_T) * w));
  }
  CheckScan(*c, w, h, blkG);

  // Rectangles of every all-blocks path: small tiles, chunk-aligned runs and
  // ragged edges, with and without the chunk sums.
  for (int round = 0; round < 3; ++round) {
    // Round 0 uses the chunk sums, round 1 clears m_i4ChunkGridW to force block-by-block sums, and
    // round 2 rescans to restore them.
    if (round == 1) c->m_i4ChunkGridW = 0;  // no chunk sums: block by block
    if (round == 2) c->scanBlocks(blkG);
    for (int t = 0; t < 200; ++t) {
      const int x0 = static_cast<int>(rng() % w);
      const int y0 = static_cast<int>(rng() % h);
      // Every third rectangle is at most 4 x 4 and may reach past the grid, while the others may
      // run as far as the edge. The reference clips the far corner to the grid.
      const int x1 = x0 + static_cast<int>(rng() % (t % 3 == 0 ? 4 : w - x0));
      const int y1 = y0 + static_cast<int>(rng() % (t % 3 == 0 ? 4 : h - y0));
      AfAlgo::AF_SUBSTAT_CAL_IN_T in{x0, y0, x1, y1, 0, 0, w, h, 1, 0};
      AfAlgo::AF_SUBSTAT_CAL_OUT_T o;
      c->calSubStats(o, in);
      uint64_t a[10];
      Plain(c->m_sStatBlk, w, x0, y0, std::min(x1, w - 1), std::min(y1, h - 1), a);
      const uint64_t got[10] = {o.u8Fv1, o.u8Fv2, o.u8Fv0, o.u8Aux0, o.u8GSum, o.u8RSum, o.u8BSum, o.u8SCnt, o.u8FvW,
                                o.u8Aux1};
      for (int k = 0; k < 10; ++k) ASSERT_EQ(a[k], got[k]) << x0 << "," << y0 << " " << x1 << "," << y1 << " f" << k;
    }
  }
}

// Each AddRectHalves build adds the half sums of a w x h rectangle, at the given row stride, into
// the 32-bit sums it is handed; starting those sums at 1000 i checks that the kernel adds rather
// than overwrites. Rectangles starting at record 3 stay inside a 20-record row for widths up to
// 17.
TEST_F(AfStatsReference, EveryVectorBuildGivesThePlainHalfSums) {
  std::mt19937 rng(7);
  std::vector<AF_BLOCK_STAT_T> blk(20 * 24);
  Fill(blk.data(), blk.size(), rng);
  using Kernel = void (*)(const AF_BLOCK_STAT_T*, int32_t, int32_t, int32_t, uint32_t*);
  std::vector<Kernel> kernels{&afsums::AddRectHalvesPlain, &afsums::AddRectHalves};
#if defined(__SSE2__)
  kernels.push_back(&afsums::AddRectHalvesSse2);
#endif
#if CPU_HAVE_AVX2_BUILD
  // The AVX2 build is tested only when the CPU reports AVX2.
  if (CpuHasAvx2()) kernels.push_back(&afsums::AddRectHalvesAvx2);
#endif
  // Rectangles of odd and even sizes, rows 20 records apart, added to sums
  // already under way.
  for (int w = 1; w <= 17; ++w) {
    for (int h = 1; h <= 24; h += 5) {
      uint64_t want[afsums::kHalves];
      PlainHalves(&blk[3], 20, 0, 0, w - 1, h - 1, want);
      for (Kernel k : kernels) {
        uint32_t got[afsums::kHalves];
        for (int i = 0; i < afsums::kHalves; ++i) got[i] = 1000u * i;
        k(&blk[3], 20, w, h, got);
        for (int i = 0; i < afsums::kHalves; ++i) ASSERT_EQ(want[i] + 1000u * i, got[i]) << w << "x" << h << " " << i;
      }
    }
  }
  // The largest grid of the largest values: every half sum at its limit.
  std::vector<AF_BLOCK_STAT_T> full(AF_STAT_MAX_BLOCKS);
  // Setting every byte to 0xFF makes every half 0xFFFF, and the total over the full grid must come
  // out exact in 32 bits.
  memset(full.data(), 0xFF, sizeof(AF_BLOCK_STAT_T) * full.size());
  for (Kernel k : kernels) {
    uint32_t got[afsums::kHalves] = {};
    k(full.data(), AF_STAT_MAX_X, AF_STAT_MAX_X, AF_STAT_MAX_Y, got);
    for (int i = 0; i < afsums::kHalves; ++i) ASSERT_EQ(uint32_t{AF_STAT_MAX_BLOCKS} * 0xFFFFu, got[i]) << i;
  }
}

// TileHalves writes, rather than adds, the half sums of count tiles of w x h placed side by side,
// one kHalves group per tile. Starting at row 1, column 1 with count = 22 / w keeps the tiles
// inside the 23-record row, and the extra group preset to 77 must stay untouched.
TEST_F(AfStatsReference, EveryTileBuildGivesThePlainHalfSums) {
  std::mt19937 rng(9);
  std::vector<AF_BLOCK_STAT_T> blk(23 * 9);
  Fill(blk.data(), blk.size(), rng);
  using Kernel = void (*)(const AF_BLOCK_STAT_T*, int32_t, int32_t, int32_t, int32_t, uint32_t*);
  std::vector<Kernel> kernels{&afsums::TileHalvesBase, &afsums::TileHalves};
#if CPU_HAVE_AVX2_BUILD
  if (CpuHasAvx2()) kernels.push_back(&afsums::TileHalvesAvx2);
#endif
  for (int w = 1; w <= 4; ++w) {
    for (int h = 1; h <= 4; ++h) {
      const int count = 22 / w;
      for (Kernel k : kernels) {
        std::vector<uint32_t> got(static_cast<size_t>(count + 1) * afsums::kHalves, 77u);
        k(&blk[23 + 1], 23, w, h, count, got.data());
        for (int t = 0; t < count; ++t) {
          uint64_t want[afsums::kHalves];
          PlainHalves(&blk[23 + 1], 23, t * w, 0, t * w + w - 1, h - 1, want);
          for (int i = 0; i < afsums::kHalves; ++i) {
            ASSERT_EQ(want[i], got[static_cast<size_t>(t) * afsums::kHalves + i]) << w << "x" << h << " tile " << t;
          }
        }
        for (int i = 0; i < afsums::kHalves; ++i) ASSERT_EQ(77u, got[static_cast<size_t>(count) * afsums::kHalves + i]);
      }
    }
  }
}

// Every extraction tile of a frame against plain sums of its blocks. Tiles
// of sx x sy blocks run along the spot row by row; where the spot width is
// not a multiple of sx a tile reaches past the spot, and past the grid it is
// placed like any window (clipped, at least the last column or row).
TEST_F(AfStatsReference, ExtractionTilesMatchPlainSums) {
  // Tile i starts at p = i * sx along a row of the spot, at x0 = X0 + p % W and y0 = Y0 + p / W *
  // sy. For the 37 x 5 grid with sx 2, tile 18 starts at column 36 and its second column is
  // clipped at the grid edge, while tile 19 has p = 38 and starts at column 1 of row 1.
  struct Case {
    int gridW, gridH;
    int32_t ratio[4];  // spot ratio, none for the whole grid
    int X0, Y0, W, H, sx, sy;
  };
  const Case cases[] = {
      {96, 72, {0, 0, 0, 0}, 0, 0, 96, 72, 3, 3},     // the largest grid that extracts whole
      {128, 128, {3, 2, 2, 3}, 22, 22, 84, 84, 3, 3},  // a centred spot of the largest grid
      {100, 90, {3, 2, 2, 3}, 17, 15, 66, 60, 3, 2},
      {37, 5, {0, 0, 0, 0}, 0, 0, 37, 5, 2, 1},        // odd width: tiles past the grid
      {17, 3, {0, 0, 0, 0}, 0, 0, 17, 3, 1, 1},
      {12, 12, {3, -2, -2, 3}, 10, 10, -8, -8, 1, 1},  // a spot of negative size from the tuning
  };
  for (const Case& k : cases) {
    std::unique_ptr<StatsProbe> c(new StatsProbe());
    std::mt19937 rng(static_cast<uint32_t>(k.gridW * 7 + k.gridH));
    c->m_i4StatXNum = k.gridW;
    c->m_i4StatYNum = k.gridH;
    c->m_i4StatBlkW = 16;
    c->m_i4StatBlkH = 16;
    c->m_sAFOutput.i4ROISel = 4;
    c->m_i4ZEExtract = 1;
    memcpy(c->m_i4SpotRatio, k.ratio, sizeof(k.ratio));
    Fill(c->m_sStatBlk, static_cast<size_t>(k.gridW) * k.gridH, rng);
    ASSERT_EQ(0, c->calStats());
    // n counts whole tiles: 37 x 5 / 2 gives 92, and the negative spot gives -8 x -8 / 1 = 64.
    const int n = k.W * k.H / (k.sx * k.sy);
    ASSERT_EQ(n, c->m_i4ExtBlkNum) << k.gridW << "x" << k.gridH;
    // A tile's end is clipped to no less than its clipped start, so a tile wholly past the grid
    // still sums the last column or row.
    const auto clip = [](int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); };
    for (int i = 0; i < n; ++i) {
      const int p = i * k.sx;
      const int x0 = k.X0 + p % k.W;
      const int y0 = k.Y0 + p / k.W * k.sy;
      const int xs = clip(x0, 0, k.gridW - 1);
      const int ys = clip(y0, 0, k.gridH - 1);
      uint64_t a[10];
      Plain(c->m_sStatBlk, k.gridW, xs, ys, clip(x0 + k.sx - 1, xs, k.gridW - 1), clip(y0 + k.sy - 1, ys, k.gridH - 1),
            a);
      const AfAlgo::AF_EXTWIN_T& e = c->m_sExtWin;
      const uint64_t got[10] = {e.u8Fv1[i],  e.u8Fv2[i],  e.u8Fv0[i],  e.u8Aux0[i], e.u8GSum[i],
                                e.u8RSum[i], e.u8BSum[i], e.u8SCnt[i], e.u8FvW[i],  e.u8Aux1[i]};
      for (int f = 0; f < 10; ++f) ASSERT_EQ(a[f], got[f]) << k.gridW << "x" << k.gridH << " tile " << i << " f" << f;
    }
  }
}

// GreenDivisor(d).Div(v) must equal v / d for divisors from 1 to 0xFFFFFFFF, including powers of
// two and values next to 2^16 and 2^31. The numerators checked include 0, values near d and 2d,
// the top of the range, and the largest multiple of d.
TEST(AfGreenDivisor, MatchesIntegerDivision) {
  std::mt19937 rng(11);
  std::vector<uint32_t> divisors{1, 2, 3, 5, 7, 21, 64, 96, 384, 641, 1000, 65535, 65536, 65537, 0x7FFFFFFFu,
                                 0x80000000u, 0x80000001u, 0xFFFFFFFEu, 0xFFFFFFFFu};
  // The | 1 keeps each random divisor odd and never 0, while the random shift spreads their sizes.
  for (int i = 0; i < 40; ++i) divisors.push_back(static_cast<uint32_t>(rng() >> (rng() % 32)) | 1u);
  for (uint32_t d : divisors) {
    const afsums::GreenDivisor div(d);
    std::vector<uint32_t> n{0, 1, d - 1, d, d + 1, 2 * d - 1, 2 * d, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu};
    n.push_back(0xFFFFFFFFu - 0xFFFFFFFFu % d);  // largest multiple
    n.push_back(0xFFFFFFFFu - 0xFFFFFFFFu % d - 1);
    for (int i = 0; i < 2000; ++i) n.push_back(static_cast<uint32_t>(rng()));
    for (uint32_t v : n) ASSERT_EQ(v / d, div.Div(v)) << v << " / " << d;
  }
}

// Each build of the row reduction and of the green division against plain
// arithmetic: the copy, running chunk sums (wrapping at 32 bits), the green
// per block added to the columns and the row's green sum.
TEST_F(AfStatsReference, EveryRowScanBuildGivesThePlainSums) {
  using Kernel = uint32_t (*)(const AF_BLOCK_STAT_T*, AF_BLOCK_STAT_T*, int32_t, const uint32_t*, uint32_t*,
                              const afsums::GreenDivisor&, uint32_t*);
  // A row scan takes the source, destination, width, previous chunk sums, new chunk sums, divisor
  // and column greens, and returns the row's green sum. The greens-only builds take the row,
  // width, divisor and columns.
  std::vector<Kernel> kernels{&afsums::ScanRowBase, &afsums::ScanRow};
  using Greens = uint32_t (*)(const AF_BLOCK_STAT_T*, int32_t, const afsums::GreenDivisor&, uint32_t*);
  std::vector<Greens> greens{&afsums::AddGreensPlain, &afsums::AddGreensBase};
#if defined(__SSE2__)
  greens.push_back(&afsums::AddGreensSse2);
#endif
#if CPU_HAVE_AVX2_BUILD
  if (CpuHasAvx2()) {
    kernels.push_back(&afsums::ScanRowAvx2);
    greens.push_back(&afsums::AddGreensAvx2);
  }
#endif
  // There is one chunk-sum group for each AF_CHUNK_W columns of the widest grid.
  constexpr int kChunks = AF_STAT_MAX_X / AF_CHUNK_W;
  std::mt19937 rng(5);
  for (int n : {1, 7, 8, 9, 15, 16, 17, 37, 72, 96, 127, 128}) {
    for (uint32_t d : {1u, 2u, 21u, 384u, 1000u, 0x80000001u, 0xFFFFFFFFu}) {
      std::vector<AF_BLOCK_STAT_T> row(static_cast<size_t>(n));
      Fill(row.data(), row.size(), rng);
      uint32_t prev[kChunks][afsums::kHalves];
      uint32_t cols0[AF_STAT_MAX_X];
      for (auto& c : prev)
        for (uint32_t& v : c) v = static_cast<uint32_t>(rng());
      for (uint32_t& v : cols0) v = static_cast<uint32_t>(rng());
      // Plain arithmetic.
      uint32_t wantPre[kChunks][afsums::kHalves];
      for (int ch = 0; ch * AF_CHUNK_W < n; ++ch) {
        uint64_t s[afsums::kHalves];
        PlainHalves(row.data(), n, ch * AF_CHUNK_W, 0, std::min(n, (ch + 1) * AF_CHUNK_W) - 1, 0, s);
        // The cast to 32 bits gives the wrap the kernels must reproduce.
        for (int k = 0; k < afsums::kHalves; ++k) wantPre[ch][k] = static_cast<uint32_t>(prev[ch][k] + s[k]);
      }
      uint32_t wantCols[AF_STAT_MAX_X];
      uint32_t wantSum = 0;
      for (int x = 0; x < n; ++x) {
        wantCols[x] = cols0[x] + row[x].u4GSum / d;
        wantSum += row[x].u4GSum / d;
      }
      const afsums::GreenDivisor div(d);
      // Copied to another row, and in place.
      for (Kernel k : kernels) {
        for (bool inPlace : {false, true}) {
          std::vector<AF_BLOCK_STAT_T> dst(static_cast<size_t>(n) + 1);
          Fill(dst.data(), dst.size(), rng);
          // past is the record just after the row, which must be left untouched.
          const AF_BLOCK_STAT_T past = dst[n];
          std::vector<AF_BLOCK_STAT_T> src = row;
          AF_BLOCK_STAT_T* to = inPlace ? src.data() : dst.data();
          uint32_t pre[kChunks][afsums::kHalves];
          uint32_t cols[AF_STAT_MAX_X];
          memcpy(cols, cols0, sizeof(cols));
          // In-place runs pass the same buffer as both source and destination.
          ASSERT_EQ(wantSum, k(src.data(), to, n, prev[0], pre[0], div, cols)) << n << " / " << d;
          ASSERT_EQ(0, memcmp(row.data(), to, sizeof(AF_BLOCK_STAT_T) * n)) << "copy of " << n;
          ASSERT_EQ(0, memcmp(&past, &dst[n], sizeof(past))) << "record past the row";
          for (int ch = 0; ch * AF_CHUNK_W < n; ++ch) {
            ASSERT_EQ(0, memcmp(wantPre[ch], pre[ch], sizeof(pre[ch]))) << n << " chunk " << ch;
          }
          ASSERT_EQ(0, memcmp(wantCols, cols, sizeof(uint32_t) * n)) << n << " / " << d;
          // Columns past n must keep their starting values.
          ASSERT_EQ(0, memcmp(cols0 + n, cols + n, sizeof(uint32_t) * (AF_STAT_MAX_X - n))) << "columns past the row";
        }
      }
      for (Greens g : greens) {
        uint32_t cols[AF_STAT_MAX_X];
        memcpy(cols, cols0, sizeof(cols));
        ASSERT_EQ(wantSum, g(row.data(), n, div, cols)) << n << " / " << d;
        ASSERT_EQ(0, memcmp(wantCols, cols, sizeof(uint32_t) * n)) << n << " / " << d;
        ASSERT_EQ(0, memcmp(cols0 + n, cols + n, sizeof(uint32_t) * (AF_STAT_MAX_X - n))) << "columns past the row";
      }
    }
  }
}

// Grids run from 1 x 1 to the 128 x 128 maximum, including odd widths that end in a partial chunk.
INSTANTIATE_TEST_SUITE_P(Grids, AfStatsReference,
                         ::testing::Values(std::make_pair(128, 128), std::make_pair(96, 72), std::make_pair(37, 5),
                                           std::make_pair(1, 1), std::make_pair(17, 3)));

// 1 x 1 blocks are refused with AF_ERR_BAD_INPUT and an error log before any window is written, so
// the 77 marker in the spot sum survives.
TEST_F(AfStats, ZeroBlockSizeFailsWithoutTouchingWindows) {
  camtest::LogCapture logs;
  c->m_sSpotWin.u8Fv2 = 77;
  c->m_i4StatBlkW = 1;
  c->m_i4StatBlkH = 1;
  EXPECT_EQ(AF_ERR_BAD_INPUT, c->calStats());
  EXPECT_TRUE(logs.Contains("[div0] INVALID INPUT 0", 'E', "AfAlgo"));
  EXPECT_EQ(77u, c->m_sSpotWin.u8Fv2);
}

// A zero-column grid is refused before any division. The log shows the window's last column as -1
// against the 128 limit, and m_i4AFWinW stays 0.
TEST_F(AfStats, ZeroColumnGridIsRejectedWithoutDividing) {
  camtest::LogCapture logs;
  c->m_i4StatXNum = 0;
  c->m_sAFArea.sRect.i4W = 640;
  c->m_sAFArea.sRect.i4H = 480;
  EXPECT_EQ(AF_ERR_BAD_INPUT, c->calStats());
  EXPECT_TRUE(logs.Contains("[div0] asc_x_end: -1  MAX_AF_HW_WIN_X: 128", 'I'));
  EXPECT_EQ(0, c->m_i4AFWinW);
}

TEST_F(AfStats, RectanglePlacementAtBorders) {
  AfAlgo::AF_SUBSTAT_CAL_OUT_T o;
  // Blocks 0..2 with a growth of 2 cannot grow left, so the right side takes all 4, giving 0..6,
  // or 7 blocks; blocks 9..11 mirror this to 5..11.
  AfAlgo::AF_SUBSTAT_CAL_IN_T in{0, 0, 2, 0, 2, 0, 12, 12, 1, 0};
  c->calSubStats(o, in);
  EXPECT_EQ(Rect(Fv2, 0, 0, 6, 0), o.u8Fv2);  // grows right by 4
  EXPECT_EQ(7u, o.u8BlkNum);
  in = {9, 0, 11, 0, 2, 0, 12, 12, 1, 0};
  c->calSubStats(o, in);
  EXPECT_EQ(Rect(Fv2, 5, 0, 11, 0), o.u8Fv2);  // grows left by 4
  in = {1, 0, 11, 0, 3, 0, 12, 12, 1, 0};
  c->calSubStats(o, in);
  EXPECT_EQ(Rect(Fv2, 1, 0, 11, 0), o.u8Fv2);  // no room on either side
  in = {0, 0, 11, 0, 1, 0, 12, 12, 1, 0};
  c->calSubStats(o, in);
  EXPECT_EQ(12u, o.u8BlkNum);  // start never below block 0
  in = {3, 0, 5, 0, -2, 0, 12, 12, 1, 0};
  c->calSubStats(o, in);
  EXPECT_EQ(3u, o.u8BlkNum);  // a negative extension does not shrink the window
}

// A mask value of 0 removes block (0,0) from the main sums, and with i4Rest at 1 its values go to
// the rest sums instead. GSum and the block count still cover both blocks.
TEST_F(AfStats, MaskedBlocksFeedOnlyRestSums) {
  for (int i = 0; i < 144; ++i) c->m_i4FvBlkMask[i] = 1;
  c->m_i4FvBlkMask[0] = 0;
  AfAlgo::AF_SUBSTAT_CAL_OUT_T o;
  AfAlgo::AF_SUBSTAT_CAL_IN_T in{0, 0, 1, 0, 0, 0, 12, 12, 0, 1};
  c->calSubStats(o, in);
  EXPECT_EQ(Fv2(1, 0), o.u8Fv2);
  EXPECT_EQ(Fv2(0, 0), o.u8RestFv2);
  EXPECT_EQ(2u, o.u8RestAux0);
  EXPECT_EQ(2u * 1280u, o.u8GSum);
  EXPECT_EQ(2u, o.u8BlkNum);
  in.i4Rest = 0;
  c->calSubStats(o, in);
  EXPECT_EQ(0u, o.u8RestFv2);
}

// The first step's rest is added back into the spot sum, and later steps reuse it, so a change in
// the masked block does not move the result.
TEST_F(AfStats, RestOfTheFirstStepIsCarriedThroughTheSearch) {
  for (int i = 0; i < 144; ++i) c->m_i4FvBlkMask[i] = 1;
  c->m_i4FvBlkMask[0] = 0;  // block (0,0) excluded by the point-light mask
  c->m_i4PLOn = 1;
  c->m_i4PLSearch = 1;
  c->m_sPLParam.CtrlExtMode = 1;
  ASSERT_EQ(0, c->calStats());
  const uint64_t first = c->m_sSpotWin.u8Fv2;
  EXPECT_EQ(Rect(Fv2, 0, 0, 11, 11), first);  // rest added back
  // A StepNum of 5 puts calStats past the first step of the search.
  c->m_sFvMain.i4StepNum = 5;
  c->m_sStatBlk[0].u4Fv2 = 100000;  // the masked block changes during the search
  ASSERT_EQ(0, c->calStats());
  EXPECT_EQ(first, c->m_sSpotWin.u8Fv2);
}

// ROI selection 3 gives a 6 x 6 advanced grid of 2 x 2 blocks with no growth, plus one scene
// window equal to the spot.
TEST_F(AfStats, FaceSelectionUsesSixBySixWithoutExtension) {
  c->m_sAFOutput.i4ROISel = 3;
  ASSERT_EQ(0, c->calStats());
  EXPECT_EQ(36, c->m_i4AdvWinNum);
  EXPECT_EQ(1, c->m_i4SceWinNum);
  EXPECT_EQ(Rect(Fv2, 0, 0, 1, 1), c->m_sAdvWin.u8Fv2[0]);
  EXPECT_EQ(Rect(Fv2, 10, 10, 11, 11), c->m_sAdvWin.u8Fv2[35]);
  EXPECT_EQ(c->m_sSpotWin.u8Fv2, c->m_sSceWin.u8Fv2[0]);
}

TEST_F(AfStats, NoSelectionWithMultiZoneHasNoSceneWindows) {
  // ROI selection 0 with multi-zone on produces no multi or scene windows, and the AF value is 0.
  c->m_sAFOutput.i4ROISel = 0;
  c->m_i4MultiZoneEnable = 1;
  ASSERT_EQ(0, c->calStats());
  EXPECT_EQ(0, c->m_i4MulWinNum);
  EXPECT_EQ(0, c->m_i4SceWinNum);
  EXPECT_EQ(0, c->getAFValue(FV_MODE_1));
}

// A 4 x 6 zone grid on 12 x 12 blocks gives zones of 3 x 2 blocks and 24 windows, with an area of
// 6 blocks x 128. A 6 x 5 grid of 30 zones goes over the limit of 25 and is refused.
TEST_F(AfStats, MultiZoneGridLimit) {
  camtest::LogCapture logs;
  c->m_i4MultiZoneEnable = 1;
  c->m_i4MZNumX = 4;
  c->m_i4MZNumY = 6;
  ASSERT_EQ(0, c->calStats());
  EXPECT_EQ(24, c->m_i4MulWinNum);
  EXPECT_EQ(24, c->m_i4SceWinNum);
  EXPECT_EQ(Rect(Fv2, 0, 0, 2, 1), c->m_sMulWin.u8Fv2[0]);
  EXPECT_EQ(6u * 128u, c->m_sMulWin.u8Area[0]);
  c->m_i4MZNumX = 6;
  c->m_i4MZNumY = 5;
  EXPECT_EQ(AF_ERR_BAD_INPUT, c->calStats());
  EXPECT_TRUE(logs.Contains("[div0] m_i4MulWinNum: 30  MAX_AF_MULWIN_NUM: 25", 'I'));
}

// Extraction tiles the 40 x 40 spot in 2 x 2 blocks, row by row, 20 tiles per row and 400 in all.
TEST_F(AfStats, ExtractionTilesTheSpot) {
  Grid(40, 40);
  c->m_i4ZEExtract = 1;
  ASSERT_EQ(0, c->calStats());
  EXPECT_EQ(400, c->m_i4ExtBlkNum);
  EXPECT_EQ(Rect(Fv2, 0, 0, 1, 1), c->m_sExtWin.u8Fv2[0]);
  EXPECT_EQ(Rect(Fv2, 2, 0, 3, 1), c->m_sExtWin.u8Fv2[1]);
  EXPECT_EQ(Rect(Fv2, 0, 2, 1, 3), c->m_sExtWin.u8Fv2[20]);
  EXPECT_EQ(Rect(Fv2, 38, 38, 39, 39), c->m_sExtWin.u8Fv2[399]);
}

// Correlation compares this frame's profile with the one kept from the previous call, so the first
// call only stores it. The same picture again gives 1, and the x*x % 5 column pattern against the
// earlier x % 3 one gives about 0.0349.
TEST_F(AfStats, ProfileCorrelationAgainstThePreviousFrame) {
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) c->m_sStatBlk[y * 12 + x].u4GSum = 1280u * (1 + x % 3);
  ASSERT_EQ(0, c->calStats());
  ASSERT_EQ(0, c->calStats());
  EXPECT_FLOAT_EQ(1.0f, c->m_fProfileCorr);  // same picture twice
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) c->m_sStatBlk[y * 12 + x].u4GSum = 1280u * (1 + (x * x) % 5);
  ASSERT_EQ(0, c->calStats());
  EXPECT_NEAR(0.0349, c->m_fProfileCorr, 0.001);
}

TEST_F(AfStats, ProfileCorrelationOfProfilesNearTheWordLimit) {
  // Column profiles alternating between 0 and about 2^32 and then swapping
  // places: the float products of the correlation overflow, and the ratio
  // is then formed in double (a perfect anti-correlation squares to 1).
  Grid(12, 1);
  c->m_i4StatBlkW = 1;  // one green sample a block: the profile is the sum itself
  c->m_i4StatBlkH = 2;
  auto fill = [&](int phase) {
    for (int x = 0; x < 12; ++x) c->m_sStatBlk[x].u4GSum = (x + phase) % 2 != 0 ? 0xFFFFFFF0u : 0u;
  };
  fill(0);
  ASSERT_EQ(0, c->calStats());
  fill(1);
  ASSERT_EQ(0, c->calStats());
  EXPECT_FLOAT_EQ(1.0f, c->m_fProfileCorrH);
  EXPECT_FLOAT_EQ(1.0f, c->m_fProfileCorr);
}

TEST_F(AfStats, FlatnessLevelsFromTheSceneTuning) {
  // Profile deviation 2 in both directions: columns and rows alternate.
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) c->m_sStatBlk[y * 12 + x].u4GSum = 128u * (100 + 4 * (x % 2) + 4 * (y % 2));
  struct Case {
    int32_t packed;
    int32_t flat[3];
  };
  // Level 1 from the low digits, level 2 from the next three, level 3 above.
  const Case table[] = {
      {0, {1, 1, 1}},        // all three default to 6
      {2000005, {1, 1, 0}},  // 5; level 2 falls back to 5; 2
      {3002, {0, 1, 0}},     // 2, 3, level 3 falls back to 2
      {1, {0, 0, 0}},
  };
  for (const Case& k : table) {
    // A level reads 1 only where the deviation of 2 is below its threshold, so thresholds 5 and 3
    // give 1 while 2 and 1 give 0.
    c->m_sNVRAM.i4SceneDet[43] = k.packed;
    ASSERT_EQ(0, c->calStats());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(k.flat[i], c->m_i4ProfileFlat[i]) << k.packed << " level " << i;
  }
}

TEST_F(AfStats, PerfectlyFlatFrameIsFlatWithDefaultTuning) {
  // A grid with the same GSum everywhere has no deviation and is flat at every level.
  ASSERT_EQ(0, c->calStats());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(1, c->m_i4ProfileFlat[i]) << i;
}

class AfHwThreshold : public ::testing::Test {
 protected:
  // There are three ISO points, 100, 200 and 400. GMR row g rises from 10 + g to 40 + g, the Fv1
  // thresholds run from 1000 to 3000, and the other thresholds from 10 to 50.
  void SetUp() override {
    c.reset(new StatsProbe());
    NVRAM_AF_THRES& t = c->m_sHwTuning;
    t.i4ISONum = 3;
    t.i4ISO[0] = 100;
    t.i4ISO[1] = 200;
    t.i4ISO[2] = 400;
    for (int g = 0; g < 7; ++g) {
      t.i4GMR[g][0] = 10 + g;
      t.i4GMR[g][1] = 20 + g;
      t.i4GMR[g][2] = 40 + g;
    }
    t.i4HwThFv1[0] = 1000;
    t.i4HwThFv1[1] = 2000;
    t.i4HwThFv1[2] = 3000;
    t.i4HwTh[0] = 10;
    t.i4HwTh[1] = 30;
    t.i4HwTh[2] = 50;
  }
  std::unique_ptr<StatsProbe> c;
};

// ISO 150 lies halfway between 100 and 200, giving 1500 for FV_MODE_1 and 20 for modes 0 and 2,
// which read i4HwTh. ISO 600 extends the last pair: 3000 + 1000 = 4000.
TEST_F(AfHwThreshold, InterpolatesPerFilter) {
  c->m_i4ISO = 150;
  EXPECT_EQ(1500, c->getHW_TH(FV_MODE_1));
  EXPECT_EQ(20, c->getHW_TH(FV_MODE_0));
  EXPECT_EQ(20, c->getHW_TH(FV_MODE_2));
  c->m_i4ISO = 50;  // below the axis: extrapolated
  EXPECT_EQ(501, c->getHW_TH(FV_MODE_1));  // half step rounds toward the first point
  c->m_i4ISO = 600;
  EXPECT_EQ(4000, c->getHW_TH(FV_MODE_1));
}

// getGMR clamps ISO to the table: 50 gives the first point's values, and 300, halfway between 200
// and 400, gives 30 for the first entry.
TEST_F(AfHwThreshold, GmrClampsIso) {
  int32_t g[7];
  c->m_i4ISO = 50;
  c->getGMR(g[0], g[1], g[2], g[3], g[4], g[5], g[6]);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(10 + i, g[i]);
  c->m_i4ISO = 300;
  c->getGMR(g[0], g[1], g[2], g[3], g[4], g[5], g[6]);
  EXPECT_EQ(30, g[0]);
}

// With a single ISO point there is no pair to interpolate, so the threshold is 0 and getGMR leaves
// its outputs untouched.
TEST_F(AfHwThreshold, SinglePointTableGivesNothing) {
  c->m_sHwTuning.i4ISONum = 1;
  c->m_i4ISO = 150;
  EXPECT_EQ(0, c->getHW_TH(FV_MODE_1));
  int32_t g[7] = {-1, -1, -1, -1, -1, -1, -1};
  c->getGMR(g[0], g[1], g[2], g[3], g[4], g[5], g[6]);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(-1, g[i]);
}

// A point count above 8 is read as 8, so ISO 900 extends the pair at 700 and 800: 80 + 10 = 90.
TEST_F(AfHwThreshold, OversizedPointCountUsesEight) {
  c->m_sHwTuning.i4ISONum = 1000;
  for (int i = 0; i < 8; ++i) {
    c->m_sHwTuning.i4ISO[i] = 100 * (i + 1);
    c->m_sHwTuning.i4HwThFv1[i] = 10 * (i + 1);
  }
  c->m_i4ISO = 900;
  EXPECT_EQ(90, c->getHW_TH(FV_MODE_1));
}

TEST(AfDynamicThreshold, BaseRatiosAndPeakCount) {
  std::unique_ptr<StatsProbe> c(new StatsProbe());
  c->m_sAF_Coef.i4BaseRatioMain = 30;
  c->m_sAF_Coef.i4BaseRatioSub = 20;
  const int32_t dyn[5] = {2, 5, 1, 7, 60};
  memcpy(c->m_i4DynTh, dyn, sizeof(dyn));
  int64_t m = 0, s = 0;
  int64_t one[1] = {5};
  // The first call returns the base ratios unchanged.
  c->calLUTHWDynamicTH(0, one, 0, &m, &s);
  EXPECT_EQ(30, m);
  EXPECT_EQ(20, s);
  int64_t rising[6] = {1, 2, 3, 4, 5, 6};  // one peak, at the end
  c->calLUTHWDynamicTH(5, rising, 5, &m, &s);
  EXPECT_EQ(30 + 5 * 3, m);  // maximum 3 steps beyond the allowance
  EXPECT_EQ(20, s);
  int64_t bumpy[7] = {5, 1, 5, 1, 5, 1, 5};  // four peaks
  c->calLUTHWDynamicTH(3, bumpy, 6, &m, &s);
  EXPECT_EQ(30 + 21 + 5, m);
  EXPECT_EQ(20 + 21 + 5, s);
  c->calLUTHWDynamicTH(6, bumpy, 6, &m, &s);
  // The last word of m_i4DynTh, 60, caps the main ratio.
  EXPECT_EQ(60, m);  // 30 + 21 + 20 capped
  EXPECT_EQ(20 + 21, s);
}

class AfHwConfig : public ::testing::Test {
 protected:
  // Sensor and statistics sizes are 4000 x 3000, and m_i4HwCfgNum is expected to take
  // m_i4FrameCount.
  void SetUp() override {
    c.reset(new StatsProbe());
    c->m_i4SensorW = c->m_i4StatW = 4000;
    c->m_i4SensorH = c->m_i4StatH = 3000;
    c->m_i4FrameCount = 17;
  }
  // Sets the AF area; i4Info 9 is checked to reach the config's i4RoiInfo.
  void Area(int x, int y, int w, int h) {
    c->m_sAFArea.sRect.i4X = x;
    c->m_sAFArea.sRect.i4Y = y;
    c->m_sAFArea.sRect.i4W = w;
    c->m_sAFArea.sRect.i4H = h;
    c->m_sAFArea.sRect.i4Info = 9;
  }
  AF_CONFIG_T& cfg() { return c->m_sAFOutput.sAFStatConfig; }
  std::unique_ptr<StatsProbe> c;
};

// The full 4000 x 3000 area gives 126 x 126 blocks and sets all four WFV words to 230. A 640 x 480
// area at 10, 20 gives 78 x 60 blocks and keeps its origin.
TEST_F(AfHwConfig, BlockGridFromTheWindow) {
  Area(0, 0, 4000, 3000);
  EXPECT_EQ(0, c->updateHwConfig());
  EXPECT_EQ(126, cfg().i4BlkNumX);
  EXPECT_EQ(126, cfg().i4BlkNumY);
  EXPECT_EQ(4000, cfg().i4RoiW);
  EXPECT_EQ(9, cfg().i4RoiInfo);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(230, cfg().i4WFV[i]);
  EXPECT_EQ(17, c->m_i4HwCfgNum);
  Area(10, 20, 640, 480);
  c->updateHwConfig();
  EXPECT_EQ(78, cfg().i4BlkNumX);
  EXPECT_EQ(60, cfg().i4BlkNumY);
  EXPECT_EQ(10, cfg().i4RoiX);
}

TEST_F(AfHwConfig, BlockModesRaiseTheMinimum) {
  cfg().i4BlkModeH = 1;
  cfg().i4BlkModeV = 3;
  Area(0, 0, 640, 480);
  c->updateHwConfig();
  EXPECT_EQ(18, cfg().i4BlkNumX);  // 640 / 32 = 20, lowered to 18
  EXPECT_EQ(12, cfg().i4BlkNumY);  // 480 / 32 = 15, lowered to 12
}

// A zero-width area leaves the config exactly as it was, byte for byte, while m_i4HwCfgNum still
// takes the new frame count, 40.
TEST_F(AfHwConfig, EmptyAreaKeepsConfigurationButMovesNumber) {
  Area(0, 0, 640, 480);
  c->updateHwConfig();
  const AF_CONFIG_T before = cfg();
  c->m_i4FrameCount = 40;
  Area(5, 5, 0, 480);
  c->updateHwConfig();
  EXPECT_EQ(0, memcmp(&before, &cfg(), sizeof(before)));
  EXPECT_EQ(40, c->m_i4HwCfgNum);
}

// Filter mode 1 keeps the config's own coefficients. Mode 3 with ROI selection 3 takes the face
// coefficients, while mode 3 with ROI selection 4 takes m_i4CfgFilterCoef, which is 211 at index
// 11.
TEST_F(AfHwConfig, FaceFilterSetOnlyInModesTwoAndThree) {
  for (int i = 0; i < 12; ++i) {
    c->m_i4FdFilterCoef[i] = 100 + i;
    c->m_i4CfgFilterCoef[i] = 200 + i;
    cfg().i4FilterCoef[i] = 300 + i;
  }
  Area(0, 0, 640, 480);
  c->m_i4FdFilterMode = 1;
  c->updateHwConfig();
  EXPECT_EQ(300, cfg().i4FilterCoef[0]);
  c->m_i4FdFilterMode = 3;
  c->m_sAFOutput.i4ROISel = 3;
  c->updateHwConfig();
  EXPECT_EQ(100, cfg().i4FilterCoef[0]);
  c->m_sAFOutput.i4ROISel = 4;
  c->updateHwConfig();
  EXPECT_EQ(211, cfg().i4FilterCoef[11]);
}

// An m_i4HwTuneEnable of 1 copies m_i4HwTuneTH into the config thresholds and, with debug on, logs
// [tuningHwConfig]. A value of 2 does neither, leaving i4HwTh[0] at 0.
TEST_F(AfHwConfig, OverrideSwitchBits) {
  camtest::LogCapture logs;
  c->m_i4DbgEnable = 1;
  Area(0, 0, 640, 480);
  c->m_i4HwTuneTH[0] = 11;
  c->m_i4HwTuneTH[1] = 22;
  c->m_i4HwTuneTH[2] = 33;
  c->m_i4HwTuneEnable = 2;
  c->updateHwConfig();
  EXPECT_EQ(0, cfg().i4HwTh[0]);
  EXPECT_FALSE(logs.Contains("[tuningHwConfig]"));
  c->m_i4HwTuneEnable = 1;
  c->updateHwConfig();
  EXPECT_EQ(11, cfg().i4HwTh[0]);
  EXPECT_EQ(33, cfg().i4HwTh[2]);
  EXPECT_TRUE(logs.Contains("[tuningHwConfig]"));
}

}  // namespace
}  // namespace NS3A
