// Light probabilities and light estimation.
#include <stdlib.h>

#include "awb_algo_obj.h"

namespace {
int Clamp100(int v) { return v < 0 ? 0 : (v > 100 ? 100 : v); }
// Locus record of Tungsten, WarmFluorescent and Shade; -1 for other lights.
int LocusGroup(int light) { return light == 1 ? 0 : (light == 2 ? 1 : (light == 6 ? 2 : -1)); }
}  // namespace

// P0 gives each light its rounded percentage of the summed normalised weights: weights 300, 100
// and 100, with the rest 0, give 60, 20 and 20. The neutral parent-block count is stored before
// the zero check, so it is current even when the statistics error returns and leaves P0 as it was.
int AwbAlgo::getLightProb0() {
  const AWB_LIGHT_STAT_T& st = m_rLightStat;
  int64_t S = 0;
  int neutral = 0;
  for (int l = 0; l < 8; ++l) {
    S += st.i4LightNormWeightSum[l];
    neutral += st.i4LightParentBlkNum[l];
  }
  m_i4NeutralParentBlkNum = neutral;
  if (S == 0) return E_AWB_STATISTICS_ERROR;
  int32_t* P0 = m_rLightProb.i4P0;
  for (int l = 0; l < 8; ++l) P0[l] = AwbRoundDiv(100 * static_cast<int64_t>(st.i4LightNormWeightSum[l]), S);
  // The optional floor zeroes lights below f and stretches those between f and t over 0..t, then
  // renormalises. With f 4, t 30 and P0 20, P0 becomes round(30*16/26) = 18 before renormalising.
  if (TuningInt(awb_tuning::kP0FloorEnable) == 0) return S_AWB_OK;
  int f = TuningInt(awb_tuning::kP0Floor);
  f = f < 0 ? 0 : (f > 16 ? 16 : f);
  const int needed = AwbRoundDiv(static_cast<int64_t>(TuningInt(awb_tuning::kP0FloorPBRatio)) * m_i4ParentBlkNum, 100);
  // The floor shrinks in proportion when neutral blocks fall short of the tuned share of parent
  // blocks. Ratio 50 and 200 parent blocks give needed 100, so 40 neutral blocks turn f 10 into 4.
  // A needed of 0 would divide by zero and is passed over.
  if (neutral < needed && needed != 0) f = AwbRoundDiv(static_cast<int64_t>(f) * neutral, needed);
  const int t = TuningInt(awb_tuning::kP0FloorTop);
  int64_t S2 = 0;
  for (int l = 0; l < 8; ++l) {
    if (P0[l] < f) {
      P0[l] = 0;
    } else if (P0[l] < t && f < t) {
      P0[l] = AwbRoundDiv(static_cast<int64_t>(t) * (P0[l] - f), t - f);
    }
    S2 += P0[l];
  }
  if (S2 == 0) return E_AWB_STATISTICS_ERROR;
  for (int l = 0; l < 8; ++l) P0[l] = AwbRoundDiv(100 * static_cast<int64_t>(P0[l]), S2);
  return S_AWB_OK;
}

int AwbAlgo::getLightProb1() {
  for (int l = 0; l < 8; ++l) {
    m_rLightProb.i4P1[l] =
        getLutValue(m_i4SceneLV, TuningTable(awb_tuning::kLightLVProbLUT + 76 * static_cast<size_t>(l)), 18, 10);
  }
  return S_AWB_OK;
}

// d0 and d1 come from R against G and B against G, and both are 0 when G is 0. d4 is 1 when the
// point lies on or above the line of slope a/b, and a zero m_i4SlopeDen is taken as 1, so den is
// never 0. d2,d3 is the point's foot on that line, from x = (a*b*y + b*b*x)/(a*a + b*b): with a =
// b = 1 and point (0, 100), the foot is (50, 50). d6 comes from the offsets between point and
// foot, and d7 from the foot's own coordinates.
void AwbAlgo::calculateDaylightLocusOffset_ext(AWB_ALGO_DATA_T* data, int R, int G, int B) {
  if (data == nullptr) return;
  int32_t* d = data->i4Word;
  const int64_t a = m_i4SlopeNum;
  const int64_t b = m_i4SlopeDen == 0 ? 1 : m_i4SlopeDen;
  d[0] = G == 0 ? 0 : LOG10(ColourRatio(R, G));
  d[1] = G == 0 ? 0 : LOG10(ColourRatio(B, G));
  d[4] = (d[0] * a / b) <= d[1] ? 1 : 0;
  // Foot point on the locus.  Slope words near the int limits take the
  // products beyond 64 bits; the foot point itself stays near the colour.
  const __int128 den = static_cast<__int128>(a) * a + static_cast<__int128>(b) * b;
  const __int128 num = static_cast<__int128>(a) * b * d[1] + static_cast<__int128>(b) * b * d[0];
  d[2] = SaturatingCast<int32_t>(static_cast<int64_t>(num / den));
  d[3] = SaturatingCast<int32_t>(d[2] * a / b);
  auto sq = [](int64_t v) { return getSquareRoot(static_cast<int>(v > INT32_MAX ? INT32_MAX : v)); };
  d[6] = sq(AwbSumSq64(static_cast<int64_t>(d[3]) - d[1], static_cast<int64_t>(d[2]) - d[0]));
  d[7] = sq(AwbSumSq64(d[3], d[2]));
}

