// Test helpers: tuning and frame builders, synthetic maps, state access.
#pragma once

#include <cstring>
#include <vector>

#include "lce.h"
#include "lce_core.h"

// Reads and writes the object's state for the tests.
class LceCoreTestPeer {
 public:
  // Keeps only the pointer and owns nothing, so the LceCore must outlive the peer; in the tests a
  // CoreHolder declared first arranges this. Every accessor below hands back a pointer or
  // reference into the core's own members, so writes through it change the state the next call of
  // the core sees.
  explicit LceCoreTestPeer(LceCore* c) : c_(c) {}
  LceCore& core() { return *c_; }
  int32_t* TC_P() { return c_->m_i4TC_P; }
  int32_t* TC_O() { return c_->m_i4TC_O; }
  int32_t* Smooth_P() { return c_->m_i4Smooth_P; }
  int32_t* Smooth_O() { return c_->m_i4Smooth_O; }
  uint32_t* DceP() { return c_->m_u4DceTC_P; }
  uint32_t* DceO() { return c_->m_u4DceTC_O; }
  uint32_t* ActHist() { return c_->m_u4ActHist; }
  uint32_t* ActAccuHist() { return c_->m_u4ActAccuHist; }
  uint32_t* AEHist() { return c_->m_u4AEHist; }
  uint32_t* FaceWinHist() { return c_->m_u4FaceWinHist; }
  // The settling tests copy the first 18 int32 words of these two structs with memcpy and compare
  // them, so a test's notion of a changed curve is a change anywhere in those words.
  QVN_LCE_RESULT_INFO_STRUCT& Target() { return c_->m_rTargetInfo; }
  QVN_LCE_RESULT_INFO_STRUCT& Result() { return c_->m_rResultInfo; }
  QVN_LCE_PROC_INFO_STRUCT& Proc() { return c_->m_rProcInfo; }
  int32_t& LV() { return c_->m_i4LV; }
  int32_t& LVIdxL() { return c_->m_i4LVIdx_L; }
  int32_t& LVIdxH() { return c_->m_i4LVIdx_H; }
  int32_t& DceLVIdxL() { return c_->m_i4DceLVIdx_L; }
  int32_t& DceLVIdxH() { return c_->m_i4DceLVIdx_H; }
  int32_t& DR() { return c_->m_i4DR; }
  int32_t& DRIdxL() { return c_->m_i4DRidx_L; }
  int32_t& DRIdxH() { return c_->m_i4DRidx_H; }
  int32_t& FlareOffset() { return c_->m_i4FlareOffset; }
  int32_t& LCSMeanY() { return c_->m_i4LCSMeanY; }
  int32_t& FlatMedianY() { return c_->m_i4FlatMedianY; }
  int32_t& FlatIndex() { return c_->m_i4FlatIndex; }
  int32_t& FlatPeakCount() { return c_->m_i4FlatPeakCount; }
  int32_t& FlatProb() { return c_->m_i4FlatProb; }
  int32_t& LumaTarget() { return c_->m_i4LumaTarget; }
  int32_t& LumaProb() { return c_->m_i4LumaProb; }
  int32_t& LVTarget() { return c_->m_i4LVTarget; }
  int32_t& BrightAvg() { return c_->m_i4BrightAvg; }
  int32_t& DarkLumaProb() { return c_->m_i4DarkLumaProb; }
  int32_t& DarkAdjLuma() { return c_->m_i4DarkAdjLuma; }
  int32_t& TargetMean() { return c_->m_i4Target; }
  int32_t& Dsth() { return c_->m_i4Dsth; }
  int32_t& Bsth() { return c_->m_i4Bsth; }
  int32_t& Scene() { return c_->m_i4Scene; }
  int32_t& InputError() { return c_->m_i4InputError; }
  int32_t& EnvChanged() { return c_->m_bEnvInfoChanged; }
  int32_t& LittleDetail() { return c_->m_bLittleDetail; }
  int32_t& FaceFlag() { return c_->m_bFaceFlag; }
  int32_t& PrevFaceFlag() { return c_->m_bPrevFaceFlag; }
  int32_t& AfterFace() { return c_->m_bAfterFaceEnhance; }
  int32_t& F0() { return c_->m_i4ctrlPoint_f0; }
  int32_t& F1() { return c_->m_i4ctrlPoint_f1; }
  int32_t& DeltaEV() { return c_->m_i4DeltaEV; }
  int32_t& DceSpeed() { return c_->m_i4DceSpeed; }
  int32_t& DceCurveEnable() { return c_->m_i4DceCurveEnable; }
  int32_t& DebugEnable() { return c_->m_i4DebugEnable; }
  int32_t& CenSlopeMax() { return c_->m_i4CenSlopeMax; }
  int32_t& CenSlopeMin() { return c_->m_i4CenSlopeMin; }
  int32_t& IntpDiffRange() { return c_->m_i4IntpDiffRange; }
  int32_t& FaceAlgoSel() { return c_->m_i4FaceAlgoSel; }
  uint32_t& BrightTH() { return c_->m_u4BrightTH; }
  uint32_t& FaceLoBound() { return c_->m_u4FaceLoBound; }
  uint32_t& FaceHiBound() { return c_->m_u4FaceHiBound; }
  uint32_t& AEGain() { return c_->m_u4AEGain; }
  uint32_t& LCSXLow() { return c_->m_u4LCSXLow; }
  uint32_t& LCSXHi() { return c_->m_u4LCSXHi; }
  uint32_t& LCSYLow() { return c_->m_u4LCSYLow; }
  uint32_t& LCSYHi() { return c_->m_u4LCSYHi; }
  int32_t* FaceTC_P() { return c_->m_i4FaceTC_P; }
  int32_t* FaceTC_O() { return c_->m_i4FaceTC_O; }
  int32_t& DarkHEWt() { return c_->m_rDCEParam.i4DarkHEWt; }
  // Before every frame, a run that never holds a cycling curve.
  void ForgetCycleWatch() { c_->m_rCycleWatch = LceCore::CurveCycleWatch{}; }
  int32_t& BrightHEWt() { return c_->m_rDCEParam.i4BrightHEWt; }

