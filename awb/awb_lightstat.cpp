// Parent blocks and per-light statistics of a frame.
#include <stdlib.h>

#include <initializer_list>

#include "awb_algo_obj.h"
#include "qvn_property.h"

namespace {
// Each parent block covers a 5 by 5 square of converted blocks.
constexpr int kParentSide = 5;
}  // namespace

// The disable property is read last, so when both are set the switch ends off.
int AwbAlgo::ReadFaceSwitch(int on, const char* enableKey, const char* disableKey) {
  if (AwbPropertyInt(enableKey, "0") != 0) on = 1;
  if (AwbPropertyInt(disableKey, "0") != 0) on = 0;
  return on;
}

// Each converted block is 4 bytes, and the low 4 bits of its last byte hold the light index, so
// the per-light arrays have 16 entries. Blocks inside a face window are counted once per window,
// and left out of light sums when avoid-face is on. Error and motion indices are only counted, and
// outside blocks are folded into the none light. Every visited block, skipped or not, goes into
// the all-block RGB sum.
int AwbAlgo::getParentBlkStat() {
  const bool autoMode = m_eFrameAWBMode == LIBSOL_AWB_MODE_AUTO;
  AwbFaceInputGroup& f = m_rFaceIn;
  f.m_i4FaceCompOn = ReadFaceSwitch(autoMode && TuningInt(awb_tuning::kFaceAWBEnable) != 0,
                                    "debug.faceawbcomp.force_enable", "debug.faceawbcomp.force_disable");
  f.m_i4AvoidFaceOn = ReadFaceSwitch(autoMode && TuningInt(awb_tuning::kAvoidFaceEnable) != 0,
                                     "debug.avoidfacearea.force_enable", "debug.avoidfacearea.force_disable");
  m_i4FaceAssistOn = ReadFaceSwitch(autoMode && TuningInt(awb_tuning::kFaceAssistEnable) != 0,
                                    "debug.faceawb.assist.force_enable", "debug.faceawb.assist.force_disable");
  // Avoid-face reads the scaled windows too: prepare them for it as well.
  if (f.m_i4FaceCompOn || m_i4FaceAssistOn || f.m_i4AvoidFaceOn) getFDAWBWindowInfo();

  m_i4ErrorBlkNum = 0;
  m_i4MotionBlkNum = 0;
  m_i4ErrMotionBlkNum = 0;
  m_rStatSumAll = AwbStatSum{};
  const int numX = m_i4InitWords[0];
  int pbX = m_i4ParentBlkNumX;
  int pbY = m_i4ParentBlkNumY;
  // Parent rows must stay inside the converted area.
  if (numX > 0 && pbY * kParentSide > AWB_CONV_STAT_BLOCK_MAX / numX) pbY = AWB_CONV_STAT_BLOCK_MAX / numX / kParentSide;
  int skipX = 0;
  int skipY = 0;
  // Under strobe, the tuned number of parent blocks is dropped from each edge, with negative
  // values taken as 0.
  if (m_i4StrobeFired) {
    skipX = TuningInt(awb_tuning::kStrobeSkipPBX);
    skipY = TuningInt(awb_tuning::kStrobeSkipPBY);
    skipX = skipX < 0 ? 0 : skipX;
    skipY = skipY < 0 ? 0 : skipY;
  }
  // In auto mode all 8 lights compete for dominance; in other modes only lights 0 and 1 do.
  const int lastDominant = autoMode ? 7 : 1;
  const int faceNum = f.m_i4FaceNum < 0 ? 0 : (f.m_i4FaceNum > 9 ? 9 : f.m_i4FaceNum);
  for (int r = skipY; r < pbY - skipY; ++r) {
    for (int c = skipX; c < pbX - skipX; ++c) {
      int32_t sum[16][3] = {};
      int32_t cnt[16] = {};
      for (int i = 0; i < kParentSide; ++i) {
        const int by = kParentSide * r + i;
        for (int j = 0; j < kParentSide; ++j) {
          const int bx = kParentSide * c + j;
          const uint8_t* b = &m_u1ConvStat[4 * (static_cast<size_t>(by) * numX + bx)];
          m_rStatSumAll.i4R += b[0];
          m_rStatSumAll.i4G += b[1];
          m_rStatSumAll.i4B += b[2];
          const int idx = b[3] & 0x0F;
          bool skip = false;
          if (faceNum != 0) {
            for (int k = 0; k < faceNum; ++k) {
              const AWB_FACE_WINDOW_T& w = f.m_rFaceWinScale[k];
              if (bx >= w.i4Left && bx <= w.i4Right && by >= w.i4Low && by <= w.i4Hi) {
                ++f.m_i4ChildBlkNum;
                if (idx < 8) ++m_rFaceAwb.m_i4FaceNeutralBlkNum;
                if (f.m_i4AvoidFaceOn) skip = true;
              }
            }
          }
          if (skip) continue;
          if (idx == AWB_LIGHT_ERR_MOTION) {
            ++m_i4ErrMotionBlkNum;
          } else if (idx == AWB_LIGHT_MOTION) {
            ++m_i4MotionBlkNum;
          } else if (idx == AWB_LIGHT_ERROR) {
            ++m_i4ErrorBlkNum;
          } else {
            const int k = idx == AWB_LIGHT_OUTSIDE ? AWB_LIGHT_NONE : idx;
            sum[k][0] += b[0];
            sum[k][1] += b[1];
            sum[k][2] += b[2];
            ++cnt[k];
          }
        }
      }
      // The light with the most blocks wins, with ties going to the lower index; if no candidate
      // has a block, the parent block takes the none light. The none-light sums are saved
      // separately only when another light won, for the fallback in getLightStat.
      int dom = AWB_LIGHT_NONE;
      int best = 0;
      for (int k = 0; k <= lastDominant; ++k) {
        if (cnt[k] > best) {
          best = cnt[k];
          dom = k;
        }
      }
      AWB_PARENT_BLK_STAT_T& p = m_rParentBlkStat[AWB_PARENT_BLK_GRID * r + c];
      AWB_PARENT_BLK_STAT_T& none = m_rParentBlkNoneStat[AWB_PARENT_BLK_GRID * r + c];
      p.i4SumR = sum[dom][0];
      p.i4SumG = sum[dom][1];
      p.i4SumB = sum[dom][2];
      p.i4BlkNum = cnt[dom];
      p.i4Light = dom;
      if (dom != AWB_LIGHT_NONE) {
        none.i4SumR = sum[AWB_LIGHT_NONE][0];
        none.i4SumG = sum[AWB_LIGHT_NONE][1];
        none.i4SumB = sum[AWB_LIGHT_NONE][2];
        none.i4BlkNum = cnt[AWB_LIGHT_NONE];
      }
    }
  }
  AWB_LOG("[%d] RGB sum %d %d %d  Error %d  ErrMo %d  Mo %d\n", m_eSensorDev, m_rStatSumAll.i4R, m_rStatSumAll.i4G,
          m_rStatSumAll.i4B, m_i4ErrorBlkNum, m_i4ErrMotionBlkNum, m_i4MotionBlkNum);
  // Face-window content is read only when face compensation or face assist is on. Face assist then
  // either predicts from the average face colour or runs its face-gone step.
  if (f.m_i4FaceCompOn || m_i4FaceAssistOn == 1) getFDAWBWindowContentInfo(m_u1ConvStat, numX);
  if (m_i4FaceAssistOn == 1) {
    if (m_i4FaceAstFaceDetect == 1) {
      faceAstPredictProcess(f.m_rAvgFaceXrYr);
    } else {
      faceAstFaceGonePreProcess();
    }
  }
  return S_AWB_OK;
}

