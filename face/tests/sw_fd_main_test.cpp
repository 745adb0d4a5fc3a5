// Software detection driver: engine set-up, the detection image copy, the
// face list of the second phase, tracking frames and face-list helpers.
#include "app/sw_fd_main.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "camera_test_support.h"
#include "fd_test_support.h"
#include "yuyv_test_image.h"

namespace {

using fdtest::WriteCandidate;
using fdtest::YuyvImage;

// A single custom scale equal to the 160 x 120 detection size; the init record points into these
// arrays.
const uint32_t kW[1] = {160};
const uint32_t kH[1] = {120};

// Builds an init record for a 640 x 480 source with one thread and one custom scale. FDResized is
// set only when the detection and tracking widths differ; the heights are not compared.
FACEDETECT_INIT_DATA Init(uint8_t version, uint16_t fd_w = 160, uint16_t fd_h = 120, uint16_t ot_w = 160,
                          uint16_t ot_h = 120) {
  FACEDETECT_INIT_DATA d{};
  d.ImageSrcWidth = 640;
  d.ImageSrcHeight = 480;
  d.FDWidth = fd_w;
  d.FDHeight = fd_h;
  d.OTImageWidth = ot_w;
  d.OTImageHeight = ot_h;
  d.FDResized = fd_w != ot_w ? 1 : 0;
  d.FDVersion = version;
  d.OTBndOverlap = 8;
  d.CustomScaleNum = 1;
  d.ScaleWidths = kW;
  d.ScaleHeights = kH;
  d.ScaleEnd = 0;
  d.FDThreadNum = 1;
  return d;
}

// Every array of the list is zeroed, so the tests can expect untouched slots to read 0.
std::unique_ptr<FACEDETECT_FACEINFO> List() {
  auto l = std::make_unique<FACEDETECT_FACEINFO>();
  std::memset(l.get(), 0, sizeof(*l));
  return l;
}

// Owns one engine session. The constructor runs SWFDInit and keeps its result. The destructor
// calls SWFDExit before destroyInstance releases the singleton.
struct Driver {
  SwFdMain* m;
  FACEDETECT_INIT_RESULT result{};
  explicit Driver(SWFD_MAIN_DRV drv, const FACEDETECT_INIT_DATA& init) : m(SwFdMain::getInstance(drv)) {
    m->SWFDInit(init, &result);
  }
  ~Driver() {
    m->SWFDExit();
    m->destroyInstance();
  }
};

struct Frame {
  // A uniform image of value 100 serves as both detection images.
  std::vector<uint8_t> image = std::vector<uint8_t>(160 * 120, 100);
  std::vector<uint32_t> copy;
  uint8_t steps[14] = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4};
  std::unique_ptr<FACEDETECT_FACEINFO> last = List();
  FACEDETECT_MAIN_DATA data{};
  // The copy buffer holds (copy_bytes + 3) / 4 words, so it is word aligned. FdImageCopySize stays
  // the byte count. All 14 scale steps are 4, and the Frame owns the previous-result list it hands
  // over.
  explicit Frame(uint32_t copy_bytes) : copy((copy_bytes + 3) / 4, 0) {
    data.FdMode = 0;
    data.FdImage = image.data();
    data.FdImage2 = image.data();
    data.FdImageCopy = reinterpret_cast<uint8_t*>(copy.data());
    data.FdImageCopySize = copy_bytes;
    data.ScaleStep = steps;
    data.SearchFrame = 1;
    data.LastResult = last.get();
  }
};

// A hardware-assisted frame at FD version 45 with the given candidates.
int HardwareFrame(Driver& d, Frame& f, const std::vector<FdBox>& boxes, const std::vector<uint8_t>& rips,
                  FACEDETECT_FACEINFO* out, const std::vector<int32_t>& track = {}) {
  // SWFDMain runs the first phase and copies the image. Each candidate is then written into the
  // engine's calculation data with score 1000 and rotation rips[i]. Only the first track.size()
  // candidates get a track type. SWFDMainPhase2 turns them into the face list, so rips must have
  // an entry for each box.
  d.m->SWFDMain(f.data, nullptr);
  auto* cal = static_cast<fd_cal_struct*>(d.m->SWFDGetCalData());
  for (size_t i = 0; i < boxes.size(); ++i) {
    WriteCandidate(cal, static_cast<int>(i), boxes[i], 1000, rips[i]);
    if (i < track.size()) cal->track_type[i] = track[i];
  }
  return d.m->SWFDMainPhase2(f.data, out);
}

