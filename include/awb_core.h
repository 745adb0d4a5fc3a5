// Records of the white-balance engine shared by the white-balance core, the
// white-balance object and the camera service.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "awb_gain.h"

// A point of the white-balance colour plane (rotated log ratios).
typedef struct {
  int32_t i4X;
  int32_t i4Y;
} XY_COORDINATE_T;

// A light-source rectangle of the colour plane.  A point (X, Y) lies inside
// when Left <= X < Right and Lower <= Y < Upper.
typedef struct {
  int32_t i4Right;
  int32_t i4Left;
  int32_t i4Upper;
  int32_t i4Lower;
} LIGHT_AREA_T;

// Light sources; every per-light array has eight entries in this order.
typedef enum {
  AWB_LIGHT_STROBE = 0,
  AWB_LIGHT_TUNGSTEN = 1,
  AWB_LIGHT_WARM_FLUORESCENT = 2,
  AWB_LIGHT_FLUORESCENT = 3,
  AWB_LIGHT_CWF = 4,
  AWB_LIGHT_DAYLIGHT = 5,
  AWB_LIGHT_SHADE = 6,
  AWB_LIGHT_DAYLIGHT_FLUORESCENT = 7,
  AWB_LIGHT_NUM = 8,
} AWB_LIGHT_SRC_T;

// Block and parent-block light indices besides the eight lights.
enum {
  AWB_LIGHT_NONE = 8,        // parent block without a dominant light
  AWB_LIGHT_ERR_MOTION = 12, // error with motion
  AWB_LIGHT_MOTION = 13,
  AWB_LIGHT_ERROR = 14,
  AWB_LIGHT_OUTSIDE = 15,    // block outside every light area
};

// Status codes of the white-balance libraries.
enum {
  S_AWB_OK = 0,
  E_AWB_NULL_POINTER_TABLE = (int32_t)0x80000100,
  E_AWB_STATISTICS_ERROR = (int32_t)0x80000302,
  E_AWB_UNSUPPORT_MODE = (int32_t)0x80000303,
  E_AWB_PARAMETER_ERROR = (int32_t)0x80000305,
  E_AWB_NULL_POINTER = (int32_t)0x80000306,
  E_AWB_STATE_ERROR = (int32_t)0x8000030A,
};

// Hardware statistics configuration (272 bytes).
typedef struct {
  int32_t i4WindowSizeX;
  int32_t i4WindowSizeY;
  int32_t i4Reserved0[4];
  int32_t i4NumX;
  int32_t i4NumY;
  int32_t i4Reserved1[12];
  AWB_GAIN_T rPreGain1;
  int32_t i4Reserved2[2];
  int32_t i4PixelCountShift;
  int32_t i4RotationCos;
  int32_t i4RotationSin;
  int32_t i4LightAreaRight[10];
  int32_t i4LightAreaLeft[10];
  int32_t i4LightAreaLower[10];
  int32_t i4LightAreaUpper[10];
} AWB_STAT_CONFIG_T;

// Speed of the convergence.
typedef enum {
  AWB_SPEED_MODE_ONESHOT = 0,
  AWB_SPEED_MODE_SMOOTH_TRANSITION = 1,
} AWB_SPEED_MODE_T;

// Per-frame input of the white-balance object.
//
// i4StatLineSize is in bytes: the distance from one row of block records
// to the next.  A row holds i4NumX basic records of 8 bytes followed by
// i4NumX extended records of 12 bytes, so the line size is at least
// 20 * i4NumX.  handleAWB refuses a frame whose line size is smaller (or
// negative) or whose grid is empty with E_AWB_PARAMETER_ERROR and keeps
// the previous gains; the unit-test files carry line size x rows x 4 bytes
// of converted statistics.
typedef struct {
  void* pAwbStatBuf;          // hardware statistics buffer
  int32_t i4StatLineSize;     // bytes from one statistics row to the next
  int32_t eAWBSpeedMode;      // AWB_SPEED_MODE_T
  int32_t i4SceneLV;
  int32_t i4Reserved4;
  int32_t i4AWBState;         // 3 capture, other values preview
  int32_t bIsStrobeFired;
  int32_t i4DebugWord;        // shown in the debug record only
  int32_t i4Reserved8;
  AWB_GAIN_T rInputGain;
} AWB_INPUT_T;

