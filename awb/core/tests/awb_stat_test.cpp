#include <gtest/gtest.h>

#include "awb_core_fixture.h"
#include "camera_test_support.h"

namespace {

using awbtest::HwStat;
using awbtest::MakeCore;
using awbtest::SetTuning;

const uint8_t* Rec(const AwbAlgoIp& ip, int i) { return &ip.m_u1ConvStat[4 * i]; }

TEST(AwbStatConversion, TwelveBitToEightBit) {
  auto ip = MakeCore();
  HwStat hw(2, 2);
  hw.SetBasic(0, 0, 4071, 4072, 4095, 0x35);
  hw.SetBasic(1, 0, 0, 7, 8, 0x0F);
  hw.SetBasic(0, 1, 2048, 2048, 2048, 0xA5);
  hw.SetBasic(1, 1, 3000, 1500, 1500, 0x0E);
  ASSERT_EQ(ip->aaoConverterSingleCal(hw.data(), 0, hw.line()), S_AWB_OK);
  EXPECT_EQ(Rec(*ip, 0)[0], 254);
  EXPECT_EQ(Rec(*ip, 0)[1], 255);
  EXPECT_EQ(Rec(*ip, 0)[2], 255);
  EXPECT_EQ(Rec(*ip, 0)[3], 0x35);
  EXPECT_EQ(Rec(*ip, 1)[0], 0);
  EXPECT_EQ(Rec(*ip, 1)[1], 0);
  EXPECT_EQ(Rec(*ip, 1)[2], 1);
  EXPECT_EQ(Rec(*ip, 2)[0], 128);
  EXPECT_EQ(Rec(*ip, 2)[3], 0xA5);
  EXPECT_EQ(Rec(*ip, 3)[3], 0x0E);
}

TEST(AwbStatConversion, WellFilledBlocksTakeExtendedColoursAndVote) {
  auto ip = MakeCore();
  SetTuning(*ip, awb_tuning::kExtStatEnable, 1);
  SetTuning(*ip, awb_tuning::kExtStatPixelRatio, 64);  // 25 of 100 pixels
  HwStat hw(2, 2);
  // Nibble 15 -> 30 pixels: well filled.  Tungsten-coloured extended
  // record while the hardware said Daylight.
  hw.SetBasic(0, 0, 2048, 2048, 2048, 0xF5);
  hw.SetExt(0, 0, 10, 3000, 1500, 1500);
  // Nibble 12 -> 24 pixels: not above 25, basic record kept.
  hw.SetBasic(1, 0, 2048, 2048, 2048, 0xC5);
  hw.SetExt(1, 0, 10, 3000, 1500, 1500);
  // Error block never takes extended colours.
  hw.SetBasic(0, 1, 100, 100, 100, 0xFE);
  hw.SetExt(0, 1, 10, 3000, 1500, 1500);
  // Zero count in the blue channel averages to 0; grey-ish otherwise.
  hw.SetBasic(1, 1, 1, 1, 1, 0xF5);
  hw.SetExt(1, 1, 10, 2000, 2000, 0);
  ASSERT_EQ(ip->aaoConverterSingleCal(hw.data(), 0, hw.line()), S_AWB_OK);
  EXPECT_EQ(Rec(*ip, 0)[0], (3000 + 8) >> 4);
  EXPECT_EQ(Rec(*ip, 0)[3], 0xF1);  // re-voted Tungsten, nibble kept
  EXPECT_EQ(Rec(*ip, 1)[0], 128);
  EXPECT_EQ(Rec(*ip, 1)[3], 0xC5);
  EXPECT_EQ(Rec(*ip, 2)[0], (100 + 8) >> 4);
  EXPECT_EQ(Rec(*ip, 2)[3], 0xFE);
  EXPECT_EQ(Rec(*ip, 3)[0], (2000 + 8) >> 4);
  EXPECT_EQ(Rec(*ip, 3)[2], 0);

  // Switched off: basic colours and hardware flags.
  SetTuning(*ip, awb_tuning::kExtStatEnable, 0);
  ASSERT_EQ(ip->aaoConverterSingleCal(hw.data(), 0, hw.line()), S_AWB_OK);
  EXPECT_EQ(Rec(*ip, 0)[0], 128);
  EXPECT_EQ(Rec(*ip, 0)[3], 0xF5);
}

// Found by the object fuzzer: block size x block size x fill ratio of a
// corrupted configuration overflowed 64 bits.  The limit saturates: no
// block is well filled.
TEST(AwbStatConversion, HugeFillLimitKeepsTheBasicRecords) {
  auto ip = MakeCore();
  ip->m_rStatConfig.i4WindowSizeX = INT32_MAX;
  ip->m_rStatConfig.i4WindowSizeY = INT32_MAX;
  SetTuning(*ip, awb_tuning::kExtStatEnable, 1);
  SetTuning(*ip, awb_tuning::kExtStatPixelRatio, 1868767264);
  HwStat hw(2, 2);
  hw.SetBasic(0, 0, 2048, 2048, 2048, 0xF5);
  hw.SetExt(0, 0, 10, 3000, 1500, 1500);
  ASSERT_EQ(ip->aaoConverterSingleCal(hw.data(), 0, hw.line()), S_AWB_OK);
  EXPECT_EQ(Rec(*ip, 0)[0], 128);
  EXPECT_EQ(Rec(*ip, 0)[3], 0xF5);
  // A negative product makes every block with a light well filled.
  ip->m_rStatConfig.i4WindowSizeY = INT32_MIN;
  ASSERT_EQ(ip->aaoConverterSingleCal(hw.data(), 0, hw.line()), S_AWB_OK);
  EXPECT_EQ(Rec(*ip, 0)[0], (3000 + 8) >> 4);
}

TEST(AwbStatConversion, LightIndexEdges) {
  auto ip = MakeCore();
  LIGHT_AREA_T areas[8] = {};
  // Two overlapping areas around the origin (scaled units).
  areas[2] = {1000, -1000, 1000, -1000};
  areas[5] = {1000, -1000, 1000, -1000};
  EXPECT_EQ(ip->rgb_to_lightindex(100, 100, 100, areas), 2);  // lower index wins
  EXPECT_EQ(ip->rgb_to_lightindex(100, 0, 100, areas), 2);    // G = 0: origin
  // Tuning areas: right and upper edges are outside, left and lower inside.
  EXPECT_EQ(ip->voteLightIndex(-128, 200), 15);
  EXPECT_EQ(ip->voteLightIndex(-129, 200), 1);
  EXPECT_EQ(ip->voteLightIndex(-400, 128), 1);
  EXPECT_EQ(ip->voteLightIndex(0, 100), 15);
  EXPECT_EQ(ip->voteLightIndex(0, -100), 5);
}

TEST(AwbStatConversion, MultiCalibrationScalesGroupAndVotesAgain) {
  auto ip = MakeCore();
  ip->PreGain1 = {512, 512, 512};
  ip->PreGain1M = {1024, 512, 512};
  ip->PreGain1L = {512, 512, 1024};
  ip->u2CalMaskM = 1 << 5;  // Daylight blocks calibrated with M
  ip->u2CalMaskL = 0;
  HwStat hw(2, 2);
  hw.SetBasic(0, 0, 1024, 1024, 1024, 0x35);  // Daylight -> R doubled -> Tungsten
  hw.SetBasic(1, 0, 1024, 1024, 1024, 0x3F);  // outside every area: untouched
  hw.SetBasic(0, 1, 1024, 1024, 1024, 0x30);  // Strobe: in no mask
  hw.SetBasic(1, 1, 1024, 1024, 1024, 0x3E);
  ASSERT_EQ(ip->aaoConverterMultiCal(hw.data(), 0, hw.line()), S_AWB_OK);
  EXPECT_EQ(Rec(*ip, 0)[0], (2048 + 8) >> 4);
  EXPECT_EQ(Rec(*ip, 0)[1], (1024 + 8) >> 4);
  EXPECT_EQ(Rec(*ip, 0)[3], 0x31);
  std::vector<uint8_t> multi(ip->m_u1ConvStat + 4, ip->m_u1ConvStat + 16);
  ASSERT_EQ(ip->aaoConverterSingleCal(hw.data(), 0, hw.line()), S_AWB_OK);
  std::vector<uint8_t> single(ip->m_u1ConvStat + 4, ip->m_u1ConvStat + 16);
  EXPECT_EQ(multi, single);

  // A zero pre-gain channel must not divide: the channel stays.
  ip->PreGain1 = {0, 512, 512};
  ASSERT_EQ(ip->aaoConverterMultiCal(hw.data(), 0, hw.line()), S_AWB_OK);
  EXPECT_EQ(Rec(*ip, 0)[0], (1024 + 8) >> 4);
}

TEST(AwbStatConversion, GridIsBoundedByTheConvertedArea) {
  camtest::LogCapture log;
  auto ip = MakeCore(200, 100);  // 20,000 blocks > 16,384
  HwStat hw(200, 100);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) hw.SetBasic(x, y, 1600, 1600, 1600, 0x15);
  ASSERT_EQ(ip->aaoConverterSingleCal(hw.data(), 0, hw.line()), S_AWB_OK);
  EXPECT_TRUE(log.Contains("[aaoConverterSingleCal()] Err:", 'E', "AAA"));
  EXPECT_EQ(ip->m_u1ConvStat[4 * (81 * 200 - 1)], 100);  // 81 rows fit

