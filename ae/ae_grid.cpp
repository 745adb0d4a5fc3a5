// Block grids, metering and face windows, channel statistics and the
// hardware histograms of a statistics frame.
#include <algorithm>
#include <string.h>

#include "ae_algo.h"
#include "ae_internal.h"
#include "ae_log.h"
#include "ae_record.h"

using namespace NS3A::aerec;

namespace NS3A {

using aeint::nowUs;
using aeint::rd16;
using aeint::recordTiming;

namespace {
// Prints the 225 values as 15 rows of 15, only when algorithm logging is enabled.
void log15(const AeAlgoIp& o, const uint32_t* g) {
  for (int r = 0; r < 15; ++r) {
    const uint32_t* v = g + 15 * r;
    if (o.m_bAEAlgoLogEnable)
      platform_log_print('D', AE_TAG, "%d %d %d %d %d %d %d %d %d %d %d %d %d %d %d ;", v[0], v[1], v[2], v[3], v[4],
                         v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12], v[13], v[14]);
  }
}
using aeint::load4;
using aeint::V4;
using aeint::V4i;

// Ascending sort of 225 values that are at most 255.
void sort255(uint32_t* v) {
  // Counting sort: every value must be at most 255 because it indexes hist, and 16-bit counts are
  // enough for 225 entries.
  uint16_t hist[256] = {};
  for (int i = 0; i < 225; ++i) ++hist[v[i]];
  int k = 0;
  for (uint32_t b = 0; b < 256; ++b)
    for (uint16_t n = hist[b]; n > 0; --n) v[k++] = b;
}
// Rounded mean (sum + n / 2) / n, at most 255; div divides by n.
inline uint32_t avg255(uint32_t sum, uint32_t n, const aeint::DivU32& div) {
  // div must have been built for n; the clamp keeps the result inside the 0..255 range that
  // sort255 requires.
  const uint32_t v = div(sum + n / 2);
  return v > 255 ? 255 : v;
}
}  // namespace

// Face arrays are indexed only up to this bound, whatever count the detector reports.
uint32_t AeAlgoIp::boundedFaceNum() const {
  return m_MeterFDSts.m_u4FaceNum > AE_MAX_FACE ? static_cast<uint32_t>(AE_MAX_FACE) : m_MeterFDSts.m_u4FaceNum;
}

