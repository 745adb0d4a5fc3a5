/*
 * Tests of the autofocus control object and of the factory that hands it out. The factory keeps
 * one object each for device codes 1, 2 and 4; any other code logs an error and gets device 1's
 * object, and destroyInstance leaves the object in place. AfcProbe lifts protected state into
 * view, so each test sets fields directly, calls one operation and reads the fields back. The
 * table tests use VirtualSlot to pin every virtual operation to its slot, since the camera service
 * calls the interface by slot. They also check that the object's core part changes only the
 * interpolation entry of the core's table.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <type_traits>

#include "af_algo.h"
#include "af_algo_control.h"
#include "camera_test_support.h"
#include "tests/af_vtable_slot.h"

namespace NS3A {

// Exposes the object's state to the tests.
class AfcProbe : public AfcAlgo {
 public:
  // Built for the main device, which the ConstructionDefaults test reads back as m_eSensorDev 1.
  AfcProbe() : AfcAlgo(NSIspTuning::ESensorDev_Main) {}
  // Calls made through this reference go through the core's virtual table, which is how the
  // override test reaches the control object's interpolation.
  AfAlgo& core() { return *this; }
  using AfAlgo::m_eAFMode;
  using AfAlgo::m_i4DbgCnt;
  using AfAlgo::m_i4ISO;
  using AfAlgo::m_i4PostureComp;
  using AfAlgo::m_i4StepPos;
  using AfAlgo::m_sDbgBuf;
  using AfAlgo::m_sDualCamNvram;
  using AfAlgo::m_sNVRAM;
  using AfAlgo::m_sSpotWin;
  using AfAlgo::m_u8AcceMag;
  using AfAlgo::m_u8GyroMag;
  using AfcAlgo::m_eSensorDev;
  using AfcAlgo::m_i4AFMarkWord;
  using AfcAlgo::m_i4FlashWord;
  using AfcAlgo::m_u4AEBlock;
};

namespace {

// The override of the core's first operation is declared by the control
// object itself, not inherited.
static_assert(std::is_same<decltype(&AfcAlgo::get1DInterpolation),
                           int32_t (AfcAlgo::*)(int32_t, int32_t, int32_t, int32_t, int32_t)>::value,
              "the control object overrides the core's interpolation");

// Each test gets its own object, unlike the shared objects the factory returns, so state set by
// one test does not reach the next.
std::unique_ptr<AfcProbe> MakeAfc() { return std::unique_ptr<AfcProbe>(new AfcProbe()); }

IAfAlgo* Create(int dev) { return IAfAlgo::createInstance<EAAAOpt_Default>(dev); }

TEST(AfFactory, OneObjectPerDevice) {
  IAfAlgo* main = Create(1);
  IAfAlgo* sub = Create(2);
  IAfAlgo* main2 = Create(4);
  ASSERT_NE(nullptr, main);
  EXPECT_NE(main, sub);
  EXPECT_NE(main, main2);
  EXPECT_NE(sub, main2);
  // Asking again for the same device code returns the object made first.
  EXPECT_EQ(main, Create(1));
  EXPECT_EQ(sub, Create(2));
  EXPECT_EQ(main2, Create(4));
}

TEST(AfFactory, OtherDevicesLogAndServeDeviceOne) {
  camtest::LogCapture logs;
  IAfAlgo* main = Create(1);
  EXPECT_EQ(main, Create(8));
  EXPECT_EQ(main, Create(0));
  // Codes 8 and 0 each log once, so the message appears twice.
  EXPECT_EQ(2u, logs.Count("[getInstance()] Err:   115:, i4SensorDev = ", 'E', "AfAlgoC"));
  EXPECT_TRUE(logs.Contains("i4SensorDev = 8"));
}

TEST(AfFactory, DestroyKeepsTheObject) {
  IAfAlgo* sub = Create(2);
  // destroyInstance reports success, but the factory returns the same pointer afterwards.
  EXPECT_EQ(0, sub->destroyInstance());
  EXPECT_EQ(sub, Create(2));
}

TEST(AfControl, ConstructionDefaults) {
  auto a = MakeAfc();
  EXPECT_EQ(1, a->m_eAFMode);
  EXPECT_EQ(1, a->m_eSensorDev);
  EXPECT_EQ(1, a->m_i4FlashWord);
  EXPECT_EQ(0, a->m_i4AFMarkWord[0]);
  EXPECT_EQ(1, a->m_i4AFMarkWord[1]);
  EXPECT_EQ(0, a->m_i4AFMarkWord[2]);
  EXPECT_EQ(0, a->m_i4DbgCnt);
}

TEST(AfControl, InterpolationOverrideIsWhatCoreCallsReach) {
  auto a = MakeAfc();
  AfAlgo& core = a->core();
  // Equal end points return the first value instead of dividing by zero.
  EXPECT_EQ(10, core.get1DInterpolation(5, 3, 3, 10, 20));
  // 1 of 0..2 over 0..3 gives 1.5, which rounds to 2; the negative case rounds to -2, away from
  // zero.
  EXPECT_EQ(2, core.get1DInterpolation(1, 0, 2, 0, 3));
  EXPECT_EQ(-2, core.get1DInterpolation(1, 0, 2, 0, -3));
  // Calling through the control object or through its core reaches the same code.
  EXPECT_EQ(a->get1DInterpolation(7, 0, 10, 100, 0), core.get1DInterpolation(7, 0, 10, 100, 0));
}

TEST(AfControl, ManualTargetOnlyInManualModes) {
  auto a = MakeAfc();
  struct Case {
    int mode;
    int want;
  } cases[] = {{5, -1}, {1, -1}, {0, 300}, {6, 300}};
  for (const auto& k : cases) {
    a->m_i4StepPos = -1;
    a->m_eAFMode = k.mode;
    a->setMFPos(300);
    EXPECT_EQ(k.want, a->m_i4StepPos) << k.mode;
  }
}

TEST(AfControl, SensorMagnitudesTruncate) {
  auto a = MakeAfc();
  int32_t acc[3] = {3, 4, 0};
  EXPECT_EQ(0, a->setAcceSensorInfo(acc, 10));
  // The magnitude of (3, 4, 0) is sqrt(9 + 16) = 5.
  EXPECT_EQ(5u, a->m_u8AcceMag);
  int32_t ones[3] = {1, 1, 1};
  EXPECT_EQ(0, a->setGyroSensorInfo(ones, 10));
  // sqrt(3) is about 1.73 and truncates to 1.
  EXPECT_EQ(1u, a->m_u8GyroMag);
}

TEST(AfControl, SensorSettersRejectNullData) {
  auto a = MakeAfc();
  EXPECT_NE(0, a->setAcceSensorInfo(nullptr, 1));
  EXPECT_NE(0, a->setGyroSensorInfo(nullptr, 1));
}

TEST(AfControl, AeBlockValuesStoredUpToTwentyFive) {
  auto a = MakeAfc();
  uint8_t blocks[30];
  for (int i = 0; i < 30; ++i) blocks[i] = static_cast<uint8_t>(200 + i);
  // A count of 0 stores nothing, so the first slot keeps its zero.
  EXPECT_EQ(0, a->setAEBlockInfo(blocks, 0));
  EXPECT_EQ(0u, a->m_u4AEBlock[0]);
  EXPECT_EQ(0, a->setAEBlockInfo(blocks, 30));
  EXPECT_EQ(200u, a->m_u4AEBlock[0]);
  // Values land in order, so index 24 holds the 25th value, 224.
  EXPECT_EQ(224u, a->m_u4AEBlock[24]);
}

TEST(AfControl, FlashDecision) {
  auto a = MakeAfc();
  struct Case {
    uint64_t fv;
    int iso;
    int a, b;
    int want;
  } cases[] = {
      {499, 100, 0, 1, 1}, {500, 400, 0, 1, 0}, {500, 401, 0, 1, 1}, {499, 100, 1, 0, 0}, {500, 401, 1, 0, 0},
  };
  for (const auto& k : cases) {
    a->m_sSpotWin.u8Fv2 = k.fv;
    a->m_sSpotWin.u8Fv0 = 0;
    a->m_i4ISO = k.iso;
    EXPECT_EQ(k.want, a->doAFFlash(k.a, k.b)) << k.fv << " " << k.iso;
  }
}

TEST(AfControl, PosturedPositionWithoutScaleIsUnchanged) {
  auto a = MakeAfc();
  a->m_i4PostureComp = 77;
  a->m_sNVRAM.i4PostureComp = 12034;
  int32_t pos = 400;
  int32_t acc[3] = {0, 0, 100};
  // A third argument of 0 leaves both the position and the stored posture word untouched.
  EXPECT_EQ(400, a->updatePosturedPos(pos, acc, 0));
  EXPECT_EQ(400, pos);
  EXPECT_EQ(77, a->m_i4PostureComp);
  // A third argument of 10 loads the NVRAM word and, facing up, moves 400 by -34 to 366.
  EXPECT_EQ(366, a->updatePosturedPos(pos, acc, 10));
  EXPECT_EQ(12034, a->m_i4PostureComp);
}

TEST(AfControl, PosturedPositionSaturatesAtTheIntLimits) {
  // The caller's position moved by the posture offset (+12 facing down,
  // -34 facing up with this word) stays inside the int range.
  const struct {
    int32_t pos, z, moved;
  } cases[] = {{400, -100, 412}, {INT32_MAX - 5, -100, INT32_MAX}, {INT32_MIN + 5, 100, INT32_MIN}};
  for (const auto& k : cases) {
    auto a = MakeAfc();
    a->m_sNVRAM.i4PostureComp = 12034;
    int32_t pos = k.pos;
    int32_t acc[3] = {0, 0, k.z};
    EXPECT_EQ(k.moved, a->updatePosturedPos(pos, acc, 10)) << k.pos;
    EXPECT_EQ(k.moved, pos) << k.pos;
  }
}

TEST(AfControl, PositionRecordIsByteExactCopy) {
  auto a = MakeAfc();
  for (size_t i = 0; i < sizeof(a->m_sDualCamNvram.u1Data); ++i) {
    // The pattern of i * 7 makes any byte moved or dropped in the copy show up in the memcmp.
    a->m_sDualCamNvram.u1Data[i] = static_cast<uint8_t>(i * 7);
  }
  DUALCAM_NVRAM_T got = a->getPosRecBuf();
  EXPECT_EQ(0, memcmp(&got, &a->m_sDualCamNvram, sizeof(got)));
}

TEST(AfControl, ClearDebugInfoEmptiesBuffer) {
  auto a = MakeAfc();
  // One AFDebug call adds one entry to the debug buffer.
  a->core().AFDebug(5, 6, 0);
  EXPECT_EQ(1, a->m_i4DbgCnt);
  EXPECT_EQ(0, a->clearAfDebugInfo());
  EXPECT_EQ(0, a->m_i4DbgCnt);
  // Clearing resets both the count and the first entry's field ID.
  EXPECT_EQ(0u, a->m_sDbgBuf[0].u4FieldID);
}

// Pairs the expected slot with the operation's name as text and the slot the compiler gave it.
#define AFI_SLOT(n, f) \
  SlotCase { n, #f, VirtualSlot(&IAfAlgo::f) }

// The camera service calls the interface by slot (0 and 1 are the two
// destructors).
TEST(AfControlTable, InterfaceOperationsInTheirSlots) {
  const SlotCase cases[] = {
      AFI_SLOT(2, destroyInstance),
      AFI_SLOT(3, trigger),
      AFI_SLOT(4, cancel),
      AFI_SLOT(5, lock),
      AFI_SLOT(6, unlock),
      AFI_SLOT(7, setAFMode),
      AFI_SLOT(8, initAF),
      AFI_SLOT(9, handleAF),
      AFI_SLOT(10, setAFParam),
      AFI_SLOT(11, getDebugInfo),
      AFI_SLOT(12, setMFPos),
      AFI_SLOT(13, updateAFtableBoundary),
      AFI_SLOT(14, updateMiddleAFPos),
      AFI_SLOT(15, updatePosturedPos),
      AFI_SLOT(16, setFDWin),
      AFI_SLOT(17, extendFDWin),
      AFI_SLOT(18, setAcceSensorInfo),
      AFI_SLOT(19, setGyroSensorInfo),
      AFI_SLOT(20, setAEBlockInfo),
      AFI_SLOT(21, doAFFlash),
      AFI_SLOT(22, getCaliDataSize),
      AFI_SLOT(23, getCaliData),
      AFI_SLOT(24, SaveAfCoreInfo),
      AFI_SLOT(25, getFocusWindows),
      AFI_SLOT(26, targetAssistMove),
      AFI_SLOT(27, MotorRange),
      AFI_SLOT(28, GetSyncInfo),
      AFI_SLOT(29, GetMain2CalibPos),
      AFI_SLOT(30, CalibAFPos),
      AFI_SLOT(31, getPosRecBuf),
      AFI_SLOT(32, SetSyncInfo),
      AFI_SLOT(33, SetSyncMode),
  };
  // The case name labels any slot that does not match.
  for (const SlotCase& c : cases) EXPECT_EQ(c.want, c.got) << c.name;
}

#define AFC_SLOT(n, f) \
  SlotCase { n, #f, VirtualSlot(&AfcProbe::f) }

// The object's own operations follow the interface's in table order; the
// interpolation that overrides the core's also has its place here.
TEST(AfControlTable, OwnOperationsInTheirSlots) {
  // Slots 34 to 149 follow the interface's, in declaration order.
  const SlotCase cases[] = {
      AFC_SLOT(34, initAF_param_fdaf),
      AFC_SLOT(35, initAF_param_pd),
      AFC_SLOT(36, initAF_param_ld),
      AFC_SLOT(37, initAF_param_sd),
      AFC_SLOT(38, initAF_param_hb),
      AFC_SLOT(39, updateAFOTPInfo),
      AFC_SLOT(40, setOTPInfo),
      AFC_SLOT(41, isSceneChange),
      AFC_SLOT(42, UpdateMultizoneROI),
      AFC_SLOT(43, isMZRGBSumChg),
      AFC_SLOT(44, isMZRGBSumStable),
      AFC_SLOT(45, isMZFVChg),
      AFC_SLOT(46, isMZFVStable),
      AFC_SLOT(47, isSceneCus1Stable),
      AFC_SLOT(48, isSceneChangeCustom),
      AFC_SLOT(49, resetVluStableQuery),
      AFC_SLOT(50, resetVluChangeQuery),
      AFC_SLOT(51, isVluStableQuery),
      AFC_SLOT(52, isVluChangeQuery),
      AFC_SLOT(53, adbSetParam),
      AFC_SLOT(54, runMultiZoneAFC),
      AFC_SLOT(55, runVideoAFC),
      AFC_SLOT(56, runVideoAFC_Monitor),
      AFC_SLOT(57, runVideoAFC_Init),
      AFC_SLOT(58, runVideoAFC_Prepare),
      AFC_SLOT(59, runVideoAFC_Seek),
      AFC_SLOT(60, runVideoAFC_PreRun),
      AFC_SLOT(61, runVideoAFC_DirChg),
      AFC_SLOT(62, runVideoAFC_MoveToBest),
      AFC_SLOT(63, runVideoAFC_Wait1),
      AFC_SLOT(64, runMiniAFC),
      AFC_SLOT(65, runAFSEEK),
      AFC_SLOT(66, runMF),
      AFC_SLOT(67, runAFCalibration),
      AFC_SLOT(68, runAFFullScan),
      AFC_SLOT(69, getMIN_TH),
      AFC_SLOT(70, getFV_DC),
      AFC_SLOT(71, get1DInterpolation),
      AFC_SLOT(72, getInterpolation),
      AFC_SLOT(73, isVluStable),
      AFC_SLOT(74, findMZMaxMin),
      AFC_SLOT(75, findPeak),
      AFC_SLOT(76, dumpFdafData),
      AFC_SLOT(77, extendFDtoPDWin),
      AFC_SLOT(78, checkFDWin),
      AFC_SLOT(79, isFaceStb),
      AFC_SLOT(80, isFaceChg),
      AFC_SLOT(81, isFDChange),
      AFC_SLOT(82, setFocusAreas),
      AFC_SLOT(83, getMaxNumFocusAreas),
      AFC_SLOT(84, isFocused),
      AFC_SLOT(85, BackJump),
      AFC_SLOT(86, calAFtable),
      AFC_SLOT(87, parseSceneParas),
      AFC_SLOT(88, updateScenceChangeReference),
      AFC_SLOT(89, isFlatSky),
      AFC_SLOT(90, getSeekDir),
      AFC_SLOT(91, getSeekDirCus),
      AFC_SLOT(92, getStartIdx),
      AFC_SLOT(93, getStartIdxCus),
      AFC_SLOT(94, regenAfTable),
      AFC_SLOT(95, prepareSearchTable),
      AFC_SLOT(96, getFvConfidence),
      AFC_SLOT(97, updateSceneChangeParam),
      AFC_SLOT(98, getTwoHat),
      AFC_SLOT(99, runVideoAFC_DafTracking),
      AFC_SLOT(100, runVideoAFC_DafMov),
      AFC_SLOT(101, runVideoAFC_DafFS),
      AFC_SLOT(102, runVideoAFC_DafTafPrepare),
      AFC_SLOT(103, runVideoAFC_DafPreRun),
      AFC_SLOT(104, runVideoAFC_DafTouchAssit),
      AFC_SLOT(105, hb_dafPrepare),
      AFC_SLOT(106, hb_inputModeHandle),
      AFC_SLOT(107, hb_inputSourceHandle),
      AFC_SLOT(108, hb_getCurHybridModeCfg),
      AFC_SLOT(109, hb_isUpdateCurFrame),
      AFC_SLOT(110, isPDChange),
      AFC_SLOT(111, isLDChange),
      AFC_SLOT(112, isSDChange),
      AFC_SLOT(113, hb_DynamicMergedSelect),
      AFC_SLOT(114, hb_isSceneChange),
      AFC_SLOT(115, hb_checkHWConfigUpdate),
      AFC_SLOT(116, hb_move),
      AFC_SLOT(117, hb_getCurAFTableSize),
      AFC_SLOT(118, hb_getCurConvergeThr),
      AFC_SLOT(119, hb_getCurFineSearchStep),
      AFC_SLOT(120, hb_movingSpeedConfig),
      AFC_SLOT(121, hb_predictFsDirection),
      AFC_SLOT(122, hb_fineSearch),
      AFC_SLOT(123, hb_sourceHisotry),
      AFC_SLOT(124, hb_checkSceneStable),
      AFC_SLOT(125, hb_checkSceneChange),
      AFC_SLOT(126, hb_getISOStep),
      AFC_SLOT(127, hb_lowConfidenceCheck),
      AFC_SLOT(128, hb_midConfidenceCheck),
      AFC_SLOT(129, hb_highConfidenceCheck),
      AFC_SLOT(130, hb_tracking),
      AFC_SLOT(131, exif_updateFrameInfo),
      AFC_SLOT(132, exif_updateSearchFrameInfo),
      AFC_SLOT(133, exif_addHbSearchTag),
      AFC_SLOT(134, exif_addPerFrameTag),
      AFC_SLOT(135, exif_addSearchStartTag),
      AFC_SLOT(136, exif_addVersionTag),
      AFC_SLOT(137, exif_addNvramTag),
      AFC_SLOT(138, exif_clearSearchFrameInfo),
      AFC_SLOT(139, exif_updatePerFrameInfo),
      AFC_SLOT(140, exif_clearPerFrameInfo),
      AFC_SLOT(141, exif_snapshotPerFrameInfo),
      AFC_SLOT(142, exif_updateFdafInfo),
      AFC_SLOT(143, pl_resetStats),
      AFC_SLOT(144, pl_findPeak),
      AFC_SLOT(145, pl_getBestPos),
      AFC_SLOT(146, pl_printLog),
      AFC_SLOT(147, ZE_CheckROICompCondition),
      AFC_SLOT(148, getRWValue),
      AFC_SLOT(149, findMaxMin),
  };
  for (const SlotCase& c : cases) EXPECT_EQ(c.want, c.got) << c.name;
}

#undef AFI_SLOT
#undef AFC_SLOT

// A class built on the object starts its own operations after the 150.
struct ControlExtension : AfcAlgo {
  ControlExtension() : AfcAlgo(NSIspTuning::ESensorDev_Main) {}
  // The first virtual a subclass adds takes the next free slot.
  virtual int32_t firstOwnOperation() { return 0; }
};

TEST(AfControlTable, HundredAndFiftyOperations) {
  // Slot 150 means the control object's table holds slots 0 to 149.
  EXPECT_EQ(150, VirtualSlot(&ControlExtension::firstOwnOperation));
}

// The core part of the object keeps the core's table, interpolation apart:
// every other core operation runs the core's own code.
TEST(AfControlTable, CorePartOverridesOnlyTheInterpolation) {
  auto a = MakeAfc();
  std::unique_ptr<AfAlgo> plain(new AfAlgo());
  // Reads the table pointer from the start of each object, where the common C++ ABI places it.
  void* const* mine = *reinterpret_cast<void* const* const*>(&a->core());
  void* const* own = *reinterpret_cast<void* const* const*>(plain.get());
  // Slot 0 of the core's table is the interpolation, the only entry the control object replaces.
  EXPECT_NE(own[0], mine[0]);
  // Slots 1 to 81, the rest of the core's 82 entries, must point to the same code in both tables.
  for (int k = 1; k < 82; ++k) EXPECT_EQ(own[k], mine[k]) << "slot " << k;
}

}  // namespace
}  // namespace NS3A
