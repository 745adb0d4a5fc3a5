// Cascade window scan on synthetic levels with synthetic cascades.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "camera_test_support.h"
#include "engine/fd_core.h"
#include "fd_test_support.h"

namespace {

using fdtest::Candidate;
using fdtest::EngineSetup;
using fdtest::kGrey;
using fdtest::MakeEngine;
using fdtest::PaintFace;

// Runs one detection frame of the single-level engine `e` over the luma
// image `img` and returns the stored candidates.
std::vector<Candidate> Detect(fdtest::Engine& e, const std::vector<uint8_t>& img, FD_SET_PROC_INFO_STRUCT proc) {
  std::memcpy(e.image(), img.data(), img.size());
  fdtest::FirstPhase(e, proc);
  const uint32_t n = e.core->detect_count < FD_CAL_MAX_STORED ? e.core->detect_count : FD_CAL_MAX_STORED;
  return fdtest::Candidates(e.core->cal, n);
}

Candidate At(int x, int y, int cv = 20, int size = 24) {
  return {1, cv, 0, x, y, x + size, y + size, 0, 1};
}

class ScanTest : public ::testing::Test {
 protected:
  std::unique_ptr<fdtest::Engine> Engine(int w, int h) {
    EngineSetup setup;
    setup.widths = {static_cast<uint32_t>(w)};
    setup.heights = {static_cast<uint32_t>(h)};
    auto e = MakeEngine(setup);
    e->core->cal.cascade = cascade.get();
    return e;
  }
  // An engine over levels the caller supplies (8-bit for mode 0, RGB565 for 1).
  std::unique_ptr<fdtest::Engine> CallerLevels(std::vector<uint32_t> w, std::vector<uint32_t> h, uint32_t mode) {
    EngineSetup setup;
    setup.widths = std::move(w);
    setup.heights = std::move(h);
    setup.integral_mode = mode;
    setup.internal_pyramid = 0;
    auto e = MakeEngine(setup);
    e->core->cal.cascade = cascade.get();
    return e;
  }
  // Grey RGB565 level of width w with a 24-pixel face (dark over `bright`) at (x, y).
  static void PaintRgbFace(uint16_t* img, int w, int h, int x, int y, uint16_t bright) {
    for (int i = 0; i < w * h; ++i) img[i] = 0x8410;  // grey 128
    for (int r = 0; r < 24; ++r) {
      for (int c = 0; c < 24; ++c) img[(y + r) * w + x + c] = r < 12 ? 0x0000 : bright;
    }
  }
  std::unique_ptr<FD_CASCADE_MODEL> cascade = fdtest::TwoClassifierCascade();
};

TEST_F(ScanTest, TwoClassifierCascadeAcceptsOnlyTheWindowWithThePattern) {
  // A 26 x 26 level has exactly one window, at (1, 1).
  auto e = Engine(26, 26);
  std::vector<uint8_t> face(26 * 26, kGrey);
  PaintFace(face, 26, 1, 1, 24);
  EXPECT_EQ(Detect(*e, face, fdtest::DetectionFrame(*e, 0, 1)), (std::vector<Candidate>{At(1, 1)}));

  const std::vector<uint8_t> flat(26 * 26, kGrey);
  EXPECT_TRUE(Detect(*e, flat, fdtest::DetectionFrame(*e, 0, 1)).empty());

  // Dark over bright, but the right half of the bright part is dimmer: the
  // first classifier passes, the second (left against right) rejects.
  std::vector<uint8_t> lopsided = face;
  for (int r = 13; r < 25; ++r) {
    for (int c = 13; c < 25; ++c) lopsided[r * 26 + c] = 200;
  }
  EXPECT_TRUE(Detect(*e, lopsided, fdtest::DetectionFrame(*e, 0, 1)).empty());
  auto first_only = fdtest::NeutralCascade();
  std::memcpy(first_only.get(), cascade.get(), sizeof(FD_CASCADE_MODEL));
  const int16_t none[4] = {0, 0, 0, 0};
  fdtest::SetClassifier(*first_only, 1, UTL_CASCADED_CLASSIFIERS_STRUCT{}, none, 0);
  e->core->cal.cascade = first_only.get();
  EXPECT_EQ(Detect(*e, lopsided, fdtest::DetectionFrame(*e, 0, 1)), (std::vector<Candidate>{At(1, 1, 10)}));
}

TEST_F(ScanTest, CandidatesSitAtThePatternPositions) {
  const int w = 96, h = 72;
  auto e = Engine(w, h);
  std::vector<uint8_t> img(w * h, kGrey);
  PaintFace(img, w, 10, 5, 24);
  PaintFace(img, w, 60, 8, 24);
  PaintFace(img, w, 35, 40, 24);
  EXPECT_EQ(Detect(*e, img, fdtest::DetectionFrame(*e, 0, 1)),
            (std::vector<Candidate>{At(10, 5), At(60, 8), At(35, 40)}));
  EXPECT_EQ(e->core->cal.cand_num, 3);
}

TEST_F(ScanTest, ColumnStepAndOffsetChooseTheColumns) {
  const int w = 96, h = 40;
  auto e = Engine(w, h);
  std::vector<uint8_t> img(w * h, kGrey);
  PaintFace(img, w, 11, 5, 24);
  PaintFace(img, w, 60, 8, 24);
  // Step 2 from column 1 visits odd columns; offset 1 starts at column 2.
  EXPECT_EQ(Detect(*e, img, fdtest::DetectionFrame(*e, 0, 1, 1, 2, 0)), (std::vector<Candidate>{At(11, 5)}));
  EXPECT_EQ(Detect(*e, img, fdtest::DetectionFrame(*e, 0, 1, 1, 2, 1)), (std::vector<Candidate>{At(60, 8)}));
  // An offset above the step is reduced modulo the step and written back.
  EXPECT_EQ(Detect(*e, img, fdtest::DetectionFrame(*e, 0, 1, 1, 2, 7)), (std::vector<Candidate>{At(60, 8)}));
  EXPECT_EQ(e->core->cal.level_offset[0], 1);
  Detect(*e, img, fdtest::DetectionFrame(*e, 0, 1, 1, 3, 3));
  EXPECT_EQ(e->core->cal.level_offset[0], 3);
}

TEST_F(ScanTest, BoxesAreMappedToLevelZeroPixels) {
  // Levels supplied by the caller: 320 x 240 and 256 x 192; only level 1 is scanned.
  auto e = CallerLevels({320, 256}, {240, 192}, 0);
  std::vector<uint8_t> level0(320 * 240, kGrey), level1(256 * 192, kGrey);
  PaintFace(level1, 256, 10, 20, 24);
  FD_SET_PROC_INFO_STRUCT proc = fdtest::DetectionFrame(*e, 1, 2);
  proc.level_image[0] = level0.data();
  proc.level_image[1] = level1.data();
  fdtest::FirstPhase(*e, proc);
  ASSERT_EQ(e->core->detect_count, 1u);
  const fd_cal_struct& cal = e->core->cal;
  EXPECT_EQ(cal.x1[0], 12);
  EXPECT_EQ(cal.y1[0], 25);
  EXPECT_EQ(cal.x2[0], 42);
  EXPECT_EQ(cal.y2[0], 55);
  EXPECT_EQ(cal.level[0], 1);
}

TEST_F(ScanTest, RegionLargerThanTheBaseImageIsClampedToIt) {
  // A detection image of 640 x 480 over a 64 x 48 level 0: the region the
  // frame names reaches far beyond the level's integral image.
  const int w = 64, h = 48;
  auto e = Engine(w, h);
  std::vector<uint8_t> img(w * h, kGrey);
  PaintFace(img, w, w - 25, h - 25, 24);  // the last window of the level
  FD_SET_PROC_INFO_STRUCT proc = fdtest::DetectionFrame(*e, 0, 1);
  proc.roi_right = 640;
  proc.roi_bottom = 480;
  EXPECT_EQ(Detect(*e, img, proc), (std::vector<Candidate>{At(w - 25, h - 25)}));
}

TEST_F(ScanTest, LevelTooLowForAWindowIsNotScanned) {
  auto accept_all = fdtest::NeutralCascade();
  const int16_t none[4] = {0, 0, 0, 0};
  fdtest::SetClassifier(*accept_all, 0, fdtest::Classifier(0xFFF, 0, 0), none, 0);
  auto e = Engine(40, 25);
  e->core->cal.cascade = accept_all.get();
  EXPECT_TRUE(Detect(*e, std::vector<uint8_t>(40 * 25, kGrey), fdtest::DetectionFrame(*e, 0, 1)).empty());
}

TEST_F(ScanTest, ScoreIsTheLargestSumCappedAt127) {
  auto strong = fdtest::NeutralCascade();
  const int16_t none[4] = {0, 0, 0, 0};
  UTL_CASCADED_CLASSIFIERS_STRUCT k = fdtest::Classifier(0xFFF, 0, 0);
  for (auto& v : k.lut) v = 100;
  k.stage_offset = -100;  // each sum becomes 200
  fdtest::SetClassifier(*strong, 0, k, none, 0);
  auto e = Engine(26, 26);
  e->core->cal.cascade = strong.get();
  EXPECT_EQ(Detect(*e, std::vector<uint8_t>(26 * 26, kGrey), fdtest::DetectionFrame(*e, 0, 1)),
            (std::vector<Candidate>{At(1, 1, 127)}));
}

TEST_F(ScanTest, TheTableHoldsTheFirst1025AcceptedWindows) {
  auto accept_all = fdtest::NeutralCascade();
  const int16_t none[4] = {0, 0, 0, 0};
  fdtest::SetClassifier(*accept_all, 0, fdtest::Classifier(0xFFF, 0, 0), none, 0);
  auto e = Engine(64, 64);  // 39 x 39 windows
  e->core->cal.cascade = accept_all.get();
  const auto cands = Detect(*e, std::vector<uint8_t>(64 * 64, kGrey), fdtest::DetectionFrame(*e, 0, 1));
  EXPECT_EQ(e->core->detect_count, 1026u);  // the 1026th acceptance ends the level
  ASSERT_EQ(cands.size(), 1025u);
  for (uint32_t k = 0; k < 1025; ++k) {
    ASSERT_EQ(cands[k], At(1 + k % 39, 1 + k / 39, 10)) << k;
  }
  EXPECT_EQ(e->core->cal.valid[1025], 0);
}

TEST_F(ScanTest, CascadeReachingOutsideTheWindowIsNotScanned) {
  auto e = Engine(26, 26);
  std::vector<uint8_t> face(26 * 26, kGrey);
  PaintFace(face, 26, 1, 1, 24);
  // Four stacked boxes of 7 rows from row 0 reach row 28.
  const int16_t tall[4] = {-1, 23, 0, 7};
  fdtest::SetClassifier(*cascade, 5, UTL_CASCADED_CLASSIFIERS_STRUCT{}, tall, 4);
  camtest::LogCapture log;
  EXPECT_TRUE(Detect(*e, face, fdtest::DetectionFrame(*e, 0, 1)).empty());
  EXPECT_TRUE(log.Contains("reach outside the window", 'E', "FD_CORE"));
}

TEST_F(ScanTest, SkipWordEndsTheLegacyFirstPhase) {
  auto e = Engine(26, 26);
  std::vector<uint8_t> face(26 * 26, kGrey);
  PaintFace(face, 26, 1, 1, 24);
  std::memcpy(e->image(), face.data(), face.size());
  FD_SET_PROC_INFO_STRUCT proc = fdtest::DetectionFrame(*e, 0, 1);
  e->core->FdCoreSetProcInfo(&proc);
  fd_cal_struct& cal = e->core->cal;
  cal.valid[5] = 1;
  cal.featureidx[5] = 9;
  uint32_t skip = 1;
  e->core->FdCoreMain(&skip, nullptr);
  EXPECT_EQ(cal.valid[5], 0);
  EXPECT_EQ(cal.featureidx[5], 1);
  EXPECT_EQ(cal.track_enable, 1u);
  EXPECT_EQ(e->core->detect_count, 0u);
  skip = 0;
  e->core->FdCoreMain(&skip, nullptr);
  EXPECT_EQ(cal.track_enable, 0u);
  EXPECT_EQ(e->core->detect_count, 1u);
}

TEST_F(ScanTest, HardwareModeWithoutIntegralRunsNoJob) {
  EngineSetup setup;
  setup.drv = kFdDrvHardware;
  setup.widths = {26};
  setup.heights = {26};
  auto e = MakeEngine(setup);
  e->param.run_integral = 0;
  FD_SET_INFO_STRUCT info{&e->param, 0, 0};
  e->core->FdCoreSetInfo(&info);
  e->core->cal.cascade = cascade.get();
  std::vector<uint8_t> face(26 * 26, kGrey);
  PaintFace(face, 26, 1, 1, 24);
  std::memcpy(e->image(), face.data(), face.size());
  const std::vector<uint32_t> before = e->work;
  FD_SET_PROC_INFO_STRUCT proc = fdtest::DetectionFrame(*e, 0, 1);
  proc.image_size = 16;  // the caller's buffer holds no pyramid: nothing is written into it
  fdtest::FirstPhase(*e, proc);
  EXPECT_EQ(e->work, before);
  EXPECT_EQ(e->core->detect_count, 0u);
}

TEST_F(ScanTest, Rgb565LevelGivesTheCandidateItsColour) {
  auto e = CallerLevels({40}, {30}, 1);
  PaintRgbFace(reinterpret_cast<uint16_t*>(e->image()), 40, 30, 5, 3, 0xFFFF);
  FD_SET_PROC_INFO_STRUCT proc = fdtest::DetectionFrame(*e, 0, 1);
  proc.level_image[0] = e->image();
  fdtest::FirstPhase(*e, proc);
  ASSERT_EQ(e->core->detect_count, 1u);
  const fd_cal_struct& cal = e->core->cal;
  EXPECT_EQ(cal.x1[0], 5);
  EXPECT_EQ(cal.y1[0], 3);
  // Inner box rows 6..23, columns 8..25: nine dark and nine white rows.
  EXPECT_EQ(cal.mean_r[0], 124);
  EXPECT_EQ(cal.mean_g[0], 126);
  EXPECT_EQ(cal.mean_b[0], 124);
  EXPECT_EQ(cal.mean_y[0], 125);
  EXPECT_FLOAT_EQ(cal.rg_ratio[0], 124.0f / 126.0f);
}

TEST_F(ScanTest, ColourMeansMoveWithTheirCandidatesInTheLevelSort) {
  // RGB565 levels supplied by the caller with a face on each.  Level 1 is
  // scanned first, as a second worker may do, so its candidate takes slot 0
  // before the sort.
  auto e = CallerLevels({40, 30}, {30, 26}, 1);
  std::vector<uint16_t> level1(30 * 26);
  PaintRgbFace(reinterpret_cast<uint16_t*>(e->image()), 40, 30, 5, 3, 0xFFFF);
  PaintRgbFace(level1.data(), 30, 26, 2, 1, 0xFFE0);
  FD_SET_PROC_INFO_STRUCT proc = fdtest::DetectionFrame(*e, 0, 2);
  proc.level_image[0] = e->image();
  proc.level_image[1] = reinterpret_cast<uint8_t*>(level1.data());
  e->core->FdCoreSetProcInfo(&proc);
  fd_cal_struct& cal = e->core->cal;
  for (uint32_t l = 0; l < 2; ++l) {
    UTL_CAL_INTEGRAL_IMAGE_STRUCT req{1, cal.level_image[l], cal.integral_image[l], cal.level_width[l],
                                      cal.level_height[l]};
    e->core->utl->UtlCalIntegralImage(&req);
  }
  e->core->GlobalFaceDetectionEngine(&cal, 30, 26, cal.integral_image[1], 1);
  e->core->GlobalFaceDetectionEngine(&cal, 40, 30, cal.integral_image[0], 0);
  ASSERT_EQ(e->core->detect_count, 2u);
  // Colours are measured on the level-0 image inside each box: the level-1
  // box (2, 1, 34, 28) holds some grey, the level-0 box only the face.
  ASSERT_EQ(cal.level[0], 1);
  ASSERT_EQ(cal.mean_b[0], 119);
  ASSERT_EQ(cal.mean_b[1], 124);
  e->core->SortCandidate(&cal);
  EXPECT_EQ(cal.level[0], 0);
  EXPECT_EQ(cal.x1[0], 5);
  EXPECT_EQ(cal.mean_b[0], 124);
  EXPECT_EQ(cal.mean_y[0], 125);
  EXPECT_EQ(cal.level[1], 1);
  EXPECT_EQ(cal.x1[1], 2);
  EXPECT_EQ(cal.mean_b[1], 119);
}

TEST_F(ScanTest, OnlyTheScanOfLevelZeroDropsTheCandidateCountCarriedIn) {
  // Two levels supplied by the caller, a face on each.
  struct Case {
    FdCoreDrv drv;
    uint16_t start, end;
    uint8_t carried, want;
  };
  const Case cases[] = {
      {kFdDrvSoftware, 0, 2, 5, 2},    // level 0 scanned: only this frame's windows
      {kFdDrvSoftware, 0, 1, 250, 1},
      {kFdDrvSoftware, 1, 2, 5, 6},    // a scan from level 1 adds to the count carried in
      {kFdDrvHardware, 0, 2, 5, 5},    // the caller's candidates: no scan, the count stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "drv " << c.drv << " levels " << c.start << ".." << c.end);
    EngineSetup setup;
    setup.drv = c.drv;
    setup.widths = {40, 30};
    setup.heights = {30, 26};
    setup.integral_mode = 0;
    setup.internal_pyramid = 0;
    auto e = MakeEngine(setup);
    e->core->cal.cascade = cascade.get();
    std::vector<uint8_t> level0(40 * 30, kGrey), level1(30 * 26, kGrey);
    PaintFace(level0, 40, 5, 3, 24);
    PaintFace(level1, 30, 2, 1, 24);
    FD_SET_PROC_INFO_STRUCT proc = fdtest::DetectionFrame(*e, c.start, c.end);
    proc.level_image[0] = level0.data();
    proc.level_image[1] = level1.data();
    e->core->FdCoreSetProcInfo(&proc);
    e->core->cal.cand_num = c.carried;
    uint32_t skip = 0;
    e->core->FdCoreMain(&skip, nullptr);
    EXPECT_EQ(e->core->cal.cand_num, c.want);
  }
}

TEST_F(ScanTest, CandidateCountOfFourWorkersCountsEveryWindowOnce) {
  // Every window accepted on four levels scanned by four workers: 75, 33,
  // 14 and 5 windows.  Whichever worker counts first, the count carried
  // in goes when level 0 is scanned and stays when it is not.
  auto accept_all = fdtest::NeutralCascade();
  const int16_t none[4] = {0, 0, 0, 0};
  fdtest::SetClassifier(*accept_all, 0, fdtest::Classifier(0xFFF, 0, 0), none, 0);
  EngineSetup setup;
  setup.widths = {40, 36, 32, 30};
  setup.heights = {30, 28, 27, 26};
  setup.threads = 4;
  auto e = MakeEngine(setup);
  e->core->cal.cascade = accept_all.get();
  for (int frame = 0; frame < 40; ++frame) {
    const bool from_zero = frame % 2 == 0;
    FD_SET_PROC_INFO_STRUCT proc = fdtest::DetectionFrame(*e, from_zero ? 0 : 1, 4);
    e->core->FdCoreSetProcInfo(&proc);
    e->core->cal.cand_num = 100;
    uint32_t skip = 0;
    e->core->FdCoreMain(&skip, nullptr);
    ASSERT_EQ(e->core->detect_count, from_zero ? 127u : 52u) << frame;
    ASSERT_EQ(e->core->cal.cand_num, from_zero ? 127 : 152) << frame;
  }
}

TEST(SortCandidate, OrdersByLevelKeepingTheFoundOrder) {
  FdCore* core = FdCore::getInstance(kFdDrvSoftware);
  fd_cal_struct& cal = core->cal;
  const uint8_t levels[4] = {2, 0, 2, 1};
  for (int i = 0; i < 4; ++i) {
    cal.level[i] = levels[i];
    cal.x1[i] = 100 + i;
    cal.cv[i] = 50 + i;
    cal.svm_score[i] = 7 + i;  // not moved
  }
  core->detect_count = 4;
  core->SortCandidate(&cal);
  const uint8_t want_level[4] = {0, 1, 2, 2};
  const int32_t want_x1[4] = {101, 103, 100, 102};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(cal.level[i], want_level[i]);
    EXPECT_EQ(cal.x1[i], want_x1[i]);
    EXPECT_EQ(cal.cv[i], want_x1[i] - 50);
    EXPECT_EQ(cal.svm_score[i], 7 + i);
  }
  core->destroyInstance();
}

}  // namespace
