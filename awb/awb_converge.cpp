// Frame thresholds, convergence, colour temperature and output gains.
#include <stdlib.h>

#include "awb_algo_obj.h"
#include "qvn_property.h"

namespace {
// Reversed bounds are swapped first, so Clamp(v, 1, 0) clamps to [0, 1] instead of giving an empty
// range. This matters to gainLimit when the tuned maximum is below 1.
int Clamp(int v, int lo, int hi) {
  if (lo > hi) {
    const int t = lo;
    lo = hi;
    hi = t;
  }
  return v < lo ? lo : (v > hi ? hi : v);
}
// Squared R/B distance of a converged gain to its target, as the stable
// threshold reads it.
int StableDiff(const AWB_GAIN_T& p, const AWB_GAIN_T& t) {
  // Differences are taken in 64 bits. Green is not compared. Example: P (600, 512, 400) against T
  // (590, 512, 410) gives 10 squared plus 10 squared, which is 200.
  const int64_t db = static_cast<int64_t>(p.i4B) - t.i4B;
  const int64_t dr = static_cast<int64_t>(p.i4R) - t.i4R;
  const uint64_t ab = static_cast<uint64_t>(db < 0 ? -db : db), ar = static_cast<uint64_t>(dr < 0 ? -dr : dr);
  // A component above 65535 returns INT32_MAX at once, so such a gain always counts as unstable.
  if (ab > 65535 || ar > 65535) return INT32_MAX;
  const uint64_t d = ab * ab + ar * ar;
  return SaturatingCast<int32_t>(d);
}
// Per-channel product in 512 units. Example: 1024 times 768, divided by 512 and rounded, gives
// 1536.
AWB_GAIN_T MulGain(const AWB_GAIN_T& g, const AWB_GAIN_T& c) {
  return AWB_GAIN_T{AwbRoundDiv(static_cast<int64_t>(g.i4R) * c.i4R, 512),
                    AwbRoundDiv(static_cast<int64_t>(g.i4G) * c.i4G, 512),
                    AwbRoundDiv(static_cast<int64_t>(g.i4B) * c.i4B, 512)};
}
}  // namespace

