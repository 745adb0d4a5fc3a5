// What the temporal engine's tuning must hold on scenes with colour: the
// residual colour shading under the tests' tuning, the day weight that lets
// a prior act, the confidence strength, coefficient bounds around a golden
// unit's coefficients and the 32-bit limits of the prior terms.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "camera_test_support.h"
#include "qvn_platform_log.h"
#include "tsf_scenes.h"

namespace {

using namespace tsftest;

constexpr int kFrames = 6;
constexpr int32_t kIss = 40000;

// Golden unit: the fixture's lens on a grey card; measured once.
const Golden& GoldenCoefficients() {
  static const Golden g = [] {
    Golden out{};
    EXPECT_TRUE(GoldenFromGreyCard(Lens{}, &out));
    return out;
  }();
  return g;
}

Residual RunStill(const Scene& scene, const std::function<void(TuningWords&)>& tune,
                  TsfSession* keep = nullptr) {
  TsfSession local;
  TsfSession& s = keep != nullptr ? *keep : local;
  tune(s.rig.tuning);
  EXPECT_TRUE(s.Start()) << scene.name;
  EXPECT_TRUE(s.Still(UnitLens(), scene, kFrames)) << scene.name;
  return s.Left(UnitLens());
}

// Residual after each of 20 pan frames (after 4 frames at the start).
std::vector<Residual> RunPan(const std::function<void(TuningWords&)>& tune) {
  TsfSession s;
  tune(s.rig.tuning);
  EXPECT_TRUE(s.Start());
  EXPECT_TRUE(s.Still(UnitLens(), PanView(0.0), 4));
  std::vector<Residual> out;
  for (int f = 1; f <= 20; ++f) {
    EXPECT_TRUE(s.Frame(CaptureScene(UnitLens(), s.applied.data(), s.rig.param, PanView(0.5 * f / 20.0))));
    out.push_back(s.Left(UnitLens()));
  }
  return out;
}

void TestsTuning(TuningWords&) {}

void GoldenTuning(TuningWords& t) {
  SetPrior(t, GoldenCoefficients(), kIss);
  SetDayWeightZero(t);
  SetBoundsAround(t, GoldenCoefficients(), 25);
}

class TsfTuning : public ::testing::Test {
 protected:
  camtest::LogCapture log_;  // keeps the engine's lines off the test output
};

// With the prior off and bounds of +-30000 the engine corrects the grey card
// but takes smooth scene colour for lens shading: the sunset's table is
// worse than none.
TEST_F(TsfTuning, TestsTuningTakesSceneColourForShading) {
  InitRig rig;
  const Residual none = ResidualShading(UnitLens(), rig.base.data(), rig.param);
  EXPECT_NEAR(none.red, 42.5, 1.0);
  EXPECT_NEAR(none.blue, 18.5, 1.0);

  const struct {
    Scene scene;
    double lo, hi;  // bounds of the worse channel, %
  } cases[] = {{GreyCard(), 0.0, 4.0},  {FruitBowl(), 4.0, 12.0},  {Patchwork(), 15.0, 35.0},
               {Foliage(), 35.0, 75.0}, {Landscape(), 40.0, 90.0}, {Sky(), 45.0, 85.0},
               {Sunset(), 120.0, 220.0}};
  for (const auto& c : cases) {
    const Residual r = RunStill(c.scene, TestsTuning);
    EXPECT_GE(r.Worst(), c.lo) << c.scene.name << ": " << r.red << " / " << r.blue;
    EXPECT_LE(r.Worst(), c.hi) << c.scene.name << ": " << r.red << " / " << r.blue;
    if (c.scene.name == "sky gradient") {
      EXPECT_GT(r.red, 40.0);
      EXPECT_GT(r.blue, 35.0);  // both channels far above the grey card's 2.2 / 1.2
    }
    if (c.scene.name == "sunset gradient") {
      EXPECT_GT(r.red, 2.0 * none.red) << "worse than no engine";
      EXPECT_GT(r.blue, 4.0 * none.blue) << "worse than no engine";
    }
  }
  const std::vector<Residual> pan = RunPan(TestsTuning);
  EXPECT_GT(pan.back().Worst(), 40.0) << pan.back().red << " / " << pan.back().blue;
  EXPECT_LT(pan.back().Worst(), 80.0) << pan.back().red << " / " << pan.back().blue;
}

// With every DL_ word 0 the white-balance and flat weights are 16 for any
// frame with a positive LV, so the day weight is 16 and the daylight merge
// takes the solution without prior: a prior changes nothing at all.
TEST_F(TsfTuning, PriorChangesNothingWhileTheDayWeightIs16) {
  for (const Scene& scene : {Sky(), Patchwork()}) {
    TsfSession plain, prior, golden;
    RunStill(scene, TestsTuning, &plain);
    RunStill(
        scene, [](TuningWords& t) { SetPrior(t, GoldenCoefficients(), kIss); }, &prior);
    RunStill(scene, GoldenTuning, &golden);
    EXPECT_EQ(plain.Exif(120), 16) << scene.name;
    EXPECT_EQ(prior.Exif(120), 16) << scene.name;
    EXPECT_EQ(prior.applied, plain.applied) << scene.name;
    EXPECT_EQ(golden.Exif(120), 0) << scene.name;
    EXPECT_NE(golden.applied, plain.applied) << scene.name;
  }
}

// Which words bring the day weight to 0.  The white-balance weight is w_lv
// only while w_fi x w_cct stays below 8; with a fluorescent index above
// DL_FI_ST and a CCT above DL_CCT_ST that product is 256 and the weight 16.
TEST_F(TsfTuning, DayWeightZeroNeedsTheLvWordsAndTheCctOrFluorescentWords) {
  const struct {
    const char* name;
    std::function<void(TuningWords&)> tune;
    int lv, fluo, day;
  } cases[] = {
      {"DL_ words 0", TestsTuning, 100, 0, 16},
      {"DL_ words 0, LV 0", TestsTuning, 0, 0, 0},
      {"DL_LV_ST = DL_LV_UC = max", [](TuningWords& t) { t.w[4] = t.w[5] = 0x7FFFFFFF; }, 100, 0, 0},
      {"DL_LV_ max, fluorescent index 5", [](TuningWords& t) { t.w[4] = t.w[5] = 0x7FFFFFFF; }, 100, 5, 16},
      {"DL_LV_, DL_CCT_, DL_FI_ max, fluorescent index 5", SetDayWeightZero, 100, 5, 0},
  };
  for (const auto& c : cases) {
    TsfSession s;
    c.tune(s.rig.tuning);
    s.lv = c.lv;
    s.fluo = s.day_fluo = c.fluo;
    ASSERT_TRUE(s.Start()) << c.name;
    ASSERT_TRUE(s.Still(UnitLens(), GreyCard(), 1)) << c.name;
    EXPECT_EQ(s.Exif(120), c.day) << c.name;
  }
}

// FULL_PERC and OFF_PERC scale the merged coefficients by s / 16 toward 0,
// not toward the prior: on foliage (few cells with a usable gradient) the
// prior-held coefficients shrink and the table corrects less.
TEST_F(TsfTuning, ConfidenceStrengthScalesTowardZeroNotTowardThePrior) {
  auto prior_only = [](TuningWords& t) {
    SetPrior(t, GoldenCoefficients(), kIss);
    SetDayWeightZero(t);
  };
  TsfSession s;
  const Residual scaled = RunStill(Foliage(), prior_only, &s);
  const int m = std::min(s.Exif(0), s.Exif(1));
  ASSERT_GT(m, 10);  // between OFF_PERC 10 and FULL_PERC 50
  ASSERT_LT(m, 50);
  const int str = (20 + (m - 10) * 16) / 40;
  ASSERT_LT(str, 16);
  int moved = 0;
  for (int i = 0; i < 16; ++i) {
    const int held = s.Exif(kExifDlMerged + i);
    EXPECT_EQ(held, s.Exif(18 + i)) << i;  // day weight 0: the solution with the prior
    const long long v = static_cast<long long>(held) * str;
    const long long expect = v < 0 ? -((-v + 8) >> 4) : ((v + 8) >> 4);
    EXPECT_EQ(s.Exif(kExifStrengthMerged + i), expect) << i;
    const Golden& g = GoldenCoefficients();
    const int mean = i < 8 ? g.cr[i] : g.cb[i - 8];
    if (std::abs(mean) > 100) {
      EXPECT_LT(std::abs(s.Exif(kExifFinal + i)), std::abs(held)) << i;
      EXPECT_GT(std::abs(s.Exif(kExifFinal + i) - mean), std::abs(held - mean)) << i;  // away from the prior
      ++moved;
    }
  }
  EXPECT_GE(moved, 4);
  const Residual full = RunStill(Foliage(), [&](TuningWords& t) {
    prior_only(t);
    t.w[55] = t.w[56] = 0;  // FULL_PERC = OFF_PERC = 0: strength 16 always
  });
  EXPECT_GT(scaled.red, full.red + 3.0) << scaled.red << " vs " << full.red;
}

// A golden unit's coefficients as prior means with bounds of +-25 % around
// them and day weight 0 hold smooth and textured scenes and a pan to a few
// percent, although the estimate itself follows the scene colour.  The
// bounds do most of it: bounds alone hold the sky and the pan as well, the
// prior alone (bounds +-30000) does not.
TEST_F(TsfTuning, GoldenBoundsHoldSceneColourAndAPan) {
  const struct {
    Scene scene;
    double golden_hi;
  } cases[] = {{GreyCard(), 6.0},  {Sky(), 5.0},       {Sunset(), 8.0},  {Patchwork(), 13.0},
               {Landscape(), 6.0}, {FruitBowl(), 6.0}, {Foliage(), 18.0}};
  for (const auto& c : cases) {
    TsfSession s;
    const Residual r = RunStill(c.scene, GoldenTuning, &s);
    EXPECT_LT(r.Worst(), c.golden_hi) << c.scene.name << ": " << r.red << " / " << r.blue;
    if (c.scene.name == "sky gradient") {
      EXPECT_GT(s.Exif(3), 500);                        // estimated cr coefficient 1, no prior
      EXPECT_LT(std::abs(s.Exif(kExifFinal + 1)), 10);  // the golden unit's is 1
    }
  }
  const std::vector<Residual> pan = RunPan(GoldenTuning);
  for (size_t f = 0; f < pan.size(); ++f) EXPECT_LT(pan[f].Worst(), 7.0) << "pan frame " << f + 1;

  auto bounds_only = [](TuningWords& t) { SetBoundsAround(t, GoldenCoefficients(), 25); };
  EXPECT_LT(RunStill(Sky(), bounds_only).Worst(), 4.0);
  EXPECT_LT(RunStill(Sunset(), bounds_only).Worst(), 8.0);
  EXPECT_LT(RunPan(bounds_only).back().Worst(), 7.0);

  auto prior_only = [](TuningWords& t) {
    SetPrior(t, GoldenCoefficients(), kIss);
    SetDayWeightZero(t);
  };
  EXPECT_GT(RunStill(Sky(), prior_only).Worst(), 10.0);
  EXPECT_GT(RunStill(Sunset(), prior_only).Worst(), 25.0);
}

// The prior terms are 32-bit words: the right-hand side PRIOR weight x ISS x
// mean / 4 and the diagonal PRIOR weight x ISS x 256, the latter added to the
// data's own diagonal.  Past 2^33 for the product with the mean the solution
// flips sign; once the diagonal sum passes 2^31 the solve fails and every
// coefficient is 0.
TEST_F(TsfTuning, PriorTermsHaveThirtyTwoBitLimits) {
  auto prior_cr0 = [](int32_t mean, int32_t iss) {
    TsfSession s;
    TuningWords& t = s.rig.tuning;
    t.w[54] = 15;
    for (int i = 0; i < 8; ++i) t.CR_ISS()[i] = t.CB_ISS()[i] = iss;
    t.CR_MEAN()[0] = mean;
    EXPECT_TRUE(s.Start());
    EXPECT_TRUE(s.Still(UnitLens(), GreyCard(), 1));
    return s.Exif(18);  // cr coefficient 0 of the solution with the prior
  };
  // 15 x 28400 x 20000 = 8.52e9 < 2^33 = 8.59e9 < 15 x 28700 x 20000.
  EXPECT_GT(prior_cr0(20000, 28400), 10000);
  EXPECT_LT(prior_cr0(20000, 28700), -10000);
  EXPECT_LT(prior_cr0(-20000, 28400), -10000);
  // Diagonal: 15 x 300000 x 256 = 1.15e9 still solves; 15 x 400000 x 256 =
  // 1.54e9 plus the data's diagonal wraps.
  EXPECT_NEAR(prior_cr0(400, 300000), 400, 20);
  EXPECT_EQ(prior_cr0(400, 400000), 0);
}

}  // namespace
