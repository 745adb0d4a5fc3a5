// Phase-detection objects of the focus library: records the camera service
// passes in and reads back, the interface, its factory and the exported
// debug records.
//
// One object per device (1, 2 and 4) and sensor type, built by the first
// createInstance and kept until the process ends; any other device value
// gets device 1's object.  Calibration, tuning, orientation and the focus
// results are the object's own.  Shared by all objects of a sensor type:
// the debug records below (handlePD appends to the EXIF ring, getDebugInfo
// copies it, every initPD clears it, so one device's debug record shows the
// windows of whichever device ran last), the dump ring and the log, dump and
// sum switches that every initPD reads anew, and the calibration version a
// pixel-pair object's initPD and updatePDParam keep while they parse.  Never
// run initPD, updatePDParam, handlePD, getDebugInfo or destroyInstance of two
// devices on two threads at once.
#pragma once

#include <stdint.h>

#include "af_debug_info.h"

#define PD_CALI_DATA_SIZE 2048
#define PD_MAX_PAIR_NUM 16
#define PD_DBG_EXIF_ENTRY_NUM 9
#define PD_DBG_RING_SIZE 14400
#define PD_DBG_SIGNAL_LEN 640
#define PD_DBG_GRAD_LEN 40
#define PD_DBG_SHIFT_NUM 41

// Status of every phase-detection operation.
#define PD_S_OK 0
#define PD_E_FAIL ((int32_t)0x80000100u)

// A rectangle; raw-image pixels unless the user says otherwise.
typedef struct {
  int32_t i4X;
  int32_t i4Y;
  int32_t i4W;
  int32_t i4H;
  int32_t i4Type;  // 1 touch window, 3 face window, else ordinary
} PD_AREA_T;

// Raw image and phase-detection pixel pattern of the current sensor mode.
typedef struct {
  int32_t i4RawWidth;
  int32_t i4RawHeight;
  int32_t i4RawStride;
  int32_t i4RawBits;
  int32_t i4RawPacked;
  int32_t i4OffsetX;
  int32_t i4OffsetY;
  int32_t i4PitchX;
  int32_t i4PitchY;
  int32_t i4BlockNumX;
  int32_t i4BlockNumY;
  int32_t i4PosL[PD_MAX_PAIR_NUM][2];
  int32_t i4PosR[PD_MAX_PAIR_NUM][2];
  int32_t i4PairNum;
  int32_t i4SubBlkW;
  int32_t i4SubBlkH;
  int32_t i4FullRawWidth;
  int32_t i4FullRawHeight;
  int32_t i4FullRawXOffset;
  int32_t i4FullRawYOffset;
  int32_t i4PDBufStride;
  int32_t i4PDBufHeight;
  int32_t i4PDBufBits;
  int32_t i4PDBinFactorX;
  int32_t i4PDBinFactorY;
  int32_t i4PDBufFmt;
  int32_t i4BlockInfoSrc;
} PD_CONFIG_T;

// The 540-byte phase-detection tuning block.
typedef struct {
  int32_t i4FocusPDSizeX;
  int32_t i4FocusPDSizeY;
  int32_t i4ConfIdx1[5];
  int32_t i4ConfIdx2[5];
  int32_t i4ConfTbl[6][6];
  int32_t i4SaturateLevel;
  int32_t i4SaturateThr;
  int32_t i4ConfThr;
  int32_t i4Reserved0[5];
  int32_t i4CurvThd[6];
  int32_t i4GradThd[6];
  int32_t i4DSREn;
  int32_t i4Reserved1;
  int32_t i4KenrCfg;
  int32_t i4R2FX[5];
  int32_t i4R2FY[5];
  int32_t i4FaceBlkSzEn;
  int32_t i4FaceMinBlkW;
  int32_t i4FaceMinBlkH;
  int32_t i4FaceMaxBlkW;
  int32_t i4FaceMaxBlkH;
  int32_t i4TouchBlkSzEn;
  int32_t i4TouchMinBlkW;
  int32_t i4TouchMinBlkH;
  int32_t i4TouchMaxBlkW;
  int32_t i4TouchMaxBlkH;
  int32_t i4CurvPntNum;
  int32_t i4Reserved2[43];
} PD_TUNING_DATA_T;

typedef struct {
  uint8_t u1CaliData[PD_CALI_DATA_SIZE];
  int32_t i4CaliDataSize;
  PD_TUNING_DATA_T rTuningData;
} PD_INIT_T;

typedef struct {
  uint8_t u1CaliData[PD_CALI_DATA_SIZE];
  int32_t i4CaliDataSize;
  PD_TUNING_DATA_T rTuningData;
} PD_NVRAM_T;

typedef struct {
  void* pRawBuf;
  void* pPDBuf;
  PD_AREA_T rAFWin;
} PD_EXTRACT_INPUT_T;

// The sample arrays are allocated by extractPD and released by handlePD.
// They hold the part of rPDArea that lies inside the image; a block from
// the tuning larger than the image is reported whole in rPDArea and
// refused by handlePD.
typedef struct {
  PD_AREA_T rPDArea;
  uint16_t* pu2LData;
  uint16_t* pu2RData;
  uint16_t* pu2LPos;
  uint16_t* pu2RPos;
  PD_AREA_T rPDBlock;
} PD_EXTRACT_DATA_T;