// Mode 2 pulls each parent block toward the reference before it is summed. For lights 1, 3, 5 and
// 6, a Yr above (limit + refY)*16 drops by ratio/16 of the excess; for 2, 4 and 7, a Yr below
// (refY - limit)*16 rises the same way; light 0 never moves. With limit 10, refY 20, ratio 8 and
// Yr 560, the line is 480 and Yr becomes 520. The RGB added is scaled by w*s/1024, and s is 1024
// for a whole block.
void AwbAlgo::calculateStatisticLimitMode2(int col, int row, int light, int w, int s) {
  if (TuningInt(awb_tuning::kStatLimitMode) != 2) return;
  AWB_PARENT_BLK_STAT_T& p = m_rParentBlkStat[AWB_PARENT_BLK_GRID * row + col];
  const int limit = m_i4LightDistValue[light];
  const int refY = TuningInt(awb_tuning::kStatLimitRefY);
  const int ratio = TuningInt(awb_tuning::kStatLimitRatio + 4 * static_cast<size_t>(light));
  int64_t Y = p.i4Yr;
  bool moved = false;
  if (light == 1 || light == 3 || light == 5 || light == 6) {
    const int64_t line = (static_cast<int64_t>(limit) + refY) * 16;
    if (Y > line) {
      Y -= SaturatingMultiply<int64_t>(Y - line, ratio) / 16;
      moved = true;
    }
  } else if (light == 2 || light == 4 || light == 7) {
    const int64_t line = (static_cast<int64_t>(refY) - limit) * 16;
    if (Y < line) {
      Y += SaturatingMultiply<int64_t>(line - Y, ratio) / 16;
      moved = true;
    }
  }
  int R = p.i4SumR, G = p.i4SumG, B = p.i4SumB;
  if (moved) xryr_to_rgb(XY_COORDINATE_T{p.i4Xr, SaturatingCast<int32_t>(Y)}, R, G, B);
  AWB_LIGHT_STAT_T& st = m_rLightStat;
  const int64_t ws = static_cast<int64_t>(w) * s;
  AwbAddSat(st.i4LightLimitSumR[light], AwbRoundDiv64(SaturatingMultiply<int64_t>(R, ws), 1024));
  AwbAddSat(st.i4LightLimitSumG[light], AwbRoundDiv64(SaturatingMultiply<int64_t>(G, ws), 1024));
  AwbAddSat(st.i4LightLimitSumB[light], AwbRoundDiv64(SaturatingMultiply<int64_t>(B, ws), 1024));
}

