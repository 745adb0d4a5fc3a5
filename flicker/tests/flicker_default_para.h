// The detector's built-in configuration as an extended-parameter record.
#pragma once

#include "flicker_detect.h"

// Fills the extended-parameter record by aggregate initialisation, in field order, and returns it
// by value. The first nine values equal the candidate frequencies the frequency tests list.
inline FLICKER_EXT_PARA FlickerDefaultPara() {
  FLICKER_EXT_PARA p = {
      {70, 80, 90, 100, 120, 130, 140, 160, 170},
      42,
      32,
      3,
      14,
      {-194, 4721, 381, -766},
      {1159, 401, 749, -384},
      {1383, 422, 1115, -458},
      {-162, 2898, 247, -642},
      {-30, 8},
      {-30, 8},
      {4, 3},
  };
  return p;
}
