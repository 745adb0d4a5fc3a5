// Face-assisted neutral estimation.
#include <stdlib.h>

#include <algorithm>

#include "awb_algo_ip.h"

namespace {
// Clamps to the percentage range 0..100.
int Clamp100(int v) { return v < 0 ? 0 : (v > 100 ? 100 : v); }
// Rounded division that gives 0 instead of dividing by zero.
int Rq(int64_t a, int64_t b) { return b == 0 ? 0 : AwbRoundDiv(a, b); }
// Positions in the tuning data read through TuningInt, TuningTable and Tuning. The strides used
// below are 4 per int and 8 per XY point, e.g. the P1 table is 19 ints, 76 apart.
constexpr size_t kFaceSmoothSpeed = 8804;
constexpr size_t kFaceSmoothMinStep = 8808;
constexpr size_t kFaceGoneStep = 8812;
constexpr size_t kFaceSceneChgLVThr = 8816;
constexpr size_t kFaceAstTOL = 9664;
constexpr size_t kFaceAstWeightMode = 9696;
constexpr size_t kFaceAstWeightA = 9700;
constexpr size_t kFaceAstWeightB = 9704;
constexpr size_t kFaceAstGLevel = 9708;
constexpr size_t kFaceAstRefXY = 9720;       // [8][3] points
constexpr size_t kFaceAstP0 = 9976;          // size low, size hi, prob low, prob hi
constexpr size_t kFaceAstP1LUT = 9992;       // [8][19]
constexpr size_t kFaceAstShiftWeightLUT = 10600;  // [6][11]
constexpr size_t kFaceAstP3 = 10864;         // cnt low, cnt hi, prob low, prob hi
constexpr size_t kFaceAstP4 = 10880;         // ratio low, ratio hi, prob low, prob hi
constexpr size_t kFaceAstXYTempoWeight = 10920;
constexpr size_t kFaceAstDelayThr = 10924;
// Squared distance in 64 bits, so coordinate differences up to the int range cannot overflow.
int64_t Dist2(const XY_COORDINATE_T& a, const XY_COORDINATE_T& b) {
  return AwbSumSq64(static_cast<int64_t>(a.i4X) - b.i4X, static_cast<int64_t>(a.i4Y) - b.i4Y);
}
// Saturates at INT32_MAX before the integer root, so any larger square gives the same distance.
int Sqrt64(int64_t v) { return AwbAlgoIp::getSquareRoot(v > INT32_MAX ? INT32_MAX : static_cast<int>(v)); }
}  // namespace

// Clears the assist flags, returns every face-assist field to its value-initialised default and
// empties the history queue. This also drops the recorded previous-frame values that the smoothing
// steps read.
void AwbAlgoIp::ResetFaceAst() {
  m_i4FaceAssistOn = 0;
  m_i4FaceAstFaceDetect = 0;
  m_rFaceAst = AwbFaceAstGroup{};
  resetFaceAstBuffQueue();
}

// Per-frame defaults: predictor light 8 is one past the last light index and stands for "none". A
// distance of 65535 marks a light not yet measured.
int AwbAlgoIp::faceAstPerFrameInit() {
  AwbFaceAstGroup& a = m_rFaceAst;
  a.m_rFacePredictGain = AWB_GAIN_T{0, 0, 0};
  a.m_i4PredictorLight = 8;
  for (int l = 0; l < 8; ++l) {
    a.m_i4FaceAstLightDist[l] = 65535;
    a.m_rFaceAstLightGain[l] = AWB_GAIN_T{512, 512, 512};
    a.m_i4FaceAstStrength[l] = 0;
  }
  a.m_i4FaceAstShiftWeight = 0;
  return 0;
}

// Splits 100 between two neighbours on the reference chain 1-2-3-5-6, picked by X. A point at or
// left of ref[1] gives all of it to light 1, and a point right of ref[6] all to light 6. Other
// entries are left as the caller set them. Example: ref[2]=(100,0), ref[3]=(200,0), P=(150,40)
// gives a projection of 50 on a length of 100, so s=50 and each gets 50.
int AwbAlgoIp::getFaceAstRefTargetWeightMode0(XY_COORDINATE_T P, XY_COORDINATE_T* ref, int* weight) {
  if (ref == nullptr || weight == nullptr) return E_AWB_NULL_POINTER_TABLE;
  int A = 0, B = 0;
  if (P.i4X <= ref[1].i4X) {
    weight[1] = 100;
    return 0;
  } else if (P.i4X <= ref[2].i4X) {
    A = 1, B = 2;
  } else if (P.i4X <= ref[3].i4X) {
    A = 2, B = 3;
  } else if (P.i4X <= ref[5].i4X) {
    A = 3, B = 5;
  } else if (P.i4X <= ref[6].i4X) {
    A = 5, B = 6;
  } else {
    weight[6] = 100;
    return 0;
  }
  int64_t dX = static_cast<int64_t>(ref[B].i4X) - ref[A].i4X;
  int64_t dY = static_cast<int64_t>(ref[B].i4Y) - ref[A].i4Y;
  int64_t pX = static_cast<int64_t>(P.i4X) - ref[A].i4X;
  int64_t pY = static_cast<int64_t>(P.i4Y) - ref[A].i4Y;
  // Points 2^15 apart or more: every length halved alike until the squares
  // fit the square root's range; the share s is a ratio of lengths.
  auto far = [](int64_t v) { return v >= 32768 || v <= -32768; };
  while (far(dX) || far(dY) || far(pX) || far(pY)) {
    dX /= 2;
    dY /= 2;
    pX /= 2;
    pY /= 2;
  }
  const int64_t L2 = dX * dX + dY * dY;
  const int64_t t = pX * dX + pY * dY;
  int64_t vx = 0, vy = 0;
  // Coincident reference points (L2 = 0) leave the projection at zero, and sl = 0 then keeps s at
  // 0, so A takes all 100.
  if (L2 != 0) {
    vx = AwbMulDivRound(t, dX, L2);
    vy = AwbMulDivRound(t, dY, L2);
  }
  const int64_t sl = Sqrt64(L2);
  int64_t s = 0;
  if (sl != 0) {
    const int64_t v = Sqrt64(AwbSumSq64(vx, vy));
    s = std::min<int64_t>((static_cast<uint64_t>(v) * 100 + static_cast<uint64_t>(sl) / 2) / static_cast<uint64_t>(sl), 100);
  }
  weight[A] = static_cast<int>(100 - s);
  weight[B] = static_cast<int>(s);
  return 0;
}

