// Statistics entries: scene colour, block luminance plane, weighting tail
// and the merged-raw path.
#include <math.h>
#include <string.h>
#include <sys/time.h>

#include "ae_algo.h"
#include "ae_internal.h"
#include "ae_log.h"
#include "ae_record.h"
#include "qvn_property.h"

using namespace NS3A::aerec;

namespace NS3A {
namespace aeint {
// Development timing of the statistics loops, microseconds: the current and
// the previous duration of each loop.
int32_t g_i4Timing[5][2];

// Wall-clock microseconds from gettimeofday.
int64_t nowUs() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

// Moves the current duration into the previous slot; slot must be 0..4.
void recordTiming(int slot, int64_t us) {
  g_i4Timing[slot][1] = g_i4Timing[slot][0];
  g_i4Timing[slot][0] = static_cast<int32_t>(us);
}

// Converts RGB scaled to 0..1 with the sRGB-to-XYZ matrix, then returns the xy chromaticity
// distance from the D65 white point times 4096; grey input (R=G=B) gives about 0. All-zero input
// would divide by zero, and both callers return before calling it then.
uint32_t sceneColorDist(uint32_t R, uint32_t G, uint32_t B) {
  const double r = R / 255.0, g = G / 255.0, b = B / 255.0;
  const double X = 0.4124 * r + 0.3576 * g + 0.1805 * b;
  const double Y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  const double Z = 0.0193 * r + 0.1192 * g + 0.9505 * b;
  const double s = X + Y + Z;
  const double x = X / s, y = Y / s;
  return static_cast<uint32_t>(sqrt((x - 0.3127) * (x - 0.3127) + (y - 0.329) * (y - 0.329)) * 4096.0);
}
}  // namespace aeint

using aeint::nowUs;
using aeint::rd16;
using aeint::recordTiming;

namespace {
uint32_t s_u4PrevCWOlder;  // upward smoothing history of the older entry
uint32_t s_u4PrevCWV4p0;   // and of the v4p0 entry
}  // namespace


// Same rounded quarter-new, three-quarters-old filter as getxy4096, on the stored scene sums;
// black leaves the previous value in place and zeroes the distance.
void AeAlgoIp::calSceneColorDistance() {
  if (m_u4SceneSumR == 0 && m_u4SceneSumG == 0 && m_u4SceneSumB == 0) {
    m_u4SceneColorDist = 0;
    return;
  }
  m_u4PrevSceneColorDist = m_u4SceneColorDist;
  const uint32_t d = aeint::sceneColorDist(m_u4SceneSumR, m_u4SceneSumG, m_u4SceneSumB);
  m_u4SceneColorDist = (d + 3 * m_u4PrevSceneColorDist + 2) >> 2;
}

// Older layout: 8-byte blocks with 16-bit R, G and B at offsets 0, 2 and 4. These give the
// AWB-scaled scene means, then a 16-bit block luminance plane from the second segment, then the
// block info, the histogram and the weighting tail.
void AeAlgoIp::setAESatisticBufferAddrIp(void* pAAOBuffer, AWB_GAIN_T rAWBGain) {
  m_rAWBGain = rAWBGain;
  m_pCurAAO = nullptr;  // the older layout has no line geometry for the 15x15 and histogram readers
  m_pCurPSO = nullptr;
  m_bChPass1Valid = false;
  if (pAAOBuffer == nullptr) {
    AE_LOGE("AAO buffer is null\n");
    return;
  }
  // Merged-raw HDR mode skips the colour sums, so the scene sums and the colour distance keep
  // their previous values.
  if (m_eHdrMode == 2) {
    runMergedRawPath(pAAOBuffer);
    runWeightingTail(false, 0);
    return;
  }
  const int32_t W = m_i4MaxBlkW > 0 ? m_i4MaxBlkW : 0;
  const int32_t H = m_i4MaxBlkH > 0 ? m_i4MaxBlkH : 0;
  const uint32_t n = static_cast<uint32_t>(W) * static_cast<uint32_t>(H);
  const uint8_t* buf = static_cast<const uint8_t*>(pAAOBuffer);

  uint32_t sR = 0, sG = 0, sB = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* blk = buf + 8 * static_cast<size_t>(i);
    // Each channel is rounded from 16 to 8 significant bits.
    sR += (rd16(blk) + 128u) >> 8;
    sG += (rd16(blk + 2) + 128u) >> 8;
    sB += (rd16(blk + 4) + 128u) >> 8;
  }
  if (n > 0) {
    // A gain of 512 leaves the mean unchanged: a mean of 100 with gain 512 stays 100. This path
    // does not cap the result at 255.
    sR = ((sR / n) * static_cast<uint32_t>(rAWBGain.i4R) + 256) >> 9;
    sG = ((sG / n) * static_cast<uint32_t>(rAWBGain.i4G) + 256) >> 9;
    sB = ((sB / n) * static_cast<uint32_t>(rAWBGain.i4B) + 256) >> 9;
  }
  m_u4SceneSumR = sR;
  m_u4SceneSumG = sG;
  m_u4SceneSumB = sB;
  AE_LOGD_LV(AE_LV(1) || AE_LV(8) || AE_LV(9), "[%s] Gain: %d,%d,%d, R/G/B %d,%d,%d", __func__, rAWBGain.i4R,
             rAWBGain.i4G, rAWBGain.i4B, sR, sG, sB);
  calSceneColorDistance();

