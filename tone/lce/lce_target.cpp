// Target curve: histogram matching toward a split normal distribution
// whose mean follows the scene (flat areas, dark scenes with bright parts).
#include <cmath>

#include "lce_core.h"
#include "lce_tables.h"
#include "lce_util.h"

using lce_util::SaturatingCast;

namespace {

// trunc(10^(L/1024)): the 12-bit level of a log position.
int32_t LinearLevel(int32_t L) { return SaturatingCast<int32_t>(lce_util::LinearOf(L, 1.0)); }

}  // namespace

// Builds the target curve in m_i4TC_O from the percentile points m_i4TC_P. It finds the share of
// cells below each point's gamma bin and derives a target mean from the flat and luma estimates.
// Each share is then mapped through the split normal and back through inversegamma.
void LceCore::generateLTC() {
  static const char kFn[] = "generateLTC";
  int32_t* tcO = m_i4TC_O;
  const int32_t* tcP = m_i4TC_P;

  // Gamma-encoded inputs as bins of the 128-bin scale, strictly increasing.
  tcO[0] = 0;
  for (int k = 1; k < 8; ++k) {
    const int g = applygamma(tcP[k]);
    int u = 1;
    while (u < 128 && g >= lce_tbl::Log128Bound[u]) ++u;
    tcO[k] = u;
  }
  lce_util::RepairIncreasing(tcO, 8, 128);
  LCE_DBG("[%s] L128 TC_O0: %d, TC_O1: %d, TC_O50: %d, TC_O250: %d, TC_O500: %d, TC_O750: %d, TC_O950: %d, "
          "TC_O999: %d\n",
          kFn, tcO[0], tcO[1], tcO[2], tcO[3], tcO[4], tcO[5], tcO[6], tcO[7]);

  // Share of the gamma-encoded cells below the upper end of each bin.
  int32_t pc[8] = {0};
  for (int k = 1; k < 8; ++k) {
    const int bin = tcO[k] < 1 ? 1 : (tcO[k] > 128 ? 128 : tcO[k]);
    // This reads the per-mille share of gamma-encoded cells at or below the last level of the bin.
    pc[k] = static_cast<int32_t>(lce_hist::u4AccuLCSLumaHistGma[lce_tbl::Log128Bound[bin] - 1]);
  }
  LCE_DBG("[%s] Percen TC_O0: %d, TC_O1: %d, TC_O50: %d, TC_O250: %d, TC_O500: %d, TC_O750: %d, TC_O950: %d, "
          "TC_O999: %d\n",
          kFn, pc[0], pc[1], pc[2], pc[3], pc[4], pc[5], pc[6], pc[7]);

  const QVN_AUTO_LCE_TUNING_T& t = m_rEnvInfo.rLCETuning;
  m_i4LVTarget = LVLookup(t.i4LVTargetTbl);
  const int64_t hiPct = LVLookup(t.i4LumaProbHiTbl);
  const int64_t loPct = LVLookup(t.i4LumaProbLoTbl);

  FindFlatScene();
  const int32_t oriFlatProb = m_i4FlatProb;
  m_i4FlatTarget = LinearLevel(applygamma(m_i4FlatIndex));
  m_i4LumaTarget = LinearLevel(applygamma(m_i4LCSMeanY));
  m_i4MidTarget = LinearLevel(applygamma(tcP[4]));

  // Scenes 1 and 2 have a flat area brighter or darker than the LV target; scenes 3 and 4 compare
  // the mean luma instead.
  if (m_i4FlatProb < 1) {
    m_i4Scene = m_i4LumaTarget > m_i4LVTarget ? 3 : 4;
  } else {
    m_i4Scene = m_i4FlatTarget > m_i4LVTarget ? 1 : 2;
  }

  const int64_t newLuma = adjustDarkAvgY(m_i4LumaTarget);

  // LumaProb ramps from 0 to 1000 between lo and hi. For example, LVTarget 400 with 50% and 150%
  // gives lo 200 and hi 600, and luma 300 then gives 250.
  const int64_t hi = static_cast<int64_t>(m_i4LVTarget) * hiPct / 100;
  const int64_t lo = static_cast<int64_t>(m_i4LVTarget) * loPct / 100;
  if (m_i4LumaTarget > hi) {
    m_i4LumaProb = 1000;
  } else if (m_i4LumaTarget < lo || hi - lo < 1) {
    m_i4LumaProb = 0;
  } else {
    m_i4LumaProb = SaturatingCast<int32_t>(lce_util::MulDivSaturating(m_i4LumaTarget - lo, 1000, hi - lo));
  }
  LCE_DBG("[%s] newLumaMean: %d, oriFlatprob: %d\n", kFn, static_cast<int>(newLuma), oriFlatProb);

  // The flat weight is scaled by the luma weight, so flat areas only count in scenes that are
  // bright enough.
  m_i4FlatProb = SaturatingCast<int32_t>(static_cast<int64_t>(m_i4LumaProb) * m_i4FlatProb / 1000);

  // The target is in hundredths of a level, blended per mille by FlatProb. For example, newLuma
  // 300, FlatTarget 500 and FlatProb 250 give (750·300 + 500·250)/10 = 35000.
  int64_t target = ((1000 - static_cast<int64_t>(m_i4FlatProb)) * newLuma +
                    static_cast<int64_t>(m_i4FlatTarget) * m_i4FlatProb) /
                   10;
  const int64_t limit = LVLookup(t.i4TargetLimitTbl);
  const int64_t ceiling = 100 * (m_i4LVTarget > limit ? m_i4LVTarget : limit);
  if (target > ceiling) {
    target = ceiling;
    LCE_DBG("[%s] Final target too bright!\n", kFn);
  }

  // Spreads below and above the mean from the strength table.
  const int r0 = m_i4DRidx_L;
  const int r1 = m_i4DRidx_H;
  const int l = m_i4LVIdx_L;
  const int h = m_i4LVIdx_H;
  // The dark-spread columns use the LV index capped at 13. The bright-spread columns use 13 +
  // index/2 clamped to 14..18 of the same row.
  const int cl = l < 13 ? l : 13;
  const int ch = h < 13 ? h : 13;
  const int dTbl[2][2] = {{t.i4LCETbl[r0][cl], t.i4LCETbl[r0][ch]}, {t.i4LCETbl[r1][cl], t.i4LCETbl[r1][ch]}};
  const int dsth = LCE_InterpArray4(dTbl, 10 * r0, 10 * r1, m_i4DR, 10 * l, 10 * h, m_i4LV);
  const int bl = static_cast<int>(lce_util::Clamp64((l >> 1) + 13, 14, 18));
  const int bh = static_cast<int>(lce_util::Clamp64((h >> 1) + 13, 14, 18));
  const int bTbl[2][2] = {{t.i4LCETbl[r0][bl], t.i4LCETbl[r0][bh]}, {t.i4LCETbl[r1][bl], t.i4LCETbl[r1][bh]}};
  const int bsth = LCE_InterpArray4(bTbl, 10 * r0, 10 * r1, m_i4DR, 10 * l, 10 * h, m_i4LV);
  LCE_DBG("[%s] FlatTarget: %d, LumaTarget: %d, MidTarget: %d, LVTarget: %d\n", kFn, m_i4FlatTarget, m_i4LumaTarget,
          m_i4MidTarget, m_i4LVTarget);
  LCE_DBG("[%s] Target: %d, Dsth: %d, Bsth: %d, Scene: %d, Flatprob: %d, Lumaprob: %d\n", kFn,
          static_cast<int>(target), dsth, bsth, m_i4Scene, m_i4FlatProb, m_i4LumaProb);

  m_i4Target = SaturatingCast<int32_t>(target);
  m_i4Dsth = dsth;
  m_i4Bsth = bsth;
  tcO[0] = 0;
  // Point 0 is pinned to 0, so pc[0] is never used.
  for (int k = 1; k < 8; ++k) tcO[k] = inversegamma(applyNormalDistri(pc[k], dsth, m_i4Target, bsth));
  lce_util::RepairIncreasing(tcO, 8, 3699);
}

