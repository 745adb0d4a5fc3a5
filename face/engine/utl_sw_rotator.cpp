// Bilinear luma resizer and the 90-degree rotate/mirror copies.
#include "engine/utl_sw_rotator.h"

#include <cstddef>
#include <cstring>
#include <new>

UtlSwRotator* UtlSwRotator::getInstance() { return new (std::nothrow) UtlSwRotator(); }

void UtlSwRotator::destroyInstance() { delete this; }

// Steps are source pixels per output pixel in 16.16 fixed point: src_w 100 to dst_w 50 gives
// 131072, i.e. 2.0.
void UtlSwRotator::swBilinearResizer(const UTL_BILINEAR_Y_RESIZER_STRUCT* r) {
  if (r == nullptr || r->src == nullptr || r->dst == nullptr) return;
  if (r->src_w < 1 || r->src_h < 1 || r->dst_w < 1 || r->dst_h < 1) return;
  const uint64_t step_x = static_cast<uint64_t>(r->src_w) * 65536u / static_cast<uint32_t>(r->dst_w);
  const uint64_t step_y = static_cast<uint64_t>(r->src_h) * 65536u / static_cast<uint32_t>(r->dst_h);
  const size_t sw = static_cast<size_t>(r->src_w);
  const size_t dw = static_cast<size_t>(r->dst_w);
  const uint64_t last_col = sw - 1;
  uint64_t fy = 0;
  for (int32_t k = 0; k < r->dst_h; ++k) {
    // r1 is the ceiling of the source position; at the first row whose ceiling passes the last
    // source row the loop stops, and later output rows are not written.
    const uint64_t r1 = (fy + 65535u) >> 16;
    if (r1 >= static_cast<uint64_t>(r->src_h)) break;
    const uint64_t r0 = fy >> 16;
    // Fraction of the way from r0 toward r1, in 1/65536 units.
    const uint32_t wy = static_cast<uint32_t>(fy & 65535u);
    const uint8_t* row0 = r->src + r0 * sw;
    const uint8_t* row1 = r->src + r1 * sw;
    uint8_t* out = r->dst + static_cast<size_t>(k) * dw;
    uint64_t fx = 0;
    for (size_t j = 0; j < dw; ++j) {
      const uint64_t c0 = fx >> 16;
      uint64_t c1 = (fx + 65535u) >> 16;
      if (c1 > last_col) c1 = last_col;  // an enlarged row's last samples stay on the row
      const uint32_t wx = static_cast<uint32_t>(fx & 65535u);
      // Each source row is blended along x, then the two results along y, each rounded by adding
      // half before the shift.
      const uint32_t a0 = ((65536u - wx) * row0[c0] + wx * row0[c1] + 32768u) >> 16;
      const uint32_t a1 = ((65536u - wx) * row1[c0] + wx * row1[c1] + 32768u) >> 16;
      out[j] = static_cast<uint8_t>((a1 * wy + a0 * (65536u - wy) + 32768u) >> 16);
      fx += step_x;
    }
    // A single output row keeps fy at 0 and samples source row 0.
    if (r->dst_h >= 2) fy += step_y;
  }
}

namespace {

// Source pixel (r, c) of the handle's source rectangle.
inline uint8_t Src(const YUV_ROTATOR_HANDLE_STRUCT_T* h, uint32_t r, uint32_t c) {
  // Strides are in bytes; src_x and src_y offset into the full plane.
  return h->src_addr[static_cast<size_t>(h->src_y + r) * h->src_stride + h->src_x + c];
}

// Destination pixel (r, c) of the handle's destination rectangle.
inline uint8_t& Dst(const YUV_ROTATOR_HANDLE_STRUCT_T* h, uint32_t r, uint32_t c) {
  return h->dst_addr[static_cast<size_t>(h->dst_y + r) * h->dst_stride + h->dst_x + c];
}

// Writes every source pixel (r, c) to the destination position `place`
// gives for it.
template <class Place>
int RotateCopy(const YUV_ROTATOR_HANDLE_STRUCT_T* h, Place place) {
  // Returns 0 on a null handle or buffer too, so the result does not tell the cases apart.
  if (h == nullptr || h->src_addr == nullptr || h->dst_addr == nullptr) return 0;
  for (uint32_t r = 0; r < h->src_h; ++r) {
    for (uint32_t c = 0; c < h->src_w; ++c) {
      uint32_t dr, dc;
      place(r, c, &dr, &dc);
      Dst(h, dr, dc) = Src(h, r, c);
    }
  }
  return 0;
}

}  // namespace

