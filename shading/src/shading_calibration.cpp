// Flat-field shading calibration: window averages of a raw image of an evenly
// lit field turned into correction gains, with its raw-image helpers.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "qvn_algo_status.h"
#include "qvn_platform_log.h"
#include "shading.h"
#include "shading_internal.h"

// Parameters set by vLSC_PARAM_INIT and read by vLSC_Calibration_INIT and mrLSC_Calibrate; without
// vLSC_PARAM_INIT the grid stays zero, and vLSC_Calibration_INIT refuses that grid.
LSC_PARAM_T g_lsc_param;
// Table pointers, packed block geometry and the raw buffer, filled by vLSC_Calibration_INIT;
// FreeTables nulls its table pointers whenever it frees the tables.
LSC_CALI_INFO_T g_lsc_cali_info;
// Maximum window average of each channel and its clamped grid position; vLSC_Calibration_INIT
// resets it, and a second mrLSC_Calibrate without a new INIT starts from the earlier maxima.
LSC_CALI_RESULT_T g_lsc_result;

namespace {

constexpr const char* kUtilTag = "SHADING_TRANS_UTIL";
constexpr int kMaxGrid = SHADING_GRID_MAX;

uint32_t* g_src_tbl = nullptr;
float* g_src_tbl_float = nullptr;
uint32_t* g_dst_tbl = nullptr;
int g_table_points = 0;  // grid points the allocated tables hold
// Plane column of each grid column's sampling point, filled by SamplingPositions; g_row_idx holds
// the rows the same way.
int g_col_idx[kMaxGrid];
int g_row_idx[kMaxGrid];

// (a - b) / 2 of two caller values, held in the int range.
int HalfDifference(int a, int b) {
  // Subtracting in long long keeps a - b from overflowing; the shift floors, so (4000 - 15) gives
  // 1992.
  return shading::SaturatingCast<int32_t>((static_cast<long long>(a) - b) >> 1);
}

// The upper bound matches the size of g_col_idx and g_row_idx, which are indexed up to grid - 1.
bool GridUsable(int gx, int gy) { return gx >= 2 && gy >= 2 && gx <= kMaxGrid && gy <= kMaxGrid; }

// Sampling positions of one axis: i x block, the last at plane - 1.
void SamplingPositions(int plane, int block, int grid, int* idx) {
  for (int i = 0; i < grid - 1; ++i) idx[i] = i * block;
  // With plane 45, block 10 and grid 5 the positions are 0, 10, 20, 30 and 44; the last point sits
  // on the plane's edge whatever block gives.
  idx[grid - 1] = plane - 1;
}

// First plane row (or column) of the averaging window around grid position
// `pos`, kept inside the plane.
int WindowStart(int pos, int lo, int hi, int plane, int w, bool even) {
  const long long half = w >> 1;
  // The point is first held inside the crop limits, so a point outside the crop is treated as the
  // nearest limit.
  const long long p = std::min(std::max(pos, lo), hi);
  // Near the far edge the window ends on the point, past half a window it starts half a window
  // back, and otherwise it starts on the point: with w 8 in a plane of 45, point 44 gives 37,
  // point 20 gives 17 and point 3 gives 3.
  long long start = p > plane - w ? p + 1 - w : (p > half ? p + 1 - half : p);
  // Columns pass even, so an odd start moves down one: 37 becomes 36 and 17 becomes 16.
  if (even && (start & 1) != 0) start -= 1;
  // A window wider than half the plane can start below zero: in a plane of 10 with w 8, point 3
  // gives -4, lifted to 0.
  start = std::max(0LL, start);
  return static_cast<int>(std::min<long long>(start, plane - w));  // a window never runs past the plane
}

float Poly(const RATIO_POLY_T& p, float h) {
  const float* c = p.coef;
  // coef[0] weighs h to the fifth and coef[5] is the constant, so a polynomial with only coef[5]
  // set returns that constant for every h.
  return c[0] * h * h * h * h * h + c[1] * h * h * h * h + c[2] * h * h * h + c[3] * h * h + c[4] * h + c[5];
}

// Nulls both the file's pointers and the copies in g_lsc_cali_info, so nothing keeps pointing at
// freed tables; freeing null does nothing, so repeated calls are harmless.
void FreeTables() {
  std::free(g_src_tbl);
  std::free(g_src_tbl_float);
  std::free(g_dst_tbl);
  g_src_tbl = nullptr;
  g_src_tbl_float = nullptr;
  g_dst_tbl = nullptr;
  g_table_points = 0;
  g_lsc_cali_info.src_tbl = nullptr;
  g_lsc_cali_info.src_tbl_float = nullptr;
  g_lsc_cali_info.dst_tbl = nullptr;
}

// The raw buffer holds `samples` values; the image needs width x height.
bool RawCovers(const void* raw, size_t samples, long long width, long long height) {
  if (raw == nullptr || width < 0 || height < 0) return false;
  // Zero width or height passes with any non-null buffer; the product is taken in unsigned long
  // long so 65536 x 65536 does not wrap.
  return static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) <= samples;
}

}  // namespace

