// Table geometry helpers and the fixed-point spline fit of a packed gain
// table into a hardware coefficient table.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "qvn_platform_log.h"
#include "shading.h"
#include "shading_internal.h"

namespace {

constexpr const char* kUtilTag = "SHADING_TRANS_UTIL";
// Upper bound on a spline line; it sizes the stack arrays below.
constexpr int kMaxLine = SHADING_GRID_MAX;

// Rounds v / 1024 to nearest, halves away from zero; the result saturates
// to the int range.
inline int Round10(long long v) {
  // Example: -1536 gives (1536 + 512) >> 10 = 2, so -2; 1535 gives 1.
  const long long mag = ((v < 0 ? -v : v) + 512) >> 10;
  const long long r = v < 0 ? -mag : mag;
  // The saturation is symmetric, so the lowest result is -2147483647.
  return r > 2147483647LL ? 2147483647 : (r < -2147483647LL ? -2147483647 : static_cast<int>(r));
}

// Grid within the fit's arrays and knots that rise on both axes; the last
// block sizes are not read.
bool GeometryOk(const LSC_PARAM_T* p) {
  return p->grid_x >= SHADING_GRID_MIN && p->grid_x <= SHADING_GRID_MAX && p->grid_y >= SHADING_GRID_MIN &&
         p->grid_y <= SHADING_GRID_MAX && shading::AxisKnotsRise(p->raw_width, p->block_width, p->grid_x) &&
         shading::AxisKnotsRise(p->raw_height, p->block_height, p->grid_y);
}

// all_channels 1 fits all four channels. Any other value fits only channels 0 and 3, and the slots
// of channels 1 and 2 are left untouched. list needs four slots.
int FittedChannels(int all_channels, int* list) {
  if (all_channels == 1) {
    for (int c = 0; c < 4; ++c) list[c] = c;
    return 4;
  }
  list[0] = 0;
  list[1] = 3;
  return 2;
}

template <typename T>
bool WriteVector(const T* v, int n, const char* path, const char* fmt) {
  // Zero entries still create an empty file.
  if (v == nullptr || n < 0) return false;
  FILE* f = shading_open_dump(path);
  if (f == nullptr) return false;
  for (int i = 0; i < n; ++i) std::fprintf(f, fmt, v[i]);
  std::fclose(f);
  return true;
}

}  // namespace

FILE* shading_open_dump(const char* path) {
  if (path == nullptr) return nullptr;
  char mapped[512];
  // The path is mapped through platform_storage_path into a 512-byte buffer, and a nonzero return
  // means no file. The file is opened for writing, which truncates it.
  if (platform_storage_path(path, mapped, sizeof(mapped)) != 0) return nullptr;
  return std::fopen(mapped, "w");
}

bool shading_write_ints(const int* v, int n, const char* path) { return WriteVector(v, n, path, "%d\n"); }

// Splits half of size into grid - 1 blocks, and the last block takes the remainder. Example: size
// 4002, grid 17 gives half 2001, block 125, last 2001 - 125 * 15 = 126. A grid of 1 or less gives
// block 0. The return is always 1.
int compute_block_length(int size, int grid, int* block, int* last) {
  int half = size >> 1;
  int b = grid > 1 ? half / (grid - 1) : 0;
  if (block != nullptr) *block = b;
  if (last != nullptr) *last = half - b * (grid - 2);
  return 1;
}

// Computes a * c / b, rounded, for each 16-bit half. It fails when either half of b is zero or out
// is null. The product of two 16-bit halves plus the rounding term fits in 32 bits.
int three_way_merge(unsigned a, unsigned b, unsigned c, unsigned* out) {
  unsigned blo = b & 0xFFFFu, bhi = b >> 16;
  if (blo == 0 || bhi == 0 || out == nullptr) return 0;
  // Example: a 8192, c 4096, b 8192 gives (33554432 + 4096) / 8192 = 4096.
  unsigned lo = ((c & 0xFFFFu) * (a & 0xFFFFu) + blo / 2) / blo;
  unsigned hi = ((c >> 16) * (a >> 16) + bhi / 2) / bhi;
  *out = (lo & 0xFFFFu) | ((hi & 0xFFFFu) << 16);
  return 1;
}

int right_shift(int a, unsigned n) {
  if (n == 0) return a;
  if (n > 31) return 0;
  // Rounds halves away from zero: -3 shifted by 1 gives -2, and 3 gives 2. Shifts past 31 give 0.
  long long mag = (std::llabs(static_cast<long long>(a)) + (1LL << (n - 1))) >> n;
  return static_cast<int>(a < 0 ? -mag : mag);
}

