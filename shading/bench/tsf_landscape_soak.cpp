// Normal-range tunings of the temporal engine on a still landscape in closed
// loop: which still move their coefficients after 400 frames, and which drawn
// word settles each.  Run by hand:
// build/release/shading/tsf_landscape_soak [tunings [first seed]]
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "qvn_platform_log.h"
#include "tsf_scenes.h"
#include "tsf_tuning_draw.h"

namespace {

using namespace tsftest;

void DropLog(void*, int, const char*, const char*) {}

constexpr int kFrames = 400, kTail = 40, kSwing = 50;

struct Outcome {
  bool ok = false;
  int move = 0;              // largest move of a final coefficient over the tail
  double red = 0, blue = 0;  // residual after the last frame, %
  double worst = 0;          // worst residual over the tail, %
};

Outcome Soak(const Draws& set) {
  Outcome o;
  TsfSession s;
  for (const auto& p : set) SetWord(s, p.first, p.second);
  if (!s.Start()) return o;
  int lo[16], hi[16];
  std::fill(lo, lo + 16, INT_MAX);
  std::fill(hi, hi + 16, INT_MIN);
  for (int f = 0; f < kFrames; ++f) {
    if (!s.Frame(s.Capture(UnitLens(), Landscape()))) return o;
    if (f < kFrames - kTail) continue;
    const Residual r = s.Left(UnitLens());
    o.worst = std::max(o.worst, r.Worst());
    o.red = r.red;
    o.blue = r.blue;
    for (int i = 0; i < 16; ++i) {
      lo[i] = std::min(lo[i], s.Exif(kExifFinal + i));
      hi[i] = std::max(hi[i], s.Exif(kExifFinal + i));
    }
  }
  for (int i = 0; i < 16; ++i) o.move = std::max(o.move, hi[i] - lo[i]);
  o.ok = true;
  return o;
}

// A changed draw: the name of the change and the draw it gives.
struct Change {
  std::string name;
  Draws set;
};

// The single changes tried on a swinging run: each drawn word (or group)
// back at the tests' tuning, and the neutral values of the words the README
// names.
std::vector<Change> Changes(const Draws& set) {
  std::vector<Change> v;
  std::vector<std::string> names;
  for (const auto& p : set) {
    const std::string n = DrawnWordName(p.first);
    if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
  }
  for (const std::string& n : names) {
    Change c{n + " as tests'", {}};
    for (const auto& p : set) {
      if (DrawnWordName(p.first) != n) c.set.push_back(p);
    }
    v.push_back(c);
  }
  auto with = [&set](const std::string& name, std::vector<std::pair<int, int32_t>> words) {
    Change c{name, set};
    for (const auto& w : words) c.set.push_back(w);  // later entries win
    return c;
  };
  v.push_back(with("OR_DS[10] 0", {{430, 0}}));
  v.push_back(with("OR_DS[21-23] 50", {{441, 50}, {442, 50}, {443, 50}}));
  v.push_back(with("OR_DS[20] 3", {{440, 3}}));
  int32_t cr = 100, cb = 100;
  for (const auto& p : set) {
    if (p.first == 50) cr = p.second;
    if (p.first == 51) cb = p.second;
  }
  // Thresholds 1 or 2 away, inside the normal range 20..255 (a byte of 0
  // turns the channel off).
  for (int d : {-2, -1, 1, 2}) {
    if (cr + d >= 20 && cr + d <= 255) v.push_back(with("THRE_CR " + std::to_string(cr + d), {{50, cr + d}}));
    if (cb + d >= 20 && cb + d <= 255) v.push_back(with("THRE_CB " + std::to_string(cb + d), {{51, cb + d}}));
  }
  return v;
}

// The drawn words of a run, each group once (the prior means, bounds and
// day-weight ramps left out).
std::string Describe(const Draws& set) {
  std::vector<std::pair<std::string, std::string>> words;
  for (const auto& p : set) {
    const std::string n = DrawnWordName(p.first);
    if (n == "CR_MEAN" || n == "CB_MEAN" || n == "CR_UB/CR_LB" || n == "CB_UB/CB_LB" || n == "DL_ words")
      continue;
    auto at = std::find_if(words.begin(), words.end(), [&n](const auto& w) { return w.first == n; });
    if (at == words.end()) {
      words.emplace_back(n, std::to_string(p.second));
    } else if (n == "OR_DS[21-23]") {
      at->second += "/" + std::to_string(p.second);
    }
  }
  std::string s;
  for (const auto& w : words) s += (s.empty() ? "" : ", ") + w.first + " " + w.second;
  return s;
}

// Runs `jobs` on three threads; each engine is used by one thread only.
void Parallel(int jobs, const std::function<void(int)>& job) {
  std::atomic<int> next{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < 3; ++t) {
    pool.emplace_back([&] {
      for (int i; (i = next++) < jobs;) job(i);
    });
  }
  for (std::thread& t : pool) t.join();
}

}  // namespace

