// State record of the white-balance engine and the core operations on it.
// Shared by the white-balance core and the white-balance object; not a
// header of the camera service.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "awb_core.h"
#include "checked_math.h"
#include "qvn_platform_log.h"
#include "qvn_property.h"

// Byte offsets of the fields read from the tuning block.
namespace awb_tuning {
constexpr size_t kUnitGainH = 0;
constexpr size_t kGoldenGainH = 12;
constexpr size_t kUnitGainM = 24;
constexpr size_t kGoldenGainM = 36;
constexpr size_t kUnitGainL = 48;
constexpr size_t kGoldenGainL = 60;
constexpr size_t kD65Gain = 84;
constexpr size_t kUnitValueH = 96;
constexpr size_t kGoldenValueH = 112;
constexpr size_t kUnitValueM = 128;
constexpr size_t kGoldenValueM = 144;
constexpr size_t kUnitValueL = 160;
constexpr size_t kGoldenValueL = 176;
constexpr size_t kLightRefXY = 256;
constexpr size_t kStatLimitRefX = 304;
constexpr size_t kStatLimitRefY = 308;
constexpr size_t kLightGain = 320;
constexpr size_t kSlopeNumerator = 428;
constexpr size_t kSlopeDenominator = 432;
constexpr size_t kSpatialL = 436;
constexpr size_t kSpatialH = 448;
constexpr size_t kTemporal = 460;
constexpr size_t kLightArea = 472;
constexpr size_t kMWBRefArea = 600;
constexpr size_t kPresetGain = 744;
constexpr size_t kCCTTable = 840;
constexpr size_t kCCTXr = 860;
constexpr size_t kRWBSensorEnable = 880;
constexpr size_t kStatConvMatrix = 884;
constexpr size_t kGainConvMatrix = 920;
constexpr size_t kExtStatEnable = 956;
constexpr size_t kExtStatPixelRatio = 960;
constexpr size_t kLightLVGainLUT = 964;       // 8 x 228 bytes
constexpr size_t kTemporalStoreThrLUT = 2864;
constexpr size_t kReliableThrLUT = 2940;
constexpr size_t kLightCntThrLUT = 3016;      // 8 x 76 bytes
constexpr size_t kTemporalWeightLUT = 4656;
constexpr size_t kDefaultSmoothSpeed = 5948;
constexpr size_t kStableThr = 5952;
constexpr size_t kMinStepEnable = 5956;
constexpr size_t kLightDistLVLow = 8672;
constexpr size_t kLightDistLVHigh = 8676;
constexpr size_t kLightDistValue = 8680;
constexpr size_t kSunsetParam = 3624;
constexpr size_t kFeatureParamF = 3656;
constexpr size_t kFeatureParamCWF = 3692;
constexpr size_t kExtraColorParam = 3728;   // 8 x 116 bytes
constexpr size_t kEqvLVProbLUT = 4732;      // 8 x 76 bytes
constexpr size_t kLightLVProbLUT = 5340;    // 8 x 76 bytes
constexpr size_t kPrefMinPos = 5960;
constexpr size_t kPrefLV = 5972;
constexpr size_t kPrefLVWeightLUT = 5996;
constexpr size_t kPrefShiftX = 6248;
constexpr size_t kPrefLimitEnable = 6752;
constexpr size_t kLocusProbLUT = 7268;
constexpr size_t kPrefGainByPos = 7532;
constexpr size_t kSpatialLVGlobal = 2788;
constexpr size_t kSpatialLV = 2796;
constexpr size_t kTemporalMinPB = 2860;
constexpr size_t kPBMinBlkNum = 8564;
constexpr size_t kSpatialMode = 8568;
constexpr size_t kSpatialTemporalMode = 8572;
constexpr size_t kTemporalFallbackMode = 8576;
constexpr size_t kSpatialTempLVGlobal = 8580;
constexpr size_t kSpatialTempLV = 8584;
constexpr size_t kP0FloorEnable = 8616;
constexpr size_t kP0FloorPBRatio = 8620;
constexpr size_t kP0FloorTop = 8624;
constexpr size_t kP0Floor = 8628;
constexpr size_t kP2AdjustEnable = 8632;
constexpr size_t kP2AdjustPBRatio = 8636;
constexpr size_t kP2AdjustLV = 8640;
constexpr size_t kP2AdjustP0Low = 8644;
constexpr size_t kP2AdjustP0High = 8648;
constexpr size_t kPrefLimitShiftEnable = 8652;
constexpr size_t kPrefLimitShiftMax = 8656;
constexpr size_t kStatLimitMode = 8668;
constexpr size_t kSubWinDistRatio = 8712;
constexpr size_t kStatLimitRatio = 8744;
constexpr size_t kStrobeSkipPBX = 11432;
constexpr size_t kStrobeSkipPBY = 11436;
constexpr size_t kAvoidFaceEnable = 8776;
constexpr size_t kFaceWinRatio = 8780;
constexpr size_t kFaceCentralWeight = 8784;
constexpr size_t kFaceStatNREn = 8788;
constexpr size_t kFaceStatNRThr = 8792;
constexpr size_t kFaceRGBLowThr = 8796;
constexpr size_t kFaceRGBHighThr = 8800;
constexpr size_t kFaceAWBEnable = 8824;
constexpr size_t kPortraitEn = 9628;
constexpr size_t kGenderEn = 9644;
constexpr size_t kFaceAssistEnable = 9660;
constexpr size_t kFaceAstLightPref = 9912;
constexpr size_t kFaceAstConfThrLow = 10896;
constexpr size_t kFaceAstConfThrHi = 10900;
constexpr size_t kFaceAstDistLow = 10904;
constexpr size_t kFaceAstDistHi = 10908;
constexpr size_t kFaceAstCompRatioLow = 10912;
constexpr size_t kFaceAstCompRatioHi = 10916;
constexpr size_t kPBLightInterpEnable = 10952;
constexpr size_t kPBLightMargin = 10956;
constexpr size_t kPanelEnable = 11008;
constexpr size_t kNormGainTarget = 11104;
constexpr size_t kGainMax = 11108;
constexpr size_t kRotationMatrixUnit = 11112;
constexpr size_t kPBWeightMode = 11116;
constexpr size_t kPBWeightShift = 11120;
constexpr size_t kPBWeightLV = 11124;         // 3 words
constexpr size_t kPBWeightLumaLUT = 11136;
constexpr size_t kPBWeightLUT_TL = 11204;
constexpr size_t kPBWeightLUT_FC = 11272;
constexpr size_t kPBWeightLUT_Other = 11340;
constexpr size_t kSmoothEnable = 11408;
constexpr size_t kSmoothLVThrL = 11412;
constexpr size_t kSmoothLVThrH = 11416;
constexpr size_t kMWBAreaHalfX = 11420;
constexpr size_t kMWBAreaHalfY = 11424;
constexpr size_t kCCTSource = 11428;
}  // namespace awb_tuning

