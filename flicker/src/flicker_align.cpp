// Frame alignment: registers the current frame against the previous one
// window by window and measures the log ratio at the candidate frequencies.
#include <stdio.h>

#include "flicker_internal.h"

using namespace flk;

namespace {

// Sentinel left in lay.offset for a window that never reached the fine search; the spread check
// after the window loop skips entries equal to it.
constexpr int32_t kNotAligned = -100;
// The fine search index is centred on the coarse offset, so fine = coarse + index - 3: index 3
// keeps the coarse offset, and coarse 5 with index 1 gives 3.
constexpr int32_t kFineShifts = 7;

// Per-window bookkeeping for the aligned output. offset holds the window's fine offset or
// kNotAligned. slot is how many samples the window takes in the aligned buffers, and stays 0 for
// skipped or rejected windows. gap is the signed shortfall full - len, with its sign following the
// offset. slot and gap go to flicker_interpolation and the robust frequency step.
struct Layout {
  int32_t offset[kMaxWindows];
  int32_t gap[kMaxWindows];
  int32_t slot[kMaxWindows];
};

bool CheckAlignArgs(const int32_t* cur, const int32_t* prev, int32_t windowCount, int32_t windowLength,
                    int32_t total, const int32_t* powers, int32_t maxLength, int64_t maxSignal, const char* who) {
  if (cur == nullptr || prev == nullptr || powers == nullptr) {
    platform_log_print('E', FLK_TAG, "[%s()] Err: %5d:, null arguments\n", who, __LINE__);
    return false;
  }
  if (!TablesReady()) {
    platform_log_print('E', FLK_TAG, "[%s()] Err: %5d:, no tables: initialise first\n", who, __LINE__);
    return false;
  }
  // The product is taken in 64 bits so that a large count times length cannot wrap before it is
  // compared with kSelMax.
  const int64_t selected = static_cast<int64_t>(windowCount) * windowLength;
  if (windowCount < 1 || windowCount > kMaxWindows || windowLength < 1 || windowLength > maxLength || total < 0 ||
      total > selected || selected > kSelMax) {
    platform_log_print('E', FLK_TAG, "[%s()] Err: %5d:, frame %d x %d (%d samples) beyond the limits\n", who,
                       __LINE__, windowCount, windowLength, total);
    return false;
  }
  // maxSignal is the longest signal that will index the tables. The generic caller passes
  // windowCount times the per-window quarter length; the SONY caller passes 2 * total - 1.
  if (maxSignal > kWinMax || maxSignal > flickerTableLen) {
    platform_log_print('E', FLK_TAG, "[%s()] Err: %5d:, signal of %lld samples exceeds %d (table length %d)\n", who,
                       __LINE__, static_cast<long long>(maxSignal), kWinMax, flickerTableLen);
    return false;
  }
  return true;
}

// Clears the outputs and checks that the exposure did not jump.
bool ExposureStable(const int32_t* cur, const int32_t* prev, int32_t total, int32_t* powers, int32_t& aeStable,
                    int32_t& registered) {
  // Zeroes the powers and sets both flags to 1 first, so a stable frame leaves them valid and an
  // unstable one returns all-zero powers with only aeStable cleared.
  for (int k = 0; k < kCandidates; ++k) powers[k] = 0;
  aeStable = 1;
  registered = 1;
  int64_t sc = 0, sp = 0;
  for (int32_t i = 0; i < total; ++i) {
    sc += cur[i];
    sp += prev[i];
  }
  // Accepts 0.7 <= sc/sp <= 1.4 with both sums nonzero. With sp = 100, sc = 130 passes (650 <= 700
  // and 700 <= 1300); sc = 150 fails because 750 > 700.
  if (5 * sc <= 7 * sp && 7 * sp <= 10 * sc && sc != 0 && sp != 0) return true;
  aeStable = 0;
  if (iOutputLog != 0) FLK_LOGD("frame AE unstable\n");
  return false;
}

// Half-band decimation with mirrored ends; returns ceil(n / 2).
int32_t Decimate(const int32_t* x, int32_t n, int32_t* y) {
  // Filters only the even positions 2i, with Mirror folding the taps that fall outside 0..n-1 back
  // inside. For n = 5 it writes outputs for positions 0, 2 and 4 and returns 3.
  int32_t m = 0;
  for (int32_t i = 0; 2 * i < n; ++i, ++m) {
    int32_t s = 0;
    for (int32_t k = 0; k < 5; ++k) s = AddW(s, MulW(x[Mirror(2 * i + k - 2, n)], flicker_filter_s[k]));
    y[i] = RShift32(s, 4);
  }
  return m;
}

// g[i] = y[i-1] - y[i+1] with the ends repeated.
void Gradient(const int32_t* y, int32_t m, int32_t* g) {
  // A one-sample input gives g[0] = y[0] - y[0] = 0. A falling signal gives positive values.
  for (int32_t i = 0; i < m; ++i) {
    int32_t left = y[i > 0 ? i - 1 : 0];
    int32_t right = y[i + 1 < m ? i + 1 : m - 1];
    g[i] = SubW(left, right);
  }
}

// Largest spread of window offsets the generic path tolerates: 3 * range / 8 once 3 * range
// exceeds 71, otherwise 8. Range 32 gives 96 >> 3 = 12, range 20 gives 8, and range 24 gives 9.
int32_t SpreadLimitGeneric() {
  int64_t triple = 3 * static_cast<int64_t>(flickerSearchRange);
  return triple > 71 ? static_cast<int32_t>(triple >> 3) : 8;
}

// Checks the slot bookkeeping; returns the length to use.
int32_t CheckSlots(const Layout& lay, int32_t windowCount, int32_t c) {
  // The slot widths, zero for skipped and rejected windows, should add up to c, the number of
  // samples written to the aligned buffers. On a mismatch the message is printed but the sum is
  // still returned, and it becomes the despike length.
  int32_t sum = 0;
  for (int32_t w = 0; w < windowCount; ++w) sum += lay.slot[w];
  if (sum != c) {
    printf("code error in computing window size!!");
    if (iOutputLog != 0) FLK_LOGD("code error in computing window size!!\n");
  }
  return sum;
}

// Places an aligned candidate of len samples in window w's slot at c.
int32_t PlaceSlot(Layout* lay, int32_t w, int32_t windowCount, int32_t offset, int32_t full, int32_t len,
                  int32_t c, int32_t* position) {
  // The gap is recorded as ±(full - len) in every case, even when the slot is narrowed to len.
  int32_t gap = full - len;
  // A non-first window with a nonnegative offset takes a full slot with the candidate at its right
  // end, leaving a leading gap. A first window with a nonnegative offset, or a last window with a
  // negative one, takes only len samples. Any other window takes a full slot with the candidate at
  // its start. Example: full 10, len 8, offset 2, w = 1 writes at c + 2 with slot 10 and gap 2.
  lay->gap[w] = offset < 0 ? -gap : gap;
  const bool last = w == windowCount - 1;
  if (w != 0 && offset >= 0) {
    *position = c + (full - len);
    lay->slot[w] = full;
  } else if ((w == 0 && offset >= 0) || (last && offset < 0)) {
    *position = c;
    lay->slot[w] = len;
  } else {
    *position = c;
    lay->slot[w] = full;
  }
  return lay->slot[w];
}

}  // namespace

