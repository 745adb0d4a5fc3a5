// The per-device white-balance object.  Private to the two white-balance
// libraries.
#pragma once

#include "awb_algo.h"
#include "awb_algo_ip.h"

// Temporal buffer record (13 words).
typedef struct {
  int32_t i4RefLV;
  int32_t i4LV;
  int32_t i4NeutralBlkNum;
  XY_COORDINATE_T rMixXY;
  // ResetTemporalBuffer sets both gains of this record to unity, not zero.
  AWB_GAIN_T rMixGain;
  XY_COORDINATE_T rMixNoPrefXY;
  AWB_GAIN_T rMixNoPrefGain;
} AWB_TEMPORAL_BUFF_INFO_T;

// Temporal-buffer orderings for a stable sort: nearest scene LV to the
// reference first, and most neutral parent blocks first.
bool awb_lv_sort(AWB_TEMPORAL_BUFF_INFO_T a, AWB_TEMPORAL_BUFF_INFO_T b);
bool awb_neutral_sort(AWB_TEMPORAL_BUFF_INFO_T a, AWB_TEMPORAL_BUFF_INFO_T b);

// Per-light prediction record (26 words).
typedef struct {
  // The record adds up to 26 words: three ints, four XY pairs of two words and five gains of three
  // words. This is the same width as one row of m_i4CustSample.
  int32_t i4SubWinDist;
  int32_t i4LVProb;
  int32_t i4EqvProb;
  XY_COORDINATE_T rSpatXY;
  XY_COORDINATE_T rCurrXY;
  XY_COORDINATE_T rEqvXY;
  AWB_GAIN_T rCurrGain;
  AWB_GAIN_T rSpatGain;
  AWB_GAIN_T rEqvGain;
  XY_COORDINATE_T rCurrNoPrefXY;
  AWB_GAIN_T rEqvNoPrefGain;
  AWB_GAIN_T rCurrNoPrefGain;
} AWB_LIGHT_PREDICT_T;

// Count, probability and XY position of one detected feature; m_rFeatureF and m_rFeatureCWF use
// this layout.
struct AwbFeatureBucket {
  int32_t i4Count;
  int32_t i4Prob;
  int32_t i4X;
  int32_t i4Y;
};

// Block count and the R, G and B sums of the blocks in the bucket.
struct AwbSunsetBucket {
  int32_t i4Count;
  int32_t i4SumR;
  int32_t i4SumG;
  int32_t i4SumB;
};

struct AwbExtraColor {
  int32_t i4Count;
  int32_t i4Weight[3];
  int32_t i4X;
  int32_t i4Y;
  AWB_GAIN_T rTargetBefore;
  AWB_GAIN_T rTargetAfter;
};

struct AwbStatSum {
  int32_t i4R;
  int32_t i4G;
  int32_t i4B;
};

// Work values of the preset modes, cleared every frame.
struct AwbPwbWork {
  int32_t i4NeuPB;
  int32_t i4RefPB;
  int32_t i4PB;
  AWB_GAIN_T rDefGain;
  AWB_GAIN_T rNeuGain;
  AWB_GAIN_T rRefGain;
  int32_t i4Mode;
  XY_COORDINATE_T rRefXY;
  XY_COORDINATE_T rRefXYClamped;
};

// The interface is inherited publicly and the core privately, so outside code reaches the core's
// members only through core().
class AwbAlgo : public NS3A::IAwbAlgo, private AwbAlgoIp {
 public:
  explicit AwbAlgo(int sensorDev);
  ~AwbAlgo() override;

  // One shared object per device, held by the static objects in the factory.
  static AwbAlgo* getInstance(int sensorDev);