// Light probabilities in percent, one entry per light.
typedef struct {
  int32_t i4P0[AWB_LIGHT_NUM];
  int32_t i4P1[AWB_LIGHT_NUM];
  int32_t i4P2[AWB_LIGHT_NUM];
  int32_t i4P[AWB_LIGHT_NUM];
  int32_t i4P3[AWB_LIGHT_NUM];
  int32_t i4PFinal[AWB_LIGHT_NUM];
  int32_t i4PFace[AWB_LIGHT_NUM];
} AWB_LIGHT_PROBABILITY_T;

// Per-light statistics of a frame (512 bytes).
typedef struct {
  int32_t i4LightSumR[AWB_LIGHT_NUM];
  int32_t i4LightSumG[AWB_LIGHT_NUM];
  int32_t i4LightSumB[AWB_LIGHT_NUM];
  int32_t i4LightWeightedBlkNum[AWB_LIGHT_NUM];
  int32_t i4LightParentBlkNum[AWB_LIGHT_NUM];
  int32_t i4LightNormWeightSum[AWB_LIGHT_NUM];
  XY_COORDINATE_T rLightXY[AWB_LIGHT_NUM];
  int32_t i4LightCalSumR[AWB_LIGHT_NUM];
  int32_t i4LightCalSumG[AWB_LIGHT_NUM];
  int32_t i4LightCalSumB[AWB_LIGHT_NUM];
  int32_t i4LightLimitSumR[AWB_LIGHT_NUM];
  int32_t i4LightLimitSumG[AWB_LIGHT_NUM];
  int32_t i4LightLimitSumB[AWB_LIGHT_NUM];
  XY_COORDINATE_T rLightSubWinXY[AWB_LIGHT_NUM];
} AWB_LIGHT_STAT_T;

// Daylight-locus work record of one light (decimal-log units).
typedef struct {
  int32_t i4Word[23];
} AWB_ALGO_DATA_T;

// One parent block of the 25 x 25 grid.
typedef struct {
  int32_t i4SumR;
  int32_t i4SumG;
  int32_t i4SumB;
  int32_t i4BlkNum;
  int32_t i4Light;
  int32_t i4Xr;
  int32_t i4Yr;
} AWB_PARENT_BLK_STAT_T;

#define AWB_PARENT_BLK_GRID 25
#define AWB_TUNING_BLOCK_SIZE 11532
#define AWB_CONV_STAT_BLOCK_MAX 16384

// Initialisation input: the tuning block read by byte offset, then the
// words that follow it.
typedef struct {
  int32_t i4Tuning[AWB_TUNING_BLOCK_SIZE / 4];
  int32_t i4TuningTailWord;
  int32_t i4InitWords[15];  // blocks per row, block rows, then 13 words
  int32_t i4InitAWBMode;
  int32_t i4Reserved0[11];
  int32_t i4GainSetNum;
  int32_t i4Reserved1[12];
  int32_t i4RcCnv;
  int32_t i4InitTailWord;
} AWB_INIT_INPUT_S;

// Flash white-balance mixing input (64 words).
typedef struct {
  AWB_GAIN_T rPreviewFlashGain;
  AWB_GAIN_T rPureFlashGain;
  int32_t i4PureFlashWeighting;   // percent
  AWB_GAIN_T rPreferenceGain[19];  // scene LV 0, 10, ..., 180
} FLASH_AWB_CAL_GAIN_INPUT_T;

typedef struct {
  AWB_GAIN_T rResultGain;
} FLASH_AWB_OUTPUT_T;


// Face report of the camera service (888 bytes).
typedef struct {
  int32_t i4Left;
  int32_t i4Top;
  int32_t i4Right;
  int32_t i4Bottom;
} AWB_FD_BOX_T;

typedef struct {
  int32_t i4Left;
  int32_t i4Top;
  int32_t i4Right;
  int32_t i4Bottom;
  int32_t i4Size;
  int32_t i4Reserved;
  int32_t i4Extra[4];
  AWB_FD_BOX_T landmark[3];  // left eye, right eye, mouth
  int32_t i4LandmarkInfo;
  int32_t i4Gender;          // 2 = female
} AWB_FD_FACE_T;

typedef struct {
  AWB_FD_FACE_T face[9];
  int32_t i4FaceNum;
  int32_t i4PortraitInfoValid;
  int32_t i4PortraitExist;
  float fPortraitScore1;
  float fPortraitScore2;
  int32_t i4Reserved;
} AWB_FD_INFO_T;

