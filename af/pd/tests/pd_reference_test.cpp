// The per-window steps against plain reference computations on random
// inputs: every output must match exactly, whichever inner loop the
// implementation picks for the values and the pattern.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "camera_test_support.h"
#include "pd_test_util.h"

using namespace pdtest;
using NS3A::DualPdAlgo;
using NS3A::PdAlgo;

namespace {

// One result of the reference search: the vertex, the peak score, the drop around the peak, the
// spread of the scores clamped to 0..1, and whether the inputs allowed a search at all.
struct Result2D {
  float pd, corr, var, range;
  bool ok;
};

// Two-dimensional correlation of G rows of length W, every sum taken anew.
// curvPnt 0 takes the pixel-pair drop beside the peak (three scores a
// side, the higher side), otherwise the dual-pixel one (curvPnt scores a
// side, both sides). Rows too short for the shifts give zeros and no result.
Result2D Reference2D(const std::vector<uint32_t>& L, const std::vector<uint32_t>& R, int W, int G, int S, int start,
                     int end, int curvPnt = 0) {
  // n + 1 shifts are scored; the score arrays below hold 41, so n is at most 40.
  const int n = end - start;
  // M values are compared per row and shift, and fewer as S grows, though they stay consecutive; W
  // 100, n 40 and S 2 give (59 + 2) / 2 = 30.
  const int M = S > 0 ? (W - n - 1 + S) / S : 0;
  // The window must contain zero shift (start at or below 0, end at or above 0); otherwise zeros
  // come back with ok false.
  if (M < 1 || G < 1 || n < 2 || n > 40 || start > 0 || -start > n) return {0.0f, 0.0f, 0.0f, 0.0f, false};
  // N is the number of value pairs behind each score.
  const float N = static_cast<float>(G) * static_cast<float>(M);
  uint64_t SR = 0, QR = 0;
  for (int g = 0; g < G; ++g) {
    for (int i = 0; i < M; ++i) {
      // The right rows are read from offset -start for every shift, so the left window slides over
      // offsets 0 to n against them.
      const uint64_t r = R[static_cast<size_t>(g) * W - start + i];
      SR += r;
      QR += r * r;
    }
  }
  // The variance is formed in float from 64-bit sums; the results are later compared with exact
  // equality, so the order of these float steps matters.
  const float VR = static_cast<float>(QR) - (static_cast<float>(SR) / N) * static_cast<float>(SR);
  int32_t shift[41];
  float score[41];
  for (int d = start; d <= end; ++d) {
    const int off = d - start;
    uint64_t SL = 0, QL = 0, P = 0;
    for (int g = 0; g < G; ++g) {
      for (int i = 0; i < M; ++i) {
        const uint64_t l = L[static_cast<size_t>(g) * W + off + i];
        SL += l;
        QL += l * l;
        P += l * R[static_cast<size_t>(g) * W - start + i];
      }
    }
    const float VL = static_cast<float>(QL) - (static_cast<float>(SL) / N) * static_cast<float>(SL);
    const float C = static_cast<float>(P) - (static_cast<float>(SL) / N) * static_cast<float>(SR);
    shift[off] = d;
    // Squared correlation; a constant signal on either side scores 1.
    score[off] = (VR != 0.0f && VL != 0.0f) ? C * C / (VR * VL) : 1.0f;
  }
  int b = 0;
  float rmax = -1.0f, minCrr = 1.0f;
  for (int i = 0; i <= n; ++i) {
    // The strict comparison keeps the first of equal peaks.
    if (score[i] > rmax) {
      rmax = score[i];
      b = i;
    }
    minCrr = std::min(minCrr, score[i]);
  }
  // The three scores around the peak, moved inward at either end: a peak at 0 uses scores 0..2, a
  // peak at n uses n - 2..n.
  const int i0 = std::min(std::max(b - 1, 0), n - 2);
  Result2D r;
  r.pd = NS3A::pd::calParabolaVertex(&shift[i0], &score[i0]);
  r.corr = rmax;
  r.range = rmax - minCrr;
  // The negated test also turns a NaN spread into 0.
  if (!(r.range > 0.0f)) r.range = 0.0f;
  if (r.range >= 1.0f) r.range = 1.0f;
  r.ok = true;
  if (curvPnt <= 0) {
    // Pixel pairs: the mean of three scores on each side, with indices held at the ends, and the
    // drop to the higher mean; this value is not clamped.
    const float lm = (score[std::max(b - 3, 0)] + score[std::max(b - 2, 0)] + score[std::max(b - 1, 0)]) / 3.0f;
    const float rm = (score[std::min(b + 1, n)] + score[std::min(b + 2, n)] + score[std::min(b + 3, n)]) / 3.0f;
    r.var = rmax - std::max(lm, rm);
    return r;
  }
  const int bs = b + start;
  r.var = 0.0f;
  // Dual pixels: a peak at either end of the window leaves the drop at 0.
  if (start < bs && bs < end) {
    float lm = 0.0f, rm = 0.0f;
    // curvPnt scores on each side, with indices held inside the window.
    for (int i = bs - curvPnt; i <= bs - 1; ++i) lm += score[std::max(i - start, 0)];
    for (int i = bs + 1; i <= bs + curvPnt; ++i) rm += score[std::min(i - start, n)];
    lm /= static_cast<float>(curvPnt);
    rm /= static_cast<float>(curvPnt);
    r.var = rmax - (lm + rm) / 2.0f;
  }
  r.var = std::min(std::max(r.var, 0.0f), 1.0f);
  return r;
}

TEST(PdReference, TwoDimensionalCorrelationMatchesPlainSums) {
  std::mt19937 rng(7);
  PdAlgo a(NSIspTuning::ESensorDev_Main);
  Layout l;
  SetUpPixelPair(a, l, DefaultTuning());
  DualPdAlgo d(NSIspTuning::ESensorDev_Main);
  // Each window spans 41 shifts and contains zero.
  const std::pair<int, int> windows[] = {{-20, 20}, {-30, 10}, {-10, 30}, {-40, 0}};
  // Small values, values near the 16-bit limit (short 32-bit runs), and
  // values that need 64-bit products.
  const uint32_t tops[] = {1023, 4095, 16383, 32767, 65535, 1u << 24};
  int cases = 0;
  for (uint32_t top : tops) {
    for (int rep = 0; rep < 9; ++rep) {
      // Up-sampling factor, set on the member directly below.
      const int up = std::uniform_int_distribution<int>(1, 8)(rng);
      // Mostly short rows, some long ones (long runs of large products).
      const int k = rep == 8 ? std::uniform_int_distribution<int>(150, 250)(rng)
                             : std::uniform_int_distribution<int>(12, 60)(rng);
      // Row length: 2k samples raised by the factor.
      const int W = 2 * k * up;
      const int G = std::uniform_int_distribution<int>(1, 6)(rng);
      const int S = std::uniform_int_distribution<int>(1, 3)(rng);
      const auto win = windows[rep % 4];
      // Rows must be longer than the window for the reference to run.
      if (W <= win.second - win.first + 1) continue;
      std::vector<uint32_t> L(static_cast<size_t>(G) * W), R(L.size());
      const int mode = rep % 3;
      if (mode == 0) {
        // A texture plus noise, the right rows shifted by a few values.
        const int shift = std::uniform_int_distribution<int>(-8, 8)(rng);
        std::uniform_int_distribution<uint32_t> noise(0, top / 8);
        for (int g = 0; g < G; ++g) {
          for (int i = 0; i < W; ++i) {
            const double t = Texture(i * 0.7 + g) / 650.0;
            L[static_cast<size_t>(g) * W + i] =
                std::min<uint32_t>(top, static_cast<uint32_t>(t * 0.8 * top) + noise(rng));
            const double u = Texture((i + shift) * 0.7 + g) / 650.0;
            R[static_cast<size_t>(g) * W + i] =
                std::min<uint32_t>(top, static_cast<uint32_t>(u * 0.8 * top) + noise(rng));
          }
        }
      } else if (mode == 1) {
        std::uniform_int_distribution<uint32_t> any(0, top);
        for (size_t i = 0; i < L.size(); ++i) {
          L[i] = any(rng);
          R[i] = any(rng);
        }
      } else {
        // Nearly every value at the top: the largest sums of products.
        for (size_t i = 0; i < L.size(); ++i) {
          L[i] = rng() % 17 == 0 ? top / 2 : top;
          R[i] = rng() % 13 == 0 ? top / 3 : top;
        }
      }
      // Pixel pairs take the drop beside the peak on the higher side, dual
      // pixels over 1 to 10 scores a side.
      const int curv = rep % 2 == 0 ? 0 : std::uniform_int_distribution<int>(1, 10)(rng);
      const Result2D want = Reference2D(L, R, W, G, S, win.first, win.second, curv);
      ASSERT_TRUE(want.ok);
      // Each build from KernelBuilds is selected in turn for the scope of UseKernels, and each
      // must give the reference's exact bits.
      for (bool wide : KernelBuilds()) {
        UseKernels use(wide);
        float pd = 0, corr = 0, var = 0, range = 0;
        if (curv == 0) {
          PD_AREA_T block = {0, 0, 16 * k, 64, 0};  // 2k samples across
          // The members the search reads are set directly, without tuning.
          a.m_i4UpSmplFctr = up;
          a.m_i4GroupNum = G;
          a.m_i4SmplFctr = S;
          ASSERT_EQ(0, a.calPD2D(L.data(), R.data(), block, win.first, win.second, pd, corr, var, range));
        } else {
          // Dual-pixel blocks are measured in samples, so 2k across.
          PD_AREA_T block = {0, 0, 2 * k, 64, 0};
          d.m_i4UpSmplFctr = up;
          d.m_i4GroupNum = G;
          d.m_i4SmplFctr = S;
          d.m_i4CurvPntNum = curv;
          ASSERT_EQ(0, d.calPD2D(L.data(), R.data(), block, win.first, win.second, pd, corr, var, range));
        }
        // Exact equality, not a tolerance.
        EXPECT_EQ(want.pd, pd) << top << " " << rep << " wide " << wide;
        EXPECT_EQ(want.corr, corr) << top << " " << rep << " wide " << wide;
        EXPECT_EQ(want.var, var) << top << " " << rep << " wide " << wide;
        EXPECT_EQ(want.range, range) << top << " " << rep << " wide " << wide;
      }
      ++cases;
    }
  }
  // Only windows too wide for their rows are skipped; at least 41 of the 54 must run.
  EXPECT_GT(cases, 40);
}

// One dense row from samples, each value computed on its own.
void ReferenceLine(std::vector<uint16_t>& out, const std::vector<uint16_t>& pos, const std::vector<uint16_t>& val,
                   int offset) {
  const int64_t outLen = static_cast<int64_t>(out.size());
  const int n = static_cast<int>(pos.size());
  // Positions that fall from first to last mark a row stored right to left.
  const bool mirrored = pos[n - 1] < pos[0];
  // Positions are taken relative to offset and, for mirrored rows, reflected as outLen - 1 - q.
  auto p = [&](int i) -> int64_t {
    const int64_t q = static_cast<int64_t>(pos[i]) - offset;
    return mirrored ? outLen - 1 - q : q;
  };
  // Each rising pair of positions fills cells a up to b by rounded linear interpolation; with 100
  // at 2 and 180 at 10, cell 6 gets (4 x 180 + 4 x 100 + 4) / 8 = 140.
  for (int i = 1; i < n; ++i) {
    const int64_t a = p(i - 1), b = p(i);
    // Pairs that do not rise, or start past the line, write nothing.
    if (!(a < b) || a >= outLen) continue;
    for (int64_t j = std::max<int64_t>(a, 0); j < std::min(b, outLen); ++j)
      out[j] = static_cast<uint16_t>(((j - a) * val[i] + (b - j) * val[i - 1] + (b - a) / 2) / (b - a));
  }
  // From the last position to the end the last value is held, and before the first position the
  // first.
  for (int64_t j = std::max<int64_t>(0, p(n - 1)); j < outLen; ++j) out[j] = val[n - 1];
  for (int64_t j = 0; j < std::min(p(0), outLen); ++j) out[j] = val[0];
}

TEST(PdReference, InterpolatedLinesMatchPerValueFormula) {
  std::mt19937 rng(11);
  PdAlgo a(NSIspTuning::ESensorDev_Main);
  // Spacings between positions, from adjacent to 32 apart.
  const int spacings[] = {1, 2, 3, 4, 6, 8, 16, 32};
  for (int rep = 0; rep < 400; ++rep) {
    const int d = spacings[rep % 8];
    const int n = std::uniform_int_distribution<int>(1, 90)(rng);
    // Lines from one cell up to 40 past the last position.
    const int outLen = std::uniform_int_distribution<int>(1, d * n + 40)(rng);
    const int first = std::uniform_int_distribution<int>(0, 30)(rng);
    // Negative offsets move positions toward the line end; larger ones move early positions before
    // its start.
    const int offset = std::uniform_int_distribution<int>(-10, 30)(rng);
    std::vector<uint16_t> pos(n), val(n);
    for (int i = 0; i < n; ++i) {
      pos[i] = static_cast<uint16_t>(first + d * i);
      // Every third rep uses full 16-bit values, the rest 10-bit ones.
      val[i] = static_cast<uint16_t>(std::uniform_int_distribution<int>(0, rep % 3 == 0 ? 65535 : 1023)(rng));
    }
    // Some rows step unevenly once; some are stored right to left.
    if (rep % 5 == 1 && n > 3) pos[n / 2] = static_cast<uint16_t>(pos[n / 2] + 1);
    if (rep % 4 == 2) std::reverse(pos.begin(), pos.end());
    // The fill value marks cells neither version writes; both must leave the same ones.
    std::vector<uint16_t> want(outLen, 0xABCD);
    ReferenceLine(want, pos, val, offset);
    for (bool wide : KernelBuilds()) {
      UseKernels use(wide);
      std::vector<uint16_t> got(outLen, 0xABCD);
      a.interpPDLine(got.data(), outLen, pos.data(), val.data(), n, offset);
      // ASSERT stops at the first mismatching rep.
      ASSERT_EQ(want, got) << "rep " << rep << " d " << d << " n " << n << " len " << outLen << " off " << offset
                           << " wide " << wide;
    }
  }
}

// A random pattern configuration: pitch, sub-blocks, offset and pairs.
PD_CONFIG_T RandomPattern(std::mt19937& rng, int rawW, int rawH) {
  PD_CONFIG_T c;
  // Zeroed so that fields not set here start at 0.
  memset(&c, 0, sizeof(c));
  const int pitches[] = {8, 12, 16};
  const int subs[] = {2, 3, 4, 8};
  c.i4RawWidth = c.i4FullRawWidth = rawW;
  c.i4RawHeight = c.i4FullRawHeight = rawH;
  c.i4RawBits = 10;
  // Pitches of 8, 12 and 16 with sub-blocks of 2 to 8, so a pitch may hold a whole or a truncated
  // number of sub-blocks (12 / 8 gives 1).
  c.i4PitchX = pitches[rng() % 3];
  c.i4PitchY = pitches[rng() % 3];
  c.i4SubBlkW = subs[rng() % 4];
  c.i4SubBlkH = subs[rng() % 4];
  // Offsets 0..5 shift the pattern origin.
  c.i4OffsetX = static_cast<int>(rng() % 6);
  c.i4OffsetY = static_cast<int>(rng() % 6);
  c.i4BlockNumX = rawW / c.i4PitchX;
  c.i4BlockNumY = rawH / c.i4PitchY;
  // One to four pairs at random spots inside the pitch; two pairs may share a slot, and then the
  // later pair's values stand in the reference.
  c.i4PairNum = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < c.i4PairNum; ++i) {
    c.i4PosR[i][0] = static_cast<int>(rng() % c.i4PitchX);
    c.i4PosR[i][1] = static_cast<int>(rng() % c.i4PitchY);
    c.i4PosL[i][0] = static_cast<int>(rng() % c.i4PitchX);
    c.i4PosL[i][1] = static_cast<int>(rng() % c.i4PitchY);
  }
  return c;
}

