// HOG features, the fixed-point routines and the ensemble SVM.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/fd_svm.h"

namespace {

// Fixture that takes the classifier singleton and its HOG object before each test and releases the
// singleton through destroyInstance afterwards. The gradient, magnitude, orientation and feature
// buffers the tests read all belong to that HOG object.
class SvmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cls = FdSvmClassify::getInstance();
    hog = cls->hog();
  }
  void TearDown() override { cls->destroyInstance(); }

  // Extracts the HOG planes and features of a 24 x 24 patch with the
  // standard parameters and the given anchors.
  void Extract(std::vector<uint8_t>& patch, const uint8_t* xs, const uint8_t* ys) {
    // The zero-initialised parameter gets the anchors, kFdSvmBlocks blocks, 6-pixel cells, 2 cells
    // per side and 10 bins. The x and y gradients must be written into hog->grad_x and hog->grad_y
    // before fd_hog_extract reads them. The features land in hog->features.
    fd_hog_parameter_s param{};
    hog->fd_set_hog_param(&param, xs, ys, kFdSvmBlocks, 6, 2, 10);
    FD_SGrayImg_s img{patch.data(), 24, 24};
    hog->fd_hog_calc_grad_x(img, hog->grad_x);
    hog->fd_hog_calc_grad_y(img, hog->grad_y);
    hog->fd_hog_extract({hog->grad_x, hog->grad_y, 24, 24}, param, hog->features);
  }
  // The planes keep a 6-pixel border on every side with row stride kFdHogPlane, so image pixel (r,
  // c) sits at (r + 6, c + 6). Index 0 is the border corner that the flat-patch test expects to
  // stay zero.
  uint32_t Orientation(int r, int c) const { return hog->orientation[(r + 6) * kFdHogPlane + c + 6]; }
  uint32_t Magnitude(int r, int c) const { return hog->magnitude[(r + 6) * kFdHogPlane + c + 6]; }

  FdSvmClassify* cls = nullptr;
  FdSvmHog* hog = nullptr;
};

// |f|, bin and neighbour as the orientation plane keeps them.
uint32_t Packed(uint32_t abs_f, uint32_t bin, uint32_t neighbour) { return abs_f | bin << 16 | neighbour << 24; }

// Rebuilds the weight table from a 12 x 12 Gaussian centred on (6, 6) with 2 sigma squared = 72.
// Each weight is divided by the sum of all 144 weights and floored in units of 1/65536. Flooring
// loses 96 units in total, so the table sums to 65440, not 65536.
TEST(HogWeight, FollowsTheGaussianRule) {
  double g[12][12], s = 0;
  for (int r = 0; r < 12; ++r) {
    for (int c = 0; c < 12; ++c) s += g[r][c] = std::exp(-((r - 6) * (r - 6) + (c - 6) * (c - 6)) / 72.0);
  }
  uint32_t total = 0;
  for (int r = 0; r < 12; ++r) {
    for (int c = 0; c < 12; ++c) {
      EXPECT_EQ(kFdHogWeight[r][c], static_cast<uint16_t>(std::floor(65536.0 * g[r][c] / s)));
      total += kFdHogWeight[r][c];
    }
  }
  EXPECT_EQ(kFdHogWeight[6][6], 623);
  EXPECT_EQ(kFdHogWeight[0][0], 229);
  EXPECT_EQ(kFdHogWeight[6][0], 378);
  EXPECT_EQ(total, 65440u);
}

