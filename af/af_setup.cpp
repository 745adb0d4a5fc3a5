// Autofocus object: parameter set-up, run start and tuning unpacking.

#include <string.h>
#include <sys/time.h>

#include "af_algo_control.h"
#include "qvn_platform_log.h"

// Tag passed to every log call in this file.
#define AFC_TAG "AfAlgoC"

namespace NS3A {

namespace {

// Default twelve-tap face filter coefficients, copied into m_i4FdFilterCoef by initAF_param_fdaf
// whenever the face-AF mode is anything other than 3.
constexpr int32_t kFaceFilterCoef[12] = {7, 20, 27, 27, 21, 11, 2, -4, -7, -6, -4, -2};

// Source index passed to initSourceParam. It selects the log prefix in kSrcTag, the row of
// m_i4SrcSceneWord and the per-source defaults, such as a strong threshold of 70 for SD, 101 for
// PD and 110 for LD.
enum { kSrcSD = 0, kSrcPD = 1, kSrcLD = 2 };

// Indexed by the source enum, so the order here must stay SD, PD, LD.
const char* const kSrcTag[3] = {"[AFParam][DafParam][SDAF]", "[AFParam][DafParam][PDAF]",
                                "[AFParam][DafParam][LDAF]"};

// Builds one debug line from head followed by n comma-terminated integers and logs it in a single
// call. For example, head "X:" with words {1,-2} gives "X:1,-2,". Output longer than the buffer is
// cut off.
void LogWords(const char* head, const int32_t* w, int n) {
  char line[2048];
  int len = snprintf(line, sizeof(line), "%s", head);
  // snprintf returns the length it would have written, so len can pass the buffer size. The guard
  // stops appending once that happens, or on a negative result, so line + len never points past
  // the buffer.
  for (int i = 0; i < n && len > 0 && len < static_cast<int>(sizeof(line)); ++i) {
    len += snprintf(line + len, sizeof(line) - static_cast<size_t>(len), "%d,", w[i]);
  }
  platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "%s", line);
}

}  // namespace

// Stores the tuning, stat-configuration and dual-camera records by value and always returns 0.
// initAF reads m_sNVRAM throughout, so this must run before initAF for a run to see the new
// tuning. The config filter coefficients are also kept in their own member.
int32_t AfcAlgo::setAFParam(AF_PARAM_T param, AF_CONFIG_T config, AF_NVRAM_T nvram, DUALCAM_NVRAM_T dual) {
  if (m_i4DbgEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[setAFParam][PercentW]%d[PercentH]%d\n", nvram.i4PercentW,
                       nvram.i4PercentH);
  }
  m_sAFParam = param;
  m_sNVRAM = nvram;
  m_sAF_Coef = m_sNVRAM.sAF_Coef;
  m_sHwTuning = m_sNVRAM.sAF_TH;
  m_sDualCamNvram = dual;
  m_sAFOutput.sAFStatConfig = config;
  // The copy size comes from m_i4CfgFilterCoef, so config.i4FilterCoef must hold at least that
  // many bytes.
  memcpy(m_i4CfgFilterCoef, config.i4FilterCoef, sizeof(m_i4CfgFilterCoef));
  return 0;
}

