// Inter-frame and three-exposure statistics, and the inter-frame escape.
#include <string.h>

#include <algorithm>

#include "ae_algo.h"
#include "ae_internal.h"
#include "ae_log.h"
#include "ae_record.h"

using namespace NS3A::aerec;

namespace NS3A {

using aeint::iabs;

using aeint::lumIdx;

namespace {
// The grid has at most 12 x 9 = 108 cells. This matches the 108-cell normalising loop and the
// 12-per-row weight layout below.
constexpr uint32_t kInterMaxX = 12, kInterMaxY = 9;
}  // namespace

// Records the buffer, unpacks one 16-bit sample per W x H block into 8-bit scale, and averages the
// blocks into up to 12 x 9 cells. It also gathers saturation and headroom figures and a weighted
// centre value. The buffer address is stored before the checks, so it is kept even when the call
// fails.
uint32_t AeAlgoIp::setInterAESatisticBufferAddr(void* pInterBuffer) {
  const Tuning t = tuning(m_pAETuning);
  uint32_t Xcount = t.u8(130), Ycount = t.u8(131);
  AE_LOGD("[%s] m_TgValidBlkWidth=%d , m_TgValidBlkHeight=%d, u4TotalTgBlock=%d \n", __func__, m_TgValidBlkWidth,
          m_TgValidBlkHeight, Xcount * Ycount);
  const uint32_t W = m_i4MaxBlkW > 0 ? static_cast<uint32_t>(m_i4MaxBlkW) : 0;
  const uint32_t H = m_i4MaxBlkH > 0 ? static_cast<uint32_t>(m_i4MaxBlkH) : 0;
  // If any segment size is zero, segment 1 is set to two bytes per block of the W x H plane.
  if (m_u4AAOSegSize[0] == 0 || m_u4AAOSegSize[1] == 0 || m_u4AAOSegSize[2] == 0) {
    m_u4AAOSegSize[1] = W * H * 2;
    AE_LOGD("[%s] AAO Buffer Size is not correct, use default setting", __func__);
  }
  m_pInterBufAddr = pInterBuffer;
  if (m_pu2InterBlockLum == nullptr) {
    platform_log_print('E', AE_TAG, "Err: %5d: [getAEBlockInfo] No AE statistic data\n", 6533);
    return 0x80000109u;
  }
  if (pInterBuffer == nullptr || W == 0 || H == 0) {
    AE_LOGE("inter-frame buffer missing or grid %dx%d empty\n", m_i4MaxBlkW, m_i4MaxBlkH);
    return 0x80000109u;
  }
  const uint8_t* buf = static_cast<const uint8_t*>(pInterBuffer);
  const uint8_t depth = t.u8(84);
  const bool lv = AE_LV(7) || AE_LV(8) || AE_LV(9);
  if (depth == 1) AE_LOGD_LV(lv, "[%s] AEStsBuffer is AE_Y_12BITS", __func__);
  if (depth == 2) AE_LOGD_LV(lv, "[%s] AEStsBuffer is AE_Y_14BITS", __func__);
  // Depth 1 drops 4 bits and depth 2 drops 6, bringing 12-bit and 14-bit samples to 8 bits (4095
  // >> 4 = 255). Any other depth is left unshifted.
  const uint32_t shift = depth == 1 ? 4 : (depth == 2 ? 6 : 0);
  for (uint32_t i = 0; i < W * H; ++i) m_pu2InterBlockLum[i] = static_cast<uint16_t>(aeint::rd16(buf + 2 * i) >> shift);

  // Zero counts default to the full 12 x 9 grid for the geometry. Larger counts are clamped to it.
  if (Xcount == 0) {
    Xcount = kInterMaxX;
    AE_LOGD("[getAEBlockInfo] The block No X is zero\n");
  }
  if (Ycount == 0) Ycount = kInterMaxY;
  if (Xcount > kInterMaxX || Ycount > kInterMaxY) {
    AE_LOGE("inter-frame block counts %u x %u above 12 x 9, limited\n", Xcount, Ycount);
    Xcount = std::min(Xcount, kInterMaxX);
    Ycount = std::min(Ycount, kInterMaxY);
  }
  // Cells filled and weighted: the tuning counts as read, within the grid.
  const uint32_t rawX = std::min<uint32_t>(t.u8(130), kInterMaxX), rawY = std::min<uint32_t>(t.u8(131), kInterMaxY);
  uint32_t X0 = m_u4AEWinX0, Y0 = m_u4AEWinY0;
  // The window end is clipped to the plane, and in Y also to the TG valid height. An inverted
  // window gives a width or height of 0.
  const uint32_t X1 = std::min(m_u4AEWinX1, W - 1);
  const uint32_t Y1 = std::min(std::min(m_u4AEWinY1, m_TgValidBlkHeight), H - 1);
  uint32_t width = X1 >= X0 ? X1 - X0 + 1 : 0, height = Y1 >= Y0 ? Y1 - Y0 + 1 : 0;
  // xr is the number of blocks per cell; e.g. a window 120 wide split into 12 cells gives 10. When
  // the grid is wider than the window, each block becomes its own cell.
  uint32_t xr = Xcount <= width ? width / Xcount : 1;
  uint32_t yr = Ycount <= height ? height / Ycount : 1;
  if (Xcount > width) AE_LOGD("[getAEBlockInfo] The u4Xratio is zero\n");
  if (Ycount > height) AE_LOGD("[getAEBlockInfo] The u4Yratio is zero\n");
  if (xr * yr == 0) {
    xr = yr = 1;
    AE_LOGD("[getAEBlockInfo] The u4Ratio is zero\n");
  }
  AE_LOGD("WinNo[X,Y]=[%d,%d]  BlockNo[X,Y]=[%d,%d] Ratio[X,Y]=[%d,%d]", width, m_TgValidBlkHeight, Xcount, Ycount, xr,
          yr);
  AE_LOGD(" 4WinNoXLow, u4WinNoXHigh, u4WinNoYLow, u4WinNoYHigh = %d,%d,%d,%d, u4WinNoTotalBlk=%d", X0,
          X0 + xr * Xcount - 1, Y0, Y0 + yr * Ycount - 1, xr * Xcount * yr * Ycount);
  memset(m_u4InterBlock, 0, sizeof(m_u4InterBlock));
  const uint32_t overThd = t.uword(638), darkCntThd = t.uword(644), darkSumThd = t.uword(661);
  uint32_t visited = 0, darkCnt = 0, satCnt = 0, overSum = 0, darkSum = 0;
  // Blocks outside the plane are not visited.
  for (uint32_t y = Y0; y < Y0 + yr * Ycount && y < H; ++y) {
    for (uint32_t x = X0; x < X0 + xr * Xcount && x < W; ++x) {
      const uint32_t v = m_pu2InterBlockLum[x + y * W];
      // Cells are indexed row-major with a stride of Xcount.
      const uint32_t cell = ((y - Y0) / yr) * Xcount + (x - X0) / xr;
      if ((y - Y0) / yr < rawY && (x - X0) / xr < rawX) m_u4InterBlock[cell] += v;
      ++visited;
      if (v < darkCntThd) ++darkCnt;
      // Values of 255 and above count as saturated. Values above overThd add their headroom to
      // 255, and nonzero values below darkSumThd add to the dark sum.
      if (v >= 255) {
        ++satCnt;
      } else if (v > overThd) {
        overSum += 255 - v;
      }
      if (v != 0 && v < darkSumThd) darkSum += v;
    }
  }
  const uint32_t n = xr * yr;
  // Each cell is averaged over its xr*yr blocks with rounding. Cells that were never filled stay
  // 0.
  for (uint32_t i = 0; i < 108; ++i) m_u4InterBlock[i] = (m_u4InterBlock[i] + n / 2) / n;
  uint32_t wsum = 0, ysum = 0;
  for (uint32_t r = 0; r < rawY; ++r)
    for (uint32_t c = 0; c < rawX; ++c) {
      // The weights are laid out 12 per tuning row, whatever the cell count.
      const uint32_t w = t.uword(824 + 12 * r + c);
      wsum += w;
      ysum += w * m_u4InterBlock[r * Xcount + c];
    }
  AE_LOGD("[%s]u4WeightingSum=%d, 1st pu4block=%d, u4OverSatCount=%d, u4UnderSatCount=%d", __func__, wsum,
          m_u4InterBlock[0], satCnt, darkCnt);
  if (m_bAEAlgoLogEnable && (AE_LV(8) || AE_LV(9))) {
    for (int k = 0; k < 9; ++k) {
      const uint32_t* b = m_u4InterBlock + 12 * k;
      platform_log_print('D', AE_TAG, "[%s] Inter AE block%d info:%d %d %d %d %d %d %d %d %d %d %d %d\n", __func__, k,
                         b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11]);
    }
  }
  // The ratios are per hundred visited blocks; e.g. 30 saturated out of 600 gives 5. With no
  // visited blocks, they are 0.
  m_underSatRatio = visited != 0 ? darkCnt * 100 / visited : 0;
  m_overSatRatio = visited != 0 ? satCnt * 100 / visited : 0;
  m_u4InterSTD_OverExp = visited != 0 ? overSum * 100 / visited : 0;
  m_u4InterSTD_UnderExp = visited != 0 ? darkSum * 100 / visited : 0;
  // The centre value is a rounded weighted mean, and it is left unchanged when the weights sum to
  // zero.
  if (wsum != 0) m_u4InterCWValue = (ysum + wsum / 2) / wsum;
  AE_LOGD("[%s]m_u4InterCWValue=%d, m_u4InterSTD_OverExp=%d, m_u4InterSTD_UnderExp=%d, m_overSatRatio=%d, "
          "m_underSatRatio=%d",
          __func__, m_u4InterCWValue, m_u4InterSTD_OverExp, m_u4InterSTD_UnderExp, m_overSatRatio, m_underSatRatio);
  return 0;
}

