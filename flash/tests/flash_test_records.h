// Caller records shared by the flash tests and fuzz targets: a dual-flash
// strobe profile, a tuning record and a flash white-balance tuning inside
// every range.
#pragma once

#include <string.h>

#include "flash_algo.h"

namespace flashtest {

constexpr int kDuties = 20;

// A twenty-duty profile, energies 50 .. 1000 (normalised energy = value),
// duty ticks equal to the duty index, pre-flash energy 400 (duty 7).
struct Profile {
  float eng[kDuties];
  int32_t ticks[kDuties];
  int32_t stepTick[1] = {0};
  AWB_GAIN_T gains[kDuties];
  FlashAlgStrobeProfile rec{};

  explicit Profile(bool withGains = false) {
    for (int i = 0; i < kDuties; ++i) {
      eng[i] = 50.0f * (i + 1);
      ticks[i] = i;
      // Warm (red-heavy) at low duties to cold (blue-heavy) at high ones.
      gains[i] = AWB_GAIN_T{700 - 15 * i, 512, 400 + 15 * i};
    }
    rec.caliIso = 100;
    rec.caliExp = 30000;
    rec.caliDistance = 1;
    rec.dutyNum = rec.dutyTickNum = kDuties;
    rec.stepNum = rec.stepTickNum = 1;
    rec.dutyTick = ticks;
    rec.stepTick = stepTick;
    rec.engTab = eng;
    rec.pfEng = 400;
    rec.awbGainTab = withGains ? gains : nullptr;
  }
};

// The tuning record of the tests' scenes: the built-in preferences with
// policy 0 and no repeated pre-flash frame, dual-flash words inside their
// ranges.
inline FLASH_TUNING_PARA ValidTuning() {
  const int32_t words[46] = {188,  10,   0,   5,   1, 18, 40,  32, 33322, 680, 0,   13, 0,   20,  6,  50,
                             6,    0,    266, 328, 0, 90, 100, 0,  80,    188, 188, 0,  100, 100, 64, 0,
                             -200, -100, 50,  150, 0, 0,  0,   0,  0,     0,   0,   0,  3,   0};
  FLASH_TUNING_PARA t;
  memcpy(&t, words, sizeof(t));
  return t;
}

// Flash white-balance tuning that passes every range check.
inline FLASH_AWB_INIT_T ValidAwbInit() {
  FLASH_AWB_INIT_T init{};
  FLASH_AWB_TUNING_PARAM_T& t = init.flash_awb_tuning_param;
  t.ForeGroundPercentage = 9;
  t.BackGroundPercentage = 95;
  t.FgPercentage_Th1 = 2;
  t.FgPercentage_Th2 = 5;
  t.FgPercentage_Th3 = 10;
  t.FgPercentage_Th4 = 15;
  t.FgPercentage_Th1_Val = 200;
  t.FgPercentage_Th2_Val = 250;
  t.FgPercentage_Th3_Val = 300;
  t.FgPercentage_Th4_Val = 350;
  t.location_map_th1 = 10;
  t.location_map_th2 = 20;
  t.location_map_th3 = 40;
  t.location_map_th4 = 50;
  t.location_map_val1 = 100;
  t.location_map_val2 = 110;
  t.location_map_val3 = 130;
  t.location_map_val4 = 150;
  const uint32_t th[5] = {5, 9, 11, 13, 15};
  memcpy(t.YPrimeWeightTh, th, sizeof(th));
  for (uint32_t& w : t.YPrimeWeight) w = 10;
  return init;
}

}  // namespace flashtest
