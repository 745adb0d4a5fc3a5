// Integral image, feature layouts under the twelve search frames and the
// weak-classifier look-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/fd_utl_core.h"

namespace {

class UtlCoreTest : public ::testing::Test {
 protected:
  void SetUp() override { utl = FdUtlCore::getInstance(); }
  void TearDown() override { utl->destroyInstance(); }
  FdUtlCore* utl = nullptr;
};

std::vector<uint32_t> Integral(FdUtlCore* utl, const std::vector<uint8_t>& img, int w, int h) {
  std::vector<uint32_t> ii(static_cast<size_t>(w) * h, 0xDEADBEEF);
  UTL_CAL_INTEGRAL_IMAGE_STRUCT req{0, img.data(), ii.data(), static_cast<uint16_t>(w), static_cast<uint16_t>(h)};
  utl->UtlCalIntegralImage(&req);
  return ii;
}

TEST_F(UtlCoreTest, IntegralOfSmallImageByHand) {
  // Levels through the tone curve: 0->0, 100->57, 255->255, 68->35, 2->1, 200->173.
  const std::vector<uint8_t> img = {0, 100, 255, 68, 2, 200};
  const std::vector<uint32_t> ii = Integral(utl, img, 3, 2);
  EXPECT_EQ(ii, (std::vector<uint32_t>{0, 57, 312, 35, 93, 521}));
}

TEST_F(UtlCoreTest, IntegralOfRgb565UsesItsLuma) {
  // Pure red, green, blue: luma 74, 148, 28; levels 39, 107, 14.
  const std::vector<uint16_t> img = {0xF800, 0x07E0, 0x001F};
  std::vector<uint32_t> ii(3, 0);
  UTL_CAL_INTEGRAL_IMAGE_STRUCT req{1, img.data(), ii.data(), 3, 1};
  utl->UtlCalIntegralImage(&req);
  EXPECT_EQ(ii, (std::vector<uint32_t>{39, 146, 160}));
}

TEST_F(UtlCoreTest, ConstantLumaGivesProductOfCounts) {
  const int w = 7, h = 5;
  const std::vector<uint32_t> ii = Integral(utl, std::vector<uint8_t>(w * h, 100), w, h);
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) EXPECT_EQ(ii[r * w + c], static_cast<uint32_t>((r + 1) * (c + 1) * 57));
  }
}

TEST_F(UtlCoreTest, ZeroSizeWritesNothing) {
  const std::vector<uint8_t> img(4, 9);
  std::vector<uint32_t> ii(4, 77);
  UTL_CAL_INTEGRAL_IMAGE_STRUCT req{0, img.data(), ii.data(), 0, 2};
  utl->UtlCalIntegralImage(&req);
  req.width = 2;
  req.height = 0;
  utl->UtlCalIntegralImage(&req);
  EXPECT_EQ(ii, std::vector<uint32_t>(4, 77));
}

// ---------------------------------------------------------------------------
// Feature layouts, checked against a reference that works on pixels: the
// stored boxes are built in stored pixel coordinates, every pixel is mapped
// into the window by the frame's rotation or mirror, and the region sums are
// added up from the image levels directly.

constexpr int kWin = 24;
constexpr int kImgW = 34;
constexpr int kImgH = 32;
constexpr int kWinX = 4;
constexpr int kWinY = 3;

struct PixelBox {
  int x_lo, x_hi, y_lo, y_hi;  // stored pixels x_lo..x_hi, y_lo..y_hi
};

// Image pixel (column, row) of stored pixel (sx, sy) under a frame.
void MapPixel(int frame, int sx, int sy, int* col, int* row) {
  const int m = kWin - 1;
  switch (frame) {
    case 1: case 2: *col = sx; *row = sy; break;
    case 3: *col = m - sx; *row = sy; break;
    case 4: *col = m - sy; *row = m - sx; break;
    case 5: case 7: *col = sy; *row = m - sx; break;
    case 6: case 8: *col = m - sy; *row = sx; break;
    case 9: *col = sy; *row = sx; break;
    case 10: case 12: *col = sx; *row = m - sy; break;
    default: *col = m - sx; *row = m - sy; break;  // 11
  }
}

