// Transform jobs: a shading table carried to another image size, crop, grid
// or orientation, as packed gains, gain planes or a refitted coefficient table.
#include <cstring>

#include "qvn_platform_log.h"
#include "shading.h"
#include "shading_internal.h"

namespace {

constexpr const char* kCoreTag = "ShadingTrans_core";

// A packed gain table takes 8 bytes per grid point, a coefficient table 96 bytes per block.
enum DataType { kPackedGain = 0, kCoefficient = 1 };

// Copies the geometry of a planes description; the table pointer stays null, so its job skips the
// output-table check.
SHADING_TABLE_DESC GeometryOf(const SHADING_PLANES_DESC& d) {
  SHADING_TABLE_DESC g{};
  g.img_width = d.img_width;
  g.img_height = d.img_height;
  g.offset_x = d.offset_x;
  g.offset_y = d.offset_y;
  g.crop_width = d.crop_width;
  g.crop_height = d.crop_height;
  g.bayer = d.bayer;
  g.grid_x = d.grid_x;
  g.grid_y = d.grid_y;
  g.ratio_idx = d.ratio_idx;
  g.grgb_same = d.grgb_same;
  g.data_type = d.data_type;
  return g;
}

bool GridWithin(const SHADING_TABLE_DESC& d, int max) {
  return d.grid_x >= SHADING_GRID_MIN && d.grid_y >= SHADING_GRID_MIN && d.grid_x <= max && d.grid_y <= max;
}

// The checks every job makes, in order; logs and returns the job's result,
// or -1 when the job may go on.  `output_table` is null-checked when given.
int CheckJob(const SHADING_TABLE_DESC& in, const SHADING_TABLE_DESC& out, bool check_output_table, int max_out_grid,
             int afn, const void* buf, int buf_size) {
  if (in.table == nullptr || (check_output_table && out.table == nullptr)) {
    platform_log_print('D', kCoreTag, "Null input table !\n");
    return SHADING_JOB_BAD_PARAM;
  }
  if (in.img_width <= 0 || in.img_height <= 0 || out.img_width <= 0 || out.img_height <= 0) {
    platform_log_print('D', kCoreTag, "Incorrect image width/height! \n");
    return SHADING_JOB_BAD_PARAM;
  }
  // Source grids beyond 33 do not fit the block scratch.
  if (!GridWithin(in, SHADING_GRID_MAX) || !GridWithin(out, max_out_grid)) {
    platform_log_print('D', kCoreTag, "Incorrect grid number! \n");
    return SHADING_JOB_BAD_PARAM;
  }
  if (in.bayer < 0 || in.bayer > 3 || out.bayer < 0 || out.bayer > 3) {
    platform_log_print('D', kCoreTag, "Incorrect bayer order !\n");
    return SHADING_JOB_BAD_PARAM;
  }
  // afn takes 0..5; only 0 allows the identity copy.
  if (afn < 0 || afn > 5) {
    platform_log_print('D', kCoreTag, "Incorrect affine transform !\n");
    return SHADING_JOB_BAD_PARAM;
  }
  if (buf == nullptr || buf_size < SHADING_TRANSFORM_WORKING_BUFFER_SIZE) {
    platform_log_print('D', kCoreTag, "Shading align working buffer is not enough! Buff size : %d, query : %d\n",
                       buf == nullptr ? 0 : buf_size, SHADING_TRANSFORM_WORKING_BUFFER_SIZE);
    return SHADING_JOB_NO_MEMORY;
  }
  return -1;
}

// Compares grid, crop and image size only; bayer, ratio_idx and grgb_same are not compared.
bool SameGeometry(const SHADING_TABLE_DESC& a, const SHADING_TABLE_DESC& b) {
  return a.grid_x == b.grid_x && a.grid_y == b.grid_y && a.offset_x == b.offset_x && a.offset_y == b.offset_y &&
         a.crop_width == b.crop_width && a.crop_height == b.crop_height && a.img_width == b.img_width &&
         a.img_height == b.img_height;
}

// Identity copy: same geometry, no flip, same known table kind.
bool CopyIfIdentity(const SHADING_TABLE_DESC& in, const SHADING_TABLE_DESC& out, int afn) {
  // Any flip, change of table kind or change of geometry goes to the resampling routes instead.
  if (afn != 0 || in.data_type != out.data_type || !SameGeometry(in, out)) return false;
  size_t bytes;
  if (in.data_type == kCoefficient) {
    // Example: a 17 x 13 grid copies 96 * 16 * 12 = 18432 bytes as coefficients, or 8 * 221 = 1768
    // bytes as packed gains.
    bytes = 96u * static_cast<size_t>(in.grid_x - 1) * static_cast<size_t>(in.grid_y - 1);
  } else if (in.data_type == kPackedGain) {
    bytes = 8u * static_cast<size_t>(in.grid_x) * static_cast<size_t>(in.grid_y);
  } else {
    return false;
  }
  platform_log_print('D', kCoreTag, "Skip re-sampling unit dynamic gain\n");
  // memmove, so in.table and out.table may overlap.
  std::memmove(out.table, in.table, bytes);
  return true;
}

// The source must give every block at least one plane pixel and the target
// crop must not be empty, or the positions would be meaningless.
bool EvaluableGeometry(const SHADING_TABLE_DESC& in, const SHADING_TABLE_DESC& out) {
  // Example: with grid_x 33 an img_width of 64 passes (32 >= 32) and 62 is refused (31 < 32).
  if ((in.img_width >> 1) < in.grid_x - 1 || (in.img_height >> 1) < in.grid_y - 1 || out.crop_width <= 0 ||
      out.crop_height <= 0) {
    platform_log_print('D', kCoreTag, "Incorrect image width/height! \n");
    return false;
  }
  return true;
}

void LogUnsupported(const SHADING_TABLE_DESC& in, const SHADING_TABLE_DESC& out) {
  platform_log_print('D', kCoreTag,
                     "Unsupported transform: input data_type %d grid %dx%d, output data_type %d grid %dx%d\n",
                     in.data_type, in.grid_x, in.grid_y, out.data_type, out.grid_x, out.grid_y);
}

char* Area(void* buf, size_t offset) { return static_cast<char*>(buf) + offset; }

int* Positions(void* buf) { return reinterpret_cast<int*>(Area(buf, shading::kJobPositions)); }

// Gate of the two new jobs: coefficients to gains on an evaluable geometry.
// Fills the position array of the target grid and returns the block
// scratch, or null after the refusal's log line.
_ShadingBlock* PrepareNewJob(SHADING_TABLE_DESC& in, SHADING_TABLE_DESC& out, int afn, void* buf) {
  if (in.data_type != kCoefficient || out.data_type != kPackedGain) {
    platform_log_print('D', kCoreTag, "Only COEEF to GAIN is valid\n");
    return nullptr;
  }
  if (!EvaluableGeometry(in, out)) return nullptr;
  // The positions go to the kJobPositions area, where the gain step of both new jobs reads them.
  comp_xy_array_LSC_123(&in, &out, Positions(buf), afn);
  return reinterpret_cast<_ShadingBlock*>(Area(buf, shading::kJobBlocks));
}

}  // namespace

