// Detection object, caller-run networks: face patches cut into the caller's
// slots, network outputs pooled and merged into the faces they came from.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "app_test_support.h"
#include "camera_test_support.h"
#include "fd_test_support.h"

namespace {

using fdtest::App;
using fdtest::AppSizes;

// The source image carries each pixel's position: luma (x + 7 y) mod 256,
// chroma below 128 on even columns (U) and above 128 on odd ones (V).  128
// never occurs, so it marks the chroma of a pixel outside the image.
uint8_t SrcY(int x, int y) { return static_cast<uint8_t>((x + 7 * y) & 255); }
uint8_t SrcC(int x, int y) {
  const int k = (x / 2 + 3 * y) % 126;
  return static_cast<uint8_t>(x % 2 == 0 ? k : 129 + k);
}

void PaintPositions(fdtest::YuyvImage& img) {
  for (int y = 0; y < img.h; ++y) {
    for (int x = 0; x < img.w; ++x) img.px[static_cast<size_t>(y) * img.w + x] = SrcY(x, y) | SrcC(x, y) << 8;
  }
}

// One patch buffer of the declared size.
struct Patch {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(FD_CROP_PATCH_BYTES, 0xEE);
  uint8_t Y(int side, int row, int col) const { return bytes[2 * (static_cast<size_t>(row) * side + col)]; }
  uint8_t C(int side, int row, int col) const { return bytes[2 * (static_cast<size_t>(row) * side + col) + 1]; }
  // Nothing written past a patch of `side`.
  bool UntouchedFrom(size_t from) const {
    for (size_t i = from; i < bytes.size(); ++i) {
      if (bytes[i] != 0xEE) return false;
    }
    return true;
  }
};

// The caller's slot arrays.
struct Slots {
  unsigned char busy[2][16] = {};
  unsigned char face_slot[2][16];
  std::vector<Patch> patches = std::vector<Patch>(FD_CROP_SLOTS);
  unsigned char* buffers[FD_CROP_SLOTS];
  int side[FD_CROP_SLOTS];
  int count[2] = {-1, -1};