TEST(SwFdMain, InitTurnsTheInitRecordIntoEngineSettings) {
  struct Case {
    SWFD_MAIN_DRV drv;
    uint8_t version;
    uint32_t format;
    uint32_t integral_mode, run_integral, merge0;
  };
  // In the table, run_integral is 1 only for software at version 30. integral_mode is 1 only there
  // with format 3, otherwise 13. merge_tuning[0] is 3 at version 30 and 0 at 45 and 50.
  for (const Case& c : {Case{kSwFdDrvSoftware, 30, 3, 1, 1, 3}, Case{kSwFdDrvSoftware, 30, 2, 13, 1, 3},
                        Case{kSwFdDrvSoftware, 45, 2, 13, 0, 0}, Case{kSwFdDrvHardware, 30, 0, 13, 0, 3},
                        Case{kSwFdDrvHardware, 50, 0, 13, 0, 0}}) {
    SCOPED_TRACE(c.version);
    FACEDETECT_INIT_DATA init = Init(c.version);
    init.FDImageFormat = c.format;
    init.MajorFaceDecision = -3;  // a negative rule leaves the priority unset
    init.EngineParam4 = 1;
    Driver d(c.drv, init);
    const FD_CORE_PARAM& p = d.m->FdCoreParam;
    EXPECT_EQ(p.integral_mode, c.integral_mode);
    EXPECT_EQ(p.run_integral, c.run_integral);
    EXPECT_EQ(p.merge_tuning[0], c.merge0);
    // The internal pyramid is chosen only below version 40. The other tuning values checked below
    // are the same in every case.
    EXPECT_EQ(p.internal_pyramid, c.version < 40 ? 1u : 0u);
    EXPECT_EQ(p.merge_tuning[3], 1);
    EXPECT_EQ(p.merge_tuning[4], 250);
    EXPECT_EQ(p.merge_tuning[7], 3);
    EXPECT_EQ(p.tuning_word, 128);
    EXPECT_EQ(p.priority_mode, 0);
    EXPECT_EQ(d.result.LevelWidth[0], 160u);
    EXPECT_EQ(d.result.LevelHeight[0], 120u);
    EXPECT_EQ(d.result.WorkingBufSize, d.m->m_FdCoreObj->WorkingBufSize);
    EXPECT_GT(d.result.WorkingBufSize, 0u);
  }
  // A non-negative MajorFaceDecision, here 9, sets priority_mode to 1, unlike the -3 above.
  Driver rule(kSwFdDrvSoftware, [] {
    FACEDETECT_INIT_DATA i = Init(45);
    i.MajorFaceDecision = 9;
    return i;
  }());
  EXPECT_EQ(rule.m->FdCoreParam.priority_mode, 1);
}

TEST(SwFdMain, HardwareCandidatesBecomeTheFaceListInEighthPixels) {
  Driver d(kSwFdDrvHardware, Init(45));
  Frame f(d.result.WorkingBufSize);
  auto out = List();
  // Pixel boxes become eighth pixels: 40 becomes 320. The 40-pixel box outranks the 30-pixel one.
  EXPECT_EQ(HardwareFrame(d, f, {{100, 20, 130, 50}, {40, 30, 80, 70}}, {1, 3}, out.get()), 0);
  ASSERT_EQ(out->face_num, 2);
  // Ranked by size: the 40-pixel face first.
  EXPECT_EQ(out->pos_x0[0], 40 * 8);
  EXPECT_EQ(out->pos_y0[0], 30 * 8);
  EXPECT_EQ(out->pos_x1[0], 80 * 8);
  EXPECT_EQ(out->pos_y1[0], 70 * 8);
  EXPECT_EQ(out->pos_x0[1], 100 * 8);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(out->type[i], 0);
    EXPECT_EQ(out->dir[i], 0);    // search frame 1 is upright
    EXPECT_EQ(out->cv[i], 1001);  // best cv with the member count in the last digit
    EXPECT_EQ(out->cv2[i], 50);
  }
  // Rotation 1 publishes 0 and rotation 3 publishes 11.
  EXPECT_EQ(out->rip_dir[0], 11);  // engine rotation 3
  EXPECT_EQ(out->rip_dir[1], 0);
  // The detection image was copied to the start of the working buffer.
  EXPECT_EQ(std::memcmp(f.copy.data(), f.image.data(), f.image.size()), 0);
}

