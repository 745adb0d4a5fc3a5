// Video stabilization library: turns each frame's window motion vectors and
// gyro sample into the crop offset of the output window.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "qvn_algo_status.h"

// Module number of this library in the status word.
#define QVN_EIS_MODULE 5u

// The library's status words (module 5).
constexpr QVN_ALGO_STATUS_ENUM EisStatus(QVN_ALGO_STATUS_ENUM status) {
  return static_cast<QVN_ALGO_STATUS_ENUM>(QvnStatusForModule(status, QVN_EIS_MODULE));
}
constexpr QVN_ALGO_STATUS_ENUM EIS_STATUS_OK = EisStatus(S_QVN_OK);                            // 0x05000000
constexpr QVN_ALGO_STATUS_ENUM EIS_STATUS_NOT_IMPLEMENTED = EisStatus(E_QVN_NOT_IMPLEMENTED);  // 0x85000001
constexpr QVN_ALGO_STATUS_ENUM EIS_STATUS_INVALID_PARAM = EisStatus(E_QVN_INVALID_PARAM);      // 0x85000005
constexpr QVN_ALGO_STATUS_ENUM EIS_STATUS_WORKBUF = EisStatus(E_QVN_WORKBUF_OR_FORMAT);        // 0x85000008
constexpr QVN_ALGO_STATUS_ENUM EIS_STATUS_NULL_PROC_INFO = EisStatus(E_QVN_NULL_PROC_INFO);    // 0x85000009
constexpr QVN_ALGO_STATUS_ENUM EIS_STATUS_WRONG_IMAGE_SIZE = EisStatus(E_QVN_WRONG_IMAGE_SIZE);  // 0x8500000B
constexpr QVN_ALGO_STATUS_ENUM EIS_STATUS_RESOURCE_FAIL = EisStatus(E_QVN_RESOURCE_FAIL);      // 0x8500000C

// Feature identifiers of QVNEis::EisFeatureCtrl.
enum {
  QVNEIS_FEATURE_SET_PROC_INFO = 1,
  QVNEIS_FEATURE_GET_WORKBUF_SIZE = 3,
  QVNEIS_FEATURE_SET_WORKBUF = 4,
  QVNEIS_FEATURE_CHECK_OUTPUT = 5,
  QVNEIS_FEATURE_SAVE_LOG = 6,
  QVNEIS_FEATURE_GET_ORI_GMV = 7,
  QVNEIS_FEATURE_GET_PLUS_INFO = 8,
};

#define EIS_MAX_WIN_NUM 32
#define EIS_WORKBUF_BASE_SIZE 1500000u
#define EIS_LOG_RECORD_SIZE 1472u
#define EIS_LOG_RECORD_NUM 1000u

// Tuning record.
typedef struct {
  uint32_t sensitivity;          // 0..2
  uint32_t filter_small_motion;  // 0..1
  uint32_t adv_shake_ext;        // 0..1: run the gyro-aided stage
  float stabilization_strength;  // 0.5..0.95
  uint32_t new_tru_th;           // 0..100
  uint32_t vot_th;               // 1..15
  uint32_t votb_enlarge_size;    // 0..1280, 1/256 pixel
  uint32_t min_s_th;             // 10..100
  uint32_t vec_th;               // 0..16
  int32_t spring_th;             // whole pixels
  int32_t spring_k1;             // 1/128
  int32_t spring_k2;             // 1/128
  uint32_t gmv_pan_weight[4];
  uint32_t gmv_weight[4];
  uint32_t cmv_pan_weight[4];
  uint32_t cmv_weight[4];
  uint32_t vot_his_method;   // 0 absolute, 1 smoothed histogram
  uint32_t smooth_his_step;  // 2..6
} EIS_TUNING_PARA_STRUCT;

// Init record.
typedef struct {
  EIS_TUNING_PARA_STRUCT eis_tuning_data;
  uint32_t debug_log_enable;
  uint32_t reserved;
} EIS_SET_ENV_INFO_STRUCT;

// Hardware motion statistics, one entry per window.
typedef struct {
  int32_t i4LMV_X[EIS_MAX_WIN_NUM];   // 1/256 pixel
  int32_t i4LMV_Y[EIS_MAX_WIN_NUM];   // 1/256 pixel
  int32_t i4LMV_X2[EIS_MAX_WIN_NUM];  // second-best vector, whole pixels
  int32_t i4LMV_Y2[EIS_MAX_WIN_NUM];
  uint32_t u4NewTrust_X[EIS_MAX_WIN_NUM];
  uint32_t u4NewTrust_Y[EIS_MAX_WIN_NUM];
  uint32_t u4SAD[EIS_MAX_WIN_NUM];
  uint32_t u4SAD2[EIS_MAX_WIN_NUM];  // debug log only
  uint32_t u4AVG[EIS_MAX_WIN_NUM];   // debug log only
} EIS_STATISTIC_STRUCT;