void vLSC_PARAM_INIT(LSC_CAL_INI_PARAM_T p) {
  LSC_PARAM_T& g = g_lsc_param;
  // Starting from a value-initialized struct keeps fields from an earlier call from carrying over.
  g = LSC_PARAM_T{};
  g.raw_width = p.raw_width;
  g.raw_height = p.raw_height;
  // Each 2x2 Bayer cell gives one sample to each of four channel planes, hence half the raw size;
  // an odd size loses its last column or row here.
  g.plane_width = p.raw_width / 2;
  g.plane_height = p.raw_height / 2;
  g.aux_value = p.aux_value & 0xFFFF;
  // Crop limits in plane units: crop 16 left and 16 right on width 4000 give columns 8 to 1992.
  g.x_start = p.crop_left >> 1;
  g.x_end = HalfDifference(p.raw_width, p.crop_right);
  g.y_start = p.crop_top >> 1;
  g.y_end = HalfDifference(p.raw_height, p.crop_bottom);
  compute_block_length(p.raw_width, p.grid_x, &g.block_width, &g.last_block_width);
  compute_block_length(p.raw_height, p.grid_y, &g.block_height, &g.last_block_height);
  g.avg_window = p.avg_window;
  g.grid_x = p.grid_x;
  g.grid_y = p.grid_y;
  // mrLSC_Calibrate caps every gain at this value and gives it to zero averages.
  g.max_gain = 4;
  g.ratio_poly = p.ratio_poly;
  g.ratio_poly_on = 0;
  // Only the five non-constant coefficients decide ratio_poly_on, so a polynomial with just
  // coef[5] set counts as off.
  for (int i = 0; i < 5; ++i) g.ratio_poly_on |= p.ratio_poly.coef[i] != 0.0f ? 1 : 0;
  // reduce_level 0 gives strength 1, 5 gives 0.75 and 20 gives 0, which makes every gain of a
  // nonzero average 1.
  g.strength = 1.0f - static_cast<float>(p.reduce_level) / 20.0f;
  // Odd raw sizes are only logged; the parameters stay set.
  if ((p.raw_width & 1) != 0) {
    platform_log_print('D', kUtilTag,
                       " ERROR :: LSC calibraton raw width illegal, raw width must multiple of 2 pixel \n");
  }
  if ((p.raw_height & 1) != 0) {
    platform_log_print('D', kUtilTag,
                       " ERROR :: LSC calibraton raw height illegal, raw height must multiple of 2 pixel \n");
  }
}

