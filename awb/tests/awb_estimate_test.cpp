#include <gtest/gtest.h>

#include "awb_fixture.h"
#include "camera_test_support.h"

namespace {

using awbtest::kNumX;
using awbtest::kNumY;
using awbtest::MakeAlgo;
using awbtest::MakeInit;
using awbtest::Scene;

// Grey under Tungsten (R/G 1.6, B/G 0.6) and under Daylight (1.0, 0.95).
constexpr double kTungR = 1.6, kTungB = 0.6;
constexpr double kDayR = 1.0, kDayB = 0.95;

void FillSplit(Scene& s, int tungstenCols) {
  for (int y = 0; y < kNumY; ++y) {
    for (int x = 0; x < kNumX; ++x) {
      const int lum = 1500 + 30 * ((x + 2 * y) % 7);
      const bool t = x < tungstenCols;
      s.Set(x, y, static_cast<int>(lum * (t ? kTungR : kDayR)), lum, static_cast<int>(lum * (t ? kTungB : kDayB)));
    }
  }
}

TEST(AwbLightStat, TwoIlluminantsFavourTheLargerOne) {
  auto a = MakeAlgo();
  Scene s;
  FillSplit(s, 85);  // 17 of 24 parent columns Tungsten
  AWB_INPUT_T in = s.Input(100, 0, 0);
  AWB_OUTPUT_T out{};
  ASSERT_EQ(a->handleAWB(in, out), 0);
  const AWB_LIGHT_STAT_T& st = a->core().m_rLightStat;
  EXPECT_EQ(st.i4LightParentBlkNum[AWB_LIGHT_TUNGSTEN], 17 * 18);
  EXPECT_EQ(st.i4LightParentBlkNum[AWB_LIGHT_DAYLIGHT], 7 * 18);
  EXPECT_EQ(a->core().m_i4NeutralParentBlkNum, 24 * 18);
  AWB_LIGHT_PROBABILITY_T p{};
  a->getLightProb(p);
  EXPECT_EQ(p.i4P0[1], AwbRoundDiv(100 * 17, 24));
  EXPECT_EQ(p.i4P[1] + p.i4P[5], 100);
  EXPECT_GT(p.i4P[1], p.i4P[5]);
  EXPECT_EQ(p.i4P[3], 0);
  EXPECT_EQ(a->m_i4LightExistFlag, 0x00100010);
  // Light points land in their areas (1/256 units).
  EXPECT_NEAR(st.rLightXY[1].i4X, 256 * log2(kTungB / kTungR), 3);
  EXPECT_NEAR(st.rLightXY[5].i4X, 256 * log2(kDayB / kDayR), 3);
  // Parent-block grid for the caller.
  std::vector<AWB_PARENT_BLK_STAT_T> grid(625);
  int nx = 0, ny = 0;
  a->getAWBParentStat(grid.data(), &nx, &ny);
  EXPECT_EQ(grid[0].i4Light, 1);
  EXPECT_EQ(grid[23].i4Light, 5);
  EXPECT_EQ(grid[25 * 17 + 23].i4BlkNum, 25);
  // The estimate is a mix nearer Tungsten's neutral gain.
  const double rT = 512 / kTungR, rD = 512 / kDayR;
  EXPECT_LT(a->m_rTargetGain.i4R, (rT + rD) / 2);
  EXPECT_GT(a->m_rTargetGain.i4R, rT - 5);
  EXPECT_EQ(out.i4PredictBranch, 0);
}

TEST(AwbLightStat, ErrorBlocksAndStrobeSkip) {
  auto init = MakeInit();
  awbtest::Put(*init, awb_tuning::kStrobeSkipPBX, 1);
  awbtest::Put(*init, awb_tuning::kStrobeSkipPBY, 1);
  auto a = MakeAlgo(init.get());
  Scene s;
  FillSplit(s, 0);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) s.SetFlags(x, y, 0xFE);  // first parent block all errors
  AWB_INPUT_T in = s.Input(100, 0, 0);
  AWB_OUTPUT_T out{};
  ASSERT_EQ(a->handleAWB(in, out), 0);
  EXPECT_EQ(a->core().m_i4ErrorBlkNum, 25);
  EXPECT_EQ(a->m_rParentBlkStat[0].i4Light, AWB_LIGHT_NONE);
  EXPECT_EQ(a->m_rParentBlkStat[0].i4BlkNum, 0);
  EXPECT_EQ(a->m_rParentBlkStat[0].i4Xr, 0);
  EXPECT_EQ(a->core().m_rLightStat.i4LightParentBlkNum[5], 24 * 18 - 1);