TEST(PdReference, ExtractionMatchesSlotByDivision) {
  std::mt19937 rng(5);
  const int rawW = 240, rawH = 160;
  PdAlgo a(NSIspTuning::ESensorDev_Main);
  for (int rep = 0; rep < 60; ++rep) {
    PD_CONFIG_T c = RandomPattern(rng, rawW, rawH);
    const int mode = rep % 3;  // unpacked raw, packed raw, PD planes
    c.i4RawPacked = mode == 1 ? 1 : 0;
    // Packed rows take 5 bytes per 4 pixels, unpacked ones 2 bytes per pixel.
    c.i4RawStride = mode == 1 ? rawW * 5 / 4 : rawW * 2;
    a.m_rPDConfig = c;
    // Samples per pitch, across and down.
    const int sx = c.i4PitchX / c.i4SubBlkW, sy = c.i4PitchY / c.i4SubBlkH;
    const int planeW = c.i4BlockNumX * sx, planeH = c.i4BlockNumY * sy;
    // Large enough for the raw frame or for two planes of samples.
    std::vector<uint16_t> src(std::max(static_cast<size_t>(rawW) * rawH, static_cast<size_t>(2) * planeW * planeH));
    for (auto& v : src) v = static_cast<uint16_t>(rng() % 1024);
    // Blocks that may reach past the right and bottom edges.
    PD_AREA_T block = {static_cast<int>(rng() % (rawW - 40)), static_cast<int>(rng() % (rawH - 30)),
                       c.i4PitchX * (2 + static_cast<int>(rng() % 8)), c.i4PitchY * (2 + static_cast<int>(rng() % 6)), 0};
    uint16_t *L = nullptr, *R = nullptr, *LP = nullptr, *RP = nullptr;
    // The last argument is 1 for raw input and 0 for planes.
    ASSERT_EQ(0, a.extractPDPixel(src.data(), block, &L, &R, &LP, &RP, mode == 2 ? 0 : 1));
    // Whole pitches only: a partial pitch at the block's right or bottom adds no samples.
    const int Wd = sx * (block.i4W / c.i4PitchX), Hd = sy * (block.i4H / c.i4PitchY);
    const size_t count = static_cast<size_t>(Wd) * Hd;
    std::vector<uint16_t> wL(count, 0), wR(count, 0), wLP(count, 0), wRP(count, 0);
    auto pixel = [&](int x, int y) -> uint16_t {
      const int X = block.i4X + x, Y = block.i4Y + y;
      // A pixel outside the frame reads as 0.
      if (X < 0 || Y < 0 || X >= rawW || Y >= rawH) return 0;
      if (mode == 0) return src[static_cast<size_t>(Y) * rawW + X];
      // A packed pixel whose 5-byte group would end past the row stride also reads as 0.
      if ((X / 4) * 5 + 4 >= c.i4RawStride) return 0;
      return static_cast<uint16_t>(a.getPixelFromUnpackRaw(src.data(), X, Y, c.i4RawStride));
    };
    // Plane 0 is left and 1 right, each planeW x planeH, read from the block's place in sub-block
    // units.
    auto plane = [&](int p, int row, int col) -> uint16_t {
      const int pr = (block.i4Y - c.i4OffsetY) / c.i4SubBlkH + row, pc = (block.i4X - c.i4OffsetX) / c.i4SubBlkW + col;
      if (pr < 0 || pc < 0 || pr >= planeH || pc >= planeW) return 0;
      return src[(static_cast<size_t>(p) * planeH + pr) * planeW + pc];
    };
    // The reference walks each pitch and pair and places the pair by dividing its right pixel's
    // position by the sub-block size.
    for (int r = 0; r < block.i4H; r += c.i4PitchY) {
      for (int cc = 0; cc < block.i4W; cc += c.i4PitchX) {
        for (int i = 0; i < c.i4PairNum; ++i) {
          const int rx = cc + c.i4PosR[i][0] - c.i4OffsetX, ry = r + c.i4PosR[i][1] - c.i4OffsetY;
          const int lx = cc + c.i4PosL[i][0] - c.i4OffsetX, ly = r + c.i4PosL[i][1] - c.i4OffsetY;
          // Negative positions are skipped before dividing, since division would round them toward
          // zero into slot 0.
          if (rx < 0 || ry < 0) continue;
          const int col = rx / c.i4SubBlkW, row = ry / c.i4SubBlkH;
          if (col >= Wd || row >= Hd) continue;
          const size_t s = static_cast<size_t>(row) * Wd + col;
          // From planes the slot's own row and column are read, whatever the pair positions.
          wL[s] = mode == 2 ? plane(0, row, col) : pixel(lx, ly);
          wR[s] = mode == 2 ? plane(1, row, col) : pixel(rx, ry);
          // The stored positions are the block-relative x of each pixel after the offset.
          wLP[s] = static_cast<uint16_t>(lx);
          wRP[s] = static_cast<uint16_t>(rx);
        }
      }
    }
    EXPECT_EQ(wL, std::vector<uint16_t>(L, L + count)) << rep;
    EXPECT_EQ(wR, std::vector<uint16_t>(R, R + count)) << rep;
    EXPECT_EQ(wLP, std::vector<uint16_t>(LP, LP + count)) << rep;
    EXPECT_EQ(wRP, std::vector<uint16_t>(RP, RP + count)) << rep;
    for (uint16_t* p : {L, R, LP, RP}) NS3A::pd::FreeSamples(p);
  }
}

