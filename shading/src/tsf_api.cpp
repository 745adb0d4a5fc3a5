// Temporal shading interface for the camera service: initialisation checks and
// tuning overrides, the per-frame steps, results, batch mode and features.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "qvn_platform_log.h"
#include "qvn_property.h"
#include "shading.h"
#include "tsf_core.h"

namespace {

constexpr const char* kTag = "AppTsf";
constexpr const char* kInit = "TsfInit";
constexpr const char* kFeature = "TsfFeatureCtrl";
// Batch gives up after this many process steps without the core reaching its gains state.
constexpr int kMaxBatchSteps = 16;

// A set property replaces the field.
void OverrideScalar(const char* key, int32_t* field) { *field = property_get_int(key, *field); }

// Table override: key "<prefix><index>" writes the caller's array.
void OverrideTable(const char* prefix, int32_t* table, int count) {
  char key[PROPERTY_KEY_MAX];
  for (int i = 0; i < count; ++i) {
    // snprintf returns the length it wanted, so a key that would be truncated is skipped rather
    // than read as a different, shorter property.
    if (std::snprintf(key, sizeof(key), "%s%d", prefix, i) >= static_cast<int>(sizeof(key))) continue;
    OverrideScalar(key, &table[i]);
  }
}

// The other fields of LSC_PARAM_T stay zero.
LSC_PARAM_T ParamFromConfig(const QVN_TSF_LSC_CONFIG_STRUCT& c) {
  LSC_PARAM_T p{};
  p.raw_width = c.raw_width;
  p.raw_height = c.raw_height;
  p.block_width = c.block_width;
  p.block_height = c.block_height;
  p.last_block_width = c.last_block_width;
  p.last_block_height = c.last_block_height;
  p.grid_x = c.grid_x;
  p.grid_y = c.grid_y;
  p.x_start = c.x_start;
  p.y_start = c.y_start;
  return p;
}

// Configuration words the engine needs: non-zero sizes and grids of 3..33
// points with at most 1024 points (the working buffer's capacity).
bool ConfigUsable(const QVN_TSF_LSC_CONFIG_STRUCT& c) {
  // Example: 33 x 33 = 1089 points is refused although each axis is in range; 32 x 32 = 1024
  // passes.
  return c.raw_width > 0 && c.raw_height > 0 && c.block_width > 0 && c.block_height > 0 && c.last_block_width > 0 &&
         c.last_block_height > 0 && c.grid_x >= SHADING_GRID_MIN && c.grid_x <= SHADING_GRID_MAX &&
         c.grid_y >= SHADING_GRID_MIN && c.grid_y <= SHADING_GRID_MAX &&
         c.grid_x * c.grid_y <= tsf::kMaxFitPoints;
}

// Each axis must satisfy raw = 2 (last_block + block (grid - 2)), computed in 64 bits so large
// words cannot overflow. Example: block 125, last block 125 and grid 17 need raw 2 * (125 + 1875)
// = 4000.
bool RawSizeMatches(const QVN_TSF_LSC_CONFIG_STRUCT& c) {
  return static_cast<long long>(c.raw_width) ==
             2LL * (c.last_block_width + static_cast<long long>(c.block_width) * (c.grid_x - 2)) &&
         static_cast<long long>(c.raw_height) ==
             2LL * (c.last_block_height + static_cast<long long>(c.block_height) * (c.grid_y - 2));
}

// Adapter that owns the core engine. m_TsfState is 0 before TsfInit and after TsfExit, 1 after
// TsfInit, 2 after a process step, a reset or a copied result, 3 when a built table waits to be
// read, and 4 or 5 when the core stops in its gains or parsed state.
class AppTsf : public QVNTsf {
 public:
  // The core may fail to be created; createInstance checks usable() and discards such an object.
  AppTsf() {
    platform_log_print('D', kTag, "[%s] constructor\n", "AppTsf");
    m_pTsfCore = TsfCore_IF::createInstance();
  }
  ~AppTsf() override {
    platform_log_print('D', kTag, "[%s] destructor\n", "~AppTsf");
    if (m_pTsfCore != nullptr) m_pTsfCore->destroyInstance(m_pTsfCore);
    m_TsfState = 0;
  }
  AppTsf(const AppTsf&) = delete;
  AppTsf& operator=(const AppTsf&) = delete;

  bool usable() const { return m_pTsfCore != nullptr; }

  void destroyInstance(QVNTsf* obj) override { delete obj; }
  QVN_ALGO_STATUS_ENUM TsfInit(void* init, void* reserved) override;
  QVN_ALGO_STATUS_ENUM TsfMain() override;
  QVN_ALGO_STATUS_ENUM TsfExit() override;
  QVN_ALGO_STATUS_ENUM TsfReset() override;
  QVN_ALGO_STATUS_ENUM TsfFeatureCtrl(unsigned id, void* in, void* out) override;

 private:
  void ReadSwitches();
  void BuildTuning(int32_t* w, TSF_CORE_ENV_INFO_STRUCT* env, TSF_CORE_TUNING_PARA* t);
  void LogTuning(const TSF_CORE_ENV_INFO_STRUCT& env, const TSF_CORE_TUNING_PARA& t);
  QVN_ALGO_STATUS_ENUM SetProc(QVN_TSF_PROC_INFO_STRUCT* in, bool check_img);
  QVN_ALGO_STATUS_ENUM CopyResult(QVN_TSF_RESULT_INFO_STRUCT* out);
  // Copies and checks a feature's table configuration.
  bool TakeConfig(const QVN_TSF_TBL_INFO_STRUCT* in, LSC_PARAM_T* param);
  QVN_ALGO_STATUS_ENUM Batch(QVN_TSF_RESULT_INFO_STRUCT* out);
  // One process step of the core; a statistics step takes the pending frame.
  int ProcessStep();
  // False when the core holds an unread table and no new frame has come;
  // with a new frame the table is dropped with a warning.
  bool DropUnreadTable(const char* fn);
  // msg is a format with one %s, which receives fn.
  QVN_ALGO_STATUS_ENUM Fail(const char* fn, const char* msg) {
    platform_log_print('D', kTag, msg, fn);
    return E_QVN_INVALID_PARAM;
  }

