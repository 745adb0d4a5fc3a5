// Tuning space: the words the exposure loops depend on drawn over their
// whole range, each tuning run in closed loop on still and changing scenes,
// some of which take the index to both ends of its table, through the
// normal, two-exposure and three-exposure roads.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ae_algo.h"
#include "camera_tuning_draw.h"
#include "qvn_platform_log.h"
#include "tests/ae_fixture.h"

namespace {

using aetest::LoopWord;
using aetest::Rig;
using aetest::Road;

// Small deterministic generator of the draws.
struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
  uint32_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<uint32_t>(s >> 16);
  }
  uint32_t below(uint32_t n) { return n == 0 ? 0 : next() % n; }
  int32_t in(int32_t lo, int32_t hi) {
    return static_cast<int32_t>(lo + static_cast<int64_t>(next() % (static_cast<uint64_t>(hi) - lo + 1)));
  }
};

// A drawn tuning: a value for every loop word.  A third of the seeds are
// sane: every word inside its range.  A third set one stripe of the words
// (every eighth) to wild values: an edge, one beyond it, an int limit, -1 or
// any value, so that eight such seeds put every word outside its range.  The
// rest set one to six words picked at random to wild values.  Every draw
// whose words all lie inside their ranges, sane or not, must settle.
struct Draw {
  std::vector<int32_t> v;
  bool sane;
  std::string changed;  // words away from the valid tuning, for the failure message
};

constexpr uint32_t kStripes = 8;

int32_t wildValue(const LoopWord& w, uint32_t kind, Rng& g) {
  switch (kind % 8) {
    case 0:
      return INT32_MIN;
    case 1:
      return INT32_MAX;
    case 2:
      return w.lo;
    case 3:
      return w.hi;
    case 4:
      return w.lo > INT32_MIN ? w.lo - 1 : w.lo;
    case 5:
      return w.hi < INT32_MAX ? w.hi + 1 : w.hi;
    case 6:
      return -1;
    default:
      return static_cast<int32_t>(g.next() ^ (g.next() << 16));
  }
}

// In- and out-of-stable thresholds (AE tuning words): a sane tuning leaves a
// stable state at no smaller a difference than it enters it.
const size_t kThresholdPairs[][2] = {{932, 933}, {935, 936}, {937, 938},  {937, 939},
                                     {937, 940}, {941, 942}, {1008, 1007}};

// Whether every pair is ordered, a negative threshold reading as 0.
bool thresholdsOrdered(const aetest::Tuning& t) {
  for (const auto& p : kThresholdPairs)
    if (std::max(0, t.word(p[1])) < std::max(0, t.word(p[0]))) return false;
  return true;
}

Draw drawTuning(uint32_t seed) {
  const std::vector<LoopWord>& W = aetest::loopWords();
  Rng g(seed);
  Draw d;
  d.sane = seed % 3 == 0;
  for (const LoopWord& w : W) d.v.push_back(w.valid);
  auto note = [&](size_t i) {
    d.changed += " " + std::to_string(static_cast<int>(W[i].rec)) + ":" + std::to_string(W[i].index) + "=" +
                 std::to_string(d.v[i]);
  };
  if (d.sane) {
    for (size_t i = 0; i < W.size(); ++i)
      if (g.below(4) == 0) {
        d.v[i] = g.in(W[i].lo, W[i].hi);
        if (d.v[i] != W[i].valid) note(i);
      }
    for (const auto& p : kThresholdPairs) {
      size_t in = W.size(), out = W.size();
      for (size_t i = 0; i < W.size(); ++i)
        if (W[i].rec == aetest::Rec::Ae) {
          if (W[i].index == p[0]) in = i;
          if (W[i].index == p[1]) out = i;
        }
      if (d.v[out] < d.v[in]) std::swap(d.v[out], d.v[in]);
    }
    return d;
  }
  if (seed % 3 == 1) {
    const uint32_t n = seed / 3;
    for (size_t i = n % kStripes; i < W.size(); i += kStripes) {
      d.v[i] = wildValue(W[i], static_cast<uint32_t>(i / kStripes + n / kStripes), g);
      note(i);
    }
    return d;
  }
  const uint32_t k = 1 + g.below(6);
  for (uint32_t n = 0; n < k; ++n) {
    const size_t i = g.below(static_cast<uint32_t>(W.size()));
    d.v[i] = g.below(9) == 0 ? g.in(W[i].lo, W[i].hi) : wildValue(W[i], g.next(), g);
    note(i);
  }
  return d;
}

