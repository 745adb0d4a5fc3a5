// Factory, set-up, block configuration, orientation and tuning.
#include <gtest/gtest.h>

#include <functional>

#include "camera_test_support.h"
#include "pd_test_util.h"

using namespace pdtest;
using NS3A::DualPdAlgo;
using NS3A::IPdAlgo;
using NS3A::PdAlgo;

namespace {

// Tests the factory, initPD's reading of properties, orientation, the hybrid block size, and
// setPDBlockInfo's checks of a caller configuration against the parsed calibration. It also covers
// window and position rotation, the dual-pixel buffer and ratio map, and the tuning checks. Most
// tests build an object for the main sensor, give it calibration or tuning from the test helpers
// and change one field. They then compare members and captured log lines. Some state is static or
// global (dump mode, log switch, EXIF ring count), so a test that turns the log switch on sets it
// back afterwards.
constexpr int32_t kFail = PD_E_FAIL;

// Type 0 gives the pixel-pair object, type 1 the dual one and type 2 nothing. One object is kept
// per device and type, so asking again returns the same pointer.
TEST(PdFactory, InstancesPerDeviceAndType) {
  EXPECT_EQ(nullptr, IPdAlgo::createInstance(1, 2));
  IPdAlgo* pp1 = IPdAlgo::createInstance(1, 0);
  IPdAlgo* dp1 = IPdAlgo::createInstance(1, 1);
  ASSERT_NE(nullptr, pp1);
  ASSERT_NE(nullptr, dp1);
  EXPECT_NE(pp1, dp1);
  EXPECT_EQ(pp1, IPdAlgo::createInstance(1, 0));
  EXPECT_NE(pp1, IPdAlgo::createInstance(2, 0));
  EXPECT_NE(IPdAlgo::createInstance(2, 0), IPdAlgo::createInstance(4, 0));
  camtest::LogCapture logs;
  // Device 8 is logged as an error and answered with the device-1 object; device 3 of type 1 also
  // returns the device-1 dual object.
  EXPECT_EQ(pp1, IPdAlgo::createInstance(8, 0));
  EXPECT_TRUE(logs.Contains("[getInstance()] Err:", 'E', "AAA"));
  EXPECT_TRUE(logs.Contains("i4SensorDev = 8", 'E', "AAA"));
  EXPECT_EQ(dp1, IPdAlgo::createInstance(3, 1));
  // The device number is stored as given.
  EXPECT_EQ(4, static_cast<PdAlgo*>(IPdAlgo::createInstance(4, 0))->m_i4SensorDev);
  PD_LIB_VERSION_T v;
  ASSERT_EQ(0, pp1->getVersion(v));
  // The two types report different minor versions, 8072001 and 8114001.
  EXPECT_EQ(8072001, v.i4MinorVersion);
  ASSERT_EQ(0, dp1->getVersion(v));
  EXPECT_EQ(8114001, v.i4MinorVersion);
}

TEST(PdSetUp, DumpModeFromProperties) {
  struct Case {
    const char* scan;
    const char* free;
    int mode;
  };
  // Both properties "1" give mode 2; scan "0" with debug2 "5" gives 1; empty or negative values
  // give 0.
  const Case cases[] = {{"1", "1", 2}, {"0", "5", 1}, {"", "", 0}, {"", "-3", 0}};
  Layout l;
  for (const auto& c : cases) {
    camtest::ScopedProperty s("scan.pd.enable", c.scan);
    camtest::ScopedProperty f("debug2.pd.enable", c.free);
    PdAlgo a(NSIspTuning::ESensorDev_Main);
    PD_INIT_T init = MakeInit(PixelPairCali(l), DefaultTuning());
    a.initPD(init);
    // s_i4DumpMode is static, so each initPD overwrites it for every instance.
    EXPECT_EQ(c.mode, PdAlgo::s_i4DumpMode) << c.scan << "/" << c.free;
  }
  PdAlgo a(NSIspTuning::ESensorDev_Main);
  PD_INIT_T init = MakeInit(PixelPairCali(l), DefaultTuning());
  // With the scoped properties gone, initPD leaves no dump ring allocated.
  a.initPD(init);
  EXPECT_EQ(nullptr, gPdDbgData) << "no dump ring without a dump mode";
}

TEST(PdSetUp, OrientationRange) {
  PdAlgo a(NSIspTuning::ESensorDev_Main);
  // Orientations 0 to 3 are accepted. 4 and -1 are each refused with a log line matched exactly as
  // the code spells it, and the stored value stays 3.
  EXPECT_EQ(0, a.setPDOrientation(static_cast<ePDWIN_ORIENTATION_T>(3)));
  camtest::LogCapture logs;
  EXPECT_EQ(kFail, a.setPDOrientation(static_cast<ePDWIN_ORIENTATION_T>(4)));
  EXPECT_EQ(kFail, a.setPDOrientation(static_cast<ePDWIN_ORIENTATION_T>(-1)));
  EXPECT_EQ(2u, logs.Count("[setPDOrientation]Wonrg PD Orientation:", 'E'));
  EXPECT_EQ(3, a.m_eOrientation);
  DualPdAlgo d(NSIspTuning::ESensorDev_Main);
  // The dual object refuses 7 and keeps its constructed 0.
  EXPECT_EQ(kFail, d.setPDOrientation(static_cast<ePDWIN_ORIENTATION_T>(7)));
  EXPECT_EQ(0, d.m_eOrientation);
}

TEST(PdSetUp, InitKeepsTuningWhenCalibrationFails) {
  PdAlgo a(NSIspTuning::ESensorDev_Main);
  PD_TUNING_DATA_T t = DefaultTuning();
  t.i4FocusPDSizeX = 48;
  // A first tag of 'XXXX' fails the walk, yet initPD still takes the tuning block and resets the
  // EXIF ring count from 5 to 0.
  PD_INIT_T init = MakeInit(Bytes{'X', 'X', 'X', 'X', 0, 0, 0, 0}, t);
  gPdDbgExifDataCnt = 5;
  EXPECT_EQ(kFail, a.initPD(init));
  EXPECT_EQ(48, a.m_tuningData.i4FocusPDSizeX);
  EXPECT_EQ(0, gPdDbgExifDataCnt);
}

TEST(PdSetUp, HybridBlockSize) {
  PdAlgo a(NSIspTuning::ESensorDev_Main);
  a.m_rPDConfig.i4PitchX = 16;
  a.m_rPDConfig.i4PitchY = 16;
  a.m_rPDConfig.i4SubBlkW = 2;
  a.m_rPDConfig.i4SubBlkH = 8;
  a.m_tuningData.i4FocusPDSizeX = 20;
  a.m_tuningData.i4FocusPDSizeY = 4;
  int info[2] = {0, 0};
  ASSERT_EQ(0, a.getInfoForHybridAF(info));
  // Size (20, 4) with pitch 16 and sub-block (2, 8) gives 32 x 32; bin scales of 2 halve both to
  // 16.
  EXPECT_EQ(32, info[0]);
  EXPECT_EQ(32, info[1]);
  a.m_i4BinScaleX = 2;
  a.m_i4BinScaleY = 2;
  ASSERT_EQ(0, a.getInfoForHybridAF(info));
  EXPECT_EQ(16, info[0]);
  EXPECT_EQ(16, info[1]);
  camtest::LogCapture logs;
  EXPECT_EQ(kFail, a.getInfoForHybridAF(nullptr));
  EXPECT_TRUE(logs.Contains("[getInfoForHybridAF]a_arrInfo is NULL.", 'E'));

  DualPdAlgo d(NSIspTuning::ESensorDev_Main);
  d.m_tuningData.i4FocusPDSizeX = 30;
  d.m_tuningData.i4FocusPDSizeY = 6;
  d.m_rPDConfig.i4PDBinFactorX = 8;
  d.m_rPDConfig.i4PDBinFactorY = 2;
  d.m_i4SensorBinX = 2;
  ASSERT_EQ(0, d.getInfoForHybridAF(info));
  // The expected 120 and 12 equal 30 x 8 / 2 and 6 x 2.
  EXPECT_EQ(120, info[0]);
  EXPECT_EQ(12, info[1]);
}

TEST(PdSetUp, HybridBlockSizeOfWordsAtTheIntLimits) {
  // Sub-block and binning words of the caller's configuration make the
  // block width INT32_MIN before it is divided by a binning scale of -1:
  // the division saturates.
  PdAlgo a(NSIspTuning::ESensorDev_Main);
  a.m_rPDConfig.i4PitchX = 2;
  a.m_rPDConfig.i4SubBlkW = -2;
  a.m_rPDConfig.i4PitchY = 16;
  a.m_rPDConfig.i4SubBlkH = 8;
  a.m_tuningData.i4FocusPDSizeX = INT32_MAX;
  a.m_tuningData.i4FocusPDSizeY = 4;
  a.m_i4BinScaleX = -1;
  a.m_i4BinScaleY = 1;
  int info[2] = {0, 0};
  ASSERT_EQ(0, a.getInfoForHybridAF(info));
  EXPECT_EQ(INT32_MAX, info[0]);
  // The height words match those of HybridBlockSize, so the height stays 32 there.
  EXPECT_EQ(32, info[1]);
}

// Each test starts with the default pixel-pair calibration parsed, since setPDBlockInfo compares
// the configuration against it; ParseLayout replaces it with another layout.
class PdBlockInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, ParseLayout(l));
  }
  int32_t ParseLayout(const Layout& lay) {
    Bytes b = PixelPairCali(lay);
    return a.parseCaliData(b.data(), static_cast<int>(b.size()));
  }
  Layout l;
  PdAlgo a{NSIspTuning::ESensorDev_Main};
};