// One face-assist result of the queue.
typedef struct {
  int32_t i4LV;
  int32_t i4FaceX;
  int32_t i4FaceY;
  int32_t i4NeutralX;
  int32_t i4NeutralY;
  int32_t i4GainR;
  int32_t i4GainG;
  int32_t i4GainB;
  int32_t i4TOL;
} AWB_FACE_AST_BUFF_T;

struct AwbFaceAstNode {
  AwbFaceAstNode* prev;
  AwbFaceAstNode* next;
  AWB_FACE_AST_BUFF_T rec;
};

// Face-assist queue, oldest first; the head node is linked to itself when
// the queue is empty.
struct AwbFaceAstList {
  AwbFaceAstNode head;
  int32_t count;
};

// Panel protection record.
struct AWB_PANEL_T {
  AWB_GAIN_T rFrmWBGain;
  AWB_GAIN_T rPrevFrmWBGain;
  int32_t i4PanelLumaHist[10];
  int32_t i4YDiff;
  int32_t i4RGainChange;
  int32_t i4XYDist;
  int32_t i4PanelFrmCnt;
  int32_t i4PanelTrigger;
  int32_t i4P0;
  int32_t i4ReP0;
  int32_t i4P1;
  int32_t i4P;
  int32_t i4SatRatio;
};
static_assert(sizeof(AWB_PANEL_T) == 104, "panel record size");

