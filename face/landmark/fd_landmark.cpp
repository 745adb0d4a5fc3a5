// Landmark regression: the regressor's process-wide model state, stage
// tables, feature sampling, tree walks, the fit of one face and its
// confidence and attribute read-outs.
#include "fd_common.h"
#include "landmark/fd_landmark.h"

namespace {

// Output coordinate j of a mirrored fit comes from coordinate kFlipIdx[j].
const int32_t kFlipIdx[kFldCoords] = {14, 15, 10, 11, 12, 13, 8, 9, 6, 7, 2, 3, 4, 5, 0, 1, 16, 17, 20, 21, 18, 19};
// Landmarks of the seven-point subset.
const int32_t kFitLandmarks[kFldFitPoints] = {0, 3, 4, 7, 8, 9, 10};

// Tables the fits read, the built-in ones until FdLandmarkSetModels swaps in others.
struct ModelsInUse {
  const FD_LANDMARK_MODEL* frontal = &kFdBuiltinLandmarkFrontal;
  const FD_LANDMARK_MODEL* facing_right = &kFdBuiltinLandmarkFacingRight;
  const int32_t* attribute_weights = kFdBuiltinAttributeWeights;
};

ModelsInUse g_models;
// Overwritten by every PointStage and every fit; the only place the current stage and matrix live.
FD_LANDMARK_STATE g_state{};

// The seven-point subset of 22 coordinates, shifted right by `shift`.
void SevenPoints(const int32_t* coords, int shift, int32_t* out) {
  // Picks landmarks 0, 3, 4, 7, 8, 9, 10. A shift of 11 turns a Q11 mean shape into 64-frame
  // units, and 17 turns a Q17 shape into pixels. For example, i = 2 reads coords[8] and coords[9],
  // landmark 4.
  for (int i = 0; i < kFldFitPoints; ++i) {
    out[2 * i] = coords[2 * kFitLandmarks[i]] >> shift;
    out[2 * i + 1] = coords[2 * kFitLandmarks[i] + 1] >> shift;
  }
}

// Dot product of 3000 weights with 3000 leaf indices, wrapping in 32 bits,
// four lanes at a time.
int32_t LeafDot(const int32_t* weights, const int32_t* leaves) {
  // The lanes are unsigned, so products and sums wrap instead of overflowing. 3000 leaves split
  // evenly into 750 groups of four.
  uint32_t lane[4] = {};
  for (int i = 0; i < kFldLeafCount; i += 4) {
    for (int l = 0; l < 4; ++l) lane[l] += static_cast<uint32_t>(weights[i + l]) * static_cast<uint32_t>(leaves[i + l]);
  }
  return static_cast<int32_t>(lane[0] + lane[1] + lane[2] + lane[3]);
}

void PointStage(const FD_LANDMARK_MODEL* model, int32_t stage) {
  // The unsigned cast sends negative stages above the limit too, so -1 and 15 both select stage 0.
  const uint32_t s = static_cast<uint32_t>(stage) < kFldStages ? static_cast<uint32_t>(stage) : 0u;
  const FD_LANDMARK_STAGE* t = model->stages[s];
  // Only pointers are copied; the model's stage tables must outlive their use.
  g_state.AnchorIndex = t->AnchorIndex;
  g_state.deltas = t->deltas;
  g_state.FeatureIndex1 = t->FeatureIndex1;
  g_state.FeatureIndex2 = t->FeatureIndex2;
  g_state.leafvalue = t->leafvalue;
}

// Feature sampling of the current stage; `mirrored` samples mirrored columns.
void SampleFeatures(const uint8_t* image, int32_t width, int32_t height, const int32_t* box, const int32_t* shape,
                    const int32_t* mean_shape, uint8_t* features, bool mirrored, const char* caller) {
  // With no feature buffer there is nothing to write; any other null input zeroes all 500 features
  // instead.
  if (features == nullptr) {
    FD_LOGE("[%s] null feature buffer\n", caller);
    return;
  }
  if (image == nullptr || box == nullptr || shape == nullptr || mean_shape == nullptr ||
      g_state.AnchorIndex == nullptr) {
    FD_LOGE("[%s] null image, box, shape or stage tables\n", caller);
    for (int p = 0; p < kFldFeaturePoints; ++p) features[p] = 0;
    return;
  }
  int32_t src[kFldFitCoords];
  int32_t dst[kFldFitCoords];
  // The matrix is fitted from the mean shape's seven points (frame units) to the current shape's
  // (pixels), so it maps frame offsets onto the image.
  SevenPoints(mean_shape, 11, src);
  SevenPoints(shape, 17, dst);
  int32_t m[6];
  ERTDetectorFP::ComputeSR_fixedPVer(src, dst, m, box[4]);
  int64_t(&M)[2][2] = g_state.Scaled_Matrix_MeanShapeToCurrentShape;
  // m is Q10; times 64 gives the Q16 stored in the shared state, which UpdateShape reuses.
  M[0][0] = static_cast<int64_t>(m[0]) * 64;
  M[0][1] = static_cast<int64_t>(m[1]) * 64;
  M[1][0] = static_cast<int64_t>(m[3]) * 64;
  M[1][1] = static_cast<int64_t>(m[4]) * 64;

  for (int p = 0; p < kFldFeaturePoints; ++p) {
    // Models refused by FdLandmarkModelUsable never get here, but a bad anchor still reads 0
    // rather than indexing past the shape.
    const uint32_t a = g_state.AnchorIndex[p];
    if (a >= static_cast<uint32_t>(kFldLandmarks)) {
      features[p] = 0;
      continue;
    }
    const int64_t dx = g_state.deltas[p][0];
    const int64_t dy = g_state.deltas[p][1];
    // A Q11 delta times the Q16 matrix is Q27; shifting right by 10 gives Q17, the unit of shape.
    // Saturation keeps extreme products from wrapping.
    const int64_t x = SaturatingAdd<int64_t>(
        shape[2 * a], SaturatingAdd<int64_t>(SaturatingMultiply<int64_t>(M[0][0], dx),
                                             SaturatingMultiply<int64_t>(M[0][1], dy)) >>
                          10);
    const int64_t y = SaturatingAdd<int64_t>(
        shape[2 * a + 1], SaturatingAdd<int64_t>(SaturatingMultiply<int64_t>(M[1][0], dx),
                                                 SaturatingMultiply<int64_t>(M[1][1], dy)) >>
                              10);
    // For width 100 and a point at pixel 10, the mirrored read takes column 89.
    const int64_t col = mirrored ? static_cast<int64_t>(width) - 1 - (x >> 17) : x >> 17;
    const int64_t row = y >> 17;
    if (col < 0 || col >= width || row < 0 || row >= height) {
      features[p] = 0;
      continue;
    }
    // Two bytes per pixel; the first byte of each pair is read.
    features[p] = image[(static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(col)) * 2];
  }
}

// Landmark confidence 0..100 from a score: 50 at 0, 100 at the positive
// range, 0 at the negative range.  A range of 0 counts as unbounded in
// size: any score of that sign reaches the limit.
int32_t Confidence(int32_t score, const int32_t* range) {
  // The negative range is a negative number. With range {1000, -2000}, a score of 400 gives 50 +
  // 20000/1000 = 70, and -1000 gives 50 - (-50000/-2000) = 25; results are clamped to 0..100.
  const int64_t v = static_cast<int64_t>(score) * 50;
  int64_t c;
  if (score >= 0) {
    c = range[0] != 0 ? 50 + v / range[0] : (v == 0 ? 50 : 100);
  } else {
    c = range[1] != 0 ? 50 - v / range[1] : 0;
  }
  return static_cast<int32_t>(c < 0 ? 0 : (c > 100 ? 100 : c));
}

}  // namespace

