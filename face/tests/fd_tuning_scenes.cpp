// Caller-candidate sequences for the box smoother and the detection schedule.
#include "fd_tuning_scenes.h"

#include <algorithm>
#include <cmath>

namespace fdtest {

namespace {

// Uniform integer jitter of -amp .. amp pixels, reproducible from its seed.
class Jitter {
 public:
  // The same seed always gives the same sequence of draws.
  Jitter(uint32_t seed, int amp) : seed_(seed), amp_(amp) {}
  int operator()() {
    // The seed wraps modulo 2^32 in uint32_t.
    seed_ = seed_ * 1103515245u + 12345u;
    // The low bits of this kind of generator repeat quickly, so the draw uses bits 16 and up. With
    // amp 3, the value modulo 7 (0 to 6) minus 3 gives -3 to 3. With amp 0 every draw is 0.
    return static_cast<int>((seed_ >> 16) % static_cast<uint32_t>(2 * amp_ + 1)) - amp_;
  }

 private:
  uint32_t seed_;
  int amp_;
};

FdBox Jittered(const FdBox& t, Jitter& j) {
  // Edges in this order, one draw each.
  const int a = j(), b = j(), c = j(), d = j();
  return {t.x1 + a, t.y1 + b, t.x2 + c, t.y2 + d};
}

// A square of side `side` (rounded) around the centre (cx, cy).
FdBox Square(double cx, double cy, double side) {
  const int s = static_cast<int>(std::lround(side));
  // Side and corner are rounded separately. For example, cx 36 and side 60.5 give s = 61 and x0 =
  // lround(5.75) = 6, so the box spans 6 to 67.
  const int x0 = static_cast<int>(std::lround(cx - side / 2));
  const int y0 = static_cast<int>(std::lround(cy - side / 2));
  return {x0, y0, x0 + s, y0 + s};
}

// Index of the record holding `box` (detection pixels), or -1.
int FindBox(const std::vector<FACEDETECT_RESULT_RECORD>& l, const FdBox& box) {
  for (size_t i = 0; i < l.size(); ++i) {
    const auto& r = l[i];
    // Records hold eighth pixels, so only an unsmoothed record equal to eight times the box
    // matches.
    if (r.x0 == 8 * box.x1 && r.y0 == 8 * box.y1 && r.x1 == 8 * box.x2 && r.y1 == 8 * box.y2)
      return static_cast<int>(i);
  }
  return -1;
}

// Overlap (intersection over union) of a published box (eighth pixels) with
// a box in detection pixels.
double Iou(const FACEDETECT_RESULT_RECORD& r, const FdBox& t) {
  const double tx0 = 8.0 * t.x1, ty0 = 8.0 * t.y1, tx1 = 8.0 * t.x2, ty1 = 8.0 * t.y2;
  const double w = std::min<double>(r.x1, tx1) - std::max<double>(r.x0, tx0);
  const double h = std::min<double>(r.y1, ty1) - std::max<double>(r.y0, ty0);
  const double inter = w > 0 && h > 0 ? w * h : 0;
  const double uni = double(r.x1 - r.x0) * (r.y1 - r.y0) + (tx1 - tx0) * (ty1 - ty0) - inter;
  // A zero or negative union yields 0 rather than a division.
  return uni > 0 ? inter / uni : 0;
}

int FindId(const std::vector<FACEDETECT_RESULT_RECORD>& l, int32_t id) {
  for (size_t i = 0; i < l.size(); ++i) {
    if (l[i].id == id) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

BoxScene PanScene(int frames) {
  BoxScene s;
  Jitter j(12345, 3);
  constexpr int kSide = 60;
  for (int f = 0; f < frames; ++f) {
    // x moves one pixel every two frames and y one pixel every four. At f = 7 the corner is (63,
    // 81).
    const int x = 60 + f / 2, y = 80 + f / 4;
    SceneFrame sf;
    sf.truth = {x, y, x + kSide, y + kSide};
    sf.seen = Jittered(sf.truth, j);
    s.push_back(sf);
  }
  return s;
}

BoxScene ZoomScene() {
  BoxScene s;
  Jitter j(777, 3);
  for (int f = 0; f <= 120; ++f) {
    // The side shrinks from 150 at frame 0 to 115 at frame 60, then grows back to 150 at frame
    // 120, over 121 frames.
    const double side = f <= 60 ? 150 - 35.0 * f / 60 : 115 + 35.0 * (f - 60) / 60;
    SceneFrame sf;
    sf.truth = Square(160, 120, side);
    sf.seen = Jittered(sf.truth, j);
    s.push_back(sf);
  }
  return s;
}

BoxScene FalseBoxScene(int every) {
  BoxScene s;
  Jitter j(4242, 2);
  for (int f = 0; f < 60; ++f) {
    SceneFrame sf;
    sf.truth = Square(36 + 4.0 * f, 110, 60 + 24.0 * f / 59);
    sf.seen = Jittered(sf.truth, j);
    // The false box is drawn every frame even when unused. The true box's jitter therefore does
    // not depend on `every`. Here `every` 0 never shows it and 3 shows it on frames 0, 3, 6, and
    // so on.
    sf.false_box = Jittered(Square(200, 150, 70), j);
    sf.has_false = every > 0 && f % every == 0;
    s.push_back(sf);
  }
  return s;
}

SmoothingFigures RunScene(const BoxScene& scene, const Smoothing& s,
                          const std::function<void(const FrameView&)>& observe) {
  SmoothingFigures out;
  App a(DRVFDObject_HW, 45);
  a.init.FRAME_COUNT_TH = 1;
  a.init.SmoothLevel = s.level;
  a.init.Momentum = s.momentum;
  a.Init();
  const int frames = static_cast<int>(scene.size());
  // Index 0 holds the display record and index 1 the raw record, from the last frame that found
  // the face.
  FACEDETECT_RESULT_RECORD last[2]{};
  int32_t last_id = -1;
  int last_found = -1;  // last frame that published the face
  bool complete = true;
  for (int f = 0; f < frames; ++f) {
    const SceneFrame& sf = scene[f];
    std::vector<FdBox> candidates{sf.seen};
    if (sf.has_false) candidates.push_back(sf.false_box);
    // A frame that Frame rejects marks the run incomplete but is still measured.
    if (!a.Frame(candidates)) complete = false;
    std::vector<uint8_t> buffer;
    const auto display = a.Records(FACEDETECT_TRACKING_DISPLAY, &buffer);
    const auto raw = a.Records(FACEDETECT_TRACKING_RAW);
    if (observe) observe(FrameView{f, a, sf, display, raw, buffer});
    const int r = FindBox(raw, sf.seen);
    const int d = r >= 0 ? FindId(display, raw[r].id) : -1;
    // If either list misses the face, last_found stays behind, so the next frame also skips the
    // step figures.
    if (d < 0) {
      complete = false;
      continue;
    }
    if (last_id >= 0 && raw[r].id != last_id) ++out.id_changes;
    last_id = raw[r].id;
    const FACEDETECT_RESULT_RECORD now[2] = {display[d], raw[r]};
    // Doubled centres in eighth pixels are 16 times the pixel centre. For truth 60 to 120, cx =
    // 1440; a record spanning 480 to 960 also sums to 1440, giving error 0.
    const double cx = 8.0 * (sf.truth.x1 + sf.truth.x2), cy = 8.0 * (sf.truth.y1 + sf.truth.y2);
    for (int l = 0; l < 2; ++l) {
      ListFigures& g = out.list[l];
      const FACEDETECT_RESULT_RECORD& b = now[l];
      const double iou = Iou(b, sf.truth);
      // Missed frames add nothing but still count in `frames`, so misses lower the mean.
      g.iou += iou / frames;
      g.min_iou = std::min(g.min_iou, iou);
      g.on_face += iou >= 0.5 ? 1 : 0;
      // Eighth pixels: the doubled centre, the width and the height.
      g.centre_error += std::hypot(b.x0 + b.x1 - cx, b.y0 + b.y1 - cy) / 16.0 / frames;
      const double width = (b.x1 - b.x0) / 8.0;
      g.min_width = std::min(g.min_width, width);
      g.max_width = std::max(g.max_width, width);
      // Step figures need two found frames in a row. This also keeps the divisor frames - 1
      // nonzero.
      if (last_found >= 0 && last_found == f - 1) {
        // One-frame changes, and what is left of them after the true box's.
        const FACEDETECT_RESULT_RECORD& p = last[l];
        const FdBox& t = scene[f - 1].truth;
        const double dcx = b.x0 + b.x1 - p.x0 - p.x1, dcy = b.y0 + b.y1 - p.y0 - p.y1;
        const double dw = double(b.x1 - b.x0) - (p.x1 - p.x0), dh = double(b.y1 - b.y0) - (p.y1 - p.y0);
        // The true change is scaled to the same doubled-centre eighths as dcx and dcy, so only the
        // smoother's own motion is left.
        const double tcx = 8.0 * (sf.truth.x1 + sf.truth.x2 - t.x1 - t.x2);
        const double tcy = 8.0 * (sf.truth.y1 + sf.truth.y2 - t.y1 - t.y2);
        const double tw = 8.0 * ((sf.truth.x2 - sf.truth.x1) - (t.x2 - t.x1));
        const double th = 8.0 * ((sf.truth.y2 - sf.truth.y1) - (t.y2 - t.y1));
        g.centre_jitter += std::hypot(dcx - tcx, dcy - tcy) / 16.0 / (frames - 1);
        g.size_jitter += (std::fabs(dw - tw) + std::fabs(dh - th)) / 8.0 / (frames - 1);
        g.max_step = std::max(g.max_step, std::hypot(dcx, dcy) / 16.0);
        g.max_size_step = std::max({g.max_size_step, std::fabs(dw) / 8.0, std::fabs(dh) / 8.0});
      }
      last[l] = b;
    }
    last_found = f;
  }
  out.complete = complete;
  return out;
}

namespace {

void InitSchedule(const DetectionSchedule& s, App& a) {
  a.init.FRAME_COUNT_TH = s.frame_count_th;
  a.init.SilentModeFDSkipNum = s.skip;
  a.Init();
  // ae_stable is set after Init, on the options rather than the init settings.
  a.opt.ae_stable = s.ae_stable ? 1 : 0;
}

}  // namespace

std::vector<int> EmptySceneDetections(const DetectionSchedule& s, int frames) {
  App a(DRVFDObject_HW, 45);
  InitSchedule(s, a);
  std::vector<int> out;
  for (int f = 0; f < frames; ++f) {
    // Without faces, each frame that Frame reports true is recorded as a detection.
    if (a.Frame({})) out.push_back(f);
  }
  return out;
}

int FramesUntilPublished(const DetectionSchedule& s, int arrival, int limit) {
  App a(DRVFDObject_HW, 45);
  InitSchedule(s, a);
  const FdBox face{130, 90, 190, 150};
  for (int f = 0; f < arrival + limit; ++f) {
    const bool visible = f >= arrival;
    a.Frame(visible ? std::vector<FdBox>{face} : std::vector<FdBox>{});
    // The count includes the arrival frame, so a face published on arrival gives 1. The result is
    // 0 if the face is not published within `limit` frames.
    if (visible && !a.Records(FACEDETECT_TRACKING_DISPLAY).empty()) return f - arrival + 1;
  }
  return 0;
}

}  // namespace fdtest
