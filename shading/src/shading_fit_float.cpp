// Floating-point spline fit of a packed gain table into a hardware
// coefficient table, as used by the alignment and transform jobs.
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
float g_fit_d2x[kMaxPoints];
float g_fit_d2y[kMaxPoints];
float g_fit_planes[4 * kMaxPoints];

}  // namespace

namespace shading {

FloatFitArea FloatFitAreaOfJobBuffer(void* buffer) {
  char* base = static_cast<char*>(buffer);
  return FloatFitArea{reinterpret_cast<int*>(base + kJobCoefScratch), reinterpret_cast<float*>(base + kJobFitD2x),
                      reinterpret_cast<float*>(base + kJobFitD2y), reinterpret_cast<float*>(base + kJobFitPlanes)};
}

int TableFit(const SHADING_TABLE_DESC* desc, const unsigned* gains, unsigned* coef_table, const FloatFitArea& area) {
  if (desc == nullptr || gains == nullptr || coef_table == nullptr || desc->grid_x < SHADING_GRID_MIN ||
      desc->grid_x > SHADING_GRID_MAX || desc->grid_y < SHADING_GRID_MIN || desc->grid_y > SHADING_GRID_MAX ||
      desc->img_width <= 0 || desc->img_height <= 0) {
    platform_log_print('E', kUtilTag, "[%s] null table or grid outside %d..%d\n", "shading_table_fit",
                       SHADING_GRID_MIN, SHADING_GRID_MAX);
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
  float xk[kMaxLine], yk[kMaxLine];
  FitKnots(s.raw_width, s.grid_x, xk);
  FitKnots(s.raw_height, s.grid_y, yk);
  const int np = s.grid_x * s.grid_y;
  for (int p = 0; p < np; ++p) {
    area.planes[p] = static_cast<float>(gains[2 * p] & 0xFFFFu);
    area.planes[np + p] = static_cast<float>(gains[2 * p] >> 16);
    area.planes[2 * np + p] = static_cast<float>(gains[2 * p + 1] & 0xFFFFu);
    area.planes[3 * np + p] = static_cast<float>(gains[2 * p + 1] >> 16);
  }
  const int r = compute_spline(&s, xk, yk, area.planes, area.d2x, area.d2y, area.coef);
  copy_3d_coef_to_hwcoef(&s, coef_table, area.coef);
  return r;
}

}  // namespace shading

void spline_float(float* x, float* y, int n, float* d2) {
  if (n <= 0 || n > kMaxLine) return;
  float u[kMaxLine];
  d2[0] = 0.0f;
  u[0] = 0.0f;
  for (int i = 1; i < n - 1; ++i) {
    const float sig = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
    const float p = sig * d2[i - 1] + 2.0f;
    d2[i] = (sig - 1.0f) / p;
    u[i] = (6.0f * ((y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1])) /
                (x[i + 1] - x[i - 1]) -
            sig * u[i - 1]) /
           p;
  }
  d2[n - 1] = 0.0f;
  for (int k = n - 2; k >= 0; --k) d2[k] = d2[k] * d2[k + 1] + u[k];
}

void rectcoef2(float* y_knots, float* x_knots, float* plane, float* d2x, float* d2y, int* out12, int block_row,
               int block_col, int /*reserved*/, int nx) {
  double c[12];
  shading::BlockPatch(y_knots, x_knots, plane, d2x, d2y, block_row, block_col, nx, c);
  for (int j = 0; j < 11; ++j) out12[j] = shading::SaturateToInt(c[j]) / 4;
  out12[11] = shading::SaturateToInt(c[11]) >> 1;
}

int compute_spline(shading_calibration_struct* s, float* x_knots, float* y_knots, float* planes, float* d2x,
                   float* d2y, int* coef) {
  const int nx = s->grid_x, ny = s->grid_y, np = nx * ny, nb = (nx - 1) * (ny - 1);
  bool overflow = false;
  for (int ch = 0; ch < 4; ++ch) {
    float* G = planes + ch * np;
    shading::PlaneSplines(x_knots, y_knots, G, nx, ny, d2x, d2y);
    for (int b = 0; b < nb; ++b) {
      int* out = coef + ch * nb * 12 + 12 * b;
      rectcoef2(y_knots, x_knots, G, d2x, d2y, out, b / (nx - 1), b % (nx - 1), 0, nx);
      for (int j = 0; j < 11; ++j) {
        int v = out[j];
        if (v > 32767 || v < -32767) {
          v = v > 0 ? 32767 : -32767;
          overflow = true;
        }
        out[j] = v < 0 ? 32768 - v : v;
      }
      if (out[11] < 0 || out[11] > 65535) {
        out[11] = out[11] < 0 ? 0 : 65535;
        overflow = true;
      }
    }
  }
  if (overflow) {
    platform_log_print('D', kUtilTag, "[%s] OVERFLOW_HARDWARE_BITS\n", "compute_spline");
    return SHADING_FIT_CLAMPED;
  }
  platform_log_print('D', kUtilTag, "[%s] STEP_OK\n", "compute_spline");
  return SHADING_FIT_OK;
}

void copy_3d_coef_to_hwcoef(shading_calibration_struct* s, unsigned* coef_table, int* coef) {
  const int nb = (s->grid_x - 1) * (s->grid_y - 1);
  for (int ch = 0; ch < 4; ++ch) {
    for (int b = 0; b < nb; ++b) {
      const int* c = coef + ch * nb * 12 + 12 * b;
      unsigned* w = coef_table + 24 * b + 6 * ch;
      for (int j = 0; j < 6; ++j) {
        w[j] = (static_cast<unsigned>(c[2 * j]) & 0xFFFFu) | ((static_cast<unsigned>(c[2 * j + 1]) & 0xFFFFu) << 16);
      }
    }
  }
}

int shading_table_fit(const SHADING_TABLE_DESC* desc, const unsigned* gains, unsigned* coef_table) {
  return shading::TableFit(desc, gains, coef_table,
                           shading::FloatFitArea{g_fit_coef, g_fit_d2x, g_fit_d2y, g_fit_planes});
}
