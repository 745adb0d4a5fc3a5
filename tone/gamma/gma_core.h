// Per-device gamma object.
#pragma once

#include <stdint.h>

#include "gamma.h"

// Holds one device's tuning copy, AE input, working curves and per-call weights; objects are built
// through GmaCoreDev, and getInstance keeps one static of it per device.
class GmaCore : public QVNGma {
 public:
  // The static object of `dev`, or null for an unknown device.
  static GmaCore* getInstance(eGMASensorDev_T dev);

  void destroyInstance(QVNGma* obj) override;
  QVN_ALGO_STATUS_ENUM GmaInit(void* initData, void* reserved) override;
  QVN_ALGO_STATUS_ENUM GmaMain() override;
  QVN_ALGO_STATUS_ENUM GmaExit() override;
  QVN_ALGO_STATUS_ENUM GmaReset() override;
  QVN_ALGO_STATUS_ENUM GmaFeatureCtrl(unsigned int featureId, void* in, void* out) override;

  void GmaCoreSetEnvInfo(const QVN_GMA_ENV_INFO_STRUCT* env);
  void GmaCoreSetProcInfo(const QVN_GMA_PROC_INFO_STRUCT* proc);
  void GmaCoreGetResult(QVN_GMA_RESULT_INFO_STRUCT* out) const;
  void GmaCoreGetEXIF(QVN_GMA_EXIF_INFO_STRUCT* out) const;
  void GmaCoreConfigSmooth(int32_t enable);
  void GmaCoreConfigFlare(int32_t enable);
  void GmaCoreConfigEnhanceFactor(int32_t enable);
  void GmaCoreConfigMode(int32_t mode);
  static void GmaFormatDecode(const int32_t* in, int32_t* out);
  static void GmaFormatEncode(const int32_t* in, int32_t* out);

  void GmaCoreProcess();
  void GmaCoreReset();
  void GmaCoreExit();

  // Moves `current` toward `target` by `speed` tenths of the distance.
  static void SmoothGAMMA(const int32_t* target, int32_t* current, int32_t speed);
  // Linear interpolation of x between (x0,y0) and (x1,y1), rounded, with x clamped to that span.
  static int32_t GMA_INTERPOLATE(int32_t x, int32_t x0, int32_t x1, int32_t y0, int32_t y1);

  // Input position of each curve entry; GmaCurveSynthesis skips entries at or below 0.
  static const int32_t m_i4GmaSection[GMA_CURVE_SIZE];
  // Default curve that ResetCurves loads into every curve buffer.
  static const int32_t m_i4DefGmaBase0[GMA_CURVE_SIZE];

 protected:
  explicit GmaCore(eGMASensorDev_T dev);
  ~GmaCore() override;

 private:
  void FixedGAMMA();
  void DynamicGAMMA();
  void AdaptiveGAMMA();
  void HistogramRebuild();
  void getHistInfo();
  void GmaCurveSynthesis();
  void backupGMAEXIF();
  void ResetCurves();

  [[maybe_unused]] eGMASensorDev_T m_eSensorDev;  // the device this object serves
  // Decoded tuning tables 0..3; base 1 may be reshaped by GmaCurveSynthesis.
  int32_t m_i4GMBase0[GMA_CURVE_SIZE];
  int32_t m_i4GMBase1[GMA_CURVE_SIZE];
  int32_t m_i4GMBase2[GMA_CURVE_SIZE];
  int32_t m_i4GMBase3[GMA_CURVE_SIZE];
  // Decoded table 1 before any reshaping.
  int32_t m_i4GMBase1Src[GMA_CURVE_SIZE];
  // Blend result that the output follows.
  int32_t m_i4TargetGM[GMA_CURVE_SIZE];
  // Curve actually reported; it persists across calls as the smoothing state.
  int32_t m_i4SynGM[GMA_CURVE_SIZE];
  uint32_t m_u4Hist[GMA_HIST_BINS];
  // Histogram sum, held to 1..kHistTotalMax.
  uint32_t m_u4HistTotal;
  QVN_GMA_ENV_INFO_STRUCT m_rEnv;
  QVN_GMA_PROC_INFO_STRUCT m_rProc;
  QVN_GMA_RESULT_INFO_STRUCT m_rResult;
  QVN_GMA_EXIF_INFO_STRUCT m_rExif;
  int32_t m_i4DbgEnable;
  int32_t m_bSmoothEnable;
  int32_t m_bFaceEnable;
  int32_t m_bFaceApplied;
  int32_t m_bFirstRun;
  // Set by each environment load and cleared by each process call; while set, it forces a full
  // recompute.
  int32_t m_bEnvUpdated;
  // Width of the dark range in histogram bins, scaled by the exposure ratio.
  int32_t m_i4LowContrastBins;
  int32_t m_i4EVRatio;
  int32_t m_i4Contrast;
  int32_t m_i4ContrastIdxL;
  int32_t m_i4ContrastIdxH;
  int32_t m_i4ContrastWeight;
  int32_t m_i4EVContrastY;
  int32_t m_i4NightContrastIdxL;
  int32_t m_i4NightContrastIdxH;
  int32_t m_i4NightContrastWeight;
  int32_t m_i4LVIdxL;
  int32_t m_i4LVIdxH;
  int32_t m_i4LVWeight;
  int32_t m_i4NightLVWeight;
};

// One class per device value.
template <int N>
class GmaCoreDev : public GmaCore {
 public:
  // Each template instance is a distinct type, which gives getInstance a separate static object
  // per device.
  GmaCoreDev() : GmaCore(static_cast<eGMASensorDev_T>(N)) {}
  ~GmaCoreDev() override {}
  virtual void GmaCoreDevHook() {}
};