  Slots() {
    std::memset(face_slot, 0xEE, sizeof(face_slot));
    for (int s = 0; s < FD_CROP_SLOTS; ++s) {
      buffers[s] = patches[s].bytes.data();
      side[s] = -1;
    }
  }
  void Crop(QVNDetection* det) { det->FDVTMainCropPhase(busy, face_slot, buffers, side, count); }
  // Luma at the centre of slot s's patch.
  uint8_t CentreY(int s) const { return patches[s].Y(side[s], side[s] / 2, side[s] / 2); }
};

// An initialised object with the given patch limits over the position-coded
// source image; its current frame options are the test's (as FDVTMain
// leaves them), without running a frame.
struct CropApp : App {
  explicit CropApp(uint8_t gender_max = 0, uint8_t pose_max = 0, const AppSizes& s = AppSizes())
      : App(DRVFDObject_HW, 45, s) {
    init.GenderPatchMax = gender_max;
    init.PosePatchMax = pose_max;
    Init();
    *app->CurOptions = opt;
    PaintPositions(source);
  }
};

// Default sizes: 320 detection pixels over 640 source pixels, so a source
// pixel is 4 eighth pixels of the face list.
int L(int source) { return 4 * source; }

// Face i of `list` with id `id` and its box (face box and history entry 0)
// in list units.
void SetFace(FACEDETECT_FACEINFO& list, int i, int id, int x0, int y0, int x1, int y1) {
  list.id[i] = id;
  list.pos_x0[i] = list.realpos_x0[i][0] = x0;
  list.pos_y0[i] = list.realpos_y0[i][0] = y0;
  list.pos_x1[i] = list.realpos_x1[i][0] = x1;
  list.pos_y1[i] = list.realpos_y1[i][0] = y1;
  if (list.face_num <= i) list.face_num = i + 1;
}

// Three faces with ids first, first + 1, first + 2: 40, 100 and 50 source
// pixels wide.
void SetThreeFaces(FACEDETECT_FACEINFO& list, int first) {
  SetFace(list, 0, first, L(100), L(60), L(140), L(100));
  SetFace(list, 1, first + 1, L(200), L(100), L(300), L(200));
  SetFace(list, 2, first + 2, L(300), L(250), L(350), L(300));
}

// One network output row whose channel c pools to values[c].  The maxima
// sit at the first or the last value of their channel, the other values
// are smaller, and the values after the network's channels are larger than
// any, so reading across a channel border shows.
void NetRow(short* row, const std::vector<short>& values) {
  for (int i = 0; i < FD_NET_OUT_VALUES; ++i) row[i] = SHRT_MAX;
  for (size_t c = 0; c < values.size(); ++c) {
    short* ch = row + 64 * c;
    for (int k = 0; k < 64; ++k) ch[k] = static_cast<short>(values[c] - 1 - k % 7);
    ch[c % 2 == 0 ? 63 : 0] = values[c];
  }
}

struct SourcePoint {
  int row, col;    // in the patch
  int x, y;        // source pixel of the luma
  int chroma_x;    // source column of the chroma byte
};

struct CropCase {
  const char* name;
  AppSizes sizes;
  int x0, y0, x1, y1;  // list units
  int side;
  std::vector<SourcePoint> points;
};

AppSizes Sizes(uint32_t fd_w, uint32_t fd_h, uint32_t src_w, uint32_t src_h) {
  AppSizes s;
  s.fd_w = s.ot_w = fd_w;
  s.fd_h = s.ot_h = fd_h;
  s.src_w = src_w;
  s.src_h = src_h;
  return s;
}

TEST(CropPatches, PatchesAreRepeatedCopiedOrSampledFromTheSource) {
  const AppSizes def;
  const std::vector<CropCase> cases = {
      // 40 source pixels: side 60, each pixel 3 times: 180.
      {"repeated", def, L(100), L(60), L(140), L(100), 180,
       {{0, 0, 90, 51, 90}, {4, 4, 91, 52, 90}, {4, 5, 91, 52, 91}, {179, 179, 149, 110, 149}}},
      // 100 source pixels: side 150 as it is.
      {"copied", def, L(200), L(100), L(300), L(200), 150,
       {{0, 0, 176, 76, 176}, {10, 33, 209, 86, 209}, {149, 149, 325, 225, 325}}},
      // 200 source pixels: side 300, every second pixel: 150; odd output
      // columns take the V of the pixel to the right.
      {"sampled", def, L(300), L(200), L(500), L(400), 150,
       {{0, 0, 250, 151, 250}, {0, 1, 252, 151, 253}, {149, 149, 548, 449, 549}}},
      // At the right edge the V comes from the pixel to the left.
      {"sampled at the right edge", def, L(500), L(100), L(700), L(300), 150,
       {{0, 94, 638, 51, 638}, {0, 95, 640, 51, 639}, {0, 96, 642, 51, 642}}},
      // Pixels outside the image read as luma 0 and chroma 128.
      {"outside the image", def, 0, 0, L(40), L(40), 180, {{0, 0, -10, -9, -10}, {27, 30, 0, 0, 0}}},
      // A detection image narrower than an eighth of the source (2 source
      // pixels per list unit).
      {"narrow detection image", Sizes(40, 30, 640, 480), 100, 60, 120, 80, 180, {{0, 0, 190, 111, 190}}},
      // A fractional scale, 0.75 source pixels per list unit: 160 units are
      // 120 source pixels, side 180 copied as it is.
      {"fractional scale", Sizes(320, 240, 1920, 1440), 800, 600, 960, 760, 180,
       {{0, 0, 570, 421, 570}, {179, 179, 749, 600, 749}}},
  };
  for (const CropCase& c : cases) {
    SCOPED_TRACE(c.name);
    CropApp a(0, 0, c.sizes);
    Patch p;
    const int side = a.app->CropPatches(p.bytes.data(), c.x0, c.y0, c.x1, c.y1, 3, 2, 128);
    ASSERT_EQ(side, c.side);
    EXPECT_TRUE(p.UntouchedFrom(2 * static_cast<size_t>(side) * side));
    const int w = static_cast<int>(c.sizes.src_w), h = static_cast<int>(c.sizes.src_h);
    auto inside = [&](int x, int y) { return x >= 0 && x < w && y >= 0 && y < h; };
    for (const SourcePoint& q : c.points) {
      SCOPED_TRACE(testing::Message() << "patch (" << q.row << ", " << q.col << ")");
      EXPECT_EQ(p.Y(side, q.row, q.col), inside(q.x, q.y) ? SrcY(q.x, q.y) : 0);
      EXPECT_EQ(p.C(side, q.row, q.col), inside(q.chroma_x, q.y) ? SrcC(q.chroma_x, q.y) : 128);
    }
  }
}

TEST(CropPatches, NoPatchIsLargerThanTheDeclaredSize) {
  struct Case {
    int x0, y0, x1, y1, size;
    const char* error;
  };
  // Patch sizes above 128: a repeated area, a copied area and a sampled one
  // would grow past 256 pixels a side.
  const Case cases[] = {
      {L(200), L(100), L(300), L(200), 256, "W * scale > MAX_CROP_W"},  // 150 twice
      {L(300), L(200), L(500), L(400), 200, "W > MAX_CROP_W"},          // 300 as it is
      {0, 0, 1868, 1868, 256, "Wq > MAX_CROP_W"},                       // 700, every second: 350
  };
  CropApp a;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    camtest::LogCapture log;
    Patch p;
    EXPECT_EQ(a.app->CropPatches(p.bytes.data(), c.x0, c.y0, c.x1, c.y1, 3, 2, c.size), FD_CROP_PATCH_MAX_SIDE);
    EXPECT_EQ(log.Count(c.error, 'E'), 1u);
  }
  // A box spanning every coordinate still gives a bounded patch.
  Patch p;
  const int side = a.app->CropPatches(p.bytes.data(), INT_MIN, INT_MIN, INT_MAX, INT_MAX, 3, 2, 128);
  EXPECT_GT(side, 0);
  EXPECT_LE(side, 128);
}

