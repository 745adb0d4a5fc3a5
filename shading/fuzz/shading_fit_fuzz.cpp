// Spline fit of fuzzer-chosen geometries and gain tables, read back at the
// grid points.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "camera_fuzz_input.h"
#include "fuzz_input.h"
#include "shading.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  camfuzz::MuteLog();
  camfuzz::Input r(data, size);
  LSC_PARAM_T p = shadingfuzz::Geometry(r);
  const int all_channels = r.U8() % 3;
  const size_t np = shadingfuzz::Points(p.grid_x, p.grid_y), nb = shadingfuzz::Blocks(p.grid_x, p.grid_y);
  const size_t nx = p.grid_x >= 1 && p.grid_x <= 40 ? p.grid_x : 1;
  const size_t ny = p.grid_y >= 1 && p.grid_y <= 40 ? p.grid_y : 1;
  std::vector<int> xk(nx), yk(ny), planes(4 * np), fxs(np), fxe(np), fys(np), fye(np), work(4 * nb * 12);
  std::vector<float> d2x(np), d2y(np);
  std::vector<uint32_t> gains = shadingfuzz::Words(r, 2 * np);
  std::vector<uint32_t> coef(24 * nb, 0x5A5A5A5Au);
  SPLINE_STRUCT s{yk.data(), xk.data(), planes.data(), d2x.data(), d2y.data(), fxs.data(), fxe.data(), fys.data(),
                  fye.data()};

  const bool grid_ok = p.grid_x >= 3 && p.grid_x <= 33 && p.grid_y >= 3 && p.grid_y <= 33;
  const bool from_block_rule = grid_ok && p.raw_width % 2 == 0 && p.raw_height % 2 == 0 &&
                               p.block_width == (p.raw_width / 2) / (p.grid_x - 1) &&
                               p.block_height == (p.raw_height / 2) / (p.grid_y - 1) &&
                               p.last_block_width == p.raw_width / 2 - p.block_width * (p.grid_x - 2) &&
                               p.last_block_height == p.raw_height / 2 - p.block_height * (p.grid_y - 2) &&
                               p.block_width >= 2 && p.block_height >= 2;
  const int result = FixedPoint_shadingSplineFromGainData(&p, gains.data(), coef.data(), work.data(), &s,
                                                          all_channels);
  // A geometry of the block rule with blocks of two plane pixels or more
  // always fits.
  if (from_block_rule && result != SHADING_FIT_OK && result != SHADING_FIT_CLAMPED) __builtin_trap();
  if (result == SHADING_FIT_BAD_GEOMETRY) {
    for (uint32_t w : coef)
      if (w != 0x5A5A5A5Au) __builtin_trap();  // a refused fit writes nothing
    return 0;
  }
  std::vector<int> grid(4 * np);
  std::vector<_ShadingBlock> blocks(nb);
  lsctbl_to_lscgrid_gain(&p, reinterpret_cast<int*>(coef.data()), grid.data(), blocks.data());
  return 0;
}
