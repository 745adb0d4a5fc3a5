// Frame statistics: map histograms and activity, exposure histogram, scene
// brightness indexes and the dynamic range of the scene.
#include <string.h>

#include "lce_core.h"
#include "lce_tables.h"
#include "lce_util.h"

using lce_util::PerMille;

namespace lce_hist {
// These file-scope histograms are shared with lce_target. getHistInfo clears and refills them on
// every call.
uint32_t m_u4LCSLumaHist[LCE_LUMA_LEVELS];
uint32_t m_u4Act30Hist[LCE_LUMA_LEVELS];
uint32_t m_u4ActFlatHist[LCE_LUMA_LEVELS];
uint32_t u4AccuLCSLumaHist[LCE_LUMA_LEVELS];
uint32_t u4AccuReverseLCSLumaHist[LCE_LUMA_LEVELS];
uint32_t m_u4LCSLumaHistGma[LCE_LUMA_LEVELS];
uint32_t u4AccuLCSLumaHistGma[LCE_LUMA_LEVELS];
uint32_t m_u4AccuFlatHist[LCE_LUMA_LEVELS];
}  // namespace lce_hist

using namespace lce_hist;

namespace {

constexpr int kLevels = LCE_LUMA_LEVELS;

// Weighted mean of the doubled bin centres 2i+1 over bins lo..hi of `h`;
// `empty` when those bins hold nothing.
int64_t DoubledMean(const uint32_t* h, int lo, int hi, int64_t empty) {
  uint64_t n = 0;
  uint64_t s = 0;
  for (int i = lo; i <= hi; ++i) {
    n += h[i];
    s += static_cast<uint64_t>(h[i]) * static_cast<uint64_t>(2 * i + 1);
  }
  return n == 0 ? empty : static_cast<int64_t>(s / n);
}

// Dynamic range of the scene, 0..100.
int32_t SceneDynamicRange() {
  // Bright end: the top 12 % of the cells.
  int b12 = 0;
  // b12 is the first reverse-accumulated level reaching 120 per mille, stepped back by one when it
  // overshoots. The bright mean then covers the top b12 + 1 levels.
  for (int k = 0; k < kLevels; ++k) {
    if (u4AccuReverseLCSLumaHist[k] >= 120) {
      b12 = (u4AccuReverseLCSLumaHist[k] > 120 && k > 0) ? k - 1 : k;
      break;
    }
  }
  const int64_t brightMean = DoubledMean(m_u4LCSLumaHist, kLevels - 1 - b12, kLevels - 1, 7399 - 2 * b12);

  // Dark end: the largest flat peak below the mean flat luminance and the
  // dark region under it.
  const int64_t flatMean = DoubledMean(m_u4ActFlatHist, 0, kLevels - 1, 0);
  int peak = 0;
  // Only bins whose doubled centre lies at or below the flat mean compete for the peak. Ties keep
  // the lower bin.
  for (int i = 0; i < kLevels && 2 * i + 1 <= flatMean; ++i) {
    if (m_u4ActFlatHist[i] > m_u4ActFlatHist[peak]) peak = i;
  }
  const uint32_t peakCount = m_u4ActFlatHist[peak];
  int edge = 0;
  if (peakCount == 0) {
    edge = peak;
  } else {
    // The edge is the nearest bin below the peak holding at most 20% of the peak count. If there
    // is none, it stays 0.
    const uint64_t thr = static_cast<uint64_t>(peakCount) * 200 / 1000;
    for (int i = peak - 1; i >= 0; --i) {
      if (m_u4ActFlatHist[i] <= thr) {
        edge = i;
        break;
      }
    }
  }
  uint64_t darkCount = 0;
  uint64_t allCells = 0;
  for (int i = 0; i < kLevels; ++i) {
    allCells += m_u4LCSLumaHist[i];
    if (i <= edge) darkCount += m_u4LCSLumaHist[i];
  }
  const int64_t regionMean = DoubledMean(m_u4LCSLumaHist, 0, edge, 0);
  const int64_t ratio = allCells == 0 ? 0 : static_cast<int64_t>(darkCount * 1024 / allCells);

  // In doubled units, raw is the bright mean minus a blend of the peak centre and the dark-region
  // mean, weighted by the dark share ratio (1024 means all cells).
  const int64_t raw = brightMean - (((1024 - ratio) * (2 * peak + 1)) >> 10) - (regionMean * ratio) / 1024;
  if (raw <= 1280) return 0;
  if (raw >= 4480) return 100;
  // The mapping is linear from 1280 to 4480. For example, raw 2880 gives (288000 − 128000)/3200 =
  // 50.
  return static_cast<int32_t>((raw * 100 - 128000) / 3200);
}

}  // namespace

