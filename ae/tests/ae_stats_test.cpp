// Statistics entries, block grids, windows, hardware histograms and scene
// block statistics on small synthetic buffers.
#include <gtest/gtest.h>
#include <math.h>

#include "ae_algo.h"
#include "camera_test_support.h"
#include "tests/ae_fixture.h"

namespace {

using NS3A::AeAlgoIp;
using aetest::Frame;

// Rounded 1000 * log2(y), with 0 for 0. For example L(100) = 6644 and L(47) = 5555.
uint32_t L(uint32_t y) { return y == 0 ? 0 : static_cast<uint32_t>(lround(1000.0 * log2(static_cast<double>(y)))); }

class AeStats : public ::testing::Test {
 protected:
  // The tuning record is attached before blocks() is called and before frame.attach, so the
  // frame's geometry sees the 5x5 block counts.
  AeStats() : ae(NSIspTuning::ESensorDev_Main), frame(10, 10) {
    ae.m_pAETuning = tuning.rec.get();
    ae.m_pAEExtTuning = ext.rec.get();
    tuning.blocks(5, 5);
    tuning.word(970, 255);  // face luminance bounds
    tuning.word(971, 0);
    frame.attach(ae);
  }
  // Block luminance 40 + 20 * (x / 2) + 10 * (y / 2): 5x5 cell (r, c) = 40 + 20c + 10r.
  void gradient() {
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) frame.lum(x, y, 40 + 20 * (x / 2) + 10 * (y / 2));
  }
  AeAlgoIp ae;
  aetest::Tuning tuning;
  aetest::ExtTuning ext;
  Frame frame;
};

TEST_F(AeStats, EndToEndFrameGivesCentreWeightedValueAndGrids) {
  gradient();
  frame.fillRgb(100, 50, 25);
  AE_PLINE_INFO_T pline{};
  pline.i4MaxBV = 100;
  ae.m_pAEPLineInfo = &pline;
  ae.m_u4Index = 30;
  frame.proc.u4AWBGain[0] = 1024;  // R x2
  frame.run(ae);

  // Segment sizes 0 take the defaults W*H*8, W*H*2, 2048, W*H*2.
  EXPECT_EQ(ae.m_u4AAOSegSize[0], 800u);
  // Segment 1 is 100 blocks of 8 bytes, and segments 2 and 4 hold 100 words each.
  EXPECT_EQ(ae.m_u4AAOSegSize[1], 200u);
  EXPECT_EQ(ae.m_u4AAOSegSize[2], 2048u);
  EXPECT_EQ(ae.m_u4AAOSegSize[3], 200u);
  // Segment 2 starts right after segment 1's 800 bytes.
  EXPECT_EQ(ae.m_pAAOSeg2, frame.aaoBuf.data() + 800);
  EXPECT_EQ(ae.m_pPSOWithOffset, frame.psoBuf.data());
  EXPECT_EQ(ae.m_u4CWValue, 100u);  // mean of the 25 cells, all weights 1
  EXPECT_EQ(ae.m_u4MgrCWValue, 100u);
  EXPECT_EQ(ae.m_u4AvgY, 100u);
  EXPECT_EQ(ae.m_u4AccW, 100u);  // no bright cells
  // Cell (0, 0) is 40, (0, 4) is 40 + 80 = 120, (4, 0) is 40 + 40 = 80, and (2, 3) is 40 + 60 + 20
  // = 120.
  EXPECT_EQ(ae.m_pu4AEBlock[0][0], 40u);
  EXPECT_EQ(ae.m_pu4AEBlock[0][4], 120u);
  EXPECT_EQ(ae.m_pu4AEBlock[4][0], 80u);
  EXPECT_EQ(ae.m_pu4AEBlock[2][3], 120u);
  EXPECT_EQ(ae.m_u4CentralY, 100u);
  // 15x15: a 10-block window gives a ratio of 1, cell = block.
  EXPECT_EQ(ae.m_pu4AEv4p0Block[0], 40u);
  // Block (9, 3) is 40 + 20 * 4 + 10 * 1 = 130.
  EXPECT_EQ(ae.m_pu4AEv4p0Block[3 * 15 + 9], 40u + 80u + 10u);
  // Cell (12, 12) lies outside the 10x10 blocks that hold data.
  EXPECT_EQ(ae.m_pu4AEv4p0Block[12 * 15 + 12], 0u);
  // Colour grids with the frame's gain.
  EXPECT_EQ(ae.m_u4AEBlockR[0], 200u);
  EXPECT_EQ(ae.m_u4AEBlockG[0], 50u);
  EXPECT_EQ(ae.m_u4AEBlockB[0], 25u);
  // The 125 cells outside the 10x10 data are zero, so they sort first.
  EXPECT_EQ(ae.m_u4SortedR[224], 200u);
  EXPECT_EQ(ae.m_u4SortedR[0], 0u);
  // Scene colour: mean block colour after the gain.
  EXPECT_EQ(ae.m_u4SceneSumR, 200u);
  // The scene colour equals the block colour here because every block has the same colour.
  EXPECT_EQ(ae.m_u4SceneSumG, 50u);
  EXPECT_EQ(ae.m_u4SceneSumB, 25u);
  // A non-grey scene gives a non-zero colour distance.
  EXPECT_GT(ae.m_u4SceneColorDist, 0u);
  EXPECT_EQ(ae.m_rAWBGain.i4R, 1024);
  // BV: (MaxBV - offset) * 100 - (Index * 100 + frac + L[47] - L[CW]).
  const int32_t real = 100 * 100 - (30 * 100 + static_cast<int32_t>(L(47)) - static_cast<int32_t>(L(100)));
  EXPECT_EQ(ae.m_i4RealBVx1000, real);
  EXPECT_EQ(ae.m_i4RealBV, real / 100);

  // Scene statistics of the 5x5 grid.
  ae.m_u4ABLDarkY = 0;
  // Reads the 5x5 grid row-major from its first cell, with the dark level zeroed just before.
  ae.getSceneSts(&ae.m_pu4AEBlock[0][0], 5, 5);
  EXPECT_EQ(ae.m_sSceneSts.m_u4COEOuterY, 100u);  // (2500 - 100) / 24
  EXPECT_EQ(ae.m_sSceneSts.m_u4COEInnerY, 100u);
  EXPECT_EQ(ae.m_sSceneSts.m_i4COEDiff, 0);
  // Top region: row 0 (40..120), (1,0) 50, (1,4) 130, (2,0) 60, (2,4) 140 -> 780 / 9 = 86.
  EXPECT_EQ(ae.m_sSceneSts.BGY0[0], 86);
  // Centre cells (1,2) 90, (2,2) 100, (3,2) 110 with weights 112, 128, 112 -> 100; halved with dark 0.
  EXPECT_EQ(ae.m_sSceneSts.DGY0[0], 50);
  // L(86) - L(50) = 6426 - 5644 = 782.
  EXPECT_EQ(ae.m_sSceneSts.m_i4BLDiff[0], static_cast<int32_t>(L(86)) - static_cast<int32_t>(L(50)));
  int32_t maxDiff = 0;
  for (int k = 0; k < 8; ++k) maxDiff = std::max(maxDiff, ae.m_sSceneSts.m_i4BLDiff[k]);
  // MaxEVDiff and m_i4ABLDiff both equal the largest of the eight region differences.
  EXPECT_EQ(ae.m_sSceneSts.MaxEVDiff, maxDiff);
  EXPECT_EQ(ae.m_sSceneSts.m_i4ABLDiff, maxDiff);
}

