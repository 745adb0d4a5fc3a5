// Autofocus object: contrast search steps, peak fit and shared search helpers.

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "af_algo_control.h"
#include "qvn_platform_log.h"

// Runs one step of the contrast autofocus seek. On each frame runAFSEEK records the lens position,
// aim and focus values for the current step, refreshes the curve extremes through findMaxMin and
// sets the thresholds. It then decides whether to reverse, stop at a peak or move to the next
// table position. A stop calls findPeak, which fits three samples around the maximum, using
// searchFitPositions for the positions and swapping in face or zoom-effect extracted values when
// they exist. State is held in AfcAlgo members: the step count in m_sFvMain.i4StepNum indexes
// every per-step array and is kept below AF_CURVE_MAX, and m_i4AFState carries each frame's
// outcome.
#define AFC_TAG "AfAlgoC"

namespace NS3A {

namespace {


// 1000 x 2^(i/100), rounded.
struct TwoHatTable {
  // Index i holds 2^(i/100) in thousandths, so entries 0..99 cover one doubling: v[0] is 1000,
  // v[50] is 1414 and v[99] is 1986.
  uint32_t v[100];
  TwoHatTable() {
    for (int i = 0; i < 100; ++i) v[i] = static_cast<uint32_t>(lround(1000.0 * pow(2.0, i / 100.0)));
  }
};
// Built once at static initialisation; getTwoHat reads it and scales the entry by a whole power of
// two.
const TwoHatTable kTwoHat;

// Indices found on one curve: maxI is the peak sample, l and r are the lowest samples on each side
// in lens order, and minI is the lower of those two.
struct Extremum {
  int32_t maxI, minI, l, r;
};

// Scans samples 0..n inclusive, so v must hold n+1 entries. The first strict maximum wins ties.
// The left minimum is searched before the peak and the right one from the peak on, so r can equal
// maxI. When downward is set the sides swap, because indices then run against lens position.
// Example v={5,9,3,7}, n=3: maxI 1, lmin 0, rmin 2, so l=0, r=2, and minI=2 because 3<5, with ties
// going to r. An n of zero or less returns all zeros.
template <typename T>
Extremum ScanCurve(const T* v, int32_t n, bool downward) {
  Extremum e{0, 0, 0, 0};
  if (n <= 0) return e;
  int32_t mx = 0;
  for (int32_t k = 1; k <= n; ++k) {
    if (static_cast<int64_t>(v[k]) > static_cast<int64_t>(v[mx])) mx = k;
  }
  int32_t lmin = 0;
  for (int32_t k = 1; k < mx; ++k) {
    if (static_cast<int64_t>(v[k]) < static_cast<int64_t>(v[lmin])) lmin = k;
  }
  int32_t rmin = mx;
  for (int32_t k = mx + 1; k <= n; ++k) {
    if (static_cast<int64_t>(v[k]) < static_cast<int64_t>(v[rmin])) rmin = k;
  }
  e.maxI = mx;
  e.l = downward ? rmin : lmin;
  e.r = downward ? lmin : rmin;
  e.minI = static_cast<int64_t>(v[e.l]) < static_cast<int64_t>(v[e.r]) ? e.l : e.r;
  return e;
}

}  // namespace

// Reads one of four NVRAM back-jump distances; the index is clamped to 0..3 and a negative entry
// counts as 0.
int32_t AfcAlgo::backJumpDistance(int32_t i) const {
  const int32_t j = m_sNVRAM.i4BackJump[i < 0 ? 0 : (i > 3 ? 3 : i)];
  return j < 0 ? 0 : j;
}

// Grades the gap |a-b| from 0 to 4 by testing the distances from index 3 down, so the first one
// exceeded decides. Example with distances {10,20,40,80} and a gap of 30: it is not above 80 or 40
// but is above 20, so the result is 3. The difference is taken in 64 bits so it cannot overflow.
int32_t AfcAlgo::BackJump(int32_t a, int32_t b) {
  const int64_t d = llabs(static_cast<int64_t>(a) - b);
  if (d > backJumpDistance(3)) return 4;
  if (d > backJumpDistance(2)) return 3;
  if (d > backJumpDistance(1)) return 2;
  if (d > backJumpDistance(0)) return 1;
  return 0;
}

// No DC offset is applied: every mode gives 0.
int64_t AfcAlgo::getFV_DC(FV_MODE_T) { return 0; }

// Interpolates the minimum focus-value threshold for the current ISO from up to eight tuning
// points; fewer than two points give 0. At or above the last ISO the last segment is used, below
// the first ISO the first one, otherwise the segment that holds the ISO. Example: ISO points
// {100,200,400,800} and ISO 300 pick segment 1, between 200 and 400. FV_MODE_1 reads i4MinThFv1,
// any other mode i4MinTh.
int64_t AfcAlgo::getMIN_TH(FV_MODE_T mode) {
  NVRAM_AF_THRES th = m_sHwTuning;
  const int32_t cnt = th.i4ISONum > 8 ? 8 : th.i4ISONum;
  if (cnt < 2) return 0;
  const int32_t x = m_i4ISO;
  int32_t i = cnt - 2;
  if (x < th.i4ISO[cnt - 1]) {
    i = 0;
    for (int32_t k = 0; k + 1 < cnt; ++k) {
      if (th.i4ISO[k] <= x && x < th.i4ISO[k + 1]) i = k;
    }
  }
  const int32_t* y = mode == FV_MODE_1 ? th.i4MinThFv1 : th.i4MinTh;
  const int32_t r = get1DInterpolation(x, th.i4ISO[i], th.i4ISO[i + 1], y[i], y[i + 1]);
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[getMIN_TH] X %d (%d) %d, Y %d (%d) %d\n", th.i4ISO[i], x,
                       th.i4ISO[i + 1], y[i], r, y[i + 1]);
  }
  return r;
}

