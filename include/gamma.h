// Gamma library: one object per sensor device that turns each frame's
// histogram and exposure data into a 193-point global tone curve.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "qvn_algo_status.h"

// Sensor device, one bit per device.
typedef enum : int32_t {
  GMA_SENSOR_DEV_MAIN = 1,
  GMA_SENSOR_DEV_SUB = 2,
  GMA_SENSOR_DEV_MAIN_2 = 4,
  GMA_SENSOR_DEV_SUB_2 = 8,
} eGMASensorDev_T;

typedef enum : int32_t {
  GMA_MODE_FIXED = 0,
  GMA_MODE_ADAPTIVE = 1,
} GMA_MODE_T;

// Feature identifiers of QVNGma::GmaFeatureCtrl.
enum {
  QVNGMA_FEATURE_SET_ENV_INFO = 1,
  QVNGMA_FEATURE_SET_PROC_INFO = 2,
  QVNGMA_FEATURE_GET_RESULT = 3,
  QVNGMA_FEATURE_GET_EXIF = 4,
  QVNGMA_FEATURE_CONFIG_SMOOTH = 5,
  QVNGMA_FEATURE_CONFIG_FLARE = 6,
  QVNGMA_FEATURE_CONFIG_ENHANCE_FACTOR = 7,
  QVNGMA_FEATURE_CONFIG_MODE = 8,
  QVNGMA_FEATURE_GET_DECODEDATA = 9,
  QVNGMA_FEATURE_GET_ENCODEDATA = 10,
};

#define GMA_CURVE_SIZE 193
#define GMA_HIST_BINS 128
#define GMA_CONTRAST_TBL_SIZE 11
#define GMA_LV_TBL_SIZE 20
#define GMA_EXIF_WORDS 33

typedef struct {
  int32_t Enable;
  int32_t i4WaitAEStable;
  int32_t i4Speed;  // 0..10, tenths of the remaining distance per frame
} GMA_SMOOTH_T;

// Reshaping of the contrast curve (NVRAMTbl1), done when an adaptive tuning
// is set with Enable 1.  The entry at input node x (12-bit scale) is
// multiplied by
//   CenterPt * (K + 1) / (CenterPt * K + x),
// K = LowCurve / 100 below CenterPt and HighCurve / 100 from it on, and
// rounded; entry 0 is kept.  The result is not clamped.  With HighCurve >= 0
// the factor is at most 1 from CenterPt on; below CenterPt it lies between 1
// and (LowCurve + 100) / LowCurve (CenterPt / x for LowCurve 0).  So the
// curve stays inside 0..1023 when LowCurve and HighCurve are 0 or more and
// every entry below CenterPt is at most 1023 / factor, for instance when the
// curve below CenterPt lies on or under the line from 0 to 1023 at CenterPt.
// Tone curves usually lie above that line: 1023 (x / 4095)^0.3 reshaped with
// CenterPt 3886, LowCurve 70 and HighCurve 10 peaks at 1193 (141 entries
// above 1023) and falls at 87 of its 191 steps.  A negative LowCurve or
// HighCurve can make the factor negative or unbounded (an entry whose factor
// is not finite is kept); CenterPt <= 0 keeps the curve as tuned.
typedef struct {
  int32_t Enable;
  int32_t CenterPt;
  int32_t LowPercent;  // logged only
  int32_t LowCurve;
  int32_t HighCurve;
  int32_t HighPercent;  // logged only
  int32_t SlopeH;       // logged only
  int32_t SlopeL;       // logged and reported in the debug record
} GMA_CURVE_T;

typedef struct {
  int32_t Enable;
} GMA_FLARE_T;

// Tuning record.
typedef struct {
  int32_t NVRAMTbl0[GMA_CURVE_SIZE];  // normal curve
  int32_t NVRAMTbl1[GMA_CURVE_SIZE];  // contrast curve
  int32_t NVRAMTbl2[GMA_CURVE_SIZE];  // night curve
  int32_t NVRAMTbl3[GMA_CURVE_SIZE];  // face curve
  GMA_MODE_T eGMAMode;
  int32_t i4LowContrastThr;
  int32_t i4LowContrastRatio;
  int32_t i4LowContrastSeg;
  // Blend weights in percent.  Inside 0..100 every blend lies between its
  // two curves; other values extrapolate, and the curve is not clamped.
  int32_t ContrastTbl[GMA_CONTRAST_TBL_SIZE];
  int32_t LVTbl[GMA_LV_TBL_SIZE];
  int32_t NightContrastTbl[GMA_CONTRAST_TBL_SIZE];
  int32_t NightLVTbl[GMA_LV_TBL_SIZE];
  GMA_SMOOTH_T GmaSmooth;
  GMA_CURVE_T rGMACurve;
  GMA_FLARE_T rGMAFlare;
} QVN_GMA_ENV_INFO_STRUCT;