// Whether the stored y coordinate feeds the image rows under a frame.
bool YFeedsRows(int frame) { return frame <= 3 || frame >= 10; }

struct Mapped {
  int64_t sum = 0;
  double mean_col = 0, mean_row = 0;
  int64_t area = 0;
};

Mapped MapBox(const std::vector<uint8_t>& levels, int frame, const PixelBox& b) {
  Mapped m;
  for (int sy = b.y_lo; sy <= b.y_hi; ++sy) {
    for (int sx = b.x_lo; sx <= b.x_hi; ++sx) {
      int col, row;
      MapPixel(frame, sx, sy, &col, &row);
      m.sum += levels[static_cast<size_t>(kWinY + row) * kImgW + kWinX + col];
      m.mean_col += col;
      m.mean_row += row;
      ++m.area;
    }
  }
  if (m.area > 0) {
    m.mean_col /= m.area;
    m.mean_row /= m.area;
  }
  return m;
}

PixelBox Shift(PixelBox b, bool along_x, int k) {
  const int d = along_x ? b.x_hi - b.x_lo + 1 : b.y_hi - b.y_lo + 1;
  if (along_x) {
    b.x_lo += k * d;
    b.x_hi += k * d;
  } else {
    b.y_lo += k * d;
    b.y_hi += k * d;
  }
  return b;
}