// Inverse-distance weights over lights from FaceAstFirstLight() on. Only distances under 65535 can
// be the nearest. All eight outputs are zeroed first, and no usable light returns an error. An
// exact hit gives wa + wb to that light alone, not a 100 split.
int AwbAlgoIp::getFaceAstRefTargetWeightMode1(XY_COORDINATE_T P, XY_COORDINATE_T* ref, int* weight) {
  if (ref == nullptr || weight == nullptr) return E_AWB_NULL_POINTER_TABLE;
  AwbFaceAstGroup& a = m_rFaceAst;
  const int k0 = FaceAstFirstLight();
  int64_t d2[8] = {};
  int d[8] = {};
  int nearest = -1;
  for (int k = k0; k < 8; ++k) {
    d2[k] = Dist2(P, ref[k]);
    d[k] = Sqrt64(d2[k]);
    if (d[k] < 65535 && (nearest < 0 || d[k] < d[nearest])) nearest = k;
  }
  for (int k = 0; k < 8; ++k) weight[k] = 0;
  if (nearest < 0) return E_AWB_NULL_POINTER_TABLE;
  a.m_i4FaceAstMinDist = d[nearest];
  a.m_i4FaceAstNearestLight = nearest;
  const int wa = TuningInt(kFaceAstWeightA);
  const int wb = TuningInt(kFaceAstWeightB);
  if (d[nearest] == 0) {
    weight[nearest] = SaturatingAdd(wa, wb);
    return 0;
  }
  const int32_t* tol = TuningTable(kFaceAstTOL);
  // D is the largest of the nearest distance and the tolerances of lights 1, 2, 3, 5 and 6. The
  // falloff runs from 2D (f = 100) to about 2.5D (f = 0).
  int64_t D = std::max({static_cast<int64_t>(d[nearest]), static_cast<int64_t>(tol[1]), static_cast<int64_t>(tol[2]),
                        static_cast<int64_t>(tol[3]), static_cast<int64_t>(tol[5]), static_cast<int64_t>(tol[6])});
  const int lo = SaturatingCast<int32_t>(2 * D);
  const int hi = SaturatingCast<int32_t>(AwbRoundDiv64(5 * D + 1, 2) == 0 ? 0 : (5 * D + 1) / 2);
  int64_t sum = 0;
  int64_t w[8] = {};
  for (int k = k0; k < 8; ++k) {
    // Raw weight = f * (wa * d_near^2 / d_k^2 + wb * D / d_k) / 100. Example: wa = wb = 50, D =
    // d_near = 10. The nearest gets 100, and a light at 20 gets 13 + 25 = 38, so the shares are 72
    // and 28.
    const int64_t av = d2[k] == 0 ? 0 : AwbRoundDiv64(static_cast<int64_t>(wa) * d2[nearest], d2[k]);
    const int64_t bv = d[k] == 0 ? 0 : AwbRoundDiv64(static_cast<int64_t>(wb) * D, d[k]);
    const int f = INTERPOLATE(d[k], lo, hi, 100, 0);
    // Weight words near the int limits: shares of at most 2^59 keep the
    // sum of eight within 64 bits.
    const int64_t lim = INT64_C(1) << 59;
    const int64_t wk = AwbMulDivRound(f, av + bv, 100);
    w[k] = wk > lim ? lim : (wk < -lim ? -lim : wk);
    sum += w[k];
  }
  for (int k = k0; k < 8; ++k)
    weight[k] = sum == 0 ? 0 : SaturatingCast<int32_t>(AwbMulDivRound(100, w[k], sum));
  return 0;
}

