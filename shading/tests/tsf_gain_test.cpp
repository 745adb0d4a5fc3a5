#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

#include "camera_test_support.h"
#include "tsf_core.h"
#include "tsf_fixture.h"

namespace {

using tsftest::CoreRig;
using tsftest::kN;
using tsftest::kW;

// A core with identity daylight prediction, full strength and wide bounds.
class TsfGain : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& t = rig.tuning;
    t.w[50] = t.w[51] = 100;  // gradient thresholds
    t.w[52] = 0xFF4;          // weighted accumulation, bounds mode 0
    t.w[53] = 1;
    t.w[55] = 50;  // FULL_PERC
    t.w[56] = 10;  // OFF_PERC
    for (int i = 0; i < 16; ++i) t.lut()[i * 16 + i] = 256;
    for (int i = 0; i < 8; ++i) {
      t.CR_UB()[i] = t.CB_UB()[i] = 30000;
      t.CR_LB()[i] = t.CB_LB()[i] = -30000;
    }
    ASSERT_TRUE(rig.Bind());
    TsfCore& c = *rig.core;
    c.m_i4ChGridW = 40;
    c.m_i4ChGridH = 30;
    c.m_i4AwbGainR = c.m_i4AwbGainG = c.m_i4AwbGainB = 512;
  }

  // Grey frame with the given red and blue log shading in the block means.
  void Frame(const double* ar, const double* ab) {
    TsfCore& c = *rig.core;
    for (int i = 0; i < kN; ++i) {
      c.m_rBlkRgb.G[i] = 4000;
      c.m_rBlkRgb.R[i] = static_cast<int>(std::lround(4000 * std::exp(ar ? rig.basis.Eval(ar, i) : 0.0)));
      c.m_rBlkRgb.B[i] = static_cast<int>(std::lround(4000 * std::exp(ab ? rig.basis.Eval(ab, i) : 0.0)));
    }
  }

  void Estimate() {
    TsfCore& c = *rig.core;
    c.adaCoreReset();
    ASSERT_EQ(c.adaShading_crop_fp(c.m_rBlkRgb.R, c.m_rBlkRgb.G, c.m_rBlkRgb.B, 40, 30, 0, 0, c.m_i4AdaResult), 1);
    c.tsf_coef_in_tsf_gain_out(40, 30);
  }

  CoreRig rig;
};

TEST_F(TsfGain, FlatFrameGivesUnitGainMaps) {
  Frame(nullptr, nullptr);
  Estimate();
  TsfCore& c = *rig.core;
  for (int i = 0; i < kN; ++i) {
    ASSERT_NEAR(c.m_pi4TsfGainR[i], 1024, 1) << i;
    ASSERT_NEAR(c.m_pi4TsfGainB[i], 1024, 1) << i;
  }
}

TEST_F(TsfGain, ShadedFrameGivesMapsThatFlattenIt) {
  const double red[8] = {0.2, -0.1, -0.8, -0.6, 0.1, 0.0, 0.0, 0.05};
  const double blue[8] = {-0.1, 0.1, -0.4, -0.5, 0.0, 0.03, 0.0, 0.0};
  Frame(red, blue);
  Estimate();
  TsfCore& c = *rig.core;
  std::vector<double> before_r(kN), after_r(kN), before_b(kN), after_b(kN);
  for (int i = 0; i < kN; ++i) {
    before_r[i] = rig.basis.Eval(red, i);
    after_r[i] = before_r[i] + std::log(c.m_pi4TsfGainR[i] / 1024.0);
    before_b[i] = rig.basis.Eval(blue, i);
    after_b[i] = before_b[i] + std::log(c.m_pi4TsfGainB[i] / 1024.0);
  }
  EXPECT_LT(tsftest::Spread(after_r), 0.05 * tsftest::Spread(before_r));
  EXPECT_LT(tsftest::Spread(after_b), 0.05 * tsftest::Spread(before_b));
  // The per-frame record: percentages, then the coefficients of each step.
  const int32_t* e = c.m_rExif.i4Data;
  EXPECT_EQ(e[0], c.ncount_cr_);
  EXPECT_EQ(e[1], c.ncount_cb_);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(e[82 + i], c.m_i4AdaResult[i]);
}

