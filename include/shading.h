// Lens-shading tables: formats, spline fitting, evaluation, ratio and blend
// utility, transform, flat-field calibration, fixed-point maths helpers, the
// bounded least-squares solver, golden alignment and the temporal engine.
#pragma once

#include <stdint.h>
#include <stddef.h>

#include "qvn_algo_status.h"

// ---------------------------------------------------------------- formats

// Six float coefficients of a shading-ratio polynomial.
typedef struct {
  float coef[6];
} RATIO_POLY_T;

// Geometry of a shading table (26 words).  Sizes are in Bayer pixels for
// raw_*, plane pixels for the rest.
typedef struct {
  int32_t raw_width;
  int32_t raw_height;
  int32_t plane_width;
  int32_t plane_height;
  int32_t aux_value;
  int32_t x_start;
  int32_t x_end;
  int32_t y_start;
  int32_t y_end;
  int32_t block_width;
  int32_t block_height;
  int32_t last_block_width;
  int32_t last_block_height;
  int32_t avg_window;
  int32_t reserved_word;
  int32_t grid_x;
  int32_t grid_y;
  int32_t max_gain;
  RATIO_POLY_T ratio_poly;
  int32_t ratio_poly_on;
  float strength;
} LSC_PARAM_T;

#define SHADING_GRGB_SAME_NO 0
#define SHADING_GRGB_SAME_YES 1

// One table of an alignment or transform job.  `table` is pointer-sized, so
// on a 64-bit build the record is 16 words rather than 15.
typedef struct {
  int32_t img_width;
  int32_t img_height;
  int32_t offset_x;
  int32_t offset_y;
  int32_t crop_width;
  int32_t crop_height;
  int32_t bayer;
  int32_t grid_x;
  int32_t grid_y;
  int32_t desc_reserved[2];
  int32_t ratio_idx;
  int32_t grgb_same;
  uint32_t* table;
  int32_t data_type;  // 0 packed gain table, 1 hardware coefficient table
} SHADING_TABLE_DESC;

// Caller-owned working arrays of the spline fit.
typedef struct {
  int* y_knots;      // grid_y
  int* x_knots;      // grid_x
  int* gain_planes;  // 4 planes of grid_x * grid_y
  float* d2x;        // grid_x * grid_y
  float* d2y;
  int* fx_start;
  int* fx_end;
  int* fy_start;
  int* fy_end;
} SPLINE_STRUCT;

// One block's decoded coefficients; channel k occupies set 3 - k.
typedef struct {
  int32_t coef[4][12];
} _ShadingBlock;

// Grid limits of a coefficient table.
#define SHADING_GRID_MIN 3
#define SHADING_GRID_MAX 33
// Most grid points the utility's working buffer holds.
#define SHADING_MAX_GRID_POINTS 1024

// Results of the fits.
#define SHADING_FIT_OK 2
#define SHADING_FIT_CLAMPED 7
// Refused geometry, nothing written: a grid outside 3..33 points per axis,
// or knots that do not rise on an axis (block below 1, or
// block x (grid - 2) not below raw / 2 - 1, the plane's last pixel).
#define SHADING_FIT_BAD_GEOMETRY 0

// ---------------------------------------------------------------- table operations

int compute_block_length(int size, int grid, int* block, int* last);
int three_way_merge(unsigned a, unsigned b, unsigned c, unsigned* out);
int right_shift(int a, unsigned n);

// Reads raw_*, block_* and grid_* of `param` (not last_block_*).
int FixedPoint_shadingSplineFromGainData(LSC_PARAM_T* param, unsigned* gains, unsigned* coef_table,
                                         int* coef_work, void* spline_struct, int all_channels);
void init_cindex_rindex(LSC_PARAM_T* param, int* x_knots, int* y_knots);
void unpack_cali_gain(LSC_PARAM_T* param, unsigned* gains, int* planes);
int compute_spline(LSC_PARAM_T* param, int* coef_work, SPLINE_STRUCT* s, int all_channels);
void pack_lsc_coef(LSC_PARAM_T* param, int* coef_work, unsigned* coef_table, int all_channels);
void spline(int* x, int* y, int n, float yp1, float ypn, float* d2);
void compute_fx2(float* d2x, int* x_knots, int* fx_start, int* fx_end, int nx, int ny);
void compute_fy2(float* d2y, int* y_knots, int* fy_start, int* fy_end, int nx, int ny);
void rectcoef(int* gains, int* fx_start, int* fx_end, int* fy_start, int* fy_end, int* out12, int block_row,
              int block_col, int reserved, int nx);