// Builds the frame's grids. The 5x5 means come from the block luminance plane, and the 15x15
// luminance, color and linear means come from the AAO and PSO buffers. Sorted color copies follow,
// then the metering, face and channel statistics. Every output is cleared first, so the early
// returns leave zeros. The return value is the time calChannelStats took in microseconds.
uint32_t AeAlgoIp::getAEBlockInfo(AWB_GAIN_T rAWBGain) {
  memset(m_pu4AEBlock, 0, sizeof(m_pu4AEBlock));
  memset(m_u4BlockCnt15, 0, sizeof(m_u4BlockCnt15));
  memset(m_pu4AEv4p0Block, 0, sizeof(m_pu4AEv4p0Block));
  memset(m_u4AEBlockR, 0, sizeof(m_u4AEBlockR));
  memset(m_u4AEBlockG, 0, sizeof(m_u4AEBlockG));
  memset(m_u4AEBlockB, 0, sizeof(m_u4AEBlockB));
  memset(m_rLinear.R, 0, sizeof(m_rLinear.R) * 5);
  if (m_pu2AEBlockLum == nullptr) {
    platform_log_print('E', AE_TAG, "Err: %5d: [getAEBlockInfo] No AE statistic data\n", 4163);
    return 0;
  }
  // Negative dimensions count as an empty grid.
  const int32_t W = m_i4MaxBlkW > 0 ? m_i4MaxBlkW : 0;
  const int32_t H = m_i4MaxBlkH > 0 ? m_i4MaxBlkH : 0;
  if (W == 0 || H == 0) {
    AE_LOGE("grid %dx%d is empty\n", m_i4MaxBlkW, m_i4MaxBlkH);
    return 0;
  }
  const Tuning t = tuning(m_pAETuning);
  // Block counts come from two tuning bytes and are limited to the 5x5 array.
  uint32_t Xcount = t.u8(tw::kBlkXByte), Ycount = t.u8(tw::kBlkYByte);
  if (Xcount > 5 || Ycount > 5) {
    AE_LOGE("block counts %u x %u above the 5x5 grid, limited to 5\n", Xcount, Ycount);
    Xcount = std::min(Xcount, 5u);
    Ycount = std::min(Ycount, 5u);
  }
  if (Xcount == 0) AE_LOGD("[getAEBlockInfo] The block No X is zero\n");
  // A zero count still uses 5 for the cell size, but the zero Xcount or Ycount is passed on, so no
  // cells of that axis are averaged.
  const uint32_t Xn = Xcount != 0 ? Xcount : 5, Yn = Ycount != 0 ? Ycount : 5;

  // AE window, kept inside the grid.
  uint32_t X0 = m_u4AEWinX0, X1 = m_u4AEWinX1, Y0 = m_u4AEWinY0, Y1 = m_u4AEWinY1;
  // The window end is clipped to the grid, and a start past the end falls back to the whole grid.
  if (X1 >= static_cast<uint32_t>(W)) X1 = W - 1;
  if (Y1 >= static_cast<uint32_t>(H)) Y1 = H - 1;
  if (X0 > X1 || Y0 > Y1) {
    AE_LOGE("AE window %u..%u x %u..%u outside the %dx%d grid, whole grid used\n", m_u4AEWinX0, m_u4AEWinX1,
            m_u4AEWinY0, m_u4AEWinY1, W, H);
    X0 = 0;
    Y0 = 0;
    X1 = W - 1;
    Y1 = H - 1;
  }
  uint32_t width = X1 - X0 + 1, height = Y1 - Y0 + 1;
  // Mode 17 sizes cells from the middle half of the window, between its quarter points. For
  // example X0=0, X1=99 gives 74 - 24 + 1 = 51 blocks.
  if (m_i4AEMode == 17) {
    width = ((3 * X1 + X0) >> 2) - ((X1 + 3 * X0) >> 2) + 1;
    height = ((3 * Y1 + Y0) >> 2) - ((Y1 + 3 * Y0) >> 2) + 1;
  }
  // Cell size is the width divided by the count; a window narrower than the count uses 1 block per
  // cell. For example width 100 over 5 cells gives 20, and ratio is the block count per cell.
  uint32_t xr = Xn <= width ? width / Xn : 1;
  uint32_t yr = Yn <= height ? height / Yn : 1;
  if (Xn > width) AE_LOGD("[getAEBlockInfo] The u4Xratio is zero\n");
  if (Yn > height) AE_LOGD("[getAEBlockInfo] The u4Yratio is zero\n");
  uint32_t ratio = xr * yr;
  if (ratio == 0) {
    ratio = 1;
    AE_LOGD("[getAEBlockInfo] The u4Ratio is zero\n");
  }
  const uint16_t* plane = m_pu2AEBlockLum;
  // 5x5 grid; blocks beyond the grid add nothing.
  {
    aeint::Grid5In in;
    in.plane = plane;
    in.W = static_cast<uint32_t>(W);
    in.X0 = X0;
    // The stops are clipped to the grid, but the mean still divides by the full ratio, so clipped
    // edge cells average over fewer blocks than their divisor.
    in.xStop = std::min<uint32_t>(X0 + xr * Xn, W);
    in.Y0 = Y0;
    in.yStop = std::min<uint32_t>(Y0 + yr * Yn, H);
    in.xr = xr;
    in.yr = yr;
    in.Xcount = Xcount;
    in.Ycount = Ycount;
    aeint::grid5Sums(in, m_pu4AEBlock);
  }
  const aeint::DivU32 divRatio(ratio);
  for (uint32_t r = 0; r < Ycount; ++r)
    for (uint32_t c = 0; c < Xcount; ++c) m_pu4AEBlock[r][c] = avg255(m_pu4AEBlock[r][c], ratio, divRatio);
  if (m_bAEAlgoLogEnable && (AE_LV(1) || AE_LV(8) || AE_LV(9))) {
    const uint32_t(&b)[5][5] = m_pu4AEBlock;
    platform_log_print('D', AE_TAG, "AE 5x5 block info: ");
    platform_log_print('D', AE_TAG,
                       "%d %d %d %d %d ; %d %d %d %d %d ; %d %d %d %d %d ; %d %d %d %d %d ; %d %d %d %d %d ;", b[0][0],
                       b[0][1], b[0][2], b[0][3], b[0][4], b[1][0], b[1][1], b[1][2], b[1][3], b[1][4], b[2][0],
                       b[2][1], b[2][2], b[2][3], b[2][4], b[3][0], b[3][1], b[3][2], b[3][3], b[3][4], b[4][0],
                       b[4][1], b[4][2], b[4][3], b[4][4]);
  }

  // 15x15 grids.
  const uint32_t w0 = X1 - X0 + 1, h0 = Y1 - Y0 + 1;
  // The 15x15 cells are sized from the whole window, even in mode 17. A window of 14 blocks or
  // fewer uses 1 block per cell.
  uint32_t x15 = w0 / 15, y15 = h0 / 15;
  if (w0 <= 14) {
    x15 = 1;
    AE_LOGD("[getAEBlockInfo] The u4Xratio is zero\n");
  }
  if (h0 <= 14) {
    y15 = 1;
    AE_LOGD("[getAEBlockInfo] The u4Yratio is zero\n");
  }
  // This timing covers the 15x15 sums and the sorting and is recorded in slot 2.
  const int64_t t3 = nowUs();
  const uint32_t yEnd = std::min<uint32_t>(Y0 + 15 * y15, H), xEnd = std::min<uint32_t>(X0 + 15 * x15, W);
  {
    aeint::Grid15In in;
    in.plane = plane;
    in.W = static_cast<uint32_t>(W);
    in.X0 = X0;
    in.xEnd = xEnd;
    in.Y0 = Y0;
    in.yEnd = yEnd;
    in.x15 = x15;
    in.y15 = y15;
    in.aao = m_pCurAAO;
    // AAO and PSO rows are the sum of their four segment line sizes. The start offsets skip X0
    // blocks of segment 1, and the segment 4 and PSO segment 3 offsets are the sizes of the
    // segments before them.
    in.aaoLine = static_cast<size_t>(u4Seg1LineBytes) + u4Seg2LineBytes + u4Seg3LineBytes + u4Seg4LineBytes;
    in.seg1Start = 2 * static_cast<size_t>(X0) * u4Seg1BlkU16;
    in.seg4Off = static_cast<size_t>(u4Seg1LineBytes) + u4Seg2LineBytes + u4Seg3LineBytes;
    in.pso = m_pCurPSO;
    in.psoLine =
        2 * (static_cast<size_t>(u4PSOSeg1LineU16) + u4PSOSeg2LineU16 + u4PSOSeg3LineU16 + u4PSOSeg4LineU16);
    in.psoStart = 2 * static_cast<size_t>(X0) * u4PSOBlkU16;
    in.psoSeg3 = 2 * (static_cast<size_t>(u4PSOSeg1LineU16) + u4PSOSeg2LineU16);
    in.gain[0] = static_cast<uint32_t>(rAWBGain.i4R);
    in.gain[1] = static_cast<uint32_t>(rAWBGain.i4G);
    in.gain[2] = static_cast<uint32_t>(rAWBGain.i4B);
    aeint::Grid15Sums s;
    memset(&s, 0, sizeof(s));
    aeint::grid15Sums(in, s);
    // Both sizes are at least 1 here, so the product is zero only when it wraps.
    uint32_t n15 = x15 * y15;
    if (n15 == 0) {
      AE_LOGE("15x15 cell of %u x %u blocks overflows, taken as 1\n", x15, y15);
      n15 = 1;
    }
    const aeint::DivU32 div(n15);
    // Counts are copied unchanged, while each of the nine per-cell sums becomes a rounded mean
    // capped at 255.
    memcpy(m_u4BlockCnt15, s.cnt, sizeof(s.cnt));
    for (int i = 0; i < 225; ++i) {
      m_pu4AEv4p0Block[i] = avg255(s.lum[i], n15, div);
      m_u4AEBlockR[i] = avg255(s.r[i], n15, div);
      m_u4AEBlockG[i] = avg255(s.g[i], n15, div);
      m_u4AEBlockB[i] = avg255(s.b[i], n15, div);
      m_rLinear.R[i] = avg255(s.lr[i], n15, div);
      m_rLinear.G[i] = avg255(s.lg[i], n15, div);
      m_rLinear.Gb[i] = avg255(s.lgb[i], n15, div);
      m_rLinear.B[i] = avg255(s.lb[i], n15, div);
      m_rLinear.Y[i] = avg255(s.ly[i], n15, div);
    }
  }
  // The sorted copies can use sort255 because avg255 caps every value at 255.
  memcpy(m_u4SortedR, m_u4AEBlockR, sizeof(m_u4SortedR));
  memcpy(m_u4SortedG, m_u4AEBlockG, sizeof(m_u4SortedG));
  memcpy(m_u4SortedB, m_u4AEBlockB, sizeof(m_u4SortedB));
  sort255(m_u4SortedR);
  sort255(m_u4SortedG);
  sort255(m_u4SortedB);
  recordTiming(2, nowUs() - t3);
  if (m_bAEAlgoLogEnable && (AE_LV(8) || AE_LV(9))) {
    platform_log_print('D', AE_TAG, "AE 15x15 block info: ");
    log15(*this, m_pu4AEv4p0Block);
    if (AE_LV(8)) {
      platform_log_print('D', AE_TAG, "PSO_G: ");
      log15(*this, m_rLinear.G);
    }
  }

  // The metering and face windows read the block luminance plane, and the channel statistics read
  // the AAO buffer; its elapsed time is the value returned.
  calMeteringWindows();
  calFaceWindows();
  return calChannelStats();
}

