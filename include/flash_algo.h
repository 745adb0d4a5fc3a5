// Flash algorithm library: records at the library boundary and the
// interface of the per-device flash object.
//
// One object per flash device (0 to 5), built by the first getInstance and
// kept until the process ends; settings, tables and results are the object's
// own.  The phase of the pre-flash series (the ambient and pre-flash steps of
// AddStaData10, their frame means and flags) is module-level state shared by
// all six devices and restarted by the first frame of each series.  Run one
// device's series, from that first frame to the last, before another
// device's starts: never interleaved frame by frame and never on two
// threads.  Flash_Awb_Init, DecideCalFlashComb and InterpolateCalData
// rewrite debug-log switches shared by all devices: never run them on two
// threads at once with another device's calls.
#pragma once

#include <stdint.h>

#include "awb_gain.h"

namespace NS3A {

// Flash device number, 0 to 5.  Devices 2 and 3 are dual-flash devices.
typedef int32_t EFLASH_ID_TYPE;

}  // namespace NS3A

// Exposure of the sensor and strobe.
struct FlashAlgExpPara {
  int32_t exp;      // exposure time, microseconds
  int32_t iso;      // sensitivity as ISO
  int32_t isFlash;  // 1 = strobe fires in this frame
  int32_t step;     // strobe step index
  int32_t duty;     // strobe duty index (pre-flash) or duty tick (capture)
};

// Luminance statistics of one frame.
struct FlashAlgStaData {
  int32_t blkRows;   // rows of the main block grid
  int32_t blkCols;   // columns of the main block grid
  int32_t extRows;   // rows of the extra area after the main grid (0 = none)
  int32_t extCols;   // columns of the extra area (0 = none)
  int16_t* data;     // main grid row by row, then the extra area
  double bitScale;   // factor onto the 10-bit scale
  int32_t bitDepth;  // bit depth of the caller's values
};

// One face of the face input of the capture estimation.
struct FlashAlgFaceEntry {
  int32_t X1;
  int32_t Y1;
  int32_t X2;
  int32_t Y2;
  int32_t Weight;  // percent
  double Block;
  double Ysum;
  double Ymean;
  int32_t inValid;
};

struct FlashAlgFacePos {
  FlashAlgFaceEntry face[9];
  int32_t faceFlashST;  // 0 none, 1 main face, 2 average of the faces
  int32_t faceCNT;
  double sumWeight;
  double yMainFace;
  double yAvgFace;
  int32_t inValid;
};

// One node of a node-form exposure table.
struct FlashAlgPLineNode {
  int32_t iso;
  int32_t exp;  // microseconds
};

// One node of a table-form exposure table.
struct PLineNode16 {
  int32_t exp;         // microseconds
  int32_t sensorGain;  // 1024 = 1x
  int32_t ispGain;     // 1024 = 1x
  int32_t reserved;
};

// Table-form exposure table.
struct PLine {
  int32_t nodeNum;
  int32_t reserved[3];
  PLineNode16* nodes;
};

// Scene white-balance information for the dual-flash choice.
struct FlashAlgInputInfoStruct {
  AWB_GAIN_T awbGain;
  AWB_GAIN_T awbPrefGain;
  int32_t infoWord6;
  int32_t infoWord7;
  int32_t rotCos;
  int32_t rotSin;
  int32_t rotUnit;
};

