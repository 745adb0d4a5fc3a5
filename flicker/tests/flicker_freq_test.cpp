// Candidate powers, seam bridging and upsampling.
#include <algorithm>
#include <vector>

#include "camera_test_support.h"
#include "flicker_test_util.h"

namespace {

using flktest::FlickerTest;
using flktest::ToneSignal;

// Tests the per-candidate power estimates of both detectors, the robust estimate that splits a
// signal into windows and the one-window choice between two signals, the straight-line bridging of
// window seams, and upsampling. Power routines read the tables built by flicker_init or
// flicker_init_SONY, so each test initialises before it measures; without tables, or with more
// samples than the tables hold, the powers are left as they were. Candidate k's tone is built at
// the rate FreqTest gives for it.
constexpr int32_t kLineLength = 2000;
constexpr double kPixelClock = 100e6;
// The same nine frequencies as the default parameters' first array.
const double kFreqs[9] = {70, 80, 90, 100, 120, 130, 140, 160, 170};

class FreqTest : public FlickerTest {
 protected:
  // Cycles per table step of candidate k.
  static double Generic(int k) { return 4 * kFreqs[k] * kLineLength / kPixelClock; }
  // The 10-bit rate is a quarter of the generic one: for 120 Hz, 120 x 2000 / 1e8 = 0.0024 cycles
  // per step against 0.0096.
  static double Sony(int k) { return kFreqs[k] * kLineLength / kPixelClock; }
};

// Index of the first largest of nine powers.
int ArgMax(const int32_t* p) { return static_cast<int>(std::max_element(p, p + 9) - p); }

TEST_F(FreqTest, ToneAtACandidatePeaksThere) {
  flicker_init(kLineLength, 4000, 640, kPixelClock);
  for (int k = 0; k < 9; ++k) {
    std::vector<int32_t> tone = ToneSignal(1000, Generic(k), 500, 0.7);
    int32_t p[9];
    flicker_compute_freq(tone.data(), 1000, p);
    EXPECT_EQ(ArgMax(p), k) << kFreqs[k];
  }
  flicker_init_SONY(kLineLength, 4000, 1, kPixelClock);
  for (int k = 0; k < 9; ++k) {
    std::vector<int32_t> tone = ToneSignal(4000, Sony(k), 80, -1.1);
    int32_t p[9];
    flicker_compute_freq_SONY(tone.data(), 4000, p);
    EXPECT_EQ(ArgMax(p), k) << kFreqs[k];
  }
}

TEST_F(FreqTest, ZeroSignalGivesZeroPowers) {
  flicker_init(kLineLength, 4000, 640, kPixelClock);
  std::vector<int32_t> zero(600, 0);
  const int32_t slots[3] = {200, 200, 200};
  int32_t p[9];
  auto check = [&](const char* what) {
    for (int32_t v : p) EXPECT_EQ(v, 0) << what;
  };
  std::fill(p, p + 9, 7);
  // A zero signal gives all-zero powers in every form, overwriting the 7s.
  flicker_compute_freq(zero.data(), 600, p);
  check("plain");
  std::fill(p, p + 9, 7);
  flicker_compute_freq_SONY(zero.data(), 600, p);
  check("plain 10-bit");
  std::fill(p, p + 9, 7);
  flicker_compute_freq_robust(zero.data(), zero.data(), 3, slots, p);
  check("robust");
  std::fill(p, p + 9, 7);
  flicker_compute_freq_robust_SONY(zero.data(), zero.data(), 3, slots, p);
  check("robust 10-bit");
  std::fill(p, p + 9, 7);
  // An empty signal also writes zeros.
  flicker_compute_freq(zero.data(), 0, p);
  check("empty");
}

TEST_F(FreqTest, SonyPowersAreScaledBelow2To23) {
  flicker_init_SONY(kLineLength, 4000, 1, kPixelClock);
  int32_t p[9];
  std::vector<int32_t> small = ToneSignal(1024, Sony(4), 40, 0);
  flicker_compute_freq_SONY(small.data(), 1024, p);
  int32_t largest = *std::max_element(p, p + 9);
  // A tone with amplitude 40 stays below 2^23 while still above 2^18.
  EXPECT_LT(largest, 1 << 23);
  // Unscaled: compare with the unscaled power worked out from the sums.
  EXPECT_GT(largest, 1 << 18);
  std::vector<int32_t> big = ToneSignal(1024, Sony(4), 100000, 0);
  flicker_compute_freq_SONY(big.data(), 1024, p);
  largest = *std::max_element(p, p + 9);
  EXPECT_GE(largest, 1 << 22);
  // A tone 2500 times larger comes out between 2^22 and 2^23, and the peak stays at candidate 4
  // (120 Hz).
  EXPECT_LE(largest, 1 << 23);
  EXPECT_EQ(ArgMax(p), 4);
}

TEST_F(FreqTest, RobustWithEqualSignalsEqualsThePlainEstimate) {
  flicker_init(kLineLength, 4000, 640, kPixelClock);
  std::vector<int32_t> tone = ToneSignal(900, Generic(3), 400, 0.3);
  // The window lengths sum to the tone's 900 samples.
  const int32_t slots[3] = {300, 250, 350};
  int32_t robust[9], plain[9];
  flicker_compute_freq_robust(tone.data(), tone.data(), 3, slots, robust);
  flicker_compute_freq(tone.data(), 900, plain);
  // With both signals equal, splitting into windows does not change the powers at all.
  EXPECT_EQ(std::vector<int32_t>(robust, robust + 9), std::vector<int32_t>(plain, plain + 9));
}

TEST_F(FreqTest, RobustSonyWithEqualSignalsEqualsThePlainEstimate) {
  flicker_init_SONY(kLineLength, 4000, 1, kPixelClock);
  std::vector<int32_t> tone = ToneSignal(1500, Sony(4), 90000, 0.3);
  const int32_t slots[4] = {400, 400, 400, 300};
  int32_t robust[9], plain[9];
  flicker_compute_freq_robust_SONY(tone.data(), tone.data(), 4, slots, robust);
  flicker_compute_freq_SONY(tone.data(), 1500, plain);
  EXPECT_EQ(std::vector<int32_t>(robust, robust + 9), std::vector<int32_t>(plain, plain + 9));
}

// One window: the all-unaligned and the all-aligned sets compete and the
// one with the larger score wins, whichever signal it came from.
TEST_F(FreqTest, RobustPicksTheCombinationWithTheLargestScore) {
  flicker_init(kLineLength, 4000, 640, kPixelClock);
  std::vector<int32_t> lamp = ToneSignal(800, Generic(4), 300, 0.0);
  std::vector<int32_t> other = ToneSignal(800, Generic(3), 300, 0.0);
  // Adds half of a 100 Hz tone to the 120 Hz one.
  for (int i = 0; i < 800; ++i) lamp[i] += other[i] / 2;
  const int32_t slot[1] = {800};
  int32_t lampPowers[9], otherPowers[9];
  flicker_compute_freq(lamp.data(), 800, lampPowers);
  flicker_compute_freq(other.data(), 800, otherPowers);
  const int32_t lampScore = get_current_llr(lampPowers, 9);
  const int32_t otherScore = get_current_llr(otherPowers, 9);
  // get_current_llr scores a set of nine powers; the lamp's set scores higher.
  ASSERT_GT(lampScore, otherScore);  // the 120 Hz set speaks for switching
  const std::vector<int32_t> expected(lampPowers, lampPowers + 9);
  int32_t p[9];
  flicker_compute_freq_robust(lamp.data(), other.data(), 1, slot, p);
  EXPECT_EQ(std::vector<int32_t>(p, p + 9), expected);
  flicker_compute_freq_robust(other.data(), lamp.data(), 1, slot, p);
  // The winning set is the same whichever argument the lamp signal comes in.
  EXPECT_EQ(std::vector<int32_t>(p, p + 9), expected);
}

TEST_F(FreqTest, RefusedInputsLeaveThePowers) {
  camtest::LogCapture logs;
  std::vector<int32_t> s(2000, 3);
  int32_t p[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
  // No tables exist yet in this test, so the call is refused.
  flicker_compute_freq(s.data(), 100, p);  // no tables
  flicker_init(kLineLength, 2000, 640, kPixelClock);  // 500 entries
  // 501 samples exceed the 500 table entries.
  flicker_compute_freq(s.data(), 501, p);
  flicker_compute_freq_SONY(s.data(), 501, p);
  const int32_t slots[2] = {300, 300};
  // Windows of 300 + 300 samples exceed the 500 entries.
  flicker_compute_freq_robust(s.data(), s.data(), 2, slots, p);
  std::vector<int32_t> many(28, 1);
  // 28 windows are refused by both robust forms.
  flicker_compute_freq_robust(s.data(), s.data(), 28, many.data(), p);
  flicker_compute_freq_robust_SONY(s.data(), s.data(), 28, many.data(), p);
  for (int32_t v : p) EXPECT_EQ(v, 7);
  EXPECT_GE(logs.Count("", 'E'), 6u);
  // Empty windows (lengths below 1) take no samples.
  const int32_t withEmpty[3] = {-5, 200, 0};
  flicker_compute_freq_robust(s.data(), s.data(), 3, withEmpty, p);
  int32_t plain[9];
  flicker_compute_freq(s.data(), 200, plain);
  // Only the 200-sample window counts, so the result equals the plain estimate over 200 samples.
  EXPECT_EQ(std::vector<int32_t>(p, p + 9), std::vector<int32_t>(plain, plain + 9));
}

TEST(Interpolation, BridgesTheSeamsWithStraightLines) {
  std::vector<int32_t> x = {1, 2, 3, 0, 9, 9, 9, 400, 5, 6, 7, 8};
  const int32_t slots[2] = {6, 6};
  std::vector<int32_t> unchanged = x;
  const int32_t none[2] = {0, 0};
  // Zero gaps leave the signal as it is.
  flicker_interpolation(x.data(), slots, none, 2);
  EXPECT_EQ(x, unchanged);
  // Gaps -2 then +1: span 4 from sample 3 to sample 7.
  const int32_t gaps[2] = {-2, 1};
  flicker_interpolation(x.data(), slots, gaps, 2);
  // The seam is at sample 6; the line from 0 at sample 3 to 400 at sample 7 sets samples 4..6 to
  // 100, 200 and 300.
  EXPECT_EQ(x, (std::vector<int32_t>{1, 2, 3, 0, 100, 200, 300, 400, 5, 6, 7, 8}));
  // A positive gap of the next window alone: span b + 1.
  std::vector<int32_t> y = {0, 0, 0, 10, -1, -1, 40, 0};
  const int32_t slots2[2] = {4, 4};
  const int32_t gaps2[2] = {0, 2};
  flicker_interpolation(y.data(), slots2, gaps2, 2);
  // The seam is at sample 4: the line from 10 at sample 3 to 40 at sample 6 rewrites samples 4 and
  // 5.
  EXPECT_EQ(y, (std::vector<int32_t>{0, 0, 0, 10, 20, 30, 40, 0}));
  // Negative values round half away from zero.
  std::vector<int32_t> z = {0, -3, 0, 0};
  const int32_t slots3[2] = {1, 3};
  const int32_t gaps3[2] = {0, 1};
  z[2] = 0;
  flicker_interpolation(z.data(), slots3, gaps3, 2);
  // The seam at sample 1 with gap 1 spans samples 0..2, so -3 is replaced by the line between two
  // zeros.
  EXPECT_EQ(z[1], 0);
}

TEST(Interpolation, SeamsOutsideTheSignalAreSkipped) {
  camtest::LogCapture logs;
  std::vector<int32_t> x = {1, 2, 3, 4, 5, 6};
  const std::vector<int32_t> before = x;
  const int32_t slots[2] = {3, 3};
  const int32_t gaps[2] = {-1, 5};  // span 7 reaches past the six samples
  // The signal is left unchanged.
  flicker_interpolation(x.data(), slots, gaps, 2);
  EXPECT_EQ(x, before);
  EXPECT_TRUE(logs.Contains("outside the signal", 'E'));
}

TEST(Upsample, FactorsTwoAndFour) {
  const int32_t in[4] = {0, 10, 20, 31};
  int32_t out[16];
  std::fill(out, out + 16, -1);
  upsample_vector(in, 3, out, 1, 2);
  // Factor 2 over three inputs gives 2 x 3 - 1 = 5 outputs, with the midpoints between them; the
  // sixth slot stays untouched.
  EXPECT_EQ(std::vector<int32_t>(out, out + 6), (std::vector<int32_t>{0, 5, 10, 15, 20, -1}));
  std::fill(out, out + 16, -1);
  upsample_vector(in, 3, out, 0, 2);  // bridges to in[3]
  // With 0 as the fourth argument, a sixth output bridges toward in[3]: (20 + 31) / 2 gives 25.
  EXPECT_EQ(std::vector<int32_t>(out, out + 7), (std::vector<int32_t>{0, 5, 10, 15, 20, 25, -1}));
  std::fill(out, out + 16, -1);
  upsample_vector(in, 2, out, 1, 4);
  // Factor 4 truncates the quarter points: 2.5 -> 2 and 7.5 -> 7.
  EXPECT_EQ(std::vector<int32_t>(out, out + 6), (std::vector<int32_t>{0, 2, 5, 7, 10, -1}));
  std::fill(out, out + 16, -1);
  upsample_vector(in, 2, out, 3, 3);
  EXPECT_EQ(out[0], 0);
  // With factor 3 only the first input is written.
  EXPECT_EQ(out[1], -1);
}

}  // namespace