TEST_F(PdBlockInfo, MatchingConfigurationPasses) {
  // MakeConfig(l) describes the calibrated layout, so nothing is logged and no binning restore
  // runs: the grid spans 0 to 1024 with 64 x 48 blocks.
  PD_CONFIG_T cfg = MakeConfig(l);
  camtest::LogCapture logs;
  EXPECT_EQ(0, a.setPDBlockInfo(cfg));
  EXPECT_EQ(1, a.m_i4BinScaleX);
  EXPECT_FALSE(logs.Contains("[BinFactor] Before restore."));
  EXPECT_EQ(0u, logs.Count("", 'E'));
  EXPECT_EQ(0, a.m_i4PDStartX);
  EXPECT_EQ(1024, a.m_i4PDEndX);
  EXPECT_EQ(64, a.m_i4PDBlkCntX);
  EXPECT_EQ(48, a.m_i4PDBlkCntY);
  EXPECT_EQ(2, a.m_i4BlkSmplX);
  EXPECT_EQ(2, a.m_i4BlkSmplY);
}

TEST_F(PdBlockInfo, BinnedModeIsRestoredToCalibrationSize) {
  Layout big = l;
  big.rawW = 4000;
  big.rawH = 3000;
  big.blkX = 250;
  big.blkY = 187;
  ASSERT_EQ(0, ParseLayout(big));
  PD_CONFIG_T cfg = MakeConfig(big);
  // Half the raw size and block counts give scales of 4000 / 2000 and 3000 / 1500, both 2, and the
  // caller's cfg is rewritten to the calibration size.
  cfg.i4RawWidth = 2000;
  cfg.i4RawHeight = 1500;
  cfg.i4BlockNumX = 125;
  cfg.i4BlockNumY = 93;
  camtest::LogCapture logs;
  EXPECT_EQ(0, a.setPDBlockInfo(cfg));
  EXPECT_EQ(2, a.m_i4BinScaleX);
  EXPECT_EQ(2, a.m_i4BinScaleY);
  EXPECT_EQ(4000, cfg.i4RawWidth);
  EXPECT_EQ(3000, cfg.i4RawHeight);
  EXPECT_EQ(250, cfg.i4BlockNumX);
  EXPECT_EQ(187, cfg.i4BlockNumY);
  EXPECT_EQ(4000, a.m_rPDConfig.i4RawWidth);
  EXPECT_TRUE(logs.Contains("[BinFactor] Before restore. raw size = (2000, 1500), block num = (125, 93)", 'D'));
  // A zero width keeps the scales.
  cfg = MakeConfig(big);
  // A zero raw width leaves the earlier scales of 2.
  cfg.i4RawWidth = 0;
  a.setPDBlockInfo(cfg);
  EXPECT_EQ(2, a.m_i4BinScaleX);
}

