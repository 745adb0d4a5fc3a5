// Face verifier: fixed-point HOG features of a 24 x 24 patch and an
// ensemble of 17 weak quadratic SVMs.
#pragma once

#include <cstdint>

#include "facedetect.h"  // fd_ensemble_svm_model_int

constexpr int kFdSvmPatch = 24;              // patch edge
constexpr int kFdSvmBlocks = FD_SVM_BLOCKS;  // HOG blocks and weak SVMs
constexpr int kFdSvmDim = FD_SVM_DIM;        // features per block: 2 x 2 cells x 10 bins
constexpr int kFdSvmFeatures = kFdSvmBlocks * kFdSvmDim;  // 680
constexpr int kFdHogPlane = 36;        // magnitude/orientation planes, patch at (6, 6)

struct FD_SGrayImg_s {
  uint8_t* data;  // row stride = width
  uint32_t width;
  uint32_t height;
};

struct FD_SGradImg_s {
  int16_t* gx;
  int16_t* gy;
  uint32_t width;
  uint32_t height;
};

struct fd_hog_parameter_s {
  struct {
    int32_t x;
    int32_t y;
  } block_pos[kFdSvmBlocks];
  uint8_t block_num;
  uint8_t cells_per_side;
  uint8_t cell_size;
  uint8_t bin_num;
};
static_assert(sizeof(fd_hog_parameter_s) == 140, "HOG parameter layout");

// 1 mirrors left to right; any other value leaves the image unchanged.
enum FD_FlipType : int32_t { FD_FLIP_NONE = 0, FD_FLIP_HORIZONTAL = 1 };
// 2: L2, clip, L2 again; any other value: L2 only.
enum FD_SNormalType : int32_t { FD_NORMAL_L2 = 1, FD_NORMAL_L2_CLIP_L2 = 2 };

// Spatial weight of a pixel in a 12 x 12 block (sums to 65,440).
extern const uint16_t kFdHogWeight[12][12];

// Whether a model keeps the verifier inside its work area: weak_num at most
// 17, dim 40, cell_size 6, all arrays present, anchors in 0..23.
bool FdSvmModelUsable(const fd_ensemble_svm_model_int* model);

// The four built-in models (upright and tilted of fd model 0 and 1): only
// the rows that are given are filled in, every other entry is zero.
extern const fd_ensemble_svm_model_int kFdBuiltinSvmUpright0;
extern const fd_ensemble_svm_model_int kFdBuiltinSvmTilted0;
extern const fd_ensemble_svm_model_int kFdBuiltinSvmUpright1;
extern const fd_ensemble_svm_model_int kFdBuiltinSvmTilted1;

// Features and fixed-point arithmetic; one instance serves one thread.
class FdSvmHog {
 public:
  static FdSvmHog* getInstance();
  virtual void destroyInstance();
  virtual ~FdSvmHog() = default;

  void fd_set_hog_param(fd_hog_parameter_s* param, const uint8_t* xs, const uint8_t* ys, uint8_t block_num,
                        uint8_t cell_size, uint8_t cells_per_side, uint8_t bin_num);
  void fd_hog_calc_grad_x(FD_SGrayImg_s image, int16_t* plane);
  void fd_hog_calc_grad_y(FD_SGrayImg_s image, int16_t* plane);
  void fd_hog_extract(FD_SGradImg_s grad, fd_hog_parameter_s param, uint32_t* features);
  void fd_hog_normalize(uint32_t* block, uint32_t count, uint32_t clip, FD_SNormalType type);

  uint32_t fd_xsqrt(uint32_t a, int32_t q);
  int32_t fd_xmul_64(int32_t a, int32_t b, int32_t q);
  int32_t fd_xdiv(int32_t a, int32_t b, int32_t q);
  int32_t fd_xatan2_poly3(int32_t y, int32_t x);
  int32_t fd_xatan2(int32_t y, int32_t x, int32_t q);
  int32_t fd_xatan(int32_t x, int32_t q);
  uint32_t fd_hog_L2_norm(const uint32_t* v, uint32_t n);
  uint32_t fd_hog_L2_norm_shift(const uint32_t* v, uint32_t n);

  // Work area, overwritten by every score.
  int16_t grad_x[kFdSvmPatch * kFdSvmPatch];
  int16_t grad_y[kFdSvmPatch * kFdSvmPatch];
  uint32_t features[kFdSvmFeatures];
  uint32_t magnitude[kFdHogPlane * kFdHogPlane];
  uint32_t orientation[kFdHogPlane * kFdHogPlane];  // |f| | bin << 16 | neighbour << 24
};

// The ensemble and the flips; owns its own FdSvmHog.
class FdSvmClassify {
 public:
  static FdSvmClassify* getInstance();
  virtual void destroyInstance();
  virtual ~FdSvmClassify();

  // Ensemble score of a patch of at most 24 x 24.
  int32_t fd_svm_classify_int(FD_SGrayImg_s patch, fd_hog_parameter_s param,
                              const fd_ensemble_svm_model_int* model);
  // +1 or -1: weak SVM k on the full 680-entry feature vector.
  int32_t fd_weak_svm_classify_int(const uint32_t* features, const fd_ensemble_svm_model_int* model, int32_t k);
  void fd_execute_flip(FD_SGrayImg_s* image, FD_FlipType type);
  void fd_execute_horizontal_flip(const FD_SGrayImg_s* src, FD_SGrayImg_s* dst);

  FdSvmHog* hog() { return hog_; }

 private:
  FdSvmClassify() = default;
  FdSvmHog* hog_ = nullptr;
};
