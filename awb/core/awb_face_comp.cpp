// Face-compensated white balance: skin target, gain ratio, face weighting,
// spatial blend, smoothing and face-gone handling.
#include <stdlib.h>

#include <algorithm>

#include "awb_algo_ip.h"

namespace {
constexpr size_t kFaceSmoothSpeed = 8804;
constexpr size_t kFaceSmoothMinStep = 8808;
constexpr size_t kFaceGoneStep = 8812;
constexpr size_t kFaceSceneChgLVThr = 8816;
constexpr size_t kFaceSceneChgGainThr = 8820;
constexpr size_t kFaceSatTargetEn = 8828;
constexpr size_t kFaceHueHiCT = 8832;
constexpr size_t kFaceSatHiCT = 8844;
constexpr size_t kFaceTempoWeight = 8856;
constexpr size_t kFaceSceneLVLow = 8860;
constexpr size_t kFaceSceneLVHi = 8864;
constexpr size_t kFaceRBLow = 8868;
constexpr size_t kFaceRBHi = 8872;
constexpr size_t kFaceTargetConvergeEn = 8876;
constexpr size_t kFaceTOLHue = 8880;
constexpr size_t kFaceTOLSat = 8884;
constexpr size_t kFaceConvergeRange = 8888;
constexpr size_t kOversatLVLow = 8892;
constexpr size_t kOversatLVHi = 8896;
constexpr size_t kOversatLVProbLow = 8900;
constexpr size_t kOversatLVProbHi = 8904;
constexpr size_t kOversatHiCT = 8908;   // low, hi, prob low, prob hi
constexpr size_t kOversatMidCT = 8924;
constexpr size_t kOversatLowCT = 8940;
constexpr size_t kUnderSatHi = 8956;
constexpr size_t kUnderSatLow = 8960;
constexpr size_t kUnderSatRestrict = 8964;
constexpr size_t kConvLVLow = 8968;
constexpr size_t kConvLVHi = 8972;
constexpr size_t kConvLVTole = 8976;
constexpr size_t kRestrictLUT = 8980;
constexpr size_t kFacePrefGainLUT = 9056;
constexpr size_t kFaceP0Size = 9284;    // size low, size hi, prob low, prob hi
constexpr size_t kFaceP1HiCTLUT = 9300;
constexpr size_t kFaceP1MidCTLUT = 9376;
constexpr size_t kFaceP1LowCTLUT = 9452;
constexpr size_t kFaceP2Band = 9528;    // low, hi, width, prob out, prob in
constexpr size_t kFaceP3Band = 9548;
constexpr size_t kFaceP4Band = 9568;
constexpr size_t kSpatialSize = 9588;   // low, hi, prob low, prob hi
constexpr size_t kSpatialPB = 9604;
constexpr size_t kSpatialLVLow = 9620;
constexpr size_t kSpatialLVHi = 9624;
constexpr size_t kPortraitFrmDelay = 9640;
constexpr size_t kFemaleTargetOFSHue = 9648;
constexpr size_t kFemaleTargetOFSSat = 9652;
constexpr size_t kFemaleOversatRatio = 9656;

// Clamps in 64 bits, then narrows to int, so callers can pass sums and products that would
// overflow 32 bits.
int Clamp(int64_t v, int64_t lo, int64_t hi) { return static_cast<int>(v < lo ? lo : (v > hi ? hi : v)); }
// Rounded division by 100; turns a percentage-weighted product back into the original scale.
int Pct(int64_t v) { return AwbRoundDiv(v, 100); }
// Rounded quotient that yields 0 instead of dividing by zero; every ratio in this code that could
// see a zero divisor goes through it.
int Rq(int64_t a, int64_t b) { return b == 0 ? 0 : AwbRoundDiv(a, b); }
bool AnyZero(const AWB_GAIN_T& g) { return g.i4R == 0 || g.i4G == 0 || g.i4B == 0; }
// A gain-ratio pair of 1000/1000 means no change to R/G or B/G; it also marks the cases where the
// gain-ratio solver found no usable root.
bool IsUnit(const AWB_RG_BG_STAT_T& r) { return r.i4RG == 1000 && r.i4BG == 1000; }
}  // namespace

// Resets the per-frame face state while keeping the portrait fields and the face-gone frame
// counter. With keepHistory the cross-frame history in h is also kept. The copies are taken before
// the groups are reassigned, because the reassignment overwrites them.
void AwbAlgoIp::ClearFaceFrameState(bool keepHistory) {
  AwbFaceInputGroup& f = m_rFaceIn;
  const AwbFaceInputGroup keep = f;
  f = AwbFaceInputGroup{};
  f.m_i4PortraitExist = keep.m_i4PortraitExist;
  f.m_i4PortraitScore2 = keep.m_i4PortraitScore2;
  f.m_i4PortraitScore1 = keep.m_i4PortraitScore1;
  f.m_i4PortraitValue = keep.m_i4PortraitValue;
  f.m_i4PortraitIsDelay = keep.m_i4PortraitIsDelay;
  f.m_i4PortraitProb = keep.m_i4PortraitProb;
  f.m_i4PortraitFrmDelay = keep.m_i4PortraitFrmDelay;
  const AwbFaceAwbHistory hist = m_rFaceAwb.h;
  const int32_t frmCnt = m_rFaceAwb.m_i4FaceGoneFrmCnt;
  m_rFaceAwb = AwbFaceAwbGroup{};
  if (keepHistory) m_rFaceAwb.h = hist;
  m_rFaceAwb.m_i4FaceGoneFrmCnt = frmCnt;
}

// Reads a 19-entry table indexed by scene LV in steps of 10 and interpolates between neighbouring
// entries. For example, LV 125 uses entries 12 and 13 over the range 120..130. For LV 180 and
// above, both indices collapse to 18. Negative LV starts from index 0.
int AwbAlgoIp::FaceLvLut(const int32_t* t) const {
  const int lv = m_i4SceneLV;
  int i0 = lv / 10 < 0 ? 0 : lv / 10;
  if (lv > 189) i0 = 18;
  if (i0 > 18) i0 = 18;
  int i1 = lv >= 180 ? 18 : (lv / 10 + 1 < 0 ? 0 : lv / 10 + 1);
  if (i1 > 18) i1 = 18;
  return INTERPOLATE(lv, 10 * i0, 10 * i1, t[i0], t[i1]);
}

// In a nonzero speed mode with nonzero history, the value moves only one unit from the history
// toward v per call. For example, history 40 and v 60 give 41. A history of 0 counts as "none", so
// the first value is taken as is. The result is written back into h.
int AwbAlgoIp::OneStepLimit(int v, int32_t& h) const {
  if (m_eSpeedMode != 0 && h != 0) v = h < v ? h + 1 : (h > v ? h - 1 : v);
  h = v;
  return v;
}

// Moves p toward t by s percent, but never by less than m. If s percent of the gap would be
// smaller than m (gap < m*100/s), it steps m, or snaps to t when the gap is at most m. Example
// with s=10, m=8: from 500 toward 550 the gap 50 is below 80, so the result is 508. From 500
// toward 1000 it is 500+50=550.
int AwbAlgoIp::FaceSmoothStep(int p, int t, int s, int m) {
  const int64_t d = static_cast<int64_t>(p) - t;
  const int64_t ad = d < 0 ? -d : d;
  if (s != 0 && ad < Rq(static_cast<int64_t>(m) * 100, s)) {
    if (ad <= m) return t;
    return t > p ? p + m : p - m;
  }
  // A zero or negative speed freezes the value; a speed of 100 or more jumps straight to the
  // target.
  if (t == p || s <= 0) return p;
  if (s >= 100) return t;
  return p + Pct(static_cast<int64_t>(s) * (static_cast<int64_t>(t) - p));
}

// Computes the average face colour as it would appear under gain g and calibration gain c, with
// 512 as unity. It then returns R/G and B/G scaled by 1000. The result is true only when the G
// channel came out 0 and had to be recomputed without the AWB gain.
bool AwbAlgoIp::FaceColourUnder(const AWB_GAIN_T& g, const AWB_GAIN_T& c, AwbRGB& rgb, int& rg, int& bg) const {
  const AwbFaceInputGroup& f = m_rFaceIn;
  // Gain x face colour x calibration gain: beyond 64 bits for gains near
  // the int limits.
  auto under = [](int32_t gain, int32_t colour, int32_t cal) {
    return SaturatingCast<int32_t>(AwbMulDivRound(static_cast<int64_t>(gain) * colour, cal, 512));
  };
  rgb.R = under(g.i4R, f.m_i4AvgFaceR, c.i4R);
  rgb.G = under(g.i4G, f.m_i4AvgFaceG, c.i4G);
  rgb.B = under(g.i4B, f.m_i4AvgFaceB, c.i4B);
  bool recomputed = false;
  // A zero G would make both ratios undefined, so G is retried from the face mean and calibration
  // gain alone. If it is still 0, both ratios are reported as 0.
  if (rgb.G == 0) {
    rgb.G = SaturatingCast<int32_t>(static_cast<int64_t>(f.m_i4AvgFaceG) * c.i4G);
    recomputed = true;
  }
  if (rgb.G == 0) {
    rg = bg = 0;
  } else {
    rg = Rq(static_cast<int64_t>(rgb.R) * 1000, rgb.G);
    bg = Rq(static_cast<int64_t>(rgb.B) * 1000, rgb.G);
  }
  return recomputed;
}