TEST_F(PdBlockInfo, CropOutsideTheFullRawFails) {
  PD_CONFIG_T cfg = MakeConfig(l);
  // An offset of 1 with the 1024-pixel crop lies outside the 1024-pixel full raw. The error line
  // is logged twice, and the grid is still set up, with 63 blocks across instead of 64.
  cfg.i4FullRawXOffset = 1;
  camtest::LogCapture logs;
  EXPECT_EQ(kFail, a.setPDBlockInfo(cfg));
  EXPECT_EQ(2u, logs.Count("[setPDBlockInfo] Error! Cropped width/height: 1024/768", 'E'));
  EXPECT_EQ(63, a.m_i4PDBlkCntX) << "the grid is still computed";
}

TEST_F(PdBlockInfo, GridOfWholeBlocksInsideTheCrop) {
  PD_CONFIG_T cfg = MakeConfig(l);
  // The expected start 104 is 8 + 6 x 16, the first x of the form OffsetX + k x 16 at or after the
  // crop start 100. 62 blocks end at 104 + 62 x 16 = 1096, inside 100 + 1000. Moving every pair
  // position by 8 keeps it valid against the new offset.
  cfg.i4OffsetX = 8;
  cfg.i4FullRawXOffset = 100;
  cfg.i4RawWidth = 1000;
  cfg.i4FullRawWidth = 2000;
  for (int i = 0; i < 4; ++i) {
    cfg.i4PosL[i][0] += 8;
    cfg.i4PosR[i][0] += 8;
  }
  a.setPDBlockInfo(cfg);
  EXPECT_EQ(104, a.m_i4PDStartX);
  EXPECT_EQ(1096, a.m_i4PDEndX);
  EXPECT_EQ(62, a.m_i4PDBlkCntX);
  // An offset of 120 already lies past the crop start 100, so the grid starts there.
  cfg.i4OffsetX = 120;
  a.setPDBlockInfo(cfg);
  EXPECT_EQ(120, a.m_i4PDStartX);
}