TEST(PdReference, RatioCompensationMatchesPerSampleInterpolation) {
  std::mt19937 rng(3);
  const int rawW = 320, rawH = 240;
  PdAlgo a(NSIspTuning::ESensorDev_Main);
  for (int rep = 0; rep < 40; ++rep) {
    PD_CONFIG_T c = RandomPattern(rng, rawW, rawH);
    a.m_rPDConfig = c;
    // A ratio grid of 2..5 by 2..4 nodes with values from 0.5 up.
    const int gx = 2 + static_cast<int>(rng() % 4), gy = 2 + static_cast<int>(rng() % 3);
    a.m_i4RatioGridX = gx;
    a.m_i4RatioGridY = gy;
    float g[80];
    for (int i = 0; i < gx * gy; ++i) g[i] = a.m_fRatio[i] = 0.5f + static_cast<float>(rng() % 1000) / 600.0f;
    PD_AREA_T area = {static_cast<int>(rng() % 100), static_cast<int>(rng() % 80), c.i4PitchX * 10, c.i4PitchY * 6, 0};
    // The block lies inside the area, moved by up to two pitches across and one down.
    PD_AREA_T block = {area.i4X + c.i4PitchX * static_cast<int>(rng() % 3), area.i4Y + c.i4PitchY * static_cast<int>(rng() % 2),
                       c.i4PitchX * 6, c.i4PitchY * 4, 0};
    const int sx = c.i4PitchX / c.i4SubBlkW, sy = c.i4PitchY / c.i4SubBlkH;
    // The sample array covers the area, 10 pitches by 6.
    const int Wd = sx * 10, Hd = sy * 6;
    uint16_t* R = NS3A::pd::AllocSamples(static_cast<size_t>(Wd) * Hd);
    std::vector<uint16_t> want(static_cast<size_t>(Wd) * Hd);
    for (size_t i = 0; i < want.size(); ++i) want[i] = R[i] = static_cast<uint16_t>(rng() % 1024);
    // Only samples inside the block are compensated.
    a.compPdRatio(area, block, R);
    // Per sample: its grid cell and fractions, then the bilinear ratio.
    const int cellH = ((c.i4FullRawHeight - c.i4OffsetY) / c.i4PitchY * sy + gy / 2) / gy;
    const int cellW = ((c.i4FullRawWidth - c.i4OffsetX) / c.i4PitchX * sx + gx / 2) / gx;
    // The area's first sample in frame terms, less half a cell, so that a sample half a cell past
    // k cells lands exactly on node k.
    const int64_t baseRow = (static_cast<int64_t>(area.i4Y) - c.i4OffsetY) / c.i4SubBlkH - cellH / 2;
    const int64_t baseCol = (static_cast<int64_t>(area.i4X) - c.i4OffsetX) / c.i4SubBlkW - cellW / 2;
    const int r0 = block.i4Y - area.i4Y, c0 = block.i4X - area.i4X;
    for (int r = r0; r < r0 + block.i4H; r += c.i4PitchY) {
      for (int cc = c0; cc < c0 + block.i4W; cc += c.i4PitchX) {
        for (int i = 0; i < c.i4PairNum; ++i) {
          // Each sample's slot comes from its right pixel.
          const int64_t sRow = (r - c.i4OffsetY + c.i4PosR[i][1]) / c.i4SubBlkH;
          const int64_t sCol = (cc - c.i4OffsetX + c.i4PosR[i][0]) / c.i4SubBlkW;
          if (sRow < 0 || sCol < 0 || sCol >= Wd || sRow >= Hd) continue;
          // Grid coordinates before the first node are held at 0.
          const int64_t gr = std::max<int64_t>(0, baseRow + sRow), gc = std::max<int64_t>(0, baseCol + sCol);
          // y1 rounds up, so a sample exactly on a node takes that node alone; both ends stop at
          // the last node.
          const int y0 = std::min<int>(static_cast<int>(gr / cellH), gy - 1);
          const int y1 = std::min<int>(static_cast<int>((gr + cellH - 1) / cellH), gy - 1);
          const int x0 = std::min<int>(static_cast<int>(gc / cellW), gx - 1);
          const int x1 = std::min<int>(static_cast<int>((gc + cellW - 1) / cellW), gx - 1);
          const float fy = static_cast<float>(gr) / static_cast<float>(cellH) - y0;
          const float fx = static_cast<float>(gc) / static_cast<float>(cellW) - x0;
          const float ratio = (1 - fy) * ((1 - fx) * g[y0 * gx + x0] + fx * g[y0 * gx + x1]) +
                              fy * ((1 - fx) * g[y1 * gx + x0] + fx * g[y1 * gx + x1]);
          uint16_t& v = want[static_cast<size_t>(sRow) * Wd + sCol];
          // The float product is rounded in double and limited to 0..1023; a ratio of 1.5 on 101
          // gives 152.
          const double s = static_cast<double>(ratio * static_cast<float>(v)) + 0.5;
          v = static_cast<uint16_t>(s >= 1023.0 ? 1023 : (s <= 0.0 ? 0 : static_cast<int>(s)));
        }
      }
    }
    EXPECT_EQ(want, std::vector<uint16_t>(R, R + want.size())) << rep;
    NS3A::pd::FreeSamples(R);
  }
}

