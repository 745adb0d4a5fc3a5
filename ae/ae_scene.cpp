// Scene block statistics: backlight and centre statistics, weighted means,
// colour distance, blue sky and the frame's BV.
#include <string.h>

#include "ae_algo.h"
#include "ae_internal.h"
#include "ae_log.h"
#include "ae_record.h"

using namespace NS3A::aerec;

namespace NS3A {

using aeint::lumIdx;

namespace {
// 15x15 backlight weights: 10 on the outer two rings, 5 on the next two, 1 inside.
int32_t blWeight15(int r, int c) {
  // Folds an index 0..14 onto its distance from the nearer edge, so 3 gives 3 and 12 gives 2; the
  // largest value is 7, at the middle row or column.
  auto ring = [](int v) { return v < 7 ? v : 14 - v; };
  // The cell's ring is the smaller of its row and column distances, so cell (2,10) has distances 2
  // and 4, ring 2, and weight 5.
  const int d = ring(r) < ring(c) ? ring(r) : ring(c);
  return d <= 1 ? 10 : (d <= 3 ? 5 : 1);
}
// Peaks at 128 in the middle and is symmetric on both axes; only the centre cells of each 5x5
// region read it.
const int32_t kCentreW5[5][5] = {{43, 65, 74, 65, 43},
                                 {65, 98, 112, 98, 65},
                                 {74, 112, 128, 112, 74},
                                 {65, 98, 112, 98, 65},
                                 {43, 65, 74, 65, 43}};
struct Cell {
  int r, c;
};
// Background cells are averaged with equal weight and centre cells with kCentreW5 weights; nbg and
// nce say how many of the fixed slots are filled.
struct Region5 {
  Cell bg[11];
  int nbg;
  Cell ce[4];
  int nce;
};
// k=0..3 are the top, bottom, right and left bands, with 9 or 11 background cells and a 3-cell
// centre line; k=4..7 are 5-cell L shapes at the top-right, bottom-right, bottom-left and top-left
// corners, each with a 2x2 centre block shifted away from its corner.
const Region5 kRegions5[8] = {
    {{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 0}, {1, 4}, {2, 0}, {2, 4}}, 9, {{1, 2}, {2, 2}, {3, 2}}, 3},
    {{{4, 0}, {4, 1}, {4, 2}, {4, 3}, {4, 4}, {2, 0}, {2, 4}, {3, 0}, {3, 4}}, 9, {{1, 2}, {2, 2}, {3, 2}}, 3},
    {{{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 1}, {4, 2}, {4, 3}, {4, 4}},
     11,
     {{2, 1}, {2, 2}, {2, 3}},
     3},
    {{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {4, 1}, {4, 2}, {4, 3}},
     11,
     {{2, 1}, {2, 2}, {2, 3}},
     3},
    {{{0, 2}, {0, 3}, {0, 4}, {1, 4}, {2, 4}}, 5, {{2, 1}, {2, 2}, {3, 1}, {3, 2}}, 4},
    {{{2, 4}, {3, 4}, {4, 2}, {4, 3}, {4, 4}}, 5, {{1, 1}, {1, 2}, {2, 1}, {2, 2}}, 4},
    {{{2, 0}, {3, 0}, {4, 0}, {4, 1}, {4, 2}}, 5, {{1, 2}, {1, 3}, {2, 2}, {2, 3}}, 4},
    {{{0, 0}, {0, 1}, {0, 2}, {1, 0}, {2, 0}}, 5, {{2, 2}, {2, 3}, {3, 2}, {3, 3}}, 4},
};
// Inclusive row start, row end, column start and column end on the 15x15 grid, in the same eight
// directions as kRegions5; each band covers nine of the fifteen rows or columns.
const int kRegion15[8][4] = {{0, 8, 0, 14}, {6, 14, 0, 14}, {0, 14, 6, 14}, {0, 14, 0, 8},
                             {0, 8, 6, 14}, {6, 14, 6, 14}, {6, 14, 0, 8}, {0, 8, 0, 8}};
// Blue-sky history shared by every exposure object.
int32_t s_bSkyState;
// Consecutive qualifying calls while the sky state is 0.
uint32_t s_u4SkyCount;
}  // namespace