  // Interface.
  void destroyInstance() override;
  // Must succeed before frames are handled. A rejected tuning returns updateAWBParam's status
  // before the light, face and panel state is reset and before the output gains are written.
  int initAWB(AWB_INIT_INPUT_S& init, AWB_OUTPUT_T& out, AWB_GAIN_T& preGain1, AWB_GAIN_T& preGain1M,
              AWB_GAIN_T& preGain1L) override;
  int setAWBStatConfig(const AWB_STAT_CONFIG_T& config, int width, int height) override;
  // Both mode setters raise m_bModeChange. In one-shot mode this makes the next convergence jump
  // straight to the target, and convergenceSpeedControl clears the flag.
  int setAWBMode(LIBSOL_AWB_MODE_T mode) override;
  int setAWBHdrMode(AWB_HDR_MODE_T mode) override;
  int setAWBFDArea(AWB_FD_INFO_T* info) override;
  int getMWBLightArea(int colourTemperature, LIGHT_AREA_T& area) override;
  int handleAWB(AWB_INPUT_T& in, AWB_OUTPUT_T& out) override;
  int getAWBStat(AWB_INPUT_T& in, int useExtended, int applyCalibration, void* out) override;
  int InvCompensatedGainRGB(int light, int r, int g, int b, int, int, int) override;
  // getSceneLV returns the cached scene LV, and getCCT returns the full-gain temperature from
  // estimateCCT, not m_i4CCT.
  int getSceneLV() override { return m_i4SceneLV; }
  int getCCT() override { return m_i4FullWBCCT; }
  int getASDInfo(AWB_ASD_INFO_T& info) override;
  int getAWBParentStat(AWB_PARENT_BLK_STAT_T* stat, int* numX, int* numY) override;
  int getAWBOutInfo(AWB_CUST_INFO_OUT_T& info) override;
  int getAWBInfo(AWB_CUST_INFO_T& info) override;
  int getAWBFrameInfo(AWB_CUST_INFO_FRAME_T& info) override;
  int updateAWBCustGain(const AWB_GAIN_T& gain, AWB_OUTPUT_T& out) override;
  int getLightProb(AWB_LIGHT_PROBABILITY_T& prob) override;
  int getDebugInfo(AWB_DEBUG_INFO_T& info, AWB_DEBUG_DATA_T& data) override;
  int updateAWBParam(AWB_INIT_INPUT_S& init) override;
  int getVersionInfo() override;
  int getAwbState() override { return m_i4AwbState; }
  void Flash_Awb_calResultGain(FLASH_AWB_CAL_GAIN_INPUT_T& in, FLASH_AWB_OUTPUT_T& out) override;
  // A no-op that reports 0 and ignores its path.
  int SaveAwbCoreInfo(const char*) override { return 0; }

  int getStrobeAwbRevesion();

  // Tuning input and calibration.
  void updatePreGain1Param();
  // Convergence, colour temperature and output gains.
  void updateFrameBasedThreshold(int lv);
  void convergenceSpeedControl();
  void estimateCCT();
  void reformatAWBGain(int mode, AWB_GAIN_T& output, AWB_GAIN_T& noPreGain, AWB_GAIN_T& fullWB,
                       AWB_GAIN_T& target, AWB_GAIN_T& noPref, AWB_GAIN_T& noPrefOut);
  void debugAwbGain(int optionBit, AWB_GAIN_T& gain);
  void gain_rgb_to_rwb(AWB_GAIN_T in, AWB_GAIN_T& out);
  void gain_rwb_to_rgb(AWB_GAIN_T in, AWB_GAIN_T& out);
  void gainLimit(AWB_GAIN_T& gain);
  // Empty, so the three gains pass through unchanged.
  void handleCustGain(AWB_GAIN_T&, AWB_GAIN_T&, AWB_GAIN_T&) {}
  void resetCoreState() { m_i4CoreState = 0; }
  int saveASDInfo();
  void gainNormalize(AWB_GAIN_T& gain);
  // Normalise(g): PreGain1 product, smallest channel to the target, clamp.
  AWB_GAIN_T NormaliseWithPreGain(const AWB_GAIN_T& g);
  int CctFromX(int x) const;
  int InputStateIndex() const;

  // Debug record.
  void backupDebugInfo();
  void doDebugProcess();
  // Unit-test replay and dump of the driver.
  bool ReplayUnitTestFrame(AWB_INPUT_T& in, int counter);
  bool WriteUnitTestFile(const char* devicePath, const char* func, int line);

  // Per-frame driver.
  // Converts the frame's hardware statistics; a refused buffer returns the
  // converter's error and leaves the converted records untouched.
  int aaoConverter(void* buffer, int blockCount, int lineSize);
  int RunEstimationStep(AWB_INPUT_T& in);

  // Light statistics.
  int getParentBlkStat();
  void getLightStat();
  void calculateLightRotatedXY();
  void calibrateAWBLightStat(int first, int last);
  void featureDetection(int col, int row);
  void calculateSubwindowProcess(int light);
  void calculateStatisticLimitMode1(int light);
  void calculateStatisticLimitMode2(int col, int row, int light, int weight, int share);
  int ReadFaceSwitch(int tuningOn, const char* enableKey, const char* disableKey);

  // Light probabilities.
  int estimateLight();
  int getLightProb();
  int getLightProb0();
  int getLightProb1();
  int getLightProb2();
  void calculateDaylightLocusOffset(int light);
  void calculateDaylightLocusOffset_ext(AWB_ALGO_DATA_T* data, int R, int G, int B);
  int getPostLightProb(int light, AWB_LIGHT_PROBABILITY_T& prob);

