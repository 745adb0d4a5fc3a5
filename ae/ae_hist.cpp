// Histogram statistics, feature probability curves and the scene target
// probabilities of a frame.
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
// Two-point curve X1, Y1, X2, Y2 evaluated like the piecewise interpolation.
int32_t curve2(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t v) {
  // Packs the two points into X and Y arrays and evaluates them with NSegIntp using a count of 2,
  // so every two-point curve in this file shares the multi-segment interpolation path.
  int X[2] = {x1, x2};
  int Y[2] = {y1, y2};
  return NSegIntp(X, Y, v, 2);
}
}  // namespace

// Fills spec from a histogram according to spec.u4Mode and returns the sum of level times pixel
// count over the selected pixels. A null histogram returns 0 and leaves spec untouched, and an
// unknown mode zeroes only u4Mean. The other modes set u4Count and u4Mean, and some also set
// u4Level and u4Percent.
uint32_t AeAlgoIp::calHistSts(AE_HIST_SPEC& spec, const uint32_t* pHist, uint32_t u4Bins, int32_t i4Total) {
  if (pHist == nullptr) return 0;
  uint32_t bins = u4Bins;
  // Raising the bin count to 64 means that even a smaller request reads 64 entries from pHist, so
  // the caller's buffer must hold at least 64.
  if (bins < 64) {
    bins = 64;
    AE_LOGD("[%s] bins data out of range : %d, modified to 64 bins", __func__, u4Bins);
  }
  uint32_t total = static_cast<uint32_t>(i4Total);
  // A total of -1 asks for the pixel total to be summed from the bins themselves; any other value
  // is taken as given.
  if (i4Total == -1) {
    total = 0;
    for (uint32_t i = 0; i < bins; ++i) total += pHist[i];
  }
  // step scales a bin index to the 0..255 level range: 256 bins give step 1, and 64 bins give step
  // 4.
  const uint32_t step = 256 / bins;
  // u4Percent is in per-mille of the total, and 64-bit arithmetic keeps the product from
  // overflowing; e.g. total 10000 with u4Percent 50 gives a target of 500 pixels.
  const uint32_t target = static_cast<uint32_t>(static_cast<uint64_t>(total) * spec.u4Percent / 1000);
  uint32_t sum = 0, count = 0;
  switch (spec.u4Mode) {
    case AE_HIST_MODE_PERCENT: {
      uint32_t stop = 0;
      if (spec.u4Dir == AE_HIST_DIR_DARK) {
        uint32_t cum = 0;
        stop = bins;
        for (uint32_t i = 0; i < bins; ++i) {
          // Walking up from bin 0, the bin that pushes the running count past target adds only its
          // remainder, so count ends at exactly target. For example, with bins 300 and 400 and a
          // target of 500, bin 1 adds step*1*200 and stop becomes 1. Because the test is strict, a
          // bin that lands exactly on target is taken whole and the walk goes on.
          if (cum + pHist[i] > target) {
            sum += step * i * (target - cum);
            cum = target;
            stop = i;
            break;
          }
          sum += step * i * pHist[i];
          cum += pHist[i];
        }
        // If target is never crossed, stop stays at bins and count is every pixel walked.
        count = cum;
      } else if (spec.u4Dir == AE_HIST_DIR_BRIGHT) {
        uint32_t cum = 0;
        stop = 0;
        bool hit = false;
        // This is the mirror of the dark walk, going down from the top bin; if target is never
        // crossed, stop is 0.
        for (int32_t i = static_cast<int32_t>(bins) - 1; i >= 0; --i) {
          if (cum + pHist[i] > target) {
            sum += step * i * (target - cum);
            cum = target;
            stop = static_cast<uint32_t>(i);
            hit = true;
            break;
          }
          sum += step * i * pHist[i];
          cum += pHist[i];
        }
        if (!hit) stop = 0;
        count = cum;
      }
      // Converts the stop bin back to the 0..256 scale with rounding; e.g. stop 32 of 64 bins
      // gives (8192+32)/64 = 128. A direction that is neither dark nor bright leaves stop, sum and
      // count at 0.
      spec.u4Level = (stop * 256 + bins / 2) / bins;
      break;
    }
    case AE_HIST_MODE_POSITION: {
      // i4Position is a level on the 0..256 scale, and it is turned into a bin index. The 64-bit
      // product avoids overflow, and the division truncates toward zero.
      const int64_t pb = static_cast<int64_t>(spec.i4Position) * bins;
      const int32_t limit = static_cast<int32_t>(pb / 256);
      int64_t stop;  // one beyond the limit, which may be a limit of int
      if (spec.u4Dir == AE_HIST_DIR_DARK) {
        // Since pb/256 truncates toward zero, pb from -255 to -1 still gives limit 0 and counts
        // bin 0. Only pb of -256 or below counts nothing and puts the level at 0.
        if (pb < -255) {
          stop = 0;
        } else {
          // Bins beyond the histogram hold nothing.
          const int32_t last = std::min(limit, static_cast<int32_t>(bins) - 1);
          for (int32_t i = 0; i <= last; ++i) {
            sum += step * static_cast<uint32_t>(i) * pHist[i];
            count += pHist[i];
          }
          // stop is one past the last bin included, so the level marks the first position left
          // out; e.g. with 256 bins, position 100 sums bins 0..100 and gives level 101.
          stop = static_cast<int64_t>(limit) + 1;
        }
      } else {
        // A limit above the last bin selects nothing for the bright side. Otherwise bins from the
        // top down to max(limit, 0) are summed and stop sits one below limit.
        if (limit > static_cast<int32_t>(bins) - 1) {
          stop = static_cast<int32_t>(bins) - 1;
        } else {
          for (int32_t i = static_cast<int32_t>(bins) - 1; i >= std::max(limit, 0); --i) {
            sum += step * static_cast<uint32_t>(i) * pHist[i];
            count += pHist[i];
          }
          stop = static_cast<int64_t>(limit) - 1;
        }
      }
      spec.u4Level = static_cast<uint32_t>((stop * 256 + bins / 2) / bins);
      break;
    }
    case AE_HIST_MODE_RANGE: {
      // The requested bin range is clipped to the histogram, and u4Level is not written in this
      // mode. A range with lo greater than hi counts nothing.
      const int32_t lo = std::max(spec.i4LowBin, 0);
      const int32_t hi = std::min(spec.i4HighBin, static_cast<int32_t>(bins) - 1);
      for (int32_t i = lo; i <= hi; ++i) {
        sum += step * static_cast<uint32_t>(i) * pHist[i];
        count += pHist[i];
      }
      break;
    }
    case AE_HIST_MODE_PEAK: {
      uint32_t peak = 0;
      // The strict > keeps the lowest index among tied peaks.
      for (uint32_t i = 1; i < bins; ++i)
        if (pHist[i] > pHist[peak]) peak = i;
      // The window spans 2*u4HalfWidth+1 bins starting at peak minus the half width. At the low
      // edge it shifts instead of shrinking, e.g. peak 1 with half width 3 gives bins 0..6 and
      // level 3. At the high edge it is only cut.
      const uint32_t lo = peak > spec.u4HalfWidth ? peak - spec.u4HalfWidth : 0;
      const uint64_t hiWide = static_cast<uint64_t>(lo) + 2ull * spec.u4HalfWidth;
      const uint32_t hi = static_cast<uint32_t>(std::min<uint64_t>(bins - 1, hiWide));
      for (uint32_t i = lo; i <= hi; ++i) {
        // Unlike the other modes, this sum weights by the bin index rather than step*i, so u4Mean
        // here is in bin units.
        sum += i * pHist[i];
        count += pHist[i];
      }
      spec.u4Level = (lo + hi) / 2;
      break;
    }
    default:
      spec.u4Mean = 0;
      return 0;
  }
  if (spec.u4Mode != AE_HIST_MODE_PERCENT) {
    // Outside percent mode, u4Percent is overwritten with the per-mille share that was counted,
    // rounded; e.g. 250 of 1000 pixels gives 250.
    spec.u4Percent = total != 0 ? static_cast<uint32_t>((static_cast<uint64_t>(count) * 1000 + total / 2) / total) : 0;
  }
  spec.u4Count = count;
  // When nothing was counted, the mean falls back to u4Level for a nonzero u4Dir, and to 0
  // otherwise.
  spec.u4Mean = count != 0 ? sum / count : (spec.u4Dir != 0 ? spec.u4Level : 0);
  return sum;
}

