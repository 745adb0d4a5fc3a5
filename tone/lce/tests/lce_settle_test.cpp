// Settling of the published local-contrast curve on a still scene whose
// target is locked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "lce_test_support.h"

namespace {

using lcetest::CellHash;
using lcetest::CoreHolder;
using lcetest::DefaultEnv;
using lcetest::Map;

// A dim room with a bright window and a dark corner, 160 x 120 cells.
Map Room() {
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

// A bright scene of the same size.
Map Bright() {
  Map m(160, 120, 160, 0);
  for (uint32_t y = 0; y < m.h; ++y) {
    for (uint32_t x = 0; x < m.w; ++x) {
      const uint32_t v = 2300 + x * 4 + y * 2 + ((x / 16 + y / 12) % 4) * 60 + CellHash(x, y, 11) % 150;
      m.at(x, y) = static_cast<uint16_t>(v > 3600 ? 3600 : v);
    }
  }
  return m;
}

struct Tuning {
  const char* name;
  int32_t pos, neg, steady, dceSpeed, lvTarget, darkSpread, brightSpread, cenSlopeMin, maxGain, dceDark,
      dceBright;
  int32_t stableSrc, settleFrames;
};

QVN_LCE_ENV_INFO_STRUCT EnvOf(const Tuning& c) {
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

// Frame `f` of a scene whose exposure moves by `dir` for `settle` frames
// from `from` on and then holds.
QVN_LCE_PROC_INFO_STRUCT FrameOf(const Map& m, int32_t lv, const Tuning& c, int f, int from, int dir) {
  QVN_LCE_PROC_INFO_STRUCT p = lcetest::Frame(m, lv);
  const int since = f - from;
  const bool moving = since < c.settleFrames;
  p.rAEInfo.i4DeltaIdx = moving ? dir * (c.settleFrames - since) : 0;
  p.rAEInfo.i4AEStable = moving ? 0 : 1;
  p.rAEInfo.bIsMaxIndexStable = moving ? 0 : 1;
  p.rAEInfo.i4StableSrc = c.stableSrc;
  return p;
}

void Words(const QVN_LCE_RESULT_INFO_STRUCT& r, int32_t* w) { memcpy(w, &r, 18 * sizeof(int32_t)); }

int64_t DistanceToTarget(LceCoreTestPeer& peer) {
  int64_t d = 0;
  for (int k = 0; k < LCE_CURVE_POINTS; ++k) {
    d += std::llabs(static_cast<int64_t>(peer.Result().TC_P[k]) - peer.Target().TC_P[k]);
    d += std::llabs(static_cast<int64_t>(peer.Result().TC_O[k]) - peer.Target().TC_O[k]);
  }
  return d;
}

// Tunings within the usual ranges for which, on the room with the target
// locked, the smoothing step and the constraint undo each other: the step
// moves the dark points toward the target, the dark-jump rule throws them
// back past the point where it starts to act, and the slope rule moves the
// middle points with them.  The published curve comes back to a curve it
// published and would go round that cycle for ever; it holds instead.
TEST(LceSettle, StillSceneWithALockedTargetSettles) {
  const Tuning cases[] = {
      {"dark and middle points swing 23 codes every 5 frames", 78, 74, 16, 8, 1312, 399, 944, 110, 1427, 8,
       62, 1, 5},
      {"three points alternate by 1 to 3 codes", 90, 42, 10, 29, 2118, 517, 426, 238, 1728, 86, 72, 1, 12},
  };
  const Map room = Room();
  const Map bright = Bright();
  for (const Tuning& c : cases) {
    SCOPED_TRACE(c.name);
    CoreHolder h;
    LceCoreTestPeer peer(h.core);
    QVN_LCE_ENV_INFO_STRUCT env = EnvOf(c);
    ASSERT_EQ(h.core->LceInit(&env, nullptr), S_QVN_OK);
    auto run = [&](const Map& m, int32_t lv, int f, int from, int dir) {
      QVN_LCE_PROC_INFO_STRUCT p = FrameOf(m, lv, c, f, from, dir);
      ASSERT_EQ(h.core->LceFeatureCtrl(QVNLCE_FEATURE_SET_PROC_INFO, &p, nullptr), S_QVN_OK);
      ASSERT_EQ(h.core->LceMain(), S_QVN_OK);
    };
    // The target locks once the exposure holds; the curve approaches it
    // and, from frame 80 on, stays where it is.
    int f = 0;
    for (; f < 80; ++f) run(room, 50, f, 0, 1);
    int32_t target[18], held[18], now[18];
    Words(peer.Target(), target);
    Words(peer.Result(), held);
    int changed = 0;
    for (; f < 92; ++f) {
      run(room, 50, f, 0, 1);
      Words(peer.Target(), now);
      ASSERT_EQ(memcmp(now, target, sizeof(now)), 0) << "target unlocked at frame " << f;
      Words(peer.Result(), now);
      if (memcmp(now, held, sizeof(now)) != 0) ++changed;
    }
    EXPECT_EQ(changed, 0) << "frames 80..91 in which the published curve changed";
    // Published words are curves the loop produces: on the scale, ordered.
    for (int k = 1; k < LCE_CURVE_POINTS; ++k) {
      EXPECT_GT(held[k], held[k - 1]) << k;
      EXPECT_GT(held[8 + k], held[8 + k - 1]) << k;
      EXPECT_LE(held[8 + k], 3699) << k;
    }

    // A new scene with the exposure moving unlocks the target, and the
    // curve follows it again.
    const int from = f;
    int64_t start = -1;
    for (; f < from + 40; ++f) {
      run(bright, 120, f, from, -1);
      Words(peer.Target(), now);
      if (start < 0 && memcmp(now, target, sizeof(now)) != 0) start = DistanceToTarget(peer);
    }
    ASSERT_GT(start, 0) << "the target stayed locked";
    EXPECT_LT(DistanceToTarget(peer) * 4, start) << "from " << start;
  }
}

}  // namespace
