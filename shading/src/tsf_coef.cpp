// Coefficient sets of the colour shading: daylight merge, strength, bounds,
// conversion to log maps and gain maps, and the resampling kernels.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "qvn_platform_log.h"
#include "tsf_core.h"

using tsf::WrapAdd;
using tsf::WrapMul;

namespace {

constexpr const char* kTag = "tsf_core_tbl";
// Log-map values and exp_gain inputs are clamped to plus or minus this bound.
constexpr int kLogLimit = 8192;

// Knot k of the exponential table.
constexpr int ExpKnot(int k) { return -8192 + 512 * k; }

// The 33 knots run from -8192 to 8192 in steps of 512 (k = 16 gives 0) and are filled at compile
// time; find_gain's division by 512 relies on this spacing.
struct ExpKnots {
  int v[33];
  constexpr ExpKnots() : v() {
    for (int k = 0; k < 33; ++k) v[k] = ExpKnot(k);
  }
};
constexpr ExpKnots kExpKnots{};

// Quantises T float weights to Q7 integers summing to 128.
void QuantiseWeights(const float* weight, int T, int* out) {
  // Each weight is rounded to the nearest 1/128, and the rounding error goes onto the first
  // largest entry so the row sums to exactly 128. For example, three weights of 1/3 give 43, 43,
  // 43 (sum 129), so entry 0 becomes 42. If all weights are zero, entry 0 receives the full 128.
  int sum = 0, largest = 0;
  for (int t = 0; t < T; ++t) {
    out[t] = static_cast<int>(static_cast<double>(weight[t]) * 128.0 + 0.5);
    sum += out[t];
    if (out[t] > out[largest]) largest = t;
  }
  if (T > 0) out[largest] += 128 - sum;
}

}  // namespace

// Takes at most 16 words (2n, capped). Each output is (prior * (16 - w) + D * w) shifted right by
// 4, so w = 0 keeps the prior and w = 16 takes D. prior is then overwritten with the mapped set D,
// not the blend, and the next call weighs against that.
void TsfCore::dl_merge_coef(int* coef, int* prior, int n, int w) {
  int D[16];
  const int m = 2 * n < 16 ? 2 * n : 16;
  MAP_coef(coef, D, m);
  for (int i = 0; i < m; ++i) {
    coef[i] = right_shift(WrapAdd(WrapMul(prior[i], 16 - w), WrapMul(D[i], w)), 4);
    prior[i] = D[i];
  }
}

void TsfCore::merge_coef(int* a, int* b, int* out, int n, int wa, int wb, int s) {
  for (int i = 0; i < n; ++i) {
    // A null b counts as all zeros, so the output is just a * wa shifted by s.
    const int bi = b != nullptr ? b[i] : 0;
    out[i] = right_shift(WrapAdd(WrapMul(a[i], wa), WrapMul(bi, wb)), static_cast<unsigned>(s));
  }
}

// Maps the smaller input linearly to a strength of 0..16 between OFF_PERC and FULL_PERC, rounding
// to nearest. With off 20, full 60 and m = 30, the result is (20 + 10 * 16) / 40 = 4. The full
// test comes first, so when full <= off no division happens.
int TsfCore::comp_tsf_str(int a, int b, shading_config const& /*cfg*/) {
  const int m = a < b ? a : b;
  const int full = m_rTuning.FULL_PERC, off = m_rTuning.OFF_PERC;
  if (m >= full) return 16;
  if (m <= off) return 0;
  const long long span = static_cast<long long>(full) - off;
  return static_cast<int>((span / 2 + (static_cast<long long>(m) - off) * 16) / span);
}

// Entries 0..7 are clamped to the CR bounds and entries 8..15 to the CB bounds, index by index.
void TsfCore::check_coef(int* coef) {
  for (int i = 0; i < 8; ++i) {
    int& cr = coef[i];
    if (cr < m_rTuning.CR_LB[i]) {
      cr = m_rTuning.CR_LB[i];
    } else if (cr > m_rTuning.CR_UB[i]) {
      cr = m_rTuning.CR_UB[i];
    }
    int& cb = coef[8 + i];
    if (cb < m_rTuning.CB_LB[i]) {
      cb = m_rTuning.CB_LB[i];
    } else if (cb > m_rTuning.CB_UB[i]) {
      cb = m_rTuning.CB_UB[i];
    }
  }
}

