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

  // The fit refuses exactly the grids outside 3..33 and the axes whose knots
  // 0, block, ..., (grid - 2) block, raw / 2 - 1 do not rise; the last block
  // sizes play no part.
  auto knots_rise = [](int raw, int block, int grid) {
    return block >= 1 && static_cast<long long>(block) * (grid - 2) < (raw >> 1) - 1;
  };
  const bool grid_ok = p.grid_x >= 3 && p.grid_x <= 33 && p.grid_y >= 3 && p.grid_y <= 33;
  const bool accepted = grid_ok && knots_rise(p.raw_width, p.block_width, p.grid_x) &&
                        knots_rise(p.raw_height, p.block_height, p.grid_y);
  const int result = FixedPoint_shadingSplineFromGainData(&p, gains.data(), coef.data(), work.data(), &s,
                                                          all_channels);
  if (accepted != (result == SHADING_FIT_OK || result == SHADING_FIT_CLAMPED)) __builtin_trap();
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
