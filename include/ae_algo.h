// Auto-exposure object of libaecore: turns a frame's exposure statistics into
// block luminances, histograms, scene values and the next exposure step.
//
// The camera service constructs one AeAlgoIp per use, points its public
// pointer members at records it owns, fills the mode members and calls the
// per-frame operations on one thread.  Several operations keep module-level
// state, file-scope statics shared by every AeAlgoIp of the process (the
// three-frame cycle, the stability bytes, the upward-smoothing history, the
// blue-sky history, the face dump, the prediction alternation of
// getHdrDeltaIndex_v2p0 with word 984 of the second tuning record at 1, the
// previous CW value that getHdrAEStatisticData_v2p0 smooths upward from in
// sensor mode 2, the frame count of the debug.ae.stability exposures).
// Never run two objects on two threads at once.  Two cameras run
// one after the other within each frame stay consistent but steer each
// other's exposure through that state; a camera whose exposure must be its
// own runs with no other object's frames in between.
//
// Camera switch: nothing resets that state, neither construction nor
// destruction, so a new object starts from what earlier objects left.  In
// video mode (sensor mode 2 with tuning word 947 set) the upward-smoothing
// history alone makes the new camera's exposure differ, frame after frame,
// from that of the same camera in a fresh process.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "awb_gain.h"
#include "isp_sensor_dev.h"

// Exposure setting: time in microseconds, gains with 1024 = 1x.
struct strEvSetting {
  uint32_t u4ExposureTime;
  uint32_t u4AfeGain;
  uint32_t u4IspGain;
};
static_assert(sizeof(strEvSetting) == 12, "strEvSetting is 12 bytes");

// One exposure setting programmed in an earlier frame.
struct strPreEvSetting {
  strEvSetting EvSetting;
  uint8_t u1Reserved[2];
  uint8_t bApplied;  // 1 = applied per frame
  uint8_t u1Reserved2;
};
static_assert(sizeof(strPreEvSetting) == 16, "strPreEvSetting is 16 bytes");

// Per-frame input record.
struct strAEInput {
  uint32_t u4AEModeCode;
  uint32_t u4Reserved[8];
  strPreEvSetting PreEV[3];  // entry 0 is the most recent
  uint32_t CycleVD;
  uint32_t ShtterDelay;
  uint32_t GainDelay;
  uint32_t ISPDelay;
  int32_t FrameCnt;
  int32_t m_i4FrameTgCnt;
};
static_assert(offsetof(strAEInput, PreEV) == 36, "PreEV at byte 36");
static_assert(offsetof(strAEInput, CycleVD) == 84, "CycleInfo at byte 84");
static_assert(offsetof(strAEInput, m_i4FrameTgCnt) == 104, "frame TG count at byte 104");
static_assert(sizeof(strAEInput) == 108, "strAEInput is 108 bytes");

// Per-frame output record.
struct strAEOutput {
  uint32_t u4Reserved0[2];
  strEvSetting EvSetting;        // 8
  uint16_t u2FrameRate;          // 20: further exposure data of the table entry
  uint8_t u1Data[2];             // 22
  uint32_t u4Word24;             // 24
  uint32_t u4Word28;             // 28
  strEvSetting ExtSetting[4];    // 32, 44, 56, 68
  uint32_t u4Reserved80;         // 80
  uint32_t u4Word84;             // 84
  uint32_t u4Reserved88[6];      // 88
  uint32_t u4Word112;            // 112
  uint32_t u4Reserved116[5];     // 116
  uint32_t u4FracGain;           // 136
  uint32_t u4Reserved140[4];     // 140
  int32_t i4DeltaIdx;            // 156
  int32_t i4PreDeltaIdx;         // 160
  uint32_t u4Reserved164[5];     // 164
  uint32_t u4PrevIndex;          // 184
  uint32_t u4Reserved188;        // 188
  int32_t i4TgEscResult;         // 192
  uint32_t u4Reserved196[4];     // 196
};
static_assert(offsetof(strAEOutput, EvSetting) == 8, "exposure setting at byte 8");
static_assert(offsetof(strAEOutput, u4Word24) == 24, "word at byte 24");
static_assert(offsetof(strAEOutput, ExtSetting) == 32, "settings at byte 32");
static_assert(offsetof(strAEOutput, u4Word84) == 84, "word at byte 84");
static_assert(offsetof(strAEOutput, u4Word112) == 112, "word at byte 112");
static_assert(offsetof(strAEOutput, u4FracGain) == 136, "fractional gain at byte 136");
static_assert(offsetof(strAEOutput, i4DeltaIdx) == 156, "delta index at byte 156");
static_assert(offsetof(strAEOutput, u4PrevIndex) == 184, "previous index at byte 184");
static_assert(offsetof(strAEOutput, i4TgEscResult) == 192, "escape result at byte 192");
static_assert(sizeof(strAEOutput) == 212, "strAEOutput is 212 bytes");

// Entry of the coarse and fine exposure tables (16 bytes).
struct strAETableEntry {
  uint32_t u4Eposuretime;
  uint32_t u4AfeGain;
  uint32_t u4IspGain;
  uint16_t u2FrameRate;
  uint8_t u1Data[2];
};
static_assert(sizeof(strAETableEntry) == 16, "exposure-table entry is 16 bytes");

// Exposure-table record of the current sensor mode.  On a 64-bit build the
// table pointer at byte 6432 is pointer-sized; the bytes before it keep their
// positions.
struct AE_PLINE_INFO_T {
  int32_t i4SensorMode;           // word 0
  int32_t i4Word1;
  int32_t i4Word2;
  int32_t i4MaxBV;                // word 3, 0.1 EV
  uint8_t u1Reserved[6432 - 16];
  const strAETableEntry* pCurrentTable;  // byte 6432, indexed by m_u4Index
};
static_assert(offsetof(AE_PLINE_INFO_T, i4MaxBV) == 12, "i4MaxBV is word 3");
static_assert(offsetof(AE_PLINE_INFO_T, pCurrentTable) == 6432, "table pointer at byte 6432");

// The AE tuning record: read in place at fixed byte positions.
enum { AE_TUNING_BYTES = 11240 };
struct AE_TUNING_T {
  uint8_t raw[AE_TUNING_BYTES];
};
static_assert(sizeof(AE_TUNING_T) == AE_TUNING_BYTES, "AE tuning record size");

