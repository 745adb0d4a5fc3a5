// Per-frame entry points, channel choice and gamma coding.
#include <initializer_list>

#include "flicker_internal.h"
#include "qvn_property.h"

using namespace flk;

namespace {

// Bit depth of the SONY samples as fed to SGG.
constexpr int32_t kSonyBits = 10;
// The dark limits compare against channel means, given in SGG codes for SONY and in raw units for
// the generic path.
constexpr int32_t kSonyBrightness = 358400;
constexpr int32_t kGenericBrightness = 1400;
constexpr int32_t kGenericHysteresis = 10;
constexpr int32_t kMaxDataScale = 65537;

// Frame shape checks shared by the channel choice and the detectors.
bool FrameFits(const int32_t* prev, const int32_t* cur, int32_t windowCount, int32_t channelCount,
               int32_t windowLength, bool sony, const char* who) {
  // The generic layout requires exactly three channels, and SONY accepts
  // 1..FLICKER_MAX_CHANNELS_SONY. The size products are taken in 64 bits.
  if (prev == nullptr || cur == nullptr) {
    platform_log_print('E', FLK_TAG, "[%s()] Err: %5d:, null column data\n", who, __LINE__);
    return false;
  }
  const int32_t maxLength = sony ? FLICKER_MAX_WINDOW_LENGTH_SONY : FLICKER_MAX_WINDOW_LENGTH;
  const bool channelsOk = sony ? (channelCount >= 1 && channelCount <= FLICKER_MAX_CHANNELS_SONY) : channelCount == 3;
  const int64_t selected = static_cast<int64_t>(windowCount) * windowLength;
  const int64_t perWindow = static_cast<int64_t>(channelCount) * windowLength;
  if (!channelsOk || windowCount < 1 || windowCount > kMaxWindows || windowLength < 1 || windowLength > maxLength ||
      selected > kSelMax || perWindow > FLICKER_MAX_CHANNEL_SAMPLES) {
    platform_log_print('E', FLK_TAG,
                       "[%s()] Err: %5d:, frame of %d windows x %d rows x %d channels beyond the limits\n", who,
                       __LINE__, windowCount, windowLength, channelCount);
    return false;
  }
  return true;
}

// Input is interleaved by channel and output is one plane: with C = 3, L = 4, sample 2 of window 1
// on channel 1 is read at (4 + 2) * 3 + 1 = 19 and written at 6.
void CopyChannel(const int32_t* prev, const int32_t* cur, int32_t w, int32_t windowLength, int32_t channelCount,
                 int32_t channel, int32_t* prevOut, int32_t* curOut) {
  for (int32_t k = 0; k < windowLength; ++k) {
    const int32_t idx = (w * windowLength + k) * channelCount + channel;
    prevOut[w * windowLength + k] = prev[idx];
    curOut[w * windowLength + k] = cur[idx];
  }
}

// Removes the mean of each row; fills means and hysteresis crossings.
void RowStats(int32_t* rows, int32_t n, int32_t channels, int32_t hysteresis, int64_t* means, int32_t* counts) {
  // Rows are planar, with channel c starting at rows + c * n. The mean is removed in place,
  // truncated toward zero. A crossing needs two consecutive samples on opposite sides of ±t, so
  // with t = 10 the sequence -20, 5, 20 counts none.
  for (int32_t c = 0; c < channels; ++c) {
    int32_t* row = rows + c * n;
    int64_t sum = 0;
    for (int32_t i = 0; i < n; ++i) sum += row[i];
    const int64_t mean = n > 0 ? sum / n : 0;
    for (int32_t i = 0; i < n; ++i) row[i] = static_cast<int32_t>(row[i] - mean);
    int32_t crossings = 0;
    const int64_t t = hysteresis;
    for (int32_t i = 1; i < n; ++i) {
      const int64_t before = row[i - 1];
      const int64_t now = row[i];
      if ((before < -t && now > t) || (before > t && now < -t)) ++crossings;
    }
    means[c] = mean;
    counts[c] = crossings;
  }
}

void LineDump(int32_t total) {
  // Only a property value of 1 enables the dump. It prints prev/cur pairs in blocks of ten, so the
  // last total % 10 samples are not printed.
  const int32_t dumpSwitch = property_get_int("z.flicker_out_line_data", -1);
  if (dumpSwitch != 1) return;
  const int32_t* p = cvector_prev_sel_working_memory;
  const int32_t* c = cvector_current_sel_working_memory;
  for (int32_t s = 0; s + 10 <= total; s += 10) {
    FLK_LOGD("Line[%5d]: %5d, %5d, %5d, %5d, %5d, %5d, %5d, %5d, %5d, %5d, %5d, %5d, %5d, %5d, %5d, %5d, %5d, %5d, "
             "%5d, %5d,\n",
             s, p[s], c[s], p[s + 1], c[s + 1], p[s + 2], c[s + 2], p[s + 3], c[s + 3], p[s + 4], c[s + 4], p[s + 5],
             c[s + 5], p[s + 6], c[s + 6], p[s + 7], c[s + 7], p[s + 8], c[s + 8], p[s + 9], c[s + 9]);
  }
}

int32_t Decide(const int32_t* powers, int32_t aeStable, int32_t registered) {
  if (iOutputLog != 0) {
    FLK_LOGD("Freq_out = %d, %d, %d, %d, %d, %d, %d, %d, %d\n", powers[0], powers[1], powers[2], powers[3], powers[4],
             powers[5], powers[6], powers[7], powers[8]);
  }
  // A frame feeds the sequential test only when both the exposure check and registration
  // succeeded.
  const int32_t valid = (aeStable != 0 && registered != 0) ? 1 : 0;
  return test_next_frame(powers, kCandidates, valid, static_cast<uint32_t>(g_maxPastFrames));
}

}  // namespace

