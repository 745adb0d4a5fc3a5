// Gain prediction of the auto mode and the estimation step machines.
#include <stdlib.h>

#include "awb_algo_obj.h"

namespace {
// Limits a probability to the 0..100 percent range.
int Clamp100(int v) { return v < 0 ? 0 : (v > 100 ? 100 : v); }
// Maps light 1 to preference group 0, light 2 to 1 and light 6 to 2. Every other light returns -1
// and gets no preference adjustment.
int LocusGroup(int light) { return light == 1 ? 0 : (light == 2 ? 1 : (light == 6 ? 2 : -1)); }
// Per axis, p = 0 yields a and p = 100 yields b, interpolated in between.
XY_COORDINATE_T BlendXY(int p, const XY_COORDINATE_T& a, const XY_COORDINATE_T& b) {
  return XY_COORDINATE_T{AwbAlgoIp::INTERPOLATE(p, 0, 100, a.i4X, b.i4X), AwbAlgoIp::INTERPOLATE(p, 0, 100, a.i4Y, b.i4Y)};
}
}  // namespace

// Uses the compensated sums only when multi-cal is enabled with 2 or 3 gain sets. Otherwise it
// uses the calibrated per-light sums.
void AwbAlgo::LightSourceSums(int light, int& R, int& G, int& B) const {
  const bool comp = i4MultiCalEnable && (i4GainSetNum == 2 || i4GainSetNum == 3);
  const AWB_LIGHT_STAT_T& st = m_rLightStat;
  R = comp ? i4CompCalSumR[light] : st.i4LightCalSumR[light];
  G = comp ? i4CompCalSumG[light] : st.i4LightCalSumG[light];
  B = comp ? i4CompCalSumB[light] : st.i4LightCalSumB[light];
}

// Reads inputs from words 0..4, 6 and 7 of the algo data and writes words 5 and 8..22. The results
// are the R and B preference multipliers in words 21 and 22, where 512 is unity. A group outside
// 0..2 or a null pointer leaves the data untouched.
void AwbAlgo::calculatePreferencColor_ext(int group, AWB_ALGO_DATA_T* data) {
  if (group < 0 || group > 2 || data == nullptr) return;
  int32_t* d = data->i4Word;
  const size_t g = static_cast<size_t>(group);
  const int minPos = TuningInt(awb_tuning::kPrefMinPos + 4 * g);
  // At or below the group's minimum position, no preference is applied and both multipliers are
  // set to 512.
  if (d[7] <= minPos) {
    d[21] = d[22] = 512;
    return;
  }
  // Each group's limit block sits 172 bytes after the previous one. Word 4 equal to 1 selects the
  // LUT 4 bytes in; any other value selects the one 88 bytes in.
  const size_t lim = awb_tuning::kPrefLimitEnable + 172 * g;
  d[5] = getLutValue(d[7], TuningTable(lim + (d[4] == 1 ? 4 : 88)), 20, 500);
  d[8] = SaturatingSub(d[7], minPos);
  // With the limit enabled and d[5] below d[6], the shortfall is added. For example, d[7] 300 and
  // minPos 100 give 200, and d[5] 40 with d[6] 60 raise it to 220.
  if (TuningInt(lim) && d[5] < d[6]) d[8] = SaturatingCast<int32_t>(static_cast<int64_t>(d[8]) - d[5] + d[6]);
  d[9] = getLutValue(d[8], TuningTable(awb_tuning::kPrefLVWeightLUT + 84 * g), 20, 500);
  // Blends, by scene LV across the group's two tuning LVs, between the LUT-weighted distance
  // d[8]*d[9]/100 and the full distance d[8].
  d[10] = INTERPOLATE(m_i4SceneLV, TuningInt(awb_tuning::kPrefLV + 8 * g), TuningInt(awb_tuning::kPrefLV + 8 * g + 4),
                      AwbRoundDiv(static_cast<int64_t>(d[8]) * d[9], 100), d[8]);
  // The shift table holds 21 x entries followed directly by 21 y entries.
  const int32_t* sx = TuningTable(awb_tuning::kPrefShiftX + 168 * g);
  const int32_t* sy = sx + 21;
  d[11] = get2LutValue(d[10], sx, sy, 20);
  const int64_t a = m_i4SlopeNum;
  const int64_t b = m_i4SlopeDen == 0 ? 1 : m_i4SlopeDen;
  const int64_t n2 = AwbSumSq64(a, b);
  int n = getSquareRoot(static_cast<int>(n2 > INT32_MAX ? INT32_MAX : n2));
  // Keeps the divisor non-zero when both slope terms are zero.
  if (n == 0) n = 1;
  // Projects the shift d[11] onto the slope direction: t = |den|*d[11]/sqrt(num²+den²), and the
  // second axis gets num*t/den. With num 3, den 4 and d[11] 100, n is 5, t is 80 and the second
  // value is 60. Group 2 shifts the opposite way.
  int64_t t = SaturatingCast<int32_t>((b < 0 ? -b : b) * d[11] / n);
  if (group == 2) t = -t;
  d[13] = getAntiLog(static_cast<int>(t));
  d[14] = getAntiLog(SaturatingCast<int32_t>(a * t / b));
  // A d[11] of 0 pulls d[5] up to d[6]. Reaching the group's shift maximum leaves d[5] as
  // computed.
  if (TuningInt(awb_tuning::kPrefLimitShiftEnable)) {
    d[5] = INTERPOLATE(d[11], 0, TuningInt(awb_tuning::kPrefLimitShiftMax + 4 * g), d[6], d[5]);
  }
  // The offsets d[0]-d[2] and d[1]-d[3] apply in full at d[5] = 0 and fade to none at d[5] = d[6].
  d[15] = getAntiLog(INTERPOLATE(d[5], 0, d[6], d[0] - d[2], 0));
  d[16] = getAntiLog(INTERPOLATE(d[5], 0, d[6], d[1] - d[3], 0));
  int lo = 0, hi = 0;
  // lo and hi bracket d[10] in the x table. The position table stores (R, B) pairs per index, so
  // the pairs at 2*lo and 2*hi are interpolated.
  getLutIndexEx(d[10], lo, hi, sx, 20);
  const int32_t* pos = TuningTable(awb_tuning::kPrefGainByPos + 344 * g);
  d[17] = INTERPOLATE(d[10], sx[lo], sx[hi], pos[2 * lo], pos[2 * hi]);
  d[18] = INTERPOLATE(d[10], sx[lo], sx[hi], pos[2 * lo + 1], pos[2 * hi + 1]);
  const int w = SaturatingSub(d[6], d[5]);
  lo = hi = 0;
  // w is located in 100-wide steps over 10 entries. The distance pairs start 42 or 64 words into
  // the position table, depending on word 4.
  getLutIndex(w, lo, hi, 10, 100);
  const int32_t* dist = pos + (d[4] == 1 ? 42 : 64);
  d[19] = INTERPOLATE(w, 100 * lo, 100 * hi, dist[2 * lo], dist[2 * hi]);
  d[20] = INTERPOLATE(w, 100 * lo, 100 * hi, dist[2 * lo + 1], dist[2 * hi + 1]);
  // Each multiplier is in 512 units and the chain divides by 512 after every product. If all
  // inputs are 512, word 21 stays 512.
  int R = AwbRoundDiv(static_cast<int64_t>(d[15]) * d[13], 512);
  R = AwbRoundDiv(static_cast<int64_t>(d[17]) * R, 512);
  d[21] = AwbRoundDiv(static_cast<int64_t>(R) * d[19], 512);
  int B = AwbRoundDiv(static_cast<int64_t>(d[16]) * d[14], 512);
  B = AwbRoundDiv(static_cast<int64_t>(d[18]) * B, 512);
  d[22] = AwbRoundDiv(static_cast<int64_t>(B) * d[20], 512);
}