void spln2h(int* x, int* grid, int rows, int n, float* d2);
void spln2v(int* y, int* grid, int rows, int n, float* d2);
void fprintf_fvector_(float* v, int n, char* path);
void fprintf_ivector_(int* v, int n, char* path);

void lsctbl_to_lscgrid_gain(LSC_PARAM_T* param, int* coef_table, int* grid_gain, void* blocks);
void comp_xy_array(void* src, void* dst, int* pos, int afn);
void comp_xy_array_LSC_123(void* src, void* dst, int* pos, int afn);
void comp_xy_grid_gain(void* src, unsigned* coef_table, int* pos, unsigned* out, int n, int m,
                       _ShadingBlock* blocks);
void comp_xy_grid_gain_LSC_123(void* src, unsigned* coef_table, int* pos, unsigned* out, int n, int m,
                               _ShadingBlock* blocks);
void comp_xy_grid_gain_LSC_123(void* src, unsigned* coef_table, int* pos, unsigned short* plane_a,
                               unsigned short* plane_b, unsigned short* plane_c, unsigned short* plane_d,
                               int n, int m, _ShadingBlock* blocks);

int lsc_ra(int ratio, unsigned* out, int reserved, int* grid_gain, void* param, _ShadingBlock* blocks);

// ---------------------------------------------------------------- ratio and blend utility

// Nine revision words: a count, the revisions, three zero words.
typedef struct {
  uint32_t word[9];
} LSC_RESVERED_STRUCT;

typedef struct {
  uint32_t* src_table;
  int32_t src_is_coef;  // 1 coefficient table, 0 grid gain table
  uint32_t* dst_table;
  int32_t dst_is_coef;  // non-zero: write a coefficient table
  int32_t input_reserved0;
  int32_t ratio;        // 0..32
  int32_t input_reserved1;
  LSC_PARAM_T lsc_param;
} LSC_RA_INPUT_STRUCT;

typedef struct {
  uint32_t* table_a;
  uint32_t* table_b;
  int32_t itp_mode;  // must be 0
  uint32_t* dst_table;
  int32_t dst_is_coef;
  int32_t weight;    // low 8 bits used
  int32_t input_reserved;
  LSC_PARAM_T lsc_param;
} LSC_ZMITP_INPUT_STRUCT;

// Bytes of the working buffer that LscRaSwInit / LscZmItpSwInit take.
#define LSC_UTIL_WORKING_BUFFER_SIZE 484104

// Results of the main calls.
#define LSC_UTIL_OK 0
// The fit failed: a clamped coefficient, or a geometry the fit refuses
// (SHADING_FIT_BAD_GEOMETRY, the target then left alone).
#define LSC_UTIL_FIT_OVERFLOW 1
#define LSC_UTIL_BAD_MODE 2
// Not initialised, null table or grid beyond the buffer: nothing written.
#define LSC_UTIL_BAD_INPUT 3

class QVNLscUtil {
 public:
  virtual void destroyInstance(QVNLscUtil* obj) = 0;
  virtual ~QVNLscUtil() {}
  virtual void LscRaSwInit(void* work) { (void)work; }
  virtual int LscRaSwMain(void* in) {
    (void)in;
    return 0;
  }
  virtual void LscZmItpSwInit(void* work) { (void)work; }
  virtual int LscZmItpSwMain(void* in) {
    (void)in;
    return 0;
  }

  static QVNLscUtil* createInstance();
  static int LscVirtualChannel(LSC_RESVERED_STRUCT* out);
  static const uint32_t file_reversion[9];
};

// ---------------------------------------------------------------- maths helpers

unsigned utilSqrt(unsigned x, unsigned frac);
int utilxmul_64(int a, int b, unsigned q);
int utilxdiv(int a, int b, unsigned n);
void utilinverse(float* A, unsigned n, float* inv);
int utilFloorf(float x);
float utilPow(float a, float b);
float utilPow3E(float x);
float utilCosE(float x);
float utilSinE(float x);
float utilFastLog2(float x);
void utilMatMul(float* out, float* A, float* B);
void utilMatVecMul(float* out, float* M, float* v);
void utilVecScale(float* out, const float* v, float s);
void utilMatInv(float* out, float* A, int n);
void utilSwap(float* a, float* b);
void utilQuickSort(float* v, int lo, int hi);