// Checks only what indexes tables: stage pointers, anchors below 11 and split indices below 500.
// Leaf values, deltas and weights are not checked.
bool FdLandmarkModelUsable(const FD_LANDMARK_MODEL* model) {
  if (model == nullptr) return false;
  for (const FD_LANDMARK_STAGE* t : model->stages) {
    if (t == nullptr) return false;
    for (uint8_t a : t->AnchorIndex) {
      if (a >= kFldLandmarks) return false;
    }
    for (int tree = 0; tree < kFldTrees; ++tree) {
      for (int n = 0; n < kFldSplits; ++n) {
        if (t->FeatureIndex1[tree][n] >= kFldFeaturePoints || t->FeatureIndex2[tree][n] >= kFldFeaturePoints) {
          return false;
        }
      }
    }
  }
  return true;
}

// Null arguments fall back to the built-ins. Both models are checked before anything is assigned,
// so a refusal leaves the previous models in place. The attribute weights are not checked.
bool FdLandmarkSetModels(const FD_LANDMARK_MODEL* frontal, const FD_LANDMARK_MODEL* facing_right,
                         const int32_t* attribute_weights) {
  if (frontal == nullptr) frontal = &kFdBuiltinLandmarkFrontal;
  if (facing_right == nullptr) facing_right = &kFdBuiltinLandmarkFacingRight;
  if (attribute_weights == nullptr) attribute_weights = kFdBuiltinAttributeWeights;
  if (!FdLandmarkModelUsable(frontal) || !FdLandmarkModelUsable(facing_right)) {
    FD_LOGE("[%s] landmark model refused: a stage is missing or an anchor or split index is out of range\n",
            __func__);
    return false;
  }
  g_models.frontal = frontal;
  g_models.facing_right = facing_right;
  g_models.attribute_weights = attribute_weights;
  return true;
}

