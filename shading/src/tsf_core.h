// Temporal shading core: records at its interface, the core object with its
// members, and the layout of the caller's working and debug buffers.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "checked_math.h"
#include "shading.h"

// ---------------------------------------------------------------- records

typedef struct {
  // Pointer fields are not owned by the record; the trailing notes give the word count each table
  // is read with.
  int32_t DL_CCT_ST, DL_CCT_UC, DL_LV_ST, DL_LV_UC, DL_FI_ST, DL_FI_UC;
  int32_t DL_H1, DL_H2, DL_B1, DL_B2, DL_BLV1, DL_BLV2, DL_S1, DL_S2, DL_SLV1, DL_SLV2;
  int32_t* ISC;  // 16 words
  int32_t* PCD;  // 16 words
  // The low byte of THRE_CR and THRE_CB selects the ratio bounds; PRIOR packs the cb prior weight
  // in bits 0 to 3 and the cr weight above them, and 0 turns the prior off.
  int32_t THRE_CR, THRE_CB, HIGH_THRE, LOW_THRE, PRIOR, FULL_PERC, OFF_PERC;
  // The ISS tables, scaled by the prior weights, become the system diagonals, and times the MEAN
  // tables the right-hand sides; init_tsf_config leaves the prior untouched when any of these four
  // is null.
  int32_t* CR_MEAN;  // each table 8 words
  int32_t* CR_ISS;
  int32_t* CB_MEAN;
  int32_t* CB_ISS;
  int32_t* CR_DEF;
  int32_t* CB_DEF;
  int32_t* CR_UB;
  int32_t* CR_LB;
  int32_t* CB_UB;
  int32_t* CB_LB;
  int32_t* vec;       // 16 words
  int32_t* pCoefLut;  // 256 words
  int32_t OR_LV1, OR_LV2, OR_CCT1, OR_CCT2, OR_B_TH0, OR_B_TH1, OR_B_TH2, OR_B_TH3, OR_Y_TH;
  int32_t* OR_DS;  // 1200 words, one per cell
  // TS_TS holds the last flag TsfCoreConfigSmooth accepted; a nonzero flag is accepted only with
  // MA_NUM in 1..kHistFrames.
  int32_t TS_TS;
  int32_t MA_NUM;
} TSF_CORE_TUNING_PARA;

typedef struct {
  uint16_t ImgWidth;
  uint16_t ImgHeight;
  uint32_t StatStrideSize;
  uint32_t StatFullSize;
  uint32_t BayerOrder;
  void* WorkingBufAddr;
  LSC_PARAM_T* pLscParam;
  int32_t WithOTP;
  TSF_CORE_OTP_TBL_STRUCT OtpGolden;
  TSF_CORE_OTP_TBL_STRUCT OtpUnit;
  uint32_t* pBaseTbl;
  uint32_t* pTsfData;
  TSF_CORE_TUNING_PARA* pTuningPara;
  int32_t Raw16_9Mode;
  void* DebugAddr;
  int32_t DebugFlag;
  int32_t EnableSL2;
  int32_t AlgoVersion;
  int32_t IsUnitOverwriteDefault;
  int32_t EnableORCorrection;
  int32_t UnitGain[3];
  int32_t GoldenGain[3];
  int32_t D65Gain[3];
  TSF_CORE_SENSOR_CROP_STRUCT SensorCrop;
  int32_t bShading_8x;
  int32_t bAcCoefHigherPrecesion;
  int32_t bCoefHigherPrecesion;
  int32_t TsfMode;
  int32_t RevisionWords[4];
  int32_t InBufSize;
  void* InBufVa;
  void* InBufPa;
  int32_t OutBufSize;
  void* OutBufVa;
  void* OutBufPa;
  void* pCallback;
} TSF_CORE_ENV_INFO_STRUCT;

// Per-frame input: TsfCoreSetProcInfo keeps ShadingTbl and ImgAddr as pointers and copies the
// scalars and up to 511 bytes of DumpPath.
typedef struct {
  uint32_t* ShadingTbl;
  uint8_t* ImgAddr;
  int32_t LV;
  int32_t CCT;
  int32_t AwbGainR;
  int32_t AwbGainG;
  int32_t AwbGainB;
  int32_t FluoIdx;
  int32_t DayFluoIdx;
  int32_t LscRa;
  // Becomes the prefix that dump_ints inserts into each dump file name.
  char DumpPath[512];
} TSF_CORE_PROC_INFO_STRUCT;

