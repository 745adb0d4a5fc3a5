// Residual colour shading that the temporal engine leaves on synthetic scenes
// under several tunings: the figures of the README's tuning notes.  Run by
// hand: build/release/shading/tsf_tuning_measure
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "qvn_platform_log.h"
#include "tsf_scenes.h"

namespace {

using namespace tsftest;

void DropLog(void*, int, const char*, const char*) {}

struct Tuning {
  const char* name;
  std::function<void(TuningWords&)> set;
};

void PrintCoef(const char* what, const int32_t* c) {
  std::printf("  %-26s", what);
  for (int i = 0; i < 8; ++i) std::printf(" %7d", c[i]);
  std::printf("\n");
}

}  // namespace

int main() {
  platform_log_set_sink(DropLog, nullptr);
  const Lens unit = UnitLens();
  const Lens golden_lens;  // the fixture's lens stands for the golden unit
  Golden g{};
  if (!GoldenFromGreyCard(golden_lens, &g)) {
    std::printf("golden run failed\n");
    return 1;
  }
  {
    InitRig rig;
    const Residual none = ResidualShading(unit, rig.base.data(), rig.param);
    std::printf("Residual colour shading (R/G, B/G: largest over smallest over the 40 x 30 cells, %%)\n");
    std::printf("no engine (luma table only): %.1f / %.1f\n", none.red, none.blue);
  }
  PrintCoef("golden cr coefficients:", g.cr);
  PrintCoef("golden cb coefficients:", g.cb);

  constexpr int32_t kIss = 40000;
  const Tuning tunings[] = {
      {"tests' tuning (prior off, bounds +-30000)", [](TuningWords&) {}},
      {"prior (ISS 40000), DL_ words 0", [&](TuningWords& t) { SetPrior(t, g, kIss); }},
      {"bounds +-25% around the golden coefficients, no prior",
       [&](TuningWords& t) { SetBoundsAround(t, g, 25); }},
      {"golden prior (ISS 40000), day weight 0, bounds +-30000",
       [&](TuningWords& t) {
         SetPrior(t, g, kIss);
         SetDayWeightZero(t);
       }},
      {"golden prior (ISS 40000), day weight 0, bounds +-25%",
       [&](TuningWords& t) {
         SetPrior(t, g, kIss);
         SetDayWeightZero(t);
         SetBoundsAround(t, g, 25);
       }},
      {"same, FULL_PERC = OFF_PERC = 0",
       [&](TuningWords& t) {
         SetPrior(t, g, kIss);
         SetDayWeightZero(t);
         SetBoundsAround(t, g, 25);
         t.w[55] = t.w[56] = 0;
       }},
  };
  for (const Tuning& t : tunings) {
    std::printf("\n%s (6 frames per scene)\n", t.name);
    std::printf("  %-16s %8s %8s %6s %6s %4s %4s   estimated cr coefficients (no prior)\n", "scene", "R/G %",
                "B/G %", "ncr", "ncb", "str", "day");
    for (const Scene& scene : StillScenes()) {
      TsfSession s;
      t.set(s.rig.tuning);
      if (!s.Start() || !s.Still(unit, scene, 6)) {
        std::printf("  %-16s failed\n", scene.name.c_str());
        continue;
      }
      const Residual r = s.Left(unit);
      const int ncr = s.Exif(0), ncb = s.Exif(1);
      const int m = ncr < ncb ? ncr : ncb;
      const int full = s.rig.tuning.w[55], off = s.rig.tuning.w[56];
      const int str = m >= full ? 16 : (m <= off ? 0 : ((full - off) / 2 + (m - off) * 16) / (full - off));
      std::printf("  %-16s %8.1f %8.1f %6d %6d %4d %4d  ", scene.name.c_str(), r.red, r.blue, ncr, ncb, str,
                  s.Exif(120));
      for (int i = 0; i < 8; ++i) std::printf(" %7d", s.Exif(2 + i));
      std::printf("\n");
    }
    // A 20-frame pan over the landscape panorama after 4 frames at its start.
    TsfSession s;
    t.set(s.rig.tuning);
    if (!s.Start() || !s.Still(unit, PanView(0.0), 4)) {
      std::printf("  pan failed\n");
      continue;
    }
    double worst = 0;
    Residual end{};
    for (int f = 1; f <= 20; ++f) {
      s.Frame(CaptureScene(unit, s.applied.data(), s.rig.param, PanView(0.5 * f / 20.0)));
      end = s.Left(unit);
      worst = std::max(worst, end.Worst());
    }
    std::printf("  %-16s %8.1f %8.1f   (after frame 20; worst frame %.1f)\n", "20-frame pan", end.red,
                end.blue, worst);
  }

  // Confidence strength on foliage (few cells with a usable gradient), prior
  // held by day weight 0, bounds +-30000.
  std::printf("\nFoliage, golden prior (ISS 40000), day weight 0, bounds +-30000 (R/G / B/G %%)\n");
  for (int full_off : {1, 0}) {
    TsfSession s;
    SetPrior(s.rig.tuning, g, kIss);
    SetDayWeightZero(s.rig.tuning);
    if (full_off == 0) s.rig.tuning.w[55] = s.rig.tuning.w[56] = 0;
    if (!s.Start() || !s.Still(unit, Foliage(), 6)) continue;
    const Residual r = s.Left(unit);
    std::printf("  FULL_PERC %2d, OFF_PERC %2d: %5.1f / %5.1f   cr coefficients held / after strength:",
                s.rig.tuning.w[55], s.rig.tuning.w[56], r.red, r.blue);
    for (int i = 0; i < 4; ++i)
      std::printf(" %d/%d", s.Exif(kExifDlMerged + i), s.Exif(kExifStrengthMerged + i));
    std::printf("\n");
  }

  // Prior weight: golden tuning with the weight ISS of every coefficient
  // swept, on the grey card, the sky and the sunset.
  std::printf("\nPrior weight (golden prior, day weight 0, bounds +-25%%; R/G / B/G %% after 6 frames)\n");
  std::printf("  %8s %14s %14s %14s\n", "ISS", "grey card", "sky", "sunset");
  for (int32_t iss : {0, 100, 1000, 4000, 10000, 40000, 200000}) {
    std::printf("  %8d", iss);
    for (const Scene& scene : {GreyCard(), Sky(), Sunset()}) {
      TsfSession s;
      SetPrior(s.rig.tuning, g, iss);
      SetDayWeightZero(s.rig.tuning);
      SetBoundsAround(s.rig.tuning, g, 25);
      if (!s.Start() || !s.Still(unit, scene, 6)) continue;
      const Residual r = s.Left(unit);
      std::printf(" %6.1f /%5.1f", r.red, r.blue);
    }
    std::printf("\n");
  }

  // The prior product: PRIOR 15 with one mean set, ISS swept across the
  // 32-bit limits of the prior terms; the cr coefficient 0 of the solution
  // with the prior after one grey-card frame.
  std::printf("\nPrior product (PRIOR 15, ISS swept; cr[0] of the solution with the prior)\n");
  std::printf("  %8s %8s %14s %14s %10s\n", "mean", "ISS", "15 x ISS", "15xISSx|mean|", "cr[0]");
  const int64_t sweeps[][2] = {
      {20000, 1000},  {20000, 7000},  {20000, 7300},  {20000, 20000},  {20000, 28000},  {20000, 28400},
      {20000, 28700}, {20000, 29000}, {20000, 40000}, {-20000, 28000}, {-20000, 29000}, {400, 100000},
      {400, 300000},  {400, 400000},  {400, 450000},  {400, 480000},   {400, 500000}};
  for (const auto& sw : sweeps) {
    TsfSession s;
    TuningWords& t = s.rig.tuning;
    t.w[54] = 15;
    for (int i = 0; i < 8; ++i) t.CR_ISS()[i] = t.CB_ISS()[i] = static_cast<int32_t>(sw[1]);
    t.CR_MEAN()[0] = static_cast<int32_t>(sw[0]);
    if (!s.Start() || !s.Still(unit, GreyCard(), 1)) continue;
    std::printf("  %8" PRId64 " %8" PRId64 " %14" PRId64 " %14" PRId64 " %10d\n", sw[0], sw[1], 15 * sw[1],
                static_cast<int64_t>(15 * sw[1] * std::llabs(sw[0])), s.Exif(2 + 16));
  }

  // A still landscape in closed loop for 400 frames with the tests' tuning
  // and a few words changed: the residual after the first frame, the
  // residual over the last 40 frames and the largest move of a final
  // coefficient (EXIF words 82-97) there.
  std::printf(
      "\nStill landscape, 400 frames (after frame 1: R/G %%, B/G %%; over the last 40: R/G %%, B/G %%, "
      "largest "
      "coefficient move; blue blocks at full scale in the last frame)\n");
  using Session = std::function<void(TsfSession&)>;
  // A normal-range tuning of the landscape soak that no single neutral
  // value of the refinement band, pre-filter window or gradient thresholds
  // settles (prior means at the golden coefficients, bounds +-30000).
  const Session wide_window = [&g](TsfSession& s) {
    TuningWords& t = s.rig.tuning;
    t.w[50] = 131;
    t.w[51] = 142;
    t.w[52] = 572;   // upper limit 35, wide
    t.w[53] = 2070;  // pre-filter half-width 8, lower limit 22
    t.w[55] = 61;
    t.w[56] = 9;
    SetPrior(t, g, 108371);
    t.OR_DS()[10] = 0;
    t.OR_DS()[11] = t.OR_DS()[12] = 43;
    t.OR_DS()[20] = 1;  // smart pre-filter
    for (int i = 21; i <= 23; ++i) t.OR_DS()[i] = 560;
    s.rig.init.TS_TS = 0;
    s.rig.init.MA_NUM = 10;
    s.lv = 21;
    s.cct = 3852;
  };
  const struct {
    const char* name;
    Session set;
  } still[] = {
      {"HIGH_THRE 668 (upper limit 41, wide)", [](TsfSession& s) { s.rig.tuning.w[52] = 668; }},
      {"HIGH_THRE 652 (upper limit 40, wide)", [](TsfSession& s) { s.rig.tuning.w[52] = 652; }},
      {"HIGH_THRE 668, FULL_PERC 30, TS_TS 0",
       [](TsfSession& s) {
         s.rig.tuning.w[52] = 668;
         s.rig.tuning.w[55] = 30;
         s.rig.init.TS_TS = 0;
       }},
      {"HIGH_THRE 380 (upper limit 23, wide)", [](TsfSession& s) { s.rig.tuning.w[52] = 380; }},
      {"HIGH_THRE 380, OR_DS[21-23] 50",
       [](TsfSession& s) {
         s.rig.tuning.w[52] = 380;
         for (int i = 21; i <= 23; ++i) s.rig.tuning.OR_DS()[i] = 50;
       }},
      {"HIGH_THRE 589, OR_DS[10-12] 2, 47, 2",
       [](TsfSession& s) {
         s.rig.tuning.w[52] = 589;
         s.rig.tuning.OR_DS()[10] = 2;
         s.rig.tuning.OR_DS()[11] = 47;
         s.rig.tuning.OR_DS()[12] = 2;
       }},
      {"HIGH_THRE 589, OR_DS[10-12] 0, 47, 2",
       [](TsfSession& s) {
         s.rig.tuning.w[52] = 589;
         s.rig.tuning.OR_DS()[11] = 47;
         s.rig.tuning.OR_DS()[12] = 2;
       }},
      {"HIGH_THRE 589, OR_DS[10-12] 2, 64, 64",
       [](TsfSession& s) {
         s.rig.tuning.w[52] = 589;
         s.rig.tuning.OR_DS()[10] = 2;
         s.rig.tuning.OR_DS()[11] = 64;
         s.rig.tuning.OR_DS()[12] = 64;
       }},
      {"HIGH_THRE 388 (upper limit 24, not wide)", [](TsfSession& s) { s.rig.tuning.w[52] = 388; }},
      {"HIGH_THRE 388, THRE_CB 98",
       [](TsfSession& s) {
         s.rig.tuning.w[52] = 388;
         s.rig.tuning.w[51] = 98;
       }},
      {"HIGH_THRE 388, THRE_CB 102",
       [](TsfSession& s) {
         s.rig.tuning.w[52] = 388;
         s.rig.tuning.w[51] = 102;
       }},
      {"soak run: half-width 8, upper limit 35", wide_window},
      {"same, pre-filter half-width 6",
       [&](TsfSession& s) {
         wide_window(s);
         s.rig.tuning.w[53] = (6 << 8) | 22;
       }},
      {"same, pre-filter half-width 2",
       [&](TsfSession& s) {
         wide_window(s);
         s.rig.tuning.w[53] = (2 << 8) | 22;
       }},
      {"same, HIGH_THRE 1020 (upper limit 63)",
       [&](TsfSession& s) {
         wide_window(s);
         s.rig.tuning.w[52] = 1020;
       }},
      {"same, OR_DS[20] 3 (small average)",
       [&](TsfSession& s) {
         wide_window(s);
         s.rig.tuning.OR_DS()[20] = 3;
       }},
      {"same, THRE_CB 140",
       [&](TsfSession& s) {
         wide_window(s);
         s.rig.tuning.w[51] = 140;
       }},
      {"same, THRE_CB 144",
       [&](TsfSession& s) {
         wide_window(s);
         s.rig.tuning.w[51] = 144;
       }},
  };
  // 400 frames of the landscape: the residual after the first frame and over
  // the last 40, the largest coefficient move there and the blue blocks at
  // full scale (4080 and up) in the last statistics.
  struct Still {
    bool ok = false;
    Residual first{};
    double lo[2] = {1e9, 1e9}, hi[2] = {-1e9, -1e9};
    int move = 0, saturated = 0;
  };
  auto run_still = [&unit](const Session& set) {
    Still r;
    TsfSession s;
    set(s);
    if (!s.Start()) return r;
    int clo[16], chi[16];
    for (int i = 0; i < 16; ++i) {
      clo[i] = INT32_MAX;
      chi[i] = INT32_MIN;
    }
    for (int f = 0; f < 400; ++f) {
      const std::vector<uint16_t> stats = CaptureScene(unit, s.applied.data(), s.rig.param, Landscape());
      if (!s.Frame(stats)) return r;
      if (f == 0) r.first = s.Left(unit);
      if (f < 360) continue;
      const Residual res = s.Left(unit);
      r.lo[0] = std::min(r.lo[0], res.red);
      r.hi[0] = std::max(r.hi[0], res.red);
      r.lo[1] = std::min(r.lo[1], res.blue);
      r.hi[1] = std::max(r.hi[1], res.blue);
      for (int i = 0; i < 16; ++i) {
        clo[i] = std::min(clo[i], s.Exif(kExifFinal + i));
        chi[i] = std::max(chi[i], s.Exif(kExifFinal + i));
      }
      if (f == 399) {
        for (size_t b = 0; b < stats.size() / 4; ++b) r.saturated += stats[4 * b + 2] >= 4080;
      }
    }
    for (int i = 0; i < 16; ++i) r.move = std::max(r.move, chi[i] - clo[i]);
    r.ok = true;
    return r;
  };
  for (const auto& c : still) {
    const Still r = run_still(c.set);
    if (!r.ok) {
      std::printf("  %-42s failed\n", c.name);
      continue;
    }
    std::printf("  %-42s %5.1f / %5.1f   %5.1f-%5.1f %6.1f-%6.1f %6d %6d\n", c.name, r.first.red,
                r.first.blue, r.lo[0], r.hi[0], r.lo[1], r.hi[1], r.move, r.saturated);
  }
  // The soak run with one word swept: largest coefficient move / worst blue
  // residual over the last 40 frames.
  const struct {
    const char* name;
    int index;  // tuning word
    int from, to, step;
    int shift, low;  // value = (v << shift) | low
  } swept[] = {{"pre-filter half-width (LOW_THRE bits 8-15)", 53, 0, 8, 1, 8, 22},
               {"THRE_CB", 51, 120, 160, 5, 0, 0},
               {"upper limit (HIGH_THRE bits 4 and up, wide)", 52, 30, 63, 3, 4, 12}};
  for (const auto& sw : swept) {
    std::printf("  soak run, %s (value: move / worst B/G %%):\n   ", sw.name);
    for (int v = sw.from; v <= sw.to; v += sw.step) {
      const Still r = run_still([&](TsfSession& s) {
        wide_window(s);
        s.rig.tuning.w[sw.index] = (v << sw.shift) | sw.low;
      });
      if (r.ok) std::printf(" %d: %d / %.1f;", v, r.move, r.hi[1]);
    }
    std::printf("\n");
  }
  return 0;
}