TEST(PdReference, DualPixelReadAndCompensationMatchPerSample) {
  std::mt19937 rng(9);
  PD_TUNING_DATA_T t = DefaultTuning();
  for (int fmt : {0, 1}) {
    DualPdAlgo d(NSIspTuning::ESensorDev_Main);
    PD_INIT_T init = MakeInit(DualCali(), t);
    d.initPD(init);
    // Format 0 takes 4 bytes per x in a row, format 1 takes 2.
    PD_CONFIG_T cfg = DualConfig(400, 300, fmt, fmt == 0 ? 200 * 4 : 200 * 2, 150);
    d.setPDBlockInfo(cfg);
    // setPDBlockInfo allocates the ratio map for the buffer size.
    ASSERT_NE(nullptr, d.m_pi4RatioMap);
    const size_t cells = static_cast<size_t>(d.m_i4PDBufWidth) * d.m_i4PDBufHeight;
    // Map values act as factors over 1024 (see the shift by 10 below), here from a half to about
    // 2.5.
    for (size_t i = 0; i < cells; ++i) d.m_pi4RatioMap[i] = 512 + static_cast<int32_t>(rng() % 2048);
    const size_t bytes = static_cast<size_t>(cfg.i4PDBufStride) * cfg.i4PDBufHeight;
    // Twice the bytes, since format 1 keeps the left samples in a second plane of buffer-height
    // lines.
    std::vector<uint8_t> buf(2 * bytes);
    for (auto& b : buf) b = static_cast<uint8_t>(rng());
    for (int rep = 0; rep < 20; ++rep) {
      // Blocks inside the buffer and blocks that run past its edges.
      PD_AREA_T block = {static_cast<int>(rng() % 230) - 10, static_cast<int>(rng() % 170) - 10,
                         8 + static_cast<int>(rng() % 40), 4 + static_cast<int>(rng() % 20), 0};
      uint16_t *L = nullptr, *R = nullptr;
      ASSERT_EQ(0, d.extractPDPixel(buf.data(), block, &L, &R));
      const int w = block.i4W, h = block.i4H;
      std::vector<uint16_t> wL(static_cast<size_t>(w) * h), wR(wL.size());
      auto word = [&](int64_t off) -> uint16_t {
        // Words outside the buffer read as 0; inside, two bytes are joined low byte first.
        if (off < 0 || static_cast<size_t>(off) + 2 > bytes) return 0;
        return static_cast<uint16_t>(buf[off] | (buf[off + 1] << 8));
      };
      for (int k = 0; k < h; ++k) {
        const int64_t line = block.i4Y + k;
        for (int j = 0; j < w; ++j) {
          const int64_t x = block.i4X + j;
          const size_t s = static_cast<size_t>(k) * w + j;
          // Format 0 interleaves right then left per x in 4 bytes; format 1 has right in the first
          // plane and left m_i4PDBufHeight lines further on.
          wR[s] = fmt == 0 ? word(line * cfg.i4PDBufStride + 4 * x) : word(line * cfg.i4PDBufStride + 2 * x);
          wL[s] = fmt == 0 ? word(line * cfg.i4PDBufStride + 4 * x + 2)
                           : word((line + d.m_i4PDBufHeight) * cfg.i4PDBufStride + 2 * x);
        }
      }
      EXPECT_EQ(wL, std::vector<uint16_t>(L, L + wL.size())) << fmt << " " << rep;
      EXPECT_EQ(wR, std::vector<uint16_t>(R, R + wR.size())) << fmt << " " << rep;
      // Compensation of the right samples by the ratio map.
      d.compPdRatio(block, block, R);
      for (int k = 0; k < h; ++k) {
        const int64_t y = block.i4Y + k;
        for (int j = 0; j < w; ++j) {
          const int64_t x = block.i4X + j;
          // Samples outside the ratio map are left as they are.
          if (y < 0 || y >= d.m_i4PDBufHeight || x < 0 || x >= d.m_i4PDBufWidth) continue;
          uint16_t& v = wR[static_cast<size_t>(k) * w + j];
          // Map value times sample, shifted down by 10 and limited to 0..1023; 1536 on 100 gives
          // 150.
          const int32_t s = (d.m_pi4RatioMap[static_cast<size_t>(y) * d.m_i4PDBufWidth + x] * v) >> 10;
          v = static_cast<uint16_t>(std::max(0, std::min(s, 1023)));
        }
      }
      EXPECT_EQ(wR, std::vector<uint16_t>(R, R + wR.size())) << fmt << " " << rep;
      NS3A::pd::FreeSamples(L);
      NS3A::pd::FreeSamples(R);
    }
  }
}

// ---------------------------------------------------------------------------
// Whole windows through the two-dimensional search against a plain copy of
// each step after the block choice and the ratio compensation.

// Results of one window.
struct Window2D {
  // Lens target, confidence, saturation percentage and strange-pair percentage of a window, then
  // its vertex.
  int32_t lens, conf, satPercent, strange;
  float pd;
};

// First row of group k of `rows` rows in groups of g; the last group ends at
// the last row.
int GroupStart(int k, int g, int rows) {
  int r0 = k * g;
  // The last group is moved back to end on the last row and may overlap the one before: group 2 of
  // 4 rows in 10 starts at 6, not 8; groups past it also start at rows - g, and a g above rows
  // starts at 0.
  if (r0 + g > rows) r0 = rows - g;
  return std::max(r0, 0);
}

// Gradient variation of G group rows of w column sums over a block of h rows.
int PlainGradient(const std::vector<int64_t>& sums, int w, int h, int G) {
  // Differences are taken between columns two apart, so w columns give w - 2.
  const int n = w - 2;
  if (n < 1 || G < 1) return 0;
  int64_t A = 0;
  for (int k = 0; k < G; ++k) {
    const int64_t* s = &sums[static_cast<size_t>(k) * w];
    int64_t sum = 0;
    for (int c = 0; c < n; ++c) sum += std::llabs(s[c] - s[c + 2]);
    // The mean difference of the group, rounded.
    const int64_t mean = (sum + n / 2) / n;
    // Absolute deviations from each group's mean are summed over all groups.
    for (int c = 0; c < n; ++c) A += std::llabs(std::llabs(s[c] - s[c + 2]) - mean);
  }
  const int64_t hn = static_cast<int64_t>(h) * n;
  // Scaled by 16 over h x n, rounded and capped at INT32_MAX; sums 0, 0, 10, 0 in one group with h
  // 1 give differences 10 and 0, mean 5, total deviation 10 and (160 + 1) / 2 = 80.
  return static_cast<int>(std::min<int64_t>((A * 16 + hn / 2) / hn, INT32_MAX));
}