// Knots are in half-resolution units. The last knot is one below half the raw size, so raw width
// 4000 ends at 1999, whatever the last block width.
void init_cindex_rindex(LSC_PARAM_T* param, int* x_knots, int* y_knots) {
  const int nx = param->grid_x, ny = param->grid_y;
  for (int i = 0; i < nx - 1; ++i) x_knots[i] = i * param->block_width;
  x_knots[nx - 1] = (param->raw_width >> 1) - 1;
  for (int i = 0; i < ny - 1; ++i) y_knots[i] = i * param->block_height;
  y_knots[ny - 1] = (param->raw_height >> 1) - 1;
}

// planes needs four planes of grid_x * grid_y ints. Plane c starts at c * n, and the planes take
// low and high of the first word, then low and high of the second.
void unpack_cali_gain(LSC_PARAM_T* param, unsigned* gains, int* planes) {
  const int n = param->grid_x * param->grid_y;
  for (int p = 0; p < n; ++p) {
    unsigned w0 = gains[2 * p], w1 = gains[2 * p + 1];
    planes[p] = static_cast<int>(w0 & 0xFFFFu);
    planes[n + p] = static_cast<int>(w0 >> 16);
    planes[2 * n + p] = static_cast<int>(w1 & 0xFFFFu);
    planes[3 * n + p] = static_cast<int>(w1 >> 16);
  }
}

// Gives the second derivatives of a natural cubic spline through the points. Both end values are
// pinned to 0, and the two slope arguments are ignored. n outside 1..kMaxLine writes nothing. x
// must strictly rise, because its differences are divisors.
void spline(int* x, int* y, int n, float /*yp1*/, float /*ypn*/, float* d2) {
  if (n <= 0 || n > kMaxLine) return;
  float u[kMaxLine];
  d2[0] = 0.0f;
  u[0] = 0.0f;
  // The forward sweep keeps each row's elimination factor in d2 and the reduced right-hand side in
  // u.
  for (int i = 1; i < n - 1; ++i) {
    float h = 1.0f / static_cast<float>(x[i + 1] - x[i - 1]);
    float sig = h * static_cast<float>(x[i] - x[i - 1]);
    float p = sig * d2[i - 1] + 2.0f;
    float rp = 1.0f / p;
    d2[i] = static_cast<float>(static_cast<double>(sig - 1.0f) * static_cast<double>(rp));
    float s1 = static_cast<float>(y[i + 1] - y[i]) / static_cast<float>(x[i + 1] - x[i]);
    float s0 = static_cast<float>(y[i] - y[i - 1]) / static_cast<float>(x[i] - x[i - 1]);
    float diff = s1 - s0;
    float su = sig * u[i - 1];
    u[i] = static_cast<float>((6.0 * static_cast<double>(h) * static_cast<double>(diff) - static_cast<double>(su)) *
                              static_cast<double>(rp));
  }
  d2[n - 1] = 0.0f;
  // Back-substitution from the pinned end turns the factors into the derivatives.
  for (int k = n - 2; k >= 0; --k) d2[k] = d2[k] * d2[k + 1] + u[k];
}

void spln2h(int* x, int* grid, int rows, int n, float* d2) {
  for (int r = 0; r < rows; ++r) spline(x, grid + r * n, n, 0.0f, 0.0f, d2 + r * n);
}

// Each column is copied into contiguous arrays, so spline can run down it.
void spln2v(int* y, int* grid, int rows, int n, float* d2) {
  if (rows <= 0 || rows > kMaxLine) return;
  int col[kMaxLine];
  float out[kMaxLine];
  for (int c = 0; c < n; ++c) {
    for (int r = 0; r < rows; ++r) col[r] = grid[r * n + c];
    spline(y, col, rows, 0.0f, 0.0f, out);
    for (int r = 0; r < rows; ++r) d2[r * n + c] = out[r];
  }
}

// Turns each row's second derivatives into start and end curvature terms per block, scaled by
// 128/3 times the squared knot step. The last block uses the last step for its start term and has
// an end term of 0. Column nx - 1 of the outputs is not written.
void compute_fx2(float* d2x, int* x_knots, int* fx_start, int* fx_end, int nx, int ny) {
  const float K = 128.0f / 3.0f;
  const float h0 = static_cast<float>(x_knots[1] - x_knots[0]);
  const float hL = static_cast<float>(x_knots[nx - 1] - x_knots[nx - 2]);
  for (int r = 0; r < ny; ++r) {
    for (int b = 0; b <= nx - 2; ++b) {
      int k = r * nx + b;
      // Every block except the last has the first block's knot step.
      float hb = b < nx - 2 ? h0 : hL;
      fx_start[k] = shading::SaturatingTruncate<int32_t>(K * (hb * hb) * d2x[k]);
      fx_end[k] = b < nx - 2 ? shading::SaturatingTruncate<int32_t>(K * (h0 * h0) * d2x[k + 1]) : 0;
    }
  }
}

