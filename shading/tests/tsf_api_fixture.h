// An initialisation record with every buffer it points to, and a simulated
// camera: a grey target seen through a lens with luma and colour shading.
#pragma once

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "shading.h"
#include "shading_fixture.h"
#include "tsf_fixture.h"

namespace tsftest {

constexpr int kStatW = 120, kStatH = 90;
constexpr int kRawW = 4000, kRawH = 3000, kGridX = 17, kGridY = 13;

struct ApiDeleter {
  void operator()(QVNTsf* t) const { t->destroyInstance(t); }
};

// Colour shading of the lens: ln(R/G) and ln(B/G) at a plane position.
struct Lens {
  double red_r2 = -0.30, red_x = 0.04;
  double blue_r2 = -0.15, blue_y = -0.03;
  static void Norm(double px, double py, double* xn, double* yn) {
    const double cx = kRawW / 4.0, cy = kRawH / 4.0;
    *xn = (px - cx) / cx;
    *yn = (py - cy) / cy;
  }
  double LnRed(double px, double py) const {
    double x, y;
    Norm(px, py, &x, &y);
    return red_r2 * (x * x + y * y) / 2 + red_x * x;
  }
  double LnBlue(double px, double py) const {
    double x, y;
    Norm(px, py, &x, &y);
    return blue_r2 * (x * x + y * y) / 2 + blue_y * y;
  }
  // Luma fall-off, which the base table corrects.
  static double Luma(double px, double py) {
    double x, y;
    Norm(px, py, &x, &y);
    return 1.0 / (1.0 + 0.4 * (x * x + y * y) / 2);
  }
};

struct InitRig {
  QVN_TSF_INIT_INFO_STRUCT init{};
  QVN_TSF_LSC_CONFIG_STRUCT lsc{};
  LSC_PARAM_T param{};
  std::vector<uint8_t> work = std::vector<uint8_t>(TSF_WORKING_BUFFER_SIZE, 0);
  std::vector<uint8_t> debug;
  std::vector<uint8_t> tsf_data;
  std::vector<uint32_t> base;
  TuningWords tuning;
  Basis basis;

  InitRig() {
    param = shadingtest::Geometry(kRawW, kRawH, kGridX, kGridY);
    lsc = {param.raw_width, param.raw_height, param.block_width, param.block_height, param.last_block_width,
           param.last_block_height, param.grid_x, param.grid_y, 0, 0};
    // Base table: the luma correction in all four channels, no colour part.
    auto gains = shadingtest::PackedTable(param, [](double px, double py) { return 8192.0 / Lens::Luma(px, py); });
    shadingtest::FitBuffers fb(param);
    FixedPoint_shadingSplineFromGainData(&param, gains.data(), fb.coef.data(), fb.work.data(), &fb.s, 1);
    base = fb.coef;
    tsf_data = PackTsfData(basis);

    auto& w = tuning.w;
    w[0] = 10;                // AlgoVersion: no OTP projection
    w[50] = w[51] = 100;      // gradient thresholds and ratio bounds
    w[52] = (63 << 4) | 12;   // upper limit 63 << 10, wide mode, weighted accumulation, bounds mode 0
    w[53] = (2 << 8) | 2;     // pre-filter half-width 2, lower limit 2 << 6
    w[55] = 50;               // FULL_PERC
    w[56] = 10;               // OFF_PERC
    for (int i = 0; i < 16; ++i) tuning.lut()[i * 16 + i] = 256;
    for (int i = 0; i < 8; ++i) {
      tuning.CR_UB()[i] = tuning.CB_UB()[i] = 30000;
      tuning.CR_LB()[i] = tuning.CB_LB()[i] = -30000;
    }
    tuning.OR_DS()[20] = 2;  // smart_opt pre-filter
    tuning.OR_DS()[21] = tuning.OR_DS()[22] = tuning.OR_DS()[23] = 400;

    SetStatSize(kStatW, kStatH);
    init.BayerOrder = 0;
    init.pLscConfig = &lsc;
    init.pBaseTbl = base.data();
    init.pTsfData = reinterpret_cast<uint32_t*>(tsf_data.data());
    init.pTuningPara = w.data();
    init.WorkingBufAddr = work.data();
    init.TS_TS = 1;
    init.MA_NUM = 4;
    for (int c = 0; c < 3; ++c) init.UnitGain[c] = init.GoldenGain[c] = init.D65Gain[c] = 512;
    init.SensorCrop = {kRawW, kRawH, kRawW, kRawH, 0, 0, kRawW, kRawH};
  }

  // Statistics of w x h blocks, rows back to back.
  void SetStatSize(int w, int h) {
    init.ImgWidth = static_cast<uint16_t>(w);
    init.ImgHeight = static_cast<uint16_t>(h);
    init.StatStrideSize = static_cast<uint32_t>(w * 8);
    init.StatFullSize = static_cast<uint32_t>(w * 8 * h);
  }

