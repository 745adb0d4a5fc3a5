// Per-frame white-balance driver.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "awb_algo_obj.h"
#include "qvn_property.h"

// Turns one frame of raw statistics into m_u1ConvStat, and the unnamed second argument is not
// read. The multi-calibration converter runs only when multi-cal is on, the gain-set count is 2 or
// 3 and the latched frame mode is auto; every other case takes the single-calibration one. A
// converter error is returned at once, so the converted-buffer dump and the counter step are both
// skipped for that frame.
int AwbAlgo::aaoConverter(void* buffer, int, int lineSize) {
  calIllumGetDebugConfig();
  // The raw size is formed in 64 bits, and the dump needs it positive and within int because the
  // dump call takes an int length. With 120 rows and a line size of 20,000,000, the 2.4e9 bytes
  // exceed INT32_MAX and the raw dump is skipped, as it is for a zero or negative line size.
  const int64_t rawBytes = static_cast<int64_t>(m_rStatConfig.i4NumY) * lineSize;
  if (i4CalIllumDumpEnable == 1 && rawBytes > 0 && rawBytes <= INT32_MAX) {
    calIllumDumpBuffer(static_cast<unsigned char*>(buffer), static_cast<int>(rawBytes), 0);
  }
  // A negative line size reads as a huge unsigned one, which the converter refuses.
  int r;
  if (i4MultiCalEnable && (i4GainSetNum == 2 || i4GainSetNum == 3) && m_eFrameAWBMode == LIBSOL_AWB_MODE_AUTO) {
    r = aaoConverterMultiCal(buffer, 0, static_cast<unsigned>(lineSize));
  } else {
    r = aaoConverterSingleCal(buffer, 0, static_cast<unsigned>(lineSize));
  }
  if (r != S_AWB_OK) return r;
  if (i4CalIllumDumpEnable == 1) calIllumDumpBuffer(m_u1ConvStat, sizeof(m_u1ConvStat), 1);
  // Numbers the dump files; after the largest int they start again at 0.
  i4CalIllumDumpCnt = i4CalIllumDumpCnt == INT32_MAX ? 0 : i4CalIllumDumpCnt + 1;
  return S_AWB_OK;
}