// The second AE tuning record: sensor gains, exposure units, flare and HDR.
// Large enough for the highest word any operation reads (word 2762).
enum { AE_EXT_TUNING_BYTES = 11264 };
struct AE_EXT_TUNING_T {
  uint8_t raw[AE_EXT_TUNING_BYTES];
};
static_assert(sizeof(AE_EXT_TUNING_T) == AE_EXT_TUNING_BYTES, "second tuning record size");

// Process information of a v4p0 statistics frame.
struct AAO_PROC_INFO_T {
  uint32_t u4Path;
  uint32_t u4OBOffset[4];
  uint32_t u4OBGain[4];
  uint32_t u4OBGainUnit;
  uint32_t u4PreGain1[3];
  uint32_t u4PreGain1Unit;
  uint32_t u4AWBGain[3];
  uint32_t u4AWBGainUnit;
  uint16_t u2LSCGainR[225];
  uint16_t u2LSCGainG[225];
  uint16_t u2LSCGainB[225];
  uint16_t u2Reserved;
  uint32_t u4LSCGainUnit;
  int32_t i4CCM[9];
  uint32_t u4CCMUnit;
  uint32_t u4YCoef[3];
  uint32_t u4Word1480;
  uint32_t u4Word1484;
  uint32_t u4AFDone;
};
static_assert(offsetof(AAO_PROC_INFO_T, u4OBGainUnit) == 36, "OB gain unit at 36");
static_assert(offsetof(AAO_PROC_INFO_T, u4AWBGain) == 56, "AWB gain at 56");
static_assert(offsetof(AAO_PROC_INFO_T, u2LSCGainR) == 72, "LSC R at 72");
static_assert(offsetof(AAO_PROC_INFO_T, u2LSCGainG) == 522, "LSC G at 522");
static_assert(offsetof(AAO_PROC_INFO_T, u2LSCGainB) == 972, "LSC B at 972");
static_assert(offsetof(AAO_PROC_INFO_T, u4LSCGainUnit) == 1424, "LSC unit at 1424");
static_assert(offsetof(AAO_PROC_INFO_T, i4CCM) == 1428, "CCM at 1428");
static_assert(offsetof(AAO_PROC_INFO_T, u4YCoef) == 1468, "Y coefficients at 1468");
static_assert(offsetof(AAO_PROC_INFO_T, u4AFDone) == 1488, "AF done at 1488");
static_assert(sizeof(AAO_PROC_INFO_T) == 1492, "AAO_PROC_INFO_T is 1492 bytes");

// Metering window in block units, both ends included.
struct AE_METER_WIN_T {
  uint32_t u4XLow;
  uint32_t u4XHi;
  uint32_t u4YLow;
  uint32_t u4YHi;
  uint32_t u4Weight;
};

// One reported face (31 words, block coordinates).
struct AE_FD_FACE_T {
  int32_t XLow;
  int32_t XHi;
  int32_t YLow;
  int32_t YHi;
  int32_t i4Reserved4;
  int32_t FaceId;
  int32_t i4Type;  // 0 detected, other tracked
  int32_t ROP;     // out-of-plane rotation, 0 frontal
  int32_t FaceMotionX;
  int32_t FaceMotionY;
  int32_t LandmarkX[6];
  int32_t LandmarkY[6];
  int32_t LandmarkCV;
  int32_t Bullseye;
  int32_t LandmarkXLow;
  int32_t LandmarkXHi;
  int32_t LandmarkYLow;
  int32_t LandmarkYHi;
  int32_t i4Reserved28;
  int32_t RIP;  // in-plane rotation, degrees
  int32_t i4Reserved30;
};
static_assert(sizeof(AE_FD_FACE_T) == 31 * 4, "face record is 31 words");

enum { AE_MAX_FACE = 9, AE_MAX_METER_WIN = 9 };

// Faces of the frame with their weights.
struct AE_METER_FD_STS_T {
  uint32_t m_u4FaceNum;  // 0 to 9
  AE_FD_FACE_T m_aFace[AE_MAX_FACE];
  uint32_t m_u4FaceWeight[AE_MAX_FACE];
  uint32_t m_u4TotalWeight;
};

// Metering crop of a face.
struct AE_FACE_CROP_T {
  int32_t CropXLow;
  int32_t CropXHi;
  int32_t CropYLow;
  int32_t CropYHi;
  int32_t i4Reserved;
};

enum FACE_PRIOR_ENUM {
  FACE_PRIOR_TIME = 0,
  FACE_PRIOR_SIZE = 1,
  FACE_PRIOR_LIGHT = 2,
  FACE_PRIOR_DARK = 3,
};

// Record of the face-box temporal smoother.
struct FACE_SMOOTH_INFO {
  int32_t i4Num;
  int32_t i4Box[4];      // x0, y0, x1, y1
  int32_t i4Hist[4][5];  // x0, y0, x1, y1 histories, newest first
  int32_t i4Change[4];   // centre x sum, centre y sum, width, height changes
};
static_assert(sizeof(FACE_SMOOTH_INFO) == 29 * 4, "FACE_SMOOTH_INFO is 29 words");

// Scene tuning group (70 words; curves are X1, Y1, X2, Y2).
struct AE_SCENE_TUNING_T {
  int32_t u4HSCtrl;
  int32_t i4Rsv1[3];
  int32_t u4HSBrightPcent;
  int32_t u4HSDarkPcent;
  int32_t HSFlatCurve[4];
  int32_t bHSColorEnable;
  int32_t i4HSGreyTextThd;
  int32_t HSColorCurve[4];
  int32_t i4Rsv2;
  int32_t u4COECtrl;
  int32_t i4Rsv3[6];
  int32_t COEOuterYCurve[4];
  int32_t COEDiffCurve[4];
  int32_t i4Rsv4;
  int32_t u4ABLCtrl;
  int32_t u4ABLDarkPcent;
  int32_t i4Rsv5[3];
  int32_t ABLDiffCurve[4];
  int32_t ABLBVCurve[4];
  int32_t i4Rsv6[9];
  int32_t u4NSBrightPcent;
  int32_t u4NSDarkPcent;
  int32_t NSFlatCurve[4];
  int32_t NSBVCurve[4];
  int32_t i4Rsv7;
  int32_t ReservedBVCurve[4];
};
static_assert(sizeof(AE_SCENE_TUNING_T) == 70 * 4, "scene tuning group is 70 words");

