// Local-contrast library: per-frame local-contrast and dynamic-contrast tone
// curves (eight points each on a 0..3699 log-luminance scale) from the
// exposure histogram and the local-contrast statistics map.
//
// Log-luminance scale: L = 1024 * log10(Y) of a 12-bit linear level Y.
//
// One object per createInstance, released with p->destroyInstance(p).  Calls
// on one object must not overlap.  All objects share the module's eight
// 3,700-bin statistics histograms: LceMain (and SWDCE_v1p0) of two objects
// must never run at the same time; the caller serialises them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "qvn_algo_status.h"

// Sensor device, one bit per device; any other value gives no object.
typedef enum : int32_t {
  LCE_SENSOR_DEV_MAIN = 1,
  LCE_SENSOR_DEV_SUB = 2,
  LCE_SENSOR_DEV_MAIN_2 = 4,
  LCE_SENSOR_DEV_SUB_2 = 8,
} eLCESensorDev_T;

// Feature identifiers of QVNLce::LceFeatureCtrl.
enum {
  QVNLCE_FEATURE_SET_ENV_INFO = 1,
  QVNLCE_FEATURE_SET_PROC_INFO = 2,
  QVNLCE_FEATURE_GET_RESULT = 3,
  QVNLCE_FEATURE_GET_EXIF = 4,
  QVNLCE_FEATURE_CONFIG_SMOOTH = 5,
  QVNLCE_FEATURE_CONFIG_FLARE = 6,
  QVNLCE_FEATURE_CONFIG_ENHANCE_FACTOR = 7,
};

#define LCE_CURVE_POINTS 8
#define LCE_AE_HIST_BINS 128
#define LCE_LV_TBL_SIZE 19
#define LCE_DR_TBL_ROWS 11
#define LCE_SLOPE_IDX_SIZE 12
#define LCE_HW_REG_WORDS 14
#define LCE_EXIF_WORDS 123
#define LCE_LCSO_MIN_SIZE 100
#define LCE_LCSO_MAX_SIZE 384
#define LCE_LUMA_LEVELS 3700  // log-luminance values 0..3699

