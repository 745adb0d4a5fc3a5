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
#include "tsf_tuning_draw.h"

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
       plain,
       [](const Frames& r) {
         for (const auto& e : r.exif) EXPECT_EQ(e[120], 16);
       }},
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

// How a word is drawn: inside its normal range, on an edge of it, at the
// int limits (the accepted range's edges for words the set-up checks), or
// any value the set-up accepts.
enum Kind { kInside, kEdge, kLimit, kAny, kKinds };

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

// A scene of the table: a still scene, or a change of light at kChangeAt,
// run for `frames` frames.
struct SceneRow {
  const char* name;
  Scene scene;
  bool light_change;
  int frames;
};

// Where the estimation leaves its validity maps in the caller's working
// buffer (the core carves the buffer alike for every engine of the same
// statistics size); the frame weights reuse them after the estimation.
struct MapProbe {
  size_t cr = 0, cb = 0;
  bool ok = false;
  MapProbe() {
    CoreRig rig(kSpaceStatW, kSpaceStatH);
    if (!rig.Bind()) return;
    cr = static_cast<size_t>(reinterpret_cast<uint8_t*>(rig.core->m_pi4MapCr) - rig.work.data());
    cb = static_cast<size_t>(reinterpret_cast<uint8_t*>(rig.core->m_pi4MapCb) - rig.work.data());
    ok = true;
  }
  const int32_t* Map(const TsfSession& s, bool blue) const {
    return reinterpret_cast<const int32_t*>(s.rig.work.data() + (blue ? cb : cr));
  }
};

// Cells measured at full scale stay out of the estimate, whatever the
// applied table's ratio divides them down to.  A cell counts as measured at
// full scale in a channel when every statistics block the pre-filter (half-
// width up to 8) or the small average reaches from it is at 4095: the cell
// then reads in the top 256th of the 16-bit range.  After the estimation
// the cell is 0 in the cr map when at full scale in R or G, and in the cb
// map when in B or G.  Only cells whose four neighbours are also at full
// scale are read, as the map cleaning fills a hole among valid cells.  Applies while the upper limit
// lies in its normal range and the levels are 16 times the block means
// (wide mode or the small average); returns the cells checked.
int CheckFullScaleCellsOut(const TsfSession& s, const std::vector<uint16_t>& stats, const MapProbe& probe,
                           const std::string& where) {
  const TuningWords& t = s.rig.tuning;
  const int32_t high = t.w[52];
  const bool wide = ((static_cast<uint32_t>(high) - 4u) & 8u) != 0;
  if ((high >> 4) > (wide ? 63 : 255)) return 0;
  const bool small_average = t.w[420 + 20] == 3;
  if (!wide && !small_average) return 0;
  const int reach = small_average ? 1 : std::max(1, (t.w[53] >> 8) & 0xFF);
  if (reach > 8) return 0;
  constexpr int SW = kSpaceStatW, SH = kSpaceStatH;
  static_assert(SW == kW && SH == kH, "one statistics block per cell");
  if (std::find(stats.begin(), stats.end(), 4095) == stats.end()) return 0;
  // Blocks below full scale per channel, summed over the statistics from
  // the top left corner.
  int below[3][SH + 1][SW + 1] = {};
  for (int c = 0; c < 3; ++c) {
    for (int y = 0; y < SH; ++y) {
      for (int x = 0; x < SW; ++x) {
        const int b = stats[4 * (y * SW + x) + c] < 4095;
        below[c][y + 1][x + 1] = b + below[c][y][x + 1] + below[c][y + 1][x] - below[c][y][x];
      }
    }
  }
  // The 16:9 mode's window: 22 of the 30 rows, centred.
  const int w = kW, h = s.rig.init.Raw16_9Mode == 1 ? 2 * (kH * 9 / 24) : kH, row0 = (kH - h) / 2;
  auto full = [&](int x, int y, int c) {
    const int x0 = std::max(0, x - reach), x1 = std::min(SW, x + reach + 1);
    const int y0 = std::max(0, row0 + y - reach), y1 = std::min(SH, row0 + y + reach + 1);
    return below[c][y1][x1] - below[c][y0][x1] - below[c][y1][x0] + below[c][y0][x0] == 0;
  };
  int checked = 0;
  for (int blue = 0; blue < 2; ++blue) {
    std::vector<char> sat(static_cast<size_t>(w * h));
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) sat[y * w + x] = full(x, y, blue ? 2 : 0) || full(x, y, 1);
    }
    const int32_t* map = probe.Map(s, blue != 0);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const int k = y * w + x;
        const bool interior = x > 0 && y > 0 && x < w - 1 && y < h - 1;
        if (!sat[k] || (interior && !(sat[k - 1] && sat[k + 1] && sat[k - w] && sat[k + w]))) continue;
        ++checked;
        if (map[k] != 0) {
          ADD_FAILURE() << where << ": cell " << x << "," << y << " at full scale is in the "
                        << (blue ? "cb" : "cr") << " map";
          return checked;
        }
      }
    }
  }
  return checked;
}