// Bilinear interpolation in integers. a and b interpolate along x on the two y rows, then the
// result interpolates between them along y. Adding half the span before dividing rounds positive
// quotients to the nearest value. Example x1=0, x2=10, x=5, v11=100, v21=200: a = 100 + (500+5)/10
// = 150. A zero span on either axis skips that step, taking v11 and v12, or a.
int64_t AfcAlgo::getInterpolation(AF_INTERP0LATE p) {
  int64_t a = p.v11;
  int64_t b = p.v12;
  if (p.x1 != p.x2) {
    a = p.v11 + ((p.x - p.x1) * (p.v21 - p.v11) + (p.x2 - p.x1) / 2) / (p.x2 - p.x1);
    b = p.v12 + ((p.x - p.x1) * (p.v22 - p.v12) + (p.x2 - p.x1) / 2) / (p.x2 - p.x1);
  }
  if (p.y1 == p.y2) return a;
  return a + ((p.y - p.y1) * (b - a) + (p.y2 - p.y1) / 2) / (p.y2 - p.y1);
}

// Reads a raw statistic chosen by mode. Modes 0, 3, 4 and 5 sum the G, B, R or count field over
// the scene windows. Modes 1, 6, 8 and 10 return one spot-window field. Modes 2, 7, 9 and 11
// return one multi-window entry. Any other mode gives 0.
int64_t AfcAlgo::getRWValue(int32_t mode) {
  switch (mode) {
    case 0:
    case 3:
    case 4:
    case 5: {
      if (m_i4SceWinNum < 1) return 0;
      // At most AF_SCEWIN_MAX windows are summed; the sum is kept unsigned and cast to int64 on
      // return.
      const int32_t n = m_i4SceWinNum > AF_SCEWIN_MAX ? AF_SCEWIN_MAX : m_i4SceWinNum;
      const uint64_t* src = mode == 0 ? m_sSceWin.u8GSum
                            : mode == 3 ? m_sSceWin.u8BSum
                            : mode == 4 ? m_sSceWin.u8RSum
                                        : m_sSceWin.u8SCnt;
      uint64_t s = 0;
      for (int32_t i = 0; i < n; ++i) s += src[i];
      return static_cast<int64_t>(s);
    }
    case 1: return static_cast<int64_t>(m_sSpotWin.u8GSum);
    case 6: return static_cast<int64_t>(m_sSpotWin.u8SCnt);
    case 8: return static_cast<int64_t>(m_sSpotWin.u8FvW);
    case 10: return static_cast<int64_t>(m_sSpotWin.u8Aux1);
    case 2:
    case 7:
    case 9:
    case 11: {
      // Uses the configured sub-window when it lies inside [0, m_i4MulWinNum), else the middle
      // one: with 9 windows and no valid choice, k is 4. An index outside the array gives 0.
      int32_t k = (m_i4HbFsSubWin >= 0 && m_i4HbFsSubWin < m_i4MulWinNum) ? m_i4HbFsSubWin : m_i4MulWinNum / 2;
      if (k < 0 || k >= AF_MULWIN_MAX) return 0;
      const uint64_t v = mode == 2 ? m_sMulWin.u8GSum[k]
                         : mode == 7 ? m_sMulWin.u8SCnt[k]
                         : mode == 9 ? m_sMulWin.u8FvW[k]
                                     : m_sMulWin.u8Aux1[k];
      return static_cast<int64_t>(v);
    }
    default:
      return 0;
  }
}

// Returns the gain 2^(q + r/100), where q and r are the quotient and remainder of |x| divided by
// n; with n = 100 this is 2^(|x|/100). Example n=100, x=250: q is 2, r is 50, f = 4 x 1.414 =
// 5.656. A positive x returns f; zero or negative x returns its reciprocal, so x=-250 gives about
// 0.177 and x=0 gives 1. An n below 1 returns 1.
float AfcAlgo::getTwoHat(int32_t x, int32_t n) {
  if (n < 1) return 1.0f;
  const int64_t a = llabs(static_cast<int64_t>(x));
  int64_t q = a / n;
  int64_t r = a % n;
  // r passes 99 only when n is above 100; clamping q to 9 and r to 99 keeps the shift and the
  // table index in range.
  q = q < 0 ? 0 : (q > 9 ? 9 : q);
  r = r < 0 ? 0 : (r > 99 ? 99 : r);
  const float f = static_cast<float>(1 << q) * static_cast<float>(kTwoHat.v[r]) / 1000.0f;
  float res;
  if (x > 0) res = f;
  else res = f == 0.0f ? 1024.0f : 1.0f / f;
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "nGSdbgIdx [%d], (%d) 2^%d = 2^%d * 2^%d, %.3f = %.3f * %.3f, r %.3f\n",
                       static_cast<int32_t>(r), x, x, static_cast<int32_t>(q), static_cast<int32_t>(r),
                       static_cast<double>(f), static_cast<double>(1 << q), kTwoHat.v[r] / 1000.0,
                       static_cast<double>(res));
  }
  return res;
}

// Returns 1 when three conditions hold, otherwise 0. The lens must be at or below the flat-FV
// table position, and the sky-scene angle must be below the camera angle. Either a bright sky must
// hold (LV above m_i4SkySceneLV with profile flag 1 set) or a dark night (LV below
// m_i4NightScenceLV with profile flag 2 set).
int32_t AfcAlgo::isFlatSky() {
  int32_t idx = m_i4FlatFVActiveIdx;
  if (idx < 0) idx = 0;
  // With an empty table idx goes negative here and the reference position falls back to 0.
  if (idx > m_i4TblNum - 1) idx = m_i4TblNum - 1;
  const int32_t tblPos = idx >= 0 ? m_i4TblPos[idx] : 0;
  const int32_t pos = getCurPos();
  const bool near = pos <= tblPos;
  const bool tilted = m_i4SkySceneAngle < m_i4CameraAngle;
  // A sky LV of zero or less turns off the sky case; a night LV of zero turns off the night case.
  const bool sky = m_i4SkySceneLV > 0 && m_i4CurLV > m_i4SkySceneLV && m_i4ProfileFlat[1] == 1;
  const bool night = m_i4NightScenceLV != 0 && m_i4CurLV < m_i4NightScenceLV && m_i4ProfileFlat[2] == 1;
  const int32_t res = (near && tilted && (sky || night)) ? 1 : 0;
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[flatSky] pos %d(%d), angle %d(%d), LV %d flat sky %d(%d), night %d(%d), res %d",
                       pos, tblPos, m_i4CameraAngle, m_i4SkySceneAngle, m_i4CurLV, m_i4ProfileFlat[1],
                       m_i4SkySceneLV, m_i4ProfileFlat[2], m_i4NightScenceLV, res);
  }
  return res;
}

