// Delta index, convergence thresholds and tests, ratio curves.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "ae_algo.h"
#include "ae_internal.h"
#include "ae_log.h"
#include "ae_record.h"

using namespace NS3A::aerec;

namespace NS3A {

using aeint::iabs;
using aeint::SaturatingCast;

namespace aeint {
// t is 1000·log2(eq) less a fixed offset, in thousandths; e is resp percent of t; raw is 1000·2^e
// capped at kMaxEqRatio. An eq of 0 is read as 1.
EqPrediction predictEqRatio(uint32_t eq, int32_t resp) {
  EqPrediction r;
  r.t = static_cast<float>((1000.0 * log(static_cast<double>(eq != 0 ? eq : 1)) / log(2.0) - 9965.784284662088) /
                           1000.0);
  r.e = static_cast<float>(resp) * r.t / 100.0f;
  // A response far beyond the commanded step would put 2^e outside any
  // integer; the ratio is limited before it is converted.
  const double v = 1000.0 * pow(2.0, static_cast<double>(r.e));
  r.raw = v >= static_cast<double>(kMaxEqRatio) ? kMaxEqRatio : static_cast<uint32_t>(v);
  r.p = r.raw;
  // A prediction may not cross to the other side of 1000 from eq; such a result becomes 1000,
  // which getDeltaIndex_v2p0 treats as no prediction.
  if ((eq >= 1000 && r.p < 1000) || (eq < 1000 && r.p >= 1000)) r.p = 1000;
  return r;
}
}  // namespace aeint

namespace {
// Set after a frame in which isStable said no; shared by every exposure object.
uint8_t s_uoutstable;
}  // namespace

// Reads the tuning word at a byte offset, and needs a local Tuning named t in scope.
#define TB(byteOff) (t.word((byteOff) / 4))
#define LV189 (AE_LV(1) || AE_LV(8) || AE_LV(9))

// In bright conditions, the band runs from the target up to TB(5608), with TB(5620) at the target
// end and TB(5616) at the top. In dark conditions, it runs from TB(5612) up to the target.
uint32_t AeAlgoIp::getAccRatio(uint32_t u4Y, AE_CONV_COND eCond) {
  const Tuning t = tuning(m_pAETuning);
  const int32_t target = static_cast<int32_t>(m_u4CWRecommend);
  int32_t lowY, highY, lowR, highR;
  if (eCond == AE_CONV_COND_BRIGHT) {
    lowY = target, highY = TB(5608), lowR = TB(5620), highR = TB(5616);
  } else {
    lowY = TB(5612), highY = target, lowR = TB(5628), highR = TB(5624);
  }
  const int32_t ratio = OneSegIntp(lowY, highY, lowR, highR, static_cast<int32_t>(u4Y));
  AE_LOGD_LV(LV189, "[%s] cond:%d, ratio %d, Y %d, LowY/HighY/LowR/HighR %d/%d/%d/%d\n", __func__, eCond, ratio, u4Y,
             lowY, highY, lowR, highR);
  // Percent scale by TB(5600), rounded: a ratio of 80 with a scale of 50 gives (4000+50)/100=40.
  return (static_cast<uint32_t>(ratio) * static_cast<uint32_t>(TB(5600)) + 50) / 100;
}

// Same shape as getAccRatio with other tuning words, except that the bright band takes both of its
// ends from the tuning rather than the target.
uint32_t AeAlgoIp::getAccBVRatio(uint32_t u4Y, AE_CONV_COND eCond) {
  const Tuning t = tuning(m_pAETuning);
  const int32_t target = static_cast<int32_t>(m_u4CWRecommend);
  int32_t lowY, highY, lowR, highR;
  if (eCond == AE_CONV_COND_BRIGHT) {
    lowY = TB(3788), highY = TB(3800), lowR = TB(3812), highR = TB(3808);
  } else {
    lowY = TB(3804), highY = target, lowR = TB(3820), highR = TB(3816);
  }
  const int32_t ratio = OneSegIntp(lowY, highY, lowR, highR, static_cast<int32_t>(u4Y));
  AE_LOGD_LV(LV189, "[%s] cond:%d, ratio %d, Y %d, LowY/HighY/LowR/HighR %d/%d/%d/%d", __func__, eCond, ratio, u4Y,
             lowY, highY, lowR, highR);
  return (static_cast<uint32_t>(ratio) * static_cast<uint32_t>(TB(3792)) + 50) / 100;
}

int32_t AeAlgoIp::getEvRatio(int32_t i4Y, AE_CONV_COND eCond) {
  // Refreshes m_pMovingRatioTbl first, so a mode change takes effect on this call.
  getMovingRatioTbl();
  const int32_t* P = m_pMovingRatioTbl;
  const int32_t target = static_cast<int32_t>(m_u4CWRecommend);
  int32_t lowY, highY, lowR, highR;
  if (eCond == AE_CONV_COND_BRIGHT) {
    // If the target is at or above P[2], the bright band collapses to P[2]: Y at or above it gets
    // P[4], and Y below it gets P[5].
    lowY = std::min(target, P[2]), highY = P[2], lowR = P[5], highR = P[4];
  } else {
    lowY = std::min(P[3], target), highY = target, lowR = P[7], highR = P[6];
  }
  const int32_t ratio = OneSegIntp(lowY, highY, lowR, highR, i4Y);
  AE_LOGD_LV(LV189, "[%s] cond:%d, ratio %d, Y %d, LowY/HighY/LowR/HighR %d/%d/%d/%d\n", __func__, eCond, ratio, i4Y,
             lowY, highY, lowR, highR);
  // Scaled by entry 1 in percent, so a ratio of 70 with entry 1 at 100 gives 70, then clamped to
  // ±kMaxMovingRatio.
  const int64_t r = (static_cast<int64_t>(ratio) * P[1] + 50) / 100;
  return static_cast<int32_t>(
      std::max<int64_t>(-aeint::kMaxMovingRatio, std::min<int64_t>(aeint::kMaxMovingRatio, r)));
}

int32_t AeAlgoIp::getConvergeThd() {
  const Tuning t = tuning(m_pAETuning);
  // 64-bit: thresholds of a corrupted tuning record must not overflow.
  const int64_t EV = m_u4EVBase;
  const uint32_t R = m_u4CWRecommend;
  const uint32_t s = m_u4AEFinerEVIdxBase == 1 ? 2 : 1;
  const uint32_t up = std::min(R + s, 255u), dn = R >= s ? R - s : 0;
  // base is the larger log gap between the target and its neighbours s codes away. For R=47 and
  // s=2, the logs are 5615, 5555 and 5492, so base is 63. The neighbours stop at 255 and 0.
  int64_t base = std::max(iabs(Lum(up) - Lum(R)), iabs(Lum(dn) - Lum(R)));
  if (m_bFineSplitFail == 1 || m_u4AEFinerEVIdxBase != 1) base = std::max(base, EV);
  const bool stable = m_bAEStable == 1;
  // n EV steps above base, clamped to int32. With EV=100, n=1 and base 63, the result is 163.
  auto steps = [&](int32_t n) { return SaturatingCast<int32_t>(n * EV + base); };
  int32_t thd;
  // If the mode switch is off, every mode uses the preview pair. Otherwise the first match wins:
  // video mode 2, then metering with a meter luminance, then face, then preview.
  if (TB(3736) != 1) {
    // Uses the out-of-stable threshold once stable and the in-stable threshold otherwise. Because
    // m_bAEStable is last frame's state, this gives hysteresis.
    thd = steps(stable ? TB(3732) : TB(3728));
  } else if (i4SensorMode == 2) {
    const int32_t in = TB(3740), out = TB(3744);
    thd = steps(stable ? out : in);
    AE_LOGD_LV(LV189, "[%s] VDO Mode :%d InStableThd: %d, OutStableThd:%d, StableThd:%d \n", __func__, 2, in, out,
               thd);
  } else if (m_bAEMeteringEnable == 1 && m_u4MeterY != 0) {
    const bool comp = TB(4016) != 0 && m_AECmdSet.eAEComp != 0;
    const int32_t in = comp ? TB(4032) : TB(3764), out = comp ? TB(4028) : TB(3768);
    thd = steps(stable ? out : in);
    AE_LOGD("[%s] Touch Mode :%d InStableThd: %d, OutStableThd:%d, StableThd:%d \n", __func__, i4SensorMode, in, out,
            thd);
  } else if (isFaceMode()) {
    if (TB(96) != 1) {
      const int32_t in = TB(3748), out = TB(3752);
      thd = steps(stable ? out : in);
      AE_LOGD("[%s] Face Mode :%d InStableThd: %d, OutStableThd:%d, StableThd:%d \n", __func__, i4SensorMode, in,
              out, thd);
    } else {
      // Face stability counting can replace base with a whole number of EV steps taken from the
      // tuning.
      if (TB(3948) != 0) base = TB(3952) * EV;
      if (stable) {
        // Until TB(3924) stable face frames have passed, the tighter in-threshold applies. After
        // that, the threshold depends on whether the value sits below the target.
        if (m_u4FaceStableCount < static_cast<uint32_t>(TB(3924))) {
          thd = steps(TB(3748));
          m_bFaceExpStable = 0;
        } else {
          thd = steps(m_u4CWValue < R ? TB(3760) : TB(3756));
          m_bFaceExpStable = 1;
        }
        if (PrevFaceFrmCnt != FaceFrmCnt && PrevFaceProcessAEFrmCnt != FaceProcessAEFrmCnt && IsOTFace == 0) {
          ++m_u4FaceStableCount;
          AE_LOGD("m_MeterFDSts.m_u4FaceStableCount++\n");
        }
      } else {
        m_u4FaceStableCount = 0;
        m_bFaceExpStable = 0;
        thd = steps(TB(3748));
      }
      AE_LOGD("m_u4FaceStableCount=%d, FaceFrmCnt=%d, PrevFaceFrmCnt=%d, FaceProcessAEFrmCnt=%d, "
              "PrevFaceProcessAEFrmCnt=%d, IsOTFace=%d\n",
              m_u4FaceStableCount, FaceFrmCnt, PrevFaceFrmCnt, FaceProcessAEFrmCnt, PrevFaceProcessAEFrmCnt, IsOTFace);
      PrevFaceFrmCnt = FaceFrmCnt;
      PrevFaceProcessAEFrmCnt = FaceProcessAEFrmCnt;
    }
  } else {
    const int32_t in = TB(3728), out = TB(3732);
    thd = steps(stable ? out : in);
    AE_LOGD("[%s] PRV Mode:%d InStableThd: %d, OutStableThd:%d, StableThd:%d \n", __func__, i4SensorMode, in, out,
            thd);
  }
  // TB(3776) == 1 forces a zero threshold, so only an exact log match converges.
  return TB(3776) == 1 ? 0 : thd;
}

int32_t AeAlgoIp::isConverged_v2p0() {
  const Tuning t = tuning(m_pAETuning);
  const uint32_t R = m_u4CWRecommend, Y = m_u4CWValue;
  const uint32_t diff = static_cast<uint32_t>(iabs(Lum(R) - Lum(Y)));
  // A negative threshold (negative steps in the tuning) converges nothing.
  const uint32_t thd = static_cast<uint32_t>(std::max(0, getConvergeThd()));
  const int mode = getAppMode();
  AE_LOGD_LV(LV189, "[%s] Mode %d, Diff %d, CWR:%d, CWY:%d STB:%d\n", __func__, mode, diff, R, Y, thd);
  switch (mode) {
    case 2:
      AE_LOGD("m_u4CWRecommend=%d, m_u4CWValue=%d, LumLog2x1000[m_u4CWRecommend]=%d,  LumLog2x1000[m_u4CWValue]=%d, "
              "u4DiffEV=%d, u4StableThd=%d\n",
              R, Y, Lum(R), Lum(Y), diff, thd);
      return diff <= thd ? 1 : 0;
    case 1:
      // Exact mode ignores the threshold and needs the raw luminances within 3 codes.
      return (R > Y ? R - Y : Y - R) < 4 ? 1 : 0;
    default:
      if (diff <= thd) return 1;
      // Otherwise there is a histogram fallback: the gap is under TB(4500), the exposure was
      // already stable, the fallback is enabled, and the histograms have settled.
      return (static_cast<int64_t>(diff) < TB(4500) && m_bAEStable == 1 && TB(4496) == 1 && isHistConverge() == 1)
                 ? 1
                 : 0;
  }
}

int32_t AeAlgoIp::isReachBoundary() {
  // Both at the same end: a jump from one end to the other is a move, not a stop.
  const bool atMax = m_u4EffectiveIndex == m_u4IndexFMax && m_u4IndexF == m_u4IndexFMax;
  // If the minimum and maximum index are equal, being at either end counts.
  const bool atMin = m_u4EffectiveIndex == m_u4IndexFMin && m_u4IndexF == m_u4IndexFMin;
  if (atMax || atMin) {
    AE_LOGD("[%s] m_u4IndexF/Min/Max %d/%d/%d \n", __func__, m_u4IndexF, m_u4IndexFMin, m_u4IndexFMax);
    return 1;
  }
  return 0;
}

int32_t AeAlgoIp::isStable() {
  // At a boundary, the target is stored as the stable reference. After convergence, the current
  // value is stored instead.
  if (isReachBoundary() == 1) {
    m_bAEStable = 1;
    m_u4CWRecommendStable = m_u4CWRecommend;
    return 1;
  }
  const int32_t conv = isConverged_v2p0();
  AE_LOGD_LV(AE_LV(5) || AE_LV(8) || AE_LV(9), "[%s] isConverged:%d, m_bAENoChange:%d", __func__, conv, m_bAENoChange);
  // A set m_bAENoChange blocks stability even when converged.
  if (conv == 0 || m_bAENoChange != 0) {
    m_bAEStable = 0;
    return 0;
  }
  m_bAEStable = 1;
  m_u4CWRecommendStable = m_u4CWValue;
  return 1;
}

int32_t AeAlgoIp::calPSODeltaLimit() {
  const Tuning t = tuning(m_pAETuning);
  if (m_u4LinearCWValue == 0) {
    AE_LOGD("[%s] PSO delta limit is zero", __func__);
    return 0;
  }
  const int32_t d = Lum(m_u4CWRecommend) - Lum(m_u4LinearCWValue) + i4PrevEvDiffFrac;
  // A positive gap is capped at TB(3836) and a negative one floored at TB(3840). A zero gap or a
  // zero linear value gives 0.
  const int32_t r = d >= 1 ? std::min(d, TB(3836)) : (d < 0 ? std::max(d, TB(3840)) : 0);
  AE_LOGD("[%s] PSO delta limit = %d", __func__, r);
  return r;
}

uint32_t AeAlgoIp::isHistConverge() {
  const ExtTuning x = ext(m_pAEExtTuning);
  // Change in 1/1024 of the two counts' sum. For example, 120 against 80 gives 40·1024/200=204.
  auto change = [](uint32_t cur, uint32_t prev) -> uint32_t {
    const uint32_t sum = cur + prev;
    if (sum == 0) return 0;
    const uint64_t diff = cur > prev ? cur - prev : prev - cur;
    return static_cast<uint32_t>(diff * 1024 / sum);
  };
  const uint32_t oe = change(m_u4HistBrightCnt, m_u4PrevHistBrightCnt);
  const uint32_t ue = change(m_u4HistDarkCnt, m_u4PrevHistDarkCnt);
  const uint32_t thd = x.uword(1496);
  // Both ratios must be nonzero, so histograms with no change at all do not count as converged.
  const uint32_t stable = oe != 0 && ue != 0 && oe < thd && ue < thd ? 1 : 0;
  AE_LOGD_LV(AE_LV(8) || AE_LV(9), "[%s] isHistConverge: %d, OEStableRatio:%d, UEStableRatio :%d, StableTHD:%d",
             __func__, stable, oe, ue, thd);
  return stable;
}

// Computes this frame's exposure index step from the log gap between target and current luminance.
// It also updates the difference, ratio, fraction and gain members read by the fine split, and
// returns the step times 8.
int32_t AeAlgoIp::getDeltaIndex_v2p0() {
  const Tuning t = tuning(m_pAETuning);
  // A zero EV base would divide by zero below.
  if (m_u4EVBase == 0 || m_u4EVBase > 100000) {
    AE_LOGE("EV base %u out of range, no step\n", m_u4EVBase);
    return 0;
  }
  const int32_t EV = static_cast<int32_t>(m_u4EVBase);
  const int32_t finer = static_cast<int32_t>(m_u4AEFinerEVIdxBase);
  uint32_t R = m_u4CWRecommend;
  uint32_t CWV = m_u4CWValue;
  int32_t d = 0, v = 0, D = 0;
  bool kept = false;

  // PreY takes last frame's CurY unless prediction replaces it.
  PreY = CurY;
  // Step-response prediction of the per-frame mode.
  if (TB(2464) == 1 && m_bPerFrameETFlag == 1 && m_bAENotPerFrameMode == 0) {
    uint32_t eq = u4OriEqRatio, predY = 0, newR = 0;
    PreY = OriCWV;
    const int32_t Lold = Lum(OriCWV);
    OriCWV = CWV;
    D = Lum(R) - Lum(CWV);
    // The prediction is used only if its direction matches the needed move; eq ≥ 1000 brightens,
    // which needs D > 0.
    const bool toward = eq >= 1000 ? D > 0 : D < 0;
    AE_LOGD_LV(LV189, "[%s] Predict parameters %d %d %d %d %d %d %d %d %d %d %d %d \n", __func__, TB(2428), TB(2432),
               TB(2436), TB(2440), TB(2444), TB(2448), TB(2452), TB(2456), D, toward, eq, m_i4PreAEDeltaIndex);
    const uint32_t predYMax = static_cast<uint32_t>(TB(2448));
    if (m_u4EqRatioBase != 0 && eq != 1000 && PreY <= predYMax && toward && CWV <= predYMax) {
      const int32_t x = m_i4PreAEDeltaIndex * EV;
      int32_t resp = 0;
      // resp is the measured log change as a percent of the previous commanded change. For
      // example, a change of 80 against x=800 gives 80·100/100=80. For |x| < 8, x/8 would be 0, so
      // resp stays 0.
      if (iabs(x) >= 8) resp = (Lum(CWV) - Lold) * 100 / (x / 8);
      const aeint::EqPrediction pr = aeint::predictEqRatio(eq, resp);
      u4OriEqRatio = pr.p;
      eq = pr.p;
      AE_LOGD_LV(LV189, "Predict Ratio: %d %d %d %f %f %d %d\n", resp, x, Lum(CWV) - Lold, static_cast<double>(pr.t),
                 static_cast<double>(pr.e), pr.p, m_u4EqRatioBase);
      if (isConverged_v2p0() == 0 && eq != 1000) {
        CurY = CWV;
        const uint32_t b = m_u4EqRatioBase;
        // Predicted luminance, rounded. For example, CWV=40, eq=1200, b=1000 gives
        // (48000+500)/1000=48.
        predY = (CWV * eq + b / 2) / b;
        // If the product rounds to zero, or there is no earlier value to scale by, the target is
        // kept.
        if (CWV * eq + b / 2 < b || OriCWV == 0) {
          newR = R;
        } else {
          // Scales the target by predY/OriCWV in 7-bit fixed point. For example, R=47, OriCWV=40,
          // predY=48 gives 150, then 150·48>>7=56.
          uint32_t tempR = ((R * 128 / OriCWV) * predY) >> 7;
          if (eq < 1000) {
            if (iabs(Lum(tempR) - Lum(R)) > 1000) tempR = R / 2;
            // Only a darkening prediction makes a new target, the mean of R and tempR. A
            // brightening one leaves newR at 0 and takes R below.
            if (tempR <= predY) newR = (R + tempR + 1) / 2;
          }
          AE_LOGD("[%s] Predict CWRGain=%d tempCWR:%d newCWR:%d CWR:%d OriCWV:%d\n", __func__, R * 128 / OriCWV, tempR,
                  newR, R, OriCWV);
        }
        if (newR == 0) newR = R;
        if (eq < 1000) {
          // Darkening: the value is raised to max(newR, predY) while CurY stays within TB(2440).
          if (predY <= CWV && static_cast<int64_t>(CurY) <= TB(2440)) CWV = std::max(newR, predY);
        } else {
          // Brightening: if the last step's response fell below the linear threshold, predY can be
          // lowered to a share of newR set by the next-to-current exposure ratio times TB(2436).
          if (i4PredDeltaEV > 0 &&
              static_cast<int64_t>(iabs(Lum(CWV) - Lum(PreY))) <
                  static_cast<int64_t>(m_u4BOLinearRespThd) * i4PredDeltaEV / 1000 &&
              static_cast<int64_t>(CurY) <= TB(2456) && CurActExp != 0) {
            const int64_t q = (static_cast<int64_t>(NextActExp) * 1000 / CurActExp) * TB(2436);
            if (q >= 400000) {
              const int64_t w = (q / 100) * newR;
              if (w / 10000 <= newR) {
                predY = static_cast<uint32_t>(w / 10000);
                AE_LOGD("[%s] BO Acc mode depress u4PreDictY:%d u4ExpoRatio:%d u4BoAccRatio:%d\n", __func__, predY,
                        static_cast<int32_t>(static_cast<int64_t>(NextActExp) * 1000 / CurActExp), TB(2436));
              }
            }
          }
          // The prediction replaces CWV only if it is not below CWV, capped at the target.
          if (CWV <= predY && static_cast<int64_t>(TB(2444)) <= CurY) CWV = std::min(predY, R);
        }
      }
    }
    if (OriCWV != 0 && OriCWV != CWV && eq < 1000) {
      const int32_t delta = iabs(Lum(CWV) - Lum(newR));
      AE_LOGD("[%s] u4PreDictY Target apply:%d DeltaEVDiff:%d i4PredictTrueDeltaEV:%d\n", __func__, predY, delta,
              i4TrueDeltaEV);
      // A predicted target within TB(2428) of newR is dropped. A larger one becomes the stored
      // target for later frames too.
      if (delta < TB(2428)) {
        newR = R;
      } else {
        R = newR;
        m_u4CWRecommend = R;
      }
      if (predY <= newR) CWV = newR;
    }
    // Later convergence tests in this call read the predicted value.
    m_u4CWValue = CWV;
  }
  AE_LOGD_LV(LV189, "[%s] Predict PreDY:%d PredDeltaEV:%d PreY:%d CurY:%d CWV:%d CWR:%d eq_ratio:%d ori_eqratio:%d \n",
             __func__, m_i4PreAEDeltaIndex, i4PredDeltaEV, PreY, CurY, CWV, R, m_u4EqRatioBase, u4OriEqRatio);
  CurY = CWV;
  // The log change actually seen since PreY, used by the linear-response checks below.
  i4TrueDeltaEV = Lum(CWV) - Lum(PreY);
  if (R == 0) {
    // Same default the constructor gives u4Y_Target and PrvCW.
    R = 47;
    m_u4CWRecommend = 47;
    AE_LOGD("[%s] m_u4CWRecommend default is 47 \n", __func__);
  }
  // The fraction already applied by the fine split is taken out of the current log.
  const int32_t E = Lum(CWV) - i4PrevEvDiffFrac;
  D = Lum(R) - E;
  i4EVDiffx1000 = D;
  // D below brightEdge means brighter than the target by more than one code. D up to darkEdge is
  // the dead zone. At R ≥ 1023, Lum clamps and both edges are 0.
  const int32_t brightEdge = Lum(R) - Lum(R + 1), darkEdge = Lum(R + 1) - Lum(R);
  const bool oneShot = m_bAEOneShot == 1;

  if (oneShot) {
    i4PredDeltaEV = 0;
    uint32_t ref = R;
    // A stable exposure with no compensation, metering or face aims back at the luminance it
    // settled on.
    if (isStable() == 1 && isReachBoundary() == 0 && m_AECmdSet.eAEComp == 0 && m_bAEMeteringEnable != 1 &&
        !isFaceMode()) {
      ref = m_u4CWRecommendStable;
    }
    D = Lum(ref) - E;
    i4EVDiffx1000 = D;
    if (isConverged_v2p0() != 0) {
      d = 0;
      v = 0;
    } else if (TB(60) == 1 && m_bAEMeteringEnable == 1) {
      if (D < brightEdge) {
        // The ratio path is used unless the window is at 242 or above while the index is at its
        // maximum; in that case the whole step D/EV is taken.
        if (m_u4AccW < 242 || m_u4IndexF != m_u4IndexFMax) {
          const int32_t r = getEvRatio(static_cast<int32_t>(m_u4AccW), AE_CONV_COND_BRIGHT);
          i4EVRatio = r;
          const int32_t p = D * r;
          v = p / 100;
          // Rounds a negative v to the nearest step: v=-250 gives -3 and v=-240 gives -2.
          d = (v - EV / 2) / EV;
          AE_LOGD_LV(LV189, "[%s] Smooth Touch B2T deltaIdx: %d, i4Ratio: %d, i4EVDiffx1000:%d, i4EVRatioDiff:%d\n",
                     __func__, d, r, D, v);
          // A sub-step result is forced to one step down, with EV added back to v. For example,
          // D=-60 and r=70 give v=-42 and d=0, which becomes d=-1 with v=58. The kept fraction of
          // 58 nets -42.
          if (p < -99 && d == 0 && iabs(D) < EV) {
            v += EV;
            d = -1;
            kept = true;
          }
          // A gap still beyond one EV never moves by less than one step.
          if (iabs(v) < EV && iabs(D) > EV) {
            v = -EV;
            d = -1;
          }
        } else {
          d = (Lum(R) - E) / EV;
          v = d * EV;
        }
      } else if (D <= darkEdge) {
        d = 0;
        v = 0;
      } else if (CurY < 5 && m_u4IndexF == m_u4IndexFMin) {
        d = (Lum(R) - E) / EV;
        v = d * EV;
      } else {
        const int32_t r = getEvRatio(static_cast<int32_t>(m_u4AccW), AE_CONV_COND_DARK);
        i4EVRatio = r;
        v = D * r / 100;
        d = v / EV;
        AE_LOGD("[%s] Smooth Touch D2T deltaIdx:%d, Ratio: %d, i4EVDiffx1000:%d, i4EVRatioDiff:%d\n", __func__, d, r,
                D, v);
        if (iabs(v) < EV && iabs(D) > EV) {
          d = 1;
          v = EV;
        }
      }
      AE_LOGD("[%s] One shot Smooth AE new i4EVDiffx1000:%d, CWvalue:%d,CWR:%d,CWRS:%d,AVG:%d,Stable:%d,MY:%d,FDY:%d, "
              "i4PrevEvDiffFrac:%d\n",
              __func__, D, CWV, R, m_u4CWRecommendStable, m_u4AvgY, isStable(), m_u4MeterY, m_u4FDY, i4PrevEvDiffFrac);
    } else {
      AE_LOGD("[%s] One shot AE new i4EVDiffx1000:%d, CWvalue:%d,CWR:%d,CWRS:%d,AVG:%d,Stable:%d,MY:%d,FDY:%d, "
              "i4PrevEvDiffFrac:%d\n",
              __func__, D, CWV, R, m_u4CWRecommendStable, m_u4AvgY, m_bAEStable, m_u4MeterY, m_u4FDY,
              i4PrevEvDiffFrac);
      v = D;
      // Rounds half away from zero: D=-150 with EV=100 gives -2.
      d = (D + (D > 0 ? 1 : -1) * EV / 2) / EV;
    }
  } else {
    const int32_t st = isStable();
    // Records the real BV on the first stable frame after an unstable one.
    if (st == 0) {
      s_uoutstable = 1;
    } else if (s_uoutstable == 1) {
      RealStable = m_i4RealBV;
      s_uoutstable = 0;
    }
    AE_LOGD_LV(AE_LV(5) || AE_LV(8) || AE_LV(9), "[%s] isStable:%d uoutstable:%d,\n", __func__, st, s_uoutstable);
    const uint32_t faceNum = m_MeterFDSts.m_u4FaceNum;
    auto bvTerm = [&]() {
      return aeint::bvAccTerm(TB(3784), RealStable, m_i4RealBV, EV, m_i4PreAEDeltaIndex);
    };
    if (isConverged_v2p0() != 0) {
      // Convergence clears the prediction, so the next frame starts fresh.
      m_u4EqRatioBase = 0;
      i4PredDeltaEV = 0;
      d = 0;
      v = 0;
    } else if (D < brightEdge) {
      const int32_t N = D;
      AE_LOGD("[%s] B2T Normal delta limit = %d\n", __func__, N);
      v = 0;
      d = 0;
      i4AccRatio = 0;
      if (m_u4AccW < 242 || m_u4IndexF != m_u4IndexFMax) {
        const uint32_t tru = static_cast<uint32_t>(iabs(i4TrueDeltaEV));
        // Acceleration applies when the last step darkened but the true change fell short of
        // m_u4WOLinearRespThd/1000 of it, and no face is present.
        if (i4PredDeltaEV < 0 && PreY != 0 &&
            tru < static_cast<uint32_t>(static_cast<uint64_t>(-static_cast<int64_t>(i4PredDeltaEV)) *
                                        m_u4WOLinearRespThd / 1000) &&
            faceNum == 0) {
          int32_t lim = N;
          if (TB(3824) == 1) {
            const int32_t q = TB(3832) * calPSODeltaLimit() / 100;
            if (iabs(N) < iabs(q)) {
              lim = q;
              AE_LOGD("[%s] B2T No linear case, PSO delta limit larger than normal delta limit = %d", __func__, q);
            }
          }
          const uint32_t a = getAccRatio(m_u4AccW, AE_CONV_COND_BRIGHT);
          i4AccRatio = static_cast<int32_t>(a);
          const uint64_t pred = static_cast<uint64_t>(iabs(i4PredDeltaEV));
          // inner is predicted over true change in thousandths, and +1 keeps the divisor nonzero.
          // For example, 400 against 100 gives 3960; a=50 then gives g=2480, about 2.5×.
          const int64_t inner = static_cast<int64_t>((pred * 1000 + tru / 2) / (tru + 1));
          int64_t g = static_cast<int64_t>(a) * (inner - 1000) / 100 + 1000;
          // Gain capped at 4× (4096/1000 is not reached beyond this).
          if (g >= 4096) g = 4096;
          const int64_t tt = g * D / 1000;
          d = static_cast<int32_t>((tt + (D > 0 ? 1 : -1) * EV / 2) / EV);
          const int32_t b = bvTerm();
          // A strong gain with a negative BV term larger than the limit in steps switches to
          // BV-ratio acceleration.
          if (b < 0 && g >= 2048 && TB(3780) == 1 && -b > iabs(lim) / EV) {
            const uint32_t k = getAccBVRatio(m_u4CWValue, AE_CONV_COND_BRIGHT);
            i4BVAccRatio = static_cast<int32_t>(k);
            d = static_cast<int32_t>((static_cast<int64_t>(k) * lim / EV) / 100);
            AE_LOGD("[%s] WO BV Acc mode %d/%d/%d/%d/%d \n", __func__, d, b, k, lim, m_i4PreAEDeltaIndex);
            d = std::max(d, b);
            // Floors the step at -40 per finer unit, and RealStable moves with it.
            d = std::max(d, -40 * finer);
            RealStable = m_i4RealBV - finer * d;
            NolinearAccEn = 1;
          } else if (iabs(lim) / EV < iabs(d)) {
            d = lim / EV;
          }
          v = d * EV;
          AE_LOGD_LV(LV189, "[%s] WO Acc mode gain/frac/ratio/limit/idx/deltaBV/bvratio %d/%d/%d/%d/%d/%d/%d\n",
                     __func__, static_cast<int32_t>(g), static_cast<int32_t>(tt), a, lim, d, b, i4BVAccRatio);
        }
      } else {
        // Window bright at maximum index: only the BV pre-acceleration can step here. A
        // -45-per-unit floor replaces the -40.
        int32_t lim = N;
        if (TB(3824) == 1) {
          const int32_t q = TB(3828) * calPSODeltaLimit() / 100;
          if (iabs(N) < iabs(q)) {
            lim = q;
            AE_LOGD("[%s] B2T WO case, PSO delta limit larger than normal delta limit = %d\n", __func__, q);
          }
        }
        const int32_t b = bvTerm();
        if (b < 0 && TB(3780) == 1 && -b > iabs(lim) / EV) {
          const uint32_t k = getAccBVRatio(m_u4CWValue, AE_CONV_COND_BRIGHT);
          i4BVAccRatio = static_cast<int32_t>(k);
          i4AccRatio = static_cast<int32_t>(k);
          d = static_cast<int32_t>((static_cast<int64_t>(k) * lim / EV) / 100);
          AE_LOGD("[%s] WO Pre-Acc mode %d/%d/%d/%d/%d \n", __func__, d, b, k, lim, m_i4PreAEDeltaIndex);
          d = std::max(d, b);
          d = std::max(d, -45 * finer);
          v = d * EV;
          NolinearAccEn = 1;
        }
        AE_LOGD("[%s] WO Pre-Acc mode\n", __func__);
      }
      // No acceleration ratio set: the moving-ratio table decides.
      if (i4AccRatio == 0) {
        const int32_t r = getEvRatio(static_cast<int32_t>(m_u4AccW), AE_CONV_COND_BRIGHT);
        i4EVRatio = r;
        v = D * r / 100;
        d = (v - EV / 2) / EV;
        AE_LOGD_LV(LV189, "[%s] Extreme Non Acc deltaIdx: %d, i4Ratio: %d, i4EVDiffx1000:%d, i4EVRatioDiff:%d \n",
                   __func__, d, r, D, v);
        // The ratio never moves further than the gap itself.
        if (iabs(D) < iabs(v)) {
          d = (D - EV / 2) / EV;
          v = D;
        }
      }
      if (v < 0 && d == 0 && iabs(D) < EV) {
        v += EV;
        d = -1;
        kept = true;
        AE_LOGD_LV(LV189, "[%s] Make sure >1  i4EVRatioDiff:%d, i4EVDiffx1000:%d\n", __func__, v, D);
      }
      if (iabs(v) < EV && iabs(D) > EV) {
        v = -EV;
        d = -1;
      }
      // Stored for next frame's linear-response test.
      i4PredDeltaEV = v;
    } else if (D <= darkEdge) {
      i4PredDeltaEV = 0;
      d = 0;
      v = 0;
    } else {
      const int32_t N = D;
      i4AccRatio = 0;
      d = 0;
      v = 0;
      // This case only logs, then falls to the ratio path below.
      if (CurY < 5 && m_u4IndexF == m_u4IndexFMin) {
        AE_LOGD("[%s] BO Pre-Acc mode\n", __func__);
      } else {
        const uint32_t tru = static_cast<uint32_t>(iabs(i4TrueDeltaEV));
        // Mirror of the darkening test: the last step brightened but the true change fell short of
        // m_u4BOLinearRespThd/1000 of it.
        if (i4PredDeltaEV >= 1 && PreY != 0 &&
            tru < static_cast<uint32_t>(static_cast<uint64_t>(m_u4BOLinearRespThd) * iabs(i4PredDeltaEV) / 1000) &&
            faceNum == 0) {
          const uint32_t a = getAccRatio(m_u4AccW, AE_CONV_COND_DARK);
          i4AccRatio = static_cast<int32_t>(a);
          const uint64_t pred = static_cast<uint64_t>(iabs(i4PredDeltaEV));
          const int64_t inner = static_cast<int64_t>((pred * 1000 + tru / 2) / (tru + 1));
          const int64_t g = static_cast<int64_t>(a) * (inner - 1000) / 100 + 1000;
          const int64_t tt = g * D / 1000;
          d = static_cast<int32_t>(tt / EV);
          // Limited to the gap in whole steps.
          if (iabs(N) / EV < iabs(d)) d = N / EV;
          v = d * EV;
          AE_LOGD_LV(LV189, "[%s] BO Acc mode gain/frac/ratio/limit/idx %d/%d/%d/%d/%d\n", __func__,
                     static_cast<int32_t>(g), static_cast<int32_t>(tt), a, N, d);
        }
      }
      if (i4AccRatio == 0) {
        const int32_t r = getEvRatio(static_cast<int32_t>(m_u4AccW), AE_CONV_COND_DARK);
        i4EVRatio = r;
        v = D * r / 100;
        d = v / EV;
        AE_LOGD_LV(LV189, "[%s] Extreme Non Acc deltaIdx:%d, Ratio: %d, i4EVDiffx1000:%d, i4EVRatioDiff:%d\n",
                   __func__, d, r, D, v);
        if (iabs(D) < iabs(v)) {
          d = D / EV;
          v = D;
        }
      }
      // A gap beyond one EV steps at least once upward.
      if (iabs(v) < EV && iabs(D) > EV) {
        d = 1;
        v = EV;
      }
      i4PredDeltaEV = v;
    }
    // Metering window: dropped when its luminance leaves the ratio band.
    m_bAEMeteringStable = isReachBoundary() == 1 ? 1 : isConverged_v2p0();
    AE_LOGD_LV(AE_LV(6) || AE_LV(8) || AE_LV(9),
               "[%s] m_bAEMeteringStable:%d, m_bAEMeteringEnable:%d, m_u4CWRecommend:%d, m_u4MeterY:%d, "
               "m_u4MeterStableValue:%d, i4SensorMode:%d,bLockCamPreMeteringWin :%d\n",
               __func__, m_bAEMeteringStable, m_bAEMeteringEnable, R, m_u4MeterY, m_u4MeterStableValue, i4SensorMode,
               TB(16));
    if (m_bAEMeteringEnable == 1) {
      // The first stable frame records the meter luminance as the window's reference.
      if (m_bAEMeteringStable == 1 && m_u4MeterStableValue == 0) m_u4MeterStableValue = m_u4MeterY;
      if ((TB(16) == 0 && i4SensorMode < 8 && i4SensorMode != 2) || (TB(20) == 0 && i4SensorMode == 2) ||
          (TB(24) == 0 && m_bMeteringLockSel == 1)) {
        // Meter luminance as a percent of the reference, so 60 against 50 gives 120. With no
        // reference, it reads 100.
        const uint32_t ratio = m_u4MeterStableValue != 0 ? m_u4MeterY * 100 / m_u4MeterStableValue : 100;
        const ExtTuning x = ext(m_pAEExtTuning);
        const bool comp = TB(4016) != 0 && m_AECmdSet.eAEComp != 0;
        const uint32_t mn = static_cast<uint32_t>(comp ? TB(4024) : x.word(720 / 4));
        const uint32_t mx = static_cast<uint32_t>(comp ? TB(4020) : x.word(716 / 4));
        AE_LOGD("[%s] u4MeterRatio:%d, Min:%d, Max:%d, LockPv:%d\n", __func__, ratio, mn, mx, TB(16));
        // Outside [mn, mx], the window is cleared and metering is disabled, so getAppMode leaves
        // mode 3 on its next call.
        if (ratio < mn || ratio > mx) {
          m_u4MeterWinNum = 0;
          memset(m_MeterWin, 0, sizeof(m_MeterWin));
          m_bAEMeteringEnable = 0;
          m_u4MeteringReq = 0;
          AE_LOGD("[%s] The metering change to FALSE Stable:%d, CWvalue:%d CWR:%d AVG:%d Idx:%d Max:%d Min:%d\n",
                  __func__, m_bAEStable, CWV, R, m_u4AvgY, m_u4IndexF, m_u4IndexFMax, m_u4IndexFMin);
        }
      }
    }
  }
  i4EVRatioDiff = v;

  // Fraction of the step handed to the fine split.
  if (isConverged_v2p0() == 0) {
    if (isReachBoundary() == 1) {
      // At a boundary there is no fraction and the gain is unity.
      m_u4FracGain = 1024;
      m_i4EvDiffFrac = 0;
      i4PrevEvDiffFrac = 0;
    } else {
      // The part of v beyond whole steps. For example, v=250 with d=2 gives 50, and then gain
      // (2^0.05+0.00048)·1024 truncates to 1060.
      int32_t f = v - EV * d;
      // For a gap under one EV, a kept sub-step uses v. Otherwise the fraction is the gap left
      // after the whole steps.
      if (!oneShot && iabs(D) < EV) f = kept ? v : D - EV * d;
      // The fraction stays within one EV either way.
      f = std::max(-EV, std::min(EV, f));
      m_i4EvDiffFrac = f;
      i4PrevEvDiffFrac = f;
      // A fraction beyond 22 EV (an EV base far above any real one) would
      // not fit: the gain saturates before it is converted.
      const double gain = (pow(2.0, f / 1000.0) + 0.00048) * 1024.0;
      m_u4FracGain = aeint::SaturatingTruncate<uint32_t>(gain);
    }
  }
  AE_LOGD("[%s] eSensorDev:%d m_u4Index:%d m_u4IndexF:%d, isConverged:%d, "
          "m_u4CWRecommend/m_u4CWValue/m_u4AccW/i4DeltaIndex/i4AccRatio/i4EVRatio/i4EVDiffx1000/i4EVRatioDiff/"
          "i4PrevEvDiffFrac/m_i4EvDiffFrac/m_u4FracGain %d/%d/%d/%d/%d/%d/%d/%d/%d/%d/%d \n",
          __func__, eSensorDev, m_u4Index, m_u4IndexF, m_bAEStable, R, CWV, m_u4AccW, d, i4AccRatio, i4EVRatio, D, v,
          i4PrevEvDiffFrac, m_i4EvDiffFrac, m_u4FracGain);
  AE_LOGD_LV(LV189,
             "[%s] CWvalue:%d CWR:%d Delta:%d Con:0x%08x Y:%d Index:%d m_bAEOneShot:%d bAENotPerFrameMode:%d "
             "Stable:%d, LinearResp(i4PredDeltaEV/PreY/CurY/i4TrueDeltaEV/Idx/Max/Min):%d/%d/%d/%d/%d/%d/%d\n",
             __func__, CWV, R, d, 0u, m_u4AvgY, m_u4Index, m_bAEOneShot, m_bAENotPerFrameMode, m_bAEStable,
             i4PredDeltaEV, PreY, CurY, i4TrueDeltaEV, m_u4IndexF, m_u4IndexFMax, m_u4IndexFMin);
  return d * 8;
}

#undef TB
#undef LV189

}  // namespace NS3A
