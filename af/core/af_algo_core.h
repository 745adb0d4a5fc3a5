// Autofocus core: the whole autofocus state of one sensor device and the
// focus computations shared with the autofocus object.  Internal to the
// autofocus libraries; the camera service sees only af_algo.h.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "af_core.h"
#include "af_debug_info.h"
#include "checked_math.h"
#include "qvn_property.h"

namespace NS3A {

// Focus-value formula selector of getAFValue.
enum FV_MODE_T {
  FV_MODE_0 = 0,
  FV_MODE_1 = 1,
  FV_MODE_2 = 2,
  FV_MODE_3 = 3,
  FV_MODE_SPOT = 4,
  FV_MODE_MULTI = 5,
  FV_MODE_AUX = 6,
};

// Status words of the core.
constexpr int32_t AF_ERR_BAD_INPUT = static_cast<int32_t>(0x80000202u);
constexpr int32_t AF_ERR_NOT_READY = static_cast<int32_t>(0x80000203u);

constexpr int32_t AF_MISSING_REF = -9999999;
constexpr int32_t AF_UNSET_CALIB_POS = 65535;
constexpr int32_t AF_DEBUG_LAST = AF_DEBUG_TAG_SIZE - 1;
constexpr int32_t AF_CORE_VERSION = 9231008;

constexpr int32_t AF_MULWIN_MAX = 25;
constexpr int32_t AF_ADVWIN_MAX = 36;
constexpr int32_t AF_SCEWIN_MAX = 36;
constexpr int32_t AF_FACEWIN_MAX = 36;
constexpr int32_t AF_EXTWIN_MAX = 1024;
constexpr int32_t AF_CURVE_MAX = 100;
constexpr int32_t AF_ZE_STEP_MAX = 30;
constexpr int32_t AF_PROFILE_MAX = 256;
constexpr int32_t AF_CALIB_REC_MAX = 1050;
constexpr int32_t AF_CHUNK_W = 16;

// The three profile-flatness levels packed in one scene-tuning word w:
// w mod 1000 (6 when w is 0), (w / 1000) mod 1000 (level 1 when that is 0),
// w / 1000000 when |w| >= 1000000 (else level 1).
inline void AfFlatLevels(int32_t w, int32_t* level) {
  level[0] = w == 0 ? 6 : w % 1000;
  level[1] = (w / 1000) % 1000 == 0 ? level[0] : (w / 1000) % 1000;
  level[2] = (w >= 1000000 || w <= -1000000) ? w / 1000000 : level[0];
}

// low if v < low, else v up to high (high wins when low > high is not hit).
inline int32_t AfClip(int32_t v, int32_t low, int32_t high) { return v < low ? low : (v <= high ? v : high); }
// 32-bit words of one AF_BLOCK_STAT_T record.
constexpr int AF_BLOCK_WORDS = 10;
static_assert(sizeof(AF_BLOCK_STAT_T) == AF_BLOCK_WORDS * sizeof(uint32_t), "block record of ten words");
static_assert(offsetof(AF_BLOCK_STAT_T, u4Fv1) == 4 && offsetof(AF_BLOCK_STAT_T, u4Fv2) == 8 &&
                  offsetof(AF_BLOCK_STAT_T, u4GSum) == 12 && offsetof(AF_BLOCK_STAT_T, u4FvW) == 16 &&
                  offsetof(AF_BLOCK_STAT_T, u2Aux0) == 20 && offsetof(AF_BLOCK_STAT_T, u2Aux1) == 22 &&
                  offsetof(AF_BLOCK_STAT_T, u4RSum) == 24 && offsetof(AF_BLOCK_STAT_T, u4BSum) == 28 &&
                  offsetof(AF_BLOCK_STAT_T, u4SCnt) == 36,
              "word layout the chunk sums rely on");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "auxiliary halves are read from one word");
constexpr int32_t AF_MATRIX_MAX = 16;  // largest square system inverseMatrix solves
constexpr int32_t AF_FIT_POINTS_MAX = 100;

// Dense row-major matrix over caller-owned elements.
struct _Matrix {
  int32_t i4Rows;
  int32_t i4Cols;
  double* pData;
};

// Checked arithmetic of the shared header.
using camera_math::MulDivSaturating;
using camera_math::SaturatingAdd;
using camera_math::SaturatingCast;
using camera_math::SaturatingMultiply;
using camera_math::SaturatingNegate;
using camera_math::SaturatingSub;
using camera_math::SaturatingTruncate;

// v * pct / 100 in 128 bits (a percentage word of a focus value or sum),
// exact for any 64-bit value and any percentage word.
inline __int128 PctWide(int64_t v, int64_t pct) { return static_cast<__int128>(v) * pct / 100; }

// |a - b| without overflow, saturated to the int range.
inline int32_t AbsDiff(int32_t a, int32_t b) {
  const int64_t d = static_cast<int64_t>(a) - b;
  return SaturatingCast<int32_t>(d < 0 ? -d : d);
}

// Low and high words of a 64-bit value, for the debug record.
inline uint32_t Lo32(int64_t v) { return static_cast<uint32_t>(static_cast<uint64_t>(v) & 0xFFFFFFFFu); }
inline uint32_t Hi32(int64_t v) { return static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32); }

class AfAlgo {
 public:
  enum AF_STATUS_T {
    AF_STATE_IDLE = 0,
    AF_STATE_INIT = 1,
    AF_STATE_PRERUN = 2,
    AF_STATE_SEEK = 3,
    AF_STATE_DIRCHG = 4,
    AF_STATE_MOVETOBEST = 5,
    AF_STATE_WAIT1 = 6,
    AF_STATE_MONITOR = 7,
    AF_STATE_PREPARE = 8,
  };

  // Input of calSubStats: a block rectangle, its extension, the grid and the
  // two selection switches.
  struct AF_SUBSTAT_CAL_IN_T {
    int32_t i4XStart;
    int32_t i4YStart;
    int32_t i4XEnd;
    int32_t i4YEnd;
    int32_t i4XExt;
    int32_t i4YExt;
    int32_t i4GridW;
    int32_t i4GridH;
    int32_t i4AllBlocks;
    int32_t i4Rest;
  };

  // Output of calSubStats.
  struct AF_SUBSTAT_CAL_OUT_T {
    uint64_t u8Fv1;
    uint64_t u8Fv2;
    uint64_t u8Fv0;
    uint64_t u8Aux0;
    uint64_t u8GSum;
    uint64_t u8RSum;
    uint64_t u8BSum;
    uint64_t u8SCnt;
    uint64_t u8FvW;
    uint64_t u8Aux1;
    uint64_t u8RestFv1;
    uint64_t u8RestFv2;
    uint64_t u8RestFv0;
    uint64_t u8RestAux0;
    uint64_t u8BlkNum;
  };

  // Parameters of one hybrid source.
  struct HYBRID_SOURCE_CFG_T {
    int32_t i4WeakThr;
    int32_t i4WeakThrCAF;
    int32_t i4WeakThrTAF;
    int32_t i4StrongThr;
    int32_t i4StrongThrCAF;
    int32_t i4StrongThrTAF;
    int32_t i4SrcWeakThr;
    int32_t i4SrcStrongThr;
    int32_t i4ConvThr[2];
    int32_t i4ConvThrHighISO[2];
    int32_t i4TrackSpeed[2];
    int32_t i4MoveMode[2];
    int32_t i4Ext[2];
    int32_t i4Ext2[2];
    int32_t i4ConfW;
    int32_t i4TarAssistSpeed;
    int32_t i4UpdatePerTime;
    int32_t i4UpdatePerTimeCAF;
    int32_t i4UpdatePerTimeTAF;
    int32_t i4WaitMax;
    int32_t i4TrigVar;
    int32_t i4TrigNum;
    int32_t i4TrigThr[2];
    int32_t i4WeakLv[3];
    int32_t i4WeakThrLv[3];
    int32_t i4Tracking;
    int32_t i4TrackConvNum;
    int32_t i4TrackConvVar;
    int32_t i4TrackConvDac;
  };

