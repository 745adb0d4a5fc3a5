/*
 * Checks setTuningPreferences, which copies a FLASH_TUNING_PARA record word by word into the
 * preferences array, m_enablePreflashAE and the dual-flash array mDualFLPreference. Any word out
 * of range is logged as "preferences.<name> out of range: <value>" and set back to its built-in
 * value. debug.pref.* properties can override words and are range-checked the same way. The file
 * also covers the backlit trigger, a null record and setFlashInfo.
 */
#include <gtest/gtest.h>

#include <string>

#include "camera_test_support.h"
#include "flash_alg_m.h"

namespace {

using namespace NS3A;

// A tuning record holding the built-in values and valid dual-flash words.
FLASH_TUNING_PARA DefaultTuning() {
  // A fresh object supplies m_defaultPreferences, so the record starts from the built-in values.
  FLASH_TUNING_PARA t{};
  FlashAlgM obj(0);
  int32_t* w = reinterpret_cast<int32_t*>(&t);
  // Preference i sits at record word i below 23 and at word i+1 from there on, so record word 23
  // is not one of the preferences. This mapping depends on the record being a run of int32 words.
  for (int i = 0; i < kPrefCount; ++i) w[i < 23 ? i : i + 1] = obj.m_defaultPreferences[i];
  t.enablePreflashAE = 1;
  t.toleranceEV_pos = 10;
  t.toleranceEV_neg = 20;
  t.XYWeighting = 64;
  t.useAwbPreferenceGain = 1;
  // The offset indices ascend, which the dual-flash check requires. Equal neighbours are also
  // accepted.
  const int32_t idx[4] = {-200, -100, 50, 150};
  for (int i = 0; i < 4; ++i) {
    t.envOffsetIndex[i] = idx[i];
    t.envXrOffsetValue[i] = 10 * i;
    t.envYrOffsetValue[i] = -10 * i;
  }
  t.VarianceTolerance = 3;
  t.ChooseColdOrWarm = 1;
  return t;
}

// Every word is in range here, so each lands as given and no error line appears.
TEST(FlashPreferences, RecordIsCopiedWordByWord) {
  FlashAlgM obj(0);
  FLASH_TUNING_PARA t = DefaultTuning();
  t.yTarget = 200;
  t.backlitMinYTarget = 120;
  t.minstameanpass = 70;
  t.cfgFlashPolicy = 17;
  t.enablePreflashAE = 0;
  camtest::LogCapture log;
  EXPECT_EQ(obj.setTuningPreferences(&t, 50), 0);
  EXPECT_EQ(obj.preferences[kPrefYTarget], 200);
  EXPECT_EQ(obj.preferences[kPrefBacklitMinYTarget], 120);
  EXPECT_EQ(obj.preferences[kPrefMinstameanpass], 70);
  EXPECT_EQ(obj.preferences[kPrefCfgFlashPolicy], 17);
  EXPECT_EQ(obj.m_enablePreflashAE, 0);
  EXPECT_EQ(obj.mDualFLPreference[kDualXYWeighting], 64);
  EXPECT_EQ(obj.mDualFLPreference[kDualEnvYrOffsetValue + 3], -30);
  EXPECT_EQ(obj.mDualFLPreference[kDualChooseColdOrWarm], 1);
  EXPECT_EQ(log.Count("", 'E'), 0u);

  // setDefaultPreferences restores the preferences and m_enablePreflashAE but leaves the
  // dual-flash words as the last record set them.
  obj.setDefaultPreferences();
  EXPECT_EQ(obj.preferences[kPrefYTarget], 188);
  EXPECT_EQ(obj.m_enablePreflashAE, 1);
  EXPECT_EQ(obj.mDualFLPreference[kDualXYWeighting], 64);  // untouched
}

// Each case starts from a fresh object. A null name marks a value at the edge of its range, such
// as fgSizeShiftRatio at -256 and 256, which must be kept and not logged.
TEST(FlashPreferences, OutOfRangeWordsAreLoggedAndReset) {
  const struct {
    int index;
    int32_t value;
    int32_t want;
    const char* name;
  } cases[] = {
      {kPrefYTarget, 1024, 188, "yTarget"},
      {kPrefIsFollowCapPline, 2, 1, "isFollowCapPline"},
      {kPrefFgSizeShiftRatio, -257, 0, "fgSizeShiftRatio"},
      {kPrefFgSizeShiftRatio, -256, -256, nullptr},
      {kPrefFgSizeShiftRatio, 256, 256, nullptr},
      {kPrefCfgFlashPolicy, -1, 5, "cfgFlashPolicy"},
      {kPrefSafetyExp, 100001, 33322, "safetyExp"},
      {kPrefFgWIncreaseLevelbySize, -11, 10, "fgWIncreaseLevelbySize"},
  };
  for (const auto& c : cases) {
    FlashAlgM obj(0);
    FLASH_TUNING_PARA t = DefaultTuning();
    int32_t* w = reinterpret_cast<int32_t*>(&t);
    // The same word-23 skip as DefaultTuning is used, so that c.index addresses the preference
    // itself.
    w[c.index < 23 ? c.index : c.index + 1] = c.value;
    camtest::LogCapture log;
    obj.setTuningPreferences(&t, 0);
    EXPECT_EQ(obj.preferences[c.index], c.want) << c.index << " " << c.value;
    if (c.name != nullptr) {
      std::string msg = std::string("preferences.") + c.name + " out of range: " + std::to_string(c.value);
      EXPECT_TRUE(log.Contains(msg, 'E', "FlashAlgM")) << msg;
    } else {
      EXPECT_FALSE(log.Contains("out of range")) << c.index << " " << c.value;
    }
  }
}

// 131 is out of range, so the stored preference drops to 90. The trigger still uses the record's
// 131: scene LV 120 is below it, giving 0, while comparing against 90 would have fired. With 120
// against 120 the trigger is 1.
TEST(FlashPreferences, BacklitTriggerUsesTheRecordBeforeTheRangeCheck) {
  FlashAlgM obj(0);
  FLASH_TUNING_PARA t = DefaultTuning();
  t.backlitPreflashTriggerLV = 131;
  obj.setTuningPreferences(&t, 120);
  EXPECT_EQ(obj.preferences[kPrefBacklitPreflashTriggerLV], 90);
  EXPECT_EQ(obj.m_backlitTrigger, 0);
  EXPECT_EQ(obj.m_backlitTriggerLV, 131);
  EXPECT_EQ(obj.m_sceneLV, 120);
  t.backlitPreflashTriggerLV = 120;
  obj.setTuningPreferences(&t, 120);
  EXPECT_EQ(obj.m_backlitTrigger, 1);
}

// A property of "0" is not applied and leaves the record's 188, while "200" and "20" replace their
// words.
TEST(FlashPreferences, PropertyOverrides) {
  FlashAlgM obj(0);
  FLASH_TUNING_PARA t = DefaultTuning();
  {
    camtest::ScopedProperty p("debug.pref.yTarget", "0");
    obj.setTuningPreferences(&t, 0);
    EXPECT_EQ(obj.preferences[kPrefYTarget], 188);
  }
  {
    camtest::ScopedProperty p("debug.pref.yTarget", "200");
    camtest::ScopedProperty q("debug.pref.cfgFlashPolicy", "20");
    obj.setTuningPreferences(&t, 0);
    EXPECT_EQ(obj.preferences[kPrefYTarget], 200);
    EXPECT_EQ(obj.preferences[kPrefCfgFlashPolicy], 20);
  }
  {
    // An override is range-checked like the record.
    camtest::ScopedProperty p("debug.pref.yTarget", "5000");
    camtest::LogCapture log;
    obj.setTuningPreferences(&t, 0);
    EXPECT_EQ(obj.preferences[kPrefYTarget], 188);
    EXPECT_TRUE(log.Contains("preferences.yTarget out of range: 5000"));
  }
}

// For this switch "0" is applied and "-1" leaves the record's 1, unlike yTarget, where "0" meant
// no override. A record value of 3 is reset to 1.
TEST(FlashPreferences, RepeatFrameSwitchOverride) {
  FlashAlgM obj(0);
  FLASH_TUNING_PARA t = DefaultTuning();
  {
    camtest::ScopedProperty p("debug.pref.enablePreflashAE", "0");
    obj.setTuningPreferences(&t, 0);
    EXPECT_EQ(obj.m_enablePreflashAE, 0);
  }
  {
    camtest::ScopedProperty p("debug.pref.enablePreflashAE", "-1");
    obj.setTuningPreferences(&t, 0);
    EXPECT_EQ(obj.m_enablePreflashAE, 1);
  }
  t.enablePreflashAE = 3;
  camtest::LogCapture log;
  obj.setTuningPreferences(&t, 0);
  EXPECT_EQ(obj.m_enablePreflashAE, 1);
  EXPECT_TRUE(log.Contains("preferences.enablePreflashAE out of range: 3", 'E'));
}

// Ranges seen here: tolerances up to 100 with negative values going to 100, XYWeighting up to 128,
// and a 0/1 flag. An offset-index run out of order (10, 5) resets all four indices to the built-in
// run. One bad Xr or Yr entry zeroes its whole group of four. VarianceTolerance 9 becomes 5, and a
// warm/cold choice of 2 becomes 0.
TEST(FlashPreferences, DualFlashWordsAreChecked) {
  FlashAlgM obj(0);
  FLASH_TUNING_PARA t = DefaultTuning();
  t.toleranceEV_pos = 101;
  t.toleranceEV_neg = -1;
  t.XYWeighting = 129;
  t.useAwbPreferenceGain = 2;
  const int32_t idx[4] = {10, 5, 20, 30};
  for (int i = 0; i < 4; ++i) t.envOffsetIndex[i] = idx[i];
  t.envXrOffsetValue[2] = 301;
  t.envYrOffsetValue[0] = -301;
  t.VarianceTolerance = 9;
  t.ChooseColdOrWarm = 2;
  camtest::LogCapture log;
  obj.setTuningPreferences(&t, 0);
  const int32_t* d = obj.mDualFLPreference;
  EXPECT_EQ(d[kDualToleranceEVPos], 100);
  EXPECT_EQ(d[kDualToleranceEVNeg], 100);
  EXPECT_EQ(d[kDualXYWeighting], 128);
  EXPECT_EQ(d[kDualUseAwbPreferenceGain], 0);
  const int32_t wantIdx[4] = {-200, -100, 50, 150};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(d[kDualEnvOffsetIndex + i], wantIdx[i]);
    EXPECT_EQ(d[kDualEnvXrOffsetValue + i], 0);
    EXPECT_EQ(d[kDualEnvYrOffsetValue + i], 0);
  }
  EXPECT_EQ(d[kDualVarianceTolerance], 5);
  EXPECT_EQ(d[kDualChooseColdOrWarm], 0);
  for (const char* msg :
       {"toleranceEV_pos out of range", "toleranceEV_neg out of range", "XYWeighting out of range",
        "useAwbPreferenceGain out of range", "envOffsetIndex out of range", "envXrOffsetValue out of range",
        "envYrOffsetValue out of range", "VarianceTolerance out of range, force to set from (9) to (5)",
        "neither warm or cold"}) {
    EXPECT_TRUE(log.Contains(msg, 'E')) << msg;
  }

