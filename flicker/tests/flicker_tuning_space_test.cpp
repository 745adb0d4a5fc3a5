// Detection over drawn configurations: the words of the extended record at
// values inside their ranges, at the edges and at the int limits, on still
// lamps and on lamps that change.
#include <climits>
#include <cmath>
#include <map>
#include <random>
#include <tuple>
#include <vector>

#include "camera_tuning_draw.h"
#include "flicker_test_util.h"
#include "qvn_platform_log.h"

namespace {

using flktest::LampScene;

void DropLine(void*, int, const char*, const char*) {}

// The frames log every invalid one; thousands of lines say nothing here.
class MutedLog {
 public:
  MutedLog() { platform_log_set_sink(DropLine, nullptr); }
  ~MutedLog() { platform_log_set_sink(nullptr, nullptr); }
};

// Frame geometry: generic 2 windows of 600 rows (40 us each), 10-bit 3
// windows of 128 rows (78 us each).
constexpr int kWindows = 2;
constexpr int kWindowLength = 600;
constexpr int kSonyWindows = 3;
constexpr int kSonyWindowLength = 128;

struct Lamp {
  double hz;  // intensity ripple, 0 for steady light
  int frames;
};

struct Scene {
  const char* name;
  bool sony;
  // Lamp phase step per frame is 2 pi / period: with period 2 every frame
  // pair is the previous one mirrored, so a still lamp gives the detector
  // the same evidence each frame.
  int period;
  std::vector<Lamp> lamps;
  bool callerSwitches;  // the caller applies each switch and empties the queue
};

// Column data of frame `frame` of a lamp, cached by its phase.
const std::vector<int32_t>& Columns(bool sony, double hz, int period, int frame) {
  static std::map<std::tuple<bool, double, int, int>, std::vector<int32_t>> cache;
  const int phase = frame % period;
  auto key = std::make_tuple(sony, hz, period, phase);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  LampScene s;
  s.lightHz = hz;
  s.phaseStep = 2.0 * M_PI / period;
  if (sony) {
    s.rowTime = 78e-6;
    s.amplitude = hz > 0 ? 0.012 : 0.0;
    s.level = 800;
    s.rows = kSonyWindows * kSonyWindowLength;
    s.tenBit = true;
  } else {
    s.rowTime = 40e-6;
    s.amplitude = hz > 0 ? 0.12 : 0.0;
    s.rows = kWindows * kWindowLength;
  }
  return cache.emplace(key, flktest::MakeColumns(s, phase, 1)).first->second;
}

const Scene kScenes[] = {
    {"generic 120 Hz still", false, 2, {{120, 170}}, false},
    {"generic steady light", false, 2, {{0, 30}}, false},
    {"generic 100 Hz to 120 Hz", false, 5, {{100, 40}, {120, 40}}, true},
    {"generic steady to 100 Hz, still", false, 2, {{0, 10}, {100, 170}}, false},
    {"10-bit 100 Hz still", true, 2, {{100, 170}}, false},
    {"10-bit 120 Hz to steady to 100 Hz", true, 5, {{120, 30}, {0, 15}, {100, 30}}, true},
};

// Runs one scene; returns the codes of its last still lamp.
std::vector<int32_t> RunScene(const Scene& sc, EV_TABLE table, std::vector<int32_t>* all) {
  set_flicker_state(table);
  reset_flicker_queue();
  int32_t state = table == EV_TABLE_60HZ ? FLICKER_CODE_60HZ : FLICKER_CODE_50HZ;
  std::vector<int32_t> last;
  int frame = 1;
  for (const Lamp& lamp : sc.lamps) {
    last.clear();
    for (int k = 0; k < lamp.frames; ++k, ++frame) {
      // The first frame after a change still pairs the old lamp.
      const double prevHz = k == 0 && frame > 1 ? (&lamp - 1)->hz : lamp.hz;
      const std::vector<int32_t>& prev = Columns(sc.sony, prevHz, sc.period, frame - 1);
      const std::vector<int32_t>& cur = Columns(sc.sony, lamp.hz, sc.period, frame);
      const int32_t code = sc.sony ? detectFlicker_SW_SONY(prev.data(), cur.data(), kSonyWindows, 3, 2,
                                                           kSonyWindowLength, 0, {}, {}, {}, nullptr)
                                   : detectFlicker_SW(prev.data(), cur.data(), kWindows, 3, 0, kWindowLength,
                                                      0, {}, {}, {}, nullptr);
      all->push_back(code);
      last.push_back(code);
      if (sc.callerSwitches && code != state && (code == FLICKER_CODE_50HZ || code == FLICKER_CODE_60HZ)) {
        state = code;
        set_flicker_state(code == FLICKER_CODE_60HZ ? EV_TABLE_60HZ : EV_TABLE_50HZ);
        reset_flicker_queue();
      }
    }
  }
  return last;
}

class FlickerTuningSpace : public flktest::FlickerTest {};

TEST_F(FlickerTuningSpace, DrawnConfigurationsGiveACodeAndStillLampsSettle) {
  MutedLog mute;
  const uint32_t seeds = camtest::TuningSeeds(12);
  for (uint32_t seed = 1; seed <= seeds; ++seed) {
    std::mt19937 rng(seed);
    for (const Scene& sc : kScenes) {
      FLICKER_EXT_PARA para = flktest::DrawPara(&rng);
      SCOPED_TRACE(testing::Message() << sc.name << ", seed " << seed << ", " << flktest::Describe(para));
      flicker_setExtPara(&para);
      if (sc.sony) {
        flicker_init_SONY(3900, 2 * kSonyWindows * kSonyWindowLength, 1, 100e6);
      } else {
        flicker_init(4000, kWindows * kWindowLength, 640, 100e6);
      }
      const EV_TABLE table = rng() % 2 == 0 ? EV_TABLE_50HZ : EV_TABLE_60HZ;
      std::vector<int32_t> all;
      std::vector<int32_t> last = RunScene(sc, table, &all);
      for (size_t f = 0; f < all.size(); ++f) {
        ASSERT_TRUE(all[f] == FLICKER_CODE_50HZ || all[f] == FLICKER_CODE_60HZ)
            << "frame " << f + 1 << ": " << all[f];
      }
      // A still lamp seen for longer than the scores the decision keeps gives
      // one answer.
      if (sc.period == 2 && last.size() > FLICKER_MAX_PAST_FRAMES + 10) {
        for (size_t f = last.size() - 10; f < last.size(); ++f)
          EXPECT_EQ(last[f], last.back()) << "frame " << f;
      }
      flicker_uninit();
    }
  }
}

}  // namespace
