// Panel protection: recognises display-dominated low-light scenes and damps
// the white balance there.
#include <stdlib.h>

#include "awb_algo_ip.h"

namespace {
// Byte offsets of the panel tuning values, 4 bytes apart, each read through TuningInt.
constexpr size_t kNeuHigh = 11012;
constexpr size_t kNeuLow = 11016;
constexpr size_t kErr0 = 11020;
constexpr size_t kErr1 = 11024;
constexpr size_t kP1Lo = 11028;
constexpr size_t kP1Hi = 11032;
constexpr size_t kLVLimit = 11036;
constexpr size_t kRiseThr = 11040;
constexpr size_t kRGainThr = 11044;
constexpr size_t kHoldThr = 11048;
constexpr size_t kXYLo = 11052;
constexpr size_t kXYHi = 11056;
constexpr size_t kStr0 = 11060;
constexpr size_t kStr1 = 11064;
constexpr size_t kSpd0 = 11068;
constexpr size_t kSpd1 = 11072;
constexpr size_t kSat0 = 11076;
constexpr size_t kSat1 = 11080;
constexpr size_t kSatP0 = 11084;
constexpr size_t kSatP1 = 11088;

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
// Clamps to the range between a and b whichever of the two is larger, so callers can pass ends in
// either order.
int ClampEither(int v, int a, int b) { return a < b ? Clamp(v, a, b) : Clamp(v, b, a); }
// A zero divisor gives 0 instead of a division, so callers need not guard degenerate ranges.
int Rnd(int64_t a, int64_t b) { return b == 0 ? 0 : AwbRoundDiv(a, b); }

// Restart the luma history from its newest entry.
void RestartHistory(AWB_PANEL_T& p) {
  // Keeps only the newest sample, moved to index 0 with a count of 1, so the next rise or fall is
  // measured from it; an empty history seeds the slot with 0.
  const int newest = p.i4PanelFrmCnt > 0 ? p.i4PanelLumaHist[p.i4PanelFrmCnt - 1] : 0;
  for (int& v : p.i4PanelLumaHist) v = 0;
  p.i4PanelLumaHist[0] = newest;
  p.i4PanelFrmCnt = 1;
}
}  // namespace

// P0 rises as the neutral parent-block count falls from na (a% of the blocks) to nb (b% of the
// blocks, b never above a); a zero-width range gives 0.
void AwbAlgoIp::getPanelProb0() {
  AWB_PANEL_T& p = m_rPanel;
  const int a = Clamp(TuningInt(kNeuHigh), 0, 100);
  const int b = Clamp(TuningInt(kNeuLow), 0, a);
  const int N = m_i4ParentBlkNum;
  const int na = Rnd(static_cast<int64_t>(a) * N, 100);
  const int nb = Rnd(static_cast<int64_t>(b) * N, 100);
  const int v = ClampEither(m_i4NeutralParentBlkNum, na, nb);
  p.i4P0 = na == nb ? 0 : INTERPOLATE(v, na, nb, 0, 100);
  const int c = Clamp(TuningInt(kErr0), 0, 100);
  const int d = Clamp(TuningInt(kErr1), 0, 100);
  // Error limits are percentages of 10800 with rounding, for example c = 50 gives (540000 + 50) /
  // 100 = 5400.
  const int uc = (c * 10800 + 50) / 100;
  const int ud = (d * 10800 + 50) / 100;
  const int w = ClampEither(m_i4ErrorBlkNum, uc, ud);
  // Skipped when P0 is already 0, the range is empty, or the error count sits at uc, where the
  // interpolation would return P0 unchanged; otherwise P0 falls toward 0 as the error count nears
  // ud.
  if (p.i4P0 != 0 && ud != uc && w != uc) p.i4P0 = INTERPOLATE(w, uc, ud, p.i4P0, 0);
}