// The reliable and temporal-store thresholds are LUT percentages of the parent-block count N
// looked up by LV. Example: N of 200 and a LUT value of 30 give a threshold of 60. The temporal
// weight is the LUT value itself.
void AwbAlgo::updateFrameBasedThreshold(int lv) {
  const int N = m_i4ParentBlkNum;
  m_i4ReliableThr = AwbRoundDiv(static_cast<int64_t>(N) * getLutValue(lv, TuningTable(awb_tuning::kReliableThrLUT), 18, 10), 100);
  m_i4TemporalStoreThr =
      AwbRoundDiv(static_cast<int64_t>(N) * getLutValue(lv, TuningTable(awb_tuning::kTemporalStoreThrLUT), 18, 10), 100);
  m_i4TemporalWeight = getLutValue(lv, TuningTable(awb_tuning::kTemporalWeightLUT), 18, 10);
  int lo = 0;
  int hi = 0;
  // lo and hi are the LUT entries around lv. The gain records at those entries sit at lo * 10 and
  // hi * 10 on the LV axis for interpolation.
  getLutIndex(lv, lo, hi, 18, 10);
  const int refY = TuningInt(awb_tuning::kStatLimitRefY);
  const int lvLow = TuningInt(awb_tuning::kLightDistLVLow);
  const int lvHigh = TuningInt(awb_tuning::kLightDistLVHigh);
  for (int k = 0; k < 8; ++k) {
    m_i4LightCntThr[k] = AwbRoundDiv(
        static_cast<int64_t>(N) * getLutValue(lv, TuningTable(awb_tuning::kLightCntThrLUT + 76 * k), 18, 10), 100);
    // Each light owns 19 gain records of 12 bytes (228 bytes) and 19 count entries of 4 bytes (76
    // bytes), matching the last index of 18.
    const size_t gt = awb_tuning::kLightLVGainLUT + 228 * static_cast<size_t>(k);
    const AWB_GAIN_T glo = Tuning<AWB_GAIN_T>(gt + 12 * static_cast<size_t>(lo));
    const AWB_GAIN_T ghi = Tuning<AWB_GAIN_T>(gt + 12 * static_cast<size_t>(hi));
    AWB_GAIN_T& g = m_rLightLVGain[k];
    INTERPOLATE_GAIN(g, lv, lo * 10, hi * 10, glo, ghi);
    // A channel that interpolates to 0, as from empty tuning records, becomes unity.
    if (g.i4R == 0) g.i4R = 512;
    if (g.i4G == 0) g.i4G = 512;
    if (g.i4B == 0) g.i4B = 512;
    int64_t d = 0;
    const LIGHT_AREA_T a = TuningLightArea(k);
    // Lights 1, 3, 5 and 6 measure from their area's upper bound, and lights 2, 4 and 7 from the
    // lower bound. Light 0 keeps a distance of 0.
    if (k == 1 || k == 3 || k == 5 || k == 6) {
      d = static_cast<int64_t>(a.i4Upper) - refY;
    } else if (k == 2 || k == 4 || k == 7) {
      d = static_cast<int64_t>(a.i4Lower) - refY;
    }
    d = d < 0 ? -d : d;
    // Blends from the measured distance at lvLow to the light's tuned value at lvHigh. It uses
    // m_i4SceneLV, not the lv argument.
    m_i4LightDistValue[k] = INTERPOLATE(m_i4SceneLV, lvLow, lvHigh, SaturatingCast<int32_t>(d),
                                        TuningInt(awb_tuning::kLightDistValue + 4 * static_cast<size_t>(k)));
  }
  // Weight mode 3 only: 17 weights are blended by scene LV, from the TL table to FC up to p1, then
  // from FC to Other up to p2.
  if (TuningInt(awb_tuning::kPBWeightMode) == 3) {
    const int p0 = TuningInt(awb_tuning::kPBWeightLV);
    const int p1 = TuningInt(awb_tuning::kPBWeightLV + 4);
    const int p2 = TuningInt(awb_tuning::kPBWeightLV + 8);
    const int32_t* tl = TuningTable(awb_tuning::kPBWeightLUT_TL);
    const int32_t* fc = TuningTable(awb_tuning::kPBWeightLUT_FC);
    const int32_t* ot = TuningTable(awb_tuning::kPBWeightLUT_Other);
    for (int i = 0; i < 17; ++i) {
      m_i4PBWeightLUTLV[i] = m_i4SceneLV < p1 ? INTERPOLATE(m_i4SceneLV, p0, p1, tl[i], fc[i])
                                              : INTERPOLATE(m_i4SceneLV, p1, p2, fc[i], ot[i]);
    }
  }
}