  // Any zero segment size replaces all three with defaults: 8 bytes per block, 2 bytes per block,
  // and 2048.
  if (m_u4AAOSegSize[0] == 0 || m_u4AAOSegSize[1] == 0 || m_u4AAOSegSize[2] == 0) {
    m_u4AAOSegSize[0] = n * 8;
    m_u4AAOSegSize[1] = n * 2;
    m_u4AAOSegSize[2] = 2048;
    AE_LOGD("[%s] AAO Buffer Size is not correct, use default setting", __func__);
  }
  // The segments follow one another in the buffer, at offsets that are running sums of their
  // sizes.
  m_pAAOStart = buf;
  m_pAAOSeg2 = buf + m_u4AAOSegSize[0];
  m_pAAOSeg3 = m_pAAOSeg2 + m_u4AAOSegSize[1];
  m_pAAOSeg4 = m_pAAOSeg3 + m_u4AAOSegSize[2];

  if (m_pu2AEBlockLum != nullptr) {
    const uint8_t depth = tuning(m_pAETuning).u8(tw::kLumBitDepthByte);
    const bool lv = AE_LV(7) || AE_LV(8) || AE_LV(9);
    // Depth 1 rounds off 4 bits and depth 2 rounds off 6; any other value copies the words
    // unchanged.
    if (depth == 1) {
      AE_LOGD_LV(lv, "[%s] AEStsBuffer is AE_Y_12BITS", __func__);
      for (uint32_t i = 0; i < n; ++i) m_pu2AEBlockLum[i] = static_cast<uint16_t>((rd16(m_pAAOSeg2 + 2 * i) + 8u) >> 4);
    } else if (depth == 2) {
      AE_LOGD_LV(lv, "[%s] AEStsBuffer is AE_Y_14BITS", __func__);
      for (uint32_t i = 0; i < n; ++i) m_pu2AEBlockLum[i] = static_cast<uint16_t>((rd16(m_pAAOSeg2 + 2 * i) + 32u) >> 6);
    } else {
      for (uint32_t i = 0; i < n; ++i) m_pu2AEBlockLum[i] = rd16(m_pAAOSeg2 + 2 * i);
    }
  }
  getAEBlockInfo(rAWBGain);
  calHardwareHist();
  runWeightingTail(false, 0);
}

