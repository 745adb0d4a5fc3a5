// White-balance object interface and factory.
//
// Everything but three file counters is each device's own.  Shared by all
// devices of the process, the counters number the files handleAWB writes and
// reads: the unit-test dump (property awb.debug.ut.dump), the unit-test
// verify (awb.debug.ut.verify) and the debug dump (awb.debug.dump.enable).
// With any of those properties on, the devices' files share one numbering
// and handleAWB of two devices must never run on two threads at once.
#pragma once

#include <stdint.h>

#include "awb_core.h"
#include "isp_sensor_dev.h"

// White-balance modes: 1 auto, 2..9 presets, 10 manual colour temperature.
typedef enum {
  LIBSOL_AWB_MODE_OFF = 0,
  LIBSOL_AWB_MODE_AUTO = 1,
  LIBSOL_AWB_MODE_PRESET_FIRST = 2,
  LIBSOL_AWB_MODE_PRESET_LAST = 9,
  LIBSOL_AWB_MODE_MWB = 10,
} LIBSOL_AWB_MODE_T;

typedef enum {
  AWB_HDR_MODE_OFF = 0,
  AWB_HDR_MODE_ON = 1,
} AWB_HDR_MODE_T;

// Per-frame output (351 words).  The gains with PreGain1 that handleAWB
// writes (preview, preview with strobe, capture, output and target: words
// 0-5, 9-11, 232-234, 283-288) are normalised and lie within 1..i4GainMax of
// the tuning (the bounds swap when i4GainMax is below 1), unless the debug
// gain properties or updateAWBCustGain replace them.  i4AwbStable is 1 when the converged gain is
// within i4StableThr (squared R and B distance) of the frame's target, else
// 0: smooth convergence tests the gain before its step and then takes the
// target, one-shot convergence tests the gain after its step.
typedef struct {
  AWB_GAIN_T rPreviewAWBGain;              // 0
  AWB_GAIN_T rPreviewStrobeAWBGain;        // 3
  AWB_GAIN_T rPreviewFullWBGain;           // 6
  AWB_GAIN_T rCaptureAWBGain;              // 9
  AWB_GAIN_T rCaptureFullWBGain;           // 12
  AWB_GAIN_T rPreviewAWBGainNoPreGain;     // 15
  AWB_GAIN_T rPreviewStrobeAWBGainNoPreGain;  // 18
  AWB_LIGHT_PROBABILITY_T rLightProb;      // 21
  AWB_LIGHT_STAT_T rLightStat;             // 77
  AWB_GAIN_T rLightGain[8];                // 205
  AWB_GAIN_T rConvNoPreGain;               // 229
  AWB_GAIN_T rOutputGain;                  // 232
  AWB_GAIN_T rFullWBGain;                  // 235
  int32_t i4NeutralParentBlkNum;           // 238
  int32_t i4CCT;                           // 239
  int32_t i4FIdx;                          // 240
  int32_t i4DFIdx;                         // 241
  int32_t i4SceneLV;                       // 242
  int32_t i4AWBMode;                       // 243
  int32_t i4AwbStable;                     // 244
  AWB_GAIN_T rPreGain1;                    // 245
  int32_t i4RWBSensorEnable;               // 248
  int32_t i4StatConvMatrix[9];             // 249
  int32_t i4Reserved258;                   // 258
  AWB_GAIN_T rConvNoPrefGain;              // 259
  int32_t i4PanelXYDist;                   // 262
  int32_t i4PanelSatRatio;                 // 263
  int32_t i4Reserved264[16];               // 264
  AWB_GAIN_T rConvNoPreGain2;              // 280
  AWB_GAIN_T rOutputGain2;                 // 283
  AWB_GAIN_T rTargetGain;                  // 286
  int32_t i4CCT2;                          // 289
  int32_t i4PredictBranch;                 // 290
  int32_t i4SceneLV2;                      // 291
  AWB_LIGHT_PROBABILITY_T rLightProb2;     // 292
  AWB_GAIN_T rConvNoPrefGain2;             // 348
} AWB_OUTPUT_T;

// Scene-detection record: gains with 128 = 1.0.
typedef struct {
  int32_t i4AWBRgain_X128;
  int32_t i4AWBBgain_X128;
  int32_t i4AWBRgain_D65_X128;
  int32_t i4AWBBgain_D65_X128;
  int32_t i4AWBRgain_CWF_X128;
  int32_t i4AWBBgain_CWF_X128;
  int32_t bAWBStable;
} AWB_ASD_INFO_T;

typedef struct {
  AWB_GAIN_T rOutputGain;
  AWB_GAIN_T rTargetGain;
} AWB_CUST_INFO_OUT_T;

typedef struct {
  int32_t i4ParentBlkNum;
  int32_t i4LightParentBlkNum[8];
  int32_t i4AvgR[8];
  int32_t i4AvgG[8];
  int32_t i4AvgB[8];
  AWB_GAIN_T rStatGain[8];
  AWB_GAIN_T rPrefGain[8];
  AWB_GAIN_T rSpatGain[8];
} AWB_CUST_INFO_T;

