// Synthetic scenes seen through the simulated lens, an engine driven frame by
// frame through the interface, and the residual colour shading of its table.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "camera_test_support.h"
#include "shading.h"
#include "tsf_api_fixture.h"

namespace tsftest {

// Colour of a scene point relative to a grey card: linear R, G, B factors at
// (u, v) in the frame, u from left to right and v from top to bottom in 0..1.
using SceneColour = std::function<void(double u, double v, double rgb[3])>;

struct Scene {
  std::string name;
  SceneColour colour;
};

using camtest::Hash01;

// R, G, B from a luminance factor and the ratios ln(R/G), ln(B/G).
inline void FromRatios(double lum, double ln_rg, double ln_bg, double rgb[3]) {
  rgb[0] = lum * std::exp(ln_rg);
  rgb[1] = lum;
  rgb[2] = lum * std::exp(ln_bg);
}

inline Scene GreyCard() {
  return {"grey card", [](double, double, double rgb[3]) { rgb[0] = rgb[1] = rgb[2] = 1.0; }};
}

// Clear sky: deep blue at the top to pale near the horizon, lighter towards
// the sun on the right.
inline void SkyColour(double u, double v, double rgb[3]) {
  FromRatios(0.8 + 0.4 * v, std::log(0.55) + 0.43 * v + 0.08 * (u - 0.5),
             std::log(1.7) - 0.39 * v - 0.05 * (u - 0.5), rgb);
}

inline Scene Sky() { return {"sky gradient", SkyColour}; }

// Sunset: violet-blue at the top to orange at the horizon, with a warm glow
// around the low sun.
inline Scene Sunset() {
  return {"sunset gradient", [](double u, double v, double rgb[3]) {
            const double glow = std::exp(-((u - 0.65) * (u - 0.65) + (v - 0.8) * (v - 0.8)) / 0.05);
            FromRatios(0.5 + 0.5 * v + 0.4 * glow, std::log(0.8) + 1.0 * v + 0.35 * glow,
                       std::log(1.25) - 1.0 * v - 0.3 * glow, rgb);
          }};
}

// Rectangles of random colours on a beige ground, with a fine luma texture.
inline Scene Patchwork() {
  return {"patchwork", [](double u, double v, double rgb[3]) {
            double lr = std::log(1.1), lb = std::log(0.8), lum = 0.9;
            for (int i = 0; i < 60; ++i) {
              const double x0 = Hash01(i, 1, 7), y0 = Hash01(i, 2, 7);
              const double x1 = x0 + 0.05 + 0.2 * Hash01(i, 3, 7), y1 = y0 + 0.05 + 0.2 * Hash01(i, 4, 7);
              if (u >= x0 && u < x1 && v >= y0 && v < y1) {
                lr = 1.2 * (Hash01(i, 5, 7) - 0.5);
                lb = 1.2 * (Hash01(i, 6, 7) - 0.5);
                lum = 0.4 + 0.8 * Hash01(i, 8, 7);
              }
            }
            lum *= 0.9 + 0.2 * Hash01(static_cast<int>(u * 240), static_cast<int>(v * 180), 9);
            FromRatios(lum, lr, lb, rgb);
          }};
}

// Sky over textured grass with a row of houses (red roofs, light walls).
inline void LandscapeColour(double u, double v, double rgb[3]) {
  if (v < 0.45) {
    SkyColour(u, v / 0.45, rgb);
    return;
  }
  const int tx = static_cast<int>(u * 240), ty = static_cast<int>(v * 180);
  double lr = std::log(0.75) + 0.3 * (Hash01(tx, ty, 3) - 0.5);
  double lb = std::log(0.45) + 0.3 * (Hash01(tx, ty, 4) - 0.5);
  double lum = 0.5 + 0.3 * Hash01(tx, ty, 5);
  for (int i = 0; i < 6; ++i) {
    const double x0 = 0.05 + 0.16 * i + 0.04 * Hash01(i, 0, 11), x1 = x0 + 0.1;
    if (u >= x0 && u < x1 && v >= 0.42 && v < 0.5) {
      lr = std::log(1.9);
      lb = std::log(0.6);
      lum = 0.6;
    } else if (u >= x0 && u < x1 && v >= 0.5 && v < 0.62) {
      lr = std::log(1.05);
      lb = std::log(0.95);
      lum = 1.3;
    }
  }
  FromRatios(lum, lr, lb, rgb);
}

inline Scene Landscape() { return {"landscape", LandscapeColour}; }

// Round fruit of several colours, each lit from the top left, on a blue-grey
// cloth.
inline Scene FruitBowl() {
  return {"fruit bowl", [](double u, double v, double rgb[3]) {
            struct Fruit {
              double x, y, r, rg, bg;
            } const fruit[7] = {{0.25, 0.35, 0.12, 2.0, 0.3},  {0.5, 0.3, 0.13, 2.5, 0.5},
                                {0.75, 0.38, 0.11, 0.8, 0.35}, {0.35, 0.68, 0.14, 1.3, 0.25},
                                {0.62, 0.7, 0.12, 1.1, 1.2},   {0.85, 0.72, 0.09, 2.0, 0.3},
                                {0.12, 0.75, 0.08, 0.8, 0.35}};
            const int tx = static_cast<int>(u * 240), ty = static_cast<int>(v * 180);
            double lr = std::log(0.85) + 0.1 * (Hash01(tx, ty, 21) - 0.5), lb = std::log(1.25);
            double lum = 0.6 + 0.1 * Hash01(tx, ty, 22);
            for (const Fruit& f : fruit) {
              const double dx = (u - f.x) * 4.0 / 3.0, dy = v - f.y, d2 = (dx * dx + dy * dy) / (f.r * f.r);
              if (d2 < 1.0) {
                lr = std::log(f.rg);
                lb = std::log(f.bg);
                lum = 0.5 + 0.7 * (1.0 - d2) + 0.3 * (f.x - u - dy) / f.r;
                lum = std::max(0.15, lum);
              }
            }
            FromRatios(lum, lr, lb, rgb);
          }};
}

// Foliage and flowers: colour changing from block to block of the
// statistics, so that few cells keep a usable colour gradient.
inline Scene Foliage() {
  return {"foliage", [](double u, double v, double rgb[3]) {
            const int tx = static_cast<int>(u * 120), ty = static_cast<int>(v * 90);
            const double pick = Hash01(tx, ty, 31);
            double lr = std::log(0.7), lb = std::log(0.4);
            if (pick > 0.85) {
              lr = std::log(2.2);  // red flowers
              lb = std::log(0.7);
            } else if (pick > 0.7) {
              lr = std::log(1.3);  // yellow leaves
              lb = std::log(0.3);
            }
            lr += 0.4 * (Hash01(tx, ty, 32) - 0.5);
            lb += 0.4 * (Hash01(tx, ty, 33) - 0.5);
            FromRatios(0.3 + 0.7 * Hash01(tx, ty, 34), lr, lb, rgb);
          }};
}

// A grey wall with two dim lamps of deep colour, each blown out in its own
// channel while its green stays well inside the range: a red one in the top
// left corner and a blue one in the bottom right, where the lens shades that
// colour most, each about a third of the frame across and down.
inline Scene ColouredLamps() {
  return {"coloured lamps", [](double u, double v, double rgb[3]) {
            if (u < 0.3 && v < 0.34) {
              FromRatios(0.4, std::log(10.0), 0.0, rgb);
            } else if (u >= 0.7 && v >= 0.66) {
              FromRatios(0.4, 0.0, std::log(10.0), rgb);
            } else {
              rgb[0] = rgb[1] = rgb[2] = 1.0;
            }
          }};
}

// The still scenes of the measurements, the grey card first.
inline std::vector<Scene> StillScenes() {
  return {GreyCard(), Sky(), Sunset(), Patchwork(), Landscape(), FruitBowl(), Foliage()};
}

// The landscape stretched to a panorama two frames wide, seen with the
// frame's left edge at `shift` (0 to 0.5 of the panorama's width).
inline Scene PanView(double shift) {
  return {"pan", [shift](double u, double v, double rgb[3]) { LandscapeColour(shift + 0.5 * u, v, rgb); }};
}

// Statistics of a scene through the lens and the applied table: the scene
// colour times the grey card's level, luma fall-off and colour shading, in
// stat_w x stat_h blocks over the plane of the table's geometry `p` (the lens
// is sized for the tests' sensor and scaled onto it).
inline std::vector<uint16_t> CaptureScene(const Lens& lens, const uint32_t* applied, const LSC_PARAM_T& p,
                                          const Scene& scene, double level = 2200.0, int stat_w = kStatW,
                                          int stat_h = kStatH) {
  std::vector<uint16_t> s(4 * stat_w * stat_h);
  const double plane_w = p.raw_width / 2.0, plane_h = p.raw_height / 2.0;
  const double to_lens = static_cast<double>(kRawW) / p.raw_width;
  for (int by = 0; by < stat_h; ++by) {
    for (int bx = 0; bx < stat_w; ++bx) {
      const double px = (bx + 0.5) * plane_w / stat_w, py = (by + 0.5) * plane_h / stat_h;
      const double lx = px * to_lens, ly = py * to_lens;
      double c[3];
      scene.colour(px / plane_w, py / plane_h, c);
      const double g = level * Lens::Luma(lx, ly);
      const double raw[3] = {g * c[0] * std::exp(lens.LnRed(lx, ly)), g * c[1],
                             g * c[2] * std::exp(lens.LnBlue(lx, ly))};
      const int ch[3] = {3, 1, 0};
      for (int k = 0; k < 3; ++k) {
        double v = raw[k] * EvalTable(applied, p, px, py, ch[k]);
        v = std::min(4095.0, std::max(0.0, v));
        s[4 * (by * stat_w + bx) + k] = static_cast<uint16_t>(std::lround(v));
      }
    }
  }
  return s;
}

// Residual colour shading of a grey card under `table`: how far R/G and B/G
// vary over the 40 x 30 cell centres, as the largest ratio over the smallest
// minus one, in percent.
struct Residual {
  double red = 0, blue = 0;
  double Worst() const { return std::max(red, blue); }
};

inline Residual ResidualShading(const Lens& lens, const uint32_t* table, const LSC_PARAM_T& p) {
  double red = 0, blue = 0;
  ColourSpreads(lens, table, p, &red, &blue);
  return {100.0 * (std::exp(red) - 1.0), 100.0 * (std::exp(blue) - 1.0)};
}

// EXIF words of the gain stage: the 16 coefficients after the daylight merge,
// after the strength and after the bounds.
constexpr int kExifDlMerged = 50, kExifStrengthMerged = 66, kExifFinal = 82;

// One engine driven through the interface as the camera service drives it.
// Change `rig` (tuning words, init record) before Start().
struct TsfSession {
  InitRig rig;
  std::unique_ptr<QVNTsf, ApiDeleter> tsf{QVNTsf::createInstance()};
  std::vector<uint32_t> applied;
  QVN_TSF_RESULT_INFO_STRUCT last{};
  int lv = 100, cct = 5000, fluo = 0, day_fluo = 0;
  int awb[3] = {512, 512, 512};
  // Called, when set, right after the estimation step of each frame, while
  // the working buffer still holds its validity maps.
  std::function<void()> after_estimation;