  // Strobe: outer parent ring skipped.
  in = s.Input(100, 0, 0, 1);
  ASSERT_EQ(a->handleAWB(in, out), 0);
  EXPECT_EQ(a->core().m_rLightStat.i4LightParentBlkNum[5], 22 * 16);
  EXPECT_EQ(a->core().m_i4ErrorBlkNum, 0);
}

TEST(AwbLightProb, FloorAndRenormalisation) {
  auto init = MakeInit();
  awbtest::Put(*init, awb_tuning::kP0FloorEnable, 1);
  awbtest::Put(*init, awb_tuning::kP0Floor, 10);
  awbtest::Put(*init, awb_tuning::kP0FloorTop, 30);
  auto a = MakeAlgo(init.get());
  AWB_LIGHT_STAT_T& st = a->core().m_rLightStat;
  st = AWB_LIGHT_STAT_T{};
  st.i4LightNormWeightSum[1] = 5;
  st.i4LightNormWeightSum[3] = 20;
  st.i4LightNormWeightSum[5] = 75;
  st.i4LightParentBlkNum[5] = 100;
  a->core().m_i4ParentBlkNum = 100;
  EXPECT_EQ(a->getLightProb0(), 0);
  EXPECT_EQ(a->core().m_rLightProb.i4P0[1], 0);
  EXPECT_EQ(a->core().m_rLightProb.i4P0[3], 17);
  EXPECT_EQ(a->core().m_rLightProb.i4P0[5], 83);
  st = AWB_LIGHT_STAT_T{};
  EXPECT_EQ(a->getLightProb0(), E_AWB_STATISTICS_ERROR);
  a->core().m_rLightProb = AWB_LIGHT_PROBABILITY_T{};
  EXPECT_EQ(a->estimateLight(), 0);
  EXPECT_EQ(a->m_i4LightExistFlag, 0);
}

TEST(AwbLightProb, LocusOffset) {
  auto a = MakeAlgo();
  AWB_ALGO_DATA_T d{};
  // Slope 1/1: a colour with log R/G equal to log B/G lies on the line.
  a->calculateDaylightLocusOffset_ext(&d, 1024, 512, 1024);
  EXPECT_EQ(d.i4Word[0], 4932);
  EXPECT_EQ(d.i4Word[1], 4932);
  EXPECT_EQ(d.i4Word[4], 1);
  EXPECT_EQ(d.i4Word[2], 4932);
  EXPECT_EQ(d.i4Word[6], 0);
  EXPECT_EQ(d.i4Word[7], AwbAlgoIp::getSquareRoot(2 * 4932 * 4932));
  a->calculateDaylightLocusOffset_ext(&d, 1024, 512, 512);
  EXPECT_EQ(d.i4Word[4], 0);  // below the line
  EXPECT_EQ(d.i4Word[2], 4932 / 2);
}

