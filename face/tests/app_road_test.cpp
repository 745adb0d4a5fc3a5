// The detection object end to end on the caller-supplied candidates road:
// a face detected, tracked between detections, published and removed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "camera_test_support.h"
#include "fd_test_support.h"
#include "fd_tuning_scenes.h"

namespace {

using fdtest::App;

// The detection image is twice the tracking image: the face (50 pixels)
// is a 25-pixel coloured blob there.  (An odd side keeps the background out
// of the tracker's target: an even side is sampled one pixel wider.)
using fdtest::HalfTracking;

struct Scene {
  App a{DRVFDObject_HW, 45, HalfTracking()};
  int x = 60;  // face's left edge, detection pixels
  static constexpr int kY = 80, kSide = 50;
  std::vector<FACEDETECT_ICS_FACE> ics_faces = std::vector<FACEDETECT_ICS_FACE>(15);
  std::vector<FACEDETECT_ICS_POSE> ics_poses = std::vector<FACEDETECT_ICS_POSE>(15);
  FACEDETECT_ICS_RESULT ics{};

  Scene() {
    a.Init();
    ics.IcsFaces = ics_faces.data();
    ics.IcsPoseInfo = ics_poses.data();
  }
  void Draw(bool visible) {
    a.ot_image.Fill(128, 128, 128);
    if (visible) a.ot_image.Blob(x / 2, kY / 2, kSide / 2, 90, 200);
  }
  FdBox Box() const { return {x, kY, x + kSide, kY + kSide}; }
  // One frame with the face moved by `dx`; the detector reports it when
  // `detected`.  Returns whether the frame ran a full detection.
  bool Step(int dx, bool detected, bool visible = true) {
    x += dx;
    Draw(visible);
    return a.Frame(detected ? std::vector<FdBox>{Box()} : std::vector<FdBox>{});
  }
  void Ics(std::vector<uint8_t>& raw) {
    a.det->FDVTGetICSResult(reinterpret_cast<unsigned char*>(&ics), raw.data(), 320, 240, 0, 0, 0, 0);
  }
};

TEST(DetectionRoad, AFaceIsDetectedTrackedBetweenDetectionsAndKeepsItsId) {
  Scene s;
  for (int frame = 0; frame < 21; ++frame) {
    SCOPED_TRACE(frame);
    // Four detection pixels a frame: two tracking pixels, so that the
    // blob's edges fall on whole Y-U-Y-V pairs.
    const bool full = s.Step(frame == 0 ? 0 : 4, true);
    EXPECT_EQ(full, frame % 5 == 0);  // FRAME_COUNT_TH 5
    std::vector<uint8_t> raw;
    const auto records = s.a.Records(FACEDETECT_TRACKING_RAW, &raw);
    ASSERT_EQ(records.size(), 1u);
    const FACEDETECT_RESULT_RECORD& r = records[0];
    EXPECT_EQ(r.id, 1);
    EXPECT_EQ(r.is_face, 1);
    EXPECT_EQ(r.face_count, 1);
    EXPECT_EQ(r.type, full ? 0 : 2);
    if (full) {
      // Detected frames publish the candidate box (smoothing level 0).
      EXPECT_EQ(r.x0, 8 * s.x);
      EXPECT_EQ(r.y0, 8 * Scene::kY);
      EXPECT_EQ(r.x1, 8 * (s.x + Scene::kSide));
      EXPECT_EQ(r.y1, 8 * (Scene::kY + Scene::kSide));
    } else {
      // The tracker follows on the half-size image: within 4 pixels.
      EXPECT_NEAR(r.x0, 8 * s.x, 32);
      EXPECT_NEAR(r.y0, 8 * Scene::kY, 32);
      EXPECT_NEAR(r.x1 - r.x0, 8 * Scene::kSide, 16);
    }
    // Colour of the face from the tracking image (hardware-assisted mode).
    if (full) {
      EXPECT_EQ(r.color_stat[1], 90);
      EXPECT_EQ(r.color_stat[2], 200);
    }
    // Unused records stay zero.
    EXPECT_EQ(raw[FD_RESULT_RECORD_SIZE + 4], 0);

    s.Ics(raw);
    ASSERT_EQ(s.ics.IcsFaceCount, 1);
    const FACEDETECT_ICS_FACE& f = s.ics_faces[0];
    EXPECT_EQ(f.Id, 1);
    EXPECT_EQ(f.Score, 50);  // cv 1001 at FD version 45
    EXPECT_EQ(f.Box[0], r.x0 * 250 / 320 - 1000);
    EXPECT_EQ(f.Box[3], r.y1 * 250 / 240 - 1000);
    EXPECT_EQ(f.LeftEye[0], -2000);
    EXPECT_EQ(s.ics.IcsFaceType[0], r.type);
    EXPECT_EQ(s.ics_faces[1].Score, 0);
    EXPECT_EQ(s.ics.IcsLandmarks[0][1], -2000);
  }
}

TEST(DetectionRoad, AFaceNoLongerDetectedIsDroppedAfterTheLongestTracking) {
  // MaxTrackCount 20: the face is kept by the tracker until a full
  // detection finds it tracked for more than 20 frames.
  Scene s;
  for (int frame = 0; frame <= 20; ++frame) s.Step(frame == 0 ? 0 : 1, true);
  for (int frame = 21; frame <= 44; ++frame) {
    s.Step(0, false);
    ASSERT_EQ(s.a.Records(FACEDETECT_TRACKING_RAW).size(), 1u) << frame;
    EXPECT_EQ(s.a.app->FDResult.tracked_frame_count[0], frame - 20);
  }
  EXPECT_TRUE(s.Step(0, false));  // frame 45: a full detection, 25 tracked frames
  EXPECT_EQ(s.a.Records(FACEDETECT_TRACKING_RAW).size(), 0u);
}

TEST(DetectionRoad, AFaceThatLeavesTheImageIsLostByTheTracker) {
  Scene s;
  s.Step(0, true);
  ASSERT_EQ(s.a.Records(FACEDETECT_TRACKING_RAW).size(), 1u);
  EXPECT_FALSE(s.Step(0, false, false));
  EXPECT_EQ(s.a.Records(FACEDETECT_TRACKING_RAW).size(), 0u);
  // A face that comes back is a new face with a new id.
  for (int frame = 2; frame < 5; ++frame) s.Step(0, false, true);
  EXPECT_TRUE(s.Step(0, true));
  const auto records = s.a.Records(FACEDETECT_TRACKING_RAW);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].id, 2);
}