// For each cell, the value is the sum over k of coef[k] times basis plane k, where the planes are
// stored cells apart. It is negated through unsigned arithmetic, then shifted right by MapFracBits
// + 10 - CoefFracBits.
void TsfCore::comp_shading_sw(int* basis, int W, int H, int n, int* coef, int* out) {
  const int cells = W * H;
  const unsigned s = static_cast<unsigned>(m_rConfig.i4MapFracBits + 10 - m_rConfig.i4CoefFracBits);
  const int grouped = cells & ~3;
  for (int c = 0; c < cells; ++c) {
    int v = 0;
    for (int k = 0; k < n; ++k) v = WrapAdd(v, WrapMul(coef[k], basis[k * cells + c]));
    v = right_shift(static_cast<int>(0u - static_cast<uint32_t>(v)), s);
    // Only cells from cells & ~3 onward are logged, so a 40 x 30 map logs none.
    if (c >= grouped && (v < -kLogLimit || v > kLogLimit)) {
      platform_log_print('D', kTag, "[Debug] p_shading_log overflow %d\n", v);
      platform_log_print('D', kTag, "[Debug] coef = [%d, %d, %d, %d, %d, %d, %d, %d]\n", coef[0], coef[1], coef[2],
                         coef[3], coef[4], coef[5], coef[6], coef[7]);
    }
    // Out-of-range values are still clamped even when they are not logged.
    out[c] = std::clamp(v, -kLogLimit, kLogLimit);
  }
}

void TsfCore::comp_shading(int* basis, int W, int H, int n, int* coef, int* out) {
  if (m_i4LogEnable) platform_log_print('D', kTag, "comp_shading_mode1\n");
  comp_shading_sw(basis, W, H, n, coef, out);
}

void TsfCore::comp_shading_hw(int* /*basis*/, int /*W*/, int /*H*/, int /*n*/, int* /*coef*/, int* /*out*/) {}

void TsfCore::find_gain(int x, int& out, int const* A, int const* V, int n) {
  int k = 0;
  while (k < n - 2 && x > A[k + 1]) ++k;
  const long long v = static_cast<long long>(V[k]) * (A[k + 1] - x) + static_cast<long long>(V[k + 1]) * (x - A[k]);
  // Divides by 512 (the knot spacing), rounding half away from zero. For x = -7936 on segment 0,
  // this gives (V[0] * 256 + V[1] * 256) / 512, the mean of the two values.
  const long long mag = (std::llabs(v) + 256) >> 9;
  out = static_cast<int>(v < 0 ? -mag : mag);
  if (out < 0) {
    platform_log_print('D', kTag, "[Debug] out_gain < 0. (out_gain,in_log,gain0,in_rem,i) = (%d,%d,%d,%d,%d)\n", out,
                       x, V[k], x - A[k], k);
    // A negative interpolated gain is replaced by the last knot value.
    out = V[n - 1];
  }
}

int TsfCore::exp_gain(int x) {
  int g = 0;
  find_gain(std::clamp(x, -kLogLimit, kLogLimit), g, kExpKnots.v, tsf::kExpKnotVal, 33);
  return g;
}

void TsfCore::shading_coef_to_shading_gain(int* gain, int W, int H, int* coef, int color) {
  // Builds the log map from the eight coefficient planes in m_pi4TsfCoef into the work buffer
  // before converting it.
  comp_shading(m_pi4TsfCoef, W, H, 8, coef, m_pi4GainWork0);
  // Any other colour is only logged. shading_gain then applies neither attenuation nor corner
  // scaling, because both test for 1 or 2.
  if (color != 1 && color != 2) platform_log_print('D', kTag, "[Error] color(%d) is out of range!\n", color);
  shading_gain(m_pi4GainWork0, gain, W, H, color);
}