// Backlight and centre statistics of a frame.
struct AE_SCENE_STS_T {
  uint32_t m_u4COEOuterY;
  uint32_t m_u4COEInnerY;
  int32_t m_i4COEDiff;
  int32_t i4Reserved[12];
  int32_t m_i4ABLDiff;
  int32_t i4Reserved2;
  int32_t DGY0[4];
  int32_t BGY0[4];
  int32_t DGY1[4];
  int32_t BGY1[4];
  int32_t m_i4BLDiff[8];
  int32_t MaxEVDiff;
  int32_t absMaxEVDiff;
};

// Process information of a three-exposure statistics buffer.
struct AE_3EXPO_PROC_INFO_T {
  uint32_t u4sizewidth;
  uint32_t u4sizeheight;
  uint32_t u4ispgain;  // 1024 = 1x
  uint32_t u4HDRratio;
};

// Camera mode of the flare estimation; 1 selects the second weight set.
enum LIBSOL_AECAM_MODE_T {
  LIBSOL_AECAM_MODE_PREVIEW = 0,
  LIBSOL_AECAM_MODE_VIDEO = 1,
};

// Three-exposure HDR tuning records (32-bit words).
struct AE_MVHDR_TARGET_T {
  int32_t i4BVCount;
  int32_t i4BV[8];
  int32_t i4BVTarget[8];
  int32_t i4RatioCount;
  int32_t i4Ratio[8];
  int32_t i4Weight[8];
};
static_assert(sizeof(AE_MVHDR_TARGET_T) == 34 * 4, "target record is 34 words");
struct AE_MVHDR_RATIO_T {
  int32_t i4FaceMaxRatio;
  int32_t i4MaxRatio;
  int32_t i4BVCount;
  int32_t i4BV[8];
  int32_t i4BVMaxRatio[8];
  int32_t i4StableThd;      // largest change counted as stable while unstable
  int32_t i4HoldThd;        // largest change that keeps a stable hold
  int32_t i4StableFrames;   // stable frames needed to start holding
  int32_t i4HLPercent;      // permille
  int32_t i4HdrTarget;
  int32_t bBVDecEnable;
  int32_t i4BVDecCount;
  int32_t i4BVDecX[8];
  int32_t i4BVDecY[8];
  int32_t bOEDecEnable;
  int32_t i4OEBins;
  int32_t i4OEDecCount;
  int32_t i4OEDecX[8];
  int32_t i4OEDecY[8];
};
static_assert(sizeof(AE_MVHDR_RATIO_T) == 61 * 4, "ratio record is 61 words");
// Each weight of the new ratio (x1024) is held to 0..1024 where it is used,
// so the smoothed ratio lies between the target and pre_Ratio.
struct AE_MVHDR_SMOOTH_T {
  int32_t bSmoothEnable;
  int32_t i4SmoothCount;
  int32_t i4SmoothX[8];
  int32_t i4SmoothW[8];
  int32_t bLimitEnable;
  int32_t i4LimitCount;
  int32_t i4LimitX[8];
  int32_t i4LimitW[8];
};
static_assert(sizeof(AE_MVHDR_SMOOTH_T) == 36 * 4, "smoothing record is 36 words");
struct AE_MVHDR_TUNING_T {
  const AE_MVHDR_TARGET_T* pTarget;
  const AE_MVHDR_RATIO_T* pRatio;
  const AE_MVHDR_SMOOTH_T* pSmooth;
};

enum eMVHDR_STATE : int32_t {
  MVHDR_STATE_UNSTABLE = 0,
  MVHDR_STATE_STABLE = 1,
};

// Clamped linear interpolation between (X1, Y1) and (X2, Y2).
int OneSegIntp(int X1, int X2, int Y1, int Y2, int X);
// Piecewise-linear interpolation over n points with increasing X.
int NSegIntp(int* X, int* Y, int x, unsigned int n);
// Checks and repairs a frame's process information; 1 usable, 0 not.
int32_t checkAaoProcInfoValid(AAO_PROC_INFO_T* pInfo);

namespace NS3A {

// Side of the target passed to the ratio curves.
enum AE_CONV_COND {
  AE_CONV_COND_BRIGHT = 0,
  AE_CONV_COND_DARK = 1,
};

enum { AE_HIST_DIR_DARK = 0, AE_HIST_DIR_BRIGHT = 1 };
enum {
  AE_HIST_MODE_PERCENT = 0,
  AE_HIST_MODE_POSITION = 1,
  AE_HIST_MODE_RANGE = 2,
  AE_HIST_MODE_PEAK = 3,
};

// One histogram statistic: inputs filled by the caller, outputs by calHistSts.
struct AE_HIST_SPEC {
  uint32_t u4Dir;
  uint32_t u4Mode;
  int32_t i4LowBin;
  int32_t i4HighBin;
  uint32_t u4Percent;  // permille
  int32_t i4Position;
  uint32_t u4HalfWidth;
  uint32_t u4Reserved7;
  uint32_t u4Mean;
  uint32_t u4Level;
  uint32_t u4Count;
  uint32_t u4Reserved11;
};
static_assert(sizeof(AE_HIST_SPEC) == 48, "AE_HIST_SPEC is twelve words");

// Histogram summary of a frame; only the first word is written by the
// ordinary statistics road.
struct AE_HIST_INFO_T {
  uint32_t u4BrightLevel;
  uint32_t u4AOE_MaxLumiBin;
  uint32_t u4AOE_MaxLumiBin2;
  uint32_t u4LowPercentBin;
  uint32_t u4LE_LowAvg;
  uint32_t u4AOE_Seg_Count[4];  // percent
  uint32_t u4AOE_Seg_Avg[4];    // mean level
  uint32_t u4Reserved[3];
};

// Scene target probabilities of a frame (0..1024) and their inputs.
struct AE_SCENE_PROB_T {
  int32_t ABL_DIFF, ABL_DiffProb, BV, ABL_BVProb, ABL_Product, ABL_P;
  uint32_t HS_DarkY, HS_BrightY;
  int32_t HS_Diff, HS_FlatProb, HS_COLOR, HS_ColorProb, HS_BV, HS_BVProb;
  int32_t Orig_Y, Prob_OuterY, Orig_Diff, Prob_Diff, COE_P;
  uint32_t NS_DarkY, NS_BrightY;
  int32_t NS_AbsDiff, NS_FlatProb, NS_BV, NS_BVProb, NS_CDF_Y, CDF_BV, Prob_NS_CDF, Prob_NS;
  int32_t u4ABLCtrl, u4COECtrl, u4HSCtrl;
};

struct AE_CMD_SET_T {
  int32_t eAEComp;
  int32_t i4Reserved[15];
};

class AeAlgoIp {
 public:
  explicit AeAlgoIp(NSIspTuning::ESensorDev_T eSensorDev);
  virtual ~AeAlgoIp();
  // Every debug property of the library is read here.
  virtual int my_property_get_int32(const char* key, int defaultValue);

