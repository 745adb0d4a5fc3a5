// Adaptive colour-shading estimation: gradient-domain normal systems of the
// cr and cb ratios, the prior, re-weighted refinement passes and the solves.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <limits>

#include "qvn_platform_log.h"
#include "shading_internal.h"
#include "tsf_core.h"

using tsf::WrapAdd;
using tsf::WrapMul;

namespace {

// Estimates colour-shading coefficients for a window of block R, G, B values in steps kept in
// m_i4AdaStep. Step 0 normalises by OTP gains, builds cr and cb maps and gradients and counts
// valid cells; step 1 builds one 8 x 8 normal system per ratio, adds the prior to copies and
// solves all four. Refinement passes then rebuild the systems from cells whose residual against
// the prior-augmented solution stays within a multiple of the gradient spread. m_i4AdaResult holds
// eight words each for cr, cb, cr with prior and cb with prior, then the two percentages.
constexpr const char* kTag = "tsf_core_tbl";

// Weight of a cell from its gradient magnitude: (2^l - (mag << l) / thr)^2,
// base clamped at 0 when `clamp` is set.
int AdaptiveWeight(int gx, int gy, int l, int thr, bool clamp) {
  // Squares are taken unsigned, so large gradients wrap rather than overflow a signed int.
  const unsigned mag2 = static_cast<unsigned>(gx) * static_cast<unsigned>(gx) +
                        static_cast<unsigned>(gy) * static_cast<unsigned>(gy);
  const int mag = static_cast<int>(utilSqrt(mag2, 0));
  // thr 0 gives full weight. With l 4 and thr 160, mag 40 gives q 4 and weight 144; mag 200 gives
  // base -4, squared to 16 unless clamp sets it to 0.
  const int q = thr != 0 ? WrapMul(mag, 1 << l) / thr : 0;
  int base = (1 << l) - q;
  if (clamp && base < 0) base = 0;
  return WrapMul(base, base);
}

// Adds one cell's weighted observations to the upper triangle of M and to N.
void Accumulate(int* M, int* N, const int* wx, const int* wy, const int* dx, const int* dy, int gx, int gy) {
  // Builds M = sum of w*d*d' and N = sum of w*d*g, upper triangle only, wrapping in 32 bits. A
  // zero wx[k] or wy[k] removes that axis from row k of both.
  for (int k = 0; k < 8; ++k) {
    N[k] = WrapAdd(N[k], WrapAdd(WrapMul(wx[k], gx), WrapMul(wy[k], gy)));
    for (int j = k; j < 8; ++j) {
      M[k * 8 + j] = WrapAdd(M[k * 8 + j], WrapAdd(WrapMul(wx[k], dx[j]), WrapMul(wy[k], dy[j])));
    }
  }
}

// Copies the upper triangle down, making M symmetric for the symmetric solver.
void Mirror(int* M) {
  for (int k = 0; k < 8; ++k)
    for (int j = k + 1; j < 8; ++j) M[j * 8 + k] = M[k * 8 + j];
}

}  // namespace

