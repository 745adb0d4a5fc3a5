// Lens position compensation: posture and zoom-effect windows.

#include <math.h>
#include <stdlib.h>
#include <stdint.h>
#include <string.h>

#include "af_algo_core.h"
#include "qvn_platform_log.h"

#define AF_TAG "AfAlgo"

namespace NS3A {

int32_t AfAlgo::getPostCompOffset(int32_t x, int32_t y, int32_t z, uint32_t scale) {
  // Logging happens only outside AF states 0 and 7.
  const bool logOn = m_i4AFState != 0 && m_i4AFState != 7;
  const int32_t P = m_i4PostureComp;
  const int64_t absP = P < 0 ? -static_cast<int64_t>(P) : P;
  int64_t up = 0;
  int64_t down = 0;
  // Without lens calibration, the compensation word packs both limits in decimal. Example:
  // P=-12034 gives up=12 and down=34. With calibration, up is the distance between calibration
  // entries 1 and 5, and down the distance between entries 0 and 2.
  if (m_i4LensCalValid == 0) {
    up = absP / 1000;
    down = absP % 1000;
  } else {
    up = llabs(static_cast<int64_t>(m_i4LensCalPos[1]) - m_i4LensCalPos[5]);
    down = llabs(static_cast<int64_t>(m_i4LensCalPos[0]) - m_i4LensCalPos[2]);
    if (logOn) {
      platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[getPostCompOffset] i %d %d %d m %d %d %d, d %d u %d. ",
                         m_i4LensCalPos[0], m_i4LensCalPos[2], m_i4LensCalPos[4], m_i4LensCalPos[1],
                         m_i4LensCalPos[3], m_i4LensCalPos[5], static_cast<int32_t>(down), static_cast<int32_t>(up));
    }
  }
  int64_t M = 0;
  // The down limit is used when there is no up limit or when P and z do not have opposite signs;
  // otherwise the up limit is used.
  if (up == 0 || static_cast<int64_t>(P) * z >= 0) {
    M = down;
    if (logOn) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "down maxOffset=%d ", static_cast<int32_t>(M));
  } else {
    M = up;
    if (logOn) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "up maxOffset=%d ", static_cast<int32_t>(M));
  }
  // A zero scale or a zero limit means no compensation.
  if (scale == 0 || M == 0) return 0;
  // Any axis reading beyond 50 times the scale returns 0 before the reading is stored.
  const int64_t lim = static_cast<int64_t>(scale) * 50;
  if (llabs(x) > lim || llabs(y) > lim || llabs(z) > lim) {
    if (logOn) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "break too large.");
    return 0;
  }
  // The cut-off is M/6, capped at 10 for M above 65. Example: M=30 gives 5 and M=60 gives 10.
  const int64_t cut = M > 65 ? 10 : M / 6;
  if (logOn) {
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "maxCompLevel=%d, cutOffset=%d, maxOffset=%d ",
                       static_cast<int32_t>(M), static_cast<int32_t>(cut), static_cast<int32_t>(M));
  }
  const double sq = static_cast<double>(x) * x + static_cast<double>(y) * y + static_cast<double>(z) * z;
  // g is the truncated length of the acceleration vector. level is M scaled by |z|/g with
  // rounding. Example: M=30, z=600 and g=1000 give (18000+500)/1000=18.
  const uint32_t g = static_cast<uint32_t>(sqrt(sq));
  const int64_t az = llabs(z);
  const int64_t level = g == 0 ? 0 : (M * az + g / 2) / g;
  // The reading is stored before the cut-off check, so it is kept even when the returned offset is
  // 0.
  m_i4LastAcc[0] = x;
  m_i4LastAcc[1] = y;
  m_i4LastAcc[2] = z;
  // The sign follows P, flipped when z is positive.
  int64_t offset = level * (P > 0 ? 1 : -1) * (z > 0 ? -1 : 1);
  const int64_t mag = llabs(offset);
  // Offsets no larger than the cut-off, or larger than the limit M, become 0.
  if (mag <= cut || mag > M) offset = 0;
  if (logOn) {
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "offset %d, level %d, cut offset %d, x/y/z/g=%d/%d/%d/%d",
                       static_cast<int32_t>(offset), static_cast<int32_t>(level), static_cast<int32_t>(cut), x, y, z,
                       static_cast<int32_t>(g));
  }
  return static_cast<int32_t>(offset);
}

}  // namespace NS3A