TEST(SwFdMain, EngineRotationsOutsideOneToTwelveIndexNoTable) {
  Driver d(kSwFdDrvHardware, Init(45));
  Frame f(d.result.WorkingBufSize);
  // The box sizes 20, 22, 24 and 26 differ, so the ranking is fixed; the rotation-5 box is found
  // by its x0 of 90 * 8 rather than by slot.
  f.data.SearchFrame = 4;  // face-list direction 2
  auto out = List();
  // Rotations 0, 13 and 0x90 lie outside 1 to 12, so their rip_dir falls back to the face
  // direction 2. Rotation 5 translates to 10.
  HardwareFrame(d, f, {{0, 0, 20, 20}, {30, 0, 52, 22}, {60, 0, 84, 24}, {90, 0, 116, 26}}, {0, 13, 0x90, 5},
                out.get());
  ASSERT_EQ(out->face_num, 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(out->dir[i], 2);
    const int32_t expected = out->pos_x0[i] == 90 * 8 ? 10 : 2;  // rotation 5 translates, the others take dir
    EXPECT_EQ(out->rip_dir[i], expected) << i;
  }
  // An engine direction above 12 publishes 0 and keeps a raw rotation only
  // when it is a direction at all.
  f.data.SearchFrame = 13;
  auto out2 = List();
  HardwareFrame(d, f, {{0, 0, 20, 20}, {30, 0, 52, 22}}, {5, 40}, out2.get());
  ASSERT_EQ(out2->face_num, 2);
  EXPECT_EQ(out2->dir[0], 0);
  EXPECT_EQ(out2->dir[1], 0);
  // Summing the two entries avoids depending on which box ranks first.
  EXPECT_EQ(out2->rip_dir[0] + out2->rip_dir[1], 5);  // 40 becomes 0, 5 stays
}

TEST(SwFdMain, UnknownTrackTypeEndsTheListWithoutStaleFaces) {
  Driver d(kSwFdDrvHardware, Init(45));
  Frame f(d.result.WorkingBufSize);
  auto out = List();
  // The previous frame's faces fill the list.
  out->face_num = 3;
  for (int i = 0; i < 3; ++i) {
    out->pos_x0[i] = 999;
    out->pos_x1[i] = 1999;
    out->cv[i] = 77;
    out->type[i] = 2;
  }
  camtest::LogCapture cap;
  // The second candidate carries track type 5. Phase 2 returns 1 and keeps only the first face,
  // whose x0 of 10 becomes 80. Slots 1 to 14, filled by the stale entries, must read zero again.
  EXPECT_EQ(HardwareFrame(d, f, {{10, 10, 60, 60}, {70, 10, 100, 40}, {100, 60, 120, 80}}, {1, 1, 1},
                          out.get(), {0, 5, 0}),
            1);
  EXPECT_EQ(out->face_num, 1);
  EXPECT_EQ(out->pos_x0[0], 80);
  for (int i = 1; i < 15; ++i) {
    EXPECT_EQ(out->pos_x0[i], 0) << i;
    EXPECT_EQ(out->pos_x1[i], 0) << i;
    EXPECT_EQ(out->cv[i], 0) << i;
    EXPECT_EQ(out->type[i], 0) << i;
  }
  EXPECT_TRUE(cap.Contains("unknown track type 5", 'E', "SWFD_MAIN"));
}

TEST(SwFdMain, DetectionImageCopyIsBoundedByTheDeclaredSize) {
  struct Case {
    bool buffer;
    uint32_t declared;
    bool copied;
  };
  const uint32_t image = 160 * 120;
  // The copy happens only when a buffer exists and the declared size covers all 19200 image bytes.
  // One byte less, zero or a null buffer each skip it and log an error.
  for (const Case& c : {Case{true, image, true}, Case{true, image - 1, false}, Case{true, 0, false},
                        Case{false, image, false}}) {
    SCOPED_TRACE(c.declared);
    Driver d(kSwFdDrvHardware, Init(45));
    // The buffer is 64 bytes larger than the image and pre-filled with 0xA5, so byte 19200 shows
    // that the copy never writes past the image.
    Frame f(image + 64);
    std::fill(f.copy.begin(), f.copy.end(), 0xA5A5A5A5u);
    if (!c.buffer) f.data.FdImageCopy = nullptr;
    f.data.FdImageCopySize = c.declared;
    camtest::LogCapture cap;
    d.m->SWFDMain(f.data, nullptr);
    const auto* bytes = reinterpret_cast<const uint8_t*>(f.copy.data());
    EXPECT_EQ(bytes[0], c.copied ? 100 : 0xA5);
    EXPECT_EQ(bytes[image - 1], c.copied ? 100 : 0xA5);
    EXPECT_EQ(bytes[image], 0xA5);
    // The engine is handed the copy only when it was made; otherwise the image pointer stays null.
    EXPECT_EQ(d.m->gFdSetProcInfo.image, c.copied ? f.data.FdImageCopy : nullptr);
    EXPECT_EQ(cap.Contains("not copied", 'E'), !c.copied);
    EXPECT_EQ(cap.Contains("no image-copy buffer", 'E'), !c.buffer);
  }
}