  struct HYBRID_TARGET_T {
    int32_t i4Pos;
    int32_t i4Value;
    int32_t i4Conf;
    int32_t i4ConfLevel;
    int32_t i4Source;
  };

  // Change query: frames in which a value differs from a reference.
  struct AF_SCENECHANGE_T {
    int32_t i4Limit;
    int64_t i8Thr;
    int64_t i8Ref;
    int64_t i8Cur;
    int32_t i4Cnt;
    int32_t i4Result;
  };

  // Stable query: how many recent samples lie close to the current one.
  struct AF_SCENESTABLE_T {
    int32_t i4Win;
    int32_t i4Min;
    int64_t i8Thr;
    int64_t i8Cur;
    int32_t i4Samples;
    int32_t i4Matches;
    int64_t i8Hist[50];
    int64_t i8Mean;
    int32_t i4Result;
  };

  // Scene parameter set of one source.
  struct AF_SCENEPARAMETERS_T {
    int32_t i4Enable;
    int32_t i4ChgCntMode;
    int32_t i4ChgCnt;
    int32_t i4ChgThr;
    int32_t i4ChgWord;
    int32_t i4StbCntMode;
    int32_t i4StbCnt;
    int32_t i4StbThr;
    int32_t i4StbWord;
  };

  // Curve record of focus-value mode 1.
  struct AF_CURVE_MAIN_T {
    int32_t i4StepNum;
    int32_t i4MaxIdx;
    int32_t i4MinIdx;
    int32_t i4MinLIdx;
    int32_t i4MinRIdx;
    int32_t i4Pad;
    uint64_t u8Fv[AF_CURVE_MAX];
  };

  struct AF_CURVE_T {
    int32_t i4PeakFound;
    int32_t i4Done;
    int32_t i4MaxIdx;
    int32_t i4MinIdx;
    int32_t i4MinLIdx;
    int32_t i4MinRIdx;
    int64_t i8Fv[AF_CURVE_MAX];
  };

  struct AF_CURVE_AUX_T {
    int32_t i4MaxIdx;
    int32_t i4MinIdx;
    int32_t i4MinLIdx;
    int32_t i4MinRIdx;
    int64_t i8Fv[AF_CURVE_MAX];
  };

  // Window sums of the statistics.
  struct AF_MULWIN_T {
    uint64_t u8Fv1[AF_MULWIN_MAX];
    uint64_t u8Fv2[AF_MULWIN_MAX];
    uint64_t u8Fv0[AF_MULWIN_MAX];
    uint64_t u8Aux0[AF_MULWIN_MAX];
    uint64_t u8GSum[AF_MULWIN_MAX];
    uint64_t u8RSum[AF_MULWIN_MAX];
    uint64_t u8BSum[AF_MULWIN_MAX];
    uint64_t u8SCnt[AF_MULWIN_MAX];
    uint64_t u8FvW[AF_MULWIN_MAX];
    uint64_t u8Aux1[AF_MULWIN_MAX];
    uint64_t u8Area[AF_MULWIN_MAX];
    uint64_t u8RestFv1[AF_MULWIN_MAX];
    uint64_t u8RestFv2[AF_MULWIN_MAX];
    uint64_t u8RestFv0[AF_MULWIN_MAX];
    uint64_t u8RestAux0[AF_MULWIN_MAX];
  };

  struct AF_ADVWIN_T {
    uint64_t u8Fv1[AF_ADVWIN_MAX];
    uint64_t u8Fv2[AF_ADVWIN_MAX];
    uint64_t u8Fv0[AF_ADVWIN_MAX];
    uint64_t u8Aux0[AF_ADVWIN_MAX];
    uint64_t u8GSum[AF_ADVWIN_MAX];
    uint64_t u8RSum[AF_ADVWIN_MAX];
    uint64_t u8BSum[AF_ADVWIN_MAX];
    uint64_t u8SCnt[AF_ADVWIN_MAX];
    uint64_t u8RestFv1[AF_ADVWIN_MAX];
    uint64_t u8RestFv2[AF_ADVWIN_MAX];
    uint64_t u8RestFv0[AF_ADVWIN_MAX];
    uint64_t u8RestAux0[AF_ADVWIN_MAX];
    uint64_t u8FvW[AF_ADVWIN_MAX];
    uint64_t u8Aux1[AF_ADVWIN_MAX];
  };

  struct AF_SPOTWIN_T {
    uint64_t u8Fv1;
    uint64_t u8Fv2;
    uint64_t u8Fv0;
    uint64_t u8Aux0;
    uint64_t u8GSum;
    uint64_t u8RSum;
    uint64_t u8BSum;
    uint64_t u8SCnt;
    uint64_t u8FvW;
    uint64_t u8Aux1;
    uint64_t u8RestFv1;
    uint64_t u8RestFv2;
    uint64_t u8RestFv0;
    uint64_t u8RestAux0;
  };

  struct AF_SCEWIN_T {
    uint64_t u8Fv1[AF_SCEWIN_MAX];
    uint64_t u8Fv2[AF_SCEWIN_MAX];
    uint64_t u8Fv0[AF_SCEWIN_MAX];
    uint64_t u8GSum[AF_SCEWIN_MAX];
    uint64_t u8RSum[AF_SCEWIN_MAX];
    uint64_t u8Aux0[AF_SCEWIN_MAX];
    uint64_t u8BSum[AF_SCEWIN_MAX];
    uint64_t u8SCnt[AF_SCEWIN_MAX];
    uint64_t u8FvW[AF_SCEWIN_MAX];
    uint64_t u8Aux1[AF_SCEWIN_MAX];
  };

  struct AF_FACEWIN_T {
    uint64_t u8Fv2[AF_FACEWIN_MAX];
    uint64_t u8Fv0[AF_FACEWIN_MAX];
  };

  struct AF_EXTWIN_T {
    uint64_t u8Fv1[AF_EXTWIN_MAX];
    uint64_t u8Fv2[AF_EXTWIN_MAX];
    uint64_t u8Aux0[AF_EXTWIN_MAX];
    uint64_t u8Fv0[AF_EXTWIN_MAX];
    uint64_t u8GSum[AF_EXTWIN_MAX];
    uint64_t u8RSum[AF_EXTWIN_MAX];
    uint64_t u8BSum[AF_EXTWIN_MAX];
    uint64_t u8SCnt[AF_EXTWIN_MAX];
    uint64_t u8FvW[AF_EXTWIN_MAX];
    uint64_t u8Aux1[AF_EXTWIN_MAX];
  };

  // Calibration record area entry: three 64-bit values.
  struct AF_CALIB_REC_T {
    int64_t i8Val[3];
  };