int utilsolveLS_Sym_int(int* A, int* b, unsigned n, unsigned q);
int utilCholeskyDecomposition_int(int* A, unsigned n, unsigned q);
void utilforElim_int(const int* L, int* b, unsigned n, unsigned q);
void utiltranspose_int(int* A, unsigned n);
void utilbackSub_int(const int* U, int* y, unsigned n, unsigned q);

static_assert(sizeof(LSC_PARAM_T) == 26 * 4, "LSC_PARAM_T is 26 words");
static_assert(sizeof(_ShadingBlock) == 48 * 4, "four sets of twelve coefficients");
static_assert(sizeof(LSC_RESVERED_STRUCT) == 9 * 4, "nine revision words");

// ================================================================ float fit, table transform, flat-field
// calibration, bounded least-squares solver, golden alignment and the temporal shading engine

// ---------------------------------------------------------------- float fit

// Geometry of the float fit (25 words; only the named words are read).
typedef struct {
  int32_t raw_width;
  int32_t raw_height;
  int32_t cali_reserved0;
  int32_t bayer;  // carried, not used by the fit
  int32_t cali_reserved1[12];
  int32_t block_width;
  int32_t block_height;
  int32_t last_block_width;
  int32_t last_block_height;
  int32_t cali_reserved2[3];
  int32_t grid_x;
  int32_t grid_y;
} shading_calibration_struct;

// A float gain table description; only `gain_tbl` (four floats per point,
// 1.0 = 1x) is read.
typedef struct {
  int32_t tbl_reserved0[5];
  float* gain_tbl;
  int32_t tbl_reserved1[9];
} TBL_INFO_T;

// Field widths of the twelve coefficients (all 16).
extern const int Coef_SignBit_Pos[12];

// Bytes of the working buffer of LscGaintoHWTbl: knots, one float plane, the
// second derivatives and four integer coefficient areas.
#define LSC_GAIN_TO_HW_BUFFER_SIZE (13332u + 4u * 49152u)

// Packed gain table (8192 = 1x) with the geometry of `desc` into a coefficient
// table.  2 fitted, 7 some coefficient clamped, SHADING_FIT_BAD_GEOMETRY
// (nothing written) for a grid outside 3..33 or an image too small for it.
// Uses a module-level scratch: one call at a time per process.
int shading_table_fit(const SHADING_TABLE_DESC* desc, const unsigned* gains, unsigned* coef_table);
int compute_spline(shading_calibration_struct* s, float* x_knots, float* y_knots, float* planes, float* d2x,
                   float* d2y, int* coef);
void rectcoef2(float* y_knots, float* x_knots, float* plane, float* d2x, float* d2y, int* out12, int block_row,
               int block_col, int reserved, int nx);
void copy_3d_coef_to_hwcoef(shading_calibration_struct* s, unsigned* coef_table, int* coef);
void spline_float(float* x, float* y, int n, float* d2);
// Float gain table into a coefficient table: 0 in range, 1 some coefficient
// clamped (logged with its block, channel and index), 2 bad parameters (grids
// 2..33, buffer of LSC_GAIN_TO_HW_BUFFER_SIZE bytes).
// The pointers into `buf` are module-level state: LscGaintoHWTbl sets them
// through AllocBuf (which sets them alone, or clears them for null) and works
// through them.  One LscGaintoHWTbl or AllocBuf call at a time per process,
// even with a buffer per camera; calls on two threads at once give wrong
// tables and write into the other caller's buffer, freed or not.
int LscGaintoHWTbl(float* gains, unsigned* coef_table, int grid_x, int grid_y, int raw_width, int raw_height,
                   void* buf, int buf_size);
void AllocBuf(void* buf);
// Float gains to 8192 = 1x integers, negative values 0, values above 65535
// 65535; 0x80000005 for a null table.
int LscTransGainCalcu(float* gains, int grid_x, int grid_y, unsigned* out);
// 0 when every gain is non-zero and the inverse sum is not 0, else 2.
int LscSL2Calcu(TBL_INFO_T info, int grid_x, int grid_y, int reserved0, int reserved1);

