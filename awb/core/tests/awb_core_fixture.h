// Small fixture of the white-balance core tests.
#pragma once

#include <memory>
#include <vector>

#include "awb_algo_ip.h"

namespace awbtest {

inline void SetTuning(AwbAlgoIp& ip, size_t off, int32_t v) { ip.m_i4Tuning[off / 4] = v; }

inline void SetLightArea(AwbAlgoIp& ip, int light, int right, int left, int upper, int lower) {
  const size_t off = awb_tuning::kLightArea + 16 * static_cast<size_t>(light);
  SetTuning(ip, off, right);
  SetTuning(ip, off + 4, left);
  SetTuning(ip, off + 8, upper);
  SetTuning(ip, off + 12, lower);
}

// Core with an unrotated plane, a 2 x 2 statistics grid of 10 x 10 blocks,
// Tungsten around R/G = 2 and Daylight around grey in both the hardware and
// the tuning light areas (1/256 of a binary log).
inline std::unique_ptr<AwbAlgoIp> MakeCore(int numX = 2, int numY = 2) {
  auto ip = std::make_unique<AwbAlgoIp>();
  AWB_STAT_CONFIG_T& c = ip->m_rStatConfig;
  c.i4WindowSizeX = 10;
  c.i4WindowSizeY = 10;
  c.i4NumX = numX;
  c.i4NumY = numY;
  c.i4PixelCountShift = 0;
  c.i4RotationCos = 256;
  c.i4RotationSin = 0;
  for (int k = 0; k < 10; ++k) {
    c.i4LightAreaRight[k] = c.i4LightAreaLeft[k] = c.i4LightAreaUpper[k] = c.i4LightAreaLower[k] = 0;
  }
  // Tungsten: X in [-400, -128), Y in [128, 400).
  c.i4LightAreaRight[1] = -128;
  c.i4LightAreaLeft[1] = -400;
  c.i4LightAreaUpper[1] = 400;
  c.i4LightAreaLower[1] = 128;
  // Daylight: X, Y in [-100, 100).
  c.i4LightAreaRight[5] = 100;
  c.i4LightAreaLeft[5] = -100;
  c.i4LightAreaUpper[5] = 100;
  c.i4LightAreaLower[5] = -100;
  SetLightArea(*ip, 1, -128, -400, 400, 128);
  SetLightArea(*ip, 5, 100, -100, 100, -100);
  ip->m_i4InitWords[0] = numX;
  ip->m_i4InitWords[1] = numY;
  return ip;
}

// Hardware statistics buffer: per row numX basic records then numX
// extended records.
class HwStat {
 public:
  HwStat(int numX, int numY) : numX_(numX), line_(numX * 20), buf_(static_cast<size_t>(line_) * numY, 0) {}
  void SetBasic(int x, int y, int r, int g, int b, int flags, int reserved = 0) {
    uint8_t* p = &buf_[static_cast<size_t>(y) * line_ + 8 * x];
    Put16(p, r);
    Put16(p + 2, g);
    Put16(p + 4, b);
    p[6] = static_cast<uint8_t>(flags);
    p[7] = static_cast<uint8_t>(reserved);
  }
  // Extended record with `count` pixels of each channel averaging r, g, b.
  void SetExt(int x, int y, int count, int r, int g, int b) {
    uint8_t* p = &buf_[static_cast<size_t>(y) * line_ + 8 * numX_ + 12 * x];
    Put32(p, (static_cast<uint32_t>(count) << 23) | static_cast<uint32_t>(r * count));
    Put32(p + 4, (static_cast<uint32_t>(count) << 23) | static_cast<uint32_t>(g * count));
    Put32(p + 8, (static_cast<uint32_t>(count) << 23) | static_cast<uint32_t>(b * count));
  }
  void* data() { return buf_.data(); }
  unsigned line() const { return static_cast<unsigned>(line_); }

 private:
  static void Put16(uint8_t* p, int v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
  }
  static void Put32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }
  int numX_;
  int line_;
  std::vector<uint8_t> buf_;
};

}  // namespace awbtest
