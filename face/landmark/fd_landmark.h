// Landmark regressor: eleven facial landmarks by regression trees in fixed
// point, similarity fits between seven-point sets, head angles and the
// two-class face attribute.
#pragma once

#include <cstdint>

constexpr int kFldLandmarks = 11;
constexpr int kFldCoords = 2 * kFldLandmarks;  // x, y per landmark
constexpr int kFldFitPoints = 7;              // landmarks 0, 3, 4, 7, 8, 9, 10
constexpr int kFldFitCoords = 2 * kFldFitPoints;
constexpr int kFldStages = 15;
constexpr int kFldTrees = 200;
constexpr int kFldFeaturePoints = 500;
constexpr int kFldSplits = 15;  // split nodes of a depth-4 tree
constexpr int kFldLeaves = 16;
constexpr int kFldLeafCount = kFldStages * kFldTrees;  // 3000 leaf indices per fit
constexpr int kFldDirections = 12;                     // in-plane directions, 30 degrees apart

// Cosine and minus sine of direction k (k x 30 degrees), Q6.
extern const int32_t kFldCos[kFldDirections];
extern const int32_t kFldSin[kFldDirections];
// Mirror of a direction, (12 - k) mod 12; also the image-to-model direction
// of the out-of-plane fit.
extern const int32_t kFldFlipRip[kFldDirections];
// A direction 0..11 as given; any other value counts as 0 (upright), with
// an error line.
int32_t FdLandmarkDirection(int32_t rip);
// In-plane angle in degrees (-180..180) of a rotation whose first row is
// (a, b), with `one` the fixed-point 1.0 (128 or 1024).
int32_t FdLandmarkRotationAngle(int32_t a, int32_t b, int32_t one);

// One stage of a landmark model: 298,100 bytes.  Offsets are Q11 units of
// the normalised 64 x 64 face frame.
struct FD_LANDMARK_STAGE {
  uint8_t AnchorIndex[kFldFeaturePoints];   // landmark each feature point hangs on (0..10)
  int32_t deltas[kFldFeaturePoints][2];     // dx, dy from the anchor
  uint16_t FeatureIndex1[kFldTrees][kFldSplits];  // feature points compared at each split (0..499)
  uint16_t FeatureIndex2[kFldTrees][kFldSplits];
  int32_t leafvalue[kFldTrees][kFldLeaves][kFldCoords];  // shape offsets
};
static_assert(sizeof(FD_LANDMARK_STAGE) == 298100, "landmark stage layout");

// One landmark model (frontal or right-facing).  The stages are separate
// tables so that models may share them.
struct FD_LANDMARK_MODEL {
  int32_t mean_shape[kFldCoords];   // Q11
  int32_t cv_weights[kFldLeafCount];  // confidence weight per (stage, tree)
  int32_t cv_bias;
  int32_t cv_range[2];  // positive range, negative range
  const FD_LANDMARK_STAGE* stages[kFldStages];
};

// The built-in models: only the given values are filled in (the frontal
// mean shape and confidence range), every other entry is zero, so they
// leave the starting shape unchanged.  The attribute weights likewise.
extern const FD_LANDMARK_MODEL kFdBuiltinLandmarkFrontal;
extern const FD_LANDMARK_MODEL kFdBuiltinLandmarkFacingRight;
extern const int32_t kFdBuiltinAttributeWeights[kFldLeafCount];

// Whether a model keeps the regressor inside its tables: every stage
// present, anchors below 11 and split indices below 500.
bool FdLandmarkModelUsable(const FD_LANDMARK_MODEL* model);

// Points the regressor at trained tables of the layouts above (null: the
// built-in one).  The tables must stay alive while they are in use.  A
// model that is not usable is refused: error line, false, nothing changes.
bool FdLandmarkSetModels(const FD_LANDMARK_MODEL* frontal, const FD_LANDMARK_MODEL* facing_right,
                         const int32_t* attribute_weights);

// Process-wide state of the regressor, overwritten by every fit.
struct FD_LANDMARK_STATE {
  const uint8_t* AnchorIndex;  // tables of the current stage
  const int32_t (*deltas)[2];
  const uint16_t (*FeatureIndex1)[kFldSplits];
  const uint16_t (*FeatureIndex2)[kFldSplits];
  const int32_t (*leafvalue)[kFldLeaves][kFldCoords];
  int64_t Scaled_Matrix_MeanShapeToCurrentShape[2][2];  // mean frame to image, Q16
  const int32_t* fld_cv_ptr;        // confidence weights of the model in use
  const int32_t* fld_cv_range_ptr;  // its confidence range
  int32_t ScaleValue_NormalizedToImgDomain[2];  // w and h of the last box
};
const FD_LANDMARK_STATE& FdLandmarkState();