  // Step machines.
  int AWB();


  // Temporal and spatial prediction.
  void awb_spatial_xy_predictor(int LV, int lvLow, int lvHigh, int tempLV, int mode, XY_COORDINATE_T& out);
  void awb_temporal_xy_predictor(AWB_TEMPORAL_BUFF_INFO_T& out);
  void awb_spatial_temporal_xy_predictor(XY_COORDINATE_T& outMix, XY_COORDINATE_T& outMixNoPref);
  void enqueue_awb_temporal_buffer(AWB_GAIN_T mix, AWB_GAIN_T mixNoPref);
  void enqueue_awb_info(AWB_GAIN_T mix, AWB_GAIN_T mixNoPref);

  // Gain prediction.
  int predictAWBGain();
  // Steps 1 to 4 of the per-light prediction, and step 5 (the customer
  // sample) when withCustomer.
  void PredictLight(int light, bool withCustomer);
  void calculateCurrGain(int light);
  void calculateEqvGain(int light);
  // Trust in the light's own statistics: i4LVProb, i4EqvProb and the
  // feature processing; E_AWB_PARAMETER_ERROR for a light outside 0..7.
  int calculateEqvDaylightLocusProb(AWB_LIGHT_SRC_T light);
  void calculateSpatGain(int light);
  void calculatePreferencColor(int light);
  void calculatePreferencColor_ext(int group, AWB_ALGO_DATA_T* data);
  void calculateFeatureProcess(int light);
  int twoDimInterpolate(XY_COORDINATE_T p, LIGHT_AREA_T area, int edgeValue, XY_COORDINATE_T vertex,
                        int vertexValue);
  // The two feature modes of Fluorescent and CWF: by distance from the
  // reference point (mode 0) and over the feature area (mode 1).
  int shadeProcessingMode0(XY_COORDINATE_T p, XY_COORDINATE_T ref, XY_COORDINATE_T corner, int value, int ratio);
  int shadeProcessingMode1(AWB_LIGHT_SRC_T light, XY_COORDINATE_T p);
  void sunsetCompensation(XY_COORDINATE_T& xy);
  void calculateExtraColor();
  int accumulateMixGain(int light, AWB_GAIN_T gain, AWB_LIGHT_PROBABILITY_T& prob, AWB_GAIN_T& acc);
  int predictAWBGainCustSampleCode(int light);
  // Per-light prediction: steps 1 to 5, steps 1 to 4, and step 5 alone.
#define AWB_PER_LIGHT_PREDICT_DECL(Name) \
  int predictAWBGain_##Name();           \
  int predictAWBGainIP_##Name();         \
  int predictAWBGainCust_##Name();
  // Each use declares three methods for one light, so the eight uses declare 24 methods. The macro
  // is undefined right after the last use.
  AWB_PER_LIGHT_PREDICT_DECL(Strobe)
  AWB_PER_LIGHT_PREDICT_DECL(Tungsten)
  AWB_PER_LIGHT_PREDICT_DECL(WarmFluorescent)
  AWB_PER_LIGHT_PREDICT_DECL(Fluorescent)
  AWB_PER_LIGHT_PREDICT_DECL(CWF)
  AWB_PER_LIGHT_PREDICT_DECL(Daylight)
  AWB_PER_LIGHT_PREDICT_DECL(Shade)
  AWB_PER_LIGHT_PREDICT_DECL(DaylightFluorescent)
#undef AWB_PER_LIGHT_PREDICT_DECL
  void LightSourceSums(int light, int& R, int& G, int& B) const;

  // Face windows and face colours.
  void getFDAWBWindowInfo();
  void getFDAWBWindowContentInfo(const uint8_t* blocks, int blocksPerRow);

  // Preset and manual-temperature modes.
  int PWB();
  int predictPWBGain();
  int getDefaultPWBGain();
  int predictPWBGain_ReferenceArea();

  // Algorithm table routines.
  int getLutIndexEx(int value, int& lower, int& upper, const int* breakpoints, int last);
  int get2LutValue(int value, const int* breakpoints, const int* values, int last);
  // The _ext helpers forward their arguments unchanged to the core routines of the same name.
  void rgb_to_gain_ext(int R, int G, int B, AWB_GAIN_T& gain) { rgb_to_gain(R, G, B, gain); }
  int getSquareRoot_ext(int value) { return getSquareRoot(value); }
  int INTERPOLATE_ext(int x, int x0, int x1, int y0, int y1) { return INTERPOLATE(x, x0, x1, y0, y1); }
  void gainDivide_ext(AWB_GAIN_T& out, AWB_GAIN_T a, AWB_GAIN_T b) { gainDivide(out, a, b); }
  int getLutValue_ext(int value, const int* table, int last, int unit) {
    return getLutValue(value, table, last, unit);
  }
  int getLutIndex_ext(int value, int& lower, int& upper, int last, int unit);