// Face window on the block grid (inclusive bounds).
typedef struct {
  int32_t i4Left;
  int32_t i4Right;
  int32_t i4Low;
  int32_t i4Hi;
  int32_t i4Size;
  int32_t i4Extra[4];
  int32_t i4LmLeft[3];
  int32_t i4LmRight[3];
  int32_t i4LmLow[3];
  int32_t i4LmHi[3];
  int32_t i4LmInfo;
} AWB_FACE_WINDOW_T;

struct AwbRGB {
  int32_t R;
  int32_t G;
  int32_t B;
};

// Face input of the frame: the caller's report, the windows and the face
// colours.
struct AwbFaceInputGroup {
  int32_t m_i4PortraitExist;
  int32_t m_i4PortraitScore2;
  int32_t m_i4PortraitScore1;
  int32_t m_i4PortraitValue;
  int32_t m_i4PortraitIsDelay;
  int32_t m_i4PortraitProb;
  int32_t m_i4PortraitFrmDelay;
  int32_t m_i4FaceCompOn;
  int32_t m_i4AvoidFaceOn;
  int32_t m_i4FaceLandmarkEnable;
  int32_t m_i4FaceDetect;
  AWB_FD_INFO_T m_rFDInfo;
  AwbRGB m_rFaceWinRGB[9];
  AwbRGB m_rFaceCenterRGB[9];
  AwbRGB m_rFaceLandmarkRGB[9];
  AwbRGB m_rFaceRefRGB[9];
  AwbRGB m_rFaceRGBSum;
  int32_t m_i4AvgFaceR;
  int32_t m_i4AvgFaceG;
  int32_t m_i4AvgFaceB;
  AWB_FACE_WINDOW_T m_rFaceWin[9];
  AWB_FACE_WINDOW_T m_rFaceWinScale[9];
  int32_t m_i4FaceSize[9];
  int32_t m_i4SizeSum;
  int32_t m_i4FinalSizeSum;
  int32_t m_i4MaxSize;
  int32_t m_i4MaxSizeIdx;
  int32_t m_i4FaceColorRatio[9];
  int32_t m_i4ColorRatio;
  int32_t m_i4ChildBlkNum;
  int32_t m_i4WinRatio;
  int32_t m_i4CentralWeight;
  int32_t m_i4LandmarkWeight;
  int32_t m_i4FaceAreaRG;
  int32_t m_i4FaceAreaBG;
  int32_t m_i4FaceAreaRB;
  int32_t m_i4FaceNum;
  XY_COORDINATE_T m_rAvgFaceXrYr;
};

// Hue (millidegrees), saturation and brightness (0..100000).
typedef struct {
  int32_t i4Hue;
  int32_t i4Sat;
  int32_t i4Bri;
} AWB_HSB_STAT_T;

// Red and blue gain ratios, 1000 = 1.0.
typedef struct {
  int32_t i4RG;
  int32_t i4BG;
} AWB_RG_BG_STAT_T;

// Face-compensated white balance: history kept from face frame to face
// frame (0 means none yet).
struct AwbFaceAwbHistory {
  int32_t m_i4TempoOriFaceRG;
  int32_t m_i4TempoOriFaceBG;
  int32_t m_i4TempoTargetHue;
  int32_t m_i4TempoTargetSat;
  int32_t m_i4PrevLV;
  AWB_GAIN_T m_rPrevOriAWBGain;
  AWB_GAIN_T m_rPrevTargetGain;
  AWB_GAIN_T m_rFaceGoneGain;
  int32_t m_i4PrevCHCtrl;
  int32_t m_i4CurrOversatProb;
  int32_t m_i4CurrRestrict;
  int32_t m_i4CurrP0;
  int32_t m_i4GenderProb;
  int32_t m_i4FaceGoneWeight;
};

