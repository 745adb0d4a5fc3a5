// Customer and scene-detection information.
#include "awb_algo_obj.h"

// Reports the last output gain and the stored D65 and CWF gains with each channel shifted right by
// 2, so a stored value of 1024 is reported as 256; the G channels are not passed on.
int AwbAlgo::getASDInfo(AWB_ASD_INFO_T& info) {
  info.i4AWBRgain_X128 = m_rLastOutputGain.i4R >> 2;
  info.i4AWBBgain_X128 = m_rLastOutputGain.i4B >> 2;
  info.i4AWBRgain_D65_X128 = m_rASDGainD65.i4R >> 2;
  info.i4AWBBgain_D65_X128 = m_rASDGainD65.i4B >> 2;
  info.i4AWBRgain_CWF_X128 = m_rASDGainCWF.i4R >> 2;
  info.i4AWBBgain_CWF_X128 = m_rASDGainCWF.i4B >> 2;
  info.bAWBStable = m_i4AwbStable;
  return S_AWB_OK;
}

// Takes a snapshot of two tuning gains for getASDInfo, which returns whatever the last call here
// stored; the values are also logged with the sensor number.
int AwbAlgo::saveASDInfo() {
  m_rASDGainD65 = Tuning<AWB_GAIN_T>(awb_tuning::kD65Gain);
  m_rASDGainCWF = Tuning<AWB_GAIN_T>(awb_tuning::kLightGain + 12 * 4);
  AWB_LOG("[%d] ASDAWBGain_D65 %d %d %d  ASDAWBGain_CWF %d %d %d\n", m_eSensorDev, m_rASDGainD65.i4R,
          m_rASDGainD65.i4G, m_rASDGainD65.i4B, m_rASDGainCWF.i4R, m_rASDGainCWF.i4G, m_rASDGainCWF.i4B);
  return S_AWB_OK;
}

// Hands out the recorded output and target gains as they stand, without any rescaling.
int AwbAlgo::getAWBOutInfo(AWB_CUST_INFO_OUT_T& info) {
  info.rOutputGain = m_rOutputGainRec;
  info.rTargetGain = m_rTargetGainRec;
  return S_AWB_OK;
}

namespace {
// Turns a block sum into a per-block average, then removes the pre-gain on a 512 scale; a zero
// count or a zero pre-gain yields 0 instead of dividing. Example: a sum of 20000 over 10 blocks
// gives 2000, and with pre-gain 1024 the result is 2000 * 512 / 1024 = 1000.
int AvgOverPreGain(int64_t sum, int count, int preGain) {
  const int avg = count == 0 ? 0 : AwbRoundDiv(sum, count);
  return preGain == 0 ? 0 : AwbRoundDiv(static_cast<int64_t>(avg) * 512, preGain);
}
}  // namespace

