// Landmark regression: stage tables, feature sampling, tree walks, the
// fit of one face on built-in and small synthetic models, confidence and
// attribute read-outs.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "camera_test_support.h"
#include "landmark/fd_landmark.h"

namespace {

constexpr int32_t Q11(int32_t v) { return v * 2048; }

// Integer mean shape of the built-in frontal model.
int32_t MeanAt(int j) { return kFdBuiltinLandmarkFrontal.mean_shape[j] >> 11; }

// A model whose stages the test owns; every stage starts all zero.
struct TestModel {
  std::vector<std::unique_ptr<FD_LANDMARK_STAGE>> stages;
  FD_LANDMARK_MODEL model{};
  explicit TestModel(const FD_LANDMARK_MODEL& like = kFdBuiltinLandmarkFrontal) {
    std::memcpy(model.mean_shape, like.mean_shape, sizeof(model.mean_shape));
    model.cv_range[0] = like.cv_range[0];
    model.cv_range[1] = like.cv_range[1];
    for (int s = 0; s < kFldStages; ++s) {
      stages.push_back(std::make_unique<FD_LANDMARK_STAGE>());
      model.stages[s] = stages.back().get();
    }
  }
  FD_LANDMARK_STAGE& stage(int s) { return *stages[s]; }
};

// A 2-byte-per-pixel image whose luma is `luma(x, y)` and whose second
// byte is 0xEE (never a luma the tests expect).
template <typename F>
std::vector<uint8_t> Image(int w, int h, F luma) {
  std::vector<uint8_t> img(static_cast<size_t>(w) * h * 2, 0xEE);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) img[(static_cast<size_t>(y) * w + x) * 2] = static_cast<uint8_t>(luma(x, y));
  }
  return img;
}

class Landmarks : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(FdLandmarkSetModels(nullptr, nullptr, nullptr)); }
  void TearDown() override { FdLandmarkSetModels(nullptr, nullptr, nullptr); }

  struct Out {
    int32_t confidence;
    int32_t landmarks[kFldCoords];
    int32_t angles[2];
    uint8_t label;
    int32_t info;
  };
  // Fits one face; the label and info start at sentinels 99 and -7.
  Out Fit(const std::vector<uint8_t>& img, int w, int h, int32_t* box, bool gender = false) {
    Out o{};
    o.label = 99;
    o.info = -7;
    ERTDetectorFP det;
    o.confidence = det(img.data(), w, h, box, gender, o.landmarks, o.angles, &o.label, &o.info);
    return o;
  }
};

TEST_F(Landmarks, BuiltInModelPlacesTheMeanShapeInASquareBox) {
  const auto img = Image(320, 240, [](int x, int y) { return x ^ y; });
  int32_t box[6] = {100, 50, 228, 178, 0, 0};  // 128 x 128: two pixels per unit
  const Out o = Fit(img, 320, 240, box, true);
  for (int i = 0; i < kFldLandmarks; ++i) {
    EXPECT_EQ(o.landmarks[2 * i], 100 + 2 * MeanAt(2 * i)) << "landmark " << i;
    EXPECT_EQ(o.landmarks[2 * i + 1], 50 + 2 * MeanAt(2 * i + 1)) << "landmark " << i;
  }
  EXPECT_NEAR(o.angles[0], 0, 4);
  EXPECT_NEAR(o.angles[1], 0, 1);
  EXPECT_EQ(o.confidence, 50);  // no weights: score 0
  EXPECT_EQ(o.label, 1);        // no weights: v = 10
  EXPECT_EQ(o.info, 0);
  const FD_LANDMARK_STATE& st = FdLandmarkState();
  EXPECT_EQ(st.ScaleValue_NormalizedToImgDomain[0], 128);
  EXPECT_EQ(st.ScaleValue_NormalizedToImgDomain[1], 128);
  EXPECT_EQ(st.fld_cv_ptr, kFdBuiltinLandmarkFrontal.cv_weights);
  EXPECT_EQ(st.fld_cv_range_ptr, kFdBuiltinLandmarkFrontal.cv_range);
  EXPECT_EQ(box[0], 100);  // a frontal box is not rewritten
  EXPECT_EQ(box[2], 228);
}

