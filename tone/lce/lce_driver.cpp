// Local-contrast curve of the frame: percentile inputs, target outputs,
// constraints, centre slopes, faces and the move of the published curve.
#include <string.h>

#include "lce_core.h"
#include "lce_tables.h"
#include "lce_util.h"

namespace {

constexpr int kN = LCE_CURVE_POINTS;

}  // namespace

// Expands an eight-point curve array into eight printf arguments, matching the eight %d of each
// curve in the debug formats below.
#define LCE_CURVE16(c) c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]

// Builds the frame's local-contrast curve and moves the published curve in m_rResultInfo toward
// it. Inputs come from histogram percentiles and outputs from generateLTC. The working curve is
// then constrained, given a centre-slope range and max-gain checked. Face enhancement and a second
// constraint follow, then the published curve is stepped by smoothLCE or by a tenth per frame.
void LceCore::SWLCE_v3p0() {
  static const char kFn[] = "SWLCE_v3p0";
  const QVN_AUTO_LCE_TUNING_T& t = m_rEnvInfo.rLCETuning;
  QVN_LCE_RESULT_INFO_STRUCT& res = m_rResultInfo;
  QVN_LCE_RESULT_INFO_STRUCT& tgt = m_rTargetInfo;
  int32_t* P = m_i4TC_P;
  int32_t* O = m_i4TC_O;

  // Both arrays are zeroed because the loops below start at k = 1, so point 0 of the working curve
  // stays at 0.
  memset(m_i4TC_P, 0, sizeof(m_i4TC_P));
  memset(m_i4TC_O, 0, sizeof(m_i4TC_O));
  for (int k = 1; k < kN; ++k) {
    P[k] = PercentileSearch(lce_hist::u4AccuLCSLumaHist, static_cast<uint32_t>(lce_tbl::kPercentLevels[k]));
  }
  LCE_DBG("[%s] Original TC_P0: %d, TC_P1: %d, TC_P50: %d, TC_P250: %d, TC_P500: %d, TC_P750: %d, TC_P950: %d, "
          "TC_P999: %d\n",
          kFn, LCE_CURVE16(P));
  // Bit k of the returned mask marks each input point that the repair changed; the loop below logs
  // only those points.
  const uint32_t moved = lce_util::RepairIncreasing(P, kN, 3699);
  for (int k = 1; k < kN; ++k) {
    if (moved & (1u << k)) LCE_DBG("TC_P[%d] is changed to %d !!!\n", k, P[k]);
  }

  // The sum of the input points serves as a detail measure. Below the tuned threshold the working
  // curve takes the published one and the call returns early. That return skips the flag reset,
  // the target and result updates and the identity override for a disabled curve.
  int64_t sum = 0;
  for (int k = 0; k < kN; ++k) sum += P[k];
  if (sum < t.i4LittleDetailThr) {
    m_bLittleDetail = 1;
    for (int k = 1; k < kN; ++k) {
      P[k] = res.TC_P[k];
      O[k] = res.TC_O[k];
    }
    LCE_DBG("[%s] Use previous TC due to little detail TC_P0: %d, TC_P1: %d, TC_P50: %d, TC_P250: %d, TC_P500: %d, "
            "TC_P750: %d, TC_P950: %d, TC_P999: %d,                                          TC_O0: %d, TC_O1: %d, "
            "TC_O50: %d, TC_O250: %d, TC_O500: %d, TC_O750: %d, TC_O950: %d, TC_O999: %d !!!!!\n",
            kFn, LCE_CURVE16(P), LCE_CURVE16(O));
    return;
  }

  // The face flags are cleared on every full frame; only a face count of 1..9 below sets them
  // again, and FaceEnhance reads m_bFaceFlag.
  m_bFaceFlag = 0;
  m_bLittleDetail = 0;
  m_bAfterFaceEnhance = 0;
  generateLTC();
  LCE_DBG("[%s] Original TC_O0: %d, TC_O1: %d, TC_O50: %d, TC_O250: %d, TC_O500: %d, TC_O750: %d, TC_O950: %d, "
          "TC_O999: %d\n",
          kFn, LCE_CURVE16(O));
  LCETCConstraint(P, O, &t);
  LCE_DBG("[%s] Final after SlopeCheck TC_P0: %d, TC_P1: %d, TC_P50: %d, TC_P250: %d, TC_P500: %d, TC_P750: %d, "
          "TC_P950: %d, TC_P999: %d, TC_O0: %d, TC_O1: %d, TC_O50: %d, TC_O250: %d, TC_O500: %d, TC_O750: %d, "
          "TC_O950: %d, TC_O999: %d\n",
          kFn, LCE_CURVE16(P), LCE_CURVE16(O));

  // Mid-frequency control: the share of active cells sets the centre slope.
  const uint32_t x = static_cast<uint32_t>(t.i4DetailRangeRatio);
  // A is an accumulated histogram searched for the tuned ratio x; d falls from 1408 (128 * 11)
  // toward 0 as x lies further along A.
  const uint32_t* A = m_u4ActAccuHist;
  uint32_t d = 0;
  // Only called when A[k-1] < x < A[k], so span is never zero. f is the fraction, in 1/1024, of
  // the way from A[k-1] to A[k]. d then runs from 128 * (12 - k) down to 128 * (11 - k). Example:
  // k = 3, f = 512 gives (8704 * 128 + 512) >> 10 = 1088, which is 8.5 steps of 128.
  auto interpAt = [&](uint32_t k) {
    const uint32_t span = A[k] - A[k - 1];
    const uint32_t f = ((x - A[k - 1]) * 1024 + span / 2) / span;
    return ((12288 - 1024 * k - f) * 128 + 512) >> 10;
  };
  if (A[0] >= x) {
    d = 1408;
  } else {
    bool found = false;
    for (uint32_t k = 1; k <= 10 && !found; ++k) {
      if (A[k] == x) {
        d = 128 * (11 - k);
        found = true;
      } else if (A[k] > x) {
        d = interpAt(k);
        found = true;
      }
    }
    // Past A[10]: d is 0 if x is at or beyond A[11], otherwise it is interpolated between 128 and
    // 0.
    if (!found) d = A[11] <= x ? 0 : interpAt(11);
  }
  m_i4IntpDiffRange = static_cast<int32_t>(d);
  // idxL = d / 128 lies in 0..11 and idxH is idxL + 1, capped at 11. Example: d = 1088 gives
  // indices 8 and 9 and a delta halfway between cse[8] and cse[9]. d = 1408 gives 11 and 11, and
  // the table entry is used directly.
  const int idxL = static_cast<int>(d >> 7);
  const int idxH = idxL + 1 > 11 ? 11 : idxL + 1;
  m_i4CenSlopeIdx_L = idxL;
  m_i4CenSlopeIdx_H = idxH;
  const int32_t* cse = t.i4CenSlopeEnhance;
  const int i4FaceNum = m_rProcInfo.rAEInfo.i4FaceNum;
  // One to nine faces switch to the face slope table and set both face flags, which lets
  // FaceEnhance run below.
  if (i4FaceNum >= 1 && i4FaceNum <= 9) {
    m_bAfterFaceEnhance = 1;
    m_bFaceFlag = 1;
    cse = t.i4FaceCenSlopeEnhance;
  }
  const int32_t delta =
      idxH == idxL ? cse[idxL] : LCE_Interp(m_i4IntpDiffRange, 128 * idxL, 128 * idxH, cse[idxL], cse[idxH]);
  m_i4CenSlopeMax = camera_math::SaturatingAdd(t.i4CenSlopeMin, delta);
  m_i4CenSlopeMin = t.i4CenSlopeMin;
  LCE_DBG("[%s] MidFreqControl i4IntpDiffRange: %d, i4DeltaSlope: %d, CenSlopeMin: %d, CenSlopeMax: %d\n", kFn,
          m_i4IntpDiffRange, delta, m_i4CenSlopeMin, m_i4CenSlopeMax);
  LCE_DBG("[%s] Curr  m_bAfterFaceEnhance = %d\n", kFn, m_bAfterFaceEnhance);

  checkLCEMaxGain(P, O);
  LCE_DBG("[%s] Final after MaxGainCheck TC_P0: %d, TC_P1: %d, TC_P50: %d, TC_P250: %d, TC_P500: %d, TC_P750: %d, "
          "TC_P950: %d, TC_P999: %d, TC_O0: %d, TC_O1: %d, TC_O50: %d, TC_O250: %d, TC_O500: %d, TC_O750: %d, "
          "TC_O950: %d, TC_O999: %d\n",
          kFn, LCE_CURVE16(P), LCE_CURVE16(O));

  auto setTarget = [&]() {
    memcpy(tgt.TC_P, P, sizeof(tgt.TC_P));
    memcpy(tgt.TC_O, O, sizeof(tgt.TC_O));
    tgt.CenSlopeMax = m_i4CenSlopeMax;
    tgt.CenSlopeMin = m_i4CenSlopeMin;
  };
  resumeCurveCycle();
  LCE_DBG("[%s] LCE Smooth Enable: %d\n", kFn, m_i4SmoothEnable);
  if (m_i4SmoothEnable == 1) {
    // A nonzero lock skips face enhancement and the target update, so tgt keeps its previous
    // contents for this frame.
    int lock = 0;
    getLCELockInfo(lock);
    if (lock == 0) {
      FaceEnhance();
      LCETCConstraint(P, O, &t);
      setTarget();
    }
    LCE_DBG("[%s] TargetInfo TC_P0: %d, TC_P1: %d, TC_P50: %d, TC_P250: %d, TC_P500: %d, TC_P750: %d, TC_P950: %d, "
            "TC_P999: %d,                TC_O0: %d, TC_O1: %d, TC_O50: %d, TC_O250: %d, TC_O500: %d, TC_O750: %d, "
            "TC_O950: %d, TC_O999: %d\n",
            kFn, LCE_CURVE16(tgt.TC_P), LCE_CURVE16(tgt.TC_O));
    // The published curve is saved before smoothLCE runs, so that holdCurveCycle gets the step's
    // starting point after the smoothed curve is built and constrained.
    int32_t prev[2 * kN];  // the curve the step starts from: P, then O
    memcpy(prev, res.TC_P, sizeof(res.TC_P));
    memcpy(prev + kN, res.TC_O, sizeof(res.TC_O));
    smoothLCE(m_rProcInfo.rAEInfo, m_i4Smooth_P, m_i4Smooth_O);
    LCE_DBG("[%s] SmoothLCE  Smooth_P0: %d, Smooth_P1: %d, Smooth_P50: %d, Smooth_P250: %d, Smooth_P500: %d, "
            "Smooth_P750: %d, Smooth_P950: %d, Smooth_P999: %d,                Smooth_O0: %d, Smooth_O1: %d, "
            "Smooth_O50: %d, Smooth_O250: %d, Smooth_O500: %d, Smooth_O750: %d, Smooth_O950: %d, Smooth_O999: %d\n",
            kFn, LCE_CURVE16(m_i4Smooth_P), LCE_CURVE16(m_i4Smooth_O));
    // The smoothed curve gets the same constraint as the working curve before it is published.
    LCETCConstraint(m_i4Smooth_P, m_i4Smooth_O, &t);
    LCE_DBG("[%s] Constraint SmoothLCE  Smooth_P0: %d, Smooth_P1: %d, Smooth_P50: %d, Smooth_P250: %d, "
            "Smooth_P500: %d, Smooth_P750: %d, Smooth_P950: %d, Smooth_P999: %d,                           "
            "Smooth_O0: %d, Smooth_O1: %d, Smooth_O50: %d, Smooth_O250: %d, Smooth_O500: %d, Smooth_O750: %d, "
            "Smooth_O950: %d, Smooth_O999: %d\n",
            kFn, LCE_CURVE16(m_i4Smooth_P), LCE_CURVE16(m_i4Smooth_O));
    holdCurveCycle(prev);
    memcpy(res.TC_P, m_i4Smooth_P, sizeof(res.TC_P));
    memcpy(res.TC_O, m_i4Smooth_O, sizeof(res.TC_O));
    res.CenSlopeMax = m_i4CenSlopeMax;
    res.CenSlopeMin = m_i4CenSlopeMin;
  } else {
    // Without smoothing, the cycle-watch state is reset each frame.
    m_rCycleWatch = CurveCycleWatch{};
    FaceEnhance();
    LCETCConstraint(P, O, &t);
    setTarget();
    // A tenth of the way per frame; point 0 stays.
    for (int k = 1; k < kN; ++k) {
      res.TC_P[k] = lce_util::StepToward(res.TC_P[k], P[k], 10);
      res.TC_O[k] = lce_util::StepToward(res.TC_O[k], O[k], 10);
    }
    res.CenSlopeMax = lce_util::StepToward(res.CenSlopeMax, m_i4CenSlopeMax, 10);
    res.CenSlopeMin = lce_util::StepToward(res.CenSlopeMin, m_i4CenSlopeMin, 10);
  }

  // A disabled curve overrides whatever was computed with the identity curve and slopes, while tgt
  // still holds the computed target.
  if (m_i4LceCurveEnable == 0) {
    memcpy(res.TC_P, lce_util::kIdentityCurve, sizeof(res.TC_P));
    memcpy(res.TC_O, lce_util::kIdentityCurve, sizeof(res.TC_O));
    res.CenSlopeMax = lce_util::kIdentitySlope;
    res.CenSlopeMin = lce_util::kIdentitySlope;
  }
  LCE_DBG("[%s] LCE Curve Enable: %d\n", kFn, m_i4LceCurveEnable);
  LCE_DBG("[%s] ResultInfo TC_P0: %d, TC_P1: %d, TC_P50: %d, TC_P250: %d, TC_P500: %d, TC_P750: %d, TC_P950: %d, "
          "TC_P999: %d,                TC_O0: %d, TC_O1: %d, TC_O50: %d, TC_O250: %d, TC_O500: %d, TC_O750: %d, "
          "TC_O950: %d, TC_O999: %d\n",
          kFn, LCE_CURVE16(res.TC_P), LCE_CURVE16(res.TC_O));
}