namespace NS3A {

void AfAlgo::LensZoomEffectCalib(int32_t k) {
  // k 1 drives the lens to the left bound and k 2 to the right bound; any other k does nothing.
  if (k == 1) {
    setAFPos(m_i4LBound);
    if (m_i4LogEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "LZEff calib 1 %d\n", m_i4LBound);
  }
  if (k == 2) {
    setAFPos(m_i4RBound);
    if (m_i4LogEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "LZEff calib 2 %d\n", m_i4RBound);
  }
}

void AfAlgo::LensZoomEffectCorr() {
  // Property debug.af.zefp overrides the scale: 1 forces 0, so windows keep their size, and values
  // above 1 are used directly. debug.af.zefsel 1 selects resized windows instead of moved-only
  // ones.
  int32_t p = my_proporty_get_int32("debug.af.zefp", 0);
  const int32_t sel = my_proporty_get_int32("debug.af.zefsel", 0);
  AF_ZE_WINTBL_T& z = m_sZEWinTbl;
  const AF_CONFIG_T& cfg = m_sAFOutput.sAFStatConfig;
  const int32_t X0 = m_i4ZoomWin[0];
  const int32_t Y0 = m_i4ZoomWin[1];
  const int32_t CW = m_i4ZoomWin[2];
  const int32_t CH = m_i4ZoomWin[3];
  // The table count is clipped to AF_CURVE_MAX; each table position gets one window row.
  const int32_t n = m_i4TblNum < AF_CURVE_MAX ? m_i4TblNum : AF_CURVE_MAX;
  z.i4W = cfg.i4RoiW;
  z.i4H = cfg.i4RoiH;
  // The ROI centre is stored relative to the zoom-crop origin.
  z.i4Cx = SaturatingCast<int32_t>(static_cast<__int128>(cfg.i4RoiX) + cfg.i4RoiW / 2 - X0);
  z.i4Cy = SaturatingCast<int32_t>(static_cast<__int128>(cfg.i4RoiY) + cfg.i4RoiH / 2 - Y0);
  // The range is the last table position minus the first, and the start position is the current
  // lens position.
  z.i4Range = n > 0 ? SaturatingCast<int32_t>(static_cast<__int128>(m_i4TblPos[n - 1]) - m_i4TblPos[0]) : 0;
  z.i4StartPos = getCurPos();
  z.i4Area = SaturatingCast<int32_t>(static_cast<__int128>(z.i4W) * z.i4H);
  z.i4LastArea = 0;
  // The scale s is 0 when zefp is 1, the zefp value itself when it is above 1, and otherwise
  // m_i4StatW*m_i4ZEScaleNum/10000.
  const int64_t s = p == 1 ? 0 : (p > 1 ? p : static_cast<int64_t>(m_i4StatW) * m_i4ZEScaleNum / 10000);
  if (m_i4LogEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "LZEff init %d %d %d %d %d %d %d\n", z.i4W, z.i4H, z.i4Cx, z.i4Cy,
                       z.i4Range, z.i4StartPos, static_cast<int32_t>(s));
  }
  // A crop window of no size cannot scale the focus window either.
  if (z.i4W < 1 || CW < 1 || CH < 1) {
    if (m_i4LogEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "LZEff abnormal in ROI %d %d %d %d\n", cfg.i4RoiX, cfg.i4RoiY,
                         z.i4W, z.i4H);
    }
    return;
  }
  if (z.i4Range < 1) {
    if (m_i4LogEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "LZEff abnormal in table %d %d\n", n > 0 ? m_i4TblPos[0] : 0,
                         n > 0 ? m_i4TblPos[n - 1] : 0);
    }
    return;
  }
  // Wide arithmetic throughout: crop and window words come from outside.
  const __int128 W = z.i4W;
  const __int128 H = z.i4H;
  const __int128 cx = static_cast<__int128>(X0) + CW / 2;
  const __int128 cy = static_cast<__int128>(Y0) + CH / 2;
  const __int128 dx = static_cast<__int128>(z.i4Cx) - CW / 2;
  const __int128 dy = static_cast<__int128>(z.i4Cy) - CH / 2;
  constexpr __int128 kDeltaMax = static_cast<__int128>(1) << 62;
  for (int32_t i = 0; i < n; ++i) {
    const __int128 d = static_cast<__int128>(m_i4TblPos[i]) - z.i4StartPos;
    // delta is the width change in hundredths of a pixel, proportional to the distance from the
    // start position. Example: d=100, s=40, W=200, CW=400 and Range=400 give
    // 100*40*100*200/400/400=500, so the window is 205 px wide.
    __int128 delta = ((d * s * 100 * W) / CW) / z.i4Range;
    // delta is clamped to plus or minus 2^62.
    if (delta > kDeltaMax) delta = kDeltaMax;
    if (delta < -kDeltaMax) delta = -kDeltaMax;
    const __int128 w100 = W * 100 + delta;
    // The height keeps the ROI's aspect ratio.
    const __int128 h100 = w100 * H / W;
    // The new origin is the crop centre plus the ROI-centre offset scaled by the width ratio,
    // minus half the new size. It is rounded from hundredths of a pixel.
    __int128 x = cx + ((dx * w100) / W - w100 / 2 + 50) / 100;
    __int128 y = cy + ((dy * w100) / W - h100 / 2 + 50) / 100;
    int32_t* win = z.i4Win[i];
    // Mode 1 resizes the window. Its size and origin snap to multiples of 8, and the origin is
    // clipped so the window fits the statistics frame.
    if (sel == 1) {
      const int32_t w = SaturatingCast<int32_t>((w100 + 50) / 100);
      const int32_t h = SaturatingCast<int32_t>((h100 + 50) / 100);
      win[0] = clipValue(SaturatingCast<int32_t>((x + 4) / 8 * 8), 0,
                         SaturatingCast<int32_t>(static_cast<__int128>(m_i4StatW) - 1 - w));
      win[1] = clipValue(SaturatingCast<int32_t>((y + 4) / 8 * 8), 0,
                         SaturatingCast<int32_t>(static_cast<__int128>(m_i4StatH) - 1 - h));
      win[2] = SaturatingCast<int32_t>((static_cast<__int128>(w) + 4) / 8 * 8);
      win[3] = SaturatingCast<int32_t>((static_cast<__int128>(h) + 4) / 8 * 8);
      z.i4LastArea = SaturatingCast<int32_t>(static_cast<__int128>(win[2]) * win[3]);
    } else {
      // Otherwise the window only moves: the origin snaps to an even value and the size stays the
      // ROI's. i4LastArea still records the scaled area with each side rounded up to even.
      const __int128 w = SaturatingCast<int32_t>((w100 + 50) / 100);
      const __int128 h = SaturatingCast<int32_t>((h100 + 50) / 100);
      win[0] = clipValue(SaturatingCast<int32_t>((x + 1) / 2 * 2), 0,
                         SaturatingCast<int32_t>(static_cast<__int128>(m_i4StatW) - 1 - z.i4W));
      win[1] = clipValue(SaturatingCast<int32_t>((y + 1) / 2 * 2), 0,
                         SaturatingCast<int32_t>(static_cast<__int128>(m_i4StatH) - 1 - z.i4H));
      win[2] = z.i4W;
      win[3] = z.i4H;
      z.i4LastArea = SaturatingCast<int32_t>(((w + 1) / 2) * ((h + 1) / 2) * 4);
    }
    // The fifth word of every row is set to 0.
    win[4] = 0;
    if (m_i4LogEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "LZEff(%d %d %d %d) Pos %d %d %d %d %d %d\n", X0, Y0, CW,
                         CH, m_i4TblPos[i], win[0], win[1], z.i4W, z.i4H, SaturatingCast<int32_t>(delta));
    }
  }
}