const FD_LANDMARK_STATE& FdLandmarkState() { return g_state; }

void ERTDetectorFP::AssignModel(int32_t stage) { PointStage(g_models.frontal, stage); }

void ERTDetectorFP::AssignModel_FacingRight(int32_t stage) { PointStage(g_models.facing_right, stage); }

void ERTDetectorFP::ExtractFeatureValue(const uint8_t* image, int32_t width, int32_t height, const int32_t* box,
                                        const int32_t* shape, const int32_t* mean_shape, uint8_t* features) {
  SampleFeatures(image, width, height, box, shape, mean_shape, features, false, __func__);
}

void ERTDetectorFP::ExtractFeatureValue_FlipImgCoordinate(const uint8_t* image, int32_t width, int32_t height,
                                                          const int32_t* box, const int32_t* shape,
                                                          const int32_t* mean_shape, uint8_t* features) {
  SampleFeatures(image, width, height, box, shape, mean_shape, features, true, __func__);
}

int32_t ERTDetectorFP::TraverseTree(const uint8_t* features, int32_t tree, int32_t* accumulator) {
  if (features == nullptr || accumulator == nullptr || g_state.FeatureIndex1 == nullptr || tree < 0 ||
      tree >= kFldTrees) {
    FD_LOGE("[%s] null argument, no stage tables or tree %d outside 0..199\n", __func__, tree);
    return -1;
  }
  int32_t n = 0;
  while (n < kFldSplits) {
    // The nodes are heap-ordered: node n branches left to 2n + 1 when the first feature is
    // brighter, else right to 2n + 2. After four steps n lies in 15..30. All-left runs 0, 1, 3, 7,
    // 15 (leaf 0); all-right runs 0, 2, 6, 14, 30 (leaf 15).
    n = features[g_state.FeatureIndex1[tree][n]] > features[g_state.FeatureIndex2[tree][n]] ? 2 * n + 1 : 2 * n + 2;
  }
  const int32_t leaf = n - kFldSplits;
  const int32_t* values = g_state.leafvalue[tree][leaf];
  for (int j = 0; j < kFldCoords; ++j)
    accumulator[j] = WrappingCast<int32_t>(static_cast<int64_t>(accumulator[j]) + values[j]);
  return leaf;
}