  int32_t m_TsfState = 0;
  // Set by TsfInit; TakeConfig replaces it only with a configuration of the same grid.
  QVN_TSF_LSC_CONFIG_STRUCT m_rLscConfig = {};
  TsfCore_IF* m_pTsfCore = nullptr;
  // Gates the detailed logs of TsfInit and SetProc.
  int32_t m_i4LogEnable = 0;
  int32_t m_i4ExifDbg = 0;
  // Enables the core's file dump only together with a non-empty dump path.
  int32_t m_i4FileDump = 0;
  int32_t m_i4DbgMode = 1;
  // Frames whose statistics step ran since TsfInit: the core's table is
  // that of frame m_u4Frame.
  uint32_t m_u4Frame = 0;
  // A process record came after the last statistics step.
  bool m_bNewFrame = false;
};

// Properties are read on each TsfInit, so a changed switch takes effect at the next
// initialisation; SetProc passes the stored values to the core on every frame.
void AppTsf::ReadSwitches() {
  OverrideScalar("debug.tsfcore.enable", &m_i4LogEnable);
  OverrideScalar("debug.tsfcore_exifdbg.enable", &m_i4ExifDbg);
  OverrideScalar("debug.tsfcore.filedump.enable", &m_i4FileDump);
  OverrideScalar("debug.tsfcore.mode", &m_i4DbgMode);
}

// w is the caller's tuning array: w[0] and w[1] for the environment, w[2..17] the sixteen DL
// words, w[18] ISC and w[34] PCD (16 each), w[50..56] the thresholds, w[57] ten tables of 8,
// w[137] vec (16), w[153] the coefficient LUT, w[410..418] the OR words and w[420] OR_DS (100).
// The table pointers point into w, so OverrideTable writes property values into the caller's array
// itself.
void AppTsf::BuildTuning(int32_t* w, TSF_CORE_ENV_INFO_STRUCT* env, TSF_CORE_TUNING_PARA* t) {
  env->AlgoVersion = w[0];
  OverrideScalar("debug.tsfcore.alv", &env->AlgoVersion);
  env->IsUnitOverwriteDefault = w[1];
  OverrideScalar("debug.tsfcore.owd", &env->IsUnitOverwriteDefault);
  // Each DL word is overridden by debug.tsfcore. plus its short name, e.g. debug.tsfcore.dsc for
  // DL_CCT_ST.
  static const char* const kDl[16] = {"dsc", "dcu", "dls", "dlu", "dfs", "dfu", "dh1",  "dh2",
                                      "db1", "db2", "dbl1", "dbl2", "ds1", "ds2", "dsl1", "dsl2"};
  // The sixteen DL fields are addressed as an array from DL_CCT_ST, so they must stay consecutive
  // int32 members in this order; the nine OR fields from OR_LV1 are treated the same way.
  int32_t* dl = &t->DL_CCT_ST;
  char key[PROPERTY_KEY_MAX];
  for (int i = 0; i < 16; ++i) {
    dl[i] = w[2 + i];
    std::snprintf(key, sizeof(key), "debug.tsfcore.%s", kDl[i]);
    OverrideScalar(key, &dl[i]);
  }
  // ISC and PCD point into w and take no property overrides.
  t->ISC = w + 18;
  t->PCD = w + 34;
  static const char* const kThre[7] = {"tcr", "tcb", "ht", "lt", "pri", "fpc", "opc"};
  int32_t* thre[7] = {&t->THRE_CR, &t->THRE_CB, &t->HIGH_THRE, &t->LOW_THRE, &t->PRIOR, &t->FULL_PERC, &t->OFF_PERC};
  for (int i = 0; i < 7; ++i) {
    *thre[i] = w[50 + i];
    std::snprintf(key, sizeof(key), "debug.tsfcore.%s", kThre[i]);
    OverrideScalar(key, thre[i]);
  }
  static const char* const kTables[10] = {"crm", "cri", "cbm", "cbi", "crd", "cbd", "cru", "crl", "cbu", "cbl"};
  int32_t** tables[10] = {&t->CR_MEAN, &t->CR_ISS, &t->CB_MEAN, &t->CB_ISS, &t->CR_DEF,
                          &t->CB_DEF,  &t->CR_UB,  &t->CR_LB,   &t->CB_UB,  &t->CB_LB};
  // Element i of each table is overridden by the table's key followed by i, e.g.
  // debug.tsfcore.crm0 to crm7 for CR_MEAN.
  for (int i = 0; i < 10; ++i) {
    *tables[i] = w + 57 + 8 * i;
    std::snprintf(key, sizeof(key), "debug.tsfcore.%s", kTables[i]);
    OverrideTable(key, *tables[i], 8);
  }
  t->vec = w + 137;
  OverrideTable("debug.tsfcore.vec", t->vec, 16);
  t->pCoefLut = w + 153;
  static const char* const kOr[9] = {"orl1", "orl2", "orc1", "orc2", "orb0", "orb1", "orb2", "orb3", "ory"};
  int32_t* orw = &t->OR_LV1;
  for (int i = 0; i < 9; ++i) {
    orw[i] = w[410 + i];
    std::snprintf(key, sizeof(key), "debug.tsfcore.%s", kOr[i]);
    OverrideScalar(key, &orw[i]);
  }
  t->OR_DS = w + 420;
  OverrideTable("debug.tsfcore.ords", t->OR_DS, 100);
}

// Prints what BuildTuning set: 16 words of ISC and PCD, 8 of each table and OR_DS in ten rows of
// 10.
void AppTsf::LogTuning(const TSF_CORE_ENV_INFO_STRUCT& env, const TSF_CORE_TUNING_PARA& t) {
  platform_log_print('D', kTag, "TsfEnvInfo.AlgoVersion = %d \n", env.AlgoVersion);
  platform_log_print('D', kTag, "TsfEnvInfo.IsUnitOverwriteDefault = %d \n", env.IsUnitOverwriteDefault);
  // DL_H1, DL_H2, DL_B1, DL_B2, DL_S1 and DL_S2 print with five blanks before "=".
  static const char* const kDl[16] = {"DL_CCT_ST", "DL_CCT_UC", "DL_LV_ST",  "DL_LV_UC",  "DL_FI_ST", "DL_FI_UC",
                                      "DL_H1    ", "DL_H2    ", "DL_B1    ", "DL_B2    ", "DL_BLV1",  "DL_BLV2",
                                      "DL_S1    ", "DL_S2    ", "DL_SLV1",   "DL_SLV2"};
  const int32_t* dl = &t.DL_CCT_ST;
  for (int i = 0; i < 16; ++i) platform_log_print('D', kTag, "TsfEnvInfo.pTuningPara->%s = %d \n", kDl[i], dl[i]);
  const char* sixteen = "{ %d, %d, %d, %d, %d, %d, %d, %d ,%d, %d, %d, %d, %d, %d, %d, %d }\n";
  const int32_t* pairs[2] = {t.ISC, t.PCD};
  const char* heads[2] = {"gTsfEnvInfo.pTuningPara->ISC[16] = ", "TsfEnvInfo.pTuningPara->PCD[16] = "};
  for (int k = 0; k < 2; ++k) {
    const int32_t* v = pairs[k];
    platform_log_print('D', kTag, "%s", heads[k]);
    platform_log_print('D', kTag, sixteen, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11],
                       v[12], v[13], v[14], v[15]);
  }
  platform_log_print('D', kTag, "TsfEnvInfo.pTuningPara->THRE_CR     = %d \n", t.THRE_CR);
  platform_log_print('D', kTag, "TsfEnvInfo.pTuningPara->THRE_CB     = %d \n", t.THRE_CB);
  platform_log_print('D', kTag, "TsfEnvInfo.pTuningPara->HIGH_THRE     = %d \n", t.HIGH_THRE);
  platform_log_print('D', kTag, "TsfEnvInfo.pTuningPara->LOW_THRE     = %d \n", t.LOW_THRE);
  platform_log_print('D', kTag, "TsfEnvInfo.pTuningPara->PRIOR = %d \n", t.PRIOR);
  platform_log_print('D', kTag, "TsfEnvInfo.pTuningPara->FULL_PERC = %d \n", t.FULL_PERC);
  platform_log_print('D', kTag, "TsfEnvInfo.pTuningPara->OFF_PERC     = %d \n", t.OFF_PERC);
  static const char* const kTables[10] = {"CR_MEAN", "CR_ISS", "CB_MEAN", "CB_ISS", "CR_DEF",
                                          "CB_DEF",  "CR_UB",  "CR_LB",   "CB_UB",  "CB_LB"};
  const int32_t* tables[10] = {t.CR_MEAN, t.CR_ISS, t.CB_MEAN, t.CB_ISS, t.CR_DEF, t.CB_DEF, t.CR_UB, t.CR_LB, t.CB_UB,
                               t.CB_LB};
  for (int i = 0; i < 10; ++i) {
    const int32_t* v = tables[i];
    platform_log_print('D', kTag, "[%s] TsfEnvInfo.pTuningPara->%s[8] = \n", kInit, kTables[i]);
    platform_log_print('D', kTag, "{ %d, %d, %d, %d, %d, %d, %d, %d }\n", v[0], v[1], v[2], v[3], v[4], v[5], v[6],
                       v[7]);
  }
  static const char* const kOr[9] = {"OR_LV1",   "OR_LV2",   "OR_CCT1",  "OR_CCT2", "OR_B_TH0",
                                     "OR_B_TH1", "OR_B_TH2", "OR_B_TH3", "OR_Y_TH"};
  const int32_t* orw = &t.OR_LV1;
  for (int i = 0; i < 9; ++i) platform_log_print('D', kTag, "TsfEnvInfo.pTuningPara->%s = %d \n", kOr[i], orw[i]);
  for (int r = 0; r < 10; ++r) {
    const int32_t* v = t.OR_DS + 10 * r;
    platform_log_print('D', kTag, "[%s] TsfEnvInfo.pTuningPara->OR_DS[%d-%d] = \n", kInit, 10 * r, 10 * r + 9);
    platform_log_print('D', kTag, "{ %d, %d, %d, %d, %d, %d, %d, %d, %d, %d }\n", v[0], v[1], v[2], v[3], v[4], v[5],
                       v[6], v[7], v[8], v[9]);
  }
}

