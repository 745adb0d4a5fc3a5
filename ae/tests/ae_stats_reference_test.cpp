// The vectorised statistics loops against the plain per-block arithmetic:
// random grids, layouts, windows, gains and buffer words, on both the
// baseline and the wider build, must give bit-identical grids and sums.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "ae_algo.h"
#include "ae_internal.h"
#include "tests/ae_fixture.h"

namespace {

using NS3A::AeAlgoIp;

// Builds a 16-bit word from two bytes, low byte first, so the reference can read a word at any
// byte offset without an aligned load; the caller must keep off + 1 inside the buffer.
uint32_t rd16(const std::vector<uint8_t>& b, size_t off) { return b[off] | (static_cast<uint32_t>(b[off + 1]) << 8); }

// Compares the precomputed divider with plain unsigned division. It uses fixed divisors at the
// small, power-of-two and range-limit edges plus 200 random ones, and each divisor gets edge and
// random dividends.
TEST(AeDivU32, MatchesDivision) {
  std::mt19937 rng(7);
  std::vector<uint32_t> divisors = {1, 2, 3, 7, 48, 255, 256, 641, 65535, 65536, 0x7FFFFFFFu, 0x80000000u,
                                    0xFFFFFFFEu, 0xFFFFFFFFu};
  // rng() % 0xFFFFFFFF lies in 0..0xFFFFFFFE, so adding 1 gives divisors in 1..0xFFFFFFFF and
  // never zero.
  for (int i = 0; i < 200; ++i) divisors.push_back(1 + rng() % 0xFFFFFFFFu);
  for (uint32_t d : divisors) {
    const NS3A::aeint::DivU32 div(d);
    // The edge dividends wrap in unsigned arithmetic for large divisors. For example, d =
    // 0xFFFFFFFF gives d + 1 = 0 and 2 * d - 1 = 0xFFFFFFFD, and these stay valid dividends.
    std::vector<uint32_t> values = {0, 1, d - 1, d, d + 1, 2 * d - 1, 0x7FFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu};
    for (int i = 0; i < 200; ++i) values.push_back(static_cast<uint32_t>(rng()));
    // ASSERT ends the test at the first mismatch and prints the dividend and divisor that failed.
    for (uint32_t a : values) ASSERT_EQ(div(a), a / d) << a << " / " << d;
  }
}

// A v4p0 frame with a random layout; the reference below reads its buffers
// word by word the way the statistics entry is specified.
struct RandomFrame {
  uint32_t W, H;
  uint32_t s1Bytes, s2U16, s3U16, s4U16;  // AAO segment sizes per line
  uint32_t p1U16, p2U16, p3U16, p4U16;    // PSO segment sizes per line
  // Window bounds are in block units and inclusive: the reference clamps the end to the last block
  // and takes width as end - start + 1.
  uint32_t winX0, winX1, winY0, winY1;
  int32_t aeMode;
  // Drawn in 0..6. This covers 0, which still sizes cells as 5 but writes no cell, and values
  // above 5, which are clamped to 5.
  uint8_t blkX, blkY;
  AWB_GAIN_T gain;
  // The plane is pre-filled with 0xDEAD in the constructor, so any entry the statistics call
  // leaves unwritten shows up in the comparison.
  std::vector<uint8_t> aao, pso;
  std::vector<uint16_t> plane;
  AAO_PROC_INFO_T proc;

  // Segment 1 is counted in bytes and the other three in 16-bit words, hence the factor 2 on
  // those.
  size_t aaoLine() const { return s1Bytes + 2u * s2U16 + 2u * s3U16 + 2u * s4U16; }
  size_t psoLine() const { return 2u * (p1U16 + p2U16 + p3U16 + p4U16); }

