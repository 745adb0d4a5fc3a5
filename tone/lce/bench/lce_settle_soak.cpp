// Settling soak of the published local-contrast curve: drawn tunings on a dim
// room with a bright window that turns into a bright scene at frame 100, for
// 1,500 frames each; counts the runs whose curve never comes to rest and,
// against the dump of another build's library, the runs whose curves differ.
// Run by hand from a release build:
//   build/release/tone/lce/lce_settle_soak [--runs N] [--jobs J] [--out FILE] [--against FILE]
// It calls the library only through its public interface, so another build's
// liblce.so can stand in for this one:
//   LD_LIBRARY_PATH=<other tree>/build/release/tone/lce build/release/tone/lce/lce_settle_soak --out
//   other.txt
#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "camera_tuning_draw.h"
#include "lce_settle_scenes.h"
#include "qvn_platform_log.h"

namespace {

using namespace lcetest;

constexpr int kFrames = 1500;
constexpr int kSwitch = 100;      // first frame of the bright scene
constexpr int kRestFrames = 100;  // a settled run's curve rests through these last frames
constexpr int kWords = 18;        // published local-contrast words: inputs, outputs, slopes

void DropLog(void*, int, const char*, const char*) {}

// One run's draw, from its index alone.
struct Draw {
  SettleTuning tuning;
  uint32_t lift;  // 0: the bright scene; else the room with its lights on by this much
};

Draw DrawRun(int run) {
  camtest::SplitMix g{static_cast<uint64_t>(run) + 1};
  auto in = [&g](int lo, int hi) { return g.Range(lo, hi); };
  Draw d{};
  SettleTuning& c = d.tuning;
  c.name = "drawn";
  c.pos = in(1, 100);
  c.neg = in(1, 100);
  c.steady = in(1, 100);
  c.dceSpeed = in(1, 100);
  c.lvTarget = in(500, 3000);
  c.darkSpread = c.brightSpread = in(1, 999);
  c.cenSlopeMin = in(1, 255);
  c.maxGain = in(100, 2000);
  c.dceDark = c.dceBright = in(1, 99);
  c.stableSrc = in(0, 1);
  c.settleFrames = in(0, 30);
  d.lift = in(0, 1) == 0 ? 0 : static_cast<uint32_t>(in(300, 700));
  return d;
}

struct Outcome {
  int32_t lastChange;     // last frame whose published curve differed from the frame before
  uint32_t trace;         // hash of the published curve of every frame
  int32_t room[kWords];   // published at the last frame of the room
  int32_t final[kWords];  // published at the last frame
};

bool Settled(const Outcome& o) { return o.lastChange < kFrames - kRestFrames; }

Outcome RunOne(int run, const Map& room, const Map& bright) {
  const Draw d = DrawRun(run);
  const SettleTuning& c = d.tuning;
  const Map lit = d.lift != 0 ? LitRoom(d.lift) : Map(1, 1, 1, 0);
  const Map& second = d.lift != 0 ? lit : bright;
  QVNLce* lce = QVNLce::createInstance(LCE_SENSOR_DEV_MAIN);
  QVN_LCE_ENV_INFO_STRUCT env = EnvOf(c);
  lce->LceInit(&env, nullptr);
  Outcome o{};
  o.trace = 2166136261u;
  int32_t before[kWords] = {};
  for (int f = 0; f < kFrames; ++f) {
    const bool on = f >= kSwitch;
    QVN_LCE_PROC_INFO_STRUCT p =
        FrameOf(on ? second : room, on ? 120 : 50, c, f, on ? kSwitch : 0, on ? -1 : 1);
    lce->LceFeatureCtrl(QVNLCE_FEATURE_SET_PROC_INFO, &p, nullptr);
    lce->LceMain();
    QVN_LCE_RESULT_INFO_STRUCT r;
    lce->LceFeatureCtrl(QVNLCE_FEATURE_GET_RESULT, nullptr, &r);
    int32_t now[kWords];
    memcpy(now, &r, sizeof(now));
    if (memcmp(now, before, sizeof(now)) != 0) o.lastChange = f;
    memcpy(before, now, sizeof(now));
    for (int32_t w : now) o.trace = (o.trace ^ static_cast<uint32_t>(w)) * 16777619u;
    if (f == kSwitch - 1) memcpy(o.room, now, sizeof(now));
  }
  memcpy(o.final, before, sizeof(before));
  lce->destroyInstance(lce);
  return o;
}

// Runs every run, `jobs` processes at a time (each process has the module's
// statistics histograms to itself).
std::vector<Outcome> RunAll(int runs, int jobs) {
  void* mem =
      mmap(nullptr, sizeof(Outcome) * runs, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) {
    perror("mmap");
    exit(1);
  }
  Outcome* out = static_cast<Outcome*>(mem);
  std::vector<pid_t> kids;
  for (int j = 0; j < jobs; ++j) {
    const pid_t pid = fork();
    if (pid == 0) {
      const Map room = Room();
      const Map bright = Bright();
      for (int run = j; run < runs; run += jobs) out[run] = RunOne(run, room, bright);
      _exit(0);
    }
    if (pid < 0) {
      perror("fork");
      exit(1);
    }
    kids.push_back(pid);
  }
  for (pid_t pid : kids) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      fprintf(stderr, "a run process failed\n");
      exit(1);
    }
  }
  std::vector<Outcome> all(out, out + runs);
  munmap(mem, sizeof(Outcome) * runs);
  return all;
}