TEST(AwbTemporal, PredictorOrderAndWeights) {
  auto a = MakeAlgo();
  const int lvs[8] = {100, 60, 90, 120, 30, 40, 50, 70};
  for (int i = 0; i < 8; ++i) {
    a->m_rTemporalBuff[i] = AWB_TEMPORAL_BUFF_INFO_T{};
    a->m_rTemporalBuff[i].i4LV = lvs[i];
    a->m_rTemporalBuff[i].i4NeutralBlkNum = lvs[i] == 120 ? 50 : 10;
    a->m_rTemporalBuff[i].rMixXY = XY_COORDINATE_T{lvs[i], -lvs[i]};
    a->m_rTemporalBuff[i].rMixGain = AWB_GAIN_T{lvs[i], 512, 2 * lvs[i]};
  }
  a->m_i4TemporalBuffCount = 8;
  a->core().m_i4SceneLV = 95;
  AWB_TEMPORAL_BUFF_INFO_T out{};
  a->awb_temporal_xy_predictor(out);
  // Taken: 100, 90, 120, 70; 120 has the most neutral blocks: weight 8,
  // then 100, 90, 70 with 4, 2, 2.
  const int sum = 8 * 120 + 4 * 100 + 2 * 90 + 2 * 70;
  EXPECT_EQ(out.i4LV, (sum + 8) >> 4);
  EXPECT_EQ(out.rMixXY.i4X, sum / 16);
  EXPECT_EQ(out.rMixXY.i4Y, -sum / 16);
  EXPECT_EQ(out.rMixGain.i4B, (2 * sum + 8) >> 4);
  EXPECT_EQ(out.rMixGain.i4G, 512);

  // Three records: the fallback spatial point.
  a->m_i4TemporalBuffCount = 3;
  a->core().m_i4SceneLV = 500;  // above the global pair (0, 0): Spatial_H
  a->awb_temporal_xy_predictor(out);
  EXPECT_EQ(out.rMixXY.i4X, a->m_rSpatialXY[1].i4X);
  EXPECT_EQ(out.rMixNoPrefXY.i4Y, a->m_rSpatialXY[1].i4Y);
}

TEST(AwbTemporal, SpatialPredictorModes) {
  auto a = MakeAlgo();
  XY_COORDINATE_T o;
  a->awb_spatial_xy_predictor(200, 50, 150, 30, 0, o);
  EXPECT_EQ(o.i4X, a->m_rSpatialXY[1].i4X);
  a->awb_spatial_xy_predictor(10, 50, 150, 30, 1, o);
  EXPECT_EQ(o.i4X, a->m_rSpatialXY[2].i4X);
  a->awb_spatial_xy_predictor(10, 50, 150, 30, 0, o);
  EXPECT_EQ(o.i4X, a->m_rSpatialXY[0].i4X);
  a->awb_spatial_xy_predictor(100, 50, 150, 30, 0, o);
  EXPECT_EQ(o.i4X, AwbAlgoIp::INTERPOLATE(100, 50, 150, a->m_rSpatialXY[0].i4X, a->m_rSpatialXY[1].i4X));
  a->awb_spatial_xy_predictor(15, 50, 150, 30, 2, o);
  EXPECT_EQ(o.i4Y, AwbAlgoIp::INTERPOLATE(15, 0, 30, a->m_rSpatialXY[2].i4Y, a->m_rSpatialXY[0].i4Y));
}

TEST(AwbPreset, TableGainsAndNeutralArea) {
  auto init = MakeInit();
  for (int m = 2; m <= 9; ++m) awbtest::PutGain(*init, awb_tuning::kPresetGain + 12 * (m - 2), 400 + 20 * m, 512, 900 - 20 * m);
  auto a = MakeAlgo(init.get());
  // A frame whose blocks fall in no preset area: the table gain.
  Scene s;
  s.Fill(3.0, 3.0);  // far outside areas 0 and 1
  AWB_OUTPUT_T out{};
  for (int m = 2; m <= 9; ++m) {
    a->setAWBMode(static_cast<LIBSOL_AWB_MODE_T>(m));
    AWB_INPUT_T in = s.Input(100, 0, 0);
    ASSERT_EQ(a->handleAWB(in, out), 0);
    EXPECT_EQ(a->m_rTargetGain.i4R, 400 + 20 * m) << m;
    EXPECT_EQ(a->m_rTargetGain.i4B, 900 - 20 * m) << m;
    EXPECT_EQ(out.rPreviewAWBGainNoPreGain.i4R, 400 + 20 * m) << m;  // one-shot, mode change
  }
  // Mode 0 is neither preset nor manual: the step machine stops.
  a->setAWBMode(LIBSOL_AWB_MODE_OFF);
  AWB_INPUT_T in = s.Input(100, 0, 0);
  EXPECT_EQ(a->handleAWB(in, out), E_AWB_UNSUPPORT_MODE);
  EXPECT_EQ(a->m_i4CoreState, 0);
}

