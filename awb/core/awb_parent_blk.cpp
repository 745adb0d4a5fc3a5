// Parent-block weights and soft light membership.
#include <stdlib.h>

#include "awb_algo_ip.h"

namespace {
inline int64_t Max0(int64_t v) { return v < 0 ? 0 : v; }
inline int64_t Min2(int64_t a, int64_t b) { return a < b ? a : b; }
inline int64_t Max2(int64_t a, int64_t b) { return a > b ? a : b; }
inline int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }
}  // namespace

// Bounds and distances are formed in 64 bits and stored saturated, so a
// corrupted margin or area cannot overflow; real tuning is unaffected.
void AwbAlgoIp::initParentBlkLightStatParam() {
  // Shrinks each of the areas for lights 1 to 7 inward by its margin. A margin of at least half
  // the shorter side becomes half minus one, so the box stays non-empty; for example sides 100 and
  // 60 with margin 40 give a margin of 29. Light 0 is left as all zero.
  int* R = i4PBLightRight;
  int* L = i4PBLightLeft;
  int* Lo = i4PBLightLower;
  int* U = i4PBLightUpper;
  R[0] = L[0] = Lo[0] = U[0] = 0;
  i4PBLightMaxDist[0] = 0;
  const int32_t* margin = TuningTable(awb_tuning::kPBLightMargin);
  LIGHT_AREA_T a[8];
  for (int l = 1; l < 8; ++l) {
    a[l] = TuningLightArea(l);
    const int64_t s = Min2(Abs64(static_cast<int64_t>(a[l].i4Right) - a[l].i4Left),
                           Abs64(static_cast<int64_t>(a[l].i4Upper) - a[l].i4Lower));
    int64_t m = margin[l];
    if (s / 2 <= m) m = s / 2 - 1;
    R[l] = SaturatingCast<int32_t>(a[l].i4Right - m);
    L[l] = SaturatingCast<int32_t>(a[l].i4Left + m);
    Lo[l] = SaturatingCast<int32_t>(a[l].i4Lower + m);
    U[l] = SaturatingCast<int32_t>(a[l].i4Upper - m);
  }
  // Gaps to the neighbouring shrunken areas.
  auto gap = [](int64_t hi, int64_t lo) { return hi - lo - 1; };
  // Each gap is the space between one area's shrunken edge and the facing shrunken edge of its
  // neighbour; each light takes the smallest gap to its listed neighbours.
  const int64_t g_lo1_u2 = gap(Lo[1], U[2]);
  const int64_t g_l3_r1 = gap(L[3], R[1]);
  const int64_t g_l4_r2 = gap(L[4], R[2]);
  const int64_t g_l5_r3 = gap(L[5], R[3]);
  const int64_t g_lo3_u4 = gap(Lo[3], U[4]);
  const int64_t g_l7_r4 = gap(L[7], R[4]);
  const int64_t g_l6_r5 = gap(L[6], R[5]);
  const int64_t g_lo5_u7 = gap(Lo[5], U[7]);
  const int64_t gaps[8] = {0,
                           Min2(g_lo1_u2, g_l3_r1),
                           Min2(g_l4_r2, g_lo1_u2),
                           Min2(Min2(g_l5_r3, g_l3_r1), g_lo3_u4),
                           Min2(Min2(g_l7_r4, g_l4_r2), g_lo3_u4),
                           Min2(Min2(g_l6_r5, g_l5_r3), g_lo5_u7),
                           g_l6_r5,
                           Min2(g_lo5_u7, g_l7_r4)};
  // The reach of each light is the larger of its own margin shrink on two sides and its smallest
  // neighbour gap. Light 1 measures its lower and right sides, light 6 its upper and left sides,
  // and the rest their upper and right sides.
  for (int l = 1; l < 8; ++l) {
    int64_t twoSide;
    if (l == 1) {
      twoSide = Max0(static_cast<int64_t>(Lo[1]) - a[1].i4Lower) + Max0(static_cast<int64_t>(a[1].i4Right) - R[1]);
    } else if (l == 6) {
      twoSide = Max0(static_cast<int64_t>(a[6].i4Upper) - U[6]) + Max0(static_cast<int64_t>(L[6]) - a[6].i4Left);
    } else {
      twoSide = Max0(static_cast<int64_t>(a[l].i4Upper) - U[l]) + Max0(static_cast<int64_t>(a[l].i4Right) - R[l]);
    }
    i4PBLightMaxDist[l] = SaturatingCast<int32_t>(Max2(twoSide, gaps[l]));
  }
}