TEST_F(TsfGain, LowConfidenceGivesNoCorrection) {
  const double red[8] = {0.2, -0.1, -0.8, -0.6, 0.1, 0.0, 0.0, 0.05};
  Frame(red, red);
  TsfCore& c = *rig.core;
  c.m_rTuning.FULL_PERC = 100;
  c.m_rTuning.OFF_PERC = 99;  // every percentage is at or below it
  Estimate();
  for (int i = 0; i < 16; ++i) EXPECT_EQ(c.m_i4AdaResult[i], 0) << i;
  for (int i = 0; i < kN; ++i) {
    ASSERT_EQ(c.m_pi4TsfGainR[i], 1024);
    ASSERT_EQ(c.m_pi4TsfGainB[i], 1024);
  }
  // The prior of the next frame starts from the defaults.
  c.m_rTuning.CR_DEF[3] = 17;
  Estimate();
  EXPECT_EQ(c.m_i4AdaResult[16 + 3], 17);
}

TEST_F(TsfGain, PriorAdjustmentKeepsTheSmallerCoefficient) {
  TsfCore& c = *rig.core;
  Frame(nullptr, nullptr);
  c.adaCoreReset();
  ASSERT_EQ(c.adaShading_crop_fp(c.m_rBlkRgb.R, c.m_rBlkRgb.G, c.m_rBlkRgb.B, 40, 30, 0, 0, c.m_i4AdaResult), 1);
  c.m_rTuning.DL_BLV1 = 1;
  c.m_rTuning.DL_BLV2 = 2;
  c.m_i4LV = -100;  // no daylight weight: the result is the adjusted prior
  int* r = c.m_i4AdaResult;
  for (int i = 0; i < 32; ++i) r[i] = 0;
  r[3] = -5, r[16 + 3] = 9;   // |U| < |P|: P takes U
  r[0] = 0, r[16 + 0] = 9;    // words 0 and 1 are never adjusted
  r[4] = 7, r[16 + 4] = -7;   // a tie keeps P
  r[8 + 5] = 2, r[24 + 5] = -30;
  c.tsf_coef_in_tsf_gain_out(40, 30);
  EXPECT_EQ(c.m_rExif.i4Data[66 + 3], -5);
  EXPECT_EQ(c.m_rExif.i4Data[66 + 0], 9);
  EXPECT_EQ(c.m_rExif.i4Data[66 + 4], -7);
  EXPECT_EQ(c.m_rExif.i4Data[66 + 13], 2);
}

TEST_F(TsfGain, CoefficientSteps) {
  TsfCore& c = *rig.core;
  // Daylight merge with the identity prediction: halfway at weight 8.
  int coef[16] = {}, prior[16] = {};
  coef[0] = 300;
  prior[0] = 100;
  c.dl_merge_coef(coef, prior, 8, 8);
  EXPECT_EQ(coef[0], 200);
  EXPECT_EQ(prior[0], 300);
  // Strength ramp.
  c.m_rTuning.FULL_PERC = 80;
  c.m_rTuning.OFF_PERC = 40;
  EXPECT_EQ(c.comp_tsf_str(60, 90, c.m_rConfig), 8);
  EXPECT_EQ(c.comp_tsf_str(80, 90, c.m_rConfig), 16);
  EXPECT_EQ(c.comp_tsf_str(40, 90, c.m_rConfig), 0);
  // Bounds: the lower bound is tested first.
  c.m_rTuning.CR_LB[0] = 10;
  c.m_rTuning.CR_UB[0] = 5;
  c.m_rTuning.CB_UB[2] = 3;
  int v[16] = {};
  v[0] = 7;
  v[10] = 4;
  c.check_coef(v);
  EXPECT_EQ(v[0], 10);
  EXPECT_EQ(v[10], 3);
  // merge_coef with no second vector scales by wa / 2^s.
  int a[2] = {100, -100};
  TsfCore::merge_coef(a, nullptr, a, 2, 8, 8, 4);
  EXPECT_EQ(a[0], 50);
  EXPECT_EQ(a[1], -50);
}