  // Point-light parameter set derived from the tuning by init().
  //
  // Roles that the point-light search control names without a tuning word,
  // and the words that fill them:
  //   far divisor of the best-position band   PLParam12 (default 6; the same
  //                                           far fraction of the table that
  //                                           the scene test and the
  //                                           reference position use)
  //   middle divisor of that band             PLParam41 (default 2: the middle
  //                                           of the table; a divisor, 1..100)
  //   usable-block spread ratio, percent      PLParam11 (default 10, 1..100;
  //                                           read nowhere else)
  //   infinity switch                         CtrlBit9  (bit 9)
  //   extension switch                        CtrlExtMode (bit 11, the block
  //                                           mask mode that makes the
  //                                           usable-block counts)
  //   max switch (reported only)              CtrlBit10 (bit 10)
  //   table divisor of the reference position PLParam12
  //   zoom-effect gyro threshold of a search  i4ZEScale[0] (the first
  //                                           zoom-effect scale word, kept in
  //                                           m_i4ZEScale[0]; a gyro magnitude
  //                                           above it sets the gyro mark)
  // The point-light handling is always off while the flash fires (no tuning
  // word switches that).
  struct AF_PL_PARAM_T {
    int32_t PLDetect;
    int32_t Rtop;
    int32_t Sa;
    int32_t Sr;
    int32_t Ba;
    int32_t Br;
    int32_t BLimit;
    int32_t Amin1;
    int32_t Rmin1;
    int32_t Amax;
    int32_t Rmax;
    int32_t CtrlBit;
    int32_t CtrlLow;      // bits 0-3 x 100
    int32_t CtrlHigh;     // bits 4-7 x 100
    int32_t CtrlZEOff;    // bit 8
    int32_t CtrlBit9;     // 0 or 2
    int32_t CtrlBit10;    // 0 or 4
    int32_t CtrlExtMode;  // bit 11 with the input's extended mode
    int32_t CtrlNibble3;  // bits 12-15
    int32_t CtrlNibble4;  // bits 16-19 x -10
    int32_t TempErr;
    int32_t AbnormalWArea;
    int32_t TArea;
    int32_t PLWFile;
    int32_t PLParam11;
    int32_t PLParam12;
    int32_t PLParam13;
    int32_t PLParam14;
    int32_t PLParam15;
    int32_t PLParam16;
    int32_t PLParam17;
    int32_t PLParam18;
    int32_t PLParam19;
    int32_t IsoHigh;
    int32_t IsoLow;
    int32_t AreaHigh;
    int32_t AreaLow;
    int32_t OutlierCnt;
    int32_t PLParam25;
    int32_t PLParam26;
    int32_t SearchRange_PD;
    int32_t SearchRange_Inf;
    int32_t PDconfTH;
    int32_t PDCntTH;
    int32_t LVTH;
    int32_t PDWin;
    int32_t FVWRatioTH;
    int32_t FVWVluTH;
    int32_t FsStepRto;
    int32_t Timeout;
    int32_t P;
    int32_t FsRangeMode;
    int32_t PLParam38;
    int32_t StepMod;
    int32_t Size;
    int32_t PLParam41;
    int32_t PLParam42a;
    int32_t PLParam42b;
    int64_t PLParam43a;
    int64_t PLParam43b;
    int32_t PLParam44a;
    int32_t PLParam44b;
    int64_t PLParam45a;
    int64_t PLParam45b;
    int32_t PLParam46a;
    int32_t PLParam46b;
    int64_t PLParam47a;
    int64_t PLParam47b;
    int32_t PLParam48a;
    int32_t PLParam48b;
    int64_t PLParam49a;
    int64_t PLParam49b;
    int32_t PLParam50;
    int32_t PLParam51;
    int32_t PLParam52;
    int32_t PLParam53;
    int32_t PLParam54;
    int32_t PLParam55;
    int32_t PLParam56;
    int32_t PLParam57;
    int32_t PLParam58;
    int32_t PLParam59a;
    int32_t PLParam59b;
    int32_t WinOverY[5];  // window-over-luminance parameters
  };

  // Face-extraction parameters derived by init().
  struct AF_FD_EXT_PARAM_T {
    int32_t extMode;
    int32_t smallFaceR;
    int32_t portTimeout;
    int32_t lmSmallFaceR;
    int32_t lmextR[4];
    int32_t fdextR[4];
    int32_t lmCnThr;
    int32_t lmCvThr;
    int32_t ropThr;
    int32_t ripThr;
    int32_t i4FvExtractEnable;
    int32_t i4FvExtractThr;
  };

  // Hook through which core code reaches its owning control object.
  struct AF_CONTROL_HOOK_T {
    void* pOwner;
    int32_t (*pfnTrigger)(void* owner);
    int32_t (*pfnRunVideoAFC)(void* owner);
  };

  // Face and zoom-effect focus-value extraction records.
  static constexpr int32_t kExtSteps = 30;
  static constexpr int32_t kFaceSub = 36;
  struct MPOINT {
    int32_t x;
    int32_t y;
  };
  struct AF_FDLM_EXTRACT_T {
    AREA_t fd, fdext, lm, lmext;
    int64_t i8Fd[kExtSteps], i8FdExt[kExtSteps], i8Lm[kExtSteps], i8LmExt[kExtSteps];
    MPOINT sLeftEye[2], sRightEye[2], sMouth[2];
    int32_t cv, rop, rip;
    int32_t isLmv, isExt;
  };
  struct AF_FV_SUB_T {
    int32_t i4MaxStep;
    int32_t i4Max;
    int64_t i8Val[kExtSteps];
    int64_t i8Fv2[kExtSteps];
    int64_t i8Fv0[kExtSteps];
  };
  struct AF_FV_EXTRACT_T {
    int32_t i4Last, i4Len;
    int32_t i4MaxIdx, i4MinIdx, i4MinLIdx, i4MinRIdx;
    int32_t fitFlag, i4FitCnt;
    int32_t i4Win, i4WinCnt;
    int32_t i4Vote[kExtSteps];
    int32_t i4Pos[kExtSteps];
    int64_t i8Org[kExtSteps];
    int64_t i8Ext[kExtSteps];
    AF_FV_SUB_T sSub[kFaceSub];
  };
  struct AF_ZE_EXTRACT_T {
    int32_t i4Last, i4Len;
    int32_t i4MaxIdx, i4MinIdx, i4MinLIdx, i4MinRIdx;
    int32_t i4Win;
    int32_t i4Pos[kExtSteps];
    int64_t i8Ext[kExtSteps];
    int64_t i8Org[kExtSteps];
  };

  // Block rectangle of the point-light statistics dump.
  struct ROI_T {
    int32_t i4GridW;
    int32_t i4GridH;
    int32_t i4X;
    int32_t i4Y;
    int32_t i4W;
    int32_t i4H;
  };

  enum HB_MULTI_WIN_T { HB_MULTI_WIN_SELECT = 1, HB_MULTI_WIN_MERGE = 2 };

  AfAlgo();
  ~AfAlgo();

  // Core initialisation from the tuning copy; returns 1.
  int32_t init(const AF_INPUT_T& in);