// Scene radiance: the room and the window in one corner (luminance per
// microsecond at unit gains).  Night is dark even at the longest exposure
// (6.1 s); glare is bright even at the shortest (100 us).
enum class End : uint8_t { None, Top, Bottom };
struct Light {
  double room, window;
  End end;  // the end of the table it drives the index to
};
constexpr Light kNight{0.000001, 0.00005, End::Top}, kRoom{0.0004, 0.02, End::None},
    kDaylight{0.01, 0.5, End::None}, kGlare{10, 100, End::Bottom};

// Whether every word of a drawn tuning lies inside its range.
bool inRange(const Draw& d) {
  const std::vector<LoopWord>& W = aetest::loopWords();
  for (size_t i = 0; i < W.size(); ++i)
    if (d.v[i] < W[i].lo || d.v[i] > W[i].hi) return false;
  return true;
}

struct SceneCase {
  const char* name;
  Road road;
  bool oneShot, metering;
  Light first, second;  // the second from frame kChange on
  uint32_t lo, hi;      // index bounds: the whole table or a 2-EV part of it
};

constexpr uint32_t kTop = Rig::kEntries - 1;

const SceneCase kScenes[] = {
    {"normal, still room", Road::Normal, false, false, kRoom, kRoom, 0, kTop},
    {"normal, room to daylight", Road::Normal, false, false, kRoom, kDaylight, 0, kTop},
    {"one-shot, still room", Road::Normal, true, false, kRoom, kRoom, 0, kTop},
    {"metering window, daylight to room", Road::Normal, false, true, kDaylight, kRoom, 0, kTop},
    {"two-exposure HDR, still room", Road::Hdr, false, false, kRoom, kRoom, 0, kTop},
    {"two-exposure HDR, room to daylight", Road::Hdr, false, false, kRoom, kDaylight, 0, kTop},
    {"three-exposure HDR, still daylight", Road::MvHdr, false, false, kDaylight, kDaylight, 0, kTop},
    {"three-exposure HDR, daylight to room", Road::MvHdr, false, false, kDaylight, kRoom, 0, kTop},
    // The index runs to the top of the table at night and to the bottom in
    // glare; on a 2-EV table one step from glare to night spans it.
    {"normal, night to glare on an 8-EV table", Road::Normal, false, false, kNight, kGlare, 40, 120},
    {"normal, glare to night on a 2-EV table", Road::Normal, false, false, kGlare, kNight, 70, 90},
};

constexpr int kFrames = 200;
constexpr int kChange = 80;  // frame of the change of scene
constexpr int kTail = 40;    // frames a settled loop no longer moves in

// The outputs of one frame that the checks follow.
struct Out {
  uint32_t index;
  int32_t ratio, smooth;
};

// Glare clips every block at 255.  The loop sees that it is off target only
// when 255 lies beyond the widest stable band around the target: the larger
// preview threshold in steps of the EV base, plus two levels.  (Found by
// minimising the drawn tunings that held the index at the top in glare,
// seeds 27, 30, 87, 318, 369 and 426 at 20 rounds: each came down to the
// target and one preview stable threshold.)
bool glareBeyondBand(const Rig& rig) {
  const NS3A::AeAlgoIp& ae = rig.ae;
  const uint32_t R = ae.m_u4CWRecommend;
  auto L = [&](uint32_t y) { return static_cast<int64_t>(ae.LumLog2x1000[std::min(y, 1023u)]); };
  const int64_t levels = std::max(L(R + 2) - L(R), L(R) - L(R >= 2 ? R - 2 : 0));
  const int64_t steps = std::max({0, rig.tuning.word(3728 / 4), rig.tuning.word(3732 / 4)});
  const int64_t band = rig.tuning.word(3776 / 4) == 1 ? 0 : steps * ae.m_u4EVBase + levels;
  return L(255) - L(R) > band;
}