// Face-compensated white-balance state.
struct AwbFaceAwbGroup {
  int32_t m_i4FaceNeutralBlkNum;
  int32_t m_i4FaceSizeRatio;
  AWB_HSB_STAT_T m_rRefTarget;
  AWB_HSB_STAT_T m_rFinalTarget;
  int32_t m_i4OriFaceRG;
  int32_t m_i4OriFaceBG;
  AwbRGB m_rOriFaceRGB;
  int32_t m_i4CurrFaceRG;
  int32_t m_i4CurrFaceBG;
  AWB_HSB_STAT_T m_rCurrFaceHSB;
  int32_t m_i4FinalFaceRG;
  int32_t m_i4FinalFaceBG;
  AwbRGB m_rFinalFaceRGB;
  AWB_HSB_STAT_T m_rFinalFaceHSB;
  int32_t m_i4SceneLVLow;
  int32_t m_i4SceneLVHi;
  int32_t m_i4FaceRBLow;
  int32_t m_i4FaceRBHi;
  int32_t m_i4ConvLVLow;
  int32_t m_i4ConvLVHi;
  int32_t m_i4ConvLVLowTole;
  int32_t m_i4ConvLVHiTole;
  int32_t m_i4UnderSatLow;
  int32_t m_i4UnderSatHi;
  int32_t m_i4HiCTProb;
  int32_t m_i4MidCTProb;
  int32_t m_i4LowCTProb;
  int32_t m_i4FemaleExist;
  int32_t m_i4FinalTargetOFSHue;
  int32_t m_i4FinalTargetOFSSat;
  int32_t m_i4GenderFinalRatio;
  AWB_RG_BG_STAT_T m_rAddSatGainRatio;
  AWB_RG_BG_STAT_T m_rReduceSatGainRatio;
  AWB_RG_BG_STAT_T m_rGainRatio;
  int32_t m_i4Restrict;
  int32_t m_i4NewRestrict;
  int32_t m_i4KeepSatProb;
  int32_t m_i4SatOversatProb;
  int32_t m_i4LVOversatProb;
  int32_t m_i4HiCTOversatProb;
  int32_t m_i4MidCTOversatProb;
  int32_t m_i4LowCTOversatProb;
  int32_t m_i4OversatProb;
  AWB_GAIN_T m_rFaceStatCalGain;
  AWB_GAIN_T m_rOriAWBGain;
  AWB_GAIN_T m_rPrefGain;
  AWB_GAIN_T m_rFaceAWBGain;
  AWB_GAIN_T m_rFaceAWBTargetGain;
  AWB_GAIN_T m_rSpatialGain;
  int32_t m_i4FaceP0;
  int32_t m_i4FaceP1;
  int32_t m_i4FaceP2;
  int32_t m_i4FaceP3;
  int32_t m_i4FaceP4;
  int32_t m_i4FaceP;
  int32_t m_i4FaceProb;
  int32_t m_i4NeutralPBNum;
  int32_t m_i4SpatialP0;
  int32_t m_i4SpatialP1;
  int32_t m_i4SpatialProb;
  int32_t m_i4FaceSpeedMode;
  int32_t m_i4DbgA;
  int32_t m_i4DbgB;
  int32_t m_i4DbgC;
  int32_t m_i4DbgH1;
  int32_t m_i4DbgH2;
  int32_t m_i4DbgH3;
  int32_t m_i4DbgHCtrl;
  int32_t m_i4DbgCHCtrl;
  int32_t m_i4DbgN1;
  int32_t m_i4DbgN2;
  AwbFaceAwbHistory h;
  int32_t m_i4FaceGoneFrmCnt;
};

// Face-assist confidence set (20 words).
struct AwbFaceAstConf {
  int32_t P0;
  int32_t P1[8];
  int32_t P2;
  int32_t P3;
  int32_t P4;
  int32_t P[8];
};