// The switches are read and passed to the core before the state check, so they reach the core even
// when the call is then refused. Checks run in a fixed order; any failure returns before the
// core's environment is set, with m_TsfState unchanged.
QVN_ALGO_STATUS_ENUM AppTsf::TsfInit(void* init_v, void* /*reserved*/) {
  ReadSwitches();
  m_pTsfCore->CoreDbg(m_i4LogEnable, m_i4ExifDbg, 0, m_i4DbgMode);
  // A second TsfInit without TsfExit is refused.
  if (m_TsfState != 0) return E_QVN_WRONG_STATE;
  auto* init = static_cast<QVN_TSF_INIT_INFO_STRUCT*>(init_v);
  if (init == nullptr) return Fail(kInit, "[%s] NULL Init data!\n");
  if (init->ImgWidth == 0 || init->ImgHeight == 0) return Fail(kInit, "[%s][Error] ImgWidth or ImgHeight is 0. \n");
  // Every statistics row the engine copies must lie inside the buffer.
  const unsigned long long row_bytes = 8ull * init->ImgWidth;
  // Example: ImgWidth 120 needs rows of 960 bytes; with ImgHeight 90 and a stride of 1024,
  // StatFullSize must be at least 89 * 1024 + 960 = 92096.
  if (init->StatStrideSize == 0 || init->StatFullSize == 0 || init->StatFullSize < init->StatStrideSize ||
      init->StatStrideSize < row_bytes ||
      static_cast<unsigned long long>(init->ImgHeight - 1) * init->StatStrideSize + row_bytes > init->StatFullSize) {
    platform_log_print('D', kTag, "[%s][Error] StatStrideSize(%d) or StatFullSize(%d) go wrong. \n", kInit,
                       static_cast<int>(init->StatStrideSize), static_cast<int>(init->StatFullSize));
    return E_QVN_INVALID_PARAM;
  }
  if (init->BayerOrder >= 4) {
    platform_log_print('D', kTag, "[Error] Bayer order invalid!\n");
    return E_QVN_INVALID_PARAM;
  }
  const int32_t* d65 = init->D65Gain;
  if (d65[0] == 0 || d65[1] == 0 || d65[2] == 0) {
    platform_log_print('D', kTag, "[%s][Error] Not Valid AWB D65 Gain R(%d) G(%d) B(%d) !\n", kInit, d65[0], d65[1],
                       d65[2]);
    return E_QVN_INVALID_PARAM;
  }
  if (m_i4LogEnable) platform_log_print('D', kTag, "[%s] D65 Gain R(%d) G(%d) B(%d) \n", kInit, d65[0], d65[1], d65[2]);
  TSF_CORE_ENV_INFO_STRUCT env{};
  struct {
    const int32_t* in;
    int32_t* out;
    const char* warn;
    const char* info;
  } gains[2] = {
      {init->GoldenGain, env.GoldenGain, "[%s][Warning] Not Valid AWB Golden Gain R(%d) G(%d) B(%d), set to 512!\n",
       "[%s] Golden Gain R(%d) G(%d) B(%d) \n"},
      {init->UnitGain, env.UnitGain, "[%s][Warning] Not Valid AWB Unit Gain R(%d) G(%d) B(%d), set to 512!\n",
       "[%s] Unit Gain R(%d) G(%d) B(%d) \n"},
  };
  // If any channel of a gain is 0, all three channels of that gain become 512; otherwise the gain
  // is copied as it is.
  for (const auto& g : gains) {
    const bool bad = g.in[0] == 0 || g.in[1] == 0 || g.in[2] == 0;
    if (bad) platform_log_print('D', kTag, g.warn, kInit, g.in[0], g.in[1], g.in[2]);
    if (m_i4LogEnable) platform_log_print('D', kTag, g.info, kInit, g.in[0], g.in[1], g.in[2]);
    for (int c = 0; c < 3; ++c) g.out[c] = bad ? 512 : g.in[c];
  }
  const TSF_CORE_SENSOR_CROP_STRUCT& cr = init->SensorCrop;
  const char* crop_line = "[%s][Error] full_width(%d), full_height(%d), resize_width(%d), resize_height(%d), "
                          "crop_width(%d), crop_height(%d)\n";
  if (m_i4LogEnable) {
    platform_log_print('D', kTag,
                       "[%s] full_width(%d), full_height(%d), resize_width(%d), resize_height(%d), crop_width(%d), "
                       "crop_height(%d)\n",
                       kInit, cr.full_width, cr.full_height, cr.resize_width, cr.resize_height, cr.crop_width,
                       cr.crop_height);
  }
  const char* crop_error = nullptr;
  // The first failing check names the error: a zero size, then a crop that with its offset passes
  // the resized or full size, then a resized size above the full size. Example: offset 100 and
  // crop width 1900 against resize width 1920 reach 2000 and are refused.
  if (cr.full_width == 0 || cr.full_height == 0 || cr.resize_width == 0 || cr.resize_height == 0 ||
      cr.crop_width == 0 || cr.crop_height == 0) {
    crop_error = "[%s][Error] SensorCrop incorrect!\n";
  } else if (static_cast<unsigned long long>(cr.crop_offset_x) + cr.crop_width > cr.resize_width ||
             static_cast<unsigned long long>(cr.crop_offset_x) + cr.crop_width > cr.full_width ||
             static_cast<unsigned long long>(cr.crop_offset_y) + cr.crop_height > cr.full_height ||
             static_cast<unsigned long long>(cr.crop_offset_y) + cr.crop_height > cr.resize_height) {
    crop_error = "[%s][Error] Cropped + offset is larger than full size!\n";
  } else if (cr.resize_width > cr.full_width || cr.resize_height > cr.full_height) {
    crop_error = "[%s][Error] resized size is larger than full size!\n";
  }
  if (crop_error != nullptr) {
    platform_log_print('D', kTag, crop_error, kInit);
    platform_log_print('D', kTag, crop_line, kInit, cr.full_width, cr.full_height, cr.resize_width, cr.resize_height,
                       cr.crop_width, cr.crop_height);
    return E_QVN_INVALID_PARAM;
  }
  if (init->pLscConfig == nullptr) return Fail(kInit, "[%s][Error] NULL pLscConfig!\n");
  // The configuration is stored before it is checked; a refused one stays in m_rLscConfig while
  // m_TsfState stays 0.
  m_rLscConfig = *init->pLscConfig;
  LSC_PARAM_T lsc = ParamFromConfig(m_rLscConfig);
  if (!ConfigUsable(m_rLscConfig)) return Fail(kInit, "[%s][Error] Lsc config incorrect!\n");
  if (!RawSizeMatches(m_rLscConfig)) return Fail(kInit, "[%s][Error] Raw size incorrect!\n");
  if (init->pTsfData == nullptr) return Fail(kInit, "[%s][Error] NULL Para!\n");
  if (m_i4LogEnable) {
    const uint32_t* d = init->pTsfData;
    platform_log_print('D', kTag, "[%s]TSF_DATA \n", kInit);
    platform_log_print('D', kTag, "%08x, %08x, %08x, %08x \n", d[0], d[1], d[2], d[3]);
  }
  if (init->pTuningPara == nullptr) return Fail(kInit, "[%s][Error] NULL pTuningPara !\n");
  TSF_CORE_TUNING_PARA tuning{};
  // Property overrides are applied here, before the TS_TS and MA_NUM checks, and they write into
  // the caller's tuning array even if those checks then refuse.
  BuildTuning(init->pTuningPara, &env, &tuning);
  if (m_i4LogEnable) LogTuning(env, tuning);
  if (init->TS_TS >= 2) return Fail(kInit, "[%s][Error] TS_TS should be 0 or 1 !\n");
  if (init->TS_TS == 1 && (init->MA_NUM < 3 || init->MA_NUM > 10)) {
    return Fail(kInit, "[%s][Error] MA_NUM range should be 3~10 !\n");
  }
  tuning.TS_TS = init->TS_TS;
  tuning.MA_NUM = init->MA_NUM;
  if (m_i4LogEnable) platform_log_print('D', kTag, "[%s] TsfEnvInfo.WithOTP = %d\n", kInit, init->WithOTP);
  // pBaseTbl is always required; the OTP tables only when WithOTP is set.
  if (init->pBaseTbl == nullptr ||
      (init->WithOTP != 0 && (init->OtpUnit.pTbl == nullptr || init->OtpGolden.pTbl == nullptr))) {
    return Fail(kInit, "[%s][Error] NULL OTP Gain Table!\n");
  }
  if (init->WithOTP != 0) {
    // Example: golden and unit grids of 17 x 17 (289 points) pass; golden 17 x 17 with unit 17 x
    // 16 is refused.
    const TSF_CORE_OTP_TBL_STRUCT &g = init->OtpGolden, &u = init->OtpUnit;
    if (g.Bayer >= 4 || u.Bayer >= 4) {
      platform_log_print('D', kTag, "[Error] Bayer order invalid!\n");
      return E_QVN_INVALID_PARAM;
    }
    // The working buffer holds 289 points; the projection reads the unit
    // table on the golden grid and interpolates between two knots per axis.
    if (g.GridX < 2 || g.GridY < 2 || g.GridX != u.GridX || g.GridY != u.GridY ||
        static_cast<unsigned long long>(g.GridX) * g.GridY > TSF_MAX_OTP_POINTS) {
      platform_log_print('D', kTag,
                         "[%s][Error] OTP grids golden %ux%u, unit %ux%u: must match, 2 or more points per axis, at "
                         "most %d points!\n",
                         kInit, g.GridX, g.GridY, u.GridX, u.GridY, TSF_MAX_OTP_POINTS);
      return E_QVN_INVALID_PARAM;
    }
  }
  if (init->WorkingBufAddr == nullptr) return Fail(kInit, "[%s][Error] NULL WorkingBufAddr !\n");
  if (init->Raw16_9Mode >= 3) return Fail(kInit, "[%s][Error] Raw16_9Mode should be 0/1/2 !\n");
  if (init->DebugFlag >= 2) return Fail(kInit, "[%s][Error] DebugFlag should be 0 or 1 !\n");
  if (init->DebugFlag == 1 && init->DebugAddr == nullptr) return Fail(kInit, "[%s][Error] NULL DebugAddr !\n");
  if (init->EnableSL2 >= 3) return Fail(kInit, "[%s][Error] EnableSL2 flag can only be 0/1/2 !\n");
  if (init->EnableORCorrection == 1 && tuning.OR_LV2 == 0) {
    return Fail(kInit, "[%s][Error] EnableORCorrection is true, tuning para doesn't have ORC info !\n");
  }
  // These three environment flags are fixed and not taken from init.
  env.bShading_8x = 1;
  env.bAcCoefHigherPrecesion = 0;
  env.bCoefHigherPrecesion = 1;
  // Modes outside 1..3 become 0.
  env.TsfMode = init->TsfMode >= 1 && init->TsfMode <= 3 ? init->TsfMode : 0;
  if (m_i4LogEnable) {
    platform_log_print('D', kTag, "TsfEnvInfo.bShading_8x = %d \n", env.bShading_8x);
    platform_log_print('D', kTag, "TsfEnvInfo.bAcCoefHigherPrecesion = %d \n", env.bAcCoefHigherPrecesion);
    platform_log_print('D', kTag, "TsfEnvInfo.bCoefHigherPrecesion = %d \n", env.bCoefHigherPrecesion);
  }
  // Buffer problems are only logged; initialisation goes on.
  if (init->InBufSize != 0 && (init->InBufVa == nullptr || init->InBufPa == nullptr)) {
    platform_log_print('E', kTag, "[%s][Error] Input Buffer is Wrong !\n", kInit);
  }
  if (init->OutBufSize != 0 && (init->OutBufVa == nullptr || init->OutBufPa == nullptr)) {
    platform_log_print('E', kTag, "[%s][Error] Output Buffer is Wrong !\n", kInit);
  }
  if (m_i4LogEnable) {
    platform_log_print('D', kTag, "iV(%p) iP(%p) iS(%d) oV(%p) oP(%p) oS(%d) pCB(%p)\n", init->InBufVa, init->InBufPa,
                       init->InBufSize, init->OutBufVa, init->OutBufPa, init->OutBufSize, init->pCallback);
  }
  const int32_t revision[4] = {7453001, 5393001, 7453001, 6161001};
  std::memcpy(env.RevisionWords, revision, sizeof(revision));
  env.ImgWidth = init->ImgWidth;
  env.ImgHeight = init->ImgHeight;
  env.StatStrideSize = init->StatStrideSize;
  env.StatFullSize = init->StatFullSize;
  env.BayerOrder = init->BayerOrder;
  env.WorkingBufAddr = init->WorkingBufAddr;
  // pLscParam and pTuningPara point at locals of this call, which end when TsfInit returns.
  env.pLscParam = &lsc;
  env.WithOTP = init->WithOTP;
  env.OtpGolden = init->OtpGolden;
  env.OtpUnit = init->OtpUnit;
  env.pBaseTbl = init->pBaseTbl;
  env.pTsfData = init->pTsfData;
  env.pTuningPara = &tuning;
  env.Raw16_9Mode = init->Raw16_9Mode;
  env.DebugAddr = init->DebugAddr;
  env.DebugFlag = static_cast<int32_t>(init->DebugFlag);
  env.EnableSL2 = static_cast<int32_t>(init->EnableSL2);
  env.EnableORCorrection = init->EnableORCorrection;
  for (int c = 0; c < 3; ++c) env.D65Gain[c] = d65[c];
  env.SensorCrop = init->SensorCrop;
  env.InBufSize = init->InBufSize;
  env.InBufVa = init->InBufVa;
  env.InBufPa = init->InBufPa;
  env.OutBufSize = init->OutBufSize;
  env.OutBufVa = init->OutBufVa;
  env.OutBufPa = init->OutBufPa;
  env.pCallback = init->pCallback;
  // A refusal by the core leaves m_TsfState at 0.
  if (m_pTsfCore->TsfCoreSetEnvInfo(&env) != 0) return E_QVN_INVALID_PARAM;
  m_TsfState = 1;
  // The frame counter restarts for the new environment.
  m_u4Frame = 0;
  return S_QVN_OK;
}

