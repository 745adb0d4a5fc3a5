// Synthetic tuning, statistics configuration and scenes for the
// white-balance object tests.
#pragma once

#include <math.h>

#include <memory>
#include <vector>

#include "awb_algo_obj.h"

namespace awbtest {

inline void Put(AWB_INIT_INPUT_S& in, size_t off, int32_t v) { in.i4Tuning[off / 4] = v; }
inline void PutGain(AWB_INIT_INPUT_S& in, size_t off, int r, int g, int b) {
  Put(in, off, r);
  Put(in, off + 4, g);
  Put(in, off + 8, b);
}
inline void PutArea(AWB_INIT_INPUT_S& in, int light, int right, int left, int upper, int lower) {
  const size_t off = awb_tuning::kLightArea + 16 * static_cast<size_t>(light);
  Put(in, off, right);
  Put(in, off + 4, left);
  Put(in, off + 8, upper);
  Put(in, off + 12, lower);
}
inline void PutTable(AWB_INIT_INPUT_S& in, size_t off, int n, int v) {
  for (int i = 0; i < n; ++i) Put(in, off + 4 * static_cast<size_t>(i), v);
}

constexpr int kNumX = 120;
constexpr int kNumY = 90;

// Light areas in 1/256 of a binary log on an unrotated plane:
// X = log2(B/R), Y = log2(R*B/G^2).
struct Area {
  int right, left, upper, lower;
};
constexpr Area kAreas[8] = {
    {-800, -900, -800, -900},  // Strobe: far away
    {-150, -450, 150, -150},   // Tungsten
    {-150, -450, -150, -450},  // WarmFluorescent
    {-150, -450, 450, 150},    // Fluorescent
    {150, -150, -150, -450},   // CWF
    {150, -150, 150, -150},    // Daylight
    {450, 150, 150, -150},     // Shade
    {150, -150, 450, 150},     // DaylightFluorescent
};

// Tuning that the convergence tests can reason about: unit calibration,
// no preference, probabilities decided by the statistics alone.
inline std::unique_ptr<AWB_INIT_INPUT_S> MakeInit() {
  auto in = std::make_unique<AWB_INIT_INPUT_S>();
  memset(in.get(), 0, sizeof(*in));
  PutGain(*in, awb_tuning::kD65Gain, 512, 512, 512);
  Put(*in, awb_tuning::kSlopeNumerator, 1);
  Put(*in, awb_tuning::kSlopeDenominator, 1);
  PutGain(*in, awb_tuning::kSpatialL, 400, 512, 700);
  PutGain(*in, awb_tuning::kSpatialH, 600, 512, 600);
  PutGain(*in, awb_tuning::kTemporal, 512, 512, 512);
  Put(*in, awb_tuning::kRotationMatrixUnit, 256);
  Put(*in, awb_tuning::kNormGainTarget, 512);
  Put(*in, awb_tuning::kGainMax, 8191);
  for (int l = 0; l < 8; ++l) {
    PutArea(*in, l, kAreas[l].right, kAreas[l].left, kAreas[l].upper, kAreas[l].lower);
    PutGain(*in, awb_tuning::kLightGain + 12 * static_cast<size_t>(l), 512 + 10 * l, 512, 600 - 10 * l);
    PutTable(*in, awb_tuning::kLightLVProbLUT + 76 * static_cast<size_t>(l), 19, l == 0 ? 0 : 100);
    PutTable(*in, awb_tuning::kEqvLVProbLUT + 76 * static_cast<size_t>(l), 19, 100);
    PutTable(*in, awb_tuning::kPrefMinPos + 4 * static_cast<size_t>(l % 3), 1, 1 << 30);
  }
  PutTable(*in, awb_tuning::kLocusProbLUT, 66, 256);
  PutTable(*in, awb_tuning::kReliableThrLUT, 19, 10);
  PutTable(*in, awb_tuning::kTemporalWeightLUT, 19, 50);
  Put(*in, awb_tuning::kPBWeightMode, 1);
  Put(*in, awb_tuning::kPBWeightShift, 16);
  Put(*in, awb_tuning::kPBMinBlkNum, 3);
  Put(*in, awb_tuning::kDefaultSmoothSpeed, 50);
  Put(*in, awb_tuning::kStableThr, 4);
  Put(*in, awb_tuning::kMinStepEnable, 1);
  const int cct[5] = {2300, 2800, 4000, 5000, 7500};
  const int cx[5] = {-400, -300, -150, -20, 150};
  for (int i = 0; i < 5; ++i) {
    Put(*in, awb_tuning::kCCTTable + 4 * static_cast<size_t>(i), cct[i]);
    Put(*in, awb_tuning::kCCTXr + 4 * static_cast<size_t>(i), cx[i]);
  }
  in->i4InitWords[0] = kNumX;
  in->i4InitWords[1] = kNumY;
  in->i4InitAWBMode = LIBSOL_AWB_MODE_AUTO;
  in->i4InitTailWord = 77;
  return in;
}

// Face compensation and face assist on, with a skin target (hue 35000) and
// every probability table at 100.
inline void PutFaceTuning(AWB_INIT_INPUT_S& in) {
  Put(in, awb_tuning::kFaceAWBEnable, 1);
  Put(in, awb_tuning::kFaceAssistEnable, 1);
  Put(in, awb_tuning::kFaceRGBHighThr, 255);
  for (int k = 0; k < 3; ++k) Put(in, 8832 + 4 * k, 35000);  // skin hue
  Put(in, 8880, 2000);
  PutTable(in, 8980, 19, 1000);
  Put(in, 8972, 180);
  Put(in, 9284 + 8, 100);
  PutTable(in, 9300, 57, 100);
  for (int band : {9528, 9548, 9568}) {
    Put(in, band + 4, 100000);
    Put(in, band + 16, 100);
  }
}

// Panel protection on: neutral share 20..80 %, luma rise and hold of 5,
// full strength and speed.
inline void PutPanelTuning(AWB_INIT_INPUT_S& in) {
  Put(in, awb_tuning::kPanelEnable, 1);
  Put(in, 11012, 80);   // neutral share high
  Put(in, 11016, 20);   // neutral share low
  Put(in, 11028, 0);    // P1 interval
  Put(in, 11032, 50);
  Put(in, 11036, 180);  // LV limit
  Put(in, 11040, 5);    // rise threshold
  Put(in, 11044, 0);    // R gain threshold
  Put(in, 11048, 5);    // hold threshold
  Put(in, 11052, 1);    // XY interval
  Put(in, 11056, 100);
  Put(in, 11060, 100);  // strength
  Put(in, 11064, 100);
  Put(in, 11068, 100);  // speed
  Put(in, 11072, 100);
}

// The fixture's tuning with the loop's optional stages switched on, each
// with values of the kind the unit tests use: one-shot smoothing between LV
// 50 and 150, P0 floor, P2 adjustment, LV-interpolated parent-block weights,
// the per-light statistic limit, sunset, the fluorescent feature, one extra
// colour, panel protection and face compensation and assist.
inline std::unique_ptr<AWB_INIT_INPUT_S> MakeFeatureInit() {
  auto in = MakeInit();
  AWB_INIT_INPUT_S& i = *in;
  Put(i, awb_tuning::kSmoothEnable, 1);
  Put(i, awb_tuning::kSmoothLVThrL, 50);
  Put(i, awb_tuning::kSmoothLVThrH, 150);
  Put(i, awb_tuning::kP0FloorEnable, 1);
  Put(i, awb_tuning::kP0FloorPBRatio, 10);
  Put(i, awb_tuning::kP0FloorTop, 30);
  Put(i, awb_tuning::kP0Floor, 10);
  Put(i, awb_tuning::kP2AdjustEnable, 1);
  Put(i, awb_tuning::kP2AdjustPBRatio, 50);
  Put(i, awb_tuning::kP2AdjustLV, 100);
  Put(i, awb_tuning::kP2AdjustP0High, 50);
  Put(i, awb_tuning::kPBWeightMode, 3);
  for (int k = 0; k < 3; ++k) Put(i, awb_tuning::kPBWeightLV + 4 * k, 50 + 50 * k);
  for (size_t t :
       {awb_tuning::kPBWeightLUT_TL, awb_tuning::kPBWeightLUT_FC, awb_tuning::kPBWeightLUT_Other}) {
    PutTable(i, t, 17, 16);
  }
  Put(i, awb_tuning::kStatLimitMode, 1);
  PutTable(i, awb_tuning::kStatLimitRatio, 8, 8);
  const int sunset[7] = {1, 0, 180, 1, 0, 256, 300};
  for (int k = 0; k < 7; ++k) Put(i, awb_tuning::kSunsetParam + 4 * k, sunset[k]);
  const int feature[9] = {1, 1, 50, 100, 128, -350, 350, -250, 250};
  for (int k = 0; k < 9; ++k) Put(i, awb_tuning::kFeatureParamF + 4 * k, feature[k]);
  const int extra[29] = {1,   128, 128, 128,  8,   0,    0, 0,    0, 0,   1, 0,   0,   0,  512,
                         512, 512, 300, -300, 300, -300, 0, 4095, 0, 180, 0, 100, 256, 256};
  for (int k = 0; k < 29; ++k) Put(i, awb_tuning::kExtraColorParam + 4 * k, extra[k]);
  PutPanelTuning(i);
  PutFaceTuning(i);
  Put(i, 8804, 50);  // face gain smoothing speed
  Put(i, 8808, 1);   // and its smallest step
  return in;
}

inline AWB_STAT_CONFIG_T MakeConfig() {
  AWB_STAT_CONFIG_T c{};
  c.i4WindowSizeX = 16;
  c.i4WindowSizeY = 16;
  c.i4NumX = kNumX;
  c.i4NumY = kNumY;
  c.i4PixelCountShift = 4;
  c.i4RotationCos = 256;
  c.i4RotationSin = 0;
  for (int l = 0; l < 8; ++l) {
    c.i4LightAreaRight[l] = kAreas[l].right;
    c.i4LightAreaLeft[l] = kAreas[l].left;
    c.i4LightAreaUpper[l] = kAreas[l].upper;
    c.i4LightAreaLower[l] = kAreas[l].lower;
  }
  return c;
}

// Light index the hardware would give a 12-bit colour.
inline int VoteIndex(int r, int g, int b) {
  if (r <= 0 || g <= 0 || b <= 0) return 15;
  const double x = 256.0 * log2(static_cast<double>(b) / r);
  const double y = 256.0 * log2(static_cast<double>(r) * b / (static_cast<double>(g) * g));
  for (int k = 0; k < 8; ++k) {
    if (kAreas[k].left <= x && x < kAreas[k].right && kAreas[k].lower <= y && y < kAreas[k].upper) return k;
  }
  return 15;
}

// A frame of hardware statistics: basic records then extended records.
class Scene {
 public:
  Scene() : line_(kNumX * 20), buf_(static_cast<size_t>(line_) * kNumY, 0) {}
  void Set(int x, int y, int r, int g, int b) {
    uint8_t* p = &buf_[static_cast<size_t>(y) * line_ + 8 * x];
    const int idx = VoteIndex(r, g, b);
    const uint16_t v[3] = {static_cast<uint16_t>(r), static_cast<uint16_t>(g), static_cast<uint16_t>(b)};
    memcpy(p, v, 6);
    p[6] = static_cast<uint8_t>(0xF0 | idx);
    p[7] = 0;
  }
  void SetFlags(int x, int y, int flags) { buf_[static_cast<size_t>(y) * line_ + 8 * x + 6] = static_cast<uint8_t>(flags); }
  // Grey and coloured surfaces lit by an illuminant (R/G and B/G of grey).
  void Fill(double rg, double bg, int coloured = 0) {
    for (int y = 0; y < kNumY; ++y) {
      for (int x = 0; x < kNumX; ++x) {
        double lum = 1200 + 40 * ((x + y) % 10);
        double sr = 1.0, sb = 1.0;
        if (coloured && (x * 7 + y * 3) % 10 < coloured) {
          sr = 1.8;  // saturated red surface
          sb = 0.4;
        }
        Set(x, y, static_cast<int>(lum * rg * sr), static_cast<int>(lum), static_cast<int>(lum * bg * sb));
      }
    }
  }
  // A skin-coloured face in block columns 30..59, rows 20..49 (SkinFace()).
  void AddSkin() {
    for (int y = 20; y < 50; ++y)
      for (int x = 30; x < 60; ++x) Set(x, y, 2400, 1500, 1100);
  }
  AWB_INPUT_T Input(int lv = 100, int state = 0, int speed = 1, int strobe = 0) {
    AWB_INPUT_T in{};
    in.pAwbStatBuf = buf_.data();
    in.i4StatLineSize = line_;
    in.eAWBSpeedMode = speed;
    in.i4SceneLV = lv;
    in.i4AWBState = state;
    in.bIsStrobeFired = strobe;
    return in;
  }

 private:
  int line_;
  std::vector<uint8_t> buf_;
};

// The face report of Scene::AddSkin.
inline AWB_FD_INFO_T SkinFace() {
  AWB_FD_INFO_T fd{};
  fd.i4FaceNum = 1;
  fd.face[0].i4Left = -500;
  fd.face[0].i4Top = -556;
  fd.face[0].i4Right = 0;
  fd.face[0].i4Bottom = 111;
  fd.face[0].i4Size = 77;
  return fd;
}

// Fresh object set up with the tuning above.
inline std::unique_ptr<AwbAlgo> MakeAlgo(AWB_INIT_INPUT_S* init = nullptr, AWB_OUTPUT_T* out = nullptr) {
  auto a = std::make_unique<AwbAlgo>(1);
  a->setAWBStatConfig(MakeConfig(), 1920, 1080);
  std::unique_ptr<AWB_INIT_INPUT_S> own;
  if (init == nullptr) {
    own = MakeInit();
    init = own.get();
  }
  AWB_OUTPUT_T o{};
  AWB_GAIN_T g1, g2, g3;
  a->initAWB(*init, out ? *out : o, g1, g2, g3);
  return a;
}

}  // namespace awbtest