TEST_F(TsfGain, ExponentialTable) {
  struct Case {
    int log, gain;
  } cases[] = {{0, 1024}, {256, 1041}, {512, 1057}, {-8192, 621}, {8192, 1688}, {9000, 1688}, {-9000, 621}};
  for (const auto& k : cases) EXPECT_EQ(TsfCore::exp_gain(k.log), k.gain) << k.log;
  TsfCore& c = *rig.core;
  int log_map[4] = {9000, 0, 0, 0}, gain[4];
  camtest::LogCapture cap;
  c.m_rTuning.OR_LV2 = 1;
  c.shading_gain(log_map, gain, 2, 2, 1);
  EXPECT_EQ(gain[0], 1688);
  EXPECT_TRUE(cap.Contains("shading_log overflow! (0,9000)"));
  EXPECT_EQ(TsfCore::interp_log_lut(4096), 8517);
  EXPECT_EQ(TsfCore::interp_log_lut(32), 3549);
  EXPECT_EQ(TsfCore::interp_log_lut(48), (3549 * 16 + 4259 * 16 + 16) >> 5);
}

TEST_F(TsfGain, ColourAttenuationOfTheGainMap) {
  TsfCore& c = *rig.core;
  int* ds = c.m_rTuning.OR_DS;
  ds[30] = 15;  // hi 1.5
  ds[31] = 10;  // lo 1.0
  ds[32] = 5;   // depth 0.5
  // Log value giving g = 1200, two cells with G / B of 0.8 and 1.6.
  int lv = 0;
  while (TsfCore::exp_gain(lv) < 1200) ++lv;
  ASSERT_EQ(TsfCore::exp_gain(lv), 1200);
  int log_map[2] = {lv, lv}, gain[2];
  c.m_rBlkRgb.G[0] = 800, c.m_rBlkRgb.B[0] = 1000;
  c.m_rBlkRgb.G[1] = 1600, c.m_rBlkRgb.B[1] = 1000;
  c.shading_gain(log_map, gain, 2, 1, 1);
  EXPECT_EQ(gain[0], 1112);
  EXPECT_EQ(gain[1], 1200);
  // An out-of-range depth switches the attenuation off.
  ds[32] = 11;
  c.shading_gain(log_map, gain, 2, 1, 1);
  EXPECT_EQ(gain[0], 1200);
}

// The range weight of the attenuation and its "regionsz/wRange" line: 0 when
// the share span (words 41 - 40, in percent) is below 1, whatever the colour,
// and a span of exactly one percent is not below 1.
TEST_F(TsfGain, RangeWeightOfTheAttenuation) {
  TsfCore& c = *rig.core;
  int* ds = c.m_rTuning.OR_DS;
  ds[30] = 15;  // hi 1.5
  ds[31] = 10;  // lo 1.0
  ds[32] = 5;   // depth 0.5
  int lv = 0;
  while (TsfCore::exp_gain(lv) < 1200) ++lv;
  // Four cells of gain 1200, the first with G / B 0.8 (attenuated), the others 1.6.
  int log_map[4] = {lv, lv, lv, lv}, gain[4];
  for (int i = 0; i < 4; ++i) {
    c.m_rBlkRgb.G[i] = i == 0 ? 800 : 1600;
    c.m_rBlkRgb.B[i] = 1000;
  }
  struct Case {
    const char* name;
    int or_lv2, lo_pct, hi_pct;
    const char* line;
    int gain0;
  } cases[] = {
      {"span of one percent", 0, 28, 29, "regionsz: 1, wRange: 1.000000", 1112},
      {"span of 0", 0, 50, 50, "regionsz: 1, wRange: 0.000000", 1200},
      {"share inside the span", 0, 20, 30, "regionsz: 1, wRange: 0.500000", 1156},
      {"share above the span", 0, 10, 20, "regionsz: 1, wRange: 0.000000", 1200},
      {"no attenuation, span of 0", 1, 50, 50, "regionsz: 0, wRange: 0.000000", 1200},
      {"no attenuation, span reversed", 1, 60, 40, "regionsz: 0, wRange: 0.000000", 1200},
      {"no attenuation, words 0", 1, 0, 0, "regionsz: 0, wRange: 1.000000", 1200},
  };
  c.m_i4LogEnable = 1;
  for (const auto& k : cases) {
    c.m_rTuning.OR_LV2 = k.or_lv2;
    ds[40] = k.lo_pct;
    ds[41] = k.hi_pct;
    camtest::LogCapture log;
    c.shading_gain(log_map, gain, 4, 1, 1);
    EXPECT_TRUE(log.Contains(k.line, 'D', "tsf_core_tbl")) << k.name;
    EXPECT_EQ(gain[0], k.gain0) << k.name;
    EXPECT_EQ(gain[1], 1200) << k.name;
  }
}