// Runs one statistics pass per frame: clears the histograms, fills them from the LCS map and the
// AE info, then derives the accumulations, the dynamic range and the LV/DR index pairs. LVLookup
// and generateLTC read the results.
void LceCore::getHistInfo() {
  memset(m_u4AEHist, 0, sizeof(m_u4AEHist));
  memset(m_u4ActHist, 0, sizeof(m_u4ActHist));
  memset(m_u4ActAccuHist, 0, sizeof(m_u4ActAccuHist));
  memset(m_u4LCSLumaHist, 0, sizeof(m_u4LCSLumaHist));
  memset(m_u4Act30Hist, 0, sizeof(m_u4Act30Hist));
  memset(m_u4ActFlatHist, 0, sizeof(m_u4ActFlatHist));
  memset(u4AccuLCSLumaHist, 0, sizeof(u4AccuLCSLumaHist));
  memset(u4AccuReverseLCSLumaHist, 0, sizeof(u4AccuReverseLCSLumaHist));
  memset(m_u4LCSLumaHistGma, 0, sizeof(m_u4LCSLumaHistGma));
  memset(u4AccuLCSLumaHistGma, 0, sizeof(u4AccuLCSLumaHistGma));
  memset(m_u4AccuFlatHist, 0, sizeof(m_u4AccuFlatHist));

  calcLCSActHist(m_rProcInfo.rLCSInfo, m_rEnvInfo.rLCETuning);
  rebuildAEHist(m_rProcInfo.rAEInfo, m_rEnvInfo.rLCETuning);

  // Share of the cells in the top k+1 activity bins.
  uint64_t total = 0;
  for (uint32_t v : m_u4ActHist) total += v;
  uint64_t run = 0;
  // Entry k is the per-mille share of cells in activity bins 11−k to 11; calcLCSActHist caps bins
  // at 11.
  for (int k = 0; k < 12; ++k) {
    run += m_u4ActHist[11 - k];
    m_u4ActAccuHist[k] = PerMille(run, total);
  }

  // Re-bins the luma histogram through the sampled gamma, so the Gma histogram counts cells by
  // gamma-encoded level.
  for (int x = 0; x < kLevels; ++x) m_u4LCSLumaHistGma[lce_tbl::gmaOUT2[x]] += m_u4LCSLumaHist[x];

  memcpy(u4AccuLCSLumaHist, m_u4LCSLumaHist, sizeof(u4AccuLCSLumaHist));
  // The returned cell count is the denominator for the reverse accumulation below.
  const uint64_t cells = lce_util::AccumulatePerMille(u4AccuLCSLumaHist, kLevels);
  memcpy(u4AccuLCSLumaHistGma, m_u4LCSLumaHistGma, sizeof(u4AccuLCSLumaHistGma));
  lce_util::AccumulatePerMille(u4AccuLCSLumaHistGma, kLevels);
  uint64_t top = 0;
  for (int k = 0; k < kLevels; ++k) {
    top += m_u4LCSLumaHist[kLevels - 1 - k];
    u4AccuReverseLCSLumaHist[k] = PerMille(top, cells);
  }

  // Groups 32 levels into each of 128 bins, so the flat median comes out on the 32-per-bin scale.
  for (int x = 0; x < kLevels; ++x) m_u4AccuFlatHist[x >> 5] += m_u4ActFlatHist[x];
  lce_util::AccumulatePerMille(m_u4AccuFlatHist, 128);
  m_i4FlatMedianY = static_cast<int32_t>(PercentileSearch128(m_u4AccuFlatHist, 500));

  m_i4DR = SceneDynamicRange();

  const int32_t lv = m_i4LV;
  // l lies in 0..18 and h = l + 1 capped at 18, so both are 18 at the top. For example, lv 57
  // gives 5 and 6. The DCE pair uses steps of 20, capped at 8.
  m_i4LVIdx_L = lv < -9 ? 0 : (lv > 189 ? 18 : lv / 10);
  m_i4LVIdx_H = m_i4LVIdx_L + 1 > 18 ? 18 : m_i4LVIdx_L + 1;
  m_i4DceLVIdx_L = lv < -19 ? 0 : (lv > 179 ? 8 : lv / 20);
  m_i4DceLVIdx_H = m_i4DceLVIdx_L + 1 > 8 ? 8 : m_i4DceLVIdx_L + 1;
  // DR below 90 uses steps of 10; any DR of 90 or more uses the fixed pair 8, 9.
  if (m_i4DR < 90) {
    m_i4DRidx_L = m_i4DR / 10;
    m_i4DRidx_H = m_i4DRidx_L + 1;
  } else {
    m_i4DRidx_L = 8;
    m_i4DRidx_H = 9;
  }
  LCE_DBG("[%s] LVIdx_L:%d, LVIdx_H:%d, m_i4DRidx_L:%d, m_i4DRidx_H:%d\n", "getHistInfo", m_i4LVIdx_L, m_i4LVIdx_H,
          m_i4DRidx_L, m_i4DRidx_H);
}