// Starts an AF run and returns 0. It reads the debug properties, resets the run state from in, and
// takes derived values from the m_sNVRAM stored by setAFParam. It then unpacks the SD/PD/LD,
// hybrid, thermal and face-AF parameters and applies the property overrides last. out is a
// snapshot of m_sAFOutput taken midway, not at the end.
int32_t AfcAlgo::initAF(AF_INPUT_T in, AF_OUTPUT_T& out) {
  // Read first so that every log gate in this call, including those inside the initAF_param_*
  // helpers, uses the current property values.
  m_i4DbgEnable = my_proporty_get_int32("debug.af.enable", 0);
  m_i4LogEnable = my_proporty_get_int32("debug.af.log.enable", 0);
  platform_log_print(PLATFORM_LOG_INFO, AFC_TAG, "[initAF] version .%d %d %d %d %d %d, param %d", 4, 8203055,
                     8203061, 8134007, 6503001, 8042003, m_sNVRAM.i4TuningVersion);
  exif_addVersionTag();
  // Base-class initialisation runs before the members below are reset from the same input.
  AfAlgo::init(in);

  // Run state.
  memset(m_i4SearchWord, 0, sizeof(m_i4SearchWord));
  m_i4LockFlag = 0;
  // A nonzero i4FirstStart sets the wait-for-stable flag; zero clears it.
  m_i4WaitStable = in.i4FirstStart != 0 ? 1 : 0;
  m_i4FDAFEnable = 0;  // the face-AF flag starts off
  m_i4FaceAFOn = 0;
  m_i4AFStatus = 0;
  m_i4AFState = 0;
  m_i4StateAtStart = 0;
  m_i4StateAtEnd = 0;
  // Both zoom-window copies start from the same input window.
  memcpy(m_i4OwnZoom, in.i4ZoomWin, sizeof(m_i4OwnZoom));
  memcpy(m_i4ZoomWin, in.i4ZoomWin, sizeof(m_i4ZoomWin));
  m_i4ISO = in.i4ISO;
  m_i4CafIn[0] = in.i4CafWord[0];
  m_i4CafIn[1] = in.i4CafWord[1];
  m_i4CafWord[0] = in.i4CafWord[0];
  m_i4CafWord[1] = in.i4CafWord[1];
  m_i4CurPos = in.i4CurPos;
  m_i4LensUpper = in.i4LensUpper;
  m_i4LensLower = in.i4LensLower;
  memcpy(m_i4LensWord, in.i4LensWord, sizeof(m_i4LensWord));
  // Block counts and stride are capped at the AF_STAT_MAX_* limits, so later indexing into
  // fixed-size stat arrays stays in bounds. Block width and height are taken uncapped.
  m_i4StatXNum = static_cast<int32_t>(in.u4StatBlkNumX > AF_STAT_MAX_X ? AF_STAT_MAX_X : in.u4StatBlkNumX);
  m_i4StatYNum = static_cast<int32_t>(in.u4StatBlkNumY > AF_STAT_MAX_Y ? AF_STAT_MAX_Y : in.u4StatBlkNumY);
  m_i4StatStride = static_cast<int32_t>(in.u4StatStride > AF_STAT_MAX_STRIDE ? AF_STAT_MAX_STRIDE : in.u4StatStride);
  m_i4StatBlkW = static_cast<int32_t>(in.u4StatBlkW);
  m_i4StatBlkH = static_cast<int32_t>(in.u4StatBlkH);
  m_i4StatExtMode = in.i4StatExtMode;
  m_i4StatCfgNum = in.i4StatCfgNum;
  m_i4StatValid = in.i4StatValid;
  m_i4SensorW = in.i4TgW;
  m_i4SensorH = in.i4TgH;
  m_i4StatW = in.i4HwW;
  m_i4StatH = in.i4HwH;
  m_sInArea = in.sAFArea;
  memset(&m_sAFArea, 0, sizeof(m_sAFArea));
  m_i4MultiZoneEnable = in.i4MultiZoneEnable;
  memset(m_sLastFaceArea, 0, sizeof(m_sLastFaceArea));
  memset(m_i4FaceCnt, 0, sizeof(m_i4FaceCnt));
  memset(m_i4FaceWinWord, 0, sizeof(m_i4FaceWinWord));
  m_i4FaceTrigCheck = 0;
  memset(m_i4FaceChg, 0, sizeof(m_i4FaceChg));
  m_i4FrameCount = 0;
  m_i4HbMode = 0;
  m_i4HbPreMode = 0;
  m_i4HbIsUpdate = 0;
  m_i4HbWaitCntCen = m_i4HbWaitCntAP = m_i4HbWaitCntFD = 0;
  m_i4HbHighCnt = m_i4HbMidCnt = m_i4HbLowCnt = 0;
  m_i4HbTrkFrame = m_i4HbMovFrame = m_i4HbFsFrame = 0;
  m_eHbMovStatus = 0;
  m_eHbFsStatus = 0;
  m_i4HbFineSearchDir = 0;
  m_i4HbSubStepDest = 0;
  m_i4HbFsInterDest = 0;
  m_i4HbSceneChgCnt = 0;
  m_i4HbPdConf = 0;
  m_i4HbPdValue = 0;
  m_i4HbResult = 0;
  // In the hybrid run state, -1 is the "not yet known" value for DAC, sub-window and merge-bin
  // fields, while counters and flags start at 0.
  m_i4HbPdDac = -1;
  m_i4HbPdSubWin = -1;
  m_i4HbFvSubWin = -1;
  m_i4HbMergePreBin = -1;
  // The PD window grid starts as 1x1 and the multi-window value as 2.
  m_i4HbPdWinNumX = 1;
  m_i4HbPdWinNumY = 1;
  memset(&m_sHbTarget, 0, sizeof(m_sHbTarget));
  memset(&m_sHbTrigTarget, 0, sizeof(m_sHbTrigTarget));
  memset(&m_sHbStartTarget, 0, sizeof(m_sHbStartTarget));
  m_i4HbMultiWin = 2;
  m_i4HbMergedMode = 0;
  m_i4HbQNum = -1;
  m_i4HbIsQ = 0;
  m_i4HbIsL = 0;
  m_i4HbSdDac = -1;
  m_i4HbLdDac = -1;
  m_i4HbSelChgCnt = 0;
  m_i4HbDynChgCnt = 0;
  m_i4HbHwWaitCnt = 0;
  m_i4HbSelOut[3] = -1;
  m_i4HbMrgOut[3] = -1;
  m_i4HbHistIdx = 0;
  memset(m_i4HbHistPos, 0, sizeof(m_i4HbHistPos));
  memset(m_i4HbHistConf, 0, sizeof(m_i4HbHistConf));
  m_i4SceneRefWord = AF_MISSING_REF;
  m_i4SceneWordFundie = 0;
  m_i4SyncRole = 0;
  m_i4SyncMode = 0;
  m_i4SyncWaitCnt = 0;
  m_i4HbQNum = -1;
  memset(&m_sLocalScan, 0, sizeof(m_sLocalScan));
  memset(m_u4AEBlock, 0, sizeof(m_u4AEBlock));
  m_i4AcceX = m_i4AcceY = m_i4AcceZ = 0;
  m_u4AcceScale = 0;
  m_u8AcceMag = 0;
  m_i4GyroX = m_i4GyroY = m_i4GyroZ = 0;
  m_u4GyroScale = 0;
  m_u8GyroMag = 0;
  m_i4LowLight = 0;
  m_i8PrevSec = 0;
  m_i8PrevUsec = 0;
  m_i4FrameTimeSum = 0;
  m_i4FrameTimeCnt = 0;
  m_i4AFMark = 0;

  // Tuning sub-copies and configuration words.
  m_sAF_Coef = m_sNVRAM.sAF_Coef;
  m_sHwTuning = m_sNVRAM.sAF_TH;
  m_i4FlatFVThr = m_sNVRAM.i4FlatFVThr;
  // The flat-FV index is limited to 0..100. The threshold is taken as stored.
  m_i4FlatFVActiveIdx = clipValue(m_sNVRAM.i4FlatFVActiveIdx, 0, 100);
  m_i4SkySceneAngle = m_sNVRAM.i4SkySceneAngle;
  m_i4SkySceneLV = m_sNVRAM.i4SkySceneLV;
  m_i4NightScenceLV = m_sNVRAM.i4NightScenceLV;
  m_i4CAFWinFVextISO = m_sNVRAM.i4CAFWinFVextISO;
  m_i4CAFWinFVextW = m_sNVRAM.i4CAFWinFVextW;
  m_i4CAFWinFVextH = m_sNVRAM.i4CAFWinFVextH;
  // The copy length is set by m_i4ISOTbl, so the threshold block's ISO array must be at least that
  // large.
  memcpy(m_i4ISOTbl, m_sHwTuning.i4ISO, sizeof(m_i4ISOTbl));

  // Each format/value pair is logged as its own line. Values are captured here, so the flat-FV
  // index shows its limited value.
  if (m_i4LogEnable) {
    const AF_NVRAM_T& n = m_sNVRAM;
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "config Zoom [w]%d[h]%d[x]%d[y]%d ", in.i4ZoomWin[2],
                       in.i4ZoomWin[3], in.i4ZoomWin[0], in.i4ZoomWin[1]);
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[AFParam][NVRAM][param] ");
    const struct {
      const char* fmt;
      int32_t v;
    } lines[] = {
        {"sAF_Coef sTABLE.i4NormalNum(%d) ", n.sAF_Coef.sTABLE.i4NormalNum},
        {"i4AFC_FAIL_CNT(%d) ", n.sAF_Coef.i4AFC_FAIL_CNT},
        {"i4FAIL_POS(%d) ", n.sAF_Coef.i4FAIL_POS},
        {"sAF_TH.i4ISONum(%d) ", n.sAF_TH.i4ISONum},
        {"sAF_TH.i4ISO[0](%d) ", n.sAF_TH.i4ISO[0]},
        {"sAF_TH.i4GMR[0][0](%d) ", n.sAF_TH.i4GMR[0][0]},
        {"i4StatGain(%d) ", n.i4StatGain},
        {"i4LV_THRES(%d) ", n.i4LV_THRES},
        {"i4InfPos(%d) ", n.i4InfPos},
        {"[i4FD_NONE_CNT(%d) ", n.i4FD_NONE_CNT},
        {"i4PostureComp(%d) ", n.i4PostureComp},
        {"i4LeftSearchEnable(%d) ", n.i4LeftSearchEnable},
        {"i4LeftJumpStep(%d) ", n.i4LeftJumpStep},
        {"i4AfDoneDelay(%d) ", n.i4AfDoneDelay},
        {"i4SceneMonitorLevel(%d) ", n.i4SceneMonitorLevel},
        {"i4FvExtractEnable(%d) ", n.i4FvExtractEnable},
        {"i4FvExtractThr(%d) ", n.i4FvExtractThr},
        {"i4DampingCompEnable(%d) ", n.i4DampingCompEnable},
        {"i4DirSelectEnable(%d) ", n.i4DirSelectEnable},
        {"i4InfDir(%d) ", n.i4InfDir},
        {"i4MidDir(%d) ", n.i4MidDir},
        {"i4MacDir(%d) ", n.i4MacDir},
        {"i4RatioInf(%d) ", n.i4RatioInf},
        {"i4RatioMac(%d) ", n.i4RatioMac},
        {"i4StartBoundEnable(%d) ", n.i4StartBoundEnable},
        {"i4StartCamCAF(%d) ", n.i4StartCamCAF},
        {"i4StartCamTAF(%d) ", n.i4StartCamTAF},
        {"i4FpsRemapTblEnable(%d) ", n.i4FpsRemapTblEnable},
        {"i4FpsThres(%d) ", n.i4FpsThres[0]},
        {"i4TableClipPt(%d) ", n.i4TableClipPt[0]},
        {"i4TableRemapPt(%d) ", n.i4TableRemapPt[0]},
        {"flatFVThr(%d) ", m_i4FlatFVThr},
        {"flatFVActiveIdx(%d) ", m_i4FlatFVActiveIdx},
        {"CAFWinFVextISO(%d)", m_i4CAFWinFVextISO},
        {"CAFWinFVextW(%d)", m_i4CAFWinFVextW},
        {"CAFWinFVextH(%d)", m_i4CAFWinFVextH},
        {"SkySceneAngle(%d)", m_i4SkySceneAngle},
        {"SkySceneLV(%d)", m_i4SkySceneLV},
        {"NightScenceLV(%d)", m_i4NightScenceLV},
    };
    // Each entry's format has exactly one %d, matching the single value passed.
    for (const auto& l : lines) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, l.fmt, l.v);
  }

  // Runs after the stat geometry, zoom windows and tuning sub-copies above have been set.
  setFocusAreas(in.sAFArea);
  updateHwConfig();

  m_i4FirstStepDropPct = m_sNVRAM.i4FirstStepDropPct;
  m_i4ReverseStepPct = m_sNVRAM.i4ReverseStepPct;
  // The ROI count set here is overwritten below, after UpdateMultizoneROI, with the product of
  // m_i4MZNumX and m_i4MZNumY as they stand at that point.
  m_sAFOutput.i4ROINum = 1;
  m_sAFOutput.sROI[0].i4Info = 0;
  m_sAFOutput.i4SceneChgFlag = 1;
  m_sAFOutput.i4IsAfSearch = 0;
  m_sAFOutput.i4IsFocused = 0;
  m_sAFOutput.i4ROISel = 4;
  m_sAFOutput.i4IsSelROI = 0;
  m_sAFOutput.i4StartConf = 0;
  m_sAFOutput.i4SceneChgResult = 0;
  UpdateMultizoneROI();
  m_sAFOutput.i4ROINum = m_i4MZNumX * m_i4MZNumY;

  // The commanded position is set to the reported position before the output snapshot, so out
  // carries that position.
  setAFPos(getCurPos());
  // Later changes to m_sAFOutput in this call are not in out.
  out = m_sAFOutput;
  // The first frame starts from the position the lens reports.
  m_i4SentValid = 0;
  m_i4ApproachFor = -1;
  clearLensWait();
  isSceneChange(0);

  m_i4CafFrameCnt = 0;
  m_i4PostureComp = m_sNVRAM.i4PostureComp;
  m_i4DoneDelay = m_sNVRAM.i4AfDoneDelay;

  // Each positive debug.af.*nvram property goes to adbSetParam, which patches one word of
  // m_sNVRAM. Each patch is placed before the code that reads its block. This one comes before
  // updateSceneChangeParam and the scene-detect reads, hbnvram before the per-source unpacking,
  // and fdnvram before initAF_param_fdaf.
  const int32_t v3 = my_proporty_get_int32("debug.af.v3nvram", 0);
  if (v3 > 0) adbSetParam(v3);
  updateSceneChangeParam();

  // Lens-move compensation and timing come from fixed slots of the scene-detect block; the timing
  // history starts empty.
  m_i4LensMoveComp = m_sNVRAM.i4SceneDet[AF_SCENE_WORD_LENS_COMP];
  m_i4LensMovingTime = m_sNVRAM.i4SceneDet[AF_SCENE_WORD_LENS_TIME];
  memset(m_i4LensMoveTiming, 0, sizeof(m_i4LensMoveTiming));

  const int32_t hb1 = my_proporty_get_int32("debug.af.hbnvram", 0);
  if (hb1 > 0) adbSetParam(hb1);
  const int32_t hb2 = my_proporty_get_int32("debug.af.hbnvram2", 0);
  if (hb2 > 0) adbSetParam(hb2);

  // These feature enables can be cleared again below by debug.af.ver below 4 or by
  // debug.af.disableLeft.
  m_i4LeftSearch = m_sNVRAM.i4LeftSearchEnable;
  m_i4FpsRemap = m_sNVRAM.i4FpsRemapTblEnable;
  m_i4StartBound = m_sNVRAM.i4StartBoundEnable;
  m_i4DirSelect = m_sNVRAM.i4DirSelectEnable;

  // Word 1 of each source block is its enable flag, clipped to 0..1. A source's parameters are
  // unpacked only when the flag is 1.
  m_i4SdOn = clipValue(m_sNVRAM.i4SdParam[1], 0, 1);
  if (m_i4LogEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[AFParam][DafParam][SDAF] enable %d\n", m_i4SdOn);
  if (m_i4SdOn == 1) initAF_param_sd();
  m_i4PdOn = clipValue(m_sNVRAM.i4PdParam[1], 0, 1);
  if (m_i4LogEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[AFParam][DafParam][PDAF] enable %d\n", m_i4PdOn);
  if (m_i4PdOn == 1) initAF_param_pd();
  m_i4LdOn = clipValue(m_sNVRAM.i4LdParam[1], 0, 1);
  if (m_i4LogEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[AFParam][DafParam][LDAF] enable %d\n", m_i4LdOn);
  if (m_i4LdOn == 1) initAF_param_ld();
  // m_i4HbRoi is cleared first, so it stays zero when no source is enabled and initAF_param_hb is
  // skipped.
  memset(m_i4HbRoi, 0, sizeof(m_i4HbRoi));
  if (m_i4SdOn == 1 || m_i4PdOn == 1 || m_i4LdOn == 1) initAF_param_hb();

  // Thermal calibration parameters.
  memset(m_i4OwnRoi, 0, sizeof(m_i4OwnRoi));
  m_i4ForcedBlkW = 0;
  m_i4ForcedBlkH = 0;
  // Bit 0 of i4ThermalCtrl enables calibration and bit 1 enables position compensation. For
  // example, 3 turns both on and 2 turns on only position compensation.
  m_i4ThermalCaliOn = m_sNVRAM.i4ThermalCtrl & 1;
  m_i4ThermalPosOn = (m_sNVRAM.i4ThermalCtrl >> 1) & 1;
  m_i4ThermalSlope = m_sNVRAM.i4ThermalSlope;
  m_i4ThermalIntercept = m_sNVRAM.i4ThermalIntercept;
  // A zero word means "use the built-in default". An all-zero thermal block therefore gives 43,
  // 70, 50, 200, -200 and 20 for these six values.
  m_i4ThermalTempLow = m_sNVRAM.i4ThermalTempLow != 0 ? m_sNVRAM.i4ThermalTempLow : 43;
  m_i4ThermalTempHigh = m_sNVRAM.i4ThermalTempHigh != 0 ? m_sNVRAM.i4ThermalTempHigh : 70;
  m_i4ThermalGain = m_sNVRAM.i4ThermalGain != 0 ? m_sNVRAM.i4ThermalGain : 50;
  m_i4ThermalOffsetUpper = m_sNVRAM.i4ThermalOffsetUpper != 0 ? m_sNVRAM.i4ThermalOffsetUpper : 200;
  m_i4ThermalOffsetLower = m_sNVRAM.i4ThermalOffsetLower != 0 ? m_sNVRAM.i4ThermalOffsetLower : -200;
  m_i4ThermalTempMin = m_sNVRAM.i4ThermalTempMin != 0 ? m_sNVRAM.i4ThermalTempMin : 20;
  m_i4ThermalTblOffset = 0;
  // A property value of -1 forces both thermal flags off. A positive value replaces them using the
  // same bit layout as i4ThermalCtrl, so 2 gives calibration off and position on. Zero keeps the
  // tuning bits.
  const int32_t tctrl = my_proporty_get_int32("debug.af.thermalcali.ctrl", 0);
  if (tctrl == -1) {
    m_i4ThermalCaliOn = 0;
    m_i4ThermalPosOn = 0;
  } else if (tctrl > 0) {
    m_i4ThermalCaliOn = tctrl & 1;
    m_i4ThermalPosOn = (tctrl >> 1) & 1;
  }
  // This check runs after the property override. A slope outside 10000..150000 or an intercept
  // outside -200..200 disables both flags, whatever was requested.
  if (m_i4ThermalSlope < 10000 || m_i4ThermalSlope > 150000 || m_i4ThermalIntercept < -200 ||
      m_i4ThermalIntercept > 200) {
    m_i4ThermalCaliOn = 0;
    m_i4ThermalPosOn = 0;
    if (m_i4LogEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[ThermalCalib]abnormal setting (%d %d)", m_i4ThermalSlope,
                         m_i4ThermalIntercept);
    }
  }
  // Only whole seconds of wall-clock time are kept as the thermal start time; microseconds are
  // dropped.
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  m_i8ThermalStartTime = tv.tv_sec;
  if (m_i4LogEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[ThermalCalib]Time Start %ld", static_cast<long>(tv.tv_sec));
  }

  m_i4SyncNvWord = m_sNVRAM.i4SyncWord;

  const int32_t fdn = my_proporty_get_int32("debug.af.fdnvram", 0);
  if (fdn > 0) adbSetParam(fdn);
  initAF_param_fdaf();

  m_i4DumpData = my_proporty_get_int32("debug.af.dumpdata", 0);
  m_i4DampRepeat = my_proporty_get_int32("debug.af.hysrunrpttime", 0);

  // The property defaults to 4. Any lower value turns off the five features below, overriding the
  // tuning.
  const int32_t ver = my_proporty_get_int32("debug.af.ver", 4);
  if (ver < 4) {
    m_i4LensMoveComp = 0;
    m_i4LeftSearch = 0;
    m_i4FpsRemap = 0;
    m_i4StartBound = 0;
    m_i4DirSelect = 0;
    if (m_i4LogEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "AF running version %d", ver);
  }
  // A positive value turns off only lens-move compensation and left search.
  if (my_proporty_get_int32("debug.af.disableLeft", 0) > 0) {
    m_i4LensMoveComp = 0;
    m_i4LeftSearch = 0;
    if (m_i4LogEnable) platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "disableLeft 1\n");
  }
  // 0 keeps the tuning enables and -1 turns all three sources off. Any other value sets SD from
  // bit 0, PD from bit 1 and LD from bit 2, so 6 gives SD 0, PD 1, LD 1. This runs after the
  // per-source unpacking, so it changes only the flags, not which parameter sets were unpacked.
  const int32_t hbOn = my_proporty_get_int32("debug.af.hybridAfOn", 0);
  if (hbOn != 0) {
    if (m_i4LogEnable) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[DAF] DafParam: manual set hybridAFOn %d\n", hbOn);
    }
    if (hbOn == -1) {
      m_i4SdOn = m_i4PdOn = m_i4LdOn = 0;
    } else {
      m_i4SdOn = (hbOn & 1) != 0 ? 1 : 0;
      m_i4PdOn = (hbOn & 2) != 0 ? 1 : 0;
      m_i4LdOn = (hbOn & 4) != 0 ? 1 : 0;
    }
  }
  // The hybrid copies are taken after every override above.
  m_i4HbPdOn = m_i4PdOn;
  m_i4HbLdOn = m_i4LdOn;
  m_i4HbSdOn = m_i4SdOn;

  // The multizone grid is fixed at 3x3 for the run.
  m_i4MZNumX = 3;
  m_i4MZNumY = 3;
  memset(m_i4MZRoiWord, 0, sizeof(m_i4MZRoiWord));
  m_i4SceneWordB = 3;
  m_i4ExpDiffSum = 0;
  m_i4ExpRef = 0;
  m_i4CurBV = 0;

  if (m_i4LogEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[SyncAF] SyncAF param ver:%d", m_sNVRAM.i4SyncParamVer);
  }
  // Multizone tolerance, saturation, start offset and debug word are read from named slots of the
  // multizone block.
  const int32_t* mz = m_sNVRAM.i4MZParam;
  m_i4MZTolerance[0] = mz[AF_MZ_WORD_TOL_LOW];
  m_i4MZTolerance[1] = mz[AF_MZ_WORD_TOL_HIGH];
  m_i4MZSaturation = mz[AF_MZ_WORD_SATURATION];
  m_i4MZStartOffset = mz[AF_MZ_WORD_START_OFFSET];
  m_i4MZDebugWord = mz[AF_MZ_WORD_DEBUG];
  m_i4PdSingleWin = my_proporty_get_int32("debug.af.pdafSingleWin", 0);
  m_i4FsRecord = -1;
  return 0;
}