// Builds the raw gain from the chosen sums and keeps a no-preference copy. The preference
// multipliers are applied only to lights 1, 2 and 6, and both results are converted to XY.
void AwbAlgo::calculateCurrGain(int l) {
  AWB_LIGHT_PREDICT_T& p = m_rLightPredict[l];
  int R, G, B;
  LightSourceSums(l, R, G, B);
  rgb_to_gain(R, G, B, p.rCurrGain);
  p.rCurrNoPrefGain = p.rCurrGain;
  const int g = LocusGroup(l);
  if (g >= 0) {
    calculatePreferencColor_ext(g, &m_rAlgoData[g]);
    p.rCurrGain.i4R = AwbRoundDiv(static_cast<int64_t>(p.rCurrGain.i4R) * m_rAlgoData[g].i4Word[21], 512);
    p.rCurrGain.i4B = AwbRoundDiv(static_cast<int64_t>(p.rCurrGain.i4B) * m_rAlgoData[g].i4Word[22], 512);
  }
  gain_to_xryr(p.rCurrGain, p.rCurrXY);
  gain_to_xryr(p.rCurrNoPrefGain, p.rCurrNoPrefXY);
}

// Recomputes the group multipliers and multiplies whatever rCurrGain currently holds. It does not
// rebuild the gain from sums and does not update rCurrXY.
void AwbAlgo::calculatePreferencColor(int l) {
  const int g = LocusGroup(l);
  if (g < 0) return;
  AWB_LIGHT_PREDICT_T& p = m_rLightPredict[l];
  calculatePreferencColor_ext(g, &m_rAlgoData[g]);
  p.rCurrGain.i4R = AwbRoundDiv(static_cast<int64_t>(p.rCurrGain.i4R) * m_rAlgoData[g].i4Word[21], 512);
  p.rCurrGain.i4B = AwbRoundDiv(static_cast<int64_t>(p.rCurrGain.i4B) * m_rAlgoData[g].i4Word[22], 512);
}