// Local-contrast tuning (528 words).  "LV table": 19 entries by LV index
// (LV / 10 in tenths of LV).
typedef struct {
  int32_t i4HistCCLB;  // neighbour differences up to this are flat
  int32_t i4HistCCUB;  // differences from this up are not counted
  int32_t i4LCESeg;
  int32_t i4LCEContrastRatio;
  int32_t i4LCEHistYThr;
  int32_t i4SlopeLow;   // smallest linear slope, 256 = 1.0
  int32_t i4SlopeHigh;  // largest linear slope at knot i4BlacKeep
  int32_t i4SlopeTop;
  int32_t i4DetailRangeRatio;  // per-mille activity level of the detail measure
  int32_t i4CenSlopeMin;
  int32_t i4BlacKeep;  // slope knot 0 (log scale)
  int32_t i4FixedPt1;
  int32_t i4FixedPt2;
  int32_t i4FixedPt3;
  int32_t i4FixedPt4;
  int32_t i4LittleDetailThr;  // smallest accepted sum of the eight curve inputs
  int32_t i4Reserved40;
  int32_t i4SlopeSegEnable;
  int32_t i4SlopeHighPt1;
  int32_t i4SlopeHighPt2;
  int32_t i4SlopeHighPt3;
  int32_t i4SlopeHighPt4;
  int32_t i4LCETbl[LCE_DR_TBL_ROWS][LCE_LV_TBL_SIZE];  // row: DR index; 0..13 dark, 14..18 bright spread
  int32_t i4CenSlopeEnhance[LCE_SLOPE_IDX_SIZE];
  int32_t i4LVTargetTbl[LCE_LV_TBL_SIZE];
  int32_t i4BrightRatioTbl[LCE_LV_TBL_SIZE];
  int32_t i4BrightLimitTbl[LCE_LV_TBL_SIZE];
  int32_t i4FlatBrightTHTbl[LCE_LV_TBL_SIZE];
  int32_t i4FlatHiBoundTbl[LCE_LV_TBL_SIZE];
  int32_t i4FlatLoBoundTbl[LCE_LV_TBL_SIZE];
  int32_t i4LumaProbHiTbl[LCE_LV_TBL_SIZE];
  int32_t i4LumaProbLoTbl[LCE_LV_TBL_SIZE];
  int32_t i4FlatMinIdxTbl[LCE_LV_TBL_SIZE];
  int32_t i4MaxGainTbl[LCE_LV_TBL_SIZE];
  int32_t i4TargetLimitTbl[LCE_LV_TBL_SIZE];
  int32_t i4FaceLceEnable;
  int32_t i4FaceAlgoSel;
  int32_t i4FaceAux;
  int32_t i4FaceLoGainRatio;  // 128 = 1.0
  int32_t i4FaceHiGainRatio;  // 128 = 1.0
  int32_t i4FaceBrightTH;     // face-histogram bin 0..127
  int32_t i4FaceMaxGainLowLV;
  int32_t i4FaceMaxGainHighLV;
  int32_t i4FaceLVLow;
  int32_t i4FaceLVHigh;
  int32_t i4FaceProbWeight;  // 128 = 1.0
  int32_t i4FaceSlopeBlend;  // 256 = 1.0
  int32_t i4FaceSlopeEnable;
  int32_t i4FaceSlopeHigh[5];
  int32_t i4FaceSlopeLow;
  int32_t i4FaceBrightRatio;  // per mille, at least 700
  int32_t i4FaceCropRatioX;   // percent, 1..100
  int32_t i4FaceCropRatioY;
  int32_t i4FaceDownRatioTbl[LCE_LV_TBL_SIZE];
  int32_t i4Reserved7B4[LCE_LV_TBL_SIZE];
  int32_t i4FaceCenSlopeEnhance[LCE_SLOPE_IDX_SIZE];
  // Smoothing speeds of the published curve, percent.  While the target
  // stays the same (locked) and the exposure still, a curve that comes back
  // to one it took (the smoothing step and the constraints undoing each
  // other) is published held there, so a still scene settles; the smoothing
  // goes on round the cycle beneath, so when the target or the exposure
  // moves the curve goes on from where it would be without the hold.
  int32_t i4LCEPosSpeed;
  int32_t i4LCENegSpeed;
  int32_t i4LCESpeed4AEStable;
  int32_t i4FlareEnable;
} QVN_AUTO_LCE_TUNING_T;

// Dynamic-contrast tuning.  "By LV" tables: entries 0..8 by LV / 20, entries
// 9..17 a second parameter by the same index, entry 18 unused.
typedef struct {
  // Percent of the remaining distance per frame.  The dynamic-contrast curve
  // takes such a step only on frames whose exposure index moved (i4DeltaIdx
  // not 0); at 100 it takes its target on every frame.  Below 100 it stops
  // wherever it stands once the exposure settles, short of its target: on a
  // still dim room with a bright window, 817 of 991 drawn tunings with a
  // speed below 100 ended off the target, by a median of 14 and up to 947
  // log-luminance codes.  An exposure that never moves leaves the curve at
  // the identity.
  int32_t i4DceSpeed;
  int32_t rDCELuts[LCE_DR_TBL_ROWS][LCE_LV_TBL_SIZE];  // row: DR index; dark, bright weight
  int32_t i4FaceHEWtTbl[LCE_LV_TBL_SIZE];
  int32_t i4SkyThrTbl[LCE_LV_TBL_SIZE];     // sky luminance, sky limit luminance
  int32_t i4SkyOnOffTbl[LCE_LV_TBL_SIZE];   // share for full protection, share below which it is off
  int32_t i4SlopeMaxTbl[LCE_LV_TBL_SIZE];   // largest linear slope times 100
  int32_t i4FaceProtectTbl[LCE_LV_TBL_SIZE];  // face bound, face lift
  int32_t i4Reserved[886];
} QVN_AUTO_DCE_TUNING_T;

// Tuning record.
typedef struct {
  QVN_AUTO_LCE_TUNING_T rLCETuning;
  QVN_AUTO_DCE_TUNING_T rDCETuning;
} QVN_LCE_ENV_INFO_STRUCT;

