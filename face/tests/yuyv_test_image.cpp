// Test helper: YUYV images with blobs.
#include "yuyv_test_image.h"

namespace fdtest {

namespace {
// Luma goes in the low byte, and the high byte holds U on even columns and V on odd ones, so
// Pixel(3, 70, 90, 200) is 70 | 200 << 8.
uint16_t Pixel(int col, uint8_t y, uint8_t u, uint8_t v) {
  return static_cast<uint16_t>(y | (((col & 1) == 0 ? u : v) << 8));
}
}  // namespace

void YuyvImage::Fill(uint8_t y, uint8_t u, uint8_t v) {
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) px[static_cast<size_t>(r) * w + c] = Pixel(c, y, u, v);
  }
}

void YuyvImage::Blob(int x, int y, int side, uint8_t u, uint8_t v, uint8_t y0, uint8_t y1) {
  for (int r = y; r < y + side; ++r) {
    for (int c = x; c < x + side; ++c) {
      if (r < 0 || r >= h || c < 0 || c >= w) continue;
      const bool odd = (((r - y) / 3 + (c - x) / 3) & 1) != 0;  // 3-pixel checker
      px[static_cast<size_t>(r) * w + c] = Pixel(c, odd ? y1 : y0, u, v);
    }
  }
}

void YuyvImage::Ramp(int x, int y, int side) {
  for (int r = y; r < y + side; ++r) {
    for (int c = x; c < x + side; ++c) {
      if (r < 0 || r >= h || c < 0 || c >= w) continue;
      // The first row gets luma 0 and the last row gets 255, so side 4 gives rows 0, 85, 170 and
      // 255; a side of 1 divides by 1 instead of by 0.
      const int luma = 255 * (r - y) / (side > 1 ? side - 1 : 1);
      px[static_cast<size_t>(r) * w + c] = Pixel(c, static_cast<uint8_t>(luma), 128, 128);
    }
  }
}

}  // namespace fdtest