TEST_F(AeStats, WeightsBrightRatioAndRotation) {
  gradient();
  uint32_t w[25] = {};
  for (int c = 0; c < 5; ++c) w[c] = 1;  // first row only
  frame.weights(w);
  frame.run(ae);
  EXPECT_EQ(ae.m_u4CWValue, 80u);  // mean of 40, 60, 80, 100, 120
  // Rotation on (flag and tuning): the first row of the table weights the first column.
  ae.m_bWtTblRotate = 1;
  // Tuning word 2 is the second half of the rotation switch; the flag alone is not enough.
  tuning.word(2, 1);
  frame.run(ae);
  EXPECT_EQ(ae.m_u4CWValue, 60u);  // 40, 50, 60, 70, 80
  // Bright cells: 250 adds 2w, 225 adds w, 200 adds w / 2, 199 nothing.
  ae.m_bWtTblRotate = 0;
  // Weights of 2 everywhere make the sum of weights 50.
  uint32_t w2[25];
  for (int i = 0; i < 25; ++i) w2[i] = 2;
  frame.weights(w2);
  const uint32_t levels[5] = {250, 225, 200, 199, 249};
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) frame.lum(x, y, levels[x / 2]);
  frame.run(ae);
  // Per row: 2*2 + 2 + 1 + 0 + 2 = 9; 5 rows = 45; sum of weights 50; ratio (45*128 + 25) / 50 = 115.
  EXPECT_EQ(ae.m_u4CWValue, (250u + 225 + 200 + 199 + 249 + 2) / 5);
  // The bright ratio of 115 is added to the unsmoothed value and limited to 511.
  EXPECT_EQ(ae.m_u4AccW, std::min(ae.m_u4MgrCWValue + 115u, 511u));
}

TEST_F(AeStats, UpwardSmoothingInVideo) {
  // Tuning word 947 = 6 acts as the new value's weight out of 24 in the expected values below.
  tuning.word(947, 6);
  frame.fillLum(100);
  frame.run(ae);  // sensor mode 0: history becomes 100
  EXPECT_EQ(ae.m_u4CWValue, 100u);
  // Smoothing applies in sensor mode 2; the first run in mode 0 took 100 unsmoothed.
  ae.i4SensorMode = 2;
  ae.m_u4CWRecommend = 47;
  frame.fillLum(148);
  frame.run(ae);
  // m_u4MgrCWValue keeps the raw new value, and only m_u4CWValue is smoothed.
  EXPECT_EQ(ae.m_u4MgrCWValue, 148u);
  EXPECT_EQ(ae.m_u4CWValue, 112u);  // (6*148 + 18*100 + 12) / 24
  frame.run(ae);
  // (888 + 2016 + 12) / 24 = 121.
  EXPECT_EQ(ae.m_u4CWValue, (6u * 148 + 18 * 112 + 12) / 24);
}