void AfAlgo::applyZEWindow(int32_t idx) {
  const int32_t n = m_i4TblNum < AF_CURVE_MAX ? m_i4TblNum : AF_CURVE_MAX;
  AF_ZE_WINTBL_T& z = m_sZEWinTbl;
  // The index is clipped to the table and stored in i4Idx, which LensZoomEffectSet steps from. The
  // chosen row then becomes the statistics ROI.
  z.i4Idx = clipValue(idx, 0, n > 0 ? n - 1 : 0);
  const int32_t* win = z.i4Win[z.i4Idx];
  AF_CONFIG_T& cfg = m_sAFOutput.sAFStatConfig;
  cfg.i4RoiX = win[0];
  cfg.i4RoiY = win[1];
  cfg.i4RoiW = win[2];
  cfg.i4RoiH = win[3];
  if (m_i4LogEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "LZEff Set %d %d (%d-%d) %d %d  %d %d\n", m_i4TblPos[z.i4Idx],
                       m_i4ZEState, m_i4TblIdx, z.i4Idx, win[0], win[1], win[2], win[3]);
  }
}

void AfAlgo::LensZoomEffectSet() {
  const int32_t idx = m_sZEWinTbl.i4Idx;
  // Steps one row forward when m_i4AFDir is 1 and back otherwise; applyZEWindow clips the index at
  // both ends.
  applyZEWindow(m_i4AFDir == 1 ? idx + 1 : idx - 1);
}

