// Builders for calibration data, configurations and frames used by the
// phase-detection tests.
#pragma once

#include <math.h>
#include <string.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pd_algo.h"
#include "pd_algo_impl.h"

namespace pdtest {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, int v) {
  b.push_back(static_cast<uint8_t>(v & 0xFF));
  b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}
inline void Put32(Bytes& b, int32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF));
}
inline Bytes Section(const char* tag, int32_t version, const Bytes& payload) {
  Bytes b(tag, tag + 4);
  Put32(b, version);
  Put32(b, static_cast<int32_t>(payload.size()));
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}
inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// "PD01"/"DP01" payload: rows x cols ratios (1024 = 1.0), plus optional
// extra grids.
inline Bytes RatioPayload(int rows, int cols, const std::vector<int>& v, int extraGrids = 0) {
  Bytes b;
  Put16(b, rows);
  Put16(b, cols);
  for (int x : v) Put16(b, x);
  for (int g = 0; g < extraGrids; ++g)
    for (size_t i = 0; i < v.size(); ++i) Put16(b, static_cast<int>(100 * (g + 1) + i));
  return b;
}
inline std::vector<int> Filled(int n, int v) { return std::vector<int>(static_cast<size_t>(n), v); }

// "PD02" payload.
inline Bytes SlopePayload(int rows, int cols, int cap, const std::vector<int>& v, int focus) {
  Bytes b = {static_cast<uint8_t>(rows), static_cast<uint8_t>(cols), static_cast<uint8_t>(cap), 0};
  for (int x : v) Put16(b, x);
  Put16(b, focus);
  return b;
}

// "DP02" payload.
inline Bytes DualSlopePayload(int rows, int cols, int cap, const std::vector<int>& v, int focus,
                              const std::vector<int>& capPos, bool withDumpValues) {
  Bytes b = SlopePayload(rows, cols, cap, v, focus);
  for (int p : capPos) Put16(b, p);
  if (withDumpValues) {
    for (int i = 0; i < rows * cols * cap; ++i) b.push_back(static_cast<uint8_t>(120 + i % 8));
    Put16(b, 7);
    Put16(b, 9);
  }
  return b;
}

struct Layout {
  int rawW = 1024, rawH = 768;
  int offX = 0, offY = 0;
  int pitchX = 16, pitchY = 16;
  int subW = 8, subH = 8;
  int blkX = 64, blkY = 48;
  // Right pixel of pair i lies in sub-block (i % 2, i / 2); the left pixel
  // of the pair is four rows below it in the same column.
  std::vector<std::pair<int, int>> L = {{2, 6}, {10, 6}, {2, 14}, {10, 14}};
  std::vector<std::pair<int, int>> R = {{2, 2}, {10, 2}, {2, 10}, {10, 10}};
};

// "PD03" payload for a layout.
inline Bytes FocusPayload(const Layout& l, int step3, int cap) {
  Bytes b;
  Put16(b, step3);
  for (int i = 0; i < cap; ++i) b.push_back(0xEE);
  Put16(b, l.rawW);
  Put16(b, l.rawH);
  Put16(b, static_cast<int>(l.L.size()));
  for (int v : {l.offX, l.offY, l.pitchX, l.pitchY, l.subW, l.subH, l.blkX, l.blkY}) b.push_back(static_cast<uint8_t>(v));
  for (auto& p : l.L) {
    b.push_back(static_cast<uint8_t>(p.first));
    b.push_back(static_cast<uint8_t>(p.second));
  }
  for (auto& p : l.R) {
    b.push_back(static_cast<uint8_t>(p.first));
    b.push_back(static_cast<uint8_t>(p.second));
  }
  return b;
}

constexpr int32_t kVer1 = 14090110;
constexpr int32_t kVer2 = 15031311;
constexpr int32_t kDualVer = 16033001;

// Complete pixel-pair calibration: 2 x 2 ratios of 1.0, 2 x 2 slopes of
// `slope` lens steps per sample (scale 1/512), in-focus 500, step-3 400.
inline Bytes PixelPairCali(const Layout& l, float slope = 10.0f) {
  const int cap = 5;
  return Cat({Section("PD01", kVer2, RatioPayload(2, 2, Filled(4, 1024))),
              Section("PD02", kVer2, SlopePayload(2, 2, cap, Filled(4, static_cast<int>(slope * 512)), 500)),
              Section("PD03", kVer2, FocusPayload(l, 400, cap))});
}