void AwbAlgo::calculateDaylightLocusOffset(int light) {
  const int g = LocusGroup(light);
  if (g < 0) return;
  const AWB_LIGHT_STAT_T& st = m_rLightStat;
  calculateDaylightLocusOffset_ext(&m_rAlgoData[g], st.i4LightCalSumR[light], st.i4LightCalSumG[light],
                                   st.i4LightCalSumB[light]);
}

// Only the three locus lights with nonzero P0 get a distance-based P2; all others start at 100. d4
// picks the table half, and the table value over 256 becomes a percentage, so 128 gives 50. Each
// enabled extra colour that lists the light scales p2 by (100 - weight)/100, so weight 30 turns 80
// into 56; the weights are those set by calculateLightRotatedXY.
int AwbAlgo::getLightProb2() {
  AWB_LIGHT_PROBABILITY_T& pr = m_rLightProb;
  for (int l = 0; l < 8; ++l) {
    const int g = LocusGroup(l);
    int p2 = 100;
    if (g >= 0 && pr.i4P0[l] != 0) {
      calculateDaylightLocusOffset(l);
      int32_t* d = m_rAlgoData[g].i4Word;
      const size_t tab = awb_tuning::kLocusProbLUT + 88 * static_cast<size_t>(g) + (d[4] == 1 ? 0 : 44);
      const int v = getLutValue(d[6], TuningTable(tab), 10, l == 2 ? 200 : 100);
      d[12] = v;
      p2 = AwbRoundDiv(static_cast<int64_t>(v) * 100, 256);
      if (TuningInt(awb_tuning::kP2AdjustEnable)) {
        const int pb = AwbRoundDiv(static_cast<int64_t>(TuningInt(awb_tuning::kP2AdjustPBRatio)) * m_i4ParentBlkNum, 100);
        p2 = INTERPOLATE(m_i4NeutralParentBlkNum, 0, pb, 100, p2);
        p2 = INTERPOLATE(m_i4SceneLV, 0, TuningInt(awb_tuning::kP2AdjustLV), 100, p2);
        p2 = INTERPOLATE(pr.i4P0[l], TuningInt(awb_tuning::kP2AdjustP0Low), TuningInt(awb_tuning::kP2AdjustP0High), p2,
                         100);
      }
    }
    for (int e = 0; e < 8; ++e) {
      const int32_t* ep = TuningTable(awb_tuning::kExtraColorParam + 116 * static_cast<size_t>(e));
      if (ep[0] != 1 || ep[5 + l] == 0) continue;
      p2 = Clamp100(SaturatingCast<int32_t>(
          AwbMulDivRound(100 - static_cast<int64_t>(m_rExtraColor[e].i4Weight[1]), p2, 100)));
      AWB_LOG("[%d] ExtraColor[%d] Mode_P2 Weight %d  P2 %d ", m_eSensorDev, l, m_rExtraColor[e].i4Weight[1], p2);
    }
    pr.i4P2[l] = p2;
  }
  return S_AWB_OK;
}