TEST(AwbPreset, ManualTemperature) {
  auto init = MakeInit();
  // Reference gains of Tungsten, WarmFluorescent, Fluorescent, Daylight, Shade.
  awbtest::PutGain(*init, awb_tuning::kLightGain + 12 * 1, 320, 512, 853);
  awbtest::PutGain(*init, awb_tuning::kLightGain + 12 * 2, 380, 512, 800);
  awbtest::PutGain(*init, awb_tuning::kLightGain + 12 * 3, 450, 512, 700);
  awbtest::PutGain(*init, awb_tuning::kLightGain + 12 * 5, 512, 512, 539);
  awbtest::PutGain(*init, awb_tuning::kLightGain + 12 * 6, 600, 512, 480);
  const int cct[5] = {2800, 3500, 4100, 5000, 6500};
  for (int i = 0; i < 5; ++i) awbtest::Put(*init, awb_tuning::kCCTTable + 4 * i, cct[i]);
  awbtest::Put(*init, awb_tuning::kMWBAreaHalfX, 20);
  awbtest::Put(*init, awb_tuning::kMWBAreaHalfY, 30);
  awbtest::PutGain(*init, awb_tuning::kMWBRefArea, 100, -300, 200);
  awbtest::Put(*init, awb_tuning::kMWBRefArea + 12, -200);
  auto a = MakeAlgo(init.get());
  LIGHT_AREA_T area{};
  camtest::LogCapture log;
  EXPECT_EQ(a->getMWBLightArea(5000, area), E_AWB_PARAMETER_ERROR);
  EXPECT_TRUE(log.Contains("[MWB] Not MWB Mode, Cur Mode 1", 'D', "AAA"));
  a->setAWBMode(LIBSOL_AWB_MODE_MWB);
  auto gainOf = [&](const AWB_GAIN_T& g) {
    XY_COORDINATE_T p;
    a->core().gain_to_xryr(g, p);
    AWB_GAIN_T back;
    a->core().xryr_to_gain(p, back);
    return back;
  };
  ASSERT_EQ(a->getMWBLightArea(1500, area), 0);  // clamped to 2000: Tungsten point
  EXPECT_EQ(a->m_rMWBGain.i4R, gainOf(AWB_GAIN_T{320, 512, 853}).i4R);
  ASSERT_EQ(a->getMWBLightArea(4100, area), 0);  // a table temperature
  EXPECT_EQ(a->m_rMWBGain.i4B, gainOf(AWB_GAIN_T{450, 512, 700}).i4B);
  ASSERT_EQ(a->getMWBLightArea(9500, area), 0);  // 2 x Shade - Daylight
  EXPECT_EQ(a->m_rMWBGain.i4R, gainOf(AWB_GAIN_T{688, 512, 421}).i4R);
  // Between Fluorescent and Daylight the point moves linearly.
  ASSERT_EQ(a->getMWBLightArea(4550, area), 0);
  XY_COORDINATE_T f, d;
  a->core().gain_to_xryr(AWB_GAIN_T{450, 512, 700}, f);
  a->core().gain_to_xryr(AWB_GAIN_T{512, 512, 539}, d);
  EXPECT_EQ(a->m_rMWBXY.i4X, AwbAlgoIp::INTERPOLATE(4550, 4100, 5000, f.i4X, d.i4X) >> 4);
  // The area is clipped to the reference area.
  EXPECT_LE(area.i4Right, 100);
  EXPECT_GE(area.i4Left, -300);
  EXPECT_EQ(area.i4Right - area.i4Left <= 40, true);
  // The manual gain is the default of the manual-temperature frames.
  Scene s;
  s.Fill(3.0, 3.0);
  AWB_INPUT_T in = s.Input(100, 0, 0);
  AWB_OUTPUT_T out{};
  ASSERT_EQ(a->handleAWB(in, out), 0);
  EXPECT_EQ(a->m_rTargetGain.i4R, a->m_rMWBGain.i4R);
}

