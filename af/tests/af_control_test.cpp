#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <type_traits>

#include "af_algo.h"
#include "af_algo_control.h"
#include "camera_test_support.h"

namespace NS3A {

// Exposes the object's state to the tests.
class AfcProbe : public AfcAlgo {
 public:
  AfcProbe() : AfcAlgo(NSIspTuning::ESensorDev_Main) {}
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
  EXPECT_EQ(main, Create(1));
  EXPECT_EQ(sub, Create(2));
  EXPECT_EQ(main2, Create(4));
}

TEST(AfFactory, OtherDevicesLogAndServeDeviceOne) {
  camtest::LogCapture logs;
  IAfAlgo* main = Create(1);
  EXPECT_EQ(main, Create(8));
  EXPECT_EQ(main, Create(0));
  EXPECT_EQ(2u, logs.Count("[getInstance()] Err:   115:, i4SensorDev = ", 'E', "AfAlgoC"));
  EXPECT_TRUE(logs.Contains("i4SensorDev = 8"));
}

TEST(AfFactory, DestroyKeepsTheObject) {
  IAfAlgo* sub = Create(2);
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
  EXPECT_EQ(10, core.get1DInterpolation(5, 3, 3, 10, 20));
  EXPECT_EQ(2, core.get1DInterpolation(1, 0, 2, 0, 3));
  EXPECT_EQ(-2, core.get1DInterpolation(1, 0, 2, 0, -3));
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
  EXPECT_EQ(5u, a->m_u8AcceMag);
  int32_t ones[3] = {1, 1, 1};
  EXPECT_EQ(0, a->setGyroSensorInfo(ones, 10));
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
  EXPECT_EQ(0, a->setAEBlockInfo(blocks, 0));
  EXPECT_EQ(0u, a->m_u4AEBlock[0]);
  EXPECT_EQ(0, a->setAEBlockInfo(blocks, 30));
  EXPECT_EQ(200u, a->m_u4AEBlock[0]);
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
  EXPECT_EQ(400, a->updatePosturedPos(pos, acc, 0));
  EXPECT_EQ(400, pos);
  EXPECT_EQ(77, a->m_i4PostureComp);
  EXPECT_EQ(366, a->updatePosturedPos(pos, acc, 10));
  EXPECT_EQ(12034, a->m_i4PostureComp);
}

TEST(AfControl, PositionRecordIsByteExactCopy) {
  auto a = MakeAfc();
  for (size_t i = 0; i < sizeof(a->m_sDualCamNvram.u1Data); ++i) {
    a->m_sDualCamNvram.u1Data[i] = static_cast<uint8_t>(i * 7);
  }
  DUALCAM_NVRAM_T got = a->getPosRecBuf();
  EXPECT_EQ(0, memcmp(&got, &a->m_sDualCamNvram, sizeof(got)));
}

TEST(AfControl, ClearDebugInfoEmptiesBuffer) {
  auto a = MakeAfc();
  a->core().AFDebug(5, 6, 0);
  EXPECT_EQ(1, a->m_i4DbgCnt);
  EXPECT_EQ(0, a->clearAfDebugInfo());
  EXPECT_EQ(0, a->m_i4DbgCnt);
  EXPECT_EQ(0u, a->m_sDbgBuf[0].u4FieldID);
}

}  // namespace
}  // namespace NS3A
