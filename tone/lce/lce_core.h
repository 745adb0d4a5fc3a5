// Local-contrast object: records, state and the operations of every stage.
#pragma once

#include <stdint.h>

#include "lce.h"

// Module-wide 3,700-bin histograms of the frame statistics, shared by every
// object (the caller serialises LceMain of all objects).
namespace lce_hist {
extern uint32_t m_u4LCSLumaHist[LCE_LUMA_LEVELS];    // interior map cells per luminance
extern uint32_t m_u4Act30Hist[LCE_LUMA_LEVELS];      // active neighbour differences per luminance
extern uint32_t m_u4ActFlatHist[LCE_LUMA_LEVELS];    // flat neighbour differences per luminance
extern uint32_t u4AccuLCSLumaHist[LCE_LUMA_LEVELS];  // cumulative, per mille
extern uint32_t u4AccuReverseLCSLumaHist[LCE_LUMA_LEVELS];  // top k+1 luminances, per mille
extern uint32_t m_u4LCSLumaHistGma[LCE_LUMA_LEVELS];        // luminance histogram through the gamma
extern uint32_t u4AccuLCSLumaHistGma[LCE_LUMA_LEVELS];      // cumulative of that, per mille
extern uint32_t m_u4AccuFlatHist[LCE_LUMA_LEVELS];          // first 128: flat cumulative per 32 levels
}  // namespace lce_hist

// 1 when exactly one of the two face flags is set.
int check_face_in_n_out(int a, int b);

class LceCoreTestPeer;

class LceCore : public QVNLce {
 public:
  // A new object for `dev`, or null for an unknown device.
  static LceCore* getInstance(eLCESensorDev_T dev);

  void destroyInstance(QVNLce* obj) override;
  ~LceCore() override;
  QVN_ALGO_STATUS_ENUM LceInit(void* pInitData, void* pReserved) override;
  QVN_ALGO_STATUS_ENUM LceMain() override;
  QVN_ALGO_STATUS_ENUM LceExit() override;
  QVN_ALGO_STATUS_ENUM LceReset() override;
  QVN_ALGO_STATUS_ENUM LceFeatureCtrl(uint32_t featureId, void* pIn, void* pOut) override;

  // Direct operations.
  QVN_ALGO_STATUS_ENUM LceCoreSetEnvInfo(const QVN_LCE_ENV_INFO_STRUCT& env);
  QVN_ALGO_STATUS_ENUM LceCoreSetProcInfo(const QVN_LCE_PROC_INFO_STRUCT& proc);
  QVN_ALGO_STATUS_ENUM LceCoreGetResult(QVN_LCE_RESULT_INFO_STRUCT& out) const;
  QVN_ALGO_STATUS_ENUM LceCoreGetEXIF(QVN_LCE_EXIF_INFO_STRUCT& out) const;
  QVN_ALGO_STATUS_ENUM LceCoreConfigSmooth(int v);
  QVN_ALGO_STATUS_ENUM LceCoreConfigEnhanceFactor(int v);
  QVN_ALGO_STATUS_ENUM LceCoreConfigFlare(int v);
  QVN_ALGO_STATUS_ENUM LceCoreReset();
  QVN_ALGO_STATUS_ENUM LceCoreExit();
  // The dynamic-contrast stage alone, on the statistics already gathered.
  void SWDCE_v1p0();

  // Frame pipeline.
  QVN_ALGO_STATUS_ENUM LceCoreProcess();
  int checkInput();
  void setHWLCEReg();
  void backupLCEEXIF();

  // Frame statistics.
  void getHistInfo();
  void calcLCSActHist(const LCE_LCS_INFO_T& lcs, const QVN_AUTO_LCE_TUNING_T& tune);
  void rebuildAEHist(const LCE_AE_INFO_T& ae, const QVN_AUTO_LCE_TUNING_T& tune);

  // Shared routines (pure functions of their arguments and the tables).
  static int applygamma(int L);
  static int inversegamma(int L);
  static int applyNormalDistri(int prob, int sigmaDark, int mean100, int sigmaBright);
  static int LCE_Interp(int x, int x0, int x1, int y0, int y1);
  static int LCE_InterpArray4(const int (*tbl)[2], int x0, int x1, int x, int y0, int y1, int y);
  static int LCE_FindPosition(const unsigned int* accu, int n, int level, int step, int reverse, int& idx);
  // Position of per-mille level q in a 3,700-entry cumulative histogram.
  static int PercentileSearch(const uint32_t* accu, uint32_t q);
  // Position of per-mille level t in a 128-group cumulative histogram.
  static uint32_t PercentileSearch128(const uint32_t* accu, uint32_t t);
  // 19-entry LV table read at the frame's LV (LV / 10 indexes).
  int LVLookup(const int32_t* tbl) const;

  // Target curve.
  void generateLTC();
  void FindFlatScene();
  int adjustDarkAvgY(int luma);

  // Curve constraints.
  void LCETCConstraint(int* tcP, int* tcO, const QVN_AUTO_LCE_TUNING_T* tuning);
  void checkLCEMaxGain(int* tcP, int* tcO);

