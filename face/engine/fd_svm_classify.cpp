// Ensemble SVM score of a verification patch and the patch flips.
#include <new>

#include "engine/fd_svm.h"
#include "fd_common.h"

// A null model is unusable. All 17 anchors must lie in 0..23, not only the first weak_num.
bool FdSvmModelUsable(const fd_ensemble_svm_model_int* m) {
  if (m == nullptr || m->weak_num > kFdSvmBlocks || m->dim != kFdSvmDim || m->cell_size != 6) return false;
  if (m->linear_w == nullptr || m->quad_w == nullptr || m->block_x == nullptr || m->block_y == nullptr ||
      m->polarity == nullptr || m->bias == nullptr || m->alpha == nullptr) {
    return false;
  }
  for (int i = 0; i < kFdSvmBlocks; ++i) {
    if (m->block_x[i] >= kFdSvmPatch || m->block_y[i] >= kFdSvmPatch) return false;
  }
  return true;
}

// Returns null when either allocation fails, and frees the half-built object first.
FdSvmClassify* FdSvmClassify::getInstance() {
  FdSvmClassify* self = new (std::nothrow) FdSvmClassify();
  if (self == nullptr) return nullptr;
  self->hog_ = FdSvmHog::getInstance();
  if (self->hog_ == nullptr) {
    delete self;
    return nullptr;
  }
  return self;
}

void FdSvmClassify::destroyInstance() { delete this; }

FdSvmClassify::~FdSvmClassify() {
  if (hog_ != nullptr) hog_->destroyInstance();
}

// A null or oversized patch, or an unusable model, raises FdAssertError and scores 0. Otherwise
// gradients and features go into the hog work area, and the votes alpha[k] times ±1 are summed in
// 64 bits before WrappingCast to 32 bits. Example: alphas 135 and 120 with votes +1 and -1 score
// 15.
int32_t FdSvmClassify::fd_svm_classify_int(FD_SGrayImg_s patch, fd_hog_parameter_s param,
                                           const fd_ensemble_svm_model_int* model) {
  if (patch.data == nullptr || patch.width > kFdSvmPatch || patch.height > kFdSvmPatch ||
      !FdSvmModelUsable(model)) {
    FdAssertError();
    return 0;
  }
  hog_->fd_hog_calc_grad_x(patch, hog_->grad_x);
  hog_->fd_hog_calc_grad_y(patch, hog_->grad_y);
  const FD_SGradImg_s grad{hog_->grad_x, hog_->grad_y, patch.width, patch.height};
  hog_->fd_hog_extract(grad, param, hog_->features);
  int64_t score = 0;
  for (int32_t k = 0; k < model->weak_num; ++k) {
    score += static_cast<int64_t>(model->alpha[k]) * fd_weak_svm_classify_int(hog_->features, model, k);
  }
  return WrappingCast<int32_t>(score);
}

// Weak SVM k reads only the 40 features of block k. Each product is truncated to 32 bits and
// shifted arithmetically. In the quadratic term, x[i]·x[j] is shifted down 16 bits, each weighted
// product 3 more and each row sum 8 more. A value of exactly zero, or a polarity of 0, votes -1.
int32_t FdSvmClassify::fd_weak_svm_classify_int(const uint32_t* features, const fd_ensemble_svm_model_int* model,
                                                int32_t k) {
  const uint32_t* x = features + kFdSvmDim * k;
  const int32_t* lw = model->linear_w + kFdSvmDim * k;
  uint32_t linear = 0;
  for (int j = 0; j < kFdSvmDim; ++j) {
    const int32_t prod = static_cast<int32_t>(static_cast<uint32_t>(lw[j]) * x[j]);
    linear += static_cast<uint32_t>(prod >> 11);
  }
  // Only reports; the vote is still computed.
  if (static_cast<int32_t>(linear) >= 62260) FdAssertError();
  uint32_t quad = 0;
  for (int i = 0; i < kFdSvmDim; ++i) {
    const int32_t* qw = model->quad_w + (static_cast<size_t>(kFdSvmDim) * k + i) * kFdSvmDim;
    uint32_t row = 0;
    for (int j = 0; j < kFdSvmDim; ++j) {
      const uint32_t xx = (x[i] * x[j]) >> 16;
      const int32_t prod = static_cast<int32_t>(xx * static_cast<uint32_t>(qw[j]));
      row += static_cast<uint32_t>(prod >> 3);
    }
    quad += static_cast<uint32_t>(static_cast<int32_t>(row) >> 8);
  }
  const int32_t value = static_cast<int32_t>(linear + quad - static_cast<uint32_t>(model->bias[k]));
  return static_cast<int64_t>(model->polarity[k]) * value > 0 ? 1 : -1;
}

// Mirrors in place, and on odd widths the middle column stays where it is. Any type other than
// FD_FLIP_HORIZONTAL leaves the image unchanged.
void FdSvmClassify::fd_execute_flip(FD_SGrayImg_s* image, FD_FlipType type) {
  if (image == nullptr || image->data == nullptr || type != FD_FLIP_HORIZONTAL) return;
  const uint32_t w = image->width;
  for (uint32_t r = 0; r < image->height; ++r) {
    uint8_t* row = image->data + static_cast<size_t>(r) * w;
    for (uint32_t j = 0; j < w / 2; ++j) {
      const uint8_t t = row[j];
      row[j] = row[w - 1 - j];
      row[w - 1 - j] = t;
    }
  }
}

// Both images use the source width as row stride, so dst must hold src height rows of that width.
void FdSvmClassify::fd_execute_horizontal_flip(const FD_SGrayImg_s* src, FD_SGrayImg_s* dst) {
  if (src == nullptr || dst == nullptr || src->data == nullptr || dst->data == nullptr) return;
  const uint32_t w = src->width;
  for (uint32_t r = 0; r < src->height; ++r) {
    const uint8_t* in = src->data + static_cast<size_t>(r) * w;
    uint8_t* out = dst->data + static_cast<size_t>(r) * w;
    for (uint32_t j = 0; j < w / 2; ++j) {
      out[j] = in[w - 1 - j];
      out[w - 1 - j] = in[j];
    }
  }
}
