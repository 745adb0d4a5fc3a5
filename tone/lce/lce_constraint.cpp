// Local-contrast curve constraints: scale bounds, order, identity floor,
// bright protection, slope limits in linear light, and the gain ceiling.
#include "lce_core.h"
#include "lce_util.h"

using lce_util::Interp64;

namespace {

constexpr int kN = LCE_CURVE_POINTS;

// Slope of the segment a..b in linear light, 256 = 1.0; an empty segment
// has no slope.
int64_t Slope(const int64_t* P, const int64_t* O, int a, int b) {
  // A zero-width segment reads as flat rather than dividing by zero. Example: P 1000→2000 with O
  // 1000→3000 gives 2000*256/1000 = 512, a slope of 2.0.
  const int64_t dp = P[b] - P[a];
  if (dp == 0) return 0;
  return (O[b] - O[a]) * 256 / dp;
}

// Ceiling for point j's linear output, in the same thousandths that LinearOf(..., 1000.0)
// produces; j=3 gives 4,091,000.
int64_t Cap(int j) { return (4088 + static_cast<int64_t>(j)) * 1000; }

int64_t Min64(int64_t a, int64_t b) { return a < b ? a : b; }

// Output of point j on the constant-gain line through (P[ref], O[ref]):
// rounded P[j]/1000 over P[ref]/1000 of O[ref].
int64_t ConstantGain(const int64_t* P, const int64_t* O, int j, int ref) {
  const int64_t d = static_cast<int64_t>(static_cast<double>(P[ref]) / 1000.0 + 0.5);
  const int64_t n = static_cast<int64_t>(static_cast<double>(P[j]) / 1000.0 + 0.5);
  // The input ratio is clamped to 0..1, so the line never raises a point above O[ref]. Example:
  // P[ref]=8000 (d=8), P[j]=4000 (n=4), O[ref]=12000 gives 6000.
  const int64_t m = n > d ? d : (n > 0 ? n : 0);
  if (d == 0 || O[ref] * m == 0) return 0;
  return lce_util::RoundDiv(O[ref] * m, d);
}

}  // namespace