// Fills m_sSceneSts from scratch with, for eight directions, a background luminance (BGY), a dark
// or centre luminance (DGY) and their difference of log entries, then the centre-versus-surround
// difference of the 5x5 grid.
int32_t AeAlgoIp::getSceneSts(const uint32_t* pGrid5x5, uint32_t u4RowLen, uint32_t /*u4Dim2*/) {
  memset(&m_sSceneSts, 0, sizeof(m_sSceneSts));
  AE_SCENE_STS_T& s = m_sSceneSts;
  // These pointer tables map one index k, from 0 to 7, onto the two four-element arrays, so each
  // loop below indexes only k.
  int32_t* DGY[8] = {&s.DGY0[0], &s.DGY0[1], &s.DGY0[2], &s.DGY0[3], &s.DGY1[0], &s.DGY1[1], &s.DGY1[2], &s.DGY1[3]};
  int32_t* BGY[8] = {&s.BGY0[0], &s.BGY0[1], &s.BGY0[2], &s.BGY0[3], &s.BGY1[0], &s.BGY1[1], &s.BGY1[2], &s.BGY1[3]};
  const Tuning t = tuning(m_pAETuning);
  // Without a caller grid, the object's own 5x5 block array with a row length of 5 is read; a
  // caller may pass a wider row length to read a 5x5 window of a larger grid.
  if (pGrid5x5 == nullptr) pGrid5x5 = &m_pu4AEBlock[0][0];
  if (u4RowLen == 0) u4RowLen = 5;
  auto g5 = [&](int r, int c) -> int64_t { return pGrid5x5[r * u4RowLen + c]; };
  // The 15x15 path reads m_pu4AEv4p0Block for the background and takes DGY straight from
  // m_u4ABLDarkY; the 5x5 grid is then used only for the centre statistics at the end.
  if (t.word(tw::kSceneGrid15) == 1) {
    for (int k = 0; k < 8; ++k) {
      int64_t sum = 0, ws = 0;
      for (int r = kRegion15[k][0]; r <= kRegion15[k][1]; ++r)
        for (int c = kRegion15[k][2]; c <= kRegion15[k][3]; ++c) {
          // The central 5x5 cells (rows and columns 5..9) are skipped, so the background never
          // includes the centre.
          if (r >= 5 && r <= 9 && c >= 5 && c <= 9) continue;
          const int32_t w = blWeight15(r, c);
          sum += static_cast<int64_t>(w) * m_pu4AEv4p0Block[r * 15 + c];
          ws += w;
        }
      *BGY[k] = ws != 0 ? static_cast<int32_t>(sum / ws) : 0;
      *DGY[k] = static_cast<int32_t>(m_u4ABLDarkY);
    }
  } else {
    for (int k = 0; k < 8; ++k) {
      const Region5& rg = kRegions5[k];
      int64_t sum = 0;
      for (int i = 0; i < rg.nbg; ++i) sum += g5(rg.bg[i].r, rg.bg[i].c);
      *BGY[k] = static_cast<int32_t>(sum / rg.nbg);
      int64_t cs = 0, cw = 0;
      for (int i = 0; i < rg.nce; ++i) {
        const int32_t w = kCentreW5[rg.ce[i].r][rg.ce[i].c];
        cs += w * g5(rg.ce[i].r, rg.ce[i].c);
        cw += w;
      }
      const int32_t centre = cw != 0 ? static_cast<int32_t>(cs / cw) : 0;
      *DGY[k] = static_cast<int32_t>((static_cast<uint32_t>(centre) + m_u4ABLDarkY) >> 1);
    }
  }
  // maxDiff starts at 0, so it never goes negative; absMax holds the largest magnitude, whatever
  // its sign.
  int32_t maxDiff = 0, absMax = 0;
  for (int k = 0; k < 8; ++k) {
    s.m_i4BLDiff[k] = static_cast<int32_t>(LumLog2x1000[lumIdx(static_cast<uint32_t>(*BGY[k]))]) -
                      static_cast<int32_t>(LumLog2x1000[lumIdx(static_cast<uint32_t>(*DGY[k]))]);
    if (s.m_i4BLDiff[k] > maxDiff) maxDiff = s.m_i4BLDiff[k];
    const int32_t a = s.m_i4BLDiff[k] < 0 ? -s.m_i4BLDiff[k] : s.m_i4BLDiff[k];
    if (a > absMax) absMax = a;
  }
  s.MaxEVDiff = maxDiff;
  s.absMaxEVDiff = absMax;
  const bool lv = AE_LV(6) || AE_LV(8) || AE_LV(9);
  AE_LOGD_LV(lv,
             "[%s] Backlight Info (Diff/BGY/DGY) 0:%d/%d/%d, 1:%d/%d/%d, 2:%d/%d/%d, 3:%d/%d/%d,4:%d/%d/%d, "
             "5:%d/%d/%d,6:%d/%d/%d,7:%d/%d/%d\n",
             __func__, s.m_i4BLDiff[0], *BGY[0], *DGY[0], s.m_i4BLDiff[1], *BGY[1], *DGY[1], s.m_i4BLDiff[2], *BGY[2],
             *DGY[2], s.m_i4BLDiff[3], *BGY[3], *DGY[3], s.m_i4BLDiff[4], *BGY[4], *DGY[4], s.m_i4BLDiff[5], *BGY[5],
             *DGY[5], s.m_i4BLDiff[6], *BGY[6], *DGY[6], s.m_i4BLDiff[7], *BGY[7], *DGY[7]);
  // absMax exceeds maxDiff only when some negative difference is larger in size than every
  // positive one; for example, diffs with a maximum of 300 and a minimum of -900, with
  // ABLDiffCurve[0] at 500, give m_i4ABLDiff = 900.
  if (t.word(tw::kABLAbsDiffEn) == 1 && absMax > maxDiff && maxDiff < m_rSceneTuning.ABLDiffCurve[0]) {
    s.m_i4ABLDiff = absMax;
    AE_LOGD_LV(lv, "[%s]ABL EnableabsDiff, MaxEVDiff :%d, absMaxEVDiff :%d\n", __func__, maxDiff, absMax);
  } else {
    s.m_i4ABLDiff = maxDiff;
  }
  // Sums the 24 cells around the centre of the 5x5 grid, and divides by 24 below.
  int64_t outer = 0;
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 5; ++c)
      if (!(r == 2 && c == 2)) outer += g5(r, c);
  s.m_u4COEOuterY = static_cast<uint32_t>(outer / 24);
  s.m_u4COEInnerY = static_cast<uint32_t>(g5(2, 2));
  s.m_i4COEDiff = static_cast<int32_t>(LumLog2x1000[lumIdx(s.m_u4COEInnerY)]) -
                  static_cast<int32_t>(LumLog2x1000[lumIdx(s.m_u4COEOuterY)]);
  AE_LOGD_LV(lv, "[%s] COEP Outer/Inner/Diff:%d/%d/%d \n", __func__, s.m_u4COEOuterY, s.m_u4COEInnerY, s.m_i4COEDiff);
  return 0;
}

