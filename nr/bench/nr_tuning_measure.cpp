// U/V PSNR gain and edge streaks of the chroma engine on synthetic scenes
// with chroma noise of sigma 6, by strength and blend weight: the figures
// of the README's tuning notes.  Run by hand: build/release/nr/nr_tuning_measure
#include <cstdio>

#include "nr_scenes.h"
#include "qvn_platform_log.h"

namespace {
void DropLog(void*, int, const char*, const char*) {}
}  // namespace

int main() {
  using namespace nrtest;
  platform_log_set_sink(DropLog, nullptr);
  const struct {
    SceneKind kind;
    const char* name;
  } scenes[] = {
      {SceneKind::kDiscs, "discs"}, {SceneKind::kFineTexture, "fine texture"}, {SceneKind::kEdges, "edges"}};
  const int tunings[][2] = {{30, 32},  {30, 64},  {60, 64},  {90, 64},  {120, 64}, {150, 64}, {200, 64},
                            {250, 64}, {300, 64}, {120, 32}, {200, 32}, {300, 32}, {200, 48}};
  std::printf(
      "640 x 480 frames, chroma noise sigma 6; PSNR gain U / V in dB; edge streaks per 100 edge pixels\n");
  std::printf("%8s %8s", "STRENGTH", "BLEND_W");
  for (const auto& s : scenes) std::printf(" | %-26s", s.name);
  std::printf("\n");
  for (const auto& t : tunings) {
    std::printf("%8d %8d", t[0], t[1]);
    for (const auto& s : scenes) {
      const NrScore r = ScoreIir(IirWith(t[0], t[1]), s.kind, 640, 480);
      std::printf(" | %5.1f / %5.1f  streaks %5.2f", r.gain_u, r.gain_v, r.streaks);
    }
    std::printf("\n");
  }
  std::printf("%17s", "noisy input");
  for (const auto& s : scenes)
    std::printf(" | %15s streaks %5.2f", "", ScoreIir(IirWith(30, 32), s.kind, 640, 480).noisy_streaks);
  std::printf("\n");

  // The other words at strength 200: each changed alone from the tests'
  // tuning (K 300, BLEND_TH 5, DITHER_S 256, neutral restoration off).
  const struct {
    const char* name;
    int blend_w;
    void (*set)(NRIirTuning&);
  } words[] = {
      {"K 300 (as tests)", 64, [](NRIirTuning&) {}},
      {"K 0", 64, [](NRIirTuning& t) { t.ANR_FASTSWNR_K = 0; }},
      {"K 30", 64, [](NRIirTuning& t) { t.ANR_FASTSWNR_K = 30; }},
      {"DITHER_S 0", 64, [](NRIirTuning& t) { t.ANR_FASTSWNR_DITHER_S = 0; }},
      {"BLEND_W 32, BLEND_TH 5", 32, [](NRIirTuning&) {}},
      {"BLEND_W 32, BLEND_TH 10", 32, [](NRIirTuning& t) { t.ANR_FASTSWNR_BLEND_TH = 10; }},
      {"BLEND_W 32, BLEND_TH 20", 32, [](NRIirTuning& t) { t.ANR_FASTSWNR_BLEND_TH = 20; }},
  };
  std::printf("\nSTRENGTH 200, one more word changed\n");
  for (const auto& w : words) {
    std::printf("%-26s", w.name);
    NRIirTuning t = IirWith(200, w.blend_w);
    w.set(t);
    for (const auto& s : scenes) {
      const NrScore r = ScoreIir(t, s.kind, 640, 480);
      std::printf(" | %5.1f / %5.1f  streaks %5.2f", r.gain_u, r.gain_v, r.streaks);
    }
    std::printf("\n");
  }
  return 0;
}
