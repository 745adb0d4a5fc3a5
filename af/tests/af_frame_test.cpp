/*
 * Drives the focus-control object through its set-up, command and per-frame entry points and
 * checks the state it leaves, read through FrameProbe, which re-exports protected members so tests
 * can read or preset them. The AfFrame fixture builds a tuning record with a three-entry position
 * table and a 12 x 12 block grid stored with one padding column per row. Start() must run
 * setAFParam before initAF, and it points the input at the fixture's statistics between the two,
 * so a test changes nv or in before calling it. Later handleAF calls reuse the same input and
 * output records, and each ScopedProperty holds a debug property only for its own scope.
 */
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <memory>
#include <vector>

#include "af_algo_control.h"
#include "af_test_input.h"
#include "camera_test_support.h"

namespace NS3A {

// Exposes the object's state to the set-up, command and frame tests.
class FrameProbe : public AfcAlgo {
 public:
  // Builds the object for the main sensor. The using-declarations below only widen access, so the
  // probe adds no state or behaviour of its own.
  FrameProbe() : AfcAlgo(NSIspTuning::ESensorDev_Main) {}
  using AfAlgo::m_eAFMode;
  using AfAlgo::m_i4AFSTrigger;
  using AfAlgo::m_i4AFState;
  using AfAlgo::m_i4AFStatus;
  using AfAlgo::m_i4CurLV;
  using AfAlgo::m_i4DeltaBV;
  using AfAlgo::m_i4FdFilterCoef;
  using AfAlgo::m_i4FdFilterMode;
  using AfAlgo::m_i4FrameCount;
  using AfAlgo::m_i4FrameTime;
  using AfcAlgo::m_i4FrameTimeSum;
  using AfAlgo::m_i4HbMode;
  using AfAlgo::m_i4ISO;
  using AfAlgo::m_i4LBound;
  using AfAlgo::m_i4RBound;
  using AfAlgo::m_sFvSecond;
  using AfAlgo::m_i4MZNumX;
  using AfAlgo::m_i4MZNumY;
  using AfAlgo::m_i4DbgCnt;
  using AfAlgo::m_sDbgBuf;
  using AfcAlgo::m_sMZZoneRoi;
  using AfAlgo::m_i4PdWeightTbl;
  using AfAlgo::m_i4StatStride;
  using AfAlgo::m_i4StatXNum;
  using AfAlgo::m_i4StatYNum;
  using AfAlgo::m_i4StepPos;
  using AfAlgo::m_i4ThermalCaliOn;
  using AfAlgo::m_i4ThermalPosOn;
  using AfAlgo::m_i4ThermalTempLow;
  using AfAlgo::m_i4ThermalOffsetLower;
  using AfAlgo::m_sAFArea;
  using AfAlgo::m_sAFOutput;
  using AfAlgo::m_sDualCamNvram;
  using AfAlgo::m_sHbCfgPD;
  using AfAlgo::m_sHbCfgSD;
  using AfAlgo::m_sHbSourceCfg;
  using AfAlgo::m_sNVRAM;
  using AfAlgo::m_sStatBlk;
  using AfcAlgo::m_i4CurBV;
  using AfcAlgo::m_i4LdOn;
  using AfcAlgo::m_i4LockFlag;
  using AfcAlgo::m_i4PdMergeSel;
  using AfcAlgo::m_i4PdOn;
  using AfcAlgo::m_i4SdOn;
  using AfcAlgo::m_i4TrigMark;
  using AfcAlgo::m_i4FaceTrigCheck;
  using AfcAlgo::m_sAFParam;
  using AfcAlgo::m_sFdafParam;
  using AfcAlgo::m_sHbParam;
};

// A control object whose interpolation is replaced, to see which version the
// core's own computations reach.
class FixedInterpolation : public FrameProbe {
 public:
  // Returns 4321 for every call, so a test can see that values such as statistics gains were
  // computed through this virtual function.
  int32_t get1DInterpolation(int32_t, int32_t, int32_t, int32_t, int32_t) override { return 4321; }
};

namespace {

// Twelve block columns and twelve rows, stored with a row stride of 13, which leaves one padding
// entry at the end of each row.
constexpr int kCols = 12;
constexpr int kRows = 12;
constexpr int kStride = 13;

class AfFrame : public ::testing::Test {
 protected:
  // Each test gets a fresh object. The tuning sets frame time 33, infinity position 123, table
  // offset 100 and positions 0, 200 and 600, so the search range runs from 100 + 0 to 100 + 600,
  // which is the 100..700 that OutputRecordAfterAFrame expects.
  void SetUp() override {
    a.reset(new FrameProbe());
    nv.i4FrameTime = 33;
    nv.i4InfPos = 123;
    nv.sAF_Coef.i4Offset = 100;
    nv.sAF_Coef.sTABLE.i4NormalNum = 3;
    nv.sAF_Coef.sTABLE.i4Pos[0] = 0;
    nv.sAF_Coef.sTABLE.i4Pos[1] = 200;
    nv.sAF_Coef.sTABLE.i4Pos[2] = 600;
    nv.i4StatGain = 1;
    stats.assign(kRows * kStride, AF_BLOCK_STAT_T{});
    for (int y = 0; y < kRows; ++y) {
      for (int x = 0; x < kStride; ++x) {
        AF_BLOCK_STAT_T& b = stats[y * kStride + x];
        // The padding value of 1000000 would swamp the expected spot value of 1584 if any row read
        // past column 11.
        b.u4Fv2 = x < kCols ? 10 : 1000000;  // the padding column must never be read
        b.u4Fv0 = 1;
        b.u4GSum = 1280;
      }
    }
    in = aftest::CentreAreaInput(300, kCols, kRows, kStride, 16, 16);
  }
  // Runs the two set-up calls in their required order. An ASSERT inside this helper returns only
  // from Start, so the calling test goes on after a failure here. pStat is set again on each call
  // because a test may have resized or replaced stats since the last one.
  void Start() {
    ASSERT_EQ(0, a->setAFParam(param, cfg, nv, dual));
    in.pStat = stats.data();
    ASSERT_EQ(0, a->initAF(in, out));
  }
  std::unique_ptr<FrameProbe> a;
  // Value-initialised, so every tuning word that SetUp and the test leave alone is zero. The
  // zero-tuning expectations depend on this.
  AF_PARAM_T param{};
  AF_CONFIG_T cfg{};
  AF_NVRAM_T nv{};
  DUALCAM_NVRAM_T dual{};
  AF_INPUT_T in{};
  AF_OUTPUT_T out{};
  std::vector<AF_BLOCK_STAT_T> stats;
};

// setAFParam keeps its own copies. The parameter, tuning and dual-camera records are read back
// through the probe, and the config's filter coefficients reach the statistics configuration of
// the output record.
TEST_F(AfFrame, SetParamCopiesRecords) {
  param.i4PLStepSwitch = 7;
  cfg.i4FilterCoef[3] = 44;
  nv.i4PercentW = 15;
  // Each byte holds its own index, so the memcmp would catch a shifted or partial copy.
  for (size_t i = 0; i < sizeof(dual.u1Data); ++i) dual.u1Data[i] = static_cast<uint8_t>(i);
  ASSERT_EQ(0, a->setAFParam(param, cfg, nv, dual));
  EXPECT_EQ(7, a->m_sAFParam.i4PLStepSwitch);
  EXPECT_EQ(15, a->m_sNVRAM.i4PercentW);
  EXPECT_EQ(44, a->m_sAFOutput.sAFStatConfig.i4FilterCoef[3]);
  DUALCAM_NVRAM_T got = a->getPosRecBuf();
  EXPECT_EQ(0, memcmp(&got, &dual, sizeof(got)));
}

// With every hybrid switch left at zero in the tuning, initAF enables no stereo, PD or laser
// source. It starts unfocused and not searching, with the scene-change flag raised. The lens
// target of 300 matches the first argument given to CentreAreaInput.
TEST_F(AfFrame, InitOnZeroTuningStartsIdle) {
  Start();
  EXPECT_EQ(0, a->m_i4SdOn);
  EXPECT_EQ(0, a->m_i4PdOn);
  EXPECT_EQ(0, a->m_i4LdOn);
  EXPECT_EQ(4, out.i4ROISel);
  EXPECT_EQ(0, out.i4IsAfSearch);
  EXPECT_EQ(0, out.i4IsFocused);
  EXPECT_EQ(1, out.i4SceneChgFlag);
  EXPECT_EQ(300, out.i4LensTarget);
  EXPECT_EQ(2000, out.sAFStatConfig.i4RoiW);  // the focus area configured the statistics
  // An empty face-AF block falls back to extension mode 1 and the fixed filter.
  EXPECT_EQ(1, a->m_i4FdFilterMode);
  EXPECT_EQ(7, a->m_i4FdFilterCoef[0]);
  EXPECT_EQ(-2, a->m_i4FdFilterCoef[11]);
  EXPECT_EQ(70, a->m_sFdafParam.i4Word[12]);
}

// Setting only stereo word 1 turns stereo on. initAF then writes default values into stereo words
// the test left at zero, and those values also reach the stereo hybrid config.
TEST_F(AfFrame, StereoDefaultsAreWrittenIntoTheTuningCopy) {
  nv.i4SdParam[1] = 1;
  Start();
  EXPECT_EQ(1, a->m_i4SdOn);
  const int32_t* b = a->m_sNVRAM.i4SdParam;
  EXPECT_EQ(50, b[2]);
  EXPECT_EQ(70, b[3]);
  EXPECT_EQ(5, b[8]);
  EXPECT_EQ(1, b[9]);
  EXPECT_EQ(65, b[17]);
  EXPECT_EQ(150, b[18]);
  EXPECT_EQ(70, b[26]);
  EXPECT_EQ(70, a->m_sHbCfgSD.i4StrongThrCAF);
  EXPECT_EQ(100, a->m_sHbCfgSD.i4TrigVar);
  // The hybrid block is unpacked as soon as one source is on.
  EXPECT_EQ(12, a->m_sHbParam.i4TrackW);
  EXPECT_EQ(3, a->m_sHbParam.i4MultiSrc[0][0]);
  EXPECT_EQ(1, a->m_sHbParam.i4MultiSrc[2][0]);
  EXPECT_EQ(3, a->m_sHbParam.i4MultiSrc[2][2]);
}

// Checks how initAF unpacks the PD block into the PD hybrid config. Word 18 is split into two
// thresholds, word 19 serves both the normal and the high-ISO side, the trigger count is clipped,
// and word 50 picks the merge selector and the weight-table rows.
TEST_F(AfFrame, PdBlockRulesAndWeightRows) {
  nv.i4PdParam[0] = 1;
  nv.i4PdParam[1] = 1;
  nv.i4PdParam[18] = 3150;   // infinity side: 150, high ISO 3
  nv.i4PdParam[19] = 80;     // macro side: 80 for both
  nv.i4PdParam[44] = 40;     // trigger count clipped to 15
  nv.i4PdParam[50] = 1;      // working row 0 becomes library row 0
  Start();
  const auto& c = a->m_sHbCfgPD;
  EXPECT_EQ(150, c.i4ConvThr[0]);
  EXPECT_EQ(3, c.i4ConvThrHighISO[0]);
  EXPECT_EQ(80, c.i4ConvThr[1]);
  EXPECT_EQ(80, c.i4ConvThrHighISO[1]);
  EXPECT_EQ(150, c.i4TrigThr[0]);
  EXPECT_EQ(15, c.i4TrigNum);
  // Tracking 25 and confidence weight 40 appear even though the test sets no word for them.
  EXPECT_EQ(25, c.i4Tracking);
  EXPECT_EQ(40, c.i4ConfW);
  // Word 50 at 1 gives merge selector 2.
  EXPECT_EQ(2, a->m_i4PdMergeSel);
  EXPECT_EQ(100, a->m_i4PdWeightTbl[0][0]);
  EXPECT_EQ(40, a->m_i4PdWeightTbl[1][0]);  // selector 4 - 1 = 3 by default
}

// Thermal control 3 with slope 20000 enables both calibration and position compensation. The debug
// property overrides the tuning in both directions. A slope of 9999 is refused, and a debug log
// names it.
TEST_F(AfFrame, ThermalSwitches) {
  nv.i4ThermalCtrl = 3;
  nv.i4ThermalSlope = 20000;
  Start();
  EXPECT_EQ(1, a->m_i4ThermalCaliOn);
  EXPECT_EQ(1, a->m_i4ThermalPosOn);
  // Both values are set by initAF, although the test gives no tuning word for them.
  EXPECT_EQ(43, a->m_i4ThermalTempLow);
  EXPECT_EQ(-200, a->m_i4ThermalOffsetLower);
  {
    // A property of -1 turns both off, even though the tuning asks for 3.
    camtest::ScopedProperty p("debug.af.thermalcali.ctrl", "-1");
    Start();
    EXPECT_EQ(0, a->m_i4ThermalCaliOn);
    EXPECT_EQ(0, a->m_i4ThermalPosOn);
  }
  nv.i4ThermalCtrl = 0;
  {
    // With tuning control 0, the property alone switches both on.
    camtest::ScopedProperty p("debug.af.thermalcali.ctrl", "3");
    Start();
    EXPECT_EQ(1, a->m_i4ThermalCaliOn);
    EXPECT_EQ(1, a->m_i4ThermalPosOn);
  }
  // The log property is set, and the capture is created, before the following Start, so the
  // debug-level message from that initAF is recorded.
  camtest::ScopedProperty log("debug.af.log.enable", "1");
  camtest::LogCapture logs;
  nv.i4ThermalCtrl = 3;
  nv.i4ThermalSlope = 9999;
  Start();
  EXPECT_EQ(0, a->m_i4ThermalCaliOn);
  EXPECT_EQ(0, a->m_i4ThermalPosOn);
  EXPECT_TRUE(logs.Contains("[ThermalCalib]abnormal setting (9999 0)", 'D', "AfAlgoC"));
}

// Property value 6 switches on PD and laser but not stereo, with no tuning word enabling any of
// them. This fits the mask of 1 for stereo, 2 for PD and 4 for laser that
// ModeMaskFollowsAvailabilityAndProperty checks bit by bit.
TEST_F(AfFrame, HybridOverrideProperty) {
  camtest::ScopedProperty p("debug.af.hybridAfOn", "6");
  Start();
  EXPECT_EQ(0, a->m_i4SdOn);
  EXPECT_EQ(1, a->m_i4PdOn);
  EXPECT_EQ(1, a->m_i4LdOn);
}

// In these cases a nine-digit code reads as a block digit, a two-digit word index and a six-digit
// value. 612000077 writes 77 into face-AF word 12, and 202000077 in the next test writes 77 into
// PD word 2. Each call changes at most one word of the tuning copy.
TEST_F(AfFrame, AdbCodesWriteOneTuningWord) {
  AF_NVRAM_T before;
  memcpy(&before, &a->m_sNVRAM, sizeof(before));
  // An eight-digit code returns 100000000 and leaves the tuning copy byte-for-byte unchanged.
  EXPECT_EQ(100000000, a->adbSetParam(99999999));
  EXPECT_EQ(0, memcmp(&before, &a->m_sNVRAM, sizeof(before)));
  a->adbSetParam(612000077);
  EXPECT_EQ(77, a->m_sNVRAM.i4FdafParam[12]);
  a->adbSetParam(280000005);  // index 80 clipped to 63
  EXPECT_EQ(5, a->m_sNVRAM.i4PdParam[63]);
  a->adbSetParam(199000009);  // hybrid block reaches index 99
  EXPECT_EQ(9, a->m_sNVRAM.i4HybridParam[99]);
  // The snapshot is taken again, so the comparison below covers only the block-7 code.
  memcpy(&before, &a->m_sNVRAM, sizeof(before));
  a->adbSetParam(705000001);  // no block
  EXPECT_EQ(0, memcmp(&before, &a->m_sNVRAM, sizeof(before)));
}

// The hbnvram property is applied inside Start before the PD block is unpacked. That is why the 77
// written to PD word 2 shows up as the weak CAF threshold.
TEST_F(AfFrame, AdbPropertyReachesTheBlockBeforeItIsRead) {
  nv.i4PdParam[1] = 1;
  nv.i4PdParam[0] = 1;
  camtest::ScopedProperty p("debug.af.hbnvram", "202000077");  // PD word 2: weak threshold
  Start();
  EXPECT_EQ(77, a->m_sHbCfgPD.i4WeakThrCAF);
}

// Mode 9 is stored as mode 2, with state 7 and the focused flag set. Manual mode keeps a preset
// step position. Infinity moves the step to the tuning's infinity position of 123 from SetUp and
// resets the state to 0.
TEST_F(AfFrame, ModeCommands) {
  Start();
  a->setAFMode(static_cast<LIBSOL_AF_MODE_T>(9));
  EXPECT_EQ(2, a->m_eAFMode);
  EXPECT_EQ(7, a->m_i4AFState);
  EXPECT_EQ(1, a->m_sAFOutput.i4IsFocused);
  a->m_i4StepPos = 5;
  a->setAFMode(LIB3A_AF_MODE_MF);
  EXPECT_EQ(5, a->m_i4StepPos);
  a->setAFMode(LIB3A_AF_MODE_INFINITY);
  EXPECT_EQ(123, a->m_i4StepPos);
  EXPECT_EQ(0, a->m_i4AFState);
}

// In AFS a trigger raises the trigger flag, sets state and status to 1, selects ROI 1 and clears
// the focused flag. Switching to macro clears the trigger flag again. An AFC trigger sets ROI 0
// and status 0, enters state 1 and arms the face trigger check.
TEST_F(AfFrame, TriggerPerMode) {
  Start();
  a->setAFMode(LIB3A_AF_MODE_AFS);
  a->trigger();
  EXPECT_EQ(1, a->m_i4AFSTrigger);
  EXPECT_EQ(1, a->m_i4AFState);
  EXPECT_EQ(1, a->m_i4AFStatus);
  EXPECT_EQ(1, a->m_sAFOutput.i4ROISel);
  EXPECT_EQ(0, a->m_sAFOutput.i4IsFocused);
  EXPECT_EQ(1, a->m_i4TrigMark);
  a->setAFMode(LIB3A_AF_MODE_MACRO);
  a->trigger();
  EXPECT_EQ(0, a->m_i4AFSTrigger);
  a->setAFMode(LIB3A_AF_MODE_AFC);
  a->trigger();
  EXPECT_EQ(0, a->m_sAFOutput.i4ROISel);
  EXPECT_EQ(0, a->m_i4AFStatus);
  EXPECT_EQ(1, a->m_i4AFState);
  EXPECT_EQ(1, a->m_i4FaceTrigCheck);
}

// Lock leaves a searching state (3) alone and only sets the flag. From state 7, lock moves to 0
// and the next unlock restores 7, so unlock returns to the state saved by the matching lock.
// Cancel in AFC returns a search to 7; in AFS after a trigger it drops to state 0 and status 0.
TEST_F(AfFrame, LockUnlockCancelSequences) {
  Start();
  a->setAFMode(LIB3A_AF_MODE_AFC);
  a->m_i4AFState = 3;  // searching
  a->lock();
  EXPECT_EQ(3, a->m_i4AFState);
  EXPECT_EQ(1, a->m_i4LockFlag);
  a->unlock();
  EXPECT_EQ(3, a->m_i4AFState);
  EXPECT_EQ(0, a->m_i4LockFlag);
  a->m_i4AFState = 7;
  a->lock();
  EXPECT_EQ(0, a->m_i4AFState);
  a->unlock();
  EXPECT_EQ(7, a->m_i4AFState);
  a->m_i4AFState = 3;
  a->cancel();
  EXPECT_EQ(7, a->m_i4AFState);
  a->setAFMode(LIB3A_AF_MODE_AFS);
  a->trigger();
  a->cancel();
  EXPECT_EQ(0, a->m_i4AFState);
  EXPECT_EQ(0, a->m_i4AFStatus);
}

// In AFC, with hybrid mode 0 and speed 0, the assist move fails, keeps state 7 and logs those
// numbers. In AFS, with hybrid mode 2 and a nonzero speed, it enters state 13 and selects ROI 1.
TEST_F(AfFrame, TargetAssistNeedsHybridAndTouchMode) {
  camtest::ScopedProperty log("debug.af.log.enable", "1");
  Start();
  camtest::LogCapture logs;
  a->setAFMode(LIB3A_AF_MODE_AFC);
  a->targetAssistMove();
  EXPECT_EQ(7, a->m_i4AFState);
  EXPECT_TRUE(logs.Contains("target assist move fail, mode 0, speed 0, afs 2"));
  a->setAFMode(LIB3A_AF_MODE_AFS);
  a->m_i4HbMode = 2;
  a->m_sHbSourceCfg.i4TarAssistSpeed = 65;
  a->targetAssistMove();
  EXPECT_EQ(13, a->m_i4AFState);
  EXPECT_EQ(1, a->m_sAFOutput.i4ROISel);
}

// The memcmp compares the whole record, so every field, the rotation included, must reach the
// stored area.
TEST_F(AfFrame, FocusAreasAreCopiedWhole) {
  AF_AREA_T area{};
  area.i4Count = 1;
  area.sRect = {1, 2, 3, 4, 5};
  area.i4Rip = 90;
  a->setFocusAreas(area);
  EXPECT_EQ(0, memcmp(&area, &a->m_sAFArea, sizeof(area)));
}

// One frame with BV 20000 stores 10000, while the next frame with -5 stores 0. The first delta BV
// of 100 is stored as 0, and the second, -99, is kept. The lens target and the reported DAC follow
// the reported position of 420. The configuration number counts 1 and then 2, one per frame.
TEST_F(AfFrame, OutputRecordAfterAFrame) {
  Start();
  in.i4DeltaBV = 100;
  in.i4CurBV = 20000;
  in.i4LV = 77;
  in.i4CurPos = 420;
  AF_OUTPUT_T got{};
  ASSERT_EQ(0, a->handleAF(in, got));
  EXPECT_EQ(1, a->m_i4FrameCount);
  EXPECT_EQ(33, a->m_i4FrameTime);
  EXPECT_EQ(0, a->m_i4DeltaBV);
  EXPECT_EQ(10000, a->m_i4CurBV);
  EXPECT_EQ(77, a->m_i4CurLV);
  EXPECT_EQ(420, got.i4LensTarget);
  EXPECT_EQ(100, got.i4SearchLow);
  EXPECT_EQ(700, got.i4SearchHigh);
  EXPECT_EQ(1, got.sAFStatConfig.i4ConfigNum);
  EXPECT_EQ(1, got.u1IsV);
  EXPECT_EQ(100, got.u2AfConf);
  EXPECT_EQ(420, got.u2AfDac);
  // Spot focus value of the 12 x 12 grid: fv2 10 and fv0 1 per block, gain 1.
  EXPECT_EQ(144 * 10 + 144, got.i8FocusValue);
  in.i4DeltaBV = -99;
  in.i4CurBV = -5;
  ASSERT_EQ(0, a->handleAF(in, got));
  EXPECT_EQ(-99, a->m_i4DeltaBV);
  EXPECT_EQ(0, a->m_i4CurBV);
  EXPECT_EQ(2, got.sAFStatConfig.i4ConfigNum);
}

// The counter goes from 9997 to 9998 and then to 1, so it wraps before reaching 9999.
TEST_F(AfFrame, FrameCounterWraps) {
  Start();
  a->m_i4FrameCount = 9997;
  a->handleAF(in, out);
  EXPECT_EQ(9998, a->m_i4FrameCount);
  a->handleAF(in, out);
  EXPECT_EQ(1, a->m_i4FrameCount);
}

// A tuning frame time of INT32_MAX added to a running sum preset at INT32_MAX would overflow a
// 32-bit sum. After two frames the averaged frame time must still be positive.
TEST_F(AfFrame, HugeTuningFrameTimeSaturatesTheAverage) {
  nv.i4FrameTime = INT32_MAX;
  Start();
  a->m_i4FrameTimeSum = INT32_MAX;  // a long run of huge intervals
  ASSERT_EQ(0, a->handleAF(in, out));
  ASSERT_EQ(0, a->handleAF(in, out));
  EXPECT_GT(a->m_i4FrameTime, 0);
}

// Only eight axis points are filled, yet the count claims 20. ISO 5000 is clamped to 800 and ISO
// 10 to 100, which are the ends of the eight filled points.
TEST_F(AfFrame, IsoClippedToTheTuningAxis) {
  nv.sAF_TH.i4ISONum = 20;  // more points than the table holds
  for (int i = 0; i < 8; ++i) nv.sAF_TH.i4ISO[i] = 100 * (i + 1);
  Start();
  in.i4ISO = 5000;
  a->handleAF(in, out);
  EXPECT_EQ(800, a->m_i4ISO);
  in.i4ISO = 10;
  a->handleAF(in, out);
  EXPECT_EQ(100, a->m_i4ISO);
}

// An X count of 200 is clamped to 128 and a stride of 130 to 129, and each is logged as an error.
// stats is resized so that the larger stride still points into a buffer of its size.
TEST_F(AfFrame, BadGeometryIsClampedAndLogged) {
  Start();
  camtest::LogCapture logs;
  in.u4StatBlkNumX = 200;
  in.u4StatStride = 130;
  stats.assign(kRows * 130, AF_BLOCK_STAT_T{});
  in.pStat = stats.data();
  a->handleAF(in, out);
  EXPECT_TRUE(logs.Contains("Err:   297: stat max x num 128 cur 200", 'E', "AfAlgoC"));
  EXPECT_TRUE(logs.Contains("Err:   307: stat max stride num 129 cur 130", 'E', "AfAlgoC"));
  EXPECT_EQ(128, a->m_i4StatXNum);
  EXPECT_EQ(129, a->m_i4StatStride);
}

// The first frame runs before the capture exists, so only the later messages are checked. A zero
// stride logs the divide-by-zero guard with the geometry. A null pointer with a valid stride logs
// its own error.
TEST_F(AfFrame, ZeroStrideSkipsTheCopy) {
  Start();
  a->handleAF(in, out);
  camtest::LogCapture logs;
  in.u4StatStride = 0;
  a->handleAF(in, out);
  EXPECT_TRUE(logs.Contains("Err:   326: [div0] tg 4000 3000, hw 4000 3000, numBlk 12 12, stride 0", 'E'));
  in.u4StatStride = kStride;
  in.pStat = nullptr;
  a->handleAF(in, out);
  EXPECT_TRUE(logs.Contains("Err:   331: stat data is null pointer", 'E'));
}

// A stride of 8 is below the 12 block columns. The frame is refused with an error, so the 999
// values in the narrow buffer never reach the focus value.
TEST_F(AfFrame, StrideNarrowerThanRowIsRefused) {
  Start();
  a->handleAF(in, out);
  const int64_t before = out.i8FocusValue;
  camtest::LogCapture logs;
  std::vector<AF_BLOCK_STAT_T> narrow(kRows * 8);
  for (auto& b : narrow) b.u4Fv2 = 999;
  in.u4StatStride = 8;
  in.pStat = narrow.data();
  a->handleAF(in, out);
  EXPECT_TRUE(logs.Contains("stat stride 8 below block columns 12", 'E', "AfAlgoC"));
  EXPECT_EQ(before, out.i8FocusValue);  // previous statistics kept
}

// Block width and height of 1 make handleAF return 0x80000202 without writing the output, so the
// preset lens target of -7 survives.
TEST_F(AfFrame, ZeroBlockSizeFailsTheFrame) {
  Start();
  in.u4StatBlkW = 1;
  in.u4StatBlkH = 1;
  AF_OUTPUT_T got{};
  got.i4LensTarget = -7;
  EXPECT_EQ(static_cast<int32_t>(0x80000202u), a->handleAF(in, got));
  EXPECT_EQ(-7, got.i4LensTarget);
}

// Property value 5 switches to mode 1 and triggers once. It fires again only when the value
// changes: a second frame with 5 leaves the cleared flag at 0, and the change to 6 fires it.
TEST_F(AfFrame, DebugTriggerActsOnChange) {
  Start();
  a->setAFMode(LIB3A_AF_MODE_AFC);
  camtest::ScopedProperty p("debug.af.trigger", "5");
  a->handleAF(in, out);
  EXPECT_EQ(1, a->m_eAFMode);
  EXPECT_EQ(1, a->m_i4AFSTrigger);
  a->m_i4AFSTrigger = 0;
  a->handleAF(in, out);
  EXPECT_EQ(0, a->m_i4AFSTrigger);
  property_set("debug.af.trigger", "6");
  a->handleAF(in, out);
  EXPECT_EQ(1, a->m_i4AFSTrigger);
}

// zeccalib 1 sends the lens to the lower bound 150, and 2 sends it to the upper bound 800. Only
// the lens target is written, so the preset ROI selection of -3 stays. With no property the whole
// output is written again, giving ROI 4.
TEST_F(AfFrame, ZoomCalibrationWritesOnlyTheTarget) {
  Start();
  a->m_i4LBound = 150;
  a->m_i4RBound = 800;
  AF_OUTPUT_T got{};
  got.i4ROISel = -3;
  {
    camtest::ScopedProperty p("debug.af.zeccalib", "1");
    EXPECT_EQ(0, a->handleAF(in, got));
    EXPECT_EQ(150, got.i4LensTarget);
    EXPECT_EQ(-3, got.i4ROISel);
  }
  {
    camtest::ScopedProperty p("debug.af.zeccalib", "2");
    EXPECT_EQ(0, a->handleAF(in, got));
    EXPECT_EQ(800, got.i4LensTarget);
    EXPECT_EQ(-3, got.i4ROISel);
  }
  EXPECT_EQ(0, a->handleAF(in, got));
  EXPECT_EQ(4, got.i4ROISel);
}

// initAF writes at least seven debug entries. Entry 6 carries the tuning version 4711 set in nv,
// and the first two carry fixed values.
TEST_F(AfFrame, InitWritesVersionTags) {
  nv.i4TuningVersion = 4711;
  Start();
  ASSERT_GE(a->m_i4DbgCnt, 7);
  EXPECT_EQ(AfDebugTag(0, 0), a->m_sDbgBuf[0].u4FieldID);
  EXPECT_EQ(0x10007u, a->m_sDbgBuf[0].u4FieldValue);
  EXPECT_EQ(AfDebugTag(1, 1), a->m_sDbgBuf[1].u4FieldID);
  EXPECT_EQ(8203061u, a->m_sDbgBuf[1].u4FieldValue);
  EXPECT_EQ(AfDebugTag(28, 1), a->m_sDbgBuf[6].u4FieldID);
  EXPECT_EQ(4711u, a->m_sDbgBuf[6].u4FieldValue);
}

TEST_F(AfFrame, MultiZoneWindowsSplitTheFocusArea) {
  in.sAFArea.sRect = {100, 200, 301, 299, 0};
  Start();  // the first run start sets the 3 x 3 grid at its end
  Start();
  // Cells of (301 + 1) / 3 by (299 + 1) / 3.
  EXPECT_EQ(9, out.i4ROINum);
  EXPECT_EQ(100, a->m_sMZZoneRoi[0].i4X);
  EXPECT_EQ(100, a->m_sMZZoneRoi[0].i4W);
  EXPECT_EQ(100, a->m_sMZZoneRoi[0].i4H);
  // Cell 8 is the last one: x is 100 + 2 * 100 and y is 200 + 2 * 100.
  EXPECT_EQ(300, a->m_sMZZoneRoi[8].i4X);
  EXPECT_EQ(400, a->m_sMZZoneRoi[8].i4Y);
  EXPECT_EQ(100, a->m_sMZZoneRoi[8].i4Info);
  a->m_i4MZNumX = 0;  // no columns: nothing laid out, nothing divided
  a->m_sMZZoneRoi[0].i4X = -1;
  EXPECT_EQ(0, a->UpdateMultizoneROI());
  EXPECT_EQ(-1, a->m_sMZZoneRoi[0].i4X);
}

// With multi-zone enabled and the search idle, the output lists one zone: cell 4 of the 3 x 3
// grid, reported with info 2.
TEST_F(AfFrame, MultiZoneOutputListsZonesNearTheBest) {
  Start();
  in.i4MultiZoneEnable = 1;
  a->setAFMode(LIB3A_AF_MODE_AFC);
  AF_OUTPUT_T got{};
  a->handleAF(in, got);  // idle: no zone valid, the centre zone alone
  EXPECT_EQ(1, got.i4ROINum);
  EXPECT_EQ(2, got.sROI[0].i4Info);
  EXPECT_EQ(a->m_sMZZoneRoi[4].i4X, got.sROI[0].i4X);
}

// The offset of INT32_MAX - 5 plus table entry -100 gives a low end of INT32_MAX - 105. Adding
// +100 would overflow, so the high end saturates at INT32_MAX. A focus area placed near INT32_MAX
// must not overflow either. The direct interpolation call with arguments at both int limits also
// gives INT32_MAX.
TEST_F(AfFrame, ExtremeTuningSaturatesInsteadOfOverflowing) {
  nv.sAF_Coef.i4Offset = INT32_MAX - 5;
  nv.sAF_Coef.sTABLE.i4NormalNum = 2;
  nv.sAF_Coef.sTABLE.i4Pos[0] = -100;
  nv.sAF_Coef.sTABLE.i4Pos[1] = 100;
  in.sAFArea.sRect = {INT32_MAX - 10, INT32_MAX - 10, 600, 600, 0};
  Start();
  ASSERT_EQ(0, a->handleAF(in, out));
  EXPECT_EQ(INT32_MAX - 105, out.i4SearchLow);
  EXPECT_EQ(INT32_MAX, out.i4SearchHigh);
  EXPECT_EQ(INT32_MAX, a->get1DInterpolation(INT32_MAX, INT32_MIN, 0, 0, INT32_MAX));
}

// A count of 1000 is cut to the last entry, index 29, so the high end is 100 + 900 = 1000. After
// that only setAFParam is repeated. With a count of 0 the next frame keeps the 1000 from before.
TEST_F(AfFrame, TableCountBeyondTheTableUsesItsLastEntry) {
  nv.sAF_Coef.sTABLE.i4NormalNum = 1000;
  nv.sAF_Coef.sTABLE.i4Pos[29] = 900;
  Start();
  ASSERT_EQ(0, a->handleAF(in, out));
  EXPECT_EQ(100, out.i4SearchLow);
  EXPECT_EQ(1000, out.i4SearchHigh);
  nv.sAF_Coef.sTABLE.i4NormalNum = 0;  // no table: the range stays as it was
  ASSERT_EQ(0, a->setAFParam(param, cfg, nv, dual));
  ASSERT_EQ(0, a->handleAF(in, out));
  EXPECT_EQ(1000, out.i4SearchHigh);
}

// Mode -5 is stored unchanged, and the frame still returns 0.
TEST_F(AfFrame, AnyModeValueIsStored) {
  Start();
  a->setAFMode(static_cast<LIBSOL_AF_MODE_T>(-5));
  EXPECT_EQ(-5, a->m_eAFMode);
  EXPECT_EQ(0, a->handleAF(in, out));
}

// In manual mode the focused flag follows the peak-found flag of the second FV record from one
// frame to the next.
TEST_F(AfFrame, FocusedFlagFollowsTheSearchResult) {
  Start();
  a->setAFMode(LIB3A_AF_MODE_MF);
  AF_OUTPUT_T got{};
  a->handleAF(in, got);
  EXPECT_EQ(0, got.i4IsFocused);
  a->m_sFvSecond.i4PeakFound = 1;
  a->handleAF(in, got);
  EXPECT_EQ(1, got.i4IsFocused);
}

// Mode 12 is stored. handleAF logs it as invalid, still returns 0 and writes a lens target of 300.
TEST_F(AfFrame, InvalidModeRunsNothingButWritesOutput) {
  camtest::ScopedProperty log("debug.af.log.enable", "1");
  Start();
  camtest::LogCapture logs;
  a->setAFMode(static_cast<LIBSOL_AF_MODE_T>(12));
  AF_OUTPUT_T got{};
  EXPECT_EQ(0, a->handleAF(in, got));
  EXPECT_TRUE(logs.Contains("INVALID AF MODE 12 !!!", 'D', "AfAlgoC"));
  EXPECT_EQ(300, got.i4LensTarget);
}

// With the motor-disable property the lens target follows the reported position of 512, and the
// mode is forced to 0.
TEST_F(AfFrame, MotorDisableHoldsLensAndForcesManual) {
  Start();
  camtest::ScopedProperty p("debug.af_motor.disable", "1");
  in.i4CurPos = 512;
  a->handleAF(in, out);
  EXPECT_EQ(512, out.i4LensTarget);
  EXPECT_EQ(0, a->m_eAFMode);
}

// Uses its own object, so the override is in force from setAFParam on. With two ISO points set,
// all seven gain words and hardware threshold 1 come out as the override's 4321. The fixture's
// object is not used here; only its input and statistics are.
TEST_F(AfFrame, CoreComputationsReachTheOverride) {
  std::unique_ptr<FixedInterpolation> f(new FixedInterpolation());
  nv.sAF_TH.i4ISONum = 2;
  nv.sAF_TH.i4ISO[0] = 100;
  nv.sAF_TH.i4ISO[1] = 200;
  ASSERT_EQ(0, f->setAFParam(param, cfg, nv, dual));
  in.pStat = stats.data();
  ASSERT_EQ(0, f->initAF(in, out));
  for (int g = 0; g < 7; ++g) EXPECT_EQ(4321, out.sAFStatConfig.i4GMR[g]);
  EXPECT_EQ(4321, out.sAFStatConfig.i4HwTh[1]);
}

}  // namespace
}  // namespace NS3A