  log.Clear();
  ip->m_rStatConfig.i4NumX = 0;
  EXPECT_EQ(ip->aaoConverterMultiCal(hw.data(), 0, hw.line()), E_AWB_PARAMETER_ERROR);
  EXPECT_TRUE(log.Contains("Err:", 'E', "AAA"));
  ip->m_rStatConfig.i4NumX = 200;
  EXPECT_EQ(ip->aaoConverterSingleCal(hw.data(), 0, 200 * 8), E_AWB_PARAMETER_ERROR);
  EXPECT_EQ(ip->aaoConverterSingleCal(nullptr, 0, hw.line()), E_AWB_NULL_POINTER);
}

TEST(AwbStatConversion, StatisticExport) {
  auto ip = MakeCore();
  SetTuning(*ip, awb_tuning::kExtStatPixelRatio, 64);
  HwStat hw(2, 2);
  hw.SetBasic(0, 0, 2048, 2048, 2048, 0xF5, 0x77);
  hw.SetExt(0, 0, 10, 3000, 1500, 1500);
  hw.SetBasic(1, 0, 2048, 2048, 2048, 0x15, 0x66);  // too few pixels
  hw.SetExt(1, 0, 10, 3000, 1500, 1500);
  hw.SetBasic(0, 1, 1024, 1024, 1024, 0x35, 0x55);
  hw.SetBasic(1, 1, 5000, 1024, 1024, 0x3E, 0x44);
  AWB_INPUT_T in{};
  in.pAwbStatBuf = hw.data();
  in.i4StatLineSize = static_cast<int>(hw.line());
  std::vector<uint8_t> out(2 * 2 * 8, 0xCC);
  // Extended statistics are used regardless of the tuning switch.
  ASSERT_EQ(ip->getAWBStatistic(in, 1, 0, out.data()), S_AWB_OK);
  uint16_t r = 0;
  memcpy(&r, &out[0], 2);
  EXPECT_EQ(r, 3000);
  EXPECT_EQ(out[6], 0xF1);
  EXPECT_EQ(out[7], 0x77);
  EXPECT_EQ(0, memcmp(&out[8], static_cast<uint8_t*>(hw.data()) + 8, 8));
  EXPECT_EQ(0, memcmp(&out[24], static_cast<uint8_t*>(hw.data()) + hw.line() + 8, 8));

  // Calibrated export in auto mode.
  ip->m_eFrameAWBMode = 1;
  ip->PreGain1 = {512, 512, 512};
  ip->PreGain1M = {1024, 512, 512};
  ip->PreGain1L = {512, 512, 512};
  ip->u2CalMaskM = 1 << 5;
  ASSERT_EQ(ip->getAWBStatistic(in, 0, 1, out.data()), S_AWB_OK);
  memcpy(&r, &out[16], 2);
  EXPECT_EQ(r, 2048);
  EXPECT_EQ(out[22], 0x31);
  EXPECT_EQ(out[23], 0x55);

  // A negative line size would step rows backwards through memory: refused.
  in.i4StatLineSize = -static_cast<int>(hw.line());
  EXPECT_EQ(ip->getAWBStatistic(in, 0, 0, out.data()), E_AWB_PARAMETER_ERROR);
  in.pAwbStatBuf = nullptr;
  EXPECT_EQ(ip->getAWBStatistic(in, 0, 0, out.data()), E_AWB_NULL_POINTER);
}

