// Dynamic-contrast curve: double histogram equalisation around the flat
// median, strength by dynamic range and LV, sky, slope and face protection.
#include <string.h>

#include <cmath>

#include "lce_core.h"
#include "lce_tables.h"
#include "lce_util.h"

using lce_util::Interp64;
using lce_util::SaturatingCast;

namespace {

// Every dynamic-contrast curve has this many points. Point 0 is pinned to 0 and point 4 sits at
// the split.
constexpr int kN = LCE_CURVE_POINTS;
// Face curve, inputs and outputs alike.
constexpr int32_t kFaceCurve[kN] = {1, 308, 1233, 1849, 2157, 2466, 2774, 3699};
// These are the per-mille levels of the dark or bright cumulative histogram at which each point is
// placed. Entries 0 and 4 are never used for placement.
constexpr uint32_t kLevels[kN] = {0, 50, 250, 375, 500, 750, 950, 999};

}  // namespace

// Expands to the eight P values and then the eight O values, matching the sixteen fields of the
// log formats below.
#define LCE_DCE16(p, o) p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7]

// The table is read at the frame's LV, interpolated between LV 20*l and 20*h. For example, with
// l=3, h=4 and LV 70, the result is halfway between entries offset+3 and offset+4. An offset of 9
// reads the second half of a two-part table.
int32_t LceCore::DceLVLookup(const int32_t* tbl, int offset) const {
  const int l = m_i4DceLVIdx_L;
  const int h = m_i4DceLVIdx_H;
  if (l == h) return tbl[offset + l];
  return SaturatingCast<int32_t>(Interp64(m_i4LV, 20 * l, 20 * h, tbl[offset + l], tbl[offset + h]));
}

// Evaluates the piecewise-linear curve (P, O) at x. Below P[0] it returns O[0]. Above the last
// input it runs a line to (3699, 3699). For example, with points (0,0) and (1000,1500), x=500
// gives 750. The result is kept within 0..3699.
uint32_t LceCore::applyCurve2Point(uint32_t n, const int* P, const int* O, uint32_t x) {
  if (n == 0) return 0;
  const int64_t xv = x;
  int64_t out;
  if (xv >= P[n - 1]) {
    out = P[n - 1] == 3699 ? O[n - 1] : Interp64(xv < 3699 ? xv : 3699, P[n - 1], 3699, O[n - 1], 3699);
  } else {
    out = O[0];  // below the first input
    for (int j = static_cast<int>(n) - 2; j >= 0; --j) {
      if (P[j] <= xv && xv < P[j + 1]) {
        out = Interp64(xv, P[j], P[j + 1], O[j], O[j + 1]);
        break;
      }
    }
  }
  if (out >= LCE_LUMA_LEVELS) {
    LCE_LOG("LCE_ERROR: [applyCurve2Point] DCE out of range, outP = %d\n", SaturatingCast<int32_t>(out));
    out = 3699;
  }
  return out < 0 ? 0 : static_cast<uint32_t>(out);
}

// Maps both coordinates of every point through the inverse of the curve IN→OUT, which undoes the
// gamma. It always processes kN points and then pins point 0 to (0, 0).
void LceCore::invCurve(int n, const int* IN, const int* OUT, uint32_t* P, uint32_t* O) {
  auto inverse = [&](uint32_t v) -> uint32_t {
    const int64_t vv = v;
    int64_t out;
    if (vv < OUT[n - 1]) {
      out = IN[0];  // below the first output
      for (int j = n - 2; j >= 0; --j) {
        if (OUT[j] <= vv && vv < OUT[j + 1]) {
          out = Interp64(vv, OUT[j], OUT[j + 1], IN[j], IN[j + 1]);
          break;
        }
      }
    } else {
      out = OUT[n - 1] == 3699 ? IN[n - 1] : Interp64(vv < 3699 ? vv : 3699, OUT[n - 1], 3699, IN[n - 1], 3699);
    }
    return lce_util::SaturatingCast<uint32_t>(out);
  };
  for (int k = 1; k < kN; ++k) {
    P[k] = inverse(P[k]);
    O[k] = inverse(O[k]);
  }
  P[0] = 0;
  O[0] = 0;
}