// Face-assist state.
struct AwbFaceAstGroup {
  int32_t m_i4FaceAstSizeRatio;
  int32_t m_i4FdConfidence;
  XY_COORDINATE_T m_rFaceAstFaceXY;
  XY_COORDINATE_T m_rFaceAstSmoothXY;
  XY_COORDINATE_T m_rFaceAstTargetXY;
  XY_COORDINATE_T m_rFaceAstNeutralXY;
  XY_COORDINATE_T m_rFaceAstShift;
  int32_t m_i4FaceAstRefWeight[8];
  int32_t m_i4FaceAstMinDist;
  int32_t m_i4FaceAstNearestLight;
  int32_t m_i4FaceAstTOL;
  int32_t m_i4PredictorLight;
  AwbRGB m_rFaceAstNeutralRGB;
  AWB_GAIN_T m_rFacePredictGain;
  int32_t m_i4FaceAstPrefR;
  int32_t m_i4FaceAstPrefB;
  AWB_GAIN_T m_rFaceAstGain;
  int32_t m_i4FaceAstP0Target;
  int32_t m_i4FaceAstP4Target;
  int32_t m_i4FaceAstShiftWeight;
  AwbFaceAstConf m_rFaceAstConf;
  int32_t m_i4FaceAstStrength[8];
  int32_t m_i4FaceAstLightDist[8];
  AWB_GAIN_T m_rFaceAstLightGain[8];
  AWB_ALGO_DATA_T m_rFaceAstAlgoData;
  XY_COORDINATE_T m_rFaceAstOutFaceXY;
  XY_COORDINATE_T m_rFaceAstOutNeutralXY;
  AWB_GAIN_T m_rFaceAstOutGain;
  int32_t m_i4FaceAstStableStatus;
  int32_t m_i4FaceAstStableCount;
  int32_t m_i4FaceAstDelayFrmCnt;
  int32_t m_i4FaceColorUnstableCnt;
  int32_t m_i4FaceAstPrevFaceDetect;
  int32_t m_i4FaceAstPrevLV;
  AWB_GAIN_T m_rFaceAstRecPredictGain;
  AWB_GAIN_T m_rFaceAstRecOutGain;
  XY_COORDINATE_T m_rFaceAstRecNeutralXY;
  XY_COORDINATE_T m_rFaceAstRecTargetXY;
  XY_COORDINATE_T m_rFaceAstRecShift;
  XY_COORDINATE_T m_rFaceAstPrevSmoothXY;
  int32_t m_i4FaceAstRecPrefR;
  int32_t m_i4FaceAstRecPrefB;
  int32_t m_i4FaceAstRecPredictorLight;
  AwbFaceAstConf m_rFaceAstRecP;
  int32_t m_i4FaceAstPortraitFrmCnt;
};

// Debug property parsed as a decimal integer.
inline int AwbPropertyInt(const char* key, const char* def) {
  char value[PROPERTY_VALUE_MAX] = {};
  property_get(key, value, def);
  return static_cast<int>(strtol(value, nullptr, 10));
}

// Checked arithmetic of the shared header.
using camera_math::SaturatingAdd;
using camera_math::SaturatingCast;
using camera_math::SaturatingMultiply;
using camera_math::SaturatingNegate;
using camera_math::SaturatingSub;

// Rounded quotient: halves away from zero.  The caller tests b != 0.
// Formed from the truncated quotient and remainder, so that no value of a
// overflows: (a + b / 2) / b with the signs of the quotient.
inline int64_t AwbRoundDiv64(int64_t a, int64_t b) {
  if (b == -1) return SaturatingNegate(a);
  const int64_t q = a / b, r = a % b;
  const uint64_t ar = r < 0 ? 0 - static_cast<uint64_t>(r) : static_cast<uint64_t>(r);
  const uint64_t ab = b < 0 ? 0 - static_cast<uint64_t>(b) : static_cast<uint64_t>(b);
  if (r == 0 || ar < ab - ab / 2) return q;
  return (a < 0) == (b < 0) ? q + 1 : q - 1;
}
inline int32_t AwbRoundDiv(int64_t a, int64_t b) {
  return static_cast<int32_t>(AwbRoundDiv64(a, b));
}
// Sum of the squares of two values, limited to the 64-bit range.
inline int64_t AwbSumSq64(int64_t a, int64_t b) {
  return SaturatingAdd<int64_t>(SaturatingMultiply<int64_t>(a, a), SaturatingMultiply<int64_t>(b, b));
}
// Rounded quotient of a product, rnd(a * b / d) with halves away from zero,
// the product taken in 128 bits and the result limited to the 64-bit range.
// The caller tests d != 0.  The white-balance weights round where the
// shared MulDivSaturating truncates.
inline int64_t AwbMulDivRound(int64_t a, int64_t b, int64_t d) {
  const __int128 p = static_cast<__int128>(a) * b;
  __int128 q = p / d;
  const __int128 r = p % d;
  const __int128 ar = r < 0 ? -r : r, ad = d < 0 ? -static_cast<__int128>(d) : d;
  if (r != 0 && ar >= ad - ad / 2) q += (p < 0) == (d < 0) ? 1 : -1;
  return SaturatingCast<int64_t>(q);
}
// A percentage (or a weight in percent) limited to +-32768 for products:
// four of them fit 64 bits.  Within that range it is unchanged.
inline int64_t AwbCarryPct(int64_t v) {
  const int64_t lim = 32768;
  return v > lim ? lim : (v < -lim ? -lim : v);
}
// A statistics sum times a calibration gain (512 = 1x): rounded below 2^20,
// above it the sum cut to 1/512 first; limited to the 32-bit range.
inline int32_t AwbCalibrateSum(int32_t sum, int32_t gain) {
  if (sum < (1 << 20)) return SaturatingCast<int32_t>(AwbRoundDiv64(static_cast<int64_t>(sum) * gain, 512));
  return SaturatingCast<int32_t>(static_cast<int64_t>(gain) * (sum >> 9));
}
// Adds to a 32-bit sum, limited to the 32-bit range: sums of weighted
// statistics stay far below it for real tuning; a corrupted weight or
// area must not make them overflow.
inline void AwbAddSat(int32_t& acc, int64_t v) {
  const int64_t lim = INT64_C(1) << 62;
  acc = SaturatingCast<int32_t>(acc + (v > lim ? lim : (v < -lim ? -lim : v)));
}