void align_flicker(int32_t* cur, int32_t* prev, int32_t windowCount, int32_t windowLength, int32_t total,
                   int32_t* powers, int32_t& aeStable, int32_t& registered) {
  // Length of one window after decimation and taking every second sample, ceil(ceil(L / 2) / 2). L
  // = 10 gives (5 + 1) / 2 = 3.
  const int64_t quarter = (((static_cast<int64_t>(windowLength) + 1) / 2) + 1) / 2;
  if (!CheckAlignArgs(cur, prev, windowCount, windowLength, total, powers, kWinMax, windowCount * quarter,
                      "align_flicker")) {
    // After argument failure the powers are zeroed and both flags are cleared. This is the only
    // path on which align_flicker returns registered = 0.
    if (powers != nullptr) {
      for (int k = 0; k < kCandidates; ++k) powers[k] = 0;
    }
    aeStable = 0;
    registered = 0;
    return;
  }
  if (!ExposureStable(cur, prev, total, powers, aeStable, registered)) return;
  // avector holds the unaligned log ratios of all windows back to back, indexed by a.
  for (int32_t i = 0; i < kSelMax; ++i) avector_out_working_memory[i] = 0;

  const int64_t edgeThreshold = 2 * static_cast<int64_t>(flickerGradThreshold);
  Layout lay = {};
  // a indexes the unaligned buffer and c indexes the aligned buffers (cvector/ovector). c advances
  // only for windows that are accepted or flat.
  int32_t a = 0;
  int32_t c = 0;
  for (int32_t w = 0; w < windowCount; ++w) {
    lay.offset[w] = kNotAligned;
    const int32_t begin = w * windowLength;
    // The last window may be short: with total 25 and L 10, window 2 gets n = 5.
    const int32_t n = total - begin < windowLength ? total - begin : windowLength;
    // An empty window appends nothing, keeps slot 0 and keeps the sentinel offset.
    if (n < 1) continue;
    for (int32_t i = 0; i < n; ++i) {
      cvector_current_full_working_memory[i] = cur[begin + i];
      cvector_prev_full_working_memory[i] = prev[begin + i];
    }
    const int32_t m = Decimate(cvector_current_full_working_memory, n, cvector_current_working_memory);
    Decimate(cvector_prev_full_working_memory, n, cvector_prev_working_memory);
    Gradient(cvector_current_working_memory, m, grad_current_working_memory);
    Gradient(cvector_prev_working_memory, m, grad_prev_working_memory);

    // One log-ratio sample per second decimated sample: m = 5 gives 3 and m = 4 gives 2.
    const int32_t k = m == 1 ? 1 : (m + 1) / 2;
    int32_t* unaligned = avector_out_working_memory + a;
    for (int32_t j = 0; j < k; ++j) {
      unaligned[j] = LogRatio(cvector_current_working_memory[2 * j], cvector_prev_working_memory[2 * j]);
    }
    // A zero peak count in either frame marks the window flat. The peak buffers are the despike
    // scratch arrays, which are used again only after this loop.
    int32_t edgesCur = FindPeaks(grad_current_working_memory, m, edgeThreshold, flicker_despike_working_memory_h1, false);
    int32_t edgesPrev = FindPeaks(grad_prev_working_memory, m, edgeThreshold, flicker_despike_working_memory_h2, false);

    bool flat = edgesCur == 0 || edgesPrev == 0;
    int32_t coarse = 0;
    if (!flat) {
      int32_t flatFlag = 0;
      coarse = exhaust_search(cvector_current_working_memory, cvector_prev_working_memory,
                              flicker_despike_working_memory_h1, flicker_despike_working_memory_h2, m,
                              flickerSearchRange, 1, 2, windowLength, &flatFlag);
      // Writes the unaligned ratios at c before the window's outcome is known. If the window is
      // then rejected, c does not advance and the next window overwrites them.
      for (int32_t j = 0; j < k; ++j) ovector_out_working_memory[c + j] = unaligned[j];
      flat = flatFlag == 1;
    }
    // A flat window goes in unshifted: both aligned buffers take the unaligned ratios, with a
    // k-wide slot and no gap.
    if (flat) {
      for (int32_t j = 0; j < k; ++j) {
        cvector_out_working_memory[c + j] = unaligned[j];
        ovector_out_working_memory[c + j] = unaligned[j];
      }
      lay.slot[w] = k;
      lay.gap[w] = 0;
      c += k;
      if (iOutputLog != 0) FLK_LOGD("window %d is flat\n", w + 1);
    } else if (Abs64(coarse) > flickerSearchRange) {
      registered = 0;
      if (iOutputLog != 0) {
        FLK_LOGD("window %d is aligned with offset %d\n", w + 1, coarse);
        FLK_LOGD("window %d cannot be aligned reliably\n", w + 1);
      }
    } else {
      int32_t index = 0;
      exhaust_search_fine(cvector_current_working_memory, cvector_prev_working_memory,
                          flicker_despike_working_memory_h1, flicker_despike_working_memory_h2, m, flickerSearchRange,
                          1, 1, 2, windowLength, coarse, &index, cvector_out_test_ptr_array,
                          cvector_out_test_length_working_memory);
      // The fine offset is stored before its range check, so a rejected fine offset still counts
      // in the spread below.
      const int32_t fine = coarse + index - (kFineShifts / 2);
      lay.offset[w] = fine;
      if (Abs64(fine) > flickerSearchRange) {
        registered = 0;
        if (iOutputLog != 0) FLK_LOGD("window %d cannot be aligned reliably\n", w + 1);
      } else {
        // The selected candidate from the fine search supplies both the samples and their count,
        // which PlaceSlot fits into a k-wide slot.
        const int32_t len = cvector_out_test_length_working_memory[index];
        int32_t position = c;
        c += PlaceSlot(&lay, w, windowCount, fine, k, len, c, &position);
        const int32_t* candidate = cvector_out_test_ptr_array[index];
        for (int32_t j = 0; j < len; ++j) cvector_out_working_memory[position + j] = candidate[j];
      }
    }
    // a advances by k for every non-empty window, whether flat, rejected or aligned, so the
    // unaligned signal always covers the whole frame.
    a += k;
  }

  int32_t lo = 0, hi = 0;
  bool any = false;
  for (int32_t w = 0; w < windowCount; ++w) {
    if (lay.offset[w] == kNotAligned) continue;
    if (!any || lay.offset[w] < lo) lo = lay.offset[w];
    if (!any || lay.offset[w] > hi) hi = lay.offset[w];
    any = true;
  }
  // Windows whose offsets differ too much are treated as misregistered. With range 32, offsets -3
  // and 6 give a spread of 9 < 12 and pass.
  if (any && hi - lo >= SpreadLimitGeneric()) registered = 0;

  // Fallback: powers are computed from the despiked unaligned signal of length a. registered is
  // set back to 1, so the caller sees a valid frame.
  if (registered == 0) {
    if (iOutputLog != 0) FLK_LOGD("frame can't be registered reliably\n");
    registered = 1;
    flicker_despike(avector_out_working_memory, ovector_out1_working_memory, a);
    ComputeFreqPlain(ovector_out1_working_memory, a, powers);
    return;
  }
  // The aligned length is the sum of the slots, and the interpolation fills each slot's gap in
  // place before despiking.
  const int32_t length = CheckSlots(lay, windowCount, c);
  flicker_interpolation(cvector_out_working_memory, lay.slot, lay.gap, windowCount);
  flicker_interpolation(ovector_out_working_memory, lay.slot, lay.gap, windowCount);
  flicker_despike(cvector_out_working_memory, cvector_out1_working_memory, length);
  flicker_despike(ovector_out_working_memory, ovector_out1_working_memory, length);
  flicker_compute_freq_robust(cvector_out1_working_memory, ovector_out1_working_memory, windowCount, lay.slot,
                              powers);
}

