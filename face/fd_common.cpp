// Detail-log switch, the kernels' diagnostic line and saturating casts.
#include "fd_common.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "qvn_property.h"

namespace {
FdLogSwitch g_detail_log;
}  // namespace

int FdReadIntProperty(const char* key) {
  char value[PROPERTY_VALUE_MAX] = {};
  property_get(key, value, "0");
  const long v = std::strtol(value, nullptr, 10);
  return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<int>(v));
}

bool FdDetailLogEnabled() { return g_detail_log.On(); }

int FdReadDetailLogProperty() { return g_detail_log.Read(kFdDetailLogProperty); }

void FdAssertError() { std::fputs("ASSERT ERROR\n", stdout); }

int32_t FdSaturateToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}
