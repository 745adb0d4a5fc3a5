// The first phase on worker threads: pyramid, integral images and scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "engine/fd_core.h"
#include "fd_test_support.h"

namespace {

using fdtest::Candidate;
using fdtest::EngineSetup;
using fdtest::kGrey;
using fdtest::MakeEngine;
using fdtest::PaintFace;

// Levels 1 to 3 are three quarters, one half and one quarter of the 192 x 144 level 0.
const std::vector<uint32_t> kWidths = {192, 144, 96, 48};
const std::vector<uint32_t> kHeights = {144, 108, 72, 36};

// Faces of 24, 48 and 96 pixels: whole windows at levels 0, 2 (half) and 3
// (quarter), plus the windows along the dark/bright edge of the larger ones.
std::vector<uint8_t> MultiScaleImage() {
  // The faces are painted onto a uniform grey background.
  std::vector<uint8_t> img(192 * 144, kGrey);
  PaintFace(img, 192, 8, 8, 24);
  PaintFace(img, 192, 40, 8, 48);
  PaintFace(img, 192, 88, 40, 96);
  return img;
}

// FrameResult holds copies, since the engine's buffers are overwritten by the next frame.
struct FrameResult {
  std::vector<Candidate> candidates;
  std::vector<std::vector<uint8_t>> levels;
  std::vector<std::vector<uint32_t>> integrals;
};

// RunFrame writes the image at the start of the working buffer, runs the first phase, and then
// copies the candidates plus each level image and its integral, both sized to the level's area.
FrameResult RunFrame(fdtest::Engine& e, const std::vector<uint8_t>& img, uint16_t start, uint16_t end) {
  std::memcpy(e.image(), img.data(), img.size());
  FD_SET_PROC_INFO_STRUCT proc = fdtest::DetectionFrame(e, start, end);
  fdtest::FirstPhase(e, proc);
  FrameResult out;
  const fd_cal_struct& cal = e.core->cal;
  // detect_count can exceed the stored table, so at most FD_CAL_MAX_STORED candidates are read.
  const uint32_t n = e.core->detect_count < FD_CAL_MAX_STORED ? e.core->detect_count : FD_CAL_MAX_STORED;
  out.candidates = fdtest::Candidates(cal, n);
  for (size_t l = 0; l < e.widths.size(); ++l) {
    const size_t area = static_cast<size_t>(e.widths[l]) * e.heights[l];
    out.levels.emplace_back(cal.level_image[l], cal.level_image[l] + area);
    out.integrals.emplace_back(cal.integral_image[l], cal.integral_image[l] + area);
  }
  return out;
}

std::unique_ptr<fdtest::Engine> PyramidEngine(uint32_t threads, const FD_CASCADE_MODEL* cascade,
                                             const std::vector<uint32_t>& w = kWidths,
                                             const std::vector<uint32_t>& h = kHeights) {
  EngineSetup setup;
  setup.widths = w;
  setup.heights = h;
  setup.threads = threads;
  auto e = MakeEngine(setup);
  e->core->cal.cascade = cascade;
  return e;
}

// Each expected level is resized straight from level 0 with the same bilinear resizer and
// integrated in mode 0. Level 0 is resized to its own size.
TEST(Workers, PyramidLevelsAreResizedFromLevelZeroAndIntegrated) {
  auto cascade = fdtest::TwoClassifierCascade();
  auto e = PyramidEngine(2, cascade.get());
  const std::vector<uint8_t> img = MultiScaleImage();
  const FrameResult r = RunFrame(*e, img, 0, 4);
  UtlSwRotator* rot = UtlSwRotator::getInstance();
  FdUtlCore* utl = FdUtlCore::getInstance();
  for (size_t l = 0; l < kWidths.size(); ++l) {
    std::vector<uint8_t> level(kWidths[l] * kHeights[l]);
    const UTL_BILINEAR_Y_RESIZER_STRUCT rs{img.data(), 192, 144, level.data(), static_cast<int32_t>(kWidths[l]),
                                           static_cast<int32_t>(kHeights[l])};
    rot->swBilinearResizer(&rs);
    EXPECT_EQ(r.levels[l], level) << l;
    std::vector<uint32_t> ii(level.size());
    UTL_CAL_INTEGRAL_IMAGE_STRUCT req{0, level.data(), ii.data(), static_cast<uint16_t>(kWidths[l]),
                                      static_cast<uint16_t>(kHeights[l])};
    utl->UtlCalIntegralImage(&req);
    EXPECT_EQ(r.integrals[l], ii) << l;
  }
  rot->destroyInstance();
  utl->destroyInstance();
}

TEST(Workers, PatternsAreFoundOnTheLevelsWhereTheyFitTheWindow) {
  auto cascade = fdtest::TwoClassifierCascade();
  auto e = PyramidEngine(4, cascade.get());
  const FrameResult r = RunFrame(*e, MultiScaleImage(), 0, 4);
  // The 24-pixel face on level 0 and the 96-pixel face on the quarter level
  // (window (22, 10) of 48 x 36: box 88, 40 .. 184, 136 in level-0 pixels).
  const Candidate small{1, 20, 0, 8, 8, 32, 32, 0, 1};
  const Candidate large{1, 20, 0, 88, 40, 184, 136, 3, 1};
  EXPECT_NE(std::find(r.candidates.begin(), r.candidates.end(), small), r.candidates.end());
  EXPECT_NE(std::find(r.candidates.begin(), r.candidates.end(), large), r.candidates.end());
  std::set<int> levels;
  for (size_t i = 0; i < r.candidates.size(); ++i) {
    levels.insert(r.candidates[i].level);
    // Candidates must come out sorted by level, whichever worker found them.
    if (i > 0) {
      EXPECT_LE(r.candidates[i - 1].level, r.candidates[i].level);
    }
  }
  // Level 1 (three quarters) may hold blurred edge windows as well.
  for (int l : {0, 2, 3}) EXPECT_EQ(levels.count(l), 1u) << l;
}

// More than 100 reference candidates, mostly edge windows, make the comparison meaningful. Five
// frames on one four-worker engine check that the order and counts repeat every time.
TEST(Workers, OneAndFourWorkersGiveIdenticalResults) {
  auto cascade = fdtest::TwoClassifierCascade();
  const std::vector<uint8_t> img = MultiScaleImage();
  auto one = PyramidEngine(1, cascade.get());
  const FrameResult reference = RunFrame(*one, img, 0, 4);
  ASSERT_GT(reference.candidates.size(), 100u);
  auto four = PyramidEngine(4, cascade.get());
  for (int frame = 0; frame < 5; ++frame) {
    const FrameResult r = RunFrame(*four, img, 0, 4);
    EXPECT_EQ(r.candidates, reference.candidates) << frame;
    EXPECT_EQ(r.levels, reference.levels) << frame;
    EXPECT_EQ(r.integrals, reference.integrals) << frame;
    EXPECT_EQ(four->core->detect_count, one->core->detect_count);
    EXPECT_EQ(four->core->cal.cand_num, one->core->cal.cand_num);
  }
}

// The scan covers levels 3 and 4, yet levels 1 to 4 are all resized. Level 5 and the integrals of
// levels 0, 1, 2 and 5 keep the fill pattern.
TEST(Workers, LevelRangeLimitsIntegralAndScanButNotTheResize) {
  auto accept_all = fdtest::NeutralCascade();
  const int16_t none[4] = {0, 0, 0, 0};
  fdtest::SetClassifier(*accept_all, 0, fdtest::Classifier(0xFFF, 0, 0), none, 0);
  const std::vector<uint32_t> w = {192, 160, 128, 96, 64, 48}, h = {144, 120, 96, 72, 48, 36};
  auto e = PyramidEngine(3, accept_all.get(), w, h);
  // The 0xEE fill marks every byte that the frame leaves untouched.
  std::fill(e->work.begin(), e->work.end(), 0xEEEEEEEEu);
  const FrameResult r = RunFrame(*e, std::vector<uint8_t>(192 * 144, kGrey), 3, 5);
  for (size_t l = 1; l <= 4; ++l) EXPECT_EQ(r.levels[l], std::vector<uint8_t>(w[l] * h[l], kGrey)) << l;
  EXPECT_EQ(r.levels[5], std::vector<uint8_t>(w[5] * h[5], 0xEE));
  for (size_t l : {0u, 1u, 2u, 5u}) EXPECT_EQ(r.integrals[l][0], 0xEEEEEEEEu) << l;
  for (size_t l : {3u, 4u}) EXPECT_EQ(r.integrals[l][0], 85u) << l;  // grey 128 -> level 85
  std::set<int> levels;
  for (const Candidate& c : r.candidates) levels.insert(c.level);
  // Accepting every window shows that only the scanned levels produce candidates.
  EXPECT_EQ(levels, (std::set<int>{3, 4}));
}

}  // namespace