TEST_F(Landmarks, InPlaneDirectionTurnsTheShapeAndIsReadBack) {
  const auto img = Image(400, 400, [](int x, int) { return x; });
  for (int32_t k = 0; k < kFldDirections; ++k) {
    int32_t box[6] = {100, 100, 292, 292, k, 0};
    const Out o = Fit(img, 400, 400, box);
    // A quarter turn of the symmetric mean shape reads as no turn (the
    // rotation fit is degenerate there).
    const int32_t expect = k == 3 || k == 9 ? 0 : (30 * k > 180 ? 30 * k - 360 : 30 * k);
    EXPECT_NEAR(o.angles[1], expect, 2) << "k " << k;
    EXPECT_NEAR(o.angles[0], 0, 6) << "k " << k;
    // The nose (unit (32, 32)) stays at the box centre.
    EXPECT_NEAR(o.landmarks[16], 196, 1) << "k " << k;
    EXPECT_NEAR(o.landmarks[17], 196, 1) << "k " << k;
    EXPECT_EQ(box[4], k);
  }
}

TEST_F(Landmarks, DirectionOutsideTheTablesIsTakenAsUpright) {
  const auto img = Image(200, 200, [](int x, int y) { return x + y; });
  int32_t up[6] = {20, 20, 148, 148, 0, 0};
  const Out ref = Fit(img, 200, 200, up);
  for (int32_t rip : {-1, 12, 255}) {
    for (int32_t facing : {0, 2}) {
      camtest::LogCapture log;
      int32_t box[6] = {20, 20, 148, 148, rip, facing};
      int32_t upright[6] = {20, 20, 148, 148, 0, facing};
      const Out o = Fit(img, 200, 200, box);
      const Out u = Fit(img, 200, 200, upright);
      EXPECT_TRUE(log.Contains("outside 0..11", 'E'));
      for (int j = 0; j < kFldCoords; ++j) EXPECT_EQ(o.landmarks[j], u.landmarks[j]) << rip << " " << j;
      EXPECT_EQ(o.angles[0], u.angles[0]);
      EXPECT_EQ(o.angles[1], u.angles[1]);
    }
  }
  EXPECT_EQ(ref.landmarks[16], 20 + 2 * 32);
}

TEST_F(Landmarks, MirroredFacingReturnsTheMirroredFitMappedBack) {
  // A right-facing model with the frontal mean shape and no trees: the fit
  // keeps the starting shape in the mirrored box.
  TestModel right;
  ASSERT_TRUE(FdLandmarkSetModels(nullptr, &right.model, nullptr));
  const auto img = Image(200, 120, [](int x, int) { return x; });
  int32_t box[6] = {40, 20, 104, 84, 0, 2};  // 64 x 64: one pixel per unit
  const Out o = Fit(img, 200, 120, box, true);
  // The box was mirrored: x1 = 200 - 104, x2 = 200 - 40.
  EXPECT_EQ(box[0], 96);
  EXPECT_EQ(box[2], 160);
  EXPECT_EQ(box[4], 0);
  // Landmark j comes from the fitted mirror landmark: x = 200 - (96 + mean x).
  const int mirror_of[kFldLandmarks] = {7, 5, 6, 4, 3, 1, 2, 0, 8, 10, 9};
  for (int j = 0; j < kFldLandmarks; ++j) {
    EXPECT_EQ(o.landmarks[2 * j], 200 - (96 + MeanAt(2 * mirror_of[j]))) << "landmark " << j;
    EXPECT_EQ(o.landmarks[2 * j + 1], 20 + MeanAt(2 * mirror_of[j] + 1)) << "landmark " << j;
  }
  EXPECT_EQ(o.label, 99);  // attribute only for frontal faces
  EXPECT_EQ(o.info, -7);

  int32_t turned[6] = {40, 20, 104, 84, 2, 2};
  Fit(img, 200, 120, turned);
  EXPECT_EQ(turned[4], 2);  // direction mirrored back
}

