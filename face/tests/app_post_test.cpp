// Detection object, post-processing: ids, the size filter, the ordering,
// landmarks with the gender vote, and the source-image scale.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app_test_support.h"
#include "camera_test_support.h"
#include "landmark/fd_landmark.h"

namespace {

using fdtest::App;
using fdtest::AppSizes;

void SetFace(FACEDETECT_FACEINFO& l, int i, int x0, int y0, int x1, int y1) {
  l.pos_x0[i] = l.realpos_x0[i][0] = x0;
  l.pos_y0[i] = l.realpos_y0[i][0] = y0;
  l.pos_x1[i] = l.realpos_x1[i][0] = x1;
  l.pos_y1[i] = l.realpos_y1[i][0] = y1;
  l.face_size[i] = x1 - x0;
}

TEST(PostProcess, NewFacesGetIdsWhoseRemaindersAreFree) {
  App a(DRVFDObject_HW, 45);
  a.Init();
  AppFDFT_SW& o = *a.app;
  o.FDResult.face_num = 2;
  o.FDResult.id[0] = o.FDResult.id[1] = FACEDETECT_NO_ID;
  o.UpdateFaceId();
  EXPECT_EQ(o.FDResult.id[0], 1);
  EXPECT_EQ(o.FDResult.id[1], 2);
  // While a face with id 16 is in the list, no new id leaves remainder 1.
  o.NextId = 15;
  o.FDResult.id[0] = 16;
  o.FDResult.id[1] = FACEDETECT_NO_ID;
  o.UpdateFaceId();
  EXPECT_EQ(o.FDResult.id[1], 17);
  o.NextId = 65533;
  o.FDResult.id[1] = FACEDETECT_NO_ID;
  o.UpdateFaceId();
  EXPECT_EQ(o.FDResult.id[1], 65534);  // never 65535
  o.FDResult.id[1] = FACEDETECT_NO_ID;
  o.UpdateFaceId();
  EXPECT_EQ(o.FDResult.id[1], 0);
}

TEST(PostProcess, FacesBelowTheSmallestSizeAreRemoved) {
  App a(DRVFDObject_HW, 45);
  a.init.FDMINSZ = 10;
  a.Init();
  AppFDFT_SW& o = *a.app;
  o.FDResult.face_num = 3;
  SetFace(o.FDResult, 0, 0, 0, 79, 79);     // 79 < 80
  SetFace(o.FDResult, 1, 100, 0, 180, 80);  // exactly 80
  SetFace(o.FDResult, 2, 200, 0, 400, 200);
  o.FdMain->m_OtCoreObj->TargetHist[2][0] = 77;
  o.Main_RemoveBoundaryFdResult();
  ASSERT_EQ(o.FDResult.face_num, 2);
  EXPECT_EQ(o.FDResult.pos_x0[0], 100);
  EXPECT_EQ(o.FDResult.pos_x0[1], 200);
  EXPECT_EQ(o.FdMain->m_OtCoreObj->TargetHist[1][0], 77u);  // the target moved with its face
}

TEST(PostProcess, OrderingRules) {
  struct Case {
    int32_t rule;
    std::vector<int> sizes;
    std::vector<int> expected;
  };
  // Rule 2 puts the largest face first; rule 3 the most central; rules 0
  // and 1 keep the list order.
  for (const Case& c : {Case{2, {100, 300, 200}, {300, 200, 100}}, Case{1, {100, 300, 200}, {100, 300, 200}},
                        Case{3, {100, 300, 200}, {200, 100, 300}}}) {
    App a(DRVFDObject_HW, 45);
    a.init.MajorFaceDecision = c.rule;
    a.Init();
    AppFDFT_SW& o = *a.app;
    o.FDResult.face_num = 3;
    // Centres in eighth pixels; the image centre is at 1280, 960.
    const int centres[3] = {1000, 2200, 1280};
    for (int i = 0; i < 3; ++i) {
      SetFace(o.FDResult, i, centres[i] - c.sizes[i] / 2, 960 - c.sizes[i] / 2, centres[i] + c.sizes[i] / 2,
              960 + c.sizes[i] / 2);
      o.FDResult.id[i] = i + 1;
      o.FdMain->m_OtCoreObj->TargetHist[i][0] = static_cast<uint32_t>(c.sizes[i]);
    }
    o.FDAssignIDandOrder();
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(o.FDResult.pos_x1[i] - o.FDResult.pos_x0[i], c.expected[i]) << c.rule << " " << i;
      EXPECT_EQ(o.FdMain->m_OtCoreObj->TargetHist[i][0], static_cast<uint32_t>(c.expected[i]));
    }
  }
}

TEST(PostProcess, ASortTriggerReordersOnlyForAMuchLargerLaterFace) {
  for (int permille : {1200, 1300}) {
    App a(DRVFDObject_HW, 45);
    a.init.MajorFaceDecision = 10;  // rule 2, trigger 5: 1.25 times the first face
    a.Init();
    AppFDFT_SW& o = *a.app;
    ASSERT_EQ(o.SortTrigger, 5);
    o.FDResult.face_num = o.LastResult.face_num = 2;
    SetFace(o.FDResult, 0, 0, 0, 1000, 1000);
    const int side = 1000 * permille / 1000;
    SetFace(o.FDResult, 1, 1200, 0, 1200 + side, side);
    o.FDResult.id[0] = 1;
    o.FDResult.id[1] = 2;
    o.FDAssignIDandOrder();
    EXPECT_EQ(o.FDResult.id[0], permille == 1200 ? 1 : 2);
  }
}