  bool Start() {
    applied = rig.base;
    return tsf != nullptr && tsf->TsfInit(&rig.init, nullptr) == S_QVN_OK;
  }

  // One frame: the statistics, the steps up to the table, the result; the
  // new table becomes the applied one.  False when a step fails.
  bool Frame(const std::vector<uint16_t>& stats) {
    QVN_TSF_PROC_INFO_STRUCT proc{};
    proc.ShadingTbl = applied.data();
    proc.ImgAddr = reinterpret_cast<uint8_t*>(const_cast<uint16_t*>(stats.data()));
    proc.AwbGainR = awb[0];
    proc.AwbGainG = awb[1];
    proc.AwbGainB = awb[2];
    proc.LV = lv;
    proc.CCT = cct;
    proc.FluoIdx = fluo;
    proc.DayFluoIdx = day_fluo;
    proc.LscRa = 32;
    if (tsf->TsfFeatureCtrl(QVNTSF_FEATURE_SET_PROC_INFO, &proc, nullptr) != S_QVN_OK) return false;
    uint32_t state = 0;
    for (int step = 0; step < 16 && state != 3; ++step) {
      if (tsf->TsfMain() != S_QVN_OK) return false;
      const uint32_t before = state;
      tsf->TsfFeatureCtrl(QVNTSF_FEATURE_GET_STATE, nullptr, &state);
      if (before == 5 && after_estimation) after_estimation();  // the step from the parsed statistics
    }
    if (state != 3) return false;
    std::vector<uint32_t> out(applied.size(), 0);
    last = QVN_TSF_RESULT_INFO_STRUCT{};
    last.pDstTbl = out.data();
    last.TblSize = static_cast<uint32_t>(4 * out.size());
    if (tsf->TsfFeatureCtrl(QVNTSF_FEATURE_GET_RESULT, nullptr, &last) != S_QVN_OK) return false;
    applied = out;
    return true;
  }