int vLSC_Calibration_INIT(unsigned short* raw, size_t raw_samples) {
  const LSC_PARAM_T& g = g_lsc_param;
  // Checked before allocating, since the tables and index arrays are sized from the grid.
  if (!GridUsable(g.grid_x, g.grid_y)) {
    platform_log_print('E', kUtilTag, "[%s] grid %dx%d outside 2..%d\n", "vLSC_Calibration_INIT", g.grid_x, g.grid_y,
                       kMaxGrid);
    return -1;
  }
  if (g.raw_width < 2 || g.raw_height < 2 || !RawCovers(raw, raw_samples, g.raw_width, g.raw_height)) {
    platform_log_print('E', kUtilTag, "[%s] raw %dx%d does not fit its buffer of %zu samples\n",
                       "vLSC_Calibration_INIT", g.raw_width, g.raw_height, raw_samples);
    return -1;
  }
  FreeTables();  // a calibration not ended keeps no tables alive
  const int points = g.grid_x * g.grid_y;
  const int blocks = (g.grid_x - 1) * (g.grid_y - 1);
  // src_tbl holds two words per grid point, src_tbl_float four floats per point (one per channel,
  // as mrLSC_Calibrate writes) and dst_tbl 24 words per block; calloc zero-fills all three.
  g_src_tbl = static_cast<uint32_t*>(std::calloc(2u * points, sizeof(uint32_t)));
  g_src_tbl_float = static_cast<float*>(std::calloc(4u * points, sizeof(float)));
  g_dst_tbl = static_cast<uint32_t*>(std::calloc(24u * blocks, sizeof(uint32_t)));
  if (g_src_tbl == nullptr || g_src_tbl_float == nullptr || g_dst_tbl == nullptr) {
    platform_log_print('D', kUtilTag, "Error ! Null memory allocation\n");
    FreeTables();
    return -1;
  }
  // Kept so mrLSC_Calibrate can check its grid against the table actually allocated if the
  // parameters change later.
  g_table_points = points;
  LSC_CALI_INFO_T& info = g_lsc_cali_info;
  info = LSC_CALI_INFO_T{};
  // grid_x - 2 goes in the high half and grid_y - 2 in the low half: a 17 x 13 grid gives
  // 0x000F000B, which is also what a successful call returns.
  info.last_block_idx = static_cast<uint32_t>(g.grid_x - 2) << 16 | static_cast<uint32_t>(g.grid_y - 2);
  // Block width in the high 16 bits, block height masked to the low 16.
  info.block_size = static_cast<uint32_t>(g.block_width) << 16 | (static_cast<uint32_t>(g.block_height) & 0xFFFFu);
  info.last_block_size =
      static_cast<uint32_t>(g.last_block_width) << 16 | (static_cast<uint32_t>(g.last_block_height) & 0xFFFFu);
  info.src_tbl = g_src_tbl;
  info.dst_tbl = g_dst_tbl;
  info.src_tbl_float = g_src_tbl_float;
  // A sample count above the uint32 range is held at its maximum.
  info.raw_samples = shading::SaturatingCast<uint32_t>(raw_samples);
  info.raw = raw;
  // mrLSC_Calibrate finds the maxima only by raising these values and never resets them itself.
  g_lsc_result = LSC_CALI_RESULT_T{};
  // mrLSC_Calibrate reads these sampling positions, so this call must come before it.
  SamplingPositions(g.plane_width, g.block_width, g.grid_x, g_col_idx);
  SamplingPositions(g.plane_height, g.block_height, g.grid_y, g_row_idx);
  return static_cast<int>(info.last_block_idx);
}

void vLSC_Calibration_END() { FreeTables(); }

void vLsc_OB(unsigned short* raw, unsigned char ob0, unsigned char ob1, unsigned char ob2, unsigned char ob3,
             unsigned width, unsigned height, size_t raw_samples) {
  if (!RawCovers(raw, raw_samples, width, height)) {
    platform_log_print('E', kUtilTag, "[%s] raw %ux%u does not fit its buffer of %zu samples\n", "vLsc_OB", width,
                       height, raw_samples);
    return;
  }
  if (width == 0 || height == 0) return;  // no cell: no pass over the rows either
  const unsigned char ob[4] = {ob0, ob1, ob2, ob3};
  // Only whole 2x2 cells are touched; an odd last row or column keeps its values.
  for (size_t y = 0; y + 1 < height; y += 2) {
    unsigned short* rows[2] = {raw + y * width, raw + (y + 1) * width};
    for (size_t x = 0; x + 1 < width; x += 2) {
      for (int k = 0; k < 4; ++k) {
        // k picks the cell position, 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right,
        // matching ob0 to ob3.
        unsigned short& s = rows[k >> 1][x + (k & 1)];
        // Subtracting from the larger of the two stops at zero: 60 with level 64 becomes 0, 100
        // becomes 36.
        s = static_cast<unsigned short>(std::max<int>(s, ob[k]) - ob[k]);
      }
    }
  }
}

