// Face-assisted neutral estimation.
#include "awb_algo_ip.h"

namespace {
int Clamp100(int v) { return v < 0 ? 0 : (v > 100 ? 100 : v); }
}  // namespace

int AwbAlgoIp::getFaceAstStrength(int light, int confidence) {
  const int c0 = Clamp100(TuningInt(awb_tuning::kFaceAstCompRatioLow));
  const int c1 = Clamp100(TuningInt(awb_tuning::kFaceAstCompRatioHi));
  const int lo = TuningInt(awb_tuning::kFaceAstConfThrLow);
  const int hi = TuningInt(awb_tuning::kFaceAstConfThrHi);
  const int s = Clamp100(INTERPOLATE(confidence, lo, hi, 100 - c0, 100 - c1));
  AWB_LOG("[FaceAst-Strength] Light(%d), Confidence(%d), ConfidenceThr(%d ~ %d), CompRatioThr(%d ~ %d), "
          "Strength(%d) \n",
          light, confidence, lo, hi, c0, c1, s);
  return s;
}

int AwbAlgoIp::calcFaceAstProb(int light, XY_COORDINATE_T lightXY, int prob, int* share) {
  if (light < 0 || light >= 8 || share == nullptr) return E_AWB_NULL_POINTER_TABLE;
  if (!m_i4FaceAssistOn) {
    m_rLightProb.i4P3[light] = 100;
    *share = 0;
    return S_AWB_OK;
  }
  const int refX = TuningInt(awb_tuning::kStatLimitRefX);
  const int refY = TuningInt(awb_tuning::kStatLimitRefY);
  const int64_t nx = static_cast<int64_t>(m_rFaceAst.m_rFaceAstNeutralXY.i4X) - refX;
  const int64_t ny = static_cast<int64_t>(m_rFaceAst.m_rFaceAstNeutralXY.i4Y) - refY;
  const int64_t lx = lightXY.i4X >> 4;
  const int64_t ly = lightXY.i4Y >> 4;
  int64_t d2 = (lx - nx) * (lx - nx) + (ly - ny) * (ly - ny);
  if (d2 > INT32_MAX) d2 = INT32_MAX;
  const int dist = getSquareRoot(static_cast<int>(d2));
  m_rFaceAst.m_i4FaceAstLightDist[light] = dist;
  const int strength = getFaceAstStrength(light, m_rFaceAst.m_i4FaceAstP[light]);
  m_rFaceAst.m_i4FaceAstStrength[light] = strength;
  const int p3 = strength == 100 ? 100
                                 : INTERPOLATE(dist, TuningInt(awb_tuning::kFaceAstDistLow),
                                               TuningInt(awb_tuning::kFaceAstDistHi), 100, strength);
  m_rLightProb.i4P3[light] = p3;
  *share = Clamp100(AwbRoundDiv(static_cast<int64_t>(100 - p3) * prob, 100));
  AWB_LOG("[FaceAst-CalcP3] Light(%d), P3(%d), DnS_LightXY(%d, %d), DnS_NeutralXY(%d, %d), distance(%d), "
          "Strength(%d) \n",
          light, p3, static_cast<int>(lx), static_cast<int>(ly), static_cast<int>(nx), static_cast<int>(ny), dist,
          strength);
  return S_AWB_OK;
}