// Converts a colour to hue, saturation and brightness with G normalised to 1000. Hue is in
// thousandths of a degree and picked by which of r, b lies above or below 1000. Saturation and
// brightness are on a 0..100000 scale. Example: R=1200, G=1000, B=800 gives hue 30030 and
// saturation (1200-800)*100000/1200 = 33333.
void AwbAlgoIp::rgb_to_hsb(int R, int G, int B, AWB_HSB_STAT_T& out) const {
  int64_t r, b;
  if (G == 1000) {
    r = R;
    b = B;
  } else if (G == 0) {
    r = b = 0;
  } else {
    r = AwbRoundDiv64(static_cast<int64_t>(R) * 1000, G);
    b = AwbRoundDiv64(static_cast<int64_t>(B) * 1000, G);
  }
  // Rounded p/q scaled by 1000; returns 0 for q == 0 so the degenerate sector edges do not divide
  // by zero.
  auto ratio = [](int64_t p, int64_t q) { return q == 0 ? 0 : (p * 1000 + q / 2) / q; };
  int64_t hue;
  if (r >= 1000 && 1000 >= b) {
    // Red is the largest channel and blue the smallest. When r equals b (both then 1000), the
    // colour is grey and hue is 0.
    hue = r == b ? 0 : (60 * ((1000 - b) * 1000 + (r - b) / 2)) / (r - b);
  } else if (1000 > r && r >= b) {
    hue = 60 * (2000 - ratio(r - b, 1000 - b));
  } else if (b <= 1000 && r < b) {
    hue = 120000 + 60 * ratio(b - r, 1000 - r);
  } else if (r < 1000 && 1000 < b) {
    hue = 60 * (4000 - ratio(1000 - r, b - r));
  } else if (1000 <= r && r < b) {
    hue = 240000 + 60 * ratio(r - 1000, b - 1000);
  } else {
    hue = 60 * (6000 - ratio(b - 1000, r - 1000));
  }
  // The implicit G of 1000 takes part in the min and max, so saturation measures spread against
  // green too.
  const int64_t mn = std::min<int64_t>(std::min<int64_t>(r, b), 1000);
  const int64_t mx = std::max<int64_t>(std::max<int64_t>(r, b), 1000);
  out.i4Hue = static_cast<int32_t>(hue);
  out.i4Sat = Clamp(mx == 0 ? 0 : AwbRoundDiv64((mx - mn) * 100000, mx), 0, 100000);
  out.i4Bri = Clamp(AwbRoundDiv64(mx * 100000, 255), 0, 100000);
}

// Folds the light-source probabilities into three colour-temperature classes: entries 5..7 are
// high CT and 3..4 mid CT. Low CT takes whatever percentage is left, so the three sum to 100
// unless the first two already exceed it.
void AwbAlgoIp::getCTProb() {
  AwbFaceAwbGroup& fa = m_rFaceAwb;
  const int32_t* P = m_rLightProb.i4P;
  fa.m_i4HiCTProb = Clamp(static_cast<int64_t>(P[5]) + P[6] + P[7], 0, 100);
  fa.m_i4MidCTProb = Clamp(static_cast<int64_t>(P[3]) + P[4], 0, 100);
  fa.m_i4LowCTProb = Clamp(100 - fa.m_i4HiCTProb - fa.m_i4MidCTProb, 0, 100);
}

// Runs only when gender handling is enabled; otherwise the previous offsets and ratio stay as they
// were.
void AwbAlgoIp::getGenderInfo() {
  if (TuningInt(awb_tuning::kGenderEn) != 1) return;
  AwbFaceAwbGroup& fa = m_rFaceAwb;
  int& p = fa.h.m_i4GenderProb;
  // Speed mode 0 follows detection at once. Otherwise the probability climbs 2 per frame while a
  // female face is seen and falls 1 per frame when not, so reaching 100 from 0 takes 50 frames.
  if (m_eSpeedMode == 0) {
    p = fa.m_i4FemaleExist == 1 ? 100 : 0;
  } else {
    p = Clamp(p + (fa.m_i4FemaleExist == 1 ? 2 : -1), 0, 100);
  }
  const int ho = Clamp(TuningInt(kFemaleTargetOFSHue), -59000, 59000);
  const int so = Clamp(TuningInt(kFemaleTargetOFSSat), -99000, 99000);
  const int R = Clamp(TuningInt(kFemaleOversatRatio), 0, 100000);
  // Scales each offset by the gender probability as a percentage; a probability of 100 passes the
  // tuned offset through unchanged.
  auto ofs = [p](int o) { return (o == 0 || p == 0) ? 0 : (p == 100 ? o : Pct(static_cast<int64_t>(p) * o)); };
  fa.m_i4FinalTargetOFSHue = ofs(ho);
  fa.m_i4FinalTargetOFSSat = ofs(so);
  // 1000 is the neutral ratio. The final ratio moves from 1000 toward the tuned ratio by the
  // probability; for example, p=50 with R=1200 gives 1100.
  fa.m_i4GenderFinalRatio =
      (R == 1000 || p == 0) ? 1000 : (p == 100 ? R : 1000 + Pct(static_cast<int64_t>(p) * (R - 1000)));
}

void AwbAlgoIp::getFaceAWBRefTarget() {
  AwbFaceAwbGroup& fa = m_rFaceAwb;
  // Blends the high, mid and low CT values into one target. Low and mid are mixed by their CT
  // probabilities, unless face R/B bounds are set; then they are interpolated over the face R/B.
  // The high value is then blended in by the high-CT probability, or over scene LV when LV bounds
  // are set. Example: low/mid/high probabilities 60/20/20 with values 30000/25000/20000 give a
  // low–mid mix of 28750 and a final value of 27000.
  auto target = [&](int hi, int mid, int low) {
    int lm;
    if (fa.m_i4FaceRBLow == 0 && fa.m_i4FaceRBHi == 0) {
      const int64_t s = static_cast<int64_t>(fa.m_i4LowCTProb) + fa.m_i4MidCTProb;
      // If both low and mid probabilities are 0, the mid value is used rather than dividing by
      // zero.
      lm = s == 0 ? mid : Rq(static_cast<int64_t>(fa.m_i4LowCTProb) * low + static_cast<int64_t>(fa.m_i4MidCTProb) * mid, s);
    } else {
      lm = INTERPOLATE(m_rFaceIn.m_i4FaceAreaRB, fa.m_i4FaceRBLow, fa.m_i4FaceRBHi, mid, low);
    }
    if (fa.m_i4SceneLVLow == 0 && fa.m_i4SceneLVHi == 0) {
      return Pct(static_cast<int64_t>(100 - fa.m_i4HiCTProb) * lm + static_cast<int64_t>(fa.m_i4HiCTProb) * hi);
    }
    return INTERPOLATE(m_i4SceneLV, fa.m_i4SceneLVLow, fa.m_i4SceneLVHi, lm, hi);
  };
  const int32_t* hue = TuningTable(kFaceHueHiCT);
  fa.m_rRefTarget.i4Hue =
      target(Clamp(hue[0], 1000, 60000), Clamp(hue[1], 1000, 60000), Clamp(hue[2], 1000, 60000));
  // Saturation gets a target only when the saturation target is enabled; otherwise i4Sat keeps its
  // current value.
  if (TuningInt(kFaceSatTargetEn) == 1) {
    const int32_t* sat = TuningTable(kFaceSatHiCT);
    fa.m_rRefTarget.i4Sat =
        target(Clamp(sat[0], 1000, 100000), Clamp(sat[1], 1000, 100000), Clamp(sat[2], 1000, 100000));
  }
  fa.m_rRefTarget.i4Bri = 0;
  // Gender offsets are added after the CT blend and the results are clamped back into the same
  // ranges as the tuned values.
  if (TuningInt(awb_tuning::kGenderEn) == 1) {
    fa.m_rRefTarget.i4Hue = Clamp(static_cast<int64_t>(fa.m_rRefTarget.i4Hue) + fa.m_i4FinalTargetOFSHue, 1000, 60000);
    fa.m_rRefTarget.i4Sat = Clamp(static_cast<int64_t>(fa.m_rRefTarget.i4Sat) + fa.m_i4FinalTargetOFSSat, 1000, 100000);
  }
}

