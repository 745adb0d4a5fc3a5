// Transform jobs with fuzzer-chosen table descriptions, orientations, gain
// formats and coefficient tables.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "camera_fuzz_input.h"
#include "fuzz_input.h"
#include "shading.h"

namespace {

// In three inputs out of four (the low two bits of a byte are non-zero), sizes and offsets come
// from bounded ranges, and otherwise from raw 32-bit values; `wide` raises the grid limit from 35
// to 202.
SHADING_TABLE_DESC Desc(camfuzz::Input& r, bool wide) {
  SHADING_TABLE_DESC d{};
  const bool small = (r.U8() & 3) != 0;
  d.img_width = small ? r.Range(-2, 9000) : r.I32();
  d.img_height = small ? r.Range(-2, 9000) : r.I32();
  d.offset_x = small ? r.Range(-100, 9000) : r.I32();
  d.offset_y = small ? r.Range(-100, 9000) : r.I32();
  d.crop_width = small ? r.Range(-2, 9000) : r.I32();
  d.crop_height = small ? r.Range(-2, 9000) : r.I32();
  d.bayer = r.Range(-1, 4);
  d.grid_x = r.Range(0, wide ? 202 : 35);
  d.grid_y = r.Range(0, wide ? 202 : 35);
  d.data_type = r.Range(-1, 2);
  return d;
}

// Words for a table: 24 per block when data_type is 1, otherwise two per grid point; Points and
// Blocks give 1 for grids outside their 40 limit.
size_t TableWords(const SHADING_TABLE_DESC& d) {
  const size_t np = shadingfuzz::Points(d.grid_x, d.grid_y);
  const size_t nb = shadingfuzz::Blocks(d.grid_x, d.grid_y);
  return d.data_type == 1 ? 24 * nb : 2 * np;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  camfuzz::MuteLog();
  camfuzz::Input r(data, size);
  // The working buffer is static, so it is allocated once and reused across inputs.
  static std::vector<uint8_t> work(SHADING_TRANSFORM_WORKING_BUFFER_SIZE);
  const uint8_t job = r.U8() % 3;
  const int afn = r.Range(-1, 6);
  SHADING_TABLE_DESC in = Desc(r, false);
  // Only job 0 keeps the output grid at 35 or less; the other jobs may draw output grids up to
  // 202.
  SHADING_TABLE_DESC out = Desc(r, job != 0);
  // Grids up to 40 get tables of their exact size; larger ones the jobs'
  // own limits must refuse before any table is touched.
  std::vector<uint32_t> in_table = shadingfuzz::Words(r, TableWords(in));
  // Output points are counted up to 202 per axis, unlike Points, so the table matches a wide grid;
  // output blocks still use Blocks, which caps at 40.
  const size_t out_points = out.grid_x >= 1 && out.grid_y >= 1 && out.grid_x <= 202 && out.grid_y <= 202
                                ? static_cast<size_t>(out.grid_x) * out.grid_y
                                : 1;
  const size_t out_blocks = shadingfuzz::Blocks(out.grid_x, out.grid_y);
  std::vector<uint32_t> out_table(out.data_type == 1 ? 24 * out_blocks : 2 * out_points);
  in.table = in_table.data();
  out.table = out_table.data();
  // One input in eight gets a working size drawn from 0 to the full size; the rest get the full
  // size.
  const int work_size = (r.U8() & 7) == 0 ? r.Range(0, SHADING_TRANSFORM_WORKING_BUFFER_SIZE)
                                          : SHADING_TRANSFORM_WORKING_BUFFER_SIZE;
  if (job == 0) {
    SHADIND_TRFM_CONF c{in, out, afn, work.data(), work_size};
    shading_transform(c);
  } else if (job == 1) {
    SHADIND_TRFM_CONF c{in, out, afn, work.data(), work_size};
    shading_transform_new(c);
  } else {
    std::vector<uint16_t> planes(4 * out_points);
    SHADIND_TRFM_CONF_PSO c{};
    c.input = in;
    c.output.img_width = out.img_width;
    c.output.img_height = out.img_height;
    c.output.offset_x = out.offset_x;
    c.output.offset_y = out.offset_y;
    c.output.crop_width = out.crop_width;
    c.output.crop_height = out.crop_height;
    c.output.bayer = out.bayer;
    c.output.grid_x = out.grid_x;
    c.output.grid_y = out.grid_y;
    c.output.data_type = out.data_type;
    const uint8_t present = r.U8();
    // Bit k of `present` decides whether plane k gets its own out_points-sized slice of `planes`
    // or a null pointer.
    for (int k = 0; k < 4; ++k) c.output.planes[k] = (present >> k) & 1 ? planes.data() + k * out_points : nullptr;
    c.afn = afn;
    c.working_buff = work.data();
    c.working_buff_size = work_size;
    // The gain type is drawn from -1..5 and cast to the enum.
    shading_transform_new(c, static_cast<SHADING_GAIN_TYPE>(r.Range(-1, 5)));
  }
  return 0;
}