// Each window is an inclusive block rectangle clipped to the grid and gets a truncated mean
// luminance. m_u4MeterY is the rounded weighted mean of these; for example Y 100 with weight 1 and
// Y 200 with weight 3 give (700 + 2) / 4 = 175.
void AeAlgoIp::calMeteringWindows() {
  memset(m_u4MeterWinY, 0, sizeof(m_u4MeterWinY));
  m_u4MeterY = 0;
  uint32_t num = m_u4MeterWinNum;
  if (num > AE_MAX_METER_WIN) {
    AE_LOGE("metering window count %u above %d, limited\n", num, AE_MAX_METER_WIN);
    num = AE_MAX_METER_WIN;
  }
  const uint32_t W = static_cast<uint32_t>(m_i4MaxBlkW), H = static_cast<uint32_t>(m_i4MaxBlkH);
  uint32_t acc = 0, total = 0;
  for (uint32_t i = 0; i < num; ++i) {
    const AE_METER_WIN_T& w = m_MeterWin[i];
    // A window whose high edge does not exceed its low edge keeps Y 0, and its weight is left out.
    if (!(w.u4YHi > w.u4YLow && w.u4XHi > w.u4XLow)) continue;
    // Blocks outside the grid are not part of the window.
    const uint32_t x1 = std::min(w.u4XHi, W - 1), y1 = std::min(w.u4YHi, H - 1);
    uint32_t sum = 0, area = 0;
    for (uint32_t y = w.u4YLow; y <= y1; ++y)
      for (uint32_t x = w.u4XLow; x <= x1; ++x) {
        sum += m_pu2AEBlockLum[x + y * W];
        ++area;
      }
    m_u4MeterWinY[i] = area != 0 ? sum / area : 0;
    acc += w.u4Weight * m_u4MeterWinY[i];
    total += w.u4Weight;
  }
  m_u4MeterY = total != 0 ? (acc + total / 2) / total : 0;
}

