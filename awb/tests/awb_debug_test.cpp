#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "awb_fixture.h"
#include "camera_test_support.h"

namespace {

using awbtest::MakeAlgo;
using awbtest::MakeInit;
using awbtest::Scene;

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}
bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

TEST(AwbDebugRecord, HoldsTheTagsAndValuesOfAKnownFrame) {
  auto init = MakeInit();
  init->i4RcCnv = 1;
  awbtest::Put(*init, 0, 1111);                              // first tuning word
  awbtest::Put(*init, 100, 21);                              // unit H: Gr ...
  awbtest::Put(*init, 104, 22);                              // ... and Gb swap places
  awbtest::Put(*init, awb_tuning::kPBWeightShift, 16);
  awbtest::Put(*init, awb_tuning::kTemporalMinPB, 9);
  awbtest::Put(*init, awb_tuning::kSunsetParam + 4, 33);     // sunset LV low
  awbtest::Put(*init, 4692, 44);                             // LV-table entry 9 of light 0
  awbtest::Put(*init, 11428 + 40, 55);                       // last word of 1368..1378
  awbtest::Put(*init, 8880, 1234);                           // face hue tolerance: entry 765
  auto a = MakeAlgo(init.get());
  AWB_STAT_CONFIG_T cfg = awbtest::MakeConfig();
  cfg.i4Reserved0[0] = 16;  // word at +8: block pitch
  a->setAWBStatConfig(cfg, 1920, 1080);
  Scene s;
  s.Fill(1.05, 0.95);
  AWB_OUTPUT_T out{};
  AWB_INPUT_T in = s.Input(100, 0, 0);
  in.i4DebugWord = 4242;
  ASSERT_EQ(a->handleAWB(in, out), 0);
  AWB_DEBUG_INFO_T info;
  AWB_DEBUG_DATA_T data;
  ASSERT_EQ(a->getDebugInfo(info, data), 0);
  for (int i = 0; i <= 1386; ++i) ASSERT_EQ(info.Tag[i].u4FieldID, 0x3000000u + i) << i;
  for (int i = 1387; i <= 1394; ++i) EXPECT_EQ(info.Tag[i].u4FieldID, 0u) << i;
  EXPECT_EQ(info.Tag[1410].u4FieldID, 0x3000582u);
  auto v = [&](int i) { return static_cast<int32_t>(info.Tag[i].u4FieldValue); };
  EXPECT_EQ(v(0), 0x40007);
  EXPECT_EQ(v(1), 1);
  EXPECT_EQ(v(3), 100);
  EXPECT_EQ(v(4), 4242);
  EXPECT_EQ(v(5), 77);
  EXPECT_EQ(v(6), a->m_rOutputGainRec.i4R);
  EXPECT_EQ(v(9), a->m_rTargetGain.i4R);
  EXPECT_EQ(v(27 + 5), out.rLightProb.i4P0[5]);
  EXPECT_EQ(v(51 + 5), out.rLightProb.i4P[5]);
  EXPECT_EQ(v(59 + 12 * 5), a->m_rLightPredict[5].rCurrGain.i4R);
  EXPECT_EQ(v(59 + 12 * 5 + 8), a->m_rLightPredict[5].i4EqvProb);
  EXPECT_EQ(v(252), a->m_i4ReliableThr);
  EXPECT_EQ(v(261 + 5), a->core().m_rLightStat.i4LightParentBlkNum[5]);
  EXPECT_EQ(v(269), a->core().m_i4NeutralParentBlkNum);
  EXPECT_EQ(v(270), a->m_i4LightExistFlag);
  EXPECT_EQ(v(300 + 15), a->core().m_rLightStat.i4LightSumR[5]);
  EXPECT_EQ(v(324 + 10), a->core().m_rLightStat.rLightXY[5].i4X);
  EXPECT_EQ(v(427), 16);   // statistics configuration, word 0
  EXPECT_EQ(v(427 + 6), 120);
  EXPECT_EQ(v(765), 1234);
  EXPECT_EQ(v(766), 0);  // panel switch
  EXPECT_EQ(v(571), a->core().m_rFaceAwb.m_i4FaceNeutralBlkNum);
  EXPECT_EQ(v(769), a->m_i4CCT);
  EXPECT_EQ(v(785), 80);
  EXPECT_EQ(v(786), 100);
  EXPECT_EQ(v(788), 512);
  EXPECT_EQ(v(1084), 1);
  EXPECT_EQ(v(1085), 1111);
  EXPECT_EQ(v(1085 + 25), 22);  // swapped middle values of the first group
  EXPECT_EQ(v(1085 + 26), 21);
  EXPECT_EQ(v(1303), 1);
  EXPECT_EQ(v(1304), 16);
  EXPECT_EQ(v(1310), 9);
  EXPECT_EQ(v(1313), 33);
  EXPECT_EQ(v(1326), 44);
  EXPECT_EQ(v(1358), 2300);
  EXPECT_EQ(v(1378), 55);
  EXPECT_EQ(v(1379), 7474001);
  EXPECT_EQ(v(1383), 7522001);
  EXPECT_EQ(v(1384), 0);
  EXPECT_EQ(data.i4Size, 6236);
  EXPECT_EQ(data.i4ParentBlkNumX, 24);
  EXPECT_EQ(data.i4ParentBlkSize[0], 80);
  EXPECT_EQ(data.i4SumG[17][23], a->m_rParentBlkStat[25 * 17 + 23].i4SumG);
  EXPECT_EQ(data.u1Light[0][0], 5);

  // The customer gain shows until the next frame clears it.
  a->updateAWBCustGain(AWB_GAIN_T{700, 512, 600}, out);
  a->getDebugInfo(info, data);
  EXPECT_EQ(v(1384), 700);
  in = s.Input(100, 0, 0);
  ASSERT_EQ(a->handleAWB(in, out), 0);
  a->getDebugInfo(info, data);
  EXPECT_EQ(v(1384), 0);
}