int vLsc_Remap_to_Bayer0(unsigned short* src, unsigned short* dst, unsigned width, unsigned height, int bayer,
                         size_t samples) {
  if ((width & 1u) != 0 || (height & 1u) != 0 || bayer < 0 || bayer > 3) {
    platform_log_print('D', kUtilTag, "Error!!\n Source Image Width or Height or BayerOrder \n");
    return -1;
  }
  // Only src is checked against samples; dst must hold width x height as well.
  if (!RawCovers(src, samples, width, height) || dst == nullptr) {
    platform_log_print('E', kUtilTag, "[%s] image %ux%u does not fit its buffers of %zu samples\n",
                       "vLsc_Remap_to_Bayer0", width, height, samples);
    return -1;
  }
  if (width == 0 || height == 0) return static_cast<int>(height - 1u);  // copies nothing
  // Source position of each destination cell position: order b reads k ^ b.
  for (size_t y = 0; y < height; y += 2) {
    for (size_t x = 0; x < width; x += 2) {
      const size_t at[4] = {y * width + x, y * width + x + 1, (y + 1) * width + x, (y + 1) * width + x + 1};
      unsigned short v[4];
      // XOR with the order moves positions within the cell: order 1 swaps left and right, 2 swaps
      // top and bottom, 3 swaps both, so every order is brought to order 0.
      for (int k = 0; k < 4; ++k) v[k] = src[at[k ^ bayer]];
      // All four values are read into v before any write, so src and dst may be the same buffer.
      for (int k = 0; k < 4; ++k) dst[at[k]] = v[k];
    }
  }
  return static_cast<int>(height - 1u);
}

int mrLSC_Calibrate(LSC_CALI_INFO_T info, unsigned char /*reserved0*/, unsigned short /*reserved1*/,
                    unsigned char merge_greens) {
  static const char* kFn = "mrLSC_Calibrate";
  const LSC_PARAM_T& g = g_lsc_param;
  const int gx = g.grid_x, gy = g.grid_y;
  if (gx < 2 || gy < 2) {
    platform_log_print('D', kUtilTag, "Error Parameters of grid x and y");
    return static_cast<int>(E_QVN_INVALID_PARAM);
  }
  const int pw = g.plane_width, ph = g.plane_height, w = g.avg_window;
  // Only a table from vLSC_Calibration_INIT has a known size to check the grid against; a caller's
  // own table must hold four floats per grid point.
  const bool owned_table = info.src_tbl_float != nullptr && info.src_tbl_float == g_src_tbl_float;
  if (gx > kMaxGrid || gy > kMaxGrid || info.src_tbl_float == nullptr ||
      (owned_table && gx * gy > g_table_points) || g.raw_width < 2 || g.raw_height < 2 ||
      pw != g.raw_width / 2 || ph != g.raw_height / 2 || w < 1 || w > pw || w > ph) {
    platform_log_print('E', kUtilTag, "[%s] grid %dx%d, window %d or table unusable for plane %dx%d\n", kFn, gx, gy,
                       w, pw, ph);
    return static_cast<int>(E_QVN_INVALID_PARAM);
  }
  if (!RawCovers(info.raw, info.raw_samples, g.raw_width, g.raw_height)) {
    platform_log_print('E', kUtilTag, "[%s] raw %dx%d does not fit its buffer of %u samples\n", kFn, g.raw_width,
                       g.raw_height, info.raw_samples);
    return static_cast<int>(E_QVN_WRONG_IMAGE_SIZE);
  }
  platform_log_print('D', kUtilTag, "[%s] m,n (%d,%d), plane wd,ht (%lld, %lld) raw wd,ht (%d, %d)\n", kFn, gx, gy,
                     static_cast<long long>(pw), static_cast<long long>(ph), g.raw_width, g.raw_height);

  const size_t stride = static_cast<size_t>(g.raw_width);
  const float cells = static_cast<float>(w) * static_cast<float>(w);
  float* table = info.src_tbl_float;
  LSC_CALI_RESULT_T& res = g_lsc_result;
  for (int j = 0; j < gy; ++j) {
    // The clamped grid position is what a maximum records; the window itself starts at y0 or x0.
    const int y = std::min(std::max(g_row_idx[j], g.y_start), g.y_end);
    const int y0 = WindowStart(g_row_idx[j], g.y_start, g.y_end, ph, w, false);
    for (int i = 0; i < gx; ++i) {
      const int x = std::min(std::max(g_col_idx[i], g.x_start), g.x_end);
      // Column windows start on even plane columns, row windows on any row.
      const int x0 = WindowStart(g_col_idx[i], g.x_start, g.x_end, pw, w, true);
      float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
      for (int r = 0; r < w; ++r) {
        // Plane row y0 + r covers raw rows 2(y0 + r) and the one below; each plane column adds one
        // sample per cell position.
        const unsigned short* row0 = info.raw + 2 * static_cast<size_t>(y0 + r) * stride;
        const unsigned short* row1 = row0 + stride;
        for (int c = 0; c < w; ++c) {
          const size_t col = 2 * static_cast<size_t>(x0 + c);
          // sum[k] follows the cell order of vLsc_OB: top-left, top-right, bottom-left,
          // bottom-right.
          sum[0] += row0[col];
          sum[1] += row0[col + 1];
          sum[2] += row1[col];
          sum[3] += row1[col + 1];
        }
      }
      float avg[4];
      for (int k = 0; k < 4; ++k) avg[k] = sum[k] / cells;
      // Channel 2 becomes the mean of both greens before the maximum search; channel 1 keeps its
      // own average.
      if (merge_greens == 1) avg[2] = (avg[1] + avg[2]) / 2.0f;
      for (int k = 0; k < 4; ++k) {
        // The strict comparison keeps the first grid point in row order when averages tie.
        if (avg[k] > res.max_avg[k]) {
          res.max_avg[k] = avg[k];
          res.max_col[k] = x;
          res.max_row[k] = y;
        }
      }
      if (merge_greens == 1) {
        // With merged greens, channel 2 takes channel 1's maximum, so both green gains divide the
        // same reference.
        res.max_avg[2] = res.max_avg[1];
        res.max_col[2] = res.max_col[1];
        res.max_row[2] = res.max_row[1];
      }
      // Four channel averages per point, with the points in row order at j x gx + i.
      std::memcpy(table + 4 * (j * gx + i), avg, sizeof(avg));
    }
  }

  for (int p = 0; p < gx * gy; ++p) {
    float& g1 = table[4 * p + 1];
    float& g2 = table[4 * p + 2];
    // Greens more than 10% apart at any point stop the calibration: 100 and 110 pass because 1100
    // is not above 1100, while 100 and 111 fail; the points before it are already merged.
    if (10.0f * std::max(g1, g2) > 11.0f * std::min(g1, g2)) {
      platform_log_print('D', kUtilTag, "[%s] Huge Difference Detected\n", kFn);
      return static_cast<int>(LSC_CALI_GREEN_MISMATCH);
    }
    if (merge_greens == 1) {
      // g1 x g2 / m below is the harmonic mean of the greens: 100 and 104 give 101.96, plus 0.5
      // gives 102.46.
      const float m = (g1 + g2) / 2.0f;
      // Two black greens stay 0 (and so take the gain limit below).
      const float merged = m > 0.0f ? g1 * g2 / m + 0.5f : 0.0f;
      g1 = merged;
      g2 = merged;
    }
  }

  const float limit = static_cast<float>(g.max_gain);
  for (int p = 0; p < gx * gy; ++p) {
    for (int c = 0; c < 4; ++c) {
      float& a = table[4 * p + c];
      // A zero average cannot be divided, so it takes the full limit.
      if (a == 0.0f) {
        a = limit;
        continue;
      }
      // With max 1000, average 500 and strength 0.75 the gain is 1.75; average 200 gives 4, the
      // limit.
      a = std::min(g.strength * (res.max_avg[c] / a - 1.0f) + 1.0f, limit);
    }
  }
  platform_log_print('D', kUtilTag, "[%s]Done\n", kFn);
  return 0;
}