// Fills data for all 8 light slots. The sums come from the compensated arrays only when
// multi-calibration is on with 2 or 3 gain sets. The block count always comes from the weighted
// count in m_rLightStat.
int AwbAlgo::getAWBInfo(AWB_CUST_INFO_T& info) {
  info.i4ParentBlkNum = m_i4ParentBlkNumX * m_i4ParentBlkNumY;
  const bool comp = i4MultiCalEnable && (i4GainSetNum == 2 || i4GainSetNum == 3);
  const AWB_LIGHT_STAT_T& st = m_rLightStat;
  for (int l = 0; l < 8; ++l) {
    const int64_t r = comp ? i4CompSumR[l] : st.i4LightSumR[l];
    const int64_t g = comp ? i4CompSumG[l] : st.i4LightSumG[l];
    const int64_t b = comp ? i4CompSumB[l] : st.i4LightSumB[l];
    const int n = st.i4LightWeightedBlkNum[l];
    info.i4LightParentBlkNum[l] = st.i4LightParentBlkNum[l];
    info.i4AvgR[l] = AvgOverPreGain(r, n, PreGain1.i4R);
    info.i4AvgG[l] = AvgOverPreGain(g, n, PreGain1.i4G);
    info.i4AvgB[l] = AvgOverPreGain(b, n, PreGain1.i4B);
    rgb_to_gain(info.i4AvgR[l], info.i4AvgG[l], info.i4AvgB[l], info.rStatGain[l]);
    info.rPrefGain[l] = m_rLightLVGain[l];
    const AWB_GAIN_T& sp = m_rLightPredict[l].rSpatGain;
    // Applies the output calibration gain on a 512 scale before normalising: a spatial R of 600
    // with calibration 1024 becomes 1200.
    AWB_GAIN_T spat{AwbRoundDiv(static_cast<int64_t>(sp.i4R) * m_rOutputCalGain.i4R, 512),
                    AwbRoundDiv(static_cast<int64_t>(sp.i4G) * m_rOutputCalGain.i4G, 512),
                    AwbRoundDiv(static_cast<int64_t>(sp.i4B) * m_rOutputCalGain.i4B, 512)};
    gainNormalize(spat);
    info.rSpatGain[l] = spat;
    // Only lights that own at least one parent block are logged; the info arrays are filled for
    // every light.
    if (st.i4LightParentBlkNum[l] != 0) {
      AWB_LOG("[CustInfo] Light %d  PB %4d  RGB Average %4d, %4d, %4d", l, st.i4LightParentBlkNum[l],
              info.i4AvgR[l], info.i4AvgG[l], info.i4AvgB[l]);
      AWB_LOG("[CustInfo] Stat %4d, %4d, %4d  Spat %4d, %4d, %4d  Pref %4d, %4d, %4d", info.rStatGain[l].i4R,
              info.rStatGain[l].i4G, info.rStatGain[l].i4B, spat.i4R, spat.i4G, spat.i4B, info.rPrefGain[l].i4R,
              info.rPrefGain[l].i4G, info.rPrefGain[l].i4B);
    }
  }
  return S_AWB_OK;
}

int AwbAlgo::getAWBFrameInfo(AWB_CUST_INFO_FRAME_T& info) {
  const int64_t blocks = static_cast<int64_t>(m_i4InitWords[0]) * m_i4InitWords[1];
  info.i4ErrorRate = blocks <= 0 ? 0 : AwbRoundDiv(static_cast<int64_t>(m_i4ErrorBlkNum) * 100, blocks);
  const bool comp = i4MultiCalEnable && (i4GainSetNum == 2 || i4GainSetNum == 3);
  const AWB_LIGHT_STAT_T& st = m_rLightStat;
  int64_t r = 0, g = 0, b = 0, n = 0;
  for (int l = 0; l < 8; ++l) {
    r += comp ? i4CompSumR[l] : st.i4LightSumR[l];
    g += comp ? i4CompSumG[l] : st.i4LightSumG[l];
    b += comp ? i4CompSumB[l] : st.i4LightSumB[l];
    n += st.i4LightWeightedBlkNum[l];
  }
  auto avg = [n](int64_t sum, int pre) {
    const int a = n == 0 ? 0 : AwbRoundDiv(sum, n);
    return pre == 0 ? 0 : AwbRoundDiv(static_cast<int64_t>(a) * 512, pre);
  };
  info.i4AvgR = avg(r, PreGain1.i4R);
  info.i4AvgG = avg(g, PreGain1.i4G);
  info.i4AvgB = avg(b, PreGain1.i4B);
  rgb_to_gain(info.i4AvgR, info.i4AvgG, info.i4AvgB, info.rGain);
  AWB_LOG("[Cust Frame Info] Error Rate %3d   RGB Average %4d, %4d, %4d  Gain %4d, %4d, %4d", info.i4ErrorRate,
          info.i4AvgR, info.i4AvgG, info.i4AvgB, info.rGain.i4R, info.rGain.i4G, info.rGain.i4B);
  return S_AWB_OK;
}
