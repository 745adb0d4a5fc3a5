// Lens-shading tables: formats, spline fitting, evaluation, ratio and blend
// utility, and the fixed-point maths helpers of the shading library.
#pragma once

#include <stdint.h>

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
// Geometry outside 3..33 points per axis or empty blocks: nothing written.
#define SHADING_FIT_BAD_GEOMETRY 0

// ---------------------------------------------------------------- table operations

int compute_block_length(int size, int grid, int* block, int* last);
int three_way_merge(unsigned a, unsigned b, unsigned c, unsigned* out);
int right_shift(int a, unsigned n);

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

// ---------------------------------------------------------------- golden alignment

// out = (in filtered with 1 2 1 / 2 4 2 / 1 2 1, plus 8) >> 4, indices
// outside the w x h plane clamped to its edges.  `out` must not alias `in`.
void simple_3x3_filter(int* in, int* out, int w, int h);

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
// per block), and the most with the debug ring on.
#define TSF_MAX_STAT_BLOCKS 16384
#define TSF_MAX_STAT_BLOCKS_DEBUG 10800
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

// ================================================================ end of temporal shading engine
