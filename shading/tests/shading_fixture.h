// Helpers shared by the shading tests: packed tables and fit buffers.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "shading.h"

namespace shadingtest {

inline LSC_PARAM_T Geometry(int raw_w, int raw_h, int gx, int gy) {
  LSC_PARAM_T p{};
  p.raw_width = raw_w;
  p.raw_height = raw_h;
  p.plane_width = raw_w / 2;
  p.plane_height = raw_h / 2;
  compute_block_length(raw_w, gx, &p.block_width, &p.last_block_width);
  compute_block_length(raw_h, gy, &p.block_height, &p.last_block_height);
  p.grid_x = gx;
  p.grid_y = gy;
  return p;
}

inline unsigned Pack(unsigned lo, unsigned hi) { return (lo & 0xFFFFu) | ((hi & 0xFFFFu) << 16); }

// Packed gain table whose four channels all follow gain(px, py) (8192 = 1x),
// sampled at the fit's knot positions.
template <typename F>
std::vector<unsigned> PackedTable(const LSC_PARAM_T& p, F gain) {
  std::vector<unsigned> t(2 * p.grid_x * p.grid_y);
  for (int r = 0; r < p.grid_y; ++r) {
    int py = r < p.grid_y - 1 ? r * p.block_height : p.raw_height / 2 - 1;
    for (int c = 0; c < p.grid_x; ++c) {
      int px = c < p.grid_x - 1 ? c * p.block_width : p.raw_width / 2 - 1;
      unsigned g = static_cast<unsigned>(gain(px, py) + 0.5);
      t[2 * (r * p.grid_x + c)] = Pack(g, g);
      t[2 * (r * p.grid_x + c) + 1] = Pack(g, g);
    }
  }
  return t;
}

// cos^4 fall-off over the plane, as a correction gain (8192 = 1x at centre).
inline auto Cos4Gain(const LSC_PARAM_T& p, double edge_falloff) {
  double cx = (p.raw_width / 2 - 1) / 2.0, cy = (p.raw_height / 2 - 1) / 2.0;
  double rmax = std::sqrt(cx * cx + cy * cy);
  double theta_max = std::acos(std::pow(edge_falloff, 0.25));
  return [=](double px, double py) {
    double r = std::sqrt((px - cx) * (px - cx) + (py - cy) * (py - cy)) / rmax;
    double c = std::cos(r * theta_max);
    return 8192.0 / (c * c * c * c);
  };
}

// Caller-owned working memory of one fit.
struct FitBuffers {
  explicit FitBuffers(const LSC_PARAM_T& p)
      : np(p.grid_x * p.grid_y),
        nb((p.grid_x - 1) * (p.grid_y - 1)),
        xk(p.grid_x),
        yk(p.grid_y),
        planes(4 * np),
        d2x(np),
        d2y(np),
        fxs(np),
        fxe(np),
        fys(np),
        fye(np),
        work(4 * nb * 12),
        coef(24 * nb, 0xDEADBEEFu) {
    s = SPLINE_STRUCT{yk.data(), xk.data(), planes.data(), d2x.data(), d2y.data(),
                      fxs.data(), fxe.data(), fys.data(), fye.data()};
  }
  int np, nb;
  std::vector<int> xk, yk, planes;
  std::vector<float> d2x, d2y;
  std::vector<int> fxs, fxe, fys, fye, work;
  std::vector<unsigned> coef;
  SPLINE_STRUCT s;
};

inline int Signed16(unsigned f) { return f > 32767 ? 32768 - static_cast<int>(f) : static_cast<int>(f); }

// Coefficient j (0..11) of channel ch in block b of a coefficient table.
inline int Coef(const std::vector<unsigned>& t, int b, int ch, int j) {
  unsigned w = t[24 * b + 6 * ch + j / 2];
  unsigned f = (j & 1) ? (w >> 16) : (w & 0xFFFFu);
  return j == 11 ? static_cast<int>(f) : Signed16(f);
}

inline SHADING_TABLE_DESC Desc(int w, int h, int gx, int gy) {
  SHADING_TABLE_DESC d{};
  d.img_width = w;
  d.img_height = h;
  d.crop_width = w;
  d.crop_height = h;
  d.grid_x = gx;
  d.grid_y = gy;
  d.data_type = 1;
  return d;
}

}  // namespace shadingtest