void AwbAlgo::calculateSpatGain(int l) {
  AWB_LIGHT_PREDICT_T& p = m_rLightPredict[l];
  // Each light's LV pair sits 8 bytes apart and its temporal LV 4 bytes apart in the tuning block.
  const size_t k = static_cast<size_t>(l);
  awb_spatial_xy_predictor(m_i4SceneLV, TuningInt(awb_tuning::kSpatialLV + 8 * k),
                           TuningInt(awb_tuning::kSpatialLV + 8 * k + 4), TuningInt(awb_tuning::kSpatialTempLV + 4 * k),
                           TuningInt(awb_tuning::kSpatialMode), p.rSpatXY);
  xryr_to_gain(p.rSpatXY, p.rSpatGain);
}

int AwbAlgo::twoDimInterpolate(XY_COORDINATE_T p, LIGHT_AREA_T a, int edgeValue, XY_COORDINATE_T v,
                               int vertexValue) {
  // The vertex must lie strictly inside the area. Otherwise the edge value is returned unchanged.
  if (!(a.i4Lower < v.i4Y && v.i4Y < a.i4Upper && a.i4Left < v.i4X && v.i4X < a.i4Right)) {
    AWB_LOG("getLutValue2D : Invalid Vertex (%d %d)  & Area LRUD(%d %d %d %d) !!!", v.i4X, v.i4Y, a.i4Left,
            a.i4Right, a.i4Upper, a.i4Lower);
    return edgeValue;
  }
  // The ranges run from the vertex to the area side on p's side, so each quadrant is scaled
  // separately.
  const int64_t rangeX = p.i4X > v.i4X ? a.i4Right - v.i4X : v.i4X - a.i4Left;
  const int64_t rangeY = p.i4Y > v.i4Y ? a.i4Upper - v.i4Y : v.i4Y - a.i4Lower;
  const int64_t dx = std::abs(static_cast<int64_t>(p.i4X) - v.i4X);
  const int64_t dy = std::abs(static_cast<int64_t>(p.i4Y) - v.i4Y);
  // Compares dy/rangeY with dx/rangeX by cross-multiplying, which avoids division. The axis with
  // the larger fraction drives the ramp from vertexValue at the vertex to edgeValue at the side.
  // With the vertex at the centre of a ±100 area and p at (50, 20), x wins and the result is
  // halfway.
  if (dy * rangeX > dx * rangeY) {
    return INTERPOLATE(static_cast<int>(dy), 0, static_cast<int>(rangeY), vertexValue, edgeValue);
  }
  return INTERPOLATE(static_cast<int>(dx), 0, static_cast<int>(rangeX), vertexValue, edgeValue);
}

namespace {
// Distance between two plane points; squares beyond the 32-bit range of
// the square root are limited first.
int PointDistance(const XY_COORDINATE_T& a, const XY_COORDINATE_T& b) {
  auto sq = [](int64_t d) -> int64_t {
    d = d < 0 ? -d : d;
    // 65536² equals 2^32, so the cap continues the curve without a jump. The sum is then limited
    // to INT32_MAX.
    return d > 65536 ? (int64_t{1} << 32) : d * d;
  };
  const int64_t d2 = sq(static_cast<int64_t>(a.i4X) - b.i4X) + sq(static_cast<int64_t>(a.i4Y) - b.i4Y);
  return AwbAlgoIp::getSquareRoot(d2 > INT32_MAX ? INT32_MAX : static_cast<int>(d2));
}
bool ValidLight(int light) { return light >= 0 && light < AWB_LIGHT_NUM; }
}  // namespace

int AwbAlgo::shadeProcessingMode0(XY_COORDINATE_T p, XY_COORDINATE_T ref, XY_COORDINATE_T corner, int value,
                                  int ratio) {
  // ratio is in 1/256 units, so 256 keeps value and 128 halves it at the corner.
  const int vertexValue = static_cast<int>((static_cast<int64_t>(ratio) * value) >> 8);
  // The value applies at ref and ramps to vertexValue at the corner's distance from ref.
  return INTERPOLATE(PointDistance(p, ref), 0, PointDistance(corner, ref), value, vertexValue);
}

int AwbAlgo::shadeProcessingMode1(AWB_LIGHT_SRC_T light, XY_COORDINATE_T p) {
  if (!ValidLight(light)) {
    AWB_ERR("light %d outside 0..7", static_cast<int>(light));
    return 0;
  }
  const int eqv = m_rLightPredict[light].i4EqvProb;
  // Only fluorescent and CWF are reshaped. Every other valid light returns its equivalent
  // probability unchanged.
  if (light != AWB_LIGHT_FLUORESCENT && light != AWB_LIGHT_CWF) return eqv;
  const int32_t* fp =
      TuningTable(light == AWB_LIGHT_FLUORESCENT ? awb_tuning::kFeatureParamF : awb_tuning::kFeatureParamCWF);
  const LIGHT_AREA_T area = TuningLightArea(light);
  // The vertex at (fp[7], fp[8]) gets eqv scaled by fp[4]/256. The area combines the light's
  // tuning area with fp[5] and fp[6], and the result is clamped to 0..100.
  const int vertexValue = static_cast<int>((static_cast<int64_t>(fp[4]) * eqv) >> 8);
  return Clamp100(twoDimInterpolate(p, LIGHT_AREA_T{area.i4Right, fp[5], fp[6], area.i4Lower}, eqv,
                                    XY_COORDINATE_T{fp[7], fp[8]}, vertexValue));
}

