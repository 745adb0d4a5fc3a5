// Per-window phase detection: phase value, lens target and confidence from
// synthetic frames, argument checks and the correlation steps.
#include <gtest/gtest.h>

#include "camera_test_support.h"
#include "pd_test_util.h"

using namespace pdtest;
using NS3A::DualPdAlgo;
using NS3A::PdAlgo;

namespace {

// Return code handlePD gives for every rejected argument in ArgumentErrorsKeepTheBuffers.
constexpr int32_t kFail = PD_E_FAIL;

// Fixture giving each test a pixel-pair PdAlgo for the main sensor, set up with the default tuning
// and the layout l that ShiftedRaw draws frames for.
class PdHandle : public ::testing::Test {
 protected:
  void SetUp() override { Init(DefaultTuning()); }
  // Running the setup again after a property change lets it read the new value, as the summing
  // test needs.
  void Init(const PD_TUNING_DATA_T& t) { SetUpPixelPair(a, l, t); }
  // Extracts the standard window from `raw` and runs the frame.
  int32_t Run(std::vector<uint16_t>& raw, int lens, PD_OUTPUT_T& out) {
    // The window handed to extractPD; the area it yields is the one the error messages below
    // report, starting at x 208, y 304 with a height of 64.
    PD_EXTRACT_INPUT_T in = {raw.data(), nullptr, {200, 300, 100, 50, 0}};
    PD_EXTRACT_DATA_T d;
    // Cleared so extractPD fills an empty structure.
    memset(&d, 0, sizeof(d));
    // EXPECT rather than ASSERT, since a fatal gtest assertion cannot be used in a helper that
    // returns a value.
    EXPECT_EQ(0, a.extractPD(in, d));
    PD_INPUT_T fin = ToInput(d, lens);
    // On success handlePD releases the extracted arrays, so each Run needs a fresh extraction.
    return a.handlePD(fin, out);
  }
  Layout l;
  PdAlgo a{NSIspTuning::ESensorDev_Main};
};

TEST_F(PdHandle, ShiftedTextureGivesItsShiftAndMovesTheLens) {
  for (int shift : {-7, -3, 0, 2, 5, 9}) {
    std::vector<uint16_t> raw = ShiftedRaw(l, shift);
    // Sentinels 77 and 88 in the last two fields show whether the call writes them.
    PD_OUTPUT_T out = {-1, -1, 0.0f, 77, 88};
    ASSERT_EQ(0, Run(raw, 500, out)) << shift;
    // The right signal is the left one read `shift` pixels earlier.
    EXPECT_NEAR(-shift, out.fPdValue, 0.6) << shift;
    // A textured frame gives a confidence of at least 60 at every shift.
    EXPECT_GE(out.i4ConfidenceLevel, 60) << shift;
    // Slope 10 lens steps per sample: the target moves by about 10 x shift.
    const int step = static_cast<int>(static_cast<double>(10.0f * out.fPdValue) + 0.5);
    EXPECT_EQ(500 - step, out.i4FocusLensPos) << shift;
    // Within 6 of ten steps per sample of shift, which covers the 0.6 allowance on the value times
    // the slope of 10.
    EXPECT_NEAR(500 + 10 * shift, out.i4FocusLensPos, 6) << shift;
    EXPECT_EQ(77, out.i4SatPercent) << "the one-dimensional path leaves it";
    EXPECT_EQ(88, out.i4StrangePairCnt);
  }
}

TEST_F(PdHandle, FlatTextureHasNoConfidence) {
  // The third argument asks ShiftedRaw for a texture with no variation.
  std::vector<uint16_t> raw = ShiftedRaw(l, 0, true);
  PD_OUTPUT_T out = {};
  ASSERT_EQ(0, Run(raw, 300, out));
  EXPECT_EQ(0, out.i4ConfidenceLevel);
  // The first debug record's signal variation is zero.
  EXPECT_EQ(0, gPdDbgExifData[0].i4SignalVar);
}

TEST_F(PdHandle, SummingPathMeasuresTheSameShift) {
  // The property holds only for this scope.
  camtest::ScopedProperty sum("sum.pd.enable", "1");
  // The fixture set the algorithm up before the property existed; setting it up again makes it
  // read 1.
  Init(DefaultTuning());
  std::vector<uint16_t> raw = ShiftedRaw(l, 6);
  PD_OUTPUT_T out = {};
  ASSERT_EQ(0, Run(raw, 500, out));
  EXPECT_NEAR(-6.0, out.fPdValue, 1.0);
  // s_i4SumEn is a static member, shared by every PdAlgo.
  EXPECT_EQ(1, PdAlgo::s_i4SumEn);
  // The property is cleared and the setup run again so the static flag is read anew before later
  // tests run.
  property_set("sum.pd.enable", "");
  Init(DefaultTuning());
}

TEST_F(PdHandle, TargetIsLimitedToTheLensRange) {
  // Shift 9 from lens 1000 asks for about 1090, past the top of 0..1023.
  std::vector<uint16_t> raw = ShiftedRaw(l, 9);
  PD_OUTPUT_T out = {};
  ASSERT_EQ(0, Run(raw, 1000, out));
  EXPECT_EQ(1023, out.i4FocusLensPos);
  // Shift -9 from lens 20 asks for about -70, below zero.
  raw = ShiftedRaw(l, -9);
  ASSERT_EQ(0, Run(raw, 20, out));
  EXPECT_EQ(0, out.i4FocusLensPos);
}

TEST_F(PdHandle, ArgumentErrorsKeepTheBuffers) {
  std::vector<uint16_t> raw = ShiftedRaw(l, 2);
  // One extraction serves every case below, since a rejected call leaves the arrays with the
  // caller.
  PD_EXTRACT_INPUT_T ein = {raw.data(), nullptr, {200, 300, 100, 50, 0}};
  PD_EXTRACT_DATA_T d;
  memset(&d, 0, sizeof(d));
  ASSERT_EQ(0, a.extractPD(ein, d));
  // Each case names itself, edits one field of a valid input and gives a fragment of the expected
  // error line.
  struct Case {
    const char* name;
    void (*edit)(PD_INPUT_T&);
    const char* message;
  };
  // A width or x of 1024 and lens positions of 1024 and -1 are each rejected; the last case asks
  // for 128 rows against the 64 extracted.
  const Case cases[] = {
      {"null pos", [](PD_INPUT_T& in) { in.pu2RPos = nullptr; }, "[handlePD] Extracted PD is null"},
      {"full width", [](PD_INPUT_T& in) { in.rPDArea.i4W = 1024; }, "[handlePD] PD Win x:208, y:304, w:1024, h:64 is wrong"},
      {"x at width", [](PD_INPUT_T& in) { in.rPDArea.i4X = 1024; }, "[handlePD] PD Win x:1024"},
      {"lens 1024", [](PD_INPUT_T& in) { in.i4CurLensPos = 1024; }, "[handlePD] Current Lens pos. 1024 is out of range"},
      {"lens -1", [](PD_INPUT_T& in) { in.i4CurLensPos = -1; }, "[handlePD] Current Lens pos. -1 is out of range"},
      // An area larger than the extracted samples would read past them.
      {"area beyond samples", [](PD_INPUT_T& in) { in.rPDArea.i4H = 128; }, "do not hold"},
  };
  for (const auto& c : cases) {
    // A fresh input from the same extraction each time, so one case's edit cannot reach the next.
    PD_INPUT_T in = ToInput(d, 500);
    c.edit(in);
    // Distinct values in every field show that a failing call leaves the output as it was.
    PD_OUTPUT_T out = {1, 2, 3.0f, 4, 5};
    // Collects log lines for the scope; Contains matches a fragment at level 'E' under the tag
    // "AAA".
    camtest::LogCapture logs;
    EXPECT_EQ(kFail, a.handlePD(in, out)) << c.name;
    EXPECT_TRUE(logs.Contains(c.message, 'E', "AAA")) << c.name;
    // Besides the specific message, every failure also logs the general error line.
    EXPECT_TRUE(logs.Contains("[handlePD()] Err:", 'E', "AAA")) << c.name;
    EXPECT_EQ(1, out.i4FocusLensPos) << c.name;
    EXPECT_EQ(3.0f, out.fPdValue) << c.name;
    // SampleCount still reports 640 values, 80 across by 8 rows, so the left array was not
    // released.
    EXPECT_EQ(80u * 8u, NS3A::pd::SampleCount(d.pu2LData)) << c.name << ": buffers stay with the caller";
  }
  // Position and width are checked one by one.
  PD_INPUT_T in = ToInput(d, 500);
  // An x of 900 with the extracted width passes, and handlePD succeeds.
  in.rPDArea.i4X = 900;
  PD_OUTPUT_T out = {};
  EXPECT_EQ(0, a.handlePD(in, out));
  // After this the extraction's arrays are gone, so d is not used again.
  EXPECT_EQ(nullptr, in.pu2LData) << "released on success";
}

TEST_F(PdHandle, SaturatedBlockHasNoConfidence) {
  // Level 230 at 10 bits: samples of 920 and above are saturated.
  std::vector<uint16_t> raw = ShiftedRaw(l, 3);
  // Every nonzero sample is raised by 500, capped at 1023, which lifts most of the texture to 920
  // or above.
  for (auto& v : raw)
    if (v != 0) v = static_cast<uint16_t>(v + 500 > 1023 ? 1023 : v + 500);
  PD_OUTPUT_T out = {};
  ASSERT_EQ(0, Run(raw, 500, out));
  EXPECT_EQ(0, out.i4ConfidenceLevel);
  // More than five saturated samples are counted in the first debug record.
  EXPECT_GT(gPdDbgExifData[0].i4SatCnt, 5);
}

TEST_F(PdHandle, SelectionMeasures) {
  // 80 x 8 samples are what a 640 x 64 pixel area gives at two samples per 16 pixels each way.
  const int W = 80, H = 8;
  PD_AREA_T area = {208, 304, 640, 64, 0};
  // Sample arrays come from AllocSamples and go back through FreeSamples at the end.
  uint16_t* L = NS3A::pd::AllocSamples(W * H);
  uint16_t* R = NS3A::pd::AllocSamples(W * H);
  for (int r = 0; r < H; ++r)
    for (int c = 0; c < W; ++c) {
      // Left samples: 100 in every fourth column and 0 elsewhere, giving the gradients in the
      // comment below.
      L[r * W + c] = static_cast<uint16_t>(c % 4 == 0 ? 100 : 0);
      // Right samples sit at 919 except the first three of row 0 at 920, the saturation limit, so
      // exactly three count as saturated.
      R[r * W + c] = static_cast<uint16_t>(r == 0 && c < 3 ? 920 : 919);
    }
  PD_AREA_T block = {};
  int sVar = -1, sat = -1;
  a.selectPDBlock(area, L, R, block, sVar, sat);
  // The block keeps the whole area.
  EXPECT_EQ(208, block.i4X);
  EXPECT_EQ(640, block.i4W);
  EXPECT_EQ(64, block.i4H);
  EXPECT_EQ(3, sat);
  // Column sums 800, 0, 0, 0, 800, ...: gradients 800, 0, 800, 0, ...
  EXPECT_EQ(400, gPdDbgExifData[gPdDbgExifDataCnt % 9].i4GradMean);
  EXPECT_EQ(400, sVar);
  // A flat left side has no gradient, so the variation drops to zero.
  for (int i = 0; i < W * H; ++i) L[i] = 50;
  a.selectPDBlock(area, L, R, block, sVar, sat);
  EXPECT_EQ(0, sVar);
  NS3A::pd::FreeSamples(L);
  NS3A::pd::FreeSamples(R);
}

TEST_F(PdHandle, RatioCompensationScalesTheRightSamples) {
  // A uniform ratio grid of 1.5 scales the right samples, limited to 1023.
  const Bytes cali = Cat({Section("PD01", kVer2, RatioPayload(2, 2, Filled(4, 1536))),
                          Section("PD02", kVer2, SlopePayload(2, 2, 5, Filled(4, 5120), 500)),
                          Section("PD03", kVer2, FocusPayload(l, 400, 5))});
  // parseCaliData takes a non-const pointer, hence the cast.
  ASSERT_EQ(0, a.parseCaliData(const_cast<uint8_t*>(cali.data()), static_cast<int>(cali.size())));
  PD_AREA_T area = {208, 304, 640, 64, 0};
  uint16_t* R = NS3A::pd::AllocSamples(80 * 8);
  // The first 320 samples, four rows of 80, hold 101 and the rest 1000.
  for (int i = 0; i < 640; ++i) R[i] = static_cast<uint16_t>(i < 320 ? 101 : 1000);
  // Passing the area as the block compensates every sample.
  a.compPdRatio(area, area, R);
  // 101 x 1.5 = 151.5, rounded to 152.
  EXPECT_EQ(152, R[0]);
  EXPECT_EQ(152, R[319]);
  // 1000 x 1.5 = 1500, limited to 1023.
  EXPECT_EQ(1023, R[320]);
  EXPECT_NEAR(1.5f, a.interpRatio(10, 10), 1e-6);
  NS3A::pd::FreeSamples(R);
}

TEST(PdCorrelation, IdenticalShiftedAndShortSignals) {
  PdAlgo a(NSIspTuning::ESensorDev_Main);
  std::vector<unsigned int> L(100), R(100);
  // The texture is sampled at a step of 7.3.
  for (int i = 0; i < 100; ++i) L[i] = static_cast<unsigned int>(Texture(7.3 * i));
  float pd = 0, corr = 0, var = 0;
  // Identical signals: the peak lies at zero shift and scores exactly 1.
  a.calPD(L.data(), L.data(), 100, pd, corr, var);
  EXPECT_NEAR(0.0, pd, 0.5);
  EXPECT_FLOAT_EQ(1.0f, corr);
  // The newest debug record sits at the counter modulo 9.
  const PD_DBG_EXIF_T& e = gPdDbgExifData[gPdDbgExifDataCnt % 9];
  EXPECT_FLOAT_EQ(pd, e.fPd);
  EXPECT_FLOAT_EQ(var, e.fCorrVar);
  EXPECT_GT(var, 0.0f);

  // R[i] is the texture at i - 3, so the right signal lags by three samples and the value comes
  // out as -3.
  for (int i = 0; i < 100; ++i) R[i] = static_cast<unsigned int>(Texture(7.3 * (i - 3)));
  a.calPD(L.data(), R.data(), 100, pd, corr, var);
  EXPECT_NEAR(-3.0, pd, 0.5);
  EXPECT_GT(corr, 0.99f);

  // With only 40 values calPD gives back -20 with correlation 1 and zero variation instead of a
  // measured shift.
  a.calPD(L.data(), R.data(), 40, pd, corr, var);
  EXPECT_FLOAT_EQ(-20.0f, pd);
  EXPECT_FLOAT_EQ(1.0f, corr);
  EXPECT_FLOAT_EQ(0.0f, var);
}

TEST(PdCorrelation, ParabolaVertex) {
  struct Case {
    int32_t x[3];
    float y[3];
    float expect;
  };
  // The second case traces as 3 + 0.5 x (0 - 0.5) / (0 - 2 + 0.5) = 3.1667; when the middle score
  // ties a neighbour, as in the last two, the result is that neighbour's position.
  const Case cases[] = {
      {{-1, 0, 1}, {0.5f, 1.0f, 0.5f}, 0.0f},
      {{2, 3, 4}, {0.0f, 1.0f, 0.5f}, 3.1666667f},
      {{2, 3, 4}, {1.0f, 1.0f, 0.5f}, 2.0f},
      {{2, 3, 4}, {0.5f, 1.0f, 1.0f}, 4.0f},
  };
  for (const auto& c : cases) EXPECT_NEAR(c.expect, NS3A::pd::calParabolaVertex(c.x, c.y), 1e-4);
}

TEST(PdLensTarget, SlopeStepAndLimits) {
  PdAlgo a(NSIspTuning::ESensorDev_Main);
  // A 1 x 1 slope grid makes slope 0 apply to any block.
  a.m_i4SlopeGridX = 1;
  a.m_i4SlopeGridY = 1;
  a.m_fSlope[0] = 2.0f;
  PD_AREA_T block = {0, 0, 10, 10, 0};
  // -1.3 x 2 = -2.6; adding 0.5 gives -2.1, truncated to -2, so the target is 500 + 2 = 502.
  EXPECT_EQ(502, a.calFocusLensPos(block, -1.3f, 500));
  a.m_fSlope[0] = 1.0f;
  // 1022 + 5 = 1027 is limited to 1023, and 3 - 7 = -4 to 0 on the next line.
  EXPECT_EQ(1023, a.calFocusLensPos(block, -5.0f, 1022));
  EXPECT_EQ(0, a.calFocusLensPos(block, 7.0f, 3));
  // The record keeps the lens position, the limited target and the slope used.
  const PD_DBG_EXIF_T& e = gPdDbgExifData[gPdDbgExifDataCnt % 9];
  EXPECT_EQ(3, e.i4CurLensPos);
  EXPECT_EQ(0, e.i4FocusLensPos);
  EXPECT_FLOAT_EQ(1.0f, e.fSlope);
}

TEST(PdLensTarget, SlopeInterpolationAndExtrapolation) {
  PdAlgo a(NSIspTuning::ESensorDev_Main);
  // Nodes at x 100 and 200 and at y 100 and 300, with slopes 10 and 20 on the first row and 30 and
  // 40 on the second.
  a.m_i4SlopeGridX = 2;
  a.m_i4SlopeGridY = 2;
  a.m_i4SlopeCentreX[0] = 100;
  a.m_i4SlopeCentreX[1] = 200;
  a.m_i4SlopeCentreY[0] = 100;
  a.m_i4SlopeCentreY[1] = 300;
  const float s[4] = {10, 20, 30, 40};
  memcpy(a.m_fSlope, s, sizeof(s));
  struct Case {
    PD_AREA_T block;
    float expect;
  };
  // The expected values are the slopes read one past the block's corner: at x 50 the line through
  // 10 at 100 and 20 at 200 gives 5, and at y 400 the column through 15 and 35 runs on to 45.
  const Case cases[] = {
      {{49, 99, 1, 1, 0}, 5.0f},     // left of the first node: along the first two
      {{149, 99, 1, 1, 0}, 15.0f},   // between the nodes
      {{249, 99, 1, 1, 0}, 25.0f},   // right of the last node
      {{149, 199, 1, 1, 0}, 25.0f},  // half-way down
      {{149, 399, 1, 1, 0}, 45.0f},  // below the last row
  };
  for (const auto& c : cases) {
    PD_AREA_T b = c.block;
    EXPECT_NEAR(c.expect, a.interpSlope(b), 1e-4) << c.block.i4X << "," << c.block.i4Y;
  }
  // Equal nodes do not divide by zero.
  a.m_i4SlopeCentreX[1] = 100;
  PD_AREA_T b = {149, 99, 1, 1, 0};
  EXPECT_TRUE(std::isfinite(a.interpSlope(b)));
}

TEST(PdConfidence, TableSaturationAndVariation) {
  PdAlgo a(NSIspTuning::ESensorDev_Main);
  a.m_tuningData = DefaultTuning();
  a.m_tuningData.i4FocusPDSizeX = 64;
  a.m_tuningData.i4FocusPDSizeY = 4;
  a.m_rPDConfig.i4PitchX = 16;
  a.m_rPDConfig.i4PitchY = 16;
  a.m_rPDConfig.i4SubBlkW = 8;
  a.m_rPDConfig.i4SubBlkH = 8;
  // checkTuningParam runs after the edits to tuning and layout and before any confidence is
  // computed.
  a.checkTuningParam();
  // Correlation, peak drop, signal variation and saturated count go in; these first cases use the
  // default table.
  EXPECT_EQ(60, a.calConfidenceLevel(0.9f, 0.01f, 250, 0));
  EXPECT_EQ(100, a.calConfidenceLevel(0.95f, 0.01f, 450, 0));
  EXPECT_EQ(100, a.calConfidenceLevel(0.95f, 0.01f, 450, 4));
  // Four saturated samples still allow full confidence, five bring it to zero.
  EXPECT_EQ(0, a.calConfidenceLevel(0.95f, 0.01f, 450, 5));
  // The peak must drop by at least 10 / 100000 to its neighbours.
  EXPECT_EQ(0, a.calConfidenceLevel(0.95f, 0.00009f, 450, 0));
  // Piecewise threshold over the signal variation: nodes 1..5, values
  // 50, 40, 30, 20, 10 (1/100000); at a variation of 2 it is 40.
  const int idx1[5] = {1030, 2100, 3200, 4300, 5400};
  const int idx2[5] = {50384, 40410, 30435, 20461, 10486};
  memcpy(a.m_tuningData.i4ConfIdx1, idx1, sizeof(idx1));
  memcpy(a.m_tuningData.i4ConfIdx2, idx2, sizeof(idx2));
  // With every table entry at 100, only the peak-drop threshold decides between 0 and 100.
  for (auto& row : a.m_tuningData.i4ConfTbl)
    for (int& v : row) v = 100;
  // 0.00039 falls under the threshold at a variation of 2 and 0.00041 clears it.
  EXPECT_EQ(0, a.calConfidenceLevel(0.95f, 0.00039f, 2, 0));
  EXPECT_EQ(100, a.calConfidenceLevel(0.95f, 0.00041f, 2, 0));
  EXPECT_EQ(100, a.calConfidenceLevel(0.95f, 0.00011f, 9, 0)) << "beyond the last node: 10";
  EXPECT_EQ(0, a.calConfidenceLevel(0.95f, 0.00049f, 0, 0)) << "below the first node: 50";
}

TEST(PdCorrelation, CorrelationCoefficientInIntegers) {
  PdAlgo a(NSIspTuning::ESensorDev_Main);
  std::vector<unsigned int> x = {1, 2, 3, 4, 5}, y = {2, 4, 6, 8, 10}, z = {5, 4, 3, 2, 1};
  // y is twice x and z is x reversed.
  EXPECT_NEAR(1.0f, a.corrCoef(x.data(), y.data(), 5), 1e-6f);
  EXPECT_NEAR(1.0f, a.corrCoef(x.data(), z.data(), 5), 1e-6f) << "squared: inverted scores as high";
  std::vector<unsigned int> flat(5, 7);
  // A constant signal has no variance, and the coefficient is 0 rather than a division by zero.
  EXPECT_EQ(0.0f, a.corrCoef(x.data(), flat.data(), 5));
  // A length of zero also gives 0.
  EXPECT_EQ(0.0f, a.corrCoef(x.data(), y.data(), 0));
}

TEST(PdInterp, VectorUpSampling) {
  // Three values to six: each gap is split in two and the last value repeated.
  std::vector<unsigned int> in = {0, 8, 16}, out(6);
  NS3A::pd::interpVecImpl(out.data(), 6, in.data(), 3);
  EXPECT_EQ((std::vector<unsigned int>{0, 4, 8, 12, 16, 16}), out);
  DualPdAlgo d(NSIspTuning::ESensorDev_Main);
  std::vector<unsigned int> rows = {0, 8, 5, 1}, up(16);
  // Two rows of two sums, each raised by a factor of 4 to a row of 8.
  d.interpPDLineUpSample(up.data(), 8, rows.data(), 2, 2, 4);
  // 0..8 in four steps, then the last value; 5..1 rounds halves upward.
  EXPECT_EQ((std::vector<unsigned int>{0, 2, 4, 6, 8, 8, 8, 8, 5, 4, 3, 2, 1, 1, 1, 1}), up);
  std::vector<unsigned int> up3(6);
  d.interpPDLineUpSample(up3.data(), 6, rows.data(), 2, 1, 3);
  // Factor 3 divides: (1 + 8) / 3 = 3 and (1 + 16) / 3 = 5 between 0 and 8.
  EXPECT_EQ((std::vector<unsigned int>{0, 3, 5, 8, 8, 8}), up3);
}

TEST(PdInterp, DenseLineAndMirroredPositions) {
  PdAlgo a(NSIspTuning::ESensorDev_Main);
  unsigned short pos[3] = {2, 10, 18}, val[3] = {100, 180, 20};
  unsigned short out[24];
  // Every byte is 0xFF, so a cell left unwritten would show.
  memset(out, 0xFF, sizeof(out));
  a.interpPDLine(out, 24, pos, val, 3, 0);
  // Before the first position the first value is held.
  EXPECT_EQ(100, out[0]);
  EXPECT_EQ(100, out[2]);
  // Half-way between 100 at 2 and 180 at 10.
  EXPECT_EQ(140, out[6]);
  EXPECT_EQ(180, out[10]);
  EXPECT_EQ(20, out[18]);
  EXPECT_EQ(20, out[23]);
  // Reversed storage order is read as mirrored positions.
  unsigned short rpos[3] = {18, 10, 2};
  a.interpPDLine(out, 24, rpos, val, 3, 0);
  // Mirrored positions are 23 - 18 = 5, 23 - 10 = 13 and 23 - 2 = 21.
  EXPECT_EQ(100, out[5]);
  EXPECT_EQ(180, out[13]);
  EXPECT_EQ(20, out[21]);
  // Positions before the line start are interpolated from inside it.
  unsigned short early[2] = {2, 10};
  a.interpPDLine(out, 24, early, val, 2, 6);
  // With offset 6 the positions become -4 and 4, so cell 0 gets (4 x 180 + 4 x 100 + 4) / 8 = 140.
  EXPECT_EQ(140, out[0]);
  EXPECT_EQ(180, out[4]);
  // Positions outside the line are never written.
  unsigned short far[2] = {40, 50};
  unsigned short guard[12] = {};
  a.interpPDLine(guard + 1, 10, far, val, 2, 0);
  // The guard cells on either side of the ten-value line stay zero.
  EXPECT_EQ(0, guard[0]);
  EXPECT_EQ(0, guard[11]);
}

}  // namespace

