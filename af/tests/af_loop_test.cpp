// Long runs of the autofocus object: hybrid tracking and the move handing a
// search to each other with the lens standing still, the frame counter across
// its wrap, and the continuous drivers' call count past INT32_MAX.
#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "af_algo_control.h"
#include "af_test_input.h"
#include "af_test_lens.h"

namespace NS3A {

class LoopProbe : public AfcAlgo {
 public:
  LoopProbe() : AfcAlgo(NSIspTuning::ESensorDev_Main) {}
  using AfAlgo::m_i4AFState;
  using AfAlgo::m_i4FrameCount;
  using AfAlgo::m_i4HwCfgNum;
  using AfAlgo::m_i4ISOTbl;
  using AfAlgo::m_i4MZGridW;
  using AfAlgo::m_i4SkipInc;
  using AfAlgo::m_i4StatCfgNum;
  using AfcAlgo::framesAhead;
  using AfcAlgo::m_i4CafFrameCnt;
  using AfcAlgo::m_i4FirstCfgNum;
  using AfcAlgo::m_i4HbHwWaitCnt;
  using AfcAlgo::m_i4PLContrast;
  using AfcAlgo::m_i4ZECompWord;
  using AfcAlgo::m_sHbParam;
};

namespace {

constexpr int kCols = 12;
constexpr int kRows = 12;

using aftest::Lens;

// A subject in front of a lens: the focus value peaks where the lens stands
// on the subject, and phase detection reports the subject in the lens's own
// report with confidence 90. The tuning is the set-up's hybrid and
// phase-detection defaults written out, with the tests' focus table.
class AfScene : public ::testing::Test {
 protected:
  void SetUp() override {
    aftest::ContrastSearchWords(nv);
    aftest::SceneMonitorWords(nv);
    nv.i4SmoothMovePct = 5;
    int32_t* h = nv.i4HybridParam;
    const int32_t hbDefaults[][2] = {
        {1, 12},   {2, 16},  {3, 3},  {4, 3},  {11, 70}, {12, 50}, {13, 90}, {14, 80}, {15, 100}, {16, 105},
        {20, 20},  {21, 15}, {23, 2}, {24, 2}, {25, 5},  {26, 20}, {27, 12}, {33, 75}, {36, 321}, {37, 321},
        {38, 123}, {40, 31}, {41, 4}, {42, 4}, {43, 4},  {44, 4},  {45, 4},  {46, 2}};
    h[0] = 1;
    for (const auto& d : hbDefaults) h[d[0]] = d[1];
    h[22] = 100000;  // sub-window statistics not trusted: the spot focus value decides
    int32_t* p = nv.i4PdParam;
    const int32_t pdDefaults[][2] = {{1, 1},    {2, 30},   {3, 90},   {4, 30},  {5, 90},  {6, 50},  {7, 70},
                                     {8, 5},    {10, 1},   {11, 1},   {12, 65}, {13, 1},  {14, 65}, {15, 100},
                                     {16, 100}, {17, 65},  {18, 150}, {19, 150}, {22, 10}, {23, 90}, {24, 10},
                                     {25, 90},  {26, 70},  {32, 200}, {33, 200}, {34, 1}};
    p[0] = 1;
    for (const auto& d : pdDefaults) p[d[0]] = d[1];
    p[21] = 1;  // phase-detection scene check
  }

  void Start(const Lens& l, int32_t start) {
    lens.Start(l, start);
    a.reset(new LoopProbe());
    in = aftest::CentreAreaInput(start, kCols, kRows, kCols, 16, 16);
    in.i4IsAEStable = 1;
    in.i4LV = 100;
    in.i4ISO = 100;
    in.i4MultiZoneEnable = multiZone;
    stats.assign(kRows * kCols, AF_BLOCK_STAT_T{});
    AF_PARAM_T param{};
    AF_CONFIG_T cfg{};
    DUALCAM_NVRAM_T dual{};
    ASSERT_EQ(0, a->setAFParam(param, cfg, nv, dual));
    Fill();
    ASSERT_EQ(0, a->initAF(in, out));
  }