TEST(AwbPanel, DampsAPanelFrameAndLeavesANormalOneAlone) {
  auto setup = [](bool panelOn) {
    auto init = MakeInit();
    awbtest::PutPanelTuning(*init);
    awbtest::Put(*init, awb_tuning::kPanelEnable, panelOn ? 1 : 0);
    awbtest::Put(*init, awb_tuning::kDefaultSmoothSpeed, 20);
    return MakeAlgo(init.get());
  };
  auto a = setup(true);
  AwbAlgoIp& c = a->core();
  c.m_i4ParentBlkNum = 100;
  c.m_rStatCalGain = AWB_GAIN_T{512, 512, 512};
  c.m_i4SceneLV = 40;

  // Normal frame: all parent blocks neutral, steady luma.
  c.m_i4NeutralParentBlkNum = 100;
  for (int i = 0; i < 6; ++i) {
    AWB_GAIN_T g{600, 512, 700};
    c.PreventPanelDamping(g, 1080000, 1080000, 1080000, 0, 0);
    EXPECT_EQ(g.i4R, 600);
    EXPECT_EQ(c.m_rPanel.i4P, 0);
    EXPECT_EQ(c.m_i4SmoothSpeed, 20);
  }

  // Panel: few neutral blocks, luma rises then falls with a reddening frame.
  a = setup(true);
  AwbAlgoIp& p = a->core();
  p.m_i4ParentBlkNum = 100;
  p.m_i4NeutralParentBlkNum = 10;
  p.m_rStatCalGain = AWB_GAIN_T{512, 512, 512};
  p.m_i4SceneLV = 40;
  const int lum[5] = {30, 30, 60, 60, 20};  // mean luma per block
  AWB_GAIN_T g{};
  for (int i = 0; i < 5; ++i) {
    const int sum = lum[i] * 10800;
    const int r = i == 2 ? sum * 2 : sum;  // frame turns blue-ish then back
    g = AWB_GAIN_T{600, 512, 700};
    p.PreventPanelDamping(g, r, sum, sum, 3000, 0);
  }
  EXPECT_EQ(p.m_rPanel.i4P0, 100);
  EXPECT_GT(p.m_rPanel.i4P1, 0);
  EXPECT_GT(p.m_rPanel.i4P, 0);
  EXPECT_NE(g.i4R, 600);  // pulled towards the frame's raw gain
  EXPECT_GT(p.m_i4SmoothSpeed, 20);

  // Protection off: the gain prediction resets the record.
  auto off = setup(false);
  off->core().m_rPanel.i4P = 50;
  off->predictAWBGain();
  EXPECT_EQ(off->core().m_rPanel.i4P, 0);
  EXPECT_EQ(off->core().m_rPanel.i4SatRatio, 100);
  EXPECT_EQ(off->core().m_i4SmoothSpeed, 20);
}

}  // namespace

