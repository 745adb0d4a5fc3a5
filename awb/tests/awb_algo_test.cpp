/*
 * Unit tests for the white-balance object, covering the per-device factory, initialisation and
 * rejected tunings, derived parameters, module pre-gains, convergence, colour temperature, output
 * gain formatting, customer gains, setters, debug gains and lookup tables. Most tests follow one
 * pattern: take the fixture tuning from MakeInit, patch words by byte offset with Put or PutGain,
 * and build the object with MakeAlgo or with setAWBStatConfig followed by initAWB or
 * updateAWBParam. They then set members directly, call one step, and compare members or outputs
 * with values worked out from the tuning. A LogCapture or ScopedProperty is opened before the call
 * whose log or property behaviour is checked.
 */
#include <gtest/gtest.h>

#include "awb_fixture.h"
#include "camera_test_support.h"

namespace {

using awbtest::MakeAlgo;
using awbtest::MakeInit;

// Device values 1, 2, 4 and 8 each get their own object, and asking twice for a device returns the
// same pointer. Device 3 falls back to device 1 with an error log. After destroyInstance, the test
// expects createInstance(1) to hand back the same address.
TEST(AwbFactory, OneObjectPerDeviceAndBadDeviceSelectsDeviceOne) {
  NS3A::IAwbAlgo* d1 = NS3A::IAwbAlgo::createInstance<NS3A::EAAAOpt_Default>(1);
  ASSERT_NE(d1, nullptr);
  EXPECT_EQ(d1, NS3A::IAwbAlgo::createInstance<NS3A::EAAAOpt_Default>(1));
  NS3A::IAwbAlgo* others[3] = {NS3A::IAwbAlgo::createInstance<NS3A::EAAAOpt_Default>(2),
                               NS3A::IAwbAlgo::createInstance<NS3A::EAAAOpt_Default>(4),
                               NS3A::IAwbAlgo::createInstance<NS3A::EAAAOpt_Default>(8)};
  for (auto* o : others) EXPECT_NE(o, d1);
  EXPECT_NE(others[0], others[1]);
  EXPECT_NE(others[1], others[2]);
  // The capture must be open before the bad-device call so that its error line is recorded.
  camtest::LogCapture log;
  EXPECT_EQ(NS3A::IAwbAlgo::createInstance<NS3A::EAAAOpt_Default>(3), d1);
  EXPECT_TRUE(log.Contains("[getInstance()] Err:   157:, i4SensorDev = 3", 'E', "AAA"));
  d1->destroyInstance();
  EXPECT_EQ(NS3A::IAwbAlgo::createInstance<NS3A::EAAAOpt_Default>(1), d1);
}

// On a fresh object, before any configuration, the state is 0, CCT 5000 and LV 80.
TEST(AwbInit, StateAndInitialOutput) {
  auto a = std::make_unique<AwbAlgo>(2);
  EXPECT_EQ(a->getAwbState(), 0);
  EXPECT_EQ(a->getCCT(), 5000);
  EXPECT_EQ(a->getSceneLV(), 80);
  AWB_LIGHT_PROBABILITY_T prob;
  // The 0x5A fill shows that getLightProb writes the probabilities rather than leaving them as
  // they were.
  memset(&prob, 0x5A, sizeof(prob));
  EXPECT_EQ(a->getLightProb(prob), 0);
  EXPECT_EQ(prob.i4P[3], 0);
  AWB_DEBUG_INFO_T info;
  AWB_DEBUG_DATA_T data;
  EXPECT_EQ(a->getDebugInfo(info, data), 0);
  EXPECT_EQ(info.Tag[0].u4FieldID, 0u);
  EXPECT_EQ(info.Tag[1420].u4FieldValue, 0u);

  // After configuration and a successful initAWB, the state moves from 0 to 1.
  a->setAWBStatConfig(awbtest::MakeConfig(), 1920, 1080);
  auto init = MakeInit();
  awbtest::PutGain(*init, awb_tuning::kTemporal, 700, 512, 400);
  awbtest::PutGain(*init, awb_tuning::kD65Gain, 1024, 512, 768);
  AWB_OUTPUT_T out{};
  AWB_GAIN_T g1{}, g2{}, g3{};
  EXPECT_EQ(a->initAWB(*init, out, g1, g2, g3), 0);
  EXPECT_EQ(a->getAwbState(), 1);
  EXPECT_EQ(g1.i4R, 512);
  EXPECT_EQ(g2.i4B, 512);
  // Before any frame the frame mode is 0: the Temporal gain itself,
  // normalised to a smallest channel of 512.
  EXPECT_EQ(out.rPreviewAWBGainNoPreGain.i4R, 700);
  // Worked example: Temporal is {700, 512, 400}, so the smallest channel is 400. R becomes
  // 700*512/400 = 896, G becomes 512*512/400, about 655, and B becomes 512.
  EXPECT_EQ(out.rPreviewAWBGain.i4R, AwbRoundDiv(700 * 512, 400));
  EXPECT_EQ(out.rPreviewAWBGain.i4G, AwbRoundDiv(512 * 512, 400));
  EXPECT_EQ(out.rPreviewAWBGain.i4B, 512);
  EXPECT_EQ(out.rCaptureAWBGain.i4R, out.rPreviewAWBGain.i4R);
  EXPECT_EQ(out.i4PredictBranch, 2);
  EXPECT_EQ(out.i4PanelSatRatio, 100);
  EXPECT_EQ(out.i4CCT, 5000);
  EXPECT_EQ(out.i4AWBMode, LIBSOL_AWB_MODE_AUTO);

  AWB_ASD_INFO_T asd{};
  EXPECT_EQ(a->getASDInfo(asd), 0);
  // The D65 tuning gain {1024, 512, 768} is reported divided by 4 (1/128 units), which gives 256
  // and 192.
  EXPECT_EQ(asd.i4AWBRgain_D65_X128, 256);
  EXPECT_EQ(asd.i4AWBBgain_D65_X128, 192);
  EXPECT_EQ(asd.i4AWBRgain_CWF_X128, (512 + 40) >> 2);
  EXPECT_EQ(asd.i4AWBRgain_X128, 0);
}

// Each case corrupts a single tuning word. A new object per case keeps one failure from leaking
// into the next.
TEST(AwbInit, RejectedTuningKeepsTheObjectUninitialised) {
  struct Case {
    const char* what;
    size_t off;
    int value;
  } cases[] = {
      {"rotation unit", awb_tuning::kRotationMatrixUnit, 255},
      {"slope denominator", awb_tuning::kSlopeDenominator, 0},
      {"D65 gain", awb_tuning::kD65Gain + 4, 0},
      {"Spatial_L", awb_tuning::kSpatialL, 0},
      {"Spatial_H", awb_tuning::kSpatialH + 8, 0},
      {"Temporal", awb_tuning::kTemporal + 4, 0},
  };
  for (const Case& c : cases) {
    auto a = std::make_unique<AwbAlgo>(1);
    a->setAWBStatConfig(awbtest::MakeConfig(), 1920, 1080);
    auto init = MakeInit();
    awbtest::Put(*init, c.off, c.value);
    camtest::LogCapture log;
    AWB_OUTPUT_T out{};
    AWB_GAIN_T g1{}, g2{}, g3{};
    EXPECT_EQ(a->initAWB(*init, out, g1, g2, g3), E_AWB_PARAMETER_ERROR) << c.what;
    EXPECT_EQ(a->getAwbState(), 0) << c.what;
    EXPECT_TRUE(log.Contains("[updateAWBParam()] Err:  2527:, [1] E_AWB_PARAMETER_ERROR!!", 'E', "AAA")) << c.what;
    // The tuning is left uncopied, and because the state stays 0 the next handleAWB is refused
    // with a state error.
    EXPECT_EQ(a->core().TuningInt(awb_tuning::kNormGainTarget), 0) << c.what;  // nothing copied
    awbtest::Scene scene;
    scene.Fill(1.0, 1.0);
    AWB_INPUT_T in = scene.Input();
    EXPECT_EQ(a->handleAWB(in, out), E_AWB_STATE_ERROR) << c.what;
  }
}

// An RcCnv of 5 is reset to 0 with a log line, which is written only because the debug property is
// on. Slope 3 over -4 gives numerator squared 9, denominator squared 16 and product -12.
TEST(AwbParam, DerivedConstantsAndRcCnv) {
  auto init = MakeInit();
  init->i4RcCnv = 5;
  awbtest::Put(*init, awb_tuning::kSlopeNumerator, 3);
  awbtest::Put(*init, awb_tuning::kSlopeDenominator, -4);
  camtest::ScopedProperty logOn("debug.awb.enable", "1");
  camtest::LogCapture log;
  auto a = std::make_unique<AwbAlgo>(1);
  a->setAWBStatConfig(awbtest::MakeConfig(), 1920, 1080);
  EXPECT_EQ(a->updateAWBParam(*init), 0);
  EXPECT_EQ(a->core().i4RcCnv, 0);
  EXPECT_TRUE(log.Contains("RcCnv assign to 0"));
  EXPECT_EQ(a->m_i4SlopeNum2, 9);
  EXPECT_EQ(a->m_i4SlopeDen2, 16);
  EXPECT_EQ(a->m_i4SlopeNumDen, -12);
  // On the fixture grid the parent blocks come to 24 by 18.
  EXPECT_EQ(a->m_i4ParentBlkNumX, 24);
  EXPECT_EQ(a->m_i4ParentBlkNumY, 18);
  EXPECT_EQ(a->core().m_i4ParentBlkNum, 24 * 18);
  EXPECT_EQ(a->m_i4QuarterRowNum, 30);
  EXPECT_EQ(a->core().i4InitTailWord, 77);
  EXPECT_EQ(a->core().m_rStatConfig.rPreGain1.i4R, 512);
  // Spatial points: Spatial_L over StatCal (1x) in the plane.
  XY_COORDINATE_T xy;
  a->core().gain_to_xryr(AWB_GAIN_T{400, 512, 700}, xy);
  EXPECT_EQ(a->m_rSpatialXY[0].i4X, xy.i4X);
  EXPECT_EQ(a->m_rSpatialXY[0].i4Y, xy.i4Y);
}

// A 200 by 80 grid yields 25 by 16 parent blocks and logs an error from updateAWBParam.
TEST(AwbParam, GridBeyondTheParentAreaIsClipped) {
  auto init = MakeInit();
  init->i4InitWords[0] = 200;
  init->i4InitWords[1] = 80;
  camtest::LogCapture log;
  auto a = std::make_unique<AwbAlgo>(1);
  EXPECT_EQ(a->updateAWBParam(*init), 0);
  EXPECT_EQ(a->m_i4ParentBlkNumX, 25);
  EXPECT_EQ(a->m_i4ParentBlkNumY, 16);
  EXPECT_TRUE(log.Contains("[updateAWBParam()] Err:", 'E', "AAA"));
}

// Writes four consecutive words, R, Gr, Gb and B, starting at off.
void PutValues(AWB_INIT_INPUT_S& in, size_t off, int r, int gr, int gb, int b) {
  awbtest::Put(in, off, r);
  awbtest::Put(in, off + 4, gr);
  awbtest::Put(in, off + 8, gb);
  awbtest::Put(in, off + 12, b);
}

// When the unit and golden values are equal, every pre-gain stays at unity (512).
TEST(AwbPreGain, ModuleCalibration) {
  // Equal unit and golden values: no correction.
  auto init = MakeInit();
  PutValues(*init, awb_tuning::kUnitValueH, 300, 500, 502, 250);
  PutValues(*init, awb_tuning::kGoldenValueH, 300, 500, 502, 250);
  auto a = MakeAlgo(init.get());
  EXPECT_EQ(a->core().PreGain1.i4R, 512);
  EXPECT_EQ(a->core().PreGain1.i4B, 512);
  EXPECT_EQ(a->core().PreGain1M.i4R, 512);

  // Unit module redder than the golden one; two gain sets: L from the M
  // tuning triples, M the mean of PreGain1 and PreGain1L.
  PutValues(*init, awb_tuning::kUnitValueH, 330, 500, 500, 250);
  PutValues(*init, awb_tuning::kGoldenValueH, 300, 500, 500, 250);
  awbtest::PutGain(*init, awb_tuning::kUnitGainM, 600, 512, 400);
  awbtest::PutGain(*init, awb_tuning::kGoldenGainM, 500, 512, 500);
  init->i4GainSetNum = 2;
  camtest::ScopedProperty logOn("debug.awb.enable", "1");
  camtest::LogCapture log;
  // MakeAlgo runs again on the patched tuning, with debug logging on so that the variation message
  // appears.
  a = MakeAlgo(init.get());
  AwbAlgoIp& c = a->core();
  // Unit gain R = 500*512/330, golden 500*512/300: their quotient.
  EXPECT_EQ(c.PreGain1.i4R, AwbRoundDiv(int64_t{AwbRoundDiv(500 * 512, 330)} * 512, AwbRoundDiv(500 * 512, 300)));
  EXPECT_EQ(c.PreGain1.i4G, 512);
  EXPECT_EQ(c.PreGain1.i4B, 512);
  EXPECT_EQ(c.PreGain1L.i4R, AwbRoundDiv(600 * 512, 500));
  EXPECT_EQ(c.PreGain1L.i4B, AwbRoundDiv(400 * 512, 500));
  EXPECT_EQ(c.PreGain1M.i4R, (c.PreGain1L.i4R + c.PreGain1.i4R) >> 1);
  EXPECT_EQ(c.PreGain1M.i4B, (c.PreGain1L.i4B + c.PreGain1.i4B) >> 1);
  EXPECT_TRUE(log.Contains("PreGain1 over module variation"));
}

// With debug option 1, a set gainR property replaces R and channels without a property get 512.
// The property is dropped when its block ends.
TEST(AwbPreGain, DebugOptionOverridesPreGain) {
  auto init = MakeInit();
  PutValues(*init, awb_tuning::kUnitValueH, 330, 500, 500, 250);
  PutValues(*init, awb_tuning::kGoldenValueH, 300, 500, 500, 250);
  auto a = MakeAlgo(init.get());
  a->m_u4DebugOption = 1;
  {
    camtest::ScopedProperty r("debug.awb.gainR", "600");
    a->updatePreGain1Param();
  }
  EXPECT_EQ(a->core().PreGain1.i4R, 600);
  EXPECT_EQ(a->core().PreGain1.i4G, 512);  // unset: 512
  // Option 3 takes the computed module pre-gain again, so R is neither the property value nor
  // unity.
  a->m_u4DebugOption = 3;
  a->updatePreGain1Param();
  EXPECT_NE(a->core().PreGain1.i4R, 600);
  EXPECT_NE(a->core().PreGain1.i4R, 512);
}

// One convergence case: speed mode, smoothing enable, mode-change flag, scene LV, smooth speed,
// then the previous, target and expected gains.
struct ConvCase {
  const char* what;
  int speedMode, smoothEn, modeChange, lv, speed;
  AWB_GAIN_T prev, target, expect;
};

// Worked: at LV 70, halfway between ThrL 20 and ThrH 120, R steps from 512 halfway to 800, giving
// 656, and B from 512 to 400 gives 456. Smooth speed 50 gives the same halfway step. Speed 0 moves
// each channel by one. A gain already within the stable distance jumps straight to the target, and
// a mode change forces a jump even at ThrL.
TEST(AwbConvergence, Table) {
  const ConvCase cases[] = {
      {"one-shot, smoothing off", 0, 0, 0, 50, 0, {512, 512, 512}, {800, 512, 400}, {800, 512, 400}},
      {"one-shot at ThrL holds", 0, 1, 0, 20, 0, {512, 512, 512}, {800, 512, 400}, {512, 512, 512}},
      {"one-shot at ThrH jumps", 0, 1, 0, 120, 0, {512, 512, 512}, {800, 512, 400}, {800, 512, 400}},
      {"one-shot halfway", 0, 1, 0, 70, 0, {512, 512, 512}, {800, 512, 400}, {656, 512, 456}},
      {"one-shot mode change", 0, 1, 1, 20, 0, {512, 512, 512}, {800, 512, 400}, {800, 512, 400}},
      {"smooth half speed", 1, 0, 0, 50, 50, {512, 512, 512}, {800, 512, 400}, {656, 512, 456}},
      {"smooth speed 0 steps one", 1, 0, 0, 50, 0, {512, 512, 512}, {800, 512, 400}, {513, 512, 511}},
      {"smooth stable jumps", 1, 0, 0, 50, 0, {799, 512, 401}, {800, 512, 400}, {800, 512, 400}},
  };
  for (const ConvCase& c : cases) {
    auto init = MakeInit();
    awbtest::Put(*init, awb_tuning::kSmoothEnable, c.smoothEn);
    awbtest::Put(*init, awb_tuning::kSmoothLVThrL, 20);
    awbtest::Put(*init, awb_tuning::kSmoothLVThrH, 120);
    auto a = MakeAlgo(init.get());
    a->m_bModeChange = c.modeChange;
    a->core().m_eSpeedMode = c.speedMode;
    a->core().m_i4SceneLV = c.lv;
    a->core().m_i4SmoothSpeed = c.speed;
    // With input state 1, slot 1 is the one that converges. The test then checks that slot 3 still
    // equals slot 0.
    a->m_i4InputAwbState = 1;
    a->m_rConvGain[1] = c.prev;
    a->m_rConvNoPrefGain[1] = c.prev;
    a->m_rTargetGain = c.target;
    a->m_rTargetNoPrefGain = c.target;
    a->convergenceSpeedControl();
    EXPECT_EQ(a->m_rConvGain[1].i4R, c.expect.i4R) << c.what;
    EXPECT_EQ(a->m_rConvGain[1].i4G, c.expect.i4G) << c.what;
    EXPECT_EQ(a->m_rConvGain[1].i4B, c.expect.i4B) << c.what;
    EXPECT_EQ(a->m_rConvNoPrefGain[1].i4R, c.expect.i4R) << c.what;
    // The mode-change flag is cleared by the call.
    EXPECT_EQ(a->m_bModeChange, 0) << c.what;
    EXPECT_EQ(a->m_rConvGain[3].i4R, a->m_rConvGain[0].i4R) << c.what;  // capture state untouched
  }
}

// One-shot convergence writes the stable flag from the smooth branch's test
// (squared R/B distance to the target at most i4StableThr, 4 here), taken
// after its step; the flag before the call must not survive it.
TEST(AwbConvergence, StableFlagAfterTheStep) {
  // Worked distances: 801/401 against 800/400 is 1+1 = 2, so stable. 803 against 800 is 9, so not.
  // The halfway step leaves a distance far above 4. At the int limits the R and B differences do
  // not fit in 32 bits, and the case expects not stable.
  struct Case {
    const char* what;
    int speedMode, lv, flagBefore;
    AWB_GAIN_T prev, target;
    int flag;
  } cases[] = {
      {"one-shot jump", 0, 120, 0, {512, 512, 512}, {800, 512, 400}, 1},
      {"one-shot halfway", 0, 70, 1, {512, 512, 512}, {800, 512, 400}, 0},
      {"one-shot held at ThrL, on the target", 0, 20, 0, {801, 512, 401}, {800, 512, 400}, 1},
      {"one-shot held at ThrL, off the target", 0, 20, 1, {803, 512, 400}, {800, 512, 400}, 0},
      {"smooth, within the threshold", 1, 70, 0, {801, 512, 401}, {800, 512, 400}, 1},
      {"smooth, gains at the int limits",
       1,
       70,
       1,
       {INT32_MIN, 512, INT32_MIN},
       {INT32_MAX, 512, INT32_MAX},
       0},
  };
  for (const Case& c : cases) {
    auto init = MakeInit();
    awbtest::Put(*init, awb_tuning::kSmoothEnable, 1);
    awbtest::Put(*init, awb_tuning::kSmoothLVThrL, 20);
    awbtest::Put(*init, awb_tuning::kSmoothLVThrH, 120);
    auto a = MakeAlgo(init.get());
    a->core().m_eSpeedMode = c.speedMode;
    a->core().m_i4SceneLV = c.lv;
    a->core().m_i4SmoothSpeed = 50;
    a->m_i4AwbStable = c.flagBefore;
    // The previous gain goes into slot 0, so the case does not depend on which slot is active.
    a->m_rConvGain[0] = a->m_rConvNoPrefGain[0] = c.prev;
    a->m_rTargetGain = a->m_rTargetNoPrefGain = c.target;
    a->convergenceSpeedControl();
    EXPECT_EQ(a->m_i4AwbStable, c.flag) << c.what;
  }
}

// X at or below -400 clamps to 2300 K, and at or above 150 to 7500 K. Between table points the
// interpolation works in reciprocal temperature, so -300 round-trips 2800 through 1000000/2800 =
// 357 to give 2801.
TEST(AwbColourTemperature, FromThePlaneX) {
  auto a = MakeAlgo();
  struct Case {
    int x;  // plane X in 1/256 units
    int cct;
  } cases[] = {
      {-500, 2300}, {-400, 2300}, {200, 7500}, {150, 7500}, {-20, 5000}, {-300, 1000000 / (1000000 / 2800)},
      // Halfway between 4000 K and 5000 K in reciprocal temperature:
      // m = 65 * (200 - 250) / 130 + 250 = 225.
      {-85, 1000000 / 225},
  };
  for (const Case& c : cases) EXPECT_EQ(a->CctFromX(c.x), c.cct) << c.x;
  // Exactly at an inner point: reciprocal of the reciprocal.
  auto init = MakeInit();
  // Putting 5100 K at that table point gives 1000000/5100 = 196, and 1000000/196 = 5102.
  awbtest::Put(*init, awb_tuning::kCCTTable + 12, 5100);
  a = MakeAlgo(init.get());
  EXPECT_EQ(a->CctFromX(-20), 5102);
}

// Found by the object fuzzer: fluorescent and CWF reference points of
// -1,768,693,804 overflowed their sum for the fluorescent index midpoint.
TEST(AwbColourTemperature, FluorescentIndexOfExtremeReferencePoints) {
  // Points 3 and 4 get the extreme value in their second word, point 7 gets INT32_MIN, and the
  // limit reference gets INT32_MAX.
  auto init = MakeInit();
  awbtest::Put(*init, awb_tuning::kLightRefXY + 8 * 3 + 4, -1768693804);
  awbtest::Put(*init, awb_tuning::kLightRefXY + 8 * 4 + 4, -1768693804);
  awbtest::Put(*init, awb_tuning::kLightRefXY + 8 * 7 + 4, INT32_MIN);
  awbtest::Put(*init, awb_tuning::kStatLimitRefY, INT32_MAX);
  auto a = MakeAlgo(init.get());
  a->estimateCCT();
  // Both points minus the reference line saturate at INT32_MIN; the
  // midpoints are formed in 64 bits ((2 * INT32_MIN + 1) / 2 and
  // (INT32_MIN + 1) / 2, truncated); the indices stay in range.
  EXPECT_EQ(a->m_i4CCTScratch[4], INT32_MIN);
  EXPECT_EQ(a->m_i4CCTScratch[6], INT32_MIN + 1);
  EXPECT_EQ(a->m_i4CCTScratch[8], (INT32_MIN + 1) / 2);
  // Both fluorescent indices must stay within -100..100 whatever the reference points are.
  EXPECT_GE(a->m_i4FIdx, -100);
  EXPECT_LE(a->m_i4FIdx, 100);
  EXPECT_GE(a->m_i4DFIdx, -100);
  EXPECT_LE(a->m_i4DFIdx, 100);
}

// gain_to_xryr results are shifted right by 4 into the 1/256 units that CctFromX takes.
TEST(AwbColourTemperature, SourcesOfTheEstimate) {
  auto a = MakeAlgo();
  a->m_i4InputAwbState = 0;
  const AWB_GAIN_T warm{320, 512, 853};   // grey seen at R/G 1.6, B/G 0.6
  const AWB_GAIN_T cool{512, 512, 560};
  a->m_rConvGain[0] = warm;
  a->m_rConvNoPrefGain[0] = cool;
  a->m_rFullWBGain = cool;
  XY_COORDINATE_T w, k;
  a->core().gain_to_xryr(warm, w);
  a->core().gain_to_xryr(cool, k);
  // With source 0 the estimate follows the warm converged gain, while getCCT follows the cool full
  // white-balance gain.
  a->estimateCCT();  // i4CCTSource 0: the converged gain
  EXPECT_EQ(a->m_i4CCT, a->CctFromX(w.i4X >> 4));
  EXPECT_LT(a->m_i4CCT, 2800);
  EXPECT_EQ(a->getCCT(), a->CctFromX(k.i4X >> 4));  // full white balance
  auto init = MakeInit();
  // With CCT source 2 the estimate follows the no-preference gain instead.
  awbtest::Put(*init, awb_tuning::kCCTSource, 2);
  a = MakeAlgo(init.get());
  a->m_i4InputAwbState = 0;
  a->m_rConvGain[0] = warm;
  a->m_rConvNoPrefGain[0] = cool;
  a->estimateCCT();
  EXPECT_EQ(a->m_i4CCT, a->CctFromX(k.i4X >> 4));
}

// Auto frame mode 1 multiplies the no-preference gain by StatCal. R 400 times 1024/512 gives 800,
// and the output is normalised so that its smallest channel, G, is 512.
TEST(AwbOutputGains, NormaliseAndClamp) {
  auto a = MakeAlgo();
  a->core().m_eFrameAWBMode = 1;
  a->m_i4InputAwbState = 0;
  a->core().m_rStatCalGain = AWB_GAIN_T{1024, 512, 512};
  a->m_rConvGain[0] = AWB_GAIN_T{400, 512, 600};
  a->m_rConvNoPrefGain[0] = AWB_GAIN_T{400, 512, 600};
  a->m_rTargetGain = AWB_GAIN_T{0, 512, 600};
  a->m_rFullWBGain = AWB_GAIN_T{300, 512, 300};
  AWB_GAIN_T o, np, fw, t, nopref, npo;
  a->reformatAWBGain(0, o, np, fw, t, nopref, npo);
  EXPECT_EQ(np.i4R, 800);  // times StatCal
  EXPECT_EQ(o.i4R, AwbRoundDiv(800 * 512, 512));
  EXPECT_EQ(o.i4G, 512);
  EXPECT_EQ(o.i4B, 600);
  EXPECT_EQ(fw.i4R, 600);  // FullWB from U in auto mode
  // A target with a zero channel becomes 1 in every channel.
  EXPECT_EQ(t.i4R, 1);     // zero channel: all 0, clamped to 1
  EXPECT_EQ(t.i4G, 1);
  EXPECT_EQ(t.i4B, 1);
  // Preset modes: no StatCal, FullWB from P.
  a->core().m_eFrameAWBMode = 3;
  a->reformatAWBGain(0, o, np, fw, t, nopref, npo);
  EXPECT_EQ(np.i4R, 400);
  EXPECT_EQ(fw.i4R, 400);
  EXPECT_EQ(o.i4R, 512);
  EXPECT_EQ(o.i4G, AwbRoundDiv(512 * 512, 400));
}

// In frame mode 2 the call is refused and out is left as it was.
TEST(AwbCustGain, ModesAndWords) {
  auto a = MakeAlgo();
  AWB_OUTPUT_T out{};
  a->core().m_eFrameAWBMode = 2;
  EXPECT_EQ(a->updateAWBCustGain(AWB_GAIN_T{600, 512, 700}, out), E_AWB_UNSUPPORT_MODE);
  EXPECT_EQ(out.rPreviewAWBGain.i4R, 0);
  a->core().m_eFrameAWBMode = 1;
  // At input state 3 only the capture gain takes the custom value, and the preview gains stay 0.
  a->m_i4InputAwbState = 3;
  EXPECT_EQ(a->updateAWBCustGain(AWB_GAIN_T{600, 512, 700}, out), 0);
  EXPECT_EQ(out.rCaptureAWBGain.i4R, 600);
  EXPECT_EQ(out.rPreviewAWBGain.i4R, 0);
  EXPECT_EQ(out.rPreviewAWBGainNoPreGain.i4R, 0);
  AWB_DEBUG_INFO_T info;
  AWB_DEBUG_DATA_T data;
  // The debug tags record the custom R and B gains.
  a->getDebugInfo(info, data);
  EXPECT_EQ(info.Tag[1384].u4FieldID, 0x3000568u);
  EXPECT_EQ(info.Tag[1384].u4FieldValue, 600u);
  EXPECT_EQ(info.Tag[1386].u4FieldValue, 700u);
  a->m_i4InputAwbState = 0;
  // With the strobe fired at state 0, the strobe gains are written. The no-pre-gain copy is
  // divided by the PreGain1 R ratio 1024/512, so 600 becomes 300.
  a->core().m_i4StrobeFired = 1;
  a->core().PreGain1 = AWB_GAIN_T{1024, 512, 512};
  EXPECT_EQ(a->updateAWBCustGain(AWB_GAIN_T{600, 512, 700}, out), 0);
  EXPECT_EQ(out.rPreviewStrobeAWBGain.i4R, 600);
  EXPECT_EQ(out.rPreviewStrobeAWBGainNoPreGain.i4R, 300);
  // Debug option 8 ignores the custom gain, and the earlier strobe gain remains.
  a->m_u4DebugOption = 8;
  EXPECT_EQ(a->updateAWBCustGain(AWB_GAIN_T{1, 1, 1}, out), 0);
  EXPECT_EQ(out.rPreviewStrobeAWBGain.i4R, 600);
}

// Both mode setters raise the mode-change flag.
TEST(AwbSetters, ModeFlagsAndParentStat) {
  auto a = MakeAlgo();
  a->m_bModeChange = 0;
  EXPECT_EQ(a->setAWBMode(LIBSOL_AWB_MODE_AUTO), 0);
  EXPECT_EQ(a->m_bModeChange, 1);
  a->m_bModeChange = 0;
  EXPECT_EQ(a->setAWBHdrMode(AWB_HDR_MODE_ON), 0);
  EXPECT_EQ(a->m_bModeChange, 1);
  EXPECT_EQ(a->m_eAWBHdrMode, 1);
  std::vector<AWB_PARENT_BLK_STAT_T> stat(625);
  stat[0].i4SumR = 99;
  int nx = -1, ny = -1;
  // With a null row pointer nothing is written, neither the statistics nor nx.
  EXPECT_EQ(a->getAWBParentStat(stat.data(), &nx, nullptr), 0);
  EXPECT_EQ(stat[0].i4SumR, 99);
  EXPECT_EQ(nx, -1);
  // With both pointers given, the statistics are overwritten (the first block becomes 0 before any
  // frame) and the grid is 24 by 18.
  EXPECT_EQ(a->getAWBParentStat(stat.data(), &nx, &ny), 0);
  EXPECT_EQ(stat[0].i4SumR, 0);
  EXPECT_EQ(nx, 24);
  EXPECT_EQ(ny, 18);
  camtest::LogCapture log;
  EXPECT_EQ(a->getVersionInfo(), 0);
  EXPECT_TRUE(log.Contains("[getVersionInfo] --> 4.0.0", 'D', "AAA"));
}

// Each light group divides the input by its own pre-gain relative to PreGain1: M for index 4 and L
// for index 1. Index 5 returns the input unchanged.
TEST(AwbSetters, InverseCompensation) {
  auto a = MakeAlgo();
  AwbAlgoIp& c = a->core();
  c.PreGain1 = AWB_GAIN_T{600, 512, 400};
  c.PreGain1M = AWB_GAIN_T{300, 512, 800};
  c.PreGain1L = AWB_GAIN_T{600, 512, 200};
  EXPECT_EQ(a->InvCompensatedGainRGB(4, 100, 100, 100, 0, 0, 0), 50);  // CWF: B x 400/800
  EXPECT_EQ(a->InvCompensatedGainRGB(1, 100, 100, 100, 0, 0, 0), 200);  // Tungsten: x 400/200
  EXPECT_EQ(a->InvCompensatedGainRGB(5, 100, 100, 100, 0, 0, 0), 100);  // H group
}

// With option 2 and no property set, index 4 leaves the gain as it is.
TEST(AwbDebugGain, PropertyGain) {
  auto a = MakeAlgo();
  AWB_GAIN_T g{1, 2, 3};
  a->m_u4DebugOption = 2;
  a->debugAwbGain(4, g);
  EXPECT_EQ(g.i4R, 1);
  // Once gainB is set, index 2 gives 512 to the channels without a property and takes 300 for B.
  camtest::ScopedProperty b("debug.awb.gainB", "300");
  a->debugAwbGain(2, g);
  EXPECT_EQ(g.i4R, 512);
  EXPECT_EQ(g.i4G, 512);
  EXPECT_EQ(g.i4B, 300);
}

// getLutIndexEx returns the bracketing indices. A value on an inner breakpoint such as 100 gives
// (1, 2), the last breakpoint gives (3, 3), and a value below the first gives (0, 0).
TEST(AwbTables, UnevenBreakpoints) {
  auto a = MakeAlgo();
  const int bp[4] = {0, 100, 300, 600};
  const int v[4] = {0, 10, 30, 60};
  struct Case {
    int value, lo, hi;
  } cases[] = {{50, 0, 1}, {100, 1, 2}, {600, 3, 3}, {-5, 0, 0}, {299, 1, 2}};
  for (const Case& c : cases) {
    int lo = -1, hi = -1;
    EXPECT_EQ(a->getLutIndexEx(c.value, lo, hi, bp, 3), 0);
    EXPECT_EQ(lo, c.lo) << c.value;
    EXPECT_EQ(hi, c.hi) << c.value;
  }
  // Worked: 200 lies halfway from 100 to 300, so the value is halfway from 10 to 30, which is 20.
  // Values beyond the last breakpoint clamp to 60.
  EXPECT_EQ(a->get2LutValue(200, bp, v, 3), 20);
  EXPECT_EQ(a->get2LutValue(900, bp, v, 3), 60);
  const int rep[4] = {0, 100, 100, 600};
  int lo = 0, hi = 0;
  // When the breakpoint 100 is repeated, the bracket starts at the later copy, index 2.
  a->getLutIndexEx(100, lo, hi, rep, 3);
  EXPECT_EQ(lo, 2);
  EXPECT_EQ(hi, 3);
}

}  // namespace