// ---------------------------------------------------------------- table transform

// Transform job: `input` is read, `output` receives the table.
typedef struct {
  SHADING_TABLE_DESC input;
  SHADING_TABLE_DESC output;
  int32_t afn;  // 1 flip x, 2 flip y, 3 both; 0, 4, 5 none
  void* working_buff;
  int32_t working_buff_size;
} SHADIND_TRFM_CONF;

// Output record of the plane job: the table pointer of SHADING_TABLE_DESC is
// replaced by four 16-bit planes (planes[0] channel 3 ... planes[3] channel 0).
typedef struct {
  int32_t img_width;
  int32_t img_height;
  int32_t offset_x;
  int32_t offset_y;
  int32_t crop_width;
  int32_t crop_height;
  int32_t bayer;
  int32_t grid_x;
  int32_t grid_y;
  int32_t desc_reserved[2];
  int32_t ratio_idx;
  int32_t grgb_same;
  uint16_t* planes[4];
  int32_t data_type;
} SHADING_PLANES_DESC;

typedef struct {
  SHADING_TABLE_DESC input;
  SHADING_PLANES_DESC output;
  int32_t afn;
  void* working_buff;
  int32_t working_buff_size;
} SHADIND_TRFM_CONF_PSO;

// Format of the planes of the plane job.  Any other value acts as 1.
enum SHADING_GAIN_TYPE : int32_t {
  SHADING_GAIN_10BIT_4X = 0,  // 256 = 1x, 4x and above 1023
  SHADING_GAIN_10BIT_8X = 1,  // 128 = 1x, 8x and above 1023
  SHADING_GAIN_10BIT_2X = 2,  // 512 = 1x, 2x and above 1023
  SHADING_GAIN_16BIT = 3,     // 8192 = 1x
};

// Bytes of working buffer every transform job needs.
#define SHADING_TRANSFORM_WORKING_BUFFER_SIZE 535080
// Largest target grid of the two shading_transform_new jobs.
#define SHADING_TRANSFORM_NEW_GRID_MAX 200

// Results of the transform jobs.
#define SHADING_JOB_OK 0
#define SHADING_JOB_BAD_PARAM 2  // invalid parameters, unsupported pair or a failed fit
#define SHADING_JOB_NO_MEMORY 3  // working buffer missing or too small

// Coefficient to gain, coefficient to coefficient or gain to coefficient (same
// grid), with mirror flips; grids of at most 33 points per direction.
int shading_transform(SHADIND_TRFM_CONF conf);
// Coefficient to gain only, flips by grid reversal; targets up to 200 points.
int shading_transform_new(SHADIND_TRFM_CONF conf);
// Coefficient to gain into four planes, converted to `gain_type`.
int shading_transform_new(SHADIND_TRFM_CONF_PSO conf, SHADING_GAIN_TYPE gain_type);

// ---------------------------------------------------------------- flat-field calibration

// Calibration parameters (18 words).
typedef struct {
  int32_t grid_x;
  int32_t grid_y;
  int32_t crop_left;    // margins of the sampling area, raw pixels
  int32_t crop_right;
  int32_t crop_top;
  int32_t crop_bottom;
  int32_t avg_window;   // side of the averaging window, plane pixels
  int32_t raw_width;    // even
  int32_t raw_height;   // even
  int32_t aux_value;    // low 16 bits kept
  RATIO_POLY_T ratio_poly;
  int32_t ini_reserved;
  int32_t reduce_level;  // 0 full correction .. 20 none
} LSC_CAL_INI_PARAM_T;

// Tables of one calibration and the raw image it reads.
typedef struct {
  uint32_t last_block_idx;   // (grid_x - 2) << 16 | (grid_y - 2)
  uint32_t block_size;       // block_width << 16 | block_height
  uint32_t last_block_size;  // last_block_width << 16 | last_block_height
  uint32_t* src_tbl;         // packed gain table, grid_x x grid_y x 8 bytes
  uint32_t* dst_tbl;         // coefficient table, 96 bytes per block
  float* src_tbl_float;      // float gains, four per point (1.0 = 1x)
  uint32_t raw_samples;      // 16-bit samples the raw buffer holds
  uint32_t info_reserved[8];
  uint16_t* raw;             // raw image, raw_width samples per row
} LSC_CALI_INFO_T;