void WriteDump(const char* path, const std::vector<Outcome>& all) {
  FILE* f = fopen(path, "w");
  if (f == nullptr) {
    perror(path);
    exit(1);
  }
  for (size_t run = 0; run < all.size(); ++run) {
    const Outcome& o = all[run];
    fprintf(f, "%zu %d %u", run, o.lastChange, o.trace);
    for (int32_t w : o.room) fprintf(f, " %d", w);
    for (int32_t w : o.final) fprintf(f, " %d", w);
    fprintf(f, "\n");
  }
  fclose(f);
}

std::map<int, Outcome> ReadDump(const char* path) {
  std::map<int, Outcome> dump;
  FILE* f = fopen(path, "r");
  if (f == nullptr) {
    perror(path);
    exit(1);
  }
  int run;
  Outcome o;
  while (fscanf(f, "%d %d %u", &run, &o.lastChange, &o.trace) == 3) {
    bool ok = true;
    for (int32_t& w : o.room) ok = ok && fscanf(f, "%d", &w) == 1;
    for (int32_t& w : o.final) ok = ok && fscanf(f, "%d", &w) == 1;
    if (!ok) break;
    dump[run] = o;
  }
  fclose(f);
  return dump;
}

// Largest difference between two curves' points, in log-luminance codes.
int MaxGap(const int32_t* a, const int32_t* b) {
  int gap = 0;
  for (int k = 0; k < 2 * LCE_CURVE_POINTS; ++k) gap = std::max(gap, abs(a[k] - b[k]));
  return gap;
}

void PrintTuning(int run) {
  const Draw d = DrawRun(run);
  const SettleTuning& c = d.tuning;
  printf(
      "    pos %d neg %d steady %d dce speed %d, LV target %d, LCE table %d, centre slope min %d, max gain "
      "%d, "
      "DCE tables %d, stable source %d, settling %d frames, %s\n",
      c.pos, c.neg, c.steady, c.dceSpeed, c.lvTarget, c.darkSpread, c.cenSlopeMin, c.maxGain, c.dceDark,
      c.stableSrc, c.settleFrames,
      d.lift != 0 ? ("room lit by " + std::to_string(d.lift)).c_str() : "bright scene");
}

void Compare(const std::vector<Outcome>& all, const std::map<int, Outcome>& other) {
  int both = 0, finals = 0, rooms = 0, traces = 0, compared = 0;
  std::vector<std::pair<int, int>> gaps;  // (gap, run)
  for (const auto& [run, b] : other) {
    if (run < 0 || static_cast<size_t>(run) >= all.size()) continue;
    const Outcome& a = all[run];
    ++compared;
    traces += a.trace != b.trace;
    rooms += memcmp(a.room, b.room, sizeof(a.room)) != 0;
    if (!Settled(a) || !Settled(b)) continue;
    ++both;
    if (memcmp(a.final, b.final, sizeof(a.final)) != 0) {
      ++finals;
      gaps.emplace_back(MaxGap(a.final, b.final), run);
    }
  }
  printf("against the dump: %d runs compared\n", compared);
  printf("  published sequence differs: %d runs; curve at the end of the room differs: %d runs\n", traces,
         rooms);
  printf("  settling in both: %d runs; final curve differs: %d runs\n", both, finals);
  std::sort(gaps.rbegin(), gaps.rend());
  for (const auto& [gap, run] : gaps) {
    const Outcome& a = all[run];
    const Outcome& b = other.at(run);
    printf("  run %d: largest point gap %d codes; TC_O[1..2] %d, %d here, %d, %d in the dump\n", run, gap,
           a.final[9], a.final[10], b.final[9], b.final[10]);
    PrintTuning(run);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 2000;
  int jobs = 3;
  const char* outPath = nullptr;
  const char* againstPath = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc) {
      runs = atoi(argv[++i]);
    } else if (a == "--jobs" && i + 1 < argc) {
      jobs = atoi(argv[++i]);
    } else if (a == "--out" && i + 1 < argc) {
      outPath = argv[++i];
    } else if (a == "--against" && i + 1 < argc) {
      againstPath = argv[++i];
    } else {
      fprintf(stderr, "usage: %s [--runs N] [--jobs J] [--out FILE] [--against FILE]\n", argv[0]);
      return 2;
    }
  }
  if (runs < 1 || jobs < 1) {
    fprintf(stderr, "runs and jobs must be positive\n");
    return 2;
  }
  platform_log_set_sink(DropLog, nullptr);
  Dl_info info{};
  const bool named = dladdr(reinterpret_cast<void*>(&QVNLce::createInstance), &info) != 0;
  printf("library: %s\n", named && info.dli_fname != nullptr ? info.dli_fname : "(unknown)");

  const std::vector<Outcome> all = RunAll(runs, jobs);
  int never = 0;
  for (const Outcome& o : all) never += !Settled(o);
  printf("%d runs of %d frames, the bright scene from frame %d\n", runs, kFrames, kSwitch);
  printf("  never settling (curve still moving in the last %d frames): %d\n", kRestFrames, never);
  for (size_t run = 0; run < all.size(); ++run) {
    if (Settled(all[run])) continue;
    printf("  run %zu moves at frame %d\n", run, all[run].lastChange);
    PrintTuning(static_cast<int>(run));
  }
  if (outPath != nullptr) WriteDump(outPath, all);
  if (againstPath != nullptr) Compare(all, ReadDump(againstPath));
  return 0;
}
