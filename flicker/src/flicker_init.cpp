// Configuration, tables and initialisation of the flicker detector.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "flicker_internal.h"
#include "qvn_property.h"

namespace flk {

// Each candidate frequency generates one row of the phasor tables when the tables are built. A
// frequency changed by flicker_setExtPara only reaches the tables at the next init.
int32_t g_flickerFreq[kCandidates] = {70, 80, 90, 100, 120, 130, 140, 160, 170};
int32_t flickerGradThreshold = 42;
int32_t flickerSearchRange = 32;
int32_t g_maxPastFrames = 14;
int32_t minPastFrames = 3;
int32_t EV50_L50[4] = {-194, 4721, 381, -766};
int32_t EV50_L60[4] = {1159, 401, 749, -384};
int32_t EV60_L50[4] = {1383, 422, 1115, -458};
int32_t EV60_L60[4] = {-162, 2898, 247, -642};
int32_t EV50_thresholds[2] = {-30, 8};
int32_t EV60_thresholds[2] = {-30, 8};
// Overwritten by flicker_setExtPara_seq, which replaces negative values with 0.
int32_t freq_feature_index[2] = {4, 3};

// Read from the debug.flicker.log property at each init. It gates the debug logging.
int32_t iOutputLog = 0;
int32_t* flickerCosTable = nullptr;
int32_t* flickerSinTable = nullptr;
int32_t* flickerLogTable = nullptr;
// Row length of the cosine and sine tables. 0 while no tables exist.
int32_t flickerTableLen = 0;
// Stores range, while the log table itself has (range + 32) >> 4 entries.
int32_t flickerLogRange = 0;

// Takes a quarter of columnLen, rounded up, then rounds up to a multiple of 500 with a minimum of
// 500. Example: 3000 → 750 → 1000, and 2000 → 500 → 500.
int32_t GenericTableLength(int32_t columnLen) {
  int64_t v = columnLen > 0 ? (static_cast<int64_t>(columnLen) + 3) / 4 : 0;
  if (v <= 500) v = 500;
  return static_cast<int32_t>(((v - 1) / 500) * 500 + 500);
}

}  // namespace flk

using namespace flk;