// Produces the target and face ratios used for the current frame, and stores them as history for
// the next one. In speed mode 0 the reference values are used directly.
void AwbAlgoIp::handleFaceAWBTemporalData() {
  AwbFaceAwbGroup& fa = m_rFaceAwb;
  AwbFaceAwbHistory& h = fa.h;
  if (m_eSpeedMode == 0) {
    fa.m_rFinalTarget.i4Hue = fa.m_rRefTarget.i4Hue;
    fa.m_rFinalTarget.i4Sat = fa.m_rRefTarget.i4Sat;
    fa.m_i4CurrFaceRG = fa.m_i4OriFaceRG;
    fa.m_i4CurrFaceBG = fa.m_i4OriFaceBG;
  } else {
    const int N = TuningInt(kFaceTempoWeight) < 0 ? 0 : TuningInt(kFaceTempoWeight);
    // Weighted running average, (hist*N + cur)/(N+1). A history of 0 means none and takes cur.
    // When rounding would leave the value unchanged, it is forced one unit toward cur so it can
    // still converge. Example with N=3: history 1000 and current 1001 average to 1000, so 1001 is
    // returned.
    auto smooth = [N](int hist, int cur) {
      if (hist == 0) return cur;
      const int v = Rq(static_cast<int64_t>(hist) * N + cur, static_cast<int64_t>(N) + 1);
      if (v != hist) return v;
      return cur < hist ? hist - 1 : (cur > hist ? hist + 1 : cur);
    };
    fa.m_rFinalTarget.i4Hue = smooth(h.m_i4TempoTargetHue, fa.m_rRefTarget.i4Hue);
    fa.m_rFinalTarget.i4Sat = smooth(h.m_i4TempoTargetSat, fa.m_rRefTarget.i4Sat);
    fa.m_i4CurrFaceRG = smooth(h.m_i4TempoOriFaceRG, fa.m_i4OriFaceRG);
    fa.m_i4CurrFaceBG = smooth(h.m_i4TempoOriFaceBG, fa.m_i4OriFaceBG);
  }
  // Logs the history from before this frame's update.
  AWB_LOG("[FaceAWB][%s] TempoOriFace RG:%d BG:%d; FaceTempoTarget Hue:%d Sat:%d\n", "handleFaceAWBTemporalData",
          h.m_i4TempoOriFaceRG, h.m_i4TempoOriFaceBG, h.m_i4TempoTargetHue, h.m_i4TempoTargetSat);
  h.m_i4TempoTargetHue = fa.m_rFinalTarget.i4Hue;
  h.m_i4TempoTargetSat = fa.m_rFinalTarget.i4Sat;
  h.m_i4TempoOriFaceRG = fa.m_i4CurrFaceRG;
  h.m_i4TempoOriFaceBG = fa.m_i4CurrFaceBG;
  // Previous LV and original gain are what FaceGoneProcess compares against to detect a scene
  // change after the face disappears.
  h.m_i4PrevLV = m_i4SceneLV;
  h.m_rPrevOriAWBGain = fa.m_rOriAWBGain;
}

// Derives the restrict amount, the largest allowed deviation of a gain ratio from 1000. It is read
// from an LV table and reduced when the face is already near its target or under-saturated. It is
// then one-step limited into h.m_i4CurrRestrict, which getFaceAWBRestrictGainRatio reads.
void AwbAlgoIp::TargetConvergeCtrl() {
  AwbFaceAwbGroup& fa = m_rFaceAwb;
  int r0 = Clamp(FaceLvLut(TuningTable(kRestrictLUT)), 0, 1000);
  const bool satTarget = TuningInt(kFaceSatTargetEn) != 0 && fa.m_rFinalTarget.i4Sat != 0;
  if (TuningInt(kFaceTargetConvergeEn) != 0) {
    const int tols = Clamp(TuningInt(kFaceTOLSat), 0, 100000);
    const int tolh = Clamp(TuningInt(kFaceTOLHue), 0, 360000);
    const int64_t W = Clamp(TuningInt(kFaceConvergeRange), 0, 100000);
    // Within the converge range the restrict scales linearly with the distance from target beyond
    // tolerance; at or inside tolerance it is 0. Example: range 1000 and r0 500 give k=500005. A
    // distance of 10000 past tolerance is below k/10=50000, so r0 becomes 100.
    const int64_t k = W * r0 + 5;
    int64_t d;
    if (satTarget) {
      // The saturation gap is used when a saturation target is active; otherwise the hue gap is
      // used.
      d = std::min<int64_t>(std::abs(static_cast<int64_t>(fa.m_rFinalTarget.i4Sat) - fa.m_rCurrFaceHSB.i4Sat), 100000) - tols;
    } else {
      d = std::min<int64_t>(std::abs(static_cast<int64_t>(fa.m_rFinalTarget.i4Hue) - fa.m_rCurrFaceHSB.i4Hue), 360000) - tolh;
    }
    if (d <= 0) {
      r0 = 0;
    } else if (d < k / 10) {
      r0 = static_cast<int>((d * r0 + k / 20) / (k / 10));
    }
  }
  int hi = Clamp(TuningInt(kUnderSatHi), 0, 100000);
  // With a saturation target, the under-saturation upper bound is lowered to the target minus its
  // tolerance.
  if (TuningInt(kFaceSatTargetEn) == 1 && fa.m_rFinalTarget.i4Sat > 0) {
    const int t = Clamp(static_cast<int64_t>(fa.m_rFinalTarget.i4Sat) - TuningInt(kFaceTOLSat), 0, 100000);
    hi = std::min(t, std::max(TuningInt(kUnderSatHi), 0));
  }
  // The low bound never exceeds the high bound.
  const int lo = std::min(hi, std::max(TuningInt(kUnderSatLow), 0));
  fa.m_i4UnderSatHi = hi;
  fa.m_i4UnderSatLow = lo;
  // The restrict runs from r0 at the high bound to the tuned under-saturation restrict at the low
  // bound as face saturation drops.
  fa.m_i4NewRestrict = INTERPOLATE(fa.m_rCurrFaceHSB.i4Sat, hi, lo, r0, Clamp(TuningInt(kUnderSatRestrict), 0, 1000));
  const int lv = m_i4SceneLV;
  // Outside the converge LV range, the restrict fades from the under-saturation value back to r0
  // across the tolerance band beyond each edge.
  if (lv < fa.m_i4ConvLVLow) {
    fa.m_i4Restrict = INTERPOLATE(lv, fa.m_i4ConvLVLowTole, fa.m_i4ConvLVLow, r0, fa.m_i4NewRestrict);
  } else if (lv > fa.m_i4ConvLVHi) {
    fa.m_i4Restrict = INTERPOLATE(lv, fa.m_i4ConvLVHiTole, fa.m_i4ConvLVHi, r0, fa.m_i4NewRestrict);
  } else {
    fa.m_i4Restrict = fa.m_i4NewRestrict;
  }
  // Only the history copy is rate-limited; m_i4Restrict keeps the unlimited value.
  OneStepLimit(fa.m_i4Restrict, fa.h.m_i4CurrRestrict);
}

// Clamps a gain-ratio pair into 1000±restrict without changing its direction. The channel that
// deviates more goes to the bound, and the other shrinks in proportion. Example with restrict 100:
// RG 1300 and BG 900 become RG 1100 and BG 1000-33 = 967. A pair already inside the bounds is left
// unchanged.
void AwbAlgoIp::getFaceAWBRestrictGainRatio(AWB_RG_BG_STAT_T& ratio) {
  const int64_t c = m_rFaceAwb.h.m_i4CurrRestrict;
  const int64_t lo = 1000 - c;
  const int64_t hi = 1000 + c;
  const int64_t dR = std::abs(static_cast<int64_t>(ratio.i4RG) - 1000);
  const int64_t dB = std::abs(static_cast<int64_t>(ratio.i4BG) - 1000);
  auto inside = [&](int v) { return v >= lo && v <= hi; };
  if (inside(ratio.i4RG) && inside(ratio.i4BG)) return;
  auto bound = [&](int v) { return static_cast<int32_t>(v > 1000 ? hi : lo); };
  auto scaled = [&](int v, int64_t dev, int64_t big) {
    const int64_t m = (dev * c + big / 2) / big;
    return static_cast<int32_t>(v > 1000 ? 1000 + m : 1000 - m);
  };
  if (dR >= dB) {
    ratio.i4BG = scaled(ratio.i4BG, dB, dR);
    ratio.i4RG = bound(ratio.i4RG);
  } else {
    ratio.i4RG = scaled(ratio.i4RG, dR, dB);
    ratio.i4BG = bound(ratio.i4BG);
  }
}