// Returns 1 only when the zoom effect is on, the ROI selection is not 4 and no contrast fallback
// is active.
int32_t AfcAlgo::ZE_CheckROICompCondition() {
  return (m_i4ZEEnable != 0 && m_sAFOutput.i4ROISel != 4 && m_i4ContrastFallback == 0) ? 1 : 0;
}

// Refreshes the maximum and minimum indices of the main, second and aux curves over steps 0..n.
void AfcAlgo::findMaxMin() {
  int32_t n = m_sFvMain.i4StepNum;
  // ScanCurve reads index n inclusive, so n stays one below the array size.
  if (n >= AF_CURVE_MAX) n = AF_CURVE_MAX - 1;
  // Direction comes from the first two positions: a falling position means the lens walks
  // downward, and all three curves use that direction. With no second step the scan counts as
  // upward.
  const bool down = n >= 1 && m_i4SearchPos[1] < m_i4SearchPos[0];
  const Extremum a = ScanCurve(m_sFvMain.u8Fv, n, down);
  const Extremum b = ScanCurve(m_sFvSecond.i8Fv, n, down);
  const Extremum c = ScanCurve(m_sFvAux.i8Fv, n, down);
  m_sFvMain.i4MaxIdx = a.maxI;
  m_sFvMain.i4MinIdx = a.minI;
  m_sFvMain.i4MinLIdx = a.l;
  m_sFvMain.i4MinRIdx = a.r;
  m_sFvSecond.i4MaxIdx = b.maxI;
  m_sFvSecond.i4MinIdx = b.minI;
  m_sFvSecond.i4MinLIdx = b.l;
  m_sFvSecond.i4MinRIdx = b.r;
  m_sFvAux.i4MaxIdx = c.maxI;
  m_sFvAux.i4MinIdx = c.minI;
  m_sFvAux.i4MinLIdx = c.l;
  m_sFvAux.i4MinRIdx = c.r;
  if (m_i4DbgEnable && m_i4LogEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[AppAF][L] %d[M] %d, [R] %d, [min] %d", a.l, a.maxI, a.r, a.minI);
  }
}

namespace {

// Percentage of v against the centre value c, for the refinement logs.
int32_t PctOf(int64_t v, int64_t c) {
  // Example v=80, c=200 gives 40; a zero centre gives 0 instead of dividing.
  return c == 0 ? 0 : SaturatingCast<int32_t>(MulDivSaturating(v, 100, c));
}

}  // namespace

// Logs three values, each with its percentage of the middle value, the middle shown as 100; a zero
// middle prints (0) for all three.
void AfcAlgo::logRefineTriple(const char* head, const char* valueTag, const int64_t* v) {
  if (v[1] == 0) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "%s %s %10lld(0) %10lld(0) %10lld(0)\n", head, valueTag,
                       static_cast<long long>(v[0]), static_cast<long long>(v[1]), static_cast<long long>(v[2]));
  } else {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "%s %s %10lld(%d%%) %10lld(%d%%) %10lld(%d%%)\n", head, valueTag,
                       static_cast<long long>(v[0]), PctOf(v[0], v[1]), static_cast<long long>(v[1]), 100,
                       static_cast<long long>(v[2]), PctOf(v[2], v[1]));
  }
}

// Fills px with the reported positions of steps first..first+2. When all three position errors lie
// within 2 codes of their median, each position is replaced by its aim plus that median, so one
// common offset is kept and per-step jitter drops out. Example: positions {100,121,140} and aims
// {98,118,138} give errors {2,3,2} and median 2, so px becomes {100,120,140}. Otherwise the
// reported positions stay.
void AfcAlgo::searchFitPositions(int32_t first, double px[3]) const {
  int64_t err[3];
  for (int i = 0; i < 3; ++i) {
    const int32_t k = first + i;
    err[i] = static_cast<int64_t>(m_i4SearchPos[k]) - m_i4SearchAim[k];
    px[i] = m_i4SearchPos[k];
  }
  // The median error: a report that lagged onto the next step a code away
  // is one off the others.
  const int64_t mid = std::max(std::min(err[0], err[1]), std::min(std::max(err[0], err[1]), err[2]));
  for (int64_t e : err) {
    if (llabs(e - mid) > 2) return;
  }
  for (int i = 0; i < 3; ++i) px[i] = static_cast<double>(m_i4SearchAim[first + i] + mid);
}