// A step taken while the core is in its ready state consumes the pending frame: the counter moves
// on and the new-frame flag clears before TsfCoreProcess runs.
int AppTsf::ProcessStep() {
  if (m_pTsfCore->TsfCoreGetState() == tsf::kStateReady) {
    ++m_u4Frame;
    m_bNewFrame = false;
  }
  return m_pTsfCore->TsfCoreProcess();
}

// Example: the core holds a table and SetProc then brings frame data, so the table is dropped by a
// core reset and the call returns true; without new data it returns false and the table stays.
bool AppTsf::DropUnreadTable(const char* fn) {
  if (m_pTsfCore->TsfCoreGetState() != tsf::kStateTable) return true;
  if (!m_bNewFrame) return false;
  platform_log_print('W', kTag, "[%s][Warning] result of frame %u was not read, its table is dropped\n", fn,
                     m_u4Frame);
  m_pTsfCore->TsfCoreReset();
  return true;
}

// Runs one step: if the core already holds gains it builds the table (state 3), otherwise it runs
// a process step (state 2). The core's state afterwards overrides this with 4 for gains or 5 for
// parsed, so a build that leaves the core in its gains state ends at 4.
QVN_ALGO_STATUS_ENUM AppTsf::TsfMain() {
  if (m_TsfState == 0) return E_QVN_WRONG_STATE;
  // The table waits for its read; a step without a new frame would do nothing.
  if (!DropUnreadTable("TsfMain")) {
    platform_log_print('E', kTag, "[%s][Error] result of frame %u not read, no step to run\n", "TsfMain",
                       m_u4Frame);
    return E_QVN_WRONG_STATE;
  }
  // An engine held by an error runs no step until TsfReset.
  const int before = m_pTsfCore->TsfCoreGetState();
  if (before == tsf::kStateError) {
    platform_log_print('E', kTag, "[%s][Error] engine held by an error until TsfReset, no step to run\n", "TsfMain");
    return E_QVN_WRONG_STATE;
  }
  if (before == tsf::kStateGains) {
    LSC_PARAM_T p = ParamFromConfig(m_rLscConfig);
    // On a build failure m_TsfState stays where it was.
    if (m_pTsfCore->TsfCoreGenTbl(&p) != 0) return Fail("TsfMain", "[%s][Error] Error para in CoreGenTbl !\n");
    m_TsfState = 3;
  } else {
    if (ProcessStep() != 0) return Fail("TsfMain", "[%s][Error] Error para in core process !\n");
    m_TsfState = 2;
  }
  const int core = m_pTsfCore->TsfCoreGetState();
  if (core == tsf::kStateGains) {
    m_TsfState = 4;
  } else if (core == tsf::kStateParsed) {
    m_TsfState = 5;
  }
  return S_QVN_OK;
}

