// HDR targets: AOE equivalent gain, the iHDR and mHDR targets, the blended
// three-exposure target, the HDR target with its limits and the HDR info.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "ae_algo.h"
#include "ae_internal.h"
#include "ae_log.h"
#include "ae_record.h"

using namespace NS3A::aerec;

namespace NS3A {

// Same single-statement debug logger as in the split file, gated on m_bAEAlgoLogEnable.
#define HDR_LOGD(fmt, ...)                                                           \
  do {                                                                               \
    if (m_bAEAlgoLogEnable) platform_log_print('D', HDR_AE_TAG, fmt, ##__VA_ARGS__); \
  } while (0)

namespace {
// Rounded interpolation, halves away from zero.
int32_t rinterp(int32_t x, int32_t X1, int32_t X2, int32_t Y1, int32_t Y2) {
  // Endpoint clamps come first. A reversed or empty range (X1 >= X2) therefore returns Y2 for x >=
  // X2 and Y1 otherwise.
  if (x >= X2) return Y2;
  if (x <= X1) return Y1;
  // Here X1 < x < X2: the span is positive and the product takes the sign of Y2 - Y1.
  const int64_t dy = static_cast<int64_t>(Y2) - Y1, dx = static_cast<int64_t>(x) - X1;
  const int64_t d = static_cast<int64_t>(X2) - X1;
  const int64_t s = dy > 0 ? 1 : -1;
  // Half the span, signed like dy, is added before the division to set the rounding.
  return static_cast<int32_t>(Y1 + aeint::mulAddDiv(dy, dx, s * d / 2, d));
}
// Adds or subtracts 0.5 before truncation toward zero, so -1.5 becomes -2.
int32_t roundAway(double v) { return static_cast<int32_t>(v < 0 ? v - 0.5 : v + 0.5); }
}  // namespace

int32_t AeAlgoIp::getDataInterpolation(int32_t x, int32_t X1, int32_t X2, int32_t Y1, int32_t Y2) {
  return rinterp(x, X1, X2, Y1, Y2);
}

// The table is sampled every step units; the segment index x / step is clamped to first..last, and
// outside that range the result is flat. A null table or zero step returns 0.
int32_t AeAlgoIp::getTblInterpolation(int32_t x, int32_t step, int32_t last, int32_t first, const int32_t* table) {
  if (table == nullptr || step == 0) return 0;
  const int32_t i = x / step;
  int32_t lo, hi;
  if (i < first) {
    lo = hi = first;
  } else if (i < last) {
    lo = i, hi = i + 1;
  } else {
    lo = hi = last;
  }
  const int32_t a = table[lo], b = table[hi];
  if (a == b) return a;
  float v;
  // Falling segments are measured back from the upper sample, rising ones forward from the lower.
  // For example, step 10, x 25 and samples 100 and 140 give 120.
  if (a > b) {
    v = static_cast<float>(b) + static_cast<float>((static_cast<int64_t>(a - b) * (hi * step - x) + step / 2) / step);
  } else {
    v = static_cast<float>(a) + static_cast<float>((static_cast<int64_t>(b - a) * (x - lo * step) + step / 2) / step);
  }
  return static_cast<int32_t>(v + 0.5f);
}

int32_t AeAlgoIp::getHdrEqvGain(uint32_t& gain) {
  const char* fn = "getHdrEqvGain";
  // CW below 2 is treated as 1 so the gains stay finite.
  const uint32_t cw = m_u4CWValue < 2 ? 1 : m_u4CWValue;
  // Gains use a 256 = 1x scale. For example, a target of 128 over CW 64 gives 512.
  const uint32_t cvGain = u4Y_Target * 256 / cw;
  const uint32_t aoeH = AOE_OEBound * 256 / std::max(m_sHistInfo.u4AOE_MaxLumiBin, 1u);
  HDR_LOGD("[%s] AOE_OEBound:%d, u4MaxLumiBin:%d, u4AOEGain:%d, u4Y_Target:%d, u4CWValue:%d, u4Cv_TargetGain:%d\n", fn,
           AOE_OEBound, m_sHistInfo.u4AOE_MaxLumiBin, aoeH, u4Y_Target, m_u4CWValue, cvGain);
  // A gain of 256 or less means the brightest bins already reach the OE bound, so the scene is
  // marked over-exposed.
  if (aoeH <= 256) {
    HDR_LOGD("[%s] Over Exposure, m_sHistInfo.u4AOE_MaxLumiBin = %d, u4AOEGain_H = %d\n", fn,
             m_sHistInfo.u4AOE_MaxLumiBin, aoeH);
    AOECurrState = 1;
  } else {
    AOECurrState = 0;
    HDR_LOGD("[%s] NoOver Exposure\n", fn);
  }
  const int32_t aoeGain = std::min(static_cast<int32_t>(cvGain), static_cast<int32_t>(aoeH));
  HDR_LOGD("[%s] u4AOEGain = %d\n", fn, aoeGain);
  const int32_t darkGain = static_cast<int32_t>(m_u4AOEDarkY * 256 / cw);
  const int32_t lowGain = static_cast<int32_t>(m_u4AOELowPercentY * 256 / std::max(m_sHistInfo.u4LowPercentBin, 1u));
  int32_t eqv = aoeGain;
  if (darkGain > 0 && eqv < darkGain) {
    eqv = darkGain;
    HDR_LOGD("[%s] Limit Condition I - cwY = %d, u4AOEDarkGain = %d, \n", fn, cw, darkGain);
  }
  if (lowGain > 0 && eqv < lowGain) {
    eqv = lowGain;
    HDR_LOGD("[%s] Limit Condition II - u4LowPercentBin = %d, u4AOE_LowPercentGain = %d\n", fn,
             m_sHistInfo.u4LowPercentBin, lowGain);
  }
  eqv = std::min(eqv, static_cast<int32_t>(cvGain));
  int32_t preview = eqv;
  if (m_eHdrMode == 1) {
    // CW predicted after the equivalent gain, used for the scene LV when over-exposed.
    const int32_t curCW = static_cast<int32_t>((cw * static_cast<uint32_t>(eqv) + 128) / 256);
    const int32_t lv = AOECurrState == 1 ? curCW + m_i4RealBV - static_cast<int32_t>(u4Y_Target) + 50 : m_i4RealBV + 50;
    HDR_LOGD("[%s] i4SceneLV = %d, i4BV = %d, Y_Target = %d, i4CurrCW = %d\n", fn, lv, m_i4RealBV, u4Y_Target, curCW);
    int32_t fin;
    // Above the high LV the full target gain applies, at or below the low LV the equivalent gain
    // does, and between them it is linear and rounded. For example, 300 and 500 over LV 50..150 at
    // LV 100 give 400.
    if (lv > m_i4AOELVHigh) {
      fin = static_cast<int32_t>(cvGain);
    } else if (lv <= m_i4AOELVLow) {
      fin = eqv;
    } else {
      fin = static_cast<int32_t>(eqv + (static_cast<double>(cvGain) - eqv) * (lv - m_i4AOELVLow) /
                                           (m_i4AOELVHigh - m_i4AOELVLow) + 0.5);
    }
    HDR_LOGD("[%s] u4EqvGain = %d, u4Cv_TargetGain = %d, u4FinalGain = %d\n", fn, eqv, cvGain, fin);
    preview = fin;
    gain = static_cast<uint32_t>(std::min(fin, static_cast<int32_t>(cvGain)));
    cHdrLEInfo = static_cast<int32_t>(m_sHistInfo.u4LE_LowAvg);
    // 100 x log2(aoeGain / fin), rounded. For example, 512 over 256 gives 100; a nonpositive gain
    // gives 0.
    cHdrSEInfo = fin > 0 && aoeGain > 0 ? roundAway(100.0 * log(static_cast<double>(aoeGain) / fin) / 0.6931471805599453) : 0;
    cHdrGainBase = aoeGain;
  } else if (m_eHdrMode == 2) {
    gain = static_cast<uint32_t>(eqv);
    cHdrSEInfo = static_cast<int32_t>(m_sHistInfo.u4AOE_MaxLumiBin2);
    cHdrLEInfo = static_cast<int32_t>(m_sHistInfo.u4AOE_MaxLumiBin);
    cHdrGainBase = aoeGain;
  } else {
    gain = static_cast<uint32_t>(eqv);
    cHdrSEInfo = cHdrLEInfo = cHdrGainBase = 0;
  }
  HDR_LOGD("[%s] previewGain = %d, noBoundGain = %d\n", fn, preview, aoeGain);
  HDR_LOGD("[%s] cHdrLEInfo = %d, cHdrSEInfo = %d\n", fn, cHdrLEInfo, cHdrSEInfo);
  // Always reports 1.
  return 1;
}

uint32_t AeAlgoIp::getIHDRTarget() {
  uint32_t gain = 256;
  getHdrEqvGain(gain);
  const uint32_t cur = (gain * m_u4CWValue + 128) / 256;
  // A state change sets the step to 1, so the output is the mean of the current CW and PrvCW. For
  // example, 120 and 80 give 100. An unchanged state moves to step 2, refreshes PrvCW and outputs
  // the current CW.
  if (AOECurrState != AOEPrvState) {
    m_u4HdrSmoothStep = 1;
  } else {
    m_u4HdrSmoothStep = std::min(m_u4HdrSmoothStep + 1, 2u);
    if (m_u4HdrSmoothStep == 2) PrvCW = cur;
  }
  const uint32_t fin = (m_u4HdrSmoothStep * cur + PrvCW * (2 - m_u4HdrSmoothStep)) / 2;
  HDR_LOGD("[%s] AOECurrState:%d, AOEPrvState:%d, CWValue:%d, AoeGain:%d, CurrCW:%d, PrvCW:%d, step:%d, FinalCW:%d\n",
           __func__, AOECurrState, AOEPrvState, m_u4CWValue, gain, cur, PrvCW, m_u4HdrSmoothStep, fin);
  AOEPrvState = AOECurrState;
  // The flag is cleared on every target computation.
  m_bHdrTargetUpdated = 0;
  return fin;
}

// Same gain as the iHDR target but without smoothing. It updates AOEPrvState and leaves PrvCW and
// the step untouched.
uint32_t AeAlgoIp::getMHDRTarget() {
  uint32_t gain = 256;
  getHdrEqvGain(gain);
  const uint32_t cur = (gain * m_u4CWValue + 128) / 256;
  HDR_LOGD("[%s] mAOECurrState:%d, mAOEPrvState:%d, mCWValue:%d, mAoeGain:%d, mCurrCW:%d, mPrvCW:%d, mstep:%d, "
           "mFinalCW:%d\n",
           __func__, AOECurrState, AOEPrvState, m_u4CWValue, gain, cur, PrvCW, m_u4HdrSmoothStep, cur);
  m_bHdrTargetUpdated = 0;
  AOEPrvState = AOECurrState;
  return cur;
}

uint32_t AeAlgoIp::getMVHDRBlendingTarget() {
  // Weight out of 1024, capped. For example, w = 256 with targets 200 and 100 gives 125.
  const uint32_t w = std::min(TargetWeight, 1024u);
  return (w * mVHDRTarget + m_u4MVHdrBlendTargetB * (1024 - w)) / 1024;
}

void AeAlgoIp::calHdrTarget(uint32_t& target) {
  const ExtTuning x = ext(m_pAEExtTuning);
  auto p = [&](int n, int32_t v) { return getTargetProbs(v, static_cast<AE_TARGET>(n)); };
  m_i4HdrContrastProb = p(7, HdrContrastEVDiff);
  // Across the BrightEnhanceProb range, the raw value moves from the contrast probability to word
  // 1968.
  m_i4AutoBrightRaw = rinterp(BrightEnhanceProb, x.word(1965), x.word(1967), m_i4HdrContrastProb, x.word(1968));
  const int32_t s = x.word(1942);
  // The step s weighs tuning values: the blend in 64 bits, saturated.
  const int32_t value = aeint::SaturatingCast<int32_t>(
      (static_cast<int64_t>(s) * m_i4AutoBrightRaw + (8 - static_cast<int64_t>(s)) * m_i4AutoBrightMem) >> 3);
  // When unstable, the counter restarts and the memory follows the blend. When stable, word 1943
  // limits the updates: mode 1 only lowers the value, mode 0 only raises it, and other modes take
  // it as is. Once the limit is reached the memory is frozen.
  if (m_bAEStable != 1) {
    m_u4AutoBrightCnt = 0;
    m_i4AutoBrightSmooth = m_i4AutoBrightMem = value;
  } else if (static_cast<int64_t>(m_u4AutoBrightCnt) < x.word(1943)) {
    ++m_u4AutoBrightCnt;
    const int32_t mode = x.word(1941);
    const int32_t nv = mode == 1 ? std::min(value, m_i4AutoBrightMem) : (mode == 0 ? std::max(value, m_i4AutoBrightMem) : value);
    m_i4AutoBrightSmooth = m_i4AutoBrightMem = nv;
  } else {
    m_i4AutoBrightSmooth = m_i4AutoBrightMem;
  }
  m_u4HdrABLProb = static_cast<uint32_t>(p(8, m_rSceneProb.ABL_P));
  m_u4HdrLVWeight = static_cast<uint32_t>(rinterp(HdrLV, x.word(1973), x.word(1975), x.word(1974), x.word(1976)));
  m_u4HdrLVFloor = static_cast<uint32_t>(p(9, HdrLV));
  const int64_t v = static_cast<int64_t>(m_i4AutoBrightSmooth) * static_cast<int32_t>(m_u4HdrABLProb) *
                        static_cast<int32_t>(m_u4HdrLVWeight) + 512;
  // The product of three weights is shifted down by 20 with rounding. Anything whose shift exceeds
  // 1024 is capped at 1024, and the result is floored at the LV floor.
  m_u4HdrBrightWeight = v > 0x400FFFFF ? 1024u : static_cast<uint32_t>(std::max<int64_t>(v >> 20, m_u4HdrLVFloor));
  m_u4HdrAutoWeight = static_cast<uint32_t>(
      rinterp(NSProb, x.word(1981), x.word(1983), static_cast<int32_t>(m_u4HdrBrightWeight), x.word(1984)));
  HDR_LOGD("[%s] AEStable:%d, Mode:%d AutoBrightWeight: %d/%d/%d, Step:%d\n", __func__, m_bAEStable, x.word(1941),
           m_i4AutoBrightSmooth, m_i4AutoBrightRaw, m_i4AutoBrightMem, s);
  const int32_t X0 = x.word(1986), X1 = x.word(1987), X2 = x.word(1988);
  const int32_t Y0 = x.word(1989), Y1 = x.word(1990), Y2 = x.word(1991);
  // Two linear segments over HdrLV, joined at X1.
  m_u4AOETarget = static_cast<uint32_t>(HdrLV <= X1 ? rinterp(HdrLV, X0, X1, Y0, Y1) : rinterp(HdrLV, X1, X2, Y1, Y2));
  // Mean from calHistSts over the RGB histogram, using direction 1, mode 0 and the given percent.
  auto brightMean = [&](uint32_t pct) {
    AE_HIST_SPEC h{};
    h.u4Dir = 1;
    h.u4Mode = 0;
    h.u4Percent = pct;
    calHistSts(h, m_rRGBHist.RGB, 256, static_cast<int32_t>(m_u4RGBCount));
    return h.u4Mean;
  };
  m_u4AOEMean = brightMean(x.uword(1985));
  // A zero mean returns a zero target before the NS gain and the limits are updated, so those keep
  // their previous values.
  if (m_u4AOEMean == 0) {
    m_u4HdrTargetCand = 0;
    target = 0;
    return;
  }
  m_u4AOEGainX1024 = (m_u4AOETarget * 1024 + m_u4AOEMean / 2) / m_u4AOEMean;
  m_u4NSMean = brightMean(x.uword(1992));
  if (m_u4NSMean == 0) {
    m_u4HdrTargetCand = 0;
    target = 0;
    return;
  }
  m_u4NSTarget = static_cast<uint32_t>(p(18, NSProb));
  m_u4NSGainX1024 = (m_u4NSTarget * 1024 + m_u4NSMean / 2) / m_u4NSMean;
  // NSProb out of 1024 blends the AOE and NS gains. For example, NSProb 256 with gains 2048 and
  // 1024 gives 1792.
  m_u4HdrAEGain = static_cast<uint32_t>(((1024 - static_cast<int64_t>(NSProb)) * m_u4AOEGainX1024 +
                                         static_cast<int64_t>(NSProb) * m_u4NSGainX1024 + 512) >> 10);
  m_u4HdrTargetCand = (m_u4HdrAEGain * m_u4CWValue + 512) / 1024;
  int32_t pc[6];
  // Six contrast probabilities give low/high limit pairs at the low, middle and high LV anchors,
  // interpolated between anchors.
  for (int i = 0; i < 6; ++i) pc[i] = p(19 + i, HdrContrastEVDiff);
  const int32_t L = x.word(1997), M = x.word(2006), H = x.word(2015);
  int32_t low, high;
  if (HdrLV >= H) {
    low = pc[4], high = pc[5];
  } else if (HdrLV <= L) {
    low = pc[0], high = pc[1];
  } else if (HdrLV < M) {
    low = rinterp(HdrLV, L, M, pc[0], pc[2]), high = rinterp(HdrLV, L, M, pc[1], pc[3]);
  } else if (HdrLV == M) {
    low = pc[2], high = pc[3];
  } else {
    low = rinterp(HdrLV, M, H, pc[2], pc[4]), high = rinterp(HdrLV, M, H, pc[3], pc[5]);
  }
  m_u4HdrTargetLow = static_cast<uint32_t>(low);
  m_u4HdrTargetHigh = static_cast<uint32_t>(high);
  const int32_t cand = static_cast<int32_t>(m_u4HdrTargetCand);
  // The candidate is clamped to the limits; high wins if low exceeds it.
  target = static_cast<uint32_t>(cand > high ? high : std::max(cand, low));
  HDR_LOGD("[%s] CWY:%d, LimitHdrTarget:%d/%d/%d/%d, Aoe:%d/%d/%d, NS:%d/%d/%d, NSProb:%d, AutoWeight:%d/%d/%d/%d/%d/%d/%d, "
           "LV/C:(%d,%d), ABL_P:%d\n",
           __func__, m_u4CWValue, target, cand, low, high, m_u4AOEMean, m_u4AOETarget, m_u4AOEGainX1024, m_u4NSMean,
           m_u4NSTarget, m_u4NSGainX1024, NSProb, m_u4HdrAutoWeight, m_u4HdrBrightWeight, m_u4HdrLVFloor,
           m_u4HdrLVWeight, m_u4HdrABLProb, m_i4AutoBrightSmooth, m_i4HdrContrastProb, HdrLV, HdrContrastEVDiff,
           m_rSceneProb.ABL_P);
}

void AeAlgoIp::calcHDRInfo() {
  const ExtTuning x = ext(m_pAEExtTuning);
  // Word 2035 scales the gain on a 1024 = 1x scale.
  cHdrGainBase = static_cast<int32_t>((static_cast<int64_t>(x.word(2035)) * m_u4HdrAEGain) >> 10);
  // Integer ratio from percent. For example, 450 gives 4.
  const int32_t R = HdrStableRatio / 100;
  HDR_LOGD("[%s] cHdrGainBase:%d, HDRAEGain%d, BaseGain:%d\n", __func__, cHdrGainBase, m_u4HdrAEGain, x.word(2035));
  cHdrLEInfo = static_cast<int32_t>(cHdrLECurrY);
  HDR_LOGD("[%s] cHdrLEInfo:%d\n", __func__, cHdrLEInfo);
  const float fK = RMGk / 4096.0f, fT = RMGt / 1024.0f;
  // Without a ratio of at least 1x the short-exposure information has no meaning.
  if (R < 1 || static_cast<float>(R) == fT) {
    platform_log_print('E', HDR_AE_TAG, "Err: %5d: [%s] HDR ratio %d unusable, SE info 0\n", __LINE__, __func__,
                       HdrStableRatio);
    cHdrSEInfo = 0;
    return;
  }
  // Coefficients of the segment above the knee; LESeg is the knee level on the 0..255 scale.
  const float fA = (1 - fK * fT) * R / (R - fT);
  const float fB = (fK * fT * R - fT) * 255 / (R - fT);
  const int32_t LESeg = static_cast<int32_t>(fK * 255 * fT + 0.5f);
  HDR_LOGD("[%s] fK:%.2f, fT:%.2f, fA:%.2f, fB:%.2f, LESeg:%d\n", __func__, static_cast<double>(fK),
           static_cast<double>(fT), static_cast<double>(fA), static_cast<double>(fB), LESeg);
  float se;
  // Above the knee the upper segment is inverted; below it the value is divided by fK x R. A zero
  // divisor gives 0.
  if (LESeg < static_cast<int32_t>(cHdrSECurrY)) {
    se = fA != 0 ? (static_cast<float>(cHdrSECurrY) - fB) / fA : 0;
  } else {
    se = fK * R != 0 ? static_cast<float>(cHdrSECurrY) / (fK * R) : 0;
  }
  // Clamped before conversion so the value fits an int32.
  const int32_t seLevel = static_cast<int32_t>(std::max(-1.0e9f, std::min(1.0e9f, se)) + 0.5f);
  // 100 x log2(R), rounded. For example, R = 4 gives 200.
  const int32_t ratioEV = static_cast<int32_t>(100.0 * log(static_cast<double>(R)) / 0.6931471805599453 + 0.5);
  // A level below 2 is treated as 1, keeping the quotient finite.
  const float q = static_cast<float>(x.word(2034)) / static_cast<float>(seLevel < 2 ? 1 : seLevel);
  int32_t seEV = q > 0 ? roundAway(100.0 * log(static_cast<double>(q)) / 0.6931471805599453) : 0;
  seEV = std::max(0, std::min(seEV, ratioEV));
  // Never positive. For example, target 128 with level 64 gives 100, and with R = 4 the result is
  // -100.
  cHdrSEInfo = seEV - ratioEV;
  HDR_LOGD("[%s] cHdrSECurrY:%d, SETarget:%d, Ratio:%d, SELevel%d, RatioEV:%d, SEEV:%d, cHdrSEInfo:%d\n", __func__,
           cHdrSECurrY, x.word(2034), R, seLevel, ratioEV, seEV, cHdrSEInfo);
}

int32_t AeAlgoIp::calHdrInfo(uint32_t& target) {
  // The target runs first because calcHDRInfo reads m_u4HdrAEGain, which calHdrTarget sets; after
  // an early return that gain keeps its previous value. The function always returns 1.
  calHdrTarget(target);
  calcHDRInfo();
  return 1;
}

}  // namespace NS3A