TEST_F(TsfGain, ResamplingKernelsSumTo128) {
  TsfCore& c = *rig.core;
  struct Case {
    int raw, grid;
  } cases[] = {{4208, 17}, {4000, 33}, {4000, 3}, {3120, 13}, {1000, 5}};
  for (const auto& k : cases) {
    int bw = 0, last = 0;
    compute_block_length(k.raw, k.grid, &bw, &last);
    std::vector<int> tab(800, -1);
    int taps = 0;
    c.rfk_coef_1d(k.raw, k.grid, bw, 40, tab.data(), taps, 0);
    ASSERT_GT(taps, 0) << k.raw << "/" << k.grid;
    ASSERT_LE(taps, 40);
    for (int i = 0; i < k.grid; ++i) {
      const int* row = tab.data() + (taps + 1) * i;
      EXPECT_GE(row[0], 0);
      EXPECT_LE(row[0] + taps, 40);
      EXPECT_EQ(std::accumulate(row + 1, row + 1 + taps, 0), 128) << k.raw << "/" << k.grid << " out " << i;
    }
  }
  int tab[3 * 40];
  int taps = 0;
  TsfCore::upsample_coef_1d(4208, 17, 40, tab, taps);
  EXPECT_EQ(taps, 2);
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(tab[3 * i + 1] + tab[3 * i + 2], 128);
    EXPECT_LE(tab[3 * i], 15);
  }
  // A size too small for the knots gives a safe first-knot kernel.
  TsfCore::upsample_coef_1d(10, 17, 40, tab, taps);
  EXPECT_EQ(tab[3 * 39], 0);
  EXPECT_EQ(tab[3 * 39 + 1], 128);
}

TEST_F(TsfGain, FrameWeights) {
  TsfCore& c = *rig.core;
  auto& t = c.m_rTuning;
  // White-balance weight: cct below its start leaves the LV ramp.
  t.DL_CCT_ST = 5000, t.DL_CCT_UC = 6000;
  t.DL_FI_ST = 0, t.DL_FI_UC = 100;
  t.DL_LV_ST = 0, t.DL_LV_UC = 160;
  EXPECT_EQ(c.compute_wb_wt(4000, 100, 80), 8);
  EXPECT_EQ(c.compute_wb_wt(6000, 100, 80), 16);
  EXPECT_EQ(c.m_rExif.i4Data[119], 16);
  // Flat weight with DL_H1 = DL_H2: w_m up to it, 16 above.
  t.DL_H1 = t.DL_H2 = 500;
  t.DL_B1 = 0, t.DL_B2 = 100;
  t.DL_BLV1 = 0, t.DL_BLV2 = 1;
  t.DL_S1 = 1000, t.DL_S2 = 2000;
  EXPECT_EQ(c.compute_flat_wt(0, 50, 500, 10), 8);
  EXPECT_EQ(c.compute_flat_wt(0, 50, 501, 10), 16);
  // Day weight needs both.
  t.DL_H1 = 0, t.DL_H2 = 1;
  EXPECT_EQ(c.compute_day_wt(0, 0, 0, 80, 4000, 100, 0, 0, 5), (16 * 8 + 8) >> 4);
  EXPECT_EQ(c.m_rExif.i4Data[120], 8);
  EXPECT_EQ(TsfCore::linear_weight(5, 0, 10, 0, 16), 8);
  EXPECT_EQ(TsfCore::linear_weight(-1, 0, 10, 3, 16), 3);
}