void AeAlgoIp::calFaceWindows() {
  const Tuning t = tuning(m_pAETuning);
  const uint32_t hBound = t.uword(tw::kFDYHBound), lBound = t.uword(tw::kFDYLBound);
  uint32_t ratio = t.uword(tw::kFDWinRatio);
  // A ratio outside 1..400 falls back to 100, which leaves the face size unchanged.
  if (ratio < 1 || ratio > 400) ratio = 100;
  const int32_t landmarkEn = t.word(tw::kLandmarkEn);
  const uint32_t landmarkCV = t.uword(tw::kLandmarkCV);
  const uint32_t landmarkWt = t.uword(tw::kLandmarkWeight);
  const uint32_t centralWt = ext(m_pAEExtTuning).uword(xw::kCentralFaceWeight);
  const uint32_t W = static_cast<uint32_t>(m_i4MaxBlkW), H = static_cast<uint32_t>(m_i4MaxBlkH);
  const char* fn = "getAEBlockInfo";
  m_u4FDY = 0;
  // The face-mode gate is cleared whenever there is no face.
  if (m_MeterFDSts.m_u4FaceNum == 0) m_bFaceModeGate = 0;
  if (m_MeterFDSts.m_u4FaceNum > AE_MAX_FACE) {
    AE_LOGE("face count %u above %d, limited\n", m_MeterFDSts.m_u4FaceNum, AE_MAX_FACE);
  }
  const uint32_t faceNum = boundedFaceNum();
  AE_LOGD_LV(AE_LV(1) || AE_LV(8) || AE_LV(9), "[%s] u4TmpFDY_HBound=%d u4TmpFDY_LBound=%d FDWinRatio=%d\n", fn,
             hBound, lBound, ratio);
  AE_LOGD_LV(AE_LV(8) || AE_LV(9), "[%s] m_MeterFDSts.m_u4FaceNum=%d\n", fn, m_MeterFDSts.m_u4FaceNum);
  // Starts from the detector's total weight and drops the weight of each face rejected by the
  // luminance bounds. Faces skipped for an empty rectangle stay in the total.
  uint32_t total = m_MeterFDSts.m_u4TotalWeight;
  uint32_t fdy = 0;
  // Mean of the plane over a block rectangle clipped to the grid; 0 when empty.
  auto meanOf = [&](uint32_t xl, uint32_t xh, uint32_t yl, uint32_t yh, uint32_t* pArea) -> uint32_t {
    uint32_t sum = 0, area = 0;
    if (xl <= xh && yl <= yh && xl < W && yl < H) {
      xh = std::min(xh, W - 1);
      yh = std::min(yh, H - 1);
      for (uint32_t y = yl; y <= yh; ++y)
        for (uint32_t x = xl; x <= xh; ++x) sum += m_pu2AEBlockLum[x + y * W];
      area = (xh - xl + 1) * (yh - yl + 1);
    }
    *pArea = area;
    return area != 0 ? (sum + area / 2) / area : 0;
  };
  for (uint32_t i = 0; i < faceNum; ++i) {
    AE_FD_FACE_T& f = m_MeterFDSts.m_aFace[i];
    const uint32_t weight = m_MeterFDSts.m_u4FaceWeight[i];
    // These members are reset per face, so a skipped face leaves them at zero.
    m_u4FDCentralY = m_u4FDLandmarkY = m_u4FDFullY = 0;
    uint32_t xl = static_cast<uint32_t>(f.XLow), xh = static_cast<uint32_t>(f.XHi);
    uint32_t yl = static_cast<uint32_t>(f.YLow), yh = static_cast<uint32_t>(f.YHi);
    if (yh <= yl || xh <= xl) continue;
    bool hasLm = false;
    int32_t lxl = 0, lxh = 0, lyl = 0, lyh = 0;
    // The landmark box is used only for the first face when landmarks are enabled; it spans
    // landmark points 0 and 5.
    if (i == 0 && landmarkEn == 1) {
      hasLm = true;
      lxl = std::min(f.LandmarkX[0], f.LandmarkX[5]);
      lxh = std::max(f.LandmarkX[0], f.LandmarkX[5]);
      lyl = std::min(f.LandmarkY[0], f.LandmarkY[5]);
      lyh = std::max(f.LandmarkY[0], f.LandmarkY[5]);
    }
    // The central window is the middle half between quarter points. For example xl=10, xh=30 gives
    // 15..25.
    const uint32_t cx0 = (3 * xl + xh) >> 2, cx1 = (xl + 3 * xh) >> 2;
    const uint32_t cy0 = (3 * yl + yh) >> 2, cy1 = (yl + 3 * yh) >> 2;
    const uint32_t w = xh - xl, h = yh - yl;
    uint32_t dw, dh;
    // The resize amount in blocks: a ratio up to 100 shrinks and a larger one grows, the growth
    // getting one extra block. For example w=20 gives ow=2 at ratio 80 and ow=5 at ratio 150.
    if (ratio <= 100) {
      dw = w - w * ratio / 100;
      dh = h - h * ratio / 100;
    } else {
      dw = w * ratio / 100 - w + 1;
      dh = h * ratio / 100 - h + 1;
    }
    const uint32_t ow = dw >> 1, oh = dh >> 1;
    AE_FACE_CROP_T& c = m_rFaceCrop[i];
    // With no offset the crop record is zeroed and the face rectangle stays as it is.
    if (ow == 0 && oh == 0) {
      memset(&c, 0, sizeof(c));
    } else {
      if (ratio > 100) {
        // Enlarging grows by ow and oh on each side, floored at 0 and clipped to the grid.
        c.CropXLow = static_cast<int32_t>(std::max(xl, ow) - ow);
        c.CropXHi = static_cast<int32_t>(std::min(xh + ow, W - 1));
        c.CropYLow = static_cast<int32_t>(std::max(yl, oh) - oh);
        c.CropYHi = static_cast<int32_t>(std::min(yh + oh, H - 1));
      } else if (xl + ow <= cx0 && xh - ow >= cx1 && yl + oh <= cy0 && yh - oh >= cy1) {
        c.CropXLow = static_cast<int32_t>(xl + ow);
        c.CropXHi = static_cast<int32_t>(xh - ow);
        c.CropYLow = static_cast<int32_t>(yl + oh);
        c.CropYHi = static_cast<int32_t>(yh - oh);
      } else {
        c.CropXLow = static_cast<int32_t>(cx0);
        c.CropXHi = static_cast<int32_t>(cx1);
        c.CropYLow = static_cast<int32_t>(cy0);
        c.CropYHi = static_cast<int32_t>(cy1);
      }
      AE_LOGD_LV(AE_LV(1) || AE_LV(8) || AE_LV(9),
                 "[%s] XLow/XHigh: %d/%d, YLow/YHigh:%d/%d u4FaceWOffset:%d u4FaceHOffset:%d u4FaceWinRatio:%d \n", fn,
                 f.XLow, f.XHi, f.YLow, f.YHi, ow, oh, ratio);
      // A non-empty crop replaces the face rectangle in the shared face record, so later readers
      // see the cropped window.
      if (static_cast<uint32_t>(c.CropYHi) > static_cast<uint32_t>(c.CropYLow) &&
          static_cast<uint32_t>(c.CropXHi) > static_cast<uint32_t>(c.CropXLow)) {
        f.XLow = c.CropXLow;
        f.XHi = c.CropXHi;
        f.YLow = c.CropYLow;
        f.YHi = c.CropYHi;
        xl = static_cast<uint32_t>(f.XLow);
        xh = static_cast<uint32_t>(f.XHi);
        yl = static_cast<uint32_t>(f.YLow);
        yh = static_cast<uint32_t>(f.YHi);
      }
    }
    AE_LOGD("[%s] Idx:%d, XLow/XHigh: %d/%d, YLow/YHigh:%d/%d id:%d Type:%d MotionH/V: %d/%d Scal XLow/XHigh: %d/%d, "
            "YLow/YHigh:%d/%d Cent XLow/XHigh: %d/%d, YLow/YHigh:%d/%d LandMark XLow/XHigh: %d/%d, YLow/YHigh:%d/%d \n",
            fn, i, f.XLow, f.XHi, f.YLow, f.YHi, f.FaceId, f.i4Type, f.FaceMotionX, f.FaceMotionY, c.CropXLow,
            c.CropXHi, c.CropYLow, c.CropYHi, cx0, cx1, cy0, cy1, lxl, lxh, lyl, lyh);
    uint32_t aFull = 0, aCen = 0, aLm = 0;
    m_u4FDFullY = meanOf(xl, xh, yl, yh, &aFull);
    m_u4FDCentralY = meanOf(cx0, cx1, cy0, cy1, &aCen);
    // The landmark mean is taken only when both landmark lows are non-negative, because they are
    // converted to unsigned.
    if (hasLm && lxl >= 0 && lyl >= 0) {
      m_u4FDLandmarkY = meanOf(static_cast<uint32_t>(lxl), static_cast<uint32_t>(lxh), static_cast<uint32_t>(lyl),
                               static_cast<uint32_t>(lyh), &aLm);
    }
    if (m_u4FDFullY >= 256) {
      AE_LOGD("[getAEBlockInfo] m_MeterFDSts.m_u4FDY value wrong:%d\n", m_u4FDFullY);
      m_u4FDFullY = 255;
    }
    if (m_u4FDCentralY >= 256) {
      AE_LOGD("[getAEBlockInfo] m_MeterFDSts.m_u4FDCentralY value wrong:%d\n", m_u4FDCentralY);
      m_u4FDCentralY = 255;
    }
    if (i == 0 && m_u4FDLandmarkY >= 256) {
      AE_LOGD("[getAEBlockInfo] m_MeterFDSts.m_u4FDLandmarkY value wrong:%d\n", m_u4FDLandmarkY);
      m_u4FDLandmarkY = 255;
    }
    uint32_t ty;
    // A confident landmark on the first face, with a nonzero landmark mean and the bullseye flag
    // set, blends the landmark mean into the face Y. Otherwise the central mean is blended in. For
    // example full 100, central 160 and weight 2 give (100 + 320) / 3 = 140.
    if (i == 0 && hasLm && m_u4FDLandmarkY != 0 && static_cast<uint32_t>(f.LandmarkCV) > landmarkCV &&
        f.Bullseye != 0) {
      // The check only guards the divisor against wrapping to zero when the weight is the largest
      // unsigned value.
      ty = landmarkWt + 1 != 0 ? (m_u4FDFullY + m_u4FDLandmarkY * landmarkWt) / (landmarkWt + 1) : 0;
      AE_LOGD("[getAEBlockInfo] m_MeterFDSts.m_u4FDLandmarkY take effect landmarkY:%d cv:%d bullseye:%d "
              "u4LandmarkCV:%d\n",
              m_u4FDLandmarkY, f.LandmarkCV, f.Bullseye, landmarkCV);
    } else {
      ty = centralWt + 1 != 0 ? (m_u4FDFullY + m_u4FDCentralY * centralWt) / (centralWt + 1) : 0;
    }
    AE_LOGD("[%s] Idx:%d, u4TmpFDY:%d, Wght:%d  m_MeterFDSts.m_u4FDCentralY:%d (%d) m_MeterFDSts.m_u4FDLandmarkY:%d "
            "(%d) m_MeterFDSts.m_u4FDFullY:%d (%d)\n",
            fn, i, ty, weight, m_u4FDCentralY, aCen, m_u4FDLandmarkY, aLm, m_u4FDFullY, aFull);
    // The full and central means are recorded before the bound check, so rejected faces keep them.
    m_u4FaceFullY[i] = m_u4FDFullY;
    m_u4FaceCentralY[i] = m_u4FDCentralY;
    // A face Y outside the tuning bounds adds nothing and loses its weight in the total.
    if (ty < lBound || ty > hBound) {
      ty = 0;
      total -= weight;
      AE_LOGD("[%s] Face Lum Over High or Low bound Idx:%d, u4TmpFDY:%d u4TotalWeight=%d LBound=%d HBound=%d\n", fn, i,
              ty, total, lBound, hBound);
    }
    fdy += weight * ty;
  }
  if (total != 0) fdy = (fdy + total / 2) / total;
  m_u4FDY = std::min(fdy, 255u);
  AE_LOGD_LV(AE_LV(1) || AE_LV(8) || AE_LV(9), "[%s] u4TotalWeight:%d, m_u4FDY:%d\n", fn, total, m_u4FDY);
  // calFDY_v4p0 runs after m_u4FDY is set and after any debug property override.
  if (my_property_get_int32("debug.face_ae.manual_para", 0) == 1) getFaceAdbProperty();
  if (tuning(m_pAETuning).word(tw::kNewVersion) == 1) calFDY_v4p0();
}

