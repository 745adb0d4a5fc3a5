// Drawn tracking tunings through the per-frame road: results in range, a still face is shown and stands,
// a moving face's published box follows it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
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

// What the drawn words ask of the scenes' faces, taken from the init rules
// (hardware-assisted road, model version 0), not from the object.
struct Expectation {
  int32_t cv;             // the scene detector's confidence, on the drawn version's scale
  uint32_t hold;          // frames a new face waits before it is shown (0: shown at once)
  uint32_t min_side;      // faces narrower than this (detection pixels) are not published
  int history;            // box history the smoother averages
  uint32_t detect_every;  // FRAME_COUNT_TH
};

Expectation Expect(const QVNFDFTInitInfo& in) {
  Expectation e{};
  const uint32_t v = in.FDVersion;
  // From version 50 confidences carry an offset of 3344 (detection threshold
  // and new-face reliability alike): the same face reports 3344 more.
  e.cv = v >= 50 ? 1000 + 3344 : 1000;
  uint32_t t = in.DelayThreshold;
  if (v == 40) {
    if (t < 1 || t > 100) t = 83;
  } else if (t < 1 || t > 511) {
    t = 127;
  }
  const int64_t reliable = v < 40 ? t : v < 50 ? 24 * int64_t{t} + 600 : int64_t{t} + 3344;
  const uint32_t count = in.DelayCount >= 1 && in.DelayCount <= 120 ? in.DelayCount : v < 40 ? 3 : 2;
  e.hold = e.cv < reliable ? count : 0;
  e.min_side = in.FDMINSZ <= 72 ? in.FDMINSZ : 0;
  const int level = static_cast<int>(std::min<uint32_t>(in.SmoothLevel, 16));
  e.history = level > 8 ? 2 * level - 13 : 3;
  e.detect_every = in.FRAME_COUNT_TH >= 1 && in.FRAME_COUNT_TH <= 240 ? in.FRAME_COUNT_TH : 240;
  return e;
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
    {"two still faces", {{40, 60, 50, 0, 0, 90, 200}, {200, 100, 80, 0, 0, 200, 60}}, true, 40},
    {"slowly moving face", {{100, 80, 50, 1, 0, 90, 200}}, false, 60},
    {"fast face", {{20, 60, 50, 6, 2, 90, 200}}, false, 40},
    {"two faces crossing", {{40, 80, 50, 4, 0, 90, 200}, {230, 80, 50, -4, 0, 200, 60}}, false, 50},
    {"face leaving the image", {{240, 150, 60, 4, 4, 90, 200}}, false, 40},
};

// Still scenes are checked over their last frames.
constexpr int kStandFrames = 5;

// The scenes' exposure is unsettled in every 17th frame from frame 5.
bool AeStable(int f) { return f % 17 != 5; }

// The frame that shows a still face held for `hold` frames: the first full
// detection at or after the hold (every `detect_every`-th frame and the
// frame of an exposure change and the one after it).
int ShownFrom(const Expectation& e) {
  int f = static_cast<int>(e.hold);
  while (f % static_cast<int>(e.detect_every) != 0 && AeStable(f) && AeStable(f - 1)) ++f;
  return f;
}

// Counts over a test run, printed at its end.
struct Tally {
  int still_runs = 0, still_checked = 0;
  std::map<std::string, int> excused;  // still runs, by the word that hides or holds the face
  int moving_runs = 0, moving_checked = 0, follow_records = 0;
  int tracked_records = 0;  // records published by tracking (type 2)
};
Tally g_tally;

// Largest distance along x or y between the record's centre and the face's (detection pixels).
double CentreOffset(const FACEDETECT_RESULT_RECORD& r, const Face& c) {
  const double cx = (r.x0 + r.x1) / 16.0, cy = (r.y0 + r.y1) / 16.0;
  return std::max(std::abs(cx - (c.x + c.side / 2.0)), std::abs(cy - (c.y + c.side / 2.0)));
}