int FloorHalf(int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

void ExpectedRatio(int64_t sa, int64_t sb, int64_t area, int64_t weight, int32_t* num, int32_t* den) {
  int64_t f = std::min(sa + 4 * area, 255 * area);
  int64_t g = std::min(weight * sb + 4 * area, 255 * area);
  *num = static_cast<int32_t>(128 * (f - g));
  *den = static_cast<int32_t>(std::max(f, g));
}

// Reference numerator and denominator of layout `code` with stored corners
// {x0, x1, y0, y1} under `frame`.
void Reference(const std::vector<uint8_t>& levels, int frame, int code, const int16_t c[4], int32_t* num,
               int32_t* den) {
  const PixelBox b0{c[0] + 1, c[1], c[2] + 1, c[3]};
  if (code <= 5) {
    const bool vertical = code % 2 == 0;
    // The stored axis feeding the image rows (vertical layouts) or columns.
    const bool along_x = vertical ? !YFeedsRows(frame) : YFeedsRows(frame);
    const int n = code / 2 + 2;
    std::vector<Mapped> boxes;
    for (int k = 0; k < n; ++k) boxes.push_back(MapBox(levels, frame, Shift(b0, along_x, k)));
    // Order the boxes upper-to-lower (or left-to-right) in the image.
    std::sort(boxes.begin(), boxes.end(), [vertical](const Mapped& a, const Mapped& b) {
      return vertical ? a.mean_row < b.mean_row : a.mean_col < b.mean_col;
    });
    const int64_t area = boxes[0].area;
    if (n == 2) ExpectedRatio(boxes[0].sum, boxes[1].sum, area, 1, num, den);
    if (n == 3) ExpectedRatio(boxes[0].sum + boxes[2].sum, boxes[1].sum, 2 * area, 2, num, den);
    if (n == 4) ExpectedRatio(boxes[0].sum + boxes[3].sum, boxes[1].sum + boxes[2].sum, 2 * area, 1, num, den);
    return;
  }
  // Partner moved by half a box towards growing y and forwards or
  // backwards in x, whichever makes the pair run along the layout's diagonal.
  const int x0 = c[0], x1 = c[1], y0 = c[2], y1 = c[3];
  const int py_lo = FloorHalf(y0 + y1) + 1, py_hi = FloorHalf(3 * y1 - y0);
  const PixelBox fwd{FloorHalf(x0 + x1) + 1, FloorHalf(3 * x1 - x0), py_lo, py_hi};
  const PixelBox bwd{FloorHalf(3 * x0 - x1) + 1, FloorHalf(x0 + x1), py_lo, py_hi};
  const Mapped mb = MapBox(levels, frame, b0);
  Mapped mp = MapBox(levels, frame, fwd);
  const double dr = mp.mean_row - mb.mean_row, dc = mp.mean_col - mb.mean_col;
  const bool main_diagonal = dr * dc > 0;
  if (main_diagonal != (code == 6)) mp = MapBox(levels, frame, bwd);
  const bool partner_above = mp.mean_row < mb.mean_row;
  const Mapped& a = partner_above ? mp : mb;
  const Mapped& b = partner_above ? mb : mp;
  ExpectedRatio(a.sum, b.sum, mb.area, 1, num, den);
}

class FeatureLayoutTest : public UtlCoreTest {
 protected:
  void SetUp() override {
    UtlCoreTest::SetUp();
    std::mt19937 rng(7);
    img.resize(kImgW * kImgH);
    for (auto& p : img) p = static_cast<uint8_t>(rng() & 0xFF);
    levels.resize(img.size());
    for (size_t i = 0; i < img.size(); ++i) levels[i] = kFdToneCurve[img[i]];
    ii = Integral(utl, img, kImgW, kImgH);
  }
  UTL_FEATURE_CAL_STRUCT Cal(uint32_t frame, uint8_t code) {
    UTL_FEATURE_CAL_STRUCT cal{};
    cal.win_x = kWinX;
    cal.win_y = kWinY;
    cal.ii_stride = kImgW;
    cal.ii_height = kImgH;
    cal.feature_type = code;
    cal.integral = ii.data();
    cal.win_size = kWin;
    cal.frame = frame;
    return cal;
  }
  std::vector<uint8_t> img, levels;
  std::vector<uint32_t> ii;
};

TEST_F(FeatureLayoutTest, EveryLayoutUnderEveryFrameMatchesThePixelReference) {
  // Corner sets whose halves need no rounding; the second reads corner -1.
  const int16_t corner_sets[2][4] = {{2, 6, 4, 8}, {3, 7, -1, 3}};
  for (const auto& corners : corner_sets) {
    for (uint32_t frame = 1; frame <= 12; ++frame) {
      for (uint8_t code = 0; code <= 7; ++code) {
        SCOPED_TRACE(testing::Message() << "frame " << frame << " code " << int(code) << " corners "
                                        << corners[0] << "," << corners[1] << "," << corners[2] << ","
                                        << corners[3]);
        ASSERT_TRUE(UtlFeatureFits(corners, code, frame, kWin, -1, kWin));
        UTL_FEATURE_CAL_STRUCT cal = Cal(frame, code);
        const int32_t ret = utl->UtlCalFeatureValueShrink(corners, corners + 2, &cal);
        int32_t num = 0, den = 0;
        Reference(levels, static_cast<int>(frame), code, corners, &num, &den);
        EXPECT_EQ(cal.numerator, num);
        EXPECT_EQ(cal.denominator, den);
        EXPECT_EQ(ret, den);
      }
    }
  }
}

TEST_F(FeatureLayoutTest, PairedFramesEvaluateAlike) {
  const int16_t corners[4] = {1, 4, 2, 6};
  const uint32_t pairs[4][2] = {{1, 2}, {5, 7}, {6, 8}, {10, 12}};
  for (const auto& pr : pairs) {
    for (uint8_t code = 0; code <= 7; ++code) {
      ASSERT_TRUE(UtlFeatureFits(corners, code, pr[0], kWin, -1, kWin));
      UTL_FEATURE_CAL_STRUCT a = Cal(pr[0], code), b = Cal(pr[1], code);
      utl->UtlCalFeatureValueShrink(corners, corners + 2, &a);
      utl->UtlCalFeatureValueShrink(corners, corners + 2, &b);
      EXPECT_EQ(a.numerator, b.numerator) << pr[0] << "/" << pr[1] << " code " << int(code);
      EXPECT_EQ(a.denominator, b.denominator);
    }
  }
}

TEST_F(FeatureLayoutTest, MirrorFrameHalvesImageColumnsForThePartner) {
  // x0 + x1 odd: frame 3 takes the partner's columns from the image columns
  // (17, 20] of the stored box: (18, 21], i.e. columns 19..21, rows 3..6.
  const int16_t corners[4] = {2, 5, 0, 4};
  UTL_FEATURE_CAL_STRUCT cal = Cal(3, 6);
  utl->UtlCalFeatureValueShrink(corners, corners + 2, &cal);
  auto sum = [&](int c_lo, int c_hi, int r_lo, int r_hi) {
    int64_t s = 0;
    for (int r = r_lo; r <= r_hi; ++r) {
      for (int c = c_lo; c <= c_hi; ++c) s += levels[(kWinY + r) * kImgW + kWinX + c];
    }
    return s;
  };
  const int64_t a = sum(18, 20, 1, 4);  // the stored box, upper
  const int64_t b = sum(19, 21, 3, 6);  // the partner, lower right
  int32_t num, den;
  ExpectedRatio(a, b, 12, 1, &num, &den);
  EXPECT_EQ(cal.numerator, num);
  EXPECT_EQ(cal.denominator, den);
}

TEST_F(FeatureLayoutTest, SideBySideInMirrorFrameTakesTheNeighbourAsLeftRegion) {
  // Code 1 in frame 3: A is the stored box's neighbour at stored x 4..8,
  // which lies left after mirroring (image columns 15..19); B is the stored
  // box (image columns 20..23).
  const int16_t corners[4] = {0, 4, 2, 9};
  UTL_FEATURE_CAL_STRUCT cal = Cal(3, 1);
  utl->UtlCalFeatureValueShrink(corners, corners + 2, &cal);
  int64_t a = 0, b = 0;
  for (int r = 3; r <= 9; ++r) {
    for (int c = 15; c <= 18; ++c) a += levels[(kWinY + r) * kImgW + kWinX + c];
    for (int c = 19; c <= 22; ++c) b += levels[(kWinY + r) * kImgW + kWinX + c];
  }
  int32_t num, den;
  ExpectedRatio(a, b, 28, 1, &num, &den);
  EXPECT_EQ(cal.numerator, num);
  EXPECT_EQ(cal.denominator, den);
}

TEST_F(UtlCoreTest, FlatWindowsGiveZeroRatioAndSaturatedMeans) {
  const int w = 30, h = 30;
  const int16_t corners[4] = {-1, 11, -1, 5};
  for (uint8_t value : {uint8_t{0}, uint8_t{255}}) {
    const std::vector<uint32_t> ii = Integral(utl, std::vector<uint8_t>(w * h, value), w, h);
    UTL_FEATURE_CAL_STRUCT cal{1, 1, w, h, 0, 0, 0, ii.data(), 24, 1};
    utl->UtlCalFeatureValueShrink(corners, corners + 2, &cal);
    const int32_t area = 12 * 6;
    EXPECT_EQ(cal.numerator, 0);
    EXPECT_EQ(cal.denominator, value == 0 ? 4 * area : 255 * area);
  }
}

TEST_F(UtlCoreTest, SpecialValues) {
  const int w = 30, h = 30;
  std::vector<uint32_t> ii = Integral(utl, std::vector<uint8_t>(w * h, 50), w, h);
  // An empty box: 255 / 1.
  const int16_t empty[4] = {3, 3, 2, 6};
  UTL_FEATURE_CAL_STRUCT cal{1, 1, w, h, 0, 0, 0, ii.data(), 24, 1};
  utl->UtlCalFeatureValueShrink(empty, empty + 2, &cal);
  EXPECT_EQ(cal.numerator, 255);
  EXPECT_EQ(cal.denominator, 1);

  // A frame outside 1..12 or a code above 7: the diagnostic line and 255 / 1.
  const int16_t box[4] = {0, 4, 0, 4};
  for (auto bad : {std::pair<uint32_t, uint8_t>{0, 0}, {13, 0}, {1, 8}}) {
    UTL_FEATURE_CAL_STRUCT c{1, 1, w, h, bad.second, 7, 7, ii.data(), 24, bad.first};
    testing::internal::CaptureStdout();
    utl->UtlCalFeatureValueShrink(box, box + 2, &c);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ASSERT ERROR\n");
    EXPECT_EQ(c.numerator, 255);
    EXPECT_EQ(c.denominator, 1);
  }

  // A region sum below zero (not an integral image): 1024 / 1.
  std::vector<uint32_t> odd(w * h, 0);
  odd[(1 + 0) * w + (1 + 4)] = 5;  // I[r_lo][c_hi] of the upper box
  UTL_FEATURE_CAL_STRUCT neg{1, 1, w, h, 0, 0, 0, odd.data(), 24, 1};
  utl->UtlCalFeatureValueShrink(box, box + 2, &neg);
  EXPECT_EQ(neg.numerator, 1024);
  EXPECT_EQ(neg.denominator, 1);
}

TEST(UtlFeatureFits, LayoutsReachingOutsideTheWindowDoNotFit) {
  // Four stacked boxes of height 6 from row 0 reach row 24.
  const int16_t tall[4] = {0, 4, 0, 6};
  EXPECT_TRUE(UtlFeatureFits(tall, 4, 1, 24, -1, 24));
  EXPECT_FALSE(UtlFeatureFits(tall, 4, 1, 24, -1, 23));
  // The same stack under the upside-down frame grows upwards: rows -2..22.
  EXPECT_FALSE(UtlFeatureFits(tall, 4, 10, 24, -1, 24));
  // A partner moved backwards from x0 = -1 starts at column -4.
  const int16_t left[4] = {-1, 5, 0, 4};
  EXPECT_FALSE(UtlFeatureFits(left, 7, 1, 24, -1, 24));
  EXPECT_TRUE(UtlFeatureFits(left, 6, 1, 24, -1, 24));
}

// ---------------------------------------------------------------------------
// Confidence look-up.

UTL_CASCADED_CLASSIFIERS_STRUCT BinIndexLut(int8_t bin_start, uint8_t bin_width) {
  UTL_CASCADED_CLASSIFIERS_STRUCT k{};
  for (int b = 0; b < 12; ++b) k.lut[b] = static_cast<int8_t>(b * 10 - 60);
  k.bin_width = bin_width;
  k.bin_start = bin_start;
  return k;
}

TEST_F(UtlCoreTest, ConfidenceBinsHaveInclusiveLowerBounds) {
  // Bins of 10 feature units from -10; denominator 7.
  const UTL_CASCADED_CLASSIFIERS_STRUCT k = BinIndexLut(-10, 120);
  const int32_t d = 7;
  for (int bin = 1; bin <= 11; ++bin) {
    const int32_t lower = -10 * d + bin * 120 * d / 12;
    EXPECT_EQ(utl->UtlCalConfidenceValue(lower, d, &k), bin * 10 - 60) << bin;
    EXPECT_EQ(utl->UtlCalConfidenceValue(lower - 1, d, &k), (bin - 1) * 10 - 60) << bin;
  }
  EXPECT_EQ(utl->UtlCalConfidenceValue(-1000000, d, &k), -60);
  EXPECT_EQ(utl->UtlCalConfidenceValue(1000000, d, &k), 50);
}

TEST_F(UtlCoreTest, ConfidenceWithZeroBinWidthSplitsAtTheStart) {
  const UTL_CASCADED_CLASSIFIERS_STRUCT k = BinIndexLut(5, 0);
  EXPECT_EQ(utl->UtlCalConfidenceValue(5, 1, &k), 50);   // t = 0: every bound met
  EXPECT_EQ(utl->UtlCalConfidenceValue(4, 1, &k), -60);  // t < 0
}

TEST_F(UtlCoreTest, ConfidenceEntriesAreSignExtended) {
  UTL_CASCADED_CLASSIFIERS_STRUCT k = BinIndexLut(-128, 255);
  k.lut[0] = -128;
  EXPECT_EQ(utl->UtlCalConfidenceValue(-127 * 3, 3, &k), -128);
}

}  // namespace