TEST(DetectionRoad, AWeakNewFaceIsShownOnlyOnceConfirmed) {
  // Full detection every frame; DelayThreshold 20 makes cv 1001 weak
  // (below 20 x 24 + 600), DelayCount 3.
  App a(DRVFDObject_HW, 45);
  a.init.FRAME_COUNT_TH = 1;
  a.init.DelayThreshold = 20;
  a.init.DelayCount = 3;
  a.Init();
  const FdBox box{100, 60, 160, 120};
  for (int frame = 0; frame < 5; ++frame) {
    ASSERT_TRUE(a.Frame({box}));
    EXPECT_EQ(a.Records(FACEDETECT_TRACKING_RAW).size(), frame >= 3 ? 1u : 0u) << frame;
  }
  // A strong face is shown at once.
  App b(DRVFDObject_HW, 45);
  b.init.FRAME_COUNT_TH = 1;
  b.Init();
  ASSERT_TRUE(b.Frame({box}));
  EXPECT_EQ(b.Records(FACEDETECT_TRACKING_RAW).size(), 1u);
}

// Fast mode keeps a weak new face waiting through full detections that miss
// it, FD_FAST_MODE_CANDIDATE_WAIT (12) of them in a row at most, counted in
// full detections whatever the schedule: found again after 12 misses it is
// shown (it has waited DelayCount frames); after 13 it went and starts over
// as a new candidate, which waits DelayCount frames (tracking frames count).
TEST(DetectionRoad, InFastModeAWeakCandidateWaitsTwelveFullDetectionsAtMost) {
  struct Case {
    uint32_t frame_th;
    int misses;
    bool shown;   // when a full detection finds it again
    int confirm;  // else: further detections that find it until it is shown
  } cases[] = {{1, 12, true, 0}, {1, 13, false, 3}, {5, 12, true, 0}, {5, 13, false, 1}};
  const FdBox box{100, 60, 160, 120};
  for (const auto& k : cases) {
    SCOPED_TRACE(::testing::Message() << "FRAME_COUNT_TH " << k.frame_th << ", " << k.misses << " misses");
    App a(DRVFDObject_HW, 45);
    a.init.FRAME_COUNT_TH = k.frame_th;
    a.init.DelayThreshold = 20;  // cv 1001 is weak
    a.init.DelayCount = 3;
    a.Init();
    a.opt.gfd_fast_mode = 1;
    ASSERT_TRUE(a.Frame({box}));
    for (int missed = 0; missed < k.misses;) {
      if (a.Frame({})) ++missed;
      ASSERT_EQ(a.Records(FACEDETECT_TRACKING_RAW).size(), 0u);
    }
    while (!a.Frame({box})) {
    }
    EXPECT_EQ(a.Records(FACEDETECT_TRACKING_RAW).size(), k.shown ? 1u : 0u);
    if (k.shown) continue;
    for (int found = 0; found < k.confirm;) {
      ASSERT_EQ(a.Records(FACEDETECT_TRACKING_RAW).size(), 0u);
      if (a.Frame({box})) ++found;
    }
    EXPECT_EQ(a.Records(FACEDETECT_TRACKING_RAW).size(), 1u);
  }
}

