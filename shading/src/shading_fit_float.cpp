// Floating-point spline fit of a packed gain table into a hardware
// coefficient table, as used by the transform jobs.
#include <cstring>

#include "qvn_platform_log.h"
#include "shading.h"
#include "shading_internal.h"

namespace {

constexpr const char* kUtilTag = "SHADING_TRANS_UTIL";
constexpr int kMaxLine = SHADING_GRID_MAX;
constexpr int kMaxPoints = SHADING_GRID_MAX * SHADING_GRID_MAX;
constexpr int kMaxBlocks = (SHADING_GRID_MAX - 1) * (SHADING_GRID_MAX - 1);

// Scratch of the exported fit when no job buffer is at hand.
int g_fit_coef[4 * kMaxBlocks * 12];
// Second derivatives per point along x and y, reused for each channel in turn.
float g_fit_d2x[kMaxPoints];
float g_fit_d2y[kMaxPoints];
// Four channel planes of gains, plane c starting at c x the point count.
float g_fit_planes[4 * kMaxPoints];

bool GridInRange(int gx, int gy) {
  return gx >= SHADING_GRID_MIN && gx <= SHADING_GRID_MAX && gy >= SHADING_GRID_MIN && gy <= SHADING_GRID_MAX;
}

// Knots in plane pixels: i x block for the inner points, the plane's last
// pixel for the last one.
void Knots(int raw, int block, int grid, float* k) {
  k[0] = 0.0f;
  for (int i = 1; i < grid - 1; ++i) k[i] = static_cast<float>(i * block);
  // The last knot is the plane's last pixel whatever block gives: raw 4000 puts it at 1999.
  k[grid - 1] = static_cast<float>((raw >> 1) - 1);
}

}  // namespace

namespace shading {

FloatFitArea FloatFitAreaOfJobBuffer(void* buffer) {
  // Each area sits at a fixed offset inside the job buffer, which must be large enough for all
  // four.
  char* base = static_cast<char*>(buffer);
  return FloatFitArea{reinterpret_cast<int*>(base + kJobCoefScratch), reinterpret_cast<float*>(base + kJobFitD2x),
                      reinterpret_cast<float*>(base + kJobFitD2y), reinterpret_cast<float*>(base + kJobFitPlanes)};
}

int TableFit(const SHADING_TABLE_DESC* desc, const unsigned* gains, unsigned* coef_table, const FloatFitArea& area) {
  if (desc == nullptr || gains == nullptr || coef_table == nullptr) {
    platform_log_print('E', kUtilTag, "[%s] null argument\n", "shading_table_fit");
    return SHADING_FIT_BAD_GEOMETRY;
  }
  shading_calibration_struct s{};
  s.raw_width = desc->img_width;
  s.raw_height = desc->img_height;
  s.bayer = desc->bayer;
  s.grid_x = desc->grid_x;
  s.grid_y = desc->grid_y;
  compute_block_length(s.raw_width, s.grid_x, &s.block_width, &s.last_block_width);
  compute_block_length(s.raw_height, s.grid_y, &s.block_height, &s.last_block_height);
  // Knots are checked with these block lengths before any fitting.
  if (!GridInRange(s.grid_x, s.grid_y) || !AxisKnotsRise(s.raw_width, s.block_width, s.grid_x) ||
      !AxisKnotsRise(s.raw_height, s.block_height, s.grid_y)) {
    platform_log_print('E', kUtilTag, "[%s] grid %dx%d (range %d..%d) on image %dx%d refused\n", "shading_table_fit",
                       s.grid_x, s.grid_y, SHADING_GRID_MIN, SHADING_GRID_MAX, s.raw_width, s.raw_height);
    return SHADING_FIT_BAD_GEOMETRY;
  }
  float x_knots[kMaxLine], y_knots[kMaxLine];
  Knots(s.raw_width, s.block_width, s.grid_x, x_knots);
  Knots(s.raw_height, s.block_height, s.grid_y, y_knots);
  const int np = s.grid_x * s.grid_y;
  for (int p = 0; p < np; ++p) {
    // Two words per point carry four 16-bit gains, low half first: 0x20001F00 puts 7936 in plane 0
    // and 8192 in plane 1.
    area.planes[p] = static_cast<float>(gains[2 * p] & 0xFFFFu);
    area.planes[np + p] = static_cast<float>(gains[2 * p] >> 16);
    area.planes[2 * np + p] = static_cast<float>(gains[2 * p + 1] & 0xFFFFu);
    area.planes[3 * np + p] = static_cast<float>(gains[2 * p + 1] >> 16);
  }
  const int result = compute_spline(&s, x_knots, y_knots, area.planes, area.d2x, area.d2y, area.coef);
  if (result == SHADING_FIT_OK) {
    platform_log_print('D', kUtilTag, "[%s] STEP_OK\n", "compute_spline");
  } else {
    platform_log_print('D', kUtilTag, "[%s] OVERFLOW_HARDWARE_BITS\n", "compute_spline");
  }
  // The table is packed even after clamping, so the caller gets coefficients and status together.
  copy_3d_coef_to_hwcoef(&s, coef_table, area.coef);
  return result;
}

}  // namespace shading

