// Run by CTest with CAMERA_PROPERTY_FILE pointing at a small file.
#include <cstdio>
#include <cstring>

#include "qvn_property.h"

int main() {
  char buf[PROPERTY_VALUE_MAX];
  int fails = 0;
  property_get("debug.ae.enable", buf, "unset");
  if (std::strcmp(buf, "1") != 0) { std::printf("debug.ae.enable=%s\n", buf); ++fails; }
  property_get("debug.awb.level", buf, "unset");
  if (std::strcmp(buf, "3 with spaces") != 0) { std::printf("debug.awb.level=%s\n", buf); ++fails; }
  property_get("commented.out", buf, "unset");
  if (std::strcmp(buf, "unset") != 0) { std::printf("commented.out=%s\n", buf); ++fails; }
  // Stored file values can be overwritten.
  property_set("debug.ae.enable", "0");
  property_get("debug.ae.enable", buf, "unset");
  if (std::strcmp(buf, "0") != 0) ++fails;
  std::printf("%d passed, %d failed\n", 4 - fails, fails);
  return fails == 0 ? 0 : 1;
}