// No state check: the core is told to exit and the adapter returns to 0 even when never
// initialised.
QVN_ALGO_STATUS_ENUM AppTsf::TsfExit() {
  platform_log_print('D', kTag, "[%s] TsfExit\n", "TsfExit");
  m_pTsfCore->TsfCoreExit();
  m_TsfState = 0;
  return S_QVN_OK;
}

// Sets m_TsfState to 2 whatever it was, 3 included, so a waiting result can no longer be read
// through GET_RESULT.
QVN_ALGO_STATUS_ENUM AppTsf::TsfReset() {
  if (m_TsfState == 0) return E_QVN_WRONG_STATE;
  platform_log_print('D', kTag, "[%s] TsfReset\n", "TsfReset");
  m_pTsfCore->TsfCoreReset();
  m_TsfState = 2;
  return S_QVN_OK;
}

// check_img is false only for batch mode. An LscRa above 32 is clamped in the caller's record as
// well as in the one passed on.
QVN_ALGO_STATUS_ENUM AppTsf::SetProc(QVN_TSF_PROC_INFO_STRUCT* in, bool check_img) {
  if (in == nullptr) return Fail(kFeature, "[%s] NULL process record!\n");
  if (in->ShadingTbl == nullptr) return Fail(kFeature, "[%s][QVNTSF_FEATURE_SET_PROC_INFO] NULL ShadingTbl !\n");
  // Batch mode leaves a missing statistics image to the process step, which refuses it.
  if (check_img && in->ImgAddr == nullptr) {
    return Fail(kFeature, "[%s][QVNTSF_FEATURE_SET_PROC_INFO] NULL ImgAddr !\n");
  }
  if (in->LscRa > 32) {
    platform_log_print('D', kTag, "[Waning] LscRa(%d) must be 0~32, force to 32.\n", static_cast<int>(in->LscRa));
    in->LscRa = 32;
  }
  TSF_CORE_PROC_INFO_STRUCT p{};
  p.ShadingTbl = in->ShadingTbl;
  p.ImgAddr = in->ImgAddr;
  p.LV = in->LV;
  p.CCT = in->CCT;
  p.AwbGainR = in->AwbGainR;
  p.AwbGainG = in->AwbGainG;
  p.AwbGainB = in->AwbGainB;
  p.FluoIdx = in->FluoIdx;
  p.DayFluoIdx = in->DayFluoIdx;
  p.LscRa = static_cast<int32_t>(in->LscRa);
  // The path is copied up to sizeof(in->DumpPath) - 1 characters and terminated, which relies on
  // the core record's DumpPath being at least as long.
  const size_t n = strnlen(in->DumpPath, sizeof(in->DumpPath) - 1);
  std::memcpy(p.DumpPath, in->DumpPath, n);
  p.DumpPath[n] = '\0';
  if (m_i4LogEnable) {
    platform_log_print('D', kTag, "[%s] LV %d, CCT %d, R %d, G %d, B %d, Fluo %d, Day Fluo %d, LscRA %d\n", kFeature,
                       p.LV, p.CCT, p.AwbGainR, p.AwbGainG, p.AwbGainB, p.FluoIdx, p.DayFluoIdx, p.LscRa);
    platform_log_print('D', kTag, "[%s] Path %s\n", kFeature, p.DumpPath);
  }
  // A file dump is requested only when the property is set and the path is not empty.
  m_pTsfCore->CoreDbg(m_i4LogEnable, m_i4ExifDbg, (m_i4FileDump != 0 && p.DumpPath[0] != '\0') ? 1 : 0, m_i4DbgMode);
  m_pTsfCore->TsfCoreSetProcInfo(&p);
  // Marks a pending frame for ProcessStep and DropUnreadTable.
  m_bNewFrame = true;
  return S_QVN_OK;
}