// Builds one channel's system over the w x h window at grid cell (x0, y0); map and gradients are
// window-indexed, basis planes grid-indexed. Returns the cells that entered M: all w * h
// unweighted, only non-zero map cells weighted.
int TsfCore::compute_M_N(int x0, int y0, int w, int h, int* map, int* M, int* N, int* gx, int* gy, int channel) {
  for (int i = 0; i < 64; ++i) M[i] = 0;
  for (int i = 0; i < 8; ++i) N[i] = 0;
  // Channel 0 reads THRE_CR, any other THRE_CB: the low 8 bits times 16 give thr, bits 8-11 give
  // l, bit 12 enables adaptive weights. 0x1208 gives thr 128, l 2, adaptive.
  const int T = channel == 0 ? m_rTuning.THRE_CR : m_rTuning.THRE_CB;
  const int thr = (T & 0xFF) << 4;
  const int l = (T >> 8) & 15;
  // The weighted form needs the low three bits of HIGH_THRE to be 4, 5 or 6.
  const bool weighted = (m_rTuning.HIGH_THRE & 7) >= 4 && (m_rTuning.HIGH_THRE & 7) <= 6;
  const bool adaptive = (T & 0x1000) != 0 && (channel == 0 || channel == 1);
  const int s = 2 * l < 31 ? 2 * l : 31;
  // A fixed weight 2^(2l) undone by the shift 2l leaves the differences unchanged (l 2: 16 * dx >>
  // 4 = dx), so only adaptive weights reshape the system.
  int weight = 1 << (2 * l);
  int count = 0;
  int dx[8], dy[8], wx[8], wy[8];
  for (int row = 0; row < h; ++row) {
    for (int col = 0; col < w; ++col) {
      const int k = row * w + col;
      const int cell = (y0 + row) * tsf::kGridW + x0 + col;
      for (int b = 0; b < 8; ++b) {
        dx[b] = m_pi4TsfCoefDx[b * tsf::kCells + cell];
        dy[b] = m_pi4TsfCoefDy[b * tsf::kCells + cell];
      }
      if (weighted) {
        if (map[k] == 0) continue;
        if (adaptive) weight = AdaptiveWeight(gx[k], gy[k], l, thr, false);
        for (int b = 0; b < 8; ++b) {
          wx[b] = WrapMul(weight, dx[b]) >> s;
          wy[b] = WrapMul(weight, dy[b]) >> s;
        }
        Accumulate(M, N, wx, wy, dx, dy, gx[k], gy[k]);
      } else {
        // Every cell enters M; cells without valid data observe zero gradient.
        const int g_x = map[k] != 0 ? gx[k] : 0, g_y = map[k] != 0 ? gy[k] : 0;
        Accumulate(M, N, dx, dy, dx, dy, g_x, g_y);
      }
      ++count;
    }
  }
  Mirror(M);
  if (m_i4FileDump != 0) write_mn_trace(x0, y0, w, h, map, gx, gy, channel, thr, l, adaptive ? 1 : 0);
  return count;
}

// Writes each weighted term of M and N to two dump files, recomputed locally, with members
// unchanged. It skips zero-map cells, shifts weights by 2l and labels basis b as 8 - b. If the N
// file fails to open, the M file is closed and nothing is written.
void TsfCore::write_mn_trace(int x0, int y0, int w, int h, const int* map, const int* gx, const int* gy, int channel,
                             int thr, int l, int adaptive) {
  char name[512];
  // Names are cut to fit, as every dump name.
  if (std::snprintf(name, sizeof(name), "%s_%d_M.dat", m_szDumpPrefix, channel) < 0) return;
  FILE* fm = shading_open_dump(name);
  if (fm == nullptr) return;
  FILE* fn = std::snprintf(name, sizeof(name), "%s_%d_N.dat", m_szDumpPrefix, channel) < 0 ? nullptr
                                                                                            : shading_open_dump(name);
  if (fn == nullptr) {
    std::fclose(fm);
    return;
  }
  int M[64] = {}, N[8] = {};
  const int s = 2 * l < 31 ? 2 * l : 31;
  int weight = 1 << (2 * l);
  for (int row = 0; row < h; ++row) {
    for (int col = 0; col < w; ++col) {
      const int k = row * w + col;
      if (map[k] == 0) continue;
      const int cell = (y0 + row) * tsf::kGridW + x0 + col;
      const int grow = y0 + row, gcol = x0 + col;
      if (adaptive) weight = AdaptiveWeight(gx[k], gy[k], l, thr, false);
      int dx[8], dy[8];
      for (int b = 0; b < 8; ++b) {
        dx[b] = m_pi4TsfCoefDx[b * tsf::kCells + cell];
        dy[b] = m_pi4TsfCoefDy[b * tsf::kCells + cell];
      }
      for (int b = 0; b < 8; ++b) {
        const int wx = WrapMul(weight, dx[b]) >> s, wy = WrapMul(weight, dy[b]) >> s;
        const int n = 8 - b;
        N[b] = WrapAdd(N[b], WrapAdd(WrapMul(wx, gx[k]), WrapMul(wy, gy[k])));
        std::fprintf(fn, "N (%3d,%3d,%3d): %5d %5d %5d %5d %10d\n", grow, gcol, n, wx, gx[k], wy, gy[k], N[b]);
        for (int j = b; j < 8; ++j) {
          M[b * 8 + j] = WrapAdd(M[b * 8 + j], WrapAdd(WrapMul(wx, dx[j]), WrapMul(wy, dy[j])));
          std::fprintf(fm, "M (%3d,%3d,%3d,%3d): %5d %5d %5d %5d %10d\n", grow, gcol, n, 8 - j, wx, dx[j], wy, dy[j],
                       M[b * 8 + j]);
        }
      }
    }
  }
  std::fclose(fn);
  std::fclose(fm);
}

