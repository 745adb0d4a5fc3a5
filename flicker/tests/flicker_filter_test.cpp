// Dilated filter bank: general steps, perfect reconstruction, findlog2.
#include <random>
#include <vector>

#include "camera_test_support.h"
#include "flicker_test_util.h"

namespace {

// Tests the dilated analysis and synthesis filtering in its 32- and 64-bit forms: plain copies and
// decimation with a one-tap filter, constant gain, mirrored ends, the rounding shift, perfect
// reconstruction and the refused arguments, plus findlog2. The calls pass the input and its
// length, the output, the filter with its two integers, then the dilation, the right shift and,
// for analysis only, the output step.
const int32_t kUnit[1] = {1};

TEST(FilterBank, AnalysisCopiesStepsAndKeepsConstantGain) {
  const int32_t in[5] = {3, -7, 11, 0, 5};
  int32_t out[6] = {0, 0, 0, 0, 0, 99};
  // The one-tap unit filter with step 1 copies the input.
  convolve_analysis(in, 5, out, kUnit, 0, 0, 1, 0, 1);
  EXPECT_EQ(std::vector<int32_t>(out, out + 5), std::vector<int32_t>(in, in + 5));
  // Only n outputs are written; the slot after them keeps 99.
  EXPECT_EQ(out[5], 99);

  int32_t dec[4] = {0, 0, 0, 99};
  // Step 2 keeps inputs 0, 2 and 4.
  convolve_analysis(in, 5, dec, kUnit, 0, 0, 1, 0, 2);
  EXPECT_EQ(dec[0], 3);
  EXPECT_EQ(dec[1], 11);
  EXPECT_EQ(dec[2], 5);
  EXPECT_EQ(dec[3], 99);  // ceil(5 / 2) outputs only

  for (int32_t d : {1, 2, 4}) {
    std::vector<int32_t> c(20, -37), o(20);
    convolve_analysis(c.data(), 20, o.data(), flicker_filter_s, 2, 2, d, 0, 1);
    // The s filter has gain 16: a constant of -37 gives -592 everywhere, ends included, at each
    // dilation.
    for (int32_t v : o) EXPECT_EQ(v, 16 * -37) << "dilation " << d;
    std::vector<int64_t> c64(20, 1LL << 40), o64(20);
    convolve_analysis(c64.data(), 20, o64.data(), flicker_filter_s, 2, 2, d, 0, 1);
    // The 64-bit form carries 2^40 times 16 without overflow.
    for (int64_t v : o64) EXPECT_EQ(v, 16LL << 40);
  }
}

TEST(FilterBank, SynthesisMirrorsByTheFilterSymmetry) {
  const int32_t in[3] = {1, 2, 3};
  int32_t out[3];
  convolve_synthesis(in, 3, out, flicker_filter_h, 0, 1, 1, 0);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[1], 1);
  EXPECT_EQ(out[2], -5);  // reads x[3] = -x[1]
}

TEST(FilterBank, RoundingShiftGoesAwayFromZero) {
  const int32_t in[5] = {3, -3, 1, -1, -2};
  const int32_t expected[5] = {2, -2, 1, -1, -1};
  int32_t out[5];
  // Shift 1 rounds half away from zero: 3 -> 2, -3 -> -2, 1 -> 1, -1 -> -1, -2 -> -1.
  convolve_analysis(in, 5, out, kUnit, 0, 0, 1, 1, 1);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(out[i], expected[i]) << in[i];
  const int64_t in64[2] = {-(3LL << 40), 5};
  int64_t out64[2];
  convolve_synthesis(in64, 2, out64, kUnit, 0, 0, 1, 1);
  // -(3 << 40) halves exactly; 5 / 2 = 2.5 rounds up to 3.
  EXPECT_EQ(out64[0], -(3LL << 39));
  EXPECT_EQ(out64[1], 3);
}

