// The flash algorithm object and its per-device singletons.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "flash_algo.h"
#include "flash_strobe_profile.h"
#include "flash_util.h"
#include "qvn_property.h"

namespace NS3A {

// One stored statistics frame.
struct FlashAlgFrame {
  int32_t stTime;
  FlashAlgStaData sta;  // data: owned copy on the 10-bit scale
  FlashAlgExpPara exp;
  int32_t edTime;
  int32_t mean;
};

// Indices of the 27 preference words.
enum FlashPrefIndex {
  kPrefYTarget = 0,
  kPrefFgWIncreaseLevelbySize,
  kPrefFgWIncreaseLevelbyRef,
  kPrefAmbientRefAccuracyRatio,
  kPrefFlashRefAccuracyRatio,
  kPrefBacklightAccuracyRatio,
  kPrefBacklightUnderY,
  kPrefBacklightWeakRefRatio,
  kPrefSafetyExp,
  kPrefMaxUsableISO,
  kPrefYTargetWeight,
  kPrefLowReflectanceThreshold,
  kPrefFlashReflectanceWeight,
  kPrefBgSuppressMaxDecreaseEV,
  kPrefBgSuppressMaxOverExpRatio,
  kPrefFgEnhanceMaxIncreaseEV,
  kPrefFgEnhanceMaxOverExpRatio,
  kPrefIsFollowCapPline,
  kPrefHistStretchMaxFgYTarget,
  kPrefHistStretchBrightestYTarget,
  kPrefFgSizeShiftRatio,
  kPrefBacklitPreflashTriggerLV,
  kPrefBacklitMinYTarget,
  kPrefMinstameanpass,
  kPrefYDecreEVTarget,
  kPrefYFaceTarget,
  kPrefCfgFlashPolicy,
  kPrefCount
};

// Indices of the dual-flash preference words.
enum FlashDualPrefIndex {
  kDualToleranceEVPos = 0,
  kDualToleranceEVNeg,
  kDualXYWeighting,
  kDualUseAwbPreferenceGain,
  kDualEnvOffsetIndex,
  kDualEnvXrOffsetValue = kDualEnvOffsetIndex + 4,
  kDualEnvYrOffsetValue = kDualEnvXrOffsetValue + 4,
  kDualVarianceTolerance = kDualEnvYrOffsetValue + 4,
  kDualChooseColdOrWarm,
  kDualCount
};

// Working record of the capture estimation chain.
struct FlashAlgEstPara {
  double baseEV;
  double bgSuppressEV;
  double safetyEV;
  double bestDEV;
  double minEng;
  double maxEng;
  int32_t fg_weightedY;
  int32_t bg_weightedY;
  int32_t fg_ovrcnt;
  int32_t bg_ovrcnt;
  int32_t fgTargetY;
  int32_t estState;
  int32_t aeFgOverCnt;
  int32_t aeBgOverCnt;
  int32_t dutyIdx;
};

// One point of the white-balance colour plane of the dual-flash decision.
struct DUAL_FL_XY_COORDINATE_T {
  double dfXr;
  double dfYr;
};

// One kept dual-flash candidate.
struct DUAL_FL_CANDIDATE_T {
  uint32_t index;
  double distance;
  double dfXr;
  double dfYr;
  int32_t rGain;
  int32_t gGain;
  int32_t bGain;
  int32_t aeEng;
};

// The dual-flash candidate accepted last.
struct DUAL_FL_LAST_CANDIDATE_T {
  double dfXr;
  double dfYr;
  int32_t rGain;
  int32_t gGain;
  int32_t bGain;
  int32_t aeEng;
};

// Reflection weight curve of the flash white balance.
struct REFLECTION_TBL_IDX {
  int32_t X0, X1, X2, X3, X4;
  int32_t Y0, Y1, Y2, Y3, Y4, Y5;
};

// Header of the simulation dump (60 bytes, stored unscrambled).
struct FlashBinHeader {
  char name[12];
  int32_t version;
  char chDate[20];
  char chTime[20];
  int32_t key;
};
static_assert(sizeof(FlashBinHeader) == 60, "dump header is 60 bytes");

// Revision numbers reported by the flash stages.
constexpr int32_t kFlashAwbRevision = 7521001;
constexpr int32_t kDualFlashDeciderRevision = 6011001;
constexpr int32_t kFlashCalibrationRevision = 5404001;

int getFlashAwb_revision();
int getDualFlashDecider_revision();
int getFlashCalibration_revision();
// Colour-plane point of a white-balance gain under rotation (c, s) in unit u.
void AWBGain2XrYr(AWB_GAIN_T gain, DUAL_FL_XY_COORDINATE_T& out, int32_t c, int32_t s, int32_t u);
// w * |dX| + (1 - w) * |dY|.
double CalXrYrDistance(const DUAL_FL_XY_COORDINATE_T* a, const DUAL_FL_XY_COORDINATE_T* b, double w);
// Name of preference word i (0..26).
const char* FlashPrefName(int i);

class FlashAlgM : public FlashAlg {
 public:
  // Fixed capacities of the stored sequence.
  static constexpr int kMaxFrames = 10;
  static constexpr int kMaxPLineNodes = 10;
  static constexpr int kMaxBlocks = 432;
  static constexpr int kMaxFaces = 9;
  static constexpr int kCaliPoints = 32;
  static constexpr int kCaliDutyMax = 41;
  static constexpr int kDualCandidates = 5;
  // Scrambler bytes of the simulation dump: the current and the old layouts.
  static constexpr int kSimKey = 0x5A;
  static constexpr int kSimLegacyKey = 0x33;
  static constexpr int32_t kSimVersion = 71001;