  // Statistics of `scene` under `lens` and the applied table, at the
  // statistics size of the init record.
  std::vector<uint16_t> Capture(const Lens& lens, const Scene& scene) const {
    return CaptureScene(lens, applied.data(), rig.param, scene, 2200.0, rig.init.ImgWidth,
                        rig.init.ImgHeight);
  }

  // `frames` frames of a still scene under `lens`.
  bool Still(const Lens& lens, const Scene& scene, int frames) {
    for (int f = 0; f < frames; ++f) {
      if (!Frame(Capture(lens, scene))) return false;
    }
    return true;
  }

  int Exif(int word) const { return last.ExifData.i4Data[word]; }
  Residual Left(const Lens& lens) const { return ResidualShading(lens, applied.data(), rig.param); }
};

// Tunings of the measurements, applied to the fixture's tuning words (the
// tests' tuning: prior off, coefficient bounds +-30000, every DL_ word 0).
struct Golden {
  int32_t cr[8], cb[8];
};

// Prior on (fixed mode, PRIOR 15 in both channels after the estimation's
// rewrite) with the golden coefficients as means and `iss` as every weight.
inline void SetPrior(TuningWords& t, const Golden& g, int32_t iss) {
  t.w[54] = 15;  // PRIOR: the fixed-prior mode takes the low four bits for both channels
  for (int i = 0; i < 8; ++i) {
    t.CR_MEAN()[i] = g.cr[i];
    t.CB_MEAN()[i] = g.cb[i];
    t.CR_ISS()[i] = t.CB_ISS()[i] = iss;
  }
}

// White-balance weight 0 whatever the frame's LV, CCT and fluorescent
// index: the day weight is then 0 and the gain stage takes the solution
// with the prior.
inline void SetDayWeightZero(TuningWords& t) {
  for (int i = 0; i < 6; ++i) t.w[2 + i] = 0x7FFFFFFF;  // DL_CCT_ST/UC, DL_LV_ST/UC, DL_FI_ST/UC
}

// Coefficient bounds `percent` % of each mean's magnitude around it.
inline void SetBoundsAround(TuningWords& t, const Golden& g, int percent) {
  for (int i = 0; i < 8; ++i) {
    const int32_t dr = std::abs(g.cr[i]) * percent / 100, db = std::abs(g.cb[i]) * percent / 100;
    t.CR_LB()[i] = g.cr[i] - dr;
    t.CR_UB()[i] = g.cr[i] + dr;
    t.CB_LB()[i] = g.cb[i] - db;
    t.CB_UB()[i] = g.cb[i] + db;
  }
}

// The golden unit's coefficients: the final coefficients (EXIF words 82-97)
// after `frames` frames of a grey card with the tests' tuning.
inline bool GoldenFromGreyCard(const Lens& golden_lens, Golden* g, int frames = 6) {
  TsfSession s;
  if (!s.Start() || !s.Still(golden_lens, GreyCard(), frames)) return false;
  for (int i = 0; i < 8; ++i) {
    g->cr[i] = s.Exif(kExifFinal + i);
    g->cb[i] = s.Exif(kExifFinal + 8 + i);
  }
  return true;
}

// The unit under test differs from the golden one by a few percent.
inline Lens UnitLens() {
  Lens l;
  l.red_r2 = -0.32;
  l.red_x = 0.05;
  l.blue_r2 = -0.14;
  l.blue_y = -0.035;
  return l;
}

// A warm light (CCT 2850) whose colour shading differs from the unit lens's.
inline Lens WarmLens() { return Lens{-0.42, 0.06, -0.08, -0.02}; }

}  // namespace tsftest
