// Synthetic YUV scenes with Gaussian chroma noise, and the measures of the
// chroma engine's tuning: U/V PSNR against the clean frame and an edge-streak
// count along strong chroma edges.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "camera_test_support.h"
#include "nr_common.h"
#include "nr_test_support.h"

namespace nrtest {

using camtest::Hash01;

inline uint8_t Clamp8(double v) {
  return static_cast<uint8_t>(std::lround(std::min(255.0, std::max(0.0, v))));
}

enum class SceneKind {
  kDiscs,        // smooth colour gradient with saturated discs
  kFineTexture,  // colour texture of 2 to 6 pixel blobs over a gradient
  kEdges,        // blocks with chroma steps of 40 to 140 in three orientations
};

// A clean textured frame: luma texture and edges, chroma by `kind`.
inline Frame CleanScene(SceneKind kind, uint32_t w, uint32_t h) {
  Frame f(w, h);
  for (uint32_t r = 0; r < h; ++r)
    for (uint32_t c = 0; c < w; ++c)
      f.y[size_t(r) * w + c] = Clamp8(90 + 80 * Hash01(c / 3, r / 3, 1) + (((c / 64) + (r / 48)) % 2) * 30);
  const double sx = 320.0 / f.W2(), sy = 240.0 / f.H2();  // scene units: a 320 x 240 chroma plane
  for (uint32_t r = 0; r < f.H2(); ++r) {
    for (uint32_t c = 0; c < f.W2(); ++c) {
      const double x = c * sx, y = r * sy;
      double u = 128 + 30 * std::sin(x * 0.02) + 20 * std::cos(y * 0.03);
      double v = 128 + 25 * std::cos(x * 0.015 + y * 0.01);
      if (kind == SceneKind::kDiscs) {
        for (int i = 0; i < 12; ++i) {
          const double cx = 320 * Hash01(i, 1, 5), cy = 240 * Hash01(i, 2, 5), rr = 15 + 30 * Hash01(i, 3, 5);
          if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < rr * rr) {
            u = 128 + 162 * (Hash01(i, 4, 5) - 0.5);
            v = 128 + 162 * (Hash01(i, 6, 5) - 0.5);
          }
        }
      } else if (kind == SceneKind::kFineTexture) {
        const int bx = static_cast<int>(x / (2 + 4 * Hash01(static_cast<int>(y / 4), 0, 7)));
        u += 30 * (Hash01(bx, static_cast<int>(y / 3), 8) - 0.5);
        v += 30 * (Hash01(bx, static_cast<int>(y / 3), 9) - 0.5);
      } else {
        // Columns of blocks 40 units wide; each column's step height is
        // 40, 60, 90 or 140 (in |dU| + |dV|), as vertical, horizontal and
        // diagonal edges.
        const int col = static_cast<int>(x / 80), band = static_cast<int>(y / 80);
        const double step = (col % 4 == 0 ? 40 : col % 4 == 1 ? 60 : col % 4 == 2 ? 90 : 140) / 2.0;
        bool on = false;
        if (band == 0) on = std::fmod(x, 40) < 20;            // vertical edges
        if (band == 1) on = std::fmod(y, 40) < 20;            // horizontal edges
        if (band == 2) on = std::fmod(x + 0.7 * y, 40) < 20;  // diagonal edges
        u = 128 + (on ? step / 2 : -step / 2);
        v = 128 + (on ? -step / 2 : step / 2);
      }
      f.U(r, c) = Clamp8(u);
      f.V(r, c) = Clamp8(v);
    }
  }
  return f;
}

// Adds Gaussian noise of standard deviation `sigma` to both chroma planes
// (fixed seed: the same frame gets the same noise).
inline void AddChromaNoise(Frame& f, double sigma, uint32_t seed) {
  uint32_t s = seed;
  auto uniform = [&s]() {
    s = s * 1664525u + 1013904223u;
    return ((s >> 8) + 0.5) / 16777216.0;
  };
  for (auto* plane : {&f.u, &f.v}) {
    for (auto& p : *plane) {
      const double g = std::sqrt(-2.0 * std::log(uniform())) * std::cos(6.283185307179586 * uniform());
      p = Clamp8(p + sigma * g);
    }
  }
}

inline double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double s = 0;
  for (size_t i = 0; i < a.size(); ++i) s += double(a[i] - b[i]) * (a[i] - b[i]);
  return s == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * a.size() / s);
}