  static FlashAlg* getInstance(int eFlashDev);

  explicit FlashAlgM(EFLASH_ID_TYPE id);
  ~FlashAlgM() override;
  FlashAlgM(const FlashAlgM&) = delete;
  FlashAlgM& operator=(const FlashAlgM&) = delete;

  // Interface.
  void Estimate(FlashAlgExpPara* out, FlashAlgFacePos* faces, int* isLowRef) override;
  int Reset() override;
  int ResetIntermediate() override;
  int ResetReport() override;
  int AddStaData10(FlashAlgStaData* sta, FlashAlgExpPara* exp, int* more, FlashAlgExpPara* next,
                   bool end) override;
  int CalFirstEquAEPara(FlashAlgExpPara* ambient, FlashAlgExpPara* first) override;
  int setStrobeMaxDutyStep(int preDuty, int preStep, int capMaxDuty, int capMaxStep, int unused1,
                           int unused2) override;
  int setStrobeMinDutyStep(int unused, int capMinDuty, int capMinStep) override;
  int setFlashProfile(FlashAlgStrobeProfile* profile) override;
  int setCapturePLine(int nodeNum, FlashAlgPLineNode* nodes) override;
  int setPreflashPLine(int nodeNum, FlashAlgPLineNode* nodes) override;
  int setCapturePLine(PLine* table, int baseIso) override;
  int setPreflashPLine(PLine* table, int baseIso) override;
  int setEVComp(float ev) override;
  int setEVCompEx(float ev, float targetY, float unused) override;
  float calFlashEng(int duty, int step) override;
  int setCaliData(int n, int* step, int* vflash, int* iflash, int iWindow, int iExtra) override;
  int calStepDuty(int vbat, int iLimit, int iTarget, int* step, int* duty) override;
  int setWTable256(int rows, int cols, short* table) override;
  int setDefaultPreferences() override;
  int setTuningPreferences(FLASH_TUNING_PARA* tuning, int sceneLV) override;
  void setFlashInfo(FlashAlgInputInfoStruct* info) override;
  int setIsSaveSimBinFile(int save) override;
  int setDebugDir(const char* dir, const char* subDir) override;
  void getLastErr(int* time, int* code, int* line) override;
  void getLastWarning(int* time, int* code, int* line) override;
  void getDbgData(FLASH_DEBUG_INFO_T* info) override;
  int checkInputParaError(int* capacity, int* list) override;
  void setDebugDataSize(int size) override;
  int Flash_Awb_Init(FLASH_AWB_INIT_T& init) override;
  int Flash_Awb_Algo(unsigned int* weight) override;
  int DecideCalFlashComb(int CalNum, short* yTab, int n, int nLT, ChooseResult* result,
                         bool dualFlashEnable) override;
  int InterpolateCalData(int CalNum, short* dutyI, short* dutyLtI, CalData* pCalData, short* yTab,
                         AWB_GAIN_T* goldenGain, int n, int nLT, AWB_GAIN_T* outGain, short* outY,
                         bool dualFlashEnable) override;