TEST(PostProcess, LandmarksForTheFirstFacesOnly) {
  App a(DRVFDObject_HW, 45);
  a.init.LandmarkFaceNum = 1;
  a.init.MajorFaceDecision = 0;  // list order kept
  a.Init();
  AppFDFT_SW& o = *a.app;
  o.FDResult.face_num = 3;
  for (int i = 0; i < 3; ++i) {
    SetFace(o.FDResult, i, 8 * (20 + 90 * i), 8 * 60, 8 * (100 + 90 * i), 8 * 140);
    o.FDResult.leftEye[0][i] = {5, 5};
    o.FDResult.dl_nose[i] = {6, 6};
    o.FDResult.fld_cv[i] = 9;
  }
  *o.CurOptions = a.opt;  // the frame's source image
  o.FDPostProcess();
  const FACEDETECT_FACEINFO& F = o.PublishedResult;
  // Face 0: the built-in model's mean shape placed in the face (eighth
  // pixels of the detection image, through the source-image scale).
  EXPECT_GT(F.leftEye[0][0].x, 8 * 20);
  EXPECT_LT(F.leftEye[0][0].x, F.rightEye[1][0].x);
  EXPECT_LT(F.rightEye[1][0].x, 8 * 100);
  EXPECT_GT(F.mouth[0][0].y, F.leftEye[0][0].y);
  EXPECT_LT(F.mouth[0][0].y, 8 * 140);
  EXPECT_NE(F.leftEyeUD[0][0].x, 0);  // frontal: lids too
  for (int i = 1; i < 3; ++i) {
    EXPECT_EQ(F.fld_cv[i], 0);
    EXPECT_EQ(F.leftEye[0][i].x, 0);
    EXPECT_EQ(F.dl_nose[i].x, 0);
  }
}

TEST(PostProcess, TheSourceScaleIsAFraction) {
  // 320 / 1920: an integer eighth-pixel scale would be 1; 200 / 1920 would
  // be 0.
  struct Case {
    uint32_t fd_w, fd_h, src_w, src_h;
    int32_t list, source;
  };
  for (const Case& c : {Case{320, 180, 1920, 1080, 2560, 1920}, Case{200, 150, 1920, 1440, 1600, 1920}}) {
    AppSizes s;
    s.fd_w = c.fd_w;
    s.fd_h = c.fd_h;
    s.ot_w = c.fd_w;
    s.ot_h = c.fd_h;
    s.src_w = c.src_w;
    s.src_h = c.src_h;
    App a(DRVFDObject_HW, 45, s);
    a.init.LandmarkFaceNum = 1;
    a.Init();
    AppFDFT_SW& o = *a.app;
    EXPECT_EQ(o.ListToSource(c.list), c.source);
    EXPECT_EQ(o.SourceToList(c.source), c.list);
    // Landmarks on such a source stay inside the face.
    o.FDResult.face_num = 1;
    SetFace(o.FDResult, 0, 8 * 40, 8 * 40, 8 * 100, 8 * 100);
    *o.CurOptions = a.opt;
    o.FDPostProcess();
    EXPECT_GT(o.PublishedResult.nose[0].x, 8 * 40);
    EXPECT_LT(o.PublishedResult.nose[0].x, 8 * 100);
  }
}

TEST(PostProcess, GenderVoteSwitchesAfterSixVotesAboveTheMeanLimit) {
  // The attribute weights make every fit vote label 2 with score 12
  // (weight sum -898 over leaves that are all 15) or 11 (-880).
  for (int32_t sum : {-898, -880}) {
    std::vector<int32_t> weights(kFldLeafCount, 0);
    weights[0] = sum;
    ASSERT_TRUE(FdLandmarkSetModels(nullptr, nullptr, weights.data()));
    App a(DRVFDObject_HW, 45);
    a.init.LandmarkFaceNum = 1;
    a.init.GenderTracking = 1;
    a.init.FRAME_COUNT_TH = 1;
    a.Init();
    for (int frame = 1; frame <= 7; ++frame) {
      ASSERT_TRUE(a.Frame({{40, 40, 100, 100}}));
      const FACEDETECT_FACEINFO& F = a.app->PublishedResult;
      ASSERT_EQ(F.face_num, 1);
      EXPECT_EQ(F.oGenderLabel[0], 2);
      EXPECT_EQ(F.oGenderScore[0], sum == -898 ? 12 : 11);
      // The first vote opens the slot; from the sixth on, a mean above 11
      // switches it to label 2 and its counts restart.
      const bool switched = sum == -898 && frame >= 6;
      EXPECT_EQ(F.GenderLabel[0], switched ? 2 : 0) << frame;
      // Label-2 votes in the packed state: counted before the switch.
      const int votes = sum == -898 && frame > 6 ? frame - 6 : frame;
      EXPECT_EQ(F.GenderInfo[0] & 0xFF, votes) << frame;
    }
    FdLandmarkSetModels(nullptr, nullptr, nullptr);
  }
}

}  // namespace