// Fills the per-channel mean, deviation and block count from the AAO buffer. When pass-1 sums are
// valid they replace the block sums, but the deviation is always recomputed. Without AAO all three
// stay zero and 0 is returned; otherwise the elapsed time in microseconds is returned.
uint32_t AeAlgoIp::calChannelStats() {
  memset(m_u4ChMean, 0, sizeof(m_u4ChMean));
  memset(m_u4ChDev, 0, sizeof(m_u4ChDev));
  memset(m_u4ChCnt, 0, sizeof(m_u4ChCnt));
  const uint8_t* aao = m_pCurAAO;
  if (aao == nullptr) return 0;
  const int64_t t0 = nowUs();
  const uint32_t W = static_cast<uint32_t>(m_i4MaxBlkW), H = static_cast<uint32_t>(m_i4MaxBlkH);
  const size_t line = static_cast<size_t>(u4Seg1LineBytes) + u4Seg2LineBytes + u4Seg3LineBytes + u4Seg4LineBytes;
  V4 vsum = {0, 0, 0, 0}, vcnt = {0, 0, 0, 0};
  if (m_bChPass1Valid) {
    vsum = V4{m_u4ChPass1Sum[0], m_u4ChPass1Sum[1], m_u4ChPass1Sum[2], 0};
    vcnt = V4{m_u4ChPass1Cnt[0], m_u4ChPass1Cnt[1], m_u4ChPass1Cnt[2], 0};
  } else {
    aeint::blockSums(aao, W, H, line, vsum, vcnt);
  }
  uint32_t mean[3], cnt[3] = {vcnt[0], vcnt[1], vcnt[2]}, dev[3];
  // A channel with counted blocks gets a mean of at least 1, for example sum 3 over 5 blocks gives
  // 1; only a channel with no blocks gets 0.
  for (int ch = 0; ch < 3; ++ch) mean[ch] = cnt[ch] == 0 ? 0 : (cnt[ch] <= vsum[ch] ? vsum[ch] / cnt[ch] : 1);
  const V4 vdev = aeint::blockAbsDev(aao, W, H, line, mean);
  for (int ch = 0; ch < 3; ++ch) dev[ch] = vdev[ch];
  for (int ch = 0; ch < 3; ++ch) {
    m_u4ChMean[ch] = mean[ch];
    m_u4ChDev[ch] = dev[ch];
    m_u4ChCnt[ch] = cnt[ch];
  }
  const int64_t us = nowUs() - t0;
  recordTiming(3, us);
  return static_cast<uint32_t>(us);
}