TEST_F(SvmTest, FlatPatchHasUnitMagnitudeAndNoFeatureEnergy) {
  std::vector<uint8_t> patch(24 * 24, 90);
  // Only the first three blocks get anchors; the rest stay at zero from the aggregate initialiser.
  const uint8_t xs[kFdSvmBlocks] = {11, 5, 17}, ys[kFdSvmBlocks] = {11, 5, 17};
  Extract(patch, xs, ys);
  EXPECT_EQ(Magnitude(0, 0), 32u);  // floor(sqrt(1024)) from D = 1
  EXPECT_EQ(Magnitude(23, 23), 32u);
  // A zero gradient is binned like the gx > 0 case of the orientation test: bin 5, neighbour 4,
  // first field 18.
  EXPECT_EQ(Orientation(10, 10), Packed(18, 5, 4));
  EXPECT_EQ(hog->magnitude[0], 0u);  // the border stays zero
  // 32 times any weight stays below one unit after the 16-bit shift.
  for (int i = 0; i < kFdSvmFeatures; ++i) ASSERT_EQ(hog->features[i], 0u) << i;
}

TEST_F(SvmTest, HorizontalRampSplitsEachCellBetweenBinsFourAndFive) {
  std::vector<uint8_t> patch(24 * 24);
  for (int r = 0; r < 24; ++r) {
    for (int c = 0; c < 24; ++c) patch[r * 24 + c] = static_cast<uint8_t>(10 + 3 * c);
  }
  const uint8_t xs[kFdSvmBlocks] = {11, 5, 17}, ys[kFdSvmBlocks] = {11, 5, 17};
  Extract(patch, xs, ys);
  EXPECT_EQ(Magnitude(5, 0), 24576u);  // gx = 12 everywhere: sqrt(144 * 4096 * 1024)
  // Each block spans kFdSvmDim features, 4 cells of 10 bins. A 0-degree gradient maps to h = 180,
  // exactly on the edge between bins 4 and 5, so both bins get equal votes. Every other bin stays
  // zero.
  for (int block = 0; block < 3; ++block) {
    for (int cell = 0; cell < 4; ++cell) {
      const uint32_t* h = hog->features + block * kFdSvmDim + cell * 10;
      EXPECT_GT(h[4], 0u);
      EXPECT_EQ(h[4], h[5]);
      for (int b : {0, 1, 2, 3, 6, 7, 8, 9}) EXPECT_EQ(h[b], 0u);
    }
  }
}

// The bins are 36 degrees wide. In each row the first packed field equals |h - (36 * bin + 18)|,
// and the neighbour is the adjacent bin on the side where h lies. For example, h = 225 falls in
// bin 6, whose centre is 234, giving 9 and neighbour 5. h = 0 is 18 below the centre of bin 0, so
// its neighbour wraps to 9.
TEST_F(SvmTest, OrientationBinsOfRampsAndDiagonals) {
  struct Case {
    int (*pixel)(int r, int c);
    uint32_t packed;
  };
  const Case cases[] = {
      {[](int, int c) { return 10 + 3 * c; }, Packed(18, 5, 4)},   // gx > 0: 0 degrees, h = 180
      {[](int, int c) { return 200 - 3 * c; }, Packed(18, 0, 9)},  // gx < 0: 180 degrees, h = 0
      {[](int r, int) { return 10 + 3 * r; }, Packed(0, 7, 8)},    // gy > 0: 90 degrees, h = 270
      {[](int r, int) { return 200 - 3 * r; }, Packed(1, 2, 3)},   // gy < 0: -89 degrees, h = 91
      {[](int r, int c) { return 10 + r + c; }, Packed(9, 6, 5)},  // |gx| = |gy|: 45 degrees, h = 225
  };
  // Only the orientation plane at an interior pixel is checked, so the anchors play no part.
  const uint8_t xs[kFdSvmBlocks] = {}, ys[kFdSvmBlocks] = {};
  for (const Case& k : cases) {
    std::vector<uint8_t> patch(24 * 24);
    for (int r = 0; r < 24; ++r) {
      for (int c = 0; c < 24; ++c) patch[r * 24 + c] = static_cast<uint8_t>(k.pixel(r, c));
    }
    Extract(patch, xs, ys);
    EXPECT_EQ(Orientation(12, 12), k.packed);
  }
}