// Digit-by-digit square root: floor(sqrt(a * 4^floor(q/2))) over
// 32 + floor(q/2) result bits (the root of a Q(q) value in Q(q) for even
// q).  q below 0 counts as 0, above 64 as 64.
uint64_t utilSqrt_64(uint64_t a, int32_t q);

// The regressor.  It keeps no state of its own but works on the
// process-wide state above: only one landmark fit may run in the process
// at a time (calls from several threads must be serialised by the caller).
//
// Boxes are six 32-bit values x1, y1, x2, y2 (pixels), rip (in-plane
// direction 0..11, 30 degrees a step), facing (0 frontal, 1 right-facing,
// 2 right-facing on the mirrored image).  A direction outside 0..11 counts
// as 0 (upright), with an error line.  Point sets for the fits are seven
// points x0, y0, ..., x6, y6 in the landmark order 0, 3, 4, 7, 8, 9, 10.
class ERTDetectorFP {
 public:
  // Fits the eleven landmarks of the face in `box` on a 2-byte-per-pixel
  // image (luma in the first byte).  Writes 22 landmark coordinates and two
  // angles (out-of-plane, in-plane, degrees); for facing 0 with
  // `gender_enable` also `gender_label` (1 or 2) and `gender_info` (0..99).
  // For facing 2 the box is left mirrored (x1, x2).  Returns the landmark
  // confidence 0..100 (0 with an error line when a pointer is null).
  int32_t operator()(const uint8_t* image, int32_t width, int32_t height, int32_t* box, bool gender_enable,
                     int32_t* landmarks, int32_t* angles, uint8_t* gender_label, int32_t* gender_info);

  // Point the stage tables at stage `stage` of the frontal or the
  // right-facing model; a stage outside 0..14 selects stage 0.
  static void AssignModel(int32_t stage);
  static void AssignModel_FacingRight(int32_t stage);
  // Fits the mean-to-current matrix (mean shape Q11, shape Q17, direction
  // from box[4]) and samples the 500 feature pixels of the current stage
  // into `features`; points outside the image read 0.  The second form
  // samples mirrored columns.
  static void ExtractFeatureValue(const uint8_t* image, int32_t width, int32_t height, const int32_t* box,
                                  const int32_t* shape, const int32_t* mean_shape, uint8_t* features);
  static void ExtractFeatureValue_FlipImgCoordinate(const uint8_t* image, int32_t width, int32_t height,
                                                    const int32_t* box, const int32_t* shape,
                                                    const int32_t* mean_shape, uint8_t* features);
  // Walks tree `tree` (0..199) of the current stage, adds its leaf to
  // `accumulator` (22 values) and returns the leaf index 0..15 (-1 for a
  // tree outside 0..199).
  static int32_t TraverseTree(const uint8_t* features, int32_t tree, int32_t* accumulator);
  // Adds a normalised-frame delta (22 values) to the Q17 shape through the
  // current matrix.
  static void UpdateShape(int32_t* shape, const int32_t* delta);

  // Least-squares fits from `src` to `dst` with expected direction k.
  // Scale and rotation: out = m00, m01, 0, m10, m11, 0 (Q10).
  static void ComputeSR_fixedPVer(const int32_t* src, const int32_t* dst, int32_t* out, int32_t k);
  // Scale, rotation and translation: out = m00, m01, tx, m10, m11, ty (Q10).
  static void ComputeSRT_fixedPVer(const int32_t* src, const int32_t* dst, int32_t* out, int32_t k);
  // Rotation only: out = r00, r01, 0, r10, r11, 0, 0, 0, 1 (Q10).
  static void ComputeR_fixedPVer(const int32_t* src, const int32_t* dst, int32_t* out, int32_t k);
  // In-plane angle in degrees (-180..180) from r[0] = r00, r[1] = r01 in Q7.
  static int32_t ComputeRIPAngle(const int32_t* r);
  // Out-of-plane angle in degrees of seven image points.
  static int32_t ComputeROPAngle(const int32_t* points, int32_t rip);
  // Out-of-plane angle of seven points from an outside detector: returns 0
  // with out = {angle, 0}, or -1 (count not 7), -2 (all x equal), -3 (all y
  // equal) with out = {0, 0}.
  static int32_t ComputeAngleFromDLFLD(const int32_t* points, int32_t rip, int32_t count, int32_t* out);
  // Two-class attribute from the 3000 leaf indices of a frontal fit: writes
  // `label` (1 or 2) and `info` (0..99) and returns `info`.
  static int32_t FaceAttriClassifier(const int32_t* leaves, uint8_t* label, int32_t* info);
};
