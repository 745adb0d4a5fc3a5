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
// EXIF words of the solution with the prior.
constexpr int kExifPriorCr = 18, kExifPriorCb = 26;

using Exifs = std::vector<std::vector<int>>;

std::unique_ptr<TsfSession> NewSession() {
  auto s = std::make_unique<TsfSession>();
  s->rig.SetStatSize(kSpaceStatW, kSpaceStatH);
  return s;
}

// ---------------------------------------------------------------- extreme words

// Each row sets words at the int limits (or where a product of them passes
// 64 bits), runs grey-card frames in closed loop and checks what the words
// must give.
TEST(TsfExtremeWords, SpotsAtTheIntLimits) {
  camtest::LogCapture quiet;
  struct Row {
    const char* name;
    std::function<void(TsfSession&)> tune;
    std::function<void(const Exifs& exif, const Exifs& plain)> check;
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
       [](const Exifs& exif, const Exifs&) {
         for (const auto& e : exif) {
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
       [](const Exifs& exif, const Exifs& plain) {
         for (size_t f = 0; f < exif.size(); ++f) {
           EXPECT_EQ(exif[f][120], 16);
           for (int i = 0; i < 16; ++i) EXPECT_EQ(exif[f][kExifFinal + i], plain[f][kExifFinal + i]) << i;
         }
       }},
      // HIGH_THRE - 4 passes INT32_MIN; modulo 2^32 bit 3 is set (wide mode)
      // and the upper limit is negative: no cell is valid, every
      // coefficient is 0.
      {"HIGH_THRE INT32_MIN", [](TsfSession& s) { s.rig.tuning.w[52] = INT32_MIN; },
       [](const Exifs& exif, const Exifs&) {
         for (const auto& e : exif) {
           EXPECT_EQ(e[0], 0);
           EXPECT_EQ(e[1], 0);
           for (int i = 0; i < 16; ++i) EXPECT_EQ(e[kExifFinal + i], 0) << i;
         }
       }},
      {"HIGH_THRE INT32_MIN + 3", [](TsfSession& s) { s.rig.tuning.w[52] = INT32_MIN + 3; },
       [](const Exifs& exif, const Exifs&) {
         for (const auto& e : exif) EXPECT_EQ(e[0] + e[1], 0);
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
       [](const Exifs& exif, const Exifs&) {
         for (const auto& e : exif) {
           EXPECT_EQ(e[120], 0);  // day weight
           for (int i = 0; i < 8; ++i) {
             EXPECT_EQ(e[kExifPriorCb + i], 0) << i;
             EXPECT_EQ(e[kExifFinal + 8 + i], 0) << i;
           }
         }
       }},
  };
  // The tests' tuning on the same frames.
  auto run = [](const std::function<void(TsfSession&)>& tune, Exifs* exif) {
    std::unique_ptr<TsfSession> s = NewSession();
    tune(*s);
    ASSERT_TRUE(s->Start());
    for (int f = 0; f < 6; ++f) {
      ASSERT_TRUE(s->Frame(s->Capture(UnitLens(), GreyCard()))) << "frame " << f;
      exif->emplace_back(s->last.ExifData.i4Data, s->last.ExifData.i4Data + 303);
    }
  };
  Exifs plain;
  run([](TsfSession&) {}, &plain);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Exifs exif;
    run(row.tune, &exif);
    ASSERT_EQ(exif.size(), plain.size());
    row.check(exif, plain);
  }
}

}  // namespace
