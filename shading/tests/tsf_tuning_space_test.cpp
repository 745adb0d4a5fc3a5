// The temporal engine over its tuning space: words at the extremes the
// set-up accepts.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "camera_test_support.h"
#include "tsf_scenes.h"

namespace {

using namespace tsftest;

// Statistics of 40 x 30 blocks keep a frame cheap under the sanitizers.
constexpr int kSpaceStatW = 40, kSpaceStatH = 30;
// EXIF words: the solution with the prior, the default coefficients as set up.
constexpr int kExifPriorCr = 18, kExifPriorCb = 26;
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

}  // namespace