  // Virtual operations, in table order: the camera service and the control
  // object call them by slot, so a new one goes after the last.
  virtual int32_t get1DInterpolation(int32_t x, int32_t x0, int32_t x1, int32_t y0, int32_t y1);  // 0
  virtual void printDamplog(uint32_t frame);
  virtual int32_t my_proporty_get_int32(const char* key, int32_t def);
  virtual int64_t getAFValue(FV_MODE_T mode);
  virtual int32_t getCurPos();
  virtual void setAFPos(int32_t pos);  // 5
  virtual void setCoefInit();
  virtual void CheckMZConvergeOrReverse(int32_t step, int32_t zones, FV_MODE_T mode);
  virtual bool ZE_EnableExtract();
  virtual void updateCentralZEFvExtract(int32_t step, FV_MODE_T mode);
  virtual bool CheckGSumCurve(const int32_t* pos, const int64_t* v, const int64_t* g, const int64_t* sc, int32_t n,
                              int32_t mode);  // 10
  virtual bool CheckExtCurveAbnormal(int32_t kept);
  virtual bool CheckRiskExt();
  virtual void runAFTempCali(uint32_t temperature);
  virtual int32_t ThermalCalibPos();
  virtual int64_t getThreshold(int64_t a, int64_t b, int64_t c, int64_t d);  // 15
  virtual int32_t inverseMatrix(_Matrix src, _Matrix dst);
  virtual int32_t multiMatrix(_Matrix a, _Matrix b, _Matrix out);
  virtual int32_t transMatrix(_Matrix src, _Matrix dst);
  virtual int32_t oneDpolyFit(int32_t n, double* x, double* y);
  virtual int32_t CurveFit(int32_t* x, int64_t* y);  // 20
  virtual int32_t doMultiZoneRangeSelection(const AFPD_BLOCK_T* blocks, int32_t& nearCentre, int32_t& reliable);
  virtual int32_t findPeakMZ(FV_MODE_T mode);
  virtual void LensZoomEffectSet();
  virtual void LensZoomEffectCorr();
  virtual void LensZoomEffectCalib(int32_t k);  // 25
  virtual void AFDebug(uint32_t id, uint32_t value, int32_t mark);
  virtual void AFDebug(uint32_t id, uint32_t value, int32_t mark, int32_t skip);
  virtual void AFDebugFinalCurve(int32_t kind);
  virtual int32_t FrameWait(int32_t n);
  virtual int32_t calSpot(uint32_t w, uint32_t h, int32_t& spotW, int32_t& spotH, int32_t& spotX,
                          int32_t& spotY);  // 30
  virtual int32_t getPostCompOffset(int32_t x, int32_t y, int32_t z, uint32_t scale);
  virtual void initFvExtract();
  virtual int32_t updateFvExtract(const AF_AREA_T& faces, int32_t step, FV_MODE_T mode);
  virtual int32_t getMinMax(int32_t& mn, int32_t& mx, const int32_t* v, int32_t n);
  virtual int32_t getBound(int32_t& minX, int32_t& minY, int32_t& maxX, int32_t& maxY, const MPOINT* p,
                           int32_t n);  // 35
  virtual int32_t getLmMap(AF_FDLM_EXTRACT_T& rec, const AREA_t& bound, int32_t angle, const AF_AREA_T& faces);
  virtual uint64_t calFdAreaFV(AREA_t area);
  virtual int64_t getFDAFValue(int32_t step, AF_FDLM_EXTRACT_T& rec);
  virtual int32_t clipValue(int32_t v, int32_t low, int32_t high);
  virtual int32_t hb_PDResultClassify(int32_t& nearCenter, int32_t& farCenter, int32_t& nearAvgDist,
                                      int32_t& nearAvgConf);  // 40
  virtual int32_t hb_getPdSelDistanceTbl();
  virtual int32_t hb_updatePdSelSpatialTbl();
  virtual int32_t hb_doPdSelect(int32_t state, int32_t& dac, int32_t& conf, int32_t& pd, int32_t& index);
  virtual int32_t hb_doPdMerge(int32_t state, int32_t base, int32_t& dac, int32_t& conf, int32_t& pd,
                               int32_t& index);
  virtual int32_t hb_fsROISelect(int32_t& index);  // 45
  virtual int32_t hb_multiSourceMerge();
  virtual int32_t hb_multiSourceSelection(int32_t& mode, int32_t isMonitor);
  virtual int32_t hb_multiSourceTarget(int32_t mode, HYBRID_SOURCE_CFG_T cfg, HYBRID_TARGET_T& target,
                                       int32_t isMonitor);
  virtual int32_t hb_isFsOnPL(const int64_t* gsum, const int64_t* scnt, int64_t& gMax, int64_t& gMin, int64_t& sMax,
                              int64_t& sMin, int32_t n);
  virtual int32_t hb_isPLScene(int32_t sCnt);  // 50
  virtual int32_t hb_isPLFindPeak();
  virtual int32_t hb_isPLFitting(int32_t p0, int32_t p1, int32_t p2, int32_t e0, int32_t e1, int32_t e2, int64_t y0,
                                 int64_t y1, int64_t y2);
  virtual int32_t getCameraAngle();
  virtual int32_t calAdpCompTiming(uint64_t stampA, uint64_t stampB, int32_t pixelsPerLine, int32_t pixelClock,
                                   int32_t& after, int32_t& during, int32_t& before);
  virtual int32_t calAdpCompEQPos(int32_t prev, int32_t cur, int32_t before, int32_t during, int32_t after);  // 55
  virtual void calLUTHWDynamicTH(int32_t maxIdx, int64_t* curve, int32_t last, int64_t* mainRatio,
                                 int64_t* subRatio);
  virtual void pl_updateStats(int32_t step);
  virtual int32_t pl_getSceneType();
  virtual void pl_checkAFWinOverY();
  virtual void pl_setGSAT();  // 60
  virtual void pl_dumpData(FILE* fp, const void* base, uint32_t stride, const ROI_T& roi, int32_t width);
  virtual void getGMR(int32_t& g0, int32_t& g1, int32_t& g2, int32_t& g3, int32_t& g4, int32_t& g5,
                      int32_t& g6);
  virtual int32_t getHW_TH(FV_MODE_T filter);
  virtual int32_t calStats();
  virtual int32_t calSubStats(AF_SUBSTAT_CAL_OUT_T& out, AF_SUBSTAT_CAL_IN_T in);  // 65
  virtual int32_t updateHwConfig();
  virtual int32_t tuningHwConfig();
  virtual int32_t _GetSyncInfo(AF_SyncInfo_T& s);
  virtual int32_t _SetSyncInfo(int32_t pos, AF_SyncInfo_T& s);
  virtual int32_t _GetMain2CalibPos(AF_SyncInfo_T& s);  // 70
  virtual int32_t _CalibAFPos(AF_SyncInfo_T& s);
  virtual DUALCAM_NVRAM_T _getPosRecBuf();
  virtual int32_t _MotorRange(AF_SyncInfo_T& s);
  virtual int32_t _SetSyncMode(int32_t mode);
  virtual void _PrepareMiniAF();  // 75
  virtual void _MiniAFSeek();
  virtual void _PrintSyncLog(int32_t point, const AF_SyncInfo_T& s);
  virtual int32_t _LensFollowPos(int32_t pos, int32_t low, int32_t high, int32_t peerLow, int32_t peerHigh);
  virtual int32_t _CalSyncPos(AF_SyncInfo_T& s);
  virtual void _UpdateCamInfoToExif(AF_SyncInfo_T& s);  // 80
  virtual void _exif_addDualSyncTag();  // 81, the last

  // Hook set by the control object's constructor.
  void setControlHook(const AF_CONTROL_HOOK_T& hook) { m_sCtrlHook = hook; }

 protected:
  // Three-point peak fit shared by the single and multi-zone searches:
  // appends the points (index, position, value) and the peak as tags 102-105.
  void AFDebugFitPoints(int32_t first, const double* x, const double* y, int32_t peak, int32_t skip);
  // Under adaptive lens compensation, refits on the compensated positions of
  // points first..first+2 (x is replaced); returns the fitted peak.
  int32_t RefitWithLensComp(int32_t first, double* x, double* y, const char* tag);
  // The peak of a three-point fit through x: vertex, or, when two of the
  // points share a position (steps the lens range clipped to one place),
  // which leaves the parabola without a vertex, the middle point's position.
  static int32_t FitPeak(int32_t vertex, const double x[3]);
  // While the multi-zone search is on, keeps the three fit positions x of
  // the zone under test (set 0 the first fit, 1 the adjusted one) with the
  // posture offset taken off.
  void keepZoneFitPos(int32_t set, const double* x);
  // pos as the lens can reach it: clipped to the frame's lens range as
  // setAFPos clips (the upper bound wins when the bounds cross).
  int32_t lensReach(int32_t pos) const;

  void logErr(int line, const char* func, const char* fmt, ...) __attribute__((format(printf, 4, 5)));
  void clearDebugBuffer();

