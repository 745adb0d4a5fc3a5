// Whole-frame comparison against a plain, unbanded restatement of the three
// engines' arithmetic (one pixel at a time, vertical passes column by column).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "ccr2_core.h"
#include "nr_common.h"
#include "nr_test_support.h"

namespace {

using nrtest::Frame;
using nrtest::Runner;

// Steps a 32-bit state: the low 16 bits times 18000 plus the high 16 bits. The dither and grain
// streams below both use it, and the test needs them to equal the engine's output bit for bit.
uint32_t Mwc(uint32_t x) { return 18000u * (x & 0xFFFFu) + (x >> 16); }

// Restates the chroma recursion. Weights come from the input chroma before any pass. Pass 1 runs
// rows left to right, pass 2 runs columns top to bottom, and pass 3 runs rows right to left. Pass
// 4 runs columns bottom to top with dither, blend against the input and neutral restoration. A
// frame with no chroma row or column is left as it is.
void ReferenceIir(const NRIirTuning& t, Frame& f) {
  const int W2 = f.width >> 1, H2 = f.height >> 1;
  if (W2 < 1 || H2 < 1) return;
  const double S = t.ANR_FASTSWNR_STRENGTH / 10.0;
  const double k = t.ANR_FASTSWNR_K < 1 ? 65536.0
                                        : std::trunc(std::pow(2.0, -7.843848638152472 / t.ANR_FASTSWNR_K) * 65536.0 + 0.5);
  const double base = std::exp(-1.4142135623730951 / S);
  int D[256];
  // D[i] = k * round(base^i * 256) / 65536, and a product at or above 2^24 becomes 255. With k at
  // 65536, D[0] = 2^24 gives 255. A larger strength brings base closer to 1, so the weights fall
  // more slowly with the difference.
  for (int i = 0; i < 256; ++i) {
    const int v = static_cast<int>(std::trunc(std::pow(base, i) * 256.0 + 0.5));
    const int p = static_cast<int>(k) * v;
    D[i] = p >= (1 << 24) ? 255 : p / 65536;
  }
  // Blend runs only when BLEND_W differs from 64, and the neutral step only when NTRL_TH_1_Y
  // differs from 255.
  const bool blend = t.ANR_FASTSWNR_BLEND_W != 64;
  const bool neutral = t.ANR_FASTSWNR_NTRL_TH_1_Y != 255;
  int B[512] = {};
  // Indexed by |dU|+|dV|, with indices 0 and 1 both treated as 1. Below T the entry is 0, at 2T or
  // above it is (64-W)&0xFF, and between these it ramps as 2(64-W)(d-T)/d. For T 3 and W 10: d 4
  // gives 27, d 5 gives 43, d 6 gives 54.
  for (int i = 0; i < 512 && blend; ++i) {
    const int d = i >= 2 ? i : 1, T = t.ANR_FASTSWNR_BLEND_TH, W = t.ANR_FASTSWNR_BLEND_W;
    B[i] = d < T ? 0 : d >= 2 * T ? (64 - W) & 0xFF : int(unsigned((64 - W) & 0xFF) * 2u * unsigned(d - T) / unsigned(d));
  }
  auto u = [&](int r, int c) -> uint8_t& { return f.U(r, c); };
  auto v = [&](int r, int c) -> uint8_t& { return f.V(r, c); };
  // Copies of the input chroma, used as the original by blend and neutral steps; ou and ov return
  // them centred on 0.
  const std::vector<uint8_t> ou0 = f.u, ov0 = f.v;
  auto ou = [&](int r, int c) { return ou0[r * W2 + c] - 128; };
  auto ov = [&](int r, int c) { return ov0[r * W2 + c] - 128; };
  // Weights come from the unfiltered planes, so all passes share them. Entry c holds the weight
  // between c and c-1. Column 0 and row 0 stay zero and are never read.
  std::vector<int> wHU(W2 * H2), wHV(W2 * H2), wVU(W2 * H2), wVV(W2 * H2);
  for (int r = 0; r < H2; ++r) {
    for (int c = 0; c < W2; ++c) {
      if (c > 0) {
        wHU[r * W2 + c] = D[std::abs(u(r, c) - u(r, c - 1))];
        wHV[r * W2 + c] = D[std::abs(v(r, c) - v(r, c - 1))];
      }
      if (r > 0) {
        wVU[r * W2 + c] = D[std::abs(u(r, c) - u(r - 1, c))];
        wVV[r * W2 + c] = D[std::abs(v(r, c) - v(r - 1, c))];
      }
    }
  }
  std::vector<uint32_t> seeds(W2);
  if (t.ANR_FASTSWNR_DITHER_S != 0) {
    // SEED 0 and SEED 1 both give 55553 here, so they select the same per-column seeds.
    const uint32_t seed = t.ANR_FASTSWNR_SEED == 0 ? 55553u : uint32_t(t.ANR_FASTSWNR_SEED) + 55552u;
    const uint32_t start = Mwc(seed) & uint32_t(16384 - W2);
    for (int c = 0; c < W2; ++c) seeds[c] = NRSeedTable[start + c];
  }
  // maxY ramps 0 to 8 over luma between the two Y thresholds, and ntrl ramps 8 to 0 over |u|+|v|
  // between the two UV thresholds. Their product (0..64) is the weight of the original. Equal
  // thresholds leave the middle branch empty, so there is no division by zero.
  int maxY[256], ntrl[256];
  for (int i = 0; i < 256; ++i) {
    const int t1 = t.ANR_FASTSWNR_NTRL_TH_1_Y, t2 = t.ANR_FASTSWNR_NTRL_TH_2_Y;
    const int u1 = t.ANR_FASTSWNR_NTRL_TH_1_UV, u2 = t.ANR_FASTSWNR_NTRL_TH_2_UV;
    maxY[i] = i <= t1 ? 0 : i <= t2 ? 8 * (i - t1) / (t2 - t1) : 8;
    ntrl[i] = i <= u1 ? 8 : i <= u2 ? 8 * (u2 - i) / (u2 - u1) : 0;
  }
  // The accumulator is in 1/16 steps centred on 0. A weight of 256 keeps the previous value and 0
  // takes the pixel. With a = 160 and x = 138, 16x-2048 is also 160, so any weight gives 160. out
  // rounds back to a byte.
  auto step = [](int a, int x, int w) { return ((256 - w) * (16 * x - 2048) + w * a + 128) >> 8; };
  auto out = [](int a) { return uint8_t(((a + 8) >> 4) + 128); };
  auto at = [W2](std::vector<uint8_t>& x, int r, int c) -> uint8_t& { return x[size_t(r) * W2 + c]; };
  // Each row starts from its first pixel, which stays unchanged. Filtered values are written in
  // place, so pass 2 reads pass 1's output.
  for (auto [x, w] : {std::pair{&f.u, &wHU}, std::pair{&f.v, &wHV}}) {
    for (int r = 0; r < H2; ++r) {  // pass 1
      int a = (at(*x, r, 0) - 128) * 16;
      for (int c = 1; c < W2; ++c) at(*x, r, c) = out(a = step(a, at(*x, r, c), (*w)[r * W2 + c]));
    }
  }
  for (auto [x, w] : {std::pair{&f.u, &wVU}, std::pair{&f.v, &wVV}}) {
    for (int c = 0; c < W2; ++c) {  // pass 2
      int a = (at(*x, 0, c) - 128) * 16;
      for (int r = 1; r < H2; ++r) at(*x, r, c) = out(a = step(a, at(*x, r, c), (*w)[r * W2 + c]));
    }
  }
  for (auto [x, w] : {std::pair{&f.u, &wHU}, std::pair{&f.v, &wHV}}) {
    for (int r = 0; r < H2; ++r) {  // pass 3
      int a = (at(*x, r, W2 - 1) - 128) * 16;
      // Running right to left, the weight between c and c+1 is stored at c+1.
      for (int c = W2 - 2; c >= 0; --c) at(*x, r, c) = out(a = step(a, at(*x, r, c), (*w)[r * W2 + c + 1]));
    }
  }
  auto clamp = [](int x) { return uint8_t(x < 0 ? 0 : x > 255 ? 255 : x); };
  auto neutralStep = [&](int r, int c) {
    const int s = std::abs(ou(r, c)) + std::abs(ov(r, c));
    // Luma is sampled at the top-left of each 2x2 block, with 2*W2 as the row stride.
    const int g = maxY[f.y[size_t(2 * r) * (2 * W2) + 2 * c]] * ntrl[s > 255 ? 255 : s];
    u(r, c) = clamp(((g * ou(r, c) + (64 - g) * (u(r, c) - 128) + 32) >> 6) + 128);
    v(r, c) = clamp(((g * ov(r, c) + (64 - g) * (v(r, c) - 128) + 32) >> 6) + 128);
  };
  auto blendIndex = [](int d) { return d < 1 ? 1 : d > 511 ? 511 : d; };
  const int L = H2 - 1;
  for (int c = 0; c < W2; ++c) {  // pass 4
    // The accumulators are seeded before the blend rewrites the bottom row. The recursion then
    // carries pass-3 values, and dither and blend touch only what is written.
    int aU = (u(L, c) - 128) * 16, aV = (v(L, c) - 128) * 16;
    if (blend) {
      const int su = u(L, c) - 128, sv = v(L, c) - 128;
      const int b = B[blendIndex(std::abs(su - ou(L, c)) + std::abs(sv - ov(L, c)))];
      u(L, c) = clamp((((64 - b) * su + b * ou(L, c) + 32) >> 6) + 128);
      v(L, c) = clamp((((64 - b) * sv + b * ov(L, c) + 32) >> 6) + 128);
      if (neutral) neutralStep(L, c);
    }
    for (int r = L - 1; r >= 0; --r) {
      aU = step(aU, u(r, c), wVU[(r + 1) * W2 + c]);
      aV = step(aV, v(r, c), wVV[(r + 1) * W2 + c]);
      // 64-bit: a dither strength near the int range goes unclamped here.
      int64_t tr = 8;
      if (t.ANR_FASTSWNR_DITHER_S != 0) {
        seeds[c] = Mwc(seeds[c]);
        // (seed&31)-16 lies in -16..15 and is scaled by DITHER_S/256. With DITHER_S 256 the
        // rounding offset moves by up to one output level.
        tr = 8 + (((int64_t(seeds[c] & 31) - 16) * t.ANR_FASTSWNR_DITHER_S + 128) >> 8);
      }
      const int64_t fu = (aU + tr) >> 4, fv = (aV + tr) >> 4;
      auto clamp64 = [](int64_t x) { return uint8_t(x < 0 ? 0 : x > 255 ? 255 : x); };
      if (blend) {
        // The distance is capped at 511, and blendIndex lifts 0 to 1. b is the share of the
        // original.
        const int64_t d = std::min<int64_t>(511, std::llabs(fu - ou(r, c)) + std::llabs(fv - ov(r, c)));
        const int b = B[blendIndex(int(d))];
        u(r, c) = clamp64(((ou(r, c) * b + fu * (64 - b) + 32) >> 6) + 128);
        v(r, c) = clamp64(((ov(r, c) * b + fv * (64 - b) + 32) >> 6) + 128);
      } else {
        u(r, c) = clamp64(fu + 128);
        v(r, c) = clamp64(fv + 128);
      }
      if (neutral) neutralStep(r, c);
    }
  }
}

// Per chroma pixel, a gain g (64 means unity) comes from three tables. The luma table uses the
// block's top-left luma, the distance table uses the distance from (CEN_U, CEN_V), and the hue
// table uses the angle at V*256+U. U and V are then scaled about 128.
void ReferenceCcr(const NRCcrTuning& t, Frame& f) {
  int yL[256], uvL[256], hL[360];
  for (int i = 0; i < 256; ++i) {
    // Piecewise lines with slopes in 1/32 units; a negative result gives 0, otherwise the low 8
    // bits are kept.
    int y = i <= t.CCR_Y_CPX1   ? t.CCR_Y_CPY0 + t.CCR_Y_SP0 * i / 32
            : i <= t.CCR_Y_CPX2 ? t.CCR_Y_CPY1 + t.CCR_Y_SP1 * (i - t.CCR_Y_CPX1) / 32
                                : t.CCR_Y_CPY2 - (i > t.CCR_Y_CPX3 ? t.CCR_Y_SP2 * (i - t.CCR_Y_CPX3) / 32 : 0);
    yL[i] = y < 0 ? 0 : y & 0xFF;
    int uv = i <= t.CCR_UV_X1   ? t.CCR_UV_GAIN1
             : i <= t.CCR_UV_X2 ? t.CCR_UV_GAIN1 - t.CCR_UV_GAIN_SP1 * (i - t.CCR_UV_X1) / 32
                                : t.CCR_UV_GAIN2 - t.CCR_UV_GAIN_SP2 * (std::min(i, t.CCR_UV_X3) - t.CCR_UV_X2) / 32;
    uvL[i] = uv < 0 ? 0 : uv & 0xFF;
  }
  const bool hueOn = !(t.CCR_HUE_GAIN1 == 64 && t.CCR_HUE_GAIN2 == 64);
  int x1 = t.CCR_HUE_X1, x2 = t.CCR_HUE_X2, x3 = t.CCR_HUE_X3, x4 = t.CCR_HUE_X4;
  // Each breakpoint above its successor is moved down by 360. Case values 300, 20, 40, 60 become
  // -60, 20, 40, 60, so hues 0..19 lie on the first ramp. With hue off, hL stays unset and unread.
  for (int h = 0; h < 360 && hueOn; ++h) {
    if (x3 > x4) x3 -= 360;
    if (x2 > x3) x2 -= 360;
    if (x1 > x2) x1 -= 360;
    const int g = h < x1   ? t.CCR_HUE_GAIN1
                  : h < x2 ? t.CCR_HUE_GAIN1 + t.CCR_HUE_SP1 * (h - x1) / 32
                  : h < x3 ? t.CCR_HUE_GAIN2
                  : h < x4 ? t.CCR_HUE_GAIN2 + t.CCR_HUE_SP2 * (h - x3) / 32
                           : t.CCR_HUE_GAIN1;
    hL[h] = std::max(0, std::min(64, g));
  }
  const uint16_t* angle = NRHueAngleTable();
  for (uint32_t r = 0; r < f.H2(); ++r) {
    for (uint32_t x = 0; x < f.W2(); ++x) {
      const int U = f.U(r, x), V = f.V(r, x), u = U - 128, v = V - 128;
      const int yg = yL[f.y[size_t(2 * r) * f.width + 2 * x]];
      const int du = std::abs(u - t.CCR_CEN_U), dv = std::abs(v - t.CCR_CEN_V);
      int m = du + dv;
      // Mode 1 mixes in the larger axis: du 10 and dv 4 give (14+20)>>1 = 17.
      if (t.CCR_MODE == 1) m = (m + 2 * std::max(du, dv)) >> 1;
      const int uvg = uvL[std::min(m, 255)];
      const int hg = hueOn ? hL[angle[V * 256 + U]] : 64;
      // Without OR mode and with luma gain 64 or below, full hue and distance gains give g = yg
      // and zero gains give 64. Above 64, UV_GAIN_MODE pulls g back toward 64 by the same
      // products.
      const int g = t.CCR_OR_MODE == 1 ? ((64 - uvg) * yg + 32) >> 6
                    : yg <= 64         ? 64 - ((((hg * (64 - yg) + 32) >> 6) * uvg + 32) >> 6)
                    : t.CCR_UV_GAIN_MODE != 0 ? yg - ((((hg * (yg - 64) + 32) >> 6) * uvg + 32) >> 6)
                                              : yg;
      for (auto [s, p] : {std::pair{u, &f.U(r, x)}, std::pair{v, &f.V(r, x)}}) {
        // n = g|s|/64 rounded: g 32 and s -20 give 10, output 118. The result is limited to
        // 0..255.
        const int n = (g * std::abs(s) + 32) >> 6;
        const int o = s < 0 ? 128 - std::min(n, 128) : 128 + std::min(n, 127);
        *p = uint8_t(o < 0 ? 0 : o > 255 ? 255 : o);
      }
    }
  }
}

// Adds grain to luma column by column. Each column owns three streams from NRSeedTable and
// advances them once per row. The sum of their low 16 bits is shifted and scaled into -127..127,
// then weighted by a luma-dependent amplitude.
void ReferenceHfg(const NRHfgTuning& t, Frame& f) {
  int lut[256];
  for (int i = 0; i < 256; ++i) {
    const int g = i < t.HFG_LUMA_CPX1   ? t.HFG_LUMA_CPY0 + t.HFG_LUMA_SP0 * i / 64
                  : i < t.HFG_LUMA_CPX2 ? t.HFG_LUMA_CPY1 + t.HFG_LUMA_SP1 * (i - t.HFG_LUMA_CPX1) / 64
                  : i < t.HFG_LUMA_CPX3 ? t.HFG_LUMA_CPY2 + t.HFG_LUMA_SP2 * (i - t.HFG_LUMA_CPX2) / 64
                                        : t.HFG_LUMA_CPY3 + t.HFG_LUMA_SP3 * (i - t.HFG_LUMA_CPX3) / 64;
    // Slopes in 1/64 units; gains are limited to 0..63.
    lut[i] = std::max(0, std::min(63, g));
  }
  const uint32_t w = f.width;
  const int32_t seeds[3] = {t.HFG_NOISE_SEED0, t.HFG_NOISE_SEED1, t.HFG_NOISE_SEED2};
  for (uint32_t c = 0; c < w; ++c) {
    uint32_t s[3];
    for (int k = 0; k < 3; ++k) {
      const uint32_t seed = uint32_t(seeds[k]) + uint32_t(t.HFG_NOISE_GSEED);
      s[k] = NRSeedTable[(Mwc(seed) & (16384 - w)) + c];
    }
    for (uint32_t r = 0; r < f.height; ++r) {
      for (auto& x : s) x = Mwc(x);
      const int S = int((s[0] & 0xFFFF) + (s[1] & 0xFFFF) + (s[2] & 0xFFFF));
      const int g = std::max(-127, std::min(127, (2 * S - 195581) >> 11));
      uint8_t& y = f.y[size_t(r) * w + c];
      const int m = t.HFG_NOISE_STD * lut[y];
      // Amplitude is STD times the gain over 16, capped at 255: STD 60 and gain 40 give 150.
      const int a = m >= 4080 ? 255 : m / 16;
      // Adds g*a/256 rounded: g 127 and a 255 give (32389>>3 = 4048 + 16)>>5 = 127.
      const int o = y + ((((g * a + 4) >> 3) + 16) >> 5);
      y = uint8_t(o < 0 ? 0 : o > 255 ? 255 : o);
    }
  }
}

// One named set of the three engines' tunings.
struct Case {
  const char* name;
  NRIirTuning iir;
  NRCcrTuning ccr;
  NRHfgTuning hfg;
};

// Each case starts from the built-in tunings and overrides fields to reach particular branches of
// the references.
std::vector<Case> Cases() {
  std::vector<Case> cases;
  cases.push_back({"built-in", IIR_WORSE, CCR2_WORSE, HFG2_WORSE});
  Case c{"dither-neutral-no-blend", IIR_WORSE, CCR2_WORSE, HFG2_WORSE};
  c.iir.ANR_FASTSWNR_BLEND_W = 64;
  c.iir.ANR_FASTSWNR_STRENGTH = 90;
  c.iir.ANR_FASTSWNR_SEED = 5;
  c.iir.ANR_FASTSWNR_NTRL_TH_1_Y = 100;
  c.iir.ANR_FASTSWNR_NTRL_TH_2_Y = 180;
  c.iir.ANR_FASTSWNR_NTRL_TH_1_UV = 4;
  c.iir.ANR_FASTSWNR_NTRL_TH_2_UV = 40;
  c.ccr.CCR_MODE = 1;
  c.ccr.CCR_UV_GAIN_MODE = 1;
  c.ccr.CCR_CEN_U = 3;
  c.ccr.CCR_CEN_V = -2;
  c.ccr.CCR_HUE_X1 = 300;  // wraps through 0
  c.ccr.CCR_HUE_X2 = 20;
  c.ccr.CCR_HUE_X3 = 40;
  c.ccr.CCR_HUE_X4 = 60;
  c.ccr.CCR_Y_CPY2 = 90;
  c.hfg.HFG_NOISE_GSEED = 17;
  c.hfg.HFG_NOISE_STD = 60;
  cases.push_back(c);
  Case d{"blend-neutral-or-mode", IIR_WORSE, CCR2_WORSE, HFG2_WORSE};
  // K below 1 selects the full-scale k path.
  d.iir.ANR_FASTSWNR_K = 0;
  d.iir.ANR_FASTSWNR_BLEND_W = 10;
  d.iir.ANR_FASTSWNR_BLEND_TH = 3;
  d.iir.ANR_FASTSWNR_NTRL_TH_1_Y = 150;
  // Equal Y thresholds make maxY a step, 0 up to 150 and 8 above.
  d.iir.ANR_FASTSWNR_NTRL_TH_2_Y = 150;
  d.iir.ANR_FASTSWNR_NTRL_TH_1_UV = 10;
  d.iir.ANR_FASTSWNR_NTRL_TH_2_UV = 10;
  d.ccr.CCR_OR_MODE = 1;
  // Both hue gains at 64 switch the hue table off.
  d.ccr.CCR_HUE_GAIN1 = 64;
  d.ccr.CCR_HUE_GAIN2 = 64;
  cases.push_back(d);
  // A slow fall: every difference keeps a weight (the whole table in use).
  Case e{"strong-smoothing", IIR_WORSE, CCR2_WORSE, HFG2_WORSE};
  e.iir.ANR_FASTSWNR_STRENGTH = 3000;
  cases.push_back(e);
  // Each combination of blend and dither without neutral restoration, with
  // a huge dither and a blend weight above 64 (table entries above 64).
  Case f{"blend-no-dither", IIR_WORSE, CCR2_WORSE, HFG2_WORSE};
  f.iir.ANR_FASTSWNR_DITHER_S = 0;
  f.iir.ANR_FASTSWNR_BLEND_W = 100;
  cases.push_back(f);
  Case g{"dither-only", IIR_WORSE, CCR2_WORSE, HFG2_WORSE};
  g.iir.ANR_FASTSWNR_BLEND_W = 64;
  g.iir.ANR_FASTSWNR_DITHER_S = 1 << 28;
  cases.push_back(g);
  Case h{"recursion-only", IIR_WORSE, CCR2_WORSE, HFG2_WORSE};
  h.iir.ANR_FASTSWNR_BLEND_W = 64;
  h.iir.ANR_FASTSWNR_DITHER_S = 0;
  cases.push_back(h);
  Case i{"blend-huge-dither", IIR_WORSE, CCR2_WORSE, HFG2_WORSE};
  i.iir.ANR_FASTSWNR_DITHER_S = -(1 << 30);
  cases.push_back(i);
  return cases;
}

// Sizes that reach every split of the kernels: row groups of eight with a
// remainder and bands of fewer rows, blocks of 16 chroma columns with tails,
// column chunks of 256 inside one band (width above 4096), grain chunks of
// 128 inside one band (width above 8192), chroma-correction chunks of 256.
TEST(NrReference, WholeFramesMatchThePlainArithmetic) {
  const struct {
    uint32_t w, h;
  } sizes[] = {{64, 32},  {34, 10},   {322, 182}, {130, 6}, {2, 64}, {64, 2},
               {1000, 8}, {66, 1030}, {4200, 6},  {8400, 8}};
  // Both builds of the kernels where the processor has the wider one.
  std::vector<bool> builds{false};
  if (CpuHasAvx2()) builds.push_back(true);
  for (const Case& c : Cases()) {
    for (const auto& s : sizes) {
      Frame input(s.w, s.h);
      // Seeds depend on the size, so each frame is repeatable but differs between sizes.
      nrtest::AddNoise(input.y, 127, s.w * 7 + s.h);
      nrtest::AddNoise(input.u, 30, s.w + 1);
      nrtest::AddNoise(input.v, 30, s.h + 2);
      Frame want = input;
      // The expected frame applies the IIR, then CCR, then HFG references; one Run of the engine
      // must equal that order.
      ReferenceIir(c.iir, want);
      ReferenceCcr(c.ccr, want);
      ReferenceHfg(c.hfg, want);
      for (bool wide : builds) {
        NRAllowWideKernels(wide);
        for (int cores : {1, 2, 4, 8}) {
          Frame f = input;
          // A fresh Runner per run, so each starts from a newly initialised engine.
          Runner run(&c.iir, &c.ccr, &c.hfg, cores);
          ASSERT_EQ(run.Run(f), S_QVN_OK);
          const std::string at = std::string(c.name) + " " + std::to_string(s.w) + "x" + std::to_string(s.h) +
                                  " cores " + std::to_string(cores) + (wide ? " avx2" : " baseline");
          ASSERT_EQ(f.u, want.u) << at;
          ASSERT_EQ(f.v, want.v) << at;
          ASSERT_EQ(f.y, want.y) << at;
        }
      }
      // Allows wide kernels again after each size, whatever the last build was.
      NRAllowWideKernels(true);
    }
  }
}

}  // namespace