// Same as compute_fx2 but down the columns: block row b uses rows b and b + 1 of d2y.
void compute_fy2(float* d2y, int* y_knots, int* fy_start, int* fy_end, int nx, int ny) {
  const float K = 128.0f / 3.0f;
  const float h0 = static_cast<float>(y_knots[1] - y_knots[0]);
  const float hL = static_cast<float>(y_knots[ny - 1] - y_knots[ny - 2]);
  for (int b = 0; b <= ny - 2; ++b) {
    float hb = b < ny - 2 ? h0 : hL;
    for (int c = 0; c < nx; ++c) {
      int k = b * nx + c;
      fy_start[k] = shading::SaturatingTruncate<int32_t>(K * (hb * hb) * d2y[k]);
      fy_end[k] = b < ny - 2 ? shading::SaturatingTruncate<int32_t>(K * (h0 * h0) * d2y[k + nx]) : 0;
    }
  }
}

// Builds the 12 EvalGain fields of one block from its four corner gains and the curvature terms.
// Fields 9 and 10 are the X and Y terms, 6 and 8 the squares, 2 and 5 the cubes, 3 and 4 the X
// squared Y and X Y squared terms, 0 and 1 the X cubed Y and X Y cubed terms, and 7 the XY term.
void rectcoef(int* G, int* fxs, int* fxe, int* fys, int* fye, int* c, int block_row, int block_col,
              int /*reserved*/, int nx) {
  // 64-bit sums: saturated curvature terms of a steep table must not wrap.
  using L = long long;
  const int k = block_row * nx + block_col;
  const int k1 = k + 1, k2 = k + nx, k3 = k2 + 1;
  // The X-only fields 9, 6 and 2 sum to 256 * (G[k1] - G[k]) before rounding. EvalGain at X = 1, Y
  // = 0 therefore returns G[k1], up to rounding.
  const L P9 = 256 * (L{G[k1]} - G[k]) - fxe[k] - 2 * L{fxs[k]};
  const L P10 = 256 * (L{G[k2]} - G[k]) - fye[k] - 2 * L{fys[k]};
  const L P4 = 3 * L{fys[k1]} - 3 * L{fys[k]};
  const L P1 = (L{fye[k1]} - fys[k1]) - (L{fye[k]} - fys[k]);
  c[9] = Round10(P9);
  c[10] = Round10(P10);
  c[6] = Round10(3 * L{fxs[k]});
  c[8] = Round10(3 * L{fys[k]});
  // Cube terms come from the change in curvature across the block.
  c[2] = Round10(L{fxe[k]} - fxs[k]);
  c[5] = Round10(L{fye[k]} - fys[k]);
  c[3] = Round10(3 * L{fxs[k2]} - 3 * L{fxs[k]});
  c[4] = Round10(P4);
  c[0] = Round10((L{fxe[k2]} - fxs[k2]) - (L{fxe[k]} - fxs[k]));
  c[1] = Round10(P1);
  // The XY field takes away the other terms' share, so the block evaluated at X = Y = 1 gives back
  // the diagonal corner G[k3].
  c[7] = Round10(256 * (L{G[k3]} - G[k2]) - fxe[k2] - 2 * L{fxs[k2]} - P9 - P4 - P1);
  // Halves the gain onto the c11 scale with rounding: 8192 gives 4096 and 8193 gives 4097.
  c[11] = static_cast<int>((L{G[k]} + 1) >> 1);
}

