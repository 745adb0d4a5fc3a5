// Dual-flash colour choice: the LED combination whose light lies closest to
// the scene's target colour within an energy band around the chosen duty.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "flash_alg_m.h"
#include "flash_log.h"

namespace NS3A {

namespace {

constexpr char kDualTag[] = "DualFlashDecider";
constexpr double kSeedDistance = 10000;

// Piecewise-linear offset of x through (X1, O1) .. (X4, O4), flat outside.
int32_t PiecewiseOffset(double x, const int32_t* idx, const int32_t* off) {
  // The breakpoint search compares the exact x, but the interpolation uses this truncated value,
  // and the integer division also truncates toward zero.
  const int64_t xi = SaturatingTruncate<int32_t>(x);
  for (int k = 0; k < 4; ++k) {
    if (x <= idx[k]) {
      if (k == 0) return off[0];
      // Adjacent breakpoints can't be equal here, because the only caller checks that first.
      const int64_t span = static_cast<int64_t>(idx[k]) - idx[k - 1];
      const int64_t v = off[k - 1] + (static_cast<int64_t>(off[k]) - off[k - 1]) * (xi - idx[k - 1]) / span;
      return SaturatingCast<int32_t>(v);
    }
  }
  return off[3];
}

}  // namespace

int getDualFlashDecider_revision() { return kDualFlashDeciderRevision; }

// Converts a gain triple to a rotated log-chroma point: x1 and x2 are log2(G/R) and log2(G/B)
// scaled by u, and (c, s) rotate them at the same scale, which the final division by u removes.
// Equal R, G and B gains give (0, 0).
void AWBGain2XrYr(AWB_GAIN_T gain, DUAL_FL_XY_COORDINATE_T& out, int32_t c, int32_t s, int32_t u) {
  const double log2 = log10(2.0);
  const double x1 = log10(static_cast<double>(gain.i4G) / gain.i4R) / log2 * u;
  const double x2 = log10(static_cast<double>(gain.i4G) / gain.i4B) / log2 * u;
  out.dfXr = ((x2 - x1) * c + (x1 + x2) * s) / u;
  out.dfYr = ((x1 + x2) * c - (x2 - x1) * s) / u;
}

// Weighted L1 distance: w = 1 weighs only Xr and w = 0 only Yr.
double CalXrYrDistance(const DUAL_FL_XY_COORDINATE_T* a, const DUAL_FL_XY_COORDINATE_T* b, double w) {
  return w * fabs(a->dfXr - b->dfXr) + (1 - w) * fabs(a->dfYr - b->dfYr);
}

void FlashAlgM::doXrYrTuningOffset(const DUAL_FL_XY_COORDINATE_T* pSrcXrYr, DUAL_FL_XY_COORDINATE_T* pDesXrYr) {
  const int32_t* idx = &mDualFLPreference[kDualEnvOffsetIndex];
  const int32_t* xo = &mDualFLPreference[kDualEnvXrOffsetValue];
  const int32_t* yo = &mDualFLPreference[kDualEnvYrOffsetValue];
  for (int k = 0; k < 4; ++k) platform_log_print('I', kDualTag, "Xidx%d = %d", k + 1, idx[k]);
  for (int k = 0; k < 4; ++k) platform_log_print('I', kDualTag, "Xoffset%d = %d", k + 1, xo[k]);
  for (int k = 0; k < 4; ++k) platform_log_print('I', kDualTag, "Yoffset%d = %d", k + 1, yo[k]);
  int32_t xOff = 0, yOff = 0;
  // Any two equal neighbouring breakpoints leave both offsets at zero, so the destination becomes
  // a plain copy of the source.
  if (idx[1] != idx[0] && idx[2] != idx[1] && idx[3] != idx[2]) {
    platform_log_print('I', kDualTag, "pSrcXrYr->dfXr = %lf", pSrcXrYr->dfXr);
    platform_log_print('I', kDualTag, "pSrcXrYr->dfYr = %lf", pSrcXrYr->dfYr);
    // Both offsets follow the X coordinate.
    xOff = PiecewiseOffset(pSrcXrYr->dfXr, idx, xo);
    platform_log_print('I', kDualTag, "XFinalOffset = %d", xOff);
    yOff = PiecewiseOffset(pSrcXrYr->dfXr, idx, yo);
    platform_log_print('I', kDualTag, "YFinalOffset = %d", yOff);
  }
  pDesXrYr->dfXr = pSrcXrYr->dfXr + xOff;
  pDesXrYr->dfYr = pSrcXrYr->dfYr + yOff;
  platform_log_print('I', kDualTag, " pDesXrYr->dfXr= %lf", pDesXrYr->dfXr);
  platform_log_print('I', kDualTag, "pDesXrYr->dfYr = %lf", pDesXrYr->dfYr);
}

// Returns the profile duty index whose flash colour is nearest the target within an energy band
// around duty. It also stores that entry's tick in m_FlashIndex and leaves the band bounds, the
// sorted candidates and the target point in members.
uint32_t FlashAlgM::DecideFlashCombination(uint32_t duty) {
  m_dualFlashLog = flash_property_get("debug.DualFlashLog.enable", 0);
  m_decideDuty = static_cast<int32_t>(duty);
  platform_log_print('I', kDualTag, "Begin do DecideFlashCombination");
  const FlashAlgStrobeProfile& pf = strobeProfile.pf;
  const int count = strobeProfile.DutyEntryCount();
  // Every profile read from a file or a dump lacks the gain table.
  if (pf.awbGainTab == nullptr || count < 1) {
    platform_log_print('E', kDualTag, "DecideFlashCombination() profile without gains (%d entries): duty %u kept",
                       count, duty);
    // Without gains the requested duty is returned as it is, and m_FlashIndex follows it.
    m_FlashIndex = strobeProfile.DutyTickAt(SaturatingCast<int32_t>(duty));
    return duty;
  }
  // Duties past the table look up its last entry, as every energy look-up does.
  const int d = static_cast<int>(std::min<uint32_t>(duty, static_cast<uint32_t>(count - 1)));

  // A reference, so the clamp writes back into the stored preference. The range 1..kDualCandidates
  // also bounds every use of m_minDistance, m_candidates and m_candidateOrder below.
  int32_t& var = mDualFLPreference[kDualVarianceTolerance];
  if (var < 1) {
    platform_log_print('I', kDualTag, "[Error] VarianceTolerance is %d!, set to 1\n", var);
    var = 1;
  } else if (var > kDualCandidates) {
    platform_log_print('I', kDualTag, "[Error] Max VarianceTolerance is %d!, force to set from (%d) to (%d)\n",
                       kDualCandidates, var, kDualCandidates);
    var = kDualCandidates;
  }
  int32_t& cold = mDualFLPreference[kDualChooseColdOrWarm];
  // The unsigned cast turns negative values into large ones, so anything other than 0 or 1 is
  // reset to 0, which the log text calls warm.
  if (static_cast<uint32_t>(cold) > 1) {
    platform_log_print('I', kDualTag, "[Error] ChooseColdOrWarm is neither warm or cold, force to set to warm\n");
    cold = 0;
  }
  const int n = var;

  const FlashAlgInputInfoStruct& info = m_flashInfo;
  AWBGain2XrYr(info.awbPrefGain, m_prefXrYr, info.rotCos, info.rotSin, info.rotUnit);
  AWBGain2XrYr(info.awbGain, m_awbXrYr, info.rotCos, info.rotSin, info.rotUnit);
  doXrYrTuningOffset(mDualFLPreference[kDualUseAwbPreferenceGain] == 1 ? &m_prefXrYr : &m_awbXrYr, &m_targetXrYr);

  const float* eng = pf.engTab;
  int low = d;
  if (d == 0) {
    m_Y_LowerBound = SaturatingTruncate<int32_t>(eng[0]);
    low = 0;
  } else {
    // Lower bound is m_flashMean * 2^(-EVNeg/100), rounded. For example, a mean of 200 with EVNeg
    // 100 gives 100.
    m_Y_LowerBound = SaturatingTruncate<int32_t>(
        m_flashMean * pow(2.0, -(mDualFLPreference[kDualToleranceEVNeg] / 100.0)) + 0.5);
    platform_log_print('I', kDualTag, "m_Y_LowerBound = %d", m_Y_LowerBound);
    while (low > 0 && eng[low - 1] >= static_cast<float>(m_Y_LowerBound)) --low;
  }
  platform_log_print('I', kDualTag, "validlowIndex = %d", low);
  int high = d;
  if (d == count - 1) {
    m_Y_UpperBound = SaturatingTruncate<int32_t>(eng[d]);
  } else {
    m_Y_UpperBound = SaturatingTruncate<int32_t>(
        m_flashMean * pow(2.0, mDualFLPreference[kDualToleranceEVPos] / 100.0) + 0.5);
    platform_log_print('I', kDualTag, "m_Y_UpperBound = %d", m_Y_UpperBound);
    while (high + 1 < count && eng[high + 1] <= static_cast<float>(m_Y_UpperBound)) ++high;
  }
  platform_log_print('I', kDualTag, "strobeProfile.pf.dutyNum = %d", pf.dutyNum);
  platform_log_print('I', kDualTag, "validHighIndex = %d", high);

  auto candidate = [&](int i, double dist, const DUAL_FL_XY_COORDINATE_T& p) {
    const AWB_GAIN_T& g = pf.awbGainTab[i];
    DUAL_FL_CANDIDATE_T c;
    c.index = static_cast<uint32_t>(i);
    c.distance = dist;
    c.dfXr = p.dfXr;
    c.dfYr = p.dfYr;
    c.rGain = g.i4R;
    c.gGain = g.i4G;
    c.bGain = g.i4B;
    c.aeEng = SaturatingTruncate<int32_t>(eng[i]);
    return c;
  };
  // Records the most recently accepted candidate, not the closest one.
  auto remember = [&](const DUAL_FL_CANDIDATE_T& c) {
    m_lastCandidate = {c.dfXr, c.dfYr, c.rGain, c.gGain, c.bGain, c.aeEng};
  };
  DUAL_FL_XY_COORDINATE_T p;
  // Every slot starts as the band's lowest entry at kSeedDistance, so any real distance below it
  // displaces the seeds.
  AWBGain2XrYr(pf.awbGainTab[low], p, info.rotCos, info.rotSin, info.rotUnit);
  const DUAL_FL_CANDIDATE_T seed = candidate(low, kSeedDistance, p);
  remember(seed);
  for (int k = 0; k < n; ++k) {
    m_minDistance[k] = kSeedDistance;
    m_candidates[k] = seed;
  }

  const double w = mDualFLPreference[kDualXYWeighting] / 128.0;
  for (int i = low; i <= high; ++i) {
    AWBGain2XrYr(pf.awbGainTab[i], p, info.rotCos, info.rotSin, info.rotUnit);
    const double dist = CalXrYrDistance(&m_targetXrYr, &p, w);
    if (m_dualFlashLog != 0) platform_log_print('D', kDualTag, "[index(%d)] distance = %lf", i, dist);
    // The slot at n - 1 always holds the worst distance. At the first index the test is strict,
    // and later it is not, so a tie hands the slot to the later duty.
    const bool accept = i == low ? dist < m_minDistance[n - 1] : dist <= m_minDistance[n - 1];
    if (!accept) continue;
    m_minDistance[n - 1] = dist;
    m_candidates[n - 1] = candidate(i, dist, p);
    remember(m_candidates[n - 1]);
    // A shell sort puts the distances in ascending order while carrying the slot permutation. The
    // candidates are then reordered by that permutation, so both arrays stay aligned.
    for (int k = 0; k < n; ++k) m_candidateOrder[k] = k;
    for (int gap = n / 2; gap > 0; gap /= 2) {
      for (int a = gap; a < n; ++a) {
        for (int b = a - gap; b >= 0 && m_minDistance[b + gap] < m_minDistance[b]; b -= gap) {
          std::swap(m_minDistance[b], m_minDistance[b + gap]);
          std::swap(m_candidateOrder[b], m_candidateOrder[b + gap]);
        }
      }
    }
    if (m_dualFlashLog != 0) {
      platform_log_print('D', kDualTag, "m_minDistance = { ");
      for (int k = 0; k < n; ++k) platform_log_print('D', kDualTag, "%lf ,", m_minDistance[k]);
      platform_log_print('D', kDualTag, "}\n");
    }
    DUAL_FL_CANDIDATE_T sorted[kDualCandidates];
    for (int k = 0; k < n; ++k) sorted[k] = m_candidates[m_candidateOrder[k]];
    memcpy(m_candidates, sorted, sizeof(DUAL_FL_CANDIDATE_T) * static_cast<size_t>(n));
  }
  if (m_dualFlashLog != 0) {
    platform_log_print('D', kDualTag,
                       "Sorted [Index] ( Distance ,   Xr,   Yr,   R gain,   G gain,  B gain, AE eng) = ");
    for (int k = 0; k < n; ++k) {
      const DUAL_FL_CANDIDATE_T& c = m_candidates[k];
      platform_log_print('D', kDualTag, " [%d]    [%d]   ( %lf , %lf, %lf,  %d, %d, %d, %d) ", k, c.index, c.distance,
                         c.dfXr, c.dfYr, c.rGain, c.gGain, c.bGain, c.aeEng);
    }
  }

  // Starts from the closest candidate and moves to the last sorted slot whose Xr is smaller (warm)
  // or larger (cold) than the slot before it. For example, warm with Xr {5, 3, 4} picks slot 1. If
  // no slot qualifies, slot 0 stays.
  int b = 0;
  for (int k = 1; k < n; ++k) {
    const bool warmer = m_candidates[k].dfXr < m_candidates[k - 1].dfXr;
    const bool colder = m_candidates[k].dfXr > m_candidates[k - 1].dfXr;
    if ((cold == 0 && warmer) || (cold == 1 && colder)) b = k;
  }
  const uint32_t chosen = m_candidates[b].index;
  m_FlashIndex = pf.dutyTick[chosen];
  if (m_dualFlashLog != 0) {
    platform_log_print('D', kDualTag, " u4ChosenIndex = %d\n", chosen);
    platform_log_print('D', kDualTag, " m_FlashIndex = %d\n", m_FlashIndex);
  }
  return chosen;
}

}  // namespace NS3A
