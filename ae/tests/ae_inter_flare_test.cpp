// Inter-frame and three-exposure statistics, the inter-frame escape, flare
// and the face-box smoother.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "ae_algo.h"
#include "camera_test_support.h"
#include "tests/ae_fixture.h"

namespace {

using NS3A::AeAlgoIp;

class AeInter : public ::testing::Test {
 protected:
  AeInter() : ae(NSIspTuning::ESensorDev_Main), plane(8 * 6, 0), buf(8 * 6, 0) {
    ae.m_pAETuning = t.rec.get();
    ae.m_i4MaxBlkW = 8;
    ae.m_i4MaxBlkH = 6;
    ae.m_pu2InterBlockLum = plane.data();
    ae.m_u4AEWinX0 = 0;
    ae.m_u4AEWinX1 = 7;
    ae.m_u4AEWinY0 = 0;
    ae.m_u4AEWinY1 = 5;
    ae.m_TgValidBlkHeight = 5;
    t.byte(130, 4);  // 4 x 3 grid of 2 x 2 blocks
    t.byte(131, 3);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) t.word(824 + 12 * r + c, 1);
  }
  void set(int x, int y, uint16_t v) { buf[y * 8 + x] = v; }
  AeAlgoIp ae;
  aetest::Tuning t;
  std::vector<uint16_t> plane, buf;
};

TEST_F(AeInter, GridRatiosAndCentreWeightedValue) {
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) set(x, y, static_cast<uint16_t>(20 * (x / 2) + 40 * (y / 2) + 10));
  set(7, 0, 255);    // saturated
  set(6, 1, 250);    // bright, above the over threshold
  set(0, 0, 0);      // dark, adds nothing to the dark sum
  t.word(638, 200);  // over-exposure threshold
  t.word(644, 15);   // dark-count threshold
  t.word(661, 15);   // dark-sum threshold
  ae.m_TgValidBlkHeight = 3;  // rows 0..3: Y ratio 4 / 3 = 1, rows 0..2 visited
  EXPECT_EQ(ae.setInterAESatisticBufferAddr(buf.data()), 0u);
  EXPECT_EQ(plane[8 + 6], 250u);
  EXPECT_EQ(ae.m_u4InterBlock[0], (0u + 10 + 1) / 2);  // cell (0, 0): blocks (0,0) and (1,0)
  EXPECT_EQ(ae.m_u4InterBlock[4], (10u + 10 + 1) / 2);  // cell (1, 0): row 1
  EXPECT_EQ(ae.m_u4InterBlock[8], 50u);                // row 2
  const uint32_t visited = 8 * 3;
  EXPECT_EQ(ae.m_overSatRatio, 100u / visited);
  EXPECT_EQ(ae.m_underSatRatio, 4u * 100 / visited);       // 0 and three blocks of 10
  EXPECT_EQ(ae.m_u4InterSTD_OverExp, 5u * 100 / visited);  // 255 - 250
  EXPECT_EQ(ae.m_u4InterSTD_UnderExp, 30u * 100 / visited);
  uint32_t sum = 0;
  for (int i = 0; i < 12; ++i) sum += ae.m_u4InterBlock[i];
  EXPECT_EQ(ae.m_u4InterCWValue, (sum + 6) / 12);
}

TEST_F(AeInter, AllSaturated) {
  for (auto& v : buf) v = 255;
  ae.setInterAESatisticBufferAddr(buf.data());
  EXPECT_EQ(ae.m_overSatRatio, 100u);
  EXPECT_EQ(ae.m_u4InterSTD_OverExp, 0u);
  EXPECT_EQ(ae.m_u4InterCWValue, 255u);
}

TEST_F(AeInter, BitDepthWithoutRounding) {
  t.byte(84, 1);
  for (auto& v : buf) v = 100 * 16 + 15;
  ae.setInterAESatisticBufferAddr(buf.data());
  EXPECT_EQ(plane[0], 100u);
}

TEST_F(AeInter, MissingPlaneIsAnError) {
  ae.m_pu2InterBlockLum = nullptr;
  camtest::LogCapture log;
  EXPECT_EQ(ae.setInterAESatisticBufferAddr(buf.data()), 0x80000109u);
  EXPECT_EQ(log.Count("Err:  6533: [getAEBlockInfo] No AE statistic data", 'E'), 1u);
  EXPECT_EQ(ae.m_pInterBufAddr, buf.data());
}