// Converts the per-cell linear means left in m_rLinear by getAEBlockInfo this frame. Each cell
// goes through optical black, pre-gain, AWB gain and CCM, and Y is weighted by the Y coefficients.
// Invalid process info zeroes the whole structure and returns 0.
uint32_t AeAlgoIp::getLinearAEBlockInfo(AAO_PROC_INFO_T* p) {
  if (checkAaoProcInfoValid(p) == 0) {
    memset(&m_rLinear, 0, sizeof(m_rLinear));
    AE_LOGD("[%s]Invalid AAO process info, set Linear AAO buffer to zero", "getLinearAEBlockInfo");
    return 0;
  }
  const char* fn = "getLinearAEBlockInfo";
  AE_LOGD_LV(AE_LV(8) || AE_LV(9),
             "[%s] Path:%d OB info:%d/%d/%d/%d/unit=%d Pregain1 info:%d/%d/%d/unit=%d awb gain info:%d/%d/%d/unit=%d, "
             "LSC gain info:%d/%d/%d/unit=%d, CCM info: %d/%d/%d/%d/%d/%d/%d/%d/%d/unit=%d\n",
             fn, p->u4Path, p->u4OBOffset[0], p->u4OBOffset[1], p->u4OBOffset[2], p->u4OBOffset[3], p->u4OBGainUnit,
             p->u4PreGain1[0], p->u4PreGain1[1], p->u4PreGain1[2], p->u4PreGain1Unit, p->u4AWBGain[0], p->u4AWBGain[1],
             p->u4AWBGain[2], p->u4AWBGainUnit, p->u2LSCGainR[0], p->u2LSCGainG[0], p->u2LSCGainB[0],
             p->u4LSCGainUnit, p->i4CCM[0], p->i4CCM[1], p->i4CCM[2], p->i4CCM[3], p->i4CCM[4], p->i4CCM[5],
             p->i4CCM[6], p->i4CCM[7], p->i4CCM[8], p->u4CCMUnit);
  // The 225 shading R gains are logged in two parts, rows 0..7 and rows 8..14.
  if (m_bAEAlgoLogEnable && AE_LV(8)) {
    uint32_t g[225];
    for (int i = 0; i < 225; ++i) g[i] = p->u2LSCGainR[i];
    platform_log_print('D', AE_TAG, "=== Shading R Gain===, ");
    platform_log_print('D', AE_TAG, "Shading unit = %d", p->u4LSCGainUnit);
    platform_log_print('D', AE_TAG, "Shading R Gain1: ");
    for (int r = 0; r < 8; ++r) {
      const uint32_t* v = g + 15 * r;
      platform_log_print('D', AE_TAG, "%d %d %d %d %d %d %d %d %d %d %d %d %d %d %d ;", v[0], v[1], v[2], v[3], v[4],
                         v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12], v[13], v[14]);
    }
    platform_log_print('D', AE_TAG, "Shading R Gain2: ");
    for (int r = 8; r < 15; ++r) {
      const uint32_t* v = g + 15 * r;
      platform_log_print('D', AE_TAG, "%d %d %d %d %d %d %d %d %d %d %d %d %d %d %d ;", v[0], v[1], v[2], v[3], v[4],
                         v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12], v[13], v[14]);
    }
  }
  const uint32_t obU = p->u4OBGainUnit, pgU = p->u4PreGain1Unit, U = p->u4AWBGainUnit, cU = p->u4CCMUnit;
  const uint32_t m[9] = {static_cast<uint32_t>(p->i4CCM[0]), static_cast<uint32_t>(p->i4CCM[1]),
                         static_cast<uint32_t>(p->i4CCM[2]), static_cast<uint32_t>(p->i4CCM[3]),
                         static_cast<uint32_t>(p->i4CCM[4]), static_cast<uint32_t>(p->i4CCM[5]),
                         static_cast<uint32_t>(p->i4CCM[6]), static_cast<uint32_t>(p->i4CCM[7]),
                         static_cast<uint32_t>(p->i4CCM[8])};
  const uint32_t ysum = p->u4YCoef[0] + p->u4YCoef[1] + p->u4YCoef[2];
  // The units stay the same over the 225 cells: divisions by reciprocals.
  const aeint::DivU32 byOb(obU), byPg(pgU), byU(U), byC(cU), byY(ysum != 0 ? ysum : 1);
  for (int i = 0; i < 225; ++i) {
    uint32_t r = m_rLinear.R[i], gr = m_rLinear.G[i], gb = m_rLinear.Gb[i], b = m_rLinear.B[i], g;
    if (p->u4Path == 1) {
      // Path 1 subtracts the black offset shifted right by 4 and scales by the black gain, with G
      // holding Gr plus Gb. The other path adds the two greens unchanged.
      r = byOb((r - (p->u4OBOffset[0] >> 4)) * p->u4OBGain[0]);
      g = byOb((gr - (p->u4OBOffset[1] >> 4)) * p->u4OBGain[1]) + byOb((gb - (p->u4OBOffset[2] >> 4)) * p->u4OBGain[2]);
      b = byOb((b - (p->u4OBOffset[3] >> 4)) * p->u4OBGain[3]);
    } else {
      g = gr + gb;
    }
    // g >> 1 turns the green sum into its mean. Pre-gain truncates, while the AWB step adds half a
    // unit to round.
    const uint32_t r1 = byPg(p->u4PreGain1[0] * r), g1 = byPg(p->u4PreGain1[1] * (g >> 1)),
                   b1 = byPg(p->u4PreGain1[2] * b);
    const uint32_t r2 = byU(p->u4AWBGain[0] * r1 + U / 2), g2 = byU(p->u4AWBGain[1] * g1 + U / 2),
                   b2 = byU(p->u4AWBGain[2] * b1 + U / 2);
    const uint32_t r3 = byC(m[0] * r2 + m[1] * g2 + m[2] * b2);
    const uint32_t g3 = byC(m[3] * r2 + m[4] * g2 + m[5] * b2);
    const uint32_t b3 = byC(m[6] * r2 + m[7] * g2 + m[8] * b2);
    m_rLinear.R[i] = r3;
    m_rLinear.G[i] = g3;
    m_rLinear.B[i] = b3;
    m_rLinear.Y[i] = ysum != 0 ? byY(p->u4YCoef[0] * r3 + p->u4YCoef[1] * g3 + p->u4YCoef[2] * b3) : 0;
  }
  // std::sort is used here because the converted values are no longer capped at 255, which sort255
  // requires.
  memcpy(m_rLinear.SortedR, m_rLinear.R, sizeof(m_rLinear.R));
  memcpy(m_rLinear.SortedG, m_rLinear.G, sizeof(m_rLinear.G));
  memcpy(m_rLinear.SortedB, m_rLinear.B, sizeof(m_rLinear.B));
  memcpy(m_rLinear.SortedY, m_rLinear.Y, sizeof(m_rLinear.Y));
  std::sort(m_rLinear.SortedR, m_rLinear.SortedR + 225);
  std::sort(m_rLinear.SortedG, m_rLinear.SortedG + 225);
  std::sort(m_rLinear.SortedB, m_rLinear.SortedB + 225);
  std::sort(m_rLinear.SortedY, m_rLinear.SortedY + 225);
  if (m_bAEAlgoLogEnable && AE_LV(8)) {
    platform_log_print('D', AE_TAG, "Linear Gr: ");
    log15(*this, m_rLinear.G);
    platform_log_print('D', AE_TAG, "Linear Y: ");
    log15(*this, m_rLinear.Y);
  }
  return 1;
}