int32_t AeAlgoIp::getMeanWExp(const int32_t* pValue, const int32_t* pWeight, uint32_t rs, uint32_t cs, uint32_t re,
                              uint32_t ce, uint32_t rowLen, uint32_t /*unused*/, uint32_t hrs, uint32_t hcs,
                              uint32_t hre, uint32_t hce) {
  if (pValue == nullptr || rs > re) return 0;
  const bool holeIsRect = hrs == rs && hcs == cs && hre == re && hce == ce;
  int64_t sum = 0, ws = 0;
  for (uint32_t r = rs; r <= re; ++r)
    for (uint32_t c = cs; c <= ce; ++c) {
      if (!holeIsRect && r >= hrs && r <= hre && c >= hcs && c <= hce) continue;
      const size_t i = static_cast<size_t>(r) * rowLen + c;
      if (pWeight != nullptr) {
        sum += static_cast<int64_t>(pWeight[i]) * pValue[i];
        ws += pWeight[i];
      } else {
        sum += pValue[i];
        ws += 1;
      }
    }
  return ws != 0 ? static_cast<int32_t>(sum / ws) : 0;
}

// Uses the same first-order filter as calSceneColorDistance, but on caller-given RGB; black input
// resets the distance to 0 without touching the previous value, and the result is always 1.
int32_t AeAlgoIp::getxy4096(uint32_t R, uint32_t G, uint32_t B) {
  if (R == 0 && G == 0 && B == 0) {
    m_u4SceneColorDist = 0;
    return 1;
  }
  m_u4PrevSceneColorDist = m_u4SceneColorDist;
  const uint32_t d = aeint::sceneColorDist(R, G, B);
  // A quarter of the new distance plus three quarters of the last, rounded; d=400 and a previous
  // value of 200 give (400+600+2)/4 = 250.
  m_u4SceneColorDist = (d + 3 * m_u4PrevSceneColorDist + 2) / 4;
  return 1;
}