  void EnableDebug() {
    debug.assign(TSF_DEBUG_BUFFER_SIZE, 0);
    init.DebugFlag = 1;
    init.DebugAddr = debug.data();
  }
};

// The core's environment for the rig, as the interface layer builds it.
struct CoreEnv {
  explicit CoreEnv(InitRig& r) : rig(r) {
    tuning = rig.tuning.Para();
    tuning.TS_TS = rig.init.TS_TS;
    tuning.MA_NUM = rig.init.MA_NUM;
    env.ImgWidth = rig.init.ImgWidth;
    env.ImgHeight = rig.init.ImgHeight;
    env.StatStrideSize = rig.init.StatStrideSize;
    env.StatFullSize = rig.init.StatFullSize;
    env.WorkingBufAddr = rig.work.data();
    env.pLscParam = &rig.param;
    env.pBaseTbl = rig.base.data();
    env.pTsfData = reinterpret_cast<uint32_t*>(rig.tsf_data.data());
    env.pTuningPara = &tuning;
    env.AlgoVersion = rig.tuning.w[0];
    env.IsUnitOverwriteDefault = rig.tuning.w[1];
    for (int c = 0; c < 3; ++c) env.UnitGain[c] = env.GoldenGain[c] = env.D65Gain[c] = 512;
    env.SensorCrop = rig.init.SensorCrop;
    env.bShading_8x = 1;
    env.bCoefHigherPrecesion = 1;
  }
  int SetUp() { return core->TsfCoreSetEnvInfo(&env); }
  InitRig& rig;
  TSF_CORE_TUNING_PARA tuning{};
  TSF_CORE_ENV_INFO_STRUCT env{};
  std::unique_ptr<TsfCore, CoreDeleter> core{TsfCore::getInstance()};
};

// A coloured patch on the grey target: a rectangle in plane pixels whose
// ln(R/G) and ln(B/G) lie ln_r and ln_b above the grey's (the last patch
// that holds a point wins).
struct Patch {
  double x0, y0, x1, y1;
  double ln_r, ln_b;
};

// Statistics of the grey target, with its patches, through the lens and the
// applied table (12-bit block values, four 16-bit words per block).
inline std::vector<uint16_t> Capture(const Lens& lens, const uint32_t* applied, const LSC_PARAM_T& p,
                                     double grey = 2200.0, const std::vector<Patch>& patches = {}) {
  std::vector<uint16_t> s(4 * kStatW * kStatH);
  for (int by = 0; by < kStatH; ++by) {
    for (int bx = 0; bx < kStatW; ++bx) {
      const double px = (bx + 0.5) * (kRawW / 2.0) / kStatW, py = (by + 0.5) * (kRawH / 2.0) / kStatH;
      const double g = grey * Lens::Luma(px, py);
      double sr = 0, sb = 0;
      for (const auto& q : patches) {
        if (px >= q.x0 && px < q.x1 && py >= q.y0 && py < q.y1) {
          sr = q.ln_r;
          sb = q.ln_b;
        }
      }
      const double raw[3] = {g * std::exp(lens.LnRed(px, py) + sr), g,
                             g * std::exp(lens.LnBlue(px, py) + sb)};
      const int ch[3] = {3, 1, 0};
      for (int c = 0; c < 3; ++c) {
        double v = raw[c] * EvalTable(applied, p, px, py, ch[c]);
        v = v > 4095 ? 4095 : v;
        s[4 * (by * kStatW + bx) + c] = static_cast<uint16_t>(std::lround(v));
      }
    }
  }
  return s;
}

// Spreads of ln(R/G) (red) and ln(B/G) (blue) of the target after the
// table, over the cell centres of the 40 x 30 grid.
inline void ColourSpreads(const Lens& lens, const uint32_t* table, const LSC_PARAM_T& p, double* red_spread,
                          double* blue_spread) {
  std::vector<double> red, blue;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const double px = (x + 0.5) * (kRawW / 2.0) / kW, py = (y + 0.5) * (kRawH / 2.0) / kH;
      const double g = EvalTable(table, p, px, py, 1);
      red.push_back(lens.LnRed(px, py) + std::log(EvalTable(table, p, px, py, 3) / g));
      blue.push_back(lens.LnBlue(px, py) + std::log(EvalTable(table, p, px, py, 0) / g));
    }
  }
  *red_spread = Spread(red);
  *blue_spread = Spread(blue);
}

// The larger of the two spreads.
inline double ColourSpread(const Lens& lens, const uint32_t* table, const LSC_PARAM_T& p) {
  double red = 0, blue = 0;
  ColourSpreads(lens, table, p, &red, &blue);
  return std::max(red, blue);
}

}  // namespace tsftest