  // ---- Search-curve state ----
  AF_CURVE_MAIN_T m_sFvMain{};
  AF_CURVE_T m_sFvSecond{};
  AF_CURVE_AUX_T m_sFvAux{};
  int32_t m_i4SearchPos[AF_CURVE_MAX]{};
  // Where the lens stood for each step as far as the object can tell: the
  // step's position when the lens answered it, else its report. The search's
  // decisions against table entries and ends take these.
  int32_t m_i4SearchStand[AF_CURVE_MAX]{};
  int32_t m_i4SearchPosComp[AF_CURVE_MAX]{};
  int64_t m_i8GSumCurve[AF_CURVE_MAX]{};
  int64_t m_i8SCntCurve[AF_CURVE_MAX]{};
  int64_t m_i8FvCurve4[AF_CURVE_MAX]{};
  int64_t m_i8FvCurve5[AF_CURVE_MAX]{};
  int32_t m_i4MZFinalPos{};
  int32_t m_i4MZLensAtEnd{};     // the lens stopped short of the table end the step was sent to
  int32_t m_i4StepAim{};         // position the lens was sent to for this step's sample
  int32_t m_i4SearchFirstAim{};  // the same for the first step of the search pass
  int32_t m_i4BestPos{};
  int32_t m_i4EdgePeak{};
  int64_t m_i8MainTh{};
  int64_t m_i8SubTh{};
  int32_t m_i4StepTiming[3][AF_CURVE_MAX]{};
  int32_t m_i4StepISO{};
  int32_t m_i4StepAEStable{};
  int64_t m_i8StepRW[AF_CURVE_MAX]{};
  int64_t m_i8MinRW{};
  int32_t m_i4SkipInc{};

  // ---- Tuning copy ----
  AF_NVRAM_T m_sNVRAM{};

  // ---- Working focus table ----
  int32_t m_i4TblNum{};
  int32_t m_i4TblPos[AF_CURVE_MAX]{};

  // ---- Output record ----
  AF_OUTPUT_T m_sAFOutput{};

  // ---- Statistics summary and block records ----
  int32_t m_i4StatXNum{};
  int32_t m_i4StatYNum{};
  int32_t m_i4StatStride{};
  int32_t m_i4StatBlkW{};
  int32_t m_i4StatBlkH{};
  int32_t m_i4StatExtMode{};
  int32_t m_i4StatCfgNum{};
  int32_t m_i4StatValid{};
  AF_BLOCK_STAT_T m_sStatBlk[AF_STAT_MAX_BLOCKS]{};
  int32_t m_i4SensorW{};
  int32_t m_i4SensorH{};
  int32_t m_i4StatW{};
  int32_t m_i4StatH{};

  // ---- Statistics input ----
  int32_t m_i4StatBlkNum{};
  NVRAM_AF_THRES m_sHwTuning{};
  char m_cPropBuf[PROPERTY_VALUE_MAX]{};
  int32_t m_i4PropValue{};
  int32_t m_i4SpotRatio[4]{};
  AF_MULWIN_T m_sMulWin{};
  int32_t m_i4MulWinNum{};

  // ---- Window statistics ----
  AF_EXTWIN_T m_sExtWin{};
  int32_t m_i4ExtBlkNum{};

  // ---- Zoom-effect block histories ----
  uint32_t m_u4ZEHistFv1[AF_ZE_STEP_MAX][AF_EXTWIN_MAX]{};
  uint32_t m_u4ZEHistFv2[AF_ZE_STEP_MAX][AF_EXTWIN_MAX]{};
  uint32_t m_u4ZEHistAux0[AF_ZE_STEP_MAX][AF_EXTWIN_MAX]{};
  uint32_t m_u4ZEHistFv0[AF_ZE_STEP_MAX][AF_EXTWIN_MAX]{};
  uint32_t m_u4ZEHistGSum[AF_ZE_STEP_MAX][AF_EXTWIN_MAX]{};
  uint32_t m_u4ZEHistSCnt[AF_ZE_STEP_MAX][AF_EXTWIN_MAX]{};

  // ---- Statistics results ----
  AF_SPOTWIN_T m_sSpotWin{};
  AF_SCEWIN_T m_sSceWin{};
  int32_t m_i4SceWinNum{};
  AF_FACEWIN_T m_sFaceWin{};
  int32_t m_i4FaceWinExtNum{};
  int32_t m_i4AFWinX{};
  int32_t m_i4AFWinY{};
  int32_t m_i4AFWinW{};
  int32_t m_i4AFWinH{};
  uint32_t m_u4PrevProfile[AF_PROFILE_MAX]{};
  float m_fProfileCorrH{};
  float m_fProfileCorrV{};
  float m_fProfileCorr{};
  int32_t m_i4ProfileFlat[3]{};
  int32_t m_i4FvBlkMask[AF_STAT_MAX_BLOCKS]{};

  // ---- Focus-table tuning copy ----
  NVRAM_AF_COEF m_sAF_Coef{};

  // ---- Run status ----
  int32_t m_i4AFStatus{};
  int32_t m_i4AFState{};
  int32_t m_i4ThermalState{};
  int32_t m_eAFMode{};
  int32_t m_i4AFModeAtStart{};
  int32_t m_i4FocusWin[4]{};
  AF_AREA_T m_sAFArea{};
  int32_t m_i4AFDir{};
  int32_t m_i4TblIdx{};
  int32_t m_i4StepPos{};
  int32_t m_i4LBound{};
  int32_t m_i4RBound{};
  int32_t m_i4DirChgCnt{};
  int32_t m_i4PreRunCnt{};
  int32_t m_i4AFSTrigger{};
  int32_t m_i4AFSTriggerNext{};
  int32_t m_i4ThermalTrigger{};
  int32_t m_i4FullScanStepDef{};
  int32_t m_i4DbgCnt{};

  // ---- Debug buffer ----
  AF_DEBUG_TAG_T m_sDbgBuf[AF_DEBUG_TAG_SIZE]{};

  // ---- Lens and input block ----
  int32_t m_i4CurLV{};
  int32_t m_i4CurPos{};
  int32_t m_i4LensUpper{};
  int32_t m_i4LensLower{};
  int32_t m_i4LensWord[3]{};
  int32_t m_i4ZoomWin[5]{};
  int32_t m_i4IsAEStable{};
  int32_t m_i4FullScanStep{};
  int32_t m_i4CafWord[2]{};
  int32_t m_i4IsFlashOn{};
  int32_t m_i4PdUpdate{};
  int32_t m_i4Tmpv{};
  int32_t m_i4DirWord{};
  uint64_t m_u8TS_AFDone{};
  uint64_t m_u8TS_MLStart{};
  int32_t m_i4PixelInLine{};
  int32_t m_i4PixelClk{};
  AF_AREA_T m_sInArea{};
  int32_t m_i4FDStatus{};
  int32_t m_i4FDAFEnable{};
  AF_FD_EXT_PARAM_T m_sFdExtParam{};

  // ---- Face state ----
  int32_t m_i4FaceSubBlkSel[2]{};
  int32_t m_i4FaceOrient{};
  AREA_t m_sFaceRect{};
  FILE* m_pFaceDump{};

  // ---- Sensor readings and parameter copies ----
  int32_t m_i4ISO{};
  int32_t m_i4ISOTbl[8]{};
  int32_t m_i4Shutter{};
  int32_t m_i4FrameTime{};
  int32_t m_i4DeltaBV{};
  int32_t m_i4AcceX{};
  int32_t m_i4AcceY{};
  int32_t m_i4AcceZ{};
  uint32_t m_u4AcceScale{};
  uint64_t m_u8AcceMag{};
  int32_t m_i4GyroX{};
  int32_t m_i4GyroY{};
  int32_t m_i4GyroZ{};
  uint32_t m_u4GyroScale{};
  uint64_t m_u8GyroMag{};
  int32_t m_i4PostureComp{};
  int32_t m_i4LastPosture{};
  int32_t m_i4LastAcc[3]{};
  int32_t m_i4ShortCnt{};
  int32_t m_i4PostureOffset{};
  int32_t m_i4LeftSearch{};
  int32_t m_i4FvExtractEnableCopy{};
  int32_t m_i4CameraAngle{};

