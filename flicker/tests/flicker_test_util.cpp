#include "flicker_test_util.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "flicker_default_para.h"

namespace flktest {

FLICKER_EXT_PARA DefaultPara() { return FlickerDefaultPara(); }

void FlickerTest::SetUp() {
  FLICKER_EXT_PARA p = DefaultPara();
  flicker_setExtPara(&p);
  set_flicker_state(EV_TABLE_50HZ);
  reset_flicker_queue();
}

void FlickerTest::TearDown() { flicker_uninit(); }

std::vector<int32_t> MakeColumns(const LampScene& scene, int frame, uint32_t seed) {
  std::mt19937 rng(seed * 7919u + static_cast<uint32_t>(frame));
  std::normal_distribution<double> gauss(0.0, 1.0);
  const double phase = scene.phaseStep * frame;
  const double gains[4] = {1.0, 0.8, 0.6, 0.7};
  std::vector<int32_t> out(static_cast<size_t>(scene.rows) * scene.channels);
  for (int r = 0; r < scene.rows; ++r) {
    double content = 1.0 + 0.15 * std::sin(r * 0.004);
    if (scene.edges) content *= ((r / 90) % 2 == 0) ? 1.0 : 0.55;
    double lamp = 1.0 + scene.amplitude * std::cos(2.0 * M_PI * scene.lightHz * r * scene.rowTime + phase);
    for (int c = 0; c < scene.channels; ++c) {
      double v = scene.level * gains[c] * content * lamp * (1.0 + scene.noise * gauss(rng));
      if (scene.tenBit) v = std::min(1023.0, std::max(0.0, v));
      out[static_cast<size_t>(r) * scene.channels + c] = static_cast<int32_t>(std::lround(v));
    }
  }
  return out;
}

std::vector<int32_t> ToneSignal(int length, double cyclesPerSample, double amplitude, double phase) {
  std::vector<int32_t> s(length);
  for (int i = 0; i < length; ++i) {
    s[i] = static_cast<int32_t>(std::lround(amplitude * std::cos(2.0 * M_PI * cyclesPerSample * i + phase)));
  }
  return s;
}

}  // namespace flktest