// The 15-tap smoothing of G rows of length W, each output summed on its own.
void PlainGauss(std::vector<uint32_t>& rows, int W, int G) {
  // The taps sum to 128, so adding 64 and shifting by 7 divides with rounding, and a flat row
  // passes unchanged.
  static const uint32_t kTap[15] = {1, 2, 4, 7, 11, 14, 16, 18, 16, 14, 11, 7, 4, 2, 1};
  for (int g = 0; g < G; ++g) {
    uint32_t* row = &rows[static_cast<size_t>(g) * W];
    // The row is copied first so each output uses unsmoothed neighbours.
    const std::vector<uint32_t> x(row, row + W);
    for (int c = 0; c < W; ++c) {
      uint32_t acc = 0;
      // Neighbours past either end repeat the edge value.
      for (int j = -7; j <= 7; ++j) acc += kTap[j + 7] * x[std::min(std::max(c + j, 0), W - 1)];
      row[c] = (acc + 64) >> 7;
    }
  }
}

// Group rule and settings the summing leaves for a block of `rows` rows.
struct Groups {
  int g, G, S, up;
};
Groups PlainGroups(NS3A::pd::PdShared& t, int rows, int smplLimit, int upSmpl) {
  Groups r;
  // Rows per group are clamped to 1..rows and groups counted rounding up (8 rows in groups of 3
  // make 3); the sample factor is clamped to 1..smplLimit and up-sampling kept at least 1.
  r.g = std::min(std::max(t.m_i4DZFctr, 1), rows);
  r.G = std::max((rows - 1 + r.g) / r.g, 1);
  r.S = std::min(std::max(t.m_i4SmplFctr, 1), smplLimit);
  r.up = std::max(upSmpl, 1);
  // Written back into t so its search reads the same settings; the pixel-pair test compares the
  // group count afterwards.
  t.m_i4DZFctr = r.g;
  t.m_i4GroupNum = r.G;
  t.m_i4SmplFctr = r.S;
  t.m_i4UpSmplFctr = r.up;
  return r;
}

// Pixel pairs: the block choice and the ratio compensation by `t` (a twin
// of the object under test), then every step of the search in plain loops.
// Takes the sample arrays of `in` and releases them.
Window2D PlainPixelPair2D(PdAlgo& t, PD_INPUT_T& in) {
  const PD_CONFIG_T& c = t.m_rPDConfig;
  const PD_TUNING_DATA_T& tu = t.m_tuningData;
  PD_AREA_T area = in.rPDArea, block = area;
  int sVar = 0, satCnt = 0;
  // Block choice and ratio compensation are run by the twin itself; only the steps after them are
  // reproduced here.
  t.selectPDBlock(area, in.pu2LData, in.pu2RData, block, sVar, satCnt);
  t.compPdRatio(area, block, in.pu2RData);
  // Search limits are clamped to 0..1023 and stored on the twin ahead of calSrchRng below.
  t.m_i4SearchLow = std::min(std::max(in.i4SearchLow, 0), 1023);
  t.m_i4SearchHigh = std::min(std::max(in.i4SearchHigh, 0), 1023);
  const uint16_t *L = in.pu2LData, *R = in.pu2RData;
  const int sx = c.i4PitchX / c.i4SubBlkW, sy = c.i4PitchY / c.i4SubBlkH;
  // aw is the row stride of the area's samples; bw and bh are the block's size and ox, oy its
  // place, all in samples.
  const int aw = sx * (area.i4W / c.i4PitchX);
  const int bw = sx * (block.i4W / c.i4PitchX), bh = sy * (block.i4H / c.i4PitchY);
  const int ox = (block.i4X - area.i4X) / c.i4SubBlkW, oy = (block.i4Y - area.i4Y) / c.i4SubBlkH;
  Window2D out;
  // Strange pairs over the selected block.
  const int w = tu.i4FocusPDSizeX / sx * sx, h = tu.i4FocusPDSizeY / sy * sy;
  // 8-bit levels are scaled to the raw bit depth, by 4 at 10 bits.
  const int scale = 1 << (c.i4RawBits - 8);
  // A pair is strange when one side is at or above the saturation level and the other at or below
  // five levels under it; a level of 230 at 10 bits gives 920 and 900.
  const int hi = tu.i4SaturateLevel * scale, lo = (tu.i4SaturateLevel - 5) * scale;
  int strange = 0;
  for (int r = 0; r < h; ++r) {
    for (int x = 0; x < w; ++x) {
      const int l = L[static_cast<size_t>(oy + r) * aw + ox + x], rr = R[static_cast<size_t>(oy + r) * aw + ox + x];
      if ((l >= hi && rr <= lo) || (l <= lo && rr >= hi)) ++strange;
    }
  }
  // Percentage of the square, rounded.
  out.strange = (strange * 100 + w * h / 2) / (w * h);
  // Group sums of the left samples and their gradient.
  const Groups gr = PlainGroups(t, bh, c.i4SubBlkW, c.i4SubBlkW);
  std::vector<int64_t> sums(static_cast<size_t>(gr.G) * bw, 0);
  for (int k = 0; k < gr.G; ++k) {
    const int r0 = GroupStart(k, gr.g, bh);
    for (int r = r0; r < r0 + gr.g && r < bh; ++r)
      for (int x = 0; x < bw; ++x)
        sums[static_cast<size_t>(k) * bw + x] += L[static_cast<size_t>(oy + r) * aw + ox + x];
  }
  const int grad = PlainGradient(sums, bw, bh, gr.G);
  // Dense rows, summed in the same groups, then smoothed.
  const int W = c.i4SubBlkW * bw;
  // Positions are relative to the area, so the block's pixel offset is taken off.
  const int xoff = block.i4X - area.i4X;
  std::vector<uint32_t> gl(static_cast<size_t>(gr.G) * W, 0), grr(gl.size(), 0);
  for (int side = 0; side < 2; ++side) {
    const uint16_t* val = side == 0 ? L : R;
    const uint16_t* pos = side == 0 ? in.pu2LPos : in.pu2RPos;
    std::vector<std::vector<uint16_t>> dense(bh, std::vector<uint16_t>(W, 0));
    for (int k = 0; k < bh; ++k) {
      const size_t start = static_cast<size_t>(oy + k) * aw + ox;
      // Each block row's positions and values become a dense row.
      ReferenceLine(dense[k], std::vector<uint16_t>(pos + start, pos + start + bw),
                    std::vector<uint16_t>(val + start, val + start + bw), xoff);
    }
    std::vector<uint32_t>& dst = side == 0 ? gl : grr;
    // Dense rows are summed in the same groups as the samples.
    for (int k = 0; k < gr.G; ++k) {
      const int r0 = GroupStart(k, gr.g, bh);
      for (int r = r0; r < r0 + gr.g && r < bh; ++r)
        for (int x = 0; x < W; ++x) dst[static_cast<size_t>(k) * W + x] += dense[r][x];
    }
    PlainGauss(dst, W, gr.G);
  }
  // The default window, narrowed by calSrchRng for the block and lens position.
  int start = -20, end = 20;
  t.calSrchRng(block, in.i4CurLensPos, start, end);
  // curvPnt left at 0 selects the pixel-pair drop.
  const Result2D r = Reference2D(gl, grr, W, gr.G, gr.S, start, end);
  out.lens = t.calFocusLensPos(block, r.pd, in.i4CurLensPos);
  // calConf also writes the saturation percentage.
  const int conf = t.calConf(r.var, grad, r.range, satCnt, block, out.satPercent);
  // No result from the search means no confidence.
  out.conf = r.ok ? conf : 0;
  out.pd = r.pd;
  // All four copies are released here, as handlePD releases its own.
  for (uint16_t* p : {in.pu2LData, in.pu2RData, in.pu2LPos, in.pu2RPos}) NS3A::pd::FreeSamples(p);
  return out;
}