namespace {

// Only stored and returned by setFlkPause and getFlkPause.
int32_t g_flkPause = 0;

constexpr double kTwoPi = 6.28318530718;

// Also resets the lengths to zero, so no stale row length outlives the tables.
void FreeTables() {
  free(flickerCosTable);
  free(flickerSinTable);
  free(flickerLogTable);
  flickerCosTable = nullptr;
  flickerSinTable = nullptr;
  flickerLogTable = nullptr;
  flickerTableLen = 0;
  flickerLogRange = 0;
}

// round sends halves away from zero.
int32_t RoundHalfAway(double v) { return static_cast<int32_t>(round(v)); }

// Maps k through four linear segments whose breakpoints scale with winW >> s. The segments join
// end to end; for example, the first ends at winW << (5 - s), where the second starts. Returns
// 4096 · log2(y + 1), rounded.
int32_t GenericLogEntry(int64_t k, int64_t winW, int s) {
  int64_t a = (88 * winW) >> s;
  int64_t b = (127 * winW) >> s;
  int64_t c = (180 * winW) >> s;
  int64_t y;
  if (k <= a) {
    y = (32 * k) / 88;
  } else if (k <= b) {
    y = (32 * (k - a)) / 39 + (winW << (5 - s));
  } else if (k <= c) {
    y = (64 * (k - b)) / 53 + (winW << (6 - s));
  } else {
    y = (128 * (k - c)) / 75 + (winW << (7 - s));
  }
  return static_cast<int32_t>(floor(4096.0 * log2(static_cast<double>(y) + 1.0) + 0.5));
}

// Uses up to eight segments between knots that scale with winW >> s. The search picks the first
// knot at or above k, and any k past the last knot stays on segment 8.
int32_t SonyLogEntry(int64_t k, int64_t winW, int s) {
  static const int64_t kQ[7] = {20, 29, 42, 62, 88, 126, 180};
  static const int64_t kD[9] = {0, 0, 9, 13, 20, 26, 38, 54, 75};  // by segment 2..8
  int64_t knots[8];
  knots[0] = 0;
  for (int j = 1; j <= 7; ++j) knots[j] = (kQ[j - 1] * 257 * winW) >> s;
  int64_t y;
  if (k <= knots[1]) {
    y = (k << 9) / 5140;
  } else {
    int j = 2;
    while (j < 8 && k > knots[j]) ++j;
    y = ((k - knots[j - 1]) << (7 + j)) / (kD[j] * 257) + (winW << (7 + j - s));
  }
  return static_cast<int32_t>(log10(static_cast<double>(y) + 1.0) * 9070.939904101804 + 0.5);
}

// Builds every table; false (tables freed) when an argument or an
// allocation is refused.
bool BuildTables(int32_t lineLength, int32_t columnLen, int32_t winW, double pixelClock, bool sony) {
  FreeTables();
  // Written as a negated comparison so that NaN is rejected as well.
  if (!(pixelClock > 0.0) || !isfinite(pixelClock)) {
    FLK_LOGE("pixel clock %f must be positive; no tables\n", pixelClock);
    return false;
  }
  if (winW < 0 || winW > FLICKER_MAX_WINDOW_WIDTH) {
    FLK_LOGE("winW %d outside 0..%d; no tables\n", winW, FLICKER_MAX_WINDOW_WIDTH);
    return false;
  }
  if (columnLen > FLICKER_MAX_COLUMN_LENGTH) {
    FLK_LOGE("columnLen %d above %d; no tables\n", columnLen, FLICKER_MAX_COLUMN_LENGTH);
    return false;
  }
  if (sony && columnLen < 0) {
    FLK_LOGE("columnLen %d must not be negative; no tables\n", columnLen);
    return false;
  }
  // One variant uses columnLen directly as the row length; the other uses the quarter-length,
  // 500-rounded length.
  int32_t length = sony ? columnLen : GenericTableLength(columnLen);
  int s;
  if (sony) {
    s = winW >= 4096 ? 4 : winW >= 2048 ? 3 : winW >= 1024 ? 2 : winW >= 512 ? 1 : 0;
  } else {
    s = winW >= 2048 ? 4 : winW >= 1024 ? 3 : winW >= 512 ? 2 : winW >= 256 ? 1 : 0;
  }
  // Example (generic, winW = 300): s = 1, so range = 300·255 >> 1 = 38250 and there are 2392 log
  // entries, sampled at k = 0, 16, 32 and so on.
  const int64_t range = (static_cast<int64_t>(winW) * (sony ? 65535 : 255)) >> s;
  // The phase grows with the row: where the last one leaves the double range
  // (a pixel clock near zero), no entry could be formed.
  double topFreq = 0.0;
  // A plain comparison, not fmax: the frequencies are integers (no NaN), and
  // the aarch64 GCC 12 vectoriser crashes on an fmax reduction at -O3.
  for (int f = 0; f < kCandidates; ++f) {
    const double v = fabs(static_cast<double>(g_flickerFreq[f]));
    topFreq = v > topFreq ? v : topFreq;
  }
  const double lastPhase = ((sony ? 1.0 : 4.0) * (topFreq * kTwoPi) * fabs(static_cast<double>(lineLength)) *
                            (length > 0 ? length - 1 : 0)) /
                           pixelClock;
  if (!isfinite(lastPhase)) {
    FLK_LOGE("pixel clock %g too small for line length %d; no tables\n", pixelClock, lineLength);
    return false;
  }
  // Never zero: range 0 still gives two entries.
  int64_t logEntries = (range + 32) >> 4;

  size_t phasorCount = static_cast<size_t>(kCandidates) * static_cast<size_t>(length);
  // At least one element so that an empty table is still a valid allocation.
  flickerCosTable = static_cast<int32_t*>(calloc(phasorCount > 0 ? phasorCount : 1, sizeof(int32_t)));
  flickerSinTable = static_cast<int32_t*>(calloc(phasorCount > 0 ? phasorCount : 1, sizeof(int32_t)));
  flickerLogTable = static_cast<int32_t*>(calloc(static_cast<size_t>(logEntries), sizeof(int32_t)));
  if (flickerCosTable == nullptr || flickerSinTable == nullptr || flickerLogTable == nullptr) {
    FLK_LOGE("table allocation failed (length %d, log entries %lld)\n", length,
             static_cast<long long>(logEntries));
    FreeTables();
    return false;
  }
  flickerTableLen = length;
  flickerLogRange = static_cast<int32_t>(range);

  const double amplitude = sony ? 255.0 : 256.0;
  for (int f = 0; f < kCandidates; ++f) {
    const double freq = static_cast<double>(g_flickerFreq[f]);
    int32_t* cosRow = flickerCosTable + static_cast<size_t>(f) * length;
    int32_t* sinRow = flickerSinTable + static_cast<size_t>(f) * length;
    // The generic phase advances four lines per entry, which matches rows that hold a quarter of
    // columnLen.
    for (int32_t n = 0; n < length; ++n) {
      double theta;
      if (sony) {
        theta = (freq * kTwoPi * lineLength * n) / pixelClock;
      } else {
        theta = (4 * (freq * kTwoPi) * lineLength * n) / pixelClock;
      }
      cosRow[n] = RoundHalfAway(amplitude * cos(theta));
      sinRow[n] = RoundHalfAway(amplitude * sin(theta));
    }
  }
  for (int64_t i = 0; i < logEntries; ++i) {
    flickerLogTable[i] = sony ? SonyLogEntry(16 * i, winW, s) : GenericLogEntry(16 * i, winW, s);
  }
  return true;
}

// A failed table build is only logged inside BuildTables and leaves no tables.
void InitCommon(int32_t lineLength, int32_t columnLen, int32_t winW, double pixelClock, bool sony) {
  iOutputLog = property_get_int("debug.flicker.log", 0);
  if (iOutputLog != 0) {
    FLK_LOGD("flicker_init1 %d columnLen=%d winW = %d %d", lineLength, columnLen, winW,
             isfinite(pixelClock) && fabs(pixelClock) < 2147483647.0 ? static_cast<int32_t>(pixelClock) : 0);
  }
  BuildTables(lineLength, columnLen, winW, pixelClock, sony);
}

}  // namespace