// Filled by TsfCoreGetResult with pointers, not copies: pTbl into the working buffer, the other
// two into the core object.
typedef struct {
  uint32_t* pTbl;
  TSF_CORE_SL2_INFO* pSl2Info;
  TSF_CORE_EXIF_DATA* pExifData;
} TSF_CORE_RESULT_STRUCT;

typedef struct {
  LSC_PARAM_T* pLscParam;
  uint32_t* pTbl;
} TSF_CORE_TBL_STRUCT;

// Fixed-point configuration of the core.
typedef struct {
  // fill_tsf_config sets every field but this one.
  int32_t i4Reserved;
  // init_tsf_config derives its prior shifts from the coefficient, map, ISS, mean and prior
  // fraction bits.
  int32_t i4CoefFracBits;
  int32_t i4MapFracBits;
  int32_t i4RatioFracBits;
  // Read from kRatioUpper and kRatioLower at the low byte of THRE_CR for Cr and of THRE_CB for Cb.
  int32_t i4CrUpper;
  int32_t i4CrLower;
  int32_t i4CbUpper;
  int32_t i4CbLower;
  int32_t i4IssFracBits;
  int32_t i4MeanFracBits;
  int32_t i4PriorFracBits;
} shading_config;

// R, G and B planes of block means.
typedef struct {
  // m_rBlkRgb's planes are carved with kCells ints each.
  int32_t* R;
  int32_t* G;
  int32_t* B;
} RGB_STRUCT;

// ---------------------------------------------------------------- constants