// Block coordinates are kept at 16 times scale, so tuning bounds are multiplied by 16 before
// comparing. Fluorescent and CWF blocks feed their feature buckets when the feature is enabled, LV
// is above its threshold and the point is in range, and daylight blocks inside the sunset band add
// their RGB. Any block whose coordinates and average G fall inside an extra colour's box counts
// for that colour.
void AwbAlgo::featureDetection(int col, int row) {
  if (m_eFrameAWBMode != LIBSOL_AWB_MODE_AUTO) return;
  const AWB_PARENT_BLK_STAT_T& p = m_rParentBlkStat[AWB_PARENT_BLK_GRID * row + col];
  const int X = p.i4Xr;
  const int Y = p.i4Yr;
  const int gAvg = p.i4BlkNum == 0 ? 0 : AwbRoundDiv(p.i4SumG, p.i4BlkNum);
  // Tuning bounds are scaled in 64 bits and the bucket sums saturate.
  auto x16 = [](int32_t v) { return 16 * static_cast<int64_t>(v); };
  auto feature = [&](size_t off, AwbFeatureBucket& bucket) {
    const int32_t* fp = TuningTable(off);
    if (fp[0] != 0 && m_i4SceneLV > fp[2] && X > x16(fp[5]) && Y < x16(fp[6])) {
      ++bucket.i4Count;
      AwbAddSat(bucket.i4X, X);
      AwbAddSat(bucket.i4Y, Y);
    }
  };
  if (p.i4Light == AWB_LIGHT_FLUORESCENT) feature(awb_tuning::kFeatureParamF, m_rFeatureF);
  if (p.i4Light == AWB_LIGHT_CWF) feature(awb_tuning::kFeatureParamCWF, m_rFeatureCWF);
  if (p.i4Light == AWB_LIGHT_DAYLIGHT) {
    const int32_t* sp = TuningTable(awb_tuning::kSunsetParam);
    const LIGHT_AREA_T day = TuningLightArea(AWB_LIGHT_DAYLIGHT);
    if (sp[0] != 0 && m_i4SceneLV >= sp[1] && x16(day.i4Left) < X && X < x16(sp[6])) {
      ++m_rFeatureSunset.i4Count;
      AwbAddSat(m_rFeatureSunset.i4SumR, p.i4SumR);
      AwbAddSat(m_rFeatureSunset.i4SumG, p.i4SumG);
      AwbAddSat(m_rFeatureSunset.i4SumB, p.i4SumB);
    }
  }
  for (int e = 0; e < 8; ++e) {
    const int32_t* ep = TuningTable(awb_tuning::kExtraColorParam + 116 * static_cast<size_t>(e));
    if (x16(ep[18]) <= X && X <= x16(ep[17]) && x16(ep[20]) <= Y && Y <= x16(ep[19]) && ep[21] <= gAvg &&
        gAvg <= ep[22]) {
      ++m_rExtraColor[e].i4Count;
      AwbAddSat(m_rExtraColor[e].i4X, X);
      AwbAddSat(m_rExtraColor[e].i4Y, Y);
    }
  }
}

