// The per-window steps against plain reference computations on random
// inputs: every output must match exactly, whichever inner loop the
// implementation picks for the values and the pattern.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "pd_test_util.h"

using namespace pdtest;
using NS3A::DualPdAlgo;
using NS3A::PdAlgo;

namespace {

struct Result2D {
  float pd, corr, var, range;
};

// Two-dimensional correlation of G rows of length W, every sum taken anew.
Result2D Reference2D(const std::vector<uint32_t>& L, const std::vector<uint32_t>& R, int W, int G, int S, int start,
                     int end) {
  const int n = end - start;
  const int M = (W - n - 1 + S) / S;
  const float N = static_cast<float>(G) * static_cast<float>(M);
  uint64_t SR = 0, QR = 0;
  for (int g = 0; g < G; ++g) {
    for (int i = 0; i < M; ++i) {
      const uint64_t r = R[static_cast<size_t>(g) * W - start + i];
      SR += r;
      QR += r * r;
    }
  }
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
    score[off] = (VR != 0.0f && VL != 0.0f) ? C * C / (VR * VL) : 1.0f;
  }
  int b = 0;
  float rmax = -1.0f, minCrr = 1.0f;
  for (int i = 0; i <= n; ++i) {
    if (score[i] > rmax) {
      rmax = score[i];
      b = i;
    }
    minCrr = std::min(minCrr, score[i]);
  }
  const int i0 = std::min(std::max(b - 1, 0), n - 2);
  Result2D r;
  r.pd = NS3A::pd::calParabolaVertex(&shift[i0], &score[i0]);
  r.corr = rmax;
  r.range = rmax - minCrr;
  if (!(r.range > 0.0f)) r.range = 0.0f;
  if (r.range >= 1.0f) r.range = 1.0f;
  const float lm = (score[std::max(b - 3, 0)] + score[std::max(b - 2, 0)] + score[std::max(b - 1, 0)]) / 3.0f;
  const float rm = (score[std::min(b + 1, n)] + score[std::min(b + 2, n)] + score[std::min(b + 3, n)]) / 3.0f;
  r.var = rmax - std::max(lm, rm);
  return r;
}

TEST(PdReference, TwoDimensionalCorrelationMatchesPlainSums) {
  std::mt19937 rng(7);
  PdAlgo a(NSIspTuning::ESensorDev_Main);
  Layout l;
  SetUpPixelPair(a, l, DefaultTuning());
  const std::pair<int, int> windows[] = {{-20, 20}, {-30, 10}, {-10, 30}, {-40, 0}};
  // Small values, values near the 16-bit limit (short 32-bit runs), and
  // values that need 64-bit products.
  const uint32_t tops[] = {1023, 4095, 16383, 32767, 65535, 1u << 24};
  int cases = 0;
  for (uint32_t top : tops) {
    for (int rep = 0; rep < 6; ++rep) {
      const int up = std::uniform_int_distribution<int>(1, 8)(rng);
      const int k = std::uniform_int_distribution<int>(12, 60)(rng);
      PD_AREA_T block = {0, 0, 16 * k, 64, 0};  // 2k samples across
      const int W = 2 * k * up;
      const int G = std::uniform_int_distribution<int>(1, 6)(rng);
      const int S = std::uniform_int_distribution<int>(1, 3)(rng);
      const auto win = windows[rep % 4];
      if (W <= win.second - win.first + 1) continue;
      std::vector<uint32_t> L(static_cast<size_t>(G) * W), R(L.size());
      // A texture plus noise, the right rows shifted by a few values.
      const int shift = std::uniform_int_distribution<int>(-8, 8)(rng);
      std::uniform_int_distribution<uint32_t> noise(0, top / 8);
      for (int g = 0; g < G; ++g) {
        for (int i = 0; i < W; ++i) {
          const double t = Texture(i * 0.7 + g) / 650.0;
          L[static_cast<size_t>(g) * W + i] = std::min<uint32_t>(top, static_cast<uint32_t>(t * 0.8 * top) + noise(rng));
          const double u = Texture((i + shift) * 0.7 + g) / 650.0;
          R[static_cast<size_t>(g) * W + i] = std::min<uint32_t>(top, static_cast<uint32_t>(u * 0.8 * top) + noise(rng));
        }
      }
      a.m_i4UpSmplFctr = up;
      a.m_i4GroupNum = G;
      a.m_i4SmplFctr = S;
      float pd = 0, corr = 0, var = 0, range = 0;
      ASSERT_EQ(0, a.calPD2D(L.data(), R.data(), block, win.first, win.second, pd, corr, var, range));
      const Result2D want = Reference2D(L, R, W, G, S, win.first, win.second);
      EXPECT_EQ(want.pd, pd) << top << " " << rep;
      EXPECT_EQ(want.corr, corr) << top << " " << rep;
      EXPECT_EQ(want.var, var) << top << " " << rep;
      EXPECT_EQ(want.range, range) << top << " " << rep;
      ++cases;
    }
  }
  EXPECT_GT(cases, 20);
}