  // Face enhancement.
  void FaceEnhance();
  void calLCSWinHist(LCE_AE_INFO_T ae, LCE_LCS_INFO_T lcs);
  void modifyLCECurve(LCE_AE_INFO_T ae);
  int calFaceCurrGain(unsigned int bound, int& p0, int& p1);

  // Smoothing, lock and convergence.
  void getLCELockInfo(int& lock);
  void smoothLCE(LCE_AE_INFO_T ae, int* smoothP, int* smoothO);
  void interpolateLCE(int upSpeed, int downSpeed, int type, const int* deltaEV);
  void smoothDCE(int speed);
  // Called after the smoothed curve is constrained, with the curve the step
  // started from (its P points, then its O points): while the target stays
  // the same and the exposure still, a curve that comes back to one it took
  // is cycling, and the published curve then holds.  The step goes on round
  // the cycle underneath, so the curve leaves the hold where it would have
  // been without it.
  void holdCurveCycle(const int32_t* prev);
  // The curve the next step starts from: the published one, or the one
  // under a hold.
  void resumeCurveCycle();

  // Local-contrast curve of the frame.
  void SWLCE_v3p0();

  // Dynamic-contrast curve.
  void calDCEToneCurve(const QVN_AUTO_DCE_TUNING_T* tune);
  static uint32_t applyCurve2Point(uint32_t n, const int* P, const int* O, uint32_t x);
  static void invCurve(int n, const int* IN, const int* OUT, uint32_t* P, uint32_t* O);
  void calDoubleHE(const uint32_t* hist, const uint32_t* accu, uint32_t split);
  void applyCurve2Hist(uint32_t n, const int* P, const int* O, uint32_t* hist);
  static uint32_t getAccuHist(uint32_t nOut, uint32_t* out, uint32_t nIn, const uint32_t* in, uint32_t shift);
  static void midSepHist_LA(const uint32_t* hist, uint32_t* dark, uint32_t* bright, uint32_t split, int& lo,
                            int& darkHi, int& brightLo, int& hi);
  static void DCE_findLCSMinMax(const uint32_t* hist, uint32_t n, int& min, int& max);
  static int calSkyRatio(int thr, const uint32_t* hist, uint32_t n);
  void applyDCEWt(int dark, int bright);

  // Dynamic-contrast constraints.
  void setSkyConstraint(int limit, uint32_t share, int on, int off);
  void setSlopeConstraint(float maxSlope);
  void dceIncreasingFix();

 protected:
  explicit LceCore(eLCESensorDev_T dev);

 private:
  friend class LceCoreTestPeer;

  struct DceParam {
    int32_t i4DarkHEWt;
    int32_t i4BrightHEWt;
    int32_t i4FaceDarkHEWt;
    int32_t i4FaceBrightHEWt;
    int32_t i4SkyThr;
    int32_t i4DceSkyLimitThr;
    int32_t i4SkyOn;
    int32_t i4SkyOff;
    int32_t fDCESlopeMax;  // slope times 100
  };

  // Watch over the smoothed curve while each frame's curve is the same
  // function of the last one (cycle finding with a doubling span).
  struct CurveCycleWatch {
    int32_t active;  // frames follow one map since `seen` was first set
    int32_t hold;    // a cycle was found: the published curve keeps its value
    int32_t span;    // frames between renewals of `seen`
    int32_t steps;   // frames since `seen` was renewed
    // What the map depends on besides the curve: the target's inputs and
    // outputs, the exposure-stable flag, the face flags and control points.
    int32_t map[2 * LCE_CURVE_POINTS + 5];
    int32_t seen[2 * LCE_CURVE_POINTS];
    // Under a hold: the curve published, and the one the step has reached.
    int32_t held[2 * LCE_CURVE_POINTS];
    int32_t live[2 * LCE_CURVE_POINTS];
  };

  void ResetCurves();
  // Dynamic-contrast "by LV" table at the frame's LV: entries offset + LV / 20.
  int32_t DceLVLookup(const int32_t* tbl, int offset) const;

  QVN_LCE_ENV_INFO_STRUCT m_rEnvInfo{};
  QVN_LCE_PROC_INFO_STRUCT m_rProcInfo{};
  QVN_LCE_RESULT_INFO_STRUCT m_rTargetInfo{};
  QVN_LCE_RESULT_INFO_STRUCT m_rResultInfo{};
  QVN_LCE_EXIF_INFO_STRUCT m_rExifInfo{};
  int32_t m_i4DebugEnable = 0;
  int32_t m_i4SmoothEnable = 1;

  // Frame statistics.
  uint32_t m_u4AEHist[LCE_AE_HIST_BINS] = {};
  uint32_t m_u4ActHist[12] = {};
  uint32_t m_u4ActAccuHist[12] = {};
  int32_t m_i4LV = 0;
  int32_t m_i4FlareOffset = 0;
  int32_t m_i4LVIdx_L = 0;
  int32_t m_i4LVIdx_H = 0;
  int32_t m_i4DceLVIdx_L = 0;
  int32_t m_i4DceLVIdx_H = 0;