// Produces the probability of using the reduce-saturation ratio rather than the add-saturation
// ratio. It starts from a geometric keep-saturation estimate and is raised or lowered by the
// saturation target. It then takes the largest of the LV and CT tuning curves, is scaled by gender
// and faded for under-saturated faces. The result is one-step limited into h.m_i4CurrOversatProb,
// which getFaceAWBGainRatio uses as the blend weight.
void AwbAlgoIp::getOversatProb() {
  AwbFaceAwbGroup& fa = m_rFaceAwb;
  const AWB_RG_BG_STAT_T& A = fa.m_rAddSatGainRatio;
  const AWB_RG_BG_STAT_T& Rd = fa.m_rReduceSatGainRatio;
  // A unit ratio marks a side with no solution: if only the add side is unit the probability is 0,
  // if only the reduce side is unit it is 100, and if both are unit it is 50.
  if (IsUnit(A) && IsUnit(Rd)) {
    fa.m_i4KeepSatProb = 50;
  } else if (IsUnit(A)) {
    fa.m_i4KeepSatProb = 0;
  } else if (IsUnit(Rd)) {
    fa.m_i4KeepSatProb = 100;
  } else {
    int64_t den = static_cast<int64_t>(A.i4RG) - Rd.i4RG + Rd.i4BG - A.i4BG;
    // A denominator below 2 is replaced by 1 so the division is always defined.
    if (den < 2) den = 1;
    fa.m_i4KeepSatProb = Clamp(AwbRoundDiv64((static_cast<int64_t>(A.i4RG) - A.i4BG) * 100, den), 0, 100);
  }
  const bool satTarget = TuningInt(kFaceSatTargetEn) == 1 && fa.m_rFinalTarget.i4Sat > 0;
  fa.m_i4SatOversatProb = 0;
  if (satTarget) {
    // Face saturation that would result from applying a candidate ratio to the original gain, with
    // G fixed at 512.
    auto satUnder = [&](const AWB_RG_BG_STAT_T& r) {
      const AWB_GAIN_T g{Rq(static_cast<int64_t>(fa.m_rOriAWBGain.i4R) * r.i4RG, 1000), 512,
                         Rq(static_cast<int64_t>(fa.m_rOriAWBGain.i4B) * r.i4BG, 1000)};
      AwbRGB c;
      int rg, bg;
      FaceColourUnder(g, fa.m_rFaceStatCalGain, c, rg, bg);
      AWB_HSB_STAT_T hsb;
      rgb_to_hsb(c.R, c.G, c.B, hsb);
      return hsb.i4Sat;
    };
    const int Sr = satUnder(Rd);
    const int Sa = satUnder(A);
    const int K = fa.m_i4KeepSatProb;
    const int S = fa.m_rCurrFaceHSB.i4Sat;
    const int tol = TuningInt(kFaceTOLSat);
    const int hiS = Clamp(static_cast<int64_t>(fa.m_rFinalTarget.i4Sat) + tol, 0, 100000);
    const int loS = Clamp(static_cast<int64_t>(fa.m_rFinalTarget.i4Sat) - tol, 0, 100000);
    // Above the tolerance band, the probability moves from K toward 100 by how far the face is
    // over the band, relative to how far the reduce ratio would move it. Example: K=40, S=60000,
    // upper bound 50000, reduce saturation 45000 gives 40 + 10000*60/15000 = 80. Being over by at
    // least that much gives 100.
    if (S > hiS) {
      const int dc = S - hiS, dr = std::abs(S - Sr), m = std::min(dr, dc);
      fa.m_i4SatOversatProb = (K == 100 || dr == 0 || m == 0) ? K : (dc >= dr ? 100 : K + Rq(static_cast<int64_t>(m) * (100 - K), dr));
    } else if (S < loS) {
      const int dc = loS - S, da = std::abs(Sa - S), m = std::min(da, dc);
      fa.m_i4SatOversatProb = (K == 0 || da == 0 || m == 0) ? K : (dc >= da ? 0 : K - Rq(static_cast<int64_t>(m) * K, da));
    } else {
      fa.m_i4SatOversatProb = K;
    }
  }
  auto c100 = [this](size_t off) { return Clamp(TuningInt(off), 0, 100); };
  // With a saturation target, the low ends of the LV and CT curves are replaced by the
  // saturation-derived probability.
  const int lvLow = satTarget ? fa.m_i4SatOversatProb : c100(kOversatLVProbLow);
  fa.m_i4LVOversatProb = INTERPOLATE(m_i4SceneLV, TuningInt(kOversatLVLow), TuningInt(kOversatLVHi), lvLow,
                                     c100(kOversatLVProbHi));
  // Each CT curve is four values in a row: x low, x high, probability low and probability high.
  auto ctCurve = [&](size_t off, int x) {
    const int low = satTarget ? fa.m_i4SatOversatProb : c100(off + 8);
    return INTERPOLATE(x, c100(off), c100(off + 4), low, c100(off + 12));
  };
  fa.m_i4HiCTOversatProb = ctCurve(kOversatHiCT, fa.m_i4HiCTProb);
  fa.m_i4MidCTOversatProb = ctCurve(kOversatMidCT, fa.m_i4MidCTProb);
  fa.m_i4LowCTOversatProb = ctCurve(kOversatLowCT, fa.m_i4LowCTProb);
  int p = std::max({fa.m_i4SatOversatProb, fa.m_i4LVOversatProb, fa.m_i4HiCTOversatProb, fa.m_i4LowCTOversatProb,
                    fa.m_i4MidCTOversatProb});
  // The gender ratio scales the probability with 1000 as neutral.
  if (TuningInt(awb_tuning::kGenderEn) == 1 && fa.m_i4GenderFinalRatio != 0) {
    p = Clamp(AwbRoundDiv64(static_cast<int64_t>(fa.m_i4GenderFinalRatio) * p, 1000), 0, 100);
  }
  fa.m_i4OversatProb = p;
  // The probability falls to 0 as face saturation drops from the under-saturation high bound to
  // the low bound. Outside the converge LV range it fades back to the unfaded value.
  const int u = INTERPOLATE(fa.m_rCurrFaceHSB.i4Sat, fa.m_i4UnderSatHi, fa.m_i4UnderSatLow, p, 0);
  const int lv = m_i4SceneLV;
  if (lv < fa.m_i4ConvLVLow) {
    fa.m_i4OversatProb = INTERPOLATE(lv, fa.m_i4ConvLVLowTole, fa.m_i4ConvLVLow, p, u);
  } else if (lv > fa.m_i4ConvLVHi) {
    fa.m_i4OversatProb = INTERPOLATE(lv, fa.m_i4ConvLVHiTole, fa.m_i4ConvLVHi, p, u);
  } else {
    fa.m_i4OversatProb = u;
  }
  OneStepLimit(fa.m_i4OversatProb, fa.h.m_i4CurrOversatProb);
}

