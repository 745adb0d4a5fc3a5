// Frames and runners shared by the noise-reduction tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "app_iir2.h"
#include "swnr.h"

namespace nrtest {

// A planar YUV 4:2:0 frame.
struct Frame {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> y, u, v;

  Frame(uint32_t w, uint32_t h, uint8_t luma = 128, uint8_t chroma = 128)
      : width(w), height(h), y(size_t(w) * h, luma), u(ChromaSize(w, h), chroma), v(u.size(), chroma) {}
  // At least one byte, so a frame without chroma samples still has planes.
  static size_t ChromaSize(uint32_t w, uint32_t h) { return std::max<size_t>(1, size_t(w / 2) * (h / 2)); }
  uint32_t W2() const { return width / 2; }
  uint32_t H2() const { return height / 2; }
  uint8_t& U(uint32_t r, uint32_t c) { return u[size_t(r) * W2() + c]; }
  uint8_t& V(uint32_t r, uint32_t c) { return v[size_t(r) * W2() + c]; }
  NRImageInfo Info(uint32_t format = 2);
  bool operator==(const Frame& o) const { return y == o.y && u == o.u && v == o.v; }
};

// Adds uniform noise of +-amp (fixed seed) to a plane.
void AddNoise(std::vector<uint8_t>& plane, int amp, uint32_t seed);

double Mean(const std::vector<double>& v);
double StdDev(const std::vector<double>& v);

// A noise-reduction object with its working buffer, initialised with the
// given tunings (null: engine off).
class Runner {
 public:
  Runner(const NRIirTuning* iir, const NRCcrTuning* ccr, const NRHfgTuning* hfg, int cores = 4);
  ~Runner();
  // Sizes the buffer for `frame` (less `shortBy` bytes) and runs one frame.
  QVN_ALGO_STATUS_ENUM Run(Frame& frame, uint32_t format = 2, uint32_t shortBy = 0);
  AppIIR2* app() const { return app_; }

 private:
  AppIIR2* app_ = nullptr;
  std::vector<uint8_t> buffer_;
  NRIirTuning iir_{};
  NRCcrTuning ccr_{};
  NRHfgTuning hfg_{};
};

// Tunings with every engine off except the one given by the caller.
NRIirTuning IirOff();
NRCcrTuning CcrOff();
NRHfgTuning HfgOff();

}  // namespace nrtest