uint32_t AeAlgoIp::calHardwareHist() {
  memset(&m_rHist, 0, sizeof(m_rHist));
  memset(&m_rRGBHist, 0, sizeof(m_rRGBHist));
  const int64_t t0 = nowUs();
  const uint8_t* aao = m_pCurAAO;
  if (aao != nullptr && m_i4MaxBlkH > 0) {
    const size_t line = static_cast<size_t>(u4Seg1LineBytes) + u4Seg2LineBytes + u4Seg3LineBytes + u4Seg4LineBytes;
    // The histograms follow the block rows of the AAO buffer; each one is u4HistStride bytes apart
    // and holds 3-byte little-endian bins.
    const uint8_t* base = aao + static_cast<size_t>(m_i4MaxBlkH) * line;
    auto bin = [base, this](int k, int b) -> uint32_t {
      const uint8_t* q = base + static_cast<size_t>(u4HistStride) * k + 3 * b;
      return q[0] | (static_cast<uint32_t>(q[1]) << 8) | (static_cast<uint32_t>(q[2]) << 16);
    };
    // Pairs of the 256 source bins are merged and stored at odd indices, so even entries stay
    // zero. RGB sums histograms 0..2, Full is histogram 3 and Central is histogram 4.
    for (int i = 0; i < 128; ++i) {
      const int a = 2 * i, b = 2 * i + 1;
      m_rRGBHist.RGB[b] = bin(0, a) + bin(0, b) + bin(1, a) + bin(1, b) + bin(2, a) + bin(2, b);
      m_rHist.Full[b] = bin(3, a) + bin(3, b);
      m_rHist.Central[b] = bin(4, a) + bin(4, b);
    }
    // The flare histograms are the first 40 unmerged bins of histograms 0..2.
    for (int j = 0; j < 40; ++j) {
      m_rRGBHist.FlareR[j] = bin(0, j);
      m_rRGBHist.FlareG[j] = bin(1, j);
      m_rRGBHist.FlareB[j] = bin(2, j);
    }
  }
  uint32_t full = 0, central = 0, rgb = 0, flare = 0;
  for (int i = 0; i < 256; ++i) {
    full += m_rHist.Full[i];
    central += m_rHist.Central[i];
    rgb += m_rRGBHist.RGB[i];
  }
  for (int j = 0; j < 40; ++j) flare += m_rRGBHist.FlareR[j] + m_rRGBHist.FlareG[j] + m_rRGBHist.FlareB[j];
  // Zero totals become 1 so they can serve as divisors, while the histograms themselves stay zero.
  if (flare == 0) {
    flare = 1;
    AE_LOGD("The histogram flare counter is zero\n");
  }
  if (rgb == 0) {
    rgb = 1;
    AE_LOGD("The histogram RGB counter is zero\n");
  }
  if (full == 0) {
    full = 1;
    AE_LOGD("The histogram Full Y counter is zero\n");
  }
  if (central == 0) {
    central = 1;
    AE_LOGD("The histogram Central Y counter is zero\n");
  }
  m_u4FlareCount = flare;
  m_u4RGBCount = rgb;
  m_u4FullYCount = full;
  m_u4CentralYCount = central;
  recordTiming(4, nowUs() - t0);
  return 0;
}

