// Preset and manual-colour-temperature modes.
#include "awb_algo_obj.h"

namespace {
// Accepts its two bounds in either order and clamps between the smaller and the larger. For
// example, ClampBetween(12, 10, 2) gives 10 and ClampBetween(1, 10, 2) gives 2. The callers rely
// on this because they pass light-area edges as (right, left) and (upper, lower).
int ClampBetween(int v, int a, int b) {
  const int lo = a < b ? a : b;
  const int hi = a < b ? b : a;
  return v < lo ? lo : (v > hi ? hi : v);
}
}  // namespace

int AwbAlgo::getDefaultPWBGain() {
  // The mode is recorded even when it is unsupported. In that case rDefGain is left as it was and
  // the error is returned.
  m_rPwb.i4Mode = m_eFrameAWBMode;
  if (m_eFrameAWBMode >= LIBSOL_AWB_MODE_PRESET_FIRST && m_eFrameAWBMode <= LIBSOL_AWB_MODE_PRESET_LAST) {
    // Each preset gain sits 12 bytes after the previous one, so the first preset mode reads
    // kPresetGain itself and the next one reads kPresetGain + 12.
    m_rPwb.rDefGain =
        Tuning<AWB_GAIN_T>(awb_tuning::kPresetGain + 12 * static_cast<size_t>(m_eFrameAWBMode - LIBSOL_AWB_MODE_PRESET_FIRST));
    return S_AWB_OK;
  }
  if (m_eFrameAWBMode == LIBSOL_AWB_MODE_MWB) {
    // In this file, m_rMWBGain is written only by getMWBLightArea, so manual mode uses the gain of
    // the last temperature passed there.
    m_rPwb.rDefGain = m_rMWBGain;
    return S_AWB_OK;
  }
  return E_AWB_UNSUPPORT_MODE;
}

int AwbAlgo::predictPWBGain_ReferenceArea() {
  const AWB_LIGHT_STAT_T& st = m_rLightStat;
  // Averages the sums of light 1 over its weighted blocks. With no blocks, R, G and B are all 0
  // rather than being divided by zero.
  const int n = st.i4LightWeightedBlkNum[1];
  const int r = n == 0 ? 0 : AwbRoundDiv(st.i4LightSumR[1], n);
  const int g = n == 0 ? 0 : AwbRoundDiv(st.i4LightSumG[1], n);
  const int b = n == 0 ? 0 : AwbRoundDiv(st.i4LightSumB[1], n);
  rgb_to_xryr(r, g, b, m_rPwb.rRefXY);
  const AWB_STAT_CONFIG_T& c = m_rStatConfig;
  // The area edges of light 0 are scaled by 16 into xr/yr units, the inverse of the >>4 in
  // getMWBLightArea. The averaged point is pulled onto that area before it is turned back into a
  // gain.
  m_rPwb.rRefXYClamped.i4X = ClampBetween(m_rPwb.rRefXY.i4X, 16 * c.i4LightAreaRight[0], 16 * c.i4LightAreaLeft[0]);
  m_rPwb.rRefXYClamped.i4Y = ClampBetween(m_rPwb.rRefXY.i4Y, 16 * c.i4LightAreaUpper[0], 16 * c.i4LightAreaLower[0]);
  xryr_to_gain(m_rPwb.rRefXYClamped, m_rPwb.rRefGain);
  return S_AWB_OK;
}

