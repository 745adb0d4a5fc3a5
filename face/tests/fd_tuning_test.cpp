// What SmoothLevel and Momentum do to list 0 on synthetic caller-candidate
// sequences (a slow pan, a zoom, a fast face beside a false box), and how
// FRAME_COUNT_TH and SilentModeFDSkipNum schedule full detections in an
// empty scene.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera_test_support.h"
#include "fd_tuning_scenes.h"

namespace {

using fdtest::BoxScene;
using fdtest::DetectionSchedule;
using fdtest::ListFigures;
using fdtest::Smoothing;
using fdtest::SmoothingFigures;

std::string Describe(const SmoothingFigures& f) {
  std::string s;
  for (int l = 0; l < 2; ++l) {
    const ListFigures& g = f.list[l];
    s += "list " + std::to_string(l) + ": centre jitter " + std::to_string(g.centre_jitter) +
         ", size jitter " + std::to_string(g.size_jitter) + ", IoU " + std::to_string(g.iou) + " lowest " +
         std::to_string(g.min_iou) + ", on face " + std::to_string(g.on_face) + ", centre error " +
         std::to_string(g.centre_error) + ", max step " + std::to_string(g.max_step) + ", width " +
         std::to_string(g.min_width) + "-" + std::to_string(g.max_width) + "; ";
  }
  return s + "id changes " + std::to_string(f.id_changes);
}

class FaceTuning : public ::testing::Test {
 protected:
  // Every run publishes the face, list 1 holding the caller's box.
  SmoothingFigures Run(const BoxScene& scene, uint32_t level, uint32_t momentum) {
    const SmoothingFigures f = fdtest::RunScene(scene, Smoothing{level, momentum});
    EXPECT_TRUE(f.complete) << "level " << level << " momentum " << momentum;
    return f;
  }

  camtest::LogCapture log_;  // keeps the init lines off the test output
  const BoxScene pan_ = fdtest::PanScene(120);
  const BoxScene zoom_ = fdtest::ZoomScene();
};

// Momentum 0 (and bit 2 at any level) moves the centre only once the face
// has moved a sixteenth of its width, then by that much at once; the size
// waits for a change of a quarter.  Momentum 3 follows.
TEST_F(FaceTuning, CoarseThresholdsHoldTheBoxThenJump) {
  const SmoothingFigures m0 = Run(pan_, 8, 0), m3 = Run(pan_, 8, 3), m7 = Run(pan_, 8, 7);
  // The size of the first box (65 px for the 60 px face) is kept.
  EXPECT_EQ(m0.list[0].min_width, 65.0) << Describe(m0);
  EXPECT_EQ(m0.list[0].max_width, 65.0) << Describe(m0);
  EXPECT_LT(m0.list[0].iou, 0.86) << Describe(m0);
  for (const SmoothingFigures* f : {&m0, &m7}) {
    EXPECT_GE(f->list[0].max_step, 4.0) << Describe(*f);
    EXPECT_GT(f->list[0].centre_error, 2.5) << Describe(*f);
  }
  EXPECT_LE(m3.list[0].max_step, 2.5) << Describe(m3);
  EXPECT_LT(m3.list[0].centre_error, 1.7) << Describe(m3);
  EXPECT_LT(m3.list[0].min_width, 57.0) << Describe(m3);
  EXPECT_GT(m3.list[0].iou, 0.9) << Describe(m3);

  // 150 -> 115 -> 150 px: Momentum 0 keeps the first size at every level
  // from 8 on.
  for (uint32_t level : {8u, 16u}) {
    const SmoothingFigures z0 = Run(zoom_, level, 0), z3 = Run(zoom_, level, 3);
    EXPECT_GE(z0.list[0].min_width, 145.0) << Describe(z0);
    EXPECT_LT(z0.list[0].min_iou, 0.65) << Describe(z0);
    EXPECT_LE(z3.list[0].min_width, 122.0) << Describe(z3);
    EXPECT_GT(z3.list[0].min_iou, 0.85) << Describe(z3);
  }
}

// Jitter of list 0 against list 1 on the pan: levels below 8 blend the raw
// box in (half of it at 4), 8 and above do not.
TEST_F(FaceTuning, ListZeroJittersLessThanTheCallersBoxes) {
  struct Case {
    uint32_t level, momentum;
    double centre_lo, centre_hi;  // list 0 over list 1
    double size_lo, size_hi;
    double min_iou;  // mean overlap with the true box
  };
  const Case cases[] = {
      {4, 0, 0.40, 0.65, 0.40, 0.60, 0.90},  {4, 3, 0.45, 0.70, 0.40, 0.60, 0.90},
      {8, 3, 0.25, 0.45, 0.10, 0.30, 0.90},  {8, 0x103, 0.25, 0.45, 0.15, 0.35, 0.90},
      {16, 3, 0.20, 0.40, 0.00, 0.05, 0.75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level) + " momentum " + std::to_string(c.momentum));
    const SmoothingFigures f = Run(pan_, c.level, c.momentum);
    const double centre = f.list[0].centre_jitter / f.list[1].centre_jitter;
    const double size = f.list[0].size_jitter / f.list[1].size_jitter;
    EXPECT_GT(f.list[1].centre_jitter, 2.0) << Describe(f);
    EXPECT_GE(centre, c.centre_lo) << Describe(f);
    EXPECT_LE(centre, c.centre_hi) << Describe(f);
    EXPECT_GE(size, c.size_lo) << Describe(f);
    EXPECT_LE(size, c.size_hi) << Describe(f);
    EXPECT_GE(f.list[0].iou, c.min_iou) << Describe(f);
    EXPECT_EQ(f.list[0].on_face, 120) << Describe(f);
  }
  // Level 0 publishes the caller's boxes.
  const SmoothingFigures raw = Run(pan_, 0, 3);
  EXPECT_DOUBLE_EQ(raw.list[0].centre_jitter, raw.list[1].centre_jitter);
}