// Solves for the R/G and B/G gain-ratio pair that moves the face hue into the target band. It sets
// up a quadratic in n whose coefficients come from the face ratios and a hue ratio, and reads the
// add- and reduce-saturation ratios from its two roots. Those ratios are restricted and blended by
// the over-saturation probability into m_rGainRatio. When the discriminant is negative, the ratio
// is unit and the converge, restrict and oversat steps do not run this frame.
void AwbAlgoIp::getFaceAWBGainRatio() {
  AwbFaceAwbGroup& fa = m_rFaceAwb;
  // Products here reach beyond 32 bits for extreme faces: all in 64 bits.
  int64_t x = fa.m_i4CurrFaceRG;
  int64_t cx = 1000, cy = 1000;
  // The face R/G is floored at 1050 and B/G capped at 950, with the correction factors kept in cx
  // and cy. Example: R/G 900 gives cx = 1050000/900 = 1167 and x=1050. The correction is
  // multiplied back into the resulting ratios.
  if (x < 1051) {
    if (x == 0) {
      fa.m_i4CurrFaceRG = 1;
      x = 1;
      AWB_LOG("[FaceAWB][%s] Face Area RG is 0!!\n", "getFaceAWBGainRatio");
    }
    cx = AwbRoundDiv64(1050000, x);
    x = 1050;
  }
  int64_t y = fa.m_i4CurrFaceBG;
  if (y > 949) {
    cy = AwbRoundDiv64(950000, y);
    y = 950;
  }
  int h = fa.m_rCurrFaceHSB.i4Hue;
  // Once a ratio has been rescaled, the hue is recomputed from the rescaled values; the hue is
  // kept at least 1 because it is a divisor below.
  if (cx != 1000 || cy != 1000) {
    AWB_HSB_STAT_T hsb;
    rgb_to_hsb(static_cast<int>(x), 1000, static_cast<int>(y), hsb);
    h = hsb.i4Hue;
  }
  if (h < 1) h = 1;
  const int tolH = TuningInt(kFaceTOLHue);
  const int lo = Clamp(static_cast<int64_t>(fa.m_rFinalTarget.i4Hue) - tolH, 1000, 60000);
  const int64_t sum = static_cast<int64_t>(fa.m_rFinalTarget.i4Hue) + tolH;
  const int hi = sum > 60000 ? 60000 : static_cast<int>(std::max<int64_t>(sum, lo));
  int64_t t;
  // The hue ratio t is 1000 inside the tolerance band, otherwise the nearer band edge divided by
  // the hue. Example: target 20000 and tolerance 2000 give a band of 18000..22000; a hue of 30000
  // gives t = 22000*1000/30000 = 733.
  if (lo < h && h < hi) {
    t = 1000;
  } else if (h >= hi) {
    t = (static_cast<int64_t>(hi) * 1000 + h / 2) / h;
  } else {
    t = (static_cast<int64_t>(lo) * 1000 + h / 2) / h;
  }
  const int64_t a0 = AwbRoundDiv64((y - 1000) * x * t, 1000000);
  const int64_t c = AwbRoundDiv64(((1000 - t) * y + (t - x) * 1000) * y, 1000000);
  const int64_t b0 = x - y;
  // a16 and c16 keep only the low 16 bits of a0 and c, read as signed values; they feed the three
  // h terms.
  const int64_t a16 = static_cast<int16_t>(static_cast<uint16_t>(a0 & 0xFFFF));
  const int64_t c16 = static_cast<int16_t>(static_cast<uint16_t>(c & 0xFFFF));
  const int64_t h1 = b0 == 0 ? 0 : AwbRoundDiv64(4000 * a16 * c16, b0 * b0);
  const int64_t h2 = (a0 + b0) == 0 ? 1000 : AwbRoundDiv64(-1000 * c16, a0 + b0);
  const int64_t h3 = (c + b0) == 0 ? 1000 : AwbRoundDiv64(-1000 * a16, c + b0);
  const int64_t H = std::max({h1, h2, h3});
  // H below 1000 is averaged with 1000; otherwise it is raised by 10 percent. The result scales a
  // and b but not c.
  const int64_t hctrl = H < 1000 ? AwbRoundDiv64(H + 1000, 2) : (1100 * H + 500) / 1000;
  const int64_t a = AwbRoundDiv64(hctrl * a0, 1000);
  const int64_t b = AwbRoundDiv64(hctrl * b0, 1000);
  const int64_t D = b * b - 4 * c * a;
  AWB_LOG("[FaceAWB][%s] x:%d y:%d HRatio:%d Ori_a:%d Ori_b:%d a:%d b:%d c:%d h1:%d h2:%d h3:%d Temp:%d\n",
          "getFaceAWBGainRatio", static_cast<int>(x), static_cast<int>(y), static_cast<int>(t), static_cast<int>(a0),
          static_cast<int>(b0), static_cast<int>(a), static_cast<int>(b), static_cast<int>(c), static_cast<int>(h1),
          static_cast<int>(h2), static_cast<int>(h3), static_cast<int>(hctrl));
  int64_t n1 = 0, n2 = 0;
  if (D < 0) {
    fa.m_rGainRatio = AWB_RG_BG_STAT_T{1000, 1000};
    AWB_LOG("[FaceAWB][%s] Cannot find solution for Gain Ratio!\n", "getFaceAWBGainRatio");
  } else {
    // getSquareRoot takes an int, so the discriminant is capped at INT32_MAX first.
    const int root = getSquareRoot(D > INT32_MAX ? INT32_MAX : static_cast<int>(D));
    // Roots are scaled by 1000. With a == 0 both stay 0.
    if (a != 0) {
      n2 = AwbRoundDiv64(-1000 * b - 1000 * static_cast<int64_t>(root), 2 * a);
      n1 = AwbRoundDiv64(1000 * static_cast<int64_t>(root) - 1000 * b, 2 * a);
    }
    int64_t ch = hctrl;
    int32_t& prev = fa.h.m_i4PrevCHCtrl;
    // In a nonzero speed mode, the control value moves one eighth of the way toward the new value,
    // with at least a one-unit step when rounding stalls. The stored value is also what the debug
    // field reports.
    if (m_eSpeedMode != 0 && prev != 0) {
      ch = (hctrl + 7 * static_cast<int64_t>(prev) + 4) >> 3;
      if (ch == prev) ch = hctrl < prev ? prev - 1 : (hctrl > prev ? prev + 1 : hctrl);
    }
    prev = static_cast<int32_t>(ch);
    // R/G comes from the root; B/G is about the reciprocal of ch*n, both scaled by 1000. Example:
    // ch=1000 and n=1100 give R/G 1100 and B/G (550+1000000)/1100 = 909, before cx and cy apply.
    // Products below 2000, including negative ones, give a B/G of 1000000.
    auto ratioFrom = [&](int64_t n) {
      const int64_t prod = ch * n;
      const int64_t k = prod < 0 ? prod - 500 : prod + 500;
      const int64_t q = k < 2000 ? 1000000 : (k / 2000 + 1000000) / (k / 1000);
      return AWB_RG_BG_STAT_T{static_cast<int32_t>(AwbRoundDiv64(n * cx, 1000)),
                              static_cast<int32_t>(AwbRoundDiv64(q * cy, 1000))};
    };
    // The larger root gives the add-saturation ratio. The smaller gives the reduce-saturation
    // ratio only when it is below 1000; otherwise that ratio is unit.
    fa.m_rAddSatGainRatio = ratioFrom(std::max(n1, n2));
    const int64_t nmin = std::min(n1, n2);
    if (nmin < 1000) {
      fa.m_rReduceSatGainRatio = ratioFrom(nmin);
    } else {
      fa.m_rReduceSatGainRatio = AWB_RG_BG_STAT_T{1000, 1000};
      AWB_LOG("[FaceAWB][%s] Cannot find n smaller than 1!\n", "getFaceAWBGainRatio");
    }
    AWB_LOG("[FaceAWB][%s] TempRootValue:%d n1:%d n2:%d HCtrl:%d CHCtrl:%d\n[FaceAWB] OriAddSatGainRatio RG:%d BG:%d "
            "OriReduceSatGainRatio RG:%d BG:%d\n",
            "getFaceAWBGainRatio", root, static_cast<int>(n1), static_cast<int>(n2), static_cast<int>(hctrl),
            static_cast<int>(ch), fa.m_rAddSatGainRatio.i4RG, fa.m_rAddSatGainRatio.i4BG, fa.m_rReduceSatGainRatio.i4RG,
            fa.m_rReduceSatGainRatio.i4BG);
    // The order matters: the restrict must be computed before both ratios are clamped, and the
    // oversat probability reads the clamped ratios.
    TargetConvergeCtrl();
    getFaceAWBRestrictGainRatio(fa.m_rAddSatGainRatio);
    getFaceAWBRestrictGainRatio(fa.m_rReduceSatGainRatio);
    getOversatProb();
    // The one-step-limited oversat probability is the percentage weight of the reduce ratio in the
    // final blend.
    const int64_t w = fa.h.m_i4CurrOversatProb;
    fa.m_rGainRatio.i4RG = Pct(fa.m_rAddSatGainRatio.i4RG * (100 - w) + fa.m_rReduceSatGainRatio.i4RG * w);
    fa.m_rGainRatio.i4BG = Pct(fa.m_rAddSatGainRatio.i4BG * (100 - w) + fa.m_rReduceSatGainRatio.i4BG * w);
  }
  fa.m_i4DbgA = SaturatingCast<int32_t>(a);
  fa.m_i4DbgB = SaturatingCast<int32_t>(b);
  fa.m_i4DbgC = SaturatingCast<int32_t>(c);
  fa.m_i4DbgH1 = SaturatingCast<int32_t>(h1);
  fa.m_i4DbgH2 = SaturatingCast<int32_t>(h2);
  fa.m_i4DbgH3 = SaturatingCast<int32_t>(h3);
  fa.m_i4DbgHCtrl = SaturatingCast<int32_t>(hctrl);
  fa.m_i4DbgCHCtrl = fa.h.m_i4PrevCHCtrl;
  fa.m_i4DbgN1 = SaturatingCast<int32_t>(n1);
  fa.m_i4DbgN2 = SaturatingCast<int32_t>(n2);
}

// The table holds 19 interleaved R,G,B triples, one per 10 LV; they are split per channel and
// looked up by scene LV. A channel that comes out 0 falls back to 512, the unity gain.
void AwbAlgoIp::getFaceAWBPrefGain() {
  const int32_t* t = TuningTable(kFacePrefGainLUT);
  int32_t r[19], g[19], b[19];
  for (int i = 0; i < 19; ++i) {
    r[i] = t[3 * i];
    g[i] = t[3 * i + 1];
    b[i] = t[3 * i + 2];
  }
  AWB_GAIN_T& p = m_rFaceAwb.m_rPrefGain;
  p.i4R = FaceLvLut(r);
  p.i4G = FaceLvLut(g);
  p.i4B = FaceLvLut(b);
  if (p.i4R == 0) p.i4R = 512;
  if (p.i4G == 0) p.i4G = 512;
  if (p.i4B == 0) p.i4B = 512;
}