// Steps the converged gains of the current input-state slot toward the targets; both the normal
// and the no-preference gain move together.
void AwbAlgo::convergenceSpeedControl() {
  const int s = InputStateIndex();
  AWB_GAIN_T& P = m_rConvGain[s];
  AWB_GAIN_T& Q = m_rConvNoPrefGain[s];
  const AWB_GAIN_T& T = m_rTargetGain;
  const AWB_GAIN_T& T2 = m_rTargetNoPrefGain;
  if (m_eSpeedMode == AWB_SPEED_MODE_ONESHOT) {
    const int en = TuningInt(awb_tuning::kSmoothEnable);
    const int thrL = TuningInt(awb_tuning::kSmoothLVThrL);
    const int thrH = TuningInt(awb_tuning::kSmoothLVThrH);
    // Disabled smoothing, a mode change or a fired strobe make the gains jump straight to the
    // targets. Otherwise they are blended with the targets by scene LV between the two thresholds.
    if (en == 0 || m_bModeChange || m_i4StrobeFired) {
      P = T;
      Q = T2;
    } else {
      INTERPOLATE_GAIN(P, m_i4SceneLV, thrL, thrH, P, T);
      INTERPOLATE_GAIN(Q, m_i4SceneLV, thrL, thrH, Q, T2);
    }
    // Stable by the smooth branch's test, on the gain after the step.
    m_i4AwbStable = StableDiff(P, T) <= TuningInt(awb_tuning::kStableThr) ? 1 : 0;
    AWB_LOG("[%d][ONESHOT][%d] AWBState %d  SmoothEn %d  ModeChange %d  StrobeFired %d  LV %d  ThrL %d  ThrH %d",
            m_eSensorDev, m_i4CoreState, m_i4InputAwbState, en, m_bModeChange, m_i4StrobeFired, m_i4SceneLV, thrL,
            thrH);
  } else {
    // Stability is judged before the step. A gain already within the threshold snaps exactly to
    // the target.
    const AWB_GAIN_T prev = P;
    const int diff = StableDiff(P, T);
    const int stableThr = TuningInt(awb_tuning::kStableThr);
    m_i4AwbStable = diff <= stableThr ? 1 : 0;
    if (m_i4AwbStable) {
      P = T;
      Q = T2;
    } else {
      const AWB_GAIN_T p0 = P;
      const AWB_GAIN_T q0 = Q;
      // m_i4SmoothSpeed is a percentage of the remaining distance. Example: at speed 25, a channel
      // at 600 with a target of 500 moves to 575.
      INTERPOLATE_GAIN(P, m_i4SmoothSpeed, 0, 100, p0, T);
      INTERPOLATE_GAIN(Q, m_i4SmoothSpeed, 0, 100, q0, T2);
      // When rounding leaves a channel where it was while it is still off target, that channel
      // moves by one unit. This stops convergence from stalling just short of the target.
      if (TuningInt(awb_tuning::kMinStepEnable)) {
        auto step = [](int32_t& v, int32_t before, int32_t target) {
          if (v == before && v != target) v += target > v ? 1 : -1;
        };
        step(P.i4R, p0.i4R, T.i4R);
        step(P.i4G, p0.i4G, T.i4G);
        step(P.i4B, p0.i4B, T.i4B);
        step(Q.i4R, q0.i4R, T2.i4R);
        step(Q.i4G, q0.i4G, T2.i4G);
        step(Q.i4B, q0.i4B, T2.i4B);
      }
    }
    AWB_LOG("[%d][SMOOTH][%d] AwbState %d  AwbStable %d  Diff %d  StableThr %d  Speed %d  Target %3d %3d %3d  "
            "Prev %3d %3d %3d  Final %3d %3d %3d",
            m_eSensorDev, m_i4CoreState, m_i4InputAwbState, m_i4AwbStable, diff, stableThr, m_i4SmoothSpeed, T.i4R,
            T.i4G, T.i4B, prev.i4R, prev.i4G, prev.i4B, P.i4R, P.i4G, P.i4B);
  }
  // Cleared after every call, so a mode change affects only one convergence step.
  m_bModeChange = 0;
}

// Interpolates in reciprocal temperature (1e6 / K) over five points and expects ascending X;
// values outside the table clamp to its end temperatures. Example: X of 0 and 100, K of 2000 and
// 3000, x of 50. Then m0 is 500 and m1 is 333, m = 50 * -167 / 100 + 500 = 417 after truncation,
// and the result is 2398.
int AwbAlgo::CctFromX(int x) const {
  const int32_t* K = TuningTable(awb_tuning::kCCTTable);
  const int32_t* X = TuningTable(awb_tuning::kCCTXr);
  if (x <= X[0]) return K[0];
  if (x >= X[4]) return K[4];
  // The first i with x no greater than X[i] selects the interval.
  for (int i = 1; i < 5; ++i) {
    if (x > X[i]) continue;
    // Zero temperatures or a flat interval have no reciprocal: take the end.
    if (K[i - 1] == 0 || K[i] == 0 || X[i] == X[i - 1]) return K[i];
    const int64_t m0 = 1000000 / K[i - 1];
    const int64_t m1 = 1000000 / K[i];
    const int64_t m =
        (static_cast<int64_t>(x) - X[i - 1]) * (m1 - m0) / (static_cast<int64_t>(X[i]) - X[i - 1]) + m0;
    return m == 0 ? K[i] : static_cast<int>(1000000 / m);
  }
  return K[4];
}