inline Bytes DualCali(float slope = 10.0f) {
  return Cat({Section("DP01", kDualVer, RatioPayload(2, 2, Filled(4, 1024))),
              Section("DP02", kDualVer,
                      DualSlopePayload(2, 2, 3, Filled(4, static_cast<int>(slope * 512)), 500, {100, 500, 900}, false))});
}

inline PD_TUNING_DATA_T DefaultTuning() {
  PD_TUNING_DATA_T t;
  memset(&t, 0, sizeof(t));
  t.i4FocusPDSizeX = 80;
  t.i4FocusPDSizeY = 8;
  const int idx1[5] = {30, 100, 200, 300, 400};
  const int idx2[5] = {384, 410, 435, 461, 486};
  const int tbl[6][6] = {{0, 0, 0, 0, 0, 0},      {0, 0, 0, 0, 0, 0},      {0, 20, 20, 20, 20, 20},
                         {0, 20, 60, 60, 60, 60}, {0, 20, 60, 60, 60, 60}, {0, 20, 60, 60, 60, 100}};
  memcpy(t.i4ConfIdx1, idx1, sizeof(idx1));
  memcpy(t.i4ConfIdx2, idx2, sizeof(idx2));
  memcpy(t.i4ConfTbl, tbl, sizeof(tbl));
  t.i4SaturateLevel = 230;
  t.i4SaturateThr = 8;
  t.i4ConfThr = 10;
  return t;
}

inline PD_INIT_T MakeInit(const Bytes& cali, const PD_TUNING_DATA_T& tuning) {
  PD_INIT_T init;
  memset(&init, 0, sizeof(init));
  const size_t n = cali.size() < sizeof(init.u1CaliData) ? cali.size() : sizeof(init.u1CaliData);
  memcpy(init.u1CaliData, cali.data(), n);
  init.i4CaliDataSize = static_cast<int32_t>(cali.size());
  init.rTuningData = tuning;
  return init;
}

// Driver configuration matching a layout (no crop, unpacked 10-bit raw).
inline PD_CONFIG_T MakeConfig(const Layout& l) {
  PD_CONFIG_T c;
  memset(&c, 0, sizeof(c));
  c.i4RawWidth = l.rawW;
  c.i4RawHeight = l.rawH;
  c.i4RawStride = l.rawW * 2;
  c.i4RawBits = 10;
  c.i4OffsetX = l.offX;
  c.i4OffsetY = l.offY;
  c.i4PitchX = l.pitchX;
  c.i4PitchY = l.pitchY;
  c.i4BlockNumX = l.blkX;
  c.i4BlockNumY = l.blkY;
  c.i4PairNum = static_cast<int32_t>(l.L.size());
  for (size_t i = 0; i < l.L.size(); ++i) {
    c.i4PosL[i][0] = l.L[i].first;
    c.i4PosL[i][1] = l.L[i].second;
    c.i4PosR[i][0] = l.R[i].first;
    c.i4PosR[i][1] = l.R[i].second;
  }
  c.i4SubBlkW = l.subW;
  c.i4SubBlkH = l.subH;
  c.i4FullRawWidth = l.rawW;
  c.i4FullRawHeight = l.rawH;
  return c;
}

// Dual-pixel configuration: a raw image of rawW x rawH, a PD buffer binned
// 2 x 2 at 10 bits in format `fmt` with `stride` bytes per line.
inline PD_CONFIG_T DualConfig(int rawW, int rawH, int fmt, int stride, int lines) {
  PD_CONFIG_T c;
  memset(&c, 0, sizeof(c));
  c.i4RawWidth = c.i4FullRawWidth = rawW;
  c.i4RawHeight = c.i4FullRawHeight = rawH;
  c.i4PDBinFactorX = 2;
  c.i4PDBinFactorY = 2;
  c.i4PDBufBits = 10;
  c.i4PDBufFmt = fmt;
  c.i4PDBufStride = stride;
  c.i4PDBufHeight = lines;
  return c;
}

// Smooth, non-periodic texture along x.
inline double Texture(double x) { return 400.0 + 150.0 * sin(x * 2.0 * M_PI / 97.0) + 100.0 * sin(x * 2.0 * M_PI / 41.0 + 1.0); }

