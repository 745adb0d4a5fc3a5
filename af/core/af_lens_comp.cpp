// Posture compensation of the lens position.

#include <math.h>
#include <stdlib.h>

#include "af_algo_core.h"
#include "qvn_platform_log.h"

#define AF_TAG "AfAlgo"

namespace NS3A {

int32_t AfAlgo::getPostCompOffset(int32_t x, int32_t y, int32_t z, uint32_t scale) {
  const bool logOn = m_i4AFState != 0 && m_i4AFState != 7;
  const int32_t P = m_i4PostureComp;
  const int64_t absP = P < 0 ? -static_cast<int64_t>(P) : P;
  int64_t up = 0;
  int64_t down = 0;
  if (m_i4LensCalValid == 0) {
    up = absP / 1000;
    down = absP % 1000;
  } else {
    up = llabs(static_cast<int64_t>(m_i4LensCalPos[1]) - m_i4LensCalPos[5]);
    down = llabs(static_cast<int64_t>(m_i4LensCalPos[0]) - m_i4LensCalPos[2]);
    if (logOn) {
      platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[getPostCompOffset] i %d %d %d m %d %d %d, d %d u %d. ",
                         m_i4LensCalPos[0], m_i4LensCalPos[2], m_i4LensCalPos[4], m_i4LensCalPos[1],
                         m_i4LensCalPos[3], m_i4LensCalPos[5], static_cast<int32_t>(down), static_cast<int32_t>(up));
    }
  }
  int64_t M = 0;
  if (up == 0 || static_cast<int64_t>(P) * z >= 0) {
    M = down;
    if (logOn) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "down maxOffset=%d ", static_cast<int32_t>(M));
  } else {
    M = up;
    if (logOn) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "up maxOffset=%d ", static_cast<int32_t>(M));
  }
  if (scale == 0 || M == 0) return 0;
  const int64_t lim = static_cast<int64_t>(scale) * 50;
  if (llabs(x) > lim || llabs(y) > lim || llabs(z) > lim) {
    if (logOn) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "break too large.");
    return 0;
  }
  const int64_t cut = M > 65 ? 10 : M / 6;
  if (logOn) {
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "maxCompLevel=%d, cutOffset=%d, maxOffset=%d ",
                       static_cast<int32_t>(M), static_cast<int32_t>(cut), static_cast<int32_t>(M));
  }
  const double sq = static_cast<double>(x) * x + static_cast<double>(y) * y + static_cast<double>(z) * z;
  const uint32_t g = static_cast<uint32_t>(sqrt(sq));
  const int64_t az = llabs(z);
  const int64_t level = g == 0 ? 0 : (M * az + g / 2) / g;
  m_i4LastAcc[0] = x;
  m_i4LastAcc[1] = y;
  m_i4LastAcc[2] = z;
  int64_t offset = level * (P > 0 ? 1 : -1) * (z > 0 ? -1 : 1);
  const int64_t mag = llabs(offset);
  if (mag <= cut || mag > M) offset = 0;
  if (logOn) {
    platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "offset %d, level %d, cut offset %d, x/y/z/g=%d/%d/%d/%d",
                       static_cast<int32_t>(offset), static_cast<int32_t>(level), static_cast<int32_t>(cut), x, y, z,
                       static_cast<int32_t>(g));
  }
  return static_cast<int32_t>(offset);
}

}  // namespace NS3A

namespace NS3A {

void AfAlgo::LensZoomEffectCalib(int32_t k) {
  if (k == 1) setAFPos(m_i4LBound);
  if (k == 2) setAFPos(m_i4RBound);
}

int32_t AfAlgo::getCameraAngle() {
  const uint32_t scale = m_u4AcceScale;
  if (scale == 0) return 0;
  const int64_t lim = static_cast<int64_t>(scale) * 50;
  const int32_t x = m_i4AcceX;
  const int32_t y = m_i4AcceY;
  const int32_t z = m_i4AcceZ;
  if (llabs(x) > lim || llabs(y) > lim || llabs(z) > lim) {
    if (m_i4DbgEnable) platform_log_print(PLATFORM_LOG_DEBUG, AF_TAG, "[getCameraAngle] break too large");
    return 0;
  }
  const double sq = static_cast<double>(x) * x + static_cast<double>(y) * y + static_cast<double>(z) * z;
  const uint32_t g = static_cast<uint32_t>(sqrt(sq));
  if (g == 0) return 0;
  const int64_t a = (llabs(z) * 100 + g / 2) / g;
  return static_cast<int32_t>(z > 0 ? -a : a);
}

}  // namespace NS3A