  explicit RandomFrame(std::mt19937& rng) {
    // Gives lo..hi inclusive. Every range used has hi >= lo, so the modulus is never zero.
    auto pick = [&](uint32_t lo, uint32_t hi) { return lo + rng() % (hi - lo + 1); };
    W = pick(1, 130);
    H = pick(1, 100);
    // Segment 1 holds four words (8 bytes) per block. A third of frames add 2..12 bytes of padding
    // at the line end; the padding is always even.
    s1Bytes = 8 * W + 2 * (rng() % 3 == 0 ? pick(1, 6) : 0);
    s2U16 = pick(0, 40);
    // Segment 3 holds at least one word per block and segment 4 at least (W + 1) / 2 words, each
    // sometimes padded.
    s3U16 = W + (rng() % 2 == 0 ? pick(0, 5) : 0);
    s4U16 = (W + 1) / 2 + (rng() % 2 == 0 ? pick(0, 5) : 0);
    p1U16 = 4 * W + (rng() % 3 == 0 ? pick(1, 6) : 0);
    p2U16 = pick(0, 20);
    p3U16 = W + (rng() % 2 == 0 ? pick(0, 5) : 0);
    p4U16 = pick(0, 20);
    // Windows inside, across and outside the grid.
    winX0 = rng() % (W + 5);
    // A quarter of the windows end at W + 10, past the grid. The others end up to W + 4 blocks
    // after their start, so windows inside, straddling and beyond the grid all occur.
    winX1 = rng() % 4 == 0 ? W + 10 : winX0 + rng() % (W + 5);
    winY0 = rng() % (H + 5);
    winY1 = rng() % 4 == 0 ? H + 10 : winY0 + rng() % (H + 5);
    // Mode 17 is the one case where the reference narrows the cell-sizing width to the span
    // between the window's quarter points.
    aeMode = rng() % 4 == 0 ? 17 : 0;
    blkX = static_cast<uint8_t>(rng() % 7);
    blkY = static_cast<uint8_t>(rng() % 7);
    // Besides typical gains of 256..2048, a third of draws take these extremes, which push gained
    // values far past the 255 limit.
    const int32_t gains[] = {1, 512, 1024, 4095, 65535, 65536, 1 << 20, INT32_MAX};
    gain.i4R = rng() % 3 == 0 ? gains[rng() % 8] : static_cast<int32_t>(pick(256, 2048));
    gain.i4G = rng() % 3 == 0 ? gains[rng() % 8] : static_cast<int32_t>(pick(256, 2048));
    gain.i4B = rng() % 3 == 0 ? gains[rng() % 8] : static_cast<int32_t>(pick(256, 2048));
    // Buffer words: a mix of zeros, 12-bit values and the whole 16-bit range.
    auto word = [&]() -> uint16_t {
      switch (rng() % 4) {
        case 0: return 0;
        case 1: return static_cast<uint16_t>(rng() % 4096);
        default: return static_cast<uint16_t>(rng());
      }
    };
    // Room after the H block lines for five strides of u4HistStride (768 bytes, set in attach)
    // plus 64 bytes of slack.
    aao.resize(aaoLine() * H + 5 * 768 + 64);
    // Words are filled two bytes at a time, and i + 1 < size stops before a trailing odd byte.
    for (size_t i = 0; i + 1 < aao.size(); i += 2) {
      const uint16_t v = word();
      memcpy(&aao[i], &v, 2);
    }
    pso.resize(psoLine() * H + 64);
    for (size_t i = 0; i + 1 < pso.size(); i += 2) {
      const uint16_t v = word();
      memcpy(&pso[i], &v, 2);
    }
    plane.assign(static_cast<size_t>(W) * H, 0xDEAD);
    // Starts from a valid process record and then overrides fields. The AWB gains reuse the
    // frame's colour gains, so the colour grids and the linear transform see the same gains.
    aetest::validProcInfo(&proc);
    proc.u4AWBGain[0] = static_cast<uint32_t>(gain.i4R);
    proc.u4AWBGain[1] = static_cast<uint32_t>(gain.i4G);
    proc.u4AWBGain[2] = static_cast<uint32_t>(gain.i4B);
    proc.u4Path = rng() % 2;
    for (int k = 0; k < 4; ++k) {
      proc.u4OBOffset[k] = pick(0, 400);
      proc.u4OBGain[k] = pick(256, 1024);
    }
    // Every unit is at least 1. The reference divides by each one, and CheckAndRepair below shows
    // that a zero unit makes checkAaoProcInfoValid return 0.
    proc.u4OBGainUnit = pick(1, 1024);
    proc.u4PreGain1Unit = pick(1, 1024);
    for (int k = 0; k < 3; ++k) proc.u4PreGain1[k] = pick(1, 2048);
    proc.u4AWBGainUnit = pick(1, 1024);
    proc.u4CCMUnit = pick(1, 512);
    // Matrix entries fall in -100..499; the next line then keeps the first entry positive, in
    // 1..600.
    for (int k = 0; k < 9; ++k) proc.i4CCM[k] = static_cast<int32_t>(pick(0, 600)) - 100;
    proc.i4CCM[0] = static_cast<int32_t>(pick(1, 600));
    for (int k = 0; k < 3; ++k) proc.u4YCoef[k] = pick(0, 300);
  }