// The face weight is the product of five percentages: face size, CT/LV, face R/G band, face B/G
// band and face G level. The size term uses its one-step-limited value. Example: all terms 100
// except the CT/LV term at 50 gives a final weight of 50.
void AwbAlgoIp::getFaceAWBProb() {
  AwbFaceAwbGroup& fa = m_rFaceAwb;
  const AwbFaceInputGroup& f = m_rFaceIn;
  const int32_t* p0 = TuningTable(kFaceP0Size);
  fa.m_i4FaceP0 = Clamp(INTERPOLATE(fa.m_i4FaceSizeRatio, Clamp(p0[0], 0, 100000), Clamp(p0[1], 0, 100000),
                                    Clamp(p0[2], 0, 100), Clamp(p0[3], 0, 100)),
                        0, 100);
  const int curP0 = OneStepLimit(fa.m_i4FaceP0, fa.h.m_i4CurrP0);
  const int hiT = FaceLvLut(TuningTable(kFaceP1HiCTLUT));
  const int midT = FaceLvLut(TuningTable(kFaceP1MidCTLUT));
  const int lowT = FaceLvLut(TuningTable(kFaceP1LowCTLUT));
  int lm;
  // The CT/LV term uses the same low/mid/high blending as the hue and saturation reference
  // targets.
  if (fa.m_i4FaceRBLow == 0 && fa.m_i4FaceRBHi == 0) {
    const int64_t s = static_cast<int64_t>(fa.m_i4LowCTProb) + fa.m_i4MidCTProb;
    lm = s == 0 ? midT : Rq(static_cast<int64_t>(fa.m_i4LowCTProb) * lowT + static_cast<int64_t>(fa.m_i4MidCTProb) * midT, s);
  } else {
    lm = INTERPOLATE(f.m_i4FaceAreaRB, fa.m_i4FaceRBLow, fa.m_i4FaceRBHi, midT, lowT);
  }
  int p1;
  if (fa.m_i4SceneLVLow == 0 && fa.m_i4SceneLVHi == 0) {
    p1 = Pct(static_cast<int64_t>(100 - fa.m_i4HiCTProb) * lm + static_cast<int64_t>(fa.m_i4HiCTProb) * hiT);
  } else {
    p1 = INTERPOLATE(m_i4SceneLV, fa.m_i4SceneLVLow, fa.m_i4SceneLVHi, lm, hiT);
  }
  fa.m_i4FaceP1 = Clamp(p1, 0, 100);
  // Band curve: inside [low, hi] it gives the inside probability; above hi it ramps to the outside
  // value over width; below low it interpolates toward the outside value at low-width (floored at
  // 0). Example with {400, 600, 100, 0, 100}: x=650 gives 50. A non-positive width above hi keeps
  // the inside value.
  auto band = [](int x, const int32_t* t) {
    const int low = std::max(t[0], 0), hi = std::max(t[1], 0), width = std::max(t[2], 0);
    const int out = Clamp(t[3], 0, 100), in = Clamp(t[4], 0, 100);
    if (x >= low && x <= hi) return in;
    if (x > hi) {
      if (t[2] <= 0) return in;
      if (static_cast<int64_t>(x) >= static_cast<int64_t>(hi) + width) return out;
      return in + Rq((static_cast<int64_t>(x) - hi) * (out - in), width);
    }
    return INTERPOLATE(x, low, std::max(low - width, 0), in, out);
  };
  fa.m_i4FaceP2 = Clamp(band(f.m_i4FaceAreaRG, TuningTable(kFaceP2Band)), 0, 100);
  fa.m_i4FaceP3 = Clamp(band(f.m_i4FaceAreaBG, TuningTable(kFaceP3Band)), 0, 100);
  fa.m_i4FaceP4 = Clamp(band(f.m_i4AvgFaceG, TuningTable(kFaceP4Band)), 0, 100);
  const int p21 = Rq(static_cast<int64_t>(fa.m_i4FaceP2) * fa.m_i4FaceP1 * curP0, 10000);
  fa.m_i4FaceP = fa.m_i4FaceProb = Clamp(Rq(static_cast<int64_t>(fa.m_i4FaceP4) * fa.m_i4FaceP3 * p21, 10000), 0, 100);
}

// Blends the face target gain toward a spatial gain tuned by LV, by a probability from face size
// and neutral block count. A spatial probability of 0 leaves the target unchanged.
void AwbAlgoIp::awb_face_spatial_gain_comp() {
  AwbFaceAwbGroup& fa = m_rFaceAwb;
  // The count is kept in 1/25 parent-block units. When face avoidance is off, face neutral blocks
  // are subtracted at that weight, floored at 0, and the total is then rounded back to parent
  // blocks.
  int64_t n = 25 * static_cast<int64_t>(m_i4NeutralParentBlkNum);
  if (m_rFaceIn.m_i4AvoidFaceOn == 0) {
    n -= fa.m_i4FaceNeutralBlkNum;
    if (n <= 0) n = 0;
  }
  fa.m_i4NeutralPBNum = Rq(n, 25);
  const int32_t* sz = TuningTable(kSpatialSize);
  const int32_t* pb = TuningTable(kSpatialPB);
  fa.m_i4SpatialP0 = INTERPOLATE(fa.m_i4FaceSizeRatio, Clamp(sz[0], 0, 100000), Clamp(sz[1], 0, 100000),
                                 Clamp(sz[2], 0, 100), Clamp(sz[3], 0, 100));
  fa.m_i4SpatialP1 = INTERPOLATE(fa.m_i4NeutralPBNum, std::max(pb[0], 0), std::max(pb[1], 0), Clamp(pb[2], 0, 100),
                                 Clamp(pb[3], 0, 100));
  fa.m_i4SpatialProb = Clamp(Pct(static_cast<int64_t>(fa.m_i4SpatialP1) * fa.m_i4SpatialP0), 0, 100);
  if (fa.m_i4SpatialProb == 0) return;
  // Removes the calibration gain from a tuned gain and renormalises G to 512. A zero G after
  // removal yields an all-zero gain.
  auto overCal = [this](AWB_GAIN_T g) {
    const AWB_GAIN_T& c = m_rFaceAwb.m_rFaceStatCalGain;
    AWB_GAIN_T q{Rq(static_cast<int64_t>(g.i4R) * 512, c.i4R), Rq(static_cast<int64_t>(g.i4G) * 512, c.i4G),
                 Rq(static_cast<int64_t>(g.i4B) * 512, c.i4B)};
    if (q.i4G == 0) return AWB_GAIN_T{0, 0, 0};
    return AWB_GAIN_T{Rq(static_cast<int64_t>(q.i4R) * 512, q.i4G), 512, Rq(static_cast<int64_t>(q.i4B) * 512, q.i4G)};
  };
  const AWB_GAIN_T lo = overCal(Tuning<AWB_GAIN_T>(awb_tuning::kSpatialL));
  const AWB_GAIN_T hi = overCal(Tuning<AWB_GAIN_T>(awb_tuning::kSpatialH));
  const int lvLo = TuningInt(kSpatialLVLow), lvHi = TuningInt(kSpatialLVHi);
  fa.m_rSpatialGain = AWB_GAIN_T{INTERPOLATE(m_i4SceneLV, lvLo, lvHi, lo.i4R, hi.i4R), 512,
                                 INTERPOLATE(m_i4SceneLV, lvLo, lvHi, lo.i4B, hi.i4B)};
  INTERPOLATE_GAIN(fa.m_rFaceAWBTargetGain, fa.m_i4SpatialProb, 0, 100, fa.m_rFaceAWBTargetGain, fa.m_rSpatialGain);
}

// Smooths each channel separately with FaceSmoothStep; the speed is held to 1..100 and the minimum
// step to at least 1.
void AwbAlgoIp::faceAWBTemporalSmooth(AWB_GAIN_T prev, AWB_GAIN_T target, AWB_GAIN_T& out) {
  const int s = Clamp(TuningInt(kFaceSmoothSpeed), 1, 100);
  const int m = std::max(TuningInt(kFaceSmoothMinStep), 1);
  out.i4R = FaceSmoothStep(prev.i4R, target.i4R, s, m);
  out.i4G = FaceSmoothStep(prev.i4G, target.i4G, s, m);
  out.i4B = FaceSmoothStep(prev.i4B, target.i4B, s, m);
}

void AwbAlgoIp::faceAWBTemporalSmooth(AWB_GAIN_T& out) {
  faceAWBTemporalSmooth(m_rFaceAwb.h.m_rPrevTargetGain, m_rFaceAwb.m_rFaceAWBTargetGain, out);
}

// Compares the squared R and B distance with the threshold, so the threshold is in squared gain
// units. For example, differences of 30 and 40 give 2500.
bool AwbAlgoIp::isFaceAWBSceneChange(AWB_GAIN_T& a, AWB_GAIN_T& b) {
  const int64_t dB = static_cast<int64_t>(a.i4B) - b.i4B;
  const int64_t dR = static_cast<int64_t>(a.i4R) - b.i4R;
  return dB * dB + dR * dR > std::max(TuningInt(kFaceSceneChgGainThr), 0);
}

bool AwbAlgoIp::isFaceAWBSceneChange(int a, int b) {
  return std::abs(static_cast<int64_t>(b) - a) > std::max(TuningInt(kFaceSceneChgLVThr), 0);
}

// The portrait probability rises 2 per frame while a portrait is seen and falls 1 otherwise. The
// frame delay scales with it; for example, a probability of 50 with a delay of 10 gives 5 frames.
void AwbAlgoIp::calcPortraitInfo() {
  AwbFaceInputGroup& f = m_rFaceIn;
  if (TuningInt(awb_tuning::kPortraitEn) != 1) {
    f.m_i4PortraitProb = 0;
    f.m_i4PortraitFrmDelay = 0;
    return;
  }
  f.m_i4PortraitProb = Clamp(f.m_i4PortraitProb + (f.m_i4PortraitExist == 1 ? 2 : -1), 0, 100);
  const int d = TuningInt(kPortraitFrmDelay);
  if (d <= 0 || f.m_i4PortraitProb == 0) {
    f.m_i4PortraitFrmDelay = 0;
  } else if (f.m_i4PortraitProb == 100) {
    f.m_i4PortraitFrmDelay = d;
  } else {
    f.m_i4PortraitFrmDelay = static_cast<int>((static_cast<int64_t>(f.m_i4PortraitProb) * d + 50) / 100);
  }
}