// Fifteen one-off weak false detections fill the waiting list.  In fast
// mode they go after 13 full detections without them, and a real weak face
// detected in every frame from then on is shown three frames later.
TEST(DetectionRoad, FalseDetectionsDoNotHoldTheWaitingListInFastMode) {
  std::vector<FdBox> decoys;
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 5; ++i) decoys.push_back({12 + 60 * i, 12 + 60 * j, 28 + 60 * i, 28 + 60 * j});
  }
  const FdBox face{30, 190, 70, 230};
  for (uint32_t fast : {0u, 1u}) {
    SCOPED_TRACE(fast);
    App a(DRVFDObject_HW, 45);
    a.init.FRAME_COUNT_TH = 1;
    a.init.DelayThreshold = 20;  // cv 1001 is weak
    a.init.DelayCount = 3;
    a.Init();
    a.opt.gfd_fast_mode = fast;
    ASSERT_TRUE(a.Frame(decoys));
    ASSERT_EQ(a.Records(FACEDETECT_TRACKING_RAW).size(), 0u);
    int shown = 0;
    // (Without a face shown, full detections thin out after 40 frames.)
    for (int frame = 1; frame <= 300 && shown == 0; ++frame) {
      a.Frame({face});
      const auto records = a.Records(FACEDETECT_TRACKING_RAW);
      if (records.empty()) continue;
      ASSERT_EQ(records.size(), 1u);
      EXPECT_EQ(records[0].x0, 8 * face.x1);
      shown = frame;
    }
    // Fast mode: the decoys go in the 13th frame, the face waits 3 more.
    EXPECT_EQ(shown, fast != 0 ? 16 : 4);
  }
}

TEST(DetectionRoad, TwoFacesKeepTheirIdsWhileTheyMove) {
  App a(DRVFDObject_HW, 45);
  a.init.FRAME_COUNT_TH = 1;
  a.Init();
  int ids[2] = {};
  for (int frame = 0; frame < 6; ++frame) {
    const int d = 3 * frame;
    ASSERT_TRUE(a.Frame({{20 + d, 40, 80 + d, 100}, {200 - d, 100, 250 - d, 150}}));
    const auto r = a.Records(FACEDETECT_TRACKING_RAW);
    ASSERT_EQ(r.size(), 2u);
    for (const auto& rec : r) {
      const int which = rec.x0 < 8 * 150 ? 0 : 1;
      if (frame == 0) ids[which] = rec.id;
      EXPECT_EQ(rec.id, ids[which]) << frame;
    }
  }
  EXPECT_NE(ids[0], ids[1]);
}