  void Fill() {
    const int64_t d = lens.At() - subject;
    const int64_t v = std::max<int64_t>(200000 - d * d, 1000);
    for (auto& b : stats) {
      b = AF_BLOCK_STAT_T{};
      b.u4Fv2 = static_cast<uint32_t>(v);
      b.u4Fv1 = b.u4Fv2;
      b.u4GSum = 1280;
      b.u4SCnt = 1;
    }
    in.pStat = stats.data();
    if (!offerPd) return;
    const int32_t target = std::min(1023, std::max(0, lens.InReport(subject, in.i4CurPos)));
    in.i4HybridMode = 2;
    in.i4PdValid = 1;
    in.i4PdUpdate = 1;
    in.i4PdWinNum = 1;
    in.sPdWin[0] = AFPD_BLOCK_T{};
    in.sPdWin[0].i4Type = 4;
    in.sPdWin[0].u2Target = static_cast<uint16_t>(target);
    in.sPdWin[0].u2Conf = pdConf;
  }

  // One frame: the lens reports, the object answers, the lens moves towards
  // the target before the next frame.
  void Frame() {
    in.i4CurPos = lens.Report();
    Fill();
    ASSERT_EQ(0, a->handleAF(in, out));
    const int32_t t = out.i4LensTarget;
    lens.Send(t);
    targets.push_back(out.i4LensTarget);
    states.push_back(a->m_i4AFState);
  }

  bool Idle() const {
    return (a->m_i4AFState == AfAlgo::AF_STATE_MONITOR || a->m_i4AFState == AfAlgo::AF_STATE_IDLE) &&
           out.i4IsAfSearch == 0;
  }

  // Continuous focus on the subject at 500 from the lens at 300, 100 frames;
  // the search must have ended.
  void FirstSearch(const Lens& l, const std::string& at) {
    subject = 500;
    Start(l, 300);
    a->setAFMode(LIB3A_AF_MODE_AFC);
    a->trigger();
    for (int f = 0; f < 100; ++f) Frame();
    ASSERT_TRUE(Idle()) << at << ": the first search, state " << a->m_i4AFState;
  }

  // The subject moves to `to`: frames until the search it starts has ended
  // (at most `budget`). Returns the frame it ended in, -1 if it did not;
  // `states` holds the states from the move on.
  int SubjectMovesTo(int32_t to, int budget) {
    subject = to;
    states.clear();
    for (int f = 0; f < budget; ++f) {
      Frame();
      if (f > 20 && Idle()) return f;
    }
    return -1;
  }