// For each fitted channel: splines along the rows and down the columns, then curvature terms, then
// one coefficient set per block. Each set is written to coef_work at ch * nb * 12. The spline
// scratch in s is reused by each channel in turn.
int compute_spline(LSC_PARAM_T* param, int* coef_work, SPLINE_STRUCT* s, int all_channels) {
  const int nx = param->grid_x, ny = param->grid_y;
  const int np = nx * ny, nb = (nx - 1) * (ny - 1);
  int channels[4];
  const int count = FittedChannels(all_channels, channels);
  bool overflow = false;
  int col[kMaxLine];
  float d2col[kMaxLine];
  for (int ci = 0; ci < count; ++ci) {
    const int ch = channels[ci];
    int* G = s->gain_planes + ch * np;
    // Row r of the channel's plane is a line over the x knots.
    for (int r = 0; r < ny; ++r) spline(s->x_knots, G + r * nx, nx, 0.0f, 0.0f, s->d2x + r * nx);
    for (int c = 0; c < nx; ++c) {
      for (int r = 0; r < ny; ++r) col[r] = G[r * nx + c];
      spline(s->y_knots, col, ny, 0.0f, 0.0f, d2col);
      for (int r = 0; r < ny; ++r) s->d2y[r * nx + c] = d2col[r];
    }
    compute_fx2(s->d2x, s->x_knots, s->fx_start, s->fx_end, nx, ny);
    compute_fy2(s->d2y, s->y_knots, s->fy_start, s->fy_end, nx, ny);
    int* work = coef_work + ch * nb * 12;
    for (int b = 0; b < nb; ++b) {
      int c[12];
      // Blocks run row-major, so b / (nx - 1) is the block row and b % (nx - 1) the column.
      rectcoef(G, s->fx_start, s->fx_end, s->fy_start, s->fy_end, c, b / (nx - 1), b % (nx - 1), 0, nx);
      int* out = work + 12 * b;
      // The same flag is shared by all fields and channels. Encoded fields are stored whether or
      // not it was raised.
      for (int j = 0; j < 12; ++j) out[j] = shading::EncodeCoefficient(c[j], j, &overflow);
    }
  }
  // A raised flag does not stop the fit; the caller still gets the full table, marked as clamped.
  if (overflow) {
    platform_log_print('D', kUtilTag, "[%s] OVERFLOW_HARDWARE_BITS\n", "compute_spline");
    return SHADING_FIT_CLAMPED;
  }
  return SHADING_FIT_OK;
}

// Puts each block's 24 words in the layout that DecodeBlock reads: 6 words per channel, even field
// low and odd field high, each cut to 16 bits.
void pack_lsc_coef(LSC_PARAM_T* param, int* coef_work, unsigned* coef_table, int all_channels) {
  const int nb = (param->grid_x - 1) * (param->grid_y - 1);
  int channels[4];
  const int count = FittedChannels(all_channels, channels);
  for (int ci = 0; ci < count; ++ci) {
    const int ch = channels[ci];
    const int* work = coef_work + ch * nb * 12;
    for (int b = 0; b < nb; ++b) {
      const int* c = work + 12 * b;
      unsigned* w = coef_table + 24 * b + 6 * ch;
      for (int j = 0; j < 6; ++j) {
        w[j] = (static_cast<unsigned>(c[2 * j]) & 0xFFFFu) | ((static_cast<unsigned>(c[2 * j + 1]) & 0xFFFFu) << 16);
      }
    }
  }
}

// Runs validation, knots, unpacking, the fit and packing, in that order. A clamped fit still packs
// its table before the result is returned. A null argument reports bad geometry.
int FixedPoint_shadingSplineFromGainData(LSC_PARAM_T* param, unsigned* gains, unsigned* coef_table,
                                         int* coef_work, void* spline_struct, int all_channels) {
  auto* s = static_cast<SPLINE_STRUCT*>(spline_struct);
  if (param == nullptr || gains == nullptr || coef_table == nullptr || coef_work == nullptr || s == nullptr) {
    platform_log_print('E', kUtilTag, "[%s] null argument\n", "FixedPoint_shadingSplineFromGainData");
    return SHADING_FIT_BAD_GEOMETRY;
  }
  if (!GeometryOk(param)) {
    platform_log_print(
        'E', kUtilTag,
        "[%s] grid %dx%d (range %d..%d) or blocks %dx%d on raw %dx%d (knots not rising): refused\n",
        "FixedPoint_shadingSplineFromGainData", param->grid_x, param->grid_y, SHADING_GRID_MIN,
        SHADING_GRID_MAX, param->block_width, param->block_height, param->raw_width, param->raw_height);
    return SHADING_FIT_BAD_GEOMETRY;
  }
  init_cindex_rindex(param, s->x_knots, s->y_knots);
  unpack_cali_gain(param, gains, s->gain_planes);
  int result = compute_spline(param, coef_work, s, all_channels);
  // Packing happens for a clamped result too.
  pack_lsc_coef(param, coef_work, coef_table, all_channels);
  return result;
}

// Debug dump; a failure is silent.
void fprintf_fvector_(float* v, int n, char* path) { WriteVector(v, n, path, "%f\n"); }

void fprintf_ivector_(int* v, int n, char* path) { shading_write_ints(v, n, path); }