namespace {

// Shared body of the refinement systems.  The cr and cb members compare the
// 64-bit model sum with 1024 x the gradient against sigma x factor x 1024;
// the channel-chosen member sums the model in float, scales it by 2^-10 and
// compares with sigma x factor, and always uses the shifted weights.
struct RefineArgs {
  int x0, y0, w, h;
  const int* map;
  int* M;
  int* N;
  const int* gx;
  const int* gy;
  const int* coef;  // eight prior coefficients of the channel
  int T;
  bool adaptive_allowed;
  bool float_residual;
  // Residual limit per axis; a larger residual drops that axis.
  float bound;
};

// Like compute_M_N, but only over cells whose map is exactly 1, with a residual test per axis
// comparing sum of coef[b] * d[b] with the observed gradient. Cells over bound on both axes are
// skipped; otherwise an axis over bound gets zero weight. Returns the cells kept.
int RefineSystem(const RefineArgs& a, const int* dxPlanes, const int* dyPlanes) {
  for (int i = 0; i < 64; ++i) a.M[i] = 0;
  for (int i = 0; i < 8; ++i) a.N[i] = 0;
  const int thr = (a.T & 0xFF) << 4;
  const int l = (a.T >> 8) & 15;
  const bool adaptive = (a.T & 0x1000) != 0 && a.adaptive_allowed;
  // With l 0 and no adaptive weight, weight 1 and shift 0 match the raw branch.
  const bool shifted = a.float_residual || l != 0 || adaptive;
  const int s = 2 * l < 31 ? 2 * l : 31;
  int weight = 1 << (2 * l);
  int count = 0;
  int dx[8], dy[8], wx[8], wy[8];
  for (int row = 0; row < a.h; ++row) {
    for (int col = 0; col < a.w; ++col) {
      const int k = row * a.w + col;
      if (a.map[k] != 1) continue;
      const int cell = (a.y0 + row) * tsf::kGridW + a.x0 + col;
      for (int b = 0; b < 8; ++b) {
        dx[b] = dxPlanes[b * tsf::kCells + cell];
        dy[b] = dyPlanes[b * tsf::kCells + cell];
      }
      float ex, ey;
      if (a.float_residual) {
        float fx = 0.0f, fy = 0.0f;
        for (int b = 0; b < 8; ++b) {
          fx += static_cast<float>(WrapMul(a.coef[b], dx[b]));
          fy += static_cast<float>(WrapMul(a.coef[b], dy[b]));
        }
        // Example: bound 3.0, fx 5120, gx 2 give |5 - 2| = 3, kept; the integer path compares 3072
        // with 3072.
        ex = std::fabs(fx * (1.0f / 1024.0f) - static_cast<float>(a.gx[k]));
        ey = std::fabs(fy * (1.0f / 1024.0f) - static_cast<float>(a.gy[k]));
      } else {
        long long px = 0, py = 0;
        for (int b = 0; b < 8; ++b) {
          px += WrapMul(a.coef[b], dx[b]);
          py += WrapMul(a.coef[b], dy[b]);
        }
        ex = std::fabs(static_cast<float>(px) - static_cast<float>(WrapMul(1024, a.gx[k])));
        ey = std::fabs(static_cast<float>(py) - static_cast<float>(WrapMul(1024, a.gy[k])));
      }
      if (ex > a.bound && ey > a.bound) continue;
      const bool xin = ex <= a.bound, yin = ey <= a.bound;
      if (adaptive) weight = AdaptiveWeight(a.gx[k], a.gy[k], l, thr, true);
      for (int b = 0; b < 8; ++b) {
        if (shifted) {
          wx[b] = WrapMul(xin ? weight : 0, dx[b]) >> s;
          wy[b] = WrapMul(yin ? weight : 0, dy[b]) >> s;
        } else {
          wx[b] = xin ? dx[b] : 0;
          wy[b] = yin ? dy[b] : 0;
        }
      }
      Accumulate(a.M, a.N, wx, wy, dx, dy, a.gx[k], a.gy[k]);
      ++count;
    }
  }
  Mirror(a.M);
  return count;
}

}  // namespace

