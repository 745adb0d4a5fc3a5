// Object construction, property reader, per-frame input, application mode,
// moving-ratio tables and the interpolation helpers.
#include <gtest/gtest.h>
#include <math.h>

#include <map>
#include <string>

#include "ae_algo.h"
#include "camera_test_support.h"
#include "tests/ae_fixture.h"

namespace {

using NS3A::AeAlgoIp;

// One case: two points, the queried X and the expected result.
struct IntpCase {
  int X1, X2, Y1, Y2, X, want;
};

TEST(AeIntp, OneSegIntpTable) {
  // Row 2 traces the integer path: 0 + (100 - 0) * 5 / 10 = 50; X outside [X1, X2] returns the end
  // value.
  const IntpCase cases[] = {
      {0, 10, 0, 31, 5, 16},     // fraction path rounds 15.5 up
      {0, 10, 0, 100, 5, 50},    // integer path
      {0, 10, 31, 0, 5, 16},     // falling fraction path
      {0, 10, 100, 0, 5, 51},    // falling integer path: (-500 + 5) / 10 truncates to -49
      {0, 3, 0, 10, 1, 3},       // 3.33 rounds down
      {0, 3, 0, 100, 2, 67},     // (200 + 1) / 3
      {0, 10, 7, 9, 10, 9},      // X at X2
      {0, 10, 7, 9, 20, 9},      // above
      {0, 10, 7, 9, -4, 7},      // below
      {5, 5, 1, 2, 5, 2},        // X1 == X2, no division
      {-100, 100, -50, 50, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OneSegIntp(c.X1, c.X2, c.Y1, c.Y2, c.X), c.want)
        << c.X1 << "," << c.X2 << "," << c.Y1 << "," << c.Y2 << "," << c.X;
  }
}

// With X1 above X2 the result is 0 and one error naming both points is logged.
TEST(AeIntp, OneSegIntpReversedPointsLogError) {
  camtest::LogCapture log;
  EXPECT_EQ(OneSegIntp(10, 0, 5, 6, 3), 0);
  EXPECT_EQ(log.Count("Err:   198: [OneSegIntp] X2 should be monotonically larger than X1!! X1/X2: 10/0", 'E',
                      "AeAlgo"),
            1u);
}

TEST(AeIntp, NSegIntpTable) {
  // Below the first point the result is Y[0] and past the last it is the last Y; for X = 15 the
  // falling segment gives 100 + (-250 + 5) / 10 = 76.
  int X[] = {0, 10, 20, 40};
  int Y[] = {0, 100, 50, 50};
  const int xs[] = {-5, 0, 5, 10, 15, 20, 30, 40, 99};
  const int want[] = {0, 0, 50, 100, 76, 50, 50, 50, 50};  // falling segment: (-250 + 5) / 10 = -24
  for (size_t i = 0; i < sizeof(xs) / sizeof(xs[0]); ++i) EXPECT_EQ(NSegIntp(X, Y, xs[i], 4), want[i]) << xs[i];
  int X1[] = {7};
  int Y1[] = {3};
  // A single point returns its Y for any X.
  EXPECT_EQ(NSegIntp(X1, Y1, 100, 1), 3);
}

TEST(AeIntp, NSegIntpOutOfOrderSegmentLogs) {
  camtest::LogCapture log;
  int X[] = {0, 10, 5, 20};
  int Y[] = {0, 10, 20, 30};
  // 12 lies between X[2] = 5 and X[3] = 20 after the first point above 12 is found at index 3.
  EXPECT_EQ(NSegIntp(X, Y, 12, 4), OneSegIntp(5, 20, 20, 30, 12));
  int Xb[] = {0, 10, 8};
  int Yb[] = {0, 10, 20};
  // 5 falls in the first segment, (0, 0) to (10, 10), before the out-of-order point is reached.
  EXPECT_EQ(NSegIntp(Xb, Yb, 5, 3), 5);
  // Neither out-of-order table logs the monotonic error.
  EXPECT_EQ(log.Count("X2 should be monotonically", 'E'), 0u);
}

TEST(AeObject, ConstructionDefaults) {
  AeAlgoIp ae(NSIspTuning::ESensorDev_Main);
  // Entries hold 1000 * log2(i) rounded, with 0 for indices 0 and 1; 1000 * log2(1023) is about
  // 9998.6, which rounds to 9999.
  EXPECT_EQ(ae.LumLog2x1000[0], 0u);
  EXPECT_EQ(ae.LumLog2x1000[1], 0u);
  EXPECT_EQ(ae.LumLog2x1000[2], 1000u);
  EXPECT_EQ(ae.LumLog2x1000[47], static_cast<uint32_t>(lround(1000.0 * log2(47.0))));
  EXPECT_EQ(ae.LumLog2x1000[1023], 9999u);
  EXPECT_EQ(ae.m_u4FracGain, 1024u);
  EXPECT_EQ(ae.m_u4EVBase, 100u);
  EXPECT_EQ(ae.m_u4AEFinerEVIdxBase, 1u);
  EXPECT_EQ(ae.m_pAETuning, nullptr);
  EXPECT_EQ(ae.m_bAEAlgoLogEnable, 0);
  EXPECT_EQ(ae.m_u4CWValue, 0u);
  EXPECT_EQ(ae.u4Y_Target, 47u);
  EXPECT_EQ(ae.PrvCW, 47u);
  EXPECT_EQ(ae.AOE_OEBound, 210u);
  EXPECT_EQ(ae.m_u4ExpUnit, 100000u);
  EXPECT_EQ(ae.i4AOELow_Percent, 950);
  EXPECT_EQ(ae.m_doConvergeCycle, 1);
}

TEST(AeObject, DestructorLogsOnlyWithLogSwitch) {
  camtest::LogCapture log;
  {
    // The log switch is off by default, so this object's destructor must stay silent.
    AeAlgoIp quiet(NSIspTuning::ESensorDev_Main);
  }
  EXPECT_FALSE(log.Contains("~AeAlgoIp()"));
  {
    AeAlgoIp loud(NSIspTuning::ESensorDev_Main);
    loud.m_bAEAlgoLogEnable = 1;
  }
  EXPECT_EQ(log.Count("~AeAlgoIp()", 'D', "AeAlgo"), 1u);
}

TEST(AeProperty, ReaderUnsetZeroAndTrailingText) {
  AeAlgoIp ae(NSIspTuning::ESensorDev_Main);
  // An unset key returns the default; "0" returns 0 rather than the default; only leading digits
  // of "12abc" count; a sign is parsed; a null key returns the default.
  EXPECT_EQ(ae.my_property_get_int32("debug.ae.test.unset", 7), 7);
  {
    camtest::ScopedProperty p("debug.ae.test.value", "0");
    EXPECT_EQ(ae.my_property_get_int32("debug.ae.test.value", 7), 0);
  }
  {
    camtest::ScopedProperty p("debug.ae.test.value", "12abc");
    EXPECT_EQ(ae.my_property_get_int32("debug.ae.test.value", 7), 12);
  }
  {
    camtest::ScopedProperty p("debug.ae.test.value", "-35");
    EXPECT_EQ(ae.my_property_get_int32("debug.ae.test.value", 7), -35);
  }
  EXPECT_EQ(ae.my_property_get_int32(nullptr, 9), 9);
}

TEST(AeInput, ParserPerFrameFlagAndSettings) {
  AeAlgoIp ae(NSIspTuning::ESensorDev_Main);
  strAEInput in{};
  for (int i = 0; i < 3; ++i) {
    in.PreEV[i].EvSetting = {static_cast<uint32_t>(1000 * (i + 1)), static_cast<uint32_t>(2000 * (i + 1)),
                             static_cast<uint32_t>(3000 * (i + 1))};
    in.PreEV[i].bApplied = 1;
  }
  in.ShtterDelay = 2;
  in.GainDelay = 3;
  in.ISPDelay = 1;
  in.FrameCnt = 1;
  // At frame count 1 the per-frame flag stays off and the current exposure is not taken;
  // MinGainDelay is the smaller of the gain and ISP delays, min(3, 1) = 1.
  ae.parserAEInput(&in);
  EXPECT_EQ(ae.m_bPerFrameETFlag, 0);
  EXPECT_EQ(ae.CurActExp, 0u);
  EXPECT_EQ(ae.MinGainDelay, 1);

  // With shutter delay 2 the current exposure and gain come from entry 2 (3000, 6000), the next
  // from entry 0 (1000, 2000) and the applied ones from entry 1; ISP delay 1 takes the previous
  // ISP gain from entry 2 (9000).
  in.FrameCnt = 2;
  ae.parserAEInput(&in);
  EXPECT_EQ(ae.m_bPerFrameETFlag, 1);
  EXPECT_EQ(ae.CurActExp, 3000u);
  EXPECT_EQ(ae.CurActAfe, 6000u);
  EXPECT_EQ(ae.NextActExp, 1000u);
  EXPECT_EQ(ae.NextActAfe, 2000u);
  EXPECT_EQ(ae.CurAplAfe, 4000u);
  EXPECT_EQ(ae.m_u4PrevAplExp, 2000u);
  EXPECT_EQ(ae.m_u4PrevAplAfe, 4000u);
  EXPECT_EQ(ae.m_u4DelayedIsp, 3000u);
  EXPECT_EQ(ae.m_u4PrevAplIsp, 9000u);

  in.ISPDelay = 2;
  in.PreEV[1].EvSetting.u4IspGain = 4444;
  // ISP delay 2 moves the previous ISP gain to entry 1 (4444), and min(3, 2) = 2.
  ae.parserAEInput(&in);
  EXPECT_EQ(ae.m_u4PrevAplIsp, 4444u);
  EXPECT_EQ(ae.MinGainDelay, 2);

  in.PreEV[2].bApplied = 0;
  in.PreEV[0].EvSetting.u4ExposureTime = 77;
  // One entry not applied clears the flag, and entry 0's changed exposure of 77 is not read.
  ae.parserAEInput(&in);
  EXPECT_EQ(ae.m_bPerFrameETFlag, 0);
  EXPECT_EQ(ae.NextActExp, 1000u);  // kept
}

TEST(AeInput, ShutterDelayOutsideEntriesIsRejected) {
  AeAlgoIp ae(NSIspTuning::ESensorDev_Main);
  strAEInput in{};
  for (int i = 0; i < 3; ++i) in.PreEV[i].bApplied = 1;
  in.FrameCnt = 5;
  camtest::LogCapture log;
  // Each of these four shutter delays clears the flag and logs one error.
  for (uint32_t d : {0u, 1u, 3u, 1000000u}) {
    in.ShtterDelay = d;
    ae.parserAEInput(&in);
    EXPECT_EQ(ae.m_bPerFrameETFlag, 0) << d;
  }
  EXPECT_EQ(log.Count("shutter delay", 'E', "AeAlgo"), 4u);
}

TEST(AeMode, AppModeRules) {
  AeAlgoIp ae(NSIspTuning::ESensorDev_Main);
  aetest::Tuning t;
  ae.m_pAETuning = t.rec.get();
  // With no exact, face or metering state the mode is 0.
  EXPECT_EQ(ae.getAppMode(), 0);
  ae.m_bExactConvergeMode = 1;
  EXPECT_EQ(ae.getAppMode(), 1);
  ae.m_u4FDY = 80;  // local size check off: a face luminance is face mode
  // Word 580 at 0 turns the local size check off, so any face luminance gives face mode.
  EXPECT_EQ(ae.getAppMode(), 2);
  t.word(580, 1);  // local size check on: the gate decides
  EXPECT_EQ(ae.getAppMode(), 1);
  ae.m_bFaceModeGate = 1;
  EXPECT_EQ(ae.getAppMode(), 2);
  ae.m_u4FDY = 0;  // face just lost: kept while lost count <= keep count
  // Word 975 is the keep count: a lost count of 3 still keeps face mode, 4 drops it.
  t.word(975, 3);
  ae.FaceFrmCnt = 4;
  ae.m_u4FaceLostCount = 3;
  EXPECT_EQ(ae.getAppMode(), 2);
  ae.m_u4FaceLostCount = 4;
  EXPECT_EQ(ae.getAppMode(), 1);
  ae.m_bAEMeteringEnable = 1;
  // Metering gives mode 3 even while a face state is present.
  EXPECT_EQ(ae.getAppMode(), 3);
}

TEST(AeMode, MovingRatioTables) {
  AeAlgoIp ae(NSIspTuning::ESensorDev_Main);
  aetest::Tuning t;
  ae.m_pAETuning = t.rec.get();
  const int32_t preview[8] = {100, 100, 190, 20, 90, 70, 40, 90};
  {
    camtest::LogCapture log;
    // With the object's tables all zero each call logs one error and falls back to table values
    // equal to preview.
    ae.getMovingRatioTbl();
    ae.getMovingRatioTbl();
    EXPECT_EQ(log.Count("No AE match ratio table, Mode: 0", 'E', "AeAlgo"), 2u);
    EXPECT_EQ(memcmp(ae.m_pMovingRatioTbl, preview, sizeof(preview)), 0);
  }
  // Object tables filled: used, no error.
  for (int i = 0; i < 8; ++i) {
    ae.m_i4PreviewMovingRatio[i] = 1 + i;
    ae.m_i4ExactMovingRatio[i] = 11 + i;
    ae.m_i4FaceMovingRatio[i] = 21 + i;
    ae.m_i4MeteringMovingRatio[i] = 31 + i;
  }
  camtest::LogCapture log;
  // Once the object's tables hold values, the pointer is set to the array that matches the mode,
  // and no error is logged.
  ae.getMovingRatioTbl();
  EXPECT_EQ(ae.m_pMovingRatioTbl, ae.m_i4PreviewMovingRatio);
  ae.m_bExactConvergeMode = 1;
  ae.getMovingRatioTbl();
  EXPECT_EQ(ae.m_pMovingRatioTbl, ae.m_i4ExactMovingRatio);
  ae.m_u4FDY = 90;
  ae.getMovingRatioTbl();
  EXPECT_EQ(ae.m_pMovingRatioTbl, ae.m_i4FaceMovingRatio);
  ae.m_bAEMeteringEnable = 1;
  ae.getMovingRatioTbl();
  EXPECT_EQ(ae.m_pMovingRatioTbl, ae.m_i4MeteringMovingRatio);
  EXPECT_FALSE(log.Contains("No AE match ratio table"));
  // Metering with a metering luminance and the tuning switch: the tuning's own table or its fallback.
  ae.m_u4MeterY = 60;
  t.word(15, 1);
  ae.getMovingRatioTbl();
  // The tuning table at byte 4284 is still all zero, so the fallback content is used; it is not
  // the object's preview array.
  EXPECT_EQ(memcmp(ae.m_pMovingRatioTbl, preview, sizeof(preview)), 0);
  EXPECT_NE(ae.m_pMovingRatioTbl, ae.m_i4PreviewMovingRatio);
  // Byte 4284 is word 1071; once that table holds values, the pointer reads them.
  for (int i = 0; i < 8; ++i) t.word(4284 / 4 + i, 200 + i);
  ae.getMovingRatioTbl();
  EXPECT_EQ(ae.m_pMovingRatioTbl[1], 201);
  EXPECT_EQ(ae.m_pMovingRatioTbl[7], 207);
}

}  // namespace