// Returns a channel index 0..2, or 1 on bad arguments. The rows are modified in place by the mean
// removal.
int32_t find_vector(int32_t* rows, int32_t n, int32_t hysteresis, int32_t brightness) {
  if (n < 0 || (rows == nullptr && n > 0)) {
    FLK_LOGE("bad arguments (n %d)\n", n);
    return 1;
  }
  int64_t mean[3] = {0, 0, 0};
  int32_t count[3] = {0, 0, 0};
  if (n > 0) RowStats(rows, n, 3, hysteresis, mean, count);
  const bool sameCounts = count[0] == count[1] && count[1] == count[2];
  const bool dark = mean[0] < brightness && mean[1] < brightness && mean[2] < brightness;
  // When all crossing counts match or every channel is dark, the brightest channel wins, with ties
  // going to 1 and then 0: means (5, 5, 5) give 1 and (7, 3, 7) give 0.
  if (sameCounts || dark) {
    if (mean[1] >= mean[0] && mean[1] >= mean[2]) return 1;
    if (mean[0] >= mean[1] && mean[0] >= mean[2]) return 0;
    return 2;
  }
  // Otherwise the brightest channel among those with the fewest crossings is chosen.
  int32_t fewest = count[0];
  for (int c = 1; c < 3; ++c) fewest = count[c] < fewest ? count[c] : fewest;
  int32_t best = -1;
  for (int c : {0, 2, 1}) {
    // Order 0, 2, 1 settles equal means: 0 over 1, 2 over 1, 2 over 0.
    if (count[c] != fewest) continue;
    if (best < 0 || mean[c] > mean[best] || (mean[c] == mean[best] && c == 2)) best = c;
  }
  return best;
}

int32_t find_vector_SONY(int32_t* rows, int32_t n, int32_t channels, int32_t hysteresis, int32_t brightness) {
  if (n < 0 || channels < 1 || channels > FLICKER_MAX_CHANNELS_SONY || (rows == nullptr && n > 0)) {
    FLK_LOGE("bad arguments (n %d, channels %d)\n", n, channels);
    return 1;
  }
  int64_t mean[FLICKER_MAX_CHANNELS_SONY] = {0};
  int32_t count[FLICKER_MAX_CHANNELS_SONY] = {0};
  if (n > 0) RowStats(rows, n, channels, hysteresis, mean, count);
  bool sameCounts = true;
  bool dark = true;
  for (int32_t c = 0; c < channels; ++c) {
    if (count[c] != count[0]) sameCounts = false;
    if (mean[c] >= brightness) dark = false;
  }
  // best starts at 1, and in this branch only a mean above the running best, itself starting at 0,
  // replaces it.
  int32_t best = 1;
  if (sameCounts || dark) {
    int64_t bestMean = 0;
    for (int32_t c = 0; c < channels; ++c) {
      if (mean[c] > bestMean) {
        bestMean = mean[c];
        best = c;
      }
    }
    return best;
  }
  // With n = 90 the tolerance is 3. A channel takes over if it has more than 3 fewer crossings and
  // is no more than 51 darker, or if it has at most 3 more crossings and is strictly brighter.
  const int64_t tolerance = n / 30;
  // The huge starting count lets the first channel with a mean above -51 take over at once.
  int64_t bestCount = int64_t{1} << 30;
  int64_t bestMean = 0;
  for (int32_t c = 0; c < channels; ++c) {
    if ((count[c] < bestCount - tolerance && mean[c] > bestMean - 51) ||
        (count[c] <= bestCount + tolerance && mean[c] > bestMean)) {
      best = c;
      bestCount = count[c];
      bestMean = mean[c];
    }
  }
  return best;
}