int32_t AfcAlgo::adbSetParam(int32_t code) {
  if (code <= 99999999) return 100000000;
  const int32_t G = code / 100000000;
  int32_t I = (code / 1000000) % 100;
  const int32_t V = code % 1000000;
  // Block offsets in words of the tuning record.
  int32_t base = -1;
  switch (G) {
    case 1:
      // base is the block's offset in 4-byte words within AF_NVRAM_T. The hybrid block takes an
      // index of 0..127; the others are limited to 0..63 below. Groups outside 1..6 leave base at
      // -1, so nothing is written.
      base = static_cast<int32_t>(offsetof(AF_NVRAM_T, i4HybridParam) / 4);
      I = clipValue(I, 0, 127);
      break;
    case 2:
      base = static_cast<int32_t>(offsetof(AF_NVRAM_T, i4PdParam) / 4);
      break;
    case 3:
      base = static_cast<int32_t>(offsetof(AF_NVRAM_T, i4LdParam) / 4);
      break;
    case 4:
      base = static_cast<int32_t>(offsetof(AF_NVRAM_T, i4SdParam) / 4);
      break;
    case 5:
      base = static_cast<int32_t>(offsetof(AF_NVRAM_T, i4SceneDet) / 4);
      break;
    case 6:
      base = static_cast<int32_t>(offsetof(AF_NVRAM_T, i4FdafParam) / 4);
      break;
    default:
      break;
  }
  if (base >= 0) {
    if (G != 1) I = clipValue(I, 0, 63);
    // Writes by word index, treating the whole record as an int32 array. The target block must
    // therefore be int32 words at that offset.
    int32_t* words = reinterpret_cast<int32_t*>(&m_sNVRAM);
    words[base + I] = V;
  }
  if (m_i4LogEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "*[AFParam] |====================================");
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "*[AFParam] | manual adb set %d coef[%d] = %d", G, I, V);
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "*[AFParam] | (1)Hybrid (2)PD (3)LD (4)SD (5)AFv3 (6)FD");
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "*[AFParam] |====================================");
  }
  return 0;
}