// Dual pixels, likewise after the ratio compensation by the twin `t`.
Window2D PlainDual2D(DualPdAlgo& t, PD_INPUT_T& in) {
  const PD_CONFIG_T& c = t.m_rPDConfig;
  const PD_TUNING_DATA_T& tu = t.m_tuningData;
  // The block is taken from the input as given; no block choice runs.
  PD_AREA_T area = in.rPDArea, block = in.rPDBlock;
  t.compPdRatio(area, block, in.pu2RData);
  t.m_i4SearchLow = std::min(std::max(in.i4SearchLow, 0), 1023);
  t.m_i4SearchHigh = std::min(std::max(in.i4SearchHigh, 0), 1023);
  const uint16_t *L = in.pu2LData, *R = in.pu2RData;
  const int w = block.i4W, h = block.i4H;
  Window2D out;
  // Strange pairs and samples over the gain's level.
  const int scale = 1 << (c.i4PDBufBits - 8);
  const int hi = tu.i4SaturateLevel * scale, lo = (tu.i4SaturateLevel - 5) * scale;
  // The level over which a sample counts: half the saturation level, scaled to the bit depth and
  // by the gain over 1024, capped at 1023 at 10 bits; level 230, 10 bits and gain 1024 give 115 x
  // 4 = 460.
  const int64_t over = std::min<int64_t>((static_cast<int64_t>(tu.i4SaturateLevel >> 1) * scale * in.i4Gain) >> 10,
                                         1023 << (c.i4PDBufBits - 10));
  int strange = 0, overCnt = 0;
  for (int i = 0; i < w * h; ++i) {
    const int l = L[i], r = R[i];
    if ((l >= hi && r <= lo) || (l <= lo && r >= hi)) ++strange;
    // A position counts once if either side reaches that level.
    if (l >= over || r >= over) ++overCnt;
  }
  out.strange = (strange * 100 + w * h / 2) / (w * h);
  // Group sums of both sides, the gradient of the left ones.
  const Groups gr = PlainGroups(t, h, c.i4PDBinFactorX, c.i4PDBinFactorX);
  std::vector<int64_t> sl(static_cast<size_t>(gr.G) * w, 0), sr(sl.size(), 0);
  for (int k = 0; k < gr.G; ++k) {
    const int r0 = GroupStart(k, gr.g, h);
    for (int r = r0; r < r0 + gr.g && r < h; ++r) {
      for (int x = 0; x < w; ++x) {
        sl[static_cast<size_t>(k) * w + x] += L[static_cast<size_t>(r) * w + x];
        sr[static_cast<size_t>(k) * w + x] += R[static_cast<size_t>(r) * w + x];
      }
    }
  }
  const int grad = PlainGradient(sl, w, h, gr.G);
  // Up-sampled across by the binning factor.
  const int m = gr.up, W = m * w;
  std::vector<uint32_t> ul(static_cast<size_t>(gr.G) * W), ur(ul.size());
  for (int side = 0; side < 2; ++side) {
    const std::vector<int64_t>& src = side == 0 ? sl : sr;
    std::vector<uint32_t>& dst = side == 0 ? ul : ur;
    for (int k = 0; k < gr.G; ++k) {
      const int64_t* s = &src[static_cast<size_t>(k) * w];
      uint32_t* o = &dst[static_cast<size_t>(k) * W];
      for (int i = 0; i + 1 < w; ++i) {
        const int64_t a = s[i], d = s[i + 1] - a;
        for (int q = 0; q < m; ++q) {
          int64_t step;
          if (m == 2 || m == 4 || m == 8) {
            // Halves round upward, by a shift for 2, 4 and 8 and by a truncating division
            // otherwise; from 5 to 1 at m 2, q 1 gives (-4 + 1) >> 1 = -2, so 3.
            step = (q * d + m / 2) >> (m == 2 ? 1 : (m == 4 ? 2 : 3));
          } else {
            step = (m / 2 + q * d) / m;
          }
          o[i * m + q] = static_cast<uint32_t>(a + step);
        }
      }
      // The last sum of a row is repeated m times.
      for (int q = 0; q < m; ++q) o[(w - 1) * m + q] = static_cast<uint32_t>(s[w - 1]);
    }
  }
  int start = -20, end = 20;
  t.calSrchRng(block, in.i4CurLensPos, start, end);
  // At least one curvature point, which selects the dual-pixel drop.
  const Result2D r = Reference2D(ul, ur, W, gr.G, gr.S, start, end, std::max(t.m_i4CurvPntNum, 1));
  out.lens = t.calFocusLensPos(block, r.pd, in.i4CurLensPos);
  const int conf = t.calConf(r.var, grad, r.range, overCnt, block, out.satPercent);
  out.conf = r.ok ? conf : 0;
  out.pd = r.pd;
  // Both copies are released, as handlePD releases its own.
  NS3A::pd::FreeSamples(in.pu2LData);
  NS3A::pd::FreeSamples(in.pu2RData);
  return out;
}

// A copy of a sample array.
uint16_t* CopySamples(const uint16_t* p) {
  // SampleCount reads the length from the array itself; each path gets its own copy because each
  // releases what it is given.
  const size_t n = NS3A::pd::SampleCount(p);
  uint16_t* q = NS3A::pd::AllocSamples(n);
  memcpy(q, p, n * sizeof(uint16_t));
  return q;
}

// Random tuning of the two-dimensional search: rows per group, sample
// factor, search range rule and curvature points.
PD_TUNING_DATA_T RandomTuning2D(std::mt19937& rng) {
  PD_TUNING_DATA_T t = DefaultTuning();
  const int cfgs[] = {1, 201, 301, 401, 402, 603, 801, 1202, 1601, 2403};
  t.i4KenrCfg = cfgs[rng() % 10];
  t.i4DSREn = static_cast<int>(rng() % 2);
  // Curvature points run 0..11; the dual reference uses at least 1.
  t.i4CurvPntNum = static_cast<int>(rng() % 12);
  return t;
}

// Frame contents: a texture seen shifted by the right pixels plus noise,
// random 10-bit values, random 16-bit values, or a texture with patches at
// the saturation level.
uint16_t Sample(std::mt19937& rng, int mode, double x, double shift, bool right) {
  switch (mode) {
    case 0:
      // The texture plus noise of 0..23, seen shifted on the right side.
      return static_cast<uint16_t>(lrint(Texture(right ? x - shift : x)) + rng() % 24);
    case 1:
      return static_cast<uint16_t>(rng() % 1024);
    case 2:
      return static_cast<uint16_t>(rng());
    default: {
      // Bands of 37 positions, every third one a patch.
      const bool patch = static_cast<int>(x / 37.0) % 3 == 0;
      // Right patch values alternate between 1023 and 20 against left ones of 1000..1023, which
      // yields strange pairs and saturated samples.
      if (patch) return static_cast<uint16_t>(right ? (rng() % 2 != 0 ? 1023 : 20) : 1000 + rng() % 24);
      return static_cast<uint16_t>(lrint(Texture(right ? x - shift : x)));
    }
  }
}

