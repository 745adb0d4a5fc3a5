// Flash preferences: built-in set, tuning record, property overrides and
// range checks.
#include <stdio.h>
#include <string.h>

#include "flash_alg_m.h"
#include "flash_log.h"

namespace NS3A {

namespace {

// One preference's bounds. `name` also forms the property key "debug.pref.<name>". `lo` and `hi`
// are inclusive, and `reset` replaces any value outside them.
struct PrefRange {
  const char* name;
  int32_t lo;
  int32_t hi;
  int32_t reset;
};

// One entry per preference word, in the same order as `preferences`, so index i checks
// preferences[i].
const PrefRange kPrefRanges[kPrefCount] = {
    {"yTarget", 0, 1023, 188},
    {"fgWIncreaseLevelbySize", -10, 10, 10},
    {"fgWIncreaseLevelbyRef", -10, 10, 0},
    {"ambientRefAccuracyRatio", 0, 255, 5},
    {"flashRefAccuracyRatio", 0, 255, 1},
    {"backlightAccuracyRatio", 0, 255, 18},
    {"backlightUnderY", 0, 1023, 40},
    {"backlightWeakRefRatio", 0, 255, 32},
    {"safetyExp", 0, 100000, 33322},
    {"maxUsableISO", 0, 100000, 680},
    {"yTargetWeight", 0, 255, 0},
    {"lowReflectanceThreshold", 0, 65535, 13},
    {"flashReflectanceWeight", 0, 255, 0},
    {"bgSuppressMaxDecreaseEV", 0, 150, 20},
    {"bgSuppressMaxOverExpRatio", 0, 255, 6},
    {"fgEnhanceMaxIncreaseEV", 0, 150, 50},
    {"fgEnhanceMaxOverExpRatio", 0, 255, 6},
    {"isFollowCapPline", 0, 1, 1},
    {"histStretchMaxFgYTarget", 0, 1023, 266},
    {"histStretchBrightestYTarget", 0, 1023, 328},
    {"fgSizeShiftRatio", -256, 256, 0},
    {"backlitPreflashTriggerLV", 0, 130, 90},
    {"backlitMinYTarget", 0, 1023, 100},
    {"minstameanpass", 0, 1023, 80},
    {"yDecreEVTarget", 0, 1023, 188},
    {"yFaceTarget", 0, 1023, 188},
    {"cfgFlashPolicy", 0, 65535, 5},
};

// The tuning record is read as 46 int32 words, and its dual-flash block starts at word 28. The
// static_assert keeps the struct's size in step with this.
constexpr int kTuningWords = 46;
constexpr int kTuningDualFirst = 28;
static_assert(sizeof(FLASH_TUNING_PARA) == kTuningWords * sizeof(int32_t), "tuning record is 46 words");

}  // namespace

// An index outside the table gives an empty string rather than null.
const char* FlashPrefName(int i) { return i >= 0 && i < kPrefCount ? kPrefRanges[i].name : ""; }

// Restores the whole default set and turns pre-flash AE back on.
int FlashAlgM::setDefaultPreferences() {
  FLASH_LOGD("setDefaultPreferences()");
  memcpy(preferences, m_defaultPreferences, sizeof(preferences));
  m_enablePreflashAE = 1;
  return 0;
}

int FlashAlgM::setTuningPreferences(FLASH_TUNING_PARA* tuning, int sceneLV) {
  FLASH_LOGD("setTuningPreferences()");
  if (tuning == nullptr) {
    FLASH_LOGE("setTuningPreferences() null tuning");
    return FLASH_ERR_BAD_INPUT;
  }
  // The record is copied into plain words so that preference and dual-flash fields can be taken by
  // index.
  int32_t words[kTuningWords];
  memcpy(words, tuning, sizeof(words));
  // Record words 0..22 are preference words 0..22, words 24..27 are 23..26.
  for (int i = 0; i < kPrefCount; ++i) preferences[i] = words[i < 23 ? i : i + 1];

  // The trigger uses the tuning record's LV before any override or range check. For example,
  // trigger 90 with sceneLV 95 gives 1, and sceneLV 85 gives 0.
  m_backlitTriggerLV = tuning->backlitPreflashTriggerLV;
  m_sceneLV = sceneLV;
  m_backlitTrigger = sceneLV >= tuning->backlitPreflashTriggerLV ? 1 : 0;

  // Each preference can be overridden by a "debug.pref.<name>" property. A property value of 0
  // counts as unset, so an override cannot set a preference to 0.
  char key[PROPERTY_KEY_MAX];
  for (int i = 0; i < kPrefCount; ++i) {
    snprintf(key, sizeof(key), "debug.pref.%s", kPrefRanges[i].name);
    int v = flash_property_get(key, 0);
    if (v != 0) {
      preferences[i] = v;
      if (m_flashAELog != 0) platform_log_print('D', FLASH_TAG, "set preferences.%s = %d", kPrefRanges[i].name, v);
    }
  }
  // The range check runs after the overrides, so overridden values are bounded too. For example,
  // yTarget 2000 is reset to 188.
  for (int i = 0; i < kPrefCount; ++i) {
    const PrefRange& r = kPrefRanges[i];
    if (preferences[i] < r.lo || preferences[i] > r.hi) {
      platform_log_print('E', FLASH_TAG, "preferences.%s out of range: %d", r.name, preferences[i]);
      preferences[i] = r.reset;
    }
  }

  // The dual-flash block is copied straight from record word 28 onward, as many words as
  // mDualFLPreference holds.
  int32_t* d = mDualFLPreference;
  memcpy(d, &words[kTuningDualFirst], sizeof(mDualFLPreference));
  if (d[kDualToleranceEVPos] < 0 || d[kDualToleranceEVPos] > 100) {
    d[kDualToleranceEVPos] = 100;
    platform_log_print('E', FLASH_TAG, "mDualFLPreference.toleranceEV_pos out of range");
  }
  if (d[kDualToleranceEVNeg] < 0 || d[kDualToleranceEVNeg] > 100) {
    d[kDualToleranceEVNeg] = 100;
    platform_log_print('E', FLASH_TAG, "mDualFLPreference.toleranceEV_neg out of range");
  }
  if (d[kDualXYWeighting] < 0 || d[kDualXYWeighting] > 128) {
    d[kDualXYWeighting] = 128;
    platform_log_print('E', FLASH_TAG, "mDualFLPreference.XYWeighting out of range");
  }
  if (d[kDualUseAwbPreferenceGain] < 0 || d[kDualUseAwbPreferenceGain] > 1) {
    d[kDualUseAwbPreferenceGain] = 0;
    platform_log_print('E', FLASH_TAG, "mDualFLPreference.useAwbPreferenceGain out of range");
  }
  // The four environment offset indexes must not decrease. A single drop resets all four to a
  // fixed ascending set.
  int32_t* idx = &d[kDualEnvOffsetIndex];
  for (int i = 1; i < 4; ++i) {
    if (idx[i] < idx[i - 1]) {
      static const int32_t kIdx[4] = {-200, -100, 50, 150};
      memcpy(idx, kIdx, sizeof(kIdx));
      platform_log_print('E', FLASH_TAG, "mDualFLPreference.envOffsetIndex out of range");
      break;
    }
  }
  const struct {
    int first;
    const char* msg;
  } offsets[2] = {{kDualEnvXrOffsetValue, "mDualFLPreference.envXrOffsetValue out of range"},
                  {kDualEnvYrOffsetValue, "mDualFLPreference.envYrOffsetValue out of range"}};
  // Within each group of four offsets, any value outside -300..300 zeroes the whole group.
  for (const auto& o : offsets) {
    for (int i = 0; i < 4; ++i) {
      if (d[o.first + i] < -300 || d[o.first + i] > 300) {
        memset(&d[o.first], 0, 4 * sizeof(int32_t));
        platform_log_print('E', FLASH_TAG, "%s", o.msg);
        break;
      }
    }
  }

  m_enablePreflashAE = tuning->enablePreflashAE;
  // Unlike the preference overrides, -1 marks this property unset, so 0 is a valid override here.
  int pre = flash_property_get("debug.pref.enablePreflashAE", -1);
  if (pre != -1) {
    m_enablePreflashAE = pre;
    if (m_flashAELog != 0) platform_log_print('D', FLASH_TAG, "set preferences.enablePreflashAE = %d", pre);
  }
  // Only 0 and 1 are accepted. Anything else turns pre-flash AE on.
  if (m_enablePreflashAE < 0 || m_enablePreflashAE > 1) {
    platform_log_print('E', FLASH_TAG, "preferences.enablePreflashAE out of range: %d", m_enablePreflashAE);
    m_enablePreflashAE = 1;
  }

  // The variance tolerance is clamped to 1..5. For example, 0 becomes 1 and 9 becomes 5.
  int32_t& var = d[kDualVarianceTolerance];
  if (var < 1) {
    platform_log_print('E', FLASH_TAG,
                       "mDualFLPreference.VarianceTolerance out of range, force to set from (%d) to 1 \n", var);
    var = 1;
  } else if (var > 5) {
    platform_log_print('E', FLASH_TAG,
                       "mDualFLPreference.VarianceTolerance out of range, force to set from (%d) to (%d)\n", var, 5);
    var = 5;
  }
  // Values other than 0 and 1 fall back to 0.
  if (d[kDualChooseColdOrWarm] < 0 || d[kDualChooseColdOrWarm] > 1) {
    platform_log_print('E', FLASH_TAG,
                       "mDualFLPreference.ChooseColdOrWarm is neither warm or cold, force to set to warm\n");
    d[kDualChooseColdOrWarm] = 0;
  }
  return 0;
}

// Copies the whole info struct. A null pointer keeps the previous info.
void FlashAlgM::setFlashInfo(FlashAlgInputInfoStruct* info) {
  if (info == nullptr) {
    FLASH_LOGE("setFlashInfo() null info");
    return;
  }
  m_flashInfo = *info;
}

}  // namespace NS3A