// Exposure data of the frame; bytes not named are ignored.
typedef struct {
  uint8_t reserved0[24];
  int32_t i4LV_x10;
  uint8_t reserved1[4];
  int16_t i2FlareOffset;  // 12-bit scale, 16 per histogram bin
  uint8_t reserved2[30];
  uint32_t u4Histogram[GMA_HIST_BINS];  // darkest first
  uint8_t reserved3[4];
  int32_t bAEStable;
  int32_t i4EVRatio;  // 1024 = 1.0
  int32_t bGmaUpdate;
  int32_t FaceProb;
  int32_t FaceNum;
} GMA_AE_INFO_T;

// Frame record.
typedef struct {
  int32_t CurrGMA[GMA_CURVE_SIZE];
  GMA_AE_INFO_T rAEInfo;
} QVN_GMA_PROC_INFO_STRUCT;

// Fixed mode: NVRAMTbl0 as given.  Adaptive mode: inside 0..1023 when the
// blend weights are percentages and the reshaped contrast curve is inside it
// (GMA_CURVE_T); a curve still smoothing away from an earlier tuning's
// curve takes its frames to get there.
typedef struct {
  int32_t i4Curve[GMA_CURVE_SIZE];
} QVN_GMA_RESULT_INFO_STRUCT;

typedef struct {
  int32_t u4Value[GMA_EXIF_WORDS];
} QVN_GMA_EXIF_INFO_STRUCT;

static_assert(sizeof(QVN_GMA_ENV_INFO_STRUCT) == 3400, "gamma tuning record size");
static_assert(offsetof(QVN_GMA_ENV_INFO_STRUCT, eGMAMode) == 3088, "eGMAMode offset");
static_assert(offsetof(QVN_GMA_ENV_INFO_STRUCT, ContrastTbl) == 3104, "ContrastTbl offset");
static_assert(offsetof(QVN_GMA_ENV_INFO_STRUCT, NightLVTbl) == 3272, "NightLVTbl offset");
static_assert(offsetof(QVN_GMA_ENV_INFO_STRUCT, GmaSmooth) == 3352, "GmaSmooth offset");
static_assert(offsetof(QVN_GMA_ENV_INFO_STRUCT, rGMACurve) == 3364, "rGMACurve offset");
static_assert(offsetof(QVN_GMA_ENV_INFO_STRUCT, rGMAFlare) == 3396, "rGMAFlare offset");
static_assert(sizeof(GMA_AE_INFO_T) == 600, "gamma exposure record size");
static_assert(offsetof(GMA_AE_INFO_T, i4LV_x10) == 24, "i4LV_x10 offset");
static_assert(offsetof(GMA_AE_INFO_T, i2FlareOffset) == 32, "i2FlareOffset offset");
static_assert(offsetof(GMA_AE_INFO_T, u4Histogram) == 64, "histogram offset");
static_assert(offsetof(GMA_AE_INFO_T, bAEStable) == 580, "bAEStable offset");
static_assert(offsetof(GMA_AE_INFO_T, FaceNum) == 596, "FaceNum offset");
static_assert(sizeof(QVN_GMA_PROC_INFO_STRUCT) == 1372, "gamma frame record size");
static_assert(sizeof(QVN_GMA_RESULT_INFO_STRUCT) == 772, "gamma result size");
static_assert(sizeof(QVN_GMA_EXIF_INFO_STRUCT) == 132, "gamma debug record size");

class QVNGma {
 public:
  // Returns the object of `dev` (1, 2, 4 or 8), built on first use; null for
  // any other value.  The objects live until the process ends.
  static QVNGma* createInstance(eGMASensorDev_T dev);

  virtual void destroyInstance(QVNGma* obj) = 0;
  virtual ~QVNGma() {}
  virtual QVN_ALGO_STATUS_ENUM GmaInit(void* initData, void* reserved);
  virtual QVN_ALGO_STATUS_ENUM GmaMain();
  virtual QVN_ALGO_STATUS_ENUM GmaExit();
  virtual QVN_ALGO_STATUS_ENUM GmaReset();
  virtual QVN_ALGO_STATUS_ENUM GmaFeatureCtrl(unsigned int featureId, void* in, void* out);

 protected:
  QVNGma() {}
  QVNGma(const QVNGma&) = delete;
  QVNGma& operator=(const QVNGma&) = delete;
};