// Newer layout: AWB gains and flags come from the process info, and each row of the buffer carries
// a block line followed by lines of the three other segments. The same scene sums, luminance
// plane, block info and histogram are produced as in the older entry, plus a linear block result
// that gates the linear CW.
void AeAlgoIp::setAESatisticBufferAddrIp_v4p0(void* pPSOBuffer, void* pAAOBuffer, AAO_PROC_INFO_T* pProcInfo) {
  if (pPSOBuffer == nullptr) {
    AE_LOGE_AT(6806, "setAESatisticBufferAddrIp_v4p0", "PSO is null\n");
    return;
  }
  if (pAAOBuffer == nullptr || pProcInfo == nullptr) {
    AE_LOGE("AAO buffer or process info is null\n");
    return;
  }
  m_rAWBGain.i4R = static_cast<int32_t>(pProcInfo->u4AWBGain[0]);
  m_rAWBGain.i4G = static_cast<int32_t>(pProcInfo->u4AWBGain[1]);
  m_rAWBGain.i4B = static_cast<int32_t>(pProcInfo->u4AWBGain[2]);
  m_u4ProcWord1480 = pProcInfo->u4Word1480;
  m_u4ProcWord1484 = pProcInfo->u4Word1484;
  m_u4AFDone = pProcInfo->u4AFDone;
  m_pAAOBufAddr = static_cast<const uint8_t*>(pAAOBuffer);
  m_pPSOBufAddr = static_cast<const uint8_t*>(pPSOBuffer);
  m_pCurAAO = m_pAAOBufAddr;
  m_pCurPSO = m_pPSOBufAddr;
  m_bChPass1Valid = false;
  if (m_eHdrMode == 2) {
    runMergedRawPath(pAAOBuffer);
    runWeightingTail(true, 0);
    return;
  }
  // These are the durations recorded by earlier calls, since this call records its own only
  // afterwards.
  const int32_t(&t)[5][2] = aeint::g_i4Timing;
  AE_LOGD("DevelopISP_time 1_50=%d, 1_46=%d, 2_50=%d, 2_46=%d, 3_50=%d, 3_46=%d, 4_50=%d, 4_46=%d, 5_50=%d, 5_46=%d\n",
          t[0][0], t[0][1], t[1][0], t[1][1], t[2][0], t[2][1], t[3][0], t[3][1], t[4][0], t[4][1]);

  const uint32_t W = m_i4MaxBlkW > 0 ? static_cast<uint32_t>(m_i4MaxBlkW) : 0;
  const uint32_t H = m_i4MaxBlkH > 0 ? static_cast<uint32_t>(m_i4MaxBlkH) : 0;
  const uint8_t* aao = m_pAAOBufAddr;

  int64_t t0 = nowUs();
  const uint32_t n = W * H;
  // Each row of blocks is followed by one line of each of segments 2 to 4 (counted in 16-bit
  // words), so the row stride is 8*W plus these bytes.
  const size_t lineSkip = 2 * static_cast<size_t>(u4Seg2LineU16 + u4Seg3LineU16 + u4Seg4LineU16);
  aeint::V4 vsum = {0, 0, 0, 0}, vcnt = {0, 0, 0, 0};
  aeint::blockSums(aao, W, H, 8 * static_cast<size_t>(W) + lineSkip, vsum, vcnt);
  uint32_t sR = vsum[0], sG = vsum[1], sB = vsum[2];
  // The channel statistics walk the same blocks when the lines are laid out back to back.
  m_bChPass1Valid = u4Seg1LineBytes == 8 * W && u4Seg2LineBytes == 2 * u4Seg2LineU16 &&
                    u4Seg3LineBytes == 2 * u4Seg3LineU16 && u4Seg4LineBytes == 2 * u4Seg4LineU16;
  for (int ch = 0; ch < 3; ++ch) {
    m_u4ChPass1Sum[ch] = vsum[ch];
    m_u4ChPass1Cnt[ch] = vcnt[ch];
  }
  if (n > 0) {
    // Unlike the older entry, this caps each gained mean at 255.
    auto gained = [n](uint32_t s, int32_t g) {
      const uint32_t v = ((s / n) * static_cast<uint32_t>(g) + 256) >> 9;
      return v > 255 ? 255u : v;
    };
    sR = gained(sR, m_rAWBGain.i4R);
    sG = gained(sG, m_rAWBGain.i4G);
    sB = gained(sB, m_rAWBGain.i4B);
  }
  m_u4SceneSumR = sR;
  m_u4SceneSumG = sG;
  m_u4SceneSumB = sB;
  recordTiming(0, nowUs() - t0);
  AE_LOGD("DevelopISP50_1 m_u4SceneSumR=%d, m_u4SceneSumG=%d, m_u4SceneSumB=%d\n", sR, sG, sB);
  calSceneColorDistance();

  if (m_u4AAOSegSize[0] == 0 || m_u4AAOSegSize[1] == 0 || m_u4AAOSegSize[2] == 0 || m_u4AAOSegSize[3] == 0) {
    m_u4AAOSegSize[0] = W * H * 8;
    m_u4AAOSegSize[1] = W * H * 2;
    m_u4AAOSegSize[2] = 2048;
    m_u4AAOSegSize[3] = W * H * 2;
    AE_LOGD("[%s] AAO Buffer Size is not correct, use default setting", __func__);
  }
  m_pAAOStart = aao;
  m_pAAOSeg2 = aao + m_u4AAOSegSize[0];
  m_pAAOSeg3 = m_pAAOSeg2 + m_u4AAOSegSize[1];
  m_pAAOSeg4 = m_pAAOSeg3 + m_u4AAOSegSize[2];
  m_pAAOEnd = m_pAAOSeg4 + m_u4AAOSegSize[3];
  m_pPSOStart = m_pPSOBufAddr;
  m_pPSOWithOffset = m_pPSOBufAddr + m_u4PSOOffset;

  t0 = nowUs();
  if (m_pu2AEBlockLum != nullptr) {
    // Starts at the third segment line of the first row, and between rows skips the lines of
    // segments 4, 1 and 2.
    const size_t skip = 2 * static_cast<size_t>(u4Seg4LineU16 + u4Seg1LineU16 + u4Seg2LineU16);
    aeint::lumPlane(aao + u4Seg1LineBytes + u4Seg2LineBytes, W, H, skip, m_pu2AEBlockLum);
  }
  recordTiming(1, nowUs() - t0);

  getAEBlockInfo(m_rAWBGain);
  calHardwareHist();
  const uint32_t linear = getLinearAEBlockInfo(pProcInfo);
  AE_LOGD("linear buffer result is %d \n", linear);
  runWeightingTail(true, linear);
}