void AwbAlgo::calculateFeatureProcess(int l) {
  AWB_LIGHT_PREDICT_T& p = m_rLightPredict[l];
  if (l == AWB_LIGHT_FLUORESCENT || l == AWB_LIGHT_CWF) {
    const int32_t* fp =
        TuningTable(l == AWB_LIGHT_FLUORESCENT ? awb_tuning::kFeatureParamF : awb_tuning::kFeatureParamCWF);
    AwbFeatureBucket& bk = l == AWB_LIGHT_FLUORESCENT ? m_rFeatureF : m_rFeatureCWF;
    // fp[0] enables the feature and the bucket must hold at least one block. fp[1] selects shade
    // mode 0 or mode 1.
    if (fp[0] != 0 && bk.i4Count >= 1) {
      const XY_COORDINATE_T point{bk.i4X, bk.i4Y};
      int v;
      if (fp[1] == 0) {
        const LIGHT_AREA_T area = TuningLightArea(l);
        v = shadeProcessingMode0(point, XY_COORDINATE_T{fp[5], fp[6]}, XY_COORDINATE_T{area.i4Right, area.i4Lower},
                                 p.i4EqvProb, fp[4]);
      } else {
        v = shadeProcessingMode1(static_cast<AWB_LIGHT_SRC_T>(l), point);
      }
      // The bucket's share of the light's parent blocks moves the probability toward the shade
      // value. Scene LV between fp[2] and fp[3] then decides how much of that result is used.
      bk.i4Prob = INTERPOLATE(bk.i4Count, 0, m_rLightStat.i4LightParentBlkNum[l], p.i4EqvProb, v);
      p.i4EqvProb = INTERPOLATE(m_i4SceneLV, fp[2], fp[3], p.i4EqvProb, bk.i4Prob);
    }
  }
  const int64_t ratio = TuningInt(awb_tuning::kSubWinDistRatio + 4 * static_cast<size_t>(l));
  // ratio is in 1/16 units, so ratio 4 with a distance of 80 subtracts 20.
  p.i4EqvProb = SaturatingCast<int32_t>(p.i4EqvProb - ratio * p.i4SubWinDist / 16);
  for (int e = 0; e < 8; ++e) {
    const int32_t* ep = TuningTable(awb_tuning::kExtraColorParam + 116 * static_cast<size_t>(e));
    // Each enabled extra colour that flags this light scales the probability by (100 -
    // weight[2])/100. The entries compound across all eight.
    if (ep[0] != 1 || ep[5 + l] == 0) continue;
    p.i4EqvProb = SaturatingCast<int32_t>(
        AwbMulDivRound(100 - static_cast<int64_t>(m_rExtraColor[e].i4Weight[2]), p.i4EqvProb, 100));
    AWB_LOG("[%d] ExtraColor[%d] Mode_DL_Prob DaylightLocusProb[%d]  %d ", m_eSensorDev, e, l, p.i4EqvProb);
  }
  p.i4EqvProb = Clamp100(p.i4EqvProb);
}

// Returns a parameter error for a light outside the valid range before touching any state.
int AwbAlgo::calculateEqvDaylightLocusProb(AWB_LIGHT_SRC_T light) {
  if (!ValidLight(light)) {
    AWB_ERR("light %d outside 0..7", static_cast<int>(light));
    return E_AWB_PARAMETER_ERROR;
  }
  const int l = light;
  AWB_LIGHT_PREDICT_T& p = m_rLightPredict[l];
  // Each light's LV LUT sits 76 bytes after the previous one.
  p.i4LVProb = getLutValue(m_i4SceneLV, TuningTable(awb_tuning::kEqvLVProbLUT + 76 * static_cast<size_t>(l)), 18, 10);
  const int count = m_rLightStat.i4LightParentBlkNum[l];
  if (count < m_i4LightCntThr[l]) {
    m_i4LowCntFlag[l] = 1;
    // Below the count threshold, the probability ramps from 0 up to the LV probability. For
    // example, 5 blocks with a threshold of 10 and an LV probability of 80 give 40.
    p.i4EqvProb = INTERPOLATE(count, 0, m_i4LightCntThr[l], 0, p.i4LVProb);
  } else {
    m_i4LowCntFlag[l] = 0;
    p.i4EqvProb = p.i4LVProb;
  }
  calculateFeatureProcess(l);
  return S_AWB_OK;
}

void AwbAlgo::calculateEqvGain(int l) {
  AWB_LIGHT_PREDICT_T& p = m_rLightPredict[l];
  calculateEqvDaylightLocusProb(static_cast<AWB_LIGHT_SRC_T>(l));
  // A probability of 0 trusts the spatial prediction and 100 trusts the measured current XY. The
  // no-preference gain uses the same weight.
  p.rEqvXY = BlendXY(p.i4EqvProb, p.rSpatXY, p.rCurrXY);
  xryr_to_gain(p.rEqvXY, p.rEqvGain);
  xryr_to_gain(BlendXY(p.i4EqvProb, p.rSpatXY, p.rCurrNoPrefXY), p.rEqvNoPrefGain);
}

