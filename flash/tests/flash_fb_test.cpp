/*
 * Tests the segmentation and weighting steps of FlashAlgM on per-block arrays built by hand,
 * without running a full pre-flash series. FbGrid allocates the object's per-block buffers through
 * the object's own allocator and zeroes the coefficient arrays, so each test sets only what it
 * needs. The high, threshold and low values from ForegroundSegment and ForegroundSegmentByKmean
 * are passed on to CalFbWeightTable. Other tests cover the low-reflectance check, the luminance
 * prediction of SimulateImage and the integer interpolation of CreateWTab.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "camera_test_support.h"
#include "flash_alg_m.h"

namespace {

using namespace NS3A;

// A flash object holding per-block arrays of one grid, as after a series.
class FbGrid {
 public:
  // Sets the grid size in the first ambient frame and an ambient exposure of 10000 at ISO 100. The
  // buffers are allocated with nwDouble and nwChar, so the object tracks them by name.
  FbGrid(int rows, int cols) : obj_(std::make_unique<FlashAlgM>(0)), n_(rows * cols) {
    FlashAlgM& o = *obj_;
    o.setDefaultPreferences();
    o.m_aeFrame[0].sta.blkRows = rows;
    o.m_aeFrame[0].sta.blkCols = cols;
    o.m_aeFrame[0].exp = {10000, 100, 0, -1, -1};
    o.m_FB_Coef = o.nwDouble(n_, "m_FB_Coef");
    o.m_FB_Weight = o.nwDouble(n_, "m_FB_Weight");
    o.m_foregroundFlag = reinterpret_cast<uint8_t*>(o.nwChar(n_, "m_foregroundFlag"));
    o.aeCoef = o.nwDouble(n_, "aeCoef");
    o.pureCoef = o.nwDouble(n_, "pureCoef");
    // Zeroes every coefficient, so that arrays a test does not set add nothing.
    for (int i = 0; i < n_; ++i) o.aeCoef[i] = o.pureCoef[i] = o.m_FB_Coef[i] = 0;
  }
  FlashAlgM& obj() { return *obj_; }
  int n() const { return n_; }
  void SetCoef(const std::vector<double>& v) {
    for (int i = 0; i < n_; ++i) obj_->m_FB_Coef[i] = v[static_cast<size_t>(i)];
  }

 private:
  std::unique_ptr<FlashAlgM> obj_;
  int n_;
};

// Mean of v over first..last, both ends included.
double Mean(const std::vector<double>& v, int first, int last) {
  double s = 0;
  for (int i = first; i <= last; ++i) s += v[static_cast<size_t>(i)];
  return s / (last - first + 1);
}

TEST(FlashSegment, SmallGridsAndManySaturatedBlocksStayInsideTheArrays) {
  const struct {
    int rows, cols, saturated;
  } cases[] = {{1, 1, 0}, {2, 3, 0}, {3, 3, 9}, {4, 4, 0}, {12, 16, 192}, {12, 16, 150}, {24, 18, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << "x" << c.cols << " saturated " << c.saturated);
    FbGrid g(c.rows, c.cols);
    const int n = g.n();
    std::vector<double> coef(static_cast<size_t>(n));
    // Distinct, positive, descending coefficients, so the sorted order is known.
    for (int i = 0; i < n; ++i) coef[static_cast<size_t>(i)] = 0.001 * (n - i);
    g.SetCoef(coef);
    // Number of saturated blocks that the percentile search leaves out at the top, up to the whole
    // grid.
    g.obj().m_minOverBlkNum = c.saturated;
    std::vector<double> work(static_cast<size_t>(n));
    double high = 0, threshold = 0, low = 0;
    g.obj().ForegroundSegment(work.data(), n, &high, &threshold, &low);
    // The percentile windows hold what the array has around their positions.
    std::vector<double> sorted = coef;
    std::sort(sorted.begin(), sorted.end());
    // Example: a 12x16 grid with 150 saturated blocks gives off = 42 * 0.95 = 39, and a window of
    // 35..44. With all 192 saturated, off is 0 and the window clips to 0..5.
    const int off = static_cast<int>((n - c.saturated) * 0.95);
    EXPECT_DOUBLE_EQ(high, Mean(sorted, std::max(off - 4, 0), std::min(off + 5, n - 1)));
    EXPECT_GT(low, 0);
    g.obj().ForegroundSegmentByKmean(work.data(), n, &high, &threshold, &low);
    EXPECT_LE(low, threshold);
    EXPECT_LE(threshold, high);
    g.obj().CalFbWeightTable(work.data(), n, high, threshold, low);
    // Every weight must be finite and not negative, even on a 1x1 grid or a fully saturated one.
    for (int i = 0; i < n; ++i) {
      EXPECT_TRUE(std::isfinite(g.obj().m_FB_Weight[i])) << i;
      EXPECT_GE(g.obj().m_FB_Weight[i], 0) << i;
    }
  }
}

TEST(FlashSegment, LowReflectanceTestAroundItsThreshold) {
  FbGrid g(4, 4);
  float eng[2] = {500, 1000};
  int32_t ticks[2] = {0, 1}, step[1] = {0};
  FlashAlgStrobeProfile p{};
  p.dutyNum = p.dutyTickNum = 2;
  p.stepNum = p.stepTickNum = 1;
  p.dutyTick = ticks;
  p.stepTick = step;
  p.engTab = eng;
  g.obj().setFlashProfile(&p);  // highest capture duty: energy 1000
  const int n = g.n();
  // Eight blocks at 1/256 (exact in binary): 1/256 x 1000 x 256 = 1000.
  std::vector<double> coef(static_cast<size_t>(n), 0.5 / 256);
  for (int i = 0; i < 8; ++i) coef[static_cast<size_t>(i)] = 1.0 / 256;
  // The value 1000 passes a threshold of 1000 (result 0) and fails one of 1001 (result 1). The
  // reported value is the same both times.
  for (int threshold : {1000, 1001}) {
    g.SetCoef(coef);
    std::vector<double> work = coef;
    g.obj().preferences[kPrefLowReflectanceThreshold] = threshold;
    EXPECT_EQ(g.obj().LowRefCheck(work.data(), n), threshold == 1000 ? 0 : 1) << threshold;
    EXPECT_EQ(g.obj().m_lowRefValue, 1000);
  }
  // No flash response anywhere: always low reflectance.
  std::vector<double> zero(static_cast<size_t>(n), 0);
  g.SetCoef(zero);
  g.obj().preferences[kPrefLowReflectanceThreshold] = 1;
  EXPECT_EQ(g.obj().LowRefCheck(zero.data(), n), 1);
  EXPECT_EQ(g.obj().m_lowRefValue, 0);
  // A zero block also clears its neighbours before the ranking.
  g.SetCoef(coef);
  g.obj().m_FB_Coef[5] = 0;  // row 1, column 1: blocks 0..2, 4..6, 8..10 cleared
  std::vector<double> work = coef;
  g.obj().LowRefCheck(work.data(), n);
  // Block 5 clears blocks 0-2, 4-6 and 8-10, which leaves two blocks at 1/256 and five at 0.5/256.
  // The top eight average (4.5/256)/8 * 256000 = 562.5, which truncates to 562.
  EXPECT_EQ(g.obj().m_lowRefValue,
            SaturatingTruncate<int32_t>((2 * (1.0 / 256) + 5 * (0.5 / 256)) / 8 * 1000 * 256));
}

TEST(FlashSegment, WeightGainFollowsTheLevelCurves) {
  const struct {
    int sizeLevel, refLevel;
    double sizeFactor, refFactor;
  } cases[] = {
      {0, 0, 0.5 / 3 + 1, 1.5},   // size ratio 2 on Rs 4; reflectance 3 on Rr 3
      {10, 10, 2.3, 2.3},         // both limited to their maximum ratio 2
      {20, 20, 2.3, 2.3},         // levels beyond 10 count as 10
      {-20, -20, 1.0, 1.0},       // no gain at -10
  };
  for (const auto& c : cases) {
    FbGrid g(10, 10);
    const int n = g.n();
    std::vector<double> sorted(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) sorted[static_cast<size_t>(i)] = i;
    g.SetCoef(sorted);
    g.obj().m_minOverBlkNum = 0;
    g.obj().preferences[kPrefFgWIncreaseLevelbySize] = c.sizeLevel;
    g.obj().preferences[kPrefFgWIncreaseLevelbyRef] = c.refLevel;
    // Threshold 49.5: 50 blocks below it; high 30 over low 10.
    g.obj().CalFbWeightTable(sorted.data(), n, 30, 49.5, 10);
    EXPECT_NEAR(g.obj().m_fbSizeFactor, c.sizeFactor, 1e-5) << c.sizeLevel;
    EXPECT_NEAR(g.obj().m_fbRefFactor, c.refFactor, 1e-5) << c.refLevel;
    EXPECT_NEAR(g.obj().m_fbWeightGain, c.sizeFactor * c.refFactor, 1e-4);
  }
}

TEST(FlashSegment, WeightCurveThroughLowThresholdAndHigh) {
  FbGrid g(1, 5);
  std::vector<double> coef = {1, 2, 3, 4, 7};
  g.SetCoef(coef);
  g.obj().preferences[kPrefFgWIncreaseLevelbySize] = -10;  // size factor 1
  g.obj().preferences[kPrefFgWIncreaseLevelbyRef] = -10;   // reflectance factor 1
  // High 6, threshold 4, low 2. The table points in between are midpoints, so x[1] = (2+4)/2 and
  // x[3] = (4+6)/2.
  g.obj().CalFbWeightTable(coef.data(), 5, 6, 4, 2);
  const double* x = g.obj().m_fbTabX;
  const double* y = g.obj().m_fbTabY;
  EXPECT_DOUBLE_EQ(x[1], 3);
  EXPECT_DOUBLE_EQ(x[3], 5);
  const double w = g.obj().m_FB_Weight[0];
  // Coefficient 1 lies below the low point and is weighted low over threshold: 2 / 4 = 0.5.
  // Coefficient 7 above the high point gets 6 / 4 = 1.5.
  EXPECT_DOUBLE_EQ(w, 0.5);               // below the low point: Lo / M
  EXPECT_DOUBLE_EQ(g.obj().m_FB_Weight[3], 1);   // at the threshold
  EXPECT_DOUBLE_EQ(g.obj().m_FB_Weight[4], 1.5);  // above the high point: H / M
  EXPECT_DOUBLE_EQ(g.obj().m_FB_Weight[2], y[1]);  // on the second point
  EXPECT_DOUBLE_EQ(g.obj().m_FB_Weight[1], y[0]);  // on the low point
  // Threshold 0: only the upper half of the curve carries weight.
  g.obj().CalFbWeightTable(coef.data(), 5, 6, 0, 0);
  EXPECT_DOUBLE_EQ(y[0], 0);
  EXPECT_DOUBLE_EQ(y[2], 0);
  EXPECT_DOUBLE_EQ(y[4], 1);
  // Nothing at all: every weight 0.
  g.obj().CalFbWeightTable(coef.data(), 5, 0, 0, 0);
  for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(g.obj().m_FB_Weight[i], 0);
}

TEST(FlashSegment, SizeShiftMovesTheThresholdPartOfTheWay) {
  double t[3], h = 0, l = 0;
  const int ratios[3] = {0, 128, -128};
  for (int k = 0; k < 3; ++k) {
    FbGrid g(12, 16);
    const int n = g.n();
    std::vector<double> coef(static_cast<size_t>(n));
    // Two clusters: every fifth block near 0.05, the rest near 0.002.
    for (int i = 0; i < n; ++i) coef[static_cast<size_t>(i)] = i % 5 == 0 ? 0.05 + 0.001 * (i % 7) : 0.002 + 0.0001 * (i % 11);
    g.SetCoef(coef);
    g.obj().preferences[kPrefFgSizeShiftRatio] = ratios[k];
    std::vector<double> work(static_cast<size_t>(n));
    double high = 0, low = 0;
    g.obj().ForegroundSegment(work.data(), n, &high, &t[k], &low);
    g.obj().ForegroundSegmentByKmean(work.data(), n, &high, &t[k], &low);
    // high and low come from the last run. The checks below assume they do not depend on the shift
    // ratio.
    h = high;
    l = low;
  }
  // A ratio of 128 moves the threshold a quarter of the way toward high, and -128 a quarter of the
  // way toward low.
  EXPECT_NEAR(t[1], t[0] + (h - t[0]) / 4, 1e-12);
  EXPECT_NEAR(t[2], t[0] - (t[0] - l) / 4, 1e-12);
}

TEST(FlashSegment, PredictionLimitsStrobeLevelAndLuminance) {
  FbGrid g(1, 3);
  FlashAlgM& o = g.obj();
  o.aeCoef[0] = 1e-4;
  o.pureCoef[0] = 1e-6;
  o.aeCoef[1] = 1;  // far beyond 2047
  o.aeCoef[2] = 0;
  o.pureCoef[2] = 1e-6;
  double out[3];
  camtest::LogCapture log;
  // A strobe level of 1500 is clamped to 1000 and logged. Block 0 then gets an ambient term of 1
  // plus a flash term of 10, and block 1 is capped at 2047.
  o.SimulateImage(10000, 1, 1500, out, 3, 0);
  EXPECT_TRUE(log.Contains("FlashAlgM::CalCost--strob level>1000", 'E'));
  EXPECT_DOUBLE_EQ(out[0], 1 + 10);
  EXPECT_DOUBLE_EQ(out[1], 2047);
  EXPECT_DOUBLE_EQ(out[2], 10);
  o.SimulateImage(10000, 1, -3, out, 3, 0);
  EXPECT_TRUE(log.Contains("FlashAlgM::CalCost--strob level<0", 'E'));
  EXPECT_DOUBLE_EQ(out[2], 0);
  // A compensation of +1 EV halves every prediction: 11 becomes 5.5 and 2047 becomes 1023.5.
  o.setEVComp(1);
  o.SimulateImage(10000, 1, 1000, out, 3, 0);
  EXPECT_DOUBLE_EQ(out[0], 5.5);
  EXPECT_DOUBLE_EQ(out[1], 2047 * 0.5);
}

TEST(FlashSegment, IntegerTableStaysInsideTheCallersTable) {
  FlashAlgM obj(0);
  int out[8];
  for (int& v : out) v = -7;
  const int xs[3] = {-4, 2, 20};
  const int ys[3] = {0, 60, 240};
  // Linear interpolation at x = 0..7. Between (-4, 0) and (2, 60) the slope is 10, so x = 0 gives
  // 40. Past x = 2 the segment toward (20, 240) keeps the slope at 10, so x = 7 gives 110.
  obj.CreateWTab(3, xs, ys, out, 8);
  EXPECT_EQ(out[0], 40);
  EXPECT_EQ(out[1], 50);
  EXPECT_EQ(out[2], 60);
  EXPECT_EQ(out[3], 70);
  EXPECT_EQ(out[7], 110);
  const int one[1] = {3};
  for (int& v : out) v = -7;
  // A table of one point cannot interpolate, so the output is left untouched.
  obj.CreateWTab(1, one, one, out, 8);
  for (int v : out) EXPECT_EQ(v, -7);
}

}  // namespace