TEST_F(Landmarks, StageOutsideTheModelSelectsStageZero) {
  TestModel m;
  ASSERT_TRUE(FdLandmarkSetModels(&m.model, &m.model, nullptr));
  ERTDetectorFP::AssignModel(14);
  EXPECT_EQ(FdLandmarkState().AnchorIndex, m.stage(14).AnchorIndex);
  EXPECT_EQ(FdLandmarkState().leafvalue, m.stage(14).leafvalue);
  for (int32_t s : {15, -1, 1 << 30}) {
    ERTDetectorFP::AssignModel(s);
    EXPECT_EQ(FdLandmarkState().AnchorIndex, m.stage(0).AnchorIndex) << s;
    EXPECT_EQ(FdLandmarkState().FeatureIndex1, m.stage(0).FeatureIndex1) << s;
    ERTDetectorFP::AssignModel_FacingRight(s);
    EXPECT_EQ(FdLandmarkState().deltas, m.stage(0).deltas) << s;
  }
}

TEST_F(Landmarks, TreeWalkFollowsStrictComparisonsToItsLeaf) {
  TestModel m;
  FD_LANDMARK_STAGE& st = m.stage(0);
  // Path to leaf 5 (node 20): node 0 left, node 1 right, node 4 left, node 9 right.
  const int tree = 7;
  const uint16_t pairs[4][3] = {{0, 10, 11}, {1, 12, 13}, {4, 14, 15}, {9, 16, 17}};
  for (const auto& p : pairs) {
    st.FeatureIndex1[tree][p[0]] = p[1];
    st.FeatureIndex2[tree][p[0]] = p[2];
  }
  for (int j = 0; j < kFldCoords; ++j) st.leafvalue[tree][5][j] = 100 + j;
  ASSERT_TRUE(FdLandmarkSetModels(&m.model, nullptr, nullptr));
  ERTDetectorFP::AssignModel(0);
  uint8_t f[kFldFeaturePoints] = {};
  f[10] = 200;  // node 0: brighter first pixel, left
  f[11] = 100;
  f[12] = 50;   // node 1: equal, right
  f[13] = 50;
  f[14] = 9;    // node 4: left
  f[15] = 8;
  f[16] = 1;    // node 9: right
  f[17] = 2;
  int32_t acc[kFldCoords];
  for (int j = 0; j < kFldCoords; ++j) acc[j] = j;
  EXPECT_EQ(ERTDetectorFP::TraverseTree(f, tree, acc), 5);
  for (int j = 0; j < kFldCoords; ++j) EXPECT_EQ(acc[j], 100 + 2 * j);
  // Every split index 0 compares a pixel with itself: always right, leaf 15.
  EXPECT_EQ(ERTDetectorFP::TraverseTree(f, 0, acc), 15);
  camtest::LogCapture log;
  EXPECT_EQ(ERTDetectorFP::TraverseTree(f, 200, acc), -1);
  EXPECT_EQ(ERTDetectorFP::TraverseTree(f, -1, acc), -1);
  EXPECT_TRUE(log.Contains("tree", 'E'));
}