// Found by the object fuzzer: a configuration word of 1,828,781,824 at
// byte 8 made five times it overflow in the debug data block.
TEST(AwbDebugRecord, ParentBlockSizeOfACorruptConfigurationSaturates) {
  auto a = MakeAlgo();
  AWB_STAT_CONFIG_T cfg = awbtest::MakeConfig();
  cfg.i4Reserved0[0] = 1828781824;
  cfg.i4Reserved0[1] = -1828781824;
  a->setAWBStatConfig(cfg, 1920, 1080);
  Scene s;
  s.Fill(1.0, 1.0);
  AWB_OUTPUT_T out{};
  AWB_INPUT_T in = s.Input();
  ASSERT_EQ(a->handleAWB(in, out), 0);
  AWB_DEBUG_INFO_T info;
  AWB_DEBUG_DATA_T data;
  a->getDebugInfo(info, data);
  EXPECT_EQ(data.i4ParentBlkSize[0], INT32_MAX);
  EXPECT_EQ(data.i4ParentBlkSize[1], INT32_MIN);
}

TEST(AwbDebugRecord, DumpOnlyWhenThePropertyIsSet) {
  camtest::ScopedStorageRoot root;
  auto a = MakeAlgo();
  Scene s;
  s.Fill(1.0, 1.0);
  AWB_OUTPUT_T out{};
  AWB_INPUT_T in = s.Input();
  ASSERT_EQ(a->handleAWB(in, out), 0);
  EXPECT_FALSE(Exists(root.Map("/sdcard/awb/awb_debug_0.dat")));
  {
    camtest::ScopedProperty dump("awb.debug.dump.enable", "1");
    for (int i = 0; i < 2; ++i) {
      in = s.Input();
      ASSERT_EQ(a->handleAWB(in, out), 0);
    }
  }
  const std::string f0 = ReadFile(root.Map("/sdcard/awb/awb_debug_0.dat"));
  ASSERT_EQ(f0.size(), 8u + 11368u + 6236u);
  int32_t head[2];
  memcpy(head, f0.data(), 8);
  EXPECT_EQ(head[0], 8);
  EXPECT_EQ(head[1], 11376);
  uint32_t tag0[2];
  memcpy(tag0, f0.data() + 8, 8);
  EXPECT_EQ(tag0[0], 0x3000000u);
  EXPECT_EQ(tag0[1], 0x40007u);
  EXPECT_TRUE(Exists(root.Map("/sdcard/awb/awb_debug_1.dat")));
  // A frame without the property restarts the numbering.
  in = s.Input();
  ASSERT_EQ(a->handleAWB(in, out), 0);
  remove(root.Map("/sdcard/awb/awb_debug_0.dat").c_str());
  camtest::ScopedProperty dump("awb.debug.dump.enable", "1");
  in = s.Input();
  ASSERT_EQ(a->handleAWB(in, out), 0);
  EXPECT_TRUE(Exists(root.Map("/sdcard/awb/awb_debug_0.dat")));
}

