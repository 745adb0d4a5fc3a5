// Wavelet despiking of the log-ratio signals.
#include "flicker_internal.h"

using namespace flk;

namespace {

constexpr int32_t kMinGeneric = 14;  // widest mirror: level-3 detail synthesis
constexpr int32_t kMinSony = 7;      // level-2 detail synthesis
// SONY inputs are clamped to ±100 before decomposition.
constexpr int32_t kSonyClamp = 100;
// Level-1 detail magnitude at or above which a SONY sample is treated as a spike.
constexpr int64_t kSonySpike = 51;
// Smoothed cross-scale product magnitude at or above which the coarser details are dropped.
constexpr int64_t kMaskThreshold = 225;

// Every level keeps n samples; callers double the dilation per level (1, 2, 4) instead of
// decimating.
void Decompose(const int64_t* in, int32_t n, int32_t dilation, int64_t* detail, int64_t* smooth) {
  convolve_analysis(in, n, detail, flicker_filter_h, 0, 1, dilation, 0, 1);
  convolve_analysis(in, n, smooth, flicker_filter_s, 2, 2, dilation, 0, 1);
}

// out = R(S(smooth) + Q(detail), 8) at one level.
void Rebuild(const int64_t* smooth, const int64_t* detail, int32_t n, int32_t dilation, int64_t* smoothSyn,
             int64_t* detailSyn, int64_t* out) {
  // The inverse of one Decompose level at the same dilation. The two synthesis buffers are scratch
  // space, overwritten on each call.
  convolve_synthesis(smooth, n, smoothSyn, flicker_filter_s, 2, 2, dilation, 0);
  convolve_synthesis(detail, n, detailSyn, flicker_filter_q, 4, 3, dilation, 0);
  for (int32_t i = 0; i < n; ++i) out[i] = RShift64(Add64W(smoothSyn[i], detailSyn[i]), 8);
}

bool CheckArgs(const int32_t* in, const int32_t* out, int32_t n, const char* who) {
  // An empty input returns without logging and leaves out untouched.
  if (n < 1) return false;
  if (in == nullptr || out == nullptr || n > kWinMax) {
    platform_log_print('E', FLK_TAG, "[%s()] Err: %5d:, bad arguments (n %d, at most %d)\n", who, __LINE__, n,
                       kWinMax);
    return false;
  }
  return true;
}

}  // namespace

void flicker_despike(const int32_t* in, int32_t* out, int32_t n) {
  if (!CheckArgs(in, out, n, "flicker_despike")) return;
  // Inputs shorter than the widest mirrored filter are copied unchanged.
  if (n < kMinGeneric) {
    for (int32_t i = 0; i < n; ++i) out[i] = in[i];
    return;
  }
  int64_t* l0 = flicker_despike_working_memory_input1;
  int64_t* h1 = flicker_despike_working_memory_h1;
  int64_t* h2 = flicker_despike_working_memory_h2;
  int64_t* h3 = flicker_despike_working_memory_h3;
  int64_t* l1 = flicker_despike_working_memory_l1;
  int64_t* l2 = flicker_despike_working_memory_l2;
  int64_t* l3 = flicker_despike_working_memory_l3;
  for (int32_t i = 0; i < n; ++i) l0[i] = in[i];
  Decompose(l0, n, 1, h1, l1);
  Decompose(l1, n, 2, h2, l2);
  Decompose(l2, n, 4, h3, l3);

  int32_t* m = flicker_despike_working_memory_h_tmp;
  int32_t* mask = flicker_despike_working_memory_h_mask;
  // Multiplying level-1 and level-2 details makes values large where a feature shows at both
  // scales. The filtered product then zeroes levels 2 and 3 at those samples.
  for (int32_t i = 0; i < n; ++i) m[i] = MulW(static_cast<int32_t>(h1[i]), static_cast<int32_t>(h2[i]));
  convolve_analysis(m, n, mask, flicker_filter_s2, 4, 4, 1, 9, 1);
  for (int32_t i = 0; i < n; ++i) {
    if (Abs64(mask[i]) >= kMaskThreshold) {
      h2[i] = 0;
      h3[i] = 0;
    }
  }

  int64_t* l2r = flicker_despike_working_memory_l2r;
  int64_t* l1r = flicker_despike_working_memory_l1r;
  int64_t* l0r = flicker_despike_working_memory_l3r;
  int64_t* smoothSyn = flicker_despike_working_memory_h3r;
  int64_t* detailSyn = flicker_despike_working_memory_h2r;
  Rebuild(l3, h3, n, 4, smoothSyn, detailSyn, l2r);
  Rebuild(l2r, h2, n, 2, smoothSyn, detailSyn, l1r);
  // The finest detail is left out: level 1 is rebuilt from its smooth part.
  convolve_synthesis(l1r, n, smoothSyn, flicker_filter_s, 2, 2, 1, 0);
  for (int32_t i = 0; i < n; ++i) {
    l0r[i] = RShift64(smoothSyn[i], 8);
    out[i] = static_cast<int32_t>(l0r[i]);
  }
}

void flicker_despike_SONY(const int32_t* in, int32_t* out, int32_t n) {
  if (!CheckArgs(in, out, n, "flicker_despike_SONY")) return;
  int64_t* l0 = flicker_despike_working_memory_input1;
  for (int32_t i = 0; i < n; ++i) {
    int32_t v = in[i];
    // For example, 250 becomes 100 and -300 becomes -100.
    l0[i] = v < -kSonyClamp ? -kSonyClamp : (v > kSonyClamp ? kSonyClamp : v);
  }
  // Short inputs come back clamped but not filtered.
  if (n < kMinSony) {
    for (int32_t i = 0; i < n; ++i) out[i] = static_cast<int32_t>(l0[i]);
    return;
  }
  int64_t* h1 = flicker_despike_working_memory_h1;
  int64_t* h2 = flicker_despike_working_memory_h2;
  int64_t* l1 = flicker_despike_working_memory_l1;
  int64_t* l2 = flicker_despike_working_memory_l2;
  Decompose(l0, n, 1, h1, l1);
  Decompose(l1, n, 2, h2, l2);
  for (int32_t i = 0; i < n; ++i) {
    if (Abs64(h1[i]) >= kSonySpike) {
      h1[i] = 0;
      h2[i] = 0;
    }
  }
  int64_t* l1r = flicker_despike_working_memory_l1r;
  int64_t* l0r = flicker_despike_working_memory_l2r;
  int64_t* smoothSyn = flicker_despike_working_memory_h3r;
  int64_t* detailSyn = flicker_despike_working_memory_h2r;
  Rebuild(l2, h2, n, 2, smoothSyn, detailSyn, l1r);
  // Unlike the generic path, the level-1 detail is kept, with its spikes zeroed.
  Rebuild(l1r, h1, n, 1, smoothSyn, detailSyn, l0r);
  for (int32_t i = 0; i < n; ++i) out[i] = static_cast<int32_t>(l0r[i]);
}