void SGG(const int32_t* in, int32_t* out, int32_t count, int32_t bits) {
  if (count < 1) return;
  if (in == nullptr || out == nullptr || bits < 8 || bits > 30) {
    FLK_LOGE("bad arguments (count %d, bits %d)\n", count, bits);
    return;
  }
  static const int64_t kBase[9] = {0, 0, 5140, 7453, 10794, 15934, 22616, 32382, 46260};
  static const int64_t kSlope[9] = {0, 5140, 2313, 3341, 5140, 6682, 9766, 13878, 19276};
  // A negative input turns into a large unsigned value and clamps to the maximum.
  const uint32_t maxValue = (1u << bits) - 1;
  for (int32_t i = 0; i < count; ++i) {
    uint32_t v = static_cast<uint32_t>(in[i]);
    if (v > maxValue) v = maxValue;
    // Segment 1 covers v <= 2^(bits-7), and segment j >= 2 covers (2^(bits-9+j), 2^(bits-8+j)],
    // with segment 8 running to the maximum. Each base equals the previous base plus the previous
    // slope, so the segments meet.
    int j = 1;
    while (j < 8 && v > (1u << (bits - 8 + j))) ++j;
    const int64_t low = j == 1 ? 0 : (int64_t{1} << (bits - 9 + j));
    const int shift = j == 1 ? bits - 7 : bits - 9 + j;
    // The slope is spread over the segment width 2^shift, with rounding. At 10 bits, v = 4 gives
    // (4 * 5140 + 4) >> 3 = 2570. v = 1023 falls in segment 8 (low 512, shift 9) and gives 46260 +
    // 19238 = 65498.
    int64_t code = kBase[j] + (((static_cast<int64_t>(v) - low) * kSlope[j] + (int64_t{1} << (shift - 1))) >> shift);
    if (code > 65535) code = 65535;
    out[i] = static_cast<int32_t>(code);
  }
}

void vector_selection(const int32_t* prevColumns, const int32_t* curColumns, int32_t windowCount,
                      int32_t channelCount, int32_t /*unused*/, int32_t windowLength, int32_t* /*unusedPtr*/,
                      int32_t* prevOut, int32_t* curOut) {
  if (prevOut == nullptr || curOut == nullptr ||
      !FrameFits(prevColumns, curColumns, windowCount, channelCount, windowLength, false, "vector_selection")) {
    return;
  }
  // Each channel is sampled every eighth row, so L = 64 gives 8 samples. With L < 8 nothing is
  // sampled and find_vector returns channel 1.
  const int32_t sub = windowLength / 8;
  for (int32_t w = 0; w < windowCount; ++w) {
    const int32_t* src = curColumns + w * windowLength * channelCount;
    for (int32_t j = 0; j < windowLength * channelCount; ++j) {
      // The stride of 3 relies on FrameFits having required exactly three channels.
      cvector_out_working_memory[(j % 3) * windowLength + j / 3] = src[j];
    }
    for (int32_t c = 0; c < channelCount; ++c) {
      for (int32_t i = 0; i < sub; ++i) {
        grad_current_working_memory[c * sub + i] = cvector_out_working_memory[c * windowLength + 8 * i];
      }
    }
    const int32_t channel = find_vector(grad_current_working_memory, sub, kGenericHysteresis, kGenericBrightness);
    CopyChannel(prevColumns, curColumns, w, windowLength, channelCount, channel, prevOut, curOut);
  }
}

void vector_selection_SONY(const int32_t* prevColumns, const int32_t* curColumns, int32_t windowCount,
                           int32_t channelCount, int32_t dataScale, int32_t windowLength, int32_t* /*unusedPtr*/,
                           int32_t* prevOut, int32_t* curOut) {
  if (prevOut == nullptr || curOut == nullptr ||
      !FrameFits(prevColumns, curColumns, windowCount, channelCount, windowLength, true, "vector_selection_SONY")) {
    return;
  }
  if (dataScale < -kMaxDataScale || dataScale > kMaxDataScale) {
    FLK_LOGE("dataScale %d outside -%d..%d\n", dataScale, kMaxDataScale, kMaxDataScale);
    return;
  }
  for (int32_t w = 0; w < windowCount; ++w) {
    const int32_t* src = curColumns + w * windowLength * channelCount;
    for (int32_t j = 0; j < windowLength * channelCount; ++j) {
      // Coding one sample per call writes each channel's SGG codes into its own plane of length
      // windowLength.
      SGG(src + j, cvector_out_working_memory + (j % channelCount) * windowLength + j / channelCount, 1, kSonyBits);
    }
    const int32_t channel =
        find_vector_SONY(cvector_out_working_memory, windowLength, channelCount, 0, kSonyBrightness);
    CopyChannel(prevColumns, curColumns, w, windowLength, channelCount, channel, prevOut, curOut);
  }
  // Every selected sample is coded and scaled (384 for the usual layout).
  const int32_t total = windowCount * windowLength;
  // The raw samples copied by CopyChannel are coded here, separately from the codes used for the
  // channel choice.
  SGG(curOut, curOut, total, kSonyBits);
  SGG(prevOut, prevOut, total, kSonyBits);
  // Integer halving truncates: a dataScale of 3 gives a scale of 1.
  const int32_t scale = dataScale / 2;
  for (int32_t i = 0; i < total; ++i) {
    curOut[i] *= scale;
    prevOut[i] *= scale;
  }
}