TEST(AwbCalIllumDump, OnlyTheSwitchValueOneDumps) {
  camtest::ScopedStorageRoot root;
  auto a = MakeAlgo();
  Scene s;
  s.Fill(1.0, 1.0);
  AWB_OUTPUT_T out{};
  {
    camtest::ScopedProperty two("debug.awb_CalIllumDbg.enable", "2");
    AWB_INPUT_T in = s.Input();
    ASSERT_EQ(a->handleAWB(in, out), 0);
  }
  EXPECT_FALSE(Exists(root.Map("/sdcard/awb/awb_0_0.bin")));
  camtest::ScopedProperty one("debug.awb_CalIllumDbg.enable", "1");
  AWB_INPUT_T in = s.Input();
  ASSERT_EQ(a->handleAWB(in, out), 0);
  // The counter went up once per converted frame.
  EXPECT_EQ(ReadFile(root.Map("/sdcard/awb/awb_1_0.bin")).size(), static_cast<size_t>(awbtest::kNumX) * 20 * awbtest::kNumY);
  EXPECT_EQ(ReadFile(root.Map("/sdcard/awb/awb_1_1.bin")).size(), 65536u);
}

// The dump counter goes up once per converted frame for as long as the
// camera runs: past the largest int it numbers the files from 0 again.
TEST(AwbCalIllumDump, CounterWrapsToZero) {
  camtest::ScopedStorageRoot root;
  auto a = MakeAlgo();
  Scene s;
  s.Fill(1.0, 1.0);
  AWB_OUTPUT_T out{};
  a->core().i4CalIllumDumpCnt = INT32_MAX - 1;
  camtest::ScopedProperty one("debug.awb_CalIllumDbg.enable", "1");
  for (int f = 0; f < 3; ++f) {
    AWB_INPUT_T in = s.Input();
    ASSERT_EQ(a->handleAWB(in, out), 0);
  }
  EXPECT_EQ(a->core().i4CalIllumDumpCnt, 1);
  for (const char* name : {"awb_2147483646_1.bin", "awb_2147483647_1.bin", "awb_0_1.bin"}) {
    EXPECT_EQ(ReadFile(root.Map(std::string("/sdcard/awb/") + name)).size(), 65536u) << name;
  }
}

TEST(AwbUnitTestFiles, DumpAndReplayStayInsideTheBuffers) {
  camtest::ScopedStorageRoot root;
  auto a = MakeAlgo();
  Scene s;
  s.Fill(1.0, 1.0);
  AWB_OUTPUT_T out{};
  {
    camtest::ScopedProperty dump("awb.debug.ut.dump", "1");
    AWB_INPUT_T in = s.Input(90, 3, 0);
    ASSERT_EQ(a->handleAWB(in, out), 0);
    in = s.Input(90, 0, 0);  // preview: no file
    ASSERT_EQ(a->handleAWB(in, out), 0);
  }
  const std::string f = ReadFile(root.Map("/sdcard/awb/ut_0.dat"));
  const size_t statBytes = static_cast<size_t>(awbtest::kNumX) * 20 * awbtest::kNumY * 4;
  ASSERT_EQ(f.size(), 4 + statBytes + 5488);
  int32_t lv = 0;
  memcpy(&lv, f.data(), 4);
  EXPECT_EQ(lv, 90);
  EXPECT_EQ(0, memcmp(f.data() + 4, a->core().m_u1ConvStat, 16));
  EXPECT_EQ(f[4 + 65536 + 10], 0);  // beyond the converted area: zeros
  EXPECT_FALSE(Exists(root.Map("/sdcard/awb/ut_1.dat")));

  // Replay: the file is read into the caller's buffer only as far as it
  // reaches (AddressSanitizer checks), and a result file is written.
  {
    camtest::ScopedProperty verify("awb.debug.ut.verify", "1");
    camtest::LogCapture log;
    AWB_INPUT_T in = s.Input(10, 3, 0);
    ASSERT_EQ(a->handleAWB(in, out), 0);
    EXPECT_EQ(in.i4SceneLV, 90);
    EXPECT_TRUE(log.Contains("AWB UT Verify : /sdcard/awb/ut_0.dat"));
    EXPECT_TRUE(log.Contains("AWB UT verify dump file : /sdcard/awb/ut_ver_0_"));
    // The next file is missing: replay ends and the property is cleared.
    in = s.Input(10, 3, 0);
    ASSERT_EQ(a->handleAWB(in, out), 0);
    EXPECT_TRUE(log.Contains("AWB UT Verify finished"));
    char value[PROPERTY_VALUE_MAX] = {};
    property_get("awb.debug.ut.verify", value, "x");
    EXPECT_STREQ(value, "0");
  }
  // No replay into a null buffer.
  camtest::ScopedProperty verify("awb.debug.ut.verify", "1");
  AWB_INPUT_T in = s.Input(10, 3, 0);
  in.pAwbStatBuf = nullptr;
  EXPECT_EQ(a->handleAWB(in, out), E_AWB_NULL_POINTER);
}

}  // namespace

