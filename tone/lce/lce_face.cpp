// Face enhancement: face window on the statistics map, face luminance range,
// control points and the face gain applied to the working curve.
#include <string.h>

#include <algorithm>
#include <cmath>

#include "lce_core.h"
#include "lce_util.h"

using lce_util::Clamp64;
using lce_util::Interp64;

namespace {

// Cell index of a face-box coordinate (-1000..1000 across `size` cells).
// Coordinates beyond the box scale are held at its ends.
uint32_t BoxCell(int32_t c, uint32_t size) {
  // Maps -1000..1000 onto 0..size. Example: size 64, c = 0 gives 1000 * 64 / 2000 = 32, and c =
  // 1000 gives 64, one past the last cell; the clamps in calLCSWinHist pull that back.
  const uint32_t v = static_cast<uint32_t>(Clamp64(c, -1000, 1000) + 1000);
  return v * size / 2000;
}

// Inclusive cell range of a box edge pair: the high end steps back one when
// it lies past the low end.
void BoxRange(int32_t c0, int32_t c1, uint32_t size, uint32_t& lo, uint32_t& hi) {
  lo = BoxCell(c0, size);
  hi = BoxCell(c1, size);
  // Equal ends are kept as a one-cell range. A high end below the low end is left alone, and
  // calLCSWinHist then skips the histogram because xLo > xHi.
  if (hi > lo) hi -= 1;
}

// Keeps the central `ratio` percent of lo..hi.
void Crop(uint32_t& lo, uint32_t& hi, uint32_t ratio) {
  // Example: lo = 10, hi = 40, ratio = 83 gives mid 25 and half 83 * 30 / 200 = 12, so the window
  // becomes 13..37.
  const uint32_t mid = (lo + hi) / 2;
  const uint32_t half = ratio * (hi - lo) / 200;
  lo = mid - half;
  hi = mid + half;
}

}  // namespace

// The window histogram runs only when face LCE is enabled and a face was flagged. The curve is
// changed only when the bounds differ, because calLCSWinHist collapses HiBound onto LoBound when
// it finds no usable range. m_bPrevFaceFlag is updated on every call.
void LceCore::FaceEnhance() {
  if (m_i4FaceLceEnable == 0) {
    LCE_DBG("Face_LCE_disable\n");
  } else if (m_bFaceFlag == 0) {
    LCE_DBG("LCE_face_not_found\n");
  } else {
    calLCSWinHist(m_rProcInfo.rAEInfo, m_rProcInfo.rLCSInfo);
    if (m_u4FaceHiBound != m_u4FaceLoBound) {
      modifyLCECurve(m_rProcInfo.rAEInfo);
    } else {
      LCE_DBG("Face_LCE_face_info_not_stable\n");
    }
  }
  m_bPrevFaceFlag = m_bFaceFlag;
}