TEST(SwFdMain, BelowVersionFortyThePreviousFacesAreHandedToTheEngine) {
  Driver d(kSwFdDrvSoftware, Init(30));
  Frame f(d.result.WorkingBufSize);
  FACEDETECT_FACEINFO& last = *f.last;
  // The caller's count of 16 is cut down to 15 in place.
  last.face_num = 16;  // clamped in the caller's record
  for (int i = 0; i < 16; ++i) {
    last.pos_x0[i] = 8 * i + 7;
    last.pos_y0[i] = -9;
    last.pos_x1[i] = 8 * i + 100;
    last.pos_y1[i] = 800;
    last.type[i] = i % 3;
    last.dir[i] = 6;
    last.det_attr[i] = 2;
    last.realpos_x0[i][0] = 8 * i + 3;
  }
  d.m->SWFDMain(f.data, nullptr);
  EXPECT_EQ(last.face_num, 15);
  const FD_SET_PROC_INFO_STRUCT& p = d.m->gFdSetProcInfo;
  EXPECT_EQ(p.face_track_num, 15);
  // Positions are shifted from eighth pixels: face 2 has x0 = 23 >> 3 = 2, y0 = -9 >> 3 = -2, x1 =
  // 116 >> 3 = 14 and y1 = 800 >> 3 = 100.
  EXPECT_EQ(p.track_x1[2], 2);
  EXPECT_EQ(p.track_y1[2], -2);  // arithmetic shift
  EXPECT_EQ(p.track_x2[2], 14);
  EXPECT_EQ(p.track_y2[2], 100);
  // List types 0 and 1 pass through unchanged, while type 2 becomes track type 3. Pose comes from
  // dir and level from det_attr.
  EXPECT_EQ(p.face_track_type[0], 0);
  EXPECT_EQ(p.face_track_type[1], 1);
  EXPECT_EQ(p.face_track_type[2], 3);
  EXPECT_EQ(p.track_pose[2], 6);
  EXPECT_EQ(p.track_level[2], 2);
  EXPECT_EQ(p.level_end, 1);
  EXPECT_EQ(p.pose, 1);
  // The result record carries the previous boxes of history entry 0, rounded.
  EXPECT_EQ(d.m->FdResult.face_num, 15);
  // Face 2 has realpos_x0 = 8 * 2 + 3 = 19, which rounds to (19 + 4) >> 3 = 2.
  EXPECT_EQ(d.m->FdResult.x1[2], (19 + 4) >> 3);
}

TEST(SwFdMain, CopyFDResultCopiesTheListedFieldsOnly) {
  auto src = List(), dst = List();
  src->face_num = 3;
  src->realpos_x0[2][0] = 11;
  src->realpos_y1[2][1] = 12;
  src->motion[2][2] = 13;
  src->motion[2][3] = 14;
  src->cv[2] = 15;
  src->cv2[2] = 16;
  src->ot_found[2] = 1;
  src->id[2] = 17;
  src->mouth[1][2] = {18, 19};
  src->leftEyeUD[0][2] = {20, 21};
  src->NetAttrScore[2][3] = 22;
  src->color_stat[2][4] = 23;
  dst->face_num = 1;
  // The last argument acts as a history length. With 1 only history entry 0 is copied, and with 0
  // none is. cv, id, mouth, NetAttrScore, color_stat and motion entry 2 are copied, while cv2,
  // ot_found, leftEyeUD and motion entry 3 are not. face_num of the destination is left alone.
  SwFdMain::CopyFDResult(src.get(), 2, dst.get(), 0, 1);
  EXPECT_EQ(dst->face_num, 1);
  EXPECT_EQ(dst->realpos_x0[0][0], 11);
  EXPECT_EQ(dst->realpos_y1[0][1], 0);  // beyond the history length
  EXPECT_EQ(dst->motion[0][2], 13);
  EXPECT_EQ(dst->motion[0][3], 0);
  EXPECT_EQ(dst->cv[0], 15);
  EXPECT_EQ(dst->cv2[0], 0);
  EXPECT_EQ(dst->ot_found[0], 0);
  EXPECT_EQ(dst->id[0], 17);
  EXPECT_EQ(dst->mouth[1][0].y, 19);
  EXPECT_EQ(dst->leftEyeUD[0][0].x, 0);
  EXPECT_EQ(dst->NetAttrScore[0][3], 22);
  EXPECT_EQ(dst->color_stat[0][4], 23);
  SwFdMain::CopyFDResult(src.get(), 2, dst.get(), 1, 0);
  EXPECT_EQ(dst->realpos_x0[1][0], 0);
  EXPECT_EQ(dst->cv[1], 15);
  camtest::LogCapture cap;
  // Source slot 16 lies past the 15 slots of the list and is rejected with a log.
  SwFdMain::CopyFDResult(src.get(), 16, dst.get(), 0, 3);
  EXPECT_TRUE(cap.Contains("bad face copy", 'E'));
}