// Chooses the DL, RL, DH, RH endpoints for a feature and maps the BV through OneSegIntp. A feature
// without a case keeps DL = DH = 0 and RL = RH = 1024.
int32_t AeAlgoIp::getProbByBV(int32_t i4BV, AE_FEATURE_TARGET eFeature) {
  const Tuning t = tuning(m_pAETuning);
  int32_t DL = 0, DH = 0, RL = 1024, RH = 1024;
  // Scene curves are stored as DL, RL, DH, RH, while the tuning words run DL, DH, RL, RH, so the
  // two loaders assign the values in different orders.
  auto fromScene = [&](const int32_t* c) { DL = c[0], RL = c[1], DH = c[2], RH = c[3]; };
  auto fromTuning = [&](size_t w) { DL = t.word(w), DH = t.word(w + 1), RL = t.word(w + 2), RH = t.word(w + 3); };
  switch (eFeature) {
    case AE_FEATURE_ABL_BV: fromScene(m_rSceneTuning.ABLBVCurve); break;
    case AE_FEATURE_ABL_ABSDIFF_BV: fromTuning(1092); break;
    case AE_FEATURE_HS_BV: fromTuning(1083); break;
    case AE_FEATURE_NS_BV: fromScene(m_rSceneTuning.NSBVCurve); break;
    case AE_FEATURE_NS_CDF_BV: fromTuning(1067); break;
    case AE_FEATURE_RESERVED5: fromScene(m_rSceneTuning.ReservedBVCurve); break;
    default: break;
  }
  const int32_t r = OneSegIntp(DL, DH, RL, RH, i4BV);
  AE_LOGD_LV(AE_LV(7) || AE_LV(8) || AE_LV(9), "[%s] Ratio: %d, LV:%d  DL:%d, DH:%d, RL:%d, RH:%d feature:%d\n",
             __func__, r, i4BV, DL, DH, RL, RH, eFeature);
  return r;
}