  // ---- Hybrid state ----
  int32_t m_i4HbIsUpdate{};
  int32_t m_i4HbMode{};
  int32_t m_i4HbPreMode{};
  int32_t m_i4HbPdOn{};
  int32_t m_i4HbLdOn{};
  int32_t m_i4HbSdOn{};
  int32_t m_i4HbPdDac{};
  int32_t m_i4HbPdConf{};
  int32_t m_i4HbPdValue{};
  HYBRID_TARGET_T m_sHbTarget{};
  HYBRID_TARGET_T m_sHbTrigTarget{};
  HYBRID_TARGET_T m_sHbStartTarget{};
  int32_t m_i4HbWaitCntCen{};
  int32_t m_i4HbWaitCntAP{};
  int32_t m_i4HbWaitCntFD{};
  int32_t m_i4HbPdWinNumX{};
  int32_t m_i4HbPdWinNumY{};
  int32_t m_i4HbFvWinNumX{};
  int32_t m_i4HbFvWinNumY{};
  int32_t m_i4HbMergePreBin{};
  int32_t m_i4HbFsSubWin{};
  int32_t m_i4HbPdSubWin{};
  int32_t m_i4HbFvSubWin{};
  int32_t m_i4HbHighCnt{};
  int32_t m_i4HbMidCnt{};
  int32_t m_i4HbLowCnt{};
  int32_t m_i4HbTrkFrame{};
  int32_t m_i4HbMovFrame{};
  int32_t m_i4HbFsFrame{};
  int32_t m_eHbMovStatus{};
  int32_t m_eHbFsStatus{};
  int32_t m_i4HbFineSearchDir{};
  int32_t m_i4HbSubStepDest{};
  int32_t m_i4HbFsInterDest{};
  int32_t m_i4HbSceneChgCnt{};
  int32_t m_i4HbResult{};
  int32_t m_i4HbOn{};
  int32_t m_i4HbFsPLLevel{};
  int32_t m_i4HbFsNumX{};
  int32_t m_i4HbFsNumY{};
  int32_t m_i4HbRunWord[2]{};
  int32_t m_i4HbConf{};
  int32_t m_i4HbIsQ{};
  int32_t m_i4HbIsL{};
  int32_t m_i4HbQNum{-1};
  int32_t m_i4HbP1Num{};
  int32_t m_i4HbMergedMode{};
  int32_t m_i4HbSdDac{-1};
  int32_t m_i4HbSdConf{};
  int32_t m_i4HbSdDepth{};
  int32_t m_i4HbLdDac{-1};
  int32_t m_i4HbLdConf{};
  int32_t m_i4HbLdDist{};
  // PD window block.
  struct HB_PD_WIN_FD_T {
    int32_t i4Conf;
    int32_t i4Dac;
    int32_t i4Value;
    int32_t i4X;
    int32_t i4Y;
    int32_t i4W;
    int32_t i4H;
    int32_t i4Word;
  };
  AFPD_BLOCK_T m_sHbPdWin[AF_MULWIN_MAX]{};
  int32_t m_i4HbPdWinDac[AF_MULWIN_MAX]{};
  int32_t m_i4HbSelSpatial[AF_MULWIN_MAX]{};
  int32_t m_i4HbSelConf[AF_MULWIN_MAX]{};
  int32_t m_i4HbSelDist[AF_MULWIN_MAX]{};
  int32_t m_i4HbSelSatu[AF_MULWIN_MAX]{};
  int32_t m_i4HbSelWeight[AF_MULWIN_MAX]{};
  AFPD_BLOCK_T m_sHbPdWinAP{};
  HB_PD_WIN_FD_T m_sHbPdWinFD{};
  int32_t m_i4HbSelChgCnt{};
  int32_t m_i4HbPdInUpdate{};
  int64_t m_i8HbFsSort[AF_MULWIN_MAX]{};
  // PD classification weights (low, middle, high) and the classification block.
  int32_t m_i4HbPdClassW[3]{};
  int32_t m_i4HbClassNear[AF_MULWIN_MAX]{};
  int32_t m_i4HbClassPrev[AF_MULWIN_MAX]{};
  int32_t m_i4HbClassTarget[AF_MULWIN_MAX]{};
  // Source priority table: rows high, middle, low; columns laser, stereo, PD.
  int32_t m_i4HbMultiSrc[3][3]{};
  // PD select and merge tuning.
  int32_t m_i4PdMergeFrames{};
  int32_t m_i4PdSelW[4]{};
  int32_t m_i4PdSelSmooth{};
  // Hybrid step record: moves, tracking and the fine search log every step.
  static constexpr int32_t kHbStepMax = 100;
  struct HB_STEP_REC_T {
    int32_t i4Count;
    int32_t i4TurnIdx;
    int32_t i4Pos[kHbStepMax];
    int32_t i4EqPos[kHbStepMax];
    int64_t i8Fv[kHbStepMax];
    int64_t i8Stat4[kHbStepMax];
    int64_t i8Gsum[kHbStepMax];
    int64_t i8Scnt[kHbStepMax];
    int64_t i8CoreFv[kHbStepMax];
    int64_t i8Stat1[kHbStepMax];
    int64_t i8Stat3[kHbStepMax];
    uint64_t u8Gyro[kHbStepMax];
    int64_t i8Stat2[kHbStepMax];
    int32_t i4PdTar[kHbStepMax];
    int32_t i4PdConf[kHbStepMax];
  };
  HB_STEP_REC_T m_sHbStepRec{};
  // Move and tracking state.
  int32_t m_i4HbGoodPos{};
  int32_t m_i4HbConvCnt{};
  int32_t m_i4HbSpeedCnt{};
  int32_t m_i4HbLastStep{};
  int32_t m_i4HbPlMove{};
  int64_t m_i8HbGsumMax{};
  int64_t m_i8HbGsumMin{};
  int64_t m_i8HbScntMax{};
  int64_t m_i8HbScntMin{};
  // Point-light statistics of the last update and the trackers of one search.
  struct AF_PL_STATS_T {
    int32_t i4XS, i4YS, i4XE, i4YE, i4W, i4H, i4Cnt;
    uint32_t u4Hist64[64];
    uint32_t u4Hist32[32];
    uint64_t u8Ratio;
  };
  AF_PL_STATS_T m_sPLStats{};
  uint32_t m_u4PLGAvg[AF_STAT_MAX_BLOCKS]{};
  int32_t m_i4PLMaskCopy[AF_STAT_MAX_BLOCKS]{};  // scratch copy of the block mask
  uint32_t m_u4PLBlkG{};
  uint64_t m_u8PLWArea{};
  uint64_t m_u8PLWAreaMax{};
  uint64_t m_u8PLWAreaMin{UINT64_MAX};
  int32_t m_i4PLWAreaMinIdx{};
  uint64_t m_u8PLTotArea{};
  uint64_t m_u8PLTotAreaMax{};
  uint64_t m_u8PLTotAreaMin{UINT64_MAX};
  int32_t m_i4PLTotAreaMinIdx{};
  uint64_t m_u8PLSCnt{};
  uint64_t m_u8PLSCntMax{};
  uint64_t m_u8PLSCntMin{0xFFFFFFFFull};
  int32_t m_i4PLSCntMinIdx{};
  int32_t m_i4PLOutlier{};
  int32_t m_i4PLUsable{};
  int32_t m_i4PLUsableMax{};
  int32_t m_i4PLUsableMin{16385};
  uint64_t m_u8PLWAreaHist[AF_CURVE_MAX]{};
  uint64_t m_u8PLTotAreaHist[AF_CURVE_MAX]{};
  int32_t m_i4PLSceneType{};
  int32_t m_i4HbPdValid{};
  // Extraction records.
  AF_FV_EXTRACT_T m_sFvExtract{};
  uint8_t m_u1FaceSubSel[kFaceSub]{};
  AF_FDLM_EXTRACT_T m_sFdLm{};
  AF_ZE_EXTRACT_T m_sZEExtract{};
  int32_t m_i4ZEGyroMark[2]{};  // zoom-effect gyro flag, abnormal-curve flag
  // Fine-search members.
  int32_t m_i4HbFsRestart{};
  int32_t m_i4HbFsSubWinOn{};
  int32_t m_i4HbFsDivider{1};
  int32_t m_i4HbFsProbed{};
  int32_t m_i4HbSmoothCnt{};
  int32_t m_i4HbSmoothPos{};
  int32_t m_i4HbPlInfPos{};
  int32_t m_i4HbFsPlOn{};
  int32_t m_i4HbScntMinIdx{};
  int32_t m_i4HbPlInfFlag{};
  // Point-light fine-search members.
  int32_t m_i4PlEqPosMax{};
  int32_t m_i4PlEqPosMin{1023};
  int32_t m_i4PlTurnIdx{};
  int32_t m_i4PlPeakDefault{};
  // Hybrid point-light check: GSumTH, SCntTH, SCntMin, AbnormalGSumTH, AbnormalSCntTH, Sample.
  int32_t m_i4HbPLCheck[6]{100, 150, 200, 80, 80, 3};
  // Target history ring.
  static constexpr int32_t kHbHistMax = 15;
  int32_t m_i4HbHistIdx{};
  int32_t m_i4HbHistPos[kHbHistMax]{};
  int32_t m_i4HbHistConf[kHbHistMax]{};
  int32_t m_i4FvOffset{};
  int32_t m_i4FvMinTh{};
  int32_t m_i4LensCalPos[6]{};
  int32_t m_i4LensCalValid{};
  int32_t m_i4PLSearchState[4]{};
  int32_t m_i4PdWeightTbl[5][5]{};
  int32_t m_i4PdWeightLib[5][5]{};
  HYBRID_SOURCE_CFG_T m_sHbCfgPD{};
  HYBRID_SOURCE_CFG_T m_sHbCfgLD{};
  HYBRID_SOURCE_CFG_T m_sHbCfgSD{};
  HYBRID_SOURCE_CFG_T m_sHbSourceCfg{};
  int32_t m_i4PLWeight[8]{};
  uint64_t m_u8PLThrLadder[32]{};
  int32_t m_i4PdSingleWin{};