// Highest window average of each channel and where it was sampled.
typedef struct {
  float max_avg[4];
  int32_t max_col[4];
  int32_t max_row[4];
} LSC_CALI_RESULT_T;

// The one calibration of the process (not re-entrant).
extern LSC_PARAM_T g_lsc_param;
extern LSC_CALI_INFO_T g_lsc_cali_info;
extern LSC_CALI_RESULT_T g_lsc_result;

// Result of mrLSC_Calibrate when the two greens differ by more than 10 %.
#define LSC_CALI_GREEN_MISMATCH 0x80000100

void vLSC_PARAM_INIT(LSC_CAL_INI_PARAM_T p);
// Allocates the tables for the current parameters and binds `raw`, which
// must hold raw_width x raw_height samples (`raw_samples` is checked).
// Returns last_block_idx, or -1 when the grid is outside 2..33, the raw
// buffer is smaller than the image or an allocation fails.
int vLSC_Calibration_INIT(unsigned short* raw, size_t raw_samples);
void vLSC_Calibration_END();
// Black level per 2x2 cell position; `raw_samples` must cover width x height.
void vLsc_OB(unsigned short* raw, unsigned char ob0, unsigned char ob1, unsigned char ob2, unsigned char ob3,
             unsigned width, unsigned height, size_t raw_samples);
// Copies `src` into `dst` in Bayer order 0; both hold `samples` values.
// Returns height - 1, or -1 for an odd size, an order outside 0..3 or
// buffers smaller than the image.
int vLsc_Remap_to_Bayer0(unsigned short* src, unsigned short* dst, unsigned width, unsigned height, int bayer,
                         size_t samples);
// 0, LSC_CALI_GREEN_MISMATCH, E_QVN_INVALID_PARAM for a grid, window or
// table the calibration cannot use, E_QVN_WRONG_IMAGE_SIZE for a raw buffer
// smaller than the image.
int mrLSC_Calibrate(LSC_CALI_INFO_T info, unsigned char reserved0, unsigned short reserved1,
                    unsigned char merge_greens);
int mrLSC_POLY_Ratio_Get(int a, int b, RATIO_POLY_T p);
float mrLSC_POLY_RatioFloat_Get(int a, int b, RATIO_POLY_T p);
unsigned u4LSC_Integer_SQRT(unsigned long long v);

// ---------------------------------------------------------------- bounded least squares

// Model of the solver: hx = f(p).
typedef void (*LEVMAR_FUNC_T)(float* p, float* hx);

// State and results of one solve; the arrays live in the caller's buffer.
typedef struct {
  void* workspace;  // start of the iteration's working arrays
  int m;            // parameters
  int n;            // measurements (set by the caller after utilLevmarInit)
  float* p;         // initial estimate in, solution out (m)
  float* lb;        // lower bounds (m)
  float* ub;        // upper bounds (m)
  float* x;         // measurements (n)
  float opts[4];    // tau, eps1 (gradient), eps2 (relative step), eps3 (error)
  float delta;      // finite-difference step; < 0 selects central differences
  // initial and final ||e||^2, largest free |J^T e|, last ||Dp||^2, damping
  // over the largest diagonal of J^T J, iterations, stop reason, function
  // evaluations, Jacobian evaluations, linear systems solved
  float info[10];
  int forward;
  int nfev;
  float step;
  float* hx0;
  float* hx;
  float* hx1;
  void* buffer;
  LEVMAR_FUNC_T func;
  int layout_m;  // parameters and measurements the buffer was laid out for
  int layout_n;
} LEVMAR_CAL_STRUCT;

// Stop reasons (info[6]).
#define LEVMAR_STOP_SMALL_GRADIENT 1
#define LEVMAR_STOP_SMALL_STEP 2
#define LEVMAR_STOP_ITERATIONS 3
#define LEVMAR_STOP_SINGULAR 4
#define LEVMAR_STOP_DAMPING_OVERFLOW 5
#define LEVMAR_STOP_SMALL_ERROR 6
#define LEVMAR_STOP_NOT_FINITE 7

// Line search from p along step.
typedef struct {
  float* p;
  float f;          // in: ||e||^2 at p; halved in place
  float* gradient;
  float* step;      // scaled in place
  float alpha;
  float max_step;
} LEVMAR_LNSRCH_IN_T;