void flicker_init(int32_t lineLength, int32_t columnLen, int32_t winW, double pixelClock) {
  InitCommon(lineLength, columnLen, winW, pixelClock, false);
}

void flicker_init_SONY(int32_t lineLength, int32_t columnLen, int32_t winW, double pixelClock) {
  InitCommon(lineLength, columnLen, winW, pixelClock, true);
}

void flicker_uninit() { FreeTables(); }

// Copies the decision matrices and thresholds and clamps the feature indices and minPastFrames. It
// leaves the frequencies, the gradient threshold, the search range and maxPastFrames untouched.
void flicker_setExtPara_seq(FLICKER_EXT_PARA* para) {
  if (para == nullptr) {
    FLK_LOGE("null parameter record ignored\n");
    return;
  }
  memcpy(EV50_L50, para->EV50_L50, sizeof(EV50_L50));
  memcpy(EV50_L60, para->EV50_L60, sizeof(EV50_L60));
  memcpy(EV60_L50, para->EV60_L50, sizeof(EV60_L50));
  memcpy(EV60_L60, para->EV60_L60, sizeof(EV60_L60));
  memcpy(EV50_thresholds, para->EV50_thresholds, sizeof(EV50_thresholds));
  memcpy(EV60_thresholds, para->EV60_thresholds, sizeof(EV60_thresholds));
  for (int k = 0; k < 2; ++k) {
    // An index past the powers tests the last one; a negative one would read
    // before them.
    int32_t v = para->freq_feature_index[k];
    if (v < 0) {
      platform_log_print('W', FLK_TAG, "freq_feature_index[%d]=%d out of range 0..%d, using 0", k, v,
                         kCandidates - 1);
      v = 0;
    }
    freq_feature_index[k] = v;
  }
  // The ring holds kRingSize scores; waiting for more would never decide.
  int32_t minPast = para->minPastFrames;
  // Only the upper bound is enforced; a negative value is stored as given.
  if (minPast > kRingSize) {
    platform_log_print('W', FLK_TAG, "minPastFrames=%d above the %d scores kept, using %d", minPast,
                       kRingSize, kRingSize);
    minPast = kRingSize;
  }
  minPastFrames = minPast;
}

