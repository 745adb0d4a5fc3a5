// Signal helpers of the flicker detector (libflicker). They share the
// detector's process-wide working memory: not re-entrant, caller's thread
// only, and never concurrently with the per-frame call (see flicker_detect.h).
//
// Fixed-point rounding: R(v, s) adds 2^(s-1) (one less for negative v) and
// shifts right by s, so an exact half goes away from zero.
//
// Arguments outside the stated ranges are logged as errors and nothing is
// written (the powers of the estimators stay as they were).
#pragma once

#include <stdint.h>

// Fixed filters.
extern const int32_t flicker_filter_s[5];    // 1 4 6 4 1
extern const int32_t flicker_filter_s1[13];  // coarse search smoothing, sum 256
extern const int32_t flicker_filter_s2[9];   // nine ones
extern const int32_t flicker_filter_h[2];    // -1 1
extern const int32_t flicker_filter_h1[3];   // 1 0 -1
extern const int32_t flicker_filter_q[8];    // 1 9 37 93 -93 -37 -9 -1

// Dilated filtering with mirrored ends. Filter of L + R + 1 taps, dilation
// d >= 1, shift 0..31 (32-bit) or 0..63 (64-bit), step >= 1. The mirrored
// padding (about d x max(L, R) each side) must not exceed n, and n plus the
// padding must not exceed 2100. n < 1 writes nothing.
void convolve_analysis(const int32_t* in, int32_t n, int32_t* out, const int32_t* filter, int32_t L,
                       int32_t R, int32_t dilation, int32_t shift, int32_t step);
void convolve_analysis(const int64_t* in, int32_t n, int64_t* out, const int32_t* filter, int32_t L,
                       int32_t R, int32_t dilation, int32_t shift, int32_t step);
void convolve_synthesis(const int32_t* in, int32_t n, int32_t* out, const int32_t* filter, int32_t L,
                        int32_t R, int32_t dilation, int32_t shift);
void convolve_synthesis(const int64_t* in, int32_t n, int64_t* out, const int32_t* filter, int32_t L,
                        int32_t R, int32_t dilation, int32_t shift);
// Position of the highest set bit; 0 for 0 and 1, and 0 for negative values.
int32_t findlog2(int32_t value);
int32_t findlog2(int64_t value);

// Peak masks (mask entries 1 near a gradient peak above threshold); return
// the number of peaks.
int32_t find_peaks(const int32_t* signal, int32_t n, int32_t threshold, int64_t* mask);
int32_t find_peaks_SONY(const int32_t* signal, int32_t n, int32_t threshold, int64_t* mask);
// Masked shift searches. Windows of at most 1000 samples.
int32_t exhaust_search(const int32_t* cur, const int32_t* prev, const int64_t* curMask,
                       const int64_t* prevMask, int32_t n, int32_t searchRange, int32_t rowShift,
                       int32_t decimationShift, int32_t rowsPerWindow, int32_t* flat);
// radiusExp 0..2 (at most seven shifts); needs the tables of an initialisation.
void exhaust_search_fine(const int32_t* cur, const int32_t* prev, const int64_t* curMask,
                         const int64_t* prevMask, int32_t n, int32_t ignored, int32_t rowShift,
                         int32_t testShift, int32_t radiusExp, int32_t rowsPerWindow, int32_t centre,
                         int32_t* bestIndex, int32_t** testRows, int32_t* testLengths);
int32_t exhaust_search_SONY(const int32_t* cur, const int32_t* prev, const int64_t* curMask,
                            const int64_t* prevMask, int32_t n, int32_t searchRange, int32_t* flat);

// Despiking, n at most 2000. A signal shorter than the filter bank's widest
// mirror (14 samples generic, 7 for _SONY) is copied through unchanged (the
// _SONY form still clamps it to -100..100).
void flicker_despike(const int32_t* in, int32_t* out, int32_t n);
void flicker_despike_SONY(const int32_t* in, int32_t* out, int32_t n);

// Power at the nine candidate frequencies. Need the tables of an
// initialisation, and a signal length (or window total) of at most the table
// length.
void flicker_compute_freq(const int32_t* signal, int32_t length, int32_t* powers);
void flicker_compute_freq_SONY(const int32_t* signal, int32_t length, int32_t* powers);
void flicker_compute_freq_robust(const int32_t* first, const int32_t* second, int32_t windowCount,
                                 const int32_t* slotLengths, int32_t* powers);
void flicker_compute_freq_robust_SONY(const int32_t* first, const int32_t* second, int32_t windowCount,
                                      const int32_t* slotLengths, int32_t* powers);
// Bridges the empty samples around window seams with straight lines.
void flicker_interpolation(int32_t* signal, const int32_t* slotLengths, const int32_t* gaps,
                           int32_t windowCount);
// Linear upsampling by 2 or 4. With lastBlock 0 the input holds n + 1 samples.
void upsample_vector(const int32_t* in, int32_t n, int32_t* out, int32_t lastBlock, int32_t factor);

// Frame alignment and measurement of the chosen channels (total samples,
// windowCount windows of windowLength).
void align_flicker(int32_t* cur, int32_t* prev, int32_t windowCount, int32_t windowLength, int32_t total,
                   int32_t* powers, int32_t& aeStable, int32_t& registered);
void align_flicker_SONY(int32_t* cur, int32_t* prev, int32_t windowCount, int32_t windowLength,
                        int32_t dataScale, int32_t total, int32_t* powers, int32_t& aeStable,
                        int32_t& registered);

// Channel choice into prevOut / curOut (windowCount x windowLength samples).
void vector_selection(const int32_t* prevColumns, const int32_t* curColumns, int32_t windowCount,
                      int32_t channelCount, int32_t unused, int32_t windowLength, int32_t* unusedPtr,
                      int32_t* prevOut, int32_t* curOut);
void vector_selection_SONY(const int32_t* prevColumns, const int32_t* curColumns, int32_t windowCount,
                           int32_t channelCount, int32_t dataScale, int32_t windowLength,
                           int32_t* unusedPtr, int32_t* prevOut, int32_t* curOut);
// Channel with the fewest hysteresis crossings (three rows of n values,
// overwritten with their mean removed). n = 0 gives channel 1.
int32_t find_vector(int32_t* rows, int32_t n, int32_t hysteresis, int32_t brightness);
// The same over 1..4 rows.
int32_t find_vector_SONY(int32_t* rows, int32_t n, int32_t channels, int32_t hysteresis,
                         int32_t brightness);
// Gamma coding of bits-bit linear values (bits 8..30) to 16-bit codes; in
// and out may be the same buffer.
void SGG(const int32_t* in, int32_t* out, int32_t count, int32_t bits);