void TsfCore::shading_gain(int* log_map, int* gain, int W, int H, int color) {
  const int* ds = m_rTuning.OR_DS;
  // Colour 0 gives the plain exp_gain of every cell.
  if (m_rTuning.OR_LV2 != 0 || ds == nullptr) color = 0;
  double hi = 2, lo = 1, a = 0, cp = 0;
  if (color == 1) {
    hi = ds[30] / 10.0;
    lo = ds[31] / 10.0;
    a = ds[32] / 10.0;
    cp = ds[36];
  } else if (color == 2) {
    hi = ds[33] / 10.0;
    lo = ds[34] / 10.0;
    a = ds[35] / 10.0;
    cp = ds[37];
  }
  // cf scales the gain's distance from 1024 in corner cells; for example, cp = 25 gives 0.75.
  bool corner = cp != 0;
  double cf = corner ? (100.0 - cp) / 100.0 : 1.0;
  const int wlo_word = ds != nullptr ? ds[40] : 0, whi_word = ds != nullptr ? ds[41] : 0;
  // Shares in percent (a word of 0 means 100); the span is compared in whole
  // percent, free of the rounding of the two fractions.
  const int wlo_pct = wlo_word != 0 ? wlo_word : 100, whi_pct = whi_word != 0 ? whi_word : 100;
  const double wlo = wlo_pct / 100.0, whi = whi_pct / 100.0;
  const int cells = W * H;
  // G / B of the block averages at cell c (the planes hold 1200 values).
  auto ratio = [this](int c) -> float {
    const float b = static_cast<float>(m_rBlkRgb.B[c]);
    return static_cast<float>(m_rBlkRgb.G[c]) / b;
  };
  // A cell qualifies when its G/B is below hi and its gain lies above 1024 for colour 1 or below
  // 1024 for colour 2.
  auto attenuated = [&](int g, float q) {
    return q < static_cast<float>(hi) && ((color == 1 && g > 1024) || (color == 2 && g < 1024));
  };
  double wr = 1.0;
  int count = 0;
  if (wlo_word != 0 || whi_word != 0) {
    // Only a colour with attenuation has cells to count.
    for (int c = 0; color != 0 && c < cells; ++c) {
      if (attenuated(exp_gain(log_map[c]), ratio(c))) ++count;
    }
    // wr stays 1 up to the lower share, then falls linearly to 0 at the upper share. With shares
    // of 10 and 50 percent and 30 percent of cells counted, wr = 1 - 0.2 / 0.4 = 0.5. An upper
    // share not above the lower one gives 0.
    const double frac = static_cast<double>(count) / cells;
    if (frac >= whi || static_cast<long long>(whi_pct) - wlo_pct < 1) {
      wr = 0.0;
    } else {
      wr = 1.0 - ((frac > wlo ? frac : wlo) - wlo) / (whi - wlo);
    }
  }
  double slope = 0.0;
  // Out-of-range parameters switch the colour off after wr is computed. This also disables corner
  // scaling, which runs only for a non-zero colour.
  if (a > 1 || a < 0 || lo > 2 || lo < 1 || hi < 1 || hi > 2) {
    if (m_i4LogEnable) platform_log_print('D', kTag, "Gain Off\n");
    color = 0;
  } else if (hi > lo) {
    // When hi <= lo, slope stays 0 and attenuated cells keep the flat factor 1 - a * wr.
    slope = a * wr / (hi - lo);
  }
  if (cf < 0 || cf > 2) {
    corner = false;
    cf = 1.0;
    if (m_i4LogEnable) platform_log_print('D', kTag, "Corner params are incorrect\n");
  }
  const int corner_rows = ds != nullptr ? ds[38] : 0, corner_cols = ds != nullptr ? ds[39] : 0;
  for (int c = 0; c < cells; ++c) {
    const int v = log_map[c];
    if (v < -kLogLimit || v > kLogLimit) platform_log_print('D', kTag, "shading_log overflow! (%d,%d)\n", c, v);
    int g = exp_gain(v);
    if (color != 0) {
      const float q = ratio(c);
      if (attenuated(g, q)) {
        const float t = q > static_cast<float>(lo) ? q : static_cast<float>(lo);
        // The factor rises from 1 - a * wr at G/B <= lo to 1 at hi. For example, with a = 0.5, wr
        // = 1, lo = 1, hi = 2, q = 1.5 and g = 1224, the factor is 0.75 and g becomes 1174.
        g = static_cast<int>(((1.0 - a * wr) + slope * (static_cast<double>(t) - lo)) * (g - 1024) + 1024.0);
      }
      // Rows and columns come from the fixed grid size, not from W and H. A corner cell must fall
      // in both a border row band and a border column band.
      const int r = c / tsf::kGridW, k = c % tsf::kGridW;
      if (corner && (r < corner_rows || r >= tsf::kGridH - corner_rows) &&
          (k < corner_cols || k >= tsf::kGridW - corner_cols)) {
        g = static_cast<int>(cf * (g - 1024) + 1024.0);
      }
    }
    gain[c] = g;
  }
  if (m_i4LogEnable) platform_log_print('D', kTag, "regionsz: %d, wRange: %lf\n", count, wr);
}

