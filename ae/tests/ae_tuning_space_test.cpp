// Tuning space: the words the exposure loops depend on drawn over their
// whole range, each tuning run in closed loop on still and changing scenes
// through the normal, two-exposure and three-exposure roads.
#include <gtest/gtest.h>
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
// rest set one to six words picked at random to wild values.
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

struct SceneCase {
  const char* name;
  Road road;
  bool oneShot, metering, change;
};

const SceneCase kScenes[] = {
    {"normal, still room", Road::Normal, false, false, false},
    {"normal, room to daylight", Road::Normal, false, false, true},
    {"one-shot, still room", Road::Normal, true, false, false},
    {"metering window, daylight to room", Road::Normal, false, true, true},
    {"two-exposure HDR, still room", Road::Hdr, false, false, false},
    {"two-exposure HDR, room to daylight", Road::Hdr, false, false, true},
    {"three-exposure HDR, still room", Road::MvHdr, false, false, false},
    {"three-exposure HDR, daylight to room", Road::MvHdr, false, false, true},
};

constexpr int kFrames = 240;  // a change of scene comes at half
constexpr int kTail = 40;     // frames a settled loop no longer moves in

// The outputs of one frame that the checks follow.
struct Out {
  uint32_t index;
  int32_t ratio, smooth;
};

// Runs one scene; returns a message for the first fault, empty when none.
std::string runScene(const Draw& d, const SceneCase& sc) {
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
  const bool ordered = thresholdsOrdered(rig.tuning);
  const bool darkFirst = sc.road != Road::MvHdr && !sc.metering;
  std::vector<Out> outs;
  for (int f = 0; f < kFrames; ++f) {
    const bool second = sc.change && f >= kFrames / 2;
    if (darkFirst != second) {
      rig.scene(0.0004, 0.02);
    } else {
      rig.scene(0.01, 0.5);
    }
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
  }
  if (!d.sane) return "";
  // A sane tuning settles: the last frames keep index and ratios.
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

void dropLine(void*, int, const char*, const char*) {}

TEST(AeTuningSpace, LoopsStayDefinedInRangeTruthfulAndSettle) {
  // Drawn tunings make many error lines; none is checked here.
  platform_log_set_sink(dropLine, nullptr);
  const uint32_t seeds = camtest::TuningSeeds(24);
  size_t sane = 0;
  for (uint32_t seed = 1; seed <= seeds; ++seed) {
    const Draw d = drawTuning(seed);
    sane += d.sane ? 1 : 0;
    for (const SceneCase& sc : kScenes) {
      const std::string fault = runScene(d, sc);
      EXPECT_EQ(fault, "") << "seed " << seed << (d.sane ? " (sane)" : "") << ", words" << d.changed;
    }
  }
  platform_log_set_sink(nullptr, nullptr);
  EXPECT_GT(sane, 0u);
}

}  // namespace