TEST_F(Landmarks, FeaturesSampleLumaAroundTheAnchorsAndReadZeroOutside) {
  TestModel m;
  FD_LANDMARK_STAGE& st = m.stage(0);
  // Feature 0: on the nose; 1: 2.25 units right of it; 2: far left (outside);
  // 3: far below (outside); 4: on the image-left eye corner.
  st.AnchorIndex[0] = 8;
  st.AnchorIndex[1] = 8;
  st.deltas[1][0] = Q11(2) + 512;
  st.AnchorIndex[2] = 8;
  st.deltas[2][0] = Q11(-200);
  st.AnchorIndex[3] = 8;
  st.deltas[3][1] = Q11(200);
  st.AnchorIndex[4] = 0;
  ASSERT_TRUE(FdLandmarkSetModels(&m.model, nullptr, nullptr));
  ERTDetectorFP::AssignModel(0);

  const int w = 160, h = 100;
  const auto img = Image(w, h, [](int x, int y) { return (x + 3 * y) & 0xff; });
  // Shape: the mean shape at one pixel per unit with its origin at (10, 20).
  int32_t shape[kFldCoords];
  for (int i = 0; i < kFldLandmarks; ++i) {
    shape[2 * i] = (10 + MeanAt(2 * i)) << 17;
    shape[2 * i + 1] = (20 + MeanAt(2 * i + 1)) << 17;
  }
  const int32_t box[6] = {10, 20, 74, 84, 0, 0};
  uint8_t f[kFldFeaturePoints];
  std::memset(f, 0x55, sizeof(f));
  ERTDetectorFP::ExtractFeatureValue(img.data(), w, h, box, shape, m.model.mean_shape, f);
  auto luma = [](int x, int y) { return static_cast<uint8_t>((x + 3 * y) & 0xff); };
  EXPECT_EQ(f[0], luma(42, 52));
  EXPECT_EQ(f[1], luma(44, 52));
  EXPECT_EQ(f[2], 0);
  EXPECT_EQ(f[3], 0);
  EXPECT_EQ(f[4], luma(23, 36));
  // The mean-to-current matrix is the Q10 fit times 64 (scale 1, no turn).
  const auto& M = FdLandmarkState().Scaled_Matrix_MeanShapeToCurrentShape;
  EXPECT_NEAR(static_cast<double>(M[0][0]), 1024.0 * 64, 10 * 64);
  EXPECT_EQ(M[0][1], 0);
  EXPECT_EQ(M[1][0], 0);
  EXPECT_EQ(M[1][1], M[0][0]);

  // Mirrored columns: column w - 1 - x.
  ERTDetectorFP::ExtractFeatureValue_FlipImgCoordinate(img.data(), w, h, box, shape, m.model.mean_shape, f);
  EXPECT_EQ(f[0], luma(w - 1 - 42, 52));
  EXPECT_EQ(f[4], luma(w - 1 - 23, 36));
  EXPECT_EQ(f[3], 0);
  EXPECT_EQ(f[2], 0);  // x < 0 gives column w or more
}

TEST_F(Landmarks, TreesMoveTheShapeThroughTheFittedMatrix) {
  // Tree 0 of stage 0 moves every landmark 4 units right, whatever its leaf.
  TestModel m;
  for (int leaf = 0; leaf < kFldLeaves; ++leaf) {
    for (int i = 0; i < kFldLandmarks; ++i) m.stage(0).leafvalue[0][leaf][2 * i] = Q11(4);
  }
  ASSERT_TRUE(FdLandmarkSetModels(&m.model, nullptr, nullptr));
  const auto img = Image(320, 240, [](int x, int y) { return (x * 7 + y) & 0xff; });
  int32_t box[6] = {100, 50, 228, 178, 0, 0};  // two pixels per unit
  const Out o = Fit(img, 320, 240, box);
  for (int i = 0; i < kFldLandmarks; ++i) {
    const int32_t start_x = 100 + 2 * MeanAt(2 * i);
    // 8 pixels, less the fit's shortfall of a few parts in a thousand.
    EXPECT_GE(o.landmarks[2 * i] - start_x, 7) << "landmark " << i;
    EXPECT_LE(o.landmarks[2 * i] - start_x, 8) << "landmark " << i;
    EXPECT_EQ(o.landmarks[2 * i + 1], 50 + 2 * MeanAt(2 * i + 1)) << "landmark " << i;
  }
}

