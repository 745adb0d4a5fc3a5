// Luma plane utilities: 16.16 fixed-point bilinear resizer and the
// rotate/mirror copies by multiples of 90 degrees.
#pragma once

#include <cstdint>

struct UTL_BILINEAR_Y_RESIZER_STRUCT {
  const uint8_t* src;  // row stride = src_w
  int32_t src_w;
  int32_t src_h;
  uint8_t* dst;  // row stride = dst_w
  int32_t dst_w;
  int32_t dst_h;
};

// Source half, then destination half.
struct YUV_ROTATOR_HANDLE_STRUCT_T {
  const uint8_t* src_addr;
  uint32_t src_reserved0;
  uint32_t src_stride;  // bytes per row
  uint32_t src_reserved1;
  uint32_t src_x;
  uint32_t src_y;
  uint32_t src_w;
  uint32_t src_h;
  uint8_t* dst_addr;
  uint32_t dst_reserved0;
  uint32_t dst_stride;
  uint32_t dst_reserved1;
  uint32_t dst_x;
  uint32_t dst_y;
  uint32_t dst_w;
  uint32_t dst_h;
};

// Stateless; any number of threads may use one instance at once.
class UtlSwRotator {
 public:
  static UtlSwRotator* getInstance();
  virtual void destroyInstance();
  virtual ~UtlSwRotator() = default;

  void swBilinearResizer(const UTL_BILINEAR_Y_RESIZER_STRUCT* resizer);

  // Each returns 0.  The destination rectangle must match the rotated
  // source rectangle.
  int swYRotator090(const YUV_ROTATOR_HANDLE_STRUCT_T* handle);
  int swYRotator180(const YUV_ROTATOR_HANDLE_STRUCT_T* handle);
  int swYRotator270(const YUV_ROTATOR_HANDLE_STRUCT_T* handle);
  int swYRotatorMirror000(const YUV_ROTATOR_HANDLE_STRUCT_T* handle);
  int swYRotatorMirror090(const YUV_ROTATOR_HANDLE_STRUCT_T* handle);
  int swYRotatorMirror180(const YUV_ROTATOR_HANDLE_STRUCT_T* handle);
  int swYRotatorMirror270(const YUV_ROTATOR_HANDLE_STRUCT_T* handle);
};