  // Local-contrast state.
  int32_t m_i4IntpDiffRange = 0;
  int32_t m_i4CenSlopeIdx_L = 0;
  int32_t m_i4CenSlopeIdx_H = 0;
  int32_t m_i4TC_P[LCE_CURVE_POINTS] = {};
  int32_t m_i4TC_O[LCE_CURVE_POINTS] = {};
  int32_t m_i4CenSlopeMax = 0;
  int32_t m_i4CenSlopeMin = 0;
  int32_t m_i4DeltaEV = 0;
  int32_t m_i4FaceLceEnable = 1;
  int32_t m_i4FaceAlgoSel = 1;
  int32_t m_bAfterFaceEnhance = 0;
  uint32_t m_u4LCSXLow = 0;
  uint32_t m_u4LCSXHi = 0;
  uint32_t m_u4LCSYLow = 0;
  uint32_t m_u4LCSYHi = 0;
  uint32_t m_u4FaceWinHist[128] = {};
  uint32_t m_u4FaceWinAccuHist[128] = {};
  uint32_t m_u4FaceCropRatioX = 83;
  uint32_t m_u4FaceCropRatioY = 83;
  uint32_t m_u4BrightTH = 83;
  uint32_t m_u4FaceBrightRatio = 700;
  uint32_t m_u4FaceHiBound = 0;
  uint32_t m_u4FaceLoBound = 0;
  uint32_t m_u4FaceMaxGainLowLV = 308;
  uint32_t m_u4FaceMaxGainHighLV = 308;
  uint32_t m_u4FaceLVLow = 70;
  uint32_t m_u4FaceLVHigh = 110;
  uint32_t m_u4AEGain = 0;
  uint32_t m_u4FaceProbWeight = 128;
  int32_t m_i4FaceTC_P[LCE_CURVE_POINTS] = {};
  int32_t m_i4FaceTC_O[LCE_CURVE_POINTS] = {};
  int32_t m_i4OriTC_P[LCE_CURVE_POINTS] = {};
  int32_t m_i4OriTC_O[LCE_CURVE_POINTS] = {};
  int32_t m_i4ctrlPoint_f0 = 1;
  int32_t m_i4ctrlPoint_f1 = 2;
  int32_t m_i4FaceHiGainRatio = 128;
  int32_t m_i4FaceLoGainRatio = 89;
  int32_t m_i4FaceAux = 154;
  uint32_t m_u4FaceMaxGain = 128;
  int32_t m_i4DarkAdjLuma = 1;
  int32_t m_i4DarkLumaProb = 1;
  int32_t m_i4LCSMeanY = 1;

  // Scene values of the target curve.
  int32_t m_i4FlatPeakCount = 1;
  int32_t m_i4FlatIndex = 1;
  int32_t m_i4LumaTarget = 1;
  int32_t m_i4FlatTarget = 1;
  int32_t m_i4LVTarget = 1;
  int32_t m_i4MidTarget = 1;
  int32_t m_i4FlatProb = 1;
  int32_t m_i4LumaProb = 1;
  int32_t m_i4BrightAvg = 1;
  int32_t m_i4Target = 1;
  int32_t m_i4Dsth = 1;
  int32_t m_i4Bsth = 1;
  int32_t m_i4Scene = 1;

  int32_t m_i4InputError = 0;
  int32_t m_bEnvInfoChanged = 0;
  int32_t m_bLittleDetail = 0;
  int32_t m_i4LceCurveEnable = 1;
  int32_t m_i4DceCurveEnable = 1;
  int32_t m_bFaceFlag = 0;
  int32_t m_bPrevFaceFlag = 0;
  int32_t m_i4AEStableInfo = 0;
  int32_t m_i4DceDarkWtDebug = 0;
  int32_t m_i4DceBrightWtDebug = 0;
  int32_t m_i4FlatMedianY = 0;
  uint32_t m_u4DceTC_P[LCE_CURVE_POINTS] = {};
  uint32_t m_u4DceTC_O[LCE_CURVE_POINTS] = {};
  int32_t m_i4Smooth_P[LCE_CURVE_POINTS] = {};
  int32_t m_i4Smooth_O[LCE_CURVE_POINTS] = {};
  DceParam m_rDCEParam{};
  int32_t m_i4DceSpeed = 0;
  int32_t m_i4DR = 0;
  int32_t m_i4DRidx_L = 0;
  int32_t m_i4DRidx_H = 0;

  CurveCycleWatch m_rCycleWatch{};

  // "debug.lce.facetest.newalgo", read with the frame record: -1 unset.
  int32_t m_i4FaceNewAlgoProp = -1;
  // Working histograms of the dynamic-contrast stage (no per-frame allocation).
  uint32_t m_u4DceHist[LCE_LUMA_LEVELS] = {};
  uint32_t m_u4DceHistTmp[LCE_LUMA_LEVELS] = {};
};

// One class per device value; only destroyInstance differs.
template <eLCESensorDev_T N>
class LceCoreDev : public LceCore {
 public:
  explicit LceCoreDev(eLCESensorDev_T dev) : LceCore(dev) {}
  ~LceCoreDev() override {}
  void destroyInstance(QVNLce* obj) override;
};