// The first matching shrunken core wins and stores 1024 for that light without setting any
// distances. Lights 1, 2 and 6 are tested with only two bounds each. Otherwise dist holds the
// city-block distance to each box, and distSum and invDistSum are added to, not reset, so the
// caller must zero them. For example, distances 10 and 30 give a distSum of 40 and inverse values
// 4000 and 1333.
void AwbAlgoIp::getParentBlkLightStat(XY_COORDINATE_T xy, int* core, int* dist, int& distSum, int* invDist,
                                      int& invDistSum) const {
  const int X = xy.i4X;
  const int Y = xy.i4Y;
  const int* R = i4PBLightRight;
  const int* L = i4PBLightLeft;
  const int* Lo = i4PBLightLower;
  const int* U = i4PBLightUpper;
  auto inBox = [&](int l) { return L[l] <= X && X < R[l] && Lo[l] <= Y && Y < U[l]; };
  int coreLight = 0;
  if (X < R[1] && Y >= Lo[1]) {
    coreLight = 1;
  } else if (X < R[2] && Y < U[2]) {
    coreLight = 2;
  } else if (inBox(3)) {
    coreLight = 3;
  } else if (inBox(4)) {
    coreLight = 4;
  } else if (inBox(5)) {
    coreLight = 5;
  } else if (X >= L[6] && Y >= Lo[6]) {
    coreLight = 6;
  } else if (inBox(7)) {
    coreLight = 7;
  }
  if (coreLight != 0) {
    core[coreLight] = 1024;
    return;
  }
  for (int l = 1; l < 8; ++l) {
    const int64_t x = X, y = Y;
    const int64_t dx = x > R[l] ? x - R[l] : (x < L[l] ? L[l] - x : 0);
    const int64_t dy = y > U[l] ? y - U[l] : (y < Lo[l] ? Lo[l] - y : 0);
    int64_t d = dx + dy;
    // A block beyond a light's reach counts as distance 0, which also leaves it out of the inverse
    // weights.
    if (d > i4PBLightMaxDist[l]) d = 0;
    dist[l] = static_cast<int>(d);
    distSum = SaturatingCast<int32_t>(static_cast<int64_t>(distSum) + d);
  }
  for (int l = 1; l < 8; ++l) {
    if (dist[l] == 0) continue;
    invDist[l] = SaturatingCast<int32_t>((static_cast<int64_t>(distSum) * 1000 + dist[l] / 2) / dist[l]);
    invDistSum = SaturatingAdd(invDistSum, invDist[l]);
  }
}

// Mode 1 gives (level >> shift) + 1 with the shift clamped to 0..31. Otherwise level is moved one
// step away from zero, and y = a/3 is looked up in the luma table at step 16, with index a/48
// equal to y/16. That value is then looked up in a weight curve, clamped to 1..32, and normalised
// by y.
void AwbAlgoIp::getParentBlkWeight(int light, int level, int& weight, int& normWeight) const {
  const int mode = TuningInt(awb_tuning::kPBWeightMode);
  if (mode == 1) {
    int shift = TuningInt(awb_tuning::kPBWeightShift);
    shift = shift < 0 ? 0 : (shift > 31 ? 31 : shift);
    weight = normWeight = (level >> shift) + 1;
    return;
  }
  const int a = level >= 0 ? level + 1 : level - 1;
  const int y = a / 3;
  const int32_t* luma = TuningTable(awb_tuning::kPBWeightLumaLUT);
  int i = a / 48;
  i = i < 0 ? 0 : (i > 16 ? 16 : i);
  if (a >= 816) i = 16;
  // Indices stop at 16, so both tables must hold 17 entries; from a of 768 up the upper node is
  // 16.
  const int iu = a >= 768 ? 16 : i + 1;
  const int v = INTERPOLATE(y, 16 * i, 16 * iu, luma[i], luma[iu]);
  const int32_t* curve = m_i4PBWeightLUTLV;
  // Mode 2 picks the curve by light group (1 and 2, 3 and 4, or all others); other modes use the
  // LV curve.
  if (mode == 2) {
    if (light == 1 || light == 2) {
      curve = TuningTable(awb_tuning::kPBWeightLUT_TL);
    } else if (light == 3 || light == 4) {
      curve = TuningTable(awb_tuning::kPBWeightLUT_FC);
    } else {
      curve = TuningTable(awb_tuning::kPBWeightLUT_Other);
    }
  }
  int j = v / 16;
  j = j < 0 ? 0 : (j > 16 ? 16 : j);
  if (v >= 272) j = 16;
  const int ju = v >= 256 ? 16 : j + 1;
  int w = INTERPOLATE(v, 16 * j, 16 * ju, curve[j], curve[ju]);
  w = w < 1 ? 1 : (w > 32 ? 32 : w);
  weight = w;
  int yy = y < 4 ? 4 : y;
  if (a > 767) yy = 255;
  // The divisor is at least 4, and 255 above a of 767; for example w 16 and y 100 give (4096 + 50)
  // / 100 = 41.
  normWeight = (w * 256 + yy / 2) / yy;
}