TEST(CropPatches, BadBoxesAndArgumentsGiveNoPatch) {
  struct Case {
    const char* name;
    int x0, y0, x1, y1, num, den, size;
    bool null_dst, no_source;
  };
  const Case cases[] = {
      {"empty box", 400, 400, 400, 400, 3, 2, 128, false, false},
      {"inverted box", 800, 800, 400, 400, 3, 2, 128, false, false},
      {"zero denominator", 400, 400, 560, 560, 3, 0, 128, false, false},
      {"zero numerator", 400, 400, 560, 560, 0, 2, 128, false, false},
      {"zero size", 400, 400, 560, 560, 3, 2, 0, false, false},
      {"size above the largest patch", 400, 400, 560, 560, 3, 2, FD_CROP_PATCH_MAX_SIDE + 1, false, false},
      {"no patch buffer", 400, 400, 560, 560, 3, 2, 128, true, false},
      {"no source image", 400, 400, 560, 560, 3, 2, 128, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CropApp a;
    if (c.no_source) a.app->CurOptions->YuyvImage = nullptr;
    camtest::LogCapture log;
    Patch p;
    EXPECT_EQ(a.app->CropPatches(c.null_dst ? nullptr : p.bytes.data(), c.x0, c.y0, c.x1, c.y1, c.num, c.den,
                                 c.size),
              0);
    EXPECT_TRUE(p.UntouchedFrom(0));
    EXPECT_EQ(log.Count("[CropPatches]", 'E'), 1u);
  }
}

TEST(CropPhase, SlotsFollowThePatchLimitsAndTheBusyEntries) {
  struct Case {
    const char* name;
    uint8_t gender_max, pose_max;
    std::vector<int> gender_busy_before, pose_busy_before;  // slots
    std::vector<int> gender_slots, pose_slots;              // per face, -1 none
    std::vector<int> cropped;                               // slots with a patch
    int idle_slot;  // where the third face, without a patch, recorded its id
  };
  const Case cases[] = {
      // Two gender patches, no pose: the third face records its id in slot 2
      // but gets no patch and leaves the slot free.
      {"gender only", 2, 0, {}, {}, {0, 1, -1}, {-1, -1, -1}, {0, 1}, 2},
      // A slot is free only when both its entries are 0.
      {"busy entries", 3, 2, {0}, {1}, {2, 3, 4}, {2, 3, -1}, {2, 3, 4}, -1},
      {"pose only", 0, 2, {}, {}, {-1, -1, -1}, {0, 1, -1}, {0, 1}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CropApp a(c.gender_max, c.pose_max);
    AppFDFT_SW& o = *a.app;
    o.FrameCount = 33;
    SetThreeFaces(o.FDResult, 11);
    Slots sl;
    for (int s : c.gender_busy_before) sl.busy[0][s] = 2;
    for (int s : c.pose_busy_before) sl.busy[1][s] = 1;
    unsigned char expected_busy[2][16];
    std::memcpy(expected_busy, sl.busy, sizeof(expected_busy));
    int genders = 0, poses = 0;
    for (int i = 0; i < 3; ++i) {
      if (c.gender_slots[i] >= 0) {
        expected_busy[0][c.gender_slots[i]] = 1;
        ++genders;
      }
      if (c.pose_slots[i] >= 0) {
        expected_busy[1][c.pose_slots[i]] = 1;
        ++poses;
      }
    }
    sl.Crop(a.det);
    EXPECT_EQ(std::memcmp(sl.busy, expected_busy, sizeof(expected_busy)), 0);
    EXPECT_EQ(sl.count[0], genders);
    EXPECT_EQ(sl.count[1], poses);
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(sl.face_slot[0][i], c.gender_slots[i] < 0 ? 0xEE : c.gender_slots[i]);
      EXPECT_EQ(sl.face_slot[1][i], c.pose_slots[i] < 0 ? 0xEE : c.pose_slots[i]);
      const int s = c.gender_slots[i] >= 0 ? c.gender_slots[i] : c.pose_slots[i];
      if (s < 0) continue;
      EXPECT_EQ(o.CropSlotFaceId[s], 11 + i);
      EXPECT_EQ(o.CropSlotFrame[s], 33);
    }
    if (c.idle_slot >= 0) {
      EXPECT_EQ(o.CropSlotFaceId[c.idle_slot], 13);
    }
    for (int s = 0; s < FD_CROP_SLOTS; ++s) {
      const bool cropped = std::find(c.cropped.begin(), c.cropped.end(), s) != c.cropped.end();
      EXPECT_EQ(sl.side[s] > 0, cropped) << s;
      EXPECT_EQ(sl.patches[s].UntouchedFrom(0), !cropped) << s;
    }
  }
}

TEST(CropPhase, SixteenBusySlotsCropNothing) {
  CropApp a(4, 4);
  AppFDFT_SW& o = *a.app;
  SetThreeFaces(o.FDResult, 11);
  Slots sl;
  for (int s = 0; s < FD_CROP_SLOTS; ++s) sl.busy[s % 2][s] = 1;
  unsigned char busy_before[2][16], face_slot_before[2][16];
  std::memcpy(busy_before, sl.busy, sizeof(busy_before));
  std::memcpy(face_slot_before, sl.face_slot, sizeof(face_slot_before));
  uint16_t ids_before[16];
  std::memcpy(ids_before, o.CropSlotFaceId, sizeof(ids_before));
  camtest::LogCapture log;
  sl.Crop(a.det);
  EXPECT_EQ(log.Count("No resource for cropping", 'E'), 1u);
  EXPECT_EQ(std::memcmp(sl.busy, busy_before, sizeof(busy_before)), 0);
  EXPECT_EQ(std::memcmp(sl.face_slot, face_slot_before, sizeof(face_slot_before)), 0);
  EXPECT_EQ(std::memcmp(o.CropSlotFaceId, ids_before, sizeof(ids_before)), 0);
  EXPECT_EQ(sl.count[0], 0);
  EXPECT_EQ(sl.count[1], 0);
  for (int s = 0; s < FD_CROP_SLOTS; ++s) EXPECT_EQ(sl.side[s], -1);
}

TEST(CropPhase, SlotsWithoutBufferAndFacesWithoutPatchStayFree) {
  CropApp a(4, 4);
  AppFDFT_SW& o = *a.app;
  SetFace(o.FDResult, 0, 11, L(100), L(60), L(100), L(60));  // an empty box
  SetFace(o.FDResult, 1, 12, L(200), L(100), L(300), L(200));
  Slots sl;
  sl.buffers[0] = nullptr;  // the caller offers no buffer in slot 0
  camtest::LogCapture log;
  sl.Crop(a.det);
  EXPECT_EQ(log.Count("[CropPatches]", 'E'), 1u);
  // The empty box gave no patch in slot 1, which the next face then took.
  EXPECT_EQ(sl.count[0], 1);
  EXPECT_EQ(sl.count[1], 1);
  EXPECT_EQ(sl.busy[0][0], 0);
  EXPECT_EQ(sl.busy[0][1], 1);
  EXPECT_EQ(sl.busy[1][1], 1);
  EXPECT_EQ(sl.busy[0][2], 0);
  EXPECT_EQ(sl.face_slot[0][0], 0xEE);
  EXPECT_EQ(sl.face_slot[0][1], 1);
  EXPECT_EQ(sl.face_slot[1][1], 1);
  EXPECT_EQ(o.CropSlotFaceId[1], 12);
  EXPECT_EQ(sl.side[1], 150);
  // Missing arrays: an error line, nothing written.
  log.Clear();
  int count[2] = {-1, -1};
  a.det->FDVTMainCropPhase(sl.busy, nullptr, sl.buffers, sl.side, count);
  EXPECT_EQ(log.Count("nothing cropped", 'E'), 1u);
  EXPECT_EQ(count[0], -1);
}

// Gender channels pooled per face: label, confidence, attribute scores and
// class as the merge gives them.
struct GenderOut {
  std::vector<short> pooled;
  uint8_t label, conf, cls;
  std::vector<uint8_t> scores;
};
struct PoseOut {
  std::vector<short> pooled;
  int32_t rip, rop;  // for a face of direction 0
};

// Three faces of the frame road, each a flat square of its own luma in the
// source image; the fake networks recognise a face by the luma at the
// centre of its patch.
struct RoadFace {
  FdBox box;  // detection pixels
  uint8_t luma;
  GenderOut gender;
  PoseOut pose;
};

const std::vector<RoadFace>& RoadFaces() {
  static const std::vector<RoadFace> faces = {
      {{20, 20, 60, 60}, 40,
       {{400, 100, 50, 64, 128, 640}, 1, 19, 3, {0, 1, 2, 10}},
       {{1, 2, 3, 90, 4, 5, 6, 0, 8, 1}, 10, 1}},
      {{120, 60, 180, 120}, 90,
       {{100, 500, 900, 64, 128, 640}, 2, 25, 0, {14, 1, 2, 10}},
       {{1, 2, 3, 4, 5, 70, 6, 1, 2, 9}, 9, 2}},
      {{220, 130, 270, 180}, 200,
       {{50, 60, 0, 0, 700, 0}, 2, 0, 2, {0, 0, 10, 0}},
       {{1, 2, 80, 3, 4, 5, 6, 3, 9, 4}, 1, 1}},
  };
  return faces;
}

const RoadFace* FaceOfLuma(uint8_t luma) {
  for (const RoadFace& f : RoadFaces()) {
    if (f.luma == luma) return &f;
  }
  return nullptr;
}

TEST(CallerNetworks, CropThenJoinOnTheFrameRoadMergesIntoTheRightFaces) {
  App a(DRVFDObject_HW, 45);
  a.init.GenderPatchMax = 3;
  a.init.PosePatchMax = 2;
  a.Init();
  for (const RoadFace& f : RoadFaces()) {
    for (int y = 2 * f.box.y1; y < 2 * f.box.y2; ++y) {
      for (int x = 2 * f.box.x1; x < 2 * f.box.x2; ++x) a.source.px[y * a.source.w + x] = f.luma | 128 << 8;
    }
  }
  a.det->FDVTMain(&a.opt);
  ASSERT_EQ(a.opt.GfdStarted, 1);
  auto* cal = static_cast<fd_cal_struct*>(a.det->FDGetCalData());
  for (size_t i = 0; i < RoadFaces().size(); ++i) fdtest::WriteCandidate(cal, static_cast<int>(i), RoadFaces()[i].box, 1000);
  std::vector<int> gamma(193);
  a.det->FDVTMainFastPhase(gamma.data());
  AppFDFT_SW& o = *a.app;
  ASSERT_EQ(o.FDResult.face_num, 3);
  // Largest first: the 40-pixel face is third and gets no pose patch.
  ASSERT_EQ(o.FDResult.pos_x0[2], 8 * 20);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(o.FDResult.rip_dir[i], 0);

  Slots sl;
  sl.Crop(a.det);
  EXPECT_EQ(sl.count[0], 3);
  EXPECT_EQ(sl.count[1], 2);
  // The caller's networks, on other buffers, flag their slots ready.
  std::vector<short> gender_out(FD_CROP_SLOTS * FD_NET_OUT_VALUES), pose_out(FD_CROP_SLOTS * FD_NET_OUT_VALUES);
  auto* gender_rows = reinterpret_cast<short(*)[1024]>(gender_out.data());
  auto* pose_rows = reinterpret_cast<short(*)[1024]>(pose_out.data());
  int seen = 0;
  for (int s = 0; s < FD_CROP_SLOTS; ++s) {
    if (sl.busy[0][s] == 0 && sl.busy[1][s] == 0) continue;
    const RoadFace* f = FaceOfLuma(sl.CentreY(s));
    ASSERT_NE(f, nullptr) << "slot " << s << " centre luma " << int(sl.CentreY(s));
    ++seen;
    if (sl.busy[0][s] == 1) {
      NetRow(gender_rows[s], f->gender.pooled);
      sl.busy[0][s] = 2;
    }
    if (sl.busy[1][s] == 1) {
      NetRow(pose_rows[s], f->pose.pooled);
      sl.busy[1][s] = 2;
    }
  }
  EXPECT_EQ(seen, 3);
  a.det->FDVTMainJoinPhase(sl.busy[0], gender_rows, 0);
  a.det->FDVTMainJoinPhase(sl.busy[1], pose_rows, 1);
  for (int s = 0; s < FD_CROP_SLOTS; ++s) {
    EXPECT_EQ(sl.busy[0][s], 0);
    EXPECT_EQ(sl.busy[1][s], 0);
  }
  a.det->FDVTMainPostPhase();
  EXPECT_EQ(o.FrameCount, 0);
  a.det->FDVTMainJoinPhase(nullptr, nullptr, -1);  // the final update
  EXPECT_EQ(o.FrameCount, 1);

  const auto records = a.Records(FACEDETECT_TRACKING_DISPLAY);
  ASSERT_EQ(records.size(), 3u);
  for (const FACEDETECT_RESULT_RECORD& r : records) {
    const RoadFace* f = nullptr;
    for (const RoadFace& c : RoadFaces()) {
      if (r.x0 == 8 * c.box.x1 && r.y0 == 8 * c.box.y1) f = &c;
    }
    ASSERT_NE(f, nullptr) << r.x0 << ", " << r.y0;
    SCOPED_TRACE(int(f->luma));
    EXPECT_EQ(r.NetGenderLabel, f->gender.label);
    EXPECT_EQ(r.NetGenderConf, f->gender.conf);
    EXPECT_EQ(r.NetAttrClass, f->gender.cls);
    EXPECT_EQ(std::vector<uint8_t>(r.NetAttrScore, r.NetAttrScore + 4), f->gender.scores);
    const bool has_pose = f->luma != 40;
    EXPECT_EQ(r.direction, has_pose ? f->pose.rip : 0);
    EXPECT_EQ(r.rop_dir, has_pose ? f->pose.rop : 0);
  }
}

TEST(CallerNetworks, LateResultsFindTheirFaceByIdAndResultsOfLostFacesAreDropped) {
  CropApp a(3, 3);
  AppFDFT_SW& o = *a.app;
  SetThreeFaces(o.FDResult, 5);
  Slots sl;
  sl.Crop(a.det);
  ASSERT_EQ(sl.count[0], 3);
  // Before the results come back the list changes: face 6 is gone, faces 7
  // and 5 swapped places (now 7 first, with direction -1, then 5 with 3).
  FACEDETECT_FACEINFO later{};
  SetFace(later, 0, 7, L(300), L(250), L(350), L(300));
  SetFace(later, 1, 5, L(100), L(60), L(140), L(100));
  later.rip_dir[0] = -1;
  later.rip_dir[1] = 3;
  o.FDResult = later;

  std::vector<short> out(FD_CROP_SLOTS * FD_NET_OUT_VALUES);
  auto* rows = reinterpret_cast<short(*)[1024]>(out.data());
  const int slot5 = sl.face_slot[0][0], slot6 = sl.face_slot[0][1], slot7 = sl.face_slot[0][2];
  NetRow(rows[slot5], {400, 100, 50, 900, -5, 640});
  NetRow(rows[slot6], {0, 3000, 3000, 3000, 3000, 3000});
  NetRow(rows[slot7], {-100, 300, 20000, 64, 3200, 20000});
  unsigned char state[16] = {};
  state[slot5] = state[slot6] = state[slot7] = 2;
  state[9] = 1;  // cropped, result not ready
  camtest::LogCapture log;
  a.det->FDVTMainJoinPhase(state, rows, 0);
  EXPECT_EQ(log.Count("[", 'E'), 0u);
  EXPECT_EQ(state[slot5], 0);
  EXPECT_EQ(state[slot6], 0);
  EXPECT_EQ(state[slot7], 0);
  EXPECT_EQ(state[9], 1);
  // Face 5, now second.
  EXPECT_EQ(o.FDResult.NetGenderLabel[1], 1);
  EXPECT_EQ(o.FDResult.NetGenderConf[1], 19);
  EXPECT_EQ(o.FDResult.NetAttrClass[1], 1);
  EXPECT_EQ(std::vector<uint8_t>(o.FDResult.NetAttrScore[1], o.FDResult.NetAttrScore[1] + 4),
            (std::vector<uint8_t>{0, 14, 0, 10}));
  // Face 7, now first.
  EXPECT_EQ(o.FDResult.NetGenderLabel[0], 2);
  EXPECT_EQ(o.FDResult.NetGenderConf[0], 25);
  EXPECT_EQ(o.FDResult.NetAttrClass[0], 0);
  EXPECT_EQ(std::vector<uint8_t>(o.FDResult.NetAttrScore[0], o.FDResult.NetAttrScore[0] + 4),
            (std::vector<uint8_t>{255, 1, 50, 255}));
  // Nothing reached the scratch slot or the slot after the list.
  for (int i = 2; i < FACEDETECT_FACE_SLOTS; ++i) EXPECT_EQ(o.FDResult.NetGenderLabel[i], 0) << i;

  // Pose: face 7 has no known direction and is refined around upright.
  NetRow(rows[sl.face_slot[1][0]], {1, 2, 50, 3, 4, 5, 6, 0, 0, 9});
  NetRow(rows[sl.face_slot[1][2]], {1, 2, 3, 4, 5, 60, 6, 5, 7, 7});
  unsigned char pose_state[16] = {};
  pose_state[sl.face_slot[1][0]] = pose_state[sl.face_slot[1][2]] = 2;
  a.det->FDVTMainJoinPhase(pose_state, rows, 1);
  EXPECT_EQ(o.FDResult.rip_dir[1], 4);  // 3 + 1
  EXPECT_EQ(o.FDResult.rop_dir[1], 2);
  EXPECT_EQ(o.FDResult.rip_dir[0], 9);  // 0 - 3
  EXPECT_EQ(o.FDResult.rop_dir[0], 1);  // the first of two largest
}

TEST(CallerNetworks, PoseMergeTurnsWithinTheFaceGroup) {
  struct Case {
    int32_t rip;
    int r;  // largest of the seven direction channels
    int32_t expected;
  };
  // Groups: 0..1 and 11..12 upright (base 0), 2..4 base 3, 5..7 base 6,
  // 8..10 base 9; directions outside 0..12 count as upright.
  const Case cases[] = {
      {0, 2, 1},   {1, 2, 1},   {2, 2, 4},   {3, 2, 4},  {4, 2, 4},     {5, 2, 7},    {6, 2, 7},
      {7, 2, 7},   {8, 2, 10},  {9, 2, 10},  {10, 2, 10}, {11, 2, 1},   {12, 2, 1},   {3, 5, 0},
      {3, 0, 3},   {0, 5, 9},   {0, 1, 11},  {6, 6, 9},  {-1, 2, 1},    {13, 2, 1},   {INT_MIN, 4, 2},
      {INT_MAX, 3, 10},
  };
  CropApp a;
  AppFDFT_SW& o = *a.app;
  SetFace(o.FDResult, 0, 1, 0, 0, 80, 80);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "rip " << c.rip << " r " << c.r);
    short pooled[10] = {5, 5, 5, 5, 5, 5, 5, 1, 1, 1};
    pooled[c.r] = 9;
    pooled[8] = 2;
    o.FDResult.rip_dir[0] = c.rip;
    o.MergePose2FDResult(pooled, 10, 0);
    EXPECT_EQ(o.FDResult.rip_dir[0], c.expected);
    EXPECT_EQ(o.FDResult.rop_dir[0], 1);
  }
}