// Maps the AE face box onto the statistics map and crops it. It then histograms the window's map
// values into 128 bins and derives the face luminance bounds m_u4FaceLoBound and m_u4FaceHiBound
// used by modifyLCECurve.
void LceCore::calLCSWinHist(LCE_AE_INFO_T ae, LCE_LCS_INFO_T lcs) {
  const uint32_t w = lcs.u4Width;
  const uint32_t h = lcs.u4Height;
  uint32_t xLo, xHi, yLo, yHi;
  BoxRange(ae.i4FaceX0, ae.i4FaceX1, w, xLo, xHi);
  BoxRange(ae.i4FaceY0, ae.i4FaceY1, h, yLo, yHi);
  LCE_DBG("Full u4LCSXLow:%d u4LCSXHi:%d u4LCSYLow:%d u4LCSYHi:%d\n", static_cast<int>(xLo), static_cast<int>(xHi),
          static_cast<int>(yLo), static_cast<int>(yHi));
  // The second box is only logged, and only with debug enabled.
  if (m_i4DebugEnable) {
    uint32_t lxLo, lxHi, lyLo, lyHi;
    BoxRange(ae.i4LMX0, ae.i4LMX1, w, lxLo, lxHi);
    BoxRange(ae.i4LMY0, ae.i4LMY1, h, lyLo, lyHi);
    LCE_LOG("LM u4LMXLow:%d u4LMMXHi:%d u4LMYLow:%d u4LMYHi:%d\n", static_cast<int>(lxLo), static_cast<int>(lxHi),
            static_cast<int>(lyLo), static_cast<int>(lyHi));
  }

  const QVN_AUTO_LCE_TUNING_T& t = m_rEnvInfo.rLCETuning;
  // A tuned crop ratio outside 1..100 falls back to 83 percent.
  m_u4FaceCropRatioX = (t.i4FaceCropRatioX >= 1 && t.i4FaceCropRatioX <= 100) ? t.i4FaceCropRatioX : 83;
  m_u4FaceCropRatioY = (t.i4FaceCropRatioY >= 1 && t.i4FaceCropRatioY <= 100) ? t.i4FaceCropRatioY : 83;
  Crop(xLo, xHi, m_u4FaceCropRatioX);
  Crop(yLo, yHi, m_u4FaceCropRatioY);
  // The window stays on the map whatever the box said.
  if (w > 0 && xHi > w - 1) xHi = w - 1;
  if (w > 0 && xLo > w - 1) xLo = w - 1;
  if (h > 0 && yHi > h - 1) yHi = h - 1;
  if (h > 0 && yLo > h - 1) yLo = h - 1;
  m_u4LCSXLow = xLo;
  m_u4LCSXHi = xHi;
  m_u4LCSYLow = yLo;
  m_u4LCSYHi = yHi;
  LCE_DBG("Crop u4LCSXLow:%d u4LCSXHi:%d u4LCSYLow:%d u4LCSYHi:%d\n", static_cast<int>(xLo), static_cast<int>(xHi),
          static_cast<int>(yLo), static_cast<int>(yHi));

  memset(m_u4FaceWinHist, 0, sizeof(m_u4FaceWinHist));
  memset(m_u4FaceWinAccuHist, 0, sizeof(m_u4FaceWinAccuHist));
  uint32_t hiBin = 0;
  // loBin starts above every bin and hiBin at the lowest bin, so the first counted cell sets both.
  uint32_t loBin = 128;
  uint32_t rIdx = 0;
  bool counted = false;
  const uint32_t brightTH = m_u4BrightTH > 127 ? 127 : m_u4BrightTH;
  // The scan needs a non-empty window no larger than the map. Rows are u4FrameWidth values apart
  // in pLCSO.
  if (xLo <= xHi && yLo <= yHi && yHi - yLo < h && xHi - xLo < w && lcs.pLCSO != nullptr) {
    for (uint32_t y = yLo; y <= yHi; ++y) {
      const uint16_t* row = lcs.pLCSO + static_cast<size_t>(y) * lcs.u4FrameWidth;
      for (uint32_t x = xLo; x <= xHi; ++x) {
        // Each bin covers 32 map values. Example: value 1000 >> 5 = bin 31; the bounds below
        // multiply by 32 to return to the map scale.
        const uint32_t b = static_cast<uint32_t>(row[x] >> 5) & 127u;
        ++m_u4FaceWinHist[b];
        if (b < loBin) loBin = b;
        if (b > hiBin) hiBin = b;
        counted = true;
      }
    }
    uint32_t run = 0;
    for (int i = 0; i < 128; ++i) {
      run += m_u4FaceWinHist[i];
      m_u4FaceWinAccuHist[i] = run;
    }
    // The bright ratio is held at 700 per mille or more, so the level searched for is at most 300.
    if (m_u4FaceBrightRatio < 700) m_u4FaceBrightRatio = 700;
    // The accumulated counts up to brightTH become per-mille shares of the cells in those bins;
    // cells in brighter bins are left out.
    const uint64_t total = m_u4FaceWinAccuHist[brightTH];
    if (total != 0) {
      for (uint32_t i = 0; i <= brightTH; ++i) m_u4FaceWinAccuHist[i] = lce_util::PerMille(m_u4FaceWinAccuHist[i], total);
      const uint32_t level = 1000u - m_u4FaceBrightRatio;
      // rIdx is the bin whose share equals the level, or the last bin before the share passes it.
      // Example: level 300 with shares 250 at bin 9 and 320 at bin 10 gives rIdx 9.
      for (uint32_t i = 0; i <= brightTH; ++i) {
        if (m_u4FaceWinAccuHist[i] == level) {
          rIdx = i;
          break;
        }
        if (m_u4FaceWinAccuHist[i] > level) {
          rIdx = i == 0 ? 0 : i - 1;
          break;
        }
      }
    }
  }
  LCE_DBG("HiBound:%d LoBound:%d m_u4BrightTH:%d rIdx:%d\n", static_cast<int>(hiBin), static_cast<int>(loBin),
          static_cast<int>(brightTH), static_cast<int>(rIdx));
  // No counted cell, or a range starting at bin 0, leaves the bounds equal, and FaceEnhance then
  // skips the curve change.
  if (rIdx == 0 || !counted) {
    m_u4FaceHiBound = m_u4FaceLoBound;
  } else {
    m_u4FaceLoBound = 32 * rIdx;
    m_u4FaceHiBound = 32 * (hiBin < brightTH ? hiBin : brightTH);
    LCE_DBG("m_u4FaceHiBound:%d m_u4FaceLoBound:%d\n", static_cast<int>(m_u4FaceHiBound),
            static_cast<int>(m_u4FaceLoBound));
  }
}