// Works in place on the log-scale curve: clamp both arrays to 3699, force strict increase, floor
// outputs at identity, pin bright points to identity, then limit slopes in linear light and
// convert back. After that, the first three passes run again, because moving slopes and rounding
// back to log can undo them.
void LceCore::LCETCConstraint(int* tcP, int* tcO, const QVN_AUTO_LCE_TUNING_T* tuning) {
  static const char kFn[] = "LCETCConstraint";
  const QVN_AUTO_LCE_TUNING_T& t = *tuning;
  const bool facePath = m_bFaceFlag == 1 && m_bAfterFaceEnhance == 1;
  // Both indexes are clamped to 0..kN-1 so that the face loops below index only real points.
  const int f0 = static_cast<int>(lce_util::Clamp64(m_i4ctrlPoint_f0, 0, kN - 1));
  const int f1 = static_cast<int>(lce_util::Clamp64(m_i4ctrlPoint_f1, 0, kN - 1));

  int32_t bright = 3450;
  // On the face path, protection starts just past point f1. For tcP[f1]=3500, bright becomes 3501,
  // so f1 itself keeps its gain.
  if (facePath && tcP[f1] > 3450) bright = tcP[f1] >= 3699 ? 3699 : tcP[f1] + 1;

  auto clampTop = [&]() {
    for (int k = kN - 1; k >= 0; --k) {
      if (tcP[k] > 3699) {
        tcP[k] = 3699;
        LCE_LOG("[LCE_constraint] TCP[%d] > 3699!!\n", k);
      }
      if (tcO[k] > 3699) {
        tcO[k] = 3699;
        LCE_LOG("[LCE_constraint] TCO[%d] > 3699!!\n", k);
      }
    }
  };
  auto repair = [&]() {
    for (int k = 1; k < kN; ++k) {
      if (tcP[k] <= tcP[k - 1]) {
        // Keeps each raised point on the scale after clampTop. With k=3 and tcP[2]=tcP[3]=3699,
        // tcP[2] drops to 3694 and tcP[3] becomes 3695.
        if (tcP[k - 1] >= 3692 + k) tcP[k - 1] = 3691 + k;
        tcP[k] = tcP[k - 1] + 1;
        LCE_DBG("start TC_P[%d] is changed to %d !!!\n", k, tcP[k]);
      }
      if (tcO[k] <= tcO[k - 1]) {
        if (tcO[k - 1] >= 3692 + k) tcO[k - 1] = 3691 + k;
        tcO[k] = tcO[k - 1] + 1;
        LCE_DBG("start TC_O[%d] is changed to %d !!!\n", k, tcO[k]);
      }
    }
  };

  clampTop();
  repair();
  for (int k = 1; k < kN; ++k) {
    if (tcO[k] < tcP[k]) {
      tcO[k] = tcP[k];
      LCE_DBG("TC_O[%d] is changed to TC_P[%d] !!!\n", k, k);
    }
  }
  // At or above bright, output equals input.
  for (int k = 1; k < kN; ++k) {
    if (tcP[k] >= bright) tcO[k] = tcP[k];
  }

  // Slope set and the largest slope at each point's input.
  int64_t s[5];
  int64_t smin;
  if (m_bFaceFlag == 1 && t.i4FaceSlopeEnable == 1) {
    for (int i = 0; i < 5; ++i) s[i] = t.i4FaceSlopeHigh[i];
    smin = t.i4FaceSlopeLow;
    LCE_DBG("New Slope Para\n");
  } else {
    s[0] = t.i4SlopeHigh;
    s[1] = t.i4SlopeHighPt1;
    s[2] = t.i4SlopeHighPt2;
    s[3] = t.i4SlopeHighPt3;
    s[4] = t.i4SlopeHighPt4;
    smin = t.i4SlopeLow;
    LCE_DBG("Ori Slope Para\n");
  }
  const int64_t knot[5] = {t.i4BlacKeep, t.i4FixedPt1, t.i4FixedPt2, t.i4FixedPt3, t.i4FixedPt4};
  int64_t smax[kN];
  // With segmented slopes on, each point's largest slope follows its input through the five knots,
  // interpolated between neighbouring knot slopes; below knot[1] it runs from the black-keep knot.
  for (int k = 0; k < kN; ++k) {
    const int64_t x = tcP[k];
    if (t.i4SlopeSegEnable != 1) {
      smax[k] = s[0];
    } else if (x >= knot[4]) {
      smax[k] = s[4];
    } else if (x >= knot[3]) {
      smax[k] = Interp64(x, knot[3], knot[4], s[3], s[4]);
    } else if (x >= knot[2]) {
      smax[k] = Interp64(x, knot[2], knot[3], s[2], s[3]);
    } else if (x >= knot[1]) {
      smax[k] = Interp64(x, knot[1], knot[2], s[1], s[2]);
    } else {
      smax[k] = Interp64(x, knot[0], knot[1], s[0], s[1]);
    }
  }

  int64_t P[kN] = {0};
  int64_t O[kN] = {0};
  // Point 0 stays 0 in linear light and is reset to 0 on the log scale at the end.
  for (int k = 1; k < kN; ++k) {
    P[k] = lce_util::LinearOf(tcP[k], 1000.0);
    O[k] = lce_util::LinearOf(tcO[k], 1000.0);
  }

  if (facePath) {
    LCE_DBG("[%s] m_bFaceFlag = %d, m_bAfterFaceEnhance = %d\n", kFn, 1, 1);
    const int64_t w = t.i4FaceSlopeBlend;
    // The face path walks up from f1 and moves the upper point of each segment, then walks down
    // from f0 and moves the lower point. Each step uses the slope measured before either bound is
    // applied.
    for (int k = f1; k <= kN - 2; ++k) {
      const int64_t sl = Slope(P, O, k, k + 1);
      if (sl < smin) {
        O[k + 1] = Min64(O[k] + (((P[k + 1] - P[k]) * smin) >> 8), Cap(k + 1));
        LCE_DBG("[%s] SlopeCheck Modify SlopeLow TC[%d] !!!!!\n", kFn, k + 1);
      }
      if (sl > smax[k]) {
        O[k + 1] = Min64(O[k] + ((smax[k] * (P[k + 1] - P[k])) >> 8), Cap(k + 1));
        LCE_DBG("[%s] SlopeCheck Modify SlopeHigh TC[%d] !!!!!\n", kFn, k + 1);
      }
    }
    int64_t x[kN] = {0};
    for (int k = f0; k >= 2; --k) {
      const int64_t sl = Slope(P, O, k - 1, k);
      if (sl < smin) {
        O[k - 1] = Min64(O[k] - (((P[k] - P[k - 1]) * smin) >> 8), Cap(k - 1));
        LCE_DBG("[%s] SlopeCheck Modify SlopeLow TC[%d] !!!!!\n", kFn, k - 1);
      }
      if (sl > smax[k - 1]) {
        O[k - 1] = Min64(O[k] - ((smax[k - 1] * (P[k] - P[k - 1])) >> 8), Cap(k - 1));
        LCE_DBG("[%s] SlopeCheck Modify SlopeHigh TC[%d] !!!!!\n", kFn, k - 1);
      }
      if (w >= 1) {
        // x holds the constant-gain line through point f0, in P/1024 units. It stays 0 when the
        // weight is below 1 or P[f0] is under 1024.
        const int64_t q = P[f0] >> 10;
        if (q != 0) {
          const int64_t pk = P[k - 1] >> 10;
          const int64_t m = pk > q ? q : (pk > 0 ? pk : 0);
          x[k - 1] = O[f0] * m == 0 ? 0 : lce_util::RoundDiv(O[f0] * m, q);
        }
      }
    }
    if (w >= 1 && f0 >= 2) {
      // Formed in 128 bits: a large weight times a point pushed far below
      // zero by a large smallest slope passes 64 bits.
      for (int j = 1; j < f0; ++j) {
        // Blend weight w is out of 256. With w=64, each dark point moves a quarter of the way
        // toward the constant-gain line.
        O[j] = lce_util::SaturatingCast<int64_t>(
            (static_cast<__int128>(x[j]) * w + static_cast<__int128>(O[j]) * (256 - w)) >> 8);
      }
    }
  } else {
    // Walking down from the top lowers O[k] until the segment reaches smin. Example: a 1000-wide
    // segment with smin=128 gives a step of 500. The step is limited to O[k+1], so O[k] stays at
    // or above 0.
    for (int k = kN - 2; k >= 1; --k) {
      if (Slope(P, O, k, k + 1) < smin) {
        const int64_t step = ((P[k + 1] - P[k]) * smin) >> 8;
        O[k] = O[k + 1] - Min64(step, O[k + 1]);
        LCE_DBG("[%s] SlopeCheck Modify SlopeLow TC[%d] !!!!!\n", kFn, k);
      }
    }
    for (int k = 0; k <= kN - 2; ++k) {
      if (Slope(P, O, k, k + 1) > smax[k]) {
        O[k + 1] = Min64(O[k] + ((smax[k] * (P[k + 1] - P[k])) >> 8), Cap(k + 1));
        LCE_DBG("[%s] SlopeCheck Modify SlopeHigh TC[%d] !!!!!\n", kFn, k + 1);
      }
    }
    // Slopes may only fall once they reach 1.0 toward the bright end.
    for (int j = 0; j <= 3; ++j) {
      // The loop reads points up to index 7, so kN must be at least 8. A raised point is never set
      // below its own input.
      const int64_t s0 = Slope(P, O, j + 2, j + 3);
      const int64_t s1 = Slope(P, O, j + 3, j + 4);
      if (s1 > s0 && s0 >= 256) {
        const int64_t v = O[j + 3] + ((s0 * (P[j + 4] - P[j + 3])) >> 8);
        O[j + 4] = v > P[j + 4] ? v : P[j + 4];
        LCE_DBG("[%s] SlopeCheck keep slope decrease, modify TC[%d] !!!!!\n", kFn, j + 4);
      }
    }
    // Dark jumps: a point below a steeper segment goes onto the constant-gain
    // line through the point above it.
    if (Slope(P, O, 2, 3) > Slope(P, O, 1, 2)) {
      // O[2] is fixed first, so the check on point 1 compares against the moved O[2].
      O[2] = ConstantGain(P, O, 2, 3);
      LCE_DBG("[%s][protect dark jump] adjust TC_O1\n", kFn);
    }
    if (Slope(P, O, 1, 2) > Slope(P, O, 0, 1)) {
      O[1] = ConstantGain(P, O, 1, 2);
      LCE_DBG("[%s][protect dark jump] adjust TC_O1\n", kFn);
    }
  }

  tcP[0] = 0;
  tcO[0] = 0;
  for (int k = 1; k < kN; ++k) {
    // P is converted back as well as O, so the repeated order pass works on the round-tripped
    // inputs.
    tcP[k] = lce_util::LogPosOf(static_cast<double>(P[k]) / 1000.0, 0.5);
    tcO[k] = lce_util::LogPosOf(static_cast<double>(O[k]) / 1000.0, 0.5);
  }
  clampTop();
  repair();
  for (int k = 1; k < kN; ++k) {
    if (tcO[k] < tcP[k]) {
      tcO[k] = tcP[k];
      LCE_DBG("end TC_O[%d] is changed to TC_P[%d] !!!\n", k, k);
    }
  }
}

void LceCore::checkLCEMaxGain(int* tcP, int* tcO) {
  // g is a gain in log codes, taken from the tuning's max-gain table at the current LV.
  const int64_t g = LVLookup(m_rEnvInfo.rLCETuning.i4MaxGainTbl);
  for (int k = 0; k < kN; ++k) {
    // Example: with tcP=1000, g=300 and tcO=1400, tcO becomes 1300. This pass does not recheck
    // order or slopes.
    if (tcP[k] + g < tcO[k]) {
      tcO[k] = lce_util::SaturatingCast<int32_t>(tcP[k] + g);
      LCE_DBG("LCE Max Gain:%d, modify LCE Curve P[%d]\n", static_cast<int>(g), k);
    }
  }
}