// Rounds half away from zero, for example 2.5 to 3 and -2.5 to -3. Values within 1e-6 of zero give
// 0.
int TsfCore::TSF_round(double v) {
  if (v > 1e-6) return static_cast<int>(std::trunc(v + 0.5));
  if (v < -1e-6) return static_cast<int>(std::trunc(v - 0.5));
  return 0;
}

int TsfCore::unpack_tsfhw_de(void* /*dst*/, void const* /*src*/, int /*n*/, unsigned short /*flag*/) { return 1; }

float TsfCore::calc_rfk_coef(float x) {
  const float u = std::fabs(x);
  // Cubic falloff that is 1 at 0, 0.5 at |x| = 0.5 and 0 from |x| = 1 on.
  return u < 1.0f ? 2.0f * u * u * u - 3.0f * u * u + 1.0f : 0.0f;
}

// Each output row holds a start input index followed by T Q7 weights summing to 128, so rows are T
// + 1 words apart. Output i sits at pad + i * P, and input j is centred at (j + 0.5) * Lp / N_in.
// On refusal, taps stays 0.
void TsfCore::rfk_coef_1d(int L, int N_out, int bw, int N_in, int* tab, int& taps, int pad) {
  constexpr int kMaxTaps = static_cast<int>(sizeof(m_f4RfkWork) / sizeof(m_f4RfkWork[0]));
  const int Lp = L + 2 * pad, P = 2 * bw;
  taps = 0;
  if (Lp <= 0 || P <= 0 || N_in <= 0 || N_out <= 0) {
    platform_log_print('E', kTag, "[rfk_coef_1d] size %d, pitch %d, %d inputs, %d outputs refused\n", L, P, N_in,
                       N_out);
    return;
  }
  // scale is the output pitch in input cells, so 2 * scale + 1 taps cover the kernel's ±P support.
  // For example, Lp = 4000, N_in = 20 and bw = 100 give P = 200, scale = 1 and T_full = 3.
  const float scale = static_cast<float>(P) * static_cast<float>(N_in) / static_cast<float>(Lp);
  const int T_full = static_cast<int>(2.0f * scale) + 1;
  // Taps beyond the inputs fold onto the edge cells, so a kernel never needs
  // more taps than there are inputs.
  const int T = T_full < N_in ? T_full : N_in;
  // The kernel tables hold 20 words per TSF cell along the axis.
  if (T_full > kMaxTaps || (T + 1) * N_out > 20 * N_in) {
    platform_log_print('E', kTag, "[rfk_coef_1d] %d taps for %d outputs exceed the tables\n", T_full, N_out);
    return;
  }
  auto centre = [&](int j) { return static_cast<int>(std::trunc((j + 0.5) * Lp / N_in + 0.5)); };
  float* weight = m_f4RfkWork;
  // s only moves forward across outputs, to the first input whose centre is no more than P left of
  // p.
  int s = -static_cast<int>(scale) - 1;
  for (int i = 0; i < N_out; ++i) {
    const int p = pad + i * P;
    while (centre(s) < p - P) ++s;
    float sum = 0.0f;
    for (int t = 0; t < T_full; ++t) {
      const float x = static_cast<float>(centre(s + t) - p) / static_cast<float>(P);
      weight[t] = calc_rfk_coef(x);
      sum += weight[t];
    }
    // If every weight is zero, the row stays unnormalised and quantisation puts all 128 on the
    // first tap.
    if (sum > 0.0f)
      for (int t = 0; t < T_full; ++t) weight[t] /= sum;
    // Fold taps outside 0..N_in - 1 onto the edge cells.
    int start = s;
    // start is pulled inside 0..N_in - T, so the T stored taps always address real inputs.
    if (start > N_in - T) start = N_in - T;
    if (start < 0) start = 0;
    float folded[sizeof(m_f4RfkWork) / sizeof(m_f4RfkWork[0])] = {};
    for (int t = 0; t < T_full; ++t) {
      const int j = std::clamp(s + t, 0, N_in - 1);
      folded[j - start] += weight[t];
    }
    int* row = tab + (T + 1) * i;
    row[0] = start;
    QuantiseWeights(folded, T, row + 1);
  }
  taps = T;
}