// Builds the face target for the current face brightness, turns the face's deviation from it into
// a neutral point, and from that derives a predictor light, a predicted gain and a neutral RGB.
// Zero face G is rejected before any state changes.
int AwbAlgoIp::getFaceAstTargetXY(XY_COORDINATE_T xy, int faceG) {
  AwbFaceAstGroup& a = m_rFaceAst;
  if (faceG == 0) {
    AWB_LOG("[%s] Statistic error! (%d)\n", "FaceAst-Target", faceG);
    return E_AWB_STATISTICS_ERROR;
  }
  for (int& w : a.m_i4FaceAstRefWeight) w = 0;
  const int32_t* gl = TuningTable(kFaceAstGLevel);
  // Each light stores three reference points. Face G below gl[1] interpolates rows 0-1, otherwise
  // rows 1-2.
  const int lo = faceG >= gl[1] ? 1 : 0;
  const int hi = lo + 1;
  const int k0 = FaceAstFirstLight();
  XY_COORDINATE_T ref[8] = {};
  for (int k = k0; k < 8; ++k) {
    const XY_COORDINATE_T rl = Tuning<XY_COORDINATE_T>(kFaceAstRefXY + 24 * static_cast<size_t>(k) + 8 * lo);
    const XY_COORDINATE_T rh = Tuning<XY_COORDINATE_T>(kFaceAstRefXY + 24 * static_cast<size_t>(k) + 8 * hi);
    ref[k].i4X = INTERPOLATE(faceG, gl[lo], gl[hi], rl.i4X, rh.i4X);
    ref[k].i4Y = INTERPOLATE(faceG, gl[lo], gl[hi], rl.i4Y, rh.i4Y);
  }
  if (TuningInt(kFaceAstWeightMode) == 0) {
    getFaceAstRefTargetWeightMode0(xy, ref, a.m_i4FaceAstRefWeight);
  } else {
    getFaceAstRefTargetWeightMode1(xy, ref, a.m_i4FaceAstRefWeight);
  }
  // Every per-light quantity is averaged with the same weights, so weights needn't sum to 100
  // (mode 1 can give wa + wb). The return codes of the weight calls are not read.
  int64_t S = 0, pr = 0, pb = 0, nx = 0, ny = 0, tx = 0, ty = 0, tol = 0;
  for (int k = k0; k < 8; ++k) {
    const int64_t w = a.m_i4FaceAstRefWeight[k];
    if (w == 0) continue;
    S += w;
    pr += w * TuningInt(awb_tuning::kFaceAstLightPref + 8 * static_cast<size_t>(k));
    pb += w * TuningInt(awb_tuning::kFaceAstLightPref + 8 * static_cast<size_t>(k) + 4);
    const XY_COORDINATE_T n = Tuning<XY_COORDINATE_T>(awb_tuning::kLightRefXY + 8 * static_cast<size_t>(k));
    nx += w * n.i4X;
    ny += w * n.i4Y;
    tx += w * ref[k].i4X;
    ty += w * ref[k].i4Y;
    tol += w * TuningInt(kFaceAstTOL + 4 * static_cast<size_t>(k));
  }
  // A zero weight sum (e.g. mode 1 with no usable light) writes neutral defaults and reports a
  // statistics error, which sends the caller into the face-gone path.
  if (S == 0) {
    AWB_LOG("[%s][Error] FaceAst WeightSum is zero!! \n", "FaceAst-Target");
    a.m_i4FaceAstPrefR = a.m_i4FaceAstPrefB = 512;
    a.m_rFaceAstShift = XY_COORDINATE_T{0, 0};
    a.m_rFacePredictGain = AWB_GAIN_T{512, 512, 512};
    a.m_i4PredictorLight = 8;
    a.m_i4FaceAstTOL = 0;
    a.m_rFaceAstTargetXY = a.m_rFaceAstNeutralXY = XY_COORDINATE_T{0, 0};
    return E_AWB_STATISTICS_ERROR;
  }
  a.m_i4FaceAstPrefR = Rq(pr, S);
  a.m_i4FaceAstPrefB = Rq(pb, S);
  const XY_COORDINATE_T Nt{Rq(nx, S), Rq(ny, S)};
  const XY_COORDINATE_T T{Rq(tx, S), Rq(ty, S)};
  a.m_i4FaceAstTOL = Rq(tol, S);
  // Deviations inside the averaged tolerance leave the neutral at its reference. Beyond it only
  // the excess shifts the neutral. Example: TOL 10, face X 130, target X 100 gives dd = 30, so the
  // neutral moves +20.
  auto fin = [&](int p, int t, int n) {
    const int64_t dd = static_cast<int64_t>(p) - t;
    const int64_t tl = a.m_i4FaceAstTOL;
    if ((dd < 0 ? -dd : dd) < tl) return n;
    return SaturatingCast<int32_t>(dd >= 0 ? n + dd - tl : n + dd + tl);
  };
  const XY_COORDINATE_T F{fin(xy.i4X, T.i4X, Nt.i4X), fin(xy.i4Y, T.i4Y, Nt.i4Y)};
  a.m_rFaceAstShift = XY_COORDINATE_T{SaturatingSub(F.i4X, Nt.i4X), SaturatingSub(F.i4Y, Nt.i4Y)};
  a.m_rFaceAstNeutralXY = F;
  a.m_rFaceAstTargetXY = T;
  a.m_i4PredictorLight = 8;
  // The predictor light is the first light whose area holds F, with left and lower edges inclusive
  // and right and upper exclusive. It stays 8 when no area holds it.
  for (int k = 0; k < 8; ++k) {
    const LIGHT_AREA_T ar = TuningLightArea(k);
    if (ar.i4Left <= F.i4X && F.i4X < ar.i4Right && ar.i4Lower <= F.i4Y && F.i4Y < ar.i4Upper) {
      a.m_i4PredictorLight = k;
      break;
    }
  }
  const int refX = TuningInt(awb_tuning::kStatLimitRefX);
  const int refY = TuningInt(awb_tuning::kStatLimitRefY);
  // The neutral point in plane units, relative to the limit reference.
  const XY_COORDINATE_T plane{SaturatingCast<int32_t>(16 * (static_cast<int64_t>(F.i4X) - refX)),
                              SaturatingCast<int32_t>(16 * (static_cast<int64_t>(F.i4Y) - refY))};
  xryr_to_gain(plane, a.m_rFacePredictGain);
  // Preferences are scaled by 512 as unity: pref 512 leaves the gain as is, and 256 halves it.
  a.m_rFacePredictGain.i4R = Rq(static_cast<int64_t>(a.m_rFacePredictGain.i4R) * a.m_i4FaceAstPrefR, 512);
  a.m_rFacePredictGain.i4B = Rq(static_cast<int64_t>(a.m_rFacePredictGain.i4B) * a.m_i4FaceAstPrefB, 512);
  int R = 0, G = m_rFaceIn.m_rFaceRGBSum.G, B = 0;
  xryr_to_rgb(plane, R, G, B);
  a.m_rFaceAstNeutralRGB = AwbRGB{R, G, B};
  AWB_LOG("[%s] FaceG(%d), PrevFaceXY(%d, %d), OrigFaceXY(%d, %d),FaceXY(%d, %d), FaceTarget(%d, %d) TOL(%d),"
          "FinalNeutralXY(%d, %d), FacePredictGain(%d, %d, %d), NeutralRGB(%d, %d, %d)PredictorLight(%d), "
          "FaceShift(%d, %d)\n",
          "FaceAst-Target", faceG, a.m_rFaceAstPrevSmoothXY.i4X, a.m_rFaceAstPrevSmoothXY.i4Y, a.m_rFaceAstFaceXY.i4X,
          a.m_rFaceAstFaceXY.i4Y, xy.i4X, xy.i4Y, T.i4X, T.i4Y, a.m_i4FaceAstTOL, F.i4X, F.i4Y,
          a.m_rFacePredictGain.i4R, a.m_rFacePredictGain.i4G, a.m_rFacePredictGain.i4B, R, G, B, a.m_i4PredictorLight,
          a.m_rFaceAstShift.i4X, a.m_rFaceAstShift.i4Y);
  return 0;
}

