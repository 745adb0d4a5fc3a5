/*
 * Tests the illuminant calibration helpers: the inverse compensation arithmetic, the per-group sum
 * compensation chosen by the H, M and L masks and pre-gains, the debug property switches with
 * their log line, and the buffer dump and its failure log. Each test builds its own core with
 * MakeCore. The dump tests map storage paths through ScopedStorageRoot, so no real device path is
 * touched.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "awb_core_fixture.h"
#include "camera_test_support.h"

namespace {

TEST(AwbCalIllum, InverseCompensation) {
  auto ip = awbtest::MakeCore();
  // 1000 * 512 / 256 gives 2000.
  EXPECT_EQ(ip->calIllumInvCompensated(1000, 512, 256), 2000);
  EXPECT_EQ(ip->calIllumInvCompensated(1 << 20, 512, 256), 1 << 21);
  EXPECT_EQ(ip->calIllumInvCompensated(1000, 2048, 1024), 2048);  // divide first: 1 x 2048
  EXPECT_EQ(ip->calIllumInvCompensated(999, 512, 1024), 500);     // (511488 + 512) / 1024
  EXPECT_EQ(ip->calIllumInvCompensated(1000, 512, 0), 1000);      // no zero divisor
}

TEST(AwbCalIllum, PerLightGroups) {
  auto ip = awbtest::MakeCore();
  // H covers lights 5 to 7, M lights 3 and 4, and L lights 1 and 2; light 0 is in no mask.
  ip->u2CalMaskH = 0xE0;
  ip->u2CalMaskM = 0x18;
  ip->u2CalMaskL = 0x06;
  ip->PreGain1 = {600, 512, 400};
  ip->PreGain1M = {300, 512, 800};
  ip->PreGain1L = {600, 512, 200};
  for (int l = 0; l < 8; ++l) {
    ip->m_rLightStat.i4LightSumR[l] = 1000;
    ip->m_rLightStat.i4LightSumG[l] = 2000;
    ip->m_rLightStat.i4LightSumB[l] = 3000;
    ip->m_rLightStat.i4LightCalSumR[l] = 100;
    ip->m_rLightStat.i4LightCalSumG[l] = 200;
    ip->m_rLightStat.i4LightCalSumB[l] = 300;
  }
  for (int l = 0; l < 8; ++l) ip->calIllumInvCompensatedGainRGB(l);
  // Strobe (no mask) and Daylight (H) keep their sums.
  for (int l : {0, 5, 6, 7}) {
    EXPECT_EQ(ip->i4CompSumR[l], 1000) << l;
    EXPECT_EQ(ip->i4CompCalSumB[l], 300) << l;
  }
  // CWF (M): R x 600/300, B x 400/800.
  EXPECT_EQ(ip->i4CompSumR[4], 2000);
  EXPECT_EQ(ip->i4CompSumG[4], 2000);
  EXPECT_EQ(ip->i4CompSumB[4], 1500);
  // Calibrated sums use the same factors: 100 * 600 / 300 = 200.
  EXPECT_EQ(ip->i4CompCalSumR[3], 200);
  // Tungsten (L): B x 400/200.
  EXPECT_EQ(ip->i4CompSumR[1], 1000);
  EXPECT_EQ(ip->i4CompSumB[1], 6000);
  // 300 * 400 / 200 = 600.
  EXPECT_EQ(ip->i4CompCalSumB[2], 600);
}

TEST(AwbCalIllum, DebugProperties) {
  auto ip = awbtest::MakeCore();
  ip->calIllumGetDebugConfig();
  // With no properties set, multi-light calibration is on and dumping is off.
  EXPECT_EQ(ip->i4MultiCalEnable, 1);
  EXPECT_EQ(ip->i4CalIllumDumpEnable, 0);
  {
    // The properties apply only inside this block and are restored when it ends.
    camtest::ScopedProperty off("debug.awb_CalIllum.disable", "1");
    camtest::ScopedProperty dbg("debug.awb_CalIllumDbg.enable", "2");
    camtest::LogCapture log;
    ip->m_i4LogEnable = 1;
    ip->i4GainSetNum = 3;
    ip->calIllumGetDebugConfig();
    EXPECT_EQ(ip->i4MultiCalEnable, 0);
    EXPECT_EQ(ip->i4CalIllumDumpEnable, 2);
    EXPECT_TRUE(log.Contains("[CalIllum] GainSetNum 3  CalIllum_En 0 CalIllumDbg = 2", 'D', "AAA"));
  }
}

TEST(AwbCalIllum, DumpFile) {
  camtest::ScopedStorageRoot root;
  auto ip = awbtest::MakeCore();
  // The file name is built from the dump counter and the last argument, so 4 and 1 give
  // awb_4_1.bin.
  ip->i4CalIllumDumpCnt = 4;
  unsigned char data[5] = {1, 2, 3, 4, 5};
  ip->calIllumDumpBuffer(data, sizeof(data), 1);
  std::ifstream f(root.Map("/sdcard/awb/awb_4_1.bin"), std::ios::binary);
  ASSERT_TRUE(f.good());
  std::string got((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got, std::string("\x01\x02\x03\x04\x05", 5));
}

TEST(AwbCalIllum, DumpFailureIsLogged) {
  camtest::ScopedStorageRoot root;
  // A file where the dump folder should be: the open fails.
  {
    std::ofstream block(root.Root() + "/sdcard");
    block << "x";
  }
  camtest::LogCapture log;
  auto ip = awbtest::MakeCore();
  unsigned char data[2] = {1, 2};
  ip->calIllumDumpBuffer(data, sizeof(data), 0);
  EXPECT_TRUE(log.Contains("[calIllumDumpBuffer()] Err:", 'E', "AAA"));
  // With the counter never set, the path uses 0 for both numbers.
  EXPECT_TRUE(log.Contains("fail to open file to save img: /sdcard/awb/awb_0_0.bin"));
}

}  // namespace