int32_t AfAlgo::getCameraAngle() {
  const uint32_t scale = m_u4AcceScale;
  // Returns |z| as a rounded percentage of the vector length, negative when z is positive.
  // Example: z=500 and g=1000 give (50000+500)/1000=50, returned as -50. A zero scale, an
  // out-of-range axis or a zero length gives 0.
  if (scale == 0) return 0;
  const int64_t lim = static_cast<int64_t>(scale) * 50;
  const int32_t x = m_i4AcceX;
  const int32_t y = m_i4AcceY;
  const int32_t z = m_i4AcceZ;
  if (llabs(x) > lim || llabs(y) > lim || llabs(z) > lim) {
    if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[getCameraAngle] break too large");
    return 0;
  }
  const double sq = static_cast<double>(x) * x + static_cast<double>(y) * y + static_cast<double>(z) * z;
  const uint32_t g = static_cast<uint32_t>(sqrt(sq));
  if (g == 0) return 0;
  const int64_t a = (llabs(z) * 100 + g / 2) / g;
  return static_cast<int32_t>(z > 0 ? -a : a);
}

}  // namespace NS3A

namespace NS3A {

int32_t AfAlgo::ThermalCalibPos() {
  // The temperature is clamped to [low, high]. The offset is intercept minus table offset plus
  // slope*t/10000, scaled by gain in percent. Example: intercept 100, table offset 20, slope
  // 50000, t=40 and gain 50 give 280*50/100=140.
  int32_t t = m_i4SyncTemp;
  if (t < m_i4ThermalTempLow) t = m_i4ThermalTempLow;
  if (t > m_i4ThermalTempHigh) t = m_i4ThermalTempHigh;
  const int64_t raw = static_cast<int64_t>(m_i4ThermalIntercept) - m_i4ThermalTblOffset +
                      static_cast<int64_t>(m_i4ThermalSlope) * t / 10000;
  __int128 off = static_cast<__int128>(raw) * m_i4ThermalGain / 100;  // tuning words: no 64-bit bound
  // An offset outside [lower, upper], or a clamped temperature below m_i4ThermalTempMin, gives 0.
  if (off < m_i4ThermalOffsetLower || off > m_i4ThermalOffsetUpper || t < m_i4ThermalTempMin) {
    off = 0;
    if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, "AfAlgo", "[ThermalCal%d]abnormal", m_i4SyncRole);
  }
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, "AfAlgo", "[ThermalCal%d]T(%d) D(%d %d) P(%d %d %d %d)\n", m_i4SyncRole, t,
                       m_i4ThermalTblOffset, static_cast<int32_t>(off), m_i4ThermalSlope, m_i4ThermalIntercept,
                       m_i4ThermalTempLow, m_i4ThermalTempHigh);
  }
  return static_cast<int32_t>(off);
}

