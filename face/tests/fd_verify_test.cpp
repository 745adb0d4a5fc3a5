// Second phase: verification, continuation, overlap rules, ranking and the
// face result.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "camera_test_support.h"
#include "engine/fd_core.h"
#include "fd_common.h"
#include "fd_test_support.h"

namespace {

using fdtest::EngineSetup;
using fdtest::MakeEngine;

struct Box {
  int32_t x1, y1, x2, y2;
};

// Fills the engine's candidate slots and the previous frame's faces by hand, then runs phase 2 or
// a single step of it. Start must come first, because Add and UseSvm write through `cal`, which
// Start takes from the engine. `n` counts the slots in use, so a test that refills the slots
// resets it to 0. Without that reset, Add would append after the old candidates.
class PhaseTwoTest : public ::testing::Test {
 protected:
  // Zeroing makes face_num 0, so AddPrevious starts at result slot 0 and phase 2 sees no previous
  // faces unless a test adds them.
  void SetUp() override {
    result = std::make_unique<FD_RESULT_STRUCT>();
    std::memset(result.get(), 0, sizeof(FD_RESULT_STRUCT));
  }
  // A legacy software engine over a 320 x 240 grey frame.
  void Start(EngineSetup setup = EngineSetup()) {
    // The frame size is forced to 320 x 240 whatever the caller's setup says. The grey fill,
    // Texture and the crop tests all index rows with a width of 320.
    setup.widths = {320};
    setup.heights = {240};
    e = MakeEngine(setup);
    std::memset(e->image(), fdtest::kGrey, 320 * 240);
    FD_SET_PROC_INFO_STRUCT proc = fdtest::DetectionFrame(*e, 0, 1);
    e->core->FdCoreSetProcInfo(&proc);
    // `cal` points into the engine and stays valid across Reconfigure. After Reconfigure the tests
    // only reset `n` and call UseSvm again.
    cal = e->core->FdCoreGetCalData();
  }
  // Pushes edits to e->param into the core and runs the frame setup again, so parameters changed
  // after Start take effect in the next Phase2.
  void Reconfigure() {
    FD_SET_INFO_STRUCT info{&e->param, 0, 0};
    e->core->FdCoreSetInfo(&info);
    FD_SET_PROC_INFO_STRUCT proc = fdtest::DetectionFrame(*e, 0, 1);
    e->core->FdCoreSetProcInfo(&proc);
  }
  // Only the address of svm.model is stored, so the TestSvm must outlive every later Phase2 or
  // RunSVM call. Upright and tilted candidates share one model.
  void UseSvm(const fdtest::TestSvm& svm) {
    cal->svm_upright = &svm.model;
    cal->svm_tilted = &svm.model;
  }
  // Writes the next free slot as a valid detected candidate (track_type 0) with its box, cv and
  // search frame in featureidx, and returns the slot index.
  int Add(Box b, int32_t cv, uint8_t frame = 1) {
    const int i = n++;
    cal->valid[i] = 1;
    cal->x1[i] = b.x1;
    cal->y1[i] = b.y1;
    cal->x2[i] = b.x2;
    cal->y2[i] = b.y2;
    cal->cv[i] = cv;
    cal->featureidx[i] = frame;
    cal->track_type[i] = 0;
    return i;
  }
  // Appends a face to `result`, which phase 2 reads as the previous frame's faces. Coordinates are
  // narrowed to int16_t.
  void AddPrevious(Box b, int16_t cv) {
    const int p = result->face_num++;
    result->x1[p] = static_cast<int16_t>(b.x1);
    result->y1[p] = static_cast<int16_t>(b.y1);
    result->x2[p] = static_cast<int16_t>(b.x2);
    result->y2[p] = static_cast<int16_t>(b.y2);
    result->cv[p] = cv;
  }
  void Phase2() { e->core->FdCoreMainPhase2(nullptr, result.get()); }
  // Paints vertical stripes (strong gradients) over a box of the frame.
  void Texture(Box b) {
    for (int y = b.y1; y < b.y2; ++y) {
      for (int x = b.x1; x < b.x2; ++x) e->image()[y * 320 + x] = ((x / 3) % 2) != 0 ? 230 : 20;
    }
  }

