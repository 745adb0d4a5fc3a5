// The caller's frame input and the tuning words the autofocus tests start from.
#pragma once

#include <stdint.h>
#include <string.h>

#include "af_core.h"

namespace aftest {

// The tests' focus table: kTableCount entries kTableStep codes apart from 0.
constexpr int kTableCount = 30;
constexpr int kTableStep = 34;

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

// The contrast search's words of the tests' tuning: the focus table, no
// frame waits between steps, back-jump offsets of 50 to 200.
inline void ContrastSearchWords(AF_NVRAM_T& nv) {
  nv.i4FrameTime = 33;
  nv.i4StatGain = 1;
  nv.sAF_Coef.i4Offset = 10;
  nv.sAF_Coef.sTABLE.i4NormalNum = kTableCount;
  for (int i = 0; i < kTableCount; ++i) nv.sAF_Coef.sTABLE.i4Pos[i] = i * kTableStep;
  nv.sAF_Coef.i4AFC_FAIL_CNT = 3;
  nv.sAF_Coef.i4FAIL_POS = -1;
  for (int i = 1; i <= 4; ++i) nv.sAF_Coef.i4SearchWord[i] = 1000;
  for (int i = 0; i < 4; ++i) nv.i4BackJump[i] = 50 * (i + 1);
}

// The scene monitor's focus-value change and stable counts of the tests'
// tuning.
inline void SceneMonitorWords(AF_NVRAM_T& nv) {
  nv.i4SceneDet[2] = 1000;
  nv.i4SceneDet[9] = 120;
  nv.i4SceneDet[10] = 70;
  nv.i4SceneDet[11] = 2;
  nv.i4SceneDet[13] = 10;
  nv.i4SceneDet[14] = 2;
}

}  // namespace aftest