TEST_F(AeStats, LinearGridAndCentreWeightedValue) {
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      // The PSO words are R 100, Gr 60, Gb 60 and B 30 in every block, with PSO luminance 90.
      frame.pso(x, y, 100, 60, 60, 30);
      frame.psoLum(x, y, 90);
    }
  frame.fillLum(50);
  frame.run(ae);
  // Path 0: g = gr + gb, halved by the pre-gain step; unit gains and identity matrix.
  EXPECT_EQ(ae.m_rLinear.R[0], 100u);
  // Gr + Gb = 120, halved to 60.
  EXPECT_EQ(ae.m_rLinear.G[0], 60u);
  EXPECT_EQ(ae.m_rLinear.Gb[0], 60u);
  EXPECT_EQ(ae.m_rLinear.B[0], 30u);
  EXPECT_EQ(ae.m_rLinear.Y[0], (100u + 60 + 30) / 3);
  // (100 + 60 + 30) / 3 = 63 is the top value; the cells without data sort below it.
  EXPECT_EQ(ae.m_rLinear.SortedY[224], 63u);
  // Linear CW: each cell sums 3x3 linear cells of the 15x15 grid; only 10x10 hold data.
  // Sum = 100 * 63 over weight 25 * 9 = 225.
  EXPECT_EQ(ae.m_u4LinearCWValue, (6300u + 112) / 225);

  // Path 1 subtracts the black level (>> 4) and applies its gain.
  frame.proc.u4Path = 1;
  // Offsets are stored 16 times larger because the path shifts them right by 4.
  frame.proc.u4OBOffset[0] = 20 * 16;
  frame.proc.u4OBOffset[1] = frame.proc.u4OBOffset[2] = 10 * 16;
  frame.proc.u4OBOffset[3] = 0;
  frame.run(ae);
  // R is 100 - 20 = 80, at the unit black gain of the valid record.
  EXPECT_EQ(ae.m_rLinear.R[0], 80u);
  EXPECT_EQ(ae.m_rLinear.G[0], 50u);  // (50 + 50) halved
}

TEST_F(AeStats, InvalidProcessRecordClearsLinearGrid) {
  // Only block (0, 0) holds PSO data, so R[0] and Gb[0] would be non-zero if the record were
  // accepted.
  frame.pso(0, 0, 100, 60, 60, 30);
  frame.psoLum(0, 0, 90);
  // A zero matrix unit makes the record invalid, so the linear grid and its centre-weighted value
  // are cleared and logged.
  frame.proc.u4CCMUnit = 0;
  camtest::LogCapture log;
  ae.m_bAEAlgoLogEnable = 1;
  frame.run(ae);
  EXPECT_EQ(ae.m_rLinear.R[0], 0u);
  EXPECT_EQ(ae.m_rLinear.Gb[0], 0u);
  EXPECT_EQ(ae.m_u4LinearCWValue, 0u);
  EXPECT_TRUE(log.Contains("[getLinearAEBlockInfo]Invalid AAO process info"));
  EXPECT_TRUE(log.Contains("linear buffer result is 0"));
}

// With all units non-zero, each bad field is repaired and the call returns 1. Path 5 becomes 0,
// the zero pre-gain and the gain that is negative as signed become 512, and the matrix becomes the
// identity at 256.
TEST(AeProcInfo, CheckAndRepair) {
  AAO_PROC_INFO_T p;
  aetest::validProcInfo(&p);
  p.u4Path = 5;
  p.u4PreGain1[1] = 0;
  p.u4AWBGain[2] = 0xFFFFFFFF;  // negative as signed
  p.i4CCM[0] = 0;
  p.i4CCM[1] = 77;
  EXPECT_EQ(checkAaoProcInfoValid(&p), 1);
  EXPECT_EQ(p.u4Path, 0u);
  EXPECT_EQ(p.u4PreGain1[0], 512u);
  EXPECT_EQ(p.u4PreGain1[1], 512u);
  EXPECT_EQ(p.u4AWBGain[2], 512u);
  const int32_t id[9] = {256, 0, 0, 0, 256, 0, 0, 0, 256};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(p.i4CCM[i], id[i]) << i;

  // Zeroing any one of the four units makes the call return 0 without repairing anything, as path
  // 7 surviving shows. A null record also returns 0.
  for (int which = 0; which < 4; ++which) {
    aetest::validProcInfo(&p);
    p.u4Path = 7;
    uint32_t* units[4] = {&p.u4OBGainUnit, &p.u4PreGain1Unit, &p.u4CCMUnit, &p.u4AWBGainUnit};
    *units[which] = 0;
    EXPECT_EQ(checkAaoProcInfoValid(&p), 0);
    EXPECT_EQ(p.u4Path, 7u);  // unchanged
  }
  EXPECT_EQ(checkAaoProcInfoValid(nullptr), 0);
}

TEST_F(AeStats, NullPsoChangesNothing) {
  // A first valid frame sets the values that the null-PSO call must leave untouched.
  frame.fillLum(100);
  frame.run(ae);
  const uint32_t cw = ae.m_u4CWValue;
  const AWB_GAIN_T gain = ae.m_rAWBGain;
  frame.proc.u4AWBGain[0] = 2048;
  frame.fillLum(30);
  camtest::LogCapture log;
  // The gain and luminance were changed before this call, so any recomputation would show in the
  // checks.
  ae.setAESatisticBufferAddrIp_v4p0(nullptr, frame.aaoBuf.data(), &frame.proc);
  EXPECT_EQ(log.Count("Err:  6806: [setAESatisticBufferAddrIp_v4p0] PSO is null", 'E', "AeAlgo"), 1u);
  EXPECT_EQ(ae.m_u4CWValue, cw);
  EXPECT_EQ(ae.m_rAWBGain.i4R, gain.i4R);
  // The PSO address stored by the previous frame is kept.
  EXPECT_EQ(ae.m_pPSOBufAddr, frame.psoBuf.data());
}