class AwbAlgoIp {
 public:
  AwbAlgoIp();
  ~AwbAlgoIp();
  AwbAlgoIp(const AwbAlgoIp&) = delete;
  AwbAlgoIp& operator=(const AwbAlgoIp&) = delete;

  static const int32_t m_i4AWBLogLUT1[256];
  static const int32_t m_i4AWBLogLUT2[2048];

  // Typed read of the tuning block by byte offset.
  template <typename T>
  T Tuning(size_t offset) const {
    static_assert(sizeof(T) % 4 == 0, "tuning fields are whole words");
    T v;
    memcpy(&v, reinterpret_cast<const unsigned char*>(m_i4Tuning) + offset, sizeof(T));
    return v;
  }
  int32_t TuningInt(size_t offset) const { return m_i4Tuning[offset / 4]; }
  const int32_t* TuningTable(size_t offset) const { return &m_i4Tuning[offset / 4]; }
  LIGHT_AREA_T TuningLightArea(int light) const {
    return Tuning<LIGHT_AREA_T>(awb_tuning::kLightArea + 16 * static_cast<size_t>(light));
  }

  // Colour plane and look-up maths.
  void rgb_to_xryr(int R, int G, int B, XY_COORDINATE_T& xy) const;
  void gain_to_xryr(AWB_GAIN_T gain, XY_COORDINATE_T& xy) const;
  void xryr_to_gain(XY_COORDINATE_T xy, AWB_GAIN_T& gain) const;
  void xryr_to_rgb(XY_COORDINATE_T xy, int& R, int& G, int& B) const;
  void rgb_to_gain(int R, int G, int B, AWB_GAIN_T& gain) const;
  void gainDivide(AWB_GAIN_T& out, AWB_GAIN_T a, AWB_GAIN_T b) const;
  static int LOG10(int ratio);
  static int getAntiLog(int value);
  static int getAntiLog2(int value);
  static int INTERPOLATE(int x, int x0, int x1, int y0, int y1);
  static int INTERPOLATE(int x, int step, int x0, int x1, int y0, int y1);
  int getLutIndex(int value, int& lower, int& upper, int last, int unit) const;
  int getLutValue(int value, const int* table, int last, int unit) const;
  static int getSquareRoot(int value);
  // Helpers of the plane maths.
  static int ColourRatio(int num, int den);
  static int BinaryLog(int ratio);

  // Statistics conversion.
  int aaoConverterSingleCal(void* buffer, int unused, unsigned lineSize);
  int aaoConverterMultiCal(void* buffer, int unused, unsigned lineSize);
  int getAWBStatistic(AWB_INPUT_T& input, int useExtended, int applyCalibration, void* out);
  int rgb_to_lightindex(int R, int G, int B, const LIGHT_AREA_T* areas) const;
  int voteLightIndex(int X, int Y) const;
  int softwareStatisticOpt();
  // Number of block rows a conversion may use; 0 refuses the frame.
  int ConvertibleRows(unsigned lineSize, const char* func) const;
  int ConvertedBlockCount() const;

  // Illuminant calibration.
  void calIllumGetDebugConfig();
  void calIllumDumpBuffer(unsigned char* buffer, int size, int type);
  int calIllumInvCompensated(int value, int gain, int unit) const;
  void calIllumInvCompensatedGainRGB(int light);