TEST_F(PdBlockInfo, LayoutMismatchesAndBadPositions) {
  PD_CONFIG_T cfg = MakeConfig(l);
  // Only L[1] falls outside: (24, 9) - (8, 8) = (16, 1), past 15 for a pitch of 16. Every R
  // position stays in range, and the sub-block width 4 against the calibration's 8 is logged as
  // well.
  cfg.i4OffsetX = 8;
  cfg.i4OffsetY = 8;
  cfg.i4PosL[0][0] = 8;
  cfg.i4PosL[0][1] = 9;
  cfg.i4PosL[1][0] = 24;
  cfg.i4PosL[1][1] = 9;
  cfg.i4PosR[0][0] = 8;
  cfg.i4PosR[0][1] = 8;
  cfg.i4PosR[1][0] = 9;
  cfg.i4PosR[1][1] = 9;
  cfg.i4PosR[2][0] = 10;
  cfg.i4PosR[2][1] = 10;
  cfg.i4PosR[3][0] = 11;
  cfg.i4PosR[3][1] = 11;
  cfg.i4PosL[2][0] = 12;
  cfg.i4PosL[2][1] = 12;
  cfg.i4PosL[3][0] = 13;
  cfg.i4PosL[3][1] = 13;
  cfg.i4SubBlkW = 4;
  camtest::LogCapture logs;
  EXPECT_EQ(kFail, a.setPDBlockInfo(cfg));
  EXPECT_EQ(1u, logs.Count("Invalid L pos.", 'E'));
  EXPECT_TRUE(logs.Contains("Invalid L pos.[1]: (24,9) - (8,8) = (16,1);Valid range is (0,0)--(15,15).", 'E'));
  EXPECT_FALSE(logs.Contains("Invalid R pos.", 'E'));
  EXPECT_TRUE(logs.Contains("normal/calibration pd subblk (4,8)!=(8,8)", 'E'));

  cfg = MakeConfig(l);
  // Pair count and pitch mismatches are both reported from the same call.
  cfg.i4PairNum = 3;
  cfg.i4PitchY = 32;
  logs.Clear();
  EXPECT_EQ(kFail, a.setPDBlockInfo(cfg));
  EXPECT_TRUE(logs.Contains("normal/calibration pd pair num 3!=4", 'E'));
  EXPECT_TRUE(logs.Contains("normal/calibration pd pitch (16,32)!=(16,16)", 'E'));
}

TEST_F(PdBlockInfo, ConfigurationWordsAtTheIntLimits) {
  // Positions, offsets, crop and raw size of the caller's configuration at
  // the int limits: the checks and the grid start are formed in 64 bits.
  struct Case {
    const char* name;
    std::function<void(PD_CONFIG_T&)> set;
    const char* log;  // expected error line, or null
    int32_t startX;   // expected grid start, or -1 for any
  } cases[] = {
      {"left position above the range",
       [](PD_CONFIG_T& c) {
         c.i4OffsetX = -1;
         c.i4PosL[0][0] = INT32_MAX;
       },
       "Invalid L pos.[0]: (2147483647,", -1},
      {"right position below the range",
       [](PD_CONFIG_T& c) {
         c.i4OffsetX = 1;
         // PosR INT32_MIN minus OffsetX 1 is printed as -2147483649, a value only a 64-bit
         // difference holds.
         c.i4PosR[0][0] = INT32_MIN;
       },
       "= (-2147483649,", -1},
      {"crop offset at INT32_MAX", [](PD_CONFIG_T& c) { c.i4FullRawXOffset = INT32_MAX; }, "Cropped width/height",
       INT32_MAX},
      {"mirrored raw width at INT32_MIN", [](PD_CONFIG_T& c) { c.i4RawWidth = INT32_MIN; }, "Cropped width/height",
       -1},
  };
  for (const Case& k : cases) {
    PdAlgo b(NSIspTuning::ESensorDev_Main);
    Bytes cali = PixelPairCali(l);
    ASSERT_EQ(0, b.parseCaliData(cali.data(), static_cast<int>(cali.size())));
    // Orientation 3 mirrors both axes (see WindowMirrorStaysInsideTheImage), which the mirrored
    // raw width case relies on.
    b.setPDOrientation(static_cast<ePDWIN_ORIENTATION_T>(3));
    PD_CONFIG_T cfg = MakeConfig(l);
    k.set(cfg);
    camtest::LogCapture logs;
    EXPECT_EQ(kFail, b.setPDBlockInfo(cfg)) << k.name;
    EXPECT_TRUE(logs.Contains(k.log, 'E')) << k.name;
    // A start of -1 marks the cases whose grid start is not checked.
    if (k.startX != -1) {
      EXPECT_EQ(k.startX, b.m_i4PDStartX) << k.name;
    }
  }
}