// The copy is refused for a null or identical table pointer and for a size of 0 or above 4 *
// kMaxTblWords bytes. Even then the SL2 and EXIF results are copied, the core is reset and
// m_TsfState goes to 2, so a refused copy still consumes the result.
QVN_ALGO_STATUS_ENUM AppTsf::CopyResult(QVN_TSF_RESULT_INFO_STRUCT* out) {
  if (out == nullptr) return Fail(kFeature, "[%s] NULL result record!\n");
  TSF_CORE_RESULT_STRUCT res{};
  m_pTsfCore->TsfCoreGetResult(&res);
  QVN_ALGO_STATUS_ENUM status = S_QVN_OK;
  if (out->pDstTbl == nullptr || res.pTbl == nullptr || out->pDstTbl == res.pTbl) {
    platform_log_print('D', kTag, "[%s][Error] ShadingTbl is incorrect!\n", "copy_shading_tbl");
    status = E_QVN_INVALID_PARAM;
  } else if (out->TblSize == 0 || out->TblSize > 4u * tsf::kMaxTblWords) {
    // The output table region holds 98,304 bytes.
    platform_log_print('D', kTag, "[%s][Error] table size(%d) is incorrect!\n", "copy_shading_tbl",
                       static_cast<int>(out->TblSize));
    status = E_QVN_INVALID_PARAM;
  } else {
    // TblSize counts bytes.
    std::memcpy(out->pDstTbl, res.pTbl, out->TblSize);
  }
  out->Sl2Info = *res.pSl2Info;
  out->ExifData = *res.pExifData;
  m_pTsfCore->TsfCoreReset();
  m_TsfState = 2;
  return status;
}