  std::unique_ptr<fdtest::Engine> e;
  fd_cal_struct* cal = nullptr;
  std::unique_ptr<FD_RESULT_STRUCT> result;
  int n = 0;
};

// Candidate i is 24 + i pixels wide at a 60 x 55 grid step. Even the largest, 43 px, stays clear
// of its neighbours, so nothing merges. Only 15 of the 20 survive: widths 43 down to 29.
TEST_F(PhaseTwoTest, AtMostFifteenVerifiedFacesRankedBySize) {
  Start();
  auto accept = fdtest::VotingSvm(+1);
  UseSvm(*accept);
  for (int i = 0; i < 20; ++i) {
    const int x = (i % 5) * 60 + 2, y = (i / 5) * 55 + 2;
    Add({x, y, x + 24 + i, y + 24 + i}, 10);
  }
  Phase2();
  ASSERT_EQ(result->face_num, 15);
  for (int r = 0; r < 15; ++r) {
    EXPECT_EQ(result->x2[r] - result->x1[r], 43 - r) << r;
    EXPECT_EQ(result->svm_score[r], 17 * 100) << r;
    EXPECT_EQ(result->cv[r], 10);
    EXPECT_EQ(result->featureidx[r], 1);
    const uint16_t slot = cal->face_order[r];
    ASSERT_LT(slot, FD_CAL_SLOT_NUM);
    EXPECT_EQ(cal->x2[slot] - cal->x1[slot], 43 - r);
  }
  EXPECT_EQ(result->work_width, 320);
  EXPECT_EQ(cal->svm_count, 20);  // one verification each: the merged box equals the pre-merge box
  EXPECT_EQ(cal->cand_num, 20);
}

TEST_F(PhaseTwoTest, RejectedCandidatesLeaveNoFaceAndNoRanking) {
  Start();
  auto reject = fdtest::VotingSvm(-1);
  UseSvm(*reject);
  Add({10, 10, 40, 40}, 10);
  Add({100, 10, 140, 50}, 10);
  Phase2();
  EXPECT_EQ(result->face_num, 0);
  for (uint16_t o : cal->face_order) ASSERT_EQ(o, FD_FACE_ORDER_NONE);
  EXPECT_EQ(result->x2[0], 0);
}

// The 24 px box has centre (162, 122), next to the frame centre (160, 120). The 60 px box sits in
// the corner.
TEST_F(PhaseTwoTest, CentrePriorityRanksASmallCentralFaceFirst) {
  Start();
  auto accept = fdtest::VotingSvm(+1);
  UseSvm(*accept);
  Add({0, 0, 60, 60}, 10);
  Add({150, 110, 174, 134}, 10);
  Phase2();
  ASSERT_EQ(result->face_num, 2);
  EXPECT_EQ(result->x1[0], 0);  // size priority: the large face first
  e->param.priority_mode = 1;
  Reconfigure();
  UseSvm(*accept);
  // The slots and result are cleared before the rerun. Otherwise Add would append at slots 2 and
  // 3, and the first run's faces would be read as previous faces.
  n = 0;
  Add({0, 0, 60, 60}, 10);
  Add({150, 110, 174, 134}, 10);
  std::memset(result.get(), 0, sizeof(FD_RESULT_STRUCT));
  Phase2();
  ASSERT_EQ(result->face_num, 2);
  EXPECT_EQ(result->x1[0], 150);
}

// RunSVM is called directly with retry on. Slot 0 fails on its merged box, then passes on its
// pre-merge box. Slot 1 passes at once. That makes 2 + 1 = 3 verifications.
TEST_F(PhaseTwoTest, RetryKeepsACandidateWhosePreMergeBoxPasses) {
  Start();
  auto texture = fdtest::TextureSvm();
  UseSvm(*texture);
  Texture({200, 100, 240, 140});
  // Slot 0: merged box on flat grey, pre-merge box on the texture.
  Add({20, 20, 60, 60}, 10);
  cal->orig_x1[0] = 200;
  cal->orig_y1[0] = 100;
  cal->orig_x2[0] = 240;
  cal->orig_y2[0] = 140;
  // Slot 1: merged box on the texture, pre-merge box elsewhere.
  Add({200, 100, 240, 140}, 10);
  cal->orig_x1[1] = 0;
  cal->orig_y1[1] = 0;
  cal->orig_x2[1] = 40;
  cal->orig_y2[1] = 40;
  // Reset so that svm_count counts only this call's verifications.
  cal->svm_count = 0;
  e->core->RunSVM(cal, &e->core->tuning, result.get(), e->core->adjusted, true);
  EXPECT_EQ(cal->valid[0], 1);
  EXPECT_EQ(cal->x1[0], 200);
  EXPECT_EQ(cal->svm_score[0], 1000);
  EXPECT_EQ(cal->valid[1], 1);
  EXPECT_EQ(cal->orig_x1[1], 200);  // a passing box becomes the pre-merge box
  EXPECT_EQ(cal->svm_count, 3);

  // Without retry a failing box is dropped at once.
  cal->valid[1] = 0;
  cal->x1[0] = 20;
  cal->y1[0] = 20;
  cal->x2[0] = 60;
  cal->y2[0] = 60;
  e->core->RunSVM(cal, &e->core->tuning, result.get(), e->core->adjusted, false);
  EXPECT_EQ(cal->valid[0], 0);
  EXPECT_EQ(cal->x2[0], 0);
  EXPECT_EQ(cal->svm_score[0], -1000);
}

TEST_F(PhaseTwoTest, DetailLogNamesTheTryOfEachVerification) {
  {
    camtest::ScopedProperty detail("vendor.debug.camera.fd.detail.log", "1");
    Start();  // the engine reads the detail-log switch when it is created
  }
  auto texture = fdtest::TextureSvm();
  UseSvm(*texture);
  Texture({200, 100, 240, 140});
  // The merged box on flat grey fails (try 0), the pre-merge box on the
  // texture passes (try 1).
  Add({20, 20, 60, 60}, 10);
  cal->orig_x1[0] = 200;
  cal->orig_y1[0] = 100;
  cal->orig_x2[0] = 240;
  cal->orig_y2[0] = 140;
  camtest::LogCapture log;
  e->core->RunSVM(cal, &e->core->tuning, result.get(), e->core->adjusted, true);
  FdReadDetailLogProperty();  // back to the switch the property gives
  EXPECT_EQ(cal->valid[0], 1);
  EXPECT_EQ(log.Count("svm_cv: -1000, rip00: -307, rip30: 128 maxloc: 0", 'D', "FD_CORE"), 1u);
  EXPECT_EQ(log.Count("svm_cv: 1000, rip00: -307, rip30: 128 maxloc: 1", 'D', "FD_CORE"), 1u);
}

TEST_F(PhaseTwoTest, ContinuingAPreviousFaceLowersTheThreshold) {
  // A score of -700 fails the threshold -563 but passes it lowered by
  // DecreaseStep 384 for a candidate that continues a previous face.
  EngineSetup setup;
  Start(setup);
  e->param.DisLimit = 4;
  e->param.DecreaseStep = 384;
  Reconfigure();
  auto weak = fdtest::VotingSvm(-1, 700, 1);
  UseSvm(*weak);
  AddPrevious({100, 100, 130, 130}, 50);
  Add({95, 95, 136, 136}, 10);  // width 41 against 30: 41 * 3 > 30 * 4
  Phase2();
  EXPECT_EQ(result->face_num, 0);

  std::memset(result.get(), 0, sizeof(FD_RESULT_STRUCT));
  AddPrevious({100, 100, 130, 130}, 50);
  n = 0;
  // 40 * 3 = 120 is not more than 30 * 4 = 120, so equal ratios still count as a continuation.
  Add({95, 95, 135, 135}, 10);  // width 40: continues the face
  Phase2();
  ASSERT_EQ(result->face_num, 1);
  EXPECT_EQ(result->x1[0], 95);
  // adjusted marks the candidate that received the lowered threshold.
  EXPECT_EQ(e->core->adjusted[0], 1);
}

TEST_F(PhaseTwoTest, WeakCandidatesInsideAPreviousFaceAreDropped) {
  Start();
  auto accept = fdtest::VotingSvm(+1);
  UseSvm(*accept);
  AddPrevious({0, 0, 100, 100}, 100);
  Add({20, 20, 60, 60}, 50);  // merge count 1, lower cv
  Phase2();
  EXPECT_EQ(result->face_num, 0);

  std::memset(result.get(), 0, sizeof(FD_RESULT_STRUCT));
  AddPrevious({0, 0, 100, 100}, 100);
  n = 0;
  // Width 25 is less than half of the previous face's 100.
  Add({20, 20, 45, 45}, 200);  // stronger, but less than half as wide
  Phase2();
  EXPECT_EQ(result->face_num, 0);

  std::memset(result.get(), 0, sizeof(FD_RESULT_STRUCT));
  AddPrevious({0, 0, 100, 100}, 100);
  n = 0;
  for (int k = 0; k < 3; ++k) Add({20, 20, 60, 60}, 50);  // merge count 3
  Phase2();
  EXPECT_EQ(result->face_num, 1);
}

// A hardware engine at FD version 45 takes its candidates' scores without running the SVM.
TEST_F(PhaseTwoTest, HardwareCandidatesGetScoresFromTheirConfidence) {
  EngineSetup setup;
  setup.drv = kFdDrvHardware;
  setup.fd_version = 45;
  Start(setup);
  e->param.DisLimit = 4;
  e->param.DecreaseStep = 384;
  Reconfigure();
  n = 0;
  Add({10, 10, 50, 50}, 1000);
  Add({100, 10, 140, 50}, 3000);
  Add({200, 10, 240, 50}, 300);  // below the merge threshold 600
  // The previous face lies one pixel right of the third candidate. The test expects that candidate
  // to be published even though its cv is below the merge threshold.
  AddPrevious({201, 10, 241, 50}, 50);
  Phase2();
  ASSERT_EQ(result->face_num, 3);
  // Scores are compared as (x1, score) pairs because this test does not check the ranking order.
  std::set<std::pair<int, int>> scores;
  for (int r = 0; r < 3; ++r) scores.insert({result->x1[r], result->svm_score[r]});
  EXPECT_EQ(scores, (std::set<std::pair<int, int>>{{10, 50}, {100, 100}, {200, 50}}));
  EXPECT_EQ(cal->svm_count, 0);  // no verification in this mode
}

TEST_F(PhaseTwoTest, SuppressionGenerationSetsTheStraightFrame) {
  EngineSetup setup;
  setup.drv = kFdDrvHardware;
  setup.fd_version = 55;
  Start(setup);
  cal->cur_frame = 8;  // group 1: straight frame 6
  n = 0;
  Add({10, 10, 50, 50}, 5000);
  Add({12, 10, 52, 50}, 4000);  // suppressed by the first
  Add({100, 10, 140, 50}, 3000);  // below FDThreshold + 3344
  Phase2();
  ASSERT_EQ(result->face_num, 1);
  EXPECT_EQ(result->x1[0], 10);
  EXPECT_EQ(result->rip[0], 6);
  EXPECT_EQ(result->featureidx[0], 8);
}

// The tracked box is shifted 5 px from a detected one and overlaps it. The other tracked box has
// no detection near it.
TEST_F(PhaseTwoTest, TrackedFaceYieldsToAnOverlappingDetection) {
  Start();
  const int tracked = Add({100, 100, 140, 140}, 10);
  cal->track_type[tracked] = 1;
  const int detected = Add({105, 100, 145, 140}, 10);
  const int alone = Add({200, 100, 240, 140}, 10);
  cal->track_type[alone] = 1;
  e->core->FaceCandidateOverlapMerge(cal);
  EXPECT_EQ(cal->valid[tracked], 0);
  EXPECT_EQ(cal->x2[tracked], 0);
  EXPECT_EQ(cal->valid[detected], 1);
  EXPECT_EQ(cal->valid[alone], 1);
}

TEST_F(PhaseTwoTest, OverlappingRelocatedFacesKeepTheCloserColour) {
  Start();
  const int a = Add({100, 100, 140, 140}, 500);
  const int b = Add({110, 100, 150, 140}, 300);
  cal->track_type[a] = 2;
  cal->track_type[b] = 2;
  const int detected = Add({200, 100, 240, 140}, 10);
  // This relocated face has the highest cv, 900, yet it overlaps the detected box and is dropped.
  const int relocated = Add({205, 105, 245, 145}, 900);
  cal->track_type[relocated] = 2;
  e->core->FaceOverlapDetection(cal);
  EXPECT_EQ(cal->valid[a], 0);  // the larger colour distance goes
  EXPECT_EQ(cal->valid[b], 1);
  EXPECT_EQ(cal->valid[detected], 1);
  EXPECT_EQ(cal->valid[relocated], 0);
  EXPECT_EQ(cal->x1[relocated], 0);
}

// Builds face_order by hand and reads the result without running phase 2. Slots 2 and 17 are
// published at ranks 0 and 1. The entry 900 ends the list, so nothing reaches rank 2.
TEST_F(PhaseTwoTest, ResultLandmarksComeOnlyFromTheFirstFifteenSlots) {
  Start();
  for (int i = 0; i < 20; ++i) Add({i * 10, 0, i * 10 + 8, 8}, 10);
  // Landmark 3 of slot 2, which should appear at rank 0.
  cal->face_stat[3][2] = 77;
  for (int r = 0; r < FD_CAL_SLOT_NUM; ++r) cal->face_order[r] = FD_FACE_ORDER_NONE;
  cal->face_order[0] = 2;
  cal->face_order[1] = 17;
  cal->face_order[2] = 900;  // not a live slot
  // Written into the landmark table but expected nowhere in the result.
  cal->face_stat[3][FD_MAX_RESULT_FACES - 1] = 5;
  e->core->FdCoreGetResult(result.get());
  EXPECT_EQ(result->face_num, 2);
  EXPECT_EQ(result->face_stat[3][0], 77);
  EXPECT_EQ(result->x1[1], 170);
  EXPECT_EQ(result->face_stat[3][1], 0);
  EXPECT_EQ(result->x2[2], 0);
}

// ---------------------------------------------------------------------------
// Cutting the verification patch.

class CropTest : public PhaseTwoTest {
 protected:
  // Reference patch: copies the clipped region [x1, x2) x [y1, y2) of the luma row by row and
  // resizes it to 24 x 24 with the software bilinear resizer. The rotator singleton is released
  // after each use.
  std::vector<uint8_t> Expected(const std::vector<uint8_t>& luma, int w, Box clip) {
    std::vector<uint8_t> crop;
    for (int y = clip.y1; y < clip.y2; ++y) {
      for (int x = clip.x1; x < clip.x2; ++x) crop.push_back(luma[y * w + x]);
    }
    std::vector<uint8_t> out(24 * 24);
    UtlSwRotator* rot = UtlSwRotator::getInstance();
    const UTL_BILINEAR_Y_RESIZER_STRUCT r{crop.data(), clip.x2 - clip.x1, clip.y2 - clip.y1, out.data(), 24, 24};
    rot->swBilinearResizer(&r);
    rot->destroyInstance();
    return out;
  }
  // Copies the 24 x 24 patch that the last CropPatch left in the core.
  std::vector<uint8_t> Patch() const { return std::vector<uint8_t>(e->core->patch, e->core->patch + 24 * 24); }
};

TEST_F(CropTest, Rgb565CropIsClippedToTheImage) {
  EngineSetup setup;
  // Integral mode 1 makes the engine read the frame as RGB565. The reference works on FdRgb565Luma
  // of each pixel.
  setup.integral_mode = 1;
  setup.internal_pyramid = 0;
  Start(setup);
  auto* rgb = reinterpret_cast<uint16_t*>(e->image());
  std::vector<uint8_t> luma(320 * 240);
  for (int i = 0; i < 320 * 240; ++i) {
    // A multiplicative hash of the pixel index gives every pixel a different-looking colour, so a
    // wrong crop offset would show.
    rgb[i] = static_cast<uint16_t>(i * 2654435761u >> 16);
    luma[i] = static_cast<uint8_t>(FdRgb565Luma(rgb[i]));
  }
  // The box 280..360 x 200..240..280 reaches past the frame and is clipped to 280..320 x 200..240.
  ASSERT_TRUE(e->core->CropPatch(280, 200, 360, 280, 1));
  EXPECT_EQ(Patch(), Expected(luma, 320, {280, 200, 320, 240}));
  // A box as large as the coordinates allow is cut to the whole image.
  ASSERT_TRUE(e->core->CropPatch(0, 0, 65535, 65535, 1));
  EXPECT_EQ(Patch(), Expected(luma, 320, {0, 0, 320, 240}));
  // The box lies wholly outside the frame.
  EXPECT_FALSE(e->core->CropPatch(400, 300, 450, 350, 1));
  // x2 is less than x1, so the box is empty.
  EXPECT_FALSE(e->core->CropPatch(50, 50, 40, 90, 1));
}

TEST_F(CropTest, LumaCropIsClippedAndTurnedUprightByFrame) {
  Start();
  std::vector<uint8_t> luma(320 * 240);
  // Values repeat every few pixels and change from pixel to pixel, so a rotation or flip of the
  // patch changes its bytes.
  for (int i = 0; i < 320 * 240; ++i) luma[i] = static_cast<uint8_t>((i * 37) >> 3);
  std::memcpy(e->image(), luma.data(), luma.size());
  // The crop is clipped at column 320, so the patch is resized from a 20 x 40 region.
  ASSERT_TRUE(e->core->CropPatch(300, 10, 340, 50, 1));
  const std::vector<uint8_t> upright = Expected(luma, 320, {300, 10, 320, 50});
  EXPECT_EQ(Patch(), upright);
  struct Turn {
    uint8_t frame;
    int (*row)(int r, int c);
    int (*col)(int r, int c);
  };
  const Turn turns[] = {
      {6, [](int, int c) { return 23 - c; }, [](int r, int) { return r; }},  // a quarter counter-clockwise
      {7, [](int, int c) { return c; }, [](int r, int) { return 23 - r; }},  // a quarter clockwise
      {11, [](int r, int) { return 23 - r; }, [](int, int c) { return c; }}, // upside down
  };
  for (const Turn& t : turns) {
    ASSERT_TRUE(e->core->CropPatch(300, 10, 340, 50, t.frame));
    const std::vector<uint8_t> p = Patch();
    for (int r = 0; r < 24; ++r) {
      // Each turned patch must be the upright patch with its pixels moved by the frame's rotation,
      // not cut or resized again.
      for (int c = 0; c < 24; ++c) ASSERT_EQ(p[t.row(r, c) * 24 + t.col(r, c)], upright[r * 24 + c]) << int(t.frame);
    }
  }
}

TEST_F(CropTest, NoPatchWithoutAUsableWorkingBuffer) {
  Start();
  FD_SET_PROC_INFO_STRUCT proc = fdtest::DetectionFrame(*e, 0, 1);
  // An image_size of 100 bytes is far smaller than the 320 x 240 frame, so CropPatch must refuse
  // to cut.
  proc.image_size = 100;
  e->core->FdCoreSetProcInfo(&proc);
  EXPECT_FALSE(e->core->CropPatch(10, 10, 50, 50, 1));
}

}  // namespace