int32_t AfAlgo::calAdpCompEQPos(int32_t prev, int32_t cur, int32_t before, int32_t during, int32_t after) {
  // The result is the position seen during exposure, weighted by time over prev before the move,
  // the move itself and cur after it. When all three times are zero, cur is returned.
  if (before == 0 && during == 0 && after == 0) {
    logErr(__LINE__, __func__, "[AdpComp]Adaptive input error");
    return cur;
  }
  // With no move, or with all exposure time after the move, the result is cur.
  if (prev == cur || (during == 0 && before == 0)) return cur;
  const int64_t mv = m_i4LensMovingTime;
  const int64_t p0 = prev, c0 = cur, b = before, d = during, a = after;
  // A during time longer than the lens move time is rejected, and cur is returned.
  if (mv < d) {
    logErr(__LINE__, __func__, "[AdpComp]Lens moving time error1");
    return cur;
  }
  // Positions and times are any 32-bit words: 128-bit weighted sums. Times
  // that add up to no time at all (a negative shutter or lens time) weigh
  // nothing: the position is the current one, as for no timing.
  __int128 num;
  int64_t den;
  // When the whole move falls inside the exposure, the during time is weighted at the rounded
  // midpoint. Example: b=10, d=20, a=10, prev=100, cur=200 give (1000+150*20+2000)/41=146.
  if (mv == d) {
    num = static_cast<__int128>(b) * p0 + static_cast<__int128>((p0 + c0 + 1) / 2) * d +
          static_cast<__int128>(a) * c0;
    den = b + d + a + 1;
  } else if (b > 0 && a > 0) {
    logErr(__LINE__, __func__, "[AdpComp]Lens moving time error2\n");
    return 0;
  } else if (b > 0) {
    const int64_t p = get1DInterpolation(during, m_i4LensMovingTime, 0, cur, prev);
    num = static_cast<__int128>(b) * p0 + (static_cast<__int128>(p0 + p + 1) * d) / 2;
    den = b + d + 1;
  } else {
    // Exposure only after: the during time is weighted at the midpoint of cur and the interpolated
    // position p.
    const int64_t p = get1DInterpolation(during, m_i4LensMovingTime, 0, prev, cur);
    num = static_cast<__int128>(a) * c0 + (static_cast<__int128>(c0 + p + 1) * d) / 2;
    den = a + d + 1;
  }
  if (den == 0) {
    logErr(__LINE__, __func__, "[AdpComp]Adaptive input error");
    return cur;
  }
  return SaturatingCast<int32_t>(num / den);
}

}  // namespace NS3A

#include <sys/time.h>
#include <time.h>