// Only tables on the grid fixed at TsfInit are taken; block sizes and starts may differ, and the
// new configuration replaces the stored one.
bool AppTsf::TakeConfig(const QVN_TSF_TBL_INFO_STRUCT* in, LSC_PARAM_T* param) {
  if (in == nullptr || in->pLscConfig == nullptr || in->pTbl == nullptr) {
    platform_log_print('D', kTag, "[%s][Error] Lsc config incorrect!\n", kFeature);
    return false;
  }
  const QVN_TSF_LSC_CONFIG_STRUCT& c = *in->pLscConfig;
  // Tables of other grids would not fit what the environment laid out.
  if (!ConfigUsable(c) || c.grid_x != m_rLscConfig.grid_x || c.grid_y != m_rLscConfig.grid_y) {
    platform_log_print('D', kTag, "[%s][Error] Lsc config incorrect!\n", kFeature);
    return false;
  }
  m_rLscConfig = c;
  *param = ParamFromConfig(c);
  return true;
}

// Steps the core until it reaches its gains state, then builds the table and copies it out; idle,
// table or error states end the batch as a failure, as does running kMaxBatchSteps steps without
// reaching gains. SetProc has just set the new-frame flag, so DropUnreadTable here can only drop a
// table, never refuse, and its result is not needed.
QVN_ALGO_STATUS_ENUM AppTsf::Batch(QVN_TSF_RESULT_INFO_STRUCT* out) {
  const char* process_error = "[%s][Error] QVNTSF_FEATURE_BATCH, Error para in core process !\n";
  // The batch brings a frame: an unread table of an earlier one gives way.
  DropUnreadTable(kFeature);
  for (int step = 0; step < kMaxBatchSteps; ++step) {
    if (ProcessStep() != 0) return Fail(kFeature, process_error);
    int core = m_pTsfCore->TsfCoreGetState();
    // A step that lands the core in its gains state ends the batch through the same table build
    // and copy as TsfMain followed by GET_RESULT.
    if (core == tsf::kStateGains) {
      LSC_PARAM_T p = ParamFromConfig(m_rLscConfig);
      if (m_pTsfCore->TsfCoreGenTbl(&p) != 0) {
        return Fail(kFeature, "[%s][Error]QVNTSF_FEATURE_BATCH, Error para in CoreGenTbl !\n");
      }
      m_TsfState = 3;
      return CopyResult(out);
    }
    if (core == tsf::kStateIdle || core == tsf::kStateTable || core == tsf::kStateError) {
      return Fail(kFeature, process_error);
    }
    // Any other core state needs more steps; the adapter shows 2 meanwhile.
    m_TsfState = 2;
  }
  return Fail(kFeature, process_error);
}