void ERTDetectorFP::UpdateShape(int32_t* shape, const int32_t* delta) {
  if (shape == nullptr || delta == nullptr) {
    FD_LOGE("[%s] null shape or delta\n", __func__);
    return;
  }
  // Uses the matrix from the last feature sampling, so it must follow ExtractFeatureValue of the
  // same stage. The Q arithmetic matches the feature positions, and the result stays Q17.
  const int64_t(&M)[2][2] = g_state.Scaled_Matrix_MeanShapeToCurrentShape;
  for (int i = 0; i < kFldLandmarks; ++i) {
    const int64_t ax = delta[2 * i], ay = delta[2 * i + 1];
    shape[2 * i] = WrappingCast<int32_t>(SaturatingAdd<int64_t>(
        shape[2 * i], SaturatingAdd<int64_t>(SaturatingMultiply<int64_t>(M[0][0], ax),
                                             SaturatingMultiply<int64_t>(M[0][1], ay)) >>
                          10));
    shape[2 * i + 1] = WrappingCast<int32_t>(SaturatingAdd<int64_t>(
        shape[2 * i + 1], SaturatingAdd<int64_t>(SaturatingMultiply<int64_t>(M[1][0], ax),
                                                 SaturatingMultiply<int64_t>(M[1][1], ay)) >>
                              10));
  }
}

int32_t ERTDetectorFP::FaceAttriClassifier(const int32_t* leaves, uint8_t* label, int32_t* info) {
  if (leaves == nullptr || label == nullptr || info == nullptr) {
    FD_LOGE("[%s] null leaves, label or info\n", __func__);
    return 0;
  }
  *info = 0;
  const int64_t g = LeafDot(g_models.attribute_weights, leaves);
  // A v of exactly 0 gets label 2. Both divisors give a non-negative c, which is capped at 99.
  // With g = 16000, v = 1010, label 1 and info 100 x 1010 / 6839 = 14. With the zero built-in
  // weights, v = 10, label 1 and info 0.
  const int64_t v = (g >> 4) + 10;
  *label = v > 0 ? 1 : 2;
  const int64_t c = 100 * v / (v > 0 ? 6839 : -6818);
  *info = static_cast<int32_t>(c < 99 ? c : 99);
  return *info;
}