namespace {

// A dump file that cannot be opened (here a folder stands at its path) is
// reported, the dump folder is created through the storage mapping (it
// exists already, so mkdir fails) and the frame still succeeds.
TEST(AwbDumpFolder, FailedOpenCreatesTheFolderAndLogsTheResult) {
  camtest::ScopedStorageRoot root;
  auto a = MakeAlgo();
  Scene s;
  s.Fill(1.0, 1.0);
  AWB_OUTPUT_T out{};
  ASSERT_EQ(system(("mkdir -p '" + root.Map("/sdcard/awb/awb_debug_0.dat") + "'").c_str()), 0);
  ASSERT_EQ(system(("mkdir -p '" + root.Map("/sdcard/awb/ut_0.dat") + "'").c_str()), 0);
  {
    camtest::ScopedProperty dump("awb.debug.dump.enable", "1");
    camtest::LogCapture log;
    AWB_INPUT_T in = s.Input();
    ASSERT_EQ(a->handleAWB(in, out), 0);
    EXPECT_TRUE(log.Contains("[doDebugProcess()] Err:  2138:, [1] fail to open file to save file: "
                             "/sdcard/awb/awb_debug_0.dat",
                             'E', "AAA"));
    EXPECT_EQ(log.Count("err = -1", 'E', "AAA"), 1u);
  }
  {
    camtest::ScopedProperty dump("awb.debug.ut.dump", "1");
    camtest::LogCapture log;
    AWB_INPUT_T in = s.Input(90, 3, 0);
    ASSERT_EQ(a->handleAWB(in, out), 0);
    EXPECT_TRUE(log.Contains("[handleAWB()] Err:   889:, [1] fail to open ut dump file : /sdcard/awb/ut_0.dat", 'E',
                             "AAA"));
    EXPECT_EQ(log.Count("err = -1", 'E', "AAA"), 1u);
    // The next capture frame takes the next number and is written.
    in = s.Input(90, 3, 0);
    ASSERT_EQ(a->handleAWB(in, out), 0);
    EXPECT_TRUE(log.Contains("AWB UT dump file : /sdcard/awb/ut_1.dat"));
  }
}

// When the mapping itself fails (a file stands where the folder should be),
// mkdir is not reached and the result is -1.
TEST(AwbDumpFolder, MappingFailureIsReported) {
  camtest::ScopedStorageRoot root;
  ASSERT_EQ(system(("touch '" + root.Map("/sdcard") + "'").c_str()), 0);
  auto a = MakeAlgo();
  Scene s;
  s.Fill(1.0, 1.0);
  AWB_OUTPUT_T out{};
  camtest::ScopedProperty dump("awb.debug.dump.enable", "1");
  camtest::LogCapture log;
  AWB_INPUT_T in = s.Input();
  ASSERT_EQ(a->handleAWB(in, out), 0);
  EXPECT_TRUE(log.Contains("fail to open file to save file", 'E', "AAA"));
  EXPECT_TRUE(log.Contains("err = -1", 'E', "AAA"));
}

}  // namespace