TEST_F(SvmTest, StrongGradientsWrapBeforeTheRoot) {
  std::vector<uint8_t> patch(24 * 24, 255);
  patch[0] = 0;  // gx = gy = 4 * 255 at the corner
  const uint8_t xs[kFdSvmBlocks] = {}, ys[kFdSvmBlocks] = {};
  Extract(patch, xs, ys);
  // 2 * 1020^2 = 2,080,800, and shifting it by 12 exceeds 2^32, so the cast keeps only the low 32
  // bits before the root. The | 1 matches the D = 1 that the flat patch gives for a zero gradient.
  const uint32_t d = static_cast<uint32_t>((2u * 1020u * 1020u) << 12) | 1u;
  const uint64_t expected = static_cast<uint64_t>(std::floor(std::sqrt(static_cast<long double>(d) * 1024.0L)));
  EXPECT_EQ(Magnitude(0, 0), expected);
}

TEST_F(SvmTest, NormalisationOfZeroAndSingleEntryBlocks) {
  uint32_t zero[40] = {};
  // An all-zero block must come back all zero rather than being divided by a zero norm.
  hog->fd_hog_normalize(zero, 40, 13107, FD_NORMAL_L2_CLIP_L2);
  for (uint32_t v : zero) EXPECT_EQ(v, 0u);

  uint32_t single[40] = {};
  single[3] = 1000;
  // With one nonzero entry its L2 norm equals the entry, so the entry normalises to the full scale
  // 65535 whatever its size.
  hog->fd_hog_normalize(single, 40, 13107, FD_NORMAL_L2);
  EXPECT_EQ(single[3], 65535u);
  single[3] = 1000;
  // The 13107 clip is 65535 / 5. The lone entry is clipped to it and renormalised, which lands 15
  // units above 65535.
  hog->fd_hog_normalize(single, 40, 13107, FD_NORMAL_L2_CLIP_L2);
  EXPECT_EQ(single[3], 65550u);  // clipped to 13107, renormalised to about 65535
  for (int i = 0; i < 40; ++i) {
    if (i != 3) {
      EXPECT_EQ(single[i], 0u);
    }
  }
}

TEST_F(SvmTest, FixedPointRoutines) {
  // Angles are radians in Q12: 3217 / 4096 is about pi / 4, and atan(0.25) * 4096 = 1003.5
  // truncates to 1003.
  EXPECT_EQ(hog->fd_xatan(4096, 12), 3217);
  EXPECT_EQ(hog->fd_xatan(1024, 12), 1003);
  EXPECT_EQ(hog->fd_xatan(-1024, 12), -1003);
  EXPECT_EQ(hog->fd_xatan2(0, 0, 12), 0);
  // The first argument is the y component: (5, 0) gives pi / 2 = 6433 in Q12, and (0, -5) gives pi
  // = 12867.
  EXPECT_EQ(hog->fd_xatan2(5, 0, 12), 6433);
  EXPECT_EQ(hog->fd_xatan2(-5, 0, 12), -6433);
  EXPECT_EQ(hog->fd_xatan2(0, -5, 12), 12867);
  EXPECT_EQ(hog->fd_xatan2(7, 7, 12), 3217);
  EXPECT_EQ(hog->fd_xatan2_poly3(0, 0), 0);
  // The cubic variant gives 6434 and 12868, one unit above fd_xatan2 at the same angles.
  EXPECT_EQ(hog->fd_xatan2_poly3(3, 0), 6434);
  EXPECT_EQ(hog->fd_xatan2_poly3(-3, 0), -6434);
  EXPECT_EQ(hog->fd_xatan2_poly3(0, -3), 12868);
  // The quotient is returned in Q12: 7 / 2 = 3.5 gives 14336, and 1 / 3 truncates to 1365.
  EXPECT_EQ(hog->fd_xdiv(7, 2, 12), 14336);
  EXPECT_EQ(hog->fd_xdiv(-7, 2, 12), -14336);
  EXPECT_EQ(hog->fd_xdiv(1, 3, 12), 1365);
  EXPECT_EQ(hog->fd_xsqrt(8192, 12), 5792u);  // sqrt(2) in Q12
  EXPECT_EQ(hog->fd_xsqrt(9, 0), 3u);
  EXPECT_EQ(hog->fd_xmul_64(8192, 12288, 7), 24576);
  const uint32_t v[4] = {3, 4, 0, 8};
  // fd_hog_L2_norm returns the sum of squares without a root: 9 + 16 + 0 + 64 = 89.
  EXPECT_EQ(hog->fd_hog_L2_norm(v, 4), 89u);
  EXPECT_EQ(hog->fd_hog_L2_norm_shift(v, 4), 1u + 1u + 1u + 2u);
}