TEST_F(PdBlockInfo, PairCountBeyondTheArraysIsRefused) {
  PD_CONFIG_T cfg = MakeConfig(l);
  // A pair count past the position arrays is refused, and PD_MAX_PAIR_NUM is stored in its place.
  cfg.i4PairNum = 1000;
  camtest::LogCapture logs;
  EXPECT_EQ(kFail, a.setPDBlockInfo(cfg));
  EXPECT_TRUE(logs.Contains("pd pair num 1000 is out of range", 'E'));
  EXPECT_EQ(PD_MAX_PAIR_NUM, a.m_rPDConfig.i4PairNum);
}

TEST_F(PdBlockInfo, RotatedCalibrationPositions) {
  Layout big = l;
  big.rawW = 4000;
  big.rawH = 3000;
  big.blkX = 250;
  big.blkY = 187;
  big.L[0] = {10, 6};
  ASSERT_EQ(0, ParseLayout(big));
  PD_CONFIG_T cfg = MakeConfig(big);
  a.setPDBlockInfo(cfg);
  a.setPDOrientation(static_cast<ePDWIN_ORIENTATION_T>(1));
  int posL[32], posR[32];
  a.getRotatePosBuff(posL, posR, 4);
  // The first pair lands last when x is mirrored: 4000 - 1 - (10 + 249 * 16).
  EXPECT_EQ(5, posL[2 * 3]);
  EXPECT_EQ(6, posL[1]);
  a.setPDOrientation(static_cast<ePDWIN_ORIENTATION_T>(2));
  a.getRotatePosBuff(posL, posR, 4);
  // Orientation 2 mirrors y instead: the last pair gets 3000 - 1 - (6 + 186 x 16) = 17, while x
  // stays 10.
  EXPECT_EQ(10, posL[0]);
  EXPECT_EQ(3000 - 1 - (6 + 186 * 16), posL[2 * 3 + 1]);
  camtest::LogCapture logs;
  {
    // With debug.pd.enable set, initPD turns on the static log switch, and setPDBlockInfo then
    // logs the rotate mismatch warning for pair 0 while orientation 2 is still set.
    camtest::ScopedProperty dbg("debug.pd.enable", "1");
    PD_INIT_T init = MakeInit(PixelPairCali(big), DefaultTuning());
    a.initPD(init);
    a.setPDBlockInfo(cfg);
  }
  EXPECT_TRUE(logs.Contains("[PdAlgo][setPDBlockInfo] Warning! rotate PD mismatch [0]", 'D'));
  // s_i4LogEn is static, so it is set back to 0 and later tests run with logging off.
  PdAlgo::s_i4LogEn = 0;
}

TEST_F(PdBlockInfo, WindowMirrorStaysInsideTheImage) {
  Layout big = l;
  big.rawW = 4000;
  big.rawH = 3000;
  big.blkX = 250;
  big.blkY = 187;
  ASSERT_EQ(0, ParseLayout(big));
  PD_CONFIG_T cfg = MakeConfig(big);
  a.setPDBlockInfo(cfg);
  struct Case {
    int orientation;
    PD_AREA_T in;
    int x, y;
  };
  // Mirroring keeps the block inside the 4000 x 3000 image: x = 4000 - 100 - 64 = 3836 and y =
  // 3000 - 50 - 32 = 2918. Orientation 1 mirrors x, 2 mirrors y and 3 both.
  const Case cases[] = {
      {0, {100, 50, 64, 32, 0}, 100, 50},
      {1, {100, 50, 64, 32, 0}, 3836, 50},
      {2, {100, 50, 64, 32, 0}, 100, 2918},
      {3, {100, 50, 64, 32, 0}, 3836, 2918},
      // A block at the far edge mirrors onto the near edge, not one pixel before it.
      {3, {3936, 2968, 64, 32, 0}, 0, 0},
  };
  for (const auto& c : cases) {
    a.setPDOrientation(static_cast<ePDWIN_ORIENTATION_T>(c.orientation));
    PD_AREA_T w = c.in;
    a.rotatePDWin(w);
    EXPECT_EQ(c.x, w.i4X) << c.orientation;
    EXPECT_EQ(c.y, w.i4Y) << c.orientation;
  }
  // Expected rotatePDPos results for arguments (16, 5, 5, 0) and (16, 5, 5, 1), one row per
  // orientation 0 to 3.
  const int expect[4][2] = {{5, 21}, {10, 26}, {69, 53}, {74, 58}};
  for (int o = 0; o < 4; ++o) {
    a.setPDOrientation(static_cast<ePDWIN_ORIENTATION_T>(o));
    EXPECT_EQ(expect[o][0], a.rotatePDPos(16, 5, 5, 0)) << o;
    EXPECT_EQ(expect[o][1], a.rotatePDPos(16, 5, 5, 1)) << o;
  }
}