  // ---- Point-light state ----
  AF_PL_PARAM_T m_sPLParam{};
  int32_t m_i4PLOn{};
  int32_t m_i4PLSearch{};
  int32_t m_i4PLStop{};
  FILE* m_pPLLog{};
  int32_t m_i4DbgEnable{};
  int32_t m_i4LogEnable{};
  int32_t m_i4CalibRecNum{};
  AF_CALIB_REC_T m_sCalibRec[AF_CALIB_REC_MAX]{};

  // ---- Dual-camera synchronisation ----
  int32_t m_i4SyncStable{};
  int32_t m_i4SyncRange[3]{};
  int32_t m_i4SyncTolerance{};
  int32_t m_i4SyncPairWord{};  // the pair word: sent and taken as word 83 of the sync record
  int32_t m_i4SyncTemp{};
  int32_t m_i4SyncMode{};
  int32_t m_i4SyncState{};
  int32_t m_i4SyncRole{};
  int32_t m_i4SyncPrevRole{};
  int32_t m_i4SyncNvWord{};
  int32_t m_i4SyncWaitCnt{};
  // The pair wait word: 1 while the camera is paired, so that the end of a
  // continuous search waits (at most 48 counted frames) for the other camera.
  int32_t m_i4SyncPairWait{};
  int32_t m_i4SyncReqSearch{};   // search-start flag
  int32_t m_i4SyncActive[2]{};   // the two search-active flags
  int32_t m_i4SyncMoving{};
  int32_t m_i4SyncSettled{};
  int32_t m_i4SyncHold{};
  int32_t m_i4SyncTakenHold{};
  int32_t m_i4SyncPeerStable{};
  int32_t m_i4SyncFollower{};
  DUALCAM_NVRAM_T m_sDualCamNvram{};
  int32_t m_i4SyncReqFollow{};
  int32_t m_i4SyncReqOnce{};
  int32_t m_i4SyncReqShort{};
  int32_t m_i4SyncReqShortAfter{};
  int32_t m_i4SyncPeerTemp{};
  int32_t m_i4SyncPeerFv[2]{};
  int32_t m_i4SyncPeerTarget{};
  int32_t m_i4SyncPeerState{};
  int32_t m_i4SyncPeerMode{};
  int32_t m_i4SyncPeerDir{};
  int32_t m_i4SyncPeerArea[30]{};
  int32_t m_i4SyncPrevModeArg{-1};
  int32_t m_i4SyncCntReset{};
  AF_SyncInfo_T m_sSyncLast{};
  int32_t m_i4SyncDbg[16]{};
  int32_t m_i4SyncBlock[30]{};
  int32_t m_i4SyncBlockCnt{};
  int32_t m_i4SyncCurPos{};
  int64_t m_i8SyncCurFv{};
  int32_t m_i4SyncFvMain[2]{};    // focus value and position recorded by a search on roles other than 2
  int32_t m_i4SyncFvFollow[2]{};  // the same on role 2
  int32_t m_i4SyncDir{1};
  // Follower search.
  static constexpr int32_t kMiniMax = 50;
  int32_t m_i4MiniTbl[kMiniMax]{};
  int32_t m_i4MiniNum{};
  int32_t m_i4MiniIdx{};
  int32_t m_i4MiniDir{1};
  int32_t m_i4MiniStep{};
  int32_t m_i4MiniBest{};
  int32_t m_i4MiniPos[kMiniMax]{};
  int64_t m_i8MiniFv[kMiniMax]{};
  int32_t m_i4MiniFinal{};
  int32_t m_i4MiniPrepare{-1};

  // ---- Scene-change monitor and compensation ----
  int32_t m_i4SceneWordFundie{};
  int32_t m_i4SceneWordNeg{};
  int32_t m_i4SceneRefWord{};
  int64_t m_i8GyroRef{};
  int64_t m_i8SceneRef64[2]{};
  int32_t m_i4SceneRefPending{};
  uint32_t m_u4SceneChgMask{};
  int32_t m_i4ThermalCaliOn{};
  int32_t m_i4ThermalPosOn{};
  int32_t m_i4ThermalSlope{};
  int32_t m_i4ThermalIntercept{};
  int32_t m_i4ThermalTempLow{};
  int32_t m_i4ThermalTempHigh{};
  int32_t m_i4ThermalGain{};
  int32_t m_i4ThermalOffsetUpper{};
  int32_t m_i4ThermalOffsetLower{};
  int32_t m_i4ThermalTempMin{};
  int32_t m_i4ThermalTblOffset{};
  int32_t m_i4ThermalOtpInf{};
  int64_t m_i8ThermalStartTime{};
  int32_t m_i4ZEWin[4]{};
  int32_t m_i4ZEState{};  // zoom-effect step word of the search
  // Zoom-effect window table of the current search (LensZoomEffectCorr).
  struct AF_ZE_WINTBL_T {
    int32_t i4W, i4H;       // statistics window size at the start
    int32_t i4Cx, i4Cy;     // its centre relative to the crop origin
    int32_t i4Range;        // last minus first table position
    int32_t i4StartPos;     // lens position at the start
    int32_t i4Area, i4LastArea;
    int32_t i4Win[AF_CURVE_MAX][5];  // x, y, width, height, spare per table step
    int32_t i4Idx;          // current zoom-effect table index
  };
  AF_ZE_WINTBL_T m_sZEWinTbl{};
  int32_t m_i4ZEEnable{};
  int32_t m_i4ZEExtract{};
  int32_t m_i4ZEScaleNum{};
  int32_t m_i4ZEScale[3]{};  // [0] also the gyro threshold of the search's gyro mark