TEST_F(AeInter, OversizedCountsAndWindowAreBounded) {
  t.byte(130, 40);
  t.byte(131, 30);
  ae.m_u4AEWinX1 = 900;
  ae.m_TgValidBlkHeight = 900;
  ae.m_u4AEWinY1 = 900;
  for (auto& v : buf) v = 90;
  camtest::LogCapture log;
  EXPECT_EQ(ae.setInterAESatisticBufferAddr(buf.data()), 0u);
  EXPECT_TRUE(log.Contains("above 12 x 9", 'E'));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(ae.m_u4InterBlock[i], 90u) << i;
}

TEST(AeThreeExpo, HistogramShiftGridAndCW) {
  AeAlgoIp ae(NSIspTuning::ESensorDev_Main);
  aetest::Tuning t;
  ae.m_pAETuning = t.rec.get();
  uint32_t wt[26];
  for (auto& w : wt) w = 1;
  ae.m_pWtTbl = wt;
  const int Wm = 8, Hm = 6;
  std::vector<uint32_t> data(Wm * Hm * 2 + 512, 0);
  for (int i = 0; i < Wm * Hm; ++i) data[i] = 100;
  uint32_t* h1 = data.data() + Wm * Hm * 2;
  uint32_t* h2 = h1 + 256;
  h1[0] = 5;
  h1[254] = 3;
  h1[255] = 4;
  h2[10] = 7;
  AE_3EXPO_PROC_INFO_T info{static_cast<uint32_t>(Wm), static_cast<uint32_t>(Hm), 2048, 400};
  ae.setmVHDRAESatisticBufferAddrIp(data.data(), &info);  // not mode 6: only the ratio
  EXPECT_EQ(ae.m_u4MVHdrInputRatio, 400u);
  EXPECT_EQ(ae.m_u4mHdrBlock[0], 0u);
  ae.m_eHdrMode = 6;
  ae.setmVHDRAESatisticBufferAddrIp(data.data(), &info);
  EXPECT_EQ(ae.m_u4MHdrSEHist[0], 5u);
  EXPECT_EQ(ae.m_u4MHdrSEHist[255], 7u);
  EXPECT_EQ(ae.m_u4MHdrFullYHist[11], 7u);
  // Block sums of 100 over an 8 x 6 grid: each cell's mean is 100 / 48 * 48 ... the area mean, times 2x gain.
  for (int i = 0; i < 25; ++i) EXPECT_EQ(ae.m_u4mHdrBlock[i], ae.m_u4mHdrBlock[12]) << i;
  info.u4ispgain = 1024;
  ae.setmVHDRAESatisticBufferAddrIp(data.data(), &info);
  const uint32_t cell = ae.m_u4mHdrBlock[12];
  EXPECT_EQ(cell, (48u * 100 * 10 + 48 * 5) / (48 * 10));  // 48 * area mean / area, rounded
  EXPECT_EQ(ae.m_u4mHdrCWValue, cell);
}

TEST(AeThreeExpo, SmallGridStaysInsideSums) {
  AeAlgoIp ae(NSIspTuning::ESensorDev_Main);
  std::vector<uint32_t> sums(4, 300);
  uint32_t cells[25];
  ae.getmVHDRCustomAEBlock(sums.data(), cells, 2, 2, 1024);
  EXPECT_LE(cells[0], 255u);
  camtest::LogCapture log;
  ae.getmVHDRCustomAEBlock(nullptr, cells, 8, 6, 1024);
  EXPECT_EQ(log.Count("Err:  7893: [getmVHDRCustomAEBlock] No AE statistic data", 'E'), 1u);
  std::vector<uint32_t> big(8 * 6 + 1, 300 * 48);
  ae.getmVHDRCustomAEBlock(big.data(), cells, 8, 6, 1024);
  EXPECT_EQ(cells[0], 255u);  // mean 300 is limited
}