TEST(PdDualBlockInfo, SensorBinningBufferAndRatioMap) {
  DualPdAlgo d(NSIspTuning::ESensorDev_Main);
  Bytes cali = Cat({Section("DP01", kDualVer, RatioPayload(1, 2, {1024, 2048})),
                    Section("DP02", kDualVer, DualSlopePayload(1, 2, 1, {5120, 5120}, 500, {500}, false))});
  ASSERT_EQ(0, d.parseCaliData(cali.data(), static_cast<int>(cali.size())));
  PD_CONFIG_T cfg;
  memset(&cfg, 0, sizeof(cfg));
  cfg.i4FullRawWidth = 4000;
  cfg.i4FullRawHeight = 3000;
  cfg.i4RawWidth = 2000;
  cfg.i4RawHeight = 1500;
  cfg.i4PDBinFactorX = 8;
  cfg.i4PDBinFactorY = 2;
  cfg.i4PDBufBits = 10;
  const PD_CONFIG_T copy = cfg;
  EXPECT_EQ(0, d.setPDBlockInfo(cfg));
  // The dual object leaves the caller's configuration unchanged, unlike the pixel-pair restore in
  // BinnedModeIsRestoredToCalibrationSize.
  EXPECT_EQ(0, memcmp(&copy, &cfg, sizeof(cfg)));
  // Sensor binning is 4000 / 2000 = 2 and 3000 / 1500 = 2; the buffer is 2000 / 8 = 250 wide and
  // 1500 / 2 = 750 high.
  EXPECT_EQ(2, d.m_i4SensorBinX);
  EXPECT_EQ(2, d.m_i4SensorBinY);
  EXPECT_EQ(250, d.m_i4PDBufWidth);
  EXPECT_EQ(750, d.m_i4PDBufHeight);
  // Centres: boundaries 0, 1000, 2000 in sensor-binned pixels.
  EXPECT_EQ(500, d.m_i4SlopeCentreX[0]);
  EXPECT_EQ(1500, d.m_i4SlopeCentreX[1]);
  ASSERT_NE(nullptr, d.m_pi4RatioMap);
  // Cell width 125: the first half-cell holds the left ratio, the last
  // columns the right one, and the middle blends linearly.
  EXPECT_EQ(1024, d.m_pi4RatioMap[0]);
  EXPECT_EQ(1024, d.m_pi4RatioMap[62]);
  EXPECT_EQ(2048, d.m_pi4RatioMap[249]);
  // Column 125 is 63 columns past the end of the left half-cell at 62, so it holds 1024 + 1024 x
  // 63 / 125. With one ratio row, every buffer row repeats row 0, as the check on row 749 shows.
  EXPECT_EQ(1024 + 1024 * 63 / 125, d.m_pi4RatioMap[125]);
  EXPECT_EQ(d.m_pi4RatioMap[125], d.m_pi4RatioMap[749 * 250 + 125]);
  // destroyInstance frees the map and sets the pointer to null.
  d.destroyInstance();
  EXPECT_EQ(nullptr, d.m_pi4RatioMap);
}

// One tuning edit applied on top of DefaultTuning, a check of the members it leaves, and the error
// text expected exactly once, or null when no error may appear.
struct TuningCase {
  const char* name;
  void (*edit)(PD_TUNING_DATA_T&);
  void (*check)(const NS3A::pd::PdShared&);
  const char* error;  // expected error text or null
};