// Returns the face curve's output at bound by linear interpolation and sets p0 and p1 to the
// enclosing points. Below P[0] both are 0 and the line runs from the origin. Past P[7] both are 7
// and the line runs to (3700, 3700). Equal p0 and p1 are what modifyLCECurve reads as a face too
// dark or too bright. Example: P = 1200 and 1800 with O = 1400 and 2000 puts bound 1500 at 1700.
int LceCore::calFaceCurrGain(unsigned int bound, int& p0, int& p1) {
  const int32_t* P = m_i4FaceTC_P;
  const int32_t* O = m_i4FaceTC_O;
  if (bound < static_cast<uint32_t>(P[0])) {
    p0 = p1 = 0;
    return P[0] == 0 ? 0
                     : lce_util::SaturatingCast<int32_t>(
                           lce_util::RoundDiv(static_cast<int64_t>(O[0]) * bound, P[0]));
  }
  p0 = p1 = 7;
  // The search takes the first point above bound, so it relies on the inputs increasing.
  for (int k = 1; k < LCE_CURVE_POINTS; ++k) {
    if (bound < static_cast<uint32_t>(P[k])) {
      p1 = k;
      p0 = k - 1;
      break;
    }
  }
  if (p0 == 7)
    return P[7] == 3700 ? O[7] : lce_util::SaturatingCast<int32_t>(Interp64(bound, P[7], 3700, O[7], 3700));
  const int gain = lce_util::SaturatingCast<int32_t>(Interp64(bound, P[p0], P[p1], O[p0], O[p1]));
  LCE_DBG("bound:%d FACE_TC_P[p0]:%d FACE_TC_P[p1]:%d FACE_TC_O[p0]:%d FACE_TC_O[p1]:%d resultGain:%d\n",
          static_cast<int>(bound), P[p0], P[p1], O[p0], O[p1], gain);
  return gain;
}