  AeAlgoIp(const AeAlgoIp&) = delete;
  AeAlgoIp& operator=(const AeAlgoIp&) = delete;

  // ---- per-frame records and shared operations ----
  void parserAEInput(strAEInput* in);
  int getAppMode();
  void getMovingRatioTbl();

  // ---- statistics ----
  void setAESatisticBufferAddrIp(void* pAAOBuffer, AWB_GAIN_T rAWBGain);
  void setAESatisticBufferAddrIp_v4p0(void* pPSOBuffer, void* pAAOBuffer, AAO_PROC_INFO_T* pProcInfo);
  uint32_t getAEBlockInfo(AWB_GAIN_T rAWBGain);
  uint32_t getLinearAEBlockInfo(AAO_PROC_INFO_T* pProcInfo);
  uint32_t calHardwareHist();
  void mergeCustomAEBlock(int32_t i4W, int32_t i4H);

  // ---- scene block statistics ----
  int32_t getSceneSts(const uint32_t* pGrid5x5, uint32_t u4RowLen, uint32_t u4Dim2);
  int32_t getMeanWExp(const int32_t* pValue, const int32_t* pWeight, uint32_t u4RowStart, uint32_t u4ColStart,
                      uint32_t u4RowEnd, uint32_t u4ColEnd, uint32_t u4RowLen, uint32_t u4Unused,
                      uint32_t u4HoleRowStart, uint32_t u4HoleColStart, uint32_t u4HoleRowEnd,
                      uint32_t u4HoleColEnd);
  int32_t getxy4096(uint32_t R, uint32_t G, uint32_t B);
  int32_t isAEBlueSkyDet();
  int32_t getAERealBV(uint32_t u4Y);
  int32_t getmVHdrAERealBV(uint32_t u4Y);

  // ---- delta index and convergence ----
  int32_t getDeltaIndex_v2p0();
  int32_t isConverged_v2p0();
  // Stable threshold, EV x 1000, saturated to the int range; the convergence
  // test reads a negative one (negative steps in the tuning) as 0.
  int32_t getConvergeThd();
  int32_t isStable();
  // 1 when the fine index before and after the last step sit at the same end
  // of the table; a jump from one end to the other is not a stop.
  int32_t isReachBoundary();
  int32_t calPSODeltaLimit();
  uint32_t getAccRatio(uint32_t u4Y, AE_CONV_COND eCond);
  uint32_t getAccBVRatio(uint32_t u4Y, AE_CONV_COND eCond);
  int32_t getEvRatio(int32_t i4Y, AE_CONV_COND eCond);
  uint32_t isHistConverge();

  // ---- smooth index, exposure output and fine split ----
  void getAESmoothIdx(strAEInput* in, strAEOutput* out);
  int32_t getLimitorRange(int& index);
  int32_t AeLimitCaptureEv(int curr, int last, int lastori);
  int32_t calEquivalentTranslation(int index, strEvSetting* pSetting);
  void getEVFinerGrad(strAEOutput* out, uint32_t u4FracGain);

  // ---- histogram statistics and scene probabilities ----
  enum AE_FEATURE_TARGET {
    AE_FEATURE_ABL_BV = 0,
    AE_FEATURE_ABL_ABSDIFF_BV = 1,
    AE_FEATURE_HS_BV = 2,
    AE_FEATURE_NS_BV = 3,
    AE_FEATURE_NS_CDF_BV = 4,
    AE_FEATURE_RESERVED5 = 5,
  };
  enum AE_TARGET {
    AE_TARGET_COE_OUTER_Y = 0,
    AE_TARGET_COE_DIFF = 1,
    AE_TARGET_ABL_DIFF = 2,
    AE_TARGET_ABL_ABSDIFF = 3,
    AE_TARGET_HS_FLAT = 4,
    AE_TARGET_HS_COLOR = 5,
    AE_TARGET_NS_FLAT = 6,
    AE_TARGET_MAX = 25,
  };
  uint32_t calHistSts(AE_HIST_SPEC& spec, const uint32_t* pHist, uint32_t u4Bins, int32_t i4Total);
  int32_t getProbByBV(int32_t i4BV, AE_FEATURE_TARGET eFeature);
  int32_t getTargetProbs(int32_t i4Value, AE_TARGET eTarget);
  void getAEStatisticData_v2p0();
  void getHistgramInfo();
  void calTargetProbs();
  void getHSAdaptiveProbThd(int32_t& i4Thd);

  // ---- inter-frame and three-exposure statistics ----
  uint32_t setInterAESatisticBufferAddr(void* pInterBuffer);
  void setmVHDRAESatisticBufferAddrIp(void* pBuffer, AE_3EXPO_PROC_INFO_T* pInfo);
  void getmVHDRCustomAEBlock(const uint32_t* pSums, uint32_t* pCells, int32_t i4W, int32_t i4H, uint32_t u4Gain);

  // ---- inter-frame over- and under-exposure escape ----
  // A negative m_i4FrameTgCnt is refused with an error line: no step, out's
  // u4PrevIndex set to 0, and the phase, latch and invalid flag kept.
  void TgEscOverExpSpeedup(strAEInput* in, strAEOutput* out);
  void TgEscUnderExpSpeedup(strAEInput* in, strAEOutput* out);
  int32_t TgGetDeltaIndexOverExp();
  int32_t TgGetDeltaIndexUnderExp();
  uint32_t TgGetInterFrmDeltaEVLutOverExp();
  uint32_t TgGetInterFrmDeltaEVLutUnderExp();
  int32_t TgAdjustEvRatioBySTDOverExp();
  int32_t TgAdjustEvRatioBySTDUnderExp();