// Skips a 2-cell border and compares each cell with its four neighbours. A difference in [1, hi)
// counts as flat at or below lo and as active above lo. The largest counted difference divided by
// 128, capped at 11, is the activity bin. Maps smaller than 5×5 or wider than LCE_LCSO_MAX_SIZE
// leave the histograms cleared.
void LceCore::calcLCSActHist(const LCE_LCS_INFO_T& lcs, const QVN_AUTO_LCE_TUNING_T& tune) {
  const int lo = tune.i4HistCCLB;
  const int hi = tune.i4HistCCUB;
  const int w = static_cast<int>(lcs.u4Width);
  const int h = static_cast<int>(lcs.u4Height);
  const size_t pitch = lcs.u4FrameWidth;
  const uint16_t* map = lcs.pLCSO;
  if (map == nullptr || w < 5 || h < 5 || w > LCE_LCSO_MAX_SIZE) return;

  // Difference of each cell to the one below, kept for the next row where it
  // is the difference to the cell above.
  uint16_t vdiff[LCE_LCSO_MAX_SIZE];
  uint8_t act[LCE_LCSO_MAX_SIZE];
  uint8_t flat[LCE_LCSO_MAX_SIZE];
  uint16_t maxd[LCE_LCSO_MAX_SIZE];
  // Seeds vdiff with the row 2 / row 1 difference, which is the upward difference of the first
  // scanned row.
  for (int x = 2; x < w - 2; ++x) {
    const int d = static_cast<int>(map[2 * pitch + x]) - static_cast<int>(map[pitch + x]);
    vdiff[x] = static_cast<uint16_t>(d < 0 ? -d : d);
  }

  uint64_t sum = 0;
  for (int y = 2; y < h - 2; ++y) {
    const uint16_t* row = map + static_cast<size_t>(y) * pitch;
    const uint16_t* below = row + pitch;
    // Classification, free of branches so that the compiler vectorises it.
    for (int x = 2; x < w - 2; ++x) {
      const int c = row[x];
      const int dd = c - static_cast<int>(below[x]);
      const int dl = c - static_cast<int>(row[x - 1]);
      const int dr = c - static_cast<int>(row[x + 1]);
      const int d[4] = {vdiff[x], dd < 0 ? -dd : dd, dl < 0 ? -dl : dl, dr < 0 ? -dr : dr};
      vdiff[x] = static_cast<uint16_t>(d[1]);
      int na = 0, nf = 0, m = 0;
      for (int k = 0; k < 4; ++k) {
        const int counted = (d[k] >= 1) & (d[k] < hi);
        nf += counted & (d[k] <= lo);
        na += counted & (d[k] > lo);
        const int v = counted ? d[k] : 0;
        m = v > m ? v : m;
      }
      act[x] = static_cast<uint8_t>(na);
      flat[x] = static_cast<uint8_t>(nf);
      maxd[x] = static_cast<uint16_t>(m);
    }
    for (int x = 2; x < w - 2; ++x) {
      const int c = row[x];
      const int bin = maxd[x] >> 7;
      ++m_u4ActHist[bin > 11 ? 11 : bin];
      // Each cell value indexes the luma histograms directly.
      ++m_u4LCSLumaHist[c];
      m_u4Act30Hist[c] += act[x];
      m_u4ActFlatHist[c] += flat[x];
      sum += static_cast<uint64_t>(c);
    }
  }
  // This is the mean over the (w−4)·(h−4) scanned cells. w, h ≥ 5 keeps the divisor nonzero.
  m_i4LCSMeanY = static_cast<int32_t>(sum / (static_cast<uint64_t>(h - 4) * static_cast<uint64_t>(w - 4)));
}

void LceCore::rebuildAEHist(const LCE_AE_INFO_T& ae, const QVN_AUTO_LCE_TUNING_T& tune) {
  // Arithmetic shift: the offset is the flare value divided by 16, rounded down.
  m_i4FlareOffset = ae.i2FlareOffset >> 4;
  m_i4LV = ae.i4LV;
  if (tune.i4FlareEnable != 0) {
    // A negative offset shifts nothing; one past the histogram merges it all.
    const int offset = m_i4FlareOffset < 0 ? 0 : (m_i4FlareOffset > 127 ? 127 : m_i4FlareOffset);
    uint64_t merged = 0;
    for (int b = 0; b <= offset; ++b) merged += ae.u4AEHist[b];
    m_u4AEHist[0] = lce_util::SaturatingCast<uint32_t>(merged);
    // Bins 0..offset merge into bin 0 and the rest shift down by offset. For example, offset 3
    // puts bins 0–3 into bin 0 and bin 4 into bin 1. The top offset bins keep the zeros from
    // getHistInfo's memset.
    for (int b = offset + 1; b < LCE_AE_HIST_BINS; ++b) m_u4AEHist[b - offset] = ae.u4AEHist[b];
  } else {
    memcpy(m_u4AEHist, ae.u4AEHist, sizeof(m_u4AEHist));
  }
  LCE_DBG("[%s] FlareEn:%d, i4FlareOffset:%d\n", "rebuildAEHist", tune.i4FlareEnable, m_i4FlareOffset);
}