void AeAlgoIp::setmVHDRAESatisticBufferAddrIp(void* pBuffer, AE_3EXPO_PROC_INFO_T* pInfo) {
  if (pInfo == nullptr) {
    AE_LOGE("null process information\n");
    return;
  }
  // The HDR ratio is recorded even when the mode check below rejects the call.
  m_u4MVHdrInputRatio = pInfo->u4HDRratio;
  AE_LOGD_LV(AE_LV(6) || AE_LV(9), "[%s] Input: u4sizewidth:%d, u4sizeheight:%d , u4ispgain:%d , u4HDRratio:%d\n",
             __func__, pInfo->u4sizewidth, pInfo->u4sizeheight, pInfo->u4ispgain, pInfo->u4HDRratio);
  if (m_eHdrMode != 6) {
    AE_LOGD("[%s] Err : Not 4CELL mVHDR, HDR AE mode : %d\n", __func__, m_eHdrMode);
    return;
  }
  memset(m_u4MHdrSEHist, 0, sizeof(m_u4MHdrSEHist));
  memset(m_u4MHdrFullYHist, 0, sizeof(m_u4MHdrFullYHist));
  memset(m_u4mHdrBlock, 0, sizeof(m_u4mHdrBlock));
  const uint32_t Wm = pInfo->u4sizewidth, Hm = pInfo->u4sizeheight;
  const uint8_t* buf = static_cast<const uint8_t*>(pBuffer);
  if (buf != nullptr) {
    // The two 256-entry 32-bit histograms follow the first Wm*Hm*8 bytes of the buffer, the second
    // 1024 bytes after the first.
    const size_t histOff = static_cast<size_t>(Wm) * Hm * 8;
    // s is the ISP gain rounded to whole multiples of 1024, minus one; e.g. gain 2048 gives s = 1,
    // moving bin i to i+1. Bin 0 never moves, and shifted bins pile up at 0 or 255.
    const int32_t s = static_cast<int32_t>((pInfo->u4ispgain + 512) >> 10) - 1;
    for (int i = 0; i < 256; ++i) {
      const int j = i == 0 ? 0 : std::min(std::max(i + s, 0), 255);
      uint32_t h1, h2;
      memcpy(&h1, buf + histOff + 4 * i, 4);
      memcpy(&h2, buf + histOff + 1024 + 4 * i, 4);
      m_u4MHdrSEHist[j] += h1;
      m_u4MHdrFullYHist[j] += h2;
    }
  }
  // This runs even without a buffer. The helper then returns early, so the cells keep the zeros
  // written above.
  getmVHDRCustomAEBlock(reinterpret_cast<const uint32_t*>(buf), m_u4mHdrBlock, static_cast<int32_t>(Wm),
                        static_cast<int32_t>(Hm), pInfo->u4ispgain);
  if (m_pWtTbl == nullptr) {
    AE_LOGD("[%s] The m_pWtTbl pointer is NULL\n", __func__);
    return;
  }
  // Rotation transposes the weight lookup. Weights start at index 1 of m_pWtTbl.
  const bool rotate = m_bWtTblRotate == 1 && tuning(m_pAETuning).word(2) == 1;
  uint64_t ws = 0, ys = 0;
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 5; ++c) {
      const uint32_t w = m_pWtTbl[1 + (rotate ? 5 * c + r : 5 * r + c)];
      ws += w;
      ys += static_cast<uint64_t>(w) * m_u4mHdrBlock[5 * r + c];
    }
  // The weighted mean is rounded in 64 bits and is 0 when all weights are zero.
  m_u4mHdrCWValue = ws != 0 ? static_cast<uint32_t>((ys + ws / 2) / ws) : 0;
  if (m_pAEPLineInfo != nullptr) getmVHdrAERealBV(m_u4mHdrCWValue);
  const uint32_t* b = m_u4mHdrBlock;
  AE_LOGD_LV(AE_LV(6) || AE_LV(9), "[%s] m_u4mHdrCWValue : %d, m_i4mHdrLEBV : %d\n", __func__, m_u4mHdrCWValue,
             m_i4mHdrLEBV);
  AE_LOGD_LV(AE_LV(6) || AE_LV(9),
             "AE mVHDR 5x5 block info: %d %d %d %d %d ; %d %d %d %d %d ; %d %d %d %d %d ; %d %d %d %d %d ; %d %d %d "
             "%d %d ;\n",
             b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15],
             b[16], b[17], b[18], b[19], b[20], b[21], b[22], b[23], b[24]);
}

