// Two-dimensional search and the dual-pixel per-window path.
#include <gtest/gtest.h>

#include "camera_test_support.h"
#include "pd_test_util.h"

using namespace pdtest;
using NS3A::DualPdAlgo;
using NS3A::PdAlgo;

namespace {

// The tests that need the two-dimensional search start from this tuning and then expect the
// initialised object to report m_i4KenrEn as 1.
PD_TUNING_DATA_T Tuning2D() {
  PD_TUNING_DATA_T t = DefaultTuning();
  t.i4KenrCfg = 401;  // groups of 4 rows, sample factor 1
  return t;
}

// Fixture for the pixel-pair object: SetUp loads the layout's calibration (slope 10 lens steps per
// sample, in-focus 500) with the two-dimensional tuning, and Run extracts one window, then hands
// it to handlePD at the given lens position.
class PdSearch2D : public ::testing::Test {
 protected:
  void SetUp() override { SetUpPixelPair(a, l, Tuning2D()); }
  int32_t Run(std::vector<uint16_t>& raw, int lens, PD_OUTPUT_T& out) {
    // Only the raw frame is given here; the second pointer is the dual-pixel buffer, which the
    // DualHandle fixture fills instead.
    PD_EXTRACT_INPUT_T in = {raw.data(), nullptr, {200, 300, 100, 50, 0}};
    PD_EXTRACT_DATA_T d;
    memset(&d, 0, sizeof(d));
    // A failed extraction is recorded without stopping the test, so handlePD still runs on
    // whatever the extraction left.
    EXPECT_EQ(0, a.extractPD(in, d));
    PD_INPUT_T fin = ToInput(d, lens);
    return a.handlePD(fin, out);
  }
  Layout l;
  PdAlgo a{NSIspTuning::ESensorDev_Main};
};

// The right pixels lag the left ones by the shift, so the phase difference reads minus the shift
// and the lens target moves by slope times shift: shift 8 gives a difference of about -8 and a
// target near 500 + 80 = 580.
TEST_F(PdSearch2D, ShiftedTextureGivesItsShift) {
  ASSERT_EQ(1, a.m_i4KenrEn);
  for (int shift : {-6, 0, 4, 8}) {
    std::vector<uint16_t> raw = ShiftedRaw(l, shift);
    PD_OUTPUT_T out = {-1, -1, 0.0f, -1, -1};
    ASSERT_EQ(0, Run(raw, 500, out)) << shift;
    EXPECT_NEAR(-shift, out.fPdValue, 0.6) << shift;
    EXPECT_NEAR(500 + 10 * shift, out.i4FocusLensPos, 6) << shift;
    EXPECT_GT(out.i4ConfidenceLevel, 0) << shift;
    EXPECT_EQ(0, out.i4SatPercent) << shift;
    EXPECT_EQ(0, out.i4StrangePairCnt) << shift;
    EXPECT_EQ(2, a.m_i4GroupNum);
  }
}

TEST_F(PdSearch2D, FlatTextureHasNoConfidence) {
  // Every left and right pixel holds 500, so there is no texture to match.
  std::vector<uint16_t> raw = ShiftedRaw(l, 0, true);
  PD_OUTPUT_T out = {};
  ASSERT_EQ(0, Run(raw, 500, out));
  EXPECT_EQ(0, out.i4ConfidenceLevel);
}

TEST_F(PdSearch2D, StrangePairsAndSaturation) {
  // Left pixels saturated where right ones are dark: every pair is strange.
  std::vector<uint16_t> raw(static_cast<size_t>(l.rawW) * l.rawH, 0);
  // Fills the pair positions of every block on the 16-pixel pitch, so the extracted window holds
  // only these pairs.
  for (int by = 0; by < l.blkY; ++by)
    for (int bx = 0; bx < l.blkX; ++bx)
      for (size_t i = 0; i < l.L.size(); ++i) {
        raw[static_cast<size_t>(by * 16 + l.L[i].second) * l.rawW + bx * 16 + l.L[i].first] = 1000;
        raw[static_cast<size_t>(by * 16 + l.R[i].second) * l.rawW + bx * 16 + l.R[i].first] = 10;
      }
  PD_OUTPUT_T out = {};
  ASSERT_EQ(0, Run(raw, 500, out));
  // Every pair is both saturated and strange, so both figures read 100 and the confidence drops to
  // 0.
  EXPECT_EQ(100, out.i4StrangePairCnt);
  EXPECT_EQ(100, out.i4SatPercent);
  EXPECT_EQ(0, out.i4ConfidenceLevel);
}

// With a 1 x 1 slope grid, m_fSlope[0] alone sets the slope for the whole block.
TEST_F(PdSearch2D, SearchRangeFollowsTheLensRange) {
  a.m_i4SlopeGridX = 1;
  a.m_i4SlopeGridY = 1;
  a.m_fSlope[0] = 10.0f;
  struct Case {
    int dsr, low, high, cur;
    float slope;
    int start, end;
  };
  // Without DSR, or with slope 0, the window stays -20..20; with DSR on it keeps its width of 40
  // and shifts near a bound: 710 in 700..1023 gives -30..10, and 290 in 0..300 gives -10..30.
  const Case cases[] = {
      {0, 700, 1023, 710, 10.0f, -20, 20},  {1, 700, 1023, 710, 0.0f, -20, 20},
      {1, 700, 1023, 710, 10.0f, -30, 10},  {1, 0, 300, 290, 10.0f, -10, 30},
      {1, 400, 700, 500, 10.0f, -20, 20},   {1, 0, 1023, 0, 10.0f, -20, 20},
  };
  for (const auto& c : cases) {
    a.m_i4DSREn = c.dsr;
    a.m_i4SearchLow = c.low;
    a.m_i4SearchHigh = c.high;
    a.m_fSlope[0] = c.slope;
    PD_AREA_T block = {0, 0, 640, 64, 0};
    int s = 0, e = 0;
    a.calSrchRng(block, c.cur, s, e);
    EXPECT_EQ(c.start, s) << c.low << ".." << c.high << " at " << c.cur;
    EXPECT_EQ(c.end, e) << c.low << ".." << c.high << " at " << c.cur;
  }
}

TEST_F(PdSearch2D, ConstantRowsScoreOneEverywhere) {
  PD_AREA_T block = {0, 0, 640, 64, 0};
  a.m_i4UpSmplFctr = 8;
  a.m_i4GroupNum = 2;
  a.m_i4SmplFctr = 1;
  // Two row groups of 640 samples. R is constant at 77, so every shift scores alike; the search
  // keeps the first shift of the window (-20), reports correlation 1 and a range of 0.
  std::vector<unsigned int> L(2 * 640), R(2 * 640, 77);
  for (size_t i = 0; i < L.size(); ++i) L[i] = static_cast<unsigned int>(Texture(static_cast<double>(i)));
  float pd = 0, corr = 0, var = 0, range = 0;
  EXPECT_EQ(0, a.calPD2D(L.data(), R.data(), block, -20, 20, pd, corr, var, range));
  EXPECT_FLOAT_EQ(-20.0f, pd);
  EXPECT_FLOAT_EQ(1.0f, corr);
  EXPECT_FLOAT_EQ(0.0f, range);
  // Rows too short for the shift window give no result.
  PD_AREA_T narrow = {0, 0, 64, 64, 0};
  a.m_i4UpSmplFctr = 2;
  EXPECT_EQ(PD_E_FAIL, a.calPD2D(L.data(), R.data(), narrow, -20, 20, pd, corr, var, range));
}

TEST_F(PdSearch2D, ConfidenceTableCornersAndSaturation) {
  PD_AREA_T block = {0, 0, 640, 64, 0};  // 80 x 8 samples
  int sat = -1;
  // Range below the first node keeps the factor at Y(0) = 1.
  a.m_tuningData.i4ConfTbl[0][0] = 11;
  a.m_tuningData.i4ConfTbl[5][5] = 99;
  a.m_tuningData.i4ConfTbl[0][5] = 33;
  // A tiny first argument with a small second one reads corner [0][0], both large read [5][5], and
  // a tiny first with a large second reads [0][5].
  EXPECT_EQ(11, a.calConf(0.0001f, 5, 0.0f, 0, block, sat));
  EXPECT_EQ(99, a.calConf(0.5f, 1000, 0.5f, 0, block, sat));
  EXPECT_EQ(33, a.calConf(0.0001f, 1000, 0.5f, 0, block, sat));
  EXPECT_EQ(0, sat);
  // Gradient between nodes 40 and 80 on the first row: half-way from
  // Tb(0,1) to Tb(0,2).
  a.m_tuningData.i4ConfTbl[0][1] = 20;
  a.m_tuningData.i4ConfTbl[0][2] = 40;
  // 60 lies midway between the nodes 40 and 80, so the result is (20 + 40) / 2 = 30.
  EXPECT_EQ(30, a.calConf(0.0001f, 60, 0.0f, 0, block, sat));
  // 11 of 640 samples saturated is above 8 / 512.
  EXPECT_EQ(0, a.calConf(0.5f, 1000, 0.5f, 11, block, sat));
  EXPECT_EQ(1, sat);
  // 10 of 640 is 0.015625, exactly 8 / 512 and so not above it, so the table value 99 comes back.
  EXPECT_EQ(99, a.calConf(0.5f, 1000, 0.5f, 10, block, sat));
}

TEST_F(PdSearch2D, RowGroupsAndGradient) {
  unsigned short data[24 * 2];
  // Builds 24 rows of two columns: column 0 holds the row index and column 1 holds 1.
  for (int r = 0; r < 24; ++r) {
    data[2 * r] = static_cast<unsigned short>(r);
    data[2 * r + 1] = 1;
  }
  unsigned int* sums = nullptr;
  ASSERT_EQ(0, a.sumItrpData(&sums, data, 2, 24, 5));
  EXPECT_EQ(0u + 1 + 2 + 3 + 4, sums[0]);
  // Groups of 5 over 24 rows start at 0, 5, 10 and 15, and the fifth is moved back to rows 19..23
  // so that it ends at the last row; the sums are stored group by group with two columns each.
  EXPECT_EQ(19u + 20 + 21 + 22 + 23, sums[8]) << "the last group ends at the last row";
  EXPECT_EQ(5u, sums[9]);
  // The caller owns the buffer that sumItrpData allocates and releases it with free.
  free(sums);
  int grad = -1;
  a.m_i4GroupNum = 1;
  int g[2] = {5, 9};
  PD_AREA_T two = {0, 0, 16, 16, 0};  // two samples across
  a.calGrad(g, two, grad);
  EXPECT_EQ(0, grad);
}

// Dual-pixel frames: a buffer of 200 x 50 pairs in format 0 whose left
// samples follow a texture and whose right samples the same texture
// `shift` samples later.
class DualHandle : public ::testing::Test {
 protected:
  // A failed initPD stops the test here, before any frame runs.
  void Init(const PD_TUNING_DATA_T& base) { ASSERT_EQ(0, SetUpDual(d, base)); }
  int32_t Run(double shift, PD_OUTPUT_T& out, bool flat = false) {
    buf = DualPairs(shift, flat);
    // Only the dual-pixel buffer is given, with the raw pointer null.
    PD_EXTRACT_INPUT_T in = {nullptr, buf.data(), {40, 20, 300, 40, 0}};
    PD_EXTRACT_DATA_T ex;
    memset(&ex, 0, sizeof(ex));
    EXPECT_EQ(0, d.extractPD(in, ex));
    EXPECT_EQ(65, ex.rPDBlock.i4X);
    PD_INPUT_T fin = ToInput(ex, 500);
    // At 2x gain the over-level is 920, above every sample of the texture.
    fin.i4Gain = 2048;
    return d.handlePD(fin, out);
  }
  Bytes buf;
  DualPdAlgo d{NSIspTuning::ESensorDev_Main};
};

// Each frame must add exactly one entry to the dual-pixel EXIF ring, which the test reads at the
// count modulo 9.
TEST_F(DualHandle, ShiftedSamplesGiveTwiceTheShiftInDenseUnits) {
  Init(DefaultTuning());
  for (int shift : {-4, 0, 3}) {
    PD_OUTPUT_T out = {-1, -1, 0.0f, 55, 66};
    const int32_t before = gDPdDbgExifDataCnt;
    ASSERT_EQ(0, Run(shift, out)) << shift;
    // The difference reads twice the buffer shift and the target moves by 10 steps per unit: shift
    // 3 gives about -6 and a lens target near 560.
    EXPECT_NEAR(-2.0 * shift, out.fPdValue, 0.6) << shift;
    EXPECT_NEAR(500 + 20 * shift, out.i4FocusLensPos, 6) << shift;
    EXPECT_GE(out.i4ConfidenceLevel, 60) << shift;
    // handlePD leaves the saturation field as the caller set it (55) on this path.
    EXPECT_EQ(55, out.i4SatPercent);
    EXPECT_EQ(before + 1, gDPdDbgExifDataCnt);
    const PD_DBG_EXIF_T& e = gDPdDbgExifData[before % 9];
    EXPECT_EQ(65, e.i4BlkX);
    // On this path the signal variance and the gradient mean are logged as the same value.
    EXPECT_EQ(e.i4SignalVar, e.i4GradMean);
    EXPECT_EQ(out.i4FocusLensPos, e.i4FocusLensPos);
  }
  PD_OUTPUT_T out = {};
  ASSERT_EQ(0, Run(0, out, true));
  EXPECT_EQ(0, out.i4ConfidenceLevel);
}

TEST_F(DualHandle, TwoDimensionalPath) {
  Init(Tuning2D());
  ASSERT_EQ(1, d.m_i4KenrEn);
  for (int shift : {-3, 2}) {
    PD_OUTPUT_T out = {};
    ASSERT_EQ(0, Run(shift, out)) << shift;
    // The two-dimensional path gives the same doubled difference, with the up-sampling factor set
    // to 2.
    EXPECT_NEAR(-2.0 * shift, out.fPdValue, 0.6) << shift;
    EXPECT_EQ(0, out.i4StrangePairCnt);
    EXPECT_EQ(2, d.m_i4UpSmplFctr);
  }
}

TEST_F(DualHandle, ArgumentErrors) {
  Init(DefaultTuning());
  PD_OUTPUT_T out = {1, 2, 3.0f, 4, 5};
  PD_INPUT_T in;
  memset(&in, 0, sizeof(in));
  camtest::LogCapture logs;
  // An all-zero input has null sample pointers and fails before any other check.
  EXPECT_EQ(PD_E_FAIL, d.handlePD(in, out));
  EXPECT_TRUE(logs.Contains("[handlePD] Extracted PD is null", 'E'));
  in.pu2LData = NS3A::pd::AllocSamples(10);
  in.pu2RData = NS3A::pd::AllocSamples(10);
  in.rPDArea = {10, 10, 100, 20, 0};
  in.rPDBlock = {5, 5, 60, 4, 0};
  EXPECT_EQ(PD_E_FAIL, d.handlePD(in, out));
  EXPECT_TRUE(logs.Contains("do not hold the 60 x 4 block", 'E'));
  in.i4CurLensPos = 2000;
  EXPECT_EQ(PD_E_FAIL, d.handlePD(in, out));
  EXPECT_TRUE(logs.Contains("[handlePD] Current Lens pos. 2000 is out of range", 'E'));
  // None of the failed calls writes the output, so the caller's value 1 survives.
  EXPECT_EQ(1, out.i4FocusLensPos);
  // Samples from AllocSamples go back through FreeSamples.
  NS3A::pd::FreeSamples(in.pu2LData);
  NS3A::pd::FreeSamples(in.pu2RData);
}

}  // namespace