// Builds the 5x5 block from a raw 16-bit buffer of i4W by i4H. Blocks start every mr rows and mc
// columns and span rr by rc, so they overlap by one when a size is not a multiple of 5. For
// example i4H=12 reads rows 0-2, 2-4, ... 8-10, and row 11 is unused. The full-Y count is set to
// 256 even when the size check returns.
void AeAlgoIp::mergeCustomAEBlock(int32_t i4W, int32_t i4H) {
  if (m_pMergeRawBuf == nullptr) {
    platform_log_print('E', AE_TAG, "Err: %5d: [mergeCustomAEBlock] No AE statistic data\n", 7954);
    return;
  }
  m_u4FullYCount = 256;
  memset(m_pu4AEBlock, 0, sizeof(m_pu4AEBlock));
  if (i4W <= 0 || i4H <= 0) return;
  const int32_t mr = i4H / 5, rr = (i4H % 5) != 0 ? mr + 1 : mr;
  const int32_t mc = i4W / 5, rc = (i4W % 5) != 0 ? mc + 1 : mc;
  AE_LOGD("i4RowMult:%d, i4ColMult:%d", mr, mc);
  AE_LOGD("i4RowRes:%d, i4ColRes:%d", rr, rc);
  AE_LOGD("i4RowPos[0]:%d, i4RowPos[1]:%d, i4RowPos[2]:%d, i4RowPos[3]:%d, i4RowPos[4]:%d", 0, mr, 2 * mr, 3 * mr,
          4 * mr);
  AE_LOGD("i4ColPos[0]:%d, i4ColPos[1]:%d, i4ColPos[2]:%d, i4ColPos[3]:%d, i4ColPos[4]:%d", 0, mc, 2 * mc, 3 * mc,
          4 * mc);
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 5; ++c) {
      int32_t sum = 0;
      // The loops stop at the buffer edge, so the last block may sum fewer samples.
      for (int y = r * mr; y < r * mr + rr && y < i4H; ++y)
        for (int x = c * mc; x < c * mc + rc && x < i4W; ++x)
          sum += static_cast<int32_t>(rd16(m_pMergeRawBuf + 2 * (static_cast<size_t>(y) * i4W + x)));
      // The sum is divided by 16, not by the number of samples read.
      m_pu4AEBlock[r][c] = static_cast<uint32_t>(sum >> 4);
    }
}

}  // namespace NS3A