void AwbAlgo::estimateCCT() {
  for (int32_t& v : m_i4CCTScratch) v = 0;
  const int s = InputStateIndex();
  const int src = TuningInt(awb_tuning::kCCTSource);
  // Tuning source 2 picks the no-preference converged gain, 1 picks the full gain, and any other
  // value picks the converged gain.
  const AWB_GAIN_T g = src == 2 ? m_rConvNoPrefGain[s] : (src == 1 ? m_rFullWBGain : m_rConvGain[s]);
  XY_COORDINATE_T xy;
  gain_to_xryr(g, xy);
  const int X = xy.i4X >> 4;
  const int Y = xy.i4Y >> 4;
  m_i4CCTScratch[0] = X;
  m_i4CCTScratch[1] = Y;
  const int32_t* K = TuningTable(awb_tuning::kCCTTable);
  const int32_t* Xs = TuningTable(awb_tuning::kCCTXr);
  for (int i = 1; i < 5; ++i) {
    // The interval reciprocals are stored only when X lies strictly inside the table; otherwise
    // entries 2 and 3 stay 0 from the clear.
    if (X > Xs[0] && X < Xs[4] && X <= Xs[i] && X > Xs[i - 1]) {
      m_i4CCTScratch[2] = K[i - 1] ? 1000000 / K[i - 1] : 0;
      m_i4CCTScratch[3] = K[i] ? 1000000 / K[i] : 0;
      break;
    }
  }
  m_i4CCT = CctFromX(X);

  // Reference points relative to the limit line, in 64 bits and saturated:
  // a corrupted tuning must not overflow them.
  const int64_t refY = TuningInt(awb_tuning::kStatLimitRefY);
  const int FL = SaturatingCast<int32_t>(TuningInt(awb_tuning::kLightRefXY + 8 * 3 + 4) - refY);
  const int DL = SaturatingCast<int32_t>(TuningInt(awb_tuning::kLightRefXY + 8 * 4 + 4) - refY);
  const int M = SaturatingCast<int32_t>((static_cast<int64_t>(FL) + DL + 1) / 2);
  // FIdx runs from -100 at DL, through 0 at the midpoint M, to 100 at FL. Example: DL of -40 and
  // FL of 20 give M = -19 / 2 = -9 after truncation.
  m_i4FIdx = Y < M ? INTERPOLATE(Y, DL, M, -100, 0) : INTERPOLATE(Y, M, FL, 0, 100);
  const int D = SaturatingCast<int32_t>(TuningInt(awb_tuning::kLightRefXY + 8 * 7 + 4) - refY);
  const int H = SaturatingCast<int32_t>((static_cast<int64_t>(D) + 1) / 2);
  // DFIdx runs from -100 at D, through 0 at half of D, to 100 on the limit line where Y is 0.
  m_i4DFIdx = Y < H ? INTERPOLATE(Y, D, H, -100, 0) : INTERPOLATE(Y, H, 0, 0, 100);
  m_i4CCTScratch[4] = FL;
  m_i4CCTScratch[5] = DL;
  m_i4CCTScratch[6] = M;
  m_i4CCTScratch[7] = D;
  m_i4CCTScratch[8] = H;

  XY_COORDINATE_T u;
  gain_to_xryr(m_rFullWBGain, u);
  // This full-gain temperature is the value getCCT returns.
  m_i4FullWBCCT = CctFromX(u.i4X >> 4);
}

AWB_GAIN_T AwbAlgo::NormaliseWithPreGain(const AWB_GAIN_T& g) {
  AWB_GAIN_T c = MulGain(g, PreGain1);
  gainNormalize(c);
  return c;
}

// Scales all channels so the smallest equals the tuned target. Example: (600, 400, 800) with a
// target of 512 becomes (768, 512, 1024). A zero smallest channel makes all channels 0 before the
// clamp.
void AwbAlgo::gainNormalize(AWB_GAIN_T& g) {
  int m = g.i4R;
  if (g.i4G < m) m = g.i4G;
  if (g.i4B < m) m = g.i4B;
  const int target = TuningInt(awb_tuning::kNormGainTarget);
  if (m == 0) {
    g = AWB_GAIN_T{0, 0, 0};
  } else {
    g.i4R = AwbRoundDiv(static_cast<int64_t>(g.i4R) * target, m);
    g.i4G = AwbRoundDiv(static_cast<int64_t>(g.i4G) * target, m);
    g.i4B = AwbRoundDiv(static_cast<int64_t>(g.i4B) * target, m);
  }
  gainLimit(g);
}

// Each channel is clamped to the range from 1 to the tuned maximum.
void AwbAlgo::gainLimit(AWB_GAIN_T& g) {
  const int gmax = TuningInt(awb_tuning::kGainMax);
  g.i4R = Clamp(g.i4R, 1, gmax);
  g.i4G = Clamp(g.i4G, 1, gmax);
  g.i4B = Clamp(g.i4B, 1, gmax);
}