typedef struct {
  float* trial;   // accepted point (m)
  float* result;  // ||e||^2 there
  int code;       // 0 accepted, 1 no sufficient decrease, 2 not run
} LEVMAR_LNSRCH_OUT_T;

// Bytes of buffer for m parameters and n measurements with the caller's
// working-area multipliers c and d; never less than a solve needs.
int utilLevmarBufferSizeQuery(int m, int n, int c, int d);
void utilLevmarInit(LEVMAR_CAL_STRUCT* cal, void* buffer, int m, int n, LEVMAR_FUNC_T func);
// Iterations run, or -1 on bad input, a near-singular system (stop 4) or a
// non-finite error (stop 7).
int utilLevmarBcDif(LEVMAR_CAL_STRUCT* cal, int itmax);
int utilLevmarBcDer(LEVMAR_CAL_STRUCT* cal, int itmax);
void utilLmbcDifJacf(float* J, LEVMAR_CAL_STRUCT* cal);
void utilLnsrch(LEVMAR_LNSRCH_IN_T* in, LEVMAR_LNSRCH_OUT_T* out, LEVMAR_CAL_STRUCT* cal);
void utilBoxProject(float* p, float* lb, float* ub, int m);
int utilAxEqBLu(float* A, float* B, float* x, int m, float* work);
int utilLevmarBoxCheck(float* lb, float* ub, int m);
float utilLevmarL2nrmxmy(float* e, float* x, float* y, int n);
void utilLevmarTransMatMatMult(float* a, float* b, int n, int m);

// ---------------------------------------------------------------- golden alignment

// Alignment job, passed by value.
typedef struct {
  SHADING_TABLE_DESC cali;    // this module's calibration (packed gains)
  SHADING_TABLE_DESC golden;  // the golden module's calibration (packed gains)
  SHADING_TABLE_DESC input;   // the tuning table
  SHADING_TABLE_DESC output;  // the result, on the input's grid; its own grid gives the table's capacity
  void* working_buff;
  int32_t working_buff_size;
  int32_t afn;  // 0 none, 1 horizontal flip, 2 vertical flip, 3 both
} SHADIND_ALIGN_CONF;

#define SHADING_ALIGN_WORKING_BUFFER_SIZE 535080

// 0 success; 1 the fit still overflowed after the last fall-off curve (the
// table is written); 2 invalid parameters, a table with zero gains, a grid
// above 33 points or an output table (sized by its record's grid and
// data_type: 8 bytes per point or 96 per block) smaller than the result;
// 3 working buffer too small.  Only the requested format is written to the
// output.  One job at a time per process.
int shading_align_golden(SHADIND_ALIGN_CONF conf);
// Lifts every channel whose minimum is below 1x so that it becomes 1x;
// 0 when a channel's minimum is 0 (nothing changed), else 1.
int shading_min_gain_normalize(unsigned* table, unsigned n_words);
// out = (in filtered with 1 2 1 / 2 4 2 / 1 2 1, plus 8) >> 4, indices
// outside the w x h plane clamped to its edges.  `out` must not alias `in`.
void simple_3x3_filter(int* in, int* out, int w, int h);

// ================================================================ temporal shading engine
//
// The temporal engine corrects the colour part of lens shading on a fixed
// 40 x 30 grid from each frame's statistics and produces the next hardware
// coefficient table.  Colour gains use 1024 = 1x, colour ratios and OTP gains
// 16384 = 1x.

// Debug switches that change the output, not only the diagnostics:
// - "debug.tsfcore_exifdbg.enable" makes the set-up write the first two words
//   of the packed calibration data into CR_DEF[4] and CR_DEF[5] of the
//   caller's tuning array (default coefficients used by every later frame);
// - with it on, EXIF word 216 carries the prior strength in use instead of
//   CR_DEF[6], and when the low two bits of HIGH_THRE are 2 the coefficient
//   bounds are applied only while that word is positive, so the switch
//   decides whether the bounds apply.

// Working and debug buffers the caller allocates for one engine.
#define TSF_WORKING_BUFFER_SIZE 2258368u
#define TSF_DEBUG_BUFFER_SIZE 5008960u
// Words of the caller's tuning array.
#define TSF_TUNING_WORDS 1620
// Most statistics blocks the engine takes (the statistics copy holds 8 bytes
// per block).  With the debug ring on, each frame record keeps the first
// 10,800 words of the statistics copy (5,400 blocks).
#define TSF_MAX_STAT_BLOCKS 16384
// Most points of an OTP calibration table (17 x 17).
#define TSF_MAX_OTP_POINTS 289

