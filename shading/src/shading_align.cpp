// Alignment of a tuning table designed on the golden module to this module,
// and the 3 x 3 smoothing filter the alignment and the temporal engine share.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "qvn_platform_log.h"
#include "shading.h"
#include "shading_internal.h"

// Row k holds the coefficients that RatioTable evaluates as a fifth-degree polynomial in radius,
// highest power first, in millionths. Row 0 evaluates to 1000000 everywhere, so its ratio is 1x.
const int poly_ratio[11][6] = {
    {0, 0, 0, 0, 0, 1000000},
    {-120889, 259556, -189778, 1111, 0, 1000000},
    {-241778, 519111, -379556, 2222, 0, 1000000},
    {-206222, 259556, -72444, -130889, 0, 1000000},
    {-170667, 0, 234667, -264000, 0, 1000000},
    {106667, -437333, 425333, -344667, 0, 1000000},
    {384000, -874667, 616000, -425333, 0, 1000000},
    {1059556, -2691556, 2211111, -929111, 0, 1000000},
    {1735111, -4508444, 3806222, -1432889, 0, 1000000},
    {1578667, -4149333, 3517333, -1396667, 0, 1000000},
    {1422222, -3790222, 3228444, -1360444, 0, 1000000},
};

namespace {

constexpr const char* kTag = "ShadingTrans_core";
constexpr const char* kFn = "shading_align_golden";

// Working-buffer areas of the job.
enum : size_t {
  kFilterSrc = shading::kJobBlocks,  // the block scratch holds the filter's source plane while smoothing
  kFilterDst = 200964,
  kUnitGain = 393216,    // unit reference, then unit dynamic gains
  kGoldenGain = 401928,  // golden reference, then the saved smoothed table
  kCaliCoef = 410640,    // coefficient table of a resampled calibration; then the ratio table
  // The fit loop's coefficient table, in the block scratch (free once the
  // references are resampled and smoothed).
  kFitCoef = shading::kJobBlocks,
};
// A coefficient table for the largest grid fits below the unit gain area.
static_assert(kFitCoef + 96u * (SHADING_GRID_MAX - 1) * (SHADING_GRID_MAX - 1) <= kUnitGain,
              "fit table area");

// Selects the low (hi 0) or high 16-bit half of a packed word.
inline unsigned Half(unsigned w, int hi) { return hi ? w >> 16 : w & 0xFFFFu; }

// Pointer cut to 32 bits, for logging only.
inline unsigned Addr(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

// Both greens to (g1 g2 + s / 4) / (s / 2); false at a zero green pair.
bool SameGreens(unsigned* t, int points) {
  // The table is rewritten in place point by point, so a false result leaves the points before it
  // already merged.
  for (int p = 0; p < points; ++p) {
    const unsigned g1 = packed_channel(t, p, 1), g2 = packed_channel(t, p, 2), s = g1 + g2;
    if (s / 2 == 0) return false;
    // Example: 8000 and 9000 give (72000000 + 4250) / 8500 = 8471.
    const unsigned g = (g1 * g2 + s / 4) / (s / 2);
    set_packed_channel(t, p, 1, g);
    set_packed_channel(t, p, 2, g);
  }
  return true;
}

int Points(const SHADING_TABLE_DESC& d) { return d.grid_x * d.grid_y; }

// Bytes of a table in the output's format (packed gains or coefficients) on
// the grid of `grid`.
long OutputBytes(const SHADING_TABLE_DESC& out, const SHADING_TABLE_DESC& grid) {
  // data_type 0 means packed gains, 8 bytes per point; any other value means coefficients, 96
  // bytes per block.
  return out.data_type == 0 ? 8L * grid.grid_x * grid.grid_y : 96L * (grid.grid_x - 1) * (grid.grid_y - 1);
}

// Checks in a fixed order, logging the first failure and returning false. Negative image sizes and
// negative Bayer orders pass here; the Bayer order is checked by the caller.
bool Validate(const SHADIND_ALIGN_CONF& a) {
  const SHADING_TABLE_DESC* all[4] = {&a.input, &a.output, &a.golden, &a.cali};
  if (a.input.table == nullptr || a.output.table == nullptr || a.golden.table == nullptr || a.cali.table == nullptr) {
    platform_log_print('D', kTag, "[%s] Null input table!\n", kFn);
    platform_log_print('D', kTag,
                       "[%s] align.input.table(0x%08x), align.output.table(0x%08x), align.golden.table(0x%08x), "
                       "align.cali.table(0x%08x)\n",
                       kFn, Addr(a.input.table), Addr(a.output.table), Addr(a.golden.table), Addr(a.cali.table));
    return false;
  }
  bool ok = true;
  for (const auto* d : all) ok = ok && d->img_width != 0 && d->img_height != 0;
  if (!ok) {
    platform_log_print('D', kTag, "[%s] Image width/height must > 0!\n", kFn);
    platform_log_print('D', kTag,
                       "[%s] align.input.img_width(%d), align.input.img_height(%d), align.output.img_width(%d), "
                       "align.output.img_height(%d)\n",
                       kFn, a.input.img_width, a.input.img_height, a.output.img_width, a.output.img_height);
    platform_log_print('D', kTag,
                       "[%s] align.golden.img_width(%d), align.golden.img_height(%d), align.cali.img_width(%d), "
                       "align.cali.img_height(%d)\n",
                       kFn, a.golden.img_width, a.golden.img_height, a.cali.img_width, a.cali.img_height);
    return false;
  }
  // small takes precedence in the message when both are raised.
  bool small = false, large = false;
  for (const auto* d : all) {
    small = small || d->grid_x < SHADING_GRID_MIN || d->grid_y < SHADING_GRID_MIN;
    large = large || d->grid_x > SHADING_GRID_MAX || d->grid_y > SHADING_GRID_MAX;
  }
  if (small || large) {
    platform_log_print('D', kTag, small ? "[%s] Grid number must > 2!\n" : "[%s] Grid number must be < 34!\n", kFn);
    platform_log_print('D', kTag,
                       "[%s] align.input.grid_x(%d), align.input.grid_y(%d), align.output.grid_x(%d), "
                       "align.output.grid_y(%d)\n",
                       kFn, a.input.grid_x, a.input.grid_y, a.output.grid_x, a.output.grid_y);
    platform_log_print('D', kTag,
                       "[%s] align.golden.grid_x(%d), align.golden.grid_y(%d), align.cali.grid_x(%d), "
                       "align.cali.grid_y(%d)\n",
                       kFn, a.golden.grid_x, a.golden.grid_y, a.cali.grid_x, a.cali.grid_y);
    return false;
  }
  if (a.input.bayer > 3 || a.output.bayer > 3 || a.golden.bayer > 3 || a.cali.bayer > 3) {
    platform_log_print('D', kTag, "[%s] Bayer order incorrect (must be 0~3)!\n", kFn);
    platform_log_print('D', kTag,
                       "[%s] align.input.bayer(%d), align.output.bayer(%d), align.golden.bayer(%d), "
                       "align.cali.bayer(%d)\n",
                       kFn, a.input.bayer, a.output.bayer, a.golden.bayer, a.cali.bayer);
    return false;
  }
  if (a.input.ratio_idx > 10 || a.output.ratio_idx > 10 || a.golden.ratio_idx > 10 || a.cali.ratio_idx > 10 ||
      a.output.ratio_idx < 0) {
    platform_log_print('D', kTag, "[%s] One of the ratio indexs is incorrect (0~10)!\n", kFn);
    platform_log_print('D', kTag,
                       "[%s] align.input.ratio_idx(%d), align.output.ratio_idx(%d), align.golden.ratio_idx(%d), "
                       "align.cali.ratio_idx(%d)\n",
                       kFn, a.input.ratio_idx, a.output.ratio_idx, a.golden.ratio_idx, a.cali.ratio_idx);
    return false;
  }
  // The input must be an uncropped, unshifted table with its greens kept apart.
  const SHADING_TABLE_DESC& in = a.input;
  if (in.offset_x != 0 || in.offset_y != 0 || in.ratio_idx != 0 || in.crop_width != in.img_width ||
      in.crop_height != in.img_height || in.grgb_same != SHADING_GRGB_SAME_NO) {
    platform_log_print('D', kTag, "[%s] One of the input info is incorrect!\n", kFn);
    platform_log_print('D', kTag, "align.input.offset_x(%d), must be 0.\n", in.offset_x);
    platform_log_print('D', kTag, "align.input.offset_y(%d), must be 0.\n", in.offset_y);
    platform_log_print('D', kTag, "align.input.ratio_idx(%d), must be 0.\n", in.ratio_idx);
    platform_log_print('D', kTag, "align.input.crop_width(%d) should equal to align.input.img_width(%d).\n",
                       in.crop_width, in.img_width);
    platform_log_print('D', kTag, "align.input.crop_height(%d) should equal to align.input.img_height(%d).\n",
                       in.crop_height, in.img_height);
    platform_log_print('D', kTag, "align.input.grgb_same(%d) must be SHADING_GRGB_SAME_NO.\n", in.grgb_same);
    return false;
  }
  if (a.afn < 0 || a.afn > 3) {
    platform_log_print('D', kTag, "[%s] orientation is not supported!\n", kFn);
    platform_log_print('D', kTag, "align.afn(%d), must be %d, %d, %d or %d.\n", a.afn, 0, 1, 2, 3);
    return false;
  }
  // The result takes the input's grid; the output record's grid sizes the caller's table.
  if (OutputBytes(a.output, a.output) < OutputBytes(a.output, a.input)) {
    platform_log_print(
        'D', kTag,
        "[%s] align.output.table holds %ld bytes (grid %dx%d, data_type %d), the result needs %ld!\n", kFn,
        OutputBytes(a.output, a.output), a.output.grid_x, a.output.grid_y, a.output.data_type,
        OutputBytes(a.output, a.input));
    return false;
  }
  return true;
}

// Ratio table of fall-off curve k on the input grid (one int per point, 1024 = 1x).
void RatioTable(const SHADING_TABLE_DESC& in, int k, int* ratio) {
  // Only the top-left quadrant is computed; the rest of the grid is mirrored from it.
  const int gx = in.grid_x, gy = in.grid_y;
  // D is the squared half-diagonal of the image.
  const long long D = (static_cast<long long>(in.img_width) * in.img_width +
                       static_cast<long long>(in.img_height) * in.img_height) >>
                      2;
  const int* c = poly_ratio[k];
  for (int j = 0; j < (gy + 1) / 2; ++j) {
    const float dy = (static_cast<float>(j) / static_cast<float>(gy - 1) - 0.5f) * static_cast<float>(in.img_height);
    for (int i = 0; i < (gx + 1) / 2; ++i) {
      const float dx = (static_cast<float>(i) / static_cast<float>(gx - 1) - 0.5f) * static_cast<float>(in.img_width);
      // q is the squared distance from the image centre on a 1024 scale, relative to D. A corner
      // point gives 1024, and the centre of an odd grid gives 0.
      const float q = 1024.0f * (dx * dx + dy * dy) / static_cast<float>(D);
      const unsigned v = q > 0.0f ? static_cast<unsigned>(q) : 0u;
      const float r = static_cast<float>(utilSqrt(v, 10)) / 1024.0f;
      const float P = c[0] * r * r * r * r * r + c[1] * r * r * r * r + c[2] * r * r * r + c[3] * r * r + c[4] * r +
                      static_cast<float>(c[5]);
      // The ratio is stored on a 1024 = 1x scale and truncated.
      ratio[j * gx + i] = static_cast<int>(static_cast<double>(P) * 1e-6 * 1024.0);
    }
  }
  // Cells inside the quadrant map to themselves, so each source read is a value already computed.
  // Example: on 17 points, column 9 copies column 7 and column 16 copies column 0.
  for (int j = 0; j < gy; ++j) {
    for (int i = 0; i < gx; ++i) {
      const int si = i >= (gx + 1) / 2 ? gx - 1 - i : i;
      const int sj = j >= (gy + 1) / 2 ? gy - 1 - j : j;
      ratio[j * gx + i] = ratio[sj * gx + si];
    }
  }
}

}  // namespace

// Smooths with weights 4 at the centre, 2 at the edges and 1 at the corners, out of 16, with
// rounding. Edge pixels are repeated past the border. out must not be in, because neighbours are
// read from in after earlier outputs are written.
void simple_3x3_filter(int* in, int* out, int w, int h) {
  auto at = [&](int x, int y) {
    x = x < 0 ? 0 : (x >= w ? w - 1 : x);
    y = y < 0 ? 0 : (y >= h ? h - 1 : y);
    return in[y * w + x];
  };
  // 64-bit sums: the weights add up to 16, so the result is back in range.
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // A flat plane stays flat: 16 * 8192 + 8 shifted by 4 gives 8192.
      const long long s =
          4LL * at(x, y) +
          2LL * (static_cast<long long>(at(x - 1, y)) + at(x + 1, y) + at(x, y - 1) + at(x, y + 1)) +
          at(x - 1, y - 1) + at(x + 1, y - 1) + at(x - 1, y + 1) + at(x + 1, y + 1);
      out[y * w + x] = static_cast<int>((s + 8) >> 4);
    }
  }
}

