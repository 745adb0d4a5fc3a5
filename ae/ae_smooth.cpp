// Smooth index over the three-frame cycle, exposure-table output, limiter,
// equivalent translation and the fine exposure split.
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

namespace {
// Three-frame cycle state shared by every exposure object.
int32_t TotalDeltaIdx;
// The per-phase percentages of TotalDeltaIdx. Each phase-0 pass overwrites them with the light or
// the heavy set.
int32_t i4DeltaCycleIndexRatio[3] = {65, 25, 10};
// Each weight set sums to 100.
const int32_t AE_CYCLE_WEIGHT_LIGHT[3] = {65, 25, 10};
const int32_t AE_CYCLE_WEIGHT_HEAVY[3] = {85, 10, 5};
// Frame counter of the stability test of the fine split.
uint32_t s_u4StabilityCnt;


const strEvSetting kStabilityTbl[4] = {
    {39994, 8192, 1054}, {39994, 8192, 2108}, {39994, 4096, 1054}, {39994, 8192, 1054}};
}  // namespace

// Reads the whole tuning word that holds a byte offset; the offsets used are multiples of 4.
#define TB(byteOff) (t.word((byteOff) / 4))

// Spreads one computed index change over phases 0, 1 and 2 of FrameCnt. Deltas are in eighths of a
// fine index step, so delta/8 is the index change. The result is clamped, passed through the
// limiter, and turned into a fine-table entry in out, and the new fine and coarse indices are
// recorded.
void AeAlgoIp::getAESmoothIdx(strAEInput* in, strAEOutput* out) {
  if (in == nullptr || out == nullptr) {
    AE_LOGE("null input or output\n");
    return;
  }
  const Tuning t = tuning(m_pAETuning);
  // A base of 1 stands in for 0, so the coarse index idx/base stays defined.
  const uint32_t base = m_u4AEFinerEVIdxBase != 0 ? m_u4AEFinerEVIdxBase : 1;
  if (m_u4AEFinerEVIdxBase == 0) AE_LOGE("fine index base is 0, 1 used\n");
  const bool perFrame = TB(2464) == 1 && m_bAENotPerFrameMode == 0;
  // 6 is a multiple of 3, so the reset makes this frame phase 0 and starts a new full cycle.
  if (m_bCycleResetReq == 1) {
    AE_LOGD("[%s] Full frame cycle reset by TG interrupt\n", __func__);
    in->FrameCnt = 6;
    m_bCycleResetReq = 0;
  }
  // A negative FrameCnt gives a phase of 0, -1 or -2; none of the branches below applies then, so
  // delta stays 0.
  int32_t phase = in->FrameCnt % 3;
  // Mid-cycle, with nothing pending (no total and no previous delta) but AE not converged, the
  // cycle restarts at once, so a new total is computed now instead of waiting up to two frames.
  if (perFrame && phase != 0 && TB(2460) == 1 && in->FrameCnt >= 0 && TotalDeltaIdx == 0 &&
      isConverged_v2p0() == 0 && m_i4PreAEDeltaIndex == 0) {
    AE_LOGD("[%s] recycle frmcnt:%d cycle:%d\n", __func__, in->FrameCnt, phase);
    in->FrameCnt = 6;
    phase = 0;
  }
  m_u4CyclePhase = static_cast<uint32_t>(phase);
  // The previous phase-0 delta, in index units.
  out->i4PreDeltaIdx = m_i4PreAEDeltaIndex / 8;

  int32_t delta = 0;
  if (!perFrame) {
    // Without per-frame smoothing, the full delta is applied on every call.
    delta = getDeltaIndex_v2p0();
  } else if (phase == 0) {
    if (in->FrameCnt >= 0) {
      uint32_t Y = m_u4CWValue;
      // In mode 12, with metering on and the tuning word at byte 64 set, the metering Y replaces
      // the CW value for choosing the weights.
      if (in->u4AEModeCode == 12 && m_bAEMeteringEnable == 1 && TB(64) == 1) Y = m_u4MeterY;
      // Ten times the word in 64 bits; a negative bound lies above every Y, as its unsigned form did.
      const int64_t low = 10 * static_cast<int64_t>(TB(2456));
      // Light weights apply only when Y lies strictly between 10 times word(2456) and word(2448);
      // for example, bounds of 3 and 200 with Y=100 give 65/25/10.
      const bool light = low >= 0 && low < Y && Y < static_cast<uint32_t>(TB(2448));
      memcpy(i4DeltaCycleIndexRatio, light ? AE_CYCLE_WEIGHT_LIGHT : AE_CYCLE_WEIGHT_HEAVY,
             sizeof(i4DeltaCycleIndexRatio));
      if (in->u4AEModeCode == 12 && m_bAEMeteringEnable == 1 && TB(64) == 1) m_bHeavyCycleWeights = light ? 0 : 1;
      AE_LOGD_LV(AE_LV(5) || AE_LV(8) || AE_LV(9), "[%s] i4DeltaCycleIndexRatio:%d %d %d\n", __func__,
                 i4DeltaCycleIndexRatio[0], i4DeltaCycleIndexRatio[1], i4DeltaCycleIndexRatio[2]);
      TotalDeltaIdx = getDeltaIndex_v2p0();
      m_i4Cycle0FullDeltaIdx = TotalDeltaIdx;
      // A total of two index steps or more has phase 0 apply its percentage, truncated to whole
      // steps: S=80 (10 steps) with 65 gives 5200/800=6, so 48 eighths. Smaller totals, such as
      // S=15 with S/8=1, are applied whole now.
      delta = iabs(TotalDeltaIdx / 8) >= 2 ? ((i4DeltaCycleIndexRatio[0] * TotalDeltaIdx) / 800) * 8 : TotalDeltaIdx;
      m_i4PreAEDeltaIndex = delta;
    }
  } else if (phase == 1 || phase == 2) {
    // Phases 1 and 2 take their share of the phase-0 total. Phase 2 needs at least 3 steps left
    // instead of 2 and allows the prediction up to a CW of 230 instead of 240.
    const int32_t w = i4DeltaCycleIndexRatio[phase];
    const int32_t lim1 = phase == 1 ? 2 : 3;
    const uint32_t lim2 = phase == 1 ? 240 : 230;
    const int32_t S = TotalDeltaIdx;
    if (iabs(S / 8) >= lim1) {
      const int32_t v = w * S;
      int32_t brk = 0;
      // Predicts the CW after the last step by scaling the current CW by 2 to the power e/1000,
      // where e is the previous delta in eighths times the EV base divided by 8. If the target
      // still lies above that prediction, brk limits this phase to a single step.
      if (NolinearAccEn != 0 && iabs(v / 800) >= 2 && m_u4CWValue >= 20 && m_u4CWValue <= lim2) {
        const float e = static_cast<float>(m_i4PreAEDeltaIndex) * static_cast<float>(m_u4EVBase) * 0.125f;
        // Limited before conversion: a large step with a large EV base
        // predicts far beyond any luminance.
        const double p = pow(2.0, e / 1000.0) * 1000.0 * m_u4CWValue / 1000.0;
        const uint32_t predicted = aeint::SaturatingTruncate<uint32_t>(p);
        brk = m_u4CWRecommend > predicted ? 1 : 0;
        AE_LOGD("[%s] u8TakeBreakEn:%d %d %.3f\n", __func__, brk, predicted, static_cast<double>(e));
      }
      // Every phase-2 pass that reaches here clears the nonlinear acceleration.
      if (phase == 2) NolinearAccEn = 0;
      // A share under one index step (|v| below 800), or a brake, moves one step (8 eighths)
      // toward S; otherwise the step is v/100 eighths, so S=80 with 25 gives 20 eighths.
      int32_t step = ((v >= -799 && v <= 799) || brk == 1) ? (S > 0 ? 8 : -8) : v / 100;
      if (isConverged_v2p0() == 1) {
        delta = 0;
      } else {
        // Steps that would move away from the recommended CW are dropped: no darkening while the
        // target lies above the current CW, and no brightening while it lies below.
        if (step < 0 && m_u4CWRecommend > m_u4CWValue) step = 0;
        if (step > 0 && m_u4CWRecommend < m_u4CWValue) step = 0;
        delta = step;
      }
    }
  }
  const uint32_t I = m_u4IndexF;
  AE_LOGD("[%s] The AE index DeltaIdx:%d TotalDeltaIdx:%d frmcnt:%d NolinearAccEn:%d m_u4AEFinerEVIdxBase:%d\n",
          __func__, delta / 8, TotalDeltaIdx / 8, phase, NolinearAccEn, m_u4AEFinerEVIdxBase);
  // Only logs; the clamping to the range is done below.
  if ((delta >= 1 && I == m_u4IndexFMax) || (delta <= -1 && I == m_u4IndexFMin)) {
    AE_LOGD("[%s] The AE index is at the boundary Idx:%d DeIdx:%d Max:%d Min:%d\n", __func__, I, delta / 8,
            m_u4IndexFMax, m_u4IndexFMin);
  }
  m_u4PrevCWValue = m_u4CWValue;
  m_u4EffectiveIndex = I;
  m_u4AvgYAtStep = m_u4AvgY;

  // Works in eighths, clamps to the fine range, then rounds to the nearest index: I=100 and
  // delta=-20 give 780, and (780+4)/8 = 98.
  int64_t n = static_cast<int64_t>(I) * 8 + delta;
  n = std::min<int64_t>(n, static_cast<int64_t>(m_u4IndexFMax) * 8);
  n = std::max<int64_t>(n, static_cast<int64_t>(m_u4IndexFMin) * 8);
  int32_t idx = static_cast<int32_t>((n + 4) / 8);

  // The limiter may replace idx with a value outside the range, so the range is applied again
  // after it.
  getLimitorRange(idx);
  if (idx > static_cast<int32_t>(m_u4IndexFMax)) {
    idx = static_cast<int32_t>(m_u4IndexFMax);
  } else {
    idx = std::max(idx, static_cast<int32_t>(m_u4IndexFMin));
  }
  if (idx < 0) idx = 0;

  // The fine table gives the output; the coarse entry at idx/base is read only to log where the
  // two tables differ.
  const strAETableEntry* coarse = m_pAEPLineInfo != nullptr ? m_pAEPLineInfo->pCurrentTable : nullptr;
  if (coarse != nullptr && m_pPLineTableF != nullptr) {
    const strAETableEntry& f = m_pPLineTableF[idx];
    out->EvSetting.u4ExposureTime = f.u4Eposuretime;
    out->EvSetting.u4AfeGain = f.u4AfeGain;
    out->EvSetting.u4IspGain = f.u4IspGain;
    out->u2FrameRate = f.u2FrameRate;
    out->u1Data[0] = f.u1Data[0];
    out->u1Data[1] = f.u1Data[1];
    if (m_bAEAlgoLogEnable && (AE_LV(7) || AE_LV(8) || AE_LV(9))) {
      const strAETableEntry& c = coarse[static_cast<uint32_t>(idx) / base];
      if (c.u4Eposuretime != f.u4Eposuretime || c.u4AfeGain != f.u4AfeGain || c.u4IspGain != f.u4IspGain) {
        AE_LOGD("[%s] AE PLine Table, Ori Exp/Afe/Isp=%d/%d/%d new Exp/Afe/Isp=%d/%d/%d Idx/IdxBase/Ori =%d/%d/%d",
                __func__, c.u4Eposuretime, c.u4AfeGain, c.u4IspGain, f.u4Eposuretime, f.u4AfeGain, f.u4IspGain, idx,
                base, static_cast<uint32_t>(idx) / base);
      }
    }
  } else {
    AE_LOGE_AT(2216, __func__, "AE PLine Table is NULL, use default setting 33333/1024/1024");
    out->EvSetting = {33333, 1024, 1024};
    out->u2FrameRate = 0;
    out->u1Data[0] = 0;
    out->u4Word24 = 384;
    out->u4Word28 = 4095;
    for (int i = 0; i < 4; ++i) out->ExtSetting[i] = {33333, 1024, 1024};
    out->u4Word84 = 0;
    out->u4Word112 = 0;
  }
  // Equivalent translation runs only on phase 2 while at least two index steps are still pending;
  // converged or small totals clear the ratio base instead.
  if (TB(2464) == 1 && m_bPerFrameETFlag == 1 && m_bAENotPerFrameMode == 0) {
    if (isConverged_v2p0() != 0 || iabs(TotalDeltaIdx / 8) < 2) {
      m_u4EqRatioBase = 0;
    } else if (phase == 2) {
      calEquivalentTranslation(idx, &out->EvSetting);
    }
  }
  m_i4deltaIndex = delta;
  out->i4DeltaIdx = delta / 8;
  AE_LOGD("[%s] AE deltaindex:%d deltaBV:%d \n", __func__, delta / 8, delta / 8);
  // Previous and current indices are reported in coarse units, index/base; the fine index is kept
  // separately.
  out->u4PrevIndex = I / base;
  m_u4Index = static_cast<uint32_t>(idx) / base;
  m_u4IndexF = static_cast<uint32_t>(idx);
  const uint32_t slot = static_cast<uint32_t>(eSensorDev);
  // History is kept only for sensor slots 0..3.
  if (slot < 4) {
    m_u4SlotIndex[slot] = m_u4Index;
    m_u4SlotIndexF[slot] = m_u4IndexF;
  } else {
    AE_LOGE("sensor slot %d outside 0..3, index history not kept\n", eSensorDev);
  }
  // Once AE is stable, the pending total and the deltas are cleared, so the next cycle starts from
  // a fresh total.
  if (isStable() == 1) {
    TotalDeltaIdx = 0;
    m_i4PreAEDeltaIndex = 0;
    m_i4deltaIndex = 0;
    AE_LOGD("[%s] AE Boundary index DeltaIdx:%d m_i4PreAEDeltaIndex:%d %d\n", __func__, 0, 0, 0);
  }
  if (m_bAEAlgoVerboseLog != 0) {
    platform_log_print('D', AE_TAG, "Check binary takes effect 0326\n");
    if (m_u4AELogLevel == 0) {
      platform_log_print(
          'D', AE_TAG,
          "[%s] bPerFrameAESmooth:%d m_bAENotPerFrameMode:%d eSensorDev:%d m_u4Index:%d m_u4IndexF:%d, isConverged:%d, "
          "m_u4CWRecommend/m_u4CWValue/m_u4AccW/i4DeltaIndex/i4AccRatio/i4EVRatio/i4EVDiffx1000/i4PrevEvDiffFrac/"
          "m_i4EvDiffFrac/m_u4FracGain %d/%d/%d/%d/%d/%d/%d/%d/%d/%d CWvalue:%d CWR:%d Delta:%d Con:0x%08x Y:%d "
          "Index:%d m_bAEOneShot:%d bAENotPerFrameMode:%d Stable:%d, "
          "LinearResp(i4PredDeltaEV/PreY/CurY/i4TrueDeltaEV/Idx/Max/Min):%d/%d/%d/%d/%d/%d/%d/ deltaBV:%d "
          "PreDeltaBV:%d\n",
          __func__, TB(2464), m_bAENotPerFrameMode, eSensorDev, m_u4Index, m_u4IndexF, m_bAEStable, m_u4CWRecommend,
          m_u4CWValue, m_u4AccW, delta, i4AccRatio, i4EVRatio, i4EVDiffx1000, i4PrevEvDiffFrac, m_i4EvDiffFrac,
          m_u4FracGain, m_u4CWValue, m_u4CWRecommend, delta, 0u, m_u4AvgY, m_u4Index, m_bAEOneShot,
          m_bAENotPerFrameMode, m_bAEStable, i4PredDeltaEV, PreY, CurY, i4TrueDeltaEV, m_u4IndexF, m_u4IndexFMax,
          m_u4IndexFMin, out->i4DeltaIdx, out->i4PreDeltaIdx);
    }
  }
}

