// Autofocus core: per-step point-light statistics (white area, saturation, histograms).

#include <stdio.h>
#include <string.h>

#include "af_algo_core.h"
#include "qvn_platform_log.h"

#define AF_TAG "AfAlgo"

namespace NS3A {

namespace {

// Absolute difference of unsigned values, so the subtraction cannot wrap.
uint64_t AbsDiffU(uint64_t a, uint64_t b) { return a > b ? a - b : b - a; }

}  // namespace

// Scales the AF input area from sensor to statistics coordinates, rounds each side down to even,
// splits it by the grid counts and halves the product. Example: stat 1000x750, area 800x600,
// sensor 4000x3000 gives 200x150. With a 10x10 grid that is 20 * 15 / 2 = 150. Zero sensor sizes
// or empty grids give 0, which callers treat as having no normaliser.
uint32_t AfAlgo::plBlockG(int32_t cols, int32_t rows) const {
  if (cols <= 0 || rows <= 0) return 0;
  const uint32_t tgW = static_cast<uint32_t>(m_i4SensorW), tgH = static_cast<uint32_t>(m_i4SensorH);
  const uint64_t aw = tgW == 0 ? 0 : (static_cast<uint64_t>(static_cast<uint32_t>(m_i4StatW)) *
                                      static_cast<uint32_t>(m_sInArea.sRect.i4W) / tgW) & ~1ull;
  const uint64_t ah = tgH == 0 ? 0 : (static_cast<uint64_t>(static_cast<uint32_t>(m_i4StatH)) *
                                      static_cast<uint32_t>(m_sInArea.sRect.i4H) / tgH) & ~1ull;
  return static_cast<uint32_t>(((ah / static_cast<uint32_t>(rows)) * (aw / static_cast<uint32_t>(cols))) / 2);
}

// Returns ISO minus IsoLow, or 1 at or below IsoLow. Example: ISO 800 and IsoLow 100 give 700.
int64_t AfAlgo::plIsoFactor() const {
  return m_i4ISO <= m_sPLParam.IsoLow ? 1 : static_cast<int64_t>(m_i4ISO) - m_sPLParam.IsoLow;
}

// Prints int32 values read at base + (x + gridW * y) * stride, with width as the printf field
// width. The grid width is used as the row pitch, so it must match the layout of base. A row ends
// at its first column outside the grid, and the dump ends at the first row outside it.
void AfAlgo::pl_dumpData(FILE* fp, const void* base, uint32_t stride, const ROI_T& roi, int32_t width) {
  if (fp == nullptr) {
    platform_log_print(PLATFORM_LOG_ERROR, AF_TAG, "Err: %5d: fp is NULL", __LINE__);
    return;
  }
  if (base == nullptr) return;
  const uint8_t* b = static_cast<const uint8_t*>(base);
  // Rows and columns stay inside the statistics grid.
  const int32_t gw = clipValue(roi.i4GridW, 0, AF_STAT_MAX_X);
  const int32_t gh = clipValue(roi.i4GridH, 0, AF_STAT_MAX_Y);
  for (int32_t r = 0; r < roi.i4H; ++r) {
    const int32_t y = roi.i4Y + r;
    if (y < 0 || y >= gh) break;
    for (int32_t c = 0; c < roi.i4W; ++c) {
      const int32_t x = roi.i4X + c;
      if (x < 0 || x >= gw) break;
      int32_t v;
      // memcpy is used because the value may sit inside a larger struct at any stride.
      memcpy(&v, b + static_cast<size_t>(x + gw * y) * stride, sizeof(v));
      fprintf(fp, "%*d\t", width, v);
    }
    fputc('\n', fp);
  }
}

// Rebuilds the point-light statistics for one search step. It sets the window, the per-block
// average G values, the 32- and 64-bin histograms, the white area and the total saturated area,
// and updates their running extremes and the max/min white-area ratio.
void AfAlgo::pl_updateStats(int32_t step) {
  AF_PL_STATS_T& st = m_sPLStats;
  memset(&st, 0, sizeof(st));
  const int32_t cols = m_i4StatXNum, rows = m_i4StatYNum;
  int32_t sw = 0, sh = 0, sx = 0, sy = 0;
  if (cols <= 0 || rows <= 0 ||
      calSpot(static_cast<uint32_t>(cols), static_cast<uint32_t>(rows), sw, sh, sx, sy) != 0) {
    platform_log_print(PLATFORM_LOG_ERROR, AF_TAG, "Err: %5d: calSpot error", __LINE__);
    return;
  }
  // In PD states 10 and 11, with a valid PD, the window is one cell of an even c-by-r split of the
  // grid. Example: a 16x12 grid, c = 4, r = 3 and sub-window 5 give a 4x4 window at (4, 4).
  const bool isPd = m_sPLParam.PDWin == 1 && m_i4HbPdValid == 1 && (m_i4AFState == 10 || m_i4AFState == 11);
  const int32_t c = m_i4HbFsNumX > 1 ? m_i4HbFsNumX : 1;
  const int32_t r = m_i4HbFsNumY > 1 ? m_i4HbFsNumY : 1;
  const int32_t wIdx = clipValue(m_i4HbPdSubWin, 0, c * r - 1);
  if (isPd) {
    st.i4W = cols / c;
    st.i4H = rows / r;
    st.i4XS = (wIdx % c) * st.i4W;
    st.i4YS = (wIdx / c) * st.i4H;
  } else {
    st.i4W = sw;
    st.i4H = sh;
    st.i4XS = sx;
    st.i4YS = sy;
  }
  st.i4XE = st.i4XS + st.i4W - 1;
  st.i4YE = st.i4YS + st.i4H - 1;
  st.i4Cnt = st.i4W * st.i4H;
  if (m_i4LogEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG,
                       "[pl_stats]  pd_win=%d, isPD=%d wnum=%d, hnum=%d, xnum=%d, ynum=%d, Xs=%d,Ys=%d,Xnum=%d,Ynum=%d,Xe=%d,"
                       "Ye=%d,TotCnt=%d",
                       wIdx, isPd ? 1 : 0, c, r, cols, rows, st.i4XS, st.i4YS, st.i4W, st.i4H, st.i4XE, st.i4YE, st.i4Cnt);
  }
  // An empty window leaves the statistics zeroed apart from its extents.
  if (st.i4W <= 0 || st.i4H <= 0) return;