  // Small operations.
  int init();
  int strCpyEx(char* dst, const char* src, int size);
  int flash_property_get(const char* key, int def);
  void RefreshLogSwitch();
  int AddError(int code, int line);
  int AddWarning(int code, int line);

  // Tracked allocation.
  void AddAdr(void* address, const char* label) { m_memList.AddAdr(address, label); }
  int RemoveAdr(void* address) { return m_memList.RemoveAdr(address); }
  void dlt(void* address) { m_memList.dlt(address); }
  void ListNotDltMemory() { m_memList.ListNotDltMemory(); }
  char* nwChar(int n, const char* label);
  short* nwShort(int n, const char* label);
  int* nwInt(int n, const char* label);
  float* nwFloat(int n, const char* label);
  double* nwDouble(int n, const char* label);
  void* nwPointer(int n, const char* label);
  void* nw(int elementSize, int n, const char* label);
  // Releases a tracked buffer and clears the pointer.
  template <typename T>
  void Release(T*& p) {
    if (p != nullptr) dlt(p);
    p = nullptr;
  }

  // Shared helpers.
  double LOG2(double x);
  int powInt(int a, int n);
  int getCurrentTime();
  int isValueClose(double a, double b, double tol);
  void DecodeMem(int len, void* buf, int key);
  void WriteToFile(FILE* file, int key, void* data, int len);
  void WriteIntToFile(FILE* file, int key, int value);
  void ReadFromFile(FILE* file, int key, void* dst, int len);
  void DirCat(char* path, const char* name);
  int createDir(char* path);

  // Exposure tables.
  int lookupExpIso(double level, int nodeNum, FlashAlgPLineNode* nodes, int* isoOut, int* expOut);
  int lookupExpIso(double level, PLine* table, int baseIso, int* isoOut, int* expOut);
  int lookUpPLineByIndex(PLine* table, int index, int baseIso, int* expOut, int* isoOut);
  int getCapExpLevelRange(double* minLevel, double* maxLevel);
  int getPfExpLevelRange(double* minLevel, double* maxLevel);
  int EVExp(FlashAlgExpPara* in, double ev, FlashAlgExpPara* out);
  int EVExpCap(FlashAlgExpPara* in, double ev, FlashAlgExpPara* out);

  // Statistics steps.
  int AddStaData10_sub(FlashAlgStaData* sta, FlashAlgExpPara* exp, int* more, FlashAlgExpPara* next,
                       bool end);
  int AddAEStaData10(FlashAlgStaData* sta, FlashAlgExpPara* exp, int* more, FlashAlgExpPara* next,
                     bool end);
  int AddPureStaData10(FlashAlgStaData* sta, FlashAlgExpPara* exp, int* more, FlashAlgExpPara* next,
                       bool end);
  void CalInitPureExp(const FlashAlgExpPara* from, FlashAlgExpPara* to);
  int CalAECoef();
  int CalPureCoef();
  void EstAe(double level);

  // Foreground and background segmentation.
  int BuildFbTable();
  int LowRefCheck(double* coef, int n);
  void ForegroundSegment(double* coef, int n, double* high, double* threshold, double* low);
  void ForegroundSegmentByKmean(double* sorted, int n, double* high, double* threshold, double* low);
  void CalFbWeightTable(double* sorted, int n, double high, double threshold, double low);
  void CalFbCoef(double* out, int n);
  int SimulateImage(double exp, double iso, double level, double* out, int n, double unused);
  // Integer table by linear interpolation; writes only out[0..outCount-1].
  void CreateWTab(int n, const int* xs, const int* ys, int* out, int outCount);