void AwbAlgo::getLightStat() {
  const bool autoMode = m_eFrameAWBMode == LIBSOL_AWB_MODE_AUTO;
  i4PBLightInterpEnable = autoMode ? TuningInt(awb_tuning::kPBLightInterpEnable) : 0;
  m_rLightStat = AWB_LIGHT_STAT_T{};
  AWB_LIGHT_STAT_T& st = m_rLightStat;
  const int minBlk = TuningInt(awb_tuning::kPBMinBlkNum);
  m_i4PBMinBlkNum = minBlk;
  // The minimum block count is raised to half the average number of non-error blocks per parent
  // block. For example, 7500 converted blocks, 300 errors and 120 parent blocks give 7200/240 =
  // 30.
  if (m_i4ParentBlkNum > 0) {
    const int64_t v = (static_cast<int64_t>(m_i4InitWords[0]) * m_i4InitWords[1] - m_i4ErrorBlkNum) /
                      (2 * static_cast<int64_t>(m_i4ParentBlkNum));
    if (v > m_i4PBMinBlkNum) m_i4PBMinBlkNum = static_cast<int>(v);
  }
  const bool interp = i4PBLightInterpEnable != 0;
  int64_t shareTotal[8] = {};
  int64_t normTotal[8] = {};
  for (int r = 0; r < m_i4ParentBlkNumY; ++r) {
    for (int c = 0; c < m_i4ParentBlkNumX; ++c) {
      AWB_PARENT_BLK_STAT_T& p = m_rParentBlkStat[AWB_PARENT_BLK_GRID * r + c];
      // A parent block at or under that count gives up its dominant light and takes the none-light
      // sums saved in getParentBlkStat.
      if (p.i4Light >= 0 && p.i4Light < 8 && p.i4BlkNum <= m_i4PBMinBlkNum) {
        const AWB_PARENT_BLK_STAT_T& none = m_rParentBlkNoneStat[AWB_PARENT_BLK_GRID * r + c];
        p.i4Light = AWB_LIGHT_NONE;
        p.i4SumR = none.i4SumR;
        p.i4SumG = none.i4SumG;
        p.i4SumB = none.i4SumB;
        p.i4BlkNum = none.i4BlkNum;
      }
      XY_COORDINATE_T pt{0, 0};
      // Coordinates are computed only for blocks that reach the tuned minimum, not the raised one,
      // and pt drops the 16 times scale.
      if (p.i4BlkNum >= minBlk) {
        XY_COORDINATE_T xy;
        rgb_to_xryr(p.i4SumR, p.i4SumG, p.i4SumB, xy);
        p.i4Xr = xy.i4X;
        p.i4Yr = xy.i4Y;
        pt = XY_COORDINATE_T{xy.i4X >> 4, xy.i4Y >> 4};
      }
      const int light = p.i4Light;
      if (light >= 0 && light < 8) {
        const int level =
            p.i4BlkNum == 0 ? 0 : AwbRoundDiv(static_cast<int64_t>(p.i4SumR) + p.i4SumG + p.i4SumB, p.i4BlkNum);
        int w = 0;
        int n = 0;
        getParentBlkWeight(light, level, w, n);
        auto addWhole = [&](int l) {
          AwbAddSat(st.i4LightSumR[l], static_cast<int64_t>(w) * p.i4SumR);
          AwbAddSat(st.i4LightSumG[l], static_cast<int64_t>(w) * p.i4SumG);
          AwbAddSat(st.i4LightSumB[l], static_cast<int64_t>(w) * p.i4SumB);
          AwbAddSat(st.i4LightWeightedBlkNum[l], static_cast<int64_t>(w) * p.i4BlkNum);
        };
        // Without interpolation, and always for light 0, the whole block goes to its light.
        // Otherwise it is split over lights 1..7 in shares of 1024 from inverse distances. If
        // every inverse distance is 0, the block goes whole to its own light.
        if (light == 0 || !interp) {
          addWhole(light);
          ++st.i4LightParentBlkNum[light];
          AwbAddSat(st.i4LightNormWeightSum[light], n);
          calculateStatisticLimitMode2(c, r, light, w, 1024);
        } else {
          int core[8] = {}, dist[8] = {}, inv[8] = {};
          int distSum = 0, invSum = 0;
          getParentBlkLightStat(pt, core, dist, distSum, inv, invSum);
          if (invSum != 0) {
            for (int l = 1; l < 8; ++l) {
              const int s = dist[l] != 0 ? AwbRoundDiv(static_cast<int64_t>(inv[l]) * 1024, invSum) : 0;
              if (s == 0) continue;
              const int64_t ws = static_cast<int64_t>(w) * s;
              AwbAddSat(st.i4LightSumR[l], AwbRoundDiv64(SaturatingMultiply<int64_t>(ws, p.i4SumR), 1024));
              AwbAddSat(st.i4LightSumG[l], AwbRoundDiv64(SaturatingMultiply<int64_t>(ws, p.i4SumG), 1024));
              AwbAddSat(st.i4LightSumB[l], AwbRoundDiv64(SaturatingMultiply<int64_t>(ws, p.i4SumB), 1024));
              AwbAddSat(st.i4LightWeightedBlkNum[l],
                        AwbRoundDiv64(SaturatingMultiply<int64_t>(ws, p.i4BlkNum), 1024));
              shareTotal[l] += s;
              normTotal[l] += static_cast<int64_t>(n) * s;
              calculateStatisticLimitMode2(c, r, l, w, s);
            }
          } else {
            addWhole(light);
            shareTotal[light] += 1024;
            normTotal[light] += static_cast<int64_t>(n) * 1024;
            calculateStatisticLimitMode2(c, r, light, w, 1024);
          }
        }
      }
      featureDetection(c, r);
    }
  }
  // With interpolation, the counts and norm sums of lights 1..7 are the rounded share totals, so
  // shares of 768 and 256 from two blocks make one parent block.
  if (interp) {
    for (int l = 1; l < 8; ++l) {
      st.i4LightParentBlkNum[l] = SaturatingCast<int32_t>((shareTotal[l] + 512) >> 10);
      st.i4LightNormWeightSum[l] = SaturatingCast<int32_t>((normTotal[l] + 512) >> 10);
    }
  }
}