TEST_F(TsfGain, FlatnessCheck) {
  TsfCore& c = *rig.core;
  int awb[3] = {512, 512, 512};
  int prior[16] = {};
  int entropy = -1, mcr = -1, mcb = -1;
  auto run = [&] {
    c.check_flat(c.m_rBlkRgb.R, c.m_rBlkRgb.G, c.m_rBlkRgb.B, 40, 30, awb, c.m_rConfig, prior, &entropy, &mcr, &mcb);
  };
  for (int i = 0; i < kN; ++i) c.m_rBlkRgb.R[i] = c.m_rBlkRgb.G[i] = c.m_rBlkRgb.B[i] = 400;
  run();
  // Every cb ratio in one bin: no entropy.
  EXPECT_EQ(entropy, 0);
  EXPECT_EQ(mcr, 0);
  EXPECT_EQ(mcb, 0);
  // A red gain of 2x adds ln 2 to every cr ratio.
  awb[0] = 1024;
  run();
  EXPECT_EQ(mcr, tsf::kLogByteTbl[128] - tsf::kLogByteTbl[64]);
  EXPECT_EQ(mcb, 0);
  awb[0] = 512;
  // 1020 scales to 255 (invalid), 8 to 2 (valid).
  c.m_rBlkRgb.R[0] = 1020;
  c.m_rBlkRgb.G[1] = 8;
  run();
  const int* L = tsf::kLogByteTbl;
  EXPECT_EQ(c.m_pi4MapCr[0], 0);
  EXPECT_EQ(c.m_pi4MapCr[1], 1);
  EXPECT_EQ(c.m_pi4GradXCb[1], L[100] - L[2]);
  EXPECT_EQ(mcr, (L[100] - L[2] + 1199 / 2) / 1199);
  EXPECT_GT(entropy, 0);
  // Spread ratios give a large entropy.
  for (int i = 0; i < kN; ++i) c.m_rBlkRgb.B[i] = 100 + (i % 41) * 8;
  c.m_rBlkRgb.R[0] = 400;
  c.m_rBlkRgb.G[1] = 400;
  run();
  EXPECT_GT(entropy, 400);
}

// Block means and white-balance gains at the int limits scale to bytes
// without overflow: a mean at INT32_MAX is out of range (invalid), a gain at
// INT32_MAX reads as the largest byte and one at INT32_MIN as 0.
TEST_F(TsfGain, FlatnessCheckOfMeansAndGainsAtTheIntLimits) {
  TsfCore& c = *rig.core;
  int prior[16] = {};
  int entropy = -1, mcr = -1, mcb = -1;
  const int* L = tsf::kLogByteTbl;
  for (int high : {0xFF4, 0xFFC}) {  // narrow and wide mode
    SCOPED_TRACE(high);
    c.m_rTuning.HIGH_THRE = high;
    for (int i = 0; i < kN; ++i) c.m_rBlkRgb.R[i] = c.m_rBlkRgb.G[i] = c.m_rBlkRgb.B[i] = 400;
    c.m_rBlkRgb.R[0] = INT32_MAX;
    c.m_rBlkRgb.B[1] = INT32_MAX;
    int awb[3] = {INT32_MAX, 512, INT32_MIN};
    c.check_flat(c.m_rBlkRgb.R, c.m_rBlkRgb.G, c.m_rBlkRgb.B, 40, 30, awb, c.m_rConfig, prior, &entropy, &mcr,
                 &mcb);
    EXPECT_EQ(c.m_pi4MapCr[0], 0);
    EXPECT_EQ(c.m_pi4MapCr[1], 0);
    EXPECT_EQ(c.m_pi4MapCr[2], 1);
    // Means over the 1198 valid cells, rounded as the check rounds.
    const int n = kN - 2;
    EXPECT_EQ(mcr, ((L[255] - L[64]) * n + n / 2) / n);
    EXPECT_EQ(mcb, ((L[0] - L[64]) * n + n / 2) / n);
  }
}