  // ---- flare ----
  void getFlareAlgo(LIBSOL_AECAM_MODE_T eMode);
  uint32_t getDynamicFlareValueHW(uint32_t u4PerMille);
  uint32_t CalculateHWFlareValue(int32_t i4Use, uint32_t u4PerMille);
  uint32_t getFlareStrengthRatio(uint32_t u4Level);

  // ---- HDR detection, auto-enhance ratio and smoothing ----
  int32_t calHdrDetector();
  void calHdrHistProb();
  void calHdrGeometryProb();
  void calHdrLVProb();
  int32_t calHdrFinalProb();
  void calHdrFaceProb(unsigned int& prob);
  void calAutoEnhanceInfo(strEvSetting ev);
  int32_t calMotionRatio();
  void calHdrSmooth();
  void calHdrOnOffSmooth();
  void calHdrMotionSmooth();
  // Walks PvSmoothRatio to each new stable ratio by the step (second AE
  // tuning word 1952, 1953 with motion), always between its last value and
  // that ratio.  A step of 0 or below sets no limit: no jump restarts the
  // count and the output takes the new stable ratio at once.  A negative
  // rough step (1950, 1951) reads as 0.
  void calHdrRatioSmooth();
  void calHdrTargetBlending(int& target);

  // ---- HDR statistics, convergence and delta index ----
  void parserHdrAEInput(strAEInput* in);
  int32_t calHdrEquivalentTranslation(int index, strEvSetting* ev);
  void getHdrAEStatisticData_v2p0();
  void getHdrAeHistgramInfo();
  int32_t isHdrConverged_v2p0();
  uint32_t getHdrConvergeThd();
  int32_t getHdrDeltaIndex_v2p0();

  // ---- HDR splits, targets and curves ----
  void calHdrFlickerBase(int (&i4FlkrExpoBase)[2], unsigned int& u4ExpUnit);
  unsigned int calHdrRoundExp(int& exposure, unsigned int u4ExpUnit);
  unsigned int calHdrFloorExp(int& exposure, unsigned int u4ExpUnit);
  unsigned int calHdrRoundAFEGain(int& gain, unsigned int step);
  void calRatio2AEInfo(strEvSetting le);
  void calHdrToneInfo();
  int32_t getHdrEqvGain(uint32_t& gain);
  uint32_t getIHDRTarget();
  uint32_t getMHDRTarget();
  uint32_t getMVHDRBlendingTarget();
  void calHdrTarget(uint32_t& target);
  void calcHDRInfo();
  int32_t calHdrInfo(uint32_t& target);
  int32_t getDataInterpolation(int32_t x, int32_t X1, int32_t X2, int32_t Y1, int32_t Y2);
  int32_t getTblInterpolation(int32_t x, int32_t step, int32_t last, int32_t first, const int32_t* table);
  void getMVHDRRatio();
  void getMVHDRTarget();
  void setmVHDRRatioSmooth(strEvSetting le, unsigned int target);
  void checkMVHDRStable(unsigned int& ratio, eMVHDR_STATE& state);
  void calDCPNInfo();
  void calCPNInfo();

  // ---- face metering ----
  int32_t calFDY_v4p0();
  int32_t getFaceAdbProperty();
  void faceLandMarkTemporalSmooth(int32_t i4Unused, FACE_SMOOTH_INFO* pPrev, FACE_SMOOTH_INFO* pCur,
                                  const signed char* pMatch, int32_t i4PosShift, int32_t i4SizeShift,
                                  int32_t i4OverlapRatio, int32_t i4BlendWeight, int32_t i4Mode,
                                  int32_t i4HistoryLength);
  int32_t facePrioritySorting(FACE_PRIOR_ENUM eMode, int32_t i4Count, int32_t* pValues);
  int32_t faceSortingIdxArray(int32_t i4Count, const int32_t* pSorted, const int32_t* pUnsorted, int32_t* pIndex);
  void checkCNNStablize();
  int32_t DrawAAOWithRect();

  // ================= caller-filled members =================
  AE_TUNING_T* m_pAETuning;
  const AE_EXT_TUNING_T* m_pAEExtTuning;
  const AE_MVHDR_TUNING_T* m_pMVHdrTuning;  // target, ratio and smoothing records
  const AE_PLINE_INFO_T* m_pAEPLineInfo;
  const strAETableEntry* m_pPLineTableF;
  const uint32_t* m_pWtTbl;  // one unused word, then 5x5 weights

  int32_t m_bAEAlgoLogEnable;
  int32_t m_bAEAlgoVerboseLog;
  uint32_t m_u4AELogLevel;
  int32_t m_bAENotPerFrameMode;
  int32_t m_bCycleResetReq;
  int32_t m_bAEMeteringEnable;
  int32_t m_bExactConvergeMode;
  int32_t i4SensorMode;
  int32_t eSensorDev;
  uint32_t m_u4IndexFMax;
  uint32_t m_u4IndexFMin;
  int32_t m_bAELimiterEnable;
  int32_t m_i4LimiterLastIdx;
  int32_t m_i4LimiterLastOriIdx;
  uint32_t m_u4FaceLostCount;
  int32_t m_bFaceModeGate;
  uint32_t m_u4AEFinerEVIdxBase;
  uint32_t m_u4EVBase;
  uint32_t m_u4CWRecommend;
  int32_t m_bAENoChange;
  int32_t m_bAEOneShot;
  AE_CMD_SET_T m_AECmdSet;
  // Moving-ratio tables: the ratio after the gain is held to +-10000 %.
  int32_t m_i4PreviewMovingRatio[8];
  int32_t m_i4ExactMovingRatio[8];
  int32_t m_i4FaceMovingRatio[8];
  int32_t m_i4MeteringMovingRatio[8];
  int32_t i4BVOffset;  // 0.1 EV
  uint32_t m_u4WOLinearRespThd;  // permille
  uint32_t m_u4BOLinearRespThd;  // permille
  uint32_t FaceProcessAEFrmCnt;
  int32_t m_bMeteringLockSel;
  int32_t m_u4MeteringReq;
  int32_t FlickerMode;      // 0 60 Hz, 2 automatic, other 50 Hz
  int32_t AutoFlickerMode;  // detected mains in automatic mode, 1 = 60 Hz
  int32_t m_bRealISO;       // 1 when the ISO is fixed
  int32_t m_bFixGain;       // non-zero forbids the fine split
  // inter-frame statistics and escape
  uint32_t m_TgValidBlkWidth, m_TgValidBlkHeight;
  uint16_t* m_pu2InterBlockLum;  // W*H inter-frame luminances, filled per call
  int32_t m_TgCtrlRight;
  int32_t m_i4PrvDeltaIndex;     // delta already in progress, eighths of a step
  // flare inputs
  uint32_t m_u4SW_FlareValue;
  uint32_t m_u4FlareMax, m_u4FlareMin, m_u4FlareMaxExact, m_u4FlareMinExact;
  uint32_t m_u4FlarePcent, m_u4FlarePcentVideo, m_u4FlarePcentUse;
  int32_t m_i4AEMode;  // AE mode word; 17 meters the central half of the AE window
  int32_t m_eHdrMode;  // 2 merged raw, 6 three exposures

