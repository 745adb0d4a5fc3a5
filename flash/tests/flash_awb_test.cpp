/*
 * Tests the flash white balance of the flash object. Flash_Awb_Init range-checks the tuning,
 * resets each out-of-range group and records it as a bit in m_flashAwbErr. Flash_Awb_Algo weighs
 * the blocks of a stored series into a flash share of 0..100. A run goes scene sequence, Estimate,
 * Flash_Awb_Init, Flash_Awb_Algo. Several tests then overwrite aeCoef and pureCoef directly and
 * call Flash_Awb_Algo again to reach single branches, and the last test drives the foreground
 * weight and reflection curve helpers on their own.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "camera_test_support.h"
#include "flash_scene.h"

namespace {

using namespace NS3A;
using flashtest::Scene;
using flashtest::SceneSpec;

// The group values' first column becomes 0, 0.5, … 9 over the 19 groups.
FLASH_AWB_INIT_T ValidInit() {
  FLASH_AWB_INIT_T init = flashtest::ValidAwbInit();
  for (int g = 0; g < 19; ++g) init.groupValues[g][0] = 0.5f * g;
  return init;
}

// Each case spoils one group and expects exactly that group's bit, or all four low bits for the Y'
// cases. The corrected values must appear in the caller's record and both stored copies, along
// with an info log line.
TEST(FlashAwb, InitCorrectsTuningOutOfRange) {
  using T = FLASH_AWB_TUNING_PARAM_T;
  const struct {
    const char* what;
    std::function<void(T&)> spoil;
    uint32_t bit;
    std::function<bool(const T&)> corrected;
  } cases[] = {
      {"foreground share", [](T& t) { t.ForeGroundPercentage = 60; }, 0x1,
       [](const T& t) { return t.ForeGroundPercentage == 9 && t.BackGroundPercentage == 95; }},
      {"background share", [](T& t) { t.BackGroundPercentage = 49; t.ForeGroundPercentage = 20; }, 0x1,
       [](const T& t) { return t.ForeGroundPercentage == 9 && t.BackGroundPercentage == 95; }},
      {"thresholds not rising", [](T& t) { t.FgPercentage_Th3 = 5; }, 0x2,
       [](const T& t) { return t.FgPercentage_Th3 == 10 && t.FgPercentage_Th4 == 15; }},
      {"foreground values", [](T& t) { t.FgPercentage_Th2_Val = 2000; }, 0x2,
       [](const T& t) { return t.FgPercentage_Th2_Val == 250 && t.FgPercentage_Th4_Val == 350; }},
      {"location thresholds", [](T& t) { t.location_map_th2 = 10; }, 0x4,
       [](const T& t) { return t.location_map_th2 == 20; }},
      {"location values falling", [](T& t) { t.location_map_val3 = 105; }, 0x4,
       [](const T& t) { return t.location_map_val3 == 130; }},
      {"location value too high", [](T& t) { t.location_map_val4 = 501; }, 0x4,
       [](const T& t) { return t.location_map_val4 == 150; }},
      {"reflection table switch", [](T& t) { t.SelfTuningFbBgWeightTbl = 2; }, 0x8,
       [](const T& t) { return t.SelfTuningFbBgWeightTbl == 0; }},
      {"reflection table value", [](T& t) { t.SelfTuningFbBgWeightTbl = 1; t.FgBgTbl_Y3 = 2001; }, 0x8,
       [](const T& t) { return t.SelfTuningFbBgWeightTbl == 0 && t.FgBgTbl_Y3 == 2001; }},
      {"Y' thresholds", [](T& t) { t.YPrimeWeightTh[2] = 257; }, 0xF,
       [](const T& t) { return t.YPrimeWeightTh[2] == 11; }},
      {"Y' weights", [](T& t) { t.YPrimeWeight[1] = 11; }, 0xF, [](const T& t) { return t.YPrimeWeight[1] == 10; }},
  };
  for (const auto& c : cases) {
    FlashAlgM obj(0);
    FLASH_AWB_INIT_T init = ValidInit();
    c.spoil(init.flash_awb_tuning_param);
    camtest::LogCapture log;
    EXPECT_EQ(obj.Flash_Awb_Init(init), 0);
    EXPECT_EQ(obj.m_flashAwbErr, c.bit) << c.what;
    EXPECT_TRUE(c.corrected(init.flash_awb_tuning_param)) << c.what;
    EXPECT_TRUE(c.corrected(obj.m_flashAwbTuning.flash_awb_tuning_param)) << c.what;
    EXPECT_TRUE(c.corrected(obj.m_flashAwbInit.flash_awb_tuning_param)) << c.what;
    EXPECT_TRUE(log.Contains("Tuning Parameters Out of range", 'I', "FlashAwb")) << c.what;
  }
  // An unspoiled setup sets no bit.
  FlashAlgM obj(0);
  FLASH_AWB_INIT_T init = ValidInit();
  EXPECT_EQ(obj.Flash_Awb_Init(init), 0);
  EXPECT_EQ(obj.m_flashAwbErr, 0u);
}

// Runs a synthetic scene, its estimation and the flash white balance.
struct AwbRun {
  std::unique_ptr<FlashAlgM> obj = std::make_unique<FlashAlgM>(0);
  // Starts at 999, so a call that never writes the weight fails the 0..100 checks.
  unsigned weight = 999;
  // The series and estimate run before Flash_Awb_Init, so the white balance sees a stored series.
  explicit AwbRun(const SceneSpec& spec, FLASH_AWB_INIT_T init = ValidInit()) {
    Scene scene(obj.get(), spec);
    scene.RunSequence();
    FlashAlgExpPara out{};
    obj->Estimate(&out, nullptr, nullptr);
    obj->Flash_Awb_Init(init);
    EXPECT_EQ(obj->Flash_Awb_Algo(&weight), 0);
  }
};

// A scene lit mostly by the flash (ambient 2, flash 600) must weigh over 20 points more than one
// lit mostly by ambient light (80 against 50).
TEST(FlashAwb, FlashLitSceneWeighsMoreThanAnAmbientLitOne) {
  SceneSpec flashLit;
  flashLit.ambientY = 2;
  flashLit.fgFlashY = 600;
  SceneSpec ambientLit;
  ambientLit.ambientY = 80;
  ambientLit.fgFlashY = 50;
  AwbRun a(flashLit), b(ambientLit);
  EXPECT_LE(a.weight, 100u);
  EXPECT_LE(b.weight, 100u);
  EXPECT_GT(a.weight, b.weight + 20);
  EXPECT_EQ(a.obj->m_Final_Weight, static_cast<int32_t>(a.weight));
  EXPECT_EQ(a.obj->m_awbBlockNum, 12 * 16);
  // Blocks near the centre weigh more than corners by location.
  EXPECT_GT(a.obj->m_locationWeight[6 * 16 + 8], a.obj->m_locationWeight[0]);
  // A second run without a new estimation gives the same weight.
  unsigned again = 0;
  a.obj->Flash_Awb_Algo(&again);
  EXPECT_EQ(again, a.weight);
}

// Every block gets the same ratio (1e-5 over 1e-7), so the low and high ratios coincide, bits 0x40
// and 0x200 are set, and each reflection weight falls back to 100.
TEST(FlashAwb, EqualRatiosFallBackToTheirExtremesAndUnitWeights) {
  AwbRun run(SceneSpec{});
  FlashAlgM& o = *run.obj;
  const int n = 12 * 16;
  for (int i = 0; i < n; ++i) {
    o.aeCoef[i] = 1e-5;
    o.pureCoef[i] = 1e-7;
  }
  // Cleared so the bits checked come from this call alone.
  o.m_flashAwbErr = 0;
  unsigned w = 0;
  o.Flash_Awb_Algo(&w);
  EXPECT_EQ(o.m_flashAwbErr & 0x40u, 0x40u);
  EXPECT_EQ(o.m_flashAwbErr & 0x200u, 0x200u);
  EXPECT_EQ(o.m_Lr, o.m_Hr);
  for (int i = 0; i < n; ++i) EXPECT_EQ(o.m_reflectionWeight[i], 100) << i;
  // A block without any light: ratio 256, no flash share.
  o.aeCoef[0] = o.pureCoef[0] = 0;
  o.Flash_Awb_Algo(&w);
  EXPECT_EQ(o.m_flashRatio[0], 256u);
  EXPECT_EQ(o.m_flashContribute[0], 0u);
}

// With Y' thresholds of 250..254 every block falls below the lowest, all weights are zero, and the
// result is 0 with bit 0x400.
TEST(FlashAwb, AllWeightsZeroGiveZero) {
  FLASH_AWB_INIT_T init = ValidInit();
  FLASH_AWB_TUNING_PARAM_T& t = init.flash_awb_tuning_param;
  const uint32_t th[5] = {250, 251, 252, 253, 254};
  memcpy(t.YPrimeWeightTh, th, sizeof(th));
  AwbRun run(SceneSpec{}, init);
  FlashAlgM& o = *run.obj;
  // Every block darker than the lowest Y' threshold.
  for (int i = 0; i < 12 * 16; ++i) {
    o.aeCoef[i] = 1e-6;
    o.pureCoef[i] = 1e-8;
  }
  unsigned w = 7;
  o.Flash_Awb_Algo(&w);
  EXPECT_EQ(w, 0u);
  EXPECT_EQ(o.m_flashAwbErr & 0x400u, 0x400u);
}

// A share of 150 passes the range check but exceeds all 192 blocks; the high ratio stops at the
// last sorted ratio, index 191.
TEST(FlashAwb, BackgroundShareAboveAllBlocksStaysInsideTheImage) {
  FLASH_AWB_INIT_T init = ValidInit();
  init.flash_awb_tuning_param.BackGroundPercentage = 150;  // passes the range check
  AwbRun run(SceneSpec{}, init);
  FlashAlgM& o = *run.obj;
  EXPECT_EQ(o.m_Hr, o.m_sortedRatio[12 * 16 - 1]);
  EXPECT_LE(run.weight, 100u);
}

TEST(FlashAwb, HeaviestTuningStillAveragesTheFlashShare) {
  // Location and reflection weights at their largest valid values: every
  // block weighs 500 x 2000, and the weighted mean of the flash shares is
  // their plain mean.
  FLASH_AWB_INIT_T init = ValidInit();
  FLASH_AWB_TUNING_PARAM_T& t = init.flash_awb_tuning_param;
  t.location_map_val1 = t.location_map_val2 = t.location_map_val3 = t.location_map_val4 = 500;
  t.SelfTuningFbBgWeightTbl = 1;
  t.FgBgTbl_Y0 = t.FgBgTbl_Y1 = t.FgBgTbl_Y2 = t.FgBgTbl_Y3 = t.FgBgTbl_Y4 = t.FgBgTbl_Y5 = 2000;
  // Thresholds 0..4 let every block through at its full Y' weight.
  const uint32_t th[5] = {0, 1, 2, 3, 4};
  memcpy(t.YPrimeWeightTh, th, sizeof(th));
  SceneSpec spec;
  spec.ambientY = 2;
  spec.fgFlashY = 600;
  AwbRun run(spec, init);
  // Only the equal-ratio bit 0x40 may be set.
  EXPECT_EQ(run.obj->m_flashAwbErr & ~0x40u, 0u);
  for (int i = 0; i < 12 * 16; ++i) ASSERT_EQ(run.obj->m_ResultWeight[i], 500 * 2000) << i;
  EXPECT_EQ(static_cast<int>(run.weight), run.obj->m_avgFlashContribute);
  EXPECT_GT(run.weight, 50u);
}

// With no stored series, Flash_Awb_Algo still returns 0, writes 0 over the 9, sets bit 0x80 and
// logs the empty block count.
TEST(FlashAwb, WithoutAStoredSeriesNothingIsWeighted) {
  FlashAlgM obj(0);
  FLASH_AWB_INIT_T init = ValidInit();
  obj.Flash_Awb_Init(init);
  unsigned w = 9;
  camtest::LogCapture log;
  EXPECT_EQ(obj.Flash_Awb_Algo(&w), 0);
  EXPECT_EQ(w, 0u);
  EXPECT_EQ(obj.m_flashAwbErr & 0x80u, 0x80u);
  EXPECT_TRUE(log.Contains("Total block zero", 'I', "FlashAwb"));
}

TEST(FlashAwb, ForegroundWeightAndReflectionCurve) {
  FlashAlgM obj(0);
  FLASH_AWB_INIT_T init = ValidInit();
  obj.Flash_Awb_Init(init);
  const struct {
    int avg, weight;
  } cases[] = {{0, 200}, {2, 200}, {3, 216}, {10, 300}, {12, 320}, {40, 350}};
  // The foreground weight holds at 200 up to an average share of 2 and reaches 350 by 40.
  for (const auto& c : cases) {
    obj.m_avgFlashContribute = c.avg;
    obj.CalFgWeight();
    EXPECT_EQ(obj.m_FgWeight, c.weight) << c.avg;
  }
  // With Lr 100 and Hr 500 the X points split the range into four steps of 100.
  obj.m_FgWeight = 400;
  obj.m_Lr = 100;
  obj.m_Hr = 500;
  REFLECTION_TBL_IDX idx{};
  obj.getReflectionTblIdx(&idx);
  EXPECT_EQ(idx.X0, 100);
  EXPECT_EQ(idx.X1, 200);
  EXPECT_EQ(idx.X2, 300);
  EXPECT_EQ(idx.X3, 400);
  EXPECT_EQ(idx.X4, 500);
  EXPECT_EQ(idx.Y1, 25);   // 10000 / 400
  EXPECT_EQ(idx.Y2, 50);   // 10000 / 200
  EXPECT_EQ(idx.Y4, 200);  // sqrt(4) x 100
  EXPECT_EQ(idx.Y5, 400);
  EXPECT_EQ(obj.calEachBlkWeight(50, &idx), 12);    // half way from (0, 0) to (100, 25)
  // At X2 the curve gives 100.
  EXPECT_EQ(obj.calEachBlkWeight(300, &idx), 100);
  // Half way from (400, 200) to (500, 400) gives 300; past X4 the curve stays at Y5.
  EXPECT_EQ(obj.calEachBlkWeight(450, &idx), 300);
  EXPECT_EQ(obj.calEachBlkWeight(900, &idx), 400);
  // X0 of 0 sets bit 0x200, and the weight at 300 is unchanged.
  idx.X0 = 0;
  EXPECT_EQ(obj.calEachBlkWeight(300, &idx), 100);
  EXPECT_EQ(obj.m_flashAwbErr & 0x200u, 0x200u);
}

}  // namespace