  AF_NVRAM_T nv{};
  AF_INPUT_T in{};
  AF_OUTPUT_T out{};
  std::unique_ptr<LoopProbe> a;
  std::vector<AF_BLOCK_STAT_T> stats;
  aftest::LensModel lens;
  int32_t subject = 500;
  int32_t multiZone = 0;
  bool offerPd = true;  // phase detection reports the subject
  uint16_t pdConf = 90;  // with this confidence
  std::vector<int32_t> targets, states;
};

// Continuous focus on a subject that then moves: phase detection restarts
// the search with tracking. With the high-confidence check at one frame, a
// lens that stands 2 codes off the target keeps tracking from converging
// (its convergence is a code or two) while the move finds it close enough
// and hands the search back; a weak-move confidence above the target's
// keeps tracking handing the search over while the move sees high
// confidence, and the fine search falls back to a contrast search. Each
// round trip ends: the move goes on as a move at rest, the search ends on
// the subject and the lens stays there. A lens that reports a frame late or
// takes frames to get there used to pair the contrast samples with positions
// it had left and end a step or more off the subject, reporting focused.
// Each search reports focused exactly when it ends on the subject.
TEST_F(AfScene, TrackingAndMoveWithTheLensStillEnd) {
  struct Case {
    const char* name;
    Lens lens;
    int32_t highCheck, trackConv, weakMove;  // hybrid word 30, phase-detection word 37, hybrid word 81
  } cases[] = {
      {"2 codes high, tracking convergence 2", {2, 0, false, 0}, 1, 2, 0},
      {"2 codes low, tracking convergence 6", {-2, 0, false, 0}, 1, 6, 0},
      {"2 codes high, tracking convergence 6", {2, 0, false, 0}, 1, 6, 0},
      {"exact, weak move 96", {0, 0, false, 0}, 1, 0, 96},
      {"a code high, noisy, 20 codes a frame, weak move 91", {1, 0, true, 20}, 0, 0, 91},
      {"2 codes high, a frame late and noisy, weak move 91", {2, 1, true, 0}, 0, 0, 91},
      {"a code high, a frame late, noisy, 20 codes a frame, weak move 91", {1, 1, true, 20}, 0, 0, 91},
  };
  // On the subject (what the lens's report adds included) and focused.
  auto expectOnSubject = [&](const std::string& at) {
    const bool on = abs(lens.At() - subject) <= 3;
    EXPECT_EQ(on ? 1 : 0, out.i4IsFocused) << at << ": lens " << lens.At() << ", subject " << subject;
    EXPECT_TRUE(on) << at << ": lens " << lens.At() << ", subject " << subject;
  };
  for (const Case& k : cases) {
    nv.i4HybridParam[30] = k.highCheck;
    nv.i4PdParam[37] = k.trackConv;
    nv.i4HybridParam[81] = k.weakMove;
    ASSERT_NO_FATAL_FAILURE(FirstSearch(k.lens, k.name));
    expectOnSubject(std::string(k.name) + ": the first search");
    const int end = SubjectMovesTo(270, 400);
    EXPECT_NE(states.end(), std::find(states.begin(), states.end(), 14)) << k.name << ": no tracking";
    if (end < 0) {
      ADD_FAILURE() << k.name << ": not ended, state " << a->m_i4AFState << " lens " << lens.At();
      continue;
    }
    expectOnSubject(k.name);
    const int32_t sent = out.i4LensTarget;
    targets.clear();
    for (int f = 0; f < 60; ++f) Frame();
    EXPECT_EQ(std::vector<int32_t>(60, sent), targets) << k.name;
  }
}

// Converged tracking takes the lens's report as the best position, and the
// search ends by sending the lens there: a lens that reports its position k
// codes high, sent by tracking to the subject as its report places it
// (k codes past the subject), is sent k codes further and ends 2k codes past
// the subject (a lens 2 codes high: 274 against 270), focused.
TEST_F(AfScene, ConvergedTrackingEndsWhereTheLensReports) {
  for (int32_t offset : {0, 2, -2}) {
    const std::string at = "lens offset " + std::to_string(offset);
    ASSERT_NO_FATAL_FAILURE(FirstSearch(Lens{offset, 0, false, 0}, at));
    const int end = SubjectMovesTo(270, 200);
    ASSERT_GE(end, 0) << at << ": state " << a->m_i4AFState;
    EXPECT_NE(states.end(), std::find(states.begin(), states.end(), 14)) << at << ": no tracking";
    EXPECT_EQ(states.end(), std::find(states.begin(), states.end(), 11)) << at << ": a fine search";
    EXPECT_EQ(subject + 2 * offset, lens.At()) << at;
    EXPECT_EQ(1, out.i4IsFocused) << at;
  }
}

// Phase detection of middle confidence: the move takes the lens near the
// subject and the fine search finds the peak. A lens that reports a frame
// or two late, or takes frames to get there, used to pair the fine search's
// samples with positions it had left and end tens of codes off the subject,
// reporting focused; each search now ends on the subject, focused.
TEST_F(AfScene, FineSearchWithALateLensEndsOnTheSubject) {
  struct Case {
    const char* name;
    Lens lens;
  } cases[] = {
      {"exact", {0, 0, false, 0}},
      {"2 codes high, a frame late and noisy", {2, 1, true, 0}},
      {"a code high, a frame late, noisy, 20 codes a frame", {1, 1, true, 20}},
      {"2 frames late, 10 codes a frame", {0, 2, false, 10}},
  };
  pdConf = 60;
  for (const Case& k : cases) {
    ASSERT_NO_FATAL_FAILURE(FirstSearch(k.lens, k.name));
    EXPECT_NEAR(subject, lens.At(), 3) << k.name << ": the first search";
    EXPECT_EQ(1, out.i4IsFocused) << k.name << ": the first search";
    const int end = SubjectMovesTo(270, 200);
    ASSERT_GE(end, 0) << k.name << ": state " << a->m_i4AFState;
    EXPECT_NE(states.end(), std::find(states.begin(), states.end(), 11)) << k.name << ": no fine search";
    EXPECT_NEAR(subject, lens.At(), 3) << k.name;
    EXPECT_EQ(1, out.i4IsFocused) << k.name;
  }
}

// The centre region of a hybrid search has no multi windows (the statistics
// measure them only for a multi-zone search), so the focus-value sub-window
// reads a window of no blocks. A sub-window ISO limit of 0 (hybrid word 22)
// trusts the sub-window at every ISO: the move and the fine search read a
// focus value of 0 at every step, and the search ran to its time-out and
// ended tens of codes past the subject, not focused. Without sub-windows the
// focus window is read, whatever the limit.
TEST_F(AfScene, FineSearchWithoutSubWindowsReadsTheFocusWindow) {
  const int32_t limits[] = {0, 100, 100000};
  const Lens lenses[] = {{0, 0, false, 0}, {2, 1, true, 0}};
  pdConf = 60;
  for (int32_t lim : limits) {
    for (const Lens& l : lenses) {
      const std::string at =
          "sub-window ISO limit " + std::to_string(lim) + ", lens offset " + std::to_string(l.offset);
      nv.i4HybridParam[22] = lim;
      ASSERT_NO_FATAL_FAILURE(FirstSearch(l, at));
      EXPECT_NEAR(subject, lens.At(), 3) << at << ": the first search";
      const int end = SubjectMovesTo(270, 200);
      ASSERT_GE(end, 0) << at << ": state " << a->m_i4AFState;
      EXPECT_NE(states.end(), std::find(states.begin(), states.end(), 11)) << at << ": no fine search";
      EXPECT_NEAR(subject, lens.At(), 3) << at;
      EXPECT_EQ(1, out.i4IsFocused) << at;
    }
  }
}

// A fine-search step percentage of 1 (hybrid words 11 and 12) on a table
// step of 34 codes works out to a step of 0: the lens stood still while the
// fine search ran to its time-out (1000 frames here), reporting a search.
// The search now ends at once as at its time-out: with the time-out mode 0
// it stops where the lens stands, not focused; with the mode 1 (hybrid word
// 33 bit 4) a contrast search takes over and ends on the subject, focused.
TEST_F(AfScene, FineSearchStepOfNothingEndsAtOnce) {
  const Lens lenses[] = {{0, 0, false, 0}, {2, 1, true, 0}, {1, 1, true, 20}};
  pdConf = 60;
  nv.i4HybridParam[11] = 1;
  nv.i4HybridParam[12] = 1;
  nv.i4HybridParam[27] = 1000;
  for (int32_t toContrast : {0, 1}) {
    nv.i4HybridParam[33] = toContrast != 0 ? 75 | 16 : 75 & ~16;
    for (const Lens& l : lenses) {
      const std::string at = "time-out mode " + std::to_string(toContrast) + ", lens offset " +
                             std::to_string(l.offset) + ", late " + std::to_string(l.late);
      ASSERT_NO_FATAL_FAILURE(FirstSearch(l, at));
      const int end = SubjectMovesTo(270, 200);
      const auto fsFrames = std::count(states.begin(), states.end(), 11);
      ASSERT_GE(end, 0) << at << ": the search never ended, state " << a->m_i4AFState;
      EXPECT_GE(fsFrames, 1) << at << ": no fine search";
      // Frames the fine search waits for a slow lens to reach the move's end count too.
      EXPECT_LE(fsFrames, 8) << at << ": the fine search stood";
      const int32_t sent = out.i4LensTarget;
      targets.clear();
      for (int f = 0; f < 30; ++f) Frame();
      EXPECT_EQ(std::vector<int32_t>(30, sent), targets) << at << ": the lens is sent on";
      if (toContrast != 0) {
        EXPECT_NEAR(subject, lens.At(), 3) << at;
        EXPECT_EQ(1, out.i4IsFocused) << at;
      } else {
        EXPECT_EQ(0, out.i4IsFocused) << at;
      }
    }
  }
}

// A continuous contrast search in low light over a short table fails and
// sends the lens to the far fail position. A lens that takes frames to get
// there used to be watched by the monitor on its way: the focus value fell
// with the travel, the monitor took it for a scene change and started the
// search again, for ever. The search now ends once the lens reports its
// last target (within two codes) or has stopped, and stays ended with the
// subject still; a lens reporting at once ends it as before.
TEST_F(AfScene, FailedSearchEndsWithASlowLensAtTheFailPosition) {
  struct Case {
    const char* name;
    Lens lens;
    int32_t tableNum, failPos, lvThres;
  } cases[] = {
      {"exact", {0, 0, false, 0}, 22, 1023, 200},
      {"20 codes a frame", {0, 0, false, 20}, 22, 1023, 200},
      {"20 codes a frame, 2 frames late", {0, 2, false, 20}, 22, 1023, 200},
      {"a code high, a frame late, noisy, 20 codes a frame", {1, 1, true, 20}, 22, 1023, 200},
      {"10 codes a frame, fail position 800", {0, 0, false, 10}, 22, 800, 200},
  };
  for (const Case& k : cases) {
    nv.sAF_Coef.sTABLE.i4NormalNum = k.tableNum;
    nv.sAF_Coef.i4FAIL_POS = k.failPos;
    nv.i4LV_THRES = k.lvThres;
    offerPd = false;
    subject = 437;
    Start(k.lens, 300);
    a->setAFMode(LIB3A_AF_MODE_AFC);
    a->trigger();
    for (int f = 0; f < 500; ++f) Frame();
    targets.clear();
    states.clear();
    std::vector<int32_t> lensAts;
    for (int f = 0; f < 100; ++f) {
      Frame();
      lensAts.push_back(lens.At());
    }
    EXPECT_TRUE(Idle()) << k.name << ": state " << a->m_i4AFState;
    EXPECT_EQ(std::vector<int32_t>(100, targets.back()), targets) << k.name << ": the lens is sent on";
    EXPECT_EQ(std::vector<int32_t>(100, lensAts.back()), lensAts) << k.name << ": the lens moves";
    EXPECT_EQ(std::vector<int32_t>(100, AfAlgo::AF_STATE_MONITOR), states) << k.name;
    EXPECT_EQ(0, out.i4IsFocused) << k.name << ": a failed search";
  }
}

// Frames from one number to another on the frame counter's cycle, which
// runs 1 .. 9998 and then 1 again.
TEST(AfFrameWrap, FramesAheadOnTheCounterCycle) {
  struct Case {
    int32_t a, b, ahead;
  } cases[] = {{50, 48, 2}, {48, 50, 9996}, {2, 9997, 3}, {1, 9998, 1}, {9998, 1, 9997}, {7, 7, 0}};
  for (const Case& k : cases) EXPECT_EQ(k.ahead, LoopProbe::framesAhead(k.a, k.b)) << k.a << " " << k.b;
}

// An ISO level change sets up new statistics, numbered with the frame
// counter; statistics that come back with an older number are not yet taken
// with it and the move waits for them (at most its three frames). After the
// counter's wrap the older numbers are the large ones.
TEST(AfFrameWrap, StatisticsOfTheOldConfigurationWaitAcrossTheWrap) {
  struct Case {
    int32_t frame;                // counter when the ISO level changes
    std::vector<int32_t> got;     // numbers of the statistics of the following frames
    std::vector<int32_t> waits;   // the wait's answer for each
  } cases[] = {
      {50, {48, 49, 50}, {1, 1, 0}},
      {2, {9997, 9998, 2}, {1, 1, 0}},
      {1, {9997, 9998, 1}, {1, 1, 0}},
      {9998, {9996, 9997, 9998}, {1, 1, 0}},
      {2, {4, 4}, {0, 0}},  // taken after the change: nothing to wait for
  };
  for (const Case& k : cases) {
    LoopProbe p;
    for (int i = 0; i < 8; ++i) p.m_i4ISOTbl[i] = 100 << i;
    p.m_sHbParam.i4MovCheckIso = 0;
    p.m_i4FrameCount = k.frame;
    for (size_t i = 0; i < k.got.size(); ++i) {
      p.m_i4StatCfgNum = k.got[i];
      // The first call sees ISO 800 against 100: a level change.
      EXPECT_EQ(k.waits[i], p.hb_checkHWConfigUpdate(800, i == 0 ? 100 : 800)) << k.frame << " " << k.got[i];
      EXPECT_EQ(k.frame, p.m_i4HwCfgNum);
    }
  }
}

// The seek of a search with zoom-effect compensation skips the sample while
// the statistics' configuration number is behind the first sample's by up
// to 4998 frames, on the counter's cycle: a step that spans the wrap skips
// as one that does not. Statistics of that configuration or a later one are
// sampled, and so are numbers of 0, which cannot be compared (logged).
TEST_F(AfScene, SeekComparesConfigurationNumbersAcrossTheWrap) {
  struct Case {
    int32_t cur, first;
    bool skip;
  } cases[] = {{48, 50, true},   {9997, 2, true},  {9998, 1, true}, {5010, 10, true}, {50, 48, false},
               {2, 9997, false}, {1, 9998, false}, {7, 7, false},   {5009, 10, false}, {0, 48, false},
               {48, 0, false}};
  for (const Case& k : cases) {
    Start(Lens{}, 300);
    a->m_i4ZECompWord = 1;
    a->m_i4StatCfgNum = k.cur;
    a->m_i4FirstCfgNum = k.first;
    a->m_i4SkipInc = 0;
    a->m_i4PLContrast = 0;
    a->runVideoAFC_Seek();
    EXPECT_EQ(k.skip ? 1 : 0, a->m_i4SkipInc) << k.cur << " " << k.first;
    EXPECT_EQ(k.skip ? 0 : 1, a->m_i4PLContrast) << k.cur << " " << k.first << ": sample taken";
  }
}

// The continuous drivers count their calls (for the log) for as long as
// the camera runs: past INT32_MAX the count goes on at 1, and an object whose
// count starts just below INT32_MAX focuses frame by frame as one whose count
// starts at 0, in the single-zone and the multi-zone driver.
TEST_F(AfScene, CallCountOfTheContinuousDriversRunsPastIntMax) {
  constexpr int kFrames = 40;
  for (int32_t mz : {0, 1}) {
    std::vector<int32_t> seen[2];
    for (int run = 0; run < 2; ++run) {
      multiZone = mz;
      subject = 500;
      Start(Lens{}, 300);
      a->setAFMode(LIB3A_AF_MODE_AFC);
      a->trigger();
      if (run == 1) a->m_i4CafFrameCnt = INT32_MAX - 2;
      a->m_i4MZGridW = 0;
      targets.clear();
      states.clear();
      for (int f = 0; f < kFrames; ++f) Frame();
      EXPECT_EQ(run == 1 ? kFrames - 2 : kFrames, a->m_i4CafFrameCnt) << mz;
      EXPECT_EQ(mz != 0 ? 3 : 0, a->m_i4MZGridW) << mz << ": the driver that ran";
      seen[run] = targets;
      seen[run].insert(seen[run].end(), states.begin(), states.end());
    }
    EXPECT_EQ(seen[0], seen[1]) << mz;
    EXPECT_TRUE(Idle()) << mz << ": the search ended, state " << a->m_i4AFState;
  }
}

}  // namespace
}  // namespace NS3A
