// Sequential likelihood-ratio decision between the 50 Hz and 60 Hz tables.
#include "flicker_internal.h"
#include "qvn_property.h"

using namespace flk;

namespace {

// 0 tests against the 50 Hz models and nonzero against the 60 Hz ones. Only set_flicker_state
// changes it, and flickerCode is the answer returned whenever no switch is decided.
int32_t flickerState = 0;
int32_t flickerCode = 0;
// Ring of per-frame scores. slrtHead points at the newest entry, and slrtCount stops growing at
// kRingSize.
int32_t slrtScores[kRingSize] = {0};
int32_t slrtHead = 0;
int32_t slrtCount = 0;

// Bounds each power before it is summed into the 32-bit accumulator.
constexpr int32_t kPowerClamp = 1 << 26;
// Bounds the difference so that d * 256 / mean stays within ±2^31.
constexpr int64_t kDiffClamp = 1 << 23;

// z is the tested power's deviation from the others' mean in 1/256 units, eMatch and eOpposite are
// its distances from the two models, and value is the frame score added to the ring.
struct Score {
  int64_t z;
  int64_t eMatch;
  int64_t eOpposite;
  int32_t value;
};

// Slot 0 of freq_feature_index names the candidate tested in the 50 Hz state, and slot 1 the one
// tested in the 60 Hz state.
int32_t TestedIndex() { return freq_feature_index[flickerState != 0 ? 1 : 0]; }

// Mean of the candidates other than the tested one (count >= 2).
int32_t MeanOthers(const int32_t* powers, uint32_t count, int32_t tested) {
  // The tested index is skipped, so the sum is divided by count - 1.
  uint32_t sum = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (static_cast<int64_t>(i) == tested) continue;
    int32_t p = powers[i];
    if (p > kPowerClamp) p = kPowerClamp;
    if (p < -kPowerClamp) p = -kPowerClamp;
    sum += static_cast<uint32_t>(p);
  }
  return static_cast<int32_t>(sum / (count - 1));
}

// Distance of z from a model, scaled by the model's slope on z's side.
int64_t ModelDistance(int64_t z, const int32_t* model) {
  // model[0] is the centre and model[1] and model[2] the slopes below and above it. z = 512 with
  // {256, 64, 128} gives (256 * 128) >> 8 = 128.
  int64_t slope = z < model[0] ? model[1] : model[2];
  int64_t v = SaturatingMultiply<int64_t>(z - model[0], slope) >> 8;
  return v < 0 ? -v : v;
}

// Score of a power set with a mean of at least 1. Computed in 64 bits; the
// result saturates to 32 bits.
Score ComputeScore(const int32_t* powers, uint32_t count, int32_t mean) {
  int32_t tested = TestedIndex();
  // An index past the end falls back to the last power.
  uint32_t vi = static_cast<uint32_t>(tested) < count - 1 ? static_cast<uint32_t>(tested) : count - 1;
  int64_t d = static_cast<int64_t>(powers[vi]) - mean;
  if (d > kDiffClamp) d = kDiffClamp;
  if (d < -kDiffClamp) d = -kDiffClamp;
  Score s;
  // Power 300 against mean 200 gives d = 100 and z = 128, half the mean.
  s.z = (d * 256) / mean;
  const int32_t* match = flickerState != 0 ? EV60_L60 : EV50_L50;
  const int32_t* opposite = flickerState != 0 ? EV60_L50 : EV50_L60;
  s.eMatch = ModelDistance(s.z, match);
  s.eOpposite = ModelDistance(s.z, opposite);
  // The score grows as z moves away from the matching model and towards the opposite one, with
  // model[3] adding a fixed bias. A positive running sum favours a switch.
  int64_t total = (static_cast<int64_t>(match[3]) - opposite[3]) + s.eMatch - s.eOpposite;
  s.value = SaturatingCast<int32_t>(total);
  return s;
}

// Walks back from the newest entry, wrapping from 0 to kRingSize - 1. Callers limit frames to the
// stored count through Newest.
int64_t RingSum(uint32_t frames) {
  int64_t sum = 0;
  int32_t idx = slrtHead;
  for (uint32_t k = 0; k < frames; ++k) {
    sum += slrtScores[idx];
    idx = idx == 0 ? kRingSize - 1 : idx - 1;
  }
  return sum;
}