// Looks up a weight for a neutral shift. The light decides one of three table pairs (lights 1-2,
// 3-4, others), and the shift's sign picks the table in the pair. Zero counts as negative.
int AwbAlgoIp::getFaceAstShiftWeight(XY_COORDINATE_T xy, int shift) {
  int light = m_rFaceAst.m_i4PredictorLight;
  // With no predictor light, one is chosen from X: left of light 1's right edge gives 1, left of
  // light 3's right edge gives 3, else 5.
  if (light == 8) {
    const LIGHT_AREA_T t = TuningLightArea(1);
    if (xy.i4X >= t.i4Right) {
      light = xy.i4X < TuningLightArea(3).i4Right ? 3 : 5;
    } else {
      light = 1;
    }
  }
  int pair = 0;
  if (light == 1 || light == 2) {
    pair = 2;
  } else if (light == 3 || light == 4) {
    pair = 1;
  }
  const int table = 2 * pair + (shift > 0 ? 0 : 1);
  const int32_t* tb = TuningTable(kFaceAstShiftWeightLUT + 44 * static_cast<size_t>(table));
  const int64_t v64 = shift < 0 ? -static_cast<int64_t>(shift) : shift;
  const int v = static_cast<int>(v64 > INT32_MAX ? INT32_MAX : v64);
  // The tables hold 11 points 25 apart. Example: |shift| 60 interpolates tb[2] at 50 and tb[3] at
  // 75. At 250 and above both indices are 10.
  const int i0 = v > 274 ? 10 : v / 25;
  const int i1 = v >= 250 ? 10 : v / 25 + 1;
  return INTERPOLATE(v, 25 * i0, 25 * i1, tb[i0], tb[i1]);
}

// P0 maps face size onto a target probability, then steps from last frame's recorded P0 toward it.
// A falling target uses speed s/2 + 1, e.g. 8 becomes 5, but never above s.
int AwbAlgoIp::getFaceAstConfProb0() {
  AwbFaceAstGroup& a = m_rFaceAst;
  const int32_t* t = TuningTable(kFaceAstP0);
  a.m_i4FaceAstP0Target = Clamp100(INTERPOLATE(a.m_i4FaceAstSizeRatio, t[0], t[1], t[2], t[3]));
  int s = TuningInt(kFaceSmoothSpeed);
  const int m = TuningInt(kFaceSmoothMinStep);
  const int rec = a.m_rFaceAstRecP.P0;
  if (a.m_i4FaceAstP0Target < rec) s = std::min((s >> 1) + 1, s);
  a.m_rFaceAstConf.P0 = FaceSmoothStep(rec, a.m_i4FaceAstP0Target, s, m);
  AWB_LOG("[FaceAst-P0] Target(%d), Tempo(%d), Curr(%d), i4Speed(%d)\n", a.m_i4FaceAstP0Target, rec,
          a.m_rFaceAstConf.P0, s);
  return 0;
}

// P1 per light from that light's 19-entry LV table. Lights below FaceAstFirstLight() keep their
// earlier P1.
int AwbAlgoIp::getFaceAstConfProb1(int light) {
  if (light < 0 || light >= 8) return 0;
  m_rFaceAst.m_rFaceAstConf.P1[light] =
      FaceLvLut(TuningTable(kFaceAstP1LUT + 76 * static_cast<size_t>(light)));
  AWB_LOG("[FaceAst-P1] Light(%d), LV(%d), P1(%d)\n", light, m_i4SceneLV, m_rFaceAst.m_rFaceAstConf.P1[light]);
  return 0;
}

int AwbAlgoIp::getFaceAstConfProb2() {
  AwbFaceAstGroup& a = m_rFaceAst;
  a.m_i4FaceAstShiftWeight = getFaceAstShiftWeight(a.m_rFaceAstNeutralXY, a.m_rFaceAstShift.i4Y);
  // Shift weight 256 maps to 100; e.g. 128 gives 50.
  a.m_rFaceAstConf.P2 = Rq(static_cast<int64_t>(a.m_i4FaceAstShiftWeight) * 100, 256);
  AWB_LOG("[FaceAst-P2] ShiftY(%d), i4ShiftWeight(%d), P2(%d)\n", a.m_rFaceAstShift.i4Y, a.m_i4FaceAstShiftWeight,
          a.m_rFaceAstConf.P2);
  return 0;
}

// The stable count is clamped into 0..t[1] (0 when t[1] <= 0) before mapping. Example: t[1] = 10
// and a count of 14 give 10.
int AwbAlgoIp::getFaceAstConfProb3() {
  AwbFaceAstGroup& a = m_rFaceAst;
  const int32_t* t = TuningTable(kFaceAstP3);
  const int before = a.m_i4FaceAstStableCount;
  const int c = before < 0 ? 0 : (t[1] > 0 && before > t[1] ? t[1] : (t[1] <= 0 ? 0 : before));
  a.m_rFaceAstConf.P3 = INTERPOLATE(c, t[0], t[1], t[2], t[3]);
  AWB_LOG("[FaceAst-P3] i4StableCnt(%d->%d), P3(%d)\n", before, c, a.m_rFaceAstConf.P3);
  return 0;
}

// Like P0, but from the face colour ratio, and it smooths at the same speed in both directions.
int AwbAlgoIp::getFaceAstConfProb4() {
  AwbFaceAstGroup& a = m_rFaceAst;
  const int32_t* t = TuningTable(kFaceAstP4);
  a.m_i4FaceAstP4Target = INTERPOLATE(m_rFaceIn.m_i4ColorRatio, t[0], t[1], t[2], t[3]);
  const int rec = a.m_rFaceAstRecP.P4;
  a.m_rFaceAstConf.P4 =
      FaceSmoothStep(rec, a.m_i4FaceAstP4Target, TuningInt(kFaceSmoothSpeed), TuningInt(kFaceSmoothMinStep));
  AWB_LOG("[FaceAst-P4] Target(%d), Tempo(%d), Curr(%d)\n", a.m_i4FaceAstP4Target, rec, a.m_rFaceAstConf.P4);
  return 0;
}

