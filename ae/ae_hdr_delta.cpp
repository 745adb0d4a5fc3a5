// HDR delta index: the ordinary step rules with the HDR tuning, coarse index
// bounds, alternating prediction and its own statics.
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
// Prediction alternation and stability byte of the HDR step, shared by every object.
uint8_t s_bPreD;
// s_uoutstableHdr is set on an unstable frame. The first stable frame after that latches
// RealStable to the current BV and clears it.
uint8_t s_uoutstableHdr;
}  // namespace

int32_t AeAlgoIp::getHdrDeltaIndex_v2p0() {
  const ExtTuning x = ext(m_pAEExtTuning);
  const char* fn = "getHdrDeltaIndex_v2p0";
  const bool A = m_bAEAlgoLogEnable != 0;
  const bool V = m_bAEAlgoVerboseLog != 0;
  const bool V19 = V && (m_u4AELogLevel == 1 || m_u4AELogLevel == 9);
// Local logging macro, undefined before the return; each call logs only when its condition holds.
#define HLOG(cond, ...)                                                 \
  do {                                                                  \
    if (cond) platform_log_print('D', HDR_AE_TAG, __VA_ARGS__);         \
  } while (0)
  // R and CWV are working copies; the members are written back only where m_u4CWRecommend and
  // m_u4CWValue are assigned below.
  uint32_t R = m_u4CWRecommend, CWV = m_u4CWValue;
  int32_t d = 0, v = 0, D = 0;
  bool K = false;
  PreY = CurY;
  // Prediction runs only when word 984 is 1, per-frame exposure is flagged, and not-per-frame mode
  // is off. PreY then becomes the previous frame's raw value, and OriCWV stores this frame's raw
  // value before prediction can change CWV.
  if (x.word(984) == 1 && m_bPerFrameETFlag == 1 && m_bAENotPerFrameMode == 0) {
    uint32_t eq = u4OriEqRatio, predY = 0, newR = 0;
    PreY = OriCWV;
    const int32_t Lold = Lum(OriCWV);
    OriCWV = CWV;
    D = Lum(R) - Lum(CWV);
    // For eq below 1000, the target must be darker than the current value (D < 0); above 1000, it
    // must be brighter. eq equal to 1000 fails the gate below.
    const bool toward = eq < 1000 ? D < 0 : D > 0;
    HLOG(V19, "[%s] Predict parameters %d %d %d %d %d %d %d %d %d %d %d %d", fn, x.word(975), x.word(976), x.word(977),
         x.word(978), x.word(979), x.word(980), x.word(981), x.word(982), D, toward, eq, m_i4PreAEDeltaIndex);
    const uint32_t yMax = x.uword(980);
    // Failing any gate clears the alternation flag, and CWV keeps its measured value.
    if (!(m_u4EqRatioBase != 0 && eq != 1000 && PreY <= yMax && toward && CWV <= yMax)) {
      s_bPreD = 0;
    } else {
      const int32_t xx = m_i4PreAEDeltaIndex * 100;
      int32_t resp = 0;
      // resp is the Lum change since the previous frame per xx/8, times 100. It stays 0 when |xx|
      // < 8, so xx/8 is never zero. For example, index 16 gives xx/8 = 200, and a change of 300
      // gives 150.
      if (iabs(xx) >= 8) resp = (Lum(CWV) - Lold) * 100 / (xx / 8);
      const aeint::EqPrediction pr = aeint::predictEqRatio(eq, resp);
      u4OriEqRatio = pr.p;
      eq = pr.p;
      HLOG(V19, "Predict Ratio: %d %d %d %f %f %d %d\n", resp, Lum(CWV) - Lold, xx / 8, static_cast<double>(pr.t),
           static_cast<double>(pr.e), pr.p, pr.raw);
      if (!(isHdrConverged_v2p0() == 1 || eq == 1000)) {
        CurY = CWV;
        const uint32_t b = m_u4EqRatioBase;
        // predY is CWV scaled by eq/base with rounding: base 1000, eq 800 and CWV 500 give 400. A
        // zero prediction or zero raw value keeps the recommendation as newR.
        const uint32_t Yb = CWV * 1000 / b;
        predY = (CWV * eq + b / 2) / b;
        if (CWV * eq + b / 2 < b || OriCWV == 0) {
          newR = R;
        } else {
          // R is scaled by predY/OriCWV in 1/128 steps. R 200, OriCWV 500 and predY 400 give 200 *
          // 128 / 500 = 51, and 51 * 400 >> 7 = 159. Only eq below 1000 sets newR, as a rounded-up
          // midpoint; otherwise it falls back to R.
          uint32_t tempR = ((R * 128 / OriCWV) * predY) >> 7;
          if (eq < 1000) {
            if (iabs(Lum(tempR) - Lum(R)) > 1000) tempR = R / 2;
            if (tempR <= predY) newR = (R + tempR + 1) / 2;
          }
          HLOG(V, "[%s] Predict CWRGain=%d tempCWR:%d newCWR:%d CWR:%d OriCWV:%d\n", fn, R * 128 / OriCWV, tempR, newR,
               R, OriCWV);
        }
        if (newR == 0) newR = R;
        const int32_t Dtrue = iabs(Lum(CurY) - Lum(Yb));
        const int32_t u = Lum(CWV) - Lum(PreY);
        // A Lum gap above 4500 between the current and base-scaled values abandons prediction for
        // this frame.
        if (Dtrue > 4500) {
          s_bPreD = 0;
        } else if (eq < 1000) {
          if (i4PredDeltaEV < 0 && static_cast<int64_t>(CurY) >= x.word(980) &&
              static_cast<uint64_t>(iabs(u)) <
                  static_cast<uint64_t>(-static_cast<int64_t>(i4PredDeltaEV)) * m_u4WOLinearRespThd / 1000 &&
              static_cast<int64_t>(m_u4AccW) >= x.word(981) && CurAplAfe != 0) {
            // When the last step's true response fell short of the predicted one, predY can be
            // raised by the AFE ratio times word 976. For example, ratio 1500 with word 100 gives
            // Aq 150000 and lifts 400 to 600.
            const int64_t Aq = (static_cast<int64_t>(CurActAfe) * 1000 / CurAplAfe) * x.word(976);
            if (Aq >= 100000) predY = std::max<uint32_t>(predY, static_cast<uint32_t>((Aq / 100) * predY / 1000));
            HLOG(V, "[%s] Wo Acc mode enhance u4PreDictY:%d u4AfeRatio:%d u4WoAccRatio:%d\n", fn, predY,
                 static_cast<int32_t>(Aq / 100), x.word(976));
          }
          // Predicted values are used on alternate frames. The first frame of a pair takes predY,
          // or newR when predY is lower, and sets the flag only for predY. The next frame clears
          // it and uses the larger of the two only while CurY is at or below word 978.
          if (predY > CWV) {
            s_bPreD = 0;
          } else if (s_bPreD == 0) {
            if (predY >= newR) {
              CWV = predY;
              s_bPreD = 1;
            } else {
              CWV = newR;
            }
          } else {
            s_bPreD = 0;
            if (static_cast<int64_t>(CurY) <= x.word(978)) CWV = std::max(predY, newR);
          }
        } else {
          if (i4PredDeltaEV >= 1 && static_cast<int64_t>(CurY) <= x.word(982) &&
              static_cast<uint64_t>(iabs(u)) < static_cast<uint64_t>(m_u4BOLinearRespThd) * i4PredDeltaEV / 1000 &&
              CurActExp != 0) {
            const int64_t Q = (static_cast<int64_t>(NextActExp) * 1000 / CurActExp) * x.word(977);
            if (Q >= 400000) {
              const int64_t ee = (Q / 100) * newR;
              if (ee / 10000 <= newR) predY = static_cast<uint32_t>(ee / 10000);
              HLOG(V, "[%s] BO Acc mode depress u4PreDictY:%d u4ExpoRatio:%d u4BoAccRatio:%d\n", fn, predY,
                   static_cast<int32_t>(static_cast<int64_t>(NextActExp) * 1000 / CurActExp), x.word(977));
            }
          }
          // When the base-scaled value is at least 200 Lum above CurY, the prediction is scaled up
          // by Yb/CurY.
          if (Dtrue >= 200 && Yb > CurY && CurY != 0) {
            HLOG(V, "[%s] eq not take real effect u4PreDictY:%d \n", fn, predY);
            predY = static_cast<uint32_t>(static_cast<uint64_t>(predY) * Yb / CurY);
          }
          // This mirrors the darkening case: a prediction below CWV is dropped, values are capped
          // at R, and the second frame takes the smaller value only while CurY is at least word
          // 979.
          if (predY < CWV) {
            s_bPreD = 0;
          } else if (s_bPreD == 0) {
            if (predY > R) {
              CWV = R;
            } else {
              CWV = predY;
              s_bPreD = 1;
            }
          } else {
            s_bPreD = 0;
            if (static_cast<int64_t>(CurY) >= x.word(979)) CWV = std::min(predY, R);
          }
        }
      }
      // The recommendation becomes newR only when the predicted CWV lies at least word 975 Lum
      // from it. The CWV is then raised to newR if the prediction does not exceed it.
      if (OriCWV != 0 && OriCWV != CWV && eq < 1000) {
        const int32_t delta = iabs(Lum(CWV) - Lum(newR));
        HLOG(V, "[%s] u4PreDictY Target apply:%d DeltaEVDiff:%d i4PredictTrueDeltaEV:%d\n", fn, R, x.word(975), delta);
        if (delta >= x.word(975)) {
          R = newR;
          m_u4CWRecommend = R;
        } else {
          newR = R;
        }
        if (predY <= newR) CWV = newR;
      }
    }
    m_u4CWValue = CWV;
  }
  HLOG(V19,
       "[%s] Predict bPreD:%d PreDY:%d PredDeltaEV:%d i4TrDeltaEV:%d PreNextY:%d PreY:%d CurY:%d CWV:%d CWR:%d "
       "eq_ratio:%d ori_eqratio:%d \n",
       fn, s_bPreD, m_i4PreAEDeltaIndex, i4PredDeltaEV, i4TrueDeltaEV, NCwv, PreY, CurY, CWV, R, m_u4EqRatioBase,
       u4OriEqRatio);
  CurY = CWV;
  // The true delta is compared next frame with i4PredDeltaEV to judge whether the exposure
  // response was linear.
  i4TrueDeltaEV = Lum(CWV) - Lum(PreY);
  if (R == 0) {
    R = 47;
    m_u4CWRecommend = 47;
    HLOG(V, "[%s] m_u4CWRecommend default is 47 \n", fn);
  }
  // The fraction applied last frame through m_u4FracGain is removed from the current Lum, so it is
  // not corrected twice.
  const int32_t E = Lum(CWV) - i4PrevEvDiffFrac;
  D = Lum(R) - E;
  i4EVDiffx1000 = D;
  // D between brightEdge and darkEdge, the Lum gaps to R + 1, forms a dead band that gives no
  // step.
  const int32_t brightEdge = Lum(R) - Lum(R + 1), darkEdge = Lum(R + 1) - Lum(R);
  const bool oneShot = m_bAEOneShot == 1;
  const int mode = getAppMode();
  bool skipMeter = false;
  // One-shot mode clears the predicted delta and skips the metering update. It aims at the stable
  // recommendation only when stable, off the boundary, without compensation and in app mode 0 or
  // 1.
  if (oneShot) {
    i4PredDeltaEV = 0;
    uint32_t ref = R;
    if (isStable() == 1 && isReachBoundary() != 1 && m_AECmdSet.eAEComp == 0 && (mode == 0 || mode == 1))
      ref = m_u4CWRecommendStable;
    D = Lum(ref) - E;
    i4EVDiffx1000 = D;
    skipMeter = true;
    if (isHdrConverged_v2p0() == 1) {
      d = v = 0;
    } else if (x.word(383) == 1 && mode == 3) {
      if (D < brightEdge) {
        if (m_u4AccW < 242 || m_u4Index != m_u4IndexMax) {
          i4EVRatio = getEvRatio(static_cast<int32_t>(m_u4AccW), AE_CONV_COND_BRIGHT);
          const int32_t p = D * i4EVRatio;
          v = p / 100;
          // Subtracting 50 before dividing rounds negative steps away from zero. D = -450 with
          // ratio 80 gives v = -360 and d = -4.
          d = (v - 50) / 100;
          HLOG(V19, "[%s] Smooth Touch B2T deltaIdx: %d, i4Ratio: %d, i4EVDiffx1000:%d, i4EVRatioDiff:%d", fn, d,
               i4EVRatio, D, v);
          // A small negative step is split into a full step of -1 plus a positive fraction; K
          // makes the fraction below come from v.
          if (p <= -100 && v >= -49 && v <= 149 && iabs(D) < 100) {
            v += 100;
            d = -1;
            K = true;
          }
          // A difference above 100 with a fractional step under 100 is forced to one full step.
          if (iabs(v) < 100 && iabs(D) > 100) {
            v = -100;
            d = -1;
          }
        } else {
          // At the top index with high AccW, the step is the whole-unit Lum difference.
          d = (Lum(R) - E) / 100;
          v = 100 * d;
        }
      } else if (D <= darkEdge) {
        d = v = 0;
      } else if (CurY < 5 && m_u4Index == m_u4IndexMin) {
        d = (Lum(R) - E) / 100;
        v = 100 * d;
      } else {
        i4EVRatio = getEvRatio(static_cast<int32_t>(m_u4AccW), AE_CONV_COND_DARK);
        const int32_t p = D * i4EVRatio;
        d = p / 10000;
        v = p / 100;
        HLOG(V19, "[%s] Smooth Touch D2T deltaIdx:%d, Ratio: %d, i4EVDiffx1000:%d, i4EVRatioDiff:%d", fn, d, i4EVRatio,
             D, v);
        if (iabs(v) < 100 && iabs(D) > 100) {
          d = 1;
          v = 100;
        }
      }
      HLOG(V,
           "[%s] One shot Smooth AE new i4EVDiffx1000:%d, CWvalue:%d,CWR:%d,CWRS:%d,AVG:%d,Stable:%d,MY:%d,FDY:%d, "
           "i4PrevEvDiffFrac:%d\n",
           fn, D, CWV, R, m_u4CWRecommendStable, m_u4AvgY, isStable(), m_u4MeterY, m_u4FDY, i4PrevEvDiffFrac);
    } else {
      HLOG(V,
           "[%s] One shot AE new i4EVDiffx1000:%d, CWvalue:%d,CWR:%d,CWRS:%d,AVG:%d,Stable:%d,MY:%d,FDY:%d, "
           "i4PrevEvDiffFrac:%d\n",
           fn, D, CWV, R, m_u4CWRecommendStable, m_u4AvgY, m_bAEStable, m_u4MeterY, m_u4FDY, i4PrevEvDiffFrac);
      v = D;
      // The plain one-shot step takes D as fraction and rounds the whole step half away from zero:
      // -250 gives -3 and 249 gives 2.
      d = D > 0 ? (D + 50) / 100 : (D - 50) / 100;
    }
  } else {
    const int32_t st = isStable();
    if (st == 0) {
      s_uoutstableHdr = 1;
    } else if (s_uoutstableHdr == 1) {
      RealStable = m_i4RealBV;
      s_uoutstableHdr = 0;
    }
    HLOG(V, "[%s] isStable:%d uoutstable:%d,", fn, st, s_uoutstableHdr);
    const int32_t u = i4PredDeltaEV;
    const uint32_t tr = static_cast<uint32_t>(iabs(i4TrueDeltaEV));
    // b is the BV acceleration term against the BV latched at the last return to stability.
    const int32_t b = aeint::bvAccTerm(x.word(1314), RealStable, m_i4RealBV, 100, m_i4PreAEDeltaIndex);
    auto accGain = [&](uint32_t a) {
      // f is the predicted-to-true response ratio in thousandths, minus 1000, so an exact response
      // adds no gain. A prediction of -400 with a true delta of 199 gives f = 1000, and ratio 50
      // then gives gain 1500.
      const int64_t f = static_cast<int64_t>((static_cast<uint64_t>(iabs(u)) * 1000 + tr / 2) / (tr + 1)) - 1000;
      return static_cast<int64_t>(a) * f / 100 + 1000;
    };
    // Convergence resets the equalisation base and the prediction, and takes no step.
    if (isConverged_v2p0() != 0) {
      m_u4EqRatioBase = 0;
      i4PredDeltaEV = 0;
      d = v = 0;
    } else if (D < brightEdge) {
      i4AccRatio = 0;
      if (m_u4AccW >= 242 && m_u4Index == m_u4IndexMax) {
        d = D / 100;
        // The BV override needs the BV term to exceed the plain step, and its result is bounded
        // below at -45.
        if (b < 0 && x.word(1313) == 1 && -b > static_cast<int32_t>(static_cast<uint32_t>(iabs(D)) / 100)) {
          const uint32_t kb = getAccBVRatio(m_u4CWValue, AE_CONV_COND_BRIGHT);
          i4BVAccRatio = i4AccRatio = static_cast<int32_t>(kb);
          const int32_t d2 = static_cast<int32_t>(static_cast<int64_t>(kb) * D / 10000);
          HLOG(V, "[%s] WO Pre-Acc mode %d/%d/%d/%d/%d \n", fn, d2, b, m_i4PreAEDeltaIndex, x.word(1314), -45);
          d = std::max(std::max(b, d2), -45);
          NolinearAccEn = 1;
        }
        v = 100 * d;
        HLOG(V, "[%s] WO Pre-Acc mode", fn);
        i4PredDeltaEV = v;
      } else {
        d = v = 0;
        // Acceleration applies only when the true response was below WOLinearRespThd thousandths
        // of the predicted one.
        if (u < 0 && PreY != 0 &&
            tr < static_cast<uint32_t>(static_cast<uint64_t>(-static_cast<int64_t>(u)) * m_u4WOLinearRespThd / 1000)) {
          i4AccRatio = static_cast<int32_t>(getAccRatio(m_u4AccW, AE_CONV_COND_BRIGHT));
          int64_t g = accGain(static_cast<uint32_t>(i4AccRatio));
          if (g >= 4096) g = 4096;
          // The gain is capped at 4096, and the rounded step cannot exceed the plain D/100 in
          // size. For example, gain 1500 and D = -800 give -12, which is limited to -8.
          const int64_t t = g * D / 1000;
          d = static_cast<int32_t>(D > 0 ? (t + 50) / 100 : (t - 50) / 100);
          if (b < 0 && g >= 2048 && x.word(1313) == 1 &&
              -b > static_cast<int32_t>(static_cast<uint32_t>(iabs(D)) / 100)) {
            const uint32_t kb = getAccBVRatio(m_u4CWValue, AE_CONV_COND_BRIGHT);
            i4BVAccRatio = static_cast<int32_t>(kb);
            d = static_cast<int32_t>(static_cast<int64_t>(kb) * D / 10000);
            HLOG(V, "[%s] WO BV Acc mode %d/%d/%d/%d/%d \n", fn, d, b, m_i4PreAEDeltaIndex, x.word(1314), -40);
            d = std::max(std::max(d, b), -40);
            // The latched BV moves with the step, so the next BV term counts from the new level.
            RealStable = m_i4RealBV - d;
            NolinearAccEn = 1;
          } else if (iabs(d) > iabs(D) / 100) {
            d = D / 100;
          }
          v = 100 * d;
          HLOG(V19, "[%s] WO Acc mode gain/frac/ratio/limit/idx/deltaBV/bvratio %d/%d/%d/%d/%d/%d/%d", fn,
               static_cast<int32_t>(g), static_cast<int32_t>(t), i4AccRatio, D, d, b, i4BVAccRatio);
        }
      }
      // Without acceleration, the EV-ratio step is used, with its fraction capped at |D|.
      if (i4AccRatio == 0) {
        i4EVRatio = getEvRatio(static_cast<int32_t>(m_u4AccW), AE_CONV_COND_BRIGHT);
        v = D * i4EVRatio / 100;
        d = (v - 50) / 100;
        HLOG(V19, "[%s] Extreme Non Acc deltaIdx: %d, i4Ratio: %d, i4EVDiffx1000:%d, i4EVRatioDiff:%d", fn, d,
             i4EVRatio, D, v);
        if (iabs(v) > iabs(D)) {
          d = (D - 50) / 100;
          v = D;
        }
      }
      if (v < 0 && d == 0 && iabs(D) < 100) {
        v += 100;
        d = -1;
        K = true;
        HLOG(V19, "[%s] Make sure >1 stepless gain applied i4EVRatioDiff:%d, m_LinearResp.i4EVDiffx1000:%d", fn, v, D);
      }
      if (iabs(v) < 100 && iabs(D) > 100) {
        d = -1;
        v = -100;
      }
      i4PredDeltaEV = v;
    } else if (D <= darkEdge) {
      i4PredDeltaEV = 0;
      d = v = 0;
    } else {
      i4AccRatio = 0;
      // At the bottom index with CurY below 5, no acceleration is computed, and the EV-ratio step
      // below applies.
      if (CurY < 5 && m_u4Index == m_u4IndexMin) {
        HLOG(V, "[%s] BO Pre-Acc mode", fn);
      } else {
        d = v = 0;
        if (u >= 1 && PreY != 0 &&
            tr < static_cast<uint32_t>(static_cast<uint64_t>(m_u4BOLinearRespThd) * static_cast<uint32_t>(u) / 1000)) {
          i4AccRatio = static_cast<int32_t>(getAccRatio(m_u4AccW, AE_CONV_COND_DARK));
          const int64_t g = accGain(static_cast<uint32_t>(i4AccRatio));
          // The accelerated step truncates toward zero and is capped at D/100 in size.
          d = static_cast<int32_t>(g * D / 100000);
          if (iabs(d) > iabs(D) / 100) d = D / 100;
          v = 100 * d;
          HLOG(V19, "[%s] BO Acc mode gain/frac/ratio/limit/idx %d/%d/%d/%d/%d", fn, static_cast<int32_t>(g),
               static_cast<int32_t>(g * D / 1000), i4AccRatio, D, d);
        }
      }
      if (i4AccRatio == 0) {
        i4EVRatio = getEvRatio(static_cast<int32_t>(m_u4AccW), AE_CONV_COND_DARK);
        // For example, D = 450 with ratio 80 gives d = 3 and v = 360.
        d = D * i4EVRatio / 10000;
        v = D * i4EVRatio / 100;
        HLOG(V19, "[%s] Extreme Non Acc deltaIdx:%d, Ratio: %d, i4EVDiffx1000:%d, i4EVRatioDiff:%d", fn, d, i4EVRatio,
             D, v);
        if (iabs(v) > iabs(D)) {
          d = D / 100;
          v = D;
        }
      }
      if (iabs(v) < 100 && iabs(D) > 100) {
        d = 1;
        v = 100;
      }
      i4PredDeltaEV = v;
    }
  }
  if (!skipMeter) {
    // Metering counts as stable at the boundary or on convergence; the first stable meter Y is
    // latched as the reference.
    m_bAEMeteringStable = (isReachBoundary() != 0 || isHdrConverged_v2p0() != 0) ? 1 : 0;
    HLOG(A && (m_u4AELogLevel == 6 || m_u4AELogLevel == 9),
         "[%s] m_bAEMeteringStable:%d, m_bAEMeteringEnable:%d, m_u4CWRecommend:%d, m_u4MeterY:%d, "
         "m_u4MeterStableValue:%d %d %d",
         fn, m_bAEMeteringStable, m_bAEMeteringEnable, R, m_u4MeterY, m_u4MeterStableValue, i4SensorMode, x.word(372));
    if (m_bAEMeteringEnable == 1) {
      if (m_bAEMeteringStable == 1 && m_u4MeterStableValue == 0) m_u4MeterStableValue = m_u4MeterY;
      if ((x.word(372) == 0 && i4SensorMode <= 7 && i4SensorMode != 2) || (x.word(373) == 0 && i4SensorMode == 2) ||
          (x.word(374) == 0 && m_bMeteringLockSel == 1)) {
        // A latched reference of 0 reads as ratio 100. Any other ratio outside [word 180, word
        // 179] clears the metering window and disables metering.
        const uint32_t ratio = m_u4MeterStableValue != 0 ? m_u4MeterY * 100 / m_u4MeterStableValue : 100;
        HLOG(A, "[%s] u4MeterRatio:%d, Min:%d, Max:%d, LockPv:%d", fn, ratio, x.word(180), x.word(179), x.word(372));
        if (ratio < x.uword(180) || ratio > x.uword(179)) {
          memset(m_MeterWin, 0, sizeof(m_MeterWin));
          m_bAEMeteringEnable = 0;
          HLOG(A, "[%s] The metering change to FALSE Stable:%d, CWvalue:%d CWR:%d AVG:%d Idx:%d Max:%d Min:%d\n", fn,
               m_bAEStable, CWV, R, m_u4AvgY, m_u4Index, m_u4IndexMax, m_u4IndexMin);
        }
      }
    }
  }
  i4EVRatioDiff = v;
  const int32_t conv = isHdrConverged_v2p0();
  if (conv != 1) {
    // At the boundary, the fractional gain resets to unity, 1024.
    if (isReachBoundary() == 1) {
      m_u4FracGain = 1024;
      m_i4EvDiffFrac = 0;
      i4PrevEvDiffFrac = 0;
    } else {
      // The fraction is the remainder after the whole step, clamped to ±100. Fraction 100 gives
      // (2^0.1 + 0.00048) * 1024, about 1097.
      int32_t rho = (oneShot || iabs(D) >= 100) ? v - 100 * d : (K ? v : D - 100 * d);
      rho = std::max(-100, std::min(100, rho));
      m_i4EvDiffFrac = rho;
      m_u4FracGain = static_cast<uint32_t>((pow(2.0, static_cast<float>(rho) / 1000.0) + 0.00048) * 1024.0);
      i4PrevEvDiffFrac = rho;
    }
  }
  HLOG(A,
       "[%s] eSensorDev:%d m_u4Index:%d, isConverged:%d, "
       "m_u4CWRecommend/m_u4CWValue/m_u4AccW/i4DeltaIndex/i4AccRatio/i4EVRatio/i4EVDiffx1000/i4EVRatioDiff/"
       "i4PrevEvDiffFrac/m_i4EvDiffFrac/m_u4FracGain %d/%d/%d/%d/%d/%d/%d/%d/%d/%d/%d",
       fn, eSensorDev, m_u4Index, conv, R, CWV, m_u4AccW, d, i4AccRatio, i4EVRatio, D, v, i4PrevEvDiffFrac,
       m_i4EvDiffFrac, m_u4FracGain);
  HLOG(A && (m_u4AELogLevel == 1 || m_u4AELogLevel == 9),
       "[%s] CWvalue:%d CWR:%d Delta:%d Con:0x%08x Y:%d Index:%d m_bAEOneShot:%d bAENotPerFrameMode:%d Stable:%d, "
       "LinearResp(i4PredDeltaEV/PreY/CurY/i4TrueDeltaEV/Idx/Max/Min):%d/%d/%d/%d/%d/%d/%d\n",
       fn, CWV, R, d, m_u4AEConvCond, m_u4AvgY, m_u4Index, m_bAEOneShot, m_bAENotPerFrameMode, m_bAEMeteringStable,
       i4PredDeltaEV, PreY, CurY, i4TrueDeltaEV, m_u4Index, m_u4IndexMax, m_u4IndexMin);
#undef HLOG
  // The whole step is returned scaled by 8.
  return d * 8;
}

}  // namespace NS3A