int32_t AeAlgoIp::getTargetProbs(int32_t i4Value, AE_TARGET eTarget) {
  const Tuning t = tuning(m_pAETuning);
  // c holds X1, Y1, X2, Y2 for curve2, and a target without a branch evaluates an all-zero curve.
  int32_t c[4] = {0, 0, 0, 0};
  const AE_SCENE_TUNING_T& s = m_rSceneTuning;
  auto take = [&c](const int32_t* p) { memcpy(c, p, sizeof(c)); };
  // Entries 0..6 are never read, because targets 0..6 take the named branches above.
  static const uint16_t kHdrWords[25] = {0,    0,    0,    0,    0,    0,    0,    1593, 1601, 1609, 1488, 1447, 1451,
                                         1457, 1461, 1433, 1437, 1441, 1625, 1630, 1634, 1639, 1643, 1648, 1652};
  const int e = static_cast<int>(eTarget);
  if (e == 0) take(s.COEOuterYCurve);
  else if (e == 1) take(s.COEDiffCurve);
  else if (e == 2) take(s.ABLDiffCurve);
  else if (e == 3) {
    // The words are reordered to X1 = 1088, Y1 = 1090, X2 = 1089, Y2 = 1091, the same order
    // calTargetProbs uses for its tuning-based ABL curve.
    c[0] = t.word(1088), c[2] = t.word(1089), c[1] = t.word(1090), c[3] = t.word(1091);
  } else if (e == 4) {
    take(s.HSFlatCurve);
    // When word 1096 is 0, X2 can only be lowered, since getHSAdaptiveProbThd takes minimums.
    if (t.word(1096) == 0) getHSAdaptiveProbThd(c[2]);
  } else if (e == 5) take(s.HSColorCurve);
  else if (e == 6) take(s.NSFlatCurve);
  else if (e >= 7 && e <= 24) {
    // Each target from 7 to 24 reads four consecutive tuning words starting at its table entry.
    for (int k = 0; k < 4; ++k) c[k] = t.word(kHdrWords[e] + k);
  }
  return curve2(c[0], c[1], c[2], c[3], i4Value);
}

void AeAlgoIp::getAEStatisticData_v2p0() {
  getHistgramInfo();
  calTargetProbs();
}

