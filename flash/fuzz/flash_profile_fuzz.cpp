// Feeds arbitrary text to the strobe-profile reader.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "camera_fuzz_input.h"
#include "flash_strobe_profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  camfuzz::MuteLog();
  FILE* fp = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (fp == nullptr) return 0;
  NS3A::FlashAlgStrobeProfileM profile;
  int rc = profile.ReadFlashProfileStream(fp);
  fclose(fp);
  if (rc == 0) {
    // A profile that was accepted must be usable by every look-up.
    int duty = 0, step = 0, up = 0, upStep = 0, dn = 0, dnStep = 0;
    double eng = 0, dnEng = 0, upEng = 0;
    for (int e = -10; e <= 1010; e += 255) {
      profile.MapFlashDutyStep(e, &duty, &step, nullptr, &eng);
      profile.MapFlashDutyStepUpDn(e, &up, &upStep, &dn, &dnStep, nullptr, &dnEng, &upEng);
    }
    profile.EstimateFlashEng(profile.pf.dutyNum, 0);
    profile.EstimateFlashMean(0, 0);
  }
  return 0;
}
