// Detection object, per-frame control: which frames detect, which track,
// the search schedule, smile frames, the mode advice and the tone curve.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app_test_support.h"
#include "camera_test_support.h"

namespace {

using fdtest::App;

// A hardware-assisted object whose detector reports a face that the
// tracking image shows as a coloured blob.
struct TrackedFace {
  App a{DRVFDObject_HW, 45};
  const FdBox box{100, 80, 149, 129};  // 49 pixels: an odd side for the tracker
  explicit TrackedFace(uint32_t frame_th) {
    a.init.FRAME_COUNT_TH = frame_th;
    a.init.MaxTrackCount = 240;
    a.Init();
    a.ot_image.Blob(box.x1, box.y1, box.x2 - box.x1, 90, 200);
  }
  bool Frame() { return a.Frame({box}); }
};

TEST(FrameSchedule, WithStableExposureDetectionRunsEveryFrameCountThFrames) {
  TrackedFace t(70);
  for (int frame = 0; frame <= 140; ++frame) {
    ASSERT_EQ(t.Frame(), frame % 70 == 0) << frame;
    ASSERT_EQ(t.a.Records(FACEDETECT_TRACKING_RAW).size(), 1u) << frame;
    EXPECT_EQ(t.a.opt.GfdFrame, t.a.opt.GfdStarted);
  }
}

TEST(FrameSchedule, UnsettledExposureForcesDetectionInThisAndTheNextFrame) {
  TrackedFace t(70);
  EXPECT_TRUE(t.Frame());
  EXPECT_FALSE(t.Frame());
  t.a.opt.ae_stable = 0;
  EXPECT_TRUE(t.Frame());
  t.a.opt.ae_stable = 1;
  EXPECT_TRUE(t.Frame());  // the previous frame was not settled
  EXPECT_FALSE(t.Frame());
  t.a.opt.ForceGfdMode = 1;
  EXPECT_TRUE(t.Frame());
}

TEST(FrameSchedule, WithoutFacesDetectionThinsOut) {
  App a(DRVFDObject_HW, 45);
  a.init.SilentModeFDSkipNum = 2;
  a.Init();
  a.opt.ForceGfdMode = 1;
  for (int frame = 0; frame < 100; ++frame) {
    const int empty = frame + 1;  // frames without a face so far
    const bool expected = empty <= 40 ? true : (empty <= 80 ? frame % 2 == 0 : frame % 3 == 0);
    ASSERT_EQ(a.Frame({}), expected) << frame;
    EXPECT_EQ(a.app->FrameCount, frame + 1);  // every face frame finishes
  }
}

TEST(FrameSchedule, BelowVersionFortyATrackingFrameThatLosesEveryFaceDetectsAtOnce) {
  App a(DRVFDObject_HW, 30);
  a.Init();
  AppFDFT_SW& o = *a.app;
  // A face that the tracking image does not show.
  o.LastResult.face_num = 1;
  o.LastResult.pos_x0[0] = o.LastResult.realpos_x0[0][0] = 8 * 100;
  o.LastResult.pos_y0[0] = o.LastResult.realpos_y0[0][0] = 8 * 80;
  o.LastResult.pos_x1[0] = o.LastResult.realpos_x1[0][0] = 8 * 149;
  o.LastResult.pos_y1[0] = o.LastResult.realpos_y1[0][0] = 8 * 129;
  o.FrameCount = 1;
  o.AeStablePrev = 1;
  a.det->FDVTMain(&a.opt);
  EXPECT_EQ(a.opt.GfdStarted, 1);
  EXPECT_EQ(a.opt.GfdFrame, 0);
  EXPECT_EQ(o.SkipTrackingOnce, 1);
  EXPECT_EQ(o.FrameCount, 1);  // no post-processing yet
  o.OtResult.ot_found[0] = 1;
  a.det->FDVTMainPhase2();
  EXPECT_EQ(o.OtResult.ot_found[0], 0);  // the tracker was skipped
  EXPECT_EQ(o.FDResult.face_num, 0);
  EXPECT_EQ(o.FrameCount, 2);
}

TEST(FrameSchedule, TheSearchFollowsTheKnownFaceAndCyclesTheScanOffset) {
  App a(DRVFDObject_HW, 45);
  a.init.FRAME_COUNT_TH = 1;
  a.Init();
  AppFDFT_SW& o = *a.app;
  // Without faces: the orientation-free schedule.
  const uint8_t unknown[4][2] = {{1, 0}, {1, 2}, {6, 0}, {1, 1}};
  for (const auto& e : unknown) {
    ASSERT_TRUE(a.Frame({}));
    EXPECT_EQ(o.MainData.SearchFrame, e[0]);
    EXPECT_EQ(o.MainData.ScanOffset, e[1]);
  }
  // A face turned a quarter (direction 3) is searched in its frame with the
  // offsets 0, 2, 1, 3.
  o.LastResult.face_num = 1;
  o.LastResult.dir[0] = 3;
  o.NoGsStageIdx = 0;
  const int offsets[5] = {0, 2, 1, 3, 0};
  for (int k = 0; k < 5; ++k) {
    a.det->FDVTMain(&a.opt);
    EXPECT_EQ(o.MainData.SearchFrame, 6);
    EXPECT_EQ(o.MainData.ScanOffset, offsets[k]);
    o.LastResult.face_num = 1;
  }
  // A direction of -1 counts as upright; with the G-sensor the device
  // orientation picks the schedule.
  o.LastResult.dir[0] = -1;
  a.det->FDVTMain(&a.opt);
  EXPECT_EQ(o.MainData.SearchFrame, 1);
  o.GSensorMode = 1;
  a.opt.direction = 1;
  o.GsStageIdx = 0;
  a.det->FDVTMain(&a.opt);
  EXPECT_EQ(o.MainData.SearchFrame, 6);
  EXPECT_EQ(o.CurStageTable, o.StageTableDir1);
}

TEST(SmileFrame, EmptyListClearsTheSmileAndOtherModesDoNothing) {
  App a(DRVFDObject_HW, 45);
  a.Init();
  AppFDFT_SW& o = *a.app;
  o.SmileInfo.IsSmile = 1;
  o.SmileInfo.SmileNum = 2;
  a.opt.OperationMode = FDVT_SD_MODE;
  a.det->FDVTMain(&a.opt);
  EXPECT_EQ(a.det->FDVTGetSDResult(0), 0);
  EXPECT_EQ(o.SmileInfo.SmileNum, 0u);

  o.FDResult.face_num = 1;
  o.FDResult.cv[0] = 7;
  for (uint32_t mode : {0u, 3u}) {
    a.opt.OperationMode = mode;
    a.opt.LV = static_cast<uint8_t>(mode + 1);
    a.det->FDVTMain(&a.opt);
    EXPECT_EQ(o.FDResult.face_num, 1);
    EXPECT_EQ(o.FDResult.cv[0], 7);
    EXPECT_EQ(o.CurOptions->LV, mode + 1);
    EXPECT_EQ(o.FrameCount, 0);
  }
}

TEST(SmileFrame, ThePreviousFacesGoToTheSmileDriverInPixels) {
  App a(DRVFDObject_HW, 45);
  a.Init();
  AppFDFT_SW& o = *a.app;
  o.LastResult.face_num = 1;
  o.LastResult.pos_x0[0] = 8 * 60 + 5;
  o.LastResult.pos_y0[0] = 8 * 90;
  o.LastResult.pos_x1[0] = 8 * 100;
  o.LastResult.pos_y1[0] = 8 * 130 + 7;
  o.SmileInfo.IsSmile = 1;
  a.opt.OperationMode = FDVT_SD_MODE;
  a.det->FDVTMain(&a.opt);
  EXPECT_EQ(o.SdMainData.SdWorkBuffer, o.FdImageCopy);
  EXPECT_EQ(o.SdMainData.SdParam3, o.FdImageCopySize);
  EXPECT_EQ(o.SdMainData.SdRefImageSize, 320u * 240 * 2);
  EXPECT_EQ(o.SdMainData.FaceList->pos_x0[0], 60);
  EXPECT_EQ(o.SdMainData.FaceList->pos_y1[0], 130);
  EXPECT_EQ(o.SdMain->input.face_num, 1);
  // The built-in smile model finds no smile.
  EXPECT_EQ(a.det->FDVTGetSDResult(0), 0);
  EXPECT_EQ(o.LastResult.pos_x0[0], 8 * 60 + 5);  // the list itself is untouched
}

TEST(FrameSchedule, ModeAdviceFollowsTheLastMatching) {
  App a(DRVFDObject_HW, 45);
  a.Init();
  AppFDFT_SW& o = *a.app;
  FDVT_OPERATION_MODE_ENUM mode = FDVT_IDLE_MODE;
  a.det->FDVTGetMode(&mode);
  EXPECT_EQ(mode, FDVT_GFD_MODE);
  o.MatchResult = 1;
  o.FDResult.face_num = 1;
  o.FrameCount = 3;
  a.det->FDVTGetMode(&mode);
  EXPECT_EQ(mode, FDVT_OT_MODE);
  o.FrameCount = 5;  // a multiple of FRAME_COUNT_TH
  a.det->FDVTGetMode(&mode);
  EXPECT_EQ(mode, FDVT_GFD_MODE);
  a.det->FDVTGetMode(nullptr);
}

TEST(ToneCurve, TheFastPhaseGivesTheCurveOfTheBrightnessClass) {
  App a(DRVFDObject_HW, 45);
  a.Init();
  std::vector<int> gamma(193, -7);
  for (uint8_t lv = 0; lv < 4; ++lv) {
    a.opt.LV = lv;
    a.det->FDVTMain(&a.opt);
    a.det->FDVTMainFastPhase(gamma.data());
    EXPECT_EQ(gamma[0], lv + 1);
    for (int i = 2; i <= 192; ++i) ASSERT_GE(gamma[i], gamma[i - 1]) << int(lv) << " " << i;
    EXPECT_EQ(gamma[1], 0);
    EXPECT_LE(gamma[192], 1023);
  }
  // The given points of the brightest and the darkest class.
  const auto& curves = FdToneCurves();
  EXPECT_EQ(std::vector<int>(curves[0], curves[0] + 5), (std::vector<int>{0, 215, 256, 283, 304}));
  EXPECT_EQ(curves[0][191], 1021);
  EXPECT_EQ(std::vector<int>(curves[3], curves[3] + 5), (std::vector<int>{0, 33, 48, 61, 71}));
  EXPECT_EQ(curves[3][191], 1019);
  for (int i = 1; i < 192; ++i) EXPECT_GT(curves[0][i], curves[1][i]) << i;  // LV 0 brightens most

  a.opt.LV = 4;
  a.det->FDVTMain(&a.opt);
  std::fill(gamma.begin(), gamma.end(), -7);
  a.det->FDVTMainFastPhase(gamma.data());
  EXPECT_EQ(gamma[0], 0);
  EXPECT_EQ(gamma[1], -7);
}

}  // namespace