// Source row r becomes destination column dst_w - 1 - r: a 4-wide, 2-high source fills a 2-wide,
// 4-high destination and (0, 0) lands at (0, 1).
int UtlSwRotator::swYRotator090(const YUV_ROTATOR_HANDLE_STRUCT_T* h) {
  return RotateCopy(h, [h](uint32_t r, uint32_t c, uint32_t* dr, uint32_t* dc) {
    *dr = c;
    *dc = h->dst_w - 1 - r;
  });
}

// Each row is reversed into destination row dst_h - 1 - r.
int UtlSwRotator::swYRotator180(const YUV_ROTATOR_HANDLE_STRUCT_T* h) {
  if (h == nullptr || h->src_addr == nullptr || h->dst_addr == nullptr) return 0;
  for (uint32_t r = 0; r < h->src_h; ++r) {
    const uint8_t* in = &h->src_addr[static_cast<size_t>(h->src_y + r) * h->src_stride + h->src_x];
    uint8_t* out = &Dst(h, h->dst_h - 1 - r, 0);
    for (uint32_t c = 0; c < h->src_w; ++c) out[h->dst_w - 1 - c] = in[c];
  }
  return 0;
}

// Source column c becomes destination row dst_h - 1 - c, row order kept across columns.
int UtlSwRotator::swYRotator270(const YUV_ROTATOR_HANDLE_STRUCT_T* h) {
  return RotateCopy(h, [h](uint32_t r, uint32_t c, uint32_t* dr, uint32_t* dc) {
    *dr = h->dst_h - 1 - c;
    *dc = r;
  });
}

// Left-right reversal, rows in place.
int UtlSwRotator::swYRotatorMirror000(const YUV_ROTATOR_HANDLE_STRUCT_T* h) {
  if (h == nullptr || h->src_addr == nullptr || h->dst_addr == nullptr) return 0;
  for (uint32_t r = 0; r < h->src_h; ++r) {
    const uint8_t* in = &h->src_addr[static_cast<size_t>(h->src_y + r) * h->src_stride + h->src_x];
    uint8_t* out = &Dst(h, r, 0);
    for (uint32_t c = 0; c < h->src_w; ++c) out[h->dst_w - 1 - c] = in[c];
  }
  return 0;
}

// Plain transpose: (r, c) goes to (c, r).
int UtlSwRotator::swYRotatorMirror090(const YUV_ROTATOR_HANDLE_STRUCT_T* h) {
  return RotateCopy(h, [](uint32_t r, uint32_t c, uint32_t* dr, uint32_t* dc) {
    *dr = c;
    *dc = r;
  });
}

// Whole rows of dst_w bytes are copied in reverse row order; the loop runs over the destination
// height, and memmove tolerates overlapping rows.
int UtlSwRotator::swYRotatorMirror180(const YUV_ROTATOR_HANDLE_STRUCT_T* h) {
  if (h == nullptr || h->src_addr == nullptr || h->dst_addr == nullptr || h->src_h == 0) return 0;
  for (uint32_t r = 0; r < h->dst_h; ++r) {
    std::memmove(&Dst(h, h->dst_h - 1 - r, 0),
                 &h->src_addr[static_cast<size_t>(h->src_y + r) * h->src_stride + h->src_x], h->dst_w);
  }
  return 0;
}

// Transpose across the other diagonal: (r, c) goes to (dst_h - 1 - c, dst_w - 1 - r).
int UtlSwRotator::swYRotatorMirror270(const YUV_ROTATOR_HANDLE_STRUCT_T* h) {
  return RotateCopy(h, [h](uint32_t r, uint32_t c, uint32_t* dr, uint32_t* dc) {
    *dr = h->dst_h - 1 - c;
    *dc = h->dst_w - 1 - r;
  });
}
