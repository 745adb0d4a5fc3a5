// Helpers of the temporal shading tests: tuning words, a synthetic shading
// basis on the 40 x 30 grid, and a core bound to a working buffer.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "tsf_core.h"

namespace tsftest {

constexpr int kW = 40;
constexpr int kH = 30;
constexpr int kN = kW * kH;

// The caller's 1620 tuning words and the record that points into them.
struct TuningWords {
  std::vector<int32_t> w = std::vector<int32_t>(1620, 0);

  int32_t* Table(int first) { return w.data() + first; }
  int32_t* CR_MEAN() { return Table(57); }
  int32_t* CR_ISS() { return Table(65); }
  int32_t* CB_MEAN() { return Table(73); }
  int32_t* CB_ISS() { return Table(81); }
  int32_t* CR_DEF() { return Table(89); }
  int32_t* CB_DEF() { return Table(97); }
  int32_t* CR_UB() { return Table(105); }
  int32_t* CR_LB() { return Table(113); }
  int32_t* CB_UB() { return Table(121); }
  int32_t* CB_LB() { return Table(129); }
  int32_t* vec() { return Table(137); }
  int32_t* lut() { return Table(153); }
  int32_t* OR_DS() { return Table(420); }

  TSF_CORE_TUNING_PARA Para() {
    TSF_CORE_TUNING_PARA t{};
    int32_t* dl = &t.DL_CCT_ST;
    for (int i = 0; i < 16; ++i) dl[i] = w[2 + i];
    t.ISC = Table(18);
    t.PCD = Table(34);
    t.THRE_CR = w[50];
    t.THRE_CB = w[51];
    t.HIGH_THRE = w[52];
    t.LOW_THRE = w[53];
    t.PRIOR = w[54];
    t.FULL_PERC = w[55];
    t.OFF_PERC = w[56];
    t.CR_MEAN = CR_MEAN();
    t.CR_ISS = CR_ISS();
    t.CB_MEAN = CB_MEAN();
    t.CB_ISS = CB_ISS();
    t.CR_DEF = CR_DEF();
    t.CB_DEF = CB_DEF();
    t.CR_UB = CR_UB();
    t.CR_LB = CR_LB();
    t.CB_UB = CB_UB();
    t.CB_LB = CB_LB();
    t.vec = vec();
    t.pCoefLut = lut();
    int32_t* orw = &t.OR_LV1;
    for (int i = 0; i < 9; ++i) orw[i] = w[410 + i];
    t.OR_DS = OR_DS();
    return t;
  }
};

// Eight zero-mean basis planes on the grid, orthogonal with
// sum beta_k beta_j = 16 over the grid, as doubles and in the stored forms: values in Q12, forward
// differences to the right and downward neighbour in Q14 (0 on the last
// column or row).
struct Basis {
  std::vector<double> beta[8];
  std::vector<int32_t> coef = std::vector<int32_t>(8 * kN);
  std::vector<int32_t> dx = std::vector<int32_t>(8 * kN);
  std::vector<int32_t> dy = std::vector<int32_t>(8 * kN);

  Basis() {
    for (int k = 0; k < 8; ++k) beta[k].assign(kN, 0.0);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const double u = (x - 19.5) / 20.0, v = (y - 14.5) / 15.0;
        const double f[8] = {u, v, u * u, v * v, u * v, u * u * u, v * v * v, u * u * v};
        for (int k = 0; k < 8; ++k) beta[k][y * kW + x] = f[k];
      }
    }
    for (int k = 0; k < 8; ++k) {
      double mean = 0;
      for (double v : beta[k]) mean += v / kN;
      for (double& v : beta[k]) v -= mean;  // zero mean: no constant part
      for (int j = 0; j < k; ++j) {
        double d = Dot(beta[k], beta[j]) / 16.0;
        for (int i = 0; i < kN; ++i) beta[k][i] -= d * beta[j][i];
      }
      const double scale = std::sqrt(16.0 / Dot(beta[k], beta[k]));
      for (double& v : beta[k]) v *= scale;
    }
    for (int k = 0; k < 8; ++k) {
      for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
          const int i = y * kW + x;
          coef[k * kN + i] = static_cast<int32_t>(std::lround(4096.0 * beta[k][i]));
          dx[k * kN + i] = x + 1 < kW ? static_cast<int32_t>(std::lround(16384.0 * (beta[k][i + 1] - beta[k][i]))) : 0;
          dy[k * kN + i] = y + 1 < kH ? static_cast<int32_t>(std::lround(16384.0 * (beta[k][i + kW] - beta[k][i]))) : 0;
        }
      }
    }
  }

  // sum_k a_k beta_k at cell i.
  double Eval(const double a[8], int i) const {
    double s = 0;
    for (int k = 0; k < 8; ++k) s += a[k] * beta[k][i];
    return s;
  }

  static double Dot(const std::vector<double>& a, const std::vector<double>& b) {
    double s = 0;
    for (size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
    return s;
  }
};