  // Capture estimation.
  void EstimateExposure(double exp, double iso, double level, double unused, int* fgY, int* bgY, int* fgOver,
                        int* bgOver);
  int CalFbWeightedY(double exp, double iso, double level, double unused);
  int CalHistStretchTargetY(double exp, double iso, double level, double unused);
  int CalFgTargetY();
  void EstimateBaseEV(FlashAlgEstPara* est);
  int EstimateDecreEV(FlashAlgEstPara* est);
  int EstimateIncreFlashEng(FlashAlgEstPara* est);
  void EstimateIncreEV(FlashAlgEstPara* est);
  void EstimateEVComp(FlashAlgEstPara* est);
  int DecideFaceExposure(FlashAlgFacePos* faces, FlashAlgEstPara* est);

  // Dual-flash decision.
  void doXrYrTuningOffset(const DUAL_FL_XY_COORDINATE_T* pSrcXrYr, DUAL_FL_XY_COORDINATE_T* pDesXrYr);
  uint32_t DecideFlashCombination(uint32_t duty);

  // Flash white balance.
  void ParameterRangeCheck(FLASH_AWB_TUNING_PARAM_T* tuning);
  void getDistanceInfo();
  void getAvgFlashContribute();
  void CalFgWeight();
  void getReflectionTblIdx(REFLECTION_TBL_IDX* idx);
  int calEachBlkWeight(int ratio, const REFLECTION_TBL_IDX* idx);
  uint32_t calLocationWeight(unsigned column, unsigned row);
  uint32_t GetYPrimeWeight(unsigned y);

  // Debug record.
  void fillDbgDataEstimate();
  void fillDbgDataFWB();

  // Strobe calibration.
  int StrobeCaliDataProc(int n, const int* vflash, const int* iflash, const float* res, int iWindow, int iExtra,
                         int* outNum, float* vOut, float* iOut);
  int SolveCircuit2(int n, const float* v, const float* i, const float* res, float vbat, int step, float* iPeak);
  void Smooth(int n, double* x, double* y, double w);
  int linest(int n, const double* x, const double* y, double* slope, double* intercept);

  // Dual-flash calibration.
  void InterpolateCalChannel(int CalNum, const double* pointValues, double* table, int totalStep, int totalStepLT,
                             const int* pointIdx, const short* dutyI, const short* dutyLtI, bool dualFlashEnable);

  // Simulation dump.
  int WriteSimData();
  // Writes the dump items to an open stream; 0.
  int WriteSimDataTo(FILE* fp);
  int ReadSimDataFromFile(const char* path, FlashBinHeader* header);
  // Loads a dump held in memory; 0, or -1 for a malformed dump (the object
  // is then unchanged).
  int ReadSimDataFromMem(const uint8_t* data, size_t size, FlashBinHeader* header);
  int ReadSimDataToTxt(const char* binPath, const char* txtPath, int* version);
  // Renders the loaded dump as text.
  void WriteSimText(FILE* fp, const FlashBinHeader& header);
  int Sim(const char* path, void* tuning, int useTuning, int saveBin, FlashAlgFacePos* faces);
  // Replays the loaded dump and estimates; 0, or -1 when it cannot be replayed.
  int ReplaySim(void* tuning, int useTuning, int saveBin, FlashAlgFacePos* faces);

