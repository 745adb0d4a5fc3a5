// Test helper: a YUYV 4:2:2 image (two bytes per pixel: Y low, U or V high)
// with a grey background and coloured, textured square blobs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fdtest {

struct YuyvImage {
  int w = 0;
  int h = 0;
  std::vector<uint16_t> px;  // exactly w * h pixels

  YuyvImage(int width, int height) : w(width), h(height), px(static_cast<size_t>(width) * height) {
    Fill(128, 128, 128);
  }
  // Every pixel luma y, every pair chroma (u, v).
  void Fill(uint8_t y, uint8_t u, uint8_t v);
  // A square blob of side `side` at (x, y): chroma (u, v), luma a checker of
  // 3-pixel cells of y0 and y1, clipped to the image.
  void Blob(int x, int y, int side, uint8_t u, uint8_t v, uint8_t y0 = 70, uint8_t y1 = 100);
  // Vertical luma ramp inside the square: rows from dark to bright.
  void Ramp(int x, int y, int side);
  uint8_t* bytes() { return reinterpret_cast<uint8_t*>(px.data()); }
  size_t size_bytes() const { return px.size() * 2; }
};

}  // namespace fdtest