class AeEscape : public ::testing::Test {
 protected:
  AeEscape() : ae(NSIspTuning::ESensorDev_Main) {
    for (int i = 0; i < 100; ++i) table.push_back({static_cast<uint32_t>(1000 + 10 * i), 1024, 1024, 0, {0, 0}});
    prepare(ae);
    // Over-exposure: thresholds 10, 20, 30 and ratios -100, -50, -25, -10; EV steps 4, 3, 2, 1.
    const int32_t over[] = {10, 20, 30, -100, -50, -25, -10, 8, 16, 24, 4, 3, 2, 1};
    for (int i = 0; i < 14; ++i) t.word(624 + i, over[i]);
    const int32_t under[] = {10, 20, 30, 100, 50, 25, 10, 8, 16, 24, 4, 3, 2, 1};
    for (int i = 0; i < 14; ++i) t.word(647 + i, under[i]);
    for (int i = 0; i < 81; ++i) {
      t.word(662 + i, 100);
      t.word(743 + i, 100);
    }
    in.m_i4FrameTgCnt = 3;
  }
  void prepare(AeAlgoIp& o) {
    o.m_pAETuning = t.rec.get();
    o.m_pPLineTableF = table.data();
    o.m_u4IndexFMax = 99;
    o.m_u4AEFinerEVIdxBase = 1;
    o.m_u4IndexF = o.m_u4EffectiveIndex = 50;
    o.m_TgCtrlRight = 1;
  }
  AeAlgoIp ae;
  aetest::Tuning t;
  std::vector<strAETableEntry> table;
  strAEInput in{};
  strAEOutput out{};
};

TEST_F(AeEscape, OverExposureStepsDownAndAccumulates) {
  ae.m_u4InterSTD_OverExp = 5;  // below T0: ratio -100
  ae.TgEscOverExpSpeedup(&in, &out);
  EXPECT_EQ(ae.m_doConvergeCycle, 1);
  EXPECT_EQ(ae.m_accTGDeltaEV_OverExp, -4);
  EXPECT_EQ(ae.m_u4IndexF, 46u);
  EXPECT_EQ(out.i4TgEscResult, 46);
  EXPECT_EQ(out.EvSetting.u4ExposureTime, table[46].u4Eposuretime);
  EXPECT_EQ(ae.m_strPrevAEOutput.i4TgEscResult, 46);
  EXPECT_EQ(ae.m_bTgStepDone, 1);
  // Accumulated 4 = A0: still L0.
  ae.TgEscOverExpSpeedup(&in, &out);
  EXPECT_EQ(ae.m_accTGDeltaEV_OverExp, -8);
  EXPECT_EQ(ae.m_u4IndexF, 42u);
  // Deviation exactly T0 takes R1.
  ae.m_u4InterSTD_OverExp = 10;
  EXPECT_EQ(ae.TgAdjustEvRatioBySTDOverExp(), -50);
}

TEST_F(AeEscape, UnderExposureStepsUp) {
  ae.m_u4InterSTD_UnderExp = 25;  // ratio 25
  t.word(657, 8);                 // L0 = 8
  ae.TgEscUnderExpSpeedup(&in, &out);
  EXPECT_EQ(ae.m_accTGDeltaEV_UnderExp, 2);
  EXPECT_EQ(ae.m_u4IndexF, 52u);
}

TEST_F(AeEscape, InvalidFrameLatchesParity) {
  ae.m_u4InterSTD_OverExp = 5;
  ae.m_bTgOverLatch = 1;
  ae.m_doConvergeCycle = 0;
  out.u4PrevIndex = 77;
  out.EvSetting.u4ExposureTime = 1234;
  ae.TgEscOverExpSpeedup(&in, &out);  // odd count, even phase: invalid
  EXPECT_EQ(ae.m_bTgOverInvalid, 1);
  EXPECT_EQ(out.u4PrevIndex, 0u);
  EXPECT_EQ(out.EvSetting.u4ExposureTime, 1234u);
  EXPECT_EQ(ae.m_u4IndexF, 50u);
  in.m_i4FrameTgCnt = 4;
  ae.TgEscOverExpSpeedup(&in, &out);
  EXPECT_EQ(ae.m_u4IndexF, 46u);
  EXPECT_EQ(ae.m_bTgOverLatch, 1);
}

