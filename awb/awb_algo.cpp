// White-balance object: factory, construction, initialisation, setters and
// getters.
#include <stdio.h>
#include <stdlib.h>

#include "awb_algo_obj.h"
#include "qvn_property.h"

// Default-option factory for the interface. It returns the same per-device object as getInstance,
// so repeated calls for one device share all state.
template <>
NS3A::IAwbAlgo* NS3A::IAwbAlgo::createInstance<NS3A::EAAAOpt_Default>(int sensorDev) {
  return AwbAlgo::getInstance(sensorDev);
}

// Each supported device has its own function-local static object, built on first request and kept
// until program exit. destroyInstance does nothing, so the object is never freed here.
AwbAlgo* AwbAlgo::getInstance(int sensorDev) {
  switch (sensorDev) {
    case NSIspTuning::ESensorDev_Main: {
      static AwbAlgoDev<NSIspTuning::ESensorDev_Main> s;
      return &s;
    }
    case NSIspTuning::ESensorDev_Sub: {
      static AwbAlgoDev<NSIspTuning::ESensorDev_Sub> s;
      return &s;
    }
    case NSIspTuning::ESensorDev_MainSecond: {
      static AwbAlgoDev<NSIspTuning::ESensorDev_MainSecond> s;
      return &s;
    }
    case NSIspTuning::ESensorDev_Main3D: {
      static AwbAlgoDev<NSIspTuning::ESensorDev_Main3D> s;
      return &s;
    }
    // An unknown device is logged and falls back to the main device's object, so the caller still
    // gets a usable pointer.
    default:
      platform_log_print('E', "AAA", "[%s()] Err: %5d:, i4SensorDev = %d", "getInstance", 157, sensorDev);
      return getInstance(NSIspTuning::ESensorDev_Main);
  }
}

AwbAlgo::AwbAlgo(int sensorDev) : m_eSensorDev(sensorDev) {
  m_i4LogEnable = 1;
  m_i4SceneLV = 80;
  m_i4NeutralParentBlkNum = 0;
  // 512 is unity in the gain arithmetic, because channel products are divided by 512.
  PreGain1 = PreGain1M = PreGain1L = AWB_GAIN_T{512, 512, 512};
  // Bit n of each mask marks light n, as InvCompensatedGainRGB tests with 1 << light. Here H holds
  // lights 5 to 7, M holds lights 3 and 4, L holds lights 1 and 2, and light 0 is in no group.
  u2CalMaskH = 0x00E0;
  u2CalMaskM = 0x0018;
  u2CalMaskL = 0x0006;
  ResetTemporalBuffer();
}

AwbAlgo::~AwbAlgo() = default;

// Clears the count and every slot. The two mixed gains become unity rather than zero, so reading a
// slot that was never filled gives a neutral gain.
void AwbAlgo::ResetTemporalBuffer() {
  m_i4TemporalBuffCount = 0;
  for (AWB_TEMPORAL_BUFF_INFO_T& r : m_rTemporalBuff) {
    r = AWB_TEMPORAL_BUFF_INFO_T{};
    r.rMixGain = AWB_GAIN_T{512, 512, 512};
    r.rMixNoPrefGain = AWB_GAIN_T{512, 512, 512};
  }
}

void AwbAlgo::destroyInstance() {}


