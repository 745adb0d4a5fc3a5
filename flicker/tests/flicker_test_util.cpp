/*
 * Builds the shared test inputs: the default record, the fixture's reset of the process-wide
 * detector, interleaved column data of a lamp-lit scene, sampled tones and randomly redrawn
 * parameter records. DrawPara and Describe treat FLICKER_EXT_PARA as 35 consecutive int32 words
 * copied with memcpy, and Ranges gives one usual range per word in that same order, so the record
 * layout, kWords and Ranges must change together. Every random value comes from an mt19937 given
 * by the caller, so the same seed reproduces a record or a frame.
 */
#include "flicker_test_util.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>

#include "flicker_default_para.h"

namespace flktest {

FLICKER_EXT_PARA DefaultPara() { return FlickerDefaultPara(); }

void FlickerTest::SetUp() {
  FLICKER_EXT_PARA p = DefaultPara();
  flicker_setExtPara(&p);
  set_flicker_state(EV_TABLE_50HZ);
  reset_flicker_queue();
}

// Releasing the tables here keeps one test's tables from being seen by the next.
void FlickerTest::TearDown() { flicker_uninit(); }

std::vector<int32_t> MakeColumns(const LampScene& scene, int frame, uint32_t seed) {
  // The seed and frame together pick the noise stream; for example, seed 2 and frame 3 start the
  // generator at 2 * 7919 + 3 = 15841.
  std::mt19937 rng(seed * 7919u + static_cast<uint32_t>(frame));
  std::normal_distribution<double> gauss(0.0, 1.0);
  const double phase = scene.phaseStep * frame;
  // Channel c is scaled by gains[c], so scene.channels must not exceed four.
  const double gains[4] = {1.0, 0.8, 0.6, 0.7};
  std::vector<int32_t> out(static_cast<size_t>(scene.rows) * scene.channels);
  for (int r = 0; r < scene.rows; ++r) {
    double content = 1.0 + 0.15 * std::sin(r * 0.004);
    // Row blocks of 90 alternate between full and 0.55 brightness: rows 0 to 89 full, 90 to 179
    // dimmed, and so on.
    if (scene.edges) content *= ((r / 90) % 2 == 0) ? 1.0 : 0.55;
    // With the default 25 us rows, a 120 Hz lamp advances 0.003 cycles per row, one ripple period
    // every 333 rows or so.
    double lamp = 1.0 + scene.amplitude * std::cos(2.0 * M_PI * scene.lightHz * r * scene.rowTime + phase);
    for (int c = 0; c < scene.channels; ++c) {
      double v = scene.level * gains[c] * content * lamp * (1.0 + scene.noise * gauss(rng));
      if (scene.tenBit) v = std::min(1023.0, std::max(0.0, v));
      // Values are rounded and stored channel-interleaved, row r channel c at r * channels + c.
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

namespace {

int32_t DrawWord(std::mt19937* rng, int32_t lo, int32_t hi) {
  static const int32_t kLimits[] = {INT32_MIN, INT32_MIN + 1, INT32_MAX - 1, INT32_MAX};
  // Kinds 0 to 3 (half the draws) are uniform in the range, 4 and 5 pick a range edge, 0 or plus
  // or minus 1, and 6 and 7 pick an int limit.
  const uint32_t kind = (*rng)() % 8;
  if (kind < 4) return std::uniform_int_distribution<int32_t>(lo, hi)(*rng);
  if (kind < 6) {
    const int32_t edges[] = {lo, hi, 0, -1, 1};
    return edges[(*rng)() % 5];
  }
  return kLimits[(*rng)() % 4];
}

struct WordRange {
  int32_t lo, hi;
};

// Usual ranges, word by word in record order.
void Ranges(WordRange* r) {
  // The order must follow the record: nine frequencies, four single words, four curves of four
  // words, four thresholds and two indices, 35 in all.
  int k = 0;
  for (int i = 0; i < 9; ++i) r[k++] = {50, 200};  // light frequencies
  r[k++] = {0, 200};                               // edge threshold
  r[k++] = {0, 64};                                // search range
  r[k++] = {1, 20};                                // minPastFrames
  r[k++] = {1, 150};                               // maxPastFrames
  for (int m = 0; m < 4; ++m) {
    r[k++] = {-2000, 2000};  // centre
    r[k++] = {0, 5000};      // slope below
    r[k++] = {0, 5000};      // slope above
    r[k++] = {-1000, 1000};  // offset
  }
  for (int i = 0; i < 4; ++i) r[k++] = {-100, 100};  // thresholds
  r[k++] = {0, 8};                                   // feature indices
  r[k++] = {0, 8};
}

constexpr int kWords = static_cast<int>(sizeof(FLICKER_EXT_PARA) / sizeof(int32_t));
// The assert ties the record to 35 words, so Ranges fills exactly the ranges array and both memcpy
// calls copy the whole record.
static_assert(kWords == 35, "35 words");

}  // namespace

FLICKER_EXT_PARA DrawPara(std::mt19937* rng) {
  FLICKER_EXT_PARA p = DefaultPara();
  WordRange ranges[kWords];
  Ranges(ranges);
  int32_t words[kWords];
  std::memcpy(words, &p, sizeof(words));
  for (int k = 0; k < kWords; ++k) {
    // Each word is redrawn with a chance of one in three, so about 12 of the 35 change.
    if ((*rng)() % 3 == 0) words[k] = DrawWord(rng, ranges[k].lo, ranges[k].hi);
  }
  std::memcpy(&p, words, sizeof(words));
  return p;
}

std::string Describe(const FLICKER_EXT_PARA& para) {
  int32_t words[kWords];
  std::memcpy(words, &para, sizeof(words));
  std::ostringstream out;
  out << "words";
  // The line is the word string a test's trace carries, so a failing seed can be read back word by
  // word.
  for (int32_t w : words) out << ' ' << w;
  return out.str();
}

}  // namespace flktest