// Unpacks i4FdafParam into m_sFdafParam, the face filter coefficients, the face counter limits and
// two face-change parameter sets. Word 0 selects a mode from 0..3. Several words pack two or three
// values as decimal fields. Returns 0.
int32_t AfcAlgo::initAF_param_fdaf() {
  int32_t* f = m_sNVRAM.i4FdafParam;
  // At debug level 1000 or above, some raw words are overwritten before unpacking, and the change
  // stays in m_sNVRAM. The two hybrid words are patched after initAF_param_hb has already run in
  // initAF, so they only affect later reads.
  if (m_i4DbgEnable >= 1000) {
    f[16] = 85;
    f[12] = 84;
    f[1] = 302;
    m_sNVRAM.i4HybridParam[13] = 30;
    m_sNVRAM.i4HybridParam[14] = 30;
  }
  AF_FDAF_PARAM_T& p = m_sFdafParam;
  memset(&p, 0, sizeof(p));
  int32_t mode = clipValue(f[0], 0, 3);
  // f[1] packs three fields. The ones digit is the hybrid mode (0..2), the tens and hundreds are
  // the confidence limit (0 becomes 60), and the thousands are the face count. For example, 1302
  // gives mode 2, limit 30 and count 1.
  p.i4HybridMode = clipValue(f[1] % 10, 0, 2);
  p.i4HybridConfLimit = (f[1] / 10) % 100;
  if (p.i4HybridConfLimit < 1) p.i4HybridConfLimit = 60;
  p.i4FaceCount = f[1] < 1000 ? 0 : f[1] / 1000;

  struct Clip {
    int idx;
    int lo;
    int hi;
  };
  // Each entry limits p.i4Word at the same index to its own range. Words not listed here and not
  // set below stay 0 from the memset.
  const Clip clips[] = {{2, 1, 10},   {3, 1, 1000},  {4, 1, 1000},  {11, 0, 10},  {12, 1, 1000}, {13, 1, 30},
                        {14, 1, 30},  {15, 0, 10},   {17, 1, 30},   {18, 1, 30},  {19, 1, 1000}, {31, 0, 10},
                        {32, 1, 1000}, {33, 1, 30},  {34, 1, 30},   {35, 0, 10},  {37, 1, 30},   {38, 1, 30},
                        {39, 1, 1000}};
  for (const auto& c : clips) p.i4Word[c.idx] = clipValue(f[c.idx], c.lo, c.hi);
  p.i4Word[5] = f[5] < 1 ? 10 : f[5];
  // f[16] packs two values. Its low three digits go to Comp16[1] (0 becomes 90) and its thousands
  // to Comp16[0] (below 1000 becomes 80), so 85 gives [1]=85 and [0]=80. f[36] below uses the same
  // split with defaults 80 and 70.
  p.i4Comp16[1] = f[16] % 1000 < 1 ? 90 : f[16] % 1000;
  p.i4Comp16[0] = f[16] < 1000 ? 80 : f[16] / 1000;
  p.i4Comp36[1] = f[36] % 1000 < 1 ? 80 : f[36] % 1000;
  p.i4Comp36[0] = f[36] < 1000 ? 70 : f[36] / 1000;
  p.i4Comp41b = clipValue(f[41] % 1000, 0, 100);
  // These words split into a thousands part and a low-three-digit part, each range-limited. For
  // example, 150400 gives Comp42[0]=150 and Comp42[1]=400.
  p.i4Comp42[0] = clipValue(f[42] / 1000, 0, 300);
  p.i4Comp42[1] = clipValue(f[42] % 1000, 0, 900);
  p.i4Comp43[0] = clipValue(f[43] / 1000, 0, 100);
  p.i4Comp43[1] = clipValue(f[43] % 1000, 0, 900);
  p.i4Comp44[0] = clipValue(f[44] / 1000, 0, 100);
  p.i4Comp44[1] = clipValue(f[44] % 1000, 0, 100);

  // Only mode 3 takes the twelve filter coefficients from f[51..62], each limited to -256..256.
  if (mode == 3) {
    for (int i = 0; i < 12; ++i) m_i4FdFilterCoef[i] = clipValue(f[51 + i], -256, 256);
  } else {
    memcpy(m_i4FdFilterCoef, kFaceFilterCoef, sizeof(m_i4FdFilterCoef));
  }
  // Mode 0 runs as mode 1, with hybrid mode 0 and fixed built-in values for every word the face
  // sets use, ignoring the tuning. Its filter coefficients are the defaults, since mode was not 3.
  // Debug level 2 changes word 11 to 1.
  if (mode == 0) {
    mode = 1;
    p.i4HybridMode = 0;
    p.i4Word[2] = 1;
    p.i4Word[5] = 10;
    p.i4Word[3] = 5;
    p.i4Word[4] = 5;
    p.i4Word[11] = 0;
    p.i4Word[12] = 70;
    p.i4Word[13] = 5;
    p.i4Word[14] = 5;
    p.i4Word[15] = 0;
    p.i4Comp16[1] = 80;
    p.i4Word[17] = 7;
    p.i4Word[18] = 7;
    p.i4Word[19] = 30;
    p.i4Word[31] = 0;
    p.i4Word[32] = 40;
    p.i4Word[33] = 5;
    p.i4Word[34] = 5;
    p.i4Word[35] = 0;
    p.i4Comp36[1] = 70;
    p.i4Word[37] = 10;
    p.i4Word[38] = 10;
    p.i4Word[39] = 30;
    if (m_i4DbgEnable == 2) p.i4Word[11] = 1;
  }
  // The current and own filter-mode copies start equal.
  m_i4FdFilterMode = mode;
  m_i4FdFilterModeOwn = mode;
  // Face-history weight, counter limits and the two face-change parameter sets.
  m_i4FdWeight = p.i4Word[2];
  m_i4FdKLimit = p.i4Word[3];
  m_i4FdDLimit = p.i4Word[4];
  m_i4FdNLimit = p.i4Word[5];
  const int32_t* w = p.i4Word;
  // Each set takes ten values in member order: set 0 from words 11..19 and set 1 from 31..39. The
  // word-16 and word-36 slots are replaced by their split values, with [1] placed before [0].
  m_sFdSet[0] = {w[11], w[12], w[13], w[14], w[15], p.i4Comp16[1], p.i4Comp16[0], w[17], w[18], w[19]};
  m_sFdSet[1] = {w[31], w[32], w[33], w[34], w[35], p.i4Comp36[1], p.i4Comp36[0], w[37], w[38], w[39]};
  // Logs raw words 0..59 of the face block, ten per line.
  if (m_i4LogEnable) {
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[AFParam][FDAF][Param]:  ");
    for (int line = 0; line < 6; ++line) {
      char head[32];
      snprintf(head, sizeof(head), "(%d-%d) ", line * 10, line * 10 + 9);
      LogWords(head, f + line * 10, 10);
    }
  }
  return 0;
}

