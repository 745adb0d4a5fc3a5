/*
 * Tests the object's bookkeeping rather than its estimate. The factory keeps exactly one cached
 * object for each of six devices and falls back to device 0 for any other id. Construction, Reset
 * and the setters are checked for the state they leave behind, including the fixed-size error and
 * warning histories. Debug-path handling is run against a mapped storage root, which must refuse
 * bad or over-long names before anything is created. The object's own allocator is checked for its
 * size rounding and for the leak report that Reset gives.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "camera_test_support.h"
#include "flash_alg_m.h"

namespace {

using NS3A::FlashAlg;
using NS3A::FlashAlgM;

// Ids outside 0..5 log an error naming the id and return the device-0 object.
TEST(FlashFactory, InvalidDevicesSelectDeviceZero) {
  FlashAlg* zero = FlashAlg::getInstance(0);
  for (int id : {6, -1, 1000}) {
    camtest::LogCapture log;
    EXPECT_EQ(FlashAlg::getInstance(id), zero) << id;
    EXPECT_TRUE(log.Contains("eFlashDev = " + std::to_string(id), 'E', "FlashAlgM")) << id;
  }
}

// Repeated calls return the same pointer, and each object records its own device number.
TEST(FlashFactory, OneObjectPerDevice) {
  FlashAlg* objs[6];
  for (int id = 0; id < 6; ++id) objs[id] = FlashAlg::getInstance(id);
  for (int id = 0; id < 6; ++id) {
    EXPECT_EQ(FlashAlg::getInstance(id), objs[id]);
    EXPECT_EQ(static_cast<FlashAlgM*>(objs[id])->m_flashDev, id);
    for (int other = id + 1; other < 6; ++other) EXPECT_NE(objs[id], objs[other]);
  }
}

TEST(FlashObject, ConstructionDefaults) {
  FlashAlgM obj(3);
  EXPECT_EQ(obj.m_flashDev, 3);
  EXPECT_EQ(obj.m_aeTargetY, 600);
  EXPECT_DOUBLE_EQ(obj.m_evCompGain, 1.0);
  EXPECT_EQ(obj.m_pureMeanMax, 160);
  EXPECT_EQ(obj.m_defaultPreDuty, -1);
  EXPECT_EQ(obj.m_capMaxStep, -1);
  EXPECT_EQ(obj.m_capMinDuty, 0);
  EXPECT_EQ(obj.preferences[NS3A::kPrefYTarget], 188);
  EXPECT_EQ(obj.preferences[NS3A::kPrefSafetyExp], 33322);
  EXPECT_EQ(obj.preferences[NS3A::kPrefCfgFlashPolicy], 5);
  // Each history slot holds time, code and line. Empty slots read -1, 0 and -1.
  int t[3], c[3], l[3];
  obj.getLastErr(t, c, l);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(t[i], -1);
    EXPECT_EQ(c[i], 0);
    EXPECT_EQ(l[i], -1);
  }
}

TEST(FlashObject, ConfigurationCheckCodes) {
  FlashAlgM obj(0);
  int list[4] = {0, 0, 0, 0};
  int cap = 2;
  // While anything is missing, the result is -102, and the individual codes are written into the
  // list, up to cap entries.
  EXPECT_EQ(obj.checkInputParaError(&cap, list), -102);
  EXPECT_EQ(list[0], -101);
  EXPECT_EQ(list[1], -103);

  int none[2] = {7, 7};
  cap = 0;
  // A cap of 0 or a null cap writes nothing into the list.
  EXPECT_EQ(obj.checkInputParaError(&cap, none), -102);
  EXPECT_EQ(none[0], 7);
  EXPECT_EQ(obj.checkInputParaError(nullptr, none), -102);
  EXPECT_EQ(none[0], 7);
  EXPECT_EQ(cap, 0);

  // Duty set, tables missing: -103 takes the first position.
  obj.setStrobeMaxDutyStep(2, 0, 10, 0, 0, 0);
  int one[2] = {0, 0};
  cap = 2;
  EXPECT_EQ(obj.checkInputParaError(&cap, one), -102);
  EXPECT_EQ(one[0], -103);
  EXPECT_EQ(one[1], 0);

  PLineNode16 nodes[1] = {{10000, 1024, 1024, 0}};
  PLine table = {1, {0, 0, 0}, nodes};
  obj.setPreflashPLine(&table, 100);
  // Even with the duty limits and the pre-flash table set, the result stays -102 until the capture
  // table is set too.
  EXPECT_EQ(obj.checkInputParaError(&cap, one), -102);  // capture table still missing
  obj.setCapturePLine(&table, 100);
  int clean[2] = {5, 5};
  EXPECT_EQ(obj.checkInputParaError(&cap, clean), 0);
  EXPECT_EQ(clean[0], 5);
}

TEST(FlashObject, EvCompensation) {
  FlashAlgM obj(0);
  // The gain is 2 to the power of minus the EV: 1 EV gives 0.5 and 0.5 EV gives about 0.7071.
  obj.setEVComp(1.0f);
  EXPECT_DOUBLE_EQ(obj.m_evCompGain, 0.5);
  obj.Reset();
  EXPECT_DOUBLE_EQ(obj.m_evCompGain, 1.0);
  EXPECT_FLOAT_EQ(obj.m_evComp, 0);
  obj.setEVCompEx(0.5f, 650.7f, 3.0f);
  // The target luminance is truncated toward zero: 650.7 becomes 650 and -3.9 becomes -3.
  EXPECT_EQ(obj.m_aeTargetY, 650);
  EXPECT_NEAR(obj.m_evCompGain, 0.70710678, 1e-7);
  obj.setEVCompEx(0, -3.9f, 0);
  EXPECT_EQ(obj.m_aeTargetY, -3);
}

TEST(FlashObject, ErrorAndWarningHistories) {
  FlashAlgM obj(0);
  // AddError returns the running count. Only the latest three entries are kept, newest first.
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(obj.AddError(-i, 100 + i), i);
  int t[3], c[3], l[3];
  obj.getLastErr(t, c, l);
  EXPECT_EQ(c[0], -4);
  EXPECT_EQ(c[1], -3);
  EXPECT_EQ(c[2], -2);
  EXPECT_EQ(l[0], 104);
  EXPECT_EQ(l[2], 102);
  EXPECT_GE(t[0], t[2]);
  EXPECT_EQ(obj.m_errorNum, 4);

  // Warnings have their own history and counter, so the error history is unchanged.
  EXPECT_EQ(obj.AddWarning(9, 9), 1);
  obj.getLastErr(t, c, l);
  EXPECT_EQ(c[0], -4);
  obj.getLastWarning(t, c, l);
  EXPECT_EQ(c[0], 9);
  EXPECT_EQ(c[1], 0);
  EXPECT_EQ(l[1], -1);
  EXPECT_EQ(obj.m_warningNum, 1);
  EXPECT_EQ(obj.m_errorNum, 4);
}

TEST(FlashObject, DebugDirectory) {
  FlashAlgM obj(0);
  EXPECT_EQ(obj.setDebugDir("/sdcard/flashdata", "shot1"), 0);
  // A null directory keeps the previous one, while the subdirectory is still replaced.
  EXPECT_EQ(obj.setDebugDir(nullptr, "x"), 0);
  EXPECT_STREQ(obj.m_debugDir, "/sdcard/flashdata");
  EXPECT_STREQ(obj.m_debugSubDir, "x");

  camtest::LogCapture log;
  const std::string tooLong(300, 'd');
  const char* refused[][2] = {{"/sdcard/../data", "y"}, {"/sdcard/a", "../../etc"}, {tooLong.c_str(), "y"}};
  for (const auto& r : refused) {
    // A ".." in either part, or a name that is too long, is refused and logged, and both stored
    // names stay as they were.
    EXPECT_EQ(obj.setDebugDir(r[0], r[1]), FLASH_ERR_BAD_INPUT);
    EXPECT_STREQ(obj.m_debugDir, "/sdcard/flashdata");
    EXPECT_STREQ(obj.m_debugSubDir, "x");
  }
  EXPECT_EQ(log.Count("setDebugDir() refused", 'E'), 3u);
}

TEST(FlashObject, SequenceStartBuildsTheDebugTreeWithoutOpenPermissions) {
  camtest::ScopedStorageRoot root;
  FlashAlgM obj(0);
  FlashAlgPLineNode nodes[2] = {{100, 100}, {100, 1000000}};
  obj.setPreflashPLine(2, nodes);
  obj.setDebugDir("/sdcard/flashdata/", "shot1");
  FlashAlgExpPara ambient = {20000, 200, 0, 3, 4};
  FlashAlgExpPara first = {0, 0, 9, 7, 8};
  // Starting a series builds the path dir + "debug/" + sub + "/flash.dg" under the mapped root.
  // The directory it creates must not be writable by others.
  EXPECT_EQ(obj.CalFirstEquAEPara(&ambient, &first), 0);
  ASSERT_NE(obj.m_debugFileName, nullptr);
  EXPECT_STREQ(obj.m_debugFileName, "/sdcard/flashdata/debug/shot1/flash.dg");
  struct stat st;
  ASSERT_EQ(stat(root.Map("/sdcard/flashdata/debug/shot1").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & S_IWOTH, 0u);
  // Same level on the pre-flash table; duty and step left alone.
  EXPECT_NEAR(first.exp, 40000, 1);
  EXPECT_EQ(first.iso, 100);
  EXPECT_EQ(first.isFlash, 0);
  EXPECT_EQ(first.step, 7);
  EXPECT_EQ(first.duty, 8);
  EXPECT_EQ(obj.m_firstAeExp, 20000);
  EXPECT_EQ(obj.m_firstAeIso, 200);
  obj.Reset();
  // Reset drops the debug file name.
  EXPECT_EQ(obj.m_debugFileName, nullptr);

  // Names that fit one by one but not together give no debug file.
  const std::string dir = "/sdcard/" + std::string(150, 'd');
  const std::string sub(100, 's');
  ASSERT_EQ(obj.setDebugDir(dir.c_str(), sub.c_str()), 0);
  camtest::LogCapture log;
  // The start still returns 0. Only the debug file is skipped, and the skip is logged.
  EXPECT_EQ(obj.CalFirstEquAEPara(&ambient, &first), 0);
  EXPECT_EQ(obj.m_debugFileName, nullptr);
  EXPECT_TRUE(log.Contains("debug path too long", 'E'));
}

TEST(FlashObject, StrCpyEx) {
  FlashAlgM obj(0);
  char buf[4];
  EXPECT_EQ(obj.strCpyEx(buf, "abc", 4), 0);
  EXPECT_STREQ(buf, "abc");
  // An overflowing copy returns -1 and leaves a truncated, terminated "abc". A null argument also
  // returns -1.
  EXPECT_EQ(obj.strCpyEx(buf, "abcdef", 4), -1);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(obj.strCpyEx(nullptr, "a", 4), -1);
  EXPECT_EQ(obj.strCpyEx(buf, nullptr, 4), -1);
}

TEST(FlashObject, PropertyReader) {
  FlashAlgM obj(0);
  // The default comes back when the property is unset or the name is null. A set value, even "0"
  // or a negative one, wins, and it is also stored in m_propValue.
  EXPECT_EQ(obj.flash_property_get("debug.flash.test.value", 17), 17);
  {
    camtest::ScopedProperty p("debug.flash.test.value", "0");
    EXPECT_EQ(obj.flash_property_get("debug.flash.test.value", 17), 0);
  }
  {
    camtest::ScopedProperty p("debug.flash.test.value", "-42");
    EXPECT_EQ(obj.flash_property_get("debug.flash.test.value", 17), -42);
    EXPECT_EQ(obj.m_propValue, -42);
  }
  EXPECT_EQ(obj.flash_property_get(nullptr, 3), 3);
}

TEST(FlashObject, LogSwitchGatesLineLogs) {
  FlashAlgM obj(0);
  {
    camtest::LogCapture log;
    obj.Reset();
    EXPECT_FALSE(log.Contains("Reset()"));
  }
  camtest::ScopedProperty p("debug.FlashAELog.enable", "1");
  // RefreshLogSwitch reads the property again. After it, line logs appear tagged with the class
  // and "line=".
  obj.RefreshLogSwitch();
  camtest::LogCapture log;
  obj.Reset();
  EXPECT_TRUE(log.Contains("Reset()", 'D', "FlashAlgM"));
  EXPECT_TRUE(log.Contains("line="));
}

TEST(FlashObject, ResetReportsLiveAllocationsAsLeaks) {
  FlashAlgM obj(0);
  void* kept = obj.nwDouble(4, "keptBuffer");
  camtest::LogCapture log;
  obj.Reset();
  // Reset logs every allocation still tracked, by its name. The buffer is freed afterwards so
  // nothing stays live.
  EXPECT_TRUE(log.Contains("#Util# mem leak keptBuffer", 'E', "FlashAlgUtil"));
  obj.dlt(kept);
}

TEST(FlashObject, AllocationSizesRoundToEightBytes) {
  FlashAlgM obj(0);
  // Writing the whole rounded size must stay inside the buffer (ASan).
  char* c = obj.nwChar(3, "c");
  memset(c, 1, 8);
  char* e = static_cast<char*>(obj.nw(12, 2, "e"));
  memset(e, 1, 32);
  obj.dlt(c);
  obj.dlt(e);
  EXPECT_EQ(obj.m_memList.Count(), 0);
}

}  // namespace
