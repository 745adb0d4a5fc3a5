// Wavelet despiking of log-ratio signals.
#include <algorithm>
#include <numeric>
#include <vector>

#include "camera_test_support.h"
#include "flicker_test_util.h"

namespace {

// Tests both despiking forms through Despike, which prefills the output with 12345 so that a
// refused call shows up as untouched output. The generic form keeps constants and keeps ramps
// except at their two ends, zeroes the finest alternation and spreads a sharp step over several
// samples. The 10-bit form leaves signals whose steps stay below 51 unchanged, clamps values to
// the range -100..100 and turns a single spike into a low, wide bump. Very short signals are
// passed through, lengths above 2000 are refused with one error log per call, and the output
// buffer may be the input.
std::vector<int32_t> Despike(const std::vector<int32_t>& in, bool sony) {
  std::vector<int32_t> out(in.size(), 12345);
  if (sony) {
    flicker_despike_SONY(in.data(), out.data(), static_cast<int32_t>(in.size()));
  } else {
    flicker_despike(in.data(), out.data(), static_cast<int32_t>(in.size()));
  }
  return out;
}

TEST(Despike, GenericKeepsConstantsAndRampsButDropsTheFinestDetail) {
  std::vector<int32_t> constant(40, -321);
  EXPECT_EQ(Despike(constant, false), constant);

  std::vector<int32_t> ramp(40);
  std::iota(ramp.begin(), ramp.end(), 0);
  std::vector<int32_t> expected = ramp;
  // Only the ends move: sample 0 of the ramp 0..39 becomes 1 and sample 39 becomes 38.
  expected.front() = 1;
  expected.back() -= 1;
  EXPECT_EQ(Despike(ramp, false), expected);

  std::vector<int32_t> alternating(40);
  for (int i = 0; i < 40; ++i) alternating[i] = i % 2 == 0 ? 1 : -1;
  // The +1/-1 alternation is pure finest-scale detail, so removing that detail leaves all zeros.
  EXPECT_EQ(Despike(alternating, false), std::vector<int32_t>(40, 0));
}

TEST(Despike, GenericFlattensAStep) {
  // A strong step is a spike of the log ratio: its detail is removed, so
  // the rebuilt edge is spread out rather than kept sharp.
  std::vector<int32_t> step(60, 0);
  // A jump of 2000 at sample 30 of 60; the far ends stay at 0 and 2000.
  for (int i = 30; i < 60; ++i) step[i] = 2000;
  std::vector<int32_t> out = Despike(step, false);
  EXPECT_EQ(out.front(), 0);
  EXPECT_EQ(out.back(), 2000);
  int intermediate = 0;
  for (int32_t v : out) intermediate += (v > 100 && v < 1900) ? 1 : 0;
  // At least six samples end up strictly between the two levels, so the edge is spread rather than
  // kept as a jump.
  EXPECT_GE(intermediate, 6);
}

TEST(Despike, SonyKeepsSmoothSignalsAndClamps) {
  std::vector<int32_t> smooth(40);
  // Consecutive values differ by 13, or by -37 where the modulo wraps, so every step is below 51,
  // as the next line asserts.
  for (int i = 0; i < 40; ++i) smooth[i] = (i * 13) % 50 - 25;  // steps below 51
  for (int i = 1; i < 40; ++i) ASSERT_LT(std::abs(smooth[i] - smooth[i - 1]), 51);
  EXPECT_EQ(Despike(smooth, true), smooth);
  // Constant inputs beyond the 10-bit form's range are clamped to exactly +100 or -100.
  EXPECT_EQ(Despike(std::vector<int32_t>(30, 150), true), std::vector<int32_t>(30, 100));
  EXPECT_EQ(Despike(std::vector<int32_t>(30, -150), true), std::vector<int32_t>(30, -100));
}

TEST(Despike, SonySpikeBecomesALowBump) {
  std::vector<int32_t> in(40, 0);
  // A lone spike of 90 at sample 20 in a zero signal of 40.
  in[20] = 90;
  std::vector<int32_t> out = Despike(in, true);
  int32_t peak = *std::max_element(out.begin(), out.end());
  EXPECT_GT(peak, 0);
  EXPECT_LT(peak, 30);
  int nonZero = 0;
  for (int32_t v : out) nonZero += v != 0 ? 1 : 0;
  EXPECT_GE(nonZero, 7);
  // The spike is lowered below 30 and spread over 7 to 14 non-zero samples.
  EXPECT_LE(nonZero, 14);
}

// Signals shorter than the widest mirror are copied through (the 10-bit form
// clamps them); lengths beyond the rows are refused.
TEST(Despike, ShortAndOversizedSignals) {
  std::vector<int32_t> shortSignal = {5, -400, 7, 9, 1};
  EXPECT_EQ(Despike(shortSignal, false), shortSignal);
  // Even without filtering, the 10-bit form clamps -400 to -100.
  EXPECT_EQ(Despike(shortSignal, true), (std::vector<int32_t>{5, -100, 7, 9, 1}));
  std::vector<int32_t> thirteen(13, 4);
  thirteen[6] = 4000;
  // A 13-sample signal is still short enough to be copied through, keeping its spike of 4000.
  EXPECT_EQ(Despike(thirteen, false), thirteen);
  camtest::LogCapture logs;
  std::vector<int32_t> big(2001, 1);
  // A length of 2001 leaves the 12345 prefill everywhere, so nothing is written.
  EXPECT_EQ(Despike(big, false), std::vector<int32_t>(2001, 12345));
  EXPECT_EQ(Despike(big, true), std::vector<int32_t>(2001, 12345));
  // Exactly one "bad arguments" error per refused call, two calls in all.
  EXPECT_EQ(logs.Count("bad arguments", 'E'), 2u);
}

TEST(Despike, OutputMayBeTheInput) {
  std::vector<int32_t> ramp(40);
  std::iota(ramp.begin(), ramp.end(), 100);
  std::vector<int32_t> expected = Despike(ramp, false);
  // Filtering in place must give the same result as filtering into a separate buffer.
  flicker_despike(ramp.data(), ramp.data(), 40);
  EXPECT_EQ(ramp, expected);
}

}  // namespace