// Recomputes all component probabilities and combines them. The dividing by 10000 twice brings the
// five-factor product back to the component scale.
int AwbAlgoIp::getFaceAstConfidence() {
  AwbFaceAstGroup& a = m_rFaceAst;
  AwbFaceAstConf& c = a.m_rFaceAstConf;
  getFaceAstConfProb0();
  for (int k = FaceAstFirstLight(); k < 8; ++k) getFaceAstConfProb1(k);
  getFaceAstConfProb2();
  getFaceAstConfProb3();
  getFaceAstConfProb4();
  // Four percentages multiplied: 64 bits.
  const int64_t pc =
      AwbRoundDiv64(AwbCarryPct(c.P2) * AwbCarryPct(c.P0) * AwbCarryPct(c.P3) * AwbCarryPct(c.P4), 10000);
  for (int k = 0; k < 8; ++k)
    c.P[k] = SaturatingCast<int32_t>(AwbRoundDiv64(AwbCarryPct(c.P1[k]) * pc, 10000));
  AWB_LOG("[FaceAst-Conf] P0(%d), P2(%d), P3(%d), P4(%d)\n[FaceAst-Conf]      STB  T  WF  F  CWF  D   S   DF \n"
          "[FaceAst-Conf] P1 - %d, %d, %d, %d, %d, %d, %d, %d \n[FaceAst-Conf] P  - %d, %d, %d, %d, %d, %d, %d, %d \n",
          c.P0, c.P2, c.P3, c.P4, c.P1[0], c.P1[1], c.P1[2], c.P1[3], c.P1[4], c.P1[5], c.P1[6], c.P1[7], c.P[0], c.P[1],
          c.P[2], c.P[3], c.P[4], c.P[5], c.P[6], c.P[7]);
  return 0;
}

// Sets the stable status bits: 1 stable, 2 delay, 4 unstable. A new face, or a delay still
// running, holds status 2 until the delay counter passes the threshold. Otherwise the queue test
// runs only with a non-empty queue and more than 3 buffered frames. With neither, the frame is
// unstable.
int AwbAlgoIp::faceAstStableCheck() {
  AwbFaceAstGroup& a = m_rFaceAst;
  const int32_t* p3 = TuningTable(kFaceAstP3);
  const int delayThr = TuningInt(kFaceAstDelayThr);
  const int prevStatus = a.m_i4FaceAstStableStatus;
  a.m_i4FaceAstStableStatus = 0;
  const int n = m_rFaceAstBuff.count;
  bool queueTest = false;
  const bool newFace = a.m_i4FaceAstPrevFaceDetect == 0 && m_i4FaceAstFaceDetect == 1;
  if ((newFace || (prevStatus & 2)) && a.m_i4FaceAstDelayFrmCnt <= delayThr) {
    a.m_i4FaceAstStableStatus = 2;
    ++a.m_i4FaceAstDelayFrmCnt;
    queueTest = true;
  } else if (n != 0 && m_i4FaceAstBufNum > 3) {
    queueTest = true;
  } else {
    a.m_i4FaceAstStableStatus = 4;
    ++a.m_i4FaceColorUnstableCnt;
  }
  // In speed mode 0 with the strobe fired, no queue test is made, so a delay frame ends as status
  // 2 and other frames keep the status already set.
  if (queueTest && !(m_eSpeedMode == 0 && m_i4StrobeFired == 1)) {
    int64_t s[8] = {};
    int gainCount = 0;
    for (const AwbFaceAstNode* q = m_rFaceAstBuff.head.next; q != &m_rFaceAstBuff.head; q = q->next) {
      s[0] += q->rec.i4FaceX;
      s[1] += q->rec.i4FaceY;
      s[2] += q->rec.i4NeutralX;
      s[3] += q->rec.i4NeutralY;
      // Records of a delay carry a zero gain: they do not enter the gain mean.
      if (q->rec.i4GainR != 0 && q->rec.i4GainG != 0 && q->rec.i4GainB != 0) {
        s[4] += q->rec.i4GainR;
        s[5] += q->rec.i4GainG;
        s[6] += q->rec.i4GainB;
        ++gainCount;
      }
      s[7] += q->rec.i4TOL;
    }
    int avg[8];
    // Gain means divide only by records with a full gain. With none, Rq gives 0. The tolerance
    // used is the queue's mean TOL.
    for (int i = 0; i < 8; ++i) avg[i] = n == 0 ? 0 : Rq(s[i], (i >= 4 && i <= 6) ? gainCount : n);
    const int64_t tol = avg[7];
    auto off = [tol](int v, int av) { return std::abs(static_cast<int64_t>(v) - av) > tol; };
    if (off(a.m_rFaceAstSmoothXY.i4X, avg[0]) || off(a.m_rFaceAstSmoothXY.i4Y, avg[1]) ||
        off(a.m_rFaceAstNeutralXY.i4X, avg[2]) || off(a.m_rFaceAstNeutralXY.i4Y, avg[3])) {
      a.m_i4FaceAstStableStatus |= 4;
      ++a.m_i4FaceColorUnstableCnt;
      AWB_LOG("[%s] FaceXY or NeutralXY unstable, TOL,%d,FaceXY,%d,%d, Avg,%d,%d, NeutralXY,%d,%d, Avg,%d,%d \n",
              "FaceAst-Stable", avg[7], a.m_rFaceAstSmoothXY.i4X, a.m_rFaceAstSmoothXY.i4Y, avg[0], avg[1],
              a.m_rFaceAstNeutralXY.i4X, a.m_rFaceAstNeutralXY.i4Y, avg[2], avg[3]);
    } else {
      // Averages are stored only when the frame passes. An unstable frame leaves the last passing
      // average in place for recordFaceAstTempInfo.
      m_rFaceAstBufAvg = AWB_FACE_AST_BUFF_T{0, avg[0], avg[1], avg[2], avg[3], avg[4], avg[5], avg[6], avg[7]};
    }
  }
  // Only a frame with no bit set counts as stable. It raises the stable count and clears both the
  // delay and unstable counters. Unstable frames lower it, and pure delay frames leave it.
  if (a.m_i4FaceAstStableStatus == 0) {
    a.m_i4FaceAstStableStatus = 1;
    ++a.m_i4FaceAstStableCount;
    a.m_i4FaceAstDelayFrmCnt = 0;
    a.m_i4FaceColorUnstableCnt = 0;
  } else if (a.m_i4FaceAstStableStatus & 4) {
    if (a.m_i4FaceAstStableCount > 0) --a.m_i4FaceAstStableCount;
  }
  // The count is kept within 0..(P3 high count + delay threshold), and forced to 0 when that top
  // is negative.
  const int64_t top = static_cast<int64_t>(p3[1]) + delayThr;
  if (a.m_i4FaceAstStableCount < 0) a.m_i4FaceAstStableCount = 0;
  if (top >= 0 && a.m_i4FaceAstStableCount > top) a.m_i4FaceAstStableCount = static_cast<int>(top);
  if (top < 0) a.m_i4FaceAstStableCount = 0;
  AWB_LOG("[%s] FaceDetect(%d -> %d), DelayFrmCnt(%d), THR(%d),FaceColorUnstableCnt(%d), StableConfHiThr(%d), "
          "StableCount(%d), StableSts(%d),i4HistorySize(%d), i4TempBufIndex(%d)\n",
          "FaceAst-Stable", a.m_i4FaceAstPrevFaceDetect, m_i4FaceAstFaceDetect, a.m_i4FaceAstDelayFrmCnt, delayThr,
          a.m_i4FaceColorUnstableCnt, p3[1], a.m_i4FaceAstStableCount, a.m_i4FaceAstStableStatus, n,
          m_i4FaceAstBufNum);
  return 0;
}