TEST(CallerNetworks, GenderMergeRules) {
  struct Case {
    const char* name;
    short p[6];
    uint8_t label, conf, cls;
    uint8_t scores[4];
  };
  const Case cases[] = {
      {"equal scores keep the label", {160, 160, 0, 0, 0, 0}, 2, 0, 0, {0, 0, 0, 0}},
      {"both below 1: halved", {-40, -200, 64, 0, 0, 0}, 1, 5, 0, {1, 0, 0, 0}},
      {"capped", {SHRT_MAX, SHRT_MIN, -1, SHRT_MAX, 64, 128}, 1, 255, 1, {0, 255, 1, 2}},
      {"first largest attribute", {0, 16, 7, 7, 7, 6}, 2, 1, 0, {0, 0, 0, 0}},
  };
  CropApp a;
  AppFDFT_SW& o = *a.app;
  SetFace(o.FDResult, 0, 1, 0, 0, 80, 80);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    o.FDResult.NetGenderLabel[0] = 2;
    short p[6];
    std::memcpy(p, c.p, sizeof(p));
    o.MergeGender2FDResult(p, 6, 0);
    EXPECT_EQ(o.FDResult.NetGenderLabel[0], c.label);
    EXPECT_EQ(o.FDResult.NetGenderConf[0], c.conf);
    EXPECT_EQ(o.FDResult.NetAttrClass[0], c.cls);
    EXPECT_EQ(std::vector<uint8_t>(o.FDResult.NetAttrScore[0], o.FDResult.NetAttrScore[0] + 4),
              std::vector<uint8_t>(c.scores, c.scores + 4));
  }
}