// Resamples a grid of sums into 5 x 5 cells, scales them by gain and limits them to 255.
// Out-of-grid blocks read as 0.
void AeAlgoIp::getmVHDRCustomAEBlock(const uint32_t* pSums, uint32_t* pCells, int32_t i4W, int32_t i4H,
                                     uint32_t u4Gain) {
  if (pSums == nullptr || pCells == nullptr) {
    AE_LOGE_AT(7893, "getmVHDRCustomAEBlock", "No AE statistic data\n");
    return;
  }
  // Column c mixes up to three source columns from kStart[c] whose weights sum to 8. Row r mixes
  // source rows r and r+1 with weights summing to 6, so each cell weights its sources by 48 in
  // total. A zero column weight is skipped.
  static const int kStart[5] = {0, 1, 3, 4, 6};
  static const uint32_t kColW[5][3] = {{5, 3, 0}, {2, 5, 1}, {4, 4, 0}, {1, 5, 2}, {3, 5, 0}};
  static const uint32_t kRowW[5][2] = {{5, 1}, {4, 2}, {3, 3}, {2, 4}, {1, 5}};
  // Blocks outside the Wm x Hm grid count as empty.
  auto S = [&](int y, int x) -> uint32_t {
    if (x < 0 || y < 0 || x >= i4W || y >= i4H) return 0;
    uint32_t v;
    memcpy(&v, pSums + static_cast<size_t>(y) * i4W + x, 4);
    return v;
  };
  const uint32_t area = i4W > 0 && i4H > 0 ? static_cast<uint32_t>(i4W) * static_cast<uint32_t>(i4H) : 0;
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 5; ++c) {
      uint32_t cell = 0;
      for (int k = 0; k < 3; ++k) {
        if (kColW[c][k] == 0) continue;
        cell += kRowW[r][0] * kColW[c][k] * S(r, kStart[c] + k) + kRowW[r][1] * kColW[c][k] * S(r + 1, kStart[c] + k);
      }
      // m is cell/area rounded. For an 8 x 6 grid of 100s, cell = 4800 and m = 48240/480 = 100.
      // Then gain 1024 gives (102400+512) >> 10 = 100.
      const uint32_t m = area != 0 ? (cell * 10 + area * 5) / (area * 10) : 0;
      const uint64_t v = static_cast<uint64_t>(m) * u4Gain + 512;
      // Any value above 0x3FFFF would shift to 256 or more, so it becomes 255.
      pCells[5 * r + c] = v > 0x3FFFF ? 255 : static_cast<uint32_t>(v >> 10);
    }
}