// Per-frame input.
typedef struct {
  EIS_STATISTIC_STRUCT eis_state;
  uint32_t image_width;
  uint32_t image_height;
  uint32_t crop_width;
  uint32_t crop_height;
  uint32_t gyro_valid;
  uint32_t reserved0;
  float gyro[3];
  uint32_t reserved1[3];
  int32_t stat_scale_x;
  int32_t stat_scale_y;
  uint32_t window_count;  // at most EIS_MAX_WIN_NUM
} EIS_SET_PROC_INFO_STRUCT;

// Crop offset (top-left corner of the crop inside the image), 1/256 pixel.
typedef struct {
  int32_t i4CropOffsetX;
  int32_t i4CropOffsetY;
} EIS_RESULT_INFO_STRUCT;

typedef struct {
  void* pBuffer;
  uint32_t u4Size;
} EIS_SET_LOG_BUFFER_STRUCT;

// Unsmoothed global motion of the last frame, 1/256 pixel.
typedef struct {
  int32_t i4GMVx;
  int32_t i4GMVy;
} EIS_GMV_INFO_STRUCT;

typedef struct {
  float GMVx;  // pixels
  float GMVy;
  uint32_t ConfX;  // sum of window weights
  uint32_t ConfY;
} EIS_GET_PLUS_INFO_STRUCT;

// Working buffer of the gyro-aided stage and its size.
typedef struct {
  void* pBuffer;
  uint32_t u4Size;
} EIS_PLUS_CORE_LOG_BUF_STRUCT;

typedef struct {
  EIS_PLUS_CORE_LOG_BUF_STRUCT* pLogBuf;
} EIS_PLUS_CORE_SAVE_LOG_STRUCT;

static_assert(sizeof(EIS_TUNING_PARA_STRUCT) == 120, "tuning record size");
static_assert(offsetof(EIS_TUNING_PARA_STRUCT, spring_th) == 36, "spring_th offset");
static_assert(offsetof(EIS_TUNING_PARA_STRUCT, cmv_weight) == 96, "cmv_weight offset");
static_assert(offsetof(EIS_TUNING_PARA_STRUCT, smooth_his_step) == 116, "smooth_his_step offset");
static_assert(sizeof(EIS_SET_ENV_INFO_STRUCT) == 128, "init record size");
static_assert(sizeof(EIS_STATISTIC_STRUCT) == 1152, "statistics block size");
static_assert(offsetof(EIS_SET_PROC_INFO_STRUCT, image_width) == 1152, "image_width offset");
static_assert(offsetof(EIS_SET_PROC_INFO_STRUCT, gyro_valid) == 1168, "gyro_valid offset");
static_assert(offsetof(EIS_SET_PROC_INFO_STRUCT, gyro) == 1176, "gyro offset");
static_assert(offsetof(EIS_SET_PROC_INFO_STRUCT, stat_scale_x) == 1200, "stat_scale_x offset");
static_assert(offsetof(EIS_SET_PROC_INFO_STRUCT, window_count) == 1208, "window_count offset");
static_assert(sizeof(EIS_RESULT_INFO_STRUCT) == 8, "result size");
static_assert(sizeof(EIS_GMV_INFO_STRUCT) == 8, "gmv record size");
static_assert(sizeof(EIS_GET_PLUS_INFO_STRUCT) == 16, "plus info size");

class QVNEis {
 public:
  // A new, independent object; release it with destroyInstance().
  static QVNEis* createInstance();

  virtual void destroyInstance() = 0;
  virtual ~QVNEis() {}
  virtual QVN_ALGO_STATUS_ENUM EisInit(void* initRecord);
  virtual QVN_ALGO_STATUS_ENUM EisMain(EIS_RESULT_INFO_STRUCT* result);
  virtual QVN_ALGO_STATUS_ENUM EisReset();
  virtual QVN_ALGO_STATUS_ENUM EisFeatureCtrl(unsigned int featureId, void* in, void* out);

 protected:
  QVNEis() {}
  QVNEis(const QVNEis&) = delete;
  QVNEis& operator=(const QVNEis&) = delete;
};