// Mode 1 moves the light's average rather than each block, by the same rule as mode 2, while
// rLightXY is still at 16 times scale. When Yr moves, R and B are recomputed from the moved point
// and the G sum is kept.
void AwbAlgo::calculateStatisticLimitMode1(int light) {
  AWB_LIGHT_STAT_T& st = m_rLightStat;
  XY_COORDINATE_T& sw = st.rLightSubWinXY[light];
  sw = st.rLightXY[light];
  st.i4LightLimitSumR[light] = st.i4LightSumR[light];
  st.i4LightLimitSumG[light] = st.i4LightSumG[light];
  st.i4LightLimitSumB[light] = st.i4LightSumB[light];
  const int limit = m_i4LightDistValue[light];
  const int refY = TuningInt(awb_tuning::kStatLimitRefY);
  const int ratio = TuningInt(awb_tuning::kStatLimitRatio + 4 * static_cast<size_t>(light));
  const int before = sw.i4Y;
  if (light == 1 || light == 3 || light == 5 || light == 6) {
    const int64_t e = sw.i4Y - (static_cast<int64_t>(limit) + refY) * 16;
    if (e > 0) sw.i4Y = SaturatingCast<int32_t>(sw.i4Y - SaturatingMultiply<int64_t>(e, ratio) / 16);
  } else if (light == 2 || light == 4 || light == 7) {
    const int64_t e = (static_cast<int64_t>(refY) - limit) * 16 - sw.i4Y;
    if (e > 0) sw.i4Y = SaturatingCast<int32_t>(sw.i4Y + SaturatingMultiply<int64_t>(e, ratio) / 16);
  }
  if (sw.i4Y != before) {
    int R = 0, G = st.i4LightSumG[light], B = 0;
    xryr_to_rgb(sw, R, G, B);
    st.i4LightLimitSumR[light] = R;
    st.i4LightLimitSumB[light] = B;
  }
}