// With the limiter on, the index is averaged into a running mean (seeded with the index whenever
// the mean is 0) and replaced by AeLimitCaptureEv's output, and the fractional gain is reset to
// 1024; with it off, the limiter state is cleared. The result is always 1.
int32_t AeAlgoIp::getLimitorRange(int& index) {
  if (m_bAELimiterEnable == 1) {
    if (m_u4LimiterAvgIdx == 0) m_u4LimiterAvgIdx = static_cast<uint32_t>(index);
    // Mean of the old average and the new index: an average of 100 and an index of 110 give 105.
    m_u4LimiterAvgIdx = static_cast<uint32_t>((static_cast<int32_t>(m_u4LimiterAvgIdx) + index) >> 1);
    const int32_t lim = AeLimitCaptureEv(static_cast<int32_t>(m_u4LimiterAvgIdx), m_i4LimiterLastIdx,
                                         m_i4LimiterLastOriIdx);
    m_i4LimiterCurIdx = static_cast<int32_t>(m_u4LimiterAvgIdx);
    m_u4LimiterOutIdx = static_cast<uint32_t>(lim);
    AE_LOGD("[%s] The AE limiter index curr:%d last:%d lastori:%d  next:%d\n", "getLimitorRange", m_i4LimiterCurIdx,
            m_i4LimiterLastIdx, m_i4LimiterLastOriIdx, lim);
    m_u4FracGain = 1024;
    index = lim;
  } else {
    m_u4LimiterAvgIdx = 0;
    m_u4LimiterOutIdx = 0;
  }
  return 1;
}