// The mode argument is ignored; all sources come from the current input-state slot.
void AwbAlgo::reformatAWBGain(int, AWB_GAIN_T& output, AWB_GAIN_T& noPreGain, AWB_GAIN_T& fullWB,
                              AWB_GAIN_T& target, AWB_GAIN_T& noPref, AWB_GAIN_T& noPrefOut) {
  const int s = InputStateIndex();
  AWB_GAIN_T P = m_rConvGain[s];
  AWB_GAIN_T Q = m_rConvNoPrefGain[s];
  AWB_GAIN_T T = m_rTargetGain;
  AWB_GAIN_T U = m_rFullWBGain;
  const bool autoMode = m_eFrameAWBMode == LIBSOL_AWB_MODE_AUTO;
  // In auto mode the statistics calibration gain is applied to all four sources before any output
  // is built.
  if (autoMode) {
    P = MulGain(P, m_rStatCalGain);
    Q = MulGain(Q, m_rStatCalGain);
    T = MulGain(T, m_rStatCalGain);
    U = MulGain(U, m_rStatCalGain);
  }
  // The full gain comes from the full WB gain in auto mode and from the converged gain otherwise.
  const AWB_GAIN_T fullSrc = autoMode ? U : P;
  if (!m_bRWBSensor) {
    output = NormaliseWithPreGain(P);
    noPreGain = P;
    fullWB = fullSrc;
    target = NormaliseWithPreGain(T);
    noPref = Q;
    noPrefOut = NormaliseWithPreGain(Q);
    m_rOutputGainRec = output;
    m_rNoPreGainRec = noPreGain;
    m_rFullWBGainRec = fullWB;
    m_rTargetGainRec = target;
    return;
  }
  // All four sources are converted to RWB before normalising. The records convert the results back
  // to RGB, except the full-gain record, which keeps the RGB source.
  AWB_GAIN_T a, b, c, d;
  gain_rgb_to_rwb(P, a);
  gain_rgb_to_rwb(fullSrc, b);
  gain_rgb_to_rwb(T, c);
  gain_rgb_to_rwb(Q, d);
  output = NormaliseWithPreGain(a);
  noPreGain = a;
  fullWB = b;
  target = NormaliseWithPreGain(c);
  noPref = d;
  noPrefOut = NormaliseWithPreGain(d);
  m_rRWBGainRec[0] = output;
  m_rRWBGainRec[1] = a;
  m_rRWBGainRec[2] = b;
  m_rRWBGainRec[3] = target;
  gain_rwb_to_rgb(output, m_rOutputGainRec);
  gain_rwb_to_rgb(a, m_rNoPreGainRec);
  m_rFullWBGainRec = fullSrc;
  gain_rwb_to_rgb(target, m_rTargetGainRec);
}

namespace {
// Colour-space change of a gain through a 3 x 3 matrix of inverse gains.
void ConvertGain(const int32_t* M, const AWB_GAIN_T& g, AWB_GAIN_T& out) {
  // Inverse gains are in 4096 units, since 2097152 is 512 * 4096: a gain of 512 gives 4096 and
  // 1024 gives 2048. A zero gain is given 512. Green's inverse is fixed at 4096.
  const int64_t iR = g.i4R == 0 ? 512 : AwbRoundDiv64(2097152, g.i4R);
  const int64_t iB = g.i4B == 0 ? 512 : AwbRoundDiv64(2097152, g.i4B);
  const int64_t s0 = M[0] * iR + M[1] * int64_t{4096} + M[2] * iB;
  const int64_t s1 = M[3] * iR + M[4] * int64_t{4096} + M[5] * iB;
  const int64_t s2 = M[6] * iR + M[7] * int64_t{4096} + M[8] * iB;
  // Each output channel is s1 / den * 512. For large s1, den is divided by 512 instead of s1 being
  // multiplied. A zero den gives 512, and a den below 512 on that branch gives 0.
  auto q = [s1](int64_t den) -> int32_t {
    if (den == 0) return 512;
    if (s1 < 2097152) return static_cast<int32_t>(AwbRoundDiv64(s1 * 512, den));
    const int64_t d = den >> 9;
    return d == 0 ? 0 : static_cast<int32_t>(AwbRoundDiv64(s1, d));
  };
  out.i4R = q(s0);
  out.i4G = 512;
  out.i4B = q(s2);
}
}  // namespace

