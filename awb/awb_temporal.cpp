// Spatial, temporal and spatial-temporal white-point predictors.
#include <stdlib.h>

#include <algorithm>

#include "awb_algo_obj.h"

// Orders records by how far their LV lies from the reference LV, closest first. The temporal
// predictor sets that reference to the current scene LV.
bool awb_lv_sort(AWB_TEMPORAL_BUFF_INFO_T a, AWB_TEMPORAL_BUFF_INFO_T b) {
  // 64-bit distances: LVs of any value order without overflow.
  const int64_t da = static_cast<int64_t>(a.i4LV) - a.i4RefLV;
  const int64_t db = static_cast<int64_t>(b.i4LV) - b.i4RefLV;
  return (da < 0 ? -da : da) < (db < 0 ? -db : db);
}

// Orders by neutral block count, largest first.
bool awb_neutral_sort(AWB_TEMPORAL_BUFF_INFO_T a, AWB_TEMPORAL_BUFF_INFO_T b) {
  return a.i4NeutralBlkNum > b.i4NeutralBlkNum;
}

// Picks among three points: L, H and T. tempLV is capped at the lower LV bound. Above lvHigh the
// result is H, and between the bounds L is interpolated toward H. Below the bounds, mode 1 gives T
// and mode 0 gives L. Any other mode interpolates from T at LV 0 to L at tempLV, and gives L above
// tempLV.
void AwbAlgo::awb_spatial_xy_predictor(int LV, int lvLow, int lvHigh, int tempLV, int mode, XY_COORDINATE_T& out) {
  const XY_COORDINATE_T& L = m_rSpatialXY[0];
  const XY_COORDINATE_T& H = m_rSpatialXY[1];
  const XY_COORDINATE_T& T = m_rSpatialXY[2];
  const int low = lvLow < lvHigh ? lvLow : lvHigh;
  if (tempLV > low) tempLV = low;
  if (LV > lvHigh) {
    out = H;
  } else if (LV >= low) {
    out.i4X = INTERPOLATE(LV, low, lvHigh, L.i4X, H.i4X);
    out.i4Y = INTERPOLATE(LV, low, lvHigh, L.i4Y, H.i4Y);
  } else if (mode == 1) {
    out = T;
  } else if (mode == 0) {
    out = L;
  } else if (LV <= tempLV) {
    out.i4X = INTERPOLATE(LV, 0, tempLV, T.i4X, L.i4X);
    out.i4Y = INTERPOLATE(LV, 0, tempLV, T.i4Y, L.i4Y);
  } else {
    out = L;
  }
}

void AwbAlgo::enqueue_awb_temporal_buffer(AWB_GAIN_T mix, AWB_GAIN_T mixNoPref) {
  const int minPB = TuningInt(awb_tuning::kTemporalMinPB);
  const AWB_LIGHT_STAT_T& st = m_rLightStat;
  // A frame is stored only with enough neutral parent blocks and with both fluorescent light
  // counts below the store threshold.
  if (m_i4NeutralParentBlkNum >= minPB && st.i4LightParentBlkNum[AWB_LIGHT_CWF] < m_i4TemporalStoreThr &&
      st.i4LightParentBlkNum[AWB_LIGHT_DAYLIGHT_FLUORESCENT] < m_i4TemporalStoreThr) {
    enqueue_awb_info(mix, mixNoPref);
  }
}

void AwbAlgo::enqueue_awb_info(AWB_GAIN_T mix, AWB_GAIN_T mixNoPref) {
  AWB_TEMPORAL_BUFF_INFO_T rec{};
  rec.i4LV = m_i4SceneLV;
  rec.i4NeutralBlkNum = m_i4NeutralParentBlkNum;
  gain_to_xryr(mix, rec.rMixXY);
  gain_to_xryr(mixNoPref, rec.rMixNoPrefXY);
  rec.rMixGain = mix;
  rec.rMixNoPrefGain = mixNoPref;
  // The newest record is at slot 0 and older ones shift toward slot 7, dropping the oldest. The
  // count stops at 8.
  if (m_i4TemporalBuffCount < 8) ++m_i4TemporalBuffCount;
  for (int i = 7; i > 0; --i) m_rTemporalBuff[i] = m_rTemporalBuff[i - 1];
  m_rTemporalBuff[0] = rec;
}