// Hysteresis detector on the scene RGB means, with entry and exit margins from two bytes of one
// tuning word; the state and count are shared across calls, and the answer is also stored in
// m_bIsBlueSky.
int32_t AeAlgoIp::isAEBlueSkyDet() {
  const Tuning t = tuning(m_pAETuning);
  const uint32_t inThd = t.u8(tw::kSkyThdWord * 4), outThd = t.u8(tw::kSkyThdWord * 4 + 1);
  const uint32_t R = m_u4SceneSumR, G = m_u4SceneSumG, B = m_u4SceneSumB;
  int32_t answer = 0;
  if (s_bSkyState == 0) {
    // Entry needs B in 51..229, with both R and G below B by more than inThd percent of B; with
    // B=150 and inThd=20 the margin is 30, so R=100 passes (130 < 150).
    const bool q = B >= 51 && B <= 229 && R + B * inThd / 100 < B && G + B * inThd / 100 < B;
    if (q) {
      // The first three qualifying calls only count up; the fourth in a row enters the sky state.
      // Any failing call restarts the count.
      if (s_u4SkyCount < 3) {
        ++s_u4SkyCount;
      } else {
        s_bSkyState = 1;
        s_u4SkyCount = 0;
        answer = 1;
      }
    } else {
      s_u4SkyCount = 0;
    }
  } else if (B >= R + B * outThd / 100 && B >= G + B * outThd / 100) {
    answer = 1;
  } else {
    s_bSkyState = 0;
    s_u4SkyCount = 0;
  }
  m_bIsBlueSky = answer;
  AE_LOGD_LV(AE_LV(8) || AE_LV(9),
             "[%s] isBlueSky: %d, m_u4SceneSumR:%d, m_u4SceneSumG:%d, m_u4SceneSumB: %d, uSkyDetInThd: %d, "
             "uSkyDetOutThd: %d \n",
             __func__, answer, R, G, B, inThd, outThd);
  return answer;
}

// Returns 0 and changes nothing without exposure-line info; otherwise the brighter Y is, the
// smaller deltaBV becomes and the larger the BV.
int32_t AeAlgoIp::getAERealBV(uint32_t u4Y) {
  if (m_pAEPLineInfo == nullptr) return 0;
  const int32_t L47 = static_cast<int32_t>(LumLog2x1000[47]);
  // 64-bit and saturated: a corrupted exposure table must not overflow.
  const int32_t deltaBV =
      aeint::SaturatingCast<int32_t>(static_cast<int64_t>(m_u4Index) * 100 + m_i4EvDiffFrac + L47 -
                                     static_cast<int32_t>(LumLog2x1000[lumIdx(u4Y)]));
  const int32_t maxBV = m_pAEPLineInfo->i4MaxBV;
  const int32_t real =
      aeint::SaturatingCast<int32_t>((static_cast<int64_t>(maxBV) - i4BVOffset) * 100 - deltaBV);
  AE_LOGD_LV(AE_LV(7) || AE_LV(8) || AE_LV(9),
             "[%s] m_i4BV:%d, Real:%d, %d,RealStable:%d Frac:%d, BVT:%d,/%d, CWV:%d/%d, m_u4Index*EVBase:%d, "
             "i4DeltaBV:%d, i4MaxBV:%d, i4BVOffset:%d",
             __func__, m_i4BV, real / 100, real, RealStable, m_i4EvDiffFrac, 47, L47, m_u4CWValue,
             LumLog2x1000[lumIdx(m_u4CWValue)], m_u4Index * 100, deltaBV, maxBV, i4BVOffset);
  // Integer division truncates toward zero, so real=-150 gives m_i4RealBV=-1 while m_i4RealBVx1000
  // keeps -150.
  m_i4RealBV = real / 100;
  m_i4RealBVx1000 = real;
  const int32_t minBV = tuning(m_pAETuning).s8(tw::kMinBVByte);
  // The reported BV never goes below the signed tuning byte, but the real BV is kept unclamped.
  m_i4BV = m_i4RealBV > minBV ? m_i4RealBV : minBV;
  return real;
}

int32_t AeAlgoIp::getmVHdrAERealBV(uint32_t u4Y) {
  if (m_pAEPLineInfo == nullptr) return 0;
  // Expands to the same sum as the real value in getAERealBV, saturated in one step, and stores it
  // only here; no BV minimum is applied and no log is written.
  m_i4mHdrLEBV = aeint::SaturatingCast<int32_t>(
      (static_cast<int64_t>(m_pAEPLineInfo->i4MaxBV) - m_u4Index - i4BVOffset) * 100 +
      static_cast<int32_t>(LumLog2x1000[lumIdx(u4Y)]) - static_cast<int32_t>(LumLog2x1000[47]) -
      m_i4EvDiffFrac);
  return m_i4mHdrLEBV;
}

}  // namespace NS3A