// ---------------- inter-frame escape ----------------

namespace {
// These are the tuning word bases for one direction: three STD thresholds, four ratios, three
// accumulation limits, four LUT values and 81 jump ratios indexed by compensation.
struct TgDir {
  size_t thd, ratio, acc, lut, jump;
};
const TgDir kOver = {624, 627, 631, 634, 662};
const TgDir kUnder = {647, 650, 654, 657, 743};
}  // namespace

uint32_t AeAlgoIp::TgGetInterFrmDeltaEVLutOverExp() {
  const Tuning t = tuning(m_pAETuning);
  AE_LOGD("[%s] m_accTGDeltaEV_OverExp = %d ", "TgGetInterFrmDeltaEVLutOverExp", m_accTGDeltaEV_OverExp);
  const uint32_t a = static_cast<uint32_t>(iabs(m_accTGDeltaEV_OverExp));
  // The first limit that |accumulated delta| does not exceed selects the LUT value, and beyond all
  // three the fourth is used. The jump ratio then scales it in percent; e.g. L = 40 with jr = 50
  // gives 20.
  const uint32_t L = a <= t.uword(kOver.acc) ? t.uword(kOver.lut)
                     : a <= t.uword(kOver.acc + 1) ? t.uword(kOver.lut + 1)
                     : a <= t.uword(kOver.acc + 2) ? t.uword(kOver.lut + 2)
                                                   : t.uword(kOver.lut + 3);
  int32_t comp = m_AECmdSet.eAEComp;
  // Clamping keeps the index within the 81 jump-ratio words.
  if (comp < 0 || comp > 80) {
    AE_LOGE("exposure compensation index %d outside 0..80, limited\n", comp);
    comp = std::max(0, std::min(80, comp));
  }
  const uint32_t jr = t.uword(kOver.jump + static_cast<size_t>(comp));
  const uint32_t deltaEV = jr * L / 100;
  AE_LOGD("[%s] deltaEV = %d, TgEVCompJumpRatioOverExp[m_AECmdSet.eAEComp]=%d,  m_AECmdSet.eAEComp=%d",
          "TgGetInterFrmDeltaEVLutOverExp", deltaEV, jr, m_AECmdSet.eAEComp);
  return deltaEV;
}

