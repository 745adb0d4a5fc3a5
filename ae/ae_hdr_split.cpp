// HDR statistics and convergence, the two-exposure split with its rounding
// rules, and the companding and decompanding curves.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "ae_algo.h"
#include "ae_internal.h"
#include "ae_log.h"
#include "ae_record.h"

using namespace NS3A::aerec;

namespace NS3A {

using aeint::iabs;

// Expands to a single statement because of the do/while wrapper, so it can follow an unbraced if;
// it prints at debug level only while m_bAEAlgoLogEnable is set.
#define HDR_LOGD(fmt, ...)                                                           \
  do {                                                                               \
    if (m_bAEAlgoLogEnable) platform_log_print('D', HDR_AE_TAG, fmt, ##__VA_ARGS__); \
  } while (0)
// True only while logging is enabled and the log level equals one of the two given levels.
#define HDR_LV(a, b) (m_bAEAlgoLogEnable && (m_u4AELogLevel == (a) || m_u4AELogLevel == (b)))

namespace {
// Previous CW value of the HDR statistics step, shared by every object.
uint32_t s_u4HdrPrevCW;
}  // namespace

// ---------------- statistics and convergence ----------------

void AeAlgoIp::getHdrAeHistgramInfo() {
  const uint32_t* H = m_rHist.Full;
  const uint32_t* S = m_rHist.SE;
  const uint32_t N = m_u4FullYCount;
  const char* fn = "getHdrAeHistgramInfo";
  // Only HDR modes 1 and 2 compute the AOE fields; any other mode goes straight to getHistgramInfo
  // and leaves those fields as they were.
  if (m_eHdrMode == 1 || m_eHdrMode == 2) {
    // The percentage is in tenths of a percent and is clamped to 0..1000 before it scales the
    // pixel count.
    const uint32_t p = static_cast<uint32_t>(std::min(std::max(i4AOEOE_Percent, 0), 1000));
    if (HDR_LV(6, 9)) platform_log_print('D', HDR_AE_TAG, "[%s] i4AOEOE_Percent = %d\n", fn, p);
    // Rounded pixel-count threshold. For example, p = 10 and N = 10000 give T = 100.
    const uint32_t T = (p * N + 500) / 1000;
    // Walks bins from 255 downward, adding counts and bin-weighted sums, and stops after the bin
    // that takes the count above T. It returns their rounded mean and reports the count through
    // cOut. For example, with T = 100, bin 255 holding 50 and bin 254 holding 80, c = 130 and the
    // mean is 254. An empty histogram gives 0 because the divisor is at least 1.
    auto top = [&](const uint32_t* h, uint32_t* cOut) {
      uint32_t c = 0, s = 0;
      for (int b = 255; b >= 0; --b) {
        c += h[b];
        s += h[b] * static_cast<uint32_t>(b);
        if (static_cast<int32_t>(c) > static_cast<int32_t>(T)) break;
      }
      *cOut = c;
      return (s + c / 2) / std::max(c, 1u);
    };
    uint32_t c = 0;
    m_sHistInfo.u4AOE_MaxLumiBin = top(H, &c);
    if (HDR_LV(6, 9))
      platform_log_print('D', HDR_AE_TAG, "[%s] u4MaxLumiBin = %d, u4AOEWeightCount = %d\n", fn,
                         m_sHistInfo.u4AOE_MaxLumiBin, c);
    m_sHistInfo.u4AOE_MaxLumiBin2 = top(S, &c);
    if (HDR_LV(6, 9))
      platform_log_print('D', HDR_AE_TAG, "[%s] u4MaxLumiBin2 = %d, u4AOEWeightCount = %d\n", fn,
                         m_sHistInfo.u4AOE_MaxLumiBin2, c);
    // The same per-mille threshold, but counted from the dark end of the full histogram.
    const uint32_t q = static_cast<uint32_t>(std::min(std::max(i4AOELow_Percent, 0), 1000));
    if (HDR_LV(6, 9)) platform_log_print('D', HDR_AE_TAG, "[%s] i4AOELow_Percent = %d\n", fn, q);
    const uint32_t lowT = (q * N + 500) / 1000;
    uint32_t s = 0;
    c = 0;
    for (int b = 0; b < 256; ++b) {
      c += H[b];
      if (c > lowT) break;
      s += H[b] * static_cast<uint32_t>(b);
    }
    m_sHistInfo.u4LowPercentBin = (s + c / 2) / std::max(c, 1u);
    if (HDR_LV(6, 9))
      platform_log_print('D', HDR_AE_TAG, "[%s] u4AOE_80PercentBin = %d, u4AOECount = %d\n", fn,
                         m_sHistInfo.u4LowPercentBin, c);
    // Bins below L form the low-exposure average. L is clamped to 0..256 so the loop stays inside
    // the 256-bin histogram.
    const int L = std::min(std::max(i4LEBound, 0), 256);
    if (HDR_LV(6, 9)) platform_log_print('D', HDR_AE_TAG, "[%s] i4LEBound = %d\n", fn, L);
    s = 0;
    c = 0;
    for (int b = 0; b < L; ++b) {
      c += H[b];
      s += H[b] * static_cast<uint32_t>(b);
    }
    // An empty range (L = 0) is forced to 0 rather than relying on the divide-by-one fallback.
    m_sHistInfo.u4LE_LowAvg = L == 0 ? 0 : (s + c / 2) / std::max(c, 1u);
    if (HDR_LV(6, 9))
      platform_log_print('D', HDR_AE_TAG, "[%s] u4LE_LowAvg = %d, u4AOECount = %d\n", fn, m_sHistInfo.u4LE_LowAvg, c);
    // Four bands: 0-31, 32-63, 64-127 and 128-255.
    const int seg[5] = {0, 32, 64, 128, 256};
    for (int i = 0; i < 4; ++i) {
      uint32_t sc = 0, ss = 0;
      for (int b = seg[i]; b < seg[i + 1]; ++b) {
        sc += H[b];
        ss += H[b] * static_cast<uint32_t>(b);
      }
      // The band mean is truncated, not rounded, and is 0 for an empty band.
      m_sHistInfo.u4AOE_Seg_Avg[i] = sc != 0 ? ss / sc : 0;
      // The band share is a rounded percentage of N. For example, sc = 2500 and N = 10000 give 25.
      // N = 0 divides by 1.
      m_sHistInfo.u4AOE_Seg_Count[i] = (sc * 100 + N / 2) / std::max(N, 1u);
      if (HDR_LV(6, 9))
        platform_log_print('D', HDR_AE_TAG, "[%s] u4AOE_Seg_Count[%d] = %d, m_sHistInfo.u4AOE_Seg_Avg[%d] = %d\n", fn,
                           i, m_sHistInfo.u4AOE_Seg_Count[i], i, m_sHistInfo.u4AOE_Seg_Avg[i]);
    }
  }
  // Runs in every HDR mode, after the AOE fields.
  getHistgramInfo();
}

void AeAlgoIp::getHdrAEStatisticData_v2p0() {
  getHdrAeHistgramInfo();
  // Cleared first, so the early return below leaves the bright ratio at 0 while the CW values keep
  // their previous contents.
  m_u4BrightRatio = 0;
  if (m_pWtTbl == nullptr) {
    HDR_LOGD("[getAEStatisticData] The m_pWtTbl pointer is NULL\n");
    return;
  }
  const ExtTuning x = ext(m_pAEExtTuning);
  // Grid size comes from two tuning bytes. It is limited to 5 x 5 because the local weight array
  // and the center lookup below assume at most five rows and columns.
  uint32_t cols = x.u8(1600), rows = x.u8(1601);
  if (cols > 5 || rows > 5) {
    platform_log_print('E', HDR_AE_TAG, "Err: %5d: [%s] HDR grid %u x %u above 5x5, limited\n", __LINE__, __func__,
                       cols, rows);
    cols = std::min(cols, 5u);
    rows = std::min(rows, 5u);
  }
  // Zero-filled, so cells outside the tuned grid carry no weight.
  uint32_t w[5][5] = {};
  const bool rotate = m_bWtTblRotate == 1 && x.word(370) == 1;
  // Weight-table entries start at index 1 with a row stride of 5. When rotate is set, entry (y, c)
  // is stored transposed at w[c][y].
  for (uint32_t y = 0; y < rows; ++y)
    for (uint32_t c = 0; c < cols; ++c) {
      if (rotate) {
        w[c][y] = m_pWtTbl[1 + 5 * y + c];
      } else {
        w[y][c] = m_pWtTbl[1 + 5 * y + c];
      }
    }
  uint32_t ws = 0, ys = 0, cs = 0, bright = 0;
  for (uint32_t y = 0; y < rows; ++y)
    for (uint32_t c = 0; c < cols; ++c) {
      const uint32_t Y = m_pu4AEBlock[y][c], wt = w[y][c];
      ys += Y * wt;
      ws += wt;
      cs += Y;
      // Bright weighting: blocks at 250 or above count twice their weight, 225..249 count their
      // weight, 200..224 count half, and darker blocks count nothing.
      bright += Y >= 250 ? 2 * wt : (Y >= 225 ? wt : (Y >= 200 ? wt / 2 : 0));
    }
  // A grid whose weights are all zero divides by 1 instead of 0, giving CW 0.
  if (ws == 0) {
    ws = 1;
    HDR_LOGD("[getAEStatisticData] The u4WeightingSum is zero\n");
  }
  // Weighted share of bright blocks on a scale of 128. For example, every block at 250 or above
  // gives 256.
  m_u4BrightRatio = (bright * 128 + ws / 2) / ws;
  m_u4CWValue = (ys + ws / 2) / ws;
  // Sum of CW and bright ratio, capped at 511.
  m_u4AccW = std::min(m_u4CWValue + m_u4BrightRatio, 511u);
  const int32_t k = x.word(947);
  // In sensor mode 2, a rise above both the previous CW and the recommended CW is slowed by weight
  // k out of 24. For example, prev 100, new 148 and k = 6 give (1800 + 888 + 12) / 24 = 112. Falls
  // and out-of-range k pass unfiltered.
  if (i4SensorMode == 2 && m_u4CWValue > s_u4HdrPrevCW && m_u4CWValue > m_u4CWRecommend && k >= 1 && k <= 24) {
    m_u4CWValue = ((24 - k) * s_u4HdrPrevCW + k * m_u4CWValue + 12) / 24;
  }
  // Stored after the filter, so the next call compares against the filtered value.
  s_u4HdrPrevCW = m_u4CWValue;
  // The rounded block sum is divided by 25, the full 5 x 5 count, whatever grid size was used.
  m_u4AvgY = (cs + 12) / 25;
  // Middle block of the grid, with each index capped at 4.
  m_u4CentralY = m_pu4AEBlock[rows / 2 < 5 ? rows / 2 : 4][cols / 2 < 5 ? cols / 2 : 4];
  calTargetProbs();
}

uint32_t AeAlgoIp::getHdrConvergeThd() {
  const ExtTuning x = ext(m_pAEExtTuning);
  HDR_LOGD("[%s] ConvergeThr:%d", __func__, ConvergeThr);
  const uint32_t c = m_u4CWRecommend;
  // A band of ConvergeThr either side of the recommended CW, kept within 0..255.
  const uint32_t up = std::min(c + ConvergeThr, 255u), down = c > ConvergeThr ? c - ConvergeThr : 0;
  // The base threshold is the larger distance, in the Lum domain, from the recommended CW to
  // either band edge.
  int32_t base = std::max(iabs(Lum(up) - Lum(c)), iabs(Lum(down) - Lum(c)));
  // After a failed fine split, the base is raised to at least 100.
  if (m_bFineSplitFail == 1 && base <= 100) base = 100;
  // In 64 bits, saturated; a negative threshold converges nothing.
  auto steps = [base](int32_t n) {
    return static_cast<uint32_t>(
        std::max(0, aeint::SaturatingCast<int32_t>(base + static_cast<int64_t>(n) * 80)));
  };
  // With word 1302 not equal to 1, one generic pair is used: word 1301 when stable, word 1300 when
  // not.
  if (x.word(1302) != 1) return steps(m_bAEStable == 1 ? x.word(1301) : x.word(1300));
  const int mode = getAppMode();
  size_t w;
  const char* line;
  // first is used only in the log line; video mode reports 2.
  int32_t first = i4SensorMode;
  // Priority: sensor mode 2 (video) first, then app mode 2 (face), then app mode 3 with a nonzero
  // meter Y (touch), else preview.
  if (i4SensorMode == 2) {
    w = 1303, line = "[%s] VDO Mode :%d InStableThd: %d, OutStableThd:%d, StableThd:%d \n", first = 2;
  } else if (mode == 2) {
    w = 1305, line = "[%s] Face Mode :%d InStableThd: %d, OutStableThd:%d, StableThd:%d \n";
  } else if (mode == 3 && m_u4MeterY != 0) {
    w = 1309, line = "[%s] Touch Mode :%d InStableThd: %d, OutStableThd:%d, StableThd:%d \n";
  } else {
    w = 1300, line = "[%s] PRV Mode:%d InStableThd: %d, OutStableThd:%d, StableThd:%d \n";
  }
  // Each mode owns two adjacent words: w for the in-stable case and w + 1 for the out-stable case.
  // The stable flag picks w + 1. For example, base 120 and a word of 2 give 120 + 160 = 280.
  const int32_t in = x.word(w), out = x.word(w + 1);
  const uint32_t thd = steps(m_bAEStable == 1 ? out : in);
  if (HDR_LV(1, 9)) platform_log_print('D', HDR_AE_TAG, line, __func__, first, in, out, thd);
  return thd;
}

int32_t AeAlgoIp::isHdrConverged_v2p0() {
  const ExtTuning x = ext(m_pAEExtTuning);
  // Distance between recommended and current CW, measured in the Lum domain.
  const uint32_t diff = static_cast<uint32_t>(iabs(Lum(m_u4CWRecommend) - Lum(m_u4CWValue)));
  // While HdrInitIndex is at most 14, each call counts it up and reports not converged, so
  // convergence is never reported before it passes 14.
  if (HdrInitIndex <= 14) {
    HDR_LOGD("[%s] HdrInitIndex:%d", __func__, HdrInitIndex);
    ++HdrInitIndex;
    return 0;
  }
  const uint32_t thd = getHdrConvergeThd();
  const int mode = getAppMode();
  if (m_bAEAlgoVerboseLog && (m_u4AELogLevel == 1 || m_u4AELogLevel == 9))
    platform_log_print('D', HDR_AE_TAG, "[%s] Mode %d, Diff %d, CWR:%d, CWY:%d STB:%d", __func__, mode, diff,
                       m_u4CWRecommend, m_u4CWValue, thd);
  // Face mode uses only the Lum threshold.
  if (mode == 2) return diff <= thd ? 1 : 0;
  // App mode 1 ignores the threshold and needs a raw CW difference below 4.
  if (mode == 1) return iabs(static_cast<int32_t>(m_u4CWRecommend) - static_cast<int32_t>(m_u4CWValue)) < 4 ? 1 : 0;
  if (diff <= thd) return 1;
  // Beyond the threshold, the histogram check can still report convergence, but only while diff is
  // below word 1493, AE is stable and word 1492 is 1.
  if (static_cast<int64_t>(diff) >= x.word(1493) || m_bAEStable != 1 || x.word(1492) != 1) return 0;
  return isHistConverge() == 1 ? 1 : 0;
}

// ---------------- two-exposure split ----------------

void AeAlgoIp::calHdrFlickerBase(int (&base)[2], unsigned int& unit) {
  // Without extended tuning, base and unit are left untouched.
  if (m_pAEExtTuning == nullptr) return;
  const ExtTuning x = ext(m_pAEExtTuning);
  // Tuning word holding the exposure unit for sensor modes 0..9. Any other mode reads word 10.
  static const uint16_t kUnitWord[10] = {5, 10, 7, 13, 16, 19, 22, 25, 28, 31};
  const int32_t mode = m_pAEPLineInfo != nullptr ? m_pAEPLineInfo->i4SensorMode : 0;
  const size_t w = (mode >= 0 && mode <= 9) ? kUnitWord[mode] : 10;
  unit = x.uword(w);
  // A zero unit falls back to 10000, so the rounding below always has a nonzero divisor.
  if (unit == 0) unit = 10000;
  // The log names [0] the 50 Hz base and [1] the 60 Hz base. Both are rounded to the nearest
  // exposure unit in place.
  base[0] = 10000;
  base[1] = 8333;
  calHdrRoundExp(base[0], unit);
  calHdrRoundExp(base[1], unit);
  HDR_LOGD("[%s] Get exp unit: mode:%d, expUnit=%d\n", __func__, mode, unit);
  HDR_LOGD("[%s] i4FlkrExpoBase(50, 60Hz): %d, %d\n", __func__, base[0], base[1]);
}

namespace {
// Snaps an exposure to a multiple of unit / 1000 and returns old over new exposure scaled by 1024,
// a gain that keeps the product. For example, e = 105 and unit = 10000 round to 110 and return
// 977; the floor variant gives 100 and 1075.
unsigned int roundToUnit(AeAlgoIp& ae, int& e, unsigned int unit, bool floorIt, const char* fn) {
  const bool log = ae.m_bAEAlgoLogEnable != 0;
  // A zero unit leaves e unchanged and returns e itself, not a ratio.
  if (unit == 0) {
    if (log) platform_log_print('D', HDR_AE_TAG, "[%s] Error: u4ExpUnit = 0", fn);
    return static_cast<unsigned int>(e);
  }
  const int64_t e1000 = static_cast<int64_t>(e) * 1000;
  // An exposure shorter than one unit is left unchanged and the call returns 1024, a neutral
  // ratio.
  if (e1000 < static_cast<int64_t>(unit)) {
    if (log)
      platform_log_print('D', HDR_AE_TAG, "[%s] Error: exposure time < exposure unit (exp=%d, expUnit=%d)", fn,
                         static_cast<int32_t>(e1000), unit);
    return 1024;
  }
  const int64_t multi = floorIt ? e1000 / unit : (e1000 + unit / 2) / unit;
  const int64_t ne = (multi * unit + 500) / 1000;
  const int old = e;
  if (log)
    platform_log_print('D', HDR_AE_TAG, "[%s] i4oriExp=%d, u4ExpUnit=%d, i4multi=%d, i4Exp=%d", fn, old, unit,
                       static_cast<int32_t>(multi), static_cast<int32_t>(ne));
  // A result of 0 sets e to unit and returns unit rather than a ratio.
  if (ne == 0) {
    if (log) platform_log_print('D', HDR_AE_TAG, "[%s] Error: i4Exp == 0\n", fn);
    e = static_cast<int>(unit);
    return unit;
  }
  e = static_cast<int>(ne);
  return static_cast<unsigned int>((ne / 2 + static_cast<int64_t>(old) * 1024) / ne);
}
}  // namespace

unsigned int AeAlgoIp::calHdrRoundExp(int& exposure, unsigned int u4ExpUnit) {
  return roundToUnit(*this, exposure, u4ExpUnit, false, __func__);
}

unsigned int AeAlgoIp::calHdrFloorExp(int& exposure, unsigned int u4ExpUnit) {
  return roundToUnit(*this, exposure, u4ExpUnit, true, __func__);
}

// Rounds the gain to the nearest multiple of step and returns old over new gain scaled by 1024.
// For example, gain 1500 with step 256 becomes 1536 and returns 1000. A gain below step returns
// 1024 unchanged; this is checked before the zero-step case.
unsigned int AeAlgoIp::calHdrRoundAFEGain(int& gain, unsigned int step) {
  if (static_cast<int64_t>(gain) < static_cast<int64_t>(step)) {
    HDR_LOGD("[%s] Error: AFE gain < gain step (gain=%d, gain step=%d)", __func__, gain, step);
    return 1024;
  }
  if (step == 0) {
    HDR_LOGD("[%s] Error: u4GainStep == 0\n", __func__);
    return static_cast<unsigned int>(gain);
  }
  const uint32_t multi = (static_cast<uint32_t>(gain) + step / 2) / step;
  const int64_t ng = static_cast<int64_t>(multi) * step;
  const int old = gain;
  HDR_LOGD("[%s] i4oriGain=%d, u4GainStep=%d, i4multi=%d, i4AFEGain=%d", __func__, old, step, multi,
           static_cast<int32_t>(ng));
  // A zero product returns step without writing gain.
  if (ng == 0) {
    HDR_LOGD("[%s] Error: i4AFEGain == 0\n", __func__);
    return step;
  }
  gain = static_cast<int>(ng);
  return static_cast<unsigned int>((ng / 2 + static_cast<int64_t>(old) * 1024) / ng);
}

void AeAlgoIp::calRatio2AEInfo(strEvSetting le) {
  const char* fn = "calRatio2AEInfo";
  const ExtTuning x = ext(m_pAEExtTuning);
  // A nonzero debug property overrides the smoothed ratio.
  const int32_t manual = my_property_get_int32("debug.hdr.ratio", 0);
  HDR_LOGD("[%s] manual_ratio=%d", fn, manual);
  strEvSetting& LE = m_sLEEvSetting;
  strEvSetting& SE = m_sSEEvSetting;
  // The ISP gain is shared by both exposures; the long exposure is copied from the input.
  SE.u4IspGain = LE.u4IspGain = le.u4IspGain;
  LE.u4ExposureTime = le.u4ExposureTime;
  LE.u4AfeGain = le.u4AfeGain;
  // Minimum (saturation) gain, the gain the short exposure aims for.
  const uint32_t Gmin = x.uword(1);
  const uint32_t U = m_u4ExpUnit;
  // 60 Hz applies in flicker mode 0, or in mode 2 when auto flicker reports 1.
  const bool is60 = FlickerMode == 0 || (FlickerMode == 2 && AutoFlickerMode == 1);
  const int32_t P = is60 ? m_i4FlkrExpoBase[1] : m_i4FlkrExpoBase[0];
  // A missing flicker period cannot place the short exposure: keep the pair equal.
  if (LE.u4ExposureTime == 0 || Gmin == 0 || i4HdrRatio == 0 || U == 0 || P <= 0) {
    SE.u4ExposureTime = LE.u4ExposureTime;
    SE.u4AfeGain = LE.u4AfeGain;
    i4HdrRatio = 100;
    HDR_LOGD("[%s] Error: exposure=%d, minGain=%d, ratio=%d, expunit=%d", fn, LE.u4ExposureTime, Gmin, 100, U);
    if (P <= 0) platform_log_print('E', HDR_AE_TAG, "Err: %5d: [%s] flicker period %d not set\n", __LINE__, fn, P);
    return;
  }
  // The ratio is in percent, so 100 means equal exposures.
  int32_t R = manual != 0 ? manual : HdrSmoothRatio;
  if (R == 0) {
    HDR_LOGD("[%s] Error: i4HdrRatio == 0\n", fn);
    R = 100;
  }
  // Snapping to whole flicker periods is allowed only above a per-frequency LV threshold.
  const bool deflicker = HdrLV > (is60 ? x.word(1928) : x.word(1927));
  // Lower clamp for the flicker-free ratio: word 1929 scaled by 100 / R, capped at 100. For
  // example, 50 with R = 400 gives 13.
  const int32_t minRatio = aeint::SaturatingCast<int32_t>(
      std::min<int64_t>((static_cast<int64_t>(x.word(1929)) * 100 + R / 2) / R, 100));
  HDR_LOGD("[%s] i4MIN_RATIO:%d, i4MinRatioAntiFlk=%d\n", fn, minRatio, x.word(1929));
  // Long-exposure total (exposure times gain) in ratio-percent units, so dividing by R x gain
  // yields a short exposure.
  const uint64_t E100 = 100ull * LE.u4ExposureTime * LE.u4AfeGain;
  // Whole flicker periods in the long exposure, plus one.
  const int32_t flkSize = static_cast<int32_t>(LE.u4ExposureTime / static_cast<uint32_t>(P)) + 1;
  HDR_LOGD("[%s] LEInfo(%d,%d,%lld) Ratio:%d, bIs60Hz:%d, SatGain:%d, FlkSize:%d\n", fn, LE.u4ExposureTime,
           LE.u4AfeGain, static_cast<long long>(E100), R, is60, Gmin, flkSize);
  // Flicker-state outputs are reset on every call and set again only on the minimum-gain branch.
  i4FlickerFreeRatio100 = 100;
  i4FlickerFreeEndT = i4ReduceRatioEndT = 1;
  i4rising_smooth_en = i4FlickerFree_en = 0;
  int32_t M = 1;
  bool complete = true;
  if (R == 100) {
    SE.u4ExposureTime = LE.u4ExposureTime;
    SE.u4AfeGain = LE.u4AfeGain;
    HDR_LOGD("[%s] Ratio:100\n", fn);
    complete = false;
  } else {
    // Long gain relative to the minimum gain, scaled by 1024, compared against the ratio on the
    // same scale.
    const uint32_t Grel = (LE.u4AfeGain * 1024u + Gmin / 2) / Gmin;
    const uint32_t R1024 = static_cast<uint32_t>((static_cast<int64_t>(R) * 1024 + 50) / 100);
    HDR_LOGD("[%s] i4LEAfeGain=%d, 1024*ratio=%d\n", fn, Grel, R1024);
    // When gain alone can supply the ratio, the exposure is kept and the gain is divided. For
    // example, gain 8192, minimum 1024 and R = 400 give a short gain of 2048.
    if (Grel > R1024) {
      SE.u4ExposureTime = LE.u4ExposureTime;
      SE.u4AfeGain = static_cast<uint32_t>((static_cast<int64_t>(LE.u4AfeGain) * 100 + R / 2) / R);
      HDR_LOGD("[%s] Set SE=LE, SEGain=%d\n", fn, SE.u4AfeGain);
      M = flkSize;
    } else {
      // The product in 64 bits: a 32-bit one can wrap to 0.
      const uint64_t S = E100 / (static_cast<uint64_t>(static_cast<uint32_t>(R)) * Gmin);
      // Short exposure as a rounded percentage of one flicker period, capped at 100. For example,
      // LE 20000 x 2048, minimum 1024 and R = 400 give S = 10000.
      const int64_t ffr = std::min<int64_t>(100, static_cast<int64_t>((S * 100 + P / 2) / P));
      HDR_LOGD("[%s] before clamp i4FlickerFreeRatio100:%d, MIN_RATIO:%d, Max:%d\n", fn, static_cast<int32_t>(ffr),
               minRatio, static_cast<int32_t>(std::max<int64_t>(ffr, minRatio)));
      i4FlickerFreeRatio100 = static_cast<int32_t>(std::max<int64_t>(ffr, minRatio));
      // T1 scales the period by the flicker-free ratio and T2 scales T1 again. For example, P =
      // 8333 and S = 5000 give 60, T1 = 5000 and T2 = 3000.
      i4FlickerFreeEndT = std::max(1, (P * i4FlickerFreeRatio100 + 50) / 100);
      i4ReduceRatioEndT = std::max(1, (i4FlickerFreeEndT * i4FlickerFreeRatio100 + 50) / 100);
      const uint64_t T1 = static_cast<uint64_t>(i4FlickerFreeEndT), T2 = static_cast<uint64_t>(i4ReduceRatioEndT);
      i4rising_smooth_en = (T2 <= S && S < T1) ? 1 : 0;
      i4FlickerFree_en = T1 <= S ? 1 : 0;
      // Whole periods in S, at least 1.
      M = static_cast<int32_t>(std::max<uint64_t>(1, S / static_cast<uint64_t>(P)));
      HDR_LOGD("[%s] Ratio:%d, SEExpo:%d, SEExpoMult:%d\n", fn, R, static_cast<uint32_t>(S), M);
      const uint64_t Pu = static_cast<uint64_t>(P);
      if (S == Pu) {
        SE.u4ExposureTime = static_cast<uint32_t>(S);
        SE.u4AfeGain = Gmin;
      } else if (S < Pu && S >= T1) {
        SE.u4ExposureTime = static_cast<uint32_t>(Pu);
        SE.u4AfeGain = Gmin;
        R = static_cast<int32_t>((static_cast<uint64_t>(R) * S + Pu / 2) / Pu);
        HDR_LOGD("[%s] Target ratio after anti-flicker:%d\n", fn, R);
      } else if (S < T1) {
        SE.u4ExposureTime = static_cast<uint32_t>(i4rising_smooth_en ? (S * S + T2 / 2) / T2 : S);
        SE.u4AfeGain = Gmin;
        if (SE.u4ExposureTime != 0) {
          R = static_cast<int32_t>((static_cast<uint64_t>(R) * S + SE.u4ExposureTime / 2) / SE.u4ExposureTime);
          HDR_LOGD("[%s] Target ratio after anti-flicker:%d\n", fn, R);
        }
      } else if (deflicker) {
        int e = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(P) * M, INT32_MAX));
        calHdrRoundExp(e, U);
        SE.u4ExposureTime = static_cast<uint32_t>(e);
      } else {
        SE.u4ExposureTime = static_cast<uint32_t>(std::min<uint64_t>(S, 0x7FFFFFFF));
      }
    }
  }
  if (complete) {
    // Signed comparison; the short exposure is never kept above the long one.
    if (static_cast<int32_t>(SE.u4ExposureTime) > static_cast<int32_t>(LE.u4ExposureTime)) {
      HDR_LOGD("[%s] Error: SEExp(%d) >= LEExp(%d)\n", fn, SE.u4ExposureTime, LE.u4ExposureTime);
      SE.u4ExposureTime = LE.u4ExposureTime;
    }
    int e = static_cast<int>(SE.u4ExposureTime);
    // Floored, so unit rounding cannot lengthen the exposure.
    calHdrFloorExp(e, U);
    SE.u4ExposureTime = static_cast<uint32_t>(e);
    if (R == 0) {
      HDR_LOGD("[%s] Error: i4HdrRatio == 0\n", fn);
      R = 100;
    }
    if (SE.u4ExposureTime == 0) {
      HDR_LOGD("[%s] Error: SEExp == 0\n", fn);
      SE.u4ExposureTime = U;
    }
    // Gain that restores the long total divided by the ratio, rounded. It is 0 only for a zero
    // denominator.
    auto seGain = [&]() {
      const uint64_t d = static_cast<uint64_t>(static_cast<int64_t>(R) * SE.u4ExposureTime);
      return static_cast<uint32_t>(d != 0 ? (E100 + d / 2) / d : 0);
    };
    SE.u4AfeGain = seGain();
    HDR_LOGD("[%s] DeflickerEn1:%d => SEExp:%d, SEGain:%d\n", fn, deflicker, SE.u4ExposureTime, SE.u4AfeGain);
    // A gain below the minimum means the exposure is too long. It is cut to one period fewer when
    // M is at least 2, otherwise to the ideal minimum-gain exposure. It is then floored and the
    // gain recomputed.
    if (SE.u4AfeGain < Gmin) {
      HDR_LOGD("[%s] SEGain(%d) < SatGain(%d)\n", fn, SE.u4AfeGain, Gmin);
      const uint64_t rg = static_cast<uint64_t>(R) * Gmin;
      SE.u4ExposureTime = M >= 2 ? static_cast<uint32_t>(P * (M - 1)) : static_cast<uint32_t>((E100 + rg / 2) / rg);
      int e2 = static_cast<int>(SE.u4ExposureTime);
      calHdrFloorExp(e2, U);
      SE.u4ExposureTime = static_cast<uint32_t>(e2);
      SE.u4AfeGain = seGain();
    }
    int g = static_cast<int>(SE.u4AfeGain);
    // Only the rounded gain is used; the returned ratio is ignored. The floor of 1024 follows.
    calHdrRoundAFEGain(g, x.uword(4));
    SE.u4AfeGain = g < 1024 ? 1024 : static_cast<uint32_t>(g);
  }
  // The final ratio, in percent, is recomputed from the actual exposure, AFE and ISP products
  // whenever all three short factors are nonzero.
  if (SE.u4ExposureTime != 0 && SE.u4IspGain != 0 && SE.u4AfeGain != 0) {
    const uint64_t num = static_cast<uint64_t>(LE.u4ExposureTime) * LE.u4AfeGain * LE.u4IspGain * 100;
    const uint64_t den = static_cast<uint64_t>(SE.u4ExposureTime) * SE.u4AfeGain * SE.u4IspGain;
    R = static_cast<int32_t>(std::min<uint64_t>(num / den, 0x7FFFFFFF));
  }
  HDR_LOGD("[%s] LE(%d,%d,%d), SE(%d,%d,%d), R(%d)\n", fn, LE.u4ExposureTime, LE.u4AfeGain, LE.u4IspGain,
           SE.u4ExposureTime, SE.u4AfeGain, SE.u4IspGain, R);
  // The ratio is kept within 100..1600. Below 100 the pair becomes equal; above 1600 the short
  // exposure is the long one shifted right by 4, with the long gain.
  if (R < 100) {
    R = 100;
    SE.u4ExposureTime = LE.u4ExposureTime;
    SE.u4AfeGain = LE.u4AfeGain;
  } else if (R > 1600) {
    R = 1600;
    SE.u4ExposureTime = static_cast<uint32_t>(static_cast<int32_t>(LE.u4ExposureTime) >> 4);
    SE.u4AfeGain = LE.u4AfeGain;
  }
  i4HdrRatio = R;
  HDR_LOGD("[%s] After protection LE(%d,%d,%d), SE(%d,%d,%d), R(%d)\n", fn, LE.u4ExposureTime, LE.u4AfeGain,
           LE.u4IspGain, SE.u4ExposureTime, SE.u4AfeGain, SE.u4IspGain, R);
  HDR_LOGD("[%s] i4FlickerFreeRatio100:%d, i4FlickerFreeEndT:%d, i4ReduceRatioEndT:%d, i4rising_smooth_en:%d, "
           "i4FlickerFree_en:%d\n",
           fn, i4FlickerFreeRatio100, i4FlickerFreeEndT, i4ReduceRatioEndT, i4rising_smooth_en, i4FlickerFree_en);
}