// An OTP calibration table: a packed gain table of GridX x GridY points.
typedef struct {
  uint32_t reserved[4];  // copied, never read
  uint32_t Bayer;        // 0..3
  uint32_t GridX;
  uint32_t GridY;
  uint32_t* pTbl;
} TSF_CORE_OTP_TBL_STRUCT;

// Sensor geometry in pixels: full sensor, the resized image and the crop
// window inside the resized image.
typedef struct {
  uint32_t full_width;
  uint32_t full_height;
  uint32_t resize_width;
  uint32_t resize_height;
  uint32_t crop_offset_x;
  uint32_t crop_offset_y;
  uint32_t crop_width;
  uint32_t crop_height;
} TSF_CORE_SENSOR_CROP_STRUCT;

// Shading centre and squared radii of the output table, sensor pixels.
typedef struct {
  int32_t i4CenterX;
  int32_t i4CenterY;
  int32_t i4Radius0Sq;
  int32_t i4Radius1Sq;
  int32_t i4Radius2Sq;
} TSF_CORE_SL2_INFO;

// EXIF record copied out with every result (303 words).  Words 0..107: the
// frame's gain-stage record; 108..120 frame-weight terms; 121..302 the
// tuning and environment as set up and the revision words.
typedef struct {
  int32_t i4Data[303];
} TSF_CORE_EXIF_DATA;

static_assert(sizeof(TSF_CORE_EXIF_DATA) == 1212, "EXIF record is 1212 bytes");
static_assert(sizeof(TSF_CORE_SL2_INFO) == 20, "five SL2 words");
static_assert(sizeof(TSF_CORE_SENSOR_CROP_STRUCT) == 32, "eight crop words");

// Table geometry of the image signal processor (LSC_PARAM_T names).
typedef struct {
  int32_t raw_width;
  int32_t raw_height;
  int32_t block_width;
  int32_t block_height;
  int32_t last_block_width;
  int32_t last_block_height;
  int32_t grid_x;
  int32_t grid_y;
  int32_t x_start;
  int32_t y_start;
} QVN_TSF_LSC_CONFIG_STRUCT;

// First argument of TsfInit.  Checks besides those of the field comments:
// raw_width = 2 (last_block_width + block_width (grid_x - 2)) and likewise for
// the height; grids of 3..33 points and at most 1024 points; statistics rows
// of at least 8 x ImgWidth bytes inside StatFullSize; with WithOTP, OTP tables
// of the same grid, 2 points or more per axis and at most 289 points.
typedef struct {
  uint16_t ImgWidth;        // statistics blocks across, not 0
  uint16_t ImgHeight;       // statistics blocks down, not 0
  uint32_t StatStrideSize;  // bytes from one statistics row to the next
  uint32_t StatFullSize;    // bytes of the statistics buffer
  uint32_t BayerOrder;      // 0..3
  QVN_TSF_LSC_CONFIG_STRUCT* pLscConfig;
  int32_t WithOTP;
  TSF_CORE_OTP_TBL_STRUCT OtpGolden;
  TSF_CORE_OTP_TBL_STRUCT OtpUnit;
  uint32_t* pBaseTbl;     // hardware coefficient table in effect
  uint32_t* pTsfData;     // packed calibration data, 57,600 bytes, in the library's read order (README)
  int32_t* pTuningPara;   // TSF_TUNING_WORDS words; the engine writes CR_DEF and CB_DEF
  void* WorkingBufAddr;   // TSF_WORKING_BUFFER_SIZE bytes, kept for the object's life
  uint8_t TS_TS;          // 0 or 1
  uint8_t MA_NUM;         // 3..10 when TS_TS is 1
  uint8_t Raw16_9Mode;    // 0, 1 or 2
  void* DebugAddr;        // TSF_DEBUG_BUFFER_SIZE bytes when DebugFlag is 1
  uint32_t DebugFlag;     // 0 or 1
  uint32_t EnableSL2;     // 0, 1 or 2
  int32_t EnableORCorrection;
  int32_t UnitGain[3];    // any 0 makes all three 512
  int32_t GoldenGain[3];  // any 0 makes all three 512
  int32_t D65Gain[3];     // none may be 0
  TSF_CORE_SENSOR_CROP_STRUCT SensorCrop;
  int32_t TsfMode;        // 1..3, anything else becomes 0
  int32_t InBufSize;
  void* InBufVa;
  void* InBufPa;
  int32_t OutBufSize;
  void* OutBufVa;
  void* OutBufPa;
  void* pCallback;
} QVN_TSF_INIT_INFO_STRUCT;