void AwbAlgo::gain_rgb_to_rwb(AWB_GAIN_T in, AWB_GAIN_T& out) {
  // RGB to RWB uses the gain matrix, while the reverse conversion uses the statistics matrix.
  const int32_t* M = TuningTable(awb_tuning::kGainConvMatrix);
  ConvertGain(M, in, out);
  for (int r = 0; r < 3; ++r) AWB_LOG("[RGB2RWB] coef| %4d %4d %4d |", M[3 * r], M[3 * r + 1], M[3 * r + 2]);
  AWB_LOG("[RGB2RWB] (%d, %d, %d) to (%d, %d, %d)", in.i4R, in.i4G, in.i4B, out.i4R, out.i4G, out.i4B);
}

void AwbAlgo::gain_rwb_to_rgb(AWB_GAIN_T in, AWB_GAIN_T& out) {
  ConvertGain(TuningTable(awb_tuning::kStatConvMatrix), in, out);
  AWB_LOG("[RWB2RGB] (%d, %d, %d) to (%d, %d, %d)", in.i4R, in.i4G, in.i4B, out.i4R, out.i4G, out.i4B);
}

void AwbAlgo::debugAwbGain(int bit, AWB_GAIN_T& gain) {
  // Does nothing unless the given bit is set. When it is, all three channels come from properties,
  // and 0 or an unset property gives 512.
  if ((m_u4DebugOption & static_cast<uint32_t>(bit)) == 0) return;
  auto read = [](const char* key) {
    const int v = AwbPropertyInt(key, "0");
    return v == 0 ? 512 : v;
  };
  gain.i4R = read("debug.awb.gainR");
  gain.i4G = read("debug.awb.gainG");
  gain.i4B = read("debug.awb.gainB");
  AWB_LOG("[%d] Option %d  debugAwbGain  %4d, %4d, %4d\n", m_eSensorDev, bit, gain.i4R, gain.i4G, gain.i4B);
}

int AwbAlgo::updateAWBCustGain(const AWB_GAIN_T& cust, AWB_OUTPUT_T& out) {
  // With debug bit 8 set, the call reports success without touching the output.
  if (m_u4DebugOption & 8u) {
    AWB_LOG("[%d][Cust AWB Gain] Bypass AWB Cust Gain\n", m_eSensorDev);
    return S_AWB_OK;
  }
  // Modes other than auto are refused before any output field changes.
  if (m_eFrameAWBMode != LIBSOL_AWB_MODE_AUTO) {
    AWB_LOG("[%d][Cust AWB Gain] Cust only support Auto AWB\n", m_eSensorDev);
    return E_AWB_UNSUPPORT_MODE;
  }
  // Input state 3 writes only the capture gain, stored exactly as given.
  if (m_i4InputAwbState == 3) {
    out.rCaptureAWBGain = cust;
    AWB_LOG("[%d][Cust CAP AWB Gain] LV = %d, Rgain = %d, Ggain = %d, Bgain = %d\n", m_eSensorDev, m_i4CapLV,
            cust.i4R, cust.i4G, cust.i4B);
  } else {
    AWB_GAIN_T g;
    // The preview no-pre-gain value is the customer gain divided by PreGain1 and clamped. Frames
    // with a fired strobe write the strobe fields instead of the normal preview fields.
    gainDivide(g, cust, PreGain1);
    gainLimit(g);
    if (!m_i4StrobeFired) {
      out.rPreviewAWBGain = cust;
      out.rPreviewAWBGainNoPreGain = g;
      AWB_LOG("[%d][Cust PV AWB Gain] LV = %d, Rgain = %d, Ggain = %d, Bgain = %d\n", m_eSensorDev, m_i4PvLV,
              cust.i4R, cust.i4G, cust.i4B);
    } else {
      out.rPreviewStrobeAWBGain = cust;
      out.rPreviewStrobeAWBGainNoPreGain = g;
      AWB_LOG("[%d][Cust PV STB AWB Gain] LV = %d, Rgain = %d, Ggain = %d, Bgain = %d\n", m_eSensorDev, m_i4PvLV,
              cust.i4R, cust.i4G, cust.i4B);
    }
  }
  // Reached on both the capture and the preview paths, so the debug record always holds the last
  // accepted customer gain.
  SetDebugEntry(1384, cust.i4R);
  SetDebugEntry(1385, cust.i4G);
  SetDebugEntry(1386, cust.i4B);
  return S_AWB_OK;
}