  // Record and members are reached by the tests through this accessor.
  AwbAlgoIp& core() { return *this; }

  // ---- members ----
  int32_t m_eSensorDev = 1;
  // Bit mask of debug options. Bit 8 makes updateAWBCustGain bypass the customer gain, and
  // debugAwbGain tests whichever bit it is given.
  uint32_t m_u4DebugOption = 0;
  // 1 until initAWB recomputes it from the multi-frame update property.
  int32_t m_bSingleFrameUpdate = 1;
  int32_t m_eAWBMode = 1;
  int32_t m_eAWBHdrMode = 0;
  // Set by both mode setters and cleared at the end of every convergenceSpeedControl call.
  int32_t m_bModeChange = 0;
  // 0 after construction; initAWB sets it to 1 once the tuning is accepted.
  int32_t m_i4AwbState = 0;
  int32_t m_i4CoreState = 0;
  // Read through InputStateIndex to pick one of the four convergence slots. A value of 3 sends
  // customer gains to the capture output.
  int32_t m_i4InputAwbState = 0;
  int32_t m_i4LineSize = 0;
  int32_t m_i4StatImageWidth = 0;
  int32_t m_i4StatImageHeight = 0;
  int32_t m_i4PvLV = 80;
  int32_t m_i4CapLV = 80;
  int32_t m_i4InputWord7 = 0;
  // Nonzero switches reformatAWBGain to the RWB conversion path.
  int32_t m_bRWBSensor = 0;

  AWB_GAIN_T m_rOutputCalGain = {};
  AWB_GAIN_T m_rASDGainD65 = {};
  AWB_GAIN_T m_rASDGainCWF = {};
  AWB_GAIN_T m_rTargetGain = {};
  AWB_GAIN_T m_rFullWBGain = {};
  AWB_GAIN_T m_rTargetNoPrefGain = {};
  // One converged gain per input state, indexed through InputStateIndex. initAWB fills all four
  // slots with the start gain.
  AWB_GAIN_T m_rConvGain[4] = {};
  AWB_GAIN_T m_rConvNoPrefGain[4] = {};
  AWB_GAIN_T m_rLastOutputGain = {};
  AWB_GAIN_T m_rNoPrefGain = {};
  // Starts at unity.
  AWB_GAIN_T m_rMWBGain = {512, 512, 512};

  // 5000 until the first estimate. estimateCCT rewrites m_i4CCT from the selected converged gain
  // and m_i4FullWBCCT from the full gain.
  int32_t m_i4CCT = 5000;
  int32_t m_i4FullWBCCT = 5000;
  // Blend indices rewritten by estimateCCT; both start at 100.
  int32_t m_i4FIdx = 100;
  int32_t m_i4DFIdx = 100;
  int32_t m_i4AwbStable = 0;
  // Colour-temperature scratch: CCT X, Y, 1e6/K of the interval ends,
  // fluorescent and daylight offsets and middle, daylight-fluorescent
  // offset and half.
  int32_t m_i4CCTScratch[9] = {};

  int32_t m_i4SlopeNum = 0;
  int32_t m_i4SlopeDen = 0;
  int32_t m_i4SlopeNum2 = 0;
  int32_t m_i4SlopeDen2 = 0;
  int32_t m_i4SlopeNumDen = 0;
  // Parent-block grid size, copied out with the block array by getAWBParentStat.
  int32_t m_i4ParentBlkNumX = 0;
  int32_t m_i4ParentBlkNumY = 0;
  int32_t m_i4QuarterRowNum = 0;
  // initAWB reads entry 2 to form the start gain in auto mode.
  XY_COORDINATE_T m_rSpatialXY[3] = {};

  // Eight slots. ResetTemporalBuffer zeroes each slot, gives its mixed gains unity and sets the
  // count to 0.
  AWB_TEMPORAL_BUFF_INFO_T m_rTemporalBuff[8] = {};  // newest first
  int32_t m_i4TemporalBuffCount = 0;

  // Frame thresholds.
  int32_t m_i4ReliableThr = 0;
  // Both thresholds are percentages of the parent-block count, rebuilt from LV by
  // updateFrameBasedThreshold on each call.
  int32_t m_i4TemporalStoreThr = 0;
  int32_t m_i4TemporalWeight = 0;
  // Per-light count threshold and LV gain, rebuilt together with the thresholds above. Any channel
  // of the LV gain that interpolates to 0 is set to 512.
  int32_t m_i4LightCntThr[8] = {};
  AWB_GAIN_T m_rLightLVGain[8] = {};