uint32_t Newest(uint32_t frames) {
  uint32_t stored = static_cast<uint32_t>(slrtCount);
  return stored < frames ? stored : frames;
}

}  // namespace

void set_flicker_state(EV_TABLE evTable) {
  int32_t logOn = property_get_int("debug.flicker.log", 0);
  if (evTable != 0) {
    flickerState = 1;
    flickerCode = FLICKER_CODE_60HZ;
    if (logOn != 0) {
      platform_log_print('D', FLK_SEQ_TAG, "Set flicker state (60hz) according to %d\n", static_cast<int32_t>(evTable));
    }
  } else {
    flickerState = 0;
    flickerCode = FLICKER_CODE_50HZ;
    if (logOn != 0) platform_log_print('D', FLK_SEQ_TAG, "Set flicker state (50hz) according to %d\n", 0);
  }
}

// The scores are not cleared; a count of 0 alone makes the old entries unreachable.
void reset_flicker_queue() {
  slrtHead = 0;
  slrtCount = 0;
}

// Scores the frame without storing it in the ring.
int32_t get_current_llr(const int32_t* powers, uint32_t count) {
  if (powers == nullptr || count < 2) {
    FLK_LOGE("need at least two powers (count %u)\n", count);
    return 0;
  }
  int32_t mean = MeanOthers(powers, count, TestedIndex());
  if (mean < 1) mean = 1;
  return ComputeScore(powers, count, mean).value;
}

int32_t test_next_frame(const int32_t* powers, uint32_t count, int32_t isValid, uint32_t maxPast) {
  int32_t logOn = property_get_int("debug.flicker.log", 0);
  if (powers == nullptr || count < 2) {
    FLK_LOGE("need at least two powers (count %u)\n", count);
    return flickerCode;
  }
  int32_t mean = MeanOthers(powers, count, TestedIndex());
  // Invalid frames and frames with a non-positive mean are not stored, so they leave the sequence
  // untouched.
  if (isValid == 0 || mean < 1) {
    platform_log_print('D', FLK_SEQ_TAG, "Seq_test: invalid mean_freq:%d, is_valid:%d\n", mean, isValid);
    return flickerCode;
  }
  Score score = ComputeScore(powers, count, mean);
  // The head moves before the write, so it always points at the newest score.
  slrtHead = (slrtHead + 1) % kRingSize;
  slrtScores[slrtHead] = score.value;
  if (slrtCount < kRingSize) ++slrtCount;

  if (slrtCount < minPastFrames) {
    if (logOn != 0) platform_log_print('D', FLK_SEQ_TAG, "Seq_test: insufficient_data count:%d\n", slrtCount);
    return flickerCode;
  }
  uint32_t n = Newest(maxPast);
  // The sum is rounded from 1/256 units: a sum of 640 gives (640 + 128) >> 8 = 3.
  int32_t seqScore = n < 1 ? 0 : SaturatingCast<int32_t>((RingSum(n) + 128) >> 8);
  if (logOn != 0) {
    platform_log_print('D', FLK_SEQ_TAG,
                       "Seq_test: stats cur_state:%d,cur_feat:%d,z0:%d,z1:%d,cur_score:%d,seq_score:%d\n",
                       flickerState, SaturatingCast<int32_t>(score.z), SaturatingCast<int32_t>(score.eMatch),
                       SaturatingCast<int32_t>(score.eOpposite),
                       SaturatingCast<int32_t>((static_cast<int64_t>(score.value) + 128) >> 8), seqScore);
  }
  const int32_t threshold = flickerState != 0 ? EV60_thresholds[1] : EV50_thresholds[1];
  // A switch is only returned, never stored; flickerState changes only through set_flicker_state.
  if (seqScore <= threshold) return flickerCode;
  if (flickerState == 0) {
    if (logOn != 0) platform_log_print('D', FLK_SEQ_TAG, "Seq_test: switch 50 -> 60\n");
    return FLICKER_CODE_60HZ;
  }
  if (logOn != 0) platform_log_print('D', FLK_SEQ_TAG, "Seq_test: switch 60 -> 50\n");
  return FLICKER_CODE_50HZ;
}

int32_t get_slrt_score(uint32_t frames) {
  uint32_t n = Newest(frames);
  if (n < 1) return 0;
  // Truncates, unlike the rounded sum in test_next_frame.
  return SaturatingCast<int32_t>(RingSum(n) >> 8);
}