// Shared unpacking for the SD, PD and LD blocks; b must hold at least 64 words. If b[0] is 0,
// defaults are written into b itself, so they stay in m_sNVRAM. cfg and scene are then zeroed and
// rebuilt. PD reads extra words, and LD also sets the infinity distance.
void AfcAlgo::initSourceParam(int32_t* b, int src, HYBRID_SOURCE_CFG_T& cfg, AF_SCENEPARAMETERS_T& scene) {
  if (b[0] == 0) {
    // Defaults differ by source: the strong threshold is 70 for SD, 101 for PD and 110 for LD, and
    // update-per-time is 0 for PD and 1 otherwise. Only PD gets words 32..34. Words such as 20 and
    // 27..31 are left as they are.
    const int32_t strongCT = src == kSrcSD ? 70 : (src == kSrcPD ? 101 : 110);
    b[2] = 50;
    b[3] = strongCT;
    b[4] = 50;
    b[5] = strongCT;
    b[6] = 50;
    b[7] = 70;
    b[8] = 5;
    b[9] = src == kSrcPD ? 0 : 1;
    b[10] = 0;
    b[11] = 1;
    b[12] = 65;
    b[13] = 1;
    b[14] = 65;
    b[15] = 100;
    b[16] = 100;
    b[17] = 65;
    b[18] = 150;
    b[19] = 150;
    b[21] = 0;
    b[22] = 10;
    b[23] = 90;
    b[24] = 10;
    b[25] = 90;
    b[26] = 70;
    if (src == kSrcPD) {
      b[32] = 200;
      b[33] = 200;
      b[34] = 1;
    }
  }
  memset(&cfg, 0, sizeof(cfg));
  // The generic and CAF thresholds share one word each; the TAF values have their own words.
  cfg.i4WeakThrCAF = cfg.i4WeakThr = b[2];
  cfg.i4StrongThrCAF = cfg.i4StrongThr = b[3];
  cfg.i4WeakThrTAF = b[4];
  cfg.i4StrongThrTAF = b[5];
  cfg.i4SrcWeakThr = b[6];
  cfg.i4SrcStrongThr = b[7];
  cfg.i4WaitMax = b[8];
  cfg.i4UpdatePerTimeCAF = cfg.i4UpdatePerTime = b[9];
  cfg.i4UpdatePerTimeTAF = b[10];
  // Move modes come from words 11 and 13, while track speeds come from the words between them, 12
  // and 14.
  cfg.i4MoveMode[0] = b[11];
  cfg.i4MoveMode[1] = b[13];
  cfg.i4TrackSpeed[0] = b[12];
  cfg.i4TrackSpeed[1] = b[14];
  cfg.i4Ext[0] = b[15];
  cfg.i4Ext[1] = b[16];
  cfg.i4TarAssistSpeed = b[17];
  // For PD, words 18 and 19 pack two values. The low three digits are the normal threshold and the
  // thousands are the high-ISO threshold; values from -999 to 999 use the same number for both.
  // For example, 80150 gives 150 and 80, and 150 gives 150 for both.
  for (int s = 0; s < 2; ++s) {
    const int32_t v = b[18 + s];
    if (src == kSrcPD) {
      cfg.i4ConvThr[s] = v % 1000;
      cfg.i4ConvThrHighISO[s] = (v > -1000 && v < 1000) ? v % 1000 : v / 1000;
    } else {
      cfg.i4ConvThr[s] = v;
    }
  }
  memset(&scene, 0, sizeof(scene));
  scene.i4Enable = b[21];
  // Change-count mode is 2 for PD and 1 otherwise; stable-count mode is 1 for every source.
  scene.i4ChgCntMode = src == kSrcPD ? 2 : 1;
  scene.i4ChgCnt = b[22];
  scene.i4ChgThr = b[23];
  scene.i4StbCntMode = 1;
  scene.i4StbCnt = b[24];
  scene.i4StbThr = b[25];
  m_i4SrcSceneWord[src][0] = b[26];
  m_i4SrcSceneWord[src][1] = b[27];
  m_i4SrcSceneWord[src][2] = b[28];
  // A zero trigger variance becomes 100.
  cfg.i4TrigVar = b[45] == 0 ? 100 : b[45];
  // Only LD reads word 63, limited to 0..1000000.
  if (src == kSrcLD) m_i4LdInfDist = clipValue(b[63], 0, 1000000);

  const char* tag = kSrcTag[src];
  if (src == kSrcPD) {
    // In the PD words, a zero mostly means "use a default". Trigger thresholds fall back to the
    // conversion thresholds, so b[29]=0 with ConvThr[0]=150 gives TrigThr[0]=150.
    cfg.i4Tracking = b[20] == 0 ? 25 : b[20];
    cfg.i4TrigThr[0] = b[29] == 0 ? cfg.i4ConvThr[0] : b[29];
    cfg.i4TrigThr[1] = b[30] == 0 ? cfg.i4ConvThr[1] : b[30];
    m_i4PdMergeSel = b[31] == 0 ? 2 : b[31];
    m_i4PdMergeFrames = clipValue(b[34], 0, 100);
    cfg.i4TrackConvNum = b[35] == 0 ? 5 : b[35];
    cfg.i4TrackConvVar = b[36] == 0 ? 10 : b[36];
    cfg.i4TrackConvDac = b[37] == 0 ? 10 : b[37];
    for (int i = 0; i < 4; ++i) m_i4PdSelW[i] = b[38 + i];
    m_i4PdSelSmooth = clipValue(b[42], 0, 100);
    // Zero becomes 3, then the value is limited to 0..15.
    cfg.i4TrigNum = clipValue(b[44] == 0 ? 3 : b[44], 0, 15);
    for (int i = 0; i < 3; ++i) {
      cfg.i4WeakLv[i] = b[51 + i];
      cfg.i4WeakThrLv[i] = b[54 + i];
    }
    // Word 59 defaults to 50 only when it is zero and either move mode is 9.
    cfg.i4Ext2[0] = (b[59] == 0 && (cfg.i4MoveMode[0] == 9 || cfg.i4MoveMode[1] == 9)) ? 50 : b[59];
    cfg.i4Ext2[1] = b[60];
    cfg.i4ConfW = b[61] == 0 ? 40 : b[61];
    // Row k of the weight table is chosen by word 50-k, with 0 meaning 5-k, limited to 1..5, and
    // copied from that row of m_i4PdWeightLib. With words 46..50 all zero, rows 0..4 receive
    // library rows 4, 3, 2, 1, 0.
    for (int k = 0; k < 5; ++k) {
      const int32_t sel = b[50 - k] == 0 ? 5 - k : b[50 - k];
      const int32_t s = clipValue(sel, 1, 5);
      memcpy(m_i4PdWeightTbl[k], m_i4PdWeightLib[s - 1], sizeof(m_i4PdWeightTbl[k]));
    }
    if (m_i4DbgEnable) LogWords("[AFParam][DafParam][PDAF]wTable:", &m_i4PdWeightTbl[0][0], 25);
  }

  if (m_i4LogEnable) {
    if (src == kSrcPD) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "%s waitMax %d, update per time %d(CAF) %d(TAF)\n", tag,
                         cfg.i4WaitMax, cfg.i4UpdatePerTimeCAF, cfg.i4UpdatePerTimeTAF);
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                         "%s[SCD_P] SCENE_PD_PARA(enable/chgT/chgN/stbT/stbN) %d %d %d %d %d conf (%d,%d)(chg,stb), "
                         "scene %d",
                         tag, scene.i4Enable, scene.i4ChgThr, scene.i4ChgCnt, scene.i4StbThr, scene.i4StbCnt, b[26],
                         b[27], b[28]);
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                         "%s Merge/Select %d, Merge frame %d, Select sp(%d) dist(%d) conf(%d) satu(%d) smooth(%d)", tag,
                         m_i4PdMergeSel, m_i4PdMergeFrames, m_i4PdSelW[0], m_i4PdSelW[1], m_i4PdSelW[2], m_i4PdSelW[3],
                         m_i4PdSelSmooth);
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                         "%s conv Thr (inf,mac) (%d %d) H ISO(%d,%d), trig var %d num %d thr (%d,%d), tracking conv "
                         "num %d var %d dac %d",
                         tag, cfg.i4ConvThr[0], cfg.i4ConvThr[1], cfg.i4ConvThrHighISO[0], cfg.i4ConvThrHighISO[1],
                         cfg.i4TrigVar, cfg.i4TrigNum, cfg.i4TrigThr[0], cfg.i4TrigThr[1], cfg.i4TrackConvNum,
                         cfg.i4TrackConvVar, cfg.i4TrackConvDac);
      LogWords("[AFParam][DafParam][PDAF]wTable:", &m_i4PdWeightTbl[0][0], 25);
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                         "%s (weakT,strongT)(%d,%d)(CAF) (%d,%d)(TAF) (%d,%d)(Source). weak by LV (%d,%d,%d)(%d,%d,%d)\n",
                         tag, cfg.i4WeakThrCAF, cfg.i4StrongThrCAF, cfg.i4WeakThrTAF, cfg.i4StrongThrTAF,
                         cfg.i4SrcWeakThr, cfg.i4SrcStrongThr, cfg.i4WeakLv[0], cfg.i4WeakLv[1], cfg.i4WeakLv[2],
                         cfg.i4WeakThrLv[0], cfg.i4WeakThrLv[1], cfg.i4WeakThrLv[2]);
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                         "%s track speed (inf,mac) (%d,%d), mode (%d %d), ext (%d %d), ext2 (%d,%d), confW (%d), "
                         "tracking (%d), tarAssistSpeed %d\n",
                         tag, cfg.i4TrackSpeed[0], cfg.i4TrackSpeed[1], cfg.i4MoveMode[0], cfg.i4MoveMode[1],
                         cfg.i4Ext[0], cfg.i4Ext[1], cfg.i4Ext2[0], cfg.i4Ext2[1], cfg.i4ConfW, cfg.i4Tracking,
                         cfg.i4TarAssistSpeed);
    } else {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "%s (weakT,strongT)(%d,%d)(CAF) (%d,%d)(TAF) (%d,%d)(Source)\n",
                         tag, cfg.i4WeakThrCAF, cfg.i4StrongThrCAF, cfg.i4WeakThrTAF, cfg.i4StrongThrTAF,
                         cfg.i4SrcWeakThr, cfg.i4SrcStrongThr);
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "%s waitMax %d, update per time %d(CAF) %d(TAF)\n", tag,
                         cfg.i4WaitMax, cfg.i4UpdatePerTimeCAF, cfg.i4UpdatePerTimeTAF);
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                         "%s track speed (inf,mac) (%d,%d), mode (%d %d), ext (%d %d), tarAssistSpeed %d\n", tag,
                         cfg.i4TrackSpeed[0], cfg.i4TrackSpeed[1], cfg.i4MoveMode[0], cfg.i4MoveMode[1], cfg.i4Ext[0],
                         cfg.i4Ext[1], cfg.i4TarAssistSpeed);
      if (src == kSrcSD) {
        platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "%s conv Thr (inf,mac) (%d %d)\n", tag, cfg.i4ConvThr[0],
                           cfg.i4ConvThr[1]);
        platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                           "%s[SCD_P]: SCENE_SD_PARA(enable/chgT/chgN/stbT/stbN) %d %d %d %d %d conf %d\n", tag,
                           scene.i4Enable, scene.i4ChgThr, scene.i4ChgCnt, scene.i4StbThr, scene.i4StbCnt, b[26]);
      } else {
        // The LD line prints raw words rather than the scene fields, in the same order as the
        // other sources.
        platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                           "%s[SCD_P] SCENE_LD_PARA(enable/chgT/chgN/stbT/stbN) %d %d %d %d %d conf %d, scene %d", tag,
                           b[21], b[23], b[22], b[25], b[24], b[26], b[27]);
      }
    }
  }
  // Logs all 64 block words, including any defaults just written.
  if (m_i4DbgEnable) LogWords(tag, b, 64);
}