// Returns the lens position of the focus peak, clipped to the lens bounds. It first checks for an
// edge peak, then fits three samples around the chosen curve's maximum. Outside full-scan modes it
// refits with face or zoom-effect extracted values where they exist, using compensated positions.
int32_t AfcAlgo::findPeak(FV_MODE_T mode) {
  const AF_FV_EXTRACT_T& fr = m_sFvExtract;
  const AF_ZE_EXTRACT_T& zr = m_sZEExtract;
  // Extract lengths are clipped to [0, kExtSteps].
  const int32_t fCnt = AfClip(fr.i4Len, 0, kExtSteps);
  const int32_t zCnt = AfClip(zr.i4Len, 0, kExtSteps);
  // Face refinement needs face AF on and extracted steps; zoom-effect refinement needs extraction
  // on, with multi-zone and face detection off.
  const bool face = m_i4FaceAFOn == 1 && fCnt > 0;
  const bool zoom = ZE_EnableExtract() && m_i4MultiZoneEnable == 0 && m_i4FDStatus == 0;
  // An extracted or plain curve whose maximum lies at its end has no peak to
  // fit: the end position stands.
  auto edge = [&](int32_t pos, int32_t kind) {
    m_i4EdgePeak = 1;
    AFDebugFinalCurve(kind);
    return clipValue(pos, m_i4LBound, m_i4RBound);
  };
  // A maximum that sits on a side minimum, at index 0 or at index n-1 or beyond, counts as an
  // edge; with n=100, maxI 0 or 99 is an edge and 1..98 is not.
  auto atEnd = [](int32_t maxI, int32_t l, int32_t r, int32_t n) {
    return maxI == l || maxI == r || maxI < 1 || maxI > n - 2;
  };
  // The edge test uses the face curve when its fit is flagged, else the zoom-effect curve when it
  // has steps, else the aux curve for FV_MODE_AUX and the main curve for any other mode. The edge
  // kind is logged as 0 face, 1 zoom, 2 aux or 3 main.
  if (face && fr.fitFlag == 1) {
    if (atEnd(fr.i4MaxIdx, fr.i4MinLIdx, fr.i4MinRIdx, kExtSteps)) {
      return edge(fr.i4Pos[AfClip(fr.i4MaxIdx, 0, kExtSteps - 1)], 0);
    }
  } else if (zoom && zCnt > 0) {
    if (atEnd(zr.i4MaxIdx, zr.i4MinLIdx, zr.i4MinRIdx, kExtSteps)) {
      return edge(zr.i4Pos[AfClip(zr.i4MaxIdx, 0, kExtSteps - 1)], 1);
    }
  } else {
    const bool c = mode == FV_MODE_AUX;
    const int32_t maxI = c ? m_sFvAux.i4MaxIdx : m_sFvMain.i4MaxIdx;
    if (atEnd(maxI, c ? m_sFvAux.i4MinLIdx : m_sFvMain.i4MinLIdx, c ? m_sFvAux.i4MinRIdx : m_sFvMain.i4MinRIdx,
              AF_CURVE_MAX)) {
      // The plain curve reports the stand position recorded for that step.
      return edge(m_i4SearchStand[AfClip(maxI, 0, AF_CURVE_MAX - 1)], c ? 2 : 3);
    }
  }
  // Fit on the curve the mode selects, around its own maximum.
  int32_t m = mode == FV_MODE_1 ? m_sFvMain.i4MaxIdx : mode == FV_MODE_AUX ? m_sFvAux.i4MaxIdx : m_sFvSecond.i4MaxIdx;
  // Clipping to [1, AF_CURVE_MAX-2] keeps m-1 and m+1 inside the curve.
  m = AfClip(m, 1, AF_CURVE_MAX - 2);
  int64_t v[3];
  double px[3];
  double py[3];
  for (int i = 0; i < 3; ++i) {
    const int32_t k = m - 1 + i;
    v[i] = mode == FV_MODE_1 ? static_cast<int64_t>(m_sFvMain.u8Fv[k])
           : mode == FV_MODE_AUX ? m_sFvAux.i8Fv[k]
                                 : m_sFvSecond.i8Fv[k];
    py[i] = static_cast<double>(v[i]);
  }
  searchFitPositions(m - 1, px);
  int32_t vertex = oneDpolyFit(3, px, py);
  if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "findPeak %d", vertex);
  // Modes 7, 8 and 10 return the first fit without refinement.
  const bool fullScan = m_eAFMode == 7 || m_eAFMode == 8 || m_eAFMode == 10;
  if (!fullScan) {
    if (m_i4DbgEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                         "[Speed][DpComp][BasicFaceAF] ------ findPeak %d pos (%d,%d,%d) vlu (%lld,%lld,%lld)\n", vertex,
                         m_i4SearchPos[m - 1], m_i4SearchPos[m], m_i4SearchPos[m + 1], static_cast<long long>(v[0]),
                         static_cast<long long>(v[1]), static_cast<long long>(v[2]));
    }
    const int32_t skip = m_i4MultiZoneEnable;
    AFDebug(36, static_cast<uint32_t>(m_i4FvExtractEnableCopy), 0, skip);
    AFDebugFitPoints(m - 1, px, py, vertex, skip);
    keepZoneFitPos(0, px);
    int32_t centre = m;
    if (face) {
      const int32_t F = fr.i4MaxIdx;
      if (m_i4LogEnable) {
        platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[BasicFaceAF] fit cnt %d/%d, m_sFvExtract.fitFlag %d\n",
                           fr.i4FitCnt, 100, fr.fitFlag);
      }
      // Only an interior face maximum has neighbours to fit on; otherwise the search-curve samples
      // stay.
      if (F > 0 && F < fCnt - 1) {
        const int64_t org[3] = {fr.i8Org[F - 1], fr.i8Org[F], fr.i8Org[F + 1]};
        const int64_t ext[3] = {fr.i8Ext[F - 1], fr.i8Ext[F], fr.i8Ext[F + 1]};
        if (m_i4DbgEnable) {
          platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[BasicFaceAF] orgIDX %10d       %10d       %10d\n", m - 1, m,
                             m + 1);
          logRefineTriple("[BasicFaceAF]", "orgFV ", v);
          platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[BasicFaceAF] 6x6IDX %10d       %10d       %10d\n", F - 1, F,
                             F + 1);
          logRefineTriple("[BasicFaceAF]", "sum36 ", org);
          logRefineTriple("[BasicFaceAF]", "wsum36", ext);
        }
        AFDebug(106, static_cast<uint32_t>(fr.i4FitCnt), 0);
        // Each vote entry gets 16 bytes and the head 32. snprintf returns the untruncated length,
        // so once output is cut, len reaches the buffer size and later entries are left out of the
        // line while their AFDebug records still run.
        char line[16 * kExtSteps + 32];
        int len = snprintf(line, sizeof(line), "[BasicFaceAF] bin ");
        for (int32_t i = 0; i < fCnt; ++i) {
          if (len > 0 && len < static_cast<int>(sizeof(line))) {
            len += snprintf(line + len, sizeof(line) - static_cast<size_t>(len), "[%d]=%d ", i, fr.i4Vote[i]);
          }
          AFDebug(107, static_cast<uint32_t>(fr.i4Vote[i]), 1);
        }
        if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "%s", line);
        // A fitFlag of 0 keeps the search-curve samples; otherwise the weighted extracted sums
        // replace them and F becomes the fit centre.
        if (fr.fitFlag == 0) {
          AFDebugFinalCurve(3);
        } else {
          for (int i = 0; i < 3; ++i) v[i] = ext[i];
          // From here F indexes the search-step position arrays as the fit centre.
          centre = F;
          AFDebugFinalCurve(0);
        }
      }
    } else if (zoom) {
      const int32_t B = zr.i4MaxIdx;
      if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[ZEE] binMaxIdx: %d \n", B);
      // Only an interior zoom-effect maximum replaces the samples; otherwise the plain-curve kind
      // is logged.
      if (B > 0 && B < zCnt - 1) {
        const int64_t ext[3] = {zr.i8Ext[B - 1], zr.i8Ext[B], zr.i8Ext[B + 1]};
        if (m_i4DbgEnable) {
          platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[ZEE] orgIDX %10d       %10d       %10d\n", m - 1, m, m + 1);
          logRefineTriple("[ZEE]", "orgFV ", v);
          platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[ZEE] 6x6IDX %10d       %10d       %10d\n", B - 1, B, B + 1);
          logRefineTriple("[ZEE]", "Ext_FV ", ext);
        }
        for (int i = 0; i < 3; ++i) v[i] = ext[i];
        centre = B;
        AFDebugFinalCurve(1);
      } else {
        AFDebugFinalCurve(mode == FV_MODE_AUX ? 2 : 3);
      }
    }
    // Positions are recomputed around the final centre because it can differ from m.
    searchFitPositions(centre - 1, px);
    for (int i = 0; i < 3; ++i) py[i] = static_cast<double>(v[i]);
    // Second fit on the equivalent positions under adaptive compensation.
    vertex = RefitWithLensComp(centre - 1, px, py, AFC_TAG);
    AFDebugFitPoints(centre - 1, px, py, vertex, skip);
    keepZoneFitPos(1, px);
  }
  m_i4EdgePeak = 0;
  // m_i4EdgePeak is cleared on this path; FitPeak turns the vertex and positions into a lens
  // position.
  return clipValue(FitPeak(vertex, px), m_i4LBound, m_i4RBound);
}