// Walks the full 256-bin histogram down from the top until the count reaches T/200, that is 0.5%
// of pixels, and records that bin. For example, T = 20000 stops once 100 pixels are found. The
// level stays 0xFFFFFFFF if the bins never reach that count.
void AeAlgoIp::getHistgramInfo() {
  const uint32_t T = m_u4FullYCount;
  uint32_t level = 0xFFFFFFFFu, sum = 0;
  for (int32_t k = 255; k >= 0; --k) {
    sum += m_rHist.Full[k];
    if (sum >= T / 200) {
      level = static_cast<uint32_t>(k);
      break;
    }
  }
  // When bin 255 alone meets the threshold, the level is pushed above 255 by that bin's share,
  // where r is 128 per percent. A 5% share gives r = 640 and a level of 256 + 512/64 = 264. Shares
  // up to 1% keep 255.
  if (level == 255 && T != 0) {
    const uint32_t r = static_cast<uint32_t>(static_cast<uint64_t>(m_rHist.Full[255]) * 12800 / T);
    if (r >= 129) level = std::min(256u + (r - 128) / 64, 512u);
  }
  m_sHistInfo.u4BrightLevel = level;
}

// Only ever lowers i4Thd, using two optional limits. Both read probabilities from m_rSceneProb
// that calTargetProbs refreshes after its step 5 call to this method, so they hold the previous
// run's values.
void AeAlgoIp::getHSAdaptiveProbThd(int32_t& i4Thd) {
  const Tuning t = tuning(m_pAETuning);
  const AE_SCENE_TUNING_T& s = m_rSceneTuning;
  const int32_t x2 = s.HSFlatCurve[2];
  int32_t greyThd = 0, bvThd = 0;
  // The unsigned comparison applies the grey-text limit only when that threshold does not exceed
  // X2 of the flat curve. HS_ColorProb, bounded by the colour curve's output values [3] and [1],
  // picks a point between x2 and the grey-text threshold.
  if (s.bHSColorEnable != 0 && static_cast<uint32_t>(s.i4HSGreyTextThd) <= static_cast<uint32_t>(x2)) {
    greyThd = OneSegIntp(s.HSColorCurve[3], s.HSColorCurve[1], x2, s.i4HSGreyTextThd, m_rSceneProb.HS_ColorProb);
    i4Thd = std::min(i4Thd, greyThd);
  }
  const int32_t blueSkyThd = t.word(1082);
  if (t.word(1079) == 1 && static_cast<uint32_t>(blueSkyThd) <= static_cast<uint32_t>(x2)) {
    // HSBVCurve is stored DL, DH, RL, RH.
    bvThd = OneSegIntp(t.word(1085), t.word(1086), x2, blueSkyThd, m_rSceneProb.HS_BVProb);
    // bvThd is computed whenever the BV factor is enabled, but it is applied only when blue sky is
    // detected.
    if (isAEBlueSkyDet() == 1) i4Thd = std::min(i4Thd, bvThd);
  }
  AE_LOGD_LV(AE_LV(8) || AE_LV(9), "[%s] Adaptive THD:%d, GreyText THD:%d, BV THD: %d", __func__, i4Thd, greyThd, bvThd);
}

