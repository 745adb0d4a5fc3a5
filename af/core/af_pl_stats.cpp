// Autofocus core: per-step point-light statistics (white area, saturation, histograms).

#include <stdio.h>
#include <string.h>

#include "af_algo_core.h"
#include "qvn_platform_log.h"

#define AF_TAG "AfAlgo"

namespace NS3A {

namespace {

uint64_t AbsDiffU(uint64_t a, uint64_t b) { return a > b ? a - b : b - a; }

}  // namespace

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
      memcpy(&v, b + static_cast<size_t>(x + gw * y) * stride, sizeof(v));
      fprintf(fp, "%*d\t", width, v);
    }
    fputc('\n', fp);
  }
}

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
  if (st.i4W <= 0 || st.i4H <= 0) return;

  const uint32_t tgW = static_cast<uint32_t>(m_i4SensorW), tgH = static_cast<uint32_t>(m_i4SensorH);
  const uint64_t aw = tgW == 0 ? 0 : (static_cast<uint64_t>(static_cast<uint32_t>(m_i4StatW)) *
                                      static_cast<uint32_t>(m_sInArea.sRect.i4W) / tgW) & ~1ull;
  const uint64_t ah = tgH == 0 ? 0 : (static_cast<uint64_t>(static_cast<uint32_t>(m_i4StatH)) *
                                      static_cast<uint32_t>(m_sInArea.sRect.i4H) / tgH) & ~1ull;
  m_u4PLBlkG = static_cast<uint32_t>(((ah / static_cast<uint32_t>(rows)) * (aw / static_cast<uint32_t>(cols))) / 2);
  if (m_u4PLBlkG == 0) {
    st.u8Ratio = 100;
    return;
  }
  uint64_t sat = 0;
  const int32_t total = clipValue(m_i4StatBlkNum, 0, AF_STAT_MAX_BLOCKS);
  for (int32_t i = 0; i < total; ++i) {
    const AF_BLOCK_STAT_T& b = m_sStatBlk[i];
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
  for (int k = 20; k < 32; ++k) bright += st.u4Hist32[k];
  if (step == 0 && bright < static_cast<uint32_t>(m_sPLParam.OutlierCnt)) m_i4PLOutlier = 1;
  if (bright != 0 && m_i4PLOutlier != 0) {
    char line[512];
    int len = snprintf(line, sizeof(line), "%2d %4d original Hist32", step, getCurPos());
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
  uint64_t w = wsum * 324 / static_cast<uint32_t>(st.i4W) / static_cast<uint32_t>(st.i4H);
  const AF_PL_PARAM_T& pl = m_sPLParam;
  if (m_i4ISO < pl.IsoHigh) {
    const int64_t d = m_i4ISO <= pl.IsoLow ? 1 : static_cast<int64_t>(m_i4ISO) - pl.IsoLow;
    const int64_t range = static_cast<int64_t>(pl.IsoHigh) - pl.IsoLow;
    if (range > 0) w = w * static_cast<uint64_t>(d) / static_cast<uint64_t>(range);
  }
  const int32_t si = clipValue(step, 0, AF_CURVE_MAX - 1);
  m_u8PLWArea = w;
  m_u8PLWAreaHist[si] = w;
  if (w > m_u8PLWAreaMax) m_u8PLWAreaMax = w;
  if (w < m_u8PLWAreaMin) {
    m_u8PLWAreaMin = w;
    m_i4PLWAreaMinIdx = step;
  }
  if (m_u8PLWAreaMax < m_u8PLWAreaMin) m_u8PLWAreaMax = m_u8PLWAreaMin;
  st.u8Ratio = m_u8PLWAreaMax * 100 / (m_u8PLWAreaMin + 1);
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
    const ROI_T roi{cols, rows, st.i4XS, st.i4YS, st.i4W, st.i4H};
    pl_dumpData(m_pPLLog, &m_sStatBlk[0].u4GSum, sizeof(AF_BLOCK_STAT_T), roi, 5);
    fprintf(m_pPLLog, "%s\n", line);
  }
  if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[PLF]%s\n", line);
}

}  // namespace NS3A
