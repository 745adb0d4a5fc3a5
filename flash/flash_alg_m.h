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

class FlashAlgM : public FlashAlg {
 public:
  // Fixed capacities of the stored sequence.
  static constexpr int kMaxFrames = 10;
  static constexpr int kMaxPLineNodes = 10;
  static constexpr int kMaxBlocks = 432;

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
  int Flash_Awb_Algo(unsigned int* gains) override;
  int DecideCalFlashComb(int num, short* tab, int a, int b, ChooseResult* result, bool flag) override;
  int InterpolateCalData(int num, short* a, short* b, CalData* cal, short* c, AWB_GAIN_T* gains, int d,
                         int e, AWB_GAIN_T* out, short* f, bool flag) override;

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

  // Members.
  int32_t m_preflashBaseIso = 0;
  int32_t m_captureBaseIso = 0;
  PLine m_preflashPLine{};
  PLine m_capturePLine{};
  int32_t m_warningNum = 0;
  int32_t m_errorNum = 0;
  FLASH_DEBUG_INFO_T m_dbgInfo{};
  int32_t m_result[4] = {0, 0, 0, 0};
  char* m_debugFileName = nullptr;
  int32_t m_debugDataSize = 0;
  int32_t m_errTime[3], m_errCode[3], m_errLine[3];
  int32_t m_warnTime[3], m_warnCode[3], m_warnLine[3];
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
  int32_t m_defaultPreferences[kPrefCount];
  int32_t preferences[kPrefCount];
  int32_t mDualFLPreference[kDualCount];
  int32_t m_flashAELog = 0;
  FlashAlgStrobeProfileM strobeProfile;
  int32_t m_minOverBlkNum = 0;
  int32_t m_underDarkSum = 0;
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
  int32_t m_backlitTrigger = 0, m_sceneLV = 0, m_backlitTriggerLV = 0;
  int32_t m_enablePreflashAE = 0;
  int32_t m_pureFrameFlag = 0;
  int32_t m_disable5EVStep = 0, m_preFlashPolicy = 0;
  int32_t m_decreEVPolicy = 0, m_yFaceTarget = 0;
  // Sized to the platform's longest property value.
  char m_propBuf[PROPERTY_VALUE_MAX];
  int32_t m_propValue = 0;
  int32_t m_firstAeExp = 0, m_firstAeIso = 0;
  FlashAlgInputInfoStruct m_flashInfo{};
  int32_t m_flashDev = 0;
  FlashMemTracker m_memList;

 private:
  // Refuses a frame record that the stored arrays cannot hold.
  bool CheckFrame(const FlashAlgStaData* sta, const FlashAlgExpPara* exp, int* blocks, int* extBlocks);
  // Stores the caller's frame in `frame`; returns false when it cannot.
  bool StoreFrame(FlashAlgFrame* frame, const FlashAlgStaData* sta, const FlashAlgExpPara* exp,
                  int blocks, int extBlocks, bool copyExt, const char* label);
  int LogNotAvailable(const char* name, int line);
};

// Device singleton of flash device N.
template <EFLASH_ID_TYPE N>
class FlashAlgoMDev : public FlashAlgM {
 public:
  FlashAlgoMDev() : FlashAlgM(N) {}
  ~FlashAlgoMDev() override {}
};

}  // namespace NS3A