// Runs one scene; returns a message for the first fault, empty when none.
// Counts the run in `bothEnds` when the index touched both ends of its table.
std::string runScene(const Draw& d, const SceneCase& sc, size_t* bothEnds = nullptr) {
  Rig rig;
  const std::vector<LoopWord>& W = aetest::loopWords();
  for (size_t i = 0; i < W.size(); ++i) rig.set(W[i], d.v[i]);
  NS3A::AeAlgoIp& ae = rig.ae;
  ae.m_bAEOneShot = sc.oneShot ? 1 : 0;
  if (sc.metering) {
    ae.m_bAEMeteringEnable = 1;
    ae.m_u4MeterWinNum = 1;
    ae.m_MeterWin[0] = AE_METER_WIN_T{2, 6, 3, 8, 1};
  }
  ae.m_u4IndexFMin = ae.m_u4IndexMin = sc.lo;
  ae.m_u4IndexFMax = ae.m_u4IndexMax = sc.hi;
  ae.m_u4IndexF = ae.m_u4Index = ae.m_u4EffectiveIndex = std::min(std::max(ae.m_u4IndexF, sc.lo), sc.hi);
  const bool ordered = thresholdsOrdered(rig.tuning);
  const bool seesGlare = glareBeyondBand(rig);
  std::vector<Out> outs;
  bool top = false, bottom = false;
  const int32_t smoothBefore = ae.PvSmoothRatio;
  for (int f = 0; f < kFrames; ++f) {
    const Light& l = f < kChange ? sc.first : sc.second;
    rig.scene(l.room, l.window);
    const uint32_t before = ae.m_u4IndexF;
    rig.frame(sc.road);
    const std::string at = std::string(sc.name) + ", frame " + std::to_string(f) + ": ";
    // Documented ranges of the outputs.
    if (ae.m_u4IndexF < ae.m_u4IndexFMin || ae.m_u4IndexF > ae.m_u4IndexFMax)
      return at + "index " + std::to_string(ae.m_u4IndexF) + " outside the table";
    const int64_t ev = sc.road == Road::Hdr ? 100 : ae.m_u4EVBase;
    if (ev >= 1 && ev <= 100000 && std::llabs(ae.m_i4EvDiffFrac) > ev)
      return at + "fraction " + std::to_string(ae.m_i4EvDiffFrac) + " beyond one step";
    Out o{ae.m_u4IndexF, 0, 0};
    if (sc.road == Road::Hdr) {
      o.ratio = ae.i4HdrRatio;
      o.smooth = ae.PvSmoothRatio;
      if (o.ratio < 100 || o.ratio > 1600) return at + "HDR ratio " + std::to_string(o.ratio);
      // Whatever the step words, the smoothed ratio walks from where it was
      // towards the stable ratio and no further.
      const int32_t walkFrom = outs.empty() ? smoothBefore : outs.back().smooth;
      if (o.smooth < std::min(walkFrom, ae.PvHdrStableRatio) ||
          o.smooth > std::max(walkFrom, ae.PvHdrStableRatio))
        return at + "smoothed ratio " + std::to_string(o.smooth) + " outside " + std::to_string(walkFrom) +
               " .. " + std::to_string(ae.PvHdrStableRatio);
      if (ae.m_sSEEvSetting.u4ExposureTime > ae.m_sLEEvSetting.u4ExposureTime)
        return at + "short exposure above long";
    } else if (sc.road == Road::MvHdr) {
      // Smoothed or held between the target and the previous ratio.
      o.ratio = ae.i4HdrRatio;
      const int64_t r = static_cast<uint32_t>(o.ratio);
      const int64_t lo = std::min<int64_t>({100, rig.mvRatioTarget, rig.mvPreRatio});
      const int64_t hi = std::max<int64_t>({100, rig.mvRatioTarget, rig.mvPreRatio});
      if (r < lo || r > hi)
        return at + "three-exposure ratio " + std::to_string(r) + " outside " + std::to_string(lo) + ".." +
               std::to_string(hi);
    }
    // A stable flag never stands on a frame whose step moved the exposure.
    // The HDR step takes the flag before its convergence test, so there it
    // holds only with ordered thresholds.
    const int64_t moved = std::llabs(static_cast<int64_t>(ae.m_u4IndexF) - before);
    if (ae.m_bAEStable == 1 && moved > 1 && (sc.road != Road::Hdr || ordered))
      return at + "stable while the index moved " + std::to_string(before) + " -> " +
             std::to_string(ae.m_u4IndexF);
    outs.push_back(o);
    top = top || ae.m_u4IndexF == sc.hi;
    bottom = bottom || ae.m_u4IndexF == sc.lo;
  }
  if (bothEnds != nullptr && top && bottom) ++*bothEnds;
  if (!inRange(d)) return "";
  // A tuning inside the ranges takes the index to the end that night or
  // glare asks for (glare when it sees it), and settles: the last frames
  // keep index and ratios.
  const int ends[] = {kChange - 1, kFrames - 1};
  for (int k = 0; k < 2; ++k) {
    const Light& l = k == 0 ? sc.first : sc.second;
    const int f = ends[k];
    const uint32_t want = l.end == End::Top                   ? sc.hi
                          : l.end == End::Bottom && seesGlare ? sc.lo
                                                              : outs[static_cast<size_t>(f)].index;
    if (outs[static_cast<size_t>(f)].index != want)
      return std::string(sc.name) + ": index " + std::to_string(outs[static_cast<size_t>(f)].index) +
             " at frame " + std::to_string(f) + ", not at the end " + std::to_string(want);
  }
  for (int f = kFrames - kTail; f < kFrames; ++f) {
    const Out& a = outs[static_cast<size_t>(f)];
    const Out& b = outs[kFrames - 1];
    if (a.index != b.index || a.ratio != b.ratio || a.smooth != b.smooth)
      return std::string(sc.name) + ": not settled, frame " + std::to_string(f) + " index " +
             std::to_string(a.index) + "/" + std::to_string(b.index) + " ratio " + std::to_string(a.ratio) +
             "/" + std::to_string(b.ratio) + " smooth " + std::to_string(a.smooth) + "/" +
             std::to_string(b.smooth);
  }
  return "";
}