namespace {

TEST(PdInterp, DualUpSamplingHelpers) {
  DualPdAlgo d(NSIspTuning::ESensorDev_Main);
  // A binning factor of 2 doubles the width.
  d.m_rPDConfig.i4PDBinFactorX = 2;
  // The first three values are the first left row of a 3 x 2 block; the right rows start at val +
  // 3, and every value after the first three is 100.
  unsigned short val[9] = {0, 30, 60, 100, 100, 100, 100, 100, 100};
  PD_AREA_T block = {0, 0, 3, 2, 0};
  unsigned short *oL = nullptr, *oR = nullptr;
  int W = 0, H = 0;
  // interpPD allocates both dense arrays and reports their size, 6 x 2.
  ASSERT_EQ(0, d.interpPD(&oL, &oR, W, H, block, val, val + 3));
  ASSERT_EQ(6, W);
  ASSERT_EQ(2, H);
  // Samples at dense positions 0, 3 and 6 of a row of 6.
  const unsigned short expect[6] = {0, 10, 20, 30, 40, 50};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(expect[i], oL[i]) << i;
  // The right side is 100 throughout, so its last dense value is too.
  EXPECT_EQ(100, oR[5]);
  NS3A::pd::FreeSamples(oL);
  NS3A::pd::FreeSamples(oR);

  unsigned int in[4] = {0, 8, 5, 1};
  unsigned int *uL = nullptr, *uR = nullptr;
  // The unsigned int overload up-samples two rows of two sums by the factor 2.
  ASSERT_EQ(0, d.interpPD(&uL, &uR, W, H, 2, 2, in, in));
  EXPECT_EQ(4, W);
  // Between 5 and 1 the step is (-4 + 1) >> 1 = -2, giving 3.
  const unsigned int up[8] = {0, 4, 8, 8, 5, 3, 1, 1};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(up[i], uL[i]) << i;
  // This overload's arrays are released with free, not FreeSamples.
  free(uL);
  free(uR);
  d.m_rPDConfig.i4PDBinFactorX = 1;
  // With a factor of 1 the rows come back unchanged.
  ASSERT_EQ(0, d.interpPD(&uL, &uR, W, H, 2, 2, in, in));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(in[i], uR[i]);
  free(uL);
  free(uR);

  unsigned short same[3];
  // With null positions and three values for three cells, the last value comes through as 60.
  d.interpPDLine(same, 3, val, 3, nullptr);
  EXPECT_EQ(60, same[2]);
}

}  // namespace