// Copies W*H*4+1024 bytes of merged data, so pBuf must hold at least that many. The full histogram
// is read from byte wh*2, and the short-exposure histogram from byte wh*2+1024 when it fits; then
// the custom block merge runs. Both histograms are zeroed first, so a skipped read leaves zeros.
void AeAlgoIp::runMergedRawPath(const void* pBuf) {
  // The central histogram keeps the last hardware histogram it read.
  memset(m_rHist.Full, 0, sizeof(m_rHist.Full));
  memset(m_rHist.SE, 0, sizeof(m_rHist.SE));
  const int32_t W = m_i4MaxBlkW > 0 ? m_i4MaxBlkW : 0;
  const int32_t H = m_i4MaxBlkH > 0 ? m_i4MaxBlkH : 0;
  AE_LOGD("[%s] MaxBlk_W:%d, MaxBlk_H:%d\n", __func__, W, H);
  if (m_pMergeRawBuf == nullptr) {
    mergeCustomAEBlock(W, H);  // reports the missing buffer
    return;
  }
  const size_t wh = static_cast<size_t>(W) * static_cast<size_t>(H);
  const size_t copyBytes = wh * 4 + 1024;
  memcpy(m_pMergeRawBuf, pBuf, copyBytes);
  const uint8_t* m = m_pMergeRawBuf;
  // Reads a merged word at a byte offset, 0 beyond the copied region.
  auto word = [m, copyBytes](size_t off) -> uint32_t { return off + 2 <= copyBytes ? rd16(m + off) : 0u; };
  if (m_bAEAlgoLogEnable) {
    // Logs only the first 16 columns of each row; narrower rows are padded with 0.
    for (int32_t y = 0; y < H; ++y) {
      uint32_t v[16], s[16];
      for (int k = 0; k < 16; ++k) {
        v[k] = k < W ? word((static_cast<size_t>(y) * W + k) * 2) : 0;
        s[k] = k < W ? word(wh * 2 + 512 + (static_cast<size_t>(y) * W + k) * 2) : 0;
      }
      AE_LOGD("[%s] Merge_RAW:%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d\n", __func__, y, v[0], v[1], v[2],
              v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12], v[13], v[14], v[15]);
      AE_LOGD("[%s] SE_RAW:%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d\n", __func__, y, s[0], s[1], s[2], s[3],
              s[4], s[5], s[6], s[7], s[8], s[9], s[10], s[11], s[12], s[13], s[14], s[15]);
    }
  }
  // The first histogram always lies inside the copy; the second only from
  // 256 blocks on (a 16x16 grid or larger).
  for (int i = 0; i < 256; ++i) m_rHist.Full[i] = word(wh * 2 + 2 * static_cast<size_t>(i));
  if (wh * 2 + 1024 + 512 > copyBytes) {
    AE_LOGE("merged grid %dx%d too small for its short-exposure histogram, histogram cleared\n", W, H);
  } else {
    for (int i = 0; i < 256; ++i) m_rHist.SE[i] = word(wh * 2 + 1024 + 2 * static_cast<size_t>(i));
  }
  mergeCustomAEBlock(W, H);
}