// During a delay the face gain is zero. Zero gains are skipped in the queue gain mean and give no
// share in calcFaceAstProb. A strobe frame in speed mode 0 takes the prediction unsmoothed.
int AwbAlgoIp::calcFaceAstGain() {
  AwbFaceAstGroup& a = m_rFaceAst;
  if (a.m_i4FaceAstStableStatus & 2) {
    a.m_rFaceAstGain = AWB_GAIN_T{0, 0, 0};
  } else if (m_eSpeedMode == 0 && m_i4StrobeFired == 1) {
    a.m_rFaceAstGain = a.m_rFacePredictGain;
  } else {
    faceAWBTemporalSmooth(a.m_rFaceAstRecPredictGain, a.m_rFacePredictGain, a.m_rFaceAstGain);
  }
  AWB_LOG("[FaceAst-FaceGain] Prev(%d, %d, %d), Curr(%d, %d, %d), FaceGain(%d, %d, %d) \n",
          a.m_rFaceAstRecPredictGain.i4R, a.m_rFaceAstRecPredictGain.i4G, a.m_rFaceAstRecPredictGain.i4B,
          a.m_rFacePredictGain.i4R, a.m_rFacePredictGain.i4G, a.m_rFacePredictGain.i4B, a.m_rFaceAstGain.i4R,
          a.m_rFaceAstGain.i4G, a.m_rFaceAstGain.i4B);
  return 0;
}

// Appends this frame's face, neutral, gain and tolerance to the history. The buffered-frame count
// stops at 8, and stable checks need more than 3 before testing the queue.
int AwbAlgoIp::enqueueFaceAstBuff() {
  const AwbFaceAstGroup& a = m_rFaceAst;
  const AWB_FACE_AST_BUFF_T rec{m_i4SceneLV,
                                a.m_rFaceAstSmoothXY.i4X,
                                a.m_rFaceAstSmoothXY.i4Y,
                                a.m_rFaceAstNeutralXY.i4X,
                                a.m_rFaceAstNeutralXY.i4Y,
                                a.m_rFaceAstGain.i4R,
                                a.m_rFaceAstGain.i4G,
                                a.m_rFaceAstGain.i4B,
                                a.m_i4FaceAstTOL};
  enqueueFaceAstRecord(rec);
  if (m_i4FaceAstBufNum < 8) ++m_i4FaceAstBufNum;
  AWB_LOG("[FaceAst-Enq] TmpBufNum(%d), LV(%d), XY(%d, %d), TOL(%d)\n", m_i4FaceAstBufNum, rec.i4LV, rec.i4FaceX,
          rec.i4FaceY, rec.i4TOL);
  return 0;
}

// Skips enqueueing only for unstable, non-delay frames while the unstable run is within the delay
// threshold. Longer unstable runs are enqueued again, so the history can follow a lasting change.
int AwbAlgoIp::faceAstEnqueueCheck() const {
  const AwbFaceAstGroup& a = m_rFaceAst;
  const bool skip = (a.m_i4FaceAstStableStatus & 6) == 4 && a.m_i4FaceColorUnstableCnt <= TuningInt(kFaceAstDelayThr);
  return skip ? 0 : 1;
}

