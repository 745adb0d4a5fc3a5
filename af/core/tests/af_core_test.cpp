/*
 * Unit tests for the autofocus core AfAlgo, reached through CoreProbe, a subclass that lifts
 * protected members to public so a test can set state directly and read results back. Most tests
 * build a fresh core, set a few fields, call one method and compare fields or return values with
 * hand-traced numbers. The groups cover construction defaults, property reads, the debug buffer,
 * small helpers, the damp log file, init's tuning defaults and cross checks, lens-move timing and
 * the thermal offset, the follower table, the virtual slot order, and the zoom-effect window
 * table. Fixtures rebuild the core for every test, so no test depends on another.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "af_algo_core.h"
#include "camera_test_support.h"
#include "tests/af_vtable_slot.h"

namespace NS3A {

// Exposes the core's state to the tests.
class CoreProbe : public AfAlgo {
 public:
  using AfAlgo::m_eAFMode;
  using AfAlgo::LensZoomEffectCorr;
  using AfAlgo::LensZoomEffectSet;
  using AfAlgo::m_i4StatW;
  using AfAlgo::m_i4StatH;
  using AfAlgo::m_i4TblNum;
  using AfAlgo::m_i4TblPos;
  using AfAlgo::m_i4ZEScaleNum;
  using AfAlgo::m_i4ZoomWin;
  using AfAlgo::m_sZEWinTbl;
  using AfAlgo::m_i4AFDir;
  using AfAlgo::m_i4AFModeAtStart;
  using AfAlgo::m_i4CurPos;
  using AfAlgo::m_i4DampEndFrame;
  using AfAlgo::m_i4DampRepeat;
  using AfAlgo::m_i4DampStartFrame;
  using AfAlgo::m_i4DbgCnt;
  using AfAlgo::m_i4DynTh;
  using AfAlgo::m_i4FullScanStepDef;
  using AfAlgo::m_i4IsAEStable;
  using AfAlgo::m_i4LensCalPos;
  using AfAlgo::m_i4LensCalValid;
  using AfAlgo::m_i4LensLower;
  using AfAlgo::m_i4LensUpper;
  using AfAlgo::m_i4LogEnable;
  using AfAlgo::m_i4MZTune;
  using AfAlgo::m_i4MZWord0;
  using AfAlgo::m_i4PdWeightLib;
  using AfAlgo::m_i4PdWeightTbl;
  using AfAlgo::m_i4PLWeight;
  using AfAlgo::m_i4PostureComp;
  using AfAlgo::m_i4PropValue;
  using AfAlgo::m_i4SceneRefPending;
  using AfAlgo::m_i4Shutter;
  using AfAlgo::m_i4SyncRange;
  using AfAlgo::m_i4SyncStable;
  using AfAlgo::m_i4SyncTolerance;
  using AfAlgo::m_i4SyncPairWait;
  using AfAlgo::m_i4SyncPairWord;
  using AfAlgo::m_i4ZEEnable;
  using AfAlgo::m_i4ZEExtract;
  using AfAlgo::m_i8GyroRef;
  using AfAlgo::m_pDampLog;
  using AfAlgo::m_sAF_Coef;
  using AfAlgo::m_i4SyncPeerDir;
  using AfAlgo::m_i4SyncPeerTarget;
  using AfAlgo::m_i4MiniTbl;
  using AfAlgo::_PrepareMiniAF;
  using AfAlgo::m_sAFOutput;
  using AfAlgo::m_sDbgBuf;
  using AfAlgo::m_sFdExtParam;
  using AfAlgo::m_sNVRAM;
  using AfAlgo::m_sPLParam;
  using AfAlgo::m_u8PLThrLadder;
  using AfAlgo::m_i4LensMovingTime;
  using AfAlgo::m_i4AFWinY;
  using AfAlgo::m_i4AFWinH;
  using AfAlgo::m_i4SyncTemp;
  using AfAlgo::m_i4ThermalTempLow;
  using AfAlgo::m_i4ThermalTempHigh;
  using AfAlgo::m_i4ThermalSlope;
  using AfAlgo::m_i4ThermalIntercept;
  using AfAlgo::m_i4ThermalGain;
  using AfAlgo::m_i4ThermalOffsetUpper;
  using AfAlgo::m_i4ThermalOffsetLower;
  using AfAlgo::m_i4ThermalTempMin;
};

namespace {

// Returns a newly constructed core owned by the caller, so no field set in one test reaches
// another.
std::unique_ptr<CoreProbe> MakeCore() { return std::unique_ptr<CoreProbe>(new CoreProbe()); }

// Pins every constructor value the rest of the code starts from. The 65535 entries and the
// -9999999 gyro reference are checked as they stand, and any change to a constructor default must
// be made here too.
TEST(AfCoreConstruction, DefaultsOfTheSharedState) {
  auto c = MakeCore();
  EXPECT_EQ(1, c->m_eAFMode);
  EXPECT_EQ(1, c->m_i4AFModeAtStart);
  EXPECT_EQ(1, c->m_i4AFDir);
  EXPECT_EQ(2, c->m_i4FullScanStepDef);
  EXPECT_EQ(1, c->m_i4IsAEStable);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(65535, c->m_i4LensCalPos[i]);
  EXPECT_EQ(1, c->m_i4SyncStable);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(65535, c->m_i4SyncRange[i]);
  EXPECT_EQ(10, c->m_i4SyncTolerance);
  EXPECT_EQ(1, c->m_i4SyncPairWord);
  EXPECT_EQ(0, c->m_i4SyncPairWait);
  EXPECT_EQ(-9999999, c->m_i8GyroRef);
  EXPECT_EQ(1, c->m_i4SceneRefPending);
  EXPECT_EQ(1, c->m_i4DampStartFrame);
  EXPECT_EQ(2, c->m_i4DampEndFrame);
  EXPECT_EQ(0, c->m_i4DbgCnt);
  EXPECT_EQ(0, c->m_sAFOutput.i4LensTarget);
}

// Checks the two 5 x 5 PD weight tables and the 32-entry threshold ladder built at construction;
// each weight row sums to 100.
TEST(AfCoreConstruction, PdWeightTablesAndThresholdLadder) {
  auto c = MakeCore();
  const int working[5][5] = {
      {25, 25, 20, 20, 10}, {40, 30, 20, 10, 0}, {50, 30, 20, 0, 0}, {70, 20, 10, 0, 0}, {100, 0, 0, 0, 0}};
  for (int r = 0; r < 5; ++r) {
    for (int k = 0; k < 5; ++k) {
      EXPECT_EQ(working[r][k], c->m_i4PdWeightTbl[r][k]);
      // The library table is the working table with its rows reversed: its row 0 is row 4 of the
      // working table, and its row 4 is row 0.
      EXPECT_EQ(working[4 - r][k], c->m_i4PdWeightLib[r][k]);
    }
  }
  // The top entry is 3,000,000, and each entry below it is the one above times 0.6: 1,800,000,
  // then 1,080,000, then 648,000.
  EXPECT_EQ(3000000u, c->m_u8PLThrLadder[31]);
  EXPECT_EQ(1800000u, c->m_u8PLThrLadder[30]);
  EXPECT_EQ(1080000u, c->m_u8PLThrLadder[29]);
  EXPECT_EQ(648000u, c->m_u8PLThrLadder[28]);
  uint64_t want = 3000000u;
  for (int i = 30; i >= 0; --i) {
    // The expected value is rebuilt step by step with the same double multiply and truncation, so
    // the rounding of each step is matched. After 31 steps of 0.6 the value truncates to 0, as the
    // check on index 0 confirms.
    want = static_cast<uint64_t>(static_cast<double>(want) * 0.6);
    EXPECT_EQ(want, c->m_u8PLThrLadder[i]) << i;
    // The ladder must never decrease as the index rises.
    EXPECT_LE(c->m_u8PLThrLadder[i], c->m_u8PLThrLadder[i + 1]) << i;
  }
  EXPECT_EQ(0u, c->m_u8PLThrLadder[0]);
}

// my_proporty_get_int32 treats a stored 0 like an unset key and returns the given default. A
// negative value is parsed, returned and also left in m_i4PropValue.
TEST(AfCoreProperty, ZeroAndUnsetGiveDefaultNegativeParses) {
  auto c = MakeCore();
  EXPECT_EQ(7, c->my_proporty_get_int32("debug.afcoretest.unset", 7));
  {
    // Each ScopedProperty sits in its own block, so the first object is gone before the second
    // sets the same key to -5.
    camtest::ScopedProperty p("debug.afcoretest.value", "0");
    EXPECT_EQ(7, c->my_proporty_get_int32("debug.afcoretest.value", 7));
  }
  {
    camtest::ScopedProperty p("debug.afcoretest.value", "-5");
    EXPECT_EQ(-5, c->my_proporty_get_int32("debug.afcoretest.value", 7));
    EXPECT_EQ(-5, c->m_i4PropValue);
  }
}

TEST(AfCoreProperty, NullKeyGivesDefaultWithoutReadingTheStore) {
  auto c = MakeCore();
  // A null key returns the default at once.
  EXPECT_EQ(42, c->my_proporty_get_int32(nullptr, 42));
}

// AFDebug keeps the low 16 bits of the tag (0x12345 gives 0x2345) and ORs in 0x2000000. It also
// ORs in bit 23 when the third argument is 1; a third argument of 2 adds no bit. Each call fills
// the next entry and raises m_i4DbgCnt.
TEST(AfCoreDebug, AppendBuildsTagWord) {
  auto c = MakeCore();
  c->AFDebug(0x12345, 99, 2);
  c->AFDebug(7, 5, 1);
  EXPECT_EQ(2, c->m_i4DbgCnt);
  EXPECT_EQ(0x2000000u | 0x2345u, c->m_sDbgBuf[0].u4FieldID);
  EXPECT_EQ(99u, c->m_sDbgBuf[0].u4FieldValue);
  EXPECT_EQ(0x2000000u | (1u << 23) | 7u, c->m_sDbgBuf[1].u4FieldID);
}

TEST(AfCoreDebug, SkipFormLeavesBufferAlone) {
  auto c = MakeCore();
  // A fourth argument of 1 skips the append entirely; 0 appends like the three-argument form.
  c->AFDebug(3, 4, 0, 1);
  EXPECT_EQ(0, c->m_i4DbgCnt);
  EXPECT_EQ(0u, c->m_sDbgBuf[0].u4FieldID);
  c->AFDebug(3, 4, 0, 0);
  EXPECT_EQ(1, c->m_i4DbgCnt);
}

// After 2047 appends, entries 0 to 2046 are full and index 2047 is still zero. Further appends
// leave the count at 2047 and overwrite index 2047 each time, so it ends with the tenth value,
// 5009, while entry 2046 keeps 2046.
TEST(AfCoreDebug, CountSaturatesAndLastEntryHoldsNewest) {
  auto c = MakeCore();
  for (uint32_t i = 0; i < 2047; ++i) c->AFDebug(1, i, 0);
  EXPECT_EQ(2047, c->m_i4DbgCnt);
  EXPECT_EQ(0u, c->m_sDbgBuf[2047].u4FieldID);
  for (uint32_t i = 0; i < 10; ++i) c->AFDebug(2, 5000 + i, 0);
  EXPECT_EQ(2047, c->m_i4DbgCnt);
  EXPECT_EQ(5009u, c->m_sDbgBuf[2047].u4FieldValue);
  EXPECT_EQ(AfDebugTag(2, 0), c->m_sDbgBuf[2047].u4FieldID);
  EXPECT_EQ(2046u, c->m_sDbgBuf[2046].u4FieldValue);
}

// FrameWait(n) returns the highest k, tested from 4 down to 1, whose threshold i4SearchWord[k] is
// below n, or 0 if none is. With thresholds 10, 20, 30, 40: n = 10 gives 0 because 10 is not below
// 10, n = 11 gives 1 and n = 41 gives 4.
TEST(AfCoreHelpers, FrameWaitTestsFromTheTopThreshold) {
  auto c = MakeCore();
  int32_t* t = c->m_sAF_Coef.i4SearchWord;
  t[1] = 10;
  t[2] = 20;
  t[3] = 30;
  t[4] = 40;
  struct Case {
    int n;
    int want;
  } cases[] = {{10, 0}, {11, 1}, {21, 2}, {31, 3}, {41, 4}};
  for (const auto& k : cases) EXPECT_EQ(k.want, c->FrameWait(k.n)) << k.n;
  // Unordered thresholds: t4 below n wins whatever the others are.
  t[1] = 500;
  t[4] = 5;
  EXPECT_EQ(4, c->FrameWait(6));
}

// clipValue takes value, lower and upper. With the bounds crossed, as in (5, 10, 0), the lower
// bound is the one left standing, giving 10. setAFPos clips the target into
// m_i4LensLower..m_i4LensUpper before storing it in the output.
TEST(AfCoreHelpers, ClipAndLensTarget) {
  auto c = MakeCore();
  EXPECT_EQ(10, c->clipValue(5, 10, 0));
  EXPECT_EQ(7, c->clipValue(7, 0, 10));
  EXPECT_EQ(10, c->clipValue(70, 0, 10));
  c->m_i4LensLower = 100;
  c->m_i4LensUpper = 900;
  c->setAFPos(50);
  EXPECT_EQ(100, c->m_sAFOutput.i4LensTarget);
  c->setAFPos(950);
  EXPECT_EQ(900, c->m_sAFOutput.i4LensTarget);
  c->setAFPos(500);
  EXPECT_EQ(500, c->m_sAFOutput.i4LensTarget);
  // With the lens limits crossed (lower 800, upper 300), setAFPos ends at the upper limit, 300,
  // the opposite of clipValue above.
  c->m_i4LensLower = 800;
  c->m_i4LensUpper = 300;
  c->setAFPos(500);
  EXPECT_EQ(300, c->m_sAFOutput.i4LensTarget);
}

TEST(AfCoreHelpers, InterpolationRoundsHalfStep) {
  auto c = MakeCore();
  EXPECT_EQ(10, c->get1DInterpolation(5, 3, 3, 10, 20));
  EXPECT_EQ(2, c->get1DInterpolation(1, 0, 2, 0, 3));
  EXPECT_EQ(-2, c->get1DInterpolation(1, 0, 2, 0, -3));
  EXPECT_EQ(150, c->get1DInterpolation(150, 100, 200, 100, 200));
}

// Without calibration, the posture word splits into the up limit, taken from its thousands, and
// the down limit, taken from its last three digits. The fourth argument is the scale, and a zero
// scale gives no offset.
TEST(AfCoreHelpers, PostureOffsetWithoutCalibrationSplitsTheWord) {
  auto c = MakeCore();
  c->m_i4PostureComp = 12034;  // up 12, down 34
  // Face down (z > 0, same sign as the word): the down limit applies.
  EXPECT_EQ(-34, c->getPostCompOffset(0, 0, 100, 10));
  // Face up: the up limit applies and the sign turns.
  EXPECT_EQ(12, c->getPostCompOffset(0, 0, -100, 10));
  EXPECT_EQ(0, c->getPostCompOffset(0, 0, 100, 0));
  // A reading beyond scale x 50 is ignored.
  EXPECT_EQ(0, c->getPostCompOffset(0, 0, 501, 10));
}

// printDamplog(1) opens a file under the mapped FocusDbg directory, and (2) closes it and clears
// m_pDampLog. With no file open, (3) leaves the pointer null. root.Map turns device paths into
// paths under the test's storage root.
TEST(AfCoreDampLog, OpensWritesHeaderAndCloses) {
  camtest::ScopedStorageRoot root;
  auto c = MakeCore();
  c->m_i4Shutter = 333;
  c->m_i4DampRepeat = 4;
  c->printDamplog(3);
  EXPECT_EQ(nullptr, c->m_pDampLog);
  c->printDamplog(1);
  ASSERT_NE(nullptr, c->m_pDampLog);
  c->printDamplog(2);
  EXPECT_EQ(nullptr, c->m_pDampLog);
  std::string found;
  // The directory is listed with ls through popen, and only the first name is read. fgets keeps
  // the newline, which is trimmed below before the path is built.
  const std::string cmd = "ls " + root.Map("/sdcard/DCIM/FocusDbg") + " 2>/dev/null";
  FILE* ls = popen(cmd.c_str(), "r");
  ASSERT_NE(nullptr, ls);
  char name[256];
  if (fgets(name, sizeof(name), ls) != nullptr) found = name;
  pclose(ls);
  ASSERT_FALSE(found.empty());
  found.erase(found.find_last_not_of("\n") + 1);
  // rfind with position 0 can match only at the start, so this checks that the name begins with
  // Damp.
  EXPECT_EQ(0u, found.rfind("Damp", 0));
  std::ifstream f(root.Map("/sdcard/DCIM/FocusDbg/" + found));
  std::stringstream ss;
  ss << f.rdbuf();
  const std::string text = ss.str();
  EXPECT_EQ(0u, text.rfind("=== ", 0));
  EXPECT_NE(std::string::npos, text.find("Shutter     : 333,\n"));
  // The header writes the repeat count one above m_i4DampRepeat, so 4 becomes 5.
  EXPECT_NE(std::string::npos, text.find("Repeat      : 5,\n"));
}

// Closing with no file open writes a debug line under the AfAlgo tag when logging is on.
TEST(AfCoreDampLog, EndWithoutFileLogsNothingToSave) {
  camtest::LogCapture logs;
  auto c = MakeCore();
  c->m_i4LogEnable = 1;
  c->printDamplog(2);
  EXPECT_TRUE(logs.Contains("DampLog : No log file to be saved", 'D', "AfAlgo"));
}

// Each test gets a new core and a zeroed input. pl() points at the raw PL tuning words of the
// NVRAM copy, so tests can set them by index before init.
class AfCoreInit : public ::testing::Test {
 protected:
  std::unique_ptr<CoreProbe> c = MakeCore();
  AF_INPUT_T in{};
  int32_t* pl() { return c->m_sNVRAM.i4PLTune; }
};

// With every tuning word zero, init returns 1, and each PL parameter, PL weight, face extension
// parameter and dynamic threshold takes its default. A zero word therefore stands for the default,
// and the zoom effect stays off.
TEST_F(AfCoreInit, AllZeroTuningGivesDefaults) {
  EXPECT_EQ(1, c->init(in));
  const auto& p = c->m_sPLParam;
  EXPECT_EQ(0, p.PLDetect);
  EXPECT_EQ(140, p.Br);
  EXPECT_EQ(300, p.Sr);
  EXPECT_EQ(10000, p.Sa);
  EXPECT_EQ(8000000, p.Ba);
  EXPECT_EQ(2500, p.Rtop);
  EXPECT_EQ(70, p.BLimit);
  EXPECT_EQ(0x33C32, p.CtrlBit);
  EXPECT_EQ(200, p.CtrlLow);
  EXPECT_EQ(300, p.CtrlHigh);
  EXPECT_EQ(0, p.CtrlZEOff);
  EXPECT_EQ(0, p.CtrlBit9);
  EXPECT_EQ(4, p.CtrlBit10);
  EXPECT_EQ(0, p.CtrlExtMode);
  EXPECT_EQ(3, p.CtrlNibble3);
  EXPECT_EQ(-30, p.CtrlNibble4);
  EXPECT_EQ(800, p.IsoHigh);
  EXPECT_EQ(100, p.IsoLow);
  EXPECT_EQ(500, p.AreaHigh);
  EXPECT_EQ(1000, p.AreaLow);
  EXPECT_EQ(1000, p.Amin1);
  EXPECT_EQ(4000, p.Rmin1);
  EXPECT_EQ(50000000, p.Amax);
  EXPECT_EQ(120, p.Rmax);
  EXPECT_EQ(5, p.TempErr);
  EXPECT_EQ(160, p.PLParam18);
  EXPECT_EQ(1, p.P);
  EXPECT_EQ(1, p.FsRangeMode);
  EXPECT_EQ(15000, p.PLParam43a);
  EXPECT_EQ(5000, p.PLParam43b);
  EXPECT_EQ(80000000, p.PLParam47a);
  EXPECT_EQ(1200, p.PLParam59a);
  EXPECT_EQ(2000, p.PLParam59b);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(100, c->m_i4PLWeight[i]) << i;
  EXPECT_EQ(200, p.WinOverY[2]);
  EXPECT_EQ(0, c->m_i4ZEEnable);
  EXPECT_EQ(0, c->m_i4ZEExtract);
  const auto& f = c->m_sFdExtParam;
  EXPECT_EQ(15, f.smallFaceR);
  EXPECT_EQ(10, f.portTimeout);
  EXPECT_EQ(120, f.lmextR[0]);
  EXPECT_EQ(200, f.lmextR[1]);
  EXPECT_EQ(600, f.lmextR[2]);
  EXPECT_EQ(150, f.lmextR[3]);
  EXPECT_EQ(100, f.fdextR[0]);
  EXPECT_EQ(100, f.fdextR[1]);
  EXPECT_EQ(80, f.fdextR[2]);
  EXPECT_EQ(250, f.fdextR[3]);
  EXPECT_EQ(25, f.lmCnThr);
  EXPECT_EQ(30, f.lmCvThr);
  EXPECT_EQ(30, f.ropThr);
  EXPECT_EQ(30, f.ripThr);
  const int dyn[5] = {3, 3, 1, 2, 50};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(dyn[i], c->m_i4DynTh[i]) << i;
}

// Br of 500 is kept, but Sr of 200 falls back to its default 300 next to it. Sa of -1 survives
// because it is compared as unsigned, where it reads as 0xFFFFFFFF.
TEST_F(AfCoreInit, ValidationOrderAndUnsignedComparisons) {
  pl()[5] = 500;  // Br
  pl()[3] = 200;  // Sr
  pl()[2] = -1;   // Sa: a large unsigned value, kept
  c->init(in);
  EXPECT_EQ(500, c->m_sPLParam.Br);
  EXPECT_EQ(300, c->m_sPLParam.Sr);
  EXPECT_EQ(-1, c->m_sPLParam.Sa);
  EXPECT_EQ(8000000, c->m_sPLParam.Ba);
}

// The ISO pair at 400 and 400 makes the high word 401, one above the low. The area pair of 1500
// over 1200 brings the high word down to 1200. Packed words split by powers of 1000: 120050 gives
// 50 and 120, 7008300 gives 300, 8 and 7 for weights 0 to 2, and 1002 gives 2 and 1 for weights 6
// and 7.
TEST_F(AfCoreInit, CrossChecksAndPackedWords) {
  pl()[20] = 400;
  pl()[21] = 400;
  pl()[22] = 1500;
  pl()[23] = 1200;
  pl()[42] = 120050;
  pl()[46] = 120050;
  pl()[60] = 7008300;  // 300, 8, 7
  pl()[62] = 1002;     // 2, 1
  c->init(in);
  const auto& p = c->m_sPLParam;
  EXPECT_EQ(401, p.IsoHigh);
  EXPECT_EQ(1200, p.AreaHigh);
  EXPECT_EQ(50, p.PLParam42a);
  EXPECT_EQ(120, p.PLParam42b);
  // The same packed 120050 in word 46 keeps 120, but its low part ends at 200 rather than 50.
  EXPECT_EQ(200, p.PLParam46a);
  EXPECT_EQ(120, p.PLParam46b);
  EXPECT_EQ(300, c->m_i4PLWeight[0]);
  EXPECT_EQ(8, c->m_i4PLWeight[1]);
  EXPECT_EQ(7, c->m_i4PLWeight[2]);
  // Weights not covered by the packed words keep their default of 100.
  EXPECT_EQ(100, c->m_i4PLWeight[3]);
  EXPECT_EQ(2, c->m_i4PLWeight[6]);
  EXPECT_EQ(1, c->m_i4PLWeight[7]);
}

// Zoom-effect enable and extraction each need their NVRAM switch and a nonzero scale count. Bit 8
// of control word 7 turns extraction off alone, while a zero scale count turns both off.
TEST_F(AfCoreInit, ZoomEffectSwitches) {
  c->m_sNVRAM.i4ZEEnable = 1;
  c->m_sNVRAM.i4ZEExtract = 1;
  c->m_sNVRAM.i4ZEScaleNum = 25;
  c->init(in);
  EXPECT_EQ(1, c->m_i4ZEEnable);
  EXPECT_EQ(1, c->m_i4ZEExtract);
  pl()[7] = 0x33C32 | 0x100;  // bit 8 switches extraction off
  c->init(in);
  EXPECT_EQ(1, c->m_i4ZEEnable);
  EXPECT_EQ(0, c->m_i4ZEExtract);
  // A control word of 0 takes the default bits again, so only the zero scale count acts in the
  // last call.
  pl()[7] = 0;
  c->m_sNVRAM.i4ZEScaleNum = 0;
  c->init(in);
  EXPECT_EQ(0, c->m_i4ZEEnable);
  EXPECT_EQ(0, c->m_i4ZEExtract);
}

// Bit 11 (0x800) of control word 7 reaches CtrlExtMode only when the input's i4ExtMode is 1.
TEST_F(AfCoreInit, ExtendedModeGatesBitEleven) {
  pl()[7] = 0x800;
  c->init(in);
  EXPECT_EQ(0, c->m_sPLParam.CtrlExtMode);
  in.i4ExtMode = 1;
  c->init(in);
  EXPECT_EQ(1, c->m_sPLParam.CtrlExtMode);
}

// A nonzero debug.pltuning property overrides the tuning word at init, while a property of 0
// leaves the tuning value 3000 in place. The last ScopedProperty lives until the test ends.
TEST_F(AfCoreInit, PropertiesOverrideAndZeroKeepsTuning) {
  pl()[1] = 3000;
  {
    camtest::ScopedProperty p("debug.pltuning.Rtop", "3500");
    c->init(in);
    EXPECT_EQ(3500, c->m_sPLParam.Rtop);
  }
  {
    camtest::ScopedProperty p("debug.pltuning.Rtop", "0");
    c->init(in);
    EXPECT_EQ(3000, c->m_sPLParam.Rtop);
  }
  camtest::ScopedProperty amax("debug.pltuning.Amax", "2000000");
  c->init(in);
  EXPECT_EQ(2000000, c->m_sPLParam.Amax);
  EXPECT_EQ(8000000, c->m_sPLParam.Ba);  // above Amax: replaced
}

// fd[8] holds four two-digit groups, each times 10, with the highest group going first into
// lmextR[0], so 1020304 gives 10, 20, 30, 40. A negative fd[6] leaves extMode at 0, and fd[10]
// sets lmCvThr while lmCnThr keeps 25. m_i4MZTune[i] comes from i4MZParam[i + 2], and
// i4MZParam[26] fills m_i4MZWord0.
TEST_F(AfCoreInit, FaceAndMultiZoneWords) {
  int32_t* fd = c->m_sNVRAM.i4FdafParam;
  fd[6] = -3;
  fd[7] = 300512;  // timeout 3, landmark ratio 5, small face 12
  fd[8] = 1020304;
  fd[10] = 5;
  c->m_sNVRAM.i4MZParam[2] = 11;
  c->m_sNVRAM.i4MZParam[25] = 33;
  c->m_sNVRAM.i4MZParam[26] = 44;
  c->m_sNVRAM.i4DynThWord[0] = 99;
  c->m_sNVRAM.i4DynThWord[4] = 5;
  c->init(in);
  const auto& f = c->m_sFdExtParam;
  EXPECT_EQ(0, f.extMode);
  EXPECT_EQ(12, f.smallFaceR);
  EXPECT_EQ(3, f.portTimeout);
  EXPECT_EQ(5, f.lmSmallFaceR);
  EXPECT_EQ(10, f.lmextR[0]);   // group 3 = 01
  EXPECT_EQ(20, f.lmextR[1]);   // group 2 = 02
  EXPECT_EQ(30, f.lmextR[2]);   // group 1 = 03
  EXPECT_EQ(40, f.lmextR[3]);   // group 0 = 04
  EXPECT_EQ(5, f.lmCvThr);
  EXPECT_EQ(25, f.lmCnThr);
  EXPECT_EQ(11, c->m_i4MZTune[0]);
  EXPECT_EQ(33, c->m_i4MZTune[23]);
  EXPECT_EQ(44, c->m_i4MZWord0);
  // The dynamic threshold words 99 and 5 are not copied as they stand; they end as 30 and 15.
  EXPECT_EQ(30, c->m_i4DynTh[0]);
  EXPECT_EQ(15, c->m_i4DynTh[4]);
}

// With logging on, init logs the version line, a PL summary with the default values, and eight
// lines that begin with [PLF][.
TEST_F(AfCoreInit, LogsVersionWhenLoggingIsOn) {
  camtest::LogCapture logs;
  c->m_i4LogEnable = 1;
  c->init(in);
  EXPECT_TRUE(logs.Contains("[initAF] IP ver. : 9231008.", 'D', "AfAlgo"));
  EXPECT_TRUE(logs.Contains("[PLF] v4.0 (0) Rtop(2500) Sa(10000) Sr(300) Ba(8000000) Br(140) BLimit(70) ExtMode(0)"));
  EXPECT_EQ(8u, logs.Count("[PLF]["));
}

// When the lens moving time is shorter than the fourth argument, the current position comes back
// unchanged, just as it does with all three timing arguments zero.
TEST(AfCoreTiming, EquivalentPositionOfAMovingLens) {
  std::unique_ptr<CoreProbe> c(new CoreProbe());
  c->m_i4LensMovingTime = 10;
  EXPECT_EQ(136, c->calAdpCompEQPos(100, 200, 0, 10, 0));
  // Equal previous and current positions give that position whatever the shares are.
  EXPECT_EQ(200, c->calAdpCompEQPos(200, 200, 5, 5, 5));
  EXPECT_EQ(200, c->calAdpCompEQPos(100, 200, 0, 0, 0));  // no timing: the current position
  c->m_i4LensMovingTime = 5;  // shorter than the exposure share: refused
  EXPECT_EQ(200, c->calAdpCompEQPos(100, 200, 0, 10, 0));
}

// calAdpCompTiming splits the shutter time into parts before, during and after the lens move, and
// returns 0 on success. In the second case, before is the first argument minus the move, 150 - 100
// = 50; during is the 100 move; and after is the rest, 300 - 50 - 100 = 150.
TEST(AfCoreTiming, ExposureSplitAroundTheMove) {
  std::unique_ptr<CoreProbe> c(new CoreProbe());
  c->m_i4LensMovingTime = 100;
  c->m_i4Shutter = 50;
  c->m_i4AFWinY = 0;
  c->m_i4AFWinH = 0;
  int32_t after = -1, during = -1, before = -1;
  // Shutter plus window time below the gap: all of it before the move.
  EXPECT_EQ(0, c->calAdpCompTiming(1000, 0, 100, 1000000, after, during, before));
  EXPECT_EQ(50, before);
  EXPECT_EQ(0, during);
  EXPECT_EQ(0, after);
  // A gap shorter than the move: the exposure spans it.
  c->m_i4Shutter = 300;
  EXPECT_EQ(0, c->calAdpCompTiming(150, 0, 100, 1000000, after, during, before));
  EXPECT_EQ(50, before);
  EXPECT_EQ(100, during);
  EXPECT_EQ(150, after);
  // A zero first argument or a zero third argument is refused with a nonzero result, and the first
  // of these also sets before to 0.
  EXPECT_NE(0, c->calAdpCompTiming(0, 10, 100, 1000000, after, during, before));
  EXPECT_EQ(0, before);
  EXPECT_NE(0, c->calAdpCompTiming(10, 0, 0, 1000000, after, during, before));
}

// The offset is taken at the sync temperature clamped into ThermalTempLow..ThermalTempHigh. It is
// 0 when that temperature is below ThermalTempMin or when the offset falls outside
// ThermalOffsetLower..ThermalOffsetUpper.
TEST(AfCoreTiming, ThermalOffsetWithinItsLimits) {
  std::unique_ptr<CoreProbe> c(new CoreProbe());
  c->m_i4ThermalTempLow = 20;
  c->m_i4ThermalTempHigh = 70;
  c->m_i4ThermalSlope = 20000;
  c->m_i4ThermalIntercept = 10;
  c->m_i4ThermalGain = 50;
  c->m_i4ThermalOffsetUpper = 200;
  c->m_i4ThermalOffsetLower = -200;
  c->m_i4ThermalTempMin = 20;
  c->m_i4SyncTemp = 45;
  EXPECT_EQ(50, c->ThermalCalibPos());  // (10 + 20000 * 45 / 10000) * 50 / 100
  c->m_i4ThermalTempMin = 50;  // the clamped temperature is below the minimum
  EXPECT_EQ(0, c->ThermalCalibPos());
  c->m_i4ThermalTempMin = 20;
  c->m_i4ThermalOffsetUpper = 40;  // beyond the offset limit
  EXPECT_EQ(0, c->ThermalCalibPos());
}

TEST(AfCoreTiming, TimingWordsAtTheIntLimits) {
  // Line time, window, shutter, positions and thermal tuning are any 32-bit
  // words: times, weighted positions and offsets are formed in 128 bits.
  std::unique_ptr<CoreProbe> c(new CoreProbe());
  // A line of INT32_MAX pixels at one pixel a second over a tall window.
  c->m_i4LensMovingTime = 100;
  c->m_i4Shutter = 50;
  c->m_i4AFWinY = INT32_MAX;
  c->m_i4AFWinH = INT32_MAX;
  int32_t after = -1, during = -1, before = -1;
  // Before is 1000 - 100 = 900 and during is the 100 move. The window time of INT32_MAX lines
  // pushes the after part to INT32_MAX, the top of its type.
  EXPECT_EQ(0, c->calAdpCompTiming(1000, 0, INT32_MAX, 1, after, during, before));
  EXPECT_EQ(900, before);
  EXPECT_EQ(100, during);
  EXPECT_EQ(INT32_MAX, after);
  // Exposure shares of INT32_MAX around positions at the int limits.
  c->m_i4LensMovingTime = INT32_MAX;
  // Shares of INT32_MAX with positions at both ends of the int range still yield the current
  // position.
  EXPECT_EQ(INT32_MAX - 2, c->calAdpCompEQPos(INT32_MAX, INT32_MAX - 2, INT32_MAX, INT32_MAX, INT32_MAX));
  EXPECT_EQ(INT32_MIN + 2, c->calAdpCompEQPos(INT32_MIN, INT32_MIN + 2, INT32_MAX, INT32_MAX, INT32_MAX));
  // Thermal slope and gain at INT32_MAX: far beyond the offset limits.
  c->m_i4ThermalTempLow = 20;
  c->m_i4ThermalTempHigh = INT32_MAX;
  c->m_i4ThermalSlope = INT32_MAX;
  c->m_i4ThermalIntercept = 10;
  c->m_i4ThermalGain = INT32_MAX;
  c->m_i4ThermalOffsetUpper = 200;
  c->m_i4ThermalOffsetLower = -200;
  c->m_i4ThermalTempMin = 20;
  c->m_i4SyncTemp = INT32_MAX;
  EXPECT_EQ(0, c->ThermalCalibPos());
}

TEST(AfCoreSync, FollowerTableFromAStepNearINT32_MAX) {
  // A one-entry table at INT32_MAX gives the follower's step; a start shift
  // puts the start at the clipped INT32_MIN, and the first position below
  // it is taken in 64 bits before the table is clipped to the lens range.
  std::unique_ptr<CoreProbe> c(new CoreProbe());
  // A single normal entry at INT32_MAX, with the peer aiming at 500, is run once in each peer
  // direction.
  c->m_sAF_Coef.sTABLE.i4NormalNum = 1;
  c->m_sAF_Coef.sTABLE.i4Pos[0] = INT32_MAX;
  c->m_sNVRAM.i4FollowStartShift = 1;
  const struct {
    int32_t dir;
    int32_t tbl[5];
  } cases[] = {{-1, {0, 0, 0, 1023, 1023}}, {1, {0, 1023, 1023, 1023, 1023}}};
  for (const auto& k : cases) {
    c->m_i4SyncPeerDir = k.dir;
    c->m_i4SyncPeerTarget = 500;
    c->_PrepareMiniAF();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(k.tbl[i], c->m_i4MiniTbl[i]) << k.dir << " " << i;
  }
}

// Each case pairs the expected slot with the member's name, made by #f, and with the slot that
// VirtualSlot reads from the member pointer.
#define AF_SLOT(n, f) \
  SlotCase { n, #f, VirtualSlot(&AfAlgo::f) }
// The cast picks one overload of AFDebug, since its member pointer is ambiguous without it.
#define AF_SLOT_AS(n, f, type) \
  SlotCase { n, #f, VirtualSlot(static_cast<type>(&AfAlgo::f)) }

// The camera service and the control object reach the core's operations by
// slot: every one sits where the table order puts it.
TEST(AfCoreTable, EveryOperationInItsSlot) {
  using Debug3 = void (AfAlgo::*)(uint32_t, uint32_t, int32_t);
  using Debug4 = void (AfAlgo::*)(uint32_t, uint32_t, int32_t, int32_t);
  const SlotCase cases[] = {
      AF_SLOT(0, get1DInterpolation),
      AF_SLOT(1, printDamplog),
      AF_SLOT(2, my_proporty_get_int32),
      AF_SLOT(3, getAFValue),
      AF_SLOT(4, getCurPos),
      AF_SLOT(5, setAFPos),
      AF_SLOT(6, setCoefInit),
      AF_SLOT(7, CheckMZConvergeOrReverse),
      AF_SLOT(8, ZE_EnableExtract),
      AF_SLOT(9, updateCentralZEFvExtract),
      AF_SLOT(10, CheckGSumCurve),
      AF_SLOT(11, CheckExtCurveAbnormal),
      AF_SLOT(12, CheckRiskExt),
      AF_SLOT(13, runAFTempCali),
      AF_SLOT(14, ThermalCalibPos),
      AF_SLOT(15, getThreshold),
      AF_SLOT(16, inverseMatrix),
      AF_SLOT(17, multiMatrix),
      AF_SLOT(18, transMatrix),
      AF_SLOT(19, oneDpolyFit),
      AF_SLOT(20, CurveFit),
      AF_SLOT(21, doMultiZoneRangeSelection),
      AF_SLOT(22, findPeakMZ),
      AF_SLOT(23, LensZoomEffectSet),
      AF_SLOT(24, LensZoomEffectCorr),
      AF_SLOT(25, LensZoomEffectCalib),
      AF_SLOT_AS(26, AFDebug, Debug3),
      AF_SLOT_AS(27, AFDebug, Debug4),
      AF_SLOT(28, AFDebugFinalCurve),
      AF_SLOT(29, FrameWait),
      AF_SLOT(30, calSpot),
      AF_SLOT(31, getPostCompOffset),
      AF_SLOT(32, initFvExtract),
      AF_SLOT(33, updateFvExtract),
      AF_SLOT(34, getMinMax),
      AF_SLOT(35, getBound),
      AF_SLOT(36, getLmMap),
      AF_SLOT(37, calFdAreaFV),
      AF_SLOT(38, getFDAFValue),
      AF_SLOT(39, clipValue),
      AF_SLOT(40, hb_PDResultClassify),
      AF_SLOT(41, hb_getPdSelDistanceTbl),
      AF_SLOT(42, hb_updatePdSelSpatialTbl),
      AF_SLOT(43, hb_doPdSelect),
      AF_SLOT(44, hb_doPdMerge),
      AF_SLOT(45, hb_fsROISelect),
      AF_SLOT(46, hb_multiSourceMerge),
      AF_SLOT(47, hb_multiSourceSelection),
      AF_SLOT(48, hb_multiSourceTarget),
      AF_SLOT(49, hb_isFsOnPL),
      AF_SLOT(50, hb_isPLScene),
      AF_SLOT(51, hb_isPLFindPeak),
      AF_SLOT(52, hb_isPLFitting),
      AF_SLOT(53, getCameraAngle),
      AF_SLOT(54, calAdpCompTiming),
      AF_SLOT(55, calAdpCompEQPos),
      AF_SLOT(56, calLUTHWDynamicTH),
      AF_SLOT(57, pl_updateStats),
      AF_SLOT(58, pl_getSceneType),
      AF_SLOT(59, pl_checkAFWinOverY),
      AF_SLOT(60, pl_setGSAT),
      AF_SLOT(61, pl_dumpData),
      AF_SLOT(62, getGMR),
      AF_SLOT(63, getHW_TH),
      AF_SLOT(64, calStats),
      AF_SLOT(65, calSubStats),
      AF_SLOT(66, updateHwConfig),
      AF_SLOT(67, tuningHwConfig),
      AF_SLOT(68, _GetSyncInfo),
      AF_SLOT(69, _SetSyncInfo),
      AF_SLOT(70, _GetMain2CalibPos),
      AF_SLOT(71, _CalibAFPos),
      AF_SLOT(72, _getPosRecBuf),
      AF_SLOT(73, _MotorRange),
      AF_SLOT(74, _SetSyncMode),
      AF_SLOT(75, _PrepareMiniAF),
      AF_SLOT(76, _MiniAFSeek),
      AF_SLOT(77, _PrintSyncLog),
      AF_SLOT(78, _LensFollowPos),
      AF_SLOT(79, _CalSyncPos),
      AF_SLOT(80, _UpdateCamInfoToExif),
      AF_SLOT(81, _exif_addDualSyncTag),
  };
  // A wrong entry reports the member's name.
  for (const SlotCase& c : cases) EXPECT_EQ(c.want, c.got) << c.name;
}

#undef AF_SLOT
#undef AF_SLOT_AS

// A class built on the core starts its own operations after the core's 82.
struct CoreExtension : AfAlgo {
  // The first virtual a derived class adds takes the slot after the base's last one.
  virtual int32_t firstOwnOperation() { return 0; }
};

// The core holds slots 0 to 81, so the new function lands in slot 82.
TEST(AfCoreTable, EightyTwoOperations) { EXPECT_EQ(82, VirtualSlot(&CoreExtension::firstOwnOperation)); }

}  // namespace
// The zoom-effect window table of a search over a 5-step table.
class AfZoomEffect : public ::testing::Test {
 protected:
  // The start ROI of 2000 x 1500 at 1001, 751 sits near the centre of a 4000 x 3000 image. The
  // table runs 100, 300, 500, 700, 900, with the lens at 100, the first entry.
  void SetUp() override {
    c.reset(new CoreProbe());
    c->m_i4StatW = 4000;
    c->m_i4StatH = 3000;
    c->m_i4ZoomWin[2] = 4000;
    c->m_i4ZoomWin[3] = 3000;
    c->m_i4ZEScaleNum = 100;  // shift: 1 % of the image width over the table
    c->m_i4TblNum = 5;
    for (int i = 0; i < 5; ++i) c->m_i4TblPos[i] = 100 + 200 * i;
    c->m_i4CurPos = 100;
    AF_CONFIG_T& cfg = c->m_sAFOutput.sAFStatConfig;
    cfg.i4RoiX = 1001;
    cfg.i4RoiY = 751;
    cfg.i4RoiW = 2000;
    cfg.i4RoiH = 1500;
  }
  std::unique_ptr<CoreProbe> c;
};

TEST_F(AfZoomEffect, NoShiftKeepsTheStartWindowRoundedToEven) {
  // With debug.af.zefp at 1, every table entry keeps the start window, rounded to even.
  camtest::ScopedProperty p("debug.af.zefp", "1");
  c->LensZoomEffectCorr();
  for (int i = 0; i < 5; ++i) {
    const int32_t* w = c->m_sZEWinTbl.i4Win[i];
    EXPECT_EQ(1002, w[0]) << i;  // 1001 rounded up to even
    EXPECT_EQ(752, w[1]) << i;
    EXPECT_EQ(2000, w[2]) << i;
    EXPECT_EQ(1500, w[3]) << i;
  }
}

// LensZoomEffectCorr fills one window per table entry. LensZoomEffectSet moves i4Idx one step in
// the direction of m_i4AFDir, held within 0..4, and copies that window into the statistics ROI.
TEST_F(AfZoomEffect, WindowsFollowTheTableAndSetStepsThroughThem) {
  c->LensZoomEffectCorr();
  // Further lens positions see a larger field: the centred window moves
  // towards the crop origin by a shift that grows with the table position.
  const int32_t* first = c->m_sZEWinTbl.i4Win[0];
  const int32_t* last = c->m_sZEWinTbl.i4Win[4];
  // The first entry equals the current position, 100, so its window has no shift.
  EXPECT_EQ(1002, first[0]);
  EXPECT_LT(last[0], first[0]);
  EXPECT_LT(last[1], first[1]);
  EXPECT_EQ(2000, last[2]);  // the window only moves
  // Set walks the table in the search direction and stops at its end.
  c->m_i4AFDir = 1;
  c->m_sZEWinTbl.i4Idx = 3;
  c->LensZoomEffectSet();
  EXPECT_EQ(4, c->m_sZEWinTbl.i4Idx);
  EXPECT_EQ(last[0], c->m_sAFOutput.sAFStatConfig.i4RoiX);
  c->LensZoomEffectSet();
  EXPECT_EQ(4, c->m_sZEWinTbl.i4Idx);
  c->m_i4AFDir = -1;
  c->m_sZEWinTbl.i4Idx = 0;
  c->LensZoomEffectSet();
  EXPECT_EQ(0, c->m_sZEWinTbl.i4Idx);
  EXPECT_EQ(first[1], c->m_sAFOutput.sAFStatConfig.i4RoiY);
}

TEST_F(AfZoomEffect, EmptyCropWindowOrTableBuildsNothing) {
  // 77 marks an entry; finding 77 unchanged afterwards shows the build returned without writing.
  c->m_sZEWinTbl.i4Win[2][0] = 77;
  c->m_i4ZoomWin[2] = 0;  // no crop size: nothing to scale against
  c->LensZoomEffectCorr();
  EXPECT_EQ(77, c->m_sZEWinTbl.i4Win[2][0]);
  c->m_i4ZoomWin[2] = 4000;
  c->m_i4TblPos[4] = c->m_i4TblPos[0];  // no table range
  c->LensZoomEffectCorr();
  EXPECT_EQ(77, c->m_sZEWinTbl.i4Win[2][0]);
}

// Whatever the crop and scale words are, each window's origin is clipped so the 2000 x 1500 window
// fits inside 4000 x 3000: x within 0..1999 and y within 0..1499.
TEST_F(AfZoomEffect, ExtremeCropAndScaleWordsStayInsideTheImage) {
  // Found by the frame fuzzer: a crop origin and size near the int range.
  c->m_i4ZoomWin[0] = 1717986918;
  c->m_i4ZoomWin[1] = -1717986918;
  c->m_i4ZoomWin[2] = 1717986918;
  c->m_i4ZoomWin[3] = 2147483647;
  c->m_i4ZEScaleNum = 2147483647;
  c->m_sAFOutput.sAFStatConfig.i4RoiX = -2147483647;
  c->m_i4TblPos[4] = 2147483647;
  c->LensZoomEffectCorr();
  for (int i = 0; i < 5; ++i) {
    const int32_t* w = c->m_sZEWinTbl.i4Win[i];
    EXPECT_GE(w[0], 0) << i;
    EXPECT_LE(w[0], 4000 - 1 - 2000) << i;
    EXPECT_GE(w[1], 0) << i;
    EXPECT_LE(w[1], 3000 - 1 - 1500) << i;
  }
}

TEST_F(AfZoomEffect, OneCodeCropAndHugeScaleKeepTheAreaInRange) {
  // A focus window one code wide and very tall, a one-code crop and a huge
  // scale (found by the frame fuzzer): the scaled window is about 2^55 by
  // 2^86 codes, and its area saturates.
  c->m_i4ZoomWin[2] = 1;
  c->m_i4ZoomWin[3] = 1;
  c->m_i4ZEScaleNum = INT32_MAX;
  // The last table entry is one code above the others, the smallest nonzero table range.
  for (int i = 0; i < 5; ++i) c->m_i4TblPos[i] = i == 4 ? 101 : 100;
  c->m_i4CurPos = INT32_MIN;
  c->m_sAFOutput.sAFStatConfig.i4RoiW = 1;
  c->m_sAFOutput.sAFStatConfig.i4RoiH = INT32_MAX;
  c->LensZoomEffectCorr();
  // i4LastArea stops at INT32_MAX instead of wrapping.
  EXPECT_EQ(INT32_MAX, c->m_sZEWinTbl.i4LastArea);
  for (int i = 0; i < 5; ++i) {
    const int32_t* w = c->m_sZEWinTbl.i4Win[i];
    EXPECT_GE(w[0], 0) << i;
    EXPECT_LE(w[0], 4000 - 1 - 1) << i;
    EXPECT_EQ(1, w[2]) << i;
    EXPECT_EQ(INT32_MAX, w[3]) << i;
  }
}

}  // namespace NS3A