void AwbAlgo::sunsetCompensation(XY_COORDINATE_T& xy) {
  const int32_t* sp = TuningTable(awb_tuning::kSunsetParam);
  // Cleared on every call, so the flag only reports the latest frame.
  m_bSunsetDetected = 0;
  if (sp[0] == 0 || m_rFeatureSunset.i4Count <= 0 || m_i4SceneLV <= sp[1]) return;
  const int N = m_rLightStat.i4LightParentBlkNum[AWB_LIGHT_DAYLIGHT];
  // lo and hi are fractions of the daylight block count in 1/256 units. For example, sp[4] 64 with
  // 100 blocks gives lo 25.
  const int lo = SaturatingCast<int32_t>((static_cast<int64_t>(sp[4]) * N) >> 8);
  const int hi = SaturatingCast<int32_t>((static_cast<int64_t>(sp[5]) * N) >> 8);
  // The sunset block count must exceed lo, and the daylight block count must exceed sp[3].
  if (!(m_rFeatureSunset.i4Count > lo && N > sp[3])) return;
  m_bSunsetDetected = 1;
  XY_COORDINATE_T s;
  rgb_to_xryr(AwbCalibrateSum(m_rFeatureSunset.i4SumR, m_rStatCalGain.i4R),
              AwbCalibrateSum(m_rFeatureSunset.i4SumG, m_rStatCalGain.i4G),
              AwbCalibrateSum(m_rFeatureSunset.i4SumB, m_rStatCalGain.i4B), s);
  // XY moves toward the sunset colour as the count goes from lo to hi. Scene LV from sp[1] to
  // sp[2] then scales how much of that shift is kept.
  const int cx = INTERPOLATE(m_rFeatureSunset.i4Count, lo, hi, xy.i4X, s.i4X);
  const int cy = INTERPOLATE(m_rFeatureSunset.i4Count, lo, hi, xy.i4Y, s.i4Y);
  xy.i4X = INTERPOLATE(m_i4SceneLV, sp[1], sp[2], xy.i4X, cx);
  xy.i4Y = INTERPOLATE(m_i4SceneLV, sp[1], sp[2], xy.i4Y, cy);
  // Writes both the caller's XY and the daylight spatial gain, overriding what calculateSpatGain
  // stored.
  xryr_to_gain(xy, m_rLightPredict[AWB_LIGHT_DAYLIGHT].rSpatGain);
}

// Always uses the uncompensated calibrated sums. Word 1 of the light's sample row is the percent
// weight of the statistics XY against the spatial XY, so 30 gives 70% spatial and 30% statistics,
// truncated. The results are copied into the row from words 9, 12 and 15.
int AwbAlgo::predictAWBGainCustSampleCode(int l) {
  int32_t* c = m_i4CustSample[l];
  int R, G, B;
  const AWB_LIGHT_STAT_T& st = m_rLightStat;
  R = st.i4LightCalSumR[l];
  G = st.i4LightCalSumG[l];
  B = st.i4LightCalSumB[l];
  AWB_GAIN_T statGain, spatGain, mixGain;
  rgb_to_gain(R, G, B, statGain);
  XY_COORDINATE_T statXY, spatXY;
  gain_to_xryr(statGain, statXY);
  const size_t k = static_cast<size_t>(l);
  awb_spatial_xy_predictor(m_i4SceneLV, TuningInt(awb_tuning::kSpatialLV + 8 * k),
                           TuningInt(awb_tuning::kSpatialLV + 8 * k + 4), TuningInt(awb_tuning::kSpatialTempLV + 4 * k),
                           TuningInt(awb_tuning::kSpatialMode), spatXY);
  xryr_to_gain(spatXY, spatGain);
  const int64_t w = c[1];
  const XY_COORDINATE_T mixXY{static_cast<int32_t>(((100 - w) * spatXY.i4X + w * statXY.i4X) / 100),
                              static_cast<int32_t>(((100 - w) * spatXY.i4Y + w * statXY.i4Y) / 100)};
  xryr_to_gain(mixXY, mixGain);
  memcpy(&c[9], &statGain, sizeof(statGain));
  memcpy(&c[12], &spatGain, sizeof(spatGain));
  memcpy(&c[15], &mixGain, sizeof(mixGain));
  return S_AWB_OK;
}

void AwbAlgo::PredictLight(int l, bool withCustomer) {
  calculateCurrGain(l);
  calculateSpatGain(l);
  // Sunset compensation must run between the spatial and equivalent steps, because
  // calculateEqvGain blends from rSpatXY.
  if (l == AWB_LIGHT_DAYLIGHT) sunsetCompensation(m_rLightPredict[l].rSpatXY);
  calculateEqvGain(l);
  if (withCustomer) predictAWBGainCustSampleCode(l);
}