// Validates, tries the identity copy, then routes by data types: coefficients to packed gains
// resample straight into out.table; packed gains to coefficients refit on the same grid;
// coefficients to coefficients resample into the kJobResampled area and refit onto the output
// geometry.
int shading_transform(SHADIND_TRFM_CONF conf) {
  const SHADING_TABLE_DESC& in = conf.input;
  const SHADING_TABLE_DESC& out = conf.output;
  const int check = CheckJob(in, out, true, SHADING_GRID_MAX, conf.afn, conf.working_buff, conf.working_buff_size);
  if (check >= 0) return check;
  if (CopyIfIdentity(in, out, conf.afn)) return SHADING_JOB_OK;

  // blocks, pos and fit_area are fixed areas of conf.working_buff at the shading::kJob offsets,
  // shared by every route.
  auto* blocks = reinterpret_cast<_ShadingBlock*>(Area(conf.working_buff, shading::kJobBlocks));
  int* pos = Positions(conf.working_buff);
  const shading::FloatFitArea fit_area = shading::FloatFitAreaOfJobBuffer(conf.working_buff);
  int fit;
  if (in.data_type == kCoefficient && out.data_type == kPackedGain) {
    if (!EvaluableGeometry(in, out)) return SHADING_JOB_BAD_PARAM;
    // in and out are const references, so the position and gain routines are given conf.input and
    // conf.output directly.
    comp_xy_array(&conf.input, &conf.output, pos, conf.afn);
    comp_xy_grid_gain(&conf.input, in.table, pos, out.table, out.grid_x, out.grid_y, blocks);
    return SHADING_JOB_OK;
  } else if (in.data_type == kPackedGain && out.data_type == kCoefficient) {
    // Refit without resampling: the input must already be on the output grid.
    if (in.grid_x != out.grid_x || in.grid_y != out.grid_y) {
      LogUnsupported(in, out);
      return SHADING_JOB_BAD_PARAM;
    }
    fit = shading::TableFit(&out, in.table, out.table, fit_area);
  } else if (in.data_type == kCoefficient && out.data_type == kCoefficient) {
    if (!EvaluableGeometry(in, out)) return SHADING_JOB_BAD_PARAM;
    auto* resampled = reinterpret_cast<unsigned*>(Area(conf.working_buff, shading::kJobResampled));
    comp_xy_array(&conf.input, &conf.output, pos, conf.afn);
    comp_xy_grid_gain(&conf.input, in.table, pos, resampled, out.grid_x, out.grid_y, blocks);
    // The resampled gains lie on out's grid, the grid TableFit is described by.
    fit = shading::TableFit(&out, resampled, out.table, fit_area);
  } else {
    LogUnsupported(in, out);
    return SHADING_JOB_BAD_PARAM;
  }
  // Every fit failure is reported as a parameter error.
  if (fit != SHADING_FIT_OK) {
    platform_log_print('D', kCoreTag, "Error in shadingSplineFromGainData(), trfm.output\n");
    return SHADING_JOB_BAD_PARAM;
  }
  return SHADING_JOB_OK;
}