TEST(PdTuning, BoundsDefaultsAndDerivedSettings) {
  // A size below 20 is reset to 20 while 5000 is kept. One bad entry resets the whole ConfIdx1
  // array (30 and 100 at indexes 0 and 1) or the whole ConfTbl table ([0][0] 0, [5][5] 100). A
  // table value of 100 is kept. The three bad saturation words become 230, 8 and 10.
  const TuningCase cases[] = {
      {"size x 19", [](PD_TUNING_DATA_T& t) { t.i4FocusPDSizeX = 19; },
       [](const NS3A::pd::PdShared& a) { EXPECT_EQ(20, a.m_tuningData.i4FocusPDSizeX); },
       "m_tuningData.i4FocusPDSizeX = 19, reset to 20"},
      {"size x 5000", [](PD_TUNING_DATA_T& t) { t.i4FocusPDSizeX = 5000; },
       [](const NS3A::pd::PdShared& a) { EXPECT_EQ(5000, a.m_tuningData.i4FocusPDSizeX); }, nullptr},
      {"conf idx1 negative", [](PD_TUNING_DATA_T& t) { t.i4ConfIdx1[1] = -1; t.i4ConfIdx1[0] = 7; },
       [](const NS3A::pd::PdShared& a) {
         EXPECT_EQ(30, a.m_tuningData.i4ConfIdx1[0]);
         EXPECT_EQ(100, a.m_tuningData.i4ConfIdx1[1]);
       },
       "m_tuningData.i4ConfIdx1[1] = -1, reset all i4ConfIdx1"},
      {"table 101", [](PD_TUNING_DATA_T& t) { t.i4ConfTbl[2][3] = 101; t.i4ConfTbl[0][0] = 50; },
       [](const NS3A::pd::PdShared& a) {
         EXPECT_EQ(0, a.m_tuningData.i4ConfTbl[0][0]);
         EXPECT_EQ(100, a.m_tuningData.i4ConfTbl[5][5]);
       },
       "m_tuningData.i4ConfTbl[2][3] = 101, reset all i4ConfTbl"},
      {"table 100 stays", [](PD_TUNING_DATA_T& t) { t.i4ConfTbl[0][0] = 100; },
       [](const NS3A::pd::PdShared& a) { EXPECT_EQ(100, a.m_tuningData.i4ConfTbl[0][0]); }, nullptr},
      {"saturation", [](PD_TUNING_DATA_T& t) { t.i4SaturateLevel = 256; t.i4SaturateThr = -1; t.i4ConfThr = 100001; },
       [](const NS3A::pd::PdShared& a) {
         EXPECT_EQ(230, a.m_tuningData.i4SaturateLevel);
         EXPECT_EQ(8, a.m_tuningData.i4SaturateThr);
         EXPECT_EQ(10, a.m_tuningData.i4ConfThr);
       },
       "m_tuningData.i4SaturateThr = -1, reset to 8"},
      {"kenr 0", [](PD_TUNING_DATA_T& t) { t.i4KenrCfg = 0; },
       [](const NS3A::pd::PdShared& a) {
         // i4KenrCfg 0 switches the search off with factors 2 and 1; 408 gives 4 and 8, 512 gives
         // 2 and 12, and 299 gives 2 and 32.
         EXPECT_EQ(0, a.m_i4KenrEn);
         EXPECT_EQ(2, a.m_i4DZFctr);
         EXPECT_EQ(1, a.m_i4SmplFctr);
       },
       nullptr},
      {"kenr 408", [](PD_TUNING_DATA_T& t) { t.i4KenrCfg = 408; },
       [](const NS3A::pd::PdShared& a) {
         EXPECT_EQ(1, a.m_i4KenrEn);
         EXPECT_EQ(4, a.m_i4DZFctr);
         EXPECT_EQ(8, a.m_i4SmplFctr);
       },
       nullptr},
      {"kenr 512", [](PD_TUNING_DATA_T& t) { t.i4KenrCfg = 512; },
       [](const NS3A::pd::PdShared& a) {
         EXPECT_EQ(2, a.m_i4DZFctr);
         EXPECT_EQ(12, a.m_i4SmplFctr);
       },
       nullptr},
      {"kenr 299 and 99", [](PD_TUNING_DATA_T& t) { t.i4KenrCfg = 299; },
       [](const NS3A::pd::PdShared& a) {
         EXPECT_EQ(2, a.m_i4DZFctr);
         EXPECT_EQ(32, a.m_i4SmplFctr);
       },
       nullptr},
      {"curvature", [](PD_TUNING_DATA_T& t) { t.i4CurvThd[1] = 1000; t.i4GradThd[2] = 77; t.i4R2FY[0] = 500; t.i4DSREn = 5; },
       [](const NS3A::pd::PdShared& a) {
         // A curvature word of 1000 becomes 0.01 and an R2FY word of 500 becomes 0.5; untouched
         // entries keep their defaults, and a DSREn of 5 is stored as 1.
         EXPECT_FLOAT_EQ(0.0005f, a.m_fCurvThd[0]);
         EXPECT_FLOAT_EQ(0.01f, a.m_fCurvThd[1]);
         EXPECT_FLOAT_EQ(0.048f, a.m_fCurvThd[5]);
         EXPECT_EQ(77, a.m_i4GradThd[2]);
         EXPECT_EQ(640, a.m_i4GradThd[5]);
         EXPECT_FLOAT_EQ(0.5f, a.m_fR2FY[0]);
         EXPECT_FLOAT_EQ(1.0f, a.m_fR2FY[1]);
         EXPECT_FLOAT_EQ(0.3f, a.m_fR2FX[3]);
         EXPECT_EQ(1, a.m_i4DSREn);
       },
       nullptr},
  };
  for (const auto& c : cases) {
    PdAlgo a(NSIspTuning::ESensorDev_Main);
    a.m_tuningData = DefaultTuning();
    c.edit(a.m_tuningData);
    camtest::LogCapture logs;
    // checkTuningParam returns 0 even when it resets values.
    EXPECT_EQ(0, a.checkTuningParam());
    c.check(a);
    if (c.error != nullptr) {
      // A reset is logged once for the array, not once per field.
      EXPECT_EQ(1u, logs.Count(c.error, 'E', "AAA")) << c.name;
    } else {
      EXPECT_EQ(0u, logs.Count("Err:", 'E')) << c.name;
    }
  }
}