  // Parent-block light statistics.
  void initParentBlkLightStatParam();
  void getParentBlkLightStat(XY_COORDINATE_T xy, int* core, int* dist, int& distSum, int* invDist,
                             int& invDistSum) const;
  void getParentBlkWeight(int light, int level, int& weight, int& normWeight) const;

  // Panel protection.
  void PreventPanelDamping(AWB_GAIN_T& gain, int sumR, int sumG, int sumB, int x, int y);
  void getPanelProb0();
  void getPanelProb1();
  void getPanelProb();

  // Face state.
  void ResetFaceState();
  // Clears the face-input fields after the portrait fields and the face
  // white-balance group (its history too unless keepHistory).
  void ClearFaceFrameState(bool keepHistory);

  // Face-compensated white balance.
  void awb_face_comp(AWB_GAIN_T& gain, AWB_GAIN_T& statCalGain, int32_t& speedMode);
  void getGenderInfo();
  void getFaceAWBRefTarget();
  void handleFaceAWBTemporalData();
  void rgb_to_hsb(int R, int G, int B, AWB_HSB_STAT_T& out) const;
  void getFaceAWBGainRatio();
  void TargetConvergeCtrl();
  void getFaceAWBRestrictGainRatio(AWB_RG_BG_STAT_T& ratio);
  void getOversatProb();
  void getCTProb();
  void getFaceAWBPrefGain();
  void getFaceAWBProb();
  void awb_face_spatial_gain_comp();
  void faceAWBTemporalSmooth(AWB_GAIN_T prev, AWB_GAIN_T target, AWB_GAIN_T& out);
  void faceAWBTemporalSmooth(AWB_GAIN_T& out);
  void FaceGoneProcess(AWB_GAIN_T& gain);
  bool isFaceAWBSceneChange(AWB_GAIN_T& a, AWB_GAIN_T& b);
  bool isFaceAWBSceneChange(int a, int b);
  void calcPortraitInfo();
  void PortraitDelay(int& frameCount);
  // Shared rules of the face code.
  int FaceLvLut(const int32_t* table) const;
  int OneStepLimit(int value, int32_t& history) const;
  static int FaceSmoothStep(int prev, int target, int speed, int minStep);
  bool FaceColourUnder(const AWB_GAIN_T& g, const AWB_GAIN_T& statCal, AwbRGB& rgb, int& rg, int& bg) const;
  int calcFaceAstProb(int light, XY_COORDINATE_T lightXY, int prob, int* share);
  int getFaceAstStrength(int light, int confidence);
  int faceAstPredictProcess(XY_COORDINATE_T faceXY);
  void faceAstFaceGonePreProcess();
  int getFaceAstTargetXY(XY_COORDINATE_T xy, int faceG);
  int getFaceAstRefTargetWeightMode0(XY_COORDINATE_T xy, XY_COORDINATE_T* refXY, int* weight);
  int getFaceAstRefTargetWeightMode1(XY_COORDINATE_T xy, XY_COORDINATE_T* refXY, int* weight);
  int getFaceAstShiftWeight(XY_COORDINATE_T xy, int shift);
  int getFaceAstConfProb0();
  int getFaceAstConfProb1(int light);
  int getFaceAstConfProb2();
  int getFaceAstConfProb3();
  int getFaceAstConfProb4();
  int getFaceAstConfidence();
  int faceAstStableCheck();
  int calcFaceAstGain();
  int enqueueFaceAstBuff();
  int recordFaceAstTempInfo();
  int faceAstPerFrameInit();
  int getFdConfidence() { return 0; }
  int getFaceSizeRatio(int size) const { return AwbRoundDiv(size, 40); }
  int faceAstEnqueueCheck() const;
  int restoreFaceAstTempInfo();
  void ResetFaceAst();
  int FaceAstFirstLight() const { return m_i4StrobeFired == 1 ? 0 : 1; }
  // Face-assist queue.
  void resetFaceAstBuffQueue();
  void enqueueFaceAstRecord(const AWB_FACE_AST_BUFF_T& rec);
  void ClearFaceAstList();