 private:
  LceCore* c_;
};

namespace lcetest {

// A tuning that every stage can work with.
inline QVN_LCE_ENV_INFO_STRUCT DefaultEnv() {
  QVN_LCE_ENV_INFO_STRUCT env;
  // Zeroing first leaves every tuning word not set below at 0, including tables whose entries the
  // stages read but this tuning never names.
  memset(&env, 0, sizeof(env));
  QVN_AUTO_LCE_TUNING_T& t = env.rLCETuning;
  t.i4HistCCLB = 20;
  t.i4HistCCUB = 600;
  t.i4SlopeLow = 128;
  t.i4SlopeHigh = 1024;
  t.i4DetailRangeRatio = 500;
  t.i4CenSlopeMin = 64;
  t.i4BlacKeep = 800;
  t.i4FixedPt1 = 1600;
  t.i4FixedPt2 = 2100;
  t.i4FixedPt3 = 2800;
  t.i4FixedPt4 = 3300;
  t.i4LittleDetailThr = 100;
  t.i4SlopeSegEnable = 1;
  t.i4SlopeHighPt1 = 768;
  t.i4SlopeHighPt2 = 512;
  t.i4SlopeHighPt3 = 384;
  t.i4SlopeHighPt4 = 320;
  for (int r = 0; r < LCE_DR_TBL_ROWS; ++r) {
    // Columns 0..13 take one spread and columns 14 onward another; EnvOf in the settling scenes
    // keeps the same split at 14.
    for (int c = 0; c < 14; ++c) t.i4LCETbl[r][c] = 600;
    for (int c = 14; c < LCE_LV_TBL_SIZE; ++c) t.i4LCETbl[r][c] = 900;
  }
  for (int i = 0; i < LCE_SLOPE_IDX_SIZE; ++i) {
    // Enhancement grows linearly with the slope index, for example index 3 gives 12 and the face
    // table 6.
    t.i4CenSlopeEnhance[i] = 4 * i;
    t.i4FaceCenSlopeEnhance[i] = 2 * i;
  }
  // Each LV table holds one value at every index, so a result does not depend on which pair of LV
  // indexes a frame interpolates between.
  for (int i = 0; i < LCE_LV_TBL_SIZE; ++i) {
    t.i4LVTargetTbl[i] = 1500;
    t.i4BrightRatioTbl[i] = 900;
    // With this limit of 3000 on a 3699 scale, the target tests expect the dark probability to be
    // (BrightAvg − 3000) × 1000 / 699.
    t.i4BrightLimitTbl[i] = 3000;
    t.i4FlatBrightTHTbl[i] = 3000;
    t.i4FlatHiBoundTbl[i] = 20000;
    t.i4FlatLoBoundTbl[i] = 2000;
    t.i4LumaProbHiTbl[i] = 80;
    t.i4LumaProbLoTbl[i] = 40;
    t.i4FlatMinIdxTbl[i] = 1000;
    t.i4MaxGainTbl[i] = 600;
    t.i4TargetLimitTbl[i] = 1500;
    t.i4FaceDownRatioTbl[i] = 64;
  }
  t.i4FaceLceEnable = 1;
  t.i4FaceAlgoSel = 0;
  t.i4FaceAux = 154;
  t.i4FaceLoGainRatio = 89;
  t.i4FaceHiGainRatio = 128;
  t.i4FaceBrightTH = 110;
  t.i4FaceMaxGainLowLV = 308;
  t.i4FaceMaxGainHighLV = 308;
  t.i4FaceLVLow = 70;
  t.i4FaceLVHigh = 110;
  t.i4FaceProbWeight = 128;
  t.i4FaceSlopeHigh[0] = 1024;
  for (int i = 1; i < 5; ++i) t.i4FaceSlopeHigh[i] = 512;
  t.i4FaceSlopeLow = 128;
  t.i4FaceBrightRatio = 700;
  t.i4FaceCropRatioX = 100;
  t.i4FaceCropRatioY = 100;
  t.i4LCEPosSpeed = 50;
  t.i4LCENegSpeed = 30;
  t.i4LCESpeed4AEStable = 20;

  QVN_AUTO_DCE_TUNING_T& d = env.rDCETuning;
  d.i4DceSpeed = 100;
  for (int r = 0; r < LCE_DR_TBL_ROWS; ++r) {
    for (int c = 0; c < LCE_LV_TBL_SIZE; ++c) d.rDCELuts[r][c] = 50;
  }
  // The 18-entry DCE tables are filled as two halves of nine, with separate values for indexes
  // 0..8 and 9..17.
  for (int i = 0; i < 9; ++i) {
    d.i4FaceHEWtTbl[i] = 30;
    d.i4FaceHEWtTbl[i + 9] = 30;
    d.i4SkyThrTbl[i] = 3000;
    d.i4SkyThrTbl[i + 9] = 3200;
    d.i4SkyOnOffTbl[i] = 40;
    d.i4SkyOnOffTbl[i + 9] = 10;
    d.i4SlopeMaxTbl[i] = 400;
    d.i4FaceProtectTbl[i] = 2000;
    d.i4FaceProtectTbl[i + 9] = 100;
  }
  return env;
}

// A map of w x h cells with row pitch `pitch`; cells past the width hold a
// value the library must never read (out of range).
struct Map {
  uint32_t w, h, pitch;
  std::vector<uint16_t> cells;
  Map(uint32_t w_, uint32_t h_, uint32_t pitch_, uint16_t fill)
      : w(w_), h(h_), pitch(pitch_), cells(static_cast<size_t>(pitch_) * h_, 0xFFFF) {
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) at(x, y) = fill;
  }
  // No bounds check: the cell index is y × pitch + x, so (3, 2) at pitch 120 is cell 243, and x
  // must stay below pitch and y below h.
  uint16_t& at(uint32_t x, uint32_t y) { return cells[static_cast<size_t>(y) * pitch + x]; }
};