// Moves each bin's count to the level the curve maps it to, merging bins that land together and
// saturating at the uint32 maximum. m_u4DceHistTmp is the scratch buffer, so hist must not be that
// array: the memset would clear it first.
void LceCore::applyCurve2Hist(uint32_t n, const int* P, const int* O, uint32_t* hist) {
  memset(m_u4DceHistTmp, 0, sizeof(m_u4DceHistTmp));
  for (uint32_t x = 0; x < LCE_LUMA_LEVELS; ++x) {
    if (hist[x] == 0) continue;  // an empty bin moves nothing
    const uint32_t y = applyCurve2Point(n, P, O, x);
    const uint64_t sum = static_cast<uint64_t>(m_u4DceHistTmp[y]) + hist[x];
    m_u4DceHistTmp[y] = SaturatingCast<uint32_t>(sum);
  }
  memcpy(hist, m_u4DceHistTmp, sizeof(m_u4DceHistTmp));
}

// Sums input bins into groups of 2^shift levels, so a shift of 5 puts 32 levels in each group, and
// then makes the groups cumulative per mille. Bins whose group is past nOut are dropped.
uint32_t LceCore::getAccuHist(uint32_t nOut, uint32_t* out, uint32_t nIn, const uint32_t* in, uint32_t shift) {
  if (nOut == 0) return 1;
  memset(out, 0, nOut * sizeof(uint32_t));
  for (uint32_t i = 0; i < nIn; ++i) {
    const uint32_t g = shift >= 32 ? 0 : i >> shift;
    if (g < nOut) out[g] += in[i];
  }
  return static_cast<uint32_t>(lce_util::AccumulatePerMille(out, static_cast<int>(nOut)));
}

// Finds the first and last non-empty bins. When every bin is empty, min and max are left as the
// caller set them.
void LceCore::DCE_findLCSMinMax(const uint32_t* hist, uint32_t n, int& min, int& max) {
  for (uint32_t i = 0; i < n; ++i) {
    if (hist[i] != 0) {
      min = static_cast<int>(i);
      break;
    }
  }
  for (uint32_t i = n; i > 0; --i) {
    if (hist[i - 1] != 0) {
      max = static_cast<int>(i - 1);
      break;
    }
  }
}

// The dark part takes bins lo to split-1 and the bright part takes split+1 to 3699, so the split
// bin is in neither. Each part is grouped 32 levels per group; 128 groups cover 4,096 levels. The
// presets lo=3699 and hi=-1 stand for an empty histogram.
void LceCore::midSepHist_LA(const uint32_t* hist, uint32_t* dark, uint32_t* bright, uint32_t split, int& lo,
                            int& darkHi, int& brightLo, int& hi) {
  lo = 3699;
  hi = -1;
  DCE_findLCSMinMax(hist, LCE_LUMA_LEVELS, lo, hi);
  darkHi = static_cast<int>(split);
  brightLo = static_cast<int>(split);
  memset(dark, 0, 128 * sizeof(uint32_t));
  memset(bright, 0, 128 * sizeof(uint32_t));
  for (uint32_t b = static_cast<uint32_t>(lo); b < split && b < LCE_LUMA_LEVELS; ++b) dark[b >> 5] += hist[b];
  for (uint32_t b = split + 1; b < LCE_LUMA_LEVELS; ++b) bright[b >> 5] += hist[b];
  lce_util::AccumulatePerMille(dark, 128);
  lce_util::AccumulatePerMille(bright, 128);
}

// Returns the percentage of counts at or above thr. For example, 30 of 120 gives 25. An empty
// histogram gives 0.
int LceCore::calSkyRatio(int thr, const uint32_t* hist, uint32_t n) {
  uint64_t all = 0;
  uint64_t sky = 0;
  for (uint32_t i = 0; i < n; ++i) {
    all += hist[i];
    if (static_cast<int64_t>(i) >= thr) sky += hist[i];
  }
  return all == 0 ? 0 : static_cast<int>(sky * 100 / all);
}