// Spread (max - min) of a plane of log values.
inline double Spread(const std::vector<double>& v) {
  double lo = v[0], hi = v[0];
  for (double x : v) {
    lo = std::min(lo, x);
    hi = std::max(hi, x);
  }
  return hi - lo;
}

// Packs three planes of 8 x 1200 values into the 28,800 16-bit values of the
// calibration data, in the read order of the engine.
inline std::vector<uint8_t> PackTsfData(const Basis& b) {
  std::vector<uint8_t> out(2 * tsf::kTsfDataValues, 0);
  const std::vector<int32_t>* planes[3] = {&b.coef, &b.dx, &b.dy};
  for (int j = 0; j < kN; ++j) {
    for (int i = 0; i < 8; ++i) {
      for (int p = 0; p < 3; ++p) {
        const int k = 24 * j + 3 * i + p;
        const int slot = k % 1999, run = k - slot;
        int m = static_cast<int>(tsf::up_lut[slot]);
        while (run + m >= tsf::kTsfDataValues) m = static_cast<int>(tsf::up_lut[m]);
        const uint16_t v = static_cast<uint16_t>((*planes[p])[i * kN + j]);
        out[2 * (run + m)] = static_cast<uint8_t>(v & 0xFF);
        out[2 * (run + m) + 1] = static_cast<uint8_t>(v >> 8);
      }
    }
  }
  return out;
}

// Gain (1.0 = 1x) of channel ch of a hardware coefficient table at plane
// position (px, py), from the block polynomial.
inline double EvalTable(const uint32_t* t, const LSC_PARAM_T& p, double px, double py, int ch) {
  auto locate = [](double pos, int bl, int grid, int last_knot, int* block, double* f) {
    int b = static_cast<int>(pos / bl);
    if (b > grid - 2) b = grid - 2;
    if (b < 0) b = 0;
    const double k0 = b * bl, k1 = b == grid - 2 ? last_knot : (b + 1) * bl;
    *block = b;
    *f = (pos - k0) / (k1 - k0);
  };
  int bx, by;
  double x, y;
  locate(px, p.block_width, p.grid_x, p.raw_width / 2 - 1, &bx, &x);
  locate(py, p.block_height, p.grid_y, p.raw_height / 2 - 1, &by, &y);
  const uint32_t* w = t + 24 * (by * (p.grid_x - 1) + bx) + 6 * ch;
  double c[12];
  for (int j = 0; j < 12; ++j) {
    const unsigned f = (j & 1) ? w[j / 2] >> 16 : w[j / 2] & 0xFFFFu;
    c[j] = j == 11 ? f : (f > 32767 ? 32768.0 - f : f);
  }
  return c[11] / 4096.0 + (c[0] * x * x * x * y + c[1] * x * y * y * y + c[2] * x * x * x + c[3] * x * x * y +
                           c[4] * x * y * y + c[5] * y * y * y + c[6] * x * x + c[7] * x * y + c[8] * y * y +
                           c[9] * x + c[10] * y) /
                              2048.0;
}

struct CoreDeleter {
  void operator()(TsfCore* c) const { c->destroyInstance(c); }
};

// A core whose working buffer is carved for `stat_blocks` statistics blocks,
// with the basis loaded and a tuning record bound to `tuning`.
struct CoreRig {
  std::unique_ptr<TsfCore, CoreDeleter> core{TsfCore::getInstance()};
  std::vector<uint8_t> work = std::vector<uint8_t>(tsf::kWorkingBufSize, 0);
  TuningWords tuning;
  Basis basis;

  explicit CoreRig(int stat_w = 120, int stat_h = 90) {
    TsfCore& c = *core;
    c.m_pWorkingBuf = work.data();
    c.m_u2StatWidth = static_cast<uint16_t>(stat_w);
    c.m_u2StatHeight = static_cast<uint16_t>(stat_h);
    c.m_i4StatW = stat_w;
    c.m_i4StatH = stat_h;
    c.m_i4StatPixels = stat_w * stat_h;
    c.m_u4StatStride = static_cast<uint32_t>(stat_w * 8);
  }

  // Binds the tuning, fills the configuration and carves the buffer.
  bool Bind() {
    TsfCore& c = *core;
    c.m_rTuning = tuning.Para();
    c.fill_tsf_config(c.m_rTuning, &c.m_rConfig);
    if (!c.tsf_core_init_working_buffer()) return false;
    std::copy(basis.coef.begin(), basis.coef.end(), c.m_pi4TsfCoef);
    std::copy(basis.dx.begin(), basis.dx.end(), c.m_pi4TsfCoefDx);
    std::copy(basis.dy.begin(), basis.dy.end(), c.m_pi4TsfCoefDy);
    return true;
  }
};

}  // namespace tsftest