// The words of a failing tuning that its fault still needs: each word put
// back to its valid value in turn, and kept there when the fault remains.
std::string minimalWords(const Draw& d, const SceneCase& sc) {
  const std::vector<LoopWord>& W = aetest::loopWords();
  Draw m = d;
  for (size_t i = 0; i < W.size(); ++i) {
    if (m.v[i] == W[i].valid) continue;
    Draw t = m;
    t.v[i] = W[i].valid;
    if (!runScene(t, sc).empty()) m = t;
  }
  std::string words;
  for (size_t i = 0; i < W.size(); ++i)
    if (m.v[i] != W[i].valid)
      words += " " + std::to_string(static_cast<int>(W[i].rec)) + ":" + std::to_string(W[i].index) + "=" +
               std::to_string(m.v[i]);
  return words;
}

void dropLine(void*, int, const char*, const char*) {}

TEST(AeTuningSpace, LoopsStayDefinedInRangeTruthfulAndSettle) {
  // Drawn tunings make many error lines; none is checked here.
  platform_log_set_sink(dropLine, nullptr);
  const uint32_t seeds = camtest::TuningSeeds(24);
  size_t sane = 0, runs = 0, settleRuns = 0, bothEnds = 0;
  bool minimised = false;
  for (uint32_t seed = 1; seed <= seeds; ++seed) {
    const Draw d = drawTuning(seed);
    sane += d.sane ? 1 : 0;
    for (const SceneCase& sc : kScenes) {
      const std::string fault = runScene(d, sc, &bothEnds);
      ++runs;
      settleRuns += inRange(d) ? 1 : 0;
      // The first fault of a tuning inside the ranges comes with the words it needs.
      std::string needs;
      if (!fault.empty() && inRange(d) && !minimised) {
        minimised = true;
        const std::string words = minimalWords(d, sc);
        needs = words.empty() ? ", fails with the valid tuning too" : ", needs" + words;
      }
      EXPECT_EQ(fault, "") << "seed " << seed << (inRange(d) ? " (in range)" : "") << ", words" << d.changed
                           << needs;
    }
  }
  platform_log_set_sink(nullptr, nullptr);
  printf("%zu runs, %zu checked for settling, %zu with the index at both ends of its table\n", runs,
         settleRuns, bothEnds);
  EXPECT_GT(sane, 0u);
}

}  // namespace