// Tuning record of the flash preferences (46 words).
struct FLASH_TUNING_PARA {
  int32_t yTarget;
  int32_t fgWIncreaseLevelbySize;
  int32_t fgWIncreaseLevelbyRef;
  int32_t ambientRefAccuracyRatio;
  int32_t flashRefAccuracyRatio;
  int32_t backlightAccuracyRatio;
  int32_t backlightUnderY;
  int32_t backlightWeakRefRatio;
  int32_t safetyExp;
  int32_t maxUsableISO;
  int32_t yTargetWeight;
  int32_t lowReflectanceThreshold;
  int32_t flashReflectanceWeight;
  int32_t bgSuppressMaxDecreaseEV;
  int32_t bgSuppressMaxOverExpRatio;
  int32_t fgEnhanceMaxIncreaseEV;
  int32_t fgEnhanceMaxOverExpRatio;
  int32_t isFollowCapPline;
  int32_t histStretchMaxFgYTarget;
  int32_t histStretchBrightestYTarget;
  int32_t fgSizeShiftRatio;
  int32_t backlitPreflashTriggerLV;
  int32_t backlitMinYTarget;
  int32_t enablePreflashAE;
  int32_t minstameanpass;
  int32_t yDecreEVTarget;
  int32_t yFaceTarget;
  int32_t cfgFlashPolicy;
  // Dual-flash preferences.
  int32_t toleranceEV_pos;
  int32_t toleranceEV_neg;
  int32_t XYWeighting;
  int32_t useAwbPreferenceGain;
  int32_t envOffsetIndex[4];
  int32_t envXrOffsetValue[4];
  int32_t envYrOffsetValue[4];
  int32_t VarianceTolerance;
  int32_t ChooseColdOrWarm;
};

// Strobe profile as the caller passes it.
struct FlashAlgStrobeProfile {
  float caliIso;
  int32_t caliExp;
  float caliDistance;
  int32_t dutyNum;
  int32_t stepNum;
  int32_t dutyTickNum;
  int32_t stepTickNum;
  int32_t* dutyTick;    // duty value of each column
  int32_t* stepTick;    // step value of each row
  float* engTab;        // stepTickNum rows of dutyTickNum energies
  float pfEng;          // pre-flash energy
  // White-balance gain of each duty for the dual-flash colour choice; may be
  // null.  It holds dutyNum entries (a dutyNum above dutyTickNum, the energy
  // table or 1600 is first bounded to them) and is indexed by duty tick:
  // the energy of column i takes awbGainTab[dutyTick[i]], never
  // awbGainTab[i].  The table carries no size, so it is read only at
  // indices 0 .. dutyNum - 1; a column whose tick is negative or at least
  // dutyNum gets the neutral gain {512, 512, 512}.  setFlashProfile logs
  // one error line ("duty ticks outside the gain table") for each profile
  // it is given with such ticks; nothing is logged per frame.  Columns with
  // the neutral gain all show the colour choice one and the same colour, so
  // among them its choice no longer follows the scene.
  AWB_GAIN_T* awbGainTab;
};

// Limits of a duty and step search; -1 = no limit.
struct FlashAlgStrobeLim {
  int32_t minStep;
  int32_t maxStep;
  int32_t minDuty;
  int32_t maxDuty;
};

// Flash debug record: 1613 (tag, value) pairs.
#define FLASH_DEBUG_TAG_NUM 1613
struct FLASH_DEBUG_TAG_T {
  int32_t tag;
  int32_t value;
};
struct FLASH_DEBUG_INFO_T {
  FLASH_DEBUG_TAG_T Tag[FLASH_DEBUG_TAG_NUM];
};

// Flash white-balance tuning (34 words, compared as unsigned).
struct FLASH_AWB_TUNING_PARAM_T {
  uint32_t ForeGroundPercentage;
  uint32_t BackGroundPercentage;
  uint32_t FgPercentage_Th1;  // thresholds of the average flash contribution
  uint32_t FgPercentage_Th2;
  uint32_t FgPercentage_Th3;
  uint32_t FgPercentage_Th4;
  uint32_t FgPercentage_Th1_Val;  // foreground weight at each threshold, 100 = 1x
  uint32_t FgPercentage_Th2_Val;
  uint32_t FgPercentage_Th3_Val;
  uint32_t FgPercentage_Th4_Val;
  uint32_t location_map_th1;  // closeness to the frame centre, 0..100
  uint32_t location_map_th2;
  uint32_t location_map_th3;
  uint32_t location_map_th4;
  uint32_t location_map_val1;  // location weight at each threshold
  uint32_t location_map_val2;
  uint32_t location_map_val3;
  uint32_t location_map_val4;
  uint32_t SelfTuningFbBgWeightTbl;  // 1: reflection weights from FgBgTbl_Y0..Y5
  uint32_t FgBgTbl_Y0;               // reflection weights, 100 = 1x
  uint32_t FgBgTbl_Y1;
  uint32_t FgBgTbl_Y2;
  uint32_t FgBgTbl_Y3;
  uint32_t FgBgTbl_Y4;
  uint32_t FgBgTbl_Y5;
  uint32_t YPrimeWeightTh[5];  // flash luminance thresholds
  uint32_t YPrimeWeight[4];    // luminance weights, 10 = 1x
};