int AwbAlgo::initAWB(AWB_INIT_INPUT_S& init, AWB_OUTPUT_T& out, AWB_GAIN_T& preGain1, AWB_GAIN_T& preGain1M,
                     AWB_GAIN_T& preGain1L) {
  // The property defaults to "0", which turns single-frame update on; any other value turns it
  // off.
  m_bSingleFrameUpdate = AwbPropertyInt("debug.awb.multiFrmUpdate.enable", "0") == 0 ? 1 : 0;
  platform_log_print('D', "AAA", "[%d] INFO %d %d %d %d %d %d", m_eSensorDev, 7474001, 7521001, 8034001, 7512001,
                     7522001, getStrobeAwbRevesion());
  // The buffer is emptied before the tuning is read, so history from an earlier session never
  // mixes with a new tuning. This happens even when updateAWBParam then rejects the tuning.
  ResetTemporalBuffer();
  // A rejected tuning leaves the object as it was: no frame may run on a
  // zero tuning record.
  const int status = updateAWBParam(init);
  if (status != S_AWB_OK) return status;

  initParentBlkLightStatParam();
  ResetFaceState();
  resetFaceAstBuffQueue();
  m_rPanel = AWB_PANEL_T{};

  // kLightGain + 12 * 4 reads the fifth 12-byte gain record of the light-gain table.
  m_rASDGainD65 = Tuning<AWB_GAIN_T>(awb_tuning::kD65Gain);
  m_rASDGainCWF = Tuning<AWB_GAIN_T>(awb_tuning::kLightGain + 12 * 4);
  AWB_LOG("[%d] ASDAWBGain_D65 %d %d %d  ASDAWBGain_CWF %d %d %d\n", m_eSensorDev, m_rASDGainD65.i4R,
          m_rASDGainD65.i4G, m_rASDGainD65.i4B, m_rASDGainCWF.i4R, m_rASDGainCWF.i4G, m_rASDGainCWF.i4B);

  // The start gain is the temporal tuning gain, or in auto mode the gain of spatial XY entry 2.
  // Every convergence slot, the target and the full gain start from it, so the first frame has no
  // distance to converge across.
  AWB_GAIN_T g0 = Tuning<AWB_GAIN_T>(awb_tuning::kTemporal);
  if (m_eFrameAWBMode == LIBSOL_AWB_MODE_AUTO) xryr_to_gain(m_rSpatialXY[2], g0);
  for (int s = 0; s < 4; ++s) {
    m_rConvGain[s] = g0;
    m_rConvNoPrefGain[s] = g0;
  }
  m_rTargetGain = g0;
  m_rFullWBGain = g0;
  // In auto mode the statistics calibration gain is applied before normalising. g0 keeps this
  // calibrated value and is reported as the two no-pre-gain outputs.
  if (m_eFrameAWBMode == LIBSOL_AWB_MODE_AUTO) {
    g0.i4R = AwbRoundDiv(static_cast<int64_t>(g0.i4R) * m_rStatCalGain.i4R, 512);
    g0.i4G = AwbRoundDiv(static_cast<int64_t>(g0.i4G) * m_rStatCalGain.i4G, 512);
    g0.i4B = AwbRoundDiv(static_cast<int64_t>(g0.i4B) * m_rStatCalGain.i4B, 512);
  }
  // Example: g0 of (1024, 512, 768), with a unity PreGain1 and a normalise target of 512, stays
  // (1024, 512, 768). Its smallest channel is already at the target, and it is then clamped.
  const AWB_GAIN_T gn = NormaliseWithPreGain(g0);

  out.rPreviewAWBGain = gn;
  out.rPreviewFullWBGain = gn;
  out.rCaptureAWBGain = gn;
  out.rCaptureFullWBGain = gn;
  out.rOutputGain = gn;
  out.rFullWBGain = gn;
  out.rOutputGain2 = gn;
  out.rTargetGain = gn;
  out.rConvNoPrefGain2 = gn;
  out.rPreviewAWBGainNoPreGain = g0;
  out.rConvNoPreGain2 = g0;
  out.i4NeutralParentBlkNum = m_i4NeutralParentBlkNum;
  out.i4CCT = m_i4CCT;
  out.i4FIdx = m_i4FIdx;
  out.i4DFIdx = m_i4DFIdx;
  out.i4SceneLV = m_i4SceneLV;
  out.i4SceneLV2 = m_i4SceneLV;
  out.i4AWBMode = m_eAWBMode;
  out.i4AwbStable = m_i4AwbStable;
  out.i4PanelXYDist = 0;
  out.i4PanelSatRatio = 100;
  out.i4CCT2 = m_i4CCT;
  out.i4PredictBranch = 2;

  // The pre-gains set while the tuning was applied are copied out to the caller's three
  // references.
  preGain1 = PreGain1;
  preGain1M = PreGain1M;
  preGain1L = PreGain1L;

  // The core state goes back to 0 and the object state becomes 1, which getAwbState reports.
  m_i4CoreState = 0;
  m_i4FlashRevision = 100;
  m_i4AwbState = 1;
  return S_AWB_OK;
}