// Builds from signed tuning bytes: six breakpoints X on the step size, a subtracted amount A, and
// step bounds P for rising and N for falling steps. It reads these curves at d = curr - last,
// limits d - a to the bound, then moves last by d minus that limited step. That move is capped at
// M times |lastori - curr|, so M=0 or lastori==curr returns last unchanged.
int32_t AeAlgoIp::AeLimitCaptureEv(int curr, int last, int lastori) {
  const Tuning t = tuning(m_pAETuning);
  int32_t X[6], A[6], P[6], N[6];
  for (int k = 0; k < 6; ++k) {
    X[k] = t.s8(2192 + k);
    A[k] = t.s8(2198 + k);
    P[k] = t.s8(2204 + 2 * k);
    N[k] = t.s8(2205 + 2 * k);
  }
  const int32_t M = t.s8(2216);
  const int32_t d = curr - last;
  int32_t a = 0, m = 0;
  // Linear blend between breakpoints k and k+1; equal breakpoints take point k+1.
  auto blend = [&](const int32_t* Y, int k, int32_t num1, int32_t num2) {
    const int32_t span = X[k + 1] - X[k];
    return span != 0 ? (Y[k] * num1 + Y[k + 1] * num2) / span : Y[k + 1];
  };
  if (d >= 0) {
    if (d > X[5]) {
      a = A[5], m = P[5];
    } else if (d <= X[0]) {
      a = A[0], m = P[0];
    } else {
      // Expects ascending breakpoints; if no interval matches, a and m stay 0.
      for (int k = 4; k >= 0; --k)
        if (X[k] < d && d <= X[k + 1]) {
          // With X[k]=5, X[k+1]=15, A[k]=2, A[k+1]=4 and d=10, this gives (2*5+4*5)/10 = 3.
          a = blend(A, k, X[k + 1] - d, d - X[k]);
          m = blend(P, k, X[k + 1] - d, d - X[k]);
          break;
        }
    }
  } else {
    // Falling steps mirror the breakpoints as -X; a small fall, above -X[0], takes point 0 with A
    // negated and the bound taken from N.
    if (d > -X[0]) {
      a = -A[0], m = N[0];
    } else if (d <= -X[5]) {
      a = -A[5], m = N[5];
    } else {
      for (int k = 0; k <= 4; ++k)
        if (-X[k + 1] < d && d <= -X[k]) {
          a = -blend(A, k, d + X[k + 1], -X[k] - d);
          m = blend(N, k, d + X[k + 1], -X[k] - d);
          break;
        }
    }
  }
  int32_t r;
  if (d >= 0) {
    r = std::min(std::max(d - a, 0), m);
  } else {
    // For a falling step, d - a is kept between the bound m and 0.
    r = std::max(std::min(d - a, 0), m);
  }
  const int64_t q = static_cast<int64_t>(M) * iabs(lastori - curr);
  int64_t s = static_cast<int64_t>(d) - r;
  s = std::max(-q, std::min(q, s));
  return static_cast<int32_t>(last + s);
}