TEST(PdTuning, KenrRowGroupIsLimitedByBlockHeight) {
  PdAlgo a(NSIspTuning::ESensorDev_Main);
  a.m_tuningData = DefaultTuning();
  a.m_tuningData.i4KenrCfg = 99;
  a.checkTuningParam();
  EXPECT_EQ(32, a.m_i4SmplFctr);
  a.m_tuningData.i4KenrCfg = 1200;
  a.m_tuningData.i4FocusPDSizeY = 8;
  a.checkTuningParam();
  // With i4KenrCfg 1200, the factor equals the block height of 8.
  EXPECT_EQ(8, a.m_i4DZFctr);
}

TEST(PdTuning, DualLimitsAndChecks) {
  DualPdAlgo d(NSIspTuning::ESensorDev_Main);
  d.m_tuningData = DefaultTuning();
  d.m_tuningData.i4ConfIdx2[4] = 513;
  d.m_tuningData.i4ConfIdx1[0] = 1000;
  d.m_tuningData.i4FaceBlkSzEn = 3;
  d.m_tuningData.i4FaceMinBlkW = 0;
  d.m_tuningData.i4FaceMinBlkH = 2;
  d.m_tuningData.i4FaceMaxBlkW = 12;
  d.m_tuningData.i4TouchBlkSzEn = 7;
  d.m_tuningData.i4CurvPntNum = 15;
  camtest::LogCapture logs;
  d.checkTuningParam();
  // The single entry 513 resets all of i4ConfIdx2, leaving 486 at index 4, while an i4ConfIdx1 of
  // 1000 is kept for the dual object.
  EXPECT_EQ(1u, logs.Count("m_tuningData.i4ConfIdx2[4] = 513, reset all i4ConfIdx2", 'E'));
  EXPECT_EQ(486, d.m_tuningData.i4ConfIdx2[4]);
  EXPECT_EQ(1000, d.m_tuningData.i4ConfIdx1[0]) << "1000 is allowed for dual pixels";
  // Enable words 3 and 7 become 1; face minimum width 0 becomes 80, minimum height 2 becomes 4,
  // and maximum width 12 becomes 20.
  EXPECT_EQ(1, d.m_i4FaceBlkSzEn);
  EXPECT_EQ(80, d.m_i4FaceBlk[0]);
  EXPECT_EQ(4, d.m_i4FaceBlk[1]);
  EXPECT_EQ(20, d.m_i4FaceBlk[2]);
  EXPECT_EQ(1, d.m_i4TouchBlkSzEn);
  // 15 curve points become 10 (and are logged), 0 becomes 3, and 1 is kept.
  EXPECT_EQ(10, d.m_i4CurvPntNum);
  EXPECT_TRUE(logs.Contains("CurvPntNum = 10", 'D'));
  d.m_tuningData.i4CurvPntNum = 0;
  d.checkTuningParam();
  EXPECT_EQ(3, d.m_i4CurvPntNum);
  d.m_tuningData.i4CurvPntNum = 1;
  d.checkTuningParam();
  EXPECT_EQ(1, d.m_i4CurvPntNum);
}

}  // namespace