  // statistics geometry and buffers
  int32_t m_i4MaxBlkW;              // grid width W
  int32_t m_i4MaxBlkH;              // grid height H
  uint16_t* m_pu2AEBlockLum;        // W*H block luminances, filled per frame
  uint8_t* m_pMergeRawBuf;          // W*H*4+1024 bytes, merged-raw path
  uint32_t m_u4AAOSegSize[4];       // older AAO layout
  uint32_t m_u4PSOOffset;
  int32_t m_bWtTblRotate;           // weight-table rotation flag
  uint32_t m_u4AEWinX0, m_u4AEWinX1, m_u4AEWinY0, m_u4AEWinY1;  // AE window
  // v4p0 layout: buffer addresses recorded by the v4p0 entry, then layout words
  const uint8_t* m_pAAOBufAddr;
  const uint8_t* m_pPSOBufAddr;
  uint32_t u4LayoutRsv0;
  uint32_t u4Seg1LineBytes;
  uint32_t u4Seg1BlkU16;
  uint32_t u4Seg1LineU16;
  uint32_t u4LayoutRsv1;
  uint32_t u4Seg2LineBytes;
  uint32_t u4LayoutRsv2;
  uint32_t u4Seg2LineU16;
  uint32_t u4LayoutRsv3;
  uint32_t u4Seg3LineBytes;
  uint32_t u4LayoutRsv4;
  uint32_t u4Seg3LineU16;
  uint32_t u4LayoutRsv5;
  uint32_t u4Seg4LineBytes;
  uint32_t u4Seg4LineU16;
  uint32_t u4HistStride;
  uint32_t u4LayoutRsv6;
  uint32_t u4PSOBlkU16;
  uint32_t u4PSOSeg1LineU16;
  uint32_t u4LayoutRsv7;
  uint32_t u4PSOSeg2LineU16;
  uint32_t u4LayoutRsv8;
  uint32_t u4PSOSeg3LineU16;
  uint32_t u4LayoutRsv9;
  uint32_t u4PSOSeg4LineU16;

  // metering windows and faces
  uint32_t m_u4MeterWinNum;
  AE_METER_WIN_T m_MeterWin[AE_MAX_METER_WIN];
  AE_METER_FD_STS_T m_MeterFDSts;
  uint32_t m_u4FacePresentCnt;  // consecutive frames with a face
  uint32_t m_u4PortraitKeepReq; // 1 keeps the last face luminance after the face leaves
  AE_SCENE_TUNING_T m_rSceneTuning;

  // ================= state =================
  uint32_t LumLog2x1000[1024];
  char m_szPropValue[92];
  int32_t m_i4PropLastValue;
  const int32_t* m_pMovingRatioTbl;
  int32_t m_i4TuningMovingRatio[8];

  // exposure index and previous exposure
  uint32_t m_u4Index;
  uint32_t m_u4IndexF;     // m_u4IndexFMin .. m_u4IndexFMax after getAESmoothIdx
  int32_t m_i4EvDiffFrac;  // -m_u4EVBase .. m_u4EVBase (-100 .. 100 after the HDR step)
  uint32_t m_u4FracGain;
  int32_t RealStable;
  int32_t m_bAEStable;
  int32_t m_bPerFrameETFlag;
  uint32_t CurActExp, NextActExp, CurActAfe, NextActAfe, CurAplAfe;
  uint32_t m_u4PrevAplExp, m_u4PrevAplAfe, m_u4PrevAplIsp, m_u4DelayedIsp;
  int32_t MinGainDelay;
  uint32_t u4ISPGainDelay;

  // frame luminance
  AWB_GAIN_T m_rAWBGain;
  uint32_t m_u4ProcWord1480, m_u4ProcWord1484;
  uint32_t m_u4SceneSumR, m_u4SceneSumG, m_u4SceneSumB;
  uint32_t m_u4SceneColorDist, m_u4PrevSceneColorDist;
  uint32_t m_u4CWValue, m_u4MgrCWValue, m_u4LinearCWValue, m_u4AvgY, m_u4AccW;
  uint32_t m_u4CentralY;
  uint32_t m_u4WeightingSum;
  uint32_t m_u4BrightRatio;
  // addresses recorded for the caller
  const uint8_t* m_pAAOStart;
  const uint8_t* m_pAAOSeg2;
  const uint8_t* m_pAAOSeg3;
  const uint8_t* m_pAAOSeg4;
  const uint8_t* m_pAAOEnd;
  const uint8_t* m_pPSOStart;
  const uint8_t* m_pPSOWithOffset;

  // grids
  uint32_t m_pu4AEBlock[5][5];
  uint32_t m_u4BlockCnt15[225];
  uint32_t m_pu4AEv4p0Block[225];  // 15x15 luminance
  uint32_t m_u4AEBlockR[225], m_u4AEBlockG[225], m_u4AEBlockB[225];
  uint32_t m_u4SortedR[225], m_u4SortedG[225], m_u4SortedB[225];
  struct {
    uint32_t R[225], G[225], Gb[225], B[225], Y[225];
    uint32_t SortedR[225], SortedG[225], SortedB[225], SortedY[225];
  } m_rLinear;

  // channel statistics (R, G, B)
  uint32_t m_u4ChMean[3];
  uint32_t m_u4ChDev[3];
  uint32_t m_u4ChCnt[3];

  // histograms
  struct {
    uint32_t Central[256];
    uint32_t Full[256];
    uint32_t SE[256];
  } m_rHist;
  struct {
    uint32_t RGB[256];
    uint32_t FlareR[40], FlareG[40], FlareB[40];
    uint32_t Rsv[512 - 256 - 120];
  } m_rRGBHist;
  uint32_t m_u4FullYCount, m_u4CentralYCount, m_u4RGBCount, m_u4FlareCount;