void AwbAlgo::calculateSubwindowProcess(int light) {
  AWB_LIGHT_STAT_T& st = m_rLightStat;
  const int mode = TuningInt(awb_tuning::kStatLimitMode);
  if (mode == 2) {
    rgb_to_xryr(st.i4LightLimitSumR[light], st.i4LightLimitSumG[light], st.i4LightLimitSumB[light],
                st.rLightSubWinXY[light]);
  } else if (mode == 1) {
    calculateStatisticLimitMode1(light);
  } else {
    st.rLightSubWinXY[light] = st.rLightXY[light];
  }
  // Both Yr values are still at 16 times scale here, so the shift stores the distance at unit
  // scale.
  m_rLightPredict[light].i4SubWinDist = abs(st.rLightSubWinXY[light].i4Y - st.rLightXY[light].i4Y) >> 4;
}

// calculateSubwindowProcess runs before the shift by 4, so it sees 16 times scale coordinates.
// Lights with no weighted blocks get the point 0,0.
void AwbAlgo::calculateLightRotatedXY() {
  AWB_LIGHT_STAT_T& st = m_rLightStat;
  for (int l = 0; l < 8; ++l) {
    const int n = st.i4LightWeightedBlkNum[l];
    if (n > 0) {
      rgb_to_xryr(st.i4LightSumR[l], st.i4LightSumG[l], st.i4LightSumB[l], st.rLightXY[l]);
      calculateSubwindowProcess(l);
      st.rLightXY[l].i4X >>= 4;
      st.rLightXY[l].i4Y >>= 4;
      st.rLightSubWinXY[l].i4X >>= 4;
      st.rLightSubWinXY[l].i4Y >>= 4;
      AWB_LOG("L%d  PB %3d  WPB %6d  RGB Sum %8d %8d %8d  Avg %3d %3d %3d  XrYr %5d %5d \n", l,
              st.i4LightParentBlkNum[l], n, st.i4LightSumR[l], st.i4LightSumG[l], st.i4LightSumB[l],
              AwbRoundDiv(st.i4LightSumR[l], n), AwbRoundDiv(st.i4LightSumG[l], n), AwbRoundDiv(st.i4LightSumB[l], n),
              st.rLightXY[l].i4X, st.rLightXY[l].i4Y);
    } else {
      st.rLightXY[l] = XY_COORDINATE_T{0, 0};
    }
  }
  // Bucket sums hold 16 times scale coordinates, so dividing by 16 times the count gives the
  // unit-scale mean: 4 blocks with an X sum of 6400 give 100.
  for (AwbFeatureBucket* b : {&m_rFeatureF, &m_rFeatureCWF}) {
    if (b->i4Count == 0) continue;
    b->i4X /= 16 * b->i4Count;
    b->i4Y /= 16 * b->i4Count;
  }
  for (int e = 0; e < 8; ++e) {
    AwbExtraColor& ec = m_rExtraColor[e];
    if (ec.i4Count != 0) {
      ec.i4X /= 16 * ec.i4Count;
      ec.i4Y /= 16 * ec.i4Count;
    }
    const int32_t* p = TuningTable(awb_tuning::kExtraColorParam + 116 * static_cast<size_t>(e));
    const int v = m_i4SceneLV;
    const int width = p[13];
    int lvValue;
    // With a width of 1 or more, an LV below p[23] ramps over that width below it, and any other
    // LV ramps over that width above p[24]. A smaller width uses the band p[23]..p[24] directly.
    if (width < 1) {
      lvValue = INTERPOLATE(v, p[23], p[24], p[27], p[28]);
    } else if (v < p[23]) {
      lvValue = INTERPOLATE(v, p[23] - width, p[23], p[27], p[28]);
    } else {
      lvValue = INTERPOLATE(v, p[24], p[24] + width, p[28], p[27]);
    }
    const int countValue = INTERPOLATE(ec.i4Count, p[25], p[26], 0, lvValue);
    int& counter = m_i4ExtraColorCnt[e];
    // The counter steps up on frames where the colour value is positive and down otherwise,
    // clamped to 0..p[4]. The weights grow with the counter, so an extra colour takes several
    // frames to reach full weight and to fade; getLightProb2 reads these weights.
    counter += countValue > 0 ? 1 : -1;
    const int maxCnt = p[4] < 0 ? 0 : p[4];
    counter = counter < 0 ? 0 : (counter > maxCnt ? maxCnt : counter);
    AWB_LOG("[%d] ExtraColor[%d] SceneLV %d, Lv THrL %d  THrH %d  LvRange %d  Count %d", m_eSensorDev, e, v, p[23],
            p[24], width, ec.i4Count);
    for (int k = 0; k < 3; ++k) {
      ec.i4Weight[k] = INTERPOLATE(counter, 0, maxCnt, 0, AwbRoundDiv(static_cast<int64_t>(p[1 + k]) * countValue, 256));
      AWB_LOG("ExtraColor[%d] Mode %d Weighting %d ", e, k, ec.i4Weight[k]);
    }
  }
  // The global point uses the all-block sums, face-skipped blocks included.
  rgb_to_xryr(m_rStatSumAll.i4R, m_rStatSumAll.i4G, m_rStatSumAll.i4B, m_rGlobalXY);
}