void AwbAlgoIp::getPanelProb1() {
  AWB_PANEL_T& p = m_rPanel;
  // A single sample cannot show a rise or fall, so P1 only decays by one per frame and never goes
  // below 0.
  if (p.i4PanelFrmCnt < 2) {
    p.i4P1 = p.i4P1 > 0 ? p.i4P1 - 1 : 0;
    return;
  }
  // Strict comparisons keep the earliest index on ties; iMax > iMin means the luma rose, iMin >
  // iMax means it fell.
  int mn = p.i4PanelLumaHist[0], mx = p.i4PanelLumaHist[0], iMin = 0, iMax = 0;
  for (int i = 1; i < p.i4PanelFrmCnt; ++i) {
    if (p.i4PanelLumaHist[i] < mn) {
      mn = p.i4PanelLumaHist[i];
      iMin = i;
    }
    if (p.i4PanelLumaHist[i] > mx) {
      mx = p.i4PanelLumaHist[i];
      iMax = i;
    }
  }
  p.i4YDiff = mx - mn;
  // Scenes at or above the LV limit (clamped to 0..180) are not treated as panels, and P1 decays
  // instead.
  if (m_i4SceneLV >= Clamp(TuningInt(kLVLimit), 0, 180)) {
    p.i4P1 = p.i4P1 > 0 ? p.i4P1 - 1 : 0;
    return;
  }
  const int rise = Clamp(TuningInt(kRiseThr), 0, 255);
  const int hold = Clamp(TuningInt(kHoldThr), 0, 255);
  // A negative red-gain threshold is treated as 0.
  const int rgThr = TuningInt(kRGainThr) < 0 ? 0 : TuningInt(kRGainThr);
  // With P1 idle, a luma rise larger than rise together with a red-gain jump arms the trigger and
  // restarts the history; a later fall larger than rise sets P1 to the excess, capped at 100; an
  // armed trigger lapses once ten frames pass with no fall.
  if (p.i4P1 == 0) {
    if (!p.i4PanelTrigger) {
      if (iMax > iMin && p.i4YDiff > rise && p.i4RGainChange > rgThr) {
        RestartHistory(p);
        p.i4PanelTrigger = 1;
      }
    } else if (p.i4PanelFrmCnt == 10) {
      p.i4PanelTrigger = 0;
    } else if (iMin > iMax && p.i4YDiff > rise) {
      p.i4P1 = p.i4YDiff - rise > 100 ? 100 : p.i4YDiff - rise;
      RestartHistory(p);
    }
  } else if (p.i4YDiff <= hold) {
    p.i4P1 = p.i4P1 > 0 ? p.i4P1 - 1 : 0;
  } else {
    const int add = p.i4YDiff - hold > 100 ? 100 : p.i4YDiff - hold;
    p.i4P1 = p.i4P1 + add > 100 ? 100 : p.i4P1 + add;
    RestartHistory(p);
  }
}

// Order matters: P0 and P1 are refreshed first, ReP0 then lifts P0 toward 100 as P1 moves from r0
// to r1, and P is ReP0 scaled by P1. Example: P0 40, r0 20, r1 60, P1 40 gives ReP0 40 + 20*60/40
// = 70 and P = 70*40/100 = 28.
void AwbAlgoIp::getPanelProb() {
  getPanelProb0();
  getPanelProb1();
  AWB_PANEL_T& p = m_rPanel;
  const int r0 = Clamp(TuningInt(kP1Lo), 0, 100);
  const int r1 = Clamp(TuningInt(kP1Hi), r0, 100);
  const int pc = Clamp(p.i4P1, r0, r1);
  if (p.i4P0 == 100 || r1 == r0 || pc == r0) {
    p.i4ReP0 = p.i4P0;
  } else if (pc == r1) {
    p.i4ReP0 = 100;
  } else {
    p.i4ReP0 = p.i4P0 + Rnd(static_cast<int64_t>(pc - r0) * (100 - p.i4P0), r1 - r0);
  }
  p.i4P = Clamp(Rnd(static_cast<int64_t>(p.i4ReP0) * p.i4P1, 100), 0, 100);
  // The trigger is also cleared once the probability is zero and the history is full.
  if (p.i4P == 0 && p.i4PanelFrmCnt == 10) p.i4PanelTrigger = 0;
}

