// Detail-log switch, the kernels' diagnostic line and region colour means.
#include "fd_common.h"

#include <cstdio>
#include <cstdlib>

#include "qvn_property.h"

namespace {
// One switch for the whole process, shared by every engine object.
FdLogSwitch g_detail_log;
}  // namespace


bool FdDetailLogEnabled() { return g_detail_log.On(); }

// Each call reads the property again and overwrites the shared value.
int FdReadDetailLogProperty() { return g_detail_log.Read(kFdDetailLogProperty); }

void FdAssertError() { std::fputs("ASSERT ERROR\n", stdout); }

FdMeanColour FdMeanRgb565(const uint16_t* image, size_t stride, int64_t r0, int64_t r1, int64_t c0, int64_t c1,
                          int64_t w, int64_t h) {
  const int64_t r_first = r0 > 0 ? r0 : 0;
  // The region ends are inclusive, so the upper clip is h - 1 and w - 1.
  const int64_t r_last = r1 < h ? r1 : h - 1;
  const int64_t c_first = c0 > 0 ? c0 : 0;
  const int64_t c_last = c1 < w ? c1 : w - 1;
  uint64_t sum_r = 0, sum_g = 0, sum_b = 0, count = 0;
  for (int64_t r = r_first; r <= r_last; ++r) {
    const uint16_t* row = image + static_cast<size_t>(r) * stride;
    for (int64_t col = c_first; col <= c_last; ++col) {
      const uint32_t p = row[col];
      sum_r += FdRgb565Red(p);
      sum_g += FdRgb565Green(p);
      sum_b += FdRgb565Blue(p);
      ++count;
    }
  }
  // A region wholly outside the image leaves first above last and counts nothing.
  if (count == 0) return {0, 0, 0};
  // Rounds to nearest: a sum of 10 over 4 pixels gives (10 + 2) / 4 = 3.
  return {static_cast<uint32_t>((sum_r + count / 2) / count), static_cast<uint32_t>((sum_g + count / 2) / count),
          static_cast<uint32_t>((sum_b + count / 2) / count)};
}
