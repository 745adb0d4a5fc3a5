// Detection object, results: face records, platform face metadata, scores,
// letterbox padding and the coordinate helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app_test_support.h"
#include "camera_test_support.h"

namespace {

using fdtest::App;

// The fixture holds an initialised hardware object, 15 platform face and pose entries wired into
// ics, and a result buffer prefilled with 0xEE, so Get's writes can be told apart from untouched
// bytes.
struct Results {
  App a{DRVFDObject_HW, 45};
  std::vector<FACEDETECT_ICS_FACE> faces = std::vector<FACEDETECT_ICS_FACE>(15);
  std::vector<FACEDETECT_ICS_POSE> poses = std::vector<FACEDETECT_ICS_POSE>(15);
  FACEDETECT_ICS_RESULT ics{};
  std::vector<uint8_t> buffer = std::vector<uint8_t>(FD_RESULT_BUFFER_SIZE, 0xEE);

  // The initializer list builds a with the version argument, so the default member initializer is
  // not used.
  explicit Results(uint8_t version = 45, uint32_t landmarks = 0) : a(DRVFDObject_HW, version) {
    a.init.LandmarkFaceNum = landmarks;
    a.Init();
    ics.IcsFaces = faces.data();
    ics.IcsPoseInfo = poses.data();
  }
  FACEDETECT_FACEINFO& List() { return a.app->FDResult; }
  // Face writes the box, a size equal to the width, the confidence and id 10 + i. It raises
  // face_num only as far as index i, so faces may be set in any order.
  void Face(int i, int x0, int y0, int x1, int y1, int32_t cv = 1000) {
    FACEDETECT_FACEINFO& l = List();
    l.face_num = std::max(l.face_num, i + 1);
    l.pos_x0[i] = x0;
    l.pos_y0[i] = y0;
    l.pos_x1[i] = x1;
    l.pos_y1[i] = y1;
    l.face_size[i] = x1 - x0;
    l.cv[i] = cv;
    l.id[i] = 10 + i;
  }
  int Get() { return a.det->FDVTGetResult(buffer.data(), FACEDETECT_TRACKING_DISPLAY); }
  // Records sit FD_RESULT_RECORD_SIZE bytes apart. memcpy reads record q out of the buffer without
  // any alignment requirement.
  FACEDETECT_RESULT_RECORD Record(int q) {
    FACEDETECT_RESULT_RECORD r;
    std::memcpy(&r, buffer.data() + q * FD_RESULT_RECORD_SIZE, sizeof(r));
    return r;
  }
  // Ics turns the records Get left in the buffer into platform metadata for a w × h image. The
  // last four arguments stay zero.
  void Ics(unsigned w = 320, unsigned h = 240) {
    a.det->FDVTGetICSResult(reinterpret_cast<unsigned char*>(&ics), buffer.data(), w, h, 0, 0, 0, 0);
  }
};

// With no faces, Get returns 0 and zeroes the whole 0xEE buffer. Ics replaces the stale count of 9
// with 0 and fills all 15 entries with a zero score and box, and -2000 for landmarks.
TEST(Results, AnEmptyListGivesZeroRecordsAndEmptyPlatformEntries) {
  Results r;
  EXPECT_EQ(r.Get(), 0);
  for (uint8_t b : r.buffer) ASSERT_EQ(b, 0);
  r.ics.IcsFaceCount = 9;
  r.Ics();
  EXPECT_EQ(r.ics.IcsFaceCount, 0);
  for (int e = 0; e < 15; ++e) {
    EXPECT_EQ(r.faces[e].Score, 0);
    EXPECT_EQ(r.faces[e].Box[0], 0);
    EXPECT_EQ(r.faces[e].Mouth[1], -2000);
    EXPECT_EQ(r.ics.IcsLandmarks[21][e], -2000);
    EXPECT_EQ(r.ics.GenderInfo[e], 0);
  }
}

// Platform coordinates are an eighth-pixel value × 250 / image side − 1000. For example, 2559
// gives 999 across a 320 side, and 1919 gives 998 across a 240 side. Motion uses × 125 / side, so
// 64 becomes 25 and -48 becomes -25.
TEST(Results, RecordsCarryTheFaceAndThePlatformScaleMapsTheImageOntoPlusMinus1000) {
  Results r;
  r.Face(0, 0, 0, 2559, 1919);
  FACEDETECT_FACEINFO& l = r.List();
  l.type[0] = 2;
  l.rip_dir[0] = 4;
  l.dir[0] = 7;
  l.rop_dir[0] = 1;
  l.motion[0][0] = 64;
  l.motion[0][1] = -48;
  l.color_stat[0][4] = 222;
  l.NetAttrScore[0][3] = 9;
  l.GenderInfo[0] = 0x12345678;
  ASSERT_EQ(r.Get(), 1);
  const FACEDETECT_RESULT_RECORD rec = r.Record(0);
  EXPECT_EQ(rec.id, 10);
  EXPECT_EQ(rec.is_face, 1);
  EXPECT_EQ(rec.index, 0);
  EXPECT_EQ(rec.type, 2);
  EXPECT_EQ(rec.direction, 4);  // hardware-assisted at version 40 and up: rip_dir
  EXPECT_EQ(rec.rop_dir, 1);
  EXPECT_EQ(rec.face_count, 1);
  EXPECT_EQ(rec.color_stat[4], 222);
  EXPECT_EQ(rec.NetAttrScore[3], 9);
  EXPECT_EQ(rec.GenderInfo, 0x12345678);
  // Byte positions of the record.
  int32_t word;
  std::memcpy(&word, r.buffer.data() + 36, 4);
  EXPECT_EQ(word, 4);
  std::memcpy(&word, r.buffer.data() + 52, 4);
  EXPECT_EQ(word, 64);
  EXPECT_EQ(r.buffer[227], 0);  // high byte of color_stat[4]
  EXPECT_EQ(r.buffer[224], 222);
  r.Ics();
  ASSERT_EQ(r.ics.IcsFaceCount, 1);
  EXPECT_EQ(r.faces[0].Box[0], -1000);
  EXPECT_EQ(r.faces[0].Box[1], -1000);
  EXPECT_EQ(r.faces[0].Box[2], 999);
  EXPECT_EQ(r.faces[0].Box[3], 1919 * 250 / 240 - 1000);
  EXPECT_EQ(r.faces[0].Id, 10);
  EXPECT_EQ(r.ics.IcsMotion[0][0], 64 * 125 / 320);
  EXPECT_EQ(r.ics.IcsMotion[0][1], -48 * 125 / 240);
  EXPECT_EQ(r.poses[0].rop_dir, 1);
  EXPECT_EQ(r.poses[0].direction, 4);
  EXPECT_EQ(r.ics.IcsFaceType[0], 2);
  EXPECT_EQ(r.ics.IcsLandmarks[0][0], -2000);  // no landmark faces
}

// The display list is read from the object's FDResult, and the raw list from PublishedResult. Only
// the latter's x0 was changed to 88, so each list shows its own source.
TEST(Results, DisplayedBoxesAreSmoothedAndRawBoxesArePublished) {
  Results r;
  r.Face(0, 80, 80, 400, 400);
  std::memcpy(&r.a.app->PublishedResult, &r.List(), sizeof(FACEDETECT_FACEINFO));
  r.a.app->PublishedResult.pos_x0[0] = 88;
  EXPECT_EQ(r.a.Records(FACEDETECT_TRACKING_DISPLAY)[0].x0, 80);
  EXPECT_EQ(r.a.Records(FACEDETECT_TRACKING_RAW)[0].x0, 88);
}

// Version 30 maps cv 480 to a score of 100 and cv -800 to 1. Version 45 gives 50 for cv 1200 and
// 3200, 56 for 3300, and 100 for 4000.
TEST(Results, ScoresFromTheConfidence) {
  struct Case {
    uint8_t version;
    int32_t cv, score;
  };
  for (const Case& c : {Case{30, 480, 100}, Case{30, -800, 1}, Case{45, 1200, 50}, Case{45, 3200, 50},
                        Case{45, 4000, 100}, Case{45, 3300, 56}}) {
    Results r(c.version);
    r.Face(0, 80, 80, 400, 400, c.cv);
    ASSERT_EQ(r.Get(), 1);
    r.Ics();
    EXPECT_EQ(r.faces[0].Score, c.score) << c.cv;
  }
}

// With LandmarkFaceNum 1, only face 0 passes its landmarks, gender and fld_cv on. Face 1 gets
// -2000, 0 and 0 even though it holds the same values. Landmark x 160 becomes 160 × 250 / 320 −
// 1000 = -875.
TEST(Results, OnlyTheLandmarkFacesCarryLandmarks) {
  Results r(45, 1);
  r.Face(0, 80, 80, 400, 400);
  r.Face(1, 800, 80, 1200, 400);
  FACEDETECT_FACEINFO& l = r.List();
  for (int i = 0; i < 2; ++i) {
    l.leftEye[0][i] = {160, 200};
    l.rightEyeUD[1][i] = {2559, 1919};
    l.GenderInfo[i] = 77;
    l.fld_cv[i] = 60;
  }
  ASSERT_EQ(r.Get(), 2);
  r.Ics();
  EXPECT_EQ(r.ics.IcsLandmarks[0][0], 160 * 250 / 320 - 1000);
  EXPECT_EQ(r.ics.IcsLandmarks[1][0], 200 * 250 / 240 - 1000);
  EXPECT_EQ(r.ics.IcsLandmarks[20][0], 999);
  EXPECT_EQ(r.ics.GenderInfo[0], 77);
  EXPECT_EQ(r.ics.fld_cv[0], 60);
  EXPECT_EQ(r.ics.IcsLandmarks[0][1], -2000);
  EXPECT_EQ(r.ics.GenderInfo[1], 0);
  EXPECT_EQ(r.ics.fld_cv[1], 0);
}

// FDMINSZ 10 sets a minimum side of 80 eighth pixels. Face 0, at 79, is skipped, so record 0
// carries index 1. Its nose at (-5, 5000) is clamped to 0 and 1919.
TEST(Results, LandmarksAreClampedToTheImageAndSmallFacesLeftOut) {
  Results r;
  r.a.app->FDMINSZ = 10;
  r.Face(0, 0, 0, 79, 79);  // below 8 x FDMINSZ
  r.Face(1, 80, 80, 400, 400);
  r.List().nose[1] = {-5, 5000};
  ASSERT_EQ(r.Get(), 1);
  const FACEDETECT_RESULT_RECORD rec = r.Record(0);
  EXPECT_EQ(rec.index, 1);
  EXPECT_EQ(rec.points[4].x, 0);
  EXPECT_EQ(rec.points[4].y, 8 * 240 - 1);
}

// A 240 x 320 platform image turns the box. Left and right come from y over 240, and top and
// bottom from 2560 − x over 320. For example, Box[1] is 1360 × 250 / 320 − 1000 = 62.
TEST(Results, PortraitOutputTurnsTheBoxAQuarter) {
  Results r;
  r.Face(0, 800, 400, 1200, 800);
  ASSERT_EQ(r.Get(), 1);
  r.Ics(240, 320);
  const FACEDETECT_ICS_FACE& f = r.faces[0];
  // Left and right from y, top and bottom from x mirrored: larger x, smaller top.
  EXPECT_EQ(f.Box[0], 400 * 250 / 240 - 1000);
  EXPECT_EQ(f.Box[2], 800 * 250 / 240 - 1000);
  EXPECT_EQ(f.Box[1], (8 * 320 - 1200) * 250 / 320 - 1000);
  EXPECT_EQ(f.Box[3], (8 * 320 - 800) * 250 / 320 - 1000);
  EXPECT_LT(f.Box[1], f.Box[3]);
}

// A zero side leaves the count at 7 and logs an error. The two calls with null pointers log one
// error each, and FDVTGetResult returns 0.
TEST(Results, APlatformImageWithAZeroSideIsRefused) {
  Results r;
  r.Face(0, 80, 80, 400, 400);
  ASSERT_EQ(r.Get(), 1);
  for (auto size : {std::pair<unsigned, unsigned>{0, 240}, {320, 0}}) {
    r.ics.IcsFaceCount = 7;
    camtest::LogCapture cap;
    r.Ics(size.first, size.second);
    EXPECT_EQ(r.ics.IcsFaceCount, 7);
    EXPECT_TRUE(cap.Contains("has a zero side", 'E'));
  }
  camtest::LogCapture cap;
  r.a.det->FDVTGetICSResult(nullptr, r.buffer.data(), 320, 240, 0, 0, 0, 0);
  EXPECT_EQ(r.a.det->FDVTGetResult(nullptr, FACEDETECT_TRACKING_DISPLAY), 0);
  EXPECT_EQ(cap.Count("null", 'E'), 2u);
}

TEST(Results, LetterboxPaddingAppliesOnEachAxisThatHasIt) {
  // Source 640 x 480, detection 320 x 240.  PadY 60 source rows: the
  // detection rows 30..210 hold the picture.
  Results r;
  r.a.opt.PadX = 0;
  r.a.opt.PadY = 60;
  // FDVTMain stores the frame's options, padding included, which Get then uses. The list is
  // cleared afterwards so that only the face set here is written.
  r.a.det->FDVTMain(&r.a.opt);  // the options of the current frame
  std::memset(&r.List(), 0, sizeof(FACEDETECT_FACEINFO));
  r.Face(0, 800, 480, 1200, 880);
  r.List().nose[0] = {1000, 960};
  ASSERT_EQ(r.Get(), 1);
  FACEDETECT_RESULT_RECORD rec = r.Record(0);
  // PadY 60 of 480 offsets detection y by 8 × 240 × 60 / 480 = 240 and stretches by 480 / 360. The
  // box y runs 320 to 853, a height of 533 against a width of 400. So d is 133, and the expected
  // edges are 386 and 786.
  auto unpad_y = [](int y) { return (y - 8 * 240 * 60 / 480) * 480 / (480 - 120); };
  EXPECT_EQ(rec.points[4].x, 1000);
  EXPECT_EQ(rec.points[4].y, unpad_y(960));
  // The box is made square by moving in its longer sides.
  const int y0 = unpad_y(480), y1 = unpad_y(880);
  const int d = (y1 - y0) - 400;
  EXPECT_EQ(rec.x0, 800);
  EXPECT_EQ(rec.x1, 1200);
  EXPECT_EQ(rec.y0, y0 + d / 2);
  EXPECT_EQ(rec.y1, y1 - (d - d / 2));
  EXPECT_EQ(rec.direction, 0);  // rip_dir, hardware-assisted

  // PadX alone unpads x with the horizontal scale.
  r.a.opt.PadX = 80;
  r.a.opt.PadY = 0;
  r.a.det->FDVTMain(&r.a.opt);
  std::memset(&r.List(), 0, sizeof(FACEDETECT_FACEINFO));
  r.Face(0, 800, 480, 1200, 880);
  ASSERT_EQ(r.Get(), 1);
  rec = r.Record(0);
  // PadX 80 of 640 offsets x by 320 and stretches by 640 / 480. So 800 and 1200 become 640 and
  // 1173, d2 is 133, and x0 becomes 706.
  auto unpad_x = [](int x) { return (x - 8 * 320 * 80 / 640) * 640 / (640 - 160); };
  const int d2 = (unpad_x(1200) - unpad_x(800)) - 400;
  EXPECT_EQ(rec.x0, unpad_x(800) + d2 / 2);
  EXPECT_EQ(rec.y0, 480);
  // A face wholly inside the padding is not written.
  std::memset(&r.List(), 0, sizeof(FACEDETECT_FACEINFO));
  // x from 0 to 200 lies wholly below the 320 offset, so no record is written.
  r.Face(0, 0, 480, 200, 680);
  EXPECT_EQ(r.Get(), 0);
}

TEST(Results, RestoreAspectRatioWidensASquareBackAroundItsCentre) {
  Results r;
  int bx0 = 400, bx1 = 800, by0 = 400, by1 = 800;
  // A 2:1 rectangle: the square's height stays, its width doubles.
  r.a.app->restoreAspectRatio(0, 200, 0, 100, bx0, bx1, by0, by1);
  EXPECT_EQ(bx0, 200);
  EXPECT_EQ(bx1, 1000);
  EXPECT_EQ(by0, 400);
  EXPECT_EQ(by1, 800);
  camtest::LogCapture cap;
  bx0 = 100;
  bx1 = 120;
  // A zero rectangle height logs "DIV 0".
  r.a.app->restoreAspectRatio(0, 0, 0, 50, bx0, bx1, by0, by1);
  EXPECT_TRUE(cap.Contains("DIV 0"));
}

}  // namespace