// Only coefficients to packed gains, through the _LSC_123 position and gain routines; the output
// grid may go up to SHADING_TRANSFORM_NEW_GRID_MAX rather than SHADING_GRID_MAX.
int shading_transform_new(SHADIND_TRFM_CONF conf) {
  const SHADING_TABLE_DESC& in = conf.input;
  const SHADING_TABLE_DESC& out = conf.output;
  const int check =
      CheckJob(in, out, true, SHADING_TRANSFORM_NEW_GRID_MAX, conf.afn, conf.working_buff, conf.working_buff_size);
  if (check >= 0) return check;
  if (CopyIfIdentity(in, out, conf.afn)) return SHADING_JOB_OK;
  _ShadingBlock* blocks = PrepareNewJob(conf.input, conf.output, conf.afn, conf.working_buff);
  // A null block area means PrepareNewJob refused the job and has logged why.
  if (blocks == nullptr) return SHADING_JOB_BAD_PARAM;
  comp_xy_grid_gain_LSC_123(&conf.input, in.table, Positions(conf.working_buff), out.table, out.grid_x, out.grid_y,
                            blocks);
  return SHADING_JOB_OK;
}

// Same conversion into four uint16 planes, one per channel, instead of a packed table, with no
// identity copy; for the 10-bit gain types every value is shifted down after the fill.
int shading_transform_new(SHADIND_TRFM_CONF_PSO conf, SHADING_GAIN_TYPE gain_type) {
  const SHADING_TABLE_DESC& in = conf.input;
  SHADING_TABLE_DESC out = GeometryOf(conf.output);
  const int check =
      CheckJob(in, out, false, SHADING_TRANSFORM_NEW_GRID_MAX, conf.afn, conf.working_buff, conf.working_buff_size);
  if (check >= 0) return check;
  _ShadingBlock* blocks = PrepareNewJob(conf.input, out, conf.afn, conf.working_buff);
  if (blocks == nullptr) return SHADING_JOB_BAD_PARAM;
  uint16_t** planes = conf.output.planes;
  comp_xy_grid_gain_LSC_123(&conf.input, in.table, Positions(conf.working_buff), planes[0], planes[1], planes[2],
                            planes[3], out.grid_x, out.grid_y, blocks);
  if (gain_type == SHADING_GAIN_16BIT) return SHADING_JOB_OK;
  // Shift to the 10-bit scale; gains at or above the format's limit saturate.
  int shift = 6, limit = 7;
  // Each shift maps the largest value that escapes saturation to 1023: 65535 >> 6, 32767 >> 5 (4X
  // saturates from v >> 13 above 3, v >= 32768) and 16383 >> 4 (2X from v >= 16384). Example for
  // 4X: 20000 >> 13 is 2, so it becomes 20000 >> 5 = 625. Types other than 16BIT, 4X and 2X take
  // the default shift.
  if (gain_type == SHADING_GAIN_10BIT_4X) {
    shift = 5;
    limit = 3;
  } else if (gain_type == SHADING_GAIN_10BIT_2X) {
    shift = 4;
    limit = 1;
  }
  const int n = out.grid_x * out.grid_y;
  for (int c = 0; c < 4; ++c) {
    // A null plane is left unscaled.
    if (planes[c] == nullptr) continue;
    for (int i = 0; i < n; ++i) {
      const unsigned v = planes[c][i];
      planes[c][i] = static_cast<uint16_t>(static_cast<int>(v >> 13) > limit ? 1023u : v >> shift);
    }
  }
  return SHADING_JOB_OK;
}
