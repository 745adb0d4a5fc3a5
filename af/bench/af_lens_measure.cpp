// Where contrast searches end with lenses that report a few codes off,
// quantised, noisy or late, against an exact lens on the same drawn scene.
// Run by hand: build/release/af/af_lens_measure [scenes [first]]
// (AF_MEASURE_LIST=<lens index> lists that lens's scenes that miss;
// AF_MEASURE_TRACE=<scene>,<lens index> prints every frame of one run, with
// AF_MEASURE_LOG the object's debug lines too, and AF_MEASURE_SCENE=<mode>,
// <multi-zone>,<start>,<peak>,<width>,<gaussian>,<speed>,<back-jump> runs
// that scene instead of the drawn one; AF_MEASURE_SPEED=<lo>,<hi> gives
// every scene a lens of lo to hi codes a frame).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "af_algo_control.h"
#include "af_test_input.h"
#include "af_test_lens.h"
#include "camera_tuning_draw.h"
#include "qvn_platform_log.h"
#include "qvn_property.h"

namespace {

using aftest::Lens;

constexpr int kCols = 12;
constexpr int kRows = 12;
// Frames by which a search has ended or never ends: 600, and for a lens that
// moves s codes a frame, 12 passes over the range at its speed.
int Budget(int32_t speed) { return speed > 0 ? std::max(600, 12 * 1024 / speed) : 600; }
constexpr int kAfterFrames = 60;  // frames run after the end, where the lens comes to rest
constexpr int32_t kNear = 4;      // codes from the exact lens's end that count as the same end

struct NamedLens {
  const char* name;
  Lens lens;  // its speed is the scene's
};

// Report errors of the lens models.
const NamedLens kLenses[] = {
    {"exact", {0, 0, false, 0}},
    {"1 code high", {1, 0, false, 0}},
    {"1 code low", {-1, 0, false, 0}},
    {"2 codes high", {2, 0, false, 0}},
    {"2 codes low", {-2, 0, false, 0}},
    {"rounded to even", {0, 0, false, 0, 2}},
    {"floored to 4", {0, 0, false, 0, 4}},
    {"noisy by 1 code", {0, 0, true, 0}},
    {"1 frame late", {0, 1, false, 0}},
    {"2 frames late", {0, 2, false, 0}},
    {"1 frame late, noisy", {0, 1, true, 0}},
    {"3 codes low", {-3, 0, false, 0}},
    {"3 codes high", {3, 0, false, 0}},
    {"8 codes high", {8, 0, false, 0}},
};
constexpr int kLensCount = sizeof(kLenses) / sizeof(kLenses[0]);

using Rng = camtest::SplitMix;

// A drawn scene: focus mode and driver, where the lens starts, the subject's
// focus curve, the lens speed, the final back-jump offset and a lens range
// that may change in the middle of the search.
struct Scene {
  LIBSOL_AF_MODE_T mode;
  int32_t multiZone;
  int32_t start;
  int32_t peak, width;  // parabola: half-width; Gaussian: sigma
  bool gaussian;
  int32_t peak2, amp2;  // a second, weaker peak (amp2 percent of the first; 0: none)
  int32_t speed;
  int32_t backJump0;
  int32_t rangeFrom, rangeTo;  // frames with the changed range (rangeFrom -1: none)
  int32_t lower, upper;
};

Scene Draw(uint64_t k) {
  Rng g{k * 104729 + 7};
  Scene s{};
  const LIBSOL_AF_MODE_T modes[] = {LIB3A_AF_MODE_AFS, LIB3A_AF_MODE_AFC, LIB3A_AF_MODE_AFC_VIDEO};
  s.mode = modes[g.Range(0, 2)];
  s.multiZone = g.Range(0, 1);
  s.start = g.Range(0, 1023);
  // Subjects near either end of the table (10 to 996) and anywhere.
  const int32_t where = g.Range(0, 3);
  s.peak = where == 0 ? g.Range(0, 130) : where == 1 ? g.Range(880, 1023) : g.Range(10, 996);
  s.gaussian = g.Range(0, 1) == 1;
  s.width = s.gaussian ? g.Range(25, 110) : g.Range(50, 250);
  if (g.Range(0, 3) == 0) {
    s.peak2 = g.Range(0, 1023);
    s.amp2 = g.Range(30, 70);
  }
  s.speed = g.Range(0, 1) == 0 ? 0 : g.Range(5, 40);
  if (const char* v = getenv("AF_MEASURE_SPEED")) {
    // lo,hi: every lens moves lo to hi codes a frame.
    int lo = 0, hi = 0;
    if (sscanf(v, "%d,%d", &lo, &hi) == 2 && lo >= 1 && hi >= lo)
      s.speed = lo + static_cast<int32_t>(k % (hi - lo + 1));
  }
  s.backJump0 = g.Range(0, 1) == 0 ? 0 : g.Range(-50, 50);
  s.rangeFrom = -1;
  s.lower = 0;
  s.upper = 1023;
  if (g.Range(0, 3) == 0) {
    s.rangeFrom = g.Range(1, 40);
    s.rangeTo = g.Range(0, 1) == 0 ? INT32_MAX : s.rangeFrom + g.Range(1, 30);
    if (g.Range(0, 1) == 0)
      s.upper = g.Range(400, 1000);
    else
      s.lower = g.Range(20, 600);
  }
  return s;
}

int64_t FocusValue(const Scene& s, int32_t pos) {
  auto shape = [&](int32_t at, int32_t amp) -> double {
    const double d = pos - at;
    if (s.gaussian) return amp * std::exp(-d * d / (2.0 * s.width * s.width));
    return std::max(0.0, amp * (1.0 - d * d / (static_cast<double>(s.width) * s.width)));
  };
  double v = shape(s.peak, 199000);
  if (s.amp2 > 0) v = std::max(v, shape(s.peak2, 1990 * s.amp2));
  return 1000 + static_cast<int64_t>(v);
}

struct End {
  bool ended;     // the search ended within its budget of frames
  bool stayed;    // and no other search started in the kAfterFrames after it
  bool focused;   // reported focused after the end (at its last frame before another search)
  int32_t at;     // where the lens stands then
  int frame;      // the frame the search ended in
  uint64_t hash;  // of every frame's lens target, search flag and focus flag
};

End Run(const Scene& s, const NamedLens& m, bool trace) {
  AF_NVRAM_T nv;
  memset(&nv, 0, sizeof(nv));
  aftest::ContrastSearchWords(nv);
  aftest::SceneMonitorWords(nv);
  nv.i4SmoothMovePct = 5;
  nv.i4BackJump0 = s.backJump0;
  std::unique_ptr<NS3A::AfcAlgo> a(new NS3A::AfcAlgo(NSIspTuning::ESensorDev_Main));
  AF_PARAM_T param{};
  AF_CONFIG_T cfg{};
  DUALCAM_NVRAM_T dual{};
  AF_OUTPUT_T out{};
  AF_INPUT_T in = aftest::CentreAreaInput(s.start, kCols, kRows, kCols, 333, 250);
  in.i4IsAEStable = 1;
  in.i4LV = 100;
  in.i4ISO = 100;
  in.i4MultiZoneEnable = s.multiZone;
  std::vector<AF_BLOCK_STAT_T> st(kCols * kRows);
  aftest::LensModel lens;
  Lens l = m.lens;
  l.speed = s.speed;
  lens.Start(l, s.start);
  auto fill = [&]() {
    const int64_t v = FocusValue(s, lens.At());
    for (AF_BLOCK_STAT_T& b : st) {
      b = AF_BLOCK_STAT_T{};
      b.u4Fv2 = static_cast<uint32_t>(v);
      b.u4Fv1 = b.u4Fv2;
      b.u4Fv0 = b.u4Fv2 / 8;
      b.u4GSum = 1280;
    }
    in.pStat = st.data();
  };
  a->setAFParam(param, cfg, nv, dual);
  fill();
  a->initAF(in, out);
  in.i4StatCfgNum = out.sAFStatConfig.i4ConfigNum;
  a->setAFMode(s.mode);
  a->trigger();
  End e{false, false, false, 0, -1, 1469598103934665603ull};
  const int budget = Budget(s.speed);
  for (int f = 0; f < budget + kAfterFrames; ++f) {
    const bool changed = f >= s.rangeFrom && f < s.rangeTo && s.rangeFrom >= 0;
    in.i4LensLower = changed ? s.lower : 0;
    in.i4LensUpper = changed ? s.upper : 1023;
    in.i4CurPos = lens.Report();
    fill();
    a->handleAF(in, out);
    if (trace) {
      printf("frame %3d lens %4d report %4d -> target %4d search %d focused %d range %d..%d\n", f, lens.At(),
             in.i4CurPos, out.i4LensTarget, out.i4IsAfSearch, out.i4IsFocused, in.i4LensLower,
             in.i4LensUpper);
    }
    for (int32_t v : {out.i4LensTarget, out.i4IsAfSearch, out.i4IsFocused}) {
      e.hash = (e.hash ^ static_cast<uint32_t>(v)) * 1099511628211ull;
    }
    lens.Send(out.i4LensTarget);
    in.i4StatCfgNum = out.sAFStatConfig.i4ConfigNum;
    if (!e.ended) {
      if (f > 0 && out.i4IsAfSearch == 0) {
        e.ended = true;
        e.stayed = true;
        e.frame = f;
      } else if (f >= budget) {
        break;
      }
    } else if (out.i4IsAfSearch != 0) {
      // Another search started (the lens range moved the lens, say): the
      // end is where the first one left the lens.
      e.stayed = false;
      break;
    }
    if (e.ended) {
      e.focused = out.i4IsFocused == 1;
      e.at = lens.At();
      if (f >= e.frame + kAfterFrames) break;
    }
  }
  return e;
}

void DropLog(void*, int, const char*, const char*) {}

}  // namespace