// Flash white-balance initialisation record.
struct FLASH_AWB_INIT_T {
  FLASH_AWB_TUNING_PARAM_T flash_awb_tuning_param;
  float groupValues[19][3];  // stored and reported only
};

// One combination of a calibration plan: duty index of each LED, -1 = off.
struct FlashCaliComb {
  int32_t duty;    // first LED
  int32_t dutyLT;  // second LED
};

// Calibration plan: up to seven combinations to measure.
struct ChooseResult {
  FlashCaliComb comb[7];
};

// One measured calibration combination.
struct CalData {
  double LumaY;
  double R;
  double G;
  double B;
  int32_t Rgain;  // 512 = 1x
  int32_t Ggain;
  int32_t Bgain;
  int32_t duty;    // first LED, -1 = off
  int32_t dutyLT;  // second LED, -1 = off
};

// Result codes besides 0.
enum {
  FLASH_ERR_FILE = -1,              // dump or text file missing, unwritable or malformed
  FLASH_ERR_NOT_IN_LIST = -100,     // tracked address not found
  FLASH_ERR_NO_PRE_DUTY = -101,     // pre-flash duty or step never set
  FLASH_ERR_CONFIG = -102,          // configuration check failed
  FLASH_ERR_NO_PLINE = -103,        // exposure tables never set
  FLASH_ERR_NO_CALI = -104,         // no strobe calibration curve
  FLASH_ERR_BAD_INPUT = -110,       // caller record outside the supported bounds
};

// Result codes of DecideCalFlashComb and InterpolateCalData.  They are the
// calibration's own codes: 0x80000001, 0x80000004, 0x80000005, 0x80000006,
// 0x80000008 and 0x80000009 carry the same bits as status words of
// qvn_algo_status.h (E_QVN_NOT_IMPLEMENTED, E_QVN_UNSUPPORTED_FEATURE,
// E_QVN_INVALID_PARAM, E_QVN_WORKBUF_TOO_SMALL, E_QVN_WORKBUF_OR_FORMAT,
// E_QVN_NULL_PROC_INFO) but mean what is written here; never read them as
// those status words.
enum : int32_t {
  FLASH_CALI_ERR_PLAN = static_cast<int32_t>(0x80000001u),         // plan size, table size or layout
  FLASH_CALI_ERR_LUMA_RANGE = static_cast<int32_t>(0x80000002u),   // a luminance out of range
  FLASH_CALI_ERR_LUMA_ORDER = static_cast<int32_t>(0x80000003u),   // luminance order, or "off" too bright
  FLASH_CALI_ERR_GAIN_RANGE = static_cast<int32_t>(0x80000004u),   // a measured gain out of range
  FLASH_CALI_ERR_WB_ORDER = static_cast<int32_t>(0x80000005u),     // white-balance order wrong
  FLASH_CALI_ERR_YTAB_RANGE = static_cast<int32_t>(0x80000006u),   // a coarse table value out of range
  FLASH_CALI_ERR_YTAB_DROP = static_cast<int32_t>(0x80000007u),    // a coarse table value drops by over 1/4
  FLASH_CALI_ERR_GOLDEN_RANGE = static_cast<int32_t>(0x80000008u), // a golden gain out of range
  FLASH_CALI_ERR_GOLDEN_ORDER = static_cast<int32_t>(0x80000009u), // golden order, middle vs second LED
};