typedef struct {
  PD_AREA_T rPDArea;
  uint16_t* pu2LData;
  uint16_t* pu2RData;
  uint16_t* pu2LPos;
  uint16_t* pu2RPos;
  PD_AREA_T rPDBlock;
  int32_t i4CurLensPos;
  int32_t i4SearchLow;
  int32_t i4SearchHigh;
  int32_t i4Reserved;
  int32_t i4Gain;
} PD_INPUT_T;

typedef struct {
  int32_t i4FocusLensPos;
  int32_t i4ConfidenceLevel;
  float fPdValue;
  int32_t i4SatPercent;
  int32_t i4StrangePairCnt;
} PD_OUTPUT_T;

typedef struct {
  int32_t i4MajorVersion;
  int32_t i4MinorVersion;
} PD_LIB_VERSION_T;

// Orientation of the windows against the calibration.
typedef enum : int32_t {
  ePDWIN_M0 = 0,    // same orientation
  ePDWIN_M1 = 1,    // mirrored horizontally
  ePDWIN_FLIP = 2,  // flipped vertically
  ePDWIN_ROT180 = 3 // both
} ePDWIN_ORIENTATION_T;

// One entry of the per-frame result ring copied into the focus debug record.
typedef struct {
  float fPd;
  float fCorr;
  int32_t i4BlkX;
  int32_t i4BlkY;
  int32_t i4BlkW;
  int32_t i4BlkH;
  int32_t i4CurLensPos;
  int32_t i4FocusLensPos;
  int32_t i4SignalVar;
  int32_t i4GradMean;
  float fCorrVar;
  int32_t i4SatCnt;
  int32_t i4Conf;
  float fSlope;
} PD_DBG_EXIF_T;

// One per-window record of the free-run and scan dumps.
typedef struct {
  int32_t i4LSignal[PD_DBG_SIGNAL_LEN];
  int32_t i4RSignal[PD_DBG_SIGNAL_LEN];
  int32_t i4Shift[PD_DBG_SHIFT_NUM];
  float fCorrCurve[PD_DBG_SHIFT_NUM];
  float fPd;
  float fCorr;
  int32_t i4Roi[4];
  int32_t i4Grad[PD_DBG_GRAD_LEN];
  int32_t i4LensPos;
  int32_t i4FocusDac;
  int32_t i4GradDiff;
  int32_t i4GradAvg;
  float fCorrDiff;
  int32_t i4Sat;
  int32_t i4Conf;
} PD_DBG_DATA_T;

#ifdef __cplusplus
static_assert(sizeof(PD_TUNING_DATA_T) == 540, "tuning block is 135 words");
static_assert(sizeof(PD_DBG_EXIF_T) == 14 * 4, "EXIF entry is 14 words");
static_assert(sizeof(PD_DBG_DATA_T) == 1415 * 4, "dump record is 1415 words");

// Exported debug records. The dump ring is allocated only while a dump
// mode records into it and is null otherwise. The two EXIF counts grow by one
// per handlePD of their class (all objects of the class share them) and
// initPD sets them to 0; past INT32_MAX a count goes on at 11, the smallest
// count above the ring size with the slot counting on would give.
extern "C" {
extern PD_DBG_EXIF_T gPdDbgExifData[PD_DBG_EXIF_ENTRY_NUM];
extern int32_t gPdDbgExifDataCnt;
extern PD_DBG_EXIF_T gDPdDbgExifData[PD_DBG_EXIF_ENTRY_NUM];
extern int32_t gDPdDbgExifDataCnt;
extern PD_DBG_DATA_T* gPdDbgData;
extern int32_t gPdDbgDataCnt;
extern int32_t gPdDbgFullSizeUsed;
extern int32_t gPdDbgSceneCnt;
extern int32_t gPdDbgStartLog;
extern int32_t gPdDbgLastLensPos;
extern int32_t gPdDbgPitchX;
extern int32_t gPdDbgDensityX;
}

namespace NS3A {

class IPdAlgo {
 public:
  virtual ~IPdAlgo() {}
  virtual int32_t destroyInstance() = 0;
  virtual int32_t initPD(PD_INIT_T& a_rInit) = 0;
  virtual int32_t extractPD(PD_EXTRACT_INPUT_T& a_rIn, PD_EXTRACT_DATA_T& a_rOut) = 0;
  virtual int32_t handlePD(PD_INPUT_T& a_rIn, PD_OUTPUT_T& a_rOut) = 0;
  virtual int32_t updatePDParam(PD_NVRAM_T& a_rNvram) = 0;
  virtual int32_t setPDBlockInfo(PD_CONFIG_T& a_rCfg) = 0;
  virtual int32_t getDebugInfo(AF_DEBUG_INFO_T& a_rDbg) = 0;
  virtual int32_t getInfoForHybridAF(int* a_arrInfo) = 0;
  virtual int32_t setPDOrientation(ePDWIN_ORIENTATION_T a_eOrientation) = 0;
  virtual int32_t getVersion(PD_LIB_VERSION_T& a_rVersion) = 0;

  // Type 0: pixel-pair sensor, 1: dual-pixel sensor, else null.
  static IPdAlgo* createInstance(int sensorDev, int pdSensorType);
};

}  // namespace NS3A
#endif
