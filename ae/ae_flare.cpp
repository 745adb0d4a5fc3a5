// Flare estimation: the smoothed per-frame flare level and the hardware
// flare measurement from the flare histograms.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "ae_algo.h"
#include "ae_log.h"
#include "ae_record.h"

using namespace NS3A::aerec;

namespace NS3A {

namespace {
// Absolute value in 64 bits, so differences of unsigned 32-bit members can be taken without
// wrapping.
inline int64_t iabs64(int64_t v) { return v < 0 ? -v : v; }

// Entry i = round(2^(+-i/10) * 2^20).
struct Pow2Tables {
  // Q20 fixed point over 46 entries, covering 2^0 to 2^4.5 up and down in tenth-of-a-stop steps;
  // for example pos[10] = 2097152 and neg[10] = 524288.
  int32_t pos[46], neg[46];
  Pow2Tables() {
    for (int i = 0; i < 46; ++i) {
      pos[i] = static_cast<int32_t>(lround(pow(2.0, i / 10.0) * 1048576.0));
      neg[i] = static_cast<int32_t>(lround(pow(2.0, -i / 10.0) * 1048576.0));
    }
  }
};
// A function-local static, so the tables are built once on the first call and shared afterwards.
const Pow2Tables& pow2() {
  static const Pow2Tables t;
  return t;
}
}  // namespace

// Computes the flare level for this frame into m_u4Prvflare, limits it to the active minimum and
// maximum, and publishes it as m_u4FlareResult. The debug property returns early with 0, before
// the limits apply and without updating m_u4FlareResult.
void AeAlgoIp::getFlareAlgo(LIBSOL_AECAM_MODE_T eMode) {
  if (my_property_get_int32("debug.flare.disable", 0) == 1) {
    m_u4Prvflare = 0;
    return;
  }
  const Tuning t = tuning(m_pAETuning);
  const ExtTuning x = ext(m_pAEExtTuning);
  int64_t U = m_u4FlareMax;
  // With no face and ext word 2759 set, the upper limit U is blended from m_u4FlareMax toward ext
  // word 2760 by where the real BV lies between ext words 2761 and 2762. For example lo=1000,
  // hi=3000, bv=2000 gives r=512, so U is the rounded mean of the two.
  if (m_MeterFDSts.m_u4FaceNum == 0 && x.word(2759) != 0) {
    const int64_t lo = x.word(2761), hi = x.word(2762), bv = m_i4RealBVx1000;
    int64_t r;
    // An inverted range logs an error and uses r=0, which keeps U at m_u4FlareMax.
    if (hi < lo) {
      platform_log_print('E', AE_TAG, "Err: %5d: [%s] X2 should be monotonically larger than X1!! X1/X2: %lld/%lld",
                         198, "OneSegIntp", static_cast<long long>(lo), static_cast<long long>(hi));
      r = 0;
    } else if (bv >= hi) {
      r = 1024;
    } else if (bv <= lo) {
      r = 0;
    } else {
      r = ((bv - lo) * 1024 + (hi - lo) / 2) / (hi - lo);
    }
    // Q10 weighted blend; adding 512 rounds to nearest before the shift.
    U = ((1024 - r) * U + r * x.word(2760) + 512) >> 10;
  }
  const int32_t cycleMode = t.word(22);
  AE_LOGD("Flare Custom Parameter %d, %d, %d, %d\n", cycleMode, t.word(2388), t.word(2389), t.word(2390));
  int64_t step = 0;
  if (cycleMode == 0) {
    // The new measurement is stored before the sum, so it takes part in this frame's average.
    m_u2FlareRing[m_u2FlareRingCnt % 16] = static_cast<uint16_t>(m_u4SW_FlareValue);
    m_u4PreFlare = m_u4Prvflare;
    // Each mode has 16 ext words of weights starting at this index, and only the low byte of each
    // word counts. The oldest slot uses the first word and the current slot uses word set+15.
    const size_t set = eMode == LIBSOL_AECAM_MODE_VIDEO ? 197 : 181;
    uint64_t sum = 0, wsum = 0;
    for (int k = 0; k < 16; ++k) {
      // Slot written now takes weight 15 of the set, the one before 14, ...
      const uint32_t slot = (m_u2FlareRingCnt + 16 - k) % 16;
      const uint32_t w = x.uword(set + 15 - k) & 0xFF;
      sum += static_cast<uint64_t>(w) * m_u2FlareRing[slot];
      wsum += w;
    }
    // When every weight is zero the divisor becomes 1; sum is then 0, so F is 0.
    if (wsum == 0) wsum = 1;
    int64_t F = static_cast<int64_t>((sum + wsum / 2) / wsum);
    ++m_u2FlareRingCnt;
    // Saturates: a wrap would restart the settling step.
    if (m_bAEStable == 0) {
      m_u2FlareStableCnt = 0;
    } else if (m_u2FlareStableCnt != UINT16_MAX) {
      ++m_u2FlareStableCnt;
    }
    // Once the stable count passes ext word 219, the step limit comes from ext word 216; before
    // that it comes from ext word 217.
    step = (m_u2FlareStableCnt > x.uword(219) ? x.uword(216) : x.uword(217)) & 0xFFFF;
    const int64_t pre = m_u4PreFlare;
    // Limits the change from the previous flare to the step. For example pre=100, F=130, step=10
    // gives F=110.
    if (iabs64(F - pre) > step) F = F > pre ? iabs64(pre + step) : iabs64(pre - step);
    m_u4Prvflare = static_cast<uint32_t>(F);
  } else {
    m_u4PreFlare = m_u4Prvflare;
    const int64_t pre = m_u4PreFlare, meas = m_u4SW_FlareValue;
    bool settled = false;
    // Stable AE clears the full delta index and moves straight toward the measurement through the
    // settled path.
    if (m_bAEStable != 0) {
      m_i4Cycle0FullDeltaIdx = 0;
      settled = true;
    } else {
      // Phase 0 starts a cycle. It takes the previous flare as the base and a target offset of
      // (meas - pre) * i4EVRatio / 100; for example meas=200, pre=100 and ratio 80 give an offset
      // of 80.
      if (m_u4CyclePhase == 0) {
        m_Cyele0_Base = static_cast<int32_t>(pre);
        m_i4Cycle0FlareOfst = static_cast<int32_t>((meas - pre) * i4EVRatio / 100);
        const int64_t d = m_i4Cycle0FullDeltaIdx;
        const int64_t base = m_u4AEFinerEVIdxBase != 0 ? m_u4AEFinerEVIdxBase : 1;
        // Prediction runs only when the delta is larger than 16 finer-EV steps. Otherwise the
        // no-predict flag sends this phase and the later ones to the step-limited path.
        if (iabs64(d) > 16 * base) {
          const int32_t* P = d >= 0 ? pow2().pos : pow2().neg;
          const int64_t C0 = m_u4CWValue;
          // a/800 and b/800 are the fractions of the delta applied in phases 1 and 2, and phase 3
          // uses 1/8. For example d=320 and base=16 with a=65 give index 320*65/800/16 = 1, so the
          // CW value is C0 * 2^0.1.
          const int64_t a = m_bHeavyCycleWeights ? 85 : 65, b = m_bHeavyCycleWeights ? 95 : 90;
          // The tables end at entry 45.
          auto k = [&](int64_t v) { return static_cast<int>(std::min<int64_t>(v, 45)); };
          auto cw = [&](int idx) { return static_cast<uint32_t>((static_cast<int64_t>(P[idx]) * C0 + (1 << 19)) >> 20); };
          m_Cycle1CWV = cw(k((iabs64(d) * a / 800) / base));
          m_Cycle2CWV = cw(k((iabs64(d) * b / 800) / base));
          m_Cycle3CWV = cw(k((iabs64(d) / 8) / base));
          // The phase ratios are distances from the current CW value, and m_CWVDiff is the
          // distance for the full move. It is kept at least 1 because it is used as a divisor.
          m_Cycle1Ratio = static_cast<uint32_t>(iabs64(static_cast<int64_t>(m_Cycle1CWV) - C0));
          m_Cycle2Ratio = static_cast<uint32_t>(iabs64(static_cast<int64_t>(m_Cycle2CWV) - C0));
          m_CWVDiff = static_cast<uint32_t>(iabs64(static_cast<int64_t>(m_Cycle3CWV) - C0));
          if (m_CWVDiff == 0) m_CWVDiff = 1;
          m_bFlareNoPredict = 0;
        } else {
          m_bFlareNoPredict = 1;
        }
        AE_LOGD("Cyele0_FlrOfst=%d, m_Cyele0_Base=%d, Target_4SW_FlareValue=%d, m_Cycle1CWV=%d. m_Cycle2CWV=%d, "
                "m_Cycle3CWV=%d, m_CWVDiff=%d, m_Cycle1Ratio=%d, m_Cycle2Ratio=%d\n",
                m_i4Cycle0FlareOfst, m_Cyele0_Base, m_i4Cycle0FlareOfst + m_Cyele0_Base, m_Cycle1CWV, m_Cycle2CWV,
                m_Cycle3CWV, m_CWVDiff, m_Cycle1Ratio, m_Cycle2Ratio);
      }
      if (m_bFlareNoPredict) {
        settled = true;
      } else {
        const int64_t O = m_i4Cycle0FlareOfst;
        const int64_t diff = m_CWVDiff != 0 ? m_CWVDiff : 1;
        // Shifts the base by the measured change since the last frame: by half the change when it
        // is smaller than 16|R|, otherwise by 8|R| in the direction of the change.
        auto correct = [&](int64_t R) {
          const int64_t D = meas - static_cast<int64_t>(m_u4FlarePrevMeasure);
          int64_t c;
          if (iabs64(D) < iabs64(16 * R)) {
            c = D / 2;
          } else {
            c = D > 0 ? iabs64(8 * R) : -iabs64(8 * R);
          }
          m_Cyele0_Base = static_cast<int32_t>(m_Cyele0_Base + c);
        };
        // A phase above 2 keeps the previous target.
        int64_t T = m_i4FlareTarget;
        if (m_u4CyclePhase == 0) {
          // The target moves toward base + O in proportion to how far each phase's CW value has
          // gone along the full CW distance.
          T = m_Cycle1Ratio * O / diff + m_Cyele0_Base;
        } else if (m_u4CyclePhase == 1) {
          correct(static_cast<int64_t>(m_Cycle2CWV) - m_Cycle1CWV);
          T = m_Cycle2Ratio * O / diff + m_Cyele0_Base;
        } else if (m_u4CyclePhase == 2) {
          correct(static_cast<int64_t>(m_Cycle3CWV) - m_Cycle2CWV);
          T = O + m_Cyele0_Base;
        }
        // In phases 1 and 2 the target may not pass the current measurement in the direction of
        // the offset.
        if (m_u4CyclePhase == 1 || m_u4CyclePhase == 2) {
          if ((O >= 0 && static_cast<uint32_t>(T) > m_u4SW_FlareValue) ||
              (O < 0 && static_cast<uint32_t>(T) < m_u4SW_FlareValue)) {
            T = m_u4SW_FlareValue;
          }
        }
        m_i4FlareTarget = static_cast<int32_t>(T);
        m_u4Prvflare = T < 0 ? 0 : static_cast<uint32_t>(T);
      }
    }
    if (settled) {
      // The step is tuning word 2388 while a full delta index is pending. Otherwise it is word
      // 2390 when the CW value has not changed since the previous frame, and word 2389 when it
      // has.
      step = m_i4Cycle0FullDeltaIdx != 0 ? t.word(2388) : (m_u4FlarePrevCWV == m_u4CWValue ? t.word(2390) : t.word(2389));
      int64_t b = pre, T;
      // Moves from pre toward meas by at most step and lands exactly on meas when it is within
      // reach. For example pre=100, meas=130, step=10 gives 110.
      if (meas > b) {
        T = b + step >= meas ? meas : (b = b + step);
      } else {
        T = b - step <= meas ? meas : (b = b - step);
      }
      m_i4FlareTarget = static_cast<int32_t>(T);
      m_u4Prvflare = T < 0 ? 0 : static_cast<uint32_t>(T);
    }
    // These are kept for the next frame's CW comparison and for the correction lambda.
    m_u4FlarePrevCWV = m_u4CWValue;
    m_u4FlarePrevMeasure = m_u4SW_FlareValue;
    AE_LOGD("m_i4FrameCnt=%d, EVRatio=%d, m_u4AEFinerEVIdxBase=%d, m_u4Index=%d, m_u4MgrCWValue=%d, "
            "m_u4InterCWValue=%d, m_i4deltaIndex=%d, m_i4Cycle0FullDeltaIdx=%d, m_bAEStable=%d, m_u4SW_FlareValue=%d, "
            "m_u4Prvflare=%d\n",
            m_u4CyclePhase, i4EVRatio, m_u4AEFinerEVIdxBase, m_u4Index, m_u4MgrCWValue, m_u4InterCWValue,
            m_i4deltaIndex, m_i4Cycle0FullDeltaIdx, m_bAEStable, m_u4SW_FlareValue, m_u4Prvflare);
  }
  // Exact-converge mode replaces both limits, including the BV-blended upper limit.
  uint32_t mx = static_cast<uint32_t>(U < 0 ? 0 : U), mn = m_u4FlareMin;
  if (m_bExactConvergeMode == 1) {
    mx = m_u4FlareMaxExact;
    mn = m_u4FlareMinExact;
  }
  // When the minimum exceeds the maximum, the minimum wins.
  m_u4Prvflare = std::max(std::min(m_u4Prvflare, mx), mn);
  AE_LOGD_LV(AE_LV(8) || AE_LV(9),
             "[%s] m_u4Prvflare=%d, PreFlare=%d, Max_Step_gap=%d, gain:%d max=%d, min=%d m_u4MgrCWValue=%d, "
             "m_u4SW_FlareValue=%d\n",
             "getFlareAlgo", m_u4Prvflare, m_u4PreFlare, static_cast<int32_t>(step), 0, mx, mn, m_u4MgrCWValue,
             m_u4SW_FlareValue);
  m_u4FlareResult = m_u4Prvflare;
}

// Finds the flare bin: the first of the 40 flare bins where the cumulative count of any one
// channel reaches the threshold, stepped back by one bin. The threshold divides by 3000 because
// the RGB count holds three channels and the input is per mille; for example 30000 counts at 10
// per mille give 100.
uint32_t AeAlgoIp::getDynamicFlareValueHW(uint32_t u4PerMille) {
  const uint32_t thd = static_cast<uint32_t>(static_cast<uint64_t>(m_u4RGBCount) * u4PerMille / 3000);
  uint32_t s[3] = {0, 0, 0};
  uint32_t bin = 39;
  bool hit = false;
  for (uint32_t b = 0; b < 40; ++b) {
    s[0] += m_rRGBHist.FlareR[b];
    s[1] += m_rRGBHist.FlareG[b];
    s[2] += m_rRGBHist.FlareB[b];
    // A zero flare count stops the scan at bin 0. After calHardwareHist the count is at least 1.
    if (s[0] >= thd || s[1] >= thd || s[2] >= thd || m_u4FlareCount == 0) {
      bin = b > 0 ? b - 1 : 0;
      hit = true;
      break;
    }
  }
  if (!hit) bin = 39;
  // The cumulative sums at the stopping bin are kept; when no bin hits, they are the full totals.
  memcpy(m_u4HWFlareSum, s, sizeof(s));
  m_u4HWFlareBin = bin;
  return bin;
}

// Linear Q12 ramp: 0 at or below L, 4096 at or above H. For example L=50, H=100 and level 75 give
// 2048. L is forced below H, and when H is 0 every level returns 4096.
uint32_t AeAlgoIp::getFlareStrengthRatio(uint32_t u4Level) {
  const ExtTuning x = ext(m_pAEExtTuning);
  const uint32_t H = x.uword(213);
  uint32_t L = x.uword(214);
  if (L >= H) L = H - 1;
  if (u4Level >= H) return 4096;
  if (u4Level <= L) return 0;
  return static_cast<uint32_t>(static_cast<uint64_t>(u4Level - L) * 4096 / (H - L));
}

uint32_t AeAlgoIp::CalculateHWFlareValue(int32_t i4Use, uint32_t u4PerMille) {
  // A zero per-mille selects the configured value for the use path, for video sensor mode 2, or
  // for the default case.
  if (u4PerMille == 0) u4PerMille = i4Use != 0 ? m_u4FlarePcentUse : (i4SensorMode == 2 ? m_u4FlarePcentVideo : m_u4FlarePcent);
  // When any channel counted fewer than half the grid blocks, the previous flare is returned; with
  // i4Use set, the computation continues anyway.
  const int32_t half = m_i4MaxBlkW * m_i4MaxBlkH / 2;
  if (static_cast<int64_t>(m_u4ChCnt[0]) < half || static_cast<int64_t>(m_u4ChCnt[1]) < half ||
      static_cast<int64_t>(m_u4ChCnt[2]) < half) {
    AE_LOGD("[HWFlareValue]max flare :%d \n", m_u4FlareMax);
    if (i4Use == 0) return m_u4Prvflare;
  }
  uint32_t r[3];
  for (int c = 0; c < 3; ++c) {
    // The per-channel result is deviation per block divided by the mean, in Q8. It overwrites
    // m_u4ChDev, so the raw deviation is lost after this call.
    const uint32_t q = m_u4ChCnt[c] != 0 ? (m_u4ChDev[c] << 8) / m_u4ChCnt[c] : 0;
    r[c] = m_u4ChMean[c] != 0 ? q / m_u4ChMean[c] : 0;
    m_u4ChDev[c] = r[c];
  }
  const uint32_t b = getDynamicFlareValueHW(u4PerMille);
  m_u4HWFlareMinRatio = std::min(r[0], std::min(r[1], r[2]));
  const uint32_t s = getFlareStrengthRatio(m_u4HWFlareMinRatio);
  // The Q12 strength times the bin, shifted by 8 with rounding, so full strength gives 16 times
  // the bin; for example bin 5 gives 20.
  return (s * b + 128) >> 8;
}

}  // namespace NS3A
