// Flash white-balance weighting: the share of the capture's light that the
// flash contributes, weighted by reflectance, position and brightness.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "flash_alg_m.h"
#include "flash_log.h"

namespace NS3A {

namespace {

constexpr char kAwbTag[] = "FlashAwb";

// Library-wide debug switch, set by the last Flash_Awb_Init of any object.
int32_t s_flashAwbLog = 0;

// Error bits OR'd into m_flashAwbErr. Each check keeps going with a fallback value instead of
// stopping, so the mask collects every fallback taken in one run, and fillDbgDataFWB writes it
// into the debug record.
enum : uint32_t {
  kErrFgBgPercent = 0x1,
  kErrFgThreshold = 0x2,
  kErrLocationMap = 0x4,
  kErrReflectionTbl = 0x8,
  kErrYPrime = 0xF,
  kErrZeroExposure = 0x20,
  kErrRatioLevels = 0x40,
  kErrNoBlocks = 0x80,
  kErrDivideByZero = 0x100,
  kErrReflectionIdx = 0x200,
  kErrZeroWeight = 0x400,
};

// AWB_LOGI always prints. AWB_LOGD prints only when s_flashAwbLog is nonzero, and its do-while
// wrapper lets it stand as one statement after an unbraced if.
#define AWB_LOGI(...) platform_log_print('I', kAwbTag, __VA_ARGS__)
#define AWB_LOGD(...)                                          \
  do {                                                         \
    if (s_flashAwbLog != 0) platform_log_print('D', kAwbTag, __VA_ARGS__); \
  } while (0)

// Saturating conversion of a prediction onto the unsigned block scale.
uint32_t ToU32(double v) {
  // The negated test also sends NaN to 0, along with zero and negatives. Values at or above 2^32-1
  // clamp to the maximum, and everything else truncates, so 3.7 gives 3.
  if (!(v > 0)) return 0;
  return v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

// Each element must exceed the one before it, so {2,5,5,15} fails at k = 2. With n of 0 or 1 the
// result is true.
bool StrictlyRising(const uint32_t* v, int n) {
  for (int k = 1; k < n; ++k) {
    if (v[k] <= v[k - 1]) return false;
  }
  return true;
}

// Logs the scalar tuning fields in record order (debug switch on).
void LogTuning(const FLASH_AWB_TUNING_PARAM_T& t) {
  if (s_flashAwbLog == 0) return;
  // The fields from ForeGroundPercentage to FgBgTbl_Y5 are read as 25 consecutive uint32_t words,
  // so this name list must follow the record's field order.
  static const char* const kNames[] = {
      "ForeGroundPercentage", "BackGroundPercentage", "FgPercentage_Th1", "FgPercentage_Th2",
      "FgPercentage_Th3",     "FgPercentage_Th4",     "FgPercentage_Th1_Val", "FgPercentage_Th2_Val",
      "FgPercentage_Th3_Val", "FgPercentage_Th4_Val", "location_map_th1", "location_map_th2",
      "location_map_th3",     "location_map_th4",     "location_map_val1", "location_map_val2",
      "location_map_val3",    "location_map_val4",    "SelfTuningFbBgWeightTbl", "FgBgTbl_Y0",
      "FgBgTbl_Y1",           "FgBgTbl_Y2",           "FgBgTbl_Y3",        "FgBgTbl_Y4",
      "FgBgTbl_Y5"};
  const uint32_t* w = &t.ForeGroundPercentage;
  for (size_t i = 0; i < sizeof(kNames) / sizeof(kNames[0]); ++i) {
    platform_log_print('D', kAwbTag, "[ParameterRangeCheck] %s = %d\n", kNames[i], static_cast<int>(w[i]));
  }
  const uint32_t* th = t.YPrimeWeightTh;
  platform_log_print('D', kAwbTag, "[ParameterRangeCheck] YPrimeWeightTh = ( %d, %d, %d, %d, %d)\n",
                     static_cast<int>(th[0]), static_cast<int>(th[1]), static_cast<int>(th[2]),
                     static_cast<int>(th[3]), static_cast<int>(th[4]));
}

// Logs a per-block image in lines of 24 values (debug switch on).
template <typename T>
void LogImage(const char* title, const T* v, int n) {
  if (s_flashAwbLog == 0) return;
  platform_log_print('D', kAwbTag, "%s", title);
  for (int i = 0; i < n; i += 24) {
    // Each value takes at most 13 characters ("-2147483648, "), so the buffer fits 24 values plus
    // the newline and terminator.
    char line[24 * 13 + 4];
    size_t used = 0;
    for (int k = i; k < n && k < i + 24; ++k) {
      used += static_cast<size_t>(snprintf(line + used, sizeof(line) - used, "%d, ", static_cast<int>(v[k])));
    }
    snprintf(line + used, sizeof(line) - used, "\n");
    platform_log_print('D', kAwbTag, "%s", line);
  }
}

}  // namespace

int getFlashAwb_revision() { return kFlashAwbRevision; }

// Repairs the tuning in place. Each group is checked on its own; an out-of-range group is replaced
// whole by built-in defaults and sets its error bit, and the other groups keep their values.
void FlashAlgM::ParameterRangeCheck(FLASH_AWB_TUNING_PARAM_T* t) {
  LogTuning(*t);
  static const char kPrefix[] = "Error- ParameterRangeCheck(): Tuning Parameters Out of range - ";
  // Foreground must be at most 50 and background at least 50. Failing either resets both, so 60/95
  // becomes 9/95.
  if (t->ForeGroundPercentage > 50 || t->BackGroundPercentage <= 49) {
    t->ForeGroundPercentage = 9;
    t->BackGroundPercentage = 95;
    m_flashAwbErr |= kErrFgBgPercent;
    AWB_LOGI("%sForeGroundPercentage, BackGroundPercentage\n", kPrefix);
  }
  if (!StrictlyRising(&t->FgPercentage_Th1, 4)) {
    t->FgPercentage_Th1 = 2;
    t->FgPercentage_Th2 = 5;
    t->FgPercentage_Th3 = 10;
    t->FgPercentage_Th4 = 15;
    m_flashAwbErr |= kErrFgThreshold;
    AWB_LOGI("%sFgPercentage_Thx\n", kPrefix);
  }
  const uint32_t* val = &t->FgPercentage_Th1_Val;
  // The four values are checked only against an upper bound, not for order, unlike the location
  // values below.
  if (val[0] >= 2000 || val[1] >= 2000 || val[2] >= 2000 || val[3] >= 2000) {
    t->FgPercentage_Th1_Val = 200;
    t->FgPercentage_Th2_Val = 250;
    t->FgPercentage_Th3_Val = 300;
    t->FgPercentage_Th4_Val = 350;
    m_flashAwbErr |= kErrFgThreshold;
    AWB_LOGI("%sFgPercentage_Thx_Val\n", kPrefix);
  }
  if (!StrictlyRising(&t->location_map_th1, 4)) {
    t->location_map_th1 = 10;
    t->location_map_th2 = 20;
    t->location_map_th3 = 40;
    t->location_map_th4 = 50;
    m_flashAwbErr |= kErrLocationMap;
    AWB_LOGI("%slocation_map_thx\n", kPrefix);
  }
  const uint32_t* loc = &t->location_map_val1;
  // Location values must not decrease and the last must be at most 500. The thresholds were
  // checked separately above.
  if (loc[1] < loc[0] || loc[2] < loc[1] || loc[3] < loc[2] || loc[3] > 500) {
    t->location_map_val1 = 100;
    t->location_map_val2 = 110;
    t->location_map_val3 = 130;
    t->location_map_val4 = 150;
    m_flashAwbErr |= kErrLocationMap;
    AWB_LOGI("%slocation_map_valx\n", kPrefix);
  }
  const uint32_t* tbl = &t->FgBgTbl_Y0;
  // A bad table leaves the Y values as they are. Switching self-tuning off makes
  // getReflectionTblIdx derive its Y values from m_FgWeight instead.
  if (t->SelfTuningFbBgWeightTbl > 1 || *std::max_element(tbl, tbl + 6) > 2000) {
    t->SelfTuningFbBgWeightTbl = 0;
    m_flashAwbErr |= kErrReflectionTbl;
    AWB_LOGI("%sFgBgTbl_Yx\n", kPrefix);
  }
  if (*std::max_element(t->YPrimeWeightTh, t->YPrimeWeightTh + 5) > 256) {
    static const uint32_t kTh[5] = {5, 9, 11, 13, 15};
    memcpy(t->YPrimeWeightTh, kTh, sizeof(kTh));
    m_flashAwbErr |= kErrYPrime;
    AWB_LOGI("%sYPrimeWeightTh\n", kPrefix);
  }
  if (*std::max_element(t->YPrimeWeight, t->YPrimeWeight + 4) > 10) {
    // A weight of 10 cancels the division by 10 in Flash_Awb_Algo, so this reset makes brightness
    // leave the weight unchanged.
    for (uint32_t& w : t->YPrimeWeight) w = 10;
    m_flashAwbErr |= kErrYPrime;
    AWB_LOGI("%sYPrimeWeight\n", kPrefix);
  }
}

// The tuning is repaired before it is copied. Both copies therefore hold the repaired values:
// m_flashAwbInit is dumped into the debug record, and m_flashAwbTuning is read by the algorithm.
// The function always returns 0.
int FlashAlgM::Flash_Awb_Init(FLASH_AWB_INIT_T& init) {
  AWB_LOGI("[Flash Awb] In Flash_Awb_Init() %d %d %d %d %d %d\n", 7511001, 7512001, 7481001,
           kFlashCalibrationRevision, kFlashAwbRevision, 5363001);
  // The switch is shared by all objects, so the last object to initialise sets it for every one of
  // them.
  s_flashAwbLog = flash_property_get("debug.FlashAwbAlgoLog.enable", 0);
  AWB_LOGI("[Flash Awb] In Flash_Awb_Init()\n");
  m_flashAwbErr = 0;
  ParameterRangeCheck(&init.flash_awb_tuning_param);
  m_flashAwbInit = init;
  m_flashAwbTuning = init;
  return 0;
}

// Computes the mean flash-contribution percent over the blocks; contributions 10, 20 and 30 over 3
// blocks give 20. A zero block count is replaced by kMaxBlocks so the division is defined, and
// this is flagged.
void FlashAlgM::getAvgFlashContribute() {
  if (m_awbBlockNum == 0) {
    m_awbBlockNum = kMaxBlocks;
    m_flashAwbErr |= kErrNoBlocks;
    AWB_LOGI("Error -getAvgFlashContribute(): Total block zero\n");
  }
  uint32_t sum = 0;
  for (int i = 0; i < m_awbBlockNum; ++i) sum += m_flashContribute[i];
  m_avgFlashContribute = static_cast<int32_t>(sum / static_cast<uint32_t>(m_awbBlockNum));
}

// Reads the ratios at the foreground and background percentiles of the ascending m_sortedRatio
// list, giving the low level Lr and the high level Hr. With 432 blocks and 9/95, lowIdx is 38 and
// upIdx is 410.
void FlashAlgM::getDistanceInfo() {
  const FLASH_AWB_TUNING_PARAM_T& t = m_flashAwbTuning.flash_awb_tuning_param;
  const uint64_t n = static_cast<uint64_t>(m_awbBlockNum);
  // Percentages above 100 would index past the blocks: the last block bounds them.
  const uint32_t lowIdx = static_cast<uint32_t>(std::min<uint64_t>(n * t.ForeGroundPercentage / 100, n - 1));
  const uint32_t upIdx = static_cast<uint32_t>(std::min<uint64_t>(n * t.BackGroundPercentage / 100, n - 1));
  m_Hr = m_sortedRatio[upIdx];
  m_Lr = m_sortedRatio[lowIdx];
  AWB_LOGD("LowThr[%d],  UpThr[%d], Hr[%d], Lr[%d]\n", lowIdx, upIdx, m_Hr, m_Lr);
  // A flat ratio spread falls back to the overall minimum and maximum. These may still be equal,
  // and calEachBlkWeight then rejects the table.
  if (m_Lr >= m_Hr) {
    m_flashAwbErr |= kErrRatioLevels;
    AWB_LOGI("Error - getDistanceInfo(): Lr > Hr\n");
    m_Lr = m_sortedRatio[0];
    m_Hr = m_sortedRatio[n - 1];
    AWB_LOGD("[Err] LowThr[%d],  UpThr[%d], Hr[%d], Lr[%d]\n", lowIdx, upIdx, m_Hr, m_Lr);
  }
}

// Maps the average contribution through four thresholds by piecewise linear interpolation, clamped
// at both ends. With thresholds 2,5,10,15, values 200,250,300,350 and an average of 7, the result
// is 250+50*2/5 = 270.
void FlashAlgM::CalFgWeight() {
  const FLASH_AWB_TUNING_PARAM_T& t = m_flashAwbTuning.flash_awb_tuning_param;
  const int64_t th[4] = {static_cast<int32_t>(t.FgPercentage_Th1), static_cast<int32_t>(t.FgPercentage_Th2),
                         static_cast<int32_t>(t.FgPercentage_Th3), static_cast<int32_t>(t.FgPercentage_Th4)};
  const int64_t v[4] = {static_cast<int32_t>(t.FgPercentage_Th1_Val), static_cast<int32_t>(t.FgPercentage_Th2_Val),
                        static_cast<int32_t>(t.FgPercentage_Th3_Val), static_cast<int32_t>(t.FgPercentage_Th4_Val)};
  const int64_t a = m_avgFlashContribute;
  int64_t w = v[0];
  // Equal adjacent thresholds would divide by zero; in that case the weight stays at the first
  // value.
  if (th[0] == th[1] || th[1] == th[2] || th[2] == th[3]) {
    m_flashAwbErr |= kErrDivideByZero;
    AWB_LOGI("Error - CalFgWeight(): FgPercentage_Thx error\n");
  } else if (a <= th[0]) {
    w = v[0];
  } else if (a <= th[1]) {
    w = v[0] + (v[1] - v[0]) * (a - th[0]) / (th[1] - th[0]);
  } else if (a <= th[2]) {
    w = v[1] + (v[2] - v[1]) * (a - th[1]) / (th[2] - th[1]);
  } else if (a <= th[3]) {
    w = v[2] + (v[3] - v[2]) * (a - th[2]) / (th[3] - th[2]);
  } else {
    w = v[3];
  }
  m_FgWeight = static_cast<int32_t>(w);
}

// Places five X knots at Lr, the quarter points and Hr. For example, Lr=300 and Hr=700 give
// 300,400,500,600,700.
void FlashAlgM::getReflectionTblIdx(REFLECTION_TBL_IDX* idx) {
  const FLASH_AWB_TUNING_PARAM_T& t = m_flashAwbTuning.flash_awb_tuning_param;
  const uint32_t m = (m_Lr + m_Hr) / 2;
  idx->X0 = static_cast<int32_t>(m_Lr);
  idx->X1 = static_cast<int32_t>((m_Lr + m) / 2);
  idx->X2 = static_cast<int32_t>(m);
  idx->X3 = static_cast<int32_t>((m_Hr + m) / 2);
  idx->X4 = static_cast<int32_t>(m_Hr);
  if (t.SelfTuningFbBgWeightTbl == 1) {
    idx->Y0 = static_cast<int32_t>(t.FgBgTbl_Y0);
    idx->Y1 = static_cast<int32_t>(t.FgBgTbl_Y1);
    idx->Y2 = static_cast<int32_t>(t.FgBgTbl_Y2);
    idx->Y3 = static_cast<int32_t>(t.FgBgTbl_Y3);
    idx->Y4 = static_cast<int32_t>(t.FgBgTbl_Y4);
    idx->Y5 = static_cast<int32_t>(t.FgBgTbl_Y5);
    return;
  }
  // The derived Y values mirror around 100 on a ratio scale. With f=400, w=sqrt(4)*100=200, so Y
  // is 0, 25, 50, 100, 200, 400, and low-ratio blocks get weights below 100.
  const int32_t f = m_FgWeight;
  const int32_t w = SaturatingTruncate<int32_t>(sqrt(f / 100.0) * 100);
  idx->Y0 = 0;
  idx->Y1 = f != 0 ? 10000 / f : 0;
  idx->Y2 = w != 0 ? 10000 / w : 0;
  idx->Y3 = 100;
  idx->Y4 = w;
  idx->Y5 = f;
}

// Interpolates between six knots, with (0, Y0) added before X0. For example, with the table above,
// ratio 450 stops at k=3 and gives 50+50*(450-400)/100 = 75. A zero X0 or knots that do not rise
// return the neutral weight 100.
int FlashAlgM::calEachBlkWeight(int ratio, const REFLECTION_TBL_IDX* idx) {
  const int64_t x[6] = {0, idx->X0, idx->X1, idx->X2, idx->X3, idx->X4};
  const int64_t y[6] = {idx->Y0, idx->Y1, idx->Y2, idx->Y3, idx->Y4, idx->Y5};
  if (idx->X0 == 0 || !(x[1] < x[2] && x[2] < x[3] && x[3] < x[4] && x[4] < x[5])) {
    m_flashAwbErr |= kErrReflectionIdx;
    AWB_LOGI("Error - calEachBlkWeight(): Error pReflectIdx\n");
    return 100;
  }
  // Ratios at or above X4 take Y5 without interpolation.
  if (ratio >= x[5]) return static_cast<int>(y[5]);
  int k = 1;
  while (k < 5 && ratio >= x[k]) ++k;
  const int64_t v = y[k - 1] + (y[k] - y[k - 1]) * (ratio - x[k - 1]) / (x[k] - x[k - 1]);
  return static_cast<int>(v);
}

// Weights a block by how close it is to the grid centre. Because |c2-column| ≤ c2 and |r2-row| ≤
// r2, dist lies in 0..1 and u = 100-dist*100 lies in 0..100. For a 24×18 grid, block (12,9) gets
// u=100 and takes val4, and corner (0,0) gets u=0 and takes val1.
uint32_t FlashAlgM::calLocationWeight(unsigned column, unsigned row) {
  const FLASH_AWB_TUNING_PARAM_T& t = m_flashAwbTuning.flash_awb_tuning_param;
  const int64_t c2 = m_aeFrame[0].sta.blkCols / 2;
  const int64_t r2 = m_aeFrame[0].sta.blkRows / 2;
  const uint64_t th[4] = {t.location_map_th1, t.location_map_th2, t.location_map_th3, t.location_map_th4};
  const uint64_t val[4] = {t.location_map_val1, t.location_map_val2, t.location_map_val3, t.location_map_val4};
  const int64_t denom = c2 * c2 + r2 * r2;
  // Thresholds that do not rise, or an empty grid, would divide by zero. In that case the first
  // location value is returned.
  if (!(th[0] < th[1] && th[1] < th[2] && th[2] < th[3]) || denom == 0) {
    m_flashAwbErr |= kErrDivideByZero;
    AWB_LOGI("Error -calLocationWeight(): divided by zero\n");
    return static_cast<uint32_t>(val[0]);
  }
  const int64_t dc = c2 - static_cast<int64_t>(column);
  const int64_t dr = r2 - static_cast<int64_t>(row);
  const double dist = sqrt(static_cast<double>(dc * dc + dr * dr) / static_cast<double>(denom));
  const uint64_t u = 100u - static_cast<uint32_t>(ToU32(dist * 100));
  uint64_t w;
  if (u <= th[0]) {
    w = val[0];
  } else if (u <= th[1]) {
    w = val[0] + (u - th[0]) * (val[1] - val[0]) / (th[1] - th[0]);
  } else if (u <= th[2]) {
    w = val[1] + (u - th[1]) * (val[2] - val[1]) / (th[2] - th[1]);
  } else if (u <= th[3]) {
    w = val[2] + (u - th[2]) * (val[3] - val[2]) / (th[3] - th[2]);
  } else {
    w = val[3];
  }
  return static_cast<uint32_t>(w);
}

// Returns the weight of the highest of the first four thresholds that y exceeds. With thresholds
// 5,9,11,13, y=10 gives YPrimeWeight[1] and y=3 gives 0. The caller applies the fifth threshold
// itself.
uint32_t FlashAlgM::GetYPrimeWeight(unsigned y) {
  const FLASH_AWB_TUNING_PARAM_T& t = m_flashAwbTuning.flash_awb_tuning_param;
  for (int k = 3; k >= 0; --k) {
    if (y > t.YPrimeWeightTh[k]) return t.YPrimeWeight[k];
  }
  return 0;
}

// Predicts each block's luma with and without flash, then derives its flash ratio and contribution
// percent. The later steps depend on each other in order: sorting, percentile levels, foreground
// weight, reflection table, per-block weights. The result is the weighted mean contribution,
// written to *weight and m_Final_Weight.
int FlashAlgM::Flash_Awb_Algo(unsigned int* weight) {
  AWB_LOGI("[Flash_Awb_Algo] +\n");
  const FLASH_AWB_TUNING_PARAM_T& t = m_flashAwbTuning.flash_awb_tuning_param;
  LogTuning(t);
  AWB_LOGD("[ParameterRangeCheck] YPrimeWeight = ( %d, %d, %d, %d)\n", static_cast<int>(t.YPrimeWeight[0]),
           static_cast<int>(t.YPrimeWeight[1]), static_cast<int>(t.YPrimeWeight[2]),
           static_cast<int>(t.YPrimeWeight[3]));
  const int rows = m_aeFrame[0].sta.blkRows;
  const int cols = m_aeFrame[0].sta.blkCols;
  const int n = rows * cols;
  // Without a stored series (or its coefficients) there is nothing to weight.
  if (n <= 0 || n > kMaxBlocks || aeCoef == nullptr || pureCoef == nullptr) {
    // This early return skips fillDbgDataFWB and yields a weight of 0.
    m_awbBlockNum = 0;
    m_flashAwbErr |= kErrNoBlocks;
    AWB_LOGI("Error -Flash_Awb_Algo: Total block zero\n");
    m_Final_Weight = 0;
    if (weight != nullptr) *weight = 0;
    return 0;
  }
  m_awbBlockNum = n;

  const double exp = m_result[0], iso = m_result[1];
  const double e = m_flashEng;
  for (int i = 0; i < n; ++i) {
    // For example, an ambient coefficient of 0.01 with exp 10000 and iso 100 predicts 10000. The
    // flashed value adds the flash energy times the pure-flash coefficient on top of that.
    m_Y_Noflash[i] = ToU32(aeCoef[i] * exp * iso);
    m_Y_flash[i] = ToU32(e * (exp * pureCoef[i] * iso) + m_Y_Noflash[i]);
  }
  // A zero exposure, ISO or energy is only flagged; the values above are already computed and
  // processing continues.
  if (exp == 0 || iso == 0 || e == 0.0) {
    m_flashAwbErr |= kErrZeroExposure;
    AWB_LOGI("Error - Flash_Awb_Algo() : Exposrue value is zero");
  }
  for (int i = 0; i < n; ++i) {
    // Zeros become 1 so both divisions are defined. The ratio is in 1/256 units: f=30000 and
    // g=10000 give a ratio of 768 and a contribution of 66 percent.
    const uint32_t f = m_Y_flash[i] != 0 ? m_Y_flash[i] : 1;
    const uint32_t g = m_Y_Noflash[i] != 0 ? m_Y_Noflash[i] : 1;
    m_flashRatio[i] = (f * 256u) / g;
    m_flashContribute[i] = ((f - g) * 100u) / f;
  }
  if (m_flashEng == 0.0) m_flashEng = 1.0;
  LogImage("[Y_Noflash] \n", m_Y_Noflash, n);
  LogImage("[m_Y_flash] \n", m_Y_flash, n);

  getAvgFlashContribute();
  // Sorts a copy with a Shell sort, ascending, so that m_flashRatio stays in block order for the
  // per-block lookups below.
  memcpy(m_sortedRatio, m_flashRatio, sizeof(uint32_t) * static_cast<size_t>(n));
  for (int gap = n / 2; gap > 0; gap /= 2) {
    for (int a = gap; a < n; ++a) {
      for (int b = a - gap; b >= 0 && m_sortedRatio[b + gap] < m_sortedRatio[b]; b -= gap) {
        std::swap(m_sortedRatio[b], m_sortedRatio[b + gap]);
      }
    }
  }
  getDistanceInfo();
  CalFgWeight();
  REFLECTION_TBL_IDX idx;
  getReflectionTblIdx(&idx);

  // Up to 432 blocks of weight 500 x 2000 x 100 percent: the sums are wide.
  uint64_t sumW = 0, sumWC = 0;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const int i = r * cols + c;
      const int refl = calEachBlkWeight(static_cast<int>(m_flashRatio[i]), &idx);
      const uint32_t loc = calLocationWeight(static_cast<unsigned>(c), static_cast<unsigned>(r));
      const uint32_t y = m_Y_flash[i];
      uint32_t block;
      // Blocks at or above the fifth threshold keep their full weight. Dimmer blocks are scaled by
      // GetYPrimeWeight/10, so a weight of 10 leaves them unchanged and 0 drops them.
      if (y >= t.YPrimeWeightTh[4]) {
        block = loc * static_cast<uint32_t>(refl);
      } else {
        block = (loc * GetYPrimeWeight(y) * static_cast<uint32_t>(refl)) / 10u;
      }
      m_reflectionWeight[i] = refl;
      m_locationWeight[i] = static_cast<int32_t>(loc);
      m_ResultWeight[i] = static_cast<int32_t>(block);
      sumW += block;
      sumWC += static_cast<uint64_t>(block) * m_flashContribute[i];
    }
  }
  LogImage("[m_ResultWeight] \n", m_ResultWeight, n);
  if (sumW == 0) {
    m_Final_Weight = 0;
    m_flashAwbErr |= kErrZeroWeight;
    AWB_LOGI("Error - Flash_Awb_Algo() : Fianl weight is zero\n");
  } else {
    // The final weight is sum(weight × contribution)/sum(weight), as a percent.
    m_Final_Weight = static_cast<int32_t>(sumWC / sumW);
  }
  AWB_LOGD("m_Final_Weight[%d],  AvgWeight[%llu] , WeightSum[%llu]\n", m_Final_Weight,
           static_cast<unsigned long long>(sumWC), static_cast<unsigned long long>(sumW));
  if (weight != nullptr) *weight = static_cast<unsigned int>(m_Final_Weight);
  fillDbgDataFWB();
  AWB_LOGI("[Flash Awb]Result weight = %d\n", m_Final_Weight);
  return 0;
}

}  // namespace NS3A
