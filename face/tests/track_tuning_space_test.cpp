// Drawn tracking tunings through the per-frame road: results in range, a still face settles.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "camera_tuning_draw.h"
#include "fd_test_support.h"

namespace {

using fdtest::App;

// A value of an unsigned word of `bits` bits: the valid one, one inside the
// range its init check accepts unchanged (lo..hi), an edge of that range,
// just outside it, or a limit of the word.
uint32_t DrawWord(std::mt19937& rng, uint32_t base, uint32_t lo, uint32_t hi, int bits) {
  const uint32_t max = bits == 32 ? UINT32_MAX : (1u << bits) - 1;
  switch (rng() % 8) {
    case 0:
      return base;
    case 1:
      return lo + rng() % (hi - lo + 1);
    case 2:
      return lo;
    case 3:
      return hi;
    case 4:
      return lo == 0 ? hi + 1 : lo - 1;
    case 5:
      return hi + 1 + rng() % 16;
    case 6:
      return max - rng() % 2;
    default:
      return rng() & max;
  }
}

// The tests' valid init record (hardware-assisted road, FD version 45) with
// the tracking, schedule and face-list words drawn.
QVNFDFTInitInfo DrawTuning(const QVNFDFTInitInfo& valid, std::mt19937& rng) {
  QVNFDFTInitInfo in = valid;
  in.OTBndOverlap = static_cast<uint8_t>(DrawWord(rng, in.OTBndOverlap, 1, 10, 8));
  in.OTHistOffset = DrawWord(rng, in.OTHistOffset, 0, 1280, 32);
  in.OTds = DrawWord(rng, in.OTds, 1, 2, 32);
  in.OTtype = DrawWord(rng, in.OTtype, 0, 1, 32);
  in.SmoothLevel = DrawWord(rng, in.SmoothLevel, 0, 16, 32);
  in.Momentum = DrawWord(rng, in.Momentum, 0, 0xFFF, 32);
  in.MaxTrackCount = DrawWord(rng, in.MaxTrackCount, 0, 240, 32);
  in.FRAME_COUNT_TH = DrawWord(rng, in.FRAME_COUNT_TH, 1, 240, 32);
  in.SilentModeFDSkipNum = static_cast<uint8_t>(DrawWord(rng, in.SilentModeFDSkipNum, 2, 240, 8));
  in.DelayThreshold = DrawWord(rng, in.DelayThreshold, 1, 511, 32);
  in.DelayCount = DrawWord(rng, in.DelayCount, 1, 120, 32);
  in.FDMINSZ = DrawWord(rng, in.FDMINSZ, 0, 72, 32);
  in.GSensorMode = DrawWord(rng, in.GSensorMode, 0, 1, 32);
  in.FDVersion = static_cast<uint8_t>(DrawWord(rng, in.FDVersion, 40, 60, 8));
  const uint32_t major = DrawWord(rng, 2, 0, 64, 32);
  in.MajorFaceDecision = static_cast<int32_t>(major);
  return in;
}

// The tracking image is half the detection image; faces are textured blobs.
using fdtest::HalfTracking;

struct Face {
  int x, y, side;  // detection pixels
  int dx, dy;      // per frame
  uint8_t u, v;
};

struct SceneCase {
  const char* name;
  std::vector<Face> faces;
  bool still;
  int frames;
};

const SceneCase kScenes[] = {
    {"still face", {{100, 80, 50, 0, 0, 90, 200}}, true, 40},
    {"two still faces", {{40, 60, 50, 0, 0, 90, 200}, {200, 100, 60, 0, 0, 200, 60}}, true, 40},
    {"slowly moving face", {{100, 80, 50, 1, 0, 90, 200}}, false, 60},
    {"fast face", {{20, 60, 50, 6, 2, 90, 200}}, false, 40},
    {"two faces crossing", {{40, 80, 50, 4, 0, 90, 200}, {230, 80, 50, -4, 0, 200, 60}}, false, 50},
    {"face leaving the image", {{240, 150, 60, 4, 4, 90, 200}}, false, 40},
};

// Records published by tracking (type 2) over a run: the road reached the tracker.
int g_tracked_records = 0;

void RunScene(const SceneCase& sc, std::mt19937& rng, const QVNFDFTInitInfo& drawn,
              const std::string& where) {
  App a(DRVFDObject_HW, 45, HalfTracking());
  const QVNFDFTInitInfo valid = a.init;
  a.init = drawn;
  a.init.ScaleWidths = valid.ScaleWidths;
  a.init.ScaleHeights = valid.ScaleHeights;
  a.Init();
  a.opt.gfd_fast_mode = rng() % 2;
  const int W = static_cast<int>(a.sizes.fd_w), H = static_cast<int>(a.sizes.fd_h);
  std::vector<Face> faces = sc.faces;
  std::vector<std::vector<int32_t>> boxes;  // list 0 box of the first record, by frame
  for (int f = 0; f < sc.frames; ++f) {
    a.ot_image.Fill(128, 128, 128);
    std::vector<FdBox> seen;
    for (Face& c : faces) {
      if (f > 0) {
        c.x += c.dx;
        c.y += c.dy;
      }
      a.ot_image.Blob(c.x / 2, c.y / 2, c.side / 2, c.u, c.v);
      if (c.x >= 0 && c.y >= 0 && c.x + c.side <= W && c.y + c.side <= H) {
        seen.push_back({c.x, c.y, c.x + c.side, c.y + c.side});
      }
    }
    a.opt.ae_stable = f % 17 == 5 ? 0 : 1;
    a.Frame(seen);
    const std::string at = where + ", frame " + std::to_string(f);
    for (auto which : {FACEDETECT_TRACKING_DISPLAY, FACEDETECT_TRACKING_RAW}) {
      const auto records = a.Records(which);
      ASSERT_LE(records.size(), static_cast<size_t>(FACEDETECT_MAX_FACE_NUM)) << at;
      for (const FACEDETECT_RESULT_RECORD& r : records) {
        // Eighth pixels of the detection image.
        EXPECT_GE(r.x0, 0) << at;
        EXPECT_GE(r.y0, 0) << at;
        EXPECT_LE(r.x1, 8 * W - 1) << at;
        EXPECT_LE(r.y1, 8 * H - 1) << at;
        EXPECT_TRUE(r.type == 0 || r.type == 2) << at;
        g_tracked_records += r.type == 2 ? 1 : 0;
        EXPECT_EQ(r.face_count, static_cast<int32_t>(records.size())) << at;
        EXPECT_EQ(r.is_face, 1) << at;
      }
      if (which == FACEDETECT_TRACKING_DISPLAY) {
        boxes.push_back(records.empty() ? std::vector<int32_t>{}
                                        : std::vector<int32_t>{records[0].id, records[0].x0, records[0].y0,
                                                               records[0].x1, records[0].y1});
      }
    }
    // Platform records: -1000..1000, scores 0..100.
    std::vector<uint8_t> raw;
    a.Records(FACEDETECT_TRACKING_DISPLAY, &raw);
    std::vector<FACEDETECT_ICS_FACE> ics_faces(15);
    std::vector<FACEDETECT_ICS_POSE> ics_poses(15);
    FACEDETECT_ICS_RESULT ics{};
    ics.IcsFaces = ics_faces.data();
    ics.IcsPoseInfo = ics_poses.data();
    a.det->FDVTGetICSResult(reinterpret_cast<unsigned char*>(&ics), raw.data(), W, H, 0, 0, 0, 0);
    ASSERT_LE(ics.IcsFaceCount, FACEDETECT_MAX_FACE_NUM) << at;
    for (int i = 0; i < ics.IcsFaceCount; ++i) {
      for (int v : ics_faces[i].Box) {
        EXPECT_GE(v, -1000) << at;
        EXPECT_LE(v, 1000) << at;
      }
      EXPECT_GE(ics_faces[i].Score, 0) << at;
      EXPECT_LE(ics_faces[i].Score, 100) << at;
    }
  }
  if (!sc.still) return;
  // A still face settles: over the last frames its published box stands
  // (or it is not shown at all).
  const size_t n = boxes.size();
  for (size_t k = n - 4; k < n; ++k) {
    if (boxes[k].empty() || boxes[k - 1].empty()) continue;
    EXPECT_EQ(boxes[k], boxes[k - 1]) << where << ": list 0 still moving at frame " << k;
  }
}


TEST(TrackTuningSpace, DrawnTuningsOnStillAndMovingFaces) {
  platform_log_set_sink([](void*, int, const char*, const char*) {}, nullptr);
  const uint32_t kPerSweep = 24;
  const uint32_t n = camtest::TuningSeeds(kPerSweep);
  const uint32_t scales[2] = {320, 240};
  const QVNFDFTInitInfo valid = fdtest::AppInit(DRVFDObject_HW, 45, HalfTracking(), scales);
  for (uint32_t t = 0; t < n; ++t) {
    std::mt19937 rng(t);
    const QVNFDFTInitInfo drawn = DrawTuning(valid, rng);
    const SceneCase& still = kScenes[t % 2];
    const SceneCase& moving = kScenes[2 + (t / 2) % 4];
    for (const SceneCase* sc : {&still, &moving}) {
      RunScene(*sc, rng, drawn, "tuning " + std::to_string(t) + ", " + sc->name);
    }
  }
  platform_log_set_sink(nullptr, nullptr);
  EXPECT_GT(g_tracked_records, 100);
}

}  // namespace