// When any limit mode is set, the calibrated sums come from the limited sums, for lights
// first..last clamped to 0..7. The multi-calibration compensation then runs for all 8 lights,
// whatever the range.
void AwbAlgo::calibrateAWBLightStat(int first, int last) {
  AWB_LIGHT_STAT_T& st = m_rLightStat;
  const bool limited = TuningInt(awb_tuning::kStatLimitMode) != 0;
  first = first < 0 ? 0 : first;
  last = last > 7 ? 7 : last;
  for (int l = first; l <= last; ++l) {
    const int r = limited ? st.i4LightLimitSumR[l] : st.i4LightSumR[l];
    const int g = limited ? st.i4LightLimitSumG[l] : st.i4LightSumG[l];
    const int b = limited ? st.i4LightLimitSumB[l] : st.i4LightSumB[l];
    st.i4LightCalSumR[l] = AwbCalibrateSum(r, m_rStatCalGain.i4R);
    st.i4LightCalSumG[l] = AwbCalibrateSum(g, m_rStatCalGain.i4G);
    st.i4LightCalSumB[l] = AwbCalibrateSum(b, m_rStatCalGain.i4B);
  }
  if (i4MultiCalEnable && (i4GainSetNum == 2 || i4GainSetNum == 3)) {
    for (int l = 0; l < 8; ++l) calIllumInvCompensatedGainRGB(l);
  }
}