// Refits cr against the cr-with-prior solution at coef + 16 with integer residuals; the channel
// argument is not read.
int TsfCore::compute_M_N_refine_cr(int x0, int y0, int w, int h, int* map, int* M, int* N, int* gx, int* gy,
                                   int /*ignored*/, int* coef, float sigma, float factor) {
  const RefineArgs a{x0, y0, w, h, map, M, N, gx, gy, coef + 16, m_rTuning.THRE_CR, true, false,
                     sigma * factor * 1024.0f};
  return RefineSystem(a, m_pi4TsfCoefDx, m_pi4TsfCoefDy);
}

int TsfCore::compute_M_N_refine_cb(int x0, int y0, int w, int h, int* map, int* M, int* N, int* gx, int* gy,
                                   int /*ignored*/, int* coef, float sigma, float factor) {
  const RefineArgs a{x0, y0, w, h, map, M, N, gx, gy, coef + 24, m_rTuning.THRE_CB, true, false,
                     sigma * factor * 1024.0f};
  return RefineSystem(a, m_pi4TsfCoefDx, m_pi4TsfCoefDy);
}

// Channel 0 selects cr, others cb; adaptive weights only for channels 0 and 1, float residuals,
// bound not scaled by 1024.
int TsfCore::compute_M_N_refine(int x0, int y0, int w, int h, int* map, int* M, int* N, int* gx, int* gy, int channel,
                                int* coef, float sigma, float factor) {
  const RefineArgs a{x0, y0, w, h, map, M, N, gx, gy, coef + (channel == 0 ? 16 : 24),
                     channel == 0 ? m_rTuning.THRE_CR : m_rTuning.THRE_CB, channel == 0 || channel == 1, true,
                     sigma * factor};
  return RefineSystem(a, m_pi4TsfCoefDx, m_pi4TsfCoefDy);
}

// out = (pCoefLut * in) >> 8 + vec, with pCoefLut read as an n x n row-major matrix and sums
// wrapping. in and out must not overlap, since later rows still read in.
void TsfCore::MAP_coef(int* in, int* out, int n) {
  for (int i = 0; i < n; ++i) {
    int s = 0;
    for (int j = 0; j < n; ++j) s = WrapAdd(s, WrapMul(m_rTuning.pCoefLut[i * n + j], in[j]));
    out[i] = WrapAdd(right_shift(s, 8), m_rTuning.vec[i]);
  }
}

// Stores the first two cr and cb map values (0 for windows under two cells) and the first two
// words of M1 and N1.
void TsfCore::exif_maps_and_system() {
  if (m_i4ExifDbg == 0) return;
  int32_t* e = m_rExif.i4Data;
  const bool two = m_i4ChGridW * m_i4ChGridH >= 2;
  e[tsf::kExifCbDef + 0] = two ? m_pi4MapCr[0] : 0;
  e[tsf::kExifCbDef + 1] = two ? m_pi4MapCr[1] : 0;
  e[tsf::kExifCbDef + 2] = two ? m_pi4MapCb[0] : 0;
  e[tsf::kExifCbDef + 3] = two ? m_pi4MapCb[1] : 0;
  e[tsf::kExifCbDef + 4] = m_pi4M1[0];
  e[tsf::kExifCbDef + 5] = m_pi4M1[1];
  e[tsf::kExifCbDef + 6] = m_pi4N1[0];
  e[tsf::kExifCbDef + 7] = m_pi4N1[1];
}

void TsfCore::dump_systems(bool prior) {
  if (m_i4FileDump == 0) return;
  if (prior) {
    dump_ints("%s_log_M1_pri.dat", m_i4AdaPriM1, 64);
    dump_ints("%s_log_N1_pri.dat", m_i4AdaPriN1, 8);
    dump_ints("%s_log_M2_pri.dat", m_i4AdaPriM2, 64);
    dump_ints("%s_log_N2_pri.dat", m_i4AdaPriN2, 8);
  } else {
    dump_ints("%s_log_M1.dat", m_pi4M1, 64);
    dump_ints("%s_log_N1.dat", m_pi4N1, 8);
    dump_ints("%s_log_M2.dat", m_pi4M2, 64);
    dump_ints("%s_log_N2.dat", m_pi4N2, 8);
  }
}

