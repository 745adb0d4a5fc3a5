/*
 * Tests the two steps of flash calibration. DecideCalFlashComb reads a luminance table and writes
 * into ChooseResult the plan of duty pairs to measure, where -1 means an LED is off.
 * InterpolateCalData takes the measured CalData records in that plan's order and scales luminance
 * so that the brightest record becomes 9999. It then fills one luminance and one white-balance
 * gain for each duty, or for each duty pair with two LEDs. Refused input returns an error code and
 * leaves both the outputs and the records unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "camera_test_support.h"
#include "flash_alg_m.h"

// Gives EXPECT_EQ a way to compare plan vectors, using only the two duty fields.
static bool operator==(const FlashCaliComb& a, const FlashCaliComb& b) {
  return a.duty == b.duty && a.dutyLT == b.dutyLT;
}

namespace {

using namespace NS3A;

// Copies the first n plan entries so that whole plans can be compared.
std::vector<FlashCaliComb> Plan(const ChooseResult& r, int n) {
  return std::vector<FlashCaliComb>(r.comb, r.comb + n);
}

TEST(CalibrationPlan, SingleFlashPlansAndTableChecks) {
  FlashAlgM obj(0);
  ChooseResult r{};
  short straight[6] = {100, 200, 300, 400, 500, 600};
  // With a straight table the plan is off, duty 0, an unused off slot, and the last duty 5. The
  // bent table below puts its knee at duty 2.
  ASSERT_EQ(obj.DecideCalFlashComb(4, straight, 6, 0, &r, false), 0);
  EXPECT_EQ(Plan(r, 4), (std::vector<FlashCaliComb>{{-1, -1}, {0, -1}, {-1, -1}, {5, -1}}));
  short bent[6] = {100, 400, 600, 700, 750, 800};
  ASSERT_EQ(obj.DecideCalFlashComb(4, bent, 6, 0, &r, false), 0);
  EXPECT_EQ(Plan(r, 4), (std::vector<FlashCaliComb>{{-1, -1}, {0, -1}, {2, -1}, {5, -1}}));
  ASSERT_EQ(obj.DecideCalFlashComb(3, bent, 6, 0, &r, false), 0);
  EXPECT_EQ(Plan(r, 3), (std::vector<FlashCaliComb>{{-1, -1}, {0, -1}, {5, -1}}));

  // 140 after 200 is a fall in luminance, which the planner refuses and logs.
  short drop[3] = {100, 200, 140};
  camtest::LogCapture log;
  EXPECT_EQ(obj.DecideCalFlashComb(3, drop, 3, 0, &r, false), FLASH_CALI_ERR_YTAB_DROP);
  EXPECT_TRUE(log.Contains("< yTab[ 2]", 'D', "FlashCalibration"));
  // A -1 ends the checks; what follows is not looked at.
  short gap[4] = {100, -1, 20000, 5};
  EXPECT_EQ(obj.DecideCalFlashComb(3, gap, 4, 0, &r, false), 0);
  // A value of 10000 is out of range.
  short high[3] = {100, 10000, 10001};
  EXPECT_EQ(obj.DecideCalFlashComb(3, high, 3, 0, &r, false), FLASH_CALI_ERR_YTAB_RANGE);
  // A single flash takes 3 or 4 measurements. A 41-entry table, an empty one and a null one are
  // all refused.
  EXPECT_EQ(obj.DecideCalFlashComb(5, straight, 6, 0, &r, false), FLASH_CALI_ERR_PLAN);
  std::vector<short> many(41, 100);
  EXPECT_EQ(obj.DecideCalFlashComb(3, many.data(), 41, 0, &r, false), FLASH_CALI_ERR_PLAN);
  EXPECT_EQ(obj.DecideCalFlashComb(3, straight, 0, 0, &r, false), FLASH_CALI_ERR_PLAN);
  EXPECT_EQ(obj.DecideCalFlashComb(3, nullptr, 6, 0, &r, false), FLASH_CALI_ERR_PLAN);
}

// A 7 x 7 dual table: row 0 the first LED, column 0 the second, every
// combination their sum.
std::vector<short> DualTable() {
  // Table entry [r][c] holds the first LED at duty c - 1 together with the second LED at duty r -
  // 1, and entry [0][0] is -1 for both off.
  const short row[7] = {-1, 100, 400, 600, 700, 750, 800};
  const short col[7] = {-1, 50, 200, 300, 350, 375, 400};
  std::vector<short> t(49);
  for (int r = 0; r < 7; ++r) {
    for (int c = 0; c < 7; ++c) {
      t[static_cast<size_t>(r * 7 + c)] =
          r == 0 ? row[c] : (c == 0 ? col[r] : static_cast<short>(row[c] + col[r]));
    }
  }
  return t;
}

TEST(CalibrationPlan, DualFlashPlansAndTableChecks) {
  FlashAlgM obj(2);
  ChooseResult r{};
  std::vector<short> t = DualTable();
  // With 6 duties per LED, plan 7 is off, then duties 0, 2 (the knee) and 5 of each LED alone.
  // Plan 5 drops the knees.
  ASSERT_EQ(obj.DecideCalFlashComb(7, t.data(), 6, 6, &r, true), 0);
  EXPECT_EQ(Plan(r, 7),
            (std::vector<FlashCaliComb>{{-1, -1}, {0, -1}, {2, -1}, {5, -1}, {-1, 0}, {-1, 2}, {-1, 5}}));
  ASSERT_EQ(obj.DecideCalFlashComb(5, t.data(), 6, 6, &r, true), 0);
  EXPECT_EQ(Plan(r, 5), (std::vector<FlashCaliComb>{{-1, -1}, {0, -1}, {5, -1}, {-1, 0}, {-1, 5}}));
  camtest::LogCapture log;
  EXPECT_EQ(obj.DecideCalFlashComb(6, t.data(), 6, 6, &r, true), FLASH_CALI_ERR_PLAN);
  EXPECT_TRUE(log.Contains("[Error]CalNum must be 5 or 7!"));
  EXPECT_EQ(obj.DecideCalFlashComb(7, t.data(), 41, 6, &r, true), FLASH_CALI_ERR_PLAN);
  std::vector<short> bad = t;
  bad[3 * 7 + 4] = 10000;
  EXPECT_EQ(obj.DecideCalFlashComb(7, bad.data(), 6, 6, &r, true), FLASH_CALI_ERR_YTAB_RANGE);
  bad = t;
  bad[4 * 7 + 0] = 200;  // column 0 drops from 300 to 200
  log.Clear();
  EXPECT_EQ(obj.DecideCalFlashComb(7, bad.data(), 6, 6, &r, true), FLASH_CALI_ERR_YTAB_DROP);
  EXPECT_TRUE(log.Contains("yTab[ 4][ 0]"));
}

// A single flash of ten duties at physical duties 10, 20, .., 100.
struct SingleFlash {
  short dutyI[11];
  AWB_GAIN_T golden[10];
  std::vector<CalData> rec;
  short outY[10];
  AWB_GAIN_T outGain[10];

  // Records of a plan: luminance and colour as functions of physical duty.
  SingleFlash(int calNum, int knee, std::function<double(double)> luma) {
    // Duty d sits at x = dutyI[d + 1]: duty 0 at 10, duty 9 at 100, and off at 0.
    for (int j = 0; j <= 10; ++j) dutyI[j] = static_cast<short>(10 * j);
    for (AWB_GAIN_T& g : golden) g = {512, 512, 512};
    // Records follow the plan order: off, duty 0, the knee only for plan 4, then duty 9.
    std::vector<int> duties = {-1, 0};
    if (calNum == 4) duties.push_back(knee);
    duties.push_back(9);
    for (int d : duties) {
      const double x = d < 0 ? 0 : dutyI[d + 1];
      CalData c{};
      c.LumaY = luma(x);
      c.R = 10 + 2 * x;
      c.G = 10 + 3 * x;
      c.B = 10 + 4 * x;
      c.Rgain = c.Ggain = c.Bgain = 512;
      c.duty = d;
      c.dutyLT = -1;
      rec.push_back(c);
    }
    for (short& y : outY) y = 7;
    for (AWB_GAIN_T& g : outGain) g = {1, 2, 3};
  }
  int Run(FlashAlgM* obj) {
    // Single flash: no second-LED duty table, 10 duties for the first LED and 0 for the second.
    return obj->InterpolateCalData(static_cast<int>(rec.size()), dutyI, nullptr, rec.data(), nullptr, golden, 10, 0,
                                   outGain, outY, false);
  }
};

TEST(CalibrationInterpolation, LineThroughThePoints) {
  FlashAlgM obj(0);
  // Luminance 5 + 10x gives off 5, duty 0 105 and duty 9 1005, so the scale is k = 9999 / 1005.
  SingleFlash f(3, 0, [](double x) { return 5 + 10 * x; });
  ASSERT_EQ(f.Run(&obj), 0);
  // Normalised so that the brightest record is 9999.
  const double k = 9999.0 / 1005;
  EXPECT_DOUBLE_EQ(f.rec[2].LumaY, 9999);
  EXPECT_NEAR(f.rec[1].LumaY, 105 * k, 1e-9);
  EXPECT_EQ(f.outY[0], static_cast<short>(105 * k));  // duty 0: its own record
  EXPECT_EQ(f.outY[9], 9999);                          // duty 9: its own record
  // Between them the line through both points (measured minus "off").
  for (int d = 1; d <= 8; ++d) {
    const double x = 10.0 * (d + 1);
    EXPECT_NEAR(f.outY[d], 10 * x * k, 1.0) << d;
  }
  // Colour grows as 2 : 3 : 4 with the duty, so every gain is the same.
  for (int d = 0; d < 10; ++d) {
    // After removing "off", R : G : B = 2x : 3x : 4x, so R gain = 512 x 3 / 2 = 768 and B gain =
    // 512 x 3 / 4 = 384.
    EXPECT_EQ(f.outGain[d].i4R, 768) << d;
    EXPECT_EQ(f.outGain[d].i4G, 512) << d;
    EXPECT_EQ(f.outGain[d].i4B, 384) << d;
  }
}

TEST(CalibrationInterpolation, ParabolaThroughThePointsIncludingTheKnee) {
  FlashAlgM obj(0);
  // Luminance 5 + x² / 10 gives off 5, duty 0 15, knee (x = 50) 255 and duty 9 1005.
  SingleFlash f(4, 4, [](double x) { return 5 + x * x / 10; });
  ASSERT_EQ(f.Run(&obj), 0);
  const double k = 9999.0 / 1005;
  for (int d = 1; d <= 8; ++d) {
    const double x = 10.0 * (d + 1);
    EXPECT_NEAR(f.outY[d], x * x / 10 * k, 1.0) << d;
  }
  // The knee (duty 4, x = 50) lies on the fitted curve.
  EXPECT_NEAR(f.outY[4], 250 * k, 1.0);
  double maxY = 0;
  for (const CalData& c : f.rec) {
    EXPECT_GE(c.LumaY, 0);
    EXPECT_LE(c.LumaY, 9999);
    maxY = std::max(maxY, c.LumaY);
  }
  EXPECT_DOUBLE_EQ(maxY, 9999);
}

TEST(CalibrationInterpolation, RefusedMeasurementsChangeNothing) {
  using Spoil = std::function<void(SingleFlash&)>;
  const struct {
    const char* what;
    int calNum;
    Spoil spoil;
    int32_t code;
  } cases[] = {
      {"off too bright", 3, [](SingleFlash& f) { f.rec[0].LumaY = 10.5; }, FLASH_CALI_ERR_LUMA_ORDER},
      {"falling luminance", 3, [](SingleFlash& f) { f.rec[1].LumaY = 2000; }, FLASH_CALI_ERR_LUMA_ORDER},
      {"luminance above 9999", 3, [](SingleFlash& f) { f.rec[2].LumaY = 10000; }, FLASH_CALI_ERR_LUMA_RANGE},
      {"luminance not a number", 3, [](SingleFlash& f) { f.rec[2].LumaY = NAN; }, FLASH_CALI_ERR_LUMA_ORDER},
      {"all dark", 3, [](SingleFlash& f) { for (CalData& c : f.rec) c.LumaY = 0; }, FLASH_CALI_ERR_LUMA_RANGE},
      {"R gain", 3, [](SingleFlash& f) { f.rec[1].Rgain = 5000; }, FLASH_CALI_ERR_GAIN_RANGE},
      {"negative B gain", 3, [](SingleFlash& f) { f.rec[2].Bgain = -1; }, FLASH_CALI_ERR_GAIN_RANGE},
      {"golden gain", 3, [](SingleFlash& f) { f.golden[4].i4R = 4097; }, FLASH_CALI_ERR_GOLDEN_RANGE},
      {"plan layout", 3, [](SingleFlash& f) { f.rec[1].duty = 1; }, FLASH_CALI_ERR_PLAN},
      {"last duty", 3, [](SingleFlash& f) { f.rec[2].duty = 8; }, FLASH_CALI_ERR_PLAN},
      {"knee past the table", 4, [](SingleFlash& f) { f.rec[2].duty = 500; }, FLASH_CALI_ERR_PLAN},
      {"knee before the table", 4, [](SingleFlash& f) { f.rec[2].duty = -2; }, FLASH_CALI_ERR_PLAN},
  };
  for (const auto& c : cases) {
    FlashAlgM obj(0);
    SingleFlash f(c.calNum, 4, [](double x) { return 5 + 10 * x; });
    c.spoil(f);
    // The copy shows the records are not rescaled on refusal. NaN never equals itself, so a NaN
    // record is allowed for by isnan.
    const std::vector<CalData> before = f.rec;
    EXPECT_EQ(f.Run(&obj), c.code) << c.what;
    // Refused input must leave the sentinels 7 and R = 1 in every output.
    for (short y : f.outY) EXPECT_EQ(y, 7) << c.what;
    for (const AWB_GAIN_T& g : f.outGain) EXPECT_EQ(g.i4R, 1) << c.what;
    for (size_t i = 0; i < before.size(); ++i) {
      EXPECT_TRUE(before[i].LumaY == f.rec[i].LumaY || std::isnan(before[i].LumaY)) << c.what;
    }
  }
  // The "off" limit itself passes.
  FlashAlgM obj(0);
  SingleFlash f(3, 0, [](double x) { return 10 + 10 * x; });
  EXPECT_EQ(f.Run(&obj), 0);
  // Wrong plan sizes.
  EXPECT_EQ(obj.InterpolateCalData(5, f.dutyI, nullptr, f.rec.data(), nullptr, f.golden, 10, 0, f.outGain, f.outY,
                                   false),
            FLASH_CALI_ERR_PLAN);
  EXPECT_EQ(obj.InterpolateCalData(3, f.dutyI, nullptr, f.rec.data(), nullptr, f.golden, 41, 0, f.outGain, f.outY,
                                   false),
            FLASH_CALI_ERR_PLAN);
}

TEST(CalibrationInterpolation, DualCombinationsAddTheirLeds) {
  FlashAlgM obj(2);
  // Two duties per LED, so outputs form a 3 x 3 grid at index 3 x (dutyLT + 1) + (duty + 1).
  short dutyI[3] = {0, 10, 20}, dutyLtI[3] = {0, 10, 20};
  std::vector<AWB_GAIN_T> golden(9, AWB_GAIN_T{512, 512, 512});
  golden[2] = {800, 512, 400};  // first LED at its highest duty
  golden[4] = {600, 512, 500};  // the middle combination
  golden[6] = {400, 512, 700};  // second LED at its highest duty
  auto record = [](double y, double r, double b, int rg, int bg, int duty, int dutyLT) {
    CalData c{};
    c.LumaY = y;
    c.R = r;
    c.G = duty == -1 && dutyLT == -1 ? 0 : 100;
    c.B = b;
    c.Rgain = rg;
    c.Ggain = 512;
    c.Bgain = bg;
    c.duty = duty;
    c.dutyLT = dutyLT;
    return c;
  };
  // Measured luminance: first LED 100 and 200, second LED 50 and 150. The scale uses the brightest
  // record, 200.
  std::vector<CalData> rec = {record(0, 0, 0, 512, 512, -1, -1), record(100, 50, 30, 700, 450, 0, -1),
                              record(200, 100, 60, 720, 440, 1, -1), record(50, 20, 60, 450, 700, -1, 0),
                              record(150, 40, 120, 440, 720, -1, 1)};
  std::vector<short> outY(9, 7);
  std::vector<AWB_GAIN_T> outGain(9, AWB_GAIN_T{1, 2, 3});
  ASSERT_EQ(obj.InterpolateCalData(5, dutyI, dutyLtI, rec.data(), nullptr, golden.data(), 2, 2, outGain.data(),
                                   outY.data(), true),
            0);
  // Worked values: 100 / 200 x 9999 truncates to 4999, 50 / 200 to 2499, and 150 / 200 to 7499.
  // Both-off stays -1, and the top pair sums to 17498, above 9999.
  EXPECT_EQ(outY[0], -1);
  EXPECT_EQ(outY[1], 4999);
  EXPECT_EQ(outY[2], 9999);
  EXPECT_EQ(outY[3], 2499);
  EXPECT_EQ(outY[6], 7499);
  EXPECT_EQ(outY[4], outY[3] + outY[1]);
  EXPECT_EQ(outY[8], outY[6] + outY[2]);
  // Colours add too; the gain follows the summed colour.
  EXPECT_DOUBLE_EQ(obj.m_calFlashR[4], 50 + 20);
  EXPECT_DOUBLE_EQ(obj.m_calFlashB[4], 30 + 60);
  // Both LEDs have G = 100, so the summed G is 200, and R gain = 200 x 512 / 70.
  EXPECT_EQ(outGain[4].i4R, SaturatingTruncate<int32_t>(200.0 * 512 / 70));
  EXPECT_EQ(outGain[4].i4B, SaturatingTruncate<int32_t>(200.0 * 512 / 90));
  EXPECT_EQ(outGain[0].i4R, 512);

  // Golden gains out of order between the middle and the second LED.
  std::vector<AWB_GAIN_T> swapped = golden;
  // The accepted golden R values fall 800, 600, 400 from the first LED through the middle pair to
  // the second; 700 breaks that order.
  swapped[6] = {700, 512, 400};
  EXPECT_EQ(obj.InterpolateCalData(5, dutyI, dutyLtI, rec.data(), nullptr, swapped.data(), 2, 2, outGain.data(),
                                   outY.data(), true),
            FLASH_CALI_ERR_GOLDEN_ORDER);
  // Measured gains of the two LEDs the wrong way round.
  std::vector<CalData> wrong = rec;
  // An R gain of 400 for the first LED's top duty falls below the second LED's 440 and 450, which
  // is refused.
  wrong[2].Rgain = 400;
  EXPECT_EQ(obj.InterpolateCalData(5, dutyI, dutyLtI, wrong.data(), nullptr, golden.data(), 2, 2, outGain.data(),
                                   outY.data(), true),
            FLASH_CALI_ERR_WB_ORDER);
  // A second-LED knee outside the table of plan 7.
  std::vector<CalData> seven = {rec[0], rec[1], record(150, 70, 40, 710, 445, 0, -1), rec[2], rec[3],
                                record(100, 30, 90, 445, 710, -1, 9), rec[4]};
  // Dutyless index 9 for the second LED's knee lies past its two duties.
  EXPECT_EQ(obj.InterpolateCalData(7, dutyI, dutyLtI, seven.data(), nullptr, golden.data(), 2, 2, outGain.data(),
                                   outY.data(), true),
            FLASH_CALI_ERR_PLAN);
  EXPECT_EQ(getFlashCalibration_revision(), 5404001);
}

}  // namespace