// One dense row from samples, each value computed on its own.
void ReferenceLine(std::vector<uint16_t>& out, const std::vector<uint16_t>& pos, const std::vector<uint16_t>& val,
                   int offset) {
  const int64_t outLen = static_cast<int64_t>(out.size());
  const int n = static_cast<int>(pos.size());
  const bool mirrored = pos[n - 1] < pos[0];
  auto p = [&](int i) -> int64_t {
    const int64_t q = static_cast<int64_t>(pos[i]) - offset;
    return mirrored ? outLen - 1 - q : q;
  };
  for (int i = 1; i < n; ++i) {
    const int64_t a = p(i - 1), b = p(i);
    if (!(a < b) || a >= outLen) continue;
    for (int64_t j = std::max<int64_t>(a, 0); j < std::min(b, outLen); ++j)
      out[j] = static_cast<uint16_t>(((j - a) * val[i] + (b - j) * val[i - 1] + (b - a) / 2) / (b - a));
  }
  for (int64_t j = std::max<int64_t>(0, p(n - 1)); j < outLen; ++j) out[j] = val[n - 1];
  for (int64_t j = 0; j < std::min(p(0), outLen); ++j) out[j] = val[0];
}

TEST(PdReference, InterpolatedLinesMatchPerValueFormula) {
  std::mt19937 rng(11);
  PdAlgo a(NSIspTuning::ESensorDev_Main);
  const int spacings[] = {1, 2, 3, 4, 6, 8, 16, 32};
  for (int rep = 0; rep < 400; ++rep) {
    const int d = spacings[rep % 8];
    const int n = std::uniform_int_distribution<int>(1, 90)(rng);
    const int outLen = std::uniform_int_distribution<int>(1, d * n + 40)(rng);
    const int first = std::uniform_int_distribution<int>(0, 30)(rng);
    const int offset = std::uniform_int_distribution<int>(-10, 30)(rng);
    std::vector<uint16_t> pos(n), val(n);
    for (int i = 0; i < n; ++i) {
      pos[i] = static_cast<uint16_t>(first + d * i);
      val[i] = static_cast<uint16_t>(std::uniform_int_distribution<int>(0, rep % 3 == 0 ? 65535 : 1023)(rng));
    }
    // Some rows step unevenly once; some are stored right to left.
    if (rep % 5 == 1 && n > 3) pos[n / 2] = static_cast<uint16_t>(pos[n / 2] + 1);
    if (rep % 4 == 2) std::reverse(pos.begin(), pos.end());
    std::vector<uint16_t> want(outLen, 0xABCD), got(outLen, 0xABCD);
    ReferenceLine(want, pos, val, offset);
    a.interpPDLine(got.data(), outLen, pos.data(), val.data(), n, offset);
    ASSERT_EQ(want, got) << "rep " << rep << " d " << d << " n " << n << " len " << outLen << " off " << offset;
  }
}