// Debug properties are re-read on every call, so a change applies from the next frame. New input
// is latched, per-frame accumulators cleared and statistics converted only when the core is idle
// (state 0) or single-frame update is set; otherwise the estimation step goes on with data already
// held. Results then go to the preview, strobe-preview or capture fields of out, followed by the
// shared fields and the unit-test dump and verify steps.
int AwbAlgo::handleAWB(AWB_INPUT_T& in, AWB_OUTPUT_T& out) {
  m_i4LogEnable = AwbPropertyInt("debug.awb.enable", "0");
  m_u4DebugOption = static_cast<uint32_t>(AwbPropertyInt("debug.awb.option", "0"));
  const int rwb = AwbPropertyInt("debug.awb.rwb", "0");
  int verify = AwbPropertyInt("awb.debug.ut.verify", "0");
  const int dump = AwbPropertyInt("awb.debug.ut.dump", "0");
  // Unit-test counters shared by every white-balance object.
  static int s_verifyCounter = 0;
  static int s_dumpCounter = 0;

  // Replay happens only on capture-state input with a statistics buffer. When the replay reports
  // no further frame, the verify property is cleared and the local copy zeroed, so the verify
  // block near the end is skipped for this frame and later frames stop replaying.
  if (verify != 0 && in.i4AWBState == 3 && in.pAwbStatBuf != nullptr) {
    if (!ReplayUnitTestFrame(in, s_verifyCounter)) {
      platform_log_print('D', "AAA", "AWB UT Verify finished \n");
      property_set("awb.debug.ut.verify", "0");
      verify = 0;
      s_verifyCounter = 0;
    }
  }
  // This runs before the state check, so the temporal buffer count is reset and the preview LV
  // taken from the input even on calls that fail later.
  if (verify != 0 || dump != 0) {
    m_i4TemporalBuffCount = 0;
    m_i4PvLV = in.i4SceneLV;
    if (in.i4AWBState == 3) {
      const AWB_GAIN_T& t = m_rLightPredict[AWB_LIGHT_TUNGSTEN].rCurrGain;
      const AWB_GAIN_T& sh = m_rLightPredict[AWB_LIGHT_SHADE].rCurrGain;
      const AWB_DEBUG_TAG_T* d = m_rDebugInfo.Tag;
      platform_log_print('D', "AAA", "[%d %d %d %d] start T = 0x%3x 0x%3x\n", verify, s_verifyCounter, dump,
                         s_dumpCounter, t.i4R, t.i4B);
      platform_log_print('D', "AAA", "[%d %d %d %d] start S = 0x%3x 0x%3x\n", verify, s_verifyCounter, dump,
                         s_dumpCounter, sh.i4R, sh.i4B);
      platform_log_print('D', "AAA", "[%d %d %d %d] Exif  T = 0x%3x 0x%3x\n", verify, s_verifyCounter, dump,
                         s_dumpCounter, d[71].u4FieldValue, d[73].u4FieldValue);
      platform_log_print('D', "AAA", "[%d %d %d %d] Exif  S = 0x%3x 0x%3x\n", verify, s_verifyCounter, dump,
                         s_dumpCounter, d[131].u4FieldValue, d[133].u4FieldValue);
    }
  }

  // The tuning value is the default. The property forces the mode on with 1 and off with 2, and
  // any other value keeps the tuning choice.
  m_bRWBSensor = TuningInt(awb_tuning::kRWBSensorEnable);
  if (rwb == 1) m_bRWBSensor = 1;
  if (rwb == 2) m_bRWBSensor = 0;

  AWB_GAIN_T output{512, 512, 512}, noPreGain{512, 512, 512}, fullWB{512, 512, 512};
  AWB_GAIN_T target{512, 512, 512}, noPref{512, 512, 512}, noPrefOut{512, 512, 512};

  // A state outside 1..3 is refused before any estimation data is touched. The state stays at 2
  // while running and is raised to 3 only when the core reports 3 further down.
  if (m_i4AwbState < 1 || m_i4AwbState > 3) return E_AWB_STATE_ERROR;
  m_i4AwbState = 2;

  if (m_i4CoreState == 0 || m_bSingleFrameUpdate == 1) {
    m_eFrameAWBMode = m_eAWBMode;
    m_i4InputWord7 = in.i4DebugWord;
    m_i4LineSize = in.i4StatLineSize;
    m_eSpeedMode = in.eAWBSpeedMode;
    m_i4SceneLV = in.i4SceneLV;
    m_i4InputAwbState = in.i4AWBState;
    m_i4StrobeFired = in.bIsStrobeFired;
    // An out-of-range input state is only logged, not clamped. The capture test further down
    // compares with 3, so such a frame takes the preview route.
    if (m_i4InputAwbState < 0 || m_i4InputAwbState > 3) {
      AWB_ERR("[%d] AWB state %d outside 0..3, taken as preview", m_eSensorDev, m_i4InputAwbState);
    }
    AWB_LOG("[%d] %s AWB Stat Buf 0x%8x  WH %d x %d  Size %d x %d  LineSize %d\n", m_eSensorDev, "handleAWB",
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(in.pAwbStatBuf)), m_i4StatImageWidth,
            m_i4StatImageHeight, m_i4InitWords[0], m_i4InitWords[1], m_i4LineSize);
    if (in.pAwbStatBuf == nullptr) {
      platform_log_print('E', "AAA", "[%s()] Err: %5d:, E_AWB_NULL_POINTER", "handleAWB", 663);
      return E_AWB_NULL_POINTER;
    }
    // Every per-frame accumulator is zeroed before conversion and parent-block collection, so
    // sums, light predictions, feature buckets and extra-colour counts cannot carry over from the
    // previous frame.
    for (AWB_GAIN_T& g : m_rPrefGain) g = AWB_GAIN_T{};
    for (AWB_ALGO_DATA_T& d : m_rAlgoData) d = AWB_ALGO_DATA_T{};
    for (int32_t& v : m_i4PBWeightLUTLV) v = 0;
    for (int32_t& v : m_i4LightDistValue) v = 0;
    m_rPwb = AwbPwbWork{};
    m_rLightProb = AWB_LIGHT_PROBABILITY_T{};
    for (int l = 0; l < 8; ++l) {
      i4CompSumR[l] = i4CompSumG[l] = i4CompSumB[l] = 0;
      i4CompCalSumR[l] = i4CompCalSumG[l] = i4CompCalSumB[l] = 0;
    }
    memset(m_rParentBlkNoneStat, 0, sizeof(m_rParentBlkNoneStat));
    for (int l = 0; l < 8; ++l) m_i4LowCntFlag[l] = 0;
    m_rOutputGainRec = m_rNoPreGainRec = m_rFullWBGainRec = m_rTargetGainRec = AWB_GAIN_T{};
    for (AWB_GAIN_T& g : m_rRWBGainRec) g = AWB_GAIN_T{};
    memset(m_rLightPredict, 0, sizeof(m_rLightPredict));
    m_rFeatureSunset = AwbSunsetBucket{};
    m_rFeatureF = m_rFeatureCWF = AwbFeatureBucket{};
    for (AwbExtraColor& e : m_rExtraColor) e = AwbExtraColor{};
    m_i4ReliableThr = 0;
    memset(m_rParentBlkStat, 0, sizeof(m_rParentBlkStat));

    updateFrameBasedThreshold(m_i4SceneLV);
    const int conv = aaoConverter(
        in.pAwbStatBuf, SaturatingCast<int32_t>(static_cast<int64_t>(m_i4InitWords[0]) * m_i4InitWords[1]),
        m_i4LineSize);
    if (conv != S_AWB_OK) {
      // No estimation on the blocks of an earlier frame: the caller's
      // output and the converged gains stay as they were.
      platform_log_print('E', "AAA", "[%s()] Err: %5d:, [%d] statistics refused (line size %d), gains kept",
                         "handleAWB", __LINE__, m_eSensorDev, m_i4LineSize);
      return conv;
    }
    // For an RWB sensor, the software statistics step runs on the converted data, and a negative
    // result ends the frame with that code.
    if (m_bRWBSensor) {
      AWB_LOG("AWB none bayer sensor support enable.");
      const int r = softwareStatisticOpt();
      if (r < 0) return r;
    }
  } else {
    in.eAWBSpeedMode = 0;
  }

  // A failed estimation step sets the core back to idle, so the next call latches and converts a
  // fresh frame.
  const int est = RunEstimationStep(in);
  if (est < 0) {
    m_i4CoreState = 0;
    return est;
  }
  if (m_i4CoreState == 3) {
    m_i4AwbState = 3;
    m_i4CoreState = 0;
  }

  convergenceSpeedControl();
  estimateCCT();
  reformatAWBGain(m_eFrameAWBMode, output, noPreGain, fullWB, target, noPref, noPrefOut);

  const bool capture = m_i4InputAwbState == 3;
  bool writeCct = true;
  // Gains are routed by strobe and capture. Without strobe, capture fills the capture fields and
  // preview fills the preview fields plus the no-pre-gain gain, each passing through debugAwbGain.
  // With strobe, capture fills the capture fields but leaves CCT and the light indices unwritten,
  // and preview fills the strobe-preview fields.
  if (!m_i4StrobeFired) {
    if (capture) {
      debugAwbGain(4, output);
      out.rCaptureAWBGain = output;
      out.rCaptureFullWBGain = fullWB;
      m_i4CapLV = m_i4SceneLV;
      AWB_LOG("[%d][CAP Gain][%d] Mode %d  LV %d, Rgain = %d, Ggain = %d, Bgain = %d\n", m_eSensorDev, m_i4CoreState,
              m_eFrameAWBMode, m_i4SceneLV, output.i4R, output.i4G, output.i4B);
    } else {
      debugAwbGain(2, output);
      out.rPreviewAWBGain = output;
      out.rPreviewFullWBGain = fullWB;
      out.rPreviewAWBGainNoPreGain = noPreGain;
      m_i4PvLV = m_i4SceneLV;
      AWB_LOG("[%d][PV Gain][%d] Mode %d  LV %d, Rgain = %d, Ggain = %d, Bgain = %d\n", m_eSensorDev, m_i4CoreState,
              m_eFrameAWBMode, m_i4SceneLV, output.i4R, output.i4G, output.i4B);
    }
  } else if (capture) {
    out.rCaptureAWBGain = output;
    out.rCaptureFullWBGain = fullWB;
    m_i4CapLV = m_i4SceneLV;
    AWB_LOG("[%d][CAP Gain][%d] Mode %d  LV %d, Rgain = %d, Ggain = %d, Bgain = %d\n", m_eSensorDev, m_i4CoreState,
            m_eFrameAWBMode, m_i4SceneLV, output.i4R, output.i4G, output.i4B);
    writeCct = false;
  } else {
    out.rPreviewStrobeAWBGain = output;
    out.rPreviewFullWBGain = fullWB;
    out.rPreviewStrobeAWBGainNoPreGain = noPreGain;
    m_i4PvLV = m_i4SceneLV;
    AWB_LOG("[%d][PV STB Gain][%d] Mode %d  LV %d, Rgain = %d, Ggain = %d, Bgain = %d\n", m_eSensorDev,
            m_i4CoreState, m_eFrameAWBMode, m_i4SceneLV, output.i4R, output.i4G, output.i4B);
  }
  if (writeCct) {
    out.i4CCT = m_i4CCT;
    out.i4FIdx = m_i4FIdx;
    out.i4DFIdx = m_i4DFIdx;
  }

  m_rLastOutputGain = output;
  out.rLightProb = m_rLightProb;
  out.rLightStat = m_rLightStat;
  // Each light's gain is read from the tuning block 12 units after the previous light's, and the 9
  // matrix entries below are read 4 units apart.
  for (int l = 0; l < 8; ++l) out.rLightGain[l] = Tuning<AWB_GAIN_T>(awb_tuning::kLightGain + 12 * static_cast<size_t>(l));
  out.rConvNoPreGain = noPreGain;
  out.rOutputGain = output;
  out.rFullWBGain = fullWB;
  out.i4NeutralParentBlkNum = m_i4NeutralParentBlkNum;
  out.i4SceneLV = m_i4SceneLV;
  out.i4AWBMode = m_eAWBMode;
  out.i4AwbStable = m_i4AwbStable;
  out.rPreGain1 = PreGain1;
  out.i4RWBSensorEnable = TuningInt(awb_tuning::kRWBSensorEnable);
  for (int k = 0; k < 9; ++k) out.i4StatConvMatrix[k] = TuningInt(awb_tuning::kStatConvMatrix + 4 * static_cast<size_t>(k));
  out.rConvNoPrefGain = noPref;
  out.i4PanelXYDist = m_rPanel.i4XYDist;
  out.i4PanelSatRatio = m_rPanel.i4SatRatio;
  out.rConvNoPreGain2 = noPreGain;
  out.rOutputGain2 = output;
  out.rTargetGain = target;
  out.i4CCT2 = m_i4CCT;
  out.i4PredictBranch = m_i4PredictBranch;
  out.i4SceneLV2 = m_i4SceneLV;
  out.rLightProb2 = m_rLightProb;
  out.rConvNoPrefGain2 = noPref;
  m_rNoPrefGain = noPref;

  AWB_LOG("[%d] CoreState %d CCT %d  F_Idx %d  DF_Idx %d  Target  %d, %d, %d  Output %d, %d, %d  FullWB %d, %d, %d\n",
          m_eSensorDev, m_i4CoreState, out.i4CCT, out.i4FIdx, out.i4DFIdx, target.i4R, target.i4G, target.i4B,
          output.i4R, output.i4G, output.i4B, fullWB.i4R, fullWB.i4G, fullWB.i4B);

  backupDebugInfo();
  doDebugProcess();

  // The dump counter restarts at 0 whenever dumping is off. A failed dump write returns success at
  // once, so that frame's verify step does not run.
  if (dump == 0) {
    s_dumpCounter = 0;
  } else if (m_i4InputAwbState == 3) {
    char device[64];
    snprintf(device, sizeof(device), "/sdcard/awb/ut_%d.dat", s_dumpCounter++);
    if (!WriteUnitTestFile(device, "handleAWB", 889)) return S_AWB_OK;
    platform_log_print('D', "AAA", "AWB UT dump file : %s\n", device);
  }
  if (verify != 0 && in.i4AWBState == 3) {
    const int n = s_verifyCounter++;
    // The memcmp result goes into the file name, so a 0 in the second field marks a frame whose
    // debug info matched the expected bytes. The counter advances on every verified frame.
    const int c = memcmp(m_u1UtExpected, &m_rDebugInfo, sizeof(m_u1UtExpected));
    char device[64];
    snprintf(device, sizeof(device), "/sdcard/awb/ut_ver_%d_%d.dat", n, c);
    if (!WriteUnitTestFile(device, "handleAWB", 920)) return S_AWB_OK;
    platform_log_print('D', "AAA", "AWB UT verify dump file : %s\n", device);
  }
  return S_AWB_OK;
}