  // metering windows
  uint32_t m_u4MeterWinY[AE_MAX_METER_WIN];
  uint32_t m_u4MeterY;

  // scene statistics
  AE_SCENE_STS_T m_sSceneSts;
  uint32_t m_u4ABLDarkY;
  int32_t m_bIsBlueSky;
  int32_t m_i4BV, m_i4RealBV, m_i4RealBVx1000, m_i4mHdrLEBV;

  // face metering
  uint32_t m_u4FDY;
  uint32_t m_u4FDCentralY, m_u4FDLandmarkY, m_u4FDFullY;
  uint32_t m_u4FaceFullY[AE_MAX_FACE];
  uint32_t m_u4FaceCentralY[AE_MAX_FACE];
  AE_FACE_CROP_T m_rFaceCrop[AE_MAX_FACE];
  int32_t m_i4FaceCropSum[AE_MAX_FACE];
  int32_t m_i4FaceLandmarkSum[AE_MAX_FACE];
  int32_t m_i4FaceOriY[AE_MAX_FACE];
  int32_t m_i4FaceSortY[AE_MAX_FACE];
  int32_t m_i4FaceMatchIdx[AE_MAX_FACE];
  uint32_t m_u4CurFaceY, m_u4PrevFaceY, m_u4StableFaceY;
  int32_t IsOTFace, m_i4PrevOTFace;
  int32_t m_bSideFace, m_bFrontalFace;
  int32_t m_i4CurFaceId, m_i4PrevFaceId;
  uint32_t m_u4PrevFaceNum;
  uint32_t m_u4AFDone, m_u4PrevAFDone;
  uint32_t m_u4ImpulseCnt;
  int32_t m_i4CnnFaceFrameCnt;
  int32_t m_bStableCntHold;
  int32_t m_i4StableFaceW, m_i4StableFaceH, m_i4StableFaceX, m_i4StableFaceY, m_i4StableFaceBV;
  uint32_t m_u4FaceStableCount;
  uint32_t FaceFrmCnt;
  int32_t m_bFaceExpStable;
  int32_t m_bFaceDumpEn;
  uint32_t m_u4FaceDumpCnt;
  int32_t b2t_end, b2t_start, d2t_end, d2t_start;

  // delta index and convergence
  uint32_t PreY, CurY;
  int32_t i4PredDeltaEV, i4TrueDeltaEV, i4EVDiffx1000, i4EVRatioDiff;
  int32_t i4AccRatio, i4EVRatio, i4BVAccRatio;
  int32_t i4PrevEvDiffFrac;
  int32_t NolinearAccEn;
  uint32_t m_u4CWRecommendStable;
  // In HDR operation getHdrDeltaIndex_v2p0 sets this flag from
  // isHdrConverged_v2p0: the second tuning record's words 1300/1301 (or
  // 1303..1310 by mode, with word 1302) times 80, plus the EV span of
  // ConvergeThr levels around the target.  Its step stops only by
  // isConverged_v2p0, on the AE tuning's stable thresholds (bytes 3728/3732
  // and the mode pairs) times m_u4EVBase.  So the flag can read 1 while the
  // index still moves: a tuning that wants both to agree keeps the HDR
  // threshold no wider than the normal one.  That step also takes
  // m_bAEStable before its convergence test, so an out-of-stable threshold
  // below the in-stable one leaves m_bAEStable at 1 for a frame that moves.
  int32_t m_bAEMeteringStable;
  uint32_t m_u4MeterStableValue;
  uint32_t PrevFaceFrmCnt, PrevFaceProcessAEFrmCnt;
  uint32_t m_u4EqRatioBase, u4OriEqRatio, OriCWV, NCwv;
  uint32_t m_bFineSplitFail;

  // smooth index
  uint32_t m_u4CyclePhase;
  int32_t m_i4PreAEDeltaIndex;
  int32_t m_i4Cycle0FullDeltaIdx;
  int32_t m_bHeavyCycleWeights;
  int32_t m_i4deltaIndex;
  uint32_t m_u4EffectiveIndex;
  uint32_t m_u4SlotIndex[4];
  uint32_t m_u4SlotIndexF[4];
  uint32_t m_u4LimiterAvgIdx;
  int32_t m_i4LimiterCurIdx;
  uint32_t m_u4LimiterOutIdx;
  uint32_t m_u4PrevCWValue, m_u4AvgYAtStep;
  uint32_t m_u4LastIspGain;

  // histogram summary and scene probabilities
  AE_HIST_INFO_T m_sHistInfo;
  AE_SCENE_PROB_T m_rSceneProb;
  uint32_t m_u4HSDiffCopy;
  uint32_t m_u4HistBrightCnt, m_u4HistDarkCnt, m_u4PrevHistBrightCnt, m_u4PrevHistDarkCnt;

  // inter-frame statistics
  const void* m_pInterBufAddr;
  uint32_t m_u4InterBlock[108];
  uint32_t m_u4InterCWValue;
  uint32_t m_overSatRatio, m_underSatRatio;
  uint32_t m_u4InterSTD_OverExp, m_u4InterSTD_UnderExp;
  // three-exposure statistics
  uint32_t m_u4MVHdrInputRatio;
  uint32_t m_u4MHdrSEHist[256];
  uint32_t m_u4MHdrFullYHist[256];
  uint32_t m_u4mHdrBlock[25];
  uint32_t m_u4mHdrCWValue;

  // inter-frame escape
  int32_t m_accTGDeltaEV_OverExp, m_accTGDeltaEV_UnderExp;
  int32_t m_bTgOverLatch, m_bTgUnderLatch, m_bTgOverInvalid, m_bTgUnderInvalid, m_bTgStepDone;
  strAEOutput m_strPrevAEOutput;

  // flare
  uint32_t m_u4Prvflare, m_u4FlareResult, m_u4PreFlare;
  uint16_t m_u2FlareRing[16];
  uint16_t m_u2FlareRingCnt;
  uint16_t m_u2FlareStableCnt;  // consecutive AE-stable calls, held at 65535
  int32_t m_Cyele0_Base, m_i4Cycle0FlareOfst;
  uint32_t m_Cycle1CWV, m_Cycle2CWV, m_Cycle3CWV, m_CWVDiff, m_Cycle1Ratio, m_Cycle2Ratio;
  int32_t m_bFlareNoPredict, m_i4FlareTarget;
  uint32_t m_u4FlarePrevCWV, m_u4FlarePrevMeasure;
  uint32_t m_u4HWFlareSum[3], m_u4HWFlareBin, m_u4HWFlareMinRatio;