TEST(CallerNetworks, PoolingAndMergesStayWithinTheirBounds) {
  CropApp a;
  AppFDFT_SW& o = *a.app;
  SetFace(o.FDResult, 0, 1, 0, 0, 80, 80);
  SetFace(o.FDResult, 1, 2, 100, 0, 180, 80);

  // A whole row: 16 channels of 64.
  std::vector<short> row(FD_NET_OUT_VALUES);
  for (int i = 0; i < FD_NET_OUT_VALUES; ++i) row[i] = static_cast<short>(i % 64 == (i / 64) ? 1000 + i / 64 : -i);
  short out[17];
  std::fill(out, out + 17, -7);
  AppFDFT_SW::MaxPooling(row.data(), 16, 64, out);
  for (int c = 0; c < 16; ++c) EXPECT_EQ(out[c], 1000 + c) << c;
  EXPECT_EQ(out[16], -7);

  struct Bad {
    int count, step;
  };
  for (const Bad& b : {Bad{17, 64}, Bad{2, 513}, Bad{1, 0}, Bad{-1, 64}, Bad{INT_MAX, 2}}) {
    SCOPED_TRACE(testing::Message() << b.count << " x " << b.step);
    camtest::LogCapture log;
    std::fill(out, out + 17, -7);
    AppFDFT_SW::MaxPooling(row.data(), b.count, b.step, out);
    EXPECT_EQ(log.Count("nothing pooled", 'E'), 1u);
    EXPECT_EQ(out[0], -7);
  }

  // Too few channels, or a face outside the list: nothing merged.
  const FACEDETECT_FACEINFO before = o.FDResult;
  short pooled[10] = {100, 0, 9, 9, 9, 9, 9, 9, 9, 9};
  camtest::LogCapture log;
  o.MergeGender2FDResult(pooled, 5, 0);
  o.MergeGender2FDResult(pooled, 6, 2);
  o.MergeGender2FDResult(pooled, 6, -1);
  o.MergePose2FDResult(pooled, 9, 0);
  o.MergePose2FDResult(pooled, 10, 15);
  EXPECT_EQ(log.Count("not merged", 'E'), 5u);
  EXPECT_EQ(std::memcmp(&before, &o.FDResult, sizeof(before)), 0);

  // The join without output rows changes nothing; another kind counts as
  // gender.
  unsigned char state[16] = {};
  o.CropSlotFaceId[4] = 2;
  state[4] = 2;
  log.Clear();
  a.det->FDVTMainJoinPhase(state, nullptr, 0);
  EXPECT_EQ(log.Count("nothing joined", 'E'), 1u);
  EXPECT_EQ(state[4], 2);
  std::vector<short> rows_data(FD_CROP_SLOTS * FD_NET_OUT_VALUES);
  auto* rows = reinterpret_cast<short(*)[1024]>(rows_data.data());
  NetRow(rows[4], {0, 100, 0, 0, 0, 0});
  a.det->FDVTMainJoinPhase(state, rows, 7);
  EXPECT_EQ(state[4], 0);
  EXPECT_EQ(o.FDResult.NetGenderLabel[1], 2);
  EXPECT_EQ(o.FDResult.NetGenderLabel[0], 0);
}

}  // namespace