void shading_to_bayer0(unsigned* t, int points, int b) {
  if (t == nullptr || b <= 0 || b > 3) return;
  for (int p = 0; p < points; ++p) {
    unsigned in[4];
    for (int c = 0; c < 4; ++c) in[c] = packed_channel(t, p, c);
    // Channel c takes channel c xor b. b 1 swaps 0 with 1 and 2 with 3; b 3 swaps 0 with 3 and 1
    // with 2.
    for (int c = 0; c < 4; ++c) set_packed_channel(t, p, c, in[c ^ b]);
  }
}

// Scales each channel whose minimum is below 8192 so that the minimum becomes 8192. A zero minimum
// returns 0 before anything is scaled. An empty table returns 1.
int shading_min_gain_normalize(unsigned* table, unsigned n_words) {
  const int points = static_cast<int>(n_words / 2);
  unsigned f[4] = {0, 0, 0, 0};
  for (int c = 0; c < 4; ++c) {
    unsigned m = 0xFFFFu;
    for (int p = 0; p < points; ++p) {
      const unsigned v = packed_channel(table, p, c);
      if (v < m) m = v;
    }
    // A channel already at or above 1x keeps factor 0 and is not touched.
    if (m >= 8192) continue;
    if (m == 0) return 0;
    platform_log_print('D', kTag, "Less than 1x gain detected in channel %d\n", c);
    // Factor on a 1024 scale: minimum 4096 gives 2048, so 4096 becomes (2048 * 4096 + 512) >> 10 =
    // 8192.
    f[c] = (m / 2 + 8388608u) / m;
  }
  for (int c = 0; c < 4; ++c) {
    if (f[c] == 0) continue;
    for (int p = 0; p < points; ++p) set_packed_channel(table, p, c, (f[c] * packed_channel(table, p, c) + 512) >> 10);
  }
  return 1;
}