// SD, PD and LD each bind their own block to their own config and scene members; all three return
// 0.
int32_t AfcAlgo::initAF_param_sd() {
  initSourceParam(m_sNVRAM.i4SdParam, kSrcSD, m_sHbCfgSD, m_sSceneSD);
  return 0;
}

int32_t AfcAlgo::initAF_param_pd() {
  initSourceParam(m_sNVRAM.i4PdParam, kSrcPD, m_sHbCfgPD, m_sScenePD);
  return 0;
}

int32_t AfcAlgo::initAF_param_ld() {
  initSourceParam(m_sNVRAM.i4LdParam, kSrcLD, m_sHbCfgLD, m_sSceneLD);
  return 0;
}

// If h[0] is 0, defaults are written into the listed words of the hybrid block, and they stay in
// m_sNVRAM. The block is then unpacked into a zeroed m_sHbParam with range limits and fallbacks,
// and some results are copied into run members. Returns 0.
int32_t AfcAlgo::initAF_param_hb() {
  int32_t* h = m_sNVRAM.i4HybridParam;
  if (h[0] == 0) {
    const struct {
      int idx;
      int32_t v;
    } defs[] = {{1, 12},  {2, 16},  {3, 3},   {4, 3},   {10, 0},  {11, 70}, {12, 50},  {13, 90},  {14, 80},
                {15, 100}, {16, 105}, {20, 20}, {21, 15}, {23, 2},  {24, 2},  {25, 5},   {26, 20},  {27, 12},
                {30, 0},  {33, 75}, {34, 0},  {36, 321}, {37, 321}, {38, 123}, {40, 31}, {41, 4},  {42, 4},
                {43, 4},  {44, 4},  {45, 4},  {46, 2}};
    for (const auto& d : defs) h[d.idx] = d.v;
  }
  AF_HB_PARAM_T& p = m_sHbParam;
  memset(&p, 0, sizeof(p));
  p.i4TrackW = clipValue(h[1], 0, 100);
  p.i4TrackH = clipValue(h[2], 0, 100);
  p.i4SubWinX = clipValue(h[3], 0, 100);
  p.i4SubWinY = clipValue(h[4], 0, 100);
  p.i4ExtPdX = clipValue(h[5], 0, 200);
  p.i4ExtPdY = clipValue(h[6], 0, 200);
  // With a 1x1 sub-window grid, words 7 and 8 set the full-search grid: zero gives 1 for X and the
  // sub-window Y (also 1) for Y. Otherwise the full-search grid equals the sub-window grid, so the
  // default 3x3 gives 3x3.
  if (p.i4SubWinX == 1 && p.i4SubWinY == 1) {
    p.i4FsWinX = h[7] == 0 ? 1 : clipValue(h[7], 0, 100);
    p.i4FsWinY = h[8] == 0 ? p.i4SubWinY : clipValue(h[8], 0, 100);
  } else {
    p.i4FsWinX = p.i4SubWinX;
    p.i4FsWinY = p.i4SubWinY;
  }
  p.i4FsSmoothPeak = clipValue(h[10], 0, 100);
  p.i4FsStep[0] = clipValue(h[11], 0, 100);
  p.i4FsStep[1] = clipValue(h[12], 0, 100);
  p.i4FaceStep[0] = clipValue(h[13], 0, 100);
  p.i4FaceStep[1] = clipValue(h[14], 0, 100);
  p.i4TouchStep[0] = h[15];
  p.i4TouchStep[1] = h[16];
  p.i4FsSubWin = h[22];
  p.i4ConvTrigCnt[0] = h[23];
  p.i4ConvTrigCnt[1] = h[24];
  p.i4ConfCheckLow = clipValue(h[25], 1, 1000);
  p.i4MovTimeout = clipValue(h[26], 1, 1000);
  p.i4FsTimeout = clipValue(h[27], 1, 1000);
  p.i4MovCheckIso = h[28];
  p.i4ConfCheckMid = h[29] == 0 ? 4 : h[29];
  p.i4ConfCheckHigh = h[30] == 0 ? 4 : h[30];
  p.i4FsDamp = h[31] == 0 ? 65 : h[31];
  p.i4FsDirPre = h[32] == 0 ? 3 : h[32];
  // h[33] holds bit flags: bit 2 is lock AE, bit 4 is CAF timeout, bit 7 is move timeout, bit 8 is
  // low-confidence back and bit 9 is limit infinity. The default 75 sets bits 0, 1, 3 and 6, so
  // all five flags are 0.
  p.i4FsLockAE = (h[33] >> 2) & 1;
  p.i4FsTimeOutCAF = (h[33] >> 4) & 1;
  p.i4MovTimeOutFs = (h[33] >> 7) & 1;
  p.i4MovLowConfBack = (h[33] >> 8) & 1;
  p.i4MovLimitInf = (h[33] >> 9) & 1;
  p.i4FsInterStep = clipValue(h[34], 0, 100);
  p.i4SubStepCnt = clipValue(h[35], 0, 100);
  // Words 36..38 each pack three decimal digits, logged as the LD, SD and PD values for the High,
  // Mid and Low rows. The default 321 gives (3,2,1).
  for (int r = 0; r < 3; ++r) {
    const int32_t v = h[36 + r];
    p.i4MultiSrc[r][0] = (v / 100) % 10;
    p.i4MultiSrc[r][1] = (v / 10) % 10;
    p.i4MultiSrc[r][2] = v % 10;
  }
  p.i4StableMask = h[40];
  for (int i = 0; i < 5; ++i) p.i4StbCnt[i] = h[41 + i];
  p.i4SStable = h[46];
  p.i4FsDirMode = h[47];
  p.i4FsFlat[0] = h[48];
  p.i4FsFlat[1] = h[49];
  p.i4PLFsLevel = h[51];
  // The seven threshold words are read only when word 51 is nonzero, with defaults for zero
  // entries; otherwise they stay 0 in p.
  if (h[51] != 0) {
    p.i4PLGSumTH = h[52] == 0 ? 100 : h[52];
    p.i4PLSCntTH = h[53] == 0 ? 150 : h[53];
    p.i4PLSCntMin = h[54] == 0 ? 200 : h[54];
    p.i4PLSatHWTH = h[55] == 0 ? 210 : h[55];
    p.i4PLAbnormalGSumTH = h[56] == 0 ? 80 : h[56];
    p.i4PLAbnormalSCntTH = h[57] == 0 ? 80 : h[57];
    p.i4PLSample = h[58] == 0 ? 3 : h[58];
  }
  m_i4HbFsPLLevel = p.i4PLFsLevel;
  {
    const int32_t v[6] = {p.i4PLGSumTH, p.i4PLSCntTH, p.i4PLSCntMin, p.i4PLAbnormalGSumTH, p.i4PLAbnormalSCntTH,
                          p.i4PLSample};
    const int32_t def[6] = {100, 150, 200, 80, 80, 3};
    // The check copy applies the same defaults to any zero entry, so it gets 100, 150, 200, 80, 80
    // and 3 even when word 51 is 0. It has no slot for the saturation threshold.
    for (int i = 0; i < 6; ++i) m_i4HbPLCheck[i] = v[i] == 0 ? def[i] : v[i];
  }
  p.i4FsVCurve[0] = h[61];
  p.i4FsVCurve[1] = h[62];
  p.i4FsPreDirProbe = h[63];
  p.i4FsGyro = h[64];
  p.i4HbOnFlash = h[67];
  p.i4MidLowConf = h[68];
  // Words 70..77 pack up to three three-digit weights. The low part goes to [0] (0 becomes 100),
  // and the middle and top parts go to [1] and [2], each falling back to [0] when zero. For
  // example, 80090 gives (90,80,90).
  for (int k = 0; k < 8; ++k) {
    const int32_t v = h[70 + k];
    const int32_t c = v % 1000;
    const int32_t b = (v / 1000) % 1000;
    const int32_t a = (v / 1000000) % 1000;
    p.i4FsStepW[k][0] = c == 0 ? 100 : c;
    p.i4FsStepW[k][1] = b == 0 ? p.i4FsStepW[k][0] : b;
    p.i4FsStepW[k][2] = a == 0 ? p.i4FsStepW[k][0] : a;
  }
  p.i4TrigStbCnt = h[80];
  m_i4HbScStableThr = p.i4TrigStbCnt;
  p.i4MovWeak[0] = h[81] % 1000;
  // Same split as the PD conversion thresholds: values from -999 to 999 give equal halves.
  p.i4MovWeak[1] = (h[81] > -1000 && h[81] < 1000) ? h[81] % 1000 : h[81] / 1000;
  p.i4ExtIsoThr = h[84];
  p.i4ExtFv[0] = clipValue(h[85], 0, 200);
  p.i4ExtFv[1] = clipValue(h[86], 0, 200);
  // Zero class weights become 1.
  for (int i = 0; i < 3; ++i) p.i4PdClassW[i] = h[90 + i] == 0 ? 1 : h[90 + i];
  for (int i = 0; i < 3; ++i) p.i4DynMergeSel[i] = h[93 + i];
  // Run copies used by the hybrid logic, taken after all fallbacks.
  memcpy(m_i4HbPdClassW, p.i4PdClassW, sizeof(m_i4HbPdClassW));
  memcpy(m_i4HbMultiSrc, p.i4MultiSrc, sizeof(m_i4HbMultiSrc));
  m_i4HbRoi[0] = p.i4TrackW;
  m_i4HbRoi[1] = p.i4TrackH;
  m_i4HbFsNumX = p.i4FsWinX;
  m_i4HbFsNumY = p.i4FsWinY;

  if (m_i4LogEnable) {
    const char* lv[3] = {"High", "Mid ", "Low "};
    for (int r = 0; r < 3; ++r) {
      platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "[AFParam][DafParam][HBAF] Multi Source %s (%d,%d,%d) (LD,SD,PD)",
                         lv[r], p.i4MultiSrc[r][0], p.i4MultiSrc[r][1], p.i4MultiSrc[r][2]);
    }
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                       "[AFParam][DafParam][HBAF] stable mask %x stb count %d(FV) %d(GS) %d(GHist) %d(ACCE) %d(GYRO)\n",
                       static_cast<unsigned>(p.i4StableMask), p.i4StbCnt[0], p.i4StbCnt[1], p.i4StbCnt[2],
                       p.i4StbCnt[3], p.i4StbCnt[4]);
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                       "[AFParam][DafParam][HBAF] fsLockAE %d, fsTimeOutCAF %d, fsSubWin %d, fsInterStep %d, "
                       "movTimeOutFs %d, sstable %d, fsDirMode %d, fsSmoothPeak %d, fsFlat %d %d, fsDamp %d, fsDirPre "
                       "%d, movLowConfBack %d, movLimitInf %d\n",
                       p.i4FsLockAE, p.i4FsTimeOutCAF, p.i4FsSubWin, p.i4FsInterStep, p.i4MovTimeOutFs, p.i4SStable,
                       p.i4FsDirMode, p.i4FsSmoothPeak, p.i4FsFlat[0], p.i4FsFlat[1], p.i4FsDamp, p.i4FsDirPre,
                       p.i4MovLowConfBack, p.i4MovLimitInf);
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                       "[AFParam][DafParam][HBAF] %d, SatHWTH(%d), GSumTH(%d), SCntTH(%d), SCntMin(%d), "
                       "AbnormalGSumTH(%d) AbnormalSCntTH(%d) Sample(%d)",
                       p.i4PLFsLevel, p.i4PLSatHWTH, p.i4PLGSumTH, p.i4PLSCntTH, p.i4PLSCntMin, p.i4PLAbnormalGSumTH,
                       p.i4PLAbnormalSCntTH, p.i4PLSample);
    // Builds the step-weight line with the same truncation guard as LogWords.
    char line[512];
    int len = snprintf(line, sizeof(line), "[AFParam]HBAF] fs step W: ");
    for (int k = 0; k < 8 && len > 0 && len < static_cast<int>(sizeof(line)); ++k) {
      len += snprintf(line + len, sizeof(line) - static_cast<size_t>(len), "[%d](%d,%d,%d) ", k, p.i4FsStepW[k][0],
                      p.i4FsStepW[k][1], p.i4FsStepW[k][2]);
    }
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG, "%s", line);
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                       "[AFParam][DafParam][HBAF] mov timeout %d, conf check (%d,%d,%d)(low,mid,high), fs timeout "
                       "%d, conv trig cnt (%d,%d)(CAF,TAF), fsVCurve(%d,%d), hb on flash %d, fs gyro %d, "
                       "mid-low-conf %d, mov check ISO %d, trig stb cnt %d, mov weak %d",
                       p.i4MovTimeout, p.i4ConfCheckLow, p.i4ConfCheckMid, p.i4ConfCheckHigh, p.i4FsTimeout,
                       p.i4ConvTrigCnt[0], p.i4ConvTrigCnt[1], p.i4FsVCurve[0], p.i4FsVCurve[1], p.i4HbOnFlash,
                       p.i4FsGyro, p.i4MidLowConf, p.i4MovCheckIso, p.i4TrigStbCnt, p.i4MovWeak[0]);
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                       "[AFParam][DafParam][HBAF] trackW %d trackH %d ext PD(%d,%d) FV(%d,%d) iso thr %d. sub-win "
                       "%dx%d Fs(%dx%d),fs step %d %d,face %d %d,touch %d %d\n",
                       p.i4TrackW, p.i4TrackH, p.i4ExtPdX, p.i4ExtPdY, p.i4ExtFv[0], p.i4ExtFv[1], p.i4ExtIsoThr,
                       p.i4SubWinX, p.i4SubWinY, p.i4FsWinX, p.i4FsWinY, p.i4FsStep[0], p.i4FsStep[1],
                       p.i4FaceStep[0], p.i4FaceStep[1], p.i4TouchStep[0], p.i4TouchStep[1]);
    platform_log_print(PLATFORM_LOG_DEBUG, AFC_TAG,
                       "[AFParam][DafParam][HBAF] PD classify W: %d,%d,%d. dynamic merged/select ISO %d Dist %d",
                       p.i4PdClassW[0], p.i4PdClassW[1], p.i4PdClassW[2], p.i4DynMergeSel[0], p.i4DynMergeSel[1]);
  }
  // Logs the first 128 words of the hybrid block.
  if (m_i4DbgEnable) LogWords("[AFParam][DafParam][HBAF]", h, 128);
  return 0;
}

}  // namespace NS3A