// A 3 x 3 coefficient table whose four blocks all hold fields f[ch][0..11].
std::vector<uint32_t> UniformTable(const int f[4][12]) {
  std::vector<uint32_t> t(24 * 4);
  for (int b = 0; b < 4; ++b)
    for (int ch = 0; ch < 4; ++ch)
      for (int j = 0; j < 6; ++j)
        t[24 * b + 6 * ch + j] = (static_cast<uint32_t>(f[ch][2 * j]) & 0xFFFFu) |
                                 ((static_cast<uint32_t>(f[ch][2 * j + 1]) & 0xFFFFu) << 16);
  return t;
}

TEST_F(TsfGain, ColourRatiosOfTheAppliedTable) {
  TsfCore& c = *rig.core;
  c.m_rLscParam.grid_x = c.m_rLscParam.grid_y = 3;
  c.m_i4CoefSignBit[0] = c.m_i4CoefSignBit[1] = c.m_i4CoefSignBit[2] = 32768;
  c.m_i4CoefSignBit[3] = 65536;
  for (int i = 0; i < 4 * 70; ++i) c.m_pi4TsfXY[i] = 0;  // every cell at the origin of block 0
  int f[4][12] = {};
  for (auto& ch : f) ch[11] = 4096;
  f[2][11] = 100;  // read as 4096
  auto table = UniformTable(f);
  ASSERT_EQ(c.tsf_tbl_crcb_gain(reinterpret_cast<int*>(table.data()), 32), 0);
  for (int k : {0, 599, 1199}) {
    for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(c.m_pi4TblChGain[ch * kN + k], 16384);
    EXPECT_EQ(c.m_pi4TblCrGain[k], 16384);
    EXPECT_EQ(c.m_pi4TblCbGain[k], 16384);
  }
  // Ratio 16 pulls each gain halfway to 1x; Bayer order 0 has red in channel 3.
  f[3][11] = 5000;
  table = UniformTable(f);
  ASSERT_EQ(c.tsf_tbl_crcb_gain(reinterpret_cast<int*>(table.data()), 16), 0);
  EXPECT_EQ(c.m_pi4TblChGain[3 * kN], 20000);
  EXPECT_EQ(c.m_pi4TblCrGain[0], 18192);
  EXPECT_EQ(c.m_pi4TblCbGain[0], 16384);
  ASSERT_EQ(c.tsf_tbl_crcb_gain(reinterpret_cast<int*>(table.data()), 0), 0);
  EXPECT_EQ(c.m_pi4TblCrGain[0], 16384);
  // Bayer order 3: channel 3 is blue.
  c.m_u4BayerOrder = 3;
  ASSERT_EQ(c.tsf_tbl_crcb_gain(reinterpret_cast<int*>(table.data()), 32), 0);
  EXPECT_EQ(c.m_pi4TblCbGain[0], 20000);
  EXPECT_EQ(c.m_pi4TblCrGain[0], 16384);
  c.m_u4BayerOrder = 0;
  // Greens that evaluate to zero at the cells: the table cannot be undone.
  for (int i = 0; i < 40; ++i) c.m_pi4TsfXY[i] = 4096;  // u = 1
  f[1][9] = f[2][9] = 32768 + 2048;                      // c9 = -2048
  table = UniformTable(f);
  EXPECT_EQ(c.tsf_tbl_crcb_gain(reinterpret_cast<int*>(table.data()), 32), -1);
}

}  // namespace