// Blends each output between the identity (O = P) and the equalised value, with a weight in
// percent: dark for points 1 to 3 and bright for points 5 to 7. For example, P=1000, O=1400 and
// w=25 give (35000+75000+50)/100 = 1100. Points 0 and 4 are unchanged.
void LceCore::applyDCEWt(int dark, int bright) {
  uint32_t* P = m_u4DceTC_P;
  uint32_t* O = m_u4DceTC_O;
  for (int k = 1; k < kN; ++k) {
    if (k == 4) continue;
    const int64_t w = k < 4 ? dark : bright;
    const int64_t v = (static_cast<int64_t>(O[k]) * w + static_cast<int64_t>(P[k]) * (100 - w) + 50) / 100;
    O[k] = static_cast<uint32_t>(lce_util::Clamp64(v, 0, 3699));
  }
}

// Levels are treated as 1024 steps per decade. Outputs are spaced evenly in 10^(L/1024) between
// the darkest level, the split and the brightest level, at each point's per-mille level. For
// example, lo=0 and split=1024 give y0=1 and y1=10, so level 250 gives y=3 and O≈488.
void LceCore::calDoubleHE(const uint32_t* hist, const uint32_t* /*accu*/, uint32_t split) {
  uint32_t* P = m_u4DceTC_P;
  uint32_t* O = m_u4DceTC_O;
  P[0] = O[0] = 0;
  P[4] = O[4] = split;
  uint32_t dark[128];
  uint32_t bright[128];
  int lo, darkHi, brightLo, hi;
  midSepHist_LA(hist, dark, bright, split, lo, darkHi, brightLo, hi);
  const int64_t ya = static_cast<int64_t>(std::pow(10.0, lo / 1024.0));
  const int64_t ys = static_cast<int64_t>(std::pow(10.0, static_cast<double>(split) / 1024.0));
  const int64_t yb = static_cast<int64_t>(std::pow(10.0, hi / 1024.0));
  for (int k = 1; k < kN; ++k) {
    if (k == 4) continue;
    const uint32_t level = kLevels[k];
    const bool isDark = k < 4;
    P[k] = PercentileSearch128(isDark ? dark : bright, level);
    const int64_t y0 = isDark ? ya : ys;
    const int64_t y1 = isDark ? ys : yb;
    const int64_t y = (y1 - y0) * level == 0 ? y0 : lce_util::RoundDiv(y0 * 1000 + (y1 - y0) * level, 1000);
    // A level below 1 lies under the scale.
    O[k] = y < 1 ? 0
                 : lce_util::SaturatingTruncate<uint32_t>(
                       static_cast<double>(1024.0f * std::log10(static_cast<float>(y))));
    // A zero input is moved one step past the previous point so the inputs keep rising.
    if (P[k] == 0) P[k] = P[k - 1] + 1;
  }
}

