// Tuning words and derived values at the int limits through the white-balance arithmetic.
#include <gtest/gtest.h>

#include <functional>

#include "awb_fixture.h"

namespace {

using awbtest::MakeAlgo;
using awbtest::MakeInit;
using awbtest::Put;

// Each row pairs a label with a callable. The label goes into SCOPED_TRACE, so a failed
// expectation inside the callable names the row it came from.
struct Spot {
  const char* where;
  std::function<void()> run;
};

// Each row reaches one spot with the values that overflowed it; the
// sanitizers of the test build stop a row that still does.
TEST(AwbExtremeWords, Table) {
  // Every row except the first builds its own init block and algorithm object. Rows therefore
  // share no state, and their order does not matter.
  const Spot spots[] = {
      {"INTERPOLATE across the whole int range",
       [] {
         // With x0 = INT32_MIN, x1 = INT32_MAX, y0 = INT32_MIN, y1 = INT32_MAX the line is the
         // identity. Both spans are 2^32 − 1, beyond int, yet x = INT32_MAX − 1 must come back
         // unchanged.
         EXPECT_EQ(AwbAlgoIp::INTERPOLATE(INT32_MAX - 1, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX),
                   INT32_MAX - 1);
         // Here the line falls from INT32_MAX to INT32_MIN. At x = 0: INT32_MAX + 2^31 × (−(2^32 −
         // 1)) / (2^32 − 1) = 2^31 − 1 − 2^31 = −1, exactly.
         EXPECT_EQ(AwbAlgoIp::INTERPOLATE(0, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN), -1);
         // Step form: a step limit of (x1 - x0) x step / x beyond 64 bits.
         EXPECT_EQ(AwbAlgoIp::INTERPOLATE(1, INT32_MAX, INT32_MIN, INT32_MAX, 0, 100), 100);
       }},
      {"light distance of an area edge at the int limit",
       [] {
         auto init = MakeInit();
         // Each light's area record takes 16 bytes. This writes the word at byte 8 of light 1's
         // record.
         Put(*init, awb_tuning::kLightArea + 16 * 1 + 8, INT32_MAX);  // Tungsten upper
         Put(*init, awb_tuning::kStatLimitRefY, -1);
         Put(*init, awb_tuning::kLightDistLVHigh, 100);
         auto a = MakeAlgo(init.get());
         a->core().m_i4SceneLV = 0;
         a->updateFrameBasedThreshold(0);
         // Tungsten's distance value must saturate at INT32_MAX instead of wrapping.
         EXPECT_EQ(a->core().m_i4LightDistValue[1], INT32_MAX);
       }},
      {"colour temperature between points at opposite int limits",
       [] {
         auto init = MakeInit();
         // The five X words are 4 bytes apart. Only the first is finite; the rest sit at
         // INT32_MAX, so X = 0 falls in a bracket about 2^31 wide.
         const int xs[5] = {-400, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX};
         for (int i = 0; i < 5; ++i) Put(*init, awb_tuning::kCCTXr + 4 * static_cast<size_t>(i), xs[i]);
         auto a = MakeAlgo(init.get());
         const int cct = a->CctFromX(0);
         // The row checks only that the temperature lands in a narrow band, not an exact value.
         EXPECT_GE(cct, 2300);
         EXPECT_LE(cct, 2800);
       }},
      {"daylight locus of a slope at the int limits",
       [] {
         auto a = MakeAlgo();
         // Numerator and denominator are both INT32_MAX, so the slope is exactly 1 while any
         // product of them is far beyond int.
         a->m_i4SlopeNum = INT32_MAX;
         a->m_i4SlopeDen = INT32_MAX;
         AWB_ALGO_DATA_T d{};
         // 1600, 1000, 600 is the Tungsten grey used elsewhere: R/G 1.6, B/G 0.6.
         a->calculateDaylightLocusOffset_ext(&d, 1600, 1000, 600);
         // Slope 1: the foot point lies halfway between the two logs.
         EXPECT_EQ(d.i4Word[2], (d.i4Word[0] + d.i4Word[1]) / 2);
         // Word 3 must equal the foot point in word 2.
         EXPECT_EQ(d.i4Word[3], d.i4Word[2]);
         // A slope of INT32_MIN over 1 is the steepest negative one. INT32_MIN cannot be negated
         // in int.
         a->m_i4SlopeNum = INT32_MIN;
         a->m_i4SlopeDen = 1;
         a->calculateDaylightLocusOffset_ext(&d, 1600, 1000, 600);
         // Even so, word 6 must not come out negative.
         EXPECT_GE(d.i4Word[6], 0);
       }},
      {"preference colour of a minimum position at the int limit",
       [] {
         auto init = MakeInit();
         Put(*init, awb_tuning::kPrefMinPos, INT32_MIN + 1);
         Put(*init, awb_tuning::kPrefLimitEnable, 1);
         // Offset 88 from the enable word sets a limit table entry to INT32_MIN.
         Put(*init, awb_tuning::kPrefLimitEnable + 88, INT32_MIN);  // limit table below the locus
         auto a = MakeAlgo(init.get());
         // Both words are INT32_MIN, so the ratio is 1, though neither can be negated in int.
         a->m_i4SlopeNum = INT32_MIN;
         a->m_i4SlopeDen = INT32_MIN;
         AWB_ALGO_DATA_T d{};
         // Words 6 and 7 seed the input point that calculatePreferencColor_ext reads.
         d.i4Word[6] = 100;
         d.i4Word[7] = 200;
         a->calculatePreferencColor_ext(0, &d);
         // Word 8 saturates at the top of the int range.
         EXPECT_EQ(d.i4Word[8], INT32_MAX);
         // Words 13 and 14 must stay within 1..2047. Streaming w names the failing word.
         for (int w : {13, 14}) {
           EXPECT_GE(d.i4Word[w], 1) << w;
           EXPECT_LE(d.i4Word[w], 2047) << w;
         }
       }},
      {"extra-colour weights at the int limits",
       [] {
         auto init = MakeInit();
         const size_t e0 = awb_tuning::kExtraColorParam;
         Put(*init, e0, 1);
         // The word at index 5 + light of the extra-colour block is set for Tungsten only.
         Put(*init, e0 + 4 * (5 + AWB_LIGHT_TUNGSTEN), 1);
         auto a = MakeAlgo(init.get());
         // The weights are written on the built object, after the tuning load, so they reach the
         // arithmetic unchanged.
         a->m_rExtraColor[0].i4Weight[1] = INT32_MIN + 1;
         a->m_rExtraColor[0].i4Weight[2] = INT32_MIN + 1;
         a->getLightProb2();
         // Even with both weights near INT32_MIN, Tungsten's P2 must be the full 100.
         EXPECT_EQ(a->core().m_rLightProb.i4P2[AWB_LIGHT_TUNGSTEN], 100);
         a->m_rLightPredict[AWB_LIGHT_TUNGSTEN].i4SubWinDist = 0;
         // A sub-window distance of 0 is combined with the extreme weights above. ASSERT inside
         // the lambda returns only from this row.
         ASSERT_EQ(a->calculateEqvDaylightLocusProb(AWB_LIGHT_TUNGSTEN), 0);
         EXPECT_EQ(a->m_rLightPredict[AWB_LIGHT_TUNGSTEN].i4EqvProb, 100);
       }},
      {"sub-window distance ratio at the int limit",
       [] {
         auto init = MakeInit();
         // The daylight entry of the ratio table, at 4 bytes per light, is set to INT32_MIN.
         Put(*init, awb_tuning::kSubWinDistRatio + 4 * AWB_LIGHT_DAYLIGHT, INT32_MIN);
         auto a = MakeAlgo(init.get());
         a->m_rLightPredict[AWB_LIGHT_DAYLIGHT].i4SubWinDist = 16;
         ASSERT_EQ(a->calculateEqvDaylightLocusProb(AWB_LIGHT_DAYLIGHT), 0);
         // With a distance of 16 and that ratio, the probability must still come out at 100.
         EXPECT_EQ(a->m_rLightPredict[AWB_LIGHT_DAYLIGHT].i4EqvProb, 100);
       }},
      {"face-assist target beside a limit reference at the int limit",
       [] {
         auto init = MakeInit();
         // Words 9696, 9700 and 9704 choose the distance weighting and its two weights, both at
         // the int limit below.
         Put(*init, 9696, 1);          // reference weights by distance
         Put(*init, 9700, INT32_MAX);  // weight A
         Put(*init, 9704, INT32_MAX);  // weight B
         Put(*init, awb_tuning::kStatLimitRefX, INT32_MAX);
         auto a = MakeAlgo(init.get());
         AwbAlgoIp& c = a->core();
         ASSERT_EQ(c.getFaceAstTargetXY(XY_COORDINATE_T{0, 0}, 100), 0);
         // Reference 1's weight must saturate at INT32_MAX.
         EXPECT_EQ(c.m_rFaceAst.m_i4FaceAstRefWeight[1], INT32_MAX);
         // The predicted red gain must not wrap to negative.
         EXPECT_GE(c.m_rFaceAst.m_rFacePredictGain.i4R, 0);
       }},
      {"face-assist reference points at opposite int limits",
       [] {
         auto a = MakeAlgo();
         XY_COORDINATE_T ref[8] = {};
         // Point 1 lies INT32_MAX to the left of the target (0, 0). Points 2..7 lie INT32_MAX to
         // the right, so the differences span about 2^32.
         ref[1] = {INT32_MIN + 1, 0};
         for (int k = 2; k < 8; ++k) ref[k] = {INT32_MAX, 0};
         int weight[8] = {};
         ASSERT_EQ(a->core().getFaceAstRefTargetWeightMode0(XY_COORDINATE_T{0, 0}, ref, weight), 0);
         // Points 1 and 2, one on each side at equal distance, share the weight equally: 50 each.
         EXPECT_EQ(weight[1], 50);
         EXPECT_EQ(weight[2], 50);
       }},
      {"face-assist distance weights and tolerances at the int limit",
       [] {
         auto init = MakeInit();
         Put(*init, 9704, INT32_MAX);                                                           // weight B
         // Eight tolerances, 4 bytes apart from word 9664, are all set to INT32_MAX.
         for (int k = 0; k < 8; ++k) Put(*init, 9664 + 4 * static_cast<size_t>(k), INT32_MAX);  // tolerances
         auto a = MakeAlgo(init.get());
         XY_COORDINATE_T ref[8];
         // All eight references sit at the same point (1, 0).
         for (XY_COORDINATE_T& r : ref) r = {1, 0};
         int weight[8] = {};
         ASSERT_EQ(a->core().getFaceAstRefTargetWeightMode1(XY_COORDINATE_T{0, 0}, ref, weight), 0);
         int sum = 0;
         for (int k = 1; k < 8; ++k) {
           // Seven equal references each get 100 / 7 truncated, which is 14.
           EXPECT_EQ(weight[k], 14) << k;
           sum += weight[k];
         }
         // 7 × 14 = 98, so the remainder of 2 is not handed out.
         EXPECT_EQ(sum, 98);
       }},
      {"statistic limit of a ratio at the int limit",
       [] {
         auto init = MakeInit();
         // The ratio for Tungsten is INT32_MAX, and mode word 2 is selected.
         Put(*init, awb_tuning::kStatLimitRatio + 4 * AWB_LIGHT_TUNGSTEN, INT32_MAX);
         Put(*init, awb_tuning::kStatLimitMode, 2);
         auto a = MakeAlgo(init.get());
         AWB_LIGHT_STAT_T& st = a->core().m_rLightStat;
         st.rLightXY[AWB_LIGHT_TUNGSTEN] = {0, INT32_MAX};
         st.i4LightSumG[AWB_LIGHT_TUNGSTEN] = 1000;
         // A distance of INT32_MIN, together with Y = INT32_MAX above, pushes the sub-window Y to
         // the lower limit.
         a->core().m_i4LightDistValue[AWB_LIGHT_TUNGSTEN] = INT32_MIN;
         a->calculateStatisticLimitMode1(AWB_LIGHT_TUNGSTEN);
         // The result must clamp at INT32_MIN.
         EXPECT_EQ(st.rLightSubWinXY[AWB_LIGHT_TUNGSTEN].i4Y, INT32_MIN);
         AWB_PARENT_BLK_STAT_T& p = a->m_rParentBlkStat[0];
         p = AWB_PARENT_BLK_STAT_T{1000, 1000, 1000, 25, AWB_LIGHT_TUNGSTEN, 0, INT32_MAX};
         // Mode 2 is then run on the first parent block, which is filled with a Y of INT32_MAX.
         a->calculateStatisticLimitMode2(0, 0, AWB_LIGHT_TUNGSTEN, 1, 1);
         // The limited red sum must not wrap to negative.
         EXPECT_GE(st.i4LightLimitSumR[AWB_LIGHT_TUNGSTEN], 0);
       }},
      {"calibrated sums of a calibration gain at the int limit",
       [] {
         auto a = MakeAlgo();
         AwbAlgoIp& c = a->core();
         // The calibration gains are INT32_MAX on all three channels.
         c.m_rStatCalGain = AWB_GAIN_T{INT32_MAX, INT32_MAX, INT32_MAX};
         // The products with 2^30 and 2^19 are about 2^61 and 2^50. They fit in 64 bits but are
         // far beyond int, so both calibrated sums must clamp.
         c.m_rLightStat.i4LightSumR[0] = 1 << 30;
         c.m_rLightStat.i4LightSumG[0] = 1 << 19;
         a->calibrateAWBLightStat(0, 0);
         EXPECT_EQ(c.m_rLightStat.i4LightCalSumR[0], INT32_MAX);
         EXPECT_EQ(c.m_rLightStat.i4LightCalSumG[0], INT32_MAX);
       }},
      {"sunset count bounds of ratio words at the int limit",
       [] {
         auto init = MakeInit();
         // The two ratio words at indices 4 and 5 are INT32_MAX.
         const int sunset[7] = {1, 0, 180, 0, INT32_MAX, INT32_MAX, 300};
         for (int k = 0; k < 7; ++k)
           Put(*init, awb_tuning::kSunsetParam + 4 * static_cast<size_t>(k), sunset[k]);
         auto a = MakeAlgo(init.get());
         a->core().m_i4SceneLV = 100;
         // 432 is the whole 24 × 18 parent grid.
         a->core().m_rLightStat.i4LightParentBlkNum[AWB_LIGHT_DAYLIGHT] = 432;
         // The sunset bucket holds only 5 blocks.
         a->m_rFeatureSunset = AwbSunsetBucket{5, 1000, 1000, 1000};
         XY_COORDINATE_T xy{0, 0};
         a->sunsetCompensation(xy);
         EXPECT_EQ(a->m_bSunsetDetected, 0);  // 5 blocks are not a share beyond the int range
       }},
      {"temporal records of an LV and a gain at the int limit",
       [] {
         auto a = MakeAlgo();
         // All eight records carry LV and red gain at INT32_MAX. A weighted sum of them overflows
         // int, yet the mean of equal values must be that same value.
         for (AWB_TEMPORAL_BUFF_INFO_T& r : a->m_rTemporalBuff) {
           r.i4LV = INT32_MAX;
           r.rMixGain = AWB_GAIN_T{INT32_MAX, 512, INT32_MAX};
         }
         // A count of 8 means every record is used.
         a->m_i4TemporalBuffCount = 8;
         AWB_TEMPORAL_BUFF_INFO_T out{};
         a->awb_temporal_xy_predictor(out);
         EXPECT_EQ(out.i4LV, INT32_MAX);
         EXPECT_EQ(out.rMixGain.i4R, INT32_MAX);
       }},
      {"face colour under gains at the int limit",
       [] {
         auto a = MakeAlgo();
         AwbAlgoIp& c = a->core();
         // The average face R, G and B are equal, at 60000.
         c.m_rFaceIn.m_i4AvgFaceR = c.m_rFaceIn.m_i4AvgFaceG = c.m_rFaceIn.m_i4AvgFaceB = 60000;
         const AWB_GAIN_T big{INT32_MAX, INT32_MAX, INT32_MAX};
         AwbRGB rgb{};
         int rg = 0, bg = 0;
         c.FaceColourUnder(big, big, rgb, rg, bg);
         // G under INT32_MAX gains must clamp.
         EXPECT_EQ(rgb.G, INT32_MAX);
         // Equal R and G give the per-mille ratio 1000.
         EXPECT_EQ(rg, 1000);
       }},
      {"light probability tables at the int limit",
       [] {
         auto init = MakeInit();
         // Light tables take 19 words, 76 bytes each. Tungsten's LV table is filled with
         // INT32_MAX.
         awbtest::PutTable(*init, awb_tuning::kLightLVProbLUT + 76 * AWB_LIGHT_TUNGSTEN, 19, INT32_MAX);
         // The first 22 locus words cover Tungsten's two tables.
         awbtest::PutTable(*init, awb_tuning::kLocusProbLUT, 22, INT32_MAX);  // Tungsten's two tables
         auto a = MakeAlgo(init.get());
         AWB_LIGHT_STAT_T& st = a->core().m_rLightStat;
         // Only Tungsten gets statistics, so it must end with the whole probability of 100 despite
         // the table values.
         st.i4LightNormWeightSum[AWB_LIGHT_TUNGSTEN] = 100;
         st.i4LightCalSumR[AWB_LIGHT_TUNGSTEN] = 1600;
         st.i4LightCalSumG[AWB_LIGHT_TUNGSTEN] = 1000;
         st.i4LightCalSumB[AWB_LIGHT_TUNGSTEN] = 600;
         ASSERT_EQ(a->getLightProb(), 0);
         EXPECT_EQ(a->core().m_rLightProb.i4P[AWB_LIGHT_TUNGSTEN], 100);
       }},
      {"face-assist confidences from tables at the int limit",
       [] {
         auto init = MakeInit();
         // The smoothing speed of 100 makes the result land on the target at once.
         Put(*init, 8804, 100);  // face smoothing speed: at the target at once
         const int p0[4] = {0, 0, 100, 100};
         for (int k = 0; k < 4; ++k) Put(*init, 9976 + 4 * static_cast<size_t>(k), p0[k]);
         // Tungsten's P1 table is 19 words at 76 bytes per light.
         awbtest::PutTable(*init, 9992 + 76 * AWB_LIGHT_TUNGSTEN, 19, 100);  // P1 of Tungsten
         // 66 shift weights from word 10600 are set to INT32_MAX.
         awbtest::PutTable(*init, 10600, 66, INT32_MAX);                     // shift weights
         Put(*init, 10864 + 8, INT32_MAX);                                   // P3
         Put(*init, 10880 + 8, INT32_MAX);                                   // P4
         Put(*init, 10880 + 12, INT32_MAX);
         auto a = MakeAlgo(init.get());
         AwbAlgoIp& c = a->core();
         ASSERT_EQ(c.getFaceAstConfidence(), 0);
         // Tungsten's confidence saturates at INT32_MAX.
         EXPECT_EQ(c.m_rFaceAst.m_rFaceAstConf.P[AWB_LIGHT_TUNGSTEN], INT32_MAX);
         // Daylight, given no table values, stays at 0.
         EXPECT_EQ(c.m_rFaceAst.m_rFaceAstConf.P[AWB_LIGHT_DAYLIGHT], 0);
       }},
      {"portrait scores of the caller's face report at opposite ends",
       [] {
         auto init = MakeInit();
         Put(*init, awb_tuning::kPortraitEn, 1);
         auto a = MakeAlgo(init.get());
         AWB_FD_INFO_T fd = awbtest::SkinFace();
         fd.i4PortraitInfoValid = 1;
         // Float scores of opposite sign and large size, ±1.9e6, go in through the caller's face
         // report.
         fd.fPortraitScore1 = -1.9e6f;
         fd.fPortraitScore2 = 1.9e6f;
         ASSERT_EQ(a->setAWBFDArea(&fd), 0);
         // The derived portrait value must clamp at INT32_MAX.
         EXPECT_EQ(a->core().m_rFaceIn.m_i4PortraitValue, INT32_MAX);
       }},
      {"panel distance interval beyond the int range in plane units",
       [] {
         auto init = MakeInit();
         awbtest::PutPanelTuning(*init);
         // Words 11052 and 11056 set a distance interval of 2^28 to INT32_MAX.
         Put(*init, 11052, 1 << 28);
         Put(*init, 11056, INT32_MAX);
         auto a = MakeAlgo(init.get());
         AwbAlgoIp& c = a->core();
         // 10 of 100 parent blocks are neutral.
         c.m_i4ParentBlkNum = 100;
         c.m_i4NeutralParentBlkNum = 10;
         AWB_GAIN_T g{600, 512, 700};
         c.PreventPanelDamping(g, 1080000, 1080000, 1080000, 0, 0);
         // The smoothing speed must stay within 0..100.
         EXPECT_GE(c.m_i4SmoothSpeed, 0);
         EXPECT_LE(c.m_i4SmoothSpeed, 100);
       }},
  };
  // A failed EXPECT does not stop later rows, so every row runs and reports under its own trace
  // label.
  for (const Spot& s : spots) {
    SCOPED_TRACE(s.where);
    s.run();
  }
}

}  // namespace