int32_t AeAlgoIp::calEquivalentTranslation(int index, strEvSetting* pSetting) {
  // Ordinary translation: the AE tag and the ordinary log levels.
  return equivalentTranslation(index, pSetting, false);
}

int32_t AeAlgoIp::calHdrEquivalentTranslation(int index, strEvSetting* ev) {
  // HDR translation: the HDR tag and the HDR log levels.
  return equivalentTranslation(index, ev, true);
}

// Shared by the ordinary and the HDR translation; only the log gates and tag differ.
int32_t AeAlgoIp::equivalentTranslation(int index, strEvSetting* pSetting, bool hdr) {
  // Predicts the CW value under the new setting as the current CW times the ratio of the new
  // exposure, AFE and ISP gain to the previous applied ones. It always returns index unchanged.
  const char* fn = hdr ? "calHdrEquivalentTranslation" : "calEquivalentTranslation";
  const char* tag = hdr ? HDR_AE_TAG : AE_TAG;
  const bool on = m_bAEAlgoLogEnable != 0;
  if (pSetting == nullptr) return index;
  if (on && (hdr ? (AE_LV(5) || AE_LV(9)) : (AE_LV(5) || AE_LV(8) || AE_LV(9))))
    platform_log_print('D', tag, "[%s] index=%d exp=%d afe=%d isp=%d\n", fn, index, pSetting->u4ExposureTime,
                       pSetting->u4AfeGain, pSetting->u4IspGain);
  // With no next actual exposure, the ratio base and the predicted CW are cleared, and the setting
  // is not used.
  if (NextActExp == 0) {
    if (on) platform_log_print('D', tag, "[%s] NextActExp Should not be zero\n", fn);
    m_u4EqRatioBase = 0;
    NCwv = 0;
    return index;
  }
  // Ratio times 1000, or 0 when the previous value is 0.
  auto ratio = [](uint32_t a, uint32_t b) -> uint32_t { return b != 0 ? a * 1000 / b : 0; };
  const uint32_t expR = ratio(pSetting->u4ExposureTime, m_u4PrevAplExp);
  const uint32_t afeR = ratio(pSetting->u4AfeGain, m_u4PrevAplAfe);
  // With delayed ISP gain, the delayed value is compared in place of the new one.
  const uint32_t ispR = ratio(u4ISPGainDelay == 1 ? m_u4DelayedIsp : pSetting->u4IspGain, m_u4PrevAplIsp);
  // The product of the three ratios, kept at a scale of 1000: exposure 2000 with AFE 1500 gives
  // 3000, and ISP 1000 keeps 3000 (3x).
  uint32_t eq = ispR * (afeR * expR / 1000) / 1000;
  if (on) platform_log_print('D', tag, "[%s] exp_ratio:%d afe_ratio:%d isp_ratio:%d eq_ratio:%d\n", fn, expR, afeR, ispR, eq);
  // The clamp changes only values outside 1..1000000, so both modes give the same ratio; HDR only
  // always logs it.
  if (hdr || eq < 1 || eq > 1000000) {
    eq = std::max(1u, std::min(eq, 1000000u));
    if (on) platform_log_print('D', tag, "[%s] limit eq_ratio:%d \n", fn, eq);
  }
  u4OriEqRatio = eq;
  if (eq == 1000 && on) platform_log_print('D', tag, "[%s] eq no need\n", fn);
  m_u4EqRatioBase = 1000;
  OriCWV = m_u4CWValue;
  // Predicted CW: a CW of 50 with a ratio of 3000 gives 150.
  NCwv = eq * OriCWV / 1000;
  if (on && (hdr ? (AE_LV(1) || AE_LV(9)) : (AE_LV(1) || AE_LV(8) || AE_LV(9))))
    platform_log_print('D', tag, "[%s] finall eq_ratio:%d u4OriEqRatio:%d i4Index:%d NCwv:%d OriCWV:%d\n", fn, eq,
                       u4OriEqRatio, index, NCwv, OriCWV);
  return index;
}

