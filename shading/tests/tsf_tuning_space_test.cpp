// The temporal engine over its tuning space: words at the extremes the
// set-up accepts, and drawn tunings run frame by frame in closed loop on
// still scenes and a change of light, with their outputs kept in range and
// normal-range tunings settling.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "camera_test_support.h"
#include "camera_tuning_draw.h"
#include "tsf_scenes.h"

namespace {

using namespace tsftest;

// Statistics of 40 x 30 blocks keep a frame cheap under the sanitizers.
constexpr int kSpaceStatW = 40, kSpaceStatH = 30;
// EXIF words: the solution with the prior, the frame weights, the default
// coefficients as set up.
constexpr int kExifPriorCr = 18, kExifPriorCb = 26, kExifWeightsFirst = 108, kExifWeightsLast = 120;
constexpr int kExifCrDef0 = 210, kExifCbDef0 = 218;

using Exifs = std::vector<std::vector<int>>;

std::unique_ptr<TsfSession> NewSession() {
  auto s = std::make_unique<TsfSession>();
  s->rig.SetStatSize(kSpaceStatW, kSpaceStatH);
  return s;
}

// ---------------------------------------------------------------- extreme words

using Tune = std::function<void(TsfSession&)>;

// Six grey-card frames in closed loop: each frame's EXIF record and the last table.
struct Frames {
  Exifs exif;
  std::vector<uint32_t> table;
};

Frames RunGreyCard(const Tune& tune) {
  Frames r;
  std::unique_ptr<TsfSession> s = NewSession();
  tune(*s);
  EXPECT_TRUE(s->Start());
  for (int f = 0; f < 6; ++f) {
    EXPECT_TRUE(s->Frame(s->Capture(UnitLens(), GreyCard()))) << "frame " << f;
    r.exif.emplace_back(s->last.ExifData.i4Data, s->last.ExifData.i4Data + 303);
  }
  r.table = s->applied;
  return r;
}

void SetOrCorrection(TsfSession& s) {
  s.rig.init.EnableORCorrection = 1;
  s.rig.tuning.w[411] = 100;  // OR_LV2
}

// Each row sets words at the int limits (or where a product of them passes
// 64 bits), runs grey-card frames and checks what the words must give: the
// table and final coefficients of an equivalent tuning, or its own check.
TEST(TsfExtremeWords, SpotsAtTheIntLimits) {
  camtest::LogCapture quiet;
  const Tune plain = [](TsfSession&) {};
  const std::vector<uint32_t> corrected = RunGreyCard(plain).table;
  struct Row {
    const char* name;
    Tune tune;
    Tune same_as;  // null: no equivalent tuning
    std::function<void(const Frames&)> check;
  };
  const Row rows[] = {
      // 15 x INT32_MAX x 3e8 passes 2^63 at set-up; the cb prior diagonal
      // (15 x INT32_MAX x 256) passes 32 bits, so the cb system has no
      // solution with the prior, and the cr system, without prior terms,
      // solves as without prior.
      {"PRIOR 15, CB_ISS[0] INT32_MAX, CB_MEAN[0] 3e8",
       [](TsfSession& s) {
         s.rig.tuning.w[54] = 15;
         s.rig.tuning.CB_ISS()[0] = INT32_MAX;
         s.rig.tuning.CB_MEAN()[0] = 300000000;
       },
       nullptr,
       [](const Frames& r) {
         for (const auto& e : r.exif) {
           for (int i = 0; i < 8; ++i) {
             EXPECT_EQ(e[kExifPriorCb + i], 0) << "cb " << i;
             EXPECT_EQ(e[kExifPriorCr + i], e[2 + i]) << "cr " << i;
           }
           // The cb solution without prior is still there.
           EXPECT_TRUE(std::any_of(e.begin() + 10, e.begin() + 18, [](int c) { return std::abs(c) > 100; }));
         }
       }},
      // The raw word's weight (2^27 - 1) x ISS x mean passes 2^63 at set-up.
      // Frames take the rewritten word (PRIOR AND 15) x 17 and, with the day
      // weight 16, the solution without prior: the tests' tuning's result.
      {"PRIOR INT32_MAX, CR_ISS 100, CR_MEAN 1e9",
       [](TsfSession& s) {
         s.rig.tuning.w[54] = INT32_MAX;
         for (int i = 0; i < 8; ++i) {
           s.rig.tuning.CR_ISS()[i] = 100;
           s.rig.tuning.CR_MEAN()[i] = 1000000000;
         }
       },
       plain, [](const Frames& r) { EXPECT_EQ(r.exif.back()[120], 16); }},
      // HIGH_THRE - 4 passes INT32_MIN; modulo 2^32 bit 3 is set (wide mode)
      // and the upper limit is negative: no cell is valid, every
      // coefficient is 0.
      {"HIGH_THRE INT32_MIN", [](TsfSession& s) { s.rig.tuning.w[52] = INT32_MIN; }, nullptr,
       [](const Frames& r) {
         for (const auto& e : r.exif) {
           EXPECT_EQ(e[0], 0);
           EXPECT_EQ(e[1], 0);
           for (int i = 0; i < 16; ++i) EXPECT_EQ(e[kExifFinal + i], 0) << i;
         }
       }},
      {"HIGH_THRE INT32_MIN + 3", [](TsfSession& s) { s.rig.tuning.w[52] = INT32_MIN + 3; }, nullptr,
       [](const Frames& r) {
         for (const auto& e : r.exif) EXPECT_EQ(e[0] + e[1], 0);
       }},
      // A prior diagonal term beyond 32 bits (11 x INT32_MAX x 256): the cb
      // system with the prior has no solution and, with the day weight 0,
      // the cb correction is 0 on every frame.  (Wrapped to -2816, the term
      // made the system near-singular: cb[7] near +-11,940, its sign
      // changing from frame to frame.)
      {"PRIOR 11, CB_ISS[7] INT32_MAX, CB_MEAN[7] -356, day weight 0",
       [](TsfSession& s) {
         s.rig.tuning.w[54] = 11;
         s.rig.tuning.CB_ISS()[7] = INT32_MAX;
         s.rig.tuning.CB_MEAN()[7] = -356;
         SetDayWeightZero(s.rig.tuning);
       },
       nullptr,
       [](const Frames& r) {
         for (const auto& e : r.exif) {
           EXPECT_EQ(e[120], 0);  // day weight
           for (int i = 0; i < 8; ++i) {
             EXPECT_EQ(e[kExifPriorCb + i], 0) << i;
             EXPECT_EQ(e[kExifFinal + 8 + i], 0) << i;
           }
         }
       }},
      // The colour-ratio correction negates the default coefficients: at
      // INT32_MIN the negation saturates, as at INT32_MIN + 1.
      {"OR correction, CR_DEF[3] and CB_DEF[5] INT32_MIN",
       [](TsfSession& s) {
         SetOrCorrection(s);
         s.rig.tuning.CR_DEF()[3] = INT32_MIN;
         s.rig.tuning.CB_DEF()[5] = INT32_MIN;
       },
       [](TsfSession& s) {
         SetOrCorrection(s);
         s.rig.tuning.CR_DEF()[3] = INT32_MIN + 1;
         s.rig.tuning.CB_DEF()[5] = INT32_MIN + 1;
       },
       nullptr},
      // Blue-dominance thresholds at INT32_MAX with a blue gain at INT32_MAX
      // (a product of 2^80): no level is reached, as with thresholds of 2^30.
      {"OR correction, OR_B_TH0..3 INT32_MAX, blue gain INT32_MAX",
       [](TsfSession& s) {
         SetOrCorrection(s);
         for (int i = 0; i < 4; ++i) s.rig.tuning.w[414 + i] = INT32_MAX;
         s.awb[2] = INT32_MAX;
       },
       [](TsfSession& s) {
         SetOrCorrection(s);
         for (int i = 0; i < 4; ++i) s.rig.tuning.w[414 + i] = 1 << 30;
         s.awb[2] = INT32_MAX;
       },
       nullptr},
      // Default coefficients projected from a table in effect with colour
      // (the engine's own after a grey card), plus PCD at the int limits,
      // saturate.
      {"IsUnitOverwriteDefault 2, PCD INT32_MAX (cr) and INT32_MIN (cb)",
       [&corrected](TsfSession& s) {
         s.rig.base = corrected;
         s.rig.init.pBaseTbl = s.rig.base.data();
         s.rig.tuning.w[1] = 2;
         for (int k = 0; k < 8; ++k) {
           s.rig.tuning.w[34 + k] = INT32_MAX;
           s.rig.tuning.w[42 + k] = INT32_MIN;
         }
       },
       nullptr,
       [](const Frames& r) {
         for (int k = 0; k < 8; ++k) {  // CR_DEF and CB_DEF as set up
           EXPECT_GT(r.exif[0][kExifCrDef0 + k], 1 << 30) << k;
           EXPECT_LT(r.exif[0][kExifCbDef0 + k], -(1 << 30)) << k;
         }
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Frames r = RunGreyCard(row.tune);
    ASSERT_EQ(r.exif.size(), 6u);
    if (row.same_as) {
      const Frames same = RunGreyCard(row.same_as);
      EXPECT_EQ(r.table, same.table);
      for (size_t f = 0; f < r.exif.size(); ++f) {
        for (int i = 0; i < 16; ++i)
          EXPECT_EQ(r.exif[f][kExifFinal + i], same.exif[f][kExifFinal + i]) << f << "," << i;
      }
    }
    if (row.check) row.check(r);
  }
}

// ---------------------------------------------------------------- drawn tunings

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

// How a word is drawn: inside its normal range, on an edge of it, at the
// int limits (the accepted range's edges for words the set-up checks), or
// any value the set-up accepts.
enum Kind { kInside, kEdge, kLimit, kAny, kKinds };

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

struct Word {
  std::string name;
  int index;     // tuning word, or a Field
  int lo, hi;    // normal range
  bool any_int;  // the set-up accepts every int (else lo..hi only)
};

// Every word the per-frame loop reads, with its normal range.
std::vector<Word> LoopWords() {
  std::vector<Word> v = {
      {"IsUnitOverwriteDefault", 1, 0, 2, true},
      {"THRE_CR", 50, 20, 255, true},
      {"THRE_CB", 51, 20, 255, true},
      {"HIGH_THRE", 52, (16 << 4) | 4, (255 << 4) | 15, true},
      {"LOW_THRE", 53, 0, (8 << 8) | 63, true},
      {"PRIOR", 54, 0, 15, true},
      {"FULL_PERC", 55, 0, 100, true},
      {"OFF_PERC", 56, 0, 100, true},
      {"OR_LV1", 410, 0, 100, true},
      {"OR_LV2", 411, 0, 200, true},
      {"OR_CCT1", 412, 2000, 6500, true},
      {"OR_CCT2", 413, 2500, 7500, true},
      {"OR_Y_TH", 418, 0, 1000, true},
      {"TS_TS", kTsTs, 0, 1, false},
      {"MA_NUM", kMaNum, 3, 10, false},
      {"EnableORCorrection", kOrCorr, 0, 1, true},
      {"EnableSL2", kSl2, 0, 2, false},
      {"Raw16_9Mode", kRaw16_9, 0, 1, false},
      {"BayerOrder", kBayer, 0, 3, false},
      {"LV", kLv, 0, 200, true},
      {"CCT", kCct, 2000, 8000, true},
      {"FluoIdx", kFluo, 0, 10, true},
      {"DayFluoIdx", kDayFluo, 0, 10, true},
      {"AwbGainR", kAwbR, 256, 2048, true},
      {"AwbGainG", kAwbG, 256, 2048, true},
      {"AwbGainB", kAwbB, 256, 2048, true},
  };
  const char* dl[16] = {"DL_CCT_ST", "DL_CCT_UC", "DL_LV_ST", "DL_LV_UC", "DL_FI_ST", "DL_FI_UC",
                        "DL_H1",     "DL_H2",     "DL_B1",    "DL_B2",    "DL_BLV1",  "DL_BLV2",
                        "DL_S1",     "DL_S2",     "DL_SLV1",  "DL_SLV2"};
  const int dl_lo[16] = {2000, 2500, 0, 10, 0, 1, 0, 100, -500, -400, 0, 10, 0, 100, 0, 10};
  const int dl_hi[16] = {6500, 8000, 100, 200, 5, 10, 1500, 3000, 0, 500, 100, 200, 800, 2000, 100, 200};
  for (int i = 0; i < 16; ++i) v.push_back({dl[i], 2 + i, dl_lo[i], dl_hi[i], true});
  for (int i = 0; i < 16; ++i) v.push_back({"PCD[" + std::to_string(i) + "]", 34 + i, -2000, 2000, true});
  const char* tables[10] = {"CR_MEAN", "CR_ISS", "CB_MEAN", "CB_ISS", "CR_DEF",
                            "CB_DEF",  "CR_UB",  "CR_LB",   "CB_UB",  "CB_LB"};
  const int t_lo[10] = {-3000, 0, -3000, 0, -3000, -3000, 0, -30000, 0, -30000};
  const int t_hi[10] = {3000, 300000, 3000, 300000, 3000, 3000, 30000, 0, 30000, 0};
  for (int t = 0; t < 10; ++t)
    for (int i = 0; i < 8; ++i)
      v.push_back(
          {std::string(tables[t]) + "[" + std::to_string(i) + "]", 57 + 8 * t + i, t_lo[t], t_hi[t], true});
  for (int i = 0; i < 16; ++i) v.push_back({"vec[" + std::to_string(i) + "]", 137 + i, -100, 100, true});
  // The coefficient map: its diagonal and the first off-diagonal words.
  for (int i = 0; i < 16; ++i)
    v.push_back({"lut[" + std::to_string(17 * i) + "]", 153 + 17 * i, 200, 300, true});
  for (int i = 0; i < 15; ++i)
    v.push_back({"lut[" + std::to_string(17 * i + 1) + "]", 154 + 17 * i, -20, 20, true});
  const struct {
    int i, lo, hi;
  } ds[] = {{10, 0, 4},     {11, 0, 64},   {12, 0, 64},  {20, 0, 3},  {21, 50, 1000}, {22, 50, 1000},
            {23, 50, 1000}, {30, 10, 20},  {31, 10, 20}, {32, 0, 10}, {33, 10, 20},   {34, 10, 20},
            {35, 0, 10},    {36, 0, 100},  {37, 0, 100}, {38, 0, 15}, {39, 0, 20},    {40, 0, 100},
            {41, 0, 100},   {100, 0, 128}, {600, 0, 128}};  // the last two: slopes of cells
  for (const auto& d : ds) v.push_back({"OR_DS[" + std::to_string(d.i) + "]", 420 + d.i, d.lo, d.hi, true});
  for (int i = 0; i < 4; ++i) v.push_back({"OR_B_TH" + std::to_string(i), 414 + i, 0, 64, true});
  return v;
}

int32_t DrawValue(Draw& d, const Word& w, Kind k) {
  switch (k) {
    case kInside:
      return d.Range(w.lo, w.hi);
    case kEdge:
      return d.Chance(50) ? w.lo : w.hi;
    case kLimit:
      if (!w.any_int) return d.Chance(50) ? w.lo : w.hi;
      return d.Chance(50) ? INT32_MIN : INT32_MAX;
    default:
      return w.any_int ? static_cast<int32_t>(d.Next()) : d.Range(w.lo, w.hi);
  }
}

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

// A scene of the table: a still scene, or a change of light at kChangeAt.
struct SceneRow {
  const char* name;
  Scene scene;
  bool light_change;
  bool settles;  // normal-range tunings must settle on it
};

constexpr int kFrames = 32, kChangeAt = 16, kSettleFrames = 8, kSettleUnits = 50;

// Checks of one frame's outputs against the documented ranges.
void CheckOutputs(const TsfSession& s, const std::string& where) {
  const int32_t* e = s.last.ExifData.i4Data;
  EXPECT_TRUE(e[0] >= 0 && e[0] <= 100 && e[1] >= 0 && e[1] <= 100)
      << where << ": valid shares " << e[0] << ", " << e[1];
  for (int i = kExifWeightsFirst; i <= kExifWeightsLast; ++i) {
    ASSERT_TRUE(e[i] >= 0 && e[i] <= 16) << where << ": weight word " << i << " = " << e[i];
  }
  // The bounds apply in bounds mode 0 (and in mode 2 with CR_DEF[6] above 0).
  const TuningWords& t = s.rig.tuning;
  const int mode = t.w[52] & 3;
  if (mode == 0 || (mode == 2 && t.w[89 + 6] > 0)) {
    for (int i = 0; i < 16; ++i) {
      const int32_t lb = i < 8 ? t.w[113 + i] : t.w[129 + i - 8],
                    ub = i < 8 ? t.w[105 + i] : t.w[121 + i - 8];
      const int32_t c = e[kExifFinal + i];
      ASSERT_TRUE(c >= std::min(lb, ub) && c <= std::max(lb, ub))
          << where << ": coefficient " << i << " = " << c << " outside " << lb << ".." << ub;
    }
  }
  // The table: every channel's gain a positive gain of at most 16x, at the
  // centres of every third cell across and down.
  for (int y = 1; y < kH; y += 3) {
    for (int x = 1; x < kW; x += 3) {
      const double px = (x + 0.5) * (kRawW / 2.0) / kW, py = (y + 0.5) * (kRawH / 2.0) / kH;
      for (int ch = 0; ch < 4; ++ch) {
        const double g = EvalTable(s.applied.data(), s.rig.param, px, py, ch);
        ASSERT_TRUE(std::isfinite(g) && g > 0.0 && g <= 16.0)
            << where << ": table gain " << g << " at cell " << x << "," << y << " channel " << ch;
      }
    }
  }
}

// Largest spread of any final coefficient over the given frames.
int CoefficientSpread(const std::vector<std::vector<int>>& coefs) {
  int spread = 0;
  for (int i = 0; i < 16; ++i) {
    int lo = INT32_MAX, hi = INT32_MIN;
    for (const auto& c : coefs) {
      lo = std::min(lo, c[i]);
      hi = std::max(hi, c[i]);
    }
    spread = std::max(spread, hi - lo);
  }
  return spread;
}

// Words an extreme tuning draws.
constexpr int kExtremeWords = 16;

// Tunings drawn from the tests' valid tuning, per fixed seed: every third
// seed a normal-range tuning (every word of the settling soak drawn), the
// others sixteen words of the whole loop, each inside its normal range, on
// an edge of it, at the int limits or anywhere the set-up accepts.  Each
// runs every scene of the table in closed loop; every frame's outputs stay
// in range, and normal-range tunings settle on the scenes that say so.
TEST(TsfTuningSpace, DrawnTuningsOnScenes) {
  camtest::LogCapture quiet;
  Golden golden{};
  ASSERT_TRUE(GoldenFromGreyCard(Lens{}, &golden));
  const std::vector<Word> words = LoopWords();
  // The landscape, and the grey card after the change of light, can still
  // swing where the applied table moves cells in and out of the valid set
  // (wide mode); until that settles, those rows check ranges only.
  const SceneRow scenes[] = {
      {"grey card", GreyCard(), false, true},
      {"landscape", Landscape(), false, false},
      {"light change", GreyCard(), true, false},
  };
  std::set<std::string> drawn;
  int tunings = 0;
  const int seeds = static_cast<int>(camtest::TuningSeeds(12));
  for (int seed = 1; seed <= seeds; ++seed) {
    const bool normal = seed % 3 == 0;
    // The tuning's draws, applied to a fresh session per scene.
    Draw d(static_cast<uint64_t>(seed));
    Draws set;
    std::string what;
    if (normal) {
      set = DrawNormal(d, golden);
      what = "normal range";
    } else {
      // Half the extreme tunings run the colour-ratio correction, whose
      // words act only with it (and OR_LV2 set).
      if (d.Chance(50)) {
        set.emplace_back(kOrCorr, 1);
        set.emplace_back(411, 100);
        what += "EnableORCorrection=1 OR_LV2=100 ";
      }
      for (int k = 0; k < kExtremeWords; ++k) {
        const Word& w = words[d.Next() % words.size()];
        const Kind kind = static_cast<Kind>(d.Next() % kKinds);
        const int32_t v = DrawValue(d, w, kind);
        set.emplace_back(w.index, v);
        drawn.insert(w.name);
        what += w.name + "=" + std::to_string(v) + " ";
      }
    }
    ++tunings;
    for (const SceneRow& row : scenes) {
      const std::string where = "seed " + std::to_string(seed) + " (" + what + "), " + row.name;
      SCOPED_TRACE(where);
      std::unique_ptr<TsfSession> s = NewSession();
      for (const auto& p : set) SetWord(*s, p.first, p.second);
      // OR correction needs OR_LV2: a tuning without it is refused.
      const bool refused = s->rig.init.EnableORCorrection == 1 && s->rig.tuning.w[411] == 0;
      ASSERT_EQ(s->Start(), !refused);
      if (refused) continue;
      std::vector<std::vector<int>> coefs;
      for (int f = 0; f < kFrames; ++f) {
        const bool after = row.light_change && f >= kChangeAt;
        if (after) s->cct = 2850;
        ASSERT_TRUE(s->Frame(s->Capture(after ? WarmLens() : UnitLens(), row.scene))) << "frame " << f;
        ASSERT_NO_FATAL_FAILURE(CheckOutputs(*s, where + ", frame " + std::to_string(f)));
        coefs.emplace_back(s->last.ExifData.i4Data + kExifFinal, s->last.ExifData.i4Data + kExifFinal + 16);
      }
      if (normal && row.settles) {
        const std::vector<std::vector<int>> tail(coefs.end() - kSettleFrames, coefs.end());
        EXPECT_LE(CoefficientSpread(tail), kSettleUnits) << "coefficients still move over the last frames";
      }
    }
  }
  std::printf("[ tuning space ] %d tunings (%d of normal range), %zu distinct words drawn of %zu\n", tunings,
              seeds / 3, drawn.size(), words.size());
}

}  // namespace