int mrLSC_POLY_Ratio_Get(int a, int b, RATIO_POLY_T p) {
  // Fixed point with 256 as 1.0: a ratio of 1.5 gives 384.
  return shading::SaturatingTruncate<int32_t>(256.0f * mrLSC_POLY_RatioFloat_Get(a, b, p));
}

float mrLSC_POLY_RatioFloat_Get(int a, int b, RATIO_POLY_T p) {
  // A zero b is taken as 1, so h becomes a itself.
  const float h = static_cast<float>(a) / static_cast<float>(b == 0 ? 1 : b);
  return Poly(p, h);
}

unsigned u4LSC_Integer_SQRT(unsigned long long v) {
  // 2^62 and above return 2147483647, the floor root of 2^62 - 1.
  if (v >= (1ULL << 62)) return 2147483647u;
  unsigned long long root = 0, rem = 0;
  for (int i = 0; i < 32; ++i) {
    // Each step brings down the next two bits of v; trial is 4 x root + 1, the growth from (2
    // root)^2 to (2 root + 1)^2, so rem stays the prefix minus root squared.
    rem = (rem << 2) | (v >> 62);
    v <<= 2;
    const unsigned long long trial = (root << 2) | 1u;
    if (rem >= trial) {
      rem -= trial;
      root = (root << 1) | 1u;
    } else {
      root <<= 1;
    }
  }
  // 32 steps cover all 64 bits and give the floor root: 10 gives 3, 16 gives 4.
  return static_cast<unsigned>(root);
}