  // Copies the drawn layout into the object's geometry fields. Blocks are four words in both AAO
  // and PSO. m_pu2AEBlockLum aliases this frame's plane, so the statistics entry writes the plane
  // the test later compares.
  void attach(AeAlgoIp& ae) {
    ae.m_i4MaxBlkW = static_cast<int32_t>(W);
    ae.m_i4MaxBlkH = static_cast<int32_t>(H);
    ae.m_pu2AEBlockLum = plane.data();
    ae.m_u4AEWinX0 = winX0;
    ae.m_u4AEWinX1 = winX1;
    ae.m_u4AEWinY0 = winY0;
    ae.m_u4AEWinY1 = winY1;
    ae.m_i4AEMode = aeMode;
    ae.u4Seg1LineBytes = s1Bytes;
    ae.u4Seg1BlkU16 = 4;
    // s1Bytes is always even (8W plus an even padding), so halving it loses nothing.
    ae.u4Seg1LineU16 = s1Bytes / 2;
    ae.u4Seg2LineBytes = 2 * s2U16;
    ae.u4Seg2LineU16 = s2U16;
    ae.u4Seg3LineBytes = 2 * s3U16;
    ae.u4Seg3LineU16 = s3U16;
    ae.u4Seg4LineBytes = 2 * s4U16;
    ae.u4Seg4LineU16 = s4U16;
    ae.u4HistStride = 768;
    ae.u4PSOBlkU16 = 4;
    ae.u4PSOSeg1LineU16 = p1U16;
    ae.u4PSOSeg2LineU16 = p2U16;
    ae.u4PSOSeg3LineU16 = p3U16;
    ae.u4PSOSeg4LineU16 = p4U16;
  }
};

// What the statistics entry must produce, computed block by block.
struct Expected {
  std::vector<uint16_t> plane;
  uint32_t scene[3];
  // Only the sums are zero-initialised, because the reference accumulates into them; scene and the
  // channel arrays are assigned outright.
  uint32_t grid5[5][5] = {};
  uint32_t lum[225] = {}, cnt[225] = {}, r[225] = {}, g[225] = {}, b[225] = {};
  uint32_t lr[225] = {}, lg[225] = {}, lgb[225] = {}, lb[225] = {}, ly[225] = {};
  uint32_t chMean[3], chDev[3], chCnt[3];
};

// Rounded mean limited to 255. For example, sum 5 over n 2 gives (5 + 1) / 2 = 3. Callers pass n =
// xr * yr or x15 * y15, which are never zero.
uint32_t avg255(uint32_t sum, uint32_t n) {
  const uint32_t v = (sum + n / 2) / n;
  return v > 255 ? 255 : v;
}

// Recomputes every statistic with straightforward per-block loops from the same buffers and
// record, in unsigned 32-bit arithmetic throughout.
Expected Reference(const RandomFrame& f) {
  Expected e;
  const uint32_t W = f.W, H = f.H;
  const size_t line = f.aaoLine();
  // Luminance plane from segment 3: W words, then segments 4, 1 and 2 of
  // the next line (as 16-bit word counts) to the next line's words.
  e.plane.resize(static_cast<size_t>(W) * H);
  // Each row's luminance starts after segments 1 and 2. Adding lumLine steps over this row's W
  // words and the next line's segments 4, 1 and 2. Each word is rounded from 16 to 12 bits: 0x0FF8
  // gives (4088 + 8) >> 4 = 256.
  const size_t lumLine = 2u * W + 2u * (f.s4U16 + f.s1Bytes / 2 + f.s2U16);
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x)
      e.plane[y * W + x] =
          static_cast<uint16_t>((rd16(f.aao, f.s1Bytes + 2 * f.s2U16 + y * lumLine + 2 * x) + 8) >> 4);
  // Scene colour: lines of W blocks followed by segments 2 to 4.
  const size_t sceneLine = 8u * W + 2u * (f.s2U16 + f.s3U16 + f.s4U16);
  // sum holds the rounded scene colour; all and nz hold the rounded channel sums and the count of
  // non-zero raw words.
  uint32_t sum[3] = {}, nz[3] = {}, all[3] = {};
  const uint32_t gains[3] = {static_cast<uint32_t>(f.gain.i4R), static_cast<uint32_t>(f.gain.i4G),
                             static_cast<uint32_t>(f.gain.i4B)};
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x)
      for (int c = 0; c < 3; ++c) sum[c] += (rd16(f.aao, y * sceneLine + 8 * x + 2 * c) + 8) >> 4;
  for (int c = 0; c < 3; ++c) {
    // The mean is taken per block before the gain, in units of 512 with rounding. Mean 100 at gain
    // 1024 gives (102400 + 256) >> 9 = 200, limited to 255 on the next line.
    const uint32_t v = ((sum[c] / (W * H)) * gains[c] + 256) >> 9;
    e.scene[c] = v > 255 ? 255 : v;
  }
  // Channel statistics over whole lines.
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x)
      for (int c = 0; c < 3; ++c) {
        const uint32_t v = rd16(f.aao, y * line + 8 * x + 2 * c);
        all[c] += (v + 8) >> 4;
        // Counts raw words that are non-zero, even when rounding takes them to 0;
        // ColourAndCountGridsLimitAndRound relies on this.
        nz[c] += v != 0;
      }
  for (int c = 0; c < 3; ++c) {
    e.chCnt[c] = nz[c];
    // When the rounded sum is below the count, for example all 2 over nz 4, the mean is 1 instead
    // of 0; no non-zero words gives 0.
    e.chMean[c] = nz[c] == 0 ? 0 : (nz[c] <= all[c] ? all[c] / nz[c] : 1);
    uint32_t dev = 0;
    for (uint32_t y = 0; y < H; ++y)
      for (uint32_t x = 0; x < W; ++x) {
        const uint32_t v = rd16(f.aao, y * line + 8 * x + 2 * c);
        if (v == 0) continue;
        // The deviation sums the absolute differences from the mean over non-zero blocks only.
        const int32_t d = static_cast<int32_t>((v + 8) >> 4) - static_cast<int32_t>(e.chMean[c]);
        dev += static_cast<uint32_t>(d < 0 ? -d : d);
      }
    e.chDev[c] = dev;
  }
  // Window and cells.
  uint32_t Xc = std::min<uint32_t>(f.blkX, 5), Yc = std::min<uint32_t>(f.blkY, 5);
  // A block count of 0 sizes cells as 5 but leaves Xc or Yc at 0, so the rc < Yc && cc < Xc test
  // writes no cell and the grid stays zero.
  const uint32_t Xn = Xc != 0 ? Xc : 5, Yn = Yc != 0 ? Yc : 5;
  // Ends are clamped to the last block. A start past its end, including a start beyond the grid,
  // falls back to the whole grid.
  uint32_t X0 = f.winX0, X1 = std::min(f.winX1, W - 1), Y0 = f.winY0, Y1 = std::min(f.winY1, H - 1);
  if (X0 > X1 || Y0 > Y1) {
    X0 = Y0 = 0;
    X1 = W - 1;
    Y1 = H - 1;
  }
  uint32_t width = X1 - X0 + 1, height = Y1 - Y0 + 1;
  // For X0 = 0 and X1 = 9: (27 >> 2) - (9 >> 2) + 1 = 6 - 2 + 1 = 5.
  if (f.aeMode == 17) {
    width = ((3 * X1 + X0) >> 2) - ((X1 + 3 * X0) >> 2) + 1;
    height = ((3 * Y1 + Y0) >> 2) - ((Y1 + 3 * Y0) >> 2) + 1;
  }
  // When there are fewer blocks than cells, each cell is one block. Otherwise cells are width / Xn
  // blocks, for example 10 / 5 = 2.
  const uint32_t xr = Xn <= width ? width / Xn : 1, yr = Yn <= height ? height / Yn : 1;
  // Only whole cells from the window start are visited, limited by the grid edge; blocks past Xn *
  // xr are dropped.
  for (uint32_t y = Y0; y < std::min(Y0 + yr * Yn, H); ++y)
    for (uint32_t x = X0; x < std::min(X0 + xr * Xn, W); ++x) {
      const uint32_t rc = (y - Y0) / yr, cc = (x - X0) / xr;
      if (rc < Yc && cc < Xc) e.grid5[rc][cc] += e.plane[y * W + x];
    }
  // Each cell is divided by the full cell size even where the grid edge cut it short.
  for (uint32_t rc = 0; rc < Yc; ++rc)
    for (uint32_t cc = 0; cc < Xc; ++cc) e.grid5[rc][cc] = avg255(e.grid5[rc][cc], xr * yr);
  const uint32_t w0 = X1 - X0 + 1, h0 = Y1 - Y0 + 1;
  // Windows of 14 blocks or fewer get one-block cells, so only the first w0 cells of each row hold
  // data; w0 = 30 gives cells of 2.
  const uint32_t x15 = w0 <= 14 ? 1 : w0 / 15, y15 = h0 <= 14 ? 1 : h0 / 15;
  const size_t pline = f.psoLine();
  for (uint32_t y = Y0; y < std::min(Y0 + 15 * y15, H); ++y)
    for (uint32_t x = X0; x < std::min(X0 + 15 * x15, W); ++x) {
      const uint32_t cell = ((y - Y0) / y15) * 15 + (x - X0) / x15;
      e.lum[cell] += e.plane[y * W + x];
      // Counts come from segment 4 as one byte per block, not as a 16-bit word.
      e.cnt[cell] += f.aao[y * line + f.s1Bytes + 2 * f.s2U16 + 2 * f.s3U16 + x];
      uint32_t q[3];
      for (int c = 0; c < 3; ++c) {
        // Unlike the scene colour, each block is rounded, gained and limited to 255 before it is
        // summed into its cell.
        const uint32_t v = (((rd16(f.aao, y * line + 8 * x + 2 * c) + 8) >> 4) * gains[c] + 256) >> 9;
        q[c] = v > 255 ? 255 : v;
      }
      e.r[cell] += q[0];
      e.g[cell] += q[1];
      e.b[cell] += q[2];
      // PSO words are halved with rounding, for example 7 becomes 4.
      auto half = [&](size_t off) { return (rd16(f.pso, y * pline + off) + 1) >> 1; };
      e.lr[cell] += half(8 * x);
      e.lg[cell] += half(8 * x + 2);
      e.lgb[cell] += half(8 * x + 4);
      e.lb[cell] += half(8 * x + 6);
      // PSO luminance sits in segment 3, after segments 1 and 2 of the same line.
      e.ly[cell] += half(2 * (f.p1U16 + f.p2U16) + 2 * x);
    }
  const uint32_t n15 = x15 * y15;
  for (int i = 0; i < 225; ++i) {
    // Nine arrays are averaged; cnt stays a plain sum.
    for (uint32_t* a : {e.lum, e.r, e.g, e.b, e.lr, e.lg, e.lgb, e.lb, e.ly}) a[i] = avg255(a[i], n15);
  }
  // Linear transform of the PSO cells.
  const AAO_PROC_INFO_T& p = f.proc;
  for (int i = 0; i < 225; ++i) {
    uint32_t r = e.lr[i], gr = e.lg[i], gb = e.lgb[i], b = e.lb[i], g;
    // Path 1 subtracts the black offset (>> 4) and applies its gain over the unit. Any other path
    // takes green as gr + gb unchanged.
    if (p.u4Path == 1) {
      r = (r - (p.u4OBOffset[0] >> 4)) * p.u4OBGain[0] / p.u4OBGainUnit;
      g = (gr - (p.u4OBOffset[1] >> 4)) * p.u4OBGain[1] / p.u4OBGainUnit +
          (gb - (p.u4OBOffset[2] >> 4)) * p.u4OBGain[2] / p.u4OBGainUnit;
      b = (b - (p.u4OBOffset[3] >> 4)) * p.u4OBGain[3] / p.u4OBGainUnit;
    } else {
      g = gr + gb;
    }
    const uint32_t U = p.u4AWBGainUnit, P = p.u4PreGain1Unit, C = p.u4CCMUnit;
    // The pre-gain quotient truncates, and the AWB gain divides with rounding by adding U / 2.
    const uint32_t r2 = (p.u4AWBGain[0] * (p.u4PreGain1[0] * r / P) + U / 2) / U;
    // Halving turns the sum of the two green samples into their mean before the gain.
    const uint32_t g2 = (p.u4AWBGain[1] * (p.u4PreGain1[1] * (g >> 1) / P) + U / 2) / U;
    const uint32_t b2 = (p.u4AWBGain[2] * (p.u4PreGain1[2] * b / P) + U / 2) / U;
    // Reading the signed matrix as unsigned words makes the products and sums modular, with
    // negative entries wrapping.
    const uint32_t* m = reinterpret_cast<const uint32_t*>(p.i4CCM);
    e.lr[i] = (m[0] * r2 + m[1] * g2 + m[2] * b2) / C;
    e.lg[i] = (m[3] * r2 + m[4] * g2 + m[5] * b2) / C;
    e.lb[i] = (m[6] * r2 + m[7] * g2 + m[8] * b2) / C;
    const uint32_t ys = p.u4YCoef[0] + p.u4YCoef[1] + p.u4YCoef[2];
    // A zero coefficient sum yields 0 instead of dividing.
    e.ly[i] = ys != 0 ? (p.u4YCoef[0] * e.lr[i] + p.u4YCoef[1] * e.lg[i] + p.u4YCoef[2] * e.lb[i]) / ys : 0;
  }
  return e;
}