TEST_F(Landmarks, BoxPartlyOutsideTheImageStillGivesLandmarks) {
  TestModel m;
  for (int p = 0; p < kFldFeaturePoints; ++p) {
    m.stage(3).AnchorIndex[p] = static_cast<uint8_t>(p % kFldLandmarks);
    m.stage(3).deltas[p][0] = Q11((p % 41) - 20);
    m.stage(3).deltas[p][1] = Q11((p % 37) - 18);
  }
  for (int t = 0; t < kFldTrees; ++t) {
    for (int n = 0; n < kFldSplits; ++n) {
      m.stage(3).FeatureIndex1[t][n] = static_cast<uint16_t>((t * 7 + n * 31) % kFldFeaturePoints);
      m.stage(3).FeatureIndex2[t][n] = static_cast<uint16_t>((t * 13 + n * 17 + 5) % kFldFeaturePoints);
    }
  }
  ASSERT_TRUE(FdLandmarkSetModels(&m.model, &m.model, nullptr));
  const auto img = Image(64, 48, [](int x, int y) { return x * y; });
  for (int32_t facing : {0, 1, 2}) {
    int32_t box[6] = {-40, -30, 40, 50, 1, facing};
    const Out o = Fit(img, 64, 48, box);
    EXPECT_GE(o.confidence, 0);
    EXPECT_LE(o.confidence, 100);
    // The nose stays near the box centre (0, 10) in image coordinates.
    EXPECT_NEAR(o.landmarks[16], 0, 1) << facing;
    EXPECT_NEAR(o.landmarks[17], 10, 1) << facing;
  }
}

TEST_F(Landmarks, ConfidenceMapsTheScoreOntoZeroToHundred) {
  struct Case {
    int32_t bias, weight0, range_pos, range_neg, expect;
  };
  // No trees: every leaf index is 15, so the score is bias + 15 * weight0.
  const Case cases[] = {
      {0, 0, 74182, -59803, 50},          {74182, 0, 74182, -59803, 100}, {-59803, 0, 74182, -59803, 0},
      {-200000, 0, 74182, -59803, 0},     {37091, 0, 74182, -59803, 75},  {0, 100, 74182, -59803, 51},
      {1, 0, 0, -59803, 100},             {0, 0, 0, 0, 50},               {-1, 0, 74182, 0, 0},
      {INT32_MAX, 1, 74182, -59803, 0},  // the 32-bit score wraps negative
  };
  for (const Case& c : cases) {
    TestModel m;
    m.model.cv_bias = c.bias;
    m.model.cv_weights[0] = c.weight0;
    m.model.cv_range[0] = c.range_pos;
    m.model.cv_range[1] = c.range_neg;
    ASSERT_TRUE(FdLandmarkSetModels(&m.model, nullptr, nullptr));
    const auto img = Image(100, 100, [](int, int) { return 0; });
    int32_t box[6] = {0, 0, 64, 64, 0, 0};
    EXPECT_EQ(Fit(img, 100, 100, box).confidence, c.expect) << c.bias << " " << c.weight0 << " " << c.range_pos;
  }
}

TEST_F(Landmarks, AttributeOnlyForEnabledFrontalFits) {
  std::vector<int32_t> weights(kFldLeafCount, 0);
  weights[0] = -1000;  // g = 15 * -1000: v = -938 + 10
  ASSERT_TRUE(FdLandmarkSetModels(nullptr, nullptr, weights.data()));
  const auto img = Image(100, 100, [](int, int) { return 10; });
  int32_t box[6] = {0, 0, 64, 64, 0, 0};
  Out o = Fit(img, 100, 100, box, true);
  EXPECT_EQ(o.label, 2);
  EXPECT_EQ(o.info, 13);  // 100 * -928 / -6818
  o = Fit(img, 100, 100, box, false);
  EXPECT_EQ(o.label, 99);
  EXPECT_EQ(o.info, -7);
  int32_t right[6] = {0, 0, 64, 64, 0, 1};
  o = Fit(img, 100, 100, right, true);
  EXPECT_EQ(o.label, 99);
  EXPECT_EQ(o.info, -7);
}