// Turns the fractional gain u4FracGain (1024 means none) into a change of one of exposure, AFE
// gain or ISP gain, so that their product matches T = e*a*i*f/1024. It tries the ISP gain first,
// then the AFE gain. Failing both, it changes the exposure, which is free below one grid period
// and otherwise snapped to whole periods, with a gain making up the rest. Debug property values 1,
// 2 and 9 take over instead.
void AeAlgoIp::getEVFinerGrad(strAEOutput* out, uint32_t u4FracGain) {
  if (out == nullptr) {
    AE_LOGE("null output\n");
    return;
  }
  const char* fn = "getEVFinerGrad";
  const Tuning t = tuning(m_pAETuning);
  const ExtTuning x = ext(m_pAEExtTuning);
  m_bFineSplitFail = 0;
  const int32_t prop = my_property_get_int32("debug.ae.stability", 0);
  // Without an exposure table the ceiling stays 1024, so only an ISP gain of exactly 1024 is
  // accepted.
  uint64_t ceiling = 1024;
  const int32_t entries = m_pAEPLineInfo != nullptr ? m_pAEPLineInfo->i4Word1 : 0;
  if (m_pAEPLineInfo != nullptr && m_pAEPLineInfo->pCurrentTable != nullptr && entries > 0) {
    ceiling = std::min<uint32_t>(m_pAEPLineInfo->pCurrentTable[entries - 1].u4IspGain, 16384);
  } else {
    AE_LOGE("no exposure table entries, ISP gain ceiling 1x\n");
  }
  if (prop == 1 || prop == 2) {
    ++s_u4StabilityCnt;
    // Property 1 alternates entries 0 and 1, and property 2 entries 2 and 3, on the parity of the
    // call count.
    const uint32_t e = (s_u4StabilityCnt & 1) | static_cast<uint32_t>(2 * prop - 2);
    out->EvSetting = kStabilityTbl[e];
    AE_LOGD("[%s] Debug Set:%d, Exp/AfeGain/IspGain %d/%d/%d", fn, e, kStabilityTbl[e].u4ExposureTime,
            kStabilityTbl[e].u4AfeGain, kStabilityTbl[e].u4IspGain);
    return;
  }
  // Clears the fractional state and returns before u4FracGain is written to out.
  if (prop == 9) {
    m_u4FracGain = 1024;
    m_i4EvDiffFrac = 0;
    i4PrevEvDiffFrac = 0;
    AE_LOGD("[%s] m_i4EvDiffFrac/m_u4FracGain/i4PrevEvDiffFrac: %d/%d/%d", fn, 0, 1024, 0);
    return;
  }
  strEvSetting& ev = out->EvSetting;
  const bool lv = AE_LV(6) || AE_LV(8) || AE_LV(9);
  AE_LOGD_LV(lv, "[%s] enter fgain/Exp/AfeGain/IspGain/MaxISPGain %d/%d/%d/%d/%d  RealISO: %d/%d/%d \n", fn,
             u4FracGain, ev.u4ExposureTime, ev.u4AfeGain, ev.u4IspGain, static_cast<uint32_t>(ceiling), 0, m_bRealISO,
             t.word(944));
  // A unit or zero fraction, or any zero factor, skips the split; m_u4FracGain then stays as it
  // was.
  if (!(u4FracGain == 0 || u4FracGain == 1024 || ev.u4IspGain == 0 || ev.u4AfeGain == 0 || ev.u4ExposureTime == 0)) {
    // The exposure grid period P is 8333 for flicker mode 0, or for mode 2 with auto mode 1;
    // otherwise it is 10000.
    const uint64_t P = FlickerMode == 0 ? 8333 : (FlickerMode == 2 ? (AutoFlickerMode == 1 ? 8333 : 10000) : 10000);
    const uint64_t e = ev.u4ExposureTime, a = ev.u4AfeGain, i = ev.u4IspGain, f = u4FracGain;
    // e=10000, a=1024, i=1024 and f=1126 give T=11530240000, so iC = T/(e*a) = 1126, which is
    // i*f/1024.
    const uint64_t T = (e * a * i * f + 512) >> 10;
    // Each candidate is T divided by the other two factors, rounded to nearest.
    const uint64_t iC = (T + e * a / 2) / (e * a), aC = (T + e * i / 2) / (e * i), eC = (T + a * i / 2) / (a * i);
    const uint64_t afeMin = x.uword(1), afeMax = x.uword(2);
    auto giveUp = [&]() {
      m_u4FracGain = 1024;
      m_bFineSplitFail = 1;
    };
    // Real ISO (unless tuning word 944 is 1) or a fixed gain leaves nothing to vary.
    if ((m_bRealISO == 1 && t.word(944) != 1) || m_bFixGain != 0) {
      giveUp();
      AE_LOGD("[%s] Fix ISO,  nothing can do about smooth\n", fn);
    } else if (iC >= 1024 && iC <= ceiling) {
      ev.u4IspGain = static_cast<uint32_t>(iC);
    } else if (aC >= afeMin && aC <= afeMax) {
      ev.u4AfeGain = static_cast<uint32_t>(aC);
    } else if (m_bExactConvergeMode == 1 || m_i4AEMode != 1) {
      giveUp();
    } else if (e <= P) {
      if (eC <= 0xFFFFFFFFull) {
        ev.u4ExposureTime = static_cast<uint32_t>(eC);
      } else {
        giveUp();
      }
    } else {
      uint64_t g;
      // k is the number of whole periods in the ideal exposure. For a darker fraction (f<1024), it
      // rounds up to (k+1)P when either gain candidate is below its floor. For a brighter one, it
      // drops to (k-1)P when a gain candidate exceeds its limit and eC is over two periods.
      const uint64_t k = eC / P;
      if (f < 1024) {
        g = (iC < 1024 || aC < afeMin) ? (k + 1) * P : k * P;
      } else {
        g = (iC <= ceiling && aC <= afeMax) ? k * P : (eC > 2 * P ? (k - 1) * P : k * P);
      }
      // A grid exposure below one period has no gain that reaches the target.
      if (g == 0 || g > 0xFFFFFFFFull) {
        giveUp();
      } else {
        // T*i / (g*a*i) and T*a / (g*a*i) without the overflowing products.
        const uint64_t i2 = T / (g * a);
        const uint64_t a2 = T / (g * i);
        if (i2 >= 1024 && i2 <= ceiling) {
          ev.u4ExposureTime = static_cast<uint32_t>(g);
          ev.u4IspGain = static_cast<uint32_t>(i2);
        } else if (a2 >= afeMin && a2 <= afeMax) {
          ev.u4ExposureTime = static_cast<uint32_t>(g);
          ev.u4AfeGain = static_cast<uint32_t>(a2);
        } else {
          giveUp();
        }
      }
    }
    AE_LOGD_LV(lv, "[%s] exit fgain/Exp/AfeGain/IspGain %d/%d/%d/%d\n", fn, u4FracGain, ev.u4ExposureTime,
               ev.u4AfeGain, ev.u4IspGain);
  }
  // A unit fractional gain leaves no fraction to carry into the next frame.
  if (m_u4FracGain == 1024) i4PrevEvDiffFrac = 0;
  out->u4FracGain = m_u4FracGain;
  m_u4LastIspGain = ev.u4IspGain;
}

#undef TB

}  // namespace NS3A