  // Members.
  int32_t m_preflashBaseIso = 0;
  int32_t m_captureBaseIso = 0;
  PLine m_preflashPLine{};
  PLine m_capturePLine{};
  int32_t m_warningNum = 0;
  int32_t m_errorNum = 0;
  FLASH_DEBUG_INFO_T m_dbgInfo{};
  double m_fbTabX[5] = {0, 0, 0, 0, 0};
  double m_fbTabY[5] = {0, 0, 0, 0, 0};
  int32_t m_result[4] = {0, 0, 0, 0};
  char* m_debugFileName = nullptr;
  int32_t m_debugDataSize = 0;
  int32_t m_errTime[3], m_errCode[3], m_errLine[3];
  int32_t m_warnTime[3], m_warnCode[3], m_warnLine[3];
  int32_t m_estimateStartTime = 0, m_estimateEndTime = 0;
  float m_evComp = 0;
  double m_evCompGain = 1.0;
  int32_t m_aeTargetY = 600;
  int16_t* m_wTab = nullptr;
  int32_t m_wTabCount = 0;
  double* aeCoef = nullptr;
  double* pureCoef = nullptr;
  double* m_FB_Coef = nullptr;
  double* m_FB_Weight = nullptr;
  uint8_t* pBlockYStatus = nullptr;
  double* aeTempImg = nullptr;
  uint8_t* pAeBlockYStatus = nullptr;
  uint8_t* m_foregroundFlag = nullptr;
  char m_debugSubDir[256];
  char m_debugDir[256];
  int32_t m_defaultPreDuty = -1, m_defaultPreStep = -1;
  int32_t m_capMaxDuty = -1, m_capMaxStep = -1;
  int32_t m_capMinDuty = 0, m_capMinStep = 0;
  double m_pureEvSum = 0;
  int32_t m_isSaveSimBinFile = 0;
  int32_t m_defaultPreferences[kPrefCount];
  int32_t preferences[kPrefCount];
  int32_t mDualFLPreference[kDualCount];
  FlashAlgFacePos m_simFacePos[2];
  FlashAlgFacePos* m_simFacePosPtr = nullptr;
  int32_t m_flashAELog = 0;
  FlashAlgStrobeProfileM strobeProfile;
  int32_t m_minOverBlkNum = 0;
  int32_t m_underDarkSum = 0;
  int32_t m_baseEvOverCnt = 0, m_baseEvBgY = 0;
  int32_t m_aeFrameNum = 0;
  int32_t m_pureFrameNum = 0;
  int32_t m_frameActionCode = 0;
  FlashAlgFrame m_aeFrame[kMaxFrames];
  FlashAlgFrame m_pureFrame[kMaxFrames];
  FlashAlgPLineNode m_capPLineNode[kMaxPLineNodes];
  int32_t m_capPLineNodeNum = 0;
  FlashAlgPLineNode m_pfPLineNode[kMaxPLineNodes];
  int32_t m_pfPLineNodeNum = 0;
  int32_t m_pureMeanMax = 160;
  int32_t m_aeMinOverCnt = 0, m_pureMinOverCnt = 0;
  float m_fbWeightGain = 0, m_fbSizeFactor = 0, m_fbRefFactor = 0;
  // Estimation report.
  int32_t m_lowRefValue = 0, m_fgMinTargetY = 0, m_fgHistStretchTargetY = 0, m_fgTargetY = 0;
  int32_t m_estBgY = 0, m_estFgY = 0, m_aeFgOverCnt = 0, m_aeBgOverCnt = 0;
  int32_t m_estFgOverCnt = 0, m_estBgOverCnt = 0, m_estState = 0;
  int32_t m_baseEVx10 = 0, m_safetyEVx10 = 0, m_bgSuppressEVx10 = 0, m_finalDEVx10 = 0;
  int32_t m_backlitTrigger = 0, m_sceneLV = 0, m_backlitTriggerLV = 0;
  int32_t m_enablePreflashAE = 0;
  int32_t m_pureFrameFlag = 0;
  int32_t m_disable5EVStep = 0, m_preFlashPolicy = 0;
  int32_t m_decreEVPolicy = 0, m_yFaceTarget = 0;
  // Sized to the platform's longest property value.
  char m_propBuf[PROPERTY_VALUE_MAX];
  int32_t m_propValue = 0;
  // Strobe calibration.
  float vflash2[kCaliPoints];
  float iflash2[kCaliPoints];
  int32_t m_caliNum = 0;
  float m_stepRes[kCaliPoints];
  int32_t m_isCaliValid = 0;
  int32_t m_caliVbat = 0;
  int32_t m_firstAeExp = 0, m_firstAeIso = 0;
  FlashAlgExpPara m_resultCopy{};
  // Flash white balance: block count and predicted luminances.
  int32_t m_awbBlockNum = 0;
  uint32_t m_Y_Noflash[kMaxBlocks];
  uint32_t m_Y_flash[kMaxBlocks];
  double m_flashEng = 0;
  double m_flashMean = 0;
  double m_flashMeanChosen = 0;
  // Flash white balance: tuning, per-block tables and results.
  uint32_t m_flashRatio[kMaxBlocks];
  uint32_t m_sortedRatio[kMaxBlocks];
  uint32_t m_flashContribute[kMaxBlocks];
  int32_t m_avgFlashContribute = 0;
  int32_t m_reflectionWeight[kMaxBlocks];
  int32_t m_locationWeight[kMaxBlocks];
  int32_t m_ResultWeight[kMaxBlocks];
  int32_t m_FgWeight = 0;
  uint32_t m_Hr = 0, m_Lr = 0;
  int32_t m_Final_Weight = 0;
  FLASH_AWB_INIT_T m_flashAwbInit{};
  FLASH_AWB_INIT_T m_flashAwbTuning{};
  uint32_t m_flashAwbErr = 0;
  FlashAlgInputInfoStruct m_flashInfo{};
  int32_t m_flashDev = 0;
  // Dual-flash decision.
  int32_t m_Y_UpperBound = 0, m_Y_LowerBound = 0;
  DUAL_FL_XY_COORDINATE_T m_prefXrYr{}, m_awbXrYr{}, m_targetXrYr{};
  DUAL_FL_CANDIDATE_T m_candidates[kDualCandidates];
  double m_minDistance[kDualCandidates];
  int32_t m_candidateOrder[kDualCandidates];
  DUAL_FL_LAST_CANDIDATE_T m_lastCandidate{};
  int32_t m_FlashIndex = 0;
  int32_t m_decideDuty = 0;
  int32_t m_dualFlashLog = 0;
  int32_t m_bestDEVx10 = 0;
  // Dual-flash calibration colour tables, indexed like a dual-flash table.
  double m_calFlashR[kCaliDutyMax * kCaliDutyMax];
  double m_calFlashG[kCaliDutyMax * kCaliDutyMax];
  double m_calFlashB[kCaliDutyMax * kCaliDutyMax];
  FlashMemTracker m_memList;