// Generates, for each light, a full predictor, a predictor without the customer sample and a
// customer-sample-only entry point.
#define AWB_PER_LIGHT_PREDICT(Name, light)                                  \
  int AwbAlgo::predictAWBGain_##Name() {                                    \
    PredictLight(light, true);                                              \
    return S_AWB_OK;                                                        \
  }                                                                         \
  int AwbAlgo::predictAWBGainIP_##Name() {                                  \
    PredictLight(light, false);                                             \
    return S_AWB_OK;                                                        \
  }                                                                         \
  int AwbAlgo::predictAWBGainCust_##Name() { return predictAWBGainCustSampleCode(light); }
AWB_PER_LIGHT_PREDICT(Strobe, AWB_LIGHT_STROBE)
AWB_PER_LIGHT_PREDICT(Tungsten, AWB_LIGHT_TUNGSTEN)
AWB_PER_LIGHT_PREDICT(WarmFluorescent, AWB_LIGHT_WARM_FLUORESCENT)
AWB_PER_LIGHT_PREDICT(Fluorescent, AWB_LIGHT_FLUORESCENT)
AWB_PER_LIGHT_PREDICT(CWF, AWB_LIGHT_CWF)
AWB_PER_LIGHT_PREDICT(Daylight, AWB_LIGHT_DAYLIGHT)
AWB_PER_LIGHT_PREDICT(Shade, AWB_LIGHT_SHADE)
AWB_PER_LIGHT_PREDICT(DaylightFluorescent, AWB_LIGHT_DAYLIGHT_FLUORESCENT)
#undef AWB_PER_LIGHT_PREDICT

int AwbAlgo::accumulateMixGain(int l, AWB_GAIN_T gain, AWB_LIGHT_PROBABILITY_T& prob, AWB_GAIN_T& acc) {
  // Adds face-probability-weighted face gain plus final-probability-weighted gain into acc. No
  // normalisation happens here; predictAWBGain divides the totals later.
  if (!ValidLight(l)) {
    AWB_ERR("light %d outside 0..7", l);
    return E_AWB_PARAMETER_ERROR;
  }
  const AWB_GAIN_T& fg = m_rFaceAst.m_rFaceAstLightGain[l];
  const int64_t pf = prob.i4PFace[l];
  const int64_t pp = prob.i4PFinal[l];
  // Real sums stay far below 2^31 (eight lights, 100 % each, gains below
  // 2^13); a corrupted gain saturates instead of wrapping.
  acc.i4R = SaturatingCast<int32_t>(acc.i4R + pf * fg.i4R + pp * gain.i4R);
  acc.i4G = SaturatingCast<int32_t>(acc.i4G + pf * fg.i4G + pp * gain.i4G);
  acc.i4B = SaturatingCast<int32_t>(acc.i4B + pf * fg.i4B + pp * gain.i4B);
  AWB_LOG("[%d] Light(%d), m_rLightProb.i4P(%d), P3(%d),Pfinal(%.3d), AwbGain (%d,%d,%d),Pface (%.3d), "
          "FaceGain(%d,%d,%d),Accumulated outputGain(%d,%d,%d)\n",
          m_eSensorDev, l, prob.i4P[l], prob.i4P3[l], prob.i4PFinal[l], gain.i4R, gain.i4G, gain.i4B, prob.i4PFace[l],
          fg.i4R, fg.i4G, fg.i4B, acc.i4R, acc.i4G, acc.i4B);
  return S_AWB_OK;
}

// Enabled entries are chained: each moves the target toward its predefined gain by weight[0]
// percent, starting from the previous entry's result. The predefined gain is expressed relative to
// the stat calibration gain.
void AwbAlgo::calculateExtraColor() {
  for (int e = 0; e < 8; ++e) {
    const size_t off = awb_tuning::kExtraColorParam + 116 * static_cast<size_t>(e);
    const int32_t* ep = TuningTable(off);
    AWB_GAIN_T pre;
    gainDivide(pre, Tuning<AWB_GAIN_T>(off + 14 * 4), m_rStatCalGain);
    if (ep[0] != 1) continue;
    AwbExtraColor& ec = m_rExtraColor[e];
    ec.rTargetBefore = m_rTargetGain;
    AWB_LOG("[%d] ExtraColor[%d]  Target %d %d %d  Predefine %d %d %d  Count %d  Weight %d ", m_eSensorDev, e,
            m_rTargetGain.i4R, m_rTargetGain.i4G, m_rTargetGain.i4B, pre.i4R, pre.i4G, pre.i4B, m_i4ExtraColorCnt[e],
            ec.i4Weight[0]);
    INTERPOLATE_GAIN(ec.rTargetAfter, ec.i4Weight[0], 0, 100, m_rTargetGain, pre);
    m_rTargetGain = ec.rTargetAfter;
    AWB_LOG("[%d] ExtraColor[%d] Mode_Gain New Target %d %d %d \n", m_eSensorDev, e, m_rTargetGain.i4R,
            m_rTargetGain.i4G, m_rTargetGain.i4B);
  }
}

