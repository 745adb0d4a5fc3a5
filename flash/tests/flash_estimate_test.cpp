/*
 * Tests FlashAlgM::Estimate on synthetic scenes from flashtest::Scene. Each test builds a fresh
 * object, drives a whole pre-flash series through Scene::RunSequence, and only then calls
 * Estimate. It checks the capture exposure, ISO and duty against the scene's own physics and
 * against the state the object reports. Some tests change preferences, the weight table, a face
 * record or the device number between the series and Estimate, to show how each input steers the
 * result or leaves it alone. Calling Estimate before a series is complete is itself tested, and it
 * yields nothing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "camera_test_support.h"
#include "flash_scene.h"

namespace {

using namespace NS3A;
using flashtest::Scene;
using flashtest::SceneSpec;

// Upper and lower ratio bounds for the foreground luminance, used as t * kTolDown - 1 up to t *
// kTolUp + 1. The two factors are reciprocals, so the band is symmetric on a ratio scale, and the
// one-count slack covers integer truncation.
constexpr double kTolUp = 1.0717734625362931;
constexpr double kTolDown = 0.9330329915368074;

// Output of one Estimate call. lowRef starts at -1 so that a test can tell whether Estimate wrote
// it at all.
struct Estimated {
  FlashAlgExpPara out{};
  int lowRef = -1;
};

// The series must run first, because Estimate refuses to work without a completed pre-flash
// series. A null faces pointer means no face input.
Estimated RunAndEstimate(FlashAlgM* obj, Scene* scene, FlashAlgFacePos* faces = nullptr) {
  scene->RunSequence();
  Estimated r;
  obj->Estimate(&r.out, faces, &r.lowRef);
  return r;
}

// Luminance of the capture as the physics gives it, measured with the
// object's own foreground weights.
double WeightedTrueY(const FlashAlgM& obj, const Scene& scene, const FlashAlgExpPara& cap) {
  // Energy at the chosen capture duty, at step 0; the const_cast is needed only because
  // EstimateFlashEng is called through the strobe profile of a const object.
  const double eng = const_cast<FlashAlgM&>(obj).strobeProfile.EstimateFlashEng(cap.duty, 0);
  double sw = 0, swc = 0;
  for (int i = 0; i < scene.Blocks(); ++i) {
    // Each block is truncated and clamped to 0..1023 in the same way as 10-bit statistics: 1030.7
    // becomes 1023 and -3.2 becomes 0.
    const double v = std::min(1023.0, std::max(0.0, std::trunc(scene.TrueY(i, cap.exp, cap.iso, eng))));
    sw += obj.m_FB_Weight[i];
    swc += obj.m_FB_Weight[i] * v;
  }
  return swc / sw;
}

// Flash responses of 200 or more let a partial duty reach the target. A response of 50 cannot,
// which forces the full-duty branch below.
TEST(FlashEstimate, SyntheticScenesReachTheForegroundTarget) {
  const struct {
    double ambient, flash;
  } cases[] = {{2, 200}, {5, 600}, {20, 200}, {20, 600}, {80, 200}, {80, 600}, {20, 50}, {2, 50}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "ambient " << c.ambient << " flash " << c.flash);
    auto obj = std::make_unique<FlashAlgM>(0);
    SceneSpec spec;
    spec.ambientY = c.ambient;
    spec.fgFlashY = c.flash;
    Scene scene(obj.get(), spec);
    const Estimated r = RunAndEstimate(obj.get(), &scene);
    // lowRef 0 means the scene was not judged low-reflectance, so a normal estimate is expected.
    EXPECT_EQ(r.lowRef, 0);
    EXPECT_EQ(r.out.isFlash, 1);
    EXPECT_EQ(r.out.step, 0);
    // Every block the flash lights from close by is foreground; most of
    // the far ones are not.
    int bgAsFg = 0;
    for (int i = 0; i < scene.Blocks(); ++i) {
      if (scene.Foreground(i)) {
        EXPECT_EQ(obj->m_foregroundFlag[i], 1) << i;
      } else if (obj->m_foregroundFlag[i] == 1) {
        ++bgAsFg;
      }
    }
    // With the default 192-block grid, fewer than 48 background blocks may be taken as foreground.
    EXPECT_LT(bgAsFg, scene.Blocks() / 4);
    const double t = obj->m_fgTargetY;
    const double y = WeightedTrueY(*obj, scene, r.out);
    if (c.flash >= 200) {
      // If the target were 188, the band would run from about 174.4 to 202.5.
      EXPECT_GE(y, t * kTolDown - 1);
      EXPECT_LE(y, t * kTolUp + 1);
      EXPECT_GE(obj->m_estState, 1);
      EXPECT_LE(obj->m_estState, 4);
    } else {
      // The strongest flash is too weak: full duty, longer exposure, and the
      // foreground still reaches the target within the tolerance.
      EXPECT_EQ(r.out.duty, flashtest::kDuties - 1);
      EXPECT_GT(r.out.exp, spec.ambientExp);
      EXPECT_GE(obj->m_estState, 5);
      EXPECT_GE(y, t * kTolDown - 1);
      EXPECT_LE(y, t * kTolUp + 1);
    }
    // The report holds the object's own measurement of the same capture.
    EXPECT_GE(obj->m_estFgY, t * kTolDown - 1);
    EXPECT_LE(obj->m_estFgY, t * kTolUp + 1);
    // m_result keeps exposure, ISO and duty at indexes 0 to 2, and m_resultCopy must agree on the
    // duty.
    EXPECT_EQ(obj->m_result[0], r.out.exp);
    EXPECT_EQ(obj->m_result[1], r.out.iso);
    EXPECT_EQ(obj->m_result[2], r.out.duty);
    EXPECT_EQ(obj->m_resultCopy.duty, r.out.duty);
  }
}

// More ambient light needs less flash. The second check makes sure that ambient 80 does not
// collapse to duty 0.
TEST(FlashEstimate, BrighterAmbientLowersTheDuty) {
  int duty[2];
  const double ambient[2] = {5, 80};
  for (int k = 0; k < 2; ++k) {
    auto obj = std::make_unique<FlashAlgM>(0);
    SceneSpec spec;
    spec.ambientY = ambient[k];
    spec.fgFlashY = 200;
    Scene scene(obj.get(), spec);
    duty[k] = RunAndEstimate(obj.get(), &scene).out.duty;
  }
  EXPECT_LT(duty[1], duty[0]);
  EXPECT_GT(duty[1], 0);
}

// A larger flash response per unit of energy reaches the same target at a lower duty.
TEST(FlashEstimate, StrongerFlashResponseLowersTheDuty) {
  int duty[2];
  const double flash[2] = {200, 600};
  for (int k = 0; k < 2; ++k) {
    auto obj = std::make_unique<FlashAlgM>(0);
    SceneSpec spec;
    spec.fgFlashY = flash[k];
    Scene scene(obj.get(), spec);
    duty[k] = RunAndEstimate(obj.get(), &scene).out.duty;
  }
  EXPECT_LT(duty[1], duty[0]);
}

// A second Estimate, with no new series in between, must give the same result, so Estimate does
// not use up the series state.
TEST(FlashEstimate, EstimateIsRepeatable) {
  auto obj = std::make_unique<FlashAlgM>(0);
  SceneSpec spec;
  Scene scene(obj.get(), spec);
  const Estimated first = RunAndEstimate(obj.get(), &scene);
  FlashAlgExpPara again{};
  int low = -1;
  obj->Estimate(&again, nullptr, &low);
  EXPECT_EQ(again.exp, first.out.exp);
  EXPECT_EQ(again.iso, first.out.iso);
  EXPECT_EQ(again.duty, first.out.duty);
  EXPECT_EQ(low, first.lowRef);
}

TEST(FlashEstimate, BlocksPastAShortWeightTableWeighOne) {
  auto obj = std::make_unique<FlashAlgM>(0);
  SceneSpec spec;
  Scene scene(obj.get(), spec);
  const Estimated plain = RunAndEstimate(obj.get(), &scene);
  // Truncated to an int, so the later checks compare whole counts.
  const int plainFg = obj->m_estFgY;
  // A table of one block of weight 1 for a grid of 192 weighs like none.
  short one[1] = {1};
  // The arguments are rows, columns and the table. A return of 0 means the table was accepted.
  ASSERT_EQ(obj->setWTable256(1, 1, one), 0);
  FlashAlgExpPara out{};
  obj->Estimate(&out, nullptr, nullptr);
  EXPECT_EQ(out.exp, plain.out.exp);
  EXPECT_EQ(out.duty, plain.out.duty);
  EXPECT_EQ(obj->m_estFgY, plainFg);
  // A zero weight on the first block alone changes only that block.
  short zero[1] = {0};
  ASSERT_EQ(obj->setWTable256(1, 1, zero), 0);
  obj->Estimate(&out, nullptr, nullptr);
  // Removing one of 192 blocks from the weighting moves the foreground mean by at most 2 counts.
  EXPECT_NEAR(obj->m_estFgY, plainFg, 2);
}

// With no flash response, lowRef is 1 and the estimate state is 0. The duty goes to the top and
// the ambient exposure is kept, with no EV change.
TEST(FlashEstimate, SceneWithoutFlashResponseTakesTheHighestDutyAtTheAmbientExposure) {
  auto obj = std::make_unique<FlashAlgM>(0);
  SceneSpec spec;
  spec.fgFlashY = 0;
  Scene scene(obj.get(), spec);
  const Estimated r = RunAndEstimate(obj.get(), &scene);
  EXPECT_EQ(r.lowRef, 1);
  EXPECT_EQ(obj->m_estState, 0);
  EXPECT_EQ(r.out.duty, flashtest::kDuties - 1);
  EXPECT_EQ(obj->m_finalDEVx10, 0);
  EXPECT_EQ(r.out.exp, spec.ambientExp);
  EXPECT_EQ(r.out.iso, spec.ambientIso);
}

TEST(FlashEstimate, WithoutACompletedSeriesNothingIsEstimated) {
  auto obj = std::make_unique<FlashAlgM>(0);
  SceneSpec spec;
  Scene scene(obj.get(), spec);
  // Sentinel values in the order exp, ISO, isFlash, step and duty. They must survive the refused
  // call unchanged.
  FlashAlgExpPara out = {1, 2, 3, 4, 5};
  int low = 7;
  camtest::LogCapture log;
  obj->Estimate(&out, nullptr, &low);
  EXPECT_TRUE(log.Contains("without a completed pre-flash series", 'E', "FlashAlgM"));
  EXPECT_EQ(out.exp, 1);
  EXPECT_EQ(out.duty, 5);
  EXPECT_EQ(low, 7);
  // Ambient frames alone do not complete it either.
  FlashAlgExpPara ambient = {30000, 100, 0, -1, -1}, next{};
  obj->CalFirstEquAEPara(&ambient, &next);
  std::vector<int16_t> data = scene.Frame(next);
  FlashAlgStaData sta = {spec.rows, spec.cols, 0, 0, data.data(), 1.0, 10};
  int more = 0;
  obj->AddStaData10(&sta, &next, &more, &next, false);
  log.Clear();
  obj->Estimate(&out, nullptr, &low);
  EXPECT_TRUE(log.Contains("without a completed pre-flash series"));
  EXPECT_EQ(out.exp, 1);
}

TEST(FlashEstimate, SafetyLevelIsFormedWide) {
  auto obj = std::make_unique<FlashAlgM>(0);
  SceneSpec spec;
  Scene scene(obj.get(), spec);
  scene.RunSequence();
  // 100000 us x ISO 100000 = 1e10 does not fit 32 bits.
  obj->preferences[kPrefSafetyExp] = 100000;
  obj->preferences[kPrefMaxUsableISO] = 100000;
  FlashAlgExpPara out{};
  obj->Estimate(&out, nullptr, nullptr);
  const double level0 = static_cast<double>(spec.ambientExp) * spec.ambientIso;
  EXPECT_EQ(obj->m_safetyEVx10, static_cast<int>(std::log2(1e10 / level0) * 10 + 0.5));
  // The safety level lies above the ambient level, so the base EV stays at 0.
  EXPECT_EQ(obj->m_baseEVx10, 0);
}

TEST(FlashEstimate, SafetyLevelBelowTheAmbientLowersTheCapture) {
  auto obj = std::make_unique<FlashAlgM>(0);
  SceneSpec spec;
  Scene scene(obj.get(), spec);
  scene.RunSequence();
  // Safety level at a quarter of the ambient level: the chain starts 2 EV down.
  obj->preferences[kPrefSafetyExp] = spec.ambientExp / 4;
  obj->preferences[kPrefMaxUsableISO] = spec.ambientIso;
  FlashAlgExpPara out{};
  obj->Estimate(&out, nullptr, nullptr);
  // x10 values add 0.5 before truncating toward zero: -2 EV is -19.
  EXPECT_EQ(obj->m_safetyEVx10, -19);
  EXPECT_EQ(obj->m_baseEVx10, -19);
  // The capture level, exposure times ISO, ends up below the ambient level.
  EXPECT_LT(static_cast<double>(out.exp) * out.iso, static_cast<double>(spec.ambientExp) * spec.ambientIso);
}

// Each of the six preference words is set to INT32_MIN and then to INT32_MAX on a device-2 object.
// Estimate must still choose a flash with a duty inside the table.
TEST(FlashEstimate, RawPreferenceExtremesEstimateWithoutOverflow) {
  // A dump read back installs the preference words unchecked.
  const int words[] = {kPrefBgSuppressMaxDecreaseEV, kPrefFgEnhanceMaxIncreaseEV, kPrefSafetyExp,
                       kPrefYTarget,                 kPrefHistStretchBrightestYTarget, kPrefBgSuppressMaxOverExpRatio};
  for (int word : words) {
    for (int32_t value : {INT32_MIN, INT32_MAX}) {
      auto obj = std::make_unique<FlashAlgM>(2);
      SceneSpec spec;
      Scene scene(obj.get(), spec);
      scene.RunSequence();
      obj->preferences[word] = value;
      FlashAlgExpPara out{};
      obj->Estimate(&out, nullptr, nullptr);
      EXPECT_EQ(out.isFlash, 1) << word << " " << value;
      EXPECT_GE(out.duty, 0) << word << " " << value;
      EXPECT_LT(out.duty, flashtest::kDuties) << word << " " << value;
    }
  }
}

// Foreground and background measurement of the capture at `ev` from the
// first ambient exposure, at normalised energy `eng`.
struct Measured {
  int fgY = 0, bgY = 0, fgOver = 0, bgOver = 0;
};
// Converts an EV offset from the first ambient frame into a capture exposure with EVExpCap.
// EstimateExposure then predicts the foreground and background luminance and the saturated-block
// counts at energy eng.
Measured MeasureAt(FlashAlgM* obj, double ev, double eng) {
  FlashAlgExpPara amb = obj->m_aeFrame[0].exp, cap{};
  obj->EVExpCap(&amb, ev, &cap);
  Measured m;
  obj->EstimateExposure(cap.exp, cap.iso, eng, 0, &m.fgY, &m.bgY, &m.fgOver, &m.bgOver);
  return m;
}

TEST(FlashEstimate, BaseEvReportsTheLastEvaluationOfItsSearch) {
  // A bright background is not suppressed at EV 0 (background luminance at
  // least 189); no count of saturated blocks suppresses it (ratio 0).  With
  // ambient luminance 210 it stays unsuppressed at -0.1 and is suppressed
  // at -0.2; with 195 it is suppressed at -0.1 already.
  const struct {
    double ambientY;
    int maxDecrease;  // tenths of an EV
    double lastEv;    // EV whose evaluation the report holds
    int bgSuppressEVx10;
  } cases[] = {
      {195, 1, 0, 0},      // limit -0.1 suppressed: the bisection evaluates once, at EV 0
      {210, 2, 0, 0},      // limit -0.2 suppressed: likewise
      {210, 1, -0.1, 0},   // limit -0.1 not suppressed: taken without a bisection
      {210, 3, -0.1, 0},   // limit -0.3: the bisection evaluates -0.1, not suppressed
      {210, 5, -0.1, -1},  // limit -0.5: -0.2 suppressed, then -0.1 not; -0.2 reports as -1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "ambient " << c.ambientY << " limit -0." << c.maxDecrease);
    auto obj = std::make_unique<FlashAlgM>(0);
    SceneSpec spec;
    spec.ambientY = c.ambientY;
    Scene scene(obj.get(), spec);
    scene.RunSequence();
    obj->preferences[kPrefBgSuppressMaxDecreaseEV] = c.maxDecrease;
    // A ratio of 0 takes the saturated-block count out of the suppression decision, so only the
    // background luminance decides it.
    obj->preferences[kPrefBgSuppressMaxOverExpRatio] = 0;
    int lowRef = -1;
    FlashAlgExpPara out{};
    obj->Estimate(&out, nullptr, &lowRef);
    ASSERT_EQ(lowRef, 0);
    // Lowest duty, the same energy at which the object judges suppression.
    const double minEng = obj->strobeProfile.EstimateFlashEng(0, 0);
    // The scene is what the case assumes.
    ASSERT_GE(MeasureAt(obj.get(), 0, minEng).bgY, 189);
    if (c.lastEv == 0) {
      // When even the limit itself suppresses, the search stays at EV 0, and the report must hold
      // the EV 0 evaluation.
      ASSERT_LT(MeasureAt(obj.get(), -c.maxDecrease / 10.0, minEng).bgY, 189);
    }
    const Measured last = MeasureAt(obj.get(), c.lastEv, minEng);
    EXPECT_EQ(obj->m_bgSuppressEVx10, c.bgSuppressEVx10);
    EXPECT_EQ(obj->m_baseEvOverCnt, last.fgOver + last.bgOver);
    EXPECT_EQ(obj->m_baseEvBgY, last.bgY);
    FLASH_DEBUG_INFO_T rec{};
    obj->getDbgData(&rec);
    // Debug tag 140 packs the saturated count plus 1000 times the background luminance: 3
    // saturated blocks at luminance 190 give 190003.
    EXPECT_EQ(rec.Tag[140].value, last.fgOver + last.bgOver + last.bgY * 1000);
  }
}

// A single face covering exactly the scene's foreground rectangle, with weight 100. mode goes into
// faceFlashST.
FlashAlgFacePos ForegroundFace(const SceneSpec& spec, int mode) {
  FlashAlgFacePos f{};
  f.faceFlashST = mode;
  f.faceCNT = 1;
  f.face[0] = {spec.fgCol0, spec.fgRow0, spec.fgCol1, spec.fgRow1, 100, 0, 0, 0, 0};
  return f;
}

TEST(FlashEstimate, FaceRecordIsFilledFreshOnEveryCall) {
  auto obj = std::make_unique<FlashAlgM>(0);
  SceneSpec spec;
  Scene scene(obj.get(), spec);
  scene.RunSequence();
  FlashAlgFacePos faces = ForegroundFace(spec, 1);
  // Leftovers from an earlier call must not add up.
  faces.face[0].Block = 500;
  faces.face[0].Ysum = 1e6;
  faces.sumWeight = 300;
  faces.yAvgFace = 77;
  FlashAlgExpPara first{}, second{};
  obj->Estimate(&first, &faces, nullptr);
  // The rectangle is inclusive on both ends: rows 2 to 5 and columns 3 to 8 give 4 * 6 = 24
  // blocks.
  const int blocks = (spec.fgRow1 - spec.fgRow0 + 1) * (spec.fgCol1 - spec.fgCol0 + 1);
  EXPECT_DOUBLE_EQ(faces.face[0].Block, blocks);
  EXPECT_DOUBLE_EQ(faces.sumWeight, 100);
  const FlashAlgFacePos afterFirst = faces;
  obj->Estimate(&second, &faces, nullptr);
  EXPECT_DOUBLE_EQ(faces.face[0].Block, afterFirst.face[0].Block);
  EXPECT_DOUBLE_EQ(faces.face[0].Ysum, afterFirst.face[0].Ysum);
  EXPECT_DOUBLE_EQ(faces.sumWeight, afterFirst.sumWeight);
  EXPECT_DOUBLE_EQ(faces.yMainFace, afterFirst.yMainFace);
  EXPECT_EQ(second.exp, first.exp);
  EXPECT_EQ(second.duty, first.duty);
}

// Doubling the face target has to raise either the duty or the exposure level of the capture.
TEST(FlashEstimate, BrighterFaceTargetRaisesTheCapture) {
  FlashAlgExpPara res[2];
  const int target[2] = {188, 376};
  for (int k = 0; k < 2; ++k) {
    auto obj = std::make_unique<FlashAlgM>(0);
    SceneSpec spec;
    Scene scene(obj.get(), spec);
    scene.RunSequence();
    obj->preferences[kPrefYFaceTarget] = target[k];
    FlashAlgFacePos faces = ForegroundFace(spec, 1);
    obj->Estimate(&res[k], &faces, nullptr);
  }
  const double level0 = static_cast<double>(res[0].exp) * res[0].iso;
  const double level1 = static_cast<double>(res[1].exp) * res[1].iso;
  EXPECT_TRUE(res[1].duty > res[0].duty || level1 > level0);
}

// Each unusable face input is logged as an error, and the estimate falls back to the result
// without faces.
TEST(FlashEstimate, UnusableFacesLeaveTheEstimate) {
  auto obj = std::make_unique<FlashAlgM>(0);
  SceneSpec spec;
  Scene scene(obj.get(), spec);
  scene.RunSequence();
  obj->preferences[kPrefYFaceTarget] = 400;
  FlashAlgExpPara plain{};
  obj->Estimate(&plain, nullptr, nullptr);
  const struct {
    const char* what;
    int count, weight;
    bool outside;
    const char* line;
  } cases[] = {
      {"ten faces", 10, 100, false, "Estimate() faceCNT=10"},
      {"face off the grid, no weight", 1, 0, true, "the number of block[0] count is zero"},
      {"face off the grid", 1, 100, true, "the number of block[0] count is zero"},
  };
  for (const auto& c : cases) {
    FlashAlgFacePos faces = ForegroundFace(spec, 2);
    faces.faceCNT = c.count;
    faces.face[0].Weight = c.weight;
    // Coordinates 100 to 120 lie outside the block grid, so no block falls inside the face.
    if (c.outside) faces.face[0] = {100, 100, 120, 120, c.weight, 0, 0, 0, 0};
    camtest::LogCapture log;
    FlashAlgExpPara withFaces{};
    obj->Estimate(&withFaces, &faces, nullptr);
    EXPECT_TRUE(log.Contains(c.line, 'E')) << c.what;
    EXPECT_EQ(withFaces.exp, plain.exp) << c.what;
    EXPECT_EQ(withFaces.duty, plain.duty) << c.what;
    if (c.outside && c.weight == 0) {
      // The face record is patched as the error case asks.
      EXPECT_DOUBLE_EQ(faces.face[0].Block, 1);
      EXPECT_EQ(faces.face[0].Weight, 100);
    }
  }
}

// Of devices 0 to 5, only 2 and 3 run the colour choice. The scene's white balance is set to table
// entry 12, so that is the index they should pick.
TEST(FlashEstimate, DualDevicesAloneRunTheColourChoice) {
  for (int dev : {0, 1, 2, 3, 4, 5}) {
    auto obj = std::make_unique<FlashAlgM>(dev);
    SceneSpec spec;
    Scene scene(obj.get(), spec, true);
    // Scene white balance matching a colder entry near the chosen duty.
    FlashAlgInputInfoStruct info{};
    info.awbGain = scene.profile().gains[12];
    info.awbPrefGain = info.awbGain;
    info.rotCos = 1000;
    info.rotSin = 0;
    info.rotUnit = 1000;
    obj->setFlashInfo(&info);
    FLASH_TUNING_PARA tuning{};
    tuning.toleranceEV_pos = tuning.toleranceEV_neg = 100;
    tuning.XYWeighting = 64;
    tuning.VarianceTolerance = 1;
    for (int k = 0; k < 4; ++k) tuning.envOffsetIndex[k] = 0;
    // Copies the tuning bytes from toleranceEV_pos onward straight into mDualFLPreference, so the
    // two layouts must match field for field.
    memcpy(&obj->mDualFLPreference, &tuning.toleranceEV_pos, sizeof(obj->mDualFLPreference));
    scene.RunSequence();
    FlashAlgExpPara out{};
    // Sentinel value. Devices that skip the colour choice must leave it untouched.
    obj->m_FlashIndex = -5;
    obj->Estimate(&out, nullptr, nullptr);
    if (dev == 2 || dev == 3) {
      EXPECT_EQ(obj->m_FlashIndex, 12) << dev;
      EXPECT_EQ(out.duty, 12) << dev;
    } else {
      EXPECT_EQ(obj->m_FlashIndex, -5) << dev;
      EXPECT_NE(out.duty, 12) << dev;
    }
  }
}

}  // namespace
