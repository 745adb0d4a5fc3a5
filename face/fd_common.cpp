// Detail-log switch, the kernels' diagnostic line and saturating casts.
#include "fd_common.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "qvn_property.h"

namespace {
std::atomic<int> g_detail_log{0};
}  // namespace

bool FdDetailLogEnabled() { return g_detail_log.load(std::memory_order_relaxed) != 0; }

int FdReadDetailLogProperty() {
  char value[PROPERTY_VALUE_MAX] = {};
  property_get("vendor.debug.camera.fd.detail.log", value, "0");
  const int v = static_cast<int>(std::strtol(value, nullptr, 10));
  g_detail_log.store(v, std::memory_order_relaxed);
  return v;
}

void FdAssertError() { std::fputs("ASSERT ERROR\n", stdout); }

int32_t FdSaturateToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}