// Analysis with s and h then synthesis with s and q gives 256 times the
// input, ends included, at the dilations the despiking uses.
TEST(FilterBank, AnalysisThenSynthesisReturnsTheInput) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> dist(-5000, 5000);
  for (int32_t n : {8, 15, 40}) {
    for (int32_t d : {1, 2, 4}) {
      if (4 * d > n) continue;  // the mirror must fit the signal
      std::vector<int64_t> x(n), lo(n), hi(n), s(n), q(n);
      for (auto& v : x) v = dist(rng);
      convolve_analysis(x.data(), n, lo.data(), flicker_filter_s, 2, 2, d, 0, 1);
      convolve_analysis(x.data(), n, hi.data(), flicker_filter_h, 0, 1, d, 0, 1);
      convolve_synthesis(lo.data(), n, s.data(), flicker_filter_s, 2, 2, d, 0);
      // The high band is rebuilt with q, not h.
      convolve_synthesis(hi.data(), n, q.data(), flicker_filter_q, 4, 3, d, 0);
      for (int32_t i = 0; i < n; ++i) {
        int64_t sum = s[i] + q[i];
        // Divide by 256, rounding half away from zero; for example a sum of 1280 gives back 5.
        int64_t back = (sum + 128 - (sum < 0 ? 1 : 0)) >> 8;
        EXPECT_EQ(back, x[i]) << "n " << n << " dilation " << d << " sample " << i;
      }
      // The 32-bit forms agree for small values.
      std::vector<int32_t> x32(x.begin(), x.end()), lo32(n), s32(n);
      convolve_analysis(x32.data(), n, lo32.data(), flicker_filter_s, 2, 2, d, 0, 1);
      convolve_synthesis(lo32.data(), n, s32.data(), flicker_filter_s, 2, 2, d, 0);
      // Without overflow, 32-bit and 64-bit arithmetic give identical low-band results.
      for (int32_t i = 0; i < n; ++i) EXPECT_EQ(s32[i], s[i]);
    }
  }
}

TEST(FilterBank, PaddingBeyondTheSignalWritesNothing) {
  camtest::LogCapture logs;
  const int32_t in[4] = {1, 2, 3, 4};
  int32_t out[4] = {7, 7, 7, 7};
  // At dilation 4 the pads need 8 samples but there are only 4, so nothing is written.
  convolve_analysis(in, 4, out, flicker_filter_s, 2, 2, 4, 0, 1);   // pads of 8 > 4
  convolve_synthesis(in, 4, out, flicker_filter_q, 4, 3, 1, 0);     // pad of 4 fits, output written
  EXPECT_NE(out[0], 7);
  int32_t untouched[4] = {7, 7, 7, 7};
  // Step 0, dilation 0, a shift above 31 and an empty input are all refused.
  convolve_analysis(in, 4, untouched, flicker_filter_s, 2, 2, 1, 0, 0);  // step 0
  convolve_analysis(in, 4, untouched, flicker_filter_s, 2, 2, 0, 0, 1);  // dilation 0
  convolve_analysis(in, 4, untouched, flicker_filter_s, 2, 2, 1, 40, 1); // shift beyond 31
  convolve_analysis(in, 0, untouched, flicker_filter_s, 2, 2, 1, 0, 1);  // nothing to filter
  std::vector<int32_t> big(2100, 1), bigOut(2100, 7);
  convolve_analysis(big.data(), 2100, bigOut.data(), flicker_filter_s, 2, 2, 1, 0, 1);  // 2104 > 2100
  for (int32_t v : untouched) EXPECT_EQ(v, 7);
  // Each refused call leaves its output at 7.
  EXPECT_EQ(bigOut[0], 7);
  // The refused calls above log their errors.
  EXPECT_GE(logs.Count("", 'E'), 5u);
}

TEST(FindLog2, HighestSetBit) {
  // findlog2 returns the index of the highest set bit, and 0 for 0.
  EXPECT_EQ(findlog2(0), 0);
  EXPECT_EQ(findlog2(1), 0);
  EXPECT_EQ(findlog2(2), 1);
  EXPECT_EQ(findlog2(3), 1);
  EXPECT_EQ(findlog2(1000), 9);
  EXPECT_EQ(findlog2(INT32_MAX), 30);
  EXPECT_EQ(findlog2(int64_t{1} << 40), 40);
  EXPECT_EQ(findlog2(int64_t{0}), 0);
  // Negative values return at once instead of shifting forever.
  EXPECT_EQ(findlog2(-1), 0);
  EXPECT_EQ(findlog2(INT64_MIN), 0);
}

}  // namespace