// The frame stores a pointer to the map's cells rather than a copy, so the map must stay alive and
// unchanged while the core reads the frame.
inline QVN_LCE_PROC_INFO_STRUCT Frame(const Map& m, int32_t lv = 100) {
  QVN_LCE_PROC_INFO_STRUCT p;
  memset(&p, 0, sizeof(p));
  p.rAEInfo.i4LV = lv;
  // Every field not set here is zero from the memset, including the AE stability and delta words
  // that FrameOf fills in afterwards.
  p.rAEInfo.i4EVRatio = 1024;
  p.rLCSInfo.u4Width = m.w;
  p.rLCSInfo.u4Height = m.h;
  p.rLCSInfo.u4FrameWidth = m.pitch;
  p.rLCSInfo.pLCSO = m.cells.data();
  return p;
}

// Fills the map from a deterministic pseudo-random sequence with values in
// [lo, hi] for the share `brightShare` (percent) of the rows drawn from
// [blo, bhi] instead (the bottom rows).
inline void FillScene(Map& m, uint16_t lo, uint16_t hi, int brightShare = 0, uint16_t blo = 0, uint16_t bhi = 0) {
  // A fixed seed makes every call on a map of the same size produce the same cells, so expected
  // values in the tests stay reproducible.
  uint32_t s = 12345u;
  // The bright rows are the last share of the height: h = 100 and share 15 give brightFrom 85, so
  // rows 85..99 are bright; share 0 gives h and no bright rows.
  const uint32_t brightFrom = m.h - m.h * static_cast<uint32_t>(brightShare) / 100;
  for (uint32_t y = 0; y < m.h; ++y) {
    for (uint32_t x = 0; x < m.w; ++x) {
      s = s * 1103515245u + 12345u;
      // Bits 16..30 of the state give r in 0..32767.
      const uint32_t r = (s >> 16) & 0x7FFF;
      const bool bright = y >= brightFrom;
      const uint16_t a = bright ? blo : lo;
      const uint16_t b = bright ? bhi : hi;
      // r modulo the span b − a + 1 lands in 0..b − a, so a cell lies in [a, b]; for 1000..1700
      // the span is 701.
      m.at(x, y) = static_cast<uint16_t>(a + r % (static_cast<uint32_t>(b - a) + 1));
    }
  }
}

// Deterministic hash of a map cell, for textured scenes.
inline uint32_t CellHash(uint32_t x, uint32_t y, uint32_t seed) {
  // The seed lets each region of a scene draw its own texture from the same coordinates; callers
  // take the result modulo a small range.
  uint32_t h = x * 73856093u ^ y * 19349663u ^ seed * 83492791u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return h;
}

// The instance from createInstance is cast straight to LceCore so the tests can reach its members
// through the peer.
inline LceCore* NewCore() { return static_cast<LceCore*>(QVNLce::createInstance(LCE_SENSOR_DEV_MAIN)); }

// Owns an object for one test.
struct CoreHolder {
  // Each holder creates its own instance, so state never carries over between holders or test
  // cases.
  LceCore* core = NewCore();
  ~CoreHolder() {
    // The instance is handed its own pointer to destroy; a null pointer is skipped.
    if (core != nullptr) core->destroyInstance(core);
  }
};

}  // namespace lcetest