  // ---- Multi-zone curves ----
  int32_t m_i4MultiZoneEnable{};
  int32_t m_i4MZNumX{};
  int32_t m_i4MZNumY{};
  int32_t m_i4MZExtPct{};
  int32_t m_i4MZZoneValid[AF_MULWIN_MAX]{};
  int32_t m_i4MZZonePeak[AF_MULWIN_MAX]{};
  static constexpr int32_t kMZSteps = 30;
  int32_t m_i4MZFv[3][kMZSteps][AF_MULWIN_MAX]{};  // focus-value curves of modes 2, 0 and 1
  int32_t m_i4MZGSum[kMZSteps][AF_MULWIN_MAX]{};
  int32_t m_i4MZSCnt[kMZSteps][AF_MULWIN_MAX]{};
  int32_t m_bZoneStatus[AF_MULWIN_MAX]{};
  int32_t m_bFocusFinish[AF_MULWIN_MAX]{};
  int64_t m_i8MZGSumNow[AF_MULWIN_MAX]{};
  int64_t m_i8MZGSumRef[AF_MULWIN_MAX]{};
  int64_t m_i8MZSCntNow[AF_MULWIN_MAX]{};
  int64_t m_i8MZSCntRef[AF_MULWIN_MAX]{};
  int64_t m_i8MZMax[AF_MULWIN_MAX]{};
  int32_t m_i4MZMaxIdx[AF_MULWIN_MAX]{};
  int32_t m_i4MZMinIdx[AF_MULWIN_MAX]{};
  int64_t m_i8MZMinL[AF_MULWIN_MAX]{};
  int32_t m_i4MZMinLIdx[AF_MULWIN_MAX]{};
  int64_t m_i8MZMinR[AF_MULWIN_MAX]{};
  int32_t m_i4MZMinRIdx[AF_MULWIN_MAX]{};
  int64_t m_i8MZAuxMax[2][AF_MULWIN_MAX]{};
  int64_t m_i8MZAuxMin[2][AF_MULWIN_MAX]{};
  int32_t m_i4MZNearGroupCenter{};
  int32_t m_i4MZGridW{};
  int32_t m_i4MZGridH{};
  int32_t m_i4MZBlkTarget[AF_PD_WIN_MAX]{};
  int32_t m_i4MZBlkConf[AF_PD_WIN_MAX]{};
  int32_t m_i4MZBlkLabel[AF_PD_WIN_MAX]{};
  int32_t m_i4MZZoneUnderTest{};
  int32_t m_i4MZFitPos[2][AF_MULWIN_MAX][3]{};
  int32_t m_i4MZMaxPeakZone{};
  int32_t m_i4MZConfMid{};
  int32_t m_i4MZConfHigh{};
  int32_t m_i4LeftStepCore{1};
  int32_t m_i4MZSteep[AF_MULWIN_MAX]{};
  int64_t m_i8FvOffsetCore{};
  int64_t m_i8MinThCore{};
  int32_t m_i4PdScanModeCore{};
  int32_t m_i4FrameModeCore{};
  int32_t m_i4MZStrong[AF_MULWIN_MAX]{};

  // ---- Frame and tuning words ----
  int32_t m_i4MZMaxZone{};
  int32_t m_i4MZTune[24]{};
  int32_t m_i4MZWord0{};
  int32_t m_i4MZRangeWord{};
  int32_t m_i4MZWord2{};
  int32_t m_i4MZWord3{};
  int32_t m_i4MZDebugWord{};
  int32_t m_i4DampRepeat{};
  FILE* m_pDampLog{};
  int32_t m_i4DampStartFrame{};
  int32_t m_i4DampEndFrame{};
  int32_t m_i4DynTh[5]{};
  int32_t m_i4FrameCount{};
  int32_t m_i4LensMovingTime{};
  int32_t m_i4LensMoveComp{};
  int32_t m_i4LensMoveTiming[3]{};
  int32_t m_i4EqLensPos{};
  int32_t m_i4HwTuneEnable{};
  int32_t m_i4HwTuneTH[3]{};
  int32_t m_i4HwTuneMinTh{};
  int32_t m_i4HwTuneGMR[7]{};
  int32_t m_i4HwCfgNum{};
  int32_t m_i4HwCfgIso{};  // ISO of the frame that set the configuration in force
  int32_t m_i4GMRIso{};
  int32_t m_i4FdFilterMode{};
  int32_t m_i4FdFilterCoef[12]{};
  int32_t m_i4CfgFilterCoef[12]{};
  int32_t m_i4ForcedBlkW{};
  int32_t m_i4ForcedBlkH{};
  int32_t m_i4AdvWinNum{};

  // ---- Advanced windows ----
  AF_ADVWIN_T m_sAdvWin{};

  // ---- PD focus windows ----
  AFPD_BLOCK_ROI_t m_sPdFocusWin[AF_PD_WIN_MAX]{};
  int32_t m_i4PdFocusWinNum{};
  int32_t m_i4PdExtPct[4];  // multi x, multi y, spot x, spot y

  AF_CONTROL_HOOK_T m_sCtrlHook{};

  // Half sums (see af_block_sums.h) of the chunks of AF_CHUNK_W blocks of
  // the current frame, added down the grid: row y holds rows 0 .. y-1, so a
  // run of rows is the difference of two rows. Valid while calStats runs
  // (grid width, or 0).
  uint32_t m_u4ChunkPre[AF_STAT_MAX_Y + 1][AF_STAT_MAX_X / AF_CHUNK_W][2 * AF_BLOCK_WORDS]{};
  int32_t m_i4ChunkGridW{};
  // Column then row green profile of the current frame, filled with the
  // chunk sums; the block green count they were made with (0: not made by
  // copyStatRows).
  uint32_t m_u4CurProfile[AF_PROFILE_MAX]{};
  uint32_t m_u4ScanBlkG{};

  // Copies the block rows of a frame (grid and block size already set) and
  // makes the chunk sums and the green profile on the way.
  void copyStatRows(const AF_BLOCK_STAT_T* src, size_t stride);
  // The chunk sums and the green profile of the blocks in place, unless
  // copyStatRows made them for this grid.
  void scanBlocks(uint32_t blkG);
  uint32_t statBlockG() const;
  // Installs window idx of the zoom-effect table in the statistics configuration.
  void applyZEWindow(int32_t idx);

 private:
  void initPointLight(const AF_INPUT_T& in);
  void initFaceExtraction();
  void sumBlocks(AF_SUBSTAT_CAL_OUT_T& out, const AF_SUBSTAT_CAL_IN_T& in);
  void sumRect(AF_SUBSTAT_CAL_OUT_T& out, int32_t x0, int32_t y0, int32_t w, int32_t h, int32_t xExt,
               int32_t yExt, int32_t all, int32_t rest);
  int32_t isoSegment(int32_t iso, int32_t n) const;
  void updateProfile();
  // The chunk sums and the green profile of the grid, row by row; with a
  // source, each row is copied in first and reduced while in cache.
  void scanRows(const AF_BLOCK_STAT_T* src, size_t stride, uint32_t blkG);
  uint32_t plBlockG(int32_t cols, int32_t rows) const;
  int64_t plIsoFactor() const;
};

}  // namespace NS3A