TEST(DetectionRoad, ListZeroHoldsTheSmoothedBoxAndListOneTheDetectorsBoxOfAMovingFace) {
  // Smoothing level 8 (three history entries, the smoothed box unblended),
  // square boxes; a full detection every frame; the face moves 8 pixels
  // to the right per frame.
  App a(DRVFDObject_HW, 45);
  a.init.FRAME_COUNT_TH = 1;
  a.init.SmoothLevel = 8;
  a.Init();
  for (int frame = 0; frame < 6; ++frame) {
    SCOPED_TRACE(frame);
    const int x = 100 + 8 * frame;
    ASSERT_TRUE(a.Frame({{x, 60, x + 60, 120}}));
    const auto smoothed = a.Records(FACEDETECT_TRACKING_DISPLAY);
    const auto raw = a.Records(FACEDETECT_TRACKING_RAW);
    ASSERT_EQ(smoothed.size(), 1u);
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_EQ(raw[0].x0, 8 * x);
    EXPECT_EQ(raw[0].y0, 8 * 60);
    EXPECT_EQ(raw[0].x1, 8 * (x + 60));
    EXPECT_EQ(raw[0].y1, 8 * 120);
    EXPECT_EQ(smoothed[0].id, raw[0].id);
    // The next frame matches and smooths against the smoothed box; the
    // history keeps the detector's box.
    EXPECT_EQ(a.app->LastResult.pos_x0[0], smoothed[0].x0);
    EXPECT_EQ(a.app->LastResult.pos_y1[0], smoothed[0].y1);
    EXPECT_EQ(a.app->LastResult.realpos_x0[0][0], raw[0].x0);
    EXPECT_EQ(a.app->LastResult.realpos_y1[0][0], raw[0].y1);
    if (frame == 0) {
      // A new face: nothing to smooth with.
      EXPECT_EQ(smoothed[0].x0, raw[0].x0);
      continue;
    }
    // The smoothed box trails the face by at most one step and keeps its
    // size.
    EXPECT_LT(smoothed[0].x0, raw[0].x0);
    EXPECT_GE(smoothed[0].x0, raw[0].x0 - 64);
    EXPECT_EQ(smoothed[0].x1 - smoothed[0].x0, 480);
    EXPECT_EQ(smoothed[0].y0, 8 * 60);
    if (frame == 1) {
      // The raw box (864) and the previous raw box (history entry 0, 800)
      // averaged: centre 2144; the move of 64 from the previous face box
      // exceeds width / 8 and is kept whole.
      EXPECT_EQ(smoothed[0].x0, 832);
      EXPECT_EQ(smoothed[0].x1, 1312);
    }
  }
}

TEST(DetectionRoad, ANewOblongFaceIsSquareInListZeroAndAsDetectedInListOne) {
  // Box mode 0: the face box of a new face becomes the square of its width,
  // centred vertically and kept inside the image (list 0); the detector's
  // box, history entry 0, is published unchanged in list 1.
  App a(DRVFDObject_HW, 45);
  a.Init();
  ASSERT_TRUE(a.Frame({{100, 0, 160, 40}}));
  const auto smoothed = a.Records(FACEDETECT_TRACKING_DISPLAY);
  const auto raw = a.Records(FACEDETECT_TRACKING_RAW);
  ASSERT_EQ(smoothed.size(), 1u);
  ASSERT_EQ(raw.size(), 1u);
  EXPECT_EQ(raw[0].y0, 0);
  EXPECT_EQ(raw[0].y1, 320);
  // Square of 480 around centre 160: -80 .. 400, the top clamped to 0.
  EXPECT_EQ(smoothed[0].x0, 800);
  EXPECT_EQ(smoothed[0].x1, 1280);
  EXPECT_EQ(smoothed[0].y0, 0);
  EXPECT_EQ(smoothed[0].y1, 400);
}

TEST(DetectionRoad, ListZeroOfAJitteryFaceIsSmoothedAndStaysOnTheFace) {
  // A slowly panning face whose caller boxes jitter by up to 3 pixels on
  // every edge, a full detection every frame.  Level 8 blends nothing of the
  // raw box in; above 8 the history is longer (19 entries at 16) and nothing
  // is blended either.  With Momentum 0 the centre holds and then jumps by
  // about a sixteenth of the width, so its jitter stays near half the
  // caller's.
  struct Case {
    uint32_t level;
    double max_centre;  // centre jitter of list 0 over list 1's
    double min_iou;     // mean overlap of list 0 with the face
  };
  for (const Case& c : {Case{8, 0.6, 0.8}, Case{16, 0.5, 0.7}}) {
    SCOPED_TRACE(c.level);
    const auto check = [](const fdtest::FrameView& v) {
      SCOPED_TRACE(v.frame);
      ASSERT_EQ(v.display.size(), 1u);
      ASSERT_EQ(v.raw.size(), 1u);
      EXPECT_EQ(v.display[0].id, v.raw[0].id);
      // List 1 is the caller's box.
      EXPECT_EQ(v.raw[0].x0, 8 * v.scene.seen.x1);
      EXPECT_EQ(v.raw[0].y0, 8 * v.scene.seen.y1);
      EXPECT_EQ(v.raw[0].x1, 8 * v.scene.seen.x2);
      EXPECT_EQ(v.raw[0].y1, 8 * v.scene.seen.y2);
      // The platform metadata of list 0 carries the smoothed box.
      std::vector<FACEDETECT_ICS_FACE> faces(15);
      std::vector<FACEDETECT_ICS_POSE> poses(15);
      FACEDETECT_ICS_RESULT ics{};
      ics.IcsFaces = faces.data();
      ics.IcsPoseInfo = poses.data();
      std::vector<uint8_t> buffer = v.display_buffer;
      v.app.det->FDVTGetICSResult(reinterpret_cast<unsigned char*>(&ics), buffer.data(), 320, 240, 0, 0, 0,
                                  0);
      ASSERT_EQ(ics.IcsFaceCount, 1);
      EXPECT_EQ(faces[0].Box[0], v.display[0].x0 * 250 / 320 - 1000);
      EXPECT_EQ(faces[0].Box[1], v.display[0].y0 * 250 / 240 - 1000);
      EXPECT_EQ(faces[0].Box[2], v.display[0].x1 * 250 / 320 - 1000);
      EXPECT_EQ(faces[0].Box[3], v.display[0].y1 * 250 / 240 - 1000);
    };
    constexpr int kFrames = 60;
    const fdtest::SmoothingFigures f = fdtest::RunScene(fdtest::PanScene(kFrames), {c.level, 0}, check);
    ASSERT_TRUE(f.complete);
    const fdtest::ListFigures &l0 = f.list[0], &l1 = f.list[1];
    const std::string figures = "centre " + std::to_string(l0.centre_jitter) +
                                " px (list 1: " + std::to_string(l1.centre_jitter) + "), size " +
                                std::to_string(l0.size_jitter) + " px (" + std::to_string(l1.size_jitter) +
                                "), IoU " + std::to_string(l0.iou) + " (" + std::to_string(l1.iou) + ")";
    EXPECT_LE(l0.centre_jitter, c.max_centre * l1.centre_jitter) << figures;
    EXPECT_LE(l0.size_jitter, 0.5 * l1.size_jitter) << figures;
    EXPECT_GE(l0.iou, c.min_iou) << figures;
    EXPECT_EQ(l0.on_face, kFrames) << figures;
  }
}

