// Capture estimation: exposure time, ISO and strobe duty from a completed
// pre-flash series.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "flash_alg_m.h"
#include "flash_log.h"

namespace NS3A {

namespace {

// Largest EV distance that 32-bit level products can span; it also bounds
// every stepping search when a table is missing (level 0, log2 = -inf).
constexpr double kEvLimit = 64;
// Bounds of the band within 0.1 EV of the target; a first energy choice whose foreground Y lies
// inside it is stored without the neighbour searches.
constexpr double kTolUp = 1.0717734625362931;    // 2^0.1
constexpr double kTolDown = 0.9330329915368074;  // 2^-0.1
// The neighbour searches run j from 0 to kFineSteps, so each makes up to 11 evaluations covering 0
// to 1 EV in tenths.
constexpr int kFineSteps = 10;                   // 1 EV in tenths

// The test is written as !(ev >= -kEvLimit) so that NaN also maps to -kEvLimit; +inf maps to
// kEvLimit, and a log2 of 0 (-inf) maps to -64.
double ClampEv(double ev) {
  if (!(ev >= -kEvLimit)) return -kEvLimit;
  return ev > kEvLimit ? kEvLimit : ev;
}

// The value passed on is ev*10+0.5, so 1.26 EV becomes 13.1 before the conversion to int32.
int X10(double ev) { return SaturatingTruncate<int32_t>(ev * 10 + 0.5); }

// Widened to 64 bits so that squaring any int target cannot overflow; the closer-tests compare a
// product of two luminances against this.
int64_t Square(int t) { return static_cast<int64_t>(t) * t; }

// A search moving up: the new value is closer to t in log scale than prev.
bool UpCloser(int value, int prev, int t) { return static_cast<int64_t>(value) * prev < Square(t); }
// A search moving down.
bool DownCloser(int value, int prev, int t) { return static_cast<int64_t>(value) * prev > Square(t); }

// Tenths of an EV between luminance y and target t (0 when either is 0).
int TenthsToTarget(int t, int y) {
  // A zero on either side also avoids a division by zero and log2 of 0.
  if (t == 0 || y == 0) return 0;
  // Example: t 512, y 128 gives log2(4)*10 = 20 tenths; y above t gives a negative count.
  return SaturatingTruncate<int32_t>(FlashLog2(static_cast<double>(t) / y) * 10);
}

// Candidate compared against the chosen duty of the energy search: better
// when it moves toward the target without overshooting further.
bool BetterThan(int a, int c, int t) {
  // Both at or above the target: the lower one is better.
  if (a >= t && c >= t && a < c) return true;
  // c above and a below: a wins when a*c > t*t, that is when t/a < c/t in log scale; t 100, c 150,
  // a 80 gives 12000 > 10000, so a is better.
  if (c >= t && a <= t && static_cast<int64_t>(a) * c > Square(t)) return true;
  // Both at or below the target: the higher one is better.
  if (a <= t && c <= t && a > c) return true;
  // c below and a above: a wins when a*c < t*t, the mirror of the second case.
  if (c <= t && a >= t && static_cast<int64_t>(a) * c < Square(t)) return true;
  return false;
}

}  // namespace

// Checks every frame count, coefficient buffer and grid size that the estimation reads; Estimate
// returns without touching its outputs when this is false.
bool FlashAlgM::SequenceReady() const {
  return m_aeFrameNum >= 1 && m_pureFrameNum >= 1 && aeCoef != nullptr && pureCoef != nullptr &&
         m_FB_Coef != nullptr && m_FB_Weight != nullptr && aeTempImg != nullptr && m_foregroundFlag != nullptr &&
         GridBlocks() >= 1;
}

// EV range of capture levels relative to the first AE frame's exp*iso; for example level0 100000
// and capMax 400000 give maxEV0 = 2. A level0 of 0 yields an infinite or NaN log that ClampEv
// bounds to ±64.
void FlashAlgM::ChainRange(double* minEV, double* maxEV0) {
  double capMin = 0, capMax = 0;
  getCapExpLevelRange(&capMin, &capMax);
  // Computed in double so the product of two int fields cannot overflow.
  const double level0 = static_cast<double>(m_aeFrame[0].exp.exp) * m_aeFrame[0].exp.iso;
  *minEV = ClampEv(FlashLog2(capMin / level0));
  *maxEV0 = ClampEv(FlashLog2(capMax / level0));
}

// Weighted mean of the first n simulated blocks in aeTempImg, weights being m_FB_Weight times the
// table weight; it reads whatever the most recent SimulateImage left there, so a simulation must
// come first. Returns 0 when the weights sum to 0.
int FlashAlgM::WeightedY(int n) const {
  double sw = 0, swc = 0;
  for (int i = 0; i < n; ++i) {
    const int v = SaturatingTruncate<int32_t>(aeTempImg[i]);
    // Simulated values can reach 2047 or more after the EV-compensation gain; only 0..1023 enter
    // the mean.
    const int c = v < 0 ? 0 : (v > 1023 ? 1023 : v);
    const double w = m_FB_Weight[i] * TableWeight(i);
    sw += w;
    swc += w * c;
  }
  return sw != 0 ? SaturatingTruncate<int32_t>(swc / sw) : 0;
}

// Simulates the grid and returns two means: the foreground mean weights each block by m_FB_Weight
// times the table weight, the background mean uses the table weight alone over blocks whose FB
// weight is below 1. aeTempImg is overwritten, which later readers of it depend on.
void FlashAlgM::EstimateExposure(double exp, double iso, double level, double /*unused*/, int* fgY, int* bgY,
                                 int* fgOver, int* bgOver) {
  const int n = GridBlocks();
  SimulateImage(exp, iso, level, aeTempImg, n, 0);
  double sw = 0, swc = 0, sb = 0, sbc = 0;
  int fo = 0, bo = 0;
  for (int i = 0; i < n; ++i) {
    const int v = SaturatingTruncate<int32_t>(aeTempImg[i]);
    const int c = v < 0 ? 0 : (v > 1023 ? 1023 : v);
    const double tw = TableWeight(i);
    const double w = m_FB_Weight[i] * tw;
    const double b = (m_FB_Weight[i] < 1 ? 1.0 : 0.0) * tw;
    // The over test uses the unclamped value; a block whose flag is neither 0 nor 1 is counted in
    // neither total.
    if (v >= 920) {
      if (m_foregroundFlag[i] == 1) ++fo;
      if (m_foregroundFlag[i] == 0) ++bo;
    }
    sw += w;
    swc += w * c;
    sb += b;
    sbc += b * c;
  }
  const int fy = sw != 0 ? SaturatingTruncate<int32_t>(swc / sw) : 0;
  const int by = sb != 0 ? SaturatingTruncate<int32_t>(sbc / sb) : 0;
  if (m_flashAELog != 0) {
    platform_log_print('D', FLASH_TAG,
                       "EstimateExposure() fg_weightedY=%d bg_weightedY=%d fg_ovrcnt=%d bg_ovrcnt=%d exp*iso=%lf "
                       "strobeLevel=%lf line=%d\n",
                       fy, by, fo, bo, exp * iso, level, __LINE__);
  }
  // Each output is optional; Estimate passes null for both means when it only needs the ambient
  // over counts.
  if (fgY != nullptr) *fgY = fy;
  if (bgY != nullptr) *bgY = by;
  if (fgOver != nullptr) *fgOver = fo;
  if (bgOver != nullptr) *bgOver = bo;
}

int FlashAlgM::CalFbWeightedY(double exp, double iso, double level, double /*unused*/) {
  const int n = GridBlocks();
  SimulateImage(exp, iso, level, aeTempImg, n, 0);
  const int y = WeightedY(n);
  if (m_flashAELog != 0) platform_log_print('D', FLASH_TAG, "CalFbWeightedY() weightedY=%d line=%d\n", y, __LINE__);
  return y;
}

// Multiplies ISO by a running gain until the brightest simulated block is at or below the target,
// then returns the resulting weighted Y capped by the maximum foreground preference. The first
// rescale always runs, so a scene darker than the target is brightened: target 800 and max 400
// give gain 2.
int FlashAlgM::CalHistStretchTargetY(double exp, double iso, double level, double /*unused*/) {
  const int n = GridBlocks();
  auto brightest = [&]() {
    double m = aeTempImg[0];
    for (int i = 1; i < n; ++i) m = std::max(m, aeTempImg[i]);
    // At least 1, so that the next gain stays finite.
    return std::max(SaturatingTruncate<int32_t>(m), 1);
  };
  const int target = preferences[kPrefHistStretchBrightestYTarget];
  SimulateImage(exp, iso, level, aeTempImg, n, 0);
  int m = brightest();
  if (m_flashAELog != 0) platform_log_print('D', FLASH_TAG, "histStretchBrightestYTarget=%d, max=%d", target, m);
  double gain = 1;
  for (int count = 1;; ++count) {
    // Each pass scales the previous gain by target/max: max 1600 gives 0.5, then a max of 900
    // gives 0.5*800/900 ≈ 0.444.
    gain = gain * target / m;
    SimulateImage(exp, iso * gain, level, aeTempImg, n, 0);
    m = brightest();
    if (m_flashAELog != 0) {
      platform_log_print('D', FLASH_TAG, "CalHistStretchTargetY gain=%lf,max=%d,count=%d", gain, m, count);
    }
    if (m <= target) break;
    // Eleven rescales at most; the value from the last simulation is used even when it is still
    // above the target.
    if (count >= 11) {
      if (m_flashAELog != 0) platform_log_print('D', FLASH_TAG, "timeout in CalHistStretchTargetY");
      break;
    }
  }
  // aeTempImg holds the last simulation, the one at the stretched ISO.
  return std::min(WeightedY(n), preferences[kPrefHistStretchMaxFgYTarget]);
}

// Order matters: the ambient weighted Y (no strobe) bounds the minimum target, the preference
// target is blended toward that bound, and the histogram-stretch target at the minimum capture
// energy can only raise the result.
int FlashAlgM::CalFgTargetY() {
  const FlashAlgExpPara& amb = m_aeFrame[0].exp;
  const int yAe = CalFbWeightedY(amb.exp, amb.iso, 0, 0);
  m_fgMinTargetY = std::min(m_aeTargetY, yAe);
  if (m_flashAELog != 0) {
    platform_log_print('D', FLASH_TAG, "fgMinTargetY=%d, m_evComp=%f", m_fgMinTargetY, static_cast<double>(m_evComp));
  }
  const int yTarget = preferences[kPrefYTarget];
  const int64_t w = preferences[kPrefYTargetWeight];
  int fg = yTarget;
  if (yTarget < m_fgMinTargetY)
    fg = SaturatingCast<int32_t>((yTarget * w + (256 - w) * m_fgMinTargetY) / 256);
  if (m_flashAELog != 0) {
    platform_log_print('D', FLASH_TAG, "fgTargetY=%d, yTarget=%d, yAeTarget=%d", fg, yTarget, m_fgMinTargetY);
  }
  const double e = strobeProfile.EstimateFlashEng(m_capMinDuty, m_capMinStep);
  const int hist = CalHistStretchTargetY(amb.exp, amb.iso, e, 0);
  m_fgHistStretchTargetY = hist;
  if (m_flashAELog != 0) platform_log_print('D', FLASH_TAG, "fgHistStretchTargetY=%d", hist);
  m_fgTargetY = std::max(fg, hist);
  return m_fgTargetY;
}

// Turns an EV offset from the first AE frame into capture exp/iso via EVExpCap, simulates it at
// strobe energy eng and returns the EV with the four measurements; every call overwrites
// aeTempImg.
FlashAlgM::EvalStep FlashAlgM::Evaluate(double ev, double eng) {
  FlashAlgExpPara amb = m_aeFrame[0].exp;
  FlashAlgExpPara cap = amb;
  EVExpCap(&amb, ev, &cap);
  EvalStep s{ev, 0, 0, 0, 0};
  EstimateExposure(cap.exp, cap.iso, eng, 0, &s.fgY, &s.bgY, &s.fgOver, &s.bgOver);
  return s;
}

// Finds how far the capture EV may drop below 0: the step test passes when the total over count is
// under t or the background mean is under 189. EV 0 is tried first, then the lowest allowed EV,
// then a bisection in tenths between the two.
void FlashAlgM::EstimateBaseEV(FlashAlgEstPara* est) {
  double minEV = 0, maxEV0 = 0;
  ChainRange(&minEV, &maxEV0);
  // Lowest EV tried: the chain minimum or minus the preference in tenths, whichever is higher; a
  // preference of 20 gives -2.0 EV.
  const double power = std::max(minEV, -(preferences[kPrefBgSuppressMaxDecreaseEV] / 10.0));
  const FlashAlgExpPara& amb = m_aeFrame[0].exp;
  const double level0 = static_cast<double>(amb.exp) * amb.iso;
  // Both tuning words reach 100000: the product needs 64 bits.
  const int64_t safety = static_cast<int64_t>(preferences[kPrefSafetyExp]) * preferences[kPrefMaxUsableISO];
  // EV distance from the ambient level to the safety exposure product.
  const double safetyEV = ClampEv(FlashLog2(static_cast<double>(safety) / level0));
  // Over-count limit as a 1/256 fraction of the grid: 1200 blocks and a ratio of 32 give 150.
  const int64_t t = static_cast<int64_t>(GridBlocks()) * preferences[kPrefBgSuppressMaxOverExpRatio] / 256;
  auto suppressed = [&](const EvalStep& s) {
    return static_cast<int64_t>(s.fgOver) + s.bgOver < t || s.bgY < 189;
  };
  EvalStep last = Evaluate(0, est->minEng);
  double bgSuppressEV = 0;
  if (!suppressed(last) && power < 0) {
    last = Evaluate(power, est->minEng);
    if (!suppressed(last)) {
      bgSuppressEV = power;
    } else {
      int g = SaturatingTruncate<int32_t>(power * 10 + 0.5);
      int b = 0;
      double r = 0;
      // At least one evaluation, also for a limit above -0.25 EV (g of -1
      // or 0): the report then holds EV 0's measurement.
      do {
        // Integer division truncates toward zero, so the midpoint rounds toward EV 0: g -10, b 0
        // gives m -5, and then, if that step passes, g -5 gives m -2.
        const int m = (g + b) / 2;
        last = Evaluate(m / 10.0, est->minEng);
        // g stays on the passing side and b on the failing side; r keeps the last passing midpoint
        // and stays 0 when no midpoint passes.
        if (suppressed(last)) {
          g = m;
          r = m / 10.0;
        } else {
          b = m;
        }
      } while (b - g > 1);
      bgSuppressEV = r;
    }
  }
  // Taken from the most recent evaluation of whichever branch ran last.
  m_baseEvOverCnt = SaturatingAdd(last.fgOver, last.bgOver);
  m_baseEvBgY = last.bgY;
  est->bgSuppressEV = bgSuppressEV;
  est->safetyEV = safetyEV;
  // The base is never above 0: bgSuppress -0.5 and safety 1.2 give -0.5.
  est->baseEV = std::min(std::min(bgSuppressEV, safetyEV), 0.0);
}

// Returns 0 when the foreground at the base EV and minimum energy is already below the target,
// leaving the energy search to the caller; otherwise it searches an EV below the base, stores it
// with the minimum duty, sets state 1 and returns 1.
int FlashAlgM::EstimateDecreEV(FlashAlgEstPara* est) {
  double minEV = 0, maxEV0 = 0;
  ChainRange(&minEV, &maxEV0);
  const int limit = est->aeFgOverCnt;
  auto store = [&](const EvalStep& s) {
    est->bestDEV = s.ev;
    est->fg_weightedY = s.fgY;
    est->bg_weightedY = s.bgY;
    est->fg_ovrcnt = s.fgOver;
    est->bg_ovrcnt = s.bgOver;
    est->dutyIdx = m_capMinDuty;
  };
  const EvalStep atBase = Evaluate(est->baseEV, est->minEng);
  if (atBase.fgY < est->fgTargetY) {
    store(atBase);
    return 0;
  }
  // Keeps bits 4 and 8 of the policy word; the value equals 1 only when bit 4 is set and bit 8 is
  // clear.
  m_decreEVPolicy = (preferences[kPrefCfgFlashPolicy] >> 4) & 0x11;
  const int k = TenthsToTarget(est->fgTargetY, atBase.fgY);
  // Jumps straight to the predicted EV: target 400 and fgY 800 give k = -10, so g = base - 1.0,
  // floored at minEV.
  const double g = std::max(minEV, est->baseEV + k / 10.0);
  const EvalStep atG = Evaluate(g, est->minEng);
  // The raised target applies to the step tests below, although atG was measured before the
  // change.
  if (m_decreEVPolicy == 1 && est->fgTargetY < preferences[kPrefYDecreEVTarget]) {
    est->fgTargetY = preferences[kPrefYDecreEVTarget];
  }
  const int target = est->fgTargetY;
  auto acceptable = [&](const EvalStep& s) { return s.fgY < target && s.fgOver <= limit; };

  EvalStep prev = atG;
  EvalStep chosen = atG;
  // Stepping down from g: the first passing step ends the search, but the step before it is kept
  // when its over count fits and the new one is not closer in log scale. If no step passes, the
  // last one evaluated (or atG) remains.
  if (!acceptable(atG)) {
    for (int j = 1; g - j * 0.1 > minEV; ++j) {
      const EvalStep cur = Evaluate(g - j * 0.1, est->minEng);
      chosen = cur;
      if (acceptable(cur)) {
        if (!(prev.fgOver > limit || DownCloser(cur.fgY, prev.fgY, target))) chosen = prev;
        break;
      }
      prev = cur;
    }
  } else {
    // Stepping up toward the base while steps pass; the first failing step is taken only when the
    // previous step's over count fits and the failing one is closer in log scale.
    for (int j = 1; g + j * 0.1 <= est->baseEV; ++j) {
      const EvalStep cur = Evaluate(g + j * 0.1, est->minEng);
      if (!acceptable(cur)) {
        chosen = (prev.fgOver <= limit && UpCloser(cur.fgY, prev.fgY, target)) ? cur : prev;
        break;
      }
      prev = chosen = cur;
    }
  }
  store(chosen);
  est->estState = 1;
  return 1;
}

// At the base EV it searches duty indices for the highest one whose foreground stays at or below
// the target. It returns 0 with state 5 when even the maximum duty stays strictly below it, so the
// caller can raise the EV. Otherwise it stores a duty and EV with state 2, 3 or 4 and returns 1.
int FlashAlgM::EstimateIncreFlashEng(FlashAlgEstPara* est) {
  const int target = est->fgTargetY;
  const int limit = est->aeFgOverCnt;
  const double base = est->baseEV;
  auto acceptable = [&](const EvalStep& s) { return s.fgY <= target && s.fgOver <= limit; };
  // Energy of a duty index at step 0.
  auto eng = [&](int duty) { return static_cast<double>(strobeProfile.EstimateFlashEng(duty, 0)); };
  struct Choice {
    int duty;
    EvalStep s;
  };
  auto store = [&](const Choice& c, int state) {
    est->dutyIdx = c.duty;
    est->estState = state;
    est->bestDEV = c.s.ev;
    est->fg_weightedY = c.s.fgY;
    est->bg_weightedY = c.s.bgY;
    est->fg_ovrcnt = c.s.fgOver;
    est->bg_ovrcnt = c.s.bgOver;
  };

  Choice cand{m_capMinDuty, Evaluate(base, est->minEng)};
  if (acceptable(cand.s)) {
    const EvalStep top = Evaluate(base, eng(m_capMaxDuty));
    // Stricter than the step test: the foreground must stay strictly below the target.
    if (top.fgY < target && top.fgOver <= limit) {
      est->dutyIdx = m_capMaxDuty;
      est->estState = 5;
      est->fg_weightedY = top.fgY;
      est->bg_weightedY = top.bgY;
      est->fg_ovrcnt = top.fgOver;
      est->bg_ovrcnt = top.bgOver;
      return 0;
    }
    int lo = m_capMinDuty, hi = m_capMaxDuty;
    // Bisection over duty indices: lo ends on the highest duty found passing; the 64-bit
    // difference and sum keep extreme duty words from overflowing.
    while (static_cast<int64_t>(hi) - lo > 1) {
      const int mid = static_cast<int>((static_cast<int64_t>(lo) + hi) / 2);
      const EvalStep s = Evaluate(base, eng(mid));
      if (acceptable(s)) {
        lo = mid;
        cand = {mid, s};
      } else {
        hi = mid;
      }
    }
    if (cand.duty < m_capMaxDuty) {
      const EvalStep nx = Evaluate(base, eng(cand.duty + 1));
      // The next duty is taken when it overshoots but is closer in log scale and its over count
      // still fits.
      if (!acceptable(nx) && nx.fgOver <= limit && UpCloser(nx.fgY, cand.s.fgY, target)) cand = {cand.duty + 1, nx};
    }
  }

  // Example: target 500 gives the band 466.5 to 535.9, so an fgY of 520 is stored directly.
  if (!(cand.s.fgY > target * kTolUp || cand.s.fgY < target * kTolDown)) {
    store(cand, 2);
    return 1;
  }
  // Duty limits are caller words: the neighbours are formed wide.
  const int64_t d = static_cast<int64_t>(cand.duty) - (cand.s.fgY > target ? 1 : 0);
  // Search A: the duty below, the EV up to 1 higher.
  int u = 0;
  EvalStep a{base, 0, 0, 0, 0};
  if (d >= m_capMinDuty && d <= m_capMaxDuty) {
    const double e = eng(static_cast<int>(d));
    // Search A raises the EV from the base at duty d, keeping passing steps; at the first failing
    // step it takes that step when it is closer and its over count fits. While a still holds its
    // zero start, UpCloser is true for any nonzero target.
    for (int j = 0; j <= kFineSteps; ++j) {
      const EvalStep cur = Evaluate(base + j * 0.1, e);
      if (acceptable(cur)) {
        a = cur;
        u = j;
        continue;
      }
      if (UpCloser(cur.fgY, a.fgY, target) && cur.fgOver <= limit) {
        a = cur;
        u = j;
      }
      break;
    }
  }
  // Search B: the duty above, the EV down to 1 lower.
  int g = 0;
  EvalStep b{base, 0, 0, 0, 0};
  if (d + 1 >= 0 && d + 1 <= m_capMaxDuty) {
    const double e = eng(static_cast<int>(d + 1));
    // Search B lowers the EV at duty d + 1, keeping steps that are not yet strictly below the
    // target; the first step that is below takes over when b's over count was exceeded or it is
    // closer in log scale.
    for (int j = 0; j <= kFineSteps; ++j) {
      const EvalStep cur = Evaluate(base - j * 0.1, e);
      if (!(cur.fgY < target && cur.fgOver <= limit)) {
        b = cur;
        g = -j;
        continue;
      }
      if (b.fgOver > limit || DownCloser(cur.fgY, b.fgY, target)) {
        b = cur;
        g = -j;
      }
      break;
    }
  }
  // A search that kept only its base step does not compete. B wins unless A needs fewer tenths; on
  // equal tenths, the closer absolute distance decides and a tie goes to A.
  const bool aBetter = u > 0 && BetterThan(a.fgY, cand.s.fgY, target);
  const bool bBetter = g < 0 && BetterThan(b.fgY, cand.s.fgY, target);
  if (bBetter) {
    bool takeA = false;
    if (aBetter && u < -g) {
      takeA = true;
    } else if (aBetter && u == -g) {
      takeA = std::llabs(static_cast<int64_t>(a.fgY) - target) <= std::llabs(static_cast<int64_t>(b.fgY) - target);
    }
    if (takeA) {
      // State 3 is duty d with a raised EV, state 4 duty d + 1 with a lowered EV.
      store({static_cast<int>(d), a}, 3);
    } else {
      store({static_cast<int>(d + 1), b}, 4);
    }
  } else if (aBetter) {
    store({static_cast<int>(d), a}, 3);
  } else {
    store(cand, 2);
  }
  return 1;
}

// Passes when the foreground over count does not exceed the ambient one and the over blocks added
// beyond the ambient total stay within a 1/256 fraction of the grid (1200 blocks at ratio 16 allow
// 75).
bool FlashAlgM::RaiseWithinOver(const FlashAlgEstPara& est, const EvalStep& s) const {
  const int64_t allowed = static_cast<int64_t>(GridBlocks()) * preferences[kPrefFgEnhanceMaxOverExpRatio] / 256;
  const int64_t newOver = static_cast<int64_t>(s.fgOver) + s.bgOver - est.aeFgOverCnt - est.aeBgOverCnt;
  return s.fgOver <= est.aeFgOverCnt && newOver <= allowed;
}

bool FlashAlgM::RaiseAcceptable(const FlashAlgEstPara& est, const EvalStep& s) const {
  return s.fgY <= est.fgTargetY && RaiseWithinOver(est, s);
}

// Raises the EV by tenths from first up to maxEV at a fixed energy, keeping passing steps and,
// under darkRule, any step darker than the backlit minimum. At the first other step it takes that
// step when the previous one was dark or the new one is closer and within the over rules. When
// first exceeds maxEV, prev is returned unchanged; last, if given, receives every evaluation.
FlashAlgM::EvalStep FlashAlgM::RaiseEv(const FlashAlgEstPara& est, double first, double maxEV, double eng,
                                       EvalStep prev, bool darkRule, EvalStep* last) {
  const int dark = preferences[kPrefBacklitMinYTarget];
  EvalStep chosen = prev;
  for (int j = 0; first + j * 0.1 <= maxEV; ++j) {
    const EvalStep cur = Evaluate(first + j * 0.1, eng);
    if (last != nullptr) *last = cur;
    if ((darkRule && cur.fgY < dark) || RaiseAcceptable(est, cur)) {
      prev = chosen = cur;
      continue;
    }
    const bool take = (darkRule && prev.fgY < dark) ||
                      (UpCloser(cur.fgY, prev.fgY, est.fgTargetY) && RaiseWithinOver(est, cur));
    chosen = take ? cur : prev;
    break;
  }
  return chosen;
}

// Runs only after the energy search reached the maximum duty. It jumps from the stored foreground
// Y to a predicted EV at maximum energy, then either raises the EV from there or steps back down
// toward the base.
void FlashAlgM::EstimateIncreEV(FlashAlgEstPara* est) {
  double minEV = 0, maxEV0 = 0;
  ChainRange(&minEV, &maxEV0);
  const int target = est->fgTargetY;
  const int dark = preferences[kPrefBacklitMinYTarget];
  const double maxEV = std::min(preferences[kPrefFgEnhanceMaxIncreaseEV] / 10.0, maxEV0);
  const int k = TenthsToTarget(target, est->fg_weightedY);
  // Example: target 400 and fgY 200 give k = 10, so e0 = base + 1.0, capped at maxEV.
  const double e0 = std::min(est->baseEV + k / 10.0, maxEV);
  EvalStep prev = Evaluate(e0, est->maxEng);
  EvalStep chosen = prev;
  if (RaiseAcceptable(*est, prev)) {
    chosen = RaiseEv(*est, std::min(e0 + 0.1, maxEV), maxEV, est->maxEng, prev, true, nullptr);
  } else {
    const double first = std::max(e0 - 0.1, est->baseEV);
    // Walking down, bright failing steps are passed over; a dark step keeps the previous one,
    // otherwise the new step wins if the previous one broke the over rules or the new one is
    // closer. A step exactly at the dark value takes the second branch.
    for (int j = 0; first - j * 0.1 >= est->baseEV; ++j) {
      const EvalStep cur = Evaluate(first - j * 0.1, est->maxEng);
      if (cur.fgY > dark && !RaiseAcceptable(*est, cur)) {
        prev = chosen = cur;
        continue;
      }
      if (cur.fgY < dark) {
        chosen = prev;
      } else {
        const bool take = !RaiseWithinOver(*est, prev) || DownCloser(cur.fgY, prev.fgY, target);
        chosen = take ? cur : prev;
      }
      break;
    }
  }
  est->bestDEV = chosen.ev;
  est->fg_weightedY = chosen.fgY;
  est->bg_weightedY = chosen.bgY;
  est->fg_ovrcnt = chosen.fgOver;
  est->bg_ovrcnt = chosen.bgOver;
  // State 6 marks a choice sitting exactly at maxEV.
  est->estState = chosen.ev == maxEV ? 6 : 5;
}

// Repeats the EV search at the energy of the duty now in est, starting from bestDEV: from the EV
// stage, or when the current step passes, it raises the EV (the dark rule applies only in the EV
// stage); otherwise it steps down toward minEV.
void FlashAlgM::EstimateEVComp(FlashAlgEstPara* est) {
  double minEV = 0, maxEV0 = 0;
  ChainRange(&minEV, &maxEV0);
  const int target = est->fgTargetY;
  const int limit = est->aeFgOverCnt;
  const bool evStage = est->estState == 5 || est->estState == 6;
  const double maxEV = std::min(preferences[kPrefFgEnhanceMaxIncreaseEV] / 10.0, maxEV0);
  const double e = strobeProfile.EstimateFlashEng(est->dutyIdx, 0);
  const double best = est->bestDEV;
  EvalStep last = Evaluate(best, e);
  EvalStep chosen{best, 0, 0, 0, 0};
  if (evStage || (last.fgY <= target && last.fgOver <= limit)) {
    // Above the highest EV the step stays, with nothing measured.
    if (best <= maxEV) chosen = RaiseEv(*est, best, maxEV, e, EvalStep{best, 0, 0, 0, 0}, evStage, &last);
  } else if (best > minEV) {
    bool havePrev = false;
    EvalStep prev{best, 0, 0, 0, 0};
    for (int j = 0; best - j * 0.1 > minEV; ++j) {
      const EvalStep cur = Evaluate(best - j * 0.1, e);
      last = chosen = cur;
      if (cur.fgY < target && cur.fgOver <= limit) {
        // The first step has no previous one to keep.
        if (havePrev && !(prev.fgOver > limit || DownCloser(cur.fgY, prev.fgY, target))) chosen = prev;
        break;
      }
      prev = cur;
      havePrev = true;
    }
  }
  est->bestDEV = chosen.ev;
  est->fg_weightedY = chosen.fgY;
  est->bg_weightedY = chosen.bgY;
  est->fg_ovrcnt = chosen.fgOver;
  // The background over count comes from the most recent evaluation; the other fields come from
  // the chosen step.
  est->bg_ovrcnt = last.bgOver;
}

// Sums aeTempImg over each face's inclusive block rectangle, as the last simulation left it, to
// get mean and weighted face luminances, then scales fgTargetY by the face target over the face
// luminance. Returns 1 and leaves the target unchanged when a face covers no block or the
// luminance is unusable.
int FlashAlgM::DecideFaceExposure(FlashAlgFacePos* faces, FlashAlgEstPara* est) {
  m_yFaceTarget = preferences[kPrefYFaceTarget];
  const int rows = m_pureFrame[0].sta.blkRows;
  const int cols = m_pureFrame[0].sta.blkCols;
  const int count = faces->faceCNT;
  // The sums start from zero on every call instead of adding to what the
  // caller's record held.
  faces->sumWeight = faces->yMainFace = faces->yAvgFace = 0;
  for (int j = 0; j < count; ++j) faces->face[j].Block = faces->face[j].Ysum = faces->face[j].Ymean = 0;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const double v = aeTempImg[r * cols + c];
      for (int j = 0; j < count; ++j) {
        FlashAlgFaceEntry& f = faces->face[j];
        if (f.Y1 <= r && r <= f.Y2 && f.X1 <= c && c <= f.X2) {
          f.Block += 1;
          f.Ysum += v;
        }
      }
    }
  }
  for (int j = 0; j < count; ++j) {
    FlashAlgFaceEntry& f = faces->face[j];
    if (f.Block == 0) {
      // A face that holds no block has no mean: the target stays.
      platform_log_print('E', FLASH_TAG,
                         "line=%d: DecideFaceExposure() [Error] the number of block[%d] count is zero", __LINE__, j);
      if (f.Weight == 0) {
        f.Block = 1;
        f.Weight = 100;
      }
      return 1;
    }
    f.Ymean = (f.Block / 2 + f.Ysum) / f.Block;
    faces->sumWeight += f.Weight;
    faces->yAvgFace += f.Ymean * f.Weight;
  }
  // Face 0's mean scaled by its weight read as a percentage with rounding; a weight of 100 gives
  // the mean itself.
  faces->yMainFace = (faces->face[0].Ymean * faces->face[0].Weight + 50) / 100;
  faces->yAvgFace = faces->sumWeight != 0 ? faces->yAvgFace / faces->sumWeight : 0;
  double ratio = 1;
  double faceY = 1;
  if (faces->faceFlashST == 2) {
    faceY = faces->yAvgFace;
    // Example: face target 180 and face Y 120 give ratio 1.5, so a target of 400 becomes 600.
    ratio = m_yFaceTarget / faceY;
    FLASH_LOGD("DecideFaceExposure() AVERAGE_FACE_Y FaceYTargetRao=%f, m_yFaceTarget=%d, yAvgFace=%f, sumWeight=%f",
               ratio, m_yFaceTarget, faces->yAvgFace, faces->sumWeight);
  } else if (faces->faceFlashST == 1) {
    faceY = faces->yMainFace;
    ratio = m_yFaceTarget / faceY;
    FLASH_LOGD("DecideFaceExposure() MAIN_FACE_Y FaceYTargetRao=%f, m_yFaceTarget=%d, yMainFace=%f, weight=%d", ratio,
               m_yFaceTarget, faces->yMainFace, faces->face[0].Weight);
  } else {
    FLASH_LOGD("DecideFaceExposure() Error");
  }
  // A mode other than 1 or 2 leaves faceY and ratio at 1, so the target stays and 0 is returned.
  if (!(faceY > 0) || !std::isfinite(ratio)) {
    // A dark or weightless face gives no usable ratio: the target stays.
    platform_log_print('E', FLASH_TAG, "line=%d: DecideFaceExposure() face luminance %f unusable", __LINE__, faceY);
    return 1;
  }
  est->fgTargetY = SaturatingTruncate<int32_t>(ratio * est->fgTargetY);
  FLASH_LOGD("DecideFaceExposure() fgTargetY=%d", est->fgTargetY);
  return 0;
}