typedef struct {
  int32_t i4ErrorRate;
  int32_t i4AvgR;
  int32_t i4AvgG;
  int32_t i4AvgB;
  AWB_GAIN_T rGain;
} AWB_CUST_INFO_FRAME_T;

#ifdef __cplusplus
static_assert(sizeof(AWB_OUTPUT_T) == 351 * 4, "AWB_OUTPUT_T size");
static_assert(offsetof(AWB_OUTPUT_T, rLightStat) == 77 * 4, "AWB_OUTPUT_T layout");
static_assert(offsetof(AWB_OUTPUT_T, rConvNoPreGain) == 229 * 4, "AWB_OUTPUT_T layout");
static_assert(offsetof(AWB_OUTPUT_T, rConvNoPrefGain) == 259 * 4, "AWB_OUTPUT_T layout");
static_assert(offsetof(AWB_OUTPUT_T, rConvNoPreGain2) == 280 * 4, "AWB_OUTPUT_T layout");
static_assert(offsetof(AWB_OUTPUT_T, rLightProb2) == 292 * 4, "AWB_OUTPUT_T layout");
static_assert(sizeof(AWB_CUST_INFO_T) == 105 * 4, "AWB_CUST_INFO_T size");

namespace NS3A {

class IAwbAlgo {
 public:
  // Per-device white-balance object; devices other than 1, 2, 4, 8 select 1.
  template <EAAAOpt_T Opt>
  static IAwbAlgo* createInstance(int sensorDev);

  virtual ~IAwbAlgo() {}
  virtual void destroyInstance() = 0;
  virtual int initAWB(AWB_INIT_INPUT_S& init, AWB_OUTPUT_T& out, AWB_GAIN_T& preGain1, AWB_GAIN_T& preGain1M,
                      AWB_GAIN_T& preGain1L) = 0;
  virtual int setAWBStatConfig(const AWB_STAT_CONFIG_T& config, int width, int height) = 0;
  virtual int setAWBMode(LIBSOL_AWB_MODE_T mode) = 0;
  virtual int setAWBHdrMode(AWB_HDR_MODE_T mode) = 0;
  virtual int setAWBFDArea(AWB_FD_INFO_T* info) = 0;
  virtual int getMWBLightArea(int colourTemperature, LIGHT_AREA_T& area) = 0;
  // Smooth convergence with the tuning's i4MinStepEnable 0 moves each channel by the rounded
  // distance x speed / 100, which is 0 once the gain is closer than 50 / speed units to its
  // target, so below speed 50 the gain stops short and is never flagged stable while the squared
  // distance left exceeds i4StableThr (grey R/G 0.6, B/G 0.9, speed 10, i4StableThr 4: 0 of 300
  // frames stable, gain held at 845/565 against the target 849/569; with i4MinStepEnable 1 the
  // flag comes at frame 42, at frame 8 with speed 50).
  virtual int handleAWB(AWB_INPUT_T& in, AWB_OUTPUT_T& out) = 0;
  virtual int getAWBStat(AWB_INPUT_T& in, int useExtended, int applyCalibration, void* out) = 0;
  virtual int InvCompensatedGainRGB(int light, int r, int g, int b, int, int, int) = 0;
  virtual int getSceneLV() = 0;
  virtual int getCCT() = 0;
  virtual int getASDInfo(AWB_ASD_INFO_T& info) = 0;
  virtual int getAWBParentStat(AWB_PARENT_BLK_STAT_T* stat, int* numX, int* numY) = 0;
  virtual int getAWBOutInfo(AWB_CUST_INFO_OUT_T& info) = 0;
  virtual int getAWBInfo(AWB_CUST_INFO_T& info) = 0;
  virtual int getAWBFrameInfo(AWB_CUST_INFO_FRAME_T& info) = 0;
  virtual int updateAWBCustGain(const AWB_GAIN_T& gain, AWB_OUTPUT_T& out) = 0;
  virtual int getLightProb(AWB_LIGHT_PROBABILITY_T& prob) = 0;
  virtual int getDebugInfo(AWB_DEBUG_INFO_T& info, AWB_DEBUG_DATA_T& data) = 0;
  virtual int updateAWBParam(AWB_INIT_INPUT_S& init) = 0;
  virtual int getVersionInfo() = 0;
  virtual int getAwbState() = 0;
  virtual void Flash_Awb_calResultGain(FLASH_AWB_CAL_GAIN_INPUT_T& in, FLASH_AWB_OUTPUT_T& out) = 0;
  virtual int SaveAwbCoreInfo(const char*) { return 0; }

 protected:
  IAwbAlgo() {}
};

template <>
IAwbAlgo* IAwbAlgo::createInstance<EAAAOpt_Default>(int sensorDev);

}  // namespace NS3A
#endif