// Above 8 the history grows to 2 x level - 13 boxes: list 0 trails a face
// that moves 4 pixels a frame by several frames' motion and leaves it.
TEST_F(FaceTuning, AboveLevelEightListZeroLagsBehindAMovingFace) {
  const BoxScene scene = fdtest::FalseBoxScene(1);
  struct Case {
    uint32_t level;
    double error_lo, error_hi;   // mean centre distance from the true face, px
    int on_face_lo, on_face_hi;  // frames of 60 with an overlap of 0.5 or more
  };
  for (uint32_t momentum : {0u, 3u}) {
    for (const Case& c : {Case{4, 2.0, 3.5, 60, 60}, Case{8, 4.5, 7.0, 60, 60}, Case{12, 13.0, 23.0, 40, 55},
                          Case{16, 22.0, 36.0, 5, 15}}) {
      SCOPED_TRACE("level " + std::to_string(c.level) + " momentum " + std::to_string(momentum));
      const SmoothingFigures f = Run(scene, c.level, momentum);
      EXPECT_LT(f.list[1].centre_error, 1.5) << Describe(f);
      EXPECT_GE(f.list[0].centre_error, c.error_lo) << Describe(f);
      EXPECT_LE(f.list[0].centre_error, c.error_hi) << Describe(f);
      EXPECT_GE(f.list[0].on_face, c.on_face_lo) << Describe(f);
      EXPECT_LE(f.list[0].on_face, c.on_face_hi) << Describe(f);
    }
  }
}

// A false box the detector reports in every frame keeps its own id.  One it
// reports every other frame takes the face's id when list 0 trails the face
// at level 16.
TEST_F(FaceTuning, AFlickeringFalseBoxTakesTheIdOfAFaceListZeroTrails) {
  const BoxScene steady = fdtest::FalseBoxScene(1), flickering = fdtest::FalseBoxScene(2);
  for (uint32_t momentum : {0u, 3u}) {
    for (uint32_t level : {4u, 8u, 12u, 16u}) {
      SCOPED_TRACE("level " + std::to_string(level) + " momentum " + std::to_string(momentum));
      const SmoothingFigures s = Run(steady, level, momentum);
      EXPECT_EQ(s.id_changes, 0) << Describe(s);
      const SmoothingFigures f = Run(flickering, level, momentum);
      if (level < 16) {
        EXPECT_EQ(f.id_changes, 0) << Describe(f);
      } else {
        // Each change moves list 0 by tens of pixels.
        EXPECT_GE(f.id_changes, momentum == 3 ? 6 : 1) << Describe(f);
        EXPECT_GT(f.list[0].max_step, 30.0) << Describe(f);
      }
    }
  }
}

// Without a face, a full detection needs FrameCount to be a multiple of
// SilentModeFDSkipNum + 1 (after 80 empty frames) and, while the exposure
// is stable, of FRAME_COUNT_TH: it comes every lcm of the two.
TEST_F(FaceTuning, AnEmptySceneIsSearchedEveryCommonMultiple) {
  struct Case {
    DetectionSchedule s;
    int from, to;  // frames looked at
    std::vector<int> expected;
  };
  std::vector<int> every6, every3;
  for (int f = 0; f < 200; f += 6) every6.push_back(f);
  for (int f = 81; f < 200; f += 3) every3.push_back(f);
  const Case cases[] = {
      {{70, 2, true}, 0, 700, {0, 70, 210, 420, 630}},
      {{70, 8, true}, 0, 700, {0, 70, 630}},
      {{6, 2, true}, 0, 200, every6},
      {{70, 2, false}, 81, 200, every3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.s.frame_count_th) + " " + std::to_string(c.s.skip) + " " +
                 std::to_string(c.s.ae_stable));
    std::vector<int> got;
    for (int f : fdtest::EmptySceneDetections(c.s, c.to)) {
      if (f >= c.from) got.push_back(f);
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST_F(FaceTuning, AFaceWalkingIntoAnEmptySceneWaitsForTheNextCommonMultiple) {
  struct Case {
    DetectionSchedule s;
    int frames;  // from its arrival at frame 100 to the first frame that publishes it
  };
  const Case cases[] = {
      {{70, 2, true}, 111}, {{70, 8, true}, 531}, {{72, 8, true}, 45},
      {{1, 2, true}, 3},    {{70, 2, false}, 3},  {{70, 8, false}, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.s.frame_count_th) + " " + std::to_string(c.s.skip) + " " +
                 std::to_string(c.s.ae_stable));
    EXPECT_EQ(fdtest::FramesUntilPublished(c.s, 100, 700), c.frames);
  }
}

}  // namespace