TEST(PdReference, PixelPairWindowsThroughTheTwoDimensionalSearch) {
  std::mt19937 rng(21);
  // LogCapture holds the log lines for the test's scope.
  camtest::LogCapture quiet;
  int windows = 0, strange = 0, confident = 0;
  for (int rep = 0; rep < 48; ++rep) {
    Layout l;
    // Every third rep uses the 8 x 8 layout.
    if (rep % 3 == 2) {
      // 8 x 8 pitch with 4 x 4 sub-blocks: four samples across per
      // dense value fewer than the 16 x 16 layout.
      l.pitchX = l.pitchY = 8;
      l.subW = l.subH = 4;
      l.blkX = l.rawW / 8;
      l.blkY = l.rawH / 8;
      l.L = {{1, 3}, {5, 3}, {1, 7}, {5, 7}};
      l.R = {{1, 1}, {5, 1}, {1, 5}, {5, 5}};
    }
    PD_TUNING_DATA_T tu = RandomTuning2D(rng);
    tu.i4FocusPDSizeX = std::uniform_int_distribution<int>(20, 90)(rng);
    tu.i4FocusPDSizeY = std::uniform_int_distribution<int>(4, 40)(rng);
    // The twin is set up identically and serves the reference, so its state never reaches a.
    PdAlgo a(NSIspTuning::ESensorDev_Main), twin(NSIspTuning::ESensorDev_Main);
    SetUpPixelPair(a, l, tu);
    SetUpPixelPair(twin, l, tu);
    // m_i4KenrEn must be 1 for every tuning drawn.
    ASSERT_EQ(1, a.m_i4KenrEn);
    const int mode = rep % 4;
    const double shift = std::uniform_real_distribution<double>(-9.0, 9.0)(rng);
    std::vector<uint16_t> raw(static_cast<size_t>(l.rawW) * l.rawH, 0);
    for (int y = 0; y < l.rawH; ++y)
      for (int x = 0; x < l.rawW; ++x)
        raw[static_cast<size_t>(y) * l.rawW + x] =
            Sample(rng, mode, x, shift, y % (l.pitchY / 2) < l.pitchY / 4);  // rows of right pixels
    // AF windows large enough for the block the tuning asks for.
    const int winW = std::uniform_int_distribution<int>(tu.i4FocusPDSizeX * 8 + 64, 900)(rng);
    const int winH = std::uniform_int_distribution<int>(tu.i4FocusPDSizeY * 8 + 64, 700)(rng);
    // Windows that nearly fill the frame are skipped.
    if (winW >= l.rawW - 16 || winH >= l.rawH - 16) continue;
    PD_EXTRACT_INPUT_T ein = {raw.data(), nullptr,
                              {static_cast<int>(rng() % (l.rawW - winW)), static_cast<int>(rng() % (l.rawH - winH)),
                               winW, winH, 0}};
    PD_EXTRACT_DATA_T ex;
    memset(&ex, 0, sizeof(ex));
    ASSERT_EQ(0, a.extractPD(ein, ex)) << rep;
    PD_INPUT_T in = ToInput(ex, static_cast<int>(rng() % 1024));
    // Limits from -50 to beyond 1023 exercise the clamping to 0..1023.
    in.i4SearchLow = static_cast<int>(rng() % 1100) - 50;
    in.i4SearchHigh = in.i4SearchLow + static_cast<int>(rng() % 900);
    for (bool wide : KernelBuilds()) {
      UseKernels use(wide);
      // The reference and handlePD both release what they are given, so each gets its own copies.
      PD_INPUT_T copy = in;
      copy.pu2LData = CopySamples(in.pu2LData);
      copy.pu2RData = CopySamples(in.pu2RData);
      copy.pu2LPos = CopySamples(in.pu2LPos);
      copy.pu2RPos = CopySamples(in.pu2RPos);
      const Window2D want = PlainPixelPair2D(twin, copy);
      // The counter read before the call gives the slot of the record handlePD writes.
      const int32_t cnt = gPdDbgExifDataCnt;
      PD_OUTPUT_T out = {-1, -1, -1.0f, -1, -1};
      PD_INPUT_T run = in;
      run.pu2LData = CopySamples(in.pu2LData);
      run.pu2RData = CopySamples(in.pu2RData);
      run.pu2LPos = CopySamples(in.pu2LPos);
      run.pu2RPos = CopySamples(in.pu2RPos);
      ASSERT_EQ(0, a.handlePD(run, out)) << rep;
      const std::string at = "rep " + std::to_string(rep) + " wide " + std::to_string(wide);
      EXPECT_EQ(want.lens, out.i4FocusLensPos) << at;
      EXPECT_EQ(want.conf, out.i4ConfidenceLevel) << at;
      EXPECT_EQ(want.pd, out.fPdValue) << at;
      EXPECT_EQ(want.satPercent, out.i4SatPercent) << at;
      EXPECT_EQ(want.strange, out.i4StrangePairCnt) << at;
      const PD_DBG_EXIF_T& e = gPdDbgExifData[cnt % PD_DBG_EXIF_ENTRY_NUM];
      EXPECT_EQ(want.pd, e.fPd) << at;
      EXPECT_EQ(want.conf, e.i4Conf) << at;
      // The counts show that strange pairs and confident results occur among the windows.
      strange += out.i4StrangePairCnt > 0;
      confident += out.i4ConfidenceLevel > 0;
      // The group count the plain grouping wrote back matches the one handlePD left.
      EXPECT_EQ(a.m_i4GroupNum, twin.m_i4GroupNum) << at;
    }
    // The extraction's own arrays were never passed on and are released here.
    ReleaseExtract(ex);
    ++windows;
  }
  EXPECT_GT(windows, 30);
  // Windows with strange pairs and windows with a confident result.
  EXPECT_GT(strange, 0);
  EXPECT_GT(confident, 0);
}

TEST(PdReference, DualPixelWindowsThroughTheTwoDimensionalSearch) {
  std::mt19937 rng(23);
  camtest::LogCapture quiet;
  const int bins[] = {1, 2, 3, 4, 8};
  int strange = 0, over = 0, confident = 0;
  for (int rep = 0; rep < 60; ++rep) {
    const int bin = bins[rep % 5];
    PD_TUNING_DATA_T tu = RandomTuning2D(rng);
    tu.i4FocusPDSizeX = std::uniform_int_distribution<int>(20, 200)(rng);
    tu.i4FocusPDSizeY = std::uniform_int_distribution<int>(4, 64)(rng);
    DualPdAlgo a(NSIspTuning::ESensorDev_Main), twin(NSIspTuning::ESensorDev_Main);
    // Format 0, 4 bytes per binned x across.
    PD_CONFIG_T cfg = DualConfig(1600, 1200, 0, (1600 / bin) * 4, 600);
    cfg.i4PDBinFactorX = bin;
    for (DualPdAlgo* d : {&a, &twin}) {
      PD_INIT_T init = MakeInit(DualCali(), tu);
      ASSERT_EQ(0, d->initPD(init));
      d->setPDBlockInfo(cfg);
      ASSERT_NE(nullptr, d->m_pi4RatioMap);
    }
    ASSERT_EQ(1, a.m_i4KenrEn);
    const size_t cells = static_cast<size_t>(a.m_i4PDBufWidth) * a.m_i4PDBufHeight;
    // Both objects get the same random ratio map.
    for (size_t i = 0; i < cells; ++i)
      a.m_pi4RatioMap[i] = twin.m_pi4RatioMap[i] = 700 + static_cast<int32_t>(rng() % 700);
    // A block inside the PD buffer and an aligned window around it.
    const int w = std::uniform_int_distribution<int>(std::max(48 / bin, 8), std::min(400, a.m_i4PDBufWidth - 1))(rng);
    const int h = std::uniform_int_distribution<int>(4, 70)(rng);
    PD_AREA_T block = {static_cast<int>(rng() % (a.m_i4PDBufWidth - w + 1)),
                       static_cast<int>(rng() % (a.m_i4PDBufHeight - h + 1)), w, h, 0};
    PD_INPUT_T in;
    memset(&in, 0, sizeof(in));
    // The window in pixels: x times the binning factor and y times 2.
    in.rPDArea = {block.i4X * bin, block.i4Y * 2, w * bin, h * 2, 0};
    in.rPDBlock = block;
    in.pu2LData = NS3A::pd::AllocSamples(static_cast<size_t>(w) * h);
    in.pu2RData = NS3A::pd::AllocSamples(static_cast<size_t>(w) * h);
    const int mode = rep % 4;
    const double shift = std::uniform_real_distribution<double>(-9.0, 9.0)(rng);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // Positions are spaced 3 apart along a row and moved by the row index; the right side is
        // shifted by 3 x shift.
        in.pu2LData[static_cast<size_t>(y) * w + x] = Sample(rng, mode, 3.0 * x + y, 0.0, false);
        in.pu2RData[static_cast<size_t>(y) * w + x] = Sample(rng, mode, 3.0 * x + y, 3.0 * shift, true);
      }
    }
    in.i4CurLensPos = static_cast<int>(rng() % 1024);
    in.i4SearchLow = static_cast<int>(rng() % 1100) - 50;
    in.i4SearchHigh = in.i4SearchLow + static_cast<int>(rng() % 900);
    // Gains from 512 to 4607, taken over 1024 in the saturation level.
    in.i4Gain = 512 + static_cast<int>(rng() % 4096);
    for (bool wide : KernelBuilds()) {
      UseKernels use(wide);
      PD_INPUT_T copy = in;
      copy.pu2LData = CopySamples(in.pu2LData);
      copy.pu2RData = CopySamples(in.pu2RData);
      const Window2D want = PlainDual2D(twin, copy);
      // Dual pixels keep their own record counter and array.
      const int32_t cnt = gDPdDbgExifDataCnt;
      PD_OUTPUT_T out = {-1, -1, -1.0f, -1, -1};
      PD_INPUT_T run = in;
      run.pu2LData = CopySamples(in.pu2LData);
      run.pu2RData = CopySamples(in.pu2RData);
      ASSERT_EQ(0, a.handlePD(run, out)) << rep;
      const std::string at = "rep " + std::to_string(rep) + " bin " + std::to_string(bin) + " wide " +
                             std::to_string(wide);
      EXPECT_EQ(want.lens, out.i4FocusLensPos) << at;
      EXPECT_EQ(want.conf, out.i4ConfidenceLevel) << at;
      EXPECT_EQ(want.pd, out.fPdValue) << at;
      EXPECT_EQ(want.satPercent, out.i4SatPercent) << at;
      EXPECT_EQ(want.strange, out.i4StrangePairCnt) << at;
      const PD_DBG_EXIF_T& e = gDPdDbgExifData[cnt % PD_DBG_EXIF_ENTRY_NUM];
      EXPECT_EQ(want.pd, e.fPd) << at;
      EXPECT_EQ(want.conf, e.i4Conf) << at;
      strange += out.i4StrangePairCnt > 0;
      over += out.i4SatPercent > 0;
      confident += out.i4ConfidenceLevel > 0;
    }
    // The originals are released here; handlePD and the reference freed only copies.
    NS3A::pd::FreeSamples(in.pu2LData);
    NS3A::pd::FreeSamples(in.pu2RData);
  }
  // Windows with strange pairs, with samples over the gain's level and with
  // a confident result.
  EXPECT_GT(strange, 0);
  EXPECT_GT(over, 0);
  EXPECT_GT(confident, 0);
}