// In gtest, an ASSERT inside a helper returns only from the helper, so a mismatch stops that
// array's check and the test body continues.
void ExpectArray(const uint32_t* got, const uint32_t* want, const char* what, int seed) {
  for (int i = 0; i < 225; ++i) ASSERT_EQ(got[i], want[i]) << what << "[" << i << "] seed " << seed;
}
// Checks that the values come out in ascending order against a sorted copy of the expected grid;
// positions in the original grid are not checked.
void ExpectSorted(const uint32_t* got, const uint32_t* values, const char* what, int seed) {
  std::vector<uint32_t> s(values, values + 225);
  std::sort(s.begin(), s.end());
  for (int i = 0; i < 225; ++i) ASSERT_EQ(got[i], s[i]) << what << "[" << i << "] seed " << seed;
}

// The parameter turns the wider vector paths on or off for one run. TearDown switches them back on
// so later suites are not affected.
class AeStatsReference : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { NS3A::aeint::allowWideVectors(GetParam()); }
  void TearDown() override { NS3A::aeint::allowWideVectors(true); }
};

// Each seed gets a fresh object. The tuning's block counts match the frame's blkX and blkY, and
// the weight table is all ones.
TEST_P(AeStatsReference, RandomFramesMatchThePlainArithmetic) {
  for (int seed = 0; seed < 150; ++seed) {
    std::mt19937 rng(seed);
    RandomFrame f(rng);
    AeAlgoIp ae(NSIspTuning::ESensorDev_Main);
    aetest::Tuning t;
    t.blocks(f.blkX, f.blkY);
    ae.m_pAETuning = t.rec.get();
    f.attach(ae);
    uint32_t wt[26];
    for (uint32_t& w : wt) w = 1;
    ae.m_pWtTbl = wt;
    ae.setAESatisticBufferAddrIp_v4p0(f.pso.data(), f.aao.data(), &f.proc);
    const Expected e = Reference(f);
    // f.plane was written by the entry through the pointer set in attach.
    ASSERT_TRUE(std::equal(e.plane.begin(), e.plane.end(), f.plane.begin())) << "plane seed " << seed;
    EXPECT_EQ(ae.m_u4SceneSumR, e.scene[0]) << seed;
    EXPECT_EQ(ae.m_u4SceneSumG, e.scene[1]) << seed;
    EXPECT_EQ(ae.m_u4SceneSumB, e.scene[2]) << seed;
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(ae.m_u4ChMean[c], e.chMean[c]) << seed;
      EXPECT_EQ(ae.m_u4ChDev[c], e.chDev[c]) << seed;
      EXPECT_EQ(ae.m_u4ChCnt[c], e.chCnt[c]) << seed;
    }
    for (int rc = 0; rc < 5; ++rc)
      for (int cc = 0; cc < 5; ++cc) ASSERT_EQ(ae.m_pu4AEBlock[rc][cc], e.grid5[rc][cc]) << seed;
    ExpectArray(ae.m_pu4AEv4p0Block, e.lum, "lum", seed);
    ExpectArray(ae.m_u4BlockCnt15, e.cnt, "cnt", seed);
    ExpectArray(ae.m_u4AEBlockR, e.r, "R", seed);
    ExpectArray(ae.m_u4AEBlockG, e.g, "G", seed);
    ExpectArray(ae.m_u4AEBlockB, e.b, "B", seed);
    ExpectSorted(ae.m_u4SortedG, e.g, "sorted G", seed);
    ExpectArray(ae.m_rLinear.R, e.lr, "linear R", seed);
    ExpectArray(ae.m_rLinear.G, e.lg, "linear G", seed);
    ExpectArray(ae.m_rLinear.B, e.lb, "linear B", seed);
    ExpectArray(ae.m_rLinear.Y, e.ly, "linear Y", seed);
    ExpectSorted(ae.m_rLinear.SortedY, e.ly, "linear sorted Y", seed);
  }
}

// false runs the baseline loops and true the wide ones.
INSTANTIATE_TEST_SUITE_P(BaselineAndWide, AeStatsReference, ::testing::Values(false, true));

}  // namespace