  // HDR detection
  int32_t HdrLV;
  int64_t HdrHistTotal, DarkHdrProb, BrightHdrProb, EqvHdrProb;
  int32_t BrightEnhanceProb, FDBrightone;
  uint32_t m_u4HdrNightDarkY, m_u4HdrNightLowY, m_u4HdrNightHighY, m_u4HdrContrastLowY, m_u4HdrContrastHighY;
  int32_t HdrContrastEVDiff, NSEVDiff, NSEVDiffProb, NSHistProb, NSLVProb, NSProb;
  uint32_t RMGtCurrY, cHdrLECurrY, cHdrSECurrY;
  int32_t COEDiffProb, COEOuterProb, COEDiffWeightProb, COEOuterWeightProb, ABLDiffProb;
  int32_t LVProb, TotalProb, FinalProb, HdrOnOff;
  int32_t m_i4HdrFaceEVProb, m_i4HdrFaceBrightProb;
  // auto-enhance ratio and smoothing
  int32_t m_i4Acce[3], m_i4Gyro[3];  // caller-filled motion vectors
  int32_t RMGt, RMGk, m_i4RMGtCur, m_i4RMGtStable, m_i4RMGtSum, m_i4RMGtCnt;
  int32_t AutoLV_R, AutoContrast_R, AutoBrightRaw_R, AutoBright_R, m_i4BrightStable, m_i4BrightSum, m_i4BrightCnt;
  int32_t AutoNS_R, AutoISO_R, AutoGyro_R, AutoAlg_R;
  int32_t i4MotionProb, MotionOnOff;
  int32_t PvHdrOnOff, PvHdrStableOnOff, m_i4HdrOnOffCnt, m_i4HdrOnOffSmooth;
  int32_t PvMotionOnOff, PvMotionStableOnOff, m_i4MotionCnt;
  int32_t PvHdrStableRatio, i4PvHdrRatio, HdrRatioCount, m_i4HdrRatioSum, HdrStableRatio, SmoothTrigger, SmoothCount;
  int32_t m_i4SmoothStart, HdrSmoothRatio, PvSmoothRatio;
  // HDR statistics and convergence
  int32_t i4AOEOE_Percent, i4AOELow_Percent, i4LEBound;
  uint32_t ConvergeThr;
  uint32_t HdrInitIndex;
  uint32_t m_u4IndexMax, m_u4IndexMin;
  uint32_t m_u4AEConvCond;
  // HDR split and curves
  strEvSetting m_sLEEvSetting, m_sMEEvSetting, m_sSEEvSetting;
  // The ratio in use: 100..1600 after calRatio2AEInfo; after
  // setmVHDRRatioSmooth the smoothed or held ratio, between the target and
  // pre_Ratio (100 when the split finds it at or below 100).
  int32_t i4HdrRatio;
  uint32_t m_u4ExpUnit;
  int32_t m_i4FlkrExpoBase[2];
  int32_t i4FlickerFreeRatio100, i4FlickerFreeEndT, i4ReduceRatioEndT, i4rising_smooth_en, i4FlickerFree_en;
  int32_t DCPN[4];
  int32_t CPN_X[7], CPN_Y[7], CPN_S[8];
  uint32_t m_u4HdrAutoWeight;
  // three-exposure ratio
  uint32_t m_u4MVHdrRatio;
  uint32_t pre_Ratio;  // caller-kept ratio of the previous frame
  eMVHDR_STATE m_eMVHdrState;
  uint32_t RatioStableCount;
  uint32_t mVHDRTarget, TargetWeight;
  int32_t FaceCaseNum;
  uint32_t m_u4HdrBlendTargetA, m_u4HdrBlendTargetB;  // caller-filled targets to blend

  // HDR defaults kept from construction
  // HDR target
  uint32_t u4Y_Target, AOE_OEBound, m_u4AOEDarkY, m_u4AOELowPercentY;
  int32_t m_i4AOELVLow, m_i4AOELVHigh;
  int32_t AOECurrState, AOEPrvState;
  uint32_t PrvCW, m_u4HdrSmoothStep;
  int32_t m_bHdrTargetUpdated;
  int32_t cHdrGainBase, cHdrSEInfo, cHdrLEInfo;
  int32_t m_i4AutoBrightRaw, m_i4AutoBrightSmooth, m_i4AutoBrightMem;
  uint32_t m_u4AutoBrightCnt;
  int32_t m_i4HdrContrastProb;
  uint32_t m_u4HdrABLProb, m_u4HdrLVWeight, m_u4HdrLVFloor, m_u4HdrBrightWeight;
  uint32_t m_u4AOEMean, m_u4AOETarget, m_u4AOEGainX1024, m_u4NSMean, m_u4NSTarget, m_u4NSGainX1024;
  uint32_t m_u4HdrAEGain, m_u4HdrTargetCand, m_u4HdrTargetLow, m_u4HdrTargetHigh;
  uint32_t m_u4MVHdrBlendTargetB;  // caller-filled second target of the three-exposure blend
  int32_t m_doConvergeCycle;  // frame parity on which escape steps are valid
  int32_t m_i4FaceInitWord;

 private:
  void runWeightingTail(bool bV4p0, uint32_t u4LinearResult);
  void runMergedRawPath(const void* pBuf);
  void calSceneColorDistance();
  void calMeteringWindows();
  void calFaceWindows();
  uint32_t calChannelStats();
  uint32_t boundedFaceNum() const;
  bool isFaceMode();
  void parseInput(strAEInput* in, bool hdr);
  int32_t equivalentTranslation(int index, strEvSetting* ev, bool hdr);
  int32_t Lum(uint32_t y) const;

  const uint8_t* m_pCurAAO;  // AAO of the running call, null for the older entry
  const uint8_t* m_pCurPSO;
  bool m_bChPass1Valid;      // channel sums and counts already taken by the scene-colour pass
  uint32_t m_u4ChPass1Sum[3];
  uint32_t m_u4ChPass1Cnt[3];
};

}  // namespace NS3A