// Saves this frame's values as the previous-frame record read by the next frame's smoothing and by
// the face-gone path, and picks the output.
int AwbAlgoIp::recordFaceAstTempInfo() {
  AwbFaceAstGroup& a = m_rFaceAst;
  a.m_i4FaceAstPrevFaceDetect = m_i4FaceAstFaceDetect;
  a.m_i4FaceAstRecPredictorLight = a.m_i4PredictorLight;
  a.m_rFaceAstRecP = a.m_rFaceAstConf;
  a.m_rFaceAstRecPredictGain = a.m_rFacePredictGain;
  const int st = a.m_i4FaceAstStableStatus;
  // Stable frames, and unstable frames with fewer than 4 buffered, output current values. Unstable
  // frames with more output the stored queue average, which may date from an earlier frame.
  if ((st & 1) || ((st & 4) && m_i4FaceAstBufNum < 4)) {
    a.m_rFaceAstOutFaceXY = a.m_rFaceAstSmoothXY;
    a.m_rFaceAstOutNeutralXY = a.m_rFaceAstNeutralXY;
    a.m_rFaceAstOutGain = a.m_rFaceAstGain;
    AWB_LOG("[%s] Case-1: Stable or EnqBufferNotEnough \n", "FaceAst-Record");
  } else if ((st & 4) && !(st & 1)) {
    const AWB_FACE_AST_BUFF_T& av = m_rFaceAstBufAvg;
    a.m_rFaceAstOutFaceXY = XY_COORDINATE_T{av.i4FaceX, av.i4FaceY};
    a.m_rFaceAstOutNeutralXY = XY_COORDINATE_T{av.i4NeutralX, av.i4NeutralY};
    a.m_rFaceAstOutGain = AWB_GAIN_T{av.i4GainR, av.i4GainG, av.i4GainB};
    AWB_LOG("[%s] Case-2: Face color unstable \n", "FaceAst-Record");
  } else {
    a.m_rFaceAstOutFaceXY = a.m_rFaceAstSmoothXY;
    a.m_rFaceAstOutNeutralXY = a.m_rFaceAstNeutralXY;
    a.m_rFaceAstOutGain = a.m_rFaceAstGain;
    AWB_LOG("[%s] Unknown case: i4StableStatus(0x%X) \n", "FaceAst-Record", st);
  }
  a.m_rFaceAstRecNeutralXY = a.m_rFaceAstOutNeutralXY;
  a.m_rFaceAstRecOutGain = a.m_rFaceAstOutGain;
  a.m_i4FaceAstRecPrefR = a.m_i4FaceAstPrefR;
  a.m_i4FaceAstRecPrefB = a.m_i4FaceAstPrefB;
  a.m_rFaceAstRecShift = a.m_rFaceAstShift;
  a.m_rFaceAstPrevSmoothXY = a.m_rFaceAstSmoothXY;
  a.m_rFaceAstRecTargetXY = a.m_rFaceAstTargetXY;
  AWB_LOG("[%s][TempoInfo] FaceXY(%d, %d), NeutralXY(%d, %d), FaceGain(%d, %d, %d) \n", "FaceAst-Record",
          a.m_rFaceAstOutFaceXY.i4X, a.m_rFaceAstOutFaceXY.i4Y, a.m_rFaceAstOutNeutralXY.i4X,
          a.m_rFaceAstOutNeutralXY.i4Y, a.m_rFaceAstOutGain.i4R, a.m_rFaceAstOutGain.i4G, a.m_rFaceAstOutGain.i4B);
  return 0;
}

// Brings the previous frame's neutral, confidence, predicted gain, predictor light and output gain
// back as current values. In the face-gone path the confidence restored is the one just decayed.
int AwbAlgoIp::restoreFaceAstTempInfo() {
  AwbFaceAstGroup& a = m_rFaceAst;
  a.m_rFaceAstNeutralXY = a.m_rFaceAstRecNeutralXY;
  a.m_rFaceAstOutNeutralXY = a.m_rFaceAstRecNeutralXY;
  a.m_rFaceAstConf = a.m_rFaceAstRecP;
  a.m_rFacePredictGain = a.m_rFaceAstRecPredictGain;
  a.m_i4PredictorLight = a.m_i4FaceAstRecPredictorLight;
  a.m_rFaceAstGain = a.m_rFaceAstRecOutGain;
  a.m_rFaceAstOutGain = a.m_rFaceAstRecOutGain;
  AWB_LOG("[FaceAst-Restore] calcNeutralXY(%d, %d) \n", a.m_rFaceAstNeutralXY.i4X, a.m_rFaceAstNeutralXY.i4Y);
  return 0;
}

// Runs when the face target fails. A scene LV jump over the threshold (negative read as 0), or a
// previous output gain with a zero channel, resets face assist. Otherwise the recorded confidences
// of lights 1..7 decay and the previous result is reused.
void AwbAlgoIp::faceAstFaceGonePreProcess() {
  AwbFaceAstGroup& a = m_rFaceAst;
  const int lvThr = std::max(TuningInt(kFaceSceneChgLVThr), 0);
  bool reset = false;
  if (std::abs(static_cast<int64_t>(m_i4SceneLV) - a.m_i4FaceAstPrevLV) > lvThr) {
    AWB_LOG("[%s] Face Scene Change! LV Prev:%d Curr:%d Thr:%d\n", "FaceAst-GoneProc", a.m_i4FaceAstPrevLV,
            m_i4SceneLV, lvThr);
    reset = true;
  } else if (a.m_rFaceAstRecOutGain.i4R == 0 || a.m_rFaceAstRecOutGain.i4G == 0 || a.m_rFaceAstRecOutGain.i4B == 0) {
    if (a.m_rFaceAstRecPredictGain.i4R == 0) AWB_LOG("[%s] rPrevTarget RGain is 0.\n", "FaceAst-GoneProc");
    if (a.m_rFaceAstRecPredictGain.i4G == 0) AWB_LOG("[%s] rPrevTarget GGain is 0.\n", "FaceAst-GoneProc");
    if (a.m_rFaceAstRecPredictGain.i4B == 0) AWB_LOG("[%s] rPrevTarget BGain is 0.\n", "FaceAst-GoneProc");
    reset = true;
  } else {
    PortraitDelay(a.m_i4FaceAstPortraitFrmCnt);
    // Decay step clamped to 1..100. Example: step 10 takes 35 to 25, and 8 to 0.
    const int d = std::min(std::max(TuningInt(kFaceGoneStep), 1), 100);
    const int pe = TuningInt(awb_tuning::kPortraitEn);
    // Hold stops the decay when portrait mode is 1 with a portrait delay, or set to any value
    // other than 0 and 1. Values at or below the step still drop to 0.
    const bool hold = (pe == 1 && m_rFaceIn.m_i4PortraitIsDelay == 1) || (pe != 0 && pe != 1);
    int64_t sum = 0;
    for (int k = 1; k < 8; ++k) {
      int& p = a.m_rFaceAstRecP.P[k];
      if (p > d) {
        if (!hold) p -= d;
      } else {
        p = 0;
      }
      sum += p;
      AWB_LOG("[%s] Light(%d), confProb(%d)\n", "FaceAst-GoneProc", k, p);
    }
    // When every decayed confidence reaches 0, face assist resets fully instead of reusing the
    // last frame.
    if (sum == 0) {
      reset = true;
    } else {
      restoreFaceAstTempInfo();
    }
    AWB_LOG("[%s] Portrait - i4PortraitFrmCnt(%d), isDelay(%d), SumProb(%d), reset(%d)\n", "FaceAst-GoneProc",
            a.m_i4FaceAstPortraitFrmCnt, m_rFaceIn.m_i4PortraitIsDelay, static_cast<int>(sum), reset ? 1 : 0);
  }
  if (reset) ResetFaceAst();
  // Set after any reset, because ResetFaceAst clears the group including this field.
  m_rFaceAst.m_i4FaceAstPrevLV = m_i4SceneLV;
}