  // ---- record ----
  // 1: three-illuminant compensated per-light sums.
  int32_t i4CompSumR[8] = {};
  int32_t i4CompSumG[8] = {};
  int32_t i4CompSumB[8] = {};
  int32_t i4CompCalSumR[8] = {};
  int32_t i4CompCalSumG[8] = {};
  int32_t i4CompCalSumB[8] = {};
  // 2: light-group masks.
  uint16_t u2CalMaskH = 0;
  uint16_t u2CalMaskM = 0;
  uint16_t u2CalMaskL = 0;
  uint16_t u2CalMaskReserved = 0;
  // 3: module pre-gains.
  AWB_GAIN_T PreGain1 = {};
  AWB_GAIN_T PreGain1M = {};
  AWB_GAIN_T PreGain1L = {};
  // 4: illuminant-calibration switches.
  int32_t i4GainSetNum = 0;
  int32_t i4CalIllumDumpCnt = 0;
  int32_t i4MultiCalEnable = 0;
  int32_t i4CalIllumDumpEnable = 0;
  // 5: parent-block light bounds (1/256 units).
  int32_t i4PBLightInterpEnable = 0;
  int32_t i4PBLightRight[8] = {};
  int32_t i4PBLightLeft[8] = {};
  int32_t i4PBLightLower[8] = {};
  int32_t i4PBLightUpper[8] = {};
  int32_t i4PBLightMaxDist[8] = {};
  // 6
  int32_t m_i4LogEnable = 0;
  int32_t m_i4SceneLV = 0;
  int32_t m_i4NeutralParentBlkNum = 0;
  // 7: initialisation input words (blocks per row, block rows, ...).
  int32_t m_i4InitWords[15] = {};
  // 8: converted statistics, 4 bytes per block.
  uint8_t m_u1ConvStat[AWB_CONV_STAT_BLOCK_MAX * 4] = {};
  // 9
  int32_t i4RcCnv = 0;
  int32_t i4InitTailWord = 0;
  // 10: per-frame accumulators.
  AWB_GAIN_T m_rPrefGain[8] = {};
  AWB_ALGO_DATA_T m_rAlgoData[3] = {};
  int32_t m_i4PBWeightLUTLV[17] = {};
  int32_t m_i4LightDistValue[8] = {};
  // 11
  AWB_STAT_CONFIG_T m_rStatConfig = {};
  // 12
  AWB_GAIN_T m_rStatCalGain = {};
  // 13: tuning block.
  int32_t m_i4Tuning[AWB_TUNING_BLOCK_SIZE / 4] = {};
  // 14
  int32_t m_i4TuningTailWord = 0;
  // 15
  AWB_LIGHT_STAT_T m_rLightStat = {};
  // 16
  AWB_LIGHT_PROBABILITY_T m_rLightProb = {};
  // 17
  int32_t m_i4ParentBlkNum = 0;
  int32_t m_i4ErrorBlkNum = 0;
  int32_t m_i4SmoothSpeed = 0;
  int32_t m_i4StrobeFired = 0;
  int32_t m_eSpeedMode = 0;
  int32_t m_eFrameAWBMode = 0;
  // 18: face input, face white balance and face assist.
  AwbFaceInputGroup m_rFaceIn = {};
  AwbFaceAwbGroup m_rFaceAwb = {};
  int32_t m_i4FaceAssistOn = 0;
  int32_t m_i4FaceAstFaceDetect = 0;
  AwbFaceAstGroup m_rFaceAst = {};
  // 19: face-assist queue.
  AwbFaceAstList m_rFaceAstBuff = {{nullptr, nullptr, {}}, 0};
  int32_t m_i4FaceAstBufNum = 0;
  AWB_FACE_AST_BUFF_T m_rFaceAstBufAvg = {};
  // 20: panel records.
  AWB_PANEL_T m_rPanel = {};
};

// Three-channel form of INTERPOLATE.
void INTERPOLATE_GAIN(AWB_GAIN_T& out, int x, int x0, int x1, const AWB_GAIN_T& g0,
                      const AWB_GAIN_T& g1);

// Error line of the white-balance libraries.
#define AWB_ERR(fmt, ...) \
  platform_log_print('E', "AAA", "[%s()] Err: %5d:, " fmt, __func__, __LINE__, ##__VA_ARGS__)
#define AWB_LOG(fmt, ...)                                  \
  do {                                                     \
    if (m_i4LogEnable) platform_log_print('D', "AAA", fmt, ##__VA_ARGS__); \
  } while (0)