  // Output gain records of reformatAWBGain.
  AWB_GAIN_T m_rOutputGainRec = {};
  AWB_GAIN_T m_rNoPreGainRec = {};
  AWB_GAIN_T m_rFullWBGainRec = {};
  AWB_GAIN_T m_rTargetGainRec = {};
  // On RWB sensors these hold the normalised output, the raw converted gain, the converted full
  // gain and the normalised target, in that order.
  AWB_GAIN_T m_rRWBGainRec[4] = {};

  // Copied out whole by getLightProb.
  AWB_LIGHT_PROBABILITY_T m_rAwbLightProb = {};
  // Copied out whole by getAWBParentStat.
  AWB_PARENT_BLK_STAT_T m_rParentBlkStat[AWB_PARENT_BLK_GRID * AWB_PARENT_BLK_GRID] = {};
  AWB_PARENT_BLK_STAT_T m_rParentBlkNoneStat[AWB_PARENT_BLK_GRID * AWB_PARENT_BLK_GRID] = {};

  // Light statistics and prediction.
  int32_t m_i4ErrMotionBlkNum = 0;
  int32_t m_i4MotionBlkNum = 0;
  int32_t m_i4PBMinBlkNum = 0;
  AwbStatSum m_rStatSumAll = {};
  XY_COORDINATE_T m_rGlobalXY = {};
  AwbSunsetBucket m_rFeatureSunset = {};
  AwbFeatureBucket m_rFeatureF = {};
  AwbFeatureBucket m_rFeatureCWF = {};
  int32_t m_bSunsetDetected = 0;
  AwbExtraColor m_rExtraColor[8] = {};
  int32_t m_i4ExtraColorCnt[8] = {};
  AWB_LIGHT_PREDICT_T m_rLightPredict[8] = {};
  int32_t m_i4LowCntFlag[8] = {};
  int32_t m_i4LightExistFlag = 0;
  int32_t m_i4PredictBranch = 0;

  // Temporal-predictor results.
  AWB_GAIN_T m_rSpatialGain = {};
  AWB_GAIN_T m_rTemporalGain = {};
  AWB_GAIN_T m_rTemporalNoPrefGain = {};
  AWB_GAIN_T m_rSTGain = {};
  AWB_GAIN_T m_rSTNoPrefGain = {};
  AWB_TEMPORAL_BUFF_INFO_T m_rTemporalResult = {};
  // Customer sample records (26 words each).
  int32_t m_i4CustSample[8][26] = {};

  // Preset and manual-temperature modes.
  AwbPwbWork m_rPwb = {};
  int32_t m_i4MWBCCT = 0;
  XY_COORDINATE_T m_rMWBXY = {};
  int32_t m_i4MWBHalfX = 0;
  int32_t m_i4MWBHalfY = 0;

  // Flash white-balance result.
  AWB_GAIN_T m_rFlashPreviewGain = {};
  AWB_GAIN_T m_rFlashPureGain = {};
  int32_t m_i4FlashWeighting = 0;
  AWB_GAIN_T m_rFlashPrefGain = {};
  AWB_GAIN_T m_rFlashResultGain = {};
  // initAWB sets the revision to 100.
  int32_t m_i4FlashRevision = 0;

  uint8_t m_u1UtExpected[686 * 8] = {};
  AWB_DEBUG_INFO_T m_rDebugInfo = {};
  AWB_DEBUG_DATA_T m_rDebugData = {};

  // Stores tag id AWB_DEBUG_TAG_BASE plus index, together with the value's bits as unsigned. An
  // index outside the tag table is dropped without a write, so a bad index never writes past the
  // array.
  void SetDebugEntry(int index, int32_t value) {
    if (index < 0 || index >= AWB_DEBUG_TAG_NUM) return;
    m_rDebugInfo.Tag[index].u4FieldID = AWB_DEBUG_TAG_BASE + static_cast<uint32_t>(index);
    m_rDebugInfo.Tag[index].u4FieldValue = static_cast<uint32_t>(value);
  }

 private:
  // In the code shown, only the constructor and initAWB call it.
  void ResetTemporalBuffer();
};

// Fixes the device id at compile time, so getInstance can keep one distinct static object per
// device.
template <int Dev>
class AwbAlgoDev : public AwbAlgo {
 public:
  AwbAlgoDev() : AwbAlgo(Dev) {}
  ~AwbAlgoDev() override = default;
};