// Computes the centre-weighted value from the block grid and the weight table (entries 1..25, read
// row by row and optionally transposed, with counts capped at 5x5). It also derives the bright
// ratio, the accumulated weight, upward smoothing, the linear CW, the average and centre Y, and
// the real BV.
void AeAlgoIp::runWeightingTail(bool bV4p0, uint32_t u4LinearResult) {
  if (m_pWtTbl == nullptr) {
    AE_LOGD("[getAEStatisticData] The m_pWtTbl pointer is NULL\n");
    return;
  }
  const Tuning t = tuning(m_pAETuning);
  uint32_t Xc = t.u8(tw::kBlkXByte), Yc = t.u8(tw::kBlkYByte);
  if (Xc > 5 || Yc > 5) {
    AE_LOGE("block counts %u x %u above the 5x5 grid, limited to 5\n", Xc, Yc);
    if (Xc > 5) Xc = 5;
    if (Yc > 5) Yc = 5;
  }
  uint32_t w[5][5] = {};
  const bool rotate = m_bWtTblRotate == 1 && t.word(tw::kRotateEnByte / 4) == 1;
  for (uint32_t r = 0; r < Yc; ++r) {
    for (uint32_t c = 0; c < Xc; ++c) {
      const uint32_t v = m_pWtTbl[1 + 5 * r + c];
      if (rotate) {
        w[c][r] = v;
      } else {
        w[r][c] = v;
      }
    }
  }
  const bool linearOn = bV4p0 && u4LinearResult == 1 && Xc != 0 && Yc != 0;
  // The number of 15x15 linear cells per block on each axis: 5 blocks give 3, and 4 give 3 as
  // well, which leaves the last 3 columns unread.
  const uint32_t ry = Yc != 0 ? 15 / Yc : 0, rx = Xc != 0 ? 15 / Xc : 0;
  uint32_t wsum = 0, ysum = 0, bright = 0, linSum = 0;
  for (uint32_t r = 0; r < Yc; ++r) {
    for (uint32_t c = 0; c < Xc; ++c) {
      const uint32_t Y = m_pu4AEBlock[r][c];
      const uint32_t wt = w[r][c];
      ysum += Y * wt;
      wsum += wt;
      // Weights count double at 250 and above, in full from 225, half from 200, and not at all
      // below 200.
      if (Y >= 250) {
        bright += 2 * wt;
      } else if (Y >= 225) {
        bright += wt;
      } else if (Y >= 200) {
        bright += wt >> 1;
      }
      if (linearOn) {
        uint32_t cell = 0;
        for (uint32_t yy = r * ry; yy < (r + 1) * ry; ++yy)
          for (uint32_t xx = c * rx; xx < (c + 1) * rx; ++xx) cell += m_rLinear.Y[yy * 15 + xx];
        linSum += wt * cell;
      }
    }
  }
  // A zero weight sum becomes 1, so the divisions are defined; the CW and the bright ratio then
  // come out 0.
  if (wsum == 0) {
    wsum = 1;
    AE_LOGD("[getAEStatisticData] The u4WeightingSum is zero\n");
  }
  m_u4WeightingSum = wsum;
  // The bright share scaled to 128: 50 bright weight out of 100 gives (6400+50)/100 = 64.
  m_u4BrightRatio = (bright * 128 + wsum / 2) / wsum;
  m_u4MgrCWValue = (ysum + wsum / 2) / wsum;
  m_u4CWValue = m_u4MgrCWValue;
  const uint32_t acc = m_u4MgrCWValue + m_u4BrightRatio;
  m_u4AccW = acc > 511 ? 511 : acc;

  uint32_t& prev = bV4p0 ? s_u4PrevCWV4p0 : s_u4PrevCWOlder;
  const int32_t k = t.word(tw::kCWSmoothK);
  // Smooths only rises in sensor mode 2 that exceed both the last output and the target, with k in
  // 1..24: k=6, a new value of 120 and a previous one of 80 give (720+1440+12)/24 = 90.
  if (i4SensorMode == 2 && m_u4MgrCWValue > prev && m_u4MgrCWValue > m_u4CWRecommend && k >= 1 && k <= 24) {
    m_u4CWValue = (static_cast<uint32_t>(k) * m_u4MgrCWValue + static_cast<uint32_t>(24 - k) * prev + 12) / 24;
  }
  // Each entry path keeps its own history, holding the output whether or not it was smoothed.
  prev = m_u4CWValue;

  if (bV4p0) {
    if (linearOn) {
      // Divides by the cells per block times the weight sum, so the linear CW is a weighted mean
      // per linear cell; values over 1000 are reset to 0.
      const uint32_t n = ry * rx * wsum;
      m_u4LinearCWValue = (linSum + n / 2) / n;
      if (m_u4LinearCWValue > 1000) {
        m_u4LinearCWValue = 0;
        AE_LOGD("[%s] Linear CWV is error, reset to zero\n", __func__);
      }
    } else {
      m_u4LinearCWValue = 0;
    }
  }
  uint32_t all = 0;
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 5; ++c) all += m_pu4AEBlock[r][c];
  // Averages all 25 blocks, whatever the active counts, rounded.
  m_u4AvgY = (all + 12) / 25;
  m_u4CentralY = m_pu4AEBlock[Yc / 2 < 5 ? Yc / 2 : 4][Xc / 2 < 5 ? Xc / 2 : 4];
  // The BV comes from the unsmoothed CW value.
  getAERealBV(m_u4MgrCWValue);
  if (bV4p0) {
    AE_LOGD("[%s] AvgY:%d CWV:%d m_u4LinearCWValue:%d CWValue:%d\n", "setAESatisticBufferAddrIp_v4p0", m_u4AvgY,
            m_u4MgrCWValue, m_u4LinearCWValue, m_u4CWValue);
  } else {
    AE_LOGD("[%s] AvgY%d CWV:%d\n", "setAESatisticBufferAddrIp", m_u4AvgY, m_u4MgrCWValue);
  }
}

}  // namespace NS3A

