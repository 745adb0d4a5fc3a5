// Figures of the README's tuning notes on face box smoothing and the
// detection schedule, from synthetic caller-candidate sequences: list 0
// against list 1 by SmoothLevel and Momentum, and the frames a face walking
// into an empty scene waits.  Run by hand: build/release/face/fd_tuning_measure
#include <cstdio>
#include <numeric>
#include <string>

#include "fd_tuning_scenes.h"
#include "qvn_platform_log.h"

namespace {

void DropLog(void*, int, const char*, const char*) {}

// Prints one table per synthetic scene, with one row for each Momentum and SmoothLevel pair: 16
// momenta times 8 levels gives 128 rows per scene. Each figure shows list 0, with list 1's value
// in brackets.
void PrintSmoothing() {
  using namespace fdtest;
  const struct {
    const char* name;
    BoxScene scene;
  } scenes[] = {
      {"slow pan, 60 px, +-3 px, 120 frames", PanScene(120)},
      {"zoom 150 -> 115 -> 150 px, +-3 px, 121 frames", ZoomScene()},
      {"face 60 -> 84 px at 4 px a frame beside a false box reported every frame", FalseBoxScene(1)},
      {"the same, false box reported every other frame", FalseBoxScene(2)}};
  const uint32_t momenta[] = {0,     1,     2,     3,     4,     7,     0x100, 0x103,
                              0x200, 0x203, 0x300, 0x303, 0x400, 0x403, 0x800, 0x803};
  const uint32_t levels[] = {0, 2, 4, 6, 8, 10, 12, 16};
  for (const auto& sc : scenes) {
    std::printf("\n%s\n", sc.name);
    std::printf(
        "list 0 (list 1 in brackets): jitter of centre and size, IoU with the true box (mean, lowest, frames "
        "of 0.5 or more), centre error, largest one-frame centre and size steps, width range; px\n");
    std::printf("%-8s %5s | %-13s %-13s | %-11s %-11s %-9s | %-13s | %-11s %-11s | %-25s | %s\n", "Momentum",
                "Level", "centre jit", "size jit", "IoU mean", "IoU lowest", "on face", "centre err",
                "max step", "max size", "width", "id changes");
    for (uint32_t m : momenta) {
      for (uint32_t lv : levels) {
        // RunScene takes the level and the momentum as one setting pair. It returns figures for
        // both lists, the number of id changes and whether the face was published in every frame.
        const SmoothingFigures f = RunScene(sc.scene, {lv, m});
        const ListFigures &a = f.list[0], &b = f.list[1];
        std::printf("0x%03x    %5u |", m, lv);
        std::printf(" %4.2f (%4.2f)   %4.2f (%4.2f)   |", a.centre_jitter, b.centre_jitter, a.size_jitter,
                    b.size_jitter);
        std::printf(" %4.2f (%4.2f) %4.2f (%4.2f) %3d (%3d) |", a.iou, b.iou, a.min_iou, b.min_iou, a.on_face,
                    b.on_face);
        std::printf(" %5.1f (%4.1f) |", a.centre_error, b.centre_error);
        std::printf(" %4.1f (%4.1f) %4.1f (%4.1f) |", a.max_step, b.max_step, a.max_size_step,
                    b.max_size_step);
        // The trailing note is printed only when f.complete is false, that is, when some frame did
        // not publish the face.
        std::printf(" %5.1f-%5.1f (%5.1f-%5.1f) | %d%s\n", a.min_width, a.max_width, b.min_width, b.max_width,
                    f.id_changes, f.complete ? "" : "  (face not published in every frame)");
      }
    }
  }
}

// Prints, for each FRAME_COUNT_TH and SilentModeFDSkipNum pair, which frames of an empty scene run
// a full detection and how long a face that arrives at frame 100 waits.
void PrintSchedule() {
  using namespace fdtest;
  const struct {
    uint32_t th;
    uint8_t skip;
  } settings[] = {{5, 2}, {70, 2}, {70, 8}, {70, 240}, {239, 240}, {1, 2},
                  {1, 8}, {6, 2},  {72, 2}, {72, 8},   {240, 239}};
  std::printf(
      "\nDetection schedule without a face: the frames (from 0) of an empty scene that run a full detection,"
      "\nand the frames until a strong face that walks in at frame 100 is published (its arrival counted)\n");
  std::printf("%-14s %-19s | %-6s | %-26s | %s\n", "FRAME_COUNT_TH", "SilentModeFDSkipNum", "lcm",
              "full detections from 81 on",
              "a face arriving at frame 100 is published after (stable / unstable exposure)");
  for (const auto& s : settings) {
    // The schedule repeats every lcm(th, skip + 1) frames. For example, th 70 with skip 2 gives
    // lcm(70, 3) = 210, and th 5 with skip 2 gives 15. The empty scene is run for 82 + 3 * period
    // frames (712 for the 70 / 2 row), so at least three periods follow frame 81.
    const int period = std::lcm(static_cast<int>(s.th), s.skip + 1);
    const DetectionSchedule stable{s.th, s.skip, true}, unstable{s.th, s.skip, false};
    const std::vector<int> d = EmptySceneDetections(stable, 82 + 3 * period);
    std::string frames;
    int shown = 0;
    for (int f : d) {
      // Lists only the first three detection frames at 81 or later; the post-increment of shown
      // stops the list after the third.
      if (f >= 81 && shown++ < 3) frames += " " + std::to_string(f);
    }
    // Both columns use the same threshold and skip and differ only in the exposure flag of the
    // schedule.
    std::printf("%-14u %-19u | %-6d | %-26s | %d / %d\n", s.th, s.skip, period, frames.c_str(),
                FramesUntilPublished(stable, 100, period + 1),
                FramesUntilPublished(unstable, 100, period + 1));
  }
}

}  // namespace

int main() {
  // The discarding sink is installed before any scene runs, so log output does not break up the
  // printed tables.
  platform_log_set_sink(DropLog, nullptr);
  PrintSmoothing();
  PrintSchedule();
  return 0;
}
