// Built-in landmark models and attribute weights.
#include "landmark/fd_landmark.h"

namespace {

// Stage of which no value is given: shared by every stage of both models.
const FD_LANDMARK_STAGE kZeroStage = {};

constexpr int32_t Q11(int32_t v) { return v * 2048; }

}  // namespace

const FD_LANDMARK_MODEL kFdBuiltinLandmarkFrontal = {
    {Q11(13), Q11(16), Q11(18), Q11(14), Q11(18), Q11(18), Q11(24), Q11(17), Q11(40), Q11(17), Q11(46),
     Q11(14), Q11(46), Q11(18), Q11(51), Q11(16), Q11(32), Q11(32), Q11(20), Q11(46), Q11(44), Q11(46)},
    {},
    0,
    {74182, -59803},
    {&kZeroStage, &kZeroStage, &kZeroStage, &kZeroStage, &kZeroStage, &kZeroStage, &kZeroStage, &kZeroStage,
     &kZeroStage, &kZeroStage, &kZeroStage, &kZeroStage, &kZeroStage, &kZeroStage, &kZeroStage}};

const FD_LANDMARK_MODEL kFdBuiltinLandmarkFacingRight = {
    {},
    {},
    0,
    {0, 0},
    {&kZeroStage, &kZeroStage, &kZeroStage, &kZeroStage, &kZeroStage, &kZeroStage, &kZeroStage, &kZeroStage,
     &kZeroStage, &kZeroStage, &kZeroStage, &kZeroStage, &kZeroStage, &kZeroStage, &kZeroStage}};

const int32_t kFdBuiltinAttributeWeights[kFldLeafCount] = {};