// A tracking driver over a YUYV image with two blobs whose targets are set.
struct TrackingScene {
  Driver d;
  YuyvImage img;
  std::unique_ptr<FACEDETECT_FACEINFO> last = List();
  FACEDETECT_MAIN_DATA data{};
  // FdMode 2 runs tracking on the YUYV image instead of detection.
  TrackingScene(uint16_t fd_w, uint16_t fd_h, int ot_w, int ot_h)
      : d(kSwFdDrvSoftware, Init(45, fd_w, fd_h, static_cast<uint16_t>(ot_w), static_cast<uint16_t>(ot_h))),
        img(ot_w, ot_h) {
    data.FdMode = 2;
    data.OtImage = img.bytes();
    data.LastResult = last.get();
  }
  // Face i: a blob at (x, y) of side s in tracking pixels, its box in the
  // list in detection eighth pixels.
  void AddFace(int x, int y, int s, uint8_t u, uint8_t v) {
    // The target histogram is taken from the image as it is now, so a test must add its faces
    // before it redraws the scene. The list box is converted at 8 * FDWidth / image width per
    // pixel: 8 for equal sizes and 16 when detection is twice as wide.
    img.Blob(x, y, s, u, v);
    const int i = last->face_num++;
    OtCore* ot = d.m->m_OtCoreObj;
    ot->reset_overlap_offsets(static_cast<unsigned char>(i), s, s);
    ot->Compute_Target_Histogram_offset(img.bytes(), static_cast<unsigned short>(img.w),
                                        static_cast<unsigned short>(img.h), static_cast<unsigned char>(i), x,
                                        y, x + s, y + s, 900, ot->get_h_type());
    const int kx = 8 * d.m->gInitData.FDWidth / img.w, ky = 8 * d.m->gInitData.FDHeight / img.h;
    last->pos_x0[i] = x * kx;
    last->pos_y0[i] = y * ky;
    last->pos_x1[i] = (x + s) * kx;
    last->pos_y1[i] = (y + s) * ky;
    last->type[i] = 0;
  }
};

TEST(SwFdMain, TrackingSurvivorsKeepTheirOwnAttributes) {
  TrackingScene s(160, 120, 160, 120);
  // The two blobs differ in their chroma values, so each histogram matches only its own blob.
  s.AddFace(20, 40, 31, 90, 200);
  s.AddFace(100, 40, 31, 200, 60);
  for (int i = 0; i < 2; ++i) {
    s.last->cv[i] = 100 + i;
    s.last->dir[i] = 3 + i;
    s.last->rip_dir[i] = 5 + i;
    s.last->eng_x0[i] = 50 + i;
    s.last->nose[i] = {60 + i, 70 + i};
    s.last->fld_rop[i] = 80 + i;
  }
  // The first blob leaves, the second moves a little.
  s.img.Fill(128, 128, 128);
  s.img.Blob(102, 41, 31, 200, 60);
  auto out = List();
  EXPECT_EQ(s.d.m->SWFDMain(s.data, out.get()), 0);
  ASSERT_EQ(out->face_num, 1);
  // ot_found is indexed by the original slots: face 0 is lost and face 1 is found. The survivor
  // moves to output slot 0, carrying face 1's cv, directions, engine box, nose and fld_rop, with
  // type 2.
  EXPECT_EQ(out->ot_found[0], 0);
  EXPECT_EQ(out->ot_found[1], 1);
  EXPECT_EQ(out->cv[0], 101);
  EXPECT_EQ(out->dir[0], 4);
  EXPECT_EQ(out->rip_dir[0], 6);
  EXPECT_EQ(out->eng_x0[0], 51);
  EXPECT_EQ(out->nose[0].y, 71);
  EXPECT_EQ(out->fld_rop[0], 81);
  EXPECT_EQ(out->type[0], 2);
  // The blob moved to (102, 41); a tolerance of 16 eighth pixels allows 2 pixels of error.
  EXPECT_NEAR(out->pos_x0[0], 8 * 102, 16);
  EXPECT_NEAR(out->pos_y0[0], 8 * 41, 16);
  for (int i = 1; i < 15; ++i) EXPECT_EQ(out->pos_x1[i], 0);
}

