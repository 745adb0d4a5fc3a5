// Drawn tunings of the temporal engine shared by the tuning-space test and
// the landscape soak: the generator, the normal-range draw and its words.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "tsf_scenes.h"

namespace tsftest {

// A small deterministic generator (splitmix64), started from the hashed
// seed, so that the seeds' sequences are unrelated.
class Draw {
 public:
  explicit Draw(uint64_t seed) : s_(Mix(seed + 0x9E3779B97F4A7C15ull)) {}
  uint32_t Next() { return static_cast<uint32_t>(Mix(s_ += 0x9E3779B97F4A7C15ull) >> 32); }
  // lo..hi inclusive.
  int Range(int lo, int hi) {
    const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(hi) - lo) + 1;
    return static_cast<int>(lo + static_cast<int64_t>(Next() % span));
  }
  bool Chance(int percent) { return static_cast<int>(Next() % 100) < percent; }

 private:
  static uint64_t Mix(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint64_t s_;
};

// Words of the init record and the frame, besides the tuning array's.
enum Field {
  kTsTs = -1,
  kMaNum = -2,
  kOrCorr = -3,
  kSl2 = -4,
  kRaw16_9 = -5,
  kBayer = -6,
  kLv = -7,
  kCct = -8,
  kFluo = -9,
  kDayFluo = -10,
  kAwbR = -11,
  kAwbG = -12,
  kAwbB = -13
};

// Sets a word of the session's tuning, init record or frame.
void SetWord(TsfSession& s, int index, int32_t v) {
  QVN_TSF_INIT_INFO_STRUCT& init = s.rig.init;
  switch (index) {
    case kTsTs:
      init.TS_TS = static_cast<uint8_t>(v);
      break;
    case kMaNum:
      init.MA_NUM = static_cast<uint8_t>(v);
      break;
    case kOrCorr:
      init.EnableORCorrection = v;
      break;
    case kSl2:
      init.EnableSL2 = static_cast<uint32_t>(v);
      break;
    case kRaw16_9:
      init.Raw16_9Mode = static_cast<uint8_t>(v);
      break;
    case kBayer:
      init.BayerOrder = static_cast<uint32_t>(v);
      break;
    case kLv:
      s.lv = v;
      break;
    case kCct:
      s.cct = v;
      break;
    case kFluo:
      s.fluo = v;
      break;
    case kDayFluo:
      s.day_fluo = v;
      break;
    case kAwbR:
      s.awb[0] = v;
      break;
    case kAwbG:
      s.awb[1] = v;
      break;
    case kAwbB:
      s.awb[2] = v;
      break;
    default:
      s.rig.tuning.w[index] = v;
      break;
  }
}

// Words to set, by SetWord index, and their values.
using Draws = std::vector<std::pair<int, int32_t>>;

// A normal-range tuning: the words and ranges of the settling soak, each
// inside its range or on an edge.
Draws DrawNormal(Draw& d, const Golden& g) {
  auto pick = [&d](int lo, int hi) { return d.Chance(80) ? d.Range(lo, hi) : (d.Chance(50) ? lo : hi); };
  Draws v;
  const bool wide = d.Chance(50);
  v.emplace_back(52, (pick(16, wide ? 63 : 255) << 4) | (wide ? 12 : 4) | pick(0, 3));  // HIGH_THRE
  v.emplace_back(53, (pick(0, 8) << 8) | pick(0, 63));                                  // LOW_THRE
  v.emplace_back(50, pick(20, 255));                                                    // THRE_CR
  v.emplace_back(51, pick(20, 255));                                                    // THRE_CB
  v.emplace_back(54, pick(0, 15));                                                      // PRIOR
  const int full = pick(0, 100);
  v.emplace_back(55, full);           // FULL_PERC
  v.emplace_back(56, pick(0, full));  // OFF_PERC
  const int bounds = pick(10, 100), iss[2] = {pick(0, 300000), pick(0, 300000)};
  const bool golden_bounds = d.Chance(50);
  for (int i = 0; i < 8; ++i) {
    const int32_t gm[2] = {g.cr[i], g.cb[i]};
    const int mean[2] = {57, 73}, iss_at[2] = {65, 81}, ub[2] = {105, 121}, lb[2] = {113, 129};
    for (int c = 0; c < 2; ++c) {
      const int tenth = std::abs(gm[c]) / 10, half = std::abs(gm[c]) * bounds / 100;
      v.emplace_back(mean[c] + i, gm[c] + pick(-tenth, tenth));
      v.emplace_back(iss_at[c] + i, iss[c]);
      v.emplace_back(lb[c] + i, golden_bounds ? gm[c] - half : -30000);
      v.emplace_back(ub[c] + i, golden_bounds ? gm[c] + half : 30000);
    }
  }
  const int dl = d.Range(0, 2);
  if (dl == 1) {
    for (int i = 0; i < 6; ++i) v.emplace_back(2 + i, INT32_MAX);  // day weight 0 (SetDayWeightZero)
  } else if (dl == 2) {
    // Ramps in rising order; bit 0 of DL_BLV1 (a switch) clear.
    const int lo[8] = {2500, 0, 0, 0, -300, 0, 0, 0}, span[8] = {2000, 80, 3, 1000, 300, 80, 500, 80};
    for (int i = 0; i < 8; ++i) {
      int start = pick(lo[i], lo[i] + span[i]);
      if (i == 5) start &= ~1;
      v.emplace_back(2 + 2 * i, start);
      v.emplace_back(3 + 2 * i, start + pick(1, span[i]));
    }
  }
  v.emplace_back(430, d.Chance(50) ? 0 : pick(2, 4));  // OR_DS[10]: refinement passes
  v.emplace_back(431, pick(0, 64));
  v.emplace_back(432, pick(0, 64));
  v.emplace_back(440, pick(0, 3));  // OR_DS[20]: pre-filter
  for (int i = 441; i <= 443; ++i) v.emplace_back(i, pick(50, 1000));
  if (d.Chance(25)) v.emplace_back(96, (pick(1, 4) << 12) | (pick(0, 15) << 8));  // CR_DEF[7]: adaptive prior
  v.emplace_back(kTsTs, d.Range(0, 1));
  v.emplace_back(kMaNum, pick(3, 10));
  return v;
}

// The word (or group of words) of a normal-range draw that `index` sets, for
// naming the word that keeps a run from settling.
inline const char* DrawnWordName(int index) {
  struct Span {
    int first, last;
    const char* name;
  } static const spans[] = {
      {50, 50, "THRE_CR"},        {51, 51, "THRE_CB"},        {52, 52, "HIGH_THRE"},
      {53, 53, "LOW_THRE"},       {54, 54, "PRIOR"},          {55, 55, "FULL_PERC"},
      {56, 56, "OFF_PERC"},       {57, 64, "CR_MEAN"},        {65, 72, "CR_ISS"},
      {73, 80, "CB_MEAN"},        {81, 88, "CB_ISS"},         {96, 96, "CR_DEF[7]"},
      {105, 120, "CR_UB/CR_LB"},  {121, 136, "CB_UB/CB_LB"},  {2, 17, "DL_ words"},
      {430, 430, "OR_DS[10]"},    {431, 431, "OR_DS[11]"},    {432, 432, "OR_DS[12]"},
      {440, 440, "OR_DS[20]"},    {441, 443, "OR_DS[21-23]"}, {kTsTs, kTsTs, "TS_TS"},
      {kMaNum, kMaNum, "MA_NUM"},
  };
  for (const Span& sp : spans) {
    if (index >= sp.first && index <= sp.last) return sp.name;
  }
  return "other";
}

}  // namespace tsftest