// A published box follows a face: its centre lies within a quarter side of
// some face's centre, plus `lag` frames of that face's motion.
bool Follows(const FACEDETECT_RESULT_RECORD& r, const std::vector<Face>& faces, double lag) {
  for (const Face& c : faces) {
    const double bound = c.side / 4.0 + lag * std::max(std::abs(c.dx), std::abs(c.dy));
    if (CentreOffset(r, c) <= bound) return true;
  }
  return false;
}

bool Inside(const Face& c, int W, int H) {
  return c.x >= 0 && c.y >= 0 && c.x + c.side <= W && c.y + c.side <= H;
}

bool Overlap(const Face& a, const Face& b) {
  return a.x < b.x + b.side && b.x < a.x + a.side && a.y < b.y + b.side && b.y < a.y + a.side;
}

std::string Box(const FACEDETECT_RESULT_RECORD& r) {
  return "(" + std::to_string(r.x0) + ", " + std::to_string(r.y0) + ", " + std::to_string(r.x1) + ", " +
         std::to_string(r.y1) + ")";
}

void RunScene(const SceneCase& sc, std::mt19937& rng, const QVNFDFTInitInfo& drawn,
              const std::string& where) {
  App a(DRVFDObject_HW, 45, HalfTracking());
  const QVNFDFTInitInfo valid = a.init;
  a.init = drawn;
  a.init.ScaleWidths = valid.ScaleWidths;
  a.init.ScaleHeights = valid.ScaleHeights;
  a.Init();
  a.opt.gfd_fast_mode = rng() % 2;
  const Expectation e = Expect(drawn);
  const int W = static_cast<int>(a.sizes.fd_w), H = static_cast<int>(a.sizes.fd_h);
  std::vector<Face> faces = sc.faces;
  // Faces wide enough to be published.
  size_t wide = 0;
  for (const Face& c : faces) wide += static_cast<uint32_t>(c.side) >= e.min_side ? 1 : 0;
  // Published lists of a still scene, by frame.
  std::vector<std::vector<FACEDETECT_RESULT_RECORD>> shown[2];
  int follow_checked = 0;
  bool met = false;
  for (int f = 0; f < sc.frames; ++f) {
    a.ot_image.Fill(128, 128, 128);
    std::vector<FdBox> seen;
    for (Face& c : faces) {
      if (f > 0) {
        c.x += c.dx;
        c.y += c.dy;
      }
      a.ot_image.Blob(c.x / 2, c.y / 2, c.side / 2, c.u, c.v);
      if (Inside(c, W, H)) seen.push_back({c.x, c.y, c.x + c.side, c.y + c.side});
    }
    a.opt.ae_stable = AeStable(f) ? 1 : 0;
    a.Frame(seen, e.cv);
    const std::string at = where + ", frame " + std::to_string(f);
    // Boxes are checked while every face is wholly inside and no two faces
    // have met yet: a target learned over two faces may follow both.
    bool apart = true;
    for (size_t i = 0; i < faces.size(); ++i) {
      apart = apart && Inside(faces[i], W, H);
      for (size_t j = i + 1; j < faces.size(); ++j) met = met || Overlap(faces[i], faces[j]);
    }
    apart = apart && !met;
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
        g_tally.tracked_records += r.type == 2 ? 1 : 0;
        EXPECT_EQ(r.face_count, static_cast<int32_t>(records.size())) << at;
        EXPECT_EQ(r.is_face, 1) << at;
      }
      // A weak new face waits for its hold: each frame counts one more, and
      // it is confirmed no earlier than the frame that reaches the hold.
      if (static_cast<uint32_t>(f) < e.hold) {
        EXPECT_TRUE(records.empty()) << at << ": shown before its hold";
      }
      if (!sc.still && apart && static_cast<uint32_t>(f) >= e.hold) {
        // The box as detected or tracked is on the face; the smoothed one
        // averages up to `history` older boxes, so it may lag by half of them.
        const double lag = which == FACEDETECT_TRACKING_DISPLAY ? e.history / 2.0 : 0.0;
        for (const FACEDETECT_RESULT_RECORD& r : records) {
          EXPECT_TRUE(Follows(r, faces, lag))
              << at << ", list " << which << ": box " << Box(r) << " is off every face";
          ++follow_checked;
        }
      }
      if (sc.still) shown[which].push_back(records);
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
  if (!sc.still) {
    ++g_tally.moving_runs;
    g_tally.moving_checked += follow_checked > 0 ? 1 : 0;
    g_tally.follow_records += follow_checked;
    return;
  }
  ++g_tally.still_runs;
  if (wide == 0) {
    // FDMINSZ hides every face of the scene: checked hidden below.
    ++g_tally.excused["FDMINSZ"];
  } else if (ShownFrom(e) > sc.frames - kStandFrames) {
    // DelayCount holds a weak face into the last frames: checked hidden
    // until the detection that ends its hold.
    ++g_tally.excused["DelayCount"];
  } else {
    ++g_tally.still_checked;
  }
  // A still face is shown from the full detection that ends its hold and
  // stays: every face wide enough is in both lists, on the face, and over
  // the last frames its smoothed box stands.
  const int from = wide == 0 ? 0 : ShownFrom(e);
  for (int which : {0, 1}) {
    for (int f = 0; f < std::min(from, sc.frames); ++f) {
      EXPECT_TRUE(shown[which][f].empty()) << where << ", list " << which << ", frame " << f
                                           << ": shown before the detection that ends its hold";
    }
    for (int f = from; f < sc.frames; ++f) {
      const auto& records = shown[which][f];
      const std::string at = where + ", list " + std::to_string(which) + ", frame " + std::to_string(f);
      ASSERT_EQ(records.size(), wide) << at << ": faces of at least " << e.min_side << " pixels shown";
      for (const FACEDETECT_RESULT_RECORD& r : records) {
        EXPECT_TRUE(Follows(r, faces, 0)) << at << ": box " << Box(r) << " is off every face";
        for (const Face& c : faces) {
          if (static_cast<uint32_t>(c.side) < e.min_side) {
            EXPECT_GT(CentreOffset(r, c), c.side / 4.0) << at << ": a face narrower than FDMINSZ shown";
          }
        }
      }
      if (which == 0 && f > from && f > sc.frames - kStandFrames) {
        for (size_t i = 0; i < records.size(); ++i) {
          const auto& r = records[i];
          const auto& p = shown[which][f - 1][i];
          EXPECT_TRUE(r.id == p.id && r.x0 == p.x0 && r.y0 == p.y0 && r.x1 == p.x1 && r.y1 == p.y1)
              << at << ": record " << i << " " << Box(r) << " id " << r.id << " was " << Box(p) << " id "
              << p.id;
        }
      }
    }
  }
}

TEST(TrackTuningSpace, DrawnTuningsOnStillAndMovingFaces) {
  platform_log_set_sink([](void*, int, const char*, const char*) {}, nullptr);
  g_tally = Tally();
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
  EXPECT_GT(g_tally.tracked_records, 100);
  // Most runs check a shown face.
  EXPECT_GE(g_tally.still_checked * 4, g_tally.still_runs * 3);
  EXPECT_GE(g_tally.moving_checked * 2, g_tally.moving_runs);
  std::string excused;
  for (const auto& [word, runs] : g_tally.excused) excused += " " + word + " " + std::to_string(runs);
  std::printf("still runs %d, checked shown and standing %d, excused:%s\n", g_tally.still_runs,
              g_tally.still_checked, excused.empty() ? " none" : excused.c_str());
  std::printf("moving runs %d, checked following %d (%d records)\n", g_tally.moving_runs,
              g_tally.moving_checked, g_tally.follow_records);
}

}  // namespace
