// Settling of the published local-contrast curve on a still scene whose
// target is locked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "lce_settle_scenes.h"

namespace {

using lcetest::Bright;
using lcetest::CoreHolder;
using lcetest::EnvOf;
using lcetest::FrameOf;
using lcetest::LitRoom;
using lcetest::Map;
using lcetest::Room;
using lcetest::SettleTuning;

// Tunings within the usual ranges for which, on the room with the target
// locked, the smoothing step and the constraint undo each other: the step
// moves the dark points toward the target, the dark-jump rule throws them
// back past the point where it starts to act, and the slope rule moves the
// middle points with them.  The published curve comes back to a curve it
// published and would go round that cycle for ever.
const SettleTuning kCycling[] = {
    {"dark and middle points swing 23 codes every 5 frames", 78, 74, 16, 8, 1312, 399, 944, 110, 1427, 8, 62,
     1, 5},
    {"three points alternate by 1 to 3 codes", 90, 42, 10, 29, 2118, 517, 426, 238, 1728, 86, 72, 1, 12},
};

void Words(const QVN_LCE_RESULT_INFO_STRUCT& r, int32_t* w) { memcpy(w, &r, 18 * sizeof(int32_t)); }

int64_t DistanceToTarget(LceCoreTestPeer& peer) {
  int64_t d = 0;
  for (int k = 0; k < LCE_CURVE_POINTS; ++k) {
    d += std::llabs(static_cast<int64_t>(peer.Result().TC_P[k]) - peer.Target().TC_P[k]);
    d += std::llabs(static_cast<int64_t>(peer.Result().TC_O[k]) - peer.Target().TC_O[k]);
  }
  return d;
}

// On the room with the target locked the curve of each cycling tuning holds
// instead of going round its cycle.
TEST(LceSettle, StillSceneWithALockedTargetSettles) {
  const Map room = Room();
  const Map bright = Bright();
  for (const SettleTuning& c : kCycling) {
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

// The hold stops only the published curve: the smoothing goes on round the
// cycle beneath it, so when the room's lights come on the curve moves and
// comes to rest exactly as a run that never held (its watch forgotten before
// every frame).  A curve that left the hold from the member it held ended in
// another cycle instead, 25 and 97 codes under the target on its worst point
// in these two runs, where the run without the hold reaches the target.
TEST(LceSettle, HeldCurveLeavesTheHoldAsIfItHadNotHeld) {
  const struct {
    const SettleTuning& tuning;
    uint32_t lift;  // codes the room brightens by at frame 100
  } cases[] = {{kCycling[0], 660}, {kCycling[1], 560}};
  const Map room = Room();
  for (const auto& k : cases) {
    const SettleTuning& c = k.tuning;
    SCOPED_TRACE(testing::Message() << c.name << ", lights up by " << k.lift);
    const Map lit = LitRoom(k.lift);
    CoreHolder held, ref;
    LceCoreTestPeer heldPeer(held.core), refPeer(ref.core);
    for (LceCore* core : {held.core, ref.core}) {
      QVN_LCE_ENV_INFO_STRUCT env = EnvOf(c);
      ASSERT_EQ(core->LceInit(&env, nullptr), S_QVN_OK);
    }
    int32_t before[2][18] = {}, now[2][18];
    int heldMoves = 0, refMoves = 0, apart = 0, firstApart = -1;
    for (int f = 0; f < 200; ++f) {
      const bool on = f >= 100;
      QVN_LCE_PROC_INFO_STRUCT p = FrameOf(on ? lit : room, on ? 120 : 50, c, f, on ? 100 : 0, on ? -1 : 1);
      refPeer.ForgetCycleWatch();
      for (LceCore* core : {held.core, ref.core}) {
        ASSERT_EQ(core->LceFeatureCtrl(QVNLCE_FEATURE_SET_PROC_INFO, &p, nullptr), S_QVN_OK);
        ASSERT_EQ(core->LceMain(), S_QVN_OK);
      }
      Words(heldPeer.Result(), now[0]);
      Words(refPeer.Result(), now[1]);
      if (f > 80 && f < 100) {
        heldMoves += memcmp(now[0], before[0], sizeof(now[0])) != 0;
        refMoves += memcmp(now[1], before[1], sizeof(now[1])) != 0;
      }
      if (on && memcmp(now[0], now[1], sizeof(now[0])) != 0) {
        if (firstApart < 0) firstApart = f;
        ++apart;
      }
      memcpy(before, now, sizeof(now));
    }
    // The room's curve cycles in the run without the hold and rests in the
    // other.
    EXPECT_GT(refMoves, 0);
    EXPECT_EQ(heldMoves, 0);
    EXPECT_EQ(apart, 0) << "published curves apart on " << apart << " frames from frame " << firstApart;
    for (LceCoreTestPeer* peer : {&refPeer, &heldPeer}) {
      EXPECT_EQ(DistanceToTarget(*peer), 0) << (peer == &heldPeer ? "with" : "without") << " the hold";
    }
  }
}

}  // namespace
