// Face-detection library: layouts of the trained tables the detection
// engine walks, the face cascade and the verification models that the
// candidate table (fd_cal_struct of facedetect.h) points at.
#pragma once

#include <stdint.h>

// One weak classifier of a cascade (16 bytes): the confidence of each of 12
// feature-value bins, the stage offset subtracted before it is added, and
// the bins' start and width.
typedef struct UTL_CASCADED_CLASSIFIERS_STRUCT {
  int8_t lut[12];
  int8_t stage_offset;
  uint8_t reserved;
  uint8_t bin_width;
  int8_t bin_start;
} UTL_CASCADED_CLASSIFIERS_STRUCT;

// Face cascade (268,000 bytes).  For FDModel 0 the upright section has
// FD_MODEL0_UPRIGHT_COUNT weak classifiers and the tilted section
// FD_MODEL0_TILTED_COUNT (u and t below), for FDModel 1 the FD_MODEL1_
// counts.  classifiers: the upright section from slot 0, the tilted one
// from slot u.  type_codes: one run of feature-type codes per search frame,
// of the frame's section size; the run of frame f starts at 0 (f = 1), u (2),
// u + t (3), u + 2t (4), u + 3t (5), u + 4t (6), 2u + 4t (7), 3u + 4t (8),
// 3u + 5t .. 3u + 8t (9 .. 12).  Frames 1, 6, 7 and 12 use the upright
// section, the others the tilted one.  corners: {x0, x1, y0, y1} per
// classifier slot (the engine reads the first u + t entries); every
// feature must stay inside the 24-pixel window, or the frame is not
// scanned.
#define FD_CASCADE_SLOTS 2000
#define FD_CASCADE_TYPE_BYTES 12000
#define FD_CASCADE_CORNER_SLOTS 28000
#define FD_MODEL0_UPRIGHT_COUNT 515
#define FD_MODEL0_TILTED_COUNT 465
#define FD_MODEL1_UPRIGHT_COUNT 561
#define FD_MODEL1_TILTED_COUNT 561

typedef struct FD_CASCADE_MODEL {
  UTL_CASCADED_CLASSIFIERS_STRUCT classifiers[FD_CASCADE_SLOTS];
  uint8_t type_codes[FD_CASCADE_TYPE_BYTES];
  int16_t corners[FD_CASCADE_CORNER_SLOTS][4];
} FD_CASCADE_MODEL;

// Verification model: an ensemble of at most FD_SVM_BLOCKS weak quadratic
// SVMs on the HOG features of a 24 x 24 patch, one block each.  The arrays
// are [weak_num][dim] (linear_w) and [weak_num][dim][dim] (quad_w); the 17
// block anchors lie in 0..23.  The engine uses a model only with weak_num
// at most 17, dim FD_SVM_DIM, cell_size 6 and every array present;
// otherwise its candidates do not pass.
#define FD_SVM_BLOCKS 17
#define FD_SVM_DIM 40

typedef struct fd_ensemble_svm_model_int {
  const int32_t* linear_w;
  const int32_t* quad_w;
  const uint8_t* block_x;   // [17] block anchor columns
  const uint8_t* block_y;   // [17] block anchor rows
  const int8_t* polarity;   // [weak_num] +1 or -1
  const int32_t* bias;      // [weak_num]
  const int32_t* alpha;     // [weak_num] vote weights
  uint8_t weak_num;
  uint8_t reserved0;
  uint16_t dim;
  uint8_t cell_size;
  uint8_t reserved1[3];
} fd_ensemble_svm_model_int;

#ifdef __cplusplus
static_assert(sizeof(UTL_CASCADED_CLASSIFIERS_STRUCT) == 16, "weak classifier layout");
static_assert(sizeof(FD_CASCADE_MODEL) == 268000, "cascade model layout");
#endif
