// Scenes, tunings and frames of the settling tests and the settling soak: a
// dim room with a bright window, a bright scene, and exposures that settle.
#pragma once

#include <cstring>

#include "lce_test_support.h"

namespace lcetest {

// A dim room with a bright window and a dark corner, 160 x 120 cells.
inline Map Room() {
  Map m(160, 120, 160, 0);
  for (uint32_t y = 0; y < m.h; ++y) {
    for (uint32_t x = 0; x < m.w; ++x) {
      uint32_t v;
      if (x >= 100 && x < 148 && y >= 15 && y < 65) {
        v = 3150 + CellHash(x, y, 7) % 500;
      } else if (x < 24 && y >= 90) {
        v = 900 + (x + y) * 4 + CellHash(x, y, 5) % 200;
      } else {
        v = 1000 + (x * 3 + y * 3) / 4 + ((x / 20 + y / 15) % 3) * 120 + CellHash(x, y, 3) % 160;
      }
      m.at(x, y) = static_cast<uint16_t>(v);
    }
  }
  return m;
}

// The same room with its lights on: every cell `lift` codes brighter, at
// most 3699.
inline Map LitRoom(uint32_t lift) {
  Map m = Room();
  for (uint32_t y = 0; y < m.h; ++y) {
    for (uint32_t x = 0; x < m.w; ++x) {
      const uint32_t v = m.at(x, y) + lift;
      m.at(x, y) = static_cast<uint16_t>(v > 3699 ? 3699 : v);
    }
  }
  return m;
}

// A bright scene of the same size.
inline Map Bright() {
  Map m(160, 120, 160, 0);
  for (uint32_t y = 0; y < m.h; ++y) {
    for (uint32_t x = 0; x < m.w; ++x) {
      const uint32_t v = 2300 + x * 4 + y * 2 + ((x / 16 + y / 12) % 4) * 60 + CellHash(x, y, 11) % 150;
      m.at(x, y) = static_cast<uint16_t>(v > 3600 ? 3600 : v);
    }
  }
  return m;
}

// The tuning words the settling runs vary; the rest is DefaultEnv's.
struct SettleTuning {
  const char* name;
  int32_t pos, neg, steady, dceSpeed, lvTarget, darkSpread, brightSpread, cenSlopeMin, maxGain, dceDark,
      dceBright;
  int32_t stableSrc, settleFrames;
};

inline QVN_LCE_ENV_INFO_STRUCT EnvOf(const SettleTuning& c) {
  QVN_LCE_ENV_INFO_STRUCT env = DefaultEnv();
  QVN_AUTO_LCE_TUNING_T& t = env.rLCETuning;
  t.i4LCEPosSpeed = c.pos;
  t.i4LCENegSpeed = c.neg;
  t.i4LCESpeed4AEStable = c.steady;
  t.i4CenSlopeMin = c.cenSlopeMin;
  for (int i = 0; i < LCE_LV_TBL_SIZE; ++i) {
    t.i4LVTargetTbl[i] = c.lvTarget;
    t.i4MaxGainTbl[i] = c.maxGain;
  }
  for (int r = 0; r < LCE_DR_TBL_ROWS; ++r) {
    for (int k = 0; k < LCE_LV_TBL_SIZE; ++k) t.i4LCETbl[r][k] = k < 14 ? c.darkSpread : c.brightSpread;
    for (int k = 0; k < 9; ++k) {
      env.rDCETuning.rDCELuts[r][k] = c.dceDark;
      env.rDCETuning.rDCELuts[r][k + 9] = c.dceBright;
    }
  }
  env.rDCETuning.i4DceSpeed = c.dceSpeed;
  return env;
}

// Frame `f` of a scene whose exposure moves by `dir` for `settleFrames`
// frames from `from` on and then holds.
inline QVN_LCE_PROC_INFO_STRUCT FrameOf(const Map& m, int32_t lv, const SettleTuning& c, int f, int from,
                                        int dir) {
  QVN_LCE_PROC_INFO_STRUCT p = Frame(m, lv);
  const int since = f - from;
  const bool moving = since < c.settleFrames;
  p.rAEInfo.i4DeltaIdx = moving ? dir * (c.settleFrames - since) : 0;
  p.rAEInfo.i4AEStable = moving ? 0 : 1;
  p.rAEInfo.bIsMaxIndexStable = moving ? 0 : 1;
  p.rAEInfo.i4StableSrc = c.stableSrc;
  return p;
}

}  // namespace lcetest