int main(int argc, char** argv) {
  platform_log_set_sink(DropLog, nullptr);
  const int tunings = argc > 1 ? std::atoi(argv[1]) : 200;
  const int first = argc > 2 ? std::atoi(argv[2]) : 1;
  Golden golden{};
  if (tunings <= 0 || !GoldenFromGreyCard(Lens{}, &golden)) {
    std::printf("usage: tsf_landscape_soak [tunings [first seed]]\n");
    return 1;
  }
  std::vector<Draws> sets(tunings);
  for (int i = 0; i < tunings; ++i) {
    Draw d(static_cast<uint64_t>(first + i));
    sets[i] = DrawNormal(d, golden);
  }
  std::vector<Outcome> out(tunings);
  Parallel(tunings, [&](int i) { out[i] = Soak(sets[i]); });

  std::printf("Still landscape, %d normal-range tunings (seeds %d-%d), %d frames in closed loop;\n", tunings,
              first, first + tunings - 1, kFrames);
  std::printf(
      "over the last %d frames: largest final-coefficient move, worst residual; residual at the end\n",
      kTail);
  std::printf("%6s %6s %8s %14s\n", "seed", "move", "worst %", "R/G / B/G %");
  int swinging = 0, failed = 0;
  for (int i = 0; i < tunings; ++i) {
    const Outcome& o = out[i];
    if (!o.ok) {
      ++failed;
      std::printf("%6d failed\n", first + i);
      continue;
    }
    swinging += o.move > kSwing;
    std::printf("%6d %6d %8.1f %6.1f / %5.1f%s\n", first + i, o.move, o.worst, o.red, o.blue,
                o.move > kSwing ? "  swings" : "");
  }
  std::printf(
      "\n%d of %d tunings move a coefficient by more than %d units over the last %d frames (%d failed)\n",
      swinging, tunings, kSwing, kTail, failed);

  // For each swinging run, the single changes that settle it.
  for (int i = 0; i < tunings; ++i) {
    if (!out[i].ok || out[i].move <= kSwing) continue;
    const std::vector<Change> changes = Changes(sets[i]);
    std::vector<Outcome> tried(changes.size());
    Parallel(static_cast<int>(changes.size()), [&](int k) { tried[k] = Soak(changes[k].set); });
    std::printf("\nseed %d (move %d, worst %.1f %%): %s\n  settled by:", first + i, out[i].move, out[i].worst,
                Describe(sets[i]).c_str());
    int settled = 0;
    for (size_t k = 0; k < changes.size(); ++k) {
      if (tried[k].ok && tried[k].move <= kSwing) {
        std::printf(" %s (move %d, worst %.1f %%);", changes[k].name.c_str(), tried[k].move, tried[k].worst);
        ++settled;
      }
    }
    if (settled == 0) std::printf(" no single change");
    std::printf("\n");
  }
  return 0;
}