int AwbAlgo::predictAWBGain() {
  // With no light flagged, the target comes purely from the spatial-temporal predictor, as branch
  // 2.
  if (m_i4LightExistFlag == 0) {
    m_i4PredictBranch = 2;
    XY_COORDINATE_T A, B;
    awb_spatial_temporal_xy_predictor(A, B);
    xryr_to_gain(A, m_rTargetGain);
    m_rTargetNoPrefGain = m_rTargetGain;
    m_rFullWBGain = m_rTargetGain;
    AWB_LOG("[%d] NoAnyReliable  PB %d  Thr %d  Target %3d %3d %3d", m_eSensorDev, m_i4NeutralParentBlkNum,
            m_i4ReliableThr, m_rTargetGain.i4R, m_rTargetGain.i4G, m_rTargetGain.i4B);
  } else {
    AWB_GAIN_T mix{}, mixNoP{};
    int64_t sumP = 0, sumG[3] = {};
    const AWB_LIGHT_STAT_T& st = m_rLightStat;
    for (int l = 0; l < 8; ++l) {
      // Each light owns bit 4*l of the flag, so bit 20 marks light 5.
      if (((m_i4LightExistFlag >> (4 * l)) & 1) == 0) continue;
      PredictLight(l, true);
      AWB_LIGHT_PREDICT_T& p = m_rLightPredict[l];
      AWB_GAIN_T& pg = m_rPrefGain[l];
      // The equivalent gain is scaled per channel by the light's LV gain, with 512 as unity.
      pg.i4R = AwbRoundDiv(static_cast<int64_t>(p.rEqvGain.i4R) * m_rLightLVGain[l].i4R, 512);
      pg.i4G = AwbRoundDiv(static_cast<int64_t>(p.rEqvGain.i4G) * m_rLightLVGain[l].i4G, 512);
      pg.i4B = AwbRoundDiv(static_cast<int64_t>(p.rEqvGain.i4B) * m_rLightLVGain[l].i4B, 512);
      getPostLightProb(l, m_rLightProb);
      accumulateMixGain(l, pg, m_rLightProb, mix);
      accumulateMixGain(l, p.rEqvNoPrefGain, m_rLightProb, mixNoP);
      int R, G, B;
      LightSourceSums(l, R, G, B);
      const int64_t P = m_rLightProb.i4P[l];
      // The statistics gain uses G/R and G/B ratios. An empty channel counts as unity 512, and G
      // is fixed at 512.
      const int gR = R == 0 ? 512 : ColourRatio(G, R);
      const int gB = B == 0 ? 512 : ColourRatio(G, B);
      sumP += P;
      sumG[0] += P * gR;
      sumG[1] += P * 512;
      sumG[2] += P * gB;
      AWB_LOG("L%d  PB %3d  WPB %6d  RGB Sum %8d %8d %8d  XrYr %5d %5d  EqvProb %3d  Spat %3d %3d %3d  Curr %3d %3d "
              "%3d  Eqv %3d %3d %3d  Pref %3d %3d %3d  Limit %d\n",
              l, st.i4LightParentBlkNum[l], st.i4LightWeightedBlkNum[l], st.i4LightSumR[l], st.i4LightSumG[l],
              st.i4LightSumB[l], st.rLightXY[l].i4X, st.rLightXY[l].i4Y, p.i4EqvProb, p.rSpatGain.i4R,
              p.rSpatGain.i4G, p.rSpatGain.i4B, p.rCurrGain.i4R, p.rCurrGain.i4G, p.rCurrGain.i4B, p.rEqvGain.i4R,
              p.rEqvGain.i4G, p.rEqvGain.i4B, m_rLightLVGain[l].i4R, m_rLightLVGain[l].i4G, m_rLightLVGain[l].i4B,
              p.i4SubWinDist >> 4);
    }
    AWB_GAIN_T Mix{}, MixNoP{}, statGain{};
    // A zero probability sum leaves all three averaged gains at zero.
    if (sumP != 0) {
      Mix = AWB_GAIN_T{AwbRoundDiv(mix.i4R, sumP), AwbRoundDiv(mix.i4G, sumP), AwbRoundDiv(mix.i4B, sumP)};
      MixNoP = AWB_GAIN_T{AwbRoundDiv(mixNoP.i4R, sumP), AwbRoundDiv(mixNoP.i4G, sumP), AwbRoundDiv(mixNoP.i4B, sumP)};
      statGain = AWB_GAIN_T{AwbRoundDiv(sumG[0], sumP), AwbRoundDiv(sumG[1], sumP), AwbRoundDiv(sumG[2], sumP)};
    }
    // Frames with the strobe fired are kept out of the temporal buffer.
    if (!m_i4StrobeFired) enqueue_awb_temporal_buffer(Mix, MixNoP);
    if (m_i4NeutralParentBlkNum < m_i4ReliableThr) {
      m_i4PredictBranch = 1;
      XY_COORDINATE_T A, B, mp, np;
      awb_spatial_temporal_xy_predictor(A, B);
      gain_to_xryr(Mix, mp);
      gain_to_xryr(MixNoP, np);
      const int n = m_i4NeutralParentBlkNum;
      const int thr = m_i4ReliableThr;
      // With zero neutral blocks, the spatial-temporal XY is used. At the reliability threshold,
      // the mixed XY is used.
      const XY_COORDINATE_T t{INTERPOLATE(n, 0, thr, A.i4X, mp.i4X), INTERPOLATE(n, 0, thr, A.i4Y, mp.i4Y)};
      const XY_COORDINATE_T t2{INTERPOLATE(n, 0, thr, B.i4X, np.i4X), INTERPOLATE(n, 0, thr, B.i4Y, np.i4Y)};
      xryr_to_gain(t, m_rTargetGain);
      xryr_to_gain(t2, m_rTargetNoPrefGain);
      m_rFullWBGain = m_rTargetGain;
      AWB_LOG("[%d] NonReliable  PB %d  Thr %d  ST %3d %3d %3d  Mix %3d %3d %3d  MixNoP %3d %3d %3d Target %3d %3d "
              "%3d TarNoP %3d %3d %3d",
              m_eSensorDev, n, thr, m_rSTGain.i4R, m_rSTGain.i4G, m_rSTGain.i4B, Mix.i4R, Mix.i4G, Mix.i4B,
              MixNoP.i4R, MixNoP.i4G, MixNoP.i4B, m_rTargetGain.i4R, m_rTargetGain.i4G, m_rTargetGain.i4B,
              m_rTargetNoPrefGain.i4R, m_rTargetNoPrefGain.i4G, m_rTargetNoPrefGain.i4B);
    } else {
      m_i4PredictBranch = 0;
      m_rTargetGain = Mix;
      m_rFullWBGain = statGain;
      m_rTargetNoPrefGain = MixNoP;
      AWB_LOG("[%d] Reliable  PB %d  Thr %d  Target %3d %3d %3d", m_eSensorDev, m_i4NeutralParentBlkNum,
              m_i4ReliableThr, Mix.i4R, Mix.i4G, Mix.i4B);
    }
  }
  // Extra colours, face compensation and panel handling all act on the target from whichever
  // branch ran.
  calculateExtraColor();
  if (m_rFaceIn.m_i4FaceCompOn) awb_face_comp(m_rTargetGain, m_rStatCalGain, m_eSpeedMode);
  // With the panel disabled, its state resets to a saturation ratio of 100 and the default
  // smoothing speed.
  if (TuningInt(awb_tuning::kPanelEnable) == 0) {
    m_rPanel = AWB_PANEL_T{};
    m_rPanel.i4SatRatio = 100;
    m_i4SmoothSpeed = TuningInt(awb_tuning::kDefaultSmoothSpeed);
  } else {
    PreventPanelDamping(m_rTargetGain, m_rStatSumAll.i4R, m_rStatSumAll.i4G, m_rStatSumAll.i4B, m_rGlobalXY.i4X,
                        m_rGlobalXY.i4Y);
  }
  return S_AWB_OK;
}