// Reports a delay while the frame count before this call is below the delay, then resets the
// count. With a delay of 3, calls at counts 0, 1 and 2 delay and the fourth call clears. A
// disabled or zero portrait probability clears at once.
void AwbAlgoIp::PortraitDelay(int& frameCount) {
  AwbFaceInputGroup& f = m_rFaceIn;
  if (TuningInt(awb_tuning::kPortraitEn) != 1 || f.m_i4PortraitProb == 0) {
    f.m_i4PortraitIsDelay = 0;
    frameCount = 0;
    return;
  }
  const int before = frameCount++;
  if (before < f.m_i4PortraitFrmDelay) {
    f.m_i4PortraitIsDelay = 1;
  } else {
    f.m_i4PortraitIsDelay = 0;
    frameCount = 0;
  }
}

// Runs on frames without a usable face after face compensation. It fades from the last face gain
// toward the incoming gain as the face-gone weight drops by the tuned step. It clears the face
// state when the weight is spent or the scene changes. The weight is set to 100 by awb_face_comp;
// with step 20, four frames are blended (80, 60, 40, 20 percent) and the next one clears.
void AwbAlgoIp::FaceGoneProcess(AWB_GAIN_T& gain) {
  AwbFaceAwbGroup& fa = m_rFaceAwb;
  const AwbFaceInputGroup& f = m_rFaceIn;
  const AWB_GAIN_T incoming = gain;
  auto logPortrait = [&]() {
    AWB_LOG("[FaceAWB][%s] Portrait En:%d Value:%d Exist:%d Prob:%d FrmDelay:%d FrmCnt:%d isDelay:%d\n[FaceAWB] "
            "TempoProb:%d OriAWBGain R:%d G:%d B:%d FaceAWBTargetGain R:%d G:%d B:%d FinalAWBGain R:%d G:%d B:%d\n",
            "FaceGoneProcess", TuningInt(awb_tuning::kPortraitEn), f.m_i4PortraitValue, f.m_i4PortraitExist,
            f.m_i4PortraitProb, f.m_i4PortraitFrmDelay, fa.m_i4FaceGoneFrmCnt, f.m_i4PortraitIsDelay,
            fa.h.m_i4FaceGoneWeight, incoming.i4R, incoming.i4G, incoming.i4B, fa.m_rFaceAWBTargetGain.i4R,
            fa.m_rFaceAWBTargetGain.i4G, fa.m_rFaceAWBTargetGain.i4B, gain.i4R, gain.i4G, gain.i4B);
  };
  int w = fa.h.m_i4FaceGoneWeight;
  if (w == 0) {
    ClearFaceFrameState(false);
    logPortrait();
    return;
  }
  const AWB_GAIN_T& pg = fa.h.m_rPrevOriAWBGain;
  // Either a gain jump or an LV jump since the last face frame ends the fade at once.
  if (isFaceAWBSceneChange(fa.h.m_rPrevOriAWBGain, gain) || isFaceAWBSceneChange(m_i4SceneLV, fa.h.m_i4PrevLV)) {
    AWB_LOG("[FaceAWB][%s] Face AWB Scene Change!\n[FaceAWB] LV Prev:%d Curr:%d Thr:%d\n[FaceAWB] Gain Prev R:%d B:%d "
            "Curr R:%d B:%d Thr:%d\n",
            "FaceGoneProcess", fa.h.m_i4PrevLV, m_i4SceneLV, TuningInt(kFaceSceneChgLVThr), pg.i4R, pg.i4B, gain.i4R,
            gain.i4B, TuningInt(kFaceSceneChgGainThr));
    ClearFaceFrameState(false);
    logPortrait();
    return;
  }
  // The first face-gone frame snapshots the last face target as the gain to fade from.
  if (w == 100) fa.h.m_rFaceGoneGain = fa.h.m_rPrevTargetGain;
  PortraitDelay(fa.m_i4FaceGoneFrmCnt);
  const int d = Clamp(TuningInt(kFaceGoneStep), 1, 100);
  if (w <= d) {
    ClearFaceFrameState(false);
    logPortrait();
    return;
  }
  const int pe = TuningInt(awb_tuning::kPortraitEn);
  // The weight is held rather than reduced while the portrait delay is active, or when the
  // portrait enable value is neither 0 nor 1.
  const bool hold = (pe == 1 && f.m_i4PortraitIsDelay == 1) || (pe != 0 && pe != 1);
  if (!hold) w -= d;
  const AWB_GAIN_T& gone = fa.h.m_rFaceGoneGain;
  // A zero channel in the snapshot sets the weight to 0, so the incoming gain passes through and
  // the next call clears the state.
  if (AnyZero(gone)) {
    w = 0;
    AWB_LOG("[FaceAWB][%s] PrevFaceAWBGain Abnormal, one channel of gain is 0\n", "FaceGoneProcess");
  } else {
    // w percent of the snapshot plus the rest from the incoming gain, rounded.
    auto mix = [w](int a, int b) {
      return static_cast<int32_t>((static_cast<int64_t>(w) * a + static_cast<int64_t>(100 - w) * b + 50) / 100);
    };
    fa.m_rFaceAWBTargetGain = AWB_GAIN_T{mix(gone.i4R, gain.i4R), mix(gone.i4G, gain.i4G), mix(gone.i4B, gain.i4B)};
    faceAWBTemporalSmooth(fa.h.m_rPrevTargetGain, fa.m_rFaceAWBTargetGain, gain);
  }
  fa.h.m_rPrevTargetGain = gain;
  fa.h.m_i4FaceGoneWeight = w;
  logPortrait();
}