constexpr int kFrames = 32, kChangeAt = 16, kSettleFrames = 8, kSettleUnits = 50;
// The lamps' full-scale cells are checked from the first table with colour
// on; the run is long enough to settle.
constexpr int kLampFrames = 16;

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

// A drawn tuning: its words, each with the name of the word (or group of
// words) it belongs to.
struct Drawn {
  Draws set;
  std::vector<std::string> names;
  bool in_range = true;  // every word inside its normal range
  std::string what;
};

// Runs `set` on a scene in closed loop; with `where`, checks every frame's
// outputs and, with `probe`, that cells at full scale stay out of the maps,
// adding the cells checked to `full_scale_cells`.  Returns the largest move
// of a final coefficient over the last kSettleFrames frames, or -1 when the
// set-up refuses the tuning.
int RunScene(const Draws& set, const SceneRow& row, const std::string* where, const MapProbe* probe = nullptr,
             int* full_scale_cells = nullptr) {
  std::unique_ptr<TsfSession> s = NewSession();
  for (const auto& p : set) SetWord(*s, p.first, p.second);
  // OR correction needs OR_LV2: a tuning without it is refused.
  const bool refused = s->rig.init.EnableORCorrection == 1 && s->rig.tuning.w[411] == 0;
  EXPECT_EQ(s->Start(), !refused);
  if (refused) return -1;
  std::vector<std::vector<int>> coefs;
  for (int f = 0; f < row.frames; ++f) {
    const bool after = row.light_change && f >= kChangeAt;
    if (after) s->cct = 2850;
    const std::vector<uint16_t> stats = s->Capture(after ? WarmLens() : UnitLens(), row.scene);
    const std::string at = where != nullptr ? *where + ", frame " + std::to_string(f) : std::string();
    if (where != nullptr && probe != nullptr) {
      s->after_estimation = [&] { *full_scale_cells += CheckFullScaleCellsOut(*s, stats, *probe, at); };
    }
    if (!s->Frame(stats)) {
      ADD_FAILURE() << "frame " << f << " failed";
      return -1;
    }
    if (where != nullptr) {
      CheckOutputs(*s, at);
      if (::testing::Test::HasFatalFailure()) return -1;
    }
    coefs.emplace_back(s->last.ExifData.i4Data + kExifFinal, s->last.ExifData.i4Data + kExifFinal + 16);
  }
  return CoefficientSpread(std::vector<std::vector<int>>(coefs.end() - kSettleFrames, coefs.end()));
}

// The drawn words (by name) that keep a run from settling: each name in turn
// is taken back to the tests' tuning and stays so while the run still
// moves, so that no single name of what is left can go.
std::vector<std::string> Minimise(const Drawn& t, const SceneRow& row) {
  std::vector<std::string> left;
  for (const std::string& n : t.names) {
    if (std::find(left.begin(), left.end(), n) == left.end()) left.push_back(n);
  }
  for (size_t i = 0; i < left.size();) {
    Draws fewer;
    for (size_t k = 0; k < t.set.size(); ++k) {
      if (t.names[k] != left[i] && std::find(left.begin(), left.end(), t.names[k]) != left.end())
        fewer.push_back(t.set[k]);
    }
    if (RunScene(fewer, row, nullptr) > kSettleUnits) {
      left.erase(left.begin() + static_cast<long>(i));
    } else {
      ++i;
    }
  }
  return left;
}

// Word settings to try on a run: each a list of word index and value pairs.
using Settings = std::vector<std::vector<std::pair<int, int32_t>>>;

// The gradient threshold `word` one and two away from its drawn value, held
// to the normal range 20..255.
template <int word>
Settings ThresholdNeighbours(int32_t v) {
  return {{{word, std::max(20, v - 2)}},
          {{word, std::max(20, v - 1)}},
          {{word, std::min(255, v + 1)}},
          {{word, std::min(255, v + 2)}}};
}

// Words whose specified effect can keep a run moving, the drawn values for
// which it does, and the values that settle it (the tuning notes of the
// README): a run is excused when minimising keeps the word and one of those
// values settles the run.
struct Excuse {
  const char* word;
  int lo, hi;
  Settings (*settling)(int32_t drawn);
  const char* effect;
};

const Excuse kExcuses[] = {
    {"OR_DS[10]", 2, 4,
     [](int32_t) -> Settings {
       return {{{430, 0}}};
     },
     "(refinement passes): the band re-selects its inliers against each frame's solution; OR_DS[10] 0 "
     "settles"},
    {"OR_DS[21-23]", 51, 1000,
     [](int32_t) -> Settings {
       return {{{441, 50}, {442, 50}, {443, 50}}};
     },
     "(pre-filter window): blocks the applied table moves across the window; 50 settles"},
    {"THRE_CR", 20, 255, &ThresholdNeighbours<50>,
     "(gradient threshold): cells whose gradient sits at the threshold; a threshold 1-2 away settles"},
    {"THRE_CB", 20, 255, &ThresholdNeighbours<51>,
     "(gradient threshold): cells whose gradient sits at the threshold; a threshold 1-2 away settles"},
};