TEST(DetectionRoad, BothListsLieInsideTheImageWhileTheFaceLeavesItsCorner) {
  // The caller's boxes reach past the top and the right edge; the smoothed
  // box runs ahead of the face.  List 1 is the caller's box cut at the
  // edges.
  App a(DRVFDObject_HW, 45);
  a.init.FRAME_COUNT_TH = 1;
  a.init.SmoothLevel = 8;
  a.Init();
  const int32_t xmax = 8 * 320 - 1, ymax = 8 * 240 - 1;
  for (int frame = 0; frame < 5; ++frame) {
    SCOPED_TRACE(frame);
    const int x = 250 + 10 * frame, y = 10 - 5 * frame;
    ASSERT_TRUE(a.Frame({{x, y, x + 60, y + 60}}));
    const auto smoothed = a.Records(FACEDETECT_TRACKING_DISPLAY);
    const auto raw = a.Records(FACEDETECT_TRACKING_RAW);
    ASSERT_EQ(smoothed.size(), 1u);
    ASSERT_EQ(raw.size(), 1u);
    for (const auto* r : {&smoothed[0], &raw[0]}) {
      EXPECT_GE(r->x0, 0);
      EXPECT_GE(r->y0, 0);
      EXPECT_LE(r->x1, xmax);
      EXPECT_LE(r->y1, ymax);
      EXPECT_LT(r->x0, r->x1);
      EXPECT_LT(r->y0, r->y1);
    }
    EXPECT_EQ(raw[0].x0, 8 * x);
    EXPECT_EQ(raw[0].y0, std::max(8 * y, 0));
    EXPECT_EQ(raw[0].x1, std::min(8 * (x + 60), xmax));
    EXPECT_EQ(raw[0].y1, 8 * (y + 60));
  }
}

TEST(DetectionRoad, AFaceOfUnknownKindEndsTheDetectionsWithAnErrorLine) {
  App a(DRVFDObject_HW, 45);
  a.init.FRAME_COUNT_TH = 1;
  a.Init();
  a.det->FDVTMain(&a.opt);
  ASSERT_EQ(a.opt.GfdStarted, 1);
  auto* cal = static_cast<fd_cal_struct*>(a.det->FDGetCalData());
  fdtest::WriteCandidate(cal, 0, {20, 20, 80, 80}, 1000);
  fdtest::WriteCandidate(cal, 1, {150, 20, 190, 60}, 1000);
  cal->track_type[1] = 7;
  camtest::LogCapture cap;
  a.det->FDVTMainPhase2();
  EXPECT_TRUE(cap.Contains("detection driver status 1", 'E', "AppFDFT_SW"));
  const auto records = a.Records(FACEDETECT_TRACKING_RAW);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].x0, 8 * 20);
}

}  // namespace