// ---------------- companding curves ----------------

void AeAlgoIp::calDCPNInfo() {
  const int32_t d = my_property_get_int32("debug.hdr.dcpn", 0);
  const int64_t r = i4HdrRatio, k = RMGt, g = RMGk;
  // Debug property 1, or a zero RMGk, selects fixed decompanding values and avoids the division by
  // RMGk below.
  if (d == 1 || g == 0) {
    DCPN[0] = 4095, DCPN[1] = 65535, DCPN[2] = 256, DCPN[3] = 16;
  } else {
    // Rounded 25600 / ratio. For example, a ratio of 400 gives (128 + 1) / 2 = 64.
    const int64_t s = r != 0 ? (51200 / r + 1) / 2 : 0;
    // RMGt times RMGk over 1024, rounded.
    DCPN[0] = static_cast<int32_t>((k * g + 512) >> 10);
    // Capped at 65535.
    DCPN[1] = static_cast<int32_t>(std::min<int64_t>((s * k + 2) >> 2, 65535));
    DCPN[2] = static_cast<int32_t>(((s * 8192 / g) + 1) >> 1);
    const int64_t den = (1LL << 22) - k * g;
    // A knee at the end of the code range leaves no second segment.
    DCPN[3] = den != 0 ? static_cast<int32_t>((((1LL << 31) - s * k * 8192) / den + 1) >> 1) : 0;
    if (den == 0) platform_log_print('E', HDR_AE_TAG, "Err: %5d: [%s] knee at the code range end\n", __LINE__, __func__);
  }
  HDR_LOGD("[%s] Debug: %d (%d, %d, %d) DCPN(%d, %d, %d, %d)\n", "calDCPNInfo", d, RMGt, RMGk, i4HdrRatio, DCPN[0],
           DCPN[1], DCPN[2], DCPN[3]);
}