TEST_F(SvmTest, ArctangentOutsideItsFractionRangeEndsAtOnce) {
  // A fraction count of 9 for fd_xatan and 14 for fd_xatan2 each print one message and return 0
  // without computing.
  testing::internal::CaptureStdout();
  EXPECT_EQ(hog->fd_xatan(100, 9), 0);
  EXPECT_EQ(hog->fd_xatan2(1, 1, 14), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ASSERT ERROR\nASSERT ERROR\n");
}

TEST_F(SvmTest, L2NormReportsItsOverflowThreshold) {
  const uint32_t v[2] = {63876, 1};  // 63876^2 = 4,080,143,376; + 1 stays below 4,080,218,880
  testing::internal::CaptureStdout();
  // A sum below the threshold prints nothing. One call whose sum reaches past it prints the
  // message twice.
  hog->fd_hog_L2_norm(v, 2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  const uint32_t w[2] = {63877, 0};  // 4,080,271,129
  testing::internal::CaptureStdout();
  hog->fd_hog_L2_norm(w, 2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ASSERT ERROR\nASSERT ERROR\n");
}

// A model whose arrays the test fills.
struct TestModel {
  // One linear weight per feature, and a kFdSvmDim x kFdSvmDim quadratic matrix per block, all
  // zero until a test sets them.
  std::vector<int32_t> linear = std::vector<int32_t>(kFdSvmBlocks * kFdSvmDim, 0);
  std::vector<int32_t> quad = std::vector<int32_t>(kFdSvmBlocks * kFdSvmDim * kFdSvmDim, 0);
  uint8_t bx[kFdSvmBlocks] = {};
  uint8_t by[kFdSvmBlocks] = {};
  int8_t polarity[kFdSvmBlocks] = {};
  int32_t bias[kFdSvmBlocks] = {};
  int32_t alpha[kFdSvmBlocks] = {};
  fd_ensemble_svm_model_int Model(uint8_t weak_num = kFdSvmBlocks) const {
    // The returned model points into this object's vectors and arrays. Changes to t after the
    // call, such as a new bias or polarity, are therefore seen by an already built model, and
    // several tests rely on that.
    return {linear.data(), quad.data(), bx, by, polarity, bias, alpha, weak_num, 0, kFdSvmDim, 6, {0, 0, 0}};
  }
};

TEST_F(SvmTest, WeakSvmLinearPartAndPolarity) {
  TestModel t;
  t.linear[0] = 4096;
  std::vector<uint32_t> features(kFdSvmFeatures, 0);
  // The vote is +1 when polarity times (L + Q - bias) is positive. A bias of 2000 leaves zero,
  // which votes -1. With polarity -1 and bias 2001 the product is (-1) * (-1) = +1.
  features[0] = 1000;  // L = 4096 * 1000 >> 11 = 2000
  t.polarity[0] = 1;
  t.bias[0] = 1999;
  fd_ensemble_svm_model_int m = t.Model();
  EXPECT_EQ(cls->fd_weak_svm_classify_int(features.data(), &m, 0), 1);
  t.bias[0] = 2000;
  EXPECT_EQ(cls->fd_weak_svm_classify_int(features.data(), &m, 0), -1);
  t.polarity[0] = -1;
  t.bias[0] = 2001;
  EXPECT_EQ(cls->fd_weak_svm_classify_int(features.data(), &m, 0), 1);
}

TEST_F(SvmTest, WeakSvmSecondOrderProductsWrapAt32Bits) {
  TestModel t;
  const int k = 2;
  std::vector<uint32_t> features(kFdSvmFeatures, 0);
  // Feature index k * kFdSvmDim is the first feature of block 2.
  features[k * kFdSvmDim] = 70000;  // 70000^2 mod 2^32 >> 16 = 9232
  t.quad[static_cast<size_t>(k) * kFdSvmDim * kFdSvmDim] = 8;  // R = 9232 * 8 >> 3; Q = 9232 >> 8 = 36
  t.polarity[k] = 1;
  t.bias[k] = 35;
  fd_ensemble_svm_model_int m = t.Model();
  EXPECT_EQ(cls->fd_weak_svm_classify_int(features.data(), &m, k), 1);
  t.bias[k] = 36;
  // A bias equal to Q leaves zero, which votes -1, just as in the linear case.
  EXPECT_EQ(cls->fd_weak_svm_classify_int(features.data(), &m, k), -1);
}

TEST_F(SvmTest, LargeLinearPartIsReportedAndKeptGoing) {
  TestModel t;
  // L = 2048 * 62260 >> 11 = 62260. This is large enough to print one message, yet the vote still
  // follows the sign rule, giving +1 with bias 0.
  t.linear[0] = 2048;
  std::vector<uint32_t> features(kFdSvmFeatures, 0);
  features[0] = 62260;
  t.polarity[0] = 1;
  fd_ensemble_svm_model_int m = t.Model();
  testing::internal::CaptureStdout();
  EXPECT_EQ(cls->fd_weak_svm_classify_int(features.data(), &m, 0), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ASSERT ERROR\n");
}

TEST_F(SvmTest, EnsembleScoreSumsTheVotes) {
  TestModel t;
  int32_t sum = 0;
  // The alphas run from 100 down to 52, so sum = 17 * 100 - 3 * 136 = 1292.
  for (int k = 0; k < kFdSvmBlocks; ++k) {
    t.polarity[k] = 1;
    t.bias[k] = -1;  // L + Q - bias = 1 with zero weights: every vote +1
    t.alpha[k] = 100 - 3 * k;
    sum += t.alpha[k];
  }
  std::vector<uint8_t> patch(24 * 24, 77);
  fd_hog_parameter_s param{};
  hog->fd_set_hog_param(&param, t.bx, t.by, kFdSvmBlocks, 6, 2, 10);
  fd_ensemble_svm_model_int m = t.Model();
  EXPECT_EQ(cls->fd_svm_classify_int({patch.data(), 24, 24}, param, &m), sum);
  // The model built earlier sees the new polarities through its pointers, so every vote flips and
  // the score becomes -1292. With weak_num 0 no vote is summed.
  for (int k = 0; k < kFdSvmBlocks; ++k) t.polarity[k] = -1;
  EXPECT_EQ(cls->fd_svm_classify_int({patch.data(), 24, 24}, param, &m), -sum);
  m = t.Model(0);
  EXPECT_EQ(cls->fd_svm_classify_int({patch.data(), 24, 24}, param, &m), 0);
}

TEST_F(SvmTest, UnusableModelsScoreZero) {
  TestModel t;
  std::vector<uint8_t> patch(24 * 24, 77);
  fd_hog_parameter_s param{};
  hog->fd_set_hog_param(&param, t.bx, t.by, kFdSvmBlocks, 6, 2, 10);
  // A model becomes unusable when any one of these holds: 18 weak classifiers instead of at most
  // 17, a dim of 39, a y anchor of 24 in block 16, or a null alpha array. Classifying with such a
  // model returns 0 after one message.
  fd_ensemble_svm_model_int m = t.Model(18);
  EXPECT_FALSE(FdSvmModelUsable(&m));
  m = t.Model();
  m.dim = 39;
  EXPECT_FALSE(FdSvmModelUsable(&m));
  m = t.Model();
  t.by[16] = 24;
  EXPECT_FALSE(FdSvmModelUsable(&m));
  testing::internal::CaptureStdout();
  EXPECT_EQ(cls->fd_svm_classify_int({patch.data(), 24, 24}, param, &m), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ASSERT ERROR\n");
  t.by[16] = 0;
  m.alpha = nullptr;
  EXPECT_FALSE(FdSvmModelUsable(&m));
}

TEST_F(SvmTest, Flips) {
  // The image is 5 wide and 2 high. FD_FLIP_NONE and the unknown type 5 leave it as it is.
  // FD_FLIP_HORIZONTAL reverses each row in place.
  std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};  // 5 x 2
  FD_SGrayImg_s img{data.data(), 5, 2};
  cls->fd_execute_flip(&img, FD_FLIP_NONE);
  cls->fd_execute_flip(&img, static_cast<FD_FlipType>(5));
  EXPECT_EQ(data, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  cls->fd_execute_flip(&img, FD_FLIP_HORIZONTAL);
  EXPECT_EQ(data, (std::vector<uint8_t>{5, 4, 3, 2, 1, 10, 9, 8, 7, 6}));

  std::vector<uint8_t> out(10, 0);
  FD_SGrayImg_s dst{out.data(), 5, 2};
  // The source is already mirrored, so copying it mirrored again restores the original order in
  // dst, except for column 2.
  cls->fd_execute_horizontal_flip(&img, &dst);
  // The middle column of an odd width is not written.
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 0, 4, 5, 6, 7, 0, 9, 10}));
}

TEST_F(SvmTest, HogParameterCopiesSeventeenAnchors) {
  // A null parameter record is ignored.
  hog->fd_set_hog_param(nullptr, nullptr, nullptr, 1, 2, 3, 4);  // nothing to do
  uint8_t xs[kFdSvmBlocks], ys[kFdSvmBlocks];
  for (int i = 0; i < kFdSvmBlocks; ++i) {
    xs[i] = static_cast<uint8_t>(i);
    ys[i] = static_cast<uint8_t>(23 - i);
  }
  fd_hog_parameter_s p{};
  // All 17 anchors are copied even though block_num is 3: block 16 gets (16, 23 - 16).
  hog->fd_set_hog_param(&p, xs, ys, 3, 6, 2, 10);
  EXPECT_EQ(p.block_pos[16].x, 16);
  EXPECT_EQ(p.block_pos[16].y, 7);
  EXPECT_EQ(p.block_num, 3);
  EXPECT_EQ(p.cell_size, 6);
  EXPECT_EQ(p.cells_per_side, 2);
  EXPECT_EQ(p.bin_num, 10);
}

TEST(BuiltinSvmModels, CarryTheGivenRowsAndAreUsable) {
  const fd_ensemble_svm_model_int& m = kFdBuiltinSvmUpright0;
  EXPECT_EQ(m.block_x[0], 8);
  EXPECT_EQ(m.block_x[3], 20);
  EXPECT_EQ(m.block_y[1], 18);
  EXPECT_EQ(m.alpha[0], 135);
  EXPECT_EQ(m.alpha[3], 84);
  EXPECT_EQ(m.alpha[16], 32);
  EXPECT_EQ(m.bias[2], 1069);
  // In the first built-in model only blocks 13 and 14 have polarity -1.
  for (int k = 0; k < kFdSvmBlocks; ++k) EXPECT_EQ(m.polarity[k], (k == 13 || k == 14) ? -1 : 1);
  for (const auto* model : {&kFdBuiltinSvmUpright0, &kFdBuiltinSvmTilted0, &kFdBuiltinSvmUpright1,
                            &kFdBuiltinSvmTilted1}) {
    EXPECT_TRUE(FdSvmModelUsable(model));
    EXPECT_EQ(model->weak_num, 17);
    EXPECT_EQ(model->dim, 40);
  }
}

}  // namespace