// Unpacked raw frame whose left pixels see Texture(x) and whose right
// pixels see Texture(x - shift); other pixels hold 0.
inline std::vector<uint16_t> ShiftedRaw(const Layout& l, double shift, bool flat = false) {
  std::vector<uint16_t> raw(static_cast<size_t>(l.rawW) * l.rawH, 0);
  for (int by = 0; by < l.blkY; ++by) {
    for (int bx = 0; bx < l.blkX; ++bx) {
      for (size_t i = 0; i < l.L.size(); ++i) {
        const int lx = l.offX + bx * l.pitchX + l.L[i].first, ly = l.offY + by * l.pitchY + l.L[i].second;
        const int rx = l.offX + bx * l.pitchX + l.R[i].first, ry = l.offY + by * l.pitchY + l.R[i].second;
        raw[static_cast<size_t>(ly) * l.rawW + lx] = static_cast<uint16_t>(flat ? 500 : lrint(Texture(lx)));
        raw[static_cast<size_t>(ry) * l.rawW + rx] = static_cast<uint16_t>(flat ? 500 : lrint(Texture(rx - shift)));
      }
    }
  }
  return raw;
}

// Copies an extraction result into the head of a frame input.
inline PD_INPUT_T ToInput(const PD_EXTRACT_DATA_T& d, int lensPos) {
  PD_INPUT_T in;
  memset(&in, 0, sizeof(in));
  in.rPDArea = d.rPDArea;
  in.pu2LData = d.pu2LData;
  in.pu2RData = d.pu2RData;
  in.pu2LPos = d.pu2LPos;
  in.pu2RPos = d.pu2RPos;
  in.rPDBlock = d.rPDBlock;
  in.i4CurLensPos = lensPos;
  in.i4SearchLow = 0;
  in.i4SearchHigh = 1023;
  in.i4Gain = 1024;
  return in;
}

inline void ReleaseExtract(PD_EXTRACT_DATA_T& d) {
  NS3A::pd::FreeSamples(d.pu2LData);
  NS3A::pd::FreeSamples(d.pu2RData);
  NS3A::pd::FreeSamples(d.pu2LPos);
  NS3A::pd::FreeSamples(d.pu2RPos);
  d.pu2LData = d.pu2RData = d.pu2LPos = d.pu2RPos = nullptr;
}

// The kernel builds this machine runs: the baseline, and AVX2 where the
// processor has it.
inline std::vector<bool> KernelBuilds() {
  std::vector<bool> b{false};
  if (CpuHasAvx2()) b.push_back(true);
  return b;
}

// Runs the AVX2 builds (true) or the baseline builds (false) while it lives.
struct UseKernels {
  explicit UseKernels(bool wide) { NS3A::pd::PdAllowWideKernels(wide); }
  ~UseKernels() { NS3A::pd::PdAllowWideKernels(true); }
  UseKernels(const UseKernels&) = delete;
  UseKernels& operator=(const UseKernels&) = delete;
};

// Pixel-pair object initialised with the layout's calibration and config.
inline void SetUpPixelPair(NS3A::PdAlgo& algo, const Layout& l, const PD_TUNING_DATA_T& t, float slope = 10.0f) {
  PD_INIT_T init = MakeInit(PixelPairCali(l, slope), t);
  algo.initPD(init);
  PD_CONFIG_T cfg = MakeConfig(l);
  algo.setPDBlockInfo(cfg);
}

// Dual-pixel object initialised for a 400 x 100 frame in format 0 with
// 60 x 8 focus windows; returns what initPD returned.
inline int SetUpDual(NS3A::DualPdAlgo& d, const PD_TUNING_DATA_T& base) {
  PD_TUNING_DATA_T t = base;
  t.i4FocusPDSizeX = 60;
  t.i4FocusPDSizeY = 8;
  PD_INIT_T init = MakeInit(DualCali(), t);
  const int r = d.initPD(init);
  PD_CONFIG_T cfg = DualConfig(400, 100, 0, 800, 50);
  d.setPDBlockInfo(cfg);
  return r;
}

// Dual-pixel buffer of 200 x 50 pairs in format 0: the left samples follow
// the texture and the right samples the same texture `shift` samples later;
// flat, every sample holds 200.
inline Bytes DualPairs(double shift, bool flat = false) {
  auto value = [flat](double x) { return static_cast<uint16_t>(flat ? 200 : lrint(Texture(4.0 * x))); };
  Bytes buf(800 * 50, 0);
  for (int y = 0; y < 50; ++y) {
    for (int x = 0; x < 200; ++x) {
      const uint16_t r = value(x - shift), lv = value(x);
      uint8_t* p = &buf[static_cast<size_t>(y) * 800 + 4 * x];
      p[0] = static_cast<uint8_t>(r);
      p[1] = static_cast<uint8_t>(r >> 8);
      p[2] = static_cast<uint8_t>(lv);
      p[3] = static_cast<uint8_t>(lv >> 8);
    }
  }
  return buf;
}

}  // namespace pdtest