// A P0 failure stops before P1 and P2 are computed. P is the product of the three, normalised to
// rounded percentages, and P3 is set to 100 but takes no part. When every product is 0, P keeps
// the raw products and a statistics error is returned.
int AwbAlgo::getLightProb() {
  const int r = getLightProb0();
  if (r < 0) return r;
  getLightProb1();
  getLightProb2();
  AWB_LIGHT_PROBABILITY_T& pr = m_rLightProb;
  int64_t prod[8];
  int64_t S = 0;
  for (int l = 0; l < 8; ++l) {
    pr.i4P3[l] = 100;
    prod[l] = AwbCarryPct(pr.i4P0[l]) * AwbCarryPct(pr.i4P1[l]) * AwbCarryPct(pr.i4P2[l]);
    S += prod[l];
  }
  if (S == 0) {
    for (int l = 0; l < 8; ++l) pr.i4P[l] = SaturatingCast<int32_t>(prod[l]);
    return E_AWB_STATISTICS_ERROR;
  }
  for (int l = 0; l < 8; ++l) pr.i4P[l] = SaturatingCast<int32_t>(AwbMulDivRound(100, prod[l], S));
  AWB_LOG("P0  STB %3d  H %3d  WF %3d  F %3d  CWF %3d  D %3d  S %3d  DF %3d\nP1  STB %3d  H %3d  WF %3d  F %3d  CWF "
          "%3d  D %3d  S %3d  DF %3d\nP2  STB %3d  H %3d  WF %3d  F %3d  CWF %3d  D %3d  S %3d  DF %3d\nP   STB %3d  "
          "H %3d  WF %3d  F %3d  CWF %3d  D %3d  S %3d  DF %3d\n",
          pr.i4P0[0], pr.i4P0[1], pr.i4P0[2], pr.i4P0[3], pr.i4P0[4], pr.i4P0[5], pr.i4P0[6], pr.i4P0[7], pr.i4P1[0],
          pr.i4P1[1], pr.i4P1[2], pr.i4P1[3], pr.i4P1[4], pr.i4P1[5], pr.i4P1[6], pr.i4P1[7], pr.i4P2[0], pr.i4P2[1],
          pr.i4P2[2], pr.i4P2[3], pr.i4P2[4], pr.i4P2[5], pr.i4P2[6], pr.i4P2[7], pr.i4P[0], pr.i4P[1], pr.i4P[2],
          pr.i4P[3], pr.i4P[4], pr.i4P[5], pr.i4P[6], pr.i4P[7]);
  return S_AWB_OK;
}

// A statistics error is absorbed here: the frame reports success with no light flagged. Each light
// with P0 above 0 sets bit 4*l, so lights 0 and 2 give 0x101.
int AwbAlgo::estimateLight() {
  const int r = getLightProb();
  m_i4LightExistFlag = 0;
  if (r == E_AWB_STATISTICS_ERROR) return S_AWB_OK;
  for (int l = 0; l < 8; ++l) {
    if (m_rLightProb.i4P0[l] > 0) m_i4LightExistFlag |= 1 << (4 * l);
  }
  return S_AWB_OK;
}

// The final probability is P less the face-assist share, clamped to 0..100. d21 and d22 scale the
// face-assist output gain, with 512 meaning no change, so 640 on an R gain of 1000 gives 1250.
// Lights outside the locus group, or not the predicted light, get 512 on both.
int AwbAlgo::getPostLightProb(int light, AWB_LIGHT_PROBABILITY_T& prob) {
  calcFaceAstProb(light, m_rLightPredict[light].rEqvXY, prob.i4P[light], &prob.i4PFace[light]);
  prob.i4PFinal[light] = Clamp100(prob.i4P[light] - prob.i4PFace[light]);
  AwbFaceAstGroup& fa = m_rFaceAst;
  int32_t* d = fa.m_rFaceAstAlgoData.i4Word;
  const int g = LocusGroup(light);
  if (g >= 0 && fa.m_i4PredictorLight == light) {
    calculateDaylightLocusOffset_ext(&fa.m_rFaceAstAlgoData, fa.m_rFaceAstNeutralRGB.R, fa.m_rFaceAstNeutralRGB.G,
                                     fa.m_rFaceAstNeutralRGB.B);
    calculatePreferencColor_ext(g, &fa.m_rFaceAstAlgoData);
  } else {
    d[21] = 512;
    d[22] = 512;
  }
  AWB_GAIN_T& lg = fa.m_rFaceAstLightGain[light];
  lg.i4R = AwbRoundDiv(static_cast<int64_t>(d[21]) * fa.m_rFaceAstOutGain.i4R, 512);
  lg.i4G = fa.m_rFaceAstOutGain.i4G;
  lg.i4B = AwbRoundDiv(static_cast<int64_t>(d[22]) * fa.m_rFaceAstOutGain.i4B, 512);
  AWB_LOG("[%d][%s] Light(%d) PredictLight(%d) PredictorGain(%d, %d), AlgoPreferGain(%d, %d), LightPrefGain(%d, %d) "
          "\n",
          m_eSensorDev, "getPostLightProb", light, fa.m_i4PredictorLight, fa.m_rFaceAstOutGain.i4R,
          fa.m_rFaceAstOutGain.i4B, d[21], d[22], TuningInt(awb_tuning::kFaceAstLightPref + 8 * static_cast<size_t>(light)),
          TuningInt(awb_tuning::kFaceAstLightPref + 8 * static_cast<size_t>(light) + 4));
  return S_AWB_OK;
}
