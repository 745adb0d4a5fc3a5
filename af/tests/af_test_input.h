// The caller's frame input the autofocus tests start from.
#pragma once

#include <stdint.h>
#include <string.h>

#include "af_core.h"

namespace aftest {

// A 4000 x 3000 image of cols x rows statistics blocks of blkW x blkH
// (stride blocks a row), the whole lens range with the lens at pos, and
// one focus area in the middle; every other word 0.
inline AF_INPUT_T CentreAreaInput(int32_t pos, uint32_t cols, uint32_t rows, uint32_t stride, uint32_t blkW,
                                  uint32_t blkH) {
  AF_INPUT_T in;
  memset(&in, 0, sizeof(in));
  in.i4CurPos = pos;
  in.i4LensUpper = 1023;
  in.i4LensLower = 0;
  in.i4TgW = in.i4HwW = 4000;
  in.i4TgH = in.i4HwH = 3000;
  in.u4StatBlkNumX = cols;
  in.u4StatBlkNumY = rows;
  in.u4StatStride = stride;
  in.u4StatBlkW = blkW;
  in.u4StatBlkH = blkH;
  in.sAFArea.i4Count = 1;
  in.sAFArea.sRect = {1000, 750, 2000, 1500, 0};
  return in;
}

}  // namespace aftest