namespace {

using awbtest::Put;

// Found by the object fuzzer: feature bounds are 1/256 units scaled by 16,
// which overflowed for tuning words such as 618,949,479.  The widest bounds
// now simply take every parent block.
TEST(AwbFeatureModes, ExtremeBoundsTakeEveryParentBlock) {
  auto init = MakeInit();
  const size_t e0 = awb_tuning::kExtraColorParam;
  Put(*init, e0 + 4 * 17, INT32_MAX);  // X upper
  Put(*init, e0 + 4 * 18, INT32_MIN);  // X lower
  Put(*init, e0 + 4 * 19, 618949479);  // Y upper
  Put(*init, e0 + 4 * 20, -618949479);
  Put(*init, e0 + 4 * 21, 0);          // G average bounds
  Put(*init, e0 + 4 * 22, INT32_MAX);
  Put(*init, awb_tuning::kFeatureParamF, 1);
  Put(*init, awb_tuning::kFeatureParamF + 20, INT32_MIN);  // X bound
  Put(*init, awb_tuning::kFeatureParamF + 24, INT32_MAX);  // Y bound
  auto a = MakeAlgo(init.get());
  Scene s;
  s.Fill(1.0, 1.0);
  AWB_OUTPUT_T out{};
  AWB_INPUT_T in = s.Input(100, 0, 0);
  ASSERT_EQ(a->handleAWB(in, out), 0);
  EXPECT_EQ(a->m_rExtraColor[0].i4Count, a->m_i4ParentBlkNumX * a->m_i4ParentBlkNumY);
}

// Fluorescent feature area of the tests below: with the Fluorescent light
// area (Right -150, Lower 150) the bounds X -350, Y 350, the vertex
// (-250, 250) and the ratio 128 (half).
void PutFluorescentFeature(AWB_INIT_INPUT_S& init) {
  const size_t f = awb_tuning::kFeatureParamF;
  Put(init, f + 16, 128);
  Put(init, f + 20, -350);
  Put(init, f + 24, 350);
  Put(init, f + 28, -250);
  Put(init, f + 32, 250);
}

TEST(AwbFeatureModes, DistanceAndAreaForms) {
  auto init = MakeInit();
  PutFluorescentFeature(*init);
  auto a = MakeAlgo(init.get());
  // Mode 0: 5 of 10 units from the reference, value 80 to (128 * 80) >> 8 = 40.
  EXPECT_EQ(a->shadeProcessingMode0({3, 4}, {0, 0}, {6, 8}, 80, 128), 60);
  EXPECT_EQ(a->shadeProcessingMode0({0, 0}, {0, 0}, {6, 8}, 80, 128), 80);
  EXPECT_EQ(a->shadeProcessingMode0({30, 40}, {0, 0}, {6, 8}, 80, 128), 40);
  // Points far apart do not overflow the squared distance.
  EXPECT_EQ(a->shadeProcessingMode0({INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN}, {6, 8}, 80, 128), 40);

  // Mode 1 over the area {Right -150, Left -350, Upper 350, Lower 150}.
  a->m_rLightPredict[AWB_LIGHT_FLUORESCENT].i4EqvProb = 80;
  // 50 of 100 units right of the vertex: halfway from 40 to 80.
  EXPECT_EQ(a->shadeProcessingMode1(AWB_LIGHT_FLUORESCENT, {-200, 250}), 60);
  // On the lower edge straight below the vertex: the edge value.
  EXPECT_EQ(a->shadeProcessingMode1(AWB_LIGHT_FLUORESCENT, {-250, 150}), 80);
  EXPECT_EQ(a->shadeProcessingMode1(AWB_LIGHT_FLUORESCENT, {-250, 250}), 40);
  // Other lights give their trust unchanged.
  a->m_rLightPredict[AWB_LIGHT_DAYLIGHT].i4EqvProb = 33;
  EXPECT_EQ(a->shadeProcessingMode1(AWB_LIGHT_DAYLIGHT, {-200, 250}), 33);
  camtest::LogCapture log;
  EXPECT_EQ(a->shadeProcessingMode1(static_cast<AWB_LIGHT_SRC_T>(8), {0, 0}), 0);
  EXPECT_TRUE(log.Contains("light 8 outside 0..7", 'E', "AAA"));
}

TEST(AwbFeatureModes, EqvDaylightLocusProb) {
  auto init = MakeInit();
  awbtest::PutTable(*init, awb_tuning::kEqvLVProbLUT + 76 * AWB_LIGHT_DAYLIGHT, 19, 80);
  const size_t f = awb_tuning::kFeatureParamF;
  Put(*init, f, 1);       // enabled
  Put(*init, f + 4, 1);   // area form
  Put(*init, f + 8, 50);  // LV ramp 50..100
  Put(*init, f + 12, 100);
  PutFluorescentFeature(*init);
  auto a = MakeAlgo(init.get());
  a->core().m_i4SceneLV = 100;
  AWB_LIGHT_STAT_T& st = a->core().m_rLightStat;
  const XY_COORDINATE_T untouched{7, 7};
  a->m_rLightPredict[AWB_LIGHT_DAYLIGHT].rEqvXY = untouched;
  // Half the count threshold: half of the LV probability.
  st.i4LightParentBlkNum[AWB_LIGHT_DAYLIGHT] = 5;
  a->m_i4LightCntThr[AWB_LIGHT_DAYLIGHT] = 10;
  ASSERT_EQ(a->calculateEqvDaylightLocusProb(AWB_LIGHT_DAYLIGHT), 0);
  EXPECT_EQ(a->m_rLightPredict[AWB_LIGHT_DAYLIGHT].i4LVProb, 80);
  EXPECT_EQ(a->m_rLightPredict[AWB_LIGHT_DAYLIGHT].i4EqvProb, 40);
  EXPECT_EQ(a->m_i4LowCntFlag[AWB_LIGHT_DAYLIGHT], 1);
  // Only the probabilities: the blend is left to the equivalent gain.
  EXPECT_EQ(a->m_rLightPredict[AWB_LIGHT_DAYLIGHT].rEqvXY.i4X, untouched.i4X);
  st.i4LightParentBlkNum[AWB_LIGHT_DAYLIGHT] = 12;
  ASSERT_EQ(a->calculateEqvDaylightLocusProb(AWB_LIGHT_DAYLIGHT), 0);
  EXPECT_EQ(a->m_rLightPredict[AWB_LIGHT_DAYLIGHT].i4EqvProb, 80);
  EXPECT_EQ(a->m_i4LowCntFlag[AWB_LIGHT_DAYLIGHT], 0);
  // Fluorescent (LV probability 100) with every parent block in the feature
  // bucket, at the top of the LV ramp: the area form's value replaces 100,
  // halfway between the vertex value (128 * 100) >> 8 = 50 and 100.
  st.i4LightParentBlkNum[AWB_LIGHT_FLUORESCENT] = 4;
  a->m_rFeatureF = AwbFeatureBucket{4, 0, -200, 250};
  ASSERT_EQ(a->calculateEqvDaylightLocusProb(AWB_LIGHT_FLUORESCENT), 0);
  EXPECT_EQ(a->m_rFeatureF.i4Prob, 75);
  EXPECT_EQ(a->m_rLightPredict[AWB_LIGHT_FLUORESCENT].i4EqvProb, 75);
  EXPECT_EQ(a->calculateEqvDaylightLocusProb(static_cast<AWB_LIGHT_SRC_T>(-1)), E_AWB_PARAMETER_ERROR);
}

// The exported per-light members run the steps the frame's prediction runs.
TEST(AwbPerLightPrediction, FamilyRepeatsTheFrameSteps) {
  auto a = MakeAlgo();
  Scene s;
  FillSplit(s, kNumX / 2);
  AWB_OUTPUT_T out{};
  AWB_INPUT_T in = s.Input(100, 0, 0);
  ASSERT_EQ(a->handleAWB(in, out), 0);
  for (int l : {AWB_LIGHT_TUNGSTEN, AWB_LIGHT_DAYLIGHT}) {
    ASSERT_NE((a->m_i4LightExistFlag >> (4 * l)) & 1, 0) << l;
  }
  a->m_i4CustSample[AWB_LIGHT_TUNGSTEN][1] = 30;  // customer mix weight
  a->m_i4CustSample[AWB_LIGHT_DAYLIGHT][1] = 30;
  const AWB_LIGHT_PREDICT_T tung = a->m_rLightPredict[AWB_LIGHT_TUNGSTEN];
  const AWB_LIGHT_PREDICT_T day = a->m_rLightPredict[AWB_LIGHT_DAYLIGHT];
  auto same = [](const AWB_LIGHT_PREDICT_T& x, const AWB_LIGHT_PREDICT_T& y) {
    return memcmp(&x, &y, sizeof(x)) == 0;
  };
  auto custEmpty = [&](int l) {
    for (int k = 9; k < 18; ++k)
      if (a->m_i4CustSample[l][k] != 0) return false;
    return true;
  };
  auto clear = [&](int l) {
    memset(&a->m_rLightPredict[l], 0, sizeof(AWB_LIGHT_PREDICT_T));
    for (int k = 9; k < 18; ++k) a->m_i4CustSample[l][k] = 0;
  };
  clear(AWB_LIGHT_TUNGSTEN);
  EXPECT_EQ(a->predictAWBGainIP_Tungsten(), 0);
  EXPECT_TRUE(same(a->m_rLightPredict[AWB_LIGHT_TUNGSTEN], tung));
  EXPECT_TRUE(custEmpty(AWB_LIGHT_TUNGSTEN));
  EXPECT_EQ(a->predictAWBGainCust_Tungsten(), 0);
  EXPECT_FALSE(custEmpty(AWB_LIGHT_TUNGSTEN));
  // Statistics gain of the customer record: the light's own rgb_to_gain.
  AWB_GAIN_T statGain;
  const AWB_LIGHT_STAT_T& st = a->core().m_rLightStat;
  a->core().rgb_to_gain(st.i4LightCalSumR[1], st.i4LightCalSumG[1], st.i4LightCalSumB[1], statGain);
  EXPECT_EQ(a->m_i4CustSample[AWB_LIGHT_TUNGSTEN][9], statGain.i4R);
  EXPECT_EQ(a->m_i4CustSample[AWB_LIGHT_TUNGSTEN][11], statGain.i4B);

  clear(AWB_LIGHT_DAYLIGHT);
  EXPECT_EQ(a->predictAWBGain_Daylight(), 0);
  EXPECT_TRUE(same(a->m_rLightPredict[AWB_LIGHT_DAYLIGHT], day));
  EXPECT_FALSE(custEmpty(AWB_LIGHT_DAYLIGHT));
  // A light that is not in the frame still gets a spatial prediction.
  clear(AWB_LIGHT_SHADE);
  EXPECT_EQ(a->predictAWBGainIP_Shade(), 0);
  EXPECT_NE(a->m_rLightPredict[AWB_LIGHT_SHADE].rSpatGain.i4G, 0);
}

TEST(AwbMixGain, AccumulatesFaceAndLightShares) {
  auto a = MakeAlgo();
  AWB_LIGHT_PROBABILITY_T prob{};
  prob.i4PFinal[2] = 60;
  prob.i4PFace[2] = 40;
  a->core().m_rFaceAst.m_rFaceAstLightGain[2] = AWB_GAIN_T{600, 512, 400};
  AWB_GAIN_T acc{10, 20, 30};
  EXPECT_EQ(a->accumulateMixGain(2, AWB_GAIN_T{500, 512, 700}, prob, acc), 0);
  EXPECT_EQ(acc.i4R, 10 + 40 * 600 + 60 * 500);
  EXPECT_EQ(acc.i4G, 20 + 100 * 512);
  EXPECT_EQ(acc.i4B, 30 + 40 * 400 + 60 * 700);
  // A corrupted gain saturates the sum instead of wrapping it.
  acc = AWB_GAIN_T{INT32_MAX - 5, 0, INT32_MIN + 5};
  a->accumulateMixGain(2, AWB_GAIN_T{INT32_MAX, 0, INT32_MIN}, prob, acc);
  EXPECT_EQ(acc.i4R, INT32_MAX);
  EXPECT_EQ(acc.i4B, INT32_MIN);
  EXPECT_EQ(a->accumulateMixGain(9, AWB_GAIN_T{}, prob, acc), E_AWB_PARAMETER_ERROR);
}

TEST(AwbTemporal, SortOrders) {
  auto rec = [](int ref, int lv, int neutral) {
    AWB_TEMPORAL_BUFF_INFO_T r{};
    r.i4RefLV = ref;
    r.i4LV = lv;
    r.i4NeutralBlkNum = neutral;
    return r;
  };
  // Nearer to the reference first; equal distances are not ordered.
  EXPECT_TRUE(awb_lv_sort(rec(95, 100, 0), rec(95, 120, 0)));
  EXPECT_FALSE(awb_lv_sort(rec(95, 120, 0), rec(95, 100, 0)));
  EXPECT_FALSE(awb_lv_sort(rec(95, 100, 0), rec(95, 90, 0)));
  EXPECT_FALSE(awb_lv_sort(rec(95, 90, 0), rec(95, 100, 0)));
  EXPECT_TRUE(awb_lv_sort(rec(0, 1, 0), rec(INT32_MIN, INT32_MAX, 0)));
  EXPECT_FALSE(awb_lv_sort(rec(INT32_MIN, INT32_MAX, 0), rec(0, 1, 0)));
  // More neutral parent blocks first.
  EXPECT_TRUE(awb_neutral_sort(rec(0, 0, 5), rec(0, 0, 3)));
  EXPECT_FALSE(awb_neutral_sort(rec(0, 0, 3), rec(0, 0, 5)));
  EXPECT_FALSE(awb_neutral_sort(rec(0, 0, 3), rec(0, 0, 3)));
}

}  // namespace