void LceCore::modifyLCECurve(LCE_AE_INFO_T ae) {
  const QVN_AUTO_LCE_TUNING_T& t = m_rEnvInfo.rLCETuning;
  m_i4FaceAlgoSel = ae.bFaceNewAlgo;
  m_u4FaceMaxGain = ae.u4MaxGain;

  // Down ratios by half LV index.
  const int l = m_i4LVIdx_L >> 1;
  const int h = m_i4LVIdx_H >> 1;
  const int32_t* T = t.i4FaceDownRatioTbl;
  const int64_t ratioA = 10 * h == 10 * l ? T[l] : Interp64(m_i4LV, 10 * l, 10 * h, T[l], T[h]);
  const int64_t ratioB =
      10 * (h + 9) == 10 * (l + 9) ? T[l + 9] : Interp64(m_i4LV, 10 * (l + 9), 10 * (h + 9), T[l + 9], T[h + 9]);

  memset(m_i4OriTC_P, 0, sizeof(m_i4OriTC_P));
  memset(m_i4OriTC_O, 0, sizeof(m_i4OriTC_O));
  int32_t* P = m_i4FaceTC_P;
  int32_t* O = m_i4FaceTC_O;
  // The face curve starts as a copy of the working curve, which is replaced only at the end of
  // this method.
  memcpy(P, m_i4TC_P, sizeof(m_i4FaceTC_P));
  memcpy(O, m_i4TC_O, sizeof(m_i4FaceTC_O));

  // The low bound is raised to at least the midpoint of input points 1 and 2, and the raise is
  // kept in the member.
  const uint32_t mid12 = static_cast<uint32_t>((static_cast<int64_t>(m_i4TC_P[1]) + m_i4TC_P[2]) / 2);
  if (mid12 > m_u4FaceLoBound) m_u4FaceLoBound = mid12;
  const uint32_t lo = m_u4FaceLoBound;
  const uint32_t hi = m_u4FaceHiBound;
  int a0, a1, b0, b1;
  const int curLo = calFaceCurrGain(lo, a0, a1);
  LCE_DBG("currLowLCEGain:%d m_u4FaceLoBound:%d Lobound_p0:%d Lobound_p1:%d\n", curLo, static_cast<int>(lo), a0, a1);
  const int curHi = calFaceCurrGain(hi, b0, b1);
  LCE_DBG("currHiLCEGain:%d m_u4FaceHiBound:%d Hibound_p0:%d Hibound_p1:%d\n", curHi, static_cast<int>(hi), b0, b1);

  // Control points of the face range.
  int f0, f1;
  // A bound outside the curve's range takes the outer enclosing points. A single shared point
  // becomes the pair (6, 7) at the top or (f0, f0 + 1) elsewhere.
  if (a0 == a1 || b0 == b1) {
    f0 = a0;
    f1 = b1;
    if (f0 == f1) {
      if (f0 == 7) {
        f0 = 6;
      } else {
        f1 = f0 + 1;
      }
    }
    LCE_DBG("Face_too_dark_or_too_bright!\n");
  } else {
    if (a1 == b1) {
      f0 = a0;
      f1 = a1;
    } else {
      const uint32_t pu = static_cast<uint32_t>(P[a1]);
      const uint32_t pl = static_cast<uint32_t>(P[a0]);
      // Each bound picks its nearer enclosing point. Example: lo = 1300 between 1200 and 1800
      // picks a0. When both pick the same point, points 2 and 3 are used at the bottom; otherwise
      // the pair extends toward the side with more room.
      f0 = pu - lo < lo - pl ? a1 : a0;
      f1 = static_cast<uint32_t>(P[b1]) - hi < hi - static_cast<uint32_t>(P[b0]) ? b1 : b0;
      if (f0 == f1) {
        if (f0 <= 2) {
          f0 = 2;
          f1 = 3;
        } else if (static_cast<uint32_t>(P[f0]) - lo <= hi - static_cast<uint32_t>(P[f0])) {
          f1 = f0 + 1;
        } else {
          f0 = f0 - 1;
        }
      }
    }
    LCE_DBG("m_i4ctrlPoint_f0:%d m_i4ctrlPoint_f1:%d\n", f0, f1);
  }
  m_i4ctrlPoint_f0 = f0;
  m_i4ctrlPoint_f1 = f1;

  // One straight face segment: the high point moves next to the low one and
  // the points after it are spread toward the point after the old one.
  const int n = f1 - f0;
  // Example: f0 = 2, f1 = 5 gives n = 3. Point 3 takes point 5, and points 4 and 5 move a third
  // and two thirds of the way from there to the old point 6, or to (3699, 3699) when f1 is 7.
  if (n >= 2) {
    const int32_t nextP = f1 == 7 ? 3699 : P[f1 + 1];
    const int32_t nextO = f1 == 7 ? 3699 : O[f1 + 1];
    P[f0 + 1] = P[f1];
    O[f0 + 1] = O[f1];
    const int32_t baseP = P[f0 + 1];
    const int32_t baseO = O[f0 + 1];
    for (int tt = 1; tt < n; ++tt) {
      P[f0 + 1 + tt] = lce_util::SaturatingCast<int32_t>(Interp64(tt, 0, n, baseP, nextP));
      O[f0 + 1 + tt] = lce_util::SaturatingCast<int32_t>(Interp64(tt, 0, n, baseO, nextO));
    }
    f1 = f0 + 1;
    m_i4ctrlPoint_f1 = f1;
  }

  // Face gain on the log scale.
  int64_t gain = 0;
  // A zero FDY, or FDY at or above FDT, gives no face gain, and m_bAfterFaceEnhance is not set
  // here.
  if (ae.u4FDY == 0 || ae.u4FDY >= ae.u4FDT) {
    m_u4AEGain = 0;
    LCE_DBG("u4AEGain: 0, FDY:%d, FDT:%d \n", static_cast<int>(ae.u4FDY), static_cast<int>(ae.u4FDT));
  } else {
    // FDT / FDY in 1/1024, above 1024 in this branch. Example: FDY 200, FDT 400 gives 2048, and
    // the log step below turns that into 1024 * log10(2), about 308.
    const uint64_t ratio = (static_cast<uint64_t>(ae.u4FDT) * 1024 + ae.u4FDY / 2) / ae.u4FDY;
    m_u4AEGain = lce_util::SaturatingCast<uint32_t>(ratio);
    LCE_DBG("ori u4AEGain:%d, FDY:%d, FDT:%d \n", static_cast<int>(m_u4AEGain), static_cast<int>(ae.u4FDY),
            static_cast<int>(ae.u4FDT));
    // A non-negative property value overrides the AE flag that chooses between the two gain paths.
    const bool newAlgo = m_i4FaceNewAlgoProp >= 0 ? m_i4FaceNewAlgoProp != 0 : ae.bFaceNewAlgo != 0;
    if (!newAlgo) {
      // The ratio is pulled toward 1024 by the probability weight. Example: weight 128, face
      // probability 512 gives prob 512. Then g = 1024 + (1024 * 512 >> 10) = 1536, and the log
      // gain is about 180.
      const uint64_t prob = (static_cast<uint64_t>(m_u4FaceProbWeight) * ae.u4FaceProb) >> 7;
      const uint64_t g = 1024 + (((static_cast<uint64_t>(m_u4AEGain) - 1024) * prob) >> 10);
      m_u4AEGain =
          lce_util::SaturatingTruncate<uint32_t>(1024.0 * std::log10(static_cast<double>(g) / 1024.0));
      LCE_DBG("prob u4AEGain:%d\n", static_cast<int>(m_u4AEGain));
      // Ceiling along LV between the two tuned ends (signed).
      const int64_t lv = ae.i4LV;
      const int64_t lvLo = m_u4FaceLVLow;
      const int64_t lvHi = m_u4FaceLVHigh;
      const int64_t gLo = m_u4FaceMaxGainLowLV;
      const int64_t gHi = m_u4FaceMaxGainHighLV;
      int64_t ceiling;
      // The ceiling is linear in LV between the two tuned ends and held outside them. Equal ends
      // always take one of the first two branches, so the division never sees zero.
      if (lv >= lvHi) {
        ceiling = gHi;
      } else if (lv <= lvLo) {
        ceiling = gLo;
      } else {
        ceiling = static_cast<int64_t>(static_cast<double>(gLo) +
                                       static_cast<double>(gHi - gLo) * static_cast<double>(lv - lvLo) /
                                           static_cast<double>(lvHi - lvLo));
      }
      LCE_DBG("current LCE MaxAEGain:%d\n", static_cast<int>(ceiling));
      if (static_cast<int64_t>(m_u4AEGain) > ceiling) {
        m_u4AEGain = lce_util::SaturatingCast<uint32_t>(ceiling);
        LCE_DBG("u4AEGain too high, final u4AEGain:%d\n", static_cast<int>(m_u4AEGain));
      }
    } else {
      // The new path takes the log of the full ratio and caps it at the AE maximum gain.
      m_u4AEGain = lce_util::SaturatingTruncate<uint32_t>(
          1024.0 * std::log10(static_cast<double>(m_u4AEGain) / 1024.0));
      LCE_DBG("u4AEGain:%d, u4MaxGain:%d\n", static_cast<int>(m_u4AEGain), static_cast<int>(ae.u4MaxGain));
      if (m_u4AEGain > ae.u4MaxGain) m_u4AEGain = ae.u4MaxGain;
    }
    gain = m_u4AEGain;
    m_bAfterFaceEnhance = 1;
    LCE_DBG("Set m_bAfterFaceEnhance = %d\n", 1);
  }

  // Face points and how far the old curve lay above them.
  const int64_t gainLo = (static_cast<int64_t>(m_i4FaceLoGainRatio) * gain) >> 7;
  const int64_t gainHi = (gain * static_cast<int64_t>(m_i4FaceHiGainRatio)) >> 7;
  P[f0] = lce_util::SaturatingCast<int32_t>(lo);
  O[f0] = lce_util::SaturatingCast<int32_t>(Clamp64(static_cast<int64_t>(lo) + gainLo, INT32_MIN, 3699));
  P[f1] = lce_util::SaturatingCast<int32_t>(hi);
  O[f1] = lce_util::SaturatingCast<int32_t>(Clamp64(static_cast<int64_t>(hi) + gainHi, INT32_MIN, 3699));
  // A negative gain ratio can put a face point far below the scale.
  const int64_t downH = std::max<int64_t>(static_cast<int64_t>(curHi) - O[f1], 0);
  const int64_t downL = std::max<int64_t>(static_cast<int64_t>(curLo) - O[f0], 0);
  LCE_DBG("i4DownGain_L = %d, i4DownGain_H = %d\n", static_cast<int>(downL), static_cast<int>(downH));

  // Points above f1 are lowered by downH, top first, but never below identity. A point that sinks
  // to or below the face high output is placed on the line from that point to the next point,
  // which is already final, or to (3699, 3699).
  if (f1 <= 6) {
    for (int k = 7; k >= f1 + 1; --k) {
      const int64_t lowered = O[k] - downH;
      O[k] = lce_util::SaturatingCast<int32_t>(lowered > P[k] ? lowered : P[k]);
      if (O[k] <= O[f1]) {
        const int32_t x1 = k == 7 ? 3699 : P[k + 1];
        const int32_t y1 = k == 7 ? 3699 : O[k + 1];
        O[k] = lce_util::SaturatingCast<int32_t>(Interp64(P[k], P[f1], x1, O[f1], y1));
      }
    }
  }
  if (f0 >= 2) {
    // Points below f0 are lowered by ratio * downL / 128, with ratioA up to input 1600, 128 from
    // 2400 and ratioB between. Once a point reaches the face low output, it and the rest up to f0
    // go on the line toward it and the loop ends. Otherwise the point is raised to at least the
    // lift. Example: fixed 1000, P = 500, gainLo 200 gives 512 * 1200 >> 10 = 600.
    for (int k = 1; k < f0; ++k) {
      const int64_t ratio = P[k] <= 1600 ? ratioA : (P[k] >= 2400 ? 128 : ratioB);
      const int64_t down = (ratio * downL) >> 7;
      const int64_t lowered = O[k] - down;
      O[k] = lce_util::SaturatingCast<int32_t>(lowered > P[k] ? lowered : P[k]);
      LCE_DBG("P%d, i4DownRatio = %d, i4DownGain = %d\n", k, static_cast<int>(ratio), static_cast<int>(down));
      if (O[k] >= O[f0]) {
        for (int j = k; j < f0; ++j)
          O[j] = lce_util::SaturatingCast<int32_t>(Interp64(P[j], P[j - 1], P[f0], O[j - 1], O[f0]));
        break;
      }
      const int64_t fixed = t.i4FixedPt1;
      const int64_t lift =
          (P[k] < fixed && fixed > 0) ? (((static_cast<int64_t>(P[k]) * 1024 / fixed) * (gainLo + fixed)) >> 10)
                                      : P[k] + gainLo;
      if (lift > O[k]) O[k] = lce_util::SaturatingCast<int32_t>(lift);
    }
  }
  LCE_DBG("     TC_P[0] = %d,      TC_P[1] = %d,      TC_P[2] = %d,      TC_P[3] = %d,      TC_P[4] = %d,      "
          "TC_P[5] = %d,      TC_P[6] = %d,      TC_P[7] = %d\n",
          m_i4TC_P[0], m_i4TC_P[1], m_i4TC_P[2], m_i4TC_P[3], m_i4TC_P[4], m_i4TC_P[5], m_i4TC_P[6], m_i4TC_P[7]);
  LCE_DBG("FACE_TC_P[0] = %d, FACE_TC_P[1] = %d, FACE_TC_P[2] = %d, FACE_TC_P[3] = %d, FACE_TC_P[4] = %d, "
          "FACE_TC_P[5] = %d, FACE_TC_P[6] = %d, FACE_TC_P[7] = %d\n",
          P[0], P[1], P[2], P[3], P[4], P[5], P[6], P[7]);

  // The pre-face curve is kept for the debug record, and the face curve replaces the working
  // curve, which SWLCE_v3p0 constrains next.
  memcpy(m_i4OriTC_P, m_i4TC_P, sizeof(m_i4OriTC_P));
  memcpy(m_i4OriTC_O, m_i4TC_O, sizeof(m_i4OriTC_O));
  memcpy(m_i4TC_P, P, sizeof(m_i4TC_P));
  memcpy(m_i4TC_O, O, sizeof(m_i4TC_O));
}
