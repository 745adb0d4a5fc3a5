// Built-in verification models and the spatial weight mask of the HOG blocks.
#include "engine/fd_svm.h"

// floor(65536 * g(r, c) / S), g = exp(-((r - 6)^2 + (c - 6)^2) / 72), S the sum of g.
const uint16_t kFdHogWeight[12][12] = {
    {229, 267, 302, 333, 357, 373, 378, 373, 357, 333, 302, 267},
    {267, 311, 352, 388, 416, 434, 440, 434, 416, 388, 352, 311},
    {302, 352, 399, 440, 472, 492, 499, 492, 472, 440, 399, 352},
    {333, 388, 440, 485, 520, 542, 550, 542, 520, 485, 440, 388},
    {357, 416, 472, 520, 558, 581, 589, 581, 558, 520, 472, 416},
    {373, 434, 492, 542, 581, 606, 615, 606, 581, 542, 492, 434},
    {378, 440, 499, 550, 589, 615, 623, 615, 589, 550, 499, 440},
    {373, 434, 492, 542, 581, 606, 615, 606, 581, 542, 492, 434},
    {357, 416, 472, 520, 558, 581, 589, 581, 558, 520, 472, 416},
    {333, 388, 440, 485, 520, 542, 550, 542, 520, 485, 440, 388},
    {302, 352, 399, 440, 472, 492, 499, 492, 472, 440, 399, 352},
    {267, 311, 352, 388, 416, 434, 440, 434, 416, 388, 352, 311},
};

namespace {

// Weights of which no row is given: shared zero tables.
const int32_t kZeroLinear[kFdSvmBlocks * kFdSvmDim] = {};
const int32_t kZeroQuad[kFdSvmBlocks * kFdSvmDim * kFdSvmDim] = {};
const uint8_t kZeroAnchor[kFdSvmBlocks] = {};
const int8_t kZeroPolarity[kFdSvmBlocks] = {};
const int32_t kZeroWord[kFdSvmBlocks] = {};

// The given rows of the first model (fd model 0, upright).
const uint8_t kUpright0BlockX[kFdSvmBlocks] = {8, 11, 16, 20};
const uint8_t kUpright0BlockY[kFdSvmBlocks] = {7, 18, 2, 13};
const int8_t kUpright0Polarity[kFdSvmBlocks] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, 1, 1};
const int32_t kUpright0Bias[kFdSvmBlocks] = {2073, 2156, 1069};
const int32_t kUpright0Alpha[kFdSvmBlocks] = {135, 120, 109, 84, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32};

constexpr fd_ensemble_svm_model_int ZeroModel() {
  return {kZeroLinear, kZeroQuad, kZeroAnchor, kZeroAnchor, kZeroPolarity, kZeroWord, kZeroWord,
          kFdSvmBlocks, 0, kFdSvmDim, 6, {0, 0, 0}};
}

}  // namespace

const fd_ensemble_svm_model_int kFdBuiltinSvmUpright0 = {
    kZeroLinear, kZeroQuad, kUpright0BlockX, kUpright0BlockY, kUpright0Polarity, kUpright0Bias, kUpright0Alpha,
    kFdSvmBlocks, 0, kFdSvmDim, 6, {0, 0, 0}};
const fd_ensemble_svm_model_int kFdBuiltinSvmTilted0 = ZeroModel();
const fd_ensemble_svm_model_int kFdBuiltinSvmUpright1 = ZeroModel();
const fd_ensemble_svm_model_int kFdBuiltinSvmTilted1 = ZeroModel();