void AeAlgoIp::calCPNInfo() {
  const int32_t d = my_property_get_int32("debug.hdr.cpn", 0);
  // The debug setting puts every point at 4095, with slope 256 on the first segment and 0 after
  // it.
  if (d == 1) {
    for (int i = 0; i < 7; ++i) CPN_X[i] = CPN_Y[i] = 4095;
    CPN_S[0] = 256;
    for (int i = 1; i < 8; ++i) CPN_S[i] = 0;
  } else {
    // Ratio scaled to sixteenths and rounded. For example, 400 gives 64.
    int32_t q = (i4HdrRatio * 16 + 50) / 100;
    if (q == 0) {
      // A ratio of 3 or less has no knee: use equal exposures.
      platform_log_print('E', HDR_AE_TAG, "Err: %5d: [%s] ratio %d too small, 100 used\n", __LINE__, __func__,
                         i4HdrRatio);
      q = 16;
    }
    // Three-point knee curve: origin, knee at (RMGt x 64 / q, 4 x RMGt), and end at (4095, 4095).
    double X[8] = {0, RMGt * 64.0 / q, 4095}, Y[8] = {0, RMGt * 4.0, 4095};
    int n = 3;
    // Five passes of corner cutting. Each pass keeps the endpoints and replaces the interior with
    // midpoints of consecutive segments, growing from 3 to 8 points, which fits the 8-entry
    // arrays.
    for (int u = 1; u <= 5; ++u) {
      double nx[8], ny[8];
      nx[0] = ny[0] = 0;
      for (int j = 1; j <= u + 1; ++j) {
        nx[j] = (X[j - 1] + X[j]) / 2;
        ny[j] = (Y[j - 1] + Y[j]) / 2;
      }
      nx[u + 2] = ny[u + 2] = 4095;
      n = u + 3;
      memcpy(X, nx, sizeof(double) * n);
      memcpy(Y, ny, sizeof(double) * n);
    }
    // A knee of any RMGt: points saturate, differences in 64 bits.
    auto rnd = aeint::satRound;
    // Points 1..7 are output, skipping the origin. Each slope is the rise over run to the previous
    // point, scaled by 256 and computed from rounded points. A zero-width segment gets slope 0.
    for (int i = 1; i <= 7; ++i) {
      CPN_X[i - 1] = rnd(X[i]);
      CPN_Y[i - 1] = rnd(Y[i]);
      const int64_t dx = static_cast<int64_t>(rnd(X[i])) - rnd(X[i - 1]);
      const int64_t dy = static_cast<int64_t>(rnd(Y[i])) - rnd(Y[i - 1]);
      CPN_S[i - 1] = dx != 0 ? rnd(256.0 * static_cast<double>(dy) / static_cast<double>(dx)) : 0;
    }
    // The eighth slope is always 0.
    CPN_S[7] = 0;
  }
  HDR_LOGD("[%s] Debug:%d, CPN_X(%d, %d, %d, %d, %d, %d, %d)\n", "calCPNInfo", d, CPN_X[0], CPN_X[1], CPN_X[2],
           CPN_X[3], CPN_X[4], CPN_X[5], CPN_X[6]);
  HDR_LOGD("[%s] CPN_Y(%d, %d, %d, %d, %d, %d, %d)\n", "calCPNInfo", CPN_Y[0], CPN_Y[1], CPN_Y[2], CPN_Y[3], CPN_Y[4],
           CPN_Y[5], CPN_Y[6]);
  HDR_LOGD("[%s] CPN_S(%d, %d, %d, %d, %d, %d, %d, %d)\n", "calCPNInfo", CPN_S[0], CPN_S[1], CPN_S[2], CPN_S[3],
           CPN_S[4], CPN_S[5], CPN_S[6], CPN_S[7]);
}

// Neither call writes the ratio or RMG values that both read, so their order does not change the
// results.
void AeAlgoIp::calHdrToneInfo() {
  calDCPNInfo();
  calCPNInfo();
}

}  // namespace NS3A
