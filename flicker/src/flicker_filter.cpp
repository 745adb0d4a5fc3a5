// Dilated analysis / synthesis filtering with mirrored ends, and findlog2.
#include "flicker_internal.h"

// Tap arrays for the convolutions below, which read filter[0] through filter[L + R], so a caller
// pairs an array with L and R where L + R + 1 equals its length.
const int32_t flicker_filter_s[5] = {1, 4, 6, 4, 1};
const int32_t flicker_filter_s1[13] = {1, 4, 10, 20, 31, 40, 44, 40, 31, 20, 10, 4, 1};
const int32_t flicker_filter_s2[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
const int32_t flicker_filter_h[2] = {-1, 1};
const int32_t flicker_filter_h1[3] = {1, 0, -1};
const int32_t flicker_filter_q[8] = {1, 9, 37, 93, -93, -37, -9, -1};

using namespace flk;

namespace {

// How Extend fills the pads: kSymmetric reflects the signal with its edge sample repeated, so
// mid[-1] = x[0]; kAntisymmetric does the same but negated; kDifference puts a zero next to the
// edge and then negated samples one further in, for example mid[-1] = 0, mid[-2] = -x[0].
enum class Mirroring { kSymmetric, kAntisymmetric, kDifference };

// 32-bit forms wrap; 64-bit forms keep the low 64 bits.
struct Ops32 {
  using T = int32_t;
  static T Mul(T a, int32_t tap) { return MulW(a, tap); }
  static T Add(T a, T b) { return AddW(a, b); }
  static T Neg(T a) { return SubW(0, a); }
  static T Round(T v, int s) { return RShift32(v, s); }
  // Largest shift CheckArgs accepts for this width.
  static constexpr int kMaxShift = 31;
};
struct Ops64 {
  using T = int64_t;
  static T Mul(T a, int32_t tap) { return Mul64W(a, tap); }
  static T Add(T a, T b) { return Add64W(a, b); }
  // The negation runs in unsigned arithmetic, so the most negative value maps to itself instead of
  // overflowing a signed type.
  static T Neg(T a) { return static_cast<int64_t>(uint64_t{0} - static_cast<uint64_t>(a)); }
  static T Round(T v, int s) { return RShift64(v, s); }
  static constexpr int kMaxShift = 63;
};

struct Geometry {
  // The centre offset shifts every tap by the same amount.
  int32_t offset;  // centre offset o
  // Number of samples Extend writes before the signal, equal to how far the leftmost tap reaches
  // left of position 0: d * L - o.
  int32_t padL;
  int32_t padR;
};

// Returns false without logging when n < 1. Otherwise it checks the limits and fills g. Example
// with L = 1, R = 0, d = 4: o = 2, padL = 2, padR = 2, so the two taps sit at pos - 2 and pos + 2.
bool CheckArgs(const void* in, int32_t n, const void* out, const int32_t* filter, int32_t L, int32_t R,
               int32_t d, int32_t shift, int32_t step, int maxShift, Geometry* g, const char* who) {
  if (n < 1) return false;
  if (in == nullptr || out == nullptr || filter == nullptr || L < 0 || R < 0 || L > 64 || R > 64 || d < 1 ||
      d > 256 || shift < 0 || shift > maxShift || step < 1) {
    platform_log_print('E', FLK_TAG, "[%s()] Err: %5d:, bad filter arguments L=%d R=%d d=%d shift=%d step=%d\n",
                       who, __LINE__, L, R, d, shift, step);
    return false;
  }
  int32_t o = L == R ? 0 : (L > R ? (d >> 1) : -(d >> 1));
  g->offset = o;
  g->padL = d * L - o;
  g->padR = d * R + o;
  // Each pad mirrors at most n samples from its end, and the padded length has to fit in kPadMax.
  if (g->padL > n || g->padR > n || g->padL + n + g->padR > kPadMax) {
    platform_log_print('E', FLK_TAG, "[%s()] Err: %5d:, signal of %d samples too short or too long for padding %d/%d\n",
                       who, __LINE__, n, g->padL, g->padR);
    return false;
  }
  return true;
}

// Copies x into work at offset padL, then fills padL samples before it and padR samples after it
// according to mode. leftRule and rightRule only affect kDifference; when one is false, that side
// is padded with zeros.
template <typename Ops>
void Extend(const typename Ops::T* x, int32_t n, const Geometry& g, Mirroring mode, bool leftRule,
            bool rightRule, typename Ops::T* work) {
  using T = typename Ops::T;
  T* mid = work + g.padL;
  for (int32_t i = 0; i < n; ++i) mid[i] = x[i];
  for (int32_t k = 0; k < g.padL; ++k) {
    T v;
    switch (mode) {
      case Mirroring::kSymmetric: v = x[k]; break;
      case Mirroring::kAntisymmetric: v = Ops::Neg(x[k]); break;
      default: v = !leftRule ? T{0} : (k == 0 ? T{0} : Ops::Neg(x[k - 1])); break;
    }
    mid[-1 - k] = v;
  }
  for (int32_t k = 0; k < g.padR; ++k) {
    T v;
    switch (mode) {
      case Mirroring::kSymmetric: v = x[n - 1 - k]; break;
      case Mirroring::kAntisymmetric: v = Ops::Neg(x[n - 1 - k]); break;
      default: {
        int32_t src = n - 2 - k;  // src -1 is the zero left of the signal
        v = !rightRule || src < 0 ? T{0} : Ops::Neg(x[src]);
        break;
      }
    }
    mid[n + k] = v;
  }
}

// Filters the padded signal at positions 0, step, 2·step and so on below n, writing ceil(n / step)
// outputs. Each output is the wrapped sum of filter[t] times the sample (t - L)·d + offset away,
// scaled down by shift. An invalid argument leaves out unwritten.
template <typename Ops>
void Analysis(const typename Ops::T* in, int32_t n, typename Ops::T* out, const int32_t* filter, int32_t L,
              int32_t R, int32_t d, int32_t shift, int32_t step, typename Ops::T* work) {
  Geometry g;
  if (!CheckArgs(in, n, out, filter, L, R, d, shift, step, Ops::kMaxShift, &g, "convolve_analysis")) return;
  Extend<Ops>(in, n, g, Mirroring::kSymmetric, false, false, work);
  const typename Ops::T* mid = work + g.padL;
  int32_t k = 0;
  for (int32_t pos = 0; pos < n; pos += step, ++k) {
    typename Ops::T sum = 0;
    for (int32_t t = 0; t <= L + R; ++t) sum = Ops::Add(sum, Ops::Mul(mid[pos + (t - L) * d + g.offset], filter[t]));
    out[k] = Ops::Round(sum, shift);
  }
}

// Runs the same dilated filter at every one of the n positions. The padding depends on the filter
// shape, so asymmetric filters are extended with sign-flipped ends.
template <typename Ops>
void Synthesis(const typename Ops::T* in, int32_t n, typename Ops::T* out, const int32_t* filter, int32_t L,
               int32_t R, int32_t d, int32_t shift, typename Ops::T* work) {
  Geometry g;
  if (!CheckArgs(in, n, out, filter, L, R, d, shift, 1, Ops::kMaxShift, &g, "convolve_synthesis")) return;
  // Equal sides mirror symmetrically. With unequal sides, d ≥ 2 gives a nonzero offset and an
  // antisymmetric extension, while d = 1 gives offset 0 and the shifted difference extension.
  Mirroring mode = L == R ? Mirroring::kSymmetric
                          : (g.offset != 0 ? Mirroring::kAntisymmetric : Mirroring::kDifference);
  Extend<Ops>(in, n, g, mode, L > 0, R > 0, work);
  const typename Ops::T* mid = work + g.padL;
  for (int32_t i = 0; i < n; ++i) {
    typename Ops::T sum = 0;
    for (int32_t t = 0; t <= L + R; ++t) sum = Ops::Add(sum, Ops::Mul(mid[i + (t - L) * d + g.offset], filter[t]));
    out[i] = Ops::Round(sum, shift);
  }
}

}  // namespace

// Each call of this width works in the same global buffer, convolve_analysis_working_memory_32.
void convolve_analysis(const int32_t* in, int32_t n, int32_t* out, const int32_t* filter, int32_t L, int32_t R,
                       int32_t dilation, int32_t shift, int32_t step) {
  Analysis<Ops32>(in, n, out, filter, L, R, dilation, shift, step, convolve_analysis_working_memory_32);
}

void convolve_analysis(const int64_t* in, int32_t n, int64_t* out, const int32_t* filter, int32_t L, int32_t R,
                       int32_t dilation, int32_t shift, int32_t step) {
  Analysis<Ops64>(in, n, out, filter, L, R, dilation, shift, step, convolve_analysis_working_memory_64);
}

void convolve_synthesis(const int32_t* in, int32_t n, int32_t* out, const int32_t* filter, int32_t L, int32_t R,
                        int32_t dilation, int32_t shift) {
  Synthesis<Ops32>(in, n, out, filter, L, R, dilation, shift, convolve_synthesis_working_memory_32);
}

void convolve_synthesis(const int64_t* in, int32_t n, int64_t* out, const int32_t* filter, int32_t L, int32_t R,
                        int32_t dilation, int32_t shift) {
  Synthesis<Ops64>(in, n, out, filter, L, R, dilation, shift, convolve_synthesis_working_memory_64);
}

// Widens the value and uses the 64-bit form.
int32_t findlog2(int32_t value) { return findlog2(static_cast<int64_t>(value)); }

// Returns floor(log2(value)) for positive input, for example 1 → 0, 8 → 3, 9 → 3. Zero and
// negative input both return 0.
int32_t findlog2(int64_t value) {
  if (value < 0) return 0;
  int32_t r = -1;
  do {
    ++r;
    value >>= 1;
  } while (value != 0);
  return r;
}