void LceCore::calDCEToneCurve(const QVN_AUTO_DCE_TUNING_T* tune) {
  static const char kFn[] = "calDCEToneCurve";
  const QVN_AUTO_DCE_TUNING_T& t = *tune;
  DceParam& prm = m_rDCEParam;
  const int l = m_i4DceLVIdx_L;
  const int h = m_i4DceLVIdx_H;
  const int dl = m_i4DRidx_L;
  const int dh = m_i4DRidx_H;
  // Bilinear lookup: the rows are dynamic-range indexes 10 apart and the columns are LV indexes 20
  // apart. Bright weights are stored 9 columns after the dark weights.
  const int darkTbl[2][2] = {{t.rDCELuts[dl][l], t.rDCELuts[dl][h]}, {t.rDCELuts[dh][l], t.rDCELuts[dh][h]}};
  const int brightTbl[2][2] = {{t.rDCELuts[dl][l + 9], t.rDCELuts[dl][h + 9]},
                               {t.rDCELuts[dh][l + 9], t.rDCELuts[dh][h + 9]}};
  prm.i4DarkHEWt = LCE_InterpArray4(darkTbl, 10 * dl, 10 * dh, m_i4DR, 20 * l, 20 * h, m_i4LV);
  prm.i4BrightHEWt = LCE_InterpArray4(brightTbl, 10 * dl, 10 * dh, m_i4DR, 20 * l, 20 * h, m_i4LV);
  prm.i4FaceDarkHEWt = DceLVLookup(t.i4FaceHEWtTbl, 0);
  prm.i4FaceBrightHEWt = DceLVLookup(t.i4FaceHEWtTbl, 9);
  prm.i4SkyThr = DceLVLookup(t.i4SkyThrTbl, 0);
  prm.i4DceSkyLimitThr = DceLVLookup(t.i4SkyThrTbl, 9);
  prm.i4SkyOn = DceLVLookup(t.i4SkyOnOffTbl, 0);
  prm.i4SkyOff = DceLVLookup(t.i4SkyOnOffTbl, 9);
  prm.fDCESlopeMax = DceLVLookup(t.i4SlopeMaxTbl, 0);
  LCE_DBG("[%s] DCE Param form NVRAM: i4DarkHEWt:%d, i4BrightHEWt:%d, i4FaceDarkHEWt:%d, i4FaceBrightHEWt:%d, "
          "i4SkyThr:%d, i4DceSkyLimitThr:%d, i4SkyOn:%d, i4SkyOff:%d, fDCESlopeMax:%d\n",
          kFn, prm.i4DarkHEWt, prm.i4BrightHEWt, prm.i4FaceDarkHEWt, prm.i4FaceBrightHEWt, prm.i4SkyThr,
          prm.i4DceSkyLimitThr, prm.i4SkyOn, prm.i4SkyOff, prm.fDCESlopeMax);

  // The histogram as it leaves the local-contrast curve and the gamma.
  const uint32_t c = applyCurve2Point(kN, m_i4Smooth_P, m_i4Smooth_O, static_cast<uint32_t>(m_i4FlatMedianY));
  const uint32_t split = applyCurve2Point(lce_tbl::kGmaKnots, lce_tbl::gmaIN, lce_tbl::gmaOUT, c);
  // The shared histogram is copied so that remapping it does not change what the other stages
  // read.
  memcpy(m_u4DceHist, lce_hist::m_u4LCSLumaHist, sizeof(m_u4DceHist));
  applyCurve2Hist(kN, m_i4Smooth_P, m_i4Smooth_O, m_u4DceHist);
  applyCurve2Hist(lce_tbl::kGmaKnots, lce_tbl::gmaIN, lce_tbl::gmaOUT, m_u4DceHist);
  calDoubleHE(m_u4DceHist, nullptr, split);
  invCurve(lce_tbl::kGmaKnots, lce_tbl::gmaIN, lce_tbl::gmaOUT, m_u4DceTC_P, m_u4DceTC_O);

  if (m_bFaceFlag == 1) {
    prm.i4DarkHEWt = prm.i4FaceDarkHEWt;
    prm.i4BrightHEWt = prm.i4FaceBrightHEWt;
  }
  LCE_DBG("[%s] DCE Faceflag: %d, DRidx: %d\n", kFn, m_bFaceFlag, m_i4DR);
  // The debug weights apply only when both properties are non-zero, and they override the face
  // weights.
  if (m_i4DceDarkWtDebug != 0 && m_i4DceBrightWtDebug != 0) {
    prm.i4DarkHEWt = m_i4DceDarkWtDebug;
    prm.i4BrightHEWt = m_i4DceBrightWtDebug;
    LCE_DBG("[%s] Debug DCE DWBW enable: %d, DCEDarkWt: %d, DCEBrightWt: %d\n", kFn, 1, prm.i4DarkHEWt,
            prm.i4BrightHEWt);
  }

  uint32_t* P = m_u4DceTC_P;
  uint32_t* O = m_u4DceTC_O;
  // The order is weights, then sky, then slope. With a face present, the block below then replaces
  // the whole curve.
  applyDCEWt(prm.i4DarkHEWt, prm.i4BrightHEWt);
  LCE_DBG("[%s] DCE Strength Control out: TC_P0: %d, TC_P1: %d, TC_P50: %d, TC_P250: %d, TC_P500: %d, TC_P750: %d, "
          "TC_P950: %d, TC_P999: %d,               TC_O0: %d, TC_O1: %d, TC_O50: %d, TC_O250: %d, TC_O500: %d, "
          "TC_O750: %d, TC_O950: %d, TC_O999: %d\n",
          kFn, LCE_DCE16(P, O));

  const int share = calSkyRatio(prm.i4SkyThr, lce_hist::m_u4LCSLumaHist, LCE_LUMA_LEVELS);
  setSkyConstraint(prm.i4DceSkyLimitThr, static_cast<uint32_t>(share), prm.i4SkyOn, prm.i4SkyOff);
  LCE_DBG("[%s] DCE Sky Protection out: TC_P0: %d, TC_P1: %d, TC_P50: %d, TC_P250: %d, TC_P500: %d, TC_P750: %d, "
          "TC_P950: %d, TC_P999: %d,               TC_O0: %d, TC_O1: %d, TC_O50: %d, TC_O250: %d, TC_O500: %d, "
          "TC_O750: %d, TC_O950: %d, TC_O999: %d\n",
          kFn, LCE_DCE16(P, O));

  setSlopeConstraint(static_cast<float>(prm.fDCESlopeMax) / 100.0f);
  LCE_DBG("[%s] DCE SlopeConstraint out: TC_P0: %d, TC_P1: %d, TC_P50: %d, TC_P250: %d, TC_P500: %d, TC_P750: %d, "
          "TC_P950: %d, TC_P999: %d,               TC_O0: %d, TC_O1: %d, TC_O50: %d, TC_O250: %d, TC_O500: %d, "
          "TC_O750: %d, TC_O950: %d, TC_O999: %d\n",
          kFn, LCE_DCE16(P, O));

  if (m_bFaceFlag == 1) {
    // Faces: a fixed curve lifted below the face luminance.  A lifted point
    // stays on the scale: held at its top, then the increasing fix separates
    // the points that meet there.
    const int64_t bound = DceLVLookup(t.i4FaceProtectTbl, 0);
    const int64_t lift = DceLVLookup(t.i4FaceProtectTbl, 9);
    const int64_t x = applyCurve2Point(kN, m_i4Smooth_P, m_i4Smooth_O, m_u4FaceLoBound);
    const int64_t lo = bound < x ? bound : x;
    for (int k = 0; k < kN; ++k) P[k] = O[k] = static_cast<uint32_t>(kFaceCurve[k]);
    for (int k = 1; k < kN; ++k) {
      const int64_t p = P[k];
      const int64_t add = (p < lo || x <= bound) ? lift : Interp64(p, lo, x, lift, 0);
      O[k] = static_cast<uint32_t>(lce_util::Clamp64(p + add, 0, lce_util::kMaxLuma));
    }
    dceIncreasingFix();
  }

  int lock = 0;
  getLCELockInfo(lock);
  // The target changes only when the lock value is 0. Otherwise it keeps the last unlocked curve.
  if (lock == 0) {
    for (int k = 0; k < kN; ++k) {
      m_rTargetInfo.DCE_TC_P[k] = SaturatingCast<int32_t>(P[k]);
      m_rTargetInfo.DCE_TC_O[k] = SaturatingCast<int32_t>(O[k]);
    }
  }
  const int32_t* tp = m_rTargetInfo.DCE_TC_P;
  const int32_t* to = m_rTargetInfo.DCE_TC_O;
  LCE_DBG("[%s] DCE TargetInfo TC_P0: %d, TC_P1: %d, TC_P50: %d, TC_P250: %d, TC_P500: %d, TC_P750: %d, "
          "TC_P950: %d, TC_P999: %d,               TC_O0: %d, TC_O1: %d, TC_O50: %d, TC_O250: %d, TC_O500: %d, "
          "TC_O750: %d, TC_O950: %d, TC_O999: %d\n",
          kFn, LCE_DCE16(tp, to));
}

// The speed is taken from the tuning before the curve is built. smoothDCE then moves toward the
// new target at that speed.
void LceCore::SWDCE_v1p0() {
  m_i4DceSpeed = m_rEnvInfo.rDCETuning.i4DceSpeed;
  calDCEToneCurve(&m_rEnvInfo.rDCETuning);
  smoothDCE(m_i4DceSpeed);
}