// Finds the busiest 32-level bin of flat cells below bt, raises its level to at least minIdx (as a
// multiple of 32), and maps the peak count linearly from lo to hi into FlatProb. For example, lo
// 100, hi 500 and count 300 give 500.
void LceCore::FindFlatScene() {
  static const char kFn[] = "FindFlatScene";
  const QVN_AUTO_LCE_TUNING_T& t = m_rEnvInfo.rLCETuning;
  const int32_t bt = LVLookup(t.i4FlatBrightTHTbl);
  const int32_t minIdx = LVLookup(t.i4FlatMinIdxTbl);
  const int64_t hi = LVLookup(t.i4FlatHiBoundTbl);
  const int64_t lo = LVLookup(t.i4FlatLoBoundTbl);

  uint32_t bins[128] = {0};
  for (int i = 0; i < LCE_LUMA_LEVELS; ++i) bins[i >> 5] += lce_hist::m_u4ActFlatHist[i];

  const int32_t n = (bt >> 5) < 127 ? (bt >> 5) : 127;
  uint32_t count = 0;
  int32_t index = 0;
  // When bt is below 32 no bin is searched, so the count is 0 and the index is 0.
  if ((bt >> 5) >= 1) {
    for (int i = 0; i < n; ++i) {
      if (bins[i] > count) {
        count = bins[i];
        index = i;
      }
    }
  }
  m_i4FlatPeakCount = SaturatingCast<int32_t>(count);
  m_i4FlatIndex = 32 * ((minIdx >> 5) > index ? (minIdx >> 5) : index);
  LCE_DBG("[%s] DiffIndex: %d, count %d, BtightTH = %d, FlatLo = %d, FlatHi = %d\n", kFn, m_i4FlatIndex,
          m_i4FlatPeakCount, n, static_cast<int>(lo), static_cast<int>(hi));

  if (hi - lo >= 1) {
    m_i4FlatProb = SaturatingCast<int32_t>((lce_util::Clamp64(count, lo, hi) - lo) * 1000 / (hi - lo));
  } else {
    m_i4FlatProb = 0;
    LCE_LOG("LCE_ERROR: [FindFlatScene] divide by zero, i4FlatHiBound:%d, i4FlatLoBound:%d", static_cast<int>(hi),
            static_cast<int>(lo));
  }
}