// Edge streaks: a strong chroma edge pixel is one whose clean U and V differ
// from a 4-neighbour's by 40 or more in |dU| + |dV|.  From every edge pixel,
// in each of the four directions and in each plane, a streak is a run of at
// least 4 pixels, off the edge, whose error against the clean frame keeps
// one sign and exceeds 4 (two thirds of the noise's sigma).  Result:
// streaks per 100 edge pixels.
inline double EdgeStreaks(const Frame& out, const Frame& clean) {
  const int W2 = static_cast<int>(clean.W2()), H2 = static_cast<int>(clean.H2());
  std::vector<uint8_t> edge(size_t(W2) * H2, 0);
  auto at = [W2](int r, int c) { return size_t(r) * W2 + c; };
  auto step = [&](size_t i, size_t j) {
    return std::abs(clean.u[i] - clean.u[j]) + std::abs(clean.v[i] - clean.v[j]);
  };
  long edges = 0;
  for (int r = 0; r < H2; ++r) {
    for (int c = 0; c < W2; ++c) {
      const size_t i = at(r, c);
      edge[i] = (c + 1 < W2 && step(i, i + 1) >= 40) || (c > 0 && step(i, i - 1) >= 40) ||
                (r + 1 < H2 && step(i, i + W2) >= 40) || (r > 0 && step(i, i - W2) >= 40);
      edges += edge[i];
    }
  }
  const int dr[4] = {1, -1, 0, 0}, dc[4] = {0, 0, 1, -1};
  long streaks = 0;
  for (int r = 0; r < H2; ++r) {
    for (int c = 0; c < W2; ++c) {
      if (!edge[at(r, c)]) continue;
      for (int k = 0; k < 4; ++k) {
        for (int plane = 0; plane < 2; ++plane) {
          const std::vector<uint8_t>& o = plane == 0 ? out.u : out.v;
          const std::vector<uint8_t>& cl = plane == 0 ? clean.u : clean.v;
          int len = 0, sign = 0;
          for (int s = 1; s <= 8; ++s) {
            const int rr = r + dr[k] * s, cc = c + dc[k] * s;
            if (rr < 0 || rr >= H2 || cc < 0 || cc >= W2 || edge[at(rr, cc)]) break;
            const int e = o[at(rr, cc)] - cl[at(rr, cc)];
            const int sg = e > 4 ? 1 : (e < -4 ? -1 : 0);
            if (sg == 0 || (sign != 0 && sg != sign)) break;
            sign = sg;
            ++len;
          }
          if (len >= 4) ++streaks;
        }
      }
    }
  }
  return edges == 0 ? 0.0 : 100.0 * streaks / edges;
}

// PSNR gains and streaks of one tuning on one scene.
struct NrScore {
  double gain_u = 0, gain_v = 0;  // dB over the noisy frame
  double streaks = 0;             // EdgeStreaks of the output
  double noisy_streaks = 0;       // EdgeStreaks of the noisy input
};

// Runs the chroma engine alone with `t` on the scene with noise sigma 6.
inline NrScore ScoreIir(const NRIirTuning& t, SceneKind kind, uint32_t w, uint32_t h, int cores = 4) {
  const Frame clean = CleanScene(kind, w, h);
  Frame noisy = clean;
  AddChromaNoise(noisy, 6.0, 1234567u);
  Frame out = noisy;
  const NRCcrTuning ccr = CcrOff();
  const NRHfgTuning hfg = HfgOff();
  Runner run(&t, &ccr, &hfg, cores);
  NrScore s;
  if (run.Run(out) != S_QVN_OK) return s;
  s.gain_u = Psnr(out.u, clean.u) - Psnr(noisy.u, clean.u);
  s.gain_v = Psnr(out.v, clean.v) - Psnr(noisy.v, clean.v);
  s.streaks = EdgeStreaks(out, clean);
  s.noisy_streaks = EdgeStreaks(noisy, clean);
  return s;
}

// The tests' tuning with a strength and blend weight of the caller's.
inline NRIirTuning IirWith(int strength, int blend_w) {
  NRIirTuning t = IIR_WORSE;
  t.ANR_FASTSWNR_STRENGTH = strength;
  t.ANR_FASTSWNR_BLEND_W = blend_w;
  return t;
}

}  // namespace nrtest