// Debug record: (tag, value) pairs, tag = 0x3000000 + index.
#define AWB_DEBUG_TAG_NUM 1421
#define AWB_DEBUG_TAG_BASE 0x3000000

typedef struct {
  uint32_t u4FieldID;
  uint32_t u4FieldValue;
} AWB_DEBUG_TAG_T;

typedef struct {
  AWB_DEBUG_TAG_T Tag[AWB_DEBUG_TAG_NUM];
} AWB_DEBUG_INFO_T;

// Debug data block with the parent-block statistics (6236 bytes).
typedef struct {
  int32_t i4Size;
  int32_t i4Version;
  int32_t i4StrobeFired;
  int32_t i4ParentBlkNumX;
  int32_t i4ParentBlkNumY;
  int32_t i4StatImageWidth;
  int32_t i4StatImageHeight;
  int32_t i4StatConfigWord[2];
  int32_t i4ParentBlkSize[2];
  int32_t i4SumR[18][24];
  int32_t i4SumG[18][24];
  int32_t i4SumB[18][24];
  uint8_t u1BlkNum[18][24];
  uint8_t u1Light[18][24];
  int32_t i4StatLimitRef[2];
  int32_t i4TuningWord[2];
  LIGHT_AREA_T rLightArea[8];
} AWB_DEBUG_DATA_T;

#ifdef __cplusplus
static_assert(sizeof(XY_COORDINATE_T) == 8, "XY_COORDINATE_T size");
static_assert(sizeof(LIGHT_AREA_T) == 16, "LIGHT_AREA_T size");
static_assert(sizeof(AWB_STAT_CONFIG_T) == 272, "AWB_STAT_CONFIG_T size");
static_assert(offsetof(AWB_STAT_CONFIG_T, i4NumX) == 24, "i4NumX offset");
static_assert(offsetof(AWB_STAT_CONFIG_T, rPreGain1) == 80, "pre-gain offset");
static_assert(offsetof(AWB_STAT_CONFIG_T, i4PixelCountShift) == 100, "pixel shift offset");
static_assert(offsetof(AWB_STAT_CONFIG_T, i4LightAreaRight) == 112, "light area offset");
static_assert(offsetof(AWB_STAT_CONFIG_T, i4LightAreaUpper) == 232, "light area offset");
static_assert(sizeof(AWB_LIGHT_PROBABILITY_T) == 224, "AWB_LIGHT_PROBABILITY_T size");
static_assert(sizeof(AWB_LIGHT_STAT_T) == 512, "AWB_LIGHT_STAT_T size");
static_assert(sizeof(AWB_ALGO_DATA_T) == 92, "AWB_ALGO_DATA_T size");
static_assert(sizeof(AWB_PARENT_BLK_STAT_T) == 28, "AWB_PARENT_BLK_STAT_T size");
static_assert(sizeof(AWB_INIT_INPUT_S) == 11704, "AWB_INIT_INPUT_S size");
static_assert(offsetof(AWB_INIT_INPUT_S, i4InitWords) == 11536, "init words offset");
static_assert(offsetof(AWB_INIT_INPUT_S, i4InitAWBMode) == 11596, "init mode offset");
static_assert(offsetof(AWB_INIT_INPUT_S, i4GainSetNum) == 11644, "gain-set offset");
static_assert(offsetof(AWB_INIT_INPUT_S, i4RcCnv) == 11696, "RcCnv offset");
static_assert(sizeof(FLASH_AWB_CAL_GAIN_INPUT_T) == 256, "FLASH_AWB_CAL_GAIN_INPUT_T size");
static_assert(sizeof(AWB_FD_FACE_T) == 96, "face record size");
static_assert(sizeof(AWB_FD_INFO_T) == 888, "AWB_FD_INFO_T size");
static_assert(sizeof(AWB_DEBUG_INFO_T) == 11368, "AWB_DEBUG_INFO_T size");
static_assert(sizeof(AWB_DEBUG_DATA_T) == 6236, "AWB_DEBUG_DATA_T size");
static_assert(offsetof(AWB_DEBUG_DATA_T, i4SumG) == 1772, "debug data layout");
static_assert(offsetof(AWB_DEBUG_DATA_T, u1BlkNum) == 5228, "debug data layout");
static_assert(offsetof(AWB_DEBUG_DATA_T, i4StatLimitRef) == 6092, "debug data layout");
#endif