TEST(SwFdMain, TrackingOnAHalfSizeImageRescalesBothWays) {
  TrackingScene s(320, 240, 160, 120);
  s.AddFace(40, 30, 31, 90, 200);
  s.img.Fill(128, 128, 128);
  s.img.Blob(42, 31, 31, 90, 200);
  auto out = List();
  s.d.m->SWFDMain(s.data, out.get());
  ASSERT_EQ(out->face_num, 1);
  // The caller's list is left in tracking-image eighth pixels.
  EXPECT_EQ(s.last->pos_x0[0], 40 * 8);
  EXPECT_EQ(s.last->pos_x1[0], 71 * 8);
  // The output is in detection-image eighth pixels again.
  EXPECT_NEAR(out->pos_x0[0], 2 * 8 * 42, 32);
  EXPECT_NEAR(out->pos_y0[0], 2 * 8 * 31, 32);
  EXPECT_NEAR(out->pos_x1[0] - out->pos_x0[0], 2 * 8 * 31, 2);
}

TEST(SwFdMain, TrackingLocksTheBufferOnlyWhenAsked) {
  struct Counter {
    int locks = 0, unlocks = 0;
  };
  for (uint8_t flag : {0, 1}) {
    TrackingScene s(160, 120, 160, 120);
    Counter c;
    // The lock and unlock callbacks are capture-free lambdas that count through the context
    // pointer. Each is called once per tracked frame only when EngineFlag2 is 1.
    s.d.m->gInitData.EngineFlag2 = flag;
    s.d.m->gInitData.OtBufferLock = [](void* ctx) { ++static_cast<Counter*>(ctx)->locks; };
    s.d.m->gInitData.OtBufferUnlock = [](void* ctx) { ++static_cast<Counter*>(ctx)->unlocks; };
    s.d.m->gInitData.OtBufferCtx = &c;
    s.AddFace(40, 30, 31, 90, 200);
    auto out = List();
    s.d.m->SWFDMain(s.data, out.get());
    EXPECT_EQ(c.locks, flag);
    EXPECT_EQ(c.unlocks, flag);
    // No faces: no tracking at all, the output untouched.
    s.last->face_num = 0;
    out->face_num = 9;
    s.d.m->SWFDMain(s.data, out.get());
    EXPECT_EQ(out->face_num, 9);
    EXPECT_EQ(c.locks, flag);
  }
}

TEST(SwFdMain, TrackingWithoutAnImageOrWithAZeroSizeLosesTheFaces) {
  {
    TrackingScene s(160, 120, 160, 120);
    s.AddFace(40, 30, 31, 90, 200);
    // A missing tracking image drops every face and logs an error.
    s.data.OtImage = nullptr;
    auto out = List();
    camtest::LogCapture cap;
    s.d.m->SWFDMain(s.data, out.get());
    EXPECT_EQ(out->face_num, 0);
    EXPECT_TRUE(cap.Contains("no tracking image", 'E'));
  }
  {
    TrackingScene s(160, 120, 160, 120);
    s.AddFace(40, 30, 31, 90, 200);
    // A zero tracking width also drops the faces, and the log shows both dimensions.
    s.d.m->gInitData.OTImageWidth = 0;
    auto out = List();
    camtest::LogCapture cap;
    s.d.m->SWFDMain(s.data, out.get());
    EXPECT_EQ(out->face_num, 0);
    EXPECT_TRUE(cap.Contains("gInitData.OTImageWidth, gInitData.OTImageHeight: 0 120", 'E'));
  }
}

}  // namespace