TEST_F(AeStats, HardwareHistogramsPairBinsAndCount) {
  // hist(index, bin, value). Index 3 feeds Full, 4 feeds Central, and 0 to 2 feed the RGB and
  // flare histograms, as the checks below show.
  frame.hist(3, 254, 7);
  frame.hist(3, 255, 5);
  frame.hist(4, 0, 3);
  frame.hist(0, 1, 0x123456);
  frame.hist(1, 1, 2);
  frame.hist(2, 39, 4);
  frame.hist(2, 40, 9);
  frame.run(ae);
  // Bins are stored in pairs in the odd bin: 254 and 255 give 7 + 5 = 12 in bin 255, and bin 254
  // reads 0.
  EXPECT_EQ(ae.m_rHist.Full[255], 12u);
  EXPECT_EQ(ae.m_rHist.Full[254], 0u);
  EXPECT_EQ(ae.m_rHist.Central[1], 3u);
  EXPECT_EQ(ae.m_u4FullYCount, 12u);
  EXPECT_EQ(ae.m_u4CentralYCount, 3u);
  // Index 0 and index 1 at bin 1 add into the same RGB bin. The value 0x123456 comes back whole,
  // above 16 bits.
  EXPECT_EQ(ae.m_rRGBHist.RGB[1], 0x123456u + 2);
  EXPECT_EQ(ae.m_rRGBHist.RGB[39], 4u);  // bins 38 and 39
  EXPECT_EQ(ae.m_rRGBHist.RGB[41], 9u);  // bins 40 and 41
  EXPECT_EQ(ae.m_rRGBHist.FlareR[1], 0x123456u);
  EXPECT_EQ(ae.m_rRGBHist.FlareB[39], 4u);
  // The expected flare count takes the three entries at or below bin 39 and leaves out the one at
  // bin 40.
  EXPECT_EQ(ae.m_u4FlareCount, 0x123456u + 2 + 4);
}

TEST_F(AeStats, EmptyHistogramsCountOne) {
  ae.m_bAEAlgoLogEnable = 1;
  camtest::LogCapture log;
  // With every histogram empty, each counter reads 1 instead of zero, with one log line per
  // histogram.
  frame.run(ae);
  EXPECT_EQ(ae.m_u4FullYCount, 1u);
  EXPECT_EQ(ae.m_u4CentralYCount, 1u);
  EXPECT_EQ(ae.m_u4RGBCount, 1u);
  EXPECT_EQ(ae.m_u4FlareCount, 1u);
  EXPECT_TRUE(log.Contains("The histogram flare counter is zero"));
  EXPECT_TRUE(log.Contains("The histogram RGB counter is zero"));
  EXPECT_TRUE(log.Contains("The histogram Full Y counter is zero"));
  EXPECT_TRUE(log.Contains("The histogram Central Y counter is zero"));
}

TEST_F(AeStats, ColourAndCountGridsLimitAndRound) {
  frame.rgb(0, 0, 200, 10, 10);  // R x2 gain would be 400: limited
  frame.proc.u4AWBGain[0] = 1024;
  frame.count(0, 0, 9);
  frame.count(1, 0, 4);
  // Channel statistics: three non-zero B blocks summing to 2.
  frame.rawRgb(1, 0, 16, 16, 16);
  // Raw B words of 16 round to 1, and block 0's B round to 10.
  frame.rawRgb(2, 0, 16, 16, 16);
  frame.rawRgb(3, 0, 0, 0, 1);  // (1 + 8) >> 4 = 0, but counted
  frame.run(ae);
  EXPECT_EQ(ae.m_u4AEBlockR[0], 255u);
  EXPECT_EQ(ae.m_u4BlockCnt15[0], 9u);
  EXPECT_EQ(ae.m_u4BlockCnt15[1], 4u);
  // Four non-zero B blocks: block 0 and the three raw ones, including the word 1 that rounds to 0.
  EXPECT_EQ(ae.m_u4ChCnt[2], 4u);
  // (10 + 1 + 1 + 0) / 4 = 3.
  EXPECT_EQ(ae.m_u4ChMean[2], (10u + 1 + 1 + 0) / 4);
}

TEST_F(AeStats, AverageWindowOf30x45) {
  Frame big(30, 45);
  big.attach(ae);
  for (int y = 0; y < 45; ++y)
    for (int x = 0; x < 30; ++x) big.lum(x, y, (x + y) % 2);  // cells of 2x3 blocks: three 1s -> 0.5 rounds to 1
  // 30 / 15 = 2 and 45 / 15 = 3, so each cell covers 2x3 blocks.
  big.run(ae);
  // The rounded mean is (3 + 3) / 6 = 1.
  EXPECT_EQ(ae.m_pu4AEv4p0Block[0], 1u);
  EXPECT_EQ(ae.m_pu4AEv4p0Block[224], 1u);
}

TEST_F(AeStats, ZeroBlockCountsWeightNothing) {
  // Block counts of 0 make every weight contribute nothing. The weighting sum is logged and then
  // set to 1, and all centre-weighted values come out 0.
  tuning.blocks(0, 0);
  frame.fillLum(100);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) frame.psoLum(x, y, 50);
  ae.m_bAEAlgoLogEnable = 1;
  camtest::LogCapture log;
  frame.run(ae);
  EXPECT_EQ(ae.m_u4CWValue, 0u);
  EXPECT_EQ(ae.m_u4MgrCWValue, 0u);
  EXPECT_EQ(ae.m_u4LinearCWValue, 0u);
  EXPECT_EQ(ae.m_u4WeightingSum, 1u);
  EXPECT_TRUE(log.Contains("[getAEStatisticData] The u4WeightingSum is zero"));
}