// Returns 0 on success, 1 when the fit had to clamp hardware fields, 2 for bad data or a refused
// fit, and 3 when the working buffer is too small. The caller's input, calibration and golden
// tables are reordered and edited in place.
int shading_align_golden(SHADIND_ALIGN_CONF conf) {
  if (!Validate(conf)) return 2;
  if (conf.working_buff == nullptr || conf.working_buff_size < SHADING_ALIGN_WORKING_BUFFER_SIZE) {
    platform_log_print('D', kTag, "Shading align working buffer is not enough! Buff size : %d, query : %d\n",
                       conf.working_buff_size, SHADING_ALIGN_WORKING_BUFFER_SIZE);
    platform_log_print('D', kTag, "[%s] Out of working memory!\n", kFn);
    return 3;
  }
  char* wb = static_cast<char*>(conf.working_buff);
  auto* blocks = reinterpret_cast<_ShadingBlock*>(wb + shading::kJobBlocks);
  auto* unit = reinterpret_cast<unsigned*>(wb + kUnitGain);
  auto* golden = reinterpret_cast<unsigned*>(wb + kGoldenGain);
  auto* cali_coef = reinterpret_cast<unsigned*>(wb + kCaliCoef);
  auto* fit_coef = reinterpret_cast<unsigned*>(wb + kFitCoef);
  const shading::FloatFitArea fit_area = shading::FloatFitAreaOfJobBuffer(wb);

  SHADING_TABLE_DESC& in = conf.input;
  const int n = Points(in);
  // Bayer order 0.
  const struct {
    SHADING_TABLE_DESC* d;
    const char* name;
  } orders[2] = {{&conf.cali, "cali"}, {&conf.golden, "golden"}};
  // Validate lets a negative Bayer order through, so it is refused here before the reorder.
  for (const auto& o : orders) {
    if (o.d->bayer < 0) {
      platform_log_print('D', kTag, "Incorrect bayer order, align.%s.bayer : %d\n", o.name, o.d->bayer);
      return 2;
    }
    shading_to_bayer0(o.d->table, Points(*o.d), o.d->bayer);
  }
  // Room for four ints per point on both axes of the largest grid.
  int pos[4 * (SHADING_GRID_MAX + SHADING_GRID_MAX)];
  // A coefficient input is evaluated at its own grid points into its own table, so from here on
  // in.table holds packed gains.
  if (in.data_type == 1) {
    comp_xy_array_LSC_123(&in, &in, pos, 0);
    comp_xy_grid_gain_LSC_123(&in, in.table, pos, in.table, in.grid_x, in.grid_y, blocks);
  } else if (in.data_type == 0) {
    if (in.bayer < 0) {
      platform_log_print('D', kTag, "Incorrect bayer order, align.input.bayer : %d\n", in.bayer);
      return 2;
    }
    shading_to_bayer0(in.table, n, in.bayer);
  }
  // The greens are merged in all three tables before any ratio is taken.
  if (conf.output.grgb_same == 1) {
    if (!SameGreens(conf.cali.table, Points(conf.cali))) {
      platform_log_print('D', kTag, "align cali table is incorrect, can't have 0!, tbl 0x%08x, size %d\n",
                         Addr(conf.cali.table), 2 * Points(conf.cali));
      return 2;
    }
    if (!SameGreens(conf.golden.table, Points(conf.golden))) {
      platform_log_print('D', kTag, "align golden table is incorrect, can't have 0\n");
      return 2;
    }
    if (!SameGreens(in.table, n)) {
      platform_log_print('D', kTag, "align input table is incorrect, can't have 0\n");
      return 2;
    }
  }

  // Unit and golden references on the input grid.
  const struct {
    // Calibration skips resampling only on the same grid with no flip. Golden skips it on the same
    // grid whatever the flip.
    SHADING_TABLE_DESC* d;
    unsigned* out;
    bool skip;
    const char* skip_line;
    const char* fail_line;
  } refs[2] = {
      {&conf.cali, unit, conf.cali.grid_x == in.grid_x && conf.cali.grid_y == in.grid_y && conf.afn == 0,
       "Skip re-sampling unit ref gain\n", "[%s] Error in shadingSplineFromGainData()!= STEP_OK, align.cali.table\n"},
      {&conf.golden, golden, conf.golden.grid_x == in.grid_x && conf.golden.grid_y == in.grid_y,
       "Skip re-sampling golden ref gain\n",
       "[%s] Error in shadingSplineFromGainData()!= STEP_OK, align.golden.table\n"},
  };
  for (const auto& r : refs) {
    if (r.skip) {
      platform_log_print('D', kTag, "%s", r.skip_line);
      std::memcpy(r.out, r.d->table, 8u * n);
      continue;
    }
    // A reference on another grid is first fitted to coefficients, then evaluated at the input
    // grid's positions with the requested flip.
    if (shading::TableFit(r.d, r.d->table, cali_coef, fit_area) != SHADING_FIT_OK) {
      platform_log_print('D', kTag, r.fail_line, kFn);
      return 2;
    }
    // A copy of the record points at the fitted coefficients, leaving conf's table pointer alone.
    SHADING_TABLE_DESC src = *r.d;
    src.table = cali_coef;
    comp_xy_array_LSC_123(&src, &in, pos, conf.afn);
    comp_xy_grid_gain_LSC_123(&src, cali_coef, pos, r.out, in.grid_x, in.grid_y, blocks);
  }

  // Unit dynamic gains, normalised and smoothed.
  for (int w = 0; w < 2 * n; ++w) {
    unsigned out = 0;
    for (int hi = 0; hi < 2; ++hi) {
      const unsigned g = Half(golden[w], hi);
      if (g == 0) {
        platform_log_print('D', kTag, "golden_gain_resampled table is incorrect, can't have 0!\n");
          return 2;
      }
      const unsigned d = (Half(in.table[w], hi) * Half(unit[w], hi) + g / 2) / g;
      out |= (d & 0xFFFFu) << (16 * hi);
    }
    unit[w] = out;
  }
  if (shading_min_gain_normalize(unit, 2u * n) == 0) {
    platform_log_print('D', kTag, "unit_dynamic_gain table is incorrect, can't have 0!!\n");
    return 2;
  }
  // Each channel is unpacked into an int plane, smoothed and packed back.
  int* plane = reinterpret_cast<int*>(wb + kFilterSrc);
  int* smooth = reinterpret_cast<int*>(wb + kFilterDst);
  for (int c = 0; c < 4; ++c) {
    for (int p = 0; p < n; ++p) plane[p] = static_cast<int>(packed_channel(unit, p, c));
    simple_3x3_filter(plane, smooth, in.grid_x, in.grid_y);
    for (int p = 0; p < n; ++p) set_packed_channel(unit, p, c, static_cast<unsigned>(smooth[p]));
  }
  // The golden area now keeps the smoothed table, so each ratio attempt starts from it instead of
  // from the previous attempt.
  std::memcpy(golden, unit, 8u * n);

  // Fit, with stronger fall-off curves while the hardware fields overflow.
  int* ratio = reinterpret_cast<int*>(wb + kCaliCoef);
  // The first attempt uses the requested curve, and 0 fits the smoothed table as it is.
  int k = conf.output.ratio_idx;
  int fit = SHADING_FIT_OK;
  // Each clamped fit tries the next curve, up to 10. Example: ratio_idx 9 tries 9, then 10, and
  // stops after 10 even if still clamped.
  while (true) {
    if (k > 0) {
      RatioTable(in, k, ratio);
      // Each point's gains are scaled by its 1024-based ratio, then renormalised to at least 1x.
      for (int p = 0; p < n; ++p)
        for (int c = 0; c < 4; ++c)
          set_packed_channel(unit, p, c, static_cast<unsigned>((static_cast<long long>(packed_channel(golden, p, c)) * ratio[p] + 512) >> 10));
      if (shading_min_gain_normalize(unit, 2u * n) == 0) {
        platform_log_print('D', kTag, "unit_dynamic_gain table is incorrect, can't have 0!!\n");
          return 2;
      }
    }
    // The fit writes into the block scratch, which is free by now.
    fit = shading::TableFit(&in, unit, fit_coef, fit_area);
    ++k;
    if (!(fit == SHADING_FIT_CLAMPED && k < 11)) break;
  }
  if (fit != SHADING_FIT_OK && fit != SHADING_FIT_CLAMPED) return 2;  // geometry refused by the fit
  // Only the requested format goes to the caller's table.
  if (conf.output.data_type == 0) {
    // Packed gains on the input grid; the other branch copies coefficients for the same grid.
    std::memcpy(conf.output.table, unit, 8u * n);
  } else {
    std::memcpy(conf.output.table, fit_coef, 96u * (in.grid_x - 1) * (in.grid_y - 1));
  }
  // A clamped table is still delivered before the warning result.
  if (fit == SHADING_FIT_CLAMPED) {
    platform_log_print('D', kTag, "\nError: LSC hardware bits overflow!\n\n");
    return 1;
  }
  return 0;
}