  // Only the second call's messages are wanted, hence log.Clear below. A VarianceTolerance of 0 is
  // raised to 1.
  t = DefaultTuning();
  for (int i = 0; i < 4; ++i) t.envOffsetIndex[i] = 0;  // equal indices are in order
  t.VarianceTolerance = 0;
  log.Clear();
  obj.setTuningPreferences(&t, 0);
  EXPECT_EQ(d[kDualEnvOffsetIndex + 1], 0);
  EXPECT_EQ(d[kDualVarianceTolerance], 1);
  EXPECT_TRUE(log.Contains("force to set from (0) to 1", 'E'));
}

// A null record returns FLASH_ERR_BAD_INPUT and leaves the preferences at their built-in values.
// setFlashInfo copies the whole struct, and a null pointer keeps the last copy.
TEST(FlashPreferences, NullRecordAndFlashInfo) {
  FlashAlgM obj(0);
  EXPECT_EQ(obj.setTuningPreferences(nullptr, 0), FLASH_ERR_BAD_INPUT);
  EXPECT_EQ(obj.preferences[kPrefYTarget], 188);
  FlashAlgInputInfoStruct info = {{600, 512, 700}, {520, 512, 530}, 6, 7, 1000, -20, 1024};
  obj.setFlashInfo(&info);
  EXPECT_EQ(obj.m_flashInfo.awbGain.i4B, 700);
  EXPECT_EQ(obj.m_flashInfo.rotSin, -20);
  obj.setFlashInfo(nullptr);
  EXPECT_EQ(obj.m_flashInfo.rotUnit, 1024);
}

}  // namespace