TEST_F(Landmarks, AttributeClassifier) {
  std::vector<int32_t> leaves(kFldLeafCount, 0);
  uint8_t label = 0;
  int32_t info = -1;
  EXPECT_EQ(ERTDetectorFP::FaceAttriClassifier(leaves.data(), &label, &info), 0);
  EXPECT_EQ(label, 1);
  EXPECT_EQ(info, 0);

  std::vector<int32_t> weights(kFldLeafCount, 0);
  weights[2999] = 1 << 20;
  ASSERT_TRUE(FdLandmarkSetModels(nullptr, nullptr, weights.data()));
  leaves[2999] = 3;
  EXPECT_EQ(ERTDetectorFP::FaceAttriClassifier(leaves.data(), &label, &info), 99);  // capped
  EXPECT_EQ(label, 1);
  weights[2999] = -16;  // g = -48: v = -3 + 10 = 7
  ASSERT_TRUE(FdLandmarkSetModels(nullptr, nullptr, weights.data()));
  EXPECT_EQ(ERTDetectorFP::FaceAttriClassifier(leaves.data(), &label, &info), 0);
  EXPECT_EQ(label, 1);
  weights[2999] = -60;  // g = -180: v = -12 + 10 = -2, label 2, info 200 / 6818 = 0
  ASSERT_TRUE(FdLandmarkSetModels(nullptr, nullptr, weights.data()));
  EXPECT_EQ(ERTDetectorFP::FaceAttriClassifier(leaves.data(), &label, &info), 0);
  EXPECT_EQ(label, 2);
}

TEST_F(Landmarks, UnusableModelIsRefusedAndTheOldOneStays) {
  camtest::LogCapture log;
  TestModel good;
  ASSERT_TRUE(FdLandmarkSetModels(&good.model, nullptr, nullptr));
  TestModel bad_anchor;
  bad_anchor.stage(9).AnchorIndex[499] = 11;
  TestModel bad_split;
  bad_split.stage(14).FeatureIndex2[199][14] = 500;
  TestModel missing;
  missing.model.stages[4] = nullptr;
  for (TestModel* bad : {&bad_anchor, &bad_split, &missing}) {
    EXPECT_FALSE(FdLandmarkSetModels(&bad->model, nullptr, nullptr));
    EXPECT_FALSE(FdLandmarkSetModels(nullptr, &bad->model, nullptr));
  }
  EXPECT_TRUE(log.Contains("landmark model refused", 'E'));
  ERTDetectorFP::AssignModel(0);
  EXPECT_EQ(FdLandmarkState().AnchorIndex, good.stage(0).AnchorIndex);
  EXPECT_TRUE(FdLandmarkModelUsable(&kFdBuiltinLandmarkFrontal));
  EXPECT_TRUE(FdLandmarkModelUsable(&kFdBuiltinLandmarkFacingRight));
  EXPECT_FALSE(FdLandmarkModelUsable(nullptr));
}

TEST_F(Landmarks, NullArgumentsAreRefused) {
  camtest::LogCapture log;
  const auto img = Image(8, 8, [](int, int) { return 0; });
  int32_t box[6] = {0, 0, 8, 8, 0, 0};
  int32_t lm[kFldCoords] = {};
  int32_t angles[2] = {};
  ERTDetectorFP det;
  EXPECT_EQ(det(nullptr, 8, 8, box, false, lm, angles, nullptr, nullptr), 0);
  EXPECT_EQ(det(img.data(), 8, 8, nullptr, false, lm, angles, nullptr, nullptr), 0);
  EXPECT_EQ(det(img.data(), 8, 8, box, false, nullptr, angles, nullptr, nullptr), 0);
  EXPECT_EQ(det(img.data(), 8, 8, box, false, lm, nullptr, nullptr, nullptr), 0);
  // Attribute asked for without outputs: the fit runs, the attribute is skipped.
  EXPECT_EQ(det(img.data(), 8, 8, box, true, lm, angles, nullptr, nullptr), 50);
  EXPECT_GE(log.Count("null", 'E'), 5u);
}

}  // namespace