// A random pattern configuration: pitch, sub-blocks, offset and pairs.
PD_CONFIG_T RandomPattern(std::mt19937& rng, int rawW, int rawH) {
  PD_CONFIG_T c;
  memset(&c, 0, sizeof(c));
  const int pitches[] = {8, 12, 16};
  const int subs[] = {2, 3, 4, 8};
  c.i4RawWidth = c.i4FullRawWidth = rawW;
  c.i4RawHeight = c.i4FullRawHeight = rawH;
  c.i4RawBits = 10;
  c.i4PitchX = pitches[rng() % 3];
  c.i4PitchY = pitches[rng() % 3];
  c.i4SubBlkW = subs[rng() % 4];
  c.i4SubBlkH = subs[rng() % 4];
  c.i4OffsetX = static_cast<int>(rng() % 6);
  c.i4OffsetY = static_cast<int>(rng() % 6);
  c.i4BlockNumX = rawW / c.i4PitchX;
  c.i4BlockNumY = rawH / c.i4PitchY;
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
    c.i4RawStride = mode == 1 ? rawW * 5 / 4 : rawW * 2;
    a.m_rPDConfig = c;
    const int sx = c.i4PitchX / c.i4SubBlkW, sy = c.i4PitchY / c.i4SubBlkH;
    const int planeW = c.i4BlockNumX * sx, planeH = c.i4BlockNumY * sy;
    std::vector<uint16_t> src(std::max(static_cast<size_t>(rawW) * rawH, static_cast<size_t>(2) * planeW * planeH));
    for (auto& v : src) v = static_cast<uint16_t>(rng() % 1024);
    // Blocks that may reach past the right and bottom edges.
    PD_AREA_T block = {static_cast<int>(rng() % (rawW - 40)), static_cast<int>(rng() % (rawH - 30)),
                       c.i4PitchX * (2 + static_cast<int>(rng() % 8)), c.i4PitchY * (2 + static_cast<int>(rng() % 6)), 0};
    uint16_t *L = nullptr, *R = nullptr, *LP = nullptr, *RP = nullptr;
    ASSERT_EQ(0, a.extractPDPixel(src.data(), block, &L, &R, &LP, &RP, mode == 2 ? 0 : 1));
    const int Wd = sx * (block.i4W / c.i4PitchX), Hd = sy * (block.i4H / c.i4PitchY);
    const size_t count = static_cast<size_t>(Wd) * Hd;
    std::vector<uint16_t> wL(count, 0), wR(count, 0), wLP(count, 0), wRP(count, 0);
    auto pixel = [&](int x, int y) -> uint16_t {
      const int X = block.i4X + x, Y = block.i4Y + y;
      if (X < 0 || Y < 0 || X >= rawW || Y >= rawH) return 0;
      if (mode == 0) return src[static_cast<size_t>(Y) * rawW + X];
      if ((X / 4) * 5 + 4 >= c.i4RawStride) return 0;
      return static_cast<uint16_t>(a.getPixelFromUnpackRaw(src.data(), X, Y, c.i4RawStride));
    };
    auto plane = [&](int p, int row, int col) -> uint16_t {
      const int pr = (block.i4Y - c.i4OffsetY) / c.i4SubBlkH + row, pc = (block.i4X - c.i4OffsetX) / c.i4SubBlkW + col;
      if (pr < 0 || pc < 0 || pr >= planeH || pc >= planeW) return 0;
      return src[(static_cast<size_t>(p) * planeH + pr) * planeW + pc];
    };
    for (int r = 0; r < block.i4H; r += c.i4PitchY) {
      for (int cc = 0; cc < block.i4W; cc += c.i4PitchX) {
        for (int i = 0; i < c.i4PairNum; ++i) {
          const int rx = cc + c.i4PosR[i][0] - c.i4OffsetX, ry = r + c.i4PosR[i][1] - c.i4OffsetY;
          const int lx = cc + c.i4PosL[i][0] - c.i4OffsetX, ly = r + c.i4PosL[i][1] - c.i4OffsetY;
          if (rx < 0 || ry < 0) continue;
          const int col = rx / c.i4SubBlkW, row = ry / c.i4SubBlkH;
          if (col >= Wd || row >= Hd) continue;
          const size_t s = static_cast<size_t>(row) * Wd + col;
          wL[s] = mode == 2 ? plane(0, row, col) : pixel(lx, ly);
          wR[s] = mode == 2 ? plane(1, row, col) : pixel(rx, ry);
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
    const int gx = 2 + static_cast<int>(rng() % 4), gy = 2 + static_cast<int>(rng() % 3);
    a.m_i4RatioGridX = gx;
    a.m_i4RatioGridY = gy;
    float g[80];
    for (int i = 0; i < gx * gy; ++i) g[i] = a.m_fRatio[i] = 0.5f + static_cast<float>(rng() % 1000) / 600.0f;
    PD_AREA_T area = {static_cast<int>(rng() % 100), static_cast<int>(rng() % 80), c.i4PitchX * 10, c.i4PitchY * 6, 0};
    PD_AREA_T block = {area.i4X + c.i4PitchX * static_cast<int>(rng() % 3), area.i4Y + c.i4PitchY * static_cast<int>(rng() % 2),
                       c.i4PitchX * 6, c.i4PitchY * 4, 0};
    const int sx = c.i4PitchX / c.i4SubBlkW, sy = c.i4PitchY / c.i4SubBlkH;
    const int Wd = sx * 10, Hd = sy * 6;
    uint16_t* R = NS3A::pd::AllocSamples(static_cast<size_t>(Wd) * Hd);
    std::vector<uint16_t> want(static_cast<size_t>(Wd) * Hd);
    for (size_t i = 0; i < want.size(); ++i) want[i] = R[i] = static_cast<uint16_t>(rng() % 1024);
    a.compPdRatio(area, block, R);
    // Per sample: its grid cell and fractions, then the bilinear ratio.
    const int cellH = ((c.i4FullRawHeight - c.i4OffsetY) / c.i4PitchY * sy + gy / 2) / gy;
    const int cellW = ((c.i4FullRawWidth - c.i4OffsetX) / c.i4PitchX * sx + gx / 2) / gx;
    const int64_t baseRow = (static_cast<int64_t>(area.i4Y) - c.i4OffsetY) / c.i4SubBlkH - cellH / 2;
    const int64_t baseCol = (static_cast<int64_t>(area.i4X) - c.i4OffsetX) / c.i4SubBlkW - cellW / 2;
    const int r0 = block.i4Y - area.i4Y, c0 = block.i4X - area.i4X;
    for (int r = r0; r < r0 + block.i4H; r += c.i4PitchY) {
      for (int cc = c0; cc < c0 + block.i4W; cc += c.i4PitchX) {
        for (int i = 0; i < c.i4PairNum; ++i) {
          const int64_t sRow = (r - c.i4OffsetY + c.i4PosR[i][1]) / c.i4SubBlkH;
          const int64_t sCol = (cc - c.i4OffsetX + c.i4PosR[i][0]) / c.i4SubBlkW;
          if (sRow < 0 || sCol < 0 || sCol >= Wd || sRow >= Hd) continue;
          const int64_t gr = std::max<int64_t>(0, baseRow + sRow), gc = std::max<int64_t>(0, baseCol + sCol);
          const int y0 = std::min<int>(static_cast<int>(gr / cellH), gy - 1);
          const int y1 = std::min<int>(static_cast<int>((gr + cellH - 1) / cellH), gy - 1);
          const int x0 = std::min<int>(static_cast<int>(gc / cellW), gx - 1);
          const int x1 = std::min<int>(static_cast<int>((gc + cellW - 1) / cellW), gx - 1);
          const float fy = static_cast<float>(gr) / static_cast<float>(cellH) - y0;
          const float fx = static_cast<float>(gc) / static_cast<float>(cellW) - x0;
          const float ratio = (1 - fy) * ((1 - fx) * g[y0 * gx + x0] + fx * g[y0 * gx + x1]) +
                              fy * ((1 - fx) * g[y1 * gx + x0] + fx * g[y1 * gx + x1]);
          uint16_t& v = want[static_cast<size_t>(sRow) * Wd + sCol];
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
    PD_CONFIG_T cfg = DualConfig(400, 300, fmt, fmt == 0 ? 200 * 4 : 200 * 2, 150);
    d.setPDBlockInfo(cfg);
    ASSERT_NE(nullptr, d.m_pi4RatioMap);
    const size_t cells = static_cast<size_t>(d.m_i4PDBufWidth) * d.m_i4PDBufHeight;
    for (size_t i = 0; i < cells; ++i) d.m_pi4RatioMap[i] = 512 + static_cast<int32_t>(rng() % 2048);
    const size_t bytes = static_cast<size_t>(cfg.i4PDBufStride) * cfg.i4PDBufHeight;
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
        if (off < 0 || static_cast<size_t>(off) + 2 > bytes) return 0;
        return static_cast<uint16_t>(buf[off] | (buf[off + 1] << 8));
      };
      for (int k = 0; k < h; ++k) {
        const int64_t line = block.i4Y + k;
        for (int j = 0; j < w; ++j) {
          const int64_t x = block.i4X + j;
          const size_t s = static_cast<size_t>(k) * w + j;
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
          if (y < 0 || y >= d.m_i4PDBufHeight || x < 0 || x >= d.m_i4PDBufWidth) continue;
          uint16_t& v = wR[static_cast<size_t>(k) * w + j];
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

}  // namespace
