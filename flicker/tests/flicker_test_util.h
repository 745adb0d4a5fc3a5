// Shared helpers of the flicker tests: default parameters, a fixture that
// puts the process-wide detector back into a known state, and synthetic
// column data of a scene lit by a flickering lamp.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "flicker_detect.h"
#include "flicker_signal.h"

namespace flktest {

FLICKER_EXT_PARA DefaultPara();

// Restores the default configuration, the 50 Hz state and an empty score
// ring; releases the tables afterwards.
class FlickerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

struct LampScene {
  double rowTime = 25e-6;     // seconds per column-data row
  double lightHz = 0.0;       // intensity ripple frequency, 0 for steady light
  double amplitude = 0.0;     // relative ripple amplitude
  double phaseStep = 2.0;     // phase advance of the ripple per frame (rad)
  double level = 9000.0;      // mean level of the brightest channel
  double noise = 0.0;         // relative noise per row
  bool edges = true;          // scene with sharp steps (alignment has edges to use)
  int rows = 1200;
  int channels = 3;
  bool tenBit = false;        // 10-bit linear values instead of row sums
};

// Interleaved column data of frame `frame`; `seed` drives the noise.
std::vector<int32_t> MakeColumns(const LampScene& scene, int frame, uint32_t seed);

// A sampled cosine of `cyclesPerSample` cycles per sample.
std::vector<int32_t> ToneSignal(int length, double cyclesPerSample, double amplitude, double phase);

// The default record with about a third of its 35 words drawn again, each
// over what flicker_setExtPara accepts (any int): inside the word's usual
// range, at that range's edges or 0 and +-1, or at the int limits.
FLICKER_EXT_PARA DrawPara(std::mt19937* rng);
// The 35 words on one line.
std::string Describe(const FLICKER_EXT_PARA& para);


}  // namespace flktest
