// Three-illuminant module calibration of the statistics.
#include <stdio.h>
#include <stdlib.h>

#include "awb_algo_ip.h"
#include "qvn_property.h"

// The enable flag inverts the disable property, so the default "0" turns multi-illuminant
// calibration on and any nonzero value turns it off. The dump flag is taken as read.
void AwbAlgoIp::calIllumGetDebugConfig() {
  i4MultiCalEnable = AwbPropertyInt("debug.awb_CalIllum.disable", "0") == 0 ? 1 : 0;
  i4CalIllumDumpEnable = AwbPropertyInt("debug.awb_CalIllumDbg.enable", "0");
  AWB_LOG("[CalIllum] GainSetNum %d  CalIllum_En %d CalIllumDbg = %d\n", i4GainSetNum, i4MultiCalEnable,
          i4CalIllumDumpEnable);
}

// Writes the raw bytes of a buffer to a numbered file and returns quietly on a null buffer or a
// size of zero or less. Dump counter 3 with type 1 gives awb_3_1.bin. The counter is not advanced
// here.
void AwbAlgoIp::calIllumDumpBuffer(unsigned char* buffer, int size, int type) {
  if (buffer == nullptr || size <= 0) return;
  char device[64];
  snprintf(device, sizeof(device), "/sdcard/awb/awb_%d_%d.bin", i4CalIllumDumpCnt, type);
  char path[512];
  FILE* fp = nullptr;
  // The file is opened only when the platform resolves the path (returns 0). A failed resolve or a
  // failed open is logged and nothing is written.
  if (platform_storage_path(device, path, sizeof(path)) == 0) fp = fopen(path, "wb");
  if (fp == nullptr) {
    platform_log_print('E', "AAA", "[%s()] Err: %5d:, fail to open file to save img: %s", "calIllumDumpBuffer",
                       __LINE__, device);
    return;
  }
  fwrite(buffer, 1, static_cast<size_t>(size), fp);
  fclose(fp);
}

// Scales a statistic by gain/unit with rounding and saturates the result to int32. For value >=
// 2^20 or gain >= 1024 it divides first, so the result is a multiple of gain. Otherwise it
// multiplies first. Example: value 1000, gain 512, unit 1024 gives (512000 + 512) / 1024 = 500.
int AwbAlgoIp::calIllumInvCompensated(int value, int gain, int unit) const {
  // A zero pre-gain channel has no inverse: the value stays.
  if (unit == 0) return value;
  int64_t r;
  if (value >= (1 << 20) || gain >= 1024) {
    r = ((static_cast<int64_t>(value) + (unit >> 1)) / unit) * gain;
  } else {
    r = (static_cast<int64_t>(gain) * value + (unit >> 1)) / unit;
  }
  return SaturatingCast<int32_t>(r);
}

// Re-expresses one light's sums from PreGain1 into another pre-gain. A light whose bit is clear in
// the H mask takes PreGain1M if its M bit is set, else PreGain1L if its L bit is set. M wins when
// both are set.
void AwbAlgoIp::calIllumInvCompensatedGainRGB(int light) {
  AWB_LOG("[CalIllum][%s] ======================AWB_3Illum_CompGain_v1p5==================\n",
          "calIllumInvCompensatedGainRGB");
  if (light < 0 || light >= 8) return;
  const unsigned bit = 1u << light;
  const AWB_LIGHT_STAT_T& st = m_rLightStat;
  const AWB_GAIN_T* to = nullptr;
  if ((u2CalMaskH & bit) == 0 && (u2CalMaskM & bit) != 0) {
    to = &PreGain1M;
  } else if ((u2CalMaskH & bit) == 0 && (u2CalMaskL & bit) != 0) {
    to = &PreGain1L;
  }
  // A light with its H bit set, or with none of the three bits set, keeps its raw and calibrated
  // sums unchanged.
  if (to == nullptr) {
    i4CompSumR[light] = st.i4LightSumR[light];
    i4CompSumG[light] = st.i4LightSumG[light];
    i4CompSumB[light] = st.i4LightSumB[light];
    i4CompCalSumR[light] = st.i4LightCalSumR[light];
    i4CompCalSumG[light] = st.i4LightCalSumG[light];
    i4CompCalSumB[light] = st.i4LightCalSumB[light];
    return;
  }
  i4CompSumR[light] = calIllumInvCompensated(st.i4LightSumR[light], PreGain1.i4R, to->i4R);
  i4CompSumG[light] = calIllumInvCompensated(st.i4LightSumG[light], PreGain1.i4G, to->i4G);
  i4CompSumB[light] = calIllumInvCompensated(st.i4LightSumB[light], PreGain1.i4B, to->i4B);
  i4CompCalSumR[light] = calIllumInvCompensated(st.i4LightCalSumR[light], PreGain1.i4R, to->i4R);
  i4CompCalSumG[light] = calIllumInvCompensated(st.i4LightCalSumG[light], PreGain1.i4G, to->i4G);
  i4CompCalSumB[light] = calIllumInvCompensated(st.i4LightCalSumB[light], PreGain1.i4B, to->i4B);
}
