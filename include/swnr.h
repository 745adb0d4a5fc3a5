// Software noise reduction of planar YUV 4:2:0 frames: recursive chroma
// smoothing, chroma correction and luma grain.
#pragma once

#include <stdint.h>

#include "qvn_algo_status.h"

// Tuning of the recursive chroma filter (on when the strength is not 0).
struct NRIirTuning {
  int32_t ANR_FASTSWNR_K;
  int32_t ANR_FASTSWNR_STRENGTH;
  int32_t ANR_FASTSWNR_SEED;
  int32_t ANR_FASTSWNR_BLEND_W;
  int32_t ANR_FASTSWNR_BLEND_TH;
  int32_t ANR_FASTSWNR_DITHER_S;
  int32_t ANR_FASTSWNR_NTRL_TH_1_Y;
  int32_t ANR_FASTSWNR_NTRL_TH_2_Y;
  int32_t ANR_FASTSWNR_NTRL_TH_1_UV;
  int32_t ANR_FASTSWNR_NTRL_TH_2_UV;
};

// Tuning of the chroma correction (on when CCR_EN is 1).
struct NRCcrTuning {
  int32_t CCR_EN;
  int32_t CCR_CEN_U;
  int32_t CCR_CEN_V;
  int32_t CCR_Y_CPX1;
  int32_t CCR_Y_CPX2;
  int32_t CCR_Y_CPY1;
  int32_t CCR_Y_SP1;
  int32_t CCR_UV_X1;
  int32_t CCR_UV_X2;
  int32_t CCR_UV_X3;
  int32_t CCR_UV_GAIN1;
  int32_t CCR_UV_GAIN2;
  int32_t CCR_UV_GAIN_SP1;
  int32_t CCR_UV_GAIN_SP2;
  int32_t CCR_Y_CPX3;
  int32_t CCR_Y_CPY0;
  int32_t CCR_Y_CPY2;
  int32_t CCR_Y_SP0;
  int32_t CCR_Y_SP2;
  int32_t CCR_UV_GAIN_MODE;
  int32_t CCR_MODE;
  int32_t CCR_OR_MODE;
  int32_t CCR_HUE_X1;
  int32_t CCR_HUE_X2;
  int32_t CCR_HUE_X3;
  int32_t CCR_HUE_X4;
  int32_t CCR_HUE_SP1;
  int32_t CCR_HUE_SP2;
  int32_t CCR_HUE_GAIN1;
  int32_t CCR_HUE_GAIN2;
};

// Tuning of the luma grain (on when HFG_EN is 1).
struct NRHfgTuning {
  int32_t HFG_EN;
  int32_t HFG_NOISE_GSEED;
  int32_t HFG_NOISE_SEED0;
  int32_t HFG_NOISE_SEED1;
  int32_t HFG_NOISE_SEED2;
  int32_t HFG_NOISE_STD;
  int32_t reserved;
  int32_t HFG_LUMA_CPX1;
  int32_t HFG_LUMA_CPX2;
  int32_t HFG_LUMA_CPX3;
  int32_t HFG_LUMA_CPY0;
  int32_t HFG_LUMA_CPY1;
  int32_t HFG_LUMA_CPY2;
  int32_t HFG_LUMA_CPY3;
  int32_t HFG_LUMA_SP0;
  int32_t HFG_LUMA_SP1;
  int32_t HFG_LUMA_SP2;
  int32_t HFG_LUMA_SP3;
};

// Given to NRInit.  A null tuning pointer switches that engine off.
struct NRInitInfo {
  int32_t coreNumber;  // worker threads per engine; 0 or less gives 4
  uint32_t word1;      // carried, not read
  NRIirTuning* iirTuning;
  NRCcrTuning* ccrTuning;
  NRHfgTuning* hfgTuning;
};

// Given to NRMain.  Rows are packed: Y stride `width`, U and V stride width / 2.
struct NRImageInfo {
  uint32_t word0;
  uint32_t format;  // 2 or 4: three 8-bit planes, U and V at half width and height
  uint32_t width;
  uint32_t height;
  uint32_t words4to12[9];
  uint8_t* planeY;
  uint8_t* planeU;
  uint8_t* planeV;
  uint32_t words16to17[2];
};

// One working buffer.  The size query writes word0, word1 and word5 as 0, 1, 1.
struct NRBuffer {
  uint32_t word0;
  uint32_t word1;
  uint32_t size;  // bytes
  uint32_t words3to4[2];
  uint32_t word5;
  uint32_t words6to9[4];
  uint8_t* address;
  uint32_t words11to13[3];
};

#define NR_WORKBUF_RECORDS 10

// Record of the two working-buffer features; the first buffer is the one in use.
struct NRWorkBufInfo {
  uint32_t count;
  NRBuffer buffers[NR_WORKBUF_RECORDS];
  uint32_t width;
  uint32_t height;
};

enum NR_FEATURE_ENUM {
  NR_FEATURE_GET_WORKBUF_SIZE = 1,
  NR_FEATURE_SET_WORKBUF_ADDR = 2,
  NR_FEATURE_GET_INPUT_FMT = 3,
  NR_FEATURE_GET_VERSION = 4,
};

// Object types of the factory; both give the same software object.
enum DRVNRObject_s {
  DRV_NR_OBJ_SW = 1,
  DRV_NR_OBJ_SW2 = 2,
};

// Noise-reduction interface.
class QVNNR2 {
 public:
  // Types 1 and 2 give a new object, any other type null.
  static QVNNR2* createInstance(DRVNRObject_s type);

  // Deletes `obj`; null is ignored.
  virtual void destroyInstance(QVNNR2* obj);
  virtual ~QVNNR2() {}
  virtual QVN_ALGO_STATUS_ENUM NRInit(NRInitInfo* info, unsigned int* unused);
  virtual QVN_ALGO_STATUS_ENUM NRMain(NRImageInfo* image, unsigned int* unused);
  virtual QVN_ALGO_STATUS_ENUM NRReset();
  virtual QVN_ALGO_STATUS_ENUM NRFeatureCtrl(NR_FEATURE_ENUM feature, void* in, void* out);
};