// Each call advances one state. State 0 gathers parent-block statistics and moves to 1. State 1
// runs the light estimation and gain prediction for lights 0..7 and moves to 3. State 3 returns OK
// without work. A negative result keeps the state, so the step repeats on the next call.
int AwbAlgo::AWB() {
  if (m_i4CoreState == 0) {
    const int r = getParentBlkStat();
    if (r < 0) return r;
    m_i4CoreState = 1;
  } else if (m_i4CoreState == 1) {
    getLightStat();
    calculateLightRotatedXY();
    calibrateAWBLightStat(0, 7);
    const int r = estimateLight();
    if (r < 0) return r;
    predictAWBGain();
    m_rAwbLightProb = m_rLightProb;
    m_i4CoreState = 3;
  }
  return S_AWB_OK;
}

// Follows the same two-step states as AWB, but computes the gain with predictPWBGain and without
// light estimation.
int AwbAlgo::PWB() {
  if (m_i4CoreState == 0) {
    const int r = getParentBlkStat();
    if (r < 0) return r;
    m_i4CoreState = 1;
  } else if (m_i4CoreState == 1) {
    getLightStat();
    calculateLightRotatedXY();
    const int r = predictPWBGain();
    if (r < 0) return r;
    m_i4CoreState = 3;
  }
  return S_AWB_OK;
}

int AwbAlgo::RunEstimationStep(AWB_INPUT_T& in) {
  const bool autoMode = m_eFrameAWBMode == LIBSOL_AWB_MODE_AUTO;
  // In single-frame mode, up to three steps run in one call so both stages finish together.
  if (m_bSingleFrameUpdate == 1) {
    // States 0 -> 1 -> 3; a state the machine does not know ends the loop.
    for (int guard = 0; guard < 3 && m_i4CoreState != 3; ++guard) {
      if (m_i4CoreState != 0 && m_i4CoreState != 1) break;
      const int r = autoMode ? AWB() : PWB();
      if (r < 0) return r;
    }
    return S_AWB_OK;
  }
  // Otherwise the speed mode is reset and only one stage runs per call.
  in.eAWBSpeedMode = 0;
  return autoMode ? AWB() : PWB();
}