TEST_F(AeStats, OversizedCountsAndWindowsAreBounded) {
  tuning.blocks(9, 12);
  frame.fillLum(80);
  // The metering-window and face counts are above their limits and are only logged as errors.
  ae.m_u4MeterWinNum = 40;
  ae.m_MeterFDSts.m_u4FaceNum = 30;
  ae.m_u4AEWinX1 = 500;  // window beyond the grid
  ae.m_u4AEWinY1 = 500;
  camtest::LogCapture log;
  frame.run(ae);
  // Counts of 9 x 12 are bounded to the 5x5 grid and the window end of 500 is clamped, so the
  // uniform 80 still comes through.
  EXPECT_EQ(ae.m_u4CWValue, 80u);
  EXPECT_TRUE(log.Contains("block counts 9 x 12 above the 5x5 grid", 'E'));
  EXPECT_TRUE(log.Contains("metering window count 40", 'E'));
  EXPECT_TRUE(log.Contains("face count 30", 'E'));
  // A window starting beyond the grid falls back to the whole grid.
  ae.m_u4AEWinX0 = 50;
  // A start of 50 is past the clamped end, so the run logs it and uses the whole grid.
  frame.run(ae);
  EXPECT_TRUE(log.Contains("AE window 50..", 'E'));
  EXPECT_EQ(ae.m_u4CWValue, 80u);
}

TEST_F(AeStats, MeteringWindows) {
  gradient();
  ae.m_u4MeterWinNum = 3;
  // The fifth field acts as the window's weight in m_u4MeterY below.
  ae.m_MeterWin[0] = {0, 1, 0, 1, 1};  // 40 everywhere
  // Blocks 8..9 on both axes have 40 + 20 * 4 + 10 * 4 = 160.
  ae.m_MeterWin[1] = {8, 9, 8, 9, 3};  // 40 + 80 + 40 = 160
  ae.m_MeterWin[2] = {4, 4, 0, 9, 5};  // one block wide: skipped
  frame.run(ae);
  EXPECT_EQ(ae.m_u4MeterWinY[0], 40u);
  EXPECT_EQ(ae.m_u4MeterWinY[1], 160u);
  EXPECT_EQ(ae.m_u4MeterWinY[2], 0u);
  // (40 * 1 + 160 * 3 + 2) / 4 = 130; the skipped window's weight of 5 does not count.
  EXPECT_EQ(ae.m_u4MeterY, (40u + 3 * 160 + 2) / 4);
  ae.m_u4MeterWinNum = 0;
  frame.run(ae);
  // With no windows, m_u4MeterY is 0.
  EXPECT_EQ(ae.m_u4MeterY, 0u);
}

TEST_F(AeStats, OlderEntryConvertsBitDepthAndUsesDefaultSizes) {
  // Older layout: W*H blocks of 4 words, then W*H luminances.
  std::vector<uint8_t> aao(100 * 8 + 100 * 2 + 2048 + 64, 0);
  // Colour words hold the value times 256, and luminance words hold the value times 16, the 12-bit
  // setting below.
  for (int i = 0; i < 100; ++i) {
    const uint16_t r = 100 * 256, g = 50 * 256, b = 20 * 256, y = 100 * 16;
    memcpy(&aao[8 * i], &r, 2);
    memcpy(&aao[8 * i + 2], &g, 2);
    memcpy(&aao[8 * i + 4], &b, 2);
    memcpy(&aao[800 + 2 * i], &y, 2);
  }
  tuning.byte(84, 1);  // 12-bit luminance
  ae.m_bAEAlgoLogEnable = 1;
  ae.m_u4AELogLevel = 8;
  camtest::LogCapture log;
  // The fixture's segment sizes are not valid for this entry, so it logs and uses the defaults.
  ae.setAESatisticBufferAddrIp(aao.data(), AWB_GAIN_T{1024, 512, 512});
  EXPECT_TRUE(log.Contains("AAO Buffer Size is not correct, use default setting"));
  EXPECT_TRUE(log.Contains("AEStsBuffer is AE_Y_12BITS"));
  EXPECT_EQ(ae.m_u4AAOSegSize[0], 800u);
  EXPECT_EQ(ae.m_u4AAOSegSize[1], 200u);
  EXPECT_EQ(ae.m_u4AAOSegSize[2], 2048u);
  // The converted luminance 1600 / 16 = 100 lands in the fixture's plane.
  EXPECT_EQ(frame.plane[37], 100u);
  EXPECT_EQ(ae.m_u4CWValue, 100u);
  EXPECT_EQ(ae.m_u4SceneSumR, 200u);  // older entry: no limit at 255 needed here, x2 gain
  EXPECT_EQ(ae.m_u4SceneSumG, 50u);
  // The older entry has no line geometry: colour grids and histograms are empty, not read from stale addresses.
  EXPECT_EQ(ae.m_u4AEBlockR[0], 0u);
  EXPECT_EQ(ae.m_u4FullYCount, 1u);
  EXPECT_EQ(ae.m_pu4AEv4p0Block[0], 100u);
  // 14-bit.
  tuning.byte(84, 2);
  // At the 14-bit setting, luminance words hold the value times 64 and 3840 converts to 60.
  const uint16_t y14 = 60 * 64;
  for (int i = 0; i < 100; ++i) memcpy(&aao[800 + 2 * i], &y14, 2);
  ae.setAESatisticBufferAddrIp(aao.data(), AWB_GAIN_T{512, 512, 512});
  EXPECT_EQ(ae.m_u4CWValue, 60u);
  // Gain 512 is the unit, so red stays 100.
  EXPECT_EQ(ae.m_u4SceneSumR, 100u);
}