void AeAlgoIp::calTargetProbs() {
  const Tuning t = tuning(m_pAETuning);
  const AE_SCENE_TUNING_T& s = m_rSceneTuning;
  AE_SCENE_PROB_T& p = m_rSceneProb;
  const int32_t bv = m_i4RealBVx1000;
  AE_HIST_SPEC h{};
  auto stat = [&](const uint32_t* hist, uint32_t total, uint32_t dir, uint32_t mode, uint32_t pct, int32_t pos) {
    // Resetting h on each call keeps fields from one statistic out of the next, and every call
    // uses 256 bins with the given total.
    memset(&h, 0, sizeof(h));
    h.u4Dir = dir;
    h.u4Mode = mode;
    h.u4Percent = pct;
    h.i4Position = pos;
    calHistSts(h, hist, 256, static_cast<int32_t>(total));
    return h;
  };
  // 1. Dark level of the centre.
  m_u4ABLDarkY = stat(m_rHist.Central, m_u4CentralYCount, 0, 0, static_cast<uint32_t>(s.u4ABLDarkPcent), 0).u4Mean;
  // 2. Backlight statistics.
  getSceneSts(&m_pu4AEBlock[0][0], 5, 5);
  // 3. Backlight probability.
  p.ABL_DIFF = m_sSceneSts.m_i4ABLDiff;
  p.BV = bv;
  // A measured difference other than MaxEVDiff uses tuning words 1088..1091 and the
  // absolute-difference BV curve. Otherwise the scene ABL curves are used.
  if (m_sSceneSts.m_i4ABLDiff != m_sSceneSts.MaxEVDiff) {
    p.ABL_DiffProb = curve2(t.word(1088), t.word(1090), t.word(1089), t.word(1091), p.ABL_DIFF);
    p.ABL_BVProb = getProbByBV(bv, AE_FEATURE_ABL_ABSDIFF_BV);
  } else {
    p.ABL_DiffProb = curve2(s.ABLDiffCurve[0], s.ABLDiffCurve[1], s.ABLDiffCurve[2], s.ABLDiffCurve[3], p.ABL_DIFF);
    p.ABL_BVProb = getProbByBV(bv, AE_FEATURE_ABL_BV);
  }
  p.ABL_Product = p.ABL_DiffProb * p.ABL_BVProb;
  // The product of two probabilities is divided by 1024 with rounding; e.g. 768 and 512 give
  // (393216+512)/1024 = 384.
  p.ABL_P = (p.ABL_Product + 512) / 1024;
  // 4. Highlight levels.
  p.HS_DarkY = stat(m_rRGBHist.RGB, m_u4RGBCount, 0, 0, static_cast<uint32_t>(s.u4HSDarkPcent), 0).u4Mean;
  p.HS_BrightY = stat(m_rRGBHist.RGB, m_u4RGBCount, 1, 0, static_cast<uint32_t>(s.u4HSBrightPcent), 0).u4Mean;
  // The difference is kept signed here, while the night-scene difference below takes the absolute
  // value.
  p.HS_Diff = Lum(p.HS_BrightY) - Lum(p.HS_DarkY);
  m_u4HSDiffCopy = static_cast<uint32_t>(p.HS_Diff);
  // 5. Flatness with the adaptive threshold.
  int32_t x2 = s.HSFlatCurve[2];
  // Only the local copy of X2 is lowered, so the scene tuning itself is unchanged.
  if (t.word(1096) == 0) getHSAdaptiveProbThd(x2);
  p.HS_FlatProb = curve2(s.HSFlatCurve[0], s.HSFlatCurve[1], x2, s.HSFlatCurve[3], p.HS_Diff);
  // 6, 7. Colour and BV factors.
  if (s.bHSColorEnable != 0) {
    // With colour disabled, HS_COLOR and HS_ColorProb keep whatever they held before. HS_BV and
    // HS_BVProb below behave the same way when word 1079 is not 1.
    p.HS_COLOR = static_cast<int32_t>(m_u4SceneColorDist);
    p.HS_ColorProb = curve2(s.HSColorCurve[0], s.HSColorCurve[1], s.HSColorCurve[2], s.HSColorCurve[3], p.HS_COLOR);
  }
  if (t.word(1079) == 1) {
    p.HS_BV = bv;
    p.HS_BVProb = getProbByBV(bv, AE_FEATURE_HS_BV);
  }
  // 8. Centre against surround.
  p.Orig_Y = static_cast<int32_t>(m_sSceneSts.m_u4COEOuterY);
  p.Prob_OuterY = curve2(s.COEOuterYCurve[0], s.COEOuterYCurve[1], s.COEOuterYCurve[2], s.COEOuterYCurve[3], p.Orig_Y);
  p.Orig_Diff = m_sSceneSts.m_i4COEDiff;
  p.Prob_Diff = curve2(s.COEDiffCurve[0], s.COEDiffCurve[1], s.COEDiffCurve[2], s.COEDiffCurve[3], p.Orig_Diff);
  // COE_P combines the two centre-against-surround probabilities with the same rounded /1024 as
  // ABL_P.
  p.COE_P = (p.Prob_OuterY * p.Prob_Diff + 512) / 1024;
  // 9. Night-scene flatness.
  p.NS_DarkY = stat(m_rRGBHist.RGB, m_u4RGBCount, 0, 0, static_cast<uint32_t>(s.u4NSDarkPcent), 0).u4Mean;
  p.NS_BrightY = stat(m_rRGBHist.RGB, m_u4RGBCount, 1, 0, static_cast<uint32_t>(s.u4NSBrightPcent), 0).u4Mean;
  p.NS_AbsDiff = iabs(Lum(p.NS_BrightY) - Lum(p.NS_DarkY));
  p.NS_FlatProb = curve2(s.NSFlatCurve[0], s.NSFlatCurve[1], s.NSFlatCurve[2], s.NSFlatCurve[3], p.NS_AbsDiff);
  // 10, 11. Night-scene BV and percentile.
  p.NS_BV = bv;
  p.NS_BVProb = getProbByBV(bv, AE_FEATURE_NS_BV);
  // The percentile refinement needs a nonzero BV probability, word 1065 set to 1 and exposure
  // table info. Its percentage, word 1066, is in calHistSts per-mille units.
  if (p.NS_BVProb != 0 && t.word(1065) == 1 && m_pAEPLineInfo != nullptr) {
    const uint32_t pct = t.uword(1066);
    // This takes u4Level, the position on the 0..256 scale where the dark percentile is reached,
    // not the mean.
    p.NS_CDF_Y = static_cast<int32_t>(stat(m_rHist.Full, m_u4FullYCount, 0, 0, pct, 0).u4Level);
    // The terms are combined in 64 bits and saturated into int32.
    p.CDF_BV = aeint::SaturatingCast<int32_t>(
        static_cast<int64_t>(Lum(static_cast<uint32_t>(p.NS_CDF_Y))) - Lum(47) - m_i4EvDiffFrac -
        static_cast<int32_t>(m_u4EVBase * m_u4IndexF) +
        (static_cast<int64_t>(m_pAEPLineInfo->i4MaxBV) - i4BVOffset) * 100);
    p.Prob_NS_CDF = getProbByBV(p.CDF_BV, AE_FEATURE_NS_CDF_BV);
    // Unlike ABL_P and COE_P, this product is divided by 1024 without rounding.
    p.Prob_NS = p.NS_BVProb * p.Prob_NS_CDF / 1024;
    AE_LOGD_LV(AE_LV(6) || AE_LV(8) || AE_LV(9),
               "[%s]  NS, u4Pcent NS_CDF_Y/Prob_NS_CDF/Prob_NS_BV/Prob_NS /CDF_BV /%d/%d/%d/%d/%d/%d\n", __func__, pct,
               p.NS_CDF_Y, p.Prob_NS_CDF, p.NS_BVProb, p.Prob_NS, p.CDF_BV);
  } else {
    if (p.NS_BVProb != 0 && t.word(1065) == 1) AE_LOGE("no exposure table record, night-scene percentile skipped\n");
    // Without the percentile step, the night-scene probability is the BV probability alone.
    p.Prob_NS = p.NS_BVProb;
  }
  // 12. Histogram convergence counts.
  if (t.word(1124) == 1) {
    // The previous counts are saved before being overwritten, so both this frame's and the last
    // frame's bright and dark counts are available.
    m_u4PrevHistBrightCnt = m_u4HistBrightCnt;
    m_u4PrevHistDarkCnt = m_u4HistDarkCnt;
    m_u4HistBrightCnt = stat(m_rHist.Full, m_u4FullYCount, 1, 1, 0, t.word(1126)).u4Count;
    m_u4HistDarkCnt = stat(m_rHist.Full, m_u4FullYCount, 0, 1, 0, t.word(1127)).u4Count;
  }
  AE_LOGD("[%s][ABL, ABL_DIFF(%d):%d/BV(%d):%d/P:%d],[HS,  HS_FLAT(Y[%d, %d] Diff:%d):Prob:%d, HS_COLOR(%d):%d, "
          "HS_BV(%d):%d ],[COEP,Orig_Y:%d, Prob_OuterY:%d, Orig_Diff:%d, Prob_Diff:%d, COE_P:%d],[NS,  NS_BV(%d):%d "
          "Prob:%d, NS_FLAT(Y[%d,%d],Diff:%d):Prob:%d],\n",
          __func__, p.ABL_DIFF, p.ABL_DiffProb, p.BV, p.ABL_BVProb, p.ABL_P, p.HS_DarkY, p.HS_BrightY, p.HS_Diff,
          p.HS_FlatProb, p.HS_COLOR, p.HS_ColorProb, p.HS_BV, p.HS_BVProb, p.Orig_Y, p.Prob_OuterY, p.Orig_Diff,
          p.Prob_Diff, p.COE_P, p.NS_BV, p.NS_BVProb, p.Prob_NS, p.NS_BrightY, p.NS_DarkY, p.NS_AbsDiff,
          p.NS_FlatProb);
  // The three control words are copied from the scene tuning along with the probabilities.
  p.u4HSCtrl = s.u4HSCtrl;
  p.u4COECtrl = s.u4COECtrl;
  p.u4ABLCtrl = s.u4ABLCtrl;
}

}  // namespace NS3A