// Exposure information of the frame; bytes not named are ignored.
typedef struct {
  uint8_t reserved0[24];
  int32_t i4LV;  // LV times 10
  uint8_t reserved1[4];
  int16_t i2FlareOffset;  // 16 per histogram bin
  uint8_t reserved2[30];
  uint32_t u4AEHist[LCE_AE_HIST_BINS];  // darkest first
  uint8_t reserved3[4];
  int32_t i4AEStable;
  int32_t i4EVRatio;  // 1024 = 1.0
  int32_t i4DeltaIdx;
  int32_t i4EVIdxBase;
  int32_t bAETouch;
  uint8_t reserved4[4];
  uint32_t u4FDT;       // face target luminance
  uint32_t u4FaceProb;  // face probability
  int32_t i4FaceNum;    // 1..9 valid
  uint8_t reserved5[4];
  uint32_t u4FDY;  // face luminance
  uint8_t reserved6[4];
  int32_t i4FaceX0;  // face box, -1000..1000 across the image
  int32_t i4FaceX1;
  int32_t i4FaceY0;
  int32_t i4FaceY1;
  int32_t i4LMX0;  // landmark box, same scale
  int32_t i4LMX1;
  int32_t i4LMY0;
  int32_t i4LMY1;
  int32_t bFaceNewAlgo;
  uint32_t u4MaxGain;
  int32_t bIsMaxIndexStable;
  int32_t i4StableSrc;  // 0: stability from i4AEStable, else bIsMaxIndexStable
} LCE_AE_INFO_T;

// Local-contrast statistics: a map of u16 log luminances, row after row.
// Packed to 4 bytes so that the pointer sits at byte 12 on every target.
#pragma pack(push, 4)
typedef struct {
  uint32_t u4Width;       // cells, 100..384
  uint32_t u4Height;      // cells, 100..384
  uint32_t u4FrameWidth;  // row pitch in cells, u4Width..384
  const uint16_t* pLCSO;  // each cell 0..3699
  uint8_t reserved[192 - 12 - sizeof(const uint16_t*)];
} LCE_LCS_INFO_T;
#pragma pack(pop)

// Frame record.
typedef struct {
  LCE_AE_INFO_T rAEInfo;
  LCE_LCS_INFO_T rLCSInfo;
} QVN_LCE_PROC_INFO_STRUCT;

// Result record.
typedef struct {
  int32_t TC_P[LCE_CURVE_POINTS];  // local-contrast curve inputs
  int32_t TC_O[LCE_CURVE_POINTS];  // local-contrast curve outputs
  int32_t CenSlopeMax;
  int32_t CenSlopeMin;
  int32_t i4HWLCEReg[LCE_HW_REG_WORDS];
  int32_t DCE_TC_P[LCE_CURVE_POINTS];  // dynamic-contrast curve inputs
  int32_t DCE_TC_O[LCE_CURVE_POINTS];  // dynamic-contrast curve outputs
} QVN_LCE_RESULT_INFO_STRUCT;

// Debug record, rewritten after every frame.
typedef struct {
  int32_t i4Value[LCE_EXIF_WORDS];
} QVN_LCE_EXIF_INFO_STRUCT;