// Per-frame input (features 3 and 10).
typedef struct {
  uint32_t* ShadingTbl;  // table applied to this frame's statistics
  uint8_t* ImgAddr;      // statistics
  int32_t AwbGainR;      // 512 = 1x
  int32_t AwbGainG;
  int32_t AwbGainB;
  int32_t LV;
  int32_t CCT;
  int32_t FluoIdx;
  int32_t DayFluoIdx;
  uint32_t LscRa;  // 0..32
  char DumpPath[512];  // dump file prefix; empty turns dumps off for the frame
} QVN_TSF_PROC_INFO_STRUCT;

// Result (features 5, 6 and 10).
typedef struct {
  uint32_t* pDstTbl;  // caller's destination of the table
  TSF_CORE_SL2_INFO Sl2Info;
  uint32_t TblSize;   // bytes to copy, 1..98,304
  TSF_CORE_EXIF_DATA ExifData;
} QVN_TSF_RESULT_INFO_STRUCT;

// Table of features 6 to 9; its grid must be the one given at TsfInit.
typedef struct {
  QVN_TSF_LSC_CONFIG_STRUCT* pLscConfig;
  uint32_t* pTbl;
} QVN_TSF_TBL_INFO_STRUCT;

typedef struct {
  int32_t* pSrcTbl;  // packed gain table
  int32_t* pDstTbl;  // receives a hardware coefficient table
} QVN_TSF_MERGE_INFO_STRUCT;

typedef struct {
  uint32_t u4Log[4];  // the last receives the debug buffer size
} QVN_TSF_LOG_INFO_STRUCT;

enum {
  QVNTSF_FEATURE_GET_BUF_SIZE = 2,
  QVNTSF_FEATURE_SET_PROC_INFO = 3,
  QVNTSF_FEATURE_GET_STATE = 4,
  QVNTSF_FEATURE_GET_RESULT = 5,
  QVNTSF_FEATURE_GEN_CAP_TBL = 6,
  QVNTSF_FEATURE_RECONVERT_TBL = 7,
  QVNTSF_FEATURE_FORWARD_CONVERT = 8,
  QVNTSF_FEATURE_BACKWARD_CONVERT = 9,
  QVNTSF_FEATURE_BATCH = 10,
  QVNTSF_FEATURE_MERGE_LUMA = 11,
  QVNTSF_FEATURE_GET_LOG = 12,
  QVNTSF_FEATURE_CONFIG_SMOOTH = 13,
};

// Temporal shading engine.  One frame: feature 3, TsfMain four times (state
// 5, 2, 4, 3), feature 5.  A table not read by feature 5 waits for the next
// frame; until then TsfMain has no step to run and returns
// E_QVN_WRONG_STATE, as it does on an engine held by an error until
// TsfReset.  The first TsfMain after the next frame's feature 3 drops the
// table with a warning and runs that frame; until then features 5 and 10
// still return the unread table with success, feature 10 leaving its own
// frame's statistics unprocessed (after a feature 8, feature 5 returns
// E_QVN_WRONG_STATE and feature 10 drops the table with a warning and runs
// the frame).  Once a feature 10 has returned the unread table, the next
// feature 10 runs as usual.  Each object serves one thread at a time; objects
// share nothing.
class QVNTsf {
 public:
  static QVNTsf* createInstance();
  virtual void destroyInstance(QVNTsf* obj) = 0;
  virtual ~QVNTsf() {}
  virtual QVN_ALGO_STATUS_ENUM TsfInit(void* init, void* reserved);
  virtual QVN_ALGO_STATUS_ENUM TsfMain();
  virtual QVN_ALGO_STATUS_ENUM TsfExit();
  virtual QVN_ALGO_STATUS_ENUM TsfReset();
  virtual QVN_ALGO_STATUS_ENUM TsfFeatureCtrl(unsigned id, void* in, void* out);
};

// Exported, does nothing.
void callback();