uint32_t AeAlgoIp::TgGetInterFrmDeltaEVLutUnderExp() {
  const Tuning t = tuning(m_pAETuning);
  AE_LOGD("[%s] m_accTGInterFrameDeltaEV = %d ", "TgGetInterFrmDeltaEVLutUnderExp", m_accTGDeltaEV_UnderExp);
  const uint32_t a = static_cast<uint32_t>(iabs(m_accTGDeltaEV_UnderExp));
  const uint32_t L = a <= t.uword(kUnder.acc) ? t.uword(kUnder.lut)
                     : a <= t.uword(kUnder.acc + 1) ? t.uword(kUnder.lut + 1)
                     : a <= t.uword(kUnder.acc + 2) ? t.uword(kUnder.lut + 2)
                                                    : t.uword(kUnder.lut + 3);
  int32_t comp = m_AECmdSet.eAEComp;
  if (comp < 0 || comp > 80) {
    AE_LOGE("exposure compensation index %d outside 0..80, limited\n", comp);
    comp = std::max(0, std::min(80, comp));
  }
  const uint32_t jr = t.uword(kUnder.jump + static_cast<size_t>(comp));
  const uint32_t deltaEV = jr * L / 100;
  AE_LOGD("[%s] deltaEV = %d, TgEVCompJumpRatioUnderExp.EVValue[m_AECmdSet.eAEComp]=%d,  m_AECmdSet.eAEComp=%d",
          "TgGetInterFrmDeltaEVLutUnderExp", deltaEV, jr, m_AECmdSet.eAEComp);
  return deltaEV;
}

