// Synthetic caller-candidate sequences for the box smoother and the figures
// measured on them (jitter of list 0 and list 1, overlap with the true box,
// steps, id changes), and the frames a face walking into an empty scene
// waits until it is published.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "app_test_support.h"

namespace fdtest {

// One frame of a sequence in detection pixels: the face's true box, the box
// the caller's detector reports for it and, when `has_false`, a second box
// the detector reports where there is no face.
struct SceneFrame {
  FdBox truth;
  FdBox seen;
  bool has_false = false;
  FdBox false_box{};
};
using BoxScene = std::vector<SceneFrame>;

// A 60-pixel face panning slowly (half a pixel right, a quarter down per
// frame) whose reported edges jitter by up to 3 pixels.
BoxScene PanScene(int frames);
// A face at the image centre shrinking from 150 to 115 pixels over 60
// frames and growing back over 60, edges jittering by up to 3 pixels.
BoxScene ZoomScene();
// A face growing from 60 to 84 pixels while it moves 4 pixels a frame to
// the right, 40 pixels above and past a steady 70-pixel false box that the
// detector reports in every `every`-th frame (from frame 0); every edge
// jitters by up to 2 pixels.
BoxScene FalseBoxScene(int every);

// Smoother settings of the init record.
struct Smoothing {
  uint32_t level;     // SmoothLevel
  uint32_t momentum;  // Momentum
};

// Figures of the face in one list, in detection pixels.  Jitter is the mean
// one-frame change that the true box did not make: of the centre (distance)
// and of the size (width and height changes summed).
struct ListFigures {
  double centre_jitter = 0;
  double size_jitter = 0;
  double iou = 0;            // mean overlap with the true box
  double min_iou = 1;        // lowest overlap
  int on_face = 0;           // frames with an overlap of at least 0.5
  double centre_error = 0;   // mean distance of the centre from the true centre
  double max_step = 0;       // largest one-frame centre step
  double max_size_step = 0;  // largest one-frame change of width or height
  double min_width = 1e9, max_width = 0;
};

struct SmoothingFigures {
  ListFigures list[2];    // list 0 (smoothed), list 1 (as detected)
  int id_changes = 0;     // frames whose face id differs from the previous frame's
  bool complete = false;  // every frame ran a full detection and published the face
};

// What the runner saw in one frame, for callers that check more.
struct FrameView {
  int frame;
  App& app;
  const SceneFrame& scene;
  const std::vector<FACEDETECT_RESULT_RECORD>& display;  // list 0
  const std::vector<FACEDETECT_RESULT_RECORD>& raw;      // list 1
  const std::vector<uint8_t>& display_buffer;            // list 0 as FDVTGetResult wrote it
};

// Runs a sequence through the caller-candidates road (FD version 45, a full
// detection every frame, candidates of cv 1000) with the given smoother
// settings.  The face is the record of list 1 that holds its reported box,
// and the record of list 0 with the same id.
SmoothingFigures RunScene(const BoxScene& scene, const Smoothing& s,
                          const std::function<void(const FrameView&)>& observe = nullptr);

// Detection schedule of an empty scene: init words and exposure state.
struct DetectionSchedule {
  uint32_t frame_count_th;  // FRAME_COUNT_TH
  uint8_t skip;             // SilentModeFDSkipNum
  bool ae_stable;
};

// Frames (from 0) among the first `frames` of an empty scene that run a full
// detection.
std::vector<int> EmptySceneDetections(const DetectionSchedule& s, int frames);

// A strong face walks into an empty scene at frame `arrival` and stays: the
// frames from its arrival to the first one that publishes it in list 0,
// both counted; 0 when it is not published within `limit` frames.
int FramesUntilPublished(const DetectionSchedule& s, int arrival, int limit);

}  // namespace fdtest