// Per-frame face-assist pipeline. The order matters: the stable check sets the count that P3
// reads, the gain depends on the stable status, the queued record holds that gain, and the record
// step saves the confidences that next frame's P0/P4 smoothing start from.
int AwbAlgoIp::faceAstPredictProcess(XY_COORDINATE_T faceXY) {
  AwbFaceAstGroup& a = m_rFaceAst;
  faceAstPerFrameInit();
  // Face XY is brought down by 16 with an arithmetic shift, rounding toward negative infinity.
  a.m_rFaceAstFaceXY = XY_COORDINATE_T{faceXY.i4X >> 4, faceXY.i4Y >> 4};
  const XY_COORDINATE_T& prev = a.m_rFaceAstPrevSmoothXY;
  // The first frame, which has a zero previous coordinate, and strobe frames in speed mode 0 use
  // the raw face point.
  if ((m_eSpeedMode == 0 && m_i4StrobeFired == 1) || prev.i4X == 0 || prev.i4Y == 0) {
    a.m_rFaceAstSmoothXY = a.m_rFaceAstFaceXY;
  } else {
    const int64_t N = std::max(TuningInt(kFaceAstXYTempoWeight), 0);
    // Running mean weighted N:1. Example: N = 3, previous 100, current 120 gives 420 / 4 = 105.
    a.m_rFaceAstSmoothXY.i4X = Rq(N * prev.i4X + a.m_rFaceAstFaceXY.i4X, N + 1);
    a.m_rFaceAstSmoothXY.i4Y = Rq(N * prev.i4Y + a.m_rFaceAstFaceXY.i4Y, N + 1);
  }
  a.m_i4FdConfidence = 0;
  AWB_LOG("[FaceAst-FDConf] FD-Confidence(%d)\n", a.m_i4FdConfidence);
  // Largest face size over 40, rounded; P0 maps it through its table.
  a.m_i4FaceAstSizeRatio = Rq(m_rFaceIn.m_i4MaxSize, 40);
  AWB_LOG("[FaceAst-Size] i4SizeRatio(%d)\n", a.m_i4FaceAstSizeRatio);
  const int r = getFaceAstTargetXY(a.m_rFaceAstSmoothXY, m_rFaceIn.m_i4AvgFaceG);
  if (r < 0) {
    faceAstFaceGonePreProcess();
    return r;
  }
  faceAstStableCheck();
  getFaceAstConfidence();
  calcFaceAstGain();
  const int enq = faceAstEnqueueCheck();
  AWB_LOG("[FaceAst-EnqChk] i4StableStatus,%d, bRet,%d\n", a.m_i4FaceAstStableStatus, enq);
  if (enq) enqueueFaceAstBuff();
  recordFaceAstTempInfo();
  a.m_i4FaceAstPrevLV = m_i4SceneLV;
  return 0;
}

// Maps confidence between the two thresholds onto 100 - c0 .. 100 - c1, clamped to 0..100.
// Example: c1 = 80 at full confidence gives 20. Lower strength means more face influence, and 100
// means none.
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

// Sets this light's P3 from its distance to the face neutral and returns the face's share of prob.
// Face assist off, or an output gain with a zero channel, gives P3 = 100 and share 0.
int AwbAlgoIp::calcFaceAstProb(int light, XY_COORDINATE_T lightXY, int prob, int* share) {
  if (light < 0 || light >= 8 || share == nullptr) return E_AWB_NULL_POINTER_TABLE;
  const AWB_GAIN_T& og = m_rFaceAst.m_rFaceAstOutGain;
  // A face gain with a zero channel (a new face during its delay) carries
  // no weight in the gain mix.
  if (!m_i4FaceAssistOn || og.i4R == 0 || og.i4G == 0 || og.i4B == 0) {
    m_rLightProb.i4P3[light] = 100;
    *share = 0;
    return S_AWB_OK;
  }
  const int refX = TuningInt(awb_tuning::kStatLimitRefX);
  const int refY = TuningInt(awb_tuning::kStatLimitRefY);
  const int64_t nx = static_cast<int64_t>(m_rFaceAst.m_rFaceAstNeutralXY.i4X) - refX;
  const int64_t ny = static_cast<int64_t>(m_rFaceAst.m_rFaceAstNeutralXY.i4Y) - refY;
  // Light XY is divided by 16, and the neutral is taken relative to the same limit reference used
  // for the plane point in getFaceAstTargetXY.
  const int64_t lx = lightXY.i4X >> 4;
  const int64_t ly = lightXY.i4Y >> 4;
  int64_t d2 = (lx - nx) * (lx - nx) + (ly - ny) * (ly - ny);
  if (d2 > INT32_MAX) d2 = INT32_MAX;
  const int dist = getSquareRoot(static_cast<int>(d2));
  m_rFaceAst.m_i4FaceAstLightDist[light] = dist;
  const int strength = getFaceAstStrength(light, m_rFaceAst.m_rFaceAstConf.P[light]);
  m_rFaceAst.m_i4FaceAstStrength[light] = strength;
  // Near lights (at or under the low distance) keep P3 = 100, and far ones fall to the strength.
  // Example: P3 40 and prob 50 give a share of 30.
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
