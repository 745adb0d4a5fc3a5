// Drawn tunings through the per-frame loop: contrast search, multi-zone
// continuous focus and hybrid (phase-detection) focusing on still and moving
// subjects with the lenses users have, each tuning word drawn over its whole
// range.
#include "af_tuning_space.h"

#include <gtest/gtest.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "af_algo_control.h"
#include "af_test_lens.h"
#include "camera_tuning_draw.h"
#include "qvn_platform_log.h"
#include "qvn_property.h"

namespace NS3A {

// The continuous state of the object under test.
class SpaceProbe : public AfcAlgo {
 public:
  SpaceProbe() : AfcAlgo(NSIspTuning::ESensorDev_Main) {}
  int32_t State() const { return m_i4AFState; }
};

namespace {

using aftune::kRoadCount;
using aftune::kRoads;
using aftune::kSceneCount;
using aftune::kScenes;
using aftune::kWords;
using aftune::Road;
using aftune::Scene;
using aftune::TuningWord;
using aftune::ValidTuning;

constexpr int kFrames = 400;
constexpr int kSettleFrames = 60;  // a settled run sends the lens nowhere new in its last frames

using Rng = camtest::SplitMix;

enum Kind { kInside, kLo, kHi, kBelow, kAbove, kZero, kMinusOne, kMin, kMin1, kMax, kMax1, kAny, kKinds };

#define NVW_INDEX(f) static_cast<int32_t>(offsetof(AF_NVRAM_T, f) / sizeof(int32_t))

int32_t DrawValue(Rng& g, const TuningWord& w, int kind) {
  switch (kind) {
    case kInside: return g.Range(w.lo, w.hi);
    case kLo: return w.lo;
    case kHi: return w.hi;
    case kBelow: return w.lo - 1;
    case kAbove: return w.hi + 1;
    case kZero: return 0;
    case kMinusOne: return -1;
    case kMin: return INT32_MIN;
    case kMin1: return INT32_MIN + 1;
    case kMax: return INT32_MAX;
    case kMax1: return INT32_MAX - 1;
    default: return static_cast<int32_t>(g.Next());
  }
}

// One drawn tuning: the valid one with some words (plan 0: one to six, any
// value; plan 1: each with chance 1/8, any value; plan 2: each with chance
// 1/2, inside its range or at an edge, the table and ISO axis in order; plan
// 3: one to three at the int limits; plan 4: the hybrid and phase-detection
// blocks inside their ranges; plan 5: the scene-change detectors' words
// inside their ranges) and sometimes the block modes of the statistics
// configuration.
struct Drawn {
  AF_NVRAM_T nv;
  AF_CONFIG_T cfg;
  std::string words;  // "index=value " of each drawn word, for the messages
  bool inRange = true;  // every drawn word lies inside its range
};

// Edges of plan 4's always-drawn words by a covering array: on row r (0 to
// 5) word w stands at the low edge of its range when bit r of kEdgeColumn[w]
// is 0, at the high edge when it is 1. The columns have three of six bits
// set and bit 0 clear, so any two words take each pair of edges on some row.
constexpr uint8_t kEdgeColumn[] = {0x0E, 0x16, 0x26, 0x1A, 0x2A, 0x32, 0x1C, 0x2C, 0x34};
constexpr int kEdgeRows = 6;

Drawn Draw(uint64_t seed, int plan, int edgeRow = -1) {
  Drawn d;
  d.nv = ValidTuning();
  memset(&d.cfg, 0, sizeof(d.cfg));
  Rng g{seed * 7919 + 17};
  int32_t* words = reinterpret_cast<int32_t*>(&d.nv);
  const int32_t total = aftune::WordCount();
  auto set = [&](int32_t k, int kind) {
    for (const TuningWord& w : kWords) {
      if (k < w.n) {
        const int32_t v = DrawValue(g, w, kind);
        words[w.at + k] = v;
        d.inRange = d.inRange && v >= w.lo && v <= w.hi;
        d.words += std::to_string(w.at + k) + "=" + std::to_string(v) + " ";
        return;
      }
      k -= w.n;
    }
  };
  switch (plan) {
    case 0:
      for (int32_t i = g.Range(1, 6); i > 0; --i) {
        const int32_t k = g.Range(0, total - 1);
        set(k, g.Range(0, kKinds - 1));
      }
      break;
    case 1:
      for (int32_t k = 0; k < total; ++k) {
        if (g.Next() % 8 == 0) set(k, g.Range(0, kKinds - 1));
      }
      break;
    case 2:
      for (int32_t k = 0; k < total; ++k) {
        if (g.Next() % 2 == 0) set(k, g.Range(kInside, kHi));
      }
      // A tuning of this kind keeps its focus table and ISO axis in order.
      std::sort(d.nv.sAF_Coef.sTABLE.i4Pos, d.nv.sAF_Coef.sTABLE.i4Pos + 30);
      std::sort(d.nv.sAF_TH.i4ISO, d.nv.sAF_TH.i4ISO + 8);
      break;
    case 3:
      for (int32_t i = g.Range(1, 3); i > 0; --i) {
        const int32_t k = g.Range(0, total - 1);
        set(k, g.Range(kMin, kMax1));
      }
      break;
    case 5: {
      // The scene-change detectors' words, each with chance 1/4 inside its
      // range or at an edge; the focus-value change percentages always, at
      // the edge pairs in turn (edgeRow 0 to 3), where an unchanged value
      // must not count as a change.
      const int32_t first = NVW_INDEX(i4SceneDet[0]), last = NVW_INDEX(i4SceneDet[49]);
      const int32_t low = NVW_INDEX(i4SceneDet[9]), high = NVW_INDEX(i4SceneDet[10]);
      int32_t k = 0;
      for (const TuningWord& w : kWords) {
        for (int32_t j = 0; j < w.n; ++j, ++k) {
          const int32_t at = w.at + j;
          if (at == low || at == high) {
            // Rows 0 to 3: low at its low edge on rows 0 and 1, high at its
            // high edge on rows 0 and 2.
            const bool outer = at == low ? edgeRow == 0 || edgeRow == 1 : edgeRow == 0 || edgeRow == 2;
            const int lowKind = at == low ? kLo : kHi;
            const int highKind = at == low ? kHi : kLo;
            set(k, edgeRow < 0 ? g.Range(kInside, kHi) : outer ? lowKind : highKind);
          } else if (at >= first && at <= last && g.Next() % 4 == 0) {
            set(k, g.Range(kInside, kHi));
          }
        }
      }
      break;
    }
    default: {
      // The hybrid and phase-detection blocks, each word with chance 1/8
      // inside its range or at an edge; the confidence checks and thresholds,
      // the weak-move confidence and tracking's convergence words always, at
      // their edges by the covering array on the rows a seed gives. The tuned
      // flag stays 1: a 0 puts the built-in block in place of the drawn one.
      const int32_t hbFirst = NVW_INDEX(i4HybridParam[1]), hbEnd = NVW_INDEX(i4HybridParam[127]);
      const int32_t pdFirst = NVW_INDEX(i4PdParam[0]), pdEnd = NVW_INDEX(i4PdParam[63]);
      const int32_t always[] = {
          NVW_INDEX(i4HybridParam[25]), NVW_INDEX(i4HybridParam[29]), NVW_INDEX(i4HybridParam[30]),
          NVW_INDEX(i4HybridParam[81]), NVW_INDEX(i4PdParam[2]),      NVW_INDEX(i4PdParam[3]),
          NVW_INDEX(i4PdParam[35]),     NVW_INDEX(i4PdParam[36]),     NVW_INDEX(i4PdParam[37])};
      static_assert(sizeof(kEdgeColumn) == sizeof(always) / sizeof(always[0]), "a column per word");
      int32_t k = 0;
      for (const TuningWord& w : kWords) {
        for (int32_t j = 0; j < w.n; ++j, ++k) {
          const int32_t at = w.at + j;
          if (!((at >= hbFirst && at <= hbEnd) || (at >= pdFirst && at <= pdEnd))) continue;
          const int32_t* must = std::find(std::begin(always), std::end(always), at);
          if (must != std::end(always) && edgeRow >= 0 && edgeRow < kEdgeRows) {
            set(k, (kEdgeColumn[must - always] >> edgeRow & 1) != 0 ? kHi : kLo);
          } else if (must != std::end(always) || g.Next() % 8 == 0) {
            set(k, g.Range(kInside, kHi));
          }
        }
      }
      break;
    }
  }
  if (g.Next() % 4 == 0) {
    d.cfg.i4BlkModeH = g.Range(-2, 3);
    d.cfg.i4BlkModeV = g.Range(-2, 3);
    d.cfg.i4AFExtMode = g.Range(0, 1);
  }
  return d;
}

// Drops the object's log lines for the scope.
struct QuietLog {
  static void Drop(void*, int, const char*, const char*) {}
  QuietLog() { platform_log_set_sink(Drop, nullptr); }
  ~QuietLog() { platform_log_set_sink(nullptr, nullptr); }
};

// What a run left: the last frame's output and state, the first frame
// after the start whose search flag is clear (-1: none), and whether any
// frame reported focused or sent the lens away from where it started.
struct Outcome {
  AF_OUTPUT_T out;
  int32_t state;
  int endFrame;
  bool everFocused, lensMoved;
  int stillFrom;  // first frame of the last run of frames with the lens sent nowhere new
  bool settled;
  int focusedMove;  // first frame that reported focused while sending the lens somewhere new (-1: none)
  int32_t lensAt;   // where the lens stands at the end
};

using aftest::Lens;

// Lenses of users' cameras: exact, a few codes off, a frame late and noisy,
// slow.
struct NamedLens {
  const char* name;
  Lens lens;
};

const NamedLens kLenses[] = {
    {"exact lens", {0, 0, false, 0}},
    {"lens 3 codes high", {3, 0, false, 0}},
    {"lens 3 codes low", {-3, 0, false, 0}},
    {"lens 2 codes high, a frame late and noisy", {2, 1, true, 0}},
    {"lens a code high, a frame late, noisy, 20 codes a frame", {1, 1, true, 20}},
    {"lens 2 frames late, 10 codes a frame", {0, 2, false, 10}},
};
constexpr int kLensCount = sizeof(kLenses) / sizeof(kLenses[0]);
const NamedLens& kExact = kLenses[0];

// Lenses whose report is a code or two off where they stand, moving at once:
// a contrast search on a subject that stands still ends where the exact
// lens's ends.
const NamedLens kOffLenses[] = {
    {"lens a code high", {1, 0, false, 0}},
    {"lens a code low", {-1, 0, false, 0}},
    {"lens 2 codes high", {2, 0, false, 0}},
    {"lens 2 codes low", {-2, 0, false, 0}},
};
constexpr int kOffLensCount = sizeof(kOffLenses) / sizeof(kOffLenses[0]);

// Runs one tuning on one road and scene with a lens (the statistics carry
// the number of the last configuration, the focus values the lens's true
// position, phase detection the subject as the lens's report places it) and
// checks every frame's output against the ranges of the headers for kFrames
// frames (a settled run runs on: a monitor that starts the search again on a
// still scene may wait longer than a settle window). With settle, the search
// ends and the lens is sent nowhere new in the last frames. No frame reports
// focused while it sends the lens somewhere new; a probe (the minimiser's)
// records that in the outcome instead. A trace prints every frame. The lens
// starts at the input's position (300) moved by shift.
void RunAndCheck(const Drawn& d, const Road& r, const Scene& s, const NamedLens& lens, bool settle,
                 const std::string& at, Outcome* got = nullptr, bool probe = false, bool trace = false,
                 int32_t shift = 0) {
  std::unique_ptr<SpaceProbe> a(new SpaceProbe());
  AF_PARAM_T param{};
  DUALCAM_NVRAM_T dual{};
  AF_INPUT_T in;
  aftune::BaseInput(in, r);
  in.i4CurPos += shift;
  std::vector<AF_BLOCK_STAT_T> st(aftune::kRows * aftune::kCols);
  AF_OUTPUT_T out{};
  ASSERT_EQ(0, a->setAFParam(param, d.cfg, d.nv, dual)) << at;
  aftest::LensModel lm;
  lm.Start(lens.lens, in.i4CurPos);
  const int32_t reportError = std::abs(lens.lens.offset) + (lens.lens.noisy ? 1 : 0);
  aftune::FillFrame(s, 0, lm.At(), st, in);
  ASSERT_EQ(0, a->initAF(in, out)) << at;
  in.i4StatCfgNum = out.sAFStatConfig.i4ConfigNum;
  a->setAFMode(r.mode);
  a->trigger();
  int32_t last = out.i4LensTarget;
  const int32_t start = in.i4CurPos;
  int32_t frameNum = 0;
  int32_t stillFrom = 0;  // first frame of the last run of frames with the lens sent nowhere new
  Outcome o{AF_OUTPUT_T{}, 0, -1, false, false, 0, false, -1, 0};
  int ran = 0;
  for (int f = 0; f < kFrames; ++f) {
    in.i4CurPos = lm.Report();
    aftune::FillFrame(s, f, lm.At(), st, in);
    if (r.pdConf > 0) {
      const int32_t seen = lm.InReport(aftune::PeakAt(s, f), in.i4CurPos);
      aftune::OfferPd(in, std::min(1023, std::max(0, seen)), r.pdConf);
    }
    ASSERT_EQ(0, a->handleAF(in, out)) << at << " frame " << f;
    ASSERT_GE(out.i4LensTarget, in.i4LensLower) << at << " frame " << f;
    ASSERT_LE(out.i4LensTarget, in.i4LensUpper) << at << " frame " << f;
    ASSERT_GE(a->State(), 0) << at << " frame " << f;
    ASSERT_LE(a->State(), 14) << at << " frame " << f;
    ASSERT_TRUE(out.i4IsFocused == 0 || out.i4IsFocused == 1) << at << " frame " << f;
    ASSERT_EQ(out.i4IsAfSearch == 0 ? 1 : 0, out.u1IsV) << at << " frame " << f;
    ASSERT_LE(out.u2AfConf, 100) << at << " frame " << f;
    ASSERT_GE(out.i4ROINum, 0) << at << " frame " << f;
    ASSERT_LE(out.i4ROINum, AF_ROI_LIST_MAX) << at << " frame " << f;
    frameNum = frameNum % 9998 + 1;
    ASSERT_EQ(frameNum, out.sAFStatConfig.i4ConfigNum) << at << " frame " << f;
    ASSERT_GE(out.sAFStatConfig.i4BlkNumX, 1) << at << " frame " << f;
    ASSERT_LE(out.sAFStatConfig.i4BlkNumX, AF_STAT_MAX_X) << at << " frame " << f;
    ASSERT_GE(out.sAFStatConfig.i4BlkNumY, 1) << at << " frame " << f;
    ASSERT_LE(out.sAFStatConfig.i4BlkNumY, AF_STAT_MAX_Y) << at << " frame " << f;
    for (int32_t w : out.sAFStatConfig.i4WFV) ASSERT_EQ(230, w) << at << " frame " << f;
    if (trace) {
      printf("frame %3d lens %4d report %4d subject %4d -> target %4d state %2d search %d focused %d\n", f,
             lm.At(), in.i4CurPos, aftune::PeakAt(s, f), out.i4LensTarget, a->State(), out.i4IsAfSearch,
             out.i4IsFocused);
    }
    if (out.i4LensTarget != last) {
      // A lens whose report is off is sent by that much when the object
      // holds it where it reports (a converged tracking takes the report as
      // the best position): within the report's error that is no new place.
      const bool focusedMove =
          out.i4IsFocused == 1 && out.i4IsAfSearch == 0 && std::abs(out.i4LensTarget - last) > reportError;
      if (focusedMove && o.focusedMove < 0) o.focusedMove = f;
      ASSERT_FALSE(focusedMove && !probe)
          << at << " frame " << f << ": reports focused while it sends the lens from " << last << " to "
          << out.i4LensTarget;
      stillFrom = f;
    }
    last = out.i4LensTarget;
    if (o.endFrame < 0 && f > 0 && out.i4IsAfSearch == 0) o.endFrame = f;
    o.everFocused = o.everFocused || out.i4IsFocused == 1;
    o.lensMoved = o.lensMoved || out.i4LensTarget != start;
    lm.Send(out.i4LensTarget);
    in.i4StatCfgNum = out.sAFStatConfig.i4ConfigNum;
    ran = f + 1;
  }
  o.out = out;
  o.state = a->State();
  o.stillFrom = stillFrom;
  o.lensAt = lm.At();
  o.settled = stillFrom <= ran - kSettleFrames && out.i4IsAfSearch == 0;
  if (got != nullptr) *got = o;
  if (!settle) return;
  EXPECT_LE(stillFrom, ran - kSettleFrames) << at << ": the lens still moves in frame " << stillFrom;
  EXPECT_EQ(0, out.i4IsAfSearch) << at << ": still searching, state " << a->State();
}

// A run with a lens that reports late, slowly or a few codes off, on a
// subject that stands still, that settled reporting focused: where the same
// tuning with an exact lens ends on the subject (within 3 codes) reporting
// focused, it ends there too, within twice its report error (phase detection
// measures against the report) and 3 codes, and the final back-jump offset
// (a search that ends coming down puts the lens that far from its best
// position; the exact lens may have come up to it). Returns how far beyond
// that it ended, 0 when within or when the exact lens does not end on the
// subject.
int EndsOff(const Drawn& t, const Road& r, const Scene& s, const NamedLens& lens, const Outcome& got) {
  if (s.to != s.from || &lens == &kExact || !got.settled || got.out.i4IsFocused != 1) return 0;
  Outcome ref{};
  RunAndCheck(t, r, s, kExact, false, "", &ref, true);
  if (!ref.settled || ref.out.i4IsFocused != 1 || std::abs(ref.lensAt - s.peak0) > 3) return 0;
  const int64_t jump = std::min<int64_t>(std::abs(static_cast<int64_t>(t.nv.i4BackJump0)), 1023);
  const int64_t tol = 2 * (std::abs(lens.lens.offset) + (lens.lens.noisy ? 1 : 0)) + 3 + jump;
  return static_cast<int>(std::max<int64_t>(0, std::abs(got.lensAt - ref.lensAt) - tol));
}

// Words whose values hold a contrast search past the run: a done delay
// beyond its range waits that many frames.
bool HoldsBySearchWords(const AF_NVRAM_T& nv) { return nv.i4AfDoneDelay > 10; }

// Frames a pass over the whole focus table waits for the lens: each step
// waits 1 to 4 frames by the lens-move thresholds it passes.
int32_t TableWaitFrames(const AF_NVRAM_T& nv) {
  const int32_t* t = nv.sAF_Coef.i4SearchWord;
  const int32_t n = std::min(std::max(nv.sAF_Coef.sTABLE.i4NormalNum, 0), 30);
  int32_t sum = 0;
  for (int32_t i = 1; i < n; ++i) {
    const int64_t d =
        std::abs(static_cast<int64_t>(nv.sAF_Coef.sTABLE.i4Pos[i]) - nv.sAF_Coef.sTABLE.i4Pos[i - 1]);
    sum += t[4] < d ? 4 : t[3] < d ? 3 : t[2] < d ? 2 : t[1] < d ? 1 : 0;
  }
  return sum;
}

// In-range words whose values ask for a search longer than the run, each
// found by minimising a drawn tuning that did not settle
// (AfTuningSpace.DISABLED_MinimiseUnsettled): hybrid fine-search steps split
// over 30 frames or more (hybrid word 34, "fsInterStep"), hybrid moves that
// halve their distance to the target in 50 frames or more: each move goes
// its track speed's share of the distance (phase-detection words 12 and 14,
// percent) shared out over the sub-step count's frames (hybrid word 35), a fine
// search time-out beyond the run (word 27), which a fine search that finds no
// peak it trusts runs to, and lens-move thresholds whose frame waits add up
// to 50 frames or more over one pass of the focus table, which a multi-zone
// search takes twice. Multi-zone words that let no zone stop the search: a
// stop threshold (A or B of a phase, multi-zone tune words 0, 1, 5, 6, 8 and
// 9) of 100 % or more, or steps before evaluation (tune word 19) beyond the
// focus table; the search then sweeps the table until its direction-change
// limit, passes that a lens taking 4 or 5 frames a step takes longer than
// the run.
// And words that ask more than the lens can give: a phase-detection
// scene-change threshold (phase-detection word 23, with the monitor on by
// word 21) below the lens's report offset, which counts every frame as a
// change, phase detection measuring the subject against the report.
// A run of such a tuning must settle once those words are back at their
// valid values: puts them back and returns whether any was out.
bool ResetHoldingWords(AF_NVRAM_T& nv, const NamedLens& lens) {
  const AF_NVRAM_T valid = ValidTuning();
  int32_t* hb = nv.i4HybridParam;
  bool any = false;
  auto reset = [&any](int32_t& w, int32_t v) {
    any = any || w != v;
    w = v;
  };
  if (hb[34] >= 30) reset(hb[34], valid.i4HybridParam[34]);
  {
    const int32_t* pd = nv.i4PdParam;
    const int64_t speed = std::max(std::min(pd[12], pd[14]), 1);
    if (std::max(hb[35], 1) * 69 / speed >= 50) {
      reset(hb[35], valid.i4HybridParam[35]);
      reset(nv.i4PdParam[12], valid.i4PdParam[12]);
      reset(nv.i4PdParam[14], valid.i4PdParam[14]);
    }
  }
  if (hb[27] > kFrames - kSettleFrames) reset(hb[27], valid.i4HybridParam[27]);
  if (TableWaitFrames(nv) >= 50) {
    for (int i = 1; i <= 4; ++i) reset(nv.sAF_Coef.i4SearchWord[i], valid.sAF_Coef.i4SearchWord[i]);
  }
  int32_t* mz = nv.i4MZParam + AF_MZ_WORD_TUNE;
  const int32_t* mzValid = valid.i4MZParam + AF_MZ_WORD_TUNE;
  for (int i : {0, 1, 5, 6, 8, 9}) {
    if (mz[i] >= 100) reset(mz[i], mzValid[i]);
  }
  if (mz[19] > std::min(std::max(nv.sAF_Coef.sTABLE.i4NormalNum, 0), 30)) reset(mz[19], mzValid[19]);
  if (nv.i4PdParam[21] != 0 && nv.i4PdParam[23] < std::abs(lens.lens.offset)) {
    reset(nv.i4PdParam[23], valid.i4PdParam[23]);
  }
  return any;
}

// Tunings the drivers found, each on the road and scene that reached the
// step it broke (an overflow, or a search that did not end): word index and
// value pairs over the valid tuning.
struct Found {
  const char* step;
  int road, scene;
  std::vector<std::pair<int32_t, int32_t>> words;
};

const Found kFound[] = {
    {"multi-zone pass over a table that starts near INT32_MIN", 4, 2, {{5, INT32_MIN + 1}, {27, -1}}},
    {"start direction between table entries near INT32_MIN", 1, 1, {{17, INT32_MIN + 1}, {302, INT32_MIN}}},
    {"video move to the best position with a smooth-move percentage of -1", 2, 0, {{170, -1}}},
    {"multi-zone video move to the best position with a smooth-move percentage of -1", 4, 0, {{170, -1}}},
    {"i4SceneDet[9] = 0", 1, 0, {{1027, 0}}},
};

// Seeds drawn per run of the test (CI's count), one cycle of the plans:
// seeds 1 to 12 draw with plan 0, 13 to 24 with plan 1 and so on to plan 3,
// whose three road and scene pairs a seed go in turn, so that every twelve
// seeds of a plan run it on every pair once; seeds 49 to 56 draw with plan
// 4, whose pairs go in turn over the continuous hybrid roads, where
// tracking and the move hand a search to each other, the first six of them
// on the rows of the covering array; seeds 57 to 60 with plan 5, on the
// subjects that stand still, where a detector that sees a change in an
// unchanged scene starts the search again. The next 60 again.
constexpr int kPairsPerSeed = 3;
constexpr int kSeedsPerPlan = kRoadCount * kSceneCount / kPairsPerSeed;
constexpr int kHybridRoads[] = {6, 7, 8};
constexpr int kMovingScenes[] = {1, 2};
constexpr int kHybridPairs = 3 * 2;
constexpr int kHybridSeeds = 4 * kHybridPairs / kPairsPerSeed;
constexpr int kStillScenes[] = {0, 3};
constexpr int kMonitorPairs = kRoadCount * 2;
constexpr int kMonitorSeeds = 4;
constexpr uint32_t kSeeds = 4 * kSeedsPerPlan + kHybridSeeds + kMonitorSeeds;

int PlanOf(uint64_t seed) {
  const int k = static_cast<int>((seed - 1) % kSeeds);
  return k < 4 * kSeedsPerPlan ? k / kSeedsPerPlan : k < 4 * kSeedsPerPlan + kHybridSeeds ? 4 : 5;
}

// Pair i of a seed: road and scene.
std::pair<int, int> PairOf(uint64_t seed, int i) {
  const uint64_t k = (seed - 1) % kSeeds;
  if (PlanOf(seed) == 5) {
    // Twelve of the eighteen still pairs a cycle, going on in the next.
    const uint64_t n = (seed - 1) / kSeeds * kMonitorSeeds + (k - 4 * kSeedsPerPlan - kHybridSeeds);
    const int p = static_cast<int>((n * kPairsPerSeed + static_cast<uint64_t>(i)) % kMonitorPairs);
    return {p % kRoadCount, kStillScenes[p / kRoadCount]};
  }
  if (PlanOf(seed) == 4) {
    const int p =
        static_cast<int>(((k - 4 * kSeedsPerPlan) * kPairsPerSeed + static_cast<uint64_t>(i)) % kHybridPairs);
    return {kHybridRoads[p % 3], kMovingScenes[p / 3]};
  }
  const int p = static_cast<int>((k * kPairsPerSeed + static_cast<uint64_t>(i)) % (kRoadCount * kSceneCount));
  return {p % kRoadCount, p / kRoadCount};
}

// The edge row of a seed: the covering array's of plan 4, the change
// percentages' of plan 5 (-1: none).
int EdgeRowOf(uint64_t seed) {
  const int k = static_cast<int>((seed - 1) % kSeeds) - 4 * kSeedsPerPlan;
  if (PlanOf(seed) == 5) return k - kHybridSeeds;
  return PlanOf(seed) == 4 && k < kEdgeRows ? k : -1;
}

// The lens of pair i of a seed, apart from the tuning: the lenses go in turn
// over the roads and scenes, so that every twelve seeds of plans 0 to 3 run
// each scene with every lens, half the still subjects with a lens that
// reports late (or slowly), and plan 4 runs each of its pairs with four
// lenses; each cycle of the plans shifts them by one.
const NamedLens& LensOf(uint64_t seed, int i) {
  const std::pair<int, int> rs = PairOf(seed, i);
  const int cycle = static_cast<int>((seed - 1) / kSeeds % kLensCount);
  if (PlanOf(seed) == 4) {
    const int k = static_cast<int>((seed - 1) % kSeeds) - 4 * kSeedsPerPlan;
    return kLenses[(rs.first + 3 * (rs.second - 1) + k / 2 + cycle) % kLensCount];
  }
  return kLenses[(rs.first + 3 * rs.second + PlanOf(seed) + cycle) % kLensCount];
}

// One drawn run: the seed's tuning and plan on one of its road, scene and
// lens triples.
struct DrawnRun {
  uint64_t seed;
  int pair, plan;
  const Drawn& d;
  const Road& r;
  const Scene& s;
  const NamedLens& lens;
};

// Calls f with each drawn run of seeds 1..seeds (only `only` if not 0)
// while it returns true.
template <class F>
void ForEachDrawnRun(uint64_t seeds, uint64_t only, F&& f) {
  for (uint64_t seed = 1; seed <= seeds; ++seed) {
    if (only != 0 && seed != only) continue;
    const int plan = PlanOf(seed);
    const Drawn d = Draw(seed, plan, EdgeRowOf(seed));
    for (int i = 0; i < kPairsPerSeed; ++i) {
      const std::pair<int, int> rs = PairOf(seed, i);
      if (!f(DrawnRun{seed, i, plan, d, kRoads[rs.first], kScenes[rs.second], LensOf(seed, i)})) return;
    }
  }
}

// The tuning a drawn run must settle with, if any: every tuning drawn inside
// the words' ranges, with the words that ask for a long hold back at their
// valid values, and on the contrast roads the valid one with a few words
// drawn anywhere (plan 0) unless the drawn values hold the search.
bool SettlingTuning(const Drawn& d, int plan, const Road& r, const NamedLens& lens, Drawn* settling) {
  const bool contrast = r.pdConf == 0 && r.multiZone == 0;
  *settling = d;
  if (d.inRange) {
    if (ResetHoldingWords(settling->nv, lens)) settling->words += "(long-hold words reset) ";
    return true;
  }
  return plan == 0 && contrast && !HoldsBySearchWords(d.nv);
}

// A drawn tuning of a contrast search (single- or multi-zone) on a subject
// that stands still, with a lens whose report is a code or two off: where
// the exact lens settles reporting focused, the lens ends focused within 4
// codes of where the exact lens ends (the search ends the offset away), and
// the final back-jump offset (a search that ends coming down puts the lens
// that far from its best position; the other lens may have come up to it).
// The first frame can only hold the lens where it reports, so it moves by
// the offset: the exact lens starts there. Returns whether the exact lens
// ended focused, so that the check applied.
bool EndsWhereTheExactLensEnds(const Drawn& d, int plan, const Road& r, const Scene& s, const NamedLens& off,
                               const std::string& at) {
  Drawn t;
  if (r.pdConf != 0 || s.to != s.from || !SettlingTuning(d, plan, r, off, &t)) return false;
  Outcome ref{}, got{};
  RunAndCheck(t, r, s, kExact, false, "", &ref, true, false, off.lens.offset);
  if (!ref.settled || ref.out.i4IsFocused != 1) return false;
  RunAndCheck(t, r, s, off, true, at + t.words + "}", &got);
  EXPECT_EQ(1, got.out.i4IsFocused) << at + t.words + "}: ends at " << got.lensAt << ", the exact lens at "
                                    << ref.lensAt;
  const int64_t jump = std::min<int64_t>(std::abs(static_cast<int64_t>(t.nv.i4BackJump0)), 1023);
  EXPECT_LE(std::abs(got.lensAt - ref.lensAt), 4 + jump)
      << at + t.words + "}: ends at " << got.lensAt << ", the exact lens at " << ref.lensAt;
  return true;
}

TEST(AfTuningSpace, DrawnTuningsKeepTheLoopDefinedInRangeAndSettling) {
  QuietLog quiet;
  for (const Found& k : kFound) {
    Drawn d{ValidTuning(), AF_CONFIG_T{}, ""};
    int32_t* words = reinterpret_cast<int32_t*>(&d.nv);
    for (const auto& w : k.words) words[w.first] = w.second;
    RunAndCheck(d, kRoads[k.road], kScenes[k.scene], kExact, true,
                std::string(k.step) + ": " + kRoads[k.road].name + " | " + kScenes[k.scene].name);
    if (::testing::Test::HasFatalFailure()) return;
  }
  // The valid tuning settles on every pair.
  for (int p = 0; p < kRoadCount * kSceneCount; ++p) {
    const Road& r = kRoads[p % kRoadCount];
    const Scene& s = kScenes[p / kRoadCount];
    RunAndCheck(Drawn{ValidTuning(), AF_CONFIG_T{}, ""}, r, s, kExact, true,
                std::string(r.name) + " | " + s.name + ", valid tuning");
    if (::testing::Test::HasFatalFailure()) return;
  }
  const uint64_t seeds = camtest::TuningSeeds(kSeeds);
  int runs = 0, checked = 0, offChecked = 0;
  ForEachDrawnRun(seeds, 0, [&](const DrawnRun& run) {
    const Road& r = run.r;
    const Scene& s = run.s;
    Drawn settling;
    const bool settle = SettlingTuning(run.d, run.plan, r, run.lens, &settling);
    const std::string at = std::string(r.name) + " | " + s.name + " | " + run.lens.name + ", seed " +
                           std::to_string(run.seed) + " {";
    ++runs;
    if (settle) ++checked;
    const bool same = settle && settling.words == run.d.words;
    Outcome got{};
    RunAndCheck(run.d, r, s, run.lens, same, at + run.d.words + "}", &got);
    if (::testing::Test::HasFatalFailure()) return false;
    if (settle && !same) {
      RunAndCheck(settling, r, s, run.lens, true, at + settling.words + "}", &got);
      if (::testing::Test::HasFatalFailure()) return false;
    }
    if (settle) {
      EXPECT_EQ(0, EndsOff(settling, r, s, run.lens, got))
          << at + settling.words + "}: ends at " << got.lensAt << ", off the subject at " << s.peak0
          << " where an exact lens ends";
    }
    // The same tuning with a lens a code or two off, the lenses in turn.
    const NamedLens& off =
        kOffLenses[(run.seed * kPairsPerSeed + static_cast<uint64_t>(run.pair)) % kOffLensCount];
    if (EndsWhereTheExactLensEnds(run.d, run.plan, r, s, off,
                                  std::string(r.name) + " | " + s.name + " | " + off.name + ", seed " +
                                      std::to_string(run.seed) + " {")) {
      ++offChecked;
    }
    if (::testing::Test::HasFatalFailure()) return false;
    return true;
  });
  printf("Drawn runs %d, checked for settling %d, ending where the exact lens ends %d\n", runs, checked,
         offChecked);
}

// Tunings that kept a search waiting for ever, each on the roads that
// reached its wait, with an exact lens: the zoom-effect compensation, whose
// seek waited for statistics of a configuration number the counter had
// already passed; an ISO axis on which the configuration number (read as
// the old ISO) lies on another level than the frame's ISO, so the hybrid
// move set up new statistics every frame and waited for them; and an empty
// focus table. Each search now ends within a few frames: the first two on
// the subject as the valid tuning does, the last where the lens stands,
// without a peak, reported not focused.
TEST(AfTuningSpace, SearchesThatWaitedForEverEnd) {
  QuietLog quiet;
  auto zoomEffect = [](AF_NVRAM_T& nv) {
    nv.i4ZEEnable = 1;
    nv.i4ZEScaleNum = 1;
    nv.i4ZEScale[0] = 100;
  };
  auto isoAxis = [](AF_NVRAM_T& nv) {
    // ISO 100 lies on level 1; configuration numbers 1 to 99 on level 0.
    const int32_t iso[8] = {1, 100, 101, 102, 103, 104, 105, 106};
    nv.sAF_TH.i4ISONum = 8;
    memcpy(nv.sAF_TH.i4ISO, iso, sizeof(iso));
  };
  auto noTable = [](AF_NVRAM_T& nv) { nv.sAF_Coef.sTABLE.i4NormalNum = 0; };
  struct Case {
    const char* name;
    int road;
    void (*tune)(AF_NVRAM_T&);
    bool asValid;        // ends as the valid tuning does on this road
    int32_t endState;    // state it rests in when not as the valid tuning
  } cases[] = {
      {"zoom effect", 0, zoomEffect, true, 0},
      {"ISO axis below the configuration numbers", 5, isoAxis, true, 0},
      {"no focus table", 0, noTable, false, AfAlgo::AF_STATE_IDLE},
      {"no focus table", 1, noTable, false, AfAlgo::AF_STATE_MONITOR},
      {"no focus table", 2, noTable, false, AfAlgo::AF_STATE_MONITOR},
      {"no focus table", 3, noTable, false, AfAlgo::AF_STATE_MONITOR},
      {"no focus table", 4, noTable, false, AfAlgo::AF_STATE_MONITOR},
  };
  const Scene& still = kScenes[0];
  for (const Case& k : cases) {
    const Road& r = kRoads[k.road];
    const std::string at = std::string(k.name) + ": " + r.name;
    Drawn d{ValidTuning(), AF_CONFIG_T{}, ""};
    k.tune(d.nv);
    Outcome got{};
    RunAndCheck(d, r, still, kExact, true, at, &got);
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_GE(got.endFrame, 1) << at << ": the search never ended";
    EXPECT_LE(got.endFrame, 40) << at << ": the search ended late";
    if (k.asValid) {
      Outcome valid{};
      RunAndCheck(Drawn{ValidTuning(), AF_CONFIG_T{}, ""}, r, still, kExact, true, at + " (valid tuning)",
                  &valid);
      if (::testing::Test::HasFatalFailure()) return;
      EXPECT_EQ(valid.out.i4LensTarget, got.out.i4LensTarget) << at;
      EXPECT_EQ(valid.out.i4IsFocused, got.out.i4IsFocused) << at;
      EXPECT_EQ(valid.state, got.state) << at;
      EXPECT_EQ(1, got.out.i4IsFocused) << at;
    } else {
      EXPECT_FALSE(got.lensMoved) << at << ": the lens left where it stood";
      EXPECT_FALSE(got.everFocused) << at << ": reported focused without a search";
      EXPECT_EQ(k.endState, got.state) << at;
    }
  }
}

// A low-light limit (word 161) above the scene's LV with the phase-detection
// scene monitor on (phase-detection word 21): every contrast search ends at
// its first step, and the monitor starts it again while phase detection sees
// the subject away. A lens that reported short of where it stood was sent
// back by its offset (the search ended on the step's report), the next
// search started from its report and took the same step again, round and
// round for as long as the run; the tuning-space test excused such runs.
// The search now starts and ends where the lens stands: it settles as the
// exact lens does, on a subject that moves away and on one that stands.
TEST(AfTuningSpace, LowLightLimitWithAnOffLensSettles) {
  QuietLog quiet;
  Drawn d{ValidTuning(), AF_CONFIG_T{}, "161=200 1213=100 1295=1 "};
  d.nv.i4LV_THRES = 200;
  d.nv.i4HybridParam[67] = 100;
  d.nv.i4PdParam[21] = 1;
  for (int scene : {1, 0}) {
    for (int lens : {0, 1, 2}) {
      const Road& r = kRoads[6];
      const Scene& s = kScenes[scene];
      const std::string at =
          std::string(r.name) + " | " + s.name + " | " + kLenses[lens].name + " {" + d.words + "}";
      RunAndCheck(d, r, s, kLenses[lens], true, at);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// A back-jump distance below 0 classed a lens standing at the prepare
// position as one back-jump away and sent it to the other side of it, by
// the distance's negative offset; from there it was sent back across, and
// the approach went round for ever. Read as 0, the approach goes straight
// to the prepare position, and the search ends as the valid tuning's does.
TEST(AfTuningSpace, NegativeBackJumpDistancesEndTheSearch) {
  QuietLog quiet;
  const int32_t values[] = {-1, -50, INT32_MIN};
  const int words[] = {0, 3};
  const int roads[] = {0, 1, 2};
  const Scene& still = kScenes[0];
  for (int road : roads) {
    const Road& r = kRoads[road];
    Outcome valid{};
    RunAndCheck(Drawn{ValidTuning(), AF_CONFIG_T{}, ""}, r, still, kExact, true,
                std::string(r.name) + " (valid tuning)", &valid);
    if (::testing::Test::HasFatalFailure()) return;
    for (int w : words) {
      for (int32_t v : values) {
        const std::string at = std::string(r.name) + ": back-jump distance " + std::to_string(w) + " = " +
                               std::to_string(v);
        Drawn d{ValidTuning(), AF_CONFIG_T{}, ""};
        d.nv.i4BackJump[w] = v;
        Outcome got{};
        RunAndCheck(d, r, still, kExact, true, at, &got);
        if (::testing::Test::HasFatalFailure()) return;
        EXPECT_GE(got.endFrame, 1) << at << ": the search never ended";
        EXPECT_LE(got.endFrame, 40) << at << ": the search ended late";
        EXPECT_EQ(valid.out.i4LensTarget, got.out.i4LensTarget) << at;
        EXPECT_EQ(valid.state, got.state) << at;
        EXPECT_EQ(1, got.out.i4IsFocused) << at;
      }
    }
  }
}

// A video search's final move with a lens that reports 2 frames late (10
// codes a frame): the search ended at a best position 2 codes below the step
// it had just sent, the late report passed through it on the way to the
// step, and the move took that as the lens at rest there, reporting focused
// while it sent the lens back by 2 codes. It now reports focused once the
// lens, sent to the best position, reports it; each tuning reached that end
// (a low-light stop, or a phase-detection confidence threshold that hands
// the search to a contrast search).
TEST(AfTuningSpace, VideoSearchReportsFocusedOnceTheLensIsSentToTheBestPosition) {
  QuietLog quiet;
  const struct {
    int road, scene, lens;
    std::vector<std::pair<int32_t, int32_t>> words;
  } cases[] = {
      {4, 1, 5, {{18, 306}, {19, 442}, {20, 544}, {161, 200}}},
      {4, 0, 5, {{6, 0}, {7, 11}, {161, 200}, {1644, -10}}},
      {8, 2, 5, {{1277, 75}}},
      {8, 1, 4, {{1277, 7}, {1311, 100}}},
  };
  for (const auto& k : cases) {
    Drawn d{ValidTuning(), AF_CONFIG_T{}, ""};
    int32_t* words = reinterpret_cast<int32_t*>(&d.nv);
    for (const auto& w : k.words) {
      words[w.first] = w.second;
      d.words += std::to_string(w.first) + "=" + std::to_string(w.second) + " ";
    }
    const Road& r = kRoads[k.road];
    const Scene& s = kScenes[k.scene];
    const std::string at =
        std::string(r.name) + " | " + s.name + " | " + kLenses[k.lens].name + " {" + d.words + "}";
    Outcome got{};
    RunAndCheck(d, r, s, kLenses[k.lens], true, at, &got);
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_TRUE(got.everFocused) << at;
  }
}

// A multi-zone search (not video) that ends without a peak sends the lens
// to the table's fail position, 400 codes from where the search stopped;
// the search ended at once and the monitor, started while a lens at 10
// codes a frame still travelled, saw the focus value change with the travel
// and started the search again, for ever. The search now ends once the
// lens reports where it was sent, as the contrast search does. Thresholds of
// 200 % let no zone stop the search.
TEST(AfTuningSpace, MultiZoneSearchEndsOnceTheLensReachesItsEnd) {
  QuietLog quiet;
  const Road& r = kRoads[3];
  const NamedLens& slow = kLenses[5];
  Drawn d{ValidTuning(), AF_CONFIG_T{}, "17=340 21=476 1601=200 1603=200"};
  d.nv.sAF_Coef.sTABLE.i4Pos[12] = 340;
  d.nv.sAF_Coef.sTABLE.i4Pos[16] = 476;
  d.nv.i4MZParam[AF_MZ_WORD_TUNE + 5] = 200;
  d.nv.i4MZParam[AF_MZ_WORD_TUNE + 7] = 200;
  const Scene& s = kScenes[0];
  const std::string at = std::string(r.name) + " | " + s.name + " | " + slow.name + " {" + d.words + "}";
  Outcome got{};
  RunAndCheck(d, r, s, slow, true, at, &got);
  if (::testing::Test::HasFatalFailure()) return;
  EXPECT_TRUE(got.lensMoved) << at;
  EXPECT_EQ(AfAlgo::AF_STATE_MONITOR, got.state) << at;
}

// The hybrid hold-off of a scene change (hybrid word 80, 30 frames) with
// phase detection that never reaches its confidence threshold (phase-detection
// word 2 at 101): the search's own lens travel counted as a change, the
// hold-off ran out after the search had ended and renewed the references,
// and, with no stable phase-detection vote, started the search again, every
// 40 frames on a subject standing still. The references renewed at the
// search's end clear the hold-off.
TEST(AfTuningSpace, HybridHoldOffEndsWithTheSearch) {
  QuietLog quiet;
  Drawn d{ValidTuning(), AF_CONFIG_T{}, "1226=30 1276=101"};
  d.nv.i4HybridParam[80] = 30;
  d.nv.i4PdParam[2] = 101;
  for (int road : {6, 7, 8}) {
    for (int scene : {0, 3}) {
      const Road& r = kRoads[road];
      const Scene& s = kScenes[scene];
      const std::string at = std::string(r.name) + " | " + s.name + " {" + d.words + "}";
      Outcome got{};
      RunAndCheck(d, r, s, kExact, true, at, &got);
      if (::testing::Test::HasFatalFailure()) return;
      EXPECT_EQ(1, got.out.i4IsFocused) << at;
    }
  }
}

// Words of a tuning that differ from the valid one.
std::vector<std::pair<int32_t, int32_t>> Differs(const AF_NVRAM_T& nv) {
  const AF_NVRAM_T valid = ValidTuning();
  const int32_t* a = reinterpret_cast<const int32_t*>(&nv);
  const int32_t* b = reinterpret_cast<const int32_t*>(&valid);
  std::vector<std::pair<int32_t, int32_t>> d;
  for (size_t i = 0; i < sizeof(nv) / sizeof(int32_t); ++i) {
    if (a[i] != b[i]) d.emplace_back(static_cast<int32_t>(i), a[i]);
  }
  return d;
}

// A run that fails its checks: it does not settle, or it reports focused
// while it sends the lens somewhere new.
bool Fails(const Outcome& o) { return !o.settled || o.focusedMove >= 0; }

// The fewest words of a drawn tuning that keep a run failing: each word that
// differs from the valid tuning goes back to its valid value when the run
// still fails without it.
std::vector<std::pair<int32_t, int32_t>> Minimise(const Drawn& d, const Road& r, const Scene& s,
                                                  const NamedLens& lens, bool endsOff) {
  const std::vector<std::pair<int32_t, int32_t>> diff = Differs(d.nv);
  std::vector<std::pair<int32_t, int32_t>> keep;
  for (size_t i = 0; i < diff.size(); ++i) {
    Drawn t{ValidTuning(), d.cfg, ""};
    int32_t* w = reinterpret_cast<int32_t*>(&t.nv);
    for (size_t j = i + 1; j < diff.size(); ++j) w[diff[j].first] = diff[j].second;
    for (const auto& k : keep) w[k.first] = k.second;
    Outcome q{};
    RunAndCheck(t, r, s, lens, false, "", &q, true);
    if (!Fails(q) && (!endsOff || EndsOff(t, r, s, lens, q) == 0)) keep.push_back(diff[i]);
  }
  return keep;
}

// Prints, for every drawn run that must settle and does not (or that reports
// focused while it sends the lens somewhere new), the fewest words that keep
// it failing. Run by hand, with CAMERA_TUNING_ROUNDS for more seeds and
// AF_MINIMISE_SEED for one of them:
// af_control_tests --gtest_also_run_disabled_tests
// --gtest_filter='AfTuningSpace.DISABLED_MinimiseUnsettled'
TEST(AfTuningSpace, DISABLED_MinimiseUnsettled) {
  QuietLog quiet;
  const uint64_t seeds = camtest::TuningSeeds(kSeeds);
  const char* onlyText = getenv("AF_MINIMISE_SEED");
  const uint64_t only = onlyText != nullptr ? strtoull(onlyText, nullptr, 10) : 0;
  ForEachDrawnRun(seeds, only, [](const DrawnRun& run) {
    Drawn settling;
    if (!SettlingTuning(run.d, run.plan, run.r, run.lens, &settling)) return true;
    Outcome o{};
    RunAndCheck(settling, run.r, run.s, run.lens, false, "", &o, true);
    const int off = Fails(o) ? 0 : EndsOff(settling, run.r, run.s, run.lens, o);
    if (!Fails(o) && off == 0) return true;
    printf(
        "seed %llu pair %d plan %d | %s | %s | %s: state %d, lens moved in frame %d, focused while moving in "
        "frame %d; fewest words:",
        static_cast<unsigned long long>(run.seed), run.pair, run.plan, run.r.name, run.s.name, run.lens.name,
        o.state, o.stillFrom, o.focusedMove);
    if (off > 0) printf(" ends %d codes off the subject, at %d;", off, o.lensAt);
    for (const auto& k : Minimise(settling, run.r, run.s, run.lens, off > 0))
      printf(" %d=%d", k.first, k.second);
    printf(" (block modes %d %d %d)\n", run.d.cfg.i4BlkModeH, run.d.cfg.i4BlkModeV, run.d.cfg.i4AFExtMode);
    return true;
  });
}

// Prints every frame of one drawn run: AF_TRACE_SEED and AF_TRACE_PAIR (0 to
// 2) name it; AF_TRACE_WORDS ("index=value ...") puts these words over the
// valid tuning instead of the drawn one, AF_TRACE_ROAD, AF_TRACE_SCENE and
// AF_TRACE_LENS (indices) replace the pair's; AF_TRACE_LOG adds the object's
// debug lines. Run by hand:
// AF_TRACE_SEED=253 AF_TRACE_PAIR=0 af_control_tests --gtest_also_run_disabled_tests
// --gtest_filter='AfTuningSpace.DISABLED_TraceRun'
TEST(AfTuningSpace, DISABLED_TraceRun) {
  QuietLog quiet;
  if (getenv("AF_TRACE_LOG") != nullptr) {
    // The object's debug lines too, between the frames.
    property_set("debug.af.enable", "1");
    platform_log_set_sink([](void*, int, const char*, const char* line) { printf("  %s", line); }, nullptr);
  }
  const char* seedText = getenv("AF_TRACE_SEED");
  const char* pairText = getenv("AF_TRACE_PAIR");
  const char* wordsText = getenv("AF_TRACE_WORDS");
  const uint64_t seed = seedText != nullptr ? strtoull(seedText, nullptr, 10) : 1;
  const int i = pairText != nullptr ? atoi(pairText) % kPairsPerSeed : 0;
  const int plan = PlanOf(seed);
  Drawn settling;
  const Drawn d = Draw(seed, plan, EdgeRowOf(seed));
  const std::pair<int, int> rs = PairOf(seed, i);
  auto index = [](const char* name, int dflt, int n) {
    const char* v = getenv(name);
    return v != nullptr ? std::min(std::max(atoi(v), 0), n - 1) : dflt;
  };
  const Road& r = kRoads[index("AF_TRACE_ROAD", rs.first, kRoadCount)];
  const Scene& s = kScenes[index("AF_TRACE_SCENE", rs.second, kSceneCount)];
  const NamedLens& lens =
      kLenses[index("AF_TRACE_LENS", static_cast<int>(&LensOf(seed, i) - kLenses), kLensCount)];
  if (!SettlingTuning(d, plan, r, lens, &settling)) settling = d;
  if (wordsText != nullptr) {
    settling = Drawn{ValidTuning(), d.cfg, wordsText};
    int32_t* w = reinterpret_cast<int32_t*>(&settling.nv);
    for (const char* p = wordsText; *p != '\0';) {
      char* end = nullptr;
      const long k = strtol(p, &end, 10);
      if (end == p || *end != '=') break;
      const long v = strtol(end + 1, &end, 10);
      if (k >= 0 && k < static_cast<long>(sizeof(AF_NVRAM_T) / sizeof(int32_t)))
        w[k] = static_cast<int32_t>(v);
      p = end;
      while (*p == ' ') ++p;
    }
  }
  printf("seed %llu pair %d plan %d | %s | %s | %s {%s}\n", static_cast<unsigned long long>(seed), i, plan,
         r.name, s.name, lens.name, settling.words.c_str());
  Outcome o{};
  RunAndCheck(settling, r, s, lens, false, "", &o, true, true);
  printf("settled %d, focused while moving in frame %d\n", o.settled ? 1 : 0, o.focusedMove);
}
}  // namespace
}  // namespace NS3A