int32_t AeAlgoIp::TgAdjustEvRatioBySTDOverExp() {
  const Tuning t = tuning(m_pAETuning);
  const uint32_t s = m_u4InterSTD_OverExp;
  AE_LOGD("[%s] m_u4InterSTD = %d", "TgAdjustEvRatioBySTDOverExp", s);
  // Strict comparisons against three thresholds select one of four signed ratios.
  return s < t.uword(kOver.thd)       ? t.word(kOver.ratio)
         : s < t.uword(kOver.thd + 1) ? t.word(kOver.ratio + 1)
         : s < t.uword(kOver.thd + 2) ? t.word(kOver.ratio + 2)
                                      : t.word(kOver.ratio + 3);
}

int32_t AeAlgoIp::TgAdjustEvRatioBySTDUnderExp() {
  const Tuning t = tuning(m_pAETuning);
  const uint32_t s = m_u4InterSTD_UnderExp;
  AE_LOGD("[%s] m_u4InterSTD = %d", "TgAdjustEvRatioBySTDUnderExp", s);
  return s < t.uword(kUnder.thd)       ? t.word(kUnder.ratio)
         : s < t.uword(kUnder.thd + 1) ? t.word(kUnder.ratio + 1)
         : s < t.uword(kUnder.thd + 2) ? t.word(kUnder.ratio + 2)
                                       : t.word(kUnder.ratio + 3);
}

int32_t AeAlgoIp::TgGetDeltaIndexOverExp() {
  const int32_t dEV = static_cast<int32_t>(TgGetInterFrmDeltaEVLutOverExp());
  const int32_t ratio = TgAdjustEvRatioBySTDOverExp();
  // The ratio is a percentage of the LUT delta, computed in 64 bits; e.g. 20 at 50 gives 10.
  // Adding it to the accumulator moves the next call's LUT choice, and the result is returned in
  // eighths of an index (80 here).
  const int32_t lim = static_cast<int32_t>(static_cast<int64_t>(ratio) * dEV / 100);
  m_accTGDeltaEV_OverExp += lim;
  AE_LOGD("[%s] DeltaLimit=%d, ratio=%d, m_accTGDeltaEV_OverExp=%d", __func__, lim, ratio, m_accTGDeltaEV_OverExp);
  return lim * 8;
}

int32_t AeAlgoIp::TgGetDeltaIndexUnderExp() {
  const int32_t dEV = static_cast<int32_t>(TgGetInterFrmDeltaEVLutUnderExp());
  const int32_t ratio = TgAdjustEvRatioBySTDUnderExp();
  const int32_t lim = static_cast<int32_t>(static_cast<int64_t>(ratio) * dEV / 100);
  m_accTGDeltaEV_UnderExp += lim;
  AE_LOGD("[%s] DeltaLimit=%d, ratio=%d, m_accTGDeltaEV_UnderExp=%d", __func__, lim, ratio, m_accTGDeltaEV_UnderExp);
  return lim * 8;
}

