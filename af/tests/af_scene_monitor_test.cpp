// The scene-change monitor's focus-value detector over its tuning words, and a
// by-hand program that prints what those words do to long runs.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "af_algo_control.h"
#include "af_tuning_space.h"
#include "qvn_platform_log.h"

namespace NS3A {

class MonitorProbe : public AfcAlgo {
 public:
  MonitorProbe() : AfcAlgo(NSIspTuning::ESensorDev_Main) {}
  using AfAlgo::m_i4AFState;
  using AfAlgo::m_i4SceWinNum;
  using AfAlgo::m_i4StatExtMode;
  using AfAlgo::m_sSceWin;
  using AfcAlgo::isMZFVChg;
  using AfcAlgo::isMZRGBSumStable;
  using AfcAlgo::m_i4FvChgCnt;
  using AfcAlgo::m_i4GsStbCnt;
  using AfcAlgo::m_i8WinLast;
  using AfcAlgo::m_i8WinRef;
  using AfcAlgo::m_sSceneThr;
};

namespace {

struct QuietLog {
  static void Drop(void*, int, const char*, const char*) {}
  QuietLog() { platform_log_set_sink(Drop, nullptr); }
  ~QuietLog() { platform_log_set_sink(nullptr, nullptr); }
};

// One window's focus value against its reference under the change
// percentages: a drop counts when the value times the low percentage is
// below the reference, a rise when the reference is below the value times
// the high percentage. A value equal to its reference never counts, so low
// percentages of 100 or less and high ones of 100 or more leave a still
// subject still.
TEST(AfSceneMonitor, FocusValueChangeAgainstItsReference) {
  constexpr int64_t kRef = 1000000;
  const struct {
    int32_t low, high;
    int64_t cur;
    int32_t changed;
  } cases[] = {
      {0, 70, kRef, 0},
      {50, 70, kRef, 0},
      {100, 70, kRef, 0},
      {120, 70, kRef, 0},
      {120, 100, kRef, 0},
      {120, 150, kRef, 0},
      {INT32_MIN, INT32_MIN, kRef, 0},
      {INT32_MAX, INT32_MAX, kRef, 0},
      {80, 70, kRef - 1, 1},
      {100, 70, kRef - 1, 1},
      {120, 70, kRef * 9 / 10, 0},
      {120, 70, kRef * 7 / 10, 1},
      {120, 100, kRef + 1, 1},
      {120, 70, kRef * 11 / 10, 0},
      {120, 70, kRef * 3 / 2, 1},
  };
  for (const auto& k : cases) {
    std::unique_ptr<MonitorProbe> a(new MonitorProbe());
    a->m_i4SceWinNum = 1;
    a->m_sSceneThr = {};
    a->m_sSceneThr.i4FvChgLow = k.low;
    a->m_sSceneThr.i4FvChgHigh = k.high;
    a->m_i8WinRef[3][0] = kRef;
    a->m_sSceWin.u8Fv1[0] = static_cast<uint64_t>(k.cur);
    // Change count 0: the first changed frame reports the change.
    EXPECT_EQ(k.changed, a->isMZFVChg()) << "low " << k.low << " high " << k.high << " value " << k.cur;
    EXPECT_EQ(k.changed, a->m_i4FvChgCnt) << "low " << k.low << " high " << k.high << " value " << k.cur;
  }
}

// One window's colour sums against the last frame's under the stable
// percentage: stable when each differs by less than that percentage of its
// last value, or not at all, so a percentage of 0 or below leaves an
// unchanged scene stable (the hybrid move waits for it).
TEST(AfSceneMonitor, ColourSumsStableAgainstTheLastFrame) {
  constexpr int64_t kLast = 50000;
  const struct {
    int32_t pct, extMode;
    int64_t green, red;
    int32_t stable;
  } cases[] = {
      {0, 0, kLast, kLast, 1},
      {INT32_MIN, 1, kLast, kLast, 1},
      {0, 0, kLast + 1, kLast, 0},
      {10, 0, kLast * 105 / 100, kLast, 1},
      {10, 0, kLast * 115 / 100, kLast, 0},
      {0, 1, kLast, kLast + 1, 0},
      {10, 1, kLast, kLast * 95 / 100, 1},
      {10, 1, kLast, kLast * 80 / 100, 0},
  };
  for (const auto& k : cases) {
    std::unique_ptr<MonitorProbe> a(new MonitorProbe());
    a->m_i4SceWinNum = 1;
    a->m_sSceneThr = {};
    a->m_sSceneThr.i4GsStbPct = k.pct;
    a->m_i4StatExtMode = k.extMode;
    for (int c = 0; c < 3; ++c) a->m_i8WinLast[c][0] = kLast;
    a->m_sSceWin.u8GSum[0] = static_cast<uint64_t>(k.green);
    a->m_sSceWin.u8RSum[0] = static_cast<uint64_t>(k.red);
    a->m_sSceWin.u8BSum[0] = static_cast<uint64_t>(kLast);
    // Stable count 1: the first stable frame reports it.
    EXPECT_EQ(k.stable, a->isMZRGBSumStable(1))
        << "pct " << k.pct << " green " << k.green << " red " << k.red;
    EXPECT_EQ(k.stable, a->m_i4GsStbCnt) << "pct " << k.pct << " green " << k.green << " red " << k.red;
  }
}

// What a long run on one road and scene did after its first search ended.
struct LongRun {
  int restarts;        // searches started again by the monitor
  int lastMove;        // last frame that sent the lens somewhere new
  int searchingAtEnd;  // search flag of the last frame
};

// Runs the tuning for frames frames with an exact lens. noisePct > 0 adds a
// fixed sequence of focus-value noise, up to that percentage either way.
LongRun RunLong(const AF_NVRAM_T& nv, const aftune::Road& r, const aftune::Scene& s, int frames,
                int noisePct) {
  std::unique_ptr<MonitorProbe> a(new MonitorProbe());
  AF_PARAM_T param{};
  AF_CONFIG_T cfg{};
  DUALCAM_NVRAM_T dual{};
  AF_INPUT_T in;
  aftune::BaseInput(in, r);
  std::vector<AF_BLOCK_STAT_T> st(aftune::kRows * aftune::kCols);
  AF_OUTPUT_T out{};
  a->setAFParam(param, cfg, nv, dual);
  aftune::FillFrame(s, 0, in.i4CurPos, st, in);
  a->initAF(in, out);
  in.i4StatCfgNum = out.sAFStatConfig.i4ConfigNum;
  a->setAFMode(r.mode);
  a->trigger();
  uint32_t noise = 2463534242u;
  LongRun got{0, 0, 0};
  int32_t last = out.i4LensTarget;
  bool ended = false;
  int32_t prevSearch = 1;
  for (int f = 0; f < frames; ++f) {
    aftune::FillFrame(s, f, in.i4CurPos, st, in);
    if (noisePct > 0) {
      for (AF_BLOCK_STAT_T& b : st) {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        const int64_t k = 1000 + static_cast<int64_t>(noise % (20 * noisePct + 1)) - 10 * noisePct;
        b.u4Fv0 = static_cast<uint32_t>(b.u4Fv0 * k / 1000);
        b.u4Fv1 = static_cast<uint32_t>(b.u4Fv1 * k / 1000);
        b.u4Fv2 = static_cast<uint32_t>(b.u4Fv2 * k / 1000);
        b.u4FvW = static_cast<uint32_t>(b.u4FvW * k / 1000);
      }
    }
    if (r.pdConf > 0) aftune::OfferPd(in, aftune::PeakAt(s, f), r.pdConf);
    a->handleAF(in, out);
    if (out.i4LensTarget != last) got.lastMove = f;
    last = out.i4LensTarget;
    if (f > 0 && out.i4IsAfSearch == 0) ended = true;
    if (ended && prevSearch == 0 && out.i4IsAfSearch != 0) ++got.restarts;
    prevSearch = out.i4IsAfSearch;
    in.i4CurPos = out.i4LensTarget;
    in.i4StatCfgNum = out.sAFStatConfig.i4ConfigNum;
  }
  got.searchingAtEnd = out.i4IsAfSearch;
  return got;
}

void PrintRun(const char* what, const aftune::Road& r, const aftune::Scene& s, const LongRun& g) {
  printf("%-34s %-38s %-13s restarts %4d  last lens move %5d  searching at end %d\n", what, r.name, s.name,
         g.restarts, g.lastMove, g.searchingAtEnd);
}

// Prints the figures of the scene-detector notes in af_core.h. Run by hand:
// af_control_tests --gtest_also_run_disabled_tests --gtest_filter='*SceneMonitorFigures*'
TEST(AfSceneMonitor, DISABLED_SceneMonitorFigures) {
  QuietLog quiet;
  constexpr int kLong = 4000;
  const int roads[] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  printf("Low focus-value change percentage (word 4108), exact lens, %d frames:\n", kLong);
  for (int32_t low : {0, 50, 100, 120}) {
    AF_NVRAM_T nv = aftune::ValidTuning();
    nv.i4SceneDet[9] = low;
    for (int road : roads) {
      const std::string what = "4108 = " + std::to_string(low);
      PrintRun(what.c_str(), aftune::kRoads[road], aftune::kScenes[0],
               RunLong(nv, aftune::kRoads[road], aftune::kScenes[0], kLong, 0));
    }
  }
  printf("\nEvery scene-detection word 0 but the low-light focus-value counts 79 and 90, 3400 frames:\n");
  {
    AF_NVRAM_T nv = aftune::ValidTuning();
    memset(nv.i4SceneDet, 0, sizeof(nv.i4SceneDet));
    nv.i4SceneDet[12] = 79;
    nv.i4SceneDet[15] = 90;
    for (int road : {0, 1, 2}) {
      PrintRun("low-light counts 79, 90", aftune::kRoads[road], aftune::kScenes[0],
               RunLong(nv, aftune::kRoads[road], aftune::kScenes[0], 3400, 0));
    }
  }
  printf("\nNoisy still scene, continuous search, %d frames:\n", kLong);
  for (int noise : {1, 3, 5, 10}) {
    for (int32_t low : {80, 100, 101, 105, 110, 120, 150}) {
      AF_NVRAM_T nv = aftune::ValidTuning();
      nv.i4SceneDet[9] = low;
      const std::string what = "noise " + std::to_string(noise) + "%, 4108 = " + std::to_string(low);
      PrintRun(what.c_str(), aftune::kRoads[1], aftune::kScenes[0],
               RunLong(nv, aftune::kRoads[1], aftune::kScenes[0], kLong, noise));
    }
    for (int32_t high : {50, 70, 90, 95, 99, 100, 120}) {
      AF_NVRAM_T nv = aftune::ValidTuning();
      nv.i4SceneDet[10] = high;
      const std::string what = "noise " + std::to_string(noise) + "%, 4112 = " + std::to_string(high);
      PrintRun(what.c_str(), aftune::kRoads[1], aftune::kScenes[0],
               RunLong(nv, aftune::kRoads[1], aftune::kScenes[0], kLong, noise));
    }
  }
}

}  // namespace
}  // namespace NS3A