// Only the five features in needs_core demand TsfInit; GET_RESULT and BATCH check the state
// themselves, and GET_BUF_SIZE works before TsfInit so the buffers can be sized first.
QVN_ALGO_STATUS_ENUM AppTsf::TsfFeatureCtrl(unsigned id, void* in, void* out) {
  const bool needs_core = id == QVNTSF_FEATURE_GEN_CAP_TBL || id == QVNTSF_FEATURE_RECONVERT_TBL ||
                          id == QVNTSF_FEATURE_FORWARD_CONVERT || id == QVNTSF_FEATURE_BACKWARD_CONVERT ||
                          id == QVNTSF_FEATURE_MERGE_LUMA;
  if (needs_core && m_TsfState == 0) return E_QVN_WRONG_STATE;
  switch (id) {
    case QVNTSF_FEATURE_GET_BUF_SIZE: {
      if (out == nullptr) return Fail(kFeature, "[%s] NULL output!\n");
      auto* o = static_cast<uint32_t*>(out);
      o[0] = m_pTsfCore->TsfCoreGetWorkingBuffSize();
      o[1] = m_pTsfCore->TsfCoreGetDebugBuffSize();
      return S_QVN_OK;
    }
    case QVNTSF_FEATURE_SET_PROC_INFO:
      return SetProc(static_cast<QVN_TSF_PROC_INFO_STRUCT*>(in), true);
    case QVNTSF_FEATURE_GET_STATE:
      if (out == nullptr) return Fail(kFeature, "[%s] NULL output!\n");
      *static_cast<uint32_t*>(out) = static_cast<uint32_t>(m_TsfState);
      return S_QVN_OK;
    case QVNTSF_FEATURE_GET_RESULT:
      // State 3 is set by TsfMain or GEN_CAP_TBL after a successful table build.
      if (m_TsfState != 3) {
        platform_log_print('D', kTag, "[%s][Error] QVNTSF_FEATURE_GET_RESULT state machine incorrect!\n", kFeature);
        return E_QVN_WRONG_STATE;
      }
      return CopyResult(static_cast<QVN_TSF_RESULT_INFO_STRUCT*>(out));
    case QVNTSF_FEATURE_GEN_CAP_TBL: {
      // The state moves to 2 before the configuration check, so a refused configuration still
      // leaves 2.
      m_TsfState = 2;
      auto* t = static_cast<QVN_TSF_TBL_INFO_STRUCT*>(in);
      LSC_PARAM_T p;
      if (!TakeConfig(t, &p)) return E_QVN_INVALID_PARAM;
      TSF_CORE_TBL_STRUCT tbl{&p, t->pTbl};
      // Forward conversion runs before TsfCoreGenTbl, and CopyResult then copies the built table
      // and resets the core.
      m_pTsfCore->TsfCoreForwardConversion(&tbl);
      if (m_pTsfCore->TsfCoreGenTbl(&p) != 0) {
        return Fail(kFeature, "[%s][Error]QVNTSF_FEATURE_GEN_CAP_TBL, Error para in CoreGenTbl !\n");
      }
      m_TsfState = 3;
      return CopyResult(static_cast<QVN_TSF_RESULT_INFO_STRUCT*>(out));
    }
    case QVNTSF_FEATURE_RECONVERT_TBL:
    case QVNTSF_FEATURE_FORWARD_CONVERT:
    case QVNTSF_FEATURE_BACKWARD_CONVERT: {
      auto* t = static_cast<QVN_TSF_TBL_INFO_STRUCT*>(in);
      LSC_PARAM_T p;
      if (!TakeConfig(t, &p)) return E_QVN_INVALID_PARAM;
      TSF_CORE_TBL_STRUCT tbl{&p, t->pTbl};
      // RECONVERT runs backward then forward on the same table; FORWARD drops a waiting result's
      // state 3 to 2; BACKWARD also resets the core.
      if (id == QVNTSF_FEATURE_RECONVERT_TBL) {
        m_pTsfCore->TsfCoreBackwardConversion(&tbl);
        m_pTsfCore->TsfCoreForwardConversion(&tbl);
      } else if (id == QVNTSF_FEATURE_FORWARD_CONVERT) {
        m_pTsfCore->TsfCoreForwardConversion(&tbl);
        if (m_TsfState == 3) m_TsfState = 2;
        platform_log_print('D', kTag, "[%s] m_TsfState = %d \n", kFeature, m_TsfState);
      } else {
        m_pTsfCore->TsfCoreBackwardConversion(&tbl);
        m_pTsfCore->TsfCoreReset();
        platform_log_print('D', kTag, "[%s][Error] TsfCoreReset \n", kFeature);
        if (m_TsfState == 3) m_TsfState = 2;
        platform_log_print('D', kTag, "[%s][Error] m_TsfState = %d \n", kFeature, m_TsfState);
      }
      return S_QVN_OK;
    }
    case QVNTSF_FEATURE_BATCH: {
      auto* proc = static_cast<QVN_TSF_PROC_INFO_STRUCT*>(in);
      // SetProc runs before the state check, so a batch refused for its state still leaves the
      // frame data set and marked new.
      const QVN_ALGO_STATUS_ENUM s = SetProc(proc, false);
      if (s != S_QVN_OK) return s;
      if (m_TsfState != 1 && m_TsfState != 2 && m_TsfState != 3 && m_TsfState != 5) return E_QVN_WRONG_STATE;
      auto* res = static_cast<QVN_TSF_RESULT_INFO_STRUCT*>(out);
      // A table already waiting is copied out without stepping; the frame data just set stays
      // pending for the next step.
      if (m_TsfState == 3) return CopyResult(res);
      return Batch(res);
    }
    case QVNTSF_FEATURE_MERGE_LUMA: {
      auto* m = static_cast<QVN_TSF_MERGE_INFO_STRUCT*>(in);
      if (m == nullptr) return Fail(kFeature, "[%s] NULL merge record!\n");
      // Any non-zero core result becomes E_QVN_MERGE_FAIL.
      return m_pTsfCore->TsfCoreMergeLumaTbl(m->pSrcTbl, m->pDstTbl) != 0 ? E_QVN_MERGE_FAIL : S_QVN_OK;
    }
    case QVNTSF_FEATURE_GET_LOG: {
      if (out == nullptr) return Fail(kFeature, "[%s] NULL output!\n");
      auto* o = static_cast<QVN_TSF_LOG_INFO_STRUCT*>(out);
      m_pTsfCore->TsfCoreGetLog(&o->u4Log[0], &o->u4Log[1], &o->u4Log[2], &o->u4Log[3]);
      return S_QVN_OK;
    }
    case QVNTSF_FEATURE_CONFIG_SMOOTH: {
      // The flag travels in the pointer value itself, not in memory it points to.
      const uintptr_t flag = reinterpret_cast<uintptr_t>(in);
      if (flag > 1) return Fail(kFeature, "[%s][Error] Smooth flag should be 0 or 1 !\n");
      if (m_pTsfCore->TsfCoreConfigSmooth(static_cast<unsigned>(flag)) != 0) {
        return Fail(kFeature, "[%s][Error] Smoothing needs MA_NUM of 1~10 !\n");
      }
      return S_QVN_OK;
    }
    default:
      return E_QVN_UNSUPPORTED_FEATURE;
  }
}

}  // namespace

// nothrow allocation: returns null when allocation fails or the core could not be created.
QVNTsf* QVNTsf::createInstance() {
  auto* app = new (std::nothrow) AppTsf();
  if (app != nullptr && !app->usable()) {
    delete app;
    return nullptr;
  }
  return app;
}

// Base versions only log and report E_QVN_NOT_IMPLEMENTED; AppTsf overrides all five.
QVN_ALGO_STATUS_ENUM QVNTsf::TsfInit(void* /*init*/, void* /*reserved*/) {
  platform_log_print('D', "QVNTsf", "QVNTsf TsfInit \n");
  return E_QVN_NOT_IMPLEMENTED;
}

QVN_ALGO_STATUS_ENUM QVNTsf::TsfMain() {
  platform_log_print('D', "QVNTsf", "QVNTsf TsfMain \n");
  return E_QVN_NOT_IMPLEMENTED;
}

QVN_ALGO_STATUS_ENUM QVNTsf::TsfExit() {
  platform_log_print('D', "QVNTsf", "QVNTsf TsfExit \n");
  return E_QVN_NOT_IMPLEMENTED;
}

QVN_ALGO_STATUS_ENUM QVNTsf::TsfReset() {
  platform_log_print('D', "QVNTsf", "QVNTsf TsfReset \n");
  return E_QVN_NOT_IMPLEMENTED;
}

QVN_ALGO_STATUS_ENUM QVNTsf::TsfFeatureCtrl(unsigned /*id*/, void* /*in*/, void* /*out*/) {
  platform_log_print('D', "QVNTsf", "QVNTsf TsfFeatureCtrl \n");
  return E_QVN_NOT_IMPLEMENTED;
}

void callback() {}
