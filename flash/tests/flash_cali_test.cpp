#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "camera_test_support.h"
#include "flash_scene.h"

namespace {

using namespace NS3A;

// LED forward voltage of the synthetic module: 3000 mV + 0.5 ohm x current.
double LedVolts(double ma) { return 3000 + 0.5 * ma; }

class StrobeCalibration : public ::testing::Test {
 protected:
  void SetUp() override {
    obj_ = std::make_unique<FlashAlgM>(0);
    obj_->setFlashProfile(&profile_.rec);
    // Two driver steps, ten duties.
    obj_->strobeProfile.pf.stepNum = 2;
    obj_->strobeProfile.pf.dutyNum = 10;
  }
  // Ten evenly spaced points measured at `step` across LED and resistance.
  int Calibrate(int step, int iWindow, int iExtra) {
    int steps[10], v[10], i[10];
    for (int k = 0; k < 10; ++k) {
      steps[k] = step;
      i[k] = 100 * (k + 1);
      v[k] = static_cast<int>(std::lround(LedVolts(i[k]) + obj_->m_stepRes[step] * i[k]));
    }
    return obj_->setCaliData(10, steps, v, i, iWindow, iExtra);
  }

  flashtest::Profile profile_;
  std::unique_ptr<FlashAlgM> obj_;
};

TEST_F(StrobeCalibration, ResistancesOfTheEightSteps) {
  const float expected[8] = {4.32f, 2.25f, 1.58f, 1.26f, 1.05f, 0.90f, 0.82f, 0.74f};
  for (int k = 0; k < 8; ++k) EXPECT_FLOAT_EQ(obj_->m_stepRes[k], expected[k]);
  for (int k = 8; k < FlashAlgM::kCaliPoints; ++k) EXPECT_FLOAT_EQ(obj_->m_stepRes[k], 0);
}

TEST_F(StrobeCalibration, FittedCurvePassesThroughThePointsAndExtendsAlongIt) {
  ASSERT_EQ(Calibrate(0, 1000, 200), 0);
  EXPECT_EQ(obj_->m_isCaliValid, 1);
  ASSERT_EQ(obj_->m_caliNum, 11);
  for (int k = 0; k < 10; ++k) {
    EXPECT_NEAR(obj_->iflash2[k], 100 * (k + 1), 1e-3) << k;
    EXPECT_NEAR(obj_->vflash2[k], LedVolts(100 * (k + 1)), 0.6) << k;
  }
  // The extra point lies on the straight end part, iExtra beyond the last.
  EXPECT_NEAR(obj_->iflash2[10], 1200, 1e-3);
  EXPECT_NEAR(obj_->vflash2[10], LedVolts(1200), 1.0);
}

TEST_F(StrobeCalibration, SmoothingAveragesInnerPointsWithTheirNeighbours) {
  int steps[3] = {8, 8, 8};  // step 8 has no resistance
  int v[3] = {3000, 3100, 3000};
  int i[3] = {100, 200, 300};
  ASSERT_EQ(obj_->setCaliData(3, steps, v, i, 1000, 50), 0);
  EXPECT_NEAR(obj_->vflash2[1], 3050, 1e-3);
  EXPECT_NEAR(obj_->iflash2[1], 200, 1e-3);
  EXPECT_NEAR(obj_->vflash2[0], 3000, 1e-3);
  // Through the smoothed points (3000, 100), (3050, 200), (3000, 300) the
  // fitted line is flat: no extra point.
  EXPECT_EQ(obj_->m_caliNum, 3);
}

TEST_F(StrobeCalibration, StepAndDutyForTheBatteryVoltage) {
  ASSERT_EQ(Calibrate(0, 1000, 200), 0);
  int step = -1, duty = -1;
  // Top step (2.25 ohm) at 4000 mV: I = 1000 / 2.75 = 363.6 mA.
  const double iTop = 1000 / 2.75;
  ASSERT_EQ(obj_->calStepDuty(4000, 5000, static_cast<int>(iTop), &step, &duty), 0);
  EXPECT_EQ(step, 1);
  EXPECT_EQ(duty, 8);  // trunc(363 / 363.6 x 10) = 9, index 8
  EXPECT_EQ(obj_->m_caliVbat, 4000);
  ASSERT_EQ(obj_->calStepDuty(4000, 5000, 2000, &step, &duty), 0);
  EXPECT_EQ(duty, 9);  // more than the step gives: the last duty
  ASSERT_EQ(obj_->calStepDuty(4000, 5000, 50, &step, &duty), 0);
  EXPECT_EQ(duty, 0);  // below 2 x iPeak / 10
  // A peak limit below the top step's current takes the step below.
  ASSERT_EQ(obj_->calStepDuty(4000, 300, 100, &step, &duty), 0);
  EXPECT_EQ(step, 0);
  EXPECT_EQ(duty, SaturatingTruncate<int32_t>(100 / (1000 / 4.82) * 10) - 1);
  // Too little voltage for the first point at every step: the top step.
  ASSERT_EQ(obj_->calStepDuty(3000, 5000, 100, &step, &duty), 0);
  EXPECT_EQ(step, 1);
  EXPECT_EQ(duty, 9);  // 100 mA is its first measured current
  // More than the last point needs at every step: step 0, last current.
  ASSERT_EQ(obj_->calStepDuty(20000, 5000, 600, &step, &duty), 0);
  EXPECT_EQ(step, 0);
  EXPECT_EQ(duty, 4);  // 600 / 1200 x 10 = 5
}

TEST_F(StrobeCalibration, RefusedInputsLeaveTheCurve) {
  ASSERT_EQ(Calibrate(0, 1000, 200), 0);
  const float last = obj_->vflash2[10];
  int steps[21] = {}, v[21] = {}, i[21] = {};
  camtest::LogCapture log;
  EXPECT_EQ(obj_->setCaliData(1, steps, v, i, 10, 10), FLASH_ERR_BAD_INPUT);
  EXPECT_EQ(obj_->setCaliData(21, steps, v, i, 10, 10), FLASH_ERR_BAD_INPUT);
  EXPECT_EQ(obj_->setCaliData(-3, steps, v, i, 10, 10), FLASH_ERR_BAD_INPUT);
  steps[1] = 32;
  EXPECT_EQ(obj_->setCaliData(3, steps, v, i, 10, 10), FLASH_ERR_BAD_INPUT);
  steps[1] = -1;
  EXPECT_EQ(obj_->setCaliData(3, steps, v, i, 10, 10), FLASH_ERR_BAD_INPUT);
  EXPECT_EQ(obj_->setCaliData(3, nullptr, v, i, 10, 10), FLASH_ERR_BAD_INPUT);
  EXPECT_EQ(log.Count("setCaliData()", 'E'), 6u);
  EXPECT_EQ(obj_->m_caliNum, 11);
  EXPECT_FLOAT_EQ(obj_->vflash2[10], last);
  EXPECT_EQ(obj_->m_isCaliValid, 1);
  // A profile of more steps than the circuit solver holds.
  obj_->strobeProfile.pf.stepNum = 17;
  int step = 0, duty = 0;
  EXPECT_EQ(obj_->calStepDuty(4000, 5000, 100, &step, &duty), FLASH_ERR_BAD_INPUT);
}

TEST_F(StrobeCalibration, ClearedCurveGivesNoStep) {
  ASSERT_EQ(Calibrate(0, 1000, 200), 0);
  EXPECT_EQ(obj_->setCaliData(0, nullptr, nullptr, nullptr, 0, 0), 0);
  int step = 7, duty = 7;
  EXPECT_EQ(obj_->calStepDuty(4000, 5000, 100, &step, &duty), FLASH_ERR_NO_CALI);
  EXPECT_EQ(step, 7);
  EXPECT_EQ(duty, 7);
}

TEST(StrobeCalibrationMaths, LineAndCircuit) {
  FlashAlgM obj(0);
  const double x[3] = {1, 2, 3}, y[3] = {5, 7, 9};
  double a = 0, b = 0;
  EXPECT_EQ(obj.linest(3, x, y, &a, &b), 0);
  EXPECT_DOUBLE_EQ(a, 2);
  EXPECT_DOUBLE_EQ(b, 3);
  const double same[3] = {4, 4, 4};
  EXPECT_EQ(obj.linest(3, same, y, &a, &b), -101);
  // Crossing between two points that share a voltage stays finite.
  const float v[3] = {3000, 3100, 3100}, i[3] = {100, 200, 400};
  const float res[1] = {1};
  float peak = 0;
  EXPECT_EQ(obj.SolveCircuit2(3, v, i, res, 3350, 0, &peak), 0);
  EXPECT_TRUE(std::isfinite(peak));
  EXPECT_NEAR(peak, 250, 1e-3);  // 3350 - 3100 - 1 x I = 0 on the flat segment
}

}  // namespace