void align_flicker_SONY(int32_t* cur, int32_t* prev, int32_t windowCount, int32_t windowLength, int32_t dataScale,
                        int32_t total, int32_t* powers, int32_t& aeStable, int32_t& registered) {
  // Upsampling gives 2n samples per window and 2n - 1 for the last, so a ends at 2 * total - 1.
  // With total 30 and L 10 that is 20 + 20 + 19 = 59.
  const int64_t upsampled = 2 * static_cast<int64_t>(total) - 1;
  if (!CheckAlignArgs(cur, prev, windowCount, windowLength, total, powers, FLICKER_MAX_WINDOW_LENGTH_SONY,
                      upsampled, "align_flicker_SONY")) {
    if (powers != nullptr) {
      for (int k = 0; k < kCandidates; ++k) powers[k] = 0;
    }
    aeStable = 0;
    registered = 0;
    return;
  }
  if (!ExposureStable(cur, prev, total, powers, aeStable, registered)) return;
  for (int32_t i = 0; i < kSelMax; ++i) avector_out_working_memory[i] = 0;

  // The threshold scales with dataScale, matching the scaling of the selected samples.
  const int64_t edgeThreshold = (static_cast<int64_t>(flickerGradThreshold) * dataScale) / 2;
  Layout lay = {};
  int32_t a = 0;
  int32_t c = 0;
  int32_t* cu = cvector_current_working_memory;
  int32_t* pu = cvector_prev_working_memory;
  for (int32_t w = 0; w < windowCount; ++w) {
    // Offsets start at 0 rather than a sentinel, so flat and rejected windows count as 0 in the
    // spread, which therefore always includes 0.
    lay.offset[w] = 0;
    const int32_t begin = w * windowLength;
    const int32_t n = total - begin < windowLength ? total - begin : windowLength;
    if (n < 1) continue;
    const bool lastWindow = begin + n >= total;
    for (int32_t i = 0; i < n; ++i) {
      cvector_current_full_working_memory[i] = cur[begin + i];
      cvector_prev_full_working_memory[i] = prev[begin + i];
    }
    // Linear upsampling by two; the last sample bridges to the next window.
    const int32_t* xc = cvector_current_full_working_memory;
    // Example: xc = {4, 8} with n = 2 gives cu = {4, 6, 8} and u = 3. A window that is not last
    // appends (8 + next) / 2 and gets u = 4.
    const int32_t* xp = cvector_prev_full_working_memory;
    cu[0] = xc[0];
    pu[0] = xp[0];
    for (int32_t i = 1; i < n; ++i) {
      cu[2 * i] = xc[i];
      pu[2 * i] = xp[i];
      cu[2 * i - 1] = AddW(xc[i - 1], xc[i]) >> 1;
      pu[2 * i - 1] = AddW(xp[i - 1], xp[i]) >> 1;
    }
    int32_t u = 2 * n - 1;
    if (!lastWindow) {
      cu[2 * n - 1] = AddW(xc[n - 1], cur[begin + n]) >> 1;
      pu[2 * n - 1] = AddW(xp[n - 1], prev[begin + n]) >> 1;
      u = 2 * n;
    }
    Gradient(cu, u, grad_current_working_memory);
    Gradient(pu, u, grad_prev_working_memory);

    int32_t* unaligned = avector_out_working_memory + a;
    // Unlike the generic path, every upsampled sample gets a ratio, so u samples per window are
    // appended.
    for (int32_t j = 0; j < u; ++j) unaligned[j] = LogRatio(cu[j], pu[j]);
    int32_t edgesCur = FindPeaks(grad_current_working_memory, u, edgeThreshold, flicker_despike_working_memory_h1, true);
    int32_t edgesPrev = FindPeaks(grad_prev_working_memory, u, edgeThreshold, flicker_despike_working_memory_h2, true);

    // A flat window writes only the aligned buffer; here the unaligned avector serves as the
    // second input.
    if (edgesCur == 0 || edgesPrev == 0) {
      for (int32_t j = 0; j < u; ++j) cvector_out_working_memory[c + j] = unaligned[j];
      lay.slot[w] = u;
      lay.gap[w] = 0;
      c += u;
      if (iOutputLog != 0) FLK_LOGD("window %d is flat\n", w + 1);
    } else {
      int32_t flatFlag = 0;
      const int32_t offset = exhaust_search_SONY(cu, pu, flicker_despike_working_memory_h1,
                                                 flicker_despike_working_memory_h2, u, flickerSearchRange, &flatFlag);
      // An offset of u or more would leave no overlap: u = 20 with offset 20 gives len 0.
      if (Abs64(offset) > flickerSearchRange || Abs64(offset) >= u) {
        registered = 0;
        if (iOutputLog != 0) {
          FLK_LOGD("window %d is aligned with offset %d\n", w + 1, offset);
          FLK_LOGD("window %d cannot be aligned reliably\n", w + 1);
        }
      } else {
        lay.offset[w] = offset;
        const int32_t len = u - (offset < 0 ? -offset : offset);
        int32_t position = c;
        c += PlaceSlot(&lay, w, windowCount, offset, u, len, c, &position);
        // For offset 3 with u 10, p runs 0..6 and reads cu 3..9. For offset -3, p runs 3..9 and
        // reads cu 0..6, so both indices stay inside 0..u-1.
        const int32_t from = offset < 0 ? -offset : 0;
        for (int32_t j = 0; j < len; ++j) {
          const int32_t p = from + j;
          cvector_out_working_memory[position + j] = LogRatio(cu[p + offset], pu[p]);
        }
      }
    }
    a += u;
  }

  int32_t lo = 0, hi = 0;
  for (int32_t w = 0; w < windowCount; ++w) {
    if (lay.offset[w] < lo) lo = lay.offset[w];
    if (lay.offset[w] > hi) hi = lay.offset[w];
  }
  // lo and hi start at 0 and the limit is 3 * range: range 8 allows a spread of up to 23.
  if (static_cast<int64_t>(hi) - lo >= 3 * static_cast<int64_t>(flickerSearchRange)) registered = 0;

  if (registered == 0) {
    if (iOutputLog != 0) FLK_LOGD("frame can't be registered reliably\n");
    registered = 1;
    flicker_despike_SONY(avector_out_working_memory, ovector_out1_working_memory, a);
    flicker_compute_freq_SONY(ovector_out1_working_memory, a, powers);
    return;
  }
  const int32_t length = CheckSlots(lay, windowCount, c);
  flicker_interpolation(cvector_out_working_memory, lay.slot, lay.gap, windowCount);
  // The aligned signal is despiked over its slot length and the unaligned one over a; the robust
  // SONY step compares the two.
  flicker_despike_SONY(cvector_out_working_memory, cvector_out1_working_memory, length);
  flicker_despike_SONY(avector_out_working_memory, ovector_out1_working_memory, a);
  flicker_compute_freq_robust_SONY(cvector_out1_working_memory, ovector_out1_working_memory, windowCount, lay.slot,
                                   powers);
}