// Copies every field, then hands over to flicker_setExtPara_seq for the shared part. Logging
// depends on the iOutputLog value read at the last init.
void flicker_setExtPara(FLICKER_EXT_PARA* para) {
  if (para == nullptr) {
    FLK_LOGE("null parameter record ignored\n");
    return;
  }
  if (iOutputLog != 0) {
    const int32_t* f = para->flickerFreq;
    FLK_LOGD("flickerFreq[]=%d %d %d %d %d %d %d %d %d", f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]);
    FLK_LOGD("flickerGradThreshold=%d", para->flickerGradThreshold);
    FLK_LOGD("flickerSearchRange=%d", para->flickerSearchRange);
    FLK_LOGD("minPastFrames=%d", para->minPastFrames);
    FLK_LOGD("maxPastFrames=%d", para->maxPastFrames);
    const int32_t* m = para->EV50_L50;
    FLK_LOGD("EV50_L50=%d %d %d %d", m[0], m[1], m[2], m[3]);
    m = para->EV50_L60;
    FLK_LOGD("EV50_L60=%d %d %d %d", m[0], m[1], m[2], m[3]);
    m = para->EV60_L50;
    FLK_LOGD("EV60_L50=%d %d %d %d", m[0], m[1], m[2], m[3]);
    m = para->EV60_L60;
    FLK_LOGD("EV60_L60=%d %d %d %d", m[0], m[1], m[2], m[3]);
    FLK_LOGD("EV50_thresholds=%d %d", para->EV50_thresholds[0], para->EV50_thresholds[1]);
    FLK_LOGD("EV60_thresholds=%d %d", para->EV60_thresholds[0], para->EV60_thresholds[1]);
    FLK_LOGD("freq_feature_index=%d %d", para->freq_feature_index[0], para->freq_feature_index[1]);
  }
  memcpy(g_flickerFreq, para->flickerFreq, sizeof(g_flickerFreq));
  flickerGradThreshold = para->flickerGradThreshold;
  flickerSearchRange = para->flickerSearchRange;
  g_maxPastFrames = para->maxPastFrames;
  flicker_setExtPara_seq(para);
}

// Gives the generic row length; the first argument is ignored. The length is both returned and
// stored through tableLen.
int32_t flk_getTablSize(int32_t /*unused*/, int32_t columnLen, int32_t* tableLen, int32_t* candidates) {
  int32_t length = GenericTableLength(columnLen);
  if (tableLen != nullptr) *tableLen = length;
  if (candidates != nullptr) *candidates = kCandidates;
  return length;
}

void setFlkPause(int32_t pause) { g_flkPause = pause; }
int32_t getFlkPause() { return g_flkPause; }

void flicker_setTable(int32_t* /*table1*/, int32_t* /*table2*/, int32_t /*size*/) {}
void setThreshold(const int32_t* /*t1*/, const int32_t* /*t2*/, const int32_t* /*t3*/) {}
void setLMVcnt(uint32_t /*count*/) {}
// Always reports 1, whatever its inputs.
int32_t measureMotion(const int32_t* /*prev*/, const int32_t* /*cur*/, uint32_t /*size*/, int32_t /*mode*/) {
  return 1;
}