TEST_F(AeStats, OlderEntryDoesNotLimitGainedColour) {
  std::vector<uint8_t> aao(100 * 8 + 100 * 2, 0);
  // Explicit segment sizes keep the entry off the defaults.
  ae.m_u4AAOSegSize[0] = 800;
  ae.m_u4AAOSegSize[1] = 200;
  ae.m_u4AAOSegSize[2] = 16;
  for (int i = 0; i < 100; ++i) {
    const uint16_t r = 200 * 256;
    memcpy(&aao[8 * i], &r, 2);
  }
  ae.setAESatisticBufferAddrIp(aao.data(), AWB_GAIN_T{1024, 512, 512});
  // 200 doubled by gain 1024 gives 400, kept above 255.
  EXPECT_EQ(ae.m_u4SceneSumR, 400u);
  // v4p0 limits to 255.
  frame.fillRgb(200, 0, 0);
  // The same red and gain through the v4p0 entry are limited to 255.
  frame.proc.u4AWBGain[0] = 1024;
  frame.run(ae);
  EXPECT_EQ(ae.m_u4SceneSumR, 255u);
}

TEST_F(AeStats, SceneColourDistanceKeepsPreviousOnBlack) {
  frame.fillRgb(100, 150, 50);
  frame.run(ae);
  // Two identical frames keep the first distance as the previous one.
  const uint32_t d1 = ae.m_u4SceneColorDist;
  EXPECT_GT(d1, 0u);
  frame.run(ae);
  EXPECT_EQ(ae.m_u4PrevSceneColorDist, d1);
  frame.fillRgb(0, 0, 0);
  frame.run(ae);
  // A black frame reports distance 0 but keeps the previous distance.
  EXPECT_EQ(ae.m_u4SceneColorDist, 0u);
  EXPECT_EQ(ae.m_u4PrevSceneColorDist, d1);
  // Grey decays by a quarter each frame: d = 0 -> (0 + 3 * prev + 2) / 4.
  ae.m_u4SceneColorDist = 400;
  // Grey input: (0 + 3 * 400 + 2) / 4 = 300.
  ae.getxy4096(128, 128, 128);
  EXPECT_EQ(ae.m_u4SceneColorDist, (3u * 400 + 2) / 4);
}

TEST_F(AeStats, MergedRawPathFormsGridFromMergedBlocks) {
  Frame g16(16, 16);
  g16.attach(ae);
  // The merged buffer holds 16x16 luminance words (512 bytes), then the full histogram at byte 512
  // and the short-exposure histogram at byte 1536, each 256 words.
  std::vector<uint8_t> merged(16 * 16 * 4 + 1024, 0);
  std::vector<uint8_t> copy(merged.size(), 0);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      // The luminance word is 10 * min(x / 3, 4) + y.
      const uint16_t v = static_cast<uint16_t>(10 * (x / 3 < 5 ? x / 3 : 4) + y);
      memcpy(&merged[2 * (y * 16 + x)], &v, 2);
    }
  for (int i = 0; i < 256; ++i) {
    const uint16_t h = static_cast<uint16_t>(i), s = static_cast<uint16_t>(1000 + i);
    memcpy(&merged[512 + 2 * i], &h, 2);
    memcpy(&merged[512 + 1024 + 2 * i], &s, 2);
  }
  ae.m_pMergeRawBuf = copy.data();
  // HDR mode 2 with a copy buffer set takes the merged-raw path.
  ae.m_eHdrMode = 2;
  ae.setAESatisticBufferAddrIp_v4p0(g16.psoBuf.data(), merged.data(), &g16.proc);
  EXPECT_EQ(ae.m_u4FullYCount, 256u);
  EXPECT_EQ(ae.m_rHist.Full[200], 200u);
  EXPECT_EQ(ae.m_rHist.SE[3], 1003u);
  // Cell (0, 0): rows 0-3, columns 0-3 -> x/3 is 0 for 0..2, 1 for 3; sum over 16 blocks >> 4.
  uint32_t sum = 0;
  // Cell (0, 0) is the mean of its 16 blocks, taken by shifting right by 4.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) sum += 10 * (x / 3) + y;
  EXPECT_EQ(ae.m_pu4AEBlock[0][0], sum >> 4);
  // The merged path gives the same value for the raw and smoothed centre-weighted results.
  EXPECT_EQ(ae.m_u4MgrCWValue, ae.m_u4CWValue);
  // No copy buffer: error line, grid kept.
  ae.m_pMergeRawBuf = nullptr;
  // With the copy buffer null, one error is logged and the grid from the earlier merged frame is
  // kept.
  camtest::LogCapture log;
  ae.setAESatisticBufferAddrIp_v4p0(g16.psoBuf.data(), merged.data(), &g16.proc);
  EXPECT_EQ(log.Count("Err:  7954: [mergeCustomAEBlock] No AE statistic data", 'E'), 1u);
  EXPECT_EQ(ae.m_pu4AEBlock[0][0], sum >> 4);
}