int AwbAlgo::predictPWBGain() {
  const AWB_LIGHT_STAT_T& st = m_rLightStat;
  AwbPwbWork& w = m_rPwb;
  w.i4NeuPB = st.i4LightParentBlkNum[0];
  w.i4RefPB = st.i4LightParentBlkNum[1];
  w.i4PB = w.i4NeuPB + w.i4RefPB;
  // The default gain is resolved first, so an unsupported mode returns before any target gain is
  // touched.
  const int status = getDefaultPWBGain();
  if (status != S_AWB_OK) return status;
  // Without neutral blocks, rNeuGain keeps its earlier value.
  if (w.i4NeuPB > 0) rgb_to_gain(st.i4LightSumR[0], st.i4LightSumG[0], st.i4LightSumB[0], w.rNeuGain);
  const int thr = m_i4ReliableThr;
  // The reference gain is recomputed only when neutral blocks fall short of the threshold and
  // reference blocks exist; otherwise rRefGain is left as before.
  if (w.i4NeuPB < thr && w.i4RefPB > 0) predictPWBGain_ReferenceArea();
  AWB_GAIN_T t;
  if (w.i4NeuPB >= thr) {
    t = w.rNeuGain;
  } else if (w.i4PB >= thr) {
    // With enough blocks overall, the gain is placed between rRefGain (at 0) and rNeuGain (at thr)
    // by the neutral count. For example, with thr 10, Neu 4 and Ref 8, the sum is 12 ≥ 10, so the
    // gain is taken at 4 on the 0..10 scale.
    INTERPOLATE_GAIN(t, w.i4NeuPB, 0, thr, w.rRefGain, w.rNeuGain);
  } else if (w.i4PB >= 1) {
    // With too few blocks, the gain is first mixed from reference to neutral by the neutral share
    // of PB, then pulled from the default toward that mix by PB/thr. For example, with thr 10, Neu
    // 2 and Ref 3, m is taken at 2 of 0..5 and t at 5 of 0..10.
    AWB_GAIN_T m;
    INTERPOLATE_GAIN(m, w.i4NeuPB, 0, w.i4PB, w.rRefGain, w.rNeuGain);
    INTERPOLATE_GAIN(t, w.i4PB, 0, thr, w.rDefGain, m);
  } else {
    t = w.rDefGain;
  }
  m_rTargetGain = t;
  // No preference gain is applied here, so both targets are identical.
  m_rTargetNoPrefGain = t;
  platform_log_print('D', "AAA", "[PWB] Neu %d  Ref %d  PB %d  Def  %d %d %d  Neu %d %d %d  Ref %d %d %d", w.i4NeuPB,
                     w.i4RefPB, w.i4PB, w.rDefGain.i4R, w.rDefGain.i4G, w.rDefGain.i4B, w.rNeuGain.i4R,
                     w.rNeuGain.i4G, w.rNeuGain.i4B, w.rRefGain.i4R, w.rRefGain.i4G, w.rRefGain.i4B);
  return S_AWB_OK;
}