int32_t ERTDetectorFP::operator()(const uint8_t* image, int32_t width, int32_t height, int32_t* box,
                                  bool gender_enable, int32_t* landmarks, int32_t* angles, uint8_t* gender_label,
                                  int32_t* gender_info) {
  if (image == nullptr || box == nullptr || landmarks == nullptr || angles == nullptr) {
    FD_LOGE("[ERTDetectorFP] null image, box, landmarks or angles\n");
    return 0;
  }
  // Facing 0 selects the frontal model; any other value, including ones outside 0..2, selects the
  // right-facing one. Only 2 mirrors.
  const int32_t facing = box[5];
  const bool mirrored = facing == 2;
  const FD_LANDMARK_MODEL* model = facing == 0 ? g_models.frontal : g_models.facing_right;
  const int32_t rip = FdLandmarkDirection(box[4]);

  // The box the fit runs in (mirrored for facing 2).
  int32_t fit_box[6] = {box[0], box[1], box[2], box[3], rip, facing};
  if (mirrored) {
    // For width 640, x from 100 to 200 becomes 440 to 540. The direction becomes (12 - k) mod 12.
    fit_box[0] = WrappingCast<int32_t>(static_cast<int64_t>(width) - box[2]);
    fit_box[2] = WrappingCast<int32_t>(static_cast<int64_t>(width) - box[0]);
    fit_box[4] = kFldFlipRip[rip];
  }
  const int64_t x1 = fit_box[0], y1 = fit_box[1];
  const int64_t w = WrappingCast<int32_t>(static_cast<int64_t>(fit_box[2]) - fit_box[0]);
  const int64_t h = WrappingCast<int32_t>(static_cast<int64_t>(fit_box[3]) - fit_box[1]);
  // The shared state keeps the box size and the model's confidence tables from this fit.
  g_state.ScaleValue_NormalizedToImgDomain[0] = static_cast<int32_t>(w);
  g_state.ScaleValue_NormalizedToImgDomain[1] = static_cast<int32_t>(h);
  g_state.fld_cv_ptr = model->cv_weights;
  g_state.fld_cv_range_ptr = model->cv_range;

  // The mean shape scaled to the box and turned about its centre (Q17).
  const int64_t c = kFldCos[fit_box[4]], s = kFldSin[fit_box[4]];
  int32_t shape[kFldCoords];
  for (int i = 0; i < kFldLandmarks; ++i) {
    // Q11 becomes 0..63 frame units, then -32 centres the point. The result is 2^17 times x1 + w/2
    // + w(c·mx + s·my)/4096, which is Q17 pixels. Upright (c = 64) with x1 = 100, w = 64 and frame
    // x 48 (mx = 16), this gives pixel 148.
    const int64_t mx = (model->mean_shape[2 * i] >> 11) - 32;
    const int64_t my = (model->mean_shape[2 * i + 1] >> 11) - 32;
    shape[2 * i] = WrappingCast<int32_t>(SaturatingMultiply<int64_t>(
        32, SaturatingAdd<int64_t>(SaturatingMultiply<int64_t>(w, c * mx + s * my + 2048),
                                   SaturatingMultiply<int64_t>(4096, x1))));
    shape[2 * i + 1] = WrappingCast<int32_t>(SaturatingMultiply<int64_t>(
        32, SaturatingAdd<int64_t>(SaturatingMultiply<int64_t>(h, c * my - s * mx + 2048),
                                   SaturatingMultiply<int64_t>(4096, y1))));
  }

  int32_t leaves[kFldLeafCount];
  uint8_t features[kFldFeaturePoints];
  // Each stage samples features with the shape so far, sums its 200 tree leaves, then moves the
  // shape. Leaf indices land at stage x 200 + tree, filling all 3000 entries that the classifier
  // and the confidence read.
  for (int stage = 0; stage < kFldStages; ++stage) {
    if (facing == 0) {
      AssignModel(stage);
    } else {
      AssignModel_FacingRight(stage);
    }
    if (mirrored) {
      ExtractFeatureValue_FlipImgCoordinate(image, width, height, fit_box, shape, model->mean_shape, features);
    } else {
      ExtractFeatureValue(image, width, height, fit_box, shape, model->mean_shape, features);
    }
    // The offsets are cleared per stage, since each stage's sum is applied once.
    int32_t acc[kFldCoords] = {};
    for (int tree = 0; tree < kFldTrees; ++tree) leaves[stage * kFldTrees + tree] = TraverseTree(features, tree, acc);
    UpdateShape(shape, acc);
  }

  int32_t fitted[kFldCoords];
  // Q17 back to whole pixels.
  for (int j = 0; j < kFldCoords; ++j) fitted[j] = shape[j] >> 17;

  // The label and info are written only for frontal fits with the attribute on; otherwise they
  // keep what the caller had.
  if (facing == 0 && gender_enable) FaceAttriClassifier(leaves, gender_label, gender_info);

  if (mirrored) {
    for (int j = 0; j < kFldLandmarks; ++j) {
      // The x coordinates are mirrored back and left and right points swap through kFlipIdx;
      // output landmark 0 takes fitted landmark 7.
      landmarks[2 * j] = WrappingCast<int32_t>(static_cast<int64_t>(width) - fitted[kFlipIdx[2 * j]]);
      landmarks[2 * j + 1] = fitted[kFlipIdx[2 * j + 1]];
    }
    box[0] = fit_box[0];
    box[2] = fit_box[2];
    // Flipping twice restores the caller's direction, while x1 and x2 stay mirrored.
    box[4] = kFldFlipRip[fit_box[4]];
  } else {
    for (int j = 0; j < kFldCoords; ++j) landmarks[j] = fitted[j];
  }

  int32_t mean7[kFldFitCoords];
  int32_t out7[kFldFitCoords];
  SevenPoints(model->mean_shape, 11, mean7);
  SevenPoints(landmarks, 0, out7);
  int32_t r[9];
  // Rotation from the mean's seven points to the output points, Q10 (hence one = 1024). It gives
  // the in-plane angle, and the points alone give the out-of-plane angle.
  ComputeR_fixedPVer(mean7, out7, r, rip);
  angles[1] = FdLandmarkRotationAngle(r[0], r[1], 1024);
  angles[0] = ComputeROPAngle(out7, rip);

  // The bias plus the weighted leaf sum, wrapping in 32 bits.
  const int32_t score =
      WrappingCast<int32_t>(static_cast<int64_t>(model->cv_bias) + LeafDot(model->cv_weights, leaves));
  return Confidence(score, model->cv_range);
}