void AwbAlgo::awb_temporal_xy_predictor(AWB_TEMPORAL_BUFF_INFO_T& out) {
  // With three records or fewer, the spatial prediction replaces the temporal one for both
  // outputs.
  if (m_i4TemporalBuffCount <= 3) {
    awb_spatial_xy_predictor(m_i4SceneLV, TuningInt(awb_tuning::kSpatialLVGlobal),
                             TuningInt(awb_tuning::kSpatialLVGlobal + 4), TuningInt(awb_tuning::kSpatialTempLVGlobal),
                             TuningInt(awb_tuning::kTemporalFallbackMode), out.rMixXY);
    out.rMixNoPrefXY = out.rMixXY;
    return;
  }
  AWB_TEMPORAL_BUFF_INFO_T work[8];
  for (int i = 0; i < 8; ++i) {
    work[i] = m_rTemporalBuff[i];
    work[i].i4RefLV = m_i4SceneLV;
  }
  // The eight records are ordered by LV closeness; then the closest four are reordered by neutral
  // count. Stable sorts keep ties in their earlier order. The weights 8, 4, 2 and 2 sum to 16.
  std::stable_sort(work, work + 8, awb_lv_sort);
  std::stable_sort(work, work + 4, awb_neutral_sort);
  static const int kWeight[4] = {8, 4, 2, 2};
  int64_t lv = 0, x = 0, y = 0, nx = 0, ny = 0;
  int64_t g[3] = {}, gn[3] = {};
  for (int i = 0; i < 4; ++i) {
    const int64_t w = kWeight[i];
    lv += w * work[i].i4LV;
    x += w * work[i].rMixXY.i4X;
    y += w * work[i].rMixXY.i4Y;
    nx += w * work[i].rMixNoPrefXY.i4X;
    ny += w * work[i].rMixNoPrefXY.i4Y;
    g[0] += w * work[i].rMixGain.i4R;
    g[1] += w * work[i].rMixGain.i4G;
    g[2] += w * work[i].rMixGain.i4B;
    gn[0] += w * work[i].rMixNoPrefGain.i4R;
    gn[1] += w * work[i].rMixNoPrefGain.i4G;
    gn[2] += w * work[i].rMixNoPrefGain.i4B;
  }
  // LV and gains are rounded by +8 >> 4, while XY values are truncated by /16. For example, a sum
  // of 1000 gives 63 as a gain but 62 as a coordinate.
  auto r16 = [](int64_t v) { return static_cast<int32_t>((v + 8) >> 4); };
  out.i4LV = r16(lv);
  out.rMixXY = XY_COORDINATE_T{static_cast<int32_t>(x / 16), static_cast<int32_t>(y / 16)};
  out.rMixGain = AWB_GAIN_T{r16(g[0]), r16(g[1]), r16(g[2])};
  out.rMixNoPrefXY = XY_COORDINATE_T{static_cast<int32_t>(nx / 16), static_cast<int32_t>(ny / 16)};
  out.rMixNoPrefGain = AWB_GAIN_T{r16(gn[0]), r16(gn[1]), r16(gn[2])};
}

void AwbAlgo::awb_spatial_temporal_xy_predictor(XY_COORDINATE_T& outMix, XY_COORDINATE_T& outMixNoPref) {
  AWB_TEMPORAL_BUFF_INFO_T& t = m_rTemporalResult;
  // The temporal result is kept in m_rTemporalResult, and its gains are stored for logging.
  awb_temporal_xy_predictor(t);
  xryr_to_gain(t.rMixXY, m_rTemporalGain);
  xryr_to_gain(t.rMixNoPrefXY, m_rTemporalNoPrefGain);
  XY_COORDINATE_T S;
  awb_spatial_xy_predictor(m_i4SceneLV, TuningInt(awb_tuning::kSpatialLVGlobal),
                           TuningInt(awb_tuning::kSpatialLVGlobal + 4), TuningInt(awb_tuning::kSpatialTempLVGlobal),
                           TuningInt(awb_tuning::kSpatialTemporalMode), S);
  xryr_to_gain(S, m_rSpatialGain);
  // p is a percentage. At 0 the output is the spatial point, and at 100 it is the temporal one.
  const int p = m_i4TemporalWeight;
  outMix.i4X = INTERPOLATE(p, 0, 100, S.i4X, t.rMixXY.i4X);
  outMix.i4Y = INTERPOLATE(p, 0, 100, S.i4Y, t.rMixXY.i4Y);
  outMixNoPref.i4X = INTERPOLATE(p, 0, 100, S.i4X, t.rMixNoPrefXY.i4X);
  outMixNoPref.i4Y = INTERPOLATE(p, 0, 100, S.i4Y, t.rMixNoPrefXY.i4Y);
  xryr_to_gain(outMix, m_rSTGain);
  xryr_to_gain(outMixNoPref, m_rSTNoPrefGain);
  AWB_LOG("TempBuf %d  Prob %d  Spatial %3d %3d %3d  Temp %3d %3d %3d  Target %3d %3d %3d", m_i4TemporalBuffCount, p,
          m_rSpatialGain.i4R, m_rSpatialGain.i4G, m_rSpatialGain.i4B, m_rTemporalGain.i4R, m_rTemporalGain.i4G,
          m_rTemporalGain.i4B, m_rSTGain.i4R, m_rSTGain.i4G, m_rSTGain.i4B);
}