// Copies the plain systems into the prior copies; with the prior, adds diagonal terms at M[k * 9]
// and right-hand terms. Returns a mask starting from m_u1PriorWide, bit 0 cr and bit 1 cb, set
// when a diagonal sum leaves 32 bits; without the prior it returns 0.
unsigned TsfCore::copy_prior_systems(bool add_prior) {
  for (int i = 0; i < 64; ++i) {
    m_i4AdaPriM1[i] = m_pi4M1[i];
    m_i4AdaPriM2[i] = m_pi4M2[i];
  }
  for (int i = 0; i < 8; ++i) {
    m_i4AdaPriN1[i] = m_pi4N1[i];
    m_i4AdaPriN2[i] = m_pi4N2[i];
  }
  if (!add_prior) return 0;
  // A diagonal whose prior term or sum passes 32 bits has no solution.
  unsigned unfit = m_u1PriorWide;
  auto add_diag = [&unfit](int32_t& d, int32_t term, unsigned channel) {
    int32_t wrapped;
    if (tsf::AddOverflow(d, term, &wrapped)) unfit |= channel;
    d = tsf::SaturatingAdd(d, term);
  };
  for (int k = 0; k < 8; ++k) {
    add_diag(m_i4AdaPriM1[k * 9], m_pi4PriorCrDiag[k], 1);
    m_i4AdaPriN1[k] = WrapAdd(m_i4AdaPriN1[k], m_pi4PriorCrRhs[k]);
    add_diag(m_i4AdaPriM2[k * 9], m_pi4PriorCbDiag[k], 2);
    m_i4AdaPriN2[k] = WrapAdd(m_i4AdaPriN2[k], m_pi4PriorCbRhs[k]);
  }
  return unfit;
}

// Solves all four systems in place, each solution replacing its N. A solution is zeroed when
// either percentage is 0, when its prior bit is set, or when utilsolveLS_Sym_int returns 0.
// Solutions are then packed into m_i4AdaResult words 0-31.
void TsfCore::solve_or_zero(unsigned unfit_prior) {
  int* systems[4][2] = {{m_pi4M1, m_pi4N1}, {m_pi4M2, m_pi4N2}, {m_i4AdaPriM1, m_i4AdaPriN1},
                        {m_i4AdaPriM2, m_i4AdaPriN2}};
  const bool valid = ncount_cr_ != 0 && ncount_cb_ != 0;
  if (unfit_prior != 0 && m_i4LogEnable) {
    platform_log_print('D', kTag,
                       "[Debug] prior diagonal beyond 32 bits (cr %d, cb %d): no solution with the prior\n",
                       unfit_prior & 1, (unfit_prior >> 1) & 1);
  }
  for (int i = 0; i < 4; ++i) {
    int** sys = systems[i];
    // Bit 0 marks the cr prior system, bit 1 the cb one; plain systems are never unfit.
    const bool unfit = i >= 2 && ((unfit_prior >> (i - 2)) & 1) != 0;
    // A failed factorisation leaves no solution: its coefficients are zero,
    // as for a window without valid cells.
    if (!valid || unfit || utilsolveLS_Sym_int(sys[0], sys[1], 8, 10) == 0) {
      for (int j = 0; j < 8; ++j) sys[1][j] = 0;
    }
  }
  for (int i = 0; i < 8; ++i) {
    m_i4AdaResult[i] = m_pi4N1[i];
    m_i4AdaResult[8 + i] = m_pi4N2[i];
    m_i4AdaResult[16 + i] = m_i4AdaPriN1[i];
    m_i4AdaResult[24 + i] = m_i4AdaPriN2[i];
  }
}