// A negative count is refused without touching the phase: the valid counts
// after it give the same steps as on an object that never saw it.
TEST_F(AeEscape, NegativeFrameCountIsRefusedAndLatchesNothing) {
  struct Case {
    bool over;
    int32_t bad;
    int32_t stepBy;
  };
  const Case cases[] = {{true, -1, 2},  {true, -1, 1},  {true, -2, 2},
                        {false, -1, 2}, {false, -7, 1}, {true, INT32_MIN, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << (c.over ? "over" : "under") << ", count " << c.bad << ", then counts by " << c.stepBy);
    AeAlgoIp a(NSIspTuning::ESensorDev_Main), ref(NSIspTuning::ESensorDev_Main);
    prepare(a);
    prepare(ref);
    for (AeAlgoIp* o : {&a, &ref})
      o->m_u4InterSTD_OverExp = o->m_u4InterSTD_UnderExp = 25;  // ratios -25 / 25
    auto esc = [&](AeAlgoIp& o, strAEInput& i, strAEOutput& r) {
      c.over ? o.TgEscOverExpSpeedup(&i, &r) : o.TgEscUnderExpSpeedup(&i, &r);
    };
    strAEInput badIn{};
    badIn.m_i4FrameTgCnt = c.bad;
    strAEOutput o1{}, o2{};
    o1.u4PrevIndex = 77;
    o1.EvSetting.u4ExposureTime = 1234;
    {
      camtest::LogCapture log;
      esc(a, badIn, o1);
      const std::string line = std::string(c.over ? "[TgEscOverExpSpeedup]" : "[TgEscUnderExpSpeedup]") +
                               " negative frame count m_i4FrameTgCnt=" + std::to_string(c.bad) + " refused";
      EXPECT_EQ(log.Count(line.c_str(), 'E'), 1u);
    }
    EXPECT_EQ(o1.u4PrevIndex, 0u);
    EXPECT_EQ(o1.EvSetting.u4ExposureTime, 1234u);
    EXPECT_EQ(a.m_u4IndexF, 50u);
    EXPECT_EQ(a.m_doConvergeCycle, ref.m_doConvergeCycle);
    EXPECT_EQ(a.m_bTgOverLatch + a.m_bTgUnderLatch + a.m_bTgOverInvalid + a.m_bTgUnderInvalid, 0);
    int valid = 0, differ = 0;
    for (int f = 0; f < 30; ++f) {
      strAEInput i{};
      i.m_i4FrameTgCnt = f * c.stepBy;
      o1.u4PrevIndex = 1;
      esc(a, i, o1);
      esc(ref, i, o2);
      if (o1.u4PrevIndex == 1) ++valid;
      if (a.m_u4IndexF != ref.m_u4IndexF || o1.i4TgEscResult != o2.i4TgEscResult) ++differ;
    }
    EXPECT_EQ(valid, 30);
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(a.m_accTGDeltaEV_OverExp, ref.m_accTGDeltaEV_OverExp);
    EXPECT_EQ(a.m_accTGDeltaEV_UnderExp, ref.m_accTGDeltaEV_UnderExp);
    EXPECT_NE(a.m_u4IndexF, 50u);  // the steps did move the index
  }
}

TEST_F(AeEscape, PartialStepWithoutControlRight) {
  ae.m_TgCtrlRight = 0;
  ae.m_u4InterSTD_OverExp = 5;
  t.word(634, 2);  // D = -16
  ae.m_i4PrvDeltaIndex = -24;  // D - P = 8 > 0: no move
  ae.TgEscOverExpSpeedup(&in, &out);
  EXPECT_EQ(ae.m_u4IndexF, 50u);
  ae.m_accTGDeltaEV_OverExp = 0;
  ae.m_i4PrvDeltaIndex = -8;  // moves by -8 eighths
  ae.TgEscOverExpSpeedup(&in, &out);
  EXPECT_EQ(ae.m_u4IndexF, 49u);
}

TEST_F(AeEscape, StepPastTableEndIsClampedForLookupOnly) {
  ae.m_u4InterSTD_UnderExp = 5;  // ratio 100
  t.word(657, 80);
  ae.m_u4IndexF = ae.m_u4EffectiveIndex = 95;
  ae.TgEscUnderExpSpeedup(&in, &out);
  EXPECT_EQ(out.i4TgEscResult, 99);
  EXPECT_EQ(ae.m_u4IndexF, 175u);
  EXPECT_EQ(out.EvSetting.u4ExposureTime, table[99].u4Eposuretime);
}

TEST_F(AeEscape, CompensationIndexOutsideTablesIsBounded) {
  ae.m_AECmdSet.eAEComp = 500;
  ae.m_u4InterSTD_OverExp = 5;
  camtest::LogCapture log;
  ae.TgEscOverExpSpeedup(&in, &out);
  EXPECT_TRUE(log.Contains("exposure compensation index 500", 'E'));
  EXPECT_EQ(ae.m_u4IndexF, 46u);
}

