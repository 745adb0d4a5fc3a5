/*
 * Tests the adaptive colour-shading estimator. A fixture binds a CoreRig with fixed thresholds and
 * builds R, G and B statistics planes from a grey target times exp of a basis expansion in red and
 * blue. adaShading_crop_fp then turns these planes into validity maps, gradients and normal
 * systems. It solves those systems for coefficients in units of 1/1024, and Residual compares them
 * against the known shading. Every run resets the estimator first, because a finished estimation
 * is not recomputed. Other tests drive the map, gradient and system builders one at a time on the
 * fixture's planes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "camera_test_support.h"
#include "tsf_core.h"
#include "tsf_fixture.h"

namespace {

using tsftest::CoreRig;
using tsftest::kN;
using tsftest::kW;

TEST(TsfObservation, LogRatioApproximation) {
  struct Case {
    int a, b, want;
  } cases[] = {{1100, 1000, 1557}, {900, 1000, -1719}, {1000, 1000, 0}, {0, 1000, -24576},
               {3000, 1000, 1},    {5, 0, 1},          {5, 1, 1}};
  for (const auto& k : cases) {
    // Preset so the test shows the output is written as well as returned.
    int out = 12345;
    EXPECT_EQ(TsfCore::appro_grad_slim(k.a, k.b, &out), k.want) << k.a << "/" << k.b;
    EXPECT_EQ(out, k.want);
  }
  EXPECT_EQ(TsfCore::xdiv_st1_slim(3, 4, 8), 96);
  EXPECT_EQ(TsfCore::xdiv_st1_slim(-3, 4, 8), -96);
  // A zero divisor gives the largest value of the given bit width with the numerator's sign: 2^8 -
  // 1 = 255 and -(2^4 - 1) = -15.
  EXPECT_EQ(TsfCore::xdiv_st1_slim(5, 0, 8), 255);
  EXPECT_EQ(TsfCore::xdiv_st1_slim(-5, 0, 4), -15);
}

class TsfEstimate : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.tuning.w[50] = 100;     // THRE_CR: gradient byte 100, no weighting shift
    rig.tuning.w[51] = 100;     // THRE_CB
    rig.tuning.w[52] = 0xFF4;   // HIGH_THRE: limit 255 << 8, weighted accumulation, not wide
    rig.tuning.w[53] = 1;       // LOW_THRE: lower limit 16
    ASSERT_TRUE(rig.Bind());
    // Each plane holds one value per cell of the 40 x 30 grid.
    R.assign(kN, 0);
    G.assign(kN, 0);
    B.assign(kN, 0);
  }

  // A grey target under colour shading exp(sum a beta) for red and blue.
  void Frame(const double ar[8], const double ab[8], double grey = 4000.0) {
    for (int i = 0; i < kN; ++i) {
      // G stays flat, so R / G and B / G carry exactly the modelled shading.
      G[i] = static_cast<int>(std::lround(grey));
      R[i] = static_cast<int>(std::lround(grey * std::exp(rig.basis.Eval(ar, i))));
      B[i] = static_cast<int>(std::lround(grey * std::exp(rig.basis.Eval(ab, i))));
    }
  }

  // Spread of ln(shading) left after the estimated correction.
  double Residual(const double a[8], const int* coef) const {
    // The coefficients are divided by 1024 before evaluation, matching their fixed-point scale.
    std::vector<double> v(kN);
    for (int i = 0; i < kN; ++i) {
      double c[8];
      for (int k = 0; k < 8; ++k) c[k] = coef[k] / 1024.0;
      v[i] = rig.basis.Eval(a, i) - rig.basis.Eval(c, i);
    }
    return tsftest::Spread(v);
  }

  // This spread of the uncorrected shading is the baseline that Residual is measured against.
  double Original(const double a[8]) const {
    std::vector<double> v(kN);
    for (int i = 0; i < kN; ++i) v[i] = rig.basis.Eval(a, i);
    return tsftest::Spread(v);
  }

  int Run() {
    TsfCore& c = *rig.core;
    // The reset is needed because a finished estimation returns 1 without recomputing anything.
    c.adaCoreReset();
    return c.adaShading_crop_fp(R.data(), G.data(), B.data(), 40, 30, 0, 0, c.m_i4AdaResult);
  }

  CoreRig rig;
  std::vector<int> R, G, B;
};

const double kRed[8] = {0.25, -0.15, -0.9, -0.7, 0.1, 0.05, -0.05, 0.08};
const double kBlue[8] = {-0.2, 0.1, -0.5, -0.6, -0.05, 0.0, 0.04, 0.0};

TEST_F(TsfEstimate, KnownColourShadingIsEstimatedAndRemoved) {
  struct Case {
    const char* name;
    int passes;   // OR_DS[10]
    int prior;    // PRIOR (fixed prior keeps the cb nibble for both)
  } cases[] = {{"single solve", 0, 0}, {"two refinement passes", 3, 0}, {"weak prior", 0, 0x11}};
  for (const auto& k : cases) {
    TsfCore& c = *rig.core;
    c.m_rTuning.OR_DS[10] = k.passes;
    c.m_rTuning.OR_DS[11] = 96;  // residual bound of three spreads
    c.m_rTuning.OR_DS[12] = 96;
    c.m_rTuning.PRIOR = k.prior;
    for (int i = 0; i < 8; ++i) {
      // A small inverse spread of 16 and zero means make the prior weak.
      c.m_rTuning.CR_ISS[i] = c.m_rTuning.CB_ISS[i] = 16;
      c.m_rTuning.CR_MEAN[i] = c.m_rTuning.CB_MEAN[i] = 0;
    }
    Frame(kRed, kBlue);
    // Completion is reported as 1, with the step counter at 5 and the done flag set.
    ASSERT_EQ(Run(), 1) << k.name;
    EXPECT_EQ(c.m_i4AdaStep, 5);
    EXPECT_EQ(c.m_u1AdaDone, 1);
    const int* out = c.m_i4AdaResult;
    // 39 * 29 = 1131 cells, and (113100 + 600) / 1200 = 94, so the result stores the cell count
    // scaled by 100 / 1200 and rounded.
    EXPECT_EQ(out[32], (39 * 29 * 100 + 600) / 1200) << k.name;
    EXPECT_EQ(out[33], out[32]);
    // Without and with the prior, the correction takes out almost all of the shading.
    for (int set = 0; set < 4; ++set) {
      const double* a = set % 2 == 0 ? kRed : kBlue;
      const double before = Original(a);
      const double after = Residual(a, out + 8 * set);
      EXPECT_LT(after, 0.05 * before) << k.name << " set " << set << ": " << after << " of " << before;
    }
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(out[i], 1024 * kRed[i], 12) << k.name << " cr " << i;
  }
}

TEST_F(TsfEstimate, ChannelWithoutThresholdZeroesEveryCoefficient) {
  TsfCore& c = *rig.core;
  c.m_rTuning.THRE_CR = 0;
  // The config must be rebuilt after a tuning change because the estimator reads m_rConfig.
  c.fill_tsf_config(c.m_rTuning, &c.m_rConfig);
  Frame(kRed, kBlue);
  ASSERT_EQ(Run(), 1);
  for (int k = 0; k < kN; ++k) {
    ASSERT_EQ(c.m_pi4MapCr[k], 0);
    ASSERT_EQ(c.m_pi4GradXCr[k], 0);
    ASSERT_EQ(c.m_pi4GradYCr[k], 0);
  }
  EXPECT_EQ(c.m_i4AdaResult[32], 0);
  // Cb still finds more than 90 cells, yet all 32 coefficients come out 0.
  EXPECT_GT(c.m_i4AdaResult[33], 90);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(c.m_i4AdaResult[i], 0) << i;
}

TEST_F(TsfEstimate, PlainAccumulationCountsEveryCellInTheMatrix) {
  TsfCore& c = *rig.core;
  c.m_rTuning.HIGH_THRE = 0xFF0 | 8;  // low bits 0: plain accumulation
  c.m_rTuning.THRE_CR = 0;            // no valid cr cell
  c.fill_tsf_config(c.m_rTuning, &c.m_rConfig);
  Frame(kRed, kBlue);
  ASSERT_EQ(Run(), 1);
  // Before the solve the systems are dumped; recompute them here.
  std::vector<int> M(64), N(8);
  // In plain accumulation every cell counts even though the cr map is empty, so M is the sum of dx
  // * dx + dy * dy over all cells and N stays 0.
  EXPECT_EQ(c.compute_M_N(0, 0, 40, 30, c.m_pi4MapCr, M.data(), N.data(), c.m_pi4GradXCr, c.m_pi4GradYCr, 0), kN);
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(N[k], 0);
    for (int j = 0; j < 8; ++j) {
      // The sum is accumulated in 64 bits and then compared with the int entry.
      long long want = 0;
      for (int i = 0; i < kN; ++i) {
        want += static_cast<long long>(rig.basis.dx[k * kN + i]) * rig.basis.dx[j * kN + i] +
                static_cast<long long>(rig.basis.dy[k * kN + i]) * rig.basis.dy[j * kN + i];
      }
      ASSERT_EQ(M[k * 8 + j], static_cast<int>(want)) << k << "," << j;
    }
  }
}

TEST_F(TsfEstimate, PriorSelection) {
  Frame(kRed, kBlue);
  ASSERT_EQ(Run(), 1);
  const int ncr = rig.core->m_i4AdaResult[32], ncb = rig.core->m_i4AdaResult[33];
  ASSERT_GT(ncr, 80);
  // The prior strength is the base minus the count shifted right, clamped at 0.
  auto strength = [](int b, int n, int s) { return std::max(0, b - (n >> s)); };
  struct Case {
    int ctl, prior_in, prior_out;
  } cases[] = {
      {0x0000, 0x35, 0x55},  // fixed: both strengths take the cb nibble
      {0x0000, 0x30, 0x00},
      {0x4A00, 0x00, strength(10, ncr, 4) * 16 + strength(10, ncb, 4)},
      {0x2A00, 0x77, 0x00},  // 10 - (ncount >> 2) is negative: no prior
  };
  for (const auto& k : cases) {
    TsfCore& c = *rig.core;
    c.m_rExif.i4Data[tsf::kExifPriorCtl] = k.ctl;
    c.m_rTuning.PRIOR = k.prior_in;
    // Exif debug is on, and the prior actually used is read back from the exif record.
    c.m_i4ExifDbg = 1;
    ASSERT_EQ(Run(), 1);
    EXPECT_EQ(c.m_rTuning.PRIOR, k.prior_out) << std::hex << k.ctl << "/" << k.prior_in;
    EXPECT_EQ(c.m_rExif.i4Data[tsf::kExifPriorInUse], k.prior_out);
  }
  // This guard makes sure the 0x4A00 case checks a nonzero strength and not a clamped one.
  EXPECT_NE(strength(10, ncr, 4), 0);
}

TEST_F(TsfEstimate, StrongPriorPullsTowardItsMeans) {
  TsfCore& c = *rig.core;
  for (int i = 0; i < 8; ++i) {
    c.m_rTuning.CR_ISS[i] = c.m_rTuning.CB_ISS[i] = 65535;
    c.m_rTuning.CR_MEAN[i] = c.m_rTuning.CB_MEAN[i] = 0;
  }
  // The largest weights and zero means pull the prior solution toward 0.
  c.m_rTuning.PRIOR = 0xFF;
  Frame(kRed, kBlue);
  ASSERT_EQ(Run(), 1);
  double unc = 0, pri = 0;
  for (int i = 0; i < 16; ++i) {
    const int j = i;
    unc += static_cast<double>(c.m_i4AdaResult[j]) * c.m_i4AdaResult[j];
    pri += static_cast<double>(c.m_i4AdaResult[16 + j]) * c.m_i4AdaResult[16 + j];
  }
  // An energy below 0.64 means a norm below 0.8 of the unconstrained one; it must still be
  // nonzero.
  EXPECT_LT(pri, 0.64 * unc);
  EXPECT_GT(pri, 0.0);
}

TEST_F(TsfEstimate, FinishedEstimationIsNotRepeated) {
  TsfCore& c = *rig.core;
  Frame(kRed, kBlue);
  ASSERT_EQ(Run(), 1);
  for (int i = 0; i < 34; ++i) c.m_i4AdaResult[i] = -7;
  c.m_pi4MapCr[3] = 42;
  // Without a reset, the call returns 1 and leaves both the results and the maps unchanged.
  EXPECT_EQ(c.adaShading_crop_fp(R.data(), G.data(), B.data(), 40, 30, 0, 0, c.m_i4AdaResult), 1);
  EXPECT_EQ(c.m_i4AdaResult[0], -7);
  EXPECT_EQ(c.m_pi4MapCr[3], 42);
  c.m_i4AdaStep = 2;
  c.m_u1AdaDone = 0;
  // A step in progress with the done flag clear returns 0.
  EXPECT_EQ(c.adaShading_crop_fp(R.data(), G.data(), B.data(), 40, 30, 0, 0, c.m_i4AdaResult), 0);
}

TEST_F(TsfEstimate, RefinementKeepsCellsThatAgreeWithThePrior) {
  TsfCore& c = *rig.core;
  Frame(kRed, kBlue);
  ASSERT_EQ(Run(), 1);
  std::vector<int> M0(64), N0(8), M(64), N(8);
  // The plain weighted system is the reference for the refined ones.
  const int all = c.compute_M_N(0, 0, 40, 30, c.m_pi4MapCr, M0.data(), N0.data(), c.m_pi4GradXCr, c.m_pi4GradYCr, 0);
  // A wide bound keeps every valid cell: the plain weighted system again.
  for (auto refine : {0, 1, 2}) {
    int n = 0;
    if (refine == 0) {
      n = c.compute_M_N_refine_cr(0, 0, 40, 30, c.m_pi4MapCr, M.data(), N.data(), c.m_pi4GradXCr, c.m_pi4GradYCr, 0,
                                  c.m_i4AdaResult, 1e6f, 1.0f);
    } else {
      n = c.compute_M_N_refine(0, 0, 40, 30, c.m_pi4MapCr, M.data(), N.data(), c.m_pi4GradXCr, c.m_pi4GradYCr, 0,
                               c.m_i4AdaResult, refine == 1 ? 1e6f : 0.0f, 1.0f);
    }
    // A bound of 1e6 keeps every valid cell and reproduces the reference exactly; a bound of 0
    // keeps fewer than a quarter of them.
    if (refine < 2) {
      EXPECT_EQ(n, all) << refine;
      EXPECT_EQ(M, M0) << refine;
      EXPECT_EQ(N, N0) << refine;
    } else {
      // No tolerance: only cells the prior solution models exactly in one direction count.
      EXPECT_LT(n, all / 4);
    }
  }
}

TEST_F(TsfEstimate, ValidityMapsAndCleaning) {
  TsfCore& c = *rig.core;
  const double zero[8] = {};
  Frame(zero, zero, 1000.0);
  // G at the upper limit is invalid in both maps; R at 16 (the lower limit) only for cr.
  G[5 * kW + 5] = 255 * 256;
  R[7 * kW + 9] = 16;
  c.init_crcb_map(R.data(), G.data(), B.data(), c.m_pi4MapCr, c.m_pi4MapCb, 40, 30);
  EXPECT_EQ(c.m_pi4MapCr[5 * kW + 5], 0);
  EXPECT_EQ(c.m_pi4MapCb[5 * kW + 5], 0);
  EXPECT_EQ(c.m_pi4MapCr[7 * kW + 9], 0);
  EXPECT_EQ(c.m_pi4MapCb[7 * kW + 9], 1);
  // The last row and the last column are never valid.
  EXPECT_EQ(c.m_pi4MapCr[29 * kW + 3], 0);  // last row
  EXPECT_EQ(c.m_pi4MapCb[4 * kW + 39], 0);  // last column
  // Holes with four valid neighbours are filled; isolated cells removed.
  EXPECT_EQ(c.clean_map(c.m_pi4MapCr, 40, 30), 39 * 29);
  EXPECT_EQ(c.m_pi4MapCr[5 * kW + 5], 1);
  std::vector<int> map(kN, 0);
  map[10 * kW + 10] = 1;
  map[0] = 1;  // border cells never change
  // An isolated interior cell is dropped, while border cells are left as they are.
  c.clean_map(map.data(), 40, 30);
  EXPECT_EQ(map[10 * kW + 10], 0);
  EXPECT_EQ(map[0], 1);
}

TEST_F(TsfEstimate, SharpRatioStepsLeaveTheMap) {
  TsfCore& c = *rig.core;
  const double zero[8] = {};
  Frame(zero, zero, 1000.0);
  // A red stripe in column 20 makes a step into column 20 and a step back out of it.
  for (int y = 0; y < 30; ++y) R[y * kW + 20] = 1200;  // a red stripe: ln 1.2 >> threshold
  c.init_crcb_map(R.data(), G.data(), B.data(), c.m_pi4MapCr, c.m_pi4MapCb, 40, 30);
  c.comp_grad_indir(R.data(), G.data(), B.data(), 40, 30);
  // Both cells next to the steps leave the cr map, and their x gradient is zeroed.
  EXPECT_EQ(c.m_pi4MapCr[3 * kW + 19], 0);  // step to the right
  EXPECT_EQ(c.m_pi4MapCr[3 * kW + 20], 0);  // step back
  EXPECT_EQ(c.m_pi4GradXCr[3 * kW + 19], 0);
  EXPECT_EQ(c.m_pi4MapCr[3 * kW + 18], 1);
  // Blue is flat, so cb keeps the cell, and its gradient there is 0.
  EXPECT_EQ(c.m_pi4MapCb[3 * kW + 19], 1);
  EXPECT_EQ(c.m_pi4GradXCb[3 * kW + 19], 0);
}

}  // namespace