 private:
  // Result of one evaluated step of the estimation chain.
  struct EvalStep {
    double ev;
    int fgY, bgY, fgOver, bgOver;
  };
  // Evaluates EV `ev` at normalised energy `eng` on the capture table.
  EvalStep Evaluate(double ev, double eng);
  // A step raising the EV adds no saturated foreground block and at most
  // the allowed share of newly saturated blocks.
  bool RaiseWithinOver(const FlashAlgEstPara& est, const EvalStep& s) const;
  // ... and stays at or below the foreground target.
  bool RaiseAcceptable(const FlashAlgEstPara& est, const EvalStep& s) const;
  // Steps the EV up by 0.1 from `first` while at most `maxEV`, at energy
  // `eng`, starting after `prev`; `darkRule` goes on through steps darker
  // than the backlit minimum.  `last` (may be null) receives the last
  // evaluated step.  Returns the chosen step.
  EvalStep RaiseEv(const FlashAlgEstPara& est, double first, double maxEV, double eng, EvalStep prev, bool darkRule,
                   EvalStep* last);
  // EV range of the capture table around the first ambient frame.
  void ChainRange(double* minEV, double* maxEV0);
  // True when a completed pre-flash series backs the coefficient arrays.
  bool SequenceReady() const;
  // Blocks of the main grid of the first ambient frame.
  int GridBlocks() const;
  // Foreground-weighted luminance of the last prediction in aeTempImg.
  int WeightedY(int n) const;
  // Weight of block i in the block weight table (1 outside the table).
  double TableWeight(int i) const;
  // Releases the per-sequence coefficient and classification arrays.
  void ReleaseSequenceArrays();
  // Refuses a frame record that the stored arrays cannot hold.
  bool CheckFrame(const FlashAlgStaData* sta, const FlashAlgExpPara* exp, int* blocks, int* extBlocks);
  // Stores the caller's frame in `frame`, with its extra-area counts when
  // `copyExt` (ambient frames); returns false when it cannot.
  bool StoreFrame(FlashAlgFrame* frame, const FlashAlgStaData* sta, const FlashAlgExpPara* exp,
                  int blocks, int extBlocks, bool copyExt, const char* label);
};

// Device singleton of flash device N.
template <EFLASH_ID_TYPE N>
class FlashAlgoMDev : public FlashAlgM {
 public:
  FlashAlgoMDev() : FlashAlgM(N) {}
  ~FlashAlgoMDev() override {}
};

}  // namespace NS3A