class AeFlare : public ::testing::Test {
 protected:
  AeFlare() : ae(NSIspTuning::ESensorDev_Main) {
    ae.m_pAETuning = t.rec.get();
    ae.m_pAEExtTuning = x.rec.get();
    ae.m_u4FlareMax = 1000;
  }
  AeAlgoIp ae;
  aetest::Tuning t;
  aetest::ExtTuning x;
};

TEST_F(AeFlare, HistoryStepLimited) {
  x.word(181 + 15, 16);  // newest weight only
  x.word(217, 8);        // step while moving
  ae.m_u4Prvflare = 100;
  ae.m_u4SW_FlareValue = 200;
  ae.getFlareAlgo(LIBSOL_AECAM_MODE_PREVIEW);
  EXPECT_EQ(ae.m_u4Prvflare, 108u);
  for (int i = 0; i < 20; ++i) ae.getFlareAlgo(LIBSOL_AECAM_MODE_PREVIEW);
  EXPECT_EQ(ae.m_u4Prvflare, 200u);
  EXPECT_EQ(ae.m_u4FlareResult, 200u);
}

// The stable-frame count holds at its 16-bit top instead of wrapping, so a
// long stable run never goes back to the settling step.
TEST_F(AeFlare, StableRunPastSixteenBitsKeepsTheStableStep) {
  x.word(181 + 15, 16);  // newest weight only: the flare follows the measurement
  x.word(216, 1);        // step once stable
  x.word(217, 1000);     // settling step
  x.word(219, 10);       // stable calls before the small step
  ae.m_bAEStable = 1;
  uint32_t prev = ae.m_u4Prvflare;
  // One call: the measurement alternates, so every call shows its step.
  auto call = [&](int64_t n) {
    ae.m_u4SW_FlareValue = n % 2 != 0 ? 1000 : 0;
    ae.getFlareAlgo(LIBSOL_AECAM_MODE_PREVIEW);
    const uint32_t moved = ae.m_u4Prvflare > prev ? ae.m_u4Prvflare - prev : prev - ae.m_u4Prvflare;
    prev = ae.m_u4Prvflare;
    return moved > 1;
  };
  int startUp = 0, late = 0;
  int64_t firstLate = -1;
  const int64_t calls = 3 * 65536 + 100;
  for (int64_t n = 1; n <= calls; ++n) {
    if (!call(n)) continue;
    if (n <= 10) {
      ++startUp;
    } else if (late++ == 0) {
      firstLate = n;
    }
  }
  EXPECT_EQ(startUp, 10);
  EXPECT_EQ(late, 0) << "first settling step after start-up at call " << firstLate;
  // An unstable call still restarts the count.
  ae.m_bAEStable = 0;
  EXPECT_TRUE(call(calls + 1));
  ae.m_bAEStable = 1;
  for (int64_t n = calls + 2; n <= calls + 11; ++n) EXPECT_TRUE(call(n)) << n;
  EXPECT_FALSE(call(calls + 12));
}

TEST_F(AeFlare, LimitsAndDisable) {
  x.word(181 + 15, 1);
  x.word(217, 1000);
  ae.m_u4SW_FlareValue = 500;
  ae.m_u4FlareMax = 300;
  ae.m_u4FlareMin = 400;  // the minimum wins
  ae.getFlareAlgo(LIBSOL_AECAM_MODE_PREVIEW);
  EXPECT_EQ(ae.m_u4Prvflare, 400u);
  camtest::ScopedProperty p("debug.flare.disable", "1");
  ae.getFlareAlgo(LIBSOL_AECAM_MODE_PREVIEW);
  EXPECT_EQ(ae.m_u4Prvflare, 0u);
}

TEST_F(AeFlare, CycleMethodStableFollowsMeasurement) {
  t.word(22, 1);
  t.word(2390, 5);  // third step: CW unchanged
  ae.m_bAEStable = 1;
  ae.m_i4Cycle0FullDeltaIdx = 40;
  ae.m_u4Prvflare = 50;
  ae.m_u4SW_FlareValue = 80;
  ae.getFlareAlgo(LIBSOL_AECAM_MODE_PREVIEW);
  EXPECT_EQ(ae.m_i4Cycle0FullDeltaIdx, 0);
  EXPECT_EQ(ae.m_u4Prvflare, 55u);  // first call: previous CW 0 = current 0
  ae.m_u4SW_FlareValue = 57;
  ae.getFlareAlgo(LIBSOL_AECAM_MODE_PREVIEW);
  EXPECT_EQ(ae.m_u4Prvflare, 57u);  // does not pass the measurement
}