namespace tsf {

constexpr int kGridW = 40;
constexpr int kGridH = 30;
// 1200 cells; the per-cell regions of the working buffer use this count.
constexpr int kCells = kGridW * kGridH;
// GridGainF and LscGridGain are carved with four values per point, LscGainR and LscGainB with one.
constexpr int kMaxGridPts = 1089;   // 33 x 33
constexpr int kMaxBlocks = 1024;    // 32 x 32
// Also the word size of the output and packed tables carved in the working buffer, 98304 bytes
// each.
constexpr int kMaxTblWords = 24576;  // 1024 blocks x 24 words
// Grid points the carved spline and attenuation areas hold.
constexpr int kMaxFitPoints = 1024;
// Depth of the temporal history: the history planes hold this many frames and MA_NUM may not
// exceed it.
constexpr int kHistFrames = 10;
// The OTP regions hold 578 words (2 x 289) or 1156 words (4 x 289).
constexpr int kMaxOtpPoints = 289;
constexpr int kTsfDataValues = 28800;  // 16-bit values of the packed calibration data
constexpr int kUpLutRun = 1999;

// With kWorkFixedBytes this admits up to 80588 statistics blocks, but kMaxStatBlocks caps them at
// 16384.
constexpr uint32_t kWorkingBufSize = 2258368;
constexpr uint32_t kDebugBufSize = 5008960;
// Checked in tsf_core_init_working_buffer against the bytes actually carved.
constexpr int kWorkFixedBytes = 1291304;  // working-buffer use besides 12 bytes per statistics block
constexpr int kStatCopyBytes = 131072;
// 131072/8 = 16384 blocks.
constexpr int kMaxStatBlocks = kStatCopyBytes / 8;
constexpr int kLogSize = 857632;

// Debug buffer, in 32-bit words.
constexpr int kDbgHeaderWords = 40000;
// A record is 10800 statistics words, 7 process words, 24576 table words and two 12000-word
// history planes, 59383 words in all, as the first static_assert checks.
constexpr int kDbgRecordWords = 59383;
constexpr int kDbgRecords = 20;
// The table region ends exactly at the end of the 5008960-byte debug buffer: (1227664 + 24576) *
// 4.
constexpr int kDbgTblWord = 1227664;
// Frame record: statistics part, then the fixed fields.
constexpr int kDbgStatWords = 10800;
constexpr int kDbgProcWord = kDbgStatWords;
constexpr int kDbgTblField = kDbgProcWord + 7;
constexpr int kDbgHistRWord = kDbgTblField + kMaxTblWords;
constexpr int kDbgHistBWord = kDbgHistRWord + kCells * kHistFrames;
static_assert(kDbgHistBWord + kCells * kHistFrames == kDbgRecordWords, "frame record size");
static_assert((kDbgTblWord + kMaxTblWords) * 4 == static_cast<int>(kDebugBufSize), "debug buffer size");

// Core states.
enum : int32_t {
  // Exit sets kStateIdle and Reset moves any other state to kStateReady; the default
  // TsfCore_IF::TsfCoreGetState reports kStateError.
  kStateIdle = 0,
  kStateReady = 1,
  kStateParsed = 3,
  kStateEstimated = 4,
  kStateGains = 5,
  kStateTable = 6,
  kStateError = 7,
};

// Results of the core operations.
enum : int32_t {
  // kCoreNull and kCoreFail both equal 2, the value each default interface method returns.
  kCoreOk = 0,
  kCoreWrongState = 1,
  kCoreNull = 2,
  kCoreFail = 2,
  kCoreBufferTooSmall = 3,
};

// EXIF record word indices.
enum : int {
  // The indices follow one another: ten frame words end at 108, the 16 DL words at 139, two
  // 16-word OR_DS samples at 171, seven thresholds at 178, ten 8-word tables at 258 and 16 vec
  // words at 274.
  kExifNcount = 0,
  kExifFrame = 98,       // LV, CCT, R, G, B, FluoIdx, DayFluoIdx, entropy, mean_cr, mean_cb
  kExifWeights = 108,    // 108..120
  kExifAlgoVersion = 121,
  kExifDl = 123,
  kExifOrDs10 = 139,     // OR_DS[10..25]; statistics samples under EXIF debug
  kExifOrDs26 = 155,     // OR_DS[26..41]; block-mean samples under EXIF debug
  kExifThre = 171,
  kExifTables = 178,     // CR_MEAN..CB_LB, 8 words each
  // kExifCrDef and kExifCbDef are the fifth and sixth 8-word tables after 178, matching the CR_DEF
  // and CB_DEF order in the tuning record.
  kExifCrDef = 178 + 4 * 8,  // 210
  kExifCbDef = 178 + 5 * 8,  // 218
  kExifPriorInUse = kExifCrDef + 6,  // 216
  kExifPriorCtl = kExifCrDef + 7,    // 217
  kExifVec = 258,
  kExifOr = 274,
  // Both words are written by TsfCoreConfigSmooth, with the flag and MA_NUM.
  kExifTsTs = 282,
  kExifMaNum = 283,
  // Three env words end at 287, nine gain words (three 3-word arrays) at 296, and four revision
  // words at 300.
  kExifEnv = 284,
  kExifGains = 287,
  kExifRevision = 296,
  kExifCoreRevision = 300,
};

// Checked arithmetic of the shared header.
using camera_math::AddOverflow;
using camera_math::SaturatingAdd;
using camera_math::SaturatingCast;
using camera_math::SaturatingNegate;
using camera_math::WrappingCast;

// 32-bit arithmetic that wraps, as the fixed-point stages specify.
inline int32_t WrapMul(int32_t a, int32_t b) {
  // Multiplying as uint32_t wraps modulo 2^32 instead of overflowing a signed int, e.g. 65536 *
  // 65536 gives 0.
  return WrappingCast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int32_t WrapAdd(int32_t a, int32_t b) {
  return WrappingCast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
// v shifted left by `count`, or right with rounding symmetric about zero for a
// negative count (|v| below 2^63, shifts of 64 or more give 0).
inline __int128 RoundShift128(__int128 v, int count) {
  using U = unsigned __int128;
  // Works on the magnitude in unsigned 128 bits so every shift is defined; e.g. v=-5, count=-1
  // gives (5+1)>>1 = 3 and then -3, and v=5 gives 3, so halves round away from zero.
  U mag = v < 0 ? U(0) - static_cast<U>(v) : static_cast<U>(v);
  if (count >= 0) {
    mag = count >= 64 ? U(0) : mag << count;
  } else {
    const int n = -count;
    mag = n >= 64 ? U(0) : (mag + (U(1) << (n - 1))) >> n;
  }
  return v < 0 ? -static_cast<__int128>(mag) : static_cast<__int128>(mag);
}
// RoundShift128 of a 64-bit value, narrowed to 32 bits.
inline int32_t RoundShift64(long long v, int count) { return WrappingCast<int32_t>(RoundShift128(v, count)); }

extern const int32_t kLog32Tbl[129];
extern const int32_t kLogByteTbl[256];
extern const int32_t kEntropy1200[39];
extern const int32_t kEntropy880[39];
extern const int32_t kRatioUpper[256];
extern const int32_t kRatioLower[256];
extern const int32_t kExpKnotVal[33];
// Read order of the packed calibration data inside each run of 1999 values.
extern const uint32_t (&up_lut)[2000];

}  // namespace tsf

// ---------------------------------------------------------------- core object

class TsfCore_IF {
 public:
  // Creates a TsfCore; null when allocation fails.
  static TsfCore_IF* createInstance();
  virtual void destroyInstance(TsfCore_IF* obj) = 0;
  // Virtual so that destroyInstance's delete runs the TsfCore destructor.
  virtual ~TsfCore_IF() {}
  virtual int TsfCoreSetEnvInfo(TSF_CORE_ENV_INFO_STRUCT*) { return 2; }
  virtual int TsfCoreSetProcInfo(TSF_CORE_PROC_INFO_STRUCT*) { return 2; }
  virtual int TsfCoreGetResult(TSF_CORE_RESULT_STRUCT*) { return 2; }
  virtual int TsfCoreReset() { return 2; }
  virtual int TsfCoreExit() { return 2; }
  virtual int TsfCoreGetState() { return 7; }
  virtual unsigned TsfCoreGetWorkingBuffSize() { return 2; }
  virtual unsigned TsfCoreGetDebugBuffSize() { return 2; }
  virtual int TsfCoreGetLog(unsigned*, unsigned*, unsigned*, unsigned*) { return 2; }
  virtual int TsfCoreConfigSmooth(unsigned) { return 2; }
  virtual int TsfCoreProcess() { return 2; }
  virtual int TsfCoreGenTbl(LSC_PARAM_T*) { return 2; }
  virtual int TsfCoreMergeLumaTbl(int*, int*) { return 2; }
  virtual int TsfCoreForwardConversion(TSF_CORE_TBL_STRUCT*) { return 2; }
  virtual int TsfCoreBackwardConversion(TSF_CORE_TBL_STRUCT*) { return 2; }
  virtual int CoreDbg(int, int, int, int) { return 2; }
};

// The engine.  Members are the state every stage works on; pointers marked
// "working" point into the caller's working buffer.
class TsfCore : public TsfCore_IF {
 public:
  static TsfCore* getInstance();
  TsfCore();
  ~TsfCore() override;
  // Copying is deleted: m_prTuning and m_prLscParam point at the object's own records, and a copy
  // would keep pointing at the original's.
  TsfCore(const TsfCore&) = delete;
  TsfCore& operator=(const TsfCore&) = delete;

  // ---- interface (object and small operations)
  void destroyInstance(TsfCore_IF* obj) override;
  int TsfCoreSetProcInfo(TSF_CORE_PROC_INFO_STRUCT* proc) override;
  int TsfCoreGetResult(TSF_CORE_RESULT_STRUCT* res) override;
  int TsfCoreReset() override;
  int TsfCoreExit() override;
  int TsfCoreGetState() override;
  unsigned TsfCoreGetWorkingBuffSize() override;
  unsigned TsfCoreGetDebugBuffSize() override;
  int TsfCoreGetLog(unsigned* a, unsigned* b, unsigned* c, unsigned* d) override;
  int TsfCoreConfigSmooth(unsigned flag) override;
  int CoreDbg(int logEnable, int exifDbg, int fileDump, int mode) override;

  // Fills the 32-word prior for cfg and keeps exif as the EXIF output; m_u1AdaDone and
  // m_u1PriorWide are reset first.
  int init_tsf_config(shading_config& cfg, int* prior, TSF_CORE_EXIF_DATA* exif);
  // Ratio bounds and fraction bits from the tuning's thresholds.
  void fill_tsf_config(const TSF_CORE_TUNING_PARA& tuning, shading_config* cfg) const;
  // Carves the working buffer; false when it cannot hold the statistics.
  bool tsf_core_init_working_buffer();
  void adaCoreReset();
  // The left shift keeps the sign and returns 0 for shifts of 32 or more.
  static int TSF_round_right_shift(int a, unsigned n);
  static int TSF_round_left_shift(int a, unsigned n);
  // Writes `count` values to the dump file named by `name_fmt` and the prefix.
  void dump_ints(const char* name_fmt, const int* values, int count);
  // Returns 1 when the values were written and 0 otherwise.
  int fprintf_ivector(int* values, int count, char* path);

  // ---- statistics parsing and pre-processing
  int parsing_stat(unsigned short* dst, unsigned char const* src);
  void awb_preprocessing(unsigned short* src, int w, int h, unsigned short* dst, short flag);
  void awb_smart_preprocessing_NEON(unsigned short* src, int w, int h, unsigned short* dst, short flag);
  static void awb_average(unsigned short* raw, unsigned short* pp, int sw, int sh, RGB_STRUCT* out, int gw, int gh);
  void awb_smallavg_optwv_fast(unsigned short* raw, unsigned short* tmp, int sw, int sh, RGB_STRUCT* out, int gw,
                               int gh, int wv, int f);
  int reverse_shading(RGB_STRUCT* rgb, int w, int h);
  // Pre-filter half-width from LOW_THRE: 0 reads as 1; the reciprocal-table
  // filters take at most 19.
  int filter_half_width(bool reciprocal_table) const;

  // ---- colour-ratio observation maps
  void init_crcb_map(int* R, int* G, int* B, int* map_cr, int* map_cb, int w, int h);
  void comp_grad_indir(int* R, int* G, int* B, int w, int h);
  static int appro_grad_slim(int a, int b, int* out);
  int clean_map(int* map, int w, int h);
  static int mul_pixel_gain(int* p, int w, int h, int x0, int y0, int* gain, int stride, int ignored);
  static int xdiv_st1_slim(int a, int b, unsigned n);
  bool wide_mode() const;

  // ---- adaptive colour-shading estimation
  int adaShading_crop_fp(int* R, int* G, int* B, int w, int h, int x0, int y0, int* out);
  int compute_M_N(int x0, int y0, int w, int h, int* map, int* M, int* N, int* gx, int* gy, int channel);
  int compute_M_N_refine_cr(int x0, int y0, int w, int h, int* map, int* M, int* N, int* gx, int* gy, int ignored,
                            int* coef, float sigma, float factor);
  int compute_M_N_refine_cb(int x0, int y0, int w, int h, int* map, int* M, int* N, int* gx, int* gy, int ignored,
                            int* coef, float sigma, float factor);
  int compute_M_N_refine(int x0, int y0, int w, int h, int* map, int* M, int* N, int* gx, int* gy, int channel,
                         int* coef, float sigma, float factor);
  void MAP_coef(int* in, int* out, int n);

  // ---- coefficient merge and gain conversion
  void dl_merge_coef(int* coef, int* prior, int n, int w);
  static void merge_coef(int* a, int* b, int* out, int n, int wa, int wb, int s);
  int comp_tsf_str(int a, int b, shading_config const& cfg);
  void check_coef(int* coef);
  void shading_coef_to_shading_gain(int* gain, int W, int H, int* coef, int color);
  void comp_shading_sw(int* basis, int W, int H, int n, int* coef, int* out);
  void comp_shading(int* basis, int W, int H, int n, int* coef, int* out);
  void comp_shading_hw(int* basis, int W, int H, int n, int* coef, int* out);
  void shading_gain(int* log_map, int* gain, int W, int H, int color);
  static void find_gain(int x, int& out, int const* A, int const* V, int n);
  // Exponential lookup of a log value (1/16384 units) on the 33-knot table.
  static int exp_gain(int x);
  static int TSF_round(double v);
  static int unpack_tsfhw_de(void* dst, void const* src, int n, unsigned short flag);
  void rfk_coef_1d(int L, int N_out, int bw, int N_in, int* tab, int& taps, int pad);
  void resample_rfk_coef(int nx, int ny, void* lsc_param, int* tab_x, int& taps_x, int* tab_y, int& taps_y, int mode);
  static void upsample_coef_1d(int L, int knots, int N_out, int* tab, int& taps);
  static float calc_rfk_coef(float x);

  // ---- frame weights
  void check_flat(int* R, int* G, int* B, int w, int h, int* awb, shading_config& cfg, int* prior, int* entropy,
                  int* mean_cr, int* mean_cb);
  int compute_day_wt(int, int, int, int lv, int cct, int fluo, int mean_cr, int mean_cb, int entropy);
  int compute_wb_wt(int cct, int fluo, int lv);
  int compute_flat_wt(int mean_cr, int mean_cb, int entropy, int lv);
  static int linear_weight(int x, int x0, int x1, int y0, int y1);
  static int TSF_right_shift(int v, unsigned n);

  // ---- colour-shading gain stage
  int tsf_tbl_crcb_gain(int* table, int lsc_ra);
  void Shading_TSF_int_gain(void* lsc_param, int w, int h, int* gain_out, int* table);
  int tsf_coef_in_tsf_gain_out(int w, int h);
  int upsample_gain_tsf_lsc(int* src, int W, int H, int* dst, int w_out, int h_out, int* tab_x, int* tab_y,
                            int taps_x, int taps_y);
  static int interp_log_lut(int x);
  // Decodes a coefficient table into m_prShadingBlk through the sign words.
  void decode_tsf_blocks(const uint32_t* table, int blocks);
  // Evaluates the decoded blocks at the cells of m_pi4TsfXY, 16384 = 1x.
  void eval_tsf_cells(int cols, int rows, int* gain_out);

  // ---- colour-ratio correction, smoothing and crop
  void compute_or_str_map(int* r, int* g, int* b, int* out, int w, int h, int* awb_gain);
  void predict_or_corr_gain(int* r, int* g, int* b, int w, int h, int x0, int y0, int* base, int* slope, int* out);
  void apply_or_color_gain(int* or_gain, int* str_map, int w, int h, int x0, int y0);
  static void simple_3x3_filter(int* src, int* dst, int W, int H);
  int or_scene_strength() const;
  int temporal_smoothing();
  int crop_tsf_gain(int W, int H, int w, int h, int x0, int y0);

  // ---- environment set-up
  int TsfCoreSetEnvInfo(TSF_CORE_ENV_INFO_STRUCT* env) override;
  void init_tsf_config_member(TSF_CORE_TUNING_PARA* tuning, shading_config* cfg);
  int unpack_tsf(unsigned* data, int* base, int* dx, int* dy);
  static void get_ch_img_size(int w, int h, int* chW, int* chH, int* offX, int* offY, int mode,
                              TSF_CORE_SENSOR_CROP_STRUCT* crop);
  void Shading_TSF_xy_array(int cols, int rows);
  int Shading_TSF_int(LSC_PARAM_T* param, int cols, int rows, int* cellGain, unsigned* tbl, int* gridGain);
  void init_coef_by_proj(int* cellGain, shading_config& cfg, int* coef);
  static void compute_tsf_del(int* a, int* b, int n);
  void write_debug_header();
  void write_exif_setup(const TSF_CORE_ENV_INFO_STRUCT& env);

  // ---- OTP calibration projection
  int ReorderCaliGain(unsigned* tbl, int words, int bayer);
  void proj_unit_golden();
  int filter_1d_ext(int* src, int* dst, int w, int* taps, int n, int shift);
  void filter_hor(int* src, int* dst, int w, int h, int* taps, int n, int shift);
  void filter_ver(int* src, int* dst, int w, int h, int* taps, int n, int shift);
  void filter_separable(int* src, int* dst, int w, int h, int* tapsH, int nH, int shiftH, int* tapsV, int nV,
                        int shiftV);
  void unpack_cali_gain(unsigned* packed, int gx, int gy, int* planes);
  static int proj_log(int x, int* lut);

  // ---- table generation and conversion
  int TsfCoreGenTbl(LSC_PARAM_T* param) override;
  int TsfCoreMergeLumaTbl(int* src, int* dst) override;
  int TsfCoreForwardConversion(TSF_CORE_TBL_STRUCT* tbl) override;
  int TsfCoreBackwardConversion(TSF_CORE_TBL_STRUCT* tbl) override;
  void resample_tsf_lsc_rint(int* src, int w, int h, int, int, int gx, int gy, const shading_config& cfg, int* dst,
                             int* kx, int* ky, int nx, int ny);
  int SL2_th_extract_from_destination(unsigned* packed);
  int copy_cali_src(unsigned* packed, int* gridGain, LSC_PARAM_T* param);
  int copy_cali_packed_src(unsigned* packed, int* src, LSC_PARAM_T* param);
  int merge_gain_cali_src(int* gainR, int* gainB, unsigned* packed, LSC_PARAM_T* param);
  int attenuate_gain(unsigned* src, unsigned* dst, int gx, int gy, int W, int H, int* poly);
  void sl2_from_param(const LSC_PARAM_T* param);
  // Fits channels 0 and 3 (or all four) of m_pu4LscPacked into `dst`.
  int fit_table(LSC_PARAM_T* param, unsigned* dst, int all_channels);

  // ---- process driver
  int TsfCoreProcess() override;
  void write_debug_record();

  // ---- members
  int32_t m_i4LogEnable = 0;
  int32_t m_i4DbgMode = 1;
  int32_t m_i4ExifDbg = 0;
  int32_t m_i4FileDump = 0;
  // Filled by TsfCoreSetProcInfo and always '\0'-terminated; m_szDumpName holds the last formatted
  // dump name.
  char m_szDumpPrefix[512] = {};
  char m_szDumpName[512] = {};
  shading_config m_rConfig = {};
  int32_t m_i4State = tsf::kStateIdle;
  uint16_t m_u2StatWidth = 0, m_u2StatHeight = 0;
  uint32_t m_u4StatStride = 0, m_u4StatFullSize = 0, m_u4BayerOrder = 0;
  // Carved by tsf_core_init_working_buffer, which refuses a null buffer.
  void* m_pWorkingBuf = nullptr;
  LSC_PARAM_T* m_prLscParam = nullptr;
  int32_t m_i4WithOtp = 0;
  TSF_CORE_OTP_TBL_STRUCT m_rOtpGolden = {}, m_rOtpUnit = {};
  uint32_t* m_pu4BaseTbl = nullptr;
  uint32_t* m_pu2TsfData = nullptr;
  // Points at m_rTuning from construction on.
  TSF_CORE_TUNING_PARA* m_prTuning = nullptr;
  int32_t m_i4Raw16_9Mode = 0;
  void* m_pu4DebugBuf = nullptr;
  int32_t m_i4DebugFlag = 0, m_i4EnableSL2 = 0, m_i4AlgoVersion = 0, m_i4UnitOverwriteDefault = 0,
          m_i4EnableOrCorr = 0;
  int32_t m_i4UnitGain[3] = {}, m_i4GoldenGain[3] = {}, m_i4D65Gain[3] = {};
  TSF_CORE_SENSOR_CROP_STRUCT m_rSensorCrop = {};
  int32_t m_i4Shading8x = 0, m_i4AcCoefHighPrec = 0, m_i4CoefHighPrec = 0, m_i4TsfMode = 0;
  uint32_t* m_pu4FrameTbl = nullptr;
  uint8_t* m_pu1StatImg = nullptr;
  int32_t m_i4LV = 0, m_i4CCT = 0, m_i4AwbGainR = 0, m_i4AwbGainG = 0, m_i4AwbGainB = 0, m_i4FluoIdx = 0,
          m_i4DayFluoIdx = 0, m_i4LscRa = 0;
  TSF_CORE_TUNING_PARA m_rTuning = {};
  TSF_CORE_SL2_INFO m_rSl2Info = {};
  LSC_PARAM_T m_rLscParam = {};
  TSF_CORE_EXIF_DATA m_rExif = {};
  int32_t m_i4DbgFrameIdx = 0;
  int32_t m_i4DbgRingFull = 0;
  int32_t* m_pi4DbgHeader = nullptr;
  uint32_t* m_pu4DbgTbl = nullptr;
  uint32_t* m_pu4OutTbl = nullptr;
  int32_t* m_pi4HistGainR = nullptr;
  int32_t* m_pi4HistGainB = nullptr;
  // Frames held in the temporal history; Exit clears it, Reset does not.
  uint32_t m_i4HistCount = 0;
  // Working-buffer need in 32-bit words, set even when the carve fails.
  int32_t m_i4WorkBufWords = 0;
  int32_t m_i4TsfGridW = tsf::kGridW, m_i4TsfGridH = tsf::kGridH, m_i4TsfCells = tsf::kCells;
  int32_t m_i4ChGridW = tsf::kGridW, m_i4ChGridH = tsf::kGridH, m_i4ChOffsetX = 0, m_i4ChOffsetY = 0;
  // m_i4StatPixels is the block count S that sizes the working buffer: 12 bytes per block, at most
  // kMaxStatBlocks.
  int32_t m_i4StatW = 0, m_i4StatH = 0, m_i4StatPixels = 0;
  int32_t m_i4MaxGridPts = tsf::kMaxGridPts, m_i4MaxBlocks = tsf::kMaxBlocks, m_i4MaxTblWords = tsf::kMaxTblWords;
  int32_t m_i4TblWords = 0;
  int32_t m_i4OtpKernelX[240] = {}, m_i4OtpKernelY[240] = {};
  int32_t m_i4OtpTapsX = 0, m_i4OtpTapsY = 0;
  int32_t* m_pi4TblCrGain = nullptr;
  int32_t* m_pi4TblCbGain = nullptr;
  int32_t* m_pi4TsfGainR = nullptr;
  int32_t* m_pi4TsfGainB = nullptr;
  int32_t* m_pi4ResampleTmp = nullptr;
  int32_t* m_pi4TblChGain = nullptr;
  int32_t* m_pi4TsfXY = nullptr;
  int32_t* m_pi4RfkX = nullptr;
  int32_t* m_pi4RfkY = nullptr;
  int32_t* m_pi4LscGainR = nullptr;
  int32_t* m_pi4LscGainB = nullptr;
  float* m_pf4GridGainF = nullptr;
  int32_t* m_pi4LscGridGain = nullptr;
  uint32_t* m_pu4LscPacked = nullptr;
  _ShadingBlock* m_prShadingBlk = nullptr;
  int8_t m_i1EstDone = 0;
  uint16_t* m_pu2StatCopy = nullptr;
  int32_t* m_pi4TsfCoef = nullptr;
  int32_t* m_pi4TsfCoefDx = nullptr;
  int32_t* m_pi4TsfCoefDy = nullptr;
  // Two planes of per-cell gains, all 16384 after construction.
  int32_t m_i4OtpCorrGain[2][tsf::kCells] = {};
  // Three planes of one int per statistics block.
  int32_t* m_pi4StatWork[3] = {};
  RGB_STRUCT m_rBlkRgb = {};
  int32_t m_i4RfkCountX = 0, m_i4RfkCountY = 0;
  int32_t m_i4AdaResult[34] = {};
  int32_t* m_pi4MatWork[3] = {};
  // Q14 reciprocals of 1 to 39; entry 0 holds 0.
  int16_t m_i2RecipTbl[40] = {};
  int32_t m_i4CaliMergeFlag = 0;
  // Cleared by adaCoreReset and init_tsf_config.
  uint8_t m_u1AdaDone = 0;
  int32_t m_i4AdaStep = 0;
  // M1 and M2 are 64-word regions and N1 and N2 8-word regions at the start of area P;
  // m_pu2StatPre shares M1's address.
  int32_t* m_pi4M1 = nullptr;
  int32_t* m_pi4M2 = nullptr;
  int32_t* m_pi4N1 = nullptr;
  int32_t* m_pi4N2 = nullptr;
  int32_t* m_pi4MapCr = nullptr;
  int32_t* m_pi4MapCb = nullptr;
  int32_t* m_pi4GradXCr = nullptr;
  int32_t* m_pi4GradYCr = nullptr;
  int32_t* m_pi4GradXCb = nullptr;
  int32_t* m_pi4GradYCb = nullptr;
  // Four 8-word slices of the 32-word prior region at the start of the working buffer.
  int32_t* m_pi4PriorCrDiag = nullptr;
  int32_t* m_pi4PriorCrRhs = nullptr;
  int32_t* m_pi4PriorCbDiag = nullptr;
  int32_t* m_pi4PriorCbRhs = nullptr;
  int32_t* m_pi4GainWork0 = nullptr;
  int32_t* m_pi4GainWork1 = nullptr;
  uint16_t* m_pu2StatPre = nullptr;
  int32_t* m_pi4MapScratch = nullptr;
  int32_t* m_pi4SplineWork = nullptr;
  float m_f4AttenDx2[33] = {}, m_f4AttenDy2[33] = {};
  // CaliBuf[0] spans 1024 words and CaliBuf[1] 2048 words of area Q.
  int32_t* m_pi4CaliBuf[2] = {};
  int32_t m_i4KnotX[33] = {}, m_i4KnotY[33] = {};
  // gain_planes, d2x, d2y, fx_start, fx_end, fy_start, fy_end of the fit
  struct {
    int32_t* gain_planes;
    float* d2x;
    float* d2y;
    int32_t* fx_start;
    int32_t* fx_end;
    int32_t* fy_start;
    int32_t* fy_end;
  } m_rSplineBuf = {};
  // OrBuf[1] and OrBuf[2] are the same region.
  int32_t* m_pi4OrBuf[6] = {};
  // Entries 10 and 11 hold two words per cell; entries 0 and 3 hold 1156 words and the rest 578.
  int32_t* m_pi4OtpBuf[12] = {};
  float m_f4RfkWork[192] = {};
  int32_t m_i4AdaPriM1[64] = {}, m_i4AdaPriM2[64] = {};
  int32_t m_i4AdaPriN1[8] = {}, m_i4AdaPriN2[8] = {};
  int32_t ncount_cr_ = 0, ncount_cb_ = 0;
  TSF_CORE_EXIF_DATA* m_pExifOut = nullptr;
  // Four words, each starting at 512.
  int32_t m_i4CoefSignBit[4] = {512, 512, 512, 512};
  // Refinement spreads kept from the first pass of a frame.
  float m_f4SigmaCr = 0.0f, m_f4SigmaCb = 0.0f;
  // Prior diagonal terms beyond 32 bits, from init_tsf_config: bit 0 cr,
  // bit 1 cb.  A channel marked here has no solution with the prior.
  uint8_t m_u1PriorWide = 0;

 private:
  void write_mn_trace(int x0, int y0, int w, int h, const int* map, const int* gx, const int* gy, int channel,
                      int thr, int l, int adaptive_channel);
  // Solves the four systems; prior systems of the channels in `unfit_prior`
  // (bit 0 cr, bit 1 cb) are not solved and give zero coefficients.
  void solve_or_zero(unsigned unfit_prior);
  // Returns the channels whose prior diagonal does not fit in 32 bits.
  unsigned copy_prior_systems(bool add_prior);
  void dump_systems(bool prior);
  void exif_maps_and_system();
};
