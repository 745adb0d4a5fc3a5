/*
 * Checks the debug record that FlashAlgM keeps of its last estimate. getDbgData copies it into a
 * caller's FLASH_DEBUG_INFO_T and leaves the first 32 entries alone; each entry it writes carries
 * kTagBase plus its index, and many values pack several small fields at decimal strides. Estimate,
 * run after a Scene sequence, fills the exposure part. Flash_Awb_Init followed by Flash_Awb_Algo
 * fills the white-balance part, and the next Estimate empties that part again. Two tests call
 * fillDbgDataEstimate directly on fields set by hand.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "flash_scene.h"

namespace {

using namespace NS3A;
using flashtest::Scene;
using flashtest::SceneSpec;

constexpr int32_t kTagBase = 0x03000000;

// Marks every entry with tag -1 and value -2, so a test can tell the entries getDbgData writes
// from the ones it leaves.
std::unique_ptr<FLASH_DEBUG_INFO_T> CallerRecord() {
  auto rec = std::make_unique<FLASH_DEBUG_INFO_T>();
  for (int k = 0; k < FLASH_DEBUG_TAG_NUM; ++k) rec->Tag[k] = {-1, -2};
  return rec;
}

// With no estimate yet, entries from 32 on come back with tag and value 0, so the caller's marks
// are overwritten, not kept.
TEST(FlashDebugRecord, EmptyBeforeAnyEstimate) {
  auto obj = std::make_unique<FlashAlgM>(0);
  auto rec = CallerRecord();
  obj->getDbgData(rec.get());
  for (int k = 0; k < 32; ++k) EXPECT_EQ(rec->Tag[k].tag, -1) << k;
  for (int k = 32; k < FLASH_DEBUG_TAG_NUM; ++k) {
    EXPECT_EQ(rec->Tag[k].tag, 0) << k;
    EXPECT_EQ(rec->Tag[k].value, 0) << k;
  }
}

TEST(FlashDebugRecord, KnownSequenceThenFlashWhiteBalance) {
  auto obj = std::make_unique<FlashAlgM>(0);
  SceneSpec spec;
  Scene scene(obj.get(), spec);
  scene.RunSequence();
  FlashAlgExpPara out{};
  obj->Estimate(&out, nullptr, nullptr);
  auto rec = CallerRecord();
  obj->getDbgData(rec.get());
  const FLASH_DEBUG_TAG_T* e = rec->Tag;
  EXPECT_EQ(e[31].tag, -1);
  EXPECT_EQ(e[32].tag, kTagBase + 32);
  EXPECT_EQ(e[32].value, 71001);
  EXPECT_EQ(e[33].value, out.exp);
  EXPECT_EQ(e[34].value, out.iso);
  EXPECT_EQ(e[35].tag, 0);
  EXPECT_EQ(e[37].value, out.duty);
  EXPECT_EQ(e[38].value, 0);
  EXPECT_EQ(e[38].tag, kTagBase + 38);
  EXPECT_EQ(e[40].value, 0);   // no error recorded
  EXPECT_EQ(e[39].value, -1);
  // Three small fields packed at strides 1, 1000 and 1000000: 5 + 1000 + 18000000 = 18001005.
  EXPECT_EQ(e[57].value, 5 + 1 * 1000 + 18 * 1000000);
  EXPECT_EQ(e[60].value, 188 + 0 * 10000 + 100 * 10000000);
  EXPECT_EQ(e[63].value, 680 + 33 * 100000);
  EXPECT_EQ(e[84].value, 7);
  EXPECT_EQ(e[86].value, flashtest::kDuties - 1);
  EXPECT_EQ(e[89].value, obj->m_aeFrameNum);
  EXPECT_EQ(e[90].value, obj->m_pureFrameNum);
  EXPECT_EQ(e[91].value, spec.ambientExp);
  EXPECT_EQ(e[92].value, spec.ambientIso);
  // Frame means are stored divided by 4, and the lowest three digits hold the first frame's.
  EXPECT_EQ(e[93].value % 1000, obj->m_aeFrame[0].mean / 4);
  EXPECT_EQ(e[100].value, obj->m_frameActionCode);
  EXPECT_EQ(e[101].value, out.exp);
  EXPECT_EQ(e[104].value, out.duty);
  EXPECT_EQ(e[109].value, 0);
  // Last profile row scaled to 800 at its last entry: 40, 80, 120, ...
  EXPECT_EQ(e[110].value, 40 + 80 * 1000 + 120 * 1000000);
  EXPECT_EQ(e[116].value, 760 + 800 * 1000);
  EXPECT_EQ(e[117].value, 800);  // the highest duty at the single step
  // Entries 129 and 132 give the statistics size and the sum of the first frame's statistics.
  EXPECT_EQ(e[129].value, spec.rows * spec.cols);
  int64_t sum = 0;
  for (int i = 0; i < spec.rows * spec.cols; ++i) sum += obj->m_aeFrame[0].sta.data[i];
  EXPECT_EQ(e[132].value, sum);
  EXPECT_EQ(e[135].value, obj->m_finalDEVx10);
  EXPECT_EQ(e[136].value, obj->m_estBgY + obj->m_estFgY * 10000);
  EXPECT_EQ(e[142].value % 1000, obj->m_fgMinTargetY);
  EXPECT_EQ(e[142].value / 1000000, obj->m_fgTargetY);
  // Float tables are stored as the value times 1e6, truncated with saturation to int32.
  EXPECT_EQ(e[146].value, SaturatingTruncate<int32_t>(obj->m_fbTabX[4] * 1e6));
  EXPECT_EQ(e[246 + 100].value, SaturatingTruncate<int32_t>(obj->m_FB_Coef[100] * 1e6));
  // Entries 1603 to 1612 hold fixed numbers; the last one equals what getFlashCalibration_revision
  // returns in the calibration tests.
  const int32_t revisions[10] = {7511001, 5462001, 7521001, 7521001, 7512001, 5404001, 7521001, 5363001, 6011001,
                                 5404001};
  for (int k = 0; k < 10; ++k) EXPECT_EQ(e[1603 + k].value, revisions[k]) << k;
  // The white-balance part stays empty until the flash white balance runs.
  for (int k = 147; k <= 245; ++k) EXPECT_EQ(e[k].tag, 0) << k;
  EXPECT_EQ(e[678].tag, 0);

  FLASH_AWB_INIT_T init = flashtest::ValidAwbInit();
  // One group value set to 1.5 lets the test find it in entry 188 as the float's raw bit pattern.
  init.groupValues[2][1] = 1.5f;
  obj->Flash_Awb_Init(init);
  unsigned weight = 0;
  obj->Flash_Awb_Algo(&weight);
  obj->getDbgData(rec.get());
  EXPECT_EQ(e[147].value, 9);
  EXPECT_EQ(e[148].value, 95);
  EXPECT_EQ(e[172].value, 5);  // YPrimeWeightTh[0]
  int32_t bits;
  const float f = 1.5f;
  memcpy(&bits, &f, 4);
  EXPECT_EQ(e[181 + 7].value, bits);
  EXPECT_EQ(e[238].value, static_cast<int32_t>(obj->m_Hr));
  EXPECT_EQ(e[244].value, static_cast<int32_t>(weight));
  EXPECT_EQ(e[245].value, static_cast<int32_t>(obj->m_flashAwbErr));
  // The flash and no-flash luminance arrays start at entries 678 and 1110.
  EXPECT_EQ(e[678 + 5].value, static_cast<int32_t>(obj->m_Y_flash[5]));
  EXPECT_EQ(e[1110 + 191].value, static_cast<int32_t>(obj->m_Y_Noflash[191]));
  EXPECT_EQ(e[1110 + 191].tag, kTagBase + 1110 + 191);
  // The exposure part is unchanged.
  EXPECT_EQ(e[33].value, out.exp);
  // A new estimate clears the white-balance entries again.
  obj->Estimate(&out, nullptr, nullptr);
  obj->getDbgData(rec.get());
  EXPECT_EQ(e[244].tag, 0);
  EXPECT_EQ(e[33].value, out.exp);
}

TEST(FlashDebugRecord, PackedFields) {
  auto obj = std::make_unique<FlashAlgM>(0);
  const int32_t means[4] = {400, 800, 1020, 96};
  for (int i = 0; i < 4; ++i) obj->m_aeFrame[i].mean = means[i];
  obj->m_aeFrameNum = 4;
  // -1.5 x 10 + 0.5 = -14.5, which truncates toward zero to -14.
  obj->m_finalDEVx10 = SaturatingTruncate<int32_t>(-1.5 * 10 + 0.5);
  obj->m_estState = 5;
  obj->m_safetyEVx10 = -12;
  obj->m_baseEVx10 = -12;
  obj->m_bgSuppressEVx10 = -3;
  obj->fillDbgDataEstimate();
  const FLASH_DEBUG_TAG_T* e = obj->m_dbgInfo.Tag;
  EXPECT_EQ(obj->m_finalDEVx10, -14);
  // The -14 is stored as its magnitude 14 plus 1000, with the state 5 in the ten-thousands.
  EXPECT_EQ(e[141].value, 14 + 1000 + 5 * 10000);
  // Means 400, 800, 1020 and 96 become 100, 200, 255 and 24 after division by 4: three go into one
  // entry at strides of 1000, the fourth goes alone into the next entry, and the entry after that
  // is 0.
  EXPECT_EQ(e[93].value, 100 + 200 * 1000 + 255 * 1000000);
  EXPECT_EQ(e[94].value, 24);
  EXPECT_EQ(e[95].value, 0);
  // The three negative EV values appear as the magnitudes 12, 12 and 3 at strides 1, 1000 and
  // 1000000.
  EXPECT_EQ(e[139].value, 12000 + 12 + 3000000);
  // No profile: its entries stay empty.
  EXPECT_EQ(e[109].tag, 0);
  EXPECT_EQ(e[110].tag, 0);
}

TEST(FlashDebugRecord, LongProfileStaysInsideTheRecord) {
  auto obj = std::make_unique<FlashAlgM>(0);
  constexpr int kTicks = NS3A::FlashAlgStrobeProfileM::kMaxDutyTicks;
  std::vector<float> eng(kTicks);
  std::vector<int32_t> ticks(kTicks);
  for (int i = 0; i < kTicks; ++i) {
    // Energies rise 1, 2, 3 and so on, and duty ticks run 0, 1, 2 and so on, filling the largest
    // profile the record takes.
    eng[static_cast<size_t>(i)] = static_cast<float>(i + 1);
    ticks[static_cast<size_t>(i)] = i;
  }
  int32_t step[1] = {0};
  FlashAlgStrobeProfile p{};
  p.dutyNum = p.dutyTickNum = kTicks;
  p.stepNum = p.stepTickNum = 1;
  p.dutyTick = ticks.data();
  p.stepTick = step;
  p.engTab = eng.data();
  obj->setFlashProfile(&p);
  obj->fillDbgDataEstimate();
  const FLASH_DEBUG_TAG_T* e = obj->m_dbgInfo.Tag;
  // The entries written after the profile entries take their places back.
  EXPECT_EQ(e[129].value, 0);
  EXPECT_EQ(e[1612].value, 5404001);
  EXPECT_EQ(e[1612].tag, kTagBase + 1612);
  // 1600 values, three to an entry, run up to 110 + 533.
  EXPECT_EQ(e[600].tag, kTagBase + 600);
}

}  // namespace