// The excuse of a run that does not settle, or null: minimising keeps the
// word, its drawn value lies in the excused range and a settling value of
// it settles the run.
const Excuse* FindExcuse(const Drawn& t, const std::vector<std::string>& kept, const SceneRow& row) {
  for (const Excuse& e : kExcuses) {
    if (std::find(kept.begin(), kept.end(), e.word) == kept.end()) continue;
    int32_t drawn = 0;
    bool inside = true;
    for (size_t k = 0; k < t.set.size(); ++k) {
      if (t.names[k] != e.word) continue;
      drawn = t.set[k].second;
      inside = inside && drawn >= e.lo && drawn <= e.hi;
    }
    if (!inside) continue;
    for (const auto& change : e.settling(drawn)) {
      Draws set = t.set;
      for (const auto& p : change) set.push_back(p);  // later words win
      if (RunScene(set, row, nullptr) <= kSettleUnits) return &e;
    }
  }
  return nullptr;
}

// Tunings drawn from the tests' valid tuning, per fixed seed: every third
// seed a normal-range tuning (every word of the settling soak drawn), the
// others sixteen words of the whole loop, each inside its normal range, on
// an edge of it, at the int limits or anywhere the set-up accepts.  Each
// runs every scene of the table in closed loop; every frame's outputs stay
// in range, and every tuning whose words all lie in their normal ranges
// settles on every scene, unless minimising leaves one word whose value
// asks, by its specified effect, for a longer hold.
TEST(TsfTuningSpace, DrawnTuningsOnScenes) {
  camtest::LogCapture quiet;
  Golden golden{};
  ASSERT_TRUE(GoldenFromGreyCard(Lens{}, &golden));
  const std::vector<Word> words = LoopWords();
  const SceneRow scenes[] = {
      {"grey card", GreyCard(), false, kFrames},
      {"landscape", Landscape(), false, kFrames},
      {"light change", GreyCard(), true, kFrames},
      {"coloured lamps", ColouredLamps(), false, kLampFrames},
  };
  const MapProbe probe;
  ASSERT_TRUE(probe.ok);
  int full_scale_cells = 0;
  std::set<std::string> drawn;
  int tunings = 0, in_range = 0, runs = 0, checked = 0, excused = 0;
  const int seeds = static_cast<int>(camtest::TuningSeeds(12));
  for (int seed = 1; seed <= seeds; ++seed) {
    const bool normal = seed % 3 == 0;
    // The tuning's draws, applied to a fresh session per scene.
    Draw d(static_cast<uint64_t>(seed));
    Drawn t;
    if (normal) {
      t.set = DrawNormal(d, golden);
      for (const auto& p : t.set) t.names.push_back(DrawnWordName(p.first));
      t.what = "normal range";
    } else {
      // Half the extreme tunings run the colour-ratio correction, whose
      // words act only with it (and OR_LV2 set).
      if (d.Chance(50)) {
        t.set = {{kOrCorr, 1}, {411, 100}};
        t.names = {"EnableORCorrection", "OR_LV2"};
        t.what += "EnableORCorrection=1 OR_LV2=100 ";
      }
      for (int k = 0; k < kExtremeWords; ++k) {
        const Word& w = words[d.Next() % words.size()];
        const Kind kind = static_cast<Kind>(d.Next() % kKinds);
        const int32_t v = DrawValue(d, w, kind);
        t.set.emplace_back(w.index, v);
        t.names.push_back(w.name);
        t.in_range = t.in_range && v >= w.lo && v <= w.hi;
        drawn.insert(w.name);
        t.what += w.name + "=" + std::to_string(v) + " ";
      }
    }
    ++tunings;
    in_range += t.in_range;
    for (const SceneRow& row : scenes) {
      const std::string where = "seed " + std::to_string(seed) + " (" + t.what + "), " + row.name;
      SCOPED_TRACE(where);
      const int spread = RunScene(t.set, row, &where, &probe, &full_scale_cells);
      if (HasFatalFailure()) return;
      if (spread < 0) continue;
      ++runs;
      if (!t.in_range) continue;
      ++checked;
      if (spread <= kSettleUnits) continue;
      const std::vector<std::string> left = Minimise(t, row);
      std::string named;
      for (const std::string& n : left) named += n + " ";
      const Excuse* e = FindExcuse(t, left, row);
      if (e != nullptr) {
        ++excused;
        std::printf("[ tuning space ] %s: moves %d units; %s %s\n", where.c_str(), spread, e->word,
                    e->effect);
        continue;
      }
      ADD_FAILURE() << "coefficients move " << spread << " units over the last " << kSettleFrames
                    << " frames; the words that keep it moving: " << named;
    }
  }
  std::printf(
      "[ tuning space ] %d tunings (%d in range), %d runs, %d checked for settling (%d excused), %zu "
      "distinct "
      "words drawn of %zu, %d cell-frames at full scale checked out of the maps\n",
      tunings, in_range, runs, checked, excused, drawn.size(), words.size(), full_scale_cells);
  // The lamps keep cells at full scale under the tests' own upper limit.
  EXPECT_GT(full_scale_cells, 0);
}

}  // namespace
