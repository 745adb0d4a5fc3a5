#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "camera_test_support.h"
#include "flash_scene.h"

namespace {

using namespace NS3A;
using flashtest::Profile;

// A dual-flash object with the twenty-entry profile of the scene helper
// (warm entries at low energy, cold ones at high energy).
class DualFlash : public ::testing::Test {
 protected:
  void SetUp() override {
    obj_ = std::make_unique<FlashAlgM>(2);
    obj_->setFlashProfile(&profile_.rec);
    SetTuning(100, 100, 1, 0);
    info_.rotCos = 1000;
    info_.rotSin = 0;
    info_.rotUnit = 1000;
  }
  void SetTuning(int tolPos, int tolNeg, int variance, int cold) {
    FLASH_TUNING_PARA t{};
    t.yTarget = 188;
    t.backlitPreflashTriggerLV = 90;
    t.toleranceEV_pos = tolPos;
    t.toleranceEV_neg = tolNeg;
    t.XYWeighting = 64;
    t.VarianceTolerance = variance;
    t.ChooseColdOrWarm = cold;
    obj_->setTuningPreferences(&t, 0);
  }
  uint32_t Decide(int duty, const AWB_GAIN_T& sceneGain) {
    info_.awbGain = sceneGain;
    info_.awbPrefGain = sceneGain;
    obj_->setFlashInfo(&info_);
    obj_->m_flashMean = obj_->strobeProfile.EstimateFlashMean(duty, 0);
    return obj_->DecideFlashCombination(static_cast<uint32_t>(duty));
  }