static_assert(sizeof(QVN_AUTO_LCE_TUNING_T) == 2112, "local-contrast tuning size");
static_assert(offsetof(QVN_AUTO_LCE_TUNING_T, i4Reserved40) == 0x40, "i4Reserved40 offset");
static_assert(offsetof(QVN_AUTO_LCE_TUNING_T, i4Reserved7B4) == 0x7B4, "i4Reserved7B4 offset");
static_assert(offsetof(QVN_AUTO_LCE_TUNING_T, i4FlareEnable) == 2108, "i4FlareEnable offset");
static_assert(offsetof(QVN_AUTO_DCE_TUNING_T, rDCELuts) == 4, "rDCELuts offset");
static_assert(offsetof(QVN_AUTO_DCE_TUNING_T, i4FaceHEWtTbl) == 840, "i4FaceHEWtTbl offset");
static_assert(offsetof(QVN_AUTO_DCE_TUNING_T, i4SkyThrTbl) == 916, "i4SkyThrTbl offset");
static_assert(offsetof(QVN_AUTO_DCE_TUNING_T, i4SkyOnOffTbl) == 992, "i4SkyOnOffTbl offset");
static_assert(offsetof(QVN_AUTO_DCE_TUNING_T, i4SlopeMaxTbl) == 1068, "i4SlopeMaxTbl offset");
static_assert(offsetof(QVN_AUTO_DCE_TUNING_T, i4FaceProtectTbl) == 1144, "i4FaceProtectTbl offset");
static_assert(sizeof(QVN_LCE_ENV_INFO_STRUCT) == 6876, "tuning record size");
static_assert(offsetof(QVN_LCE_ENV_INFO_STRUCT, rDCETuning) == 2112, "rDCETuning offset");
static_assert(offsetof(LCE_AE_INFO_T, i4LV) == 24, "i4LV offset");
static_assert(offsetof(LCE_AE_INFO_T, i2FlareOffset) == 32, "i2FlareOffset offset");
static_assert(offsetof(LCE_AE_INFO_T, u4AEHist) == 64, "u4AEHist offset");
static_assert(offsetof(LCE_AE_INFO_T, i4AEStable) == 580, "i4AEStable offset");
static_assert(offsetof(LCE_AE_INFO_T, bAETouch) == 596, "bAETouch offset");
static_assert(offsetof(LCE_AE_INFO_T, u4FDT) == 604, "u4FDT offset");
static_assert(offsetof(LCE_AE_INFO_T, i4FaceNum) == 612, "i4FaceNum offset");
static_assert(offsetof(LCE_AE_INFO_T, u4FDY) == 620, "u4FDY offset");
static_assert(offsetof(LCE_AE_INFO_T, i4FaceX0) == 628, "i4FaceX0 offset");
static_assert(offsetof(LCE_AE_INFO_T, i4LMX0) == 644, "i4LMX0 offset");
static_assert(offsetof(LCE_AE_INFO_T, bFaceNewAlgo) == 660, "bFaceNewAlgo offset");
static_assert(offsetof(LCE_AE_INFO_T, i4StableSrc) == 672, "i4StableSrc offset");
static_assert(sizeof(LCE_AE_INFO_T) == 676, "exposure information size");
static_assert(offsetof(LCE_LCS_INFO_T, pLCSO) == 12, "pLCSO offset");
static_assert(sizeof(LCE_LCS_INFO_T) == 192, "statistics record size");
static_assert(offsetof(QVN_LCE_PROC_INFO_STRUCT, rLCSInfo) == 676, "rLCSInfo offset");
static_assert(sizeof(QVN_LCE_PROC_INFO_STRUCT) == 868, "frame record size");
static_assert(offsetof(QVN_LCE_RESULT_INFO_STRUCT, i4HWLCEReg) == 72, "i4HWLCEReg offset");
static_assert(offsetof(QVN_LCE_RESULT_INFO_STRUCT, DCE_TC_P) == 128, "DCE_TC_P offset");
static_assert(sizeof(QVN_LCE_RESULT_INFO_STRUCT) == 192, "result record size");
static_assert(sizeof(QVN_LCE_EXIF_INFO_STRUCT) == 492, "debug record size");

class QVNLce {
 public:
  // A new object for `dev` (1, 2, 4 or 8), owned by the caller until
  // destroyInstance; null for any other value.
  static QVNLce* createInstance(eLCESensorDev_T dev);

  // Call on the object itself: p->destroyInstance(p).
  virtual void destroyInstance(QVNLce* obj) = 0;
  virtual ~QVNLce() {}
  virtual QVN_ALGO_STATUS_ENUM LceInit(void* pInitData, void* pReserved);
  virtual QVN_ALGO_STATUS_ENUM LceMain();
  virtual QVN_ALGO_STATUS_ENUM LceExit();
  virtual QVN_ALGO_STATUS_ENUM LceReset();
  virtual QVN_ALGO_STATUS_ENUM LceFeatureCtrl(uint32_t featureId, void* pIn, void* pOut);

 protected:
  QVNLce() {}
  QVNLce(const QVNLce&) = delete;
  QVNLce& operator=(const QVNLce&) = delete;
};
