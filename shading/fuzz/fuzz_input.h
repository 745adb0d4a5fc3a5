// Table geometries and tables read from the input, shared by the shading fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "camera_fuzz_input.h"
#include "shading.h"

namespace shadingfuzz {

// A table geometry: from the block rule for a chosen size, consistent but
// with chosen block sizes, or every word chosen.
inline LSC_PARAM_T Geometry(camfuzz::Input& r) {
  LSC_PARAM_T p{};
  const int mode = r.U8() % 3;
  if (mode == 0) {
    p.grid_x = r.Range(3, 33);
    p.grid_y = r.Range(3, 33);
    p.raw_width = 2 * r.Range(2 * (p.grid_x - 1), 8192);
    p.raw_height = 2 * r.Range(2 * (p.grid_y - 1), 8192);
    compute_block_length(p.raw_width, p.grid_x, &p.block_width, &p.last_block_width);
    compute_block_length(p.raw_height, p.grid_y, &p.block_height, &p.last_block_height);
  } else if (mode == 1) {
    p.grid_x = r.Range(-2, 40);
    p.grid_y = r.Range(-2, 40);
    p.raw_width = r.I32();
    p.raw_height = r.I32();
    p.block_width = r.Range(1, 4096);
    p.block_height = r.Range(1, 4096);
    p.last_block_width = (p.raw_width >> 1) - p.block_width * (p.grid_x - 2);
    p.last_block_height = (p.raw_height >> 1) - p.block_height * (p.grid_y - 2);
  } else {
    p.grid_x = r.Range(-2, 40);
    p.grid_y = r.Range(-2, 40);
    p.raw_width = r.I32();
    p.raw_height = r.I32();
    p.block_width = r.I32();
    p.block_height = r.I32();
    p.last_block_width = r.I32();
    p.last_block_height = r.I32();
  }
  p.plane_width = p.raw_width / 2;
  p.plane_height = p.raw_height / 2;
  return p;
}

// Grid points and blocks to allocate for a grid; one element for a grid
// the callee must refuse anyway.
inline size_t Points(int gx, int gy) { return gx >= 1 && gy >= 1 && gx <= 40 && gy <= 40 ? gx * gy : 1; }
inline size_t Blocks(int gx, int gy) { return gx >= 2 && gy >= 2 && gx <= 40 && gy <= 40 ? (gx - 1) * (gy - 1) : 1; }

inline std::vector<uint32_t> Words(camfuzz::Input& r, size_t count) {
  std::vector<uint32_t> v(count);
  for (auto& w : v) w = r.U32();
  return v;
}

}  // namespace shadingfuzz