void spline_float(float* x, float* y, int n, float* d2) {
  // u has room for kMaxLine points, hence the bound; x must rise strictly or the divisions below
  // divide by zero.
  if (x == nullptr || y == nullptr || d2 == nullptr || n <= 0 || n > kMaxLine) return;
  float u[kMaxLine];
  // A zero second derivative at both ends makes this a natural spline.
  d2[0] = 0.0f;
  u[0] = 0.0f;
  for (int i = 1; i < n - 1; ++i) {
    const float sig = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
    const float p = sig * d2[i - 1] + 2.0f;
    // In the forward sweep d2 holds the elimination factor, which the back substitution then turns
    // into the second derivative.
    d2[i] = (sig - 1.0f) / p;
    const float slope_diff = (y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1]);
    u[i] = (6.0f * slope_diff / (x[i + 1] - x[i - 1]) - sig * u[i - 1]) / p;
  }
  d2[n - 1] = 0.0f;
  for (int k = n - 2; k >= 0; --k) d2[k] = d2[k] * d2[k + 1] + u[k];
}

void rectcoef2(float* y_knots, float* x_knots, float* G, float* Mx, float* My, int* out, int block_row,
               int block_col, int /*reserved*/, int nx) {
  double c[12];
  shading::BlockPatch(y_knots, x_knots, G, Mx, My, block_row, block_col, nx, c);
  // 8192 = 1x gains to the 2048 = 1x coefficient scale, c11 to 4096 = 1x.
  for (int i = 0; i < 11; ++i) out[i] = shading::SaturatingTruncate<int32_t>(c[i]) / 4;
  // Division rounds toward zero and the shift toward minus infinity: -3 gives 0 in out[0] to
  // out[10] but -2 in out[11].
  out[11] = shading::SaturatingTruncate<int32_t>(c[11]) >> 1;
}

int compute_spline(shading_calibration_struct* s, float* x_knots, float* y_knots, float* planes, float* d2x,
                   float* d2y, int* coef) {
  if (s == nullptr || !GridInRange(s->grid_x, s->grid_y)) return SHADING_FIT_BAD_GEOMETRY;
  const int nx = s->grid_x, ny = s->grid_y;
  const int np = nx * ny, nb = (nx - 1) * (ny - 1);
  bool overflow = false;
  for (int ch = 0; ch < 4; ++ch) {
    float* G = planes + ch * np;
    shading::PlaneSplines(x_knots, y_knots, G, nx, ny, d2x, d2y);
    // Coefficients of channel ch, block b start at (ch x nb + b) x 12.
    int* work = coef + ch * nb * 12;
    for (int b = 0; b < nb; ++b) {
      int v[12];
      // Blocks run in row order: with nx 5, b 6 is block row 1, column 2.
      rectcoef2(y_knots, x_knots, G, d2x, d2y, v, b / (nx - 1), b % (nx - 1), 0, nx);
      // overflow is shared by all channels and blocks, so one clamped value anywhere gives
      // SHADING_FIT_CLAMPED while every block is still encoded.
      for (int j = 0; j < 12; ++j) work[12 * b + j] = shading::EncodeCoefficient(v[j], j, &overflow);
    }
  }
  return overflow ? SHADING_FIT_CLAMPED : SHADING_FIT_OK;
}

void copy_3d_coef_to_hwcoef(shading_calibration_struct* s, unsigned* coef_table, int* coef) {
  if (s == nullptr || !GridInRange(s->grid_x, s->grid_y)) return;
  // Only the grid fields are set; the rest stay zero for pack_lsc_coef.
  LSC_PARAM_T grid{};
  grid.grid_x = s->grid_x;
  grid.grid_y = s->grid_y;
  pack_lsc_coef(&grid, coef, coef_table, 1);
}

int shading_table_fit(const SHADING_TABLE_DESC* desc, const unsigned* gains, unsigned* coef_table) {
  // Every call through this entry shares the file's static scratch, so the arrays hold the last
  // fit's work.
  return shading::TableFit(desc, gains, coef_table,
                           shading::FloatFitArea{g_fit_coef, g_fit_d2x, g_fit_d2y, g_fit_planes});
}