void TsfCore::resample_rfk_coef(int nx, int ny, void* lsc_param, int* tab_x, int& taps_x, int* tab_y, int& taps_y,
                                int /*mode*/) {
  const auto* p = static_cast<const LSC_PARAM_T*>(lsc_param);
  // Both axes use zero padding, and the mode argument is not used.
  rfk_coef_1d(p->raw_width, p->grid_x, p->block_width, nx, tab_x, taps_x, 0);
  rfk_coef_1d(p->raw_height, p->grid_y, p->block_height, ny, tab_y, taps_y, 0);
}

void TsfCore::upsample_coef_1d(int L, int knots, int N_out, int* tab, int& taps) {
  // taps is 2 even when the sizes are refused.
  taps = 2;
  // The knot pitch is P = 2 * (L / (2 * knots - 2)). e is the leftover that places the last knot
  // exactly at L; for example, L = 1000 and knots = 4 give P = 332 and e = 4, putting the last
  // knot at 1000.
  const int c = knots >= 2 ? L / (2 * knots - 2) : 0;
  const int P = 2 * c;
  if (P <= 0 || N_out <= 0) {
    // No knot pitch: every sample takes the first knot.
    platform_log_print('E', kTag, "[upsample_coef_1d] size %d with %d knots refused\n", L, knots);
    for (int i = 0; i < N_out; ++i) {
      tab[3 * i] = 0;
      tab[3 * i + 1] = 128;
      tab[3 * i + 2] = 0;
    }
    return;
  }
  const int e = L - P * (knots - 1);
  int g = 0;
  for (int i = 0; i < N_out; ++i) {
    // h is output i's centre in the L units, rounded to nearest.
    const int h = static_cast<int>(std::trunc((i + 0.5) * L / N_out + 0.5));
    while (P * g < h - P && g < knots - 2) ++g;
    float w[2];
    float sum = 0.0f;
    for (int t = 0; t < 2; ++t) {
      const int at = g + t;
      const int num = P * at - h + (at == knots - 1 ? e : 0);
      const float d = static_cast<float>(num) / static_cast<float>(P);
      // Tent weights: 1 minus the distance to the knot in pitches. Between two knots they already
      // sum to 1, and the normalisation matters only past the ends.
      w[t] = 1.0f - std::fabs(d);
      sum += w[t];
    }
    if (sum != 0.0f) {
      w[0] /= sum;
      w[1] /= sum;
    }
    tab[3 * i] = g;
    QuantiseWeights(w, 2, tab + 3 * i + 1);
  }
}