TEST(PdReference, RowGroupSumsMatchPlainSums) {
  std::mt19937 rng(25);
  for (int rep = 0; rep < 300; ++rep) {
    const int width = std::uniform_int_distribution<int>(1, 700)(rng);
    const int rows = std::uniform_int_distribution<int>(1, 80)(rng);
    const int stride = width + static_cast<int>(rng() % 21);
    // The rows may start anywhere that keeps them inside the stride, and up to five rows down.
    const int x0 = static_cast<int>(rng() % (stride - width + 1)), y0 = static_cast<int>(rng() % 6);
    // g may exceed the row count and the group count may exceed what the rows need by two;
    // GroupStart places such groups on the last rows.
    const int g = std::uniform_int_distribution<int>(1, rows + 3)(rng);
    const int groups = std::uniform_int_distribution<int>(1, (rows - 1 + g) / g + 2)(rng);
    const int outStride = width + static_cast<int>(rng() % 9);
    std::vector<uint16_t> data(static_cast<size_t>(y0 + rows) * stride);
    for (auto& v : data) v = static_cast<uint16_t>(rep % 2 == 0 ? rng() : rng() % 1024);
    // Each group summed value by value; what lies beside the rows stays.
    const uint32_t kUntouched = 0xDEADBEEFu;
    // Each output row has padding past width that must keep the fill value.
    std::vector<uint32_t> want(static_cast<size_t>(groups) * outStride, kUntouched);
    for (int k = 0; k < groups; ++k) {
      const int r0 = GroupStart(k, g, rows);
      for (int x = 0; x < width; ++x) {
        uint32_t v = 0;
        for (int r = r0; r < r0 + g && r < rows; ++r) v += data[static_cast<size_t>(y0 + r) * stride + x0 + x];
        want[static_cast<size_t>(k) * outStride + x] = v;
      }
    }
    for (bool wide : KernelBuilds()) {
      UseKernels use(wide);
      std::vector<uint32_t> got(want.size(), kUntouched);
      NS3A::pd::SumRowGroups(got.data(), outStride, data.data(), width, rows, g, groups, stride, x0, y0);
      ASSERT_EQ(want, got) << "rep " << rep << " " << width << " x " << rows << " g " << g << " wide " << wide;
    }
  }
}

TEST(PdReference, GroupGradientMatchesPlainSums) {
  std::mt19937 rng(27);
  PdAlgo a(NSIspTuning::ESensorDev_Main);
  Layout l;
  SetUpPixelPair(a, l, DefaultTuning());
  DualPdAlgo d(NSIspTuning::ESensorDev_Main);
  for (int rep = 0; rep < 200; ++rep) {
    const int w = std::uniform_int_distribution<int>(1, 400)(rng);
    const int h = std::uniform_int_distribution<int>(1, 64)(rng);
    const int G = std::uniform_int_distribution<int>(1, 16)(rng);
    // Sums of 16-bit samples, and any 32-bit values (differences that
    // need all 32 bits).
    std::vector<int32_t> sums(static_cast<size_t>(G) * w);
    // Sums of up to 64 samples of 16 bits, or any 32-bit pattern every third rep.
    for (auto& v : sums) v = static_cast<int32_t>(rep % 3 == 0 ? rng() : rng() % (65536u * 64));
    if (rep % 7 == 0)
      for (size_t i = 0; i < sums.size(); ++i) sums[i] = i % 2 == 0 ? INT32_MIN : INT32_MAX;
    // The reference works in 64 bits.
    const int want = PlainGradient(std::vector<int64_t>(sums.begin(), sums.end()), w, h, G);
    for (bool wide : KernelBuilds()) {
      UseKernels use(wide);
      int got = -1;
      d.m_i4GroupNum = G;
      PD_AREA_T dualBlock = {0, 0, w, h, 0};
      // For dual pixels the block is given in samples.
      d.calGrad(sums.data(), dualBlock, got);
      EXPECT_EQ(want, got) << "rep " << rep << " " << w << " x " << h << " wide " << wide;
      // The same block for pixel pairs: two samples per 16 pixels.
      if (w % 2 == 0 && h % 2 == 0) {
        a.m_i4GroupNum = G;
        PD_AREA_T block = {0, 0, 8 * w, 8 * h, 0};
        got = -1;
        a.calGrad(sums.data(), block, got);
        EXPECT_EQ(want, got) << "rep " << rep << " " << w << " x " << h << " wide " << wide;
      }
    }
  }
}

TEST(PdReference, DualPixelUpSamplingMatchesPerValueFormula) {
  std::mt19937 rng(29);
  DualPdAlgo d(NSIspTuning::ESensorDev_Main);
  for (int rep = 0; rep < 240; ++rep) {
    // Factors 1..9, including the shifted cases 2, 4 and 8.
    const int factor = 1 + rep % 9;
    const int n = std::uniform_int_distribution<int>(1, 90)(rng);
    const unsigned lines = static_cast<unsigned>(std::uniform_int_distribution<int>(1, 6)(rng));
    // Group sums of 16-bit samples, values just below and at 2^27, and any
    // 32-bit values.
    const uint32_t tops[] = {65535u * 64, (1u << 27) - 1, 1u << 27, UINT32_MAX};
    const uint32_t top = tops[(rep / 9) % 4];
    std::vector<uint32_t> in(static_cast<size_t>(n) * lines);
    // Values are drawn up to top, inclusive.
    for (auto& v : in) v = static_cast<uint32_t>(rng() % (static_cast<uint64_t>(top) + 1));
    // Every fifth rep puts top in one random place.
    if (rep % 5 == 0) in[rng() % in.size()] = top;
    std::vector<uint32_t> want(in.size() * factor);
    for (unsigned ln = 0; ln < lines; ++ln) {
      const uint32_t* s = &in[static_cast<size_t>(ln) * n];
      uint32_t* o = &want[static_cast<size_t>(ln) * n * factor];
      for (int i = 0; i + 1 < n; ++i) {
        const int64_t a = s[i], diff = static_cast<int64_t>(s[i + 1]) - a;
        for (int t = 0; t < factor; ++t) {
          // Halves round upward: a shift for 2, 4 and 8, a truncating
          // division otherwise.
          const int sh = factor == 2 ? 1 : (factor == 4 ? 2 : (factor == 8 ? 3 : 0));
          const int64_t step = sh > 0 ? (t * diff + factor / 2) >> sh : (factor / 2 + t * diff) / factor;
          o[i * factor + t] = static_cast<uint32_t>(a + step);
        }
      }
      // The last value of each line is repeated factor times.
      for (int t = 0; t < factor; ++t) o[(n - 1) * factor + t] = s[n - 1];
    }
    for (bool wide : KernelBuilds()) {
      UseKernels use(wide);
      // The fill value shows any output cell left unwritten.
      std::vector<uint32_t> got(want.size(), 0xDEADBEEFu);
      d.interpPDLineUpSample(got.data(), n * factor, in.data(), n, lines, factor);
      ASSERT_EQ(want, got) << "rep " << rep << " factor " << factor << " n " << n << " top " << top << " wide " << wide;
    }
  }
}

}  // namespace