namespace {
// One escape step; `over` picks the direction's members and rules.
template <bool over>
void tgEscape(AeAlgoIp& ae, strAEInput* in, strAEOutput* out, const char* fn) {
  int32_t& latch = over ? ae.m_bTgOverLatch : ae.m_bTgUnderLatch;
  int32_t& invalid = over ? ae.m_bTgOverInvalid : ae.m_bTgUnderInvalid;
  const bool log = ae.m_bAEAlgoLogEnable != 0;
  if (log) platform_log_print('D', AE_TAG, over ? "[%s] Over exposure, do inter-frame AE" : "[%s] Under exposure, do inter-frame AE", fn);
  const int32_t cnt = in->m_i4FrameTgCnt;
  // A negative count has no parity to keep: refused before it touches the
  // phase, the latch or the invalid flag.
  if (cnt < 0) {
    AE_LOGE_AT(__LINE__, fn, "negative frame count m_i4FrameTgCnt=%d refused, no step and phase kept\n", cnt);
    out->u4PrevIndex = 0;
    return;
  }
  // The phase is set from this frame's parity only when not latched, which makes that frame valid.
  // Once latched, only frames whose parity matches the stored phase apply a step.
  if (latch == 0) ae.m_doConvergeCycle = cnt & 1;
  if (log)
    platform_log_print('D', AE_TAG, "[%s]a_Input->CycleInfo.m_i4FrameTgCnt = %d,  m_doConvergeCycle = %d", fn, cnt,
                       ae.m_doConvergeCycle);
  const bool valid = (cnt % 2 == 0 && ae.m_doConvergeCycle == 0) || (cnt % 2 == 1 && ae.m_doConvergeCycle == 1);
  // An invalid frame sets the latch and invalid flag, marks the step done and reports no previous
  // index, without touching the exposure.
  if (!valid) {
    if (log) platform_log_print('D', AE_TAG, "[%s] Invalid frame, No apply interframe AE setting", fn);
    invalid = 1;
    ae.m_bTgStepDone = 1;
    latch = 1;
    out->u4PrevIndex = 0;
    return;
  }
  if (log) platform_log_print('D', AE_TAG, "[%s] Valid frame, Apply interframe AE setting", fn);
  const int32_t d = over ? ae.TgGetDeltaIndexOverExp() : ae.TgGetDeltaIndexUnderExp();
  if (log) platform_log_print('D', AE_TAG, over ? "[%s] Tg i4DeltaIndex = %d" : "[%s] i4DeltaIndex = %d", fn, d / 8);
  const int64_t D = static_cast<int64_t>(ae.m_u4AEFinerEVIdxBase) * d;
  // Reaching the index limits is only logged here. The clamp is applied further down.
  if ((D >= 1 && ae.m_u4IndexF == ae.m_u4IndexFMax) || (D <= -1 && ae.m_u4IndexF == ae.m_u4IndexFMin)) {
    if (log)
      platform_log_print('D', AE_TAG, "[%s] The AE index is at the boundary Idx:%d DeIdx:%d Max:%d Min:%d\n", fn,
                         ae.m_u4IndexF, static_cast<int32_t>(D), ae.m_u4IndexFMax, ae.m_u4IndexFMin);
  }
  const int64_t base = static_cast<int64_t>(ae.m_u4EffectiveIndex) * 8;
  int64_t N;
  // With m_TgCtrlRight set, the full delta is applied. Otherwise only its change from the previous
  // delta is applied, and a change in the direction the noMove test rejects is dropped, leaving
  // the index where it was.
  if (ae.m_TgCtrlRight == 1) {
    N = base + D;
    if (log)
      platform_log_print('D', AE_TAG,
                         "[%s] m_TgCtrlRight is True, m_u4EffectiveIndex=%d, i4DeltaIndex=%d, Final Index=%d", fn,
                         ae.m_u4EffectiveIndex, static_cast<int32_t>(D / 8), static_cast<int32_t>(N / 8));
  } else {
    const int64_t P = ae.m_i4PrvDeltaIndex;
    const bool noMove = over ? (D - P > 0) : (D - P < 0);
    N = noMove ? base : base + (D - P);
    if (log)
      platform_log_print('D', AE_TAG,
                         "[%s] m_TgCtrlRight is false, m_u4EffectiveIndex=%d, i4DeltaIndex=%d, m_i4PrvDeltaIndex=%d, "
                         "Final Index=%d",
                         fn, ae.m_u4EffectiveIndex, static_cast<int32_t>(D / 8), static_cast<int32_t>(P / 8),
                         static_cast<int32_t>(N / 8));
  }
  // The stored indexes take N/8 truncated and unclamped. The table lookup uses N clamped to the
  // limits and rounded, so N = 805 stores 100 but reads entry 101.
  ae.m_u4EffectiveIndex = ae.m_u4IndexF = static_cast<uint32_t>(N / 8);
  int64_t n = std::min<int64_t>(N, static_cast<int64_t>(ae.m_u4IndexFMax) * 8);
  n = std::max<int64_t>(n, static_cast<int64_t>(ae.m_u4IndexFMin) * 8);
  int64_t i = (n + 4) / 8;
  if (i > static_cast<int64_t>(ae.m_u4IndexFMax)) {
    i = ae.m_u4IndexFMax;
  } else {
    i = std::max<int64_t>(i, ae.m_u4IndexFMin);
  }
  if (i < 0) i = 0;
  // Without a fine table, the output exposure fields keep their incoming values.
  if (ae.m_pPLineTableF != nullptr) {
    const strAETableEntry& e = ae.m_pPLineTableF[i];
    out->EvSetting = {e.u4Eposuretime, e.u4AfeGain, e.u4IspGain};
    out->u2FrameRate = e.u2FrameRate;
    out->u1Data[0] = e.u1Data[0];
    out->u1Data[1] = e.u1Data[1];
  } else {
    platform_log_print('E', AE_TAG, "Err: %5d: [%s] fine exposure table is null, setting kept\n", __LINE__, fn);
  }
  if (log)
    platform_log_print('D', AE_TAG, "[%s] i4Index=%d, ExposureTime=%d, Sensor Gain=%d, ISP Gain=%d", fn,
                       static_cast<int32_t>(i), out->EvSetting.u4ExposureTime, out->EvSetting.u4AfeGain,
                       out->EvSetting.u4IspGain);
  out->i4TgEscResult = static_cast<int32_t>(i);
  // The whole output, including the escape index, is snapshotted as the previous output.
  memcpy(&ae.m_strPrevAEOutput, out, sizeof(strAEOutput));
  ae.m_bTgStepDone = 1;
  // After a valid step the latch takes the invalid flag, so an earlier invalid frame keeps the
  // phase latched.
  latch = invalid;
}
}  // namespace

void AeAlgoIp::TgEscOverExpSpeedup(strAEInput* in, strAEOutput* out) {
  // Both pointers are checked before the shared escape step runs with the over-exposure members.
  if (in == nullptr || out == nullptr) {
    AE_LOGE("null input or output\n");
    return;
  }
  tgEscape<true>(*this, in, out, __func__);
}

void AeAlgoIp::TgEscUnderExpSpeedup(strAEInput* in, strAEOutput* out) {
  // This is the under-exposure counterpart, with the same null checks before the shared step.
  if (in == nullptr || out == nullptr) {
    AE_LOGE("null input or output\n");
    return;
  }
  tgEscape<false>(*this, in, out, __func__);
}

}  // namespace NS3A