int AwbAlgo::setAWBStatConfig(const AWB_STAT_CONFIG_T& config, int width, int height) {
  m_rStatConfig = config;
  m_i4StatImageWidth = width;
  m_i4StatImageHeight = height;
  AWB_LOG("[%d] Stat Config W = %d  H = %d", m_eSensorDev, width, height);
  return S_AWB_OK;
}

int AwbAlgo::setAWBMode(LIBSOL_AWB_MODE_T mode) {
  m_eAWBMode = mode;
  m_bModeChange = 1;
  AWB_LOG("[%d] AWB Mode = %d", m_eSensorDev, static_cast<int>(mode));
  return S_AWB_OK;
}

int AwbAlgo::setAWBHdrMode(AWB_HDR_MODE_T mode) {
  m_eAWBHdrMode = mode;
  m_bModeChange = 1;
  AWB_LOG("[%d] AWB HDR Mode = %d", m_eSensorDev, static_cast<int>(mode));
  return S_AWB_OK;
}

int AwbAlgo::getAWBStat(AWB_INPUT_T& in, int useExtended, int applyCalibration, void* out) {
  return getAWBStatistic(in, useExtended, applyCalibration, out);
}

// Only the blue result is returned. An index outside 0..7, or a light in neither the M nor the L
// group, returns b unchanged. M is tested first, so a light in both masks would use PreGain1M.
int AwbAlgo::InvCompensatedGainRGB(int light, int r, int g, int b, int, int, int) {
  if (light < 0 || light >= 8) return b;
  const unsigned bit = 1u << light;
  const AWB_GAIN_T* to = nullptr;
  if (u2CalMaskM & bit) {
    to = &PreGain1M;
  } else if (u2CalMaskL & bit) {
    to = &PreGain1L;
  }
  // Lights outside the M and L groups keep their values.
  if (to == nullptr) return b;
  (void)calIllumInvCompensated(r, PreGain1.i4R, to->i4R);
  (void)calIllumInvCompensated(g, PreGain1.i4G, to->i4G);
  return calIllumInvCompensated(b, PreGain1.i4B, to->i4B);
}

int AwbAlgo::getAWBParentStat(AWB_PARENT_BLK_STAT_T* stat, int* numX, int* numY) {
  // Any null argument skips the copy but still reports success, leaving the caller's buffers
  // untouched.
  if (stat == nullptr || numX == nullptr || numY == nullptr) return S_AWB_OK;
  memcpy(stat, m_rParentBlkStat, sizeof(m_rParentBlkStat));
  *numX = m_i4ParentBlkNumX;
  *numY = m_i4ParentBlkNumY;
  return S_AWB_OK;
}

int AwbAlgo::getLightProb(AWB_LIGHT_PROBABILITY_T& prob) {
  prob = m_rAwbLightProb;
  return S_AWB_OK;
}

int AwbAlgo::getDebugInfo(AWB_DEBUG_INFO_T& info, AWB_DEBUG_DATA_T& data) {
  info = m_rDebugInfo;
  data = m_rDebugData;
  return S_AWB_OK;
}

// Only logs the version string; the return value carries no version.
int AwbAlgo::getVersionInfo() {
  char version[32];
  snprintf(version, sizeof(version), "%s.%s.%s", "4", "0", "0");
  platform_log_print('D', "AAA", "[%s] --> %s\n", "getVersionInfo", version);
  return S_AWB_OK;
}

// Indexes the four convergence slots. A state outside 0..3 falls back to slot 0, so the four-entry
// gain arrays are never indexed out of range.
int AwbAlgo::InputStateIndex() const {
  return (m_i4InputAwbState >= 0 && m_i4InputAwbState < 4) ? m_i4InputAwbState : 0;
}