// Main face-compensation entry; gain is replaced by the compensated gain. Without a detected face,
// or with a zero face G, it hands over to FaceGoneProcess, but only in a nonzero speed mode.
// Otherwise it runs the stages in order: each one reads fields set by the stages before it.
void AwbAlgoIp::awb_face_comp(AWB_GAIN_T& gain, AWB_GAIN_T& statCalGain, int32_t& speedMode) {
  AwbFaceAwbGroup& fa = m_rFaceAwb;
  const AwbFaceInputGroup& f = m_rFaceIn;
  fa.m_rOriAWBGain = gain;
  fa.m_rFaceStatCalGain = statCalGain;
  fa.m_i4FaceSpeedMode = speedMode;
  if (f.m_i4FaceDetect != 1) {
    if (speedMode != 0) FaceGoneProcess(gain);
    return;
  }
  fa.m_i4SceneLVLow = Clamp(TuningInt(kFaceSceneLVLow), 0, 180);
  fa.m_i4SceneLVHi = Clamp(TuningInt(kFaceSceneLVHi), 0, 180);
  fa.m_i4FaceRBHi = std::max(TuningInt(kFaceRBHi), 0);
  fa.m_i4FaceRBLow = std::max(TuningInt(kFaceRBLow), 0);
  fa.m_i4ConvLVLow = Clamp(TuningInt(kConvLVLow), 0, 180);
  fa.m_i4ConvLVHi = Clamp(TuningInt(kConvLVHi), 0, 180);
  // The converge tolerance widens the LV range on both sides and is clamped to 0..180;
  // TargetConvergeCtrl and getOversatProb fade across these bands.
  fa.m_i4ConvLVHiTole = Clamp(static_cast<int64_t>(fa.m_i4ConvLVHi) + TuningInt(kConvLVTole), 0, 180);
  fa.m_i4ConvLVLowTole = Clamp(static_cast<int64_t>(fa.m_i4ConvLVLow) - TuningInt(kConvLVTole), 0, 180);
  if (f.m_i4AvgFaceG == 0) {
    if (speedMode != 0) FaceGoneProcess(gain);
    AWB_LOG("[FaceAWB][%s] Face Area G is 0, entering face gone process\n", "awb_face_comp");
    return;
  }
  // An out-of-range size index falls back to entry 0 of the nine colour-ratio entries.
  const int mi = f.m_i4MaxSizeIdx < 0 || f.m_i4MaxSizeIdx > 8 ? 0 : f.m_i4MaxSizeIdx;
  fa.m_i4FaceSizeRatio = Rq(static_cast<int64_t>(Rq(f.m_i4MaxSize, 40)) * f.m_i4FaceColorRatio[mi], 1000);
  if (FaceColourUnder(gain, statCalGain, fa.m_rOriFaceRGB, fa.m_i4OriFaceRG, fa.m_i4OriFaceBG)) {
    AWB_LOG("[FaceAWB][%s] Original AWB G gain is 0!!\n", "awb_face_comp");
  }
  // CT probabilities feed the gender, target and probability stages; gender offsets must exist
  // before the reference target; temporal smoothing sets the current face ratios used for the HSB.
  getCTProb();
  getGenderInfo();
  getFaceAWBRefTarget();
  handleFaceAWBTemporalData();
  rgb_to_hsb(fa.m_i4CurrFaceRG, 1000, fa.m_i4CurrFaceBG, fa.m_rCurrFaceHSB);
  getFaceAWBGainRatio();
  // The gain ratio is applied to R and B only, then the preference gain is applied with 512 as
  // unity. A zero channel falls back to the original gain.
  fa.m_rFaceAWBGain = AWB_GAIN_T{Rq(static_cast<int64_t>(gain.i4R) * fa.m_rGainRatio.i4RG, 1000), gain.i4G,
                                 Rq(static_cast<int64_t>(gain.i4B) * fa.m_rGainRatio.i4BG, 1000)};
  getFaceAWBPrefGain();
  fa.m_rFaceAWBGain.i4R = Rq(static_cast<int64_t>(fa.m_rFaceAWBGain.i4R) * fa.m_rPrefGain.i4R, 512);
  fa.m_rFaceAWBGain.i4G = Rq(static_cast<int64_t>(fa.m_rFaceAWBGain.i4G) * fa.m_rPrefGain.i4G, 512);
  fa.m_rFaceAWBGain.i4B = Rq(static_cast<int64_t>(fa.m_rFaceAWBGain.i4B) * fa.m_rPrefGain.i4B, 512);
  if (AnyZero(fa.m_rFaceAWBGain)) {
    fa.m_rFaceAWBGain = fa.m_rOriAWBGain;
    AWB_LOG("[FaceAWB][%s] One channel of Face AWB Gain is 0\n", "awb_face_comp");
  }
  getFaceAWBProb();
  // The face weight blends from the original gain to the face gain.
  INTERPOLATE_GAIN(fa.m_rFaceAWBTargetGain, fa.m_i4FaceP, 0, 100, fa.m_rOriAWBGain, fa.m_rFaceAWBGain);
  awb_face_spatial_gain_comp();
  const AWB_GAIN_T prevTarget = fa.h.m_rPrevTargetGain;
  // Smoothing needs a previous target with no zero channel; otherwise the new target is taken
  // directly.
  if (speedMode != 0 && !AnyZero(prevTarget)) {
    faceAWBTemporalSmooth(prevTarget, fa.m_rFaceAWBTargetGain, gain);
  } else {
    gain = fa.m_rFaceAWBTargetGain;
  }
  // The previous target's face HSB is computed only for the log below.
  AWB_HSB_STAT_T prevHsb{};
  if (!AnyZero(prevTarget)) {
    AwbRGB c;
    int rg, bg;
    FaceColourUnder(prevTarget, statCalGain, c, rg, bg);
    rgb_to_hsb(c.R, c.G, c.B, prevHsb);
  }
  AWB_LOG("[FaceAWB][%s] FaceSizeRatio:%d Scene LVLow:%d Hi:%d FaceRB Low:%d Hi:%d LowCT_P:%d MidCT_P:%d HiCT_P:%d\n"
          "[FaceAWB] Gender En:%d FemaleExist:%d Prob:%d TargetOFS Hue:%d Sat:%d OversatRatio:%d FinalTargetOFS Hue:%d "
          "Sat:%d\n[FaceAWB] OriFace RG:%d BG:%d; CurrFace RG:%d BG:%d SatTargetEn:%d RefTarget Hue:%d Sat:%d "
          "FinalTarget Hue:%d Sat:%d\n[FaceAWB] OversatProb KeepSat:%d Sat:%d LV:%d HiCT:%d MidCT:%d LowCT:%d "
          "GenderFinalRatio:%d Final:%d CurrOversatProb:%d\n[FaceAWB] TargetConvergeEn:%d UnderSatHi:%d Low:%d "
          "NewRestrict:%d LVLow:%d LVHi:%d LVTole:%d Restrict:%d CurrRestrict:%d\n[FaceAWB] AddSatGainRatio RG:%d BG:%d "
          "ReduceSatGainRatio RG:%d BG:%d GainRatio RG:%d BG:%d\n[FaceAWB] PrefGain R:%d G:%d B:%d FaceAWBGain R:%d "
          "G:%d B:%d Face P0:%d CurrP0:%d P1:%d P2:%d P3:%d P4:%d P:%d\n[FaceAWB] Spatial NeutralPBNum:%d P0:%d P1:%d "
          "Prob:%d PrevTargetGain R:%d G:%d B:%d\n",
          "awb_face_comp", fa.m_i4FaceSizeRatio, fa.m_i4SceneLVLow, fa.m_i4SceneLVHi, fa.m_i4FaceRBLow, fa.m_i4FaceRBHi,
          fa.m_i4LowCTProb, fa.m_i4MidCTProb, fa.m_i4HiCTProb, TuningInt(awb_tuning::kGenderEn), fa.m_i4FemaleExist,
          fa.h.m_i4GenderProb, TuningInt(kFemaleTargetOFSHue), TuningInt(kFemaleTargetOFSSat),
          TuningInt(kFemaleOversatRatio), fa.m_i4FinalTargetOFSHue, fa.m_i4FinalTargetOFSSat, fa.m_i4OriFaceRG,
          fa.m_i4OriFaceBG, fa.m_i4CurrFaceRG, fa.m_i4CurrFaceBG, TuningInt(kFaceSatTargetEn), fa.m_rRefTarget.i4Hue,
          fa.m_rRefTarget.i4Sat, fa.m_rFinalTarget.i4Hue, fa.m_rFinalTarget.i4Sat, fa.m_i4KeepSatProb,
          fa.m_i4SatOversatProb, fa.m_i4LVOversatProb, fa.m_i4HiCTOversatProb, fa.m_i4MidCTOversatProb,
          fa.m_i4LowCTOversatProb, fa.m_i4GenderFinalRatio, fa.m_i4OversatProb, fa.h.m_i4CurrOversatProb,
          TuningInt(kFaceTargetConvergeEn), fa.m_i4UnderSatHi, fa.m_i4UnderSatLow, fa.m_i4NewRestrict, fa.m_i4ConvLVLow,
          fa.m_i4ConvLVHi, TuningInt(kConvLVTole), fa.m_i4Restrict, fa.h.m_i4CurrRestrict, fa.m_rAddSatGainRatio.i4RG,
          fa.m_rAddSatGainRatio.i4BG, fa.m_rReduceSatGainRatio.i4RG, fa.m_rReduceSatGainRatio.i4BG, fa.m_rGainRatio.i4RG,
          fa.m_rGainRatio.i4BG, fa.m_rPrefGain.i4R, fa.m_rPrefGain.i4G, fa.m_rPrefGain.i4B, fa.m_rFaceAWBGain.i4R,
          fa.m_rFaceAWBGain.i4G, fa.m_rFaceAWBGain.i4B, fa.m_i4FaceP0, fa.h.m_i4CurrP0, fa.m_i4FaceP1, fa.m_i4FaceP2,
          fa.m_i4FaceP3, fa.m_i4FaceP4, fa.m_i4FaceP, fa.m_i4NeutralPBNum, fa.m_i4SpatialP0, fa.m_i4SpatialP1,
          fa.m_i4SpatialProb, prevTarget.i4R, prevTarget.i4G, prevTarget.i4B);
  fa.h.m_rPrevTargetGain = gain;
  if (FaceColourUnder(gain, statCalGain, fa.m_rFinalFaceRGB, fa.m_i4FinalFaceRG, fa.m_i4FinalFaceBG)) {
    AWB_LOG("[FaceAWB][%s] Face AWB G gain is 0!!\n", "awb_face_comp");
  }
  rgb_to_hsb(fa.m_rFinalFaceRGB.R, fa.m_rFinalFaceRGB.G, fa.m_rFinalFaceRGB.B, fa.m_rFinalFaceHSB);
  AWB_LOG("[FaceAWB][%s] OriAWBGain R:%d G:%d B:%d FaceAWBTargetGain R:%d G:%d B:%d FinalAWBGain R:%d G:%d B:%d\n"
          "[FaceAWB] FinalFace RG:%d BG:%d CurrHue:%d Sat:%d TargetHue:%d Sat:%d TOLHue:%d Sat:%d FinalHue:%d Sat:%d "
          "PrevGainHue:%d Sat:%d\n",
          "awb_face_comp", fa.m_rOriAWBGain.i4R, fa.m_rOriAWBGain.i4G, fa.m_rOriAWBGain.i4B, fa.m_rFaceAWBTargetGain.i4R,
          fa.m_rFaceAWBTargetGain.i4G, fa.m_rFaceAWBTargetGain.i4B, gain.i4R, gain.i4G, gain.i4B, fa.m_i4FinalFaceRG,
          fa.m_i4FinalFaceBG, fa.m_rCurrFaceHSB.i4Hue, fa.m_rCurrFaceHSB.i4Sat, fa.m_rFinalTarget.i4Hue,
          fa.m_rFinalTarget.i4Sat, TuningInt(kFaceTOLHue), TuningInt(kFaceTOLSat), fa.m_rFinalFaceHSB.i4Hue,
          fa.m_rFinalFaceHSB.i4Sat, prevHsb.i4Hue, prevHsb.i4Sat);
  // A weight of 100 arms FaceGoneProcess for the first frame that has no usable face.
  fa.h.m_i4FaceGoneWeight = 100;
}