  m_u4PLBlkG = plBlockG(cols, rows);
  // Without a block normaliser the ratio is forced to 100, and the histograms and areas stay zero.
  if (m_u4PLBlkG == 0) {
    st.u8Ratio = 100;
    return;
  }
  uint64_t sat = 0;
  const int32_t total = clipValue(m_i4StatBlkNum, 0, AF_STAT_MAX_BLOCKS);
  for (int32_t i = 0; i < total; ++i) {
    const AF_BLOCK_STAT_T& b = m_sStatBlk[i];
    // The rounded average G is stored for every block. Only blocks inside the window are clamped
    // to 255 and counted in the histograms and saturation sum.
    uint32_t g = static_cast<uint32_t>(static_cast<double>(b.u4GSum) / m_u4PLBlkG + 0.5);
    const int32_t x = i % cols, y = i / cols;
    if (x >= st.i4XS && x <= st.i4XE && y >= st.i4YS && y <= st.i4YE) {
      if (g > 255) g = 255;
      sat += b.u4SCnt;
      ++st.u4Hist32[g / 8];
      ++st.u4Hist64[g / 4];
    }
    m_u4PLGAvg[i] = g;
  }
  uint32_t bright = 0;
  // Bins 20 to 31 of Hist32 hold blocks with average G of 160 or more.
  for (int k = 20; k < 32; ++k) bright += st.u4Hist32[k];
  // The outlier flag is set only at step 0, when few bright blocks are seen, and nothing here
  // clears it. While it is set, the bright bins are logged and then zeroed, so they add nothing to
  // the white area.
  if (step == 0 && bright < static_cast<uint32_t>(m_sPLParam.OutlierCnt)) m_i4PLOutlier = 1;
  if (bright != 0 && m_i4PLOutlier != 0) {
    char line[512];
    int len = snprintf(line, sizeof(line), "%2d %4d original Hist32", step, getCurPos());
    // The loop ends once snprintf truncates, that is, once len reaches the buffer size.
    for (int k = 0; k < 32 && len > 0 && len < static_cast<int>(sizeof(line)); ++k) {
      len += snprintf(line + len, sizeof(line) - static_cast<size_t>(len), k % 4 == 0 && k ? ", %u" : " %u",
                      st.u4Hist32[k]);
    }
    if (m_sPLParam.PLWFile != 0 && m_pPLLog != nullptr) fprintf(m_pPLLog, "%s\n", line);
    if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[PLF] %s\n", line);
    for (int k = 20; k < 32; ++k) st.u4Hist32[k] = 0;
  }
  uint64_t wsum = 0;
  for (int k = 0; k < 32; ++k) wsum += static_cast<uint64_t>(st.u4Hist32[k]) * m_u8PLThrLadder[k];
  // The histogram, weighted by the per-bin ladder, is scaled by 324 over the window's block count.
  uint64_t w = wsum * 324 / static_cast<uint32_t>(st.i4W) / static_cast<uint32_t>(st.i4H);
  const AF_PL_PARAM_T& pl = m_sPLParam;
  if (m_i4ISO < pl.IsoHigh) {
    const int64_t d = plIsoFactor();
    const int64_t range = static_cast<int64_t>(pl.IsoHigh) - pl.IsoLow;
    // Below IsoHigh the area is scaled by the ISO position within the range. Example: IsoLow 100,
    // IsoHigh 1600 and ISO 850 give 750 / 1500, which halves it.
    if (range > 0) w = w * static_cast<uint64_t>(d) / static_cast<uint64_t>(range);
  }
  const int32_t si = clipValue(step, 0, AF_CURVE_MAX - 1);
  m_u8PLWArea = w;
  m_u8PLWAreaHist[si] = w;
  if (w > m_u8PLWAreaMax) m_u8PLWAreaMax = w;
  // The minimum index keeps the raw step, while the history arrays use the clamped index si.
  if (w < m_u8PLWAreaMin) {
    m_u8PLWAreaMin = w;
    m_i4PLWAreaMinIdx = step;
  }
  if (m_u8PLWAreaMax < m_u8PLWAreaMin) m_u8PLWAreaMax = m_u8PLWAreaMin;
  // The + 1 guards a zero minimum. Example: max 500 and min 99 give 500 * 100 / 100 = 500.
  st.u8Ratio = m_u8PLWAreaMax * 100 / (m_u8PLWAreaMin + 1);
  // The total area is the saturated-pixel count times the current G saturation threshold.
  const uint64_t t = sat * static_cast<uint64_t>(static_cast<uint32_t>(m_sAFOutput.sAFStatConfig.i4GSatTh));
  m_u8PLTotArea = t;
  m_u8PLTotAreaHist[si] = t;
  if (t > m_u8PLTotAreaMax) m_u8PLTotAreaMax = t;
  if (t < m_u8PLTotAreaMin) {
    m_u8PLTotAreaMin = t;
    m_i4PLTotAreaMinIdx = step;
  }
  if (m_u8PLTotAreaMax < m_u8PLTotAreaMin) m_u8PLTotAreaMax = m_u8PLTotAreaMin;
  m_u8PLSCnt = sat;
  if (sat > m_u8PLSCntMax) m_u8PLSCntMax = sat;
  if (sat < m_u8PLSCntMin) {
    m_u8PLSCntMin = sat;
    m_i4PLSCntMinIdx = step;
  }
  // From the second step on, if the white area and the total area both jump by more than their
  // per-mille limits relative to their running maxima, all extremes restart at this step. The
  // ratio then drops below 100; for example w = 50 gives 98.
  if (step >= 1 && si >= 1) {
    const uint64_t wm = m_u8PLWAreaMax == 0 ? 1 : m_u8PLWAreaMax;
    const uint64_t tm = m_u8PLTotAreaMax == 0 ? 1 : m_u8PLTotAreaMax;
    const int64_t dW = static_cast<int64_t>(AbsDiffU(w, m_u8PLWAreaHist[si - 1]) * 1000 / wm);
    const int64_t dT = static_cast<int64_t>(AbsDiffU(t, m_u8PLTotAreaHist[si - 1]) * 1000 / tm);
    if (dW > pl.AbnormalWArea && dT > pl.TArea) {
      if (m_i4LogEnable) {
        platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[PLF] abnormal WArea(%lld, %lld) (%lld/%lld)  SCnt(%lld, %lld) (%lld/%lld)\n",
                           static_cast<long long>(w), static_cast<long long>(m_u8PLWAreaHist[si - 1]),
                           static_cast<long long>(dW), static_cast<long long>(wm), static_cast<long long>(t),
                           static_cast<long long>(m_u8PLTotAreaHist[si - 1]), static_cast<long long>(dT),
                           static_cast<long long>(tm));
      }
      m_u8PLWAreaMax = m_u8PLWAreaMin = w;
      m_u8PLTotAreaMax = m_u8PLTotAreaMin = t;
      m_u8PLSCntMax = m_u8PLSCntMin = sat;
      m_i4PLWAreaMinIdx = m_i4PLTotAreaMinIdx = m_i4PLSCntMinIdx = step;
      st.u8Ratio = w * 100 / (w + 1);
    }
  }
  // A point-light scene (type 2 or 3) with no saturated area falls back to type 1, unless
  // CtrlZEOff is set.
  if ((m_i4PLSceneType == 2 || m_i4PLSceneType == 3) && t == 0 && pl.CtrlZEOff == 0) {
    m_i4PLSceneType = 1;
    if (m_i4LogEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[PLF] abnormal totArea %d\n", static_cast<int32_t>(sat));
    if (pl.PLWFile != 0 && m_pPLLog != nullptr) fprintf(m_pPLLog, "abnormal totArea %d\n", static_cast<int32_t>(sat));
  }
  if (m_i4LogEnable) {
    const int32_t ci = clipValue(step, 0, AF_CURVE_MAX - 1);
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[pl_stats]  %d  %d  FV1 %lld FV3 %lld FVW %lld WArea %llu Scnt %d", step,
                       getCurPos(), static_cast<long long>(m_sFvMain.u8Fv[ci]), static_cast<long long>(m_i8FvCurve4[ci]),
                       static_cast<long long>(m_sSpotWin.u8FvW), static_cast<unsigned long long>(w), static_cast<int32_t>(sat));
  }
  char line[640];
  int len = snprintf(line, sizeof(line),
                     "%2d %4d R:%5llu  ISO %d LV %d WArea %llu/%llu/%llu  TotArea %llu/%llu/%llu  SatCnt %d/%d/%d  Hist32",
                     step, getCurPos(), static_cast<unsigned long long>(st.u8Ratio), m_i4ISO, m_i4CurLV,
                     static_cast<unsigned long long>(w), static_cast<unsigned long long>(m_u8PLWAreaMax),
                     static_cast<unsigned long long>(m_u8PLWAreaMin), static_cast<unsigned long long>(t),
                     static_cast<unsigned long long>(m_u8PLTotAreaMax), static_cast<unsigned long long>(m_u8PLTotAreaMin),
                     static_cast<int32_t>(sat), static_cast<int32_t>(m_u8PLSCntMax), static_cast<int32_t>(m_u8PLSCntMin));
  for (int k = 0; k < 32 && len > 0 && len < static_cast<int>(sizeof(line)); ++k) {
    len += snprintf(line + len, sizeof(line) - static_cast<size_t>(len), k % 4 == 0 && k ? ", %u" : " %u", st.u4Hist32[k]);
  }
  if (pl.PLWFile != 0 && m_pPLLog != nullptr) {
    fputs("realY\n", m_pPLLog);
    // The dump covers only the current window of the raw G sums.
    const ROI_T roi{cols, rows, st.i4XS, st.i4YS, st.i4W, st.i4H};
    pl_dumpData(m_pPLLog, &m_sStatBlk[0].u4GSum, sizeof(AF_BLOCK_STAT_T), roi, 5);
    fprintf(m_pPLLog, "%s\n", line);
  }
  if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[PLF]%s\n", line);
}