// Returns 0 for null or any zero unit. Otherwise it returns 1 after normalizing in place: a path
// of 2 or more becomes 0; if any pre-gain or AWB gain is below 1 as a signed value, all three of
// that set become its unit; and a CCM whose first entry is 0 becomes the identity (entries 0, 4
// and 8 set to the unit).
int32_t checkAaoProcInfoValid(AAO_PROC_INFO_T* p) {
  if (p == nullptr) return 0;
  if (p->u4OBGainUnit == 0 || p->u4PreGain1Unit == 0 || p->u4CCMUnit == 0 || p->u4AWBGainUnit == 0) return 0;
  if (p->u4Path >= 2) p->u4Path = 0;
  if (static_cast<int32_t>(p->u4PreGain1[0]) < 1 || static_cast<int32_t>(p->u4PreGain1[1]) < 1 ||
      static_cast<int32_t>(p->u4PreGain1[2]) < 1) {
    p->u4PreGain1[0] = p->u4PreGain1[1] = p->u4PreGain1[2] = p->u4PreGain1Unit;
  }
  if (static_cast<int32_t>(p->u4AWBGain[0]) < 1 || static_cast<int32_t>(p->u4AWBGain[1]) < 1 ||
      static_cast<int32_t>(p->u4AWBGain[2]) < 1) {
    p->u4AWBGain[0] = p->u4AWBGain[1] = p->u4AWBGain[2] = p->u4AWBGainUnit;
  }
  if (p->i4CCM[0] != 0) return 1;
  for (int i = 0; i < 9; ++i) p->i4CCM[i] = (i % 4 == 0) ? static_cast<int32_t>(p->u4CCMUnit) : 0;
  return 1;
}