int32_t detectFlicker_SW(const int32_t* prevColumns, const int32_t* curColumns, int32_t windowCount,
                         int32_t channelCount, int32_t unused1, int32_t windowLength, int32_t /*unused2*/,
                         flkSensorInfo /*sensorInfo*/, flkEISVector /*eisVector*/, flkAEInfo /*aeInfo*/,
                         int32_t* unusedOut) {
  // Steps run in a fixed order: table check, shape check, table-length check, channel selection,
  // alignment, then the sequential decision. Errors return FLICKER_ERR codes instead of a flicker
  // code.
  if (!TablesReady()) {
    FLK_LOGE("no tables: call flicker_init first\n");
    return FLICKER_ERR_NOT_INITIALISED;
  }
  if (!FrameFits(prevColumns, curColumns, windowCount, channelCount, windowLength, false, "detectFlicker_SW")) {
    return FLICKER_ERR_INVALID_ARGUMENT;
  }
  const int32_t total = windowCount * windowLength;
  // The same bound align_flicker checks: 4 windows of length 10 need 4 * 3 = 12 table entries.
  const int64_t signal = static_cast<int64_t>(windowCount) * (((windowLength + 1) / 2 + 1) / 2);
  if (signal > flickerTableLen) {
    FLK_LOGE("frame needs %lld table entries, tables hold %d: initialise with the column length\n",
             static_cast<long long>(signal), flickerTableLen);
    return FLICKER_ERR_INVALID_ARGUMENT;
  }
  vector_selection(prevColumns, curColumns, windowCount, channelCount, unused1, windowLength, unusedOut,
                   cvector_prev_sel_working_memory, cvector_current_sel_working_memory);
  LineDump(total);
  int32_t powers[kCandidates];
  int32_t aeStable = 0;
  int32_t registered = 0;
  align_flicker(cvector_current_sel_working_memory, cvector_prev_sel_working_memory, windowCount, windowLength, total,
                powers, aeStable, registered);
  return Decide(powers, aeStable, registered);
}

int32_t detectFlicker_SW_SONY(const int32_t* prevColumns, const int32_t* curColumns, int32_t windowCount,
                              int32_t channelCount, int32_t dataScale, int32_t windowLength, int32_t /*unused2*/,
                              flkSensorInfo /*sensorInfo*/, flkEISVector /*eisVector*/, flkAEInfo /*aeInfo*/,
                              int32_t* unusedOut) {
  if (!TablesReady()) {
    FLK_LOGE("no tables: call flicker_init_SONY first\n");
    return FLICKER_ERR_NOT_INITIALISED;
  }
  if (!FrameFits(prevColumns, curColumns, windowCount, channelCount, windowLength, true, "detectFlicker_SW_SONY")) {
    return FLICKER_ERR_INVALID_ARGUMENT;
  }
  const int32_t total = windowCount * windowLength;
  // 2 * total - 1 is the upsampled signal length that align_flicker_SONY indexes into the tables.
  if (dataScale < -kMaxDataScale || dataScale > kMaxDataScale || total > FLICKER_MAX_SELECTED_SAMPLES_SONY ||
      2 * total - 1 > flickerTableLen) {
    FLK_LOGE("dataScale %d or %d samples beyond the limits (table length %d)\n", dataScale, total, flickerTableLen);
    return FLICKER_ERR_INVALID_ARGUMENT;
  }
  vector_selection_SONY(prevColumns, curColumns, windowCount, channelCount, dataScale, windowLength, unusedOut,
                        cvector_prev_sel_working_memory, cvector_current_sel_working_memory);
  LineDump(total);
  int32_t powers[kCandidates];
  int32_t aeStable = 0;
  int32_t registered = 0;
  align_flicker_SONY(cvector_current_sel_working_memory, cvector_prev_sel_working_memory, windowCount, windowLength,
                     dataScale, total, powers, aeStable, registered);
  return Decide(powers, aeStable, registered);
}