// Runs once per frame: it records the frame luma, the frame gain and its red change, and the
// distance from the reference point, then computes the probability, and finally damps the gain,
// speed and saturation by it.
void AwbAlgoIp::PreventPanelDamping(AWB_GAIN_T& gain, int R, int G, int B, int x, int y) {
  AWB_PANEL_T& p = m_rPanel;
  // The history holds 10 samples; when full, the oldest is shifted out so index 9 is free for this
  // frame.
  if (p.i4PanelFrmCnt >= 10) {
    for (int i = 0; i < 9; ++i) p.i4PanelLumaHist[i] = p.i4PanelLumaHist[i + 1];
    p.i4PanelLumaHist[9] = 0;
    p.i4PanelFrmCnt = 9;
  }
  // Luma uses weights 299/587/114 per mille, each channel rounded separately, then scaled down by
  // 10800 with rounding.
  const int64_t ym = static_cast<int64_t>(Rnd(static_cast<int64_t>(R) * 299, 1000)) +
                     Rnd(static_cast<int64_t>(G) * 587, 1000) + Rnd(static_cast<int64_t>(B) * 114, 1000);
  p.i4PanelLumaHist[p.i4PanelFrmCnt] = static_cast<int>(AwbRoundDiv64(ym, 10800));
  ++p.i4PanelFrmCnt;

  AWB_GAIN_T fg{512, 512, 512};
  // Gives G/d in units where 512 is 1, and 512 when d is 0. For G at or above 2097152 it divides G
  // by d>>9 instead, which gives 0 when d is below 512.
  auto q = [G](int d) -> int {
    if (d == 0) return 512;
    if (G < 2097152) return AwbRoundDiv(static_cast<int64_t>(G) * 512, d);
    const int dd = d >> 9;
    return dd == 0 ? 0 : AwbRoundDiv(G, dd);
  };
  fg.i4R = q(R);
  fg.i4B = q(B);
  gainDivide(p.rFrmWBGain, fg, m_rStatCalGain);
  const AWB_GAIN_T& c = p.rFrmWBGain;
  const AWB_GAIN_T& pv = p.rPrevFrmWBGain;
  // Red-gain change is in percent of 512 units and is computed only when both frames have nonzero
  // channels; for example R 612 against 512 gives round(10000/512) = 20.
  if (c.i4R && c.i4G && c.i4B && pv.i4R && pv.i4G && pv.i4B) {
    p.i4RGainChange = Rnd((static_cast<int64_t>(c.i4R) - pv.i4R) * 100, 512);
  } else {
    p.i4RGainChange = 0;
  }
  // The previous gain is updated every frame, even when the change was forced to 0.
  p.rPrevFrmWBGain = p.rFrmWBGain;
  // City-block distance from the tuning reference point, whose coordinates are scaled by 16,
  // saturated to INT32_MAX.
  const int64_t dist = std::abs(static_cast<int64_t>(x) - 16 * static_cast<int64_t>(TuningInt(awb_tuning::kStatLimitRefX))) +
                       std::abs(static_cast<int64_t>(y) - 16 * static_cast<int64_t>(TuningInt(awb_tuning::kStatLimitRefY)));
  p.i4XYDist = static_cast<int>(dist > INT32_MAX ? INT32_MAX : dist);
  const int* h = p.i4PanelLumaHist;
  AWB_LOG("[PreventPanelDamping]  Y:%d %d %d %d %d %d %d %d %d %d\n", h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7],
          h[8], h[9]);
  getPanelProb();

  // The low distance bound is 16 times the tuning value, or 0 when that value is not positive; the
  // high bound is never below the low one.
  int xlo = SaturatingCast<int32_t>(16 * static_cast<int64_t>(TuningInt(kXYLo)));
  if (TuningInt(kXYLo) <= 0) xlo = 0;
  const int t56 = TuningInt(kXYHi);
  const int xhi = SaturatingCast<int32_t>(16 * static_cast<int64_t>(t56 > xlo ? t56 : xlo));
  const int D = ClampEither(p.i4XYDist, xlo, xhi);
  const int P = p.i4P;
  // Caps v at round(v/base)*P, so a full-strength value (v equal to base) becomes P; a zero base
  // gives 0.
  auto limitByP = [P](int v, int base) {
    const int r = base == 0 ? 0 : AwbRoundDiv(v, base);
    return static_cast<int64_t>(r) * P < v ? r * P : v;
  };
  const int s0 = Clamp(TuningInt(kStr0), 0, 100);
  int S = INTERPOLATE(D, xlo, xhi, s0, Clamp(TuningInt(kStr1), 0, 100));
  S = limitByP(S, s0);
  const int sp0 = Clamp(TuningInt(kSpd0), 0, 100);
  int V = INTERPOLATE(D, xlo, xhi, sp0, Clamp(TuningInt(kSpd1), 0, 100));
  V = limitByP(V, sp0);
  // Blends the output gain toward the frame gain by S percent.
  INTERPOLATE_GAIN(gain, S, 0, 100, gain, p.rFrmWBGain);
  const int d = TuningInt(awb_tuning::kDefaultSmoothSpeed);
  // A zero V, or a default speed already at 100, keeps the default; otherwise V percent of the gap
  // to 100 is added, for example default 40 and V 50 give 40 + 30 = 70.
  if (V <= 0 || d == 100) {
    m_i4SmoothSpeed = d;
  } else if (V >= 100) {
    m_i4SmoothSpeed = 100;
  } else {
    m_i4SmoothSpeed = d + Rnd(static_cast<int64_t>(100 - d) * V, 100);
  }
  const int t0 = TuningInt(kSat0), t1 = TuningInt(kSat1), u0r = TuningInt(kSatP0), u1r = TuningInt(kSatP1);
  // With all four saturation values zero, the ratio stays at 100.
  if (t0 == 0 && t1 == 0 && u0r == 0 && u1r == 0) {
    p.i4SatRatio = 100;
  } else {
    const int sv = INTERPOLATE(D, xlo, xhi, Clamp(t0, 0, 100), Clamp(t1, 0, 100));
    const int u0 = Clamp(u0r, 0, 100);
    const int u1 = Clamp(u1r, u0, 100);
    const int pc = Clamp(P, u0, u1);
    // P at or below u0 keeps a ratio of 100, and P at or above u1 takes the distance-based value
    // sv.
    p.i4SatRatio = sv == 100 ? 100 : INTERPOLATE(pc, u0, u1, 100, sv);
  }
  AWB_LOG("[PreventPanelDamping] LV:%d  FrmWBGain:%d %d %d  PanelFrmCnt:%d  Y Diff:%d Rgain:%d XY:%d  Trigger:%d\n"
          "[PreventPanelDamping] Panel P0:%d ReP0:%d P1:%d P:%d  Str Gain:%d Speed:%d  ConvergeSpeed:%d  SatRatio:%d\n",
          m_i4SceneLV, c.i4R, c.i4G, c.i4B, p.i4PanelFrmCnt, p.i4YDiff, p.i4RGainChange, p.i4XYDist, p.i4PanelTrigger,
          p.i4P0, p.i4ReP0, p.i4P1, p.i4P, S, V, m_i4SmoothSpeed, p.i4SatRatio);
}