  Profile profile_{true};
  FlashAlgInputInfoStruct info_{};
  std::unique_ptr<FlashAlgM> obj_;
};

TEST_F(DualFlash, PicksTheCombinationNearestTheSceneColourWithinTheBand) {
  // Energies are 50 (i + 1); a 1 EV band around duty d holds the entries of
  // half to twice its energy.
  const struct {
    int duty, sceneEntry, expected;
  } cases[] = {
      {4, 6, 6},    // inside the band: that very entry
      {4, 9, 9},    // upper edge of the band (energy 500 x 2)
      {4, 2, 2},    // lower edge (250 / 2 = 125 < 150)
      {4, 19, 9},   // colder than the band: its coldest entry
      {4, 0, 2},    // warmer than the band: its warmest entry
      {0, 5, 1},    // duty 0: band from entry 0 up to energy 100
      {19, 3, 9},   // last duty: band from energy 500 up to itself
      {10, 10, 10}, // the scene matches the chosen entry
  };
  for (const auto& c : cases) {
    const uint32_t chosen = Decide(c.duty, profile_.gains[c.sceneEntry]);
    EXPECT_EQ(chosen, static_cast<uint32_t>(c.expected)) << c.duty << " " << c.sceneEntry;
    EXPECT_EQ(obj_->m_FlashIndex, profile_.ticks[c.expected]);
    EXPECT_EQ(obj_->m_decideDuty, c.duty);
  }
}

TEST_F(DualFlash, BandBoundsFollowTheTolerances) {
  camtest::LogCapture log;
  Decide(0, profile_.gains[0]);
  EXPECT_EQ(obj_->m_Y_LowerBound, 50);
  EXPECT_FALSE(log.Contains("m_Y_LowerBound = "));
  EXPECT_TRUE(log.Contains("m_Y_UpperBound = 100", 'I', "DualFlashDecider"));
  log.Clear();
  Decide(19, profile_.gains[0]);
  EXPECT_EQ(obj_->m_Y_UpperBound, 1000);
  EXPECT_FALSE(log.Contains("m_Y_UpperBound = "));
  EXPECT_TRUE(log.Contains("m_Y_LowerBound = 500"));
  // No tolerance: the band is the chosen entry alone.
  SetTuning(0, 0, 1, 0);
  EXPECT_EQ(Decide(7, profile_.gains[15]), 7u);
}

TEST_F(DualFlash, WarmOrColdAmongTheNearestCandidates) {
  // The three nearest to entry 8's colour are 8, 7 and 9; the warm choice
  // walks to the lower dfXr of its neighbours, the cold one to the higher.
  for (int cold : {0, 1}) {
    SetTuning(100, 100, 3, cold);
    const uint32_t chosen = Decide(8, profile_.gains[8]);
    DUAL_FL_XY_COORDINATE_T p7, p9;
    AWBGain2XrYr(profile_.gains[7], p7, 1000, 0, 1000);
    AWBGain2XrYr(profile_.gains[9], p9, 1000, 0, 1000);
    const bool sevenWarmer = p7.dfXr < p9.dfXr;
    const uint32_t warm = sevenWarmer ? 7u : 9u;
    const uint32_t coldEntry = sevenWarmer ? 9u : 7u;
    const DUAL_FL_CANDIDATE_T* c = obj_->m_candidates;
    EXPECT_EQ(c[0].index, 8u);
    EXPECT_LE(c[0].distance, c[1].distance);
    EXPECT_LE(c[1].distance, c[2].distance);
    EXPECT_EQ(chosen, cold == 0 ? warm : coldEntry);
  }
}

TEST_F(DualFlash, TuningOutOfRangeIsClampedAndKept) {
  obj_->mDualFLPreference[kDualVarianceTolerance] = 0;
  obj_->mDualFLPreference[kDualChooseColdOrWarm] = -1;
  camtest::LogCapture log;
  Decide(5, profile_.gains[5]);
  EXPECT_TRUE(log.Contains("[Error] VarianceTolerance is 0!, set to 1"));
  EXPECT_TRUE(log.Contains("ChooseColdOrWarm is neither warm or cold"));
  EXPECT_EQ(obj_->mDualFLPreference[kDualVarianceTolerance], 1);
  EXPECT_EQ(obj_->mDualFLPreference[kDualChooseColdOrWarm], 0);
  obj_->mDualFLPreference[kDualVarianceTolerance] = 9;
  Decide(5, profile_.gains[5]);
  EXPECT_EQ(obj_->mDualFLPreference[kDualVarianceTolerance], 5);
}

TEST_F(DualFlash, TargetOffsetFollowsTheXCoordinate) {
  int32_t* d = obj_->mDualFLPreference;
  const int32_t idx[4] = {-200, -100, 50, 150};
  const int32_t xo[4] = {10, 20, 40, 80};
  const int32_t yo[4] = {-10, -20, -40, -80};
  for (int k = 0; k < 4; ++k) {
    d[kDualEnvOffsetIndex + k] = idx[k];
    d[kDualEnvXrOffsetValue + k] = xo[k];
    d[kDualEnvYrOffsetValue + k] = yo[k];
  }
  const struct {
    double x;
    int xOff, yOff;
  } cases[] = {{-300, 10, -10}, {-150, 15, -15}, {49.9, 39, -39}, {100, 60, -60}, {500, 80, -80}};
  for (const auto& c : cases) {
    DUAL_FL_XY_COORDINATE_T src{c.x, 7}, dst{};
    obj_->doXrYrTuningOffset(&src, &dst);
    EXPECT_DOUBLE_EQ(dst.dfXr, c.x + c.xOff) << c.x;
    EXPECT_DOUBLE_EQ(dst.dfYr, 7 + c.yOff) << c.x;
  }
  // Equal neighbours switch the offset off.
  d[kDualEnvOffsetIndex + 2] = -100;
  DUAL_FL_XY_COORDINATE_T src{0, 0}, dst{};
  obj_->doXrYrTuningOffset(&src, &dst);
  EXPECT_DOUBLE_EQ(dst.dfXr, 0);
  EXPECT_DOUBLE_EQ(dst.dfYr, 0);
}

TEST_F(DualFlash, ProfileWithoutGainsKeepsTheDuty) {
  // Every profile read from a text file or a dump has no gain table.
  Profile noGains(false);
  obj_->setFlashProfile(&noGains.rec);
  ASSERT_EQ(obj_->strobeProfile.pf.awbGainTab, nullptr);
  camtest::LogCapture log;
  EXPECT_EQ(Decide(6, profile_.gains[12]), 6u);
  EXPECT_EQ(obj_->m_FlashIndex, 6);
  EXPECT_TRUE(log.Contains("profile without gains", 'E', "DualFlashDecider"));
  // An empty profile as well.
  FlashAlgStrobeProfile empty{};
  obj_->setFlashProfile(&empty);
  EXPECT_EQ(Decide(3, profile_.gains[12]), 3u);
}

TEST(DualFlashProfile, TicksPastTheGainTableAreLoggedOncePerProfile) {
  auto obj = std::make_unique<FlashAlgM>(2);
  flashtest::SceneSpec spec;
  flashtest::Scene scene(obj.get(), spec, true);
  FlashAlgInputInfoStruct info{};
  info.awbGain = info.awbPrefGain = scene.profile().gains[12];
  info.rotCos = 1000;
  info.rotUnit = 1000;
  obj->setFlashInfo(&info);
  // The scene's profile with every duty tick moved up by five: the last five
  // entries find no gain among the twenty.
  Profile shifted(true);
  for (int i = 0; i < flashtest::kDuties; ++i) shifted.ticks[i] = i + 5;
  camtest::LogCapture log;
  obj->setFlashProfile(&shifted.rec);
  EXPECT_EQ(log.Count("outside the gain table", 'E', "FlashAlgStrobeProfileM"), 1u);
  for (int k = 0; k < flashtest::kDuties; ++k) {
    const AWB_GAIN_T& g = obj->strobeProfile.pf.awbGainTab[k];
    const AWB_GAIN_T want = k + 5 < flashtest::kDuties ? shifted.gains[k + 5] : AWB_GAIN_T{512, 512, 512};
    EXPECT_EQ(g.i4R, want.i4R) << k;
    EXPECT_EQ(g.i4G, want.i4G) << k;
    EXPECT_EQ(g.i4B, want.i4B) << k;
  }
  // Three flash sequences with their estimates add no line.
  for (int run = 0; run < 3; ++run) {
    scene.RunSequence();
    FlashAlgExpPara out{};
    obj->Estimate(&out, nullptr, nullptr);
    EXPECT_EQ(out.isFlash, 1);
  }
  EXPECT_EQ(log.Count("", 'E'), 1u);
  EXPECT_EQ(log.Count("", 'W'), 0u);
  // Each profile set that meets such ticks logs its own line.
  obj->setFlashProfile(&shifted.rec);
  EXPECT_EQ(log.Count("outside the gain table"), 2u);
  Profile inRange(true);
  obj->setFlashProfile(&inRange.rec);
  EXPECT_EQ(log.Count("outside the gain table"), 2u);
}

TEST_F(DualFlash, ColourPointOfAGain) {
  DUAL_FL_XY_COORDINATE_T p{};
  // R = 2G, B = G / 2 under no rotation: x1 = -U, x2 = U.
  AWBGain2XrYr(AWB_GAIN_T{1024, 512, 256}, p, 1000, 0, 1000);
  EXPECT_NEAR(p.dfXr, 2000, 1e-9);
  EXPECT_NEAR(p.dfYr, 0, 1e-9);
  // A quarter turn swaps the roles of the two sums.
  AWBGain2XrYr(AWB_GAIN_T{1024, 512, 256}, p, 0, 1000, 1000);
  EXPECT_NEAR(p.dfXr, 0, 1e-9);
  EXPECT_NEAR(p.dfYr, -2000, 1e-9);
  const DUAL_FL_XY_COORDINATE_T a{0, 0}, b{10, -20};
  EXPECT_DOUBLE_EQ(CalXrYrDistance(&a, &b, 0.25), 0.25 * 10 + 0.75 * 20);
  EXPECT_EQ(getDualFlashDecider_revision(), 6011001);
}

}  // namespace
