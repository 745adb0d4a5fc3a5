// Alignment of a tuning table designed on the golden module to this module,
// and the 3 x 3 smoothing filter the alignment and the temporal engine share.
#include "shading.h"

void simple_3x3_filter(int* in, int* out, int w, int h) {
  auto at = [&](int x, int y) {
    x = x < 0 ? 0 : (x >= w ? w - 1 : x);
    y = y < 0 ? 0 : (y >= h ? h - 1 : y);
    return in[y * w + x];
  };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int s = 4 * at(x, y) + 2 * (at(x - 1, y) + at(x + 1, y) + at(x, y - 1) + at(x, y + 1)) +
                    at(x - 1, y - 1) + at(x + 1, y - 1) + at(x - 1, y + 1) + at(x + 1, y + 1);
      out[y * w + x] = (s + 8) >> 4;
    }
  }
}