// BuildFbTable must come first because every estimate reads its weights and foreground flags. The
// ambient over counts and foreground target then feed the base-EV and estimation chain, an
// optional face pass reruns the chain, and a duty combination may trigger an EV recompensation
// before the result is stored.
void FlashAlgM::Estimate(FlashAlgExpPara* out, FlashAlgFacePos* faces, int* isLowRef) {
  RefreshLogSwitch();
  FLASH_LOGD("Estimate()");
  m_estimateStartTime = getCurrentTime();
  if (!SequenceReady()) {
    FLASH_LOGE("Estimate() without a completed pre-flash series");
    return;
  }
  const int noReflect = BuildFbTable();
  if (isLowRef != nullptr) *isLowRef = noReflect;

  FlashAlgEstPara est;
  memset(&est, 0, sizeof(est));
  est.minEng = 0;
  est.maxEng = 1000;
  // Without a capture duty range the energies stay at 0 and 1000.
  if (m_capMaxDuty != -1 && m_capMaxStep != -1) {
    est.minEng = strobeProfile.EstimateFlashEng(m_capMinDuty, m_capMinStep);
    est.maxEng = strobeProfile.EstimateFlashEng(m_capMaxDuty, m_capMaxStep);
  }
  FlashAlgExpPara amb = m_aeFrame[0].exp;
  EstimateExposure(amb.exp, amb.iso, 0, 0, nullptr, nullptr, &est.aeFgOverCnt, &est.aeBgOverCnt);
  est.fgTargetY = CalFgTargetY();
  auto chain = [&]() {
    // The energy search runs only when the base EV is below target at minimum energy, and the EV
    // raise only when the maximum duty still stays below it.
    if (EstimateDecreEV(&est) == 0 && EstimateIncreFlashEng(&est) == 0) EstimateIncreEV(&est);
  };
  // A low-reflectance scene skips the search: bestDEV stays 0 from the memset, so capture uses the
  // ambient exposure at maximum duty.
  if (noReflect == 1) {
    est.estState = 0;
    est.dutyIdx = m_capMaxDuty;
  } else {
    EstimateBaseEV(&est);
    chain();
  }

  if (faces != nullptr && faces->faceFlashST != 0) {
    FLASH_LOGD("Estimate() faceFlashST=%d", faces->faceFlashST);
    if (faces->faceCNT < 1 || faces->faceCNT > kMaxFaces) {
      FLASH_LOGE("Estimate() faceCNT=%d", faces->faceCNT);
    } else {
      FLASH_LOGD("Estimate() faceCNT=%d", faces->faceCNT);
      DecideFaceExposure(faces, &est);
      // The chain reruns whatever DecideFaceExposure returned, starting from the baseEV already in
      // est (0 after the low-reflectance path).
      chain();
    }
  }

  m_flashEng = strobeProfile.EstimateFlashEng(est.dutyIdx, 0);
  m_flashMean = m_flashMeanChosen = strobeProfile.EstimateFlashMean(est.dutyIdx, 0);
  m_bestDEVx10 = X10(est.bestDEV);

  if (m_flashDev == 2 || m_flashDev == 3) {
    if (m_flashAELog != 0) platform_log_print('D', FLASH_TAG, "Do DecideFlashCombination()");
    const int before = est.dutyIdx;
    // A negative duty index is passed as 0.
    const int chosen = static_cast<int>(DecideFlashCombination(static_cast<uint32_t>(std::max(before, 0))));
    est.dutyIdx = chosen;
    m_flashMeanChosen = strobeProfile.EstimateFlashMean(chosen, 0);
    // The EV is recomputed only when the duty actually changed and the scene was not
    // low-reflectance.
    if (chosen != before && noReflect == 0) {
      if (m_flashAELog != 0) {
        platform_log_print('D', FLASH_TAG, "Duty change from %d to %d", strobeProfile.DutyTickAt(before),
                           strobeProfile.DutyTickAt(chosen));
        platform_log_print('D', FLASH_TAG, "Before EV Comp: Best dEV=%d", X10(est.bestDEV));
      }
      EstimateEVComp(&est);
      if (m_flashAELog != 0) platform_log_print('D', FLASH_TAG, "After EV Comp: Best dEV=%d", X10(est.bestDEV));
    }
  }

  FlashAlgExpPara cap = amb;
  EVExpCap(&amb, est.bestDEV, &cap);
  FlashAlgExpPara result;
  result.exp = cap.exp;
  result.iso = cap.iso;
  result.isFlash = 1;
  result.step = 0;
  result.duty = strobeProfile.DutyTickAt(est.dutyIdx);

  m_estBgY = est.bg_weightedY;
  m_estFgY = est.fg_weightedY;
  m_aeFgOverCnt = est.aeFgOverCnt;
  m_aeBgOverCnt = est.aeBgOverCnt;
  m_estFgOverCnt = est.fg_ovrcnt;
  m_estBgOverCnt = est.bg_ovrcnt;
  m_estState = est.estState;
  m_baseEVx10 = X10(est.baseEV);
  m_safetyEVx10 = X10(est.safetyEV);
  m_bgSuppressEVx10 = X10(est.bgSuppressEV);
  m_finalDEVx10 = X10(est.bestDEV);

  m_result[0] = result.exp;
  m_result[1] = result.iso;
  m_result[2] = result.duty;
  m_result[3] = 0;
  // Recomputed because the duty may have changed since the first assignment.
  m_flashEng = strobeProfile.EstimateFlashEng(est.dutyIdx, 0);
  m_resultCopy = result;
  if (out != nullptr) *out = result;
  m_estimateEndTime = getCurrentTime();

  fillDbgDataEstimate();
  if (m_isSaveSimBinFile == 1) WriteSimData();
  FLASH_LOGD("Estimate() result: %d %d %d %d %d", result.iso, result.exp, result.isFlash, result.duty, result.step);
}

}  // namespace NS3A