namespace NS3A {

class FlashAlg {
 public:
  virtual ~FlashAlg() {}

  static FlashAlg* getInstance(int eFlashDev);

  // Capture of a completed pre-flash series: exposure time and ISO on the
  // capture table (the first ambient frame's without one), isFlash 1, step
  // 0, duty a duty tick of the profile; *isLowRef 1 when the scene gives no
  // usable flash reflectance, else 0.
  virtual void Estimate(FlashAlgExpPara* out, FlashAlgFacePos* faces, int* isLowRef) = 0;
  virtual int Reset() = 0;
  virtual int ResetIntermediate() = 0;
  virtual int ResetReport() = 0;
  virtual int AddStaData10(FlashAlgStaData* sta, FlashAlgExpPara* exp, int* more,
                           FlashAlgExpPara* next, bool end) = 0;
  virtual int CalFirstEquAEPara(FlashAlgExpPara* ambient, FlashAlgExpPara* first) = 0;
  virtual int setStrobeMaxDutyStep(int preDuty, int preStep, int capMaxDuty, int capMaxStep,
                                   int unused1, int unused2) = 0;
  virtual int setStrobeMinDutyStep(int unused, int capMinDuty, int capMinStep) = 0;
  virtual int setFlashProfile(FlashAlgStrobeProfile* profile) = 0;
  virtual int setCapturePLine(int nodeNum, FlashAlgPLineNode* nodes) = 0;
  virtual int setPreflashPLine(int nodeNum, FlashAlgPLineNode* nodes) = 0;
  virtual int setCapturePLine(PLine* table, int baseIso) = 0;
  virtual int setPreflashPLine(PLine* table, int baseIso) = 0;
  virtual int setEVComp(float ev) = 0;
  virtual int setEVCompEx(float ev, float targetY, float unused) = 0;
  virtual float calFlashEng(int duty, int step) = 0;
  virtual int setCaliData(int n, int* step, int* vflash, int* iflash, int iWindow, int iExtra) = 0;
  virtual int calStepDuty(int vbat, int iLimit, int iTarget, int* step, int* duty) = 0;
  virtual int setWTable256(int rows, int cols, short* table) = 0;
  virtual int setDefaultPreferences() = 0;
  virtual int setTuningPreferences(FLASH_TUNING_PARA* tuning, int sceneLV) = 0;
  virtual void setFlashInfo(FlashAlgInputInfoStruct* info) = 0;
  virtual int setIsSaveSimBinFile(int save) = 0;
  virtual int setDebugDir(const char* dir, const char* subDir) = 0;
  virtual void getLastErr(int* time, int* code, int* line) = 0;
  virtual void getLastWarning(int* time, int* code, int* line) = 0;
  virtual void getDbgData(FLASH_DEBUG_INFO_T* info) = 0;
  virtual int checkInputParaError(int* capacity, int* list) = 0;
  virtual void setDebugDataSize(int size) = 0;
  virtual int Flash_Awb_Init(FLASH_AWB_INIT_T& init) = 0;
  // *weight: the flash's share of the capture's light, in percent (0..100).
  virtual int Flash_Awb_Algo(unsigned int* weight) = 0;
  virtual int DecideCalFlashComb(int CalNum, short* yTab, int n, int nLT, ChooseResult* result,
                                 bool dualFlashEnable) = 0;
  virtual int InterpolateCalData(int CalNum, short* dutyI, short* dutyLtI, CalData* pCalData,
                                 short* yTab, AWB_GAIN_T* goldenGain, int n, int nLT,
                                 AWB_GAIN_T* outGain, short* outY, bool dualFlashEnable) = 0;
};

}  // namespace NS3A