// Handles one seek frame. It stores the sample for step n, refreshes extremes and thresholds, and
// runs the stop or reverse decision. If the search is still seeking, it moves the lens to the next
// table position.
void AfcAlgo::runAFSEEK() {
  int32_t n = m_sFvMain.i4StepNum;
  if (n < 0) n = 0;
  // The curves hold 100 steps; a longer walk ends like a full path.
  if (n >= AF_CURVE_MAX) n = AF_CURVE_MAX - 1;
  // The clamped count is written back so every per-step array below is indexed in range.
  m_sFvMain.i4StepNum = n;
  const int32_t pos = getCurPos();
  m_i4SearchPos[n] = pos;
  const int32_t stand = lensStandsAt();
  m_i4SearchStand[n] = stand;
  // Where the search sent the lens for this sample.
  const int32_t aim = heldLensPos();
  m_i4StepAim = aim;
  m_i4SearchAim[n] = aim;
  // The first aim is kept for the travel-distance test at the table boundary.
  if (n == 0) m_i4SearchFirstAim = aim;
  // The spot value feeds both the main and second curves; the aux value feeds the aux curve.
  const int64_t fvA = getAFValue(FV_MODE_SPOT);
  const int64_t fvC = getAFValue(FV_MODE_AUX);
  m_sFvMain.u8Fv[n] = static_cast<uint64_t>(fvA);
  m_sFvSecond.i8Fv[n] = fvA;
  m_sFvAux.i8Fv[n] = fvC;
  m_i4StepISO = m_i4ISO;
  m_i4StepAEStable = m_i4IsAEStable;
  // Raw spot-window G sums are kept only when a flat-FV threshold is set. A stored minimum of 0
  // counts as unset, so the first sample always replaces it.
  if (m_i4FlatFVThr > 0) {
    const int64_t rw = getRWValue(1);
    m_i8StepRW[n] = rw;
    if (m_i8MinRW == 0 || rw < m_i8MinRW) m_i8MinRW = rw;
  }
  for (int i = 0; i < 3; ++i) m_i4StepTiming[i][n] = m_i4LensMoveTiming[i];
  // Step 0 compares with the position held before the search.
  const int32_t prev = n == 0 ? m_i4PrevPos : m_i4SearchPos[n - 1];
  m_i4SearchPosComp[n] = calAdpCompEQPos(prev, pos, m_i4StepTiming[0][n], m_i4StepTiming[1][n], m_i4StepTiming[2][n]);
  int32_t alarm = 0;
  if (n >= 1) {
    const uint32_t ori = static_cast<uint32_t>(llabs(static_cast<int64_t>(m_i4SearchPos[n]) - m_i4SearchPos[n - 1]));
    const uint32_t eq = static_cast<uint32_t>(llabs(static_cast<int64_t>(m_i4SearchPosComp[n]) - m_i4SearchPosComp[n - 1]));
    // Raises the alarm when the compensated step exceeds 1.5 times the raw step: a raw step of 20
    // and a compensated one of 31 give 31 > 30. The product is taken in 64 bits so it cannot
    // overflow, and the result goes out in i4SearchWord on every frame.
    if (static_cast<uint64_t>(eq) > static_cast<uint64_t>(ori) * 150 / 100) {
      alarm = 1;
      logCtrlErr(__LINE__, "[ADP_Alarm] ori_step:%d eq_step:%d i4AdpAlarm: %d  ADP_ALARM_RATIO: %d ", ori, eq, 1, 150);
      if (m_i4DbgEnable) {
        platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[ADP_Alarm] ori_step:%d eq_step:%d i4AdpAlarm: %d", ori, eq, 1);
      }
    }
  }
  m_sAFOutput.i4SearchWord = alarm;

  // Zoom-effect gyro mark: the camera moved during the search (threshold: the
  // first zoom-effect scale word).
  const int64_t gyroTh = m_i4ZEScale[0];
  // The mark is only set here, once, while it is still 0.
  if (m_i4ZEGyroMark[0] == 0 && SaturatingCast<int64_t>(m_u8GyroMag) > gyroTh) {
    m_i4ZEGyroMark[0] = 1;
    const long long g = SaturatingCast<int64_t>(m_u8GyroMag);
    if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[ZEE] CurGyro:%lld Gyro_TH:%d", g, m_i4ZEScale[0]);
    if (m_pPLLog != nullptr) fprintf(m_pPLLog, "[ZEE] CurGyro:%lld Gyro_TH:%d\n", g, m_i4ZEScale[0]);
  }

  if (ZE_EnableExtract()) {
    // History rows exist only for steps below AF_ZE_STEP_MAX, and later steps skip the copy. Under
    // zoom-effect extraction the stored RW value for this step is zeroed.
    const int32_t zs = n < AF_ZE_STEP_MAX ? n : -1;
    m_i8StepRW[n] = 0;
    // The window count is capped at AF_EXTWIN_MAX, and each value is cut to its low 32 bits.
    int32_t wn = m_i4ExtBlkNum < AF_EXTWIN_MAX ? m_i4ExtBlkNum : AF_EXTWIN_MAX;
    for (int32_t w = 0; w < wn && zs >= 0; ++w) {
      m_u4ZEHistFv1[zs][w] = static_cast<uint32_t>(m_sExtWin.u8Fv1[w]);
      m_u4ZEHistFv2[zs][w] = static_cast<uint32_t>(m_sExtWin.u8Fv2[w]);
      m_u4ZEHistAux0[zs][w] = static_cast<uint32_t>(m_sExtWin.u8Aux0[w]);
      m_u4ZEHistFv0[zs][w] = static_cast<uint32_t>(m_sExtWin.u8Fv0[w]);
      m_u4ZEHistGSum[zs][w] = static_cast<uint32_t>(m_sExtWin.u8GSum[w]);
      m_u4ZEHistSCnt[zs][w] = static_cast<uint32_t>(m_sExtWin.u8SCnt[w]);
    }
  }

  findMaxMin();
  // Scene types 2 and 3 with PL detection on switch the working curve to aux.
  const bool plScene = m_i4PLSceneType == 2 || m_i4PLSceneType == 3;
  const bool useC = m_sPLParam.PLDetect != 0 && plScene;
  int32_t M = useC ? m_sFvAux.i4MaxIdx : m_sFvMain.i4MaxIdx;
  int32_t L = useC ? m_sFvAux.i4MinLIdx : m_sFvMain.i4MinLIdx;
  int32_t R = useC ? m_sFvAux.i4MinRIdx : m_sFvMain.i4MinRIdx;
  int32_t minI = useC ? m_sFvAux.i4MinIdx : m_sFvMain.i4MinIdx;
  auto val = [&](int32_t k) -> int64_t {
    return useC ? m_sFvAux.i8Fv[k] : static_cast<int64_t>(m_sFvMain.u8Fv[k]);
  };
  int64_t mainPct = 0;
  int64_t subPct = 0;
  // The dynamic percentages come from the main curve whichever curve is selected. Both main and
  // sub thresholds derive from the working maximum mx with these two percentages.
  calLUTHWDynamicTH(m_sFvMain.i4MaxIdx, reinterpret_cast<int64_t*>(m_sFvMain.u8Fv), n, &mainPct, &subPct);
  int64_t mx = val(M);
  m_i8MainTh = getThreshold(mx, mainPct, m_i8FvOffsetCore, m_i8MinThCore);
  m_i8SubTh = getThreshold(mx, subPct, m_i8FvOffsetCore, m_i8MinThCore);
  int64_t cur = val(n);
  // Extracted curves (face, zoom effect) replace the working curve's extremes.
  const int32_t en = clipValue(n, 0, kExtSteps - 1);
  bool extracted = false;
  // Face extraction wins when updateFvExtract reports a result; otherwise zoom-effect extraction
  // runs with the working curve's mode.
  if (m_i4FaceAFOn == 1 && updateFvExtract(m_sFdCur, n, FV_MODE_1) != 0) {
    const AF_FV_EXTRACT_T& r = m_sFvExtract;
    M = r.i4MaxIdx;
    L = r.i4MinLIdx;
    R = r.i4MinRIdx;
    minI = r.i4MinIdx;
    mx = r.i8Ext[clipValue(M, 0, kExtSteps - 1)];
    cur = r.i8Ext[en];
    extracted = true;
  } else if (ZE_EnableExtract()) {
    updateCentralZEFvExtract(n, useC ? FV_MODE_AUX : FV_MODE_1);
    const AF_ZE_EXTRACT_T& r = m_sZEExtract;
    M = r.i4MaxIdx;
    L = r.i4MinLIdx;
    R = r.i4MinRIdx;
    minI = r.i4MinIdx;
    mx = r.i8Ext[clipValue(M, 0, kExtSteps - 1)];
    cur = r.i8Ext[en];
    extracted = true;
  }
  // The thresholds are rebuilt from the extracted maximum with the same percentages.
  if (extracted) {
    m_i8MainTh = getThreshold(mx, mainPct, m_i8FvOffsetCore, m_i8MinThCore);
    m_i8SubTh = getThreshold(mx, subPct, m_i8FvOffsetCore, m_i8MinThCore);
  }

  if (m_i4LogEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                       "[Speed][DYTH]AFing%d[Idx]%2d:[Pos]%4d [H]%lld [H1]%lld [H3]%lld [L]%2d [M]%2d [R]%2d "
                       "[mThr]%lld(%lld) [sThr]%lld(%lld) [LV]%2d [PL]%2d\n[AdpComp] Equivalent lens pos = %d "
                       "PSample=%d CSample=%d BeforeM=%d MIng=%d AfterM=%d LENS_MOVING_TIME=%d\n",
                       m_i4SyncRole, n, pos, static_cast<long long>(cur), static_cast<long long>(fvA),
                       static_cast<long long>(fvC), L, M, R, static_cast<long long>(m_i8MainTh),
                       static_cast<long long>(mainPct), static_cast<long long>(m_i8SubTh),
                       static_cast<long long>(subPct), m_i4CurLV, m_i4PLSceneType, m_i4SearchPosComp[n], prev, pos,
                       m_i4StepTiming[0][n], m_i4StepTiming[1][n], m_i4StepTiming[2][n], m_i4LensMovingTime);
  }
  if (m_pPLLog != nullptr) {
    fprintf(m_pPLLog, "%2d%5d [H1]%lld [H3]%lld [LV]%2d [PL]%2d\n", n, pos, static_cast<long long>(fvA),
            static_cast<long long>(fvC), m_i4CurLV, m_i4PLSceneType);
  }
  // Sync role 2 writes to the follower slot; the current value goes out as its low and high 32-bit
  // words.
  int32_t* syncFv = m_i4SyncRole == 2 ? m_i4SyncFvFollow : m_i4SyncFvMain;
  syncFv[0] = static_cast<int32_t>(Lo32(cur));
  syncFv[1] = static_cast<int32_t>(Hi32(cur));
  m_i4SyncCurPos = pos;

  AFDebug(6, static_cast<uint32_t>(m_i4FrameCount), 0);
  AFDebug(26, static_cast<uint32_t>(m_i4StatCfgNum), 1);
  AFDebug(8, static_cast<uint32_t>(n), 1);
  AFDebug(9, static_cast<uint32_t>(pos), 1);
  AFDebug(292, static_cast<uint32_t>(m_i4SearchPosComp[n]), 1);
  for (int i = 0; i < 3; ++i) AFDebug(289 + i, static_cast<uint32_t>(m_i4StepTiming[i][n]), 1);
  AFDebug(200, Lo32(fvA), 1);
  AFDebug(200, Lo32(fvC), 1);
  AFDebug(10, Hi32(fvA), 1);
  AFDebug(11, Lo32(fvA), 1);
  AFDebug(22, Hi32(fvC), 1);
  AFDebug(23, Lo32(fvC), 1);
  AFDebug(12, static_cast<uint32_t>(L), 1);
  AFDebug(13, static_cast<uint32_t>(M), 1);
  AFDebug(14, static_cast<uint32_t>(R), 1);
  AFDebug(15, Lo32(m_i8MainTh), 1);
  AFDebug(16, Lo32(m_i8SubTh), 1);
  // Each face sub-block row packs into six decimal digits, each cell taken mod 10, plus 6000000:
  // row {1,0,2,0,0,3} is logged as 6102003.
  for (int r = 0; r < 6; ++r) {
    uint32_t row = 0;
    for (int c = 0; c < 6; ++c) row = row * 10 + (m_u1FaceSubBlkMap[r][c] % 10);
    AFDebug(106, 6000000u + row, 1);
  }

  // Decision.
  auto drop = [&](int64_t x) { return mx - x; };
  // Stand position of the first step, compared with the table ends to tell whether the other side
  // is still unsearched.
  const int32_t first = m_i4SearchStand[0];
  // A stop fits the peak, marks it found and sends the lens to it.
  auto stop = [&](uint32_t id, uint32_t code, const char* msg) {
    m_i4BestPos = findPeak(FV_MODE_1);
    m_i4AFState = AF_STATE_MOVETOBEST;
    m_sFvSecond.i4PeakFound = 1;
    m_sFvSecond.i4Done = 1;
    AFDebug(id, code, 0);
    if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, msg, m_i4BestPos);
  };
  // A sky stop ends the search with no peak found and leaves m_i4BestPos unchanged; it overrides a
  // direction change set just before.
  auto skyStop = [&](const char* msg) {
    m_sFvSecond.i4PeakFound = 0;
    m_sFvSecond.i4Done = 1;
    m_i4AFState = AF_STATE_MOVETOBEST;
    AFDebug(18, 4, 0);
    if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "%s", msg);
  };
  const int64_t firstPct = m_i4FirstStepDropPct;
  // On the first step, a drop above the main threshold with the value under PctWide of the maximum
  // reverses the direction.
  if (n == 1 && drop(cur) > m_i8MainTh && cur < PctWide(mx, firstPct)) {
    ++m_i4ShortCnt;
    m_i4AFState = AF_STATE_DIRCHG;
    if (m_i4AFDir == -1 && isFlatSky()) skyStop("[Left Stop 3-1] Sky scene, to hyper-focus");
  } else if (m_i4AFDir == 1 && drop(cur) > m_i8MainTh && n >= 2 && !plScene) {
    // The value dropped going right. If the left side never fell by the sub threshold and the
    // search did not start at the left end, the peak may lie left, so the search reverses;
    // otherwise it stops.
    if (drop(val(L)) <= m_i8SubTh && first > m_i4TblLeftPos) {
      m_i4AFState = AF_STATE_DIRCHG;
      ++m_i4ShortCnt;
    } else {
      stop(17, 1, "[Right Stop 1] Pos = %d");
    }
  } else if (m_i4AFDir == 1 && drop(val(L)) > m_i8MainTh && drop(cur) > m_i8SubTh && n >= 2 && !plScene) {
    stop(17, 2, "[Right Stop 2] Pos = %d");
  } else if (m_i4AFDir == -1 && drop(cur) > m_i8MainTh && n >= 2 && !plScene) {
    if (drop(val(R)) <= m_i8SubTh && first < m_i4RBound) {
      ++m_i4ShortCnt;
      m_i4AFState = AF_STATE_DIRCHG;
      if (isFlatSky()) skyStop("[Left Stop 3-2] Sky scene, to hyper-focus");
    } else {
      stop(17, 3, "[Left Stop 1] Pos = %d");
    }
  } else if (m_i4AFDir == -1 && drop(val(R)) > m_i8MainTh && drop(cur) > m_i8SubTh && n >= 2 && !plScene) {
    stop(17, 4, "[Left Stop 2] Pos = %d");
  } else {
    // At the table end: the search sent the lens there and it stands there,
    // or it stopped short of it.
    const bool atBound = (m_i4AFDir == 1 && stand >= m_i4TblRightPos && aim >= m_i4TblRightPos) ||
                         (m_i4AFDir == -1 && stand <= m_i4TblLeftPos && aim <= m_i4TblLeftPos) ||
                         lensStoppedAtEnd(kLensWaitEnd, m_i4TblLeftPos, m_i4TblRightPos);
    // The PL best index is read unsigned, so a negative index compares as very large.
    const uint32_t p = static_cast<uint32_t>(m_i4PLBestIdx);
    auto plStop = [&](uint32_t code, const char* msg, const char* logMsg) {
      m_i4AFState = AF_STATE_MOVETOBEST;
      m_sFvSecond.i4PeakFound = 1;
      m_sFvSecond.i4Done = 1;
      AFDebug(205, code, 0);
      if (msg != nullptr && m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, msg, p);
      if (logMsg != nullptr && m_pPLLog != nullptr) fprintf(m_pPLLog, logMsg, p);
    };
    auto plReverse = [&]() {
      m_i4DirChgCnt = 1;
      m_i4AFState = AF_STATE_DIRCHG;
      if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[PLF DIRCHG]");
      if (m_pPLLog != nullptr) fprintf(m_pPLLog, ">> DIRCHG \n");
    };
    // PL search before any reversal: a set PL stop flag stops at once. While n has not passed p,
    // only reaching a boundary acts: it reverses when p equals n and stops otherwise. A p of 0
    // with n past it reverses, and any other p below n stops. plStop leaves m_i4BestPos as it
    // stands.
    if (m_i4PLSearch != 0 && plScene && m_i4DirChgCnt == 0) {
      if (m_i4PLStop != 0) {
        plStop(0, nullptr, nullptr);
      } else if (static_cast<uint32_t>(n) <= p) {
        if (atBound) {
          if (p == static_cast<uint32_t>(n)) plReverse();
          else plStop(1, "[PLF 1st Boundary Stop]Move to %d\n", ">> 1st Boundary Stop. Move to %d\n");
        }
      } else if (p == 0) {
        plReverse();
      } else {
        plStop(1, "[PLF Stop1] move to %d", ">> Stop1. Move to %d\n");
      }
    } else if (plScene && m_i4DirChgCnt == 1) {
      if (p != 0 && p < static_cast<uint32_t>(n)) plStop(2, "[PLF Stop2] move to %d", ">> Stop2. Move to %d\n");
    } else if (atBound) {
      // The peak is usable when the minimum and maximum lie at least two steps apart and the side
      // behind the travel fell by more than the main threshold.
      const bool usable = !(abs(minI - M) < 2 ||
                            !((m_i4AFDir == 1 && drop(val(L)) > m_i8MainTh) ||
                              (m_i4AFDir == -1 && drop(val(R)) > m_i8MainTh)));
      if (!usable) {
        // A pass counts by the way the lens went or, when it went less far
        // (a stuck lens), by the way the search sent it.
        if (llabs(static_cast<int64_t>(first) - stand) >= m_i4TblRevDist ||
            llabs(static_cast<int64_t>(m_i4SearchFirstAim) - aim) >= m_i4TblRevDist) {
          ++m_i4DirChgCnt;
        }
        m_i4AFState = AF_STATE_DIRCHG;
        if (isFlatSky()) skyStop("[Boundary Stop] Sky scene, to hyper-focus");
      } else {
        stop(19, 0, "[Boundary Stop] Pos = %d");
      }
    } else if (m_i4CurLV < m_sNVRAM.i4LV_THRES) {
      m_i4BestPos = findPeak(FV_MODE_1);
      m_i4AFState = AF_STATE_MOVETOBEST;
      m_sFvSecond.i4PeakFound = 0;
      m_sFvSecond.i4Done = 1;
      AFDebug(18, 1, 0);
      if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[Low LV Stop]LV = %d", m_i4CurLV);
    }
  }

  // Only a frame that stays in SEEK advances the lens; any stop or reversal above returns here.
  if (m_i4AFState != AF_STATE_SEEK) return;
  const int32_t cnt = m_i4TblNum;
  if (cnt < 1) return;
  // Going right moves one entry up, to the last at most. Going left moves m_i4LeftStepCore entries
  // down, to 0 at least, and index 0 does not move.
  if (m_i4AFDir == 1) {
    if (m_i4TblIdx < cnt - 1) ++m_i4TblIdx;
  } else if (m_i4TblIdx >= 1) {
    m_i4TblIdx -= m_i4LeftStepCore;
    if (m_i4TblIdx < 0) m_i4TblIdx = 0;
  }
  if (m_i4TblIdx > cnt - 1) m_i4TblIdx = cnt - 1;
  if (m_i4TblIdx < 0) m_i4TblIdx = 0;
  setAFPos(m_i4TblPos[m_i4TblIdx]);
  // A set skip flag takes the place of this increment once, so the next frame samples the same
  // step index again.
  if (m_i4SkipInc != 0) m_i4SkipInc = 0;
  else ++m_sFvMain.i4StepNum;
  m_i4PreRunCnt = 0;
  // PRERUN waits frames when FrameWait reports that the move needs it; a debug frame property
  // forces PRERUN.
  if (m_i4TblIdx < 1) {
    m_i4AFState = AF_STATE_SEEK;
  } else {
    m_i4AFState = FrameWait(AbsDiff(m_i4TblPos[m_i4TblIdx], m_i4TblPos[m_i4TblIdx - 1])) != 0 ? AF_STATE_PRERUN
                                                                                             : AF_STATE_SEEK;
  }
  if (m_i4DbgFrameProp > 0) m_i4AFState = AF_STATE_PRERUN;
  // Walking the full table or filling the curve resets the step count, fits over the curve and
  // ends with no peak found.
  if (m_sFvMain.i4StepNum >= cnt || m_sFvMain.i4StepNum >= AF_CURVE_MAX) {
    m_sFvMain.i4StepNum = 0;
    m_i4BestPos = findPeak(FV_MODE_1);
    m_sFvSecond.i4PeakFound = 0;
    m_sFvSecond.i4Done = 1;
    m_i4AFState = AF_STATE_MOVETOBEST;
    AFDebug(18, 3, 0);
    if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[No peak stop] Full path searched\n");
  }
}

}  // namespace NS3A