// A luma at or above the LV target returns unchanged. Otherwise the mean level from the ratio
// percentile upward pulls luma toward the target, per mille of how far it exceeds limit. For
// example, limit 2699 and BrightAvg 3199 give prob 500, so luma 200 with target 400 becomes 300.
int LceCore::adjustDarkAvgY(int luma) {
  static const char kFn[] = "adjustDarkAvgY";
  const QVN_AUTO_LCE_TUNING_T& t = m_rEnvInfo.rLCETuning;
  const int32_t ratio = LVLookup(t.i4BrightRatioTbl);
  const int64_t limit = LVLookup(t.i4BrightLimitTbl);
  LCE_DBG("[%s] DarkLumaTH %d", kFn, static_cast<int>(0.8 * m_i4LVTarget));

  if (m_i4LVTarget <= luma) {
    m_i4DarkAdjLuma = luma;
    m_i4DarkLumaProb = 0;
    return luma;
  }

  const int start = PercentileSearch(lce_hist::u4AccuLCSLumaHist, static_cast<uint32_t>(ratio));
  uint64_t n = 0;
  uint64_t s = 0;
  for (int i = start; i < LCE_LUMA_LEVELS; ++i) {
    n += lce_hist::m_u4LCSLumaHist[i];
    s += static_cast<uint64_t>(lce_hist::m_u4LCSLumaHist[i]) * static_cast<uint64_t>(i);
  }
  m_i4BrightAvg = n < 1 ? 0 : static_cast<int32_t>(s / n);

  int64_t prob = 0;
  // When limit leaves no span below 3699, prob stays 0 and luma passes through unchanged.
  if (3699 - limit >= 1) {
    prob = (m_i4BrightAvg - limit) * 1000 / (3699 - limit);
    if (prob < 0) prob = 0;
  }
  m_i4DarkLumaProb = SaturatingCast<int32_t>(prob);
  const int32_t result = SaturatingCast<int32_t>(((1000 - prob) * luma + prob * m_i4LVTarget) / 1000);
  m_i4DarkAdjLuma = result;
  LCE_DBG("[%s] BrightArea %d, BrightRatio %d, BrightAvg %d, Brightlimit %d, DarkLumaProb %d result %d", kFn, start,
          ratio, m_i4BrightAvg, static_cast<int>(limit), m_i4DarkLumaProb, result);
  return result;
}
