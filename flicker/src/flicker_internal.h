// Process-wide state, working memory and small helpers shared by the
// flicker sources. Nothing here is exported.
#pragma once

#include <stdint.h>

#include "checked_math.h"
#include "flicker_detect.h"
#include "flicker_signal.h"
#include "qvn_platform_log.h"

// Hidden visibility lets the flicker sources share these symbols at link time while keeping them
// out of the library's dynamic symbol table.
#define FLK_HIDDEN __attribute__((visibility("hidden")))

#define FLK_TAG "[FLICKER Alg] "
#define FLK_SEQ_TAG "Flicker"

#define FLK_LOGD(...) platform_log_print('D', FLK_TAG, __VA_ARGS__)
// Each error line carries the calling function and source line. The GNU ##__VA_ARGS__ form drops
// the trailing comma when a message has no arguments.
#define FLK_LOGE(fmt, ...) \
  platform_log_print('E', FLK_TAG, "[%s()] Err: %5d:, " fmt, __func__, __LINE__, ##__VA_ARGS__)

namespace flk {

// This is the number of candidate frequencies. g_flickerFreq has this many entries, and the tests
// pass powers arrays of nine entries.
constexpr int kCandidates = 9;
constexpr int kMaxWindows = FLICKER_MAX_WINDOWS;
// These are the capacities of the static buffers below. kHalfMax also bounds n in both exhaustive
// searches, because they write decimated vectors and per-shift rows of that length. kPadMax is 100
// entries longer than a kWinMax window.
constexpr int kSelMax = 6000;
constexpr int kWinMax = 2000;
constexpr int kHalfMax = 1000;
constexpr int kPadMax = 2100;
// The ring holds past frame scores. Its size caps how many frames the decision can wait for: the
// decision tests show a larger minPastFrames clamped to it.
constexpr int kRingSize = FLICKER_MAX_PAST_FRAMES;

// Configuration.
extern int32_t g_flickerFreq[kCandidates] FLK_HIDDEN;
extern int32_t flickerGradThreshold FLK_HIDDEN;
extern int32_t flickerSearchRange FLK_HIDDEN;
extern int32_t g_maxPastFrames FLK_HIDDEN;
extern int32_t minPastFrames FLK_HIDDEN;
extern int32_t EV50_L50[4] FLK_HIDDEN;
extern int32_t EV50_L60[4] FLK_HIDDEN;
extern int32_t EV60_L50[4] FLK_HIDDEN;
extern int32_t EV60_L60[4] FLK_HIDDEN;
extern int32_t EV50_thresholds[2] FLK_HIDDEN;
extern int32_t EV60_thresholds[2] FLK_HIDDEN;
extern int32_t freq_feature_index[2] FLK_HIDDEN;

// Tables.
extern int32_t iOutputLog FLK_HIDDEN;
// These stay null until initialisation allocates them, and TablesReady tests for that.
extern int32_t* flickerCosTable FLK_HIDDEN;
extern int32_t* flickerSinTable FLK_HIDDEN;
extern int32_t* flickerLogTable FLK_HIDDEN;
extern int32_t flickerTableLen FLK_HIDDEN;
extern int32_t flickerLogRange FLK_HIDDEN;

// All three tables must be present. LogLookup indexes flickerLogTable without checking, so callers
// test this first, as exhaust_search_fine does.
inline bool TablesReady() {
  return flickerCosTable != nullptr && flickerSinTable != nullptr && flickerLogTable != nullptr;
}

// Working memory.
extern int32_t cvector_prev_sel_working_memory[kSelMax] FLK_HIDDEN;
extern int32_t cvector_current_sel_working_memory[kSelMax] FLK_HIDDEN;
extern int32_t cvector_out_working_memory[kSelMax] FLK_HIDDEN;
extern int32_t grad_current_working_memory[kHalfMax] FLK_HIDDEN;
extern int32_t grad_prev_working_memory[kHalfMax] FLK_HIDDEN;
extern int32_t cvector_current_full_working_memory[kWinMax] FLK_HIDDEN;
extern int32_t cvector_prev_full_working_memory[kWinMax] FLK_HIDDEN;
extern int32_t cvector_current_working_memory[kHalfMax] FLK_HIDDEN;
extern int32_t cvector_prev_working_memory[kHalfMax] FLK_HIDDEN;
extern int32_t convolve_analysis_working_memory_32[kPadMax] FLK_HIDDEN;
extern int32_t avector_out_working_memory[kSelMax] FLK_HIDDEN;
extern int32_t ovector_out_working_memory[kSelMax] FLK_HIDDEN;
extern int32_t cvector_out1_working_memory[kWinMax] FLK_HIDDEN;
extern int32_t ovector_out1_working_memory[kWinMax] FLK_HIDDEN;
// This holds ten rows of kHalfMax entries. exhaust_search_fine writes the log-ratio row of shift j
// at offset j * kHalfMax and returns pointers into it, so those rows hold only until the next call
// rewrites them.
extern int32_t cvector_out_test_working_memory[10 * kHalfMax] FLK_HIDDEN;
extern int32_t* cvector_out_test_ptr_array[10] FLK_HIDDEN;
extern int32_t cvector_out_test_length_working_memory[10] FLK_HIDDEN;
// These hold the smoothed, decimated current and previous vectors of exhaust_search. Their length
// nd never exceeds n, and n is checked against kHalfMax.
extern int32_t cvector_current_down_working_memory[kHalfMax] FLK_HIDDEN;
extern int32_t cvector_prev_down_working_memory[kHalfMax] FLK_HIDDEN;
extern int64_t flicker_despike_working_memory_h1[kWinMax] FLK_HIDDEN;
extern int64_t flicker_despike_working_memory_h2[kWinMax] FLK_HIDDEN;
extern int64_t flicker_despike_working_memory_h3[kWinMax] FLK_HIDDEN;
extern int64_t flicker_despike_working_memory_input1[kWinMax] FLK_HIDDEN;
// exhaust_search also writes the decimated peak masks of the current and previous frame into l1
// and l2, replacing whatever despike data they held.
extern int64_t flicker_despike_working_memory_l1[kWinMax] FLK_HIDDEN;
extern int64_t flicker_despike_working_memory_l2[kWinMax] FLK_HIDDEN;
extern int64_t flicker_despike_working_memory_l3[kWinMax] FLK_HIDDEN;
extern int64_t flicker_despike_working_memory_h2r[kWinMax] FLK_HIDDEN;
extern int64_t flicker_despike_working_memory_h3r[kWinMax] FLK_HIDDEN;
extern int64_t flicker_despike_working_memory_l1r[kWinMax] FLK_HIDDEN;
extern int64_t flicker_despike_working_memory_l2r[kWinMax] FLK_HIDDEN;
extern int64_t flicker_despike_working_memory_l3r[kWinMax] FLK_HIDDEN;
extern int32_t flicker_despike_working_memory_h_tmp[kWinMax] FLK_HIDDEN;
extern int32_t flicker_despike_working_memory_h_mask[kWinMax] FLK_HIDDEN;
extern int64_t convolve_analysis_working_memory_64[kPadMax] FLK_HIDDEN;
extern int64_t convolve_synthesis_working_memory_64[kPadMax] FLK_HIDDEN;
extern int32_t convolve_synthesis_working_memory_32[kPadMax] FLK_HIDDEN;

// Checked arithmetic of the shared header.
using camera_math::SaturatingCast;
using camera_math::SaturatingMultiply;
using camera_math::WrappingCast;

// Wrapping 32-bit arithmetic.
inline int32_t AddW(int32_t a, int32_t b) {
  // The sum is done on unsigned values, where overflow wraps modulo 2^32 by definition.
  // WrappingCast then turns the bits back into an int32_t.
  return WrappingCast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t SubW(int32_t a, int32_t b) {
  return WrappingCast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t MulW(int32_t a, int32_t b) {
  return WrappingCast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
// The 64-bit helpers take the same unsigned route and convert back with a plain cast.
inline int64_t Mul64W(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
inline int64_t Add64W(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

// Rounding shift with an exact half away from zero, in the value's width.
inline int32_t RShift32(int32_t v, int s) {
  if (s <= 0) return v;
  // Adding 2^(s-1), one less for negative values, and then shifting arithmetically rounds halves
  // away from zero. With s = 2, 6 becomes (6 + 2) >> 2 = 2, -6 becomes (-6 + 1) >> 2 = -2, and -5
  // becomes -4 >> 2 = -1. s must stay below the value's width.
  uint32_t bias = (1u << (s - 1)) - (v < 0 ? 1u : 0u);
  return WrappingCast<int32_t>(static_cast<uint32_t>(v) + bias) >> s;
}
inline int64_t RShift64(int64_t v, int s) {
  if (s <= 0) return v;
  uint64_t bias = (uint64_t{1} << (s - 1)) - (v < 0 ? 1u : 0u);
  return static_cast<int64_t>(static_cast<uint64_t>(v) + bias) >> s;
}

inline int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }

// Half-sample symmetric index into n samples (folds repeatedly for short
// signals; equals the single mirror whenever the padding fits).
inline int32_t Mirror(int32_t i, int32_t n) {
  // With fewer than two samples every index maps to 0. For n = 4 the period is 8, so -1 maps to 0,
  // -2 to 1, 4 to 3 and 9 to 1: each edge sample repeats once.
  if (n <= 1) return 0;
  int32_t period = 2 * n;
  i %= period;
  if (i < 0) i += period;
  return i < n ? i : period - 1 - i;
}

// Interpolated log-table lookup; the tables must exist.
inline int32_t LogLookup(int32_t x) {
  // x is clamped to 0..flickerLogRange and split into entry x >> 4 and a sixteenth x & 15, then
  // the two neighbouring entries are blended. For example, x = 40 gives (T[2] * 8 + T[3] * 8) >>
  // 4. At the top of the range entry (flickerLogRange >> 4) + 1 is read, so the table needs at
  // least (flickerLogRange >> 4) + 2 entries.
  if (x < 0) x = 0;
  if (x > flickerLogRange) x = flickerLogRange;
  int32_t e = x >> 4;
  int32_t f = x & 15;
  return (flickerLogTable[e] * (16 - f) + flickerLogTable[e + 1] * f) >> 4;
}
// This is the difference of two table logs, the log of cur / prev in table units.
inline int32_t LogRatio(int32_t cur, int32_t prev) { return LogLookup(cur) - LogLookup(prev); }

// Peak mask with a 64-bit threshold; `sony` selects the non-strict test and
// the single-sample mask.
int32_t FindPeaks(const int32_t* signal, int32_t n, int64_t threshold, int64_t* mask, bool sony) FLK_HIDDEN;

// Plain generic estimate without argument checks (tables present, length
// within the table).
void ComputeFreqPlain(const int32_t* signal, int32_t length, int32_t* powers) FLK_HIDDEN;

// Generic table length for a column length.
int32_t GenericTableLength(int32_t columnLen) FLK_HIDDEN;

}  // namespace flk