TEST(AwbStatConversion, SoftwareReVote) {
  auto ip = MakeCore();
  // Identity matrix.
  SetTuning(*ip, awb_tuning::kStatConvMatrix, 1024);
  SetTuning(*ip, awb_tuning::kStatConvMatrix + 16, 1024);
  SetTuning(*ip, awb_tuning::kStatConvMatrix + 32, 1024);
  const uint8_t recs[16] = {100, 100, 100, 0x2F, 200, 100, 100, 0x25, 100, 100, 100, 0x3E, 50, 50, 50, 0x11};
  memcpy(ip->m_u1ConvStat, recs, sizeof(recs));
  ip->i4RcCnv = 1;
  SetTuning(*ip, awb_tuning::kStatConvMatrix, 2048);  // doubles R
  ASSERT_EQ(ip->softwareStatisticOpt(), 0);
  EXPECT_EQ(ip->m_u1ConvStat[0], 200);
  EXPECT_EQ(ip->m_u1ConvStat[4], 255);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ip->m_u1ConvStat[4 * i + 3], recs[4 * i + 3]);

  memcpy(ip->m_u1ConvStat, recs, sizeof(recs));
  SetTuning(*ip, awb_tuning::kStatConvMatrix, 1024);
  ip->i4RcCnv = 0;
  ASSERT_EQ(ip->softwareStatisticOpt(), 0);
  EXPECT_EQ(ip->m_u1ConvStat[3], 0x25);   // grey -> Daylight
  EXPECT_EQ(ip->m_u1ConvStat[7], 0x21);   // R/G = 2 -> Tungsten
  EXPECT_EQ(ip->m_u1ConvStat[11], 0x3E);  // error index kept
  EXPECT_EQ(ip->m_u1ConvStat[4], 200);    // colours untouched
}

}  // namespace