TEST_F(AeStats, MergedRawSmallGridDropsOnlyTheHistogramOutsideTheCopy) {
  Frame g4(4, 4);
  g4.attach(ae);
  // Every byte is 0x11, so each histogram word reads 0x1111.
  std::vector<uint8_t> merged(4 * 4 * 4 + 1024, 0x11);
  std::vector<uint8_t> copy(merged.size(), 0);
  ae.m_pMergeRawBuf = copy.data();
  ae.m_eHdrMode = 2;
  camtest::LogCapture log;
  ae.setAESatisticBufferAddrIp_v4p0(g4.psoBuf.data(), merged.data(), &g4.proc);
  // The merged histogram (bytes 32..543) lies inside the 1088 copied bytes.
  EXPECT_EQ(ae.m_rHist.Full[0], 0x1111u);
  // The histogram word is 0x1111, the two 0x11 bytes read together as one word.
  EXPECT_EQ(ae.m_rHist.Full[255], 0x1111u);
  // The short-exposure one (bytes 1056..1567) does not.
  EXPECT_TRUE(log.Contains("too small for its short-exposure histogram", 'E'));
  // The short-exposure histogram stays empty.
  EXPECT_EQ(ae.m_rHist.SE[0], 0u);
  EXPECT_EQ(ae.m_rHist.SE[255], 0u);
}

TEST_F(AeStats, MergedRawKeepsTheCentralHistogram) {
  // An ordinary frame reads the hardware histograms.
  for (int b = 0; b < 256; ++b) frame.hist(4, b, 7);
  // Bins 200 and 201 pair into Central[201] = 7 + 7 = 14.
  frame.run(ae);
  ASSERT_EQ(ae.m_rHist.Central[201], 14u);
  const uint32_t centralCount = ae.m_u4CentralYCount;
  // A merged-raw frame renews the full and short-exposure histograms only.
  Frame g16(16, 16);
  // The 16x16 merged frame uses its own geometry, and every byte is 0x02.
  g16.attach(ae);
  std::vector<uint8_t> merged(16 * 16 * 4 + 1024, 0x02);
  std::vector<uint8_t> copy(merged.size(), 0);
  ae.m_pMergeRawBuf = copy.data();
  ae.m_eHdrMode = 2;
  ae.setAESatisticBufferAddrIp_v4p0(g16.psoBuf.data(), merged.data(), &g16.proc);
  EXPECT_EQ(ae.m_rHist.Full[10], 0x0202u);
  EXPECT_EQ(ae.m_rHist.SE[10], 0x0202u);
  // The merged frame leaves the central histogram and its count as the previous frame set them.
  EXPECT_EQ(ae.m_rHist.Central[201], 14u);
  EXPECT_EQ(ae.m_rHist.Central[200], 0u);
  EXPECT_EQ(ae.m_u4CentralYCount, centralCount);
}

TEST_F(AeStats, NoLuminancePlaneIsAnError) {
  // With no luminance plane, the block grid logs exactly one error.
  ae.m_pu2AEBlockLum = nullptr;
  camtest::LogCapture log;
  frame.run(ae);
  EXPECT_EQ(log.Count("Err:  4163: [getAEBlockInfo] No AE statistic data", 'E'), 1u);
}

TEST_F(AeStats, NullWeightTableKeepsValues) {
  frame.fillLum(90);
  frame.run(ae);
  // With the table pointer null, the run logs it and keeps the previous values.
  ae.m_pWtTbl = nullptr;
  frame.fillLum(20);
  ae.m_bAEAlgoLogEnable = 1;
  camtest::LogCapture log;
  frame.run(ae);
  EXPECT_EQ(ae.m_u4CWValue, 90u);
  EXPECT_TRUE(log.Contains("[getAEStatisticData] The m_pWtTbl pointer is NULL"));
}

TEST(AeScene, GetMeanWExpHoles) {
  AeAlgoIp ae(NSIspTuning::ESensorDev_Main);
  // The nine values sum to 90, and the centre 50 can be excluded by the hole.
  int32_t v[9] = {1, 2, 3, 4, 50, 6, 7, 8, 9};
  int32_t w[9] = {1, 1, 1, 1, 1, 1, 1, 1, 2};
  EXPECT_EQ(ae.getMeanWExp(v, nullptr, 0, 0, 2, 2, 3, 0, 0, 0, 2, 2), 90 / 9);  // hole == rectangle: all taken
  EXPECT_EQ(ae.getMeanWExp(v, nullptr, 0, 0, 2, 2, 3, 0, 1, 1, 1, 1), 40 / 8);  // centre hole
  // Excluding the centre, the weighted sum is 40 + 9 = 49 over weights 7 + 2 = 9.
  EXPECT_EQ(ae.getMeanWExp(v, w, 0, 0, 2, 2, 3, 0, 1, 1, 1, 1), 49 / 9);
  EXPECT_EQ(ae.getMeanWExp(v, nullptr, 0, 0, 1, 1, 3, 0, 0, 0, 2, 2), 0);  // hole covers all
  EXPECT_EQ(ae.getMeanWExp(v, nullptr, 2, 0, 1, 2, 3, 0, 9, 9, 9, 9), 0);  // rows reversed
}