// Returns 1 for too little white area or too bright a scene, 0 for a window off centre or a
// rejected start, and 2 when the white-area ratio passes one of its threshold and area pairs.
// Otherwise it returns 0.
int32_t AfAlgo::pl_getSceneType() {
  const AF_PL_PARAM_T& pl = m_sPLParam;
  const bool file = pl.PLWFile != 0 && m_pPLLog != nullptr;
  const bool dbg = m_i4DbgEnable != 0;
  const int32_t stepIdx = m_sFvMain.i4StepNum;
  // Before any step has been taken, the current position stands in for the first search position.
  const int32_t start = stepIdx != 0 ? m_i4SearchPos[0] : getCurPos();
  const int32_t n = clipValue(m_i4TblNum, 1, AF_CURVE_MAX);
  const int64_t first = m_i4TblPos[0], last = m_i4TblPos[n - 1];
  const uint64_t amin = m_u8PLWAreaMin;
  int64_t rtop = pl.Rtop, sr = pl.Sr, br = pl.Br;
  int32_t type = 0;
  auto out = [&](const char* fmt, auto... args) {
    if (m_i4LogEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, fmt, args...);
    if (file) fprintf(m_pPLLog, fmt, args...);
  };
  const int64_t isoRange = static_cast<int64_t>(pl.IsoHigh) - pl.IsoLow;
  // The minimum area limit moves linearly from AreaLow toward AreaHigh with ISO. Example: AreaLow
  // 1000, AreaHigh 400, ISO range 100 to 1600 and ISO 850 give 1000 - 600 * 750 / 1500 = 700.
  const int64_t limit = static_cast<int64_t>(pl.AreaLow) -
                        (isoRange == 0 ? 0 : (static_cast<int64_t>(pl.AreaLow) - pl.AreaHigh) * plIsoFactor() / isoRange);
  const bool lowIso = m_i4ISO < pl.IsoHigh;
  if ((lowIso && amin < static_cast<uint64_t>(limit)) || (!lowIso && amin < 100)) {
    type = 1;
    out("[PLF] abnormal minArea %lld ISO %d  limitWArea %d\n", static_cast<long long>(amin), m_i4ISO,
        SaturatingCast<int32_t>(limit));
  } else if (m_i4CurLV > pl.LVTH) {
    type = 1;
    if (m_i4LogEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[PLF] abnormal by high LV %d (%d)", m_i4CurLV, pl.LVTH);
  } else {
    const int64_t zx = m_i4ZoomWin[0], zy = m_i4ZoomWin[1], zw = m_i4ZoomWin[2], zh = m_i4ZoomWin[3];
    // The box is BLimit percent of the zoom window, centred. Example: x 0, width 1000 and BLimit
    // 40 give 300 to 700.
    const int64_t l = zx + (100 - pl.BLimit) * zw / 200, r = zx + (100 + pl.BLimit) * zw / 200;
    const int64_t t = zy + (100 - pl.BLimit) * zh / 200, b = zy + (100 + pl.BLimit) * zh / 200;
    const AREA_t& fa = m_sAFArea.sRect;
    const int64_t cx = static_cast<int64_t>(fa.i4X) + fa.i4W / 2, cy = static_cast<int64_t>(fa.i4Y) + fa.i4H / 2;
    if (cx < l || cx > r || cy < t || cy > b) {
      type = 0;
      out("[PLF] LRUD =%d %d %d %d, xy= %d %d\n", SaturatingCast<int32_t>(l), SaturatingCast<int32_t>(r),
          SaturatingCast<int32_t>(t), SaturatingCast<int32_t>(b), SaturatingCast<int32_t>(cx),
          SaturatingCast<int32_t>(cy));
    } else {
      m_i4CameraAngle = getCameraAngle();
      bool stop = false;
      // At a low camera angle, a run whose minima both stayed at step 0 and started past the table
      // midpoint is rejected. Otherwise the ratio thresholds are scaled by (CtrlNibble3 + 10) /
      // 10, so 5 gives 1.5 times.
      if (m_i4CameraAngle < pl.CtrlNibble4) {
        const int64_t mid = (first + last) / 2;
        if (m_i4PLWAreaMinIdx == 0 && m_i4PLTotAreaMinIdx == 0 && mid < start) {
          type = 0;
          stop = true;
          out("[PLF] abnormal scene %d limit %d start from %d/%d", m_i4CameraAngle, pl.CtrlNibble4, start,
              SaturatingCast<int32_t>(mid));
        } else {
          const int64_t k = pl.CtrlNibble3 + 10;
          rtop = rtop * k / 10;
          sr = sr * k / 10;
          br = br * k / 10;
          out("[PLF] current %d limit %d  Rtop(%d) Sr(%d) Br(%d)\n", m_i4CameraAngle, pl.CtrlNibble4,
              SaturatingCast<int32_t>(rtop), SaturatingCast<int32_t>(sr), SaturatingCast<int32_t>(br));
        }
      }
      if (!stop) {
        // Between Amin1 and Sa, rtop moves linearly toward sr. Example: Amin1 100, Sa 300, area
        // 200, rtop 500 and sr 300 give 400.
        if (static_cast<uint64_t>(static_cast<int64_t>(pl.Amin1)) < amin &&
            amin < static_cast<uint64_t>(static_cast<int64_t>(pl.Sa)) && pl.Sa != pl.Amin1) {
          rtop -= static_cast<int64_t>(amin - static_cast<uint64_t>(pl.Amin1)) * (rtop - sr) / (pl.Sa - pl.Amin1);
        }
        const int64_t div = pl.PLParam12 != 0 ? pl.PLParam12 : 1;
        // The mark lies one div-th of the way from the first table position to the last; div 4
        // with positions 0 and 400 gives 100. Past it and early in the search, the thresholds
        // shrink to PLParam16 percent, with PLParam14 as the floor.
        if (getCurPos() > ((div - 1) * first + last) / div && stepIdx < pl.PLParam15) {
          auto shrink = [&](int64_t v) {
            const int64_t w = v * pl.PLParam16 / 100;
            return w < pl.PLParam14 ? static_cast<int64_t>(pl.PLParam14) : w;
          };
          rtop = shrink(rtop);
          sr = shrink(sr);
          br = shrink(br);
        }
        const uint64_t R = m_sPLStats.u8Ratio;
        auto gt = [R](int64_t v) { return R > static_cast<uint64_t>(v); };
        auto ge = [amin](int64_t v) { return amin >= static_cast<uint64_t>(v); };
        // The last test needs only a high ratio when the minimum area is below Amin1.
        if ((gt(pl.Rmax) && ge(pl.Amax)) || (gt(br) && ge(pl.Ba)) || (gt(sr) && ge(pl.Sa)) || (gt(rtop) && ge(pl.Amin1)) ||
            (gt(pl.Rmin1) && !ge(pl.Amin1))) {
          type = 2;
        }
      }
    }
  }
  char line[256];
  snprintf(line, sizeof(line), "%2d %4d %2d %llu %llu %llu  (%d,%d)(%d,%d)(%d,%d)(%d,%d,%d) %d\n", stepIdx,
           getCurPos(), type, static_cast<unsigned long long>(m_u8PLWAreaMax),
           static_cast<unsigned long long>(amin), static_cast<unsigned long long>(m_sPLStats.u8Ratio),
           pl.Amax, pl.Rmax, pl.Ba, SaturatingCast<int32_t>(br), pl.Sa, SaturatingCast<int32_t>(sr),
           SaturatingCast<int32_t>(rtop), pl.Amin1, pl.Rmin1, m_i4CameraAngle);
  if (file) fputs(line, m_pPLLog);
  if (dbg) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[PLF]%s", line);
  return type;
}

// Sets the G saturation threshold to the mean G of the brightest WinOverY[0] percent of spot
// blocks. The mean is clipped between PLParam18 and 254, and the threshold becomes 255 when there
// is no block normaliser.
void AfAlgo::pl_setGSAT() {
  const int32_t cols = m_i4StatXNum, rows = m_i4StatYNum;
  int32_t sw = 0, sh = 0, sx = 0, sy = 0;
  if (cols <= 0 || rows <= 0 ||
      calSpot(static_cast<uint32_t>(cols), static_cast<uint32_t>(rows), sw, sh, sx, sy) != 0) {
    platform_log_print(PLATFORM_LOG_ERROR, AF_TAG, "Err: %5d: calSpot error", __LINE__);
    return;
  }
  m_u4PLBlkG = plBlockG(cols, rows);
  int32_t& th = m_sAFOutput.sAFStatConfig.i4GSatTh;
  const int32_t top = m_sPLParam.WinOverY[0];
  uint64_t sum = 0, cnt = 0;
  if (m_u4PLBlkG == 0) {
    th = 255;
  } else {
    uint32_t hist[64] = {};
    int32_t blocks = 0;
    // The spot is clipped to the grid, and each block's rounded average G is also stored for later
    // mask building.
    for (int32_t y = sy; y < sy + sh && y < rows; ++y) {
      for (int32_t x = sx; x < sx + sw && x < cols; ++x) {
        const int32_t i = y * cols + x;
        if (y < 0 || x < 0 || i >= AF_STAT_MAX_BLOCKS) continue;
        uint32_t g = static_cast<uint32_t>(static_cast<double>(m_sStatBlk[i].u4GSum) / m_u4PLBlkG + 0.5);
        if (g > 255) g = 255;
        m_u4PLGAvg[i] = g;
        ++hist[g / 4];
        ++blocks;
      }
    }
    // Whole bins are taken from the top while their running count stays within n, and each bin
    // counts at its centre 4k + 2. Example: n = 10, bin 63 holds 4 and bin 62 holds 8; the scan
    // stops at bin 62 and the mean is 254.
    const uint64_t n = static_cast<uint64_t>(blocks) * static_cast<uint64_t>(top < 0 ? 0 : top) / 100;
    for (int k = 63; k >= 0; --k) {
      if (cnt + hist[k] > n) break;
      cnt += hist[k];
      sum += static_cast<uint64_t>(hist[k]) * (4u * static_cast<uint32_t>(k) + 2u);
    }
    // If even the top bin exceeds n, cnt stays 0 and the mean 0, so the lower clip bound decides.
    th = clipValue(static_cast<int32_t>(sum / (cnt > 0 ? cnt : 1)), m_sPLParam.PLParam18, 254);
  }
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[banana][AF_TH_G_SAT]%d %d %d %d %d\n", top, th, static_cast<int32_t>(sum),
                       static_cast<int32_t>(cnt), m_u4PLBlkG);
  }
  if (m_sPLParam.PLWFile != 0 && m_pPLLog != nullptr) {
    fprintf(m_pPLLog, "PlLog : Write pos %d\n", getCurPos());
    fprintf(m_pPLLog, "TOT %dx%d SPOT %dx%d STR %dx%d\n", cols, rows, sw, sh, sx, sy);
    const uint32_t tgW = static_cast<uint32_t>(m_i4SensorW), tgH = static_cast<uint32_t>(m_i4SensorH);
    const uint64_t aw = tgW == 0 ? 0 : (static_cast<uint64_t>(static_cast<uint32_t>(m_i4StatW)) *
                                        static_cast<uint32_t>(m_sInArea.sRect.i4W) / tgW) & ~1ull;
    const uint64_t ah = tgH == 0 ? 0 : (static_cast<uint64_t>(static_cast<uint32_t>(m_i4StatH)) *
                                        static_cast<uint32_t>(m_sInArea.sRect.i4H) / tgH) & ~1ull;
    fprintf(m_pPLLog, "roi(%dx%d) AFArea(%dx%d) sHW(%dx%d) sTG(%dx%d)\n", static_cast<int32_t>(aw),
            static_cast<int32_t>(ah), m_sInArea.sRect.i4W, m_sInArea.sRect.i4H,
            m_i4StatW, m_i4StatH, m_i4SensorW, m_i4SensorH);
    fprintf(m_pPLLog, "gsum %dx%d\n", sw, sh);
    pl_dumpData(m_pPLLog, m_u4PLGAvg, sizeof(uint32_t), ROI_T{cols, rows, sx, sy, sw, sh}, 3);
    fprintf(m_pPLLog, "realY %dx%d\n", cols, rows);
    pl_dumpData(m_pPLLog, &m_sStatBlk[0].u4GSum, sizeof(AF_BLOCK_STAT_T), ROI_T{cols, rows, 0, 0, cols, rows}, 5);
    fprintf(m_pPLLog, "[AF_TH_G_SAT] %d %d %d %d %d\n", top, th, static_cast<int32_t>(sum), static_cast<int32_t>(cnt),
            m_u4PLBlkG);
  }
}