TEST_F(AeFlare, HardwareFlareFromDarkFloor) {
  // A dark floor in bins 0..4 of every channel, 100 counts per bin of 3000 RGB pixels.
  for (int b = 0; b < 5; ++b) ae.m_rRGBHist.FlareR[b] = ae.m_rRGBHist.FlareG[b] = ae.m_rRGBHist.FlareB[b] = 100;
  ae.m_u4RGBCount = 3000;
  ae.m_u4FlareCount = 1500;
  EXPECT_EQ(ae.getDynamicFlareValueHW(300), 1u);  // threshold 300 reached at bin 2; the result is the bin before
  EXPECT_EQ(ae.m_u4HWFlareSum[0], 300u);
  ae.m_u4FlareCount = 0;
  EXPECT_EQ(ae.getDynamicFlareValueHW(300), 0u);
  ae.m_u4FlareCount = 1500;
  EXPECT_EQ(ae.getDynamicFlareValueHW(3000), 39u);  // never reached
  // Strength: H = 100, L = 50.
  x.word(213, 100);
  x.word(214, 50);
  EXPECT_EQ(ae.getFlareStrengthRatio(100), 4096u);
  EXPECT_EQ(ae.getFlareStrengthRatio(75), 2048u);
  EXPECT_EQ(ae.getFlareStrengthRatio(50), 0u);
  x.word(214, 100);  // L = H: taken as H - 1
  EXPECT_EQ(ae.getFlareStrengthRatio(99), 0u);
  EXPECT_EQ(ae.getFlareStrengthRatio(100), 4096u);
  // Full strength: 16 levels per bin.
  x.word(214, 50);
  ae.m_i4MaxBlkW = 4;
  ae.m_i4MaxBlkH = 4;
  for (int c = 0; c < 3; ++c) {
    ae.m_u4ChCnt[c] = 16;
    ae.m_u4ChMean[c] = 10;
    ae.m_u4ChDev[c] = 16 * 10;  // mean deviation 10 = mean: ratio 256
  }
  EXPECT_EQ(ae.CalculateHWFlareValue(1, 300), (4096u * 1 + 128) >> 8);
  EXPECT_EQ(ae.m_u4HWFlareBin, 1u);
  EXPECT_EQ(ae.m_u4ChDev[0], 256u);
  // Too few blocks: the software flare for use 0.
  ae.m_u4ChCnt[1] = 2;
  ae.m_u4Prvflare = 33;
  EXPECT_EQ(ae.CalculateHWFlareValue(0, 300), 33u);
}

TEST(AeFaceSmooth, NewFaceKeepsBoxAndSingleFaceOnly) {
  AeAlgoIp ae(NSIspTuning::ESensorDev_Main);
  FACE_SMOOTH_INFO prev{}, cur{};
  cur.i4Num = 1;
  cur.i4Box[0] = 10;
  cur.i4Box[1] = 10;
  cur.i4Box[2] = 30;
  cur.i4Box[3] = 30;
  const signed char newFace[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
  ae.faceLandMarkTemporalSmooth(0, &prev, &cur, newFace, 2, 3, 4, 4, 1, 5);
  EXPECT_EQ(cur.i4Box[0], 10);
  EXPECT_EQ(cur.i4Hist[2][0], 30);
  // The same box again, matched: smoothing keeps a still face still.
  prev = cur;
  const signed char match[9] = {0, -1, -1, -1, -1, -1, -1, -1, -1};
  ae.faceLandMarkTemporalSmooth(0, &prev, &cur, match, 2, 3, 4, 4, 1, 5);
  EXPECT_EQ(cur.i4Box[0], 10);
  EXPECT_EQ(cur.i4Box[3], 30);
  EXPECT_EQ(cur.i4Change[0], 0);
  EXPECT_EQ(cur.i4Hist[0][1], 10);  // shifted history
  // More faces than the record holds are reduced to one, with an error line.
  cur.i4Num = 5;
  camtest::LogCapture log;
  ae.faceLandMarkTemporalSmooth(0, &prev, &cur, match, 2, 3, 4, 4, 1, 9);
  EXPECT_TRUE(log.Contains("only the first face fits", 'E'));
}

}  // namespace