int AwbAlgo::getMWBLightArea(int T, LIGHT_AREA_T& area) {
  // The check is against m_eAWBMode, not the per-frame mode used by getDefaultPWBGain.
  if (m_eAWBMode != LIBSOL_AWB_MODE_MWB) {
    platform_log_print('D', "AAA", "[MWB] Not MWB Mode, Cur Mode %d", m_eAWBMode);
    return E_AWB_PARAMETER_ERROR;
  }
  // The by-value temperature is clamped to 2000..9000.
  T = T < 2000 ? 2000 : (T > 9000 ? 9000 : T);
  const int32_t* cct = TuningTable(awb_tuning::kCCTTable);
  // Five tuning lights, with their CCTs taken from the first five table words, plus a sixth point
  // at 9000 K. That point's gain is extrapolated as 2·gain[4] − gain[3] and saturated to 32 bits;
  // for example, R values of 700 and 600 give 800.
  static const int kLights[5] = {1, 2, 3, 5, 6};
  int temp[6];
  AWB_GAIN_T gain[6];
  for (int k = 0; k < 5; ++k) {
    temp[k] = cct[k];
    gain[k] = Tuning<AWB_GAIN_T>(awb_tuning::kLightGain + 12 * static_cast<size_t>(kLights[k]));
  }
  temp[5] = 9000;
  auto extrapolate = [](int shade, int day) {
    return SaturatingCast<int32_t>(2 * static_cast<int64_t>(shade) - day);
  };
  gain[5] = AWB_GAIN_T{extrapolate(gain[4].i4R, gain[3].i4R), extrapolate(gain[4].i4G, gain[3].i4G),
                       extrapolate(gain[4].i4B, gain[3].i4B)};
  int lo = 0;
  int hi = 0;
  // Below the first CCT, both ends are point 0, and at 9000 both are point 5. Otherwise the
  // segment containing T is searched. For example, with CCTs 2800 and 4000, T = 3500 picks lo 0
  // and hi 1. If the table is not ascending and no segment matches, lo and hi stay at 0.
  if (T < temp[0]) {
    lo = hi = 0;
  } else if (T >= 9000) {
    lo = hi = 5;
  } else if (T >= temp[4]) {
    lo = 4;
    hi = 5;
  } else {
    for (int k = 0; k < 4; ++k) {
      if (T >= temp[k] && T < temp[k + 1]) {
        lo = k;
        hi = k + 1;
        break;
      }
    }
  }
  XY_COORDINATE_T pl, ph, p;
  gain_to_xryr(gain[lo], pl);
  gain_to_xryr(gain[hi], ph);
  // Interpolation happens in the xr/yr plane, not on the gains directly.
  p.i4X = INTERPOLATE(T, temp[lo], temp[hi], pl.i4X, ph.i4X);
  p.i4Y = INTERPOLATE(T, temp[lo], temp[hi], pl.i4Y, ph.i4Y);
  xryr_to_gain(p, m_rMWBGain);
  // >>4 returns to area units. The window extends ±hx and ±hy around the point, with each edge
  // clamped into the reference area.
  const int x = p.i4X >> 4;
  const int y = p.i4Y >> 4;
  const int hx = TuningInt(awb_tuning::kMWBAreaHalfX);
  const int hy = TuningInt(awb_tuning::kMWBAreaHalfY);
  const LIGHT_AREA_T ref = Tuning<LIGHT_AREA_T>(awb_tuning::kMWBRefArea);
  area.i4Right = ClampBetween(x + hx, ref.i4Right, ref.i4Left);
  area.i4Left = ClampBetween(x - hx, ref.i4Right, ref.i4Left);
  area.i4Upper = ClampBetween(y + hy, ref.i4Upper, ref.i4Lower);
  area.i4Lower = ClampBetween(y - hy, ref.i4Upper, ref.i4Lower);
  m_i4MWBCCT = T;
  m_rMWBXY = XY_COORDINATE_T{x, y};
  m_i4MWBHalfX = hx;
  m_i4MWBHalfY = hy;
  AWB_LOG("[MWB] Color Temp L CCT[%d] = %d  XrYr %d %d  Gain %4d %4d %4d", lo, temp[lo], pl.i4X, pl.i4Y, gain[lo].i4R,
          gain[lo].i4G, gain[lo].i4B);
  AWB_LOG("[MWB] Color Temp H CCT[%d] = %d  XrYr %d %d  Gain %4d %4d %4d", hi, temp[hi], ph.i4X, ph.i4Y, gain[hi].i4R,
          gain[hi].i4G, gain[hi].i4B);
  AWB_LOG("[MWB] Color Temp Cur temp = %d  XrYr %d %d  Gain %4d %4d %4d", T, p.i4X, p.i4Y, m_rMWBGain.i4R,
          m_rMWBGain.i4G, m_rMWBGain.i4B);
  AWB_LOG("[MWB] Xr Yr      %d  %d ", x, y);
  AWB_LOG("[MWB] Ref Area   %4d %4d %4d %4d", ref.i4Left, ref.i4Right, ref.i4Lower, ref.i4Upper);
  AWB_LOG("[MWB] MWB Area   %4d %4d %4d %4d", area.i4Left, area.i4Right, area.i4Lower, area.i4Upper);
  return S_AWB_OK;
}