namespace NS3A {

namespace {

// Shared by every autofocus object of the process.
int32_t g_i4ThermalLastTemp = 0;
// These hold the temperature and monotonic time of the last finished run; state 1 resets both.
int64_t g_i8ThermalLastDoneMs = 0;

int64_t MonotonicMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // CLOCK_MONOTONIC does not follow wall-clock changes, so the 120000 ms wait below is measured on
  // it.
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

int32_t AfAlgo::calAdpCompTiming(uint64_t a, uint64_t b, int32_t pixelsPerLine, int32_t pixelClock, int32_t& after,
                                 int32_t& during, int32_t& before) {
  // The frame end a must not be earlier than b, and both line and clock values must be positive;
  // otherwise all three outputs are zeroed.
  if (a < b || pixelsPerLine < 1 || pixelClock < 1) {
    after = during = before = 0;
    logErr(__LINE__, __func__, "[AdpComp]Adaptive input error!! ");
    return AF_ERR_BAD_INPUT;
  }
  // Line time in ns is pixels per line over pixel clock. Example: 4000 px at 400000000 Hz gives
  // 10000 ns. t is the readout time down to the bottom of the AF window, divided by 1000.
  const int64_t lineNs = static_cast<int64_t>(pixelsPerLine) * 1000000000LL / pixelClock;
  const int64_t lines = static_cast<int64_t>(m_i4AFWinY) + m_i4AFWinH;
  // Line time, window and shutter are the caller's words: 128-bit times.
  const __int128 t = static_cast<__int128>(lineNs) * lines / 1000;
  const uint64_t span = a - b;
  const __int128 gap = static_cast<__int128>(span) - m_i4LensMovingTime;
  __int128 bf, m;
  // If the span is no longer than the move time, there is no before part and the move lasts the
  // whole span. Otherwise the excess comes before a full-length move.
  if (gap < 1) {
    bf = 0;
    m = SaturatingCast<int64_t>(span);
  } else {
    bf = gap;
    m = m_i4LensMovingTime;
  }
  const __int128 e = m_i4Shutter + t;
  __int128 du = 0, af = 0;
  // Exposure e is shutter plus readout. If it fits within the before part, it is all before.
  // Otherwise the remainder fills during up to the move length and the rest is after. Example:
  // bf=300, m=500, e=1000 give during 500 and after 200.
  if (e <= bf) {
    bf = e;
  } else {
    const __int128 r = e - bf;
    du = m < r ? m : r;
    af = r > m ? r - m : 0;
  }
  after = SaturatingCast<int32_t>(af);
  during = SaturatingCast<int32_t>(du);
  before = SaturatingCast<int32_t>(bf);
  return 0;
}

void AfAlgo::runAFTempCali(uint32_t temperature) {
  const int32_t T = static_cast<int32_t>(temperature);
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  // elapsed counts seconds since the start recorded in state 1.
  const int64_t elapsed = static_cast<int64_t>(tv.tv_sec) - m_i8ThermalStartTime;
  // Each record holds position, temperature and elapsed time; records beyond AF_CALIB_REC_MAX are
  // dropped.
  auto append = [&](int64_t pos) {
    if (m_i4CalibRecNum < 0) m_i4CalibRecNum = 0;
    if (m_i4CalibRecNum >= AF_CALIB_REC_MAX) return;
    m_sCalibRec[m_i4CalibRecNum].i8Val[0] = pos;
    m_sCalibRec[m_i4CalibRecNum].i8Val[1] = T;
    m_sCalibRec[m_i4CalibRecNum].i8Val[2] = elapsed;
    ++m_i4CalibRecNum;
  };
  // m_i4ThermalTrigger states: 1 initialises, 2 monitors, 3 runs focus; any other value does
  // nothing.
  switch (m_i4ThermalTrigger) {
    // Initialisation clears all records and the shared last values. It stores the start
    // temperature as record 0, with position 0 and time 0, then moves to monitoring.
    case 1:
      if (m_i4LogEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[TEMP]runAFTempCali: AF_CALI_STATUS_INIT\n");
      g_i4ThermalLastTemp = 0;
      g_i8ThermalLastDoneMs = 0;
      memset(m_sCalibRec, 0, sizeof(m_sCalibRec));
      m_i4CalibRecNum = 0;
      m_i8ThermalStartTime = tv.tv_sec;
      if (m_i4LogEnable) {
        platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[ThermalCalib]Check Time Start %ld %d",
                           static_cast<long>(tv.tv_sec), m_i4ThermalTempLow);
      }
      m_sCalibRec[0].i8Val[0] = 0;
      m_sCalibRec[0].i8Val[1] = T;
      m_sCalibRec[0].i8Val[2] = 0;
      m_i4CalibRecNum = 1;
      m_i4ThermalTrigger = 2;
      break;
    case 2: {
      // A temperature above the last run's triggers focus through the hook and moves to state 3.
      // Just after initialisation the last temperature is 0, so any positive temperature triggers
      // at once.
      if (T > g_i4ThermalLastTemp) {
        if (m_i4LogEnable) {
          platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG,
                             "[TEMP]runAFTempCali: AF_CALI_STATUS_PREPARE, trigger(), (curTemp, lastTemp) = (%d, %d)\n",
                             T, g_i4ThermalLastTemp);
        }
        if (m_sCtrlHook.pfnTrigger != nullptr) m_sCtrlHook.pfnTrigger(m_sCtrlHook.pOwner);
        m_i4ThermalTrigger = 3;
        break;
      }
      const int64_t now = MonotonicMs();
      if (m_i4LogEnable) {
        platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG,
                           "[TEMP]runAFTempCali: AF_CALI_STATUS_PREPARE, monitor, (curTime, lastTime) = (%d, %d)\n",
                           static_cast<int32_t>(now), static_cast<int32_t>(g_i8ThermalLastDoneMs));
      }
      // Without a rise, monitoring ends once more than 120000 ms have passed since the last run. A
      // negative difference becomes a large unsigned value and also ends it.
      if (static_cast<uint64_t>(now - g_i8ThermalLastDoneMs) <= 120000u) break;
      if (m_i4LogEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[TEMP]runAFTempCali: AF_CALI_STATUS_PREPARE, DONE\n");
      // On finishing, the final position is appended and every record goes to debug slots 288, 286
      // and 287 (time, temperature, position). Status and trigger then return to 0.
      append(getCurPos());
      const int32_t n = m_i4CalibRecNum < AF_CALIB_REC_MAX ? m_i4CalibRecNum : AF_CALIB_REC_MAX;
      for (int32_t i = 0; i < n; ++i) {
        AFDebug(288, static_cast<uint32_t>(m_sCalibRec[i].i8Val[2]), 0);
        AFDebug(286, static_cast<uint32_t>(m_sCalibRec[i].i8Val[1]), 1);
        AFDebug(287, static_cast<uint32_t>(m_sCalibRec[i].i8Val[0]), 1);
      }
      m_i4AFStatus = 0;
      m_i4ThermalTrigger = 0;
      break;
    }
    case 3:
      if (m_i4LogEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[TEMP]runAFTempCali: AF_CALI_STATUS_RUN\n");
      // The hook runs on every call until the search stops. Then this temperature and time become
      // the shared last values, the position is recorded and monitoring resumes.
      if (m_sCtrlHook.pfnRunVideoAFC != nullptr) m_sCtrlHook.pfnRunVideoAFC(m_sCtrlHook.pOwner);
      if (m_sAFOutput.i4IsAfSearch != 0) break;
      g_i4ThermalLastTemp = T;
      g_i8ThermalLastDoneMs = MonotonicMs();
      if (m_i4LogEnable) {
        platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG,
                           "[TEMP]runAFTempCali: AF_CALI_STATUS_RUN_Result, DONE, (Pos, lastTemp, lastTime) = (%d, %d, "
                           "%ld)\n",
                           getCurPos(), T, static_cast<long>(elapsed));
      }
      append(getCurPos());
      m_i4AFStatus = 1;
      m_i4ThermalTrigger = 2;
      break;
    default:
      break;
  }
}

}  // namespace NS3A