TEST(AeScene, Grid15x15UsesDarkLevel) {
  AeAlgoIp ae(NSIspTuning::ESensorDev_Main);
  aetest::Tuning t;
  ae.m_pAETuning = t.rec.get();
  // Tuning word 1195 = 1 makes the scene statistics read the 15x15 grid, all 120 here, and use the
  // dark level.
  t.word(1195, 1);
  for (int i = 0; i < 225; ++i) ae.m_pu4AEv4p0Block[i] = 120;
  ae.m_u4ABLDarkY = 30;
  ae.getSceneSts(&ae.m_pu4AEBlock[0][0], 5, 5);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(ae.m_sSceneSts.BGY0[k], 120);
    EXPECT_EQ(ae.m_sSceneSts.DGY1[k], 30);
  }
  // L(120) - L(30) = 6907 - 4907 = 2000, since 120 / 30 = 4.
  EXPECT_EQ(ae.m_sSceneSts.m_i4BLDiff[5], static_cast<int32_t>(L(120) - L(30)));
  // All differences negative: the absolute one is taken when enabled and below the curve's first X.
  ae.m_u4ABLDarkY = 200;
  // With dark 200 above 120, every difference is negative; tuning word 1087 enables the absolute
  // fallback.
  t.word(1087, 1);
  ae.m_rSceneTuning.ABLDiffCurve[0] = 500;
  ae.getSceneSts(&ae.m_pu4AEBlock[0][0], 5, 5);
  EXPECT_EQ(ae.m_sSceneSts.MaxEVDiff, 0);
  // L(200) - L(120) = 7644 - 6907 = 737.
  EXPECT_EQ(ae.m_sSceneSts.absMaxEVDiff, static_cast<int32_t>(L(200) - L(120)));
  EXPECT_EQ(ae.m_sSceneSts.m_i4ABLDiff, ae.m_sSceneSts.absMaxEVDiff);
}

TEST(AeScene, BlueSkyNeedsFourFrames) {
  AeAlgoIp ae(NSIspTuning::ESensorDev_Main);
  aetest::Tuning t;
  ae.m_pAETuning = t.rec.get();
  // These two tuning bytes set the detector's thresholds; the comments below call the second one
  // the out margin.
  t.byte(1080 * 4, 20);
  t.byte(1080 * 4 + 1, 10);
  auto sky = [&](uint32_t r, uint32_t g, uint32_t b) {
    ae.m_u4SceneSumR = r;
    ae.m_u4SceneSumG = g;
    ae.m_u4SceneSumB = b;
    return ae.isAEBlueSkyDet();
  };
  // Leave any state from earlier objects.
  sky(100, 100, 100);
  // Two grey frames clear any count left from earlier calls.
  sky(100, 100, 100);
  EXPECT_EQ(sky(60, 70, 150), 0);
  EXPECT_EQ(sky(60, 70, 150), 0);
  EXPECT_EQ(sky(100, 100, 100), 0);  // restarts the count
  EXPECT_EQ(sky(60, 70, 150), 0);
  EXPECT_EQ(sky(60, 70, 150), 0);
  EXPECT_EQ(sky(60, 70, 150), 0);
  // The fourth consecutive sky frame sets the flag.
  EXPECT_EQ(sky(60, 70, 150), 1);
  EXPECT_EQ(ae.m_bIsBlueSky, 1);
  EXPECT_EQ(sky(120, 120, 140), 1);  // inside the out margin: stays
  EXPECT_EQ(sky(130, 120, 140), 0);  // R + 14 > B: leaves
  EXPECT_EQ(sky(60, 70, 150), 0);
}

TEST(AeScene, RealBVWithoutExposureTable) {
  AeAlgoIp ae(NSIspTuning::ESensorDev_Main);
  ae.m_i4RealBV = 33;
  // With no P-line table set, the call returns 0 and leaves m_i4RealBV unchanged.
  EXPECT_EQ(ae.getAERealBV(100), 0);
  EXPECT_EQ(ae.m_i4RealBV, 33);
  EXPECT_EQ(ae.getmVHdrAERealBV(100), 0);
}

TEST(AeScene, RealBVMinimumAndHdrTwin) {
  AeAlgoIp ae(NSIspTuning::ESensorDev_Main);
  aetest::Tuning t;
  ae.m_pAETuning = t.rec.get();
  // Byte 160 holds -5, the floor m_i4BV is compared against below.
  t.byte(160, static_cast<uint8_t>(-5));
  AE_PLINE_INFO_T pline{};
  pline.i4MaxBV = 20;
  ae.m_pAEPLineInfo = &pline;
  ae.i4BVOffset = 2;
  ae.m_u4Index = 90;
  ae.m_i4EvDiffFrac = 30;
  const int32_t real = ae.getAERealBV(10);
  // 1800 - (9000 + 30 + 5555 - 3322) = -9463, so real / 100 is -94 and m_i4BV is max(-94, -5) =
  // -5.
  EXPECT_EQ(real, 18 * 100 - (9000 + 30 + static_cast<int32_t>(L(47)) - static_cast<int32_t>(L(10))));
  EXPECT_EQ(ae.m_i4RealBV, real / 100);
  EXPECT_EQ(ae.m_i4BV, std::max(real / 100, -5));
  EXPECT_EQ(ae.getmVHdrAERealBV(10), real);
  EXPECT_EQ(ae.m_i4mHdrLEBV, real);
  // Out-of-table luminance reads the last entry instead of past the table.
  EXPECT_EQ(ae.getAERealBV(5000), ae.getAERealBV(1023));
}

}  // namespace
