// Timing tags: switched off in this system, the marks do nothing.

#include "nuvor_utility.h"
#include "qvn_platform_log.h"

extern "C" int UtlTrcTagInit(void) {
  platform_log_print('D', "utilTrcCtrl", "TRC TAG is Disabled\n");
  return 1;
}

extern "C" void UtlTrcTagUninit(void) {}

extern "C" void UtlTrcTagStart(unsigned int /*id*/, const char* /*name*/) {}

extern "C" void UtlTrcTagEnd(unsigned int /*id*/, const char* /*name*/) {}

extern "C" void UtlTrcTagOneShot(unsigned int /*id*/, const char* /*name*/, unsigned int /*value*/) {}