// Resumes from m_i4AdaStep, which must start at 0: steps 0 and 1 do all remaining work, step 4
// only refinement, and others return m_u1AdaDone unchanged, so a finished run is not recomputed. R
// and B are normalised in place; out, if given and distinct, receives 34 words.
int TsfCore::adaShading_crop_fp(int* R, int* G, int* B, int w, int h, int x0, int y0, int* out) {
  const int step = m_i4AdaStep;
  if (step != 0 && step != 1 && step != 4) return m_u1AdaDone;
  const int cells = w * h;
  if (step == 0) {
    if (m_i4AlgoVersion > 19 && m_i4WithOtp == 1) {
      mul_pixel_gain(R, w, h, x0, y0, m_i4OtpCorrGain[0], tsf::kGridW, 0);
      mul_pixel_gain(B, w, h, x0, y0, m_i4OtpCorrGain[1], tsf::kGridW, 0);
      dump_ints("%s_log_r_blk_norm.dat", R, cells);
      dump_ints("%s_log_g_blk_norm.dat", G, cells);
      dump_ints("%s_log_b_blk_norm.dat", B, cells);
    }
    init_crcb_map(R, G, B, m_pi4MapCr, m_pi4MapCb, w, h);
    dump_ints("%s_log_map_cr_init.dat", m_pi4MapCr, cells);
    dump_ints("%s_log_map_cb_init.dat", m_pi4MapCb, cells);
    comp_grad_indir(R, G, B, w, h);
    dump_ints("%s_log_map_cr_grad.dat", m_pi4MapCr, cells);
    dump_ints("%s_log_map_cb_grad.dat", m_pi4MapCb, cells);
    const int ncr = clean_map(m_pi4MapCr, w, h);
    const int ncb = clean_map(m_pi4MapCb, w, h);
    // Rounded percentage: 37 of 80 cells gives 46; an empty window gives 0.
    ncount_cr_ = cells > 0 ? (ncr * 100 + cells / 2) / cells : 0;
    ncount_cb_ = cells > 0 ? (ncb * 100 + cells / 2) / cells : 0;
    if (m_i4LogEnable) {
      platform_log_print('D', kTag, "[Debug] (ncount_cr_, ncount_cb_) = (%d, %d)\n", ncount_cr_, ncount_cb_);
    }
    m_i4AdaStep = 1;
  }
  int32_t* exif = m_rExif.i4Data;
  if (m_i4AdaStep == 1) {
    if (m_i4ExifDbg != 0 && cells >= 2) {
      exif[tsf::kExifCrDef + 0] = m_pi4GradXCr[0];
      exif[tsf::kExifCrDef + 1] = m_pi4GradXCr[1];
      exif[tsf::kExifCrDef + 2] = m_pi4GradXCb[0];
      exif[tsf::kExifCrDef + 3] = m_pi4GradXCb[1];
    }
    dump_ints("%s_log_grad_x_cr.dat", m_pi4GradXCr, cells);
    dump_ints("%s_log_grad_y_cr.dat", m_pi4GradYCr, cells);
    dump_ints("%s_log_grad_x_cb.dat", m_pi4GradXCb, cells);
    dump_ints("%s_log_grad_y_cb.dat", m_pi4GradYCb, cells);
    compute_M_N(x0, y0, w, h, m_pi4MapCr, m_pi4M1, m_pi4N1, m_pi4GradXCr, m_pi4GradYCr, 0);
    m_i4AdaStep = 2;
    compute_M_N(x0, y0, w, h, m_pi4MapCb, m_pi4M2, m_pi4N2, m_pi4GradXCb, m_pi4GradYCb, 1);
    m_i4AdaStep = 3;
    exif_maps_and_system();
    dump_systems(false);
    dump_ints("%s_log_map_cr.dat", m_pi4MapCr, cells);
    dump_ints("%s_log_map_cb.dat", m_pi4MapCb, cells);

    // Bits 12-15 give s, bits 8-11 b. With s set each strength is b - (percent >> s), floored at
    // 0, cr in PRIOR's high nibble: s 2, b 8, percents 46 and 20 give PRIOR 3. With s 0 the low
    // nibble fills both: 5 gives 0x55.
    const int ctl = exif[tsf::kExifPriorCtl];
    const int s = (ctl >> 12) & 15, b = (ctl >> 8) & 15;
    if (s != 0) {
      int scr = b - (ncount_cr_ >> s), scb = b - (ncount_cb_ >> s);
      if (scr < 0) scr = 0;
      if (scb < 0) scb = 0;
      m_rTuning.PRIOR = scr * 16 + scb;
      if (m_i4LogEnable) platform_log_print('D', kTag, "[Debug] Adaptive Prior = %d, %d\n", scr, scb);
    } else {
      m_rTuning.PRIOR = (m_rTuning.PRIOR & 15) * 17;
      if (m_i4LogEnable) platform_log_print('D', kTag, "[Debug] Fixed Prior = %x (hex)\n", m_rTuning.PRIOR);
    }
    if (m_i4ExifDbg != 0) exif[tsf::kExifPriorInUse] = m_rTuning.PRIOR;
    if (m_rTuning.PRIOR != 0) init_tsf_config(m_rConfig, m_pi4PriorCrDiag, &m_rExif);
    const unsigned unfit = copy_prior_systems(m_rTuning.PRIOR != 0);
    dump_systems(true);
    solve_or_zero(unfit);
    m_i4AdaStep = 4;
  }

  if (m_i4LogEnable) platform_log_print('D', kTag, "ITER_FIT\n");
  // Passes 2 to min(OR_DS[10], 15), none below 2, with factors OR_DS[11] / 32 and OR_DS[12] / 32
  // (48 gives 1.5).
  if (m_rTuning.OR_LV2 == 0 && m_rTuning.OR_DS != nullptr) {
    const int P = m_rTuning.OR_DS[10] < 15 ? m_rTuning.OR_DS[10] : 15;
    const float factor_cr = static_cast<float>(m_rTuning.OR_DS[11]) / 32.0f;
    const float factor_cb = static_cast<float>(m_rTuning.OR_DS[12]) / 32.0f;
    for (int pass = 2; pass <= P; ++pass) {
      if (pass == 2) {
        // Pooled population standard deviation of x and y gradients of map-1 cells, computed once
        // and reused; NaN only when no cell is valid, and then refinement keeps none either.
        auto spread = [&](const int* map, const int* gx, const int* gy) {
          float s1 = 0.0f, s2 = 0.0f;
          int n = 0;
          for (int k = 0; k < cells; ++k) {
            if (map[k] != 1) continue;
            for (int v : {gx[k], gy[k]}) {
              s1 += static_cast<float>(v);
              s2 += static_cast<float>(WrapMul(v, v));
              ++n;
            }
          }
          if (n == 0) return std::numeric_limits<float>::quiet_NaN();
          const float fn = static_cast<float>(n);
          const float mean = s1 / fn;
          return std::sqrt(s2 / fn - mean * mean);
        };
        m_f4SigmaCr = spread(m_pi4MapCr, m_pi4GradXCr, m_pi4GradYCr);
        m_f4SigmaCb = spread(m_pi4MapCb, m_pi4GradXCb, m_pi4GradYCb);
      }
      // Each pass refits against the previous pass's solution, which solve_or_zero then
      // overwrites.
      compute_M_N_refine_cr(x0, y0, w, h, m_pi4MapCr, m_pi4M1, m_pi4N1, m_pi4GradXCr, m_pi4GradYCr, 0, m_i4AdaResult,
                            m_f4SigmaCr, factor_cr);
      compute_M_N_refine_cb(x0, y0, w, h, m_pi4MapCb, m_pi4M2, m_pi4N2, m_pi4GradXCb, m_pi4GradYCb, 1, m_i4AdaResult,
                            m_f4SigmaCb, factor_cb);
      m_i4AdaStep = 3;
      exif_maps_and_system();
      dump_systems(false);
      const unsigned unfit = copy_prior_systems(m_rTuning.PRIOR != 0);
      dump_systems(true);
      solve_or_zero(unfit);
      if (m_i4FileDump != 0) {
        dump_ints("%s_log_LS_M1_pri.dat", m_i4AdaPriM1, 64);
        dump_ints("%s_log_LS_N1_pri.dat", m_i4AdaPriN1, 8);
        dump_ints("%s_log_LS_M2_pri.dat", m_i4AdaPriM2, 64);
        dump_ints("%s_log_LS_N2_pri.dat", m_i4AdaPriN2, 8);
        dump_ints("%s_log_LS_N1.dat", m_pi4N1, 8);
        dump_ints("%s_log_LS_N2.dat", m_pi4N2, 8);
      }
    }
  }
  // The percentages end the 34-word result.
  m_i4AdaResult[32] = ncount_cr_;
  m_i4AdaResult[33] = ncount_cb_;
  if (out != nullptr && out != m_i4AdaResult) {
    for (int i = 0; i < 34; ++i) out[i] = m_i4AdaResult[i];
  }
  m_i4AdaStep = 5;
  m_u1AdaDone = 1;
  return 1;
}