int main(int argc, char** argv) {
  platform_log_set_sink(DropLog, nullptr);
  const uint64_t count = argc > 1 ? strtoull(argv[1], nullptr, 10) : 3000;
  const uint64_t first = argc > 2 ? strtoull(argv[2], nullptr, 10) : 1;
  if (const char* t = getenv("AF_MEASURE_TRACE")) {
    const uint64_t k = strtoull(t, nullptr, 10);
    const char* comma = strchr(t, ',');
    const int m = comma != nullptr ? std::min(std::max(atoi(comma + 1), 0), kLensCount - 1) : 0;
    Scene s = Draw(k);
    if (const char* v = getenv("AF_MEASURE_SCENE")) {
      // mode,multi-zone,start,peak,width,gaussian,speed,back-jump: a scene of one's own, whole range.
      int f[8] = {};
      if (sscanf(v, "%d,%d,%d,%d,%d,%d,%d,%d", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &f[7]) == 8) {
        s = Scene{};
        s.mode = static_cast<LIBSOL_AF_MODE_T>(f[0]);
        s.multiZone = f[1];
        s.start = f[2];
        s.peak = f[3];
        s.width = f[4];
        s.gaussian = f[5] != 0;
        s.speed = f[6];
        s.backJump0 = f[7];
        s.rangeFrom = -1;
        s.upper = 1023;
      }
    }
    if (getenv("AF_MEASURE_LOG") != nullptr) {
      property_set("debug.af.enable", "1");
      platform_log_set_sink(
          [](void*, int, const char*, const char* line) {
            const size_t n = strlen(line);
            printf("  %s%s", line, n > 0 && line[n - 1] == '\n' ? "" : "\n");
          },
          nullptr);
    }
    printf(
        "scene %llu: mode %d multi-zone %d start %d peak %d width %d %s peak2 %d (%d %%) speed %d back-jump "
        "%d "
        "range %d..%d from %d to %d; lens %s\n",
        static_cast<unsigned long long>(k), s.mode, s.multiZone, s.start, s.peak, s.width,
        s.gaussian ? "gauss" : "parabola", s.peak2, s.amp2, s.speed, s.backJump0, s.lower, s.upper,
        s.rangeFrom, s.rangeTo, kLenses[m].name);
    const End e = Run(s, kLenses[m], true);
    printf("ended %d (frame %d) stayed %d focused %d at %d\n", e.ended, e.frame, e.stayed, e.focused, e.at);
    return 0;
  }
  const char* listText = getenv("AF_MEASURE_LIST");
  const int list = listText != nullptr ? atoi(listText) : -1;
  std::vector<End> ends(count * kLensCount);
  std::atomic<uint64_t> next{0};
  auto work = [&]() {
    for (uint64_t i = next++; i < count; i = next++) {
      const Scene s = Draw(first + i);
      for (int m = 0; m < kLensCount; ++m) ends[i * kLensCount + m] = Run(s, kLenses[m], false);
    }
  };
  std::vector<std::thread> pool;
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  for (std::thread& t : pool) t.join();

  if (getenv("AF_MEASURE_HASH") != nullptr) {
    for (uint64_t i = 0; i < count; ++i) {
      for (int m = 0; m < kLensCount; ++m) {
        printf("scene %llu lens %d speed %d: %016llx\n", static_cast<unsigned long long>(first + i), m,
               Draw(first + i).speed, static_cast<unsigned long long>(ends[i * kLensCount + m].hash));
      }
    }
  }
  if (const char* path = getenv("AF_MEASURE_DUMP")) {
    FILE* f = fopen(path, "w");
    if (f == nullptr) return 1;
    for (uint64_t i = 0; i < count; ++i) {
      for (int m = 0; m < kLensCount; ++m) {
        const End& e = ends[i * kLensCount + m];
        fprintf(f, "%llu %d %d %d %d %d\n", static_cast<unsigned long long>(first + i), m, e.ended ? 1 : 0,
                e.stayed ? 1 : 0, e.focused ? 1 : 0, e.at);
      }
    }
    fclose(f);
  }
  if (const char* path = getenv("AF_MEASURE_COMPARE")) {
    FILE* f = fopen(path, "r");
    if (f == nullptr) return 1;
    // Per lens: runs that end elsewhere (more than kNear codes away, or with
    // another focus flag), that end focused and did not, and the reverse.
    int moved[kLensCount] = {}, gained[kLensCount] = {}, lost[kLensCount] = {};
    unsigned long long k = 0;
    int m = 0, ended = 0, stayed = 0, focused = 0, at = 0;
    while (fscanf(f, "%llu %d %d %d %d %d", &k, &m, &ended, &stayed, &focused, &at) == 6) {
      if (k < first || k >= first + count || m < 0 || m >= kLensCount) continue;
      const End& e = ends[(k - first) * kLensCount + static_cast<uint64_t>(m)];
      const bool was = ended != 0 && focused != 0, is = e.ended && e.focused;
      moved[m] += was != is || std::abs(e.at - at) > kNear;
      gained[m] += is && !was;
      lost[m] += was && !is;
    }
    fclose(f);
    printf("against %s: runs that end elsewhere / end focused now and did not / did and do not\n", path);
    for (int j = 0; j < kLensCount; ++j)
      printf("%-22s %6d %6d %6d\n", kLenses[j].name, moved[j], gained[j], lost[j]);
  }
  int exactFocused = 0;
  for (uint64_t i = 0; i < count; ++i)
    exactFocused += ends[i * kLensCount].ended && ends[i * kLensCount].focused;
  printf("%llu scenes from %llu; the exact lens ends focused in %d\n", static_cast<unsigned long long>(count),
         static_cast<unsigned long long>(first), exactFocused);
  printf("%-22s %10s %12s %12s %22s\n", "lens", "never end", "restarted", "focused", "near the exact end");
  for (int m = 0; m < kLensCount; ++m) {
    int never = 0, restarted = 0, focused = 0, near = 0;
    for (uint64_t i = 0; i < count; ++i) {
      const End& x = ends[i * kLensCount];
      const End& e = ends[i * kLensCount + m];
      never += !e.ended;
      restarted += e.ended && !e.stayed;
      focused += e.ended && e.focused;
      const bool hit = e.ended && e.focused && std::abs(e.at - x.at) <= kNear;
      if (x.ended && x.focused) near += hit;
      if (m == list && ((x.ended && x.focused && !hit) || !e.ended || !e.stayed)) {
        printf("  scene %llu: exact %s at %d, this lens %s%s at %d (frame %d)\n",
               static_cast<unsigned long long>(first + i), x.ended ? "ended" : "never ended", x.at,
               e.ended ? (e.focused ? "focused" : "not focused") : "never ended",
               e.stayed ? "" : ", restarted", e.at, e.frame);
      }
    }
    printf("%-22s %10d %12d %12d %14d (%5.1f %%)\n", kLenses[m].name, never, restarted, focused, near,
           exactFocused > 0 ? 100.0 * near / exactFocused : 0.0);
  }
  return 0;
}