// Builds the FV block mask. Blocks outside the window get 2, dark or lightly saturated blocks get
// 1, and bright saturated blocks get 0. The zeros are then grown by one ring, and the cores of
// large zero areas are set back to 1. The number of 1s is recorded as usable.
void AfAlgo::pl_checkAFWinOverY() {
  const AF_PL_STATS_T& st = m_sPLStats;
  const int32_t cols = clipValue(m_i4StatXNum, 0, AF_STAT_MAX_X), rows = clipValue(m_i4StatYNum, 0, AF_STAT_MAX_Y);
  const int32_t total = cols * rows < AF_STAT_MAX_BLOCKS ? cols * rows : AF_STAT_MAX_BLOCKS;
  // A window thinner than two blocks cannot be masked, so every mask word gets the all-usable
  // pattern.
  if (st.i4W < 2 || st.i4H < 2) {
    for (int32_t i = 0; i < total; ++i) m_i4FvBlkMask[i] = 0x01010101;
    return;
  }
  const int32_t* wp = m_sPLParam.WinOverY;  // top %, low weight, high contrast, low contrast, ceiling
  const uint64_t n = static_cast<uint64_t>(wp[0] < 0 ? 0 : wp[0]) * static_cast<uint64_t>(st.i4Cnt) / 100;
  uint64_t topCnt = 0, topSum = 0, botCnt = 0, botSum = 0;
  int32_t highest = -1;
  for (int k = 63; k >= 0; --k) {
    if (highest < 0 && st.u4Hist64[k] != 0) highest = k;
  }
  // The top and bottom means use whole bins from each end while the running count stays within
  // WinOverY[0] percent of the window's blocks.
  for (int k = 63; k >= 0 && topCnt + st.u4Hist64[k] <= n; --k) {
    topCnt += st.u4Hist64[k];
    topSum += static_cast<uint64_t>(st.u4Hist64[k]) * (4u * static_cast<uint32_t>(k) + 2u);
  }
  for (int k = 0; k < 64 && botCnt + st.u4Hist64[k] <= n; ++k) {
    botCnt += st.u4Hist64[k];
    botSum += static_cast<uint64_t>(st.u4Hist64[k]) * (4u * static_cast<uint32_t>(k) + 2u);
  }
  // Empty scans leave their mean at 0.
  const uint64_t mt = topCnt ? topSum / topCnt : 0, mb = botCnt ? botSum / botCnt : 0;
  // e is the upper edge of the highest non-empty 64-bin.
  const uint64_t e = 4u * static_cast<uint64_t>(highest + 1);
  const uint64_t ceil = static_cast<uint64_t>(wp[4] < 0 ? 0 : wp[4]);
  uint64_t t = ceil;
  const uint64_t c = mt - mb;
  const uint64_t hiC = static_cast<uint64_t>(static_cast<int64_t>(wp[2])), loC = static_cast<uint64_t>(static_cast<int64_t>(wp[3]));
  int64_t p = -1;
  // The blend weight p is WinOverY[1] above the high contrast. Between the two contrasts it falls
  // linearly from 100; for example weight 40, contrasts 20 to 80 and c = 50 give 70. Otherwise it
  // is -1, which keeps the ceiling.
  if (c > hiC) p = wp[1];
  else if (loC < c && c <= hiC && hiC != loC) p = 100 - static_cast<int64_t>((100 - wp[1]) * (c - loC) / (hiC - loC));
  if (p >= 0 && p <= 94) {
    // p up to 94 blends the bottom and top means; p 70, mb 40 and mt 200 give 157. p from 95 to 99
    // blends the top mean toward e. At p = 100 the ceiling is kept.
    const uint64_t v = (static_cast<uint64_t>(95 - p) * mb + static_cast<uint64_t>(p) * mt) / 95;
    t = v > ceil ? ceil : v;
  } else if (p >= 95 && p <= 99) {
    const uint64_t v = (static_cast<uint64_t>(100 - p) * mt + static_cast<uint64_t>(p - 95) * e) / 5;
    t = v > ceil ? ceil : v;
  }
  // A bright block stays usable when its saturation count is below PLParam13 percent of the block
  // normaliser.
  const uint64_t satLim = static_cast<uint64_t>(m_sPLParam.PLParam13 < 0 ? 0 : m_sPLParam.PLParam13) * m_u4PLBlkG / 100;
  auto inWin = [&](int32_t x, int32_t y, int32_t inset) {
    return x >= st.i4XS + inset && x <= st.i4XE - inset && y >= st.i4YS + inset && y <= st.i4YE - inset;
  };
  for (int32_t i = 0; i < total; ++i) {
    const int32_t x = i % cols, y = i / cols;
    if (!inWin(x, y, 0)) m_i4FvBlkMask[i] = 2;
    else if (m_u4PLGAvg[i] < t) m_i4FvBlkMask[i] = 1;
    else m_i4FvBlkMask[i] = m_sStatBlk[i].u4SCnt < satLim ? 1 : 0;
  }
  static_assert(sizeof(m_i4FvBlkMask) / sizeof(m_i4FvBlkMask[0]) == AF_STAT_MAX_BLOCKS, "mask covers the grid");
  // Both passes read from the copy, so each grows or shrinks the mask by exactly one step. Pass 0
  // zeroes the 3x3 neighbourhood of every zero block at least one block inside the window. Pass 1
  // sets to 1 any block whose whole 5x5 neighbourhood was zero.
  for (int pass = 0; pass < 2; ++pass) {
    memcpy(m_i4PLMaskCopy, m_i4FvBlkMask, sizeof(int32_t) * static_cast<size_t>(total));
    for (int32_t i = 0; i < total; ++i) {
      const int32_t x = i % cols, y = i / cols;
      if (pass == 0) {
        if (m_i4PLMaskCopy[i] != 0 || !inWin(x, y, 1)) continue;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) m_i4FvBlkMask[(y + dy) * cols + x + dx] = 0;
      } else {
        if (!inWin(x, y, 2)) continue;
        bool allZero = true;
        for (int dy = -2; dy <= 2 && allZero; ++dy)
          for (int dx = -2; dx <= 2 && allZero; ++dx) allZero = m_i4PLMaskCopy[(y + dy) * cols + x + dx] == 0;
        if (allZero) m_i4FvBlkMask[i] = 1;
      }
    }
  }
  int32_t usable = 0;
  for (int32_t i = 0; i < total; ++i) usable += m_i4FvBlkMask[i] == 1 ? 1 : 0;
  m_i4PLUsable = usable;
  if (usable > m_i4PLUsableMax) m_i4PLUsableMax = usable;
  if (usable < m_i4PLUsableMin) m_i4PLUsableMin = usable;
  // Optionally the saturation threshold follows the top mean of this window.
  if (m_sPLParam.PLParam19 != 0) m_sAFOutput.sAFStatConfig.i4GSatTh = static_cast<int32_t>(mt);
  char par[128], thr[160];
  snprintf(par, sizeof(par), "[par]%d  %d  %d  %d  %d  %d\n", wp[0], wp[2], wp[3], wp[1], wp[4], m_i4ISO);
  snprintf(thr, sizeof(thr), "[Thr]%d  %d  %d  %d  %d  %d  %d  %d\n", static_cast<int32_t>(t), static_cast<int32_t>(mt),
           static_cast<int32_t>(mb), static_cast<int32_t>(p), static_cast<int32_t>(topCnt), static_cast<int32_t>(botCnt),
           st.i4Cnt, usable);
  if (m_sPLParam.PLWFile != 0 && m_pPLLog != nullptr) {
    const ROI_T roi{cols, rows, st.i4XS, st.i4YS, st.i4W, st.i4H};
    fprintf(m_pPLLog, "PlLog : Write pos %d\n", getCurPos());
    fprintf(m_pPLLog, "FV block x y %d %d \n", st.i4W, st.i4H);
    pl_dumpData(m_pPLLog, m_i4FvBlkMask, sizeof(int32_t), roi, 1);
    fputs("gsum\n", m_pPLLog);
    pl_dumpData(m_pPLLog, m_u4PLGAvg, sizeof(uint32_t), roi, 3);
    fputs("sat_cnt\n", m_pPLLog);
    pl_dumpData(m_pPLLog, &m_sStatBlk[0].u4SCnt, sizeof(AF_BLOCK_STAT_T), roi, 5);
    fputs("realY\n", m_pPLLog);
    pl_dumpData(m_pPLLog, &m_sStatBlk[0].u4GSum, sizeof(AF_BLOCK_STAT_T), roi, 5);
    fputs("[u4Hist32]", m_pPLLog);
    for (int k = 0; k < 32; ++k) fprintf(m_pPLLog, "\t%d", k * 8);
    fputs("\n[u4Hist32]", m_pPLLog);
    for (int k = 0; k < 32; ++k) fprintf(m_pPLLog, "\t%u", st.u4Hist32[k]);
    fputs("\n", m_pPLLog);
    fputs(par, m_pPLLog);
    fputs(thr, m_pPLLog);
  }
  if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[banana]%s[banana]%s", par, thr);
}

}  // namespace NS3A
